// Loading the model from printers and sending settings, by psim's log.
#include "quorvel/console/testing/printers.h"
#include "quorvel/console/testing/support.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/settings.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;
using R = SnmpResult;

namespace {

// A model of its own, loaded from one printer; every box is answered Cancel.
struct Loaded {
    // Copied from BoxTexts() at the end of the constructor, so it shows the boxes up to the end of
    // the load, not those of a later send.
    std::vector<std::string> shown;
    // Must stay declared before ps: members are built in declaration order and destroyed in
    // reverse, and ps is constructed from this engine.
    SnmpEngine engine;
    CPrinterSettings ps{engine};
    explicit Loaded(const char* ip, const char* node)
    {
        // The answers have to be in place before LoadAll, which may raise boxes. The target must
        // be set before it as well, because the load asks its questions through this engine.
        ScriptBoxes(std::vector<const char*>(50, "cancel"));
        engine.SetTarget(MakeConsoleTarget(kFamilyIp, ip, "", node));
        ps.LoadAll();
        shown = BoxTexts();
    }
};

// A file that can't be opened gives an empty string, not an error. Binary mode keeps the line ends
// as they are on disk.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The object id of one item, with the item number as the last part but one: Item(20) ends in
// ".5.3.20.0".
std::string Item(int index) { return "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3." + std::to_string(index) + ".0"; }

// Picks the set requests out of one printer's log and keeps their order, so the tests can use
// back() for the latest one sent.
std::vector<QJsonObject> Sets(const Psim& r, const std::string& printer)
{
    std::vector<QJsonObject> out;
    for (auto& o : Requests(r, printer))
        if (o.value("pdu").toString() == "set") out.push_back(o);
    return out;
}

// Gives the object ids in the order of the request's bindings, so a comparison checks the order of
// the items as well as their choice.
std::vector<std::string> Names(const QJsonObject& request)
{
    std::vector<std::string> out;
    for (const auto& b : request.value("bindings").toArray())
        out.push_back(b.toObject().value("oid").toString().toStdString());
    return out;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(LoadAll, EightPrintersFromAnEmptyFolder)
{
    Psim r(Printers());
    quorvel::testing::TempDir dir("console-empty");
    InFolder in(dir);
    ASSERT_TRUE(in.Entered());
    // Each row is the expected model code, then the family code. Models 0 and 3 share family 0,
    // and models 2 and 4 share family 2.
    const int expect[8][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 2}, {5, 3}, {6, 4}, {7, 5}};
    // Bindings in each get request for the items, between the identity and status requests: model
    // 5 asks 20 + 20 + 17 = 57. An empty row means the middle part is not compared for that model.
    const std::vector<int> items[8] = {{15}, {}, {}, {}, {}, {20, 20, 17}, {20, 20, 17, 1, 16}, {20, 20, 17, 1, 19}};
    const std::vector<int> identity = {6, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<int> status = {14, 1, 1, 1, 2, 1, 1, 1, 1, 3};
    for (int code = 0; code < 8; ++code) {
        std::string ip = "127.0.0." + std::to_string(10 + code), name = "QL" + std::to_string(code);
        Loaded l(ip.c_str(), name.c_str());
        EXPECT_EQ(expect[code][0], l.ps.GetModelCode()) << name;
        EXPECT_EQ(expect[code][1], l.ps.GetFamilyCode()) << name;
        // Other boxes may come up during the load; a text containing "open" fails the test.
        for (const auto& t : l.shown) EXPECT_EQ(std::string::npos, t.find("open")) << t;
        EXPECT_EQ(13, l.ps.GetPageItem(4, 0)) << name;
        EXPECT_EQ(code >= 5 ? 3 : 0, l.ps.GetPageLength(5)) << name;
        EXPECT_EQ(code >= 6 ? 3 : 0, l.ps.GetPageLength(6)) << name;
        // The pages are Resource.dat's: reading its page section again changes none of them.
        std::vector<std::vector<int>> pages(kPageCount);
        // The snapshot has to be taken before ReadResourceText runs, since that call fills the
        // pages of this same model.
        for (int p = 0; p < kPageCount; ++p)
            for (int k = 0; k < l.ps.GetPageLength(p); ++k) pages[p].push_back(l.ps.GetPageItem(p, k));
        // The loop index can serve as the model code here because the first column of expect
        // equals the row number in all eight rows.
        l.ps.ReadResourceText(Slurp(TESSIK_DATA_DIR "/Resource.dat"), code, ResourceSection::Pages);
        for (int p = 0; p < kPageCount; ++p) {
            std::vector<int> again;
            for (int k = 0; k < l.ps.GetPageLength(p); ++k) again.push_back(l.ps.GetPageItem(p, k));
            EXPECT_EQ(again, pages[p]) << name << " page " << p;
        }
        std::vector<int> sizes = Sizes(r, name, "get");
        if (!items[code].empty()) {
            EXPECT_EQ(Concat({identity, items[code], status}), sizes) << name;
        } else {
            // The ranges below step 8 in from the front and 10 back from the end. With at least 18
            // requests they stay in bounds and don't overlap. A failed ASSERT leaves the test
            // before they are used.
            ASSERT_GE(sizes.size(), 18u);
            EXPECT_EQ(identity, std::vector<int>(sizes.begin(), sizes.begin() + 8)) << name;
            EXPECT_EQ(status, std::vector<int>(sizes.end() - 10, sizes.end())) << name;
        }
        if (code == 5) {
            EXPECT_EQ("Quorvel QL-5380N", l.ps.GetDeviceDescription());
            EXPECT_EQ("Tray 2", l.ps.GetValueText(3, 2));
            EXPECT_EQ(std::string("\x01\x02"), l.ps.GetStatusOctets(18));
        }
    }
}

TEST(Send, ChangedQueuedAndAtExit)
{
    Psim r(Printers([](QJsonObject& p) {
        // refuse_set is the number of the set request to refuse, counted over the printer's whole
        // run rather than per send. QL5-2 therefore refuses the second batch of its first send,
        // and QL5-3 the first.
        if (p.value("name").toString() == "QL5-2") p["faults"] = QJsonObject{{"refuse_set", 2}};
        if (p.value("name").toString() == "QL5-3") p["faults"] = QJsonObject{{"refuse_set", 1}};
    }));
    {
        Loaded l("127.0.0.15", "QL5");
        CPrinterSettings& ps = l.ps;
        // Twelve items, each given its current value plus one so that the update really differs.
        // They are enough to overflow one batch of ten.
        for (int i : {1, 2, 3, 4, 5, 8, 9, 15, 17, 23, 24, 25})
            ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
        EXPECT_EQ(0, ps.SendChanged());
        // Twelve changed items go out as a batch of 10 and a batch of 2.
        EXPECT_EQ((std::vector<int>{10, 2}), Sizes(r, "QL5", "set"));
        EXPECT_FALSE(ps.AnyChanged());
        // The printer starts with 1 in item 8, so the update sent was 1 + 1 = 2. The current value
        // has to follow the reply without another load.
        EXPECT_EQ(2, ps.GetItem(8).GetInteger(0)) << "the echo became the current value";

        // Two text items in one batch carry their own texts.
        ps.GetItem(20).SetUpdateText("first text");
        ps.GetItem(21).SetUpdateText("second");
        EXPECT_EQ(0, ps.SendChanged());
        auto sets = Requests(r, "QL5");
        auto vbs = sets.back().value("bindings").toArray();
        ASSERT_EQ(2, vbs.size());
        EXPECT_EQ("first text", vbs[0].toObject().value("value").toString());
        EXPECT_EQ("second", vbs[1].toObject().value("value").toString());
        EXPECT_EQ("second", ps.GetItem(21).GetOctetText(0));

        // Apply of 45 with 8 and 50 changed.
        for (int i : {45, 8, 50}) ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 3);
        ps.QueueItem(45);
        EXPECT_EQ(0, ps.SendQueued());
        auto s = Sizes(r, "QL5", "set");
        // Earlier sends in this block are still in the log, so only the last two sizes are
        // compared.
        EXPECT_EQ((std::vector<int>{1, 2}), std::vector<int>(s.end() - 2, s.end()));
        auto last = Sets(r, "QL5");
        ASSERT_GE(last.size(), 2u);
        EXPECT_EQ((std::vector<std::string>{Item(45)}), Names(last[last.size() - 2]));
        EXPECT_EQ((std::vector<std::string>{Item(8), Item(50)}), Names(last.back()));
        EXPECT_TRUE(ps.GetQueue().empty());

        // Exit send of 3 and 4.
        for (int i : {3, 4}) ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
        // Items 3 and 4 would fit in one batch, but the send at exit gives each its own request,
        // hence sizes 1 and 1.
        EXPECT_EQ(0, ps.SendChangedAtExit());
        s = Sizes(r, "QL5", "set");
        EXPECT_EQ((std::vector<int>{1, 1}), std::vector<int>(s.end() - 2, s.end()));
    }
    {
        // The printer refuses the second batch: its items stay changed, the first batch's are cleared.
        Loaded l("127.0.0.22", "QL5-2");
        CPrinterSettings& ps = l.ps;
        std::vector<int> changed = {1, 2, 3, 4, 5, 8, 9, 15, 17, 23, 24, 25};
        for (int i : changed) ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
        EXPECT_EQ(2, ps.SendChanged());
        EXPECT_EQ(R::BadValue, ps.LastSendError().result);
        // Batches are filled in item order, so positions 0 to 9 (items 1 to 23) made up the first
        // batch and were cleared. Positions 10 and 11 (items 24 and 25) were in the refused one.
        for (size_t k = 0; k < changed.size(); ++k)
            EXPECT_EQ(k < 10 ? 0 : 1, ps.GetItem(changed[k]).changed) << changed[k];
        // A queued send that the printer takes leaves no stale refusal behind.
        ps.GetItem(45).SetUpdateInteger(ps.GetItem(45).GetInteger(0) + 1);
        ps.QueueItem(45);
        EXPECT_EQ(0, ps.SendQueued());
        EXPECT_EQ(R::Ok, ps.LastSendError().result);
    }
    {
        // The first batch refused: the walk goes on, the second batch is sent and cleared.
        Loaded l("127.0.0.23", "QL5-3");
        CPrinterSettings& ps = l.ps;
        std::vector<int> changed = {1, 2, 3, 4, 5, 8, 9, 15, 17, 23, 24, 25};
        for (int i : changed) ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
        // The result is 2 although the last batch was accepted: one refusal anywhere in the run
        // decides the return value.
        EXPECT_EQ(2, ps.SendChanged());
        EXPECT_EQ((std::vector<int>{10, 2}), Sizes(r, "QL5-3", "set"));
        EXPECT_EQ(R::BadValue, ps.LastSendError().result);
        for (size_t k = 0; k < changed.size(); ++k)
            EXPECT_EQ(k < 10 ? 1 : 0, ps.GetItem(changed[k]).changed) << changed[k];
        // Both batches fail: the run keeps the first failure's result and error index.
        ASSERT_EQ("ok", r.Control("{\"device\": \"127.0.0.23\", \"printer_faults\": {\"error_object\": \"" + Item(3) +
                                  "\", \"error_status\": 5, \"refuse_set\": 3}}"));
        // The ten items of the refused batch are still marked changed, so only 24 and 25 need a
        // new edit to make all twelve go out again as 10 and 2.
        for (int i : {24, 25}) ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
        EXPECT_EQ(2, ps.SendChanged());
        EXPECT_EQ((std::vector<int>{10, 2, 10, 2}), Sizes(r, "QL5-3", "set"));
        EXPECT_EQ(R::Failed, ps.LastSendError().result);
        // The error index counts bindings from 1, and item 3 is the third binding of the first
        // batch (1, 2, 3, ...). An index of 3 therefore shows that the second batch's failure did
        // not overwrite the first.
        EXPECT_EQ(3u, ps.LastSendError().errorIndex);
        for (int i : changed) EXPECT_EQ(1, ps.GetItem(i).changed) << i;
        // At exit each item goes alone; the refused one stays changed and the walk goes on.
        EXPECT_EQ(2, ps.SendChangedAtExit());
        // Four batches were sent before, and the twelve items now go one by one: 4 + 12 = 16.
        EXPECT_EQ(16u, Sizes(r, "QL5-3", "set").size());
        EXPECT_EQ(R::Failed, ps.LastSendError().result);
        // Item 3 travels alone here, so the same refusal now points at binding 1 instead of 3.
        EXPECT_EQ(1u, ps.LastSendError().errorIndex);
        for (int i : changed) EXPECT_EQ(i == 3 ? 1 : 0, ps.GetItem(i).changed) << i;
    }
}

// SendToPrinter with a non-zero mode encodes the requests for the console's own printer and leaves
// them prepared; mode 0 then replays them to other printers. The calls depend on that order, and
// the refusal numbers below depend on how many sets .21 has already received.
TEST(Send, PreparedRings)
{
    Psim r(Printers([](QJsonObject& p) {
        // The first send below takes two sets, so number 4 is the second request of the mode 1
        // send that follows.
        if (p.value("name").toString() == "QL5-1") p["faults"] = QJsonObject{{"refuse_set", 4}};
    }));
    Loaded l("127.0.0.21", "QL5-1");
    CPrinterSettings& ps = l.ps;
    for (int i : {1, 2, 16, 20, 23, 24}) {
        // The items are not all of one type, so the setter is chosen by each item's current type.
        if (ps.GetItem(i).CurrentType() == BerTag::OctetString)
            ps.GetItem(i).SetUpdateText("t" + std::to_string(i));
        else
            ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
    }
    // Mode 2: one ordinary request (its items) and the printer-specific one (item 16).
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.21", 2));
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.22", 0));
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.23", 0));
    // Reads the log again on each call, so a later call also sees the requests sent since the
    // earlier one.
    auto sets = [&](const char* n) {
        std::vector<QJsonObject> out;
        for (auto& o : Requests(r, n))
            if (o.value("pdu").toString() == "set") out.push_back(o);
        return out;
    };
    auto a = sets("QL5-1"), b = sets("QL5-2"), c = sets("QL5-3");
    // The sizes are asserted before any indexing. .21 gets two requests and the others one,
    // because the request for item 16 is not replayed.
    ASSERT_EQ(2u, a.size());
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(1u, c.size());
    // Without this check two missing "hex" fields would both read as empty strings and the
    // comparisons below would pass.
    EXPECT_FALSE(a[0].value("hex").toString().isEmpty());
    EXPECT_EQ(a[0].value("hex").toString(), b[0].value("hex").toString()) << "byte-identical replay";
    EXPECT_EQ(a[0].value("hex").toString(), c[0].value("hex").toString()) << "byte-identical replay";
    // Replayed, not encoded again: the same request id and bindings reach every printer.
    for (const auto* other : {&b, &c}) {
        EXPECT_EQ(a[0].value("request_id").toInt(), (*other)[0].value("request_id").toInt());
        EXPECT_EQ(a[0].value("bindings").toArray(), (*other)[0].value("bindings").toArray());
    }
    EXPECT_EQ(1, a[1].value("bindings").toArray().size());
    EXPECT_TRUE(a[1].value("bindings").toArray()[0].toObject().value("oid").toString().endsWith(".5.3.16.0"))
        << "item 16 reaches the console's printer only";
    EXPECT_FALSE(ps.AnyChanged());

    // 30 writable items in mode 1: 15, 15 and an empty request, to every printer.
    for (int i = 0; i < kItemTableSize; ++i) ps.GetItem(i).writable = 0;
    for (int i = 22; i < 52; ++i) ps.GetItem(i).writable = 1;
    EXPECT_NE(R::Ok, ps.SendToPrinter("127.0.0.21", 1)) << ".21 refuses its second request";
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.22", 0));
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.23", 0));
    auto sizes = [&](const char* n) {
        std::vector<int> s;
        auto all = sets(n);
        // With fewer than three requests the unsigned subtraction wraps to a huge value and the
        // loop does not run. The result is then an empty list, which fails the comparison instead
        // of reading out of bounds.
        for (size_t k = all.size() - 3; k < all.size(); ++k)
            s.push_back(static_cast<int>(all[k].value("bindings").toArray().size()));
        return s;
    };
    EXPECT_EQ((std::vector<int>{15, 15, 0}), sizes("QL5-1"));
    EXPECT_EQ((std::vector<int>{15, 15, 0}), sizes("QL5-2"));
    EXPECT_EQ((std::vector<int>{15, 15, 0}), sizes("QL5-3"));
    // Slot by slot the same datagrams, the refused one too.
    for (size_t k = 1; k <= 3; ++k) {
        auto a1 = sets("QL5-1"), b1 = sets("QL5-2"), c1 = sets("QL5-3");
        QString hex = a1[a1.size() - k].value("hex").toString();
        EXPECT_FALSE(hex.isEmpty());
        EXPECT_EQ(hex, b1[b1.size() - k].value("hex").toString()) << "slot from the end " << k;
        EXPECT_EQ(hex, c1[c1.size() - k].value("hex").toString()) << "slot from the end " << k;
    }

    // Mode 3 with the second request refused: it goes on to the last one, gives non-zero,
    // and clears the console's flags only for the requests answered without error.
    ASSERT_EQ("ok", r.Control("{\"device\": \"127.0.0.21\", \"printer_faults\": {\"refuse_set\": 7}}"));
    for (int i = 22; i < 52; ++i) {
        if (ps.GetItem(i).CurrentType() == BerTag::OctetString)
            ps.GetItem(i).SetUpdateText("m" + std::to_string(i));
        else
            ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
    }
    EXPECT_NE(R::Ok, ps.SendToPrinter("127.0.0.21", 3));
    EXPECT_EQ(8u, sets("QL5-1").size()) << "every request sent after the refusal";
    // Items 22 to 36 went in request 6, which was accepted, so they are cleared. Items 37 to 51
    // were in the refused request 7 and stay changed.
    for (int i = 22; i < 52; ++i) EXPECT_EQ(i < 37 ? 0 : 1, ps.GetItem(i).changed) << i;

    // Mode 2 stops at the console's printer's first refusal, yet encodes the request it
    // stepped over, so the next printer gets the whole ring.
    ASSERT_EQ("ok", r.Control("{\"device\": \"127.0.0.21\", \"printer_faults\": {\"refuse_set\": 9}}"));
    // Only 22 to 36 were cleared by the last send. Editing them again makes all 30 items changed,
    // and the "n" prefix makes the texts differ from the "m" ones the printer already took.
    for (int i = 22; i < 37; ++i) {
        if (ps.GetItem(i).CurrentType() == BerTag::OctetString)
            ps.GetItem(i).SetUpdateText("n" + std::to_string(i));
        else
            ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
    }
    EXPECT_NE(R::Ok, ps.SendToPrinter("127.0.0.21", 2));
    auto a2 = sets("QL5-1");
    EXPECT_EQ(9u, a2.size()) << "nothing sent after the refusal";
    EXPECT_EQ(R::Ok, ps.SendToPrinter("127.0.0.22", 0));
    auto b2 = sets("QL5-2");
    ASSERT_GE(b2.size(), 3u);
    std::vector<int> last3;
    for (size_t k = b2.size() - 3; k < b2.size(); ++k)
        last3.push_back(static_cast<int>(b2[k].value("bindings").toArray().size()));
    EXPECT_EQ((std::vector<int>{15, 15, 0}), last3);
    // The single request .21 received was the first slot of the ring, so it matches the third from
    // the end at .22.
    EXPECT_EQ(a2.back().value("hex").toString(), b2[b2.size() - 3].value("hex").toString());
    // Nothing is cleared: .21 refused the first request and was sent no more, and .22 accepting
    // the replay does not touch the console's flags.
    for (int i = 22; i < 52; ++i) EXPECT_EQ(1, ps.GetItem(i).changed) << i;
}

}  // namespace

namespace {

// The printer logs the request but gives no answer. With kModeStopFirst the call must wait out its
// first try, then return Cancelled without sending again.
TEST(Exchange, RealTimeStopAtFirstTry)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL3") p["faults"] = QJsonObject{{"silent", true}};
    }));
    SnmpEngine engine;
    engine.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.13", "", "QL3"));
    // A steady clock is used so that a change of the system time can't distort the measured wait.
    auto start = std::chrono::steady_clock::now();
    // This is sysName.0 of the standard MIB. The variable only points at the arrays below and at
    // this one, so they must all live until the call returns.
    std::uint16_t ids[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    SnmpOid oid{9, 9, ids};
    std::uint8_t bytes[128];
    SnmpOctets o{0, 127, bytes};
    SnmpVar v{&oid, BerTag::OctetString, 0, &o, nullptr};
    auto req = std::make_unique<SnmpRequest>();
    EXPECT_EQ(R::Cancelled, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, v, nullptr, 0, kModeStopFirst));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    // A single logged request shows there was no retry.
    EXPECT_EQ(1u, Requests(r, "QL3").size());
}

TEST(LoadAll, TooBigBatchesAskedInHalves)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5") p["max_reply"] = 400;
    }));
    Loaded l("127.0.0.15", "QL5");
    auto sizes = Sizes(r, "QL5", "get");
    // Each refused batch is asked again in halves.
    std::vector<int> items(sizes.begin() + 8, sizes.end() - 10);
    // A batch of 20 comes back as 10 and 10. For 17 the first half is rounded down, 17 / 2 = 8,
    // and the second takes the remaining 9.
    EXPECT_EQ((std::vector<int>{20, 10, 10, 20, 10, 10, 17, 8, 9}), items);
    EXPECT_EQ("Quorvel QL-5380N", l.ps.GetDeviceDescription());
    EXPECT_EQ(1, l.ps.GetItem(8).GetInteger(0)) << "the items were read";
}

}  // namespace

namespace {

// Replies over 1500 bytes: each batch is asked again in halves, down to one item.
TEST(LoadAll, OversizeBatchesAskedInHalves)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL0") p["faults"] = QJsonObject{{"garble", "oversize"}};
    }));
    Loaded l("127.0.0.10", "QL0");
    auto sizes = Sizes(r, "QL0", "get");
    ASSERT_GE(sizes.size(), 18u);
    // Each first half is refused in turn: 15 / 2 = 7, 7 / 2 = 3, 3 / 2 = 1. One item can't be
    // halved, so the item requests end there and the second halves are not asked.
    EXPECT_EQ((std::vector<int>{15, 7, 3, 1}), std::vector<int>(sizes.begin() + 8, sizes.end() - 10));
}

}  // namespace

namespace {

// An item's text of exactly its holder's 255 bytes fits; one byte more is refused.
TEST(LoadAll, ItemTextsUpToTheirCapacity)
{
    Psim r(Printers([](QJsonObject& p) {
        QJsonObject o = p.value("objects").toObject();
        if (p.value("name").toString() == "QL5") o[QString::fromStdString(Item(20))] = QString(255, 'A');
        if (p.value("name").toString() == "QL5-1") o[QString::fromStdString(Item(20))] = QString(256, 'B');
        // toObject() returned a copy, so the edited objects have to be stored back or the printer
        // would keep its old text.
        p["objects"] = o;
    }));
    {
        Loaded l("127.0.0.15", "QL5");
        ASSERT_EQ(1, l.ps.GetItem(20).readable);
        EXPECT_EQ(std::string(255, 'A'), l.ps.GetItem(20).GetOctetText(0));
        // The byte after the 255 text bytes must be zero, so the buffer needs room for 256.
        EXPECT_EQ(0, l.ps.GetItem(20).currentBytes[255]);
    }
    {
        Loaded l("127.0.0.21", "QL5-1");
        // The text of 256 bytes is dropped as a whole; it is not cut down to 255.
        EXPECT_EQ("", l.ps.GetItem(20).GetOctetText(0)) << "the refused value is not taken";
        EXPECT_EQ("Quorvel QL-5380N", l.ps.GetDeviceDescription()) << "the load went on";
    }
}

}  // namespace

namespace {

// After a read, an item whose edited value the printer now holds is no longer changed.
TEST(LoadAll, ReadClearsItemsThePrinterNowHolds)
{
    Psim r(Printers());
    Loaded l("127.0.0.15", "QL5");
    CPrinterSettings& ps = l.ps;
    int one = ps.GetItem(1).GetInteger(0) + 1;
    ps.GetItem(1).SetUpdateInteger(one);
    ps.GetItem(2).SetUpdateInteger(ps.GetItem(2).GetInteger(0) + 1);
    // Gives the printer the value already typed into item 1, without any send from the console.
    // Item 2 is edited only in the console, so the printer still holds its old value.
    ASSERT_EQ("ok", r.Control("{\"device\": \"127.0.0.15\", \"objects\": {\"" + Item(1) +
                              "\": {\"type\": \"integer\", \"value\": " + std::to_string(one) + "}}}"));
    ps.Refresh(0);
    EXPECT_EQ(one, ps.GetItem(1).GetInteger(0));
    EXPECT_EQ(0, ps.GetItem(1).changed);
    // The read brought back a value that differs from the edit, so the edit is still waiting to be
    // sent.
    EXPECT_EQ(1, ps.GetItem(2).changed);
}

}  // namespace

namespace {

// Two models in one process, each over an engine of its own, load two printers
// at the same time; each keeps its own model code, pages and values.
TEST(LoadAll, TwoModelsKeepTheirOwnValues)
{
    Psim r(Printers([](QJsonObject& p) {
        QJsonObject o = p.value("objects").toObject();
        const QString name = p.value("name").toString();
        // The same item gets a different text in each printer, so a value leaking from one model
        // to the other would show up.
        if (name == "QL5") o[QString::fromStdString(Item(20))] = "five";
        if (name == "QL7") o[QString::fromStdString(Item(20))] = "seven";
        p["objects"] = o;
    }));
    // One script of answers serves both loads, so it is set before either thread starts.
    ScriptBoxes(std::vector<const char*>(50, "cancel"));
    SnmpEngine engine5, engine7;
    engine5.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.15", "", "QL5"));
    engine7.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.17", "", "QL7"));
    CPrinterSettings five(engine5), seven(engine7);
    std::thread a([&] { five.LoadAll(); }), b([&] { seven.LoadAll(); });
    // Both threads must be joined before the checks, which read the models the threads were
    // filling.
    a.join();
    b.join();
    EXPECT_TRUE(BoxTexts().empty());

    EXPECT_EQ(5, five.GetModelCode());
    EXPECT_EQ(7, seven.GetModelCode());
    EXPECT_EQ("Quorvel QL-5380N", five.GetDeviceDescription());
    EXPECT_EQ("Quorvel QL-7720C", seven.GetDeviceDescription());
    EXPECT_EQ("five", five.GetItem(20).GetOctetText(0));
    EXPECT_EQ("seven", seven.GetItem(20).GetOctetText(0));
    // Each has its own model's pages, as Resource.dat gives them.
    const std::string res = Slurp(TESSIK_DATA_DIR "/Resource.dat");
    for (auto* loaded : {&five, &seven}) {
        SnmpEngine unused;
        CPrinterSettings fresh(unused);
        // The reference model gets its pages from the file alone; its engine has no target and no
        // printer is asked.
        fresh.ReadResourceText(res, loaded->GetModelCode(), ResourceSection::Pages);
        for (int p = 0; p < kPageCount; ++p) {
            // The lengths are asserted first because the inner loop uses one model's length to
            // index both.
            ASSERT_EQ(fresh.GetPageLength(p), loaded->GetPageLength(p)) << loaded->GetModelCode() << " page " << p;
            for (int k = 0; k < fresh.GetPageLength(p); ++k)
                EXPECT_EQ(fresh.GetPageItem(p, k), loaded->GetPageItem(p, k));
        }
    }
    // Page 6 is empty for model 5 and has 3 entries for model 7, so the two loads can't have
    // shared one set of pages.
    EXPECT_EQ(0, five.GetPageLength(6));
    EXPECT_EQ(3, seven.GetPageLength(6));
    // An edit in one is not in the other; each engine numbered its own requests from 200.
    five.GetItem(1).SetUpdateInteger(five.GetItem(1).GetInteger(0) + 1);
    EXPECT_TRUE(five.AnyChanged());
    EXPECT_FALSE(seven.AnyChanged());
    // Had the engines shared one counter, at most one of the two first requests could carry the
    // number 200.
    EXPECT_EQ(200, Requests(r, "QL5").front().value("request_id").toInt());
    EXPECT_EQ(200, Requests(r, "QL7").front().value("request_id").toInt());
}

}  // namespace
