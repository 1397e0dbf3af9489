// The positions the windows address the icon set's pictures by, shared by
// the set and the pictures' drawing.
#pragma once

namespace quorvel::admin::app {

// The positions and the pictures' size (IconSet has them as its own).
struct IconPositions {
    // Each picture's position, fixed for every window.
    enum Position : int {
        kNotPolled = 0,
        kUnusableFamily = 1,
        kError = 2,
        kSilent = 3,
        kAnswered = 4,
        kNwServer = 5,
        kNwQueue = 6,
        kNwServerNoRights = 7,
        kNwTreeRefused = 8,
        kCurrentFamily = 9,
        kUsableFamily = 10,
        kProgram = 11,
        kNwTree = 12,
        kNwContainer = 13,
        kSpare1 = 14,
        kSpare2 = 15,
        kFilters = 16,
        kHomePage = 17,
    };
    // How many positions there are, and the pictures' size in pixels.
    static constexpr int kCount = 18;
    static constexpr int kSize = 16;
};

}  // namespace quorvel::admin::app
