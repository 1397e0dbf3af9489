// The firmware file check and the dialogs before a push: what each file and
// each failure to open it answers, and what the Load Firmware and method
// dialogs keep or refuse.

#include "fw_fixture.h"

#include "quorvel/core/file.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <sys/wait.h>

using namespace fwtest;
using quorvel::testing::Press;
using quorvel::testing::SetText;
using quorvel::testing::Text;

namespace {

const std::string kModelBlf = kPjl + "!12360F QL-6610Ce";
// What the confirmation box shows for kModelBlf. ConfirmationText gets only the kind and a record,
// so the model in the last line comes from the record's name, not from the file.
const std::string kKind1 = "Start Reloading Firmware\r\nFirmware for: Printer\r\nApplied Model: Quorvel QL-6610Ce";

// A second process holds the file open for writing, sharing nothing, until it is told to end.
class Holder {
public:
    // Forks a child that opens the file and reports over one pipe, then waits on the other. The
    // constructor returns only after the report, so held() is settled by then.
    explicit Holder(const fs::path& p)
    {
        // On failure pid_ stays -1 and held_ false: the test's assertion on held() stops it, and
        // the destructor has no child to end.
        if (pipe(toChild_) != 0 || pipe(fromChild_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Share mode 0 admits no other opener. OPEN_EXISTING means the file must be written
            // before the Holder is made.
            HANDLE h = quorvel::file::CreateHostFile(p, GENERIC_WRITE, 0, OPEN_EXISTING);
            const char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            if (write(fromChild_[1], &ok, 1) != 1) _exit(2);
            char c = 0;
            // Blocks with the handle still open until the parent writes its byte; the exit that
            // follows releases the file.
            if (read(toChild_[0], &c, 1) < 0) _exit(3);
            // _exit skips the exit handlers and stream buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(0);
        }
        char c = 0;
        held_ = read(fromChild_[0], &c, 1) == 1 && c == 'y';
    }
    ~Holder()
    {
        // Without a child there is nothing to wait for, and kill with a pid of -1 would signal
        // every process the user may reach.
        if (pid_ <= 0) return;
        const char c = 'q';
        // If the byte cannot be sent, the child would stay in its read and waitpid below would
        // never return, so it is killed instead.
        if (write(toChild_[1], &c, 1) != 1) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]}) close(fd);
    }
    bool held() const { return held_; }

private:
    int toChild_[2] = {-1, -1};
    int fromChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace

// The number in an "unknown error" text is the cause from FileErrorCause, not the Windows code:
// ERROR_SHARING_VIOLATION is 32 but reads 11, and ERROR_INVALID_PARAMETER is 87 but reads 1.
TEST(FirmwareTexts, OpenFailuresByCause)
{
    const struct {
        DWORD lastError;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "Could not open firmware file.\nNo such file."},
        {ERROR_PATH_NOT_FOUND, "Could not open firmware file.\nunknown error 3"},
        {ERROR_TOO_MANY_OPEN_FILES, "Could not open firmware file.\nToo many open files."},
        {ERROR_ACCESS_DENIED, "Could not open firmware file.\nAccess denied."},
        {ERROR_SHARING_VIOLATION, "Could not open firmware file.\nunknown error 11"},
        {ERROR_INVALID_PARAMETER, "Could not open firmware file.\nunknown error 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenFailureText(FileErrorCause(c.lastError)), c.text) << c.lastError;
}

TEST_F(FwTest, ValidationByFile)
{
    std::vector<TftpAddress> bin{Record("127.0.0.2", 0x401)};
    std::vector<TftpAddress> blf{Record("127.0.0.2", 2184, "Quorvel QL-6610Ce")};
    // One file object serves all the calls, so a refused file must leave nothing behind that
    // spoils the next check.
    TftpFile file;

    // No path is refused with an empty message, and clearPath stays false since there is nothing
    // to clear.
    Validation v = ValidateFirmwareFile("", bin, file);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.message, "");
    EXPECT_FALSE(v.clearPath);

    v = ValidateFirmwareFile(Write("short.bin", BinImage(1023, "H=401")), bin, file);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.message, "Not a valid download file.");
    EXPECT_EQ(v.kind, kKindInvalid);

    // This file was never written. clearPath marks a file that could not be opened; the dialog
    // then empties its path field, as MissingFileEmptiesThePathAndStays shows.
    v = ValidateFirmwareFile(root_ / "files" / "gone.bin", bin, file);
    EXPECT_FALSE(v.valid);
    EXPECT_TRUE(v.clearPath);
    EXPECT_EQ(v.message, "Could not open firmware file.\nNo such file.");

    v = ValidateFirmwareFile(Write("fw.bin", BinImage(1536, "H=401")), bin, file);
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.kind, kKindNode);
    // 1536 / 512 gives 3 full blocks. TFTP ends a transfer with a block shorter than 512 bytes, so
    // an empty fourth one is counted.
    EXPECT_EQ(file.GetBlockCount(), 4);

    const fs::path model = Write("FW.BLF", BlfImage(kModelBlf));
    v = ValidateFirmwareFile(model, blf, file);
    ASSERT_TRUE(v.valid) << v.message;
    EXPECT_EQ(v.kind, kKindPrinter);
    EXPECT_EQ(ConfirmationText(v.kind, blf.front()), kKind1);

    // Another model of the same hardware would get the first's printer firmware.
    blf.push_back(Record("127.0.0.3", 2184, "Dravel QL-7720C"));
    blf.push_back(Record("127.0.0.4", 0x401));  // another hardware: the engine refuses it itself
    v = ValidateFirmwareFile(model, blf, file);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.message, "Not a valid download file.\n127.0.0.3 (Dravel QL-7720C)");
}

TEST_F(FwTest, FileHeldByAWriterElsewhere)
{
    const fs::path p = Write("held.bin", BinImage(1536, "H=401"));
    Holder holder(p);
    // Without the hold the file would simply validate, and the failures below would point at the
    // wrong cause.
    ASSERT_TRUE(holder.held());
    TftpFile file;
    const Validation v = ValidateFirmwareFile(p, {Record("127.0.0.2", 0x401)}, file);
    EXPECT_FALSE(v.valid);
    EXPECT_TRUE(v.clearPath);
    EXPECT_EQ(v.message, "Could not open firmware file.\nunknown error 11");
}

TEST_F(FwTest, ConfirmationCancelKeepsTheDialogAndPath)
{
    const QString path = QString::fromStdString(Write("FW.BLF", BlfImage(kModelBlf)).string());
    std::vector<TftpAddress> records{Record("127.0.0.2", 2184, "Quorvel QL-6610Ce")};
    TftpFile file;
    LoadFirmware dialog(&file, &records);
    // Answers are used in order: the first confirmation is cancelled, the second accepted. They
    // must be in place before Run, which blocks until the dialog ends.
    ui::UseScript({{"messagebox", "cancel"}, {"messagebox", "ok"}});
    bool openAfterCancel = false;
    QString kept;
    QString focused;
    const ScopedModal step("131", [&](QWidget* d) {
        // Read before SetText or Press touches the dialog, so it is the focus the dialog itself
        // chose at its start.
        focused = QString::number(ui::ControlId(d->focusWidget()));
        auto* list = ui::FindControlAs<QTreeWidget>(d, LoadFirmware::kList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->headerItem()->text(0), "Address");
        EXPECT_EQ(list->columnWidth(1), 150);
        SetText(d, LoadFirmware::kPath, path);
        SetText(d, LoadFirmware::kPassword, "pw");
        Shot(d, "LoadFirmware");
        // This OK raises the confirmation that the script cancels, so the dialog must still be
        // open with its path when the next two lines look.
        Press(d, ui::IDOK);
        openAfterCancel = d->isVisible();
        kept = Text(d, LoadFirmware::kPath);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(dialog.Run(), ui::IDOK);
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(kept, path);
    EXPECT_EQ(focused, "1003");
    // The same text twice shows that the second OK asks again instead of remembering the first
    // answer.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kKind1, kKind1}));
    EXPECT_EQ(dialog.password, "pw");
    EXPECT_EQ(dialog.kind, kKindPrinter);
}

TEST_F(FwTest, MissingFileEmptiesThePathAndStays)
{
    std::vector<TftpAddress> records{Record("127.0.0.2", 0x401)};
    TftpFile file;
    LoadFirmware dialog(&file, &records);
    bool open = false;
    QString after;
    const ScopedModal step("131", [&](QWidget* d) {
        SetText(d, LoadFirmware::kPath, QString::fromStdString((root_ / "files" / "none.bin").string()));
        Press(d, ui::IDOK);
        open = d->isVisible();
        // Must be read before the next OK, which relies on the path being empty by now.
        after = Text(d, LoadFirmware::kPath);
        Press(d, ui::IDOK);  // an empty path: an empty box, still open
        Press(d, ui::IDCANCEL);
    });
    EXPECT_EQ(dialog.Run(), ui::IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(after, "");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Could not open firmware file.\nNo such file.", ""}));
}

TEST_F(FwTest, BrowseAddsTheExtension)
{
    std::vector<TftpAddress> records{Record("127.0.0.2", 0x401)};
    TftpFile file;
    LoadFirmware dialog(&file, &records);
    // The scripted file dialog answers a name without an extension, so the ".bin" expected below
    // can only have been added by the browse handler.
    ui::UseScript({{"file", "/data/firmware/new"}});
    QString chosen;
    const ScopedModal step("131", [&](QWidget* d) {
        Press(d, LoadFirmware::kBrowse);
        chosen = Text(d, LoadFirmware::kPath);
        Press(d, ui::IDCANCEL);
    });
    dialog.Run();
    EXPECT_EQ(chosen, "/data/firmware/new.bin");
    const auto record = ui::Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front().kind, "file");
    EXPECT_TRUE(record.front().args.contains("Firmware Files (*.bin;*.blf)|*.bin;*.blf||"));
}

TEST_F(FwTest, MethodChoiceByList)
{
    // Protocol 2 leaves PUT enabled and a plain OK returns method 0. Protocol 6 disables PUT, so
    // the same OK returns method 1.
    for (const int protocol : {2, 6}) {
        SCOPED_TRACE(protocol);
        DownloadMethod dialog(protocol);
        bool putEnabled = false;
        const ScopedModal step("181", [&](QWidget* d) {
            putEnabled = ui::FindControlAs<QRadioButton>(d, DownloadMethod::kPut)->isEnabled();
            if (protocol == 6) Shot(d, "DownloadMethod-ipx");
            Press(d, ui::IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), ui::IDOK);
        EXPECT_EQ(putEnabled, protocol == 2);
        EXPECT_EQ(dialog.method, protocol == 2 ? 0 : 1);
    }
}

TEST_F(FwTest, CommandRefusals)
{
    EXPECT_EQ(RunFirmwareDownload({}, 2), ui::IDCANCEL);
    // Called directly because the method dialog disables PUT for protocol 6, so a choice made
    // there would not reach this refusal.
    EXPECT_EQ(LoadFirmwareByTftpPut({Record("00:00:00:01:00:80:77:00:00:01", 0x401, "", 6)}, 6), ui::IDCANCEL);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please select Print Servers to download.",
                                                 "Sorry, TFTP PUT will only work with TCP/IP addresses."}));
}
