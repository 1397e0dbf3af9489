// The Netscape path dialog.

#include "import_dialog.h"

#include "quorvel/addressbook/import.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/core/file.h"

namespace quorvel::addressbook {
namespace {

// The path block holds 260 bytes with its NUL.
constexpr std::size_t kPathMax = kImportPathBytes - 1;

}  // namespace

ImportNetscapeDlg::ImportNetscapeDlg(ui::DlgTemplate t, QWidget* parent, unsigned codePage)
    : OmbrelDialog(std::move(t), parent, codePage)
{}

ImportNetscapeDlg::~ImportNetscapeDlg() { CloseKey(); }

// Both EndDialog and the destructor come here, so the handle is cleared after closing and a second
// call does nothing.
void ImportNetscapeDlg::CloseKey()
{
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

// Every way out of the dialog passes through here, so the registry key is released before the base
// class ends it.
void ImportNetscapeDlg::EndDialog(int result)
{
    CloseKey();
    OmbrelDialog::EndDialog(result);
}

BOOL ImportNetscapeDlg::OnInitTemplate()
{
    // Nothing to offer: the dialog ends before it is shown.
    key_ = OpenNetscapeKey();
    const std::optional<std::string> location = key_ ? ReadNetscapeLocation(key_) : std::nullopt;
    if (!location) {
        EndDialog(kImportBrowse);
        return TRUE;
    }
    LimitAnsi(kIdImportPath, kPathMax);
    ShowAnsi(kIdImportPath, *location);
    return TRUE;
}

bool ImportNetscapeDlg::OnCommand(int id)
{
    switch (id) {
        case ui::IDOK: {
            const std::string typed = ReadAnsi(kIdImportPath);
            // The cut text, at most 259 bytes, is both the path tried and the path kept, so the
            // caller gets exactly what opened.
            const std::string path(CutToField(typed, kPathMax, codePage()));
            HANDLE file = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                EndDialog(kImportBrowse);
                return true;
            }
            // The open was only a trial. ImportAddresses opens the same path again without
            // sharing, so a handle still held here would make that fail and the import end
            // silently.
            CloseHandle(file);
            path_ = path;
            EndDialog(kImportPathChosen);
            return true;
        }
        case ui::IDCANCEL: EndDialog(kImportCancelled); return true;
        case kIdImportBrowse: EndDialog(kImportBrowse); return true;
        default: return false;
    }
}

}  // namespace quorvel::addressbook
