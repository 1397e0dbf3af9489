// "Configure New Print Servers" and "Configure TCP/IP Address" over a real set-up against psim.

#include "ui_fixture.h"

#include "quorvel/admin/app/servers/servers_dialogs.h"
#include "quorvel/admin/model/options.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace quorvel;
using namespace quorvel::admin;
using app::SetupIp;
using app::SetupNewServerDialog;
using uitest::Press;
using uitest::Pump;
using uitest::SetText;
using uitest::Text;

namespace {

// Drives the list of unconfigured print servers and the address window it opens, and checks how a
// set-up moves a server from the document's unconfigured set to its devices. The tests read the
// list through Rows, pick a row with Select and let AnswerAddresses fill in modal window 187. That
// answer has to be queued before the window is opened, because the call that opens it does not
// return until the window closes. The set-up then goes on over the event loop, so the tests pump
// until IsSettingUp turns false before they look at its outcome.
QTreeWidget* List(QWidget* dialog) { return ui::FindControlAs<QTreeWidget>(dialog, 1188); }

// Texts of the first column from top to bottom; without a list control the result is empty.
std::vector<std::string> Rows(QWidget* dialog)
{
    std::vector<std::string> rows;
    QTreeWidget* list = List(dialog);
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    return rows;
}

// A failed ASSERT leaves only this helper, so the calling test goes on with nothing newly
// selected.
void Select(QWidget* dialog, int row)
{
    QTreeWidget* list = List(dialog);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->topLevelItemCount());
    list->topLevelItem(row)->setSelected(true);
}

// The next "Configure TCP/IP Address" gets these texts and OK.
QTimer* AnswerAddresses(const QString& ip, const QString& mask, const QString& gateway)
{
    // The lambda copies the three texts, since it runs after this function has returned.
    return uitest::WhenModal("187", [=](QWidget* d) {
        SetText(d, 1018, ip);
        SetText(d, 1019, mask);
        SetText(d, 1020, gateway);
        Press(d, 1);
    });
}

// A list narrower than the column's least width.
class NarrowList : public SetupNewServerDialog {
public:
    using SetupNewServerDialog::SetupNewServerDialog;

protected:
    // The list exists only once the base class has built it, and the resize has to come before the
    // column gets its width. 80 - 10 = 70 is then below the least width, so the column takes 100.
    void BuildControls() override
    {
        SetupNewServerDialog::BuildControls();
        ::List(this)->resize(80, 100);
    }
};

class SetupUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        ui::UseScript({});
        ui::ClearRecord();
        // One test switches the global family to IPX; this puts IP back for the next.
        GlobalOptions().NetworkProtocol.Set(kFamilyIp);
    }
};

}  // namespace

TEST_F(SetupUi, ClosesAtOnceWithNothingToSetUp)
{
    TelvarDoc doc;
    {
        SetupNewServerDialog dialog(doc);
        // No answer is queued for this window, so one that stayed open would hang the test here.
        EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);  // an empty set
    }
    // With an entry in the set, the family is the one reason left for the second window to close.
    doc.AddUnconfiguredServer({"00:80:77:01:02:03", 0, 0, 0});
    GlobalOptions().NetworkProtocol.Set(kFamilyIpx);
    SetupNewServerDialog dialog(doc);
    EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);  // not the IP family
    EXPECT_EQ(doc.Unconfigured().size(), 1u);
}

TEST_F(SetupUi, ListsDescendingInOneColumn)
{
    TelvarDoc doc;
    // Added as b, a, c, so the expected c, b, a is neither this order nor its reverse; only
    // sorting gives it.
    for (const char* mac : {"b", "a", "c"}) doc.AddUnconfiguredServer({mac, 0, 0, 0});
    SetupNewServerDialog dialog(doc);
    dialog.EnsureCreated();
    EXPECT_EQ(dialog.windowTitle(), "Configure New Print Servers");
    EXPECT_EQ(Rows(&dialog), (std::vector<std::string>{"c", "b", "a"}));
    QTreeWidget* list = List(&dialog);
    ASSERT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), "Ethernet Address");
    EXPECT_EQ(list->columnWidth(0), list->width() - 10);
    // Makes sure that the ordinary list is wide enough for the width above to come from the
    // subtraction and not from the least width of 100.
    EXPECT_GT(list->width() - 10, 100);
    dialog.show();
    Pump([] { return true; });
    // A Qt tree view stretches its last header section by default, which would widen this single
    // column to the whole list.
    EXPECT_EQ(list->columnWidth(0), list->width() - 10);  // not stretched once shown

    NarrowList narrow(doc);
    narrow.EnsureCreated();
    EXPECT_EQ(List(&narrow)->width(), 80);
    EXPECT_EQ(List(&narrow)->columnWidth(0), 100);
}

// Each label's letter focuses its own edit, whichever had the focus; each edit takes a dotted address at most.
TEST_F(SetupUi, AddressLabelsLettersFocusTheirEdits)
{
    SetupIp dialog;
    dialog.EnsureCreated();
    dialog.show();
    dialog.activateWindow();
    // An edit gets the keyboard focus only in an active window, so the keys have to wait for that.
    ASSERT_TRUE(Pump([&] { return dialog.isActiveWindow(); }));
    const struct {
        Qt::Key key;
        const char* label;
        int edit;
    } rows[] = {{Qt::Key_G, "Gateway", SetupIp::kGateway},
                {Qt::Key_A, "IP Address", SetupIp::kAddress},
                {Qt::Key_S, "Subnet Mask", SetupIp::kMask}};
    // From the second row on, the letter has to take the focus away from the edit the row before
    // left it in.
    for (const auto& row : rows) {
        auto* edit = ui::FindControlAs<QLineEdit>(&dialog, row.edit);
        ASSERT_NE(edit, nullptr) << row.label;
        // 15 characters hold the longest dotted address, 255.255.255.255.
        EXPECT_EQ(edit->maxLength(), 15) << row.label;
        QLabel* label = nullptr;
        for (auto* l : dialog.findChildren<QLabel*>())
            if (l->buddy() == edit) label = l;
        ASSERT_NE(label, nullptr) << row.label;
        // The label was found through its buddy, so this ties the text to the right edit. The text
        // has no ampersand, so the letter does not come from a mnemonic written in it.
        EXPECT_EQ(label->text(), row.label);
        QTest::keyClick(&dialog, row.key, Qt::AltModifier);
        EXPECT_TRUE(Pump([&] { return edit->hasFocus(); }, 5000)) << row.label;
    }
}

TEST_F(SetupUi, RefusalsChangeNothing)
{
    TelvarDoc doc;
    for (const char* mac : {"00:80:77:00:00:0a", "00:80:77:00:00:0b"}) doc.AddUnconfiguredServer({mac, 0, 0, 0});
    SetupNewServerDialog dialog(doc);
    dialog.EnsureCreated();
    dialog.show();
    // Nothing is selected yet, so the press must end in the message; no answer is queued for an
    // address window.
    Press(&dialog, 1192);
    EXPECT_EQ(uitest::Messages(), std::vector<std::string>{"Please select a server to setup."});

    ui::ClearRecord();
    Select(&dialog, 0);
    bool asked = false;
    std::vector<bool> stayedOpen;
    uitest::WhenModal("187", [&](QWidget* d) {
        // The checks in this lambda run only if window 187 opens, and asked proves that it did.
        asked = true;
        EXPECT_EQ(d->windowTitle(), "Configure TCP/IP Address");
        for (int id : {1018, 1019, 1020}) EXPECT_EQ(Text(d, id), "0.0.0.0") << id;
        // The first four rows spoil the address: empty, all zeros, all ones, three parts. The
        // fifth has a good address and a mask of three parts. The gateway is valid throughout, so
        // it cannot be the cause of a refusal.
        struct Entry {
            const char* ip;
            const char* mask;
        } refused[] = {{"", "255.0.0.0"},
                       {"0.0.0.0", "255.0.0.0"},
                       {"255.255.255.255", "255.0.0.0"},
                       {"1.2.3", "255.0.0.0"},
                       {"127.0.0.60", "255.0.0"}};
        for (const auto& e : refused) {
            SetText(d, 1018, e.ip);
            SetText(d, 1019, e.mask);
            SetText(d, 1020, "127.0.0.1");
            Press(d, 1);
            stayedOpen.push_back(d->isVisible() && QApplication::activeModalWidget() == d);
        }
        // Cancel closes the address window and lets the press that opened it return.
        Press(d, 2);
    });
    Press(&dialog, 1192);
    EXPECT_TRUE(asked);
    EXPECT_EQ(stayedOpen, std::vector<bool>(5, true));
    EXPECT_EQ(uitest::Messages(), std::vector<std::string>(5, "Please enter a valid IP address."));
    EXPECT_FALSE(dialog.Logic().IsSettingUp());
    EXPECT_EQ(Rows(&dialog).size(), 2u);
    EXPECT_EQ(doc.Unconfigured().size(), 2u);
    EXPECT_TRUE(doc.Devices().IsEmpty());
    Press(&dialog, 1);
    EXPECT_EQ(dialog.result(), ui::IDOK);
}

TEST_F(SetupUi, FactoryServerTakesItsAddressSilentOneKeepsItsEntry)
{
    // The first device is the one to be set up. The MAC of the second is not in the document; its
    // events are where the SETs for the silent server are counted.
    uitest::Psim psim(R"({"devices": [
        {"ip": "192.0.0.192", "family": "ip", "mac": "00:80:77:01:02:03"},
        {"ip": "192.189.207.254", "family": "ip", "mac": "00:80:77:09:09:09"}]})");
    ASSERT_TRUE(psim.Ready());
    TelvarDoc doc;
    doc.AddUnconfiguredServer({"00:80:77:01:02:03", 0, 0, 0});
    doc.AddUnconfiguredServer({"00:80:77:0a:0b:0c", 0, 0, 0});  // nobody has this one
    SetupNewServerDialog dialog(doc);
    dialog.EnsureCreated();
    dialog.show();
    // Descending order puts 0a:0b:0c above 01:02:03, so row 1 is the server that answers and row 0
    // the silent one.
    ASSERT_EQ(Rows(&dialog), (std::vector<std::string>{"00:80:77:0a:0b:0c", "00:80:77:01:02:03"}));

    // A double-click configures the row.
    Select(&dialog, 1);
    AnswerAddresses("127.0.0.50", "255.0.0.0", "127.0.0.1");
    QTreeWidget* list = List(&dialog);
    // The signal stands for the mouse. Its handler runs within the emit, so the address window has
    // been answered by the next line.
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    ASSERT_TRUE(dialog.Logic().IsSettingUp());
    // A second Configure while one runs asks nothing.
    bool askedAgain = false;
    QTimer* catcher = uitest::WhenModal("187", [&](QWidget* d) {
        askedAgain = true;
        Press(d, 2);
    });
    Press(&dialog, 1192);
    Pump([] { return true; });
    // Left alive, the catcher would cancel the address window that the second set-up opens further
    // down.
    delete catcher;
    EXPECT_FALSE(askedAgain);

    ASSERT_TRUE(Pump([&] { return !dialog.Logic().IsSettingUp(); }, 5000));
    EXPECT_EQ(Rows(&dialog), (std::vector<std::string>{"00:80:77:0a:0b:0c"}));
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 0u);
    // The server is now a device under the typed address, and its MAC shows that it is the same
    // one.
    const TftpAddress* record = doc.Devices().Find("127.0.0.50");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->macAddress, "00:80:77:01:02:03");
    EXPECT_TRUE(uitest::Messages().empty());

    // One SET, each edit's text in its own binding.
    std::vector<QJsonObject> sets;
    // The SETs are looked for under the address from the profile, not under the new 127.0.0.50.
    for (const auto& e : psim.Events())
        if (e.value("device").toString() == "192.0.0.192" && e.value("pdu").toString() == "set") sets.push_back(e);
    ASSERT_EQ(sets.size(), 1u);
    const QJsonArray bindings = sets[0].value("bindings").toArray();
    ASSERT_EQ(bindings.size(), 5);
    const char* const expected[][2] = {{"1.3.6.1.4.1.1240.2.3.4.5.2.3.0", "127.0.0.50"},
                                       {"1.3.6.1.4.1.1240.2.3.4.5.2.4.0", "255.0.0.0"},
                                       {"1.3.6.1.4.1.1240.2.3.4.5.2.5.0", "127.0.0.1"},
                                       {"1.3.6.1.4.1.1240.2.3.4.5.2.6.0", "7"}};
    // Compared by position, so two edits that changed places would fail. Going through a variant
    // lets the last value match 7 as a number or as a text.
    for (int i = 0; i < 4; ++i) {
        const QJsonObject b = bindings[i].toObject();
        EXPECT_EQ(b.value("oid").toString(), expected[i][0]);
        EXPECT_EQ(b.value("value").toVariant().toString(), expected[i][1]) << expected[i][0];
    }
    // Only the OID of the fifth binding is checked, not its value.
    EXPECT_EQ(bindings[4].toObject().value("oid").toString(), "1.3.6.1.4.1.1240.2.3.4.5.2.12.0");

    // The server nobody plays: five SETs, the message once, the entry and its row kept.
    auto silentSets = [&] {
        return psim.Count([](const QJsonObject& e) {
            return e.value("device").toString() == "192.189.207.254" && e.value("pdu").toString() == "set";
        });
    };
    // The first set-up's broadcast reached it too.
    const int before = silentSets();
    Select(&dialog, 0);
    AnswerAddresses("127.0.0.51", "255.255.0.0", "127.0.0.1");
    Press(&dialog, 1192);
    ASSERT_TRUE(dialog.Logic().IsSettingUp());
    ASSERT_TRUE(Pump([&] { return !dialog.Logic().IsSettingUp(); }, 5000));
    // The set-up can be over before the simulator has noted the last SET, so the count is waited
    // for.
    EXPECT_TRUE(Pump([&] { return silentSets() - before == 5; }, 3000));
    // The record was empty after the first set-up, so this one message belongs to the second,
    // however many SETs it sent.
    EXPECT_EQ(uitest::Messages(), std::vector<std::string>{"Sorry, no response from Print Server."});
    EXPECT_EQ(Rows(&dialog), (std::vector<std::string>{"00:80:77:0a:0b:0c"}));
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:0a:0b:0c"), 1u);
    EXPECT_EQ(doc.Devices().Find("127.0.0.51"), nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    Pump([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(silentSets() - before, 5);  // the timer stopped

    Press(&dialog, 1);
    EXPECT_EQ(dialog.result(), ui::IDOK);
}
