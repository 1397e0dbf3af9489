// The printer INF's models and the file table the copy engine walks.
#pragma once

#include "setup_state.h"

#include <optional>
#include <string>

namespace quorvel::installer {

// Whether the first model of the printer INF named by [OEM.INF] is installed.
bool FindInstalledOemModels(Installer& in);
// Fills the model list from line languageSlot of [Manufacturer]; the count, 0 on error.
int ListModels(Installer& in, const char* manufacturer, int languageSlot);
// The chosen model's copy sections into the file table, and its driver values.
bool BuildModelFileTable(Installer& in, const char* manufacturer, int languageSlot, int model);
bool AddCopyFilesSection(Installer& in, std::string_view section, int index);
// Value n of the driver value list, or none.
std::optional<std::string> GetDriverInfoValue(const Installer& in, int n);
// The n-th comma field (1-based) of a driver value.
std::string GetCommaField(std::string_view value, int n);
bool SortFileTableByDisk(Installer& in);
// Whether the file of that name in systemDir is held by another process.
bool IsFileInUse(const Installer& in, std::string_view name);
// Starts the status monitor again when it runs; its start result, or 0.
UINT RestartStatusMonitor(std::string_view name);

inline constexpr const char* kStatusMonitorFile = "Jessaly.EXE";
inline constexpr const char* kStatusMonitorClass = "Jessaly";

}  // namespace quorvel::installer
