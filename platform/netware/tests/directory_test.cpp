// Directory contexts, names, listings and the directory print services over the
// two-server world's trees.

#include "quorvel/testing/netware_world.h"

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace quorvel::netware;
using quorvel::testing::NetwareWorldTest;

namespace {

// Runs the directory calls over the trees of the two-server world: context settings, name
// completion, listings in parts, and the print services by full name. A test makes a context, sets
// its tree, name context and flags, and passes it to the calls, which read short names relative to
// it. Listings fill a result buffer that is emptied before the next part is asked for. Contexts
// share the trees, so a queue created through one context shows up in another.
class Directory : public NetwareWorldTest {
protected:
    void SetUp() override
    {
        NetwareWorldTest::SetUp();
        UseTwoServers();
    }

    // Makes a context that the caller owns. A null tree keeps the default one, and a null name
    // context keeps the top of the tree.
    DWORD Context(const char* tree = "ACME_TREE", const char* nameContext = nullptr)
    {
        DWORD ctx = 0;
        EXPECT_EQ(CreateContext(&ctx), 0);
        if (tree) {
            // The tree is set before the name context because choosing a tree puts the name
            // context back to [Root]; the other way round, the name context would be lost.
            EXPECT_EQ(SetContextValue(ctx, kContextTreeName, tree), 0);
        }
        if (nameContext) {
            EXPECT_EQ(SetContextValue(ctx, kContextNameContext, nameContext), 0);
        }
        return ctx;
    }

    std::string Full(DWORD ctx, const char* name)
    {
        char full[kFullNameSize];
        EXPECT_EQ(CanonicalizeName(ctx, name, full, sizeof full), 0) << name;
        return full;
    }

    // Every entry of a listing, part by part; the parts are counted.
    std::vector<std::string> List(DWORD ctx, const char* name, const char* cls, DWORD size = kResultBufferSize,
                                  int* parts = nullptr)
    {
        // The class decides the call: null lists the containers below the name, anything else
        // lists the entries of that class.
        DWORD buffer = 0;
        EXPECT_EQ(AllocateResultBuffer(size, &buffer), 0);
        std::vector<std::string> names;
        // The same value means start on the way in and finished on the way out, so the loop has to
        // make a call before it tests the iterator.
        DWORD iterator = kListFromStart;
        int n = 0;
        do {
            int rc = cls ? ListByClass(ctx, name, cls, nullptr, &iterator, buffer)
                         : ListContainers(ctx, name, &iterator, buffer);
            EXPECT_EQ(rc, 0);
            // After an error the iterator may never return to its start value, and the loop would
            // not end.
            if (rc) break;
            ++n;
            DWORD count = 0;
            EXPECT_EQ(GetEntryCount(buffer, &count), 0);
            char entry[kFullNameSize];
            for (DWORD i = 0; i < count; ++i) {
                EXPECT_EQ(GetNextEntryName(buffer, entry, sizeof entry), 0);
                names.push_back(entry);
            }
            // Reading one more than the count must give the end code, which shows that the count
            // and the buffer agree.
            EXPECT_EQ(GetNextEntryName(buffer, entry, sizeof entry), kNoMoreEntries);
        } while (iterator != kListFromStart);
        EXPECT_EQ(FreeResultBuffer(buffer), 0);
        if (parts) *parts = n;
        return names;
    }

    std::vector<std::string> Queues(DWORD ctx)
    {
        // The names come back as the context shows them: short ones such as SALES_Q in a context
        // set to SALES.
        std::vector<std::string> names;
        DWORD it = 0;
        char name[kFullNameSize];
        int rc;
        for (rc = FindFirstQueue(kDirectory, ctx, &it, name, sizeof name); rc == 0;
             rc = FindNextQueue(kDirectory, ctx, &it, name, sizeof name))
            names.push_back(name);
        EXPECT_EQ(rc, kNoMoreEntries);
        return names;
    }

    std::vector<std::pair<std::string, DWORD>> PrinterQueues(DWORD ctx, const char* printer)
    {
        // Passes null for the print server, as the printer's full name is enough to find it.
        std::vector<std::pair<std::string, DWORD>> out;
        DWORD it = 0;
        // One record is filled again on each step, so the queue name is copied out into a string
        // before the next call.
        PrinterQueue rec;
        int rc;
        for (rc = FindFirstPrinterQueue(kDirectory, ctx, nullptr, printer, kPrinterQueueRecord, &it, &rec); rc == 0;
             rc = FindNextPrinterQueue(kDirectory, ctx, nullptr, printer, kPrinterQueueRecord, &it, &rec))
            out.emplace_back(rec.queue, rec.priority);
        EXPECT_EQ(rc, kNoMoreEntries);
        return out;
    }
};

}  // namespace

TEST_F(Directory, ContextSettings)
{
    DWORD ctx = 0;
    ASSERT_EQ(CreateContext(&ctx), 0);
    char text[kFullNameSize];
    DWORD flags = 0;
    ASSERT_EQ(GetContextValue(ctx, kContextTreeName, text, sizeof text), 0);
    EXPECT_STREQ(text, "ACME_TREE");  // the default tree
    ASSERT_EQ(GetContextValue(ctx, kContextNameContext, text, sizeof text), 0);
    EXPECT_STREQ(text, "[Root]");
    ASSERT_EQ(GetContextValue(ctx, kContextFlags, &flags, sizeof flags), 0);
    // Only this bit is compared, so other flags set by default do not matter.
    EXPECT_EQ(flags & kContextCanonicalize, kContextCanonicalize);

    EXPECT_EQ(SetContextValue(ctx, kContextTreeName, "NO_TREE"), kErrNoSuchTree);
    EXPECT_EQ(SetContextValue(ctx, kContextNameContext, "OU=NOWHERE.O=ACME"), kErrNoSuchEntry);
    EXPECT_EQ(SetContextValue(ctx, kContextNameContext, "FS1_SYS.SALES.ACME"), kErrNoSuchEntry);  // a volume
    // A name in lower case and without types is accepted, and it is read back with its types and
    // in the spelling of the tree.
    ASSERT_EQ(SetContextValue(ctx, kContextNameContext, "sales.acme"), 0);
    ASSERT_EQ(GetContextValue(ctx, kContextNameContext, text, sizeof text), 0);
    EXPECT_STREQ(text, "OU=SALES.O=ACME");
    flags = 0x5;
    ASSERT_EQ(SetContextValue(ctx, kContextFlags, &flags), 0);

    DWORD copy = 0;
    // The copy takes over the name context and the flags, both changed above from their defaults.
    ASSERT_EQ(DuplicateContext(ctx, &copy), 0);
    ASSERT_EQ(GetContextValue(copy, kContextNameContext, text, sizeof text), 0);
    EXPECT_STREQ(text, "OU=SALES.O=ACME");
    ASSERT_EQ(GetContextValue(copy, kContextFlags, &flags, sizeof flags), 0);
    EXPECT_EQ(flags, 0x5u);
    char small[8];
    // "OU=SALES.O=ACME" needs 16 bytes with its terminating zero, and the buffer has 8.
    EXPECT_EQ(GetContextValue(copy, kContextNameContext, small, sizeof small), kErrBufferTooSmall);

    // Selecting another tree starts at its top.
    ASSERT_EQ(SetContextValue(copy, kContextTreeName, "OTHER_TREE"), 0);
    ASSERT_EQ(GetContextValue(copy, kContextNameContext, text, sizeof text), 0);
    EXPECT_STREQ(text, "[Root]");
    EXPECT_EQ(FreeContext(copy), 0);
    // Freeing twice is an error, as is reading or duplicating a freed context.
    EXPECT_EQ(FreeContext(copy), kErrBadHandle);
    EXPECT_EQ(GetContextValue(copy, kContextFlags, &flags, sizeof flags), kErrBadHandle);
    EXPECT_EQ(DuplicateContext(copy, &ctx), kErrBadHandle);
}

TEST_F(Directory, FullNames)
{
    const DWORD sales = Context("ACME_TREE", "OU=SALES.O=ACME");
    const DWORD root = Context();
    // An existing entry gives its own types, so SALES.ACME becomes OU=SALES.O=ACME. Parts that do
    // not exist get a type by position, so NEW.UNIT.ACME becomes CN=NEW.OU=UNIT.O=ACME. A leading
    // dot means the name starts from the top of the tree, and an empty name is the name context
    // itself.
    struct Case {
        DWORD ctx;
        const char* name;
        const char* full;
    } cases[] = {
        {sales, "PS1", "CN=PS1.OU=SALES.O=ACME"},
        {sales, "ps1", "CN=PS1.OU=SALES.O=ACME"},
        {sales, "PS1 Printer", "CN=PS1 Printer.OU=SALES.O=ACME"},  // not there yet
        {sales, "", "OU=SALES.O=ACME"},
        {sales, "[Root]", "[Root]"},
        {sales, ".LAB.ACME", "OU=LAB.O=ACME"},
        {root, "SALES.ACME", "OU=SALES.O=ACME"},
        {root, "CN=SALES_Q.OU=SALES.O=ACME", "CN=SALES_Q.OU=SALES.O=ACME"},
        {root, "NEW.UNIT.ACME", "CN=NEW.OU=UNIT.O=ACME"},
    };
    for (const auto& c : cases) EXPECT_EQ(Full(c.ctx, c.name), c.full) << c.name;

    // Without canonicalising, names are full names whatever the name context.
    DWORD flags = 0;
    ASSERT_EQ(SetContextValue(sales, kContextFlags, &flags), 0);
    // The name context is still SALES, but with the flag off nothing of it is added to the name.
    EXPECT_EQ(Full(sales, "LAB.ACME"), "OU=LAB.O=ACME");

    char full[kFullNameSize];
    EXPECT_EQ(CanonicalizeName(root, "A..B", full, sizeof full), kErrIllegalDsName);
    EXPECT_EQ(CanonicalizeName(root, "XX=A", full, sizeof full), kErrIllegalDsName);
    EXPECT_EQ(CanonicalizeName(root, std::string(300, 'A').c_str(), full, sizeof full), kErrIllegalDsName);
    // The buffer must have the fixed full size: one byte less is refused, although this result
    // needs only 16 bytes.
    EXPECT_EQ(CanonicalizeName(root, "SALES.ACME", full, kFullNameSize - 1), kErrBufferTooSmall);
    EXPECT_EQ(CanonicalizeName(0x7777, "SALES.ACME", full, sizeof full), kErrBadHandle);
}

TEST_F(Directory, TreeNamesAreCountedFirst)
{
    const DWORD ctx = Context();
    DWORD count = 0;
    // Without buffers the call only reports how many trees there are, so that the caller can
    // provide one buffer for each before the second call.
    ASSERT_EQ(ScanTreeNames(ctx, &count, nullptr), 0);
    ASSERT_EQ(count, 2u);
    // Filled with 'x' so that the zero checked in the last byte must have been written by the
    // call.
    std::vector<std::vector<char>> storage(count, std::vector<char>(kTreeNameSize, 'x'));
    std::vector<char*> buffers;
    // Taken by reference, because the pointers must lead into storage itself and not into a copy
    // that is gone after each round.
    for (auto& s : storage) buffers.push_back(s.data());
    ASSERT_EQ(ScanTreeNames(ctx, &count, buffers.data()), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(buffers[0], "ACME_TREE");
    EXPECT_STREQ(buffers[1], "OTHER_TREE");
    EXPECT_EQ(storage[1][kTreeNameSize - 1], 0);
    EXPECT_EQ(ScanTreeNames(0x7777, &count, nullptr), kErrBadHandle);
}

TEST_F(Directory, ContainersAndVolumesAreListed)
{
    const DWORD ctx = Context();
    // A listing gives the last part of a name without its type, and an empty name lists what is
    // below the name context, here [Root].
    EXPECT_EQ(List(ctx, "", nullptr), std::vector<std::string>{"ACME"});
    EXPECT_EQ(List(ctx, "ACME", nullptr), (std::vector<std::string>{"SALES", "LAB"}));
    // SALES holds a volume and a queue, but neither is a container, so the listing is empty and
    // still succeeds.
    EXPECT_EQ(List(ctx, "SALES.ACME", nullptr), std::vector<std::string>{});
    EXPECT_EQ(List(ctx, "SALES.ACME", "Volume"), std::vector<std::string>{"FS1_SYS"});
    EXPECT_EQ(List(ctx, "SALES.ACME", "Print Queue"), std::vector<std::string>{"SALES_Q"});

    DWORD buffer = 0, iterator = kListFromStart;
    ASSERT_EQ(AllocateResultBuffer(kResultBufferSize, &buffer), 0);
    EXPECT_EQ(ListContainers(ctx, "NOWHERE.ACME", &iterator, buffer), kErrNoSuchEntry);
    // The volume exists, but a container listing reports it as no such entry.
    EXPECT_EQ(ListContainers(ctx, "FS1_SYS.SALES.ACME", &iterator, buffer), kErrNoSuchEntry);
    EXPECT_EQ(ListContainers(ctx, "", &iterator, 0x7777), kErrBadHandle);
    // A size of 10 is refused when the buffer is allocated, while the 64 used in the next test is
    // accepted.
    EXPECT_EQ(AllocateResultBuffer(10, &buffer), kErrInvalidParameter);
}

TEST_F(Directory, ALongListingComesInParts)
{
    std::string units;
    for (int i = 0; i < 150; ++i)
        units += (i ? "," : "") + std::string("{ \"name\": \"UNIT_WITH_A_LONG_NAME_") + std::to_string(i) + "\" }";
    Write(R"({ "provider": "Novell_NetWare", "trees": [ { "name": "T", "containers": [ { "name": "O",
               "containers": [ )" +
          units + " ] } ] } ] }");
    // This world names no default tree, so the tree is set explicitly.
    const DWORD ctx = Context("T", "O=O");
    int parts = 0;
    const auto names = List(ctx, "", nullptr, kResultBufferSize, &parts);
    EXPECT_EQ(names.size(), 150u);
    // A set drops repeats, so 150 here means that no name came twice where one part ends and the
    // next begins.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 150u);
    EXPECT_GT(parts, 1);
    EXPECT_EQ(names.back(), "UNIT_WITH_A_LONG_NAME_149");

    DWORD buffer = 0, iterator = kListFromStart;
    ASSERT_EQ(AllocateResultBuffer(64, &buffer), 0);
    // The buffer is valid but too small for this listing. An error is needed here, since an empty
    // part with an unfinished iterator would keep a caller looping.
    EXPECT_EQ(ListContainers(ctx, "", &iterator, buffer), kErrBufferTooSmall);
}

TEST_F(Directory, TheQueueEditorsNdsLoad)
{
    // The editor's context: full names read in the service's context, then [Root] and no
    // canonicalising.
    const DWORD ctx = Context("ACME_TREE", "OU=SALES.O=ACME");
    // Both full names have to be made now, while the name context is SALES and the flag is still
    // on. After the changes below, PS2 alone would no longer lead to OU=SALES.O=ACME.
    const std::string ps = Full(ctx, "PS2");
    const std::string printer = Full(ctx, "PS2 Printer");
    DWORD flags = 0;
    ASSERT_EQ(GetContextValue(ctx, kContextFlags, &flags, sizeof flags), 0);
    // Clears the canonicalising bit and keeps the others, which is why the flags are read first
    // and not simply set.
    flags &= ~0x10u;
    ASSERT_EQ(SetContextValue(ctx, kContextFlags, &flags), 0);
    ASSERT_EQ(SetContextValue(ctx, kContextNameContext, "[Root]"), 0);

    EXPECT_EQ(CreatePrintServer(kDirectory, ctx, ps.c_str()), 0);
    EXPECT_EQ(CreatePrintServer(kDirectory, ctx, ps.c_str()), kErrEntryExists);
    DWORD it = 0;
    char name[kFullNameSize];
    // A print server without printers gives the end code on the first call, not an error of its
    // own.
    EXPECT_EQ(FindFirstPrinter(kDirectory, ctx, &it, ps.c_str(), name, sizeof name), kNoMoreEntries);
    EXPECT_EQ(CreatePrinter(kDirectory, ctx, ps.c_str(), printer.c_str(), 0), 0);
    // The number for an entry that exists already, the same case as the second CreatePrintServer
    // above.
    EXPECT_EQ(CreatePrinter(kDirectory, ctx, ps.c_str(), printer.c_str(), 0), -606);
    ASSERT_EQ(FindFirstPrinter(kDirectory, ctx, &it, ps.c_str(), name, sizeof name), 0);
    EXPECT_EQ(std::string(name), "CN=PS2 Printer.OU=SALES.O=ACME");
    EXPECT_EQ(FindNextPrinter(kDirectory, ctx, &it, ps.c_str(), name, sizeof name), kNoMoreEntries);
    EXPECT_EQ(EndPrinterScan(kDirectory, ctx, it), 0);

    // The world's print server already has its printer and queue.
    ASSERT_EQ(FindFirstPrinter(kDirectory, ctx, &it, "CN=PS1.OU=SALES.O=ACME", name, sizeof name), 0);
    EXPECT_STREQ(name, "CN=P1.OU=SALES.O=ACME");
    EXPECT_EQ(PrinterQueues(ctx, name),
              (std::vector<std::pair<std::string, DWORD>>{{"CN=SALES_Q.OU=SALES.O=ACME", 3}}));

    // Adding a queue to the printer, and removing it with the number the scan reported.
    PrinterQueue rec{};
    std::snprintf(rec.queue, sizeof rec.queue, "%s", "CN=SALES_Q.OU=SALES.O=ACME");
    rec.priority = 1;
    rec.state = 1;
    EXPECT_EQ(AddPrinterQueue(kDirectory, ctx, ps.c_str(), printer.c_str(), kPrinterQueueRecord, &rec), 0);
    // The queue is already on this printer, so adding it again is refused.
    EXPECT_EQ(AddPrinterQueue(kDirectory, ctx, ps.c_str(), printer.c_str(), kPrinterQueueRecord, &rec), -606);
    // The record is good; it is the level 27, in place of kPrinterQueueRecord, that is refused.
    EXPECT_EQ(AddPrinterQueue(kDirectory, ctx, ps.c_str(), printer.c_str(), 27, &rec), kErrInvalidParameter);
    EXPECT_EQ(PrinterQueues(ctx, printer.c_str()),
              (std::vector<std::pair<std::string, DWORD>>{{"CN=SALES_Q.OU=SALES.O=ACME", 1}}));
    rec.priority = 2;
    // The removal compares the priority as well as the queue name: the entry was added with 1, so
    // asking with 2 finds nothing and leaves it there.
    EXPECT_EQ(RemovePrinterQueue(kDirectory, ctx, ps.c_str(), printer.c_str(), kPrinterQueueRecord, &rec),
              kErrNoSuchValue);
    rec.priority = 1;
    EXPECT_EQ(RemovePrinterQueue(kDirectory, ctx, ps.c_str(), printer.c_str(), kPrinterQueueRecord, &rec), 0);
    EXPECT_TRUE(PrinterQueues(ctx, printer.c_str()).empty());

    // The read-only part of the tree refuses permission.
    EXPECT_EQ(CreatePrintServer(kDirectory, ctx, "CN=PS.OU=LAB.O=ACME"), -672);
    EXPECT_EQ(CreateQueue(kDirectory, ctx, "CN=Q.OU=LAB.O=ACME", "CN=LAB_VOL.OU=LAB.O=ACME"), -672);
    // The print server is in SALES, where creating is allowed, but the printer would be placed in
    // LAB, and that container decides.
    EXPECT_EQ(CreatePrinter(kDirectory, ctx, ps.c_str(), "CN=P.OU=LAB.O=ACME", 0), -672);
    // A container that does not exist is reported as missing and not as a lack of rights.
    EXPECT_EQ(CreatePrintServer(kDirectory, ctx, "CN=PS.OU=NOWHERE.O=ACME"), kErrNoSuchEntry);
}

TEST_F(Directory, AQueueCreatedInADirectoryContextIsListed)
{
    // The queue editor's new NDS queue: the full name from the container's context...
    const DWORD sales = Context("ACME_TREE", "OU=SALES.O=ACME");
    const std::string full = Full(sales, "NEWQ");
    ASSERT_EQ(full, "CN=NEWQ.OU=SALES.O=ACME");
    // ...then created from [Root] without canonicalising, on a volume by full name.
    const DWORD ctx = Context("ACME_TREE", "[Root]");
    DWORD flags = 0;
    ASSERT_EQ(SetContextValue(ctx, kContextFlags, &flags), 0);
    // The volume is checked before anything is made: the next call creates the same queue without
    // a clash.
    EXPECT_EQ(CreateQueue(kDirectory, ctx, full.c_str(), "CN=NOVOL.OU=SALES.O=ACME"), kErrNoSuchEntry);
    ASSERT_EQ(CreateQueue(kDirectory, ctx, full.c_str(), "CN=FS1_SYS.OU=SALES.O=ACME"), 0);
    EXPECT_EQ(CreateQueue(kDirectory, ctx, full.c_str(), "CN=FS1_SYS.OU=SALES.O=ACME"), kErrEntryExists);

    // The queue was made through the other context and is seen here after the existing one, under
    // its short name.
    EXPECT_EQ(Queues(sales), (std::vector<std::string>{"SALES_Q", "NEWQ"}));
    // The name gave this result before the queue existed, and it must give the same one now that
    // it does.
    EXPECT_EQ(Full(sales, "NEWQ"), full);

    // Deleting a queue also takes it off the printers that served it.
    ASSERT_EQ(DeleteQueue(kDirectory, ctx, "CN=SALES_Q.OU=SALES.O=ACME"), 0);
    EXPECT_EQ(DeleteQueue(kDirectory, ctx, "CN=SALES_Q.OU=SALES.O=ACME"), kErrNoSuchEntry);
    EXPECT_EQ(Queues(sales), std::vector<std::string>{"NEWQ"});
    EXPECT_TRUE(PrinterQueues(ctx, "CN=P1.OU=SALES.O=ACME").empty());
}

TEST_F(Directory, TheContextChooserWalksTheTreeByFullNames)
{
    // Each container's full name becomes a duplicate's name context, whose containers
    // are listed in turn.
    std::vector<std::string> seen;
    // A std::function held by reference, because the lambda has to call itself by name.
    std::function<void(DWORD)> walk = [&](DWORD ctx) {
        for (const auto& name : List(ctx, "", nullptr)) {
            const std::string full = Full(ctx, name.c_str());
            seen.push_back(full);
            DWORD sub = 0;
            // Each level works on its own duplicate. Moving ctx itself into SALES would make the
            // next name, LAB, resolve below SALES instead of below ACME.
            ASSERT_EQ(DuplicateContext(ctx, &sub), 0);
            ASSERT_EQ(SetContextValue(sub, kContextNameContext, full.c_str()), 0);
            walk(sub);
            EXPECT_EQ(FreeContext(sub), 0);
        }
    };
    walk(Context("ACME_TREE", "[Root]"));
    // A container comes before those inside it, and a branch is finished before the next one
    // begins.
    EXPECT_EQ(seen, (std::vector<std::string>{"O=ACME", "OU=SALES.O=ACME", "OU=LAB.O=ACME"}));
    seen.clear();
    walk(Context("OTHER_TREE", "[Root]"));
    EXPECT_EQ(seen, std::vector<std::string>{"O=OTHER"});
}
