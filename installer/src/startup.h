// The installer's start: the command line's forms, the single-instance test,
// the hand-off file, the run state read from the scripts and the private INI,
// and the clean-up at the end of the run.
#pragma once

#include "setup_state.h"

#include <string>

namespace quorvel::installer {

class Phases;

inline constexpr const char* kOtherMainClass = "WLInstallWClass";
inline constexpr size_t kHandOffRead = 512;

enum TextIdStartup : UINT {
    kTextAlreadyRunningCaption = kTextCaptionWarning,
    kTextBadHandOff = 170,
    kTextBadHandOffCaption = 171,
};

// The program's arguments as the platform passes a command line: joined by one blank.
std::string JoinCommandLine(int argc, char** argv);

// The start-up sequence; false after its one message box.
bool InitInstaller(Installer& in);
// The end of the run: the files the run leaves nowhere.
void CleanUpInstaller(Installer& in);
// The whole program: the quit code, 0 when start-up failed.
int WinMain(Installer& in, const std::string& commandLine, Phases* phases = nullptr);

}  // namespace quorvel::installer
