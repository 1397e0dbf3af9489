// The console program's numbers: commands, update hints, dialog templates,
// controls, private messages and string ids.
#pragma once

#include "quorvel/ui/window.h"

namespace quorvel::console {

// Menu, toolbar and accelerator commands.
enum Command : int {
    ID_REFRESH = 32771,
    ID_PREFERENCES = 32772,
    ID_SEND_SETTINGS = 32773,
    ID_ADD_TO_TRAY = 32774,
    ID_FILE_OPEN = 32780,
    ID_FILE_SAVE = 32781,
    ID_FILE_SAVE_AS = 32782,
    ID_RESTORE = 32785,
    ID_HOME_PAGE = 32787,
    ID_ALWAYS_ON_TOP = 32790,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_DEFAULT_HELP = 57671,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// Update hints: the numbers UpdateAllViews carries to the views.
enum Hint : LPARAM {
    kHintToTray = 1001,
    kHintFromTray = 1002,
    kHintOverview = 2000,  // 2001 to 2006: the category pages
    kHintPrinterSetup = 2001,
    kHintPageSetup = 2002,
    kHintAdvancedSetup = 2003,
    kHintTraySetup = 2004,
    kHintControlPanel = 2005,
    kHintTime = 2006,
    kHintRefreshOff = 3600,
    kHintRefreshOn = 3601,
    kHintRefreshOffPassword = 3602,
    kHintRefreshOnPassword = 3603,
    kHintPreferencesCancelled = 3605,
    kHintSendCurrent = 3900,
    kHintSendQueued = 3901,
    kHintRedraw = 4949,
    kHintRefreshAll = 5963,
    kHintAutoRefresh = 5964,
};

// Resources: templates, menus, bitmaps, icons.
enum Resource : int {
    IDD_ABOUTBOX = 100,
    IDR_MAINFRAME = 128,
    IDD_PASSWORD = 132,
    IDD_PREFERENCES = 133,
    IDB_PRINTER = 134,
    IDB_PRINTER_SELECTED = 135,
    IDB_FOLDER_OPEN = 136,
    IDB_FOLDER = 137,
    IDR_TRAY_MENU = 151,
    IDI_LOCKED = 152,
    IDI_ALERT = 154,
    IDI_WARNING = 155,
    IDD_CONNECT = 170,
    IDD_CHANGE_PASSWORD = 206,
};

// Controls of the dialogs.
enum Control : int {
    IDC_CANCEL_BUTTON = 1005,
    IDC_EDIT_1012 = 1012,  // password; connect dialog's name; the refresh interval
    IDC_EDIT_1013 = 1013,  // retyped password; connect dialog's address
    IDC_EDIT_1014 = 1014,  // connect dialog's protocol; the interval's spin control
    IDC_STATE = 1015,
    IDC_ABOUT_TEXT = 1017,
    IDC_PASSWORD_OK = 1019,
    IDC_AUTO_REFRESH = 1021,
    IDC_PROMPT = 1033,
    IDC_CHANGE_PASSWORD = 1035,
};

// The connect worker's message to its dialog: 1 the check passed and the load
// begins, 0 the worker is done.
inline constexpr UINT WM_CONNECT_DONE = ui::WM_USER + 7;

// Console timers.
inline constexpr ui::UINT_PTR kRefreshTimer = 1;

// The string table's ids the program shows.
enum ProgramString : unsigned {
    kIdsPrinterSetup = 61280,
    kIdsPageSetup = 61281,
    kIdsAdvancedSetup = 61282,
    kIdsTraySetup = 61283,
    kIdsControlPanel = 61284,
    kIdsTime = 61285,
    kIdsNotValidated = 61400,
    kIdsUnsentChanges = 61401,
    kIdsPasswordFirst = 61402,
    kIdsIntervalRange = 61404,
    kIdsPasswordAgain = 61409,
    kIdsConnecting = 61410,
    kIdsGettingStatus = 61411,
    kIdsCommError = 61412,
    kIdsIdle = 57345,  // "For Help, press F1"
};

// The print server's objects of the start-up.
inline constexpr const char* kPsPasswordVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
inline constexpr const char* kPsHardwareType = "1.3.6.1.4.1.1240.2.3.4.1.3.0";

// EndFlag: a start under way, or abandoned.
inline constexpr int kEndFlagRunning = 0;
inline constexpr int kEndFlagAbandoned = 347;

// Profile values.
inline constexpr const char* kUseAutoRefresh = "UseAutoRefresh";
inline constexpr const char* kAutoRefreshInterval = "AutoRefreshInterval";
inline constexpr const char* kXMainFrame = "XMainFrame";
inline constexpr const char* kYMainFrame = "YMainFrame";
inline constexpr const char* kXSubFrame = "XSubFrame";
inline constexpr int kDefaultInterval = 30;
inline constexpr int kMinInterval = 10;
inline constexpr int kMaxInterval = 3600;

}  // namespace quorvel::console
