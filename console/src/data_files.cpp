// Finding the console's data files, and the field and line splitting their readers share.
#include "model_data.h"
#include "quorvel/console/services.h"

#include <fstream>
#include <sstream>

namespace quorvel::console::detail {

bool ReadDataFile(const std::string& name, std::string& text)
{
    for (const std::string& path : {name, ProgramFolder() + "/" + name}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }
    return false;
}

std::vector<std::string> Fields(const std::string& line, bool* trailing)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = line.find(',', start);
        if (comma == std::string::npos) break;
        out.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    if (trailing) *trailing = start < line.size();
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

int AtoI(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        if (v > 0x7fffffffLL) v = 0x7fffffffLL + (neg ? 1 : 0);
    }
    return static_cast<int>(neg ? -v : v);
}

}  // namespace quorvel::console::detail
