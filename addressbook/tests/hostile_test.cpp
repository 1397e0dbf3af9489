// The ombrel program fed what hostile input feeds it, each of its files in
// turn: personal.inf and group.inf as read and as saved, loskin.ini, the three
// imports and the hand-back file, and a run with no display. Each run is a
// child process driven by a script, its boxes read back from the record; a row
// checks that the run ended by itself with its exit code, that each box names
// the file and the cause, and that what stood in the files' folders before the
// run is there byte for byte.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

std::string U32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char(v >> (8 * i) & 0xFF);
    return s;
}
std::string Z(const std::string& s) { return s + '\0'; }
std::string Person(const std::string& service, const std::string& email, const std::string& memo = "")
{
    return Z(service) + Z(email) + Z(";;") + Z(memo);
}

const std::string kPersonal = U32(2) + Person("anna", "anna@example.com", "friend") + Person("bert", "bert@b.org");
const std::string kGroup = U32(1) + Z("Team") + Z("the team") + U32(2) + U32(10) + Z("anna") + Z("bert");
// More than the 1 KB the size-limit rows allow, so that any save passes it.
std::string BigPersonal()
{
    std::string s = U32(12);
    for (int i = 0; i < 12; ++i) s += Person("p" + std::to_string(i), "p@example.com", std::string(100, 'm'));
    return s;
}
std::string BigGroup()
{
    std::string s = U32(12);
    for (int i = 0; i < 12; ++i) s += Z("g" + std::to_string(i)) + Z(std::string(100, 'm')) + U32(0) + U32(0);
    return s;
}

const std::string kCard =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lind;Eva;M\r\nFN:eva\r\nNOTE:from a card\r\n"
    "EMAIL;PREF;INTERNET:eva@lind.example\r\nEND:VCARD\r\n";
const std::string kNetscape =
    "<DL><DT><A HREF=\"mailto:olga@o.example\" NICKNAME=\"o\">olga</A>\n"
    "<DT><A HREF=\"mailto:piet@p.example\">piet</A>\n</DL>\n";
const std::string kEudora = "alias zed zed@z.example\r\nalias yan yan@y.example\r\n";

// What a box of the record must say: the file it names and the cause.
using Said = std::vector<std::string>;

struct OmbrelRun {
    HostileRun run;
    std::vector<QJsonObject> record;
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const QJsonObject& o : record)
            if (o.value("kind").toString() == "messagebox") out.push_back(o.value("text").toString().toStdString());
        return out;
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> out;
        for (const QJsonObject& o : record)
            if (o.value("kind").toString() == "rows")
                for (const QVariant& v : o.value("args").toArray().toVariantList())
                    out.push_back(v.toString().toStdString());
        return out;
    }
};

// A script step answering the next box that says `cause`.
std::string Answer(const Said& s) { return "answer messagebox ok \"" + s.back() + "\"\n"; }

class OmbrelHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application();
        ASSERT_TRUE(work_.Valid());
        fs::create_directories(Runtime());
        ::chmod(Runtime().c_str(), 0700);
        fs::create_directories(Root() / "c" / "windows");
    }
    // Read-only folders a row left, so that the folder can go.
    void TearDown() override { MakeWritable(work_.Path()); }

    fs::path Root() const { return work_ / "root"; }
    fs::path Runtime() const { return work_ / "run"; }
    fs::path Book() const { return Root() / "c" / "Book"; }

    std::map<std::string, std::string> Env(const fs::path& script) const
    {
        return {{"QUORVEL_ROOT", Root().string()},
                {"XDG_RUNTIME_DIR", Runtime().string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"QUORVEL_UI_SCRIPT", script.string()},
                // On standard error: a record file would meet the size limit of a row.
                {"QUORVEL_UI_RECORD", "/dev/stderr"},
                {"QUORVEL_UI_SHOTS", (work_ / "shots").string()},
                {"QUORVEL_UI_TIMEOUT", "15"}};
    }

    // One run of ombrel in `folder` with the script.
    OmbrelRun Run(const fs::path& folder, const std::string& script, std::vector<std::string> args = {},
                  std::uint64_t sizeLimit = 0)
    {
        const fs::path file = work_ / ("run" + std::to_string(++runs_) + ".script");
        WriteFile(file, script);
        HostileOptions o;
        o.env = Env(file);
        o.workdir = folder;
        o.fileSizeLimit = sizeLimit;
        o.timeoutMs = 120000;
        OmbrelRun r;
        r.run = RunHostile(OMBREL, args, o);
        std::istringstream lines(r.run.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("{\"", 0) == 0)
                r.record.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return r;
    }

    // The bad input of a kind at `at` (a folder, a link for the unreadable kind, nothing when missing).
    void PlaceBadInput(BadInput kind, const fs::path& at, const std::string& good)
    {
        quorvel::testing::PlaceBadInput(kind, at, work_ / "inputs" / std::to_string(++runs_), good);
    }

    TempDir work_{"ombrel-hostile"};
    int runs_ = 0;
};

const std::string kOpenAndQuit = "window QvAddressBook\nrows 190\nquit\n";

// What reading a damaged book file says (its own reason), and what a file that cannot be read says.
std::string BookCause(BadInput kind)
{
    switch (kind) {
        case BadInput::Missing: return {};
        case BadInput::Folder: return "Is a directory";
        case BadInput::Unreadable: return "Input/output error";
        case BadInput::Fifo:
        case BadInput::Device: return std::string(ReadCause(kind, Reader::Window));
        default: return "is damaged";
    }
}

TEST_F(OmbrelHostile, TheBookFilesAsRead)
{
    for (const char* name : {"personal.inf", "group.inf"}) {
        const bool personal = std::string(name) == "personal.inf";
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(std::string(name) + " " + Name(kind));
            std::error_code ec;
            fs::remove_all(Book(), ec);
            fs::create_directories(Book());
            if (!personal) WriteFile(Book() / "personal.inf", kPersonal);
            PlaceBadInput(kind, Book() / name, personal ? kPersonal : kGroup);
            const auto before = Snapshot(Book());
            // Missing: the book starts without it, as the first run does, and says nothing.
            std::vector<Said> said;
            if (kind != BadInput::Missing) said.push_back({std::string("C:\\Book\\") + name, BookCause(kind)});
            std::string script;
            for (const Said& s : said) script += Answer(s);
            const FifoFeed feed(Book() / name);
            const OmbrelRun r = Run(Book(), script + kOpenAndQuit);
            EXPECT_TRUE(EndedWithBoxes(r.run, said.empty() ? 0 : 1, r.Boxes(), said));
            EXPECT_EQ(Snapshot(Book()), before) << "nothing in the book's folder changes while nothing is changed";
            // The persons stay when only group.inf is bad.
            if (!personal) {
                EXPECT_EQ(r.Rows().size(), 2u);
            }
        }
    }
}

TEST_F(OmbrelHostile, TheSettingsFileAsRead)
{
    // The settings keep no data of the user's and their trouble is silent: the
    // book opens with the default placement. A file that could not be read is
    // never replaced.
    const fs::path ini = Root() / "c" / "windows" / "loskin.ini";
    const std::string good =
        "[window]\r\nx=10\r\ny=10\r\nwidth=400\r\nheight=300\r\nzoom=0\r\n[Application]\r\nlanguage=0\r\n";
    struct Row {
        std::string what;
        std::function<void()> make;
        bool kept;
    };
    std::vector<Row> rows;
    for (BadInput kind : kBadInputs)
        rows.push_back({Name(kind), [this, kind, ini, good] { PlaceBadInput(kind, ini, good); },
                        kind == BadInput::Folder || kind == BadInput::Unreadable || kind == BadInput::Fifo ||
                            kind == BadInput::Device});
    rows.push_back({"no right to read it",
                    [ini, good] {
                        WriteFile(ini, good);
                        fs::permissions(ini, fs::perms::owner_write);
                    },
                    true});
    fs::create_directories(Book());
    WriteFile(Book() / "personal.inf", kPersonal);
    for (const Row& row : rows) {
        SCOPED_TRACE("loskin.ini " + row.what);
        row.make();
        const auto before = Snapshot(ini.parent_path());
        const FifoFeed feed(ini);
        const OmbrelRun r = Run(Book(), kOpenAndQuit);
        EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Boxes(), {}));
        EXPECT_EQ(r.Rows().size(), 2u);
        if (row.kept) {
            EXPECT_EQ(Snapshot(ini.parent_path()), before);
        }
        std::error_code ec;
        fs::permissions(ini, fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

TEST_F(OmbrelHostile, TheImportsFiles)
{
    struct Source {
        int command;
        const char* extension;
        std::string good;
    } sources[] = {{106, "vcf", kCard}, {107, "htm", kNetscape}, {108, "txt", kEudora}};
    for (const Source& s : sources) {
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(std::to_string(s.command) + " " + Name(kind));
            std::error_code ec;
            fs::remove_all(Book(), ec);
            WriteFile(Book() / "personal.inf", kPersonal);
            // With the source's extension, which the file dialog adds to a name without one.
            const fs::path file = work_ / "imports" / (std::string("bad-") + Name(kind) + "." + s.extension);
            PlaceBadInput(kind, file, s.good);
            const auto before = Snapshot(Book());
            // A file that cannot be read says so; one that holds nothing to
            // import imports nothing and says nothing, as a file chosen that is
            // gone by then.
            std::vector<Said> said;
            if (kind == BadInput::Folder) said.push_back({file.string(), "Is a directory"});
            if (kind == BadInput::Unreadable) said.push_back({file.string(), "Input/output error"});
            // A pipe or a device is refused at once, never waited on.
            if (kind == BadInput::Fifo || kind == BadInput::Device)
                said.push_back({file.string(), std::string(ReadCause(kind, Reader::Window))});
            // A card cut short is no card: its address would be cut too.
            if (kind == BadInput::Cut && s.command == 106) said.push_back({file.string(), "the file is cut"});
            std::string script = "window QvAddressBook\ncommand " + std::to_string(s.command) + "\nanswer file \"" +
                                 file.string() + "\"\n";
            for (const Said& x : said) script += Answer(x);
            const FifoFeed feed(file);
            const OmbrelRun r = Run(Book(), script + kOpenAndQuit);
            EXPECT_TRUE(EndedWithBoxes(r.run, said.empty() ? 0 : 1, r.Boxes(), said));
            // A cut file imports what is whole in it; a cut card nothing.
            if (kind != BadInput::Cut || s.command == 106) {
                EXPECT_EQ(Snapshot(Book()), before);
            }
        }
    }
}

TEST_F(OmbrelHostile, ACardWithLineFeedsAloneImports)
{
    WriteFile(Book() / "personal.inf", kPersonal);
    std::string card = kCard;
    for (std::size_t at; (at = card.find("\r\n")) != std::string::npos;) card.erase(at, 1);
    WriteFile(work_ / "lf.vcf", card);
    const OmbrelRun r = Run(Book(), "window QvAddressBook\ncommand 106\nanswer file \"" + (work_ / "lf.vcf").string() +
                                        "\"\n" + kOpenAndQuit);
    EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Boxes(), {}));
    EXPECT_EQ(r.Rows(), (std::vector<std::string>{"eva", "anna", "bert"}));
}

// A change that saves the file: a new person (personal.inf) or a new group (group.inf).
std::string Change(bool personal)
{
    return personal ? "command 100\ndialog P_PROPDLG_EG\ntext 100 zed\ntext 101 zed@z.example\npress 1\n"
                    : "command 101\ndialog G_PROPDLG_EG\ntext 100 Crew\npress 1\n";
}

TEST_F(OmbrelHostile, TheBookFilesAsSaved)
{
    for (const char* name : {"personal.inf", "group.inf"}) {
        const bool personal = std::string(name) == "personal.inf";
        for (BadOutput kind : kBadOutputs) {
            SCOPED_TRACE(std::string(name) + " " + Name(kind));
            const std::string existing = personal ? BigPersonal() : BigGroup();
            const fs::path under = Root() / "c" / (std::string(name) + "-" + Name(kind));
            OutputPlace place = MakeBadOutput(kind, under, name, existing);
            fs::path folder = place.path.parent_path();
            if (kind == BadOutput::FullDisk) {  // the book's file a link to the full device
                folder = under / "full";
                fs::create_directories(folder);
                fs::create_symlink("/dev/full", folder / name);
            }
            const std::string windowsFolder = "C:\\" + fs::relative(folder, Root() / "c").string();
            std::string windows = windowsFolder;
            for (char& c : windows)
                if (c == '/') c = '\\';
            const std::string file = windows + "\\" + name;
            // group.inf is read with the persons beside it.
            if (!personal) {
                std::error_code ec;
                fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ec);
                WriteFile(folder / "personal.inf", kPersonal);
                if (kind == BadOutput::ReadOnlyFolder)
                    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove, ec);
            }
            const auto before = Snapshot(folder);
            std::vector<Said> atLoad, atSave;
            switch (kind) {
                case BadOutput::ReadOnlyFolder: atSave = {{file, "Permission denied"}}; break;
                case BadOutput::Folder: atLoad = atSave = {{file, "Is a directory"}}; break;
                // The full disk is a device: refused at once when the book reads it.
                case BadOutput::FullDisk: atLoad = atSave = {{file, "Not a regular file"}}; break;
                case BadOutput::SizeLimit: atSave = {{file, "File too large"}}; break;
            }
            std::string script;
            for (const Said& s : atLoad) script += Answer(s);
            script += "window QvAddressBook\n" + Change(personal);
            for (const Said& s : atSave) script += Answer(s);
            std::vector<Said> said = atLoad;
            said.insert(said.end(), atSave.begin(), atSave.end());
            const OmbrelRun r = Run(folder, script + kOpenAndQuit, {}, place.sizeLimit);
            EXPECT_TRUE(EndedWithBoxes(r.run, 1, r.Boxes(), said));
            EXPECT_EQ(Snapshot(folder), before);
            if (personal) {
                EXPECT_TRUE(Kept(place));
            }
            struct stat st {};
            EXPECT_TRUE(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
        }
    }
}

TEST_F(OmbrelHostile, TheHandBackFile)
{
    for (BadOutput kind : kBadOutputs) {
        SCOPED_TRACE(Name(kind));
        std::error_code ec;
        const fs::path drive = Root() / "c";
        fs::permissions(drive, fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove_all(drive / "TempFile", ec);
        WriteFile(Book() / "personal.inf", kPersonal);
        const std::string existing(2048, 'x');
        switch (kind) {
            case BadOutput::ReadOnlyFolder:
                WriteFile(drive / "TempFile", existing);
                fs::permissions(drive, fs::perms::owner_write, fs::perm_options::remove);
                break;
            case BadOutput::Folder: WriteFile(drive / "TempFile" / "kept.txt", existing); break;
            case BadOutput::FullDisk: fs::create_symlink("/dev/full", drive / "TempFile"); break;
            case BadOutput::SizeLimit: WriteFile(drive / "TempFile", existing); break;
        }
        std::map<std::string, std::string> before;
        for (const auto& [n, bytes] : Snapshot(drive))
            if (n.rfind("TempFile", 0) == 0) before[n] = bytes;
        // The port's window, which takes the hand-back.
        QProcess port;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEL_ROOT", QString::fromStdString(Root().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        port.setProcessEnvironment(env);
        port.start(FAKEPORT, {"PortClass", "1"});
        ASSERT_TRUE(port.waitForReadyRead(30000));
        ASSERT_EQ(port.readLine().trimmed(), "ready");

        std::vector<Said> said;
        switch (kind) {
            case BadOutput::ReadOnlyFolder: said = {{"c:\\TempFile", "Permission denied"}}; break;
            case BadOutput::Folder: said = {{"c:\\TempFile", "Is a directory"}}; break;
            case BadOutput::FullDisk: said = {{"c:\\TempFile", "No space left on device"}}; break;
            case BadOutput::SizeLimit: break;  // the file is far smaller than the limit: handed back
        }
        std::string script = "window QvAddressBook\nselect 190 anna\npress 186\npress 188\n";
        for (const Said& s : said) script += Answer(s) + "window QvAddressBook\nquit\n";
        const OmbrelRun r = Run(Book(), script, {"/p"}, kind == BadOutput::SizeLimit ? 1024 : 0);
        EXPECT_TRUE(EndedWithBoxes(r.run, said.empty() ? 0 : 1, r.Boxes(), said));
        if (!said.empty()) port.write("quit\n");
        ASSERT_TRUE(port.waitForFinished(30000));
        const std::string got = port.readAllStandardOutput().toStdString();
        if (said.empty()) {
            EXPECT_NE(got.find("got"), std::string::npos) << got;
            EXPECT_EQ(ReadFile(drive / "TempFile"), std::string("anna@example.com,\0", 18));
        } else {
            EXPECT_EQ(got.find("got"), std::string::npos) << "nothing is handed back: " << got;
            std::map<std::string, std::string> after;
            for (const auto& [n, bytes] : Snapshot(drive))
                if (n.rfind("TempFile", 0) == 0 || n.rfind(".TempFile", 0) == 0) after[n] = bytes;
            EXPECT_EQ(after, before);
        }
        fs::permissions(drive, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

// A new user's first run, on a machine root with nothing in it yet, from a folder outside it:
// opened and closed with no box, and its settings saved in the Windows folder.
TEST_F(OmbrelHostile, AFreshMachine)
{
    std::error_code ec;
    fs::remove_all(Root(), ec);
    fs::create_directories(work_ / "home");
    const OmbrelRun r = Run(work_ / "home", kOpenAndQuit);
    EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Boxes(), {}));
    EXPECT_TRUE(fs::is_regular_file(Root() / "c" / "windows" / "loskin.ini"));
}

TEST_F(OmbrelHostile, WordsItDoesNotKnowStartTheBookAlone)
{
    // Anything but exactly "/p" or "/o" is the book alone: no partner is looked for.
    WriteFile(Book() / "personal.inf", kPersonal);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/p", "extra"}, {"/x"}, {"-p"}, {std::string(4096, 'p')}}) {
        const OmbrelRun r = Run(Book(), kOpenAndQuit, args);
        EXPECT_TRUE(EndedWithBoxes(r.run, 0, r.Boxes(), {})) << args[0];
        EXPECT_EQ(r.Rows().size(), 2u);
    }
}

TEST_F(OmbrelHostile, WithoutADisplayItSaysSoAndEnds)
{
    WriteFile(Book() / "personal.inf", kPersonal);
    const auto before = Snapshot(Root());
    struct {
        const char* what;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"none set", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
        {"a display no server answers", {{"DISPLAY", ":93"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileOptions o;
        o.env = c.env;
        o.env["QUORVEL_ROOT"] = Root().string();
        o.env["XDG_RUNTIME_DIR"] = Runtime().string();
        o.workdir = Book();
        const HostileRun r = RunHostile(OMBREL, {}, o);
        EXPECT_TRUE(EndedWell(r, "ombrel", 2, "display"));
        EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(Root()), before);
    }
}

}  // namespace
