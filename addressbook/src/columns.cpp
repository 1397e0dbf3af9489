// Column geometry and the header's drag rule.

#include "quorvel/addressbook/columns.h"
#include "quorvel/addressbook/frame_rules.h"

#include "quorvel/core/profile.h"

#include <string>

namespace quorvel::addressbook {

// Turns stored column widths into four adjoining spans and works out what a header drag does to
// them. From lays the columns left to right, each starting where the last one ends; a subject
// width of -1 runs to headerRight. ZoneAt tells which edge the pointer is on, and DragOutcome
// returns a changed copy, leaving its input as it was. Widths pass to and from the settings file
// under the same four keys.
Columns Columns::From(const ColumnWidths& w, int left, int headerRight)
{
    Columns c;
    const int widths[3] = {w.attribute, w.sender, w.date};
    int x = left;
    for (int i = 0; i < 3; ++i) {
        c.col[i] = {x, x + widths[i]};
        x = c.col[i].right;
    }
    c.col[3] = {x, w.subject == -1 ? headerRight : x + w.subject};
    return c;
}

void Columns::Widen(int headerRight)
{
    if (col[3].right < headerRight) col[3].right = headerRight;
}

DragMode ZoneAt(const Columns& c, int x)
{
    auto in = [x](int edge) { return x >= edge - kZoneHalfWidth && x < edge + kZoneHalfWidth; };
    // With the date column closed both edges share one x, so this zone is skipped and the drag
    // goes to the date column's right edge, which can open it again.
    if (c.col[2].width() != 0 && in(c.col[1].right)) return kDragName;
    if (in(c.col[2].right)) return kDragEmail;
    return kNoDrag;
}

int DragEdge(const Columns& c, DragMode mode) { return mode == kDragName ? c.col[1].right : c.col[2].right; }

Columns DragOutcome(const Columns& in, DragMode mode, int x)
{
    Columns c = in;
    if (x < 0) x = 0;
    if (mode == kDragName) {
        // Taken before the edges move, so the date column slides at its old width: at 200 to 300,
        // a drag to 250 makes it 250 to 350.
        const int dateWidth = c.col[2].width();
        if (x <= c.col[1].left)
            c.col[1].right = c.col[1].left;
        else if (x >= c.col[3].right)
            c.col[1].right = c.col[3].right;
        else
            c.col[1].right = x;
        c.col[2].left = c.col[1].right;
        c.col[2].right = c.col[2].left + dateWidth;
        c.col[3].left = c.col[2].right;
    } else if (mode == kDragEmail) {
        if (x <= c.col[2].left) {
            // Dragged left of its own start, the date column closes and the sender column gives
            // way, down to its left edge. With sender 100 to 200 and x at 150, sender ends at 150
            // and date is 150 to 150.
            const int v = x > c.col[1].left ? x : c.col[1].left;
            c.col[1].right = c.col[2].left = c.col[2].right = c.col[3].left = v;
        } else {
            const int v = x > c.col[3].right ? c.col[3].right : x;
            c.col[2].right = c.col[3].left = v;
        }
    }
    return c;
}

ColumnWidths ReadColumnWidths()
{
    auto get = [](const char* key, int def) {
        return static_cast<int>(GetPrivateProfileInt(kInBoxSection, key, def, kSettingsFile));
    };
    ColumnWidths d;
    return {get("attribute", d.attribute), get("sender", d.sender), get("date", d.date), get("subject", d.subject)};
}

void SaveColumnWidths(const ColumnWidths& w)
{
    auto put = [](const char* key, int v) {
        WritePrivateProfileString(kInBoxSection, key, std::to_string(v).c_str(), kSettingsFile);
    };
    put("attribute", w.attribute);
    put("sender", w.sender);
    put("date", w.date);
    put("subject", w.subject);
}

}  // namespace quorvel::addressbook
