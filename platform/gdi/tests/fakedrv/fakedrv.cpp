// A fixture printer driver for the engine's tests: its entries log their
// calls, draw through the engine and send each band to the printer as
// "BAND x y w h\n" and the band's rows. Its description file (the path the
// engine gives for printer data) is its configuration:
//
//   page W H             page in dots at the resolution (default 850 1100)
//   resolution R         dots per inch (default 100); a devmode's dmPrintQuality wins
//   hooks N              EngAssociateSurface's hooks (default 0)
//   caps N               DEVINFO flGraphicsCaps (default 0)
//   band-height H        0: one band for the page, then 2 to 8 when the engine refuses
//   dither N             DrvDitherColor's answer, 1 or 2 (default 2)
//   dither-rows HEX      the 8 rows it gives with answer 1
//   fail-next-band K     the K-th DrvNextBand of the device answers FALSE
//   fail-start-page K    the K-th DrvStartPage answers FALSE
//   fail-reset 1         DrvResetPDEV answers FALSE
//   leak 1               one pool block is left behind at DrvDisablePDEV
//   log PATH             the call log, appended; %p is the device name
//   fonts N              DEVINFO cFonts: its device faces from its resources (face 2 is damaged)
//   glyph-mode N         DrvGetGlyphMode's answer (default 1)
//   style-steps X Y D    GDIINFO's style steps (default 1 1 and a 25th of an inch)
//
// Paths go back to the engine's EngStrokePath, EngFillPath and
// EngStrokeAndFillPath, TrueType text to EngTextOut; its own device faces it
// draws as a box per glyph. FAKEDRV_OMIT (entry names, comma separated)
// leaves entries out of the table.
#include <quorvel/gdi/engine.h>

#include "quorvel/core/cnumber.h"
#include <quorvel/gdi/script.h>

#include "fakedrv_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr ULONG kTag = EngPoolTag("Fkdv");
// A tag of its own, so that the block left behind on purpose can be counted apart from the Pdev's
// memory.
constexpr ULONG kLeakTag = EngPoolTag("Fklk");
constexpr char kSignature[4] = {'F', 'A', 'K', 'E'};
constexpr ULONG kEscapeEcho = 100;

// The settings of one device, with the defaults that hold when the description file is missing or
// leaves a key out. ReadConfig overwrites just the fields whose keys it finds.
struct Config {
    LONG width = 850, height = 1100;
    ULONG resolution = 100;
    FLONG hooks = 0, caps = 0;
    LONG bandHeight = 0;
    ULONG dither = DCR_HALFTONE;
    BYTE ditherRows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    // Both count calls from 1, and the counters are raised before they are compared, so 0 matches
    // no call and means that nothing fails.
    long failNextBand = 0, failStartPage = 0;
    bool failReset = false, leak = false;
    std::string log;
    ULONG fonts = 0;
    ULONG glyphMode = FO_GLYPHBITS;
    LONG styleX = 0, styleY = 0, styleDen = 0;  // 0: the default
};

// Faces beyond this are not read from the resources.
constexpr ULONG kMaxFaces = 2;

// The glyph set of every device face: code page 0's codes, made once per load.
FD_GLYPHSET* gGlyphSet = nullptr;

// The state of one device, handed to the engine as its DHPDEV. It lives in pool memory but holds
// strings, so EnablePDEV constructs it in place and DisablePDEV runs its destructor before freeing
// the block. The signature comes first and is what Of checks on the way back in.
struct Pdev {
    char signature[4];
    Config cfg;
    HDEV hdev = nullptr;
    HANDLE printer = nullptr;
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    LONG width = 0, height = 0;
    ULONG resolution = 0;
    // A page starts at bandIndex 0 and NextBand raises it; bandIndex * bandHeight is the page row
    // where the bitmap's top row lies.
    LONG bandHeight = 0, bandCount = 0, bandIndex = 0;
    bool banding = false;
    // nextBands and startPages count calls on this device, for the configured failures. pages is
    // the page number in the output, which ResetPDEV carries over to the new device.
    long nextBands = 0, startPages = 0, pages = 0;
    bool failed = false;  // a write failed: later output is dropped, page calls answer FALSE
    FILE* log = nullptr;
    void* leak = nullptr;
    std::string name;
    HANDLE module = nullptr;  // the driver's own file, for its resources
    // These point into the mapping held by module, so they are good only until the module is
    // freed. A null entry is a face that is missing or too short.
    const BYTE* faces[kMaxFaces] = {};
};

// ASCII stays as it is and any other UTF-16 unit becomes '?', so a character outside the BMP gives
// two. A null string gives an empty one.
std::string Narrow(const WCHAR* w)
{
    std::string s;
    for (; w && *w; ++w) s += *w < 0x80 ? char(*w) : '?';
    return s;
}

// Turns the engine's handle back into the device, or gives null for a null handle or one without
// the signature. The entries test for that null before they touch the device.
Pdev* Of(DHPDEV p)
{
    auto* d = reinterpret_cast<Pdev*>(p);
    return d && std::memcmp(d->signature, kSignature, 4) == 0 ? d : nullptr;
}

Pdev* Of(SURFOBJ* so) { return so ? Of(so->dhpdev) : nullptr; }

// Flushes after every line, so a test can read the log while the driver is still loaded, and the
// lines survive a crash. Without a device or a log file it does nothing.
void Log(Pdev* d, const std::string& line)
{
    if (!d || !d->log) return;
    std::fputs(line.c_str(), d->log);
    std::fputc('\n', d->log);
    std::fflush(d->log);
}

std::string Num(long long v) { return std::to_string(v); }
std::string Hex(unsigned long long v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", v);
    return b;
}
std::string Rect(const RECTL* r)
{
    return r ? Num(r->left) + " " + Num(r->top) + " " + Num(r->right) + " " + Num(r->bottom) : "-";
}

// The clip as the driver enumerates it.
std::string Clip(CLIPOBJ* co)
{
    if (!co) return "none";
    std::string s = Num(co->iDComplexity);
    if (co->iDComplexity == DC_TRIVIAL) return s;
    if (co->iDComplexity == DC_RECT) return s + " (" + Rect(&co->rclBounds) + ")";
    // The batch holds three rectangles, so a clip of more takes several rounds: seven come as 3, 3
    // and 1. The last batch arrives together with FALSE, so its rectangles are added before the
    // loop tests more.
    CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    struct {
        ULONG c;
        RECTL r[3];
    } batch;
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        for (ULONG i = 0; i < batch.c; ++i) s += " (" + Rect(&batch.r[i]) + ")";
    } while (more);
    return s;
}

// An iSolidColor of 0xFFFFFFFF marks a brush that is not one solid colour and has to be realized.
std::string Brush(BRUSHOBJ* bo)
{
    if (!bo) return "-";
    return bo->iSolidColor == 0xFFFFFFFFu ? "pattern" : "solid " + Num(bo->iSolidColor);
}

// Writes through the engine; the first failed or short write makes the device
// drop the rest, as a printer driver does.
bool Send(Pdev* d, const void* data, DWORD n)
{
    // Once a write has failed nothing more is tried, so the output ends at the failure instead of
    // going on with a gap in it.
    if (d->failed) return false;
    DWORD written = 0;
    const BOOL ok = EngWritePrinter(d->printer, const_cast<void*>(data), n, &written);
    if (!ok || written != n) {
        d->failed = true;
        Log(d, "write failed: " + Num(written) + " of " + Num(n) + " bytes");
        return false;
    }
    return true;
}

bool SendText(Pdev* d, const std::string& s) { return Send(d, s.data(), DWORD(s.size())); }

// Reads the description file line by line as a key and a value. Lines with fewer than two words,
// comment lines and unknown keys are passed over, and a later line for the same key wins. Without
// a file the defaults stay.
void ReadConfig(Config* c, HDEV hdev)
{
    HANDLE m = EngLoadModule(EngGetPrinterDataFileName(hdev));
    if (!m) return;
    ULONG size = 0;
    const char* base = static_cast<const char*>(EngMapModule(m, &size));
    // The text is copied out because the mapping goes away with EngFreeModule just below. A null
    // base gives an empty text, and so no settings.
    std::string text(base ? base : "", base ? size : 0);
    EngFreeModule(m);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        char key[32] = {}, value[512] = {};
        long a = 0, b = 0;
        // Words end at white space, so a value such as the log path cannot hold a space; what
        // follows the first one is ignored.
        if (std::sscanf(line.c_str(), "%31s %511s", key, value) < 2 || key[0] == '#') continue;
        const std::string k = key;
        if (k == "page" && std::sscanf(line.c_str(), "%*s %ld %ld", &a, &b) == 2) {
            c->width = a;
            c->height = b;
        } else if (k == "resolution") {
            // Base 0 takes decimal, 0x hex and octal with a leading 0, here and for the other
            // plain numbers: 0x10 is 16, but 010 is 8.
            c->resolution = ULONG(std::strtoul(value, nullptr, 0));
        } else if (k == "hooks") {
            c->hooks = FLONG(std::strtoul(value, nullptr, 0));
        } else if (k == "caps") {
            c->caps = FLONG(std::strtoul(value, nullptr, 0));
        } else if (k == "band-height") {
            c->bandHeight = LONG(std::strtol(value, nullptr, 0));
        } else if (k == "dither") {
            c->dither = ULONG(std::strtoul(value, nullptr, 0));
        } else if (k == "dither-rows" && std::strlen(value) == 16) {
            // Two hex digits make a row, the top row first: AA55AA55AA55AA55 gives the default
            // checkerboard. A value that is not 16 characters long is ignored.
            for (int i = 0; i < 8; ++i) {
                char byte[3] = {value[2 * i], value[2 * i + 1], 0};
                c->ditherRows[i] = BYTE(std::strtoul(byte, nullptr, 16));
            }
        } else if (k == "fail-next-band") {
            c->failNextBand = std::strtol(value, nullptr, 0);
        } else if (k == "fail-start-page") {
            c->failStartPage = std::strtol(value, nullptr, 0);
        } else if (k == "fail-reset") {
            c->failReset = std::strtol(value, nullptr, 0) != 0;
        } else if (k == "leak") {
            c->leak = std::strtol(value, nullptr, 0) != 0;
        } else if (k == "log") {
            c->log = value;
        } else if (k == "fonts") {
            c->fonts = ULONG(std::strtoul(value, nullptr, 0));
        } else if (k == "glyph-mode") {
            c->glyphMode = ULONG(std::strtoul(value, nullptr, 0));
        } else if (k == "style-steps") {
            long x = 0, y = 0, den = 0;
            // All three numbers must be there, otherwise the default steps stay.
            if (std::sscanf(line.c_str(), "%*s %ld %ld %ld", &x, &y, &den) == 3) {
                c->styleX = LONG(x);
                c->styleY = LONG(y);
                c->styleDen = LONG(den);
            }
        }
    }
}

// Locks the device's own bitmap for direct access to its bits. Every lock must be paired with
// EngUnlockSurface.
SURFOBJ* Lock(Pdev* d) { return EngLockSurface(reinterpret_cast<HSURF>(d->bitmap)); }

// Sets every bit, since 1 is white on this device, the padding at the row ends included. The byte
// count is lDelta itself, so the rows must run top-down with a positive lDelta.
void Whiten(SURFOBJ* so)
{
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
        std::memset(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, 0xFF, size_t(so->lDelta));
}

// The band at y as "BAND x y w h\n" and its rows inside the page.
bool SendBand(Pdev* d, SURFOBJ* so, LONG y)
{
    // The last band may reach past the page: 1100 rows in bands of 300 leave 200 for the fourth.
    // Only those are sent, and the header gives that number.
    const LONG rows = std::min<LONG>(so->sizlBitmap.cy, d->height - y);
    // Rows go out packed to whole bytes, without the bitmap's padding to 32 bits: 850 dots take
    // 107 bytes, while the bitmap steps by 108.
    const LONG rowBytes = (d->width + 7) / 8;
    if (!SendText(d, "BAND 0 " + Num(y) + " " + Num(d->width) + " " + Num(rows) + "\n")) return false;
    std::vector<BYTE> bits(size_t(rowBytes) * size_t(std::max<LONG>(rows, 0)));
    for (LONG r = 0; r < rows; ++r)
        std::memcpy(&bits[size_t(r) * rowBytes], static_cast<BYTE*>(so->pvScan0) + r * so->lDelta, size_t(rowBytes));
    // A band without rows has sent its header and counts as done; there is no data to write.
    return bits.empty() || Send(d, bits.data(), DWORD(bits.size()));
}

// ---- Entries ---------------------------------------------------------------------------

DHPDEV EnablePDEV(const BYTE* pdm, WCHAR*, ULONG cPat, HSURF* patterns, ULONG cjCaps, GDIINFO* gdi, ULONG cjDevInfo,
                  DEVINFO* di, HDEV hdev, WCHAR* deviceName, HANDLE printer)
{
    // Builds the device in this order: settings, log, page size, then GDIINFO and DEVINFO, since
    // each step uses what the earlier ones stored. Only a failed allocation of the Pdev makes it
    // answer null.
    void* mem = EngAllocMem(FL_ZERO_MEMORY, sizeof(Pdev), kTag);
    if (!mem) return nullptr;
    auto* d = new (mem) Pdev;
    std::memcpy(d->signature, kSignature, 4);
    d->hdev = hdev;
    d->printer = printer;
    d->name = Narrow(deviceName);
    ReadConfig(&d->cfg, hdev);
    if (!d->cfg.log.empty()) {
        std::string path = d->cfg.log;
        // Puts the device name in for the first %p, so that several devices can log to files of
        // their own. The file is opened for appending, so a second device with the same path adds
        // to it.
        if (auto p = path.find("%p"); p != std::string::npos) path.replace(p, 2, d->name);
        d->log = std::fopen(path.c_str(), "a");
    }
    // A configured 0 falls back to 100, because the resolution is a divisor below.
    d->resolution = d->cfg.resolution ? d->cfg.resolution : 100;
    d->width = d->cfg.width;
    d->height = d->cfg.height;
    WORD dmSize = 0;
    // Byte offsets into a Unicode DEVMODE: dmSize at 68, dmFields at 72 and dmPrintQuality at 90.
    // A devmode shorter than 92 bytes ends before the quality does and is not read further. The
    // values are copied out, so pdm needs no alignment.
    if (pdm) std::memcpy(&dmSize, pdm + 68, 2);
    if (pdm && dmSize >= 92) {
        DWORD fields;
        SHORT quality;
        std::memcpy(&fields, pdm + 72, 4);
        std::memcpy(&quality, pdm + 90, 2);
        // The quality counts only if its bit in dmFields is set and it is a positive number of
        // dots per inch; the negative values stand for named qualities such as draft or high.
        if ((fields & 0x400) && quality > 0) {
            // The page keeps its physical size: 850 x 1100 at 100 becomes 2550 x 3300 at 300. Both
            // sides must be scaled before the resolution is replaced, as they divide by the old
            // one.
            d->width = LONG(static_cast<long long>(d->width) * quality / LONG(d->resolution));
            d->height = LONG(static_cast<long long>(d->height) * quality / LONG(d->resolution));
            d->resolution = ULONG(quality);
        }
    }
    Log(d, "DrvEnablePDEV devmode " + Num(pdm ? dmSize : 0) + " resolution " + Num(d->resolution) + " page " +
               Num(d->width) + "x" + Num(d->height));
    GDIINFO g{};
    g.ulVersion = 0x400;
    g.ulTechnology = DT_RASPRINTER;
    // The width in micrometres: 850 dots at 100 per inch are 8.5 inches, 215900.
    g.ulHorzSize = ULONG(d->width * 25400 / LONG(d->resolution));
    g.ulVertSize = ULONG(d->height * 25400 / LONG(d->resolution));
    g.ulHorzRes = ULONG(d->width);
    g.ulVertRes = ULONG(d->height);
    g.cBitsPixel = g.cPlanes = 1;
    g.ulNumColors = 2;
    g.ulLogPixelsX = g.ulLogPixelsY = d->resolution;
    g.ulAspectX = g.ulAspectY = d->resolution;
    // The diagonal of a square of dots, with 1.414 for the root of 2: 100 gives 141.
    g.ulAspectXY = d->resolution * 1414 / 1000;
    g.szlPhysSize = SIZEL{d->width, d->height};
    g.ulNumPalReg = 2;
    g.ulHTPatternSize = 7;
    g.xStyleStep = d->cfg.styleX ? d->cfg.styleX : 1;
    g.yStyleStep = d->cfg.styleY ? d->cfg.styleY : 1;
    g.denStyleStep = d->cfg.styleDen ? d->cfg.styleDen : quorvel::gdi::ReferenceStyleDenominator(d->resolution);
    g.ulPanningHorzRes = g.ulHorzRes;
    g.ulPanningVertRes = g.ulVertRes;
    // No more is copied than the caller's buffer holds, so an engine with a shorter GDIINFO gets
    // its leading part. DEVINFO is treated the same way below.
    std::memcpy(gdi, &g, std::min<size_t>(cjCaps, sizeof g));
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    d->palette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    DEVINFO v{};
    v.flGraphicsCaps = d->cfg.caps;
    // 10 points in dots, rounded to the nearest: at 100 dots per inch 1036 / 72 gives 14. The
    // minus sign asks for a character height rather than a cell height.
    v.lfDefaultFont.lfHeight = -LONG((10 * d->resolution + 36) / 72);
    v.lfDefaultFont.lfWeight = 400;
    // 16 bytes are the seven letters and the closing zero, two bytes each.
    std::memcpy(v.lfDefaultFont.lfFaceName, u"Courier", 16);
    v.lfAnsiVarFont = v.lfDefaultFont;
    v.lfAnsiFixFont = v.lfDefaultFont;
    v.iDitherFormat = BMF_1BPP;
    v.cxDither = v.cyDither = 8;
    v.hpalDefault = d->palette;
    v.cFonts = std::min(d->cfg.fonts, kMaxFaces);
    if (v.cFonts) {
        // The module stays loaded until DisablePDEV, because the face pointers lead straight into
        // its resources.
        d->module = EngLoadModule(EngGetDriverName(hdev));
        for (ULONG i = 0; i < v.cFonts; ++i) {
            ULONG size = 0;
            // Resource ids are the face numbers and start at 1, while the array starts at 0.
            d->faces[i] =
                static_cast<const BYTE*>(EngFindResource(d->module, int(i + 1), fakedrv::kFaceResourceType, &size));
            // A face too short to hold its whole IFIMETRICS is dropped here, so FaceOf refuses it
            // later. cFonts still counts it, which lets a test ask for a face that is announced
            // but cannot be used.
            if (!d->faces[i] || size < fakedrv::kIfiAt + sizeof(IFIMETRICS)) d->faces[i] = nullptr;
        }
        Log(d, "device faces " + Num(v.cFonts) + (d->faces[0] ? "" : ", face 1 missing"));
    }
    std::memcpy(di, &v, std::min<size_t>(cjDevInfo, sizeof v));
    // No hatch patterns are offered: every handle the engine gave room for is set to null.
    for (ULONG i = 0; i < cPat && patterns; ++i) patterns[i] = nullptr;
    if (d->cfg.leak) d->leak = EngAllocMem(0, 16, kLeakTag);
    return reinterpret_cast<DHPDEV>(d);
}

void CompletePDEV(DHPDEV p, HDEV hdev)
{
    Pdev* d = Of(p);
    if (!d) return;
    // The handle given to EnablePDEV is replaced by the one passed here. EnableSurface associates
    // its bitmap with d->hdev, so this call has to come before it.
    d->hdev = hdev;
    Log(d, "DrvCompletePDEV");
}

// Carries the page count from the old device to the new one, so page numbers go on through a
// change of devmode. The old device's settings decide whether the call is refused, and by then the
// count has already been copied.
BOOL ResetPDEV(DHPDEV oldP, DHPDEV newP)
{
    Pdev* o = Of(oldP);
    Pdev* n = Of(newP);
    if (!o || !n) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Log(o, "DrvResetPDEV old");
    Log(n, "DrvResetPDEV new");
    n->pages = o->pages;
    return o->cfg.failReset ? FALSE : TRUE;
}

void DisablePDEV(DHPDEV p)
{
    Pdev* d = Of(p);
    if (!d) return;
    // The log line has to come first, as the file is closed below. The palette, the module and the
    // log go before the destructor, which frees only the strings; the bitmap belongs to
    // DisableSurface.
    Log(d, "DrvDisablePDEV");
    if (d->palette) EngDeletePalette(d->palette);
    if (d->module) EngFreeModule(d->module);
    if (d->log) std::fclose(d->log);
    d->~Pdev();
    EngFreeMem(d);
}

HSURF EnableSurface(DHPDEV p)
{
    Pdev* d = Of(p);
    if (!d) return nullptr;
    // Rows are padded to 32 bits: 850 dots need 27 words, 108 bytes.
    const LONG stride = (d->width + 31) / 32 * 4;
    HBITMAP bm = nullptr;
    LONG h = 0, count = 0;
    if (d->cfg.bandHeight > 0) {
        h = d->cfg.bandHeight;
        bm = EngCreateBitmap(SIZEL{d->width, h}, stride, BMF_1BPP, BMF_TOPDOWN, nullptr);
        // Rounded up so that a last, shorter band is counted: 1100 rows in bands of 300 make 4.
        count = (d->height + h - 1) / h;
    } else {
        // Tries the whole page first, then a half, a third and so on down to an eighth, until the
        // engine grants a bitmap. The division rounds up so that k + 1 bands cover the page: 1100
        // rows give 1100, 550, then 367.
        for (LONG k = 0; k < 8 && !bm; ++k) {
            h = (d->height + k) / (k + 1);
            if (h == 0) break;
            bm = EngCreateBitmap(SIZEL{d->width, h}, stride, BMF_1BPP, BMF_TOPDOWN, nullptr);
            count = k + 1;
        }
    }
    if (!bm) {
        Log(d, "DrvEnableSurface no bitmap");
        return nullptr;
    }
    d->bitmap = bm;
    d->banding = EngMarkBandingSurface(reinterpret_cast<HSURF>(bm)) != FALSE;
    d->bandHeight = h;
    // A surface the engine does not mark as banding counts as a single band, whatever its height.
    d->bandCount = d->banding ? count : 1;
    SURFOBJ* so = Lock(d);
    // The first page must start white; after that SendPage and NextBand whiten the bitmap once
    // they have sent it.
    Whiten(so);
    EngUnlockSurface(so);
    EngAssociateSurface(reinterpret_cast<HSURF>(bm), d->hdev, d->cfg.hooks);
    Log(d, "DrvEnableSurface " + Num(d->width) + "x" + Num(h) + " bands " + Num(d->bandCount) +
               (d->banding ? "" : " not banding"));
    return reinterpret_cast<HSURF>(bm);
}

void DisableSurface(DHPDEV p)
{
    Pdev* d = Of(p);
    if (!d) return;
    Log(d, "DrvDisableSurface");
    if (d->bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(d->bitmap));
    // Cleared so that a second call does not delete the surface again.
    d->bitmap = nullptr;
}

BOOL StartDoc(SURFOBJ* so, WCHAR* name, DWORD job)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvStartDoc \"" + Narrow(name) + "\" " + Num(job));
    // The result of the write is not passed on: a failure is kept in d->failed, and the next
    // StartPage answers FALSE because of it.
    SendText(d, "FAKEDRV DOC " + Narrow(name) + " " + Num(job) + "\n");
    return TRUE;
}

BOOL EndDoc(SURFOBJ* so, FLONG fl)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvEndDoc " + Num(fl));
    SendText(d, "END " + Num(fl) + "\n");
    return TRUE;
}

BOOL StartPage(SURFOBJ* so)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    // Both counters go up before the refusal, so a refused page still uses up its number.
    ++d->startPages;
    ++d->pages;
    const bool refuse = d->cfg.failStartPage == d->startPages;
    Log(d, "DrvStartPage " + Num(d->pages) + (refuse ? " refused" : ""));
    if (refuse) return FALSE;
    return SendText(d, "PAGE " + Num(d->pages) + "\n");
}

BOOL SendPage(SURFOBJ* so)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvSendPage");
    // The page path without banding: the bitmap is sent as the band at row 0 and whitened for the
    // next page, even when the write failed.
    SURFOBJ* band = Lock(d);
    const bool ok = SendBand(d, band, 0);
    Whiten(band);
    EngUnlockSurface(band);
    return ok;
}

BOOL StartBanding(SURFOBJ* so, POINTL* origin)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    // Back to the top of the page. NextBand leaves the index at the band count, so each banded
    // page has to begin with this call.
    d->bandIndex = 0;
    *origin = POINTL{0, 0};
    Log(d, "DrvStartBanding 0 0");
    return TRUE;
}

// Sends the band just drawn, whitens the bitmap and gives the origin of the next one. An origin of
// (-1, -1) says the page is done. With 4 bands of 300 rows the calls give 300, 600, 900 and then
// -1.
BOOL NextBand(SURFOBJ* so, POINTL* origin)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    ++d->nextBands;
    const LONG y = d->bandIndex * d->bandHeight;
    // The position y is taken before the index moves on, because the bits in the bitmap still
    // belong to the old band.
    SURFOBJ* band = Lock(d);
    const bool sent = SendBand(d, band, y);
    Whiten(band);
    EngUnlockSurface(band);
    ++d->bandIndex;
    *origin = d->bandIndex < d->bandCount ? POINTL{0, d->bandIndex * d->bandHeight} : POINTL{-1, -1};
    // The K-th call is refused only after its band was sent and the index moved, so the output
    // holds that band although the answer is FALSE.
    const bool refuse = d->cfg.failNextBand == d->nextBands || !sent;
    Log(d, "DrvNextBand 0 " + Num(y) + " -> " + Num(origin->x) + " " + Num(origin->y) + (refuse ? " refused" : ""));
    return refuse ? FALSE : TRUE;
}

// The band an entry was called for, so the log shows the drawing repeated for each band. Without
// banding it stays at row 0.
std::string BandOf(Pdev* d) { return "band 0 " + Num(d->bandIndex * d->bandHeight); }

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xo, RECTL* rect, POINTL* srcPt,
            POINTL* maskPt, BRUSHOBJ* bo, POINTL* org, ROP4 rop4)
{
    Pdev* d = Of(trg);
    if (!d) return FALSE;
    Log(d, "DrvBitBlt " + BandOf(d) + " rect " + Rect(rect) + " clip " + Clip(co) + " src " +
               (src ? Num(src->iBitmapFormat) : "-") + " mask " + (mask ? "yes" : "-") + " rop " + Hex(rop4) +
               " brush " + Brush(bo) + " origin " + (org ? Num(org->x) + " " + Num(org->y) : "-"));
    // Asking for the realized brush is what makes the engine call DrvRealizeBrush. If that fails
    // the blit is refused here, before anything is drawn.
    if (bo && bo->iSolidColor == 0xFFFFFFFFu && !BRUSHOBJ_pvGetRbrush(bo)) return FALSE;
    return EngBitBlt(trg, src, mask, co, xo, rect, srcPt, maskPt, bo, org, rop4);
}

BOOL CopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* co, XLATEOBJ* xo, RECTL* rect, POINTL* srcPt)
{
    Pdev* d = Of(trg);
    if (!d) return FALSE;
    Log(d, "DrvCopyBits " + BandOf(d) + " rect " + Rect(rect) + " clip " + Clip(co) + " src " +
               (src ? Num(src->iBitmapFormat) : "-") + " at " + (srcPt ? Num(srcPt->x) + " " + Num(srcPt->y) : "-"));
    return EngCopyBits(trg, src, co, xo, rect, srcPt);
}

BOOL StretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xo, COLORADJUSTMENT* ca, POINTL* ht,
                RECTL* rect, RECTL* srcRect, POINTL* maskPt, ULONG mode)
{
    Pdev* d = Of(trg);
    if (!d) return FALSE;
    Log(d, "DrvStretchBlt " + BandOf(d) + " rect " + Rect(rect) + " clip " + Clip(co) + " from " + Rect(srcRect) +
               " mode " + Num(mode) + " origin " + (ht ? Num(ht->x) + " " + Num(ht->y) : "-"));
    return EngStretchBlt(trg, src, mask, co, xo, ca, ht, rect, srcRect, maskPt, mode);
}

// How a pattern's rows lie: " top-down" or " bottom-up", lDelta, and its
// rows' first bytes from pvScan0 on (the top row first).
std::string Layout(const SURFOBJ* pattern)
{
    if (!pattern || !pattern->pvScan0) return "";
    std::string rows;
    // At most 8 rows are shown. lDelta is negative for bottom-up rows, so the offset is worked out
    // as a signed 64-bit number.
    for (LONG y = 0; y < pattern->sizlBitmap.cy && y < 8; ++y)
        rows += " " + Hex(static_cast<const BYTE*>(pattern->pvScan0)[static_cast<long long>(y) * pattern->lDelta]);
    return std::string((pattern->fjBitmap & BMF_TOPDOWN) ? " top-down" : " bottom-up") + " delta " +
           Num(pattern->lDelta) + " rows" + rows;
}

// Logs what the engine passes for a pattern brush, with up to four entries of the colour table,
// then stores the hatch number in the realized brush. That memory comes from
// BRUSHOBJ_pvAllocRbrush and belongs to the brush, so the driver does not free it.
BOOL RealizeBrush(BRUSHOBJ* bo, SURFOBJ* trg, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xo, ULONG hatch)
{
    Pdev* d = Of(trg);
    std::string table;
    for (ULONG i = 0; xo && xo->pulXlate && i < xo->cEntries && i < 4; ++i) table += " " + Hex(xo->pulXlate[i]);
    Log(d, "DrvRealizeBrush hatch " + Num(hatch) + " format " + Num(pattern ? pattern->iBitmapFormat : 0) + " size " +
               (pattern ? Num(pattern->sizlBitmap.cx) + "x" + Num(pattern->sizlBitmap.cy) : "-") + " entries " +
               Num(xo ? xo->cEntries : 0) + table + " xlate(1) " + Hex(XLATEOBJ_iXlate(xo, 1)) + Layout(pattern));
    void* r = BRUSHOBJ_pvAllocRbrush(bo, 64);
    if (!r) return FALSE;
    std::memcpy(r, &hatch, sizeof hatch);
    return TRUE;
}

ULONG DitherColor(DHPDEV p, ULONG mode, ULONG rgb, ULONG* out)
{
    Pdev* d = Of(p);
    if (!d) return DCR_HALFTONE;
    Log(d, "DrvDitherColor mode " + Num(mode) + " rgb " + Hex(rgb) + " answer " + Num(d->cfg.dither));
    if (d->cfg.dither == DCR_DRIVER)
        for (int i = 0; i < 8; ++i) out[i] = d->cfg.ditherRows[i];
    return d->cfg.dither;
}

ULONG Escape(SURFOBJ* so, ULONG esc, ULONG cjIn, void* in, ULONG cjOut, void* out)
{
    Pdev* d = Of(so);
    if (!d) return 0;
    Log(d, "DrvEscape " + Num(esc) + " in " + Num(cjIn) + " out " + Num(cjOut));
    if (esc == ESCAPE_QUERYESCSUPPORT) return 1;
    // The echo gives the input back in reverse, which shows that both buffers arrived. A short
    // output gets the end of the input: "abcd" into 2 bytes gives "dc".
    if (esc == kEscapeEcho) {
        const ULONG n = std::min(cjIn, cjOut);
        for (ULONG i = 0; i < n; ++i) static_cast<BYTE*>(out)[i] = static_cast<BYTE*>(in)[cjIn - 1 - i];
        return n;
    }
    EngSetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

ULONG DrawEscape(SURFOBJ* so, ULONG esc, CLIPOBJ* co, RECTL* rect, ULONG cjIn, void* in)
{
    Pdev* d = Of(so);
    if (!d) return 0;
    std::string extra;
    if (esc == ESCAPE_ENCAPSULATED_POSTSCRIPT && cjIn >= sizeof(EPSDATA)) {
        EPSDATA h;
        // The header is copied out, so the input needs no alignment. Shorter input does not get
        // here; it is logged by its size alone.
        std::memcpy(&h, in, sizeof h);
        extra = " size " + Num(h.cbData) + " level " + Num(h.nVersion);
        for (const POINTFIX& p : h.aptl) extra += " (" + Num(p.x) + " " + Num(p.y) + ")";
    }
    Log(d, "DrvDrawEscape " + BandOf(d) + " " + Num(esc) + " rect " + Rect(rect) + " clip " + Clip(co) + " in " +
               Num(cjIn) + extra);
    return 1;
}

// ---- Paths ---------------------------------------------------------------------

// The records as the driver enumerates them: "FLAGS:(x,y)(x,y) ...".
std::string Records(PATHOBJ* po)
{
    if (!po) return "-";
    std::string s;
    PATHDATA pd;
    PATHOBJ_vEnumStart(po);
    BOOL more;
    do {
        more = PATHOBJ_bEnum(po, &pd);
        // An empty path ends here without leaving a record. Otherwise the last record comes
        // together with FALSE and is still written before the loop stops.
        if (!pd.count && !more) break;
        s += (s.empty() ? "" : " ") + Hex(pd.flags) + ":";
        for (ULONG i = 0; i < pd.count; ++i) s += "(" + Num(pd.pptfx[i].x) + "," + Num(pd.pptfx[i].y) + ")";
    } while (more);
    return s;
}

std::string Float(float v) { return quorvel::cnumber::Format("%g", double(v)); }

// Width and style lengths are unions: a geometric line holds them as floats, a cosmetic one as
// integers. LA_GEOMETRIC decides which member is read, and the wrong one would log meaningless
// numbers.
std::string Attrs(LINEATTRS* la)
{
    if (!la) return "-";
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    std::string s = "fl " + Hex(la->fl) + " join " + Num(la->iJoin) + " cap " + Num(la->iEndCap) + " width " +
                    (geometric ? Float(la->elWidth.e) : Num(la->elWidth.l)) + " miter " + Float(la->eMiterLimit) +
                    " style";
    for (ULONG i = 0; la->pstyle && i < la->cstyle; ++i)
        s += " " + (geometric ? Float(la->pstyle[i].e) : Num(la->pstyle[i].l));
    return s;
}

// Logs the kind that XFORMOBJ_iGetXform answers and the four scale and rotation terms; the offsets
// are left out.
std::string Xform(XFORMOBJ* xo)
{
    if (!xo) return "-";
    XFORML m;
    const ULONG kind = XFORMOBJ_iGetXform(xo, &m);
    return Num(kind) + " " + Float(m.eM11) + " " + Float(m.eM12) + " " + Float(m.eM21) + " " + Float(m.eM22);
}

BOOL StrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, XFORMOBJ* xo, BRUSHOBJ* bo, POINTL* org, LINEATTRS* la, MIX mix)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvStrokePath " + BandOf(d) + " path " + Records(po) + " clip " + Clip(co) + " xform " + Xform(xo) +
               " brush " + Brush(bo) + " attrs " + Attrs(la) + " mix " + Hex(mix));
    return EngStrokePath(so, po, co, xo, bo, org, la, mix);
}

BOOL FillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, BRUSHOBJ* bo, POINTL* org, MIX mix, FLONG options)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvFillPath " + BandOf(d) + " path " + Records(po) + " clip " + Clip(co) + " brush " + Brush(bo) + " mix " +
               Hex(mix) + " options " + Num(options));
    return EngFillPath(so, po, co, bo, org, mix, options);
}

BOOL StrokeAndFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, XFORMOBJ* xo, BRUSHOBJ* stroke, LINEATTRS* la,
                       BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG options)
{
    Pdev* d = Of(so);
    if (!d) return FALSE;
    Log(d, "DrvStrokeAndFillPath " + BandOf(d) + " path " + Records(po) + " clip " + Clip(co) + " xform " + Xform(xo) +
               " stroke " + Brush(stroke) + " attrs " + Attrs(la) + " fill " + Brush(fill) + " mix " + Hex(mix) +
               " options " + Num(options));
    return EngStrokeAndFillPath(so, po, co, xo, stroke, la, fill, org, mix, options);
}

// ---- Fonts and text -----------------------------------------------------------------

const BYTE* FaceOf(Pdev* d, ULONG face)
{
    // Face numbers run from 1 to the configured count, at most kMaxFaces; anything else gives
    // null, and so does a face that EnablePDEV dropped. Callers turn that null into an error.
    return d && face >= 1 && face <= std::min(d->cfg.fonts, kMaxFaces) ? d->faces[face - 1] : nullptr;
}

USHORT WidthOf(const BYTE* face, HGLYPH hg)
{
    USHORT w;
    // The table holds 16-bit widths in font units, and only the low byte of the handle picks one.
    // The copy avoids an unaligned read from the resource.
    std::memcpy(&w, face + fakedrv::kWidthsAt + 2 * (hg & 0xFF), 2);
    return w;
}

IFIMETRICS FieldsOf(const BYTE* face)
{
    IFIMETRICS ifi;
    std::memcpy(&ifi, face + fakedrv::kIfiAt, sizeof ifi);
    return ifi;
}

// A length in font units along x through the font's transform, in 28.4.
FIX Along(FONTOBJ* fo, LONG units, bool vertical = false)
{
    // 28.4 numbers have 4 fraction bits, so 16 is one pixel and callers shift by 4 to get whole
    // ones.
    POINTL in = vertical ? POINTL{0, units} : POINTL{units, 0};
    POINTFIX out{0, 0};
    XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(fo), XF_LTOFX, 1, &in, &out);
    return vertical ? out.y : out.x;
}

ULONG GetGlyphMode(DHPDEV p, FONTOBJ* fo)
{
    Pdev* d = Of(p);
    if (!d) return FO_GLYPHBITS;
    Log(d, "DrvGetGlyphMode uniq " + Num(fo ? fo->iUniq : 0) + " type " + Hex(fo ? fo->flFontType : 0) + " -> " +
               Num(d->cfg.glyphMode));
    return d->cfg.glyphMode;
}

IFIMETRICS* QueryFont(DHPDEV p, ULONG_PTR, ULONG face, ULONG_PTR* id)
{
    Pdev* d = Of(p);
    if (id) *id = 0;
    const BYTE* f = FaceOf(d, face);
    // A null device is caught here too, since FaceOf gives null for it, so the log line below has
    // a device to write to.
    if (!f) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Log(d, "DrvQueryFont face " + Num(face));
    // The metrics are handed out in place, inside the loaded module, so they stay good until
    // DisablePDEV frees it and there is nothing for the engine to release.
    return reinterpret_cast<IFIMETRICS*>(const_cast<BYTE*>(f + fakedrv::kIfiAt));
}

void* QueryFontTree(DHPDEV p, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR* id)
{
    Pdev* d = Of(p);
    if (id) *id = 0;
    const BYTE* f = FaceOf(d, face);
    if (!f || (mode != QFT_KERNPAIRS && mode != QFT_GLYPHSET)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Log(d, "DrvQueryFontTree face " + Num(face) + " mode " + Num(mode));
    // Kerning pairs belong to the face, but the glyph set is one object shared by every face and
    // device.
    if (mode == QFT_KERNPAIRS) return const_cast<BYTE*>(f + fakedrv::kPairsAt);
    return gGlyphSet;
}

LONG QueryFontData(DHPDEV p, FONTOBJ* fo, ULONG mode, HGLYPH hg, GLYPHDATA* gd, void* pv, ULONG cj)
{
    Pdev* d = Of(p);
    const BYTE* f = fo ? FaceOf(d, fo->iFace) : nullptr;
    if (!f) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Log(d, "DrvQueryFontData face " + Num(fo->iFace) + " mode " + Num(mode) + " hg " + Num(hg) + " size " + Num(cj));
    const IFIMETRICS ifi = FieldsOf(f);
    if (mode == QFD_GLYPHANDBITMAP) {
        if (!gd) return 0;
        // Rounded to whole pixels in 28.4: 117 (7.3 pixels) becomes 112, which is 7, and 120 (7.5)
        // becomes 128, which is 8.
        const FIX adv = (Along(fo, WidthOf(f, hg)) + 8) & ~15;
        gd->gdf.pgb = nullptr;
        gd->hg = hg;
        gd->fxD = adv;
        gd->fxA = 0;
        gd->fxAB = adv;
        gd->fxInkTop = (Along(fo, ifi.fwdWinAscender, true) + 8) & ~15;
        gd->fxInkBottom = -((Along(fo, ifi.fwdWinDescender, true) + 8) & ~15);
        gd->ptqD.x.HighPart = adv >> 4;
        gd->ptqD.x.LowPart = 0;
        gd->ptqD.y.HighPart = 0;
        gd->ptqD.y.LowPart = 0;
        return 0;
    }
    if (mode == QFD_MAXEXTENTS) {
        // Without a buffer the call only asks for the size. With one, as much as fits is copied
        // and the full size is still the answer.
        if (!pv) return sizeof(FD_DEVICEMETRICS);
        FD_DEVICEMETRICS m{};
        m.pteBase = POINTE{1, 0};
        m.pteSide = POINTE{0, -1};
        m.fxMaxAscender = (Along(fo, ifi.fwdWinAscender, true) + 8) & ~15;
        m.fxMaxDescender = (Along(fo, ifi.fwdWinDescender, true) + 8) & ~15;
        // Whole pixels here, unlike the ascender and descender above, which stay in 28.4.
        m.cxMax = ULONG(Along(fo, ifi.fwdMaxCharInc) >> 4);
        std::memcpy(pv, &m, std::min<size_t>(cj, sizeof m));
        return sizeof(FD_DEVICEMETRICS);
    }
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

BOOL QueryAdvanceWidths(DHPDEV p, FONTOBJ* fo, ULONG mode, HGLYPH* hg, void* widths, ULONG count)
{
    Pdev* d = Of(p);
    const BYTE* f = fo ? FaceOf(d, fo->iFace) : nullptr;
    if (!f || (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Log(d, "DrvQueryAdvanceWidths face " + Num(fo->iFace) + " mode " + Num(mode) + " count " + Num(count));
    for (ULONG i = 0; i < count; ++i) {
        // The same rounding as the advance in QueryFontData, so both calls give a glyph the same
        // width. The results are 16-bit values in 28.4, packed 2 bytes apart.
        const USHORT w = USHORT((Along(fo, WidthOf(f, hg[i])) + 8) & ~15);
        std::memcpy(static_cast<BYTE*>(widths) + 2 * i, &w, 2);
    }
    return TRUE;
}

std::string Utf8(const WCHAR* w, ULONG n)
{
    std::string s;
    for (ULONG i = 0; w && i < n && w[i]; ++i) s += w[i] < 0x80 ? char(w[i]) : '?';
    return s;
}

BOOL TextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* co, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL* org, MIX mix)
{
    Pdev* d = Of(so);
    if (!d || !str || !fo) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The glyphs as the driver sees them: the array, or the batches.
    std::vector<GLYPHPOS> glyphs;
    std::string batches;
    // With pgp set the whole glyph array is there at once; without it the glyphs must be fetched
    // in batches, and each batch is copied because the next one may reuse its memory.
    if (str->pgp) {
        glyphs.assign(str->pgp, str->pgp + str->cGlyphs);
    } else {
        STROBJ_vEnumStart(str);
        BOOL more;
        do {
            ULONG n = 0;
            GLYPHPOS* gp = nullptr;
            more = STROBJ_bEnum(str, &n, &gp);
            if (n) batches += (batches.empty() ? "" : ",") + Num(n);
            for (ULONG i = 0; i < n; ++i) glyphs.push_back(gp[i]);
            // An empty batch ends the loop even if more is TRUE, so it cannot run forever.
            if (!n) break;
        } while (more);
    }
    std::string handles, at;
    for (const GLYPHPOS& g : glyphs) {
        handles += (handles.empty() ? "" : ",") + Num(g.hg);
        at += " (" + Num(g.ptl.x) + " " + Num(g.ptl.y) + ")";
    }
    std::string extras;
    // The list of extra rectangles ends with one whose four sides are 0; the limit of 16 stops the
    // loop if that one is absent.
    for (int i = 0; extra && i < 16 && (extra[i].left || extra[i].top || extra[i].right || extra[i].bottom); ++i)
        extras += " (" + Rect(&extra[i]) + ")";
    Log(d, "DrvTextOut " + BandOf(d) + " font type " + Hex(fo->flFontType) + " face " + Num(fo->iFace) + " uniq " +
               Num(fo->iUniq) + " tt " + Num(static_cast<long long>(fo->iTTUniq)) + " glyphs " + Num(str->cGlyphs) +
               " accel " + Hex(str->flAccel) + " codepage " + Num(str->ulCodePage) +
               (str->pgp ? " array" : " batches " + batches) + " text \"" + Utf8(str->pwszOrg, str->cGlyphs) +
               "\" handles " + handles + " at" + at + " opaque " + Rect(opaque) + " extra" + extras + " clip " +
               Clip(co) + " fore " + Brush(fore) + " mix " + Hex(mix));
    // Text in any other font goes back to the engine here. Below, only the driver's own faces are
    // left, whose glyphs the engine has no shapes for.
    if (!(fo->flFontType & FO_TYPE_DEVICE)) return EngTextOut(so, str, fo, co, extra, opaque, fore, back, org, mix);
    // Its own faces: a box per glyph, its advance wide, from the baseline
    // up to half the ascender.
    const BYTE* f = FaceOf(d, fo->iFace);
    if (!f) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const IFIMETRICS ifi = FieldsOf(f);
    // The background goes first, otherwise it would cover the boxes. 0xF0F0 paints the plain
    // brush, the same with or without a mask.
    if (opaque && !EngBitBlt(so, nullptr, nullptr, co, nullptr, opaque, nullptr, nullptr, back, org, 0xF0F0))
        return FALSE;
    // At least one pixel, so a tiny font still leaves a mark.
    const LONG up = std::max<LONG>(1, Along(fo, ifi.fwdWinAscender / 2, true) >> 4);
    for (const GLYPHPOS& g : glyphs) {
        const LONG w = Along(fo, WidthOf(f, g.hg)) >> 4;
        // One pixel narrower than the advance, so that neighbouring boxes stay apart: an advance
        // of 7 gives a box of 6. The bottom edge is the baseline, and that row itself is not
        // painted.
        RECTL box{g.ptl.x, g.ptl.y - up, g.ptl.x + std::max<LONG>(1, w - 1), g.ptl.y};
        if (!EngBitBlt(so, nullptr, nullptr, co, nullptr, &box, nullptr, nullptr, fore, org, 0xF0F0)) return FALSE;
    }
    for (int i = 0; extra && i < 16 && (extra[i].left || extra[i].top || extra[i].right || extra[i].bottom); ++i)
        if (!EngBitBlt(so, nullptr, nullptr, co, nullptr, &extra[i], nullptr, nullptr, fore, org, 0xF0F0)) return FALSE;
    return TRUE;
}

// The table stores one plain function type, so each entry is cast to it. The engine has to call it
// back with the signature that belongs to its index.
template <class F>
PFN Fn(F f)
{
    return reinterpret_cast<PFN>(f);
}

// Every entry this driver offers, in the same order as kNames, because DrvEnableDriver pairs the
// two by position. An entry added here needs its name at the same place there.
const DRVFN kAll[] = {
    {INDEX_DrvEnablePDEV, Fn(EnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(CompletePDEV)},
    {INDEX_DrvResetPDEV, Fn(ResetPDEV)},
    {INDEX_DrvDisablePDEV, Fn(DisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(EnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DisableSurface)},
    {INDEX_DrvStartDoc, Fn(StartDoc)},
    {INDEX_DrvEndDoc, Fn(EndDoc)},
    {INDEX_DrvStartPage, Fn(StartPage)},
    {INDEX_DrvSendPage, Fn(SendPage)},
    {INDEX_DrvStartBanding, Fn(StartBanding)},
    {INDEX_DrvNextBand, Fn(NextBand)},
    {INDEX_DrvBitBlt, Fn(BitBlt)},
    {INDEX_DrvCopyBits, Fn(CopyBits)},
    {INDEX_DrvStretchBlt, Fn(StretchBlt)},
    {INDEX_DrvRealizeBrush, Fn(RealizeBrush)},
    {INDEX_DrvDitherColor, Fn(DitherColor)},
    {INDEX_DrvEscape, Fn(Escape)},
    {INDEX_DrvDrawEscape, Fn(DrawEscape)},
    {INDEX_DrvStrokePath, Fn(StrokePath)},
    {INDEX_DrvFillPath, Fn(FillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(StrokeAndFillPath)},
    {INDEX_DrvTextOut, Fn(TextOut)},
    {INDEX_DrvGetGlyphMode, Fn(GetGlyphMode)},
    {INDEX_DrvQueryFont, Fn(QueryFont)},
    {INDEX_DrvQueryFontTree, Fn(QueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(QueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, Fn(QueryAdvanceWidths)},
};
const char* const kNames[] = {
    "DrvEnablePDEV",    "DrvCompletePDEV",
    "DrvResetPDEV",     "DrvDisablePDEV",
    "DrvEnableSurface", "DrvDisableSurface",
    "DrvStartDoc",      "DrvEndDoc",
    "DrvStartPage",     "DrvSendPage",
    "DrvStartBanding",  "DrvNextBand",
    "DrvBitBlt",        "DrvCopyBits",
    "DrvStretchBlt",    "DrvRealizeBrush",
    "DrvDitherColor",   "DrvEscape",
    "DrvDrawEscape",    "DrvStrokePath",
    "DrvFillPath",      "DrvStrokeAndFillPath",
    "DrvTextOut",       "DrvGetGlyphMode",
    "DrvQueryFont",     "DrvQueryFontTree",
    "DrvQueryFontData", "DrvQueryAdvanceWidths",
};
// Catches a missing name, but not two names that have changed places.
static_assert(sizeof kAll / sizeof kAll[0] == sizeof kNames / sizeof kNames[0]);

// What the engine is given: the entries of kAll without the omitted ones. It is static because the
// engine keeps the pointer after DrvEnableDriver returns.
DRVFN gTable[sizeof kAll / sizeof kAll[0]];

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG version, ULONG cj, DRVENABLEDATA* ded)
{
    // Checked before anything is written, so a caller with too small a structure gets it back
    // untouched.
    if (version < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* omit = std::getenv("FAKEDRV_OMIT");
    // Commas around the list and around each name make the match exact; without them omitting
    // DrvQueryFontData would also drop DrvQueryFont. For the same reason the list must have no
    // spaces after its commas.
    const std::string skip = "," + std::string(omit ? omit : "") + ",";
    ULONG n = 0;
    for (size_t i = 0; i < sizeof kAll / sizeof kAll[0]; ++i)
        if (skip.find("," + std::string(kNames[i]) + ",") == std::string::npos) gTable[n++] = kAll[i];
    // Made at every load: the engine frees it when the driver is unloaded.
    gGlyphSet = EngComputeGlyphSet(0, 0, 256);
    ded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    ded->c = n;
    ded->pdrvfn = gTable;
    return TRUE;
}
