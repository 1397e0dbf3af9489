// The image's units and lists, the cache file name, and loading through the
// cache: sound caches are taken, damaged ones fall back to parsing.
#include "desc_test_util.h"

#include <quorvel/driver/description/dump.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

using namespace desc_test;
namespace fs = std::filesystem;

TEST(DescImage, UnitConversions)
{
    // Lengths are in 1/256 point, so an inch is 72 * 256 = 18432. 202752 is 792 points or 11
    // inches, and 11 * 25400 = 279400 microns.
    EXPECT_EQ(PointsToMicrons(202752), 279400u);
    EXPECT_EQ(MicronsToPoints(279400), 202752u);
    // The user build multiplies in single precision and truncates.
    EXPECT_EQ(PointsToMicrons(26537), 36569u);
    EXPECT_EQ(PointsToDeviceUnits(18432, 600), 600u);
    EXPECT_EQ(PointsToDeviceUnits(18432, 75), 75u);
    EXPECT_EQ(PointsToDeviceUnits(1, 600), 0u);
    // One and a half inches: 27648 / 18432 * 1200 = 1800.
    EXPECT_EQ(PointsToDeviceUnits(18432 * 3 / 2, 1200), 1800u);
    EXPECT_EQ(PointsToDeviceUnits(18432, 360), 360u);
    // The division comes before the factor 4, so the expected value is 69905066 * 4 = 279620264.
    // Dividing at 1200 directly would give 279620266. The ull keeps the product from wrapping at
    // 32 bits.
    EXPECT_EQ(PointsToDeviceUnits(0xFFFFFFFF, 1200), 0xFFFFFFFFull * 300 / 18432 * 4);
}

TEST(DescImage, ListsAndLinks)
{
    PrinterDescription* p = Build("*Duplex A: \"1\"\n*Duplex B: \"2\"\n*Duplex C: \"3\"\n");
    ASSERT_NE(p, nullptr);
    DescView v(p);
    DWORD f = v.KindFeature(kKindDuplex);
    DWORD first = FirstFeatureOption(v, f);
    EXPECT_EQ(CountListNodes(v, first), 3u);
    // Positions count from zero, so 3 is one past the last of three nodes and gives 0, the offset
    // that means none.
    EXPECT_EQ(GetNthNode(v, first, 3), 0u);
    int index = -1;
    EXPECT_NE(FindNodeIndexByKeyword(v, first, "C", &index), 0u);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FindNodeByKeyword(v, first, "c"), 0u);
    EXPECT_EQ(FindNodeIndexByKeyword(v, first, "D", &index), 0u);
    // The last hit left 2 here. A miss must set the index back to -1, not leave the old one.
    EXPECT_EQ(index, -1);
    // Offsets beyond the image and the null link both come back as 0, and the feature calls below
    // take 0 as a feature without options.
    EXPECT_EQ(FixupPointer(v, v.size + 1), 0u);
    EXPECT_EQ(FixupPointer(v, 0), 0u);
    EXPECT_EQ(CountFeatureOptions(v, 0), 0u);
    EXPECT_EQ(FirstFeatureOption(v, 0), 0u);
    FreePrinterDescription(p);
}

TEST(DescImage, HashCollisionNeedsEqualBytes)
{
    const char* a = "Ba";  // 0x61 ^ 0x84 = 0xE5
    const char* b = "@e";  // 0x65 ^ 0x80 = 0xE5
    // If the hash function changes and the two no longer collide, the lookups below prove nothing,
    // so the test stops here.
    ASSERT_EQ(KeywordHashOf(a), KeywordHashOf(b));
    PrinterDescription* p = Build("*Duplex Ba: \"1\"\n");
    DescView v(p);
    DWORD first = FirstFeatureOption(v, v.KindFeature(kKindDuplex));
    EXPECT_NE(FindNodeByKeyword(v, first, a), 0u);
    EXPECT_EQ(FindNodeByKeyword(v, first, b), 0u);
    FreePrinterDescription(p);
}

TEST(DescCache, CacheFileNames)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"C:\\DRIVERS\\X.PPD", u"C:\\DRIVERS\\X.BPD"},
        {u"/tmp/x.ppd", u"/tmp/x.BPD"},
        {u"/tmp/noext", u"/tmp/noext.BPD"},
        {u"C:\\dir.v2\\MODEL", u"C:\\dir.v2\\MODEL.BPD"},
        {u"/a.b/c", u"/a.b/c.BPD"},
        {u"a.b.ppd", u"a.b.BPD"},
    };
    // Only a dot behind the last separator starts an extension. The dots in "dir.v2" and "/a.b"
    // belong to folders, so those names get .BPD added, while "a.b.ppd" loses only its last part.
    for (const Case& c : cases) {
        WCHAR out[kBpdNameChars];
        ASSERT_TRUE(MakeBpdFileName(out, c.in.c_str()));
        EXPECT_EQ(std::u16string(out), c.out);
    }
    std::u16string longName(300, u'a');
    WCHAR out[kBpdNameChars];
    // A name that does not fit the buffer is refused, not cut short, as a cut name could be that
    // of another file.
    EXPECT_FALSE(MakeBpdFileName(out, longName.c_str()));
}

namespace {

class CacheFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("desc_cache_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "one");
        fs::create_directories(dir_ / "two");
        fs::copy_file(DataFile("QV4100.PPD"), dir_ / "one" / "QV4100.PPD");
        ppd_ = Wide((dir_ / "one" / "QV4100.PPD").string());
        // The image is built under the file's real path because it stores the file name, and a
        // cache with another name is refused.
        PrinterDescription* p = Build(ReadAll(dir_ / "one" / "QV4100.PPD"), ppd_.c_str());
        ASSERT_NE(p, nullptr);
        expected_ = DumpDescription(p);
        DescView v(p);
        good_.assign(v.base, v.base + v.size);
        // good_ is the sound cache the tests write or damage: a copy of the image with bytes 248
        // to 315 cleared. It is a copy, so the image can be freed at once.
        std::fill(good_.begin() + 248, good_.begin() + 316, 0);
        FreePrinterDescription(p);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string ReadAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteCache(const fs::path& p, const std::vector<BYTE>& bytes)
    {
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before a test loads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    LoadSource Load(const std::u16string& name)
    {
        LoadSource source;
        PrinterDescription* p = LoadPrinterDescription(name.c_str(), &source);
        EXPECT_NE(p, nullptr);
        if (p) {
            // Checked whichever way the description was loaded, so a damaged cache that still
            // changed the result would fail here too.
            EXPECT_EQ(DumpDescription(p), expected_);
        }
        FreePrinterDescription(p);
        return source;
    }

    fs::path dir_;
    std::u16string ppd_;
    std::string expected_;
    std::vector<BYTE> good_;
};

}  // namespace

TEST_F(CacheFiles, SoundCacheIsTakenAndNameComparedWithoutCase)
{
    WriteCache(dir_ / "one" / "QV4100.BPD", good_);
    EXPECT_EQ(Load(ppd_), LoadSource::Cache);
    // Made from A.PPD in one folder, accepted for a.ppd in another.
    fs::copy_file(dir_ / "one" / "QV4100.PPD", dir_ / "two" / "qv4100.ppd");
    // The stem keeps the case of the description's name while the extension is always .BPD. On a
    // file system that heeds case, another spelling would not be found.
    WriteCache(dir_ / "two" / "qv4100.BPD", good_);
    EXPECT_EQ(Load(Wide((dir_ / "two" / "qv4100.ppd").string())), LoadSource::Cache);
    // With the cache gone the same call must parse, which shows that the earlier result really
    // came from the cache file.
    fs::remove(dir_ / "one" / "QV4100.BPD");
    EXPECT_EQ(Load(ppd_), LoadSource::Parse);
}

TEST_F(CacheFiles, DamagedCachesFallBackToParsing)
{
    // Offsets come from the sound image, so each case damages a real record and leaves the rest as
    // it was.
    const DescriptionHeader h = ReadRecord<DescriptionHeader>(good_.data());
    const FeatureNode first = ReadRecord<FeatureNode>(good_.data() + h.firstFeature);
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> damage;
    } cases[] = {
        {"344 bytes",
         [](std::vector<BYTE>& b) {
             b.resize(344);
             // The size word is made to agree with the shortened data, so this case does not just
             // repeat the wrong size word below.
             StoreDword(b.data(), 344);
         }},
        {"size word wrong", [](std::vector<BYTE>& b) { StoreDword(b.data(), DWORD(b.size() + 4)); }},
        {"version 2", [](std::vector<BYTE>& b) { StoreWord(b.data() + 12, 2); }},
        {"other file name",
         [&](std::vector<BYTE>& b) { StoreWord(b.data() + h.fileName + 2 * DWORD(ppd_.rfind(u'/') + 1), 'X'); }},
        {"other description id", [](std::vector<BYTE>& b) { StoreWord(b.data() + 14, LoadWord(b.data() + 14) ^ 1); }},
        {"link past the end",
         [&](std::vector<BYTE>& b) { StoreDword(b.data() + h.firstFeature + 4, DWORD(b.size() + 64)); }},
        {"link to the last byte",
         [&](std::vector<BYTE>& b) {
             // The link itself lies inside the image and is aligned, but the text it leads to has
             // no terminator before the end. The case "unterminated string" does the same with
             // eight bytes.
             StoreDword(b.data() + 8, DWORD(b.size() - 4));
             std::fill(b.end() - 4, b.end(), 'x');
         }},
        {"cyclic feature list", [&](std::vector<BYTE>& b) { StoreDword(b.data() + first.next, h.firstFeature); }},
        {"cyclic option list",
         [&](std::vector<BYTE>& b) { StoreDword(b.data() + first.firstOption, first.firstOption); }},
        {"unterminated string",
         [&](std::vector<BYTE>& b) {
             StoreDword(b.data() + 8, DWORD(b.size() - 8));
             std::fill(b.end() - 8, b.end(), 'x');
         }},
        {"table count too large", [&](std::vector<BYTE>& b) { StoreWord(b.data() + h.constraintTable, 0xFFFF); }},
        {"feature kind out of range", [&](std::vector<BYTE>& b) { StoreWord(b.data() + h.firstFeature + 24, 40); }},
        {"feature counts wrong", [](std::vector<BYTE>& b) { StoreWord(b.data() + 240, 70); }},
        {"option index out of range",
         [&](std::vector<BYTE>& b) { StoreWord(b.data() + h.constraintTable + 4 + 2, 200); }},
        {"misaligned link", [&](std::vector<BYTE>& b) { StoreDword(b.data() + 8, h.nickName + 1); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so damage does not add up and a failure points to one cause.
        std::vector<BYTE> bytes = good_;
        c.damage(bytes);
        WriteCache(dir_ / "one" / "QV4100.BPD", bytes);
        EXPECT_EQ(Load(ppd_), LoadSource::Parse) << c.name;
    }
}

// A file with no statement of a description (empty, another kind of file) is none; an
// unreadable one is none either. A cache file made from those very bytes is taken as any
// current cache is (nothing this library writes), but never for an empty file.
TEST_F(CacheFiles, FilesThatAreNoDescriptionAreRefused)
{
    // BINARY.PPD gives its length, 16, because a plain literal would end at the first zero byte.
    // QUERY.PPD holds well-formed statements, since '?' is a keyword character, but with keywords
    // that are not known.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"EMPTY.PPD", ""},
        {"TEXT.PPD", "hello\nthis is no description\n*\n"},
        {"BINARY.PPD", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"QUERY.PPD", "*?NickName: \"q\"\n*UnknownKeyword: 1\n"},
    };
    for (const auto& [name, bytes] : files) {
        const fs::path file = dir_ / "two" / name;
        std::ofstream(file, std::ios::binary) << bytes;
        const std::u16string wide = Wide(file.string());
        EXPECT_EQ(ParsePrinterDescription(wide.c_str()), nullptr) << name;
        // Read straight after the parse, before the load below can replace the thread's result.
        EXPECT_EQ(LastParseResult(), kResultNotDescription) << name;
        EXPECT_EQ(LoadPrinterDescription(wide.c_str()), nullptr) << name;
        if (bytes.empty()) {
            // Build makes an image even from no bytes, so a cache that belongs to the empty file
            // can be written. The load must refuse the file all the same.
            PrinterDescription* image = Build(bytes, wide.c_str());
            ASSERT_NE(image, nullptr) << name;
            DescView v(image);
            std::vector<BYTE> cache(v.base, v.base + v.size);
            std::fill(cache.begin() + 248, cache.begin() + 316, 0);
            FreePrinterDescription(image);
            WriteCache(file.parent_path() / (file.stem().string() + ".BPD"), cache);
            EXPECT_EQ(LoadPrinterDescription(wide.c_str()), nullptr) << name;
        }
        EXPECT_EQ(ParsePrinterDescriptionFile(wide.c_str(), reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()),
                  nullptr)
            << name;
    }
    // A statement the library knows makes a description, however small.
    PrinterDescription* small = Build("*NickName: \"x\"\n");
    EXPECT_NE(small, nullptr);
    FreePrinterDescription(small);
    // A read that fails is no empty file.
    EXPECT_EQ(ParsePrinterDescription(u"/proc/self/mem"), nullptr);
    // On Linux this file exists and can be opened, but reading from its start fails, as nothing is
    // mapped at address 0. It stands for an unreadable file.
    EXPECT_EQ(LoadPrinterDescription(u"/proc/self/mem"), nullptr);
}
