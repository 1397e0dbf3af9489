// The application profile: where its values land (read back from the hive and
// INI files as text), how they read, and deletion.
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/ui/app_profile.h"
#include "quorvel/ui/recent.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using quorvel::ui::AppProfile;

namespace {

// Checks an application profile from two sides: values are written through AppProfile, then looked
// up both in the raw text of the backing file and through the getters. SetUp gives each test a
// fresh temporary root and ties profile_ to a registry key, so its writes go to a hive file under
// that root. One test builds a second profile without such a key to exercise the INI file instead.
// The last test lets a recent file list store itself through the same profile and reloads it into
// new lists.
class AppProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here returns before the environment is touched, and googletest then
        // skips the test body.
        ASSERT_TRUE(root_.isValid());
        // The last argument overwrites the value of the test before, whose temporary folder is
        // gone by now.
        setenv("QUORVEL_ROOT", root_.path().toLocal8Bit().constData(), 1);
        profile_.SetRegistryKey("Quorvel");
    }
    // A file that cannot be opened reads as an empty string, so checks that a text is missing also
    // hold when nothing was written.
    static std::string Slurp(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Hive() const { return Slurp(quorvel::registry::HivePath(HKEY_CURRENT_USER)); }

    // Declared before profile_, so the folder outlives the profile when the fixture is destroyed.
    QTemporaryDir root_;
    AppProfile profile_{"Marovin32"};
};

TEST_F(AppProfileTest, ValuesLandUnderTheCompanyAndProgram)
{
    EXPECT_EQ(profile_.SectionKey("Settings"), "Software\\Quorvel\\Marovin32\\Settings");
    EXPECT_TRUE(profile_.WriteProfileInt("Settings", "Timeout", 30));
    EXPECT_TRUE(profile_.WriteProfileString("Settings", "SnmpCommunity", "lab-ring"));
    const BYTE bytes[] = {0x01, 0xab};
    EXPECT_TRUE(profile_.WriteProfileBinary("Window", "Placement", bytes, sizeof bytes));
    const std::string hive = Hive();
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Settings]"), std::string::npos) << hive;
    // 30 is 0x1e, padded to the eight digits of a dword.
    EXPECT_NE(hive.find("\"Timeout\"=dword:0000001e"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"SnmpCommunity\"=\"lab-ring\""), std::string::npos) << hive;
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Quorvel\\Marovin32\\Window]"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"Placement\"=hex:01,ab"), std::string::npos) << hive;

    // The fallback 5 differs from the stored 30, so a value that was lost would show.
    EXPECT_EQ(profile_.GetProfileInt("Settings", "Timeout", 5), 30u);
    EXPECT_EQ(profile_.GetProfileString("Settings", "SnmpCommunity", "fernwork"), "lab-ring");
    std::vector<BYTE> back;
    ASSERT_TRUE(profile_.GetProfileBinary("Window", "Placement", back));
    EXPECT_EQ(back, (std::vector<BYTE>{0x01, 0xab}));
    // -5 and 4294967291 share the same 32 bits; the cast below turns the result back into the
    // signed number.
    EXPECT_TRUE(profile_.WriteProfileInt("Settings", "Offset", -5));
    EXPECT_EQ(int(profile_.GetProfileInt("Settings", "Offset", 0)), -5);
}

TEST_F(AppProfileTest, WhatReadsAsWhat)
{
    const char* key = "Software\\Quorvel\\Marovin32\\Settings";
    struct Case {
        const char* text;  // stored as REG_SZ
        int asInt;         // with the fallback 77
    };
    // A leading blank and a sign are accepted and reading stops at the first non-digit, so "12abc"
    // gives 12. With no digit to start from the result is the fallback 77, not 0.
    const Case cases[] = {{"42", 42}, {" -7", -7}, {"+3", 3}, {"12abc", 12}, {"abc", 77}, {"", 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        quorvel::registry::SetString(HKEY_CURRENT_USER, key, "N", c.text);
        EXPECT_EQ(int(profile_.GetProfileInt("Settings", "N", 77)), c.asInt);
    }
    quorvel::registry::SetDword(HKEY_CURRENT_USER, key, "D", 9);
    EXPECT_EQ(profile_.GetProfileString("Settings", "D", "none"), "none");  // a number is no text
    // The 7 shows that a failed read leaves the caller's vector as it was.
    std::vector<BYTE> untouched{7};
    EXPECT_FALSE(profile_.GetProfileBinary("Settings", "D", untouched));
    EXPECT_EQ(untouched, std::vector<BYTE>{7});
    EXPECT_EQ(profile_.GetProfileInt("Absent", "N", 4), 4u);
    EXPECT_EQ(profile_.GetProfileString("Settings", "Absent", "dflt"), "dflt");
}

TEST_F(AppProfileTest, NullValueDeletesTheEntryNullEntryTheSection)
{
    profile_.WriteProfileString("Settings", "A", "1");
    profile_.WriteProfileString("Settings", "B", "2");
    EXPECT_TRUE(profile_.WriteProfileString("Settings", "A", nullptr));
    EXPECT_EQ(profile_.GetProfileString("Settings", "A", "gone"), "gone");
    EXPECT_EQ(profile_.GetProfileString("Settings", "B"), "2");
    EXPECT_TRUE(profile_.WriteProfileString("Settings", nullptr, nullptr));
    // The closing bracket ties the search to the section's own header line; B was still stored, so
    // this also shows that a section goes with its entries.
    EXPECT_EQ(Hive().find("Marovin32\\Settings]"), std::string::npos);
    // Deleting what is not there is no failure.
    EXPECT_TRUE(profile_.WriteProfileString("Settings", "A", nullptr));
    EXPECT_TRUE(profile_.WriteProfileString("Nothing", nullptr, nullptr));
}

TEST_F(AppProfileTest, WithoutARegistryKeyTheProgramsIniFile)
{
    AppProfile ini("Tessik");
    EXPECT_FALSE(ini.UsesRegistry());
    EXPECT_TRUE(ini.WriteProfileInt("Settings", "UseAutoRefresh", 1));
    EXPECT_TRUE(ini.WriteProfileString("Settings", "SnmpCommunity", "lab-ring"));
    const BYTE bytes[] = {0x01, 0xab};
    EXPECT_TRUE(ini.WriteProfileBinary("Settings", "Bits", bytes, sizeof bytes));
    // A length of 0 still writes an entry, which must read back as present but empty, unlike the
    // missing "Absent" below.
    EXPECT_TRUE(ini.WriteProfileBinary("Settings", "None", bytes, 0));
    const std::string text = Slurp(quorvel::profile::ProfilePath("Tessik.INI"));
    EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
    EXPECT_NE(text.find("UseAutoRefresh=1"), std::string::npos) << text;
    // Letters A to P stand for 0 to 15: 0x01 gives B (1) then A (0), and 0xab gives L (11) then K
    // (10).
    EXPECT_NE(text.find("Bits=BALK"), std::string::npos) << text;  // low, then high four bits
    EXPECT_EQ(Hive().find("Tessik"), std::string::npos);

    EXPECT_EQ(ini.GetProfileInt("Settings", "UseAutoRefresh", 0), 1u);
    EXPECT_EQ(ini.GetProfileString("Settings", "SnmpCommunity"), "lab-ring");
    std::vector<BYTE> back;
    ASSERT_TRUE(ini.GetProfileBinary("Settings", "Bits", back));
    EXPECT_EQ(back, (std::vector<BYTE>{0x01, 0xab}));
    // back still holds two bytes from the read above, so finding it empty proves that the read
    // replaced them.
    ASSERT_TRUE(ini.GetProfileBinary("Settings", "None", back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(ini.GetProfileBinary("Settings", "Absent", back));
    // B and A would decode to 0x01, but Z and the exclamation mark lie outside A to P, and the
    // whole value is refused.
    ini.WriteProfileString("Settings", "Bad", "BAZ!");
    EXPECT_FALSE(ini.GetProfileBinary("Settings", "Bad", back));
}

}  // namespace

TEST_F(AppProfileTest, RecentFileListKeepsFourNewestFirst)
{
    quorvel::ui::RecentFileList recent(profile_, 4);
    recent.Load();
    EXPECT_TRUE(recent.Entries().empty());
    for (const char* f : {"/a/one.psl", "/a/two.psl", "/a/three.psl", "/a/four.psl", "/a/five.psl", "/a/three.psl"})
        recent.Add(f);
    // The fifth file pushes out one.psl, the oldest. Adding three.psl again moves it to the front
    // instead of listing it twice, so the other three keep their order.
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"/a/three.psl", "/a/five.psl", "/a/four.psl", "/a/two.psl"}));
    // The index counts from 0 but the menu number from 1, with an ampersand before it as mnemonic;
    // the folder is dropped. An index past the last entry gives an empty text.
    EXPECT_EQ(recent.MenuText(1), "&2 five.psl");
    EXPECT_EQ(recent.MenuText(4), "");
    recent.Save();
    EXPECT_NE(Hive().find("Recent File List"), std::string::npos);

    quorvel::ui::RecentFileList again(profile_, 4);
    again.Load();
    EXPECT_EQ(again.Entries(), recent.Entries());
    // A removed entry leaves no File4 behind.
    again.Remove(0);
    // Three entries are saved over four. Were the old File4 kept, the third list would load
    // two.psl twice.
    again.Save();
    quorvel::ui::RecentFileList third(profile_, 4);
    third.Load();
    EXPECT_EQ(third.Entries(), (std::vector<std::string>{"/a/five.psl", "/a/four.psl", "/a/two.psl"}));
    EXPECT_EQ(profile_.GetProfileString(quorvel::ui::RecentFileList::kSection, "File4", "none"), "none");
}
