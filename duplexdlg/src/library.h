// The library's own values: what the Part of every call leaves for the next
// one in this process (the current picture, group and devmode), the settings
// read at attach, the classes registered and the warning in progress. The
// exports work on the one object of the library; tests make their own.
#pragma once

#include "settings.h"

#include "quorvel/core/localmem.h"
#include "quorvel/core/module.h"
#include "quorvel/core/strings.h"

#include <filesystem>
#include <string>

namespace quorvel::duplexdlg {

enum BitmapClass : int {
    kDuplexClass = 0,  // FRegisterBitmapControl
    kManualClass = 1,  // FRegisterBitmapControlMP
    kBitmapClassCount = 2,
};
inline constexpr const char* kBitmapClassNames[kBitmapClassCount] = {"Ostrel97KBitClass", "QvManualDupClass"};

inline constexpr char kStringFile[] = "wistal.str";
inline constexpr char kPictureFolder[] = "wistal-pictures";
enum : WORD { kStringLanguage = 0x0804 };

struct Library {
    HINSTANCE instance = nullptr;
    DialogSettings settings;
    quorvel::strings::Table strings;
    std::filesystem::path pictures;  // the folder of the pictures

    std::string currentPicture;  // empty: none yet
    int currentGroup = 0;
    HLOCAL devmode = nullptr;
    DWORD value = 0;
    HINSTANCE registered[kBitmapClassCount] = {};  // per class: the instance it was registered under
    bool closed = false;                           // the warning's button was pressed
    std::string title;                             // the warning's, ANSI bytes
};

// The library's one object (the exports' process-wide values).
Library& TheLibrary();

// Process attach: keeps the module, reads the settings, and finds the string
// table and the pictures beside the library.
void Attach(Library& lib, HINSTANCE module);

}  // namespace quorvel::duplexdlg
