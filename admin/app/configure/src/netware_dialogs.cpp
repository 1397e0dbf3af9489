// Where the NetWare pages open their two dialogs.

#include "quorvel/admin/app/configure/netware_dialogs.h"

namespace quorvel::admin::app {

namespace {

// One set of dialog makers serves the whole process, built on the first call and handed out by
// reference: what SetNetwareDialogs stores here is what both Make functions read on their next
// call.
NetwareDialogs& Installed()
{
    static NetwareDialogs dialogs;
    return dialogs;
}

// What the pages get while no dialog is installed.
class CancelledChooser : public ContextChooserDialog {
public:
    // Answers 2 where the pages compare with ui::IDOK, so they leave the context as it was.
    int DoModal(const std::string&, const std::string&) override { return 2; }
    std::string GetContext() const override { return {}; }
};

class CancelledQueueEditor : public QueueEditorDialog {
public:
    int DoModal(PrintServer&, ZuvService&, NetwareQueueKind) override { return 2; }
    std::set<std::string> GetServicedServers() override { return {}; }
};

}  // namespace

void SetNetwareDialogs(NetwareDialogs dialogs) { Installed() = std::move(dialogs); }

std::unique_ptr<ContextChooserDialog> MakeContextChooser(QWidget* parent)
{
    std::unique_ptr<ContextChooserDialog> made;
    // A maker that was never set and one that answers null end alike, in the cancelled dialog, so
    // the caller gets an object to run either way.
    if (Installed().chooseContext) made = Installed().chooseContext(parent);
    if (!made) made = std::make_unique<CancelledChooser>();
    return made;
}

std::unique_ptr<QueueEditorDialog> MakeQueueEditor(QWidget* parent)
{
    std::unique_ptr<QueueEditorDialog> made;
    if (Installed().editQueues) made = Installed().editQueues(parent);
    if (!made) made = std::make_unique<CancelledQueueEditor>();
    return made;
}

}  // namespace quorvel::admin::app
