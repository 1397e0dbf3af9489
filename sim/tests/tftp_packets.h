// The TFTP packets psim's tests send and read, built here byte by byte rather than by
// psim's own code, so a fault there cannot hide on both sides.
#pragma once

#include "psim_fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace psimtest {

// A write request for `name` in octet mode.
inline std::vector<std::uint8_t> Wrq(const std::string& name)
{
    const std::string text = std::string("\0\2", 2) + name + std::string(1, '\0') + "octet" + std::string(1, '\0');
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// DATA block `block` (from 1) of `file`, in blocks of 512 bytes.
inline std::vector<std::uint8_t> Data(int block, const std::string& file)
{
    std::vector<std::uint8_t> p = {0, 3, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    const std::size_t from = static_cast<std::size_t>(block - 1) * 512;
    for (std::size_t i = from; i < std::min(file.size(), from + 512); ++i)
        p.push_back(static_cast<std::uint8_t>(file[i]));
    return p;
}

// A packet's opcode and its block number (or error code); -1 when it is too short for one.
inline int Opcode(const Datagram& d) { return d.bytes.size() >= 2 ? (d.bytes[0] << 8) | d.bytes[1] : -1; }
inline int Number(const Datagram& d) { return d.bytes.size() >= 4 ? (d.bytes[2] << 8) | d.bytes[3] : -1; }

}  // namespace psimtest
