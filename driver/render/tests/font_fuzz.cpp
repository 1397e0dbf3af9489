// Raw bytes as a TrueType file: the renderer's font-file reader first (on a
// block of exactly their size: its codes and characters), then, when the
// engine takes the file as a font, the soft-font download of a few of its
// glyphs as TrueType and as bitmaps, paged and not, and its advance tables,
// on a device of the object library.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include "download.h"
#include "entries.h"
#include "output.h"
#include "sfnt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvel::driver::render;
namespace gdi = quorvel::gdi;

struct World {
    gdi::CountingSink sink;
    std::unique_ptr<gdi::Driver> driver;
    std::unique_ptr<gdi::Device> device;
    // Comes from the DrvEnablePDEV linked into this program, not from the driver loaded by path;
    // Downloads works on it directly.
    DeviceState* state = nullptr;
};

// Built on the first call and kept for the whole run, so later inputs meet the same device; a
// driver or device state that can't be had aborts.
World& TheWorld()
{
    static World* world = [] {
        auto* w = new World;
        std::string root = (std::filesystem::temp_directory_path() / "render_font_fuzz_XXXXXX").string();
        // mkdtemp writes the real name into root in place, so the variable gets the folder made;
        // it is set before either driver is started.
        if (::mkdtemp(root.data())) ::setenv("QUORVEL_ROOT", root.c_str(), 1);
        DRVENABLEDATA data{};
        if (!DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data)) std::abort();
        std::string error;
        w->driver = gdi::Driver::Load(KELRAST_PATH, nullptr, &error);
        if (!w->driver) std::abort();
        gdi::DeviceSetup setup;
        setup.printerName = "Fuzz";
        setup.dataFile = RENDER_TEST_DATA "/RPCL.PPD";
        w->device = std::make_unique<gdi::Device>(*w->driver, setup, &w->sink, nullptr);
        gdi::Device::Scope in(*w->device);
        GDIINFO g{};
        DEVINFO d{};
        WCHAR name[] = u"Fuzz";
        w->state = reinterpret_cast<DeviceState*>(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof g, &g, sizeof d,
                                                                &d, w->device->Hdev(), name, w->device->Printer()));
        if (!w->state) std::abort();
        return w;
    }();
    return *world;
}

// Each stage needs the one before: a file that won't open, or has no metrics or loca, ends here,
// while a missing glyph map skips only the lookups.
void Reader(const BYTE* bytes, ULONG size)
{
    SfntFile f;
    if (!f.Open(bytes, size)) return;
    SfntMetrics m;
    GlyphMap map;
    if (BuildGlyphMap(f, &map)) {
        for (WORD c = 0; c < 256; ++c) AdvanceOfGlyph(map, GlyphOfCode(map, c));
        // Characters below 256 (a symbol font's private range) and across the rest of the plane.
        for (DWORD u = 0; u < 0x10000; u += u < 0x100 ? 1 : 251) GlyphOfCharacter(map, WCHAR(u));
        // The stride of 251 from 256 last lands on 65516, so the top value is asked for by itself.
        GlyphOfCharacter(map, 0xFFFF);
    }
    if (!ReadSfntMetrics(f, &m)) return;
    std::vector<DWORD> loca(DWORD(m.numGlyphs) + 1);
    if (!ReadLoca(f, m, loca.data(), DWORD(loca.size()))) return;
    // The cap of 64 bounds the work when a file claims up to 65535 glyphs.
    for (WORD g = 0; g < m.numGlyphs && g < 64; ++g) {
        SfntTable slice;
        WORD parts[kMaxComponents];
        int n = 0;
        if (GlyphSlice(f, loca.data(), m.numGlyphs, g, &slice)) ComponentsOf(slice, parts, &n);
    }
}

void Downloads(World& w, const uint8_t* data, size_t size)
{
    DeviceState* s = w.state;
    gdi::Device::Scope in(*w.device);
    // The file's last byte also picks the setup: 0xC5 gives 6 + 5 = 11 points, bold, code handles
    // and, with bit 0x20 clear, a SoftFontMemory of 1 << 20.
    const BYTE pick = size > 12 ? data[size - 1] : 0;
    gdi::FontSetup setup;
    setup.file = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    setup.points = 6 + pick % 16;
    setup.dpiX = setup.dpiY = 300;
    setup.bold = pick & 0x40;
    setup.handles = (pick & 0x80) ? gdi::HandleKind::kCode1252 : gdi::HandleKind::kGlyphIndex;
    std::string why;
    gdi::FontPtr font = gdi::MakeFont(setup, nullptr, &why);
    if (!font) return;
    // Called without a buffer for the count, then again to fill one of that size.
    const ULONG all = FONTOBJ_cGetAllGlyphHandles(font.get(), nullptr);
    std::vector<HGLYPH> handles(all);
    if (all) FONTOBJ_cGetAllGlyphHandles(font.get(), handles.data());
    std::vector<GLYPHPOS> glyphs;
    // Spreads at most six picks over the font: 100 handles step by 17, taking 0, 17, 34, 51, 68
    // and 85.
    for (ULONG i = 0; i < all && glyphs.size() < 6; i += 1 + all / 6) glyphs.push_back({handles[i], nullptr, {0, 0}});
    s->vector.CurrentHeight = LONG(setup.points * 256);
    s->SoftFontMemory = (pick & 0x20) ? 0 : 1 << 20;
    BeginEmit(s);
    // Nothing is deleted between the four downloads, so each meets what the earlier ones left in
    // the device state.
    for (int paged = 0; paged < 2; ++paged) {
        s->PagedCodes = BYTE(paged);
        for (bool trueType : {true, false})
            EnsureSoftFontGlyphs(s, font.get(), nullptr, trueType, ULONG(glyphs.size()), glyphs.data());
        ULONG n = 0;
        DeviceFree(s, TrueTypeAdvanceTable(s, font.get(), &n));
    }
    // The state outlives this input but the font ends with this call, so its downloads are dropped
    // first, while emitting is still open.
    DeleteAllSoftFonts(s);
    EndEmit(s);
    s->pageCount++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    // An empty input still gets a one-byte block, with its size passed as 0.
    std::unique_ptr<BYTE[]> exact(new BYTE[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    Reader(exact.get(), ULONG(size));
    if (size >= 12) Downloads(w, data, size);
    return 0;
}
