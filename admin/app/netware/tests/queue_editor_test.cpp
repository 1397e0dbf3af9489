// The queue editor and its small dialogs offscreen, on the bindery and NDS world files:
// what each button does to the world and to both controls, the questions asked, the
// failures shown, every way out, the upper-case queue name and the labels' mnemonics. Shots of
// the editor and of Choose Volume.

#include "quorvel/admin/app/netware/netware_queue_dialogs.h"
#include "quorvel/admin/model/netware/nw_server_handle.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/services.h"

#include "quorvel/testing/netware_world.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::admin::app;
namespace nw = quorvel::netware;
namespace fs = std::filesystem;

namespace {

// Creates the one QApplication on the first call and hands back the same object afterwards. It is
// never deleted, so no widget or static can outlive it at exit.
QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static and not locals of this call.
    static int argc = 1;
    static char name[] = "admin_app_netware_queue_editor";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void Pump()
{
    // processEvents does not wait. Handling one event can post another, such as a layout request
    // after a show, so a few passes let these follow-ups run too.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void Shot(QWidget* w, const std::string& name)
{
    const char* dir = std::getenv("ADMIN_NW_SHOTS");
    // With ADMIN_NW_SHOTS unset or empty no picture is taken, so the tests write shots only on
    // request.
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

// Text -> "image parent" of every item of a tree control.
std::map<std::string, std::string> Items(QTreeWidget* tree)
{
    // Keyed by the text alone: two rows with the same text would leave just the one visited last.
    // The world files used here must keep the compared names distinct.
    std::map<std::string, std::string> items;
    // Held in a std::function captured by reference so that the lambda can call itself for the
    // children. A parent is visited before its children.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        const std::string parent = item->parent() ? item->parent()->text(0).toStdString() : "-";
        // Builds the value the tests compare. A queue row with image 4 under FS1 gives "4 FS1"; a
        // top-level row with image 5 gives "5 -".
        items[item->text(0).toStdString()] =
            std::to_string(item->data(0, QtNwTreeControl::kImageRole).toInt()) + " " + parent;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
    return items;
}

// Searches the whole tree by the exact text in column 0 and returns the first match, or null when
// there is none. Callers that pass the result straight on rely on the row being there.
QTreeWidgetItem* Find(QTreeWidget* tree, const char* text)
{
    const auto found = tree->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.front();
}

// The fixture for the tests below. A test picks a world file with UseWorld, may adjust service_,
// then calls Open and drives the editor through Pick and Press. Results are read from four places:
// the two tree controls, the recorded message boxes, the call log and the bindery itself.
class QueueEditor : public quorvel::testing::NetwareWorldTest {
protected:
    void SetUp() override
    {
        NetwareWorldTest::SetUp();
        App();
        // An empty script and a cleared record start the test, so answers and message boxes of an
        // earlier test cannot be mistaken for this one's.
        ui::UseScript({});
        ui::ClearRecord();
        GlobalOptions().UseNovell.Set(true);
        model_.psNDSSupported.Set(true);
        // The default service: print server LASER_ONE_P1 with FS1 as its only file server. Tests
        // that need an empty serviced control or another print server change this before Open,
        // because Prepare takes the service from here.
        service_.psServiceName.Set("LASER_ONE_P1");
        service_.SetNetwareServers({"FS1"});
        service_.psServiceNDSTree.Set("ACME_TREE");
        service_.psServiceNDSContext.Set("SALES.ACME");
    }
    void TearDown() override
    {
        // The dialog goes first, while model_ and service_, which it was prepared with, and the
        // world of the base class still exist.
        dialog_.reset();
        // UseNovell is a program-wide setting and would otherwise stay on for tests that run later
        // in the same process.
        GlobalOptions().UseNovell.Set(false);
        NetwareWorldTest::TearDown();
    }
    void UseWorld(const char* file)
    {
        // Replaces the test's own world file and leaves the source data untouched, so a test may
        // change the world freely. The client is reset after the copy; call this before opening a
        // dialog.
        fs::copy_file(fs::path(QUORVEL_NWTREE_DATA) / file, WorldFile(), fs::copy_options::overwrite_existing);
        nw::ResetClient();
    }
    // The editor shown offscreen, not run.
    EditNetwareQueues& Open(NetwareQueueKind kind)
    {
        // Replaces an editor opened earlier in the same test, so pointers to its controls or rows
        // must not be kept across a second Open.
        dialog_ = std::make_unique<EditNetwareQueues>();
        // EXPECT and not ASSERT, because a gtest ASSERT needs a function returning void. A failed
        // Prepare is therefore reported and the test goes on.
        EXPECT_TRUE(dialog_->Prepare(model_, service_, kind));
        dialog_->EnsureCreated();
        dialog_->show();
        Pump();
        // Cleared last, so the calls made while reading the trees do not count. A later CountCalls
        // or CallLog sees only what the test's own actions caused.
        nw::ClearCallLog();
        return *dialog_;
    }
    QTreeWidget* Tree(int id) { return ui::FindControlAs<QTreeWidget>(dialog_.get(), id); }
    QTreeWidget* AvailableTree() { return Tree(EditNetwareQueues::kAvailableTree); }
    QTreeWidget* ServicedTree() { return Tree(EditNetwareQueues::kServicedTree); }
    // Selects the row in a control as a click does: the selection changes and the control has the focus.
    void Pick(int id, const char* text)
    {
        QTreeWidget* tree = Tree(id);
        QTreeWidgetItem* item = Find(tree, text);
        // A missing row ends only Pick, not the calling test, which then goes on with the earlier
        // selection. The row's name is printed to make the follow-up failures readable.
        ASSERT_NE(item, nullptr) << text;
        tree->setCurrentItem(item);
        // setCurrentItem moves the selection but not the keyboard focus, so the editor is told
        // directly which control is in use. Without this it could still act on the other tree's
        // selection.
        dialog_->OnTreeFocus(id == EditNetwareQueues::kAvailableTree ? NwQueues::kAvailable : NwQueues::kServiced);
    }
    std::string Buttons()
    {
        // One digit for each button in the fixed order Add, Remove, New Queue, Delete, 1 for
        // enabled. "1010" thus means that Add and New Queue can be pressed and the other two
        // cannot.
        std::string s;
        for (int id : {EditNetwareQueues::kAddButton, EditNetwareQueues::kRemoveButton,
                       EditNetwareQueues::kNewQueueButton, EditNetwareQueues::kDeleteButton})
            s += ui::FindControl(dialog_.get(), id)->isEnabled() ? '1' : '0';
        return s;
    }
    std::vector<std::string> Boxes() const
    {
        // Collects the message box texts in the order shown. They pile up over the whole test, so
        // a second check must expect the earlier texts as well or look at the last one only.
        std::vector<std::string> texts;
        for (const auto& e : ui::Record())
            if (e.kind == QLatin1String("messagebox")) texts.push_back(e.text.toStdString());
        return texts;
    }
    // Whether the print server is in the queue's Q_SERVERS set on the file server.
    bool Member(DWORD reference, const char* queue, const char* printServer = "LASER_ONE_P1")
    {
        // Asks the file server itself and not the controls, so a test can tell a real change from
        // one that is only displayed. Zero is success; a nonzero code of whatever kind reads as
        // "not a member".
        NwServerHandle handle(reference);
        return nw::IsBinderySetMember(handle.GetHandle(), queue, nw::kObjectTypePrintQueue, "Q_SERVERS", printServer,
                                      nw::kObjectTypePrintServer) == 0;
    }
    int CountObjects(DWORD reference, const char* name, WORD type)
    {
        NwServerHandle handle(reference);
        // The scan keeps its position in id: it starts at kScanFromStart and is handed back
        // unchanged for the next object. Setting it again inside the loop would find the first
        // object forever.
        DWORD id = nw::kScanFromStart;
        char found[nw::kBinderyNameSize];
        WORD foundType = 0;
        BYTE props = 0;
        // Counts until the first nonzero result, which is normally the end of the scan. An error
        // also ends it, so a count of 0 can mean either.
        int n = 0;
        while (nw::ScanBinderyObjects(handle.GetHandle(), name, type, &id, found, &foundType, &props) == 0) ++n;
        return n;
    }

    PrintServer model_;
    ZuvService service_;
    // Declared after the model and the service so that it is destroyed before them, even if
    // TearDown did not reset it.
    std::unique_ptr<EditNetwareQueues> dialog_;
};

TEST_F(QueueEditor, ButtonStatesFollowTheSelection)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    Shot(dialog_.get(), "editor_bindery");
    // Available rows with their expected buttons. A server row offers New Queue and a queue row
    // offers Delete, but only on FS1; FS2 can merely be added, and its queue allows nothing.
    const std::pair<const char*, const char*> available[] = {
        {"FS1", "1010"}, {"SPARE_Q", "1001"}, {"FS2", "1000"}, {"FS2_Q", "0000"}};
    for (const auto& [row, buttons] : available) {
        Pick(EditNetwareQueues::kAvailableTree, row);
        EXPECT_EQ(Buttons(), buttons) << row;
    }
    // A queue of a server without rights is shown unselected.
    EXPECT_FALSE(Find(AvailableTree(), "FS2_Q")->isSelected());
    Pick(EditNetwareQueues::kServicedTree, "FS1");
    EXPECT_EQ(Buttons(), "0100");
    Pick(EditNetwareQueues::kServicedTree, "ACCT_Q");
    EXPECT_EQ(Buttons(), "0100");
}

TEST_F(QueueEditor, BinderyAddAttachesThePrintServerOnce)
{
    UseWorld("bindery.json");
    service_.psServiceName.Set("NEW_PS");
    // No file servers to begin with, so the serviced control starts empty and the rows seen later
    // come from the Add alone.
    service_.SetNetwareServers({});
    Open(NetwareQueueKind::kBindery);
    EXPECT_TRUE(Items(ServicedTree()).empty());
    Pick(EditNetwareQueues::kAvailableTree, "SPARE_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    EXPECT_EQ(nw::CountCalls("CreatePrintServer"), 1u);
    EXPECT_EQ(nw::CountCalls("AttachQueueServer"), 1u);
    EXPECT_EQ(CountObjects(1, "NEW_PS", nw::kObjectTypePrintServer), 1);
    EXPECT_TRUE(Member(1, "SPARE_Q", "NEW_PS"));
    // Adding the queue also brings in its server: FS1 appears at the top with image 5 and SPARE_Q
    // below it with image 4.
    const std::map<std::string, std::string> serviced = {{"FS1", "5 -"}, {"SPARE_Q", "4 FS1"}};
    EXPECT_EQ(Items(ServicedTree()), serviced);
    // The available row changes as well: a queue shows image 4 there while serviced and 6 while
    // not, as the removal test sees for ACCT_Q.
    EXPECT_EQ(Items(AvailableTree()).at("SPARE_Q"), "4 FS1");

    // Again: serviced already, nothing is called.
    nw::ClearCallLog();
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    EXPECT_EQ(nw::CallLog().size(), 0u);
    EXPECT_EQ(dialog_->GetServicedServers(), std::set<std::string>{"FS1"});
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueueEditor, BinderyAddFailuresSayWhichStepFailed)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    // Both steps are set to fail, and Add is pressed twice. The first press stops at the creation,
    // leaving the binding failure for the second, so the boxes come in the order of the steps.
    nw::FailCall("CreatePrintServer", 1, nw::kErrNoRights);
    nw::FailCall("AttachQueueServer", 1, nw::kErrNoRights);
    Pick(EditNetwareQueues::kAvailableTree, "SPARE_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    const std::vector<std::string> boxes = {"The Netware Print Server could not be created on this server.",
                                            "The Netware Print Server could not be bound to the Print Queue."};
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_EQ(Items(ServicedTree()).count("SPARE_Q"), 0u);
    EXPECT_FALSE(Member(1, "SPARE_Q"));
}

TEST_F(QueueEditor, RemovingTheLastServicedQueueDropsItsServer)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    // The world must start with ACCT_Q bound, or the check after the removal would pass without
    // proving anything.
    ASSERT_TRUE(Member(1, "ACCT_Q"));
    Pick(EditNetwareQueues::kServicedTree, "ACCT_Q");
    // A double click removes as the button does.
    emit ServicedTree()->itemDoubleClicked(Find(ServicedTree(), "ACCT_Q"), 0);
    EXPECT_FALSE(Member(1, "ACCT_Q"));
    EXPECT_TRUE(Items(ServicedTree()).empty());
    EXPECT_EQ(Items(AvailableTree()).at("ACCT_Q"), "6 FS1");
    EXPECT_TRUE(dialog_->GetServicedServers().empty());
}

TEST_F(QueueEditor, AFailedRemovalLeavesTheQueueServiced)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    nw::FailCall("RemoveBinderySetMember", 1, nw::kErrNoRights);
    Pick(EditNetwareQueues::kServicedTree, "ACCT_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kRemoveButton);
    // The number is the injected kErrNoRights in hexadecimal: the editor reports the client's own
    // code.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Could not remove Print Queue: 0x89c6"});
    EXPECT_EQ(Items(ServicedTree()).at("ACCT_Q"), "4 FS1");
    EXPECT_TRUE(Member(1, "ACCT_Q"));
}

TEST_F(QueueEditor, RemovingAServerWithServicedQueuesAsksFirst)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    // The answers are used up in order: the first press is cancelled and keeps both rows, FS1 and
    // ACCT_Q; the second is confirmed and empties the control.
    ui::UseScript({{"messagebox", "cancel"}, {"messagebox", "ok"}});
    Pick(EditNetwareQueues::kServicedTree, "FS1");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kRemoveButton);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The fileserver FS1 has serviced queues. Delete anyway?"});
    EXPECT_EQ(Items(ServicedTree()).size(), 2u);
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kRemoveButton);
    EXPECT_TRUE(Items(ServicedTree()).empty());
    // The queue keeps its set on the file server.
    EXPECT_TRUE(Member(1, "ACCT_Q"));
    EXPECT_TRUE(dialog_->GetServicedServers().empty());
}

TEST_F(QueueEditor, NewQueueFailureAsksAgainWithTheTypedName)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    nw::FailCall("CreateQueue", 1, nw::kErrNoRights);
    Pick(EditNetwareQueues::kAvailableTree, "FS1");
    std::string second;
    // The handler must be set before the button is pressed, because Press does not return until
    // the modal dialog has closed.
    quorvel::testing::WhenModal(QStringLiteral("150"), [&](QWidget* first) {
        quorvel::testing::SetText(first, NewNwQueue::kName, QStringLiteral("NEWQ"));
        // The handler for the second dialog is set before OK in the first, since the failed
        // creation opens the dialog again within the same button press.
        quorvel::testing::WhenModal(QStringLiteral("150"), [&](QWidget* again) {
            second = quorvel::testing::Text(again, NewNwQueue::kName).toStdString();
            quorvel::testing::Press(again, ui::IDOK);
        });
        quorvel::testing::Press(first, ui::IDOK);
    });
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kNewQueueButton);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The Netware Print Queue could not be created on this server."});
    EXPECT_EQ(second, "NEWQ");
    EXPECT_EQ(Items(AvailableTree()).at("NEWQ"), "6 FS1");
    EXPECT_EQ(CountObjects(1, "NEWQ", nw::kObjectTypePrintQueue), 1);
}

TEST_F(QueueEditor, ANewQueueNameIsTypedInUpperCase)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    Pick(EditNetwareQueues::kAvailableTree, "FS1");
    std::string shown;
    quorvel::testing::WhenModal(QStringLiteral("150"), [&](QWidget* w) {
        // Real key clicks, not SetText, so the letters pass through the edit's own input handling.
        // The text is read before OK, which shows that the case changes while typing and not on
        // closing.
        QTest::keyClicks(ui::FindControl(w, NewNwQueue::kName), QStringLiteral("lab_q"));
        shown = quorvel::testing::Text(w, NewNwQueue::kName).toStdString();
        quorvel::testing::Press(w, ui::IDOK);
    });
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kNewQueueButton);
    EXPECT_EQ(shown, "LAB_Q");
    EXPECT_EQ(Items(AvailableTree()).at("LAB_Q"), "6 FS1");
    EXPECT_EQ(CountObjects(1, "LAB_Q", nw::kObjectTypePrintQueue), 1);
}

// Alt and a label's letter focus the control the label names.
TEST_F(QueueEditor, LabelMnemonicsFocusTheirControls)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    NewNdsQueue nds;
    nds.EnsureCreated();
    const struct {
        QWidget* window;
        Qt::Key key;
        int id;
    } cases[] = {
        {dialog_.get(), Qt::Key_Q, EditNetwareQueues::kServicedTree},
        {dialog_.get(), Qt::Key_P, EditNetwareQueues::kAvailableTree},
        {&nds, Qt::Key_V, NewNdsQueue::kVolume},
        {&nds, Qt::Key_Q, NewNdsQueue::kName},
    };
    for (const auto& c : cases) {
        c.window->show();
        c.window->activateWindow();
        // Shortcuts work only in the active window, and activation arrives with a later event. The
        // wait matters here because Alt+Q is tested in both windows and means a different control
        // in each.
        ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return c.window->isActiveWindow(); }));
        QTest::keyClick(c.window, c.key, Qt::AltModifier);
        EXPECT_TRUE(quorvel::testing::SpinUntil([&] { return ui::FindControl(c.window, c.id)->hasFocus(); }))
            << c.window->objectName().toStdString() << " Alt+" << QKeySequence(c.key).toString().toStdString();
    }
}

TEST_F(QueueEditor, DeleteAsksThenRemovesTheQueueEverywhere)
{
    UseWorld("bindery.json");
    Open(NetwareQueueKind::kBindery);
    ui::UseScript({{"messagebox", "cancel"}, {"messagebox", "ok"}});
    Pick(EditNetwareQueues::kAvailableTree, "ACCT_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kDeleteButton);
    // The cancelled question must leave the server alone: no DeleteQueue call, and the queue
    // object is still found.
    EXPECT_EQ(nw::CountCalls("DeleteQueue"), 0u);
    EXPECT_EQ(CountObjects(1, "ACCT_Q", nw::kObjectTypePrintQueue), 1);
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kDeleteButton);
    const std::vector<std::string> boxes(2, "Delete the Print Queue ACCT_Q and the jobs waiting in it?");
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_EQ(CountObjects(1, "ACCT_Q", nw::kObjectTypePrintQueue), 0);
    EXPECT_EQ(Items(AvailableTree()).count("ACCT_Q"), 0u);
    // Its server had no other serviced queue: it leaves the serviced control too.
    EXPECT_EQ(Items(ServicedTree()).count("ACCT_Q"), 0u);
    // The selected row is gone, so the editor must forget it too. A selection left behind would
    // let the buttons act on a queue that no longer exists.
    EXPECT_EQ(dialog_->Editor().ButtonState(), 0);
    EXPECT_EQ(dialog_->Editor().SelectedQueue(), nullptr);
    EXPECT_EQ(Buttons(), "0000");
}

TEST_F(QueueEditor, EveryWayOutEndsAsClose)
{
    UseWorld("bindery.json");
    service_.SetNetwareServers({});
    for (const char* way : {"escape", "close box", "close"}) {
        dialog_ = std::make_unique<EditNetwareQueues>();
        const std::string how = way;
        quorvel::testing::WhenModal(QStringLiteral("149"), [&](QWidget* w) {
            auto* tree = ui::FindControlAs<QTreeWidget>(w, EditNetwareQueues::kAvailableTree);
            tree->setCurrentItem(Find(tree, "FS2"));
            dialog_->OnTreeFocus(NwQueues::kAvailable);
            // FS2 is added as a whole server in each round, giving a change that must survive
            // whichever way the dialog is left.
            quorvel::testing::Press(w, EditNetwareQueues::kAddButton);
            if (how == "escape") {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(w, &escape);
            } else if (how == "close box") {
                w->close();
            } else {
                quorvel::testing::Press(w, ui::IDOK);
            }
        });
        // Escape and the close box also answer IDOK. The buttons act at once, so there is nothing
        // left to cancel and the caller must take over the server list.
        EXPECT_EQ(dialog_->DoModal(model_, service_, NetwareQueueKind::kBindery), ui::IDOK) << way;
        EXPECT_EQ(dialog_->GetServicedServers(), std::set<std::string>{"FS2"}) << way;
    }
}

TEST_F(QueueEditor, WithoutTheClientOrNdsTheEditorDoesNotOpen)
{
    UseWorld("bindery.json");
    EditNetwareQueues editor;
    // NDS support is checked for the NDS kind; with UseNovell off even the bindery kind is
    // refused. Both refusals show a message and return IDCANCEL with no modal handler set, so an
    // editor that did open would hang the test.
    model_.psNDSSupported.Set(false);
    EXPECT_EQ(editor.DoModal(model_, service_, NetwareQueueKind::kNds), ui::IDCANCEL);
    GlobalOptions().UseNovell.Set(false);
    EXPECT_EQ(editor.DoModal(model_, service_, NetwareQueueKind::kBindery), ui::IDCANCEL);
    const std::vector<std::string> boxes = {"This Print Server does not support NDS.",
                                            "The Netware Client has not been installed on this host, so Netware "
                                            "parameters cannot be configured from this application."};
    EXPECT_EQ(Boxes(), boxes);
}

TEST_F(QueueEditor, NdsAddAndRemoveChangeThePrinter)
{
    UseWorld("nds.json");
    Open(NetwareQueueKind::kNds);
    Shot(dialog_.get(), "editor_nds");
    Pick(EditNetwareQueues::kAvailableTree, "OPEN_Q");
    EXPECT_EQ(Buttons(), "1001");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    // ASSERT, because the next lines read the last log record, which must exist. That record has
    // to name both the queue and the printer P1 by their full names.
    ASSERT_EQ(nw::CountCalls("AddPrinterQueue"), 1u);
    EXPECT_NE(nw::CallLog().back().arguments.find("CN=OPEN_Q.OU=SALES.O=ACME"), std::string::npos);
    EXPECT_NE(nw::CallLog().back().arguments.find("CN=P1.OU=SALES.O=ACME"), std::string::npos);
    EXPECT_EQ(Items(ServicedTree()).at("OPEN_Q"), "4 SALES");

    // Removing SALES_Q takes it off the printer; OPEN_Q keeps the container shown.
    Pick(EditNetwareQueues::kServicedTree, "SALES_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kRemoveButton);
    EXPECT_EQ(nw::CountCalls("RemovePrinterQueue"), 1u);
    EXPECT_EQ(Items(ServicedTree()).count("SALES_Q"), 0u);
    EXPECT_EQ(Items(ServicedTree()).at("SALES"), "13 ACME");

    // A failed addition says so and changes nothing.
    nw::FailCall("AddPrinterQueue", 1, nw::kErrNoAccess);
    Pick(EditNetwareQueues::kAvailableTree, "BENCH_Q");
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kAddButton);
    // The code is negative and printed as 32 unsigned bits: 0xfffffd60 is 0x2A0 below 2^32, that
    // is -672.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Could not add Print Queue: 0xfffffd60"});
    EXPECT_EQ(Items(ServicedTree()).count("BENCH_Q"), 0u);
}

TEST_F(QueueEditor, NdsNewQueueNeedsNameAndVolume)
{
    UseWorld("nds.json");
    Open(NetwareQueueKind::kNds);
    Pick(EditNetwareQueues::kAvailableTree, "BENCH");
    EXPECT_EQ(Buttons(), "0010");
    bool stayed = false;
    quorvel::testing::WhenModal(QStringLiteral("164"), [&](QWidget* w) {
        // The blanks around the name must be trimmed: the queue is later expected as LAB_Q, both
        // in the tree and in the name sent to the server.
        quorvel::testing::SetText(w, NewNdsQueue::kName, QStringLiteral(" LAB_Q "));
        // A volume of blanks counts as missing. The first OK shows the message and keeps the
        // dialog open, which is noted in `stayed` before a proper volume is typed and OK pressed
        // again.
        quorvel::testing::SetText(w, NewNdsQueue::kVolume, QStringLiteral("   "));
        quorvel::testing::Press(w, ui::IDOK);
        stayed = w->isVisible();
        quorvel::testing::SetText(w, NewNdsQueue::kVolume, QStringLiteral("BENCH_VOL.BENCH.LAB.ACME"));
        quorvel::testing::Press(w, ui::IDOK);
    });
    quorvel::testing::Press(dialog_.get(), EditNetwareQueues::kNewQueueButton);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"You must supply both Name and Volume for a new Print Queue."});
    EXPECT_EQ(Items(AvailableTree()).at("LAB_Q"), "6 BENCH");
    bool created = false;
    // Looks for the creation in the log. If there were several CreateQueue calls the last would
    // decide, and it must have succeeded with the full name under BENCH.
    for (const nw::CallRecord& c : nw::CallLog()) {
        if (c.name == "CreateQueue") {
            created = c.result == 0 && c.arguments.find("CN=LAB_Q.OU=BENCH.OU=LAB.O=ACME") != std::string::npos;
        }
    }
    EXPECT_TRUE(created);
}

TEST_F(QueueEditor, ChooseVolumeTakesOnlyVolumes)
{
    UseWorld("nds.json");
    Open(NetwareQueueKind::kNds);
    // Borrowed from the editor, which keeps owning the tree; the editor must stay alive until the
    // chooser has returned.
    NwTree* tree = dialog_->Editor().Trees().at("ACME_TREE").get();
    ChooseVolume chooser;
    std::string afterVolume;
    std::string afterContainer;
    quorvel::testing::WhenModal(QStringLiteral("165"), [&](QWidget* w) {
        auto* control = ui::FindControlAs<QTreeWidget>(w, ChooseVolume::kTree);
        control->setCurrentItem(Find(control, "BENCH_VOL"));
        afterVolume = quorvel::testing::Text(w, ChooseVolume::kChosen).toStdString();
        Shot(w, "choose_volume");
        control->setCurrentItem(Find(control, "LAB"));
        // Moving from a volume to a container must empty the chosen text, or OK would still take
        // the volume picked before.
        afterContainer = quorvel::testing::Text(w, ChooseVolume::kChosen).toStdString();
        emit control->itemDoubleClicked(Find(control, "LAB"), 0);  // nothing chosen: stays
        // Reached with the dialog still open only if the double click on LAB did nothing. This one
        // closes it with IDOK and SALES_VOL as the answer.
        control->setCurrentItem(Find(control, "SALES_VOL"));
        emit control->itemDoubleClicked(Find(control, "SALES_VOL"), 0);
    });
    EXPECT_EQ(chooser.DoModal(tree), ui::IDOK);
    EXPECT_EQ(afterVolume, "CN=BENCH_VOL.OU=BENCH.OU=LAB.O=ACME");
    EXPECT_EQ(afterContainer, "");
    EXPECT_EQ(chooser.chosenVolume, "CN=SALES_VOL.OU=SALES.O=ACME");
}

TEST_F(QueueEditor, ChooseContextListsContainersAndIgnoresTheRoot)
{
    UseWorld("nds.json");
    ChooseContext chooser;
    // The context passed in is displayed as it is, though no container of this tree has that name.
    ASSERT_TRUE(chooser.Prepare("ACME_TREE", "OU=OLD"));
    chooser.EnsureCreated();
    chooser.show();
    auto* control = ui::FindControlAs<QTreeWidget>(&chooser, ChooseContext::kTree);
    EXPECT_EQ(quorvel::testing::Text(&chooser, ChooseContext::kChosen).toStdString(), "OU=OLD");
    // Only the tree root, with image 12, and containers, with image 13, are listed; the queues and
    // volumes of the same world are left out.
    const std::map<std::string, std::string> items = {
        {"ACME_TREE", "12 -"}, {"ACME", "13 ACME_TREE"}, {"SALES", "13 ACME"}, {"LAB", "13 ACME"}, {"BENCH", "13 LAB"}};
    EXPECT_EQ(Items(control), items);
    control->setCurrentItem(Find(control, "ACME_TREE"));
    emit control->itemDoubleClicked(Find(control, "ACME_TREE"), 0);
    EXPECT_TRUE(chooser.isVisible());
    control->setCurrentItem(Find(control, "BENCH"));
    emit control->itemDoubleClicked(Find(control, "BENCH"), 0);
    EXPECT_FALSE(chooser.isVisible());
    // The name is built from the chosen container upwards, BENCH, LAB, ACME, and stops before the
    // tree's root.
    EXPECT_EQ(chooser.GetContext(), "OU=BENCH.OU=LAB.O=ACME");
    EXPECT_TRUE(Boxes().empty());

    // A failing listing warns and still opens.
    nw::FailCall("ListContainers", 2, nw::kErrBadHandle);
    ChooseContext failing;
    // Prepare still succeeds after the failed listing; the error is only a warning and the dialog
    // can be used with what was read.
    ASSERT_TRUE(failing.Prepare("ACME_TREE", ""));
    failing.EnsureCreated();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: a Netware error occurred while reading tree."});
    GlobalOptions().UseNovell.Set(false);
    ChooseContext absent;
    EXPECT_EQ(absent.DoModal("ACME_TREE", ""), ui::IDCANCEL);
    // Only the last box is compared, because the warning from the failed listing is still in the
    // record.
    EXPECT_EQ(Boxes().back(), "Sorry, you need the Novell client.");
}

}  // namespace
