/*
 * Holds the printers a multi-printer send can go to and the plain rules around them: address
 * checks, model names, sorting and log texts. Dialogs share one list through Shared, whose rows
 * are known by id. ClickColumn keeps the sort state, and CompareTargets reads its direction while
 * the caller passes the column. The free functions keep no state of their own, so a send can turn
 * its result codes into log rows and its next mode without the list.
 */
#include "quorvel/console/app/send/targets.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/hex.h"

#include <arpa/inet.h>

#include <cctype>

namespace quorvel::console {

namespace {

const char* const kModelName = "Quorvel QL-5380N";
const char* const kModelAliases[] = {"Dravel DX4936N", "Quorvel QL-5380N series"};

// Column 0 compares as numbers only for texts that can be dotted IPv4.
constexpr std::size_t kLongestIpText = 15;

// Returns a reference to the static model name or to the argument itself, so the result must not
// outlive the string passed in.
const std::string& Canonical(const std::string& description)
{
    static const std::string model = kModelName;
    for (const char* alias : kModelAliases)
        if (description == alias) return model;
    return description;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

bool IsHexText(const std::string& s)
{
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsDottedQuad(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i] - '0');
            ++i;
            // Stopping at the fourth digit keeps value at 9999 or less, so a long run of digits
            // cannot overflow it.
            if (++digits > 3) return false;
        }
        // Zero digits catches an empty text, "1..2.3" and a trailing dot as in "1.2.3.".
        if (digits == 0 || value > 255) return false;
        ++parts;
        if (i == text.size()) break;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

}  // namespace

SendTargetList& SendTargetList::Shared()
{
    static SendTargetList list;
    return list;
}

int SendTargetList::Add(const std::string& address, const std::string& description, const std::string& name,
                        const std::string& location)
{
    // Ids count up and are not given back on removal, so a row can be named by id while positions
    // in the vector shift.
    const int id = nextId++;
    targets_.push_back(SendTarget{address, description, name, location, id});
    return id;
}

bool SendTargetList::RemoveFirst(const std::string& address)
{
    for (auto it = targets_.begin(); it != targets_.end(); ++it)
        if (it->address == address) {
            targets_.erase(it);
            return true;
        }
    return false;
}

bool SendTargetList::HasAddress(const std::string& address) const
{
    for (const SendTarget& t : targets_)
        if (t.address == address) return true;
    return false;
}

// The pointer goes into the vector: adding or removing a target can invalidate it.
const SendTarget* SendTargetList::Find(int id) const
{
    for (const SendTarget& t : targets_)
        if (t.id == id) return &t;
    return nullptr;
}

int SendTargetList::CompareTargets(int id1, int id2, int column) const
{
    // An id no longer in the list compares as a target with empty texts.
    static const SendTarget none;
    const SendTarget* a = Find(id1);
    const SendTarget* b = Find(id2);
    if (!a) a = &none;
    if (!b) b = &none;
    int r = 0;
    if (column == kColumnName) {
        r = Sign(a->name.compare(b->name));
    } else if (column == kColumnLocation) {
        r = Sign(a->location.compare(b->location));
    } else if (a->address.size() <= kLongestIpText) {
        // The platform's conversion, in host order; a text it refuses reads as all ones.
        const std::uint32_t x = ntohl(inet_addr(a->address.c_str()));
        const std::uint32_t y = ntohl(inet_addr(b->address.c_str()));
        r = x < y ? -1 : x > y ? 1 : 0;
    } else {
        r = Sign(a->address.compare(b->address));
    }
    return ascending ? r : -r;
}

void SendTargetList::ClickColumn(int column)
{
    ascending = !ascending;
    // Must run before sortColumn is overwritten: the same column flips direction, another one
    // starts ascending.
    if (column != sortColumn) ascending = TRUE;
    sortColumn = column;
}

BOOL IsSameModel(const std::string& a, const std::string& b) { return Canonical(a) == Canonical(b); }

bool IsValidTypedAddress(const std::string& text, bool ipx)
{
    if (!ipx) return IsDottedQuad(text) && text != "0.0.0.0" && text != "255.255.255.255";
    constexpr std::size_t kNetworkDigits = 8, kNodeDigits = 12;
    // The length test comes first, so the index and both substr calls stay inside the text.
    return text.size() == kNetworkDigits + 1 + kNodeDigits && text[kNetworkDigits] == ':' &&
           IsHexText(text.substr(0, kNetworkDigits)) && IsHexText(text.substr(kNetworkDigits + 1));
}

std::string LowerCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out) c = quorvel::ascii::ToLower(c);
    return out;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

std::string IpxAddressText(const std::uint8_t network[4], const std::uint8_t node[6])
{
    return quorvel::HexString(network, 4, quorvel::HexCase::Lower) + ":" +
           quorvel::HexString(node, 6, quorvel::HexCase::Lower);
}

SendLogRow SendLogRowFor(const std::vector<std::uint8_t>& results, std::size_t index)
{
    // Results stop at the last target handled: one result for three targets makes rows 1 and 2
    // read Cancel.
    if (index >= results.size()) return {"NG", "Cancel"};
    switch (results[index]) {
        case kSendOk: return {"OK", ""};
        case kSendBusy: return {"NG", "Printer Busy"};
        case kSendLocked: return {"NG", "Panel Locked"};
        default: return {"NG", "Connection Error"};
    }
}

// A target skipped as busy or locked leaves the mode for the next one; an OK or failed send drops
// it to 0. Mode 2 thus goes locked 2, OK 0.
int NextSendMode(int mode, std::uint8_t result) { return result == kSendOk || result == kSendFailed ? 0 : mode; }

}  // namespace quorvel::console
