// The printer property sheet: the language of the quick-setup program, the
// installed memory, the halftone settings and the paper of each tray, written
// to the printer's data when the user applies.
#include "devsheet.h"

#include "about.h"
#include "context.h"
#include "entry.h"
#include "sheet_items.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "trays.h"
#include "upgrade.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>

#include <cstring>
#include <string>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Builds and runs the printer's option sheet. RunPrinterProperties probes for write access and
// starts the common sheet, which calls DevicePropertySheets: at init that creates a SheetContext,
// has BuildDeviceTree make the items and registers DeviceSheetCallback. The callback follows the
// user's changes and, on apply, collects the items into the context's copy of the printer record
// with ApplyDeviceItems before the tray table, the halftone data and that record are written to
// the printer. The context travels in info->UserData until the destroy call closes it.
constexpr DWORD kSheetIconId = 64062;
constexpr UINT kLanguageName = 1060;
constexpr DWORD kTraysName = 64798, kTraysHelp = 1027, kTraysIcon = 64076;
constexpr DWORD kMemoryIcon = 64011;
constexpr UINT kTextMegabytes = 1100, kTextKilobytes = 1305;
constexpr const char16_t kPermissionValue[] = u"Permission";

// name, level, public id, code, help, count, type, (text, icon) pairs, end
constexpr WORD kLanguage[] = {1099, 1, 101, kCodeLanguage, 2013, 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kMemoryList[] = {64815, 1, 101, kCodeMemory, Lx(2006), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kMemoryNumber[] = {64815,          1,        101, kCodeMemory, Lx(2006), 2,
                                  OPTTYPE_UPDOWN, Lx(1305), 0,   0,           0,        kTemplateEnd};
// Sel picks one of the two text and icon pairs, so their order is tied to Halftone, which selects
// 1 when kPdPrinterHT is set.
constexpr WORD kHalftone[] = {64791,           1,     0,     kCodeHalftone, 1021,  2,
                              OPTTYPE_2STATES, 64795, 64017, 64793,         64016, kTemplateEnd};
constexpr WORD kHalftoneSetup[] = {64817, 1,     0,           kCodeHalftoneSetup, 1022, 1, OPTTYPE_PUSHBUTTON,
                                   0,     64048, kTemplateEnd};
constexpr WORD kTray[] = {0, 2, 0, kCodeFirstTray, 1028, 0, OPTTYPE_LISTBOX, kTemplateEnd};

// The halftone information a printer starts with.
constexpr DEVHTINFO kDefaultHalftone = {2,
                                        5,
                                        0,
                                        {{6380, 3350, 0},
                                         {2345, 6075, 0},
                                         {1410, 932, 0},
                                         {2000, 2450, 0},
                                         {5210, 2100, 0},
                                         {4750, 5100, 0},
                                         {3127, 3290, 0},
                                         12500,
                                         12500,
                                         12500,
                                         585,
                                         120,
                                         0,
                                         0,
                                         0,
                                         10000}};

DWORD MemoryFeature(const SheetContext* c) { return DescView(c->description).KindFeature(kKindVMOption); }

// The memory feature shows as a list of its options, or as a number when it has one range.
bool MemoryAsList(const SheetContext* c)
{
    DescView v(c->description);
    const DWORD f = MemoryFeature(c);
    // More than one option makes a list. A lone option is a list of one when its keyword starts
    // with a digit, as in 8MB, and otherwise stands for a range.
    if (CountFeatureOptions(v, f) > 1) return true;
    const DWORD op = FirstFeatureOption(v, f);
    const char* keyword = op ? v.Str(v.Option(op).keyword) : nullptr;
    return keyword && *keyword >= '0' && *keyword <= '9';
}

// Changes only the context's copy; the printer gets it when the callback handles apply.
void SetRecord(SheetContext* c, const PrinterDataRecord& r) { r.Write(c->printerData); }

BOOL Language(BuilderState* s)
{
    SheetContext* c = s->context;
    // Bit k of the mask stands for language k. With mask 5 and language 2 current there are two
    // choices, sel is 1, and the list gets the texts 1060 and 3060. A current language outside the
    // mask selects the first entry.
    const DWORD mask = c->devmode.PrivDword(kPrivLanguageMask);
    int choices = 0;
    for (int k = 0; k < 32; ++k) choices += (mask >> k) & 1;
    if (!choices) return FALSE;  // no language to show: no sheet
    const WORD current = c->LanguageIndex();
    LONG_PTR sel = 0;
    for (int k = 0, n = 0; k < 32; ++k)
        if ((mask >> k) & 1) {
            if (k == current) sel = n;
            ++n;
        }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(s, kLanguage, sel, &item, choices)) return FALSE;
    // Adding can succeed without handing out an item; there is then nothing to fill in, and the
    // build goes on.
    if (!item) return TRUE;
    for (int k = 0, n = 0; k < 32; ++k)
        if ((mask >> k) & 1) {
            OPTPARAM& p = item->pOptType->pOptParam[n++];
            p.Text = CpsuiTextId(DWORD(k) * 1000u + kLanguageName);
            // Sel is only a position among the languages offered, so the language number is kept
            // here for ApplyDeviceItems.
            p.Value = k;
        }
    return TRUE;
}

BOOL Memory(BuilderState* s)
{
    SheetContext* c = s->context;
    DescView v(c->description);
    const DWORD f = MemoryFeature(c);
    const DWORD options = CountFeatureOptions(v, f);
    if (!f || !options) return TRUE;  // nothing to say about memory
    const PrinterDataRecord record = c->Record();
    const WORD language = c->LanguageIndex();
    OPTITEM* item = nullptr;
    if (MemoryAsList(c)) {
        LONG_PTR sel = 0, k = 0;
        // The option whose size equals the record's memory is selected; with no match the first
        // one stays selected.
        for (DWORD op = FirstFeatureOption(v, f); op; op = v.Dword(op), ++k)
            if (v.Option(op).extra[0] == record.memory) sel = k;
        if (!AddOptionItem(s, kMemoryList, sel, &item, int(options))) return FALSE;
        if (!item) return TRUE;
        const std::u16string megabytes = LoadText(language * 1000u + kTextMegabytes);
        k = 0;
        for (DWORD op = FirstFeatureOption(v, f); op; op = v.Dword(op), ++k) {
            // The leading digits and dots of the keyword, a blank and "MB".
            std::u16string text;
            for (const char* p = v.Str(v.Option(op).keyword); p && ((*p >= '0' && *p <= '9') || *p == '.'); ++p)
                text += char16_t(*p);
            text += u" " + megabytes;
            // The item keeps a pointer to the text, so it is copied to the context's heap to
            // outlive this loop.
            auto* copy = static_cast<WCHAR*>(c->heap->Alloc((text.size() + 1) * sizeof(WCHAR)));
            if (!copy) return FALSE;
            std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
            item->pOptType->pOptParam[k].Text = CpsuiText(copy);
            item->pOptType->pOptParam[k].IconID = kMemoryIcon;
        }
        return TRUE;
    }
    // One option whose invocation gives the range in KB; the record keeps bytes.
    const char* invocation = v.Str(v.Option(FirstFeatureOption(v, f)).invocation);
    // The first two numbers of the invocation are the limits. A second one not above the first
    // gives a fixed value: 512 and 0 make both limits 512.
    const LONG low = GetListNumber(invocation, 0), high = GetListNumber(invocation, 1);
    if (!AddOptionItem(s, kMemoryNumber, LONG_PTR(record.memory / 1024), &item)) return FALSE;
    if (!item) return TRUE;
    item->pOptType->pOptParam[1].Low = low;
    item->pOptType->pOptParam[1].High = high > low ? high : low;
    // The stored size may lie outside the range: with limits of 512 and 4096 KB, a record of
    // 262144 bytes gives 256 and is raised to 512. The record itself changes only at apply.
    if (item->Sel < item->pOptType->pOptParam[1].Low) item->Sel = item->pOptType->pOptParam[1].Low;
    if (item->Sel > item->pOptType->pOptParam[1].High) item->Sel = item->pOptType->pOptParam[1].High;
    return TRUE;
}

BOOL Halftone(BuilderState* s)
{
    SheetContext* c = s->context;
    const PrinterDataRecord record = c->Record();
    if (!AddOptionItem(s, kHalftone, (record.flags & kPdPrinterHT) ? 1 : 0)) return FALSE;
    OPTITEM* item = nullptr;
    if (!AddOptionItem(s, kHalftoneSetup, 0, &item)) return FALSE;
    if (!item) return TRUE;
    auto* data = static_cast<DEVHTADJDATA*>(c->heap->Alloc(sizeof(DEVHTADJDATA)));
    auto* defaults = static_cast<DEVHTINFO*>(c->heap->Alloc(sizeof(DEVHTINFO)));
    auto* adjusted = static_cast<DEVHTINFO*>(c->heap->Alloc(sizeof(DEVHTINFO)));
    if (!data || !defaults || !adjusted) return FALSE;
    *defaults = kDefaultHalftone;
    // The copy relies on kDeviceHalftoneInfoSize being no larger than DEVHTINFO. Without stored
    // data the adjusted set starts equal to the defaults.
    BYTE stored[kDeviceHalftoneInfoSize];
    if (ReadDeviceHalftoneInfo(c->printer, stored))
        std::memcpy(adjusted, stored, sizeof stored);
    else
        *adjusted = kDefaultHalftone;
    *data = DEVHTADJDATA{DescView(c->description).Header().colorDevice ? DWORD(DEVHTADJF_COLOR_DEVICE) : 0u, 300, 300,
                         defaults, adjusted};
    // This button style makes the common sheet open its own halftone dialog, working on the
    // DEVHTADJDATA in pData.
    item->pOptType->pOptParam[0].Style = PUSHBUTTON_TYPE_HTSETUP;
    item->pOptType->pOptParam[0].pData = data;
    // The dialog's adjustments end up in this block, and the apply step writes them to the printer
    // from here.
    c->halftoneInfo = adjusted;
    return TRUE;
}

BOOL TrayItems(BuilderState* s)
{
    SheetContext* c = s->context;
    DescView v(c->description);
    const DWORD trayCount = CountFeatureOptions(v, v.KindFeature(kKindInputSlot));
    // Manual feed gets a list of its own and is counted along with the input slots: three slots
    // and manual feed make four items.
    const bool manual = GetManualFeedInvocation(c->description, true) != nullptr;
    const DWORD trays = trayCount + (manual ? 1 : 0);
    // With no tray or more than 255 the group is left out, and the count stays 0 as
    // BuildDeviceTree set it.
    if (trays == 0 || trays > 255) return TRUE;
    OPTITEM* header = nullptr;
    if (!AddHeaderItem(s, kTraysName, kTraysIcon, kTraysHelp, &header)) return FALSE;
    if (header) header->pKeyword = "Trays";
    // Taken after the header and before the first list, so it points to the first tray item. When
    // it is null no items are being filled, and the context's tray fields are left alone.
    OPTITEM* first = s->nextItem;
    for (DWORD k = 0; k < trays; ++k)
        if (!MakeTrayPaperList(s, int(k), kTray)) return FALSE;
    if (first) {
        c->firstTrayItem = first;
        c->trayItemCount = WORD(trays);
    }
    return TRUE;
}

}  // namespace

BOOL BuildDeviceTree(BuilderState* s)
{
    // TrayItems may return without setting these, so earlier values must not remain. The calls
    // below add the items in this order, and the first failure stops the build.
    s->context->firstTrayItem = nullptr;
    s->context->trayItemCount = 0;
    return Language(s) && Memory(s) && Halftone(s) && TrayItems(s);
}

void ApplyDeviceItems(SheetContext* c, OPTITEM* items, WORD count)
{
    // Works on a local record and stores it once at the end. Items are recognised by their code in
    // UserData, not by position; tray lists are passed over here, and the callback saves them
    // through SaveTrayFormTable.
    PrinterDataRecord record = c->Record();
    DescView v(c->description);
    for (WORD i = 0; i < count; ++i) {
        const OPTITEM& item = items[i];
        if (!item.pOptType) continue;
        switch (item.UserData) {
            case kCodeMemory: {
                // In a list Sel is the option's position and the size in bytes comes from the
                // option; in the number form Sel is in KB, so 2048 becomes 2097152 bytes.
                const DWORD op = GetNthNode(v, FirstFeatureOption(v, MemoryFeature(c)), DWORD(item.Sel));
                record.memory =
                    item.pOptType->Type == OPTTYPE_LISTBOX && op ? v.Option(op).extra[0] : DWORD(item.Sel) * 1024;
                break;
            }
            case kCodeHalftone:
                record.flags = item.Sel ? record.flags | kPdPrinterHT : record.flags & ~DWORD(kPdPrinterHT);
                break;
            case kCodeLanguage:
                if (item.Sel >= 0 && item.Sel < item.pOptType->Count) {
                    const WORD k = WORD(item.pOptType->pOptParam[item.Sel].Value);
                    record.languageIndex = k;
                    WriteSplLang(k, true);
                }
                break;
            default: break;
        }
    }
    SetRecord(c, record);
}

LONG DeviceSheetCallback(CPSUICBPARAM* p)
{
    auto* c = p ? reinterpret_cast<SheetContext*>(p->UserData) : nullptr;
    if (!IsValidContext(c)) return CPSUICB_ACTION_NONE;
    c->sheetWindow = p->hDlg;
    // A read-only sheet leaves here, so nothing below, apply included, runs for it.
    if (!c->updatePermission) return CPSUICB_ACTION_NONE;
    OPTITEM* current = p->pCurItem;
    switch (p->Reason) {
        case CPSUICB_REASON_SEL_CHANGED:
        case CPSUICB_REASON_ECB_CHANGED:
            if (!current) return CPSUICB_ACTION_NONE;
            if (current->UserData >= kCodeFirstTray &&
                current->UserData < kCodeFirstTray + ULONG_PTR(c->trayItemCount)) {
                const int tray = int(current->UserData - kCodeFirstTray);
                // A click on the extended check box passes its tray; a new list choice passes -1,
                // as the first fill at init does.
                RefreshTrayItems(c, p->Reason == CPSUICB_REASON_ECB_CHANGED ? tray : -1);
                return CPSUICB_ACTION_OPTIF_CHANGED;
            }
            if (current->UserData == kCodeMemory && current->pOptType->Type == OPTTYPE_LISTBOX) {
                DescView v(c->description);
                const DWORD op = GetNthNode(v, FirstFeatureOption(v, MemoryFeature(c)), DWORD(current->Sel));
                if (op) {
                    PrinterDataRecord record = c->Record();
                    record.memory = v.Option(op).extra[0];
                    SetRecord(c, record);
                }
            }
            return CPSUICB_ACTION_NONE;
        case CPSUICB_REASON_APPLYNOW: {
            // This has to come first: it moves the selections into the context's record, which is
            // read back and written to the printer below.
            ApplyDeviceItems(c, p->pOptItem, p->cOptItem);
            SaveTrayFormTable(c);
            if (c->halftoneInfo) WriteDeviceHalftoneInfo(c->printer, static_cast<const BYTE*>(c->halftoneInfo));
            WritePrinterDataRecord(c->printer, c->Record());
            p->Result = CPSUI_OK;
            return CPSUICB_ACTION_ITEMS_APPLIED;
        }
        case CPSUICB_REASON_ITEMS_REVERTED: UpdateTrayAvailability(c); return CPSUICB_ACTION_OPTIF_CHANGED;
        case CPSUICB_REASON_ABOUT: ShowAboutDialog(c, p->hDlg); return CPSUICB_ACTION_NONE;
        default: return CPSUICB_ACTION_NONE;
    }
}

LONG DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter)
{
    if (!info) return -1;
    auto* c = reinterpret_cast<SheetContext*>(info->UserData);
    auto* request = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            if (!request) return -1;
            c = CreateSheetContext(request->hPrinter, nullptr);
            if (!c) return -1;
            c->updatePermission = (request->Flags & DPS_NOPERMISSION) ? 0 : 1;
            // Kept for code that has only the context, such as the Device Options page, whose
            // OnApply reports its result through them.
            c->sheetCallback = reinterpret_cast<void*>(info->pfnComPropSheet);
            c->sheetHandle = info->hComPropSheet;
            COMPROPSHEETUI* set = BuildOptionSheet(c, kPrinterPages, &BuildDeviceTree);
            if (!set) {
                CloseSheetContext(c);
                return -1;
            }
            set->pfnCallBack = &DeviceSheetCallback;
            UpdateTrayAvailability(c);
            const BYTE* table = ReadTrayFormTable(c->printer);
            LoadTrayFormSelections(c, table);
            FreeTrayFormTable(table);
            RefreshTrayItems(c, -1);
            // Loading the saved selections may mark items as changed; the marks are cleared so
            // that the sheet opens without pending edits.
            for (WORD i = 0; i < set->cOptItem; ++i) set->pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
            const LONG_PTR handle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                          reinterpret_cast<LPARAM>(set), 0);
            if (!handle) {
                CloseSheetContext(c);
                return -1;
            }
            c->optionPages = reinterpret_cast<HANDLE>(handle);
            // The title: the request's name, else the printer's own.
            if (request->pszPrinterName) {
                c->printerName = HeapWideCopy(request->pszPrinterName, c->heap);
            } else if (Block printer = GetPrinterInfo(c->printer, 2)) {
                // The block with the printer's information lives only within this branch, so the
                // name is copied to the context's heap for the header call.
                c->printerName =
                    HeapWideCopy(reinterpret_cast<const PRINTER_INFO_2W*>(printer.get())->pPrinterName, c->heap);
            }
            info->Result = 0;
            // Set only after the whole setup has succeeded; later calls find the context here.
            info->UserData = reinterpret_cast<ULONG_PTR>(c);
            return 1;
        }
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
            auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(parameter);
            if (!IsValidContext(c) || !header) return -1;
            // The sheet has no Apply button, so the changes are applied when the user presses OK.
            header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
            header->pTitle = c->printerName;
            header->hInst = static_cast<HINSTANCE>(ModuleHandle());
            header->IconID = kSheetIconId;
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY:
            if (!IsValidContext(c)) return -1;
            CloseSheetContext(c);
            info->UserData = 0;
            return 1;
        case PROPSHEETUI_REASON_SET_RESULT: {
            const auto* result = reinterpret_cast<const SETRESULT_INFO*>(parameter);
            if (!IsValidContext(c) || !result) return -1;
            info->Result = result->Result;  // the data was written at apply
            return 1;
        }
        default: return -1;
    }
}

BOOL RunPrinterProperties(std::uintptr_t window, HANDLE printer)
{
    DEVICEPROPERTYHEADER request{sizeof(DEVICEPROPERTYHEADER), 0, printer, nullptr};
    // Whoever may not write the printer's data sees its settings read-only.
    BYTE one[4];
    // The write is itself the test and, when it succeeds, leaves the number 1 under Permission in
    // the printer's data.
    StoreDword(one, 1);
    if (SetPrinterDataW(printer, kPermissionValue, REG_DWORD, one, 4) != ERROR_SUCCESS)
        request.Flags |= DPS_NOPERMISSION;
    DWORD result = 0;
    const LONG r =
        CallCommonPropertySheetUI(window, &DevicePropertySheets, reinterpret_cast<LPARAM>(&request), &result);
    // A negative return means the sheet failed to run; otherwise TRUE needs a nonzero result, so
    // CPSUI_CANCEL, which is 0, gives FALSE.
    return r < 0 ? FALSE : (result != 0 ? TRUE : FALSE);
}

}  // namespace quorvel::driver::ui
