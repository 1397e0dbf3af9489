// tessik fed what hostile input feeds it, as a whole program against psim driven by the
// script facility: each kind of bad setting file through File > Open, a value past its item's
// range, each bad place to save a setting file, each kind of bad oid.dat and Resource.dat, and
// no display. Every case ends well: no signal, no hang, a box naming the file and the cause (or
// the program's own text), nothing sent that the file did not say, nothing of the old files lost.
#include "quorvel/console/testing/printers.h"

#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel::testing;
namespace fs = std::filesystem;

namespace {

// The printer the runs connect to: model code 0, no password.
const std::vector<std::string> kWords = {"-2", "-127.0.0.10", "-00000000:000000000000", "-QL0", "-1"};
// A good setting file for it: Copies (item 1, 1 to 999) at 5.
const std::string kGoodFile = "1193,0,1,5,";
const std::string kNotSettingFile = "Could not open this File because it is not a valid Tessik setting file.";

// The place a file dialog is given for a file: its name keeps the extension (the dialog adds it
// to a name without one), a link to the file itself where its name has none.
fs::path Chosen(const fs::path& file, const fs::path& dir)
{
    if (file.extension() == ".quo") return file;
    fs::create_directories(dir);
    const fs::path link = dir / (file.filename().string() + ".quo");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) fs::create_symlink(file, link);
    return link;
}

// Connected, the main window at rest; the close with nothing to send.
const std::vector<std::string> kConnected = {"dialog 170", "window 128", "settled"};
const std::vector<std::string> kRested = {"window 128", "settled", "quit"};

// The values psim was asked to set for Copies (item 1) on the printer.
const char* kCopies = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.1.0";
std::vector<std::string> SetValues(const Psim& psim)
{
    std::vector<std::string> out;
    for (const QJsonObject& o : quorvel::console::consoletest::Requests(psim, "QL0")) {
        if (o.value("pdu").toString() != "set") continue;
        for (const QJsonValue& b : o.value("bindings").toArray())
            if (b.toObject().value("oid").toString() == kCopies)
                out.push_back(b.toObject().value("value").toVariant().toString().toStdString());
    }
    return out;
}

class TessikHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { psim_ = new Psim(quorvel::console::consoletest::Printers()); }
    static void TearDownTestSuite()
    {
        delete psim_;
        psim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(psim_->Ready()) << psim_->Error(); }

    // A case's folders: its runtime folder, machine root, working folder and a program folder of
    // its own (the program's file linked there, its data files copied beside it).
    fs::path Setup(const std::string& name)
    {
        const fs::path d = dir_.Path() / name;
        fs::create_directories(d / "root/c");
        fs::create_directories(d / "work");
        fs::create_directories(d / "run");
        fs::permissions(d / "run", fs::perms::owner_all);
        fs::create_directories(d / "prog");
        std::error_code ec;
        fs::create_hard_link(TESSIK_PROGRAM, d / "prog/tessik", ec);
        if (ec) fs::copy_file(TESSIK_PROGRAM, d / "prog/tessik");
        for (const char* f : {"tessik.str", "oid.dat", "Resource.dat"})
            fs::copy_file(fs::path(TESSIK_DATA_DIR) / f, d / "prog" / f);
        return d;
    }
    // The program from the case's working folder with the script's steps.
    HostileRun Run(const fs::path& d, const std::vector<std::string>& steps, std::uint64_t sizeLimit = 0)
    {
        std::string script;
        for (const std::string& s : steps) script += s + "\n";
        WriteFile(d / "run.script", script);
        HostileOptions o;
        o.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"QUORVEL_ROOT", (d / "root").string()},
                 {"XDG_RUNTIME_DIR", (d / "run").string()},
                 {"QUORVEL_UI_SCRIPT", (d / "run.script").string()},
                 {"QUORVEL_UI_RECORD", "/dev/stderr"},
                 {"QUORVEL_TIME_SCALE", "0.05"},
                 {"QUORVEL_UI_TIMEOUT", "30"}};
        o.workdir = d / "work";
        o.fileSizeLimit = sizeLimit;
        HostileRun r = RunHostile((d / "prog/tessik").string(), kWords, o);
        // TESSIK_HOSTILE_DEBUG=1: every run's exit and output on the test's stderr.
        if (std::getenv("TESSIK_HOSTILE_DEBUG"))
            std::fprintf(stderr, "== %s: exit %d\n%s\n%s\n", d.c_str(), r.exitCode, r.out.c_str(), r.err.c_str());
        return r;
    }
    // A setting file opened with File > Open; `answers` the boxes that follow.
    HostileRun Open(const fs::path& d, const fs::path& file, const std::vector<std::string>& answers,
                    const std::vector<std::string>& close = kRested)
    {
        return Run(d, Steps({kConnected, {"command 32780", "answer file \"" + file.string() + "\""}, answers, close}));
    }

    TempDir dir_{"tessik-hostile"};
    static Psim* psim_;
};

Psim* TessikHostile::psim_ = nullptr;

// Each kind of bad setting file through File > Open: named with the cause when it cannot be
// read or is cut short; the program's own text when it holds no setting file. Nothing is taken,
// nothing sent.
TEST_F(TessikHostile, SettingFilesThroughFileOpen)
{
    const std::map<BadInput, std::string> causes = {
        {BadInput::Missing, "Cannot open the file "},    {BadInput::Folder, "Cannot open the file "},
        {BadInput::Unreadable, "Cannot open the file "}, {BadInput::Cut, "the file is cut short"},
        {BadInput::Fifo, "Cannot open the file "},       {BadInput::Device, "Cannot open the file "},
    };
    const std::map<BadInput, std::string> why = {
        {BadInput::Missing, "No such file or directory"},
        {BadInput::Folder, "Is a directory"},
        {BadInput::Unreadable, "Input/output error"},
        {BadInput::Cut, "Nothing was loaded."},
        // A pipe or a device is refused at once, never waited on.
        {BadInput::Fifo, std::string(ReadCause(BadInput::Fifo, Reader::Window))},
        {BadInput::Device, std::string(ReadCause(BadInput::Device, Reader::Window))},
    };
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("open-") + Name(kind));
        const fs::path made = MakeBadInput(kind, d / "files", "1193,0,1,5,2,300,3,2,");
        const fs::path file = Chosen(made, d / "chosen");
        const std::string before = fs::is_regular_file(made) && kind != BadInput::Unreadable ? ReadFile(made) : "";
        const std::size_t sets = SetValues(*psim_).size();
        {
            const FifoFeed feed(made);
            const HostileRun run = Open(d, file, {"answer messagebox ok"});
            const std::vector<std::string> boxes = RecordedBoxes(run.err);
            if (causes.count(kind)) {
                EXPECT_TRUE(EndedWithBoxes(run, 0, boxes, {{file.string(), causes.at(kind), why.at(kind)}}));
            } else {
                // Empty, garbage, a long line, bad UTF-8: no setting file, in the program's own words.
                EXPECT_TRUE(EndedWithBoxes(run, 0, boxes, {{kNotSettingFile}}));
            }
        }
        EXPECT_EQ(SetValues(*psim_).size(), sets) << "nothing sent";
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(made), before);
        }
    }
}

// A value the item cannot hold refuses the file with the item named: nothing is loaded, nothing
// sent. The range's ends are taken.
TEST_F(TessikHostile, ValuesOutsideTheirRange)
{
    struct Row {
        const char* text;
        const char* says;  // empty: taken
    } rows[] = {
        {"1193,0,1,99999999999999999999,",
         "the value 99999999999999999999 of \"Copies\" (item 1) is outside its range"},
        {"1193,0,1,1000,", "the value 1000 of \"Copies\" (item 1) is outside its range, 1 to 999"},
        {"1193,0,1,0,", "the value 0 of \"Copies\" (item 1) is outside its range, 1 to 999"},
        {"1193,0,1,-4294967297,", "the value -4294967297 of \"Copies\""},
        {"1193,0,2,600,1,5,1,2147483648,", "the value 2147483648 of \"Copies\""},
        {"1193,0,1,999,", ""},
        {"1193,0,1,1,", ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const fs::path d = Setup("range-" + std::to_string(n++));
        fs::create_directories(d / "files");
        const fs::path file = d / "files/values.quo";
        WriteFile(file, row.text);
        const std::size_t sets = SetValues(*psim_).size();
        if (*row.says) {
            const HostileRun run = Open(d, file, {"answer messagebox ok \"outside its range\""});
            // No question at the close: nothing changed.
            EXPECT_TRUE(
                EndedWithBoxes(run, 0, RecordedBoxes(run.err), {{file.string(), row.says, "Nothing was loaded."}}));
            EXPECT_EQ(SetValues(*psim_).size(), sets) << "nothing sent";
        } else {
            const HostileRun run =
                Open(d, file, {}, {"window 128", "settled", "quit", "answer messagebox yes \"not been sent\""});
            EXPECT_TRUE(EndedWithBoxes(run, 0, RecordedBoxes(run.err), {{"not been sent"}}));
            const std::vector<std::string> sent = SetValues(*psim_);
            ASSERT_EQ(sent.size(), sets + 1);
            EXPECT_EQ(sent.back(), std::string(row.text).substr(9, std::string(row.text).size() - 10));
        }
    }
}

// Save As into each bad place: the framework's box naming the file and the cause, the old file kept.
TEST_F(TessikHostile, SavingASettingFile)
{
    for (BadOutput kind : kBadOutputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("save-") + Name(kind));
        const OutputPlace place = MakeBadOutput(kind, d / "out", "saved.quo", std::string(2000, '7'));
        const fs::path target = Chosen(place.path, d / "chosen");
        // A setting file is smaller than the place's 1 KB: the limit here is smaller still.
        const HostileRun run = Run(d,
                                   Steps({kConnected,
                                          {"command 32782", "answer file \"" + target.string() + "\"",
                                           "answer messagebox ok \"" + target.string() + "\""},
                                          kRested}),
                                   place.sizeLimit ? 16 : 0);
        EXPECT_TRUE(EndedWithBoxes(run, 0, RecordedBoxes(run.err),
                                   {{"Could not save " + target.string(), std::string(SaveCause(kind))}},
                                   BoxMatch::Among));
        EXPECT_TRUE(Kept(place));
    }
}

// The data files, each kind of bad one beside the program (none in the working folder): read
// failures in the program's own words with the file and the cause, a file of no use named with what
// is wrong. The console goes on with what it could read.
TEST_F(TessikHostile, DataFiles)
{
    const std::map<BadInput, std::string> causes = {
        {BadInput::Folder, "Is a directory"},
        {BadInput::Unreadable, "Input/output error"},
        {BadInput::Empty, "it holds no section"},
        {BadInput::Garbage, "line 1 "},
        {BadInput::Cut, "the file is cut short"},
        {BadInput::LongLine, "line 1 "},
        {BadInput::BadUtf8, "line 1 "},
        {BadInput::Fifo, std::string(ReadCause(BadInput::Fifo, Reader::Window))},
        {BadInput::Device, std::string(ReadCause(BadInput::Device, Reader::Window))},
    };
    struct File {
        const char* name;
        const char* cannot;  // the program's text for a file it cannot open
        int readers;         // how many readers say so
    } files[] = {{"oid.dat", "Cannot open'oid.dat'", 1}, {"Resource.dat", "Can not open 'Resource.dat'.", 3}};
    // oid.dat's lines that are no record leave no setting item.
    std::map<BadInput, std::string> oidCauses = causes;
    for (BadInput kind : {BadInput::Empty, BadInput::Garbage, BadInput::LongLine, BadInput::BadUtf8})
        oidCauses[kind] = "it holds no setting item";
    for (const File& f : files) {
        const auto& says = std::string(f.name) == "oid.dat" ? oidCauses : causes;
        const std::string good = ReadFile(fs::path(TESSIK_DATA_DIR) / f.name);
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(std::string(f.name) + " " + Name(kind));
            const fs::path d = Setup(std::string("data-") + f.name + "-" + Name(kind));
            const fs::path file = d / "prog" / f.name;
            fs::remove(file);
            const fs::path bad = MakeBadInput(kind, d / "bad", good);
            const bool linked = kind == BadInput::Folder || kind == BadInput::Unreadable || kind == BadInput::Fifo ||
                                kind == BadInput::Device;
            if (linked)
                fs::create_symlink(bad, file);
            else if (kind != BadInput::Missing)
                fs::copy_file(bad, file);
            const bool cannot = kind == BadInput::Missing || linked;
            const int boxes = cannot ? f.readers : 1;
            std::vector<std::string> steps = {"dialog 170"};
            for (int i = 0; i < boxes; ++i) steps.push_back("answer messagebox ok");
            const FifoFeed feed(bad);
            const HostileRun run = Run(d, Steps({steps, kRested}));
            const std::vector<std::string> shown = RecordedBoxes(run.err);
            // Missing in both places: the program's own words, as they always were.
            const std::vector<std::string> said =
                kind == BadInput::Missing ? std::vector<std::string>{f.cannot}
                : cannot                  ? std::vector<std::string>{f.cannot, file.string() + ": " + says.at(kind)}
                                          : std::vector<std::string>{file.string() + ": ", says.at(kind)};
            EXPECT_TRUE(EndedWithBoxes(run, 0, shown, {said}, BoxMatch::Among));
            EXPECT_EQ(shown.size(), static_cast<std::size_t>(boxes)) << ::testing::PrintToString(shown);
            if (kind == BadInput::Missing) {
                EXPECT_EQ(shown.empty() ? "" : shown[0], f.cannot);
            }
            if (kind == BadInput::Folder) {
                EXPECT_TRUE(fs::is_directory(bad / "inside"));
            }
        }
    }
    // A copy in the working folder comes first: one that is no data file is named, one that
    // cannot be opened leaves the program's own to be read, as for a missing one.
    {
        const fs::path d = Setup("data-here-garbage");
        fs::copy_file(MakeBadInput(BadInput::Garbage, d / "bad"), d / "work/oid.dat");
        const HostileRun run = Run(d, Steps({{"dialog 170", "answer messagebox ok"}, kRested}));
        EXPECT_TRUE(EndedWithBoxes(run, 0, RecordedBoxes(run.err),
                                   {{(d / "work/oid.dat").string() + ": it holds no setting item"}}, BoxMatch::Among));
    }
    {
        const fs::path d = Setup("data-here-folder");
        fs::create_directories(d / "work/oid.dat/inside");
        const HostileRun run = Run(d, Steps({kConnected, {"quit"}}));
        EXPECT_TRUE(EndedWithBoxes(run, 0, RecordedBoxes(run.err), {}));
    }
}

// A new user's first run, on a machine root with nothing in it yet: connected and closed with
// no box, the machine's folders in place.
TEST_F(TessikHostile, AFreshMachine)
{
    const fs::path d = Setup("fresh");
    fs::remove_all(d / "root");
    const HostileRun run = Run(d, Steps({kConnected, {"quit"}}));
    EXPECT_TRUE(EndedWithBoxes(run, 0, RecordedBoxes(run.err), {}));
    EXPECT_TRUE(fs::is_directory(d / "root/c/windows/system"));
}

// No display: it says what it needs and ends with 2, before anything else.
TEST_F(TessikHostile, NoDisplay)
{
    for (NoDisplay way : kNoDisplays) {
        SCOPED_TRACE(Name(way));
        const HostileRun run = RunHostile(TESSIK_PROGRAM, kWords, WithoutDisplay(way));
        EXPECT_TRUE(EndedWell(run, "tessik: needs a display", 2));
    }
}

}  // namespace
