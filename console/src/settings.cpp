// The model object: its built-in values, loading, and the item and value accessors.
#include "quorvel/console/settings.h"

#include "settings_private.h"

#include <cstring>

namespace quorvel::console {

using namespace detail;

// Owns the model state shared by the printer exchange, the data files and the user's edits, and
// gives access to it under one recursive mutex. LoadAll fills it in a fixed order: the built-in
// values are bound and fetched first, then the items and status, and the Resource.dat lists last.
// After that the accessors read values by index, and the changed flags and the send queue record
// what the user wants sent.
CPrinterSettings::CPrinterSettings(SnmpEngine& engine) : engine_(engine), m_(std::make_unique<ModelData>())
{
    // Each item shares the model's mutex, so an item method called under ModelMutex simply locks
    // it again.
    for (auto& item : m_->items) item.modelLock_ = &m_->lock;
}

// Defined here because settings_private.h makes ModelData a complete type, which its deletion
// needs.
CPrinterSettings::~CPrinterSettings() = default;

std::recursive_mutex& CPrinterSettings::ModelMutex() const { return m_->lock; }

namespace {

struct BuiltInName {
    const char* oid;
    BerTag type;
};

// The position in this table is the index used elsewhere: 1 is the device description,
// IsItemAbsent reads 3 and 10, and IsDuplexUnavailable reads 12. An entry moved or inserted in the
// middle would shift those meanings.
const BuiltInName kIdentityOids[kIdentityCount] = {
    {"1.3.6.1.2.1.25.2.3.1.5.1", BerTag::Integer},
    {"1.3.6.1.2.1.25.3.2.1.3.1", BerTag::OctetString},
    {"1.3.6.1.2.1.43.8.2.1.13.1.1", BerTag::OctetString},
    {"1.3.6.1.2.1.43.8.2.1.13.1.2", BerTag::OctetString},
    {"1.3.6.1.2.1.43.15.1.1.6.1.1", BerTag::OctetString},
    {"1.3.6.1.2.1.1.5.0", BerTag::OctetString},
    {"1.3.6.1.4.1.1240.2.3.4.1.5.0", BerTag::OctetString},
    {"1.3.6.1.4.1.1240.2.3.4.6.5.0", BerTag::OctetString},
    {"1.3.6.1.4.1.1240.2.3.4.1.3.0", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.1.0", BerTag::OctetString},
    {"1.3.6.1.2.1.43.8.2.1.13.1.3", BerTag::OctetString},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.9.0", BerTag::Integer},
    {"1.3.6.1.2.1.43.13.4.1.9.1.1", BerTag::Integer},
};

// The position is the index that GetStatusInteger and GetStatusOctets take; the type tells which
// of the two fits the entry.
const BuiltInName kStatusOids[kStatusCount] = {
    {"1.3.6.1.2.1.25.3.2.1.5.1", BerTag::Integer},
    {"1.3.6.1.2.1.25.3.5.1.1.1", BerTag::Integer},
    {"1.3.6.1.2.1.43.8.2.1.10.1.1", BerTag::Integer},
    {"1.3.6.1.2.1.43.8.2.1.10.1.2", BerTag::Integer},
    {"1.3.6.1.2.1.43.16.5.1.2.1.1", BerTag::OctetString},
    {"1.3.6.1.2.1.43.16.5.1.2.1.2", BerTag::OctetString},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.1.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.2.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.3.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.8.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.9.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.10.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.14.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.15.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.16.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.17.0", BerTag::Integer},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.18.0", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.8.0", BerTag::OctetString},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.6.0", BerTag::Integer},
    {"1.3.6.1.2.1.43.8.2.1.10.1.3", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.10.0", BerTag::OctetString},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.11.0", BerTag::OctetString},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.12.0", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.13.0", BerTag::Integer},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.14.0", BerTag::Integer},
};

// Links the variable to the name and octet holders inside the same record, so a bound record must
// stay where it is in memory. The longest names in the tables have 17 numbers and fit the 20
// places.
void Bind(BuiltIn& b, const BuiltInName& n)
{
    int count = 0;
    SnmpParseOid(n.oid, b.ids, 20, count);
    b.oid = SnmpOid{static_cast<std::uint16_t>(count), 20, b.ids};
    b.octets = SnmpOctets{0, kBuiltInOctets, b.bytes};
    b.var.name = &b.oid;
    b.var.type = n.type;
    b.var.octets = &b.octets;
}

}  // namespace

// Binding again sets all octet lengths back to zero and so empties the held texts, while the
// integers stay. The flag lets SetIdentity and SetStatus bind only when that has not been done.
void CPrinterSettings::BindBuiltIns()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    for (int i = 0; i < kIdentityCount; ++i) Bind(s.identity[i], kIdentityOids[i]);
    for (int i = 0; i < kStatusCount; ++i) Bind(s.status[i], kStatusOids[i]);
    s.builtInsBound = true;
}

// BindBuiltIns has to come before GetFixedValues, and the description is copied only after it,
// from identity value 1. The lock is held here just for that copy, not across the steps that
// follow.
void CPrinterSettings::LoadAll()
{
    LoadOidDat();
    BindBuiltIns();
    GetFixedValues();
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        ModelData& s = *m_;
        s.description.assign(reinterpret_cast<const char*>(s.identity[1].bytes), s.identity[1].octets.length);
    }
    SetWritableFlags();
    SetReadableFlags();
    GetItems();
    GetStatus();
    ReadPageLists();
    ReadExcludedChoices();
    ReadReadOnlyItems();
}

// An index outside the table gives item 0, so the reference is valid but does not show that the
// index was wrong. The lock is not held on return: a caller that touches fields directly must hold
// ModelMutex itself.
CSettingItem& CPrinterSettings::GetItem(int index)
{
    if (index < 0 || index >= kItemTableSize) index = 0;
    return m_->items[index];
}

// Despite its name, itemCount serves as the last index, which is why the loops over the items run
// with <=.
std::uint16_t CPrinterSettings::GetLastItemIndex()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return m_->itemCount;
}

std::int32_t CPrinterSettings::GetCurrentInteger(int index) { return GetItem(index).GetInteger(0); }

// The kind picks the source: 0 an item's printer text, 1 its pending text, 2 an identity value, 3
// a status value. Any other kind, or an index out of range, gives an empty text.
std::string CPrinterSettings::GetValueText(int index, int kind)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    const SnmpOctets* o = nullptr;
    if ((kind == 0 || kind == 1) && index >= 0 && index < kItemTableSize)
        o = kind == 0 ? &s.items[index].current : &s.items[index].update;
    else if (kind == 2 && index >= 0 && index < kIdentityCount)
        o = &s.identity[index].octets;
    else if (kind == 3 && index >= 0 && index < kStatusCount)
        o = &s.status[index].octets;
    std::string out;
    // At most 259 characters are taken, which with the terminator makes 260 bytes for text_.
    if (o)
        for (int i = 0; i < o->length && out.size() < 259; ++i) out += static_cast<char>(ConvertRoman8(o->bytes[i]));
    // text_ keeps a copy of the latest result only; the next call overwrites it.
    std::memcpy(text_, out.c_str(), out.size() + 1);
    return out;
}

// Kinds 0 and 1 give an empty text here, as items have their own GetIntegerText.
std::string CPrinterSettings::GetBuiltInIntegerText(int index, int kind)
{
    if (kind == 2 && index >= 0 && index < kIdentityCount) return std::to_string(GetIdentityInteger(index));
    if (kind == 3 && index >= 0 && index < kStatusCount) return std::to_string(GetStatusInteger(index));
    return {};
}

// An index out of range gives 0, which cannot be told from a stored 0.
std::int32_t CPrinterSettings::GetIdentityInteger(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return index >= 0 && index < kIdentityCount ? m_->identity[index].var.integer : 0;
}

std::int32_t CPrinterSettings::GetStatusInteger(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return index >= 0 && index < kStatusCount ? m_->status[index].var.integer : 0;
}

// Returns the raw bytes by length, without the Roman-8 conversion that GetValueText applies, so
// zero bytes inside the value are kept.
std::string CPrinterSettings::GetStatusOctets(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (index < 0 || index >= kStatusCount) return {};
    const BuiltIn& b = m_->status[index];
    return std::string(reinterpret_cast<const char*>(b.bytes), b.octets.length);
}

// The index must lie within the identity table. Longer text is cut to kBuiltInOctets.
void CPrinterSettings::SetIdentity(int index, std::int32_t integer, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    // Binding must come before the writes below, since it would set the new length back to zero.
    if (!m_->builtInsBound) BindBuiltIns();
    BuiltIn& b = m_->identity[index];
    b.var.integer = integer;
    size_t n = std::min<size_t>(text.size(), kBuiltInOctets);
    std::memcpy(b.bytes, text.data(), n);
    // The buffer has one byte more than kBuiltInOctets, so the terminator fits even after a
    // full-length text.
    b.bytes[n] = 0;
    b.octets.length = static_cast<std::uint16_t>(n);
    // Keeps the separate description in step with identity value 1, from which LoadAll also takes
    // it.
    if (index == 1) m_->description = text.substr(0, n);
}

// Works as SetIdentity does, but writes no terminator, so the value's end is known only from its
// length.
void CPrinterSettings::SetStatus(int index, std::int32_t integer, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (!m_->builtInsBound) BindBuiltIns();
    BuiltIn& b = m_->status[index];
    b.var.integer = integer;
    size_t n = std::min<size_t>(text.size(), kBuiltInOctets);
    std::memcpy(b.bytes, text.data(), n);
    b.octets.length = static_cast<std::uint16_t>(n);
}

std::string CPrinterSettings::GetDeviceDescription()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return m_->description;
}

// Gives the choice to show: the pending one while the item is changed, otherwise the printer's, or
// kNoChoice when no allowed choice has that value.
int CPrinterSettings::FindDisplayChoice(int index)
{
    CSettingItem& item = GetItem(index);
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return item.FindChoice(item.changed ? 1 : 0);
}

// Drops the edit by clearing the flag; the pending value itself stays stored. The result is a
// choice index when one matches, else the raw integer: with choices 1 and 2, a printer value of 2
// gives index 1, but a value of 7 gives 7.
int CPrinterSettings::RestoreItem(int index)
{
    CSettingItem& item = GetItem(index);
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    item.changed = 0;
    int c = item.FindChoice(0);
    return c == kNoChoice ? item.var.integer : c;
}

BOOL CPrinterSettings::AnyChanged()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i)
        if (s.items[i].changed) return TRUE;
    return FALSE;
}

void CPrinterSettings::QueueItem(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    auto& q = m_->queue;
    // An index queued already stays where it is, so the queue never outgrows the table.
    if (index < 0 || index >= kItemTableSize) return;
    // A linear search keeps the order in which items were first queued.
    for (int e : q)
        if (e == index) return;
    q.push_back(index);
}

void CPrinterSettings::ClearQueue()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    m_->queue.clear();
}

// Returns a copy, so the caller can walk it without the lock while others queue items.
std::vector<int> CPrinterSettings::GetQueue()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return m_->queue;
}

// Flips the state instead of setting it, so calls must come in pairs around a send.
void CPrinterSettings::ToggleSending()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    m_->sending = !m_->sending;
}

BOOL CPrinterSettings::IsSending()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return m_->sending;
}

// Looks at the printer's value of item 10, so a pending edit of it does not count.
BOOL CPrinterSettings::IsPanelLocked() { return GetCurrentInteger(10) == 4; }

// An empty identity text means the item is absent. Lengths are zero after binding, so these ids
// count as absent until their values are fetched or set.
BOOL CPrinterSettings::IsItemAbsent(int id)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (id == 18 || id == 20003) return m_->identity[3].octets.length == 0;
    if (id == 77 || id == 20020) return m_->identity[10].octets.length == 0;
    return FALSE;
}

// Only ids 80 and 81 depend on identity value 12. For them any value but 3 or 4 means unavailable,
// including the 0 held when nothing was received.
BOOL CPrinterSettings::IsDuplexUnavailable(int id)
{
    if (id != 80 && id != 81) return FALSE;
    int v = GetIdentityInteger(12);
    return v != 3 && v != 4;
}

}  // namespace quorvel::console
