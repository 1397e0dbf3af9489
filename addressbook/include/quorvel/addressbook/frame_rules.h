// The main window's rules that need no window: the start-up mode, the book's
// folder, the placement kept in loskin.ini, the height snap of the layout,
// the language suffixes of resources and the enabling of commands.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// 0 by hand; 1 with "/p" (hand-back button "Set"); 2 with "/o" ("Mail").
enum StartMode : int { kModeAlone = 0, kModeSet = 1, kModeMail = 2 };

// Exactly one argument, compared whole and with case: "/o" 2, "/p" 1; else 0.
StartMode StartupMode(const std::vector<std::string>& arguments);

// The Windows form of the working directory when it lies under the machine
// root, else "C:\" (the book always lives under the root).
std::string BookDirectory(const std::filesystem::path& workingDirectory);

// The settings file, named without a folder: the Windows directory.
inline constexpr char kSettingsFile[] = "loskin.ini";
inline constexpr char kWindowSection[] = "window";
inline constexpr char kApplicationSection[] = "Application";
inline constexpr char kInBoxSection[] = "InBox";
// A key reads as absent when its default comes back.
inline constexpr std::int32_t kAbsentKey = static_cast<std::int32_t>(0x80000000u);

// A window's place and size in screen pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// [window] x, y, width, height as read (kAbsentKey when missing).
struct StoredPlacement {
    std::int32_t x = kAbsentKey, y = kAbsentKey, width = kAbsentKey, height = kAbsentKey;
};

// A first start's size: the work area's width less the margin and two thirds of its
// height, at most this large.
inline constexpr int kDefaultWidthMargin = 20;
inline constexpr int kDefaultMaxWidth = 544;
inline constexpr int kDefaultMaxHeight = 320;

// The stored placement when all four keys are there, width and height at
// least 1 and below the work area's; else centred defaults.
Rect InitialPlacement(const Rect& workArea, const StoredPlacement& stored);
// The [window] keys of loskin.ini as they stand.
StoredPlacement ReadPlacement();
// [window] width, height, x, y in that order, as decimal text.
void SavePlacement(const Rect& outer);
// [window] zoom: whether the window closed maximised, and so opens so.
void SaveZoomState(bool maximised);
bool StoredZoom();
// [Application] language: the index the string tables are read at.
int LanguageIndex();

// Layout: the toolbar's height, the snap's fixed part and the smallest row.
inline constexpr int kToolBarHeight = 34;
inline constexpr int kSnapFixed = 38;
inline constexpr int kStatusPadding = 6;
inline constexpr int kHeaderPadding = 4;
inline constexpr int kMinRowHeight = 16;
inline constexpr int kLinePadding = 2;  // line height = text height + 2

// F of the height snap: 38 + header line + status line + 6 + the box's height.
int SnapFixedPart(int headerLine, int statusLine, int boxHeight);
// r = (client height - F) % R with C's sign (R: the list line, at least 16).
int SnapRemainder(int clientHeight, int fixedPart, int listLine);

// Resource names by language: _EG _GR _FR _DU _IT _DE _SW _NO _SP; any other index _EG.
std::string GetLocalizedResourceName(std::string_view name, int languageIndex);

// The commands of the main window.
enum Command : int {
    kCmdNewAddress = 100,
    kCmdNewGroup = 101,
    kCmdTo = 102,
    kCmdProperties = 103,
    kCmdPrint = 104,
    kCmdDelete = 105,
    kCmdImportVCard = 106,
    kCmdImportNetscape = 107,
    kCmdImportEudora = 108,
    kCmdFind = 109,
    kCmdExit = 110,
    kCmdHelp = 111,
    kCmdAbout = 112,
    kCmdSortName = 113,
    kCmdSortEmail = 114,
    kIdAddToBox = 186,
    kIdDeleteFromBox = 187,
    kIdHandBack = 188,
    kIdRecipientList = 189,
    kIdMainList = 190,
};

// What enabling depends on.
struct CommandInputs {
    int rows = 0;
    bool livePerson = false;
    int selected = 0;
    bool box = false;  // a recipient box exists
    int recipientRows = 0;
    int recipientSelected = 0;
};
struct CommandStates {
    bool newAddress = true, newGroup = false, find = false, remove = false, properties = false;
    // The recipient box's buttons and the "To" item; all false without a box.
    bool to = false, toDelete = false, handBack = false;
    bool operator==(const CommandStates&) const = default;
};
CommandStates UpdateCommandStates(const CommandInputs& in);

// The help file beside the program, in its secondary window; context 5.
inline constexpr char kHelpFile[] = "wem.hlp>wemhlp";
inline constexpr std::uintptr_t kHelpContext = 5;
// The program's folder up to and including its last separator, + kHelpFile.
std::string HelpPath(std::string_view moduleFileName);

}  // namespace quorvel::addressbook
