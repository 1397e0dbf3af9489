// netctl fed what hostile input feeds it: the network's files (settings,
// shares, scripts, the log) damaged or where they cannot be written, and
// words it must refuse. Each case ends with a non-zero exit naming what
// failed, and leaves the network as it was: no folder, share or setting half
// made.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

enum : int { kFailed = 1, kBadInput = 2 };

std::string_view Cause(BadInput kind)
{
    switch (kind) {
        case BadInput::Folder: return "Is a directory";
        case BadInput::Unreadable: return "Input/output error";
        case BadInput::Device: return ReadCause(kind);
        default: return {};
    }
}

class NetctlHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        net_ = dir_ / "root/net";
        options_.env = {{"QUORVEL_ROOT", (dir_ / "root").string()}};
        ASSERT_EQ(Run({"share", "WG", "SRV1", "LASER", "print", "the laser"}).exitCode, 0);
        ASSERT_EQ(Run({"set", "batch", "2"}).exitCode, 0);
    }
    HostileRun Run(const std::vector<std::string>& args, std::uint64_t sizeLimit = 0) const
    {
        HostileOptions o = options_;
        o.fileSizeLimit = sizeLimit;
        return RunHostile(NETCTL, args, o);
    }

    // Every file and folder under the network's folder, with the files' bytes.
    std::string Tree() const
    {
        std::string out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(net_, ec), end; !ec && it != end; it.increment(ec)) {
            out += it->path().lexically_relative(net_).string();
            if (it->is_symlink())
                out += " -> " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                out += ": " + ReadFile(it->path());
            out += "\n";
        }
        return out;
    }

    TempDir dir_{"netctl-hostile"};
    fs::path net_;
    HostileOptions options_;
};

TEST_F(NetctlHostile, WordsThatWouldMakeAnotherEntryAreRefusedFirst)
{
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"share", "WG", "SRV2", "LASER2", "bogus"}, "bogus"},
        {{"share", "WG2", "SRV2", "LASER2", "print", "two\nlines"}, "comment"},
        {{"share", "WG2", "SRV2", "LASER2", "print", "c", "extra"}, "share"},
        {{"share", "WG2", "..", "LASER2"}, ".."},
        {{"set", "evil\nbatch", "9"}, "key"},
        {{"set", "a=b", "9"}, "key"},
        {{"set", "", "9"}, "key"},
        {{"set", "delay_ms", "1\nbatch=9"}, "value"},
        {{"script", "\\\\SRV1\\LASER", "99999999999"}, "99999999999"},
        {{"script", "\\\\SRV1\\LASER", "x"}, "x"},
        {{"share", "WG", "SRV"}, "share"},
        {{"frobnicate"}, "frobnicate"},
        // A name with a line break, as `set` refuses one.
        {{"share", "WG", "SRV2\nX", "LASER2"}, "share: a name holds no line break"},
        {{"share", "WG", "SRV2", "LASER\r2"}, "share: a name holds no line break"},
        {{"server-off", "SRV1\nSRV2"}, "server-off: a name holds no line break"},
        {{"connect", "LPT3:", "\\\\SRV1\nX\\LASER"}, "connect: a name holds no line break"},
        {{"script", "\\\\SRV1\\LASER\n", "5"}, "script: a name holds no line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.named);
        const std::string before = Tree();
        EXPECT_TRUE(EndedWell(Run(c.args), c.named, kBadInput));
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(NetctlHostile, DamagedSettingsAreNotSavedOver)
{
    const fs::path settings = net_ / ".settings";
    const std::string good = "batch=2\ndelay_ms=5\n";
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        PlaceBadInput(kind, settings, dir_ / "in", good);
        const std::string before = Tree();
        const FifoFeed feed(settings);  // read to its end: the garbage's bytes
        HostileRun run = Run({"set", "fail_enum", "3"});
        // No settings, none at all, or lines of KEY=VALUE (whatever bytes the
        // key and value hold) read: the new one is added to them.
        const BadInput seen = ToolSees(kind);
        if (seen == BadInput::Missing || seen == BadInput::Empty || seen == BadInput::BadUtf8) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const std::string now = ReadFile(settings);
            EXPECT_NE(now.find("fail_enum=3\n"), std::string::npos);
            continue;
        }
        EXPECT_TRUE(EndedWell(run, settings.string(), kFailed, Cause(kind)));
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(NetctlHostile, AFileThatCannotBeWrittenIsKept)
{
    // Each of netctl's files where the harness would put it: its folder read-
    // only, a folder in its place, the full disk (a link to it), an old file
    // larger than the file-size limit.
    const std::string old(2048, 'o');
    std::vector<std::string> script = {"script", "\\\\SRV1\\LASER"};
    for (int i = 0; i < 400; ++i) script.push_back("1234");  // a script larger than the limit
    const struct {
        const char* what;
        fs::path file;
        std::vector<std::string> args;
    } outputs[] = {
        {"settings", net_ / ".settings", {"set", "batch", std::string(2048, '7')}},
        {"share", net_ / "WG/SRV1/LASER/.share", {"share", "WG", "SRV1", "LASER", "print", std::string(2048, 'c')}},
        {"script", net_ / "WG/SRV1/LASER/.script", script},
    };
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const auto& o : outputs) {
        for (BadOutput kind : kBadOutputs) {
            SCOPED_TRACE(std::string(o.what) + ", " + Name(kind));
            fs::remove_all(o.file);
            std::uint64_t limit = 0;
            switch (kind) {
                case BadOutput::ReadOnlyFolder:
                    WriteFile(o.file, "batch=2\n");
                    fs::permissions(o.file.parent_path(), writable, fs::perm_options::remove);
                    break;
                case BadOutput::Folder:
                    fs::create_directories(o.file);
                    WriteFile(o.file / "kept.txt", old);
                    break;
                case BadOutput::FullDisk: fs::create_symlink("/dev/full", o.file); break;
                case BadOutput::SizeLimit:
                    WriteFile(o.file, "batch=" + old + "\n");
                    limit = 1024;
                    break;
            }
            const std::string before = Tree();
            HostileRun run = Run(o.args, limit);
            fs::permissions(o.file.parent_path(), fs::perms::owner_write, fs::perm_options::add);
            EXPECT_TRUE(EndedWell(run, o.file.string(), kFailed));
            EXPECT_EQ(Tree(), before);
            fs::remove_all(o.file);
        }
    }
}

TEST_F(NetctlHostile, AFolderThatCannotBeWrittenTakesNoShare)
{
    const fs::path wg = net_ / "WG";
    const std::string before = Tree();
    fs::permissions(wg, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(EndedWell(Run({"share", "WG", "SRV2", "LASER2"}), "SRV2", kFailed, "Permission denied"));
    fs::permissions(wg, fs::perms::owner_write, fs::perm_options::add);
    // The server's folder cannot be written: it cannot be switched off.
    fs::permissions(wg / "SRV1", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(EndedWell(Run({"server-off", "SRV1"}), ".off", kFailed, "Permission denied"));
    EXPECT_TRUE(EndedWell(Run({"share", "WG", "SRV1", "INK"}), "INK", kFailed, "Permission denied"));
    fs::permissions(wg / "SRV1", fs::perms::owner_write, fs::perm_options::add);
    // The share's own folder cannot be written: its description stays.
    const fs::path share = wg / "SRV1/LASER";
    fs::permissions(share, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(EndedWell(Run({"share", "WG", "SRV1", "LASER", "disk"}), ".share", kFailed, "Permission denied"));
    EXPECT_TRUE(EndedWell(Run({"script", "\\\\SRV1\\LASER", "5"}), ".script", kFailed, "Permission denied"));
    fs::permissions(share, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Tree(), before);
}

TEST_F(NetctlHostile, AConnectionTheNetworkRefusesIsNotMade)
{
    const fs::path connections = net_ / ".connections";
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string named, cause;
    } cases[] = {
        {"no such share", {"connect", "LPT3:", "\\\\SRV1\\NOPE"}, "\\\\SRV1\\NOPE", "error 67, the network name"},
        {"no such server", {"connect", "LPT3:", "\\\\NOSRV\\LASER"}, "\\\\NOSRV\\LASER", "error 53, the network path"},
        {"a folder that cannot be written",
         {"connect", "LPT3:", "\\\\SRV1\\LASER"},
         (connections / "LPT3").string(),
         "Permission denied"},
    };
    ASSERT_EQ(Run({"connect", "LPT2:", "\\\\SRV1\\LASER"}).exitCode, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(connections, writable,
                        c.cause == "Permission denied" ? fs::perm_options::remove : fs::perm_options::add);
        const std::string before = Tree();
        HostileRun run = Run(c.args);
        fs::permissions(connections, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_TRUE(EndedWell(run, c.named, kFailed, c.cause));
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(NetctlHostile, ReadsThatFailAreNamed)
{
    // The log: none yet is an empty log; a folder or a read that fails is named.
    HostileRun none = Run({"log"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    fs::create_directories(net_ / ".log/inside");
    EXPECT_TRUE(EndedWell(Run({"log"}), (net_ / ".log").string(), kFailed, "Is a directory"));
    fs::remove_all(net_ / ".log");
    fs::create_symlink("/proc/self/mem", net_ / ".log");
    EXPECT_TRUE(EndedWell(Run({"log"}), (net_ / ".log").string(), kFailed, "Input/output error"));
    // A share's description that does not read, in the listing of the whole state.
    const fs::path share = net_ / "WG/SRV1/LASER/.share";
    fs::remove(share);
    fs::create_symlink("/proc/self/mem", share);
    HostileRun state = Run({"state"});
    EXPECT_TRUE(EndedWell(state, share.string(), kFailed, "Input/output error"));
}

TEST_F(NetctlHostile, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    HostileOptions o = options_;
    o.fullOutput = true;
    HostileRun run = RunHostile(NETCTL, {"state"}, o);
    EXPECT_TRUE(EndedWell(run, "standard output", kFailed, "No space left on device"));
}

}  // namespace
