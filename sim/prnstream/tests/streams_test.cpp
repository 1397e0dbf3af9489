// Whole streams and fragments through the decoder: the host-based stream with its wake block,
// methods 1028 and 1030, 1027 placement, the page model's frames, soft fonts, and a table of
// damaged streams each naming its fault and offset.
#include "stream_builder.h"

#include <quorvel/sim/prnstream/decode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prn = quorvel::sim::prnstream;
using prntest::Be16;
using prntest::Bytes;
using prntest::Esc;
using prntest::HostBlock;
using prntest::HostJob;
using prntest::kUel;
using prntest::PclJob;
using prntest::Transfer;

namespace {

// One line a fault, so comparing with "" both demands that there be none and prints those there
// are when the test fails.
std::string Faults(const prn::Decoded& d)
{
    std::string s;
    for (const prn::Fault& f : d.faults) s += prn::FaultText(f) + "\n";
    return s;
}

// A 0xFF byte is a blank row in the counted format, so a wake block read as picture would add 4104
// rows to the page; the height check in the first test would show it.
std::string Wake() { return HostBlock(std::string(4104, '\xFF')) + "@R" + Bytes({0x01}); }

// "@L" with 0x00 selects 600 dpi. "@J" takes two value bytes here and "@L" one, which is what the
// description test below plays against.
const std::string kHostHeader =
    "@L" + Bytes({0x00}) + "@E" + Bytes({0x00}) + "@J" + Bytes({0x00, 0x00}) + "@M" + Bytes({0x01});

TEST(HostStream, DiscardsTheWakeBlockAndDecodesTheRows)
{
    // A dot at byte 20 (x 160), the same row again, a blank row; then the page end's blank row.
    const std::string rows = Bytes({0x01, 0x78, 0x05, 0x80, 0x00, 0xFF});
    // The wake block comes between the header records and the first real block, so the decoder has
    // to drop it without disturbing the seed or the row count.
    const std::string job =
        HostJob(kHostHeader + Wake() + HostBlock(rows) + HostBlock(Bytes({0xFF})) + "@F" + "@T" + Bytes({0x05}));
    const prn::Decoded d = prn::Decode(job);
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.pages.size(), 1u);
    const prn::Page& p = d.pages[0];
    EXPECT_EQ(p.language, prn::Language::Host);
    EXPECT_EQ(p.resolution, 600);
    EXPECT_TRUE(p.ended);
    // With no paper given the width follows the ink in whole bytes: the dot is in byte 20, so 21 *
    // 8 = 168.
    EXPECT_EQ(p.width, 168);
    // Three rows from the first block and one from the second; blank rows count towards the height
    // in the host stream.
    EXPECT_EQ(p.height, 4);
    EXPECT_TRUE(p.Get(160, 0));
    EXPECT_TRUE(p.Get(160, 1));
    EXPECT_EQ(p.Count(), 2);
    // "@L" 0x05 and 0x0A: 300 and 150 dpi pages; a description's record by its letters.
    prn::Options o;
    // The number is how many value bytes follow the letters: "@IS" takes the "1", so the next
    // record starts at "@L". Without this entry the record is unknown, as the table of damaged
    // streams shows.
    o.hostRecords.push_back({"IS", 1});
    const prn::Decoded e = prn::Decode(
        HostJob("@IS1@L" + Bytes({0x05}) + HostBlock(rows) + "@F@L" + Bytes({0x0A}) + HostBlock(rows) + "@F"), o);
    EXPECT_EQ(Faults(e), "");
    ASSERT_EQ(e.pages.size(), 2u);
    // The resolution belongs to each page: the second "@L" must not alter the page already ended.
    EXPECT_EQ(e.pages[0].resolution, 300);
    EXPECT_EQ(e.pages[1].resolution, 150);
}

TEST(HostStream, ADescriptionRecordOfABuiltInNameReadsOnlyItsOwnBytes)
{
    // A description's "J" and "L" of no value bytes act as the built-in records: a byte they lack is 0.
    prn::Options o;
    // Were the built-in lengths used, "@J" would swallow the "@L" after it and "@L" the "@" of
    // "@F". With 0 the records follow one another directly.
    o.hostRecords = {{"J", 0}, {"L", 0}};
    const prn::Decoded d = prn::Decode(HostJob("@J@L@F"), o);
    EXPECT_EQ(Faults(d), "");
    // Guards the indexes below. The exit and the two PJL lines that HostJob writes are commands 0
    // to 2, so the body starts at 3.
    ASSERT_GE(d.commands.size(), 6u);
    EXPECT_EQ(d.commands[3].text, "@J  record of the description 0");
    EXPECT_EQ(d.commands[4].text, "@L  record of the description 600 dpi");
    EXPECT_EQ(d.commands[5].text, "@F  page end (page 1, 0 rows)");
}

TEST(Pcl1028, CombinedRowsOneRowATransfer)
{
    // One command: 0x03 is a literal of four bytes at offset 0, giving the row F0 0F F0 0F.
    const std::string row1 = Bytes({0x01, 0x03, 0xF0, 0x0F, 0xF0, 0x0F});
    // A lower-case "w" keeps the escape sequence open, so "1w" and "1W" follow the data with no
    // new ESC "*b"; the upper-case letter ends it. The second row is 0x00, the seed again, and the
    // third 0xFF, blank.
    const std::string body = Esc("&u600D") + Esc("*t600R") + Esc("*b1028M") + Esc("*b6w") + row1 + "1w" +
                             Bytes({0x00}) + "1W" + Bytes({0xFF}) + "\f";
    const prn::Decoded d = prn::Decode(PclJob(body));
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.pages.size(), 1u);
    const prn::Page& p = d.pages[0];
    // F0 0F sets the first four and last four pixels of every sixteen, in both rows alike because
    // the second repeats the first.
    for (int y : {0, 1})
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(p.Get(x, y), (x % 16 < 4) || (x % 16 >= 12 && x % 16 < 16)) << x << "," << y;
    EXPECT_EQ(p.Count(), 32);
    EXPECT_EQ(p.height, 2);  // the blank third row draws nothing
}

// Rows 120 to 135 with ink in method 1030: one transfer for 120..127, one for 128..135 whose
// first row names every byte, so the group at 128 reads alike whatever the seed.
TEST(Pcl1030, TheGroupAtRow128DecodesAloneOverAGarbageSeed)
{
    // Each 1030 transfer starts with a two-byte row count. 120 blank rows bring the position to
    // row 120, so the eight rows of first end exactly at 127.
    const std::string blank = Bytes({0x00, 120}) + std::string(120, '\xFF');
    // The first row names all four bytes. The seven after it use 0x10, a literal of one byte at
    // offset 2, and so lean on the row above for the others.
    std::string first = Bytes({0x00, 8, 0x01, 0x03, 0xF0, 0xF0, 0xF0, 0xF0});
    for (int i = 0; i < 7; ++i) first += Bytes({0x01, 0x10, 0x0F});
    // After the full row AA BB CC DD, 0x09 writes two bytes at offset 1, so the other seven rows
    // read AA 11 22 DD. That is also the seed left at the end.
    std::string second = Bytes({0x00, 8, 0x01, 0x03, 0xAA, 0xBB, 0xCC, 0xDD});
    for (int i = 0; i < 7; ++i) second += Bytes({0x01, 0x09, 0x11, 0x22});
    const std::string head = Esc("&u600D") + Esc("*t600R") + Esc("*b1030M");
    const prn::Decoded whole = prn::Decode(PclJob(head + Transfer(blank) + Transfer(first) + Transfer(second) + "\f"));
    EXPECT_EQ(Faults(whole), "");
    ASSERT_EQ(whole.pages.size(), 1u);

    // A fragment has no exits and no setup commands: wholeJob is off so that their absence is no
    // fault, and start supplies what head set in the whole job. The raster mode and method are
    // needed for the transfer to be read as 1030 rows.
    prn::Options o;
    o.wholeJob = false;
    o.start.language = prn::Language::Pcl;
    o.start.rasterResolution = 600;
    o.start.unit = 600;
    o.start.method = 1030;
    o.start.rasterMode = true;
    // Deliberately unlike any row of the job, so that a byte taken from the seed shows up.
    o.start.seed = {0x5A, 0xC3, 0x7E, 0x99};
    const prn::Decoded alone = prn::Decode(Transfer(second), o);
    EXPECT_EQ(Faults(alone), "");
    ASSERT_EQ(alone.pages.size(), 1u);
    // The fragment's page starts at row 0, so its row y is compared with row 128 + y of the whole
    // page.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(alone.pages[0].Get(x, y), whole.pages[0].Get(x, 128 + y)) << x << "," << y;
    // Two blank pages would also agree; this makes sure there was ink to compare.
    EXPECT_GT(alone.pages[0].Count(), 0);
    // The group before it needs its seed: over garbage it reads otherwise.
    const prn::Decoded seeded = prn::Decode(Transfer(Bytes({0x00, 1, 0x01, 0x10, 0x0F})), o);
    // The transfer names only byte 2, so byte 0 stays 0x5A, binary 01011010, whose second bit is
    // set.
    EXPECT_TRUE(seeded.pages[0].Get(1, 0));  // a bit of the garbage seed's first byte
    EXPECT_EQ(alone.end.seed, std::vector<std::uint8_t>({0xAA, 0x11, 0x22, 0xDD}));
}

TEST(Pcl1027, BlocksArePlacedAt1200DpiByTheirHeaders)
{
    // Length 9 is the 7 header bytes after the field plus 2 of commands. The block sits at x 64, y
    // 100 and is one row of two words; 0xC2 0x81 fills both words with 0x81.
    const std::string block = Be16(9) + Be16(64) + Be16(100) + Bytes({1}) + Be16(2) + Bytes({0xC2, 0x81});
    // Spelled out rather than built with PclJob, which has no room for the RAS1200MODE line before
    // ENTER. Without that line a 1027 block is a fault.
    const std::string job = kUel + "@PJL SET RAS1200MODE=TRUE\n@PJL ENTER LANGUAGE=PCL\n" + Esc("&u1200D") +
                            Esc("*t600R") + Esc("&l2A") + Esc("*r1A") +
                            Esc("*b1027m" + std::to_string(block.size()) + "W") + block + Esc("*rB") + "\f" + kUel;
    const prn::Decoded d = prn::Decode(job);
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.pages.size(), 1u);
    const prn::Page& p = d.pages[0];
    EXPECT_EQ(p.resolution, 1200);
    // Letter is 8.5 by 11 inches: 8.5 * 1200 = 10200 and 11 * 1200 = 13200, although the raster
    // resolution is set to 600.
    EXPECT_EQ(p.width, 10200);
    EXPECT_EQ(p.height, 13200);
    // 0x81 sets the first and last pixel of each byte, and the four bytes start at x 64, 72, 80
    // and 88.
    for (int x : {64, 71, 72, 79, 80, 87, 88, 95}) EXPECT_TRUE(p.Get(x, 100)) << x;
    EXPECT_FALSE(p.Get(65, 100));
    EXPECT_EQ(p.Count(), 8);
    // 600-dpi rows on the 1200-dpi page cover two by two pixels.
    const prn::Decoded rows =
        prn::Decode(kUel + "@PJL SET RAS1200MODE=TRUE\n@PJL ENTER LANGUAGE=PCL\n" + Esc("&u1200D") + Esc("*t600R") +
                    Esc("&l2A") + Esc("*p0x0Y") + Esc("*r1A") + Transfer(Bytes({0x80})) + Esc("*rB") + "\f" + kUel);
    EXPECT_EQ(Faults(rows), "");
    // One 600-dpi dot from 0x80 becomes the square (0,0) to (1,1).
    EXPECT_EQ(rows.pages.at(0).Count(), 4);
    EXPECT_TRUE(rows.pages[0].Get(1, 1));
}

TEST(PclPage, RegistrationLandscapeAndTheRasterFrame)
{
    const std::string head = Esc("&u300D") + Esc("*t300R") + Esc("&l2A");
    // Registration counts from the next position on.
    const prn::Decoded reg = prn::Decode(PclJob(head + Esc("*c30a30B") + Esc("*p0x0Y") + Esc("&l720u360Z") +
                                                Esc("*c0P") + Esc("*p0x0Y") + Esc("*c0P") + "\f"));
    EXPECT_EQ(Faults(reg), "");
    ASSERT_EQ(reg.pages.size(), 1u);
    EXPECT_TRUE(reg.pages[0].Get(0, 0));
    // Registration is in 1/720 inch: 720 is one inch or 300 dots, 360 is 150 dots. The second 30
    // by 30 rectangle thus covers x 300 to 329 and y 150 to 179; this is its last corner.
    EXPECT_TRUE(reg.pages[0].Get(329, 179));
    EXPECT_FALSE(reg.pages[0].Get(299, 149));
    // Both rectangles whole and apart: had the registration moved the first one too, they would
    // overlap and the count would be 900.
    EXPECT_EQ(reg.pages[0].Count(), 2 * 900);

    // Landscape, presentation 3: the rows run across the physical page; the logical x at the
    // page's long edge is the physical top.
    const std::string land = head + Esc("&l1O");
    // Logical (x, y) lands at physical (y, 3299 - x). Starting the raster at logical x 3300 puts
    // its first row at the physical top, where 0xC0 gives two dots and 0x80 one below.
    const prn::Decoded phys =
        prn::Decode(PclJob(land + Esc("*p3300x0Y") + Esc("*r1A") + Transfer(Bytes({0xC0})) + Transfer(Bytes({0x80})) +
                           Esc("*rB") + Esc("*p0x0Y") + Esc("*c10a20b0P") + "\f"));
    EXPECT_EQ(Faults(phys), "");
    ASSERT_EQ(phys.pages.size(), 1u);
    const prn::Page& p = phys.pages[0];
    // The page stays in physical portrait terms, 8.5 by 11 inches at 300 dpi, even though the job
    // is landscape.
    EXPECT_EQ(p.width, 2550);
    EXPECT_EQ(p.height, 3300);
    EXPECT_TRUE(p.Get(0, 0));
    EXPECT_TRUE(p.Get(1, 0));
    EXPECT_TRUE(p.Get(0, 1));
    EXPECT_FALSE(p.Get(1, 1));
    // The rectangle: logical 10 wide and 20 high at the origin, physically at the bottom left.
    EXPECT_TRUE(p.Get(0, 3290));
    // Turned, the 10 by 20 rectangle is 20 wide and 10 high: x 0 to 19, y 3290 to 3299. The checks
    // take its last corner and the first dots outside it to the right and above.
    EXPECT_TRUE(p.Get(19, 3299));
    EXPECT_FALSE(p.Get(20, 3299));
    EXPECT_FALSE(p.Get(0, 3289));
    EXPECT_EQ(p.Count(), 3 + 200);

    // Presentation 0: the rows follow the logical page, up the physical page.
    const prn::Decoded logical = prn::Decode(
        PclJob(land + Esc("*r0F") + Esc("*p0x0Y") + Esc("*r1A") + Transfer(Bytes({0xC0})) + Esc("*rB") + "\f"));
    EXPECT_EQ(Faults(logical), "");
    // The two dots of 0xC0 are logical (0,0) and (1,0); turned, the second lies above the first,
    // at 3299 and 3298.
    EXPECT_TRUE(logical.pages.at(0).Get(0, 3299));
    EXPECT_TRUE(logical.pages[0].Get(0, 3298));
    EXPECT_EQ(logical.pages[0].Count(), 2);
}

TEST(PclPage, CustomPaperFromItsNumbersAndTheYOffset)
{
    // The numbers before ESC "&l101A" give its size in points; they print nothing.
    const prn::Decoded d =
        prn::Decode(PclJob(Esc("&u300D") + Esc("*t300R") + "288.000000 216.000000 0.000000 0.000000 0.000000 " +
                           Esc("&l101A") + Esc("*r0A") + Esc("*b5Y") + Transfer(Bytes({0xFF})) + Esc("*rB") + "\f"));
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.pages.size(), 1u);
    // 288 points are 4 inches and 216 points 3 inches, at 300 dpi 1200 by 900.
    EXPECT_EQ(d.pages[0].width, 1200);
    EXPECT_EQ(d.pages[0].height, 900);
    // ESC "*b5Y" skips five rows before the transfer, so the eight dots of 0xFF lie in row 5, the
    // last at x 7.
    EXPECT_TRUE(d.pages[0].Get(7, 5));
    EXPECT_EQ(d.pages[0].Count(), 8);
}

std::string Gt()
{
    // The tables hold no outlines: glyph data come one by one in GlyphCommand. Bytes 18 and 19 of
    // head are the big-endian units per em, 0x0800.
    std::string head(54, '\0');
    head[18] = 0x08;  // unitsPerEm 2048
    return prntest::TrueTypeTables({{"gdir", ""},
                                    {"head", head},
                                    {"hhea", std::string(36, '\x01')},
                                    {"hmtx", Bytes({0x04, 0x00, 0x00, 0x10})},
                                    {"maxp", Bytes({0x00, 0x00, 0x50, 0x00, 0x00, 0x02})}});
}

// The count in the command has to equal the bytes sent, or the decoder would read font data as
// commands. The header goes to the font id last set with ESC "*c#D".
std::string FontHeaderCommand(const std::string& header)
{
    return Esc(")s" + std::to_string(header.size()) + "W") + header;
}

// The glyph goes to the current font id under the character code last set with ESC "*c#E", so both
// must come first.
std::string GlyphCommand(const std::string& descriptor)
{
    return Esc("(s" + std::to_string(descriptor.size()) + "W") + descriptor;
}

// Fourteen bytes: one contour, its box from 16,16 to 32,32, last point 3 and no instructions. In
// TrueTypeGlyph they make a descriptor of 24 bytes with data size 14 + 4 = 18.
const std::string kGlyf = Bytes({0x00, 0x01, 0x00, 0x10, 0x00, 0x10, 0x00, 0x20, 0x00, 0x20, 0x00, 0x03, 0x00, 0x00});

TEST(SoftFonts, TrueTypeHeaderAndGlyphWithTheirChecksums)
{
    const std::string header = prntest::TrueTypeHeader(Gt(), std::string(10, '\x02'));
    // The order matters: id, header, character code, glyph, then selection and the text "A". Code
    // 65 is that "A".
    const std::string job = PclJob(Esc("*c16385D") + FontHeaderCommand(header) + Esc("*c65E") +
                                   GlyphCommand(prntest::TrueTypeGlyph(36, kGlyf)) + Esc("(16385X") + "A\f");
    const prn::Decoded d = prn::Decode(job);
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.fonts.size(), 1u);
    const prn::SoftFont& f = d.fonts[0];
    EXPECT_EQ(f.id, 16385);
    EXPECT_EQ(f.format, 15);
    EXPECT_FALSE(f.live);  // the universal exit deletes temporary fonts
    std::vector<std::string> ids;
    for (const prn::FontSegment& s : f.segments) ids.push_back(s.id);
    // Segments are listed in stream order, the closing one with id FF FF under the name "null".
    EXPECT_EQ(ids, (std::vector<std::string>{"PA", "GT", "null"}));
    EXPECT_EQ(f.Segment("GT")->data, Gt());
    // Looks a field up by name; -1 for a missing one cannot be taken for any value expected below.
    auto field = [&](const std::string& name) {
        for (const prn::FontField& x : f.fields)
            if (x.name == name) return x.value;
        return -1L;
    };
    // Read from the bytes TrueTypeHeader sets: 0x0800 is 2048, and 0x01 0x35 is 309.
    EXPECT_EQ(field("scale factor"), 2048);
    EXPECT_EQ(field("symbol set"), 309);
    EXPECT_EQ(field("last code"), 255);
    EXPECT_EQ(field("font scaling technology"), 1);
    ASSERT_EQ(f.glyphs.size(), 1u);
    EXPECT_EQ(f.glyphs[0].code, 65);
    EXPECT_EQ(f.glyphs[0].glyphId, 36);
    EXPECT_EQ(f.glyphs[0].data, kGlyf);
    const std::string text = prn::FontsText(d);
    EXPECT_NE(text.find("  master underline position 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("glyph code 65 at offset"), std::string::npos) << text;
}

TEST(SoftFonts, BitmapGlyphWithAContinuation)
{
    // A format-0 header with no segments: bytes 0 and 1 give its own length of 64, byte 39 the
    // last code 255.
    std::string header(64, '\0');
    header[1] = 64;
    header[3] = 2;
    header[39] = static_cast<char>(255);
    // Sixteen bytes of descriptor: left 1, top 3, width 16, height 3 and delta 64. A bitmap 16
    // wide and 3 high needs 2 * 3 = 6 bytes; the first command brings four of them and the
    // continuation two.
    const std::string descriptor = Bytes({4, 0, 14, 1, 0, 0}) + Be16(1) + Be16(3) + Be16(16) + Be16(3) + Be16(64);
    const std::string job = PclJob(Esc("*c7D") + FontHeaderCommand(header) + Esc("*c33E") +
                                   GlyphCommand(descriptor + Bytes({0xFF, 0x00, 0x81, 0x81})) +
                                   GlyphCommand(Bytes({4, 1, 0x00, 0xFF})) + Esc("(7X") + "!\f");
    const prn::Decoded d = prn::Decode(job);
    EXPECT_EQ(Faults(d), "");
    ASSERT_EQ(d.fonts.size(), 1u);
    ASSERT_EQ(d.fonts[0].glyphs.size(), 1u);
    const prn::Glyph& g = d.fonts[0].glyphs[0];
    EXPECT_EQ(g.code, 33);
    EXPECT_EQ(g.width, 16);
    EXPECT_EQ(g.height, 3);
    EXPECT_EQ(g.left, 1);
    EXPECT_EQ(g.top, 3);
    EXPECT_EQ(g.deltaX, 64);
    // Complete only once the continuation has brought the last two bytes.
    EXPECT_TRUE(g.complete);
    // The continuation's own two leading bytes (format 4, continuation 1) are not part of the
    // bitmap.
    EXPECT_EQ(g.data, Bytes({0xFF, 0x00, 0x81, 0x81, 0x00, 0xFF}));
}

// offset counts from the first byte of the whole stream, exits and PJL included. Options are the
// defaults unless a case gives its own.
struct Damaged {
    const char* name;
    std::string stream;
    std::size_t offset;
    std::string reason;
    prn::Options options = {};
};

// Each damaged stream: check's first fault, with its offset.
TEST(Check, EachDamagedStreamNamesItsFaultAndOffset)
{
    std::vector<Damaged> cases;
    // These two repeat what PclJob and HostJob put before the body, so their sizes are the offset
    // of the body's first byte. They must change together with the builders.
    const std::string pclHead = kUel + "@PJL ENTER LANGUAGE=PCL\n";
    const std::string hostHead = kUel + "@PJL\n@PJL ENTER LANGUAGE = HBP\n";
    const std::string rows = Bytes({0x01, 0x78, 0x05, 0x80});
    {
        std::string s = HostJob(HostBlock(rows));
        // The last of the three count bytes after "@G". Only the 4 row bytes and the 2 of "@X"
        // follow, fewer than 9.
        s[hostHead.size() + 4] = 9;  // the block's length: 9 bytes, past "@X"
        cases.push_back({"host block count past the data", s, hostHead.size(), "count past the data"});
    }
    // 5 is the block's head ("@G" and the count) and 1 the row's count byte, so the fault is at
    // the command whose literal byte is gone.
    cases.push_back({"host row cut", HostJob(HostBlock(rows.substr(0, 3))), hostHead.size() + 5 + 1,
                     "literal bytes past the data"});
    {
        const std::string s = HostJob(HostBlock(rows) + "@F");
        // The offset is the size of the shortened stream: something missing at the end is reported
        // where the data stop.
        cases.push_back(
            {"host job without @X", s.substr(0, s.size() - 2), s.size() - 2, "host job not ending with \"@X\""});
    }
    // The escape comes after the block's 5 bytes of head and 4 of rows.
    cases.push_back({"PCL escape in the host stream", HostJob(HostBlock(rows) + Esc("*b0W")), hostHead.size() + 9,
                     "PCL escape inside the host stream"});
    cases.push_back(
        {"record of the description not named", HostJob("@IS1"), hostHead.size(), "unknown host record @I"});
    cases.push_back(
        {"stray byte in the host stream", HostJob("Z"), hostHead.size(), "byte 5a outside any host record"});
    // Each 0x00 is the row above again and so has ink: 1 + 40 = 41 rows, one over the limit. The
    // fault is at the block, not at the row.
    cases.push_back({"41 rows with ink in a block", HostJob(HostBlock(rows + std::string(40, '\0'))), hostHead.size(),
                     "raster block of more than 40 rows with ink"});
    cases.push_back(
        {"unknown host resolution", HostJob("@L" + Bytes({0x07})), hostHead.size(), "unknown host resolution code 07"});
    // The row ends after its four literal bytes, so the seventh byte is left over. The offset is
    // ESC "*b1028M" (8), ESC "*b7W" (5) and the 6 bytes the row used.
    cases.push_back({"1028 transfer longer than its row",
                     PclJob(Esc("*b1028M") + Esc("*b7W") + Bytes({0x01, 0x03, 1, 2, 3, 4, 0x00})),
                     pclHead.size() + 8 + 5 + 6, "1028 row of 6 bytes in a transfer of 7"});
    cases.push_back({"unknown command", PclJob(Esc("&z5Q")), pclHead.size(), "unknown command ESC&z5Q"});
    cases.push_back({"unknown two-character command", PclJob(Esc("q")), pclHead.size(), "unknown command ESCq"});
    cases.push_back(
        {"raster count past the data", pclHead + Esc("*b10W") + "abc", pclHead.size(), "count past the data"});
    cases.push_back({"ESC%0A outside HP-GL/2", PclJob(Esc("%0A")), pclHead.size(),
                     "unpaired language switch: ESC%#A outside HP-GL/2"});
    // 7 is ESC "%0B" and "IN;": the fault is where the final exit arrives with HP-GL/2 still open.
    cases.push_back({"HP-GL/2 not closed", PclJob(Esc("%0B") + "IN;"), pclHead.size() + 7,
                     "unpaired language switch: HP-GL/2 not closed by ESC%#A"});
    {
        const std::string s = PclJob(Esc("E"));
        cases.push_back({"PCL job without the final exit", s.substr(0, s.size() - kUel.size()), s.size() - kUel.size(),
                         "PCL job not ending with the universal exit"});
    }
    cases.push_back({"job without the first exit", Esc("E") + kUel, 0, "job not beginning with the universal exit"});
    // Nine more bytes are the length of the EOJ line, so this too points at the end of the stream.
    cases.push_back({"EOJ after the last exit", PclJob("") + "@PJL EOJ\n", PclJob("").size() + 9,
                     "job not ending with the universal exit"});
    // 9 is the length of the first exit; the fault is at the ENTER line.
    cases.push_back(
        {"unknown language", kUel + "@PJL ENTER LANGUAGE=POSTSCRIPT\n" + kUel, 9, "unknown language POSTSCRIPT"});
    cases.push_back(
        {"method 1027 without RAS1200MODE",
         PclJob(Esc("*b1027M") + Transfer(Be16(9) + Be16(0) + Be16(0) + Bytes({1}) + Be16(1) + Bytes({0xC1, 0xFF}))),
         pclHead.size() + 8, "method 1027 block in a job without RAS1200MODE=TRUE"});
    // Macro 5 is defined, closed with 1, deleted with 8 and then called with 3. The three
    // sequences before the call take 7, 5 and 5 bytes.
    cases.push_back({"call of a deleted macro", PclJob(Esc("&f5y0X") + Esc("&f1X") + Esc("&f8X") + Esc("&f3X")),
                     pclHead.size() + 7 + 5 + 5, "call of undefined macro 5"});
    // Fonts.
    const std::string header = prntest::TrueTypeHeader(Gt(), std::string(10, '\x02'));
    const std::string font = Esc("*c16385D") + FontHeaderCommand(header);
    // Offset of the header's first byte in the stream: ESC "*c16385D" is 9 bytes, ESC ")s" 3, then
    // the digits of the count and the "W".
    const std::size_t headerData = pclHead.size() + 9 + 3 + std::to_string(header.size()).size() + 1;
    {
        std::string bad = header;
        // The checksum is the last byte; changing it alone leaves everything before it sound, so
        // no other fault can come first.
        bad.back() = static_cast<char>(bad.back() + 1);
        cases.push_back({"font header checksum", PclJob(Esc("*c16385D") + FontHeaderCommand(bad)),
                         headerData + header.size() - 1, "bad font header checksum"});
        // The command's count is taken from the shortened string, so the transfer itself is whole
        // and only the header lacks its last byte. The fault is at the last byte left.
        const std::string cut = header.substr(0, header.size() - 1);
        cases.push_back({"font header cut before its checksum", PclJob(Esc("*c16385D") + FontHeaderCommand(cut)),
                         headerData + header.size() - 2, "font header cut before its checksum"});
        std::string longer = header;
        // 72 bytes of descriptor, 14 of the PA segment (id 2, length 2, data 10), then GT's id of
        // 2. The length becomes at least 0x7F00, far more than is left, and the fault is at the
        // segment's start.
        longer[72 + 14 + 2] = '\x7F';  // GT's length high byte
        cases.push_back({"GT segment past the header", PclJob(Esc("*c16385D") + FontHeaderCommand(longer)),
                         headerData + 72 + 14, "font segment GT past the header"});
    }
    {
        std::string glyph = prntest::TrueTypeGlyph(36, kGlyf);
        // The job without the final exit ends just where the glyph's bytes begin; adding the size
        // less one gives the checksum's place.
        const std::size_t at = PclJob(font + Esc("*c65E") + Esc("(s" + std::to_string(glyph.size()) + "W")).size() -
                               kUel.size() + glyph.size() - 1;
        // Flipping one bit is sure to change the byte and keeps the size from which the offset was
        // worked out.
        glyph.back() = static_cast<char>(glyph.back() ^ 1);
        cases.push_back(
            {"glyph checksum", PclJob(font + Esc("*c65E") + GlyphCommand(glyph)), at, "bad glyph checksum"});
        std::string size = prntest::TrueTypeGlyph(36, kGlyf);
        // The low byte of the data size, 18 made 19. The checksum covers it as well and no longer
        // fits, so this case also holds that the size is reported first.
        size[5] = static_cast<char>(size[5] + 1);
        cases.push_back({"glyph data size", PclJob(font + Esc("*c65E") + GlyphCommand(size)),
                         PclJob(font + Esc("*c65E")).size() - kUel.size(),
                         "TrueType glyph data size 19 in a descriptor of 24 bytes"});
    }
    // The id is set again without fault; the second header command is what clashes, so the offset
    // is past the second ESC "*c16385D".
    cases.push_back({"second header for a live id", PclJob(font + font), (pclHead + font + Esc("*c16385D")).size(),
                     "font header for live id 16385"});
    // ESC "*c2F" deletes the font, and the id stays current, so the glyph is sent to an id that no
    // longer has one.
    cases.push_back({"glyph for a deleted id",
                     PclJob(font + Esc("*c2F") + Esc("*c65E") + GlyphCommand(prntest::TrueTypeGlyph(36, kGlyf))),
                     (pclHead + font + Esc("*c2F") + Esc("*c65E")).size(), "glyph for font id 16385 that is not live"});
    cases.push_back({"selection of a deleted id", PclJob(font + Esc("*c2F") + Esc("(16385X")),
                     (pclHead + font + Esc("*c2F")).size(), "selection of font id 16385 that is not live"});
    // "@" is 0x40, which makes the header name its own length of 64. The id and header commands
    // take 11 bytes together, the header data 64, and the continuation follows.
    cases.push_back({"continuation of nothing",
                     PclJob(Esc("*c7D") + FontHeaderCommand(std::string(1, '\0') + "@" + std::string(62, '\0')) +
                            GlyphCommand(Bytes({4, 1, 0xFF}))),
                     pclHead.size() + 4 + 7 + 64, "continuation without a glyph waiting for it"});
    // HP-GL/2 polygon commands where they do nothing.
    cases.push_back({"EP with an empty buffer", PclJob(Esc("%0B") + "IN;EP;" + Esc("%0A")), pclHead.size() + 7,
                     "EP with an empty polygon buffer does nothing"});
    // "PM0;" and "PD10,10;" take 4 + 8 = 12 bytes after the 4 of ESC "%0B".
    cases.push_back({"FP in polygon mode", PclJob(Esc("%0B") + "PM0;PD10,10;FP;PM2;" + Esc("%0A")),
                     pclHead.size() + 4 + 12, "FP in polygon mode does nothing"});
    // The offset is that of the number itself, after "RF8,", not of the command.
    cases.push_back({"HP-GL/2 number out of range",
                     PclJob(Esc("%0B") + "RF8," + std::string(130, '3') + ",1;" + Esc("%0A")), pclHead.size() + 4 + 4,
                     "HP-GL/2 number out of range"});
    cases.push_back({"PM1 outside polygon mode", PclJob(Esc("%0B") + "PM1;" + Esc("%0A")), pclHead.size() + 4,
                     "PM1 outside polygon mode does nothing"});

    for (const Damaged& c : cases) {
        const prn::Decoded d = prn::Decode(c.stream, c.options);
        // Has to stop the test when there is no fault, since the next lines read faults[0]. Later
        // faults are left unchecked, as one damage may cause several.
        ASSERT_FALSE(d.faults.empty()) << c.name;
        EXPECT_EQ(d.faults[0].reason, c.reason) << c.name << "\n" << Faults(d);
        EXPECT_EQ(d.faults[0].offset, c.offset) << c.name << "\n" << Faults(d);
    }
}

}  // namespace

// A page is at most 65535 pixels a side and a picture of 64 MB: a larger paper or
// ink drawn far out is cut to that, with a fault, so a few bytes never make a huge page.
TEST(PrnStreams, PagesAreBoundedToWhatTheDecoderDraws)
{
    auto faultWith = [](const prn::Decoded& d, const std::string& part) {
        for (const prn::Fault& f : d.faults)
            if (f.reason.find(part) != std::string::npos) return true;
        return false;
    };
    prn::Options o;
    // Gives the job 1200-dpi pages without the PJL line, which PclJob does not write.
    o.start.ras1200 = true;
    const prn::Decoded paper = prn::Decode(PclJob(Esc("E") + "7200 7200" + Esc("&l101A") + "\f"), o);
    ASSERT_EQ(paper.pages.size(), 1u);
    EXPECT_EQ(paper.pages[0].width, 65535);
    // 7200 points are 100 inches, 120000 dots at 1200 dpi. The width is cut to 65535, which takes
    // 8192 bytes a row, and 64 MB divided by 8192 leaves 8192 rows.
    EXPECT_EQ(paper.pages[0].height, 8192);
    EXPECT_TRUE(faultWith(paper, "page 1 of 120000 x 120000 pixels at 1200 dpi is larger than the decoder draws"))
        << paper.pages[0].cut;
    EXPECT_EQ(paper.pages[0].cut.substr(paper.pages[0].cut.find("cut to")), "cut to 65535 x 8192");

    // Letter at 1200 dpi is whole.
    const prn::Decoded letter = prn::Decode(PclJob(Esc("E") + Esc("&l2A") + Esc("*c10a10b0P") + "\f"), o);
    ASSERT_EQ(letter.pages.size(), 1u);
    // 1275 bytes a row times 13200 rows is about 16.8 MB, well inside the bound.
    EXPECT_EQ(letter.pages[0].cut, "");
    EXPECT_TRUE(letter.faults.empty());

    // No paper: the page grows with its ink, past 60000 pixels square at 600 dpi.
    const prn::Decoded extent = prn::Decode(
        PclJob(Esc("*t600R") + Esc("*p10x10Y") + Esc("*c1a1b0P") + Esc("*p30000x30000Y") + Esc("*c1a1b0P") + "\f"));
    ASSERT_EQ(extent.pages.size(), 1u);
    const prn::Page& p = extent.pages[0];
    // The rows are widened to long long before the product, which in int could overflow if the
    // bound failed.
    EXPECT_LE((p.width + 7) / 8 * static_cast<long long>(p.height), 1LL << 26);
    EXPECT_FALSE(p.cut.empty());
    EXPECT_TRUE(faultWith(extent, "is larger than the decoder draws"));
    EXPECT_TRUE(p.Get(20, 20));  // the ink inside the bound stays
    // The 32 bytes leave room for the picture's short text header before its rows.
    EXPECT_LE(p.Pbm().size(), (std::size_t{64} << 20) + 32);
    // Positions are in 1/300 inch here, so 30000 is dot 60000 at 600 dpi. The width is under 65535
    // and is kept; the height is what gives way to the 64 MB.
    EXPECT_GT(p.width, 60000);
}
