// The document items into the working devmode: an item that stands for a
// feature sets its selection byte, the others go through a table of item
// codes, each writing its public or private fields.
#include "item_devmode.h"

#include "caps.h"
#include "custom_size.h"
#include "sheet_items.h"
#include "query.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>

#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr DWORD kCustomPaper = 261;

// One item's choice on its way into the devmode; `mask` gathers the public
// fields set, whose features follow them at the end.
struct Apply {
    SheetContext* c;
    DriverDevmode* dm;
    OPTITEM& item;
    LONG_PTR sel;
    bool userChange;
    DWORD mask;
};

void SetFlag(DriverDevmode* dm, DWORD bit, bool on)
{
    const DWORD flags = dm->PrivDword(kPrivFlags);
    dm->SetPrivDword(kPrivFlags, on ? flags | bit : flags & ~bit);
}

// The option a maker's list choice stands for.
DWORD ChoiceOption(const OPTITEM& item)
{
    if (item.UserData == kCodeMultiplePage && item.pOptType && item.Sel >= 0 && item.Sel < item.pOptType->Count)
        return DWORD(item.pOptType->pOptParam[item.Sel].Value);
    return DWORD(item.Sel);
}

// The private field of a maker's list, with its feature's selection byte;
// the feature's UI index, or none.
WORD ApplyMakerValue(const Apply& a, int kind, DWORD field)
{
    DWORD count = 0;
    const LONG* values = FeatureValues(a.c, kind, &count);
    const DWORD option = ChoiceOption(a.item);
    if (!values || option >= count) return kNoFeature;
    a.dm->SetPrivWord(field, WORD(values[option]));
    // The selection byte too, so constraints (here and in the job query) see the choice.
    const WORD ui = KindUiIndex(a.c->description, kind);
    if (ui == kNoFeature || option >= kNoOption) return kNoFeature;
    a.dm->Private()[kPrivSelections + ui] = BYTE(option);
    return ui;
}

WORD TonerSave(Apply& a) { return ApplyMakerValue(a, kKindTonerSaveMode, kPrivTonerSave); }
WORD MediaType(Apply& a) { return ApplyMakerValue(a, kKindMediaType, kPrivMediaType); }
WORD Ztq(Apply& a) { return ApplyMakerValue(a, kKindZTQ, kPrivZtq); }
WORD PageProtect(Apply& a) { return ApplyMakerValue(a, kKindPageProtect, kPrivPageProtect); }
WORD GraphicsMode(Apply& a) { return ApplyMakerValue(a, kKindGraphicsMode, kPrivGraphicsMode); }

WORD MultiplePage(Apply& a)
{
    DriverDevmode* dm = a.dm;
    DWORD count = 0;
    const LONG* values = FeatureValues(a.c, kKindMultiplePage, &count);
    const DWORD option = ChoiceOption(a.item);
    if (!values || option >= count) return kNoFeature;
    const LONG v = values[option];
    if (v < 0) {
        dm->SetPrivDword(kPrivPagesPerSheet, DWORD(v));
        dm->SetPrivWord(kPrivMultiplePage, 0);
        dm->SetWord(kDmScale, 100);
    } else {
        dm->SetPrivDword(kPrivPagesPerSheet, 1);
        dm->SetPrivWord(kPrivMultiplePage, WORD(v));
        // One page per sheet (0 or 1) takes the saved scale back; several
        // keep it only where the maker's processor lays them out.
        const bool scaled = v <= 1 || a.c->makerProcessor;
        dm->SetWord(kDmScale, scaled ? dm->PrivWord(kPrivScaleCopy) : 100);
        if (v & 0x100) {
            dm->SetPrivWord(kPrivMultiplePage, 0);
            dm->SetPrivDword(kPrivPagesPerSheet, DWORD(v & 0xFF));
        }
    }
    const WORD ui = KindUiIndex(a.c->description, kKindMultiplePage);
    if (ui == kNoFeature || option >= kNoOption) return kNoFeature;
    dm->Private()[kPrivSelections + ui] = BYTE(option);
    return ui;
}

WORD Orientation(Apply& a)
{
    OPTPARAM& landscape = a.item.pOptType->pOptParam[a.item.pOptType->Count > 1 ? 1 : 0];
    if (a.userChange) landscape.Value = 0;  // the user's Landscape is the plain one
    if (a.sel == 0) {
        a.dm->SetWord(kDmOrientation, 1);
    } else {
        a.dm->SetWord(kDmOrientation, 2);
        SetFlag(a.dm, kPrivMinus90, a.sel != 1 || landscape.Value != 0);
    }
    return kNoFeature;
}

WORD Scale(Apply& a)
{
    a.dm->SetWord(kDmScale, WORD(a.sel));
    a.dm->SetPrivWord(kPrivScaleCopy, WORD(a.sel));
    if (LONG(a.dm->PrivDword(kPrivPagesPerSheet)) < 0) a.dm->SetWord(kDmScale, 100);
    return kNoFeature;
}

// The count, and the box: collation where the devmode offers it, else the helper's copies.
WORD Copies(Apply& a)
{
    DriverDevmode* dm = a.dm;
    dm->SetWord(kDmCopies, WORD(a.sel));
    if (!a.item.pExtChkBox || (a.item.Flags & OPTIF_EXT_IS_EXTPUSH)) return kNoFeature;
    const bool box = BoxChecked(a.item);
    if (dm->PrivDword(kPrivCollateEnabled)) {
        a.mask |= DM_COLLATE;
        dm->SetWord(kDmCollate, box ? 1 : 0);
        const BYTE both = box && a.sel > 1 ? 1 : 0;
        dm->SetPrivByte(kPrivHelperCollate, both);
        dm->SetPrivByte(kPrivHelperCopies, both);
    } else {
        dm->SetPrivByte(kPrivHelperCollate, box ? 1 : 0);
        dm->SetPrivByte(kPrivHelperCopies, box ? 1 : 0);
    }
    return kNoFeature;
}

WORD Color(Apply& a)
{
    a.dm->SetWord(kDmColor, a.sel == 1 ? 2 : 1);
    return kNoFeature;
}

WORD Duplex(Apply& a)
{
    a.dm->SetWord(kDmDuplex, a.sel == 0 ? 1 : a.sel == 1 ? 3 : 2);
    a.mask |= DM_DUPLEX;
    return kNoFeature;
}

WORD Metafile(Apply& a)
{
    SetFlag(a.dm, kPrivMetafile, a.sel == 0);
    return kNoFeature;
}

WORD Resolution(Apply& a)
{
    if (a.sel < 0 || DWORD(a.sel) >= a.c->resolutionCount) return kNoFeature;
    const LONG dpi = a.c->resolutions[2 * a.sel];
    a.dm->SetWord(kDmPrintQuality, WORD(dpi));
    a.dm->SetPrivWord(kPriv1200Default, dpi == 1200 ? (a.dm->PrivWord(kPriv1200Substitute) ? 1200 : 600) : 0);
    a.mask |= DM_PRINTQUALITY;
    return kNoFeature;
}

// The bin the choice stands for, from the list the choices were made from.
WORD Source(Apply& a)
{
    const DWORD n = GetBins(nullptr, a.c->description);
    std::vector<WORD> bins(n ? n : 1, 1);
    GetBins(bins.data(), a.c->description);
    if (a.item.Sel >= 0 && DWORD(a.item.Sel) < n) a.dm->SetWord(kDmDefaultSource, bins[std::size_t(a.item.Sel)]);
    a.mask |= DM_DEFAULTSOURCE;
    return kNoFeature;
}

WORD Form(Apply& a)
{
    a.mask |= DM_FORMNAME;
    SheetContext* c = a.c;
    DriverDevmode* dm = a.dm;
    if (a.item.Sel < 0 || DWORD(a.item.Sel) >= c->formCount) return kNoFeature;
    DWORD fields = dm->Fields();
    fields = (fields | DM_FORMNAME | DM_PAPERSIZE) & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
    dm->SetFields(fields);
    const WORD paper = c->paperNumbers[a.item.Sel];
    dm->SetWord(kDmPaperSize, paper);
    // The paper option's keyword: the name the paper is known by to the
    // spooler's forms and to the description.
    DescView v(c->description);
    const DWORD paperFeature = v.KindFeature(kKindPaper);
    const DWORD list = paperFeature ? paperFeature : v.KindFeature(kKindPageSize);
    const DWORD op = GetNthNode(v, FirstFeatureOption(v, list), DWORD(a.item.Sel));
    WCHAR name[32] = {};
    if (op) AnsiToWide(name, v.Str(v.Option(op).keyword), 32);
    dm->SetFormName(name);
    if (paper == kCustomPaper && a.userChange) RunUserDefinedSize(c->sheetWindow, dm->Private(), c);
    return kNoFeature;
}

// The box turns the time-out off; the number is the time-out.
WORD Sleep(Apply& a)
{
    a.dm->SetPrivWord(kPrivSleepTime, BoxChecked(a.item) ? 0 : WORD(a.sel));
    return kNoFeature;
}

WORD ErrorPrint(Apply& a)
{
    a.dm->SetPrivWord(kPrivErrorPrint, a.sel == 0 ? 1 : 0);
    return kNoFeature;
}

// The box prints with the device's fonts; the choice sends TrueType as outlines or bitmaps.
WORD TrueType(Apply& a)
{
    SetFlag(a.dm, kPrivDeviceFonts, a.item.pExtChkBox && BoxChecked(a.item));
    const LONG_PTR v = a.sel + ((a.dm->PrivWord(kPrivCaps) & kCapsLimited) ? 1 : 0);
    DWORD flags = a.dm->PrivDword(kPrivFlags) & ~(kPrivTrueTypeOutline | kPrivTrueTypeBitmap);
    if (v == 1) flags |= kPrivTrueTypeBitmap;
    if (v == 0) flags |= kPrivTrueTypeOutline;
    a.dm->SetPrivDword(kPrivFlags, flags);
    return kNoFeature;
}

WORD QuickSetup(Apply& a)
{
    a.dm->SetPrivByte(kPrivQuickPrint, a.sel == 0 ? 1 : 0);
    return kNoFeature;
}

WORD BorderLine(Apply& a)
{
    a.dm->SetPrivByte(kPrivBorderLine, BYTE(a.sel));
    return kNoFeature;
}

// An item code and how its choice is written; each answers the UI index of
// the feature it set, kNoFeature for none.
struct ItemApplier {
    ULONG_PTR code;
    WORD (*apply)(Apply& a);
};

constexpr ItemApplier kAppliers[] = {
    {kCodeOrientation, Orientation},
    {kCodeScale, Scale},
    {kCodeCopies, Copies},
    {kCodeColor, Color},
    {kCodeDuplex, Duplex},
    {kCodeMetafile, Metafile},
    {kCodeResolution, Resolution},
    {kCodeSource, Source},
    {kCodeForm, Form},
    {kCodeSleep, Sleep},
    {kCodeMultiplePage, MultiplePage},
    {kCodeTonerSave, TonerSave},
    {kCodeMediaType, MediaType},
    {kCodeErrorPrint, ErrorPrint},
    {kCodeZtq, Ztq},
    {kCodePageProtect, PageProtect},
    {kCodeTrueType, TrueType},
    {kCodeGraphicsMode, GraphicsMode},
    {kCodeQuickSetup, QuickSetup},
    {kCodeBorderLine, BorderLine},
};

// An item that stands for a feature: its selection byte (choice 0 is none).
WORD ApplyFeature(const Apply& a, DWORD feature)
{
    const WORD ui = FeatureUiIndex(a.c->description, feature);
    if (ui != kNoFeature)
        a.dm->Private()[kPrivSelections + ui] = a.sel <= 0 || a.sel > kNoOption ? kNoOption : BYTE(a.sel - 1);
    return ui;
}

}  // namespace

WORD ApplyItemsToDevmode(SheetContext* c, DriverDevmode* dm, OPTITEM* items, WORD count, bool userChange)
{
    WORD last = kNoFeature;
    DWORD mask = 0;
    for (WORD i = 0; i < count; ++i) {
        OPTITEM& item = items[i];
        if (!item.pOptType) continue;
        Apply a{c, dm, item, item.Sel, userChange, 0};
        WORD touched = kNoFeature;
        if (const DWORD feature = ItemFeature(c, item)) {
            touched = ApplyFeature(a, feature);
        } else {
            for (const ItemApplier& r : kAppliers)
                if (item.UserData == r.code) {
                    touched = r.apply(a);
                    break;
                }
        }
        mask |= a.mask;
        if (touched != kNoFeature) last = touched;
    }
    if (mask) {
        const WORD mapped = MapPublicFieldsToSelections(dm, mask, c->description);
        if (mapped != kNoFeature) return mapped;
    }
    return last;
}

}  // namespace quorvel::driver::ui
