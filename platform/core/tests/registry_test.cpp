/*
 * Exercises the registry calls and the REGEDIT4 text files that store them, one for each hive,
 * below root_/registry. Tests write through the Win32-style functions or the quorvel::registry
 * helpers, then read back the same way, compare the file's bytes or have a Python program read the
 * file. No hive is loaded or saved by hand: a file put there by Touch or changed by another
 * process counts from the next call on. Helper processes supply parallel writers, a kill during a
 * save and a full disk, and the rule behind those tests is that a hive file is replaced whole or
 * left as it was.
 */
#include "core_fixture.h"
#include "quorvel/testing/tool.h"

#include "quorvel/core/process.h"
#include "quorvel/core/registry.h"
#include "quorvel/testing/saves.h"
#include "quorvel/testing/folder_watch.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

class CoreRegistry : public CoreRoot {
protected:
    // The caller closes the key. A failed create is recorded but does not stop the test, so what
    // follows may run with a null key.
    HKEY Create(const char* path)
    {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        return k;
    }
    // The size includes the closing zero, so "abc" is stored as four bytes.
    LONG SetSz(HKEY k, const char* name, const std::string& v)
    {
        return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                             static_cast<DWORD>(v.size() + 1));
    }
    // The independent reader's lines: KEY, NAME, TYPE, DATA; empty when it refused the file.
    static std::vector<std::vector<std::string>> ReadWithPython(const std::filesystem::path& file, int* rc)
    {
        // The exit code goes out through rc, with -1 for a run that did not finish, so a reader
        // that never ran cannot pass for one that accepted the file.
        const quorvel::testing::ToolRun run = quorvel::testing::RunTool("python3", {CORE_REG_READER, file.string()});
        std::vector<std::vector<std::string>> rows;
        std::istringstream out(run.out);
        for (std::string s; std::getline(out, s);) {
            std::vector<std::string> cols;
            std::size_t start = 0;
            // Splitting by hand keeps an empty last column: a value with no data ends its line in
            // a tab and still gives four columns, which the callers insist on.
            for (;;) {
                std::size_t t = s.find('\t', start);
                cols.push_back(s.substr(start, t == std::string::npos ? std::string::npos : t - start));
                if (t == std::string::npos) break;
                start = t + 1;
            }
            rows.push_back(cols);
        }
        *rc = run.finished ? run.exitCode : -1;
        return rows;
    }
};

TEST_F(CoreRegistry, ValuesAndTheSizeQueryRule)
{
    HKEY k = Create("SOFTWARE\\Vendor\\Product");
    ASSERT_EQ(SetSz(k, "Name", "abc"), ERROR_SUCCESS);
    DWORD dw = 0x1F;
    ASSERT_EQ(RegSetValueEx(k, "Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_SUCCESS);
    const BYTE bin[] = {0, 1, 0xFF};
    ASSERT_EQ(RegSetValueEx(k, "Bin", 0, REG_BINARY, bin, 3), ERROR_SUCCESS);
    const char multi[] = "one\0two\0";
    // Nine bytes: four for each word with its zero, and the literal's own closing zero to end the
    // list.
    ASSERT_EQ(RegSetValueEx(k, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), 9), ERROR_SUCCESS);
    // A text stored without its zero gets one.
    ASSERT_EQ(RegSetValueEx(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 4), ERROR_SUCCESS);
    RegCloseKey(k);

    // Opened again under names in another case and for reading only; the refused write near the
    // end depends on the latter.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\VENDOR\\product", 0, KEY_READ, &k), ERROR_SUCCESS);
    // The data strings are built with explicit lengths because they hold zero bytes. Count is
    // expected in little-endian order, so 0x1F becomes 1F 00 00 00, and the unnamed value has five
    // bytes, one more than were passed in.
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"name", REG_SZ, std::string("abc\0", 4)},       {"COUNT", REG_DWORD, std::string("\x1F\0\0\0", 4)},
        {"Bin", REG_BINARY, std::string("\0\1\xFF", 3)}, {"multi", REG_MULTI_SZ, std::string(multi, 9)},
        {"", REG_SZ, std::string("dflt\0", 5)},
    };
    for (const Case& c : cases) {
        DWORD type = 0, size = 0;
        // With no buffer the call gives type and size only. A buffer that is too small gets
        // ERROR_MORE_DATA along with the same full size, so a caller can allocate that much and
        // ask again.
        ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.data.size()) << c.name;
        BYTE small[2];
        DWORD shortSize = 2;
        if (c.data.size() > 2) {
            EXPECT_EQ(RegQueryValueEx(k, c.name, nullptr, nullptr, small, &shortSize), ERROR_MORE_DATA);
            EXPECT_EQ(shortSize, c.data.size());
        }
        std::string buf(64, 'x');
        // size is the room on the way in and the number of bytes written on the way out, so it has
        // to be set again before each query.
        size = 64;
        ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(buf.substr(0, size), c.data) << c.name;
    }
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueEx(k, "absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Access belongs to the handle and not to the key, which took values through the handle from
    // Create.
    EXPECT_EQ(SetSz(k, "x", "y"), ERROR_ACCESS_DENIED);  // opened for reading
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
}

TEST_F(CoreRegistry, EnumerationAndDeletion)
{
    HKEY k = Create("SOFTWARE\\Ports");
    HKEY sub;
    for (const char* name : {"LPT1", "com2", "Banana"}) {
        ASSERT_EQ(RegCreateKey(k, name, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    DWORD disp = 0;
    // If lpt1 were made as a second key beside LPT1, the count of three subkeys further down would
    // be four.
    ASSERT_EQ(RegCreateKeyEx(k, "lpt1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);
    SetSz(k, "Second", "2");
    SetSz(k, "First", "1");

    std::vector<std::string> names;
    char name[32];
    for (DWORD i = 0;; ++i) {
        // Each call replaces n with the length of the name it found, so the full room has to be
        // given anew; kept at 4 after "com2", it would be too small for a longer name.
        DWORD n = sizeof name;
        LONG rc = RegEnumKeyEx(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(n, std::strlen(name));
        names.push_back(name);
    }
    // Sorted without regard to case and not in the order of creation. Plain byte order would put
    // LPT1 before com2.
    EXPECT_EQ(names, (std::vector<std::string>{"Banana", "com2", "LPT1"}));
    // Banana needs seven bytes with its zero, so three are too few.
    DWORD tiny = 3;
    EXPECT_EQ(RegEnumKeyEx(k, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    DWORD n = sizeof name, type = 0, dsize = 0;
    ASSERT_EQ(RegEnumValue(k, 0, name, &n, nullptr, &type, nullptr, &dsize), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Second");  // values keep the order they were set in
    // The text "2" and its closing zero.
    EXPECT_EQ(dsize, 2u);
    n = sizeof name;
    EXPECT_EQ(RegEnumValue(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD subKeys = 0, values = 0, maxSub = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // The longest subkey name is Banana, counted without its zero.
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(values, 2u);

    EXPECT_EQ(RegDeleteValue(k, "FIRST"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "FIRST"), ERROR_FILE_NOT_FOUND);
    // This handle to Deeper stays open across the tree delete below, to show that a write through
    // it is refused and does not bring the key back.
    ASSERT_EQ(RegCreateKey(k, "LPT1\\Deeper", &sub), ERROR_SUCCESS);
    // The plain delete takes only keys without subkeys; with Deeper below it, LPT1 needs the tree
    // delete that follows.
    EXPECT_EQ(RegDeleteKey(k, "lpt1"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteTree(k, "lpt1"), ERROR_SUCCESS);
    EXPECT_EQ(SetSz(sub, "x", "y"), ERROR_KEY_DELETED);
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteKey(k, "Banana"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, "Banana"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    std::string s;
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ports\\LPT1\\Deeper", "", s));
    // HKEY_CURRENT_USER is a hive of its own; HKEY_CLASSES_ROOT lives in the machine's.
    EXPECT_EQ(quorvel::registry::SetString(HKEY_CURRENT_USER, "Software\\Me", "V", "user"), ERROR_SUCCESS);
    EXPECT_EQ(quorvel::registry::SetString(HKEY_CLASSES_ROOT, ".prn", "", "printfile"), ERROR_SUCCESS);
    // Written as .prn below HKEY_CLASSES_ROOT and found below Software\Classes of the machine
    // hive. The empty name used for writing and the null name used here both mean the key's
    // default value.
    EXPECT_TRUE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.PRN", nullptr, s));
    EXPECT_EQ(s, "printfile");
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "Software\\Me", "V", s));
    EXPECT_TRUE(std::filesystem::exists(root_ / "registry/hkcu.reg"));
}

TEST_F(CoreRegistry, FileRoundTripsThroughAnIndependentReader)
{
    // Quotes may be part of a key's name, while backslashes separate the levels: this path has
    // SOFTWARE, Odd "Names", Back and Slash. In a value name, as in the next line, a backslash is
    // an ordinary character and has to survive the file's quoting.
    HKEY k = Create("SOFTWARE\\Odd \"Names\"\\Back\\Slash");
    SetSz(k, "quote\"and\\slash", "C:\\WINDOWS \"x\"");
    SetSz(k, "lines", "one\r\ntwo");
    DWORD dw = 0xDEADBEEF;
    RegSetValueEx(k, "dw", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4);
    // A value with no data is still a value and has to come back with its type.
    RegSetValueEx(k, "empty", 0, REG_BINARY, nullptr, 0);
    RegCloseKey(k);
    int rc = -1;
    auto rows = ReadWithPython(quorvel::registry::HivePath(HKEY_LOCAL_MACHINE), &rc);
    ASSERT_EQ(rc, 0);
    std::map<std::string, std::vector<std::string>> byName;
    for (auto& r : rows) {
        ASSERT_EQ(r.size(), 4u);
        // Every row names the deepest key, since its parents hold no values and so give no row.
        EXPECT_EQ(r[0], "HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd \"Names\"\\Back\\Slash");
        byName[r[1]] = {r[2], r[3]};
    }
    EXPECT_EQ(byName["quote\"and\\slash"], (std::vector<std::string>{"sz", "C:\\WINDOWS \"x\""}));
    // A text with line breaks does not fit a quoted value on one line, so it is stored as bytes
    // under type 1, REG_SZ, with its closing zero as the last byte.
    EXPECT_EQ(byName["lines"], (std::vector<std::string>{"hex(1)", "6f6e650d0a74776f00"}));
    // The number is above INT_MAX, so a signed reading on either side would give a negative one.
    EXPECT_EQ(byName["dw"], (std::vector<std::string>{"dword", "3735928559"}));
    EXPECT_EQ(byName["empty"], (std::vector<std::string>{"hex(3)", ""}));
    // A fresh read of the file (another process's view) gives the same values.
    std::string text = Slurp(quorvel::registry::HivePath(HKEY_LOCAL_MACHINE));
    // With the file gone the values must be gone too, which shows that none is answered from
    // memory. Once the text is back, the value read below can only have come from it.
    std::filesystem::remove(quorvel::registry::HivePath(HKEY_LOCAL_MACHINE));
    std::string s;
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Odd \"Names\"\\Back\\Slash", "lines", s));
    Touch("registry/hklm.reg", text);
    DWORD got = 0;
    EXPECT_TRUE(quorvel::registry::GetDword(HKEY_LOCAL_MACHINE, "software\\odd \"names\"\\back\\slash", "DW", got));
    EXPECT_EQ(got, 0xDEADBEEF);
}

TEST_F(CoreRegistry, ReadsRegeditContinuationLinesAndThreadsShareOneHive)
{
    // A backslash at the end of a hex line carries the value on to the next one, whose leading
    // blanks do not count. This text also uses bare LF line ends, where the damaged hive further
    // down has CR LF.
    Touch("registry/hklm.reg",
          "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Long]\n\"Bin\"=hex:01,02,\\\n  03,04\n"
          "\"Multi\"=hex(7):61,00,\\\n  62,00,00\n");
    HKEY k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Long", 0, KEY_READ, &k), ERROR_SUCCESS);
    BYTE buf[8];
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueEx(k, "Bin", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("\1\2\3\4", 4));
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "Multi", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // The list holds "a" and "b" with a zero each, and one more zero to end it.
    EXPECT_EQ(size, 5u);
    RegCloseKey(k);

    std::vector<std::thread> threads;
    // Each thread uses names of its own, from t0_0 to t2_29, so all 90 must be there at the end. A
    // thread that saved a hive it had read before another's change would drop that value.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads",
                                                      ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(),
                                                      static_cast<DWORD>(i)),
                          ERROR_SUCCESS);
        });
    // The threads have to be finished before the count below means anything.
    for (auto& th : threads) th.join();
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(values, 90u);
    RegCloseKey(k);
}

TEST_F(CoreRegistry, DamagedHiveIsReportedAndKept)
{
    // Four lines are bad in four ways: a number that is none, a line of no known form, a header
    // cut short and the value behind that header. Good lines stand before and after them, to show
    // that reading goes on.
    const std::string damaged =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\r\n\"A\"=\"1\"\r\n\"B\"=dword:zz\r\n"
        "garbage line\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cut\r\n\"C\"=\"lost\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Also]\r\n\"D\"=hex:01,02\r\n";
    Touch("registry/hklm.reg", damaged);
    std::string s;
    EXPECT_TRUE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good", "A", s));
    EXPECT_EQ(s, "1");
    HKEY k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Also", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    auto errors = quorvel::registry::LoadErrors(HKEY_LOCAL_MACHINE);
    std::string where = quorvel::registry::HivePath(HKEY_LOCAL_MACHINE).string();
    ASSERT_EQ(errors.size(), 4u);
    // Each message starts with the file and the place of the line in it, counted from 1 with the
    // blank line included, so the text above and these numbers change together.
    EXPECT_EQ(errors[0], where + ":5: bad value data");
    EXPECT_EQ(errors[1], where + ":6: not a key or value line");
    EXPECT_EQ(errors[2], where + ":7: key name without closing bracket");
    // After the cut header no key is open, so "C" is reported and not put into Good, the last key
    // that was read whole.
    EXPECT_EQ(errors[3], where + ":8: value outside a key");
    // A save writes the hive from what was understood and would drop the bad lines, so every
    // change is refused while they are there, even one to an undamaged key.
    EXPECT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Good", "New", "x"), ERROR_BADDB);
    EXPECT_EQ(Slurp(quorvel::registry::HivePath(HKEY_LOCAL_MACHINE)), damaged);
}

// HKEY_USERS is a third hive on the same rules: its own file, read by another
// process on its next call, damage kept to itself.
TEST_F(CoreRegistry, UsersHiveIsAFileOfItsOwnSharedBetweenProcesses)
{
    constexpr char kKey[] = ".Default\\Software\\Netscape\\Netscape Navigator\\Address Book";
    ASSERT_EQ(quorvel::registry::SetString(HKEY_USERS, kKey, "File Location", "C:\\Nav\\address.htm"), ERROR_SUCCESS);
    EXPECT_EQ(quorvel::registry::HivePath(HKEY_USERS), root_ / "registry/hku.reg");

    // Another process reads it, by names in another case, and adds a value this one reads.
    auto read = quorvel::testing::RunTool(CORE_HELPER, {"hku-get",
                                                        ".DEFAULT\\software\\netscape\\netscape navigator"
                                                        "\\ADDRESS BOOK",
                                                        "file location"});
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, "C:\\Nav\\address.htm");
    auto set = quorvel::testing::RunTool(CORE_HELPER, {"hku-set", ".Default\\Software\\Other", "V", "from child"});
    ASSERT_TRUE(set.finished);
    EXPECT_EQ(set.exitCode, 0);
    std::string s;
    // This process has already used the hive, so it has to notice that the file changed since
    // then.
    EXPECT_TRUE(quorvel::registry::GetString(HKEY_USERS, ".default\\software\\other", "v", s));
    EXPECT_EQ(s, "from child");

    // Separate from the current user's hive: neither sees the other's keys.
    ASSERT_EQ(quorvel::registry::SetString(HKEY_CURRENT_USER, "Software\\Mine", "V", "user"), ERROR_SUCCESS);
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_CURRENT_USER, kKey, "File Location", s));
    // Tried without .Default as well: the current user's hive is not a view of that branch.
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Address Book",
                                              "File Location", s));
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_USERS, "Software\\Mine", "V", s));
    EXPECT_FALSE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, kKey, "File Location", s));
    // The files themselves are searched too, because a key stored in the wrong hive could stay
    // hidden behind the calls.
    const std::string users = Slurp(root_ / "registry/hku.reg");
    const std::string user = Slurp(root_ / "registry/hkcu.reg");
    EXPECT_NE(users.find("[HKEY_USERS\\.Default\\Software\\Netscape\\Netscape Navigator\\Address Book]"),
              std::string::npos)
        << users;
    EXPECT_EQ(users.find("Mine"), std::string::npos);
    EXPECT_EQ(user.find("Netscape"), std::string::npos);
    EXPECT_EQ(user.find("HKEY_USERS"), std::string::npos);

    // The predefined key needs no closing and opens its subkeys.
    HKEY k;
    // kKey is passed as one path and opens the deepest key directly, without opening the levels
    // between.
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, kKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    char buf[260] = {};
    DWORD size = sizeof buf, type = 0;
    EXPECT_EQ(RegQueryValueEx(k, "File Location", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(buf, "C:\\Nav\\address.htm");
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_USERS), ERROR_SUCCESS);
}

TEST_F(CoreRegistry, DamagedUsersHiveRefusesChangesAndStaysAsItWas)
{
    const std::string damaged =
        "REGEDIT4\r\n\r\n[HKEY_USERS\\.Default\\Good]\r\n\"A\"=\"1\"\r\nnot a line\r\n"
        "[HKEY_USERS\\.Default\\Also]\r\n\"B\"=dword:00000002\r\n";
    Touch("registry/hku.reg", damaged);
    std::string s;
    // Values on both sides of the bad line can still be read.
    EXPECT_TRUE(quorvel::registry::GetString(HKEY_USERS, ".Default\\Good", "A", s));
    EXPECT_EQ(s, "1");
    DWORD b = 0;
    EXPECT_TRUE(quorvel::registry::GetDword(HKEY_USERS, ".Default\\Also", "B", b));
    EXPECT_EQ(b, 2u);
    const std::string where = quorvel::registry::HivePath(HKEY_USERS).string();
    EXPECT_EQ(quorvel::registry::LoadErrors(HKEY_USERS),
              (std::vector<std::string>{where + ":5: not a key or value line"}));
    EXPECT_EQ(quorvel::registry::SetString(HKEY_USERS, ".Default\\Good", "New", "x"), ERROR_BADDB);
    // Also itself is undamaged, but deleting it would save the whole file and lose the bad line
    // under Good.
    EXPECT_EQ(RegDeleteTree(HKEY_USERS, ".Default\\Also"), ERROR_BADDB);
    auto child = quorvel::testing::RunTool(CORE_HELPER, {"hku-set", ".Default\\Good", "Child", "x"});
    ASSERT_TRUE(child.finished);
    // The child reads the file afresh and finds the damage for itself, so the refusal does not
    // rest on anything this process remembers.
    EXPECT_EQ(child.exitCode, 1);
    EXPECT_EQ(Slurp(quorvel::registry::HivePath(HKEY_USERS)), damaged);
    // The other hives keep working.
    EXPECT_TRUE(quorvel::registry::LoadErrors(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(quorvel::registry::SetString(HKEY_CURRENT_USER, "Software\\Fine", "V", "ok"), ERROR_SUCCESS);
    EXPECT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Fine", "V", "ok"), ERROR_SUCCESS);
}

// Only a hive that is not there is an empty one: a hive whose read fails
// refuses every change with the read's cause and is never saved over.
TEST_F(CoreRegistry, AHiveThatDoesNotReadRefusesChangesAndIsKept)
{
    namespace fs = std::filesystem;
    const fs::path hive = quorvel::registry::HivePath(HKEY_LOCAL_MACHINE);
    struct Case {
        const char* name;
        void (*place)(const fs::path&);
        const char* cause;
    };
    // Both cases get past a check that the path exists and then fail on the read, each with a
    // cause of its own: reading the link's target at offset 0 touches an unmapped address, and a
    // folder has no bytes to read.
    const Case cases[] = {
        {"a read that fails", [](const fs::path& at) { fs::create_symlink("/proc/self/mem", at); },
         "Input/output error"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // In the second round this removes the link of the first and not the file it points to.
        fs::remove_all(hive, ec);
        fs::create_directories(hive.parent_path());
        c.place(hive);
        // symlink_status looks at the link itself. A save that renamed a new file over it would
        // change the type to a regular file, while a check that followed the link would look at
        // its target.
        const auto before = fs::symlink_status(hive).type();
        std::string s;
        EXPECT_FALSE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Any", "A", s));
        // The message has no place in the file, unlike those for damaged lines, since no line was
        // read.
        EXPECT_EQ(quorvel::registry::LoadErrors(HKEY_LOCAL_MACHINE),
                  (std::vector<std::string>{hive.string() + ": " + c.cause}));
        // A hive that cannot be read gets ERROR_CANTREAD, which keeps it apart from one that was
        // read but not understood, ERROR_BADDB.
        EXPECT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "V", "x"), ERROR_CANTREAD);
        EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_CANTREAD);
        EXPECT_EQ(fs::symlink_status(hive).type(), before);
        if (before == fs::file_type::symlink) {
            EXPECT_EQ(fs::read_symlink(hive), "/proc/self/mem");
        }
        // The other hives keep working.
        EXPECT_EQ(quorvel::registry::SetString(HKEY_CURRENT_USER, "Software\\Fine", "V", "ok"), ERROR_SUCCESS);
    }
    // Gone again, it is an empty hive that takes changes.
    fs::remove_all(hive);
    EXPECT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "V", "x"), ERROR_SUCCESS);
    EXPECT_TRUE(quorvel::registry::LoadErrors(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(CoreRegistry, TwoProcessesWritingAtOnceLoseNothing)
{
    using quorvel::process::Start;
    // The helpers write a0 to a499 and b0 to b499, so any name missing at the end is a change that
    // one of them overwrote.
    auto a = Start(CORE_HELPER, {"reg-set", "a", "500"});
    auto b = Start(CORE_HELPER, {"reg-set", "b", "500"});
    ASSERT_TRUE(a.started() && b.started());
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    HKEY k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(values, 1000u);
    RegCloseKey(k);
    int rc = -1;
    auto rows = ReadWithPython(quorvel::registry::HivePath(HKEY_LOCAL_MACHINE), &rc);
    ASSERT_EQ(rc, 0);
    // The set holds each name once: 1000 entries mean 1000 different names, which a count of rows
    // alone would not show.
    std::set<std::string> seen;
    for (auto& r : rows) {
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[2], "sz");
        // The text follows from the name, so a line put together from two values would be noticed.
        EXPECT_EQ(r[3], r[1] + " value");
        seen.insert(r[1]);
    }
    EXPECT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 500; ++i)
        EXPECT_TRUE(seen.count("a" + std::to_string(i)) && seen.count("b" + std::to_string(i))) << i;
}

TEST_F(CoreRegistry, ProcessKilledWhileSavingLeavesOldOrNew)
{
    // A hive large enough that a save takes a while.
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n";
    // A thousand values of a hundred letters make the file larger than 100 kB. The letter depends
    // on the number, so filler27 is a hundred times "b" and any mixed-up text shows.
    for (int i = 0; i < 1000; ++i)
        text += "\"filler" + std::to_string(i) + "\"=\"" + std::string(100, 'a' + i % 26) + "\"\r\n";
    Touch("registry/hklm.reg", text);
    // The fixed seed gives the same row of waiting counts in every run, though the moment each
    // kill arrives still varies.
    std::mt19937 rng(12345);
    auto file = quorvel::registry::HivePath(HKEY_LOCAL_MACHINE);
    DWORD lastGen = 0;
    for (int round = 0; round < 5; ++round) {
        // Each round has its own marker; one left by the round before would end the wait before
        // this helper had saved anything.
        auto marker = root_ / ("saved" + std::to_string(round));
        auto p = quorvel::process::Start(CORE_HELPER, {"reg-churn", marker.string()});
        ASSERT_TRUE(p.started());
        // Killed while saving: after the first save, at a change in the hive's folder (a
        // temporary made, written, renamed) some way into the saves that follow.
        ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
        // Made after the first save, so that only changes of later saves are counted, from 1 to 40
        // of them. The counts are spread so that the kills fall at different steps of a save.
        quorvel::testing::FolderWatch saves(file.parent_path());
        ASSERT_TRUE(saves.WaitChanges(1 + int(rng() % 40)));
        p.Kill(SIGKILL);
        // 128 plus the signal number, here 137, shows that the helper died from the signal and did
        // not end before it.
        EXPECT_EQ(p.Wait(), 128 + SIGKILL);
        // Whatever save was under way, the file holds one that was written whole.
        EXPECT_TRUE(quorvel::registry::LoadErrors(HKEY_LOCAL_MACHINE).empty()) << "round " << round;
        HKEY k;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &k), ERROR_SUCCESS);
        DWORD values = 0;
        RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                        nullptr);
        for (int i = 0; i < 1000; ++i) {
            std::string s;
            // A null subkey reads from the open key itself. The fillers must be intact after every
            // kill, because each save writes them out again together with Gen.
            ASSERT_TRUE(quorvel::registry::GetString(k, nullptr, ("filler" + std::to_string(i)).c_str(), s));
            ASSERT_EQ(s, std::string(100, static_cast<char>('a' + i % 26)));
        }
        RegCloseKey(k);
        DWORD gen = 0;
        bool saved = quorvel::registry::GetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Gen", gen);
        EXPECT_TRUE(saved);
        // The thousand fillers and Gen, which is already there because the helper saved once
        // before making the marker.
        EXPECT_EQ(values, 1001u);
        lastGen = gen;
    }
    EXPECT_GT(lastGen, 0u);
    int rc = -1;
    auto rows = ReadWithPython(file, &rc);
    EXPECT_EQ(rc, 0);
    // The count is taken once more from the bytes on disk, after the last kill, by the separate
    // reader.
    EXPECT_EQ(rows.size(), 1001u);
}

TEST_F(CoreRegistry, AFailedSaveKeepsTheOldHiveAndAnswersItsError)
{
    using namespace quorvel::testing;
    // Saved before any fault is armed, so that there is an old value to fall back to in every
    // round.
    ASSERT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Kept", "before"), ERROR_SUCCESS);
    const auto file = quorvel::registry::HivePath(HKEY_LOCAL_MACHINE);
    const std::string before = Slurp(file);
    for (const StepFault& f : kStepFaults) {
        SCOPED_TRACE(f.step);
        SaveFault::Arm(f.op, "hklm.reg", f.error);
        // The error of the step that failed is the return value itself, where the .ini calls put
        // it in the last error.
        EXPECT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Kept", "after"),
                  static_cast<LONG>(f.error));
        // Exactly one call shows that the armed step was reached, so the error did not come from
        // somewhere else.
        EXPECT_EQ(SaveFault::calls, 1);
        // Disarmed at the end of the attempt, so that the checks below and the next round start
        // without a fault.
        SaveFault::Disarm();
        EXPECT_EQ(Slurp(file), before);
        // Only the hive may be left in its folder; a failed save has to remove its temporary file.
        EXPECT_EQ(Others(file.parent_path(), {"hklm.reg"}), std::vector<std::string>{});
        // The change that was not saved is not kept either.
        std::string value;
        EXPECT_TRUE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Kept", value));
        EXPECT_EQ(value, "before");
    }
    // A full disk as the system reports it, on a small file system of the helper's own.
    auto helper = quorvel::process::Start(CORE_HELPER, {"full-disk", "reg"});
    ASSERT_TRUE(helper.started());
    // No exit code in time becomes -1 and fails, while 77 skips the test, as the helper could not
    // make its file system.
    const int rc = helper.Wait(60000).value_or(-1);
    if (rc == 77) GTEST_SKIP() << "no mount namespace here for a small file system";
    EXPECT_EQ(rc, 0) << "the helper's line above says what the save answered";
}

TEST_F(CoreRegistry, SaveFlushesTheHiveRenamesThenFlushesTheFolder)
{
    Touch("trace/.keep");
    auto trace = quorvel::testing::TraceSaves(CORE_HELPER, {"reg-set", "traced", "1"}, Host("trace"));
    if (!trace.skip.empty()) GTEST_SKIP() << trace.skip;
    EXPECT_EQ(trace.exitCode, 0);
    // As for the .ini files, an empty answer means the hive was flushed, renamed into place and
    // its folder flushed, in that order.
    EXPECT_EQ(quorvel::testing::SaveOrder(trace.lines, "hklm.reg"), "");
}

}  // namespace
