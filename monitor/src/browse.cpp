// The network browse wizard behind the Browse button: a workgroup of the
// Microsoft network, a server of it, a print share of that server.
#include "dialogs.h"
#include "monitor.h"

#include "quorvel/core/path.h"
#include "quorvel/net/wnet/wnet.h"

#include <cstring>
#include <sstream>
#include <vector>

// Walks the user through three lists, each read from the network when its step begins, and writes
// the chosen share into the path field of the calling dialog. One Wizard object holds the current
// step, the names picked so far and the network records behind the lists; each record opens the
// enumeration of the next level. The dialog's handler passes clicks to BrowseStepNext and
// BrowseStepBack, which change the step and refill the list. Shown text travels in the control
// map, where the negative of a control's id carries its state, such as the selected line.
extern "C" QUORVEL_EXPORT int ConfigNetBEUICommandBrowse(void* hDlg);

namespace quorvel::monitor {
namespace {

enum : int {
    kDialog = 107,
    kList = 1014,
    kGroup = 1016,
    kBack = 3,
    kNext = 4,
    kHelp = 5,
    kEnumBuffer = 16384,
    kMaxPath = 255,
};

// One network resource record, its strings owned.
struct NetRes {
    DWORD scope = 0, type = 0, display = 0, usage = 0;
    bool hasRemote = false;
    std::string local, remote, comment, provider;
    // The view points into this record's own strings, so it must not outlive the record or a
    // change to it. An empty remote name stays apart from an absent one through hasRemote; the
    // other strings become null when empty.
    NETRESOURCEA View() const
    {
        NETRESOURCEA r{};
        r.dwScope = scope;
        r.dwType = type;
        r.dwDisplayType = display;
        r.dwUsage = usage;
        r.lpLocalName = local.empty() ? nullptr : const_cast<char*>(local.c_str());
        r.lpRemoteName = hasRemote ? const_cast<char*>(remote.c_str()) : nullptr;
        r.lpComment = comment.empty() ? nullptr : const_cast<char*>(comment.c_str());
        r.lpProvider = provider.empty() ? nullptr : const_cast<char*>(provider.c_str());
        return r;
    }
};
using NetList = std::vector<NetRes>;

// The step takes the values 1 for workgroups, 2 for servers and 4 for printers.
struct Wizard {
    int step = 1;
    std::string workgroup, server, printer;
    NetList workgroups, servers, shares;
    bool haveProvider = false;
    NetRes provider;
};

// Reads one batch (all entries that fit a zero-filled buffer); the code of the call.
DWORD ReadBatch(HANDLE h, NetList* out)
{
    std::vector<BYTE> buf(kEnumBuffer, 0);
    // A count of all ones asks for as many entries as the buffer holds.
    DWORD count = 0xFFFFFFFFu, size = kEnumBuffer;
    DWORD rc = WNetEnumResourceA(h, &count, buf.data(), &size);
    if (rc != ERROR_SUCCESS) return rc;
    auto* recs = reinterpret_cast<NETRESOURCEA*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        // The strings the records point to lie in the buffer, which goes away on return, so each
        // one is copied.
        NetRes r;
        r.scope = recs[i].dwScope;
        r.type = recs[i].dwType;
        r.display = recs[i].dwDisplayType;
        r.usage = recs[i].dwUsage;
        r.hasRemote = recs[i].lpRemoteName != nullptr;
        if (recs[i].lpLocalName) r.local = recs[i].lpLocalName;
        if (recs[i].lpRemoteName) r.remote = recs[i].lpRemoteName;
        if (recs[i].lpComment) r.comment = recs[i].lpComment;
        if (recs[i].lpProvider) r.provider = recs[i].lpProvider;
        out->push_back(r);
    }
    return ERROR_SUCCESS;
}

// A null parent opens the top of the network.
bool OpenChildren(const NetRes* parent, HANDLE* h)
{
    NETRESOURCEA view{};
    if (parent) view = parent->View();
    return WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, parent ? &view : nullptr, h) == ERROR_SUCCESS;
}

std::string NoLeadingBackslashes(const std::string& s)
{
    std::size_t i = s.find_first_not_of('\\');
    return i == std::string::npos ? std::string() : s.substr(i);
}

bool StartsNoCase(const std::string& s, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && quorvel::path::EqualNoCase(std::string_view(s).substr(0, n), prefix);
}

// Ends in one of two ways. If domains are listed directly, they go into w.workgroups and
// haveProvider stays false; if the Microsoft network is found, it is kept as the provider and
// FindWorkgroups has to read its children.
void FindNetworkProvider(Wizard& w)
{
    w.haveProvider = false;
    HANDLE h = nullptr;
    if (WNetOpenEnumA(RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, nullptr, &h) != ERROR_SUCCESS) return;
    NetList context;
    DWORD rc = ReadBatch(h, &context);
    WNetCloseEnum(h);
    // Only a container can be opened for its children, and only the first context entry is tried.
    if (rc != ERROR_SUCCESS || context.empty() || !(context[0].usage & RESOURCEUSAGE_CONTAINER)) return;
    if (!OpenChildren(&context[0], &h)) return;
    bool found = false;
    while (!found) {
        NetList batch;
        if (ReadBatch(h, &batch) != ERROR_SUCCESS) break;
        for (std::size_t i = 0; i < batch.size() && !found; ++i) {
            const NetRes& r = batch[i];
            if (r.display == RESOURCEDISPLAYTYPE_DOMAIN && r.provider.compare(0, 7, "NetWare") != 0) {
                // Entries in this range that are not domains do no harm, because FillWorkgroupList
                // filters by type again.
                w.workgroups.assign(batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
                found = true;
            } else if (r.display == RESOURCEDISPLAYTYPE_NETWORK && StartsNoCase(r.remote, "Microsoft")) {
                w.provider = r;
                w.haveProvider = true;
                found = true;
            }
        }
    }
    WNetCloseEnum(h);
}

void FindWorkgroups(Wizard& w)
{
    HANDLE h = nullptr;
    if (!OpenChildren(&w.provider, &h)) {
        PlainBox(nullptr, "Failed to Enumnerate Network", "FindWorkgroups", MB_OK);
        return;
    }
    NetList all;
    for (;;) {
        NetList batch;
        DWORD rc = ReadBatch(h, &batch);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // Any other error has to end the loop too, or a call that keeps failing would bring up the
        // box without end.
        if (rc != ERROR_SUCCESS) {
            PlainBox(nullptr, "Failed to 'WNetEnumResource' resources", "FindWorkgroups", MB_OK);
            break;
        }
        // Every batch of workgroups counts, not only the first.
        if (!batch.empty() &&
            (batch[0].display == RESOURCEDISPLAYTYPE_DOMAIN || batch[0].display == RESOURCEDISPLAYTYPE_NETWORK))
            all.insert(all.end(), batch.begin(), batch.end());
    }
    WNetCloseEnum(h);
    // With nothing found, the earlier list is left alone.
    if (!all.empty()) w.workgroups = all;
}

// All batches of a container's children; false when it could not be opened.
bool ReadAllChildren(const NetRes& parent, NetList* out)
{
    HANDLE h = nullptr;
    if (!OpenChildren(&parent, &h)) return false;
    // Cleared only once the container is open, so a failed open leaves the list unchanged.
    out->clear();
    for (;;) {
        NetList batch;
        if (ReadBatch(h, &batch) != ERROR_SUCCESS) break;
        out->insert(out->end(), batch.begin(), batch.end());
    }
    WNetCloseEnum(h);
    return true;
}

// Lines takes this apart again. An empty line at the very end is lost on the way, but Selected
// returns an empty string for it either way.
std::string Join(const std::vector<std::string>& lines)
{
    std::string s;
    for (std::size_t i = 0; i < lines.size(); ++i) s += (i ? "\n" : "") + lines[i];
    return s;
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::stringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

void SetList(ControlTexts& t, const std::vector<std::string>& lines)
{
    t[kList] = Join(lines);
    // The old selection is an index into the old list, so it is dropped whenever the list is
    // replaced.
    t[-kList] = "";
}

// The hourglass for as long as a list is filled.
class Hourglass {
public:
    Hourglass() : host_(Dialogs())
    {
        if (host_) host_->BusyCursor(true);
    }
    ~Hourglass()
    {
        if (host_) host_->BusyCursor(false);
    }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    DialogHost* host_;
};

void FillWorkgroupList(Wizard& w, ControlTexts& t)
{
    Hourglass busy;
    w.workgroups.clear();
    FindNetworkProvider(w);
    // Without a provider the domains, if there were any, are in the list already.
    if (w.haveProvider) FindWorkgroups(w);
    std::vector<std::string> lines;
    for (auto& r : w.workgroups)
        if (r.display == RESOURCEDISPLAYTYPE_DOMAIN) lines.push_back(r.remote);
    SetList(t, lines);
}

void FillServerList(Wizard& w, ControlTexts& t)
{
    Hourglass busy;
    std::vector<std::string> lines;
    for (auto& r : w.workgroups)
        if (r.display == RESOURCEDISPLAYTYPE_DOMAIN && r.remote == w.workgroup) {
            // The servers are kept as full records, since FillPrinterList needs them to open the
            // chosen one.
            if (!ReadAllChildren(r, &w.servers)) PlainBox(nullptr, "Cannot enumerate Workgroup", "FindServers", MB_OK);
            for (auto& s : w.servers) lines.push_back(NoLeadingBackslashes(s.remote));
        }
    SetList(t, lines);
}

void FillPrinterList(Wizard& w, ControlTexts& t)
{
    Hourglass busy;
    std::vector<std::string> lines;
    // w.server was picked from names shown without leading backslashes, so the record's name is
    // stripped the same way before comparing.
    for (auto& r : w.servers)
        if (r.display == RESOURCEDISPLAYTYPE_SERVER && NoLeadingBackslashes(r.remote) == w.server) {
            if (!ReadAllChildren(r, &w.shares)) continue;
            for (auto& s : w.shares)
                if (s.type == RESOURCETYPE_PRINT) lines.push_back(s.remote.substr(s.remote.rfind('\\') + 1));
        }
    SetList(t, lines);
}

// The text of the selected line; "" when none is selected or it is empty.
std::string Selected(ControlTexts& t)
{
    const std::string& sel = t[-kList];
    // Anything but digits counts as no selection, so stoul is not given text it cannot parse.
    if (sel.empty() || sel.find_first_not_of("0123456789") != std::string::npos) return {};
    auto lines = Lines(t[kList]);
    std::size_t i = std::stoul(sel);
    return i < lines.size() ? lines[i] : std::string();
}

void Warn(unsigned textId) { PlainBox(nullptr, LoadText(textId), LoadText(520), MB_ICONWARNING); }

// Takes the selected line as the choice for the current step and moves on. Returns 1 once a
// printer is chosen and kStayOpen otherwise, including when nothing is selected.
int BrowseStepNext(Wizard& w, ControlTexts& t)
{
    // Read before the switch, because filling the next list clears the selection.
    std::string name = Selected(t);
    switch (w.step) {
        case 1:
            if (name.empty()) return Warn(513), kStayOpen;
            // Stored before FillServerList runs, which looks for the workgroup by this name.
            w.workgroup = name;
            t[-kBack] = "1";
            w.step = 2;
            t[kGroup] = LoadText(507);
            FillServerList(w, t);
            return kStayOpen;
        case 2:
            if (name.empty()) return Warn(514), kStayOpen;
            w.server = name;
            w.step = 4;
            FillPrinterList(w, t);
            t[kGroup] = LoadText(521);
            return kStayOpen;
        default:
            if (name.empty()) return Warn(522), kStayOpen;
            // Names are kept whole; a path the target field cannot hold is refused.
            if (2 + w.server.size() + 1 + name.size() > kMaxPath) return kStayOpen;
            w.printer = name;
            return 1;
    }
}

// Reads the earlier list from the network again instead of keeping it. Step 1 has nothing before
// it, so nothing happens there.
void BrowseStepBack(Wizard& w, ControlTexts& t)
{
    if (w.step == 2) {
        w.step = 1;
        t[-kBack] = "0";
        FillWorkgroupList(w, t);
        t[kGroup] = LoadText(506);
    } else if (w.step == 4) {
        w.step = 2;
        // w.workgroup still holds the choice made in step 1, so the server list can be rebuilt
        // from it.
        FillServerList(w, t);
        t[kGroup] = LoadText(507);
        // Choosing a printer turns the button text into "Finish", which must be taken back here.
        t[kNext] = LoadText(516);
    }
}

}  // namespace
}  // namespace quorvel::monitor

using namespace quorvel::monitor;

extern "C" int ConfigNetBEUICommandBrowse(void* hDlg)
{
    DialogHost* host = Dialogs();
    if (!host) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 2;
    }
    Wizard w;
    ControlTexts t;
    t[0] = "Browse...";
    t[kGroup] = LoadText(506);
    t[kNext] = LoadText(516);
    t[kBack] = "<< &Back";
    t[-kBack] = "0";
    // Next starts at "0" and becomes "1" when a workgroup is selected.
    t[-kNext] = "0";
    // Filled before the dialog runs, so the workgroups are there when it opens.
    FillWorkgroupList(w, t);
    int rc = host->RunDialog(kDialog, hDlg, t, [&](void*, int id, ControlTexts& texts) {
        switch (id) {
            case IDOK: return 1;
            case IDCANCEL: return 2;
            case kBack: BrowseStepBack(w, texts); return static_cast<int>(kStayOpen);
            case kNext: return BrowseStepNext(w, texts);
            case kHelp:
                // Steps 1, 2 and 4 map to help topics 1, 2 and 3.
                host->Help(hDlg, "Gorvant.HLP", w.step == 1 ? 1 : w.step == 2 ? 2 : 3);
                return static_cast<int>(kStayOpen);
            case kList:
                if (w.step == 1) texts[-kNext] = "1";
                if (w.step == 4) texts[kNext] = LoadText(517);
                return static_cast<int>(kStayOpen);
            // A double click does what a selection does and then what Next does, so in the last
            // step it can finish the wizard.
            case static_cast<int>(kDoubleClick) | static_cast<int>(kList):
                if (w.step == 4) texts[kNext] = LoadText(517);
                if (w.step == 1) texts[-kNext] = "1";
                return BrowseStepNext(w, texts);
            default: return static_cast<int>(kStayOpen);
        }
    });
    if (rc == 1) {
        // For server "SRV" and printer "LASER" this gives "\\SRV\LASER".
        std::string path = "\\\\" + w.server + "\\" + w.printer;
        // 1008 is the path field that ConfigurePort reads when its own dialog is confirmed;
        // nothing is stored for the port until then.
        host->SetControlText(hDlg, 1008, path);
        return 1;
    }
    SetLastError(ERROR_CANCELLED);
    return 2;
}
