// The device-list document and its .psl file.

#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/core/tempfile.h"
#include "quorvel/testing/saves.h"
#include "quorvel/ui/file_error.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace quorvel;
using quorvel::admin::DocArchive;
using quorvel::admin::TelvarDoc;
using quorvel::admin::TftpAddress;
using quorvel::admin::UnconfiguredServer;
using Bytes = std::vector<std::uint8_t>;
namespace saves = quorvel::testing;

namespace {

// Builds a device record. Just the four arguments reach the .psl file; the rest is filler, and
// queryLevel 1 and tries 4 differ from the 3 and 0 that a loaded record starts with.
TftpAddress Record(const std::string& address, int family, const std::string& mac, const std::string& sortable)
{
    TftpAddress r(address, family, mac, sortable, "node", 1025, "READY", "1.2", "here", "me", "", "", true, true, 1, 1);
    r.queryLevel = 1;
    r.tries = 4;
    return r;
}

Bytes Store(TelvarDoc& doc)
{
    DocArchive ar = DocArchive::ForStoring();
    EXPECT_TRUE(doc.Serialize(ar));
    return ar.Bytes();
}

// Appends four bytes, lowest first, as the file stores its numbers. Negative values are passed in
// as their unsigned form, so -2 is 0xFFFFFFFE and becomes FE FF FF FF.
void Int(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Writes the one-byte length form only, so the text must be shorter than 255 bytes; from there on
// the file uses the longer prefixes that TextPrefixes checks.
void Text(Bytes& b, const std::string& s)
{
    b.push_back(std::uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Counts message boxes with exactly this text. Other recorded events are left out, so tests that
// allow no others also check the size of the record.
int Messages(const QString& text)
{
    int n = 0;
    for (const auto& e : ui::Record()) n += e.kind == "messagebox" && e.text == text;
    return n;
}

class Psl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::UseScript({});
        ui::ClearRecord();
        // The saves' locks live under the machine root: one of the test's own.
        auto root = tempfile::CreateDir(fs::temp_directory_path(), "psl-root");
        ASSERT_TRUE(root);
        root_ = *root;
        // Must be set before the first save of the test, which looks for its locks there.
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code is used so that a failed cleanup does not throw out of
        // the teardown.
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

// A folder of lists, and a list in it with a device and an unconfigured server.
class PslSave : public Psl {
protected:
    void SetUp() override
    {
        // The base part must run first, since the folder is made below its root_.
        Psl::SetUp();
        dir_ = root_ / "lists";
        fs::create_directories(dir_);
        doc_.Devices().AddCopy(Record("10.0.0.1", 2, "00:80:77:00:00:01", "010.000.000.001"));
        doc_.AddUnconfiguredServer({"00:40:17:00:00:01", 0, 0, 0});
        // Marks the list as changed, so that a test can tell whether a save cleared the flag.
        doc_.SetModifiedFlag();
    }
    // The bytes a save of the list writes.
    std::string Expected()
    {
        const Bytes b = Store(doc_);
        return {b.begin(), b.end()};
    }
    // Names what is in the folder apart from the files in keep. With the default, an empty result
    // means that a save left no temporary behind.
    std::vector<std::string> Temporaries(std::initializer_list<std::string> keep = {"pservers.psl"})
    {
        return saves::Others(dir_, keep);
    }
    // The function holds this fixture by pointer and the path by copy, so it must not outlive the
    // test.
    std::function<bool()> SaveIn(const fs::path& file)
    {
        return [this, file] { return doc_.OnSaveDocument(file); };
    }
    fs::path dir_;
    TelvarDoc doc_;
};

}  // namespace

TEST_F(Psl, DocumentStrings)
{
    EXPECT_STREQ(TelvarDoc::kFilter, "Print Server List  (*.psl)");
    EXPECT_STREQ(TelvarDoc::kExtension, ".psl");
    EXPECT_STREQ(TelvarDoc::kFileType, "Print.Server.List");
    EXPECT_STREQ(TelvarDoc::kDefaultName, "pservers");
}

TEST_F(Psl, EmptyListIsTwoZeroCounts)
{
    TelvarDoc doc;
    // Both counts take four bytes and are written even when the lists are empty.
    EXPECT_EQ(Store(doc), Bytes(8, 0));
}

TEST_F(Psl, TextPrefixes)
{
    struct Case {
        std::size_t length;
        // Up to 254 the length is one byte. From 255 to 0xFFFD it is FF and two bytes, low one
        // first, so 300 gives FF 2C 01. From 0xFFFE on it is three FF and four bytes. 0xFFFE can't
        // use the shorter form, as FF FE FF is the wide-text marker, which the reader refuses.
        Bytes prefix;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0x2C, 0x01}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string address(c.length, 'a');
        TelvarDoc doc;
        doc.Devices().AddCopy(Record(address, 2, "m", "s"));
        const Bytes b = Store(doc);
        // The first four bytes are the device count, and the address is the first field after it.
        // The size check keeps the iterators below inside the buffer.
        ASSERT_GE(b.size(), 4 + c.prefix.size() + c.length);
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 4 + long(c.prefix.size())), c.prefix);
        // and back again
        TelvarDoc back;
        DocArchive ar = DocArchive::ForLoading(b);
        ASSERT_TRUE(back.Serialize(ar));
        ASSERT_NE(back.Devices().Find(address), nullptr);
    }
}

TEST_F(Psl, LayoutAndOrder)
{
    TelvarDoc doc;
    doc.Devices().AddCopy(Record("10.0.0.9", 2, "00:80:77:00:00:09", "010.000.000.009"));
    doc.Devices().AddCopy(Record("0000ABCD:008077010203", 6, "00:80:77:01:02:03", "0000ABCD:008077010203"));
    // Added in the wrong order on purpose: the file lists unconfigured servers sorted by address,
    // so 0a comes before 0b.
    doc.AddUnconfiguredServer({"00:80:77:0b", 1, -2, 3});
    doc.AddUnconfiguredServer({"00:80:77:0a", 0, 0, 0});
    // Refreshed families belong to the session and add no bytes to the file.
    doc.RefreshedFamilies().insert(2);

    Bytes want;
    Int(want, 2);
    // Takes the devices in the order the list itself gives, so this test ties the file to that
    // order without saying what it is.
    for (const TftpAddress* r : doc.Devices().Records()) {
        Text(want, r->address);
        Int(want, std::uint32_t(r->family));
        Text(want, r->macAddress);
        Text(want, r->sortableAddress);
    }
    Int(want, 2);
    Text(want, "00:80:77:0a");
    Int(want, 0), Int(want, 0), Int(want, 0);
    Text(want, "00:80:77:0b");
    Int(want, 1), Int(want, 0xFFFFFFFEu), Int(want, 3);
    EXPECT_EQ(Store(doc), want);
}

TEST_F(Psl, LoadGivesFreshRecordsAndDropsDuplicates)
{
    Bytes b;
    Int(b, 3);
    for (const char* a : {"10.0.0.1", "10.0.0.1", "10.0.0.2"}) {
        Text(b, a);
        Int(b, 2);
        // Made into a string so that the text is compared, not the pointers.
        Text(b, a == std::string("10.0.0.2") ? "mac2" : "mac1");
        Text(b, std::string("s") + a);
    }
    Int(b, 2);
    Text(b, "aa"), Int(b, 5), Int(b, 6), Int(b, 7);
    // The same key with other numbers: the first entry wins, so 5, 6 and 7 remain.
    Text(b, "aa"), Int(b, 8), Int(b, 9), Int(b, 10);

    TelvarDoc doc;
    doc.RefreshedFamilies().insert(6);
    // A missing file is refused without the bad-format message, as the last check of this test
    // confirms.
    ASSERT_TRUE(doc.OnOpenDocument("/nonexistent/none.psl") == false);
    DocArchive ar = DocArchive::ForLoading(b);
    ASSERT_TRUE(doc.Serialize(ar));
    ASSERT_EQ(doc.Devices().Size(), 2u);
    const TftpAddress* r = doc.Devices().Find("10.0.0.1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->macAddress, "mac1");
    EXPECT_EQ(r->sortableAddress, "s10.0.0.1");
    EXPECT_EQ(r->family, 2);
    // These fields are not in the file, so a loaded record has its starting values.
    EXPECT_EQ(r->queryLevel, 3);
    EXPECT_EQ(r->tries, 0);
    EXPECT_FALSE(r->found);
    EXPECT_TRUE(r->nodeName.empty());
    EXPECT_FALSE(r->mibVersion.IsKnown());
    ASSERT_EQ(doc.Unconfigured().size(), 1u);
    EXPECT_EQ(doc.Unconfigured().at("aa").first, 5);
    EXPECT_EQ(doc.Unconfigured().at("aa").third, 7);
    EXPECT_FALSE(doc.AddUnconfiguredServer({"aa", 1, 1, 1}));
    EXPECT_EQ(Messages(TelvarDoc::kBadFormat), 0);
}

TEST_F(Psl, BadFilesLeaveAnEmptyDocumentAndOneMessage)
{
    Bytes good;
    Int(good, 1);
    Text(good, "10.0.0.1"), Int(good, 2), Text(good, "m"), Text(good, "s");
    Int(good, 1);
    Text(good, "aa"), Int(good, 1), Int(good, 2), Int(good, 3);

    Bytes hugeLength;
    Int(hugeLength, 1);
    // Three FF announce a four-byte length, and the next four make it 0xFFFFFFFF, with just 20
    // bytes behind it. The reader must refuse this without trusting the length.
    hugeLength.insert(hugeLength.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    hugeLength.resize(hugeLength.size() + 20, 'x');
    Bytes negative;
    Int(negative, 0xFFFFFFFFu);
    // The second count is there so that the negative first one is the reason for the refusal, not
    // a file that ends early.
    Int(negative, 0);
    Bytes negativeSecond;
    Int(negativeSecond, 0);
    Int(negativeSecond, 0x80000000u);
    Bytes bigCount;
    Int(bigCount, 1000000);
    bigCount.resize(bigCount.size() + 64, 0);
    Bytes family9 = good;
    // The family starts at byte 13: four bytes of count, one of length and eight of address.
    family9[4 + 9] = 9;
    Bytes wide;
    Int(wide, 1);
    wide.insert(wide.end(), {0xFF, 0xFE, 0xFF, 0x00});
    wide.resize(wide.size() + 20, 0);

    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"truncated count", {0, 0}},
        {"truncated record", Bytes(good.begin(), good.begin() + 12)},
        {"truncated tail", Bytes(good.begin(), good.end() - 1)},
        {"0xFFFFFFFF length", hugeLength},
        {"negative count", negative},
        {"negative second count", negativeSecond},
        {"count beyond the file", bigCount},
        {"family 9", family9},
        {"wide-text marker", wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ClearRecord();
        TelvarDoc doc;
        // The document starts filled, so the checks show that a refused load also clears what was
        // there before.
        doc.Devices().AddCopy(Record("10.9.9.9", 2, "x", "y"));
        doc.AddUnconfiguredServer({"zz", 0, 0, 0});
        doc.RefreshedFamilies().insert(2);
        DocArchive ar = DocArchive::ForLoading(c.bytes);
        EXPECT_FALSE(doc.Serialize(ar));
        EXPECT_TRUE(doc.Devices().IsEmpty());
        EXPECT_TRUE(doc.Unconfigured().empty());
        EXPECT_TRUE(doc.RefreshedFamilies().empty());
        EXPECT_EQ(Messages(TelvarDoc::kBadFormat), 1);
        // Together with the line above: one bad-format message and nothing else.
        EXPECT_EQ(ui::Record().size(), 1u);
    }
    // The good file the bad ones came from does load.
    ui::ClearRecord();
    TelvarDoc doc;
    DocArchive ar = DocArchive::ForLoading(good);
    EXPECT_TRUE(doc.Serialize(ar));
    EXPECT_EQ(doc.Devices().Size(), 1u);
    EXPECT_TRUE(ui::Record().empty());
}

TEST_F(Psl, FilesSaveThroughARenameAndOpenAgain)
{
    auto dir = tempfile::CreateDir(fs::temp_directory_path(), "psl");
    ASSERT_TRUE(dir);
    const fs::path file = *dir / "pservers.psl";
    {
        std::ofstream old(file, std::ios::binary);
        old << "old contents";
    }
    TelvarDoc doc;
    doc.Devices().AddCopy(Record("10.0.0.1", 2, "00:80:77:00:00:01", "010.000.000.001"));
    doc.AddUnconfiguredServer({"00:40:17:00:00:01", 0, 0, 0});
    doc.SetModifiedFlag();
    ASSERT_TRUE(doc.OnSaveDocument(file));
    EXPECT_FALSE(doc.IsModified());
    // The saved list is the only entry, so the temporary it was written to is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(*dir), fs::directory_iterator()), 1);

    std::ifstream in(file, std::ios::binary);
    // Braces keep this from being read as the declaration of a function.
    Bytes onDisk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(onDisk, Store(doc));

    TelvarDoc back;
    // Opening replaces the old content: neither this family nor the device added next may survive.
    back.RefreshedFamilies().insert(2);
    back.Devices().AddCopy(Record("10.7.7.7", 2, "x", "y"));
    ASSERT_TRUE(back.OnOpenDocument(file));
    EXPECT_EQ(back.Devices().Size(), 1u);
    EXPECT_NE(back.Devices().Find("10.0.0.1"), nullptr);
    EXPECT_EQ(back.Unconfigured().count("00:40:17:00:00:01"), 1u);
    EXPECT_TRUE(back.RefreshedFamilies().empty());

    // A save that cannot finish leaves the good file alone.
    EXPECT_FALSE(doc.OnSaveDocument(*dir / "missing" / "x.psl"));
    // A folder that is not empty can't be replaced by renaming a file onto it, so this save fails
    // late, with its temporary already written.
    fs::create_directory(*dir / "blocked.psl");
    fs::create_directory(*dir / "blocked.psl" / "inside");
    EXPECT_FALSE(doc.OnSaveDocument(*dir / "blocked.psl"));
    EXPECT_TRUE(fs::is_directory(*dir / "blocked.psl" / "inside"));
    // The list and the blocked folder: neither failed save left anything else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(*dir), fs::directory_iterator()), 2);
    fs::remove_all(*dir);
}

TEST_F(PslSave, AFailedSaveKeepsTheOldListAndSaysSo)
{
    const fs::path file = dir_ / "pservers.psl";
    std::ofstream(file, std::ios::binary) << "the old list";
    // Makes one step of the save fail at a time. After each failure the old file must be whole,
    // the folder tidy and the document still marked as changed.
    for (const saves::StepFault& f : saves::kStepFaults) {
        SCOPED_TRACE(f.step);
        ui::ClearRecord();
        saves::SaveFault::Arm(f.op, "pservers.psl", f.error);
        EXPECT_FALSE(doc_.OnSaveDocument(file));
        // Read straight after the save, before other calls can overwrite the last error.
        EXPECT_EQ(GetLastError(), f.error);
        saves::SaveFault::Disarm();
        EXPECT_EQ(saves::Contents(file), "the old list");
        EXPECT_EQ(Temporaries(), std::vector<std::string>{});
        EXPECT_TRUE(doc_.IsModified());
        ASSERT_EQ(ui::Record().size(), 1u);
        EXPECT_EQ(ui::Record()[0].kind, "messagebox");
        EXPECT_EQ(ui::Record()[0].text.toStdString(), ui::SaveErrorText(f.error, file.string()));
        EXPECT_EQ(ui::Record()[0].type, unsigned(ui::MB_OK | ui::MB_ICONEXCLAMATION));
    }
    EXPECT_EQ(ui::SaveErrorText(ERROR_DISK_FULL, file.string()),
              "Could not save " + file.string() + ".\nThe disk is full.");
    ui::ClearRecord();
    // With no fault armed the same document saves, so the failures above did it no harm.
    ASSERT_TRUE(doc_.OnSaveDocument(file));
    EXPECT_EQ(saves::Contents(file), Expected());
    EXPECT_TRUE(ui::Record().empty());
}

TEST_F(PslSave, SaveNeverGoesThroughOrOverAPlantedLink)
{
    const fs::path file = dir_ / "pservers.psl";
    std::ofstream(file, std::ios::binary) << "the old list";
    fs::create_directories(root_ / "elsewhere");
    saves::PlantedLinks planted(dir_, "pservers.psl", root_ / "elsewhere", 6);
    ASSERT_TRUE(doc_.OnSaveDocument(file)) << GetLastError();
    EXPECT_EQ(saves::Contents(file), Expected());
    // symlink_status looks at the name itself; status would follow a link and hide it.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    planted.ExpectUntouched();
}

TEST_F(PslSave, AListKeepsItsModeAndANewOneTakesTheUmask)
{
    const fs::path shared = dir_ / "shared.psl";
    std::ofstream(shared, std::ios::binary) << "the old list";
    ::chmod(shared.c_str(), 0644);
    // The save puts a new file in place of the old one, so the mode has to be carried over.
    ASSERT_TRUE(doc_.OnSaveDocument(shared));
    struct stat st;
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    for (mode_t mask : {022, 027, 002}) {
        // The mask goes into the name in decimal, 022 as 18, so each round creates a file that did
        // not exist.
        const fs::path made = dir_ / ("new" + std::to_string(mask) + ".psl");
        const mode_t was = ::umask(mask);
        const bool ok = doc_.OnSaveDocument(made);
        ::umask(was);
        ASSERT_TRUE(ok);
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        // A mask of 027, for example, leaves 0640.
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << mask;
    }
}

TEST_F(PslSave, StaleTemporariesGoAndALiveOneStays)
{
    const fs::path file = dir_ / "pservers.psl";
    // Four first saves at once by programs of other users of the folder (their
    // own machine roots, so their own locks); three are killed before their rename.
    std::vector<std::unique_ptr<saves::PausedSave>> saves;
    for (int i = 0; i < 4; ++i) {
        const fs::path other = root_ / ("user" + std::to_string(i));
        fs::create_directories(other);
        // The vector does not hide the namespace of the same name: before :: only namespaces and
        // types are looked up.
        saves.push_back(std::make_unique<saves::PausedSave>(SaveIn(file), "pservers.psl", other));
        ASSERT_TRUE(saves.back()->paused());
    }
    // The status of a process ended by a signal is given as 128 plus the signal's number, here
    // 137.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(saves[i]->Kill(), 128 + SIGKILL);
    const std::vector<std::string> before = Temporaries();
    // Three temporaries of killed saves and one of the save that is still paused.
    ASSERT_EQ(before.size(), 4u);
    // What killed saves of earlier versions left, and names that only look alike.
    for (const char* old :
         {"pservers.psl.0123456789AB.tmp", "pservers.psl.C0FFEE000001.tmp", "pservers.psl.FEDCBA987654.tmp"})
        std::ofstream(dir_ / old) << "half a list";
    // The first has letters that are not hex digits, the second something after .tmp, and the
    // third is another list. None may be removed.
    for (const char* kept : {"pservers.psl.notatemp1234.tmp", "pservers.psl.0123456789AB.tmp.bak", "other.psl"})
        std::ofstream(dir_ / kept) << "not a temporary";

    ASSERT_TRUE(doc_.OnSaveDocument(file));
    EXPECT_EQ(saves::Contents(file), Expected());
    const std::vector<std::string> left = Temporaries(
        {"pservers.psl", "pservers.psl.notatemp1234.tmp", "pservers.psl.0123456789AB.tmp.bak", "other.psl"});
    // Six stale temporaries are gone. The one left was there before, and the paused save can still
    // finish with it, which shows that it is the live one.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::count(before.begin(), before.end(), left[0]), 1);
    EXPECT_EQ(saves[0]->Resume(), 0);
    EXPECT_EQ(Temporaries(
                  {"pservers.psl", "pservers.psl.notatemp1234.tmp", "pservers.psl.0123456789AB.tmp.bak", "other.psl"}),
              std::vector<std::string>{});
}

// One save, run again under strace by the test below.
TEST_F(PslSave, OneSaveOfANamedList)
{
    // The test below gives this name to SaveOrder, so the two must change together.
    const fs::path file = dir_ / "traced.psl";
    std::ofstream(file, std::ios::binary) << "the old list";
    ASSERT_TRUE(doc_.OnSaveDocument(file));
    EXPECT_EQ(saves::Contents(file), Expected());
}

TEST_F(PslSave, SaveFlushesTheListRenamesThenFlushesTheFolder)
{
    // Runs this same program again with just the test above. The filter is plain text, so renaming
    // that test means changing it here too.
    auto trace = saves::TraceSaves(saves::ThisProgram(), {"--gtest_filter=PslSave.OneSaveOfANamedList"}, root_);
    // Where saves can't be traced, the test is skipped with the reason instead of failing.
    if (!trace.skip.empty()) GTEST_SKIP() << trace.skip;
    EXPECT_EQ(trace.exitCode, 0);
    // An empty result means that the steps came in the expected order; otherwise the text is shown
    // in the failure.
    EXPECT_EQ(saves::SaveOrder(trace.lines, "traced.psl"), "");
}
