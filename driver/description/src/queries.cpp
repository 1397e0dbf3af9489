// Questions asked of a loaded description.
#include <quorvel/driver/description/queries.h>

#include "leading_number.h"

namespace quorvel::driver::description {

namespace {

// Answers questions about a loaded description: defaults, options by name or number, constraints
// between choices, and the paper that matches a form. The description is a block of linked nodes
// addressed by offset, where 0 means none; a query wraps the image in a DescView, finds a feature
// by kind or list position, and follows its option links. User-interface features come first in
// the feature list and installable ones follow, so a single list position names either sort.
// IsConstrained judges one pair of choices, FindConflict runs it over current selections, and
// ResolveInstallableDefaults uses both to settle the installable choices. Selections are held by
// the caller as one option index per byte.
DWORD Kind(const DescView& v, int kind) { return v.KindFeature(kind); }

struct NameNumber {
    const char* name;
    DWORD number;
};

// Different keywords may share a number: Upper, Cassette, Feeder and Feeder1 all give 1.
const NameNumber kTrayNames[] = {
    {"AutoSelect", 7}, {"Upper", 1},    {"Lower", 2},    {"Cassette", 1},   {"Feeder", 1},   {"Feeder1", 1},
    {"Feeder2", 2},    {"Dual", 7},     {"MPTray", 3},   {"ManualFeed", 4}, {"Tower1", 259}, {"Tower2", 260},
    {"Tower3", 261},   {"Tower4", 262}, {"Tower5", 263}, {"Tower6", 264},   {"Tower7", 265},
};
const NameNumber kPaperNames[] = {
    {"A4", 9},     {"Letter", 1},   {"Legal", 5},        {"Executive", 7},    {"A5", 11},          {"B5", 34},
    {"JISB5", 13}, {"B6", 2},       {"Com10", 20},       {"Monarch", 37},     {"DL", 27},          {"C5", 28},
    {"C4", 30},    {"User", 261},   {"OrganizerJ", 262}, {"OrganizerK", 263}, {"OrganizerL", 264}, {"OrganizerM", 265},
    {"A6", 266},   {"A4Long", 267}, {"3x5", 268},
};

// The match is exact and case-sensitive. A null or unknown keyword gives 1, which a caller cannot
// tell from a real match such as Upper or Letter.
template <size_t N>
DWORD Lookup(const NameNumber (&table)[N], const char* keyword)
{
    for (const auto& row : table)
        if (keyword && std::strcmp(row.name, keyword) == 0) return row.number;
    return 1;
}

// The feature's defaultValue is an option index here, so the result is the number in that option's
// invocation string, not the index. `absent` covers a missing feature only; a default index with
// no option behind it gives 0.
DWORD DefaultOf(const PrinterDescription* image, int kind, DWORD absent)
{
    DescView v(image);
    DWORD f = Kind(v, kind);
    return f ? GetDefaultOptionValue(v, f, v.Feature(f).defaultValue) : absent;
}

}  // namespace

DWORD GetDefaultResolution(const PrinterDescription* image)
{
    DescView v(image);
    DWORD f = Kind(v, kKindResolution);
    // For this kind the default is returned as the resolution itself, not as an option index;
    // GetDefaultSelections treats it apart for the same reason.
    return f ? v.Feature(f).defaultValue : 300;
}

DWORD FindResolutionOption(const PrinterDescription* image, DWORD dpi)
{
    DescView v(image);
    DWORD f = Kind(v, kKindResolution);
    // The DWORD at offset 0 of an option links to the next one, and the DWORD at 4 locates its
    // keyword.
    for (DWORD o = FirstFeatureOption(v, f); o; o = v.Dword(o)) {
        const char* keyword = v.Str(v.Dword(o + 4));
        // Keywords that do not begin with a digit are passed over, and the first option with an
        // equal number wins.
        if (keyword[0] >= '0' && keyword[0] <= '9' && LeadingNumber(keyword) == dpi) return o;
    }
    return 0;
}

// Translations are compared through the whole list before any keyword is tried, so a translation
// match late in the list beats a keyword match at its start. Returns the option's offset, or 0
// when neither matches.
DWORD FindOptionByName(const DescView& v, DWORD firstOption, const char* name, int* index)
{
    int i = 0;
    for (DWORD o = firstOption; o; o = v.Dword(o), ++i) {
        const char* translation = v.Str(v.Dword(o + 12));
        if (translation && std::strcmp(translation, name) == 0) {
            if (index) *index = i;
            return o;
        }
    }
    return FindNodeIndexByKeyword(v, firstOption, name, index);
}

DWORD FindInputSlotOption(const PrinterDescription* image, const char* name, int* index)
{
    DescView v(image);
    DWORD f = Kind(v, kKindInputSlot);
    if (!f) {
        // -1 tells a caller that looks only at the index that there is no input slot feature.
        if (index) *index = -1;
        return 0;
    }
    return FindOptionByName(v, FirstFeatureOption(v, f), name, index);
}

// Null means that the feature, or its True or False option, does not exist, so the caller has
// nothing to send for it.
const char* GetBooleanInvocation(const DescView& v, DWORD feature, bool value)
{
    if (!feature) return nullptr;
    DWORD o = FindNodeByKeyword(v, FirstFeatureOption(v, feature), value ? "True" : "False");
    return o ? v.Str(v.Dword(o + 16)) : nullptr;
}

const char* GetManualFeedInvocation(const PrinterDescription* image, bool value)
{
    DescView v(image);
    return GetBooleanInvocation(v, Kind(v, kKindManualFeed), value);
}

const char* GetCollateInvocation(const PrinterDescription* image, bool value)
{
    DescView v(image);
    return GetBooleanInvocation(v, Kind(v, kKindCollate), value);
}

bool HasDuplexOptions(const PrinterDescription* image)
{
    DescView v(image);
    // Options are counted, so a duplex feature that lists none is reported as no duplex.
    return CountFeatureOptions(v, Kind(v, kKindDuplex)) > 0;
}

DWORD GetDefaultOptionValue(const DescView& v, DWORD feature, DWORD index)
{
    DWORD o = GetNthNode(v, FirstFeatureOption(v, feature), index);
    return o ? LeadingNumber(v.Str(v.Dword(o + 16))) : 0;
}

DWORD GetDefaultMultiplePage(const PrinterDescription* image) { return DefaultOf(image, kKindMultiplePage, 0); }
DWORD GetDefaultTonerSaveMode(const PrinterDescription* image) { return DefaultOf(image, kKindTonerSaveMode, 0); }
DWORD GetDefaultMediaType(const PrinterDescription* image) { return DefaultOf(image, kKindMediaType, 0); }
DWORD GetDefaultZtq(const PrinterDescription* image) { return DefaultOf(image, kKindZTQ, 0); }
DWORD GetDefaultPageProtect(const PrinterDescription* image) { return DefaultOf(image, kKindPageProtect, 0); }
DWORD GetDefaultGraphicsMode(const PrinterDescription* image) { return DefaultOf(image, kKindGraphicsMode, 0); }
// The 0xFFFF keeps a printer without this feature apart from one whose default mode is 0.
DWORD GetDefaultTtMode(const PrinterDescription* image) { return DefaultOf(image, kKindTTMODE, 0xFFFF); }
DWORD GetDefaultBiasVolt(const PrinterDescription* image) { return DefaultOf(image, kKindBiasVolt, 0); }

// Picks item n, counted from 0, of a list separated by commas or blanks. For "5,10,15", n = 1
// gives 10, and n = 2 or more gives the last item, 15. Null text, text over 29 characters and text
// without a separator give 1.
WORD GetListNumber(const char* text, int n)
{
    if (!text || std::strlen(text) > 29) return 1;
    char buffer[32];
    std::strcpy(buffer, text);
    const char* token = buffer;
    int separators = 0;
    // Each separator is overwritten with a zero to end its item; the loop carries on because ++p
    // steps past that zero before *p is tested. A comma followed by a blank counts as two
    // separators with an empty item between them.
    for (char* p = buffer; *p; ++p) {
        if (*p != ',' && *p != ' ') continue;
        *p = 0;
        if (separators++ == n) return WORD(LeadingNumber(token));
        token = p + 1;
    }
    return separators ? WORD(LeadingNumber(token)) : 1;
}

WORD GetSleepModeValue(const PrinterDescription* image, int n)
{
    DescView v(image);
    return GetListNumber(v.Str(v.Header().sleepMode), n);
}

DWORD TrayNameToBin(const char* keyword) { return Lookup(kTrayNames, keyword); }
DWORD PaperNameToNumber(const char* keyword) { return Lookup(kPaperNames, keyword); }

// The lower of the two resolutions decides: 600 by 1200 gives 7, or 5 when reduced. The possible
// results are 3, 7 and 15, or 1, 5 and 13 when reduced.
DWORD GetHalftonePatternSize(DWORD xdpi, DWORD ydpi, bool reduced)
{
    DWORD m = xdpi < ydpi ? xdpi : ydpi;
    DWORD size = m >= 1200 ? 15 : m < 300 ? 3 : 7;
    return reduced ? size - 2 : size;
}

// `out` needs room for uiFeatureCount bytes, one for each user-interface feature in list order.
DWORD GetDefaultSelections(const PrinterDescription* image, BYTE* out)
{
    DescView v(image);
    DescriptionHeader h = v.Header();
    DWORD f = h.firstFeature;
    for (DWORD i = 0; i < h.uiFeatureCount && f; ++i, f = v.Dword(f)) {
        // A resolution default is not an option index and may not fit a byte, so it is stored as
        // no choice.
        FeatureNode n = v.Feature(f);
        out[i] = n.kind == kKindResolution ? kNoOption : BYTE(n.defaultValue);
    }
    return h.uiFeatureCount;
}

// Turns list positions into node offsets. Either output may be null, and both are left alone when
// the feature or option does not exist.
bool GetFeatureAndOption(const PrinterDescription* image, WORD feature, WORD option, DWORD* outFeature,
                         DWORD* outOption)
{
    if (feature == kNoFeature || option == kNoOption) return false;
    DescView v(image);
    DWORD f = GetNthNode(v, v.Header().firstFeature, feature);
    DWORD o = f ? GetNthNode(v, FirstFeatureOption(v, f), option) : 0;
    if (!o) return false;
    if (outFeature) *outFeature = f;
    if (outOption) *outOption = o;
    return true;
}

bool IsNoneOrFalseOption(const PrinterDescription* image, WORD feature, WORD option)
{
    DWORD o = 0;
    // A choice that cannot be found counts as neither None nor False, so an "any option"
    // constraint still covers it.
    if (!GetFeatureAndOption(image, feature, option, nullptr, &o)) return false;
    DescView v(image);
    const char* keyword = v.Str(v.Dword(o + 4));
    return std::strcmp(keyword, "None") == 0 || std::strcmp(keyword, "False") == 0;
}

// Entries are matched in the given order only: a constraint of A on B is not found by asking about
// B and A.
bool IsConstrained(const PrinterDescription* image, WORD featureA, WORD optionA, WORD featureB, WORD optionB)
{
    DescView v(image);
    DWORD table = v.Header().constraintTable;
    if (!table || featureA == kNoFeature) return false;
    DWORD count = v.Word(table);
    for (DWORD i = 0; i < count; ++i) {
        // The table opens with a count WORD, and its 8-byte entries begin at offset 4, so entry 2
        // lies at offset 20.
        auto e = ReadRecord<ConstraintEntry>(v.base + table + 4 + 8 * i);
        if (e.featureA != featureA || e.featureB != featureB) continue;
        // "Any option" never covers a None or False choice.
        bool a = e.optionA == optionA || (e.optionA == kNoOption && !IsNoneOrFalseOption(image, featureA, optionA));
        bool b = e.optionB == optionB || (e.optionB == kNoOption && !IsNoneOrFalseOption(image, featureB, optionB));
        if (a && b) return true;
    }
    return false;
}

// Returns the first existing choice that rules out `option`, or 0 when there is none. With `ui`
// given, `feature` is a position in the whole list and both groups of selections are checked. With
// `ui` null, `feature` counts from the first installable and only installables are checked.
DWORD FindConflict(const PrinterDescription* image, const BYTE* installable, const BYTE* ui, WORD feature, WORD option)
{
    DescView v(image);
    DescriptionHeader h = v.Header();
    const WORD nUi = h.uiFeatureCount, nInst = h.installableFeatureCount;
    // The option sits in bits 0 to 7, the list position above it from bit 8, and a group bit on
    // top: 17 for user-interface, 16 for installable. Position 12 with option 1 in the installable
    // group gives 0x10C01. The group bit keeps a conflict with feature 0, option 0 from reading as
    // no conflict.
    auto code = [](WORD f, BYTE o, DWORD group) { return DWORD(o) | DWORD(f) << 8 | group; };
    if (ui) {
        if (option == kNoOption) return 0;
        for (WORD j = 0; j < nUi; ++j)
            if (j != feature && ui[j] != kNoOption && IsConstrained(image, j, ui[j], feature, option))
                return code(j, ui[j], 1u << 17);
        for (WORD k = 0; k < nInst; ++k)
            if (IsConstrained(image, WORD(nUi + k), installable[k], feature, option))
                return code(WORD(nUi + k), installable[k], 1u << 16);
        return 0;
    }
    for (WORD k = 0; k < nInst; ++k)
        if (k != feature && IsConstrained(image, WORD(nUi + k), installable[k], WORD(nUi + feature), option))
            return code(WORD(nUi + k), installable[k], 1u << 16);
    return 0;
}

// Fills `out` with one option per installable feature, starting from the defaults and changing
// those that conflict. `out` must hold installableFeatureCount bytes.
DWORD ResolveInstallableDefaults(const PrinterDescription* image, BYTE* out)
{
    DescView v(image);
    DescriptionHeader h = v.Header();
    const WORD nUi = h.uiFeatureCount, nInst = h.installableFeatureCount;
    DWORD first = GetNthNode(v, h.firstFeature, nUi);
    DWORD f = first;
    // The defaults must all be in place before the second pass, because FindConflict reads the
    // whole array, including features not yet visited.
    for (WORD i = 0; i < nInst && f; ++i, f = v.Dword(f)) out[i] = BYTE(v.Feature(f).defaultValue);
    f = first;
    for (WORD i = 0; i < nInst && f; ++i, f = v.Dword(f)) {
        DWORD conflict = FindConflict(image, out, nullptr, i, out[i]);
        if (!conflict) continue;
        DWORD options = CountFeatureOptions(v, f);
        bool fixed = false;
        // First choice of remedy: move this feature to its lowest option that agrees with the
        // others as they now stand.
        for (DWORD j = 0; j < options && !fixed; ++j) {
            if (!FindConflict(image, out, nullptr, i, WORD(j))) {
                out[i] = BYTE(j);
                fixed = true;
            }
        }
        if (fixed) continue;
        // With 10 user-interface features, conflict 0x10C01 gives position 12, which is entry 2 of
        // `out`.
        WORD other = WORD((conflict >> 8) & 0xFF);  // list position of the other installable
        if (other < nUi || other >= nUi + nInst) continue;
        DWORD of = GetNthNode(v, h.firstFeature, other);
        DWORD otherOptions = CountFeatureOptions(v, of);
        // No option of this feature fits, so it keeps its default and the other feature gives way,
        // taking its first option that does not rule this one out. Only that pair is tested.
        for (DWORD k = 0; k < otherOptions; ++k) {
            if (!IsConstrained(image, other, WORD(k), WORD(nUi + i), out[i])) {
                out[other - nUi] = BYTE(k);
                break;
            }
        }
    }
    return nInst;
}

const WCHAR* GetDefaultFormName(bool metric) { return metric ? u"A4" : u"Letter"; }

// Finds the page size option named like the form and fills `paper` from both. A null `paper` just
// asks whether the form is supported. Lengths in the result are 24.8 points, and `area` runs left,
// bottom, right, top.
bool GetPaperFromForm(const PrinterDescription* image, const FormRecord* form, PaperRecord* paper)
{
    DescView v(image);
    DWORD pageSize = Kind(v, kKindPageSize);
    if (!pageSize) return false;
    char name[32];
    size_t i = 0;
    // Names are cut to 31 characters, and characters from 0x100 up become '?', since the
    // description's strings are single-byte.
    for (; i < 31 && form->name[i]; ++i) name[i] = form->name[i] < 0x100 ? char(form->name[i]) : '?';
    name[i] = 0;
    int index = -1;
    DWORD op = FindOptionByName(v, FirstFeatureOption(v, pageSize), name, &index);
    if (!op) return false;
    if (!paper) return true;
    OptionNode o = v.Option(op);
    std::strncpy(paper->keyword, v.Str(o.keyword), sizeof paper->keyword - 1);
    // strncpy adds no terminator when the keyword fills the field.
    paper->keyword[sizeof paper->keyword - 1] = 0;
    paper->zero = 0;
    if (form->flags == kFormUser) {
        paper->width = form->width;
        paper->height = DWORD(form->top);
        paper->area[0] = o.extra[kPsArea];
        paper->area[1] = o.extra[kPsArea + 1];
        // The option's left and bottom margins are reused at the right and top: with form->right
        // at 156672 and a margin of 4608, the area ends at 152064.
        paper->area[2] = DWORD(form->right) - o.extra[kPsArea];
        paper->area[3] = DWORD(form->top) - o.extra[kPsArea + 1];
        paper->extra[0] = 156672 - form->width;
        paper->extra[1] = 215524 - form->height;
    } else if (form->fromDescription) {
        std::memcpy(paper->formName, form->name, sizeof paper->formName);
        // A form that came from the description takes its size and area straight from the option,
        // with no unit conversion.
        paper->width = o.extra[kPsWidth];
        paper->height = o.extra[kPsHeight];
        for (int k = 0; k < 4; ++k) paper->area[k] = o.extra[kPsArea + k];
        paper->extra[0] = o.extra[kPsArea + 4];
        paper->extra[1] = o.extra[kPsArea + 5];
    } else {
        std::memcpy(paper->formName, form->name, sizeof paper->formName);
        DWORD h = MicronsToPoints(form->height);
        // Form rectangles are in micrometres measured down from the top edge, while `area`
        // measures up from the bottom, so vertical values are subtracted from the height. For a
        // height and bottom of 297000 and a top of 0, the bottom becomes 0 and the top 215523.
        DWORD fa[4] = {MicronsToPoints(DWORD(form->left)), h - MicronsToPoints(DWORD(form->bottom)),
                       MicronsToPoints(DWORD(form->right)), h - MicronsToPoints(DWORD(form->top))};
        paper->width = o.extra[kPsWidth];
        paper->height = o.extra[kPsHeight];
        paper->extra[0] = o.extra[kPsArea + 4];
        paper->extra[1] = o.extra[kPsArea + 5];
        // Keeps the overlap of the form's rectangle and the option's printable area: the larger
        // left and bottom, the smaller right and top. A form left of 0 against an option left of
        // 4608 gives 4608.
        for (int k = 0; k < 2; ++k) {
            DWORD a = o.extra[kPsArea + k];
            paper->area[k] = fa[k] > a ? fa[k] : a;
            DWORD b = o.extra[kPsArea + 2 + k];
            paper->area[2 + k] = fa[2 + k] < b ? fa[2 + k] : b;
        }
    }
    paper->optionIndex = WORD(index);
    return true;
}

}  // namespace quorvel::driver::description
