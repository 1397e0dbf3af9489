// The main window's Import menu: the file of each source (the Netscape path
// dialog first for command 107, else the file dialog), read whole, parsed and
// merged into the book, the new rows on top, the book saved.

#include "frame.h"

#include "frame_private.h"
#include "import_dialog.h"
#include "resources.h"

#include "quorvel/addressbook/import.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/services.h"

#include <QFile>

#include <cerrno>

namespace quorvel::addressbook {

void OmbrelFrame::OnImport(int command) { ImportAddresses(command); }

void OmbrelFrame::ImportAddresses(int command)
{
    const ImportSource* source = FindImportSource(command);
    if (!source) return;

    // The file as the user knows it, and where it is.
    std::string name;
    std::optional<std::filesystem::path> host;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool settled = false;
    if (command == kCmdImportNetscape) {
        int result = kImportBrowse;
        std::string path;
        if (auto t = LoadLocalizedDialog("IMPDLG", setup_.language)) {
            ModalCounter::Guard guard(modal_);
            ImportNetscapeDlg dialog(*t, this, book_->codePage());
            if (dialog.Create()) result = dialog.DoModal();  // a dialog that failed takes the file dialog
            path = dialog.path();
        }
        if (result == kImportCancelled) return;
        if (result == kImportPathChosen) {
            file = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            name = path;
            host = file::HostPath(path);
            settled = true;
        }
    }
    if (!settled) {
        const std::optional<std::filesystem::path> folder = path::Resolve(path::CurrentDirectory());
        // One filter entry without a pattern: the platform's dialog lists every file.
        const std::optional<QString> chosen = ui::FileDialog(
            this, true, Display(Text(source->title)), folder ? QFile::decodeName(folder->c_str()) : QString(),
            QString(), Display(Text(source->description)) + "||", QString::fromLatin1(source->extension));
        if (!chosen) return;
        host = std::filesystem::path(QFile::encodeName(*chosen).toStdString());
        name = host->string();
        AdoptChosenFolder(*host);
        file = file::CreateHostFile(*host, GENERIC_READ, 0, OPEN_EXISTING);
    }
    // Opened with no sharing, as the platform's import does: a file gone by
    // then or held by another program imports nothing and says nothing.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_SHARING_VIOLATION) return;
    }
    // Read whole while it is held; one that cannot be read (a folder, a read
    // that fails) says why.
    std::string error = name + ": " + file::ErrnoText(ENOENT);
    const std::optional<std::string> text = host ? ReadImportFile(*host, name, &error) : std::nullopt;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // A file cut short imports nothing rather than a value cut short, and says so.
    const bool cut = text && source->cut && source->cut(*text);
    if (cut) error = name + ": " + source->cutCause;
    if (!text || cut) {
        troubled_ = true;
        ui::MessageBox(this, Display(FormatText(Text(kStrCouldNotImport), error)), Display(Text(kStrAppTitle)),
                       ui::MB_OK | ui::MB_ICONHAND);
        return;
    }

    const std::vector<int> appended = MergeImportedEntries(*book_, source->parse(*text));
    model_->InsertPersonRows(appended);
    book_->Commit(Change::Imported);
    UpdateCommandStates();
}

}  // namespace quorvel::addressbook
