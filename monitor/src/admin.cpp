// Adding, configuring and deleting ports, and the monitor's message boxes.
#include "dialogs.h"
#include "monitor.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/file.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Runs the port monitor's dialogs and keeps a port's entry in the port list, its registry subkey
// and its target path in step. AddPort inserts the entry and creates the subkey, lets
// ConfigurePort ask for the path and store it, and calls DeletePort if the port still has no path.
// The dialogs go through one host pointer set by SetDialogHost; without it, boxes print to stderr
// and the dialogs are refused. Target paths are read and written under PortLock, which is released
// before a box or dialog waits for the user.
extern "C" QUORVEL_EXPORT int ConfigNetBEUICommandBrowse(void* hDlg);

namespace quorvel::monitor {
namespace {

DialogHost* g_host = nullptr;

enum : unsigned { kMaxPortName = 32, kMaxPath = 255 };

const std::map<unsigned, const char*>& Strings()
{
    static const std::map<unsigned, const char*> table = {
        {501, "'%s' is an invalid port name."},
        {502, "Port %s already exists."},
        {503, "There is nothing to configure for this port."},
        {506, "Select Workgroup"},
        {507, "Select Device"},
        {510, "Overwrite existing output file?"},
        {511, "FILE:"},
        {513, "Please select a workgroup"},
        {514, "Please select a device"},
        {516, "&Next >>"},
        {517, "&Finish"},
        {519, "Please enter the path to the print server port"},
        {520, "Quorvel Nelvo (NetBIOS) Version 1.0"},
        {521, "Select Printer"},
        {522, "Please select a printer"},
        {700, "Print Manager"},
    };
    return table;
}

// Without a host nothing waits for a user: the text is printed and the answer counts as OK.
int Box(void* owner, const std::string& text, const std::string& caption, unsigned style)
{
    if (!g_host) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    return g_host->MessageBox(owner, text, caption, style);
}

// A name the port list may hold: "QNT", then characters legal in a file name, an optional final colon.
bool IsValidPortName(const std::string& name)
{
    if (name.compare(0, 3, "QNT") != 0) return false;
    std::string body = name;
    if (!body.empty() && body.back() == ':') body.pop_back();
    // The control character test comes first and also keeps a zero byte from strchr, which would
    // match it with the end of its string. Only one colon was taken off above, so "QNT1:" passes
    // and "QNT1::" fails. A backslash has to be refused because AddPort uses the name as a
    // registry subkey.
    for (unsigned char c : body)
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
    // back() has a character to read here, since the prefix test leaves at least "QNT" in the
    // body.
    return !(body.back() == ' ' || body.back() == '.');
}

// The order follows the DCB's own numbers, parity 0 to 4 and stop bits 0 to 2, so CommTexts can
// index with them directly. DcbFromTexts also takes the first letter of a parity name as its mode
// letter, so renaming an item can change more than the display.
const char* const kParities[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopBits[] = {"1", "1.5", "2"};
const char* const kFlows[] = {"Xon / Xoff", "Hardware", "None"};

// Texts compare as the user reads them: letter case and blanks aside.
bool SameText(const std::string& a, const char* b)
{
    // Both sides are reduced before comparing, so "xon/xoff" matches "Xon / Xoff".
    std::string x, y;
    for (unsigned char c : a)
        if (c != ' ') x += quorvel::ascii::ToLower(char(c));
    for (const char* p = b; *p; ++p)
        if (*p != ' ') y += quorvel::ascii::ToLower(*p);
    return x == y;
}

template <std::size_t N>
int IndexOf(const char* const (&table)[N], const std::string& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (SameText(text, table[i])) return int(i);
    return -1;
}

// The comm dialog's controls for a DCB, and the DCB they show.
ControlTexts CommTexts(const std::string& port, const DCB& d)
{
    // Software flow control wins if the DCB has both kinds set, because the dialog can show only
    // one.
    const char* flow = (d.fOutX || d.fInX)                                          ? kFlows[0]
                       : (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) ? kFlows[1]
                                                                                    : kFlows[2];
    return {{0, port + " Properties"},
            {kCommBaud, std::to_string(d.BaudRate)},
            {kCommDataBits, std::to_string(int(d.ByteSize))},
            {kCommParity, kParities[d.Parity <= SPACEPARITY ? int(d.Parity) : 0]},
            {kCommStopBits, kStopBits[d.StopBits <= TWOSTOPBITS ? int(d.StopBits) : 0]},
            {kCommFlow, flow}};
}

// Goes the opposite way to CommTexts: the texts are checked against the tables, joined into a mode
// string and parsed by BuildCommDCB. The caller passes a DCB already filled from the port, so
// settings the string does not touch keep their values.
bool DcbFromTexts(const ControlTexts& t, DCB* d)
{
    auto text = [&](int id) {
        auto it = t.find(id);
        return it == t.end() ? std::string() : it->second;
    };
    int parity = IndexOf(kParities, text(kCommParity));
    int stop = IndexOf(kStopBits, text(kCommStopBits));
    int flow = IndexOf(kFlows, text(kCommFlow));
    // A control with no text fails its table lookup here. A comma typed into the baud rate or data
    // bits would shift the later fields of the mode string, so it is refused before the string is
    // built.
    if (parity < 0 || stop < 0 || flow < 0 || text(kCommBaud).find(',') != std::string::npos ||
        text(kCommDataBits).find(',') != std::string::npos)
        return false;
    // With 9600, None, 8, 1 and "Xon / Xoff" this gives "9600,n,8,1,x"; hardware flow control ends
    // it in "p", and no flow control leaves the last field empty.
    std::string mode = text(kCommBaud) + "," + quorvel::ascii::ToLower(kParities[parity][0]) + "," +
                       text(kCommDataBits) + "," + kStopBits[stop] + "," +
                       (flow == 0   ? "x"
                        : flow == 1 ? "p"
                                    : "");
    return BuildCommDCB(mode.c_str(), d);
}

// The platform's comm configuration dialog over cc->dcb: 1 OK, 0 Cancel, -1 none shown.
int RunCommConfigDialog(const std::string& port, void* owner, COMMCONFIG* cc)
{
    if (!g_host) return -1;
    // The handler fills this copy, so cc changes only after an accepted OK.
    DCB chosen = cc->dcb;
    int rc =
        g_host->RunDialog(kCommConfigDialog, owner, CommTexts(port, cc->dcb), [&](void*, int id, ControlTexts& texts) {
            if (id == IDCANCEL) return 0;
            // A choice the port cannot take keeps the dialog open.
            if (id != IDOK || !DcbFromTexts(texts, &chosen)) return static_cast<int>(kStayOpen);
            return 1;
        });
    if (rc == 1) cc->dcb = chosen;
    return rc;
}

// AddPort asks this as well as looking at ConfigurePort's result, because cancelling the path
// dialog can still end in TRUE.
bool HasTarget(PortEntry* e)
{
    PortGuard guard(PortLock());
    return e->targetPath[0] != '\0';
}

}  // namespace

DialogHost* Dialogs() { return g_host; }
int PlainBox(void* owner, const std::string& text, const std::string& caption, unsigned style)
{
    return Box(owner, text, caption, style);
}
void SetDialogHost(DialogHost* host) { g_host = host; }

std::string LoadText(unsigned id)
{
    // An unknown id gives an empty string, which makes PortMessageBox return 0 without showing
    // anything.
    auto it = Strings().find(id);
    return it == Strings().end() ? std::string() : it->second;
}

int PortMessageBox(void* owner, unsigned style, unsigned captionId, unsigned textId, const char* arg)
{
    std::string format = LoadText(textId).substr(0, 120);
    std::string caption = LoadText(captionId).substr(0, 20);
    if (format.empty() || caption.empty()) return 0;
    char text[1024];
    // The limit of 1022 leaves at most 1021 characters and the terminator, so the newline appended
    // next still fits in the 1024 bytes.
    std::snprintf(text, sizeof text - 2, format.c_str(), arg ? arg : "");
    std::strcat(text, "\n");
    if ((style & MB_SYSTEMMODAL) || !g_host) return Box(owner, text, caption, style);
    // Like a CBT hook on this thread: once the box is active, a timer keeps
    // bringing it to the front until it closes.
    struct TimedBox {
        void* box = nullptr;
        unsigned timer = 0;
    };
    static thread_local TimedBox t_box;
    TimedBox saved = t_box;  // a box shown from within a box's own handler
    t_box = {};
    DialogHost* host = g_host;
    // The hook gets a pointer to this thread's record, so the box and timer it notes down can be
    // found again below when the box closes.
    TimedBox* state = &t_box;
    host->SetActivateHook([host, state](void* box) {
        state->box = box;
        state->timer = host->SetTimer(box, kFrontPeriodMs, [host, box] { host->BringToFront(box); });
    });
    int result = Box(owner, text, caption, style);
    // The hook is removed and the timer stopped before the saved record is put back; restoring
    // first would lose the timer id and leave the timer running for a closed box.
    host->SetActivateHook({});
    if (t_box.timer) host->KillTimer(t_box.box, t_box.timer);
    t_box = saved;
    return result;
}

// Returns 1 with a name, 0 for Cancel or an empty name, and -1 without a host. Cancel leaves *name
// as it was, while OK with an empty field clears it.
int RunPrintToFileDialog(std::string* name)
{
    if (!g_host) return -1;
    return g_host->RunDialog(400, nullptr, {{401, ""}}, [&](void* dlg, int id, ControlTexts& texts) {
        if (id == IDCANCEL) return 0;
        if (id != IDOK) return static_cast<int>(kStayOpen);
        std::string text = texts[401].substr(0, 259);
        // Declining to overwrite keeps the dialog open, so the user can type another name.
        if (!text.empty() && GetFileAttributes(text.c_str()) != INVALID_FILE_ATTRIBUTES &&
            PortMessageBox(dlg, MB_ICONINFORMATION | MB_OKCANCEL, 511, 510) == IDCANCEL)
            return static_cast<int>(kStayOpen);
        *name = text;
        // The result tells an empty name from a given one, whatever its first byte.
        return text.empty() ? 0 : 1;
    });
}

BOOL AddPort(char* pName, void* hWnd, char* pMonitorName)
{
    (void)pMonitorName;
    if (!g_host) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::string name;
    PortEntry* e = nullptr;
    // The loop ends with a new entry, a cancelled dialog or a failed insertion. A name taken
    // between the dialog's check and the insertion brings the dialog up again.
    for (;;) {
        std::string chosen;
        int rc = g_host->RunDialog(200, hWnd, {{201, "QNT1"}}, [&](void* dlg, int id, ControlTexts& texts) {
            if (id == IDCANCEL) return 0;
            if (id != IDOK) return static_cast<int>(kStayOpen);
            // Cut to 32 characters before the checks, so the name tested is the name that is
            // inserted.
            std::string text = texts[201].substr(0, kMaxPortName);
            if (!IsValidPortName(text)) {
                PortMessageBox(dlg, MB_ICONHAND, 700, 501, text.c_str());
                return static_cast<int>(kStayOpen);
            }
            if (FindPortEntry(text.c_str())) {
                PortMessageBox(dlg, MB_ICONHAND, 700, 502, text.c_str());
                return static_cast<int>(kStayOpen);
            }
            chosen = text;
            return 1;
        });
        if (rc != 1) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        {
            // The name is checked again where it is inserted: another caller may have added it.
            PortGuard guard(PortLock());
            if (!FindPortEntry(chosen.c_str())) {
                e = CreatePortEntry(chosen.c_str(), kPortDescription);
                if (!e) return FALSE;
                // The name is kept outside the loop because the registry steps and any rollback
                // below need it.
                name = chosen;
                break;
            }
        }
        // The guard's block has ended, so other threads are not held up while this box is open.
        PortMessageBox(hWnd, MB_ICONHAND, 700, 502, chosen.c_str());
    }
    // The subkey must exist before ConfigurePort runs, since that opens it without creating it. If
    // either registry step fails, the new entry is taken out of the list again.
    HKEY key = nullptr, sub = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        DeletePortEntry(name.c_str());
        Box(nullptr, "Could not open root Key\n", "AddPort", MB_OK);
        return FALSE;
    }
    if (RegCreateKey(key, name.c_str(), &sub) != ERROR_SUCCESS) {
        RegCloseKey(key);
        DeletePortEntry(name.c_str());
        Box(nullptr, "Could not open dev key", "AddPort", MB_OK);
        return FALSE;
    }
    RegCloseKey(sub);
    RegCloseKey(key);
    BOOL ok = ConfigurePort(pName, hWnd, name.data());
    // A port without a target is undone by DeletePort, which removes the subkey along with the
    // entry.
    if (!HasTarget(e)) {
        DeletePort(pName, hWnd, name.data());
        return FALSE;
    }
    return ok;
}

// Picks one of three ways by the port's name: the comm settings of a COM port, the path dialog of
// a QNT port, or a notice that there is nothing to configure.
BOOL ConfigurePort(char*, void* hWnd, char* pPortName)
{
    if (!pPortName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PortEntry* e = FindPortEntryExact(pPortName);
    if (IsComLptPortName(pPortName, PortKind::COM)) {
        std::string name(pPortName);
        // The comm calls take the device name without its last character, as in "COM1" for
        // "COM1:".
        name.pop_back();
        DWORD size = 0;
        // The first call, with no buffer, asks only for the size. A configuration larger than the
        // structure on the stack is reported as a failure instead of being read.
        GetDefaultCommConfig(name.c_str(), nullptr, &size);
        COMMCONFIG cc;
        if (size == 0 || size > sizeof cc || !GetDefaultCommConfig(name.c_str(), &cc, &size)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        int rc = RunCommConfigDialog(name, hWnd, &cc);
        if (rc != 1) {
            SetLastError(rc == 0 ? ERROR_CANCELLED : ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return SetDefaultCommConfig(name.c_str(), &cc, sizeof cc);
    }
    if (IsQntName(pPortName)) {
        if (!e || !g_host) return FALSE;
        std::string current;
        {
            // The path is copied out under the lock, so the lock is not held for as long as the
            // dialog is open.
            PortGuard guard(PortLock());
            current = e->targetPath;
        }
        int rc = g_host->RunDialog(
            103, hWnd, {{1008, current}, {0, LoadText(520)}}, [&](void* dlg, int id, ControlTexts& texts) {
                switch (id) {
                    case IDOK: {
                        const std::string& text = texts[1008];
                        if (text.empty()) {
                            Box(dlg, LoadText(519), LoadText(520), MB_ICONWARNING);
                            return static_cast<int>(kStayOpen);
                        }
                        PortGuard guard(PortLock());
                        // At most 255 characters are stored. The entry changes here at once, while
                        // the registry follows only after the dialog has closed.
                        std::snprintf(e->targetPath, sizeof e->targetPath, "%s", text.substr(0, kMaxPath).c_str());
                        return 1;
                    }
                    // Cancel also returns 1, so the code below runs and writes the path the entry
                    // already had.
                    case IDCANCEL: return 1;
                    // The browse wizard puts the chosen path into control 1008 of this dialog
                    // itself, so its result is not needed here.
                    case 3: ConfigNetBEUICommandBrowse(dlg); return static_cast<int>(kStayOpen);
                    case 4: g_host->Help(dlg, "Gorvant.HLP", 0); return static_cast<int>(kStayOpen);
                    default: return static_cast<int>(kStayOpen);
                }
            });
        if (rc == 0 || rc == -1) return FALSE;
        HKEY key = nullptr, sub = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
            Box(nullptr, "ConfigurePorts: Could not open root Key\n", "", MB_OK);
            return FALSE;
        }
        if (RegOpenKeyEx(key, pPortName, 0, KEY_ALL_ACCESS, &sub) != ERROR_SUCCESS) {
            RegCloseKey(key);
            Box(nullptr, "Configure Port: Could not open dev key", "", MB_OK);
            return FALSE;
        }
        std::string target;
        {
            // Read back from the entry, so the registry gets the shortened path and not the text
            // as typed.
            PortGuard guard(PortLock());
            target = e->targetPath;
        }
        // The size counts the terminator, as REG_SZ data should: "\\srv\laser" has 11 characters
        // and is written as 12 bytes.
        LONG rcSet = RegSetValueEx(sub, "ServAddr", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                                   static_cast<DWORD>(target.size() + 1));
        RegCloseKey(sub);
        RegCloseKey(key);
        if (rcSet != ERROR_SUCCESS) {
            Box(nullptr, "Configure Port: Could not set key value", "", MB_OK);
            return FALSE;
        }
        return TRUE;
    }
    // Having nothing to configure is not a failure, so the caller gets TRUE after the notice.
    PortMessageBox(hWnd, MB_ICONINFORMATION | MB_SETFOREGROUND, 700, 503);
    return TRUE;
}

BOOL DeletePort(char*, void*, char* pPortName)
{
    if (!pPortName) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    // The lock is held from the busy check to the entry's removal, so no job can start on the
    // port in between and leave a port whose configuration is already gone.
    const char* failure = nullptr;
    LONG rc = ERROR_SUCCESS;
    {
        PortGuard guard(PortLock());
        PortEntry* e = FindPortEntry(pPortName);
        if (!e) {
            SetLastError(ERROR_UNKNOWN_PORT);
            return FALSE;
        }
        if (e->flags & PF_BUSY) {
            SetLastError(ERROR_INVALID_PRINTER_COMMAND);
            return FALSE;
        }
        // Copied because the name is still needed while the entry itself is being removed.
        const std::string name = e->name;
        if (IsQntName(name.c_str())) {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
                failure = "Could not open root Key\n";
            } else {
                // The subkey goes first: a port whose subkey survived would come back at the next load.
                rc = RegDeleteKey(key, name.c_str());
                RegCloseKey(key);
                // A subkey that is already gone is as good as deleted, so the port can still be
                // removed.
                if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) failure = "Could not delete dev key";
            }
        }
        if (!failure) {
            // A null value deletes the port's line from the "ports" section instead of leaving an
            // empty one.
            WriteProfileString("ports", name.c_str(), nullptr);
            return DeletePortEntry(name.c_str());
        }
    }
    // The box waits for the user: shown with the lock released.
    Box(nullptr, failure, "Delete Port", MB_OK);
    // Set after the box, since showing it may change the last error.
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return FALSE;
}

}  // namespace quorvel::monitor
