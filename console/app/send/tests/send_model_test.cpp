// The send's widget-free rules: the model names, the target sort, the typed
// address checks, the log's rows and the mode after each result.
#include "messages.h"
#include "quorvel/console/app/send/search.h"
#include "quorvel/console/app/send/targets.h"

#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::console {
namespace {

// The fourth row pairs two alternative names, so aliases must match each other and not just the
// plain name. The row with a trailing blank shows that nothing is trimmed before comparing.
TEST(SendModel, SameModelNames)
{
    const struct {
        const char* a;
        const char* b;
        BOOL same;
    } cases[] = {
        {"Quorvel QL-5380N", "Quorvel QL-5380N", TRUE},
        {"Dravel DX4936N", "Quorvel QL-5380N", TRUE},
        {"Quorvel QL-5380N series", "Quorvel QL-5380N", TRUE},
        {"Dravel DX4936N", "Quorvel QL-5380N series", TRUE},
        {"quorvel ql-5380n", "Quorvel QL-5380N", FALSE},  // bytes, not letters
        {"Quorvel QL-5380N ", "Quorvel QL-5380N", FALSE},
        {"Quorvel QL-6610C", "Quorvel QL-5380N", FALSE},
        {"", "", TRUE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.same, IsSameModel(c.a, c.b)) << c.a << " / " << c.b;
}

// Sorts a copy, so the list keeps its own order between checks. The comparison goes by id because
// CompareTargets looks the rows up in the list, and it already takes the direction from
// `ascending`. Any column but the name column answers addresses.
std::vector<std::string> Sorted(SendTargetList& list, int column)
{
    std::vector<SendTarget> t = list.Targets();
    std::stable_sort(t.begin(), t.end(), [&](const SendTarget& a, const SendTarget& b) {
        return list.CompareTargets(a.id, b.id, column) < 0;
    });
    std::vector<std::string> out;
    for (const auto& x : t) out.push_back(column == kColumnName ? x.name : x.address);
    return out;
}

TEST(SendModel, CompareTargets)
{
    SendTargetList list;
    list.ascending = TRUE;
    // The names run against the addresses: by name the order is .10, .100, .9, by number .9, .10,
    // .100. A sort on the wrong column therefore can't pass by chance.
    list.Add("127.0.1.100", "m", "b");
    list.Add("127.0.1.9", "m", "c");
    list.Add("127.0.1.10", "m", "a");
    // Addresses as numbers, so .9 comes before .10.
    EXPECT_EQ((std::vector<std::string>{"127.0.1.9", "127.0.1.10", "127.0.1.100"}), Sorted(list, kColumnAddress));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Sorted(list, kColumnName));
    list.ascending = FALSE;
    EXPECT_EQ((std::vector<std::string>{"127.0.1.100", "127.0.1.10", "127.0.1.9"}), Sorted(list, kColumnAddress));

    // IPX texts are longer than 15: bytes.
    SendTargetList ipx;
    ipx.ascending = TRUE;
    ipx.Add("00000000:00007f00000b", "m");
    ipx.Add("00000000:00007f00000a", "m");
    EXPECT_EQ((std::vector<std::string>{"00000000:00007f00000a", "00000000:00007f00000b"}), Sorted(ipx, 0));
    // A missing id is an empty text.
    list.ascending = TRUE;
    // An empty text sorts before any other, so the missing id 99 comes before id 1, whose name is
    // "c", and id 0, named "b", comes after 99. Two missing ids are equal, which keeps the
    // comparison consistent for a sort.
    EXPECT_EQ(-1, list.CompareTargets(99, 1, kColumnName));
    EXPECT_EQ(1, list.CompareTargets(0, 99, kColumnName));
    EXPECT_EQ(0, list.CompareTargets(98, 99, kColumnLocation));

    // Header clicks: the same column reverses, another sorts ascending.
    SendTargetList clicks;
    // A new list already counts as sorted by column 0, so the first click on 0 reverses instead of
    // selecting the column.
    clicks.ascending = TRUE;
    clicks.ClickColumn(0);
    EXPECT_FALSE(clicks.ascending);
    clicks.ClickColumn(0);
    EXPECT_TRUE(clicks.ascending);
    // The direction is ascending before this click too, so the check on sortColumn is what shows
    // that the column changed.
    clicks.ClickColumn(1);
    EXPECT_TRUE(clicks.ascending);
    EXPECT_EQ(1, clicks.sortColumn);
}

// An IP text needs exactly four numbers of at most three digits, each up to 255, with nothing
// before or after: "0001.2.3.4" fails on its length, not its value. All zeros and all 255 are well
// formed but still refused. An IPX text needs eight hex digits, a colon and twelve hex digits, in
// either letter case. The flag alone picks the rule, so a good IP address fails as IPX.
TEST(SendModel, TypedAddresses)
{
    const struct {
        const char* text;
        bool ipx;
        bool valid;
    } cases[] = {
        {"127.0.0.22", false, true},
        {"0.0.0.0", false, false},
        {"255.255.255.255", false, false},
        {"", false, false},
        {"1.2", false, false},
        {"256.1.1.1", false, false},
        {"1.2.3.4.5", false, false},
        {"1..2.3", false, false},
        {"1.2.3.", false, false},
        {" 1.2.3.4", false, false},
        {"1.2.3.4x", false, false},
        {"0001.2.3.4", false, false},
        {"10.0.0.1", false, true},
        {"00000000:00007f00000a", true, true},
        {"00000000:00007F00000A", true, true},
        {"0000000:00007f00000a", true, false},
        {"00000000-00007f00000a", true, false},
        {"00000000:00007f00000", true, false},
        {"00000000:00007f00000a0", true, false},
        {"0000000g:00007f00000a", true, false},
        {":", true, false},
        {"", true, false},
        {"127.0.0.22", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.valid, IsValidTypedAddress(c.text, c.ipx)) << '"' << c.text << '"';
}

TEST(SendModel, LogRowsAndModes)
{
    // Six results face seven expected rows. 77 is no known code and reads as a connection error,
    // while index 6 lies past the end, a target never reached, and reads as cancelled.
    const std::vector<std::uint8_t> results = {kSendOk, kSendFailed, kSendBusy, kSendLocked, kSendNoAnswer, 77};
    const std::vector<std::pair<std::string, std::string>> expected = {{"OK", ""},
                                                                       {"NG", "Connection Error"},
                                                                       {"NG", "Printer Busy"},
                                                                       {"NG", "Panel Locked"},
                                                                       {"NG", "Connection Error"},
                                                                       {"NG", "Connection Error"},
                                                                       {"NG", "Cancel"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SendLogRow row = SendLogRowFor(results, i);
        EXPECT_EQ(expected[i].first, row.result) << i;
        EXPECT_EQ(expected[i].second, row.reason) << i;
    }
    // Sent or failed: the later targets replay; skipped or unanswered: the mode stays.
    EXPECT_EQ(0, NextSendMode(3, kSendOk));
    EXPECT_EQ(0, NextSendMode(2, kSendFailed));
    EXPECT_EQ(3, NextSendMode(3, kSendBusy));
    EXPECT_EQ(1, NextSendMode(1, kSendLocked));
    EXPECT_EQ(1, NextSendMode(1, kSendNoAnswer));
    EXPECT_EQ(0, NextSendMode(0, kSendBusy));

    // Each byte gives two lower-case digits, leading zeros included, first byte first: 0, 0, 0,
    // 0xAB becomes "000000ab".
    const std::uint8_t network[4] = {0, 0, 0, 0xAB}, node[6] = {0, 0, 0x7F, 0, 0, 0x15};
    EXPECT_EQ("000000ab:00007f000015", IpxAddressText(network, node));
}

// Which datagrams a search takes: only this search's answers from the model.
TEST(SendModel, SearchReplies)
{
    quorvel::ui::UseScript({});
    SnmpEngine engine;
    SendSearch search(engine, false);
    std::vector<std::uint8_t> request;
    // The request has to be prepared first, because the id that answers are matched against is
    // read from the search afterwards.
    ASSERT_TRUE(search.PrepareRequest(request));
    const std::int32_t id = search.RequestId();
    EXPECT_EQ(engine.SnmpRequestCounter(), id) << "read, not taken";
    auto take = [&](const SearchMessage& m) { return search.TakeReply(m.Bytes(), "127.0.0.9", "Quorvel QL-5380N"); };

    // Only the id is set; the defaults make up the rest of a good answer. This one must be
    // accepted first, or the refusals below would prove nothing.
    SearchMessage ok;
    ok.id = id;
    auto t = take(ok);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ("127.0.0.9", t->address);
    EXPECT_EQ("stranger", t->name);
    EXPECT_EQ("nowhere", t->location);

    // Each entry spoils one field of a copy of the good answer, so a refusal can be put down to
    // that field alone. The label is printed when an entry is wrongly accepted.
    const std::vector<std::pair<const char*, std::function<void(SearchMessage&)>>> refused = {
        {"another id", [&](SearchMessage& m) { m.id = id + 1; }},
        {"a request", [](SearchMessage& m) { m.pdu = SnmpPdu::GetRequest; }},
        {"a SET", [](SearchMessage& m) { m.pdu = SnmpPdu::SetRequest; }},
        {"an error", [](SearchMessage& m) { m.errorStatus = 2; }},
        {"another model", [](SearchMessage& m) { m.description = "Quorvel QL-6610C"; }},
        {"no text first", [](SearchMessage& m) { m.firstType = BerTag::Integer; }},
    };
    for (const auto& [what, change] : refused) {
        SearchMessage m = ok;
        change(m);
        EXPECT_FALSE(take(m).has_value()) << what;
    }
    // The other names of the model count; long texts are cut at 259 bytes.
    SearchMessage alias = ok;
    alias.description = "Dravel DX4936N";
    alias.name = std::string(300, 'n');
    t = take(alias);
    // Stops the test before the empty optional would be dereferenced on the next line.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(kReplyTextMost, t->name.size());
    // Not a message at all.
    EXPECT_FALSE(search.TakeReply({0x30, 0x03, 0x02, 0x01}, "x", "Quorvel QL-5380N").has_value());
    EXPECT_FALSE(search.TakeReply({}, "x", "Quorvel QL-5380N").has_value());
}

}  // namespace
}  // namespace quorvel::console
