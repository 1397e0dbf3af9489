// The engine's small services: MulDiv, the last error, glyph sets in the
// machine's code page, Windows module paths, floating-point objects, bitmaps,
// palettes and output to the printer through sinks with faults.
#include <quorvel/gdi/host.h>

#include "gdi_fixture.h"

#include <cmath>
#include <cstring>

using namespace quorvel::gdi;
using gdi_test::Folder;

namespace {

// The handle of a Unicode value in a glyph set, or -1.
long HandleOf(const FD_GLYPHSET* gs, WCHAR wc)
{
    // Runs need not be sorted for this scan. The sum wcLow + cGlyphs is computed as int, so a run
    // that ends at 0xFFFF does not wrap to 0.
    for (ULONG r = 0; r < gs->cRuns; ++r) {
        const WCRUN& run = gs->awcrun[r];
        if (wc >= run.wcLow && wc < run.wcLow + run.cGlyphs) return long(run.phg[wc - run.wcLow]);
    }
    return -1;
}

// A machine root of its own, with the ANSI code page a test wants.
class MachineRoot {
public:
    // Declare one before the engine calls that depend on the code page and keep it alive across
    // them. The environment variable belongs to the whole process, so two of these must not
    // overlap: the first to go clears the variable for both.
    explicit MachineRoot(int codePage)
    {
        ::setenv("QUORVEL_ROOT", folder_.Path().c_str(), 1);
        gdi_test::WriteText(folder_ / "machine.ini", "[Locale]\nAnsiCodePage=" + std::to_string(codePage) + "\n");
    }
    // The body runs before folder_ is destroyed, so the variable never names a folder that is
    // already gone.
    ~MachineRoot() { ::unsetenv("QUORVEL_ROOT"); }
    const Folder& Root() const { return folder_; }

private:
    Folder folder_;
};

}  // namespace

TEST(GdiServices, MulDivRoundsHalvesAwayFromZero)
{
    struct Case {
        INT a, b, c, want;
    };
    // -1 reports a zero divisor or a result beyond 32 bits, but it can also be a true answer, as
    // for -2 * 1 / 3. The lowest INT fits when multiplied by 1 and overflows when multiplied by
    // -1. It is written as -0x7FFFFFFF - 1 because the literal 0x80000000 would be unsigned.
    const Case cases[] = {
        {10, 720, 254, 28},  // decipoints of a tenth of a millimetre
        {5, 3, 2, 8},        // 7.5 up
        {-5, 3, 2, -8},      // -7.5 away from zero
        {5, -3, -2, 8},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {-2, 1, 3, -1},
        {7, 0, 5, 0},
        {1, 1, 0, -1},                   // no divisor
        {0x7FFFFFFF, 2, 1, -1},          // leaves 32 bits
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},  // 64-bit product on the way
        {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
        {-0x7FFFFFFF - 1, -1, 1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(EngMulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

TEST(GdiServices, LastErrorIsThePlatformsPerThread)
{
    // Checked in both directions: a value set through either interface is read back through the
    // other.
    EngSetLastError(ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(EngGetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GdiServices, GlyphSetInCodePage1252)
{
    MachineRoot root(1252);
    // Code page 0 asks for the machine's own, here the 1252 from machine.ini.
    FD_GLYPHSET* gs = EngComputeGlyphSet(0, 0, 256);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->cGlyphsSupported, 256u);
    EXPECT_EQ(gs->flAccel, ULONG(GS_8BIT_HANDLES));
    EXPECT_EQ(HandleOf(gs, 0x20AC), 0x80);  // the euro
    EXPECT_EQ(HandleOf(gs, 0x0081), 0x81);  // no character: its own number
    EXPECT_EQ(HandleOf(gs, 0x2122), 0x99);  // trade mark
    EXPECT_EQ(HandleOf(gs, u'A'), 'A');
    EXPECT_EQ(HandleOf(gs, 0x00E9), 0xE9);
    // Byte 0x80 already stands for U+20AC, so no run may cover U+0080. Byte 0x81 has no character
    // in 1252 and therefore keeps its own number.
    EXPECT_EQ(HandleOf(gs, 0x0080), -1);  // 0x80 is the euro here
    // Runs are sorted and each covers consecutive values.
    for (ULONG r = 1; r < gs->cRuns; ++r)
        EXPECT_GT(gs->awcrun[r].wcLow, gs->awcrun[r - 1].wcLow + gs->awcrun[r - 1].cGlyphs - 1);
    // A part of the range, and refusals.
    FD_GLYPHSET* part = EngComputeGlyphSet(1252, 0x20, 0x60);
    // Codes 0x20 to 0x7F map to themselves without a gap, so the 96 glyphs form a single run.
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->cGlyphsSupported, 0x60u);
    EXPECT_EQ(part->cRuns, 1u);
    // 200 + 100 goes past the 256 codes of a byte; the next call asks for no codes at all.
    EXPECT_EQ(EngComputeGlyphSet(0, 200, 100), nullptr);
    EXPECT_EQ(EngComputeGlyphSet(0, 0, 0), nullptr);
}

TEST(GdiServices, GlyphSetInCodePage936)
{
    MachineRoot root(936);
    FD_GLYPHSET* gs = EngComputeGlyphSet(0, 0, 256);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(HandleOf(gs, u'A'), 'A');
    // Lone lead bytes have no character of their own.
    EXPECT_EQ(HandleOf(gs, 0x0081), 0x81);
    // In 1252 this byte is the degree sign; in 936 it is only the first half of a character, yet
    // it still gets a handle under its own number.
    EXPECT_EQ(HandleOf(gs, 0x00B0), 0xB0);
    EXPECT_EQ(HandleOf(gs, 0x00FE), 0xFE);
    // The multibyte conversions follow the same code page.
    WCHAR wide[4] = {};
    // Receives bytes, not characters: the two GBK bytes become one WCHAR, so 2 is expected. The
    // buffer size passed in is in bytes as well.
    ULONG n = 0;
    const char ansi[] = "\xD6\xD0";  // a CJK character in GBK
    EngMultiByteToUnicodeN(wide, sizeof wide, &n, ansi, 2);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(wide[0], 0x4E2D);
}

TEST(GdiServices, LoadModuleFindsWindowsPathsWithoutRegardToCase)
{
    MachineRoot root(1252);
    // The folder c under the machine root plays drive C:, with lower-case names on disk, so the
    // upper-case and mixed spellings below only match if case is ignored. The third name has no
    // drive letter and must reach the same file.
    const auto dir = root.Root().Path() / "c/windows/system32/spool/drivers/w32x86";
    std::filesystem::create_directories(dir);
    gdi_test::WriteText((dir / "qv4100.bpd").string(), "cache");
    for (const char16_t* name : {u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\QV4100.BPD",
                                 u"c:\\Windows\\System32\\Spool\\Drivers\\W32X86\\qv4100.BPD",
                                 u"\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\QV4100.BPD"}) {
        HANDLE m = EngLoadModule(name);
        ASSERT_NE(m, nullptr);
        ULONG size = 0;
        const char* base = static_cast<const char*>(EngMapModule(m, &size));
        // Asserted before the comparison, because the mapping is raw file bytes with no terminator
        // and memcmp reads five of them.
        ASSERT_EQ(size, 5u);
        EXPECT_EQ(std::memcmp(base, "cache", 5), 0);
        EngFreeModule(m);
    }
    EXPECT_EQ(EngLoadModule(u"C:\\WINDOWS\\SYSTEM32\\NONE.BPD"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(GdiServices, FloatObjects)
{
    FLOATOBJ a, b;
    FLOATOBJ_SetLong(&a, 7);
    FLOATOBJ_SetFloat(&b, 2.0f);
    // Each operation stores its result in the first operand, so a carries through the test: 7 / 2
    // = 3.5, then * -2 - 1 = -8, then (-8 + 5) / 2 = -1.5, and last (-1.5 + 2) * 2 - 2 = -1.
    FLOATOBJ_Div(&a, &b);
    EXPECT_FLOAT_EQ(FLOATOBJ_GetFloat(&a), 3.5f);
    EXPECT_EQ(FLOATOBJ_GetLong(&a), 3);
    FLOATOBJ_MulLong(&a, -2);
    FLOATOBJ_SubLong(&a, 1);
    EXPECT_EQ(FLOATOBJ_GetLong(&a), -8);
    FLOATOBJ_AddLong(&a, 5);
    FLOATOBJ_DivLong(&a, 2);
    EXPECT_FLOAT_EQ(FLOATOBJ_GetFloat(&a), -1.5f);
    // Rounding down would give -2; the conversion drops the fraction towards zero.
    EXPECT_EQ(FLOATOBJ_GetLong(&a), -1);  // truncated
    FLOATOBJ_Add(&a, &b);
    FLOATOBJ_Mul(&a, &b);
    FLOATOBJ_Sub(&a, &b);
    EXPECT_FLOAT_EQ(FLOATOBJ_GetFloat(&a), -1.0f);
    FLOATOBJ_SetFloat(&a, 1e20f);
    // A value too large for a LONG stops at the largest one.
    EXPECT_EQ(FLOATOBJ_GetLong(&a), 0x7FFFFFFF);
}

TEST(GdiServices, BitmapsAndPalettes)
{
    // A width of 0 leaves the row length to the engine: 33 bits need two 32-bit words, so 8 bytes
    // a row and 40 for five rows.
    HBITMAP bm = EngCreateBitmap(SIZEL{33, 5}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(bm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bm));
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->lDelta, 8);  // rows 32-bit aligned
    EXPECT_EQ(so->cjBits, 40u);
    EXPECT_EQ(so->pvScan0, so->pvBits);
    EXPECT_EQ(static_cast<BYTE*>(so->pvBits)[39], 0);  // zeroed
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(bm)));

    // Without BMF_TOPDOWN the first scan line is the last in memory. Rows of 30 bytes are padded
    // to 32, so pvScan0 lies 3 * 32 = 96 bytes in and lDelta steps backwards.
    HBITMAP up = EngCreateBitmap(SIZEL{10, 4}, 0, BMF_24BPP, 0, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(up));
    EXPECT_EQ(so->lDelta, -32);
    EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), static_cast<BYTE*>(so->pvBits) + 96);
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(up));

    // Refused in turn are an unsupported format, an empty width and a bitmap of 2^42 bytes, far
    // more than the 32-bit cjBits can state.
    EXPECT_EQ(EngCreateBitmap(SIZEL{10, 4}, 0, 9, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_1BPP, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{1 << 20, 1 << 20}, 0, BMF_32BPP, 0, nullptr), nullptr);
    alignas(4) BYTE mine[64];
    EXPECT_EQ(EngCreateBitmap(SIZEL{32, 4}, 3, BMF_1BPP, 0, mine), nullptr);  // rows not aligned
    HBITMAP given = EngCreateBitmap(SIZEL{32, 4}, 8, BMF_1BPP, BMF_TOPDOWN, mine);
    ASSERT_NE(given, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(given));
    // The caller's memory is used in place and not copied, so it has to outlive the bitmap.
    EXPECT_EQ(so->pvBits, mine);
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(given));
    // An address that never came from the engine must be turned down, not treated as a surface.
    EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(mine)));
    EXPECT_EQ(EngLockSurface(nullptr), nullptr);

    ULONG colors[2] = {0, 0xFFFFFF};
    HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    ASSERT_NE(pal, nullptr);
    EXPECT_TRUE(EngDeletePalette(pal));
    // An indexed palette needs its colour table, while the bit-field one below is described by its
    // three masks alone.
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 2, nullptr, 0, 0, 0), nullptr);
    HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x7E0, 0x1F);
    EXPECT_NE(fields, nullptr);
    EXPECT_TRUE(EngDeletePalette(fields));
    // A handle is good for one delete; the second must be recognised as stale.
    EXPECT_FALSE(EngDeletePalette(fields));  // already gone
    EXPECT_FALSE(EngDeletePalette(reinterpret_cast<HPALETTE>(mine)));
}

// EngWritePrinter reaches the sink bound to the handle, with its faults.
TEST(GdiServices, WritePrinterThroughSinksWithFaults)
{
    struct Case {
        const char* name;
        SinkFaults faults;
        std::vector<std::pair<BOOL, DWORD>> want;  // per write of 10 bytes: answer, written
    };
    // The faults are, in order, the call that fails, the call that comes up one byte short, and a
    // byte limit, with -1 for no limit. A failed call does not affect the next, but a reached
    // limit lasts: at 15 the second write delivers 5 and the third none. A short write still
    // answers TRUE, so only the count shows the loss.
    const Case cases[] = {
        {"none", {}, {{TRUE, 10}, {TRUE, 10}, {TRUE, 10}}},
        {"fail call 2", {2, 0, -1}, {{TRUE, 10}, {FALSE, 0}, {TRUE, 10}}},
        {"short call 2", {0, 2, -1}, {{TRUE, 10}, {TRUE, 9}, {TRUE, 10}}},
        {"fail after 15", {0, 0, 15}, {{TRUE, 10}, {FALSE, 5}, {FALSE, 0}}},
        {"fail after 20", {0, 0, 20}, {{TRUE, 10}, {TRUE, 10}, {FALSE, 0}}},
    };
    BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Only the address matters; it serves as the printer handle that the sink is bound to.
    int handle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSink counter;
        FaultySink faulty(counter, c.faults);
        BindSink(&handle, &faulty);
        long long total = 0;
        for (auto [answer, written] : c.want) {
            // 99 is an answer no write can give, so a call that fails without setting the count is
            // noticed.
            DWORD got = 99;
            EXPECT_EQ(EngWritePrinter(&handle, data, 10, &got), answer);
            EXPECT_EQ(got, written);
            total += written;
        }
        // What the engine reported as written must equal what got past the faults, for example 10
        // + 9 + 10 = 29 with the short call.
        EXPECT_EQ(counter.Bytes(), total);
        // Both sinks end with this pass of the loop, so the binding has to be removed first or the
        // handle would lead to a destroyed object.
        BindSink(&handle, nullptr);
    }
    DWORD got = 99;
    // With its sink unbound the handle is unknown: the write fails, and the count is still set, to
    // 0.
    EXPECT_FALSE(EngWritePrinter(&handle, data, 10, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
