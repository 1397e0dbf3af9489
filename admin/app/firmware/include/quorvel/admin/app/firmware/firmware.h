// Firmware download: the method choice, the file check, the push with its
// progress, and the results. The checks are plain functions, so they run
// without a screen; the dialogs only show them.
#pragma once

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/admin/model/tftp/tftp_socket.h"
#include "quorvel/ui/dialog.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin::app {

// Firmware kinds TftpFile::Load answers, and the one for a file that is none.
enum : int { kKindNode = 0, kKindPrinter = 1, kKindPrinterAndNode = 2, kKindInvalid = 255 };

// The framework's file-error causes an open failure maps to.
enum : int {
    kCauseGeneric = 1,
    kCauseFileNotFound = 2,
    kCauseBadPath = 3,
    kCauseTooManyOpenFiles = 4,
    kCauseAccessDenied = 5,
    kCauseSharingViolation = 11,
};

// The cause a failed open's error maps to (kCauseGeneric for any other).
int FileErrorCause(DWORD lastError);
// "Could not open firmware file.\n" and the cause's text.
std::string OpenFailureText(int cause);
// The question before a download of this kind to the first record; empty for an unknown kind.
std::string ConfirmationText(int kind, TftpAddress& first);

// A file's check: whether it may be sent, whether the path box is to be emptied, its kind, the message.
struct Validation {
    bool valid = false;
    bool clearPath = false;
    int kind = kKindInvalid;
    std::string message;
};

// Opens the file for reading with other writers refused, and holds it while
// every record of the first's hardware type checks it with its own printer type.
Validation ValidateFirmwareFile(const std::filesystem::path& path, const std::vector<TftpAddress>& records,
                                TftpFile& file);

// Template 181: the method, -1 until chosen; 0 TFTP PUT, 1 TFTP GET, 2 NetWare GET.
class DownloadMethod : public ui::CDialog {
public:
    // The template's three method buttons.
    enum : int { kPut = 1180, kTftpGet = 1181, kNetwareGet = 1182 };
    DownloadMethod(int networkProtocol, QWidget* parent = nullptr);
    int method = -1;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    int networkProtocol_;
};

// Template 131.
class LoadFirmware : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kPassword = 1003, kPath = 1004, kBrowse = 1005, kList = 1006 };
    LoadFirmware(TftpFile* file, std::vector<TftpAddress>* records, QWidget* parent = nullptr);
    int Run() { return DoModal(); }
    bool ValidateFile(std::string& message);

    QString path;
    QString password;
    int kind = kKindInvalid;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
    void OnOK() override;

private:
    void OnBrowse();
    TftpFile* file_;
    std::vector<TftpAddress>* records_;
};

// Template 132: the push in progress, ticked by timer 1 each second.
class LoadProgress : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kList = 1006, kSlowest = 1007, kSlowestLabel = 1010, kProgress = 1009, kBlocks = 1012, kFile = 1004 };
    // The tick's timer and period, and the cancel box's answer that stops the push.
    enum : int { kTimer = 1, kTimerMs = 1000, kStopDownloading = 1222 };
    LoadProgress(Log* log, const TftpFile* file, const std::string& password, const std::vector<TftpAddress>& records,
                 QWidget* parent = nullptr);
    ~LoadProgress() override;
    // 2 (IDCANCEL's value too) without the dialog when the engine cannot start.
    int Run();
    // Whether the push began, and the engine sending it.
    bool Started() const { return started_; }
    const TftpSocket& Engine() const { return *socket_; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnTimer(ui::UINT_PTR id) override;
    void OnCancel() override;

private:
    Log* log_;
    const TftpFile* file_;
    std::unique_ptr<TftpSocket> socket_;
    bool allDone_ = false;
    bool timerOn_ = false;
    bool started_ = false;
};

// Template 204: IDOK continues, kStopDownloading stops.
class LoadCancelConfirm : public ui::CDialog {
public:
    explicit LoadCancelConfirm(QWidget* parent = nullptr);

protected:
    void BuildControls() override;
};

// Template 189: a run's log.
class LogDisplay : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kSummary = 1016, kLines = 1191 };
    LogDisplay(Log* log, QWidget* parent = nullptr);

protected:
    void BuildControls() override;

private:
    Log* log_;
};

class FirmwarePull;

// The Load Firmware command on the selected records in list order, with the
// list's current family. Each run owns its log, shown when the run ends; a
// pull goes on in the background through `pull` (none: pulls do nothing).
// Answers the last dialog's result (IDCANCEL when nothing ran).
int RunFirmwareDownload(const std::vector<TftpAddress>& records, int family, QWidget* parent = nullptr,
                        FirmwarePull* pull = nullptr);
// TFTP PUT alone, from the file dialog on.
int LoadFirmwareByTftpPut(std::vector<TftpAddress> records, int family, QWidget* parent = nullptr);

}  // namespace quorvel::admin::app
