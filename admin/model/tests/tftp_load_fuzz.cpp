// The firmware file checks and the packet image against any file.
// First byte: the file's name (bits 0-1), the printer type (2-3) and the hardware
// type (4-5) of the first selected device; the rest is the file.

#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/testing/tempdir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace quorvel::admin;

namespace {

const std::filesystem::path& Dir()
{
    static const quorvel::testing::TempDir dir("tftp-load-fuzz");
    return dir.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const char* names[] = {"f.bin", "F.BLF", "x.blf.bin", "noext"};
    static const char* printers[] = {"", "Quorvel QL-6610Ce", "Dravel QL-7720C", "Quorvel QL-5380N"};
    static const int types[] = {1025, 16, 2184, 0};
    const std::uint8_t pick = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    const auto p = Dir() / names[pick & 3];
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(body), std::streamsize(length));

    TftpFile file;
    int kind = 7;
    const int result = file.Load(p, printers[(pick >> 2) & 3], types[(pick >> 4) & 3], &kind);
    std::filesystem::remove(p);
    if (result != 1) {
        // A refused file leaves nothing to send and the kind as it was.
        if (result != 0 || kind != 7 || file.GetBlockCount() != 0) std::abort();
        return 0;
    }
    // A kind of firmware, or the caller's value for a .blf without a marker.
    if (length < 1024 || (kind != 7 && (kind < 0 || kind > 2))) std::abort();
    // The image is the file, 512 bytes a block, each behind DATA and its number.
    if (file.GetBlockCount() != int(length / 512 + 1) || file.GetLastPacketLength() != int(4 + length % 512))
        std::abort();
    for (int n = 1; n <= file.GetBlockCount(); ++n) {
        const std::uint8_t* packet = nullptr;
        int got = 0;
        if (!file.GetBlock(std::uint16_t(n), &packet, &got) || got < 4 || got > 516) std::abort();
        if (packet[0] != 0 || packet[1] != 3 || packet[2] != std::uint8_t(n >> 8) || packet[3] != std::uint8_t(n))
            std::abort();
        if (got > 4 && std::memcmp(packet + 4, body + std::size_t(n - 1) * 512, std::size_t(got - 4)) != 0)
            std::abort();
    }
    const std::uint8_t* none = nullptr;
    int noneLength = 0;
    if (file.GetBlock(0, &none, &noneLength) ||
        file.GetBlock(std::uint16_t(file.GetBlockCount() + 1), &none, &noneLength))
        std::abort();
    return 0;
}
