// The console's texts with a decimal point under a German locale, taken as the program
// takes it: QApplication sets the C library's locale from LANG (de_DE.UTF-8 in this test's
// environment; tools/setup.sh generates the locale).
#include "quorvel/console/app/editor/info_pages.h"
#include "quorvel/console/app/list/list_text.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST(ConsoleLocale, DrumLifeKeepsItsDecimalPoint)
{
    int argc = 1;
    char name[] = "console_app_locale_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const char* lang = std::getenv("LANG");
    ASSERT_STREQ(std::localeconv()->decimal_point, ",")
        << "LANG=" << (lang ? lang : "") << " gave no decimal comma: is de_DE.UTF-8 installed?";

    const std::string drum = Bytes({0x41, 0x01, 0x02, 0x25, 0x4E, 0xFF});  // 9550 hundredths
    EXPECT_EQ(quorvel::console::CounterText(drum), "Drum life       95.5%");
    EXPECT_EQ(quorvel::console::RecordLines(drum, ""), std::vector<std::string>{"Drum life       95.5%"});
}

}  // namespace
