// Where a dialog goes over its ancestors: the widest one, the 2/5 rule, the
// screen's edges and the limit of the walk.
#include "center.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quorvel::duplexdlg;

// A window and a client area inset by a frame of 4 and a caption of 20.
Placed Window(int left, int top, int width, int height)
{
    return Placed{{left, top, width, height}, {left + 4, top + 24, width - 8, height - 28}};
}

TEST(WistalCenter, OverTheWidestAncestorInsideTheScreen)
{
    const Placed dialog = Window(0, 0, 200, 100);
    struct Case {
        const char* what;
        std::vector<Placed> chain;
        Point at;
    } cases[] = {
        // Client 392 x 272 at (104, 124): x = 104 + (392 - 200) / 2, y = 124 + (272 - 100) * 2 / 5.
        // A client lower than the dialog puts it above the client's top.
        {"one owner", {dialog, Window(100, 100, 400, 300)}, {200, 192}},
        {"the widest of the chain",
         {dialog, Window(300, 300, 250, 100), Window(50, 40, 700, 500), Window(0, 0, 600, 600)},
         {300, 212}},
        {"a wider child is chosen over its parent",
         {dialog, Window(0, 0, 780, 100), Window(10, 10, 300, 300)},
         {290, 13}},
        {"nothing wider: the dialog itself", {Window(120, 80, 200, 100), Window(0, 0, 150, 90)}, {120, 93}},
        {"alone", {Window(10, 20, 200, 100)}, {10, 33}},
        // Clamped to 0 .. screen - dialog on every side.
        {"left edge", {dialog, Window(-300, 100, 300, 300)}, {0, 192}},
        {"right edge", {dialog, Window(700, 100, 400, 300)}, {600, 192}},
        {"top edge", {dialog, Window(100, -400, 400, 300)}, {200, 0}},
        {"bottom edge", {dialog, Window(100, 550, 400, 300)}, {200, 500}},
        {"larger than the screen", {Window(0, 0, 900, 700), Window(0, 0, 1000, 1000)}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CenterDialogOnOwner(c.chain, 800, 600), c.at);
    }
    EXPECT_EQ(CenterDialogOnOwner({}, 800, 600), Point{});
}

TEST(WistalCenter, AChainOfThirtyTwoLevelsGivesTheDirectParent)
{
    for (int levels : {31, 32, 40}) {
        SCOPED_TRACE(levels);
        std::vector<Placed> chain = {Window(0, 0, 100, 60), Window(200, 200, 150, 150)};
        for (int i = 1; i < levels; ++i) chain.push_back(Window(0, 0, 300 + i, 400));
        Point p = CenterDialogOnOwner(chain, 800, 600);
        if (levels < 32) {
            EXPECT_EQ(p, (Point{4 + (300 + levels - 1 - 8 - 100) / 2, 24 + (372 - 60) * 2 / 5})) << "the widest";
        } else {
            EXPECT_EQ(p, (Point{204 + (142 - 100) / 2, 224 + (122 - 60) * 2 / 5})) << "the direct parent";
        }
    }
}

}  // namespace
