// One setting item: the printer's value, the user's choice and the changed flag.
#include "quorvel/console/settings.h"

#include <cstring>

namespace quorvel::console {

// Keeps the printer's value of one setting beside the user's pending value and tracks whether they
// differ. The setters write the pending side and work out the changed flag; the getters take 0 for
// the printer's value, 1 for the pending one and 2 for the pending one only while changed is set.
// Choices are indexes into choiceValues, which gives the integer behind each.
CSettingItem::CSettingItem() { Reset(); }

// An item without a model lock gets an empty guard and works unlocked. The mutex must be
// recursive, as GetChoiceLabel locks, then calls FindChoice and GetInteger, which lock again.
std::unique_lock<std::recursive_mutex> CSettingItem::Lock() const
{
    return modelLock_ ? std::unique_lock<std::recursive_mutex>(*modelLock_) : std::unique_lock<std::recursive_mutex>();
}

// Aims the oid and both octet holders back at this item's own buffers, and var at the printer's
// side. modelLock_ is left as it is.
void CSettingItem::Reset()
{
    oid = SnmpOid{0, 30, oidIds};
    current = SnmpOctets{0, kItemOctets, currentBytes};
    update = SnmpOctets{0, kItemOctets, updateBytes};
    std::memset(currentBytes, 0, sizeof currentBytes);
    std::memset(updateBytes, 0, sizeof updateBytes);
    var = SnmpVar{};
    var.name = &oid;
    var.type = BerTag{};
    var.octets = &current;
    updateType = BerTag{};
    updateInteger = 0;
    changed = 0;
    kind = maximum = minimum = step = writable = readable = 0;
    name.clear();
    caption.clear();
    unit.clear();
    choiceLabels.clear();
    excluded.clear();
    choiceValues.clear();
}

void CSettingItem::SelectChoice(int choiceIndex)
{
    auto g = Lock();
    if (choiceIndex < 0 || choiceIndex >= static_cast<int>(choiceValues.size())) return;
    SetUpdateInteger(choiceValues[static_cast<size_t>(choiceIndex)]);
}

void CSettingItem::SetUpdateInteger(std::int32_t value)
{
    auto g = Lock();
    updateInteger = value;
    updateType = BerTag::Integer;
    // Going back to the printer's value clears the flag: with 3 in the printer, 5 sets it and 3
    // clears it.
    changed = updateInteger != var.integer;
}

void CSettingItem::SetUpdateText(const std::string& text)
{
    auto g = Lock();
    // Compared in decoded form; on a match the pending bytes stay as they were and only the flag
    // is cleared.
    if (text == GetOctetText(0)) {
        changed = 0;
        return;
    }
    size_t n = std::min<size_t>(text.size(), kItemOctets);
    for (size_t i = 0; i < n; ++i) updateBytes[i] = ConvertToRoman8(static_cast<std::uint8_t>(text[i]));
    updateBytes[n] = 0;
    update.length = static_cast<std::uint16_t>(n);
    updateType = BerTag::OctetString;
    // Equal lengths are established first, so memcmp compares only bytes both sides hold.
    changed = update.length != current.length || std::memcmp(updateBytes, currentBytes, n) != 0;
}

std::int32_t CSettingItem::GetInteger(int which) const
{
    auto g = Lock();
    switch (which) {
        case 0: return var.integer;
        case 1: return updateInteger;
        case 2: return changed ? updateInteger : var.integer;
        default: return 0;
    }
}

BOOL CSettingItem::IsChoiceAllowed(int choiceIndex) const
{
    auto g = Lock();
    for (auto e : excluded)
        if (e == choiceIndex) return FALSE;
    return TRUE;
}

int CSettingItem::FindChoice(int which) const
{
    auto g = Lock();
    std::int32_t v = GetInteger(which);
    // An excluded match does not end the search: with values 1, 2, 2 and index 1 excluded, value 2
    // gives index 2.
    for (size_t i = 0; i < choiceValues.size(); ++i)
        if (choiceValues[i] == v && IsChoiceAllowed(static_cast<int>(i))) return static_cast<int>(i);
    return kNoChoice;
}

std::string CSettingItem::GetChoiceLabel(int which) const
{
    auto g = Lock();
    int i = FindChoice(which);
    // There may be fewer labels than values, so the index is checked again.
    if (i == kNoChoice || i >= static_cast<int>(choiceLabels.size())) return "No Data";
    return choiceLabels[static_cast<size_t>(i)];
}

std::string CSettingItem::GetIntegerText(int which) const { return std::to_string(GetInteger(which)); }

std::string CSettingItem::GetOctetText(int which) const
{
    auto g = Lock();
    const SnmpOctets& o = (which == 1 || (which == 2 && changed)) ? update : current;
    std::string s;
    for (int i = 0; i < o.length; ++i) s += static_cast<char>(CPrinterSettings::ConvertRoman8(o.bytes[i]));
    return s;
}

}  // namespace quorvel::console
