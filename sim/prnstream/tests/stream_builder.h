// Building printer data streams by hand for the decoder's tests, and running prndecode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/wait.h>

namespace prntest {

inline const std::string kUel = "\x1b%-12345X";

inline std::string Esc(std::string_view s) { return "\x1b" + std::string(s); }

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

inline std::string Be16(unsigned v) { return Bytes({static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)}); }
inline std::string Be24(unsigned v) { return Bytes({static_cast<int>((v >> 16) & 0xFF)}) + Be16(v & 0xFFFF); }
inline std::string Be32(unsigned long v) { return Be16((v >> 16) & 0xFFFF) + Be16(v & 0xFFFF); }

// ESC "*b" n "W" and the data.
inline std::string Transfer(std::string_view data)
{
    return Esc("*b" + std::to_string(data.size()) + "W") + std::string(data);
}

inline std::string PclJob(const std::string& body) { return kUel + "@PJL ENTER LANGUAGE=PCL\n" + body + kUel; }
inline std::string HostJob(const std::string& records)
{
    return kUel + "@PJL\n@PJL ENTER LANGUAGE = HBP\n" + records + "@X";
}
inline std::string HostBlock(const std::string& rows) { return "@G" + Be24(static_cast<unsigned>(rows.size())) + rows; }

inline unsigned Sum(std::string_view s)
{
    unsigned n = 0;
    for (unsigned char c : s) n += c;
    return n;
}

// A TrueType offset table and directory with the tables given (tag, data), each padded to 4 and
// summed as a printer checks it.
inline std::string TrueTypeTables(const std::initializer_list<std::pair<std::string, std::string>>& tables)
{
    std::string dir = Be32(0x00010000) + Be16(static_cast<unsigned>(tables.size())) + Be16(0) + Be16(0) + Be16(0);
    std::string data;
    std::size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, body] : tables) {
        std::string padded = body;
        padded.resize((padded.size() + 3) / 4 * 4, '\0');
        unsigned long sum = 0;
        for (std::size_t i = 0; i < padded.size(); i += 4)
            sum += (static_cast<unsigned long>(static_cast<unsigned char>(padded[i])) << 24) |
                   (static_cast<unsigned long>(static_cast<unsigned char>(padded[i + 1])) << 16) |
                   (static_cast<unsigned long>(static_cast<unsigned char>(padded[i + 2])) << 8) |
                   static_cast<unsigned char>(padded[i + 3]);
        dir += tag + Be32(sum & 0xFFFFFFFF) + Be32(offset) + Be32(body.size());
        offset += padded.size();
        data += padded;
    }
    return dir + data;
}

// A format-15 font header: the 72-byte descriptor, the segments, the null segment, a reserved
// byte and the checksum that makes bytes 64 to the end sum to 0 modulo 256.
inline std::string TrueTypeHeader(const std::string& gt, const std::string& panose = "")
{
    std::string h(72, '\0');
    h[0] = 0;
    h[1] = 72;
    h[2] = 15;  // format
    h[3] = 2;   // font type
    h[13] = 1;  // proportional
    h[14] = 0x01;
    h[15] = 0x35;                    // symbol set 309, "9U"
    h[39] = static_cast<char>(255);  // last code
    h[64] = 0x08;                    // scale factor 2048
    h[70] = 1;                       // TrueType scaling
    std::string segments;
    if (!panose.empty()) segments += "PA" + Be16(static_cast<unsigned>(panose.size())) + panose;
    segments += "GT" + Be16(static_cast<unsigned>(gt.size())) + gt;
    segments += Bytes({0xFF, 0xFF, 0, 0});
    std::string body = h + segments + Bytes({0});
    const unsigned sum = Sum(std::string_view(body).substr(64));
    return body + static_cast<char>((256 - sum % 256) % 256);
}

// A class-15 character descriptor: format 15, continuation 0, size 2, class 15, data size,
// glyph id, the glyph bytes, a reserved byte and the checksum over bytes 4 to the end.
inline std::string TrueTypeGlyph(unsigned glyphId, const std::string& glyf)
{
    std::string d =
        Bytes({15, 0, 2, 15}) + Be16(static_cast<unsigned>(glyf.size()) + 4) + Be16(glyphId) + glyf + Bytes({0});
    const unsigned sum = Sum(std::string_view(d).substr(4));
    return d + static_cast<char>((256 - sum % 256) % 256);
}

inline bool WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
    return static_cast<bool>(f);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Run {
    int status = -1;
    std::string out;
};

// Runs a command line, its stdout collected.
inline Run Shell(const std::string& command)
{
    Run r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline Run Prndecode(const std::string& args)
{
    const char* tool = std::getenv("PRNDECODE");
    return Shell(std::string(tool ? tool : "prndecode") + " " + args);
}

}  // namespace prntest
