// What the spooler's modules share inside the library: open handles, the
// identity of the process and its threads, notes, the failure switch, and the
// packing of records and strings into a caller's buffer.
#pragma once

#include "quorvel/core/module.h"
#include "quorvel/spooler/nt/spoolnt.h"
#include "nt_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::spooler::nt::detail {

// An open handle. A printer handle's value is the printer-data store's handle
// of that printer, so the description library's user build reads its printer
// data through it directly.
struct Handle {
    bool server = false;
    std::u16string printer;  // the printer's own name (printer handles)
    DWORD access = 0;
    void* data = nullptr;  // the printer-data store's handle
};

// The most an identity may have, and whether `wanted` is within it.
DWORD MostAccess(Identity identity, bool server);
bool Allowed(Identity identity, DWORD wanted);

// Opens a handle on a printer whose record exists (or the server), without
// counting as a call of the API. Null with the last error.
HANDLE OpenHandle(const std::u16string* printer, DWORD access);
void CloseHandle(HANDLE h);
// A copy of a live handle; nullopt (ERROR_INVALID_HANDLE set) for any other value.
std::optional<Handle> Lookup(HANDLE h);

// Sets the last error and answers false, for the calls' many refusals.
inline bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// True when the failure switch fails this call (the last error is then set).
bool Injected();
// Records a refused call ("SetPrinterDataW FreeMem: 5") or an identity change.
void Note(std::string line);
void Refused(std::string_view call, std::u16string_view subject, DWORD error);

// The printer's record: ERROR_SUCCESS, ERROR_INVALID_PRINTER_NAME or ERROR_BADDB.
DWORD LoadPrinter(std::u16string_view name, store::PrinterRecord* r);
// The same from one look at the store, with the record shared (a call that reads several).
DWORD LoadPrinter(store::Snapshot& store, std::u16string_view name, std::shared_ptr<const store::PrinterRecord>* r);
DWORD LoadDriver(store::Snapshot& store, std::u16string_view name, std::shared_ptr<const store::DriverRecord>* r);
DWORD LoadDriver(std::u16string_view name, store::DriverRecord* r);
DWORD LoadForms(std::vector<store::FormRecord>* forms);
DWORD LoadProcessors(std::vector<store::ProcessorRecord>* processors);
bool ProcessorExists(std::u16string_view name, DWORD* error);

// Wide text helpers.
std::u16string Wide(const WCHAR* s);
std::u16string Wide(const char* ansi);
std::string Utf8(std::u16string_view s);
inline std::size_t WideBytes(std::u16string_view s) { return (s.size() + 1) * sizeof(WCHAR); }

// Fills a caller's buffer: records from the start, then blobs (devmodes), and
// strings from the end. Measure first with a null buffer, then fill.
class Packer {
public:
    Packer(BYTE* buffer, DWORD size) : buffer_(buffer), end_(size & ~DWORD(1)) {}
    // Bytes of the records area (rounded so a blob or string after it is aligned).
    static std::size_t Align(std::size_t n) { return (n + 7) & ~std::size_t(7); }
    BYTE* Blob(const BYTE* data, std::size_t size, std::size_t at);
    WCHAR* String(std::u16string_view s);
    WCHAR* MultiString(const std::vector<std::u16string>& list);

private:
    BYTE* buffer_;
    DWORD end_;
};
std::size_t MultiStringBytes(const std::vector<std::u16string>& list);

// The shared check of a buffer call: FALSE with ERROR_INSUFFICIENT_BUFFER when
// `needed` does not fit (and *pcbNeeded set), with ERROR_INVALID_PARAMETER for
// a missing buffer or count.
bool FitsBuffer(BYTE* buffer, DWORD size, std::size_t needed, DWORD* pcbNeeded);

// The devmode bytes of a caller's devmode pointer (none for null).
std::vector<BYTE> CopyDevmode(const DEVMODEW* dm);

// Loads the printer's driver (its config file, through the platform's loader;
// DllInitialize(module, 1, 0) once per process); null with the last error.
HMODULE LoadPrinterDriver(std::u16string_view printer, store::DriverRecord* driver = nullptr);
FARPROC DriverEntry(HMODULE module, const char* name);
BOOL CallPrinterEvent(std::u16string_view printer, int event);
BOOL CallUpgrade(std::u16string_view printer, std::u16string_view oldDriverDirectory);
// The folder of a driver file path ("C:\...\W32X86\2\X.DLL" -> "C:\...\W32X86\2").
std::u16string FolderOf(std::u16string_view windowsPath);

// Removes a printer's held jobs (DeletePrinter).
void DeleteJobsOf(std::u16string_view printer);
// Number of held jobs of a printer.
DWORD HeldJobCount(std::u16string_view printer);

}  // namespace quorvel::spooler::nt::detail
