// The Windows 95 spooler's store under <root>/spool95/: one file per table
// (monitors, printers, drivers, processors), one row a line, fields split at
// "|". A file whose rows do not all read is reported as damaged and never
// saved over from that read.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::spooler::win95::store {

struct MonitorRow {
    std::string name, environment, dll;
};

struct PrinterRow {
    std::string name, port, driver;
    std::string processor = "WinPrint";
    std::string datatype = "RAW";
    DWORD attributes = 0;
    DWORD priority = 1;
    DWORD defaultPriority = 1;
};

struct DriverRow {
    std::string name, environment;
    DWORD version = 0;
    std::string driver, data, config, help, monitor, datatype;
    std::vector<std::string> dependent;
};

struct ProcessorRow {
    std::string name, environment, dll;
};

// The rows of a table's text; false when any row does not read or the last
// one lacks its line end (out is then left as it was). A printer row of two fields (name and port, the old form)
// reads with the defaults of the rest.
bool ParseMonitors(std::string_view text, std::vector<MonitorRow>& out);
bool ParsePrinters(std::string_view text, std::vector<PrinterRow>& out);
bool ParseDrivers(std::string_view text, std::vector<DriverRow>& out);
bool ParseProcessors(std::string_view text, std::vector<ProcessorRow>& out);

std::string Format(const std::vector<MonitorRow>& rows);
std::string Format(const std::vector<PrinterRow>& rows);
std::string Format(const std::vector<DriverRow>& rows);
std::string Format(const std::vector<ProcessorRow>& rows);

// Whether a text can be one field of a row (no "|" and no line break); a
// dependent file's name may hold no "," either.
bool Storable(std::string_view field);
bool StorableName(std::string_view dependent);

// The table files, read whole (a missing file is an empty table) and saved
// through a temporary file and a rename; false with *error saying
// "PATH: CAUSE" when the file does not read (a folder, a failed read) or
// cannot be saved (the old one is kept).
std::filesystem::path Dir();
bool ReadText(const char* table, std::string& text, std::string* error);
bool SaveText(const char* table, const std::string& text, std::string* error);

// Changes are made one at a time across processes: the platform's store
// lock on the store's lock file, held for a read, change and save of the
// tables. A change that finds it not held changes nothing and is refused
// with error() ("PATH/lock: Is a directory") and code().
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const;
    std::string error() const;
    DWORD code() const;
};

}  // namespace quorvel::spooler::win95::store
