// The capability list of a print server (the text of its psSupported object): which
// configure pages and controls the server offers. Device-supplied text, so every read is
// bounded by what was given.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// Entry tags the configure sheet and its pages ask about.
enum CapabilityTag : int {
    kCapabilityServicesPage = 3,  // length 0: no Services page
    kCapabilityTcpIp = 4,         // bit mask of the TCP/IP page's controls
    kCapabilityInternet = 5,      // of the Internet page's controls
    kCapabilityNetBios = 6,       // of the NetBIOS page's controls
};

// A run of entries (tag, length n, n data bytes) ended by 0xFF.
class CapabilityList {
public:
    // The mark that ends the list, and the tags a server may send.
    static constexpr std::uint8_t kEndMark = 0xFF;
    static constexpr std::uint8_t kFirstTag = 1;
    static constexpr std::uint8_t kLastTag = 12;

    // Appends the bytes of a capability text (hexadecimal pairs in either case, blanks
    // anywhere, ended by the last whole "FF" pair) and answers whether `tag` is enabled:
    // false when its entry has length 0 or when a pair is not hexadecimal (the bytes read
    // before it stay). An empty text answers true and changes nothing. A lone digit at
    // the end is no pair and is left out.
    bool Parse(int tag, std::string_view text);

    // True when bit `bit` (0 is the top bit of the first data byte) of the entry `tag` is
    // clear, or the entry, the bit within its data, or the list is absent.
    bool BitAvailable(int tag, int bit) const;

    // The bytes gathered so far.
    void Clear() { bytes_.clear(); }
    bool Empty() const { return bytes_.empty(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    struct Entry {
        const std::uint8_t* data = nullptr;
        int length = 0;
    };
    // The whole entry with the tag, walked from the first byte: 0 and the end mark end
    // the walk, bytes 1..12 are tags followed by their length and data, any other byte
    // is skipped alone. An entry cut off by the list's end is not an entry.
    bool Find(int tag, Entry& entry) const;

    std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvel::admin
