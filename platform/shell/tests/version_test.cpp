// Version resources of PE images built by LLVM's resource compiler and
// linker, read through Windows paths; bent and cut images answer 0.
#include "quorvel/shell/version.h"

#include "quorvel/core/machine.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::shell;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream is not checked, so a fixture that cannot be opened reads as empty bytes; tests that
// rely on the content assert on what they got.
Bytes Fixture(const char* name)
{
    std::ifstream f(fs::path(SHELL_PE_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Copies the bytes out because the pointer may lie anywhere in a byte block, with no alignment for
// a 32-bit read.
std::uint32_t U32(const void* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Gives each test its own temporary directory as the machine root, where c/windows/system is what
// the tests call C:\WINDOWS\SYSTEM.
class ShellVersion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a root
        // that was not set up.
        ASSERT_TRUE(dir_.Valid());
        ::setenv("QUORVEL_ROOT", dir_.Text().c_str(), 1);
        ASSERT_TRUE(quorvel::machine::EnsureLayout());
        fs::create_directories(dir_ / "c/windows/system");
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a version call opens it.
    void Put(const std::string& name, const Bytes& b) const
    {
        std::ofstream(dir_ / ("c/windows/system/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    quorvel::testing::TempDir dir_;
};

// Follows the order a caller uses: ask for the size, fill a block of that size, then look values
// up in it. The pointers that come back are read while the block is still alive.
TEST_F(ShellVersion, FixedPartAndStringsOfBothImageKinds)
{
    // ls is the low half of the version: 4.00.950 has 0x00040000 (4 and 0) as its high half and
    // 950 as its low half.
    struct Case {
        const char* file;
        DWORD ls;
        const char* text;
    } cases[] = {{"V950.DLL", 950, "4.00.950"}, {"V900.DLL", 900, "4.00.900"}};  // PE32+, PE32
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Put(c.file, Fixture(c.file));
        std::string path = std::string("C:\\WINDOWS\\SYSTEM\\") + c.file;
        // Starts at 7 so that the check for 0 below shows the call wrote it.
        DWORD handle = 7;
        DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
        // Must hold before the fixed offsets below are read straight from the block.
        ASSERT_GT(size, kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(handle, 0u);
        Bytes block(size);
        ASSERT_TRUE(GetFileVersionInfo(path.c_str(), handle, size, block.data()));
        // The 16-bit layout: the length word, the value's, the key in bytes, the fixed part at 20.
        EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(size));
        // Two words take bytes 0 to 3, then the key's 15 characters and its zero take 4 to 19,
        // which puts the fixed part at 20.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[4])), "VS_VERSION_INFO");
        // The file version's halves are the third and fourth dwords of the fixed part: 20 + 8 = 28
        // and 20 + 12 = 32.
        EXPECT_EQ(U32(&block[28]), 0x00040000u);
        EXPECT_EQ(U32(&block[32]), c.ls);

        void* v = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValue(block.data(), "\\", &v, &len));
        ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, v, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, kFixedFileInfoSignature);
        EXPECT_EQ(fixed.dwProductVersionLS, c.ls);
        EXPECT_EQ(fixed.dwFileOS, 4u);
        EXPECT_EQ(fixed.dwFileType, 3u);
        ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040904e4\\FileVersion", &v, &len));
        EXPECT_EQ(std::string(static_cast<char*>(v)), c.text);
        // The length counts the closing zero: "4.00.950" has 8 characters and answers 9.
        EXPECT_EQ(len, std::strlen(c.text) + 1);
        ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &v, &len));
        ASSERT_EQ(len, 4u);
        // The language word 0x0409 is stored before the code page 0x04E4, so read as one
        // little-endian dword the code page is the high half.
        EXPECT_EQ(U32(v), 0x04E40409u);
        EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\Nothing", &v, &len));

        // A short copy stays a block of what it holds: the fixed part, not the strings.
        Bytes head(kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO));
        // A buffer smaller than the whole block is no error here. This one ends exactly after the
        // fixed part.
        ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, static_cast<DWORD>(head.size()), head.data()));
        EXPECT_TRUE(VerQueryValue(head.data(), "\\", &v, &len));
        EXPECT_FALSE(VerQueryValue(head.data(), "\\StringFileInfo\\040904E4\\FileVersion", &v, &len));
    }
}

// The offset of the wide block in an image: its key, less the three words before it.
size_t WideBlockAt(const Bytes& image)
{
    // The resource keeps its key in UTF-16. The search leaves out the closing zero: 16 units are
    // 32 bytes, less 2 makes 30.
    const char16_t key[] = u"VS_VERSION_INFO";
    auto it = std::search(image.begin(), image.end(), reinterpret_cast<const std::uint8_t*>(key),
                          reinterpret_cast<const std::uint8_t*>(key) + sizeof key - 2);
    // The image must hold the key: a failed search would give the image's size less 6, not an
    // error.
    return static_cast<size_t>(it - image.begin()) - 6;
}

// Most cases are copies of one good image with a single thing bent, so the error expected belongs
// to that one change.
TEST_F(ShellVersion, FilesWithoutAVersionAnswerZero)
{
    Bytes good = Fixture("V950.DLL");
    ASSERT_GT(good.size(), 512u);
    Bytes le(256, 0);  // a driver in the linear executable format
    // The dword at 0x3C points to the second header, here at 0x80, where "LE" stands in place of
    // "PE".
    le[0] = 'M', le[1] = 'Z', le[0x3C] = 0x80, le[0x80] = 'L', le[0x81] = 'E';
    Bytes farHeader = good;  // the PE header's offset past the end
    // Little-endian, so the low word of the offset becomes 0xFFF0, or 65520.
    farHeader[0x3C] = 0xF0, farHeader[0x3D] = 0xFF;
    Bytes bentKey = good;
    // Six bytes into the block is the key's first character, so "VS_VERSION_INFO" becomes
    // "XS_VERSION_INFO".
    bentKey[WideBlockAt(good) + 6] = 'X';
    Bytes longBlock = good;  // the block claims more than its resource holds
    // The block's first word is its length, set here to 0x7FFF, or 32767.
    longBlock[WideBlockAt(good)] = 0xFF, longBlock[WideBlockAt(good) + 1] = 0x7F;
    Bytes badSignature = good;
    // Three words and the 32-byte key end at 38, padded to 40, where the fixed part starts with
    // its signature. One flipped bit is enough to spoil it.
    badSignature[WideBlockAt(good) + 40] ^= 1;
    Bytes zeroChild = good;  // a child of length 0 must not loop
    {
        const char16_t key[] = u"StringFileInfo";
        auto it = std::search(zeroChild.begin(), zeroChild.end(), reinterpret_cast<const std::uint8_t*>(key),
                              reinterpret_cast<const std::uint8_t*>(key) + sizeof key - 2);
        ASSERT_NE(it, zeroChild.end());
        // The iterator stands on the child's key, so 6 bytes back is the child's length word.
        it[-6] = 0, it[-5] = 0;
    }
    // The errors tell three stages apart: no readable PE image, a readable image without a version
    // resource, and a version resource whose content is damaged.
    struct Case {
        const char* name;
        Bytes bytes;
        DWORD error;
    } cases[] = {
        {"TEXT.TXT", Bytes{'h', 'e', 'l', 'l', 'o'}, ERROR_BAD_EXE_FORMAT},
        {"EMPTY.DLL", Bytes{}, ERROR_BAD_EXE_FORMAT},
        {"LPT.VXD", le, ERROR_BAD_EXE_FORMAT},
        {"FAR.DLL", farHeader, ERROR_BAD_EXE_FORMAT},
        {"STRINGS.DLL", Fixture("STRINGS.DLL"), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"HALF.DLL", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
         ERROR_BAD_EXE_FORMAT},
        {"KEY.DLL", bentKey, ERROR_INVALID_DATA},
        {"LONG.DLL", longBlock, ERROR_INVALID_DATA},
        {"SIGN.DLL", badSignature, ERROR_INVALID_DATA},
        {"ZERO.DLL", zeroChild, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.name, c.bytes);
        std::string path = std::string("C:\\WINDOWS\\SYSTEM\\") + c.name;
        // Cleared for each case, so a code left by the one before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        std::uint8_t buf[256] = {};
        // The fill has to refuse by itself too, since a caller may skip the size query.
        EXPECT_FALSE(GetFileVersionInfo(path.c_str(), 0, sizeof buf, buf));
    }
    EXPECT_EQ(GetFileVersionInfoSize("C:\\WINDOWS\\SYSTEM\\NONE.DLL", nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Cuts the image at each length from 0 to one byte short. A cut that still yields a block must
// yield the same one as the full image, not a shortened one.
TEST_F(ShellVersion, EveryCutOfAnImageIsWholeOrNothing)
{
    for (const char* name : {"V950.DLL", "V900.DLL"}) {
        Bytes good = Fixture(name);
        DWORD error = 0;
        Bytes whole = VersionBlockFromImage(good, &error);
        // With an empty block to compare against, the loop below would prove nothing.
        ASSERT_FALSE(whole.empty());
        for (size_t n = 0; n < good.size(); ++n) {
            Bytes b = VersionBlockFromImage(std::span(good.data(), n), &error);
            if (!b.empty()) {
                EXPECT_EQ(b, whole) << name << " cut at " << n;
            }
        }
    }
}

}  // namespace
