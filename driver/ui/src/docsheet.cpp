// The document property sheets: the sheet function the property-sheet
// library calls (the option set, the maker's pages, the result), the
// prompting and silent paths of the older document entries.
#include "docsheet.h"

#include "conflict_marks.h"
#include "context.h"
#include "user_devmode.h"
#include "devoptions.h"
#include "doccallback.h"
#include "doctree.h"
#include "entry.h"
#include "manual_duplex.h"
#include "sheet_items.h"
#include "query.h"
#include "quick_setup.h"
#include "sheet_context.h"
#include "watermark_page.h"

#include <quorvel/driver/description/helpers.h>

#include <cstring>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Runs the document properties, with a window or without one. Both ways start from a
// DOCUMENTPROPERTYHEADER and create a sheet context that holds the working devmode. With a window,
// the library calls the sheet function by reason: init builds the context and pages, set-result
// copies the devmode out, and destroy closes the context. Between those calls the context travels
// in `info->UserData`. Without a window, the context is created, copied from and closed within one
// call.
constexpr LONG kDevmodeSizeAnswer = kDriverDevmodeSize;
constexpr DWORD kSheetIconId = 64062;

struct AddedPage {
    WORD title;
    DWORD templateId;
    PFNCPSUICREATEPAGE factory;
};
constexpr AddedPage kDeviceOptions{1110, 113, &CreateDeviceOptionsPage};
constexpr AddedPage kManualDuplex{1164, 158, &CreateManualDuplexPage};
constexpr AddedPage kWatermark{1250, 210, &CreateWatermarkPage};

// Set-result, the header request and destroy all get the context through this check, so a call
// before a successful init, or after destroy, is answered with -1.
SheetContext* ContextOf(const PROPSHEETUI_INFO* info)
{
    auto* c = reinterpret_cast<SheetContext*>(info->UserData);
    return IsValidContext(c) ? c : nullptr;
}

// Inserts one page before child `index`, then keeps the tree page the one shown first.
bool InsertPage(SheetContext* c, PROPSHEETUI_INFO* info, const AddedPage& page, BYTE index)
{
    const std::u16string title = LoadText(c->LanguageIndex() * 1000u + page.title);
    // Title, page record and insert record come from the context's heap, because the library is
    // handed pointers to them and not the locals of this function.
    auto* copy = static_cast<WCHAR*>(c->heap->Alloc((title.size() + 1) * sizeof(WCHAR)));
    auto* record = static_cast<PROPSHEETPAGE_INFO*>(c->heap->Alloc(sizeof(PROPSHEETPAGE_INFO)));
    auto* insert = static_cast<INSERTPSUIPAGE_INFO*>(c->heap->Alloc(sizeof(INSERTPSUIPAGE_INFO)));
    if (!copy || !record || !insert) return false;
    std::memcpy(copy, title.data(), title.size() * sizeof(WCHAR));
    *record = PROPSHEETPAGE_INFO{
        sizeof(PROPSHEETPAGE_INFO), PSP_USETITLE | PSP_HASHELP, CpsuiText(copy), page.templateId, page.factory,
        reinterpret_cast<LPARAM>(c)};
    *insert = INSERTPSUIPAGE_INFO{sizeof(INSERTPSUIPAGE_INFO), PSUIPAGEINSERT_PROPSHEETPAGE, INSPSUIPAGE_MODE_INDEX,
                                  index, record};
    // An inserted page comes back as a positive handle. Zero and negative values are errors.
    const LONG_PTR handle =
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LPARAM>(insert));
    if (handle < 1) return false;
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(c->optionPages),
                          SSP_TVPAGE);
    return true;
}

// Order matters here: the option set is added before any extra page, because `InsertPage` needs
// `optionPages` to set the start page.
LONG Initialise(PROPSHEETUI_INFO* info)
{
    auto* request = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (!request) return -1;
    SheetContext* c = CreateSheetContext(request->hPrinter, request->pdmIn);
    if (!c) return -1;
    // `UserData` gets the context only at the very end, so the destroy call could not find it
    // after an early failure. Each failing step after creation must therefore close it here.
    auto fail = [c]() {
        CloseSheetContext(c);
        return -1L;
    };
    c->updatePermission = (request->fMode & DM_NOPERMISSION) ? 0 : 1;
    c->userDefault = (request->fMode & DM_USER_DEFAULT) ? 1 : 0;
    c->sheetCallback = reinterpret_cast<void*>(info->pfnComPropSheet);
    c->sheetHandle = info->hComPropSheet;
    const DWORD pages = (request->fMode & DM_ADVANCED) ? kAdvancedDocumentPages : kDocumentPages;
    COMPROPSHEETUI* set = BuildOptionSheet(c, pages, &BuildDocumentTree);
    if (!set) return fail();
    set->pfnCallBack = &DocumentSheetCallback;
    MapPublicFieldsToSelections(&c->devmode, c->devmode.Fields(), c->description);
    UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    // Marks made before the sheet shows are no change to read again.
    for (WORD i = 0; i < set->cOptItem; ++i) set->pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
    const LONG_PTR handle =
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(set), 0);
    if (!handle) return fail();
    c->optionPages = reinterpret_cast<HANDLE>(handle);
    // Counts the pages added so far, to place the watermark page behind them. With both others
    // present, the device options go in at 1, manual duplex at 1 pushes them to 2, and the
    // watermark goes in at 3. With neither, it goes in at 1.
    BYTE added = 0;
    if (DescView(c->description).Header().macroSetting) {
        if (!InsertPage(c, info, kDeviceOptions, 1)) return fail();
        ++added;
    }
    if (c->makerProcessor && (c->devmode.PrivWord(kPrivCaps) & kCapsManualDuplex)) {
        if (!InsertPage(c, info, kManualDuplex, 1)) return fail();
        ++added;
    }
    if (c->makerProcessor) {
        if (!InsertPage(c, info, kWatermark, BYTE(added + 1))) return fail();
        ++added;
    }
    info->Result = 0;
    info->UserData = reinterpret_cast<ULONG_PTR>(c);
    return 1;
}

// Writes to the caller only when the sheet ended with OK and the mode asks for an update or a
// copy. Any other result is just passed on.
LONG SetResult(PROPSHEETUI_INFO* info, const SETRESULT_INFO* result)
{
    SheetContext* c = ContextOf(info);
    if (!c || !result) return -1;
    auto* request = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
    if (result->Result == ULONG_PTR(CPSUI_OK) && request && (request->fMode & (DM_UPDATE | DM_COPY))) {
        // This is the context's own devmode, not a copy. Without the maker's processor, a stored 2
        // pages per sheet with scale 75 leaves here with scale 100.
        DriverDevmode& dm = c->devmode;
        // One page per sheet (a value of 0 or 1) keeps the user's scale.
        if (!c->makerProcessor && dm.PrivWord(kPrivMultiplePage) > 1 && dm.Short(kDmScale) != 100)
            dm.SetWord(kDmScale, 100);
        // These steps come before the copy, so whatever they write into the devmode reaches the
        // caller too.
        driver::ui::DecideHelperProgram(dm.raw, dm.Private());
        SaveQuickSetupIni(c);
        CopyDevmodeOut(dm, request->pdmIn, request->pdmOut);
    }
    info->Result = result->Result;
    return 1;
}

}  // namespace

// Mode 0 or a missing output buffer is a question for the size, answered without creating a
// context. Otherwise the result is 1, or -1 when no context can be made.
LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* request)
{
    request->cbOut = kDevmodeSizeAnswer;
    if (request->fMode == 0 || !request->pdmOut) return kDevmodeSizeAnswer;
    SheetContext* context = CreateSheetContext(request->hPrinter, request->pdmIn);
    if (!context) return -1;
    if (request->fMode & (DM_UPDATE | DM_COPY)) CopyDevmodeOut(context->devmode, request->pdmIn, request->pdmOut);
    CloseSheetContext(context);
    return 1;
}

LONG DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter)
{
    if (!info) {
        if (!parameter) return -1;
        return DocumentPropertiesNoUI(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(parameter));
    }
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: return Initialise(info);
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
            auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(parameter);
            auto* request = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
            if (!ContextOf(info) || !header || !request) return -1;
            // Takes the Apply button off the sheet and lets the library add its properties wording
            // to the printer name.
            header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
            header->pTitle = request->pszPrinterName;
            header->hInst = static_cast<HINSTANCE>(ModuleHandle());
            header->IconID = kSheetIconId;
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY: {
            SheetContext* c = ContextOf(info);
            if (!c) return -1;
            CloseSheetContext(c);
            // Cleared so that a later call finds no context instead of a closed one.
            info->UserData = 0;
            return 1;
        }
        case PROPSHEETUI_REASON_SET_RESULT: return SetResult(info, reinterpret_cast<const SETRESULT_INFO*>(parameter));
        default: return -1;
    }
}

LONG RunDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out, DEVMODEW* in,
                           DWORD mode)
{
    // Lives on this stack frame while the sheet functions reach it through `lParamInit`. That
    // holds because the call below returns only after the sheet has closed.
    DOCUMENTPROPERTYHEADER request{};
    request.cbSize = sizeof request;
    request.hPrinter = printer;
    request.pszPrinterName = deviceName;
    request.pdmIn = in;
    request.pdmOut = out;
    request.cbOut = 0;
    request.fMode = mode;
    if (!(mode & DM_PROMPT)) return DocumentPropertiesNoUI(&request);
    DWORD result = 0;
    const LONG r =
        CallCommonPropertySheetUI(window, &DocumentPropertySheets, reinterpret_cast<LPARAM>(&request), &result);
    // A negative return is the library's error. Otherwise the answer is the result that
    // `SetResult` stored, such as CPSUI_OK.
    return r < 0 ? r : LONG(result);
}

}  // namespace quorvel::driver::ui
