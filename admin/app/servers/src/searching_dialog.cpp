// "Searching for Print Servers": a progress bar of the search time and two counters.

#include "quorvel/admin/app/servers/servers_dialogs.h"

#include "quorvel/ui/commctrl.h"

#include <QLineEdit>

namespace quorvel::admin::app {

using namespace ui;

namespace {

constexpr DWORD kCount = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;

DlgTemplate SearchingTemplate()
{
    return ui::Dialog(
        "130", "Searching for Print Servers", 220, 105,
        {
            EditText(Searching::kStatus, {7, 6, 142, 37}, 0, ES_MULTILINE | ES_READONLY),
            // Wider than the other dialogs' buttons, its right edge at the progress bar's: its text needs the room.
            DefPushButton(IDOK, "&Stop Searching", {152, 6, 62, 15}),
            ProgressBar(Searching::kProgress, {7, 49, 207, 10}),
            LText(-1, "New Print Servers", {7, 67, 120, 8}),
            EditText(Searching::kFound, {133, 65, 40, 12}, 0, kCount),
            LText(-1, "Unconfigured Print Servers", {7, 83, 120, 8}),
            EditText(Searching::kUnconfigured, {133, 81, 40, 12}, 0, kCount),
        });
}

}  // namespace

SearchingDialog::SearchingDialog(QWidget* parent, int family, TelvarDoc& doc)
    : CDialog(QStringLiteral("130"), parent), logic_(*this, family, doc)

{
    SetSwallowHelp(true);
}

// The timer stops with the window; the searcher closes its socket with the logic.
SearchingDialog::~SearchingDialog() { logic_.OnWindowEnd(); }

void SearchingDialog::done(int result)
{
    logic_.OnWindowEnd();
    CDialog::done(result);
}

void SearchingDialog::BuildControls()
{
    BuildTemplate(this, SearchingTemplate());
    // The counts stand at the right of their boxes.
    for (int id : {int(Searching::kFound), int(Searching::kUnconfigured)})
        if (auto* count = FindControlAs<QLineEdit>(this, id)) count->setAlignment(Qt::AlignRight);
}

BOOL SearchingDialog::OnInitDialog()
{
    // The logic starts the search and then puts its status into 1016.
    CDialog::OnInitDialog();
    return logic_.OnInitDialog();
}

}  // namespace quorvel::admin::app
