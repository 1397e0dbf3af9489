// Reading the model from the printer and sending changes back.
//
// The engine never writes model memory: each request goes out through holders
// of its own, filled from the model under its lock, and what the reply brought
// goes back under the lock once the exchange is over.
#include "quorvel/core/ascii.h"
#include "quorvel/console/settings.h"

#include "settings_private.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>

namespace quorvel::console {

using namespace detail;

namespace {

// Case folding goes through quorvel::ascii, so the comparison does not depend on the C locale.
// Texts of different length are unequal at once.
bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (quorvel::ascii::ToLower(a[i]) != quorvel::ascii::ToLower(b[i])) return false;
    return true;
}

// The items that one Apply sends together.
const int kGroup[] = {8, 9, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
constexpr int kSetBatch = 10;  // var-binds of one SendChanged request
// Items after which a read batch is sent, whatever its size.
constexpr int kBatchCloser1 = 61;
constexpr int kBatchCloser2 = 62;
constexpr int kClockItem = 62;
// How many octets GetClock compares to decide whether the clock edit is already on the printer.
constexpr int kClockBytes = 11;

// Membership in kGroup; SendQueued uses it to decide whether a queued item takes the other changed
// items of the group with it.
bool InGroup(int i)
{
    for (int g : kGroup)
        if (g == i) return true;
    return false;
}

// The two results that end a send walk at once. SendChanged and SendChangedAtExit note any other
// failure and go on with the remaining items.
bool IsCancel(SnmpResult r) { return r == SnmpResult::Cancelled || r == SnmpResult::CancelledBeforeSuccess; }

// A holder of the exchange's own: a copy of a model value's name, type and
// value, and what the reply left in it.
struct Holder {
    // After Load, var points at oid and octets, which point at ids and bytes in the same holder. A
    // copied or moved Holder would still point into the old one, so arrays of them are built in
    // place and used by address.
    SnmpVar var;
    SnmpOid oid;
    std::uint16_t ids[30] = {};
    SnmpOctets octets;
    // One byte more than a value may have, for the zero that Load and Store write after the
    // octets.
    std::uint8_t bytes[kItemOctets + 1] = {};
    // The value as it went out, so only what a reply changed goes back.
    std::int32_t sentInteger = 0;
    std::uint16_t sentLength = 0;
    std::uint8_t sentBytes[kItemOctets + 1] = {};

    // Fills the holder and wires its internal pointers. A name is cut to 30 ids and a value to
    // kItemOctets; a null value becomes an empty one. The source belongs to the model, so callers
    // hold its lock.
    void Load(const SnmpOid& name, BerTag type, std::int32_t integer, const SnmpOctets* value, int capacity)
    {
        oid = SnmpOid{std::min<std::uint16_t>(name.count, 30), 30, ids};
        std::memcpy(ids, name.ids, sizeof(std::uint16_t) * oid.count);
        int length = value ? std::min<int>(value->length, kItemOctets) : 0;
        if (length) std::memcpy(bytes, value->bytes, static_cast<size_t>(length));
        bytes[length] = 0;
        octets = SnmpOctets{static_cast<std::uint16_t>(length),
                            static_cast<std::uint16_t>(std::min(capacity, kItemOctets)), bytes};
        var = SnmpVar{&oid, type, integer, &octets, nullptr};
        sentInteger = integer;
        sentLength = octets.length;
        // The whole buffer is copied, not just the value. In a reused holder, bytes left over
        // behind the terminator are then the same on both sides and do not make Changed report a
        // difference.
        std::memcpy(sentBytes, bytes, sizeof bytes);
    }
    // The model holder's current value, for a GET.
    void Load(const SnmpVar& from)
    {
        Load(*from.name, from.type, from.integer, from.octets, from.octets ? from.octets->capacity : 0);
    }
    bool Changed() const
    {
        return var.integer != sentInteger || octets.length != sentLength ||
               std::memcmp(bytes, sentBytes, sizeof bytes) != 0;
    }
    // Puts the value into a model holder: the integer, and the octets of an octet-string value.
    void Store(SnmpVar& to) const
    {
        // The caller holds the model lock, and the target buffer needs room for the length plus
        // the terminating zero. For a type without octets, or a target with no octet holder, only
        // the integer is stored.
        to.integer = var.integer;
        if (!IsOctetTag(to.type) || !to.octets) return;
        std::memcpy(to.octets->bytes, bytes, octets.length);
        to.octets->bytes[octets.length] = 0;
        to.octets->length = octets.length;
    }
};

// The item's update value, for a SET.
void LoadUpdate(Holder& h, const CSettingItem& it, bool useUpdate)
{
    // Without useUpdate the item's present value is loaded instead, for sends that write out
    // unedited items too. The full kItemOctets is given as capacity, whatever the length of the
    // value being sent.
    h.Load(it.oid, it.var.type, useUpdate ? it.updateInteger : it.var.integer, useUpdate ? &it.update : &it.current,
           kItemOctets);
}

// One GET of model holders through holders of its own; the values a reply
// changed go back into the model. `oversize` tells a reply refused for its length.
SnmpResult GetInto(SnmpEngine& engine, std::recursive_mutex& lock, SnmpVar* const* model, int n, bool items,
                   bool* oversize = nullptr)
{
    // n must not exceed kSnmpMaxVarBinds, because vars has that fixed size while the holders are
    // allocated to fit.
    auto holders = std::make_unique<Holder[]>(static_cast<size_t>(n));
    SnmpVar* vars[kSnmpMaxVarBinds];
    {
        // The lock covers the copying only and is released before the request, so other threads
        // can use the model while this one waits for the printer.
        std::lock_guard<std::recursive_mutex> g(lock);
        for (int i = 0; i < n; ++i) {
            holders[static_cast<size_t>(i)].Load(*model[i]);
            vars[i] = &holders[static_cast<size_t>(i)].var;
        }
    }
    auto req = std::make_unique<SnmpRequest>();
    SnmpResult r = items ? engine.SnmpGetItems(*req, vars, n) : engine.SnmpGetList(*req, vars, n);
    if (oversize) *oversize = req->replyOversize;
    std::lock_guard<std::recursive_mutex> g(lock);
    // This runs whatever the result was, so values that did arrive before a failure are kept. A
    // value the reply left equal to the one sent is not written. The model pointers are used again
    // here, after the lock was given up in between, so the entries must not move meanwhile.
    for (int i = 0; i < n; ++i)
        if (holders[static_cast<size_t>(i)].Changed()) holders[static_cast<size_t>(i)].Store(*model[i]);
    return r;
}

// Tells whether the pending edit equals the value last read. Only BerTag::OctetString is compared
// by length and bytes; other types go by their integers.
bool SameValue(const CSettingItem& it)
{
    if (it.var.type == BerTag::OctetString)
        return it.update.length == it.current.length &&
               std::memcmp(it.updateBytes, it.currentBytes, it.current.length) == 0;
    return it.updateInteger == it.var.integer;
}

}  // namespace

namespace detail {

// One request that outlives the call that built it, so SendToPrinter can replay it to further
// addresses. Slot i of holders, vars and items belongs to the same binding, and items holds its
// index in the model.
struct PreparedRequest {
    SnmpRequest req;
    Holder holders[15];
    SnmpVar* vars[15] = {};
    int items[15] = {};
    int n = 0;
    // Set for the request with the printer-specific items, which goes only to the console's own
    // target.
    bool specific = false;
};

// Six requests of 15 bindings give room for 90 items at most. The arrays in PreparedRequest spell
// out the 15, so they have to change together with kPreparedVarBinds.
constexpr int kPreparedMax = 6;
constexpr int kPreparedVarBinds = 15;

struct PreparedSend {
    // The mode of the call that prepared the requests. A replay passes mode 0 and is still handled
    // by the rules of this one.
    int mode = 0;
    int count = 0;
    PreparedRequest requests[kPreparedMax];
};

// Defined here because destroying the prepared requests through their unique_ptr needs the
// complete PreparedSend type.
ModelData::ModelData() = default;
ModelData::~ModelData() = default;

}  // namespace detail

namespace {

// Copies a SET's echo back into the items as their current values.
void TakeEcho(ModelData& s, const Holder* holders, const int* items, int n)
{
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // There is no Changed test here, unlike in GetInto. With a current value of 3 and an update of
    // 5 echoed as 5, the holder is unchanged since it was sent, yet the model's current value must
    // still become 5.
    for (int i = 0; i < n; ++i) holders[i].Store(s.items[items[i]].var);
}

void ClearFlags(ModelData& s, const int* items, int n)
{
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (int i = 0; i < n; ++i) s.items[items[i]].changed = 0;
}

// One SET of items with their update values; the echo becomes their current values.
SnmpResult SetItems(SnmpEngine& engine, ModelData& s, const int* items, int n)
{
    auto holders = std::make_unique<Holder[]>(static_cast<size_t>(n));
    SnmpVar* vars[kSnmpMaxVarBinds];
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        for (int i = 0; i < n; ++i) {
            LoadUpdate(holders[static_cast<size_t>(i)], s.items[items[i]], true);
            vars[i] = &holders[static_cast<size_t>(i)].var;
        }
    }
    auto req = std::make_unique<SnmpRequest>();
    SnmpResult r = engine.SnmpSetList(*req, vars, n);
    if (r == SnmpResult::Ok) TakeEcho(s, holders.get(), items, n);
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Only the first failure of a walk is kept; later ones do not replace it. The public send
    // methods therefore reset lastSendError before they start.
    if (r != SnmpResult::Ok && s.lastSendError.result == SnmpResult::Ok) {
        // The error index counts the request's bindings from 1; 0 names none.
        int item = -1;
        const std::uint32_t at = req->errorIndex;
        if (at >= 1 && at <= static_cast<std::uint32_t>(n) && static_cast<int>(at) <= req->varBindCount) {
            // The binding's position leads back to the caller's list. For items 8, 9, 45 and an
            // error index of 3, varBinds[2] with position 2 gives item 45. An index or position
            // out of range leaves the item at -1.
            const int pos = req->varBinds[at - 1].position;
            if (pos >= 0 && pos < n) item = items[pos];
        }
        s.lastSendError = SendError{r, req->errorIndex, item};
    }
    return r;
}

// Sends one batch of readable items; a batch too big for one reply is asked in halves.
SnmpResult GetItemBatch(SnmpEngine& engine, ModelData& s, const int* items, int n)
{
    SnmpVar* model[kSnmpMaxVarBinds];
    // Only addresses are collected here; GetInto reads the values behind them under the lock.
    for (int i = 0; i < n; ++i) model[i] = &s.items[items[i]].var;
    bool oversize = false;
    SnmpResult r = GetInto(engine, s.lock, model, n, true, &oversize);
    // Halving repeats until the parts fit: 5 items are asked as 2 and 3, and the 3 as 1 and 2 if
    // need be. A single item is not split, so its error goes to the caller, and a failed first
    // half keeps the second from being asked.
    if ((r == SnmpResult::TooBig || (r == SnmpResult::Failed && oversize)) && n > 1) {
        int half = n / 2;
        if (SnmpResult a = GetItemBatch(engine, s, items, half); a != SnmpResult::Ok) return a;
        return GetItemBatch(engine, s, items + half, n - half);
    }
    return r;
}

// GET of the built-in values at the given indexes.
SnmpResult GetBuiltIns(SnmpEngine& engine, ModelData& s, BuiltIn* table, std::initializer_list<int> indexes)
{
    SnmpVar* model[kSnmpMaxVarBinds];
    int n = 0;
    for (int i : indexes) model[n++] = &table[i].var;
    return GetInto(engine, s.lock, model, n, false);
}

}  // namespace

SnmpResult CPrinterSettings::GetFixedValues()
{
    SnmpResult r = GetBuiltIns(engine_, *m_, m_->identity, {0, 1, 5, 6, 7, 8});
    // These are asked one by one, so a refusal of one does not affect the request for another. No
    // failure ends the loop, and the result returned is that of the last request, index 12.
    for (int i : {2, 3, 4, 9, 10, 11, 12}) r = GetBuiltIns(engine_, *m_, m_->identity, {i});
    return r;
}

SnmpResult CPrinterSettings::GetStatus()
{
    SnmpResult r = SnmpResult::Ok;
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
        r = GetBuiltIns(engine_, *m_, m_->status, g);
        // Only silence ends the walk, which saves waiting on each remaining group of a printer
        // that does not respond. After other errors the next group is still asked, and the last
        // group's result is returned.
        if (r == SnmpResult::NoAnswer) return r;
    }
    return r;
}

SnmpResult CPrinterSettings::GetItems()
{
    ModelData& s = *m_;
    int batch[kSnmpMaxVarBinds];
    int n = 0;
    int count;
    bool readable[kItemTableSize];
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        count = s.itemCount;
        // The flags are copied so that the walk below can run its exchanges without holding the
        // lock.
        for (int i = 0; i < kItemTableSize; ++i) readable[i] = s.items[i].readable != 0;
    }
    // itemCount is the index of the last item, not a number of items, hence the <= here and in the
    // other walks.
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        if (!readable[i]) continue;
        batch[n++] = i;
        // With 61 and 62 both readable, the batch is sent after 61, item 62 then travels alone,
        // and 63 begins a new batch. A closer that is not readable is skipped above and closes
        // nothing.
        if (n == kSnmpMaxVarBinds || i == kBatchCloser1 || i == kBatchCloser2) {
            if (SnmpResult r = GetItemBatch(engine_, s, batch, n); r != SnmpResult::Ok) return r;
            n = 0;
        }
    }
    if (n > 0)
        if (SnmpResult r = GetItemBatch(engine_, s, batch, n); r != SnmpResult::Ok) return r;
    std::lock_guard<std::recursive_mutex> g(s.lock);
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        CSettingItem& it = s.items[i];
        // An edit that equals what the printer now reports needs no sending. This is reached only
        // after all batches succeeded; an earlier return leaves the flags as they were.
        if (it.readable && it.changed && SameValue(it)) it.changed = 0;
    }
    return SnmpResult::Ok;
}

void CPrinterSettings::GetClock()
{
    const int one[1] = {kClockItem};
    if (GetItemBatch(engine_, *m_, one, 1) != SnmpResult::Ok) return;
    std::lock_guard<std::recursive_mutex> g(m_->lock);
    CSettingItem& it = m_->items[kClockItem];
    // Only the first kClockBytes octets count here, and the lengths are not compared, unlike in
    // SameValue.
    if (it.changed && std::memcmp(it.updateBytes, it.currentBytes, kClockBytes) == 0) it.changed = 0;
}

void CPrinterSettings::Refresh(int kind)
{
    // Kind 0 reads all items, and the status only if that succeeded. Other kinds read the status
    // first, and kind 1 adds the clock for families 4 and 5.
    if (kind == 0) {
        if (GetItems() == SnmpResult::Ok) GetStatus();
        return;
    }
    GetStatus();
    int family = GetFamilyCode();
    if (kind == 1 && (family == 4 || family == 5)) GetClock();
}

SendError CPrinterSettings::LastSendError()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return m_->lastSendError;
}

// Returns 0 when all went through, 1 when cancelled and 2 when at least one batch failed. With 23
// changed items the requests carry 10, 10 and 3.
int CPrinterSettings::SendChanged()
{
    ModelData& s = *m_;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.lastSendError = SendError{};
    }
    int batch[kSetBatch];
    int n = 0;
    bool failed = false;
    auto flush = [&]() -> bool {
        // False means cancelled and ends the walk. Flags are cleared per batch, so one refused
        // item leaves all the items of its request marked for the next attempt.
        SnmpResult r = SetItems(engine_, s, batch, n);
        if (IsCancel(r)) return false;
        if (r == SnmpResult::Ok)
            ClearFlags(s, batch, n);
        else
            failed = true;  // these items stay changed; the walk goes on
        n = 0;
        return true;
    };
    int count = GetLastItemIndex();
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            // The lock is taken anew for each item and given up before flush, so it is not held
            // during an exchange.
            if (!s.items[i].writable || !s.items[i].changed) continue;
        }
        batch[n++] = i;
        if (n == kSetBatch && !flush()) return 1;
    }
    if (n > 0 && !flush()) return 1;
    return failed ? 2 : 0;
}

// Returns 0 or 1, with no separate value for a cancel. The first failure ends the walk before
// ClearQueue, so the queue remains; items already sent have lost their flag and are passed over on
// the next run.
int CPrinterSettings::SendQueued()
{
    ModelData& s = *m_;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.lastSendError = SendError{};
    }
    std::vector<int> queue = GetQueue();
    for (int index : queue) {
        bool changed;
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            changed = s.items[index].changed;
        }
        if (changed) {
            if (SetItems(engine_, s, &index, 1) != SnmpResult::Ok) return 1;
            ClearFlags(s, &index, 1);
        }
        // A queued group member brings along the group's changed items, even when it is not
        // changed itself. Its own flag was cleared above, so it is not sent twice, and a second
        // member in the queue finds nothing left to send.
        if (InGroup(index)) {
            int group[std::size(kGroup)];
            int n = 0;
            {
                std::lock_guard<std::recursive_mutex> g(s.lock);
                for (int gi : kGroup)
                    if (s.items[gi].changed) group[n++] = gi;
            }
            if (n > 0) {
                // This can be all 17 items of kGroup in one request. kSetBatch does not apply, so
                // kSnmpMaxVarBinds must be at least 17.
                if (SetItems(engine_, s, group, n) != SnmpResult::Ok) return 1;
                ClearFlags(s, group, n);
            }
        }
    }
    ClearQueue();
    return 0;
}

int CPrinterSettings::SendChangedAtExit()
{
    ModelData& s = *m_;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.lastSendError = SendError{};
    }
    bool failed = false;
    int count = GetLastItemIndex();
    for (int i = 0; i <= count && i < kItemTableSize; ++i) {
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            if (!s.items[i].writable || !s.items[i].changed) continue;
        }
        // One item per request, so a refused item does not hold back its neighbours as it would in
        // a SendChanged batch. The return codes are the same as there.
        SnmpResult r = SetItems(engine_, s, &i, 1);
        if (IsCancel(r)) return 1;
        if (r == SnmpResult::Ok)
            ClearFlags(s, &i, 1);
        else
            failed = true;
    }
    return failed ? 2 : 0;
}

void CPrinterSettings::ClearGroupChanges()
{
    int family = GetFamilyCode();
    // Drops the group's pending edits without sending them, for families 3 and 5 only. The update
    // values themselves stay as they are.
    if (family != 3 && family != 5) return;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (int gi : kGroup) m_->items[gi].changed = 0;
}

namespace {

// Turns the loaded holders into a SET request. The bindings take over addresses inside the
// holders, so the PreparedRequest must stay in place for as long as it may be replayed.
void Seal(PreparedRequest& pr)
{
    SnmpInitRequestList(pr.req, pr.n);
    pr.req.pduType = SnmpPdu::SetRequest;
    for (int i = 0; i < pr.n; ++i) {
        SnmpVarBind& vb = pr.req.varBinds[i];
        pr.vars[i] = &pr.holders[i].var;
        vb.name = pr.holders[i].var.name;
        vb.type = pr.holders[i].var.type;
        vb.integer = pr.holders[i].var.integer;
        vb.octets = pr.holders[i].var.octets;
        vb.position = i;
        vb.itemIndex = pr.items[i];
    }
}

// Old holder contents may remain, since each slot is loaded again before Seal uses it.
void StartRequest(PreparedRequest& pr, bool specific)
{
    pr.n = 0;
    pr.specific = specific;
}

}  // namespace

SnmpResult CPrinterSettings::SendToPrinter(const std::string& address, int mode)
{
    // Held for the whole call, because the prepared requests are shared by all senders. It is
    // taken before the model lock.
    std::lock_guard<std::mutex> sending(m_->sendLock);
    if (!m_->prepared) m_->prepared = std::make_unique<PreparedSend>();
    int model = GetModelCode();
    PreparedSend& ps = *m_->prepared;
    ModelData& s = *m_;
    // Mode 0 replays what an earlier call prepared; if there was none, the count is 0, nothing is
    // sent and the result is Ok.
    bool prepare = mode != 0;
    if (prepare) {
        engine_.SnmpResetPrepared();
        ps.count = 0;
        ps.mode = mode;
        std::lock_guard<std::recursive_mutex> g(s.lock);
        PreparedRequest* cur = &ps.requests[0];
        StartRequest(*cur, false);
        for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i) {
            CSettingItem& it = s.items[i];
            if (!it.writable || IsPrinterSpecific(model, i)) continue;
            if (mode == 2 && !it.changed) continue;
            // Take an item with current value 3 and a pending 5. Mode 1 sends 3, modes 2 and 3
            // send 5. An unedited item is left out in mode 2 and goes with its current value in
            // modes 1 and 3.
            bool useUpdate = mode == 2 || (mode == 3 && it.changed);
            LoadUpdate(cur->holders[cur->n], it, useUpdate);
            cur->items[cur->n++] = i;
            if (cur->n == kPreparedVarBinds) {
                Seal(*cur);
                // After the sixth full request the walk ends. Otherwise the next one is opened at
                // once, so 20 items give requests of 15 and 5, and exactly 15 give a full one and
                // an empty one.
                if (++ps.count == kPreparedMax) break;
                cur = &ps.requests[ps.count];
                StartRequest(*cur, false);
            }
        }
        // At kPreparedMax the loop has already sealed the last request, and cur must not be sealed
        // and counted again.
        if (ps.count < kPreparedMax) {
            Seal(*cur);  // the last request is closed even when empty
            ++ps.count;
        }
        if ((mode == 2 || mode == 3) && ps.count < kPreparedMax) {
            PreparedRequest& sp = ps.requests[ps.count];
            StartRequest(sp, true);
            for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i) {
                CSettingItem& it = s.items[i];
                // Only edited items go into this request, which is why their update value is
                // loaded unconditionally.
                if (!IsPrinterSpecific(model, i) || !it.changed || sp.n == kPreparedVarBinds) continue;
                LoadUpdate(sp.holders[sp.n], it, true);
                sp.items[sp.n++] = i;
            }
            if (sp.n > 0) {
                Seal(sp);
                ++ps.count;
            }
        }
    }
    const ConsoleTarget target = engine_.Target();
    // The IPX text may come from a search (lower case) or the command line (any case).
    bool console = address == target.ip || (!target.ipx.empty() && SameTextIgnoringCase(address, target.ipx));
    SnmpResult result = SnmpResult::Ok;
    bool anySilent = false;
    bool stopped = false;
    for (int k = 0; k < ps.count; ++k) {
        PreparedRequest& pr = ps.requests[k];
        bool send = !pr.specific || console;
        if (stopped) send = false;  // encoded all the same, so later targets replay a whole ring
        SnmpResult r = engine_.SnmpSendPrepared(pr.req, pr.vars, pr.n, address, prepare, send);
        if (!send) continue;
        // Only the console's own printer may update the model; replies from other addresses say
        // nothing about the values shown here.
        if (console && r == SnmpResult::Ok) TakeEcho(s, pr.holders, pr.items, pr.n);
        if (ps.mode == 2) {
            if (r != SnmpResult::Ok) {
                result = r;
                stopped = true;
                // A replay has nothing left to encode, so it can leave the loop. While preparing,
                // the loop continues with sending turned off.
                if (!prepare) break;
                continue;
            }
            if (console) ClearFlags(s, pr.items, pr.n);
        } else {
            // Outside mode 2 a failed request does not stop the others. The first real error is
            // kept, and silence is only noted, to be reported at the end if nothing worse
            // happened.
            if (r == SnmpResult::NoAnswer)
                anySilent = true;
            else if (r != SnmpResult::Ok && result == SnmpResult::Ok)
                result = r;
            // The console's own flags are cleared only for requests it answered without error.
            if (console && r == SnmpResult::Ok && (pr.specific || ps.mode == 3)) ClearFlags(s, pr.items, pr.n);
        }
    }
    if (ps.mode != 2 && result == SnmpResult::Ok && anySilent) result = SnmpResult::NoAnswer;
    return result;
}

}  // namespace quorvel::console
