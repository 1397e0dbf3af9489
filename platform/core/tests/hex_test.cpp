#include "quorvel/core/hex.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreHex, EveryCharacter)
{
    for (int i = -128; i < 128; ++i) {
        const char c = static_cast<char>(i);
        int want = -1;
        if (c >= '0' && c <= '9') want = c - '0';
        if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
        EXPECT_EQ(quorvel::HexDigit(c), want) << i;
    }
    static_assert(quorvel::HexDigit('F') == 15 && quorvel::HexDigit('g') == -1);
}

TEST(CoreHex, Bytes)
{
    struct Case {
        char high, low;
        bool ok;
        std::uint8_t value;
    } cases[] = {
        {'0', '0', true, 0x00},  {'f', 'F', true, 0xFF},  {'7', 'a', true, 0x7A},     {'A', '9', true, 0xA9},
        {'g', '0', false, 0x55}, {'0', ' ', false, 0x55}, {'\xC3', '0', false, 0x55}, {'0', '\0', false, 0x55},
    };
    for (const Case& c : cases) {
        std::uint8_t b = 0x55;
        EXPECT_EQ(quorvel::HexByte(c.high, c.low, b), c.ok) << c.high << c.low;
        EXPECT_EQ(b, c.value) << c.high << c.low;
    }
}

}  // namespace
