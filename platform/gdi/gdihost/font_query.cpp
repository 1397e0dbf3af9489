/*
 * Turns the font query options of a command line into a list of queries and runs each against an
 * enabled device, printing what the driver's font calls returned and wrote. QueryGroups lifts the
 * options out and leaves the other arguments to the caller's parser. RunQuery asks for the face
 * and its tree first, then makes a font object, which the glyph data and width calls need. Output
 * blocks are filled with a known pattern before a call, so the report can tell written fields from
 * untouched ones. One mode value serves the tree, data and width calls alike, each having its own
 * default.
 */
#include "font_query.h"

#include "gdihost.h"

#include "quorvel/core/cnumber.h"
#include <quorvel/gdi/ifimetrics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>

namespace quorvel::gdi::gdihost {

namespace {

// The loop runs while from <= size, so a trailing comma or an empty text still yields one empty
// piece for Number to judge. "3,4" gives the pieces "3" and "4", after which from is 4 and the
// loop ends.
bool NumberList(const std::string& s, std::vector<unsigned long long>* out)
{
    out->clear();
    size_t from = 0;
    while (from <= s.size()) {
        // With no further comma, find gives npos, which min turns into the end of the text.
        const size_t comma = std::min(s.find(',', from), s.size());
        unsigned long long v;
        if (!Number(s.substr(from, comma - from), &v)) return false;
        out->push_back(v);
        from = comma + 1;
    }
    return true;
}

bool RealList(const std::string& s, std::vector<double>* out)
{
    out->clear();
    size_t from = 0;
    while (from <= s.size()) {
        const size_t comma = std::min(s.find(',', from), s.size());
        const std::string w = s.substr(from, comma - from);
        char* end = nullptr;
        const double v = quorvel::cnumber::ToDouble(w.c_str(), &end);
        // An empty piece is refused explicitly because the end pointer alone would accept it. The
        // size limit keeps the values well within a float, to which the caller narrows them.
        if (w.empty() || *end || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
        out->push_back(v);
        from = comma + 1;
    }
    return true;
}

}  // namespace

// Each --query-font opens a group and the options after it fill that group. "--query-font 3 --cj
// 64 --ppd x" gives one group with face 3 and size 64, and leaves "--ppd x" in rest. On false,
// error is set and both lists may hold what was read so far. The pointers in rest are those of
// argv, not copies.
bool QueryGroups(int argc, char** argv, std::vector<char*>* rest, std::vector<FontQuery>* groups, std::string* error)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool sub = a == "--mode" || a == "--cj" || a == "--xform" || a == "--handles";
        if (a != "--query-font" && !sub) {
            rest->push_back(argv[i]);
            continue;
        }
        // Each option handled here takes exactly one value, the next argument, whatever that looks
        // like.
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return false;
        }
        const std::string v = argv[++i];
        unsigned long long n = 0;
        if (a == "--query-font") {
            if (!Number(v, &n) || n > 0xFFFF) {
                *error = "--query-font needs a face number";
                return false;
            }
            groups->emplace_back();
            groups->back().face = ULONG(n);
            continue;
        }
        // A suboption has no group to go to until the first --query-font has been seen.
        if (groups->empty()) {
            *error = a + " belongs to a --query-font";
            return false;
        }
        // The reference holds only until the next emplace_back, which can move the groups, so it
        // is taken afresh for each option.
        FontQuery& q = groups->back();
        if (a == "--mode") {
            if (!Number(v, &n) || n > 0xFFFFFFFFull) {
                *error = "--mode needs a number";
                return false;
            }
            q.mode = ULONG(n);
        } else if (a == "--cj") {
            if (!Number(v, &n) || n > 65536) {
                *error = "--cj needs a size up to 65536";
                return false;
            }
            q.cj = ULONG(n);
            // Tells "--cj 0", which asks for no buffer, from no --cj at all, where QueryGlyphs
            // decides by the mode.
            q.cjGiven = true;
        } else if (a == "--xform") {
            std::vector<double> m;
            if (!RealList(v, &m) || m.size() != 4) {
                *error = "--xform needs a,b,c,d";
                return false;
            }
            // Only the four matrix values are given; the translation stays zero.
            q.xform = XFORML{FLOATL(m[0]), FLOATL(m[1]), FLOATL(m[2]), FLOATL(m[3]), 0, 0};
        } else {
            std::vector<unsigned long long> list;
            if (!NumberList(v, &list) || list.empty() || list.size() > 256) {
                *error = "--handles needs up to 256 numbers, comma separated";
                return false;
            }
            // Replaces the list, so a second --handles in a group overrides the first.
            q.handles.assign(list.begin(), list.end());
        }
    }
    return true;
}

namespace {

// FIX values count sixteenths of a pixel: 160 prints as "160 (10 px)", while 168 is not a whole
// pixel and prints as "168".
std::string Fixed(FIX v) { return std::to_string(v) + (v % 16 ? "" : " (" + std::to_string(v / 16) + " px)"); }

// The fields of a block the driver changed from the fill byte.
bool Written(const void* block, size_t at, size_t size, BYTE fill)
{
    // Compares bytes rather than values, so the same test serves fields of every type; one
    // differing byte is enough.
    const auto* p = static_cast<const BYTE*>(block) + at;
    for (size_t i = 0; i < size; ++i)
        if (p[i] != fill) return true;
    return false;
}

// QueryGlyphs fills with this byte and the printers test against it, so both sides must use the
// same value.
constexpr BYTE kFill = 0xA5;

void PrintGlyphData(const GLYPHDATA& g)
{
    std::cout << "    GLYPHDATA written:";
    bool any = false;
    // The value text is built before the field is tested, so it is made for untouched fields too
    // and then dropped.
    auto field = [&](const char* name, size_t at, size_t size, const std::string& value) {
        if (!Written(&g, at, size, kFill)) return;
        std::cout << "\n      " << name << " " << value;
        any = true;
    };
    // For an untouched gdf the pointer consists of fill bytes, and MemoryKind is called with it
    // all the same.
    field("gdf", offsetof(GLYPHDATA, gdf), sizeof g.gdf, g.gdf.pgb ? MemoryKind(g.gdf.pgb) : "null");
    field("hg", offsetof(GLYPHDATA, hg), sizeof g.hg, std::to_string(g.hg));
    field("fxD", offsetof(GLYPHDATA, fxD), 4, Fixed(g.fxD));
    field("fxA", offsetof(GLYPHDATA, fxA), 4, Fixed(g.fxA));
    field("fxAB", offsetof(GLYPHDATA, fxAB), 4, Fixed(g.fxAB));
    field("fxInkTop", offsetof(GLYPHDATA, fxInkTop), 4, Fixed(g.fxInkTop));
    field("fxInkBottom", offsetof(GLYPHDATA, fxInkBottom), 4, Fixed(g.fxInkBottom));
    field("rclInk", offsetof(GLYPHDATA, rclInk), sizeof g.rclInk,
          std::to_string(g.rclInk.left) + " " + std::to_string(g.rclInk.top) + " " + std::to_string(g.rclInk.right) +
              " " + std::to_string(g.rclInk.bottom));
    // Joins the two halves into one number, the high part in whole units and the low part in
    // fractions of 2^32: high 1 and low 2147483648 print as 1.5.
    auto q = [](const LARGE_INTEGER& v) {
        return quorvel::cnumber::Format("%.6g", double(v.HighPart) + double(v.LowPart) / 4294967296.0);
    };
    field("ptqD", offsetof(GLYPHDATA, ptqD), sizeof g.ptqD, q(g.ptqD.x) + " " + q(g.ptqD.y));
    std::cout << (any ? "\n" : " nothing\n");
}

// The room is the number of bytes the driver was really offered, which may be less than the whole
// structure.
void PrintDeviceMetrics(const FD_DEVICEMETRICS& m, size_t room)
{
    std::cout << "    FD_DEVICEMETRICS written:";
    bool any = false;
    auto field = [&](const char* name, size_t at, size_t size, const std::string& value) {
        // A field must lie wholly within the room. With 20 bytes, pteSide at 12 to 20 still
        // counts, while lD at 20 to 24 does not.
        if (at + size > room || !Written(&m, at, size, kFill)) return;
        std::cout << "\n      " << name << " " << value;
        any = true;
    };
    auto f = [](float v) { return quorvel::cnumber::Format("%g", double(v)); };
    auto pt = [](const POINTL& p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    field("flRealizedType", offsetof(FD_DEVICEMETRICS, flRealizedType), 4, Hex(m.flRealizedType));
    field("pteBase", offsetof(FD_DEVICEMETRICS, pteBase), 8, f(m.pteBase.x) + " " + f(m.pteBase.y));
    field("pteSide", offsetof(FD_DEVICEMETRICS, pteSide), 8, f(m.pteSide.x) + " " + f(m.pteSide.y));
    field("lD", offsetof(FD_DEVICEMETRICS, lD), 4, std::to_string(m.lD));
    field("fxMaxAscender", offsetof(FD_DEVICEMETRICS, fxMaxAscender), 4, Fixed(m.fxMaxAscender));
    field("fxMaxDescender", offsetof(FD_DEVICEMETRICS, fxMaxDescender), 4, Fixed(m.fxMaxDescender));
    field("ptlUnderline1", offsetof(FD_DEVICEMETRICS, ptlUnderline1), 8, pt(m.ptlUnderline1));
    field("ptlStrikeOut", offsetof(FD_DEVICEMETRICS, ptlStrikeOut), 8, pt(m.ptlStrikeOut));
    field("ptlULThickness", offsetof(FD_DEVICEMETRICS, ptlULThickness), 8, pt(m.ptlULThickness));
    field("ptlSOThickness", offsetof(FD_DEVICEMETRICS, ptlSOThickness), 8, pt(m.ptlSOThickness));
    field("cxMax", offsetof(FD_DEVICEMETRICS, cxMax), 4, std::to_string(m.cxMax));
    field("cyMax", offsetof(FD_DEVICEMETRICS, cyMax), 4, std::to_string(m.cyMax));
    field("cjGlyphMax", offsetof(FD_DEVICEMETRICS, cjGlyphMax), 4, std::to_string(m.cjGlyphMax));
    field("fdxQuantized", offsetof(FD_DEVICEMETRICS, fdxQuantized), 16,
          f(m.fdxQuantized.eXX) + " " + f(m.fdxQuantized.eXY) + " " + f(m.fdxQuantized.eYX) + " " +
              f(m.fdxQuantized.eYY));
    field("lNonLinearExtLeading", offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading), 4,
          std::to_string(m.lNonLinearExtLeading));
    field("lNonLinearIntLeading", offsetof(FD_DEVICEMETRICS, lNonLinearIntLeading), 4,
          std::to_string(m.lNonLinearIntLeading));
    field("lNonLinearMaxCharWidth", offsetof(FD_DEVICEMETRICS, lNonLinearMaxCharWidth), 4,
          std::to_string(m.lNonLinearMaxCharWidth));
    field("lNonLinearAvgCharWidth", offsetof(FD_DEVICEMETRICS, lNonLinearAvgCharWidth), 4,
          std::to_string(m.lNonLinearAvgCharWidth));
    field("lMinA", offsetof(FD_DEVICEMETRICS, lMinA), 4, std::to_string(m.lMinA));
    field("lMinC", offsetof(FD_DEVICEMETRICS, lMinC), 4, std::to_string(m.lMinC));
    field("lMinD", offsetof(FD_DEVICEMETRICS, lMinD), 4, std::to_string(m.lMinD));
    std::cout << (any ? "\n" : " nothing\n");
}

std::string Id(ULONG_PTR id, ULONG_PTR unset) { return id == unset ? std::string("unwritten") : std::to_string(id); }

// DrvQueryFont and DrvQueryFontTree of the face, with the tree's glyph set or kerning pairs;
// the face as the engine took it (null when it did not).
const IFIMETRICS* QueryFace(Device& device, const FontQuery& q)
{
    // Put in the id before each call, so that Id can report a driver that left it alone.
    const ULONG_PTR kUnset = 0xDEAD;
    std::cout << "query-font " << q.face << ":\n";
    ULONG_PTR id = kUnset;
    // A call that succeeds need not touch the last error, so it is cleared to keep an older one
    // out of the report.
    SetLastError(0);
    IFIMETRICS* ifi = device.QueryFont(q.face, &id);
    std::cout << "  DrvQueryFont: " << MemoryKind(ifi) << ", error " << GetLastError() << ", id " << Id(id, kUnset)
              << "\n";
    // A --mode given for the query replaces the default here as it does in the later calls.
    const ULONG treeMode = q.mode.value_or(QFT_GLYPHSET);
    id = kUnset;
    void* tree = device.QueryFontTree(q.face, treeMode, &id);
    std::cout << "  DrvQueryFontTree mode " << treeMode << ": " << MemoryKind(tree) << ", error " << GetLastError()
              << ", id " << Id(id, kUnset) << "\n";
    // What the engine takes the face to be, when it takes it.
    const IFIMETRICS* checked = nullptr;
    // Stays null when the face is not listed or was refused, since a refused face has no metrics.
    for (const Device::Face& f : device.DeviceFonts())
        if (f.face == q.face) checked = f.ifi;
    if (tree && treeMode == QFT_GLYPHSET) {
        const auto* gs = static_cast<const FD_GLYPHSET*>(tree);
        std::cout << "    glyph set: " << gs->cGlyphsSupported << " glyphs in " << gs->cRuns << " runs\n";
    } else if (tree && treeMode == QFT_KERNPAIRS && checked) {
        // The pair array is read by the count in the face's metrics, which is why this branch
        // needs checked; at most 256 pairs are printed.
        const ULONG pairs = std::min<ULONG>(ReadIfiFields(checked).cKerningPairs, 256);
        const auto* kp = static_cast<const FD_KERNINGPAIR*>(tree);
        for (ULONG i = 0; i < pairs; ++i)
            std::cout << "    pair " << unsigned(kp[i].wcFirst) << " " << unsigned(kp[i].wcSecond) << " "
                      << kp[i].fwdKern << "\n";
    }
    return checked;
}

// A 12-point font of the face, or the notional-to-device transform given: the size's scale
// taken out of it again.
FontPtr QueryFontObject(Device& device, const FontQuery& q, const IFIMETRICS* checked)
{
    std::optional<XFORML> after;
    if (q.xform && checked) {
        // The floor of 1 keeps a face that states no em from causing a division by zero.
        const double em = std::max<int>(ReadIfiFields(checked).fwdUnitsPerEm, 1);
        // Device pixels per font unit at 12 points. At 600 dpi that is 100 pixels to the em, so an
        // em of 1000 gives 0.1.
        const double sx = 12.0 * device.GdiInfo().ulLogPixelsX / 72 / em,
                     sy = 12.0 * device.GdiInfo().ulLogPixelsY / 72 / em;
        // The font applies its size scale itself, so it is divided out beforehand: with a scale of
        // 0.1, a wanted eM11 of 0.05 is passed as 0.5. The first row goes with the x scale and the
        // second with the y scale.
        after = XFORML{FLOATL(q.xform->eM11 / sx),
                       FLOATL(q.xform->eM12 / sx),
                       FLOATL(q.xform->eM21 / sy),
                       FLOATL(q.xform->eM22 / sy),
                       0,
                       0};
    }
    std::string why;
    // The size must stay the same 12 points as in the scales above, or the division no longer
    // cancels out.
    FontPtr font = MakeDeviceFont(device, q.face, 12, after, &why);
    if (!font) {
        std::cout << "  no device font: " << why << "\n";
        return font;
    }
    if (q.xform) {
        // The transform given is the font's notional-to-device one.
        XFORMOBJ* xo = FONTOBJ_pxoGetXform(font.get());
        XFORML m{};
        // Read back from the font rather than echoed from the option, so the line shows what the
        // driver will really get.
        XFORMOBJ_iGetXform(xo, &m);
        std::cout << "  font transform " << m.eM11 << " " << m.eM12 << " " << m.eM21 << " " << m.eM22 << "\n";
    }
    return font;
}

// DrvQueryFontData of each handle, and what it wrote of GLYPHDATA and the buffer.
void QueryGlyphs(Device& device, const FontQuery& q, FONTOBJ* font)
{
    const ULONG dataMode = q.mode.value_or(QFD_GLYPHANDBITMAP);
    for (HGLYPH hg : q.handles) {
        GLYPHDATA gd;
        // Filled anew for each handle, so that nothing written for the one before shows up as
        // written for this one.
        std::memset(&gd, kFill, sizeof gd);
        std::vector<BYTE> buffer(q.cj, kFill);
        // An explicit --cj decides alone: 64 passes 64 bytes and 0 passes a null buffer. Without
        // it, only QFD_MAXEXTENTS gets a buffer, of the size of FD_DEVICEMETRICS.
        const bool giveBuffer = q.cjGiven ? q.cj > 0 : dataMode == QFD_MAXEXTENTS;
        if (!q.cjGiven && giveBuffer) buffer.assign(sizeof(FD_DEVICEMETRICS), kFill);
        SetLastError(0);
        const LONG r = device.QueryFontData(font, dataMode, hg, &gd, giveBuffer ? buffer.data() : nullptr,
                                            ULONG(giveBuffer ? buffer.size() : 0));
        std::cout << "  DrvQueryFontData mode " << dataMode << " handle " << hg << ": " << r << ", error "
                  << GetLastError() << "\n";
        PrintGlyphData(gd);
        if (giveBuffer) {
            FD_DEVICEMETRICS m;
            std::memset(&m, kFill, sizeof m);
            // Copied into a filled structure because the buffer may be shorter than it; the bytes
            // beyond the buffer keep the fill and the room passed below excludes them.
            std::memcpy(&m, buffer.data(), std::min(buffer.size(), sizeof m));
            PrintDeviceMetrics(m, std::min(buffer.size(), sizeof m));
        }
        // The maximum extents belong to the font and not to a glyph, so one call is enough however
        // many handles were given.
        if (dataMode == QFD_MAXEXTENTS) break;
    }
}

void QueryWidths(Device& device, const FontQuery& q, FONTOBJ* font)
{
    const ULONG widthMode = q.mode.value_or(QAW_GETWIDTHS);
    std::vector<HGLYPH> hs = q.handles;
    // Prefilled, so a width the driver skipped while reporting success prints as 42405.
    std::vector<USHORT> widths(hs.size(), 0xA5A5);
    SetLastError(0);
    const BOOL ok = device.QueryAdvanceWidths(font, widthMode, hs.data(), widths.data(), ULONG(hs.size()));
    std::cout << "  DrvQueryAdvanceWidths mode " << widthMode << ": " << (ok ? "TRUE" : "FALSE") << ", error "
              << GetLastError() << "\n";
    // After a refusal the array holds nothing worth showing, so only the result and the error are
    // printed.
    if (ok) {
        std::cout << "    widths";
        for (USHORT w : widths) std::cout << " " << w;
        std::cout << "\n";
    }
}

}  // namespace

void RunQuery(Device& device, const FontQuery& q)
{
    Device::Scope scope(device);  // where the driver's pointers lie
    // A null here does not stop the query: the font is still tried, though a given transform
    // cannot be converted without the metrics.
    const IFIMETRICS* checked = QueryFace(device, q);
    // Declared after the scope and so released before it ends.
    FontPtr font = QueryFontObject(device, q, checked);
    // The reason has been printed already, and the calls below cannot be made without a font
    // object.
    if (!font) return;
    QueryGlyphs(device, q, font.get());
    QueryWidths(device, q, font.get());
}

}  // namespace quorvel::gdi::gdihost
