// The document sheet's callback: each change the user makes goes into the
// working devmode, is checked against the description's constraints, and
// tells the property-sheet library what to read again.
#include "doccallback.h"

#include "about.h"
#include "conflict_marks.h"
#include "conflicts.h"
#include "context.h"
#include "copies.h"
#include "item_devmode.h"
#include "sheet_items.h"
#include "query.h"
#include "quick_setup.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/ui/codes.h>

#include <cstring>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

// Answers the property-sheet library by the reason it passes. The sheet context arrives through
// `UserData`, and its working devmode is the state these cases share. A change is written into
// that devmode first and checked for conflicts second, so a cancelled conflict has to write the
// old choice back. After a feature change the copies are fitted to the source before the conflict
// marks are renewed. Apply does a last conflict check before it reports success.
LONG DocumentSheetCallback(CPSUICBPARAM* p)
{
    auto* c = p ? reinterpret_cast<SheetContext*>(p->UserData) : nullptr;
    if (!IsValidContext(c)) return CPSUICB_ACTION_NONE;
    c->sheetWindow = p->hDlg;
    // Without update permission each reason ends here, so neither a change nor an apply reaches
    // the working devmode.
    if (!c->updatePermission) return CPSUICB_ACTION_NONE;
    OPTITEM* items = p->pOptItem;
    const WORD count = p->cOptItem;
    OPTITEM* current = p->pCurItem;
    switch (p->Reason) {
        case CPSUICB_REASON_SEL_CHANGED:
        case CPSUICB_REASON_ECB_CHANGED: {
            if (!current || !current->pOptType) return CPSUICB_ACTION_NONE;
            const bool user = p->Reason == CPSUICB_REASON_SEL_CHANGED;
            // Just the changed item is applied. `user` is true for a new selection and false for a
            // click on the extra check box. The result names the feature that changed, or
            // `kNoFeature`.
            const WORD feature = ApplyItemsToDevmode(c, &c->devmode, current, 1, user);
            if (feature != kNoFeature) {
                if (current->pOptType->Type == OPTTYPE_LISTBOX) {
                    const LONG answer = ShowConflicts(c, current, 1, false);
                    if (answer == quorvel::ui::IDCANCEL) {
                        // The devmode already holds the new choice, so restoring the item alone is
                        // not enough: it is applied once more with the old selection, and the
                        // copies are fitted again.
                        current->Sel = p->OldSel;
                        current->Flags |= OPTIF_CHANGED;
                        ApplyItemsToDevmode(c, &c->devmode, current, 1);
                        FitCopiesToSource(c, items, count);
                        return CPSUICB_ACTION_OPTIF_CHANGED;
                    }
                    // Resolve chose another choice: the devmode follows it.
                    if (answer == kConflictResolve) ApplyItemsToDevmode(c, &c->devmode, current, 1);
                }
                FitCopiesToSource(c, items, count);
                // One new choice can change the marks on other items, hence the answer that makes
                // the library read the items again.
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
            return FitCopiesToSource(c, items, count) ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
        }
        case CPSUICB_REASON_EXTPUSH:
            if (current && current->UserData == kCodeQuickSetup) {
                const DWORD mask = GetQuickSetupItems(c);
                if (mask) {
                    // Starts as the stored mask, so confirming the dialog without a change saves
                    // nothing.
                    DWORD chosen = mask;
                    if (RunQuickSetupSettingDialog(p->hDlg, c, &chosen) && chosen != mask)
                        SaveQuickSetupItems(c, chosen);
                }
            }
            return CPSUICB_ACTION_NONE;
        case CPSUICB_REASON_APPLYNOW:
            // The conflict check runs only if some item changed. On cancel the sheet stays open
            // and nothing is applied.
            if (AnyItemChangedOnce(items, count) && CheckItemConflictsAtApply(c, items, count) == quorvel::ui::IDCANCEL)
                return CPSUICB_ACTION_NO_APPLY_EXIT;
            MarkPublicFeatures(c->description, c->devmode.Private() + kPrivSelections);
            p->Result = CPSUI_OK;
            return CPSUICB_ACTION_ITEMS_APPLIED;
        case CPSUICB_REASON_ITEMS_REVERTED:
            // The items hold their earlier selections again, so all of them are written back, not
            // just the current one.
            ApplyItemsToDevmode(c, &c->devmode, items, count);
            FitCopiesToSource(c, items, count);
            UpdateConflictMarks(c, items, count);
            return CPSUICB_ACTION_OPTIF_CHANGED;
        case CPSUICB_REASON_ABOUT: ShowAboutDialog(c, p->hDlg); return CPSUICB_ACTION_NONE;
        default: return CPSUICB_ACTION_NONE;
    }
}

}  // namespace quorvel::driver::ui
