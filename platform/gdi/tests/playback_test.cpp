// Banding playback through the fixture driver: the bands tile the page and add
// up to the engine's own picture, hooked calls reach the driver in band
// coordinates, brushes go through its dithering and realisation, and the
// devmode change, refusals and pool failures run as the engine runs them.
#include <quorvel/gdi/script.h>
#include <quorvel/testing/pbm.h>

#include "gdi_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <clocale>

using namespace quorvel::gdi;
using gdi_test::Folder;
using quorvel::testing::Bitmap;

namespace {

constexpr LONG kW = 850, kH = 1100;  // the fixture's page at 100 dpi

// Keeps what the driver sends.
class StringSink : public Sink {
public:
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override
    {
        bytes.append(reinterpret_cast<const char*>(data), size);
        *written = size;
        return TRUE;
    }
    std::string bytes;
};

// Every drawing kind of the engine's first part, on two pages.
const char kEveryKind[] = R"(doc "Every kind" 3
page
fill-rect 0 0 850 1100 0xAAAA
brush solid 000000
fill-rect 20 20 300 40
brush solid 808080
fill-rect 20 70 300 300
brush hatch 2 000000
fill-rect 340 20 200 400
brush hatch 4 FFFFFF 404040
brush-origin 3 7
fill-rect 560 20 200 400
brush pattern 8 8 F0 F0 F0 F0 0F 0F 0F 0F
fill-rect 20 400 300 100
brush image tile.pgm as 16
fill-rect 340 440 200 100 0x5A
brush-origin 0 0
brush solid 000000
blt 560 440 logo.pbm 0x66
blt 600 480 photo.ppm 0xAACC mask logo.pbm
copy 20 520 logo.pbm as 4
stretch 150 520 400 300 photo.ppm halftone
stretch 560 600 250 200 photo.ppm coloroncolor
clip rect 30 830 200 100
stretch 0 800 300 260 ramp.pgm halftone
clip rects 300 830 100 50 350 850 100 100
brush hatch 5 000000
fill-rect 250 800 300 250
clip polygon 600 830 820 1000 580 1080
brush solid 404040
fill-rect 550 800 300 300
clip none
escape 100 0102 4
draw-escape 7 10 10 20 20 0102
page
brush solid C0C0C0
fill-rect 0 0 850 1100
stretch 100 100 650 900 photo.ppm
)";

struct Result {
    RenderReport report;
    std::string output;
    std::string driverLog;
    std::map<std::string, long> missing;
    std::unique_ptr<CallLog> log;
};

// One document through the fixture driver in a folder of its own.
class Playback {
public:
    Playback()
    {
        ::setenv("QUORVEL_ROOT", (folder / "root").c_str(), 1);
        for (const char* f : {"photo.ppm", "logo.pbm", "tile.pgm", "ramp.pgm"})
            std::filesystem::copy_file(std::string(GDI_DATA_DIR) + "/" + f, folder / f);
    }

    ~Playback() { ::unsetenv("QUORVEL_ROOT"); }

    std::unique_ptr<Script> Read(const std::string& text)
    {
        std::string error;
        auto s = ParseScript(text, FolderReader(folder.Path().string()), &error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    Result Render(const std::string& config, const Script& script, EngineOptions options = {},
                  const std::string& dump = {}, bool record = false)
    {
        Result r;
        const std::string log = folder / "fake.log";
        std::filesystem::remove(log);
        gdi_test::WriteText(folder / "fake.cfg", gdi_test::FakeConfig(config, log));
        r.log = std::make_unique<CallLog>();
        r.log->SetRecording(record);
        std::string error;
        StringSink sink;
        {
            auto driver = Driver::Load(FAKEDRV_PATH, r.log.get(), &error);
            EXPECT_TRUE(driver) << error;
            if (!driver) return r;
            DeviceSetup setup;
            setup.printerName = "Fake";
            setup.dataFile = folder / "fake.cfg";
            setup.options = options;
            Device device(*driver, setup, &sink, r.log.get());
            RenderOptions ro;
            ro.dumpBands = dump;
            r.report = RenderScript(device, script, ro);
            r.missing = device.MissingEntries();
        }
        r.output = sink.bytes;
        r.driverLog = gdi_test::ReadText(log);
        return r;
    }

    Folder folder;
};

Bitmap ToBitmap(const InkBitmap& ink)
{
    Bitmap b(ink.width, ink.height);
    const size_t row = size_t(ink.width + 7) / 8;
    for (LONG y = 0; y < ink.height; ++y)
        for (LONG x = 0; x < ink.width; ++x)
            b.Set(x, y, (ink.rows[size_t(y) * row + size_t(x / 8)] >> (7 - x % 8)) & 1);
    return b;
}

// The page put together from its band dumps; every page pixel must come from
// exactly one band.
Bitmap Union(const std::string& folder, int page, int bands)
{
    Bitmap b(kW, kH);
    std::vector<int> cover(size_t(kW * kH), 0);
    for (int i = 1; i <= bands; ++i) {
        auto band =
            quorvel::testing::ReadPbm(folder + "/page" + std::to_string(page) + "-band" + std::to_string(i) + ".pbm");
        EXPECT_TRUE(band);
        if (!band) return b;
        int ox = 0, oy = 0;
        EXPECT_EQ(std::sscanf(band->comment.c_str(), " origin %d %d", &ox, &oy), 2) << band->comment;
        for (int y = 0; y < band->height; ++y)
            for (int x = 0; x < band->width; ++x) {
                const int px = ox + x, py = oy + y;
                if (px < 0 || py < 0 || px >= kW || py >= kH) continue;
                ++cover[size_t(py * kW + px)];
                b.Set(px, py, band->Get(x, y));
            }
    }
    for (size_t i = 0; i < cover.size(); ++i) EXPECT_EQ(cover[i], 1) << "pixel " << i % kW << "," << i / kW;
    return b;
}

void ExpectSame(const Bitmap& got, const Bitmap& want)
{
    auto diff = quorvel::testing::FirstDifference(got, want);
    EXPECT_FALSE(diff) << "first difference at " << diff->first << "," << diff->second;
}

std::vector<std::string> Matching(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : gdi_test::Lines(log))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// The driver-side calls of a recorded log at depth 0, in order.
std::vector<std::string> TopCalls(const CallLog& log)
{
    std::vector<std::string> out;
    for (const std::string& line : gdi_test::Lines(log.Text())) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o["side"].toString() == "driver" && o["depth"].toInt() == 0)
            out.push_back(o["fn"].toString().toStdString());
    }
    return out;
}

// A fixture log line of a DrvBitBlt of the do-nothing fill (ROP AAAA): the
// band's y and its clip (DC_TRIVIAL: the rest of the page from the band).
bool NopFillClip(const std::string& line, LONG* bandY, RECTL* clip)
{
    if (line.rfind("DrvBitBlt band 0 ", 0) != 0 || line.find("rop AAAA") == std::string::npos) return false;
    *bandY = std::stol(line.substr(17));
    const size_t at = line.find(" clip ");
    if (at == std::string::npos) return false;
    int complexity = -1;
    long l, t, r, b;
    if (std::sscanf(line.c_str() + at, " clip %d (%ld %ld %ld %ld)", &complexity, &l, &t, &r, &b) == 5 &&
        complexity == DC_RECT) {
        *clip = RECTL{LONG(l), LONG(t), LONG(r), LONG(b)};
        return true;
    }
    if (complexity != DC_TRIVIAL) return false;
    *clip = RECTL{0, 0, kW, kH - *bandY};
    return true;
}

}  // namespace

// With a band limit giving 1, 3 and 8 bands: DrvNextBand once per band, the
// band clips tile the page, the bands add up to the reference and two runs
// give the same bytes.
TEST(GdiPlayback, BandsTileThePageAndAddUpToTheReference)
{
    Playback p;
    auto script = p.Read(kEveryKind);
    ASSERT_TRUE(script);
    const std::vector<InkBitmap> reference = RenderReference(*script, kW, kH, 100);
    ASSERT_EQ(reference.size(), 2u);
    struct Case {
        unsigned long long limit;
        int bands;
    };
    for (const Case c : {Case{0, 1}, Case{40000, 3}, Case{15000, 8}}) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands");
        EngineOptions options;
        options.bandLimit = c.limit;
        const std::string dumps = p.folder / ("dump" + std::to_string(c.bands));
        std::filesystem::create_directory(dumps);
        Result r = p.Render("dither 2\n", *script, options, dumps);
        EXPECT_FALSE(r.report.aborted) << r.report.reason;
        EXPECT_EQ(r.report.bands, (std::vector<int>{c.bands, c.bands}));
        EXPECT_EQ(r.log->Tally()["DrvNextBand"].calls, 2 * c.bands);
        EXPECT_EQ(Matching(r.driverLog, "DrvNextBand").size(), size_t(2 * c.bands));
        for (int page = 1; page <= 2; ++page)
            ExpectSame(Union(dumps, page, c.bands), ToBitmap(reference[size_t(page - 1)]));

        // Hooked, the do-nothing fill over the whole page reaches the driver
        // once per band; its clips, moved back to the page, cover every
        // pixel once.
        Result hooked = p.Render("hooks 0x403\n", *script, options);
        std::vector<int> cover(size_t(kW * kH), 0);
        int seen = 0;
        for (const std::string& line : Matching(hooked.driverLog, "DrvBitBlt")) {
            LONG oy = 0;
            RECTL clip;
            if (!NopFillClip(line, &oy, &clip)) continue;
            ++seen;
            for (LONG y = std::max<LONG>(clip.top + oy, 0); y < std::min<LONG>(clip.bottom + oy, kH); ++y)
                for (LONG x = std::max<LONG>(clip.left, 0); x < std::min<LONG>(clip.right, kW); ++x)
                    ++cover[size_t(y * kW + x)];
        }
        EXPECT_EQ(seen, c.bands);
        for (size_t i = 0; i < cover.size(); ++i) ASSERT_EQ(cover[i], 1) << i % kW << "," << i / kW;
        EXPECT_EQ(hooked.output, r.output);

        // The same run again: the same bytes and the same bands.
        const std::string again = p.folder / ("again" + std::to_string(c.bands));
        std::filesystem::create_directory(again);
        Result r2 = p.Render("dither 2\n", *script, options, again);
        EXPECT_EQ(r2.output, r.output);
        for (int page = 1; page <= 2; ++page)
            for (int b = 1; b <= c.bands; ++b) {
                const std::string name = "/page" + std::to_string(page) + "-band" + std::to_string(b) + ".pbm";
                EXPECT_EQ(gdi_test::ReadText(again + name), gdi_test::ReadText(dumps + name)) << name;
            }
        // The driver's output carries its bands: their bytes add up too.
        EXPECT_NE(r.output.find("FAKEDRV DOC Every kind 3\n"), std::string::npos);
        EXPECT_EQ(r.report.printed, (std::vector<std::string>{"escape 100: result 2, error 0, out 02010000"}));
    }
}

// Hooked calls reach the driver with band coordinates and clips; without
// hooks it sees only its bands; a hooked call without its entry is drawn by
// the engine and named.
TEST(GdiPlayback, HooksDecideWhoDraws)
{
    Playback p;
    auto script = p.Read(
        "page\n"
        "brush solid 000000\n"
        "fill-rect 100 300 200 200\n"
        "copy 400 350 logo.pbm\n"
        "stretch 500 600 200 100 photo.ppm\n");
    ASSERT_TRUE(script);
    EngineOptions three;
    three.bandLimit = 40000;  // bands of 367 rows

    Result hooked = p.Render("hooks 0x403\n", *script, three);
    const auto blt = Matching(hooked.driverLog, "DrvBitBlt");
    ASSERT_EQ(blt.size(), 2u);  // the fill meets bands 1 and 2
    EXPECT_NE(blt[0].find("band 0 0 rect 100 300 300 500 clip 1 (0 0 850 367)"), std::string::npos) << blt[0];
    EXPECT_NE(blt[1].find("band 0 367 rect 100 -67 300 133 clip 1 (0 0 850 367)"), std::string::npos) << blt[1];
    const auto copy = Matching(hooked.driverLog, "DrvCopyBits");
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_NE(copy[0].find("rect 400 350 528 478 clip 1 (0 0 850 367) src 1 at 0 0"), std::string::npos) << copy[0];
    const auto stretch = Matching(hooked.driverLog, "DrvStretchBlt");
    ASSERT_EQ(stretch.size(), 1u);  // inside band 2: no clipping
    EXPECT_NE(stretch[0].find("band 0 367 rect 500 233 700 333 clip 0 from 0 0 192 144 mode 4"), std::string::npos)
        << stretch[0];
    EXPECT_TRUE(hooked.missing.empty());

    Result plain = p.Render("hooks 0\n", *script, three);
    EXPECT_TRUE(Matching(plain.driverLog, "DrvBitBlt").empty());
    EXPECT_TRUE(Matching(plain.driverLog, "DrvCopyBits").empty());
    EXPECT_TRUE(Matching(plain.driverLog, "DrvStretchBlt").empty());
    EXPECT_EQ(Matching(plain.driverLog, "DrvNextBand").size(), 3u);
    EXPECT_EQ(plain.output, hooked.output);  // the fixture draws through the engine

    ::setenv("FAKEDRV_OMIT", "DrvStretchBlt", 1);
    Result missing = p.Render("hooks 0x403\n", *script, three);
    ::unsetenv("FAKEDRV_OMIT");
    EXPECT_TRUE(Matching(missing.driverLog, "DrvStretchBlt").empty());
    EXPECT_EQ(missing.missing, (std::map<std::string, long>{{"DrvStretchBlt", 1}}));
    EXPECT_EQ(missing.output, hooked.output);
}

// A grey solid brush goes to DrvDitherColor: answer 1 puts its 8 rows into
// the band, answer 2 (or no entry) the engine's Bayer cell.
TEST(GdiPlayback, DitherColorAnswers)
{
    static const int kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
    };
    Playback p;
    auto script = p.Read("page\nbrush solid 606060\nbrush-origin 3 1\nfill-rect 16 16 64 64\n");
    ASSERT_TRUE(script);
    const BYTE rows[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x00};
    const int level = int((0x60 * 64 + 127) / 255);  // luminance 96
    struct Case {
        const char* config;
        const char* omit;
        bool driverRows;
    };
    for (const Case c : {Case{"dither 1\ndither-rows 81422418F00FAA00\n", "", true}, Case{"dither 2\n", "", false},
                         Case{"dither 1\n", "DrvDitherColor", false}}) {
        SCOPED_TRACE(c.config + std::string(c.omit));
        if (*c.omit) ::setenv("FAKEDRV_OMIT", c.omit, 1);
        const std::string dumps = p.folder / "dither";
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directory(dumps);
        Result r = p.Render(c.config, *script, {}, dumps);
        ::unsetenv("FAKEDRV_OMIT");
        EXPECT_EQ(Matching(r.driverLog, "DrvDitherColor").size(), *c.omit ? 0u : 1u);
        auto band = quorvel::testing::ReadPbm(dumps + "/page1-band1.pbm");
        ASSERT_TRUE(band);
        for (int y = 16; y < 80; ++y)
            for (int x = 16; x < 80; ++x) {
                const int cx = ((x - 3) % 8 + 8) % 8, cy = ((y - 1) % 8 + 8) % 8;
                const bool white = c.driverRows ? (rows[cy] >> (7 - cx)) & 1 : kBayer[cy][cx] < level;
                ASSERT_EQ(band->Get(x, y), !white) << x << "," << y;
            }
    }
}

// A hatch and a 16-bpp pattern brush each reach DrvRealizeBrush once over
// three bands, with the hatch index, the format and the translation.
TEST(GdiPlayback, BrushesAreRealisedOnce)
{
    Playback p;
    auto script = p.Read(
        "page\n"
        "brush hatch 2 000000\n"
        "fill-rect 10 10 200 1000\n"
        "brush image tile.pgm as 16\n"
        "fill-rect 300 10 200 1000\n");
    ASSERT_TRUE(script);
    EngineOptions three;
    three.bandLimit = 40000;
    Result r = p.Render("hooks 0x1\n", *script, three);
    const auto realized = Matching(r.driverLog, "DrvRealizeBrush");
    ASSERT_EQ(realized.size(), 2u);
    EXPECT_EQ(realized[0],
              "DrvRealizeBrush hatch 2 format 1 size 8x8 entries 2 FFFFFF 0 xlate(1) 0 top-down delta 4 "
              "rows 80 40 20 10 8 4 2 1");
    // 16 bpp: no table; pixel 1 is the least blue there is, as 0x00BBGGRR.
    EXPECT_EQ(
        realized[1].rfind("DrvRealizeBrush hatch 6 format 4 size 16x16 entries 0 xlate(1) 80000 top-down delta 32 ", 0),
        0u)
        << realized[1];
    EXPECT_EQ(Matching(r.driverLog, "DrvBitBlt").size(), 6u);
    EXPECT_TRUE(LivePoolBlocks().empty());
}

// A pattern brush made bottom-up reaches the driver as a bottom-up surface
// (pvScan0 on its top row, a negative lDelta) holding the same picture, and
// the engine draws it as it draws the top-down one.
TEST(GdiPlayback, BottomUpPatternBrushes)
{
    Playback p;
    auto script = p.Read(
        "page\n"
        "brush pattern 8 8 F0 E0 C0 80 00 00 00 01\n"
        "fill-rect 16 16 64 64\n"
        "brush pattern 8 8 F0 E0 C0 80 00 00 00 01 bottom-up\n"
        "fill-rect 96 16 64 64\n"
        "brush image logo.pbm bottom-up\n"
        "fill-rect 176 16 64 64\n");
    ASSERT_TRUE(script);
    const std::string dumps = p.folder / "bottom-up";
    std::filesystem::create_directory(dumps);
    Result r = p.Render("hooks 0x1\n", *script, {}, dumps);
    const auto realized = Matching(r.driverLog, "DrvRealizeBrush");
    ASSERT_EQ(realized.size(), 3u);
    // The surface holds 1 where the picture is white: the script's rows inverted.
    EXPECT_NE(realized[0].find(" top-down delta 4 rows F 1F 3F 7F FF FF FF FE"), std::string::npos) << realized[0];
    EXPECT_NE(realized[1].find(" bottom-up delta -4 rows F 1F 3F 7F FF FF FF FE"), std::string::npos) << realized[1];
    EXPECT_NE(realized[2].find(" bottom-up delta -"), std::string::npos) << realized[2];
    auto band = quorvel::testing::ReadPbm(dumps + "/page1-band1.pbm");
    ASSERT_TRUE(band);
    long ink = 0;
    for (int y = 16; y < 80; ++y)
        for (int x = 16; x < 80; ++x) {
            ASSERT_EQ(band->Get(x + 80, y), band->Get(x, y)) << x << "," << y;
            ink += band->Get(x, y);
        }
    EXPECT_EQ(ink, 64 * 64 * 11 / 64);  // 11 pixels of each 8 x 8 cell
    EXPECT_TRUE(LivePoolBlocks().empty());
    // The word takes the place of nothing else.
    std::string error;
    EXPECT_FALSE(ParseScript("page\nbrush pattern 8 2 FF bottom-up\n", FolderReader(p.folder.Path().string()), &error));
    EXPECT_NE(error.find("needs 2 rows"), std::string::npos) << error;
    EXPECT_FALSE(
        ParseScript("page\nbrush image logo.pbm upside-down\n", FolderReader(p.folder.Path().string()), &error));
    EXPECT_NE(error.find("[bottom-up]"), std::string::npos) << error;
}

// A devmode line between pages: the engine's exact sequence, and the new
// device's resolution from the devmode.
TEST(GdiPlayback, DevmodeChangeBetweenPages)
{
    Playback p;
    std::string dm(220, '\0');
    dm[68] = char(220);
    const DWORD fields = 0x400;  // dmPrintQuality
    std::memcpy(&dm[72], &fields, 4);
    const SHORT quality = 200;
    std::memcpy(&dm[90], &quality, 2);
    gdi_test::WriteText(p.folder / "dm.bin", dm);
    auto script = p.Read("page\nfill-rect 0 0 10 10\ndevmode dm.bin\nunit in\npage\nfill-rect 1 1 1 1\n");
    ASSERT_TRUE(script);
    Result r = p.Render("", *script, {}, {}, true);
    EXPECT_FALSE(r.report.aborted) << r.report.reason;
    const std::vector<std::string> calls = TopCalls(*r.log);
    const std::vector<std::string> want = {
        "DrvEnableDriver", "DrvEnablePDEV",     "DrvCompletePDEV", "DrvEnableSurface", "DrvStartDoc",
        "DrvStartPage",    "DrvStartBanding",   "DrvNextBand",     "DrvEnablePDEV",    "DrvCompletePDEV",
        "DrvResetPDEV",    "DrvDisableSurface", "DrvDisablePDEV",  "DrvEnableSurface", "DrvStartDoc",
        "DrvStartPage",    "DrvStartBanding",   "DrvNextBand",     "DrvEndDoc",        "DrvDisableSurface",
        "DrvDisablePDEV"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(Matching(r.driverLog, "DrvEnablePDEV")[1], "DrvEnablePDEV devmode 220 resolution 200 page 1700x2200");
    EXPECT_EQ(Matching(r.driverLog, "DrvResetPDEV"),
              (std::vector<std::string>{"DrvResetPDEV old", "DrvResetPDEV new"}));
    // The second page drew at 200 dpi: an inch square at (200, 200).
    EXPECT_NE(r.output.find("PAGE 2\nBAND 0 0 1700 2200\n"), std::string::npos);

    // A refused reset keeps the old device and ends the document.
    Result refused = p.Render("fail-reset 1\n", *script, {}, {}, true);
    EXPECT_TRUE(refused.report.aborted);
    EXPECT_EQ(refused.report.bands, (std::vector<int>{1}));
    EXPECT_NE(refused.output.find("END 1\n"), std::string::npos);
}

// DrvNextBand or DrvStartPage answering FALSE ends the page, and the document
// ends with ED_ABORTDOC; a surface that may not band gets one pass and
// DrvSendPage.
TEST(GdiPlayback, RefusalsEndTheDocument)
{
    Playback p;
    auto script = p.Read("page\nfill-rect 0 0 850 1100 0x5555\npage\nfill-rect 0 0 10 10\n");
    ASSERT_TRUE(script);
    EngineOptions three;
    three.bandLimit = 40000;
    Result band = p.Render("fail-next-band 2\n", *script, three);
    EXPECT_TRUE(band.report.aborted);
    EXPECT_EQ(band.report.bands, (std::vector<int>{2}));
    EXPECT_EQ(band.report.pagesCompleted, 0);
    EXPECT_EQ(Matching(band.driverLog, "DrvEndDoc"), (std::vector<std::string>{"DrvEndDoc 1"}));
    EXPECT_TRUE(Matching(band.driverLog, "DrvStartPage 2").empty());

    Result page = p.Render("fail-start-page 2\n", *script, three);
    EXPECT_TRUE(page.report.aborted);
    EXPECT_EQ(page.report.bands, (std::vector<int>{3, 0}));
    EXPECT_EQ(page.report.pagesCompleted, 1);
    EXPECT_EQ(Matching(page.driverLog, "DrvEndDoc"), (std::vector<std::string>{"DrvEndDoc 1"}));

    EngineOptions refuse;
    refuse.refuseBanding = true;
    Result one = p.Render("", *script, refuse);
    EXPECT_FALSE(one.report.aborted) << one.report.reason;
    EXPECT_EQ(Matching(one.driverLog, "DrvSendPage").size(), 2u);
    EXPECT_TRUE(Matching(one.driverLog, "DrvNextBand").empty());
    EXPECT_NE(one.driverLog.find("not banding"), std::string::npos);
    EXPECT_EQ(one.report.bands, (std::vector<int>{0, 0}));
}

// --fail-alloc K fails exactly the K-th pool allocation (the driver's and the
// realisations'), and every path frees what it took.
TEST(GdiPlayback, FailingEachPoolAllocationInTurn)
{
    Playback p;
    auto script = p.Read(
        "page\nbrush hatch 1 000000\nfill-rect 0 0 100 100\nbrush solid 707070\n"
        "fill-rect 0 200 100 100\n");
    ASSERT_TRUE(script);
    auto allocations = [](const CallLog& log) {
        std::vector<bool> got;  // per allocation: did it succeed
        for (const std::string& line : gdi_test::Lines(log.Text())) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            const QString fn = o["fn"].toString();
            if (fn == "EngAllocMem" || fn == "BRUSHOBJ_pvAllocRbrush") got.push_back(!o["ret"].isNull());
        }
        return got;
    };
    Result clean = p.Render("hooks 0x1\n", *script, {}, {}, true);
    const std::vector<bool> all = allocations(*clean.log);
    ASSERT_EQ(all.size(), 3u);  // the device, two realisations
    for (size_t k = 1; k <= all.size(); ++k) {
        SCOPED_TRACE(k);
        EngFailAllocationAt(long(k));
        Result r = p.Render("hooks 0x1\n", *script, {}, {}, true);
        EngFailAllocationAt(0);
        const std::vector<bool> got = allocations(*r.log);
        ASSERT_GE(got.size(), k);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i + 1 != k) << i;
        EXPECT_TRUE(r.report.aborted);
        EXPECT_TRUE(LivePoolBlocks().empty());
    }
}

namespace {

// Pages of paths, one kind a page: stars, Beziers, cosmetic styles, wide
// lines with each join and cap, paths under a polygon clip.
const char kPathPages[] = R"(doc Paths
page
brush solid 000000
path fill alternate 1 200 80 288 350 58 183 342 183 112 350
path fill winding 1 600 80 688 350 458 183 742 183 512 350
brush hatch 3 000000
path fill winding 1 200 450 288 720 58 553 342 553 112 720
brush solid 606060
path fill alternate 1 600 450 688 720 458 553 742 553 512 720
brush solid 000000
path fill alternate 1 400 800 560 800 560 960 400 960 / 1 440 840 440 920 520 920 520 840
page
brush solid 000000
path fill 0x1 400 250 / 0x1A 400 333 333 400 250 400 167 400 100 333 100 250 100 167 167 100 250 100 333 100 400 167 400 250
path stroke 0x1 800 250 / 0x1A 800 333 733 400 650 400 567 400 500 333 500 250 500 167 567 100 650 100 733 100 800 167 800 250
line-attrs geometric 12
path stroke 0x1 100 600 / 0x10 200 450 400 750 500 600 / 0x12 600 450 700 750 800 600
line-attrs cosmetic
path stroke 0x1 100 800 / 0x10 300 700 500 1000 750 800
page
line-attrs cosmetic
path stroke 1 50 100 800 100
path stroke 1 50 120 800 300
line-attrs cosmetic style 6,2
path stroke 1 50 160 800 160
path stroke 1 50 180 800 360
line-attrs cosmetic style 1,1
path stroke 1 50 220 800 220
path stroke 1 50 240 300 1000
line-attrs cosmetic style 6,2,1,2
path stroke 1 50 280 800 280
path stroke 1 100 300 400 1000
line-attrs cosmetic style 3,1,1
path stroke 1 50 340 800 340
line-attrs cosmetic alternate
path stroke 1 50 400 800 400
path stroke 1 600 420 700 1000
line-attrs cosmetic style 6,2 startgap
path stroke 0x1 450 500 / 0x4 800 500 800 800 / 0xA 450 800
path stroke mix 6 0x1 460 510 790 510 790 790 460 790 / 0xA 460 510
page
line-attrs geometric 20 join round cap round
path stroke 1 60 100 240 100 150 250
line-attrs geometric 20 join bevel cap square
path stroke 1 330 100 510 100 420 250
line-attrs geometric 20 join miter cap butt
path stroke 1 600 100 780 100 690 250
line-attrs geometric 20 join miter cap butt miter-limit 1.2
path stroke 1 60 350 240 350 150 500
line-attrs geometric 20 join miter cap square
path stroke 1 330 350 510 380 360 430 / 0xA 510 480
line-attrs geometric 20 join round cap round style 40,30
path stroke 1 600 350 800 500
xform 2 0 0 1
line-attrs geometric 10 join bevel cap butt
path stroke 1 100 600 100 800 400 800
xform none
line-attrs geometric 20 join round cap butt
brush solid 909090
path strokefill winding pen 000000 1 500 600 800 650 650 900
page
brush solid 000000
clip polygon 100 100 800 200 450 1000
brush hatch 4 000000
path fill winding 1 50 150 800 150 800 400 50 400
brush solid 000000
line-attrs geometric 20 join round cap round
path stroke 1 50 500 800 600
line-attrs cosmetic style 4,4
path stroke 1 400 100 400 1050
clip rects 50 700 300 100 500 800 300 100
path fill alternate 1 80 650 780 650 780 950 80 950 / 1 200 750 600 750 600 900 200 900
clip none
)";

void SavePages(const std::vector<InkBitmap>& pages, const std::string& name)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string png =
            (std::filesystem::current_path() / (name + "_page" + std::to_string(i + 1) + ".png")).string();
        EXPECT_TRUE(quorvel::testing::SavePng(ToBitmap(pages[i]), png));
        std::cout << name << " page " << i + 1 << ": " << png << "\n";
    }
}

std::string Fonts(std::string text)
{
    for (auto [key, path] : {std::pair<std::string, std::string>{"$DEJAVU", gdi_test::kDejaVuSans},
                             {"$LIBSERIF", gdi_test::kLiberationSerif},
                             {"$LIBMONO", gdi_test::kLiberationMono}})
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), path);
    return text;
}

// A page of text: plain, clipped with an opaque box, underlined and struck
// out, white on black, other faces and sizes, batches, rotation, given advances.
const char kTextPage[] = R"(doc Text
page
text $DEJAVU 20 50 80 "DejaVu Sans 20 pt: café, € 5"
clip rect 50 120 320 60
text $DEJAVU 36 50 160 "Clipped to a rectangle" opaque 40 122 500 50 opaque-color FFFFFF
clip none
brush solid 000000
text $DEJAVU 24 50 260 "Underlined and struck out" extra 50 264 425 2 extra 50 251 425 2
text $DEJAVU 24 50 340 "White on black" color FFFFFF opaque 44 310 270 40 opaque-color 000000
text $LIBSERIF 28 50 420 "Liberation Serif 28 pt"
text $LIBMONO 20 50 480 "Liberation Mono, bold" bold
text $LIBSERIF 20 50 540 "Italic simulation" italic
text $DEJAVU 18 50 600 "In batches of three" batch 3 codepage 1252
text $DEJAVU 18 50 660 "Handles as codes" handles codes
text $DEJAVU 24 500 800 "Rotated 30" transform 0.866 -0.5 0.5 0.866
text $DEJAVU 24 50 900 "Slanted" transform 1 0 -0.3 1
text $DEJAVU 20 50 1000 "PerGlyph" dx 30,30,30,30,30,30,30,30
)";

}  // namespace

// Paths drawn by the engine alone and through the fixture in 1 and 3 bands,
// hooked (the driver gets them and hands them back) or not: the bands add up
// to the reference, kept as PNG for a developer to look at.
TEST(GdiPlayback, PathPagesAddUpToTheReference)
{
    Playback p;
    auto script = p.Read(kPathPages);
    ASSERT_TRUE(script);
    const std::vector<InkBitmap> reference = RenderReference(*script, kW, kH, 100);
    ASSERT_EQ(reference.size(), 5u);
    SavePages(reference, "gdi_paths_reference");
    for (const auto& page : reference) EXPECT_GT(ToBitmap(page).Count(), 5000);
    struct Case {
        unsigned long long limit;
        int bands;
        const char* config;
    };
    for (const Case c :
         {Case{0, 1, "hooks 0x4EB\ncaps 0x10F\n"}, Case{40000, 3, "hooks 0x4EB\ncaps 0x10F\n"},
          Case{0, 1, "hooks 0x40B\n"}, Case{40000, 3, "hooks 0x40B\n"}, Case{40000, 3, "hooks 0x4EB\ncaps 0\n"}}) {
        SCOPED_TRACE(std::to_string(c.bands) + " bands, " + c.config);
        EngineOptions options;
        options.bandLimit = c.limit;
        const std::string dumps = p.folder / ("paths" + std::to_string(c.bands));
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directory(dumps);
        Result r = p.Render(c.config, *script, options, dumps);
        EXPECT_FALSE(r.report.aborted) << r.report.reason;
        for (int page = 1; page <= 5; ++page) {
            SCOPED_TRACE(page);
            ExpectSame(Union(dumps, page, c.bands), ToBitmap(reference[size_t(page - 1)]));
        }
        const bool hooked = std::string(c.config).find("0x4EB") != std::string::npos;
        // Without fill caps the engine fills (wide lines' outlines too); strokes still go.
        const bool fillCaps = std::string(c.config).find("caps 0x10F") != std::string::npos;
        EXPECT_EQ(!Matching(r.driverLog, "DrvFillPath").empty(), hooked && fillCaps);
        EXPECT_EQ(!Matching(r.driverLog, "DrvStrokePath").empty(), hooked);
        EXPECT_TRUE(r.missing.empty());
    }
}

// The call log is JSON whatever the locale a host program took from LANG: a transform's
// numbers keep their point under a decimal comma.
TEST(GdiPlayback, TheCallLogKeepsItsPointUnderAnyLocale)
{
    Playback p;
    auto script = p.Read("page\nxform 1.5 0 0 1\nline-attrs geometric 10\npath stroke 1 100 100 300 100\n");
    ASSERT_TRUE(script);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "tools/setup.sh generates de_DE.UTF-8";
    Result r = p.Render("hooks 0x4EB\ncaps 0x10F\n", *script, {}, {}, true);
    std::setlocale(LC_ALL, "C");
    EXPECT_FALSE(r.report.aborted) << r.report.reason;
    const std::string log = r.log->Text();
    EXPECT_NE(log.find("\"xform\":[1.5,0,0,1,0,0]"), std::string::npos) << log;
}

// What the driver gets by its hooks and caps: the records as scripted and the
// line attributes given; Beziers as lines without GCAPS_BEZIERS; a wide line's
// outline at DrvFillPath without GCAPS_GEOMETRICWIDE; a fill mode only with
// its cap; the opaque rectangle only with GCAPS_OPAQUERECT.
TEST(GdiPlayback, PathAndTextCallsFollowHooksAndCaps)
{
    Playback p;
    auto script =
        p.Read(Fonts("page\n"
                     "line-attrs geometric 20 join miter cap square miter-limit 4 style 30,10\n"
                     "path stroke 1 100 100 300 100 200 200\n"
                     "line-attrs cosmetic\n"
                     "path strokefill winding 0x1 100 300 / 0x10 150 250 250 250 300 300 / 0xA 200 400\n"
                     "path fill alternate 1 400 100 500 100 500 200\n"
                     "path fill winding 1 600 100 700 100 700 200\n"
                     "text $DEJAVU 12 100 600 \"Opaque\" opaque 90 580 200 30\n"));
    ASSERT_TRUE(script);
    const std::vector<InkBitmap> reference = RenderReference(*script, kW, kH, 100);
    struct Case {
        const char* caps;
        bool beziers, wide, winding, opaque;
    };
    for (const Case c : {Case{"0x10F", true, true, true, true}, Case{"0x10E", false, true, true, true},
                         Case{"0x10D", true, false, true, true}, Case{"0x107", true, true, false, true},
                         Case{"0xF", true, true, true, false}}) {
        SCOPED_TRACE(c.caps);
        const std::string dumps = p.folder / "caps";
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directory(dumps);
        Result r = p.Render(std::string("hooks 0x4EB\ncaps ") + c.caps + "\n", *script, {}, dumps);
        EXPECT_FALSE(r.report.aborted) << r.report.reason;
        ExpectSame(Union(dumps, 1, 1), ToBitmap(reference[0]));
        const auto strokes = Matching(r.driverLog, "DrvStrokePath");
        const auto fills = Matching(r.driverLog, "DrvFillPath");
        const auto both = Matching(r.driverLog, "DrvStrokeAndFillPath");
        const auto texts = Matching(r.driverLog, "DrvTextOut");
        if (c.wide) {
            // Without the winding cap the strokefill's stroke comes as a stroke of its own.
            ASSERT_EQ(strokes.size(), c.winding ? 1u : 2u);
            EXPECT_NE(strokes[0].find("path 1:(1600,1600)(4800,1600)(3200,3200) "), std::string::npos) << strokes[0];
            EXPECT_NE(strokes[0].find("attrs fl 9 join 2 cap 1 width 20 miter 4 style 30 10 mix D0D"),
                      std::string::npos)
                << strokes[0];
        } else {
            // The outline instead: closed pieces by the winding rule.
            EXPECT_TRUE(strokes.empty());
            ASSERT_FALSE(fills.empty());
            EXPECT_NE(fills[0].find(" B:("), std::string::npos) << fills[0];
            EXPECT_NE(fills[0].find("options 2"), std::string::npos) << fills[0];
        }
        if (c.winding) {
            ASSERT_EQ(both.size(), 1u);
            const std::string records = c.beziers
                                            ? "path 1:(1600,4800) 10:(2400,4000)(4000,4000)(4800,4800) A:(3200,6400) "
                                            : "path 1:(1600,4800)";
            EXPECT_NE(both[0].find(records), std::string::npos) << both[0];
            EXPECT_EQ(both[0].find(" 10:"), c.beziers ? both[0].find(" 10:") : std::string::npos) << both[0];
            EXPECT_NE(both[0].find("attrs fl 0 join 0 cap 0 width 1"), std::string::npos) << both[0];
        } else {
            // No winding cap: the engine fills, the stroke still goes to the driver.
            EXPECT_TRUE(both.empty());
        }
        // The alternate fill always reaches the driver, the winding one with its cap.
        size_t alternate = 0, winding = 0;
        for (const std::string& f : fills) {
            alternate += f.find("path 1:(6400,1600)") != std::string::npos;
            winding += f.find("path 1:(9600,1600)") != std::string::npos;
        }
        EXPECT_EQ(alternate, 1u);
        EXPECT_EQ(winding, c.winding ? 1u : 0u);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.opaque ? "opaque 90 580 290 610" : "opaque -"), std::string::npos) << texts[0];
    }
}

// A stroke and fill closes its open figures before the driver or the engine sees them, as the
// platform's call does: each figure's last record closes it; a stroke leaves them as they are.
TEST(GdiPlayback, AStrokeAndFillClosesItsOpenFigures)
{
    Playback p;
    auto script = p.Read(
        "page\nline-attrs geometric 6 join miter cap butt\nbrush solid 000000\n"
        "path strokefill alternate 1 100 100 300 100 200 300 / 0x1 400 100 / 0x0 600 100 500 300 / 0xB 700 100 800 100 "
        "750 200\n"
        "path stroke 1 100 500 300 500 200 700\n");
    ASSERT_TRUE(script);
    const std::vector<InkBitmap> reference = RenderReference(*script, kW, kH, 100);
    ASSERT_EQ(reference.size(), 1u);
    const Bitmap page = ToBitmap(reference[0]);
    // The closing sides: the first triangle's from (200, 300) to (100, 100), the V's from (500, 300) to
    // (400, 100); the stroke's open figure has none.
    EXPECT_TRUE(page.Get(150, 200));
    EXPECT_TRUE(page.Get(450, 200));
    EXPECT_FALSE(page.Get(150, 600));
    // Those points the fill inks as well: just outside each figure, only the closing side's pen reaches.
    EXPECT_TRUE(page.Get(148, 201));
    EXPECT_TRUE(page.Get(448, 201));
    EXPECT_FALSE(page.Get(148, 601));
    const std::string dumps = p.folder / "closed";
    std::filesystem::create_directory(dumps);
    Result r = p.Render("hooks 0x4EB\ncaps 0x10F\n", *script, {}, dumps);
    EXPECT_FALSE(r.report.aborted) << r.report.reason;
    ExpectSame(Union(dumps, 1, 1), page);
    const auto both = Matching(r.driverLog, "DrvStrokeAndFillPath");
    ASSERT_EQ(both.size(), 1u);
    EXPECT_NE(both[0].find("path B:(1600,1600)(4800,1600)(3200,4800) 1:(6400,1600) A:(9600,1600)(8000,4800) "
                           "B:(11200,1600)(12800,1600)(12000,3200) "),
              std::string::npos)
        << both[0];
    const auto strokes = Matching(r.driverLog, "DrvStrokePath");
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_NE(strokes[0].find("path 1:(1600,8000)(4800,8000)(3200,11200) "), std::string::npos) << strokes[0];
}

// A page of text by the engine (PNG for a developer) and through the fixture
// hooking DrvTextOut and handing it back to EngTextOut, in 1 and 3 bands:
// identical. The fixture sees the batches, the code page and the handles.
TEST(GdiPlayback, TextThroughTheDriverEqualsTheReference)
{
    Playback p;
    auto script = p.Read(Fonts(kTextPage));
    ASSERT_TRUE(script);
    const std::vector<InkBitmap> reference = RenderReference(*script, kW, kH, 100);
    ASSERT_EQ(reference.size(), 1u);
    SavePages(reference, "gdi_text_reference");
    EXPECT_GT(ToBitmap(reference[0]).Count(), 20000);
    for (const auto& [limit, bands, caps] :
         {std::tuple{0ull, 1, "0x100"}, std::tuple{40000ull, 3, "0x100"}, std::tuple{40000ull, 3, "0"}}) {
        SCOPED_TRACE(std::to_string(bands) + " bands, caps " + caps);
        EngineOptions options;
        options.bandLimit = limit;
        const std::string dumps = p.folder / ("text" + std::to_string(bands));
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directory(dumps);
        Result r = p.Render(std::string("hooks 0x8\ncaps ") + caps + "\n", *script, options, dumps);
        EXPECT_FALSE(r.report.aborted) << r.report.reason;
        ExpectSame(Union(dumps, 1, bands), ToBitmap(reference[0]));
        const auto texts = Matching(r.driverLog, "DrvTextOut");
        EXPECT_GE(texts.size(), 12u);
        bool batches = false, codes = false;
        for (const std::string& t : texts) {
            batches = batches ||
                      t.find("codepage 1252 batches 3,3,3,3,3,3,1 text \"In batches of three\"") != std::string::npos;
            codes = codes ||
                    t.find("handles 72,97,110,100,108,101,115,32,97,115,32,99,111,100,101,115 ") != std::string::npos;
        }
        EXPECT_TRUE(batches);
        EXPECT_TRUE(codes);
        // DrvGetGlyphMode once per font object: the lines share ten realisations
        // (face, size, transform, simulation, handle kind).
        EXPECT_EQ(Matching(r.driverLog, "DrvGetGlyphMode").size(), 10u);
    }
}

// The fixture's device face reaches DrvTextOut with the codes of "Abc" as
// handles; its damaged face is refused and named; without the text hook
// the engine cannot draw a device font and the page fails.
TEST(GdiPlayback, DeviceFontsReachTheDriver)
{
    Playback p;
    auto script = p.Read(
        "page\n"
        "text-device 1 12 100 100 \"Abc\" extra 100 102 40 2\n"
        "text-device 2 12 100 200 \"Abc\"\n"
        "text-device 1 24 100 300 \"Abc\" batch 2\n");
    ASSERT_TRUE(script);
    Result r = p.Render("fonts 2\nhooks 0x8\n", *script, {}, {}, true);
    EXPECT_FALSE(r.report.aborted) << r.report.reason;
    const auto texts = Matching(r.driverLog, "DrvTextOut");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("font type 2 face 1 "), std::string::npos) << texts[0];
    // 12 pt at 100 dpi is an em of 16.67 dots: 'A' (700 units) advances 12, 'b' (500) 8.
    EXPECT_NE(texts[0].find("array text \"Abc\" handles 65,98,99 at (100 100) (112 100) (120 100)"), std::string::npos)
        << texts[0];
    EXPECT_NE(texts[0].find("extra (100 102 140 104)"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("batches 2,1 text \"Abc\" handles 65,98,99"), std::string::npos) << texts[1];
    ASSERT_EQ(r.report.printed.size(), 1u);
    EXPECT_NE(r.report.printed[0].find("line 3: text-device: face 2 was refused: face name offset"), std::string::npos)
        << r.report.printed[0];
    // The engine asked for the faces once: two DrvQueryFont, one glyph set,
    // advances once per font object.
    EXPECT_EQ(r.log->Tally()["DrvQueryFont"].calls, 2);
    EXPECT_EQ(r.log->Tally()["DrvQueryFontTree"].calls, 1);
    EXPECT_EQ(r.log->Tally()["DrvQueryAdvanceWidths"].calls, 2);
    EXPECT_EQ(r.log->Tally()["DrvGetGlyphMode"].calls, 2);

    Result unhooked = p.Render("fonts 2\n", *script, {}, {}, false);
    EXPECT_TRUE(unhooked.report.aborted);
    EXPECT_NE(unhooked.report.reason.find("a drawing call failed"), std::string::npos);
}
