// The capability list: the Part's cases, and device texts that are cut, odd or not hexadecimal.

#include "quorvel/admin/model/capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorvel::admin::CapabilityList;

namespace {

struct Case {
    const char* name;
    const char* text;
    bool services;                   // Parse's answer for tag 3
    std::vector<std::uint8_t> list;  // the bytes kept
    std::vector<int> unavailable;    // bits of tag 4 that are set; every other bit 0..23 is available
};

const Case kCases[] = {
    {"empty", "", true, {}, {}},
    {"blanks only", "  \t ", true, {}, {}},
    {"no services page", "03 00 FF", false, {0x03, 0x00, 0xFF}, {}},
    {"services page", "03 01 00 FF", true, {0x03, 0x01, 0x00, 0xFF}, {}},
    {"bit 8", "04 02 00 80 FF", true, {0x04, 0x02, 0x00, 0x80, 0xFF}, {8}},
    {"lower case, blanks anywhere", "0 40 2 00 8 0f f", true, {0x04, 0x02, 0x00, 0x80, 0xFF}, {8}},
    {"no tag 4", "05 01 FF FF", true, {0x05, 0x01, 0xFF, 0xFF}, {}},
    {"text after the end mark", "04 01 80 FF 03 00", true, {0x04, 0x01, 0x80, 0xFF}, {0}},
    // "0FF0": the F pair straddles two bytes, so it is no end mark.
    {"0FF0 ending", "03 00 0F F0", false, {0x03, 0x00, 0x0F, 0xF0}, {}},
    {"0FF0 after a mask", "04 01 0F F0", true, {0x04, 0x01, 0x0F, 0xF0}, {4, 5, 6, 7}},
    {"odd length", "04 01 80 F", true, {0x04, 0x01, 0x80}, {0}},
    {"length past the end", "04 05 00 FF", true, {0x04, 0x05, 0x00, 0xFF}, {}},
    {"tag without length", "04", true, {0x04}, {}},
    {"services length past the end", "03 04 00", true, {0x03, 0x04, 0x00}, {}},
    {"no end mark", "04 02 00 80", true, {0x04, 0x02, 0x00, 0x80}, {8}},
    {"bit beyond the entry", "04 01 00 80 FF", true, {0x04, 0x01, 0x00, 0x80, 0xFF}, {}},
    {"mask byte FF", "04 01 FF FF", true, {0x04, 0x01, 0xFF, 0xFF}, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"mask byte FF, no end mark", "04 01 FF", true, {0x04, 0x01, 0xFF}, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"zero ends the walk", "00 04 01 80 FF", true, {0x00, 0x04, 0x01, 0x80, 0xFF}, {}},
    {"other bytes skipped alone", "20 04 01 80 FF", true, {0x20, 0x04, 0x01, 0x80, 0xFF}, {0}},
    {"tags skipped with their data",
     "05 02 04 01 04 01 40 FF",
     true,
     {0x05, 0x02, 0x04, 0x01, 0x04, 0x01, 0x40, 0xFF},
     {1}},
    {"not hexadecimal", "04 02 0G 80 FF", false, {0x04, 0x02}, {}},
    {"second digit not hexadecimal", "03 01 00 F- FF", false, {0x03, 0x01, 0x00}, {}},
};

class Caps : public ::testing::TestWithParam<Case> {};

TEST_P(Caps, ParseAndBits)
{
    const Case& c = GetParam();
    CapabilityList list;
    EXPECT_EQ(list.Parse(3, c.text), c.services);
    EXPECT_EQ(list.Bytes(), c.list);
    for (int bit = 0; bit < 24; ++bit) {
        const bool unavailable = std::find(c.unavailable.begin(), c.unavailable.end(), bit) != c.unavailable.end();
        EXPECT_EQ(list.BitAvailable(4, bit), !unavailable) << "bit " << bit;
    }
    EXPECT_TRUE(list.BitAvailable(4, -1));
    EXPECT_TRUE(list.BitAvailable(6, 0));
}

INSTANTIATE_TEST_SUITE_P(Texts, Caps, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

TEST(CapsList, TagsAskedAfterParsing)
{
    CapabilityList list;
    EXPECT_TRUE(list.Parse(3, "04 01 80 05 01 20 06 00 FF"));
    EXPECT_FALSE(list.BitAvailable(4, 0));
    EXPECT_FALSE(list.BitAvailable(5, 2));
    EXPECT_TRUE(list.BitAvailable(5, 1));
    // An entry of length 0 has no bits to be set.
    EXPECT_TRUE(list.BitAvailable(6, 0));
    // The parse answers for the tag it is asked, over the bytes it kept.
    CapabilityList again;
    EXPECT_FALSE(again.Parse(6, "04 01 80 05 01 20 06 00 FF"));
    // Emptied, the list answers as for an empty text.
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(list.BitAvailable(4, 0));
}

TEST(CapsList, ParsingAppends)
{
    CapabilityList list;
    EXPECT_TRUE(list.Parse(3, "04 01 80"));
    EXPECT_TRUE(list.Parse(3, ""));
    EXPECT_EQ(list.Bytes().size(), 3u);
    EXPECT_FALSE(list.Parse(3, "03 00 FF"));
    EXPECT_EQ(list.Bytes(), (std::vector<std::uint8_t>{0x04, 0x01, 0x80, 0x03, 0x00, 0xFF}));
    EXPECT_FALSE(list.BitAvailable(4, 0));
}

}  // namespace
