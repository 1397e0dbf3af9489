// Firmware files, the write request, and pushes over real sockets to psim and to in.tftpd.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/admin/model/tftp/tftp_socket.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace convtest = quorvel::admin::convtest;

namespace fs = std::filesystem;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

// Pads the text with zero bytes, or cuts it, to exactly 128, so callers can overwrite 128 bytes of
// an image without changing its length.
std::string Header128(const std::string& text)
{
    std::string h = text;
    h.resize(128, '\0');
    return h;
}

// A ".bin" image whose bytes 512..639 carry "H=" and the hardware type.
std::string BinImage(std::size_t length, const std::string& hex)
{
    std::string b(length, '\0');
    for (std::size_t i = 0; i < length; ++i) b[i] = char((i * 7 + 3) & 0xFF);
    // With hex "401" the header reads "FW H=401", and 0x401 is hardware type 1025. Below 640 bytes
    // the header does not fit whole: replace would lengthen the string, or throw if 512 lies past
    // its end.
    if (length >= 640) b.replace(512, 128, Header128("FW H=" + hex));
    return b;
}

// The text in after lands at byte 128, directly behind the header, for the rows whose model name
// stands outside it.
std::string BlfImage(const std::string& header, std::size_t length = 2048, const std::string& after = {})
{
    std::string b(length, 'z');
    b.replace(0, 128, Header128(header));
    if (!after.empty()) b.replace(128, after.size(), after);
    return b;
}

class Files : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        fs::path p = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so a Load that
        // follows finds all the bytes. Writing the same name again replaces the earlier contents.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    convtest::TempDir dir_{"conv-tftp"};
};

const std::string kPjl = "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n";

// A header with no zero byte and its 0x01 at 60: the two blocks after it are 60..119 and 121..180.
std::string Header12359()
{
    // kPjl is 34 bytes and the marker 7, so filler covers 41..59, the 0x01 lands on 60 and filler
    // runs on to 127. As all 128 bytes are taken, Header128 adds no zero.
    std::string h = kPjl + "!12359F";
    h.resize(60, 'p');
    h += '\x01';
    h.resize(128, 'p');
    return h;
}

}  // namespace

// A refused file must return 0, leave kind untouched and hold no blocks. An accepted one may leave
// kind untouched too, as the row without a marker shows.
TEST_F(Files, LoadChecks)
{
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::string printerType;
        int hardwareType;
        int result;
        int kindOut;  // -1: left as it came in (7)
        // Compared only where result is 1; the zeros in the refused rows are fillers.
        int fileHardware;
    } cases[] = {
        {"1023 bytes", "a.bin", BinImage(1023, "401"), "", 1025, 0, 7, 0},
        {"bin for 1025", "a.bin", BinImage(1025, "401"), "", 1025, 1, 0, 1025},
        {"bin for 3", "a.bin", BinImage(1025, "401"), "", 3, 0, 7, 0},
        {"bin for 0", "a.bin", BinImage(1025, "401"), "", 0, 0, 7, 0},
        {"bin without H=", "a.bin", std::string(2048, 'q'), "", 16, 0, 7, 0},
        {"bin H= behind a zero", "a.bin",
         [] {
             auto b = BinImage(2048, "401");
             // Overwrites the F that opens the header. "W H=401" still follows, so the row expects
             // the search for H= to end at the first zero byte.
             b[512] = '\0';
             return b;
         }(),
         "", 1536, 0, 7, 0},
        {"bin H= without digits", "a.bin", BinImage(2048, "zz"), "", 1536, 0, 7, 0},
        {"blf capitals, no marker", "X.BLF", BlfImage(kPjl), "", 2184, 1, 7, 2184},
        {"blf for a bin device", "x.blf", BlfImage(kPjl), "", 1025, 0, 7, 0},
        {"blf without the PJL line", "x.blf", BlfImage("@PJL JOB\r\n"), "", 2184, 0, 7, 0},
        {"blf 12360F with the model", "x.blf", BlfImage(kPjl + "!12360F QL-6610Ce"), "Quorvel QL-6610Ce", 2184, 1, 1,
         2184},
        {"blf 12360F, model not in header", "x.blf", BlfImage(kPjl + "!12360F QL-7720C"), "Quorvel QL-6610Ce", 2184, 0,
         7, 0},
        {"blf 12360F, no model name", "x.blf", BlfImage(kPjl + "!12360F QL-6610Ce"), "QL-6610Ce", 2184, 0, 7, 0},
        {"blf 12355F", "x.blf", BlfImage(kPjl + "!12355F QL-7720C"), "Dravel QL-7720C", 2184, 1, 2, 2184},
        {"blf 12357F right type", "x.blf", BlfImage(kPjl + "!12357F"), "Quorvel QL-5380N series", 2184, 1, 0, 2184},
        {"blf 12357F wrong type", "x.blf", BlfImage(kPjl + "!12357F"), "Quorvel QL-5380", 2184, 0, 7, 0},
        {"blf 12359F model in the next block", "x.blf", BlfImage(Header12359(), 2048, "QL-7720C"), "Dravel QL-7720C",
         2184, 1, 0, 2184},
        {"blf 12359F model nowhere", "x.blf", BlfImage(Header12359(), 2048, "QL-9999"), "Dravel QL-7720C", 2184, 0, 7,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Write(c.file, c.bytes);
        TftpFile file;
        // The table expects Load to write only 0, 1 or 2, so a 7 afterwards means that kind was
        // not written.
        int kind = 7;
        EXPECT_EQ(file.Load(p, c.printerType, c.hardwareType, &kind), c.result);
        EXPECT_EQ(kind, c.kindOut);
        if (c.result) {
            EXPECT_EQ(file.GetHardwareType(), c.fileHardware);
            EXPECT_EQ(file.GetName(), p.string());
        } else {
            EXPECT_EQ(file.GetBlockCount(), 0);
        }
    }
}

// A packet is 4 bytes of header and up to 512 of data, and a short packet ends a TFTP transfer. So
// there are length / 512 + 1 blocks, the last of length % 512 + 4 bytes: 1535 gives 3 and 515,
// while 1024 needs a third packet with no data.
TEST_F(Files, PacketImage)
{
    struct Case {
        std::size_t length;
        int blocks;
        int last;
    } cases[] = {{1024, 3, 4}, {1025, 3, 5}, {1535, 3, 515}, {100 * 1024, 201, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string bytes = BinImage(c.length, "401");
        TftpFile file;
        int kind = 9;
        ASSERT_EQ(file.Load(Write("f.bin", bytes), "", 1025, &kind), 1);
        EXPECT_EQ(file.GetBlockCount(), c.blocks);
        EXPECT_EQ(file.GetLastPacketLength(), c.last);
        std::string joined;
        for (int n = 1; n <= c.blocks; ++n) {
            const std::uint8_t* p = nullptr;
            int len = 0;
            ASSERT_TRUE(file.GetBlock(std::uint16_t(n), &p, &len));
            EXPECT_EQ(len, n == c.blocks ? c.last : 516);
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 3);
            // The block number is big-endian and counts from 1, which is why block 0 is refused
            // below.
            EXPECT_EQ((p[2] << 8) | p[3], n);
            joined.append(reinterpret_cast<const char*>(p + 4), std::size_t(len - 4));
        }
        EXPECT_EQ(joined, bytes);
        const std::uint8_t* p = nullptr;
        int len = 0;
        EXPECT_FALSE(file.GetBlock(std::uint16_t(c.blocks + 1), &p, &len));
        EXPECT_FALSE(file.GetBlock(0, &p, &len));
    }
}

TEST_F(Files, BlockNumbersNeverWrap)
{
    const fs::path p = Write("big.bin", BinImage(2048, "401"));
    TftpFile file;
    int kind = 0;
    // This load must succeed first, so that the zero block count at the end proves a failed Load
    // drops the earlier packets.
    ASSERT_EQ(file.Load(p, "", 1025, &kind), 1);
    // 33,553,920 is 65535 * 512, which would need 65536 blocks, one more than a 16-bit number
    // holds. Growing the file keeps its header, so only the length can cause the refusal.
    fs::resize_file(p, TftpFile::kMaxLength);  // 33,553,920 bytes, sparse
    EXPECT_EQ(file.Load(p, "", 1025, &kind), 0);
    EXPECT_EQ(file.GetBlockCount(), 0);
}

TEST(TftpRequest, WriteRequestBytes)
{
    TftpWriteRequest wrq;
    const std::uint8_t* b = nullptr;
    int len = 0;
    EXPECT_FALSE(wrq.Get(&b, &len));
    wrq.Build("pw");
    ASSERT_TRUE(wrq.Get(&b, &len));
    // The explicit length keeps the embedded zeros, as the string would otherwise end at the
    // first. Opcode 2 takes two bytes, "pw" with its zero three, "octet" with its zero six.
    const std::string want("\0\2pw\0octet\0", 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), std::size_t(len)), want);
    EXPECT_EQ(len, 2 + 9);
}
