// The window side of the configuration conversations ("Configuring Print
// Server" and its "Password" prompt). The conversation holds the logic; a thin
// dialog (or a test) implements the view and feeds the dialog's events back.
#pragma once

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/ui/dialog_view.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::admin {

class TftpAddress;

// What every configuration conversation holds: its mode (each conversation
// numbers its own modes) and the device record it talks to, not owned.
class Configurator {
public:
    // A conversation's mode number.
    using Mode = std::int32_t;

    explicit Configurator(TftpAddress& record) : record_(&record) {}
    virtual ~Configurator() = default;

    // The mode of the run, and the record it talks to.
    Mode GetMode() const { return mode_; }
    TftpAddress& GetRecord() const { return *record_; }

protected:
    Mode mode_ = 0;
    TftpAddress* record_;
};

// What the dialog tells the conversation while it runs.
class ConfiguratorEvents {
public:
    virtual ~ConfiguratorEvents() = default;
    // The dialog's window exists and shows the texts given so far. False ends
    // the dialog with the result already passed to EndDialog.
    virtual bool OnInitDialog() = 0;
    // A timer started with StartTimer ticked.
    virtual void OnTimer(int id) = 0;
    // Cancel, Escape or the close box; the conversation decides the end.
    virtual void OnCancel() = 0;
    // The window is going away: stop timers, drop the window's handle.
    virtual void OnWindowEnd() = 0;
};

// The dialog a configuration conversation runs, one window per modal run. Texts
// set between runs are shown when the next window starts; other calls between
// runs do nothing.
class ConfiguratorView : public virtual ui::DialogView {
public:
    // Control ids of the progress dialog.
    enum : int { kProtocol = 1013, kState = 1014, kAddress = 1015, kName = 1042 };
    // Control ids of the password prompt.
    enum : int { kPasswordEdit = 1003, kPasswordPrompt = 1177 };

    // Shows the dialog modally and returns the result given to EndDialog. The
    // view calls events.OnInitDialog once the window exists, then OnTimer for
    // each tick, OnCancel for a cancel, and OnWindowEnd as the window goes.
    virtual int DoModal(ConfiguratorEvents& events) = 0;
    // True while the dialog's window exists (a socket may be parented to it).
    virtual bool HasWindow() const = 0;

    // The modal "Password" prompt for this attempt (1 is the first); from
    // attempt 2 on it asks again with "The password you entered was incorrect.
    // Please try again.". None when the user cancelled.
    virtual std::optional<std::string> EnterPassword(int attempt) = 0;
};

// The prompt the password dialog shows for an attempt number.
inline std::string PasswordPromptText(int attempt)
{
    if (attempt > 1) {
        std::string again = LoadAdminString(1037);
        return again.empty() ? "The password you entered was incorrect. Please try again." : again;
    }
    return "This print server requires a password. Please enter it now.";
}

}  // namespace quorvel::admin
