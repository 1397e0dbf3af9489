// A hand-written HP-GL/2 segment with PE polylines, absolute and relative, 8-bit and 7-bit:
// prndecode hpgl writes it out, hp2xx reads it, and hp2xx's vertices are the ones list decoded
// (at hp2xx's scale, from the frame's range). The polygon commands met where they do nothing
// are reported.
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using prntest::Esc;
using prntest::PclJob;

namespace {

// A PE number: low digits first, the last one a terminator; base 64 or, in 7-bit mode, 32.
std::string Pe(long v, bool sevenBit = false)
{
    const unsigned long base = sevenBit ? 32 : 64, last = sevenBit ? 95 : 191;
    unsigned long e = 2 * static_cast<unsigned long>(std::labs(v)) + (v < 0 ? 1 : 0);
    std::string s;
    while (e >= base) {
        s += static_cast<char>(63 + e % base);
        e /= base;
    }
    return s + static_cast<char>(last + e);
}

std::string Pairs(std::initializer_list<std::pair<long, long>> pairs, bool sevenBit = false)
{
    std::string s;
    for (auto [x, y] : pairs) s += Pe(x, sevenBit) + Pe(y, sevenBit);
    return s;
}

struct Vertex {
    bool down;
    double x, y;
};

std::vector<Vertex> Parse(const std::string& text, const std::regex& re)
{
    std::vector<Vertex> v;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        v.push_back({m[1] == "d" || m[1] == "PD", std::stod(m[2]), std::stod(m[3])});
    }
    return v;
}

constexpr double kFrameInches = 4;
constexpr double kPlotterUnits = 1016;  // an inch
constexpr double kDots = 600;           // SC0,600,0,600 over IP0,0,1016,1016: a user unit is a dot

class Hpgl : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/prnstream-hpgl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string frame = Esc("*p0x0Y") + Esc("*c2880x2880Y") + Esc("*c0T");
        const std::string first = "INSP1IP0,0,1016,1016SC0,600,0,600;" + std::string("PE=<") +
                                  Pairs({{100, 100}, {200, 0}, {0, 200}}) + "=" + Pairs({{500, 500}}) +
                                  Pairs({{-100, 250}}) + ";" + "PE7<=" + Pairs({{700, 100}, {-50, 30}}, true) + ";" +
                                  "PE:" + Pe(2) + "<" + Pairs({{10, 10}, {40, -4}}) + ";";
        // Fractional bits, and the polygon buffer met out of state.
        const std::string second = "PE>" + Pe(2) + "<=" + Pairs({{1600, 1600}, {40, -4}}) + ";" +
                                   "EP;PM1;PM0;PE<=" + Pairs({{0, 0}, {100, 0}, {0, 100}}) + ";FP;PM2;FP;EP;";
        job_ = dir_ + "/vector.pcl";
        const std::string body = Esc("&u600D") + Esc("*t600R") + Esc("&l2A") + frame + Esc("%0B") + first + Esc("%0A") +
                                 Esc("%1B") + second + Esc("%0A") + "\f";
        bytes_ = PclJob(body);
        ASSERT_TRUE(prntest::WriteFile(job_, bytes_));
        firstAt_ = bytes_.find("INSP1");
        secondAt_ = bytes_.find("PE>");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_, job_, bytes_;
    std::size_t firstAt_ = 0, secondAt_ = 0;
};

TEST_F(Hpgl, Hp2xxDrawsTheVerticesListDecoded)
{
    const prntest::Run list = prntest::Prndecode("list " + job_);
    ASSERT_EQ(list.status, 0);
    const prntest::Run segs = prntest::Prndecode("hpgl " + job_ + " -o '" + dir_ + "/seg%d.hgl'");
    ASSERT_EQ(segs.status, 0) << segs.out;
    EXPECT_NE(segs.out.find("segment 1: bytes " + std::to_string(firstAt_)), std::string::npos) << segs.out;
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/seg2.hgl"));

    const double range = kFrameInches * kPlotterUnits;
    const prntest::Run plot = prntest::Shell("hp2xx -q -m hpgl -x 0 -X " + std::to_string(range) + " -y 0 -Y " +
                                             std::to_string(range) + " -f - " + dir_ + "/seg1.hgl");
    ASSERT_EQ(plot.status, 0) << plot.out;
    // hp2xx fits the range into its 200 mm (8000 units of 1/40 mm); IP and SC make a user unit
    // 1016/600 plotter units.
    const double scale = 8000.0 / range * (kPlotterUnits / kDots);

    // list's vertices of the first segment's PE lines, in order.
    std::string firstSegment;
    for (std::size_t at = 0, next; at < list.out.size(); at = next + 1) {
        next = list.out.find('\n', at);
        const std::string line = list.out.substr(at, next - at);
        if (line.rfind("fault", 0) == 0) continue;
        const std::size_t offset = std::stoul(line.substr(0, 8));
        if (offset >= firstAt_ && offset < secondAt_ && line.find(" hpgl PE ") != std::string::npos)
            firstSegment += line + "\n";
    }
    const std::vector<Vertex> ours = Parse(firstSegment, std::regex("([ud])(-?[0-9.]+),(-?[0-9.]+)"));
    const std::vector<Vertex> theirs = Parse(plot.out, std::regex("(PU|PD)(-?[0-9.]+),(-?[0-9.]+);"));
    ASSERT_EQ(ours.size(), 9u) << firstSegment;
    ASSERT_EQ(theirs.size(), ours.size()) << plot.out << "\n" << firstSegment;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(theirs[i].down, ours[i].down) << i;
        EXPECT_NEAR(theirs[i].x, ours[i].x * scale, 0.01) << i;
        EXPECT_NEAR(theirs[i].y, ours[i].y * scale, 0.01) << i;
    }
    // The relative steps after the absolute '=' pair start from it; the 7-bit pairs read alike.
    EXPECT_NE(firstSegment.find("u100,100 d300,100 d300,300 d500,500 d400,750"), std::string::npos) << firstSegment;
    EXPECT_NE(firstSegment.find("7-bit: u700,100 d650,130"), std::string::npos) << firstSegment;
    EXPECT_NE(firstSegment.find("pen 2: u660,140 d700,136"), std::string::npos) << firstSegment;
    EXPECT_NE(plot.out.find("SP2;"), std::string::npos);
}

TEST_F(Hpgl, FractionsAndThePolygonCommandsThatDoNothing)
{
    const prntest::Run list = prntest::Prndecode("list " + job_);
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("PE  polyline encoded fraction 2 bits: u400,400 d410,399"), std::string::npos) << list.out;
    const std::size_t at = bytes_.find("EP;PM1;");
    const std::string faults = list.out.substr(list.out.find("fault "));
    const std::string want = "fault offset " + std::to_string(at) + ": EP with an empty polygon buffer does nothing\n" +
                             "fault offset " + std::to_string(at + 3) + ": PM1 outside polygon mode does nothing\n" +
                             "fault offset " + std::to_string(bytes_.find("FP;PM2")) +
                             ": FP in polygon mode does nothing\n";
    EXPECT_EQ(faults, want);
    const prntest::Run check = prntest::Prndecode("check " + job_);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out,
              "offset " + std::to_string(at) + ": EP with an empty polygon buffer does nothing\n(3 faults in all)\n");
}

}  // namespace
