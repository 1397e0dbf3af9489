// The settings holder over a private machine root: profile, network lists, start-up facts.

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"
#include "quorvel/core/strings.h"
#include "quorvel/testing/saves.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace quorvel::admin;
namespace registry = quorvel::registry;

namespace {

// Binary, so line ends are compared as they were written. A file that can't be opened reads as "",
// the same as an empty one.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without these a root process writes into any folder.
bool DropFileCapabilities()
{
    // Process id 0 means the caller itself. glibc offers no wrapper for these calls, hence
    // syscall.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface fills two structures of 32 bits each, so the array must have two
    // elements. The three capabilities cleared below have numbers under 32 and lie in the first.
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    return syscall(SYS_capset, &header, data) == 0;
}

// Gives each test an empty machine root of its own, so that settings stored by one are not loaded
// by the next. Tests write input files and registry values first, then call LoadAll or SaveAll and
// look at the results from outside.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        // The process id keeps parallel runs apart, the counter the tests within one run.
        root_ =
            fs::temp_directory_path() / ("admin_model_options." + std::to_string(getpid()) + "." + std::to_string(++n));
        fs::remove_all(root_);
        fs::create_directories(root_ / "c" / "work");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        // May be set in the caller's environment, or left over if the test that sets it ended
        // early.
        unsetenv("QUORVEL_NO_IPX");
        // C:\work is c/work under the root, so the list files, which are named without a folder,
        // land where work() looks.
        quorvel::path::SetCurrentDirectory("C:\\work");
        UseCompany("Quorvel");
    }
    void TearDown() override
    {
        // The strings are held by pointer to strings_, which dies with the fixture, so the pointer
        // has to go first.
        SetAdminStringsForTest(nullptr);
        // The read-only test may end early with the folder still locked, and then remove_all could
        // not empty it.
        fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    void UseCompany(const std::string& company)
    {
        // String 1314 is the company name, from which brand mode is decided. A line of the table
        // is the number, a tab and the text.
        strings_.Parse("1314\t" + company + "\n");
        SetAdminStringsForTest(&strings_);
    }
    fs::path work() const { return root_ / "c" / "work"; }
    void WriteFile(const char* name, const std::string& text)
    {
        std::ofstream(work() / name, std::ios::binary) << text;
    }
    // Describes the NetWare client that the detection finds: the provider's name and the result of
    // its initialisation, where 0 is success.
    void World(const char* provider, int init)
    {
        fs::create_directories(root_ / "netware");
        std::ofstream(root_ / "netware" / "world.json")
            << "{ \"provider\": \"" << provider << "\", \"clientInit\": " << init << " }";
    }
    // Reads the registry directly, past Options, so a test sees what was really stored. False also
    // tells that the value is absent.
    bool StoredDword(const char* name, DWORD& v)
    {
        return registry::GetDword(HKEY_CURRENT_USER, kSettingsKey, name, v);
    }

    fs::path root_;
    quorvel::strings::Table strings_;
};

}  // namespace

TEST_F(OptionsTest, EmptyProfileGivesDefaults)
{
    Options o;
    o.LoadAll();
    EXPECT_TRUE(o.IsRegistered());
    EXPECT_EQ(o.Timeout.Get(), 5);
    EXPECT_EQ(o.AutoRefreshInterval.Get(), 60);
    EXPECT_TRUE(o.SetIpxHeader.Get());
    EXPECT_FALSE(o.SetSpxHeader.Get());
    EXPECT_EQ(o.NetworkProtocol.Get(), 2);
    EXPECT_TRUE(o.UseSnmp.Get());
    EXPECT_FALSE(o.UseNovell.Get());
    EXPECT_EQ(o.BrowserCommand.Get(), "Not*Defined");
    EXPECT_EQ(o.DefaultPassword.Get(), "pomelo");
    EXPECT_EQ(o.SnmpCommunity.Get(), "fernwork");
    // With no list file, each list still has one entry, its broadcast address.
    ASSERT_EQ(o.IpList.Entries().size(), 1u);
    EXPECT_TRUE(o.IpList.Entries().at("255.255.255.255").enabled);
    ASSERT_EQ(o.IpxList.Entries().size(), 1u);
    EXPECT_TRUE(o.IpxList.Contains("00000000"));
    EXPECT_TRUE(Options::GetProtocols().IsUsable(2));
    EXPECT_TRUE(Options::GetProtocols().IsUsable(6));
    EXPECT_EQ(Options::GetProtocols().Entries().at(6).name, "IPX/SPX");

    // The list follows the chosen protocol: 2 takes the enabled IP entries, 6 the IPX ones, and 0
    // matches neither list and gives an empty set.
    EXPECT_EQ(o.GetBroadcastList(), (std::set<std::string>{"255.255.255.255"}));
    o.NetworkProtocol.Set(6);
    EXPECT_EQ(o.GetBroadcastList(), (std::set<std::string>{"00000000"}));
    o.NetworkProtocol.Set(0);
    EXPECT_TRUE(o.GetBroadcastList().empty());
}

TEST_F(OptionsTest, StoredValuesLoadWithoutRange)
{
    // Far above the 1200 that the dialog accepts; loading takes it all the same, and the range is
    // enforced when the user edits the value.
    registry::SetDword(HKEY_CURRENT_USER, kSettingsKey, "Timeout", 5000);
    registry::SetDword(HKEY_CURRENT_USER, kSettingsKey, "RepeatBroadcast", 7);
    registry::SetString(HKEY_CURRENT_USER, kSettingsKey, "TftpGetFilename", "cio.bin");
    registry::SetString(HKEY_CURRENT_USER, kSettingsKey, "SnmpCommunity", "other");
    // The protocol is the exception: 17 is not in the protocol list, so it falls back to 2.
    registry::SetDword(HKEY_CURRENT_USER, kSettingsKey, "NetworkProtocol", 17);
    Options o;
    o.LoadAll();
    EXPECT_EQ(o.Timeout.Get(), 5000);
    EXPECT_TRUE(o.RepeatBroadcast.Get());
    EXPECT_EQ(o.TftpGetFilename.Get(), "cio.bin");
    EXPECT_EQ(o.SnmpCommunity.Get(), "other");
    EXPECT_EQ(o.NetworkProtocol.Get(), 2);

    // Saving writes the registered options only: never the community, the password or the per-run flags.
    registry::SetString(HKEY_CURRENT_USER, kSettingsKey, "SnmpCommunity", "kept");
    o.SnmpCommunity.Set("changed");
    o.UseSnmp.Set(false);
    o.Timeout.Set(30);
    o.SaveAll();
    std::string community;
    ASSERT_TRUE(registry::GetString(HKEY_CURRENT_USER, kSettingsKey, "SnmpCommunity", community));
    EXPECT_EQ(community, "kept");
    // These reads must fail: the per-run flags have no stored value, although UseSnmp was changed
    // before the save.
    DWORD v = 0;
    EXPECT_FALSE(StoredDword("UseSnmp", v));
    EXPECT_FALSE(StoredDword("UseNovell", v));
    std::string password;
    EXPECT_FALSE(registry::GetString(HKEY_CURRENT_USER, kSettingsKey, "DefaultPassword", password));
    ASSERT_TRUE(StoredDword("Timeout", v));
    EXPECT_EQ(v, 30u);
    ASSERT_TRUE(StoredDword("RepeatBroadcast", v));
    // The stored 7 was loaded as true and is written back as a plain 1.
    EXPECT_EQ(v, 1u);
}

TEST_F(OptionsTest, NetworkListFiles)
{
    // One line for each rule of the reader. A carriage return is dropped, a missing number reads
    // as 0, an empty line is skipped, an overlong line is dropped whole, and a repeated address
    // takes the later values. That makes four entries from five addresses.
    WriteFile("IpAddresses.txt",
              "255.255.255.255 0 0\n"
              "10.0.0.255 1\r\n"
              "10.1.255.255 1 5\n"
              "\n"
              "10.2.255.255 1 0 " +
                  std::string(100, 'x') +
                  "\n"
                  "10.1.255.255 0 9\n"
                  "10.3.255.255 1 99999999999999999999\n");
    WriteFile("NwAddresses.txt", "0000beef 1 3\n");
    Options o;
    o.LoadAll();
    const auto& ip = o.IpList.Entries();
    ASSERT_EQ(ip.size(), 4u);
    EXPECT_FALSE(ip.at("255.255.255.255").enabled);
    EXPECT_TRUE(ip.at("10.0.0.255").enabled);
    EXPECT_EQ(ip.at("10.0.0.255").number, 0);
    EXPECT_FALSE(ip.at("10.1.255.255").enabled);
    EXPECT_EQ(ip.at("10.1.255.255").number, 9);
    EXPECT_FALSE(o.IpList.Contains("10.2.255.255"));
    // The number with twenty digits does not wrap round but stops at the largest int.
    EXPECT_EQ(ip.at("10.3.255.255").number, 2147483647);
    EXPECT_EQ(o.IpxList.Entries().at("0000beef").number, 3);
    // The file is read on top of the defaults: this entry is not in it and stays. The IP default
    // stays too, but its line in the file turned it off.
    EXPECT_TRUE(o.IpxList.Contains("00000000"));
    // Enabled entries only, so the two that were switched off are missing.
    EXPECT_EQ(o.GetBroadcastList(), (std::set<std::string>{"10.0.0.255", "10.3.255.255"}));

    o.IpList.Insert("0.0.0.1", true, 4);
    o.SaveAll();
    // Saving writes a uniform form, whatever was read: sorted by address text, a plain line feed,
    // and the three fields written out even where the number was missing.
    EXPECT_EQ(Slurp(work() / "IpAddresses.txt"),
              "0.0.0.1 1 4\n"
              "10.0.0.255 1 0\n"
              "10.1.255.255 0 9\n"
              "10.3.255.255 1 2147483647\n"
              "255.255.255.255 0 0\n");
    EXPECT_EQ(Slurp(work() / "NwAddresses.txt"), "00000000 1 0\n0000beef 1 3\n");
}

TEST_F(OptionsTest, SaveWithoutLoadAndIntoReadOnlyFolder)
{
    Options fresh;
    // Before LoadAll the options are not registered, so no Timeout reaches the registry, and the
    // lists are still empty.
    fresh.SaveAll();
    EXPECT_EQ(Slurp(work() / "IpAddresses.txt"), "");
    DWORD v;
    EXPECT_FALSE(StoredDword("Timeout", v));

    const std::string old = "10.9.9.255 1 0\n";
    WriteFile("IpAddresses.txt", old);
    // Readable but not writable: the folder can be listed, but no file can be created in it.
    fs::permissions(work(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // The rights are given up in a child process, because this one still needs them to clean up.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!DropFileCapabilities()) _exit(3);
        NetworkList list;
        list.Insert("1.1.1.1", true, 0);
        // The child reports by exit code: 0 when the save was refused as it should be, 1 when it
        // went through. _exit skips the exit handlers and buffers inherited from the test program.
        _exit(WriteNetworkList("IpAddresses.txt", list) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save into a read-only folder must fail (3: could not drop rights)";
    EXPECT_EQ(Slurp(work() / "IpAddresses.txt"), old);
    // A refused save must not leave its temporary file behind either.
    for (const auto& e : fs::directory_iterator(work())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(OptionsTest, NetworkListIsSavedWholeOrNotAtAll)
{
    const std::string old = "10.9.9.255 1 0\n";
    WriteFile("IpAddresses.txt", old);
    // Filled outside the lambda, so each save the helper makes writes the same list and can be
    // compared with one expected text.
    NetworkList list;
    list.Insert("1.1.1.1", true, 0);
    quorvel::testing::ExpectSaveWholeUnderFaults([&] { return WriteNetworkList("IpAddresses.txt", list); },
                                                 work() / "IpAddresses.txt", old, "1.1.1.1 1 0\n");
}

TEST_F(OptionsTest, BrandModeAndModelColumn)
{
    struct Case {
        const char* company;
        bool brand;
    };
    // The start of the name decides, in capitals or not: "quo" is enough, "qu" is too short, and a
    // leading space spoils the match.
    const Case cases[] = {{"Quorvel", true},   {"QUORVEL Ltd", true}, {"quo", true},
                          {" quorvel", false}, {"qu", false},         {"Dravel", false}};
    for (const Case& c : cases) {
        UseCompany(c.company);
        EXPECT_EQ(IsBrandMode(), c.brand) << c.company;
    }

    // Stored beforehand so that both modes meet the same value. Without the brand the column is
    // neither loaded nor saved: it shows its default of 150, and the 5 set later does not replace
    // the 999.
    registry::SetDword(HKEY_CURRENT_USER, kSettingsKey, "WidthModelName", 999);
    UseCompany("Dravel");
    Options plain;
    plain.LoadAll();
    EXPECT_EQ(plain.WidthModelName.Get(), 150);
    plain.WidthModelName.Set(5);
    plain.SaveAll();
    DWORD v = 0;
    ASSERT_TRUE(StoredDword("WidthModelName", v));
    EXPECT_EQ(v, 999u);

    UseCompany("QUORVEL Ltd");
    // With the brand the same column takes part again: 999 is loaded and 5 is written.
    Options brand;
    brand.LoadAll();
    EXPECT_EQ(brand.WidthModelName.Get(), 999);
    brand.WidthModelName.Set(5);
    brand.SaveAll();
    ASSERT_TRUE(StoredDword("WidthModelName", v));
    EXPECT_EQ(v, 5u);
}

TEST_F(OptionsTest, NetwareClientDetection)
{
    struct Case {
        const char* provider;
        int init;
        bool present;
    };
    // Both conditions have to hold: the initialisation gives 0, and the name is one of the known
    // ones to the letter. The underscore form passes, the same name with a space or in small
    // letters does not.
    const Case cases[] = {{"NetWare Services", 1, false},
                          {"NetWare Services", 0, true},
                          {"Novell_NetWare", 0, true},
                          {"Novell NetWare", 0, false},
                          {"netware services", 0, false}};
    // Runs before the first World call, so there is no description of a client at all.
    Options none;
    none.LoadAll();
    EXPECT_FALSE(none.UseNovell.Get());
    for (const Case& c : cases) {
        World(c.provider, c.init);
        EXPECT_EQ(IsNovellClientPresent(), c.present) << c.provider << " " << c.init;
    }
    World("NetWare Services", 1);
    Options o;
    o.LoadAll();
    EXPECT_FALSE(o.UseNovell.Get());
}

TEST_F(OptionsTest, WithoutIpxAStoredSixStays)
{
    setenv("QUORVEL_NO_IPX", "1", 1);
    EXPECT_FALSE(IsProtocolUsable(6));
    EXPECT_TRUE(IsProtocolUsable(2));
    EXPECT_FALSE(IsProtocolUsable(0));
    registry::SetDword(HKEY_CURRENT_USER, kSettingsKey, "NetworkProtocol", 6);
    Options o;
    o.LoadAll();
    // Unlike an unknown number such as 17, a stored 6 is kept: the protocol is still in the list,
    // just marked as not usable. The user's choice thus survives a start without IPX.
    EXPECT_EQ(o.NetworkProtocol.Get(), 6);
    EXPECT_FALSE(Options::GetProtocols().IsUsable(6));
    EXPECT_TRUE(Options::GetProtocols().Contains(6));
    // The environment belongs to the whole process and would carry over to later tests.
    unsetenv("QUORVEL_NO_IPX");
}

TEST_F(OptionsTest, BrowserCommandFromTheMachine)
{
    {
        Options o;
        // The empty name is the key's default value. Here it holds a number instead of a string,
        // and the browser command keeps its placeholder.
        registry::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\http\\shell\\open\\command", "", 5);
        o.LoadAll();
        EXPECT_EQ(o.BrowserCommand.Get(), "Not*Defined");
    }
    registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\http\\shell\\open\\command", "",
                        "\"C:\\Browser\\browse.exe\" \"%1\"");
    std::string command;
    ASSERT_TRUE(ReadDefaultBrowserCommand(command));
    // Handed on exactly as stored, with the quotes and the %1.
    EXPECT_EQ(command, "\"C:\\Browser\\browse.exe\" \"%1\"");
    Options o;
    o.LoadAll();
    EXPECT_EQ(o.BrowserCommand.Get(), command);

    // 300 characters are too many. The failed read also empties `command`, which still held the
    // good value from above.
    registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\http\\shell\\open\\command", "", std::string(300, 'b'));
    EXPECT_FALSE(ReadDefaultBrowserCommand(command));
    EXPECT_EQ(command, "");
}

TEST_F(OptionsTest, CopiesAndApply)
{
    Options& global = GlobalOptions();
    global.Timeout.Set(42);
    global.IpList.Insert("10.5.5.255", true, 0);
    // With true the new object starts from the global settings, lists included; without it, from
    // the built-in defaults.
    Options copy(true);
    EXPECT_EQ(copy.Timeout.Get(), 42);
    EXPECT_TRUE(copy.IpList.Contains("10.5.5.255"));
    Options defaults;
    EXPECT_EQ(defaults.Timeout.Get(), 5);

    copy.Timeout.Set(77);
    copy.UseSnmp.Set(false);
    copy.IpList.Insert("10.6.6.255", false, 2);
    // Apply does two things: it copies the values into the global object and saves them. UseSnmp
    // goes across as well, although it is not among the stored settings.
    copy.Apply();
    EXPECT_EQ(global.Timeout.Get(), 77);
    EXPECT_FALSE(global.UseSnmp.Get());
    EXPECT_TRUE(global.IpList.Contains("10.6.6.255"));
    EXPECT_NE(Slurp(work() / "IpAddresses.txt").find("10.6.6.255 0 2\n"), std::string::npos);
    // The global object outlives this test, so the flag is set back for the later ones.
    global.UseSnmp.Set(true);
}

#include "quorvel/admin/model/firmware_params.h"

TEST_F(OptionsTest, FirmwarePullValuesGoThroughTheSettings)
{
    Options& global = GlobalOptions();
    global.TftpGetFilename.Set("cio.bin");
    global.FirmwareIpAddress.Set("10.0.0.5");
    global.NwGetFilename.Set("bio.bin");
    global.FirmwareNwHost.Set("FS1");

    // Reads its start values from the global settings as it is made, so those have to be set
    // first. The password isn't taken from there and begins empty.
    TftpGetParams tftp;
    EXPECT_EQ(tftp.FileName.Get(), "cio.bin");
    EXPECT_EQ(tftp.TftpServer.GetText(), "10.0.0.5");
    EXPECT_EQ(tftp.ServerPassword.Get(), "");
    tftp.FileName.Set("bps.bin");
    ASSERT_TRUE(tftp.TftpServer.SetText("127.0.0.9"));
    tftp.Save();
    EXPECT_EQ(global.TftpGetFilename.Get(), "bps.bin");
    // Save puts the address back as text, the form in which the settings keep it.
    EXPECT_EQ(global.FirmwareIpAddress.Get(), "127.0.0.9");

    NwGetParams nw;
    EXPECT_EQ(nw.FileName.Get(), "bio.bin");
    EXPECT_EQ(nw.NwHost.Get(), "FS1");
    nw.NwHost.Set("FS2");
    nw.Save();
    EXPECT_EQ(global.FirmwareNwHost.Get(), "FS2");
    // Saving the NetWare values leaves the file name of the TFTP pull alone.
    EXPECT_EQ(global.TftpGetFilename.Get(), "bps.bin");
}
