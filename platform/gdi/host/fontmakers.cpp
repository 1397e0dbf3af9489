// Fonts and strings the host makes: TrueType realisations, device fonts of a
// device's faces, and strings with their glyph positions.
#include <quorvel/gdi/host.h>

#include "../src/context_private.h"
#include "../src/font_private.h"
#include "../src/rounding_private.h"

#include <algorithm>
#include <cmath>

namespace quorvel::gdi {

namespace {

using detail::FloorDiv;

// 28.4 to whole pixels, to nearest.
LONG Pixels(long long fix) { return LONG(FloorDiv(fix + 8, 16)); }

// 32.32 to 28.4, to nearest.
long long Fix(const LARGE_INTEGER& v)
{
    // HighPart carries the sign and LowPart the 32 fraction bits, joined into one signed 64-bit
    // number.
    const long long whole = (static_cast<long long>(v.HighPart) << 32) | v.LowPart;
    // Going from 32 fraction bits to 4 divides by 2^28; adding half of that first rounds to
    // nearest. An advance of 1.5 is 1.5 * 2^32 and comes out as 24, which is 1.5 * 16.
    return FloorDiv(whole + (1ll << 27), 1ll << 28);
}

}  // namespace

char16_t Code1252ToUnicode(BYTE code) { return detail::Cp1252ToUnicode(code); }

// The FONTOBJ is a member of a detail::Font, so the enclosing object is looked up and destroyed,
// not the member alone.
void FontDeleter::operator()(FONTOBJ* fo) const { detail::DestroyFont(detail::FontOf(fo)); }

// Returns null when the font can't be made; error may be null if the caller doesn't want the
// reason. Without a device the font is left unbound and no glyph mode is asked for.
FontPtr MakeFont(const FontSetup& setup, Device* device, std::string* error)
{
    detail::TrueTypeSetup t;
    t.file = setup.file;
    t.points = setup.points;
    t.dpiX = setup.dpiX;
    t.dpiY = setup.dpiY;
    t.transformed = setup.transform.has_value();
    if (setup.transform) t.transform = *setup.transform;
    t.bold = setup.bold;
    t.italic = setup.italic;
    t.codes = setup.handles == HandleKind::kCode1252;
    std::string why;
    detail::Font* f = detail::NewTrueTypeFont(t, &why);
    if (!f) {
        if (error) *error = why;
        return nullptr;
    }
    // Ownership is taken before the device is asked for the glyph mode, so the font is released
    // whichever way the function is left.
    FontPtr font(&f->fo);
    if (device) {
        f->engineDevice = detail::DeviceOf(device->Hdev());
        f->glyphMode = device->GetGlyphMode(&f->fo);
    }
    return font;
}

// Checks the face and the size before building anything. The font keeps a plain pointer to the
// device, so the device must outlive it.
FontPtr MakeDeviceFont(Device& device, ULONG face, double points, const std::optional<XFORML>& transform,
                       std::string* error)
{
    const Device::Face* found = nullptr;
    // The search runs to the end, so the last face with this number is taken.
    for (const Device::Face& f : device.DeviceFonts())
        if (f.face == face) found = &f;
    if (!found) {
        if (error) *error = "the device has no face " + std::to_string(face);
        return nullptr;
    }
    // A face without metrics stays in the list with the reason it was refused, which is passed on
    // here.
    if (!found->ifi) {
        if (error) *error = "face " + std::to_string(face) + " was refused: " + found->refused;
        return nullptr;
    }
    // Written as a negation so that NaN is refused too: it fails every comparison.
    if (!(points > 0) || points > 1000) {
        if (error) *error = "a device font's size runs from above 0 to 1000 points";
        return nullptr;
    }
    detail::DeviceFontSetup s;
    s.device = detail::DeviceOf(device.Hdev());
    s.face = face;
    s.ifi = found->ifi;
    s.glyphSet = found->glyphs;
    s.driverName = device.Owner().Path();
    s.points = points;
    // A device that reports a resolution of 0 is treated as 300 dpi.
    s.dpiX = device.GdiInfo().ulLogPixelsX ? device.GdiInfo().ulLogPixelsX : 300;
    s.dpiY = device.GdiInfo().ulLogPixelsY ? device.GdiInfo().ulLogPixelsY : 300;
    s.transformed = transform.has_value();
    if (transform) s.transform = *transform;
    detail::Font* f = detail::NewDeviceFont(s);
    // MakeString asks this device for advance widths; with a null host it would fall back to the
    // average width.
    f->host = &device;
    FontPtr font(&f->fo);
    f->glyphMode = device.GetGlyphMode(&f->fo);
    return font;
}

// Gives one handle per UTF-16 unit, so a surrogate pair yields two. A font that isn't recognised
// yields an empty list.
std::vector<HGLYPH> GlyphHandles(FONTOBJ* font, std::u16string_view text)
{
    std::vector<HGLYPH> out;
    detail::Font* f = detail::FontOf(font);
    if (!f) return out;
    for (char16_t c : text) out.push_back(detail::HandleOf(f, c));
    return out;
}

void StringDeleter::operator()(STROBJ* so) const
{
    if (detail::String* s = detail::StringOf(so)) {
        s->magic = 0;
        delete s;
    }
}

// Builds the glyph list in three steps: handles, then positions, then the bounding box. The
// returned STROBJ points into the detail::String around it, which the StringPtr owns. Null means
// the font was not recognised.
StringPtr MakeString(FONTOBJ* font, const StringSetup& setup)
{
    detail::Font* f = detail::FontOf(font);
    if (!f) return nullptr;
    auto s = std::make_unique<detail::String>();
    s->text = setup.text;
    // Handles given by the caller replace those derived from the text, and their number, not the
    // text's length, sets the glyph count.
    const std::vector<HGLYPH> handles = setup.handles.empty() ? GlyphHandles(font, setup.text) : setup.handles;
    const size_t n = handles.size();
    std::vector<POINTL> positions = setup.positions;
    std::vector<LONG> deviceAdvance;  // 12.4, device fonts
    if (f->device) {
        // The driver's advances, asked once per glyph of the font.
        std::vector<HGLYPH> ask;
        // Only widths not yet in the font's cache are asked for, each once: for "aab" with an
        // empty cache, two handles go to the driver.
        for (HGLYPH h : handles)
            if (!f->widths.count(h) && std::find(ask.begin(), ask.end(), h) == ask.end()) ask.push_back(h);
        if (!ask.empty()) {
            std::vector<USHORT> widths(ask.size(), 0);
            auto* host = static_cast<Device*>(f->host);
            const IFIMETRICS ifi = *f->driverIfi;
            // If the driver can't answer, each glyph gets the average width. It is scaled to
            // pixels and times 16 for 12.4: a width of 500 at a scale of 0.1 is 50 pixels, stored
            // as 800. The clamp keeps it within a USHORT.
            if (!host || !host->QueryAdvanceWidths(font, QAW_GETWIDTHS, ask.data(), widths.data(), ULONG(ask.size())))
                std::fill(widths.begin(), widths.end(),
                          USHORT(std::clamp(std::lround(ifi.fwdAveCharWidth * f->xform.m.eM11 * 16), 0l, 65535l)));
            for (size_t i = 0; i < ask.size(); ++i) f->widths[ask[i]] = widths[i];
        }
        for (HGLYPH h : handles) deviceAdvance.push_back(f->widths[h]);
    }
    // The caller's positions are used only if there is one per glyph. Otherwise the pen is kept in
    // 28.4 and rounded per glyph, so rounding errors don't add up: from 0 with advances of 10.5
    // pixels (168), the glyphs land at 0, 11 and 21, not 22.
    if (positions.size() != n) {
        positions.clear();
        long long x = static_cast<long long>(setup.origin.x) * 16, y = static_cast<long long>(setup.origin.y) * 16;
        for (size_t i = 0; i < n; ++i) {
            positions.push_back(POINTL{Pixels(x), Pixels(y)});
            if (f->device) {
                x += deviceAdvance[i];
            } else {
                const GLYPHDATA& d = detail::GlyphOf(f, handles[i])->data;
                x += Fix(d.ptqD.x);
                y += Fix(d.ptqD.y);
            }
        }
    }
    s->glyphs.resize(n);
    s->defs.resize(n);
    bool horizontal = true;
    // If no glyph covers any area, the box stays empty at the origin.
    RECTL box{setup.origin.x, setup.origin.y, setup.origin.x, setup.origin.y};
    bool any = false;
    auto grow = [&](const RECTL& r) {
        // Blank glyphs are skipped, and the first real rectangle replaces the box, so the origin
        // is not pulled in.
        if (r.left >= r.right || r.top >= r.bottom) return;
        if (!any) {
            box = r;
            any = true;
            return;
        }
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    };
    for (size_t i = 0; i < n; ++i) {
        GLYPHPOS& gp = s->glyphs[i];
        gp.hg = handles[i];
        gp.ptl = positions[i];
        horizontal = horizontal && positions[i].y == positions[0].y;
        if (f->device) {
            // There is no bitmap for a device font glyph, so its box comes from the scaled
            // ascender and descender and the advance. Y grows downwards, hence the minus for the
            // top.
            gp.pgdf = nullptr;
            const IFIMETRICS ifi = *f->driverIfi;
            const LONG up = LONG(std::lround(ifi.fwdWinAscender * f->xform.m.eM22));
            const LONG down = LONG(std::lround(ifi.fwdWinDescender * f->xform.m.eM22));
            grow(RECTL{gp.ptl.x, gp.ptl.y - up, gp.ptl.x + Pixels(deviceAdvance[i]), gp.ptl.y + down});
        } else {
            detail::CachedGlyph* g = detail::GlyphOf(f, handles[i]);
            s->defs[i].pgb = g->Bits();
            // The pointer stays good because defs got its full size above; growing it later would
            // leave these pointers dangling.
            gp.pgdf = &s->defs[i];
            const RECTL& ink = g->data.rclInk;
            grow(RECTL{gp.ptl.x + ink.left, gp.ptl.y + ink.top, gp.ptl.x + ink.right, gp.ptl.y + ink.bottom});
        }
    }
    STROBJ& so = s->so;
    so.cGlyphs = ULONG(n);
    so.flAccel = setup.accel ? *setup.accel
                             : (horizontal ? FLONG(SO_HORIZONTAL) : 0) |
                                   (setup.positions.empty() ? FLONG(SO_FLAG_DEFAULT_PLACEMENT) : 0);
    so.rclBkGround = box;
    s->batch = setup.batch;
    // In batch mode pgp is null, which tells a driver to enumerate the glyphs. They stay in
    // s->glyphs either way.
    so.pgp = setup.batch ? nullptr : s->glyphs.data();
    so.pwszOrg = s->text.data();
    so.ulCodePage = setup.codePage;
    return StringPtr(&s.release()->so);
}

}  // namespace quorvel::gdi
