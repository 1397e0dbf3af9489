// The queue editor from the device list, end to end: psim's server configured through the
// real sheet, its NetWare page's queue buttons and context button opening the editor and
// the chooser over a NetWare world, and what psim is sent.

#include "quorvel/admin/testing/frame.h"

#include "quorvel/admin/app/configure/netware_pages.h"
#include "quorvel/admin/app/netware/netware_queue_dialogs.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"
#include "quorvel/testing/modal.h"
#include "quorvel/testing/psim.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>

using namespace quorvel::admin::frametest;
namespace fs = std::filesystem;
namespace nw = quorvel::netware;

namespace {

constexpr const char* kServerNamePrefix = "1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2.";  // psNetwareServerName.n.j
constexpr const char* kRestartOid = "1.3.6.1.4.1.1240.2.3.4.5.3.7.0";           // psNetwareRestart.0

// The address matches the record given to Frame and the password matches the scripted prompt, so
// these must change together. The name returns in the NDS test as part of the printer's name,
// QPS_NW_P1 Printer.
const char* const kProfile = R"({"devices": [{"name": "QPS_NW", "family": "ip", "ip": "127.0.0.2",
    "mac": "00:80:77:00:00:02", "mib_version": "1.3", "password": "demo", "ports": 1, "services": 1}]})";

// The answer is false if the list is still busy after a minute, so callers must assert on it.
bool WaitIdle(DeviceList& list)
{
    return quorvel::testing::SpinUntil([&] { return !list.IsBusy(); }, std::chrono::seconds(60));
}

// Searches all levels for the exact text and returns the first match, or null when there is none.
QTreeWidgetItem* Find(QTreeWidget* tree, const char* text)
{
    const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.front();
}

// The sheet's first NetWare page, shown.
app::ConfigureNetware* OpenNetwarePage(QWidget* w)
{
    auto* sheet = dynamic_cast<ui::CPropertySheet*>(w);
    if (!sheet) return nullptr;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<app::ConfigureNetware*>(sheet->GetPage(i)))
            return sheet->SetActivePage(i) ? page : nullptr;
    return nullptr;
}

// In the editor: the queue selected in the available control, Add, Close.
void AddQueueAndClose(QWidget* w, const char* queue)
{
    auto* editor = dynamic_cast<app::EditNetwareQueues*>(w);
    ASSERT_NE(editor, nullptr);
    auto* tree = ui::FindControlAs<QTreeWidget>(w, app::EditNetwareQueues::kAvailableTree);
    QTreeWidgetItem* item = Find(tree, queue);
    ASSERT_NE(item, nullptr) << queue;
    tree->setCurrentItem(item);
    // Called directly so that the button state follows the selection even if no real focus event
    // arrives; Add has to be enabled before it is pressed.
    editor->OnTreeFocus(app::NwQueues::kAvailable);
    quorvel::testing::Press(w, app::EditNetwareQueues::kAddButton);
    // The editor's Close button carries IDOK.
    quorvel::testing::Press(w, ui::IDOK);
}

class NetwareE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        fs::create_directories(Root().Path() / "netware");
        fs::copy_file(fs::path(QUORVEL_NWTREE_DATA) / "e2e.json", Root().Path() / "netware" / "world.json",
                      fs::copy_options::overwrite_existing);
        nw::ResetClient();
        // Without this option Prepare shows a message and the editor never opens.
        GlobalOptions().UseNovell.Set(true);
        app::InstallNetwareQueueDialogs();
        psim_ = std::make_unique<quorvel::testing::Psim>(kProfile);
        ASSERT_TRUE(psim_->Ready()) << psim_->Error();
    }
    void TearDown() override
    {
        // The dialog hooks and the client live outside the fixture, so they are put back for
        // whichever test runs next.
        app::SetNetwareDialogs({});
        nw::ResetClient();
    }
    // Configure on the list's one server, the step run on its sheet, then OK.
    void Configure(std::function<void(app::ConfigureNetware*)> onPage)
    {
        Frame f({Record("127.0.0.2", "")}, false);
        ASSERT_TRUE(WaitIdle(f.List()));
        // The password prompt is answered from the script with the profile's password.
        ui::UseScript({{"prompt", "demo"}});
        ui::ClearRecord();
        // Proves the sheet really opened; otherwise the checks inside the callback could be
        // skipped without notice.
        bool ran = false;
        // The handler must be in place before the command is sent, because a modal sheet holds up
        // the caller until it closes.
        quorvel::testing::WhenModal(QStringLiteral("ConfigureSheet"), [&](QWidget* w) {
            ran = true;
            app::ConfigureNetware* page = OpenNetwarePage(w);
            EXPECT_NE(page, nullptr) << "no NetWare page";
            if (page) onPage(page);
            // OK is pressed even when the page is missing, so that a failed check does not leave
            // the modal sheet waiting.
            dynamic_cast<ui::CPropertySheet*>(w)->PressOK();
        });
        f.View().SelectItems({0}, 0);
        f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
        // The configuration is sent while the list is busy, so the tests may read psim's events
        // only after this wait.
        ASSERT_TRUE(WaitIdle(f.List()));
        EXPECT_TRUE(ran);
    }

    std::unique_ptr<quorvel::testing::Psim> psim_;
};

// Picks a queue in the editor but looks for its file server in what psim receives: choosing FS1_Q1
// must write the name FS1.
TEST_F(NetwareE2e, BinderyQueueAddedWritesTheServerAndTheRestart)
{
    Configure([](app::ConfigureNetware* page) {
        // Nested in the same way as the sheet: the editor's handler is registered before the
        // button that opens it is pressed.
        quorvel::testing::WhenModal(QStringLiteral("149"), [](QWidget* w) { AddQueueAndClose(w, "FS1_Q1"); });
        quorvel::testing::Press(page, kNwBinderyQueues);
    });
    // The file server now lists the service's print server for the queue.
    EXPECT_EQ(nw::CountCalls("AttachQueueServer"), 1u);
    int names = 0, restarts = 0;
    for (const QJsonObject& e : psim_->JsonEvents()) {
        // Reads are logged too; only set requests count.
        if (e["pdu"].toString() != "set") continue;
        for (const QJsonValue& b : e["bindings"].toArray()) {
            const QString oid = b["oid"].toString();
            if (oid.startsWith(QLatin1String(kServerNamePrefix))) {
                ++names;
                EXPECT_EQ(b["value"].toString(), "FS1");
            }
            if (oid == QLatin1String(kRestartOid)) {
                ++restarts;
                EXPECT_EQ(b["value"].toVariant().toInt(), 1);
            }
        }
    }
    // At least one is asked for, not exactly one, since a value may be sent more than once. Every
    // one sent had to carry the right value above.
    EXPECT_GE(names, 1);
    EXPECT_GE(restarts, 1);
}

// Goes through two dialogs on one page. The chooser fills in the context first, because the editor
// then looks for the printer and the queue in that context.
TEST_F(NetwareE2e, NdsQueueAddedToTheServicesPrinterAndTheContextChosen)
{
    std::string context;
    Configure([&](app::ConfigureNetware* page) {
        auto* trees = ui::FindControlAs<QComboBox>(page, kNwTreeCombo);
        ASSERT_NE(trees, nullptr);
        trees->setEditText(QStringLiteral("ACME_TREE"));
        // The context from the chooser: SALES, double-clicked.
        quorvel::testing::WhenModal(QStringLiteral("166"), [](QWidget* w) {
            auto* tree = ui::FindControlAs<QTreeWidget>(w, app::ChooseContext::kTree);
            QTreeWidgetItem* sales = Find(tree, "SALES");
            ASSERT_NE(sales, nullptr);
            tree->setCurrentItem(sales);
            // The signal is emitted by hand, which stands for the user's double-click without
            // mouse events.
            emit tree->itemDoubleClicked(sales, 0);
        });
        quorvel::testing::Press(page, kNwChangeContext);
        // Read while the page still exists and compared after the sheet has closed.
        context = quorvel::testing::Text(page, kNwContextEdit).toStdString();
        quorvel::testing::WhenModal(QStringLiteral("149"), [](QWidget* w) { AddQueueAndClose(w, "OPEN_Q"); });
        quorvel::testing::Press(page, kNwNdsQueues);
    });
    EXPECT_EQ(context, "OU=SALES.O=ACME");
    bool added = false;
    for (const nw::CallRecord& c : nw::CallLog()) {
        if (c.name != "AddPrinterQueue") continue;
        // The call must have succeeded and must name both the service's printer and the queue in
        // the chosen context. If there are several such calls, the last one decides.
        added = c.result == 0 && c.arguments.find("CN=QPS_NW_P1 Printer.OU=SALES.O=ACME") != std::string::npos &&
                c.arguments.find("CN=OPEN_Q.OU=SALES.O=ACME") != std::string::npos;
    }
    EXPECT_TRUE(added);
}

}  // namespace
