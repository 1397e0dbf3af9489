// Playing a script: per page DrvStartPage, the escapes, then every band (or
// one pass and DrvSendPage on a surface that does not band), each drawing call
// moved into the band with its clip cut to it.
#include <quorvel/core/codepage.h>
#include <quorvel/gdi/script.h>

#include "../src/objects_private.h"
#include "script_private.h"

#include <filesystem>
#include <tuple>

namespace quorvel::gdi {

// What the ops ask for repeatedly, made once and then lent out as raw pointers. The keys are
// mostly addresses of specs and images, so the script must outlive the player and its specs must
// not change in between.
struct Player::Cache {
    std::map<const BrushSpec*, BrushPtr> brushes;
    std::map<std::pair<const Image*, int>, std::pair<SurfacePtr, XlatePtr>> images;
    std::map<const Image*, SurfacePtr> masks;
    std::map<const ClipSpec*, std::vector<RECTL>> clips;
    // Holds the clip of the latest call alone. The next MakeCallClip that builds one frees it, so
    // an op must not keep the pointer after Play.
    ClipPtr callClip;
    std::map<const FontSpec*, FontPtr> fonts;
    std::map<std::tuple<ULONG, double, std::string>, FontPtr> deviceFonts;
};

// The surface must not be null, because SetBand reads its size; the device may be, and drawing
// then goes to the engine.
Player::Player(Device* device, SURFOBJ* surface) : device_(device), surface_(surface), cache_(new Cache)
{
    SetBand(POINTL{0, 0});
}

Player::~Player() = default;

void Player::SetBand(POINTL origin)
{
    origin_ = origin;
    // The band is kept in page dots with exclusive right and bottom. A surface 800 by 100 at
    // origin 0,200 covers rows 200 to 299.
    band_ = RECTL{origin.x, origin.y, origin.x + surface_->sizlBitmap.cx, origin.y + surface_->sizlBitmap.cy};
}

void Player::SetResolution(const Resolution& res)
{
    // Fonts are made for one resolution, so they go when it changes. They stay otherwise, which
    // spares making them again for each page.
    if (res.x != res_.x || res.y != res_.y) {
        cache_->fonts.clear();
        cache_->deviceFonts.clear();
    }
    res_ = res;
    // Clip rectangles go each time, as they depend on the page size as well as the dots. Brushes
    // and images depend on neither and stay.
    cache_->clips.clear();
}

void Player::NewDevice(Device* device, SURFOBJ* surface)
{
    // Brushes and fonts were made with the device and cannot be carried over. Images, masks and
    // clip rectangles are made without it and remain.
    cache_->brushes.clear();
    cache_->callClip.reset();
    cache_->fonts.clear();
    cache_->deviceFonts.clear();
    device_ = device;
    surface_ = surface;
    SetBand(POINTL{0, 0});
}

RECTL Player::ToBand(const RECTL& r) const
{
    return RECTL{r.left - origin_.x, r.top - origin_.y, r.right - origin_.x, r.bottom - origin_.y};
}

POINTL Player::ToBand(POINTL p) const { return POINTL{p.x - origin_.x, p.y - origin_.y}; }

const std::vector<RECTL>& Player::ClipRectsOf(const ClipSpec* spec)
{
    // The rectangles are kept in page dots, so one entry serves all bands until SetResolution
    // clears it.
    auto it = cache_->clips.find(spec);
    if (it != cache_->clips.end()) return it->second;
    std::vector<RECTL> rects;
    if (spec->kind == ClipSpec::kPolygon) {
        std::vector<POINTL> points;
        for (const LengthPoint& p : spec->points) points.push_back(script_detail::PointOf(p, res_));
        // The page rectangle bounds the polygon, which keeps a shape reaching far off the page
        // from yielding rectangles nobody can see.
        rects = PolygonRects(points, RECTL{0, 0, res_.pageWidth, res_.pageHeight});
    } else {
        // Points come in pairs, a corner and then a size. A last point without a partner is passed
        // over, and empty rectangles are dropped.
        for (size_t i = 0; i + 1 < spec->points.size(); i += 2) {
            const RECTL r = script_detail::RectOf(spec->points[i], spec->points[i + 1], res_);
            if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
        }
        if (spec->kind == ClipSpec::kRects) rects = RegionRects(rects);
    }
    return cache_->clips.emplace(spec, std::move(rects)).first->second;
}

CLIPOBJ* Player::MakeCallClip(const ClipSpec* spec, const RECTL& bounds)
{
    RECTL inBand;
    // Null tells the op that nothing of it shows here, and the ops answer TRUE to that.
    if (!detail::Intersect(bounds, band_, &inBand)) return nullptr;
    if (!spec || spec->kind == ClipSpec::kNone) {
        // An op wholly inside the band needs no clipping and gets a trivial clip; one that crosses
        // an edge is cut to the band. With a band of rows 100 to 200, bounds of rows 80 to 150
        // give a DC_RECT clip of 0 to 100 in band rows.
        const bool inside = bounds.left >= band_.left && bounds.top >= band_.top && bounds.right <= band_.right &&
                            bounds.bottom <= band_.bottom;
        cache_->callClip = inside ? MakeClip(DC_TRIVIAL, ToBand(bounds)) : MakeClip(DC_RECT, ToBand(band_));
        return cache_->callClip.get();
    }
    const std::vector<RECTL>& rects = ClipRectsOf(spec);
    RECTL cut, meet;
    if (spec->kind == ClipSpec::kRect) {
        // The rectangle can be missing, lie outside the band, or miss the op within the band; each
        // case leaves nothing to draw. The clip handed on is cut to the band but not to the op's
        // bounds.
        if (rects.empty() || !detail::Intersect(rects[0], band_, &cut) || !detail::Intersect(cut, bounds, &meet))
            return nullptr;
        cache_->callClip = MakeClip(DC_RECT, ToBand(cut));
        return cache_->callClip.get();
    }
    std::vector<RECTL> list;
    bool meets = false;
    for (const RECTL& r : rects) {
        if (!detail::Intersect(r, band_, &cut)) continue;
        // meets records whether some rectangle touches the op. The list still takes each one that
        // lies in the band, so the driver sees the whole clip region there.
        meets = meets || detail::Intersect(cut, bounds, &meet);
        list.push_back(ToBand(cut));
    }
    if (!meets) return nullptr;
    cache_->callClip = MakeClip(DC_COMPLEX, RECTL{}, list);
    return cache_->callClip.get();
}

BRUSHOBJ* Player::GetBrush(const BrushSpec* spec)
{
    // A brush that could not be made is stored as null too, so it is not tried again before the
    // next NewDevice.
    auto it = cache_->brushes.find(spec);
    if (it != cache_->brushes.end()) return it->second.get();
    BrushPtr b;
    switch (spec->kind) {
        // A solid colour is the one kind that can borrow ditherDevice_, so a run without a device
        // can still dither as that device would.
        case BrushSpec::kSolid: b = MakeSolidBrush(spec->color, device_ ? device_ : ditherDevice_); break;
        case BrushSpec::kHatch: b = MakeHatchBrush(spec->hatch, spec->color, spec->background, device_); break;
        case BrushSpec::kPattern: {
            SurfacePtr s = MakeSurface(BMF_1BPP, spec->width, spec->height, {0, 0xFFFFFF});
            // Each row fills whole bytes with the leftmost pixel in the highest bit. At width 10 a
            // row takes 2 bytes, and pixel 9 is found in byte 1 under a shift of 6. A set bit is
            // stored as 0, which is black in the palette above.
            const size_t row = size_t(spec->width + 7) / 8;
            for (LONG y = 0; y < spec->height; ++y)
                for (LONG x = 0; x < spec->width; ++x)
                    SetPixel(s.get(), x, y, !((spec->rows[size_t(y) * row + size_t(x / 8)] >> (7 - x % 8)) & 1));
            b = MakePatternBrush(s.get(), nullptr, device_, spec->bottomUp);
            break;
        }
        case BrushSpec::kImage:
            b = MakePatternBrush(GetImage(spec->image), GetImageXlate(spec->image), device_, spec->bottomUp);
            break;
    }
    return cache_->brushes.emplace(spec, std::move(b)).first->second.get();
}

SURFOBJ* Player::GetImage(const ImageSpec& spec)
{
    // The depth is part of the key, as one image asked for at two depths needs two surfaces and
    // two translations.
    auto key = std::make_pair(spec.image.get(), spec.bpp);
    auto it = cache_->images.find(key);
    if (it == cache_->images.end()) {
        SurfacePtr s = ImageSurface(*spec.image, spec.bpp);
        // The translation is made from the surface, so the two are built and kept together;
        // without a surface both are null.
        XlatePtr x = s ? MakeXlate(s.get()) : nullptr;
        it = cache_->images.emplace(key, std::make_pair(std::move(s), std::move(x))).first;
    }
    return it->second.first.get();
}

XLATEOBJ* Player::GetImageXlate(const ImageSpec& spec)
{
    // Makes sure the entry exists, so the lookup below finds it and does not add an empty one.
    GetImage(spec);
    return cache_->images[std::make_pair(spec.image.get(), spec.bpp)].second.get();
}

SURFOBJ* Player::GetMask(const ImageSpec& spec)
{
    // The mask does not depend on the depth, so the image alone is the key. A mask that failed
    // stays null and is tried again at the next call.
    auto& m = cache_->masks[spec.image.get()];
    if (!m) m = MaskSurface(*spec.image);
    return m.get();
}

BOOL Player::BitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint,
                    POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4)
{
    // With a device the call goes to the driver; without one the engine draws on the player's
    // surface. The drawing calls below follow the same split, so an op plays the same way in both
    // runs.
    if (device_)
        return device_->BitBlt(source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
    return EngBitBlt(surface_, source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
}

BOOL Player::CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint)
{
    if (device_) return device_->CopyBits(source, clip, xlate, rect, sourcePoint);
    return EngCopyBits(surface_, source, clip, xlate, rect, sourcePoint);
}

BOOL Player::StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                        POINTL* halftoneOrigin, RECTL* rect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode)
{
    if (device_)
        return device_->StretchBlt(source, mask, clip, xlate, ca, halftoneOrigin, rect, sourceRect, maskPoint, mode);
    // A forced stretch mode counts just here, on the engine's path; a device gets the mode the
    // script asked for.
    return EngStretchBlt(surface_, source, mask, clip, xlate, ca, halftoneOrigin, rect, sourceRect, maskPoint,
                         stretchMode_.value_or(mode));
}

BOOL Player::StrokePath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                        LINEATTRS* lineAttrs, MIX mix)
{
    if (device_) return device_->StrokePath(path, clip, xform, brush, brushOrigin, lineAttrs, mix);
    return EngStrokePath(surface_, path, clip, xform, brush, brushOrigin, lineAttrs, mix);
}

BOOL Player::FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix, FLONG options)
{
    if (device_) return device_->FillPath(path, clip, brush, brushOrigin, mix, options);
    return EngFillPath(surface_, path, clip, brush, brushOrigin, mix, options);
}

BOOL Player::StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                               LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix, FLONG options)
{
    if (device_)
        return device_->StrokeAndFillPath(path, clip, xform, strokeBrush, lineAttrs, fillBrush, brushOrigin, mix,
                                          options);
    return EngStrokeAndFillPath(surface_, path, clip, xform, strokeBrush, lineAttrs, fillBrush, brushOrigin, mix,
                                options);
}

BOOL Player::TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* foreground,
                     BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, MIX mix)
{
    if (device_) return device_->TextOut(string, font, clip, extra, opaque, foreground, opaqueBrush, brushOrigin, mix);
    return EngTextOut(surface_, string, font, clip, extra, opaque, foreground, opaqueBrush, brushOrigin, mix);
}

FONTOBJ* Player::GetFont(const FontSpec* spec, std::string* error)
{
    auto it = cache_->fonts.find(spec);
    if (it != cache_->fonts.end()) return it->second.get();
    FontSetup setup;
    setup.file = spec->file;
    setup.points = spec->points;
    setup.dpiX = res_.x;
    setup.dpiY = res_.y;
    setup.transform = spec->transform;
    setup.bold = spec->bold;
    setup.italic = spec->italic;
    setup.handles = spec->handles;
    FontPtr font = MakeFont(setup, device_, error);
    // A failure is not stored, so each later request tries again and fills in the error anew.
    if (!font) return nullptr;
    return cache_->fonts.emplace(spec, std::move(font)).first->second.get();
}

FONTOBJ* Player::GetDeviceFont(ULONG face, double points, const std::optional<XFORML>& transform, std::string* error)
{
    if (!device_) {
        *error = "device fonts need a device";
        return nullptr;
    }
    // An empty text means that no transform was given, which keeps it apart from an identity
    // spelled out. Offsets are not part of the key.
    std::string t;
    if (transform)
        t = std::to_string(transform->eM11) + "," + std::to_string(transform->eM12) + "," +
            std::to_string(transform->eM21) + "," + std::to_string(transform->eM22);
    const auto key = std::make_tuple(face, points, t);
    auto it = cache_->deviceFonts.find(key);
    if (it != cache_->deviceFonts.end()) return it->second.get();
    FontPtr font = MakeDeviceFont(*device_, face, points, transform, error);
    if (!font) return nullptr;
    return cache_->deviceFonts.emplace(key, std::move(font)).first->second.get();
}

ULONG Player::DrawEscape(ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG cjIn, void* in)
{
    // Without a device there is nobody to take the escape, and the answer is 0, the usual sign for
    // not supported.
    return device_ ? device_->DrawEscape(escape, clip, rect, cjIn, in) : 0;
}

ULONG Player::Escape(ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out)
{
    return device_ ? device_->Escape(escape, cjIn, in, cjOut, out) : 0;
}

namespace {

Resolution ResolutionOf(const Device& d)
{
    const GDIINFO& g = d.GdiInfo();
    Resolution r;
    // A driver that reports no resolution is taken to have 300 dots an inch, so lengths do not all
    // shrink to nothing.
    r.x = g.ulLogPixelsX ? g.ulLogPixelsX : 300;
    r.y = g.ulLogPixelsY ? g.ulLogPixelsY : 300;
    // The limit is applied while the value is still unsigned, before a large one could turn
    // negative as a LONG.
    r.pageWidth = LONG(std::min<ULONG>(g.ulHorzRes, kMaxCoordinate));
    r.pageHeight = LONG(std::min<ULONG>(g.ulVertRes, kMaxCoordinate));
    return r;
}

// Plays the drawing ops of a page that meet the player's band.
BOOL PlayBand(Player& player, const ScriptPage& page)
{
    RECTL meet;
    for (const auto& op : page.ops) {
        // Escapes belong to the page and not to a band, and PlayPage has sent them already. Ops
        // whose bounds miss the band are skipped before they build any objects.
        if (op->IsEscape() || !detail::Intersect(op->Bounds(), player.Band(), &meet)) continue;
        if (!op->Play(player)) return FALSE;
    }
    return TRUE;
}

// The run stops, and says why; false.
bool Stop(RenderReport& report, const std::string& why)
{
    // Returning false lets callers record the reason and leave in one statement.
    report.aborted = true;
    report.reason = why;
    return false;
}

// The devmode changes before page k (after the last page at k = its count).
bool ChangeDevmodes(Device& device, Player& player, const Script& script, size_t k, const std::u16string& name,
                    RenderReport& report)
{
    // Several changes can stand before the same page; they are applied in the order the script
    // holds them.
    auto [from, to] = script.devmodes.equal_range(k);
    for (auto it = from; it != to; ++it) {
        // Lets go of the brushes and fonts made with the device before Reset changes it. After
        // Reset the player takes over the new surface, provided there is one, because SetBand
        // reads its size.
        player.NewDevice(&device, device.Surface());
        const bool reset = device.Reset(it->second, name.c_str(), script.jobId);
        if (device.Surface()) player.NewDevice(&device, device.Surface());
        if (!reset) return Stop(report, "the devmode change failed");
    }
    return true;
}

// The band as the driver left it, into the folder the bands are asked for in.
bool DumpBand(Device& device, const RenderOptions& options, size_t k, int band, POINTL origin, std::string* why)
{
    // Pages and bands are both numbered from 1: k is raised here, and the band count was raised
    // before the call. The first file is page1-band1.pbm.
    const std::string file =
        options.dumpBands + "/page" + std::to_string(k + 1) + "-band" + std::to_string(band) + ".pbm";
    return WriteFileAtomic(
        file,
        InkBitmap::From(device.Surface()).Pbm("origin " + std::to_string(origin.x) + " " + std::to_string(origin.y)),
        why);
}

// Page k band by band, as the driver gives them.
bool PlayBands(Device& device, Player& player, const ScriptPage& page, size_t k, const RenderOptions& options,
               RenderReport& report)
{
    const std::string number = std::to_string(k + 1);
    POINTL origin{0, 0};
    if (!device.StartBanding(&origin)) return Stop(report, "DrvStartBanding refused page " + number);
    // An origin of -1,-1 is the driver's sign that the page has no more bands; given at the start,
    // it means that no band is played.
    while (!(origin.x == -1 && origin.y == -1)) {
        // Tested before the band is played, so a driver that never ends its page is stopped. With
        // a limit of 50, fifty bands are played and the origin of the next one ends the run.
        if (report.bands.back() >= options.maxBandsPerPage)
            return Stop(report, "the driver gave more than " + std::to_string(options.maxBandsPerPage) + " bands");
        player.SetBand(origin);
        if (!PlayBand(player, page)) return Stop(report, "a drawing call failed on page " + number);
        ++report.bands.back();
        std::string why;
        // The dumps asked for are part of the run: one lost ends it.
        if (!options.dumpBands.empty() && !DumpBand(device, options, k, report.bands.back(), origin, &why))
            return Stop(report, "cannot write " + why);
        // DrvNextBand hands over the finished band and overwrites origin, so drawing and dumping
        // must both be done by now.
        if (!device.NextBand(&origin)) return Stop(report, "DrvNextBand refused page " + number);
    }
    return true;
}

// Page k: started, its escapes, then its bands (or one pass and DrvSendPage on a surface
// that does not band).
bool PlayPage(Device& device, Player& player, const ScriptPage& page, size_t k, const RenderOptions& options,
              RenderReport& report)
{
    // Read again for each page, as a devmode change may have altered the resolution or the page
    // size.
    const Resolution res = ResolutionOf(device);
    player.SetResolution(res);
    // The order matters: SetResolution drops outdated fonts, Resolve turns lengths into dots, and
    // Realize lays out text from those dots with fonts from the player.
    for (const auto& op : page.ops) op->Resolve(res);
    for (const auto& op : page.ops) op->Realize(player);
    report.bands.push_back(0);
    const std::string number = std::to_string(k + 1);
    if (!device.StartPage()) return Stop(report, "DrvStartPage refused page " + number);
    // The page before may have left the player at its last band, which would shift the single pass
    // of a surface that does not band.
    player.SetBand(POINTL{0, 0});
    // The answers are not looked at here, so an escape cannot stop the page.
    for (const auto& op : page.ops)
        if (op->IsEscape()) op->Play(player);
    if (device.Banding()) {
        if (!PlayBands(device, player, page, k, options, report)) return false;
    } else if (!PlayBand(player, page)) {
        return Stop(report, "a drawing call failed on page " + number);
    } else if (!device.SendPage()) {
        return Stop(report, "DrvSendPage refused page " + number);
    }
    ++report.pagesCompleted;
    return true;
}

}  // namespace

RenderReport RenderScript(Device& device, const Script& script, const RenderOptions& options)
{
    RenderReport report;
    if (!device.Enable()) {
        Stop(report, "DrvEnablePDEV refused");
        return report;
    }
    if (!device.EnableSurface()) {
        Stop(report, "DrvEnableSurface gave no surface of the engine's");
        // Enable has succeeded by now, so it has to be undone before leaving.
        device.Disable();
        return report;
    }
    const std::u16string name = codepage::Utf8ToUtf16(script.docName);
    {
        // The block ends the player's life before the surface and the device are disabled, since
        // its cached brushes and fonts were made with them.
        Player player(&device, device.Surface());
        report.started = true;
        bool ok = device.StartDoc(name.c_str(), script.jobId) != FALSE;
        if (!ok) Stop(report, "DrvStartDoc refused");
        // Runs one step past the last page, so that devmode changes placed after it are still
        // made; the break then leaves before a page is looked up.
        for (size_t k = 0; ok && k <= script.pages.size(); ++k) {
            ok = ChangeDevmodes(device, player, script, k, name, report);
            if (!ok || k == script.pages.size()) break;
            ok = PlayPage(device, player, script.pages[k], k, options, report);
        }
        report.printed = std::move(player.Printed());
        // A run ended by Stop closes the document with ED_ABORTDOC, telling the driver to drop the
        // job and not to finish it.
        if (device.Surface()) device.EndDoc(report.aborted ? FLONG(ED_ABORTDOC) : FLONG(0));
    }
    device.DisableSurface();
    device.Disable();
    return report;
}

std::vector<InkBitmap> RenderReference(const Script& script, LONG width, LONG height, ULONG dpi,
                                       std::optional<ULONG> stretchMode, Device* ditherDevice)
{
    std::vector<InkBitmap> pages;
    SurfacePtr page = MakeSurface(BMF_1BPP, width, height);
    if (!page) return pages;
    // The null device sends each drawing call to the engine, and no escape reaches a driver.
    Player player(nullptr, page.get());
    player.ForceStretchMode(stretchMode);
    player.SetDitherDevice(ditherDevice);
    Resolution res;
    res.x = res.y = dpi;
    res.pageWidth = width;
    res.pageHeight = height;
    player.SetResolution(res);
    // The engine's own page steps styles in units of a 25th of an inch.
    SetStyleSteps(page.get(), 1, 1, ReferenceStyleDenominator(dpi));
    for (const ScriptPage& p : script.pages) {
        // One surface serves all pages, so the ink of the page before has to be wiped first.
        FillWhite(page.get());
        for (const auto& op : p.ops) op->Resolve(res);
        for (const auto& op : p.ops) op->Realize(player);
        // The band stays at the page's origin and covers the whole surface, so one pass draws the
        // page. Its answer is not looked at, and each page yields a bitmap.
        PlayBand(player, p);
        pages.push_back(InkBitmap::From(page.get()));
    }
    return pages;
}

}  // namespace quorvel::gdi
