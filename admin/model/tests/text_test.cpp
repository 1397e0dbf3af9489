// Text rules of the model: printer-text normalisation and the command-protocol fields.

#include "quorvel/admin/model/parameters.h"
#include "quorvel/core/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quorvel::admin;
namespace codepage = quorvel::codepage;

// Checks how printer text is cleaned up and how values are packed into and read from fixed-size
// byte fields. The Normalize tests compare NormalizeText with the code page converter byte by
// byte, then cover the bytes and blanks it treats by rules of its own. The Fields tests call the
// Translator functions and the parameter classes on small hand-written buffers, where the field
// size, the terminator and the length byte decide how much text survives.
TEST(Normalize, EqualsIconvOutsideReplacements)
{
    // Bytes for which NormalizeText has a rule of its own, so the converter's result is no measure
    // for them: six single ones and the 33 from 0x80 to 0xA0.
    const std::set<int> replaced = [] {
        std::set<int> s{0x60, 0xA9, 0xAF, 0xF6, 0xFC, 0xFF};
        for (int b = 0x80; b <= 0xA0; ++b) s.insert(b);
        return s;
    }();
    int compared = 0;
    for (int b = 0x21; b <= 0xFF; ++b) {
        if (replaced.count(b)) continue;
        std::string in(1, static_cast<char>(b));
        std::string iconv = codepage::Convert(codepage::kRoman8, codepage::kCp1252, in);
        std::string text = in;
        Translator::NormalizeText(text);
        // A "?" that did not come from 0x3F is the converter's sign for a character it could not
        // map. The blank shown instead stands alone in the text and is trimmed, which leaves an
        // empty string.
        if (iconv.size() != 1 || (iconv == "?" && b != 0x3F)) {
            // A character code page 1252 lacks shows as a blank.
            EXPECT_EQ(text, "") << std::hex << b;
            continue;
        }
        EXPECT_EQ(text, iconv) << std::hex << b;
        ++compared;
    }
    // Of the 223 bytes in the loop 39 are left out, so 184 remain. This bound keeps the test from
    // passing because nearly all of them were skipped as unmapped.
    EXPECT_GT(compared, 150);
}

TEST(Normalize, ReplacementsAndWhiteSpace)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape would swallow a following digit or a letter
    // such as "a". Each byte is replaced once: 0xA9 becomes a backtick, and that backtick is not
    // turned into 0x91 in its turn. In the row with five odd bytes each becomes a blank, and the
    // run shrinks to one.
    const Case cases[] = {
        {"  Ready\r\n  to\tprint ", "Ready to print "},
        {"`a`",
         "\x91"
         "a\x91"},
        {"x\xA9y", "x`y"},
        {"\xAF"
         "5",
         "\xA3"
         "5"},
        {"a\xF6"
         "b",
         "a-b"},
        {"a\x80\x90\xA0\xFC\xFF"
         "b",
         "a b"},
        {"\f\f", ""},
        {"", ""},
        {"A  B", "A B"},
    };
    for (const Case& c : cases) {
        std::string t = c.in;
        Translator::NormalizeText(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

// Characters are written as two bytes, low byte first, and the size includes a two-byte
// terminator. Six bytes therefore hold "ab", and the result is false because "c" was cut.
TEST(Fields, PutWideChars)
{
    std::uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_FALSE(Translator::PutWideChars("abc", buf, 6));
    const std::uint8_t two[6] = {'a', 0, 'b', 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf, two, 6), 0);
    // The filler byte just past the given size is untouched, so the cut text did not run over.
    EXPECT_EQ(buf[6], 0xEE);

    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_TRUE(Translator::PutWideChars("abc", buf, 8));
    const std::uint8_t three[8] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf, three, 8), 0);

    // Empty text still needs the two bytes of its terminator.
    EXPECT_TRUE(Translator::PutWideChars("", buf, 2));
    EXPECT_FALSE(Translator::PutWideChars("a", buf, 0));
}

TEST(Fields, CharsAndCounts)
{
    std::string text = "old";
    const std::uint8_t bytes[] = {'H', 'i', 0, 'x'};
    EXPECT_TRUE(Translator::GetChars(text, bytes, 4));
    EXPECT_EQ(text, "Hi");
    // The last byte of the field is kept for the terminator, so two bytes give one character at
    // most.
    EXPECT_TRUE(Translator::GetChars(text, bytes, 2));
    EXPECT_EQ(text, "H");
    EXPECT_TRUE(Translator::GetChars(text, bytes, 0));
    EXPECT_EQ(text, "");

    const std::uint8_t wide[] = {'A', 0, 'B', 0, 0, 0, 'C', 0};
    Translator::GetWideChars(text, wide, 8);
    EXPECT_EQ(text, "AB");
    // Only whole pairs are read: three bytes hold "A" and half of the next character.
    Translator::GetWideChars(text, wide, 3);
    EXPECT_EQ(text, "A");

    int count = 3;
    // A count outside the range is refused and the old value stays; the upper limit itself is
    // accepted.
    EXPECT_FALSE(Translator::SetCount(count, 9, 0, 8));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(Translator::SetCount(count, 8, 0, 8));
    EXPECT_EQ(count, 8);
}

// The field is the last bytes of its allocation, so a read past it shows under asan.
TEST(Fields, CountedCharsStayInsideTheField)
{
    // The length byte claims 200 characters, but the field size caps it: 5 bytes leave room for 4
    // characters, and 3 bytes for 2.
    const std::uint8_t content[] = {200, 'N', 'a', 'm', 'e'};
    auto field = std::make_unique<std::uint8_t[]>(sizeof content);
    std::memcpy(field.get(), content, sizeof content);

    std::string text;
    Translator::GetCountedChars(text, field.get(), sizeof content);
    EXPECT_EQ(text, "Name");
    Translator::GetCountedChars(text, field.get(), 3);
    EXPECT_EQ(text, "Na");
    Translator::GetCountedChars(text, field.get(), 0);
    EXPECT_EQ(text, "");

    StringParameter p(-1);
    EXPECT_TRUE(p.GetCountedChars(field.get(), sizeof content));
    EXPECT_EQ(p.Get(), "Name");

    // Here the length byte is smaller than the room in the field, so it decides and "c" is left
    // out.
    const std::uint8_t shortLength[] = {2, 'a', 'b', 'c'};
    Translator::GetCountedChars(text, shortLength, 4);
    EXPECT_EQ(text, "ab");

    auto wide = std::make_unique<std::uint8_t[]>(5);
    std::memcpy(wide.get(), "a\0b\0c", 5);
    Translator::GetWideChars(text, wide.get(), 5);
    EXPECT_EQ(text, "ab");
}

// Words are stored high byte first, unlike the wide characters above: 0x1234 becomes 0x12, 0x34.
TEST(Fields, ParameterCodecs)
{
    IntParameter word(0, 0, 65535);
    word.Set(0x1234);
    std::uint8_t f[2];
    word.PutWord(f);
    EXPECT_EQ(f[0], 0x12);
    EXPECT_EQ(f[1], 0x34);
    const std::uint8_t big[2] = {0xFF, 0xFE};
    EXPECT_TRUE(word.GetWord(big));
    EXPECT_EQ(word.Get(), 0xFFFE);
    IntParameter small(0, 0, 100);
    // Unlike SetCount, GetByte stores a value beyond the limit and reports it only by returning
    // false.
    EXPECT_FALSE(small.GetByte(200));
    EXPECT_EQ(small.Get(), 200);
    small.PutByte(f);
    EXPECT_EQ(f[0], 200);

    BoolParameter b(true);
    std::uint8_t byte = 0x01;
    // Only the bit in the mask changes: 0x01 becomes 0x81 when 0x80 is set, then 0x80 when 0x01 is
    // cleared.
    b.PutBit(byte, 0x80);
    EXPECT_EQ(byte, 0x81);
    b.Set(false);
    b.PutBit(byte, 0x01);
    EXPECT_EQ(byte, 0x80);
    b.GetBit(byte, 0x80);
    EXPECT_TRUE(b.Get());
    std::uint16_t w = 0;
    b.PutBit16(w, 0x0100);
    EXPECT_EQ(w, 0x0100);
    b.GetBit16(w, 0x0001);
    EXPECT_FALSE(b.Get());

    StringParameter s(-1);
    s.Set("Hello");
    std::uint8_t buf[4];
    s.PutChars(buf, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "Hel");
    // The counted form spends the first byte on the length and writes no terminator, so four bytes
    // hold 3 and "Hel", and the check passes the length explicitly.
    s.PutCountedChars(buf, 4);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 3), "Hel");

    IpAddressParameter ip;
    const std::uint8_t addr[4] = {192, 0, 0, 192};
    ip.GetAddress(addr);
    EXPECT_EQ(ip.GetText(), "192.0.0.192");
    std::uint8_t out[4] = {};
    ip.PutAddress(out);
    EXPECT_EQ(std::memcmp(out, addr, 4), 0);
}
