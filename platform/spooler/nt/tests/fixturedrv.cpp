// A printer driver's configuration library for testing the spooler stand-in:
// every entry writes a line with its arguments to $FIXTURE_DRIVER_LOG and
// answers from the environment:
//   FIXTURE_DRIVER_QUERY        "TRUE" (the default) or "FALSE <reason>" for DevQueryPrintEx
//   FIXTURE_DRIVER_DEVMODE      a file whose bytes are the devmode handed back
//   FIXTURE_DRIVER_IMPERSONATE  set: a cache-refresh event runs as the spooler,
//                               through spoolss.dll's calls bound by name
//   FIXTURE_DRIVER_WRITE        a printer-data value the events and the upgrade
//                               write (REG_DWORD 4096) through a handle opened
//                               without defaults
#include "quorvel/core/codepage.h"
#include "quorvel/core/module.h"
#include "quorvel/cpsui/compstui.h"
#include "quorvel/spooler/nt/spoolnt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers every size query, unless DrvConvertDevMode finds a devmode file, and caps what the two
// document property calls copy.
constexpr LONG kDevmodeSize = 772;

std::mutex g_lock;

// Reads the variable on every call, so a changed path takes effect with the next line, and without
// one nothing is logged. Opening to append and closing each time puts the line in the file before
// the call returns; the lock keeps threads of one process from interleaving.
void Log(const std::string& line)
{
    const char* path = std::getenv("FIXTURE_DRIVER_LOG");
    if (!path) return;
    std::lock_guard<std::mutex> g(g_lock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A null string logs as "(null)", which keeps it apart from an empty one.
std::string U(const WCHAR* s) { return s ? quorvel::codepage::Utf16ToUtf8(s) : std::string("(null)"); }

// Logs only the size a devmode claims, its public part plus the driver's extra bytes, never its
// contents.
std::string Devmode(const DEVMODEW* dm)
{
    return dm ? std::to_string(dm->dmSize + dm->dmDriverExtra) + " bytes" : std::string("none");
}

// The printer a handle stands for, read back through the spooler.
std::string PrinterOf(HANDLE h)
{
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    // 64-bit words align the buffer for the structure's pointers. The + 1 covers the remainder and
    // keeps the buffer from being empty: 100 bytes needed give 13 words, or 104 bytes.
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    // A failure becomes part of the log line instead of stopping the entry that is logging.
    if (!GetPrinterW(h, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
        return "(GetPrinterW " + std::to_string(GetLastError()) + ")";
    return U(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPrinterName);
}

// An empty result means there is no fixture devmode, whether the variable is unset, the file can't
// be read or it has no bytes. Callers then fall back to the input or to the fixed size.
std::vector<BYTE> DevmodeToHandBack()
{
    const char* path = std::getenv("FIXTURE_DRIVER_DEVMODE");
    if (!path) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Fills an output devmode of `room` bytes: the fixture's devmode, else the input's.
void HandBack(DEVMODEW* out, const DEVMODEW* in, std::size_t room)
{
    std::vector<BYTE> bytes = DevmodeToHandBack();
    if (bytes.empty() && in) {
        const BYTE* p = reinterpret_cast<const BYTE*>(in);
        bytes.assign(p, p + in->dmSize + in->dmDriverExtra);
    }
    // Copies the smaller of the two sizes; bytes of the output beyond that stay as the caller left
    // them. With neither a file nor an input nothing is written.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size() < room ? bytes.size() : room);
}

// Does nothing without the variable, and logs nothing if the printer can't be opened. Otherwise
// the line carries the result code, so a refused write shows in the log too.
void WriteValue(const WCHAR* printer)
{
    const char* value = std::getenv("FIXTURE_DRIVER_WRITE");
    if (!value) return;
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer, &h, nullptr)) return;
    std::u16string name = quorvel::codepage::Utf8ToUtf16(value);
    DWORD memory = 4096;
    DWORD rc = SetPrinterDataW(h, name.c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&memory), 4);
    Log("SetPrinterDataW " + std::string(value) + " " + std::to_string(rc));
    ClosePrinter(h);
}

}  // namespace

extern "C" {

QUORVEL_EXPORT BOOL DllInitialize(HANDLE, ULONG reason, void*)
{
    Log("DllInitialize " + std::to_string(reason));
    return TRUE;
}

QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR* printerName, int event, DWORD flags, LPARAM param)
{
    // Logged before any write, so the event's line comes ahead of the SetPrinterDataW line it
    // causes.
    Log("DrvPrinterEvent " + U(printerName) + " " + std::to_string(event) + " " + std::to_string(flags) + " " +
        std::to_string(param));
    if (event == PRINTER_EVENT_CACHE_REFRESH && std::getenv("FIXTURE_DRIVER_IMPERSONATE")) {
        HMODULE spooler = LoadLibrary("spoolss.dll");
        auto revert = reinterpret_cast<HANDLE (*)()>(GetProcAddress(spooler, "RevertToPrinterSelf"));
        auto impersonate = reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(spooler, "ImpersonatePrinterClient"));
        if (!revert || !impersonate) return FALSE;
        // The write has to fall between these two calls to run as the spooler; the token from the
        // first restores the client in the second. The library is freed last because both pointers
        // lead into it.
        HANDLE token = revert();
        WriteValue(printerName);
        impersonate(token);
        FreeLibrary(spooler);
        return TRUE;
    }
    // Other events are only logged.
    if (event == PRINTER_EVENT_INITIALIZE || event == PRINTER_EVENT_CACHE_REFRESH) WriteValue(printerName);
    return TRUE;
}

QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* info)
{
    auto* up = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(info);
    Log("DrvUpgradePrinter " + std::to_string(level) + " " + (up ? U(up->pPrinterName) : "(null)") + " " +
        (up ? U(up->pOldDriverDirectory) : "(null)"));
    if (up) WriteValue(up->pPrinterName);
    return TRUE;
}

QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info)
{
    Log("DevQueryPrintEx " + PrinterOf(info->hPrinter) + " level " + std::to_string(info->Level) + " devmode " +
        Devmode(info->pDevMode) + " buffer " + std::to_string(info->cchErrorStr));
    const char* answer = std::getenv("FIXTURE_DRIVER_QUERY");
    if (!answer || std::strncmp(answer, "FALSE", 5) != 0) return TRUE;
    // "FALSE" alone gives an empty reason; with a space after it, the text starts at the seventh
    // character.
    std::u16string reason = quorvel::codepage::Utf8ToUtf16(answer[5] == ' ' ? answer + 6 : "");
    // Leaves room for the terminator. The reason "no paper" (8 characters) in a buffer of 5 is cut
    // to "no p", while cchNeeded still reports 9, the full length with its terminator.
    std::size_t n = reason.size() < info->cchErrorStr ? reason.size() : info->cchErrorStr - 1;
    std::memcpy(info->pszErrorStr, reason.data(), n * sizeof(WCHAR));
    info->pszErrorStr[n] = 0;
    info->cchNeeded = DWORD(reason.size() + 1);
    return FALSE;
}

QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode)
{
    Log("DrvDocumentProperties window " + std::to_string(window) + " printer " + PrinterOf(printer) + " device " +
        U(deviceName) + " out " + (out ? "yes" : "none") + " in " + Devmode(in) + " mode " + std::to_string(mode));
    // Mode 0 or a missing output asks for the size only. Past this point the output must hold
    // kDevmodeSize bytes, as no parameter gives its length.
    if (mode == 0 || !out) return kDevmodeSize;
    HandBack(out, in, kDevmodeSize);
    return 1;
}

QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in)
{
    Log("DrvAdvancedDocumentProperties window " + std::to_string(window) + " printer " + PrinterOf(printer) +
        " device " + U(deviceName) + " out " + (out ? "yes" : "none") + " in " + Devmode(in));
    // No mode here: the missing output alone marks a size query.
    if (!out) return kDevmodeSize;
    HandBack(out, in, kDevmodeSize);
    return TRUE;
}

// Without an output buffer each list still returns its count, so a caller can ask first, allocate,
// and call again.
QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode)
{
    Log("DrvDeviceCapabilities printer " + PrinterOf(printer) + " device " + U(deviceName) + " code " +
        std::to_string(capability) + " output " + (output ? "yes" : "none") + " devmode " + Devmode(devmode));
    auto* b = static_cast<BYTE*>(output);
    switch (capability) {
        case 2: {  // DC_PAPERS: Letter and A4
            const WORD papers[] = {1, 9};
            if (b) std::memcpy(b, papers, sizeof papers);
            return 2;
        }
        case 3: {  // DC_PAPERSIZE, tenths of a millimetre
            // Width and height pairs in the order of the codes above: 215.9 x 279.4 mm, then 210 x
            // 297 mm. The result counts papers, not numbers, hence 2.
            const LONG sizes[] = {2159, 2794, 2100, 2970};
            if (b) std::memcpy(b, sizes, sizeof sizes);
            return 2;
        }
        case 16: {  // DC_PAPERNAMES, 64 characters each
            if (b) {
                // Each name takes 128 bytes, 64 two-byte characters. Clearing first supplies the
                // terminators, since the copies below bring only the letters.
                std::memset(b, 0, 2 * 128);
                std::memcpy(b, u"Letter", 12);
                std::memcpy(b + 128, u"A4", 4);
            }
            return 2;
        }
        case 14:  // DC_FILEDEPENDENCIES: none
            if (b) std::memset(b, 0, 128);
            return 0;
        // Remaining codes up to 18 answer with their own number, so 7 returns 7; higher ones give
        // -1, for unsupported.
        default: return capability <= 18 ? capability : DWORD(-1);
    }
}

QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t window, HANDLE printer)
{
    Log("PrinterProperties window " + std::to_string(window) + " printer " + PrinterOf(printer));
    return TRUE;
}

// The printer sheet's function: the request's flags at the start, then no sheet.
QUORVEL_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM)
{
    // Only the init request is logged; other reasons get the same -1 without a line.
    if (!info || info->Reason != PROPSHEETUI_REASON_INIT) return -1;
    const auto* header = reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit);
    Log("DrvDevicePropertySheets flags " + std::to_string(header ? header->Flags : 0) + " printer " +
        (header ? PrinterOf(header->hPrinter) : std::string("none")) + " name " +
        (header && header->pszPrinterName ? U(header->pszPrinterName) : std::string("none")));
    return -1;
}

QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    Log("DrvConvertDevMode " + U(printerName) + " in " + Devmode(in) + " out " + (out ? "yes" : "none") + " size " +
        (size ? std::to_string(*size) : "(null)") + " mode " + std::to_string(mode));
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> back = DevmodeToHandBack();
    // The file's length counts when there is one, so a devmode longer than kDevmodeSize is handed
    // back whole here.
    LONG needed = back.empty() ? kDevmodeSize : LONG(back.size());
    // Reports the size and fails, so the caller can retry: without a file, a size of 500 comes
    // back as 772, and a second call with 772 succeeds.
    if (!out || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    HandBack(out, in, std::size_t(needed));
    *size = needed;
    return TRUE;
}

}  // extern "C"
