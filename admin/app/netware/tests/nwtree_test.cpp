// The object tree without a screen: loads from the bindery and NDS world files, what each
// control shows with which picture under which parent, replacement and removal of nodes.

#include "quorvel/admin/app/netware/nw_queue_editor.h"
#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/services.h"

#include "quorvel/testing/netware_world.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace quorvel::admin;
using namespace quorvel::admin::app;
namespace nw = quorvel::netware;
namespace fs = std::filesystem;

namespace {

// A tree control as a table of items; it checks that no item is deleted twice or before
// its children, and that no child goes under a deleted item.
class FakeControl : public NwTreeControl {
public:
    // Deleted items stay in the table with alive cleared, which is what lets a second deletion or
    // a late child be noticed.
    struct Item {
        std::string text;
        NwItemHandle parent = 0;
        int image = -1;
        NwDisplayNode* node = nullptr;
        bool alive = true;
    };

    NwItemHandle InsertItem(const std::string& text, NwItemHandle parent, NwDisplayNode* node) override
    {
        if (parent) {
            EXPECT_TRUE(items_.at(parent).alive) << text << " under a deleted item";
        }
        // Handles start at 1, since 0 means no parent here and no item in the nodes.
        const NwItemHandle h = next_++;
        items_[h] = {text, parent, -1, node, true};
        return h;
    }
    void SetItemImage(NwItemHandle item, int image) override { items_.at(item).image = image; }
    void DeleteItem(NwItemHandle item) override
    {
        Item& it = items_.at(item);
        EXPECT_TRUE(it.alive) << it.text << " deleted twice";
        // Scans the whole table for live children. A real Qt tree would delete them silently, so
        // the order is checked here instead.
        for (const auto& [h, child] : items_)
            EXPECT_FALSE(child.alive && child.parent == item) << it.text << " deleted before its child " << child.text;
        it.alive = false;
    }
    // Scrolling, sorting and expanding have no effect on the table, so they do nothing.
    void EnsureVisible(NwItemHandle) override {}
    void SortAll() override {}
    void ExpandAll() override {}

    // Text -> "image parent-text" of every live item.
    std::map<std::string, std::string> Shown() const
    {
        // Keyed by text alone, so two live items with the same text would count as one; Live gives
        // the true number. A queue with picture 4 under FS1 reads as "4 FS1", and a root has "-"
        // for its parent.
        std::map<std::string, std::string> shown;
        for (const auto& [h, it] : items_) {
            if (!it.alive) continue;
            const std::string parent = it.parent ? items_.at(it.parent).text : "-";
            shown[it.text] = std::to_string(it.image) + " " + parent;
        }
        return shown;
    }
    std::size_t Live() const
    {
        std::size_t n = 0;
        // A bool adds 0 or 1, so this counts the live items.
        for (const auto& [h, it] : items_) n += it.alive;
        return n;
    }

private:
    std::map<NwItemHandle, Item> items_;
    NwItemHandle next_ = 1;
};

class NwTreeTest : public quorvel::testing::NetwareWorldTest {
protected:
    void SetUp() override
    {
        NetwareWorldTest::SetUp();
        // Static because QCoreApplication keeps references to argc and argv for as long as it
        // lives, and it outlives each test.
        static int argc = 1;
        static char name[] = "admin_app_netware_nwtree";
        static char* argv[] = {name, nullptr};
        // A process may have only one application object, so the first test makes it and the later
        // ones share it.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        quorvel::ui::UseScript({});
        // The record is emptied so that Boxes returns only the messages of the current test.
        quorvel::ui::ClearRecord();
    }
    void UseWorld(const char* file)
    {
        fs::copy_file(fs::path(QUORVEL_NWTREE_DATA) / file, WorldFile(), fs::copy_options::overwrite_existing);
        // The reset follows the copy, so a client started afterwards finds the new world file.
        nw::ResetClient();
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const auto& e : quorvel::ui::Record())
            if (e.kind == QLatin1String("messagebox")) texts.push_back(e.text.toStdString());
        return texts;
    }
    // Takes the steps in the order the dialog does: service, OpenNds, then ShowAll only if the
    // load succeeded. The editor is returned either way, so a test that expects failure can still
    // look at it.
    std::unique_ptr<NwQueueEditor> Nds(const char* name, const char* tree, const char* context, bool* loaded = nullptr)
    {
        service_.psServiceName.Set(name);
        service_.psServiceNDSTree.Set(tree);
        service_.psServiceNDSContext.Set(context);
        auto editor = std::make_unique<NwQueueEditor>(available_, serviced_);
        editor->SetService(service_, true);
        const bool ok = editor->OpenNds();
        if (loaded) *loaded = ok;
        if (ok) editor->ShowAll();
        return editor;
    }

    // The editors are locals of the tests and die before the fixture, so their nodes can still
    // delete items through these two controls.
    FakeControl available_;
    FakeControl serviced_;
    ZuvService service_;
};

// The pictures tell the states apart: 5 is a usable server, 7 one without queue rights, 3 one
// without a connection, 4 a serviced queue and 6 one that is not. FS9 appears only on the serviced
// side, because an unconnected server is hidden among the available ones.
TEST_F(NwTreeTest, BinderyShowsConnectedServersQueuesAndTheUnconnectedOne)
{
    UseWorld("bindery.json");
    service_.psServiceName.Set("LASER_ONE_P1");
    service_.SetNetwareServers({"FS1", "FS9"});
    NwQueueEditor editor(available_, serviced_);
    editor.SetService(service_, false);
    editor.LoadBindery(service_);
    editor.ShowAll();

    // FS9: named by the service, no connection; FS2: no queue rights, not named.
    const std::map<std::string, std::string> available = {
        {"FS1", "5 -"},       {"ACCT_Q", "4 FS1"}, {"MAIL_Q", "6 FS1"},
        {"SPARE_Q", "6 FS1"}, {"FS2", "7 -"},      {"FS2_Q", "4 FS2"},
    };
    EXPECT_EQ(available_.Shown(), available);
    // FS2_Q lists the print server, but its server is not serviced.
    const std::map<std::string, std::string> serviced = {{"FS1", "5 -"}, {"ACCT_Q", "4 FS1"}, {"FS9", "3 -"}};
    EXPECT_EQ(serviced_.Shown(), serviced);
    EXPECT_EQ(editor.Servers().at("FS9")->reference, NwServer::kNoConnection);
    EXPECT_EQ(editor.Servers().at("FS9")->rights, NwServer::kRightsNoConnection);
    EXPECT_EQ(editor.Servers().at("FS2")->rights, NwServer::kRightsNone);
    EXPECT_EQ(editor.Servers().at("FS1")->reference, 1);
    // Membership was asked of each queue with the print server's type.
    EXPECT_EQ(nw::CountCalls("IsBinderySetMember"), 4u);
    // Rights are asked once for each connected server, FS1 and FS2; FS9 has no connection to ask
    // over.
    EXPECT_EQ(nw::CountCalls("CheckQueueRights"), 2u);

    const std::set<std::string> servers = {"FS1", "FS9"};
    EXPECT_EQ(editor.GetServicedServers(), servers);
    // The flags are changed directly, without a reload, to show that the set is worked out from
    // them at each call.
    editor.Servers().at("FS2")->serviced = true;
    editor.Servers().at("FS9")->serviced = false;
    const std::set<std::string> after = {"FS1", "FS2"};
    EXPECT_EQ(editor.GetServicedServers(), after);
}

// Both failures are set for the first call of their function. FS1 fails while its name is read and
// never gets as far as opening a handle, so the first OpenConnectionByReference belongs to FS2.
TEST_F(NwTreeTest, BinderySkipsConnectionsThatCannotBeRead)
{
    UseWorld("bindery.json");
    nw::FailCall("GetConnectionInfo", 1, nw::kErrInvalidConnection);          // FS1's name
    nw::FailCall("OpenConnectionByReference", 1, nw::kErrInvalidConnection);  // then FS2's handle
    NwQueueEditor editor(available_, serviced_);
    editor.SetService(service_, false);
    editor.LoadBindery(service_);
    editor.ShowAll();
    // The service names no servers in this test, so no unconnected node is added either.
    EXPECT_TRUE(editor.Servers().empty());
    EXPECT_EQ(available_.Live(), 0u);
}

TEST_F(NwTreeTest, NdsListsNestedContainersVolumesAndQueuesByFullName)
{
    UseWorld("nds.json");
    bool loaded = false;
    auto editor = Nds("LASER_ONE_P1", "ACME_TREE", "SALES.ACME", &loaded);
    // On failure the first message box is printed, as it usually tells why the load was refused.
    ASSERT_TRUE(loaded) << (Boxes().empty() ? "" : Boxes().front());
    EXPECT_EQ(editor->PrintServerFullName(), "CN=LASER_ONE_P1.OU=SALES.O=ACME");
    // The print server has a printer: none is made, and its queue is serviced.
    EXPECT_EQ(nw::CountCalls("CreatePrinter"), 0u);
    EXPECT_EQ(editor->PrinterFullName(), "CN=P1.OU=SALES.O=ACME");
    EXPECT_EQ(editor->ServicedNdsQueues(), std::set<std::string>{"CN=SALES_Q.OU=SALES.O=ACME"});

    const std::map<std::string, std::string> available = {
        {"ACME_TREE", "12 -"}, {"ACME", "13 ACME_TREE"}, {"SALES", "13 ACME"},  {"LAB", "13 ACME"},
        {"BENCH", "13 LAB"},   {"SALES_Q", "4 SALES"},   {"OPEN_Q", "6 SALES"}, {"BENCH_Q", "6 BENCH"},
    };
    // Picture 12 is the tree and 13 a container. The containers appear whether or not they hold
    // serviced queues.
    EXPECT_EQ(available_.Shown(), available);
    const std::map<std::string, std::string> serviced = {
        {"ACME_TREE", "12 -"}, {"ACME", "13 ACME_TREE"}, {"SALES", "13 ACME"}, {"SALES_Q", "4 SALES"}};
    // LAB and BENCH are missing because nothing below them is serviced, while ACME stays for the
    // sake of SALES_Q two levels down.
    EXPECT_EQ(serviced_.Shown(), serviced);

    NwTree& tree = *editor->Trees().at("ACME_TREE");
    NwOrg& bench = *tree.orgs.at("ACME")->orgs.at("LAB")->orgs.at("BENCH");
    EXPECT_EQ(bench.fullName, "OU=BENCH.OU=LAB.O=ACME");
    EXPECT_EQ(bench.queues.at("BENCH_Q")->fullName, "CN=BENCH_Q.OU=BENCH.OU=LAB.O=ACME");
    // Volumes have no items in either control, so they can be checked only in the containers'
    // maps.
    EXPECT_EQ(bench.volumes.at("BENCH_VOL")->fullName, "CN=BENCH_VOL.OU=BENCH.OU=LAB.O=ACME");
    EXPECT_EQ(tree.orgs.at("ACME")->volumes.at("ACME_SYS")->fullName, "CN=ACME_SYS.O=ACME");
    EXPECT_EQ(bench.GetTree(), &tree);
    // Climbing from a queue in a directory tree reaches the tree and finds no server on the way.
    EXPECT_EQ(bench.queues.at("BENCH_Q")->GetServer(), nullptr);
}

// PS_NEW starts without a printer, so loading makes one, named after the print server with "
// Printer" added, in the same context.
TEST_F(NwTreeTest, NdsPrintServerWithoutPrintersGetsOne)
{
    UseWorld("nds.json");
    bool loaded = false;
    auto editor = Nds("PS_NEW", "ACME_TREE", "SALES.ACME", &loaded);
    ASSERT_TRUE(loaded);
    bool made = false;
    for (const nw::CallRecord& c : nw::CallLog()) {
        if (c.name == "CreatePrinter") {
            made = true;
            EXPECT_NE(c.arguments.find("CN=PS_NEW Printer.OU=SALES.O=ACME"), std::string::npos) << c.arguments;
            EXPECT_EQ(c.result, 0);
        }
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(editor->Printers(), std::set<std::string>{"CN=PS_NEW Printer.OU=SALES.O=ACME"});
    EXPECT_TRUE(editor->ServicedNdsQueues().empty());
    // With no serviced queue anywhere even the tree's own node is hidden, so the control is
    // completely empty.
    EXPECT_EQ(serviced_.Live(), 0u);
}

// Each block makes its own editor, whose items are gone from the shared controls before the next
// block begins.
TEST_F(NwTreeTest, NdsRefusalsAndFailures)
{
    UseWorld("nds.json");
    {
        // A read-only tree refuses the print server: its picture says so.
        bool loaded = false;
        auto editor = Nds("LASER_ONE_P1", "LOCKED_TREE", "VAULT", &loaded);
        // A refusal of this kind does not end the load: the tree is marked as refused and its
        // queues are still listed.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(available_.Shown().at("LOCKED_TREE"), "8 -");
        EXPECT_EQ(available_.Shown().at("VAULT_Q"), "6 VAULT");
        EXPECT_EQ(editor->Trees().at("LOCKED_TREE")->permission, NwTree::kRefused);
    }
    {
        // Any other refusal of the printer ends the load with 1481.
        nw::FailCall("CreatePrinter", 1, nw::kErrIllegalDsName);
        // Starts as true so that the check proves the load reported its failure.
        bool loaded = true;
        Nds("PS_NEW", "ACME_TREE", "SALES.ACME", &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"The NDS context is invalid."});
    }
    {
        // Clears the message left by the block above, since the whole list of boxes is compared
        // below.
        quorvel::ui::ClearRecord();
        bool loaded = true;
        Nds("PS_NEW", "ACME_TREE", "NOWHERE.ACME", &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"The NDS context is invalid."});
    }
}

// Only the queue's flag is changed; the containers follow because they look for a serviced queue
// each time they are shown.
TEST_F(NwTreeTest, UnservicingAContainersOnlyQueueRemovesBoth)
{
    UseWorld("nds.json");
    auto editor = Nds("LASER_ONE_P1", "ACME_TREE", "SALES.ACME");
    NwTree& tree = *editor->Trees().at("ACME_TREE");
    NwQueue& queue = *tree.orgs.at("ACME")->orgs.at("SALES")->queues.at("SALES_Q");
    queue.serviced = false;
    // Takes out SALES_Q, SALES, ACME and ACME_TREE, in that order. FakeControl would report any
    // parent deleted before its child.
    tree.Show(*editor, false);
    EXPECT_EQ(serviced_.Live(), 0u);
    // The available item stays in place and only its picture changes, from 4 to 6.
    EXPECT_EQ(available_.Shown().at("SALES_Q"), "6 SALES");
    queue.serviced = true;
    // The same path is put back from the root down, so each parent has an item before its child
    // needs one.
    tree.Show(*editor, false);
    EXPECT_EQ(serviced_.Shown().at("SALES_Q"), "4 SALES");
    EXPECT_EQ(serviced_.Shown().at("SALES"), "13 ACME");
}

TEST_F(NwTreeTest, AddingUnderAnExistingNameReplacesTheEntry)
{
    UseWorld("bindery.json");
    service_.psServiceName.Set("LASER_ONE_P1");
    service_.SetNetwareServers({"FS1"});
    NwQueueEditor editor(available_, serviced_);
    editor.SetService(service_, false);
    editor.LoadBindery(service_);
    editor.ShowAll();
    NwServer& fs1 = *editor.Servers().at("FS1");
    // Counted before the replacement, because the new queue adds no item until it is shown.
    const std::size_t before = available_.Live();
    NwQueue* second = fs1.AddQueue("ACCT_Q", "", false);
    EXPECT_EQ(fs1.queues.at("ACCT_Q").get(), second);
    EXPECT_FALSE(second->serviced);
    // Still three, ACCT_Q, MAIL_Q and SPARE_Q: the entry was replaced, not added.
    EXPECT_EQ(fs1.queues.size(), 3u);
    // The first one's items went with it; the second is shown on the next Show.
    EXPECT_EQ(available_.Live(), before - 1);
    EXPECT_EQ(serviced_.Shown().count("ACCT_Q"), 0u);
    // Showing the server alone is enough, as its children are shown with it. The replacement is
    // not serviced, hence picture 6 and no item on the serviced side.
    fs1.Show(editor, false);
    EXPECT_EQ(available_.Shown().at("ACCT_Q"), "6 FS1");
    // Names are case-sensitive: another case is another entry.
    fs1.AddQueue("acct_q", "", false);
    EXPECT_EQ(fs1.queues.size(), 4u);
    // Replacing a whole server takes its queues' items first.
    editor.AddServer("FS1", 1, NwServer::kRightsManage, false);
    EXPECT_EQ(available_.Shown().count("FS1"), 0u);
    EXPECT_EQ(available_.Shown().count("SPARE_Q"), 0u);
    // The new server starts without queues, and nothing is carried over from the old one.
    EXPECT_FALSE(editor.Servers().at("FS1")->HasServicedQueue());
}

// Everything is held and deleted through base pointers, which works only while the bases have
// virtual destructors.
TEST_F(NwTreeTest, NodesAndTheEditorDeleteThroughTheirBases)
{
    UseWorld("nds.json");
    std::unique_ptr<NwQueues> editor = Nds("LASER_ONE_P1", "ACME_TREE", "SALES.ACME");
    // Has no parent and is never shown, so deleting it must cope with a node that has no items.
    std::unique_ptr<NwQueues> queue = std::make_unique<NwQueue>("Q", "CN=Q", true, nullptr);
    std::unique_ptr<NwDisplayNode> server = std::make_unique<NwServer>("FS", 3, 0, true);
    static_cast<NwServer*>(server.get())->AddQueue("Q", "", true);
    // The editor serves as the pair of controls for a server that it does not own.
    server->Show(*static_cast<NwQueueEditor*>(editor.get()), false);
    EXPECT_EQ(serviced_.Shown().at("Q"), "4 FS");
    // The server goes before the editor, and its queue's items must leave along with its own.
    server.reset();
    queue.reset();
    editor.reset();  // every item leaves the controls, children first
    EXPECT_EQ(available_.Live(), 0u);
    EXPECT_EQ(serviced_.Live(), 0u);
}

// The flag and the last result are separate: the flag records whether anything has ever failed,
// while each setter still reports its own outcome.
TEST_F(NwTreeTest, ContextOkFlagStaysClearedAfterAFailure)
{
    UseWorld("nds.json");
    DirectoryContext context;
    EXPECT_TRUE(context.IsOk());
    EXPECT_TRUE(context.SetTreeName("ACME_TREE"));
    EXPECT_FALSE(context.SetTreeName("NO_TREE"));
    EXPECT_EQ(context.LastResult(), nw::kErrNoSuchTree);
    // This call succeeds and says so, yet the flag stays cleared from the failed tree name before
    // it.
    EXPECT_TRUE(context.SetNameContext("SALES.ACME"));
    EXPECT_FALSE(context.IsOk());
    std::string full;
    EXPECT_FALSE(context.FullName("X", full));  // answers the flag
    // The name is still built in full although the call answered false, so the answer alone does
    // not show whether the text was filled in.
    EXPECT_EQ(full, "CN=X.OU=SALES.O=ACME");
    DWORD flags = 0;
    ASSERT_TRUE(context.GetFlags(flags));
    EXPECT_EQ(flags & nw::kContextCanonicalize, nw::kContextCanonicalize);
    context.ClearFlags(nw::kContextCanonicalize);
    ASSERT_TRUE(context.GetFlags(flags));
    EXPECT_EQ(flags & nw::kContextCanonicalize, 0u);
    // The copy takes the flags as they stand now, with the canonicalize bit already cleared, not
    // the ones a new context starts with.
    std::unique_ptr<DirectoryContext> copy = context.Duplicate();
    ASSERT_TRUE(copy->GetFlags(flags));
    EXPECT_EQ(flags & nw::kContextCanonicalize, 0u);
    copy->Free();
    copy->Free();  // once only
    // Two calls to Free on the copy reach the client once, and the original has not been freed at
    // this point.
    EXPECT_EQ(nw::CountCalls("FreeContext"), 1u);
}

}  // namespace
