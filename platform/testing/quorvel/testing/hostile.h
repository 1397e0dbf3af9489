// Programs fed what hostile input feeds them, for the table test every
// program and host has: each file argument a missing file, an empty one, a
// folder, a file whose read fails, garbage, a cut file, a 1 MB line, invalid
// UTF-8, a FIFO and a device that reads without end (/dev/zero); each output a read-only folder, a folder in its place, a
// full disk and the file-size limit. EndedWell is the rule every case keeps:
// no signal, no hang, a non-zero exit, a message that names the file; Kept,
// that an existing output is byte for byte as it was.
#pragma once

#include "quorvel/testing/tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::testing {

// The kinds of bad file a reader is given, and of bad place a writer is given.
enum class BadInput { Missing, Empty, Folder, Unreadable, Garbage, Cut, LongLine, BadUtf8, Fifo, Device };
enum class BadOutput { ReadOnlyFolder, Folder, FullDisk, SizeLimit };

// Every kind of each, for a table of cases.
inline constexpr BadInput kBadInputs[] = {BadInput::Missing, BadInput::Empty, BadInput::Folder,   BadInput::Unreadable,
                                          BadInput::Garbage, BadInput::Cut,   BadInput::LongLine, BadInput::BadUtf8,
                                          BadInput::Fifo,    BadInput::Device};
inline constexpr BadOutput kBadOutputs[] = {BadOutput::ReadOnlyFolder, BadOutput::Folder, BadOutput::FullDisk,
                                            BadOutput::SizeLimit};

// "missing", "empty", ..., for a case's name in a message.
const char* Name(BadInput kind);
const char* Name(BadOutput kind);

// The file a case feeds a program, made under dir under a name of the kind's
// own: `good` is a valid file's bytes, which Cut cuts in half (the others
// ignore it). Unreadable answers /proc/self/mem, which opens and fails every
// read of the program that reads it; Fifo, a FIFO with no writer (a FifoFeed
// is its writer for a run); Device, /dev/zero.
std::filesystem::path MakeBadInput(BadInput kind, const std::filesystem::path& dir, std::string_view good = {});

// The bad file of a kind put where a program reads it, at `at`, over whatever stood there:
// made under dir as MakeBadInput makes it, then a copy at `at` (Folder: a folder there holding
// one, Unreadable and Device: a link there to it, Fifo: a FIFO there, Missing: nothing there).
// Answers the file made.
std::filesystem::path PlaceBadInput(BadInput kind, const std::filesystem::path& at, const std::filesystem::path& dir,
                                    std::string_view good = {});

// Who reads a bad input: a command-line tool reads a FIFO to its end and a device up to its
// limit; a program with a window takes plain files only and refuses the others at once.
enum class Reader { Tool, Window };

// What the one reader says of a kind no file's bytes can mend ("No such file or directory",
// "Is a directory", "Input/output error", for a tool "File too large" of the device, for a
// window "Not a regular file" of a FIFO or a device); empty for the kinds whose meaning is the
// format reader's (empty, garbage, cut, ..., and a tool's FIFO, which sends the garbage).
std::string_view ReadCause(BadInput kind, Reader reader = Reader::Tool);

// What a tool's format reader meets of a kind: a FIFO's writer sends the garbage's bytes.
BadInput ToolSees(BadInput kind);

// Whether the one reader refuses the kind whatever a format would make of it: a folder, a
// read that fails, a device (a tool reaches its limit), and for a window a FIFO too. Missing
// is left to the caller (often no file yet).
bool ReadRefuses(BadInput kind, Reader reader = Reader::Tool);

// The writer at a FIFO's other end for one run: sends the garbage's bytes to the first reader
// and closes, so a tool reads the pipe to its end. Its end lets go a writer that no reader came
// for (it opens the FIFO itself, even once its name is gone), so a run that never opened the
// FIFO, or refused it, leaves nothing waiting, and a program that waits in open is given the
// bytes rather than left to hang. Nothing for a path that is no FIFO, so a table makes one for
// every kind.
class FifoFeed {
public:
    explicit FifoFeed(const std::filesystem::path& path);
    ~FifoFeed();
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;

private:
    int fd_ = -1;  // the FIFO (O_PATH)
    std::thread writer_;
};

// Where a case puts an output, and what stood there before it.
struct OutputPlace {
    BadOutput kind;
    std::filesystem::path path;   // the path to give the program
    std::filesystem::path file;   // the existing file (or folder) whose bytes must stay
    std::string existing;         // its bytes (a folder: the one file it holds)
    std::uint64_t sizeLimit = 0;  // the run's file-size limit (SizeLimit), else 0
};

// What a windowed program's box says of a document it could not save into each kind of
// place, after "Could not save FILE".
std::string_view SaveCause(BadOutput kind);

// Makes the place under dir for an output named `name` with `existing` in
// it: ReadOnlyFolder, a file in a folder that cannot be written (the run may
// not override modes, see RunHostile); Folder, a folder at the path holding
// one file of those bytes; FullDisk, a full disk's device node of the test's
// own (/dev/full where no node can be made); SizeLimit, a file, and a
// limit of 1 KB (give `existing` more than that, and an output larger still).
OutputPlace MakeBadOutput(BadOutput kind, const std::filesystem::path& dir, const std::string& name,
                          std::string_view existing);

// What a folder holds, by path under it: a file's bytes, a link's target ("link to ..."), a
// folder as "folder", a FIFO as "fifo"; two snapshots equal when a run changed nothing there.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir);

// Whether the place holds what it held before the run, and nothing beside it
// (no temporary left in its folder).
::testing::AssertionResult Kept(const OutputPlace& place);

// A run's options, with the file-size limit its process starts under.
struct HostileOptions : ToolOptions {
    std::uint64_t fileSizeLimit = 0;  // bytes; 0: none
    std::vector<std::string> unset;   // variables taken out of its environment
    bool fullOutput = false;          // its standard output a full disk (out stays empty)
};

// The two ways a windowed program finds no display: none named, and an X display that no
// server answers.
enum class NoDisplay { NoneNamed, NoServer };
inline constexpr NoDisplay kNoDisplays[] = {NoDisplay::NoneNamed, NoDisplay::NoServer};

// "none named", "no server", for a case's name in a message.
const char* Name(NoDisplay way);

// The options with the display taken away in that way.
HostileOptions WithoutDisplay(NoDisplay way, HostileOptions options = {});

// How a run under bad input ended: started, hung, killed by a signal, and what it said.
struct HostileRun {
    bool started = false;
    bool hung = false;       // still running at the time-out, then killed
    bool signalled = false;  // ended by a signal (an abort, a crash)
    int exitCode = -1;
    std::string out, err;
};

// Runs program with args as RunTool does, with the file-size limit when set
// and without the right to override file modes (a root run too finds a
// read-only folder read-only). The time-out defaults to 60 s here.
HostileRun RunHostile(const std::string& program, const std::vector<std::string>& args, HostileOptions options = {});

// The rule: started, no hang, no signal, a non-zero exit (exactly exitCode
// when given), and standard error naming `named` (and saying `cause`, when
// given) in one line.
::testing::AssertionResult EndedWell(const HostileRun& run, const std::string& named,
                                     std::optional<int> exitCode = std::nullopt, std::string_view cause = {});

// The texts of the message boxes a windowed program's scripted run recorded
// (platform/ui's record: one JSON object a line on its stderr, where no
// file-size limit cuts it).
std::vector<std::string> RecordedBoxes(const std::string& err);

// How a windowed run's boxes are held to what they must say: Exactly, the boxes are those
// said, in order; Among, each said is said by one of the boxes, others beside them.
enum class BoxMatch { Exactly, Among };

// The rule for a windowed program's run: started, ended by itself (no hang, no signal) with
// exitCode, and its boxes (RecordedBoxes, or the program's own record) say what `said` says,
// each entry the texts one box says every one of.
::testing::AssertionResult EndedWithBoxes(const HostileRun& run, int exitCode, const std::vector<std::string>& boxes,
                                          const std::vector<std::vector<std::string>>& said,
                                          BoxMatch match = BoxMatch::Exactly);

// A script's steps made of parts, in order.
std::vector<std::string> Steps(std::initializer_list<std::vector<std::string>> parts);

}  // namespace quorvel::testing
