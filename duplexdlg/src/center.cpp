/*
 * Finds the widest window in the chain, the dialog itself included and the nearest one on a tie,
 * and places the dialog over its client area.
 */
#include "center.h"

#include <algorithm>

namespace quorvel::duplexdlg {

Point CenterDialogOnOwner(const std::vector<Placed>& chain, int screenWidth, int screenHeight)
{
    if (chain.empty()) return {};
    const Box& dialog = chain[0].window;
    std::size_t over = 0;
    const std::size_t ancestors = chain.size() - 1;
    if (ancestors >= std::size_t(kMaxAncestorLevels)) {
        // The walk stops at its limit and keeps the direct parent.
        over = 1;
    } else {
        for (std::size_t i = 1; i < chain.size(); ++i)
            if (chain[i].window.width > chain[over].window.width) over = i;
    }
    const Box& client = chain[over].client;
    Point p;
    p.x = client.left + (client.width - dialog.width) / 2;
    p.y = client.top + (client.height - dialog.height) * 2 / 5;
    // The lower bound is applied last, so a dialog larger than the screen starts at 0 and runs off
    // the far side.
    p.x = std::max(0, std::min(p.x, screenWidth - dialog.width));
    p.y = std::max(0, std::min(p.y, screenHeight - dialog.height));
    return p;
}

}  // namespace quorvel::duplexdlg
