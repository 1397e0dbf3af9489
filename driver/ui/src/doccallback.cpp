// The document sheet's callback: each change the user makes goes into the
// working devmode by its item code, is checked against the description's
// constraints, and tells the property-sheet library what to read again.
#include "kelduin.h"

#include <quorvel/description/helpers.h>
#include <quorvel/description/queries.h>
#include <quorvel/ui/codes.h>

#include <cstring>
#include <vector>

namespace quorvel::kelduin {

using namespace desc;

namespace {

constexpr DWORD kFlagsLandscape2 = 0x200;
constexpr DWORD kFlagsMetafile = 0x2000;
constexpr DWORD kFlagsDeviceTrueType = 0x80;
constexpr DWORD kFlagsTrueTypeOutline = 0x8000;
constexpr DWORD kFlagsTrueTypeBitmap = 0x10000;
constexpr WORD kCapsCopies99 = 0x2;
constexpr DWORD kCustomPaper = 261;
constexpr WORD kNoIndex = 0xFFFF;

bool BoxChecked(const OPTITEM& item) { return (item.Flags & OPTIF_ECB_CHECKED) != 0; }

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
WORD ApplyMakerValue(SheetContext* c, DriverDevmode* dm, const OPTITEM& item, int kind, DWORD field)
{
    DWORD count = 0;
    const LONG* values = FeatureValues(c, kind, &count);
    const DWORD option = ChoiceOption(item);
    if (!values || option >= count) return kNoIndex;
    dm->SetPrivWord(field, WORD(values[option]));
    // The selection byte too, so constraints (here and in the job query) see the choice.
    const WORD ui = KindUiIndex(c->description, kind);
    if (ui == kNoFeature || option >= kNoOption) return kNoIndex;
    dm->Private()[kPrivSelections + ui] = BYTE(option);
    return ui;
}

WORD ApplyMultiplePage(SheetContext* c, DriverDevmode* dm, const OPTITEM& item)
{
    DWORD count = 0;
    const LONG* values = FeatureValues(c, kKindMultiplePage, &count);
    const DWORD option = ChoiceOption(item);
    if (!values || option >= count) return kNoIndex;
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
        const bool scaled = v <= 1 || c->makerProcessor;
        dm->SetWord(kDmScale, scaled ? dm->PrivWord(kPrivScaleCopy) : 100);
        if (v & 0x100) {
            dm->SetPrivWord(kPrivMultiplePage, 0);
            dm->SetPrivDword(kPrivPagesPerSheet, DWORD(v & 0xFF));
        }
    }
    const WORD ui = KindUiIndex(c->description, kKindMultiplePage);
    if (ui == kNoFeature || option >= kNoOption) return kNoIndex;
    dm->Private()[kPrivSelections + ui] = BYTE(option);
    return ui;
}

void ApplySource(SheetContext* c, DriverDevmode* dm, const OPTITEM& item)
{
    // The bin the choice stands for, from the list the choices were made from.
    const DWORD n = GetBins(nullptr, c->description);
    std::vector<WORD> bins(n ? n : 1, 1);
    GetBins(bins.data(), c->description);
    if (item.Sel >= 0 && DWORD(item.Sel) < n) dm->SetWord(kDmDefaultSource, bins[std::size_t(item.Sel)]);
}

void ApplyForm(SheetContext* c, DriverDevmode* dm, const OPTITEM& item, bool userChange)
{
    if (item.Sel < 0 || DWORD(item.Sel) >= c->formCount) return;
    DWORD fields = dm->Fields();
    fields = (fields | DM_FORMNAME | DM_PAPERSIZE) & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
    dm->SetFields(fields);
    const WORD paper = c->paperNumbers[item.Sel];
    dm->SetWord(kDmPaperSize, paper);
    // The paper option's keyword: the name the paper is known by to the
    // spooler's forms and to the description.
    DescView v(c->description);
    const DWORD paperFeature = v.KindFeature(kKindPaper);
    const DWORD list = paperFeature ? paperFeature : v.KindFeature(kKindPageSize);
    const DWORD op = GetNthNode(v, FirstFeatureOption(v, list), DWORD(item.Sel));
    WCHAR name[32] = {};
    if (op) AnsiToWide(name, v.Str(v.Option(op).keyword), 32);
    dm->SetFormName(name);
    if (paper == kCustomPaper && userChange) RunUserDefinedSize(c->sheetWindow, dm->Private(), c);
}

}  // namespace

WORD ApplyItemsToDevmode(SheetContext* c, DriverDevmode* dm, OPTITEM* items, WORD count, bool userChange)
{
    const PrinterDescription* image = c->description;
    WORD last = kNoIndex;
    DWORD mask = 0;
    const WORD caps = dm->PrivWord(kPrivCaps);
    for (WORD i = 0; i < count; ++i) {
        OPTITEM& item = items[i];
        if (!item.pOptType) continue;
        const LONG_PTR sel = item.Sel;
        if (const DWORD feature = ItemFeature(c, item)) {
            const WORD ui = FeatureUiIndex(image, feature);
            if (ui != kNoFeature) {
                dm->Private()[kPrivSelections + ui] = sel <= 0 || sel > kNoOption ? kNoOption : BYTE(sel - 1);
                last = ui;
            }
            continue;
        }
        WORD touched = kNoIndex;
        switch (item.UserData) {
            case kCodeOrientation: {
                OPTPARAM& landscape = item.pOptType->pOptParam[item.pOptType->Count > 1 ? 1 : 0];
                if (userChange) landscape.Value = 0;  // the user's Landscape is the plain one
                if (sel == 0) {
                    dm->SetWord(kDmOrientation, 1);
                } else {
                    dm->SetWord(kDmOrientation, 2);
                    SetFlag(dm, kFlagsLandscape2, sel != 1 || landscape.Value != 0);
                }
                break;
            }
            case kCodeScale:
                dm->SetWord(kDmScale, WORD(sel));
                dm->SetPrivWord(kPrivScaleCopy, WORD(sel));
                if (LONG(dm->PrivDword(kPrivPagesPerSheet)) < 0) dm->SetWord(kDmScale, 100);
                break;
            case kCodeCopies:
                dm->SetWord(kDmCopies, WORD(sel));
                if (item.pExtChkBox && !(item.Flags & OPTIF_EXT_IS_EXTPUSH)) {
                    const bool box = BoxChecked(item);
                    if (dm->PrivDword(kPrivCollateEnabled)) {
                        mask |= DM_COLLATE;
                        dm->SetWord(kDmCollate, box ? 1 : 0);
                        const BYTE both = box && sel > 1 ? 1 : 0;
                        dm->SetPrivByte(kPrivHelperCollate, both);
                        dm->SetPrivByte(kPrivHelperCopies, both);
                    } else {
                        dm->SetPrivByte(kPrivHelperCollate, box ? 1 : 0);
                        dm->SetPrivByte(kPrivHelperCopies, box ? 1 : 0);
                    }
                }
                break;
            case kCodeColor: dm->SetWord(kDmColor, sel == 1 ? 2 : 1); break;
            case kCodeDuplex:
                dm->SetWord(kDmDuplex, sel == 0 ? 1 : sel == 1 ? 3 : 2);
                mask |= DM_DUPLEX;
                break;
            case kCodeMetafile: SetFlag(dm, kFlagsMetafile, sel == 0); break;
            case kCodeResolution:
                if (sel >= 0 && DWORD(sel) < c->resolutionCount) {
                    const LONG dpi = c->resolutions[2 * sel];
                    dm->SetWord(kDmPrintQuality, WORD(dpi));
                    dm->SetPrivWord(kPriv1200Default,
                                    dpi == 1200 ? (dm->PrivWord(kPriv1200Substitute) ? 1200 : 600) : 0);
                    mask |= DM_PRINTQUALITY;
                }
                break;
            case kCodeSource:
                ApplySource(c, dm, item);
                mask |= DM_DEFAULTSOURCE;
                break;
            case kCodeForm:
                ApplyForm(c, dm, item, userChange);
                mask |= DM_FORMNAME;
                break;
            case kCodeSleep: dm->SetPrivWord(kPrivSleepTime, BoxChecked(item) ? 0 : WORD(sel)); break;
            case kCodeMultiplePage: touched = ApplyMultiplePage(c, dm, item); break;
            case kCodeTonerSave: touched = ApplyMakerValue(c, dm, item, kKindTonerSaveMode, kPrivTonerSave); break;
            case kCodeMediaType: touched = ApplyMakerValue(c, dm, item, kKindMediaType, kPrivMediaType); break;
            case kCodeErrorPrint: dm->SetPrivWord(kPrivErrorPrint, sel == 0 ? 1 : 0); break;
            case kCodeZtq: touched = ApplyMakerValue(c, dm, item, kKindZTQ, kPrivZtq); break;
            case kCodePageProtect: touched = ApplyMakerValue(c, dm, item, kKindPageProtect, kPrivPageProtect); break;
            case kCodeTrueType: {
                SetFlag(dm, kFlagsDeviceTrueType, item.pExtChkBox && BoxChecked(item));
                const LONG_PTR v = sel + ((caps & kCapsCopies99) ? 1 : 0);
                DWORD flags = dm->PrivDword(kPrivFlags) & ~(kFlagsTrueTypeOutline | kFlagsTrueTypeBitmap);
                if (v == 1) flags |= kFlagsTrueTypeBitmap;
                if (v == 0) flags |= kFlagsTrueTypeOutline;
                dm->SetPrivDword(kPrivFlags, flags);
                break;
            }
            case kCodeGraphicsMode: touched = ApplyMakerValue(c, dm, item, kKindGraphicsMode, kPrivGraphicsMode); break;
            case kCodeQuickSetup: dm->SetPrivByte(kPrivQuickPrint, sel == 0 ? 1 : 0); break;
            case kCodeBorderLine: dm->SetPrivByte(kPrivBorderLine, BYTE(sel)); break;
            default: break;
        }
        if (touched != kNoIndex) last = touched;
    }
    if (mask) {
        const WORD mapped = MapPublicFieldsToSelections(dm, mask, image);
        if (mapped != kNoIndex) return mapped;
    }
    return last;
}

LONG DocumentSheetCallback(CPSUICBPARAM* p)
{
    auto* c = p ? reinterpret_cast<SheetContext*>(p->UserData) : nullptr;
    if (!IsValidContext(c)) return CPSUICB_ACTION_NONE;
    c->sheetWindow = p->hDlg;
    if (!c->updatePermission) return CPSUICB_ACTION_NONE;
    OPTITEM* items = p->pOptItem;
    const WORD count = p->cOptItem;
    OPTITEM* current = p->pCurItem;
    switch (p->Reason) {
        case CPSUICB_REASON_SEL_CHANGED:
        case CPSUICB_REASON_ECB_CHANGED: {
            if (!current || !current->pOptType) return CPSUICB_ACTION_NONE;
            const bool user = p->Reason == CPSUICB_REASON_SEL_CHANGED;
            const WORD feature = ApplyItemsToDevmode(c, &c->devmode, current, 1, user);
            if (feature != kNoIndex) {
                if (current->pOptType->Type == OPTTYPE_LISTBOX) {
                    const LONG answer = ShowConflicts(c, current, 1, false);
                    if (answer == ui::IDCANCEL) {
                        current->Sel = p->OldSel;
                        current->Flags |= OPTIF_CHANGED;
                        ApplyItemsToDevmode(c, &c->devmode, current, 1);
                        return CPSUICB_ACTION_OPTIF_CHANGED;
                    }
                    // Resolve chose another choice: the devmode follows it.
                    if (answer == kConflictResolve) ApplyItemsToDevmode(c, &c->devmode, current, 1);
                }
                UpdateConflictMarks(c, items, count);
                return CPSUICB_ACTION_REINIT_ITEMS;
            }
            if (p->Reason == CPSUICB_REASON_ECB_CHANGED && current->UserData == kCodeSleep) {
                // The number means nothing while the time-out is off.
                if (BoxChecked(*current))
                    current->pOptType->Flags |= OPTTF_TYPE_DISABLED;
                else
                    current->pOptType->Flags &= BYTE(~OPTTF_TYPE_DISABLED);
                current->Flags |= OPTIF_CHANGED;
                return CPSUICB_ACTION_OPTIF_CHANGED;
            }
            return CPSUICB_ACTION_NONE;
        }
        case CPSUICB_REASON_EXTPUSH:
            if (current && current->UserData == kCodeQuickSetup) {
                const DWORD mask = GetQuickSetupItems(c);
                if (mask) {
                    DWORD chosen = mask;
                    if (RunQuickSetupSettingDialog(p->hDlg, c, &chosen) && chosen != mask)
                        SaveQuickSetupItems(c, chosen);
                }
            }
            return CPSUICB_ACTION_NONE;
        case CPSUICB_REASON_APPLYNOW:
            if (AnyItemChangedOnce(items, count) && CheckItemConflictsAtApply(c, items, count) == ui::IDCANCEL)
                return CPSUICB_ACTION_NO_APPLY_EXIT;
            MarkPublicFeatures(c->description, c->devmode.Private() + kPrivSelections);
            p->Result = CPSUI_OK;
            return CPSUICB_ACTION_ITEMS_APPLIED;
        case CPSUICB_REASON_ITEMS_REVERTED:
            ApplyItemsToDevmode(c, &c->devmode, items, count);
            UpdateConflictMarks(c, items, count);
            return CPSUICB_ACTION_OPTIF_CHANGED;
        case CPSUICB_REASON_ABOUT: ShowAboutDialog(c, p->hDlg); return CPSUICB_ACTION_NONE;
        default: return CPSUICB_ACTION_NONE;
    }
}

}  // namespace quorvel::kelduin
