// The setting list in the program against psim: the rows a page lists, the
// repaint without a reset, the update column around a send, the title, the
// overview's picture and the tray.
#include "list_fixture.h"
#include "quorvel/console/app/document.h"

#include <QHeaderView>
#include <QMenu>

namespace listtest {
namespace {

TEST_F(ListTest, PagesRepaintAndTitle)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL6") p["tray2"] = "";
        if (p.value("name").toString() == "QL7") p["media_path_type"] = 5;
        if (p.value("name").toString() == "QL1") p["objects"] = QJsonObject{{"1.3.6.1.2.1.43.5.1.1.13.1", 4}};
    }));
    {
        CConsoleApp app(Words("127.0.0.16", "QL6", "-1"));
        ASSERT_TRUE(app.InitInstance());
        app.Document().UpdateAllViews(nullptr, kHintTraySetup);
        const auto rows = List(app)->ListModel()->Rows();
        EXPECT_TRUE(Has(rows, 13));
        EXPECT_TRUE(Has(rows, 20002));
        EXPECT_FALSE(Has(rows, 18));
        EXPECT_FALSE(Has(rows, 20003));
        ShotOnFailure(app.Frame(), "tray-setup-code6");
    }
    {
        CConsoleApp app(Words("127.0.0.17", "QL7", "-1"));
        ASSERT_TRUE(app.InitInstance());
        app.Document().UpdateAllViews(nullptr, kHintPrinterSetup);
        const auto rows = List(app)->ListModel()->Rows();
        EXPECT_FALSE(Has(rows, 80));
        EXPECT_FALSE(Has(rows, 81));
        EXPECT_TRUE(Has(rows, 1));
    }
    ASSERT_EQ(
        "ok",
        r.Control(
            R"({"device": "127.0.0.17", "objects": {"1.3.6.1.2.1.43.13.4.1.9.1.1": {"type": "integer", "value": 3}}})"));
    {
        CConsoleApp app(Words("127.0.0.17", "QL7", "-1"));
        ASSERT_TRUE(app.InitInstance());
        app.Document().UpdateAllViews(nullptr, kHintPrinterSetup);
        const auto rows = List(app)->ListModel()->Rows();
        EXPECT_TRUE(Has(rows, 80));
        EXPECT_TRUE(Has(rows, 81));
        // The same page again repaints; another page rebuilds.
        int resets = 0;
        QObject::connect(List(app)->ListModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        app.Document().UpdateAllViews(nullptr, kHintPrinterSetup);
        app.Document().UpdateAllViews(nullptr, kHintRedraw);
        EXPECT_EQ(0, resets);
        app.Document().UpdateAllViews(nullptr, kHintPageSetup);
        EXPECT_EQ(1, resets);
        EXPECT_EQ(2, List(app)->ListedPage());
    }
    {
        // A locked panel shows in the title.
        CConsoleApp app(Words("127.0.0.11", "QL1", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_EQ(4, app.Settings().GetCurrentInteger(10));
        app.Document().UpdateAllViews(nullptr, kHintRedraw);
        const QString title = app.Frame()->windowTitle();
        EXPECT_TRUE(title.startsWith("[READY]  Quorvel QL-4450  ")) << title.toStdString();
        EXPECT_TRUE(title.endsWith("  \"Panel Locked\"")) << title.toStdString();
        // Send on a locked panel: the words, nothing sent.
        const std::size_t sets = Sets(r, "QL1").size();
        ScriptBoxes({"ok"});
        app.Document().UpdateAllViews(nullptr, kHintSendCurrent);
        EXPECT_EQ(std::vector<std::string>{ConsoleText(61420).toStdString()}, BoxTexts());
        EXPECT_EQ(sets, Sets(r, "QL1").size());
        ShotOnFailure(app.Frame(), "locked-title");
    }
}

TEST_F(ListTest, UpdateColumnAroundASend)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.10", "QL0", "-1"));
    ASSERT_TRUE(app.InitInstance());
    app.Document().UpdateAllViews(nullptr, kHintPageSetup);
    EXPECT_EQ("Orientation", CellOf(app, 8, kColumnItem));
    EXPECT_EQ("Portrait", CellOf(app, 8, kColumnCurrent));
    EXPECT_EQ("", CellOf(app, 8, kColumnUpdate));
    app.Settings().GetItem(8).SetUpdateInteger(2);
    EXPECT_EQ("Landscape", CellOf(app, 8, kColumnUpdate)) << "cells are computed when asked";
    app.Document().UpdateAllViews(nullptr, kHintSendCurrent);
    ASSERT_TRUE(SpinUntil([&] { return !Sets(r, "QL0").empty() && !app.Settings().AnyChanged(); }));
    ASSERT_TRUE(Settle(app));
    EXPECT_EQ("", CellOf(app, 8, kColumnUpdate));
    EXPECT_EQ("Landscape", CellOf(app, 8, kColumnCurrent));
    EXPECT_TRUE(BoxTexts().empty());
    // The send was followed by a full refresh: psim saw GETs after the SET.
    auto all = Requests(r, "QL0");
    EXPECT_EQ("get", all.back().value("pdu").toString().toStdString());
    // Selecting a row names it to the other views; a click ends with the clicked row.
    status->hints.clear();
    CYLMListView* list = List(app);
    list->selectRow(1);
    ASSERT_FALSE(status->hints.empty());
    EXPECT_EQ(list->ListModel()->Rows()[1], status->hints.back());
    ShotOnFailure(app.Frame(), "update-column");
}

TEST_F(ListTest, OverviewPicture)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.12", "QL2", "-1"));
    ASSERT_TRUE(app.InitInstance());
    ASSERT_EQ(2, app.Document().familyCode);
    app.Document().overview = TRUE;
    app.Document().UpdateAllViews(nullptr, kHintOverview);
    EXPECT_EQ("16 Pages Per Minute (mono)", CellOf(app, 20004, kColumnCurrent));
    EXPECT_EQ("4 Pages Per Minute (color)", CellOf(app, 20005, kColumnCurrent));
    EXPECT_EQ("Tray Status", CellOf(app, 20002, kColumnItem));
    CYLMListView* list = List(app);
    EXPECT_EQ(145, list->columnWidth(0));
    EXPECT_EQ(180, list->columnWidth(1));
    EXPECT_EQ(180, list->columnWidth(2));
    EXPECT_EQ("Current Value", list->model()->headerData(1, Qt::Horizontal).toString());
    app.Frame()->resize(760, 520);
    QApplication::processEvents();
    app.Frame()->grab().save(ShotPath("tessik-list-overview.png"));
    // A grid line below the last row, one pixel left of the first column's edge.
    const QImage shot = list->viewport()->grab().toImage();
    const int x = list->columnWidth(0) - 1;
    const int y = shot.height() - 3;
    EXPECT_NE(shot.pixelColor(x + 3, y), shot.pixelColor(x, y)) << "no vertical grid line below the rows";
}

std::vector<ui::RecordEntry> Trays()
{
    std::vector<ui::RecordEntry> out;
    for (const auto& e : ui::Record())
        if (e.kind == "tray") out.push_back(e);
    return out;
}

TEST_F(ListTest, Tray)
{
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* f = app.Frame();
    CYLMListView* list = List(app);
    const QSize size = f->frameGeometry().size();
    ui::ClearRecord();
    f->SendMessage(ui::WM_COMMAND, ID_ADD_TO_TRAY);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(list->InTray());
    auto trays = Trays();
    ASSERT_EQ(1u, trays.size());
    EXPECT_EQ(UINT(ui::TrayAction::Add), trays[0].type);
    EXPECT_EQ((QStringList{"1", QString::number(WM_TRAY_NOTIFY), "128"}), trays[0].args);
    EXPECT_EQ(f->windowTitle(), trays[0].text) << "no & in it";

    // A warning on the printer: the refresh changes the icon.
    ASSERT_EQ(
        "ok",
        r.Control(
            R"({"device": "127.0.0.21", "objects": {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0": {"type": "integer", "value": 64}}})"));
    ui::ClearRecord();
    // The tray menu at a right click; its Refresh reaches the document.
    list->PostMessage(WM_TRAY_NOTIFY, kTrayIconId, kMouseRightDown);
    QMenu* menu = f->TrayMenu();
    ASSERT_TRUE(SpinUntil([&] { return menu->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(f->isVisible()) << "menu";
    EXPECT_TRUE(list->InTray()) << "menu";
    std::vector<std::string> items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items.push_back(a->objectName().toStdString());
    EXPECT_EQ((std::vector<std::string>{"32771", "32785", "57665"}), items);
    status->hints.clear();
    menu->actions().first()->trigger();
    menu->hide();
    EXPECT_EQ(LPARAM(kHintRefreshAll), status->hints.front());
    EXPECT_TRUE(SpinUntil([&] {
        auto t = Trays();
        return !t.empty() && t.back().args.value(2) == "155";
    }));
    EXPECT_EQ(UINT(ui::TrayAction::Modify), Trays().back().type);
    ASSERT_TRUE(Settle(app));

    // A long title with an "&": the tip doubles it and is cut.
    app.Settings().SetStatus(4, 0, "TONER & PAPER LOW, PLEASE CHECK THE PRINTER");
    ui::ClearRecord();
    app.Document().UpdateAllViews(nullptr, kHintRedraw);
    const std::string title = f->windowTitle().toStdString();
    ASSERT_GT(title.size(), 60u);
    trays = Trays();
    ASSERT_EQ(1u, trays.size());
    EXPECT_EQ(QString::fromStdString(TrayTip(title)), trays[0].text);
    EXPECT_EQ(63, trays[0].text.size());
    EXPECT_TRUE(trays[0].text.contains("&&"));
    EXPECT_TRUE(trays[0].text.endsWith("..."));

    // A double click brings the window back and takes the icon away.
    ui::ClearRecord();
    list->PostMessage(WM_TRAY_NOTIFY, kTrayIconId, kMouseDoubleClick);
    ASSERT_TRUE(SpinUntil([&] { return f->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(list->InTray());
    trays = Trays();
    ASSERT_EQ(1u, trays.size());
    EXPECT_EQ(UINT(ui::TrayAction::Delete), trays[0].type);

    // Shown by other means while in the tray (as a second start does): the icon goes.
    f->SendMessage(ui::WM_COMMAND, ID_ADD_TO_TRAY);
    ui::ClearRecord();
    f->showNormal();
    ASSERT_TRUE(SpinUntil([&] { return !list->InTray(); }, std::chrono::seconds(10)));
    ASSERT_EQ(1u, Trays().size());
    EXPECT_EQ(UINT(ui::TrayAction::Delete), Trays()[0].type);

    // The product form offscreen has no tray: the window stays.
    ui::UseProduct();
    f->SendMessage(ui::WM_COMMAND, ID_ADD_TO_TRAY);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(list->InTray());
    ScriptBoxes();

    ShotOnFailure(f, "tray");
    // Closed while in the tray: the icon goes, the size it had is kept.
    ConsoleProfile().WriteProfileInt(kProfileSection, kXMainFrame, 1);
    f->SendMessage(ui::WM_COMMAND, ID_ADD_TO_TRAY);
    ASSERT_TRUE(list->InTray());
    ui::ClearRecord();
    app.Teardown();
    trays = Trays();
    ASSERT_EQ(1u, trays.size());
    EXPECT_EQ(UINT(ui::TrayAction::Delete), trays[0].type);
    EXPECT_EQ(size.width(), int(ConsoleProfile().GetProfileInt(kProfileSection, kXMainFrame, -1)));
    EXPECT_EQ(size.height(), int(ConsoleProfile().GetProfileInt(kProfileSection, kYMainFrame, -1)));
}

}  // namespace
}  // namespace listtest
