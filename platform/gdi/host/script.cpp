// The page-script reader. Each kind of line has one handler in kLines; a
// handler checks every argument and either changes the reader's state or adds
// an op to the current page. New kinds of line go into that table.
#include <quorvel/gdi/script.h>

#include "quorvel/core/ascii.h"

#include <quorvel/core/codepage.h>

#include "script_private.h"
#include "../src/font_private.h"

#include <quorvel/core/wholefile.h>

#include <cctype>
#include <cmath>
#include <filesystem>

namespace quorvel::gdi {

namespace {

// Handed to ReadHostFile for each file FolderReader opens. LineDrawEscape also measures PostScript
// against it, less the size of the EPSDATA header.
constexpr size_t kMaxFileBytes = 64u << 20;
// 65536 bytes. It bounds both the bytes decoded from one hex word and the output size an escape
// line may ask for.
constexpr size_t kMaxHexBytes = 1u << 16;
constexpr size_t kMaxPolygonPoints = 1024;
constexpr size_t kMaxClipRects = 1024;
constexpr LONG kMaxPatternSide = 256;
constexpr const char* kBottomUp = "bottom-up";  // a pattern brush's surface runs from its last row
constexpr size_t kMaxPathRecords = 256;
constexpr size_t kMaxPathPoints = 4096;
constexpr size_t kMaxStyleEntries = 64;
// One cap for three things: the UTF-16 units of a text, the entries of a dx list and the glyphs of
// a batch. The messages for text and batch spell out 1024, so they have to change with it.
constexpr size_t kMaxTextUnits = 1024;
constexpr size_t kMaxExtraRects = 16;
// The largest text size TextHead accepts. Its message spells out 720 points.
constexpr double kMaxPoints = 720;
// Bounds the four matrix entries of xform and of a text transform, in either sign. DX and DY of
// xform are not held to it. The messages spell out 16.
constexpr double kMaxTransform = 16;
// The highest resolution a length is checked against when read.
constexpr ULONG kCheckDpi = 2400;

}  // namespace

// Works in integers, so the same length gives the same dots everywhere. 25.4 mm at 600 dpi is
// 25400000 micro; times 6000 that is 152400000000, and divided by 254000000 it gives 600 dots.
// Number caps the whole part at ten million, so micro stays near 10^13; millimetres at 2400 dpi
// multiply that by 24000, about 2.4 * 10^17, which leaves a factor of some 38 for parts before 64
// bits overflow.
long long script_detail::ScaleLength(const Length& l, ULONG dpi, long long parts, long long limit)
{
    // micro * parts * dpi / (10^6 * units per inch); mm: 25.4, pt: 72.
    long long num = l.micro * parts, den = 1000000;
    switch (l.unit) {
        // Dots are device units already, so dpi plays no part and only the millionths are divided
        // out.
        case Unit::kDots: break;
        case Unit::kInch: num *= dpi; break;
        case Unit::kMm:
            num *= static_cast<long long>(dpi) * 10;
            den *= 254;
            break;
        case Unit::kPoint:
            num *= dpi;
            den *= 72;
            break;
    }
    // The sign is taken off first because integer division cuts towards zero. For -0.6 dots,
    // (-600000 + 500000) / 1000000 would give 0; rounding the magnitude gives 1 and the sign makes
    // it -1. Halves go away from zero, and the limit holds for both signs.
    const bool negative = num < 0;
    const long long q = std::min<long long>(((negative ? -num : num) + den / 2) / den, limit);
    return negative ? -q : q;
}

// The clamp to kMaxCoordinate comes before the narrowing to LONG. Number relies on it too: a
// length that lands on the limit is one it refuses.
LONG Length::Dots(ULONG dpi) const { return LONG(script_detail::ScaleLength(*this, dpi, 1, kMaxCoordinate)); }

// Returns a reader that keeps its own copy of folder, so it may outlive the string passed in.
FileReader FolderReader(const std::string& folder)
{
    return [folder](const std::string& name, std::string* error) -> std::optional<std::string> {
        std::filesystem::path p(name);
        // Only relative names are joined to the folder; an absolute path in a script is used as
        // written. Names may also climb out of the folder with "..", as nothing here restricts
        // them.
        if (p.is_relative()) p = std::filesystem::path(folder) / p;
        return file::ReadHostFile(p, error, kMaxFileBytes);
    };
}

// Checks the lengths a DEVMODEW carries against the bytes at hand, and no other field. The order
// matters: the two size words may be read only once the buffer is known to hold 72 bytes, and the
// sum is compared last. On failure the message goes to error and the result is false.
bool CheckDevmode(const std::string& bytes, std::string* error)
{
    // In a DEVMODEW, dmSize is the 16-bit word at byte 68 and dmDriverExtra the one at 70, so 72
    // bytes are the least that hold both. 220 is the size of the full structure.
    constexpr size_t kSizeAt = 68, kExtraAt = 70, kMinSize = 72, kMaxSize = 220;
    if (bytes.size() < kMinSize) {
        *error = "devmode of " + std::to_string(bytes.size()) + " bytes is too short";
        return false;
    }
    // Little-endian words put together by hand, so neither alignment nor the host's byte order
    // matters. The BYTE cast stops a char of 0x80 or more from sign-extending: DC 00 must read as
    // 220, not as a negative number.
    const size_t size = BYTE(bytes[kSizeAt]) | BYTE(bytes[kSizeAt + 1]) << 8;
    const size_t extra = BYTE(bytes[kExtraAt]) | BYTE(bytes[kExtraAt + 1]) << 8;
    if (size < kMinSize || size > kMaxSize) {
        *error = "devmode says its size is " + std::to_string(size);
        return false;
    }
    if (bytes.size() < size + extra) {
        *error = "devmode of " + std::to_string(bytes.size()) + " bytes is shorter than its dmSize " +
                 std::to_string(size) + " + dmDriverExtra " + std::to_string(extra);
        return false;
    }
    return true;
}

// Returns exactly dmSize + dmDriverExtra bytes and drops whatever follows. A 400-byte file that
// says 220 + 100 yields 320 bytes. CheckDevmode has to pass first, since it proves that the
// offsets read here and the end of the range lie inside the buffer.
std::optional<std::vector<BYTE>> ReadDevmode(const std::string& bytes, std::string* error)
{
    if (!CheckDevmode(bytes, error)) return std::nullopt;
    const size_t size = (BYTE(bytes[68]) | BYTE(bytes[69]) << 8) + (BYTE(bytes[70]) | BYTE(bytes[71]) << 8);
    return std::vector<BYTE>(bytes.begin(), bytes.begin() + long(size));
}

namespace script_detail {

// ---- Words and numbers --------------------------------------------------

namespace {

// Words of a line: blanks separate, "..." keeps blanks, '#' at the start of a
// word comments out the rest.
bool Split(std::string_view line, std::vector<std::string>* words, std::string* error)
{
    // The caller passes the same vector for every line, so the words of the line before must go
    // first.
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // The test is made only where a word starts, so a#b is one word and a '#' inside quotes is
        // text. Words found before the comment are kept.
        if (i >= line.size() || line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            // There is no escape character: the next quote ends the word, so a word cannot contain
            // both a blank and a quote. Two quotes in a row give an empty word, which still counts
            // as an argument.
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                *error = "unterminated quote";
                return false;
            }
            w = std::string(line.substr(i + 1, end - i - 1));
            i = end + 1;
            // Without this check "a"b would silently become two words.
            if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                *error = "text after a closing quote";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
        }
        words->push_back(std::move(w));
    }
    return true;
}

// Reads decimal, or hex after 0x, with no sign and no blanks; a leading zero does not mean octal,
// so 010 is 10. It reports nothing itself: the caller must call Fail, as Integer, Color and the
// others do. out is written only on success.
bool ParseUnsigned(const std::string& s, unsigned long long max, unsigned long long* out)
{
    if (s.empty()) return false;
    unsigned long long v = 0;
    size_t i = 0;
    int base = 10;
    // A bare "0x" is too short for this test, is taken as decimal and then fails on the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    for (; i < s.size(); ++i) {
        const char c = quorvel::ascii::ToLower(s[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // v is at most max before each step, and the largest max used here is 0xFFFFFFFF, so v *
        // 16 + 15 cannot overflow 64 bits. Checking after each digit is what keeps that true for a
        // long run of digits.
        v = v * base + d;
        if (v > max) return false;
    }
    *out = v;
    return true;
}

}  // namespace

// Records the message with the current line number and returns false, so a handler can write
// return Fail(...). A later call replaces the message, which lets a handler put its own wording
// over that of Integer. ParseScript judges the script by whether error is empty, so a message once
// set rejects the script even if the handler goes on to return true.
bool Parser::Fail(const std::string& why)
{
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
}

// Both bounds are inclusive. The keyword is not counted, but a sub-keyword is: "brush solid
// FF0000" has two arguments. Handlers call it before they index a.
bool Parser::Count(const Args& a, size_t least, size_t most)
{
    if (a.size() < least || a.size() > most)
        return Fail("'" + keyword + "' takes " +
                    (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                    " arguments");
    return true;
}

// Builds the value in millionths as integers and tags it with the unit in force, leaving the
// conversion to dots for later. "-1.5" gives whole 1 and frac 5 with one decimal; frac is padded
// to 500000 and micro becomes -1500000. "5." and ".5" are accepted, while "." and a lone sign are
// not, since at least one digit is needed.
bool Parser::Number(const std::string& s, Length* out)
{
    // [-]digits[.digits], at most 6 decimals.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long whole = 0, frac = 0;
    int fracDigits = 0;
    bool digits = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        whole = whole * 10 + (s[i] - '0');
        digits = true;
        // Checked inside the loop, so a long run of digits stops before whole can overflow.
        if (whole > 10000000) return Fail("number out of range: " + s);
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            if (++fracDigits > 6) return Fail("more than 6 decimals: " + s);
            frac = frac * 10 + (s[i] - '0');
            digits = true;
        }
    }
    if (!digits || i != s.size()) return Fail("not a number: " + s);
    // Pads the fraction to six places: .25 has two digits, so 25 is multiplied by ten four times
    // to give 250000.
    for (int k = fracDigits; k < 6; ++k) frac *= 10;
    out->micro = (whole * 1000000 + frac) * (negative ? -1 : 1);
    out->unit = unit;
    // A script may be read before the resolution is known, so the range is tested at the check
    // resolution. Dots clamps instead of overflowing, which is why reaching the limit exactly
    // counts as out of range.
    const LONG dots = out->Dots(kCheckDpi);
    if (dots >= kMaxCoordinate || dots <= -kMaxCoordinate) return Fail("length out of range: " + s);
    return true;
}

// Tests the length as written, not in dots. 0.001 mm passes here, yet it comes to 0 dots at 600
// dpi.
bool Parser::Positive(const std::string& s, Length* out)
{
    if (!Number(s, out)) return false;
    if (out->micro <= 0) return Fail("size must be positive: " + s);
    return true;
}

bool Parser::Point(const std::string& xs, const std::string& ys, LengthPoint* out)
{
    return Number(xs, &out->x) && Number(ys, &out->y);
}

// Integer with an upper bound and an error message. Handlers read into a 64-bit variable and then
// narrow it; max is what makes that cast lose nothing. On failure out is left unset, so it may be
// looked at only after a true result.
bool Parser::Integer(const std::string& s, unsigned long long max, unsigned long long* out)
{
    if (!ParseUnsigned(s, max, out)) return Fail("not a number up to " + std::to_string(max) + ": " + s);
    return true;
}

// Turns the order of the bytes round: FF8000 is read as 0xFF8000 and stored as 0x000080FF. The
// length test makes all six digits compulsory, and the 0x put in front makes ParseUnsigned read
// them as hex.
bool Parser::Color(const std::string& s, ULONG* out)
{
    // RRGGBB, kept as 0x00BBGGRR.
    unsigned long long v = 0;
    if (s.size() != 6 || !ParseUnsigned("0x" + s, 0xFFFFFF, &v)) return Fail("not a colour RRGGBB: " + s);
    *out = ULONG(((v >> 16) & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16);
    return true;
}

// 0xCC becomes 0xCCCC, while 0xAACC is kept as it is. The test looks at the value and not at the
// digits, so 0x00CC also becomes 0xCCCC.
bool Parser::Rop(const std::string& s, ROP4* out)
{
    unsigned long long v = 0;
    if (!ParseUnsigned(s, 0xFFFF, &v)) return Fail("not a ROP: " + s);
    // A ROP3 alone stands for the same operation with and without a mask.
    *out = v <= 0xFF ? ROP4(v | v << 8) : ROP4(v);
    return true;
}

bool Parser::Hex(const std::string& s, std::vector<BYTE>* out)
{
    out->clear();
    // A lone "-" stands for no bytes, so a script can leave the input of an escape empty and still
    // fill the argument's place. An empty quoted word does the same.
    if (s == "-") return true;
    // Settling on an even length here is what lets the loop take two characters at a time.
    if (s.size() % 2 || s.size() / 2 > kMaxHexBytes) return Fail("hex bytes expected: " + s);
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned long long v;
        if (!ParseUnsigned("0x" + s.substr(i, 2), 0xFF, &v)) return Fail("hex bytes expected: " + s);
        out->push_back(BYTE(v));
    }
    return true;
}

// Reads through the callback given to ParseScript. If there is no callback, or it fails without a
// reason, the message falls back to the file's name.
bool Parser::File(const std::string& name, std::string* bytes)
{
    std::string why;
    auto got = files ? files(name, &why) : std::nullopt;
    if (!got) return Fail("cannot read " + (why.empty() ? name : why));
    *bytes = std::move(*got);
    return true;
}

// IMAGE [as BPP] at words[at]; at moves past it.
bool Parser::Picture(const Args& a, size_t* at, ImageSpec* out)
{
    if (*at >= a.size()) return Fail("picture file expected");
    out->name = a[*at];
    auto it = images.find(out->name);
    if (it == images.end()) {
        std::string bytes, why;
        if (!File(out->name, &bytes)) return false;
        auto img = ReadNetpbm(bytes, &why);
        if (!img) return Fail(out->name + ": " + why);
        it = images.emplace(out->name, std::make_shared<const Image>(std::move(*img))).first;
    }
    out->image = it->second;
    ++*at;
    // 0 records that the script asked for no particular depth.
    out->bpp = 0;
    if (*at < a.size() && a[*at] == "as") {
        if (*at + 1 >= a.size()) return Fail("'as' needs a depth");
        unsigned long long bpp;
        // bpp is looked at only after Integer succeeds, and whichever test fails, the message
        // below replaces the one Integer left.
        if (!Integer(a[*at + 1], 32, &bpp) || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
            return Fail("depth must be 1, 4, 8, 16, 24 or 32");
        out->bpp = int(bpp);
        *at += 2;
    }
    return true;
}

// Reads a plain number with Number's syntax and range check. The unit is switched to dots for the
// call, because otherwise "unit in" would multiply a matrix entry or a point size by 2400 in that
// check. It is put back before the result is tested, so a failure leaves it right too.
bool Parser::Real(const std::string& s, double* out)
{
    const Unit saved = unit;
    unit = Unit::kDots;
    Length l;
    const bool ok = Number(s, &l);
    unit = saved;
    if (!ok) return false;
    *out = double(l.micro) / 1e6;
    return true;
}

// Keeps the bytes of each font file once per script, shared by all fonts made from it. A file
// enters the cache only after the trial load has worked, so a hit needs no second check.
bool Parser::FontFile(const std::string& name, std::shared_ptr<const std::string>* out)
{
    auto it = fonts.find(name);
    if (it == fonts.end()) {
        std::string bytes, why;
        if (!File(name, &bytes)) return false;
        auto file = std::make_shared<const std::string>(std::move(bytes));
        // Read once here, so a file FreeType cannot read fails its line.
        detail::TrueTypeSetup probe;
        // The trial font gets the same shared bytes and is destroyed at once; only the bytes are
        // kept. Its 72 dpi is used for nothing but this load.
        probe.file = file;
        probe.dpiX = probe.dpiY = 72;
        detail::Font* f = detail::NewTrueTypeFont(probe, &why);
        if (!f) return Fail(name + ": " + why);
        detail::DestroyFont(f);
        it = fonts.emplace(name, std::move(file)).first;
    }
    *out = it->second;
    return true;
}

// Every drawing handler must call this before Add, which takes pages.back() without looking.
// pageOpen is tested as well because a devmode line closes the page: pages is not empty then, but
// drawing has to wait for the next "page".
bool Parser::InPage()
{
    if (script->pages.empty() || !pageOpen) return Fail("'" + keyword + "' outside a page");
    return true;
}

// Stamps the op with the state at this line. The state handlers build a new spec and swap the
// pointer instead of editing the old one, so a later clip or brush line does not change ops
// already added. Line attributes and the transform are not set here; LinePath takes those itself.
void Parser::Add(std::unique_ptr<ScriptOp> op)
{
    op->line = lineNumber;
    op->clip = clip;
    op->brush = brush;
    op->brushOrigin = origin;
    script->pages.back().ops.push_back(std::move(op));
}

// ---- Line handlers ------------------------------------------------------

namespace {

// Affects only lengths read after it. Each Length carries its own unit, so a clip or an origin set
// earlier keeps its meaning.
bool LineUnit(Parser& p, const Args& a)
{
    if (!p.Count(a, 1, 1)) return false;
    if (a[0] == "dots")
        p.unit = Unit::kDots;
    else if (a[0] == "in")
        p.unit = Unit::kInch;
    else if (a[0] == "mm")
        p.unit = Unit::kMm;
    else if (a[0] == "pt")
        p.unit = Unit::kPoint;
    else
        return p.Fail("unit must be dots, in, mm or pt");
    return true;
}

// May be repeated before the first page; the last one counts, and its job number goes back to 1 if
// it gives none.
bool LineDoc(Parser& p, const Args& a)
{
    if (!p.Count(a, 1, 2)) return false;
    if (!p.script->pages.empty()) return p.Fail("'doc' after the first page");
    p.script->docName = a[0];
    unsigned long long job = 1;
    if (a.size() > 1 && !p.Integer(a[1], 0xFFFFFFFFull, &job)) return false;
    p.script->jobId = DWORD(job);
    return true;
}

// Starts a page and so ends the one before; there is no closing line. Clip, brush, origin, line
// attributes, transform and unit are not reset, so they carry over to the new page.
bool LinePage(Parser& p, const Args& a)
{
    if (!p.Count(a, 0, 0)) return false;
    p.script->pages.emplace_back();
    p.script->pages.back().line = p.lineNumber;
    p.pageOpen = true;
    return true;
}

bool LineDevmode(Parser& p, const Args& a)
{
    if (!p.Count(a, 1, 1)) return false;
    if (p.script->pages.empty()) return p.Fail("'devmode' before the first page (use --devmode)");
    std::string bytes, why;
    if (!p.File(a[0], &bytes)) return false;
    auto devmode = ReadDevmode(bytes, &why);
    if (!devmode) return p.Fail(a[0] + ": " + why);
    // Filed under the number of pages begun so far: a devmode between the second and the third
    // page gets key 2, which is also the zero-based index of the page that follows.
    p.script->devmodes.emplace(p.script->pages.size(), std::move(*devmode));
    // Drawing is refused until the next "page", so a devmode cannot come into force in the middle
    // of a page.
    p.pageOpen = false;
    return true;
}

// Replaces the current clip as a whole. Rectangles are stored as pairs, corner then size, so
// "rects" with three groups gives six entries in points; a polygon has one entry per corner. What
// the entries mean therefore depends on kind.
bool LineClip(Parser& p, const Args& a)
{
    if (a.empty()) return p.Fail("'clip' needs none, rect, rects or polygon");
    auto spec = std::make_shared<ClipSpec>();
    const Args rest(a.begin() + 1, a.end());
    if (a[0] == "none") {
        if (!rest.empty()) return p.Fail("'clip none' takes nothing more");
        // A null clip stands for none; ops added from here on carry no ClipSpec.
        p.clip = nullptr;
        return true;
    }
    if (a[0] == "rect" || a[0] == "rects") {
        spec->kind = a[0] == "rect" ? ClipSpec::kRect : ClipSpec::kRects;
        // "rects" takes any number of groups of four from 1 to 1024, and "rect" exactly one.
        // Ruling out a partial group here keeps rest[i + 3] below in range.
        if (rest.empty() || rest.size() % 4 || (spec->kind == ClipSpec::kRect && rest.size() != 4) ||
            rest.size() / 4 > kMaxClipRects)
            return p.Fail("'clip " + a[0] + "' takes X Y W H" + (spec->kind == ClipSpec::kRects ? " groups" : ""));
        for (size_t i = 0; i < rest.size(); i += 4) {
            LengthPoint at, size;
            if (!p.Point(rest[i], rest[i + 1], &at) || !p.Positive(rest[i + 2], &size.x) ||
                !p.Positive(rest[i + 3], &size.y))
                return false;
            spec->points.push_back(at);
            spec->points.push_back(size);
        }
    } else if (a[0] == "polygon") {
        spec->kind = ClipSpec::kPolygon;
        if (rest.size() < 6 || rest.size() % 2 || rest.size() / 2 > kMaxPolygonPoints)
            return p.Fail("'clip polygon' takes 3 to " + std::to_string(kMaxPolygonPoints) + " points X Y");
        for (size_t i = 0; i < rest.size(); i += 2) {
            LengthPoint pt;
            if (!p.Point(rest[i], rest[i + 1], &pt)) return false;
            spec->points.push_back(pt);
        }
    } else {
        return p.Fail("'clip' needs none, rect, rects or polygon");
    }
    p.clip = spec;
    return true;
}

// Builds a whole new brush, and p.brush changes only after every argument has passed. Nothing
// carries over from the brush before: a hatch without a background colour gets the default of
// BrushSpec, not the last one used.
bool LineBrush(Parser& p, const Args& a)
{
    if (a.empty()) return p.Fail("'brush' needs solid, hatch, pattern or image");
    auto spec = std::make_shared<BrushSpec>();
    if (a[0] == "solid") {
        spec->kind = BrushSpec::kSolid;
        if (!p.Count(a, 2, 2) || !p.Color(a[1], &spec->color)) return false;
    } else if (a[0] == "hatch") {
        spec->kind = BrushSpec::kHatch;
        unsigned long long h;
        // HS_DIAGCROSS is the highest of the GDI hatch styles, so it serves as the bound. Count
        // comes first so that a[1] and a[2] exist.
        if (!p.Count(a, 3, 4) || !p.Integer(a[1], HS_DIAGCROSS, &h) || !p.Color(a[2], &spec->color)) return false;
        spec->hatch = ULONG(h);
        if (a.size() > 3 && !p.Color(a[3], &spec->background)) return false;
    } else if (a[0] == "pattern") {
        spec->kind = BrushSpec::kPattern;
        unsigned long long w, h;
        // The order of the tests matters: w and h hold a value only once both Integer calls have
        // succeeded, so the checks for zero come last.
        if (a.size() < 4 || !p.Integer(a[1], kMaxPatternSide, &w) || !p.Integer(a[2], kMaxPatternSide, &h) || !w || !h)
            return p.Fail("'brush pattern' takes W H and a hex row per line of the pattern [bottom-up]");
        spec->bottomUp = a.back() == kBottomUp;
        // Three words (pattern, W, H), one per row, and one more if the last is the bottom-up
        // marker. A pattern of 8 rows takes 11 or 12 words.
        if (a.size() != 3 + h + (spec->bottomUp ? 1 : 0))
            return p.Fail("'brush pattern' needs " + std::to_string(h) + " rows");
        spec->width = LONG(w);
        spec->height = LONG(h);
        // One bit per pixel, rounded up to whole bytes: a width of 10 needs 2 bytes a row. Rows
        // are packed one after another with no padding to a longer boundary.
        const size_t rowBytes = (w + 7) / 8;
        for (size_t y = 0; y < h; ++y) {
            std::vector<BYTE> row;
            if (!p.Hex(a[3 + y], &row)) return false;
            if (row.size() != rowBytes) return p.Fail("pattern rows need " + std::to_string(rowBytes) + " bytes");
            // Rows stay in the order of the script. bottom-up only sets the flag and does not
            // reverse them here.
            spec->rows.insert(spec->rows.end(), row.begin(), row.end());
        }
    } else if (a[0] == "image") {
        spec->kind = BrushSpec::kImage;
        size_t at = 1;
        if (!p.Picture(a, &at, &spec->image)) return false;
        // Picture has moved at past the file name and an optional "as BPP", so the marker can only
        // be the one word left. Anything else left over fails the next test.
        spec->bottomUp = at + 1 == a.size() && a[at] == kBottomUp;
        if (at + (spec->bottomUp ? 1 : 0) != a.size()) return p.Fail("'brush image' takes FILE [as BPP] [bottom-up]");
        if (spec->image.image->width > kMaxPatternSide || spec->image.image->height > kMaxPatternSide)
            return p.Fail("a brush picture is at most " + std::to_string(kMaxPatternSide) + " pixels a side");
    } else {
        return p.Fail("'brush' needs solid, hatch, pattern or image");
    }
    p.brush = spec;
    return true;
}

bool LineBrushOrigin(Parser& p, const Args& a) { return p.Count(a, 2, 2) && p.Point(a[0], a[1], &p.origin); }

// Filled with the current brush, which Add attaches. InPage and Count run before the arguments are
// indexed, so the order of this condition matters. Without a fifth word rop4 keeps the default of
// FillRectOp.
bool LineFillRect(Parser& p, const Args& a)
{
    auto op = std::make_unique<FillRectOp>();
    if (!p.InPage() || !p.Count(a, 4, 5) || !p.Point(a[0], a[1], &op->at) || !p.Positive(a[2], &op->size.x) ||
        !p.Positive(a[3], &op->size.y))
        return false;
    if (a.size() > 4 && !p.Rop(a[4], &op->rop4)) return false;
    p.Add(std::move(op));
    return true;
}

bool LineBlt(Parser& p, const Args& a)
{
    auto op = std::make_unique<BltOp>();
    if (!p.InPage()) return false;
    if (a.size() < 3) return p.Fail("'blt' takes X Y IMAGE [ROP4] [mask IMAGE]");
    if (!p.Point(a[0], a[1], &op->at)) return false;
    size_t at = 2;
    if (!p.Picture(a, &at, &op->image)) return false;
    // The word after the picture may be a ROP or "mask". Anything but "mask" is read as a ROP, so
    // a misspelt "mask" is reported as a bad ROP. After a ROP only "mask" may follow.
    if (at < a.size() && a[at] != "mask") {
        if (!p.Rop(a[at], &op->rop4)) return false;
        ++at;
    }
    if (at < a.size()) {
        if (a[at] != "mask") return p.Fail("'blt' takes X Y IMAGE [ROP4] [mask IMAGE]");
        ++at;
        op->hasMask = true;
        if (!p.Picture(a, &at, &op->mask)) return false;
    }
    if (at != a.size()) return p.Fail("'blt' takes X Y IMAGE [ROP4] [mask IMAGE]");
    p.Add(std::move(op));
    return true;
}

bool LineCopy(Parser& p, const Args& a)
{
    auto op = std::make_unique<CopyOp>();
    if (!p.InPage()) return false;
    if (a.size() < 3) return p.Fail("'copy' takes X Y IMAGE");
    if (!p.Point(a[0], a[1], &op->at)) return false;
    size_t at = 2;
    if (!p.Picture(a, &at, &op->image)) return false;
    // Unlike blt, copy takes neither a ROP nor a mask. Picture has already used up an "as BPP", so
    // any word left is an error.
    if (at != a.size()) return p.Fail("'copy' takes X Y IMAGE");
    p.Add(std::move(op));
    return true;
}

// The mode may be one of four names or any 32-bit number, so a script can also pass values that
// have no name here. Without one the op keeps its own default.
bool LineStretch(Parser& p, const Args& a)
{
    auto op = std::make_unique<StretchOp>();
    if (!p.InPage()) return false;
    if (a.size() < 5) return p.Fail("'stretch' takes X Y W H IMAGE [MODE]");
    if (!p.Point(a[0], a[1], &op->at) || !p.Positive(a[2], &op->size.x) || !p.Positive(a[3], &op->size.y)) return false;
    size_t at = 4;
    if (!p.Picture(a, &at, &op->image)) return false;
    if (at < a.size()) {
        const std::string& m = a[at++];
        unsigned long long v;
        if (m == "halftone")
            op->mode = HALFTONE;
        else if (m == "blackonwhite")
            op->mode = BLACKONWHITE;
        else if (m == "whiteonblack")
            op->mode = WHITEONBLACK;
        else if (m == "coloroncolor")
            op->mode = COLORONCOLOR;
        else if (ParseUnsigned(m, 0xFFFFFFFFull, &v))
            op->mode = ULONG(v);
        else
            return p.Fail("stretch mode must be halftone, blackonwhite, whiteonblack, coloroncolor or a number");
    }
    if (at != a.size()) return p.Fail("'stretch' takes X Y W H IMAGE [MODE]");
    p.Add(std::move(op));
    return true;
}

// Takes the escape number, the input bytes in hex ("-" for none) and the size of the output
// buffer. The bounds given to Integer make both casts below exact.
bool LineEscape(Parser& p, const Args& a)
{
    auto op = std::make_unique<EscapeOp>();
    unsigned long long n, out;
    if (!p.InPage() || !p.Count(a, 3, 3) || !p.Integer(a[0], 0xFFFFFFFFull, &n) || !p.Hex(a[1], &op->in) ||
        !p.Integer(a[2], kMaxHexBytes, &out))
        return false;
    op->escape = ULONG(n);
    op->outSize = ULONG(out);
    p.Add(std::move(op));
    return true;
}

// Has two forms. The general one is N X Y W H HEXIN, exactly six words. Number 4116 with nine or
// ten words is the EPS form, which takes a file and three points in place of the hex. 4116 with
// six words still takes the general form, so a script can supply the raw input itself.
bool LineDrawEscape(Parser& p, const Args& a)
{
    auto op = std::make_unique<DrawEscapeOp>();
    unsigned long long n;
    if (!p.InPage()) return false;
    if (a.size() < 6) return p.Fail("'draw-escape' takes N X Y W H HEXIN, or 4116 X Y W H EPSFILE P0 P1 P2 [LEVEL]");
    if (!p.Integer(a[0], 0xFFFFFFFFull, &n) || !p.Point(a[1], a[2], &op->at) || !p.Positive(a[3], &op->size.x) ||
        !p.Positive(a[4], &op->size.y))
        return false;
    op->escape = ULONG(n);
    if (n == ESCAPE_ENCAPSULATED_POSTSCRIPT && a.size() >= 9) {
        if (a.size() > 10) return p.Fail("'draw-escape 4116' takes X Y W H EPSFILE P0 P1 P2 [LEVEL]");
        op->eps = true;
        if (!p.File(a[5], &op->postscript)) return false;
        // Leaves room for an EPSDATA header, so that header and file together stay within the 64
        // MiB of kMaxFileBytes.
        if (op->postscript.size() > kMaxFileBytes - sizeof(EPSDATA)) return p.Fail("PostScript file too large");
        for (int i = 0; i < 3; ++i) {
            const std::string& s = a[size_t(6 + i)];
            // Each point is a single word such as 10,20, split at its first comma. A second comma
            // would end up in the Y part, where Number refuses it. The parts are lengths in the
            // current unit.
            const size_t comma = s.find(',');
            if (comma == std::string::npos) return p.Fail("a point is X,Y: " + s);
            if (!p.Point(s.substr(0, comma), s.substr(comma + 1), &op->points[i])) return false;
        }
        unsigned long long level = 1;
        if (a.size() == 10 && !p.Integer(a[9], 0xFFFFFFFFull, &level)) return false;
        op->level = DWORD(level);
    } else {
        if (!p.Count(a, 6, 6) || !p.Hex(a[5], &op->in)) return false;
    }
    p.Add(std::move(op));
    return true;
}

// line-attrs cosmetic [style N,N,...] [alternate] [startgap] [state N]
// line-attrs geometric WIDTH [join J] [cap C] [miter-limit M] [style L,L,...] [startgap] [state L]
bool LineLineAttrs(Parser& p, const Args& a)
{
    if (a.empty() || (a[0] != "cosmetic" && a[0] != "geometric"))
        return p.Fail("'line-attrs' needs cosmetic or geometric");
    auto spec = std::make_shared<LineSpec>();
    spec->geometric = a[0] == "geometric";
    size_t i = 1;
    if (spec->geometric) {
        if (a.size() < 2) return p.Fail("'line-attrs geometric' needs a width");
        if (!p.Positive(a[1], &spec->width)) return false;
        i = 2;
    }
    // Splits at commas and keeps empty pieces, so "4,,2" or a trailing comma gives an empty entry,
    // which the number readers then refuse. For "4,2" from goes 0, 2, 4 and the loop stops, as 4
    // is past the length of 3.
    auto list = [&](const std::string& w) {
        std::vector<std::string> out;
        size_t from = 0;
        while (from <= w.size()) {
            const size_t comma = std::min(w.find(',', from), w.size());
            out.push_back(w.substr(from, comma - from));
            from = comma + 1;
        }
        return out;
    };
    for (; i < a.size(); ++i) {
        const std::string& k = a[i];
        // An option without its value, or one that belongs to the other kind of line, matches no
        // branch and ends in the last else. That is why the branches test hasValue before they
        // step i.
        const bool hasValue = i + 1 < a.size();
        if (k == "alternate" && !spec->geometric) {
            spec->alternate = true;
        } else if (k == "startgap") {
            spec->startGap = true;
        } else if (k == "join" && spec->geometric && hasValue) {
            const std::string& v = a[++i];
            if (v == "round")
                spec->join = JOIN_ROUND;
            else if (v == "bevel")
                spec->join = JOIN_BEVEL;
            else if (v == "miter")
                spec->join = JOIN_MITER;
            else
                return p.Fail("join must be round, bevel or miter");
        } else if (k == "cap" && spec->geometric && hasValue) {
            const std::string& v = a[++i];
            if (v == "round")
                spec->cap = ENDCAP_ROUND;
            else if (v == "square")
                spec->cap = ENDCAP_SQUARE;
            else if (v == "butt")
                spec->cap = ENDCAP_BUTT;
            else
                return p.Fail("cap must be round, square or butt");
        } else if (k == "miter-limit" && spec->geometric && hasValue) {
            if (!p.Real(a[++i], &spec->miterLimit)) return false;
            if (spec->miterLimit < 1 || spec->miterLimit > 1000) return p.Fail("miter limit runs from 1 to 1000");
        } else if (k == "style" && hasValue) {
            const auto entries = list(a[++i]);
            if (entries.size() > kMaxStyleEntries)
                return p.Fail("a style has at most " + std::to_string(kMaxStyleEntries) + " entries");
            for (const std::string& e : entries) {
                if (spec->geometric) {
                    Length l;
                    if (!p.Positive(e, &l)) return false;
                    spec->lengths.push_back(l);
                } else {
                    unsigned long long v;
                    // Zero is refused apart from the bound, as Integer checks only the upper end.
                    if (!p.Integer(e, 1 << 16, &v) || v == 0) return p.Fail("style entries are 1 to 65536 units");
                    spec->units.push_back(LONG(v));
                }
            }
        } else if (k == "state" && hasValue) {
            if (spec->geometric) {
                if (!p.Number(a[++i], &spec->lengthState)) return false;
            } else {
                unsigned long long v;
                if (!p.Integer(a[++i], 1 << 20, &v)) return false;
                spec->unitState = LONG(v);
            }
        } else {
            return p.Fail("'line-attrs " + a[0] + "' does not take '" + k + "' here");
        }
    }
    p.line = spec;
    return true;
}

// xform M11 M12 M21 M22 [DX DY] | xform none
bool LineXform(Parser& p, const Args& a)
{
    if (a.size() == 1 && a[0] == "none") {
        p.xform.reset();
        return true;
    }
    if (a.size() != 4 && a.size() != 6) return p.Fail("'xform' takes M11 M12 M21 M22 [DX DY], or none");
    double v[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < a.size(); ++i) {
        if (!p.Real(a[i], &v[i])) return false;
        if (i < 4 && std::fabs(v[i]) > kMaxTransform) return p.Fail("transform entries run from -16 to 16: " + a[i]);
    }
    p.xform = XFORML{FLOATL(v[0]), FLOATL(v[1]), FLOATL(v[2]), FLOATL(v[3]), FLOATL(v[4]), FLOATL(v[5])};
    return true;
}

// path fill|stroke|strokefill [alternate|winding] [mix N] [pen RRGGBB] FLAGS X Y ... [/ FLAGS X Y ...]
bool LinePath(Parser& p, const Args& a)
{
    auto op = std::make_unique<PathOp>();
    if (!p.InPage()) return false;
    if (a.empty()) return p.Fail("'path' needs fill, stroke or strokefill");
    if (a[0] == "fill")
        op->kind = PathOp::kFill;
    else if (a[0] == "stroke")
        op->kind = PathOp::kStroke;
    else if (a[0] == "strokefill")
        op->kind = PathOp::kStrokeFill;
    else
        return p.Fail("'path' needs fill, stroke or strokefill");
    size_t i = 1;
    // The pen has a brush of its own, separate from the current brush that Add attaches. It is
    // made even for a plain fill and keeps the default colour when no pen option is given.
    auto pen = std::make_shared<BrushSpec>();
    for (; i < a.size(); ++i) {
        if (a[i] == "alternate") {
            op->winding = false;
        } else if (a[i] == "winding") {
            op->winding = true;
        } else if (a[i] == "mix" && i + 1 < a.size()) {
            unsigned long long m;
            if (!p.Integer(a[++i], 0xFFFF, &m)) return false;
            // Only the low byte is checked, against the GDI range R2_BLACK to R2_WHITE. 0x000D
            // passes, 0x0D00 does not, and the high byte is kept as given.
            if ((m & 0xFF) < R2_BLACK || (m & 0xFF) > R2_WHITE) return p.Fail("a mix's low byte runs from 1 to 16");
            op->mix = MIX(m);
        } else if (a[i] == "pen" && i + 1 < a.size()) {
            if (!p.Color(a[++i], &pen->color)) return false;
        } else {
            break;
        }
    }
    op->pen = pen;
    size_t total = 0;
    while (i < a.size()) {
        PathOp::Record r;
        unsigned long long flags;
        if (!p.Integer(a[i++], 0x1F, &flags)) return false;
        r.flags = FLONG(flags);
        size_t end = i;
        while (end < a.size() && a[end] != "/") ++end;
        // A record needs at least one point and an even number of words. This also guarantees that
        // a[i + 1] in the loop below stays before the "/".
        if (end == i || (end - i) % 2) return p.Fail("a path record is FLAGS and points X Y");
        for (; i < end; i += 2) {
            LengthPoint pt;
            if (!p.Point(a[i], a[i + 1], &pt)) return false;
            r.points.push_back(pt);
        }
        total += r.points.size();
        op->records.push_back(std::move(r));
        // The limits are tested after each record, so a path that is too long fails early. total
        // counts the points of all records together.
        if (op->records.size() > kMaxPathRecords || total > kMaxPathPoints)
            return p.Fail("a path has at most " + std::to_string(kMaxPathRecords) + " records and " +
                          std::to_string(kMaxPathPoints) + " points");
        if (i < a.size()) {
            ++i;  // the "/"
            // A "/" promises another record, so one at the end of the line is an error and not an
            // empty record.
            if (i == a.size()) return p.Fail("a path record after '/' is missing");
        }
    }
    if (op->records.empty()) return p.Fail("'path' needs at least one record");
    // op is a PathOp here, so this is its own line member, the pen attributes. Add goes through
    // ScriptOp and sets the member of the same name there to the script's line number; the two do
    // not overwrite each other.
    op->line = p.line;
    op->xform = p.xform;
    p.Add(std::move(op));
    return true;
}

// The options of text and text-device after X Y "TEXT".
bool TextOptions(Parser& p, const Args& a, size_t i, bool device, TextOp* op, FontSpec* font)
{
    auto fore = std::make_shared<BrushSpec>();
    auto back = std::make_shared<BrushSpec>();
    // Text has its own two brushes and ignores the current one: the foreground starts with the
    // default of BrushSpec, the background white.
    back->color = 0xFFFFFF;
    for (; i < a.size(); ++i) {
        const std::string& k = a[i];
        const bool hasValue = i + 1 < a.size();
        if (!device && k == "bold") {
            font->bold = true;
        } else if (!device && k == "italic") {
            font->italic = true;
        } else if (k == "transform" && i + 4 < a.size()) {
            double v[4];
            for (int n = 0; n < 4; ++n) {
                if (!p.Real(a[i + 1 + size_t(n)], &v[n])) return false;
                if (std::fabs(v[n]) > kMaxTransform) return p.Fail("transform entries run from -16 to 16");
            }
            const XFORML m{FLOATL(v[0]), FLOATL(v[1]), FLOATL(v[2]), FLOATL(v[3]), 0, 0};
            if (device)
                op->transform = m;
            else
                font->transform = m;
            i += 4;
        } else if (k == "placement" && hasValue) {
            const std::string& v = a[++i];
            if (v != "default" && v != "per-glyph") return p.Fail("placement is default or per-glyph");
            op->perGlyph = v == "per-glyph";
        } else if (k == "dx" && hasValue) {
            // Advances have a meaning only when glyphs are placed one by one, so dx switches that
            // on by itself.
            op->perGlyph = true;
            const std::string& w = a[++i];
            size_t from = 0;
            while (from <= w.size()) {
                const size_t comma = std::min(w.find(',', from), w.size());
                Length l;
                // Advances are lengths in the current unit and may be negative. An empty entry, as
                // in "5,,5", fails here.
                if (!p.Number(w.substr(from, comma - from), &l)) return false;
                op->dx.push_back(l);
                from = comma + 1;
            }
            if (op->dx.size() > kMaxTextUnits) return p.Fail("more advances than characters");
        } else if (k == "batch" && hasValue) {
            unsigned long long v;
            if (!p.Integer(a[++i], kMaxTextUnits, &v) || v == 0) return p.Fail("batch runs from 1 to 1024 glyphs");
            op->batch = ULONG(v);
        } else if (!device && k == "handles" && hasValue) {
            const std::string& v = a[++i];
            if (v != "index" && v != "codes") return p.Fail("handles are index or codes");
            font->handles = v == "codes" ? HandleKind::kCode1252 : HandleKind::kGlyphIndex;
        } else if (k == "codepage" && hasValue) {
            unsigned long long v;
            if (!p.Integer(a[++i], 65535, &v)) return false;
            op->codePage = ULONG(v);
        } else if (k == "accel" && hasValue) {
            unsigned long long v;
            if (!p.Integer(a[++i], 0xFFFFFFFFull, &v)) return false;
            op->accel = FLONG(v);
        } else if ((k == "opaque" || k == "extra") && i + 4 < a.size()) {
            LengthPoint at, size;
            if (!p.Point(a[i + 1], a[i + 2], &at) || !p.Positive(a[i + 3], &size.x) || !p.Positive(a[i + 4], &size.y))
                return false;
            // There is one opaque rectangle, so a second replaces the first. Extra rectangles pile
            // up to the limit of 16.
            if (k == "opaque") {
                op->hasOpaque = true;
                op->opaqueAt = at;
                op->opaqueSize = size;
            } else {
                if (op->extras.size() >= kMaxExtraRects)
                    return p.Fail("at most " + std::to_string(kMaxExtraRects) + " extra rectangles");
                op->extras.emplace_back(at, size);
            }
            i += 4;
        } else if (k == "opaque-color" && hasValue) {
            if (!p.Color(a[++i], &back->color)) return false;
        } else if (k == "color" && hasValue) {
            if (!p.Color(a[++i], &fore->color)) return false;
        } else {
            return p.Fail("'" + p.keyword + "' does not take '" + k + "' here");
        }
    }
    op->fore = fore;
    op->back = back;
    return true;
}

// Reads the words the two text lines share, a[1] to a[4], so the caller must have checked that
// there are five. The size goes through Real and is in points whatever the unit line says, while X
// and Y follow the unit.
bool TextHead(Parser& p, const Args& a, TextOp* op, double* points)
{
    if (!p.Real(a[1], points)) return false;
    if (!(*points > 0) || *points > kMaxPoints) return p.Fail("a size runs from above 0 to 720 points");
    if (!p.Point(a[2], a[3], &op->at)) return false;
    op->text = codepage::Utf8ToUtf16(a[4]);
    // Measured after the conversion to UTF-16, so a character outside the basic plane counts as
    // two.
    if (op->text.size() > kMaxTextUnits) return p.Fail("a text has at most 1024 characters");
    return true;
}

// text FONTFILE PT X Y "TEXT" [options]
bool LineText(Parser& p, const Args& a)
{
    auto op = std::make_unique<TextOp>();
    if (!p.InPage()) return false;
    if (a.size() < 5) return p.Fail("'text' takes FONTFILE PT X Y \"TEXT\" [options]");
    auto font = std::make_shared<FontSpec>();
    font->name = a[0];
    if (!TextHead(p, a, op.get(), &font->points) || !TextOptions(p, a, 5, false, op.get(), font.get())) return false;
    if (!p.FontFile(a[0], &font->file)) return false;
    char key[256];
    const XFORML t = font->transform.value_or(XFORML{1, 0, 0, 1, 0, 0});
    // %a prints a double exactly, so 12 and 12.000001 get different keys where %g would print 12
    // for both. The has_value flag keeps "no transform" apart from an identity matrix written out.
    // The name comes last because it may contain blanks. A new field in FontSpec that tells fonts
    // apart must be added here, or different fonts would be merged.
    std::snprintf(key, sizeof key, "%a %d %d %d %a %a %a %a %d ", font->points, font->bold, font->italic,
                  font->transform.has_value(), double(t.eM11), double(t.eM12), double(t.eM21), double(t.eM22),
                  int(font->handles));
    auto& shared = p.fontSpecs[key + font->name];
    // The map creates an empty entry for a new key. The first line to use a key supplies the
    // FontSpec, and later lines drop the one they built.
    if (!shared) shared = font;
    op->font = shared;
    p.Add(std::move(op));
    return true;
}

// text-device FACE PT X Y "TEXT" [options]
bool LineTextDevice(Parser& p, const Args& a)
{
    auto op = std::make_unique<TextOp>();
    if (!p.InPage()) return false;
    if (a.size() < 5) return p.Fail("'text-device' takes FACE PT X Y \"TEXT\" [options]");
    unsigned long long face;
    if (!p.Integer(a[0], 1024, &face) || face == 0) return p.Fail("a device face runs from 1 to 1024");
    op->face = ULONG(face);
    // Only fills the parameter: with device true TextOptions writes nothing to it.
    FontSpec unused;
    if (!TextHead(p, a, op.get(), &op->points) || !TextOptions(p, a, 5, true, op.get(), &unused)) return false;
    p.Add(std::move(op));
    return true;
}

// Ties a keyword to its handler. A handler that returns false must have called Fail, directly or
// through a Parser method: ParseScript stops reading on false but rejects the script only if error
// is set.
struct LineKind {
    const char* keyword;
    bool (*handle)(Parser&, const Args&);
};

// Searched from the top for an exact match, so the order has no effect and a keyword should appear
// once.
constexpr LineKind kLines[] = {
    {"unit", LineUnit},
    {"doc", LineDoc},
    {"page", LinePage},
    {"devmode", LineDevmode},
    {"clip", LineClip},
    {"brush", LineBrush},
    {"brush-origin", LineBrushOrigin},
    {"fill-rect", LineFillRect},
    {"blt", LineBlt},
    {"copy", LineCopy},
    {"stretch", LineStretch},
    {"escape", LineEscape},
    {"draw-escape", LineDrawEscape},
    {"line-attrs", LineLineAttrs},
    {"xform", LineXform},
    {"path", LinePath},
    {"text", LineText},
    {"text-device", LineTextDevice},
};

}  // namespace

}  // namespace script_detail

// Reads the script line by line and stops at the first error, so error names the earliest bad
// line. On failure the result is null, the pages read so far are freed, and error is set; on
// success error is left alone. The parser and its caches last only for this call, while the ops
// keep the pictures, fonts and specs they share alive.
std::unique_ptr<Script> ParseScript(std::string_view text, const FileReader& files, std::string* error)
{
    auto script = std::make_unique<Script>();
    script_detail::Parser p;
    p.script = script.get();
    p.files = files;
    p.brush = std::make_shared<BrushSpec>();  // solid black
    std::vector<std::string> words;
    size_t at = 0;
    // The test is <= so that a last line without a newline is read too. Text that ends in a
    // newline gives one more empty line, which is skipped, and at then passes the size and ends
    // the loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++p.lineNumber;
        // Looked for in the raw line before it is split, so a NUL is refused even inside a comment
        // or a quoted text.
        if (line.find('\0') != std::string_view::npos) {
            p.Fail("NUL byte in the script");
            break;
        }
        std::string why;
        if (!script_detail::Split(line, &words, &why)) {
            p.Fail(why);
            break;
        }
        // Blank and comment lines are counted but do nothing. This also ensures that words[0]
        // exists. The \r of a CRLF ending is a blank to Split, so such a line counts as blank as
        // well.
        if (words.empty()) continue;
        p.keyword = words[0];
        const script_detail::Args args(words.begin() + 1, words.end());
        bool known = false, ok = true;
        for (const auto& kind : script_detail::kLines) {
            if (p.keyword == kind.keyword) {
                known = true;
                ok = kind.handle(p, args);
                break;
            }
        }
        if (!known) ok = p.Fail("unknown line '" + p.keyword + "'");
        if (!ok) break;
    }
    // error, not ok, decides the result, which also covers the two breaks above that never reach a
    // handler.
    if (!p.error.empty()) {
        *error = p.error;
        return nullptr;
    }
    // A document of no pages is a script that says nothing (an empty file, say).
    if (script->pages.empty()) {
        *error = "no page in it";
        return nullptr;
    }
    return script;
}

}  // namespace quorvel::gdi
