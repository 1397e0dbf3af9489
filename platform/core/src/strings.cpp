/*
 * Keeps numbered texts by language, filled from text files and looked up with a fallback between
 * languages. Both file loaders end in Parse, which adds to what is already held and goes on past a
 * malformed line after noting it in errors_. Lookups all go through Find; Get turns a miss into an
 * empty string, and the buffer form of Load copies what Get returns.
 */
#include "quorvel/core/strings.h"

#include "fileutil.h"
#include "quorvel/core/locale.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace quorvel::strings {

bool Table::Load(const std::filesystem::path& file)
{
    std::string text;
    if (!core_private::ReadWhole(file, text, nullptr)) {
        errors_.push_back(file.string() + ": cannot be read");
        return false;
    }
    // Still returns true when lines were refused: the result only says whether the file could be
    // read, and errors_ tells the rest.
    Parse(text, file.string());
    return true;
}

bool Table::LoadBeside(const void* address, const std::string& fileName)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) {
        errors_.push_back(fileName + ": module of the caller not found");
        return false;
    }
    std::filesystem::path self = info.dli_fname;
    // The loader may know the main program by the relative name it was started with, which says
    // nothing sure about its folder, so the running executable's link is used instead.
    if (self.is_relative() || self.empty()) {
        std::error_code ec;
        self = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    return Load(self.parent_path() / fileName);
}

void Table::Parse(const std::string& text, const std::string& where)
{
    // Texts ahead of the first language line go into block 0, which Find tries right after the
    // wanted language.
    WORD lang = 0;
    std::size_t start = 0;
    int no = 0;
    auto bad = [&](const std::string& m) { errors_.push_back(where + ":" + std::to_string(no) + ": " + m); };
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            unsigned v = 0;
            char close = 0;
            // Two conversions are needed, the hex number and the character after it: "[LANG 409]"
            // gives 0x409 and ']'.
            if (std::sscanf(line.c_str(), "[LANG %x%c", &v, &close) != 2 || close != ']' || v > 0xFFFF) {
                bad("bad language line");
                continue;
            }
            lang = static_cast<WORD>(v);
            if (std::find(order_.begin(), order_.end(), lang) == order_.end()) order_.push_back(lang);
            continue;
        }
        std::size_t tab = line.find('\t');
        // At most ten digits pass, which a 64-bit unsigned long always holds; 4294967296 gets
        // through here and is refused by the range check below.
        if (tab == std::string::npos || tab == 0 || tab > 10 || line.find_first_not_of("0123456789") != tab) {
            bad("expected id, a tab and the text");
            continue;
        }
        unsigned long id = std::stoul(line.substr(0, tab));
        if (id > 0xFFFFFFFFul) {
            bad("id out of range");
            continue;
        }
        std::string out;
        bool ok = true;
        for (std::size_t i = tab + 1; i < line.size(); ++i) {
            char c = line[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i >= line.size()) {
                ok = false;
                break;
            }
            switch (line[i]) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '\\': out += '\\'; break;
                default: ok = false;
            }
            if (!ok) break;
        }
        if (!ok) {
            bad("bad escape");
            continue;
        }
        // A repeated id in the same language replaces the earlier text, also across files.
        blocks_[lang][static_cast<UINT>(id)] = out;
    }
}

std::optional<std::string> Table::Find(UINT id) const
{
    // A negative lang_ means no language was set, so the locale decides at each call.
    WORD want = lang_ >= 0 ? static_cast<WORD>(lang_) : locale::LanguageId();
    auto in = [&](WORD lang) -> std::optional<std::string> {
        auto b = blocks_.find(lang);
        if (b == blocks_.end()) return std::nullopt;
        auto t = b->second.find(id);
        if (t == b->second.end()) return std::nullopt;
        return t->second;
    };
    if (auto s = in(want)) return s;
    if (auto s = in(0)) return s;
    // Last resort: the languages in the order their lines first appeared.
    for (WORD lang : order_)
        if (auto s = in(lang)) return s;
    return std::nullopt;
}

std::string Table::Get(UINT id) const { return Find(id).value_or(std::string()); }

int Table::Load(UINT id, char* buf, int size) const
{
    if (!buf || size <= 0) return 0;
    std::string s = Get(id);
    // Leaves room for the terminator: "Cancel" into 5 bytes gives "Canc" and returns 4.
    std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace quorvel::strings

int LoadString(const quorvel::strings::Table& table, UINT id, char* buf, int size) { return table.Load(id, buf, size); }
