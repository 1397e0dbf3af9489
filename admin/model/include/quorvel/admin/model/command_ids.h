// The administration program's command ids: what its menus, accelerators,
// toolbar and context menus send as WM_COMMAND, and what the update rules of
// its windows answer for. The framework's own commands keep the framework's ids.
#pragma once

namespace quorvel::admin::cmd {

// The ids, the framework's first, then the program's.
enum : int {
    // The framework's file, view, window and help commands.
    kFileNew = 57600,
    kFileOpen = 57601,
    kFileSave = 57603,
    kFileSaveAs = 57604,
    kFileMru1 = 57616,  // the recent files are 57616 to 57619
    kFileMru4 = 57619,
    kEditCopy = 57634,
    kEditCut = 57635,
    kEditPaste = 57637,
    kEditUndo = 57643,
    kAppAbout = 57664,
    kAppExit = 57665,
    kHelpFinder = 57667,
    kContextHelp = 57669,
    kHelp = 57670,
    kDefaultHelp = 57671,
    kNextPane = 57680,
    kPrevPane = 57681,
    kViewToolbar = 59392,
    kViewStatusBar = 59393,

    // The program's own.
    kSearch = 32771,
    kConfigure = 32772,
    kLoadFirmware = 32773,
    kGetStatus = 32775,
    kAddDevice = 32777,
    kDeleteDevice = 32778,
    kRefresh = 32780,
    kPreferences = 32782,
    kSetupUnconfigured = 32784,
    kHomePage = 32792,
    kConfigurePrinter = 32793,
    kShowIpx = 32794,
    kShowIp = 32795,
    kGoToList = 32796,
    kStatusProgram = 32797,
};

// Status-bar panes, named by the strings that size them.
enum : int { kPaneDevices = 114, kPaneUnconfigured = 115 };

// Menus and their popups.
enum : int { kMainMenu = 128, kContextMenus = 192, kListPopup = 0, kFilterPopup = 1, kToolbar = 209 };

// The splitter's panes: the filter tree in column 0, the device list in column 1.
enum : int { kPaneFirst = 0xE900, kFilterPane = kPaneFirst, kListPane = kPaneFirst + 1 };

}  // namespace quorvel::admin::cmd
