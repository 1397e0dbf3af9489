// gdihost: loads a printer driver and drives it as the graphics engine does.
// One subcommand per run; each prints what happened as stable text. Bad input
// (a file that cannot be read or is no script, devmode, picture or font; an
// output that cannot be made) gets a message, exit 2 and no output file; a
// driver that refuses, a document that ends early, an output or standard
// output that cannot be written, or pool blocks left behind, exit 1.
#include <quorvel/core/codepage.h>

#include "quorvel/core/cnumber.h"
#include <quorvel/core/hex.h>
#include <quorvel/core/path.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/gdi/ifimetrics.h>
#include <quorvel/gdi/script.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace quorvel::gdi;

namespace {

// Dispatch picks the subcommand's function, which parses its own arguments, checks its input, does
// the work and returns the exit code. Render gives each document a Run with its own script, log
// and output, and can draw two at once through one shared Driver. Enable and Reference each make
// one Device, while Font and PrinterData need no driver. Lifetimes matter throughout: a device
// must go before its driver, and the pool is counted only after both are gone.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

// The lists handed to Parse and QueryGroups decide what is accepted, so a new option has to be
// added both there and here.
const char kUsage[] =
    "usage: gdihost render --driver LIB --printer NAME --ppd PATH [--devmode FILE] --doc SCRIPT -o OUT.prn\n"
    "                      [--band-limit BYTES] [--refuse-banding] [--sink-fail-call K] [--sink-short-call K]\n"
    "                      [--sink-fail-after BYTES] [--fail-alloc K] [--dump-bands DIR] [--log FILE]\n"
    "                      [--parallel DOC2 OUT2 [--printer2 NAME2] [--ppd2 PATH2]]\n"
    "       gdihost enable --driver LIB --printer NAME --ppd PATH [--devmode FILE] [--fail-alloc K]\n"
    "                      [--print-table] [--print-gdiinfo] [--print-devinfo] [--print-fonts]\n"
    "                      [--query-font FACE [--mode M] [--cj BYTES] [--xform a,b,c,d] [--handles LIST]]...\n"
    "       gdihost reference --doc SCRIPT --size WxH --dpi R -o 'p%d.pbm' [--stretch-mode MODE]\n"
    "                         [--driver LIB --printer NAME --ppd PATH [--devmode FILE]]\n"
    "       gdihost font FONTFILE --size PT --dpi R [--codes A-B] [--handles index|codes] [--bold] [--italic]\n"
    "       gdihost printer-data PRINTER set|get|delete NAME [dword|sz|binary VALUE|@FILE]\n";

// Returns the exit code, so that a caller can report and leave in one statement.
int Bad(const std::string& why)
{
    std::cerr << "gdihost: " << why << "\n";
    return kBadInput;
}

// A file of the command line whole, by host path or by Windows path (as the engine takes
// --ppd); nullopt with *error "cannot read PATH: CAUSE".
std::optional<std::string> ReadFile(const std::string& path, std::string* error)
{
    auto bytes = quorvel::path::IsWindowsPath(path) ? quorvel::file::ReadWindowsFile(path, error)
                                                    : quorvel::file::ReadHostFile(path, error);
    if (!bytes) *error = "cannot read " + *error;
    return bytes;
}

// The printer's data file is the driver's to read: the host only checks that it can be.
bool CheckDataFile(const std::string& path, std::string* error) { return ReadFile(path, error).has_value(); }

void SayRefused(const std::string& dataFile, DWORD error)
{
    std::cerr << "gdihost: DrvEnablePDEV refused the data file " << dataFile << " (error " << error << ")\n";
}

// On failure *out is left as it was, so callers may preset a default.
bool Number(const std::string& s, unsigned long long* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear an older value.
    errno = 0;
    // Base 0 reads the prefix: 0x10 is 16 and 010 is octal, 8.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // *end refuses trailing text such as "12k". The sign is tested because strtoull accepts "-1"
    // and wraps it to a huge value.
    if (errno || *end || s[0] == '-') return false;
    *out = v;
    return true;
}

// Options as NAME VALUE pairs and flags.
struct Options {
    // Keys keep their dashes, as in "--ppd". An option given twice keeps its last value.
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
    std::vector<std::string> parallel;
    std::string error;
    bool Has(const std::string& k) const { return values.count(k) > 0; }
    // An absent option reads as an empty string, so a caller that must tell the two apart asks Has
    // first.
    std::string Get(const std::string& k) const { return Has(k) ? values.at(k) : std::string(); }
    bool Flag(const std::string& k) const { return flags.count(k) > 0; }
};

// Starts at from, past the program, the subcommand and any fixed argument. It stops at the first
// mistake and leaves the reason in error, which callers must check before using the rest.
Options Parse(int argc, char** argv, int from, const std::vector<std::string>& withValue,
              const std::vector<std::string>& flags)
{
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes two arguments, so it fits neither of the lists.
        if (a == "--parallel") {
            if (i + 2 >= argc) {
                o.error = "--parallel needs DOC2 and OUT2";
                return o;
            }
            o.parallel = {argv[i + 1], argv[i + 2]};
            i += 2;
        } else if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
            if (i + 1 >= argc) {
                o.error = a + " needs a value";
                return o;
            }
            // The next argument is the value whatever it looks like: in "--ppd --log" the data
            // file is named "--log".
            o.values[a] = argv[++i];
        } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
            o.flags[a] = true;
        } else {
            o.error = "unknown argument " + a;
            return o;
        }
    }
    return o;
}

std::string ProgramFolder()
{
    // Linux keeps a link to the running program here. If it cannot be read, the current folder is
    // used.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// A script by path, or the shipped test page.
std::unique_ptr<Script> LoadScript(const std::string& name, std::string* error)
{
    // "testpage" is a reserved name; a file called that has to be given as "./testpage".
    const std::string path = name == "testpage" ? ProgramFolder() + "/testpage.page" : name;
    auto text = ReadFile(path, error);
    if (!text) return nullptr;
    // The script's reader is given the script's own folder, not the current one.
    const std::string folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".";
    std::string why;
    auto script = ParseScript(*text, FolderReader(folder), &why);
    if (!script) *error = path + ": " + why;
    return script;
}

// Without the option this succeeds and leaves *devmode untouched. With it, *devmode changes only
// once the file has been read and accepted.
bool LoadDevmode(const Options& o, std::vector<BYTE>* devmode, std::string* error)
{
    if (!o.Has("--devmode")) return true;
    auto bytes = ReadFile(o.Get("--devmode"), error);
    if (!bytes) return false;
    std::string why;
    auto dm = ReadDevmode(*bytes, &why);
    if (!dm) {
        *error = o.Get("--devmode") + ": " + why;
        return false;
    }
    *devmode = std::move(*dm);
    return true;
}

// Pool blocks left; true when there are none.
bool ReportPool()
{
    // Call this only after the devices and the driver are gone, or the blocks they still hold are
    // counted as left behind.
    const auto live = LivePoolBlocks();
    if (live.empty()) {
        std::cout << "pool: no live blocks\n";
        return true;
    }
    for (auto& [tag, n] : live) std::cout << "pool: " << n << " live block(s) of tag " << tag << "\n";
    return false;
}

void ReportTally(const CallLog& log)
{
    for (auto& [name, t] : log.Tally())
        std::cout << "entry " << name << ": calls " << t.calls << ", failed " << t.failures << ", last " << t.last
                  << ", error " << t.lastError << "\n";
}

// ---- render -----------------------------------------------------------------

// The job into its output file as the driver sends it. A write the file refuses (a full disk,
// the size limit) is refused to the driver as a spooler's would be; the file says why.
class OutputSink : public Sink {
public:
    // Keeps a reference, so the output file must outlive the sink.
    explicit OutputSink(quorvel::file::OutputFile& out) : out_(out) {}
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override
    {
        *written = 0;
        if (!out_.Write(std::string_view(reinterpret_cast<const char*>(data), size))) {
            // Stays set, so RenderOne learns of the failure even if the driver ignores it and goes
            // on writing.
            failed_ = true;
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        // Counts accepted writes only, so the total matches what the file was given.
        bytes_ += size;
        *written = size;
        return TRUE;
    }
    long long Bytes() const { return bytes_; }
    bool Failed() const { return failed_; }

private:
    quorvel::file::OutputFile& out_;
    long long bytes_ = 0;
    bool failed_ = false;
};

// Everything one document needs while it is drawn. Two threads can work without a lock because
// each has its own Run.
struct Run {
    std::unique_ptr<Script> script;
    std::string doc;
    std::string out;
    quorvel::file::OutputFile output;  // opened before the driver runs
    std::string outError;              // why the output could not be written
    std::string printer;
    std::string dumpBands;
    // Overrides the shared setup's data file in RenderOne.
    std::string dataFile;  // empty: the first device's
    CallLog log;
    RenderReport report;
    long long bytes = 0;
    // True only when the output was committed, which is what the exit code goes by.
    bool written = false;
    explicit Run(int device) : log(device) {}
};

// Draws one document from start to finish. It can run on two threads at once: driver, base and
// faults are shared, and the rest belongs to the run.
void RenderOne(Driver& driver, Run& run, const DeviceSetup& base, const SinkFaults& faults)
{
    OutputSink file(run.output);
    FaultySink faulty(file, faults);
    // The fault injector sits between the device and the file only when a fault was asked for.
    Sink* sink = faults.Any() ? static_cast<Sink*>(&faulty) : &file;
    // Copied because the other thread reads the same base.
    DeviceSetup setup = base;
    setup.printerName = run.printer;
    if (!run.dataFile.empty()) setup.dataFile = run.dataFile;
    {
        // The device ends with this block, before the bytes are counted and the output is settled,
        // so anything sent during its teardown is still included.
        Device device(driver, setup, sink, &run.log);
        RenderOptions options;
        options.dumpBands = run.dumpBands;
        run.report = RenderScript(device, *run.script, options);
    }
    run.bytes = file.Bytes();
    // A document that started is kept as the driver sent it, unless its file could not take
    // it all: then the old file stays and the file's error says why.
    if (file.Failed() || run.report.started)
        run.written = run.output.Commit(&run.outError);
    else
        run.output.Discard();
}

void PrintRun(const Run& run, const std::string& prefix)
{
    // bands has an entry for each page started, so its size can exceed pagesCompleted when a
    // document was aborted.
    const RenderReport& r = run.report;
    std::cout << prefix << "document \"" << run.script->docName << "\": " << r.bands.size() << " page(s) started, "
              << r.pagesCompleted << " completed\n";
    for (size_t i = 0; i < r.bands.size(); ++i)
        std::cout << prefix << "page " << i + 1 << ": " << r.bands[i] << " band(s)\n";
    for (const std::string& line : r.printed) std::cout << prefix << line << "\n";
    if (r.aborted) std::cout << prefix << "aborted: " << r.reason << "\n";
    ReportTally(run.log);
    // The output line is printed either way, so a lost file shows in the summary as well as on
    // standard error.
    if (run.written)
        std::cout << prefix << "output " << run.out << ": " << run.bytes << " bytes\n";
    else
        std::cout << prefix << "output " << run.out << ": not written\n";
}

// What went wrong with a run, on standard error, each line naming its file.
void SayRunFailures(Run& run, const std::string& dataFile)
{
    const RenderReport& r = run.report;
    // The refusal is recognised by the exact text of the reason. If RenderScript words it
    // differently, the message falls to the general one, without the data file and error number.
    if (r.aborted && r.reason == "DrvEnablePDEV refused")
        SayRefused(dataFile, run.log.Tally()["DrvEnablePDEV"].lastError);
    else if (r.aborted)
        std::cerr << "gdihost: " << run.doc << ": aborted: " << r.reason << "\n";
    if (!run.outError.empty()) std::cerr << "gdihost: cannot write " << run.outError << "\n";
}

// Where an output's folder is not one, why.
std::string NoFolder(const std::string& out)
{
    // A bare file name goes into the current folder.
    const fs::path parent = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : fs::path(".");
    std::error_code ec;
    // An empty result means the folder is there.
    if (fs::is_directory(parent, ec)) return {};
    // Something other than a folder at that path gives ENOTDIR, nothing at all gives ENOENT.
    return "no folder for " + out + ": " + quorvel::file::ErrnoText(fs::exists(parent, ec) ? ENOTDIR : ENOENT);
}

// Checks everything it was given, then arms the allocation fault, loads the driver and draws, and
// reports last. Input errors return before the driver is loaded; a driver that cannot be loaded
// counts as bad input too.
int Render(int argc, char** argv)
{
    const Options o = Parse(
        argc, argv, 2,
        {"--driver", "--printer", "--ppd", "--devmode", "--doc", "-o", "--band-limit", "--sink-fail-call",
         "--sink-short-call", "--sink-fail-after", "--fail-alloc", "--dump-bands", "--log", "--printer2", "--ppd2"},
        {"--refuse-banding"});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--driver", "--printer", "--ppd", "--doc", "-o"})
        if (!o.Has(k)) return Bad(std::string("render needs ") + k + "\n" + kUsage);
    // Shared by both runs; RenderOne replaces the printer name and, when needed, the data file in
    // its own copy.
    DeviceSetup setup;
    setup.dataFile = o.Get("--ppd");
    std::string error;
    if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
    unsigned long long v = 0;
    SinkFaults faults;
    // 0 leaves the fault off.
    long failAlloc = 0;
    struct NumberOption {
        const char* name;
        std::function<void(unsigned long long)> set;
    };
    // One table gives the five options the same check.
    const NumberOption numbers[] = {
        {"--band-limit", [&](unsigned long long x) { setup.options.bandLimit = x; }},
        {"--sink-fail-call", [&](unsigned long long x) { faults.failCall = long(x); }},
        {"--sink-short-call", [&](unsigned long long x) { faults.shortCall = long(x); }},
        {"--sink-fail-after", [&](unsigned long long x) { faults.failAfter = (long long)x; }},
        {"--fail-alloc", [&](unsigned long long x) { failAlloc = long(x); }},
    };
    for (const NumberOption& n : numbers) {
        if (!o.Has(n.name)) continue;
        // The limit is 2 to the 40th, 1099511627776, tested before the setters cast to signed
        // types.
        if (!Number(o.Get(n.name), &v) || v > (1ull << 40)) return Bad(std::string(n.name) + " needs a number");
        n.set(v);
    }
    setup.options.refuseBanding = o.Flag("--refuse-banding");

    std::vector<std::unique_ptr<Run>> runs;
    runs.push_back(std::make_unique<Run>(1));
    runs[0]->doc = o.Get("--doc");
    runs[0]->out = o.Get("-o");
    runs[0]->printer = o.Get("--printer");
    runs[0]->dumpBands = o.Get("--dump-bands");
    if (!o.parallel.empty()) {
        runs.push_back(std::make_unique<Run>(2));
        runs[1]->doc = o.parallel[0];
        runs[1]->out = o.parallel[1];
        // The second device gets a printer name of its own: with --printer P it is "P-2".
        runs[1]->printer = o.Has("--printer2") ? o.Get("--printer2") : o.Get("--printer") + "-2";
        // Empty without the option, which makes RenderOne keep the --ppd file.
        runs[1]->dataFile = o.Get("--ppd2");
        // A folder below the first one's, so bands of the same page do not overwrite each other.
        if (!runs[0]->dumpBands.empty()) runs[1]->dumpBands = runs[0]->dumpBands + "/2";
    }
    // Every input is read and every output opened before anything is made.
    for (auto& r : runs) {
        r->script = LoadScript(r->doc, &error);
        if (!r->script) return Bad(error);
    }
    // An absent --ppd2 is an empty string and is passed over.
    for (const std::string& data : {o.Get("--ppd"), o.Get("--ppd2")})
        if (!data.empty() && !CheckDataFile(data, &error)) return Bad(error);
    // Both folders are checked before either output is opened.
    for (auto& r : runs)
        if (const std::string why = NoFolder(r->out); !why.empty()) return Bad(why);
    if (runs.size() == 2) {
        std::error_code a, b;
        // Canonical paths are compared, so "out.prn" and "./out.prn" count as one file. The weak
        // form also works for a file that does not exist yet. If either path cannot be resolved,
        // the comparison is skipped.
        const fs::path first = fs::weakly_canonical(runs[0]->out, a), second = fs::weakly_canonical(runs[1]->out, b);
        if (!a && !b && first == second) return Bad("the two outputs must differ");
    }
    for (auto& r : runs)
        if (!r->output.Open(r->out, &error)) return Bad(error);
    const bool logging = o.Has("--log");
    quorvel::file::OutputFile logFile;
    if (logging && !logFile.Open(o.Get("--log"), &error)) return Bad(error);
    for (auto& r : runs) {
        if (r->dumpBands.empty()) continue;
        std::error_code ec;
        fs::create_directories(r->dumpBands, ec);
        // When something that is not a folder holds the name, the message should say so, whatever
        // code the call gave.
        if (ec && fs::exists(r->dumpBands) && !fs::is_directory(r->dumpBands))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) return Bad("cannot make " + r->dumpBands + ": " + ec.message());
    }

    // Set before the driver is loaded, since loading already writes to the first run's log.
    for (auto& r : runs) r->log.SetRecording(logging);
    // Armed before loading, so allocations the driver makes while it starts are counted too. It is
    // disarmed again on each way out of the block below.
    EngFailAllocationAt(failAlloc);
    bool clean = true;
    {
        // The driver lives only in this block, so it is gone before ReportPool counts what is
        // left.
        std::unique_ptr<Driver> driver = Driver::Load(o.Get("--driver"), &runs[0]->log, &error);
        if (!driver) {
            EngFailAllocationAt(0);
            return Bad(error);
        }
        if (runs.size() == 2) {
            // The first document is drawn on this thread and the second on its own. The lambda
            // refers to locals, so the join has to come before they go out of scope, and before
            // either run is read.
            std::thread second([&] { RenderOne(*driver, *runs[1], setup, faults); });
            RenderOne(*driver, *runs[0], setup, faults);
            second.join();
        } else {
            RenderOne(*driver, *runs[0], setup, faults);
        }
    }
    EngFailAllocationAt(0);
    // Printed once both are finished, so the text does not depend on which thread was faster.
    for (size_t i = 0; i < runs.size(); ++i) {
        PrintRun(*runs[i], runs.size() == 2 ? "device " + std::to_string(i + 1) + ": " : "");
        SayRunFailures(*runs[i], runs[i]->dataFile.empty() ? setup.dataFile : runs[i]->dataFile);
        clean = clean && !runs[i]->report.aborted && runs[i]->written;
    }
    if (logging) {
        std::string text;
        // The logs follow one another by device; they are not merged by time.
        for (auto& r : runs) text += r->log.Text();
        logFile.Write(text);
        // A log that cannot be saved fails the run, although the documents are already written.
        if (!logFile.Commit(&error)) {
            std::cerr << "gdihost: cannot write " << error << "\n";
            clean = false;
        }
    }
    // ReportPool stands first so that it runs and prints even when the run has already failed.
    clean = ReportPool() && clean;
    return clean ? kOk : kFailed;
}

// ---- enable -----------------------------------------------------------------

std::string Face(const LOGFONTW& f)
{
    std::u16string face;
    // A name can fill the whole array without a closing zero, so the length is tested first.
    for (size_t i = 0; i < LF_FACESIZE && f.lfFaceName[i]; ++i) face += f.lfFaceName[i];
    return quorvel::codepage::Utf16ToUtf8(face);
}

void PrintFont(const char* name, const LOGFONTW& f)
{
    char pitch[8];
    std::snprintf(pitch, sizeof pitch, "0x%02X", f.lfPitchAndFamily);
    std::cout << "  " << name << ": height " << f.lfHeight << ", width " << f.lfWidth << ", weight " << f.lfWeight
              << ", charset " << int(f.lfCharSet) << ", pitch " << pitch << ", face \"" << Face(f) << "\"\n";
}

std::string Hex(unsigned long v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", v);
    return b;
}

// One --query-font group.
struct FontQuery {
    ULONG face = 0;
    // Without --mode each query in RunQuery uses its own default: glyph set, glyph and bitmap, or
    // widths. With it, the same number goes to all three.
    std::optional<ULONG> mode;
    ULONG cj = 0;
    // Tells "--cj 0", which means no buffer, from no --cj at all, where the mode decides.
    bool cjGiven = false;
    std::optional<XFORML> xform;
    // One handle, 65, unless --handles replaces it.
    std::vector<HGLYPH> handles{'A'};
};

bool NumberList(const std::string& s, std::vector<unsigned long long>* out)
{
    out->clear();
    size_t from = 0;
    // The test includes the end of the text, so an empty text or a trailing comma yields an empty
    // item, which Number refuses.
    while (from <= s.size()) {
        // Without another comma the item ends with the text. For "3,4" from goes 0, 2, 4, and 4 is
        // past the length of 3.
        const size_t comma = std::min(s.find(',', from), s.size());
        unsigned long long v;
        if (!Number(s.substr(from, comma - from), &v)) return false;
        out->push_back(v);
        from = comma + 1;
    }
    return true;
}

bool RealList(const std::string& s, std::vector<double>* out)
{
    out->clear();
    size_t from = 0;
    while (from <= s.size()) {
        const size_t comma = std::min(s.find(',', from), s.size());
        const std::string w = s.substr(from, comma - from);
        char* end = nullptr;
        const double v = quorvel::cnumber::ToDouble(w.c_str(), &end);
        // Refuses an empty item, trailing text, infinity, NaN and magnitudes above a million.
        if (w.empty() || *end || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
        out->push_back(v);
        from = comma + 1;
    }
    return true;
}

// Takes the --query-font groups out of argv; the rest is left for Parse.
bool QueryGroups(int argc, char** argv, std::vector<char*>* rest, std::vector<FontQuery>* groups, std::string* error)
{
    // Starts at 0, so the program and subcommand stay at the front of rest and Parse can begin at
    // 2 as usual.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool sub = a == "--mode" || a == "--cj" || a == "--xform" || a == "--handles";
        if (a != "--query-font" && !sub) {
            rest->push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return false;
        }
        // The next argument is taken as the value even if it starts with dashes.
        const std::string v = argv[++i];
        unsigned long long n = 0;
        if (a == "--query-font") {
            if (!Number(v, &n) || n > 0xFFFF) {
                *error = "--query-font needs a face number";
                return false;
            }
            // Opens a new group. The options that follow belong to it until the next --query-font.
            groups->emplace_back();
            groups->back().face = ULONG(n);
            continue;
        }
        if (groups->empty()) {
            *error = a + " belongs to a --query-font";
            return false;
        }
        FontQuery& q = groups->back();
        if (a == "--mode") {
            if (!Number(v, &n) || n > 0xFFFFFFFFull) {
                *error = "--mode needs a number";
                return false;
            }
            q.mode = ULONG(n);
        } else if (a == "--cj") {
            // Bounds the buffer RunQuery allocates for each handle.
            if (!Number(v, &n) || n > 65536) {
                *error = "--cj needs a size up to 65536";
                return false;
            }
            q.cj = ULONG(n);
            q.cjGiven = true;
        } else if (a == "--xform") {
            std::vector<double> m;
            if (!RealList(v, &m) || m.size() != 4) {
                *error = "--xform needs a,b,c,d";
                return false;
            }
            // The four numbers are the linear part; the translation is zero.
            q.xform = XFORML{FLOATL(m[0]), FLOATL(m[1]), FLOATL(m[2]), FLOATL(m[3]), 0, 0};
        } else {
            std::vector<unsigned long long> list;
            if (!NumberList(v, &list) || list.empty() || list.size() > 256) {
                *error = "--handles needs up to 256 numbers, comma separated";
                return false;
            }
            q.handles.assign(list.begin(), list.end());
        }
    }
    return true;
}

// In 16ths of a pixel, with whole pixels added only when they come out even: 800 prints as "800
// (50 px)", 805 as "805".
std::string Fixed(FIX v) { return std::to_string(v) + (v % 16 ? "" : " (" + std::to_string(v / 16) + " px)"); }

// The fields of a block the driver changed from the fill byte.
bool Written(const void* block, size_t at, size_t size, BYTE fill)
{
    const auto* p = static_cast<const BYTE*>(block) + at;
    // One changed byte is enough. A field the driver set to nothing but fill bytes reads as
    // untouched.
    for (size_t i = 0; i < size; ++i)
        if (p[i] != fill) return true;
    return false;
}

// RunQuery fills its blocks with this before each call, and the printers compare against it, so
// both must use the same value.
constexpr BYTE kFill = 0xA5;

void PrintGlyphData(const GLYPHDATA& g)
{
    std::cout << "    GLYPHDATA written:";
    bool any = false;
    auto field = [&](const char* name, size_t at, size_t size, const std::string& value) {
        // Fields that still hold the fill are left out, so their raw values do not reach the
        // output.
        if (!Written(&g, at, size, kFill)) return;
        std::cout << "\n      " << name << " " << value;
        any = true;
    };
    field("gdf", offsetof(GLYPHDATA, gdf), sizeof g.gdf, g.gdf.pgb ? MemoryKind(g.gdf.pgb) : "null");
    field("hg", offsetof(GLYPHDATA, hg), sizeof g.hg, std::to_string(g.hg));
    field("fxD", offsetof(GLYPHDATA, fxD), 4, Fixed(g.fxD));
    field("fxA", offsetof(GLYPHDATA, fxA), 4, Fixed(g.fxA));
    field("fxAB", offsetof(GLYPHDATA, fxAB), 4, Fixed(g.fxAB));
    field("fxInkTop", offsetof(GLYPHDATA, fxInkTop), 4, Fixed(g.fxInkTop));
    field("fxInkBottom", offsetof(GLYPHDATA, fxInkBottom), 4, Fixed(g.fxInkBottom));
    field("rclInk", offsetof(GLYPHDATA, rclInk), sizeof g.rclInk,
          std::to_string(g.rclInk.left) + " " + std::to_string(g.rclInk.top) + " " + std::to_string(g.rclInk.right) +
              " " + std::to_string(g.rclInk.bottom));
    // A signed whole part plus an unsigned fraction: 50 and 0x80000000 print as 50.5, -1 and
    // 0x80000000 as -0.5.
    auto q = [](const LARGE_INTEGER& v) {
        return quorvel::cnumber::Format("%.6g", double(v.HighPart) + double(v.LowPart) / 4294967296.0);
    };
    field("ptqD", offsetof(GLYPHDATA, ptqD), sizeof g.ptqD, q(g.ptqD.x) + " " + q(g.ptqD.y));
    std::cout << (any ? "\n" : " nothing\n");
}

// room is how much of the block the driver was really given; with 8, only fields that end within
// the first 8 bytes can be shown.
void PrintDeviceMetrics(const FD_DEVICEMETRICS& m, size_t room)
{
    std::cout << "    FD_DEVICEMETRICS written:";
    bool any = false;
    auto field = [&](const char* name, size_t at, size_t size, const std::string& value) {
        if (at + size > room || !Written(&m, at, size, kFill)) return;
        std::cout << "\n      " << name << " " << value;
        any = true;
    };
    auto f = [](float v) { return quorvel::cnumber::Format("%g", double(v)); };
    auto pt = [](const POINTL& p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    field("flRealizedType", offsetof(FD_DEVICEMETRICS, flRealizedType), 4, Hex(m.flRealizedType));
    field("pteBase", offsetof(FD_DEVICEMETRICS, pteBase), 8, f(m.pteBase.x) + " " + f(m.pteBase.y));
    field("pteSide", offsetof(FD_DEVICEMETRICS, pteSide), 8, f(m.pteSide.x) + " " + f(m.pteSide.y));
    field("lD", offsetof(FD_DEVICEMETRICS, lD), 4, std::to_string(m.lD));
    field("fxMaxAscender", offsetof(FD_DEVICEMETRICS, fxMaxAscender), 4, Fixed(m.fxMaxAscender));
    field("fxMaxDescender", offsetof(FD_DEVICEMETRICS, fxMaxDescender), 4, Fixed(m.fxMaxDescender));
    field("ptlUnderline1", offsetof(FD_DEVICEMETRICS, ptlUnderline1), 8, pt(m.ptlUnderline1));
    field("ptlStrikeOut", offsetof(FD_DEVICEMETRICS, ptlStrikeOut), 8, pt(m.ptlStrikeOut));
    field("ptlULThickness", offsetof(FD_DEVICEMETRICS, ptlULThickness), 8, pt(m.ptlULThickness));
    field("ptlSOThickness", offsetof(FD_DEVICEMETRICS, ptlSOThickness), 8, pt(m.ptlSOThickness));
    field("cxMax", offsetof(FD_DEVICEMETRICS, cxMax), 4, std::to_string(m.cxMax));
    field("cyMax", offsetof(FD_DEVICEMETRICS, cyMax), 4, std::to_string(m.cyMax));
    field("cjGlyphMax", offsetof(FD_DEVICEMETRICS, cjGlyphMax), 4, std::to_string(m.cjGlyphMax));
    field("fdxQuantized", offsetof(FD_DEVICEMETRICS, fdxQuantized), 16,
          f(m.fdxQuantized.eXX) + " " + f(m.fdxQuantized.eXY) + " " + f(m.fdxQuantized.eYX) + " " +
              f(m.fdxQuantized.eYY));
    field("lNonLinearExtLeading", offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading), 4,
          std::to_string(m.lNonLinearExtLeading));
    field("lNonLinearIntLeading", offsetof(FD_DEVICEMETRICS, lNonLinearIntLeading), 4,
          std::to_string(m.lNonLinearIntLeading));
    field("lNonLinearMaxCharWidth", offsetof(FD_DEVICEMETRICS, lNonLinearMaxCharWidth), 4,
          std::to_string(m.lNonLinearMaxCharWidth));
    field("lNonLinearAvgCharWidth", offsetof(FD_DEVICEMETRICS, lNonLinearAvgCharWidth), 4,
          std::to_string(m.lNonLinearAvgCharWidth));
    field("lMinA", offsetof(FD_DEVICEMETRICS, lMinA), 4, std::to_string(m.lMinA));
    field("lMinC", offsetof(FD_DEVICEMETRICS, lMinC), 4, std::to_string(m.lMinC));
    field("lMinD", offsetof(FD_DEVICEMETRICS, lMinD), 4, std::to_string(m.lMinD));
    std::cout << (any ? "\n" : " nothing\n");
}

void Indent(const std::string& text, const char* by)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) std::cout << by << line << "\n";
}

void PrintFonts(Device& device)
{
    const auto& faces = device.DeviceFonts();
    std::cout << "device fonts: " << faces.size() << "\n";
    for (const Device::Face& f : faces) {
        // Without metrics the face was not accepted, and only the reason can be printed.
        if (!f.ifi) {
            std::cout << "face " << f.face << ": refused: " << f.refused << "\n";
            continue;
        }
        std::cout << "face " << f.face << ": " << f.where << "\n";
        Indent(IfiMetricsText(f.ifi), "  ");
        if (f.glyphs)
            std::cout << "  glyph set: " << f.glyphs->cGlyphsSupported << " glyphs in " << f.glyphs->cRuns << " runs\n";
    }
}

// Puts the driver's font queries to one face in turn: metrics, glyph set or kerning pairs, glyph
// data for each handle, then widths. The last two need a realised font, so a face the engine will
// not make one for stops after the first half.
void RunQuery(Device& device, const FontQuery& q)
{
    Device::Scope scope(device);  // where the driver's pointers lie
    // A marker that shows whether the driver wrote the id at all.
    const ULONG_PTR kUnset = 0xDEAD;
    std::cout << "query-font " << q.face << ":\n";
    ULONG_PTR id = kUnset;
    // Cleared so that the error printed next comes from this call.
    SetLastError(0);
    IFIMETRICS* ifi = device.QueryFont(q.face, &id);
    std::cout << "  DrvQueryFont: " << MemoryKind(ifi) << ", error " << GetLastError() << ", id "
              << (id == kUnset ? std::string("unwritten") : std::to_string(id)) << "\n";
    const ULONG treeMode = q.mode.value_or(QFT_GLYPHSET);
    id = kUnset;
    void* tree = device.QueryFontTree(q.face, treeMode, &id);
    std::cout << "  DrvQueryFontTree mode " << treeMode << ": " << MemoryKind(tree) << ", error " << GetLastError()
              << ", id " << (id == kUnset ? std::string("unwritten") : std::to_string(id)) << "\n";
    // What the engine takes the face to be, when it takes it.
    const IFIMETRICS* checked = nullptr;
    // Only the engine's accepted metrics are read below. The pointer from QueryFont is just
    // described, and checked stays null for a refused face.
    for (const Device::Face& f : device.DeviceFonts())
        if (f.face == q.face) checked = f.ifi;
    if (tree && treeMode == QFT_GLYPHSET) {
        const auto* gs = static_cast<const FD_GLYPHSET*>(tree);
        std::cout << "    glyph set: " << gs->cGlyphsSupported << " glyphs in " << gs->cRuns << " runs\n";
    } else if (tree && treeMode == QFT_KERNPAIRS && checked) {
        // The count comes from the metrics, since the tree itself carries none here. At most 256
        // pairs are printed.
        const ULONG pairs = std::min<ULONG>(ReadIfiFields(checked).cKerningPairs, 256);
        const auto* kp = static_cast<const FD_KERNINGPAIR*>(tree);
        for (ULONG i = 0; i < pairs; ++i)
            std::cout << "    pair " << unsigned(kp[i].wcFirst) << " " << unsigned(kp[i].wcSecond) << " "
                      << kp[i].fwdKern << "\n";
    }
    std::string why;
    // A 12-point font, or the notional-to-device transform given: the size's
    // scale taken out of it again.
    std::optional<XFORML> after;
    if (q.xform && checked) {
        // An em below 1 would make the divisions below fail.
        const double em = std::max<int>(ReadIfiFields(checked).fwdUnitsPerEm, 1);
        const double sx = 12.0 * device.GdiInfo().ulLogPixelsX / 72 / em,
                     sy = 12.0 * device.GdiInfo().ulLogPixelsY / 72 / em;
        // NewDeviceFont multiplies by the size's scale again. At 600 dpi with an em of 1000 the
        // scale is 0.1, so a requested 0.1 is passed as 1 and comes out as 0.1.
        after = XFORML{FLOATL(q.xform->eM11 / sx),
                       FLOATL(q.xform->eM12 / sx),
                       FLOATL(q.xform->eM21 / sy),
                       FLOATL(q.xform->eM22 / sy),
                       0,
                       0};
    }
    FontPtr font = MakeDeviceFont(device, q.face, 12, after, &why);
    if (!font) {
        std::cout << "  no device font: " << why << "\n";
        return;
    }
    if (q.xform) {
        // The transform given is the font's notional-to-device one.
        XFORMOBJ* xo = FONTOBJ_pxoGetXform(font.get());
        XFORML m{};
        // Read back through the engine's own calls, so the line shows what the driver will see,
        // rounding included.
        XFORMOBJ_iGetXform(xo, &m);
        std::cout << "  font transform " << m.eM11 << " " << m.eM12 << " " << m.eM21 << " " << m.eM22 << "\n";
    }
    const ULONG dataMode = q.mode.value_or(QFD_GLYPHANDBITMAP);
    for (HGLYPH hg : q.handles) {
        GLYPHDATA gd;
        // Filled afresh for each handle, so nothing from the one before shows.
        std::memset(&gd, kFill, sizeof gd);
        std::vector<BYTE> buffer(q.cj, kFill);
        // With --cj its size decides. Without it, only the maximum extents mode gets a buffer,
        // sized for one FD_DEVICEMETRICS.
        const bool giveBuffer = q.cjGiven ? q.cj > 0 : dataMode == QFD_MAXEXTENTS;
        if (!q.cjGiven && giveBuffer) buffer.assign(sizeof(FD_DEVICEMETRICS), kFill);
        SetLastError(0);
        const LONG r = device.QueryFontData(font.get(), dataMode, hg, &gd, giveBuffer ? buffer.data() : nullptr,
                                            ULONG(giveBuffer ? buffer.size() : 0));
        std::cout << "  DrvQueryFontData mode " << dataMode << " handle " << hg << ": " << r << ", error "
                  << GetLastError() << "\n";
        PrintGlyphData(gd);
        if (giveBuffer) {
            FD_DEVICEMETRICS m;
            std::memset(&m, kFill, sizeof m);
            // Copied into a whole structure because the buffer can be shorter, and what was not
            // covered keeps the fill.
            std::memcpy(&m, buffer.data(), std::min(buffer.size(), sizeof m));
            PrintDeviceMetrics(m, std::min(buffer.size(), sizeof m));
        }
        // The extents describe the whole font, so further handles would only repeat them.
        if (dataMode == QFD_MAXEXTENTS) break;
    }
    const ULONG widthMode = q.mode.value_or(QAW_GETWIDTHS);
    std::vector<HGLYPH> hs = q.handles;
    // Preset, so a width the driver left alone prints as 42405.
    std::vector<USHORT> widths(hs.size(), 0xA5A5);
    SetLastError(0);
    const BOOL ok = device.QueryAdvanceWidths(font.get(), widthMode, hs.data(), widths.data(), ULONG(hs.size()));
    std::cout << "  DrvQueryAdvanceWidths mode " << widthMode << ": " << (ok ? "TRUE" : "FALSE") << ", error "
              << GetLastError() << "\n";
    if (ok) {
        std::cout << "    widths";
        for (USHORT w : widths) std::cout << " " << w;
        std::cout << "\n";
    }
}

// Enables one device without drawing on it and prints what was asked for. The exit code is 0 only
// if the driver accepted and no pool blocks are left.
int Enable(int argc, char** argv)
{
    std::vector<char*> rest;
    std::vector<FontQuery> queries;
    std::string queryError;
    // Taken out first because these options can repeat, and Parse keeps one value for each name.
    if (!QueryGroups(argc, argv, &rest, &queries, &queryError)) return Bad(queryError + "\n" + kUsage);
    const Options o =
        Parse(int(rest.size()), rest.data(), 2, {"--driver", "--printer", "--ppd", "--devmode", "--fail-alloc"},
              {"--print-table", "--print-gdiinfo", "--print-devinfo", "--print-fonts"});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--driver", "--printer", "--ppd"})
        if (!o.Has(k)) return Bad(std::string("enable needs ") + k + "\n" + kUsage);
    DeviceSetup setup;
    setup.dataFile = o.Get("--ppd");
    setup.printerName = o.Get("--printer");
    std::string error;
    if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
    if (!CheckDataFile(setup.dataFile, &error)) return Bad(error);
    unsigned long long k = 0;
    // Kept within 31 bits so that the cast to long holds on any platform.
    if (o.Has("--fail-alloc") && (!Number(o.Get("--fail-alloc"), &k) || k > 0x7FFFFFFF))
        return Bad("--fail-alloc needs a number");
    CallLog log;
    // The entries are not recorded, but the tally is still used for the driver's error.
    log.SetRecording(false);
    bool enabled = false;
    EngFailAllocationAt(long(k));
    {
        std::unique_ptr<Driver> driver = Driver::Load(o.Get("--driver"), &log, &error);
        if (!driver) {
            EngFailAllocationAt(0);
            return Bad(error);
        }
        std::cout << "DrvEnableDriver: version " << Hex(driver->Version()) << ", " << driver->Table().size()
                  << " entries\n";
        if (o.Flag("--print-table"))
            for (const DRVFN& f : driver->Table()) {
                // A driver can list an entry the engine has no name for.
                const char* name = EntryName(f.iFunc);
                std::cout << "  " << f.iFunc << " " << (name ? name : "(unknown)") << "\n";
            }
        // The null sink fits because nothing is drawn. Declared after the driver, the device is
        // destroyed before it.
        Device device(*driver, setup, nullptr, &log);
        enabled = device.Enable();
        if (!enabled) {
            // Said twice on purpose: here as part of the result, then on standard error with the
            // data file's name.
            std::cout << "DrvEnablePDEV: refused, error " << log.Tally()["DrvEnablePDEV"].lastError << "\n";
            SayRefused(setup.dataFile, log.Tally()["DrvEnablePDEV"].lastError);
        } else {
            std::cout << "DrvEnablePDEV: enabled\n";
            const GDIINFO& g = device.GdiInfo();
            if (o.Flag("--print-gdiinfo")) {
                std::cout << "gdiinfo:\n";
                const std::pair<const char*, unsigned long> rows[] = {
                    {"ulVersion", g.ulVersion},
                    {"ulTechnology", g.ulTechnology},
                    {"ulHorzSize", g.ulHorzSize},
                    {"ulVertSize", g.ulVertSize},
                    {"ulHorzRes", g.ulHorzRes},
                    {"ulVertRes", g.ulVertRes},
                    {"cBitsPixel", g.cBitsPixel},
                    {"cPlanes", g.cPlanes},
                    {"ulNumColors", g.ulNumColors},
                    {"flRaster", g.flRaster},
                    {"ulLogPixelsX", g.ulLogPixelsX},
                    {"ulLogPixelsY", g.ulLogPixelsY},
                    {"flTextCaps", g.flTextCaps},
                    {"ulAspectX", g.ulAspectX},
                    {"ulAspectY", g.ulAspectY},
                    {"ulAspectXY", g.ulAspectXY},
                    {"ulNumPalReg", g.ulNumPalReg},
                    {"ulDevicePelsDPI", g.ulDevicePelsDPI},
                    {"ulPrimaryOrder", g.ulPrimaryOrder},
                    {"ulHTPatternSize", g.ulHTPatternSize},
                    {"ulHTOutputFormat", g.ulHTOutputFormat},
                    {"flHTFlags", g.flHTFlags},
                    {"ulPanningHorzRes", g.ulPanningHorzRes},
                    {"ulPanningVertRes", g.ulPanningVertRes},
                };
                // Everything in this table prints as a decimal number, the flag fields too.
                for (auto& [name, value] : rows) std::cout << "  " << name << " " << value << "\n";
                std::cout << "  xStyleStep " << g.xStyleStep << "\n  yStyleStep " << g.yStyleStep << "\n  denStyleStep "
                          << g.denStyleStep << "\n";
                std::cout << "  ptlPhysOffset " << g.ptlPhysOffset.x << " " << g.ptlPhysOffset.y << "\n";
                std::cout << "  szlPhysSize " << g.szlPhysSize.cx << " " << g.szlPhysSize.cy << "\n";
                const COLORINFO& c = g.ciDevice;
                std::cout << "  ciDevice red " << c.Red.x << " " << c.Red.y << " " << c.Red.Y << ", white "
                          << c.AlignmentWhite.x << " " << c.AlignmentWhite.y << ", gamma " << c.RedGamma << " "
                          << c.GreenGamma << " " << c.BlueGamma << "\n";
            }
            if (o.Flag("--print-devinfo")) {
                const DEVINFO& d = device.DevInfo();
                std::cout << "devinfo:\n  flGraphicsCaps " << Hex(d.flGraphicsCaps) << "\n";
                PrintFont("lfDefaultFont", d.lfDefaultFont);
                PrintFont("lfAnsiVarFont", d.lfAnsiVarFont);
                PrintFont("lfAnsiFixFont", d.lfAnsiFixFont);
                std::cout << "  cFonts " << d.cFonts << "\n  iDitherFormat " << d.iDitherFormat << "\n  cxDither "
                          << d.cxDither << "\n  cyDither " << d.cyDither << "\n  hpalDefault "
                          << (d.hpalDefault ? "set" : "none") << "\n";
            }
            if (o.Flag("--print-fonts")) PrintFonts(device);
            for (const FontQuery& q : queries) RunQuery(device, q);
        }
    }
    EngFailAllocationAt(0);
    // Both the device and the driver ended with the block above, so what is counted here was left
    // behind.
    const bool clean = ReportPool();
    return enabled && clean ? kOk : kFailed;
}

// ---- reference --------------------------------------------------------------

int Reference(int argc, char** argv)
{
    const Options o =
        Parse(argc, argv, 2,
              {"--doc", "--size", "--dpi", "-o", "--stretch-mode", "--driver", "--printer", "--ppd", "--devmode"}, {});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    // Without a driver the page size and resolution must be given; with one they are optional and
    // come from the device.
    const bool withDevice = o.Has("--driver");
    for (const char* k : {"--doc", "-o"})
        if (!o.Has(k)) return Bad(std::string("reference needs ") + k + "\n" + kUsage);
    if (withDevice) {
        for (const char* k : {"--printer", "--ppd"})
            if (!o.Has(k)) return Bad(std::string("reference with --driver needs ") + k + "\n" + kUsage);
    } else {
        for (const char* k : {"--size", "--dpi"})
            if (!o.Has(k)) return Bad(std::string("reference needs ") + k + " or --driver\n" + kUsage);
        // Refused rather than ignored, because these options would have no effect.
        for (const char* k : {"--printer", "--ppd", "--devmode"})
            if (o.Has(k)) return Bad(std::string("reference takes ") + k + " only with --driver\n" + kUsage);
    }
    unsigned long long w = 0, h = 0, dpi = 0;
    if (o.Has("--size")) {
        const std::string size = o.Get("--size");
        const size_t x = size.find('x');
        // Split at the first x, so "2550x3300" gives 2550 and 3300. A hexadecimal size cannot be
        // given, as its own x would be taken for the separator.
        if (x == std::string::npos || !Number(size.substr(0, x), &w) || !Number(size.substr(x + 1), &h) || !w || !h ||
            w > 32768 || h > 32768)
            return Bad("--size needs WxH (at most 32768 each)");
    }
    if (o.Has("--dpi") && (!Number(o.Get("--dpi"), &dpi) || !dpi || dpi > 4800))
        return Bad("--dpi needs a resolution up to 4800");
    const std::string pattern = o.Get("-o");
    const size_t d = pattern.find("%d");
    // There must be a %d and no other percent sign before or after it, so "p%d.pbm" passes and
    // "p%%%d.pbm" does not. The pattern is not a printf format; the two characters are replaced
    // below.
    if (d == std::string::npos || pattern.find('%', d + 2) != std::string::npos || pattern.find('%') != d)
        return Bad("-o needs a name with one %d for the page number");
    std::optional<ULONG> stretchMode;
    if (o.Has("--stretch-mode")) {
        static const std::map<std::string, ULONG> kModes = {{"blackonwhite", BLACKONWHITE},
                                                            {"whiteonblack", WHITEONBLACK},
                                                            {"coloroncolor", COLORONCOLOR},
                                                            {"halftone", HALFTONE}};
        const auto m = kModes.find(o.Get("--stretch-mode"));
        if (m == kModes.end())
            return Bad("--stretch-mode must be halftone, blackonwhite, whiteonblack or coloroncolor");
        stretchMode = m->second;
    }
    std::string error;
    // Read before the driver is loaded, so a bad script stops the run early.
    auto script = LoadScript(o.Get("--doc"), &error);
    if (!script) return Bad(error);
    DeviceSetup setup;
    if (withDevice) {
        setup.dataFile = o.Get("--ppd");
        setup.printerName = o.Get("--printer");
        if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
        if (!CheckDataFile(setup.dataFile, &error)) return Bad(error);
    }
    // With a driver: its device, enabled without a surface, answers the solid
    // colours' cells; its page size and resolution are the defaults.
    CallLog log;
    log.SetRecording(false);
    std::unique_ptr<Driver> driver;
    std::unique_ptr<Device> device;
    if (withDevice) {
        driver = Driver::Load(o.Get("--driver"), &log, &error);
        if (!driver) return Bad(error);
        device = std::make_unique<Device>(*driver, setup, nullptr, &log);
        if (!device->Enable()) {
            SayRefused(setup.dataFile, log.Tally()["DrvEnablePDEV"].lastError);
            return kFailed;
        }
        const GDIINFO& g = device->GdiInfo();
        // Only a size or resolution not given on the command line is taken from the device.
        if (!w) w = g.ulHorzRes, h = g.ulVertRes;
        if (!dpi) dpi = g.ulLogPixelsX;
        // The device's own numbers have not been through the option checks, so the same limits are
        // applied again.
        if (!w || !h || w > 32768 || h > 32768 || !dpi || dpi > 4800) {
            device->Disable();
            return Bad("the device's page " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                       std::to_string(dpi) + " dpi cannot be drawn");
        }
    }
    // All pages are drawn and held in memory before the first is written, so the device can be
    // disabled in between. Without a driver the device pointer is null.
    const auto pages = RenderReference(*script, LONG(w), LONG(h), ULONG(dpi), stretchMode, device.get());
    if (device) device->Disable();
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = pattern;
        // Pages count from 1, so the third page of "p%d.pbm" goes to "p3.pbm".
        name.replace(d, 2, std::to_string(i + 1));
        if (!quorvel::file::WriteHostFile(name, pages[i].Pbm(), &error)) {
            // Pages written before the failure stay on the disk.
            std::cerr << "gdihost: cannot write " << error << "\n";
            return kFailed;
        }
        std::cout << "page " << i + 1 << ": " << name << "\n";
    }
    std::cout << pages.size() << " page(s)\n";
    return kOk;
}

// ---- font ---------------------------------------------------------------------

int Font(int argc, char** argv)
{
    // The font file comes right after the subcommand, so options start at 3.
    if (argc < 3) return Bad(kUsage);
    const std::string file = argv[2];
    const Options o = Parse(argc, argv, 3, {"--size", "--dpi", "--codes", "--handles"}, {"--bold", "--italic"});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--size", "--dpi"})
        if (!o.Has(k)) return Bad(std::string("font needs ") + k + "\n" + kUsage);
    char* end = nullptr;
    const std::string sizeText = o.Get("--size");
    const double points = quorvel::cnumber::ToDouble(sizeText.c_str(), &end);
    // The negated comparison also refuses NaN.
    if (sizeText.empty() || *end || !(points > 0) || points > 720) return Bad("--size needs points up to 720");
    // Without --codes the printable ASCII range is listed.
    unsigned long long dpi = 0, from = 32, to = 126;
    if (!Number(o.Get("--dpi"), &dpi) || !dpi || dpi > 4800) return Bad("--dpi needs a resolution up to 4800");
    if (o.Has("--codes")) {
        const std::string c = o.Get("--codes");
        const size_t dash = c.find('-');
        // Checking the order and the upper end bounds both numbers. "65-90" gives the capitals,
        // and "-5" fails because its first number is empty.
        if (dash == std::string::npos || !Number(c.substr(0, dash), &from) || !Number(c.substr(dash + 1), &to) ||
            from > to || to > 255)
            return Bad("--codes needs A-B within 0-255");
    }
    FontSetup setup;
    if (o.Has("--handles")) {
        if (o.Get("--handles") != "index" && o.Get("--handles") != "codes") return Bad("--handles is index or codes");
        // Without the option the setup's own default stands.
        setup.handles = o.Get("--handles") == "codes" ? HandleKind::kCode1252 : HandleKind::kGlyphIndex;
    }
    std::string error;
    auto bytes = ReadFile(file, &error);
    if (!bytes) return Bad(error);
    setup.file = std::make_shared<const std::string>(std::move(*bytes));
    setup.points = points;
    setup.dpiX = setup.dpiY = ULONG(dpi);
    setup.bold = o.Flag("--bold");
    setup.italic = o.Flag("--italic");
    std::string why;
    FontPtr font = MakeFont(setup, nullptr, &why);
    if (!font) return Bad(file + ": " + why);
    const FONTOBJ* fo = font.get();
    std::cout << "font " << file << ": iUniq " << fo->iUniq << ", iTTUniq " << fo->iTTUniq << ", iFace " << fo->iFace
              << ", type " << Hex(fo->flFontType) << ", cxMax " << fo->cxMax << "\n";
    XFORML m{};
    XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(font.get()), &m);
    std::cout << "transform " << m.eM11 << " " << m.eM12 << " " << m.eM21 << " " << m.eM22 << "\n";
    Indent(IfiMetricsText(FONTOBJ_pifi(font.get())), "");
    // Per code of code page 1252: its character's handle and advance.
    for (unsigned long long c = from; c <= to; ++c) {
        const std::u16string ch(1, Code1252ToUnicode(BYTE(c)));
        // A zero character means an undefined code, except for code 0 itself.
        if (!ch[0] && c) {
            std::cout << "code " << c << ": no character\n";
            continue;
        }
        HGLYPH hg = GlyphHandles(font.get(), ch)[0];
        void* data = nullptr;
        // The glyph data belongs to the font and is not freed here. If the call fails, data is
        // null and the advance prints as 0.
        FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, &data);
        const auto* gd = static_cast<const GLYPHDATA*>(data);
        std::cout << "code " << c << ": handle " << hg << ", fxD " << (gd ? gd->fxD : 0) << "\n";
    }
    return kOk;
}

// ---- printer-data -----------------------------------------------------------

// Data values that come with a value holding their size.
const std::pair<const char16_t*, const char16_t*> kPairs[] = {
    {u"TTFontSubTable", u"TTFontSubTableSize"},
    {u"TrayFormTable", u"TrayFormSize"},
    {u"PrinterData", u"PrinterDataSize"},
};

// Gives the name of the value that holds this one's size, or null for a name without such a
// partner.
const char16_t* SizeValueOf(const std::u16string& name)
{
    for (auto& [data, size] : kPairs) {
        std::u16string a = data, b = name;
        // Only ASCII letters are folded, so "trayformtable" finds TrayFormSize.
        auto fold = [](std::u16string s) {
            for (auto& c : s)
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            return s;
        };
        if (fold(a) == fold(b)) return size;
    }
    return nullptr;
}

// Prints a value by its stored type.
void PrintValue(const quorvel::spooler::printerdata::Printer* p, const std::u16string& name)
{
    using namespace quorvel::spooler::printerdata;
    DWORD type = 0, needed = 0;
    const std::string n = quorvel::codepage::Utf16ToUtf8(name);
    // Asked without a buffer to learn the size. Only "not found" ends here; other results go on to
    // the second call, which reads the data.
    if (GetPrinterDataValue(p, name.c_str(), &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) {
        std::cout << n << ": absent\n";
        return;
    }
    std::vector<BYTE> data(needed);
    GetPrinterDataValue(p, name.c_str(), &type, data.data(), needed, &needed);
    // A dword whose size is not 4 falls through and is shown as binary.
    if (type == kTypeDword && needed == 4) {
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        std::cout << n << ": dword " << v << "\n";
    } else if (type == kTypeSz) {
        std::u16string text;
        // Low byte first; an odd byte at the end is ignored, and the text stops at its first zero.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            const char16_t c = char16_t(data[i] | data[i + 1] << 8);
            if (!c) break;
            text += c;
        }
        std::cout << n << ": sz \"" << quorvel::codepage::Utf16ToUtf8(text) << "\"\n";
    } else {
        std::cout << n << ": binary " << data.size() << " bytes";
        // 32 bytes to a line, so 40 bytes print as a line of 32 and one of 8.
        for (size_t i = 0; i < data.size(); i += 32)
            std::cout << "\n " << quorvel::HexString(data.data() + i, std::min<size_t>(32, data.size() - i));
        std::cout << "\n";
    }
}

int PrinterData(int argc, char** argv)
{
    using namespace quorvel::spooler::printerdata;
    // The program, subcommand, printer, verb and value name make five; set needs the type and
    // value as well.
    if (argc < 5) return Bad(kUsage);
    const std::u16string printerName = quorvel::codepage::Utf8ToUtf16(argv[2]);
    const std::string verb = argv[3];
    const std::u16string name = quorvel::codepage::Utf8ToUtf16(argv[4]);
    if (printerName.empty() || name.empty()) return Bad("the printer and the value need names");
    std::vector<BYTE> bytes;
    DWORD type = 0;
    if (verb == "set") {
        if (argc != 7) return Bad("set needs a type and a value\n" + std::string(kUsage));
        const std::string kind = argv[5], value = argv[6];
        std::optional<std::string> raw;
        std::string error;
        // A value that starts with @ is read as a file's path, whatever the type, so a literal
        // text cannot begin with one.
        if (!value.empty() && value[0] == '@') {
            raw = ReadFile(value.substr(1), &error);
            if (!raw) return Bad(error);
        }
        if (kind == "dword") {
            type = kTypeDword;
            unsigned long long v = 0;
            if (raw) {
                // The file's four bytes are stored in the order they have.
                if (raw->size() != 4)
                    return Bad(value.substr(1) + ": a dword file holds 4 bytes, not " + std::to_string(raw->size()));
                bytes.assign(raw->begin(), raw->end());
            } else {
                if (!Number(value, &v) || v > 0xFFFFFFFFull) return Bad("not a dword: " + value);
                // Low byte first: 258 becomes 02 01 00 00.
                for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(v >> (8 * i)));
            }
        } else if (kind == "sz") {
            type = kTypeSz;
            // The text, typed or from a file, is taken as UTF-8 and stored as UTF-16, low byte
            // first.
            for (char16_t c : quorvel::codepage::Utf8ToUtf16(raw ? *raw : value)) {
                bytes.push_back(BYTE(c));
                bytes.push_back(BYTE(c >> 8));
            }
            // The closing zero is stored and counted: "A4" takes 6 bytes and an empty text 2.
            bytes.push_back(0);
            bytes.push_back(0);
        } else if (kind == "binary") {
            type = kTypeBinary;
            if (raw) {
                bytes.assign(raw->begin(), raw->end());
            } else {
                // Two digits make a byte. An empty value passes and stores no bytes.
                if (value.size() % 2) return Bad("binary values are hex bytes");
                for (size_t i = 0; i < value.size(); i += 2) {
                    unsigned long long b;
                    // The prefix makes Number read the pair as hexadecimal, and anything that is
                    // not a digit is refused.
                    if (!Number("0x" + value.substr(i, 2), &b)) return Bad("binary values are hex bytes");
                    bytes.push_back(BYTE(b));
                }
            }
        } else {
            return Bad("the type is dword, sz or binary");
        }
    } else if ((verb != "get" && verb != "delete") || argc != 5) {
        return Bad(kUsage);
    }
    // Opened only after the arguments are checked, so no return between here and ClosePrinterData
    // leaves it open.
    Printer* p = OpenPrinterData(printerName.c_str());
    if (!p) return Bad("cannot open the printer data of " + std::string(argv[2]));
    const char16_t* sizeName = SizeValueOf(name);
    int rc = kOk;
    if (verb == "set") {
        DWORD r = SetPrinterDataValue(p, name.c_str(), type, bytes.data(), DWORD(bytes.size()));
        // The partner is written only after the data, so it does not announce a size that was not
        // stored: 300 bytes of PrinterData set PrinterDataSize to 300.
        if (r == ERROR_SUCCESS && sizeName) {
            const DWORD size = DWORD(bytes.size());
            r = SetPrinterDataValue(p, sizeName, kTypeDword, reinterpret_cast<const BYTE*>(&size), 4);
        }
        if (r != ERROR_SUCCESS) {
            std::cout << "set failed, error " << r << "\n";
            rc = kFailed;
        } else {
            PrintValue(p, name);
            if (sizeName) PrintValue(p, sizeName);
        }
    } else if (verb == "get") {
        DWORD needed = 0;
        // Asked only to settle the exit code; PrintValue reads the value again and says "absent"
        // by itself.
        if (GetPrinterDataValue(p, name.c_str(), nullptr, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) rc = kFailed;
        PrintValue(p, name);
        if (sizeName) PrintValue(p, sizeName);
    } else {
        DWORD r = DeletePrinterDataValue(p, name.c_str());
        // The partner goes even if the data was already missing, and its own result is not looked
        // at.
        if (sizeName) DeletePrinterDataValue(p, sizeName);
        std::cout << argv[4] << (r == ERROR_SUCCESS ? ": deleted" : ": absent") << "\n";
        if (r != ERROR_SUCCESS) rc = kFailed;
    }
    ClosePrinterData(p);
    return rc;
}

// Each function gets the whole argument list and counts from its start, so nothing is stripped
// here.
int Dispatch(int argc, char** argv)
{
    if (argc < 2) return Bad(kUsage);
    const std::string command = argv[1];
    if (command == "render") return Render(argc, argv);
    if (command == "enable") return Enable(argc, argv);
    if (command == "reference") return Reference(argc, argv);
    if (command == "printer-data") return PrinterData(argc, argv);
    if (command == "font") return Font(argc, argv);
    return Bad("unknown subcommand " + command + "\n" + kUsage);
}

}  // namespace

// The summary is the run's result: one that cannot be written fails the run.
int main(int argc, char** argv) { return quorvel::file::FinishStandardOutput("gdihost", Dispatch(argc, argv)); }
