// Uninstall, and the script copies an install leaves in the system directory
// so that a later run started with the private INI's path can remove it.
#pragma once

#include "copy_engine.h"
#include "setup_state.h"

#include <string>

namespace quorvel::installer {

// The private INI's copies of INSTALL.INF ("1") and of the printer INF ("2").
std::string ScriptCopyName(const Installer& in, char which);
// An uninstall start: the earlier install's scripts restored (false after its message).
bool StartUninstall(Installer& in);
void SaveScriptCopies(Installer& in);
void DeleteScriptCopies(Installer& in, bool withPrivate);

// Marks the listed models a local printer uses: their count (model 0 and 1 when none).
int MarkInstalledModels(Installer& in, int n);
// 0 failure, 1 files deleted, 2 files kept (not every installed model chosen).
int RemoveModelFiles(Installer& in);
// The chosen model's driver files into the file table: 1, 2 (no printer or no
// driver data), 0 (the table is full).
int CollectDriverFiles(Installer& in, int model);
int DeleteRecordedFiles(Installer& in, const CopyCallback& callback);
void RestoreIniEntries(Installer& in, int r);
// 1 when the model's printers and driver are gone.
int DeleteModelPrinters(Installer& in, int model);
// The monitor DLL of [Printer1]'s LanguageMonitor line, or empty.
std::string GetLanguageMonitorDll(const Installer& in);
// The hardware id of a model of the manufacturer line in use.
std::string ModelHardwareId(const Installer& in, const char* manufacturer, int model);
// Whether a [DEL.WIN.INI] text names the model: not empty and beginning with it.
bool MatchesModel(std::string_view model, std::string_view text);

}  // namespace quorvel::installer
