// The document option tree: the standard items the property-sheet library
// places on its own page and the maker's items, each showing the choice the
// working devmode holds. Every item's selection lies within its choices or
// range, whatever a caller's devmode says.
#include "doctree.h"

#include "ansi.h"
#include "caps.h"
#include "copies.h"
#include "user_devmode.h"
#include "doccallback.h"
#include "entry.h"
#include "item_devmode.h"
#include "keyword_texts.h"
#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Builds the items by running the builders listed in `BuildDocumentTree` over one shared `Tree`. A
// builder works out the choice to show from the devmode, passes a template to `AddOptionItem`, and
// then fills in ranges, texts, icons and boxes if it got an item back. The same builders serve a
// counting pass, which has no items, and a filling pass, so both must arrive at the same items and
// choice counts. Changes to the devmode belong to the filling pass. A final sweep moves any
// selection that lies outside its choices or range.
constexpr WORD kDmbinFirst = 256;
constexpr DWORD kIconEnvelope = 64010, kIconPaper = 64054, kIconTray = 64026, kIconAutoTray = 64077;
constexpr DWORD kTextAutoSource = 64758;
constexpr UINT kTextManualFeed = 1094;
constexpr UINT kTextEnvelopeWord = 1030, kTextEnvWord = 1031;
constexpr UINT kTextFourInOne = 1064, kTextPoster = 1178;

// name, level, public id, code, help, count, type, (text, icon) pairs, end
constexpr WORD kScale[] = {64739, 1, 2, kCodeScale, 1002, 2, OPTTYPE_UPDOWN, 64711, 64045, 0, 0, kTemplateEnd};
constexpr WORD kOrientation[] = {64738, 1,     1,     kCodeOrientation, 2013, 2, OPTTYPE_2STATES, 64753,
                                 64022, 64754, 64023, kTemplateEnd};
constexpr WORD kCopies[] = {64831, 1, 3, kCodeCopies, 1003, 2, OPTTYPE_UPDOWN, 0, 64046, 0, 0, kTemplateEnd};
constexpr WORD kColor[] = {64764, 1, 6, kCodeColor, 1004, 2, OPTTYPE_2STATES, 64765, 64039, 64764, 64040, kTemplateEnd};
constexpr WORD kDuplex[] = {64745, 1,     7,     kCodeDuplex, 1006,  3,     OPTTYPE_3STATES,
                            64734, 64031, 64771, 64032,       64770, 64033, kTemplateEnd};
// A count of 0 means the template knows no choices; the builder passes the real number to
// `AddOptionItem` at run time.
constexpr WORD kForm[] = {64747, 1, 9, kCodeForm, 1009, 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kSource[] = {64812, 1, 4, kCodeSource, 1008, 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kResolution[] = {64743, 1, 5, kCodeResolution, 1007, 0, OPTTYPE_LISTBOX, kTemplateEnd};
// Level 2 nests this item and the border line under the Layout heading, which is built just before
// them.
constexpr WORD kMultiplePage[] = {Lx(1061), 2, 101, kCodeMultiplePage, Lx(2024), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kBorderLine[] = {
    Lx(1232), 2,        101, kCodeBorderLine, Lx(2024), 3,           OPTTYPE_LISTBOX, Lx(1233),
    9,        Lx(1234), 10,  Lx(1235),        11,       kTemplateEnd};
constexpr WORD kTonerSave[] = {Lx(1067), 1, 101, kCodeTonerSave, Lx(2001), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kMediaType[] = {Lx(1070), 1, 101, kCodeMediaType, Lx(2002), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kGraphicsMode[] = {Lx(1107), 1, 101, kCodeGraphicsMode, Lx(2013), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kSleep[] = {Lx(1066), 1, 101, kCodeSleep, Lx(2003), 2, OPTTYPE_UPDOWN, Lx(1065), 0, 0, 0, kTemplateEnd};
constexpr WORD kErrorPrint[] = {Lx(1078),        1,     101,   kCodeErrorPrint, Lx(2012), 2,
                                OPTTYPE_2STATES, 64731, 64008, 64730,           64007,    kTemplateEnd};
constexpr WORD kPageProtect[] = {Lx(1084), 1, 101, kCodePageProtect, Lx(2004), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kZtq[] = {Lx(1079), 1, 101, kCodeZtq, Lx(2005), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kQuickSetup[] = {Lx(1230),        1,     101,   kCodeQuickSetup, Lx(2020), 2,
                                OPTTYPE_2STATES, 64731, 64008, 64730,           64007,    kTemplateEnd};
constexpr WORD kMetafile[] = {Lx(1034),        1,        0,     kCodeMetafile, 1011,  2,
                              OPTTYPE_2STATES, Lx(1035), 64008, Lx(1036),      64007, kTemplateEnd};
constexpr WORD kTrueType[] = {Lx(1105), 1, 101, kCodeTrueType, Lx(2015), 0, OPTTYPE_LISTBOX, kTemplateEnd};
constexpr WORD kColorAdjust[] = {64792, 1, 0, kCodeNone, 1005, 1, OPTTYPE_PUSHBUTTON, 0, 64047, kTemplateEnd};

constexpr DWORD kLayoutName = 1231, kLayoutHelp = 2024, kLayoutIcon = 64054;
constexpr UINT kSleepBoxText = 1098, kSleepHelpHidden = 2003, kSleepHelpBox = 2011;
constexpr UINT kQuickSetupPush = 1295, kTrueTypeBox = 1106;
constexpr DWORD kQuickSetupTemplate = 272;
constexpr DWORD kCollateTitle = 64756, kCollateChecked = 64757, kCollateIcon = 64030;

// What every builder works with. It is made anew for each pass, so nothing in it carries over from
// counting to filling.
struct Tree {
    BuilderState* s;
    SheetContext* c;
    DescView v;
    WORD language;
    WORD caps;
    bool filling;

    // Texts are numbered in blocks of 1000 per language: base 1061 gives 1061 for language 0 and
    // 3061 for language 2.
    DWORD L(UINT base) const { return language * 1000u + base; }
    DriverDevmode& dm() const { return c->devmode; }
    template <class T>
    T* Alloc(size_t n = 1) const
    {
        return static_cast<T*>(c->heap->Alloc(sizeof(T) * n));
    }
    // A text of our own made at run time, in the context's heap.
    CPSUITEXT Own(const std::u16string& text) const
    {
        if (!filling) return CpsuiTextId(0);  // counting: nothing is kept
        auto* copy = Alloc<WCHAR>(text.size() + 1);
        // When memory runs out the text becomes id 0; the build itself goes on.
        if (!copy) return CpsuiTextId(0);
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        return CpsuiText(copy);
    }
};

// An option's name where our texts have none: its translation, else its keyword.
std::u16string OptionOwnName(const DescView& v, const OptionNode& o)
{
    // A translation that is missing or empty both lead to the keyword.
    const char* s = v.Str(o.translation);
    if (!s || !*s) s = v.Str(o.keyword);
    return WidenBytes(s);
}

// The text of a maker's list choice: ours for a keyword we know, else the option's own name.
CPSUITEXT OptionChoiceText(const Tree& t, const OptionNode& o)
{
    // Knowing the keyword is not enough: the text must also exist in this language and not be
    // empty, or the choice would show blank.
    const UINT id = OptionStringId(t.v.Str(o.keyword));
    if (id && HasText(t.L(id)) && !LoadText(t.L(id)).empty()) return CpsuiTextId(t.L(id));
    return t.Own(OptionOwnName(t.v, o));
}

// Compares without regard to case for the letters a to z only; other characters must match
// exactly.
bool CaseFoldStarts(std::u16string_view word, std::u16string_view prefix)
{
    // An empty prefix matches nothing. Otherwise a text that failed to load would match each word
    // and turn every paper into an envelope.
    if (prefix.empty() || word.size() < prefix.size()) return false;
    auto fold = [](char16_t ch) { return ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch; };
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(word[i]) != fold(prefix[i])) return false;
    return true;
}

// The choice of a list that shows `wanted`: the first option whose value
// equals it, else the first choice.
LONG FirstValue(const LONG* values, DWORD n, WORD wanted)
{
    // Only the low 16 bits are compared, because the devmode field is a WORD: a value of -1
    // matches a stored 65535.
    for (DWORD i = 0; i < n; ++i)
        if (WORD(values[i]) == wanted) return LONG(i);
    return 0;
}

// Brings a selection back to something the item can show. The builders rely on it and may pass on
// devmode values unchecked.
void ClampSelection(OPTITEM* item)
{
    const OPTTYPE* type = item->pOptType;
    if (!type) return;
    if (type->Type == OPTTYPE_UPDOWN) {
        // An up-down item keeps its range in the second parameter. A stored scale of 1500 with the
        // range 1 to 1000 becomes 1000. `std::clamp` needs Low no greater than High, so builders
        // must set the range that way.
        const OPTPARAM& range = type->pOptParam[1];
        item->Sel = std::clamp<LONG_PTR>(item->Sel, range.Low, range.High);
        return;
    }
    if (type->Type == OPTTYPE_PUSHBUTTON) {
        item->Sel = 0;
        return;
    }
    // The range tests come first, so a wild selection never indexes the parameter array. A hidden
    // choice counts as not selectable.
    auto shown = [&](LONG_PTR c) { return c >= 0 && c < type->Count && !(type->pOptParam[c].Flags & OPTPF_HIDE); };
    if (shown(item->Sel)) return;
    // Stays 0 if the list is empty or all its choices are hidden; otherwise the first visible
    // choice wins.
    item->Sel = 0;
    for (WORD c = 0; c < type->Count; ++c)
        if (shown(c)) {
            item->Sel = c;
            return;
        }
}

BOOL Scale(Tree& t)
{
    const DWORD fields = t.dm().Fields();
    // The field counts only when its bit is set in the devmode's field mask; without it the item
    // shows 100 percent.
    const LONG scale = (fields & DM_SCALE) ? t.dm().Short(kDmScale) : 100;
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kScale, scale, &item)) return FALSE;
    if (!item) return TRUE;
    item->pOptType->pOptParam[1].Low = 1;
    item->pOptType->pOptParam[1].High = 1000;
    // Keeps the scale the devmode came with, not the clamped one on show. The counting pass has
    // returned by now, so it leaves the devmode alone.
    t.dm().SetPrivWord(kPrivScaleCopy, t.dm().Word(kDmScale));
    return TRUE;
}

BOOL Orientation(Tree& t)
{
    LONG sel = 0;
    bool rotated = false;
    // Public value 2 is landscape and shows as choice 1. Anything else shows as choice 0.
    if ((t.dm().Fields() & DM_ORIENTATION) && t.dm().Short(kDmOrientation) == 2) {
        rotated = t.dm().PrivDword(kPrivFlags) & kPrivMinus90;
        sel = 1;
    }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kOrientation, sel, &item)) return FALSE;
    // The other landscape rotation shows as Landscape; Landscape's value
    // keeps it until the user chooses the item anew.
    if (item) item->pOptType->pOptParam[1].Value = rotated ? 1 : 0;
    return TRUE;
}

BOOL Copies(Tree& t)
{
    // Offered when the printer has the PCL capability or the maker's processor is there; either
    // one is enough.
    if (!(t.caps & kCapsPcl) && !t.c->makerProcessor) return TRUE;
    const LONG copies = (t.dm().Fields() & DM_COPIES) ? t.dm().Short(kDmCopies) : 1;
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kCopies, copies, &item)) return FALSE;
    if (!item) return TRUE;
    item->pOptType->pOptParam[1].Low = 1;
    item->pOptType->pOptParam[1].High = CopiesLimit(t.c, t.dm());
    // The collate box further down is only for the maker's processor. Without it the item ends
    // with its range.
    if (!t.c->makerProcessor) return TRUE;
    auto* box = t.Alloc<EXTCHKBOX>();
    if (!box) return FALSE;
    *box = EXTCHKBOX{sizeof(EXTCHKBOX), 0,           CpsuiTextId(kCollateTitle), CpsuiTextId(kCollateChecked),
                     CpsuiTextId(0),    kCollateIcon};
    item->pExtChkBox = box;
    // This flag decides which field speaks for the box: the public collate field when it is set,
    // the helper's private byte when it is not.
    const bool enabled = t.dm().PrivDword(kPrivCollateEnabled) != 0;
    const bool checked = enabled ? (t.dm().Fields() & DM_COLLATE) && t.dm().Short(kDmCollate) == 1
                                 : t.dm().PrivByte(kPrivHelperCollate) != 0;
    if (checked) item->Flags |= OPTIF_ECB_CHECKED;
    return TRUE;
}

BOOL Color(Tree& t)
{
    if (!t.v.Header().colorDevice) return TRUE;
    // Public value 2 means colour and shows as choice 1; a missing field or any other value shows
    // as choice 0.
    const LONG sel = (t.dm().Fields() & DM_COLOR) && t.dm().Short(kDmColor) == 2 ? 1 : 0;
    return AddOptionItem(t.s, kColor, sel);
}

BOOL Duplex(Tree& t)
{
    if (!HasDuplexOptions(t.c->description)) return TRUE;
    const bool tumble = GetDuplexInvocation(t.c->description, "DuplexTumble") != nullptr;
    const bool noTumble = GetDuplexInvocation(t.c->description, "DuplexNoTumble") != nullptr;
    // Public values and choices run in opposite order: 2 shows as choice 2 and 3 as choice 1. A
    // mode the description has no invocation for falls back to choice 0, as does a devmode without
    // the field.
    LONG sel = 0;
    if (t.dm().Fields() & DM_DUPLEX) {
        const SHORT d = t.dm().Short(kDmDuplex);
        if (d == 2 && noTumble) sel = 2;
        if (d == 3 && tumble) sel = 1;
    }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kDuplex, sel, &item)) return FALSE;
    if (!item) return TRUE;
    // A side the printer lacks is hidden, not removed, so the other choices keep their numbers.
    if (!tumble) item->pOptType->pOptParam[1].Flags |= OPTPF_HIDE;
    if (!noTumble) item->pOptType->pOptParam[2].Flags |= OPTPF_HIDE;
    return TRUE;
}

BOOL Form(Tree& t)
{
    const DWORD n = t.c->formCount;
    LONG sel = 0;
    if (t.filling) {
        // A form name takes precedence over the paper number, which is consulted only when the
        // name field is not set.
        if (t.dm().Fields() & DM_FORMNAME) {
            // The devmode's name field is 32 characters, or 64 bytes, and may fill them without a
            // terminator. The 33rd character, zeroed here, ends the string.
            WCHAR name[33] = {};
            std::memcpy(name, t.dm().raw + kDmFormName, 64);
            sel = LONG(FindFormIndex(t.c, name));
        } else {
            // The first form with the stored paper number is shown. If none has it, choice 0
            // stays.
            for (DWORD i = 0; i < n; ++i)
                if (t.c->paperNumbers[i] == WORD(t.dm().Short(kDmPaperSize))) {
                    sel = LONG(i);
                    break;
                }
        }
    }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kForm, sel, &item, int(n))) return FALSE;
    if (!item) return TRUE;
    for (DWORD i = 0; i < n; ++i) {
        OPTPARAM& p = item->pOptType->pOptParam[i];
        // Points straight into the context's name array, where each name takes `kFormNameChars`
        // characters. That array must therefore outlive the items.
        p.Text = CpsuiText(t.c->formNames + i * kFormNameChars);
        p.IconID = FormIconId(t.c->formNames + i * kFormNameChars, t.language);
    }
    return TRUE;
}

BOOL Source(Tree& t)
{
    const DWORD n = t.c->binCount;
    OPTITEM* item = nullptr;
    // Working out the choice reads the bins and the description, so the counting pass skips it and
    // passes 0.
    const LONG sel = t.filling ? SourceShownChoice(t.c, t.dm()) : 0;
    if (!AddOptionItem(t.s, kSource, sel, &item, int(n))) return FALSE;
    if (!item) return TRUE;
    for (DWORD i = 0; i < n; ++i) {
        OPTPARAM& p = item->pOptType->pOptParam[i];
        p.Text = CpsuiText(t.c->binNames + i * kBinNameChars);
        p.IconID = kIconTray;
    }
    // With the form source, the first bin is the automatic choice and gets the library's own text
    // and icon in place of the bin name.
    if ((t.caps & kCapsFormSource) && n) {
        item->pOptType->pOptParam[0].Text = CpsuiTextId(kTextAutoSource);
        item->pOptType->pOptParam[0].IconID = kIconAutoTray;
    }
    return TRUE;
}

BOOL Resolution(Tree& t)
{
    const DWORD n = t.c->resolutionCount;
    LONG sel = 0;
    // Resolutions are stored in pairs, so entry 2 begins at index 4. Only the first number of a
    // pair is compared and shown.
    for (DWORD i = 0; t.filling && i < n; ++i)
        if (t.c->resolutions[2 * i] == t.dm().Short(kDmPrintQuality)) {
            sel = LONG(i);
            break;
        }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kResolution, sel, &item, int(n))) return FALSE;
    if (!item) return TRUE;
    for (DWORD i = 0; i < n; ++i) {
        const LONG dpi = t.c->resolutions[2 * i];
        OPTPARAM& p = item->pOptType->pOptParam[i];
        p.Text = t.Own(WidenBytes(std::to_string(dpi).c_str()));
        // The icon goes by steps: up to 300, 600 and 1200 dpi, then one for all above. 400 dpi
        // thus gets the same icon as 600.
        p.IconID = dpi <= 300 ? 64035 : dpi <= 600 ? 64036 : dpi <= 1200 ? 64037 : 64038;
    }
    return TRUE;
}

BOOL Layout(Tree& t)
{
    OPTITEM* item = nullptr;
    if (!AddHeaderItem(t.s, t.L(kLayoutName), kLayoutIcon, t.L(kLayoutHelp), &item)) return FALSE;
    if (item) item->pKeyword = "Layout";
    return TRUE;
}

// Picks the icon by the value's low byte, except for negative values, which have their own cases.
DWORD MultiplePageIcon(LONG v)
{
    static constexpr DWORD kRow[] = {20, 1, 2, 6, 7, 8, 16, 17};
    if (v == -25) return 18;
    if (v == -16) return 17;
    if (v == -9) return 16;
    if (v < 0) return 6;
    const DWORD low = DWORD(v) & 0xFF;
    if (low == 9) return 7;
    if (low == 16) return 8;
    if (low > 16) return 19;
    // The low byte is at most 15 here, so the index stays within the eight entries. A value of 4
    // takes entry 2, and 0x102 has low byte 2 and takes entry 1.
    return kRow[low / 2];
}

// The text of a Multiple Page option, none when the option is not offered.
bool MultiplePageText(const Tree& t, const OptionNode& o, CPSUITEXT* text)
{
    const char* keyword = t.v.Str(o.keyword);
    if (const UINT id = OptionStringId(keyword)) {
        // Without the maker's processor or the PCL capability this choice is not offered, and the
        // caller drops it from the list.
        if (id == kTextFourInOne && !t.c->makerProcessor && !(t.caps & kCapsPcl)) return false;
        *text = CpsuiTextId(t.L(id));
        return true;
    }
    const char* k = keyword ? keyword : "";
    // A 1 followed by something other than a digit marks a poster keyword. "1on4" is one, while
    // "16in1" begins with the number 16.
    const bool poster = k[0] == '1' && k[1] && !(k[1] >= '0' && k[1] <= '9');
    DWORD number = 0;
    if (!poster) {
        // Reading stops once the number reaches 100000, so a long run of digits cannot overflow
        // it.
        for (const char* p = k; *p >= '0' && *p <= '9' && number < 100000; ++p) number = number * 10 + DWORD(*p - '0');
        if (number) {
            // Borrows the wording of the translated four-page text by replacing its first
            // character: if it reads "4 in 1", the number 6 gives "6 in 1". An empty text must be
            // caught, since `substr(1)` would throw on it.
            const std::u16string four = LoadText(t.L(kTextFourInOne));
            *text = t.Own(WidenBytes(std::to_string(number).c_str()) + (four.empty() ? u"" : four.substr(1)));
            return true;
        }
    } else if (std::strlen(k) > 3) {
        for (const char* p = k + 3; *p >= '0' && *p <= '9' && number < 100000; ++p)
            number = number * 10 + DWORD(*p - '0');
    }
    if (poster && number) {
        // A poster of 4 sheets is 2 by 2, so the text shows the square root twice. A number that
        // is no square up to 99 times 99 is shown as it is.
        DWORD side = number;
        for (DWORD g = 2; g <= 99; ++g)
            if (g * g == number) {
                side = g;
                break;
            }
        const std::u16string g = WidenBytes(std::to_string(side).c_str());
        *text = t.Own(FillMarkers(LoadText(t.L(kTextPoster)), u"%d", {g, g}));
        return true;
    }
    // No number to tell: the option's own name, never an empty or "0 in 1" text.
    *text = t.Own(OptionOwnName(t.v, o));
    return true;
}

BOOL MultiplePage(Tree& t)
{
    const DWORD feature = t.v.KindFeature(kKindMultiplePage);
    DWORD count = 0;
    const LONG* values = FeatureValues(t.c, kKindMultiplePage, &count);
    if (!feature || !count) return TRUE;
    const bool maker = t.c->makerProcessor;
    // Without the maker's processor the helper's page count is set back to 1, in the filling pass
    // only.
    if (t.filling && !maker) t.dm().SetPrivDword(kPrivPagesPerSheet, 1);
    struct Offered {
        DWORD option;
        CPSUITEXT text;
    };
    // Collected in both passes, because the number of choices is known only after the filters have
    // run.
    std::vector<Offered> offered;
    DWORD k = 0;
    for (DWORD op = FirstFeatureOption(t.v, feature); op && k < count; op = t.v.Dword(op)) {
        const OptionNode o = t.v.Option(op);
        if (!o.keyword) continue;
        const LONG value = values[k];
        // `values` has one entry for each option with a keyword. The index must advance before the
        // filters, or a dropped option would shift the values of all that follow.
        const DWORD index = k++;
        // Without the maker's processor, negative values and those with bit 0x100 are left out,
        // and so are values above 3 unless the printer has PCL.
        if (!maker && (value < 0 || (value & 0x100) || (value > 3 && !(t.caps & kCapsPcl)))) continue;
        CPSUITEXT text{};
        if (!MultiplePageText(t, o, &text)) continue;
        offered.push_back({index, text});
    }
    LONG sel = 0;
    if (t.filling) {
        const LONG helper = LONG(t.dm().PrivDword(kPrivPagesPerSheet));
        // A helper count of 0 or 1 says nothing about the layout, so the private multiple-page
        // field decides then.
        const bool byHelper = maker && helper != 0 && helper != 1;
        bool found = false;
        for (size_t i = 0; i < offered.size() && !found; ++i) {
            const LONG v = values[offered[i].option];
            // A helper count may match the whole value or its low byte: 4 finds both 4 and 0x104,
            // and the first one offered wins.
            found = byHelper ? (v == helper || (v & 0xFF) == helper) : WORD(v) == t.dm().PrivWord(kPrivMultiplePage);
            if (found) sel = LONG(i);
        }
    }
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kMultiplePage, sel, &item, int(offered.size()))) return FALSE;
    if (!item) return TRUE;
    item->pKeyword = t.v.Str(t.v.Feature(feature).keyword);
    // Position and option index differ once something was dropped: if option 2 is missing,
    // position 2 holds option 3. Values are therefore looked up through `option`.
    for (size_t i = 0; i < offered.size(); ++i) {
        OPTPARAM& p = item->pOptType->pOptParam[i];
        p.Text = offered[i].text;
        p.IconID = MultiplePageIcon(values[offered[i].option]);
        p.Value = LONG_PTR(offered[i].option);  // each choice keeps its own option
    }
    return TRUE;
}

// The stored byte goes in unchecked. With three choices, a 7 is turned into 0 by the closing
// sweep.
BOOL BorderLine(Tree& t) { return AddOptionItem(t.s, kBorderLine, t.dm().PrivByte(kPrivBorderLine)); }

// A maker's list of one choice per option of its feature, showing the private field's value.
template <class Icon>
BOOL MakerList(Tree& t, const WORD* templ, int kind, DWORD field, Icon icon, OPTITEM** made = nullptr)
{
    // Stays null when the feature is absent or the pass only counts, so a caller has to test it
    // before use.
    if (made) *made = nullptr;
    const DWORD feature = t.v.KindFeature(kind);
    DWORD count = 0;
    const LONG* values = FeatureValues(t.c, kind, &count);
    if (!feature || !count) return TRUE;
    OPTITEM* item = nullptr;
    const LONG sel = FirstValue(values, count, t.dm().PrivWord(field));
    if (!AddOptionItem(t.s, templ, sel, &item, int(count))) return FALSE;
    if (!item) return TRUE;
    item->pKeyword = t.v.Str(t.v.Feature(feature).keyword);
    DWORD k = 0;
    // Skips options without a keyword, as they have no entry in `values`; text and icon then stay
    // in step with the value.
    for (DWORD op = FirstFeatureOption(t.v, feature); op && k < count; op = t.v.Dword(op)) {
        const OptionNode o = t.v.Option(op);
        if (!o.keyword) continue;
        OPTPARAM& p = item->pOptType->pOptParam[k];
        p.Text = OptionChoiceText(t, o);
        p.IconID = icon(values[k], OptionStringId(t.v.Str(o.keyword)));
        ++k;
    }
    if (made) *made = item;
    return TRUE;
}

BOOL TonerSave(Tree& t)
{
    return MakerList(t, kTonerSave, kKindTonerSaveMode, kPrivTonerSave, [](LONG v, UINT) -> DWORD {
        return v == 1 ? 4 : v == 2 ? 5 : 3;
    });
}

BOOL MediaType(Tree& t)
{
    OPTITEM* item = nullptr;
    auto icon = [](LONG, UINT id) -> DWORD {
        switch (id) {
            case 1072: return 13;
            case 1073: return 14;
            case 1074: return 15;
            case 1301: return 21;
            case 1303: return 23;
            default: return 12;
        }
    };
    if (!MakerList(t, kMediaType, kKindMediaType, kPrivMediaType, icon, &item)) return FALSE;
    if (item) {
        const WORD n = item->pOptType->Count;
        // The help text describes a particular set of media, so it follows the number of choices:
        // three give 2010, five or six give 2023.
        const UINT help = n == 3 ? 2010 : n == 4 ? 2016 : (n == 5 || n == 6) ? 2023 : 2002;
        item->HelpIndex = t.L(help);
    }
    return TRUE;
}

BOOL GraphicsMode(Tree& t)
{
    return MakerList(t, kGraphicsMode, kKindGraphicsMode, kPrivGraphicsMode, [](LONG, UINT) -> DWORD { return 0; });
}

BOOL PageProtect(Tree& t)
{
    return MakerList(t, kPageProtect, kKindPageProtect, kPrivPageProtect, [](LONG, UINT) -> DWORD { return 0; });
}

BOOL Ztq(Tree& t)
{
    return MakerList(t, kZtq, kKindZTQ, kPrivZtq, [](LONG, UINT) -> DWORD { return 0; });
}

BOOL Sleep(Tree& t)
{
    if (!t.v.Header().sleepMode) return TRUE;
    const LONG lowest = GetSleepModeValue(t.c->description, 0);
    const LONG highest = GetSleepModeValue(t.c->description, 1);
    const LONG fallback = GetSleepModeValue(t.c->description, 2);
    // A lowest value of 0 means the time-out can be switched off. Off belongs to the check box, so
    // the number itself starts at 1.
    const LONG low = lowest ? lowest : 1;
    const bool boxShown = lowest == 0;
    // Off is only there when the box is: a stored 0 otherwise is out of range.
    const WORD stored = t.dm().PrivWord(kPrivSleepTime);
    const bool off = stored == 0 && boxShown;
    // With a lowest value of 0 and a fallback of 15, a stored 0 shows 15 with the box checked.
    // With a lowest value of 5, a stored 0 shows 5 and no box.
    const LONG sel = off ? fallback : (stored == 0 ? low : LONG(stored));
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kSleep, sel, &item)) return FALSE;
    if (!item) return TRUE;
    item->pOptType->pOptParam[1].Low = low;
    // Keeps the upper end from falling below the lower one, which the clamping of the selection
    // depends on.
    item->pOptType->pOptParam[1].High = highest > low ? highest : low;
    auto* box = t.Alloc<EXTCHKBOX>();
    if (!box) return FALSE;
    *box = EXTCHKBOX{sizeof(EXTCHKBOX), 0, CpsuiTextId(t.L(kSleepBoxText)), CpsuiTextId(t.L(kSleepBoxText)),
                     CpsuiText(u" /"),  0};
    item->pExtChkBox = box;
    // The box is made in either case and only hidden when off is not possible.
    if (!boxShown) item->Flags |= OPTIF_EXT_HIDE;
    item->HelpIndex = t.L(boxShown ? kSleepHelpBox : kSleepHelpHidden);
    if (off) {
        item->Flags |= OPTIF_ECB_CHECKED;
        // The opening state of what `DocumentSheetCallback` does on each click of the box: checked
        // means the number is greyed.
        item->pOptType->Flags |= OPTTF_TYPE_DISABLED;
    }
    return TRUE;
}

BOOL ErrorPrint(Tree& t)
{
    if (!(t.caps & kCapsErrorPrint)) return TRUE;
    // The order is reversed against the field: a non-zero field shows choice 0, a zero field
    // choice 1. Quick Setup and Metafile do the same.
    return AddOptionItem(t.s, kErrorPrint, t.dm().PrivWord(kPrivErrorPrint) ? 0 : 1);
}

BOOL QuickSetup(Tree& t)
{
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kQuickSetup, t.dm().PrivByte(kPrivQuickPrint) ? 0 : 1, &item)) return FALSE;
    if (!item) return TRUE;
    auto* push = t.Alloc<EXTPUSH>();
    if (!push) return FALSE;
    *push =
        EXTPUSH{sizeof(EXTPUSH), 0, CpsuiTextId(t.L(kQuickSetupPush)), kQuickSetupTemplate, &DocumentSheetCallback, 0};
    item->pExtPush = push;
    // Push button and check box share one pointer slot in the item, and this flag tells the
    // library which it holds. A press then reaches `DocumentSheetCallback` as
    // CPSUICB_REASON_EXTPUSH.
    item->Flags |= OPTIF_EXT_IS_EXTPUSH;
    return TRUE;
}

BOOL Metafile(Tree& t) { return AddOptionItem(t.s, kMetafile, (t.dm().PrivDword(kPrivFlags) & kPrivMetafile) ? 0 : 1); }

BOOL TrueType(Tree& t)
{
    // Needs the PCL capability and is dropped if the printer is marked as having no TrueType.
    if (!(t.caps & kCapsPcl) || (t.caps & kCapsNoTrueType)) return TRUE;
    const bool twoChoices = t.caps & kCapsLimited;
    const DWORD flags = t.dm().PrivDword(kPrivFlags);
    // Two flag bits give three states: outline is 0, bitmap is 1 and neither is 2. Outline wins if
    // both are set.
    LONG d = (flags & kPrivTrueTypeOutline) ? 0 : (flags & kPrivTrueTypeBitmap) ? 1 : 2;
    // A limited printer lacks the first choice, so the rest move down by one: 1 becomes 0 and 2
    // becomes 1. An outline setting stays at 0, now the first remaining choice.
    if (twoChoices && d > 0) --d;
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kTrueType, d, &item, twoChoices ? 2 : 3)) return FALSE;
    if (!item) return TRUE;
    const UINT texts[] = {1104, 1102, 1103};
    // The texts shift along with the choices: three choices show 1104, 1102 and 1103, two show
    // 1102 and 1103.
    for (int i = 0; i < item->pOptType->Count; ++i)
        item->pOptType->pOptParam[i].Text = CpsuiTextId(t.L(texts[i + (twoChoices ? 1 : 0)]));
    // The device font box appears only if the description lists a font.
    if (t.v.Header().firstFont) {
        auto* box = t.Alloc<EXTCHKBOX>();
        if (!box) return FALSE;
        *box = EXTCHKBOX{sizeof(EXTCHKBOX),
                         ECBF_CHECKNAME_ONLY_ENABLED,
                         CpsuiTextId(t.L(kTrueTypeBox)),
                         CpsuiTextId(t.L(kTrueTypeBox)),
                         CpsuiText(u" /"),
                         0};
        item->pExtChkBox = box;
        if (flags & kPrivDeviceFonts) item->Flags |= OPTIF_ECB_CHECKED;
    }
    return TRUE;
}

BOOL ColorAdjust(Tree& t)
{
    OPTITEM* item = nullptr;
    if (!AddOptionItem(t.s, kColorAdjust, 0, &item)) return FALSE;
    if (!item) return TRUE;
    item->pKeyword = "ColorAdjustment";
    OPTPARAM& p = item->pOptType->pOptParam[0];
    p.Style = PUSHBUTTON_TYPE_HTCLRADJ;
    // The library's colour adjustment dialog writes through this pointer, so the context's devmode
    // must not move while the sheet is open.
    p.pData = t.dm().Private() + kPrivColorAdjustment;  // edited in place
    return TRUE;
}

}  // namespace

// Looks at the name word by word. The short form must be the whole word, while the long one may be
// just its beginning, so a plural also counts.
DWORD FormIconId(const WCHAR* name, WORD)
{
    const std::u16string env = LoadText(kTextEnvWord), envelope = LoadText(kTextEnvelopeWord);
    std::u16string_view rest(name ? name : u"");
    while (!rest.empty()) {
        const size_t blank = rest.find(u' ');
        const std::u16string_view word = rest.substr(0, blank);
        if ((CaseFoldStarts(word, env) && word.size() == env.size()) || CaseFoldStarts(word, envelope))
            return kIconEnvelope;
        if (blank == std::u16string_view::npos) break;
        // Two blanks in a row leave an empty word, which matches neither text.
        rest.remove_prefix(blank + 1);
    }
    return kIconPaper;
}

// Tries the bin list first, then the tray slot behind the number, and last the special sources and
// tray keywords. The result can be -1 if there are no bins; the closing sweep in
// `BuildDocumentTree` corrects that.
LONG SourceShownChoice(const SheetContext* c, const DriverDevmode& dm)
{
    const PrinterDescription* image = c->description;
    DescView v(image);
    const bool formSource = v.Header().printerCaps & kCapsFormSource;
    // The first call only asks for the number of bins, the second fills the list. The vector has
    // at least one entry, so `data()` is valid even without bins.
    const DWORD n = GetBins(nullptr, image);
    std::vector<WORD> bins(n ? n : 1);
    GetBins(bins.data(), image);
    const SHORT source = dm.Short(kDmDefaultSource);
    if (dm.Fields() & DM_DEFAULTSOURCE) {
        for (DWORD i = 0; i < n; ++i)
            if (SHORT(bins[i]) == source) return LONG(i);
        // A tray's own bin that the list gives under another number (option 0 without the form source).
        const int slot = BinToInputSlot(image, source);
        // Only numbers from 256 up, the range for a driver's own bins, are taken as slots. With
        // the form source, choice 0 is the automatic one, so slot 2 is shown as choice 3.
        if (slot >= 0 && WORD(source) >= kDmbinFirst) return formSource ? slot + 1 : slot;
    }
    const LONG last = LONG(c->binCount) - 1;
    // Tells by the translated name whether the last bin is manual feed. The count is tested first,
    // because with no bins `last` is -1 and would point before the names.
    const bool manualLast = c->binCount && std::u16string_view(c->binNames + last * kBinNameChars) ==
                                               LoadText(c->LanguageIndex() * 1000u + kTextManualFeed);
    LONG sel = 0;
    if (source == kBinManual) {
        sel = last;
    } else if (source == kBinFormSource) {
        sel = 0;
    } else {
        DWORD k = 0;
        // Compares the stored source with the bin each tray keyword stands for. `k` counts the
        // trays, and if none matches choice 0 remains.
        for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindInputSlot)); op; op = v.Dword(op), ++k)
            if (TrayNameToBin(v.Str(v.Option(op).keyword)) == DWORD(WORD(source))) {
                sel = LONG(formSource ? k + 1 : k);
                break;
            }
    }
    // Manual envelope feed has no choice of its own at this point, so it shows as manual feed when
    // the list ends with that.
    if ((source == kBinManual || source == kBinEnvManual) && manualLast) sel = last;
    return sel;
}

BOOL BuildDocumentTree(BuilderState* s)
{
    SheetContext* c = s->context;
    // A null `nextItem` marks the counting pass. This is read once, before any builder runs.
    Tree t{s, c, DescView(c->description), c->LanguageIndex(), c->devmode.PrivWord(kPrivCaps), s->nextItem != nullptr};
    // Remembered here because adding items moves `nextItem` on; the sweep needs the start of the
    // run.
    OPTITEM* first = s->nextItem;
    using Builder = BOOL (*)(Tree&);
    // The order here is the order in the tree. Layout has to stay directly before MultiplePage and
    // BorderLine, which hang below it.
    static constexpr Builder kItems[] = {Scale,      Orientation,  Copies,   Color,        Duplex,      Form,
                                         Source,     Resolution,   Layout,   MultiplePage, BorderLine,  TonerSave,
                                         MediaType,  GraphicsMode, Sleep,    ErrorPrint,   PageProtect, Ztq,
                                         QuickSetup, Metafile,     TrueType, ColorAdjust};
    for (Builder b : kItems)
        if (!b(t)) return FALSE;
    // Runs after all builders, since ranges and hidden choices are set only after an item was
    // added with its raw selection.
    if (t.filling)
        for (OPTITEM* item = first; item != s->nextItem; ++item) ClampSelection(item);
    return TRUE;
}

}  // namespace quorvel::driver::ui
