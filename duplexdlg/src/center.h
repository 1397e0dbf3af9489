// Where a dialog goes: over the widest window of its ancestor chain,
// centred across and at 2/5 of the free height, inside the screen.
#pragma once

#include <vector>

namespace quorvel::duplexdlg {

// Screen coordinates.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

struct Placed {
    Box window;  // the whole window, frame included
    Box client;  // its client area
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

enum : int { kMaxAncestorLevels = 32 };

// chain[0] is the dialog itself, then its parent, its parent's parent and so
// on. Answers the top-left corner of the dialog's window.
Point CenterDialogOnOwner(const std::vector<Placed>& chain, int screenWidth, int screenHeight);

}  // namespace quorvel::duplexdlg
