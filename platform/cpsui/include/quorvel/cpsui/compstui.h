// The common property-sheet library (the platform's "compstui.dll"): a driver
// hands it option sets (items, their types and choices, a callback) and pages
// of its own, and the library shows them as one property sheet with a tree
// page and a standard page, calls the driver back on every change, and ends
// with a result. Drivers load it by name and look up CommonPropertySheetUIW;
// it needs the process's QApplication (the host's) and runs on its thread.
//
// Records use this build's own 64-bit layouts, except the colour-adjustment
// and halftone blocks, which devmodes and printer data carry as they are.
#pragma once

#include "quorvel/core/coloradjust.h"
#include "quorvel/core/halftone.h"
#include "quorvel/core/module.h"  // HINSTANCE
#include "quorvel/core/types.h"

#include <cstddef>
#include <cstdint>

namespace quorvel::ui {
class CPropertyPage;
}

extern "C" {

// The pointer-sized integers of the records.
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using HWND = std::uintptr_t;  // a window handle of quorvel::ui (0: none)

// ---- texts --------------------------------------------------------------

// A text is either a string id or a wide string (zero-terminated). Ids from
// CPSUI_STRID_FIRST on are this library's own; smaller ones belong to the
// caller and are read through its string loader. Id 0 without text is empty.
struct CPSUITEXT {
    DWORD id;
    const WCHAR* pText;
};
inline CPSUITEXT CpsuiTextId(DWORD id) { return CPSUITEXT{id, nullptr}; }
inline CPSUITEXT CpsuiText(const WCHAR* text) { return CPSUITEXT{0, text}; }

// The first ids of the library's own strings and icons.
enum : DWORD {
    CPSUI_STRID_FIRST = 64700,   // this library's strings start here
    CPSUI_ICONID_FIRST = 64000,  // and its icons here
};

// The caller's strings and icons. A string loader copies at most size-1
// characters and a zero and answers the count (0: no such string); an icon
// loader fills the path of an image file (PNG) and answers TRUE.
using PFNCPSUILOADSTRING = int (*)(HINSTANCE caller, UINT id, WCHAR* buffer, int size);
using PFNCPSUILOADICON = BOOL (*)(HINSTANCE caller, DWORD id, WCHAR* path, int size);

// ---- choices, types, items ----------------------------------------------

// A choice's flags.
enum : DWORD {
    OPTPF_HIDE = 0x01,                  // the choice is not shown
    OPTPF_DISABLED = 0x02,              // shown grey, cannot be chosen
    OPTPF_OVERLAY_WARNING_ICON = 0x08,  // shown with a warning sign
};

// One choice. For an up-down type the first choice's text is the suffix and
// its icon the item's icon; the second choice holds the range (Low..High).
// A push button's first choice points at the block its editor changes.
struct OPTPARAM {
    DWORD cbSize;
    DWORD Flags;  // OPTPF_*
    DWORD Style;  // push-button kind: PUSHBUTTON_TYPE_*
    CPSUITEXT Text;
    DWORD IconID;
    LONG_PTR Value;  // the caller's own (a driver keeps its conflict code here)
    LONG Low;        // up-down range, on the second choice
    LONG High;
    void* pData;  // push button: COLORADJUSTMENT or DEVHTADJDATA
};

// An item's types, its type's flags and styles, and the push buttons' editors.
enum : BYTE {
    OPTTYPE_2STATES = 0,
    OPTTYPE_3STATES = 1,
    OPTTYPE_UPDOWN = 2,
    OPTTYPE_LISTBOX = 5,
    OPTTYPE_PUSHBUTTON = 8,
};
enum : BYTE { OPTTF_TYPE_DISABLED = 0x01 };  // the editor is grey, the extended box is not
enum : WORD { OTS_LBCB_SORT = 0x0001 };      // list shown sorted by text (selection stays an index)
enum : DWORD {
    PUSHBUTTON_TYPE_HTCLRADJ = 1,  // colour adjustment on a COLORADJUSTMENT
    PUSHBUTTON_TYPE_HTSETUP = 2,   // device halftone on a DEVHTADJDATA
};

// An item's type: its editor, and its choices.
struct OPTTYPE {
    DWORD cbSize;
    BYTE Type;   // OPTTYPE_*
    BYTE Flags;  // OPTTF_*
    WORD Count;  // choices in pOptParam
    WORD Style;  // OTS_*
    OPTPARAM* pOptParam;
};

// The extended check box's flags.
enum : WORD {
    ECBF_CHECKNAME_AT_FRONT = 0x0001,      // the tree shows the checked text before the choice
    ECBF_CHECKNAME_ONLY_ENABLED = 0x0002,  // and only while the item can be changed
};

// A check box that belongs to an item; its state is OPTIF_ECB_CHECKED.
struct EXTCHKBOX {
    DWORD cbSize;
    WORD Flags;  // ECBF_*
    CPSUITEXT Title;
    CPSUITEXT CheckedName;  // shown in the tree while checked
    CPSUITEXT Separator;    // between the choice and the checked text
    DWORD IconID;
};

// The callback an option set names for its items' changes.
struct CPSUICBPARAM;
using PFNCPSUICALLBACK = LONG (*)(CPSUICBPARAM* param);

// A push button that belongs to an item; pressing it calls back with
// CPSUICB_REASON_EXTPUSH (its own callback, or the option set's).
struct EXTPUSH {
    DWORD cbSize;
    WORD Flags;
    CPSUITEXT Title;
    DWORD DlgTemplateID;  // the caller's dialog, for the callback to show
    PFNCPSUICALLBACK pfnCallBack;
    DWORD IconID;
};

// An item's flags.
enum : DWORD {
    OPTIF_COLLAPSE = 0x00000001,        // a node shown closed
    OPTIF_HIDE = 0x00000002,            // the item is not shown
    OPTIF_CALLBACK = 0x00000004,        // changes call the option set's callback
    OPTIF_CHANGED = 0x00000008,         // the caller changed it: re-read on CPSUICB_ACTION_OPTIF_CHANGED
    OPTIF_CHANGEONCE = 0x00000010,      // the user changed it at least once
    OPTIF_DISABLED = 0x00000020,        // shown grey, cannot be changed
    OPTIF_ECB_CHECKED = 0x00000040,     // the extended check box is checked
    OPTIF_EXT_HIDE = 0x00000080,        // the extended box or push is not shown
    OPTIF_EXT_DISABLED = 0x00000100,    // the extended box or push is grey
    OPTIF_EXT_IS_EXTPUSH = 0x00000200,  // pExtPush, not pExtChkBox
    OPTIF_NO_GROUPBOX_NAME = 0x00000400,
};

// Public ids: the items the standard page shows.
enum : BYTE {
    DMPUB_NONE = 0,
    DMPUB_ORIENTATION = 1,
    DMPUB_SCALE = 2,
    DMPUB_COPIES_COLLATE = 3,
    DMPUB_DEFSOURCE = 4,
    DMPUB_PRINTQUALITY = 5,
    DMPUB_COLOR = 6,
    DMPUB_DUPLEX = 7,
    DMPUB_TTOPTION = 8,
    DMPUB_FORMNAME = 9,
    DMPUB_LAST = 9,
    DMPUB_USER = 101,  // a caller's own item
};

// One item. Without pOptType it is a header: a node for the items of the
// next level, whose Sel holds its icon id. UserData is the caller's; when it
// is no small number (0x10000 or more) a script names the item by pKeyword.
struct OPTITEM {
    DWORD cbSize;
    BYTE Level;  // 1 top; each item is a child of the closest earlier item of a lower level
    BYTE DMPubID;
    DWORD Flags;  // OPTIF_*
    ULONG_PTR UserData;
    CPSUITEXT Name;
    LONG_PTR Sel;  // the choice (index), the number of an up-down, a header's icon
    union {
        EXTCHKBOX* pExtChkBox;
        EXTPUSH* pExtPush;
    };
    OPTTYPE* pOptType;
    DWORD HelpIndex;
    const char* pKeyword;  // optional: the item's name in scripts and dumps
};

// ---- the option set -----------------------------------------------------

// The option set's flags.
enum : WORD {
    CPSUIF_UPDATE_PERMISSION = 0x0001,  // the user may change the items
    CPSUIF_ICONID_AS_HICON = 0x0002,
    CPSUIF_ABOUT_CALLBACK = 0x0004,  // an About button that calls back
};

// The pages an option set shows.
enum : DWORD {
    CPSUI_PDLGPAGE_DOCPROP = 1,      // the standard page, then the tree page
    CPSUI_PDLGPAGE_ADVDOCPROP = 2,   // the tree page
    CPSUI_PDLGPAGE_PRINTERPROP = 3,  // the tree page
};

// An option set: the caller, its items and callback, its help, the pages it shows, and the
// caller's string and icon loaders.
struct COMPROPSHEETUI {
    DWORD cbSize;
    WORD Flags;  // CPSUIF_*
    HINSTANCE hInstCaller;
    CPSUITEXT CallerName;
    WORD CallerVersion;
    CPSUITEXT OptItemName;
    WORD OptItemVersion;
    DWORD IconID;
    OPTITEM* pOptItem;
    WORD cOptItem;
    PFNCPSUICALLBACK pfnCallBack;
    ULONG_PTR UserData;
    const WCHAR* pHelpFile;
    DWORD DlgPages;                    // CPSUI_PDLGPAGE_*
    PFNCPSUILOADSTRING pfnLoadString;  // the caller's strings (none: only wide texts)
    PFNCPSUILOADICON pfnLoadIcon;      // the caller's icons (none: a plain icon)
};

// ---- callbacks ----------------------------------------------------------

// Why the callback is called.
enum : WORD {
    CPSUICB_REASON_SEL_CHANGED = 0,
    CPSUICB_REASON_PUSHBUTTON = 1,
    CPSUICB_REASON_ECB_CHANGED = 2,
    CPSUICB_REASON_EXTPUSH = 5,
    CPSUICB_REASON_APPLYNOW = 6,
    CPSUICB_REASON_ITEMS_REVERTED = 8,
    CPSUICB_REASON_ABOUT = 9,
};

// What the callback answers the sheet to do.
enum : LONG {
    CPSUICB_ACTION_NONE = 0,
    CPSUICB_ACTION_OPTIF_CHANGED = 1,  // re-read the items marked OPTIF_CHANGED, clear the marks
    CPSUICB_ACTION_REINIT_ITEMS = 2,   // re-read every item
    CPSUICB_ACTION_NO_APPLY_EXIT = 3,  // apply refused: the sheet stays open on the set's tree page
    CPSUICB_ACTION_ITEMS_APPLIED = 4,
};

// The selection and the change mark are set before the callback runs.
struct CPSUICBPARAM {
    DWORD cbSize;
    WORD Reason;  // CPSUICB_REASON_*
    HWND hDlg;    // the sheet
    OPTITEM* pOptItem;
    WORD cOptItem;
    WORD Flags;
    OPTITEM* pCurItem;
    LONG_PTR OldSel;
    ULONG_PTR UserData;  // the option set's
    ULONG_PTR Result;    // an apply callback's result for the sheet
};

// ---- the sheet function and the library's functions -----------------------

// The sheet's results.
enum : LONG {
    CPSUI_CANCEL = 0,
    CPSUI_OK = 1,
};

// Why the sheet function is called.
enum : WORD {
    PROPSHEETUI_REASON_INIT = 0,
    PROPSHEETUI_REASON_GET_INFO_HEADER = 1,
    PROPSHEETUI_REASON_DESTROY = 2,
    PROPSHEETUI_REASON_SET_RESULT = 3,
};

// The library's functions a sheet function calls through pfnComPropSheet.
enum : UINT {
    CPSFUNC_ADD_PCOMPROPSHEETUIW = 3,  // (COMPROPSHEETUI*, 0) -> the set's handle, 0 on failure
    CPSFUNC_SET_HSTARTPAGE = 7,        // (handle, page) -> > 0 when set
    CPSFUNC_SET_RESULT = 9,            // (handle, result) -> > 0 when set
    CPSFUNC_LOAD_CPSUI_STRINGW = 12,   // (WCHAR*, (id << 16) + characters) -> characters copied
    CPSFUNC_INSERT_PSUIPAGEW = 17,     // (handle, INSERTPSUIPAGE_INFO*) -> the page's handle, < 1 on failure
};
enum : LONG_PTR { SSP_TVPAGE = 10000 };  // CPSFUNC_SET_HSTARTPAGE with a set: its tree page

// The library's function, as the sheet function is handed it.
using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

// What the sheet function is given at each reason.
struct PROPSHEETUI_INFO {
    DWORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;  // PROPSHEETUI_REASON_*
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;   // the parameter CommonPropertySheetUIW was given
    ULONG_PTR UserData;  // the sheet function's own, kept between reasons
    ULONG_PTR Result;
};

// The caller's sheet function.
using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* info, LPARAM lParam);

// The info header's flags.
enum : WORD {
    PSUIHDRF_NOAPPLYNOW = 0x0002,  // no Apply button
    PSUIHDRF_PROPTITLE = 0x0004,   // the caption is "<title> Properties"
};

// Filled by the sheet function at PROPSHEETUI_REASON_GET_INFO_HEADER (lParam).
struct PROPSHEETUI_INFO_HEADER {
    DWORD cbSize;
    WORD Flags;  // PSUIHDRF_*
    const WCHAR* pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    DWORD IconID;
};

// Given at PROPSHEETUI_REASON_SET_RESULT (lParam).
struct SETRESULT_INFO {
    DWORD cbSize;
    HANDLE hSetResult;
    ULONG_PTR Result;  // CPSUI_OK, CPSUI_CANCEL, or what the callbacks set
};

// A page of the caller's, made by its factory from lParam.
using PFNCPSUICREATEPAGE = quorvel::ui::CPropertyPage* (*)(LPARAM lParam);

// A caller's page's flags.
enum : DWORD {
    PSP_USETITLE = 0x0008,
    PSP_HASHELP = 0x0020,
};

// A page of the caller's: its title, template and factory.
struct PROPSHEETPAGE_INFO {
    DWORD cbSize;
    DWORD Flags;  // PSP_*
    CPSUITEXT Title;
    DWORD DlgTemplateID;
    PFNCPSUICREATEPAGE pfnCreatePage;
    LPARAM lParam;
};

// CPSFUNC_INSERT_PSUIPAGEW's type and mode.
enum : BYTE {
    PSUIPAGEINSERT_PROPSHEETPAGE = 3,  // insert type: a PROPSHEETPAGE_INFO
};
enum : BYTE {
    INSPSUIPAGE_MODE_INDEX = 4,  // before the sheet's child number ModeData (the option sets count as one child each)
};

// What CPSFUNC_INSERT_PSUIPAGEW is given.
struct INSERTPSUIPAGE_INFO {
    DWORD cbSize;
    BYTE Type;  // PSUIPAGEINSERT_*
    BYTE Mode;  // INSPSUIPAGE_MODE_*
    BYTE ModeData;
    const PROPSHEETPAGE_INFO* pPage;
};

// A page posts this to its sheet (CWnd::SendMessage) when its data changed.
enum : UINT { PSM_CHANGED = 0x0400 + 104 };

// Shows the sheet the sheet function builds: reason INIT (a negative answer
// ends the call with -1), GET_INFO_HEADER, the modal sheet, SET_RESULT,
// DESTROY. *pResult gets the sheet's result. Answers 1, or -1.
QUORVEL_EXPORT LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                           DWORD* pResult);

// ---- the push-button blocks -----------------------------------------------

// Colour adjustment (24 bytes): COLORADJUSTMENT of quorvel/core/coloradjust.h.

// The colour adjustment's flags, and its last illuminant.
enum : WORD {
    CA_NEGATIVE = 0x0001,
    CA_LOG_FILTER = 0x0002,
};
enum : WORD { ILLUMINANT_MAX_INDEX = 8 };

// The editors' limits.
enum : int {
    kGammaMin = 2500,
    kGammaMax = 65000,
    kBlackMax = 4000,
    kWhiteMin = 6000,
    kWhiteMax = 10000,
    kAdjustMin = -100,
    kAdjustMax = 100,
};

// Device halftone information (132 bytes): DEVHTINFO of quorvel/core/halftone.h.

// The halftone editor's device flag.
enum : DWORD { DEVHTADJF_COLOR_DEVICE = 0x00000001 };

// The halftone editor's record: the adjustable block is changed in place on
// OK, Default brings back the default block's values.
struct DEVHTADJDATA {
    DWORD DeviceFlags;  // DEVHTADJF_*
    DWORD DeviceXDPI;
    DWORD DeviceYDPI;
    const DEVHTINFO* pDefHTInfo;
    DEVHTINFO* pAdjHTInfo;
};

}  // extern "C"
