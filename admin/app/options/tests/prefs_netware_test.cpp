// The IPX/SPX page's search through the NetWare client: the networks each
// attached server knows, the advertising print servers when those give nothing
// new, the connections that will not open, the client switched off, and the
// failures on the way (the reply walk itself is the model's, tested there).

#include "prefs_fixture.h"

#include "quorvel/admin/model/netware/nw_network_search.h"

using namespace prefstest;
namespace nw = quorvel::netware;
using admin::GlobalOptions;

namespace {

constexpr const char* kNeedsClient = "This requires the Novell client.";
constexpr const char* kNothingNew = "No new networks were found.";

// A world of two connections; each server's networks and bindery objects as JSON arrays.
std::string TwoServers(const std::string& networks1, const std::string& networks2, const std::string& objects1 = "[]",
                       const std::string& objects2 = "[]")
{
    return R"({ "provider": "Novell_NetWare", "clientInit": 0,
  "connections": [ { "reference": 1, "server": "FS1" }, { "reference": 2, "server": "FS2" } ],
  "servers": [ { "name": "FS1", "networks": )" +
           networks1 + R"(, "objects": )" + objects1 + R"( },
               { "name": "FS2", "networks": )" +
           networks2 + R"(, "objects": )" + objects2 + " } ] }";
}

std::string Networks(std::initializer_list<const char*> numbers)
{
    std::string out = "[";
    for (const char* n : numbers) out += std::string(out.size() > 1 ? ", " : "") + R"({ "network": ")" + n + R"(" })";
    return out + "]";
}

// What the search dialog showed, and the page's rows after it.
struct Search {
    bool dialog = false;
    std::vector<std::string> offered;
    std::vector<std::string> rows;
};

// Shows the IPX/SPX page, presses Search, ticks `tick` in the dialog and ends it
// with OK (or Cancel); then OK on the sheet when `save`.
Search RunSearch(QWidget* sheet, const std::vector<QString>& tick, bool ok = true, bool save = true)
{
    Search run;
    ShowPage(sheet, 2);
    const ScopedModal modal("174", [&](QWidget* d) {
        run.dialog = true;
        run.offered = Rows(d);
        for (const QString& t : tick) Mark(d, t, true);
        Press(d, ok ? ui::IDOK : ui::IDCANCEL);
    });
    Press(Active(sheet), 1146);
    run.rows = Rows(sheet);
    if (save) Press(sheet, ui::IDOK);
    return run;
}

std::vector<DWORD> KnownNetworkStarts(DWORD* handle = nullptr)
{
    std::vector<DWORD> starts;
    for (const auto& c : nw::CallLog()) {
        if (c.name != "GetKnownNetworks") continue;
        unsigned h = 0, start = 0;
        std::sscanf(c.arguments.c_str(), "0x%x, %u", &h, &start);
        if (handle) *handle = h;
        starts.push_back(start);
    }
    return starts;
}

}  // namespace

TEST_F(PrefsTest, TheServersKnowOneNewNetwork)
{
    Write(TwoServers(Networks({"0000000A"}), Networks({"0000000a", "000000FF"})));
    WriteWork("NwAddresses.txt", "0000000a 1 0\n");
    LoadSettings();
    ASSERT_TRUE(GlobalOptions().UseNovell.Get());
    Search run;
    EXPECT_EQ(RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {"000000ff"}); }), ui::IDOK);
    EXPECT_TRUE(run.dialog);
    EXPECT_EQ(run.offered, (std::vector<std::string>{"000000ff 0"}));
    EXPECT_EQ(run.rows, (std::vector<std::string>{"00000000 1", "0000000a 1", "000000ff 1"}));
    EXPECT_EQ(ReadWork("NwAddresses.txt"), "00000000 1 0\n0000000a 1 0\n000000ff 1 0\n");
    EXPECT_TRUE(Messages().empty());
    // Both servers asked; with something new found, no bindery was scanned.
    EXPECT_EQ(nw::CountCalls("GetKnownNetworks"), 4u);
    EXPECT_EQ(nw::CountCalls("ScanBinderyObjects"), 0u);
    EXPECT_EQ(nw::CountCalls("OpenConnectionByReference"), nw::CountCalls("CloseConnection"));
}

TEST_F(PrefsTest, OnlyTheTickedNetworksAreAdded)
{
    Write(TwoServers(Networks({"000000fe"}), Networks({"000000ff"})));
    LoadSettings();
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Search run;
        RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {"000000ff"}, ok, false); });
        EXPECT_EQ(run.offered, (std::vector<std::string>{"000000fe 0", "000000ff 0"}));
        EXPECT_EQ(run.rows, ok ? (std::vector<std::string>{"00000000 1", "000000ff 1"})
                               : (std::vector<std::string>{"00000000 1"}));
    }
    EXPECT_FALSE(fs::exists(Work() / "NwAddresses.txt"));  // the sheets were cancelled
}

TEST_F(PrefsTest, AllListedMeansNothingNew)
{
    Write(TwoServers(Networks({"0000000a"}), Networks({"000000ff"})));
    WriteWork("NwAddresses.txt", "0000000a 0 0\n000000ff 1 0\n");
    LoadSettings();
    Search run;
    RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {}, true, false); });
    EXPECT_FALSE(run.dialog);
    EXPECT_EQ(Messages(), std::vector<std::string>{kNothingNew});
    EXPECT_EQ(run.rows, (std::vector<std::string>{"00000000 1", "0000000a 0", "000000ff 1"}));
    // Nothing new from the servers: the binderies were asked too, and gave nothing.
    EXPECT_EQ(nw::CountCalls("ScanBinderyObjects"), 2u);
}

TEST_F(PrefsTest, ServersThatKnowNoNetworksGiveTheirPrintServersNetworks)
{
    const std::string printServers = R"([
        { "name": "PSADV", "type": "0x0047", "properties": { "NET_ADDRESS": { "item": "000000ff 000000000007 8060" } } },
        { "name": "PSBARE", "type": "0x0047" },
        { "name": "PSOLD", "type": "0x0007", "properties": { "NET_ADDRESS": { "item": "000000ee 000000000008 8060" } } } ])";
    Write(TwoServers("[]", "[]", printServers));
    LoadSettings();
    Search run;
    RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {"000000ff"}); });
    EXPECT_EQ(run.offered, (std::vector<std::string>{"000000ff 0"}));
    EXPECT_EQ(ReadWork("NwAddresses.txt"), "00000000 1 0\n000000ff 1 0\n");
    EXPECT_EQ(nw::CountCalls("ReadBinderyProperty"), 1u);  // the object without properties is not read
}

TEST_F(PrefsTest, WithoutTheClientOptionNoClientCallIsMade)
{
    Write(TwoServers(Networks({"000000ff"}), "[]"));
    Store("ShowAdvanced", 1);
    LoadSettings();
    ASSERT_TRUE(GlobalOptions().UseNovell.Get());
    Search run;
    const int result = RunPreferences([&](QWidget* sheet) {
        ShowPage(sheet, 2);
        quorvel::testing::Check(sheet, 1172, false);
        run = RunSearch(sheet, {}, true, false);
    });
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_FALSE(run.dialog);
    EXPECT_EQ(Messages(), std::vector<std::string>{kNeedsClient});
    EXPECT_TRUE(nw::CallLog().empty());
    EXPECT_TRUE(GlobalOptions().UseNovell.Get());  // the sheet was cancelled
}

TEST_F(PrefsTest, AConnectionThatWillNotOpenIsSkipped)
{
    Write(TwoServers(Networks({"000000aa"}), Networks({"000000bb"})));
    LoadSettings();
    nw::FailCall("OpenConnectionByReference", 1, nw::kErrInvalidConnection);
    Search run;
    RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {}, false, false); });
    EXPECT_EQ(run.offered, (std::vector<std::string>{"000000bb 0"}));
    EXPECT_EQ(nw::CountCalls("OpenConnectionByReference"), 2u);
    EXPECT_EQ(KnownNetworkStarts(), (std::vector<DWORD>{0, 1}));
    EXPECT_EQ(nw::CountCalls("CloseConnection"), 1u);
}

TEST_F(PrefsTest, AFailingQueryEndsThatServerOnly)
{
    Write(TwoServers(Networks({"000000aa"}), Networks({"000000bb"})));
    LoadSettings();
    nw::FailCall("GetKnownNetworks", 1, nw::kErrInvalidConnection);
    Search run;
    RunPreferences([&](QWidget* sheet) { run = RunSearch(sheet, {}, false, false); });
    EXPECT_EQ(run.offered, (std::vector<std::string>{"000000bb 0"}));
    EXPECT_EQ(KnownNetworkStarts(), (std::vector<DWORD>{0, 0, 1}));
}
