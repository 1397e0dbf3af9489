// LZ expansion: SZDD files made by mscompress, checked against msexpand,
// hand-built headers of both SZDD forms, cut files, prompts and sharing.
#include "core_fixture.h"
#include "quorvel/core/lz.h"
#include "quorvel/core/process.h"
#include "quorvel/testing/folder_watch.h"

#include <csignal>

using namespace std::string_literals;

namespace {

// "ABCDEFGH" as literals: one flag byte with eight literal bits.
const std::string kLiterals = "\xFF"s + "ABCDEFGH";
// The header takes 14 bytes: eight of signature, the "A", the "_", then the expanded length 8 as
// four little-endian bytes from offset 10. The s suffix keeps the zero bytes, which a plain
// literal would end at.
const std::string kSzdd = "SZDD\x88\xF0\x27\x33"s + "A" + "_" + "\x08\0\0\0"s + kLiterals;
// This form has no two bytes between signature and length, so the length sits at offset 8 and the
// data starts at 12.
const std::string kQbasic = "SZ \x88\xF0\x27\x33\xD1"s + "\x08\0\0\0"s + kLiterals;

// A few hundred KB that compress well but not trivially.
std::string Corpus()
{
    std::string s;
    // The fixed seed gives the same text on every run, and unsigned arithmetic makes the overflow
    // in the next step well defined.
    unsigned x = 12345;
    for (int i = 0; i < 12000; ++i) {
        x = x * 1103515245 + 12345;
        s += "line " + std::to_string(i % 977) + (x & 0x100 ? " ppd *Option" : " lib \x01\x02") + "\r\n";
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

class CoreLz : public CoreRoot {
protected:
    int Run(const std::vector<std::string>& args)
    {
        // The first entry is the program and the rest its arguments, so args must not be empty. A
        // program that did not start and one without an exit code both give -1, which the callers'
        // check for 0 rejects.
        auto p = quorvel::process::Start(args[0], {args.begin() + 1, args.end()});
        if (!p.started()) return -1;
        return p.Wait().value_or(-1);
    }
    std::string ReadAll(INT h)
    {
        std::string out;
        char buf[777];
        // Stops at zero and at negative error codes alike, so a read error shows up only as text
        // that is too short.
        for (INT n; (n = LZRead(h, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

TEST_F(CoreLz, ExpandsWhatMscompressMakesLikeMsexpand)
{
    std::string text = Corpus();
    Touch("c/disk/A.DRV", text);
    ASSERT_EQ(Run({"/usr/bin/mscompress", Host("c/disk/A.DRV").string()}), 0);
    ASSERT_TRUE(std::filesystem::exists(Host("c/disk/A.DRV_")));
    // msexpand's view of the same file, in a folder of its own (it keeps existing files).
    std::filesystem::create_directories(Host("peer"));
    std::filesystem::copy_file(Host("c/disk/A.DRV_"), Host("peer/A.DRV_"));
    ASSERT_EQ(Run({"/usr/bin/msexpand", Host("peer/A.DRV_").string()}), 0);
    EXPECT_EQ(Slurp(Host("peer/A.DRV")), text);
    // mscompress only appends "_" to the name; the rename gives the three-letter extension that
    // the opens below use.
    std::filesystem::rename(Host("c/disk/A.DRV_"), Host("c/disk/A.DR_"));

    OFSTRUCT ofs;
    INT in = LZOpenFile("C:\\DISK\\A.DR_", &ofs, OF_READ);
    ASSERT_GE(in, 0);
    EXPECT_TRUE(quorvel::lz::IsCompressed(in));
    INT out = LZOpenFile("C:\\OUT.DRV", &ofs, OF_CREATE);
    ASSERT_GE(out, 0);
    EXPECT_EQ(LZCopy(in, out), static_cast<LONG>(text.size()));
    LZClose(in);
    LZClose(out);
    EXPECT_EQ(Slurp(Host("c/OUT.DRV")), text);

    // Reads and seeks on the expanded bytes.
    in = LZOpenFile("C:\\DISK\\A.DR_", &ofs, OF_READ);
    // The last argument is the origin: 0 counts from the start, 2 from the end. Positions refer to
    // expanded bytes, so -4 from the end lands at text.size() - 4, and one byte past the end is
    // refused.
    EXPECT_EQ(LZSeek(in, 100, 0), 100);
    char four[4];
    EXPECT_EQ(LZRead(in, four, 4), 4);
    EXPECT_EQ(std::string(four, 4), text.substr(100, 4));
    EXPECT_EQ(LZSeek(in, -4, 2), static_cast<LONG>(text.size() - 4));
    EXPECT_EQ(LZSeek(in, 1, 2), LZERROR_BADVALUE);
    LZClose(in);
}

TEST_F(CoreLz, CutFileFails)
{
    std::string text = Corpus();
    Touch("c/A.DRV", text);
    ASSERT_EQ(Run({"/usr/bin/mscompress", Host("c/A.DRV").string()}), 0);
    std::string packed = Slurp(Host("c/A.DRV_"));
    ASSERT_GT(packed.size(), 2000u);
    // The first 1000 bytes still hold the whole header, so the claimed length is that of the full
    // text while the data runs out early. The open itself must report this, not a later read.
    Touch("c/CUT.DR_", packed.substr(0, 1000));
    OFSTRUCT ofs;
    EXPECT_EQ(LZOpenFile("C:\\CUT.DR_", &ofs, OF_READ), LZERROR_READ);
    std::string out;
    EXPECT_EQ(quorvel::lz::Expand(packed.substr(0, 1000), out), LZERROR_READ);
    // The same string is used again after the failed call, so nothing from that attempt may remain
    // in front of the result.
    EXPECT_EQ(quorvel::lz::Expand(packed, out), 0);
    EXPECT_EQ(out, text);
}

TEST_F(CoreLz, HeaderForms)
{
    struct Row {
        const char* what;
        std::string bytes;
        INT result;
        std::string expanded;
    };
    // The third row claims 9 bytes but carries 8 literals. The fourth ends after 10 bytes, just
    // before the length field: its signature is known, so the answer is a read error and not an
    // unknown format.
    const Row rows[] = {
        {"SZDD", kSzdd, 0, "ABCDEFGH"},
        {"QBasic variant", kQbasic, 0, "ABCDEFGH"},
        {"length says more than the data gives", "SZDD\x88\xF0\x27\x33"s + "A_" + "\x09\0\0\0"s + kLiterals,
         LZERROR_READ, ""},
        {"header cut", kSzdd.substr(0, 10), LZERROR_READ, ""},
        {"no signature", "plain text", LZERROR_UNKNOWNALG, ""},
    };
    for (const auto& r : rows) {
        std::string out;
        EXPECT_EQ(quorvel::lz::Expand(r.bytes, out), r.result) << r.what;
        // What a failed call leaves in out is not fixed here.
        if (r.result == 0) {
            EXPECT_EQ(out, r.expanded) << r.what;
        }
    }
    // A file that is no SZDD reads as it is, through the same calls.
    Touch("c/PLAIN.TXT", "SZDD but not really");
    OFSTRUCT ofs;
    // The four letters alone do not make a compressed file; the rest of the signature must match
    // too. Expand answers LZERROR_UNKNOWNALG for such text, while the file calls pass it through
    // unchanged.
    INT h = LZOpenFile("C:\\plain.txt", &ofs, OF_READ);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(quorvel::lz::IsCompressed(h));
    EXPECT_EQ(ReadAll(h), "SZDD but not really");
    LZClose(h);
    Touch("c/Q.BI_", kQbasic);
    h = LZOpenFile("C:\\Q.BI_", &ofs, OF_READ);
    EXPECT_EQ(ReadAll(h), "ABCDEFGH");
    LZClose(h);
    // The handle was closed just above, and a stale handle is reported even for a read of zero
    // bytes.
    EXPECT_EQ(LZRead(h, nullptr, 0), LZERROR_BADINHANDLE);
}

// The hook lambdas capture nothing, so their count and the path they write to live outside the
// test, which sets both before use.
int g_prompts = 0;
std::filesystem::path g_bring;

TEST_F(CoreLz, PromptAndErrors)
{
    OFSTRUCT ofs;
    std::filesystem::create_directories(Host("c"));
    EXPECT_EQ(LZOpenFile("C:\\MISSING.DR_", &ofs, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(ofs.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(ofs.szPathName, "C:\\MISSING.DR_");

    // The hook is asked with the file's name and its folder, and may bring the file.
    g_prompts = 0;
    g_bring = Host("c/MISSING.DR_");
    std::filesystem::create_directories(Host("c"));
    // A true answer means try again. The first call returns true without bringing the file, so the
    // open fails again and asks once more; the second call writes it and the retry succeeds, which
    // makes two prompts. A wrong name or folder answers false and ends the asking.
    quorvel::lz::SetPromptHook([](const std::string& name, const std::string& folder) {
        ++g_prompts;
        if (name != "MISSING.DR_" || folder != "C:\\") return false;
        if (g_prompts == 2) std::ofstream(g_bring, std::ios::binary) << kSzdd;
        return true;
    });
    INT h = LZOpenFile("C:\\MISSING.DR_", &ofs, OF_READ | OF_PROMPT);
    EXPECT_EQ(g_prompts, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ReadAll(h), "ABCDEFGH");
    LZClose(h);
    static std::string g_folder;
    // A false answer gives up, and the open then reports the plain not-found error. The folder
    // comes without a trailing backslash, except for the root, which stays "C:\".
    quorvel::lz::SetPromptHook([](const std::string&, const std::string& folder) {
        g_folder = folder;
        return false;
    });
    EXPECT_EQ(LZOpenFile("C:\\OTHER.DR_", &ofs, OF_READ | OF_PROMPT), LZERROR_BADINHANDLE);
    EXPECT_EQ(ofs.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LZOpenFile("C:\\DISK1\\SUB\\OTHER.DR_", &ofs, OF_READ | OF_PROMPT), LZERROR_BADINHANDLE);
    EXPECT_EQ(g_folder, "C:\\DISK1\\SUB");
    // The hook is not tied to this fixture, so it is taken out before other tests run.
    quorvel::lz::SetPromptHook(nullptr);

    // A file another process holds without sharing is refused: no prompt.
    auto marker = Host("held");
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\HELD.DRV", marker.string()});
    ASSERT_TRUE(p.started());
    // The open below must not run before the helper has the file, so the test waits for the marker
    // whose path it handed over.
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
    EXPECT_EQ(LZOpenFile("C:\\HELD.DRV", &ofs, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(ofs.nErrCode, ERROR_SHARING_VIOLATION);
    p.Kill(SIGKILL);
    p.Wait();

    Touch("c/A.TXT", "x");
    INT in = LZOpenFile("C:\\A.TXT", &ofs, OF_READ);
    ASSERT_GE(in, 0) << ofs.nErrCode;
    // One side is a good handle in each call, so the error code has to name the side that is bad.
    EXPECT_EQ(LZCopy(in, 99999), LZERROR_BADOUTHANDLE);
    EXPECT_EQ(LZCopy(99999, in), LZERROR_BADINHANDLE);
    LZClose(in);
}

}  // namespace
