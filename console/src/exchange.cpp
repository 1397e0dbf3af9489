// Reading the model from the printer and sending changes back.
#include "quorvel/console/settings.h"

#include "model_state.h"
#include "quorvel/console/target.h"

#include <cstring>
#include <memory>

namespace quorvel::console {

using namespace detail;

namespace {

const int kGroup[] = {8, 9, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};

bool InGroup(int i)
{
    for (int g : kGroup)
        if (g == i) return true;
    return false;
}

bool IsCancel(int r) { return r == 6 || r == 9; }

// GET of the built-in values at the given indexes.
int GetBuiltIns(BuiltIn* table, std::initializer_list<int> indexes)
{
    auto req = std::make_unique<SnmpRequest>();
    SnmpVar* holders[kSnmpMaxVarBinds];
    int n = 0;
    for (int i : indexes) holders[n++] = &table[i].var;
    return SnmpGetList(*req, holders, n);
}

bool SameValue(const CSettingItem& it)
{
    if (it.var.type == 4)
        return it.update.length == it.current.length &&
               std::memcmp(it.updateBytes, it.currentBytes, it.current.length) == 0;
    return it.updateInteger == it.var.integer;
}

// The item's update value, in a holder of its own for a SET.
struct SendHolder {
    SnmpVar var;
    SnmpOctets octets;
    std::uint8_t bytes[kItemOctets + 1];
};

void FillUpdate(SendHolder& h, CSettingItem& it, bool useUpdate)
{
    h.var.name = &it.oid;
    h.var.type = it.var.type;
    h.var.integer = useUpdate ? it.updateInteger : it.var.integer;
    const SnmpOctets& src = useUpdate ? it.update : it.current;
    std::memcpy(h.bytes, src.bytes, src.length);
    h.bytes[src.length] = 0;
    h.octets = SnmpOctets{src.length, kItemOctets, h.bytes};
    h.var.octets = &h.octets;
}

// Copies a SET's echo back into the items as their current values.
void TakeEcho(SendHolder* holders, CSettingItem* const* items, int n)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    for (int i = 0; i < n; ++i) {
        CSettingItem& it = *items[i];
        it.var.integer = holders[i].var.integer;
        if (it.var.type == 4) {
            std::memcpy(it.currentBytes, holders[i].bytes, holders[i].octets.length);
            it.currentBytes[holders[i].octets.length] = 0;
            it.current.length = holders[i].octets.length;
        }
    }
}

// One SET of items with their update values; the echo becomes their current values.
int SetItems(CSettingItem* const* items, int n)
{
    auto holders = std::make_unique<SendHolder[]>(static_cast<size_t>(n));
    SnmpVar* vars[kSnmpMaxVarBinds];
    {
        std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
        for (int i = 0; i < n; ++i) {
            FillUpdate(holders[static_cast<size_t>(i)], *items[i], true);
            vars[i] = &holders[static_cast<size_t>(i)].var;
        }
    }
    auto req = std::make_unique<SnmpRequest>();
    int r = SnmpSetList(*req, vars, n);
    if (r == 0) TakeEcho(holders.get(), items, n);
    {
        std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
        if (r != 0 && State().lastSendError.result == 0) State().lastSendError = SendError{r, req->errorIndex};
    }
    return r;
}

void ClearFlags(CSettingItem* const* items, int n)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    for (int i = 0; i < n; ++i) items[i]->changed = 0;
}

// Sends one batch of readable items; a batch too big for one reply is asked in halves.
int GetItemBatch(CSettingItem* const* items, int n)
{
    auto req = std::make_unique<SnmpRequest>();
    SnmpVar* vars[kSnmpMaxVarBinds];
    for (int i = 0; i < n; ++i) vars[i] = &items[i]->var;
    int r = SnmpGetItems(*req, vars, n);
    if ((r == 1 || (r == 5 && SnmpLastReplyOversize())) && n > 1) {
        int half = n / 2;
        if (int a = GetItemBatch(items, half)) return a;
        return GetItemBatch(items + half, n - half);
    }
    return r;
}

}  // namespace

int CPrinterSettings::GetFixedValues()
{
    BuiltIn* id = State().identity;
    int r = 0;
    r = GetBuiltIns(id, {0, 1, 5, 6, 7, 8});
    for (int i : {2, 3, 4, 9, 10, 11, 12}) r = GetBuiltIns(id, {i});
    return r;
}

int CPrinterSettings::GetStatus()
{
    BuiltIn* st = State().status;
    int r = 0;
    const std::initializer_list<int> groups[] = {{0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                                 {3},
                                                 {4},
                                                 {5},
                                                 {17, 19},
                                                 {20},
                                                 {18},
                                                 {21},
                                                 {22},
                                                 {23, 24, 25}};
    for (const auto& g : groups) {
        r = GetBuiltIns(st, g);
        if (r == 10) return 10;
    }
    return r;
}

int CPrinterSettings::GetItems()
{
    ModelState& s = State();
    CSettingItem* batch[kSnmpMaxVarBinds];
    int n = 0;
    int count;
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        count = s.itemCount;
    }
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        if (!s.items[i].readable) continue;
        batch[n++] = &s.items[i];
        if (n == kSnmpMaxVarBinds || i == 61 || i == 62) {
            if (int r = GetItemBatch(batch, n)) return r;
            n = 0;
        }
    }
    if (n > 0)
        if (int r = GetItemBatch(batch, n)) return r;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        CSettingItem& it = s.items[i];
        if (it.readable && it.changed && SameValue(it)) it.changed = 0;
    }
    return 0;
}

void CPrinterSettings::GetClock()
{
    CSettingItem& it = State().items[62];
    CSettingItem* one[1] = {&it};
    if (GetItemBatch(one, 1) != 0) return;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (it.changed && std::memcmp(it.updateBytes, it.currentBytes, 11) == 0) it.changed = 0;
}

void CPrinterSettings::Refresh(int kind)
{
    if (kind == 0) {
        if (GetItems() == 0) GetStatus();
        return;
    }
    GetStatus();
    int family = GetFamilyCode();
    if (kind == 1 && (family == 4 || family == 5)) GetClock();
}

SendError CPrinterSettings::LastSendError()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return State().lastSendError;
}

int CPrinterSettings::SendChanged()
{
    ModelState& s = State();
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        s.lastSendError = SendError{};
    }
    CSettingItem* batch[10];
    int n = 0;
    bool failed = false;
    auto flush = [&]() -> bool {
        int r = SetItems(batch, n);
        if (IsCancel(r)) return false;
        if (r == 0)
            ClearFlags(batch, n);
        else
            failed = true;  // these items stay changed; the walk goes on
        n = 0;
        return true;
    };
    int count = GetLastItemIndex();
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        {
            std::lock_guard<std::recursive_mutex> g(ModelMutex());
            if (!s.items[i].writable || !s.items[i].changed) continue;
        }
        batch[n++] = &s.items[i];
        if (n == 10 && !flush()) return 1;
    }
    if (n > 0 && !flush()) return 1;
    return failed ? 2 : 0;
}

int CPrinterSettings::SendQueued()
{
    ModelState& s = State();
    std::vector<int> queue = GetQueue();
    for (int index : queue) {
        CSettingItem* it = &s.items[index];
        bool changed;
        {
            std::lock_guard<std::recursive_mutex> g(ModelMutex());
            changed = it->changed;
        }
        if (changed) {
            if (SetItems(&it, 1) != 0) return 1;
            ClearFlags(&it, 1);
        }
        if (InGroup(index)) {
            CSettingItem* group[17];
            int n = 0;
            {
                std::lock_guard<std::recursive_mutex> g(ModelMutex());
                for (int gi : kGroup)
                    if (s.items[gi].changed) group[n++] = &s.items[gi];
            }
            if (n > 0) {
                if (SetItems(group, n) != 0) return 1;
                ClearFlags(group, n);
            }
        }
    }
    ClearQueue();
    return 0;
}

int CPrinterSettings::SendChangedAtExit()
{
    ModelState& s = State();
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        s.lastSendError = SendError{};
    }
    bool failed = false;
    int count = GetLastItemIndex();
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        CSettingItem* it = &s.items[i];
        {
            std::lock_guard<std::recursive_mutex> g(ModelMutex());
            if (!it->writable || !it->changed) continue;
        }
        int r = SetItems(&it, 1);
        if (IsCancel(r)) return 1;
        if (r == 0)
            ClearFlags(&it, 1);
        else
            failed = true;
    }
    return failed ? 2 : 0;
}

void CPrinterSettings::ClearGroupChanges()
{
    int family = GetFamilyCode();
    if (family != 3 && family != 5) return;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (int gi : kGroup) State().items[gi].changed = 0;
}

namespace {

constexpr int kPreparedMax = 6;
constexpr int kPreparedVarBinds = 15;

struct PreparedRequest {
    SnmpRequest req;
    SendHolder holders[kPreparedVarBinds];
    SnmpVar* vars[kPreparedVarBinds];
    CSettingItem* items[kPreparedVarBinds];
    int n = 0;
    bool specific = false;
};

struct PreparedSend {
    int mode = 0;
    int count = 0;
    PreparedRequest requests[kPreparedMax];
};

PreparedSend& Prepared()
{
    static PreparedSend* p = new PreparedSend;
    return *p;
}

void Seal(PreparedRequest& pr)
{
    SnmpInitRequestList(pr.req, pr.n);
    pr.req.pduType = 3;
    for (int i = 0; i < pr.n; ++i) {
        SnmpVarBind& vb = pr.req.varBinds[i];
        pr.vars[i] = &pr.holders[i].var;
        vb.name = pr.holders[i].var.name;
        vb.type = pr.holders[i].var.type;
        vb.integer = pr.holders[i].var.integer;
        vb.octets = pr.holders[i].var.octets;
        vb.position = i;
        vb.itemIndex = static_cast<int>(pr.items[i] - State().items);
    }
}

}  // namespace

int CPrinterSettings::SendToPrinter(const std::string& address, int mode)
{
    int model = GetModelCode();
    PreparedSend& ps = Prepared();
    ModelState& s = State();
    bool prepare = mode != 0;
    if (prepare) {
        SnmpResetPrepared();
        ps.count = 0;
        ps.mode = mode;
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        PreparedRequest* cur = &ps.requests[0];
        cur->n = 0;
        cur->specific = false;
        for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i) {
            CSettingItem& it = s.items[i];
            if (!it.writable || IsPrinterSpecific(model, i)) continue;
            if (mode == 2 && !it.changed) continue;
            bool useUpdate = mode == 2 || (mode == 3 && it.changed);
            FillUpdate(cur->holders[cur->n], it, useUpdate);
            cur->items[cur->n++] = &it;
            if (cur->n == kPreparedVarBinds) {
                Seal(*cur);
                if (++ps.count == kPreparedMax) break;
                cur = &ps.requests[ps.count];
                cur->n = 0;
                cur->specific = false;
            }
        }
        if (ps.count < kPreparedMax) {
            Seal(*cur);  // the last request is closed even when empty
            ++ps.count;
        }
        if ((mode == 2 || mode == 3) && ps.count < kPreparedMax) {
            PreparedRequest& sp = ps.requests[ps.count];
            sp.n = 0;
            sp.specific = true;
            for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i) {
                CSettingItem& it = s.items[i];
                if (!IsPrinterSpecific(model, i) || !it.changed || sp.n == kPreparedVarBinds) continue;
                FillUpdate(sp.holders[sp.n], it, true);
                sp.items[sp.n++] = &it;
            }
            if (sp.n > 0) {
                Seal(sp);
                ++ps.count;
            }
        }
    }
    bool console = address == GetConsoleIp() || (!GetConsoleIpx().empty() && address == GetConsoleIpx());
    int result = 0;
    bool anySilent = false;
    bool stopped = false;
    for (int k = 0; k < ps.count; ++k) {
        PreparedRequest& pr = ps.requests[k];
        bool send = !pr.specific || console;
        if (stopped) send = false;  // encoded all the same, so later targets replay a whole ring
        int r = SnmpSendPrepared(pr.req, pr.vars, pr.n, address, prepare, send);
        if (!send) continue;
        if (console && r == 0) TakeEcho(pr.holders, pr.items, pr.n);
        if (ps.mode == 2) {
            if (r != 0) {
                result = r;
                stopped = true;
                if (!prepare) break;
                continue;
            }
            if (console) ClearFlags(pr.items, pr.n);
        } else {
            if (r == 10)
                anySilent = true;
            else if (r != 0 && result == 0)
                result = r;
            // The console's own flags are cleared only for requests it answered without error.
            if (console && r == 0 && (pr.specific || ps.mode == 3)) ClearFlags(pr.items, pr.n);
        }
    }
    if (ps.mode != 2 && result == 0 && anySilent) result = 10;
    return result;
}

}  // namespace quorvel::console
