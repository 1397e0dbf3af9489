// marovin32 fed what hostile input feeds it, as a whole program driven by the script
// facility: each kind of bad device list on the command line, as the default list and through
// File > Open, each kind of bad network list file, each bad place to save a list or write the
// network lists, and no display. Every case ends well: no signal, no hang, a box naming the
// file and the cause, and nothing of the old files lost.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace quorvel::testing;
namespace fs = std::filesystem;

namespace {

// `devices` devices and no unconfigured server, as the program saves them.
std::string GoodList(int devices = 1)
{
    std::string b;
    auto i32 = [&b](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>(v >> (8 * k));
    };
    auto text = [&b](const std::string& t) {
        b += static_cast<char>(t.size());
        b += t;
    };
    i32(static_cast<std::uint32_t>(devices));
    for (int i = 1; i <= devices; ++i) {
        const std::string n = std::to_string(i);
        text("127.0.1." + n), i32(2), text("00:80:77:00:01:" + std::string(n.size() < 2 ? "0" : "") + n),
            text("127.000.001." + std::string(3 - n.size(), '0') + n);
    }
    i32(0);
    return b;
}

// Broadcast addresses the namespace keeps on loopback.
std::string ListOf(int entries)
{
    std::string text;
    for (int i = 1; i <= entries; ++i) text += "127.1." + std::to_string(i) + ".255 1 0\n";
    return text;
}

// The place a file dialog is given for a file: its name keeps the list's extension (the dialog
// adds it to a name without one), a link to the file itself where its name has none.
fs::path Chosen(const fs::path& file, const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path link = dir / (file.filename().string() + ".psl");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) fs::create_symlink(file, link);
    return link;
}

// What a run showed: the texts of its message boxes (the record goes to stderr, which no
// file-size limit cuts), and what its "state" step printed.
struct Shown {
    std::vector<std::string> boxes;
    std::string title;
};

Shown Parse(const HostileRun& run)
{
    Shown s;
    s.boxes = RecordedBoxes(run.err);
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        if (line.rfind("title: ", 0) == 0) s.title = line.substr(7);
    return s;
}

// The first search of a start, done; the close, its list left unsaved.
const std::vector<std::string> kSearched = {"dialog 130", "window Marovin32", "settled"};
const std::vector<std::string> kQuit = {"state", "quit", "answer messagebox no \"Save changes\""};

class Marovin32Hostile : public ::testing::Test {
protected:
    // A machine root of a case's own, the working folder under its drive C:.
    fs::path Setup(const std::string& name)
    {
        const fs::path d = dir_.Path() / name;
        fs::create_directories(d / "root/registry");
        fs::create_directories(d / "root/c/Marovin32");
        fs::create_directories(d / "run");
        fs::permissions(d / "run", fs::perms::owner_all);
        WriteFile(d / "root/registry/hkcu.reg",
                  "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Settings]\r\n"
                  "\"Timeout\"=dword:00000001\r\n\"KSSHOW\"=dword:00000001\r\n\"KSCHECK\"=dword:00000000\r\n");
        return d;
    }
    // The program in the case's working folder (or `workdir`) with the script's steps.
    HostileRun Run(const fs::path& d, const std::vector<std::string>& steps, const std::vector<std::string>& args = {},
                   const fs::path& workdir = {}, std::uint64_t sizeLimit = 0)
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
                 {"QUORVEL_UI_SHOTS", (d / "shots").string()},
                 {"QUORVEL_UI_TIMEOUT", "30"},
                 // The first search's second lasts a quarter (no row looks for a server); the
                 // script's waits are in real time.
                 {"QUORVEL_TIME_SCALE", "0.25"}};
        o.workdir = workdir.empty() ? d / "root/c/Marovin32" : workdir;
        o.fileSizeLimit = sizeLimit;
        return RunHostile(MAROVIN32_PROGRAM, args, o);
    }
    TempDir dir_{"marovin32-hostile"};
};

const std::map<BadInput, std::vector<std::string>> kListCauses = {
    {BadInput::Missing, {"No such file or directory"}},
    {BadInput::Folder, {"Is a directory"}},
    {BadInput::Unreadable, {"Input/output error"}},
    {BadInput::Empty, {"Unexpected file format.", "empty"}},
    {BadInput::Garbage, {"Unexpected file format."}},
    {BadInput::Cut, {"Unexpected file format.", "cut short"}},
    {BadInput::LongLine, {"Unexpected file format."}},
    {BadInput::BadUtf8, {"Unexpected file format."}},
    // A pipe or a device is refused at once, never waited on.
    {BadInput::Fifo, {std::string(ReadCause(BadInput::Fifo, Reader::Window))}},
    {BadInput::Device, {std::string(ReadCause(BadInput::Device, Reader::Window))}},
};

// A device list named on the command line: its box, then an empty, untitled list; the file as it was.
TEST_F(Marovin32Hostile, ListFilesOnTheCommandLine)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("named-") + Name(kind));
        const fs::path bad = MakeBadInput(kind, d / "lists", GoodList());
        const bool plain = kind != BadInput::Unreadable && fs::is_regular_file(bad);
        const std::string before = plain ? ReadFile(bad) : "";
        const FifoFeed feed(bad);
        const HostileRun run = Run(d, Steps({{"answer messagebox ok"}, kSearched, kQuit}), {bad.string()});
        const Shown shown = Parse(run);
        std::vector<std::string> says = kListCauses.at(kind);
        says.push_back(bad.string());
        EXPECT_TRUE(EndedWithBoxes(run, 0, shown.boxes, {says}, BoxMatch::Among));
        EXPECT_EQ(shown.title, "Untitled - Marovin32");
        if (plain) {
            EXPECT_EQ(ReadFile(bad), before);
        }
    }
}

// The same files through File > Open.
TEST_F(Marovin32Hostile, ListFilesThroughFileOpen)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("open-") + Name(kind));
        const fs::path bad = Chosen(MakeBadInput(kind, d / "lists", GoodList()), d / "chosen");
        const FifoFeed feed(bad);
        const HostileRun run = Run(
            d, Steps({kSearched,
                      {"command 57601", "answer messagebox no \"Save changes\"", "answer file \"" + bad.string() + "\"",
                       "answer messagebox ok", "window Marovin32", "settled", "state", "quit"}}));
        const Shown shown = Parse(run);
        std::vector<std::string> says = kListCauses.at(kind);
        says.push_back(bad.string());
        EXPECT_TRUE(EndedWithBoxes(run, 0, shown.boxes, {says}, BoxMatch::Among));
        EXPECT_EQ(shown.title, "Untitled - Marovin32");
    }
}

// pservers.psl in the working folder that is no list file is named at the start, not passed over.
TEST_F(Marovin32Hostile, TheDefaultList)
{
    for (BadInput kind : {BadInput::Folder, BadInput::Unreadable}) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("default-") + Name(kind));
        const fs::path list = d / "root/c/Marovin32/pservers.psl";
        if (kind == BadInput::Folder)
            fs::create_directories(list / "inside");
        else
            fs::create_symlink(MakeBadInput(kind, d), list);
        const HostileRun run = Run(d, Steps({{"answer messagebox ok"}, kSearched, kQuit}));
        const Shown shown = Parse(run);
        EXPECT_TRUE(
            EndedWithBoxes(run, 0, shown.boxes, {{"pservers.psl", kListCauses.at(kind).front()}}, BoxMatch::Among));
        EXPECT_EQ(shown.title, "Untitled - Marovin32");
        EXPECT_TRUE(kind == BadInput::Folder ? fs::is_directory(list / "inside") : fs::is_symlink(list));
    }
}

// Save As into each bad place: a box naming the file and the cause, the old file kept.
TEST_F(Marovin32Hostile, SavingTheList)
{
    for (BadOutput kind : kBadOutputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path d = Setup(std::string("save-") + Name(kind));
        // A list larger than the size limit, opened at the start.
        const fs::path list = d / "big.psl";
        WriteFile(list, GoodList(60));
        const OutputPlace place = MakeBadOutput(kind, d / "out", "saved.psl", GoodList(40));
        const fs::path target = kind == BadOutput::FullDisk ? Chosen(place.path, d / "chosen") : place.path;
        const HostileRun run =
            Run(d,
                Steps({{"window Marovin32", "settled", "command 57604", "answer file \"" + target.string() + "\"",
                        "answer messagebox ok", "state", "quit"}}),
                {list.string()}, {}, place.sizeLimit);
        EXPECT_TRUE(EndedWithBoxes(run, 0, Parse(run).boxes,
                                   {{"Could not save " + target.string(), std::string(SaveCause(kind))}},
                                   BoxMatch::Among));
        EXPECT_TRUE(Kept(place));
        EXPECT_EQ(ReadFile(list), GoodList(60));
    }
}

// The network lists: each kind of bad file read at the start, and each bad place to write them
// at the close.
TEST_F(Marovin32Hostile, NetworkListFiles)
{
    for (const char* name : {"IpAddresses.txt", "NwAddresses.txt"}) {
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(std::string(name) + " " + Name(kind));
            const fs::path d = Setup(std::string("lists-") + name + "-" + Name(kind));
            const fs::path file = d / "root/c/Marovin32" / name;
            const fs::path bad = MakeBadInput(kind, d / "bad", ListOf(3));
            const bool unread = kind == BadInput::Folder || kind == BadInput::Unreadable || kind == BadInput::Fifo ||
                                kind == BadInput::Device;
            if (unread)
                fs::create_symlink(bad, file);
            else if (kind != BadInput::Missing)
                fs::copy_file(bad, file);
            const FifoFeed feed(bad);
            const HostileRun run =
                Run(d, Steps({unread ? std::vector<std::string>{"answer messagebox ok"} : std::vector<std::string>{},
                              kSearched, kQuit}));
            const Shown shown = Parse(run);
            if (unread) {
                // Named with the cause, and left as it is: the list read nothing to write back.
                EXPECT_TRUE(EndedWithBoxes(run, 0, shown.boxes, {{file.string(), kListCauses.at(kind).front()}},
                                           BoxMatch::Among));
                EXPECT_TRUE(fs::is_symlink(file));
                if (kind == BadInput::Folder) {
                    EXPECT_TRUE(fs::is_directory(bad / "inside"));
                }
            } else {
                // A missing file is no error, and the lines of any other are taken as they stand:
                // the addresses are not checked (the list shows and broadcasts to what it holds).
                EXPECT_TRUE(EndedWithBoxes(run, 0, shown.boxes, {{"Save changes"}}));
            }
        }
    }
    // Written at once when a setting changes (Alt+T) and again at the close. A list whose file
    // could not be read is never written: a folder in its place, and /dev/full, a device, are
    // said at the start and kept.
    struct Row {
        BadOutput kind;
        const char* cause;
        bool written;
    } rows[] = {
        {BadOutput::ReadOnlyFolder, "read-only", true},
        {BadOutput::Folder, "Is a directory", false},
        {BadOutput::FullDisk, "Not a regular file", false},
        {BadOutput::SizeLimit, "File too large", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("IpAddresses.txt to ") + Name(row.kind));
        const fs::path d = Setup(std::string("write-") + Name(row.kind));
        const fs::path work = d / "root/c/Marovin32";
        OutputPlace place = MakeBadOutput(row.kind, work, "IpAddresses.txt", ListOf(90));
        fs::path workdir = place.path.parent_path();
        if (row.kind == BadOutput::FullDisk) {
            workdir = work;
            fs::create_symlink("/dev/full", work / "IpAddresses.txt");
        }
        const std::vector<std::string> saved = {"answer messagebox ok \"IpAddresses.txt\""};
        const HostileRun run =
            Run(d,
                Steps({row.written ? std::vector<std::string>{} : saved,
                       kSearched,
                       {"command 32795"},
                       row.written ? saved : std::vector<std::string>{},
                       {"window Marovin32", "settled", "state", "quit", "answer messagebox no \"Save changes\""}}),
                {}, workdir, place.sizeLimit);
        const Shown shown = Parse(run);
        EXPECT_TRUE(EndedWithBoxes(run, 0, shown.boxes, {{"IpAddresses.txt", row.cause}}, BoxMatch::Among));
        // Said once, though the lists are saved again at the close.
        EXPECT_EQ(std::count_if(shown.boxes.begin(), shown.boxes.end(),
                                [](const std::string& b) { return b.find("IpAddresses.txt") != std::string::npos; }),
                  1);
        if (row.kind == BadOutput::SizeLimit) {
            // The other list, small, is written beside it.
            EXPECT_EQ(ReadFile(place.file), place.existing);
            for (const auto& e : fs::directory_iterator(place.file.parent_path()))
                EXPECT_TRUE(e.path().filename() == "IpAddresses.txt" || e.path().filename() == "NwAddresses.txt")
                    << e.path();
        } else {
            EXPECT_TRUE(Kept(place));
        }
        if (row.kind == BadOutput::FullDisk) {
            EXPECT_TRUE(fs::is_symlink(work / "IpAddresses.txt"));
        }
    }
}

// A new user's first run, on a machine root with nothing in it yet: the search, then File >
// Exit without saving the list: no box but that question, and the network lists saved on C:.
TEST_F(Marovin32Hostile, AFreshMachine)
{
    const fs::path d = dir_.Path() / "fresh";
    fs::create_directories(d / "run");
    fs::permissions(d / "run", fs::perms::owner_all);
    fs::create_directories(d / "home");
    const HostileRun run = Run(d, Steps({kSearched, kQuit}), {}, d / "home");
    EXPECT_TRUE(EndedWithBoxes(run, 0, Parse(run).boxes, {{"Save changes"}}));
    for (const char* list : {"IpAddresses.txt", "NwAddresses.txt"})
        EXPECT_TRUE(fs::is_regular_file(d / "root/c" / list)) << list;
}

// No display: it says what it needs and ends with 2, before anything else.
TEST_F(Marovin32Hostile, NoDisplay)
{
    for (NoDisplay way : kNoDisplays) {
        SCOPED_TRACE(Name(way));
        const HostileRun run = RunHostile(MAROVIN32_PROGRAM, {}, WithoutDisplay(way));
        EXPECT_TRUE(EndedWell(run, "marovin32: needs a display", 2));
    }
}

}  // namespace
