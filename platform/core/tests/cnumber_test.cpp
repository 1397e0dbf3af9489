// Numbers and letter case in their fixed form under the locales that change the C
// library's: a decimal comma (de_DE) and the Turkish dotted and dotless i (tr_TR).
// tools/setup.sh provides both locales.
#include "quorvel/core/ascii.h"
#include "quorvel/core/clock.h"
#include "quorvel/core/cnumber.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The time scale of the tests' environment (0.01) read after the program took the
// environment's locale (de_DE.UTF-8), as a Qt program does at its start.
TEST(ClockScale, ReadWithThePointUnderAnyLocale)
{
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "LANG=de_DE.UTF-8 in this test's environment";
    EXPECT_DOUBLE_EQ(quorvel::clock::Scale(), 0.01);
    std::setlocale(LC_ALL, "C");
}

// Runs the body with LC_ALL set as a Qt program sets it from LANG, then back to "C".
class InLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
            << GetParam() << " is not installed (tools/setup.sh generates it)";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(InLocale, NumbersKeepTheDecimalPoint)
{
    if (std::strcmp(GetParam(), "de_DE.UTF-8") == 0) {
        // What the helpers stand against: the C library itself follows the locale.
        char raw[16];
        std::snprintf(raw, sizeof raw, "%.1f", 95.5);
        EXPECT_STREQ(raw, "95,5");
    }
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%.1f", 95.5, "95.5"},
        {"%g", 0.01, "0.01"},
        {"%.4f", -2.25, "-2.2500"},
        {"%e", 1500.0, "1.500000e+03"},
        {"%10.2f|", 1234567.891, "1234567.89|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quorvel::cnumber::Format(c.format, c.value), c.text) << c.format;
        char buf[8];
        const int n = quorvel::cnumber::FormatTo(buf, sizeof buf, c.format, c.value);
        EXPECT_EQ(n, int(std::strlen(c.text))) << c.format;
        EXPECT_EQ(std::string(buf), std::string(c.text).substr(0, sizeof buf - 1)) << c.format;
    }
    // Longer than any small buffer.
    EXPECT_EQ(quorvel::cnumber::Format("%.60f", 0.5), "0." + std::string("5") + std::string(59, '0'));

    struct Parse {
        const char* text;
        double value;
        std::size_t used;
    } parses[] = {
        {"0.01", 0.01, 4}, {"2.5cm", 2.5, 3}, {"-1e3", -1000.0, 4}, {"3,5", 3.0, 1}, {"x", 0.0, 0},
    };
    for (const Parse& p : parses) {
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(quorvel::cnumber::ToDouble(p.text, &end), p.value) << p.text;
        EXPECT_EQ(std::size_t(end - p.text), p.used) << p.text;
    }
}

TEST_P(InLocale, CaseFoldsAsciiOnly)
{
    if (std::strcmp(GetParam(), "tr_TR.UTF-8") == 0) {
        // What the helpers stand against: 'i' has no one-byte upper case here.
        EXPECT_EQ(std::toupper('i'), 'i');
    }
    using namespace quorvel::ascii;
    EXPECT_EQ(Upper("file:lpt1.ini"), "FILE:LPT1.INI");
    EXPECT_EQ(Lower("WIN.INI [Ports] I"), "win.ini [ports] i");
    EXPECT_EQ(Upper("\xFD\xDD\xE9"), "\xFD\xDD\xE9");  // bytes past ASCII stay as they are
    EXPECT_TRUE(EqualNoCase("PrinterConsoleDir", "PRINTERCONSOLEDIR"));
    EXPECT_TRUE(EqualNoCase("Quick", "qUICK"));
    EXPECT_FALSE(EqualNoCase("Quick", "Quic"));
    EXPECT_FALSE(EqualNoCase("\xC9", "\xE9"));
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("b", "A"), 0);
    EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
    EXPECT_EQ(CompareNoCase("MIXED i", "mixed I"), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, InLocale, ::testing::Values("C", "de_DE.UTF-8", "tr_TR.UTF-8"), [](const auto& info) {
    std::string n = info.param;
    for (char& c : n)
        if (c == '.' || c == '-') c = '_';
    return n;
});

}  // namespace
