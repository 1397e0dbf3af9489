// "Searching for Print Servers": a progress bar of the search time and two counters.

#include "quorvel/admin/app/servers_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace quorvel::admin::app {

using ui::SetControlId;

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
    setWindowTitle(QStringLiteral("Searching for Print Servers"));
    setFixedSize(330, 170);
    auto* status = new QPlainTextEdit(this);
    SetControlId(status, Searching::kStatus);
    status->setReadOnly(true);
    status->setGeometry(10, 10, 220, 60);
    auto* stop = new QPushButton(QStringLiteral("&Stop Searching"), this);
    SetControlId(stop, ui::IDOK);
    stop->setDefault(true);
    stop->setGeometry(240, 10, 80, 24);
    auto* progress = new QProgressBar(this);
    SetControlId(progress, Searching::kProgress);
    progress->setTextVisible(false);
    progress->setGeometry(10, 80, 310, 16);
    int y = 106;
    for (auto [id, caption] : {std::pair{int(Searching::kFound), "New Print Servers"},
                               std::pair{int(Searching::kUnconfigured), "Unconfigured Print Servers"}}) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setGeometry(10, y, 180, 20);
        auto* count = new QLineEdit(this);
        SetControlId(count, id);
        count->setReadOnly(true);
        count->setAlignment(Qt::AlignRight);
        count->setGeometry(200, y, 60, 20);
        y += 26;
    }
}

BOOL SearchingDialog::OnInitDialog()
{
    // The logic starts the search and then puts its status into 1016.
    CDialog::OnInitDialog();
    return logic_.OnInitDialog();
}

}  // namespace quorvel::admin::app
