/*
 * Holds what the subcommands have in common: turning argv into an Options value, bringing named
 * files into memory, and printing the closing reports. Failures travel as text: the loaders return
 * an empty or false result and fill *error, Parse fills Options::error, and the caller can pass
 * either to Bad, whose return value serves as the exit code. LoadScript and LoadDevmode both read
 * through ReadFile, so each takes either kind of path. Reports go to standard output, complaints
 * to standard error.
 */
#include "gdihost.h"

#include <quorvel/core/path.h>
#include <quorvel/core/wholefile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace quorvel::gdi::gdihost {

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

int Bad(const std::string& why)
{
    std::cerr << "gdihost: " << why << "\n";
    return kBadInput;
}

std::optional<std::string> ReadFile(const std::string& path, std::string* error)
{
    auto bytes = quorvel::path::IsWindowsPath(path) ? quorvel::file::ReadWindowsFile(path, error)
                                                    : quorvel::file::ReadHostFile(path, error);
    if (!bytes) *error = "cannot read " + *error;
    return bytes;
}

// Reads the whole file and drops the bytes, so an unreadable one can be told as bad input before
// the driver is asked to open it.
bool CheckDataFile(const std::string& path, std::string* error) { return ReadFile(path, error).has_value(); }

void SayRefused(const std::string& dataFile, DWORD error)
{
    std::cerr << "gdihost: DrvEnablePDEV refused the data file " << dataFile << " (error " << error << ")\n";
}

bool Number(const std::string& s, unsigned long long* out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // *end catches trailing text, as in 12x. The minus needs its own test because strtoull accepts
    // it and wraps: -1 would come back as the largest value. *out is left alone on failure.
    if (errno || *end || s[0] == '-') return false;
    *out = v;
    return true;
}

std::string Hex(unsigned long v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", v);
    return b;
}

void Indent(const std::string& text, const char* by)
{
    std::istringstream in(text);
    // getline drops the newline and each line gets one back, so text without a final newline still
    // ends its last line, and empty text prints nothing.
    for (std::string line; std::getline(in, line);) std::cout << by << line << "\n";
}

Options Parse(int argc, char** argv, int from, const std::vector<std::string>& withValue,
              const std::vector<std::string>& flags)
{
    // Stops at the first bad word with o.error set and the maps part filled, so callers test error
    // before they look at the options. An option given twice keeps its last value.
    Options o;
    for (int i = from; i < argc; ++i) {
        const std::string a = argv[i];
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
            // The next word is taken whatever it looks like: "-o --dpi" stores --dpi as the output
            // name.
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

namespace {

std::string ProgramFolder()
{
    std::error_code ec;
    // The link leads to the running program, so the test page is found beside it whatever the
    // current directory is.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

}  // namespace

std::unique_ptr<Script> LoadScript(const std::string& name, std::string* error)
{
    // The bare word testpage means the shipped page even if the current directory has a file of
    // that name; ./testpage reaches that file.
    const std::string path = name == "testpage" ? ProgramFolder() + "/testpage.page" : name;
    auto text = ReadFile(path, error);
    if (!text) return nullptr;
    // A bare file name has an empty parent path, so "." stands in for it.
    const std::string folder = fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".";
    std::string why;
    auto script = ParseScript(*text, FolderReader(folder), &why);
    if (!script) *error = path + ": " + why;
    return script;
}

bool LoadDevmode(const Options& o, std::vector<BYTE>* devmode, std::string* error)
{
    // Without the option this succeeds and leaves *devmode as the caller had it.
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

bool ReportPool()
{
    // Counts what is live at this moment, so it belongs after the devices and the driver are gone,
    // as in Render.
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

}  // namespace quorvel::gdi::gdihost
