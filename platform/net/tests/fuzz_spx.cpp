// Fuzzes the SPX framing of a peer's stream: whatever the bytes, they split into the same
// packets however the stream cuts them into reads, a read of any buffer size hands each
// packet over whole and in order, and the packets framed again split back unchanged.
// Input: byte 0 seeds the read sizes of the stream, byte 1 is the receive buffer's size;
// the rest is the stream.
#include "../src/spxframe.h"

#include "quorvel/net/winsock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

using namespace quorvel::net::detail;

namespace {

struct Split {
    std::deque<std::string> packets;
    std::string rest;
    bool ok = true;
};

// The stream read in pieces of the sizes a seed gives (1 to 97 bytes), split after each.
Split ReadInPieces(const std::string& stream, unsigned seed)
{
    Split s;
    std::size_t at = 0;
    while (at < stream.size() && s.ok) {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = 1 + (seed >> 16) % 97;
        s.rest.append(stream, at, n);
        at += n;
        s.ok = SplitSpxPackets(s.rest, s.packets);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    Split whole;
    whole.rest = stream;
    whole.ok = SplitSpxPackets(whole.rest, whole.packets);
    const Split pieces = ReadInPieces(stream, data[0]);
    // A bad header ends the stream after the packets before it, and leaves nothing to read.
    if (whole.ok != pieces.ok || whole.packets != pieces.packets || whole.rest != pieces.rest) std::abort();
    if (!whole.ok && !whole.rest.empty()) std::abort();
    if (whole.ok && whole.rest.size() >= std::size_t(quorvel::net::kSpxHeaderSize)) {
        // What is left must be a packet not yet whole.
        const std::size_t total = std::size_t(std::uint8_t(whole.rest[2])) << 8 | std::uint8_t(whole.rest[3]);
        if (total <= whole.rest.size()) std::abort();
    }

    // Framed again behind the stream's first header (or zeros), the packets split back.
    std::uint8_t header[quorvel::net::kSpxHeaderSize] = {};
    for (std::size_t i = 0; i < sizeof header && i < stream.size(); ++i) header[i] = std::uint8_t(stream[i]);
    std::string again;
    for (const std::string& p : whole.packets)
        AppendSpxPackets(again, header, reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
    std::deque<std::string> back;
    if (!SplitSpxPackets(again, back) || !again.empty() || back != whole.packets) std::abort();

    // Reads of one buffer size: a peek shows what the read then takes; each packet's
    // pieces join to it, and a read never spans two packets.
    const std::size_t len = data[1];
    std::deque<std::string> queue = whole.packets;
    char buf[256], seen[256];
    for (const std::string& p : whole.packets) {
        std::string got;
        do {
            const int peeked = TakeSpxPacket(queue, seen, len, true);
            const int n = TakeSpxPacket(queue, buf, len, false);
            if (n < 0 || n != peeked || std::string(buf, std::size_t(n)) != std::string(seen, std::size_t(peeked)))
                std::abort();
            got.append(buf, std::size_t(n));
            if (n == 0) break;  // an empty packet, or a buffer of no size
        } while (got.size() < p.size());
        if (len == 0) {
            if (!got.empty()) std::abort();
            break;  // a buffer of no size takes nothing, the packet stays
        }
        if (got != p) std::abort();
    }
    if (len > 0 && !queue.empty()) std::abort();
    return 0;
}
