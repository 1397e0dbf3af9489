// devfonts: the printer's resident-font records (resource type 258, ids 1-80).
//   devfonts pack DEVFONTS.TXT OUT.res   the 80 records, written with the engine's IFIMETRICS writer,
//                                        as one resource file in qres's format
//   devfonts dump LIB|FILE               every field, name and width of each record, as stable text
//   devfonts check LIB|FILE              the records' format rules; exit 1 naming each record that breaks one
// Bad input: a message and exit 2, nothing written.
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/ifimetrics.h>
#include <quorvel/gdi/resources.h>

#include "devfont_record.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace quorvel::gdi;
using quorvel::driver::render::DeviceFontResource;

namespace {

// Turns a text description of the resident fonts into resource records, and prints or verifies the
// records of a built library or resource file. Pack gathers each record's lines in a Parsed, lets
// Build lay out the bytes at its end line, and writes the output once all records have been read.
// Dump and Check both open their input through OpenSection and walk its entries, one printing what
// is there, the other comparing each id with the fixed tables below. Build and Faults compute the
// record layout separately, so a change to the layout has to be made in both.
constexpr int kOk = 0;
// Also the exit code when the packed file cannot be written.
constexpr int kBroken = 1;
constexpr int kBadInput = 2;
constexpr size_t kMaxFileBytes = size_t(1) << 30;

const char kUsage[] =
    "usage: devfonts pack DEVFONTS.TXT OUT.res\n"
    "       devfonts dump LIB|FILE\n"
    "       devfonts check LIB|FILE\n";

// What every record must carry: its resident name (the description's Font
// names) and its family, by id.
struct Identity {
    const char* resident;
    const char* family;
};
// Row id - 1 belongs to id, so the order is part of the data. The bound refuses extra rows, but a
// missing one would leave null pointers at the end.
const Identity kIdentities[quorvel::driver::render::kDeviceFontIds] = {
    {"PC-Selvane", "PC Selvane"},
    {"PC-Selvane-Bold", "PC Selvane"},
    {"PC-Selvane-Italic", "PC Selvane"},
    {"PC-Selvane-BoldItalic", "PC Selvane"},
    {"PC-Tolvenne", "PC Tolvenne"},
    {"PC-Tolvenne-Bold", "PC Tolvenne"},
    {"PC-Tolvenne-Italic", "PC Tolvenne"},
    {"PC-Tolvenne-BoldItalic", "PC Tolvenne"},
    {"Ovin", "Ovin"},
    {"Ovin-Bold", "Ovin"},
    {"Ovin-Italic", "Ovin"},
    {"Ovin-BoldItalic", "Ovin"},
    {"Corvale", "Corvale"},
    {"Corvale-Bold", "Corvale"},
    {"Corvale-Italic", "Corvale"},
    {"Corvale-BoldItalic", "Corvale"},
    {"Varenta", "Varenta"},
    {"Varenta-Bold", "Varenta"},
    {"Varenta-Italic", "Varenta"},
    {"Varenta-BoldItalic", "Varenta"},
    {"Dunmora", "Dunmora"},
    {"Ostvika", "Ostvika"},
    {"Ostvika-Bold", "Ostvika"},
    {"Ostvika-Italic", "Ostvika"},
    {"Ostvika-BoldItalic", "Ostvika"},
    {"Lusmira", "Lusmira"},
    {"Lusmira-Bold", "Lusmira"},
    {"Lusmira-Italic", "Lusmira"},
    {"Lusmira-BoldItalic", "Lusmira"},
    {"Velska", "Velska"},
    {"Velska-Extrabold", "Velska Extrabold"},
    {"Antique-Norvale", "Antique Norvale"},
    {"Antique-Norvale-Bold", "Antique Norvale"},
    {"Antique-Norvale-italic", "Antique Norvale"},
    {"Dresmond-Condensed", "Dresmond Condensed"},
    {"Calvetta", "Calvetta"},
    {"Quintara", "Quintara"},
    {"Quintara-Bold", "Quintara"},
    {"Quintara-Italic", "Quintara"},
    {"Quintara-BoldItalic", "Quintara"},
    {"Letter-Gothic", "Letter Gothic"},
    {"Letter-Gothic-Bold", "Letter Gothic"},
    {"Letter-Gothic-Italic", "Letter Gothic"},
    {"Morvena", "Morvena"},
    {"Pelorma", "Pelorma"},
    {"Pelorma-Bold", "Pelorma"},
    {"Pelorma-Italic", "Pelorma"},
    {"Pelorma-BoldItalic", "Pelorma"},
    {"Ovin-Condensed", "Ovin Condensed"},
    {"Ovin-Condensed-Bold", "Ovin Condensed"},
    {"Ovin-Condensed-Italic", "Ovin Condensed"},
    {"Ovin-Condensed-BoldItalic", "Ovin Condensed"},
    {"Arial", "Arial"},
    {"Arial-Bold", "Arial"},
    {"Arial-Italic", "Arial"},
    {"Arial-BoldItalic", "Arial"},
    {"Times-New-Roman", "Times New Roman"},
    {"Times-New-Roman-Bold", "Times New Roman"},
    {"Times-New-Roman-Italic", "Times New Roman"},
    {"Times-New-Roman-BoldItalic", "Times New Roman"},
    {"Symbol", "Symbol"},
    {"Wingdings", "Wingdings"},
    {"OCR-A", "OCR-A"},
    {"OCR-B", "OCR-B"},
    {"Tasmera-Script", "Tasmera Script"},
    {"Osmarda", "Osmarda"},
    {"Lurimonte", "Lurimonte"},
    {"ZT-Roman", "ZT-Roman"},
    {"Letter-Goth16.6", "LetterGoth16.6"},
    {"Letter-Goth16.6-Italic", "LetterGoth16.6"},
    {"Letter-Goth16.6-Bold", "LetterGoth16.6"},
    {"Letter-Goth16.6-BoldItalic", "LetterGoth16.6"},
    {"Corvale10", "Corvale10"},
    {"Corvale10-Italic", "Corvale10"},
    {"Corvale10-Bold", "Corvale10"},
    {"Corvale10-BoldItalic", "Corvale10"},
    {"Corvale12", "Corvale12"},
    {"Corvale12-Italic", "Corvale12"},
    {"Corvale12-Bold", "Corvale12"},
    {"Corvale12-BoldItalic", "Corvale12"},
};

// Ids 63 and 64 are the two OCR fonts; from 69 on come the Letter-Goth16.6, Corvale10 and
// Corvale12 groups.
bool IsBitmapId(int id) { return id == 63 || id == 64 || id >= 69; }
// Every bitmap id is fixed pitch as well; the scalable ones here are Corvale (13-16) and
// Letter-Gothic (41-43).
bool IsFixedId(int id) { return (id >= 13 && id <= 16) || (id >= 41 && id <= 43) || id == 63 || id == 64 || id >= 69; }
// The units per em demanded of a scalable font: 2048 for the Arial and Times-New-Roman ids, 1000
// for Symbol and Wingdings, 8782 for the rest. Bitmap ids are held to a range in Faults instead.
int EmOfId(int id) { return id >= 53 && id <= 60 ? 2048 : id == 61 || id == 62 ? 1000 : 8782; }

// ---- The IFIMETRICS fields the text names ------------------------------------

enum class Kind { U8, U16, S16, U32, S32, Point, Rect, Vendor, Panose };
struct Field {
    // The word that follows "ifi" in the text.
    const char* name;
    size_t offset;
    Kind kind;
};
// The member name gives both the text key and the offset, so the two cannot drift apart.
#define F(n, k)                              \
    {                                        \
#n, offsetof(IFIMETRICS, n), Kind::k \
    }
// The structure's own size and its name offsets have no row, so an ifi line that names them is
// refused; the names come from lines of their own.
const Field kFields[] = {
    F(jWinCharSet, U8),
    F(jWinPitchAndFamily, U8),
    F(usWinWeight, U16),
    F(flInfo, U32),
    F(fsSelection, U16),
    F(fsType, U16),
    F(fwdUnitsPerEm, S16),
    F(fwdLowestPPEm, S16),
    F(fwdWinAscender, S16),
    F(fwdWinDescender, S16),
    F(fwdMacAscender, S16),
    F(fwdMacDescender, S16),
    F(fwdMacLineGap, S16),
    F(fwdTypoAscender, S16),
    F(fwdTypoDescender, S16),
    F(fwdTypoLineGap, S16),
    F(fwdAveCharWidth, S16),
    F(fwdMaxCharInc, S16),
    F(fwdCapHeight, S16),
    F(fwdXHeight, S16),
    F(fwdSubscriptXSize, S16),
    F(fwdSubscriptYSize, S16),
    F(fwdSubscriptXOffset, S16),
    F(fwdSubscriptYOffset, S16),
    F(fwdSuperscriptXSize, S16),
    F(fwdSuperscriptYSize, S16),
    F(fwdSuperscriptXOffset, S16),
    F(fwdSuperscriptYOffset, S16),
    F(fwdUnderscoreSize, S16),
    F(fwdUnderscorePosition, S16),
    F(fwdStrikeoutSize, S16),
    F(fwdStrikeoutPosition, S16),
    F(chFirstChar, U8),
    F(chLastChar, U8),
    F(chDefaultChar, U8),
    F(chBreakChar, U8),
    F(wcFirstChar, U16),
    F(wcLastChar, U16),
    F(wcDefaultChar, U16),
    F(wcBreakChar, U16),
    F(lItalicAngle, S32),
    F(ptlBaseline, Point),
    F(ptlAspect, Point),
    F(ptlCaret, Point),
    F(rclFontBox, Rect),
    F(achVendId, Vendor),
    F(panose, Panose),
};
#undef F

// The whole word must be a number within lo and hi; *out is written only on success.
bool Integer(const std::string& w, long long lo, long long hi, long long* out)
{
    if (w.empty()) return false;
    size_t used = 0;
    long long v;
    // stoll throws both for text that is not a number and for one too large for long long; either
    // is just a bad value here.
    try {
        v = std::stoll(w, &used, 10);
    } catch (...) {
        return false;
    }
    // stoll stops at the first character it cannot use, so without the length test "12x" would
    // pass as 12.
    if (used != w.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::vector<std::string> Words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One value of a field into the record; false when the words do not fit it.
bool SetField(IFIMETRICS* f, const Field& field, const std::string& rest)
{
    // Values go in through memcpy at a byte offset, so one routine serves every field whatever its
    // type.
    BYTE* at = reinterpret_cast<BYTE*>(f) + field.offset;
    const std::vector<std::string> w = Words(rest);
    auto one = [&](long long lo, long long hi, long long* v) { return w.size() == 1 && Integer(w[0], lo, hi, v); };
    long long v = 0;
    switch (field.kind) {
        case Kind::U8:
            if (!one(0, 255, &v)) return false;
            *at = BYTE(v);
            return true;
        case Kind::U16:
        case Kind::S16: {
            if (!one(field.kind == Kind::U16 ? 0 : -32768, field.kind == Kind::U16 ? 65535 : 32767, &v)) return false;
            // The range was tested above, so the cast keeps the bits for both kinds: -1 is stored
            // as 0xFFFF.
            const WORD x = WORD(v);
            std::memcpy(at, &x, 2);
            return true;
        }
        case Kind::U32:
        case Kind::S32: {
            if (!one(field.kind == Kind::U32 ? 0 : -2147483648ll, field.kind == Kind::U32 ? 4294967295ll : 2147483647,
                     &v))
                return false;
            const DWORD x = DWORD(v);
            std::memcpy(at, &x, 4);
            return true;
        }
        case Kind::Point:
        case Kind::Rect: {
            // The words fill consecutive LONGs in the order of the structure's members. A bad word
            // can leave earlier ones stored, but Pack gives up on the whole file then.
            const size_t n = field.kind == Kind::Point ? 2 : 4;
            if (w.size() != n) return false;
            for (size_t i = 0; i < n; ++i) {
                if (!Integer(w[i], -2147483648ll, 2147483647, &v)) return false;
                const LONG x = LONG(v);
                std::memcpy(at + 4 * i, &x, 4);
            }
            return true;
        }
        case Kind::Vendor:
            // Taken from the unsplit text because spaces count: a two-letter vendor needs two
            // trailing spaces to make four bytes.
            if (rest.size() != 4) return false;
            std::memcpy(at, rest.data(), 4);
            return true;
        case Kind::Panose:
            if (w.size() != 10) return false;
            for (size_t i = 0; i < 10; ++i) {
                if (!Integer(w[i], 0, 255, &v)) return false;
                at[i] = BYTE(v);
            }
            return true;
    }
    return false;
}

// Each sequence of one to three bytes becomes one UTF-16 unit. Four-byte sequences, and a
// continuation byte where a character should start, clear *ok, and the partial result is not for
// use.
std::u16string FromUtf8(const std::string& s, bool* ok)
{
    std::u16string out;
    *ok = true;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        unsigned cp = 0;
        size_t n = 0;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, n = 3;
        else {
            *ok = false;
            return out;
        }
        // A sequence cut off by the end of the string is refused before its missing bytes are
        // read.
        if (i + n > s.size()) {
            *ok = false;
            return out;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((BYTE(s[i + k]) & 0xC0) != 0x80) {
                *ok = false;
                return out;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 =
            // 233, the character U+00E9.
            cp = cp << 6 | (BYTE(s[i + k]) & 0x3F);
        }
        out += char16_t(cp);
        i += n;
    }
    return out;
}

// ---- pack --------------------------------------------------------------------

struct Parsed {
    int id = 0;
    std::string resident;
    IfiNames names;
    // Starts as zeros, so a field without a line reaches the IFIMETRICS writer as 0.
    IFIMETRICS ifi{};
    SHORT etm[26]{};
    // May be given over several lines, each appending; the count is tested only at the record's
    // end.
    std::vector<WORD> widths;
    // The array starts as zeros, so only this flag tells missing metrics from given ones.
    bool etmSeen = false;
};

std::optional<std::string> ReadFile(const std::string& path)
{
    struct stat st {};
    // Asking stat first refuses directories and pipes, which could otherwise fail oddly or block,
    // and bounds the memory the read below takes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFileBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The record's bytes: head, name, IFIMETRICS at the next multiple of 4.
std::string Build(const Parsed& p)
{
    const std::vector<BYTE> ifi = WriteIfiMetrics(p.ifi, p.names);
    // Zeroed, which also sets the kerning fields and the flags to the 0 that Faults demands.
    DeviceFontResource head{};
    head.zero = 0;
    head.one = 1;
    head.nameOffset = quorvel::driver::render::kDeviceFontNameOffset;
    // Adds the NUL and rounds up to a multiple of 4: "Ovin" ends at 597 with its NUL, so the
    // metrics start at 600; "PC-Selvane" ends at 603 and gives 604.
    head.ifiOffset = DWORD((head.nameOffset + p.resident.size() + 1 + 3) / 4 * 4);
    head.size = DWORD(head.ifiOffset + ifi.size());
    std::memcpy(head.extTextMetric, p.etm, sizeof head.extTextMetric);
    // Needs exactly 256 widths to be present, which Pack's test at the end line ensures.
    for (int c = 0; c < 256; ++c) head.widths[c] = p.widths[size_t(c)];
    // The zero fill supplies the name's NUL and the padding before the metrics, neither of which
    // is copied below.
    std::string out(head.size, '\0');
    std::memcpy(out.data(), &head, sizeof head);
    std::memcpy(out.data() + head.nameOffset, p.resident.data(), p.resident.size());
    std::memcpy(out.data() + head.ifiOffset, ifi.data(), ifi.size());
    return out;
}

int Pack(const std::string& textPath, const std::string& outPath)
{
    const std::optional<std::string> text = ReadFile(textPath);
    if (!text) {
        std::cerr << "devfonts: cannot read " << textPath << "\n";
        return kBadInput;
    }
    std::vector<ResourceBlob> blobs;
    // Holds the record being read; it is empty between an end line and the next record line, and
    // that tells which lines are allowed.
    std::optional<Parsed> cur;
    std::map<std::string, const Field*> byName;
    for (const Field& f : kFields) byName[f.name] = &f;
    std::istringstream in(*text);
    int lineNo = 0;
    // Returns the exit code, so a caller can report the line and leave in one statement.
    auto bad = [&](const std::string& why) {
        std::cerr << "devfonts: " << textPath << ":" << lineNo << ": " << why << "\n";
        return kBadInput;
    };
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        const size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        // Everything behind the first space is kept unsplit, since names and the vendor id may
        // contain spaces.
        const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        if (key == "record") {
            long long id;
            if (cur) return bad("a record before the last one ended");
            // The next id must be one more than the records finished so far, which rules out gaps,
            // repeats and reordering and lets Check's ids match the table rows.
            if (!Integer(rest, 1, quorvel::driver::render::kDeviceFontIds, &id) || int(id) != int(blobs.size()) + 1)
                return bad("records must be numbered 1 to 80 in order");
            cur.emplace();
            cur->id = int(id);
            continue;
        }
        if (!cur) return bad("a value outside a record");
        // Set by the branches below and tested once after them. A source line is accepted, but its
        // text is neither checked nor stored.
        bool ok = true;
        if (key == "resident") {
            cur->resident = rest;
            ok = !rest.empty();
            // Printable ASCII only, 0x20 to 0x7E, so each character is one byte in the record's
            // ANSI name.
            for (char c : rest) ok = ok && BYTE(c) >= 0x20 && BYTE(c) < 0x7F;
        } else if (key == "family") {
            cur->names.family = FromUtf8(rest, &ok);
        } else if (key == "style") {
            cur->names.style = FromUtf8(rest, &ok);
        } else if (key == "face") {
            cur->names.face = FromUtf8(rest, &ok);
        } else if (key == "unique") {
            cur->names.unique = FromUtf8(rest, &ok);
        } else if (key == "source") {
        } else if (key == "ifi") {
            const size_t sp2 = rest.find(' ');
            auto f = byName.find(rest.substr(0, sp2));
            // The tests run left to right: f is followed only after the name is found, and the
            // value is cut out only when a space precedes it.
            ok = f != byName.end() && sp2 != std::string::npos && SetField(&cur->ifi, *f->second, rest.substr(sp2 + 1));
        } else if (key == "etm") {
            const std::vector<std::string> w = Words(rest);
            ok = w.size() == 26;
            for (size_t i = 0; ok && i < 26; ++i) {
                long long v;
                ok = Integer(w[i], -32768, 32767, &v);
                cur->etm[i] = SHORT(v);
            }
            cur->etmSeen = ok;
        } else if (key == "widths") {
            for (const std::string& w : Words(rest)) {
                long long v;
                ok = ok && Integer(w, 0, 65535, &v);
                cur->widths.push_back(WORD(v));
            }
        } else if (key == "end") {
            // Everything Build relies on is tested here, because the lines of a record may come in
            // any order.
            if (cur->resident.empty() || !cur->etmSeen || cur->widths.size() != 256)
                return bad("record " + std::to_string(cur->id) + " lacks its name, extended metrics or 256 widths");
            ResourceBlob b;
            b.type = quorvel::driver::render::kDeviceFontResourceType;
            b.id = WORD(cur->id);
            b.language = quorvel::driver::render::kDeviceFontLanguage;
            b.bytes = Build(*cur);
            blobs.push_back(std::move(b));
            // Empties the record so that the next record line is accepted.
            cur.reset();
            continue;
        } else {
            return bad("unknown line \"" + key + "\"");
        }
        if (!ok) return bad("a bad value: " + line);
    }
    // Catches both a last record without its end line and a file that stops early.
    if (cur || blobs.size() != quorvel::driver::render::kDeviceFontIds) {
        // Points the message just behind the last line, where the missing text would be.
        ++lineNo;
        return bad("the file must hold the records 1 to 80, each ended");
    }
    std::string section, why;
    // Reached only with all records built, so a mistake anywhere in the text leaves the output
    // file untouched.
    if (!PackResources(std::move(blobs), &section, &why)) {
        std::cerr << "devfonts: " << why << "\n";
        return kBadInput;
    }
    if (!WriteFileAtomic(outPath, section)) {
        std::cerr << "devfonts: cannot write " << outPath << "\n";
        return kBroken;
    }
    return kOk;
}

// ---- reading a library or a resource file --------------------------------------

struct Section {
    std::string bytes;  // the whole file
    // Points into bytes, which must therefore stay alive and unchanged; the offsets of the entries
    // count from here.
    const BYTE* data = nullptr;
    size_t size = 0;
    std::vector<ResourceEntry> entries;
};

bool OpenSection(const std::string& path, Section* s, std::string* why)
{
    std::optional<std::string> bytes = ReadFile(path);
    if (!bytes) {
        *why = "cannot read " + path;
        return false;
    }
    // Moved into the section before any pointer is taken, so that data leads into storage that
    // outlives this call.
    s->bytes = std::move(*bytes);
    const BYTE* image = reinterpret_cast<const BYTE*>(s->bytes.data());
    // A file that begins with the magic is a resource file and is used whole; in any other the
    // section is searched for as in a library. The length test keeps memcmp inside a shorter file.
    if (s->bytes.size() >= 4 && std::memcmp(image, kResourceMagic, 4) == 0) {
        s->data = image;
        s->size = s->bytes.size();
    } else if (!FindResourceSection(image, s->bytes.size(), &s->data, &s->size, why)) {
        return false;
    }
    return ReadResources(s->data, s->size, &s->entries, why);
}

std::string Name(const BYTE* p, size_t n)
{
    std::string out;
    // Ends at the NUL or after n bytes. A caller can tell a missing NUL by the result having
    // length n, as Faults does.
    for (size_t i = 0; i < n && p[i]; ++i) out += char(p[i]);
    return out;
}

// The record's head (copied: any alignment will do).
DeviceFontResource Head(const BYTE* r)
{
    DeviceFontResource h;
    std::memcpy(&h, r, sizeof h);
    return h;
}

// ---- dump ----------------------------------------------------------------------

int Dump(const std::string& path)
{
    Section s;
    std::string why;
    if (!OpenSection(path, &s, &why)) {
        std::cerr << "devfonts: " << path << ": " << why << "\n";
        return kBadInput;
    }
    // Counts records that cannot be read fully; the others are still printed, and the exit code
    // tells at the end.
    int broken = 0;
    for (const ResourceEntry& e : s.entries) {
        if (e.type != quorvel::driver::render::kDeviceFontResourceType) continue;
        const BYTE* r = s.data + e.offset;
        std::cout << "record " << e.id << " language " << e.language << " bytes " << e.size << "\n";
        // Without a full head there is nothing to copy, so only the entry's own line is shown.
        if (e.size < sizeof(DeviceFontResource)) {
            std::cout << "  too short for its head\n";
            ++broken;
            continue;
        }
        const DeviceFontResource h = Head(r);
        std::cout << "  words " << h.zero << " " << h.one << "\n  size " << h.size << "\n  nameOffset " << h.nameOffset
                  << "\n  ifiOffset " << h.ifiOffset << "\n  kernCount " << h.kernCount << "\n  kernOffset "
                  << h.kernOffset << "\n  flags " << h.flags << "\n  etm";
        for (SHORT v : h.extTextMetric) std::cout << " " << v;
        std::cout << "\n";
        // Sixteen rows of sixteen, each labelled with its first character code, so a changed width
        // shows up as one changed line.
        for (int line = 0; line < 16; ++line) {
            std::cout << "  widths " << line * 16 << ":";
            for (int c = 0; c < 16; ++c) std::cout << " " << h.widths[line * 16 + c];
            std::cout << "\n";
        }
        // Unlike Check, the dump follows whatever offsets the record gives, so each is compared
        // with the entry's size before use; a name outside it is left out.
        if (h.nameOffset < e.size) std::cout << "  name " << Name(r + h.nameOffset, e.size - h.nameOffset) << "\n";
        if (h.ifiOffset < e.size && CheckIfiMetrics(r + h.ifiOffset, e.size - h.ifiOffset, &why)) {
            std::istringstream text(IfiMetricsText(r + h.ifiOffset));
            for (std::string line; std::getline(text, line);) std::cout << "  ifi " << line << "\n";
        } else {
            std::cout << "  ifi unreadable: " << why << "\n";
            ++broken;
        }
    }
    return broken ? kBroken : kOk;
}

// ---- check ---------------------------------------------------------------------

// The rules one record breaks, each a line; none for a sound record.
std::vector<std::string> Faults(int id, const BYTE* r, size_t size)
{
    // Rules that stand alone are collected, so one run shows them all. Where later reads depend on
    // a rule, breaking it returns at once with what was found so far.
    std::vector<std::string> out;
    if (size < sizeof(DeviceFontResource)) return {"shorter than its 592-byte head"};
    const DeviceFontResource h = Head(r);
    if (h.zero != 0 || h.one != 1) out.push_back("its first words are not 0 and 1");
    if (h.size != size)
        out.push_back("size field " + std::to_string(h.size) + " but " + std::to_string(size) + " bytes");
    // Stricter than the driver, which accepts a kerning table that fits; records written by Pack
    // have none.
    if (h.kernCount != 0 || h.kernOffset != 0) out.push_back("kerning pairs given");
    if (h.flags != 0) out.push_back("flags not 0");
    if (h.extTextMetric[0] != quorvel::driver::render::kExtTextMetricSize)
        out.push_back("extended metrics not of size 52");
    if (h.nameOffset != quorvel::driver::render::kDeviceFontNameOffset) {
        out.push_back("name at " + std::to_string(h.nameOffset) + ", not 592");
        return out;
    }
    const std::string name = Name(r + h.nameOffset, size - h.nameOffset);
    // Name stops at the end of the record when it meets no NUL, and then offset plus length equals
    // size. A name with its NUL inside stays below that.
    if (h.nameOffset + name.size() >= size) {
        out.push_back("its name runs past the record");
        return out;
    }
    // id must lie between 1 and 80; Check calls with no other.
    const Identity& want = kIdentities[id - 1];
    if (name != want.resident) out.push_back("name \"" + name + "\", not \"" + want.resident + "\"");
    // Worked out from the name found, not the one wanted, so a wrong name is reported once and not
    // as a wrong offset too.
    const DWORD ifiAt = DWORD((h.nameOffset + name.size() + 1 + 3) / 4 * 4);
    if (h.ifiOffset != ifiAt) {
        out.push_back("IFIMETRICS at " + std::to_string(h.ifiOffset) + ", not " + std::to_string(ifiAt));
        return out;
    }
    std::string why;
    if (h.ifiOffset >= size || !CheckIfiMetrics(r + h.ifiOffset, size - h.ifiOffset, &why)) {
        out.push_back("IFIMETRICS: " + why);
        return out;
    }
    const IFIMETRICS f = ReadIfiFields(r + h.ifiOffset);
    const IfiNames names = ReadIfiNames(r + h.ifiOffset);
    // The metrics with their names are the last part of a record, so nothing may follow them.
    if (h.ifiOffset + f.cjThis != size) out.push_back("the IFIMETRICS does not end the record");
    if (f.ptlAspect.x != 300 || f.ptlAspect.y != 300) out.push_back("aspect not 300 x 300");
    // The same test of both bits that the driver uses to decide whether a record is copied and
    // rescaled.
    const bool bitmap =
        (f.flInfo & quorvel::driver::render::kBitmapFontInfo) == quorvel::driver::render::kBitmapFontInfo;
    if (IsBitmapId(id)) {
        if (!bitmap) out.push_back("a bitmap font without both bits of 0x802");
        if (f.fwdUnitsPerEm < 35 || f.fwdUnitsPerEm > 50)
            out.push_back("em " + std::to_string(f.fwdUnitsPerEm) + " outside 35-50");
    } else {
        if (bitmap) out.push_back("a scalable font marked as bitmap");
        if (f.fwdUnitsPerEm != EmOfId(id))
            out.push_back("em " + std::to_string(f.fwdUnitsPerEm) + ", not " + std::to_string(EmOfId(id)));
    }
    // Widens the table's family name one char at a time, which is right because those names are
    // plain ASCII.
    std::u16string family(want.family, want.family + std::strlen(want.family));
    if (names.family != family) out.push_back("family name not \"" + std::string(want.family) + "\"");
    // Pitch is judged by the variable bit being absent. The message names what was found first and
    // what was wanted second.
    const bool fixed = !(f.jWinPitchAndFamily & VARIABLE_PITCH);
    if (fixed != IsFixedId(id)) out.push_back(fixed ? "fixed pitch, not variable" : "variable pitch, not fixed");
    // Wrong in either direction: Symbol and Wingdings must carry the symbol character set, and
    // every other font must not.
    if ((f.jWinCharSet == SYMBOL_CHARSET) != (id == 61 || id == 62)) out.push_back("character set wrong");
    if (fixed) {
        // Holds the first non-zero width, to which the others are compared; codes of width 0 are
        // skipped. Widths 0, 30, 30, 25 report 30 and 25, and the break limits this to one line
        // per record.
        WORD one = 0;
        for (WORD w : h.widths) {
            if (w == 0) continue;
            if (one && w != one) {
                out.push_back("fixed pitch with widths " + std::to_string(one) + " and " + std::to_string(w));
                break;
            }
            one = w;
        }
    }
    return out;
}

int Check(const std::string& path)
{
    Section s;
    std::string why;
    if (!OpenSection(path, &s, &why)) {
        std::cerr << "devfonts: " << path << ": " << why << "\n";
        return kBadInput;
    }
    int broken = 0;
    // Goes by id and not by entry, so that a record that is absent is reported as well.
    for (int id = 1; id <= quorvel::driver::render::kDeviceFontIds; ++id) {
        std::vector<std::string> faults;
        int copies = 0;
        const ResourceEntry* found = nullptr;
        for (const ResourceEntry& e : s.entries) {
            if (e.type != quorvel::driver::render::kDeviceFontResourceType || e.id != id) continue;
            // Counts the id in every language, while found keeps only the one in the driver's
            // language, so a second language is noticed even when the right one is there.
            ++copies;
            if (e.language == quorvel::driver::render::kDeviceFontLanguage) found = &e;
        }
        // The content is examined only when the id has exactly one entry and it is in language
        // 1033.
        if (!found)
            faults.push_back("missing in language 1033");
        else if (copies != 1)
            faults.push_back("given in more than one language");
        else
            faults = Faults(id, s.data + found->offset, found->size);
        for (const std::string& f : faults) std::cout << "record " << id << ": " << f << "\n";
        // Counts records, not faults: a record that breaks three rules prints three lines and adds
        // one.
        if (!faults.empty()) ++broken;
    }
    // The loop above never meets entries of this type outside 1 to 80, so they need a pass of
    // their own.
    for (const ResourceEntry& e : s.entries)
        if (e.type == quorvel::driver::render::kDeviceFontResourceType &&
            (e.id < 1 || e.id > quorvel::driver::render::kDeviceFontIds)) {
            std::cout << "record " << e.id << ": not a device-font id\n";
            ++broken;
        }
    if (broken) return kBroken;
    std::cout << "ok: " << int(quorvel::driver::render::kDeviceFontIds) << " records\n";
    return kOk;
}

}  // namespace

// The argument count must match the command exactly; anything else prints the usage on the error
// stream and exits with 2, as bad input does.
int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "pack" && argc == 4) return Pack(argv[2], argv[3]);
    if (cmd == "dump" && argc == 3) return Dump(argv[2]);
    if (cmd == "check" && argc == 3) return Check(argv[2]);
    std::cerr << kUsage;
    return kBadInput;
}
