// The firmware download's dialogs on the framework's dialog class.

#include "dialog_parts.h"

#include "quorvel/admin/admin_strings.h"
#include "quorvel/admin/app/firmware.h"
#include "quorvel/admin/app/firmware_pull.h"
#include "quorvel/admin/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace quorvel::admin::app {

using namespace dialog_parts;

namespace {

constexpr int kIpFamily = 2;

}  // namespace

// ---- DownloadMethod --------------------------------------------------------------

DownloadMethod::DownloadMethod(int networkProtocol, QWidget* parent)
    : CDialog(QStringLiteral("181"), parent), networkProtocol_(networkProtocol)
{
    setWindowTitle(QStringLiteral("Firmware Download"));
    SetSwallowHelp(true);
}

void DownloadMethod::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    const std::pair<int, const char*> choices[] = {{kPut, "TFTP PUT (upgrade from this PC)"},
                                                   {kTftpGet, "TFTP GET (retrieve from a TFTP server)"},
                                                   {kNetwareGet, "Netware GET (retrieve from a Netware Server) "}};
    for (const auto& [id, text] : choices) {
        auto* r = new QRadioButton(QString::fromLatin1(text));
        ui::SetControlId(r, id);
        v->addWidget(r);
    }
    v->addLayout(ButtonRow({Button("OK", ui::IDOK), Button("Cancel", ui::IDCANCEL), Button("&Help", ui::IDHELP)}));
}

BOOL DownloadMethod::OnInitDialog()
{
    CDialog::OnInitDialog();
    const bool put = networkProtocol_ == kIpFamily;
    if (auto* r = ui::FindControlAs<QRadioButton>(this, kPut)) r->setEnabled(put);
    if (auto* r = ui::FindControlAs<QRadioButton>(this, put ? kPut : kTftpGet)) r->setChecked(true);
    return TRUE;
}

void DownloadMethod::OnOK()
{
    for (int id : {kPut, kTftpGet, kNetwareGet})
        if (auto* r = ui::FindControlAs<QRadioButton>(this, id); r && r->isChecked()) method = id - kPut;
    CDialog::OnOK();
}

// ---- LoadFirmware ----------------------------------------------------------------

LoadFirmware::LoadFirmware(TftpFile* file, std::vector<TftpAddress>* records, QWidget* parent)
    : CDialog(QStringLiteral("131"), parent), file_(file), records_(records)
{
    setWindowTitle(QStringLiteral("Load Firmware"));
    SetSwallowHelp(true);
}

void LoadFirmware::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* pathLabel = new QLabel(QStringLiteral("&Firmware File"));
    auto* pathEdit = new QLineEdit;
    ui::SetControlId(pathEdit, kPath);
    pathLabel->setBuddy(pathEdit);
    grid->addWidget(pathLabel, 0, 0);
    grid->addWidget(pathEdit, 0, 1);
    auto* browse = Button("&Browse...", kBrowse);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    grid->addWidget(browse, 0, 2);
    auto* pwLabel = new QLabel(QStringLiteral("&Password:"));
    auto* pwEdit = new QLineEdit;
    pwEdit->setEchoMode(QLineEdit::Password);
    ui::SetControlId(pwEdit, kPassword);
    pwLabel->setBuddy(pwEdit);
    grid->addWidget(pwLabel, 1, 0);
    grid->addWidget(pwEdit, 1, 1);
    v->addLayout(grid);
    AddServerList(v, kList);
    auto* load = Button("&Load ", ui::IDOK);
    load->setDefault(true);
    v->addLayout(ButtonRow({load, Button("Cancel", ui::IDCANCEL), Button("&Help", ui::IDHELP)}));
}

BOOL LoadFirmware::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowServers(this, kList, kPassword, *records_);
    return FALSE;
}

void LoadFirmware::DoDataExchange(ui::CDataExchange* dx)
{
    ui::DDX_Text(dx, kPath, path);
    ui::DDX_Text(dx, kPassword, password);
}

void LoadFirmware::OnBrowse()
{
    // The dialog answers a host path and leaves the current folder alone.
    auto chosen = ui::FileDialog(this, true, QString(), QString(), QString(),
                                 QStringLiteral("Firmware Files (*.bin;*.blf)|*.bin;*.blf||"), QStringLiteral("bin"));
    if (!chosen) return;
    QString p = *chosen;
    if (QFileInfo(p).suffix().isEmpty()) p += QStringLiteral(".bin");
    if (auto* edit = ui::FindControlAs<QLineEdit>(this, kPath)) edit->setText(p);
}

bool LoadFirmware::ValidateFile(std::string& message)
{
    const Validation v = ValidateFirmwareFile(std::filesystem::path(path.toStdString()), *records_, *file_);
    message = v.message;
    kind = v.valid ? v.kind : kKindInvalid;
    if (v.clearPath) {
        path.clear();
        if (auto* edit = ui::FindControlAs<QLineEdit>(this, kPath)) edit->clear();
    }
    return v.valid;
}

void LoadFirmware::OnOK()
{
    if (!UpdateData(TRUE)) return;
    std::string message;
    if (!ValidateFile(message)) {
        Box(message, ui::MB_OK);
        return;
    }
    const std::string question = ConfirmationText(kind, records_->front());
    if (question.empty()) {
        Box("Not a valid download file.", ui::MB_OK);
        return;
    }
    if (Box(question, ui::MB_OKCANCEL) == ui::IDCANCEL) return;
    EndDialog(ui::IDOK);
}

// ---- LoadProgress ----------------------------------------------------------------

LoadProgress::LoadProgress(Log* log, const TftpFile* file, const std::string& password,
                           const std::vector<TftpAddress>& records, QWidget* parent)
    : CDialog(QStringLiteral("132"), parent), log_(log), file_(file)
{
    setWindowTitle(QStringLiteral("Load Progress"));
    SetSwallowHelp(true);
    std::vector<const TftpAddress*> pointers;
    for (const auto& r : records) pointers.push_back(&r);
    socket_ = std::make_unique<TftpSocket>(log_, file_, password, pointers);
}

LoadProgress::~LoadProgress()
{
    if (timerOn_) KillTimer(kTimer);
}

int LoadProgress::Run()
{
    if (!socket_->Start()) {
        Box("Could not initialize TFTP socket.", ui::MB_OK);
        return 2;
    }
    started_ = true;
    return DoModal();
}

void LoadProgress::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Download File:")), 0, 0);
    auto* name = new QLabel(ui::ToControl(file_->GetName()));
    ui::SetControlId(name, kFile);
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Blocks:")), 1, 0);
    auto* blocks = new QLabel(QString::number(file_->GetBlockCount()));
    ui::SetControlId(blocks, kBlocks);
    grid->addWidget(blocks, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Progress")), 2, 0);
    auto* bar = new QProgressBar;
    ui::SetControlId(bar, kProgress);
    grid->addWidget(bar, 2, 1);
    auto* slowLabel = new QLabel(QStringLiteral("Slowest Download:"));
    ui::SetControlId(slowLabel, kSlowestLabel);
    grid->addWidget(slowLabel, 3, 0);
    auto* slow = new QProgressBar;
    ui::SetControlId(slow, kSlowest);
    grid->addWidget(slow, 3, 1);
    slowLabel->hide();
    slow->hide();
    v->addLayout(grid);
    auto* list = List(kList, {{"Address", 200}, {"Name", 120}, {"Status", 120}, {"Last Block Acknowledged", 50}});
    list->setMinimumWidth(500);
    v->addWidget(list);
    v->addLayout(ButtonRow({Button("Cancel", ui::IDCANCEL)}));
}

BOOL LoadProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    allDone_ = false;
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList))
        for (const auto& [address, e] : socket_->Entries())
            list->addTopLevelItem(new QTreeWidgetItem({ui::ToControl(e->address), ui::ToControl(e->nodeName),
                                                       ui::ToControl(Str(unsigned(e->status))), QString()}));
    const int top = std::min(file_->GetBlockCount(), 0xFFFF);
    for (int id : {kProgress, kSlowest})
        if (auto* bar = ui::FindControlAs<QProgressBar>(this, id)) {
            bar->setRange(0, top);
            bar->setValue(0);
        }
    SetTimer(kTimer, kTimerMs);
    timerOn_ = true;
    return TRUE;
}

void LoadProgress::OnTimer(ui::UINT_PTR id)
{
    if (id != kTimer || allDone_) return;
    socket_->Tick();
    int largest = 0;
    int smallest = INT_MAX;
    bool allDone = true;
    bool allFinished = true;
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList))
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            auto it = socket_->Entries().find(ui::FromControl(row->text(0)));
            if (it == socket_->Entries().end()) continue;
            const TftpLoadInfo& e = *it->second;
            row->setText(2, ui::ToControl(Str(unsigned(e.status))));
            row->setText(3, QString::asprintf("%d", e.lastBlock));
            largest = std::max(largest, e.lastBlock);
            if (e.lastBlock > 0) smallest = std::min(smallest, e.lastBlock);
            if (!e.done)
                allDone = false;
            else if (e.status != kTftpFinished)
                allFinished = false;
        }
    if (auto* bar = ui::FindControlAs<QProgressBar>(this, kSlowest)) bar->setValue(smallest == INT_MAX ? 0 : smallest);
    if (auto* bar = ui::FindControlAs<QProgressBar>(this, kProgress)) bar->setValue(largest);
    if (!allDone) return;
    allDone_ = true;
    KillTimer(kTimer);
    timerOn_ = false;
    if (allFinished) {
        Box(Str(1504), ui::MB_OK);
        EndDialog(ui::IDOK);
    } else {
        Box(Str(1495), ui::MB_OK);
    }
}

void LoadProgress::OnCancel()
{
    if (allDone_) {
        CDialog::OnCancel();
        return;
    }
    LoadCancelConfirm confirm(this);
    if (confirm.DoModal() == kStopDownloading) CDialog::OnCancel();
}

// ---- LoadCancelConfirm -------------------------------------------------------------

LoadCancelConfirm::LoadCancelConfirm(QWidget* parent) : CDialog(QStringLiteral("204"), parent)
{
    setWindowTitle(QStringLiteral("Really Cancel?"));
}

void LoadCancelConfirm::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("WARNING")));
    auto* text = new QLabel(QStringLiteral(
        "If you cancel this operation, some or all of the devices may become inoperable. If this happens you will "
        "need to manually reload the firmware into the devices."));
    text->setWordWrap(true);
    v->addWidget(text);
    auto* cont = Button("Continue Downloading", ui::IDOK);
    cont->setDefault(true);
    auto* stop = Button("Stop Downloading", LoadProgress::kStopDownloading);
    connect(stop, &QPushButton::clicked, this, [this] { EndDialog(LoadProgress::kStopDownloading); });
    v->addLayout(ButtonRow({cont, stop}));
}

// ---- LogDisplay ------------------------------------------------------------------

LogDisplay::LogDisplay(Log* log, QWidget* parent) : CDialog(QStringLiteral("189"), parent), log_(log)
{
    setWindowTitle(QStringLiteral("Results"));
}

void LogDisplay::BuildControls()
{
    auto* v = new QVBoxLayout(this);
    // A push sets no summary: the template's own text stays.
    const std::string& text = log_->GetSummary();
    auto* summary =
        new QLabel(text.empty() ? QStringLiteral("Here are the results of the last operation.") : ui::ToControl(text));
    summary->setWordWrap(true);
    ui::SetControlId(summary, kSummary);
    v->addWidget(summary);
    v->addWidget(new QLabel(QStringLiteral("Details")));
    auto* lines = new QTextEdit;
    lines->setReadOnly(true);
    lines->setPlainText(ui::ToControl(log_->GetText()));
    ui::SetControlId(lines, kLines);
    lines->setMinimumSize(420, 160);
    v->addWidget(lines);
    auto* ok = Button("OK", ui::IDOK);
    ok->setDefault(true);
    v->addLayout(ButtonRow({ok}));
}

// ---- the command -----------------------------------------------------------------

int LoadFirmwareByTftpPut(std::vector<TftpAddress> records, int family, QWidget* parent)
{
    if (family != kIpFamily) {
        Box("Sorry, TFTP PUT will only work with TCP/IP addresses.", ui::MB_OK);
        return ui::IDCANCEL;
    }
    TftpFile file;
    LoadFirmware dialog(&file, &records, parent);
    Options settings(true);
    dialog.path = ui::ToControl(settings.TftpPutFilename.Get());
    if (dialog.Run() != ui::IDOK) return ui::IDCANCEL;
    settings.TftpPutFilename.Set(ui::FromControl(dialog.path));
    settings.Apply();
    // The run's own log: a refresh beside it keeps the view's.
    Log log;
    LoadProgress progress(&log, &file, ui::FromControl(dialog.password), records, parent);
    const int result = progress.Run();
    if (progress.Started()) {
        LogDisplay shown(&log, parent);
        shown.DoModal();
    }
    return result;
}

int RunFirmwareDownload(const std::vector<TftpAddress>& records, int family, QWidget* parent, FirmwarePull* pull)
{
    if (records.empty()) {
        Box("Please select Print Servers to download.", ui::MB_OK);
        return ui::IDCANCEL;
    }
    DownloadMethod method(Options(true).GetNetworkProtocol(), parent);
    if (method.DoModal() != ui::IDOK) return ui::IDCANCEL;
    if (method.method == 0) return LoadFirmwareByTftpPut(records, family, parent);
    return pull ? pull->Start(records, method.method, family) : ui::IDCANCEL;
}

}  // namespace quorvel::admin::app
