// corsty.ini and the devmode's watermark fields: load with its defaults and
// ranges, save, delete (one, or all with Shift), the master's merge, the
// temporary copy of a bitmap, the titles a file can hold and the section name.
#include "watermark_file.h"

#include "kelduin_fixture.h"

#include <quorvel/core/profile.h>
#include <quorvel/core/tempfile.h>
#include <quorvel/testing/loop.h>
#include <quorvel/testing/recording_view.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/window.h>

#include <QApplication>

#include <fstream>
#include <sstream>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace ui = quorvel::ui;

namespace {

// Tests how watermarks travel between two ini files and the devmode of a sheet context. A test
// lays down titles and sections with Mark and Put, calls the loading, saving, merging or deleting
// function on context_, and reads the outcome from the ini through Get, from the devmode through
// Fields, and from the list rows recorded in page_. Most of the saving and deleting tests load a
// watermark first, because those calls work on the fields and list rows that the load left behind.
// Message boxes are answered by a script queued before the call that raises them.
class WatermarkFileTest : public MakersContextTest {
protected:
    WatermarkFileTest() : MakersContextTest("driver_ui_watermark_file_test") {}
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns only from that function. The macro makes
        // this one return too, so the ini paths are not asked for on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(MakersContextTest::SetUp());
        user_ = GetWatermarkIniPath();
        master_ = MasterWatermarkIniPath();
    }
    void TearDown() override
    {
        // DeletingOneAndAll ends with Shift still held. Releasing it here keeps a later delete
        // from becoming a Delete All.
        quorvel::ui::HoldKeys(Qt::NoModifier);
        MakersContextTest::TearDown();
    }
    // The assertion returns only from Put, so a failed write marks the test as failed but the
    // caller runs on to its next line.
    void Put(const std::string& file, const char* section, const char* key, const char* value)
    {
        ASSERT_TRUE(WritePrivateProfileString(section, key, value, file.c_str()));
    }
    std::string Get(const std::string& file, const char* section, const char* key)
    {
        char buf[260] = {};
        GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
        return buf;
    }
    // A watermark of the user copy: its title at `n` and its keys.
    void Mark(const std::string& file, int n, const char* title, std::vector<std::pair<const char*, const char*>> keys)
    {
        // The title serves twice: as a value under its number in the title list, and as the name
        // of the section holding its keys. Keys already in that section are not cleared, and an
        // empty key list creates no section at all.
        Put(file, kTitleSection, std::to_string(n).c_str(), title);
        for (auto [k, v] : keys) Put(file, title, k, v);
    }
    WatermarkFields Fields() { return ReadWatermarkFields(context_->devmode); }
    // The ini calls take Windows paths, while std::filesystem and the streams need the host's
    // path, so a name must pass through here before either of them touches the file.
    fs::path Host(const std::string& windows) { return *quorvel::path::Resolve(windows); }
    // The result ends in a backslash, as GetTempPath gives it, so the tests append a bare file
    // name to it.
    std::string TempFolder()
    {
        char dir[MAX_PATH] = {};
        GetTempPath(sizeof dir, dir);
        return dir;
    }

    std::string user_, master_;
    quorvel::testing::RecordingView<> page_;
};

TEST_F(WatermarkFileTest, TheCurrentWatermarkAndItsFallbacks)
{
    // No Current: 0 is written and used; nothing at 0: nothing to load.
    EXPECT_EQ(LoadCurrentWatermark(nullptr, context_, false), 0);
    EXPECT_EQ(Get(user_, "P21", "Current"), "0");
    Mark(user_, 0, "Draft", {{"Strings", "DRAFT"}});
    Mark(user_, 1, "Secret", {{"Strings", "SECRET"}});
    // Only numbers 0 and 1 are listed, so 3 cannot be found. The load falls back to 0, writes that
    // 0 over the 3, and still returns 1 because a watermark was loaded.
    Put(user_, "P21", "Current", "3");
    EXPECT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    EXPECT_EQ(Get(user_, "P21", "Current"), "0") << "3 names no title";
    EXPECT_EQ(Fields().text, "DRAFT");
    EXPECT_EQ(page_.rows[kIdcWatermarkList], (std::vector<std::string>{"Draft", "Secret"}));
    EXPECT_EQ(page_.selection[kIdcWatermarkList], std::vector<int>{0});
    EXPECT_EQ(context_->watermark.currentIndex, 0);
    Put(user_, "P21", "Current", "1");
    EXPECT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    EXPECT_EQ(page_.selection[kIdcWatermarkList], std::vector<int>{1});
    EXPECT_EQ(Fields().text, "SECRET");
}

TEST_F(WatermarkFileTest, KeysWithTheirDefaultsAndRanges)
{
    // Rows are filled by position and several neighbours share the type LONG, so swapping two of
    // them still compiles and checks the wrong field. Keep the member order and the rows in step.
    struct Case {
        // Keys left out test the defaults, and keys out of range test the fallback. These can
        // differ: a missing Size gives 24, but a Size of 500 or 0 gives 72.
        std::vector<std::pair<const char*, const char*>> keys;
        const char* face;
        // Angle is in whole degrees and escapement in tenths, after reduction to one turn: 45
        // gives 450, 400 becomes 40 and gives 400, -90 becomes 270 and gives 2700, and 720 becomes
        // 0. Style 2 gives weight 700, 3 gives 700 with italic, and 5 or -1 falls back to plain
        // 400.
        LONG size, escapement, weight;
        bool italic;
        // Values out of range become 0 instead of being clamped: x 150, y -101 and Color 101 all
        // load as 0, while -100 and 100 are kept as the ends of the range.
        LONG darkness, x, y;
        // 25 and 999 are accepted as they are; 10 lies below the range and gives the default 100.
        WORD scale;
    } cases[] = {
        {{}, "Arial", 24, 0, 400, false, 0, 0, 0, 100},
        {{{"Font", "Courier New"},
          {"Size", "48"},
          {"Style", "3"},
          {"Color", "40"},
          {"Angle", "45"},
          {"x", "-100"},
          {"y", "100"},
          {"Scale", "999"}},
         "Courier New",
         48,
         450,
         700,
         true,
         40,
         -100,
         100,
         999},
        {{{"Size", "500"}, {"Scale", "10"}, {"x", "150"}, {"y", "-101"}, {"Style", "5"}, {"Color", "101"}},
         "Arial",
         72,
         0,
         400,
         false,
         0,
         0,
         0,
         100},
        {{{"Size", "0"}, {"Style", "2"}, {"Angle", "400"}, {"Scale", "25"}}, "Arial", 72, 400, 700, false, 0, 0, 0, 25},
        {{{"Angle", "-90"}, {"Style", "-1"}}, "Arial", 24, 2700, 400, false, 0, 0, 0, 100},
        {{{"Angle", "720"}}, "Arial", 24, 0, 400, false, 0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face + std::to_string(c.size));
        // Mark only adds keys, so without a fresh file a row would inherit values from the one
        // before: the -90 row gives no Size and would pick up the 0 of the previous row, loading
        // 72 instead of 24.
        quorvel::profile::DeleteProfile(user_.c_str());
        Mark(user_, 0, "W", c.keys);
        ASSERT_EQ(LoadCurrentWatermark(nullptr, context_, false), 1);
        const WatermarkFields f = Fields();
        EXPECT_EQ(f.face, W(c.face));
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.escapement, c.escapement);
        EXPECT_EQ(f.weight, c.weight);
        EXPECT_EQ(f.italic, c.italic);
        EXPECT_EQ(f.darkness, c.darkness);
        EXPECT_EQ(f.x, c.x);
        EXPECT_EQ(f.y, c.y);
        EXPECT_EQ(f.scale, c.scale);
        // Only the bits under the mask are compared, and they must all be set; the rest of that
        // byte may hold anything.
        EXPECT_EQ(context_->devmode.PrivByte(kPrivWatermarkFont + kFontCharSet) & kCharSetBits, kCharSetBits);
        // None of the rows has a File key, which is what makes these text watermarks. With a File,
        // as in TemporaryCopiesOfOursOnly, the style becomes kStyleBitmap.
        EXPECT_EQ(context_->watermark.style, kStyleText);
    }
}

TEST_F(WatermarkFileTest, SavingRewritesTheSectionAndListsANewTitle)
{
    Mark(user_, 0, "Draft", {{"Strings", "DRAFT"}});
    Mark(user_, 1, "Secret", {{"Strings", "SECRET"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    WatermarkFields f = Fields();
    f.text = "DRAFT 2";
    f.size = 36;
    f.escapement = 900;
    // The edited fields go into the devmode because SaveWatermark takes the values from there. The
    // escapement of 900 set above is written as Angle 90.
    WriteWatermarkFields(&context_->devmode, f);
    // Not the last one: its section, not the list.
    Put(user_, kTitleSection, "0", "draft");  // the list's own form, to see it kept
    SaveWatermark(context_, &page_, "Draft");
    EXPECT_EQ(Get(user_, kTitleSection, "0"), "draft");
    EXPECT_EQ(Get(user_, "Draft", "Strings"), "DRAFT 2");
    EXPECT_EQ(Get(user_, "Draft", "Size"), "36");
    EXPECT_EQ(Get(user_, "Draft", "Angle"), "90");
    EXPECT_EQ(Get(user_, "Draft", "File"), "");
    EXPECT_EQ(Get(user_, "P21", "Current"), "0");
    // A new title appended to the list is the last: listed under its number.
    page_.rows[kIdcWatermarkList].push_back("Copy");
    // The rows are now Draft, Secret and Copy, so the title sits at index 2, the last one. That
    // index becomes both its number in the title list and the new Current.
    SaveWatermark(context_, &page_, "Copy");
    EXPECT_EQ(Get(user_, kTitleSection, "2"), "Copy");
    EXPECT_EQ(Get(user_, "P21", "Current"), "2");
    EXPECT_EQ(Get(user_, "Copy", "Strings"), "DRAFT 2");
    EXPECT_FALSE(fs::exists(Host(master_))) << "the master only in the user-default mode";
}

TEST_F(WatermarkFileTest, TheUserDefaultModeSavesIntoTheMaster)
{
    // Must be set before the load, since it is the load that merges the master into the user copy
    // in this mode.
    context_->userDefault = 1;
    Mark(master_, 0, "Office", {{"Strings", "OFFICE"}});
    Mark(user_, 0, "Draft", {{"Strings", "DRAFT"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    EXPECT_EQ(page_.rows[kIdcWatermarkList], (std::vector<std::string>{"Draft", "Office"})) << "merged first";
    SaveWatermark(context_, &page_, "Draft");
    // Office holds number 0 in the master, so Draft goes to 1 there, although it is number 0 in
    // the user copy.
    EXPECT_EQ(Get(master_, kTitleSection, "1"), "Draft") << "under the master's first free number";
    EXPECT_EQ(Get(master_, "Draft", "Strings"), "DRAFT");
    // The user copy has no Size for Draft. The 24 is the default the load put into the devmode, so
    // a save writes out the loaded fields rather than copying the user's section.
    EXPECT_EQ(Get(master_, "Draft", "Size"), "24");
    SaveWatermark(context_, &page_, "Draft");
    EXPECT_EQ(Get(master_, kTitleSection, "2"), "<none>") << "listed once";
}

TEST_F(WatermarkFileTest, MergeAddsAndReplacesAtEveryMerge)
{
    Mark(user_, 0, "Draft", {{"Strings", "MINE"}});
    Mark(master_, 0, "Draft", {{"Strings", "THEIRS"}});
    Mark(master_, 1, "Office", {{"Strings", "OFFICE"}});
    Put(master_, kTitleSection, "2", ":dellowin:");  // a title that would break the list
    // Draft is listed in both files, so its number stays and its section is replaced. Office is
    // new and takes the next number, 1. The third title is refused and leaves no entry.
    MergeMasterWatermarks(user_);
    EXPECT_EQ(Get(user_, kTitleSection, "0"), "Draft");
    EXPECT_EQ(Get(user_, kTitleSection, "1"), "Office");
    EXPECT_EQ(Get(user_, kTitleSection, "2"), "<none>");
    EXPECT_EQ(Get(user_, "Draft", "Strings"), "THEIRS");
    // A user's change to a section whose title the master also has lasts only until the next
    // merge.
    Put(user_, "Draft", "Strings", "MINE AGAIN");
    MergeMasterWatermarks(user_);
    EXPECT_EQ(Get(user_, "Draft", "Strings"), "THEIRS") << "replaced at every merge";
    EXPECT_EQ(Get(user_, kTitleSection, "2"), "<none>") << "nothing listed twice";
    // No master: nothing.
    fs::remove(Host(master_));
    Put(user_, "Draft", "Strings", "MINE");
    MergeMasterWatermarks(user_);
    EXPECT_EQ(Get(user_, "Draft", "Strings"), "MINE");
}

TEST_F(WatermarkFileTest, DeletingOneAndAll)
{
    Mark(user_, 0, "Only", {{"Strings", "ONLY"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    // The answer has to be queued before the delete, which asks its question while it runs.
    quorvel::ui::UseScript({{"messagebox", "no"}});
    DeleteWatermark(&page_, context_);
    EXPECT_EQ(Get(user_, kTitleSection, "0"), "Only") << "No keeps it";
    ASSERT_EQ(quorvel::ui::Record().size(), 1u);
    EXPECT_EQ(quorvel::ui::Record()[0].text, "Delete Only ?");
    EXPECT_EQ(quorvel::ui::Record()[0].caption, "Delete Watermark");
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    DeleteWatermark(&page_, context_);
    EXPECT_EQ(Get(user_, kTitleSection, "0"), "<none>");
    EXPECT_EQ(Get(user_, "Only", "Strings"), "<none>");
    // With the last watermark gone Current is still written as 0, and the devmode's text is
    // emptied, so nothing of the deleted one remains in the context.
    EXPECT_EQ(Get(user_, "P21", "Current"), "0");
    EXPECT_EQ(Fields().text, "");
    EXPECT_TRUE(page_.rows[kIdcWatermarkList].empty());

    // Of three, the middle one: the rest renumbered, the first loaded.
    Mark(user_, 0, "A", {{"Strings", "AAA"}});
    Mark(user_, 1, "B", {{"Strings", "BBB"}});
    Mark(user_, 2, "C", {{"Strings", "CCC"}});
    Put(user_, "P21", "Current", "1");
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    // Current is 1, so B goes. C moves from number 2 to 1, the leftover key 2 is removed so that
    // the list has no gap or double, and A at number 0 is loaded.
    DeleteWatermark(&page_, context_);
    EXPECT_EQ(Get(user_, kTitleSection, "0"), "A");
    EXPECT_EQ(Get(user_, kTitleSection, "1"), "C");
    EXPECT_EQ(Get(user_, kTitleSection, "2"), "<none>");
    EXPECT_EQ(Fields().text, "AAA");

    // Shift held: "Delete All ?", and the file goes.
    quorvel::ui::HoldKeys(Qt::ShiftModifier);
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    // The record still holds the earlier questions; clearing it lets the size check below count
    // only this one.
    quorvel::ui::ClearRecord();
    DeleteWatermark(&page_, context_);
    ASSERT_EQ(quorvel::ui::Record().size(), 1u);
    EXPECT_EQ(quorvel::ui::Record()[0].text, "Delete All ?");
    // The whole ini file is removed, including the P21 section with Current, not just the titles
    // and their sections.
    EXPECT_FALSE(fs::exists(Host(user_)));
    EXPECT_TRUE(page_.rows[kIdcWatermarkList].empty());
}

// The question names the title in the machine's code page, as the file holds it.
TEST_F(WatermarkFileTest, TheDeleteQuestionInTheMachinesCodePage)
{
    // The code page has to be in place before the title is loaded and shown, because the bytes in
    // the ini carry no hint of their encoding.
    WriteMachineIni("[Locale]\nAnsiCodePage=936\n");
    const char draft[] = "\xB2\xDD\xB8\xE5";  // a draft, in GBK
    Mark(user_, 0, draft, {{"Strings", "D"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    quorvel::ui::UseScript({{"messagebox", "no"}});
    DeleteWatermark(&page_, context_);
    ASSERT_EQ(quorvel::ui::Record().size(), 1u);
    // The four bytes of the title become two characters in the box, while the ini keeps the bytes
    // as they were.
    EXPECT_EQ(quorvel::ui::Record()[0].text, QString::fromUtf8("Delete \u8349\u7A3F ?"));
    EXPECT_EQ(Get(user_, kTitleSection, "0"), draft) << "No keeps it";
}

// Only a copy of ours is deleted or written over: a TmpFile elsewhere, or a
// link of our pattern into the temporary folder, is left alone.
TEST_F(WatermarkFileTest, TemporaryCopiesOfOursOnly)
{
    fs::create_directories(Host("C:\\PICS"));
    std::ofstream(Host("C:\\PICS\\LOGO.BMP"), std::ios::binary) << "BM-logo";
    std::ofstream(Host("C:\\PICS\\KEEP.BMP"), std::ios::binary) << "keep me";
    const std::string temp = TempFolder();
    fs::create_directories(Host(temp));
    // The link has a fitting name in the right folder, yet it leads to KEEP.BMP. Judging by name
    // and folder alone would let a save write through it into that file.
    fs::create_symlink(Host("C:\\PICS\\KEEP.BMP"), Host(temp + "qvBEEF.TMP"));
    struct Case {
        std::string tmp;
        bool ours;
    } cases[] = {
        {"C:\\PICS\\KEEP.BMP", false}, {temp + "qvBEEF.TMP", false}, {temp + "nothing.TMP", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsOurTemporaryFile(c.tmp), c.ours) << c.tmp;
    char made[MAX_PATH] = {};
    // With 0 as the unique number GetTempFileName also creates the file, so the check below sees
    // an existing regular file. It is used again at the end of the test as the copy that may be
    // deleted.
    ASSERT_NE(GetTempFileName(temp.c_str(), "qv", 0, made), 0u);
    EXPECT_TRUE(IsOurTemporaryFile(made));

    // A save over a foreign TmpFile makes a name of its own.
    for (const std::string& foreign : {std::string("C:\\PICS\\KEEP.BMP"), temp + "qvBEEF.TMP"}) {
        SCOPED_TRACE(foreign);
        quorvel::profile::DeleteProfile(user_.c_str());
        Mark(user_, 0, "Logo", {{"File", "C:\\PICS\\LOGO.BMP"}, {"TmpFile", foreign.c_str()}});
        // LOGO.BMP holds only the text "BM-logo", so loading it raises a box that needs an answer.
        // The watermark still counts as a bitmap one, and the file's bytes are still copied on
        // save.
        quorvel::ui::UseScript({{"messagebox", "ok"}});  // the fixture is no bitmap
        ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
        EXPECT_EQ(context_->watermark.style, kStyleBitmap);
        SaveWatermark(context_, &page_, "Logo");
        const std::string now = Get(user_, "Logo", "TmpFile");
        EXPECT_NE(now, foreign);
        EXPECT_TRUE(IsOurTemporaryFile(now));
        EXPECT_EQ(ReadAll(Host(now)), "BM-logo");
        // For the linked name this is the real check: a write through the link would have changed
        // KEEP.BMP while the link itself looked untouched.
        EXPECT_EQ(ReadAll(Host("C:\\PICS\\KEEP.BMP")), "keep me");
        // Deleting a watermark whose TmpFile is no copy of ours leaves that file.
        Put(user_, "Logo", "TmpFile", foreign.c_str());
        quorvel::ui::UseScript({{"messagebox", "yes"}});
        DeleteWatermark(&page_, context_);
        EXPECT_TRUE(fs::exists(Host("C:\\PICS\\KEEP.BMP")));
        // Asks about the link itself. A plain existence test follows the link and would also pass
        // if a regular file had taken its place.
        EXPECT_TRUE(fs::is_symlink(Host(temp + "qvBEEF.TMP")));
        EXPECT_TRUE(fs::exists(Host(now))) << "a copy no longer named stays too";
    }
    // A copy of ours is deleted with its watermark.
    quorvel::profile::DeleteProfile(user_.c_str());
    Mark(user_, 0, "Logo", {{"File", "C:\\PICS\\LOGO.BMP"}, {"TmpFile", made}});
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    DeleteWatermark(&page_, context_);
    EXPECT_FALSE(fs::exists(Host(made)));
}

// Refreshing the copy: only for a bitmap watermark that is on; a missing copy
// is made, an existing one copied again only when asked.
TEST_F(WatermarkFileTest, RefreshingTheBitmapCopy)
{
    fs::create_directories(Host("C:\\PICS"));
    std::ofstream(Host("C:\\PICS\\LOGO.BMP"), std::ios::binary) << "one";
    Mark(user_, 0, "Logo", {{"File", "C:\\PICS\\LOGO.BMP"}});
    quorvel::ui::UseScript({{"messagebox", "ok"}, {"messagebox", "ok"}, {"messagebox", "ok"}});
    ASSERT_EQ(LoadCurrentWatermark(&page_, context_, true), 1);
    // Even a forced refresh does nothing while the watermark is off: no copy is made and no
    // TmpFile key is written.
    RefreshWatermarkBitmapCopy(context_, true);
    EXPECT_EQ(Get(user_, "Logo", "TmpFile"), "<none>") << "the watermark is off";
    context_->devmode.SetPrivDword(kPrivWatermarkOn, 1);
    // Unforced, but no copy is named yet, so one is made and its name stored under TmpFile.
    RefreshWatermarkBitmapCopy(context_, false);
    const std::string copy = Get(user_, "Logo", "TmpFile");
    ASSERT_TRUE(IsOurTemporaryFile(copy));
    EXPECT_EQ(ReadAll(Host(copy)), "one");
    std::ofstream(Host("C:\\PICS\\LOGO.BMP"), std::ios::binary) << "two";
    RefreshWatermarkBitmapCopy(context_, false);
    EXPECT_EQ(ReadAll(Host(copy)), "one") << "there already";
    // The forced refresh writes the new content under the same name, so the TmpFile key stays
    // valid.
    RefreshWatermarkBitmapCopy(context_, true);
    EXPECT_EQ(ReadAll(Host(copy)), "two");
    fs::remove(Host(copy));
    RefreshWatermarkBitmapCopy(context_, false);
    EXPECT_EQ(ReadAll(Host(copy)), "two") << "made again where it was";
    EXPECT_EQ(Get(user_, "Logo", "TmpFile"), copy);
}

TEST_F(WatermarkFileTest, TitlesAFileCanHold)
{
    // A title becomes both a section name and a value in the list, so it must survive being
    // written and read back: a closing bracket, an equals sign, a leading semicolon or outer
    // spaces would not. The two reserved names, the list's and the printer's own section P21, are
    // refused in either case of letters.
    const std::pair<const char*, bool> cases[] = {
        {"Draft", true},  {"Top Secret", true}, {":dellowin:", false}, {":DELLOWIN:", false}, {"P21", false},
        {"p21", false},   {"A]B", false},       {"a=b", false},        {";x", false},         {"", false},
        {" lead", false}, {"trail ", false},    {"[x", true},
    };
    for (auto [title, ok] : cases) EXPECT_EQ(IsValidWatermarkTitle(title, "P21"), ok) << title;
}

TEST_F(WatermarkFileTest, TheSectionNameAndResetFields)
{
    EXPECT_EQ(GetWatermarkSection(printer_, &context_->devmode), u"P21");
    // Works on a copy, so that the new device name and the reset leave the context's devmode as it
    // was.
    DriverDevmode dm = context_->devmode;
    const char16_t device[] = u"LASER ON DESK";
    // Fourteen words: the 13 characters of the name and its terminating zero, two bytes apart.
    // Without the zero, the rest of the earlier name could trail behind.
    for (int i = 0; i < 14; ++i) dm.SetWord(kDmDeviceName + 2 * DWORD(i), device[i]);
    EXPECT_EQ(GetWatermarkSection(nullptr, &dm), u"LASER ON DESK") << "without the printer's name, the devmode's";
    // These values differ from those for missing ini keys: a reset gives size 72 and darkness 20,
    // while a section without Size and Color loads as 24 and 0.
    ResetWatermarkFields(&dm);
    const WatermarkFields f = ReadWatermarkFields(dm);
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(f.face, u"Arial");
    EXPECT_EQ(f.size, 72);
    EXPECT_EQ(f.weight, 400);
    EXPECT_FALSE(f.italic);
    EXPECT_EQ(f.darkness, 20);
    EXPECT_EQ(f.escapement, 0);
    EXPECT_EQ(f.scale, 100);
    EXPECT_EQ(f.rop, kRopInBackground);
    EXPECT_EQ(dm.PrivByte(kPrivWatermarkFont + kFontCharSet) & kCharSetBits, kCharSetBits);
}

}  // namespace
