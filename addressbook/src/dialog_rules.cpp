// The dialogs', find window's and toolbar's rules.

#include "quorvel/addressbook/dialog_rules.h"

#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/addressbook/text_rules.h"
#include "text_private.h"

#include <algorithm>

namespace quorvel::addressbook {

// Holds the decisions behind the dialogs, the list search and the toolbar, apart from any window.
// AppendMembers keeps the order of choice and drops a person already chosen, including one
// repeated within the selection. SearchList tests rows through RowMatches and FindText, and hands
// back the start for the next search, which the caller passes in again. The button and status
// lookups read fixed tables, so what they return stays valid after the call.
void AppendMembers(std::vector<std::uint32_t>& chosen, const std::vector<std::uint32_t>& selected)
{
    for (std::uint32_t person : selected)
        if (std::find(chosen.begin(), chosen.end(), person) == chosen.end()) chosen.push_back(person);
}

std::size_t FindText(std::string_view hay, std::string_view text, unsigned codePage)
{
    // Keeps a text longer than the hay out of the walk. An empty text matches at 0, even in an
    // empty hay.
    if (text.size() > hay.size()) return std::string_view::npos;
    const auto& lead = text_private::LeadBytesOf(codePage);
    // Walked by characters: a match never starts on the second byte of one.
    for (std::size_t i = 0; i + text.size() <= hay.size();) {
        if (hay.compare(i, text.size(), text) == 0) return i;
        // A lead byte steps over its trail byte as well; one that ends the hay has no trail byte
        // and counts as a single character.
        i += lead[static_cast<unsigned char>(hay[i])] && i + 1 < hay.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

namespace {

bool RowMatches(const AddressBook& book, const RowData& row, SearchMode mode, std::string_view text)
{
    // A group row is passed over in an email search before its texts are built.
    if (mode == SearchMode::Email && row.kind == RowKind::Group) return false;
    const RowTexts t = TextsOf(book, row);
    const std::string& hay = mode == SearchMode::Email ? t.email : t.name;
    return FindText(hay, text, book.codePage()) != std::string_view::npos;
}

}  // namespace

SearchResult SearchList(const AddressBook& book, const Rows& rows, SearchMode mode, std::string_view text,
                        int nextStart)
{
    const int n = static_cast<int>(rows.size());
    // An empty list leaves the caller's start as it was, whereas a failed search of a filled list
    // resets it to 0.
    if (n == 0) return {kNoRecord, nextStart};
    int from = std::max(nextStart, 0);
    for (;;) {
        // With 5 rows and a start of 3, rows 3 and 4 are tried, then 0 to 4; a hit on row 1
        // returns {1, 2}. A start past the end goes straight to the second pass.
        for (int i = from; i < n; ++i)
            if (RowMatches(book, rows[std::size_t(i)], mode, text)) return {i, i + 1};
        // A pass from 0 has tried each row, so this ends the loop after two passes at most.
        if (from == 0) return {kNoRecord, 0};
        from = 0;  // once more from the top
    }
}

const std::vector<ToolButton>& ToolButtons()
{
    static const std::vector<ToolButton> buttons = {
        {kIdNewAddressButton, 3, kCmdNewAddress, {100, 101, 102}, kStrTipNewAddress},
        {kIdNewGroupButton, 34, kCmdNewGroup, {103, 104, 105}, kStrTipNewGroup},
        {kIdPropertiesButton, 65, kCmdProperties, {106, 107, 108}, kStrTipProperties},
        {kIdDeleteButton, 96, kCmdDelete, {109, 110, 111}, kStrTipDelete},
        {kIdFindButton, 127, kCmdFind, {115, 116, 117}, kStrTipFind},
    };
    return buttons;
}

const ToolButton* FindToolButton(int id)
{
    // Kept apart from ToolButtons(), so code that walks that list does not meet the print button,
    // though a lookup by id still finds it.
    static const ToolButton print{kIdPrintButton, 0, kCmdPrint, {112, 113, 114}, kStrTipPrint};
    if (id == kIdPrintButton) return &print;
    for (const ToolButton& b : ToolButtons())
        if (b.id == id) return &b;
    return nullptr;
}

namespace {

struct StatusRow {
    int id;
    unsigned text;
};
// Both status lookups read this table, so one new row serves StatusIdFor and StatusString alike.
constexpr StatusRow kStatusTexts[] = {
    {kIdNewAddressButton, kStrStatusNewAddress},
    {kIdNewGroupButton, kStrStatusNewGroup},
    {kIdPropertiesButton, kStrStatusProperties},
    {kIdDeleteButton, kStrStatusDelete},
    {kIdFindButton, kStrStatusFind},
    {kIdAddToBox, kStrStatusSelectMember},
    {kIdDeleteFromBox, kStrStatusDeleteMember},
    {kIdHandBack, kStrStatusSetMember},
};

}  // namespace

int StatusIdFor(int controlId, bool isButton)
{
    // The status id is the control's own id; 0 stands for a control that is no button or has no
    // row.
    if (!isButton) return 0;
    for (const StatusRow& r : kStatusTexts)
        if (r.id == controlId) return controlId;
    return 0;
}

unsigned StatusString(int statusId)
{
    for (const StatusRow& r : kStatusTexts)
        if (r.id == statusId) return r.text;
    return 0;
}

}  // namespace quorvel::addressbook
