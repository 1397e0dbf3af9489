// psim fed what hostile input feeds it: each file it reads (the profile, a printer
// profile's oid.dat), each output (the event log, the TFTP store, standard output),
// profiles that say the wrong thing, and wrong command lines. Every case ends well: no
// signal, no hang, a message naming the file and the cause, and nothing of the old files lost.
#include "psim_fixture.h"
#include "tftp_packets.h"

#include "quorvel/testing/hostile.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace psimtest;
using namespace quorvel::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDevice = "127.0.0.2";
constexpr const char* kPassword = "pw";
const std::string kGoodProfile = R"({"devices": [{"ip": "127.0.0.2", "password": "pw", "name": "QPS_HOSTILE"}]})";
const std::string kSysName = "1.3.6.1.2.1.1.5.0";

// Two setting items in the console's form; its half ends inside a line.
const std::string kGoodOidDat =
    "0,1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.0.0,2,4,\r\nEmulation,Printer Emulation,\r\n"
    "4,Auto,1,PCL,2,PostScript,3,HP-GL/2,4,\r\n"
    "1,1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.1.0,2,3,\r\nCopies,Number of Copies,\r\n1,999,copies,\r\n";

std::string PrinterProfile(const fs::path& oidDat)
{
    return R"({"devices": [{"ip": "127.0.0.2"}], "printers": [{"name": "QL0", "ip": "127.0.0.10",)"
           R"( "description": "Quorvel QL-3390e", "version": "1.10"}], "oid_dat": ")" +
           oidDat.string() + "\"}";
}

// What a TFTP write of `file` to the device got back for its last block: 4 an ACK, 5 an ERROR
// (its code in *code), -1 nothing.
int PushOnce(const std::string& file, int* code)
{
    Udp client;
    client.SendTo(Wrq(kPassword), kDevice, 69);
    auto ack = client.Receive(10000);
    if (!ack || Opcode(*ack) != 4 || Number(*ack) != 0) return -1;
    sockaddr_in port = ack->from;
    const int blocks = static_cast<int>(file.size() / 512) + 1;
    for (int b = 1; b <= blocks; ++b) {
        client.SendTo(Data(b, file), port);
        auto reply = client.Receive(10000);
        if (!reply) return -1;
        if (Opcode(*reply) == 5 || b == blocks) {
            *code = Number(*reply);
            return Opcode(*reply);
        }
    }
    return -1;
}

// psim run by the harness with its control channel kept open: its standard input
// is a FIFO the test writes "quit" into once `during` is done. `during` runs once the
// device answers (or not at all when psim ends first).
class Driven {
public:
    explicit Driven(const fs::path& dir) : fifo_(dir / "control")
    {
        fs::create_directories(dir);
        ::mkfifo(fifo_.c_str(), 0600);
    }
    HostileRun Run(const std::vector<std::string>& args, const std::function<void()>& during = {},
                   HostileOptions options = {})
    {
        std::vector<std::string> sh = {"-c", "exec \"$@\" < \"$0\"", fifo_.string(), PsimProgram()};
        sh.insert(sh.end(), args.begin(), args.end());
        auto run = std::async(std::launch::async, [sh, options] { return RunHostile("/bin/sh", sh, options); });
        // Opened by the shell before psim starts; a shell that never starts leaves nothing to wait for.
        const int control = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        if (Answers(run) && during) during();
        const std::string quit = "{\"cmd\": \"quit\"}\n";
        if (control >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(control, quit.data(), quit.size());
            ::close(control);
        }
        return run.get();
    }

private:
    // Whether the device answers a GET, asked again after each silent try, while psim runs.
    static bool Answers(std::future<HostileRun>& run)
    {
        Udp client;
        const auto get = quorvel::sim::Encode(Request(0xA0, {kSysName}, 7));
        while (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            client.SendTo(get, kDevice, 161);
            if (client.Receive(250)) return true;
        }
        return false;
    }
    fs::path fifo_;
};

class PsimHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);  // a psim that ended early closes the control FIFO
        WriteFile(profile_, kGoodProfile);
    }
    fs::path Case(const std::string& name) { return dir_.Path() / name; }
    TempDir dir_{"psim-hostile"};
    fs::path profile_ = dir_.Path() / "profile.json";
};

// Each kind of bad file as the profile: refused before anything is bound, named with the cause.
TEST_F(PsimHostile, BadProfileFiles)
{
    const std::map<BadInput, std::string> causes = {
        {BadInput::Missing, "No such file or directory"},
        {BadInput::Folder, "Is a directory"},
        {BadInput::Unreadable, "Input/output error"},
        {BadInput::Empty, "empty"},
        {BadInput::Garbage, "not JSON"},
        {BadInput::Cut, "not JSON"},
        {BadInput::LongLine, "not JSON"},
        {BadInput::BadUtf8, "not JSON"},
        {BadInput::Device, std::string(ReadCause(BadInput::Device))},
    };
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path bad = MakeBadInput(kind, Case("profile"), kGoodProfile);
        const FifoFeed feed(bad);  // a pipe is read to its end: the garbage's bytes
        const HostileRun run = RunHostile(PsimProgram(), {"--profile", bad.string()});
        EXPECT_TRUE(EndedWell(run, "psim: " + bad.string() + ": ", 1, causes.at(ToolSees(kind))));
        EXPECT_EQ(run.out.find("ready"), std::string::npos);
    }
}

// The printer profile's oid.dat: each kind refused, named with the cause.
TEST_F(PsimHostile, BadOidDatFiles)
{
    const fs::path good = Case("oid.dat");
    WriteFile(good, kGoodOidDat);
    WriteFile(profile_, PrinterProfile(good));
    const HostileRun fine = Driven(Case("fine")).Run({"--profile", profile_.string()});
    ASSERT_EQ(fine.exitCode, 0) << fine.err;
    const std::map<BadInput, std::string> causes = {
        {BadInput::Missing, "No such file or directory"},
        {BadInput::Folder, "Is a directory"},
        {BadInput::Unreadable, "Input/output error"},
        {BadInput::Empty, "no setting item"},
        {BadInput::Garbage, "no setting item"},
        {BadInput::Cut, "cut short"},
        {BadInput::LongLine, "no setting item"},
        {BadInput::BadUtf8, "no setting item"},
        {BadInput::Device, std::string(ReadCause(BadInput::Device))},
    };
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path bad = MakeBadInput(kind, Case("oid"), kGoodOidDat);
        WriteFile(profile_, PrinterProfile(bad));
        const FifoFeed feed(bad);
        const HostileRun run = RunHostile(PsimProgram(), {"--profile", profile_.string()});
        EXPECT_TRUE(EndedWell(run, bad.string(), 1, causes.at(ToolSees(kind))));
        EXPECT_EQ(run.out.find("ready"), std::string::npos);
    }
}

// Profiles whose values are of the wrong kind: the profile, the device and what is wrong.
TEST_F(PsimHostile, ProfilesThatSayTheWrongThing)
{
    struct Row {
        const char* profile;
        const char* says;
    } rows[] = {
        {R"({"devices": [{"ip": 5}]})", R"(device 1: "ip" must be a text, not a number)"},
        {R"({"devices": [{"ip": "127.0.0.2"}, {"name": "B", "ipx_node": 7}]})",
         R"(device 2 (B): "ipx_node" must be a text, not a number)"},
        {R"([{"ip": "127.0.0.2"}])", "a JSON array, not an object"},
        {R"({"devices": {"ip": "127.0.0.2"}})", R"("devices" must be a list, not an object)"},
        {R"({"devices": [{"ip": "127.0.0.2", "name": "A", "faults": {"delay_ms": -5}}]})",
         R"(device 1 (A): switch "delay_ms" must not be negative)"},
        {R"({"devices": [{"ip": "127.0.0.2", "tftp_faults": {"ack_delay_ms": -1}}]})",
         R"(device 1 (127.0.0.2): switch "ack_delay_ms" must not be negative)"},
        {R"({"devices": [{"ip": "127.0.0.2", "faults": {"delay_ms": 1e20}}]})",
         R"(device 1 (127.0.0.2): switch "delay_ms" is out of range)"},
        {R"({"devices": [{"ip": "127.0.0.2", "ports": "3"}]})",
         R"(device 1 (127.0.0.2): "ports" must be a number, not a text)"},
        {R"({"devices": [{"ip": "127.0.0.2", "faults": 3}]})",
         R"(device 1 (127.0.0.2): "faults" must be an object, not a number)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        WriteFile(profile_, row.profile);
        const HostileRun run = RunHostile(PsimProgram(), {"--profile", profile_.string()});
        EXPECT_TRUE(EndedWell(run, "psim: " + profile_.string() + ": ", 1, row.says));
    }
}

// The event log: opened only once every socket is bound, so a run that cannot start keeps the
// old log; a log that cannot be written ends the run with the log named.
TEST_F(PsimHostile, TheEventLog)
{
    const std::string old = std::string(2048, 'e') + "\n";
    {
        // A device on an address this host does not have cannot be bound.
        WriteFile(profile_, R"({"devices": [{"ip": "10.9.9.9"}]})");
        const fs::path log = Case("bind.jsonl");
        WriteFile(log, old);
        const HostileRun run = RunHostile(PsimProgram(), {"--profile", profile_.string(), "--events", log.string()});
        EXPECT_TRUE(EndedWell(run, "10.9.9.9", 1, "cannot bind"));
        EXPECT_EQ(ReadFile(log), old) << "the old log was lost";
        WriteFile(profile_, kGoodProfile);
    }
    const std::map<BadOutput, std::string> causes = {
        {BadOutput::ReadOnlyFolder, "Permission denied"},
        {BadOutput::Folder, "Is a directory"},
        {BadOutput::FullDisk, "No space left on device"},
        {BadOutput::SizeLimit, "File too large"},
    };
    for (BadOutput kind : kBadOutputs) {
        SCOPED_TRACE(Name(kind));
        const OutputPlace place = MakeBadOutput(kind, Case(std::string("events-") + Name(kind)), "events.jsonl", old);
        HostileOptions options;
        options.fileSizeLimit = place.sizeLimit;
        // Requests until psim stops answering: each one is an event.
        const auto more = [] {
            Udp client;
            const auto get = quorvel::sim::Encode(Request(0xA0, {kSysName}, 8));
            for (int i = 0; i < 100; ++i) {
                client.SendTo(get, kDevice, 161);
                if (!client.Receive(2000)) return;
            }
        };
        const HostileRun run =
            Driven(Case(std::string("events-run-") + Name(kind)))
                .Run({"--profile", profile_.string(), "--events", place.path.string()}, more, options);
        if (kind == BadOutput::ReadOnlyFolder) {
            // The log is written where it stands, as its readers follow it: a file that may be
            // written in a folder that may not is replaced by this run's events, as always.
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(ReadFile(place.file).find("\"device\":\"127.0.0.2\""), std::string::npos);
            continue;
        }
        EXPECT_TRUE(EndedWell(run, place.path.string(), 1, causes.at(kind)));
        if (kind == BadOutput::SizeLimit) {
            // The log is replaced once the run is under way (as every run replaces it): what
            // stands there is this run's events up to the limit, never the old ones.
            const std::string now = ReadFile(place.file);
            EXPECT_LE(now.size(), place.sizeLimit);
            EXPECT_EQ(now.find('e' + std::string(10, 'e')), std::string::npos);
        } else {
            EXPECT_TRUE(Kept(place));
        }
    }
}

// The TFTP store: a write that cannot be stored is answered with an ERROR in place of the
// last ACK, so the sender sees it failed; psim names the file and goes on serving.
TEST_F(PsimHostile, TheStore)
{
    std::string firmware;
    for (int i = 0; i < 1500; ++i) firmware += static_cast<char>('A' + i % 23);
    const std::string old(2048, 'o');
    struct Row {
        BadOutput kind;
        const char* cause;
        int code;  // the TFTP error code
    } rows[] = {
        {BadOutput::ReadOnlyFolder, "Permission denied", 2},
        {BadOutput::Folder, "Is a directory", 0},
        {BadOutput::SizeLimit, "File too large", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Name(row.kind));
        const OutputPlace place =
            MakeBadOutput(row.kind, Case(std::string("store-") + Name(row.kind)), "127.0.0.2.bin", old);
        const fs::path store = row.kind == BadOutput::Folder ? place.path.parent_path() : place.file.parent_path();
        HostileOptions options;
        options.fileSizeLimit = place.sizeLimit;
        int answer = -1, code = -1;
        const HostileRun run = Driven(Case(std::string("store-run-") + Name(row.kind)))
                                   .Run(
                                       {"--profile", profile_.string(), "--store", store.string()},
                                       [&] { answer = PushOnce(firmware, &code); }, options);
        EXPECT_EQ(answer, 5) << "the last block was acknowledged, so the sender took it as stored";
        EXPECT_EQ(code, row.code);
        EXPECT_TRUE(EndedWell(run, "127.0.0.2.bin", 0, row.cause));
        EXPECT_TRUE(Kept(place));
        if (row.kind == BadOutput::Folder) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"127.0.0.2.bin"}) << "a temporary was left in the store";
        }
    }
    // A store that is no folder is refused at the start.
    const fs::path file = Case("store-file");
    WriteFile(file, "a file");
    for (const fs::path& notFolder : {fs::path("/dev/full"), file}) {
        SCOPED_TRACE(notFolder);
        const HostileRun run = RunHostile(PsimProgram(), {"--profile", profile_.string(), "--store", notFolder});
        EXPECT_TRUE(EndedWell(run, notFolder.string(), 1, "Not a directory"));
        EXPECT_EQ(run.out.find("ready"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(file), "a file");
}

// A firmware pull the store cannot keep: the server gets an ERROR in place of the last ACK,
// and the event says it was not stored.
TEST_F(PsimHostile, APullTheStoreCannotKeep)
{
    fs::create_directories(Case("served"));
    std::string firmware;
    for (int i = 0; i < 1500; ++i) firmware += static_cast<char>('a' + i % 19);
    WriteFile(Case("served") / "fw.bin", firmware);
    WriteFile(profile_, R"({"devices": [{"ip": "127.0.0.2", "password": "pw"}],)"
                        R"( "tftp_servers": [{"ip": "127.0.0.9", "root": "served"}]})");
    const OutputPlace place = MakeBadOutput(BadOutput::ReadOnlyFolder, Case("pull"), "127.0.0.2.pull", "old pull");
    const fs::path events = Case("pull-events.jsonl");
    auto pulled = [&events] { return ReadFile(events).find("\"op\":\"pull\"") != std::string::npos; };
    bool ended = false;
    const HostileRun run =
        Driven(Case("pull-run"))
            .Run({"--profile", profile_.string(), "--store", place.file.parent_path().string(), "--events",
                  events.string()},
                 [&] {
                     Udp client;
                     client.SendTo(quorvel::sim::Encode(SetRequest({Octets("1.3.6.1.4.1.1240.2.3.4.1.6.0", kPassword),
                                                                    Ip("1.3.6.1.4.1.1240.2.3.4.6.1.0", "127.0.0.9"),
                                                                    Octets("1.3.6.1.4.1.1240.2.3.4.6.3.0", "fw.bin"),
                                                                    Integer("1.3.6.1.4.1.1240.2.3.4.6.4.0", 0x464C)},
                                                                   9)),
                                   kDevice, 161);
                     ended = PollUntil(pulled);
                 });
    ASSERT_TRUE(ended) << ReadFile(events);
    const std::string log = ReadFile(events);
    EXPECT_NE(log.find("\"result\":\"not stored: " + place.file.string() + ": Permission denied\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("\"op\":\"client_error\""), std::string::npos) << "the server was not told";
    EXPECT_TRUE(EndedWell(run, "127.0.0.2.pull", 0, "Permission denied"));
    EXPECT_TRUE(Kept(place));
}

// Standard output that cannot be written: the run fails instead of serving unseen.
TEST_F(PsimHostile, StandardOutput)
{
    HostileOptions options;
    options.fullOutput = true;
    const HostileRun run = RunHostile(PsimProgram(), {"--profile", profile_.string()}, options);
    EXPECT_TRUE(EndedWell(run, "psim: standard output", 1, "No space left on device"));
}

TEST_F(PsimHostile, WrongCommandLines)
{
    struct Row {
        std::vector<std::string> args;
        const char* named;
    } rows[] = {
        {{}, "usage: psim"},
        {{"--profile"}, "--profile needs a value"},
        {{"--events"}, "--events needs a value"},
        {{"--profile", "p.json", "--bogus"}, "unknown argument --bogus"},
        {{"--profile", "p.json", "extra"}, "unknown argument extra"},
        {{"--events", "e.jsonl"}, "usage: psim"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        const HostileRun run = RunHostile(PsimProgram(), row.args);
        EXPECT_TRUE(EndedWell(run, row.named, 2));
    }
}

}  // namespace
