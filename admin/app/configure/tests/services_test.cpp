// The Services page and the service editor.

#include "sheet_fixture.h"

#include "quorvel/admin/app/configure/services_page.h"

#include <QTimer>

using namespace sheet_test;

namespace {

QTreeWidget* List(QWidget* page) { return ui::FindControlAs<QTreeWidget>(page, ConfigureServices::kList); }

// Turns the list into one string per row: the number kept in the item's user data, then the five
// columns. That number is the service's index in the model, which differs from the row's position
// once services are left out.
std::vector<std::string> Rows(QWidget* page)
{
    std::vector<std::string> rows;
    QTreeWidget* list = List(page);
    // A missing list gives no rows and not a crash.
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        std::string row = std::to_string(item->data(0, Qt::UserRole).toInt());
        for (int c = 0; c < 5; ++c) row += "|" + item->text(c).toStdString();
        rows.push_back(row);
    }
    return rows;
}

void SelectService(QWidget* page, const char* name)
{
    quorvel::testing::Select(page, ConfigureServices::kList, QString::fromLatin1(name));
}

// Opens the editor on the selected service and runs the step in it.
void Edit(QWidget* page, const std::function<void(QWidget*)>& step)
{
    // The step is registered before the press, because the press does not return while the editor
    // is open. For the same reason the step must close the editor itself. The flag catches the
    // case where no editor opened and the step was not run.
    bool ran = false;
    quorvel::testing::WhenModal(QStringLiteral("ConfigureService"), [&](QWidget* w) {
        ran = true;
        step(w);
    });
    quorvel::testing::Press(page, ConfigureServices::kEdit);
    EXPECT_TRUE(ran);
}

std::vector<std::string> ComboItems(QWidget* dialog, int id)
{
    std::vector<std::string> items;
    auto* combo = ui::FindControlAs<QComboBox>(dialog, id);
    for (int i = 0; combo && i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
}

TEST(ServicesPage, ListsTheServicesWhosePortIsInTheTable)
{
    TftpAddress record = Record();
    FullSnmp model;
    model.SetServiceCount(4);
    // The fourth service is a copy of the third, so apart from its name only its port can keep it
    // out of the list.
    model.Services[3] = model.Services[2];
    model.Services[3].psServiceName.Set("OUTSIDE");
    const int ports[] = {-1, 0, 2, 3};  // count - 1 is 2
    for (int i = 0; i < 4; ++i) model.Services[i].psServicePort.Set(ports[i]);
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    // Port -1 lies below the table and port 3 above it, so services 0 and 3 are missing. The rows
    // keep the model indexes 1 and 2, not 0 and 1.
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"1|LASER_ONE_P2|LPT1|1|1|2", "2|LASER_ONE_S1|COM1|2|1|2"}));
    QTreeWidget* list = List(page);
    ASSERT_EQ(list->columnCount(), 5);
    const char* heads[] = {"Service", "Port", "Filter", "BOT", "EOT"};
    // The first column gets what is left of the list's width after 200. The other four take 170
    // together, so 30 remain free.
    const int widths[] = {list->width() - 200, 40, 50, 40, 40};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->headerItem()->text(c).toStdString(), heads[c]);
        EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
        // The service name is not right-aligned, the other four headings are.
        EXPECT_EQ(bool(list->headerItem()->textAlignment(c) & Qt::AlignRight), c > 0) << c;
    }
}

TEST(ServicesPage, NoSelectionGivesTheMessage)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    // No service has been selected on this page, and the press must give the message without an
    // editor.
    Script();
    quorvel::testing::Press(page, ConfigureServices::kEdit);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select a service to edit."});
}

TEST(ServiceEditor, ControlStringsByIndexAndOkUnchangedKeepsThem)
{
    struct Case {
        const char* what;
        int bot, eot;
        const char* shownBot;
        const char* shownEot;
    };
    // BOT and EOT hold a string's index, not its row in the combo: index 32 is the third entry. An
    // index with no entry, such as 5 or 0, leaves the combo blank.
    const Case cases[] = {
        {"an index-0 string ahead", 1, 32, "1) RESET", "32) LAST"},
        {"a BOT that matches nothing", 5, 2, "", "2) FORMFEED"},
        {"index 0 names no entry", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TftpAddress record = Record();
        FullSnmp model;
        model.Services[0].psServiceBOT.Set(c.bot);
        model.Services[0].psServiceEOT.Set(c.eot);
        // Copied after the case's values are set, so the comparison at the end is against what the
        // editor was opened with.
        const ZuvService before = model.Services[0];
        Sheet s(model, &record);
        QWidget* page = s.Open("Services");
        ASSERT_NE(page, nullptr);
        SelectService(page, "LASER_ONE_P1");
        Edit(page, [&](QWidget* w) {
            // The string with index 0 is not offered, so the list starts at 1.
            const std::vector<std::string> strings{"1) RESET", "2) FORMFEED", "32) LAST"};
            EXPECT_EQ(ComboItems(w, ConfigureService::kBeginning), strings);
            EXPECT_EQ(ComboItems(w, ConfigureService::kEnd), strings);
            EXPECT_EQ(ComboItems(w, ConfigureService::kFilter),
                      (std::vector<std::string>{"0) None", "1) Unix Text", "2) AppleTalk", "3) Text to Postscript",
                                                "4) HP Postscript Binary"}));
            EXPECT_EQ(EditText(w, ConfigureService::kBeginning), c.shownBot);
            EXPECT_EQ(EditText(w, ConfigureService::kEnd), c.shownEot);
            Shot(w, std::string("service_editor_") + std::to_string(c.bot));
            quorvel::testing::Press(w, ui::IDOK);
        });
        // Important for the blank combos: OK with nothing chosen must keep 5 or 0 in the model and
        // not replace it with the first entry.
        EXPECT_EQ(model.Services[0].psServiceBOT.Get(), before.psServiceBOT.Get());
        EXPECT_EQ(model.Services[0].psServiceEOT.Get(), before.psServiceEOT.Get());
        EXPECT_EQ(model.Services[0].psServiceName.Get(), before.psServiceName.Get());
        EXPECT_EQ(model.Services[0].psServiceFilter.Get(), before.psServiceFilter.Get());
    }
}

TEST(ServiceEditor, OkWritesTheCopyBackAndReloadsCancelKeepsTheModel)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    SelectService(page, "LASER_ONE_S1");
    // Makes the same changes as the second pass but cancels, so the unchanged name shows that the
    // editor works on a copy.
    Edit(page, [](QWidget* w) {
        quorvel::testing::SetText(w, ConfigureService::kName, QStringLiteral("RENAMED"));
        quorvel::testing::Pick(w, ConfigureService::kFilter, QStringLiteral("4) HP Postscript Binary"));
        quorvel::testing::Pick(w, ConfigureService::kBeginning, QStringLiteral("32) LAST"));
        quorvel::testing::Check(w, ConfigureService::kBidirectional, false);
        quorvel::testing::Press(w, ui::IDCANCEL);
    });
    EXPECT_EQ(model.Services[2].psServiceName.Get(), "LASER_ONE_S1");
    // The service is selected afresh before the second pass, so the test doesn't rely on the
    // selection surviving a cancelled edit.
    SelectService(page, "LASER_ONE_S1");
    Edit(page, [](QWidget* w) {
        // The box is set for a service that is not receive-only.
        EXPECT_TRUE(ui::FindControlAs<QAbstractButton>(w, ConfigureService::kBidirectional)->isChecked());
        quorvel::testing::SetText(w, ConfigureService::kName, QStringLiteral("RENAMED"));
        quorvel::testing::Pick(w, ConfigureService::kFilter, QStringLiteral("4) HP Postscript Binary"));
        quorvel::testing::Pick(w, ConfigureService::kBeginning, QStringLiteral("32) LAST"));
        quorvel::testing::Check(w, ConfigureService::kBidirectional, false);
        quorvel::testing::Press(w, ui::IDOK);
    });
    // A reference into the model, so the checks read what OK wrote back.
    const ZuvService& edited = model.Services[2];
    EXPECT_EQ(edited.psServiceName.Get(), "RENAMED");
    EXPECT_EQ(edited.psServiceFilter.Get(), 4);
    EXPECT_EQ(edited.psServiceBOT.Get(), 32);
    // The end string was not touched in the editor and keeps its old value.
    EXPECT_EQ(edited.psServiceEOT.Get(), 2);
    // The box has the opposite sense of the member: clearing "bidirectional" stores receive-only
    // as true.
    EXPECT_TRUE(edited.psServiceReceiveOnly.Get());
    // The list shows the new values without reopening the page; the row keeps index 2.
    EXPECT_EQ(Rows(page)[2], "2|RENAMED|COM1|4|32|2");
}

TEST(ServiceEditor, UnsupportedProtocolsAreClearedAndSavedClear)
{
    TftpAddress record = Record();
    FullSnmp model;
    model.psNetwareSupported.Set(false);
    model.psLATSupported.Set(false);
    // The flags are set in the model although the protocols are unsupported, so there is something
    // to clear.
    for (int i = 0; i < 3; ++i) {
        model.Services[i].psServiceProtocolNetware.Set(true);
        model.Services[i].psServiceProtocolLAT.Set(true);
    }
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    SelectService(page, "LASER_ONE_P1");
    Edit(page, [](QWidget* w) {
        for (int id : {ConfigureService::kNetware, ConfigureService::kLat}) {
            auto* box = ui::FindControlAs<QAbstractButton>(w, id);
            EXPECT_FALSE(box->isChecked()) << id;
            EXPECT_FALSE(box->isEnabled()) << id;
        }
        EXPECT_TRUE(ui::FindControlAs<QAbstractButton>(w, ConfigureService::kTcpIp)->isEnabled());
        quorvel::testing::Press(w, ui::IDOK);
    });
    // OK alone saves the cleared boxes: both flags become false without a click on them, while
    // TCP/IP keeps its flag.
    EXPECT_FALSE(model.Services[0].psServiceProtocolNetware.Get());
    EXPECT_FALSE(model.Services[0].psServiceProtocolLAT.Get());
    EXPECT_TRUE(model.Services[0].psServiceProtocolTCPIP.Get());

    // With NetWare support the box shows the flag, disabled.
    FullSnmp supported;
    Sheet t(supported, &record);
    page = t.Open("Services");
    ASSERT_NE(page, nullptr);
    SelectService(page, "LASER_ONE_P1");
    Edit(page, [](QWidget* w) {
        // The NetWare box can't be edited here even with support, but it shows the stored flag,
        // and OK must not lose it.
        auto* box = ui::FindControlAs<QAbstractButton>(w, ConfigureService::kNetware);
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        quorvel::testing::Press(w, ui::IDOK);
    });
    EXPECT_TRUE(supported.Services[0].psServiceProtocolNetware.Get());
}

TEST(ServiceEditor, AnInvalidHiddenStreetTalkNameBlocksOk)
{
    TftpAddress record = Record();
    FullSnmp model;
    // Without Banyan support the StreetTalk field and its label are hidden, but the field is still
    // validated.
    model.psBanyanSupported.Set(false);
    model.Services[0].psServiceVines.Set("no at signs");
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    SelectService(page, "LASER_ONE_P1");
    Script();
    Edit(page, [](QWidget* w) {
        EXPECT_FALSE(Shown(w, ConfigureService::kStreetTalk));
        EXPECT_FALSE(Shown(w, ConfigureService::kStreetTalkLabel));
        quorvel::testing::SetText(w, ConfigureService::kName, QStringLiteral("RENAMED"));
        quorvel::testing::Press(w, ui::IDOK);
        // The refused OK leaves the editor open, so Cancel has to end it or the button press would
        // not return.
        EXPECT_TRUE(w->isVisible());
        quorvel::testing::Press(w, ui::IDCANCEL);
    });
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please enter a valid StreetTalk name."});
    // The valid new name is not written either: one refused field holds back the whole edit.
    EXPECT_EQ(model.Services[0].psServiceName.Get(), "LASER_ONE_P1");
}

TEST(ServiceEditor, DoubleClickOpensIt)
{
    TftpAddress record = Record();
    FullSnmp model;
    Sheet s(model, &record);
    QWidget* page = s.Open("Services");
    ASSERT_NE(page, nullptr);
    QTreeWidget* list = List(page);
    bool ran = false;
    // Registered directly and not through Edit(), which would open the editor with the button and
    // not with the double click.
    quorvel::testing::WhenModal(QStringLiteral("ConfigureService"), [&](QWidget* w) {
        ran = true;
        EXPECT_EQ(EditText(w, ConfigureService::kName), "LASER_ONE_P2");
        quorvel::testing::Press(w, ui::IDCANCEL);
    });
    // The item is made current first, as a real double click would do. Emitting the signal by hand
    // then runs the connected handler. Row 1 is the service LASER_ONE_P2, which the editor must
    // show.
    list->setCurrentItem(list->topLevelItem(1));
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    EXPECT_TRUE(ran);
}

}  // namespace
