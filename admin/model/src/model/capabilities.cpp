// The capability list: the text's pairs into bytes, and one bounded walk over the entries.

#include "quorvel/admin/model/capabilities.h"

#include <cstddef>
#include <string>

namespace quorvel::admin {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool CapabilityList::Parse(int tag, std::string_view text)
{
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (!IsBlank(c)) digits += c;
    if (digits.empty()) return true;

    // Whole pairs only, counted from the first digit; the end mark is the last "FF" pair.
    std::size_t pairs = digits.size() / 2;
    // Searching from the back keeps an FF inside an entry's data from cutting the list short. Of
    // five pairs with FF as the fourth, four are kept.
    for (std::size_t p = pairs; p > 0; --p) {
        const char a = digits[2 * (p - 1)], b = digits[2 * (p - 1) + 1];
        if ((a == 'F' || a == 'f') && (b == 'F' || b == 'f')) {
            pairs = p;
            break;
        }
    }
    for (std::size_t p = 0; p < pairs; ++p) {
        const int hi = HexDigit(digits[2 * p]), lo = HexDigit(digits[2 * p + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes_.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }

    Entry entry;
    // A missing tag counts as supported; only an entry present with length 0 answers false.
    if (!Find(tag, entry)) return true;
    return entry.length != 0;
}

bool CapabilityList::BitAvailable(int tag, int bit) const
{
    Entry entry;
    // Whatever the list does not mention is available: a negative bit, a missing tag or a bit past
    // the entry's data.
    if (bit < 0 || !Find(tag, entry)) return true;
    const int byte = bit / 8;
    if (byte >= entry.length) return true;
    // Bits count from the top of each byte and a set bit means unavailable: bit 10 is byte 1, mask
    // 0x20.
    return (entry.data[byte] & (0x80 >> (bit % 8))) == 0;
}

bool CapabilityList::Find(int tag, Entry& entry) const
{
    const std::size_t size = bytes_.size();
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t b = bytes_[at];
        if (b == 0 || b == kEndMark) return false;
        if (b < kFirstTag || b > kLastTag) {
            ++at;
            continue;
        }
        if (at + 1 >= size) return false;  // no length byte
        const std::size_t length = bytes_[at + 1];
        // The check above guarantees at + 2 <= size, so this subtraction cannot wrap.
        if (length > size - at - 2) return false;  // data past the list
        if (b == tag) {
            // This points into bytes_, so a later Parse may leave it dangling.
            entry.data = bytes_.data() + at + 2;
            entry.length = static_cast<int>(length);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace quorvel::admin
