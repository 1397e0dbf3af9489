// A hand-made PCL job through prndecode: the reviewed golden list, and the pages against the
// bitmaps the job means. The first page goes into the test output as PNG.
#include "stream_builder.h"

#include <quorvel/testing/golden.h>
#include <quorvel/testing/pbm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using prntest::Bytes;
using prntest::Esc;
using prntest::kUel;
using quorvel::testing::Bitmap;

namespace {

constexpr int kWidth = 1275;  // Letter at 150 dpi
constexpr int kHeight = 1650;
constexpr int kLeft = 150;  // ESC "*p300x450Y" in 300ths of an inch
constexpr int kTop = 225;

const std::string kPackedRow =
    Bytes({0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA});
const std::string kUnpackedRow = Bytes({0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                                        0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});

std::string Checker(int row) { return row / 4 % 2 ? std::string(4, '\x0F') : std::string(4, '\xF0'); }

// The job: a PJL header with CR LF and LF lines, combined escapes, a text run, macro 7 defined
// (a rectangle) and called and executed, and one page each in methods 0, 2 and 9.
std::string Job()
{
    std::string j = kUel + "@PJL \r\n@PJL JOB NAME=\"handmade\"\r\n@PJL SET ECONOMODE=OFF\n@PJL SET RESOLUTION=300\n" +
                    "@PJL ENTER LANGUAGE=PCL\n";
    j += Esc("&u300D") + Esc("*t150R") + Esc("&l0o2a1X");
    j += Esc("&f7y0X") + Esc("*p600x300Y") + Esc("*c60a20b0P") + Esc("&f1X");
    j += Esc("*p150x150Y") + "Hand-made page 1\r\n";
    // Page 1, method 0.
    j += Esc("*p300x450Y") + Esc("*r1A") + Esc("*b0m4W") + Checker(0);
    for (int r = 1; r < 16; ++r) j += Esc("*b4W") + Checker(r);
    j += Esc("*rB") + Esc("&f7y3X") + "\f";
    // Page 2, method 2: the PackBits example of the TIFF definition, eight times.
    j += Esc("*p300x450Y") + Esc("*r1A") + Esc("*b2m15W") + kPackedRow;
    for (int r = 1; r < 8; ++r) j += Esc("*b15W") + kPackedRow;
    j += Esc("*rB") + "\f";
    // Page 3, method 9 against the seed row.
    j += Esc("*p300x450Y") + Esc("*r1A") + Esc("*b9m5W") + Bytes({0x03, 0xFF, 0x00, 0xFF, 0x00});
    j += Esc("*b0W");
    j += Esc("*b2W") + Bytes({0x10, 0x0F});
    j += Esc("*b2W") + Bytes({0x81, 0xAA});
    j += Esc("*b3W") + Bytes({0x78, 0x05, 0xFF});
    j += Esc("*b3W") + Bytes({0x9F, 0x07, 0x55});
    j += Esc("*rC") + Esc("&f7y2X") + "\f";
    j += kUel + "@PJL EOJ NAME=\"handmade\"\r\n" + kUel;
    return j;
}

void Row(Bitmap& b, int y, const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size() * 8; ++i)
        if ((static_cast<unsigned char>(bytes[i / 8]) >> (7 - i % 8)) & 1)
            b.Set(kLeft + static_cast<int>(i), kTop + y, true);
}

void Macro(Bitmap& b)
{
    for (int y = 150; y < 160; ++y)
        for (int x = 300; x < 330; ++x) b.Set(x, y, true);
}

std::vector<Bitmap> Expected()
{
    std::vector<Bitmap> pages(3, Bitmap(kWidth, kHeight));
    for (int r = 0; r < 16; ++r) Row(pages[0], r, Checker(r));
    Macro(pages[0]);
    for (int r = 0; r < 8; ++r) Row(pages[1], r, kUnpackedRow);
    const std::string rows[] = {Bytes({0xFF, 0x00, 0xFF, 0x00}),
                                Bytes({0xFF, 0x00, 0xFF, 0x00}),
                                Bytes({0xFF, 0x00, 0x0F, 0x00}),
                                Bytes({0xAA, 0xAA, 0xAA, 0x00}),
                                Bytes({0xAA, 0xAA, 0xAA, 0x00}) + std::string(16, '\0') + "\xFF",
                                std::string(40, '\x55')};
    for (int r = 0; r < 6; ++r) Row(pages[2], r, rows[r]);
    Macro(pages[2]);
    return pages;
}

class HandmadeJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/prnstream-job-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        job_ = dir_ + "/handmade.pcl";
        ASSERT_TRUE(prntest::WriteFile(job_, Job()));
    }
    void TearDown() override
    {
        if (!std::getenv("PRNSTREAM_KEEP")) std::filesystem::remove_all(dir_);
    }
    std::string dir_, job_;
};

TEST_F(HandmadeJob, ListEqualsTheReviewedGolden)
{
    const prntest::Run r = prntest::Prndecode("list " + job_);
    ASSERT_EQ(r.status, 0);
    const std::string golden = quorvel::testing::Golden(std::string(PRNSTREAM_GOLDEN) + "/handmade.list", r.out);
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(r.out, golden);
    const prntest::Run check = prntest::Prndecode("check " + job_);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "ok: 77 commands, 3 pages, 0 HP-GL/2 segments, 0 fonts\n");
}

TEST_F(HandmadeJob, PagesAreTheBitmapsTheJobMeans)
{
    const prntest::Run r = prntest::Prndecode("pages " + job_ + " -o '" + dir_ + "/page%d.pbm'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Bitmap> want = Expected();
    for (int n = 1; n <= 3; ++n) {
        auto page = quorvel::testing::ReadPbm(dir_ + "/page" + std::to_string(n) + ".pbm");
        ASSERT_TRUE(page) << n;
        if (n == 1) {
            // The text run in the default font (10 pitch, 15 dots a character at 150 dpi) stands on its
            // baseline at 75,75: its ink within the 16 characters' cells, then cleared for the comparison.
            int left = kWidth, right = -1, top = kHeight, bottom = -1;
            for (int y = 40; y < 95; ++y)
                for (int x = 60; x < 340; ++x)
                    if (page->Get(x, y)) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        page->Set(x, y, false);
                    }
            EXPECT_GE(left, 75);
            EXPECT_LE(left, 78);
            EXPECT_GT(right, 75 + 15 * 15);
            EXPECT_LT(right, 75 + 16 * 15);
            EXPECT_GE(top, 75 - 20);
            EXPECT_LE(bottom, 75 + 5);
        }
        const auto diff = quorvel::testing::FirstDifference(*page, want[static_cast<std::size_t>(n - 1)]);
        EXPECT_FALSE(diff) << "page " << n << " differs first at " << diff->first << "," << diff->second;
        if (n == 1) {
            // For a look, in the build tree.
            const std::string shot = std::string(PRNSTREAM_OUTPUT) + "/shots/handmade-page1.png";
            std::filesystem::create_directories(std::string(PRNSTREAM_OUTPUT) + "/shots");
            ASSERT_TRUE(quorvel::testing::SavePng(*page, shot));
            std::printf("first page: %s\n", shot.c_str());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/page4.pbm"));
    EXPECT_NE(r.out.find("page 3: pcl 1275x1650 at 150 dpi (paper), 536 ink pixels"), std::string::npos) << r.out;
}

TEST_F(HandmadeJob, OutputPatternsReachNoFormatFunction)
{
    for (const char* bad : {"'%s.pbm'", "'%d%d.pbm'", "'page.pbm'", "'%n%d'"}) {
        const prntest::Run r = prntest::Prndecode("pages " + job_ + " -o " + dir_ + "/" + bad + " 2>/dev/null");
        EXPECT_EQ(r.status, 2) << bad;
    }
    const prntest::Run r = prntest::Prndecode("pages " + job_ + " -o '" + dir_ + "/100%%-%d.pbm'");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/100%-1.pbm"));
}

}  // namespace
