// The text lookup: keywords as they are, messages by language with set 0 behind.
#include "texts.h"

#include <gtest/gtest.h>

using namespace quorvel::installer;

namespace {

TEST(InstallerTexts, LookupByLanguage)
{
    Texts t;
    ASSERT_TRUE(t.LoadBeside());
    EXPECT_TRUE(t.table().errors().empty());
    EXPECT_EQ(t.Get(kTextInstallInf), "INSTALL.INF");
    EXPECT_EQ(t.Get(61), "&Francais");
    EXPECT_EQ(t.Get(67), "&Espanol");
    EXPECT_EQ(t.Show(kTextOk), QString::fromUtf8("确定"));
    t.SetLanguage(2);
    // Keywords are never translated; a message missing in set 2 is set 0's.
    EXPECT_EQ(t.Get(kTextFirstLanguageCode + 2), "DEU");
    EXPECT_EQ(t.Show(kTextOk), QString::fromUtf8("确定"));
    EXPECT_EQ(FromCp936(t.LoadText(186)), QString::fromUtf8("确定"));
    EXPECT_EQ(t.Get(9999), "");
}

TEST(InstallerTexts, LanguageSetWinsAndBuffersBound)
{
    Texts t;
    t.Parse("[LANG 0804]\n186\tOK0\n2186\tOK2\n187\t\xC8\xA1\xCF\xFB\n");
    t.SetLanguage(2);
    EXPECT_EQ(t.Get(186), "OK2");
    char buf[4];
    EXPECT_STREQ(t.LoadText(186, buf, 3), "OK");
    // A cut never splits a double-byte character.
    EXPECT_STREQ(t.LoadText(187, buf, 4), "\xC8\xA1");
    const char* shared = t.LoadText(186);
    EXPECT_STREQ(shared, "OK2");
    t.LoadText(187);
    EXPECT_STREQ(shared, "\xC8\xA1\xCF\xFB");  // the shared buffer is overwritten
}

}  // namespace
