/*
 * Checks the helpers for one-bit pictures: parsing and writing PBM, finding the first difference,
 * composing a page from bands, turning and comparing at an offset. Small pictures are made from
 * PBM text or from rows of '#' and '.', passed through a helper and mostly turned back into rows,
 * so a failed check prints the picture. Tests that need files write them below a QTemporaryDir,
 * which removes them when the test ends. The helpers report bad input or a mismatch in their
 * results: an empty optional, a picture of width 0, or the position (-1, -1) where no single pixel
 * can be named.
 */
#include "quorvel/testing/pbm.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using quorvel::testing::Bitmap;
using quorvel::testing::ParsePbm;

TEST(TestingPbm, PlainAndRawAgreeAndRoundTrip)
{
    auto plain = ParsePbm("P1\n# origin 3 4\n10 2\n1 0 0 0 0 0 0 0 0 1\n0 1 0 0 0 0 0 0 1 0\n");
    ASSERT_TRUE(plain);
    // The comment keeps everything after the '#', the leading space included. It must also survive
    // the file round trip below, because ComposeBands takes a band's origin from it.
    EXPECT_EQ(plain->comment, " origin 3 4");
    EXPECT_EQ(plain->Count(), 4);
    EXPECT_TRUE(plain->Get(0, 0) && plain->Get(9, 0) && plain->Get(1, 1) && plain->Get(8, 1));

    QTemporaryDir dir;
    const std::string path = dir.filePath("a.pbm").toStdString();
    ASSERT_TRUE(quorvel::testing::WritePbm(*plain, path));
    auto back = quorvel::testing::ReadPbm(path);
    ASSERT_TRUE(back);
    EXPECT_FALSE(quorvel::testing::FirstDifference(*plain, *back));
    EXPECT_EQ(back->comment, plain->comment);
}

TEST(TestingPbm, FirstDifferenceAndMalformed)
{
    Bitmap a(5, 3), b(5, 3);
    b.Set(4, 1, true);
    b.Set(0, 2, true);
    // The search goes row by row: (4, 1) is found before (0, 2) although its column is larger.
    // Pictures of different sizes give (-1, -1) instead of a pixel.
    EXPECT_EQ(quorvel::testing::FirstDifference(a, b), (std::pair{4, 1}));
    EXPECT_EQ(quorvel::testing::FirstDifference(a, Bitmap(5, 4)), (std::pair{-1, -1}));
    // In order: no text, no size, one byte where two rows need two, three pixels of four, another
    // format's magic, and a huge width with no pixels behind it.
    for (const char* bad : {"", "P4", "P4\n8 2\n\x01", "P1\n2 2\n1 0 1", "P3\n1 1\n1", "P4\n99999999 1\n"})
        EXPECT_FALSE(ParsePbm(bad)) << bad;
}

}  // namespace

namespace {

// The first row sets the width, so no later row may be shorter; the index is not checked. An empty
// list gives a 0 by 0 picture.
Bitmap FromRows(const std::vector<std::string>& rows)
{
    Bitmap b(int(rows.empty() ? 0 : rows[0].size()), int(rows.size()));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) b.Set(x, y, rows[size_t(y)][size_t(x)] == '#');
    return b;
}

std::vector<std::string> ToRows(const Bitmap& b)
{
    std::vector<std::string> rows;
    for (int y = 0; y < b.height; ++y) {
        std::string r;
        for (int x = 0; x < b.width; ++x) r += b.Get(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

TEST(TestingPbm, PackedRowsKeepTheirTailsWhite)
{
    // A row of 13 pixels fills two bytes; the three bits past the width stay 0 after reading
    // a raw picture whose padding bits are set.
    const std::string raw = std::string("P4\n13 1\n") + char(0x80) + char(0xFF);
    auto b = ParsePbm(raw);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->stride, 2u);
    // 0x80 gives one pixel and 0xFF gives the five that lie within the width, 6 in all. The second
    // byte is therefore kept as 0xF8, its low three bits cleared.
    EXPECT_EQ(b->Count(), 6);
    EXPECT_EQ(b->Row(0)[1], 0xF8);
    EXPECT_FALSE(b->Get(13, 0));
    b->Set(20, 0, true);  // outside: nothing
    b->Set(-1, 0, true);
    EXPECT_EQ(b->Count(), 6);
}

TEST(TestingPbm, BandsComposeAtTheirOrigins)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // Two landscape-style bands: the second reaches past the page's left edge.
    Bitmap a = FromRows({"#..#", "....", ".##."});
    // The origin is the column and row on the page of the band's top left pixel.
    a.comment = " origin 3 0";
    Bitmap b = FromRows({"##.#", "#...", "...#"});
    b.comment = " origin -1 0";
    ASSERT_TRUE(quorvel::testing::WritePbm(a, folder + "/page2-band1.pbm"));
    ASSERT_TRUE(quorvel::testing::WritePbm(b, folder + "/page2-band2.pbm"));
    // Band a covers columns 3 to 6. Band b starts at -1, so its first column is dropped and the
    // rest fills columns 0 to 2: the top row is "#.#" followed by "#..#". The page's size, 7 by 3,
    // follows from the bands unless the caller gives one, as the next call does.
    const Bitmap page = quorvel::testing::ComposeBands(folder, 2);
    EXPECT_EQ(ToRows(page), (std::vector<std::string>{"#.##..#", ".......", "..#.##."}));
    EXPECT_EQ(quorvel::testing::ComposeBands(folder, 2, 5, 2).width, 5);
    EXPECT_EQ(quorvel::testing::ComposeBands(folder, 1).width, 0);  // no such page
    Bitmap bad = FromRows({"#"});
    ASSERT_TRUE(quorvel::testing::WritePbm(bad, folder + "/page3-band1.pbm"));
    EXPECT_EQ(quorvel::testing::ComposeBands(folder, 3).width, 0);  // no origin
}

TEST(TestingPbm, QuarterTurns)
{
    const Bitmap b = FromRows({"##.", "..#"});
    // True turns clockwise: the left column, read from the bottom up, becomes the top row. A
    // picture of 3 by 2 becomes 2 by 3.
    EXPECT_EQ(ToRows(quorvel::testing::QuarterTurn(b, true)), (std::vector<std::string>{".#", ".#", "#."}));
    EXPECT_EQ(ToRows(quorvel::testing::QuarterTurn(b, false)), (std::vector<std::string>{".#", "#.", "#."}));
    const Bitmap back = quorvel::testing::QuarterTurn(quorvel::testing::QuarterTurn(b, true), false);
    EXPECT_FALSE(quorvel::testing::FirstDifference(back, b));
}

TEST(TestingPbm, ComparisonAtAnOffset)
{
    QTemporaryDir dir;
    // Nothing here creates this folder, so CompareAt has to make it when it writes its pictures.
    const std::string folder = dir.path().toStdString() + "/out";
    const Bitmap want = FromRows({"#.", ".#"});
    struct Case {
        const char* name;
        std::vector<std::string> actual;
        int dx, dy;
        bool same;
        int x, y;
    };
    // dx and dy place the wanted picture's top left pixel in the actual one, and x and y name the
    // first difference in the actual picture's coordinates. Ink outside the wanted area counts
    // too, as at (10, 2). In the last case wanted pixel (1, 1) would fall at (11, 1), outside an
    // 11 by 1 picture, so no position is given.
    const Case cases[] = {
        {"in place", {"...........", ".#.........", "..#........"}, 1, 1, true, -1, -1},
        {"across a byte", {"........#..", ".........#."}, 8, 0, true, -1, -1},
        {"one pixel off", {"...........", ".#.........", ".#........."}, 1, 1, false, 1, 2},
        {"stray ink", {"...........", ".#.........", "..#.......#"}, 1, 1, false, 10, 2},
        {"ink outside the frame", {"..........#"}, 10, 0, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = quorvel::testing::CompareAt(want, FromRows(c.actual), c.dx, c.dy, folder, "case");
        EXPECT_EQ(r.same, c.same) << r.message;
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        if (!c.same) {
            EXPECT_FALSE(r.message.empty());
            EXPECT_TRUE(std::filesystem::exists(folder + "/case-diff.pbm"));
            EXPECT_TRUE(std::filesystem::exists(folder + "/case-actual.png"));
            EXPECT_TRUE(std::filesystem::exists(folder + "/case-expected.png"));
            // The cases share one file name, so the pictures must go before the next case, or old
            // ones would satisfy its checks.
            std::filesystem::remove_all(folder);
        }
    }
    // The difference picture holds exactly the differing pixels.
    const auto r = quorvel::testing::CompareAt(want, FromRows({"##", ".."}), 0, 0, folder, "d");
    ASSERT_FALSE(r.same);
    auto diff = quorvel::testing::ReadPbm(folder + "/d-diff.pbm");
    ASSERT_TRUE(diff);
    // Missing and extra ink are marked alike: (1, 0) is ink only in the actual picture, (1, 1)
    // only in the wanted one.
    EXPECT_EQ(ToRows(*diff), (std::vector<std::string>{".#", ".#"}));
}

}  // namespace
