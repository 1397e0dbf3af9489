// The spooler's files under <root>/spool/nt: one text file per printer and per
// driver, one for the added forms, one for the added print processors, and a
// folder of held jobs per printer. Each file starts with the line
// "quorvel-spooler <kind> 1" and holds "key value" lines whose values are
// escaped (every byte outside '!'..'~', and '%', as %XX), so a file is plain
// ASCII and a name never reaches another folder. Changes are made under one
// lock file and saved through a temporary file and a rename; reads take no lock.
// Each process keeps the records it has read, parsed, while the store's folders
// are unchanged (any write, by any process, is seen by the next call).
#pragma once

#include "quorvel/core/storelock.h"
#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::spooler::nt::store {

struct PrinterRecord {
    std::u16string name, port, driver, processor, datatype;
    DWORD attributes = 0;
    std::vector<BYTE> devmode;  // none when empty
};

struct DriverRecord {
    std::u16string name, environment, driverPath, dataFile, configFile, helpFile, monitor, datatype;
    std::vector<std::u16string> dependentFiles;
    DWORD version = 0;
};

struct FormRecord {
    std::u16string name;
    DWORD flags = 0;
    LONG cx = 0, cy = 0, left = 0, top = 0, right = 0, bottom = 0;
};

struct ProcessorRecord {
    std::u16string name, file;
};

struct JobRecord {
    DWORD id = 0;
    std::u16string printer, document, status;
    std::vector<BYTE> devmode;
};

// Text of each file, and its reader: false when the text is damaged.
std::string FormatPrinter(const PrinterRecord& r);
bool ParsePrinter(std::string_view text, PrinterRecord* r);
std::string FormatDriver(const DriverRecord& r);
bool ParseDriver(std::string_view text, DriverRecord* r);
std::string FormatForms(const std::vector<FormRecord>& forms);
bool ParseForms(std::string_view text, std::vector<FormRecord>* forms);
std::string FormatProcessors(const std::vector<ProcessorRecord>& processors);
bool ParseProcessors(std::string_view text, std::vector<ProcessorRecord>* processors);
std::string FormatJob(const JobRecord& r);
bool ParseJob(std::string_view text, JobRecord* r);
std::string FormatCounter(DWORD next);
bool ParseCounter(std::string_view text, DWORD* next);

// Names compared without case: ASCII and Latin-1 letters.
std::u16string Fold(std::u16string_view name);
bool SameName(std::u16string_view a, std::u16string_view b);
// A name as one safe file-name component (folded and escaped).
std::string FileKey(std::u16string_view name);

std::filesystem::path Dir();
std::filesystem::path PrinterFile(std::u16string_view name);
std::filesystem::path DriverFile(std::u16string_view name);
std::filesystem::path FormsFile();
std::filesystem::path ProcessorsFile();
std::filesystem::path JobIdFile();
std::filesystem::path JobDir(std::u16string_view printer);

// Reads a whole file: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or ERROR_CANTREAD.
DWORD ReadFile(const std::filesystem::path& path, std::string* text);
// Replaces a file through a temporary file (fsync, rename); creates its folder.
DWORD WriteFile(const std::filesystem::path& path, std::string_view text);

// A record file read and parsed: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_BADDB.
template <class Record>
DWORD Load(const std::filesystem::path& path, bool (*parse)(std::string_view, Record*), Record* r)
{
    std::string text;
    if (DWORD e = ReadFile(path, &text)) return e;
    return parse(text, r) ? ERROR_SUCCESS : ERROR_BADDB;
}

// One look at the store's change watch, for the record reads of one call: a
// record read before and unchanged since comes from the process's cache.
// Answers as Load does, with the record shared and never changed.
class Snapshot {
public:
    Snapshot();
    DWORD Printer(std::u16string_view name, std::shared_ptr<const PrinterRecord>* r);
    DWORD Driver(std::u16string_view name, std::shared_ptr<const DriverRecord>* r);
    DWORD Forms(std::shared_ptr<const std::vector<FormRecord>>* forms);
    DWORD Processors(std::shared_ptr<const std::vector<ProcessorRecord>>* processors);

private:
    std::uint64_t dirCount_ = 0;  // which store folder the look was at
    std::uint64_t stamp_ = 0;     // 0: nothing cached, every record read from its file
};

// The exclusive lock of every change, for the life of the object: the
// platform's store lock on the store's lock file. One that cannot be taken
// says the lock file and the cause on stderr; its change is refused.
class Lock : public quorvel::file::StoreLock {
public:
    Lock();
};

}  // namespace quorvel::spooler::nt::store
