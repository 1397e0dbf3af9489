// The other programs the main window starts: the printer console with its four
// words, the home page, the status program; and the console path's rule.
#include "quorvel/admin/testing/frame.h"

#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/console_launch.h"
#include "quorvel/ui/services.h"

#include <QMenuBar>

#include <fstream>

using namespace quorvel::admin::frametest;

namespace {

// Checks which programs and pages the main window asks the ui services to open. Word builders and
// path rules are called directly, while the launches themselves run with the services scripted,
// and Calls then picks the recorded entries of one kind. The order matters: UseScript and
// ClearRecord come before the action, UseProduct after the last check. The console path sits in
// the program profile and outlives a window, so the tests that set it end by writing null.
std::vector<ui::RecordEntry> Calls(const char* kind)
{
    std::vector<ui::RecordEntry> out;
    for (const ui::RecordEntry& e : ui::Record())
        if (e.kind == kind) out.push_back(e);
    return out;
}

// Looks one level deep, in the menu bar's own menus, and matches the command number kept as the
// object name. A hidden action counts as absent.
bool MenuHas(app::CMainFrame& frame, int command)
{
    for (QAction* menu : frame.menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->objectName() == QString::number(command) && a->isVisible()) return true;
    return false;
}

void SetConsolePath(const char* path) { ProgramProfile().WriteProfileString(kConsoleSection, kConsolePathEntry, path); }

}  // namespace

TEST(AdminAppLaunch, ConsoleWordsForEachKindOfRecord)
{
    App();
    TftpAddressMap devices;
    TftpAddress ip = Record("10.0.0.5", "LAB", kFamilyIp, "00:80:77:00:00:05");
    TftpAddress ipxTwin = Record("00000001:00007f000005", "LAB", kFamilyIpx, "00:80:77:00:00:05");
    TftpAddress ipxAlone = Record("00000001:00007f000006", "OLD", kFamilyIpx, "00:80:77:00:00:06");
    // A twin of hardware type 0 is no twin.
    TftpAddress untyped = Record("10.0.0.6", "OLD", kFamilyIp, "00:80:77:00:00:06", 0);
    // The map gets copies while the cases pass the local records, so a twin has to be found by its
    // contents and not by pointer.
    for (const TftpAddress* r : {&ip, &ipxTwin, &ipxAlone, &untyped}) devices.AddCopy(*r);

    struct Case {
        const TftpAddress* record;
        std::vector<std::string> words;
    };
    // Word order is family digit, IP address, IPX address, node name. The IPX record of a pair
    // still carries its twin's IP address in the second word. ipxAlone shares name and hardware
    // address with untyped, yet keeps 0.0.0.0.
    const Case cases[] = {
        {&ip, {"-2", "-10.0.0.5", "-00000001:00007f000005", "-LAB"}},
        {&ipxTwin, {"-6", "-10.0.0.5", "-00000001:00007f000005", "-LAB"}},
        {&ipxAlone, {"-6", "-0.0.0.0", "-00000001:00007f000006", "-OLD"}},
        {nullptr, {"-0", "-0.0.0.0", "-00000000:000000000000", "-"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ConsoleArguments(c.record, devices), c.words);

    // A node name cannot split into more words, nor pass for the password switch.
    TftpAddress tricky = Record("10.0.0.7", "A B -1", kFamilyIp, "00:80:77:00:00:07");
    tricky.nodeName = "A B -1";
    // Only the spaces change; the inner dash stays, harmless once it no longer starts a word.
    EXPECT_EQ(ConsoleArguments(&tricky, devices).back(), "-A_B_-1");
    EXPECT_EQ(ConsoleWord("a\tb\nc\x7f"), "a_b_c_");
}

TEST(AdminAppLaunch, ConsolePathRuleAndTheMenu)
{
    App();
    struct Case {
        const char* path;
        bool kept;
    };
    // This test creates no file, so the rule judges the text alone: the .exe ending is needed, in
    // either case.
    const Case cases[] = {{"", false}, {"C:\\T\\tessik", false}, {"C:\\T\\T.EXE", true}, {"c:\\t\\t.exe", true}};
    for (const Case& c : cases) {
        SetConsolePath(c.path);
        EXPECT_EQ(GetConsolePath().has_value(), c.kept) << c.path;
        if (c.kept) {
            EXPECT_EQ(*GetConsolePath(), c.path);
        }
        // A new window for each case, so a menu cut down for a refused path cannot affect the next
        // one.
        Frame f({Record("10.0.0.1", "A")});
        f.frame->UpdateConsoleMenu();
        EXPECT_EQ(MenuHas(*f.frame, cmd::kConfigurePrinter), c.kept) << c.path;
    }
    SetConsolePath(nullptr);
}

TEST(AdminAppLaunch, ConsoleAndHomePageGoThroughTheServices)
{
    TftpAddress home = Record("10.0.0.5", "LAB", kFamilyIp, "00:80:77:00:00:05", 2184);
    home.homePage = true;
    home.homePageAddress = "10.0.0.5";
    Frame f({home});
    // The console's file under the machine root.
    std::filesystem::create_directories(Root().Path() / "c" / "t");
    // The stored path C:\T\T.EXE has to reach this lower-case file, with the drive letter standing
    // as a folder.
    const auto console = Root().Path() / "c" / "t" / "t.exe";
    std::ofstream(console) << "#!/bin/sh\n";
    // A file written through ofstream has no execute bit of its own.
    std::filesystem::permissions(console, std::filesystem::perms::owner_all);
    SetConsolePath("C:\\T\\T.EXE");
    ui::UseScript({});
    ui::ClearRecord();
    // Both commands below act on the selected record, so the selection comes first.
    f.View().SelectItems({0}, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kHomePage, 0);
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigurePrinter, 0);
    const auto urls = Calls("url");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text.toStdString(), "http://10.0.0.5");
    const auto launches = Calls("launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].text.endsWith("t.exe")) << launches[0].text.toStdString();
    // The list holds this one IP record and no IPX twin, hence the zeros in the third word.
    EXPECT_EQ(launches[0].args, (QStringList{"-2", "-10.0.0.5", "-00000000:000000000000", "-LAB"}));

    // Without the file: one box, nothing started.
    std::filesystem::remove(console);
    // Without this the earlier launch would still be in the record and the empty check would fail.
    ui::ClearRecord();
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigurePrinter, 0);
    EXPECT_TRUE(Calls("launch").empty());
    ASSERT_EQ(Calls("messagebox").size(), 1u);
    EXPECT_EQ(Calls("messagebox")[0].text.toStdString(), "Unable to configure printer");
    ui::UseProduct();
    SetConsolePath(nullptr);
}

TEST(AdminAppLaunch, StatusProgramOnlyByItsAbsolutePath)
{
    App();
    const ui::AppProfile profile = ProgramProfile();
    profile.WriteProfileInt("Settings", kStatusShownEntry, 1);
    profile.WriteProfileInt("Settings", kStatusCheckEntry, 0);
    // Due means the shown mark is missing or the check entry is 1: shown 1 with check 0 gives
    // false, and each of the two changes below turns it true.
    EXPECT_FALSE(StatusProgramDue(profile));
    profile.WriteProfileString("Settings", kStatusShownEntry, nullptr);
    EXPECT_TRUE(StatusProgramDue(profile));
    profile.WriteProfileInt("Settings", kStatusShownEntry, 1);
    profile.WriteProfileInt("Settings", kStatusCheckEntry, 1);
    EXPECT_TRUE(StatusProgramDue(profile));

    // Half of 600 and half of 450, each behind a dash. With left and top at 0 this case does not
    // show how they enter the result.
    EXPECT_EQ(StatusProgramArguments(0, 0, 600, 450), (std::vector<std::string>{"-300", "-225"}));
    // No file beside the program, a relative folder: nothing to start.
    quorvel::testing::TempDir folder("oskin");
    EXPECT_FALSE(StatusProgramPath(folder.Path()).has_value());
    EXPECT_FALSE(StatusProgramPath("relative/folder").has_value());
    std::ofstream(folder / kStatusProgramName) << "x";
    ASSERT_TRUE(StatusProgramPath(folder.Path()).has_value());
    EXPECT_EQ(*StatusProgramPath(folder.Path()), folder / kStatusProgramName);

    ui::UseScript({});
    ui::ClearRecord();
    StartStatusProgram(folder.Path(), 0, 0, 600, 450);
    const auto launches = Calls("launch");
    ASSERT_EQ(launches.size(), 1u);
    // The whole path is compared, since a bare name would leave the choice of program to a search.
    EXPECT_EQ(launches[0].text.toStdString(), (folder / kStatusProgramName).string());
    EXPECT_EQ(launches[0].args, (QStringList{"-300", "-225"}));
    ui::UseProduct();
}
