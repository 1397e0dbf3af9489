// Where the NetWare pages open the NDS context chooser and the print-queue editor. The
// dialogs themselves are the NetWare object tree's (admin/app/netware), which the program
// installs here; with none installed (a test of the pages alone) both answer Cancel.
#pragma once

#include "quorvel/admin/model/print_server.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace quorvel::admin::app {

// The queue editor's mode: bindery queues of file servers, or NDS queue objects.
enum class NetwareQueueKind { kBindery, kNds };

// Picks an NDS context of a tree.
class ContextChooserDialog {
public:
    virtual ~ContextChooserDialog() = default;
    // IDOK when a context was chosen.
    virtual int DoModal(const std::string& tree, const std::string& context) = 0;
    virtual std::string GetContext() const = 0;
};

// Edits the print queues one service services.
class QueueEditorDialog {
public:
    virtual ~QueueEditorDialog() = default;
    // IDOK when the service's queues were edited; the model then holds them.
    virtual int DoModal(PrintServer& model, ZuvService& service, NetwareQueueKind kind) = 0;
    // After OK in bindery mode: the file servers the service is to use.
    virtual std::set<std::string> GetServicedServers() = 0;
};

// How the pages make the two dialogs; unset, both answer Cancel.
struct NetwareDialogs {
    std::function<std::unique_ptr<ContextChooserDialog>(QWidget* parent)> chooseContext;
    std::function<std::unique_ptr<QueueEditorDialog>(QWidget* parent)> editQueues;
};

// Installs the dialogs; an empty member (or none installed) answers Cancel.
void SetNetwareDialogs(NetwareDialogs dialogs);
std::unique_ptr<ContextChooserDialog> MakeContextChooser(QWidget* parent);
std::unique_ptr<QueueEditorDialog> MakeQueueEditor(QWidget* parent);

}  // namespace quorvel::admin::app
