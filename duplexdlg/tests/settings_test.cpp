// The settings read at attach and the language groups.
#include "fixture.h"

#include "settings.h"

#include "quorvel/core/registry.h"

namespace {

using namespace quorvel::duplexdlg;

// Start of a registry file up to and including the settings key; each case appends its value lines
// directly to it.
const std::string kHead = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\quorvel\\dunvask]\r\n";

// The initial values stand for "not there", which is why the cases below write 0 for a value that
// must be missing.
struct Stored {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = 0;
};

// Reads through the registry calls and not through LoadDialogSettings, so the tests see what was
// really stored.
Stored Read(const char* name)
{
    Stored s;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    // The size goes in as the room available, 4 bytes, and comes out as the size of the data.
    // Longer data makes the query fail.
    s.size = sizeof s.value;
    // A failed query may already have changed type and size, so the whole record is reset and the
    // caller sees a missing value.
    if (RegQueryValueEx(key, name, nullptr, &s.type, reinterpret_cast<BYTE*>(&s.value), &s.size) != ERROR_SUCCESS)
        s = Stored{};
    RegCloseKey(key);
    return s;
}

class WistalSettings : public WistalRoot {};

TEST_F(WistalSettings, AFreshMachineGetsTheDefaultsWritten)
{
    DialogSettings s = LoadDialogSettings();
    // 2052 is 0x0804, the language the fixture writes into machine.ini.
    EXPECT_EQ(s.storedLanguage, 2052u) << "the user's language";
    EXPECT_EQ(s.rawTimeout, 10000u);
    EXPECT_EQ(s.errTimeout, 3600000u);
    for (auto [name, value] :
         {std::pair{kCountryCodeValue, 2052u}, {kRawTimeoutValue, 10000u}, {kErrTimeoutValue, 3600000u}}) {
        SCOPED_TRACE(name);
        Stored v = Read(name);
        EXPECT_EQ(v.type, DWORD(REG_DWORD));
        EXPECT_EQ(v.size, 4u);
        EXPECT_EQ(v.value, value);
    }
    // Read again: the stored values, nothing new.
    DialogSettings again = LoadDialogSettings();
    EXPECT_EQ(again.storedLanguage, 2052u);
}

TEST_F(WistalSettings, StoredValuesAndTheOnesThatAreNoSetting)
{
    // Too long for the loader's enumeration. Loading then falls back to the start values, 2057
    // among them, drops even a countryCode read earlier and writes no defaults.
    const std::string longName(600, 'x');
    // The first three numbers are what loading returns, the last two what the registry holds
    // afterwards. In the first case dword 40c is 1036, 12c is 300 and 1388 is 5000.
    struct Case {
        const char* what;
        std::string values;  // lines under the key
        DWORD language, raw, err;
        DWORD storedLanguage;  // countryCode afterwards, 0: not there
        DWORD storedErr;
    } cases[] = {
        {"all stored",
         "\"countryCode\"=dword:0000040c\r\n\"RawDlgTimeout\"=dword:0000012c\r\n"
         "\"ErrDlgTimeout\"=dword:00001388\r\n",
         1036, 300, 5000, 1036, 5000},
        {"-1 becomes the default, stored", "\"ErrDlgTimeout\"=dword:ffffffff\r\n", 2052, 10000, 3600000, 2052, 3600000},
        {"a text is no setting", "\"countryCode\"=\"1036\"\r\n", 2052, 10000, 3600000, 2052, 3600000},
        {"two bytes are no setting", "\"countryCode\"=hex:0c,04\r\n", 2052, 10000, 3600000, 2052, 3600000},
        // Names are matched exactly; the default then lands on the same value.
        {"another case is another name", "\"CountryCode\"=dword:0000040c\r\n", 2052, 10000, 3600000, 2052, 3600000},
        {"a name too long to enumerate, first", "\"" + longName + "\"=dword:00000001\r\n", 2057, 10000, 3600000, 0, 0},
        {"a name too long after countryCode",
         "\"countryCode\"=dword:0000040c\r\n\"" + longName +
             "\"=dword:00000001\r\n\"RawDlgTimeout\"=dword:0000012c\r\n",
         2057, 10000, 3600000, 1036, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hive replaces the whole file, so defaults written during one case do not reach the next.
        Hive(kHead + c.values);
        DialogSettings s = LoadDialogSettings();
        EXPECT_EQ(s.storedLanguage, c.language);
        EXPECT_EQ(s.rawTimeout, c.raw);
        EXPECT_EQ(s.errTimeout, c.err);
        EXPECT_EQ(Read(kCountryCodeValue).value, c.storedLanguage);
        EXPECT_EQ(Read(kErrTimeoutValue).value, c.storedErr);
    }
}

TEST_F(WistalSettings, AHiveThatRefusesTheKey)
{
    // It reads but refuses every change (its last key is cut off).
    Hive(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"x\"=\"\"\r\n\r\n[HKEY_LOCAL_"
        "MACHINE\\SOFTWARE\\Broken\r\n");
    DialogSettings s = LoadDialogSettings();
    // 2057 is the start value and differs from the machine's 2052, so this shows that the user's
    // language was not taken.
    EXPECT_EQ(s.storedLanguage, 2057u);
    EXPECT_EQ(s.rawTimeout, 10000u) << "the start values, so warnings stay up";
    EXPECT_EQ(s.errTimeout, 3600000u);
}

TEST(WistalLanguage, GroupsOfTheLowWord)
{
    // The whole low word is compared, not just its primary language: 1034 (0x40A) and 3082 (0xC0A)
    // share primary language 0x0A, yet only the first is in the Spanish group.
    const std::pair<DWORD, int> cases[] = {
        {1043, kDutch},
        {2067, kDutch},
        {1036, kFrench},
        {2060, kFrench},
        {3084, kFrench},
        {4108, kFrench},
        {1031, kGerman},
        {2055, kGerman},
        {1040, kItalian},
        {2064, kItalian},
        {1044, kNorwegian},
        {2068, kNorwegian},
        {1053, kSwedish},
        {1034, kSpanish},
        {1030, kDanish},
        {1049, kRussian},
        {2052, kDefaultGroup},
        {1033, kDefaultGroup},
        {0, kDefaultGroup},
        {0xFFFF, kDefaultGroup},
        {3082, kDefaultGroup},          // Spanish (modern sort) is not listed
        {0x00010000u | 1036, kFrench},  // only the low word counts
    };
    for (auto [id, group] : cases) EXPECT_EQ(LanguageGroup(id), group) << id;
    EXPECT_EQ(DuplexLanguage(0xFFFF, 1036), 1036u);
    // A low word of 0xFFFF means the stored language, here 1036, whatever the high word holds;
    // other values are used as given.
    EXPECT_EQ(DuplexLanguage(0x2FFFF, 1036), 1036u);
    EXPECT_EQ(DuplexLanguage(1043, 1036), 1043u);
}

}  // namespace
