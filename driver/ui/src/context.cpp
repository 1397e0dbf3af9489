// The description's papers as spooler forms, the printer's default devmode,
// and the sheet context every sheet and silent request works in.
#include "context.h"

#include "loaded_description.h"
#include "user_devmode.h"
#include "entry.h"
#include "printerdata_io.h"
#include "quick_setup.h"
#include "sheet_context.h"
#include "watermark_file.h"

#include <quorvel/core/registry.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Turns the description's page sizes into spooler forms, keeps the printer's stored devmode in
// step with the driver, and builds the context a sheet works in. CreateSheetContext first
// refreshes the stored default, then layers the devmodes, registers the forms and fills in the
// printer data. The context lies inside the arena it owns, so deleting that arena ends both. A
// finished context is entered in a set under a lock; IsValidContext asks that set before it reads
// the pointer, and CloseSheetContext takes the entry out before it frees anything.
constexpr const WCHAR* kFormsDone = u"Forms?";
constexpr DWORD kFormsRegistered = 2;
constexpr DWORD kFormNameLength = 32;  // a spooler form's name, terminator included
constexpr const char16_t kDefaultHelpFile[] = u"\\pscript.hlp";

std::mutex& LiveLock()
{
    static std::mutex m;
    return m;
}

std::set<const SheetContext*>& Live()
{
    static std::set<const SheetContext*> live;
    return live;
}

// A PageSize option's form name: its translation when it has one, else its keyword.
void OptionFormName(const DescView& v, const OptionNode& o, WCHAR* name)
{
    // Registering and refreshing both build names here, so the refresh can find a form by
    // comparing text.
    const char* text = v.Str(o.translation);
    if (!text || !*text) text = v.Str(o.keyword);
    AnsiToWide(name, text ? text : "", int(kFormNameLength));
}

bool WriteDword(HANDLE printer, const WCHAR* name, DWORD value)
{
    BYTE raw[4];
    StoreDword(raw, value);
    return SetPrinterDataW(printer, name, REG_DWORD, raw, 4) == ERROR_SUCCESS;
}

}  // namespace

bool RegisterDescriptionForms(HANDLE printer, const PrinterDescription* image)
{
    DWORD done = 0;
    // A nonzero mark ends the call here, so the spooler is not asked again for each sheet.
    if (ReadDwordValue(printer, kFormsDone, &done) && done) return TRUE;
    DescView v(image);
    DWORD pageSize = v.KindFeature(kKindPageSize);
    if (!pageSize) return TRUE;
    // The first dword of an option node leads to the next one; zero ends the list.
    for (DWORD op = FirstFeatureOption(v, pageSize); op; op = v.Dword(op)) {
        OptionNode o = v.Option(op);
        if (!o.extra[kPsWidth] || !o.extra[kPsHeight]) continue;
        WCHAR name[kFormNameLength];
        OptionFormName(v, o, name);
        // Form sizes are in thousandths of a millimetre: 612 points, 8.5 inches, make 215900. The
        // imageable area is given as the whole sheet.
        LONG w = LONG(PointsToMicrons(o.extra[kPsWidth])), h = LONG(PointsToMicrons(o.extra[kPsHeight]));
        FORM_INFO_1W form{FORM_PRINTER, name, {w, h}, {0, 0, w, h}};
        AddFormW(printer, 1, reinterpret_cast<BYTE*>(&form));  // a name the spooler has is left as it is
    }
    // The mark is written whatever AddFormW returned, so a form that was refused is not tried
    // again while the mark stands.
    WriteDword(printer, kFormsDone, kFormsRegistered);
    return TRUE;
}

void RefreshDescriptionForms(HANDLE printer, const PrinterDescription* image)
{
    DWORD done = 0;
    // A mark that cannot be read counts as not registered, which leads to a registration below.
    if (!ReadDwordValue(printer, kFormsDone, &done)) done = 0;
    DescView v(image);
    DWORD pageSize = v.KindFeature(kKindPageSize);
    if (!pageSize) return;
    DWORD count = 0;
    Block forms = GetPrinterForms(printer, &count);
    if (!forms) return;
    auto* list = reinterpret_cast<const FORM_INFO_1W*>(forms.get());
    bool anyUser = false;
    for (DWORD i = 0; i < count; ++i) anyUser = anyUser || list[i].Flags == FORM_USER;
    if (done && anyUser) {
        for (DWORD op = FirstFeatureOption(v, pageSize); op; op = v.Dword(op)) {
            WCHAR name[kFormNameLength];
            OptionFormName(v, v.Option(op), name);
            for (DWORD i = 0; i < count; ++i) {
                // FORM_USER is zero, so it has to be compared; a bit test would never match it.
                if (list[i].Flags != FORM_USER || !list[i].pName) continue;
                if (std::u16string_view(list[i].pName) == std::u16string_view(name)) {
                    DeleteFormW(printer, name);
                    // Clearing the local mark is what makes the block below register the forms
                    // again after a deletion.
                    done = 0;
                }
            }
        }
    }
    if (!done) {
        // The stored mark must go to zero first, or RegisterDescriptionForms would return at once.
        WriteDword(printer, kFormsDone, 0);
        RegisterDescriptionForms(printer, image);
    }
}

int RefreshDefaultDevmode(HANDLE printer, const PrinterDescription* image)
{
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return 0;
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(info.get());
    DriverDevmode built;
    // The defaults are built before the comparison because the expected version and private size
    // are read from them.
    if (!driver::ui::SetDefaultDevmode(&built, p->pDriverName, image, IsMetricCountry(), printer)) return 0;
    if (!p->pDevMode) return 0;
    if (p->pDevMode->dmSpecVersion == 0x401 && p->pDevMode->dmDriverVersion == built.Word(kDmDriverVersion) &&
        p->pDevMode->dmDriverExtra == built.Word(kDmDriverExtra))
        return 0;
    // The block now points at a local devmode, so the SetPrinterW call has to come before this
    // function returns.
    p->pDevMode = reinterpret_cast<DEVMODEW*>(built.raw);
    // Changing the printer needs full access, which the caller's handle may lack. A user without
    // it fails at OpenPrinterW and the stored devmode stays.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(p->pPrinterName, &h, &defaults)) return 0;
    BOOL ok = SetPrinterW(h, 2, info.get(), 0);
    ClosePrinter(h);
    return ok ? 1 : 0;
}

WCHAR* HeapWideFromAnsi(const char* ansi, Arena* heap)
{
    if (!ansi) return nullptr;
    size_t n = std::strlen(ansi) + 1;
    auto* wide = static_cast<WCHAR*>(heap->Alloc(n * sizeof(WCHAR)));
    if (wide) AnsiToWide(wide, ansi, int(n));
    return wide;
}

WCHAR* HeapWideCopy(const WCHAR* wide, Arena* heap)
{
    if (!wide) return nullptr;
    size_t n = std::char_traits<char16_t>::length(wide) + 1;
    auto* copy = static_cast<WCHAR*>(heap->Alloc(n * sizeof(WCHAR)));
    if (copy) std::memcpy(copy, wide, n * sizeof(WCHAR));
    return copy;
}

WCHAR* GetHelpFilePath(HANDLE printer, Arena* heap)
{
    if (Block info = GetPrinterDriverInfo(printer, 3)) {
        auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(info.get());
        if (d->pHelpFile && *d->pHelpFile) return HeapWideCopy(d->pHelpFile, heap);
    }
    DWORD needed = 0;
    // The call without a buffer is expected to fail and report the size in bytes; another error
    // means there is no directory to use.
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    // The constant's size counts its terminator, 26 bytes, so the directory and the file name fit
    // together.
    auto* path = static_cast<WCHAR*>(heap->Alloc(needed + sizeof kDefaultHelpFile));
    if (!path) return nullptr;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(path), needed, &needed))
        return nullptr;
    size_t n = std::char_traits<char16_t>::length(path);
    // The copy starts on the directory's terminator and brings its own.
    std::memcpy(path + n, kDefaultHelpFile, sizeof kDefaultHelpFile);
    return path;
}

SheetContext* CreateSheetContext(HANDLE printer, const DEVMODEW* caller)
{
    auto* heap = new (std::nothrow) Arena;
    if (!heap) return nullptr;
    auto* c = static_cast<SheetContext*>(heap->Alloc(sizeof(SheetContext)));
    if (!c) {
        delete heap;
        return nullptr;
    }
    // Both pointers name the context itself, and IsValidContext checks them later.
    c->selfHead = c->selfTail = c;
    c->printer = printer;
    c->heap = heap;
    c->description = LoadDescriptionForPrinter(printer, true);
    // The arena goes last, because the context whose fields are released here lies in it.
    auto giveUp = [&]() -> SheetContext* {
        ReleaseWatermarkState(c);
        ReleaseDescription(c->description);
        delete heap;
        return nullptr;
    };
    if (!c->description) {
        delete heap;
        return nullptr;
    }
    const PrinterDescription* image = c->description;
    // This runs before the printer info is read below, so that the merge sees the new default. A
    // result of 1 also keeps the caller's devmode out of it.
    const int storedDefault = RefreshDefaultDevmode(printer, image);
    {
        Block info = GetPrinterInfo(printer, 2);
        if (!info) return giveUp();
        auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(info.get());
        c->driverName = HeapWideCopy(p->pDriverName, heap);
        if (!c->driverName) return giveUp();
        c->helpFile = GetHelpFilePath(printer, heap);
        c->makerProcessor = IsMakerPrintProcessor(printer);
        DriverDevmode* dm = &c->devmode;
        // Each layer overrides the one before, and the first failure gives the context up.
        if (!driver::ui::SetDefaultDevmode(dm, c->driverName, image, IsMetricCountry(), printer) ||
            !driver::ui::MergeDevmode(dm, p->pDevMode, image, printer) ||
            (!storedDefault && !driver::ui::MergeDevmode(dm, caller, image, printer)))
            return giveUp();
        SyncQuickSetupIni(c);
        driver::ui::DecideHelperProgram(dm->raw, dm->Private());
        // The helper's settings are cleared after DecideHelperProgram has run, so its decision
        // does not survive without the maker's print processor.
        if (!c->makerProcessor) {
            dm->SetPrivWord(kPrivHelperName, 0);
            dm->SetPrivWord(kPrivManualDuplex, dm->PrivWord(kPrivManualDuplex) & ~kManualDuplexOn);
            dm->SetPrivDword(kPrivPagesPerSheet, 0);
            dm->SetPrivByte(kPrivHelperNeeded, 0);
        } else {
            PreloadWatermark(c);
        }
    }
    FormRecord form;
    GetPaperFromDevmode(&c->devmode, &form, image);
    RegisterDescriptionForms(printer, image);
    PrinterDataRecord* record = ReadStoredPrinterData(printer, image);
    if (!record) return giveUp();
    // These three fields are set afresh whatever was stored, then the record is written into the
    // context and freed.
    record->languageIndex = GetDefaultLanguageIndex();
    record->version = kPrinterDataVersion;
    record->size = kPrinterDataSize;
    record->Write(c->printerData);
    FreePrinterDataRecord(record);
    // Entering the set comes last, so IsValidContext does not accept a half-built context.
    std::lock_guard g(LiveLock());
    try {
        Live().insert(c);
    } catch (const std::bad_alloc&) {
        return giveUp();
    }
    return c;
}

void CloseSheetContext(SheetContext* c)
{
    if (!c) return;
    {
        std::lock_guard g(LiveLock());
        // From here on IsValidContext refuses the pointer, before its memory goes.
        Live().erase(c);
    }
    // The arena pointer is taken out first, since the context holding it is destroyed with the
    // arena.
    Arena* heap = c->heap;
    ReleaseWatermarkState(c);
    ReleaseDescription(c->description);
    delete heap;
}

bool IsValidContext(const SheetContext* c)
{
    std::lock_guard g(LiveLock());
    // The lookup compares addresses alone, so a pointer to a closed context is turned down without
    // being read.
    if (!c || !Live().count(c)) return false;
    return c->selfHead == c && c->selfTail == c;
}

}  // namespace quorvel::driver::ui
