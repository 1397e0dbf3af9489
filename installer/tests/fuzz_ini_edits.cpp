// WIN.INI and SYSTEM.INI are the machine's, edited line by line: any bytes
// must edit without a crash, and an edit only ever adds to the file (its old
// lines stay, as comments where removed), or leaves it as it was.
//
// Input: a flags byte, then the section, key, value, comment and device
// name each ended by a line feed, then the file.
#include "ini_edits.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace quorvel::installer;

namespace {

// Whether every byte of part stands in whole, in its order.
bool Within(std::string_view part, std::string_view whole)
{
    size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.empty()) return 0;
    const unsigned flags = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    std::string_view words[5];
    for (auto& w : words) {
        size_t nl = in.find('\n');
        if (nl == std::string_view::npos) break;
        w = in.substr(0, nl);
        in.remove_prefix(nl + 1);
    }
    const auto& [section, key, value, comment, name] = words;

    ValueEdit v = EditValueList(in, section, key, value, comment, [flags] { return (flags & 1) == 0; });
    if (!v.edited) {
        Check(v.text == in);
    } else {
        Check(Within(in, v.text));
        Check(v.text.find(";" + std::string(comment) + " ") != std::string::npos);
        Check(v.text.size() <= in.size() * 2 + comment.size() + 4);
    }

    bool identical = false;
    std::string d = AddDeviceLine(in, name, &identical);
    Check(Within(in, d));
    // An identical line found stays, commented out.
    Check(!identical || d.find(";") != std::string::npos);
    Check(d.find("device=" + std::string(name) + "\r\n") != std::string::npos);
    Check(d.size() <= in.size() + name.size() + 24);
    return 0;
}
