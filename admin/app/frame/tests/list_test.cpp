// The device list and the filter tree in the main window, without the network:
// the sort keys, the selection kept across refills, the update rules, the
// columns and menus by brand mode, and the filter tree's refusals.
#include "quorvel/admin/testing/frame.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/core/strings.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenuBar>

using namespace quorvel::admin::frametest;

namespace {

void Select(app::TelvarView& view, const std::vector<int>& rows, int focus) { view.SelectItems(rows, focus); }

bool Enabled(app::CMainFrame& frame, int command)
{
    frame.UpdateCommandUI();
    for (QAction* a : frame.findChildren<QAction*>())
        if (a->objectName() == QString::number(command)) return a->isEnabled();
    ADD_FAILURE() << "no action " << command;
    return false;
}

struct SortCase {
    int column;
    int clicks;
    std::vector<std::string> names;
};

}  // namespace

TEST(AdminAppList, SortKeysOrderBytesAndAddressesAndASecondClickReverses)
{
    Frame f(
        {Record("10.0.0.10", "b"), Record("10.0.0.9", "B"), Record("10.0.0.2", "a"), Record("10.0.0.11", "\xE9t\xE9")});
    // Key 1 at the start: names as unsigned bytes, so "B" < "a" < "b" < 0xE9.
    EXPECT_EQ(Names(f.View()), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9t\xC3\xA9"}));
    const SortCase cases[] = {
        {0, 1, {"\xC3\xA9t\xC3\xA9", "b", "a", "B"}},  // the same column again: reversed
        {1, 1, {"a", "B", "b", "\xC3\xA9t\xC3\xA9"}},  // the address by its sortable form: .2 .9 .10 .11
        {1, 1, {"\xC3\xA9t\xC3\xA9", "b", "B", "a"}},
    };
    for (const SortCase& c : cases) {
        for (int i = 0; i < c.clicks; ++i) f.View().header()->sectionClicked(c.column);
        EXPECT_EQ(Names(f.View()), c.names) << "column " << c.column;
    }
    EXPECT_EQ(f.List().GetSortKey(), -2);
    // A refill keeps the key.
    f.frame->UpdateAllViews();
    EXPECT_EQ(Names(f.View()), cases[2].names);
}

TEST(AdminAppList, SortsBeforeOnTheRecords)
{
    App();
    TftpAddress nine = Record("10.0.0.9", "x"), ten = Record("10.0.0.10", "x");
    EXPECT_TRUE(SortsBefore(nine, ten, 2, true));
    EXPECT_FALSE(SortsBefore(nine, ten, -2, true));
    TftpAddress upper = Record("10.0.0.1", "B"), lower = Record("10.0.0.2", "a");
    EXPECT_TRUE(SortsBefore(upper, lower, 1, false));
    EXPECT_FALSE(SortsBefore(lower, upper, 1, false));
}

TEST(AdminAppList, SelectionMemoryKeepsNamesAndTheFocus)
{
    Frame f(
        {Record("10.0.0.1", "TWIN"), Record("10.0.0.2", "OTHER"), Record("10.0.0.3", "TWIN"), Record("10.0.0.4", "")});
    // Rows by name: OTHER, TWIN, TWIN, "" sorts first.
    ASSERT_EQ(Names(f.View()), (std::vector<std::string>{"", "OTHER", "TWIN", "TWIN"}));
    Select(f.View(), {2}, 2);
    f.frame->UpdateAllViews();
    EXPECT_EQ(f.View().SelectedItems(), (std::vector<int>{2, 3}));  // both twins
    EXPECT_EQ(f.View().FocusedItem(), 3);                           // the last of the focused name

    // An empty name is not remembered.
    Select(f.View(), {0}, 0);
    f.frame->UpdateAllViews();
    EXPECT_TRUE(f.View().SelectedItems().empty());

    // A deleted record's row goes; the others keep their selection.
    Select(f.View(), {1, 2}, 1);
    f.doc.Devices().RemoveDevice("10.0.0.1");
    f.frame->UpdateAllViews();
    EXPECT_EQ(Names(f.View()), (std::vector<std::string>{"", "OTHER", "TWIN"}));
    EXPECT_EQ(f.View().SelectedItems(), (std::vector<int>{1, 2}));
    EXPECT_EQ(f.List().GetDeviceCountText(), "Devices: 3");
}

TEST(AdminAppList, UpdateRulesFollowTheSelectionAndTheFamily)
{
    TftpAddress home = Record("10.0.0.1", "HOME");
    home.homePage = true;
    home.homePageAddress = "10.0.0.1";
    TftpAddress kt900 = Record("10.0.0.2", "KT900", kFamilyIp, "00:80:77:00:00:02", 2183);
    kt900.homePage = true;
    Frame f({home, kt900, Record("10.0.0.3", "PLAIN")});
    app::CMainFrame& w = *f.frame;
    ASSERT_EQ(Names(f.View()), (std::vector<std::string>{"HOME", "KT900", "PLAIN"}));

    struct Rule {
        std::vector<int> rows;
        int command;
        bool enabled;
    };
    const Rule rules[] = {
        {{}, cmd::kConfigure, false},
        {{}, cmd::kDeleteDevice, false},
        {{}, cmd::kSearch, true},
        {{}, cmd::kSetupUnconfigured, false},
        {{0}, cmd::kConfigure, true},
        {{0}, cmd::kGetStatus, true},
        {{0}, cmd::kHomePage, true},
        {{2}, cmd::kHomePage, false},
        {{1}, cmd::kLoadFirmware, false},  // the one model that takes no firmware from here
        {{0, 1}, cmd::kConfigure, false},
        {{0, 1}, cmd::kDeleteDevice, true},
        {{0, 1}, cmd::kLoadFirmware, false},  // no firmware pull plugged into this window
        {{0}, cmd::kPreferences, false},      // nor a preferences handler
        {{0}, cmd::kHelpFinder, true},
    };
    for (const Rule& r : rules) {
        Select(f.View(), r.rows, r.rows.empty() ? -1 : r.rows.front());
        EXPECT_EQ(Enabled(w, r.command), r.enabled) << "command " << r.command << " rows " << r.rows.size();
    }

    // Set-up needs an unconfigured server and the IP list.
    f.doc.AddUnconfiguredServer({"00:80:77:09:09:09", 0, 0, 0});
    f.frame->UpdateAllViews();
    EXPECT_TRUE(Enabled(w, cmd::kSetupUnconfigured));
    EXPECT_EQ(f.List().GetUnconfiguredCountText(), "Unconfigured: 1");
    EXPECT_EQ(w.UnconfiguredPaneText().toStdString(), "Unconfigured: 1");
    EXPECT_EQ(w.DevicesPaneText().toStdString(), "Devices: 3");

    // A plugged-in command follows its own rule.
    bool ran = false, allowed = false;
    w.SetCommandHandler(
        cmd::kPreferences, [&] { ran = true; }, [&] { return allowed; });
    EXPECT_FALSE(Enabled(w, cmd::kPreferences));
    allowed = true;
    EXPECT_TRUE(Enabled(w, cmd::kPreferences));
    w.SendMessage(ui::WM_COMMAND, cmd::kPreferences, 0);
    EXPECT_TRUE(ran);

    // Delete asks nothing and keeps the document's other records.
    Select(f.View(), {0, 2}, 0);
    w.SendMessage(ui::WM_COMMAND, cmd::kDeleteDevice, 0);
    EXPECT_EQ(Names(f.View()), (std::vector<std::string>{"KT900"}));
    EXPECT_TRUE(f.doc.IsModified());
}

TEST(AdminAppList, BrandAndPlainColumns)
{
    {
        Frame f({Record("10.0.0.1", "A")});
        ASSERT_TRUE(IsBrandMode());
        std::vector<std::string> titles;
        for (int c = 0; c < f.View().model()->columnCount(); ++c)
            titles.push_back(f.View().model()->headerData(c, Qt::Horizontal).toString().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"Node Name", "Node Address", "Printer Status", "Printer Type",
                                                    "Node Type", "Location", "Node Firmware Ver."}));
        EXPECT_TRUE(DeviceList::ContextMenuHasConsole(true, true));
        EXPECT_FALSE(DeviceList::ContextMenuHasConsole(true, false));
    }
    // Another maker's table: plain mode, six columns and no printer type.
    strings::Table plain;
    plain.Parse("1314\tAcme\n57344\tMarovin32\n");
    SetAdminStringsForTest(&plain);
    {
        Frame f({Record("10.0.0.1", "A")});
        EXPECT_FALSE(IsBrandMode());
        std::vector<std::string> titles;
        for (int c = 0; c < f.View().model()->columnCount(); ++c)
            titles.push_back(f.View().model()->headerData(c, Qt::Horizontal).toString().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Address", "Front Panel", "Model Type", "Location",
                                                    "Firmware Version"}));
        EXPECT_FALSE(DeviceList::ContextMenuHasConsole(false, true));
    }
    SetAdminStringsForTest(nullptr);
}

TEST(AdminAppList, FilterTreeRefusesTheRootAndAnUnusableFamily)
{
    Frame f({Record("10.0.0.1", "A")});
    app::NetworkView& tree = *f.frame->GetFilterView();
    QTreeWidgetItem* root = tree.Root();
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* ip = root->child(0);
    QTreeWidgetItem* ipx = root->child(1);
    EXPECT_EQ(ip->text(0).toStdString(), "TCP/IP");
    EXPECT_EQ(ipx->text(0).toStdString(), "IPX/SPX");
    // Without IPX (QUORVEL_NO_IPX=1 for this test): the unusable icon.
    EXPECT_EQ(ip->data(0, ui::kIconPositionRole).toInt(), app::IconSet::kCurrentFamily);
    EXPECT_EQ(ipx->data(0, ui::kIconPositionRole).toInt(), app::IconSet::kUnusableFamily);
    EXPECT_EQ(root->data(0, ui::kIconPositionRole).toInt(), app::IconSet::kFilters);

    tree.setCurrentItem(ip);
    ASSERT_EQ(tree.currentItem(), ip);
    tree.setCurrentItem(root);
    EXPECT_EQ(tree.currentItem(), ip);
    tree.setCurrentItem(ipx);
    EXPECT_EQ(tree.currentItem(), ip);
    EXPECT_EQ(f.frame->GetFilter(), kFamilyIp);

    // The root never collapses, by the program or by the user.
    root->setExpanded(false);
    EXPECT_TRUE(root->isExpanded());
    tree.collapseAll();
    EXPECT_TRUE(root->isExpanded());
}

TEST(AdminAppList, MainMenuLosesConfigurePrinterWithoutAConsole)
{
    Frame f({Record("10.0.0.1", "A")});
    auto hasConsole = [&] {
        for (QAction* menu : f.frame->menuBar()->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->objectName() == QString::number(cmd::kConfigurePrinter) && a->isVisible()) return true;
        return false;
    };
    f.frame->UpdateConsoleMenu();
    EXPECT_FALSE(hasConsole());
}
