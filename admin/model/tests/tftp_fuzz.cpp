// The TFTP receive path and the firmware file checks against any bytes.
// First byte: 0 → a firmware file (second byte picks name and device), else a
// run of datagrams, each a source byte, a length byte and the bytes.

#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/admin/model/tftp/tftp_socket.h"
#include "quorvel/ui/services.h"
#include "quorvel/testing/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quorvel::admin;

namespace {

// Feeds arbitrary bytes to the firmware loader or to the TFTP receive code and aborts when a
// result breaks a rule. The first byte picks the path: one writes the rest of the input to a file
// and loads it, the other cuts the input into datagrams for a socket with two devices. The
// directory and the small firmware image are made once and kept for all inputs in the process.
const std::filesystem::path& Dir()
{
    static const quorvel::testing::TempDir dir("tftp-fuzz");
    return dir.Path();
}

// A valid image of 1500 bytes with its marker at offset 512, which makes two full blocks and a
// shorter third. It aborts if its own image is refused, because the datagram path would then have
// nothing to send.
const TftpFile& SmallFile()
{
    static TftpFile file = [] {
        TftpFile f;
        std::string b(1500, 'x');
        b.replace(512, 6, std::string("H=401\0", 6));
        const auto p = Dir() / "small.bin";
        std::ofstream(p, std::ios::binary) << b;
        int kind = 0;
        if (f.Load(p, "", 1025, &kind) != 1) std::abort();
        return f;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static initialiser makes this run once per process, on the first input.
    static bool scripted = (quorvel::ui::UseScript({}), true);
    (void)scripted;
    if (size < 2) return 0;
    if (data[0] == 0) {
        static const char* names[] = {"f.bin", "F.BLF", "x.blf.bin", "noext"};
        static const int types[] = {1025, 16, 2184, 0};
        static const char* printers[] = {"", "Quorvel QL-6610Ce", "Dravel QL-7720C", "Quorvel QL-5380N"};
        const auto p = Dir() / names[data[1] & 3];
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + 2), std::streamsize(size - 2));
        TftpFile file;
        int kind = 5;
        // The second byte is read in pairs of bits: 0x15 picks F.BLF, the printer name at index 1
        // and hardware type 16.
        if (file.Load(p, printers[(data[1] >> 2) & 3], types[(data[1] >> 4) & 3], &kind) == 1) {
            const std::uint8_t* packet = nullptr;
            int length = 0;
            // The last block must exist, and a packet is a 4-byte header with 0 to 512 bytes of
            // data.
            if (!file.GetBlock(std::uint16_t(file.GetBlockCount()), &packet, &length) || length < 4 || length > 516)
                std::abort();
        }
        std::filesystem::remove(p);
        return 0;
    }
    TftpAddress a("127.0.0.2", 2, "m", "127.0.0.2", "", 1025, "", "", "", "", "", "", false, false, 1, 3);
    TftpAddress b("127.0.0.3", 2, "m", "127.0.0.3", "", 0, "", "", "", "", "", "", false, false, 1, 3);
    Log log;
    // Start is never called; the datagrams go straight into HandleDatagram.
    TftpSocket socket(&log, &SmallFile(), "pw", {&a, &b});
    std::size_t i = 1;
    while (i + 2 <= size) {
        const std::uint8_t src = data[i];
        std::size_t len = data[i + 1];
        i += 2;
        // The length byte may claim more than is left, so it is cut to the end of the input.
        len = std::min(len, size - i);
        quorvel::net::SOCKADDR from{};
        auto* in = reinterpret_cast<quorvel::net::SOCKADDR_IN*>(&from);
        in->sin_family = 2;
        in->sin_port = std::uint16_t(src & 0x0F);
        in->sin_addr[0] = 127;
        in->sin_addr[3] = std::uint8_t(2 + (src >> 4) % 3);
        socket.HandleDatagram(from, sizeof from, data + i, int(len));
        i += len;
        if (src == 0xFF) socket.Tick();
        // After each datagram no device may have acknowledged more blocks than the file has, and a
        // finished one must carry a status.
        for (const auto& [k, e] : socket.Entries())
            if (e->lastBlock > SmallFile().GetBlockCount() || (e->done && e->status == 0)) std::abort();
    }
    return 0;
}
