/*
 * Turns REGEDIT4 text into an in-memory hive and back. ParseRegedit4 joins and classifies the
 * lines, makes keys through RegHive::Ensure and has ParseData decode each value into a type number
 * and raw bytes. Faulty lines are reported and passed over, so parsing goes on to the end of the
 * text. WriteRegedit4 chooses for each value the form from which the parser gets the same type and
 * bytes back.
 */
#include "regfile.h"

#include "quorvel/core/hex.h"

#include <cstdio>
#include <cstring>

namespace quorvel::core_private {

// Compares without case, where "" finds the default value. The pointer goes into the values
// vector, so adding or erasing a value may leave it dangling.
RegValue* RegKey::Find(const std::string& name)
{
    for (RegValue& v : values)
        if (path::EqualNoCase(v.name, name)) return &v;
    return nullptr;
}

// Returns the key at p, making it and its missing ancestors: "A\B\C" first makes "", "A" and
// "A\B". An existing key is found without regard to case and keeps the spelling it was created
// with. The reference stays good while other keys are added, because map nodes do not move.
RegKey& RegHive::Ensure(const std::string& p)
{
    auto it = keys.find(p);
    if (it != keys.end()) return it->second;
    if (!p.empty()) {
        auto slash = p.rfind('\\');
        Ensure(slash == std::string::npos ? std::string() : p.substr(0, slash));
    }
    RegKey& k = keys[p];
    k.path = p;
    return k;
}

namespace {

std::string Err(const std::string& where, int line, const std::string& msg)
{
    return where + ":" + std::to_string(line) + ": " + msg;
}

// Reads a quoted string at s[i] (s[i] == '"'); i ends after the closing quote.
bool ReadQuoted(const std::string& s, std::size_t& i, std::string& out)
{
    out.clear();
    ++i;
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            if (i >= s.size()) return false;
            out += s[i++];
            continue;
        }
        out += c;
    }
    return false;
}

// Reads two-digit bytes parted by commas, with blanks allowed around them: "01, ff" gives two
// bytes. Empty text is valid and gives no bytes, and a trailing comma is accepted. A single digit
// or a missing comma fails.
bool ReadHexBytes(const std::string& s, std::string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        int h = HexDigit(s[i]);
        int l = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

// Fills type and data but leaves the name alone. On failure v may be half filled, so the caller
// must drop it.
bool ParseData(const std::string& s, RegValue& v)
{
    if (!s.empty() && s[0] == '"') {
        std::size_t i = 0;
        std::string text;
        if (!ReadQuoted(s, i, text)) return false;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i != s.size()) return false;
        v.type = 1;  // REG_SZ
        // The closing zero is part of the stored bytes, as PlainText expects when the value is
        // written again.
        v.data = text + '\0';
        return true;
    }
    if (s.rfind("dword:", 0) == 0) {
        std::string h = s.substr(6);
        // Eight hex digits are the most that 32 bits hold.
        if (h.empty() || h.size() > 8) return false;
        DWORD d = 0;
        for (char c : h) {
            int x = HexDigit(c);
            if (x < 0) return false;
            d = d * 16 + static_cast<DWORD>(x);
        }
        v.type = 4;
        v.data.assign(4, '\0');
        // The number is stored lowest byte first: dword:1f becomes the bytes 1f 00 00 00.
        for (int b = 0; b < 4; ++b) v.data[b] = static_cast<char>((d >> (8 * b)) & 0xFF);
        return true;
    }
    if (s.rfind("hex", 0) == 0) {
        std::size_t i = 3;
        DWORD type = 3;  // REG_BINARY
        if (i < s.size() && s[i] == '(') {
            std::size_t close = s.find(')', i);
            // Refuses an empty or unclosed type and one over 8 digits, which would not fit a
            // DWORD. For example, hex(2): gives type 2.
            if (close == std::string::npos || close == i + 1 || close - i - 1 > 8) return false;
            type = 0;
            for (std::size_t k = i + 1; k < close; ++k) {
                int x = HexDigit(s[k]);
                if (x < 0) return false;
                type = type * 16 + static_cast<DWORD>(x);
            }
            i = close + 1;
        }
        if (i >= s.size() || s[i] != ':') return false;
        v.type = type;
        return ReadHexBytes(s.substr(i + 1), v.data);
    }
    return false;
}

// Carriage returns go with the blanks, so text with CRLF line ends parses like text with LF.
std::string Trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

RegHive ParseRegedit4(const std::string& text, const std::string& rootName, const std::string& where,
                      std::vector<std::string>& errors)
{
    RegHive hive;
    // The root key exists even for empty text, so looking up "" in a parsed hive succeeds.
    hive.Ensure("");
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string::npos) {
                if (start < text.size()) lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
    }
    RegKey* cur = nullptr;  // null: before any key, or inside a bad one
    bool header = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // Taken before continued lines are joined, so a fault names the line on which the value
        // began.
        int lineNo = static_cast<int>(n + 1);
        std::string line = Trim(lines[n]);
        // Continued hex lines end with a backslash.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && n + 1 < lines.size()) {
            line.pop_back();
            line += Trim(lines[++n]);
        }
        // Blank lines and comments are passed over before the header check and may therefore stand
        // above REGEDIT4.
        if (line.empty() || line[0] == ';') continue;
        if (line.find('\0') != std::string::npos) {
            errors.push_back(Err(where, lineNo, "zero byte in line"));
            continue;
        }
        if (!header) {
            // Set even when the header is missing, so the fault is reported once and this line is
            // still parsed as a key or value.
            header = true;
            if (line == "REGEDIT4") continue;
            errors.push_back(Err(where, lineNo, "missing REGEDIT4 header"));
        }
        if (line[0] == '[') {
            // Cleared before the name is checked, so that values below a refused key are reported
            // and do not land in the key before it.
            cur = nullptr;
            if (line.back() != ']') {
                errors.push_back(Err(where, lineNo, "key name without closing bracket"));
                continue;
            }
            std::string name = line.substr(1, line.size() - 2);
            std::string rest;
            if (path::EqualNoCase(name, rootName)) {
                rest.clear();
            } else if (name.size() > rootName.size() && name[rootName.size()] == '\\' &&
                       path::EqualNoCase(name.substr(0, rootName.size()), rootName)) {
                rest = name.substr(rootName.size() + 1);
            } else {
                errors.push_back(Err(where, lineNo, "key outside " + rootName));
                continue;
            }
            bool bad = rest.find("\\\\") != std::string::npos || (!rest.empty() && rest.back() == '\\');
            if (bad) {
                errors.push_back(Err(where, lineNo, "empty key name"));
                continue;
            }
            // A key that appears twice gets the same RegKey again, and its values are merged. The
            // pointer outlasts later insertions into the map.
            cur = &hive.Ensure(rest);
            continue;
        }
        RegValue v;
        std::size_t i = 0;
        // The sign @ leaves the name empty, which stands for the default value.
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, i, v.name)) {
                errors.push_back(Err(where, lineNo, "value name without closing quote"));
                continue;
            }
        } else {
            errors.push_back(Err(where, lineNo, "not a key or value line"));
            continue;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') {
            errors.push_back(Err(where, lineNo, "value without '='"));
            continue;
        }
        std::string data = Trim(line.substr(i + 1));
        if (!ParseData(data, v)) {
            errors.push_back(Err(where, lineNo, "bad value data"));
            continue;
        }
        if (!cur) {
            errors.push_back(Err(where, lineNo, "value outside a key"));
            continue;
        }
        // When a name repeats, the later line wins but takes the place of the earlier one in the
        // order.
        if (RegValue* old = cur->Find(v.name))
            *old = std::move(v);
        else
            cur->values.push_back(std::move(v));
    }
    return hive;
}

namespace {

// The reverse of ReadQuoted: it escapes just the two characters which that function cannot take as
// they are.
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A text that REGEDIT4's quoted form holds: one zero at the end, no other
// zero and no line break.
bool PlainText(const std::string& d)
{
    if (d.empty() || d.back() != '\0') return false;
    for (std::size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == '\0' || d[i] == '\n' || d[i] == '\r') return false;
    return true;
}

std::string Hex(const std::string& d) { return HexString(d, HexCase::Lower, ","); }

}  // namespace

std::string WriteRegedit4(const RegHive& hive, const std::string& rootName)
{
    std::string out = "REGEDIT4\r\n";
    for (const auto& [_, key] : hive.keys) {
        // The root gets a section only when it has values. Other keys are written even when empty,
        // since they would otherwise vanish on the next load.
        if (key.path.empty() && key.values.empty()) continue;
        out += "\r\n[" + rootName + (key.path.empty() ? "" : "\\" + key.path) + "]\r\n";
        for (const RegValue& v : key.values) {
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            // A REG_SZ that the quoted form cannot hold, such as one without its closing zero,
            // falls through to the last branch and is written as hex(1).
            if (v.type == 1 && PlainText(v.data)) {
                out += Quote(v.data.substr(0, v.data.size() - 1));
            } else if (v.type == 4 && v.data.size() == 4) {
                DWORD d = 0;
                // Starts from the highest byte to undo the parser's order: 1f 00 00 00 becomes
                // dword:0000001f. The cast to unsigned char keeps bytes from 80 up from being
                // sign-extended.
                for (int b = 3; b >= 0; --b) d = (d << 8) | static_cast<unsigned char>(v.data[b]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                out += buf;
            } else if (v.type == 3) {
                out += "hex:" + Hex(v.data);
            } else {
                // A DWORD value whose data is not 4 bytes long ends up here as hex(4), which keeps
                // its exact bytes.
                char buf[24];
                std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                out += buf + Hex(v.data);
            }
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace quorvel::core_private
