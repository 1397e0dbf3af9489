// The address list's four columns in header coordinates and what a drag of a
// border in the header makes of them.
#pragma once

#include <array>

namespace quorvel::addressbook {

// [InBox] attribute, sender, date, subject; -1 for subject: to the right edge.
struct ColumnWidths {
    int attribute = 26, sender = 100, date = 100, subject = -1;
    bool operator==(const ColumnWidths&) const = default;
};

// One column's left and right edge in header coordinates.
struct Column {
    int left = 0, right = 0;
    int width() const { return right - left; }
    bool operator==(const Column&) const = default;
};

// The four columns in the order of ColumnWidths.
struct Columns {
    std::array<Column, 4> col{};
    bool operator==(const Columns&) const = default;
    // Columns from the widths, starting at `left`; subject -1 ends at `headerRight`.
    static Columns From(const ColumnWidths& w, int left, int headerRight);
    ColumnWidths Widths() const { return {col[0].width(), col[1].width(), col[2].width(), col[3].width()}; }
    // The memo column reaches out to the header's right edge.
    void Widen(int headerRight);
};

// Drag modes: the right border of column 1, of column 2.
enum DragMode : int { kNoDrag = 0, kDragName = 2, kDragEmail = 3 };
inline constexpr int kZoneHalfWidth = 10;

// Which zone, if any, a header x is in: B (mode 2) first, then C (mode 3).
// Zone B is empty while column 2 has no width.
DragMode ZoneAt(const Columns& c, int x);
// The columns after a drag of `mode` ends with the line at x.
Columns DragOutcome(const Columns& c, DragMode mode, int x);
// The edge a drag moves.
int DragEdge(const Columns& c, DragMode mode);

// The widths in the profile ([InBox]), and their save there.
ColumnWidths ReadColumnWidths();
void SaveColumnWidths(const ColumnWidths& w);

}  // namespace quorvel::addressbook
