// The upgrade and the printer events: a printer's stored data brought to the
// form this driver reads (record, tray table, forms), the maker's print
// processor, the user-mode driver switch, the help folder, the watermark file,
// and the spool helper's language.
#include "upgrade.h"

#include "ansi.h"
#include "loaded_description.h"
#include "context.h"
#include "entry.h"
#include "printerdata_io.h"
#include "watermark_file.h"

#include <quorvel/core/machine.h>
#include <quorvel/core/path.h>
#include <quorvel/core/profile.h>
#include <quorvel/core/registry.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/printer_data.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr const char* kHelperProgram = "Fevrin.exe";
constexpr const char* kSplLangKey = "SplLang";
constexpr const char* kMakerProcessor = "saldren";
constexpr const char* kMakerProcessorFile = "Saldren.DLL";
constexpr const char* kUserModeDriverFile = "Telmund.DLL";
constexpr const char16_t kUserModeDriverValue[] = u"SPLUserModePrinterDriver";
constexpr const char16_t kUserModeDriver[] = u"Telmund";
constexpr const char* kHelpKey = "Software\\Microsoft\\Windows\\Help";
constexpr const char* kHelpValue = "Jessaly.HLP";
constexpr const char* kWatermarkFile = "corsty.ini";
constexpr const char* kWatermarkTitles = ":dellowin:";
// Size in bytes. The buffer is allocated as 2048 / 8 = 256 eight-byte words, so that the
// structures with pointers at its start are aligned.
constexpr DWORD kProcessorBuffer = 2048;

struct LocaleRow {
    WORD index;
    LONG locale;
};
// Language index to Windows locale number: 2 gives 1031, 8 gives 1033. WriteSplLang keeps
// kDefaultLocale for an index with no row.
constexpr LocaleRow kLocales[] = {{1, 1036}, {2, 1031}, {3, 1043}, {4, 1044},  {5, 1053}, {6, 1040},
                                  {7, 1034}, {8, 1033}, {9, 1030}, {10, 1049}, {11, 2052}};
constexpr LONG kDefaultLocale = 1033;

// Null for a null name as well as for a refused open. The caller owns the handle and must close it
// with ClosePrinter.
HANDLE OpenWithAllAccess(const WCHAR* name)
{
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return name && OpenPrinterW(name, &h, &defaults) ? h : nullptr;
}

// The walk of a table's entries: with flags (three strings and a WORD) or
// without (three strings); true when it ends exactly on the end marker.
bool WalksToEnd(const BYTE* data, DWORD size, DWORD start, bool flags, DWORD* entries)
{
    // A read past the end gives 0xFFFF, never 0, so running out of data cannot pass for a
    // terminator.
    auto chars = [&](DWORD at) { return at + 2 <= size ? LoadWord(data + at) : 0xFFFFu; };
    DWORD at = start, n = 0;
    // One entry with the strings A, B and C and no flags takes 12 bytes, 14 with the end mark.
    // From start 0 the walk stands at 4, 8 and 12, finds the empty name there, and 12 + 2 == 14
    // makes it true with one entry. With a size word and a flag the same table is 18 bytes, walked
    // from start 2.
    while (true) {
        if (at + 2 > size) return false;
        if (chars(at) == 0) {
            if (entries) *entries = n;
            return at + 2 == size;  // the empty tray name is the last character
        }
        // Only an empty first string ends the table. The second and third may be empty and then
        // take just their terminator.
        for (int s = 0; s < 3; ++s) {
            while (at + 2 <= size && chars(at) != 0) at += 2;
            if (at + 2 > size) return false;
            at += 2;
        }
        if (flags) {
            if (at + 2 > size) return false;
            at += 2;
        }
        ++n;
    }
}

// Looks beside this module rather than in the current directory. The module's path is cut after
// its last slash and the file name appended; a path cut short by the buffer counts as not found.
bool FileInOwnFolder(const char* file)
{
    char own[MAX_PATH];
    const DWORD n = GetModuleFileName(static_cast<HMODULE>(ModuleHandle()), own, sizeof own);
    if (n == 0 || n >= sizeof own) return false;
    std::string folder(own, n);
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    const auto host = path::Resolve(folder + file);
    std::error_code ec;
    // With the error code argument a file system error gives false instead of an exception, which
    // must not leave a spooler callback.
    return host && std::filesystem::is_regular_file(*host, ec);
}

void UpdateWatermarkFile(HANDLE printer)
{
    char windows[MAX_PATH];
    const UINT n = GetWindowsDirectory(windows, sizeof windows);
    if (n == 0 || n >= sizeof windows) return;
    const std::string file = std::string(windows, n) + "\\" + kWatermarkFile;
    // The merge comes first, so the title test below sees the file as the merge leaves it.
    MergeMasterWatermarks(file);
    char first[8];
    // Only whether title "0" has any text matters, so eight bytes are enough even for a longer
    // title.
    if (GetPrivateProfileString(kWatermarkTitles, "0", "", first, sizeof first, file.c_str()) > 0) return;
    const std::string section = Narrow(GetWatermarkSection(printer));
    // A null value deletes the key. With no title 0 in the file, the printer's Current entry is
    // removed.
    if (!section.empty()) WritePrivateProfileString(section.c_str(), "Current", nullptr, file.c_str());
}

void SetHelpFolder()
{
    DWORD needed = 0;
    // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the byte count in `needed`.
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed) || needed == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    }
    // `needed` counts bytes: 60 gives 30 characters, plus one that stays zero and ends the string
    // in any case.
    std::vector<WCHAR> dir(needed / sizeof(WCHAR) + 1);
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir.data()), needed, &needed)) return;
    const std::string value = Narrow(dir.data()) + "\\2";
    HKEY key = nullptr;
    // A writable array, because RegCreateKeyEx takes the class name as a non-const string.
    char folderClass[] = "Folder";
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHelpKey, 0, folderClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes the terminating null, hence the + 1.
    RegSetValueEx(key, kHelpValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

}  // namespace

void WriteSplLang(WORD index, bool force)
{
    LONG locale = kDefaultLocale;
    for (const LocaleRow& r : kLocales)
        if (r.index == index) locale = r.locale;
    char value[16];
    std::snprintf(value, sizeof value, "%ld", long(locale));
    // The helper's section is its program name without the extension.
    std::string section = kHelperProgram;
    if (const size_t dot = section.rfind('.'); dot != std::string::npos) section.resize(dot);
    // Without `force` any nonzero number already there is kept. A missing entry, 0 or text that is
    // no number reads as 0 and is written over.
    if (!force && GetProfileInt(section.c_str(), kSplLangKey, 0) != 0) return;
    WriteProfileString(section.c_str(), kSplLangKey, value);
}

// Reads the record, raises its version and size if it is older, and writes it back even when
// nothing was raised. The record belongs to this function and is freed whether or not the write
// succeeds. A record of a newer version keeps its number.
BOOL UpgradePrinterData(HANDLE printer, const PrinterDescription* image)
{
    PrinterDataRecord* record = ReadStoredPrinterData(printer, image);
    if (!record) return FALSE;
    // The read record is already a zeroed 108-byte copy of at most the stored bytes.
    if (record->version < kPrinterDataVersion) {
        record->version = kPrinterDataVersion;
        record->size = kPrinterDataSize;
    }
    // Not forced, so an upgrade leaves a language already set alone.
    WriteSplLang(kDefaultLanguageIndex, false);
    const bool written = WritePrinterDataRecord(printer, *record);
    FreePrinterDataRecord(record);
    return written ? TRUE : FALSE;
}

BOOL RepairTrayFormTable(HANDLE printer)
{
    DWORD size = 0;
    BYTE* table = ReadPrinterDataValue(printer, &size, kPairTrayForm);
    // No stored table is no failure: there is nothing to rewrite.
    if (!table) return TRUE;
    // Frees the table on each of the returns below.
    struct Free {
        BYTE* p;
        ~Free() { FreePrinterDataValue(p); }
    } keep{table};
    // Current: its size word, then entries with flags that end on the end mark.
    if (size >= 4 && LoadWord(table) == size && WalksToEnd(table, size, 2, true, nullptr)) return TRUE;
    DWORD entries = 0;
    if (!WalksToEnd(table, size, 0, false, &entries)) return FALSE;  // damaged: left as it is
    // Two bytes for the size word and two for each entry's flag: the 14-byte table with one entry
    // becomes 14 + 2 + 2 = 18.
    const DWORD newSize = size + 2 + 2 * entries;
    // The size has to fit the 16-bit word at the start of the table.
    if (newSize > 0xFFFF) return FALSE;
    // Zero-filled, so the flags and the end mark need no writing of their own.
    std::vector<BYTE> out(newSize, 0);
    StoreWord(out.data(), WORD(newSize));
    DWORD from = 0, to = 2;
    for (DWORD e = 0; e < entries; ++e) {
        for (int s = 0; s < 3; ++s) {
            // Copies one string with its terminator. There is no bounds check here because
            // WalksToEnd has already proved that every string of these entries ends inside the
            // table. In the 18-byte example `to` finishes at 16, and the two zero bytes left are
            // the end mark.
            do {
                out[to] = table[from];
                out[to + 1] = table[from + 1];
                to += 2;
                from += 2;
            } while (LoadWord(table + from - 2) != 0);
        }
        to += 2;  // the flag, 0
    }
    return WriteTrayFormTable(printer, out.data(), newSize) ? TRUE : FALSE;
}

LONG SetUserModeDriver(HANDLE printer)
{
    // The byte count is that of the whole array, terminating null included.
    return LONG(SetPrinterDataW(printer, kUserModeDriverValue, REG_SZ, reinterpret_cast<const BYTE*>(kUserModeDriver),
                                DWORD(sizeof kUserModeDriver)));
}

// Adds the processor to the system first and then names it in the printer's settings, since a
// printer can only be given a processor that is installed. Each failing step ends the work with
// its error code.
DWORD InstallPrintProcessor(HANDLE printer)
{
    std::vector<std::uint64_t> buffer(kProcessorBuffer / 8);
    DWORD needed = 0, count = 0;
    // A list that does not fit the buffer fails here too, and its error is returned.
    if (!EnumPrintProcessorsW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(buffer.data()), kProcessorBuffer, &needed,
                              &count))
        return GetLastError();
    const auto* list = reinterpret_cast<const PRINTPROCESSOR_INFO_1W*>(buffer.data());
    bool present = false;
    for (DWORD i = 0; i < count && !present; ++i) {
        std::string name = list[i].pName ? Narrow(list[i].pName) : std::string();
        // Folds ASCII capitals only, so a processor listed as "Saldren" matches the lower-case
        // constant.
        for (char& ch : name) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        present = name == kMakerProcessor;
    }
    if (!present && !AddPrintProcessorA(nullptr, nullptr, kMakerProcessorFile, kMakerProcessor)) return GetLastError();
    // SetPrinterW at level 2 sets the printer's settings as a whole, so the present ones are read
    // and only the fields below are changed.
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return GetLastError();
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(info.get());
    // A writable string, as pPrintProcessor is not const. It has to live until SetPrinterW
    // returns, because the structure only points to it.
    std::u16string processor = u"saldren";
    p->pPrintProcessor = processor.data();
    p->pDevMode = nullptr;  // kept as it is
    return SetPrinterW(printer, 2, info.get(), 0) ? ERROR_SUCCESS : GetLastError();
}

BOOL RunUpgradePrinter(DWORD level, BYTE* upgradeInfo)
{
    const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(upgradeInfo);
    // A level other than 1, null information, a null name and a refused open all end in
    // ERROR_INVALID_PARAMETER.
    HANDLE printer = level == 1 && info ? OpenWithAllAccess(info->pPrinterName) : nullptr;
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BOOL result = FALSE;
    if (PrinterDescription* image = LoadDescriptionForPrinter(printer, false)) {
        {
            // The lock covers the forms, the record and the table together, and the inner block
            // lets it go before the description is released.
            std::lock_guard lock(ConfigLock());
            RefreshDescriptionForms(printer, image);
            // The tray table is touched only when the record was written; either failure makes the
            // upgrade FALSE.
            result = UpgradePrinterData(printer, image) && RepairTrayFormTable(printer);
        }
        ReleaseDescription(image);
    }
    ClosePrinter(printer);
    return result;
}

// FALSE comes back only when the spooler library or one of its two functions cannot be had.
// Failures of the single steps, and of opening the printer, do not change the TRUE at the end.
BOOL RunPrinterEvent(WCHAR* printerName, int event)
{
    if (event != PRINTER_EVENT_INITIALIZE && event != PRINTER_EVENT_CACHE_REFRESH) return TRUE;
    HMODULE spooler = nullptr;
    using RevertFn = HANDLE (*)();
    using ImpersonateFn = BOOL (*)(HANDLE);
    ImpersonateFn impersonate = nullptr;
    HANDLE token = nullptr;
    if (event == PRINTER_EVENT_CACHE_REFRESH) {
        spooler = LoadLibrary("spoolss.dll");
        if (!spooler) return FALSE;
        auto revert = reinterpret_cast<RevertFn>(GetProcAddress(spooler, "RevertToPrinterSelf"));
        impersonate = reinterpret_cast<ImpersonateFn>(GetProcAddress(spooler, "ImpersonatePrinterClient"));
        if (!revert || !impersonate) {
            FreeLibrary(spooler);
            return FALSE;
        }
        // Drops the client's identity for the work below. The token returned is what gives it
        // back, so every path from here on must reach the impersonate call.
        token = revert();
    }
    HANDLE printer = nullptr;
    // The initialise event needs full access to write the record; the cache refresh opens with the
    // default access.
    const bool opened = event == PRINTER_EVENT_INITIALIZE ? (printer = OpenWithAllAccess(printerName)) != nullptr
                                                          : OpenPrinterW(printerName, &printer, nullptr);
    if (opened) {
        bool userMode = false;
        if (PrinterDescription* image = LoadDescriptionForPrinter(printer, false)) {
            if (event == PRINTER_EVENT_INITIALIZE) UpgradePrinterData(printer, image);
            // Taken out before the description is released, as it is needed afterwards.
            userMode = DescView(image).Header().addUMPD != 0;
            ReleaseDescription(image);
        }
        // The driver is named for the printer only if the description asks for it and its file
        // lies beside this module.
        if (userMode && FileInOwnFolder(kUserModeDriverFile)) SetUserModeDriver(printer);
        InstallPrintProcessor(printer);
        UpdateWatermarkFile(printer);
        SetHelpFolder();
        ClosePrinter(printer);
    }
    if (event == PRINTER_EVENT_CACHE_REFRESH) {
        // The client's identity is restored before the library is freed, because `impersonate`
        // points into that library.
        if (token) impersonate(token);
        FreeLibrary(spooler);
    }
    return TRUE;
}

}  // namespace quorvel::driver::ui
