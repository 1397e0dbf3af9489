// The Netscape path dialog ("IMPDLG"): offers the address book file that the
// registry names for the import of command 107. It ends with 1 when its path
// opens (the path kept), 2 on Cancel, and 0 when the file dialog is to choose:
// Browse, a path that does not open, or no key or value to offer (then before
// it is shown).
#pragma once

#include "dialog_base.h"

#include "quorvel/core/registry.h"

#include <string>

namespace quorvel::addressbook {

// The dialog's results and its controls.
enum : int {
    kImportPathChosen = 1,
    kImportCancelled = 2,
    kImportBrowse = 0,
    kIdImportPath = 1000,
    kIdImportBrowse = 3,
};

class ImportNetscapeDlg : public OmbrelDialog {
public:
    ImportNetscapeDlg(ui::DlgTemplate t, QWidget* parent, unsigned codePage);
    ~ImportNetscapeDlg() override;

    // The path that opened (result 1): ANSI bytes, a Windows path.
    const std::string& path() const { return path_; }

    void EndDialog(int result) override;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;

private:
    void CloseKey();
    HKEY key_ = nullptr;
    std::string path_;
};

}  // namespace quorvel::addressbook
