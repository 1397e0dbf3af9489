// The platform's common controls as window classes that dialog templates name,
// and the template statements for them and for the rows of buttons dialogs
// share. Each statement registers its class on first use, so a template built
// from them always finds it.
//
//     "msctls_updown32"    ui::UpDown (updown.h)
//     "msctls_progress32"  a progress bar without text
//     "SysListView32"      a report view: rows of columns added later (AddColumn), no tree lines
//     "SysTreeView32"      a tree of one column without a header
#pragma once

#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/updown.h"

#include <string>
#include <vector>

namespace quorvel::ui {

// The common controls' class names, as templates name them.
inline constexpr const char* kUpDownClass = "msctls_updown32";
inline constexpr const char* kProgressClass = "msctls_progress32";
inline constexpr const char* kListViewClass = "SysListView32";
inline constexpr const char* kTreeViewClass = "SysTreeView32";

// The list view's styles.
enum : DWORD {
    LVS_REPORT = 0x0001,
    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_NOSORTHEADER = 0x8000,

    TVS_HASBUTTONS = 0x0001,
    TVS_HASLINES = 0x0002,
    TVS_LINESATROOT = 0x0004,
    TVS_SHOWSELALWAYS = 0x0020,
};

// Registers the classes above (once; later calls do nothing).
QUORVEL_EXPORT void InitCommonControls();

// An up-down control, by default joined to the edit before it.
QUORVEL_EXPORT DlgItem UpDownControl(int id, DlgRect r, DWORD style = UDS_SETBUDDYINT | UDS_AUTOBUDDY);
QUORVEL_EXPORT DlgItem ProgressBar(int id, DlgRect r);
// A report view; LVS_SINGLESEL for one selected row, else several.
QUORVEL_EXPORT DlgItem ListView(int id, DlgRect r, DWORD style = LVS_REPORT | LVS_SINGLESEL);
QUORVEL_EXPORT DlgItem TreeView(int id, DlgRect r, DWORD style = TVS_HASBUTTONS | TVS_HASLINES);

// OK (the default button) at `first` and Cancel of the same size moved by
// (dx, dy) from it.
QUORVEL_EXPORT std::vector<DlgItem> OkCancelButtons(DlgRect first, int dx, int dy, const std::string& ok = "OK",
                                                    const std::string& cancel = "Cancel");

// A template's items with more appended (for templates built from parts).
QUORVEL_EXPORT void Append(std::vector<DlgItem>& items, const std::vector<DlgItem>& more);

}  // namespace quorvel::ui
