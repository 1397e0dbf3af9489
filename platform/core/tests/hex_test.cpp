/*
 * Checks the hex helpers from a single digit up to whole strings. HexDigit is held against a rule
 * written out here, HexByte and ParseHex against tables that also fix what a failed call leaves in
 * its output, and HexString against set texts and then by reading its output back through HexByte.
 */
#include "quorvel/core/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CoreHex, EveryCharacter)
{
    // The counter is an int because a signed char could never reach 128 and the loop would not
    // end.
    for (int i = -128; i < 128; ++i) {
        const char c = static_cast<char>(i);
        int want = -1;
        if (c >= '0' && c <= '9') want = c - '0';
        if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
        EXPECT_EQ(quorvel::HexDigit(c), want) << i;
    }
    // Also keeps HexDigit usable in constant expressions: the build breaks if it stops being so.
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
        // A marker value: the failing rows expect 0x55 again, so HexByte must not write b even
        // when only the second digit is bad, as in '0', ' '.
        std::uint8_t b = 0x55;
        EXPECT_EQ(quorvel::HexByte(c.high, c.low, b), c.ok) << c.high << c.low;
        EXPECT_EQ(b, c.value) << c.high << c.low;
    }
}

TEST(CoreHex, Parses)
{
    struct Case {
        const char* digits;
        bool ok;
        std::string want;
    } cases[] = {
        {"", true, ""},        {"0aFf", true, "\x0a\xff"}, {"000", false, "kept"},
        {"0g", false, "kept"}, {"0a 0b", false, "kept"},   {"a", false, "kept"},
    };
    for (const Case& c : cases) {
        // Failing input, such as the odd count in "000", must leave this text alone, while an
        // empty string succeeds and clears it.
        std::string out = "kept";
        EXPECT_EQ(quorvel::ParseHex(c.digits, out), c.ok) << c.digits;
        EXPECT_EQ(out, c.want) << c.digits;
    }
}

// Writing and reading back give every byte again, in both cases and with separators.
TEST(CoreHex, Writes)
{
    using quorvel::HexCase;
    struct Case {
        std::string bytes;
        HexCase letters;
        std::string separator, want;
    } cases[] = {
        {"", HexCase::Upper, ":", ""},
        {std::string("\x00", 1), HexCase::Lower, "", "00"},
        {"\xAB\xcd\x09", HexCase::Upper, "", "ABCD09"},
        {"\xAB\xcd\x09", HexCase::Lower, "", "abcd09"},
        {std::string("\x00\x80\x77\x01", 4), HexCase::Lower, ":", "00:80:77:01"},
        {"\xff\x10", HexCase::Upper, " ", "FF 10"},
    };
    for (const Case& c : cases) EXPECT_EQ(quorvel::HexString(c.bytes, c.letters, c.separator), c.want) << c.want;

    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (HexCase letters : {HexCase::Upper, HexCase::Lower}) {
        const std::string text = quorvel::HexString(all.data(), all.size(), letters);
        // Must stop the test on failure, since the loop below indexes up to 511: byte 171 is read
        // from places 342 and 343.
        ASSERT_EQ(text.size(), 512u);
        for (int i = 0; i < 256; ++i) {
            std::uint8_t b = 0;
            ASSERT_TRUE(quorvel::HexByte(text[2 * i], text[2 * i + 1], b));
            EXPECT_EQ(b, i);
        }
    }
}

}  // namespace
