/*
 * Keeps a printer's page-setup items in step: paper and orientation pick the page length and side
 * margins from tables, and the length, the top and bottom margins and the line pitch give the
 * lines per page. The items form three groups of five consecutive numbers starting at 45, 50 and
 * 55, so a neighbour is found by adding to or subtracting from an item number. All groups share
 * one pitch: lines are computed from it, and a typed line count computes it back. The mutex is
 * recursive because methods holding it call others that take it again.
 */
#include "quorvel/console/app/editor/pagesetup.h"

#include <algorithm>
#include <mutex>

namespace quorvel::console {

namespace {

// Indexed by paper, at 300 to the inch: entry 0, Letter, is 3300 long upright and 2550 turned.
// Every table here needs an entry for each index PaperOk accepts.
constexpr int kLengthPortrait[] = {3300, 4200, 3507, 3150, 2850, 2250, 2700, 2610, 2952, 2480,
                                   1748, 2078, 3030, 4783, 5100, 5700, 4960, 4298, 3300, 3507};
constexpr int kLengthLandscape[] = {2550, 2550, 2480, 2175, 1237, 1162, 1920, 1299, 2078, 1748,
                                    1240, 1476, 2148, 2480, 3300, 3900, 3507, 3035, 2550, 2480};
constexpr int kLeftPortrait[] = {70, 70, 70, 57, 26, 23, 49, 28, 54, 43, 26, 34, 57, 70, 95, 115, 102, 86, 70, 70};
constexpr int kLeftLandscape[] = {96, 126, 102, 91,  81,  61,  76,  72,  84, 68,
                                  44, 55,  87,  145, 156, 176, 151, 129, 96, 102};
constexpr int kRightPortrait[] = {80, 80, 78, 67, 36, 33, 59, 38, 64, 53, 36, 44, 67, 80, 105, 125, 112, 96, 80, 78};
constexpr int kRightLandscape[] = {106, 136, 112, 101, 91,  71,  86,  82,  94,  78,
                                   54,  65,  97,  155, 166, 186, 161, 139, 106, 112};
// Hundredths of an inch by choice number, so choice 2 is 50, half an inch.
constexpr int kMarginValues[] = {0, 33, 50, 100, 150, 200};

// The three groups: left, right, top, bottom, lines.
constexpr int kGroupLeft[] = {45, 50, 55};

bool PaperOk(int paper) { return paper >= 0 && paper < PageSetupRules::kPaperCount; }

}  // namespace

int PageSetupRules::PageLength(int paper, bool landscape)
{
    if (!PaperOk(paper)) return -1;
    return landscape ? kLengthLandscape[paper] : kLengthPortrait[paper];
}

// The clamps read -1 as "no limit known" and then skip the cap by paper.
int PageSetupRules::LargestLeft(int paper, bool landscape)
{
    if (!PaperOk(paper)) return -1;
    return landscape ? kLeftLandscape[paper] : kLeftPortrait[paper];
}

int PageSetupRules::DefaultRight(int paper, bool landscape)
{
    if (!PaperOk(paper)) return -1;
    return landscape ? kRightLandscape[paper] : kRightPortrait[paper];
}

int PageSetupRules::MarginValue(int choice)
{
    return choice >= 0 && choice < kMarginChoices ? kMarginValues[choice] : -1;
}

// Top and bottom items give 0, as unrelated ones do: 46 is 'R' (45 + 1), 59 is 'N' (55 + 4), 47 is
// 0.
char PageSetupRules::FieldRule(int item)
{
    for (int left : kGroupLeft) {
        if (item == left) return 'L';
        if (item == left + 1) return 'R';
        if (item == left + 4) return 'N';
    }
    return 0;
}

int PageSetupRules::PaperIndex() { return s_.GetItem(kPaper).FindChoice(2); }
int PageSetupRules::Orientation() { return s_.GetItem(kOrientation).GetEffectiveInteger(); }

void PageSetupRules::OnOrientation()
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    // Must come before the recount, which divides by the pitch.
    pitch_ = kPresetPitch;
    SetDefaultSideMargins();
    SetDefaultTopBottomMargins();
    RecomputeLinesPerPage(0);
}

void PageSetupRules::OnPaper()
{
    // Unlike a change of orientation, a new paper keeps the chosen top and bottom margins and
    // recounts the lines with them.
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    pitch_ = kPresetPitch;
    SetDefaultSideMargins();
    RecomputeLinesPerPage(0);
}

void PageSetupRules::OnTopBottom(int item)
{
    for (int left : kGroupLeft) {
        if (item == left + 2) RecomputeLinesPerPage(+1, item);
        if (item == left + 3) RecomputeLinesPerPage(-1, item);
    }
}

void PageSetupRules::SetDefaultSideMargins()
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    const int right = DefaultRight(PaperIndex(), Orientation() == kLandscape);
    // Leaving before the loop keeps the side margins of all groups as they were when the paper is
    // outside the tables.
    if (right < 0) return;
    for (int left : kGroupLeft) {
        s_.GetItem(left).SetUpdateInteger(0);
        s_.GetItem(left + 1).SetUpdateInteger(right);
    }
}

void PageSetupRules::SetDefaultTopBottomMargins()
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    // Group 1 gets 50 at top and bottom, groups 2 and 3 get 33.
    s_.GetItem(47).SelectChoice(2);
    s_.GetItem(48).SelectChoice(2);
    for (int item : {52, 53, 57, 58}) s_.GetItem(item).SelectChoice(1);
}

bool PageSetupRules::Lines(int top, int bottom, int& lines)
{
    const int length = PageLength(PaperIndex(), Orientation() == kLandscape);
    // The choice's position is looked up, not its value, so a choice beyond the margin table gives
    // -1 and no result.
    const int t = MarginValue(s_.GetItem(top).FindChoice(2));
    const int b = MarginValue(s_.GetItem(bottom).FindChoice(2));
    // A pitch of 0 or less never reaches the division.
    if (length < 0 || t < 0 || b < 0 || pitch_ <= 0) return false;
    // Margins times 3 are in the unit of the length. Letter upright with 50 and 50 at pitch 1200:
    // (3300 - 300) * 24 / 1200 = 60.
    lines = (length - (t + b) * 3) * 24 / pitch_;
    lines = std::clamp(lines, static_cast<int>(kMinLines), static_cast<int>(kMaxLines));
    return true;
}

void PageSetupRules::RecomputeLinesPerPage(int direction, int item)
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    if (direction == 0) {
        for (int left : kGroupLeft) {
            int lines = 0;
            // A group that gives no result keeps its old line count; the others are still
            // recomputed.
            if (!Lines(left + 2, left + 3, lines)) continue;
            s_.GetItem(left + 4).SetUpdateInteger(lines);
        }
        return;
    }
    // Both directions end at the same pair: 47 with +1 and 48 with -1 give top 47 and lines item
    // 49.
    const int top = direction > 0 ? item : item - 1;
    const int n = direction > 0 ? item + 2 : item + 1;
    int lines = 0;
    if (FieldRule(n) != 'N' || !Lines(top, top + 1, lines)) return;
    CSettingItem& target = s_.GetItem(n);
    // If storing the count leaves the item unmarked, an earlier change mark is put back, so a
    // pending change is not forgotten.
    const auto before = target.changed;
    target.SetUpdateInteger(lines);
    if (!target.changed) target.changed = before;
}

// The reverse of Lines, for one group. It uses the margins' effective values instead of their
// choices, so they may be any number, hence the wide arithmetic and the range check.
void PageSetupRules::UpdateLinePitch(int linesItem)
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    const int length = PageLength(PaperIndex(), Orientation() == kLandscape);
    const int lines = s_.GetItem(linesItem).GetEffectiveInteger();
    if (length < 0 || lines == 0) return;
    const int top = s_.GetItem(linesItem - 2).GetEffectiveInteger();
    const int bottom = s_.GetItem(linesItem - 1).GetEffectiveInteger();
    const long long pitch = (static_cast<long long>(length) - top * 3LL - bottom * 3LL) * 24 / lines;
    // Margins read from the printer can leave nothing of the page: that pitch is no pitch.
    if (pitch <= 0 || pitch > 0x7FFFFFFF) return;
    pitch_ = static_cast<int>(pitch);
}

int PageSetupRules::ClampLeftMargin(int item)
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    CSettingItem& l = s_.GetItem(item);
    long long v = l.GetEffectiveInteger();
    const long long r = s_.GetItem(item + 1).GetEffectiveInteger();
    // Keeps 10 between left and right. The order counts: a right margin below 10 makes this
    // negative, the next step lifts it to 0, and the paper's limit comes last.
    v = std::min(v, r - 10);
    const bool landscape = Orientation() != kPortrait;
    v = std::max(v, 0LL);
    if (const int most = LargestLeft(PaperIndex(), landscape); most >= 0) v = std::min<long long>(v, most);
    l.SetUpdateInteger(static_cast<std::int32_t>(v));
    return static_cast<int>(v);
}

int PageSetupRules::ClampRightMargin(int item)
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    CSettingItem& r = s_.GetItem(item);
    long long v = r.GetEffectiveInteger();
    const long long l = s_.GetItem(item - 1).GetEffectiveInteger();
    v = std::max(v, l + 10);
    const bool landscape = Orientation() != kPortrait;
    v = std::max(v, 10LL);
    // The right margin may go 10 past the largest left one, so 150 on upright Letter becomes 70 +
    // 10 = 80.
    if (const int most = LargestLeft(PaperIndex(), landscape); most >= 0) v = std::min<long long>(v, most + 10);
    r.SetUpdateInteger(static_cast<std::int32_t>(v));
    return static_cast<int>(v);
}

int PageSetupRules::ClampLinesPerPage(int item, int fieldValue)
{
    std::lock_guard<std::recursive_mutex> g(s_.ModelMutex());
    const int v = std::clamp(fieldValue, static_cast<int>(kMinLines), static_cast<int>(kMaxLines));
    s_.GetItem(item).SetUpdateInteger(v);
    // Reads the count back from the item, so it has to be stored first; the clamp above also keeps
    // 0 from being the divisor.
    UpdateLinePitch(item);
    return v;
}

}  // namespace quorvel::console
