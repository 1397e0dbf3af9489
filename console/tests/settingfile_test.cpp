// Setting files: writer and reader.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"
#include "quorvel/core/tempfile.h"
#include "quorvel/testing/saves.h"
#include "quorvel/ui/file_error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

// Drives the setting-file writer and reader on a made-up table in which items 0 to 19 are integers
// from 0 to 1000 and item 20 is a text. A test names a printer through Model(), whose writable
// flags decide what is written and taken, then loads or writes a file and looks at the update
// values and changed flags. Asked() returns the recorded boxes and clears them, so tests also call
// it to drop older ones before a step. SettingFileSave adds an existing file and checks how a save
// replaces it.
struct SettingFileFixture : ::testing::Test {
    SnmpEngine engine;
    std::unique_ptr<CPrinterSettings> ps;
    // The boxes asked since the last look, with their types.
    std::vector<std::pair<std::string, unsigned>> Asked()
    {
        std::vector<std::pair<std::string, unsigned>> out;
        // The type also carries other flags, such as the icon; the mask leaves the set of buttons.
        for (const auto& b : Boxes()) out.emplace_back(b.text.toStdString(), b.type & quorvel::ui::MB_TYPEMASK);
        quorvel::ui::ClearRecord();
        return out;
    }
    void SetUp() override
    {
        // Some tests call SetUp again midway to get unchanged items, so it replaces the settings
        // and the box script completely.
        ps = std::make_unique<CPrinterSettings>(engine);
        ScriptBoxes();
        std::string oid;
        for (int i = 0; i <= 20; ++i)
            oid += std::to_string(i) + ",1.3.6.1.4.1.9." + std::to_string(i) + ".0," + (i == 20 ? "4" : "2") +
                   ",3,\r\nItem,Item,\r\n0,1000,,\r\n";
        ps->ReadOidDat(oid);
    }
    void Model(const char* description)
    {
        // The order matters: the flags are worked out from the description just stored.
        ps->SetIdentity(1, 0, description);
        ps->SetWritableFlags();
    }
};

TEST_F(SettingFileFixture, WriterOnModel5)
{
    Model("Quorvel QL-5380N");
    for (int i = 0; i <= 20; ++i) ps->GetItem(i).var.integer = 10 * i;
    ps->GetItem(20).var.integer = 0;
    quorvel::testing::TempDir dir("console-quo");
    std::string path = (dir / "a.quo").string();
    {
        // A file already at the path shows that a save replaces the whole content.
        std::ofstream old(path);
        old << "good old file";
    }
    ps = std::make_unique<CPrinterSettings>(engine);
    std::string oid;
    for (int i = 0; i <= 9; ++i)
        oid += std::to_string(i) + ",1.3.6.1.4.1.9." + std::to_string(i) + ".0,2,3,\r\nI,I,\r\n0,100,,\r\n";
    ps->ReadOidDat(oid);
    Model("Quorvel QL-5380N");
    for (int i = 0; i <= 9; ++i) ps->GetItem(i).var.integer = 10 * i;
    ASSERT_TRUE(ps->WriteSettingFile(path));
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    // The format number comes first, then the model code, then pairs of index and current value,
    // each field closed by a comma. Items 6 and 7 are missing because model 5 cannot write them.
    EXPECT_EQ("1193,5,1,10,2,20,3,30,4,40,5,50,8,80,9,90,", s.str());
    // A folder that does not exist: nothing written, the error reported.
    std::string err;
    EXPECT_FALSE(ps->WriteSettingFile((dir / "none/b.quo").string(), &err));
    EXPECT_FALSE(err.empty());
}

TEST_F(SettingFileFixture, ReaderRefusals)
{
    Model("Quorvel QL-5380N");
    // In turn: nothing at all, a format number without its comma, an unknown format, no model
    // field, no numbers, and a model that is not a number. All get the same message.
    for (const char* bad : {"", "1193", "1194,5,1,2,", "1193,", "abc,def,", "1193,x,1,2,"}) {
        Asked();
        EXPECT_EQ(0, ps->LoadSettingFile(bad)) << bad;
        auto asked = Asked();
        ASSERT_EQ(1u, asked.size()) << bad;
        EXPECT_EQ(LoadConsoleString(kIdsNotSettingFile), asked[0].first);
    }
    EXPECT_FALSE(ps->AnyChanged());
}

TEST_F(SettingFileFixture, CurrentFormat)
{
    Model("Quorvel QL-5380N");
    ps->GetItem(3).var.integer = 7;
    Asked();
    // The pairs are 1 to 2, 3 to 7, 6 to 9, 90 to 1 and 20 to 5, then an 8 whose value has no
    // closing comma. Pairs that cannot be used are passed over without a box, and the load still
    // counts as done. Given a text directly, the reader only drops the open pair; ReadSettingFile
    // refuses such a file.
    EXPECT_EQ(1, ps->LoadSettingFile("1193,5,1,2,3,7,6,9,90,1,20,5,8,1"));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(1, ps->GetItem(1).changed);
    EXPECT_EQ(2, ps->GetItem(1).updateInteger);
    EXPECT_EQ(0, ps->GetItem(3).changed) << "equal to the current value";
    EXPECT_EQ(0, ps->GetItem(6).changed) << "not writable on model 5";
    EXPECT_EQ(0, ps->GetItem(20).changed) << "a text item takes no integer";
    EXPECT_EQ(0, ps->GetItem(8).changed) << "an incomplete pair is not taken";
    // Another model asks; No changes nothing.
    SetUp();
    // This printer is model 6 and the file says 5, which is what brings up the question.
    Model("Quorvel QL-6610Ce");
    AddBoxAnswers({"no"});
    EXPECT_EQ(0, ps->LoadSettingFile("1193,5,1,2,"));
    auto asked = Asked();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(unsigned(quorvel::ui::MB_YESNO), asked[0].second);
    EXPECT_NE(std::string::npos, asked[0].first.find("different printer model.\r\nAre you sure"));
    EXPECT_FALSE(ps->AnyChanged());
    AddBoxAnswers({"yes"});
    EXPECT_EQ(1, ps->LoadSettingFile("1193,5,1,2,"));
    EXPECT_EQ(1, ps->GetItem(1).changed);
}

TEST_F(SettingFileFixture, OlderFormat)
{
    Model("Quorvel QL-5380N");  // model 5: item 6 is not writable, 7 is not either
    Asked();
    // Old indexes are mapped to new ones before the values are stored: 12 becomes 11, 7 becomes 17
    // and 10 is dropped. The model field counts from 1 here, unlike in the current format.
    EXPECT_EQ(1, ps->LoadSettingFile("1192,6,12,3,7,4,10,9,"));
    EXPECT_TRUE(Asked().empty()) << "model field 6 is model 5 plus 1";
    EXPECT_EQ(3, ps->GetItem(11).updateInteger);
    EXPECT_EQ(4, ps->GetItem(17).updateInteger) << "old 7 loads into 17";
    EXPECT_EQ(1, ps->GetItem(17).changed);
    EXPECT_EQ(0, ps->GetItem(10).updateInteger) << "old 10 has no place now";
    EXPECT_EQ(0, ps->GetItem(7).changed) << "no old 6 in the file";
    // Model 1: 6 not writable, 7 writable; the old 6 value moves to 7.
    SetUp();
    Model("Quorvel QL-4450");
    // Field 2 means model 1. The old pair 6 to 5 ends in item 7, since this model can write 7 but
    // not 6.
    EXPECT_EQ(1, ps->LoadSettingFile("1192,2,6,5,"));
    EXPECT_EQ(5, ps->GetItem(7).updateInteger);
    EXPECT_EQ(1, ps->GetItem(7).changed);
    EXPECT_EQ(0, ps->GetItem(6).changed);
}

TEST_F(SettingFileFixture, AValuePastItsRangeRefusesTheFile)
{
    Model("Quorvel QL-5380N");  // items 0 to 19 range over 0 to 1000
    // The large values guard against wrapping: 4294967296 is 2 to the power 32 and would become 0
    // in 32 bits, a value inside the range. The message must quote the digits as the file has
    // them, even where no integer type could hold them.
    struct Row {
        const char* text;
        const char* says;
    } rows[] = {
        {"1193,5,1,2,3,1001,", "a.quo: the value 1001 of \"Item\" (item 3) is outside its range, 0 to 1000."},
        {"1193,5,1,-1,", "the value -1 of \"Item\" (item 1) is outside its range"},
        {"1193,5,1,99999999999999999999,", "the value 99999999999999999999 of \"Item\" (item 1)"},
        {"1192,6,2,4294967296,", "the value 4294967296 of \"Item\" (item 2)"},
    };
    for (const Row& row : rows) {
        Asked();
        EXPECT_EQ(0, ps->LoadSettingFile(row.text, "a.quo")) << row.text;
        auto asked = Asked();
        ASSERT_EQ(1u, asked.size()) << row.text;
        EXPECT_NE(std::string::npos, asked[0].first.find(row.says)) << asked[0].first;
        EXPECT_NE(std::string::npos, asked[0].first.find("Nothing was loaded.")) << asked[0].first;
        EXPECT_FALSE(ps->AnyChanged()) << row.text;
        // In the first row a good 2 for item 1 comes before the bad 1001 for item 3. The good
        // value must not stay behind from a refused file.
        EXPECT_EQ(0, ps->GetItem(1).updateInteger) << row.text;
    }
    // The range's ends are taken; an item the model cannot write is not checked.
    EXPECT_EQ(1, ps->LoadSettingFile("1193,5,1,0,3,1000,6,99999999999,"));
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(1000, ps->GetItem(3).updateInteger);
}

TEST_F(SettingFileFixture, ACutFileIsRefused)
{
    Model("Quorvel QL-5380N");
    quorvel::testing::TempDir dir("console-quo");
    const std::string path = (dir / "cut.quo").string();
    // Without a comma after it, the 4 may be the beginning of 40 or 400, so the value cannot be
    // relied on.
    std::ofstream(path) << "1193,5,1,2,3,4";
    Asked();
    EXPECT_EQ(0, ps->ReadSettingFile(path));
    auto asked = Asked();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(path + ": the file is cut short: its last field has no comma. Nothing was loaded.", asked[0].first);
    EXPECT_FALSE(ps->AnyChanged());
    // An editor's line end after the last comma is no cut; a folder is named with the cause, unasked.
    std::ofstream(path) << "1193,5,1,2,\r\n";
    EXPECT_EQ(1, ps->ReadSettingFile(path));
    EXPECT_TRUE(Asked().empty());
    std::string error;
    EXPECT_EQ(0, ps->ReadSettingFile(dir.Text(), &error));
    EXPECT_EQ(dir.Text() + ": Is a directory", error);
    EXPECT_TRUE(Asked().empty());
}

TEST_F(SettingFileFixture, ReaderTakesAThousandBytes)
{
    Model("Quorvel QL-5380N");
    std::string text = "1193,5,";
    while (text.size() < 996) text += "1,1,";
    // Bytes 997-1001 hold the pair "2,7," cut at the 1000th byte.
    text.resize(996);
    text += "2,77,";
    // The text is one byte over the limit, and that byte is the closing comma.
    ASSERT_EQ(1001u, text.size());
    quorvel::testing::TempDir dir("console-quo");
    std::string path = (dir / "big.quo").string();
    std::ofstream(path) << text;
    // The part that is read has no closing comma either, but here the limit cut it and not the
    // file. It is therefore loaded and not refused as cut short.
    EXPECT_EQ(1, ps->ReadSettingFile(path));
    EXPECT_EQ(1, ps->GetItem(1).changed);
    EXPECT_EQ(0, ps->GetItem(2).changed) << "the cut pair is not taken";
}

}  // namespace

namespace {

TEST_F(SettingFileFixture, WriterSkipsItem16)
{
    Model("Quorvel QL-5380N");
    ASSERT_EQ(1, ps->GetItem(16).writable) << "16 is writable on model 5";
    // Each value is 100 plus its index, so a pair such as 15,115 can be told from all others. The
    // searches begin with a comma so that the index is matched whole.
    for (int i = 0; i <= 20; ++i) ps->GetItem(i).var.integer = 100 + i;
    quorvel::testing::TempDir dir("console-quo");
    std::string path = (dir / "c.quo").string();
    ASSERT_TRUE(ps->WriteSettingFile(path));
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(std::string::npos, s.str().find(",16,116,")) << s.str();
    EXPECT_NE(std::string::npos, s.str().find(",15,115,")) << s.str();
}

TEST_F(SettingFileFixture, ChangedFlagsAfterLoading)
{
    // Items not writable on the printer lose their changed flags.
    Model("Quorvel QL-5380N");
    ASSERT_EQ(0, ps->GetItem(6).writable);
    // Sets a flag by hand on an item that model 5 cannot write. The file does not name item 6, so
    // the flag can only go because loading clears it.
    ps->GetItem(6).changed = 1;
    EXPECT_EQ(1, ps->LoadSettingFile("1193,5,1,2,"));
    EXPECT_EQ(0, ps->GetItem(6).changed);
    // An old 6 equal to item 7's current value leaves 7 unchanged; a different one changes it.
    SetUp();
    Model("Quorvel QL-4450");
    ps->GetItem(7).var.integer = 5;
    EXPECT_EQ(1, ps->LoadSettingFile("1192,2,6,5,"));
    EXPECT_EQ(5, ps->GetItem(7).updateInteger);
    EXPECT_EQ(0, ps->GetItem(7).changed);
    // A second load replaces the update value of the first, and 4 now differs from the current 5.
    EXPECT_EQ(1, ps->LoadSettingFile("1192,2,6,4,"));
    EXPECT_EQ(1, ps->GetItem(7).changed);
    // Indexes outside the table are passed over.
    EXPECT_EQ(1, ps->LoadSettingFile("1193,1,999,1,85,1,-1,1,2,3,"));
    EXPECT_EQ(3, ps->GetItem(2).updateInteger);
}

// Saves of a setting file in a folder of the test's own.
struct SettingFileSave : SettingFileFixture {
    std::filesystem::path dir;
    std::string path;
    void SetUp() override
    {
        SettingFileFixture::SetUp();
        Model("Quorvel QL-5380N");
        for (int i = 0; i <= 20; ++i) ps->GetItem(i).var.integer = i;
        auto made = quorvel::tempfile::CreateDir(std::filesystem::temp_directory_path(), "console-quo");
        ASSERT_TRUE(made);
        dir = *made;
        path = (dir / "a.quo").string();
        // The old text gives item 1 the value 7 while a new save writes 1, so the tests can tell
        // which of the two is on disk.
        std::ofstream(path, std::ios::binary) << "1193,5,1,7,";
    }
    void TearDown() override
    {
        // A test that stops early at a failed ASSERT may leave its fault set; it must not reach
        // the tests after it.
        quorvel::file::SetFaultHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Builds the expected text by the writer's rules: writable items in index order without 16.
    // SetUp gave each item its index as value, so item 1 adds 1,1, to the text.
    std::string Written()
    {
        std::string text = "1193,5,";
        for (int i = 0; i <= 20; ++i)
            if (ps->GetItem(i).writable && i != 16) text += std::to_string(i) + "," + std::to_string(i) + ",";
        return text;
    }
};

TEST_F(SettingFileSave, AFailedSaveKeepsTheOldFileAndNamesTheError)
{
    namespace saves = quorvel::testing;
    // Runs the same save once for each step that can fail, always against the same old file.
    for (const saves::StepFault& f : saves::kStepFaults) {
        SCOPED_TRACE(f.step);
        Asked();
        saves::SaveFault::Arm(f.op, "a.quo", f.error);
        std::string err;
        EXPECT_FALSE(ps->WriteSettingFile(path, &err));
        // Read before Disarm and the other checks, since any later call may change the last error.
        EXPECT_EQ(GetLastError(), f.error);
        saves::SaveFault::Disarm();
        EXPECT_EQ(err, quorvel::ui::SaveErrorText(f.error, path));
        EXPECT_EQ(saves::Contents(path), "1193,5,1,7,");
        // A failed save must also take its temporary file away.
        EXPECT_EQ(saves::Others(dir, {"a.quo"}), std::vector<std::string>{});
        EXPECT_TRUE(Asked().empty());  // the document shows the text
    }
    // With no fault set the save goes through, so the failed ones left nothing that blocks it.
    ASSERT_TRUE(ps->WriteSettingFile(path));
    EXPECT_EQ(saves::Contents(path), Written());
}

TEST_F(SettingFileSave, SaveNeverFollowsAPlantedLink)
{
    namespace saves = quorvel::testing;
    std::filesystem::create_directories(dir / "elsewhere");
    // Earlier versions wrote to "<file>.tmp<process id>", a name anyone could guess.
    saves::PlantedLinks planted(
        dir, "a.quo", dir / "elsewhere", 5,
        {"a.quo.tmp" + std::to_string(::getpid()), "a.quo.tmp" + std::to_string(::getpid() + 1)});
    ASSERT_TRUE(ps->WriteSettingFile(path)) << GetLastError();
    EXPECT_EQ(saves::Contents(path), Written());
    // symlink_status looks at the path itself; status would follow a link and report on its
    // target.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
    planted.ExpectUntouched();
}

TEST_F(SettingFileSave, LeftOverTemporariesAreSwept)
{
    namespace saves = quorvel::testing;
    // One from a save killed before its rename, three from killed saves of earlier versions.
    {
        saves::PausedSave killed([this] { return ps->WriteSettingFile(path); }, "a.quo");
        ASSERT_TRUE(killed.paused());
        // 128 plus the signal number, here 137, means the process ended by SIGKILL and had no
        // chance to remove its temporary file.
        EXPECT_EQ(killed.Kill(), 128 + SIGKILL);
    }
    for (const char* old : {"a.quo.tmp123", "a.quo.tmp4567", "a.quo.tmp99999"}) std::ofstream(dir / old) << "1193,";
    // Just the saved file's name with .tmp and digits alone counts as a leftover. No digits, a
    // letter after them or another file's name keeps a file.
    for (const char* kept : {"a.quo.tmp", "a.quo.tmp12x", "b.quo.tmp123"}) std::ofstream(dir / kept) << "not ours";
    // Three files from the loop above and one from the killed save.
    ASSERT_EQ(saves::Others(dir, {"a.quo", "a.quo.tmp", "a.quo.tmp12x", "b.quo.tmp123"}).size(), 4u);
    ASSERT_TRUE(ps->WriteSettingFile(path));
    EXPECT_EQ(saves::Contents(path), Written());
    EXPECT_EQ(saves::Others(dir, {"a.quo"}), (std::vector<std::string>{"a.quo.tmp", "a.quo.tmp12x", "b.quo.tmp123"}));
}

// One save, run again under strace by the test below.
TEST_F(SettingFileSave, OneSaveOfANamedFile)
{
    // A name of its own sets this save apart in the trace from the a.quo that SetUp writes.
    const std::string traced = (dir / "traced.quo").string();
    ASSERT_TRUE(ps->WriteSettingFile(traced));
    EXPECT_EQ(quorvel::testing::Contents(traced), Written());
}

TEST_F(SettingFileSave, SaveFlushesTheFileRenamesThenFlushesTheFolder)
{
    namespace saves = quorvel::testing;
    // Starts this program again with a filter for the single test above. If that test is renamed,
    // the filter has to follow, or no save is traced.
    auto trace = saves::TraceSaves(saves::ThisProgram(), {"--gtest_filter=SettingFileSave.OneSaveOfANamedFile"}, dir);
    if (!trace.skip.empty()) GTEST_SKIP() << trace.skip;
    EXPECT_EQ(trace.exitCode, 0);
    // An empty answer means the order holds. The content must reach the disk before the rename, or
    // a crash could leave the final name on an incomplete file; flushing the folder afterwards
    // makes the rename itself last.
    EXPECT_EQ(saves::SaveOrder(trace.lines, "traced.quo"), "");
}

}  // namespace
