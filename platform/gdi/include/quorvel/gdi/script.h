// Page scripts (.page files, described in platform/gdi/FORMATS.md) and their
// playback: through a driver band by band, or by the engine alone onto whole
// pages. A script is read once; its lengths stay in the units it was written
// in until a device gives the resolution.
#pragma once

#include <quorvel/gdi/host.h>
#include <quorvel/gdi/image.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::gdi {

// The units a length is written in.
enum class Unit { kDots, kInch, kMm, kPoint };

// A length as written: the number times 10^6, in its unit.
struct QUORVEL_EXPORT Length {
    long long micro = 0;
    Unit unit = Unit::kDots;
    // Dots at a resolution, rounded to nearest (halves away from zero).
    LONG Dots(ULONG dpi) const;
};

// A point of two lengths.
struct LengthPoint {
    Length x, y;
};

// The device's logical resolution and page; lengths in other units than dots
// are turned into dots with it, and polygon clips are cut to the page.
struct Resolution {
    ULONG x = 300, y = 300;
    LONG pageWidth = 0, pageHeight = 0;
};

// Largest magnitude of a coordinate or size in dots.
inline constexpr LONG kMaxCoordinate = 1 << 20;

// A clip as a line gives it: none, one rectangle, rectangles, or a polygon.
struct ClipSpec {
    enum Kind { kNone, kRect, kRects, kPolygon };
    Kind kind = kNone;
    std::vector<LengthPoint> points;  // rect(s): x, y then w, h; polygon: the corners
};

// A picture a line names, with the bits per pixel it is to be played at.
struct ImageSpec {
    std::string name;
    std::shared_ptr<const Image> image;
    int bpp = 0;  // 0: the picture's own form
};

// A brush as a line gives it: solid, hatched, a one-bit pattern, or a picture.
struct BrushSpec {
    enum Kind { kSolid, kHatch, kPattern, kImage };
    Kind kind = kSolid;
    ULONG color = 0;  // 0x00BBGGRR
    ULONG background = 0xFFFFFF;
    ULONG hatch = 0;
    LONG width = 0, height = 0;
    std::vector<BYTE> rows;  // kPattern: (width + 7) / 8 bytes a row, 1 = ink
    ImageSpec image;         // kImage
    bool bottomUp = false;   // kPattern, kImage: the driver gets a bottom-up surface
};

// A TrueType font as a text line names it; realised per device by the player.
struct FontSpec {
    std::string name;
    std::shared_ptr<const std::string> file;
    double points = 12;
    bool bold = false, italic = false;
    std::optional<XFORML> transform;
    HandleKind handles = HandleKind::kGlyphIndex;
};

class Player;

// One line of a page that draws (or an escape). Ops are made by the reader
// and played per device: Resolve once for its resolution, Realize once with
// the player (fonts), then Play for every band that Bounds meets (escapes:
// once, before the first band).
class QUORVEL_EXPORT ScriptOp {
public:
    virtual ~ScriptOp() = default;
    int line = 0;
    std::shared_ptr<const ClipSpec> clip;
    std::shared_ptr<const BrushSpec> brush;
    LengthPoint brushOrigin;

    // Lengths to dots once a device gives the resolution; fonts realised for the player.
    virtual void Resolve(const Resolution& res) = 0;
    virtual void Realize(Player&) {}
    virtual RECTL Bounds() const = 0;  // page dots, after Resolve and Realize
    virtual bool IsEscape() const { return false; }
    // FALSE when the driver (or the engine) answered FALSE.
    virtual BOOL Play(Player& player) = 0;
};

// One page of a script: where it starts and its ops.
struct ScriptPage {
    int line = 0;
    std::vector<std::unique_ptr<ScriptOp>> ops;
};

// A whole script: the document's name and job, its pages, and the devmode changes between.
struct Script {
    std::string docName = "gdihost";
    DWORD jobId = 1;
    std::vector<ScriptPage> pages;
    // A devmode line runs before the page of this number (0-based); the
    // pages are played in order with these between them.
    std::multimap<size_t, std::vector<BYTE>> devmodes;
};

// Reads a named file a script refers to: its bytes, or nullopt when it cannot, with the
// cause ("PATH: CAUSE") in *error when the reader knows it.
using FileReader = std::function<std::optional<std::string>(const std::string& name, std::string* error)>;
// Files relative to a folder (at most 64 MiB each), through the platform's reader.
QUORVEL_EXPORT FileReader FolderReader(const std::string& folder);

// Reads a script; null with "line N: why" on bad input, or "no page in it" for a script
// without one (an empty file).
QUORVEL_EXPORT std::unique_ptr<Script> ParseScript(std::string_view text, const FileReader& files, std::string* error);

// A devmode file: refused (with the reason) when shorter than the 220-byte
// public part's dmSize + dmDriverExtra say, or when its dmSize is no public
// part's (less than 72 bytes, more than 220).
QUORVEL_EXPORT bool CheckDevmode(const std::string& bytes, std::string* error);
// The devmode's own dmSize + dmDriverExtra bytes of a file that passes CheckDevmode.
QUORVEL_EXPORT std::optional<std::vector<BYTE>> ReadDevmode(const std::string& bytes, std::string* error);

// ---- Playing --------------------------------------------------------------

// What an op plays into: one band of the page (the whole page for a surface
// that does not band). Coordinates of ops are page dots; Player turns them
// into band coordinates.
class QUORVEL_EXPORT Player {
public:
    Player(Device* device, SURFOBJ* surface);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The device and surface played into, and the band: its origin and page rectangle.
    Device* GetDevice() const { return device_; }
    SURFOBJ* Surface() const { return surface_; }
    void SetBand(POINTL origin);
    POINTL Origin() const { return origin_; }
    RECTL Band() const { return band_; }  // page dots

    // Page dots into the band's coordinates.
    RECTL ToBand(const RECTL& r) const;
    POINTL ToBand(POINTL p) const;
    // The clip of a call with these page bounds, cut to the band and in band
    // coordinates; null when nothing of the call is in the band.
    CLIPOBJ* MakeCallClip(const ClipSpec* spec, const RECTL& bounds);
    // The engine objects of specs, made once per player and device.
    BRUSHOBJ* GetBrush(const BrushSpec* spec);
    SURFOBJ* GetImage(const ImageSpec& spec);
    XLATEOBJ* GetImageXlate(const ImageSpec& spec);
    SURFOBJ* GetMask(const ImageSpec& spec);
    // Rectangles of a clip spec in page dots (DC_COMPLEX: the list).
    const std::vector<RECTL>& ClipRectsOf(const ClipSpec* spec);
    // The resolution lengths are resolved at.
    void SetResolution(const Resolution& res);
    const Resolution& GetResolution() const { return res_; }
    // Drops the brushes (a devmode change makes a new device).
    void NewDevice(Device* device, SURFOBJ* surface);
    // The mode every stretch the engine draws for this player takes in place of
    // the call's own, as a driver that forces one would ask; none: the call's.
    void ForceStretchMode(std::optional<ULONG> mode) { stretchMode_ = mode; }
    // The enabled device whose DrvDitherColor answers make the solid brushes of a
    // player that draws by the engine alone (null: the engine's own cells).
    void SetDitherDevice(Device* device) { ditherDevice_ = device; }

    // The drawing calls, through the device (or the engine alone without one).
    BOOL BitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint,
                POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
    BOOL CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint);
    BOOL StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                    POINTL* halftoneOrigin, RECTL* rect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
    ULONG DrawEscape(ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG cjIn, void* in);
    ULONG Escape(ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out);
    BOOL StrokePath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                    LINEATTRS* lineAttrs, MIX mix);
    BOOL FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix, FLONG options);
    BOOL StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush, LINEATTRS* lineAttrs,
                           BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix, FLONG options);
    BOOL TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* foreground,
                 BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, MIX mix);
    // A font realised once for this player's device and resolution; null
    // with the reason when it cannot be (a device font needs a device).
    FONTOBJ* GetFont(const FontSpec* spec, std::string* error);
    FONTOBJ* GetDeviceFont(ULONG face, double points, const std::optional<XFORML>& transform, std::string* error);
    // Lines of text the playback prints (escape results).
    void Print(const std::string& line) { printed_.push_back(line); }
    std::vector<std::string>& Printed() { return printed_; }

private:
    struct Cache;
    Device* device_;
    SURFOBJ* surface_;
    POINTL origin_{0, 0};
    RECTL band_{0, 0, 0, 0};
    Resolution res_;
    std::unique_ptr<Cache> cache_;
    std::vector<std::string> printed_;
    std::optional<ULONG> stretchMode_;
    Device* ditherDevice_ = nullptr;
};

// What a playback through a driver keeps: the bands as pictures, and its most bands.
struct RenderOptions {
    std::string dumpBands;  // folder for each band as PBM, taken just before DrvNextBand; empty: none
    int maxBandsPerPage = 10000;
};

// How a playback went.
struct RenderReport {
    bool started = false;    // DrvStartDoc was called
    std::vector<int> bands;  // per page started
    int pagesCompleted = 0;
    bool aborted = false;  // the document ended with ED_ABORTDOC (or never started)
    std::string reason;    // what ended it early
    std::vector<std::string> printed;
};

// Enables the device and its surface, plays the document and disables both.
QUORVEL_EXPORT RenderReport RenderScript(Device& device, const Script& script, const RenderOptions& options);

// The engine alone draws each page whole: width x height dots at dpi, styled
// lines in style steps of 1 / ReferenceStyleDenominator(dpi) (a 25th of an inch).
// With a stretch mode, every stretch is drawn in it whatever its line says: the
// page a driver that forces one mode on its stretches should print. With a
// dither device (enabled), solid colours take the cells that device answers.
inline LONG ReferenceStyleDenominator(ULONG dpi) { return LONG(dpi >= 50 ? (dpi + 12) / 25 : 1); }
QUORVEL_EXPORT std::vector<InkBitmap> RenderReference(const Script& script, LONG width, LONG height, ULONG dpi,
                                                      std::optional<ULONG> stretchMode = std::nullopt,
                                                      Device* ditherDevice = nullptr);

}  // namespace quorvel::gdi
