// The row readers against the formats' own byte vectors and the public definitions' examples,
// and each damaged variant against the fault it must name.
#include "stream_builder.h"

#include <quorvel/sim/prnstream/rows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prn = quorvel::sim::prnstream;
using prntest::Bytes;

namespace {

// The view borrows the string's bytes, so the string must outlive it. A temporary, as in
// Span(Bytes(...)), lives to the end of the full expression, which covers the decoder call it is
// passed to.
std::span<const std::uint8_t> Span(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> Vec(const std::string& s) { return {s.begin(), s.end()}; }

std::string Str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// One row decoded over a seed. The decoder overwrites the seed in place, and used is the number of
// input bytes it took, which a right row alone would not prove.
struct RowCase {
    const char* name;
    std::string in;
    std::string seed;
    std::string want;  // the seed afterwards
    std::size_t used;
};

// The counted row format of the host stream and methods 1028 and 1030.
TEST(CountedRow, DecodesTheFormatsVectors)
{
    std::string wide(300, '\0');
    std::string at270 = wide;
    at270[270] = '\xCC';
    std::string run40(40, '\x5A');
    run40.resize(64, '\0');
    // 254 commands: 253 one-byte literals each one byte after the last, then a literal of 8.
    std::string many = Bytes({254});
    // The last literal ends at 506 + 8 = 514, past the case's 300-byte seed, so the row has to
    // grow and its uncovered new bytes have to be zero.
    std::string manyWant(514, '\0');
    // 0x08 is a literal of offset 1 and length 1. Offsets count from the end of the command
    // before, so command i writes index 1 + 2i: 1, 3, 5 and finally 505.
    for (int i = 0; i < 253; ++i) {
        many += Bytes({0x08, 0x11});
        manyWant[static_cast<std::size_t>(1 + 2 * i)] = 0x11;
    }
    // 0x07 has offset 0 and a full length field of 7, which calls for an extension byte: 8 + 0
    // bytes, starting at index 506.
    many += Bytes({0x07, 0x00}) + std::string(8, '\x22');
    for (int i = 0; i < 8; ++i) manyWant[static_cast<std::size_t>(506 + i)] = 0x22;
    // In the last case 0x09 writes two bytes at offset 1, then 0x81 repeats its byte 1 + 2 = 3
    // times directly after them, so only byte 0 of the seed is left.
    const std::vector<RowCase> cases = {
        // A change at index 20 only: offset 15 in the field and 5 in the extension.
        {"literal at offset 20", Bytes({0x01, 0x78, 0x05, 0xAB}), std::string(32, '\0'),
         std::string(20, '\0') + "\xAB" + std::string(11, '\0'), 4},
        // 40 equal bytes at offset 0: count field 31, extension 40 - 33.
        {"repeat of 40", Bytes({0x01, 0x9F, 0x07, 0x5A}), std::string(64, '\0'), run40, 4},
        // An offset of exactly 270: the extension 255 needs a second byte.
        {"offset 270", Bytes({0x01, 0x78, 0xFF, 0x00, 0xCC}), wide, at270, 5},
        {"254 commands", many, std::string(300, '\0'), manyWant, many.size()},
        {"blank row", Bytes({0xFF}), "\x12\x34", std::string(2, '\0'), 1},
        {"seed row again", Bytes({0x00}), "\x12\x34", "\x12\x34", 1},
        // Bytes no command covers keep their seed values.
        {"literal over a seed", Bytes({0x02, 0x09, 0xAA, 0xBB, 0x81, 0xCC}), "\x01\x02\x03\x04\x05\x06",
         "\x01\xAA\xBB\xCC\xCC\xCC", 6},
    };
    for (const RowCase& c : cases) {
        std::vector<std::uint8_t> seed = Vec(c.seed);
        const prn::RowResult r = prn::DecodeCountedRow(Span(c.in), seed);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.fault;
        EXPECT_EQ(r.used, c.used) << c.name;
        EXPECT_EQ(Str(seed), c.want) << c.name;
    }
}

// Shared by the counted-row and word-block tests; at is an offset into in, not into a stream.
struct FaultCase {
    const char* name;
    std::string in;
    std::size_t at;
    const char* reason;
};

TEST(CountedRow, NamesTheFaultOfEachDamagedVariant)
{
    // A cut command is reported at its command byte (1), not where the bytes run out. A missing
    // command is reported where it should have begun: the count says 2, the first takes bytes 1
    // and 2, so the fault is at 3. The widest-row case has all its data, but its offset is 15 +
    // 300 * 255 = 76515.
    const std::vector<FaultCase> cases = {
        {"literal byte cut", Bytes({0x01, 0x78, 0x05}), 1, "literal bytes past the data"},
        {"offset extension cut", Bytes({0x01, 0x78}), 1, "literal offset past the data"},
        {"offset 270 cut after FF", Bytes({0x01, 0x78, 0xFF}), 1, "literal offset past the data"},
        {"repeat byte cut", Bytes({0x01, 0x9F, 0x07}), 1, "repeat byte past the data"},
        {"count one too many", Bytes({0x02, 0x00, 0x11}), 3, "replacement command count past the data"},
        {"empty", "", 0, "row count byte past the data"},
        {"past the widest row", Bytes({0x01, 0x78}) + std::string(300, '\xFF') + Bytes({0x00, 0x01}), 1,
         "replacement past the widest row"},
    };
    for (const FaultCase& c : cases) {
        std::vector<std::uint8_t> seed(8, 0);
        const prn::RowResult r = prn::DecodeCountedRow(Span(c.in), seed);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.faultAt, c.at) << c.name;
        EXPECT_EQ(r.fault, c.reason) << c.name;
    }
}

// The first literal covers 2 to 4, the repeat skips byte 5 and covers 6 to 9, and the last literal
// skips 17 bytes from 10 and covers 27 to 35. Skipped bytes inside the 12-byte seed keep 0x01;
// those beyond it, 12 to 26, become zero.
TEST(Method9, ReplacesAgainstTheSeedUntilTheDataEnds)
{
    // Literal at offset 2 of three bytes, then a repeat one byte further of four; then a literal
    // whose offset and length both take extension bytes (offset 15 + 2, length 8 + 1).
    std::vector<std::uint8_t> seed(12, 0x01);
    const std::string in = Bytes({0x12, 0xA1, 0xA2, 0xA3, 0xA2, 0xEE, 0x7F, 0x02, 0x01}) + std::string(9, '\x77');
    // Here -1 takes the place of a command count: commands are read until the data ends, and the
    // result tells how many there were.
    const prn::RowResult r = prn::ApplyReplacementCommands(Span(in), -1, seed);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(r.commands, 3);
    const std::string want =
        "\x01\x01\xA1\xA2\xA3\x01\xEE\xEE\xEE\xEE\x01\x01" + std::string(15, '\0') + std::string(9, '\x77');
    EXPECT_EQ(Str(seed), want);
}

TEST(PackBits, DecodesThePublicExample)
{
    // The example of the TIFF definition: packed and unpacked.
    const std::string packed =
        Bytes({0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA});
    // The runs give 3 + 3 + 4 + 4 + 10 = 24 bytes; a repeat's control byte n stands for 257 - n
    // copies, so 0xF7 gives 10.
    const std::string unpacked = Bytes({0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                                        0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    std::vector<std::uint8_t> row;
    prn::RowResult r = prn::DecodePackBits(Span(packed), row);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(Str(row), unpacked);
    // -128 is no operation.
    r = prn::DecodePackBits(Span(Bytes({0x80, 0x00, 0x41})), row);
    EXPECT_TRUE(r.ok);
    // The row still held the 24 bytes of the example, so this also shows that a decode replaces
    // the row and does not append to it.
    EXPECT_EQ(Str(row), "A");
    // The first cut leaves the final repeat without its byte, the second leaves a literal of three
    // with one byte.
    for (const std::string& cut : {packed.substr(0, packed.size() - 1), packed.substr(0, 4)}) {
        r = prn::DecodePackBits(Span(cut), row);
        EXPECT_FALSE(r.ok);
    }
    r = prn::DecodePackBits(Span(packed.substr(0, 4)), row);
    // Index 2 is the literal's control byte, after the complete pair FE AA.
    EXPECT_EQ(r.faultAt, 2u);
    EXPECT_EQ(r.fault, "PackBits literal past the data");
}

// The length field does not count its own two bytes: 7 is left, top, row count and word count (2 +
// 2 + 1 + 2). Commands therefore start at byte 9 of the block, the offset the fault cases below
// use.
std::string Block(unsigned left, unsigned top, unsigned rows, unsigned words, const std::string& commands)
{
    return prntest::Be16(7 + static_cast<unsigned>(commands.size())) + prntest::Be16(left) + prntest::Be16(top) +
           Bytes({static_cast<int>(rows)}) + prntest::Be16(words) + commands;
}

TEST(WordBlock, DecodesEachCommandForm)
{
    prn::WordBlock b;
    // 40 words of 0xFFFF: nibble 15, c = 40.
    prn::RowResult r = prn::DecodeWordBlock(Span(Block(32, 5, 1, 40, Bytes({0xBE, 0x28}))), b);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(b.left, 32);
    EXPECT_EQ(b.top, 5);
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(Str(b.rows[0]), std::string(80, '\xFF'));
    // 20 words of 0x5555: equal bytes, c = 20.
    r = prn::DecodeWordBlock(Span(Block(0, 0, 1, 20, Bytes({0xD4, 0x55}))), b);
    ASSERT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(Str(b.rows[0]), std::string(40, '\x55'));
    // A literal, a word repeat, then a row copied from above with one word of its own.
    const std::string commands = Bytes({0x00, 0x20, 0x12, 0x34, 0x56, 0x78, 0x80, 0x02, 0x9A, 0xBC}) +
                                 Bytes({0xE0, 0x01, 0x00, 0x10, 0x00, 0x01, 0xE0, 0x02});
    r = prn::DecodeWordBlock(Span(Block(64, 128, 2, 4, commands)), b);
    ASSERT_TRUE(r.ok) << r.fault;
    // The same b held one row from the block before, so its rows are replaced by each decode.
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(Str(b.rows[0]), Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x9A, 0xBC}));
    // A copy takes the words in the same columns of the row above: word 0 is copied, word 1 is the
    // literal 0x0001, words 2 and 3 are copied.
    EXPECT_EQ(Str(b.rows[1]), Bytes({0x12, 0x34, 0x00, 0x01, 0x9A, 0xBC, 0x9A, 0xBC}));
    // The count runs over the whole block: two commands in the first row and three in the second.
    EXPECT_EQ(r.commands, 5);
}

TEST(WordBlock, NamesTheFaultOfEachDamagedVariant)
{
    // The true length is 7 + 2 = 9; only the low byte of the field is raised to 10, the data stay
    // as they were.
    std::string longer = Block(32, 5, 1, 40, Bytes({0xBE, 0x28}));
    longer[1] = 10;
    // Header faults point at the field (left is at byte 2), command faults at the command. The
    // missing second row is reported at 9 + 2 = 11, the end of the data.
    const std::vector<FaultCase> cases = {
        {"length one more", longer, 0, "1027 block length differs from the transfer"},
        {"copy in the first row", Block(0, 0, 1, 2, Bytes({0xE0, 0x02})), 9,
         "1027 copy from above in a block's first row"},
        {"literal past the width", Block(0, 0, 1, 1, Bytes({0x00, 0x20, 1, 2, 3, 4})), 9,
         "1027 literal past the row width"},
        {"left edge off the grid", Block(8, 0, 1, 1, Bytes({0xC1, 0x00})), 2,
         "1027 block left edge not a multiple of 32"},
        {"second row missing", Block(0, 0, 2, 1, Bytes({0xC1, 0x00})), 11, "1027 row command past the data"},
        {"header cut", Bytes({0x00, 0x07, 0x00}), 0, "1027 block header past the data"},
    };
    for (const FaultCase& c : cases) {
        prn::WordBlock b;
        const prn::RowResult r = prn::DecodeWordBlock(Span(c.in), b);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.faultAt, c.at) << c.name;
        EXPECT_EQ(r.fault, c.reason) << c.name;
    }
}

TEST(PeNumber, ReadsBothBases)
{
    struct Case {
        std::string in;
        bool sevenBit;
        long long value;
        std::size_t used;
    };
    // The low bit is the sign and the rest the magnitude. Eight-bit digits are base 64 with the
    // last one counted from 191: 194 gives 3, hence -1. Seven-bit digits are base 32 with the last
    // one from 95: 71, 101 gives 8 + 6 * 32 = 200, hence 100. The final case has a byte left over
    // that used must not count.
    const std::vector<Case> cases = {
        {Bytes({194}), false, -1, 1},
        {Bytes({191}), false, 0, 1},
        {Bytes({63, 192}), false, 32, 2},
        {Bytes({0x5F}), true, 0, 1},
        {Bytes({98}), true, -1, 1},
        {Bytes({71, 101}), true, 100, 2},
        {Bytes({63 + 8, 191 + 3, 0x41}), false, 100, 2},
    };
    for (const Case& c : cases) {
        long long v = 0;
        std::size_t used = 0;
        EXPECT_TRUE(prn::DecodePeNumber(Span(c.in), c.sevenBit, v, used)) << c.value;
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(used, c.used);
    }
    // Left unset because the two failing calls below are checked for their return value only.
    long long v;
    std::size_t used;
    EXPECT_FALSE(prn::DecodePeNumber(Span(Bytes({63, 64})), false, v, used));  // never terminated
    EXPECT_FALSE(prn::DecodePeNumber(Span(Bytes({191})), true, v, used));      // an 8-bit byte in 7-bit mode
}

}  // namespace
