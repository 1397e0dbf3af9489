// The copy engine: walks the file table, switches source disks (stepping
// through sibling disk folders, asking for a disk when its tag is missing),
// expands compressed files while copying, asks before replacing a newer
// installed file or an installed font, registers fonts, adds VxDs to
// SYSTEM.INI and records every copied file in the private INI.
#pragma once

#include "setup_state.h"

#include <functional>
#include <string>

namespace quorvel::installer {

enum CopyEvent : int { kCopyFile = 2, kCopyStart = 5, kCopyEnd = 6 };
inline constexpr int kCopyValueName = 0;
inline constexpr int kCopyValueDone = 100;
// CONFIRMDLG ends with the id of the button pressed: Yes IDOK, Cancel IDCANCEL, these two
// of its own (No is button 4, not IDNO).
inline constexpr int kYesToAll = 1004;
inline constexpr int kConfirmNo = 4;

using CopyCallback = std::function<void(int event, int value, const std::string& name)>;

// True when every active entry was handled. A stop while copyState.driverCopy
// sets result 1; other stops leave the result as it is.
bool CopyFileTable(Installer& in, const CopyCallback& callback);
// The callback the phases pass: the progress dialog through the dialog host.
CopyCallback CopyProgressCallback(Installer& in);
bool CheckDiskSpace(Installer& in, bool withWriteTest, int whichDrive);
int CheckNewerInstalledFiles(Installer& in, int entry);
bool IsInstalledFileNewer(const Installer& in, std::string_view name);
bool EnsureDirectory(Installer& in, std::string_view path);
// The text of the replace question for a newer installed file.
std::string VerCheckText(const Installer& in, int entry);
// "" without a version block, else text 145 and the version by versionType.
std::string GetVersionText(const Installer& in, const std::string& path);
// PromptForDisk: a box of text 128 and the disk label.
void PromptForDisk(Installer& in, const std::string& label);
int ConfirmCancel(Installer& in);

// The script copy before it is parsed: an expanding copy; any failure deletes
// the target and shows "INSTALL.INF" and text 132, whatever script it was.
bool CopyScriptFile(Installer& in, const std::string& source, const std::string& target);
// The platform's own prompt for a missing file, for the rest of the run: a
// retry-or-cancel box naming the file and the folder looked in.
void InstallDiskPrompt(Installer& in);
void RemoveDiskPrompt();

inline constexpr const char* kFontsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// The wait cursor and the mouse held by the background while files are copied.
class BusyScope {
public:
    explicit BusyScope(Installer& in);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Installer& in_;
    Installer::SettledScope working_{false};
};

// Copies the file table with the wait cursor and the progress dialog (result
// 4 unless it is 5 already): whether the copy went through.
bool CopyWithProgress(Installer& in);

}  // namespace quorvel::installer
