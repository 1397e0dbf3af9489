/*
 * Builds inputs that cannot be read properly and outputs that cannot be written, runs a program
 * against them, and judges how it ended. A test makes the bad file or place, calls RunHostile, and
 * hands the result to EndedWell, or to EndedWithBoxes with the message boxes RecordedBoxes found
 * in its stderr. Kept then checks that a failed save left the old output alone. A FIFO input also
 * needs a FifoFeed alive during the run, and a size limit works only once it is passed on in the
 * run's options.
 */
#include "quorvel/testing/hostile.h"

#include "quorvel/testing/tempdir.h"

#include "tool_private.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::testing {

namespace {

// The same bytes every run, so a failure repeats.
std::string Garbage(std::size_t n)
{
    std::mt19937 gen(20261217);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

// Sorted, because a folder lists its entries in no fixed order. A folder that cannot be read gives
// an empty list.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// MakeBadInput builds file names from these words, such as "bad-cut", so changing one changes a
// path.
const char* Name(BadInput kind)
{
    switch (kind) {
        case BadInput::Missing: return "missing";
        case BadInput::Empty: return "empty";
        case BadInput::Folder: return "folder";
        case BadInput::Unreadable: return "unreadable";
        case BadInput::Garbage: return "garbage";
        case BadInput::Cut: return "cut";
        case BadInput::LongLine: return "long-line";
        case BadInput::BadUtf8: return "bad-utf8";
        case BadInput::Fifo: return "fifo";
        case BadInput::Device: return "device";
    }
    return "?";
}

const char* Name(BadOutput kind)
{
    switch (kind) {
        case BadOutput::ReadOnlyFolder: return "read-only-folder";
        case BadOutput::Folder: return "folder";
        case BadOutput::FullDisk: return "full-disk";
        case BadOutput::SizeLimit: return "size-limit";
    }
    return "?";
}

// The system's words for why reading fails, or empty where no particular cause is expected. The
// FIFO and the device depend on the reader: Window turns both away for not being regular files,
// while another reader gets bytes from the FIFO and meets a size limit on the endless device.
std::string_view ReadCause(BadInput kind, Reader reader)
{
    switch (kind) {
        case BadInput::Fifo: return reader == Reader::Window ? "Not a regular file" : "";
        case BadInput::Device: return reader == Reader::Window ? "Not a regular file" : "File too large";
        case BadInput::Missing: return "No such file or directory";
        case BadInput::Folder: return "Is a directory";
        case BadInput::Unreadable: return "Input/output error";
        default: return {};
    }
}

std::string_view SaveCause(BadOutput kind)
{
    switch (kind) {
        case BadOutput::ReadOnlyFolder: return "read-only";
        case BadOutput::Folder: return "Is a directory";
        case BadOutput::FullDisk: return "The disk is full.";
        case BadOutput::SizeLimit: return "File too large";
    }
    return {};
}

// Whoever opens the FIFO receives FifoFeed's bytes, the same 4096 that the garbage file holds.
BadInput ToolSees(BadInput kind) { return kind == BadInput::Fifo ? BadInput::Garbage : kind; }

// True where the read itself fails. Empty, cut or garbled files read normally, so they give false;
// so does Missing, although ReadCause has words for it.
bool ReadRefuses(BadInput kind, Reader reader)
{
    return kind == BadInput::Folder || kind == BadInput::Unreadable || kind == BadInput::Device ||
           (kind == BadInput::Fifo && reader == Reader::Window);
}

FifoFeed::FifoFeed(const fs::path& path)
{
    std::error_code ec;
    // Any other kind of path starts no thread, so a feed can be set up for every kind of input
    // alike.
    if (!fs::is_fifo(path, ec)) return;
    // The FIFO itself, so the feed reaches it even once its name is gone.
    fd_ = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd_ < 0) return;
    // An O_PATH descriptor cannot be written to; opening it again through /proc gives a real end
    // of the same FIFO.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    writer_ = std::thread([self] {
        // A reader that refused the FIFO at once is gone before the write: EPIPE, not a signal.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask belongs to this thread alone, so the rest of the test keeps its own signal
        // handling.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd;
        // Blocks until some reader opens the FIFO, which is why this runs on a thread of its own.
        do fd = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return;
        const std::string bytes = Garbage(4096);  // within a pipe's buffer: the write never waits
        [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    });
}

FifoFeed::~FifoFeed()
{
    if (writer_.joinable()) {
        // A reader of our own lets a writer still waiting in open go.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // Opening for reading without blocking succeeds at once, even with no writer. The order
        // matters: open, join, then close fd_ last, because the thread's /proc path names that
        // descriptor until it has finished.
        const int fd = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (fd >= 0) ::close(fd);
    }
    if (fd_ >= 0) ::close(fd_);
}

// Only Cut uses good; the other kinds ignore it.
fs::path MakeBadInput(BadInput kind, const fs::path& dir, std::string_view good)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path p = dir / (std::string("bad-") + Name(kind));
    switch (kind) {
        // Clears what an earlier run may have left under this name.
        case BadInput::Missing: fs::remove_all(p, ec); break;
        case BadInput::Empty: WriteFile(p, ""); break;
        case BadInput::Folder: fs::create_directories(p / "inside", ec); break;
        // Opens normally, but a read from its start fails with an input/output error, for root as
        // well, which a file mode could not ensure.
        case BadInput::Unreadable: return "/proc/self/mem";
        // Never reaches an end, so a reader without a size limit would go on for ever.
        case BadInput::Device: return "/dev/zero";
        case BadInput::Fifo:
            fs::remove_all(p, ec);
            ::mkfifo(p.c_str(), 0600);
            break;
        case BadInput::Garbage: WriteFile(p, Garbage(4096)); break;
        // The first half, rounded down: 101 bytes leave 50.
        case BadInput::Cut: WriteFile(p, good.substr(0, good.size() / 2)); break;
        // 1,048,576 letters before the only line break.
        case BadInput::LongLine: WriteFile(p, std::string(1 << 20, 'A') + "\n"); break;
        case BadInput::BadUtf8: {
            std::string text;
            // Three kinds of bad UTF-8: bytes that never occur in it (ff, fe), a lead byte without
            // its continuation (c3 before 28), and an encoded surrogate (ed a0 80).
            for (int i = 0; i < 64; ++i) text += "\xff\xfe name=\xc3\x28 \xed\xa0\x80 value\n";
            WriteFile(p, text);
            break;
        }
    }
    return p;
}

// Puts the bad input at a path the program already expects. The returned path is the sample in
// dir, not at.
fs::path PlaceBadInput(BadInput kind, const fs::path& at, const fs::path& dir, std::string_view good)
{
    std::error_code ec;
    // Whatever is there must go first: the link, the FIFO and the copy below each fail if the name
    // is taken.
    fs::remove_all(at, ec);
    fs::create_directories(at.parent_path(), ec);
    const fs::path made = MakeBadInput(kind, dir, good);
    switch (kind) {
        case BadInput::Missing: break;
        case BadInput::Folder: fs::create_directories(at / "inside", ec); break;
        case BadInput::Unreadable:
        // Linked, not copied: copying the endless device would not finish.
        case BadInput::Device: fs::create_symlink(made, at); break;
        // A second FIFO, separate from the one in dir, so a FifoFeed has to be given at and not
        // the returned path.
        case BadInput::Fifo: ::mkfifo(at.c_str(), 0600); break;
        default: fs::copy_file(made, at); break;
    }
    return made;
}

OutputPlace MakeBadOutput(BadOutput kind, const fs::path& dir, const std::string& name, std::string_view existing)
{
    std::error_code ec;
    // path and file end up the same except for Folder, where path is the folder in the way and
    // file is a text inside it that must survive.
    OutputPlace place{kind, {}, {}, std::string(existing), 0};
    switch (kind) {
        case BadOutput::ReadOnlyFolder: {
            const fs::path folder = dir / "read-only";
            fs::create_directories(folder, ec);
            place.path = place.file = folder / name;
            // Written before the folder loses its write right, since afterwards a plain user could
            // not create it.
            WriteFile(place.file, existing);
            // Stops files being created, renamed or removed in the folder. Root would pass over
            // this, which is why RunHostile drops those rights.
            fs::permissions(folder,
                            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                            ec);
            break;
        }
        case BadOutput::Folder:
            place.path = dir / "folder-out" / name;
            fs::create_directories(place.path, ec);
            place.file = place.path / "kept.txt";
            WriteFile(place.file, existing);
            break;
        case BadOutput::FullDisk: {
            // A full disk of the test's own where a node can be made, so a program that
            // renames over its output replaces that node and not the machine's /dev/full.
            const fs::path folder = dir / "full-disk";
            fs::create_directories(folder, ec);
            const fs::path node = folder / name;
            fs::remove(node, ec);
            // Making a device node needs privileges, so a plain user gets the machine's own
            // /dev/full. Either way existing is not written, and Kept does not compare it.
            place.path = place.file = ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0 ? node : "/dev/full";
            break;
        }
        case BadOutput::SizeLimit:
            fs::create_directories(dir / "limited", ec);
            place.path = place.file = dir / "limited" / name;
            WriteFile(place.file, existing);
            // Only noted here; it takes hold when a run is given it as fileSizeLimit.
            place.sizeLimit = 1024;
            break;
    }
    return place;
}

// Maps each path below dir to its contents, or to a word for what it is, so two snapshots can be
// compared to find anything added, removed or changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(dir);
        // Links are tested first because the folder and FIFO tests follow them: a link to a folder
        // would otherwise be recorded as "folder".
        if (it->is_symlink(ec))
            out[rel.string()] = "link to " + fs::read_symlink(it->path(), ec).string();
        else if (it->is_directory(ec))
            out[rel.string()] = "folder";
        else if (it->is_fifo(ec))
            out[rel.string()] = "fifo";  // never read: that would wait for a writer
        else
            out[rel.string()] = ReadFile(it->path());
    }
    return out;
}

::testing::AssertionResult Kept(const OutputPlace& place)
{
    // A full device has no contents to compare; still being a character device shows that nothing
    // was renamed over it.
    if (place.kind == BadOutput::FullDisk) {
        std::error_code ec;
        if (!fs::is_character_file(place.file, ec))
            return ::testing::AssertionFailure() << place.file << " was replaced";
        // The machine's /dev holds many other entries, so the check for leftovers below cannot
        // apply.
        if (place.file == "/dev/full") return ::testing::AssertionSuccess();
    } else if (const std::string now = ReadFile(place.file); now != place.existing) {
        return ::testing::AssertionFailure()
               << place.file << " changed: " << place.existing.size() << " bytes became " << now.size();
    }
    const fs::path folder = place.file.parent_path();
    const std::vector<std::string> names = Entries(folder);
    // The file must be alone in its folder, which catches a temporary file left behind by a failed
    // save.
    if (names != std::vector<std::string>{place.file.filename().string()}) {
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        r << folder << " holds more than " << place.file.filename() << ":";
        for (const std::string& n : names) r << " " << n;
        return r;
    }
    return ::testing::AssertionSuccess();
}

const char* Name(NoDisplay way) { return way == NoDisplay::NoneNamed ? "none named" : "no server"; }

HostileOptions WithoutDisplay(NoDisplay way, HostileOptions options)
{
    options.unset.insert(options.unset.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    // Unsetting covers what is inherited from the test; erasing covers what the caller had put in
    // env.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) options.env.erase(name);
    // DISPLAY is now in both unset and env, so the run needs env applied after unset.
    if (way == NoDisplay::NoServer) options.env["DISPLAY"] = ":93";
    return options;
}

HostileRun RunHostile(const std::string& program, const std::vector<std::string>& args, HostileOptions options)
{
    ProcessExtras extras;
    extras.unset = options.unset;
    // Writes to standard output then fail as on a full disk.
    if (options.fullOutput) extras.outputFile = "/dev/full";
    const std::uint64_t limit = options.fileSizeLimit;
    // Has to run in the started process, since its changes last. Rights dropped from the bounding
    // set are lost when root executes the program, not before.
    extras.prepare = [limit] {
        // Root overrides file modes: the run is left without that right, as a user is.
        if (::geteuid() == 0)
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        if (limit) {
            // Soft and hard limits are equal, so raising the soft one alone gains nothing.
            struct rlimit lim {
                static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
            };
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
    };
    // The general default of 120000 ms is taken as "not chosen" and becomes 60000; a caller who
    // asks for exactly 120000 gets 60000 too, while 30000 stays 30000.
    const int timeout = options.timeoutMs == ToolOptions{}.timeoutMs ? 60000 : options.timeoutMs;
    ProcessEnd end = RunProcess(program, args, options, timeout, extras);
    HostileRun run;
    run.started = end.started;
    run.hung = end.hung;
    run.signalled = end.crashed;
    run.exitCode = end.exitCode;
    run.out = std::move(end.out);
    run.err = std::move(end.err);
    return run;
}

::testing::AssertionResult EndedWell(const HostileRun& run, const std::string& named, std::optional<int> exitCode,
                                     std::string_view cause)
{
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << " (exit " << run.exitCode << ", stderr: " << run.err << ")";
    };
    // Start, hang and signal come first, because the exit code means little after any of them.
    if (!run.started) return fail("did not start");
    if (run.hung) return fail("hung");
    if (run.signalled) return fail("ended by a signal");
    if (exitCode && run.exitCode != *exitCode) return fail("exit " + std::to_string(run.exitCode));
    // With no code asked for, any exit but 0 will do.
    if (!exitCode && run.exitCode == 0) return fail("exit 0 after a failure");
    // The name and the cause must share a line: "a.txt:" followed by "Is a directory" on the next
    // line does not pass.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find(named) != std::string::npos && (cause.empty() || line.find(cause) != std::string::npos))
            return ::testing::AssertionSuccess();
    return fail("no line of stderr names " + named + (cause.empty() ? "" : " with " + std::string(cause)));
}

// Picks the box texts, in order, out of mixed stderr. The line
// {"kind":"messagebox","text":"Saved"} gives "Saved"; a line that is not valid JSON parses to an
// empty object and is passed over.
std::vector<std::string> RecordedBoxes(const std::string& err)
{
    std::vector<std::string> boxes;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '{') continue;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("kind").toString() == "messagebox") boxes.push_back(o.value("text").toString().toStdString());
    }
    return boxes;
}

::testing::AssertionResult EndedWithBoxes(const HostileRun& run, int exitCode, const std::vector<std::string>& boxes,
                                          const std::vector<std::vector<std::string>>& said, BoxMatch match)
{
    auto fail = [&](const std::string& why) {
        ::testing::AssertionResult a = ::testing::AssertionFailure();
        a << why << " (exit " << run.exitCode << "; boxes:";
        for (const std::string& b : boxes) a << " [" << b << "]";
        // The record's lines and Qt's chatter left out.
        std::string err;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("{\"", 0) != 0 && line.find("grabbing the mouse") == std::string::npos) err += line + "\n";
        // Cut to 2000 bytes so a noisy program does not bury the reason.
        return a << "; stderr: " << err.substr(0, 2000) << ")";
    };
    // One box must hold all the texts; an empty list fits any box.
    auto says = [](const std::string& box, const std::vector<std::string>& texts) {
        for (const std::string& t : texts)
            if (box.find(t) == std::string::npos) return false;
        return true;
    };
    auto list = [](const std::vector<std::string>& texts) {
        std::string out;
        for (const std::string& t : texts) out += " [" + t + "]";
        return out;
    };
    if (!run.started) return fail("did not start");
    if (run.hung) return fail("hung");
    if (run.signalled) return fail("ended by a signal");
    if (run.exitCode != exitCode) return fail("exit " + std::to_string(run.exitCode));
    // Number and order both count: box 0 is held against said[0], and so on.
    if (match == BoxMatch::Exactly) {
        if (boxes.size() != said.size()) return fail(std::to_string(boxes.size()) + " boxes");
        for (std::size_t i = 0; i < said.size(); ++i)
            if (!says(boxes[i], said[i])) return fail("box " + std::to_string(i) + " does not say" + list(said[i]));
        return ::testing::AssertionSuccess();
    }
    // Otherwise extra boxes and any order are accepted, and one box may serve twice: "The disk is
    // full." meets both {"disk"} and {"full"}.
    for (const std::vector<std::string>& texts : said)
        if (std::none_of(boxes.begin(), boxes.end(), [&](const std::string& b) { return says(b, texts); }))
            return fail("no box says" + list(texts));
    return ::testing::AssertionSuccess();
}

// Joins the parts in order: {"a", "b"} and {"c"} give "a", "b", "c".
std::vector<std::string> Steps(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace quorvel::testing
