// SPX packets framed on a TCP stream: each packet is its SPX header (kSpxHeaderSize bytes,
// its length field counting the header too) and then its data, so packet boundaries
// survive the stream. No socket here: the bytes are a peer's, whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace quorvel::net::detail {

// The most data one packet carries (its length field is 16 bits, the header included).
constexpr std::size_t kSpxMaxData = 0xFFFF - 42;

// Appends `data` framed as packets of at most kSpxMaxData bytes, each with `header`
// (kSpxHeaderSize bytes) and its own length; an empty send is one empty packet.
void AppendSpxPackets(std::string& out, const std::uint8_t* header, const std::uint8_t* data, std::size_t size);

// Moves every whole packet at the front of `raw` to `packets` (its data only); what is
// left is the start of the next. False when a header's length is below the header's own
// size (not an SPX peer): `raw` is emptied then and nothing more is read from it.
bool SplitSpxPackets(std::string& raw, std::deque<std::string>& packets);

// Copies the front packet into buf, at most len bytes: a short buffer takes the front of
// the packet and the rest stays for the next read; `peek` leaves the packet whole. The
// count copied, or -1 when no packet waits.
int TakeSpxPacket(std::deque<std::string>& packets, void* buf, std::size_t len, bool peek);

}  // namespace quorvel::net::detail
