// The host side of the graphics engine, for gdihost and for tests and benches
// that call a driver's entries directly: load a driver, enable a device, bind
// a sink to its printer handle, make engine objects (surfaces, colour
// translations, brushes, clips, paths, transforms, line attributes, fonts and
// strings). Scripts and their playback are in script.h.
#pragma once

#include <quorvel/gdi/calllog.h>
#include <quorvel/gdi/engine.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::gdi {

// ---- Output to the printer ------------------------------------------------

// Where a printer handle's output goes.
class QUORVEL_EXPORT Sink {
public:
    virtual ~Sink() = default;
    // Takes up to `size` bytes; *written says how many. FALSE: refused.
    virtual BOOL Write(const BYTE* data, DWORD size, DWORD* written) = 0;
};

// Counts what it is given and keeps nothing.
class QUORVEL_EXPORT CountingSink : public Sink {
public:
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override;
    long long Bytes() const { return bytes_; }
    long Calls() const { return calls_; }

private:
    long long bytes_ = 0;
    long calls_ = 0;
};

// Faults on the way to another sink. Calls are counted from 1.
struct SinkFaults {
    long failCall = 0;         // this call writes nothing and answers FALSE
    long shortCall = 0;        // this call writes one byte less and answers TRUE
    long long failAfter = -1;  // the call that crosses this many bytes writes what fits; it and all later answer FALSE
    bool Any() const { return failCall > 0 || shortCall > 0 || failAfter >= 0; }
};

// Another sink with the faults of SinkFaults on its way.
class QUORVEL_EXPORT FaultySink : public Sink {
public:
    FaultySink(Sink& inner, SinkFaults faults) : inner_(inner), faults_(faults) {}
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override;

private:
    Sink& inner_;
    SinkFaults faults_;
    long calls_ = 0;
    long long bytes_ = 0;
    bool broken_ = false;
};

// The sink EngWritePrinter writes to for a printer handle; null unbinds.
QUORVEL_EXPORT void BindSink(HANDLE printer, Sink* sink);

// Live pool blocks by tag (four characters), tags with none left out.
QUORVEL_EXPORT std::map<std::string, long> LivePoolBlocks();

// ---- Drivers and devices --------------------------------------------------

// Limits the engine puts on one device, for the tests of its refusals.
struct EngineOptions {
    unsigned long long bandLimit = 0;  // bitmaps above this many bytes are refused; 0: no limit
    bool refuseBanding = false;        // EngMarkBandingSurface answers FALSE
};

// The name of an entry of the table ("DrvBitBlt"), or null for an unknown index.
QUORVEL_EXPORT const char* EntryName(ULONG index);

// A driver library loaded and enabled.
class QUORVEL_EXPORT Driver {
public:
    // Loads the library (a Windows path is resolved under the machine root
    // first) and calls DrvEnableDriver (0x20000). Null with a message when
    // the library or its entry is missing or the driver refuses.
    static std::unique_ptr<Driver> Load(const std::string& path, CallLog* log, std::string* error);
    ~Driver();  // DrvDisableDriver when the table has it, the engine memory, the library

    // Its path, its entries by index, its table, and the interface version it answered.
    const std::string& Path() const { return path_; }
    PFN Entry(ULONG index) const;
    const std::vector<DRVFN>& Table() const { return table_; }
    ULONG Version() const { return version_; }

    struct Internals;
    Internals* Inside() const { return inside_.get(); }

private:
    Driver() = default;
    std::string path_;
    void* library_ = nullptr;
    std::vector<DRVFN> table_;
    ULONG version_ = 0;
    std::unique_ptr<Internals> inside_;
};

// What a device is made from: the printer, its description, a devmode, the limits.
struct DeviceSetup {
    std::string printerName;    // the device name and the data store's printer
    std::string dataFile;       // the description path, as given
    std::vector<BYTE> devmode;  // empty: none
    EngineOptions options;
};

// A device of a driver over one printer, driven through its entries as the engine does.
class QUORVEL_EXPORT Device {
public:
    // Opens the printer's data and binds `sink` (may be null) to it.
    Device(Driver& driver, DeviceSetup setup, Sink* sink, CallLog* log);
    ~Device();  // disables what is still enabled, unbinds the sink
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // DrvEnablePDEV and DrvCompletePDEV; false when the driver refused.
    bool Enable();
    // DrvEnableSurface; false when it gave no surface the engine made.
    bool EnableSurface();
    void DisableSurface();
    void Disable();
    // A devmode change between pages: DrvEnablePDEV (new), DrvCompletePDEV,
    // DrvResetPDEV (old, new), DrvDisableSurface and DrvDisablePDEV (old),
    // DrvEnableSurface and DrvStartDoc (new). False when a step failed; the
    // new device is then dropped or the old one is gone, as the step says.
    bool Reset(const std::vector<BYTE>& devmode, const WCHAR* docName, DWORD jobId);

    // What the enabled device has: its handles and surface, the records the driver filled, its
    // hooks and banding, and what it was made from.
    HDEV Hdev() const;
    DHPDEV Dhpdev() const;
    SURFOBJ* Surface() const;  // null before EnableSurface
    HANDLE Printer() const;
    const GDIINFO& GdiInfo() const;
    const DEVINFO& DevInfo() const;
    FLONG Hooks() const;   // what EngAssociateSurface recorded
    bool Banding() const;  // EngMarkBandingSurface succeeded
    Driver& Owner() const { return driver_; }
    CallLog* Log() const;
    const DeviceSetup& Setup() const;

    // The document, page and band calls, and escapes.
    BOOL StartDoc(const WCHAR* name, DWORD jobId);
    BOOL EndDoc(FLONG flags);
    BOOL StartPage();
    BOOL SendPage();
    BOOL StartBanding(POINTL* origin);
    BOOL NextBand(POINTL* origin);
    ULONG Escape(ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out);
    // Drawing calls: the driver's entry when the surface hooks them, the
    // engine otherwise, and also when the hooked entry is missing (counted in
    // MissingEntries by the entry's name).
    BOOL BitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint,
                POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
    BOOL CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint);
    BOOL StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                    POINTL* halftoneOrigin, RECTL* rect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
    // DrvDrawEscape (and Escape): 0 without the entry, counted in MissingEntries.
    ULONG DrawEscape(ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG cjIn, void* in);
    // Paths: the driver's entry when the surface hooks it and the device's
    // caps allow (Beziers need GCAPS_BEZIERS, else they arrive as lines; a
    // geometric line needs GCAPS_GEOMETRICWIDE, else its outline goes to
    // FillPath; a fill mode needs its GCAPS_..FILL, else the engine fills).
    BOOL StrokePath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                    LINEATTRS* lineAttrs, MIX mix);
    BOOL FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix, FLONG options);
    // Hooked but not allowed by the caps: FillPath, then StrokePath.
    BOOL StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush, LINEATTRS* lineAttrs,
                           BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix, FLONG options);
    // DrvTextOut when hooked; without GCAPS_OPAQUERECT the engine fills the
    // opaque rectangle first and passes none.
    BOOL TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* foreground,
                 BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, MIX mix);
    // The font queries, each a plain call of the entry (null, -1 or FALSE
    // and counted in MissingEntries without it).
    ULONG GetGlyphMode(FONTOBJ* font);
    IFIMETRICS* QueryFont(ULONG face, ULONG_PTR* id);
    void* QueryFontTree(ULONG face, ULONG mode, ULONG_PTR* id);
    LONG QueryFontData(FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer, ULONG size);
    BOOL QueryAdvanceWidths(FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count);

    // The device's fonts as the engine sees them: DEVINFO's cFonts faces,
    // each asked once per enabled device with DrvQueryFont (its IFIMETRICS
    // checked) and DrvQueryFontTree (QFT_GLYPHSET). None without DrvQueryFont.
    struct Face {
        ULONG face = 0;
        const IFIMETRICS* ifi = nullptr;  // null: refused
        std::string where;                // where the driver's record lies (MemoryKind)
        std::string refused;              // why
        const FD_GLYPHSET* glyphs = nullptr;
    };
    const std::vector<Face>& DeviceFonts();
    const std::map<std::string, long>& MissingEntries() const;

    // Makes this device's run context current on this thread while in scope
    // (the calls above do it themselves; makers of brushes need it).
    class QUORVEL_EXPORT Scope {
    public:
        explicit Scope(const Device& device);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        void* saved_;
    };

    struct Impl;

private:
    Driver& driver_;
    std::unique_ptr<Impl> impl_;
};

// ---- Engine objects the host makes ----------------------------------------

// A surface the host made, owned; each object below has such an owner, which frees it as
// the engine does.
struct QUORVEL_EXPORT SurfaceDeleter {
    void operator()(SURFOBJ* so) const;
};
using SurfacePtr = std::unique_ptr<SURFOBJ, SurfaceDeleter>;

// A top-down bitmap in engine memory, zeroed; an indexed format may carry its
// palette (0x00BBGGRR), which a translation made from it takes over.
QUORVEL_EXPORT SurfacePtr MakeSurface(ULONG format, LONG cx, LONG cy, const std::vector<ULONG>& palette = {});
// A pixel's value in the surface's format, read and written.
QUORVEL_EXPORT ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y);
QUORVEL_EXPORT void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG value);
// Fills a 1-bpp surface white (the driver's job on a band).
QUORVEL_EXPORT void FillWhite(SURFOBJ* so);

// A colour translation the host made, owned.
struct QUORVEL_EXPORT XlateDeleter {
    void operator()(XLATEOBJ* xo) const;
};
using XlatePtr = std::unique_ptr<XLATEOBJ, XlateDeleter>;

// The translation of a surface's pixels to colours: its palette as the table
// (an indexed surface without one: a grey ramp; 1 bpp: black, white), direct
// for 16, 24 and 32 bpp.
QUORVEL_EXPORT XlatePtr MakeXlate(const SURFOBJ* source);
QUORVEL_EXPORT XlatePtr MakeXlateTable(ULONG sourceFormat, const std::vector<ULONG>& table);

// A brush the host made, owned.
struct QUORVEL_EXPORT BrushDeleter {
    void operator()(BRUSHOBJ* bo) const;
};
using BrushPtr = std::unique_ptr<BRUSHOBJ, BrushDeleter>;

// A solid colour (0x00BBGGRR): black and white are solid; any other colour
// goes to the device's DrvDitherColor (when it has one) and becomes a pattern.
// Without a device the engine's Bayer cell is used.
QUORVEL_EXPORT BrushPtr MakeSolidBrush(ULONG color, Device* device);
// Hatch style 0-5 in a colour over a background.
QUORVEL_EXPORT BrushPtr MakeHatchBrush(ULONG hatch, ULONG color, ULONG background, Device* device);
// A pattern of any format, copied, with its translation (null: made from it).
// The driver is handed the copy as a top-down surface, or as a bottom-up one
// (last row first in memory, pvScan0 on the top row, negative lDelta).
QUORVEL_EXPORT BrushPtr MakePatternBrush(const SURFOBJ* pattern, const XLATEOBJ* xlate, Device* device,
                                         bool bottomUp = false);

// A clip the host made, owned.
struct QUORVEL_EXPORT ClipDeleter {
    void operator()(CLIPOBJ* co) const;
};
using ClipPtr = std::unique_ptr<CLIPOBJ, ClipDeleter>;

// DC_TRIVIAL (bounds only), DC_RECT (bounds is the rectangle) or DC_COMPLEX
// (the rectangles; bounds is computed).
QUORVEL_EXPORT ClipPtr MakeClip(BYTE complexity, const RECTL& bounds, const std::vector<RECTL>& rects = {});
// The rectangles of a polygon's inside (alternate rule, pixel centres),
// within `limit`, top to bottom and left to right, rows of equal spans merged.
QUORVEL_EXPORT std::vector<RECTL> PolygonRects(const std::vector<POINTL>& points, const RECTL& limit);
// The union of rectangles as rectangles that do not overlap, in the same order.
QUORVEL_EXPORT std::vector<RECTL> RegionRects(const std::vector<RECTL>& rects);

// ---- One-bit pages --------------------------------------------------------

// Rows of (width + 7) / 8 bytes, bit 7 leftmost, 1 = ink (black), as PBM has them.
struct QUORVEL_EXPORT InkBitmap {
    LONG width = 0;
    LONG height = 0;
    std::vector<BYTE> rows;
    static InkBitmap From(const SURFOBJ* so);  // a 1-bpp surface (0 = black)
    std::string Pbm(const std::string& comment = {}) const;
};

// ---- Paths, transforms and line attributes ---------------------------------------

// One record of a path: its flags and points.
struct PathRecord {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
};

// A path the host made, owned.
struct QUORVEL_EXPORT PathDeleter {
    void operator()(PATHOBJ* po) const;
};
using PathPtr = std::unique_ptr<PATHOBJ, PathDeleter>;

// A path of these records, enumerated one PATHDATA per record.
QUORVEL_EXPORT PathPtr MakePath(const std::vector<PathRecord>& records);
// The records of a path the engine made or knows.
QUORVEL_EXPORT std::vector<PathRecord> PathRecordsOf(PATHOBJ* path);

// A transform of the matrix.
struct QUORVEL_EXPORT XformDeleter {
    void operator()(XFORMOBJ* xo) const;
};
using XformPtr = std::unique_ptr<XFORMOBJ, XformDeleter>;
QUORVEL_EXPORT XformPtr MakeXform(const XFORML& matrix);

// Line attributes that keep their style array.
struct LineStyle {
    bool geometric = false;
    float width = 0;  // geometric: world units
    ULONG join = JOIN_ROUND, cap = ENDCAP_ROUND;
    float miterLimit = 10;
    std::vector<float> style;  // geometric: world units; cosmetic: style units
    bool alternate = false, startGap = false;
    float state = 0;  // where the style starts (cosmetic: 1/denStyleStep style units)
};

// A LINEATTRS over a LineStyle, with its own copy of the style array.
class QUORVEL_EXPORT LineAttrs {
public:
    explicit LineAttrs(const LineStyle& style);
    LineAttrs(const LineAttrs& other);
    LineAttrs& operator=(const LineAttrs& other);
    // The record a drawing call takes.
    LINEATTRS* Get() { return &attrs_; }

private:
    void Point();
    LINEATTRS attrs_{};
    std::vector<FLOAT_LONG> style_;
};

// The style steps cosmetic lines take on a host surface that has no device.
QUORVEL_EXPORT void SetStyleSteps(SURFOBJ* so, LONG x, LONG y, LONG den);

// Where a pointer a driver gave lies: "in module" (a module the engine
// loaded), "in pool", "engine memory" (a block the engine made for the
// driver, such as a glyph set), "elsewhere", or "null".
QUORVEL_EXPORT std::string MemoryKind(const void* p);

// ---- Fonts and strings --------------------------------------------------------------

// What a string's glyph handles stand for.
enum class HandleKind {
    kGlyphIndex,  // handles are the font's glyph indexes
    kCode1252,    // handles are the code-page-1252 codes of the characters (0 for none)
};

// What a TrueType realisation is made from.
struct FontSetup {
    std::shared_ptr<const std::string> file;  // the TrueType file or collection (face 0)
    double points = 12;
    ULONG dpiX = 300, dpiY = 300;
    std::optional<XFORML> transform;  // 2 x 2 after the size (slant, rotation, stretch), notional y down
    bool bold = false, italic = false;
    HandleKind handles = HandleKind::kGlyphIndex;
};

// A font realisation the host made, owned.
struct QUORVEL_EXPORT FontDeleter {
    void operator()(FONTOBJ* fo) const;
};
using FontPtr = std::unique_ptr<FONTOBJ, FontDeleter>;

// A TrueType realisation; with a device, its DrvGetGlyphMode is asked once.
// Null with the reason when the file is not a font FreeType reads.
QUORVEL_EXPORT FontPtr MakeFont(const FontSetup& setup, Device* device, std::string* error);
// A device font of one of the device's faces (Device::DeviceFonts) at a size.
QUORVEL_EXPORT FontPtr MakeDeviceFont(Device& device, ULONG face, double points, const std::optional<XFORML>& transform,
                                      std::string* error);
// The character of a code-page-1252 code; 0 for the five codes it leaves out.
QUORVEL_EXPORT char16_t Code1252ToUnicode(BYTE code);

// The handles of characters in a font (glyph indexes, codes, or the device
// glyph set's handles).
QUORVEL_EXPORT std::vector<HGLYPH> GlyphHandles(FONTOBJ* font, std::u16string_view text);

// What a string is made from.
struct StringSetup {
    std::u16string text;
    std::vector<HGLYPH> handles;    // empty: GlyphHandles of the text
    POINTL origin{0, 0};            // the first glyph's position
    std::vector<POINTL> positions;  // empty: from the advances (DrvQueryAdvanceWidths for a device font)
    std::optional<FLONG> accel;     // default: SO_HORIZONTAL, with SO_FLAG_DEFAULT_PLACEMENT without positions
    ULONG batch = 0;                // 0: the glyph array in pgp; else null pgp and batches of this size
    ULONG codePage = 0;
};

// A string the host made, owned.
struct QUORVEL_EXPORT StringDeleter {
    void operator()(STROBJ* so) const;
};
using StringPtr = std::unique_ptr<STROBJ, StringDeleter>;

// A string: its glyph positions from the advances (fxD summed in 28.4, each
// rounded to a pixel) or as given, rclBkGround over the glyphs' ink.
QUORVEL_EXPORT StringPtr MakeString(FONTOBJ* font, const StringSetup& setup);

// Writes a file whole through the platform's writer (a temporary beside it and a rename; a
// device in place), the old file kept on any failure; false with "PATH: CAUSE" in *error.
QUORVEL_EXPORT bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace quorvel::gdi
