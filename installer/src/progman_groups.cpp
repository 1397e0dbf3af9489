#include "progman_groups.h"

#include "quorvel/core/file.h"
#include "quorvel/ui/dde.h"
#include "quorvel/ui/wndclass.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <climits>
#include <optional>
#include <cstring>

namespace quorvel::installer {
namespace {

namespace ui = quorvel::ui;

constexpr const char* kDdeClass = "InsDDEClass";
constexpr const char* kProgman = "PROGMAN";
// The keyword text of the group sections ("PROGMAN.GROUPS").
constexpr UINT kGroupsKeyword = 15;
constexpr const char* kInstallerExe = "pavlin32.exe";

// While waiting for an acknowledgement the client window checks every two
// seconds that the server still exists.
constexpr ui::UINT_PTR kServerCheckTimer = 30;
constexpr UINT kServerCheckMs = 2000;
// A server that lives but never answers is given up after this long.
constexpr ui::UINT_PTR kSilenceTimer = 31;
constexpr UINT kSilenceMs = 30000;
// The broadcast initiate is a post here, so the first answer ends it, or this time. It
// stands for the other processes' handling of a sent broadcast, not for a protocol's
// time-out, so it is real time whatever the clock's scale.
constexpr int kInitiateRealMs = 2000;

// File specs: the first character chooses the folder, the path below it starts at the sixth.
constexpr char kSpecSystem = '3';
constexpr char kSpecSystemToo = '5';
constexpr char kSpecInstaller = '6';
constexpr char kSpecAsWritten = '7';
constexpr size_t kSpecPathAt = 5;

void EndWait(DdeConversation& c)
{
    c.answered = true;
    if (c.wait) c.wait->quit();
}

// Only the DDE messages and the client window's timers matter while waiting;
// the user's input waits with the rest of the installer.
void Wait(DdeConversation& c)
{
    if (c.answered) return;
    QEventLoop loop;
    c.wait = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    c.wait = nullptr;
}

class DdeClientWindow : public QWidget, public ui::CWnd {
public:
    DdeClientWindow() : CWnd(this) {}
    DdeConversation* conversation = nullptr;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (!conversation) return 0;
        DdeConversation& c = *conversation;
        const auto from = ui::HWND(wParam);
        if (msg == ui::WM_DDE_ACK) {
            if (c.initiating) {
                if (c.server == 0) {
                    c.server = from;
                    EndWait(c);
                }
                return 0;
            }
            if (from != c.server || c.server == 0) return 0;  // not our server's answer
            ui::UINT_PTR status = 0;
            ui::UnpackDDElParam(msg, lParam, &status, nullptr);
            c.lastStatus = WORD(status);
            EndWait(c);
        } else if (msg == ui::WM_DDE_TERMINATE && from == c.server && from != 0) {
            ui::PostXMessage(c.server, ui::WM_DDE_TERMINATE, ui::XHandleOf(this), 0);
            c.server = 0;
            EndWait(c);
        }
        return 0;
    }

    void OnTimer(ui::UINT_PTR id) override
    {
        if (!conversation) return;
        DdeConversation& c = *conversation;
        if (id == kServerCheckTimer) {
            if (c.server != 0 && ui::IsXWindow(c.server)) return;
            c.gone = true;
            c.lost = true;
            EndWait(c);
        } else if (id == kSilenceTimer) {
            c.lost = true;  // counts as gone, though its window still needs enabling again
            EndWait(c);
        }
    }
};

DdeClientWindow* Client(DdeConversation& c) { return static_cast<DdeClientWindow*>(c.client.data()); }

void CloseDdeWindow(DdeConversation& c)
{
    delete c.client.data();  // its end unregisters it, so no one finds it any more
    c.client.clear();
}

std::string Shown(std::string text, bool cutAtDot)
{
    for (char& ch : text)
        if (ch == '_') ch = ' ';
    if (cutAtDot) {
        size_t dot = text.rfind('.');
        if (dot != std::string::npos) text.resize(dot);
    }
    return text;
}

// A field, when the line has it and it is not empty.
bool Present(const char* line, int n, std::string& out) { return ScriptField(line, n, out) && !out.empty(); }

bool FileExists(const std::string& windowsPath)
{
    DWORD a = GetFileAttributes(windowsPath.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A text holding one of these would end, cut or add Program Manager commands.
bool SafeInCommand(std::string_view text) { return text.find_first_of("[]()\",") == std::string_view::npos; }

std::string LanguageSection(const Installer& in)
{
    const auto& code = in.state.languageCode;
    return in.Text(kGroupsKeyword) + "." + std::string(code.data(), strnlen(code.data(), code.size()));
}

void RestoreBackground(Installer& in)
{
    if (in.window && in.window->isMinimized()) in.window->showNormal();
}

bool Send(Installer& in, const std::string& text)
{
    DdeConversation& c = Conversation(in);
    return ExecuteDdeCommand(in, c.server, text);
}

bool Connected(Installer& in)
{
    DdeConversation& c = Conversation(in);
    return c.server != 0 || ConnectDdeServer(in, kProgman, kProgman) != 0;
}

// Sends the commands of one item line; false when the item is left out.
void SendItem(Installer& in, const char* line)
{
    std::string title, command, argument, icon, index;
    ScriptField(line, 1, title);
    std::string commandPath, argumentPath, iconPath;
    if (Present(line, 4, icon) && !ResolveItemPath(in, icon, iconPath)) iconPath.clear();
    long long iconIndex = 0;
    if (ScriptField(line, 5, index))
        for (char ch : index) {
            if (ch < '0' || ch > '9') break;
            iconIndex = std::min<long long>(iconIndex * 10 + (ch - '0'), INT_MAX);
        }
    if (Present(line, 3, argument) && !ResolveItemPath(in, argument, argumentPath)) return;  // its file is missing
    if (ScriptField(line, 2, command) && !ResolveItemPath(in, command, commandPath)) commandPath.clear();
    for (const std::string* t : {&title, &commandPath, &argumentPath, &iconPath})
        if (!SafeInCommand(*t)) {
            in.ReportScriptError(*t);
            return;
        }
    Send(in, "[replaceitem(" + title + ")]");
    Send(in, "[additem(" + commandPath + " " + argumentPath + "," + title + "," + iconPath + "," +
                 std::to_string(iconIndex) + ")]");
}

}  // namespace

DdeConversation::~DdeConversation() { delete client.data(); }

DdeConversation& Conversation(Installer& in)
{
    if (!in.dde) in.dde = std::make_shared<DdeConversation>();
    return *in.dde;
}

QWidget* CreateDdeWindow(Installer& in)
{
    DdeConversation& c = Conversation(in);
    if (c.client) return c.client;
    if (!ui::FindWindowClass(kDdeClass) &&
        !ui::RegisterWindowClass(kDdeClass, [](const ui::CreateStruct&) { return new DdeClientWindow; }))
        return nullptr;
    QWidget* w = ui::CreateWindowOfClass(kDdeClass, {});
    auto* client = dynamic_cast<DdeClientWindow*>(w);
    if (!client) {
        delete w;
        return nullptr;
    }
    // Hidden, no size, no parent; reachable by the server it talks to.
    client->resize(0, 0);
    if (!ui::RegisterXWindow(client, kDdeClass, "")) {
        delete client;
        return nullptr;
    }
    client->conversation = &c;
    c.client = client;
    c.server = 0;
    c.initiating = false;
    c.lost = false;
    c.gone = false;
    c.lastStatus = 0;
    return client;
}

ui::HWND ConnectDdeServer(Installer& in, std::string_view application, std::string_view topic)
{
    DdeConversation& c = Conversation(in);
    DdeClientWindow* client = Client(c);
    if (!client || c.lost) return 0;
    const ui::ATOM app = ui::GlobalAddAtom(QString::fromLatin1(application.data(), qsizetype(application.size())));
    const ui::ATOM top = ui::GlobalAddAtom(QString::fromLatin1(topic.data(), qsizetype(topic.size())));
    if (app && top) {
        c.server = 0;
        c.initiating = true;
        c.answered = false;
        QTimer initiate;
        initiate.setSingleShot(true);
        QObject::connect(&initiate, &QTimer::timeout, [&c] { EndWait(c); });
        initiate.start(kInitiateRealMs);
        if (ui::BroadcastXMessage(ui::WM_DDE_INITIATE, ui::XHandleOf(client), LPARAM(app) | LPARAM(top) << 16) > 0)
            Wait(c);
        c.initiating = false;
    }
    if (app) ui::GlobalDeleteAtom(app);
    if (top) ui::GlobalDeleteAtom(top);
    if (c.server == 0) return 0;
    ui::RequestXWindow(c.server, ui::XRequest::BringToTop);
    ui::XWindowState state;
    bool maximized = ui::GetXWindowState(c.server, &state) && state.maximized;
    ui::RequestXWindow(c.server, maximized ? ui::XRequest::Maximize : ui::XRequest::Restore);
    ui::RequestXWindow(c.server, ui::XRequest::Disable);  // for the length of the conversation
    return c.server;
}

bool ExecuteDdeCommand(Installer& in, ui::HWND server, std::string_view text)
{
    DdeConversation& c = Conversation(in);
    DdeClientWindow* client = Client(c);
    if (!client || server == 0 || c.lost) return false;
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    if (bytes.size() > ui::kMaxXMessageData) return false;
    c.answered = false;
    c.lastStatus = 0;
    if (!ui::PostXMessageWithData(server, ui::WM_DDE_EXECUTE, ui::XHandleOf(client), bytes)) {
        c.gone = true;  // no such window any more
        c.lost = true;
        c.answered = true;
    } else {
        client->SetTimer(kServerCheckTimer, kServerCheckMs);
        client->SetTimer(kSilenceTimer, kSilenceMs);
        Wait(c);
        client->KillTimer(kServerCheckTimer);
        client->KillTimer(kSilenceTimer);
    }
    if (c.gone) {
        // The server went away: the client window closes, both are forgotten.
        CloseDdeWindow(c);
        c.server = 0;
        return false;
    }
    if (c.lost) return false;  // silent: the wait ended as a negative answer
    return (c.lastStatus & ui::kDdeAck) != 0;
}

void EndProgmanConversation(Installer& in)
{
    DdeConversation& c = Conversation(in);
    if (c.server != 0) {
        // A silent server gets its window back, but no more commands.
        ui::RequestXWindow(c.server, ui::XRequest::Enable);
        if (!c.lost) ExecuteDdeCommand(in, c.server, "[exitprogman(1)]");
    }
    c.server = 0;
}

bool ResolveItemPath(const Installer& in, std::string_view spec, std::string& out)
{
    out.clear();
    if (spec.empty()) return false;
    const std::string rest(spec.size() > kSpecPathAt ? spec.substr(kSpecPathAt) : std::string_view());
    switch (spec[0]) {
        case kSpecSystem:
        case kSpecSystemToo: out = std::string(Field(in.state.systemDir)) + "\\" + rest; break;
        case kSpecInstaller: out = std::string(Field(in.state.systemDir)) + "\\" + kInstallerExe; break;
        case kSpecAsWritten: out = rest; return true;
        default: out = std::string(Field(in.state.windowsDir)) + "\\" + rest; break;
    }
    return FileExists(out);
}

bool CreateProgmanGroups(Installer& in)
{
    if (!CreateDdeWindow(in)) return false;
    DdeConversation& c = Conversation(in);
    bool ok = false;
    const InstallScript* script = in.script();
    const char* section = FindScriptSection(script, LanguageSection(in));
    if (section) {
        ok = true;
        bool deleteFirst = true;
        for (const char* line = section; line && ok; line = NextScriptLine(line)) {
            std::string itemSection, file;
            ScriptField(line, 1, itemSection);
            const std::string name = Shown(itemSection, true);
            const bool hasFile = Present(line, 2, file);
            const std::string groupFile = std::string(Field(in.state.windowsDir)) + "\\" + file;
            if (hasFile && FileExists(groupFile)) deleteFirst = false;
            if (!SafeInCommand(name) || (hasFile && !SafeInCommand(groupFile))) {
                in.ReportScriptError(SafeInCommand(name) ? groupFile : name);
                continue;  // the group and its items
            }
            if (!Connected(in)) {
                ok = false;
                break;
            }
            if (deleteFirst) Send(in, "[deletegroup(" + name + ")]");
            Send(in, hasFile ? "[creategroup(" + name + "," + groupFile + ")]" : "[creategroup(" + name + ")]");
            Send(in, "[showgroup(" + name + ",1)]");
            for (const char* item = FindScriptSection(script, itemSection); item && !c.lost;
                 item = NextScriptLine(item))
                SendItem(in, item);
            if (c.lost) ok = false;
        }
        if (ok) {
            // Groups without a file are left minimised; the first with one is shown.
            std::optional<std::string> shownFirst;
            for (const char* line = FindScriptSection(script, in.Text(kGroupsKeyword)); line;
                 line = NextScriptLine(line)) {
                std::string field, file;
                ScriptField(line, 1, field);
                const std::string name = Shown(field, false);
                if (Present(line, 2, file)) {
                    if (!shownFirst) shownFirst = name;
                    continue;
                }
                if (!SafeInCommand(name))
                    in.ReportScriptError(name);
                else
                    Send(in, "[showgroup(" + name + ",2)]");
            }
            if (shownFirst && !SafeInCommand(*shownFirst))
                in.ReportScriptError(*shownFirst);
            else if (shownFirst)
                Send(in, "[showgroup(" + *shownFirst + ",1)]");
        }
    }
    // Also when cut short: the server gets its window back.
    EndProgmanConversation(in);
    if (c.lost) ok = false;
    RestoreBackground(in);
    CloseDdeWindow(c);
    return ok;
}

bool DeleteProgmanGroups(Installer& in)
{
    if (!CreateDdeWindow(in)) return false;
    DdeConversation& c = Conversation(in);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const char* section = FindScriptSection(in.script(), LanguageSection(in));
    for (const char* line = section; line && !c.lost; line = NextScriptLine(line)) {
        std::string field, file;
        if (!Present(line, 2, file)) continue;
        ScriptField(line, 1, field);
        const std::string name = Shown(field, true);
        if (!SafeInCommand(name)) {
            in.ReportScriptError(name);
            continue;
        }
        if (Connected(in)) Send(in, "[deletegroup(" + name + ",0)]");
    }
    EndProgmanConversation(in);
    RestoreBackground(in);
    QApplication::restoreOverrideCursor();
    CloseDdeWindow(c);
    return section != nullptr && !c.lost;
}

}  // namespace quorvel::installer
