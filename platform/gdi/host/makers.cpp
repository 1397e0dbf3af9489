// Engine objects the host makes for its playback, tests and benches.
#include <quorvel/core/wholefile.h>
#include <quorvel/gdi/host.h>

#include "../src/context_private.h"
#include "../src/objects_private.h"
#include "../src/raster_private.h"
#include "../src/rounding_private.h"

#include <algorithm>
#include <cstring>

namespace quorvel::gdi {

using detail::Brush;
using detail::Surface;

// Builds the surfaces, colour translations, brushes and clips that the engine works on, and
// reduces polygons, rectangle lists and one-bit pages to plain data. The object makers allocate an
// engine record and hand out a smart pointer to the public structure inside it; the matching
// deleter finds the record again from that pointer and frees it. A brush gathers several of these:
// it takes over a pattern surface and a translation for the driver, and holds a black-and-white
// rendition for the engine. Those parts are released from their own smart pointers, so afterwards
// only BrushDeleter frees them.
void SurfaceDeleter::operator()(SURFOBJ* so) const { detail::DestroySurface(detail::SurfaceOf(so)); }

// Rows run from the top down. The palette is copied into the record, and an empty one leaves the
// surface without colours of its own, which MakeXlate then has to work out. The result is null
// when the surface can't be created.
SurfacePtr MakeSurface(ULONG format, LONG cx, LONG cy, const std::vector<ULONG>& palette)
{
    Surface* s = detail::CreateSurface(SIZEL{cx, cy}, format, BMF_TOPDOWN);
    if (!s) return nullptr;
    s->palette = palette;
    return SurfacePtr(&s->so);
}

ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y) { return detail::ReadPixel(so, x, y); }

void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v)
{
    // lDelta may be negative, so the offset is signed and computed in 64 bits. The address comes
    // straight from x and y, which must lie inside the surface.
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<long long>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        // The leftmost pixel is the high bit. For x = 10 the byte is 1 and the mask 0x80 >> 2 =
        // 0x20, so the bit is cleared and v's low bit is put in at position 5, leaving the seven
        // neighbours as they were.
        case BMF_1BPP: row[x >> 3] = BYTE((row[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7)))); break;
        case BMF_4BPP:
            // Even x is the high half of the byte and odd x the low half; the other half is kept.
            row[x >> 1] = (x & 1) ? BYTE((row[x >> 1] & 0xF0) | (v & 15)) : BYTE((row[x >> 1] & 0x0F) | (v & 15) << 4);
            break;
        case BMF_8BPP: row[x] = BYTE(v); break;
        case BMF_16BPP:
            row[2 * x] = BYTE(v);
            row[2 * x + 1] = BYTE(v >> 8);
            break;
        case BMF_24BPP:
            for (int i = 0; i < 3; ++i) row[3 * x + i] = BYTE(v >> (8 * i));
            break;
        case BMF_32BPP:
            for (int i = 0; i < 4; ++i) row[4 * x + i] = BYTE(v >> (8 * i));
            break;
        default: break;
    }
}

void FillWhite(SURFOBJ* so)
{
    // The length of a row is the size of the step, whatever its direction, so the padding is
    // filled too.
    const LONG bytes = so->lDelta < 0 ? -so->lDelta : so->lDelta;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
        std::memset(static_cast<BYTE*>(so->pvScan0) + static_cast<long long>(y) * so->lDelta, 0xFF, size_t(bytes));
}

// ---- Colour translations ----------------------------------------------------

void XlateDeleter::operator()(XLATEOBJ* xo) const
{
    if (detail::Xlate* x = detail::XlateOf(xo)) {
        x->magic = 0;
        delete x;
    }
}

// An empty table means the source pixels are colours themselves, and the translation is then
// described by its source type alone. Otherwise each source index selects an entry.
XlatePtr MakeXlateTable(ULONG sourceFormat, const std::vector<ULONG>& table)
{
    auto* x = new detail::Xlate;
    x->sourceFormat = sourceFormat;
    x->table = table;
    x->xo.iUniq = 1;
    x->xo.iDstType = PAL_RGB;
    if (!x->table.empty()) {
        x->xo.flXlate = XO_TABLE;
        x->xo.iSrcType = PAL_INDEXED;
        x->xo.cEntries = ULONG(x->table.size());
        // Points into the record's own copy, so it is taken after the table is assigned. Resizing
        // that table later would leave the pointer dangling.
        x->xo.pulXlate = x->table.data();
    } else {
        x->xo.iSrcType = sourceFormat == BMF_16BPP ? PAL_BITFIELDS : PAL_BGR;
    }
    return XlatePtr(&x->xo);
}

// Direct-colour sources need no table. For indexed ones the surface's palette is used as it is,
// whatever its length; without one, a colour is worked out for each possible index, 16 of them at
// 4 bits.
XlatePtr MakeXlate(const SURFOBJ* source)
{
    const ULONG f = source->iBitmapFormat;
    if (f == BMF_16BPP || f == BMF_24BPP || f == BMF_32BPP) return MakeXlateTable(f, {});
    std::vector<ULONG> table;
    if (const Surface* s = detail::SurfaceOf(const_cast<SURFOBJ*>(source)); s && !s->palette.empty()) {
        table = s->palette;
    } else {
        const ULONG n = 1u << detail::BitsPerPixel(f);
        for (ULONG i = 0; i < n; ++i) table.push_back(detail::PixelColor(source, nullptr, i));
    }
    return MakeXlateTable(f, table);
}

// ---- Brushes ----------------------------------------------------------------

void BrushDeleter::operator()(BRUSHOBJ* bo) const
{
    // Besides its own record, the brush owns the two memory blocks, the pattern surface and the
    // translation. They go first, while the pointers to them can still be read.
    Brush* b = detail::BrushOf(bo);
    if (!b) return;
    if (b->realization) EngFreeMem(b->realization);
    if (b->pending) EngFreeMem(b->pending);
    detail::DestroySurface(b->pattern);
    // The deleter wants the inner structure while the brush keeps the outer record, so a missing
    // translation is passed on as null instead of taking a member's address through a null
    // pointer.
    XlateDeleter()(b->xlate ? &b->xlate->xo : nullptr);
    b->magic = 0;
    delete b;
}

namespace {

// An 8 x 8 one-bit pattern surface from rows (bit 7 leftmost).
Surface* EightByEight(const BYTE rows[8])
{
    Surface* s = detail::CreateSurface(SIZEL{8, 8}, BMF_1BPP, BMF_TOPDOWN);
    if (!s) return nullptr;
    // Each row occupies one byte, but rows lie lDelta bytes apart, so the eight bytes can't be
    // copied in one block.
    for (int y = 0; y < 8; ++y) static_cast<BYTE*>(s->so.pvScan0)[y * s->so.lDelta] = rows[y];
    return s;
}

// Ends the smart pointer's ownership; whoever receives the result must free it, as BrushDeleter
// does.
detail::Xlate* TakeXlate(XlatePtr x) { return detail::XlateOf(x.release()); }

// Without a device the brush keeps its default device and target. The top byte of the colour is
// dropped, so later comparisons see 24 bits only.
Brush* NewBrush(ULONG color, Device* device)
{
    auto* b = new Brush;
    b->color = color & 0xFFFFFF;
    if (device) {
        b->device = detail::DeviceOf(device->Hdev());
        b->target = device->Surface();
    }
    return b;
}

// The engine's rendition of an 8 x 8 one-bit pattern (1 white).
void MonoFromRows(detail::MonoPattern* m, const BYTE rows[8])
{
    m->w = m->h = 8;
    // One byte a pixel here, not one bit. FinishPattern comes last because the whole pattern must
    // be in place for it.
    m->white.assign(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) m->white[size_t(y * 8 + x)] = (rows[y] >> (7 - x)) & 1;
    detail::FinishPattern(m);
}

// Hatch lines, 1 where the hatch colour goes.
void HatchRows(ULONG hatch, BYTE rows[8])
{
    for (int y = 0; y < 8; ++y) {
        BYTE r = 0;
        const BYTE horizontal = y == 0 ? 0xFF : 0, vertical = 0x80;
        // Forward runs from top left (0x80 in row 0) to bottom right (0x01 in row 7); backward is
        // its mirror image.
        const BYTE forward = BYTE(0x80 >> y), backward = BYTE(0x01 << y);
        switch (hatch) {
            case HS_HORIZONTAL: r = horizontal; break;
            case HS_VERTICAL: r = vertical; break;
            case HS_FDIAGONAL: r = forward; break;
            case HS_BDIAGONAL: r = backward; break;
            case HS_CROSS: r = BYTE(horizontal | vertical); break;
            default: r = BYTE(forward | backward); break;
        }
        rows[y] = r;
    }
}

}  // namespace

// Black and white stay solid. For other colours the device's dither function is asked first, if
// there is one; its answer may be a cell, a request for a solid colour, or something else, which
// leads to the engine's own halftone.
BrushPtr MakeSolidBrush(ULONG color, Device* device)
{
    color &= 0xFFFFFF;
    Brush* b = NewBrush(color, device);
    BYTE rows[8];
    bool pattern = color != 0 && color != 0xFFFFFF;
    // This start value also serves brushes with no device or no dither function, which therefore
    // reach the halftone below.
    ULONG answer = DCR_HALFTONE;
    if (pattern && device && b->device) {
        if (auto dither = reinterpret_cast<PFN_DrvDitherColor>(b->device->Entry(INDEX_DrvDitherColor))) {
            // Room for the cell the device asked for, and never less than 8 x 8.
            std::vector<ULONG> cell(std::max<size_t>(64, size_t(b->device->cxDither) * b->device->cyDither), 0);
            Device::Scope scope(*device);
            detail::DriverCall call("DrvDitherColor");
            if (call.Logging())
                call.Args().Int("mode", DM_MONOCHROME).Hex("rgb", color).Int("cells", long(cell.size()));
            answer = dither(b->device->dhpdev, DM_MONOCHROME, color, cell.data());
            if (call.Logging() && answer == DCR_DRIVER) call.Out().Bytes("rows", cell.data(), 32);
            call.Finish(detail::AnswerText(answer), false);
            // The cell holds one row in each ULONG, of which the low byte carries the eight
            // pixels. The rows count only if the answer is DCR_DRIVER; otherwise they are
            // overwritten below.
            for (int y = 0; y < 8; ++y) rows[y] = BYTE(cell[size_t(y)] & 0xFF);
        }
    }
    if (pattern && answer == DCR_SOLID) {
        // The driver asked for the nearest solid colour.
        pattern = false;
    } else if (pattern && answer != DCR_DRIVER) {
        // Compares each position's threshold with the colour's level: a higher level turns more
        // bits on, and a set bit is white.
        const int level = detail::BayerLevel(detail::Luminance(color));
        for (int y = 0; y < 8; ++y) {
            rows[y] = 0;
            for (int x = 0; x < 8; ++x)
                if (detail::kBayer[y][x] < level) rows[y] |= BYTE(0x80 >> x);
        }
    }
    if (pattern) {
        b->bo.iSolidColor = SOLID_COLOR_NONE;
        MonoFromRows(&b->mono, rows);
    } else {
        // A solid brush is only ever black or white here. Its cell is filled to match, so the
        // pattern surface agrees with iSolidColor.
        b->bo.iSolidColor = detail::IsWhite(color) ? 1 : 0;
        std::memset(rows, b->bo.iSolidColor ? 0xFF : 0, 8);
    }
    // The driver's view: the cell, with the brush's colour in both entries, so
    // a driver that reads the colour sees the brush's and one that reads the
    // bits sees its cell.
    b->pattern = EightByEight(rows);
    b->xlate = TakeXlate(MakeXlateTable(BMF_1BPP, {color, color}));
    // A value past the last hatch number marks a brush that isn't a hatch.
    b->hatch = HS_DDI_MAX;
    return BrushPtr(&b->bo);
}

// Makes two renditions of the cell. The driver's surface has a 1 for each line pixel, with a
// translation giving the two real colours; the engine's has a 1 wherever the resulting colour
// counts as white.
BrushPtr MakeHatchBrush(ULONG hatch, ULONG color, ULONG background, Device* device)
{
    color &= 0xFFFFFF;
    background &= 0xFFFFFF;
    Brush* b = NewBrush(color, device);
    // Numbers out of range become the diagonal cross, so b->hatch names the lines that are really
    // drawn.
    b->hatch = hatch < HS_DDI_MAX ? hatch : HS_DIAGCROSS;
    BYTE rows[8], mono[8];
    HatchRows(b->hatch, rows);
    const bool lineWhite = detail::IsWhite(color), backWhite = detail::IsWhite(background);
    // Picks line or background for each bit. With a dark line on white, a row of 0x80 gives ~0x80,
    // that is 0x7F: one black pixel, then seven white. If both colours count as white the row is
    // 0xFF, and if neither does it is 0.
    for (int y = 0; y < 8; ++y)
        mono[y] = BYTE((rows[y] & (lineWhite ? 0xFF : 0)) | (~rows[y] & (backWhite ? 0xFF : 0)));
    b->bo.iSolidColor = SOLID_COLOR_NONE;
    MonoFromRows(&b->mono, mono);
    b->pattern = EightByEight(rows);
    b->xlate = TakeXlate(MakeXlateTable(BMF_1BPP, {background, color}));
    return BrushPtr(&b->bo);
}

// Copies the pixels, palette and translation table, so the brush doesn't depend on the caller's
// objects afterwards. An absent or empty pattern gives null. bottomUp sets only how the copy lies
// in memory, not how the picture looks.
BrushPtr MakePatternBrush(const SURFOBJ* pattern, const XLATEOBJ* xlate, Device* device, bool bottomUp)
{
    if (!pattern || pattern->sizlBitmap.cx <= 0 || pattern->sizlBitmap.cy <= 0) return nullptr;
    const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
    const detail::Surface* from = detail::SurfaceOf(const_cast<SURFOBJ*>(pattern));
    Surface* made =
        detail::CreateSurface(SIZEL{w, h}, pattern->iBitmapFormat, bottomUp ? FLONG(0) : FLONG(BMF_TOPDOWN));
    if (!made) return nullptr;
    made->palette = from ? from->palette : std::vector<ULONG>{};
    SurfacePtr copy(&made->so);
    // Row by row from the top, whichever way either surface runs.
    const auto stride = [](const SURFOBJ* so) { return so->lDelta < 0 ? -so->lDelta : so->lDelta; };
    // The two strides may differ in padding, and the smaller one keeps the copy inside both rows.
    const LONG bytes = std::min(stride(copy.get()), stride(pattern));
    for (LONG y = 0; y < h; ++y)
        std::memcpy(static_cast<BYTE*>(copy->pvScan0) + static_cast<long long>(y) * copy->lDelta,
                    static_cast<const BYTE*>(pattern->pvScan0) + static_cast<long long>(y) * pattern->lDelta,
                    size_t(bytes));
    XlatePtr x;
    if (xlate) {
        const detail::Xlate* given = detail::XlateOf(const_cast<XLATEOBJ*>(xlate));
        std::vector<ULONG> table;
        // The table is copied by its entry count. A translation without one yields an empty table,
        // which MakeXlateTable treats as direct colour.
        if ((xlate->flXlate & XO_TABLE) && xlate->pulXlate)
            table.assign(xlate->pulXlate, xlate->pulXlate + xlate->cEntries);
        x = MakeXlateTable(given ? given->sourceFormat : pattern->iBitmapFormat, table);
    } else {
        // Made from the copy, which already has the palette, so indexes resolve to the pattern's
        // own colours.
        x = MakeXlate(copy.get());
    }
    Brush* b = NewBrush(0, device);
    b->bo.iSolidColor = SOLID_COLOR_NONE;
    b->mono.w = w;
    b->mono.h = h;
    b->mono.white.resize(size_t(w) * size_t(h));
    // Each pixel goes through the translation before the test for white, because an index says
    // nothing about brightness. This has to happen before copy and x give up their objects to the
    // brush below.
    for (LONG y = 0; y < h; ++y)
        for (LONG xx = 0; xx < w; ++xx)
            b->mono.white[size_t(y) * w + xx] =
                detail::IsWhite(detail::PixelColor(copy.get(), x.get(), detail::ReadPixel(copy.get(), xx, y)));
    detail::FinishPattern(&b->mono);
    b->pattern = detail::SurfaceOf(copy.release());
    b->xlate = TakeXlate(std::move(x));
    b->hatch = HS_DDI_MAX;
    return BrushPtr(&b->bo);
}

// ---- Clips ------------------------------------------------------------------

void ClipDeleter::operator()(CLIPOBJ* co) const
{
    if (detail::Clip* c = detail::ClipOf(co)) {
        c->magic = 0;
        delete c;
    }
}

// Only DC_COMPLEX uses the rectangle list, and it then replaces the given bounds with the union of
// the rectangles. With an empty list that union is an empty rectangle at the origin.
ClipPtr MakeClip(BYTE complexity, const RECTL& bounds, const std::vector<RECTL>& rects)
{
    auto* c = new detail::Clip;
    c->co.iUniq = 1;
    c->co.iMode = TC_RECTANGLES;
    c->co.iDComplexity = complexity;
    c->co.rclBounds = bounds;
    c->co.iFComplexity = FC_RECT;
    if (complexity == DC_COMPLEX) {
        c->rects = rects;
        RECTL u{0, 0, 0, 0};
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECTL& r = rects[i];
            // The first rectangle starts the union. Starting from zeros would pull in the origin,
            // turning 10,10,20,20 into 0,0,20,20.
            if (i == 0) {
                u = r;
            } else {
                u.left = std::min(u.left, r.left);
                u.top = std::min(u.top, r.top);
                u.right = std::max(u.right, r.right);
                u.bottom = std::max(u.bottom, r.bottom);
            }
        }
        c->co.rclBounds = u;
        // Three rectangles give FC_RECT4 and five give FC_COMPLEX.
        c->co.iFComplexity = rects.size() <= 1 ? FC_RECT : rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    }
    return ClipPtr(&c->co);
}

// Fills the polygon by the even-odd rule one row at a time, inside limit. The last point joins the
// first, and fewer than three points give no rectangles.
std::vector<RECTL> PolygonRects(const std::vector<POINTL>& points, const RECTL& limit)
{
    std::vector<RECTL> out;
    if (points.size() < 3) return out;
    LONG top = points[0].y, bottom = points[0].y;
    for (const POINTL& p : points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    top = std::max(top, limit.top);
    bottom = std::min(bottom, limit.bottom);
    std::vector<long long> xs;
    std::vector<std::pair<LONG, LONG>> spans, previous;
    size_t firstOfRun = 0;  // index in out of the rectangles of `previous`
    for (LONG y = top; y < bottom; ++y) {
        // Crossings of the row's centre line; a pixel is inside when its
        // centre is, between the 1st and 2nd crossing, the 3rd and 4th, ...
        xs.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            POINTL a = points[i], b = points[(i + 1) % points.size()];
            // Horizontal edges never cross a row's centre line.
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            // The top end counts and the bottom end doesn't, so a corner shared by an upper and a
            // lower edge gives one crossing, and the crossings stay in pairs.
            if (y < a.y || y >= b.y) continue;
            // Crossing x = n / d; first pixel whose centre is at or right of it.
            const long long d = 2ll * (b.y - a.y);
            // Doubling keeps the half-pixel centre in whole numbers. For the edge 0,0 to 4,4 in
            // row 1, d = 8 and n = 12, a crossing at 1.5; CeilDiv(16, 16) gives pixel 1, whose
            // centre lies exactly there.
            const long long n = 2ll * a.x * (b.y - a.y) + (2ll * y + 1 - 2ll * a.y) * (b.x - a.x);
            xs.push_back(detail::CeilDiv(2 * n - d, 2 * d));
        }
        // Crossings arrive in the order of the polygon's edges and must run left to right before
        // they are paired.
        std::sort(xs.begin(), xs.end());
        spans.clear();
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const long long l = std::max<long long>(xs[i], limit.left), r = std::min<long long>(xs[i + 1], limit.right);
            if (l < r) spans.emplace_back(LONG(l), LONG(r));
        }
        // A row with the same spans as the one above stretches that run's rectangles by a row, so
        // an upright rectangle comes out as one piece. An empty row resets previous, which keeps
        // shapes on either side of a gap apart.
        if (spans == previous && !spans.empty()) {
            for (size_t k = firstOfRun; k < out.size(); ++k) out[k].bottom = y + 1;
            continue;
        }
        firstOfRun = out.size();
        for (auto& [l, r] : spans) out.push_back(RECTL{l, y, r, y + 1});
        previous = spans;
    }
    return out;
}

std::vector<RECTL> RegionRects(const std::vector<RECTL>& rects)
{
    // In each slice the union of the covering rectangles' spans; slices with equal spans merge.
    const std::vector<LONG> ys = detail::SliceEdges(rects);
    std::vector<RECTL> out;
    std::vector<detail::Interval> previous;
    size_t firstOfRun = 0;
    LONG previousBottom = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG top = ys[i], bottom = ys[i + 1];
        std::vector<detail::Interval> merged = detail::SliceSpans(rects, top, bottom);
        // Equal spans extend the existing rectangles: 0,0,4,2 above 0,2,4,5 becomes 0,0,4,5. An
        // empty slice never extends a run.
        if (!merged.empty() && merged == previous && previousBottom == top) {
            for (size_t k = firstOfRun; k < out.size(); ++k) out[k].bottom = bottom;
        } else {
            firstOfRun = out.size();
            for (auto& [l, r] : merged) out.push_back(RECTL{l, top, r, bottom});
        }
        previous = merged;
        previousBottom = bottom;
    }
    return out;
}

// ---- One-bit pages ------------------------------------------------------------

InkBitmap InkBitmap::From(const SURFOBJ* so)
{
    // Expects a one-bit surface where 1 is white and turns it over, so that 1 is ink, as in a PBM
    // file. The rows are packed from the top without the surface's padding.
    InkBitmap b;
    b.width = so->sizlBitmap.cx;
    b.height = so->sizlBitmap.cy;
    const size_t row = size_t(b.width + 7) / 8;
    b.rows.resize(row * size_t(b.height));
    // Keeps the used bits of the last byte: at width 10 that is 0xFF << 6, cut to 0xC0, the top
    // two bits.
    const BYTE tail = BYTE(b.width % 8 ? 0xFF << (8 - b.width % 8) : 0xFF);
    for (LONG y = 0; y < b.height; ++y) {
        const BYTE* src = static_cast<const BYTE*>(so->pvScan0) + static_cast<long long>(y) * so->lDelta;
        BYTE* dst = &b.rows[size_t(y) * row];
        for (size_t i = 0; i < row; ++i) dst[i] = BYTE(~src[i]);
        // Inverting turns zero padding into ones, which would otherwise count as ink to the right
        // of the page.
        dst[row - 1] &= tail;
    }
    return b;
}

// The rows already have the raw PBM layout and are appended unchanged after the header's final
// line break. The comment must stay on one line, since text after a break would be read as the
// size.
std::string InkBitmap::Pbm(const std::string& comment) const
{
    std::string s = "P4\n";
    if (!comment.empty()) s += "# " + comment + "\n";
    s += std::to_string(width) + " " + std::to_string(height) + "\n";
    s.append(reinterpret_cast<const char*>(rows.data()), rows.size());
    return s;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string* error)
{
    return file::WriteHostFile(path, bytes, error);
}

}  // namespace quorvel::gdi
