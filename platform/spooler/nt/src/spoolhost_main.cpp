// spoolhost: plays the NT spooler and an application for a printer driver.
// One subcommand per run, or `shell`, which reads subcommands from stdin on a
// second thread and runs each on the main thread, where the QApplication that
// the driver's windows need lives. Every subcommand prints what it did, the
// result and the last error, then the spooler calls that changed identity or
// were refused on the way.
#include "quorvel/core/codepage.h"
#include "quorvel/core/command_table.h"
#include "quorvel/core/hex.h"
#include "quorvel/core/library_image.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/cpsui/compstui.h"
#include "quorvel/spooler/nt/spoolnt.h"
#include "quorvel/ui/display.h"

#include <QApplication>
#include <QMetaObject>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::spooler::nt;

namespace {

// Exit statuses. kBadUsage covers wrong words and unreadable input files, kFailed a refused call
// or an output that could not be written. RunLine maps exceptions onto these, and a shell session
// folds any nonzero status into kFailed.
enum : int { kOk = 0, kFailed = 1, kBadUsage = 2 };

// A driver's config file takes this name in the driver directory; the
// rendering driver's file is named in the driver record only.
constexpr const char* kConfigFileName = "KELDUIN.DLL";
constexpr const char* kRenderFileName = "KELRAST.DLL";

// Thrown from any depth of a subcommand for words that make no sense; RunLine turns it into
// kBadUsage and adds the subcommand's usage to the message on standard error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The wrong number of words: the table's refusal, which names the subcommand and its usage itself.
struct WordCountError : UsageError {
    using UsageError::UsageError;
};

// A file that does not read as what the subcommand needs (bad input), or an
// output that cannot be written: the text names the file and the cause.
struct FileError : std::runtime_error {
    // The status becomes the exit status as it stands: readers of input pass kBadUsage, writers of
    // output pass kFailed.
    FileError(int status, const std::string& text) : std::runtime_error(text), status(status) {}
    int status;
};

std::u16string W(const std::string& s) { return quorvel::codepage::Utf8ToUtf16(s); }
std::string U(std::u16string_view s) { return quorvel::codepage::Utf16ToUtf8(s); }

std::string Hex(const BYTE* p, std::size_t n) { return quorvel::HexString(p, n); }

// The result line: what, the result, the last error.
int Say(const std::string& what, bool ok, DWORD error)
{
    // Subcommands return this value directly, so the printed word and the exit status cannot
    // disagree.
    std::cout << what << ": " << (ok ? "success" : "failure") << ", error " << error << "\n";
    return ok ? kOk : kFailed;
}
// The last error is read in here, after the arguments have been evaluated, so a caller can write
// the spooler call itself as `ok` and still get that call's error printed.
int Say(const std::string& what, bool ok) { return Say(what, ok, GetLastError()); }
void SayValue(const std::string& what, long long value, DWORD error)
{
    std::cout << what << ": " << value << ", error " << error << "\n";
}

// Positional words and --options of a subcommand.
class Args {
public:
    // The options are those the usage names: "--name WORD" takes a value, "[--name]" none.
    Args(const std::vector<std::string>& w, std::string_view usage)
    {
        // The usage text doubles as the option grammar. From "P [--hold on|off] [--devmode F]" the
        // words "[--hold" and "[--devmode" lose their bracket and become options with a value,
        // while "[--printer]" still ends in a bracket and becomes a switch. Adding an option to a
        // subcommand therefore means adding it to its usage in kSubcommands, with this exact
        // spacing.
        std::set<std::string> valued, switches;
        std::istringstream named{std::string(usage)};
        for (std::string o; named >> o;) {
            if (o.front() == '[') o.erase(0, 1);
            if (o.rfind("--", 0) != 0) continue;
            if (o.back() == ']')
                switches.insert(o.substr(0, o.size() - 1));
            else
                valued.insert(o);
        }
        // Starts at 1 because w[0] is the subcommand's own word.
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (w[i].rfind("--", 0) == 0 && (valued.count(w[i]) || switches.count(w[i]))) {
                if (switches.count(w[i])) {
                    options_[w[i]] = "";
                } else {
                    // The following word is taken as the value whatever it looks like, even when
                    // it begins with "--". An option given twice keeps its last value.
                    if (i + 1 >= w.size()) throw UsageError(w[i] + " needs a value");
                    options_[w[i]] = w[i + 1];
                    ++i;
                }
            } else if (w[i].rfind("--", 0) == 0) {
                // Only a double dash marks an option, so a negative number such as -1 falls
                // through to the positional words and `event P -1` can be typed.
                throw UsageError("unknown option " + w[i]);
            } else {
                words_.push_back(w[i]);
            }
        }
    }
    // There is no bounds check. Run compares size() with the table before it calls a subcommand,
    // so indices below the table's minimum count exist; a word beyond that minimum needs a size()
    // check first.
    const std::string& operator[](std::size_t i) const { return words_[i]; }
    std::size_t size() const { return words_.size(); }
    bool has(const std::string& o) const { return options_.count(o) != 0; }
    // An option that was not given reads as an empty string. OutputOption relies on that for a
    // missing --out; where absent and empty must differ, ask has().
    std::string get(const std::string& o) const { return has(o) ? options_.at(o) : std::string(); }

private:
    std::vector<std::string> words_;
    std::map<std::string, std::string> options_;
};

// A number in [minimum, maximum] (decimal, 0x hex or 0 octal); else a usage error naming it.
long long Number(const std::string& s, long long minimum = LLONG_MIN, long long maximum = LLONG_MAX)
{
    // `used` tells how much of the word was a number. "12x" stops with used 2 of 3 and is refused
    // as not a number.
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(s, &used, 0);
    } catch (const std::out_of_range&) {
        // stoll throws before it stores a position, so zero is kept here as the mark of a number
        // too large for long long. The other exception leaves the function at once, which means
        // used == 0 below can only be an overflow.
        used = 0;
    } catch (const std::invalid_argument&) {
        throw UsageError("not a number: " + s);
    }
    // The limits are compared only when the whole word was read. With a maximum of 0xFFFF, "70000"
    // is reported as out of range, but "70000x" goes on to the next check and is reported as not a
    // number.
    if (used == 0 || (used == s.size() && (v < minimum || v > maximum)))
        throw UsageError(s + " is out of range (" + std::to_string(minimum) + " to " + std::to_string(maximum) + ")");
    if (used != s.size()) throw UsageError("not a number: " + s);
    return v;
}
// Upper limits for Number where the result is cast to DWORD or LONG, so that the cast cannot
// change the value.
constexpr long long kDwordMax = 0xFFFFFFFFll;
constexpr long long kLongMax = 0x7FFFFFFFll;

// A whole input file; FileError (bad input) naming it and the cause otherwise.
std::string ReadInput(const std::string& path)
{
    std::string error;
    std::optional<std::string> bytes = quorvel::file::ReadHostFile(path, &error);
    if (!bytes) throw FileError(kBadUsage, error);
    return *bytes;
}

// A devmode file: exactly one devmode's dmSize + dmDriverExtra bytes.
std::vector<BYTE> ReadDevmode(const std::string& path)
{
    const std::string bytes = ReadInput(path);
    std::vector<BYTE> dm(bytes.begin(), bytes.end());
    // The length the devmode claims for itself has to match the file exactly, so both a truncated
    // file and one with trailing bytes are refused. Zero stands for data that is no devmode, and
    // the message then leaves out the claimed length.
    DWORD n = DevmodeBytes(dm.data(), dm.size());
    if (!n || n != dm.size())
        throw FileError(kBadUsage, path + ": not a devmode (" + std::to_string(dm.size()) + " bytes" +
                                       (n ? ", its dmSize and dmDriverExtra say " + std::to_string(n) : "") + ")");
    // Drivers may read the whole public part of what they are handed.
    if (dm.size() < sizeof(DEVMODEW)) dm.resize(sizeof(DEVMODEW));
    // The vector may now be longer than the devmode in it, the rest being zeros. A caller that
    // needs the exact length has to ask DevmodeBytes again, as Print does.
    return dm;
}

// An --out file, opened before the call that fills it so that a place that
// cannot take it is refused first; Save puts it in place whole, or keeps the
// old file and fails.
class OutputOption {
public:
    // An empty path means that no --out was given: nothing is opened, wanted() is false and Save
    // must not be called.
    explicit OutputOption(const std::string& path) : path_(path)
    {
        std::string error;
        if (!path_.empty() && !file_.Open(path_, &error)) throw FileError(kFailed, error);
    }
    bool wanted() const { return !path_.empty(); }
    void Save(const BYTE* data, std::size_t size)
    {
        std::string error;
        file_.Write(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!file_.Commit(&error)) throw FileError(kFailed, error);
    }

private:
    std::string path_;
    quorvel::file::OutputFile file_;
};

// An empty vector stands for "no devmode" and becomes the null pointer the calls take for that.
// The pointer is borrowed, so the vector must not be resized or destroyed while a call or
// structure still uses it.
DEVMODEW* AsDevmode(std::vector<BYTE>& b) { return b.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(b.data()); }

// Opens with default access. A failure has already been printed when null comes back, so callers
// return kFailed without another result line.
HANDLE Open(const std::string& printer)
{
    std::u16string name = W(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.c_str(), &h, nullptr)) {
        Say("OpenPrinterW " + printer, false);
        return nullptr;
    }
    return h;
}

// Closes a handle at the end of a subcommand.
struct Closer {
    // Takes over the handle. In `return Say(...)` the result line is printed before this
    // destructor runs, so ClosePrinter cannot disturb the last error being reported.
    HANDLE h;
    ~Closer()
    {
        if (h) ClosePrinter(h);
    }
};

// Reads a printer's level-2 information, lets `edit` change it, and stores it.
template <class Edit>
int EditPrinter(const std::string& printer, const std::string& what, Edit edit)
{
    HANDLE h = Open(printer);
    if (!h) return kFailed;
    Closer closer{h};
    DWORD needed = 0;
    // The first call passes no buffer and is expected to fail; it only fills in `needed`.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    // Eight-byte elements align the buffer for the structure and its pointers. The extra element
    // rounds up and keeps the vector from being empty: needed 20 gives 20 / 8 + 1 = 3 elements, or
    // 24 bytes.
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    auto* bytes = reinterpret_cast<BYTE*>(buffer.data());
    if (!GetPrinterW(h, 2, bytes, needed, &needed)) return Say("GetPrinterW " + printer, false);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(bytes);
    // Owns the strings that `edit` points the structure at. They have to live until SetPrinterW
    // returns, long after the edit's own locals are gone. Fields the edit leaves alone still point
    // into `buffer` and are stored back unchanged.
    std::vector<std::u16string> keep;
    // A reallocation would move the strings, and a short string keeps its characters inside the
    // object, so pointers already placed in the structure would dangle. An edit may push at most
    // this many strings.
    keep.reserve(4);
    std::vector<BYTE> devmode;
    if (!edit(*info, keep, devmode)) return kFailed;
    // The pointer is set only after the edit has returned, when the vector has its final size.
    // Left empty, it means that the printer keeps the devmode just read.
    if (!devmode.empty()) info->pDevMode = AsDevmode(devmode);
    // Clears what the size query left behind, so the error printed belongs to SetPrinterW.
    SetLastError(ERROR_SUCCESS);
    BOOL ok = SetPrinterW(h, 2, bytes, 0);
    return Say("SetPrinterW " + printer + " " + what, ok);
}

// A file put into the driver directory under a temporary name, and renamed
// into place only once the driver record is stored: a refusal on the way
// leaves the directory, and the library every driver shares, as they were.
class StagedFile {
public:
    // staged_ is initialised from target_, so target_ must stay declared first. The suffix goes
    // after the whole name: KELDUIN.DLL is staged as KELDUIN.DLL.new in the same directory, which
    // lets Place be a plain rename.
    explicit StagedFile(fs::path target) : target_(std::move(target)), staged_(target_) { staged_ += ".new"; }
    ~StagedFile()
    {
        std::error_code ec;
        // After a successful Place the temporary name no longer exists. In every other case, an
        // exception or early return included, the staged file is removed here.
        if (!placed_) fs::remove(staged_, ec);
    }
    const fs::path& path() const { return staged_; }
    bool Place(std::string* error)
    {
        std::error_code ec;
        fs::rename(staged_, target_, ec);
        if (ec) *error = target_.string() + ": " + ec.message();
        // Assigns and returns in one step: a failed rename leaves placed_ false, so the destructor
        // still clears the staged file away.
        return placed_ = !ec;
    }

private:
    fs::path target_, staged_;
    bool placed_ = false;
};

int AddDriver(const Args& a)
{
    // Every file is read and checked before anything is made.
    fs::path config = a[1];
    // The bytes are read only to be checked as a library image; the driver directory gets a link
    // to the file, not a copy.
    const std::string library = ReadInput(a[1]);
    if (std::string fault = quorvel::module::LibraryImageFault(library); !fault.empty())
        throw FileError(kBadUsage, a[1] + ": " + fault);
    std::vector<std::string> copies;
    // copies[i - 2] belongs to word a[i]. The same offset is used for `files` below, where slot 0
    // is DATA and slot 1 the optional HELP.
    for (std::size_t i = 2; i < a.size(); ++i) copies.push_back(ReadInput(a[i]));
    std::error_code ec;
    // A relative link target would be resolved from the driver directory, not from where the
    // command was typed, so the path is made absolute first.
    config = fs::absolute(config, ec);

    if (!quorvel::machine::EnsureLayout()) return Say("machine root", false, ERROR_PATH_NOT_FOUND);
    fs::path dir = quorvel::machine::PrinterDriverDir() / "2";
    fs::create_directories(dir, ec);
    std::u16string win = W(quorvel::machine::kPrinterDriverDir) + u"\\2\\";
    // Held by pointer because the destructor deletes a file: if the vector stored the objects
    // themselves, growing it would copy them and destroy the old ones, removing files just staged.
    std::vector<std::unique_ptr<StagedFile>> staged;
    staged.push_back(std::make_unique<StagedFile>(dir / kConfigFileName));
    // A run that was cut short can leave its temporary name behind, and create_symlink fails when
    // the name already exists.
    fs::remove(staged.back()->path(), ec);
    fs::create_symlink(config, staged.back()->path(), ec);
    if (ec) return Say("link " + config.string(), false, ERROR_CANTWRITE);
    // The text is collected and printed only after every file is in place, so a refused call or
    // failed rename never reports files as linked or copied.
    std::string said = "linked " + U(win) + kConfigFileName + " -> " + config.string() + "\n";
    std::u16string files[2];
    for (std::size_t i = 2; i < a.size(); ++i) {
        const fs::path from = a[i];
        // Only the last component of the path is used, so the files land side by side in the
        // driver directory wherever they came from.
        staged.push_back(std::make_unique<StagedFile>(dir / from.filename()));
        std::string error;
        if (!quorvel::file::WriteHostFile(staged.back()->path(), copies[i - 2], &error))
            throw FileError(kFailed, error);
        files[i - 2] = win + W(from.filename().string());
        said += "copied " + U(files[i - 2]) + "\n";
    }
    std::u16string name = W(a[0]), env = kEnvironment, render = win + W(kRenderFileName);
    std::u16string configWin = win + W(kConfigFileName), none, raw = kDatatypeRaw;
    // Two zero characters make an empty list of dependent files: such a list ends with an empty
    // string.
    WCHAR noFiles[2] = {0, 0};
    // The fields are filled by position, and the pointers borrow from the local strings above.
    // Without a HELP word files[1] is an empty string, so its field points at a terminator and is
    // not null.
    DRIVER_INFO_3W info{kDriverVersion,   name.data(),     env.data(), render.data(), files[0].data(),
                        configWin.data(), files[1].data(), noFiles,    none.data(),   raw.data()};
    SetLastError(ERROR_SUCCESS);
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info))) return Say("AddPrinterDriverW " + a[0], false);
    // Kept now because placing the files may change the last error before the result line is
    // printed.
    const DWORD error = GetLastError();
    for (auto& f : staged) {
        std::string why;
        if (!f->Place(&why)) throw FileError(kFailed, why);
    }
    std::cout << said;
    return Say("AddPrinterDriverW " + a[0], true, error);
}

int AddPrinter(const Args& a)
{
    std::u16string name = W(a[0]), driver = W(a[1]), port = W(a[2]), processor = kBuiltinProcessor, raw = kDatatypeRaw;
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = raw.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    // Printed before the handle is closed, so the error shown is AddPrinterW's. The handle was
    // only proof of success and is not needed further.
    int rc = Say("AddPrinterW " + a[0], h != nullptr);
    if (h) ClosePrinter(h);
    return rc;
}

int SetPrinter(const Args& a)
{
    std::string what;
    // Builds the label for the result line in this fixed order, whatever order was typed; o + 2
    // skips the dashes. `--hold on --processor N` gives "processor N hold on".
    for (const char* o : {"--processor", "--hold", "--devmode"})
        if (a.has(o)) what += std::string(what.empty() ? "" : " ") + (o + 2) + " " + a.get(o);
    if (a.has("--hold") && a.get("--hold") != "on" && a.get("--hold") != "off") throw UsageError("--hold on|off");
    std::vector<BYTE> newDevmode;
    // Read before EditPrinter opens the printer, so a bad file ends the subcommand with the
    // printer untouched.
    if (a.has("--devmode")) newDevmode = ReadDevmode(a.get("--devmode"));
    return EditPrinter(a[0], what,
                       [&](PRINTER_INFO_2W& info, std::vector<std::u16string>& keep, std::vector<BYTE>& devmode) {
                           if (a.has("--processor")) {
                               // The pointer is taken from the copy stored in `keep`, which
                               // outlives this lambda; a local string would be gone before
                               // SetPrinterW reads it.
                               keep.push_back(W(a.get("--processor")));
                               info.pPrintProcessor = keep.back().data();
                           }
                           if (a.has("--hold")) {
                               if (a.get("--hold") == "on")
                                   info.Attributes |= PRINTER_ATTRIBUTE_ENABLE_DEVQ;
                               else
                                   info.Attributes &= ~DWORD(PRINTER_ATTRIBUTE_ENABLE_DEVQ);
                           }
                           // Goes into EditPrinter's own vector, which is what sets pDevMode after
                           // this lambda returns.
                           if (a.has("--devmode")) devmode = newDevmode;
                           return true;
                       });
}

int SetDriver(const Args& a)
{
    return EditPrinter(a[0], "driver " + a[1],
                       [&](PRINTER_INFO_2W& info, std::vector<std::u16string>& keep, std::vector<BYTE>&) {
                           keep.push_back(W(a[1]));
                           info.pDriverName = keep.back().data();
                           return true;
                       });
}

int DeletePrinterCommand(const Args& a)
{
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    return Say("DeletePrinter " + a[0], DeletePrinter(h));
}

int SetData(const Args& a)
{
    // The value is parsed completely before the printer is opened, so a malformed one is refused
    // without any spooler call.
    std::vector<BYTE> data;
    DWORD type;
    const std::string& kind = a[2];
    if (kind == "dword") {
        type = REG_DWORD;
        DWORD v = DWORD(Number(a[3], 0, kDwordMax));
        data.resize(4);
        std::memcpy(data.data(), &v, 4);
    } else if (kind == "binary") {
        type = REG_BINARY;
        // stoul alone would accept signs, spaces and a "0x" prefix in a two-character piece, so
        // the digits are checked first. "0aff" then becomes the two bytes 0A FF.
        if (a[3].size() % 2 || a[3].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw UsageError("binary values are hex digits in pairs: " + a[3]);
        for (std::size_t i = 0; i < a[3].size(); i += 2)
            data.push_back(BYTE(std::stoul(a[3].substr(i, 2), nullptr, 16)));
    } else if (kind == "sz") {
        type = REG_SZ;
        std::u16string text = W(a[3]);
        // The stored size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
        data.resize((text.size() + 1) * sizeof(WCHAR));
        std::memcpy(data.data(), text.c_str(), data.size());
    } else {
        throw UsageError("type is dword, binary or sz");
    }
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    std::u16string name = W(a[1]);
    // The printer data calls return the error code itself instead of a BOOL, so rc is passed to
    // Say explicitly and the last error is not consulted.
    DWORD rc = SetPrinterDataW(h, name.c_str(), type, data.data(), DWORD(data.size()));
    return Say("SetPrinterDataW " + a[0] + " " + a[1], rc == ERROR_SUCCESS, rc);
}

int GetData(const Args& a)
{
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    std::u16string name = W(a[1]);
    DWORD type = 0, needed = 0;
    // Asks for the size with no buffer. ERROR_MORE_DATA means the value exists and `needed` holds
    // its length; success at this point means there is nothing to fetch, and any other code is
    // reported as it is.
    DWORD rc = GetPrinterDataW(h, name.c_str(), &type, nullptr, 0, &needed);
    std::vector<BYTE> data(needed);
    if (rc == ERROR_MORE_DATA) rc = GetPrinterDataW(h, name.c_str(), &type, data.data(), needed, &needed);
    int result = Say("GetPrinterDataW " + a[0] + " " + a[1], rc == ERROR_SUCCESS, rc);
    if (rc != ERROR_SUCCESS) return result;
    std::cout << "  "
              << (type == REG_DWORD    ? "REG_DWORD"
                  : type == REG_SZ     ? "REG_SZ"
                  : type == REG_BINARY ? "REG_BINARY"
                                       : "type")
              << " " << needed << " bytes " << Hex(data.data(), needed);
    if (type == REG_DWORD && needed == 4) {
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        std::cout << " (" << v << ")";
    } else if (type == REG_SZ) {
        // Copied into a string for alignment and for its own terminator: a value stored without a
        // trailing zero still ends inside `text`. An odd last byte is left out here, though the
        // hex above shows it.
        std::u16string text(needed / 2, u'\0');
        std::memcpy(text.data(), data.data(), text.size() * 2);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        std::cout << " \"" << U(text) << "\"";
    }
    std::cout << "\n";
    return kOk;
}

// Runs a buffer call twice: the size query, then the fill.
template <class Call>
bool Fetch(Call call, std::vector<std::uint64_t>& buffer, DWORD* count)
{
    // The call must take (buffer, size, needed, count). The first result is ignored since it only
    // yields the size, and the second call overwrites `count`. The caller owns `buffer` and must
    // keep it while using the entries, whose strings point into it.
    DWORD needed = 0;
    call(nullptr, 0, &needed, count);
    buffer.assign(needed / 8 + 1, 0);
    // The size query normally fails for want of a buffer; clearing its error keeps that out of the
    // caller's result line.
    SetLastError(ERROR_SUCCESS);
    return call(reinterpret_cast<BYTE*>(buffer.data()), needed, &needed, count);
}

int Forms(const Args&)
{
    HANDLE server = nullptr;
    // A null printer name opens the print server itself, which is where the forms are listed.
    if (!OpenPrinterW(nullptr, &server, nullptr)) return Say("OpenPrinterW server", false);
    Closer closer{server};
    std::vector<std::uint64_t> buffer;
    DWORD count = 0;
    bool ok = Fetch([&](BYTE* b, DWORD n, DWORD* need, DWORD* c) { return EnumFormsW(server, 1, b, n, need, c); },
                    buffer, &count);
    int rc = Say("EnumFormsW", ok);
    if (!ok) return rc;
    auto* forms = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const FORM_INFO_1W& f = forms[i];
        const char* kind = f.Flags == FORM_BUILTIN ? "builtin" : f.Flags == FORM_PRINTER ? "printer" : "user";
        std::cout << "  " << kind << " " << f.Size.cx << " x " << f.Size.cy << ", area " << f.ImageableArea.left << " "
                  << f.ImageableArea.top << " " << f.ImageableArea.right << " " << f.ImageableArea.bottom << ", "
                  << U(f.pName) << "\n";
    }
    return kOk;
}

int FormCall(const Args& a, bool add)
{
    HANDLE server = nullptr;
    if (!OpenPrinterW(nullptr, &server, nullptr)) return Say("OpenPrinterW server", false);
    Closer closer{server};
    std::u16string name = W(a[0]);
    // Returns before a[1] and a[2] are looked at: delete-form has only the one word.
    if (!add) return Say("DeleteFormW " + a[0], DeleteFormW(server, name.c_str()));
    LONG w = LONG(Number(a[1], 0, kLongMax)), h = LONG(Number(a[2], 0, kLongMax));
    // The imageable area is the whole sheet: W 210000 and H 297000 give the area 0 0 210000
    // 297000.
    FORM_INFO_1W form{a.has("--printer") ? DWORD(FORM_PRINTER) : DWORD(FORM_USER), name.data(), {w, h}, {0, 0, w, h}};
    return Say("AddFormW " + a[0], AddFormW(server, 1, reinterpret_cast<BYTE*>(&form)));
}

int Processors(const Args&)
{
    std::vector<std::uint64_t> buffer;
    DWORD count = 0;
    bool ok = Fetch([&](BYTE* b, DWORD n, DWORD* need,
                        DWORD* c) { return EnumPrintProcessorsW(nullptr, nullptr, 1, b, n, need, c); },
                    buffer, &count);
    int rc = Say("EnumPrintProcessorsW", ok);
    // The buffer holds entries only when the call succeeded, which is why the loop tests `ok` as
    // well as the count.
    auto* list = reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(buffer.data());
    for (DWORD i = 0; ok && i < count; ++i) std::cout << "  " << U(list[i].pName) << "\n";
    return rc;
}

// The capability codes, with what an answer's buffer holds per entry.
struct Capability {
    WORD code;
    const char* name;
    // Decides both the buffer size in EntryBytes and the printing in PrintEntries. kNone and
    // kExtent need no buffer: their answer is the return value itself.
    enum { kNone, kWords, kPoints, kNames24, kNames64, kExtent } kind;
};
// The codes run from 1 to 18 without a gap, and Caps uses those two bounds to tell whether a code
// was covered here. A new row means changing them there too.
constexpr Capability kCapabilities[] = {
    {1, "DC_FIELDS", Capability::kNone},
    {2, "DC_PAPERS", Capability::kWords},
    {3, "DC_PAPERSIZE", Capability::kPoints},
    {4, "DC_MINEXTENT", Capability::kExtent},
    {5, "DC_MAXEXTENT", Capability::kExtent},
    {6, "DC_BINS", Capability::kWords},
    {7, "DC_DUPLEX", Capability::kNone},
    {8, "DC_SIZE", Capability::kNone},
    {9, "DC_EXTRA", Capability::kNone},
    {10, "DC_VERSION", Capability::kNone},
    {11, "DC_DRIVER", Capability::kNone},
    {12, "DC_BINNAMES", Capability::kNames24},
    {13, "DC_ENUMRESOLUTIONS", Capability::kPoints},
    {14, "DC_FILEDEPENDENCIES", Capability::kNames64},
    {15, "DC_TRUETYPE", Capability::kNone},
    {16, "DC_PAPERNAMES", Capability::kNames64},
    {17, "DC_ORIENTATION", Capability::kNone},
    {18, "DC_COPIES", Capability::kNone},
};

// Bytes per entry: a point is two 4-byte values, and a name field is 24 or 64 characters of two
// bytes, so 48 or 128. Zero means that the capability fills no buffer, and Caps then skips the
// second call.
std::size_t EntryBytes(const Capability& c)
{
    switch (c.kind) {
        case Capability::kWords: return 2;
        case Capability::kPoints: return 8;
        case Capability::kNames24: return 48;
        case Capability::kNames64: return 128;
        default: return 0;
    }
}

// Entries are copied out with memcpy, so `b` needs no particular alignment. A count of zero or
// below, such as the -1 of a failed call, prints nothing.
void PrintEntries(const Capability& c, const BYTE* b, int count)
{
    for (int i = 0; i < count; ++i) {
        std::cout << "  ";
        if (c.kind == Capability::kWords) {
            WORD v;
            std::memcpy(&v, b + i * 2, 2);
            std::cout << v;
        } else if (c.kind == Capability::kPoints) {
            LONG x, y;
            std::memcpy(&x, b + i * 8, 4);
            std::memcpy(&y, b + i * 8 + 4, 4);
            std::cout << x << " x " << y;
        } else {
            std::size_t chars = EntryBytes(c) / 2;
            std::u16string name(chars, u'\0');
            std::memcpy(name.data(), b + i * EntryBytes(c), EntryBytes(c));
            // A name that fills its whole field has no terminator of its own. The string's
            // terminator then ends the scan, and all 24 or 64 characters are kept.
            name.resize(std::char_traits<char16_t>::length(name.c_str()) < chars
                            ? std::char_traits<char16_t>::length(name.c_str())
                            : chars);
            std::cout << "\"" << U(name) << "\"";
        }
        std::cout << "\n";
    }
}

int Caps(const Args& a)
{
    bool all = a[1] == "all";
    const long long code = all ? 0 : Number(a[1], 0, 0xFFFF);
    std::vector<BYTE> devmode;
    if (a.has("--devmode")) devmode = ReadDevmode(a.get("--devmode"));
    std::u16string printer = W(a[0]);
    int rc = kOk;
    for (const Capability& c : kCapabilities) {
        if (!all && c.code != code) continue;
        SetLastError(ERROR_SUCCESS);
        int n = DeviceCapabilitiesW(printer.c_str(), nullptr, c.code, nullptr, AsDevmode(devmode));
        DWORD error = GetLastError();
        std::string what = "DeviceCapabilitiesW " + a[0] + " " + c.name + "(" + std::to_string(c.code) + ")";
        SayValue(what, n, error);
        // One refused capability makes the whole run fail, but with `all` the loop still asks for
        // the remaining codes.
        if (n == -1) rc = kFailed;
        // An extent packs two 16-bit numbers into the return value, the first in the low word:
        // 0x0B9A0834 prints as 2100 x 2970. The DWORD cast keeps the shift from dragging the sign
        // along when the high word is 0x8000 or more.
        if (c.kind == Capability::kExtent && n != -1)
            std::cout << "  " << (DWORD(n) & 0xFFFF) << " x " << (DWORD(n) >> 16) << "\n";
        if (!a.has("--buffer") || EntryBytes(c) == 0 || n < 0) continue;
        // Sized from the first answer: three bin names take 3 * 48 / 8 + 1 = 19 elements, or 152
        // bytes. An answer of zero still gets room for one entry, so the driver is never handed an
        // empty buffer.
        std::vector<std::uint64_t> buffer((std::size_t(n > 0 ? n : 1) * EntryBytes(c)) / 8 + 1, 0);
        SetLastError(ERROR_SUCCESS);
        int m = DeviceCapabilitiesW(printer.c_str(), nullptr, c.code, reinterpret_cast<WCHAR*>(buffer.data()),
                                    AsDevmode(devmode));
        SayValue(what + " with a buffer", m, GetLastError());
        // The driver may answer differently the second time. The buffer was sized for n entries,
        // so no more than n are printed.
        PrintEntries(c, reinterpret_cast<const BYTE*>(buffer.data()), m > n ? n : m);
    }
    // A code outside the table is still passed to the driver, but only its return value can be
    // shown, since nothing here says what its buffer would hold.
    if (!all && rc == kOk && (code < 1 || code > 18)) {
        SetLastError(ERROR_SUCCESS);
        int n = DeviceCapabilitiesW(printer.c_str(), nullptr, WORD(code), nullptr, AsDevmode(devmode));
        SayValue("DeviceCapabilitiesW " + a[0] + " " + a[1], n, GetLastError());
        if (n == -1) rc = kFailed;
    }
    return rc;
}

// Takes a name or any number, so modes without a name here can also be sent to the driver.
DWORD ConvertMode(const std::string& m)
{
    if (m == "convert") return CDM_CONVERT;
    if (m == "convert351") return CDM_CONVERT351;
    if (m == "driver-default") return CDM_DRIVER_DEFAULT;
    return DWORD(Number(m, 0, kDwordMax));
}

DWORD DocumentMode(const std::string& m)
{
    static const std::map<std::string, DWORD> names = {
        {"update", DM_UPDATE},           {"copy", DM_COPY},         {"prompt", DM_PROMPT},
        {"modify", DM_MODIFY},           {"advanced", DM_ADVANCED}, {"nopermission", DM_NOPERMISSION},
        {"userdefault", DM_USER_DEFAULT}};
    // A leading digit makes the whole text one number. Otherwise it is a comma-separated list of
    // names whose bits are combined, as in "copy,prompt", and one unknown name refuses the lot.
    if (!m.empty() && m[0] >= '0' && m[0] <= '9') return DWORD(Number(m, 0, kDwordMax));
    DWORD mode = 0;
    std::stringstream s(m);
    for (std::string part; std::getline(s, part, ',');) {
        auto it = names.find(part);
        if (it == names.end()) throw UsageError("unknown mode " + part);
        mode |= it->second;
    }
    return mode;
}

// The output buffer of a devmode call: `bytes` long, starting as a template file when given.
std::vector<BYTE> OutputBuffer(const std::optional<std::string>& templ, std::size_t bytes)
{
    // Never smaller than the public structure, even when the caller asks for less. Convert still
    // tells the driver the smaller count, so the call is tested with that size while the memory
    // behind it is larger.
    std::vector<BYTE> out(bytes < sizeof(DEVMODEW) ? sizeof(DEVMODEW) : bytes, 0);
    // A template longer than the buffer is cut off, and a shorter one leaves zeros after it.
    if (templ) std::memcpy(out.data(), templ->data(), templ->size() < out.size() ? templ->size() : out.size());
    return out;
}

// The --template file's bytes, read before the call.
std::optional<std::string> Template(const Args& a)
{
    // An absent option differs from an empty file: only the former returns nullopt.
    if (!a.has("--template")) return std::nullopt;
    return ReadInput(a.get("--template"));
}

int Convert(const Args& a)
{
    if (!a.has("--count")) throw UsageError("convert needs --count N");
    DWORD mode = ConvertMode(a[1]);
    // Caps --count at 16 MiB, since the number is used directly as an allocation size.
    constexpr long long kMostBytes = 1 << 24;
    LONG count = LONG(Number(a.get("--count"), 0, kMostBytes));
    std::vector<BYTE> in;
    if (a.has("--in")) in = ReadDevmode(a.get("--in"));
    const std::optional<std::string> templ = Template(a);
    // Comes after every input has been read and before the driver is called, so bad input is
    // reported ahead of an output that cannot be opened.
    OutputOption output(a.get("--out"));
    auto out = OutputBuffer(templ, count > 0 ? std::size_t(count) : 0);
    // `size` goes in as the buffer length and comes back as the driver's answer; `count` keeps the
    // original for the report and the check below.
    LONG size = count;
    // With --count 0 the driver gets a null output pointer, which makes the call a pure size
    // query.
    BOOL ok = ConvertDevMode(W(a[0]), AsDevmode(in), count > 0 ? AsDevmode(out) : nullptr, &size, mode);
    DWORD error = GetLastError();
    std::cout << "DrvConvertDevMode " << a[0] << " mode " << mode << " count " << count << ": "
              << (ok ? "success" : "failure") << ", error " << error << ", count " << size << "\n";
    if (ok && output.wanted()) {
        // A returned size above the buffer's length cannot describe bytes that are in it. In that
        // case, or when the size is not positive, the output file is written empty.
        std::size_t n = size > 0 && size <= count ? std::size_t(size) : 0;
        output.Save(out.data(), n);
    }
    return ok ? kOk : kFailed;
}

int DocProps(const Args& a)
{
    if (!a.has("--mode")) throw UsageError("docprops needs --mode M");
    DWORD mode = DocumentMode(a.get("--mode"));
    std::vector<BYTE> in;
    if (a.has("--in")) in = ReadDevmode(a.get("--in"));
    const std::optional<std::string> templ = Template(a);
    OutputOption output(a.get("--out"));
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    std::u16string device = W(a[0]);
    // Mode 0 asks only for the size of the driver's whole devmode, private part included. The
    // buffer for the real call is allocated from this answer.
    LONG size = DocumentPropertiesW(0, h, device.data(), nullptr, nullptr, 0);
    SayValue("DocumentPropertiesW " + a[0] + " mode 0", size, GetLastError());
    // With `--mode 0` the size query was the whole request, so its answer decides the result and
    // no output is saved.
    if (mode == 0 || size <= 0) return size > 0 ? kOk : kFailed;
    auto out = OutputBuffer(templ, std::size_t(size));
    SetLastError(ERROR_SUCCESS);
    LONG r = DocumentPropertiesW(0, h, device.data(), AsDevmode(out), AsDevmode(in), mode);
    SayValue("DocumentPropertiesW " + a[0] + " mode " + std::to_string(mode), r, GetLastError());
    if (r > 0 && output.wanted()) {
        // Saves the length the filled devmode states for itself and falls back to the queried size
        // when it does not read as a devmode. Trailing buffer bytes thus stay out of a file that
        // ReadDevmode would later refuse for them.
        DWORD n = DevmodeBytes(out.data(), out.size());
        output.Save(out.data(), n ? n : std::size_t(size));
    }
    return r > 0 ? kOk : kFailed;
}

// The application's advanced settings: a 772-byte output buffer, written out on TRUE.
int AdvDocProps(const Args& a)
{
    constexpr std::size_t kDriverDevmodeBytes = 772;
    std::vector<BYTE> in;
    if (a.has("--in")) in = ReadDevmode(a.get("--in"));
    const std::optional<std::string> templ = Template(a);
    OutputOption output(a.get("--out"));
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    std::u16string device = W(a[0]);
    // Unlike DocProps, no size query comes first; the buffer has the fixed length above, and so
    // does the saved file when the result does not read as a devmode.
    auto out = OutputBuffer(templ, kDriverDevmodeBytes);
    SetLastError(ERROR_SUCCESS);
    LONG r = AdvancedDocumentPropertiesW(0, h, device.data(), AsDevmode(out), AsDevmode(in));
    SayValue("AdvancedDocumentPropertiesW " + a[0], r, GetLastError());
    if (r == TRUE && output.wanted()) {
        DWORD n = DevmodeBytes(out.data(), out.size());
        output.Save(out.data(), n ? n : kDriverDevmodeBytes);
    }
    return r == TRUE ? kOk : kFailed;
}

// The printer folder's road to a printer's settings: the common property-sheet
// library with the driver's sheet function, read-only where the caller may
// not administer the printer.
int DevProps(const Args& a)
{
    std::u16string name = W(a[0]);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    WORD flags = 0;
    // Full access is tried first. If it is refused the printer is opened again with default
    // access, and the flag tells the sheet function that settings may not be changed.
    if (!OpenPrinterW(name.c_str(), &h, &all)) {
        if (!OpenPrinterW(name.c_str(), &h, nullptr)) return Say("OpenPrinterW " + a[0], false);
        flags = DPS_NOPERMISSION;
    }
    Closer closer{h};
    auto sheets = reinterpret_cast<PFNPROPSHEETUI>(PrinterDriverEntry(name, "DrvDevicePropertySheets"));
    if (!sheets) return Say("DrvDevicePropertySheets " + a[0], false);
    HMODULE library = LoadLibrary("compstui.dll");
    if (!library) return Say("LoadLibrary compstui.dll", false);
    auto call = reinterpret_cast<decltype(&CommonPropertySheetUIW)>(GetProcAddress(library, "CommonPropertySheetUIW"));
    if (!call) {
        // Printed before FreeLibrary, which could replace the last error.
        int rc = Say("GetProcAddress CommonPropertySheetUIW", false);
        FreeLibrary(library);
        return rc;
    }
    // Borrows the handle and the name; both outlive the call, as the Closer and the string are
    // destroyed only when the function returns.
    DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), flags, h, name.data()};
    DWORD result = 0;
    SetLastError(ERROR_SUCCESS);
    const LONG r = call(0, sheets, reinterpret_cast<LPARAM>(&header), &result);
    // Read before the library is released, so the printed error is the sheet call's own.
    const DWORD error = GetLastError();
    FreeLibrary(library);
    std::cout << "CommonPropertySheetUIW " << a[0] << " DrvDevicePropertySheets: " << r << ", result " << result
              << ", error " << error << "\n";
    return r > 0 ? kOk : kFailed;
}

int Props(const Args& a)
{
    HANDLE h = Open(a[0]);
    if (!h) return kFailed;
    Closer closer{h};
    SetLastError(ERROR_SUCCESS);
    return Say("PrinterPropertiesW " + a[0], PrinterPropertiesW(0, h));
}

// A job held because its port could not be written is kept, and the run fails.
int Outcome(const std::string& printer, JobOutcome outcome, DWORD id)
{
    if (outcome == JobOutcome::kFailed) return Say("job on " + printer, false);
    if (outcome == JobOutcome::kPrinted) {
        std::cout << "job " << id << " printed\n";
        return kOk;
    }
    // Has to be read before ListJobs, which may set it anew. For a job that is neither failed nor
    // printed, a nonzero error means the port could not be written, while zero means the job is
    // simply being held. Callers must therefore do nothing between the job call and Outcome that
    // touches the last error.
    const bool portFailed = GetLastError() != ERROR_SUCCESS;
    std::vector<JobInfo> jobs;
    ListJobs(W(printer), &jobs);
    for (const auto& j : jobs) {
        if (j.id != id) continue;
        std::cout << "job " << id << " held: \"" << U(j.status) << "\"\n";
        // Repeated on standard error only for a port failure, since an intended hold is no error
        // and returns kOk.
        if (portFailed) std::cerr << "spoolhost: " << printer << ": job " << id << " held: " << U(j.status) << "\n";
    }
    return portFailed ? kFailed : kOk;
}

int Print(const Args& a)
{
    const std::string data = ReadInput(a[1]);
    std::vector<BYTE> devmode;
    if (a.has("--devmode")) {
        devmode = ReadDevmode(a.get("--devmode"));
        // Removes the zero padding ReadDevmode may have added, so the job carries exactly the
        // devmode's own bytes. Without --devmode the vector stays empty.
        devmode.resize(DevmodeBytes(devmode.data(), devmode.size()));
    }
    DWORD id = 0;
    // The second argument, the job's document name, is the file's path as it was typed.
    JobOutcome outcome = SubmitJob(W(a[0]), W(a[1]), devmode, data, &id);
    return Outcome(a[0], outcome, id);
}

int Jobs(const Args& a)
{
    std::vector<JobInfo> jobs;
    BOOL ok = ListJobs(W(a[0]), &jobs);
    int rc = Say("jobs " + a[0], ok);
    for (const auto& j : jobs)
        std::cout << "  job " << j.id << " held, " << j.bytes << " bytes, document " << U(j.document) << ", status \""
                  << U(j.status) << "\"\n";
    return rc;
}

int Dump(const Args&)
{
    std::string text;
    // Written out in full because this function hides the spooler's of the same name.
    if (!quorvel::spooler::nt::Dump(&text)) return Say("dump", false);
    std::cout << text;
    return kOk;
}

// These two give FormCall the one-argument signature the subcommand table needs.
int AddForm(const Args& a) { return FormCall(a, true); }
int DeleteForm(const Args& a) { return FormCall(a, false); }

int AddProcessor(const Args& a)
{
    // The call takes the file before the name, the reverse of the order typed. It is the
    // byte-string variant, so the words go in without conversion to UTF-16.
    return Say("AddPrintProcessorA " + a[0], AddPrintProcessorA(nullptr, nullptr, a[1].c_str(), a[0].c_str()));
}

int Resume(const Args& a)
{
    DWORD id = DWORD(Number(a[1], 0, kDwordMax));
    // ResumeJob is evaluated as an argument, so the last error Outcome reads is the one it left.
    return Outcome(a[0], ResumeJob(W(a[0]), id), id);
}

int DeleteJobCommand(const Args& a)
{
    DWORD id = DWORD(Number(a[1], 0, kDwordMax));
    return Say("DeleteJob " + a[0] + " " + a[1], DeleteJob(W(a[0]), id));
}

int Upgrade(const Args& a) { return Say("DrvUpgradePrinter " + a[0], UpgradePrinter(W(a[0]))); }

int SendEvent(const std::string& printer, int event)
{
    return Say("DrvPrinterEvent " + printer + " " + std::to_string(event), PrinterEvent(W(printer), event));
}

int Event(const Args& a)
{
    // The table lets one word through for `event`, so the missing number is caught here, before
    // a[1] is read.
    if (a.size() != 2) throw UsageError("event P N");
    // The range includes negative numbers, which Args passes on as ordinary words.
    return SendEvent(a[0], int(Number(a[1], INT_MIN, INT_MAX)));
}

int CacheRefresh(const Args& a) { return SendEvent(a[0], PRINTER_EVENT_CACHE_REFRESH); }

// Whether a subcommand shows the driver's windows, so that it is refused
// before it starts where there is no display.
enum class Windows { kNone, kAlways, kWhenPrompting /* docprops with a --mode that prompts */ };

// What runs a subcommand, and whether it shows windows.
struct Subcommand {
    // Every handler has this one signature and returns an exit status; an entry that names no
    // Windows value counts as showing none.
    int (*run)(const Args& a);
    Windows windows = Windows::kNone;
};

// The subcommands: each one's word, the words after it as the usage shows
// them (its options among them), how many positional words, and what runs it.
constexpr quorvel::commands::Entry<Subcommand> kSubcommands[] = {
    {"add-driver", "NAME CONFIG DATA [HELP]", 3, 4, {AddDriver}},
    {"set-driver", "P NAME", 2, 2, {SetDriver}},
    {"add-printer", "P DRIVER PORT", 3, 3, {AddPrinter}},
    {"set-printer", "P [--processor N] [--hold on|off] [--devmode F]", 1, 1, {SetPrinter}},
    {"delete-printer", "P", 1, 1, {DeletePrinterCommand}},
    {"setdata", "P NAME dword|binary|sz VALUE", 4, 4, {SetData}},
    {"getdata", "P NAME", 2, 2, {GetData}},
    {"forms", "", 0, 0, {Forms}},
    {"add-form", "NAME W H [--printer]", 3, 3, {AddForm}},
    {"delete-form", "NAME", 1, 1, {DeleteForm}},
    {"processors", "", 0, 0, {Processors}},
    {"add-processor", "NAME FILE", 2, 2, {AddProcessor}},
    {"caps", "P CODE|all [--buffer] [--devmode F]", 2, 2, {Caps}},
    {"convert", "P MODE --count N [--in F] [--out F] [--template F]", 2, 2, {Convert}},
    {"docprops", "P --mode M [--in F] [--out F] [--template F]", 1, 1, {DocProps, Windows::kWhenPrompting}},
    {"advdocprops", "P [--in F] [--out F] [--template F]", 1, 1, {AdvDocProps, Windows::kAlways}},
    {"devprops", "P", 1, 1, {DevProps, Windows::kAlways}},
    {"props", "P", 1, 1, {Props, Windows::kAlways}},
    {"print", "P FILE [--devmode F]", 2, 2, {Print}},
    {"jobs", "P", 1, 1, {Jobs}},
    {"resume", "P ID", 2, 2, {Resume}},
    {"delete-job", "P ID", 2, 2, {DeleteJobCommand}},
    {"upgrade", "P", 1, 1, {Upgrade}},
    {"event", "P N", 1, 2, {Event}},
    {"cache-refresh", "P", 1, 1, {CacheRefresh}},
    {"dump", "", 0, 0, {Dump}},
};

std::string UsageText()
{
    // `--as` and `shell` are handled in main and have no row in the table, so they are written out
    // here by hand.
    return "usage: spoolhost [--as user|admin] SUBCOMMAND\n" + quorvel::commands::UsageLines(kSubcommands) +
           "  shell (subcommands from stdin, one a line)\n";
}

int Run(const std::vector<std::string>& w)
{
    // w must not be empty. main and the shell reader both make sure of that before a line gets
    // here.
    const auto* s = quorvel::commands::Find(kSubcommands, w[0]);
    if (!s) throw UsageError("unknown subcommand " + w[0]);
    const Windows windows = s->run.windows;
    const bool display = quorvel::ui::HostHasDisplay();
    // Checked before the options are parsed, so without a display these subcommands are refused
    // even when their words are wrong.
    if (!display && windows == Windows::kAlways) return quorvel::ui::NeedsDisplay("spoolhost", w[0]);
    const Args a(w, s->usage);
    // The count is of positional words only, options and their values left out. `set-printer P
    // --hold on` therefore counts as one word.
    if (!quorvel::commands::Find(kSubcommands, w[0], a.size()))
        throw WordCountError(quorvel::commands::WrongCount(*s, a.size()));
    // docprops shows a window only when its mode includes the prompt bit, as in `--mode
    // copy,prompt`. A missing --mode is let through, for DocProps itself to refuse.
    if (!display && windows == Windows::kWhenPrompting && a.has("--mode") &&
        (DocumentMode(a.get("--mode")) & DM_PROMPT))
        return quorvel::ui::NeedsDisplay("spoolhost", w[0] + " --mode " + a.get("--mode"));
    return s->run.run(a);
}

// One subcommand, its result and the notes it left; a shell's line is flushed
// for whoever reads it (a single run's output is checked as the run ends).
int RunLine(const std::vector<std::string>& w, bool flush)
{
    int rc;
    // Starts each line with no error, so a result line cannot show one left by an earlier
    // subcommand in the same shell.
    SetLastError(ERROR_SUCCESS);
    // The line's record on standard output, as every subcommand prints one;
    // what went wrong, naming the file or the word, on standard error.
    try {
        rc = Run(w);
    } catch (const WordCountError& e) {
        // This handler has to stand before the UsageError one, its base class, which would
        // otherwise catch it and add the name and usage a second time.
        std::cout << e.what() << "\n";
        std::cerr << "spoolhost: " << e.what() << "\n";
        rc = kBadUsage;
    } catch (const UsageError& e) {
        std::cout << w[0] << ": " << e.what() << "\n";
        const auto* s = quorvel::commands::Find(kSubcommands, w[0]);
        std::cerr << "spoolhost: " << w[0] << ": " << e.what()
                  << (s ? std::string(" (usage: ") + s->name + (*s->usage ? " " : "") + s->usage + ")" : "") << "\n";
        rc = kBadUsage;
    } catch (const FileError& e) {
        std::cout << w[0] << ": " << e.what() << "\n";
        std::cerr << "spoolhost: " << e.what() << "\n";
        rc = e.status;
    } catch (const std::exception&) {
        // Catches whatever else a subcommand throws, so that one bad line does not end a shell
        // session.
        std::cout << w[0] << ": bad arguments\n";
        std::string words;
        for (const std::string& word : w) words += " " + word;
        std::cerr << "spoolhost: bad arguments:" << words << "\n";
        rc = kBadUsage;
    }
    // Taken after every line, failed ones included, so the notes stand under the subcommand that
    // caused them.
    for (const std::string& note : TakeNotes()) std::cout << note << "\n";
    if (flush) std::cout.flush();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication is constructed, because Qt chooses its display platform
    // at that point.
    quorvel::ui::PrepareHostDisplay("spoolhost");
    QApplication app(argc, argv);
    // A driver's windows come and go inside a subcommand: only the end quits.
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--as") {
        // An unknown identity empties the list, which leads to the usage text below. `--as` is
        // recognised only as the first word, and the identity it sets holds for the whole run,
        // every line of a shell included.
        if (args[1] != "user" && args[1] != "admin")
            args.clear();
        else
            SetProcessIdentity(args[1] == "admin" ? Identity::kAdmin : Identity::kUser);
        if (!args.empty()) args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << UsageText();
        return kBadUsage;
    }
    int rc = kOk;
    if (args[0] == "shell") {
        // Captures main's locals by reference, which works because the thread is joined below
        // before any of them goes out of scope.
        std::thread reader([&] {
            std::string line;
            while (std::getline(std::cin, line)) {
                auto words = quorvel::commands::SplitWords(line);
                // Blank lines and lines whose first word starts with # are skipped and print
                // nothing.
                if (words.empty() || words[0][0] == '#') continue;
                // Waits on a promise rather than Qt's blocking call: the next line's words
                // overwrite these, and the thread checker sees this hand-back, not Qt's.
                std::promise<void> ran;
                QMetaObject::invokeMethod(
                    &app,
                    [&] {
                        // Runs on the main thread. A failure sticks: lines ending 0, 2, 0 leave rc
                        // at 1, so the session reports that something failed but not which status
                        // it was.
                        rc = RunLine(words, true) == kOk ? rc : kFailed;
                        ran.set_value();
                    },
                    Qt::QueuedConnection);
                // Keeps `words` and `ran`, which the queued lambda holds by reference, alive until
                // it has finished. It also means that while a driver's dialog runs its own event
                // loop, no further line can be queued and start inside it.
                ran.get_future().wait();
            }
            // Queued instead of called directly: when stdin is empty this point can be reached
            // before exec has started, and a quit at that moment would have no effect. The queued
            // one waits until the loop runs.
            QMetaObject::invokeMethod(
                &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
        });
        app.exec();
        reader.join();
    } else {
        rc = RunLine(args, false);
    }
    // Comes while the QApplication still exists and before the last TakeNotes, so anything noted
    // during unloading is printed as well.
    UnloadDrivers();
    for (const std::string& note : TakeNotes()) std::cout << note << "\n";
    return quorvel::file::FinishStandardOutput("spoolhost", rc);
}
