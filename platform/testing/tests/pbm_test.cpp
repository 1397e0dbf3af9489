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
    EXPECT_EQ(quorvel::testing::FirstDifference(a, b), (std::pair{4, 1}));
    EXPECT_EQ(quorvel::testing::FirstDifference(a, Bitmap(5, 4)), (std::pair{-1, -1}));
    for (const char* bad : {"", "P4", "P4\n8 2\n\x01", "P1\n2 2\n1 0 1", "P3\n1 1\n1", "P4\n99999999 1\n"})
        EXPECT_FALSE(ParsePbm(bad)) << bad;
}

}  // namespace
