// What the monitor needs of the windowing layer: message boxes and modal
// dialogs built from its templates, addressed by control id. The dialog logic
// (validation, what a button does) stays here; the host only shows things.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace quorvel::monitor {

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ICONHAND = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_SYSTEMMODAL = 0x1000,
    MB_SETFOREGROUND = 0x10000,
};
enum : int { IDOK = 1, IDCANCEL = 2 };
// A command handler's answer that keeps the dialog open.
enum : int { kStayOpen = -100 };

// The platform's comm configuration dialog, run as a template of its own
// (objectName "CommConfigDialog"): combo boxes 101 bits per second, 102 data
// bits, 103 parity, 104 stop bits, 105 flow control, by their texts; OK 1,
// Cancel 2; the title is text 0.
enum : int { kCommConfigDialog = 1 };
enum : int { kCommBaud = 101, kCommDataBits, kCommParity, kCommStopBits, kCommFlow };

// Control texts by id. A list box's lines are its text joined by "\n"; the
// negative id of a control carries its state: of a list box the selected line
// ("" none), of a button "0" when disabled. A list box's notifications come as
// commands: its id for a selection change, kDoubleClick | id for a double click.
using ControlTexts = std::map<int, std::string>;
enum : int { kDoubleClick = 0x10000 };

class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned style) = 0;
    // Runs dialog `templateId` owned by `owner` with the given control texts. Each
    // button press calls onCommand(dialog, id, texts); a result other than
    // kStayOpen ends the dialog with it. Answers -1 when it cannot be shown.
    virtual int RunDialog(int templateId, void* owner, ControlTexts texts,
                          const std::function<int(void* dialog, int id, ControlTexts& texts)>& onCommand) = 0;
    // Sets a control's text in an open dialog (of any library); false when absent.
    virtual bool SetControlText(void* dialog, int id, const std::string& text) = 0;
    virtual void Help(void* owner, const std::string& file, unsigned context) = 0;

    // The timed box's needs. A hook for the calling thread: the next box this
    // thread shows calls it once, with the box's window, when that window is
    // activated; an empty hook removes it.
    virtual void SetActivateHook(std::function<void(void* box)> hook) { (void)hook; }
    // A timer of `ms` (platform clock) on a window; 0 when none can be made.
    virtual unsigned SetTimer(void* window, unsigned ms, std::function<void()> tick)
    {
        (void)window, (void)ms, (void)tick;
        return 0;
    }
    virtual void KillTimer(void* window, unsigned id) { (void)window, (void)id; }
    virtual void BringToFront(void* window) { (void)window; }
    // The hourglass over the application while lists are filled (on), and back (off).
    virtual void BusyCursor(bool on) { (void)on; }
};

// The host in use; none until the windowing layer or a test installs one.
DialogHost* Dialogs();
void SetDialogHost(DialogHost* host);

// Dialog 400: the output file of a FILE: job (at most 259 characters). 1 with the
// name for a non-empty name, 0 for an empty one or Cancel, -1 without a host.
int RunPrintToFileDialog(std::string* name);

// Installs the Qt windows as the host (builds with the windowing layer).
void InstallQtDialogHost();

// Texts of the monitor's string table ("" when absent).
std::string LoadText(unsigned id);

// Loads format textId (at most 120 characters) and caption captionId (at most 20),
// formats the argument in, appends "\n" and shows the box; 0 when a text is missing.
// A plain box (no format, no caption limit).
int PlainBox(void* owner, const std::string& text, const std::string& caption, unsigned style);

// Unless MB_SYSTEMMODAL, a box that stays open comes to the front every
// kFrontPeriodMs. The hook and timer state belongs to the calling thread.
int PortMessageBox(void* owner, unsigned style, unsigned captionId, unsigned textId, const char* arg = nullptr);
enum : unsigned { kFrontPeriodMs = 15000 };

}  // namespace quorvel::monitor
