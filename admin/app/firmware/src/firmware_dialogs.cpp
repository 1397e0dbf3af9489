// The firmware download's dialogs on the framework's dialog class, each built
// from its template.

#include "firmware_templates.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <climits>

namespace quorvel::admin::app {

namespace {

// Runs a firmware download from the choice of method to the results window. RunFirmwareDownload
// asks for the method, then either pushes the file through LoadFirmwareByTftpPut or hands the
// records to FirmwarePull. In a push, LoadFirmware checks the file and asks for confirmation,
// LoadProgress drives a TftpSocket from its timer, and LogDisplay shows what the run logged. The
// dialogs share one TftpFile and one Log by pointer, so both must outlive them, and the file has
// to pass validation before the progress dialog is made.
constexpr int kIpFamily = 2;

int Box(const std::string& text, UINT type) { return ui::AfxMessageBox(ui::ToControl(text), type); }

}  // namespace

// ---- DownloadMethod --------------------------------------------------------------

DownloadMethod::DownloadMethod(int networkProtocol, QWidget* parent)
    : CDialog(QString::fromStdString(DownloadMethodTemplate().name), parent), networkProtocol_(networkProtocol)
{
    SetSwallowHelp(true);
}

void DownloadMethod::BuildControls() { ui::BuildTemplate(this, DownloadMethodTemplate()); }

BOOL DownloadMethod::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A push needs IP: for another protocol its button is disabled and TFTP GET is checked
    // instead, so the dialog never opens with a disabled choice selected.
    const bool put = networkProtocol_ == kIpFamily;
    if (auto* r = ui::FindControlAs<QRadioButton>(this, kPut)) r->setEnabled(put);
    if (auto* r = ui::FindControlAs<QRadioButton>(this, put ? kPut : kTftpGet)) r->setChecked(true);
    return TRUE;
}

void DownloadMethod::OnOK()
{
    // The method is the button's distance from kPut: 0 is the push, and FirmwarePull::Start
    // expects 1 for TFTP GET and 2 for NetWare GET. The three ids must stay consecutive and in
    // this order.
    for (int id : {kPut, kTftpGet, kNetwareGet})
        if (auto* r = ui::FindControlAs<QRadioButton>(this, id); r && r->isChecked()) method = id - kPut;
    CDialog::OnOK();
}

// ---- LoadFirmware ----------------------------------------------------------------

LoadFirmware::LoadFirmware(TftpFile* file, std::vector<TftpAddress>* records, QWidget* parent)
    : CDialog(QString::fromStdString(LoadFirmwareTemplate().name), parent), file_(file), records_(records)
{
    SetSwallowHelp(true);
}

void LoadFirmware::BuildControls()
{
    ui::BuildTemplate(this, LoadFirmwareTemplate(), [this](int id) {
        if (id == kBrowse) OnBrowse();
    });
    // The columns go onto the list that the template has just created, so this has to follow
    // BuildTemplate.
    AddServerColumns(this, kList);
}

BOOL LoadFirmware::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowServers(this, kList, *records_);
    if (QWidget* pw = GetDlgItem(kPassword)) pw->setFocus();
    // By the MFC convention, FALSE says that the handler has set the focus itself, so the password
    // field keeps it.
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
    // A cancelled file dialog leaves the path field as it was.
    if (!chosen) return;
    QString p = *chosen;
    // Only a name without a suffix gets one: "image" becomes "image.bin", while "image.blf" and
    // "image.v2" stay as they are.
    if (QFileInfo(p).suffix().isEmpty()) p += QStringLiteral(".bin");
    if (auto* edit = ui::FindControlAs<QLineEdit>(this, kPath)) edit->setText(p);
}

bool LoadFirmware::ValidateFile(std::string& message)
{
    const Validation v = ValidateFirmwareFile(std::filesystem::path(path.toStdString()), *records_, *file_);
    message = v.message;
    kind = v.valid ? v.kind : kKindInvalid;
    // The field is emptied along with the member, because the next UpdateData(TRUE) in OnOK would
    // otherwise read the rejected path back.
    if (v.clearPath) {
        path.clear();
        if (auto* edit = ui::FindControlAs<QLineEdit>(this, kPath)) edit->clear();
    }
    return v.valid;
}

void LoadFirmware::OnOK()
{
    // Data exchange, file validation and the user's confirmation must succeed in this order. A
    // failure at any of them returns without EndDialog, so the dialog stays open for another try.
    if (!UpdateData(TRUE)) return;
    std::string message;
    if (!ValidateFile(message)) {
        Box(message, ui::MB_OK);
        return;
    }
    // The question is worded from the first record alone, so the list must not be empty;
    // RunFirmwareDownload turns an empty selection away earlier.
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
    : CDialog(QString::fromStdString(LoadProgressTemplate().name), parent), log_(log), file_(file)
{
    SetSwallowHelp(true);
    std::vector<const TftpAddress*> pointers;
    // These point into the caller's vector, which must not be resized or destroyed while the
    // socket uses them.
    for (const auto& r : records) pointers.push_back(&r);
    socket_ = std::make_unique<TftpSocket>(log_, file_, password, pointers);
}

LoadProgress::~LoadProgress()
{
    if (timerOn_) KillTimer(kTimer);
}

int LoadProgress::Run()
{
    // A failed start returns before started_ is set, so the caller sees Started() as false and
    // opens no results window.
    if (!socket_->Start()) {
        Box("Could not initialize TFTP socket.", ui::MB_OK);
        return 2;
    }
    started_ = true;
    return DoModal();
}

void LoadProgress::BuildControls()
{
    ui::BuildTemplate(this, LoadProgressTemplate());
    if (auto* name = ui::FindControlAs<QLabel>(this, kFile)) name->setText(ui::ToControl(file_->GetName()));
    if (auto* blocks = ui::FindControlAs<QLabel>(this, kBlocks))
        blocks->setText(QString::number(file_->GetBlockCount()));
    AddColumn(kList, "Address", 200);
    AddColumn(kList, "Name", 120);
    AddColumn(kList, "Status", 120);
    AddColumn(kList, "Last Block Acknowledged", 50);
}

BOOL LoadProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    allDone_ = false;
    // Column 0 holds the address that OnTimer uses to find the row's entry again, so its text must
    // remain the key of Entries().
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList))
        for (const auto& [address, e] : socket_->Entries())
            list->addTopLevelItem(
                new QTreeWidgetItem({ui::ToControl(e->address), ui::ToControl(e->nodeName),
                                     ui::ToControl(LoadAdminString(unsigned(e->status))), QString()}));
    // Both bars count blocks, with the range capped at 65535: a file of 70000 blocks gives 0 to
    // 65535.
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
    // The socket does its work first, so the rows and bars below show the state after this tick.
    socket_->Tick();
    int largest = 0;
    // INT_MAX means that no device has acknowledged a block yet. With last blocks 0, 40 and 90,
    // the device at 0 is skipped, smallest is 40 and largest is 90; if all are at 0, the bar is
    // set to 0.
    int smallest = INT_MAX;
    bool allDone = true;
    bool allFinished = true;
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList))
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            auto it = socket_->Entries().find(ui::FromControl(row->text(0)));
            if (it == socket_->Entries().end()) continue;
            const TftpLoadInfo& e = *it->second;
            row->setText(2, ui::ToControl(LoadAdminString(unsigned(e.status))));
            row->setText(3, QString::asprintf("%d", e.lastBlock));
            largest = std::max(largest, e.lastBlock);
            if (e.lastBlock > 0) smallest = std::min(smallest, e.lastBlock);
            // One device still working keeps the run going. A device that is done with another
            // status than kTftpFinished lets the run end, but not as a success.
            if (!e.done)
                allDone = false;
            else if (e.status != kTftpFinished)
                allFinished = false;
        }
    if (auto* bar = ui::FindControlAs<QProgressBar>(this, kSlowest)) bar->setValue(smallest == INT_MAX ? 0 : smallest);
    if (auto* bar = ui::FindControlAs<QProgressBar>(this, kProgress)) bar->setValue(largest);
    if (!allDone) return;
    // The flag and the timer are settled before the message box, whose own event loop could
    // otherwise deliver another tick and run this ending twice.
    allDone_ = true;
    KillTimer(kTimer);
    timerOn_ = false;
    if (allFinished) {
        Box(LoadAdminString(1504), ui::MB_OK);
        EndDialog(ui::IDOK);
    } else {
        // After a failure the dialog stays open so that each device's status can be read; Cancel
        // then closes it without asking.
        Box(LoadAdminString(1495), ui::MB_OK);
    }
}

void LoadProgress::OnCancel()
{
    // Once every device is done there is nothing left to interrupt, so no confirmation is needed.
    if (allDone_) {
        CDialog::OnCancel();
        return;
    }
    LoadCancelConfirm confirm(this);
    if (confirm.DoModal() != kStopDownloading) return;
    // The dialog outlives its modal run (the results window comes first): without its timer and
    // socket, no tick resends a block and no late ACK draws the next one after the stop.
    KillTimer(kTimer);
    // The destructor tests this flag and would otherwise kill the timer a second time.
    timerOn_ = false;
    socket_->Close();
    CDialog::OnCancel();
}

// ---- LoadCancelConfirm -------------------------------------------------------------

LoadCancelConfirm::LoadCancelConfirm(QWidget* parent)
    : CDialog(QString::fromStdString(LoadCancelConfirmTemplate().name), parent)
{}

void LoadCancelConfirm::BuildControls()
{
    ui::BuildTemplate(this, LoadCancelConfirmTemplate(), [this](int id) {
        // The stop button has an id of its own, so it must end the dialog here.
        // LoadProgress::OnCancel compares the result with that id and takes any other answer as a
        // wish to continue.
        if (id == LoadProgress::kStopDownloading) EndDialog(LoadProgress::kStopDownloading);
    });
}

// ---- LogDisplay ------------------------------------------------------------------

LogDisplay::LogDisplay(Log* log, QWidget* parent)
    : CDialog(QString::fromStdString(LogDisplayTemplate().name), parent), log_(log)
{}

void LogDisplay::BuildControls()
{
    ui::BuildTemplate(this, LogDisplayTemplate());
    // A push sets no summary: the template's own text stays.
    const std::string& text = log_->GetSummary();
    if (auto* summary = ui::FindControlAs<QLabel>(this, kSummary); summary && !text.empty())
        summary->setText(ui::ToControl(text));
    // The text is taken once, while the dialog is built; lines logged later do not appear in it.
    if (auto* lines = ui::FindControlAs<QTextEdit>(this, kLines)) lines->setPlainText(ui::ToControl(log_->GetText()));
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
    // The file name is remembered only after the dialog was accepted, so a cancelled attempt keeps
    // the earlier setting.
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
    // The push gets its own copy of the records and returns after its dialogs have closed.
    if (method.method == 0) return LoadFirmwareByTftpPut(records, family, parent);
    // Start returns once its dialog closes, while the transfer goes on from the timers. Without a
    // pull object the choice counts as cancelled.
    return pull ? pull->Start(records, method.method, family) : ui::IDCANCEL;
}

}  // namespace quorvel::admin::app
