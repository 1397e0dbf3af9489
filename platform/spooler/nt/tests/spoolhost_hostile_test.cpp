// spoolhost fed what hostile input feeds it: each file argument (the
// configuration library, data and help files, devmodes, templates, a job's
// document) bad in every way, each output (--out) where it cannot be written,
// and wrong words. Each case ends with a non-zero exit naming the file and
// changes nothing: the printers already installed still work.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

enum : int { kFailed = 1, kBadInput = 2 };

// A devmode as spoolhost's files hold one: 220 public bytes and 552 private ones.
std::string Devmode(std::size_t extra = 552)
{
    std::string dm(220 + extra, '\0');
    const unsigned char head[] = {0x04,
                                  0x01,
                                  0x0a,
                                  0x04,
                                  0xdc,
                                  0x00,
                                  static_cast<unsigned char>(extra & 0xFF),
                                  static_cast<unsigned char>(extra >> 8)};
    std::memcpy(dm.data() + 64, head, sizeof head);
    return dm;
}

// The cause the reader gives for the kinds the system tells apart.
class SpoolhostHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        options_.env = {{"QUORVEL_ROOT", (dir_ / "root").string()},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"FIXTURE_DRIVER_LOG", (dir_ / "calls").string()},
                        {"FIXTURE_DRIVER_DEVMODE", (dir_ / "back.dm").string()},
                        {"QUORVEL_SPOOL_IDENTITY", "admin"}};
        WriteFile(dir_ / "kel.ppd", "*PPD-Adobe: \"4.3\"\n");
        WriteFile(dir_ / "kel.hlp", "help\n");
        WriteFile(dir_ / "dm.bin", Devmode());
        WriteFile(dir_ / "back.dm", Devmode());
        WriteFile(dir_ / "doc", "the document\n");
        ASSERT_EQ(Run({"add-driver", "Fix", SPOOLHOST_FIXTURE_DRIVER, Ppd()}).exitCode, 0);
        ASSERT_EQ(Run({"add-printer", "P", "Fix", "C:\\P.PRN"}).exitCode, 0);
        ASSERT_EQ(Run({"print", "P", (dir_ / "doc").string()}).exitCode, 0);
    }

    HostileRun Run(const std::vector<std::string>& args, std::uint64_t sizeLimit = 0) const
    {
        HostileOptions o;
        static_cast<ToolOptions&>(o) = options_;
        o.fileSizeLimit = sizeLimit;
        return RunHostile(SPOOLHOST, args, o);
    }

    std::string Ppd() const { return (dir_ / "kel.ppd").string(); }
    fs::path Port() const { return dir_ / "root/c/P.PRN"; }

    fs::path SharedLibrary() const { return dir_ / "root/c/windows/system/spool/drivers/w32x86/2/KELDUIN.DLL"; }

    // What the spooler holds, as a refusal must leave it: the store's dump and the installed
    // printer's answer through its driver (one run of the host's shell for both), the shared
    // library's link and the port's last job. `answered`: whether each of the shell's lines worked.
    std::string State(bool* answered = nullptr) const
    {
        HostileOptions o;
        static_cast<ToolOptions&>(o) = options_;
        o.input = "dump\ncaps P 1\n";
        const HostileRun shell = RunHostile(SPOOLHOST, {"shell"}, o);
        if (answered) *answered = shell.exitCode == 0;
        std::error_code ec;
        return shell.out + "\nlink " + fs::read_symlink(SharedLibrary(), ec).string() + "\nport " + ReadFile(Port());
    }

    // The installed printer still answers through its driver.
    ::testing::AssertionResult DriverWorks() const
    {
        HostileRun caps = Run({"caps", "P", "1"});
        if (caps.exitCode != 0) return ::testing::AssertionFailure() << "caps: " << caps.out << caps.err;
        return ::testing::AssertionSuccess();
    }

    TempDir dir_{"spoolhost-hostile"};
    ToolOptions options_;
};

// A file argument: the words around it ("@" stands for the file), a good
// file's bytes, and the kinds that are valid input there (raw bytes any
// content will do for).
struct FileArgument {
    const char* what;
    std::vector<std::string> args;
    std::string good;
    std::vector<BadInput> valid;
};

std::vector<std::string> With(const std::vector<std::string>& args, const fs::path& file)
{
    std::vector<std::string> out = args;
    for (auto& a : out)
        if (a == "@") a = file.string();
    return out;
}

const std::vector<BadInput> kContentKinds = {BadInput::Empty, BadInput::Garbage, BadInput::Cut, BadInput::LongLine,
                                             BadInput::BadUtf8};

TEST_F(SpoolhostHostile, EveryFileArgumentThatDoesNotReadIsRefusedFirst)
{
    const std::string driver = SPOOLHOST_FIXTURE_DRIVER;
    const std::string dm = Devmode();
    const FileArgument files[] = {
        // The configuration library every driver shares: anything but a whole
        // shared library is refused before the shared one is touched.
        {"CONFIG", {"add-driver", "Bad", "@", Ppd()}, ReadFile(driver), {}},
        // The data and help files are copied as they are: the driver reads them.
        {"DATA", {"add-driver", "Bad", driver, "@"}, "*PPD-Adobe: \"4.3\"\n", kContentKinds},
        {"HELP", {"add-driver", "Bad", driver, Ppd(), "@"}, "help\n", kContentKinds},
        // A document is raw bytes for the port.
        {"document", {"print", "P", "@"}, "the document\n", kContentKinds},
        {"print --devmode", {"print", "P", (dir_ / "doc").string(), "--devmode", "@"}, dm, {}},
        {"caps --devmode", {"caps", "P", "1", "--devmode", "@"}, dm, {}},
        {"set-printer --devmode", {"set-printer", "P", "--devmode", "@"}, dm, {}},
        {"convert --in", {"convert", "P", "convert", "--count", "772", "--in", "@"}, dm, {}},
        {"docprops --in", {"docprops", "P", "--mode", "copy", "--in", "@"}, dm, {}},
        {"advdocprops --in", {"advdocprops", "P", "--in", "@"}, dm, {}},
        // A template is the output buffer's first bytes, whatever they are.
        {"docprops --template", {"docprops", "P", "--mode", "copy", "--template", "@"}, dm, kContentKinds},
    };
    // What a row starts from: the state the last row was seen to leave, taken anew only
    // after a run that was let change it.
    std::string before = State();
    for (const FileArgument& f : files) {
        for (BadInput kind : kBadInputs) {
            SCOPED_TRACE(std::string(f.what) + ", " + Name(kind));
            const fs::path file = MakeBadInput(kind, dir_ / "in" / f.what, f.good);
            const FifoFeed feed(file);  // a pipe is read to its end: the garbage's bytes
            HostileRun run = Run(With(f.args, file));
            if (std::find(f.valid.begin(), f.valid.end(), ToolSees(kind)) != f.valid.end()) {
                EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
                EXPECT_FALSE(run.signalled);
                ASSERT_EQ(Run({"print", "P", (dir_ / "doc").string()}).exitCode, 0);
                before = State();
                continue;
            }
            EXPECT_TRUE(EndedWell(run, file.string(), kBadInput, ReadCause(kind)));
            bool answered = false;
            const std::string after = State(&answered);
            EXPECT_EQ(after, before);
            EXPECT_TRUE(answered) << after;  // the driver still works
            before = after;
        }
    }
}

TEST_F(SpoolhostHostile, ADocumentAndItsDataFilesArriveAsTheyAre)
{
    // The valid kinds above: the port and the driver directory get the bytes.
    for (BadInput kind : kContentKinds) {
        SCOPED_TRACE(Name(kind));
        const fs::path file = MakeBadInput(kind, dir_ / "doc-kinds", "half of a document");
        ASSERT_EQ(Run({"print", "P", file.string()}).exitCode, 0);
        EXPECT_EQ(ReadFile(Port()), ReadFile(file));
        ASSERT_EQ(Run({"add-driver", "Copy", SPOOLHOST_FIXTURE_DRIVER, file.string()}).exitCode, 0);
        EXPECT_EQ(ReadFile(dir_ / "root/c/windows/system/spool/drivers/w32x86/2" / file.filename()), ReadFile(file));
    }
}

TEST_F(SpoolhostHostile, AnOutputThatCannotBeWrittenKeepsTheOldFile)
{
    const std::string old(2048, 'o');
    // convert hands back the fixture's 3000 bytes, more than the size limit.
    WriteFile(dir_ / "back.dm", Devmode(2780));
    struct Output {
        const char* what;
        std::vector<std::string> args;
        std::vector<BadOutput> kinds;
    };
    const std::vector<BadOutput> small = {BadOutput::ReadOnlyFolder, BadOutput::Folder, BadOutput::FullDisk};
    const Output outputs[] = {
        {"convert",
         {"convert", "P", "convert", "--count", "4000", "--out", "@"},
         std::vector<BadOutput>(std::begin(kBadOutputs), std::end(kBadOutputs))},
        // The document calls answer a 772-byte devmode: within the size limit, so
        // that kind is convert's alone.
        {"docprops", {"docprops", "P", "--mode", "copy", "--in", (dir_ / "dm.bin").string(), "--out", "@"}, small},
        {"advdocprops", {"advdocprops", "P", "--out", "@"}, small},
    };
    for (const Output& o : outputs) {
        for (BadOutput kind : o.kinds) {
            SCOPED_TRACE(std::string(o.what) + ", " + Name(kind));
            OutputPlace place = MakeBadOutput(kind, dir_ / "out" / o.what, "out.dm", old);
            HostileRun run = Run(With(o.args, place.path), place.sizeLimit);
            EXPECT_TRUE(EndedWell(run, place.path.string(), kFailed));
            EXPECT_TRUE(Kept(place));
        }
    }
    // A good place gets the whole answer.
    ASSERT_EQ(Run({"convert", "P", "convert", "--count", "4000", "--out", (dir_ / "good.dm").string()}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir_ / "good.dm"), Devmode(2780));
}

TEST_F(SpoolhostHostile, AJobThePortCannotTakeIsHeldAndSaidToHaveFailed)
{
    // The port's file is a folder: the job is kept, the run fails naming the port.
    fs::remove(Port());
    fs::create_directories(Port() / "inside");
    HostileRun run = Run({"print", "P", (dir_ / "doc").string()});
    EXPECT_TRUE(EndedWell(run, "C:\\P.PRN", kFailed, "Is a directory"));
    EXPECT_NE(run.out.find("held"), std::string::npos) << run.out;
    HostileRun jobs = Run({"jobs", "P"});
    EXPECT_NE(jobs.out.find("13 bytes"), std::string::npos) << jobs.out;
}

TEST_F(SpoolhostHostile, WrongWordsAreUsageErrors)
{
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"getdata", "P"}, "getdata"},
        {{"caps", "P", "all", "--bogus"}, "--bogus"},
        {{"setdata", "P", "V", "dword", "99999999999"}, "99999999999"},
        {{"setdata", "P", "V", "binary", "1g"}, "1g"},
        {{"add-form", "F", "99999999999", "10"}, "99999999999"},
        {{"caps", "P", "70000"}, "70000"},
        {{"convert", "P", "convert", "--count", "99999999999"}, "99999999999"},
        {{"resume", "P", "99999999999"}, "99999999999"},
        {{"event", "P", "x"}, "x"},
        {{"frobnicate"}, "frobnicate"},
    };
    const std::string before = State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.named);
        EXPECT_TRUE(EndedWell(Run(c.args), c.named, kBadInput));
    }
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(DriverWorks());
}

TEST_F(SpoolhostHostile, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    HostileOptions o;
    static_cast<ToolOptions&>(o) = options_;
    o.fullOutput = true;
    HostileRun run = RunHostile(SPOOLHOST, {"dump"}, o);
    EXPECT_TRUE(EndedWell(run, "standard output", kFailed, "No space left on device"));
}

}  // namespace
