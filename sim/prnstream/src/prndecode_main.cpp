// prndecode: the printer data stream decoder on the command line. Every command prints stable
// text; a malformed stream gives faults, never a crash.
#include <quorvel/core/hex.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/sim/prnstream/decode.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prn = quorvel::sim::prnstream;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
// The largest page picture the decoder draws (64 MB): a larger --page is refused.
constexpr long kMaxPictureBytes = 1L << 26;

const char kUsage[] =
    "usage: prndecode list FILE [options]\n"
    "       prndecode pages FILE -o 'page%d.pbm' [--page WxH] [options]\n"
    "       prndecode hpgl FILE -o 'seg%d.hgl' [options]\n"
    "       prndecode fonts FILE -o DIR [options]\n"
    "       prndecode check FILE [options]\n"
    "options: --hbp-record LETTERS:LENGTH (a host-based record of the description, repeatable)\n"
    "         --start pjl|pcl|hpgl|host, --resolution DPI, --unit UPI, --method N, --seed HEX,\n"
    "         --ras1200, --fragment (a piece of a job: no end-of-job checks),\n"
    "         --no-text (pages without the printer's text, to see the rest alone)\n";

int Usage(const std::string& why)
{
    std::fprintf(stderr, "prndecode: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

// Text on standard output in pieces smaller than stdio's buffer: the last piece stays buffered,
// so the final flush meets a failed write and says why (stdio forgets the cause of a large
// write that failed).
void Print(const std::string& text)
{
    constexpr std::size_t kPiece = 1024;
    for (std::size_t at = 0; at < text.size(); at += kPiece)
        std::fwrite(text.data() + at, 1, std::min(kPiece, text.size() - at), stdout);
}

// The pattern with its one "%d" replaced ("%%" is a percent sign); anything else is refused, so
// the pattern never reaches a format function.
bool Expand(const std::string& pattern, int n, std::string& out)
{
    out.clear();
    int numbers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(n);
            ++numbers;
            ++i;
        } else {
            return false;
        }
    }
    return numbers == 1;
}

bool ParseInt(const std::string& s, long lo, long hi, long& v)
{
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0' && errno == 0 && v >= lo && v <= hi;
}

bool ParseHex(const std::string& s, std::vector<std::uint8_t>& out)
{
    if (s.size() % 2) return false;
    // Two hexadecimal digits a byte, nothing else: a sign or a blank would make "-1" the byte FF.
    for (std::size_t i = 0; i < s.size(); i += 2) {
        std::uint8_t byte = 0;
        if (!quorvel::HexByte(s[i], s[i + 1], byte)) return false;
        out.push_back(byte);
    }
    return true;
}

std::string GlyphPbm(const prn::Glyph& g)
{
    std::string out = "P4\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n";
    const std::size_t row = (static_cast<std::size_t>(g.width) + 7) / 8;
    std::string bits = g.data.substr(0, row * static_cast<std::size_t>(g.height));
    bits.resize(row * static_cast<std::size_t>(g.height), '\0');
    return out + bits;
}

// The message of a mapped file cut short under the decoder (another program truncated it): the
// read past its new end stops the run with it, as a read error would.
char g_cutShort[1024];
std::size_t g_cutShortLength = 0;

void CutShort(int)
{
    if (::write(STDERR_FILENO, g_cutShort, g_cutShortLength) < 0) {
    }
    ::_exit(kExitUsage);
}

// The job's bytes. A plain file is mapped and read from its start to its end, and what the decode
// has passed is let go a page at a time, so a long job is never all in memory at once (a byte
// read again, as a macro's body, comes back from the file). Anything else (a pipe, a device, an
// empty or huge file) is read whole by the platform's reader, with its errors.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input()
    {
        if (map_) ::munmap(map_, size_);
    }

    bool Open(const std::string& path, std::string* error)
    {
        if (Map(path)) return true;
        whole_ = quorvel::file::ReadHostFile(path, error);
        return whole_.has_value();
    }
    std::string_view Bytes() const
    {
        return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(*whole_);
    }
    // The bytes before `end` are not needed again soon.
    void Release(std::size_t end)
    {
        if (!map_) return;
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t upTo = std::min(end, size_) / page * page;
        if (upTo <= released_) return;
        ::madvise(static_cast<char*>(map_) + released_, upTo - released_, MADV_DONTNEED);
        released_ = upTo;
    }

private:
    bool Map(const std::string& path)
    {
        // A pipe is never opened here: its writer would meet a reader that goes away.
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat st {};
        void* map = MAP_FAILED;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<std::uint64_t>(st.st_size) <= quorvel::file::kReadLimit)
            map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return false;
        map_ = map;
        size_ = static_cast<std::size_t>(st.st_size);
        ::madvise(map_, size_, MADV_SEQUENTIAL);
        const std::string text = "prndecode: cannot read " + path + ": the file was cut short while it was read\n";
        g_cutShortLength = std::min(text.size(), sizeof g_cutShort);
        std::memcpy(g_cutShort, text.data(), g_cutShortLength);
        struct sigaction action {};
        action.sa_handler = CutShort;
        ::sigaction(SIGBUS, &action, nullptr);
        return true;
    }

    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
    std::optional<std::string> whole_;
};

// What the command line asks for.
struct Run {
    prn::Options options;
    std::string file;
    std::string output;
    bool startGiven = false;
    int status = kExitOk;
    Input input;

    // Writes a file of the output whole (the old file kept when it cannot be), or says why not
    // and makes the exit status a failure.
    bool Write(const std::string& path, const std::string& data)
    {
        std::string error;
        if (quorvel::file::WriteHostFile(path, data, &error)) return true;
        std::fprintf(stderr, "prndecode: cannot write %s\n", error.c_str());
        status = kExitUsage;
        return false;
    }
};

// An option's effect on the run; empty when its value was good, else the usage message.
using OptionRule = std::string (*)(Run& run, const std::string& value);

struct Option {
    const char* name;
    bool takesValue;
    const char* missing;  // the message when the value is missing
    OptionRule apply;
};

std::string OptOutput(Run& run, const std::string& v)
{
    run.output = v;
    return {};
}

std::string OptHostRecord(Run& run, const std::string& v)
{
    long n = 0;
    const std::size_t colon = v.find(':');
    if (colon == 0 || colon == std::string::npos || !ParseInt(v.substr(colon + 1), 0, 65535, n))
        return "--hbp-record needs LETTERS:LENGTH, not " + v;
    run.options.hostRecords.push_back({v.substr(0, colon), static_cast<int>(n)});
    return {};
}

std::string OptPage(Run& run, const std::string& v)
{
    long w = 0, h = 0;
    const std::size_t x = v.find('x');
    if (x == std::string::npos || !ParseInt(v.substr(0, x), 1, 65535, w) || !ParseInt(v.substr(x + 1), 1, 65535, h) ||
        (w + 7) / 8 * h > kMaxPictureBytes)
        return "--page needs WIDTHxHEIGHT in pixels, at most 65535 a side and a picture of " +
               std::to_string(kMaxPictureBytes) + " bytes";
    run.options.pageWidth = static_cast<int>(w);
    run.options.pageHeight = static_cast<int>(h);
    return {};
}

std::string OptStart(Run& run, const std::string& v)
{
    static const std::pair<const char*, prn::Language> kLanguages[] = {{"pjl", prn::Language::Pjl},
                                                                       {"pcl", prn::Language::Pcl},
                                                                       {"hpgl", prn::Language::Hpgl},
                                                                       {"host", prn::Language::Host}};
    for (const auto& [name, language] : kLanguages)
        if (v == name) {
            run.options.start.language = language;
            run.startGiven = true;
            return {};
        }
    return "unknown language " + v;
}

std::string OptResolution(Run& run, const std::string& v)
{
    long n = 0;
    if (!ParseInt(v, 1, 7200, n)) return "--resolution needs dots per inch";
    run.options.start.rasterResolution = static_cast<int>(n);
    run.options.start.hostResolution = static_cast<int>(n);
    return {};
}

std::string OptUnit(Run& run, const std::string& v)
{
    long n = 0;
    if (!ParseInt(v, 1, 7200, n)) return "--unit needs units per inch";
    run.options.start.unit = static_cast<int>(n);
    return {};
}

std::string OptMethod(Run& run, const std::string& v)
{
    long n = 0;
    if (!ParseInt(v, 0, 65535, n)) return "--method needs a number";
    run.options.start.method = static_cast<int>(n);
    return {};
}

std::string OptSeed(Run& run, const std::string& v)
{
    return ParseHex(v, run.options.start.seed) ? std::string() : "--seed needs hexadecimal bytes";
}

std::string OptRas1200(Run& run, const std::string&)
{
    run.options.start.ras1200 = true;
    return {};
}

std::string OptFragment(Run& run, const std::string&)
{
    run.options.wholeJob = false;
    return {};
}

std::string OptNoText(Run& run, const std::string&)
{
    run.options.drawText = false;
    return {};
}

constexpr Option kOptions[] = {
    {"-o", true, "-o needs a value", OptOutput},
    {"--hbp-record", true, "--hbp-record needs LETTERS:LENGTH", OptHostRecord},
    {"--page", true, "--page needs WIDTHxHEIGHT in pixels", OptPage},
    {"--start", true, "--start needs a language", OptStart},
    {"--resolution", true, "--resolution needs dots per inch", OptResolution},
    {"--unit", true, "--unit needs units per inch", OptUnit},
    {"--method", true, "--method needs a number", OptMethod},
    {"--seed", true, "--seed needs hexadecimal bytes", OptSeed},
    {"--ras1200", false, "", OptRas1200},
    {"--fragment", false, "", OptFragment},
    {"--no-text", false, "", OptNoText},
};

// The options after the command and the file; empty when they were good, else the usage message.
std::string ReadOptions(int argc, char** argv, Run& run)
{
    for (int i = 3; i < argc; ++i) {
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (argv[i] == std::string(o.name)) option = &o;
        if (!option) return "unknown option " + std::string(argv[i]);
        std::string value;
        if (option->takesValue) {
            if (i + 1 >= argc) return option->missing;
            value = argv[++i];
        }
        if (std::string why = option->apply(run, value); !why.empty()) return why;
    }
    return {};
}

int List(const prn::Decoded& d, Run&)
{
    Print(prn::ListText(d));
    for (const prn::Fault& f : d.faults) std::printf("fault %s\n", prn::FaultText(f).c_str());
    return kExitOk;
}

// Pages are checked as they end and let go.
void CheckPage(const prn::Page&, Run&) {}

int Check(const prn::Decoded& d, Run&)
{
    if (d.faults.empty()) {
        std::printf("ok: %zu commands, %zu pages, %zu HP-GL/2 segments, %zu fonts\n", d.commandCount, d.pageCount,
                    d.segmentCount, d.fonts.size());
        return kExitOk;
    }
    std::printf("%s\n", prn::FaultText(d.faults.front()).c_str());
    if (d.faults.size() > 1) std::printf("(%zu faults in all)\n", d.faults.size());
    return kExitFault;
}

// Each page written as it ends; after an output that cannot be written, no more.
void WritePage(const prn::Page& p, Run& run)
{
    if (run.status == kExitUsage) return;
    std::string path;
    Expand(run.output, p.number, path);
    if (!run.Write(path, p.Pbm())) return;
    std::printf("page %d: %s %dx%d at %d dpi (%s), %ld ink pixels, bytes %zu to %zu%s -> %s\n", p.number,
                prn::LanguageName(p.language), p.width, p.height, p.resolution, p.paperKnown ? "paper" : "drawn extent",
                p.Count(), p.offset, p.end, p.ended ? "" : ", not ended", path.c_str());
    // A page the decoder cut to its bound is not the page the stream asked for.
    if (!p.cut.empty()) {
        std::fprintf(stderr, "prndecode: %s: %s\n", run.file.c_str(), p.cut.c_str());
        if (run.status == kExitOk) run.status = kExitFault;
    }
}

int Pages(const prn::Decoded& d, Run& run)
{
    if (d.pageCount == 0) std::printf("no pages\n");
    return run.status;
}

int Segments(const prn::Decoded& d, Run& run)
{
    int n = 0;
    for (const prn::HpglSegment& s : d.segments) {
        std::string path;
        Expand(run.output, ++n, path);
        if (!run.Write(path, s.bytes)) break;
        std::printf("segment %d: bytes %zu to %zu, %zu commands -> %s\n", n, s.offset, s.end, s.commands.size(),
                    path.c_str());
    }
    if (d.segments.empty()) std::printf("no HP-GL/2 segments\n");
    return run.status;
}

// A glyph's file: the TrueType outline, a bitmap as PBM, anything else as it came.
bool WriteGlyph(Run& run, const std::string& base, const prn::Glyph& g)
{
    std::string path = base + "-" + std::to_string(g.code);
    bool ok = false;
    if (g.format == 15) {
        path += "-" + std::to_string(g.glyphId) + ".glyf";
        ok = run.Write(path, g.data);
    } else if (g.glyphClass == 1) {
        path += ".pbm";
        ok = run.Write(path, GlyphPbm(g));
    } else {
        path += ".bin";
        ok = run.Write(path, g.data);
    }
    if (ok) std::printf("wrote %s\n", path.c_str());
    return ok;
}

int Fonts(const prn::Decoded& d, Run& run)
{
    struct stat st {};
    if (mkdir(run.output.c_str(), 0777) != 0 && (errno != EEXIST || stat(run.output.c_str(), &st) != 0)) {
        std::fprintf(stderr, "prndecode: cannot make %s: %s\n", run.output.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    if (st.st_mode && !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "prndecode: cannot make %s: %s\n", run.output.c_str(), std::strerror(ENOTDIR));
        return kExitUsage;
    }
    Print(prn::FontsText(d));
    std::map<int, int> seen;
    for (const prn::SoftFont& f : d.fonts) {
        const int copy = seen[f.id]++;
        const std::string base =
            run.output + "/font" + std::to_string(f.id) + (copy ? "-" + std::to_string(copy + 1) : "");
        if (const prn::FontSegment* gt = f.Segment("GT")) {
            if (!run.Write(base + ".ttf", gt->data)) return run.status;
            std::printf("wrote %s.ttf\n", base.c_str());
        }
        for (const prn::Glyph& g : f.glyphs)
            if (!WriteGlyph(run, base, g)) return run.status;
    }
    return run.status;
}

struct CommandRow {
    const char* name;
    bool needsOutput;  // -o names the files
    bool pattern;      // -o is a pattern with one %d
    // Set: the command takes each page as it ends and no listing, so that a job of any length
    // decodes in the memory of its largest page.
    void (*page)(const prn::Page& p, Run& run);
    int (*run)(const prn::Decoded& d, Run& run);
};

constexpr CommandRow kCommands[] = {
    {"list", false, false, nullptr, List},   {"check", false, false, CheckPage, Check},
    {"pages", true, true, WritePage, Pages}, {"hpgl", true, true, nullptr, Segments},
    {"fonts", true, false, nullptr, Fonts},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage("a command and a file are needed");
    const std::string command = argv[1], file = argv[2];
    Run run;
    if (std::string why = ReadOptions(argc, argv, run); !why.empty()) return Usage(why);
    if (run.startGiven && run.options.start.language != prn::Language::Pjl) run.options.wholeJob = false;
    const CommandRow* row = nullptr;
    for (const CommandRow& c : kCommands)
        if (command == c.name) row = &c;
    if (!row) return Usage("unknown command " + command);
    if (row->needsOutput && run.output.empty()) return Usage(command + " needs -o");
    std::string probe;
    if (row->pattern && !Expand(run.output, 1, probe))
        return Usage("the -o pattern needs exactly one %d (and %% for a percent sign)");

    std::string error;
    if (!run.input.Open(file, &error)) {
        std::fprintf(stderr, "prndecode: cannot read %s\n", error.c_str());
        return kExitUsage;
    }
    run.file = file;
    if (row->page) {
        // A page's rows go back to the heap as it is handed on and the next page takes them
        // again: kept there rather than given back to the system and faulted in anew, a page of
        // thousands of rows after another.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        run.options.keepListing = false;
        run.options.pageSink = [&run, row](prn::Page&& page) {
            row->page(page, run);
            run.input.Release(page.end);
        };
    }
    const int status = row->run(prn::Decode(run.input.Bytes(), run.options), run);
    return quorvel::file::FinishStandardOutput("prndecode", status, kExitUsage);
}
