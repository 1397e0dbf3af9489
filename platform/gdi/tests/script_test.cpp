// The readers of outside input: page scripts, Netpbm pictures and devmode
// files; every malformed case gets its line and reason, nothing crashes.
#include <quorvel/gdi/script.h>

#include "gdi_fixture.h"

using namespace quorvel::gdi;

namespace {

// Files a script may name, held in memory.
FileReader Files(std::map<std::string, std::string> files)
{
    // The map is captured by copy, so the reader outlives the argument it was made from. A name
    // that is absent gives nullopt and leaves the error string alone, so the "cannot read
    // none.bin" text expected below has to come from the parser.
    return [files](const std::string& name, std::string*) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// Makes a devmode of zeros except for two little-endian words: dmSize at offset 68 and
// dmDriverExtra at 70. For 552 (0x228) bytes 70 and 71 become 28 02. The real length is a separate
// argument, so a file can contradict its own sizes; it must be at least 72, or the writes below
// run past the end.
std::string Devmode(WORD size, WORD extra, size_t bytes)
{
    std::string d(bytes, '\0');
    d[68] = char(size & 0xFF);
    d[69] = char(size >> 8);
    d[70] = char(extra & 0xFF);
    d[71] = char(extra >> 8);
    return d;
}

// Binary pictures pass their length explicitly, because a plain literal would end at its first
// zero byte: c.ppm is 11 header bytes plus 3 of pixel, 14 in all. bad.pbm holds two of its four
// pixels. dm.bin is exactly 220 + 552 = 772 bytes, and short.bin claims the same sizes in only
// 500.
const std::map<std::string, std::string> kFiles = {
    {"a.pbm", "P1\n2 2\n1 0\n0 1\n"},
    {"g.pgm", std::string("P5\n2 1\n255\n\x10\xF0", 13)},
    {"c.ppm", std::string("P6 1 1 255 \xFF\x00\x00", 14)},
    {"bad.pbm", "P1\n2 2\n1 0\n"},
    {"dm.bin", Devmode(220, 552, 772)},
    {"short.bin", Devmode(220, 552, 500)},
    {"eps.ps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"},
};

}  // namespace

TEST(GdiScript, ReadsEveryKindOfLine)
{
    const char* text =
        "# a comment line\n"
        "doc \"My document\" 42\n"
        "unit mm\n"
        "page\n"
        "clip rect 1 2 3 4\n"
        "brush solid 808080   # a comment after the words\n"
        "brush-origin 0.5 -0.5\n"
        "fill-rect 0 0 10 10\n"
        "fill-rect 0 0 10 10 0x5A\n"
        "clip rects 0 0 1 1 2 2 1 1\n"
        "brush hatch 3 000000 FFFFFF\n"
        "blt 1 1 a.pbm as 4 0xAACC mask a.pbm\n"
        "clip polygon 0 0 5 0 0 5\n"
        "brush pattern 3 2 A0 40\n"
        "copy 1 1 c.ppm as 32\n"
        "clip none\n"
        "brush image g.pgm as 16\n"
        "stretch 0 0 20 20 c.ppm coloroncolor\n"
        "escape 100 0102 4\n"
        "draw-escape 7 0 0 5 5 -\n"
        "draw-escape 4116 0 0 5 5 eps.ps 0,0 5,0 0,5 2\n"
        "devmode dm.bin\n"
        "unit in\n"
        "page\n"
        "fill-rect 0.5 0.5 1 1\n";
    std::string error;
    auto s = ParseScript(text, Files(kFiles), &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->docName, "My document");
    EXPECT_EQ(s->jobId, 42u);
    ASSERT_EQ(s->pages.size(), 2u);
    // The eight are two fill-rects, blt, copy, stretch, escape and two draw-escapes. The clip,
    // brush and brush-origin lines only set state for the operations after them and are not
    // counted.
    EXPECT_EQ(s->pages[0].ops.size(), 8u);
    EXPECT_EQ(s->pages[1].ops.size(), 1u);
    // The devmode line stands between the two pages and is filed under 1, the zero-based index of
    // the page that follows it.
    ASSERT_EQ(s->devmodes.count(1), 1u);
    EXPECT_EQ(s->devmodes.find(1)->second.size(), 772u);
    EXPECT_EQ(s->pages[0].ops[0]->line, 8);
    // Lengths keep their unit until a resolution is known.
    Resolution res;
    // 254 dpi makes 10 dots to the millimetre, so metric lengths come out whole.
    res.x = res.y = 254;
    res.pageWidth = res.pageHeight = 1000;
    s->pages[0].ops[0]->Resolve(res);
    const RECTL r = s->pages[0].ops[0]->Bounds();
    EXPECT_EQ(r.right, 100);  // 10 mm at 254 dpi
    // The second page was read after "unit in", so the same resolution now gives 0.5 * 254 = 127.
    // A unit line must not change operations already read.
    s->pages[1].ops[0]->Resolve(res);
    EXPECT_EQ(s->pages[1].ops[0]->Bounds().left, 127);  // half an inch
}

TEST(GdiScript, BadLinesNameTheirLineAndReason)
{
    struct Case {
        const char* text;
        const char* want;  // part of the message
    };
    // Each text breaks one rule, mostly just past its limit: seven decimals where six are allowed,
    // hatch 6 where 5 is the last, a pattern 9 pixels wide whose rows need 2 bytes and get 1. Two
    // range checks are told apart: 99999999 fails as a number, while 5000 passes as a number and
    // fails as a length in inches.
    const Case cases[] = {
        {"bogus 1 2", "line 1: unknown line 'bogus'"},
        {"page\nfill-rect 1 2 3", "line 2: 'fill-rect' takes 4 to 5 arguments"},
        {"fill-rect 0 0 1 1", "line 1: 'fill-rect' outside a page"},
        {"page\nfill-rect 0 0 0 1", "size must be positive"},
        {"page\nfill-rect 0 0 1x 1", "not a number: 1x"},
        {"page\nfill-rect 0 0 1.1234567 1", "more than 6 decimals"},
        {"page\nfill-rect 99999999 0 1 1", "number out of range"},
        {"unit in\npage\nfill-rect 5000 0 1 1", "length out of range"},
        {"page\nfill-rect 0 0 1 1 0x1FFFF", "not a ROP"},
        {"unit cubits", "unit must be dots, in, mm or pt"},
        {"page\ndoc late", "'doc' after the first page"},
        {"doc \"open", "unterminated quote"},
        {"doc \"a\"b", "text after a closing quote"},
        {"devmode dm.bin", "'devmode' before the first page"},
        {"page\ndevmode short.bin", "shorter than its dmSize 220 + dmDriverExtra 552"},
        {"page\ndevmode none.bin", "cannot read none.bin"},
        {"clip", "'clip' needs none, rect, rects or polygon"},
        {"clip rect 1 2 3", "takes X Y W H"},
        {"clip rects 1 2 3 4 5", "takes X Y W H groups"},
        {"clip polygon 1 2 3 4", "takes 3 to 1024 points"},
        {"clip none extra", "takes nothing more"},
        {"brush solid 12345", "not a colour RRGGBB"},
        {"brush solid GGGGGG", "not a colour RRGGBB"},
        {"brush hatch 6 000000", "not a number up to 5"},
        {"brush pattern 8 2 FF", "needs 2 rows"},
        {"brush pattern 9 1 FF", "pattern rows need 2 bytes"},
        {"brush pattern 0 1", "takes W H"},
        {"brush image missing.pbm", "cannot read missing.pbm"},
        {"brush image bad.pbm", "bad.pbm: bad or missing PBM pixel"},
        {"page\nblt 0 0", "'blt' takes X Y IMAGE"},
        {"page\nblt 0 0 a.pbm as 3", "depth must be 1, 4, 8, 16, 24 or 32"},
        {"page\nblt 0 0 a.pbm as", "'as' needs a depth"},
        {"page\nblt 0 0 a.pbm 0xCC extra", "'blt' takes X Y IMAGE"},
        {"page\nblt 0 0 a.pbm mask", "picture file expected"},
        {"page\nstretch 0 0 5 5 a.pbm sideways", "stretch mode must be"},
        {"page\nescape 1 0 4", "hex bytes expected"},
        {"page\nescape 1 - 999999", "not a number up to 65536"},
        {"page\ndraw-escape 4116 0 0 5 5 eps.ps 0,0 5 0,5", "a point is X,Y"},
        {"page\ndraw-escape 7 0 0 5 5", "'draw-escape' takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh string for each case, so a message left by the previous one cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(ParseScript(c.text, Files(kFiles), &error));
        EXPECT_NE(error.find(c.want), std::string::npos) << error;
        // rfind with position 0 can only match at the very start, which makes this a prefix test:
        // every message has to open with its line.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
    // This case cannot sit in the table, whose const char* texts would end at the NUL. The length
    // 10 is "page" and its newline, the NUL, and "fill".
    std::string error;
    EXPECT_FALSE(ParseScript(std::string("page\n\0fill", 10), Files(kFiles), &error));
    EXPECT_NE(error.find("line 2: NUL byte"), std::string::npos) << error;
}

TEST(GdiScript, LengthsRoundToDots)
{
    // A length is held in millionths of its unit, which is why a script number may have at most
    // six decimals.
    struct Case {
        long long micro;
        Unit unit;
        ULONG dpi;
        LONG want;
    };
    // Inches multiply by the dpi, millimetres also divide by 25.4 and points by 72: 0.254 * 600 /
    // 25.4 = 6, and 72 points at 300 dpi are 300. The last row is 5,000,000 inches, 6,000,000,000
    // dots, more than a LONG holds, so the limit has to be applied before narrowing.
    const Case cases[] = {
        {1500000, Unit::kDots, 600, 2},  // 1.5 dots: half away from zero
        {-1500000, Unit::kDots, 600, -2},   {1000000, Unit::kInch, 600, 600},
        {254000, Unit::kMm, 600, 6},      // 0.254 mm: exactly 6 dots
        {1000000, Unit::kPoint, 300, 4},  // 4.1666
        {72000000, Unit::kPoint, 300, 300}, {5000000000000ll, Unit::kInch, 1200, kMaxCoordinate},  // clamped
    };
    for (const Case& c : cases) EXPECT_EQ((Length{c.micro, c.unit}.Dots(c.dpi)), c.want) << c.micro;
}

TEST(GdiImage, ReadsNetpbmAndRefusesWhatIsMalformed)
{
    struct Good {
        std::string bytes;
        Image::Kind kind;
        LONG w, h;
        std::vector<ULONG> pixels;
    };
    // Pixels are 0x00BBGGRR with red in the low byte: samples 1 2 3 give 0x030201. In PBM a 1 is
    // black, hence 0. The P4 row of 9 pixels takes two bytes; 0x80 0x80 sets the first and ninth,
    // and the last seven bits are padding. Samples scale to their maximum, so 15 of 15 is full
    // white and 0x8000 of 65535 becomes 0x80.
    const Good good[] = {
        {"P1\n# c\n3 1\n101", Image::kBitmap, 3, 1, {0, 0xFFFFFF, 0}},
        {"P1 2 1 0 1", Image::kBitmap, 2, 1, {0xFFFFFF, 0}},
        {std::string("P4\n9 1\n\x80\x80", 9),
         Image::kBitmap,
         9,
         1,
         {0, ~0u >> 8, ~0u >> 8, ~0u >> 8, ~0u >> 8, ~0u >> 8, ~0u >> 8, ~0u >> 8, 0}},
        {"P2 2 1 15 0 15", Image::kGrey, 2, 1, {0, 0xFFFFFF}},
        {std::string("P5 1 1 65535 \x80\x00", 15), Image::kGrey, 1, 1, {0x808080}},
        {"P3 1 1 255 1 2 3", Image::kColor, 1, 1, {0x030201}},
        {std::string("P6\n1 1\n255\n\x0A\x0B\x0C", 14), Image::kColor, 1, 1, {0x0C0B0A}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.bytes);
        std::string error;
        auto img = ReadNetpbm(g.bytes, &error);
        ASSERT_TRUE(img) << error;
        EXPECT_EQ(img->kind, g.kind);
        EXPECT_EQ(img->width, g.w);
        EXPECT_EQ(img->height, g.h);
        EXPECT_EQ(img->pixels, g.pixels);
    }
    struct Bad {
        std::string bytes;
        // Part of the message; an empty string marks a picture that must be accepted.
        const char* why;
    };
    // A side of 32768 passes the size check that 40000 fails, but 32768 by 32768 is then refused
    // for its area. A maximum above 255 means two bytes per sample, high byte first: the P6 pixel
    // needs 6 bytes and has 5, and 0x01 0xFF is 511, over its maximum of 300.
    const Bad bad[] = {
        {"", "not a PBM, PGM or PPM"},
        {"P7 1 1", "not a PBM, PGM or PPM"},
        {"P1 0 1", "bad or too large picture size"},
        {"P1 40000 1", "bad or too large picture size"},
        {"P1 32768 32768 0", "picture too large"},
        {"P2 1 1 0 0", "bad maximum sample value"},
        {"P2 1 1 70000 0", "bad maximum sample value"},
        {"P2 1 1 10 11", "bad or missing sample"},
        {"P3 2 1 255 1 2 3 4 5", "bad or missing sample"},
        {"P4 8 2\n\xFF", "picture data cut short"},
        {"P5 2 2 255", "no blank after the header"},
        {"P5 2 2 255\nab", "picture data cut short"},
        {std::string("P5 1 1 255\n\xFF", 12) + "", ""},  // good: a control
        {std::string("P6 1 1 65535\n\x01\x02\x03\x04\x05", 18), "picture data cut short"},
        {std::string("P5 1 1 300\n\x01\xFF", 13), "bad or missing sample"},
        {"P1 2 2 1 0 x 1", "bad or missing PBM pixel"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.bytes);
        std::string error;
        auto img = ReadNetpbm(b.bytes, &error);
        // The control differs from the refused P5 rows only in being complete, so it shows that
        // they fail for their fault and not for their form.
        if (!*b.why) {
            EXPECT_TRUE(img);
            continue;
        }
        EXPECT_FALSE(img);
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
    }
}

TEST(GdiImage, SurfacesOfEachDepth)
{
    std::string error;
    // One pure red pixel and one light green. The green has equal red and blue, so only the red
    // pixel can reveal swapped channels.
    auto img = ReadNetpbm("P3 2 1 255 255 0 0 20 230 20", &error);
    ASSERT_TRUE(img);
    struct Case {
        int bpp;
        ULONG format;
        ULONG first, second;  // pixel values
    };
    // With the common weights 0.299, 0.587 and 0.114 the greys are 76 and 143, on either side of
    // the middle for 1 bpp, and 4 and 8 at 4 bpp. At 16 bpp the layout is 5-6-5, so the green
    // pixel is 2, 57, 2 or 0x1722. Depth 0 leaves the choice open, and this colour picture gets 24
    // bpp.
    const Case cases[] = {
        {0, BMF_24BPP, 0xFF0000, 0x14E614},  // B, G, R in memory: 0x00RRGGBB
        {1, BMF_1BPP, 0, 1},                 // red is dark (76), the green light (143)
        {4, BMF_4BPP, 76 >> 4, 143 >> 4},
        {8, BMF_8BPP, 7u << 5, 7u << 2},  // 3-3-2
        {16, BMF_16BPP, 0xF800, (20u >> 3) << 11 | (230u >> 2) << 5 | (20u >> 3)},
        {32, BMF_32BPP, 0xFF0000, 0x14E614},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        SurfacePtr s = ImageSurface(*img, c.bpp);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->iBitmapFormat, c.format);
        EXPECT_EQ(GetPixel(s.get(), 0, 0), c.first);
        EXPECT_EQ(GetPixel(s.get(), 1, 0), c.second);
    }
    // There is no 2 bpp format, so the answer is a null surface.
    EXPECT_FALSE(ImageSurface(*img, 2));
    // A mask has the opposite sense of the 1 bpp surface above, where the dark pixel is 0.
    SurfacePtr mask = MaskSurface(*img);
    EXPECT_EQ(GetPixel(mask.get(), 0, 0), 1u);  // dark: mask 1
    EXPECT_EQ(GetPixel(mask.get(), 1, 0), 0u);
}

TEST(GdiScript, DevmodeFilesAreCheckedAgainstTheirOwnSizes)
{
    std::string error;
    EXPECT_TRUE(CheckDevmode(Devmode(220, 552, 772), &error));
    // 72 is the smallest size that works: it just covers the two size words, which end at byte 71.
    EXPECT_TRUE(CheckDevmode(Devmode(72, 0, 72), &error));
    // One byte short of 772; the message must give the real length.
    EXPECT_FALSE(CheckDevmode(Devmode(220, 552, 771), &error));
    EXPECT_NE(error.find("771 bytes"), std::string::npos);
    // The file is longer than it claims to be, yet a dmSize of 10 would not even reach the field
    // that holds it.
    EXPECT_FALSE(CheckDevmode(Devmode(10, 0, 100), &error));
    // At 71 bytes the second half of dmDriverExtra is missing, so the sizes cannot be read at all.
    EXPECT_FALSE(CheckDevmode(std::string(71, '\0'), &error));
    // A folder is not a file a script can read.
    gdi_test::Folder folder;
    std::filesystem::create_directory(folder / "sub");
    EXPECT_FALSE(FolderReader(folder.Path().string())("sub", &error));
    gdi_test::WriteText(folder / "x.pbm", "P1 1 1 1");
    EXPECT_EQ(FolderReader(folder.Path().string())("x.pbm", &error), std::optional<std::string>("P1 1 1 1"));
}
