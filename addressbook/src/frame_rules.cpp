// The main window's rules without a window.

#include "quorvel/addressbook/frame_rules.h"

#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"

#include <array>

namespace quorvel::addressbook {

// Settles the main window's choices from plain values: start mode, placement, list height,
// resource names, command states and the help path. Only a single argument of exactly "/o" or "/p"
// changes the start mode; with two arguments both are ignored. ReadPlacement feeds
// InitialPlacement, and ReadKey marks a missing key with kAbsentKey so that the stored placement
// can be refused as a whole. SnapFixedPart likewise gives SnapRemainder the height that the list
// rows cannot use.
StartMode StartupMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) return kModeAlone;
    if (arguments[0] == "/o") return kModeMail;
    if (arguments[0] == "/p") return kModeSet;
    return kModeAlone;
}

std::string BookDirectory(const std::filesystem::path& workingDirectory)
{
    // A directory with no Windows form falls back to the root of C:.
    if (auto windows = path::ToWindows(workingDirectory)) return *windows;
    return "C:\\";
}

Rect InitialPlacement(const Rect& area, const StoredPlacement& s)
{
    // One missing key is enough to drop the other three, so stored and default values are never
    // mixed.
    const bool present = s.x != kAbsentKey && s.y != kAbsentKey && s.width != kAbsentKey && s.height != kAbsentKey;
    // The size must be strictly smaller than the area; one that fills its width or height gets the
    // default placement.
    if (present && s.width >= 1 && s.height >= 1 && s.width < area.width && s.height < area.height)
        return {s.x, s.y, s.width, s.height};
    Rect r;
    r.width = std::min(area.width - kDefaultWidthMargin, kDefaultMaxWidth);
    r.height = std::min(area.height * 2 / 3, kDefaultMaxHeight);
    // Centres the window: an area at x 0 and 1000 wide with a window of 600 gives x 200.
    r.x = area.x + (area.width - r.width) / 2;
    r.y = area.y + (area.height - r.height) / 2;
    return r;
}

namespace {

std::int32_t ReadKey(const char* section, const char* key)
{
    // Made signed because a window can stand left of or above the origin.
    return static_cast<std::int32_t>(GetPrivateProfileInt(section, key, kAbsentKey, kSettingsFile));
}

void WriteKey(const char* section, const char* key, int value)
{
    // An unwritable settings file only loses the setting.
    WritePrivateProfileString(section, key, std::to_string(value).c_str(), kSettingsFile);
}

}  // namespace

StoredPlacement ReadPlacement()
{
    StoredPlacement s;
    s.x = ReadKey(kWindowSection, "x");
    s.y = ReadKey(kWindowSection, "y");
    s.width = ReadKey(kWindowSection, "width");
    s.height = ReadKey(kWindowSection, "height");
    return s;
}

void SavePlacement(const Rect& outer)
{
    WriteKey(kWindowSection, "width", outer.width);
    WriteKey(kWindowSection, "height", outer.height);
    WriteKey(kWindowSection, "x", outer.x);
    WriteKey(kWindowSection, "y", outer.y);
}

void SaveZoomState(bool maximised) { WriteKey(kWindowSection, "zoom", maximised ? 1 : 0); }

bool StoredZoom() { return GetPrivateProfileInt(kWindowSection, "zoom", 0, kSettingsFile) != 0; }

int LanguageIndex()
{
    // Returned as stored, with no range check; GetLocalizedResourceName deals with an index
    // outside its table.
    return static_cast<int>(GetPrivateProfileInt(kApplicationSection, "language", 0, kSettingsFile));
}

int SnapFixedPart(int headerLine, int statusLine, int boxHeight)
{
    return kSnapFixed + headerLine + statusLine + kStatusPadding + boxHeight;
}

int SnapRemainder(int clientHeight, int fixedPart, int listLine)
{
    const int rowHeight = std::max(listLine, kMinRowHeight);
    // The pixels left over after the last whole row: 500 high with a fixed part of 100 and rows of
    // 18 leaves 4. A client area shorter than the fixed part gives zero or a negative result.
    return (clientHeight - fixedPart) % rowHeight;
}

std::string GetLocalizedResourceName(std::string_view name, int languageIndex)
{
    static constexpr std::array<const char*, 9> kSuffixes = {"_EG", "_GR", "_FR", "_DU", "_IT",
                                                             "_DE", "_SW", "_NO", "_SP"};
    // Index 2 gives "_FR"; -1 or 9 falls back to "_EG".
    const char* suffix = languageIndex >= 0 && languageIndex < int(kSuffixes.size()) ? kSuffixes[languageIndex] : "_EG";
    return std::string(name) + suffix;
}

CommandStates UpdateCommandStates(const CommandInputs& in)
{
    CommandStates s;
    s.newAddress = true;
    // Rows alone are not enough, since a list may hold no live person to put in a group.
    s.newGroup = in.rows > 0 && in.livePerson;
    s.find = in.rows > 0;
    s.remove = in.selected >= 1;
    s.properties = in.selected == 1;
    // Without the recipient box these three flags keep their initial values.
    if (in.box) {
        s.to = in.selected >= 1;
        s.toDelete = in.recipientSelected >= 1;
        s.handBack = in.recipientRows > 0;
    }
    return s;
}

std::string HelpPath(std::string_view moduleFileName)
{
    const auto cut = moduleFileName.find_last_of("\\/");
    // Keeps the separator, so the file name can be joined directly; a module name without a folder
    // gives the bare help file name.
    std::string folder = cut == std::string_view::npos ? std::string() : std::string(moduleFileName.substr(0, cut + 1));
    return folder + kHelpFile;
}

}  // namespace quorvel::addressbook
