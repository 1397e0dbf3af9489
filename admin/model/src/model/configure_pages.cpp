// The configure sheet's decisions, apart from its windows.

#include "quorvel/admin/model/configure_pages.h"

#include "quorvel/admin/model/admin_strings.h"

#include <cstdio>
#include <list>

namespace quorvel::admin {

// ---- the pages

std::vector<PlannedPage> PlanConfigurePages(const PrintServer& model, const TftpAddress* record,
                                            CapabilityList& capabilities)
{
    std::vector<PlannedPage> pages;
    // An index of -1 marks a page that belongs to no single service. Pages appear in the order
    // they are added.
    auto add = [&](ConfigurePageKind page) { pages.push_back({page, -1, {}}); };
    add(ConfigurePageKind::kGeneral);
    add(ConfigurePageKind::kControl);
    // Parse also fills the caller's capability list here, so BitAvailable has data to answer from
    // only after this call.
    if (capabilities.Parse(kCapabilityServicesPage, model.psSupported.Get())) add(ConfigurePageKind::kServices);
    if (model.psTCPIPSupported.Get()) add(ConfigurePageKind::kTcpIp);
    if (model.psEmailSupported.Get()) add(ConfigurePageKind::kInternet);
    if (model.psNetBEUISupported.Get() || model.psNetBIOSIPSupported.Get()) add(ConfigurePageKind::kNetBios);
    if (model.psBanyanSupported.Get()) add(ConfigurePageKind::kBanyan);

    std::list<std::uint16_t> netware;
    model.GetNetwareServices(netware);
    if (model.psNetwareSupported.Get()) {
        for (std::uint16_t index : netware) {
            PlannedPage page{ConfigurePageKind::kNetware, index, {}};
            // A lone service needs no port name to tell it apart. With several, the port's name is
            // added, and a port number out of range leaves the title empty.
            if (netware.size() == 1) {
                page.title = "Netware";
            } else {
                const int port = model.Services[index].psServicePort.Get();
                if (port >= 0 && port < model.GetPortCount()) page.title = "Netware " + model.PortNames[port];
            }
            pages.push_back(std::move(page));
        }
    }
    if (model.psNetwareSupported.Get() && model.SnmpSettingsSupported.Get()) add(ConfigurePageKind::kNetwareControl);
    if (model.psAppleTalkSupported.Get()) add(ConfigurePageKind::kAppleTalk);
    if (model.psLATSupported.Get()) add(ConfigurePageKind::kLat);
    if (record) {
        // From MIB version 1.3 on the model's own flag decides; for older ones the record's
        // homePage flag does. Without a record there is no console page.
        const bool console = record->mibVersion.IsAtLeast(1, 3) ? model.psTsikSupported.Get() : record->homePage;
        if (console) add(ConfigurePageKind::kConsole);
    }
    return pages;
}

// ---- the node name

bool NodeNameKeyPasses(std::uint8_t c)
{
    // Lists what may pass, while NodeNameCharRefused lists what may not. The two agree on every
    // byte except backspace, which is a valid key but not a valid character, so change them
    // together.
    return c == '\b' || c == ' ' || c == '-' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

bool NodeNameCharRefused(std::uint8_t c)
{
    // Blank and hyphen lie below '0', so they must be let through before the range test. '@' and
    // '_' pass because they fall in the gaps between the refused ranges, and bytes from 128 up
    // pass too.
    if (c == ' ' || c == '-') return false;
    return c < '0' || (c >= ':' && c <= '?') || (c >= '[' && c <= '^') || c == '`' || (c >= '{' && c <= 127);
}

// ---- services

std::vector<ServiceRow> ServiceRows(const PrintServer& model)
{
    std::vector<ServiceRow> rows;
    for (int i = 0; i < model.GetServiceCount(); ++i) {
        const ZuvService& s = model.Services[i];
        const int port = s.psServicePort.Get();
        // A port out of range has no name to show, so the service gets no row. The row therefore
        // carries i, because its position may differ from the service number.
        if (port < 0 || port >= model.GetPortCount()) continue;
        rows.push_back({i, s.psServiceName.Get(), model.PortNames[port], s.psServiceFilter.Get(), s.psServiceBOT.Get(),
                        s.psServiceEOT.Get()});
    }
    return rows;
}

std::vector<ControlStringChoice> ControlStringChoices(const PrintServer& model)
{
    std::vector<ControlStringChoice> choices;
    for (int j = 0; j < model.GetServiceStringCount(); ++j) {
        const int index = model.ServiceStringIndexes[j];
        // Valid indexes start at 1. The number shown is this index, while the text is taken from
        // position j: an index of 3 at j = 0 gives "3) " and the first string.
        if (index < 1 || index > PrintServer::kMaxServiceStrings) continue;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%d) ", index);
        choices.push_back({index, prefix + model.ServiceStrings[j]});
    }
    return choices;
}

// Turns a string index into its place in the list, which differs when indexes have gaps: with
// choices 2 and 5, index 5 is at position 1. An index that is not listed gives -1.
int ControlStringPosition(const std::vector<ControlStringChoice>& choices, int index)
{
    for (std::size_t k = 0; k < choices.size(); ++k)
        if (choices[k].index == index) return static_cast<int>(k);
    return -1;
}

// ---- NetWare

int NetwareServiceState(int mode, bool clientPresent, bool ndsSupported)
{
    // A queue server gets states 1 to 4: 3 and 4 have the client, 2 and 4 have NDS. A remote
    // printer gets 5 or 6 by the client alone, and any other mode is 0. These numbers are the bit
    // positions and text indexes of the rules below.
    if (mode == kQueueServerMode) {
        if (!clientPresent) return ndsSupported ? 2 : 1;
        return ndsSupported ? 4 : 3;
    }
    if (mode == kRemotePrinterMode) return clientPresent ? 5 : 6;
    return 0;
}

namespace {

constexpr std::uint8_t States(std::initializer_list<int> states)
{
    // Bit s stands for state s, so States({2, 4}) is 4 + 16 = 20. Eight bits leave room for states
    // 0 to 7.
    std::uint8_t mask = 0;
    for (int s : states) mask = static_cast<std::uint8_t>(mask | (1u << s));
    return mask;
}

constexpr std::uint8_t kAll = States({0, 1, 2, 3, 4, 5, 6});

// String ids of the texts the group box and the labels take by state.
enum : int {
    kIdsNoMode = 1465,
    kIdsQueueServerSettings = 1466,
    kIdsRemotePrinterSettings = 1467,
    kIdsNdsTree = 1468,
    kIdsPrintServer = 1469,
    kIdsNdsContext = 1470,
    kIdsRemotePrinterNumber = 1471,
    kIdsPrintServerName = 1472,
    kIdsRemotePrinterName = 1473,
    kIdsServiceName = 1475,
};

}  // namespace

const std::vector<NetwareControlRule>& NetwareControlRules()
{
    static const std::vector<NetwareControlRule> rules = [] {
        // States 0 and 3 are left out because their first and second texts are 0.
        const std::uint8_t labelled = States({1, 2, 4, 5, 6});
        const int group[7] = {kIdsNoMode,
                              kIdsQueueServerSettings,
                              kIdsQueueServerSettings,
                              kIdsQueueServerSettings,
                              kIdsQueueServerSettings,
                              kIdsRemotePrinterSettings,
                              kIdsRemotePrinterSettings};
        const int first[7] = {0, kIdsNdsTree, kIdsNdsTree, 0, kIdsNdsTree, kIdsPrintServer, kIdsPrintServer};
        const int second[7] = {
            0, kIdsNdsContext, kIdsNdsContext, 0, kIdsNdsContext, kIdsRemotePrinterNumber, kIdsRemotePrinterNumber};
        const int third[7] = {kIdsServiceName,     kIdsPrintServerName,   kIdsPrintServerName,  kIdsPrintServerName,
                              kIdsPrintServerName, kIdsRemotePrinterName, kIdsRemotePrinterName};
        std::vector<NetwareControlRule> r;
        auto add = [&](int id, std::uint8_t shown, std::uint8_t enabled, const int* text = nullptr) {
            NetwareControlRule rule{id, shown, enabled, {}};
            // A rule added without texts keeps zeros, which ApplyNetwareState takes as leaving the
            // control's text alone.
            if (text)
                for (int s = 0; s < 7; ++s) rule.text[s] = text[s];
            r.push_back(rule);
        };
        add(kNwQueueServerRadio, kAll, kAll);
        add(kNwRemotePrinterRadio, kAll, kAll);
        add(kNwSettingsGroup, kAll, kAll, group);
        // Shown in all four queue server states, but enabled only in 3 and 4, where the client is
        // present.
        add(kNwBinderyQueues, States({1, 2, 3, 4}), States({3, 4}));
        add(kNwNdsQueues, States({2, 4}), States({4}));
        add(kNwFirstLabel, labelled, labelled, first);
        // The combo and the edit are never shown together: state 4, with the client, takes the
        // combo and state 2 the edit. The print server pair below splits states 5 and 6 the same
        // way.
        add(kNwTreeCombo, States({4}), States({4}));
        add(kNwTreeEdit, States({2}), States({2}));
        add(kNwPrintServerCombo, States({5}), States({5}));
        add(kNwPrintServerEdit, States({6}), States({6}));
        add(kNwSecondLabel, labelled, labelled, second);
        add(kNwContextEdit, States({1, 2, 4}), States({1, 2, 4}));
        add(kNwChangeContext, States({2, 4}), States({4}));
        add(kNwRemotePrinterNumber, States({5, 6}), States({5, 6}));
        add(kNwRemotePrinterSpin, States({5, 6}), States({5, 6}));
        add(kNwThirdLabel, kAll, kAll, third);
        add(kNwNameEdit, kAll, kAll);
        return r;
    }();
    return rules;
}

void ApplyNetwareState(ui::DialogView& view, int state)
{
    // An unknown state is treated as no mode, which also keeps the shift and the index into
    // rule.text within bounds.
    if (state < 0 || state > 6) state = 0;
    const unsigned bit = 1u << state;
    for (const NetwareControlRule& rule : NetwareControlRules()) {
        view.EnableControl(rule.id, (rule.enabled & bit) != 0);
        const bool shown = (rule.shown & bit) != 0;
        view.ShowControl(rule.id, shown);
        // A hidden control keeps its old text, so the text must be set again whenever the state
        // changes to one that shows it.
        if (shown && rule.text[state] != 0) view.SetControlText(rule.id, LoadAdminString(unsigned(rule.text[state])));
    }
}

std::string NdsContextShown(std::string_view context)
{
    // Drops a leading common name, in either case, up to the first dot: "CN=lp1.sales.east"
    // becomes "sales.east". Without a dot, as in "CN=lp1", or without the prefix, the text stays
    // whole.
    const bool cn = context.size() >= 3 && (context[0] == 'C' || context[0] == 'c') &&
                    (context[1] == 'N' || context[1] == 'n') && context[2] == '=';
    const std::size_t dot = context.find('.');
    if (cn && dot != std::string_view::npos) context.remove_prefix(dot + 1);
    return std::string(context);
}

}  // namespace quorvel::admin
