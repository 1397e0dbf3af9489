// prndecode: the printer data stream decoder on the command line. Every command prints stable
// text; a malformed stream gives faults, never a crash.
#include <quorvel/prnstream/decode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace prn = quorvel::prnstream;

namespace {

// Only the check command returns kExitFault. The list command prints faults and still returns 0,
// while a bad command line, an unreadable input and a failed write all return kExitUsage.
constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: prndecode list FILE [options]\n"
    "       prndecode pages FILE -o 'page%d.pbm' [--page WxH] [options]\n"
    "       prndecode hpgl FILE -o 'seg%d.hgl' [options]\n"
    "       prndecode fonts FILE -o DIR [options]\n"
    "       prndecode check FILE [options]\n"
    "options: --hbp-record LETTERS:LENGTH (a host-based record of the description, repeatable)\n"
    "         --start pjl|pcl|hpgl|host, --resolution DPI, --unit UPI, --method N, --seed HEX,\n"
    "         --ras1200, --fragment (a piece of a job: no end-of-job checks)\n";

// Returns the exit code so that main can report and leave in one statement. The text goes to
// stderr, which keeps stdout for results.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "prndecode: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

bool ReadFile(const std::string& path, std::string& out)
{
    // Binary mode keeps the bytes exactly as stored, so the byte offsets printed for pages and
    // segments match positions in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Written beside the target and renamed over it, so a failed write leaves no half file.
bool WriteFile(const std::string& path, const std::string& data)
{
    std::string tmp = path + ".XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
    // Because the name extends the target path, both lie in the same directory and the rename
    // stays within one file system.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        // An interrupted call is retried and a short write only advances done. Any other failure
        // leaves done below the size, which the test after the loop turns into a failed write.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the target name is not moved onto contents that
    // are still unwritten. Empty data skips the loop and still produces an empty file.
    const bool ok = done == data.size() && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        unlink(name.data());
        return false;
    }
    return true;
}

// The pattern with its one "%d" replaced ("%%" is a percent sign); anything else is refused, so
// the pattern never reaches a format function.
bool Expand(const std::string& pattern, int n, std::string& out)
{
    // With n = 3, "page%d.pbm" becomes "page3.pbm" and "100%%-%d" becomes "100%-3". On a false
    // return out may hold a partial result.
    out.clear();
    int numbers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            // Skips the second character of the pair, so "%%d" yields a literal "%d" and does not
            // count as a number.
            ++i;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(n);
            ++numbers;
            ++i;
        } else {
            return false;
        }
    }
    // With no number every page or segment would get the same path and replace the one before it.
    return numbers == 1;
}

// Accepts a decimal number that fills the whole string and lies within lo to hi, both included. v
// is assigned even when the result is false, so callers use it only after success.
bool ParseInt(const std::string& s, long lo, long hi, long& v)
{
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure here.
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    // The empty string needs its own test, since strtol would return 0 with end at the terminator.
    // Trailing text such as "12x" fails on *end.
    return !s.empty() && *end == '\0' && errno == 0 && v >= lo && v <= hi;
}

// Turns each pair of digits into one byte, so "0aff" appends 10 and 255. An odd length is refused
// before anything is appended.
bool ParseHex(const std::string& s, std::vector<std::uint8_t>& out)
{
    if (s.size() % 2) return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        char* end = nullptr;
        const std::string two = s.substr(i, 2);
        const long v = std::strtol(two.c_str(), &end, 16);
        if (*end) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

std::string GlyphPbm(const prn::Glyph& g)
{
    std::string out = "P4\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n";
    // PBM rows start on a byte boundary, so the width is rounded up: 10 pixels take 2 bytes, and 3
    // such rows take 6.
    const std::size_t row = (static_cast<std::size_t>(g.width) + 7) / 8;
    std::string bits = g.data.substr(0, row * static_cast<std::size_t>(g.height));
    // Glyph data shorter than the header promises is filled with zero bits, which are white in
    // PBM; the substr above has already cut any excess.
    bits.resize(row * static_cast<std::size_t>(g.height), '\0');
    return out + bits;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage("a command and a file are needed");
    const std::string command = argv[1], file = argv[2];
    prn::Options options;
    std::string output;
    bool startGiven = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // Taking a value moves i forward, so the loop does not read that value as an option. It
        // returns false when the option is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "-o") {
            if (!value(output)) return Usage("-o needs a value");
        } else if (a == "--hbp-record") {
            if (!value(v)) return Usage("--hbp-record needs LETTERS:LENGTH");
            const std::size_t colon = v.find(':');
            // The npos test must come before the substr, because npos + 1 wraps to 0 and the whole
            // string would be parsed as the length. "AB:12" gives the letters "AB" and the length
            // 12.
            if (colon == 0 || colon == std::string::npos || !ParseInt(v.substr(colon + 1), 0, 65535, n))
                return Usage("--hbp-record needs LETTERS:LENGTH, not " + v);
            options.hostRecords.push_back({v.substr(0, colon), static_cast<int>(n)});
        } else if (a == "--page") {
            long w = 0, h = 0;
            // A missing value and a value without an 'x' both end as npos and share one message.
            // "2400x3300" gives a width of 2400 and a height of 3300.
            const std::size_t x = value(v) ? v.find('x') : std::string::npos;
            if (x == std::string::npos || !ParseInt(v.substr(0, x), 1, 65535, w) ||
                !ParseInt(v.substr(x + 1), 1, 65535, h))
                return Usage("--page needs WIDTHxHEIGHT in pixels");
            options.pageWidth = static_cast<int>(w);
            options.pageHeight = static_cast<int>(h);
        } else if (a == "--start") {
            if (!value(v)) return Usage("--start needs a language");
            if (v == "pjl")
                options.start.language = prn::Language::Pjl;
            else if (v == "pcl")
                options.start.language = prn::Language::Pcl;
            else if (v == "hpgl")
                options.start.language = prn::Language::Hpgl;
            else if (v == "host")
                options.start.language = prn::Language::Host;
            else
                return Usage("unknown language " + v);
            startGiven = true;
        } else if (a == "--resolution") {
            if (!value(v) || !ParseInt(v, 1, 7200, n)) return Usage("--resolution needs dots per inch");
            // One option sets both the raster and the host resolution.
            options.start.rasterResolution = static_cast<int>(n);
            options.start.hostResolution = static_cast<int>(n);
        } else if (a == "--unit") {
            if (!value(v) || !ParseInt(v, 1, 7200, n)) return Usage("--unit needs units per inch");
            options.start.unit = static_cast<int>(n);
        } else if (a == "--method") {
            if (!value(v) || !ParseInt(v, 0, 65535, n)) return Usage("--method needs a number");
            options.start.method = static_cast<int>(n);
        } else if (a == "--seed") {
            if (!value(v) || !ParseHex(v, options.start.seed)) return Usage("--seed needs hexadecimal bytes");
        } else if (a == "--ras1200") {
            options.start.ras1200 = true;
        } else if (a == "--fragment") {
            options.wholeJob = false;
        } else {
            return Usage("unknown option " + a);
        }
    }
    // A stream that starts in any language but PJL is treated as a piece of a job, as with
    // --fragment. Testing after the loop makes the order of the options irrelevant.
    if (startGiven && options.start.language != prn::Language::Pjl) options.wholeJob = false;
    const bool needsOutput = command == "pages" || command == "hpgl" || command == "fonts";
    if (command != "list" && command != "check" && !needsOutput) return Usage("unknown command " + command);
    if (needsOutput && output.empty()) return Usage(command + " needs -o");
    std::string probe;
    // A trial run with the number 1 refuses a bad pattern before the input is read, which is why
    // the loops below ignore the result of Expand. The fonts command is exempt because its -o
    // names a directory.
    if (needsOutput && command != "fonts" && !Expand(output, 1, probe))
        return Usage("the -o pattern needs exactly one %d (and %% for a percent sign)");

    std::string bytes;
    if (!ReadFile(file, bytes)) {
        std::fprintf(stderr, "prndecode: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    const prn::Decoded d = prn::Decode(bytes, options);

    if (command == "list") {
        std::fputs(prn::ListText(d).c_str(), stdout);
        for (const prn::Fault& f : d.faults) std::printf("fault %s\n", prn::FaultText(f).c_str());
        return kExitOk;
    }
    if (command == "check") {
        if (d.faults.empty()) {
            std::printf("ok: %zu commands, %zu pages, %zu HP-GL/2 segments, %zu fonts\n", d.commands.size(),
                        d.pages.size(), d.segments.size(), d.fonts.size());
            return kExitOk;
        }
        std::printf("%s\n", prn::FaultText(d.faults.front()).c_str());
        if (d.faults.size() > 1) std::printf("(%zu faults in all)\n", d.faults.size());
        return kExitFault;
    }
    int status = kExitOk;
    // Inside main this name hides the POSIX write. A failure is recorded in status, so callers
    // need only stop and return it.
    auto write = [&](const std::string& path, const std::string& data) {
        if (WriteFile(path, data)) return true;
        std::fprintf(stderr, "prndecode: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        status = kExitUsage;
        return false;
    };
    if (command == "pages") {
        for (const prn::Page& p : d.pages) {
            std::string path;
            Expand(output, p.number, path);
            // Stops at the first failure; pages already written stay on disk, and the line for a
            // page is printed only once its file exists.
            if (!write(path, p.Pbm())) break;
            std::printf("page %d: %s %dx%d at %d dpi (%s), %ld ink pixels, bytes %zu to %zu%s -> %s\n", p.number,
                        prn::LanguageName(p.language), p.width, p.height, p.resolution,
                        p.paperKnown ? "paper" : "drawn extent", p.Count(), p.offset, p.end,
                        p.ended ? "" : ", not ended", path.c_str());
        }
        if (d.pages.empty()) std::printf("no pages\n");
        return status;
    }
    if (command == "hpgl") {
        int n = 0;
        for (const prn::HpglSegment& s : d.segments) {
            std::string path;
            // Segments are numbered from 1 by their position, whereas pages carry their own
            // number.
            Expand(output, ++n, path);
            if (!write(path, s.bytes)) break;
            std::printf("segment %d: bytes %zu to %zu, %zu commands -> %s\n", n, s.offset, s.end, s.commands.size(),
                        path.c_str());
        }
        if (d.segments.empty()) std::printf("no HP-GL/2 segments\n");
        return status;
    }
    // fonts
    if (mkdir(output.c_str(), 0777) != 0 && errno != EEXIST) {
        // An existing path passes the test above, so a directory can be reused. mkdir makes only
        // the last level, so a missing parent ends here.
        std::fprintf(stderr, "prndecode: cannot make %s: %s\n", output.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    std::fputs(prn::FontsText(d).c_str(), stdout);
    std::map<int, int> seen;
    for (const prn::SoftFont& f : d.fonts) {
        // Keeps fonts that share an id apart: the first with id 5 becomes "font5", the next
        // "font5-2", then "font5-3".
        const int copy = seen[f.id]++;
        const std::string base = output + "/font" + std::to_string(f.id) + (copy ? "-" + std::to_string(copy + 1) : "");
        if (const prn::FontSegment* gt = f.Segment("GT")) {
            if (!write(base + ".ttf", gt->data)) return status;
            std::printf("wrote %s.ttf\n", base.c_str());
        }
        for (const prn::Glyph& g : f.glyphs) {
            std::string path;
            // The format is tested before the class, so a format 15 glyph never reaches the bitmap
            // branch, whatever its class.
            if (g.format == 15) {
                path = base + "-" + std::to_string(g.code) + "-" + std::to_string(g.glyphId) + ".glyf";
                if (!write(path, g.data)) return status;
            } else if (g.glyphClass == 1) {
                path = base + "-" + std::to_string(g.code) + ".pbm";
                // Returns instead of breaking, since a break would leave only the glyph loop and
                // go on to the next font.
                if (!write(path, GlyphPbm(g))) return status;
            } else {
                path = base + "-" + std::to_string(g.code) + ".bin";
                if (!write(path, g.data)) return status;
            }
            std::printf("wrote %s\n", path.c_str());
        }
    }
    return status;
}
