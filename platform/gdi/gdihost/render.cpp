// gdihost render: a document through the driver into its output file, one
// device or two at once, with the sink's and the pool's faults a test asks for.
#include "gdihost.h"

#include <quorvel/core/wholefile.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace quorvel::gdi::gdihost {

namespace {

// The job into its output file as the driver sends it. A write the file refuses (a full disk,
// the size limit) is refused to the driver as a spooler's would be; the file says why.
class OutputSink : public Sink {
public:
    explicit OutputSink(quorvel::file::OutputFile& out) : out_(out) {}
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override
    {
        *written = 0;
        if (!out_.Write(std::string_view(reinterpret_cast<const char*>(data), size))) {
            failed_ = true;
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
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

struct Run {
    std::unique_ptr<Script> script;
    std::string doc;
    std::string out;
    quorvel::file::OutputFile output;  // opened before the driver runs
    std::string outError;              // why the output could not be written
    std::string printer;
    std::string dumpBands;
    std::string dataFile;  // empty: the first device's
    CallLog log;
    RenderReport report;
    long long bytes = 0;
    bool written = false;
    explicit Run(int device) : log(device) {}
};

// What the command line asks for: the devices' setup and faults, and a run for each document.
struct Plan {
    Options o;
    DeviceSetup setup;
    SinkFaults faults;
    long failAlloc = 0;
    std::vector<std::unique_ptr<Run>> runs;
    quorvel::file::OutputFile logFile;
};

void RenderOne(Driver& driver, Run& run, const DeviceSetup& base, const SinkFaults& faults)
{
    OutputSink file(run.output);
    FaultySink faulty(file, faults);
    Sink* sink = faults.Any() ? static_cast<Sink*>(&faulty) : &file;
    DeviceSetup setup = base;
    setup.printerName = run.printer;
    if (!run.dataFile.empty()) setup.dataFile = run.dataFile;
    {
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

// What went wrong with a run, on standard error, each line naming its file.
void SayRunFailures(Run& run, const std::string& dataFile)
{
    const RenderReport& r = run.report;
    if (r.aborted && r.reason == "DrvEnablePDEV refused")
        SayRefused(dataFile, run.log.Tally()["DrvEnablePDEV"].lastError);
    else if (r.aborted)
        std::cerr << "gdihost: " << run.doc << ": aborted: " << r.reason << "\n";
    if (!run.outError.empty()) std::cerr << "gdihost: cannot write " << run.outError << "\n";
}

// Where an output's folder is not one, why.
std::string NoFolder(const std::string& out)
{
    const fs::path parent = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : fs::path(".");
    std::error_code ec;
    if (fs::is_directory(parent, ec)) return {};
    return "no folder for " + out + ": " + quorvel::file::ErrnoText(fs::exists(parent, ec) ? ENOTDIR : ENOENT);
}

// The options, the devmode and the numbers of the faults asked for.
int ReadOptions(int argc, char** argv, Plan& plan)
{
    plan.o = Parse(
        argc, argv, 2,
        {"--driver", "--printer", "--ppd", "--devmode", "--doc", "-o", "--band-limit", "--sink-fail-call",
         "--sink-short-call", "--sink-fail-after", "--fail-alloc", "--dump-bands", "--log", "--printer2", "--ppd2"},
        {"--refuse-banding"});
    const Options& o = plan.o;
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--driver", "--printer", "--ppd", "--doc", "-o"})
        if (!o.Has(k)) return Bad(std::string("render needs ") + k + "\n" + kUsage);
    plan.setup.dataFile = o.Get("--ppd");
    std::string error;
    if (!LoadDevmode(o, &plan.setup.devmode, &error)) return Bad(error);
    struct NumberOption {
        const char* name;
        std::function<void(unsigned long long)> set;
    };
    const NumberOption numbers[] = {
        {"--band-limit", [&](unsigned long long x) { plan.setup.options.bandLimit = x; }},
        {"--sink-fail-call", [&](unsigned long long x) { plan.faults.failCall = long(x); }},
        {"--sink-short-call", [&](unsigned long long x) { plan.faults.shortCall = long(x); }},
        {"--sink-fail-after", [&](unsigned long long x) { plan.faults.failAfter = (long long)x; }},
        {"--fail-alloc", [&](unsigned long long x) { plan.failAlloc = long(x); }},
    };
    unsigned long long v = 0;
    for (const NumberOption& n : numbers) {
        if (!o.Has(n.name)) continue;
        if (!Number(o.Get(n.name), &v) || v > (1ull << 40)) return Bad(std::string(n.name) + " needs a number");
        n.set(v);
    }
    plan.setup.options.refuseBanding = o.Flag("--refuse-banding");
    return kOk;
}

// A run for the document, and one for --parallel's second.
void MakeRuns(Plan& plan)
{
    const Options& o = plan.o;
    auto& runs = plan.runs;
    runs.push_back(std::make_unique<Run>(1));
    runs[0]->doc = o.Get("--doc");
    runs[0]->out = o.Get("-o");
    runs[0]->printer = o.Get("--printer");
    runs[0]->dumpBands = o.Get("--dump-bands");
    if (o.parallel.empty()) return;
    runs.push_back(std::make_unique<Run>(2));
    runs[1]->doc = o.parallel[0];
    runs[1]->out = o.parallel[1];
    runs[1]->printer = o.Has("--printer2") ? o.Get("--printer2") : o.Get("--printer") + "-2";
    runs[1]->dataFile = o.Get("--ppd2");
    if (!runs[0]->dumpBands.empty()) runs[1]->dumpBands = runs[0]->dumpBands + "/2";
}

// Every input is read and every output opened before anything is made.
int Prepare(Plan& plan)
{
    const Options& o = plan.o;
    auto& runs = plan.runs;
    std::string error;
    for (auto& r : runs) {
        r->script = LoadScript(r->doc, &error);
        if (!r->script) return Bad(error);
    }
    for (const std::string& data : {o.Get("--ppd"), o.Get("--ppd2")})
        if (!data.empty() && !CheckDataFile(data, &error)) return Bad(error);
    for (auto& r : runs)
        if (const std::string why = NoFolder(r->out); !why.empty()) return Bad(why);
    if (runs.size() == 2) {
        std::error_code a, b;
        const fs::path first = fs::weakly_canonical(runs[0]->out, a), second = fs::weakly_canonical(runs[1]->out, b);
        if (!a && !b && first == second) return Bad("the two outputs must differ");
    }
    for (auto& r : runs)
        if (!r->output.Open(r->out, &error)) return Bad(error);
    if (o.Has("--log") && !plan.logFile.Open(o.Get("--log"), &error)) return Bad(error);
    for (auto& r : runs) {
        if (r->dumpBands.empty()) continue;
        std::error_code ec;
        fs::create_directories(r->dumpBands, ec);
        if (ec && fs::exists(r->dumpBands) && !fs::is_directory(r->dumpBands))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) return Bad("cannot make " + r->dumpBands + ": " + ec.message());
    }
    return kOk;
}

// The driver loaded once, each run on a thread of its own.
int RenderRuns(Plan& plan)
{
    auto& runs = plan.runs;
    for (auto& r : runs) r->log.SetRecording(plan.o.Has("--log"));
    EngFailAllocationAt(plan.failAlloc);
    std::string error;
    {
        std::unique_ptr<Driver> driver = Driver::Load(plan.o.Get("--driver"), &runs[0]->log, &error);
        if (!driver) {
            EngFailAllocationAt(0);
            return Bad(error);
        }
        if (runs.size() == 2) {
            std::thread second([&] { RenderOne(*driver, *runs[1], plan.setup, plan.faults); });
            RenderOne(*driver, *runs[0], plan.setup, plan.faults);
            second.join();
        } else {
            RenderOne(*driver, *runs[0], plan.setup, plan.faults);
        }
    }
    EngFailAllocationAt(0);
    return kOk;
}

// Each run's report; true when every one ended well and was written.
bool Report(const Plan& plan)
{
    bool clean = true;
    const auto& runs = plan.runs;
    for (size_t i = 0; i < runs.size(); ++i) {
        PrintRun(*runs[i], runs.size() == 2 ? "device " + std::to_string(i + 1) + ": " : "");
        SayRunFailures(*runs[i], runs[i]->dataFile.empty() ? plan.setup.dataFile : runs[i]->dataFile);
        clean = clean && !runs[i]->report.aborted && runs[i]->written;
    }
    return clean;
}

// The call log of every run, when asked for; false when it cannot be written.
bool WriteLog(Plan& plan)
{
    if (!plan.o.Has("--log")) return true;
    std::string text, error;
    for (auto& r : plan.runs) text += r->log.Text();
    plan.logFile.Write(text);
    if (plan.logFile.Commit(&error)) return true;
    std::cerr << "gdihost: cannot write " << error << "\n";
    return false;
}

}  // namespace

int Render(int argc, char** argv)
{
    Plan plan;
    if (const int rc = ReadOptions(argc, argv, plan); rc != kOk) return rc;
    MakeRuns(plan);
    if (const int rc = Prepare(plan); rc != kOk) return rc;
    if (const int rc = RenderRuns(plan); rc != kOk) return rc;
    bool clean = Report(plan);
    clean = WriteLog(plan) && clean;
    clean = ReportPool() && clean;
    return clean ? kOk : kFailed;
}

}  // namespace quorvel::gdi::gdihost
