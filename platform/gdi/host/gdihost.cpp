// gdihost: loads a printer driver and drives it as the graphics engine does.
// One subcommand per run; each prints what happened as stable text. Bad input
// gets a message, exit 2 and no output file; a driver that refuses or a
// document that ends early, or pool blocks left behind, exit 1.
#include <quorvel/core/codepage.h>
#include <quorvel/core/tempfile.h>
#include <quorvel/gdi/script.h>
#include <quorvel/spooler/printerdata.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorvel::gdi;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

const char kUsage[] =
    "usage: gdihost render --driver LIB --printer NAME --ppd PATH [--devmode FILE] --doc SCRIPT -o OUT.prn\n"
    "                      [--band-limit BYTES] [--refuse-banding] [--sink-fail-call K] [--sink-short-call K]\n"
    "                      [--sink-fail-after BYTES] [--fail-alloc K] [--dump-bands DIR] [--log FILE]\n"
    "                      [--parallel DOC2 OUT2 [--printer2 NAME2] [--ppd2 PATH2]]\n"
    "       gdihost enable --driver LIB --printer NAME --ppd PATH [--devmode FILE] [--fail-alloc K]\n"
    "                      [--print-table] [--print-gdiinfo] [--print-devinfo]\n"
    "       gdihost reference --doc SCRIPT --size WxH --dpi R -o 'p%d.pbm'\n"
    "       gdihost printer-data PRINTER set|get|delete NAME [dword|sz|binary VALUE|@FILE]\n";

// Returns the exit code, so callers can report and leave in one statement.
int Bad(const std::string& why)
{
    std::cerr << "gdihost: " << why << "\n";
    return kBadInput;
}

// Nothing is returned for a path that isn't a regular file, such as a folder, or that can't be
// opened. An empty file gives an empty string, so test the optional, not the text.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole string must be a number; on failure *out is left as it was. Base 0 takes prefixes into
// account: "0x10" is 16 and "010" is octal 8.
bool Number(const std::string& s, unsigned long long* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but doesn't clear it, so a stale value would reject a good
    // number.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the result, turning "-1" into the largest value, so
    // the sign is refused separately.
    if (errno || *end || s[0] == '-') return false;
    *out = v;
    return true;
}

// Options as NAME VALUE pairs and flags.
struct Options {
    // Keyed by the option as typed, dashes included. When an option is repeated the last value
    // wins.
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
    std::vector<std::string> parallel;
    std::string error;
    bool Has(const std::string& k) const { return values.count(k) > 0; }
    // An absent option reads as an empty string. Use Has where absent and empty must be told
    // apart.
    std::string Get(const std::string& k) const { return Has(k) ? values.at(k) : std::string(); }
    bool Flag(const std::string& k) const { return flags.count(k) > 0; }
};

// Stops at the first argument it can't place and puts the reason in error, which callers must
// check before reading the rest. Required options are the caller's business.
Options Parse(int argc, char** argv, int from, const std::vector<std::string>& withValue,
              const std::vector<std::string>& flags)
{
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
        // The only option with two values, so it is handled apart from the two lists.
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
            // The next word is taken as the value whatever it looks like: in "--ppd --log",
            // "--log" becomes the value of --ppd.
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

// Follows the Linux link to the running program, so the test page is found whatever the current
// folder is. If the link can't be read, the current folder is used.
std::string ProgramFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// A script by path, or the shipped test page.
std::unique_ptr<Script> LoadScript(const std::string& name, std::string* error)
{
    // The bare name "testpage" is reserved; a local file of that name can be reached as
    // "./testpage".
    const std::string path = name == "testpage" ? ProgramFolder() + "/testpage.page" : name;
    auto text = ReadFile(path);
    if (!text) {
        *error = "cannot read " + path;
        return nullptr;
    }
    // Files named in the script are read through this folder: "docs/a.page" gives "docs", and a
    // bare "a.page" gives ".".
    const std::string folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".";
    std::string why;
    auto script = ParseScript(*text, FolderReader(folder), &why);
    if (!script) *error = path + ": " + why;
    return script;
}

// Without --devmode this succeeds and leaves *devmode empty. False means the option was given but
// its file couldn't be read or parsed.
bool LoadDevmode(const Options& o, std::vector<BYTE>* devmode, std::string* error)
{
    if (!o.Has("--devmode")) return true;
    auto bytes = ReadFile(o.Get("--devmode"));
    if (!bytes) {
        *error = "cannot read " + o.Get("--devmode");
        return false;
    }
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
    // Call this only after the driver and its devices are gone, or blocks they still hold are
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

struct Run {
    // Each device has its own Run, so with --parallel each thread writes its script state, log and
    // report to a separate object.
    std::unique_ptr<Script> script;
    std::string out;
    std::string printer;
    std::string dumpBands;
    std::string dataFile;  // empty: the first device's
    CallLog log;
    RenderReport report;
    long long bytes = 0;
    // Set only once the finished file has its final name.
    bool written = false;
    explicit Run(int device) : log(device) {}
};

// Renders into a temporary file and renames it to the target at the end. It returns nothing, since
// it may run on a second thread: failures are left in run.report and run.written for the caller to
// read.
void RenderOne(Driver& driver, Run& run, const DeviceSetup& base, const SinkFaults& faults)
{
    const fs::path target(run.out);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Made in the target's own folder so that the rename stays on one file system, where it
    // replaces the target in one step. For "out/a.prn" the name starts with ".a.prn.".
    auto tmp = quorvel::tempfile::Create(folder, "." + target.filename().string() + ".");
    if (!tmp) {
        run.report.aborted = true;
        run.report.reason = "cannot create a file beside " + run.out;
        return;
    }
    ::fchmod(tmp->fd, 0644);  // an ordinary file once renamed
    FileSink file(tmp->fd);
    FaultySink faulty(file, faults);
    // The fault wrapper sits in the path only when a fault was asked for; otherwise the device
    // writes straight to the file.
    Sink* sink = faults.Any() ? static_cast<Sink*>(&faulty) : &file;
    DeviceSetup setup = base;
    setup.printerName = run.printer;
    if (!run.dataFile.empty()) setup.dataFile = run.dataFile;
    {
        // The inner block ends the device before the bytes are counted and the file is synced and
        // closed, so its teardown still has a working sink.
        Device device(driver, setup, sink, &run.log);
        RenderOptions options;
        options.dumpBands = run.dumpBands;
        run.report = RenderScript(device, *run.script, options);
    }
    run.bytes = file.Bytes();
    // The data is flushed before the rename, so a crash can't leave the final name on a file whose
    // contents never reached the disk.
    const bool ok = ::fsync(tmp->fd) == 0;
    ::close(tmp->fd);
    std::error_code ec;
    // A document that started but was aborted still gets its output file, cut short. One that
    // never started leaves an existing target untouched.
    if (ok && run.report.started) {
        fs::rename(tmp->path, target, ec);
        run.written = !ec;
    }
    // Reached when the sync or the rename failed or the document didn't start; the temporary file
    // must not stay behind.
    if (!run.written) fs::remove(tmp->path, ec);
}

// The prefix tells the two devices of a parallel run apart. The bands list has one element per
// started page, so its size can exceed the number completed.
void PrintRun(const Run& run, const std::string& prefix)
{
    const RenderReport& r = run.report;
    std::cout << prefix << "document \"" << run.script->docName << "\": " << r.bands.size() << " page(s) started, "
              << r.pagesCompleted << " completed\n";
    for (size_t i = 0; i < r.bands.size(); ++i)
        std::cout << prefix << "page " << i + 1 << ": " << r.bands[i] << " band(s)\n";
    for (const std::string& line : r.printed) std::cout << prefix << line << "\n";
    if (r.aborted) std::cout << prefix << "aborted: " << r.reason << "\n";
    ReportTally(run.log);
    if (run.written)
        std::cout << prefix << "output " << run.out << ": " << run.bytes << " bytes\n";
    else
        std::cout << prefix << "output " << run.out << ": not written\n";
}

// Options, scripts and folders are checked before the driver is loaded, so bad input ends with
// exit 2 and no output file. Then the driver is loaded once, one or two documents are rendered
// through it, and the results are printed after everything has been torn down.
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
    DeviceSetup setup;
    setup.dataFile = o.Get("--ppd");
    std::string error;
    if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
    unsigned long long v = 0;
    SinkFaults faults;
    long failAlloc = 0;
    struct NumberOption {
        const char* name;
        std::function<void(unsigned long long)> set;
    };
    // The setters write to this function's locals by reference, so the table must not outlive the
    // call.
    const NumberOption numbers[] = {
        {"--band-limit", [&](unsigned long long x) { setup.options.bandLimit = x; }},
        {"--sink-fail-call", [&](unsigned long long x) { faults.failCall = long(x); }},
        {"--sink-short-call", [&](unsigned long long x) { faults.shortCall = long(x); }},
        {"--sink-fail-after", [&](unsigned long long x) { faults.failAfter = (long long)x; }},
        {"--fail-alloc", [&](unsigned long long x) { failAlloc = long(x); }},
    };
    for (const NumberOption& n : numbers) {
        if (!o.Has(n.name)) continue;
        // The ceiling of 2^40 leaves room for the casts to a 64-bit long. 0 is accepted.
        if (!Number(o.Get(n.name), &v) || v > (1ull << 40)) return Bad(std::string(n.name) + " needs a number");
        n.set(v);
    }
    setup.options.refuseBanding = o.Flag("--refuse-banding");

    std::vector<std::unique_ptr<Run>> runs;
    runs.push_back(std::make_unique<Run>(1));
    runs[0]->out = o.Get("-o");
    runs[0]->printer = o.Get("--printer");
    runs[0]->dumpBands = o.Get("--dump-bands");
    if (!o.parallel.empty()) {
        runs.push_back(std::make_unique<Run>(2));
        runs[1]->out = o.parallel[1];
        // Without --printer2 the second device gets a name of its own: "Laser" becomes "Laser-2".
        runs[1]->printer = o.Has("--printer2") ? o.Get("--printer2") : o.Get("--printer") + "-2";
        // Left empty without --ppd2, in which case RenderOne keeps the data file from --ppd.
        runs[1]->dataFile = o.Get("--ppd2");
        // A subfolder keeps the second device's dumps from mixing with the first's.
        if (!runs[0]->dumpBands.empty()) runs[1]->dumpBands = runs[0]->dumpBands + "/2";
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i]->script = LoadScript(i == 0 ? o.Get("--doc") : o.parallel[0], &error);
        // Both scripts are loaded before anything is rendered, so a mistake in the second stops
        // the first as well.
        if (!runs[i]->script) return Bad(error);
        if (!runs[i]->dumpBands.empty()) {
            std::error_code ec;
            fs::create_directories(runs[i]->dumpBands, ec);
            if (ec) return Bad("cannot create " + runs[i]->dumpBands);
        }
    }
    for (auto& r : runs) {
        const fs::path parent = fs::path(r->out).has_parent_path() ? fs::path(r->out).parent_path() : fs::path(".");
        std::error_code ec;
        // RenderOne makes its temporary file in this folder and doesn't create the folder.
        if (!fs::is_directory(parent, ec)) return Bad("no folder for " + r->out);
    }
    // Both threads would rename onto the same file and one result would be lost. weakly_canonical
    // resolves links and dots and accepts a file that doesn't exist yet.
    if (runs.size() == 2 && fs::weakly_canonical(runs[0]->out) == fs::weakly_canonical(runs[1]->out))
        return Bad("the two outputs must differ");

    const bool logging = o.Has("--log");
    // Set before the driver is loaded, because loading already logs a call to the first run's log.
    for (auto& r : runs) r->log.SetRecording(logging);
    // Armed before the load, so allocations made while the driver starts count as well. It has to
    // be switched off again with 0 on every way out from here.
    EngFailAllocationAt(failAlloc);
    bool clean = true;
    {
        // The block unloads the driver before anything is printed. Its DrvDisableDriver call
        // therefore appears in the first run's tally, and the pool report comes after the driver
        // has had its chance to free its blocks.
        std::unique_ptr<Driver> driver = Driver::Load(o.Get("--driver"), &runs[0]->log, &error);
        if (!driver) {
            EngFailAllocationAt(0);
            return Bad(error);
        }
        if (runs.size() == 2) {
            // One loaded driver serves both devices at once; setup and faults are shared but only
            // read. The join must come before the block ends, or the driver would be unloaded
            // under the second thread.
            std::thread second([&] { RenderOne(*driver, *runs[1], setup, faults); });
            RenderOne(*driver, *runs[0], setup, faults);
            second.join();
        } else {
            RenderOne(*driver, *runs[0], setup, faults);
        }
    }
    EngFailAllocationAt(0);
    for (size_t i = 0; i < runs.size(); ++i) {
        PrintRun(*runs[i], runs.size() == 2 ? "device " + std::to_string(i + 1) + ": " : "");
        // A run counts as clean only if it was not aborted and its file was written, so a partial
        // output still gives exit 1.
        clean = clean && !runs[i]->report.aborted && runs[i]->written;
    }
    // The logs are joined device by device, not interleaved by time. A log that can't be written
    // gives a warning and doesn't change the exit code.
    if (logging) {
        std::string text;
        for (auto& r : runs) text += r->log.Text();
        if (!WriteFileAtomic(o.Get("--log"), text)) std::cerr << "gdihost: cannot write " << o.Get("--log") << "\n";
    }
    // ReportPool stands first so that it always runs; the other way round, && would skip the pool
    // report after a failed run.
    clean = ReportPool() && clean;
    return clean ? kOk : kFailed;
}

// ---- enable -----------------------------------------------------------------

std::string Face(const LOGFONTW& f)
{
    std::u16string face;
    // A name that fills the whole array has no terminator, so the array size ends the loop too.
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

// Loads the driver and enables one device without rendering a document. The exit code is 0 only if
// the device was enabled and no pool blocks remain.
int Enable(int argc, char** argv)
{
    const Options o = Parse(argc, argv, 2, {"--driver", "--printer", "--ppd", "--devmode", "--fail-alloc"},
                            {"--print-table", "--print-gdiinfo", "--print-devinfo"});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--driver", "--printer", "--ppd"})
        if (!o.Has(k)) return Bad(std::string("enable needs ") + k + "\n" + kUsage);
    DeviceSetup setup;
    setup.dataFile = o.Get("--ppd");
    setup.printerName = o.Get("--printer");
    std::string error;
    if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
    unsigned long long k = 0;
    // When the option is absent k stays 0, which leaves the allocation failure switched off.
    if (o.Has("--fail-alloc") && (!Number(o.Get("--fail-alloc"), &k) || k > 0x7FFFFFFF))
        return Bad("--fail-alloc needs a number");
    CallLog log;
    // Only the tally is needed here, for the error of a refused enable, so no log text is kept.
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
                const char* name = EntryName(f.iFunc);
                std::cout << "  " << f.iFunc << " " << (name ? name : "(unknown)") << "\n";
            }
        // There is no document, so there is no sink. Being declared after driver, the device is
        // destroyed first, while the library is still loaded.
        Device device(*driver, setup, nullptr, &log);
        enabled = device.Enable();
        if (!enabled) {
            // GDIINFO and DEVINFO are printed only after a successful enable; a refusal shows just
            // the last error of the entry.
            std::cout << "DrvEnablePDEV: refused, error " << log.Tally()["DrvEnablePDEV"].lastError << "\n";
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
        }
    }
    EngFailAllocationAt(0);
    // Runs after the block above, so both device and driver are gone when the blocks are counted.
    const bool clean = ReportPool();
    return enabled && clean ? kOk : kFailed;
}

// ---- reference --------------------------------------------------------------

int Reference(int argc, char** argv)
{
    // No driver is involved: the script is drawn straight to bitmaps of the given size, one file
    // per page.
    const Options o = Parse(argc, argv, 2, {"--doc", "--size", "--dpi", "-o"}, {});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--doc", "--size", "--dpi", "-o"})
        if (!o.Has(k)) return Bad(std::string("reference needs ") + k + "\n" + kUsage);
    const std::string size = o.Get("--size");
    // Split at the first x: "2480x3508" gives 2480 and 3508. A hexadecimal width such as "0x10x20"
    // reads as 0 and is refused.
    const size_t x = size.find('x');
    unsigned long long w = 0, h = 0, dpi = 0;
    if (x == std::string::npos || !Number(size.substr(0, x), &w) || !Number(size.substr(x + 1), &h) || !w || !h ||
        w > 32768 || h > 32768)
        return Bad("--size needs WxH (at most 32768 each)");
    if (!Number(o.Get("--dpi"), &dpi) || !dpi || dpi > 4800) return Bad("--dpi needs a resolution up to 4800");
    const std::string pattern = o.Get("-o");
    const size_t d = pattern.find("%d");
    // The name must contain exactly one percent sign, the one in %d. "p%d.pbm" passes; "%%d" is
    // refused because its first percent sign comes before the %d.
    if (d == std::string::npos || pattern.find('%', d + 2) != std::string::npos || pattern.find('%') != d)
        return Bad("-o needs a name with one %d for the page number");
    std::string error;
    auto script = LoadScript(o.Get("--doc"), &error);
    if (!script) return Bad(error);
    const auto pages = RenderReference(*script, LONG(w), LONG(h), ULONG(dpi));
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = pattern;
        // Plain text replacement, not printf: page 1 of "p%d.pbm" becomes "p1.pbm". Each name
        // starts from the pattern again, so the position d stays right.
        name.replace(d, 2, std::to_string(i + 1));
        // Stops at the first page that can't be written; the pages before it remain.
        if (!WriteFileAtomic(name, pages[i].Pbm())) {
            std::cerr << "gdihost: cannot write " << name << "\n";
            return kFailed;
        }
        std::cout << "page " << i + 1 << ": " << name << "\n";
    }
    std::cout << pages.size() << " page(s)\n";
    return kOk;
}

// ---- printer-data -----------------------------------------------------------

// Data values that come with a value holding their size.
const std::pair<const char16_t*, const char16_t*> kPairs[] = {
    {u"TTFontSubTable", u"TTFontSubTableSize"},
    {u"TrayFormTable", u"TrayFormSize"},
    {u"PrinterData", u"PrinterDataSize"},
};

// Gives the name of the value that holds the size of this one, or null if it has none. The set,
// get and delete commands use it to treat both values together.
const char16_t* SizeValueOf(const std::u16string& name)
{
    for (auto& [data, size] : kPairs) {
        std::u16string a = data, b = name;
        // Only A to Z are folded, so "trayformtable" finds TrayFormTable, while letters outside
        // ASCII must match exactly.
        auto fold = [](std::u16string s) {
            for (auto& c : s)
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            return s;
        };
        if (fold(a) == fold(b)) return size;
    }
    return nullptr;
}

// Reads the value in two calls, the first for its type and size, the second for the data. The
// stored type chooses the format, and a dword that isn't 4 bytes long is shown as binary.
void PrintValue(const quorvel::printerdata::Printer* p, const std::u16string& name)
{
    using namespace quorvel::printerdata;
    DWORD type = 0, needed = 0;
    const std::string n = quorvel::codepage::Utf16ToUtf8(name);
    if (GetPrinterDataValue(p, name.c_str(), &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) {
        std::cout << n << ": absent\n";
        return;
    }
    std::vector<BYTE> data(needed);
    GetPrinterDataValue(p, name.c_str(), &type, data.data(), needed, &needed);
    if (type == kTypeDword && needed == 4) {
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        std::cout << n << ": dword " << v << "\n";
    } else if (type == kTypeSz) {
        std::u16string text;
        // Characters are stored low byte first and end at the first zero: 41 00 00 00 prints as
        // "A". The bound i + 1 ignores an odd last byte.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            const char16_t c = char16_t(data[i] | data[i + 1] << 8);
            if (!c) break;
            text += c;
        }
        std::cout << n << ": sz \"" << quorvel::codepage::Utf16ToUtf8(text) << "\"\n";
    } else {
        std::cout << n << ": binary " << data.size() << " bytes";
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < data.size(); ++i) {
            // Starts a new line before every 32nd byte, including the first; empty data prints no
            // hex line.
            if (i % 32 == 0) std::cout << "\n ";
            std::cout << kHex[data[i] >> 4] << kHex[data[i] & 15];
        }
        std::cout << "\n";
    }
}

// The bytes to store are built and checked before the printer's data is opened, so a malformed
// value changes nothing.
int PrinterData(int argc, char** argv)
{
    using namespace quorvel::printerdata;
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
        // A leading @ means the rest is a file name, so text that itself begins with @ has to come
        // from a file.
        if (!value.empty() && value[0] == '@') {
            raw = ReadFile(value.substr(1));
            if (!raw) return Bad("cannot read " + value.substr(1));
        }
        if (kind == "dword") {
            type = kTypeDword;
            unsigned long long v = 0;
            if (raw) {
                // The file holds the raw 4 bytes, not digits.
                if (raw->size() != 4) return Bad("a dword file holds 4 bytes");
                bytes.assign(raw->begin(), raw->end());
            } else {
                if (!Number(value, &v) || v > 0xFFFFFFFFull) return Bad("not a dword: " + value);
                // Low byte first: 258 is stored as 02 01 00 00.
                for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(v >> (8 * i)));
            }
        } else if (kind == "sz") {
            type = kTypeSz;
            // Text from a file is taken as UTF-8 just like the argument, then stored as UTF-16
            // with the low byte first.
            for (char16_t c : quorvel::codepage::Utf8ToUtf16(raw ? *raw : value)) {
                bytes.push_back(BYTE(c));
                bytes.push_back(BYTE(c >> 8));
            }
            // The two-byte terminator is part of the value and its size: "A" is stored as 4 bytes.
            bytes.push_back(0);
            bytes.push_back(0);
        } else if (kind == "binary") {
            type = kTypeBinary;
            if (raw) {
                bytes.assign(raw->begin(), raw->end());
            } else {
                // Two digits make one byte, so "0AFF" gives 0A and FF. An empty value passes and
                // stores no bytes.
                if (value.size() % 2) return Bad("binary values are hex bytes");
                for (size_t i = 0; i < value.size(); i += 2) {
                    unsigned long long b;
                    // The prefix forces base 16, so "10" is read as 16. For "zz" strtoull stops
                    // after the 0, and Number refuses the text left over.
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
    // From here on there is one way out, so the handle is closed whatever the command does.
    Printer* p = OpenPrinterData(printerName.c_str());
    if (!p) return Bad("cannot open the printer data of " + std::string(argv[2]));
    const char16_t* sizeName = SizeValueOf(name);
    int rc = kOk;
    if (verb == "set") {
        DWORD r = SetPrinterDataValue(p, name.c_str(), type, bytes.data(), DWORD(bytes.size()));
        // The size is written only after the data was stored, so a failed write doesn't leave a
        // new size beside old data.
        if (r == ERROR_SUCCESS && sizeName) {
            const DWORD size = DWORD(bytes.size());
            r = SetPrinterDataValue(p, sizeName, kTypeDword, reinterpret_cast<const BYTE*>(&size), 4);
        }
        if (r != ERROR_SUCCESS) {
            std::cout << "set failed, error " << r << "\n";
            rc = kFailed;
        } else {
            // Reads back from the store, so the output shows what is held there, not what was
            // typed.
            PrintValue(p, name);
            if (sizeName) PrintValue(p, sizeName);
        }
    } else if (verb == "get") {
        DWORD needed = 0;
        // This probe only decides the exit code; PrintValue prints "absent" by itself.
        if (GetPrinterDataValue(p, name.c_str(), nullptr, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) rc = kFailed;
        PrintValue(p, name);
        if (sizeName) PrintValue(p, sizeName);
    } else {
        DWORD r = DeletePrinterDataValue(p, name.c_str());
        // The size value goes too, whether or not the data was there. Only the data's result sets
        // the message and the exit code.
        if (sizeName) DeletePrinterDataValue(p, sizeName);
        std::cout << argv[4] << (r == ERROR_SUCCESS ? ": deleted" : ": absent") << "\n";
        if (r != ERROR_SUCCESS) rc = kFailed;
    }
    ClosePrinterData(p);
    return rc;
}

}  // namespace

// Each subcommand gets the full argument list and reads its own arguments from argv[2] on. Its
// return value is the exit code.
int main(int argc, char** argv)
{
    if (argc < 2) return Bad(kUsage);
    const std::string command = argv[1];
    if (command == "render") return Render(argc, argv);
    if (command == "enable") return Enable(argc, argv);
    if (command == "reference") return Reference(argc, argv);
    if (command == "printer-data") return PrinterData(argc, argv);
    return Bad("unknown subcommand " + command + "\n" + kUsage);
}
