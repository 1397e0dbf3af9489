// TrueType fonts through the engine, checked from outside: IFIMETRICS against
// what fontTools reads from the files, glyph bitmaps against FreeType's own
// monochrome rendering, collections and damaged copies made by fontTools, and
// the IFIMETRICS writer and checker.
#include <quorvel/core/codepage.h>
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/ifimetrics.h>

#include "gdi_fixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <functional>

using namespace quorvel::gdi;
using gdi_test::Folder;

namespace {

// Opens installed fonts through the engine and compares what comes back with independent readers
// of the same files: fontTools, run as a Python program, and FreeType called directly. The helpers
// below carry a test from a path to file bytes, then to a FontPtr, then to GLYPHDATA. fontTools
// also writes the collection and the damaged copies into a private folder, which the engine then
// opens by path. The last test needs no font: it builds an IFIMETRICS record, reads it back and
// then spoils one thing at a time.
std::shared_ptr<const std::string> Bytes(const std::string& path)
{
    return std::make_shared<const std::string>(gdi_test::ReadText(path));
}

// Sets the same resolution on both axes and leaves the rest of FontSetup at its defaults. MakeFont
// is handed a string for its reason either way; with no error pointer the reason goes to a scratch
// string and is lost. A refused font comes back as an empty pointer, which the tests of bad files
// count on.
FontPtr Font(const std::string& path, double points, ULONG dpi, std::string* error = nullptr, bool bold = false,
             bool italic = false, HandleKind handles = HandleKind::kGlyphIndex)
{
    FontSetup s;
    s.file = Bytes(path);
    s.points = points;
    s.dpiX = s.dpiY = dpi;
    s.bold = bold;
    s.italic = italic;
    s.handles = handles;
    std::string scratch;
    return MakeFont(s, nullptr, error ? error : &scratch);
}

// Lines a Python program printed, run by Debian's python3 with fontTools.
std::vector<std::string> Python(const Folder& f, const std::string& program)
{
    // Each call overwrites prog.py in the test's folder. A nonzero exit is recorded as a failure
    // but does not stop the test, so a caller that indexes the lines must check their number
    // first.
    gdi_test::WriteText(f / "prog.py", program);
    const gdi_test::Ran r = gdi_test::Run(f, {gdi_test::Python(), f / "prog.py"});
    EXPECT_EQ(r.code, 0) << r.err;
    return gdi_test::Lines(r.out);
}

std::string Utf8(const std::u16string& s) { return quorvel::codepage::Utf16ToUtf8(s); }

// Asks for one glyph's bits. The handle is a by-value parameter because the call takes the address
// of a handle array, here of length one. If the call delivers nothing the result stays null. The
// callers keep the FontPtr alive while they use the pointer.
const GLYPHDATA* Glyph(FONTOBJ* font, HGLYPH hg)
{
    void* out = nullptr;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &out), 1u);
    return static_cast<const GLYPHDATA*>(out);
}

}  // namespace

// DejaVu Sans at 12 points and 600 dpi: the em, the four names and
// fsSelection as fontTools reads them; Liberation fonts likewise.
TEST(GdiFonts, MetricsAgreeWithFontTools)
{
    Folder f;
    for (const std::string& path :
         {gdi_test::kDejaVuSans, gdi_test::kDejaVuSansBold, gdi_test::kLiberationSerif, gdi_test::kLiberationMono}) {
        SCOPED_TRACE(path);
        // Prints eight lines: the em, name IDs 1, 2, 4 and 3, fsSelection, four OS/2 numbers on
        // one line, then the pitch flag with the widest advance. ID 4, the full name, comes before
        // ID 3, the unique one, so want[3] is the face name and want[4] the unique name. A Windows
        // English name is preferred, a Macintosh Roman one is second choice.
        const auto want = Python(f,
                                 "from fontTools.ttLib import TTFont\n"
                                 "f = TTFont('" +
                                     path +
                                     "')\n"
                                     "n = f['name']\n"
                                     "def get(i):\n"
                                     "    r = n.getName(i, 3, 1, 0x409) or n.getName(i, 1, 0, 0)\n"
                                     "    return r.toUnicode()\n"
                                     "print(f['head'].unitsPerEm)\n"
                                     "for i in (1, 2, 4, 3): print(get(i))\n"
                                     "o = f['OS/2']\n"
                                     "print(o.fsSelection)\n"
                                     "print(o.usWinAscent, o.usWinDescent, o.xAvgCharWidth, o.usWeightClass)\n"
                                     "print(f['post'].isFixedPitch, f['hhea'].advanceWidthMax)\n");
        // Stops here if Python failed or printed less, since want[0] to want[7] are indexed below.
        ASSERT_EQ(want.size(), 8u);
        FontPtr font = Font(path, 12, 600);
        ASSERT_TRUE(font);
        const IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
        // The record is checked before ReadIfiNames follows its offsets.
        ASSERT_TRUE(CheckIfiMetrics(ifi, ifi->cjThis, nullptr));
        const IfiNames names = ReadIfiNames(ifi);
        EXPECT_EQ(std::to_string(ifi->fwdUnitsPerEm), want[0]);
        EXPECT_EQ(Utf8(names.family), want[1]);
        EXPECT_EQ(Utf8(names.style), want[2]);
        EXPECT_EQ(Utf8(names.face), want[3]);
        EXPECT_EQ(Utf8(names.unique), want[4]);
        EXPECT_EQ(std::to_string(ifi->fsSelection), want[5]);
        // The four numbers are joined with single spaces because Python's print writes them that
        // way on one line.
        EXPECT_EQ(std::to_string(ifi->fwdWinAscender) + " " + std::to_string(ifi->fwdWinDescender) + " " +
                      std::to_string(ifi->fwdAveCharWidth) + " " + std::to_string(ifi->usWinWeight),
                  want[6]);
        // The low two bits of jWinPitchAndFamily are the pitch and the bits above are the family,
        // so the family is masked off before comparing. The font's flag is expected to print as
        // exactly 0 or 1.
        EXPECT_EQ(std::string((ifi->jWinPitchAndFamily & 3) == FIXED_PITCH ? "1" : "0") + " " +
                      std::to_string(ifi->fwdMaxCharInc),
                  want[7]);
        EXPECT_EQ(ifi->flInfo & FM_INFO_TECH_TRUETYPE, ULONG(FM_INFO_TECH_TRUETYPE));
        EXPECT_EQ(ifi->chFirstChar, 0x20);
        EXPECT_EQ(ifi->chLastChar, 0xFF);
    }
    FontPtr dejavu = Font(gdi_test::kDejaVuSans, 12, 600);
    EXPECT_EQ(FONTOBJ_pifi(dejavu.get())->fwdUnitsPerEm, 2048);
    // Notional space to device: 100 pixels to the em of 2048.
    XFORML m;
    // 12 points are 12/72 inch, which at 600 dpi makes 100 pixels; divided by 2048 units that is
    // about 0.0488 pixels a unit.
    XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(dejavu.get()), &m);
    EXPECT_NEAR(m.eM11, 100.0 / 2048, 1e-6);
    EXPECT_NEAR(m.eM22, 100.0 / 2048, 1e-6);
    EXPECT_EQ(m.eM12, 0);
}

// The bitmap of "A" is FreeType's own monochrome rendering of it, and its
// GLYPHDATA agrees; the bitmap is kept, not rendered again.
TEST(GdiFonts, GlyphBitsAreFreeTypesMonochromeRendering)
{
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, gdi_test::kDejaVuSans.c_str(), 0, &face), 0);
    // Sizes are in 1/64 point, so 12 points are 768; a width of 0 means the same as the height.
    // Size and resolution must match the engine font opened below or the bitmaps cannot agree.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 12 * 64, 600, 600), 0);
    // The mono target selects hinting for one-bit output as well as the pixel format; another
    // target could move the outline and change bits.
    ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    // This refers to the face's single glyph slot, so no other glyph may be loaded into this face
    // until the comparisons are done.
    const FT_Bitmap& bm = face->glyph->bitmap;
    ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_MONO);

    FontPtr font = Font(gdi_test::kDejaVuSans, 12, 600);
    const std::vector<HGLYPH> hg = GlyphHandles(font.get(), u"A");
    EXPECT_EQ(hg[0], FT_Get_Char_Index(face, 'A'));
    const GLYPHDATA* gd = Glyph(font.get(), hg[0]);
    ASSERT_TRUE(gd);
    const GLYPHBITS* gb = gd->gdf.pgb;
    EXPECT_EQ(gb->sizlBitmap.cx, LONG(bm.width));
    EXPECT_EQ(gb->sizlBitmap.cy, LONG(bm.rows));
    EXPECT_EQ(gb->ptlOrigin.x, face->glyph->bitmap_left);
    // FreeType counts bitmap_top upwards from the baseline while ptlOrigin.y counts downwards,
    // hence the sign: a top 73 rows above the baseline gives -73.
    EXPECT_EQ(gb->ptlOrigin.y, -face->glyph->bitmap_top);
    // The engine's rows are packed to whole bytes: 68 pixels take 9 bytes. FreeType's rows are
    // stepped by its own pitch, which may be longer, so the two buffers are compared pixel by
    // pixel and not with one memcmp.
    const size_t row = (bm.width + 7) / 8;
    long ink = 0;
    for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
            // right by 5.
            const bool want = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
            const bool got = (gb->aj[y * row + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(got, want) << x << "," << y;
            ink += got;
        }
    // Two blank bitmaps would also agree, so a fair amount of ink is required.
    EXPECT_GT(ink, 1000);
    // FreeType's advance is in 1/64 pixel and fxD in 1/16, so it is divided by 4 with rounding: 68
    // pixels are 4352, and (4352 + 2) >> 2 is 1088, which is 68 * 16.
    EXPECT_EQ(gd->fxD, FIX((face->glyph->advance.x + 2) >> 2));
    // The high part holds whole pixels: 4352 >> 6 is 68.
    EXPECT_EQ(gd->ptqD.x.HighPart, LONG(face->glyph->advance.x >> 6));
    EXPECT_EQ(gd->rclInk.left, face->glyph->bitmap_left);
    EXPECT_EQ(gd->rclInk.bottom - gd->rclInk.top, LONG(bm.rows));
    // Compares the pointers, not the contents: a second request has to return the very same
    // GLYPHDATA.
    EXPECT_EQ(Glyph(font.get(), hg[0]), gd);  // from the cache
    // Frees the slot that bm refers to; from here on only the engine's own glyphs are used.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // Bold is wider than plain, italic leans: its top row starts further right.
    FontPtr bold = Font(gdi_test::kDejaVuSans, 12, 600, nullptr, true);
    // The same file is opened again, so the glyph index found in the plain font also fits the bold
    // one.
    FontPtr italic = Font(gdi_test::kDejaVuSans, 12, 600, nullptr, false, true);
    const GLYPHDATA* b = Glyph(bold.get(), hg[0]);
    const GLYPHDATA* i = Glyph(italic.get(), GlyphHandles(italic.get(), u"l")[0]);
    const GLYPHDATA* l = Glyph(font.get(), GlyphHandles(font.get(), u"l")[0]);
    EXPECT_GT(b->gdf.pgb->sizlBitmap.cx, gb->sizlBitmap.cx);
    EXPECT_GT(b->fxD, gd->fxD);
    // A 0.2 slant over the height of an "l".
    EXPECT_NEAR(i->gdf.pgb->sizlBitmap.cx - l->gdf.pgb->sizlBitmap.cx, 0.2 * l->gdf.pgb->sizlBitmap.cy, 2);
}

// The file is given back untouched; a collection written by fontTools starts
// "ttcf"; realisations and faces have their ids.
TEST(GdiFonts, FilesCollectionsAndIds)
{
    Folder f;
    const auto file = Bytes(gdi_test::kDejaVuSans);
    FontSetup s;
    s.file = file;
    s.points = 12;
    s.dpiX = s.dpiY = 600;
    std::string why;
    FontPtr plain = MakeFont(s, nullptr, &why);
    ASSERT_TRUE(plain) << why;
    ULONG size = 0;
    const void* bytes = FONTOBJ_pvTrueTypeFontFile(plain.get(), &size);
    ASSERT_EQ(size, file->size());
    EXPECT_EQ(std::memcmp(bytes, file->data(), size), 0);
    EXPECT_EQ(plain->flFontType, FLONG(FO_TYPE_TRUETYPE));

    // The same setup again, then one change at a time, with bold reset before the size changes.
    // iUniq has to differ for a change of either style or size, while iTTUniq stays the same as
    // long as the font file does.
    FontPtr again = MakeFont(s, nullptr, &why);
    s.bold = true;
    FontPtr bold = MakeFont(s, nullptr, &why);
    s.bold = false;
    s.points = 10;
    FontPtr smaller = MakeFont(s, nullptr, &why);
    EXPECT_EQ(again->iUniq, plain->iUniq);
    EXPECT_NE(bold->iUniq, plain->iUniq);
    EXPECT_EQ(bold->iTTUniq, plain->iTTUniq);
    EXPECT_EQ(bold->flFontType, FLONG(FO_TYPE_TRUETYPE | FO_SIM_BOLD));
    EXPECT_NE(smaller->iUniq, plain->iUniq);
    EXPECT_EQ(smaller->iTTUniq, plain->iTTUniq);
    FontPtr other = Font(gdi_test::kLiberationSerif, 12, 600);
    EXPECT_NE(other->iTTUniq, plain->iTTUniq);
    EXPECT_NE(other->iFile, plain->iFile);

    Python(f,
           "from fontTools.ttLib import TTFont\n"
           "from fontTools.ttLib.ttCollection import TTCollection\n"
           "c = TTCollection()\n"
           "c.fonts = [TTFont('" +
               gdi_test::kDejaVuSans + "'), TTFont('" + gdi_test::kLiberationSerif +
               "')]\n"
               "c.save('" +
               (f / "two.ttc") + "')\n");
    FontPtr ttc = Font(f / "two.ttc", 12, 600, &why);
    ASSERT_TRUE(ttc) << why;
    // The whole collection is given back, not the one face cut out of it, so the bytes begin with
    // the collection's tag.
    const char* head = static_cast<const char*>(FONTOBJ_pvTrueTypeFontFile(ttc.get(), &size));
    ASSERT_GE(size, 4u);
    EXPECT_EQ(std::string(head, 4), "ttcf");
    EXPECT_EQ(Utf8(ReadIfiNames(FONTOBJ_pifi(ttc.get())).family), "DejaVu Sans");  // face 0
    // iFace counts from 1, so the first face of the file, index 0, reads 1 here.
    EXPECT_EQ(ttc->iFace, 1u);
}

// Handles are glyph indexes, or by request the code-page-1252 codes.
TEST(GdiFonts, HandleKinds)
{
    FontPtr index = Font(gdi_test::kDejaVuSans, 12, 300);
    FontPtr codes = Font(gdi_test::kDejaVuSans, 12, 300, nullptr, false, false, HandleKind::kCode1252);
    const std::u16string text = u"A\u00e9\u20ac\u0416";  // A, e acute, euro, a Cyrillic letter
    const std::vector<HGLYPH> byCode = GlyphHandles(codes.get(), text);
    // In code page 1252 the euro is 0x80, unlike its Unicode value 0x20AC. The Cyrillic letter has
    // no code there and gets handle 0, though the font has a glyph for it, as byIndex[3] shows.
    EXPECT_EQ(byCode, (std::vector<HGLYPH>{0x41, 0xE9, 0x80, 0}));
    const std::vector<HGLYPH> byIndex = GlyphHandles(index.get(), text);
    EXPECT_EQ(byIndex[0], 36u);
    EXPECT_NE(byIndex[3], 0u);
    // The same glyph either way.
    EXPECT_EQ(Glyph(codes.get(), 0x80)->fxD, Glyph(index.get(), byIndex[2])->fxD);
    // A null array asks only for the count; the second call fills an array of that size.
    const ULONG n = FONTOBJ_cGetAllGlyphHandles(codes.get(), nullptr);
    EXPECT_EQ(n, 224u - 5u);  // 0x20-0xFF but the five codes 1252 leaves out
    std::vector<HGLYPH> all(n);
    EXPECT_EQ(FONTOBJ_cGetAllGlyphHandles(codes.get(), all.data()), n);
    EXPECT_EQ(all.front(), 0x20u);
    EXPECT_EQ(all.back(), 0xFFu);
    const ULONG glyphs = FONTOBJ_cGetAllGlyphHandles(index.get(), nullptr);
    EXPECT_GT(glyphs, 3000u);
    void* none = nullptr;
    HGLYPH hg = 36;
    // The font answers a request for outlines with a count of 0, even for a glyph whose bits it
    // can give.
    EXPECT_EQ(FONTOBJ_cGetGlyphs(index.get(), FO_PATHOBJ, 1, &hg, &none), 0u);
}

// Copies made by fontTools: without OS/2, with Macintosh names only, cut
// short. A table that is missing gives the defaults; a file FreeType cannot
// read gives a reason and no font.
TEST(GdiFonts, DamagedAndRenamedCopies)
{
    Folder f;
    // One program makes all four files. The Macintosh-only copy starts again from the undamaged
    // font and changes name ID 1 alone, so its full name, ID 4, still reads "DejaVu Sans" below.
    Python(f,
           "from fontTools.ttLib import TTFont\n"
           "f = TTFont('" +
               gdi_test::kDejaVuSansBold +
               "')\n"
               "del f['OS/2']\n"
               "f.save('" +
               (f / "noos2.ttf") +
               "')\n"
               "f = TTFont('" +
               gdi_test::kDejaVuSans +
               "')\n"
               "n = f['name']\n"
               "n.names = [r for r in n.names if r.platformID != 3]\n"
               "n.setName('Mac Family', 1, 1, 0, 0)\n"
               "f.save('" +
               (f / "mac.ttf") +
               "')\n"
               "data = open('" +
               gdi_test::kDejaVuSans +
               "', 'rb').read()\n"
               "open('" +
               (f / "cut.ttf") +
               "', 'wb').write(data[:2000])\n"
               "open('" +
               (f / "junk.ttf") + "', 'wb').write(b'not a font at all' * 10)\n");
    FontPtr noos2 = Font(f / "noos2.ttf", 12, 300);
    ASSERT_TRUE(noos2);
    const IFIMETRICS* a = FONTOBJ_pifi(noos2.get());
    ASSERT_TRUE(CheckIfiMetrics(a, a->cjThis, nullptr));
    // Bold from head's style bits, the Windows extents from hhea.
    EXPECT_EQ(a->fsSelection, USHORT(FM_SEL_BOLD));
    EXPECT_EQ(a->usWinWeight, 700);
    EXPECT_EQ(a->fwdWinAscender, a->fwdMacAscender);
    // hhea gives the descender as a negative number below the baseline, while the Windows field is
    // a positive distance, so -483 there becomes 483.
    EXPECT_EQ(a->fwdWinDescender, -a->fwdMacDescender);
    // With no OS/2 table to give an average width, half the widest advance stands in, in integer
    // division.
    EXPECT_EQ(a->fwdAveCharWidth, a->fwdMaxCharInc / 2);

    FontPtr mac = Font(f / "mac.ttf", 12, 300);
    ASSERT_TRUE(mac);
    EXPECT_EQ(Utf8(ReadIfiNames(FONTOBJ_pifi(mac.get())).family), "Mac Family");
    EXPECT_EQ(Utf8(ReadIfiNames(FONTOBJ_pifi(mac.get())).face), "DejaVu Sans");

    for (const char* bad : {"cut.ttf", "junk.ttf"}) {
        std::string why;
        EXPECT_FALSE(Font(f / bad, 12, 300, &why)) << bad;
        EXPECT_NE(why.find("not a font FreeType reads"), std::string::npos) << why;
    }
    std::string why;
    // 720 points at 4800 dpi would be 720 / 72 * 4800 = 48000 pixels to the em; the file is sound,
    // so only the size can be refused.
    EXPECT_FALSE(Font(gdi_test::kDejaVuSans, 720, 4800, &why));
    EXPECT_NE(why.find("pixels to the em"), std::string::npos) << why;
}

// The writer puts the names behind the fixed part; the checker refuses every
// offset, terminator and size outside the bytes, and reads nothing beyond.
TEST(GdiFonts, IfiMetricsWriterAndChecker)
{
    // Starts from zeros and sets two fields. The record's size and the name offsets are left to
    // the writer, and the checks below show that it fills them in.
    IFIMETRICS fields{};
    fields.fwdUnitsPerEm = 2048;
    fields.fsSelection = FM_SEL_BOLD | FM_SEL_ITALIC;
    const IfiNames names{u"Family", u"Bold Italic", u"Family Bold Italic", u"Unique \u00e9"};
    const std::vector<BYTE> good = WriteIfiMetrics(fields, names);
    ASSERT_EQ(good.size() % 4, 0u);
    std::string why;
    ASSERT_TRUE(CheckIfiMetrics(good.data(), good.size(), &why)) << why;
    const IFIMETRICS back = ReadIfiFields(good.data());
    EXPECT_EQ(back.cjThis, good.size());
    // The family name is the first thing behind the fixed part, so its offset equals the size of
    // the structure.
    EXPECT_EQ(back.dpwszFamilyName, LONG(sizeof(IFIMETRICS)));
    EXPECT_EQ(back.fsSelection, fields.fsSelection);
    const IfiNames got = ReadIfiNames(good.data());
    EXPECT_EQ(got.family, names.family);
    EXPECT_EQ(got.style, names.style);
    EXPECT_EQ(got.face, names.face);
    EXPECT_EQ(got.unique, names.unique);
    // Unaligned in memory, it still reads.
    std::vector<BYTE> shifted(good.size() + 1);
    // One byte into the buffer, the record starts at an odd address.
    std::memcpy(shifted.data() + 1, good.data(), good.size());
    EXPECT_TRUE(CheckIfiMetrics(shifted.data() + 1, good.size(), nullptr));

    // One way to spoil the good record. damage edits a copy of the fixed fields and the raw bytes;
    // reason is a piece of text the checker's message must contain, so a refusal for some other
    // cause fails the test.
    struct Case {
        const char* name;
        std::function<void(IFIMETRICS&, std::vector<BYTE>&)> damage;
        size_t size;  // 0: the record's
        const char* reason;
    };
    const size_t end = good.size();
    const Case cases[] = {
        {"shorter than the fixed part", [](IFIMETRICS&, std::vector<BYTE>&) {}, 100, "shorter than"},
        {"cjThis past the bytes", [&](IFIMETRICS& f, std::vector<BYTE>&) { f.cjThis = ULONG(end + 4); }, 0, "cjThis"},
        {"cjThis inside the fixed part", [](IFIMETRICS& f, std::vector<BYTE>&) { f.cjThis = 100; }, 0, "cjThis"},
        {"name past the end", [&](IFIMETRICS& f, std::vector<BYTE>&) { f.dpwszFaceName = LONG(end + 2); }, 0,
         "face name offset"},
        {"name inside the fixed part", [](IFIMETRICS& f, std::vector<BYTE>&) { f.dpwszStyleName = 8; }, 0,
         "style name offset"},
        {"negative name offset", [](IFIMETRICS& f, std::vector<BYTE>&) { f.dpwszUniqueName = -4; }, 0,
         "unique name offset"},
        {"name without its terminator",
         [&](IFIMETRICS& f, std::vector<BYTE>& b) {
             // The name starts at the last two 16-bit characters, and both are made nonzero, so a
             // search for the terminator runs to the end of the record.
             f.dpwszUniqueName = LONG(end - 4);
             b[end - 4] = 'x';
             b[end - 2] = 'y';
         },
         0, "no terminator"},
        {"extra part too long", [](IFIMETRICS& f, std::vector<BYTE>&) { f.cjIfiExtra = 1000; }, 0, "cjIfiExtra"},
        {"simulations outside", [&](IFIMETRICS& f, std::vector<BYTE>&) { f.dpFontSim = LONG(end - 4); }, 0,
         "dpFontSim"},
        {"a simulation outside",
         [&](IFIMETRICS& f, std::vector<BYTE>& b) {
             // The simulation table itself lies inside the record, over the names. Its first
             // offset is set to the record's full length, which leads outside, so the checker must
             // follow the inner offsets too.
             f.dpFontSim = LONG(sizeof(IFIMETRICS));
             const LONG far = LONG(end);
             std::memcpy(&b[sizeof(IFIMETRICS)], &far, 4);
         },
         0, "font simulation 0"},
        {"character sets unended",
         [&](IFIMETRICS& f, std::vector<BYTE>& b) {
             // Only two bytes remain for the list and both are 0, so the DEFAULT_CHARSET entry,
             // value 1, that would end it does not come before the record does.
             f.dpCharSets = LONG(end - 2);
             b[end - 2] = 0;
             b[end - 1] = 0;
         },
         0, "DEFAULT_CHARSET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damage does not add up.
        std::vector<BYTE> bytes = good;
        IFIMETRICS f = ReadIfiFields(bytes.data());
        c.damage(f, bytes);
        // The fixed fields are written back after the damage, so a case that edits bytes directly
        // must do so behind the fixed part or its edit is lost.
        std::memcpy(bytes.data(), &f, sizeof f);
        // Exactly the bytes given: anything read beyond them would be caught
        // by the sanitizers.
        const size_t size = c.size ? c.size : bytes.size();
        std::vector<BYTE> exact(bytes.begin(), bytes.begin() + long(size));
        // Cleared so that the text of an earlier case cannot satisfy the search for this one's
        // reason.
        why.clear();
        EXPECT_FALSE(CheckIfiMetrics(exact.data(), exact.size(), &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}
