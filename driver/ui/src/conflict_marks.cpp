// The conflict marks: each choice of a feature-bound item, of the Source
// and of the form list carries the code of its conflict with the current
// selections, with the warning mark shown; the Conflicts dialog is asked for
// the marked choices that are selected.
#include "conflict_marks.h"

#include "conflicts.h"
#include "item_devmode.h"
#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/ui/codes.h>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Keeps a warning mark and a conflict code on each choice of the sheet's items, and asks the user
// about marked choices that are selected. UpdateConflictMarks compares every choice with the
// selections in the devmode's private part and the printer's record, and may move the form to a
// free one. ShowConflicts relies on the marks left by that pass and does not recompute them, so
// the marks must be updated after a selection changes and before it is called. Changed items get
// OPTIF_CHANGED.
const OPTPARAM* Choice(const OPTITEM& item, LONG_PTR c)
{
    const OPTTYPE* t = item.pOptType;
    if (!t || c < 0 || c >= t->Count) return nullptr;
    return &t->pOptParam[c];
}

// A selection outside the choices counts as unmarked, so callers need no range check of their own.
bool Marked(const OPTITEM& item, LONG_PTR c)
{
    const OPTPARAM* p = Choice(item, c);
    return p && (p->Flags & OPTPF_OVERLAY_WARNING_ICON);
}

void SetChoiceHidden(OPTITEM* item, int c, bool hide)
{
    OPTPARAM& p = item->pOptType->pOptParam[c];
    const DWORD flags = hide ? (p.Flags | OPTPF_HIDE) : (p.Flags & ~DWORD(OPTPF_HIDE));
    // Leaves early when nothing changes, so the item is not flagged as changed on every pass.
    if (flags == p.Flags) return;
    p.Flags = flags;
    item->Flags |= OPTIF_CHANGED;
}

// Marks the choices of one feature-bound item; choice c stands for option(c).
template <class OptionOf>
void MarkChoices(SheetContext* c, OPTITEM* item, WORD ui, OptionOf option)
{
    const PrinterDataRecord record = c->Record();
    const BYTE* sel = c->devmode.Private() + kPrivSelections;
    for (int k = 0; k < item->pOptType->Count; ++k) {
        const int op = option(k);
        // A negative option means the choice stands for none, so there is nothing to compare and
        // its mark stays as it is.
        if (op < 0) continue;
        SetConflictMark(item, k, FindConflict(c->description, record.selections, sel, ui, WORD(op)));
    }
}

// Marks and hides the forms; true when it moved the current form.
bool MarkForms(SheetContext* c, OPTITEM* item)
{
    const WORD ui = KindUiIndex(c->description, kKindPageSize);
    if (ui == kNoFeature) return false;
    const PrinterDataRecord record = c->Record();
    const BYTE* sel = c->devmode.Private() + kPrivSelections;
    int firstFree = -1;
    for (int k = 0; k < item->pOptType->Count && DWORD(k) < c->formCount; ++k) {
        const BYTE op = c->formPageSizes[k];
        // A form without a page size cannot be checked, so it is neither marked nor hidden and
        // counts as free to move to.
        if (op == kNoOption) {
            if (firstFree < 0) firstFree = k;
            continue;
        }
        const DWORD code = FindConflict(c->description, record.selections, sel, ui, op);
        SetConflictMark(item, k, code);
        SetChoiceHidden(item, k, code != 0);
        if (!code && firstFree < 0) firstFree = k;
    }
    // The form moves only away from a conflict and only if there is somewhere to go; if every form
    // conflicts, the selection stays marked.
    if (!Marked(*item, item->Sel) || firstFree < 0) return false;
    item->Sel = firstFree;
    item->Flags |= OPTIF_CHANGED;
    // Writes the new form into the devmode at once, since the next round reads its selections from
    // there.
    ApplyItemsToDevmode(c, &c->devmode, item, 1);
    return true;
}

}  // namespace

void SetConflictMark(OPTITEM* item, int choice, DWORD code)
{
    OPTPARAM& p = item->pOptType->pOptParam[choice];
    if (code && !(p.Flags & OPTPF_OVERLAY_WARNING_ICON)) {
        p.Flags |= OPTPF_OVERLAY_WARNING_ICON;
        item->Flags |= OPTIF_CHANGED;
    } else if (!code && (p.Flags & OPTPF_OVERLAY_WARNING_ICON)) {
        p.Flags &= ~DWORD(OPTPF_OVERLAY_WARNING_ICON);
        item->Flags |= OPTIF_CHANGED;
    }
    // Stored even when the mark stays, because one conflict may have given way to another; the
    // Conflicts dialog reads the code from here.
    p.Value = LONG_PTR(code);
}

int SourceChoiceOption(const SheetContext* c, int choice)
{
    DescView v(c->description);
    const bool formSource = v.Header().printerCaps & kCapsFormSource;
    const int trays = int(CountFeatureOptions(v, v.KindFeature(kKindInputSlot)));
    // The choices run as GetBins: the automatic one (with the form source), one
    // per tray, then the manual feed.
    const int option = formSource ? choice - 1 : choice;
    // With a form source and three trays, choices 1 to 3 give options 0 to 2, while 0 (automatic)
    // and 4 (manual) give -1. Without a form source, choices 0 to 2 are the trays.
    return option >= 0 && option < trays ? option : -1;
}

void UpdateConflictMarks(SheetContext* c, OPTITEM* items, WORD count)
{
    const PrinterDescription* image = c->description;
    // At most two rounds, so forms and other items cannot keep displacing each other without end.
    for (int round = 0; round < 2; ++round) {
        bool moved = false;
        for (WORD i = 0; i < count; ++i) {
            OPTITEM* item = &items[i];
            if (!item->pOptType) continue;
            if (DWORD feature = ItemFeature(c, *item)) {
                const WORD ui = FeatureUiIndex(image, feature);
                // Choice 0 of a feature item stands for no option, so the options start at choice
                // 1.
                if (ui != kNoFeature) MarkChoices(c, item, ui, [](int k) { return k - 1; });
            } else if (item->UserData == kCodeSource) {
                const WORD ui = KindUiIndex(image, kKindInputSlot);
                if (ui != kNoFeature) MarkChoices(c, item, ui, [c](int k) { return SourceChoiceOption(c, k); });
            }
        }
        for (WORD i = 0; i < count; ++i)
            if (items[i].pOptType && items[i].UserData == kCodeForm) moved = MarkForms(c, &items[i]) || moved;
        // A moved form changes what the other items conflict with: once more.
        if (!moved) break;
    }
}

LONG ShowConflicts(SheetContext* c, OPTITEM* items, WORD count, bool closing)
{
    LONG result = quorvel::ui::IDOK;
    for (WORD i = 0; i < count && result != quorvel::ui::IDCANCEL; ++i) {
        // Tested before every item, so Ignore on one also silences the items after it; a closing
        // call asks regardless.
        if (c->conflictsIgnored && !closing) break;
        OPTITEM* item = &items[i];
        if (!item->pOptType || !Marked(*item, item->Sel)) continue;
        result = RunConflictsDialog(c, item, closing);
        if (result == kConflictResolve) {
            for (int k = 0; k < item->pOptType->Count; ++k) {
                const OPTPARAM& p = item->pOptType->pOptParam[k];
                // Takes the first choice that is neither marked, hidden nor disabled; if there is
                // none, the selection stays. Only the item changes here, not the devmode.
                if (p.Flags & (OPTPF_OVERLAY_WARNING_ICON | OPTPF_HIDE | OPTPF_DISABLED)) continue;
                item->Sel = k;
                item->Flags |= OPTIF_CHANGED;
                break;
            }
        } else if (result == kConflictIgnore) {
            c->conflictsIgnored = 1;
        }
    }
    return result;
}

LONG CheckItemConflictsAtApply(SheetContext* c, OPTITEM* items, WORD count)
{
    for (WORD i = 0; i < count; ++i) {
        OPTITEM* item = &items[i];
        const bool checked = ItemFeature(c, *item) || item->UserData == kCodeSource || item->UserData == kCodeForm;
        // Items go in one at a time and only Cancel stops the loop; after Resolve or Ignore the
        // next item is still checked.
        if (checked && ShowConflicts(c, item, 1, true) == quorvel::ui::IDCANCEL) return quorvel::ui::IDCANCEL;
    }
    return quorvel::ui::IDOK;
}

}  // namespace quorvel::driver::ui
