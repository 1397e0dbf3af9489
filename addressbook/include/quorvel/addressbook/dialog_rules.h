// The rules of the dialogs, the find window and the toolbar that need no
// window: the search of the address list, the member selection's append,
// the dialogs' field limits and the toolbar's buttons with their texts.
#pragma once

#include "quorvel/addressbook/rows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// ---- the person and group dialogs ----

// What the person dialog's edits take, in bytes: the joined name of three
// parts and two separators always fits its field, so nothing is cut unseen.
inline constexpr std::size_t kServiceEditMax = 258;
inline constexpr std::size_t kEmailEditMax = 127;
inline constexpr std::size_t kNamePartEditMax = 85;
inline constexpr std::size_t kMemoEditMax = 258;
inline constexpr std::size_t kGroupNameEditMax = 258;
inline constexpr std::size_t kGroupMemoEditMax = 258;

// "Append >>": each selected person, in order, joins the chosen ones unless
// they hold that person already.
void AppendMembers(std::vector<std::uint32_t>& chosen, const std::vector<std::uint32_t>& selected);

// ---- the find window ----

// What the find window compares: a row's name, or a person's e-mail address.
enum class SearchMode { Names, Email };
// The find window takes this many bytes of its text.
inline constexpr std::size_t kSearchTextMax = 258;

// Where a search found its text, and where the next one starts.
struct SearchResult {
    int found = kNoRecord;  // the row, or -1
    int nextStart = 0;
    bool operator==(const SearchResult&) const = default;
};

// Where `text` first occurs in `hay` as bytes, letter case significant,
// starting on a character boundary of the code page; npos when it does not.
std::size_t FindText(std::string_view hay, std::string_view text, unsigned codePage);

// Searches the rows from nextStart to the end, then once from the top when
// nextStart was not 0. Names mode reads a person's service name or a group's
// name; e-mail mode a person's address, and never finds a group. No rows:
// nothing found, nextStart as it was. A match at i: (i, i + 1); none: (-1, 0).
SearchResult SearchList(const AddressBook& book, const Rows& rows, SearchMode mode, std::string_view text,
                        int nextStart);

// ---- the toolbar and the status bar ----

// The toolbar buttons' control ids.
enum ToolButtonId : int {
    kIdNewAddressButton = 181,
    kIdNewGroupButton = 182,
    kIdPropertiesButton = 183,
    kIdDeleteButton = 184,
    kIdPrintButton = 185,  // answered for, never made
    kIdFindButton = 189,
};

// A toolbar button: its control, its place, the command it sends, its pictures and tip.
struct ToolButton {
    int id;
    int x;                        // from the toolbar's left; every button is 32 x 32 at y 1
    int command;                  // sent to the main window
    std::array<int, 3> pictures;  // bitmap numbers: normal, pressed, disabled
    unsigned tip;                 // tooltip string
};
inline constexpr int kToolButtonSize = 32;
inline constexpr int kToolButtonY = 1;
// The longest tooltip shown, in characters.
inline constexpr int kToolTipMax = 79;

// The five buttons made, in order.
const std::vector<ToolButton>& ToolButtons();
// The button of an id, the never-made 185 included; null for another id.
const ToolButton* FindToolButton(int id);

// The status id of the control under the mouse: the id of one of the eight
// described buttons (181-184, 189 and the recipient box's 186-188), else 0.
// Only buttons count: the recipient list shares the find button's id 189.
int StatusIdFor(int controlId, bool isButton);
// The string the status bar shows for a status id; 0 (nothing) for 0.
unsigned StatusString(int statusId);

}  // namespace quorvel::addressbook
