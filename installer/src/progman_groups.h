// Program Manager groups and items over DDE: the installer is a client of the
// shell's "PROGMAN" service and sends it Program Manager command strings built
// from the printer INF's group sections of the chosen language.
#pragma once

#include "setup_state.h"

#include "quorvel/ui/window.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <string_view>

class QEventLoop;

namespace quorvel::installer {

// The conversation of one run: the hidden client window, the server, whether
// an initiate is under way, the last acknowledgement's status word, and the
// wait the client window ends.
struct DdeConversation {
    DdeConversation() = default;
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;
    ~DdeConversation();  // closes the client window

    QPointer<QWidget> client;
    quorvel::ui::HWND server = 0;
    bool initiating = false;
    WORD lastStatus = 0;
    // The server died or stayed silent: nothing more goes to it in this conversation.
    bool lost = false;
    // The server's window is gone (found by the client window's check).
    bool gone = false;
    // The wait for an acknowledgement (or the first answer to an initiate).
    QEventLoop* wait = nullptr;
    bool answered = false;
};

// The conversation object of a run, made on first use.
DdeConversation& Conversation(Installer& in);

// The client window (registers "InsDDEClass" once); null when it cannot be made.
QWidget* CreateDdeWindow(Installer& in);
// Starts a conversation: the server's handle, or 0 when none answered in time.
quorvel::ui::HWND ConnectDdeServer(Installer& in, std::string_view application, std::string_view topic);
// Sends one command and waits for its acknowledgement: its positive flag.
bool ExecuteDdeCommand(Installer& in, quorvel::ui::HWND server, std::string_view text);
// Enables the server's window, sends "[exitprogman(1)]" and forgets the server.
void EndProgmanConversation(Installer& in);

// The groups and items of the language's group section; false when the section
// is missing, no server answers, or the server went away during the conversation.
bool CreateProgmanGroups(Installer& in);
// Deletes the language's groups that have a group file; true when the section
// exists and the server stayed for the whole conversation.
bool DeleteProgmanGroups(Installer& in);

// The Windows path of an item's file spec; whether that file exists ("7"
// counts as existing).
bool ResolveItemPath(const Installer& in, std::string_view spec, std::string& out);

}  // namespace quorvel::installer
