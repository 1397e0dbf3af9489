// The console command line: -family -ip -ipx -node [-1], one blank between words.
#include "quorvel/console/target.h"

#include "messages.h"
#include "quorvel/console/services.h"
#include "quorvel/core/cmdline.h"
#include "quorvel/core/hex.h"

#include <cctype>
#include <vector>

namespace quorvel::console {

namespace {

// Turns the console's command line into a checked ConsoleTarget. One ParseConsoleArguments strips
// the program name from the process's line and passes the rest to the other, which splits it into
// words, checks the addresses the family needs and builds the target. A refusal shows a message
// box and leaves the target as it was.
bool IsDottedQuad(const std::string& s)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            value = value * 10 + (s[i] - '0');
            // Refuses a fourth digit or a value such as 256, which also keeps the sum far from
            // overflowing.
            if (i - start >= 3 || value > 255) return false;
            ++i;
        }
        // Catches an empty part, as in "1..2.3" or after a trailing dot.
        if (i == start) return false;
        ++parts;
        if (i == s.size()) break;
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool IsIpxText(const std::string& s)
{
    // Eight hex digits, a colon and twelve more make 21 characters.
    if (s.size() != 21 || s[8] != ':') return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 8 && HexDigit(s[i]) < 0) return false;
    return true;
}

int Refuse(const std::string& text)
{
    MessageBoxAnsi(text, ui::MB_OK);
    return kArgumentsRefused;
}

}  // namespace

int ParseConsoleArguments(const std::string& line, ConsoleTarget& target)
{
    if (line.empty()) return Refuse(LoadConsoleString(kIdsRunFromAdmin));
    // Words split at one blank; the character after the blank is the dash, skipped unchecked.
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        size_t blank = line.find(' ', start);
        // Two blanks in a row yield an empty word, which still takes up a position.
        words.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    // The empty test matters because substr(1) on an empty string throws.
    auto body = [&](size_t i) { return words[i].empty() ? std::string() : words[i].substr(1); };
    std::string family = body(0);
    if (words.size() < 4) return Refuse(LoadConsoleString(kIdsRunFromAdmin));
    std::string ip = body(1), ipx;
    if (family == kFamilyIp) {
        if (ip == "0.0.0.0" || !IsDottedQuad(ip)) return Refuse("IP Address Error");
    } else if (family == kFamilyIpx) {
        ipx = body(2);
        // An IPX printer may go without an IP address, but one that is given must be well formed.
        if (!ip.empty() && !IsDottedQuad(ip)) return Refuse("IPX Address Error");
        if (ipx == "00000000:000000000000" || !IsIpxText(ipx)) return Refuse("IPX Address Error");
    } else {
        return Refuse("Unknown Error");
    }
    target = MakeConsoleTarget(family, ip, ipx, body(3));
    if (words.size() >= 5 && body(4) == "1") return kArgumentsNoPassword;
    return kArgumentsAccepted;
}

int ParseConsoleArguments(ConsoleTarget& target)
{
    // The arguments start after the program name (quoted when it holds blanks) and one blank.
    std::string line = GetCommandLine();
    size_t at = 0;
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        // Without a closing quote nothing is left to parse, and the empty line is refused.
        at = close == std::string::npos ? line.size() : close + 1;
    } else {
        at = line.find(' ');
        if (at == std::string::npos) at = line.size();
    }
    // Skips one blank only; a second would become an empty first word where the family belongs.
    if (at < line.size() && line[at] == ' ') ++at;
    return ParseConsoleArguments(line.substr(at), target);
}

ConsoleTarget MakeConsoleTarget(const std::string& family, const std::string& ip, const std::string& ipx,
                                const std::string& node)
{
    // For the IP family the IPX text is dropped, since it was never checked.
    return ConsoleTarget{family, ip, family == kFamilyIp ? std::string() : ipx, node};
}

}  // namespace quorvel::console
