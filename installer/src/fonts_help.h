// The two optional file sets after the driver: TrueType fonts by group and
// the interactive troubleshooting help tool. The user picks a folder
// (DIRECTORY), the groups with the room they need (FONT, with KEIKOKU when
// the room is short and CHANGE for another folder), and the copy engine
// copies the groups' files.
#pragma once

#include "setup_state.h"

#include <string>
#include <vector>

namespace quorvel::installer {

enum class FolderPurpose { kFonts, kInteractive };

inline constexpr int kFolderEdit = 117;
inline constexpr int kGroupList = 110;
inline constexpr int kFontHelpButton = 111;
inline constexpr size_t kGroupListMax = 256;

// What the FONT dialog and its helpers share for one phase.
struct SpaceState {
    FolderPurpose purpose = FolderPurpose::kFonts;
    std::string groupList;  // "A,B_C": the chosen groups, blanks as "_"
    unsigned long long fontFree = 0, windowsFree = 0;
    unsigned long long fontNeed = 0, windowsNeed = 0;
    bool sameDrive = true;
};

// The typed folder settled in fontPath and entered (created when missing).
bool ValidateTargetFolder(Installer& in, const std::string& typed);
// The folder DIRECTORY proposes.
std::string ProposedFolder(Installer& in, FolderPurpose purpose);
// DIRECTORY: 1 with the folder settled, 0 when the user gave up.
int RunDirectory(Installer& in, FolderPurpose purpose);
// FONT (and its help-tool form): 1 with the groups in state.groupList, 0.
int RunFontDialog(Installer& in, SpaceState& state);
// The free bytes of a path's drive; false when the drive cannot be read.
bool DriveFree(const std::string& path, unsigned long long& bytes);
// Free bytes as the dialog shows them: thousands, "0" below 1000.
std::string ShowThousands(unsigned long long bytes);
// The needs of the chosen groups into state.
void UpdateNeededSpace(Installer& in, SpaceState& state);
// The groups' files into the file table from entry 0, disk by disk.
bool BuildGroupTable(Installer& in, const std::string& groupList, const std::string& suffix, char kind);
// The help tool's folder into ranvela.ini, when the script names its device.
void WriteVideoIniDir(Installer& in, const std::string& scriptCopy);
bool PrepareInteractiveHelp(Installer& in);

void RunFontsPhase(Installer& in);
void RunInteractivePhase(Installer& in);

// The groups of a list value ("_" shown as a blank).
std::vector<std::string> SplitGroups(std::string_view value);

}  // namespace quorvel::installer
