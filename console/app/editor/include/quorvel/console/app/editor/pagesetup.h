// The page-setup rules: the orientation, the paper size, three groups of side
// margins, top and bottom margins and lines per page kept consistent while the
// user edits them. Results go into the items' update values and the document's
// line pitch; nothing is sent. Paper or margin choices outside the tables
// leave the dependent items as they are.
#pragma once

#include "quorvel/console/settings.h"

namespace quorvel::console {

// The rules over the page-setup items of one model.
class PageSetupRules {
public:
    // The items the rules read, their values, and the tables' sizes and bounds.
    enum : int {
        kOrientation = 8,
        kPaper = 9,
        kPortrait = 1,
        kLandscape = 2,
        kPaperCount = 20,
        kMarginChoices = 6,
        kPresetPitch = 1200,
        kMinLines = 5,
        kMaxLines = 128,
    };

    // `linePitch`: the document's line pitch, in 1/7200 inch.
    PageSetupRules(CPrinterSettings& settings, int& linePitch) : s_(settings), pitch_(linePitch) {}

    // The triggers of the editor.
    void OnOrientation();        // item 8's radio buttons (new models)
    void OnPaper();              // item 9's list (new models)
    void OnTopBottom(int item);  // 47/52/57 (+1), 48/53/58 (-1) (new models)

    // Each margin group back to its default, as the paper asks.
    void SetDefaultSideMargins();
    void SetDefaultTopBottomMargins();
    // direction 0: all three groups; +1 from a top margin, -1 from a bottom margin item.
    void RecomputeLinesPerPage(int direction, int item = 0);
    void UpdateLinePitch(int linesItem);
    // The number field's rules; each answers the value the field is to show.
    int ClampLeftMargin(int item);
    int ClampRightMargin(int item);
    int ClampLinesPerPage(int item, int fieldValue);

    // Which rule of the number field an item takes: 'L', 'R', 'N' or 0.
    static char FieldRule(int item);
    // Page length (1/300 in), largest left margin and default right margin, or -1.
    static int PageLength(int paper, bool landscape);
    static int LargestLeft(int paper, bool landscape);
    static int DefaultRight(int paper, bool landscape);
    static int MarginValue(int choice);

private:
    int PaperIndex();
    int Orientation();
    bool Lines(int top, int bottom, int& lines);

    CPrinterSettings& s_;
    int& pitch_;
};

}  // namespace quorvel::console
