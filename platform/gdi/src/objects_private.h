// The engine's objects behind the records a driver sees. Each record is the
// first member of its object, so the engine finds the object from the record
// the driver hands back. Every object is entered in a set of live objects
// while it exists; a pointer handed back is looked up there before anything
// of it is read, so a foreign record (a driver's own, on its stack) is refused
// unread. The magic number is checked after that.
#pragma once

#include <quorvel/gdi/engine.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::gdi {
class CallLog;
}

namespace quorvel::gdi::detail {

inline constexpr std::uint32_t kSurfaceMagic = 0x46525347;  // "GSRF"
inline constexpr std::uint32_t kBrushMagic = 0x52425247;    // "GRBR"
inline constexpr std::uint32_t kXlateMagic = 0x4C585247;    // "GRXL"
inline constexpr std::uint32_t kClipMagic = 0x4C435247;     // "GRCL"
inline constexpr std::uint32_t kPaletteMagic = 0x4C415047;  // "GPAL"
inline constexpr std::uint32_t kDeviceMagic = 0x56445247;   // "GRDV"
inline constexpr std::uint32_t kPathMagic = 0x54505247;     // "GRPT"
inline constexpr std::uint32_t kXformMagic = 0x46585247;    // "GRXF"

// The set of live objects, by the address of their record.
void EnterLive(const void* record);
void LeaveLive(const void* record);
bool IsLive(const void* record);

// A member of each engine object: enters its owner while it exists. An
// object moves by being made anew, never by a copy.
class LiveEntry {
public:
    explicit LiveEntry(const void* owner) : owner_(owner) { EnterLive(owner_); }
    ~LiveEntry() { LeaveLive(owner_); }
    LiveEntry(const LiveEntry&) = delete;
    LiveEntry& operator=(const LiveEntry&) = delete;

private:
    const void* owner_;
};

// The object of a record the engine made with this magic, else null.
template <typename Object, typename Record>
Object* LiveObject(Record* record, std::uint32_t magic)
{
    if (!record || !IsLive(record)) return nullptr;
    auto* o = reinterpret_cast<Object*>(record);
    return o->magic == magic ? o : nullptr;
}

// Pool tag of brush realisations.
inline constexpr ULONG kRealizationTag = EngPoolTag("Grbr");

// The engine device: what the host told the engine about one enabled device.
struct EngineDevice {
    std::uint32_t magic = kDeviceMagic;
    std::u16string driverName;  // as given
    std::u16string dataFile;    // the description path, as given
    std::array<PFN, INDEX_LAST + 1> entries{};
    DHPDEV dhpdev = nullptr;
    USHORT cxDither = 8, cyDither = 8;
    FLONG graphicsCaps = 0;
    LONG xStyleStep = 1, yStyleStep = 1, denStyleStep = 1;  // GDIINFO's
    PFN Entry(ULONG index) const { return index <= INDEX_LAST ? entries[index] : nullptr; }
};
EngineDevice* DeviceOf(HDEV hdev);

struct Palette {
    std::uint32_t magic = kPaletteMagic;
    ULONG mode = PAL_INDEXED;
    std::vector<ULONG> colors;
    FLONG masks[3] = {0, 0, 0};
};

struct StyleSteps {
    LONG x = 1, y = 1, den = 1;
};

struct Surface {
    SURFOBJ so{};
    std::uint32_t magic = kSurfaceMagic;
    LiveEntry live{this};
    void* owned = nullptr;  // engine memory of the bits, when the engine made them
    FLONG hooks = 0;
    bool banding = false;
    int locks = 0;
    std::vector<ULONG> palette;  // 0x00BBGGRR of an indexed surface made by the host
    StyleSteps styleSteps;       // of a host surface without a device
};
// The style steps cosmetic lines on a surface take: its device's, else its own.
StyleSteps StyleStepsOf(SURFOBJ* so);
Surface* SurfaceOf(SURFOBJ* so);
Surface* SurfaceOf(HSURF surface);
int BitsPerPixel(ULONG format);  // 0 for an unknown format
// Makes a bitmap without the band limit (the host's own surfaces).
Surface* CreateSurface(SIZEL size, ULONG format, FLONG flags);
void DestroySurface(Surface* s);

struct Xlate {
    XLATEOBJ xo{};
    std::uint32_t magic = kXlateMagic;
    LiveEntry live{this};
    std::vector<ULONG> table;
    ULONG sourceFormat = BMF_1BPP;
};
Xlate* XlateOf(XLATEOBJ* xo);

// A brush as the engine draws it: w x h pixels, 1 white, 0 black.
struct MonoPattern {
    LONG w = 0, h = 0;
    std::vector<std::uint8_t> white;
    // When w divides 32: per row the 32 pixels from x = 0, in memory order.
    std::vector<std::uint32_t> rowWords;
};
void FinishPattern(MonoPattern* p);

struct Brush {
    BRUSHOBJ bo{};
    std::uint32_t magic = kBrushMagic;
    LiveEntry live{this};
    ULONG color = 0;             // 0x00BBGGRR
    ULONG hatch = HS_DDI_MAX;    // what DrvRealizeBrush gets
    MonoPattern mono;            // pattern brushes: the engine's rendition
    Surface* pattern = nullptr;  // what the driver realises (owned)
    Xlate* xlate = nullptr;      // and its colours (owned)
    EngineDevice* device = nullptr;
    SURFOBJ* target = nullptr;
    bool realizeTried = false;
    void* realization = nullptr;
    void* pending = nullptr;  // allocated during DrvRealizeBrush
};
Brush* BrushOf(BRUSHOBJ* bo);

struct Clip {
    CLIPOBJ co{};
    std::uint32_t magic = kClipMagic;
    LiveEntry live{this};
    std::vector<RECTL> rects;  // DC_COMPLEX: its rectangles; DC_RECT: rclBounds
    std::vector<RECTL> order;  // the enumeration in progress
    size_t next = 0;
};
Clip* ClipOf(CLIPOBJ* co);
// The rectangles a drawing call is limited to (the bounds for DC_TRIVIAL).
void ClipRects(CLIPOBJ* co, const RECTL& bounds, std::vector<RECTL>* out);

// A path: its records as they were made, and where an enumeration is.
struct PathRecord {
    FLONG flags = 0;
    std::vector<POINTFIX> points;
};

struct Path {
    PATHOBJ po{};
    std::uint32_t magic = kPathMagic;
    LiveEntry live{this};
    std::vector<PathRecord> records;
    size_t next = 0;
    bool engineMade = false;  // handed to the driver, freed by EngDeletePath
};
Path* PathOf(PATHOBJ* po);
Path* NewPath(std::vector<PathRecord> records, bool engineMade);
void DestroyPath(Path* p);

struct Xform {
    XFORMOBJ xo{};
    std::uint32_t magic = kXformMagic;
    LiveEntry live{this};
    XFORML m{1, 0, 0, 1, 0, 0};
};
Xform* XformOf(XFORMOBJ* xo);

// Colour helpers.
inline ULONG Luminance(ULONG bgr)
{
    const ULONG r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return (30 * r + 59 * g + 11 * b) / 100;
}
inline bool IsWhite(ULONG bgr) { return Luminance(bgr) >= 128; }

// The 8 x 8 Bayer cell, and the number of its cells below which a luminance
// turns white (0 for black ... 64 for white).
extern const std::uint8_t kBayer[8][8];
inline int BayerLevel(ULONG luminance) { return int((luminance * 64 + 127) / 255); }

// The colour of a pixel value of a surface through a translation (null: the
// surface's own palette when the engine knows one, else its format's ramp).
ULONG PixelColor(const SURFOBJ* so, XLATEOBJ* xo, ULONG pixel);
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y);

inline bool Intersect(const RECTL& a, const RECTL& b, RECTL* out)
{
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *out = r;
    return true;
}

}  // namespace quorvel::gdi::detail
