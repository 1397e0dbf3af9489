// Device states of the object library on engine devices: the signatures at
// every entry, what InitDeviceState decides, the page geometry and capability
// records, the reset flags, the band layout, dithering and brushes, and
// enables that run out of memory.
#include "render_fixture.h"

#include "geometry.h"
#include "surface.h"
#include "vector.h"

#include <cstring>
#include <functional>
#include <string>

using namespace quorvel::driver::render;
using render_test::Folder;
using render_test::Hex;
using render_test::Rig;
using render_test::RootedTest;

namespace {

// The tests of refused and failing enables count live blocks under these two pool tags, so a block
// left behind under either one shows up as a changed count.
constexpr ULONG kTagBlocks = EngPoolTag("Dkvh");
constexpr ULONG kTagLibrary = EngPoolTag("Dkvm");

class RenderDevice : public RootedTest {
protected:
    std::string Rpcl(long caps = -1) { return folder.Description("RPCL.PPD", caps); }
    std::string Rhbp(long caps = -1) { return folder.Description("RHBP.PPD", caps); }
    // A default devmode with dmFields widened by `addFields`, and fields set.
    std::string Devmode(const std::string& description, DWORD addFields, std::vector<std::string> edits,
                        const std::string& name = "job.dm")
    {
        // The field bits come first and the case's own edits follow. A devmode member such as
        // dmPrintQuality needs its bit here too, so such cases pass DM_PRINTQUALITY in addFields.
        edits.insert(edits.begin(), "dmFields=" + Hex(folder.DefaultFields(description) | addFields));
        return folder.Devmode(description, edits, name);
    }
};

}  // namespace

// First in its binary's order, so that the process-wide objects may not exist yet.
TEST_F(RenderDevice, EnableDriverMakesItsObjectsOrNothing)
{
    DRVENABLEDATA data{};
    // Clearing the last error first means that the code read afterwards was set by this call and
    // is not a leftover.
    EngSetLastError(0);
    EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof data, &data));
    EXPECT_EQ(EngGetLastError(), kErrorBadDriverLevel);
    // The version is acceptable here and only the size of 8 bytes is too small, which gives the
    // same error as a bad version.
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, 8, &data));
    EXPECT_EQ(EngGetLastError(), kErrorBadDriverLevel);

    // A machine whose ANSI code page has no glyphs: no glyph set, so no driver.
    const HSEMAPHORE before = Process().descriptionLock;
    render_test::WriteText(folder.Root() + "/machine.ini", "[Locale]\nAnsiCodePage=1\n");
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data));
    // The comparison is with the value from before the call, not with null, because another test
    // in the same process may already have made the lock.
    EXPECT_EQ(Process().descriptionLock, before);  // none made by the refused call
    // The code page setting has to go before the next call, which is expected to succeed.
    std::filesystem::remove(folder.Root() + "/machine.ini");
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data));
    EXPECT_NE(Process().descriptionLock, nullptr);
    EXPECT_NE(Process().glyphSet, nullptr);
    EXPECT_EQ(data.iDriverVersion, DDI_DRIVER_VERSION_NT4);
    // This has to be an assertion that stops the test: the loop below runs to data.c and would
    // read past the 28 expected indexes if the table were longer.
    ASSERT_EQ(data.c, 28u);
    const ULONG indexes[] = {0,  7,  1,  2,  3,  4,  18, 20, 19, 14, 15, 16, 23, 26,
                             27, 28, 32, 12, 33, 35, 24, 25, 34, 37, 57, 58, 13, 53};
    // The order of the table is checked as well as its contents, so moving an entry fails here
    // too.
    for (ULONG i = 0; i < data.c; ++i) EXPECT_EQ(data.pdrvfn[i].iFunc, indexes[i]);
}

// Breaks one letter of each of the device's two signatures in turn and runs a list of driver
// entries against it. Each must return 0 with the invalid-parameter error, and must leave the
// device intact for the next entry.
TEST_F(RenderDevice, ABrokenSignatureIsRefusedAtEveryEntry)
{
    Rig rig(Rpcl());
    ASSERT_TRUE(rig.Enable());
    ASSERT_TRUE(rig.EnableSurface());
    auto in = rig.Scope();
    DeviceState* s = rig.state;
    SURFOBJ* so = rig.surface;
    DHPDEV p = rig.Pdev();
    WORD query17 = 17;
    DWORD four = 4;
    BYTE eps[32] = {32};
    RECTL r{0, 0, 10, 10};
    POINTL zero{0, 0};
    ULONG cell[64];
    struct Entry {
        const char* name;
        std::function<long long()> call;
    };
    // The lambdas capture by reference and run only when the loop calls them, so they see the
    // signature as it is at that moment. The locals they use must outlive the loop.
    const Entry entries[] = {
        {"DrvResetPDEV old", [&] { return DrvResetPDEV(p, p); }},
        {"DrvEnableSurface", [&] { return reinterpret_cast<long long>(DrvEnableSurface(p)); }},
        {"DrvStartDoc", [&] { return DrvStartDoc(so, nullptr, 1); }},
        {"DrvStartPage", [&] { return DrvStartPage(so); }},
        {"DrvStartBanding", [&] { return DrvStartBanding(so, &zero); }},
        {"DrvNextBand", [&] { return DrvNextBand(so, &zero); }},
        {"DrvSendPage", [&] { return DrvSendPage(so); }},
        {"DrvEndDoc", [&] { return DrvEndDoc(so, 0); }},
        {"DrvBitBlt",
         [&] {
             return DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000);
         }},
        {"DrvCopyBits", [&] { return DrvCopyBits(so, so, nullptr, nullptr, &r, &zero); }},
        {"DrvStretchBlt",
         [&] { return DrvStretchBlt(so, so, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &r, nullptr, HALFTONE); }},
        {"DrvRealizeBrush", [&] { return DrvRealizeBrush(nullptr, so, nullptr, nullptr, nullptr, 0); }},
        {"DrvDitherColor", [&] { return DrvDitherColor(p, DM_MONOCHROME, 0x808080, cell); }},
        {"DrvEscape 8 of 17", [&] { return DrvEscape(so, 8, 2, &query17, 0, nullptr); }},
        {"DrvEscape 17", [&] { return DrvEscape(so, 17, 4, &four, 0, nullptr); }},
        {"DrvEscape 19", [&] { return DrvEscape(so, 19, 4, &four, 0, nullptr); }},
        {"DrvEscape 42", [&] { return DrvEscape(so, 42, 0, nullptr, 16, cell); }},
        {"DrvEscape 0x7FFFFFFF", [&] { return DrvEscape(so, 0x7FFFFFFF, 0, nullptr, 0, nullptr); }},
        {"DrvDrawEscape 4116", [&] { return DrvDrawEscape(so, 4116, nullptr, &r, sizeof eps, eps); }},
        {"DrvDisablePDEV",
         [&] {
             // With a broken signature this must not take the device down: the remaining entries,
             // the second round and the checks after the loop still use it. The entry returns
             // nothing, so the 0 is supplied here and the last error is the real check.
             DrvDisablePDEV(p);
             return 0;
         }},
        {"DrvCompletePDEV",
         [&] {
             // The null engine handle is there to be noticed: if the call stored it, the check of
             // engineDevice after the loop would fail.
             DrvCompletePDEV(p, nullptr);
             return 0;
         }},
    };
    // One signature is broken per round while the other stays whole, which shows that either one
    // alone is enough to refuse the device.
    for (char* signature : {s->signature, s->closingSignature}) {
        signature[3] = 'X';
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            // The error is cleared before each entry, so an entry that returned 0 without setting
            // it could not pass on its predecessor's code.
            EngSetLastError(0);
            EXPECT_EQ(e.call(), 0);
            EXPECT_EQ(EngGetLastError(), kErrorInvalidParameter);
        }
        EngSetLastError(0);
        DrvDisableSurface(p);  // silently
        EXPECT_EQ(EngGetLastError(), 0u);
        // The refused call must also have left the surface in place, since the second round goes
        // on using it.
        EXPECT_NE(s->bandSurface, nullptr);
        EXPECT_EQ(DrvResetPDEV(reinterpret_cast<DHPDEV>(&four), p), FALSE);
        // Putting the letter back leaves only the other signature broken in the next round, and an
        // intact device for the calls after the loop.
        signature[3] = 'Q';
    }
    EXPECT_NE(s->engineDevice, nullptr);                    // DrvCompletePDEV stored nothing
    EXPECT_EQ(DrvEscape(so, 20, 0, nullptr, 4, cell), 1u);  // the technology needs no device
    EXPECT_TRUE(DrvStartDoc(so, nullptr, 1));
}

// Each case makes a device from a devmode and checks two linked decisions: how many pages per
// sheet the driver lays out itself, 0 meaning none, and which resolution remains.
TEST_F(RenderDevice, PagesPerSheetAndResolution)
{
    using namespace quorvel::driver::description;
    struct Case {
        const char* name;
        bool host;
        DWORD fields;
        std::vector<std::string> edits;
        int pages;
        LONG resolution;
    };
    // On the PCL description the driver keeps N-up only with PagesPerSheet=-1 or
    // NoMakerProcessor=1, and manual duplex cancels it even then. The host-based description keeps
    // 2-up and drops 4-up. A request for 1200 dpi falls back to 600 as soon as duplex or N-up is
    // in force.
    const Case cases[] = {
        {"host 4-up is off", true, 0, {"MultiplePage=4"}, 0, 600},
        {"host 2-up stays", true, 0, {"MultiplePage=2"}, 2, 600},
        {"PCL 2-up with the helper's count", false, 0, {"MultiplePage=2"}, 0, 600},
        {"PCL 4-up kept for the driver", false, 0, {"MultiplePage=4", "PagesPerSheet=-1"}, 4, 600},
        // Made for a printer without the maker's processor: no helper lays them out.
        {"PCL 2-up without the maker's processor", false, 0, {"MultiplePage=2", "NoMakerProcessor=1"}, 2, 600},
        {"PCL 4-up without the maker's processor", false, 0, {"MultiplePage=4", "NoMakerProcessor=1"}, 4, 600},
        {"host 4-up without the maker's processor", true, 0, {"MultiplePage=4", "NoMakerProcessor=1"}, 0, 600},
        {"manual duplex turns N-up off",
         false,
         0,
         {"MultiplePage=4", "PagesPerSheet=-1", "ManualDuplex=0x101"},
         0,
         600},
        {"1200 dpi", false, DM_PRINTQUALITY, {"dmPrintQuality=1200"}, 0, 1200},
        {"1200 dpi with duplex", false, DM_PRINTQUALITY | DM_DUPLEX, {"dmPrintQuality=1200", "dmDuplex=2"}, 0, 600},
        {"1200 dpi with N-up",
         false,
         DM_PRINTQUALITY,
         {"dmPrintQuality=1200", "MultiplePage=2", "PagesPerSheet=-1"},
         2,
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string description = c.host ? Rhbp() : Rpcl();
        Rig rig(description, Devmode(description, c.fields, c.edits));
        DeviceState* s = rig.Enable();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->pagesPerSheet, c.pages);
        EXPECT_EQ(PrintResolution(s), c.resolution);
        // The scale is checked only where N-up remains in force.
        if (c.pages) {
            EXPECT_EQ(s->scale, 256);
        }
    }
}

TEST_F(RenderDevice, CopiesBelowOneAreOne)
{
    const std::string description = Rpcl();
    // With the DM_COPIES bit cleared the devmode supplies no copy count, so the merged devmode
    // holds 0 and the device state has to raise it to 1.
    const DWORD fields = folder.DefaultFields(description) & ~DWORD(quorvel::driver::description::DM_COPIES);
    Rig rig(description, folder.Devmode(description, {"dmFields=" + Hex(fields)}));
    DeviceState* s = rig.Enable();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->devmode.Short(quorvel::driver::description::kDmCopies), 0);  // what the merge leaves
    EXPECT_EQ(s->copies, 1);
}

TEST_F(RenderDevice, PageGeometry)
{
    Rig rig(Rpcl());
    DeviceState* s = rig.Enable();
    ASSERT_NE(s, nullptr);
    // Four pages a sheet at 600 dpi on a page 4800 dots wide with a 100-dot margin.
    s->paper.area[0] = 12 * 256;          // 100 dots
    // Areas are in 1/256 of a point. At 600 dpi, 12 points are 12 / 72 * 600 = 100 dots and 576
    // points are 4800 dots.
    s->paper.area[2] = (12 + 576) * 256;  // 4800 dots wide
    s->pagesPerSheet = 4;
    // The figure agrees with two columns sharing the width less one margin: (4800 - 100) / 2 =
    // 2350 dots, and 600 * 2350 / 4800 = 293.75, cut to 293.
    EXPECT_EQ(NupResolution(600, s), 293);
    s->pagesPerSheet = 3;
    // Three pages a sheet is not a layout the driver handles, so the resolution comes back
    // unchanged. The call also has a side effect on the state: it sets pagesPerSheet to 0, as the
    // next check shows.
    EXPECT_EQ(NupResolution(600, s), 600);
    EXPECT_EQ(s->pagesPerSheet, 0);

    // Letter, the fixture's default: 8 1/6 x 10 2/3 inches imageable.
    EXPECT_EQ(rig.gdi.ulHorzRes, 4900u);
    EXPECT_EQ(rig.gdi.ulVertRes, 6400u);
    EXPECT_EQ(rig.gdi.ptlPhysOffset.x, 100);
    // This is the full sheet, 11 inches at 600 dpi, and not the imageable height.
    EXPECT_EQ(rig.gdi.szlPhysSize.cy, 6600);
    // A negative size is in micrometres instead of millimetres: 4900 / 600 inches * 25400 =
    // 207433.3, cut to 207433.
    EXPECT_EQ(LONG(rig.gdi.ulHorzSize), -207433);
}

TEST_F(RenderDevice, LandscapeTurnsTheArea)
{
    using namespace quorvel::driver::description;
    const std::string description = Rpcl();
    Rig portrait(description, Devmode(description, 0, {"dmPaperSize=9"}, "portrait.dm"));
    ASSERT_TRUE(portrait.Enable());
    // The portrait record is copied before any turning, and the expected landscape areas are
    // worked out from it instead of being written down as constants.
    const PaperRecord a4 = portrait.state->paper;  // left, bottom, right, top
    EXPECT_EQ(portrait.state->landscapeBand, 0);
    struct Case {
        const char* name;
        std::string flags;
        DWORD expected[4];
    };
    const DWORD w = a4.width, h = a4.height;
    // The two flag words differ only in bit 0x200, which picks the direction of the turn. With it
    // clear, the old bottom becomes the left and the old top the right, while the other two edges
    // are measured from the old width. With it set, the old left becomes the bottom and the old
    // right the top, and the others are measured from the old height.
    const Case cases[] = {
        {"Minus90 clear", "0x2040", {a4.area[1], w - a4.area[2], a4.area[3], w - a4.area[0]}},
        {"Minus90 set", "0x2240", {h - a4.area[3], a4.area[0], h - a4.area[1], a4.area[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(description, Devmode(description, 0, {"dmPaperSize=9", "dmOrientation=2", "Flags=" + c.flags}));
        DeviceState* s = rig.Enable();
        ASSERT_NE(s, nullptr);
        // Width and height change places together with the area; a turned area on an unturned
        // sheet would put the margins on the wrong edges.
        EXPECT_EQ(s->paper.width, h);
        EXPECT_EQ(s->paper.height, w);
        EXPECT_EQ(s->paperTurned, 1u);
        EXPECT_EQ(s->landscapeBand, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->paper.area[i], c.expected[i]) << i;
    }
    // Minus90 clear: the old bottom margin (20 points) is now the left one.
    EXPECT_EQ(cases[0].expected[0], 20u * 256);
}

TEST_F(RenderDevice, HalftoneInformation)
{
    // The record is three DWORDs followed by 30 more, 12 + 30 * 4 = 132 bytes. The lambda stores
    // each value low byte first.
    std::vector<BYTE> info(132);
    auto put = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) info[at + i] = BYTE(v >> (8 * i));
    };
    put(4, 20);   // pattern size
    put(8, 300);  // pels
    // Each value tells its own position, so a field read from the wrong offset shows a wrong
    // number: the first is 1000 and the thirtieth 1029.
    for (int i = 0; i < 30; ++i) put(12 + 4 * i, DWORD(1000 + i));
    struct Case {
        const char* name;
        size_t bytes;
        bool printerHalftones;
        ULONG pattern;
        ULONG pels;
        LONG redX;
    };
    // The stored pattern size is 20. With PrinterHT set it is out of range and becomes 5; with
    // PrinterHT clear it is replaced by 7, while the pels and colours are still taken from the
    // record. One byte short, and the whole record is ignored, including the fields that are
    // complete.
    const Case cases[] = {
        {"a pattern size above 15 becomes 5", 132, true, 5, 300, 1000},
        {"recomputed without PrinterHT", 132, false, 7, 300, 1000},
        {"131 bytes are the defaults", 131, true, 7, 0, 6380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetData("HT", u"CurDevHTInfo", quorvel::spooler::printerdata::kTypeBinary,
                std::vector<BYTE>(info.begin(), info.begin() + long(c.bytes)));
        SetDword("HT", u"PrinterHT", c.printerHalftones);
        Rig rig(Rpcl(), {}, "HT");
        ASSERT_TRUE(rig.Enable());
        EXPECT_EQ(rig.gdi.ulHTPatternSize, c.pattern);
        EXPECT_EQ(rig.gdi.ulDevicePelsDPI, c.pels);
        EXPECT_EQ(rig.gdi.ciDevice.Red.x, c.redX);
        // MagentaInYellowDye is the last of the 30 values, so 1029 proves that the record was read
        // to its end.
        EXPECT_EQ(rig.gdi.ciDevice.MagentaInYellowDye, c.bytes == 132 ? 1029 : 10000);
        // The dither cell follows the pattern size that was decided, not the stored one: 5 gives 6
        // and 7 gives 8.
        EXPECT_EQ(rig.dev.cxDither, c.pattern == 5 ? 6 : 8);
    }
}

TEST_F(RenderDevice, DeviceInformationFonts)
{
    Rig rig(Rpcl());
    DeviceState* s = rig.Enable();
    ASSERT_NE(s, nullptr);
    auto face = [](const LOGFONTW& f) { return std::u16string(f.lfFaceName); };
    EXPECT_EQ(face(rig.dev.lfDefaultFont), u"\u5B8B\u4F53");
    EXPECT_EQ(rig.dev.lfDefaultFont.lfCharSet, 134);
    EXPECT_EQ(rig.dev.lfDefaultFont.lfHeight, 0);
    EXPECT_EQ(face(rig.dev.lfAnsiVarFont), u"System");
    EXPECT_EQ(rig.dev.cFonts, 0u);

    auto in = rig.Scope();
    // Setting the count by hand makes FillDevInfo take its path for a printer with device fonts.
    // It fills a separate DEVINFO here, so the one from the enable stays as it was.
    s->DeviceFontCount = 3;
    DEVINFO d{};
    ASSERT_TRUE(FillDevInfo(s, sizeof d, &d, 7));
    EXPECT_EQ(face(d.lfDefaultFont), u"Corvale");
    EXPECT_EQ(face(d.lfAnsiVarFont), u"Arial");
    EXPECT_EQ(d.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(face(d.lfAnsiFixFont), u"Corvale");
    // Ten points at 600 dpi, with half of 72 added to round: 6036 / 72 gives 83, and the sign
    // makes it a character height.
    EXPECT_EQ(d.lfDefaultFont.lfHeight, -((10 * 600 + 36) / 72));
    EXPECT_EQ(d.lfDefaultFont.lfCharSet, 0);
    EXPECT_EQ(d.cFonts, 3u);
    EXPECT_EQ(d.flGraphicsCaps, 0x430u);
    EXPECT_NE(d.hpalDefault, nullptr);
    // No fonts stand behind the count set above, so it goes back to 0 before the rig is torn down.
    s->DeviceFontCount = 0;
}

TEST_F(RenderDevice, ResetCarriesTheJob)
{
    using namespace quorvel::driver::description;
    // Clearing 0x80 in the capability word makes the variant without paper commands. It is written
    // under a name of its own, so the plain description is not replaced.
    const std::string pcl = Rpcl(), host = folder.Description("RHBP.PPD", 0x6FC4 & ~0x80, "RHBP-nopaper.PPD");
    const std::string same = Devmode(pcl, 0, {}, "same.dm");
    const std::string resolution = Devmode(pcl, DM_PRINTQUALITY, {"dmPrintQuality=300"}, "res.dm");
    const std::string paper = Devmode(pcl, 0, {"dmPaperSize=9"}, "paper.dm");
    const std::string hostPaper = Devmode(host, 0, {"dmPaperSize=9"}, "hostpaper.dm");
    const DWORD carried = kFlagResetPending | kFlagDocumentOpen | kFlagJobStarted | kFlagHeaderSent;
    struct Case {
        const char* name;
        std::string description, devmode;
        bool open;
        DWORD flags;
    };
    // A new resolution keeps the same-setup flag and adds its own, while a new paper drops
    // same-setup. Where the description has no paper commands, a new paper still counts as the
    // same setup, but the header-sent flag is missing. Without an open document nothing is carried
    // over.
    const Case cases[] = {
        {"same set-up", pcl, same, true, carried | kFlagSameSetup},
        {"resolution changed", pcl, resolution, true, carried | kFlagSameSetup | kFlagResolutionChanged},
        {"paper changed", pcl, paper, true, carried},
        {"host-based without paper commands", host, hostPaper, true,
         kFlagResetPending | kFlagDocumentOpen | kFlagJobStarted | kFlagSameSetup},
        {"no document", pcl, same, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig old(c.description, {}, "Old");
        // The old device uses the default devmode and the new one the case's, so the case's edits
        // are the only difference between them.
        Rig fresh(c.description, c.devmode, "New");
        ASSERT_TRUE(old.Enable());
        ASSERT_TRUE(old.EnableSurface());
        ASSERT_TRUE(fresh.Enable());
        {
            auto in = old.Scope();
            if (c.open) {
                ASSERT_TRUE(DrvStartDoc(old.surface, const_cast<WCHAR*>(u"Job"), 1));
                // Starting a page before the reset is what makes the carried page count 1.
                ASSERT_TRUE(DrvStartPage(old.surface));
            }
            EXPECT_TRUE(DrvResetPDEV(old.Pdev(), fresh.Pdev()));
        }
        EXPECT_EQ(fresh.state->flags, c.flags) << Hex(fresh.state->flags);
        EXPECT_EQ(fresh.state->pageCount, c.open ? 1u : 0u);
        // In the case without a document the name is null, and it is compared as an empty string.
        EXPECT_EQ(fresh.state->documentName ? std::u16string(fresh.state->documentName) : u"", c.open ? u"Job" : u"");
    }
}

TEST_F(RenderDevice, DitherCells)
{
    const auto& t = DitherTable;
    auto bits = [](const std::array<BYTE, 8>& cell) {
        int n = 0;
        // Each pass of the inner loop clears the lowest set bit, so the passes count the bits:
        // 0x1E goes to 0x1C, 0x18, 0x10 and 0, which makes four.
        for (BYTE b : cell)
            for (; b; b &= BYTE(b - 1)) ++n;
        return n;
    };
    EXPECT_EQ(bits(t[0]), 0);
    EXPECT_EQ(bits(t[63]), 64);
    EXPECT_EQ(t[1], (std::array<BYTE, 8>{0x04, 0, 0, 0, 0x40, 0, 0, 0}));
    EXPECT_EQ(t[31], (std::array<BYTE, 8>{0x1E, 0x1E, 0x1E, 0xE1, 0xE1, 0xE1, 0xE1, 0x1E}));
    EXPECT_EQ(t[32], (std::array<BYTE, 8>{0x1E, 0x1E, 0x1E, 0xE1, 0xE1, 0xE1, 0xE1, 0x1F}));
    EXPECT_EQ(t[62], (std::array<BYTE, 8>{0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF}));
    for (int k = 1; k < 64; ++k) {
        EXPECT_GE(bits(t[k]), bits(t[k - 1])) << k;
        // Each cell must keep all the set bits of the one before it and may only add to them, so
        // neighbouring shades never lose a dot.
        for (int y = 0; y < 8; ++y) EXPECT_EQ(t[k][y] & t[k - 1][y], t[k - 1][y]) << k << " row " << y;
    }

    struct Case {
        const char* name;
        long caps;
        ULONG rgb;
        ULONG answer;
        int cell;
    };
    // Set bits stand for white. The expected cells agree with a grey level divided by four: 255
    // gives 63, 128 gives 32 and 0 gives 0. Bit 2 of the capabilities decides whether the driver
    // dithers at all or leaves the colour to the engine.
    const Case cases[] = {
        {"white", 0x8004, 0xFFFFFF, DCR_DRIVER, 63},
        {"black", 0x8004, 0x000000, DCR_DRIVER, 0},
        {"grey", 0x8004, 0x808080, DCR_DRIVER, 32},
        {"caps bit 2 clear", 0x8000, 0xFFFFFF, DCR_HALFTONE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(folder.Description("RPCL.PPD", c.caps, "dither.PPD"));
        ASSERT_TRUE(rig.Enable());
        EXPECT_EQ(rig.state->ditherSize, 8);
        ULONG out[64] = {};
        EXPECT_EQ(DrvDitherColor(rig.Pdev(), DM_MONOCHROME, c.rgb, out), c.answer);
        // A cell of -1 marks the case where the driver fills nothing in, and the loop is skipped.
        // Otherwise each ULONG holds one row of the cell, so the first eight are compared.
        for (int row = 0; c.cell >= 0 && row < 8; ++row) EXPECT_EQ(out[row], t[size_t(c.cell)][size_t(row)]);
    }
}

TEST_F(RenderDevice, RealizedBrushes)
{
    using namespace quorvel::gdi;
    // The colour changes with both x and y, so a pixel fetched from the wrong row or column cannot
    // pass for the right one.
    SurfacePtr wide = MakeSurface(BMF_16BPP, 8, 8);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) SetPixel(wide.get(), x, y, ULONG((x * 4) << 11 | (y * 8) << 5 | 31));
    XlatePtr direct = MakeXlate(wide.get());
    const ULONG size = RealizedBrushSize(wide.get(), direct.get(), HS_DDI_MAX);
    // The pattern is converted to 24 bits a pixel: 8 pixels * 3 bytes make a row of 24, which
    // needs no padding, and there are eight rows.
    EXPECT_EQ(size, sizeof(RealizedBrush) + 8 * 24);
    // The size has to be asked for first with the same arguments, because FillRealizedBrush writes
    // rows and colours behind the head in the caller's block.
    std::vector<BYTE> block(size);
    auto* rb = reinterpret_cast<RealizedBrush*>(block.data());
    FillRealizedBrush(rb, wide.get(), direct.get(), HS_DDI_MAX);
    EXPECT_EQ(rb->format, ULONG(BMF_24BPP));
    EXPECT_EQ(rb->flags, ULONG(wide->fjBitmap) | kBrushConverted);
    EXPECT_EQ(rb->colorCount, 0u);
    const ULONG c = XLATEOBJ_iXlate(direct.get(), GetPixel(wide.get(), 3, 5));
    // Pixel (3, 5) lies 5 * 24 + 3 * 3 = 129 bytes into the rows, and its bytes are stored low
    // byte first.
    const BYTE* px = rb->Rows() + 5 * 24 + 3 * 3;
    EXPECT_EQ(ULONG(px[0] | px[1] << 8 | px[2] << 16), c & 0xFFFFFF);

    SurfacePtr mono = MakeSurface(BMF_1BPP, 8, 8);
    SetPixel(mono.get(), 0, 0, 1);
    XlatePtr table = MakeXlateTable(BMF_1BPP, {0x000000, 0xFFFFFF});
    std::vector<BYTE> small(RealizedBrushSize(mono.get(), table.get(), HS_DDI_MAX));
    auto* rm = reinterpret_cast<RealizedBrush*>(small.data());
    FillRealizedBrush(rm, mono.get(), table.get(), HS_DDI_MAX);
    // A monochrome row of 8 pixels needs one byte but is padded to 4, so the rows take 32 bytes
    // and the two colours 8 more.
    EXPECT_EQ(small.size(), sizeof(RealizedBrush) + 8 * 4 + 2 * 4);
    EXPECT_EQ(rm->format, ULONG(BMF_1BPP));
    EXPECT_EQ(rm->flags, ULONG(mono->fjBitmap));  // as it is: top-down
    // The leftmost pixel is the high bit of its byte.
    EXPECT_EQ(rm->Rows()[0], 0x80);
    EXPECT_EQ(rm->colorCount, 2u);
    EXPECT_EQ(quorvel::driver::description::LoadDword(small.data() + rm->colorTableOffset + 4), 0xFFFFFFu);

    // A hatch keeps its head and colours only.
    EXPECT_EQ(RealizedBrushSize(mono.get(), table.get(), HS_CROSS), sizeof(RealizedBrush) + 2 * 4);
}

TEST_F(RenderDevice, CompressionBufferHoldsEightRotatedRows)
{
    using namespace quorvel::driver::description;
    const std::string description = Rpcl();
    struct Case {
        const char* name;
        std::vector<std::string> edits;
        DWORD fields;
        LONG resolution;
        bool rotated;
    };
    const Case cases[] = {
        {"Letter portrait", {}, 0, 600, false},
        {"Letter landscape", {"dmOrientation=2"}, 0, 600, true},
        {"A3 landscape 600", {"dmPaperSize=8", "dmOrientation=2"}, 0, 600, true},
        {"A3 landscape 1200", {"dmPaperSize=8", "dmOrientation=2", "dmPrintQuality=1200"}, DM_PRINTQUALITY, 1200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(description, Devmode(description, c.fields, c.edits));
        ASSERT_TRUE(rig.Enable());
        ASSERT_TRUE(rig.EnableSurface());
        const DeviceState* s = rig.state;
        EXPECT_EQ(PrintResolution(s), c.resolution);
        // One rotated row holds a bit for each dot of the page height, rounded up to whole bytes.
        const DWORD rotatedRow = DWORD((PageHeightDots(s) + 7) / 8);
        const DWORD theParts = !c.rotated ? 25600 : c.resolution == 1200 ? 35840 : 30720;
        const DWORD needed = c.rotated ? 25600 + 8 * rotatedRow : 0;
        // The buffer is the larger of two sizes: a fixed one, and 25600 bytes plus eight rotated
        // rows. At 600 dpi the rows win once 8 * rotatedRow exceeds 30720 - 25600 = 5120, which is
        // a row of more than 640 bytes.
        EXPECT_EQ(s->compressionBufferSize, needed > theParts ? needed : theParts) << rotatedRow;
        // The A3 cases exist to make the rotated rows the larger need. Without this check the test
        // could pass with the fixed size winning each time.
        if (std::string(c.name).rfind("A3", 0) == 0) {
            EXPECT_GT(needed, theParts);
        }
    }
}

TEST_F(RenderDevice, LandscapeBandsEndAtTheLeftEdge)
{
    const std::string description = Rpcl();
    quorvel::gdi::EngineOptions options;
    options.bandLimit = 1500000;  // a band of 3200 dots across is too large; one of 2144 fits
    Rig rig(description, Devmode(description, 0, {"dmOrientation=2"}), "Bands", options);
    ASSERT_TRUE(rig.Enable());
    ASSERT_TRUE(rig.EnableSurface());
    DeviceState* s = rig.state;
    EXPECT_EQ(s->bandCount, 3);
    // Three bands of 2144 cover 6432 dots, slightly more than the 6400 needed, so the last band
    // has only 2112 to print.
    EXPECT_EQ(s->bandHeight, 2144);
    EXPECT_EQ(s->bandExtent, 6400);
    EXPECT_EQ(s->lastBandHeight, 6400 - 2 * 2144);
    auto in = rig.Scope();
    ASSERT_TRUE(DrvStartDoc(rig.surface, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(rig.surface));
    POINTL o;
    ASSERT_TRUE(DrvStartBanding(rig.surface, &o));
    std::vector<LONG> xs;
    // An origin of (-1, -1) means that the page has no more bands. The limit of ten stops the loop
    // if that marker does not come.
    while (!(o.x == -1 && o.y == -1) && xs.size() < 10) {
        xs.push_back(o.x);
        EXPECT_EQ(o.y, 0);
        ASSERT_TRUE(DrvNextBand(rig.surface, &o));
    }
    // Bands run from the right edge to the left, at 4256, 2112 and -32. The last one keeps the
    // full width of the band surface, so its origin lies 32 dots outside the page.
    EXPECT_EQ(xs, (std::vector<LONG>{6400 - 2144, 6400 - 2 * 2144, 2112 - 2144}));
}

TEST_F(RenderDevice, PageAndJobEnd)
{
    Rig rig(Rpcl());
    ASSERT_TRUE(rig.Enable());
    ASSERT_TRUE(rig.EnableSurface());
    auto in = rig.Scope();
    DeviceState* s = rig.state;
    ASSERT_TRUE(DrvStartDoc(rig.surface, const_cast<WCHAR*>(u"End"), 1));
    ASSERT_TRUE(DrvStartPage(rig.surface));
    POINTL o;
    ASSERT_TRUE(DrvStartBanding(rig.surface, &o));
    s->vector.penWidth = 5 << 8;  // an attribute the page's paths cached
    s->vector.strokeColor = 0x808080;
    // This page has a single band, so asking for the next one ends the page.
    ASSERT_TRUE(DrvNextBand(rig.surface, &o));
    EXPECT_EQ(o.x, -1);
    EXPECT_EQ(o.y, -1);
    EXPECT_EQ(s->vector.penWidth, kNotSent);  // the page end forgets them
    EXPECT_EQ(s->vector.strokeColor, 0u);
    EXPECT_FALSE(s->flags & kFlagFirstPage);

    // Once the spooler has refused, bands, pages and the job end say so.
    s->flags |= kFlagOutputFailed;
    EXPECT_FALSE(DrvStartPage(rig.surface));
    // Starting the bands still succeeds after the refusal; the failure is reported by the next
    // call, DrvNextBand.
    EXPECT_TRUE(DrvStartBanding(rig.surface, &o));
    EXPECT_FALSE(DrvNextBand(rig.surface, &o));
    EXPECT_FALSE(DrvSendPage(rig.surface));
    EXPECT_FALSE(DrvEndDoc(rig.surface, 0));
    // Although DrvEndDoc reports failure, it must still clear the job's flags, or the state would
    // go on claiming an open document.
    EXPECT_FALSE(s->flags & (kFlagDocumentOpen | kFlagJobStarted | kFlagResetPending | kFlagHeaderSent));
    const size_t sent = rig.sink.bytes.size();
    // The input is a 16-bit count of 2, low byte first, followed by the two data bytes. None of it
    // may reach the sink, whose size was taken just before.
    EXPECT_EQ(DrvEscape(rig.surface, 19, 4, const_cast<char*>("\x02\0ab"), 0, nullptr), ULONG(-1));
    EXPECT_EQ(rig.sink.bytes.size(), sent);
}

TEST_F(RenderDevice, APaperWithoutDimensionsIsNotUsed)
{
    std::string text = render_test::ReadText(render_test::kData + "/RPCL.PPD");
    const std::string odd = "*PageSize Odd/Odd Size: \"\x1B&l99A\"\n";
    // The entries go in just before the end of their groups. If the data file lost one of these
    // markers, find would return npos and insert would throw, so the test cannot quietly run
    // without the odd paper.
    text.insert(text.find("*CloseUI: *PageSize"), odd);
    text.insert(text.find("*CloseUI: *Paper\n"), "*Paper Odd/Odd Size: \"290\"\n");
    render_test::WriteText(folder / "odd.PPD", text);
    const std::string description = folder / "odd.PPD";
    Rig rig(description, Devmode(description, 0, {"dmPaperSize=290", "MultiplePage=2", "PagesPerSheet=-1"}));
    DeviceState* s = rig.Enable();
    ASSERT_NE(s, nullptr);
    // The devmode asks for paper 290, which has a selection command but no dimensions, so the
    // device falls back to Letter. The next two checks show that N-up and a usable resolution are
    // still worked out from that paper.
    EXPECT_STREQ(s->paper.keyword, "Letter");
    EXPECT_EQ(s->pagesPerSheet, 2);
    EXPECT_GT(s->effectiveResolution, 0);

    // Only such a paper: the device cannot be enabled, and holds nothing.
    const std::string bare =
        "*PPD-Adobe: \"4.3\"\n*PrinterCaps: \"32768\"\n*OpenUI *PageSize: PickOne\n*DefaultPageSize: Odd\n" + odd +
        "*CloseUI: *PageSize\n";
    render_test::WriteText(folder / "bare.PPD", bare);
    Rig none(folder / "bare.PPD", {}, "Bare");
    // The counts are taken just before the enable and compared with themselves afterwards, so
    // whatever the rig already holds does not matter.
    const long blocks = EngLiveAllocations(kTagBlocks), library = EngLiveAllocations(kTagLibrary);
    EXPECT_EQ(none.Enable(), nullptr);
    EXPECT_EQ(EngLiveAllocations(kTagBlocks), blocks);
    EXPECT_EQ(EngLiveAllocations(kTagLibrary), library);
}

TEST_F(RenderDevice, RefusedBandingHoldsNothing)
{
    struct Case {
        const char* name;
        quorvel::gdi::EngineOptions options;
    };
    Case cases[] = {{"banding refused", {}}, {"every size refused", {}}};
    cases[0].options.refuseBanding = true;
    cases[1].options.bandLimit = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Rpcl(), {}, "Refused", c.options);
        ASSERT_TRUE(rig.Enable());
        // The enabled device holds blocks of its own, so the count to return to is taken after
        // Enable and before EnableSurface.
        const long blocks = EngLiveAllocations(kTagBlocks);
        EXPECT_EQ(rig.EnableSurface(), nullptr);
        EXPECT_EQ(EngLiveAllocations(kTagBlocks), blocks);
        EXPECT_EQ(rig.state->bandSurface, nullptr);
        EXPECT_EQ(rig.state->compressionBuffer, nullptr);
    }
}

TEST_F(RenderDevice, EnablesThatRunOutOfMemoryHoldNothing)
{
    const std::string description = Rpcl();
    const std::string devmode = Devmode(description, 0, {"MultiplePage=4", "PagesPerSheet=-1"});
    // The driver is loaded before any failure is armed, so the rounds below fail inside the enable
    // and not in the loading.
    render_test::LoadedDriver();
    int k = 1;
    // Round k makes the k-th allocation fail, so each allocation of the enable has its turn. The
    // loop ends at the first k beyond the last allocation, where the enable succeeds.
    for (; k < 2000; ++k) {
        Rig rig(description, devmode, "Short");
        EngFailAllocationAt(k);
        DeviceState* s = rig.Enable();
        // The failure is disarmed at once, so that a round which did not reach it cannot fail some
        // later allocation.
        EngFailAllocationAt(0);
        // The break comes before the counts because an enabled device rightly holds blocks. A
        // refused one must hold none.
        if (s) break;
        EXPECT_EQ(EngLiveAllocations(kTagBlocks), 0) << k;
        EXPECT_EQ(EngLiveAllocations(kTagLibrary), 0) << k;
    }
    EXPECT_GT(k, 10);  // the description's parse alone takes more
    // Reaching 2000 would mean that no enable ever succeeded, so the loop must have ended by its
    // break.
    EXPECT_LT(k, 2000);
}
