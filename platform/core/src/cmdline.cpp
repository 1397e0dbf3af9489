/*
 * Holds one command line for the process and converts between such a line and an argument list;
 * the quoting rules match, so Split gives back what Join was given. GetCommandLine returns the
 * stored line and, when none was set, first builds it from /proc/self/cmdline. One mutex guards
 * the line and its flag.
 */
#include "quorvel/core/cmdline.h"

#include "fileutil.h"

#include <mutex>

namespace {

std::mutex g_mutex;
bool g_set = false;
std::string g_line;

std::string FromProc()
{
    std::string raw;
    quorvel::core_private::ReadWhole("/proc/self/cmdline", raw, nullptr);
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t z = raw.find('\0', start);
        // A last argument without its closing zero still counts.
        if (z == std::string::npos) z = raw.size();
        args.push_back(raw.substr(start, z - start));
        start = z + 1;
    }
    return quorvel::cmdline::Join(args);
}

}  // namespace

namespace quorvel::cmdline {

void Set(const std::string& commandLine)
{
    std::lock_guard g(g_mutex);
    g_line = commandLine;
    g_set = true;
}

void SetFromArgs(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    Set(Join(args));
}

std::string Join(const std::vector<std::string>& args)
{
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        const std::string& a = args[i];
        // An empty argument is quoted too, or Split would lose it.
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        std::size_t slashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            // Backslashes are special only before a quote: one backslash and a quote become three
            // backslashes and a quote, which Split reads back as the original two characters.
            if (c == '"')
                out.append(slashes * 2 + 1, '\\');
            else
                out.append(slashes, '\\');
            slashes = 0;
            out += c;
        }
        // Doubled, so that a trailing backslash does not escape the closing quote.
        out.append(slashes * 2, '\\');
        out += '"';
    }
    return out;
}

std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string a;
        bool quoted = false;
        while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
            if (s[i] == '\\') {
                std::size_t n = 0;
                while (i < s.size() && s[i] == '\\') {
                    ++n;
                    ++i;
                }
                if (i < s.size() && s[i] == '"') {
                    a.append(n / 2, '\\');
                    // After an even run the quote stays unread, and the next pass opens or closes
                    // quoting with it.
                    if (n % 2) {
                        a += '"';
                        ++i;
                    }
                } else {
                    a.append(n, '\\');
                }
                continue;
            }
            if (s[i] == '"') {
                // Quotes may open mid-word; one left open takes in the rest of the line, blanks
                // included.
                quoted = !quoted;
                ++i;
                continue;
            }
            a += s[i++];
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace quorvel::cmdline

const char* GetCommandLine()
{
    std::lock_guard g(g_mutex);
    if (!g_set) {
        g_line = FromProc();
        g_set = true;
    }
    // The pointer is into g_line, so it holds only until a later Set changes the line.
    return g_line.c_str();
}
