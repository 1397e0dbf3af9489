/*
 * Reads and changes the caller's option records in place and keeps no copy of them beyond the item
 * parents and the opening selections. Check must accept a record before an OptionSet is built on
 * it, because the constructor and the readers index its arrays without testing them again. A
 * change writes the item first, then runs the caller's callback through Call, and Answer turns the
 * returned action into a Reread. The caller of the change hands that Reread to Notify, which
 * passes it to the listening pages.
 */
#include "optionset.h"

#include "texts.h"

namespace quorvel::cpsui {

namespace {

constexpr ULONG_PTR kSmallNumber = 0x10000;  // user data below this is a number, above a pointer

bool CheckType(const OPTTYPE* t, std::string* why)
{
    // The comma operator stores the reason in *why and then returns false, so every refusal leaves
    // its text behind.
    if (t->cbSize != sizeof(OPTTYPE)) return *why = "type record of another size", false;
    // This comes before the loop below, which reads the choice array. The exact counts tested
    // later likewise come before any fixed index is read.
    if (t->Count > 0 && !t->pOptParam) return *why = "type without its choices", false;
    for (int c = 0; c < t->Count; ++c)
        if (t->pOptParam[c].cbSize != sizeof(OPTPARAM)) return *why = "choice record of another size", false;
    switch (t->Type) {
        case OPTTYPE_2STATES:
            if (t->Count != 2) return *why = "two states need two choices", false;
            return true;
        case OPTTYPE_3STATES:
            if (t->Count != 3) return *why = "three states need three choices", false;
            return true;
        case OPTTYPE_UPDOWN:
            if (t->Count != 2) return *why = "an up-down needs its suffix and range", false;
            // Record 0 of an up-down carries the suffix text and record 1 the range, so a range of
            // 5 to 5 passes and 5 to 4 is refused.
            if (t->pOptParam[1].Low > t->pOptParam[1].High)
                return *why = "an up-down range ends below its start", false;
            return true;
        case OPTTYPE_LISTBOX: return true;
        case OPTTYPE_PUSHBUTTON: {
            if (t->Count < 1) return *why = "a push button needs its choice", false;
            const OPTPARAM& p = t->pOptParam[0];
            if (p.Style != PUSHBUTTON_TYPE_HTCLRADJ && p.Style != PUSHBUTTON_TYPE_HTSETUP)
                return *why = "push button of an unknown kind", false;
            if (!p.pData) return *why = "push button without its block", false;
            // Only the halftone kind is looked into, since its block points on to two more records
            // that must both be there.
            if (p.Style == PUSHBUTTON_TYPE_HTSETUP) {
                const auto* ht = static_cast<const DEVHTADJDATA*>(p.pData);
                if (!ht->pDefHTInfo || !ht->pAdjHTInfo) return *why = "halftone block without its information", false;
            }
            return true;
        }
        default: return *why = "unknown type " + std::to_string(t->Type), false;
    }
}

}  // namespace

bool OptionSet::Check(const COMPROPSHEETUI* set, std::string* why)
{
    std::string local;
    // A caller that wants no reason may pass null; the local string then takes the text, so the
    // code below can write through why freely.
    if (!why) why = &local;
    if (!set) return *why = "no option set", false;
    if (set->cbSize != sizeof(COMPROPSHEETUI)) return *why = "option set record of another size", false;
    if (set->DlgPages < CPSUI_PDLGPAGE_DOCPROP || set->DlgPages > CPSUI_PDLGPAGE_PRINTERPROP)
        return *why = "unknown dialog pages " + std::to_string(set->DlgPages), false;
    if (set->cOptItem > 0 && !set->pOptItem) return *why = "items counted but not given", false;
    for (int i = 0; i < set->cOptItem; ++i) {
        const OPTITEM& item = set->pOptItem[i];
        const std::string at = "item " + std::to_string(i) + ": ";
        if (item.cbSize != sizeof(OPTITEM)) return *why = at + "record of another size", false;
        if (item.Level < 1) return *why = at + "level 0", false;
        // CheckType has already put its reason in *why, and the item's position goes in front, as
        // in "item 3: type without its choices".
        if (item.pOptType && !CheckType(item.pOptType, why)) return *why = at + *why, false;
        // The flag decides which extension the item carries. A flagged item must have its push
        // record, while an unflagged one may leave the check box null.
        if (item.Flags & OPTIF_EXT_IS_EXTPUSH) {
            if (!item.pExtPush) return *why = at + "extended push missing", false;
            if (item.pExtPush->cbSize != sizeof(EXTPUSH)) return *why = at + "extended push of another size", false;
        } else if (item.pExtChkBox && item.pExtChkBox->cbSize != sizeof(EXTCHKBOX)) {
            return *why = at + "extended check box of another size", false;
        }
    }
    return true;
}

OptionSet::OptionSet(COMPROPSHEETUI* set, HANDLE handle) : m_set(set), m_handle(handle)
{
    // Each item hangs under the closest earlier item of a lower level.
    m_parents.resize(std::size_t(set->cOptItem), -1);
    for (int i = 0; i < set->cOptItem; ++i) {
        // Climbing by parents skips whole branches at once. Levels 1, 2, 2, 1 give parents -1, 0,
        // 0, -1: item 2 starts at item 1, which is not lower, moves to that item's parent 0 and
        // stops there.
        int p = i - 1;
        while (p >= 0 && set->pOptItem[p].Level >= set->pOptItem[i].Level) p = m_parents[std::size_t(p)];
        m_parents[std::size_t(i)] = p;
    }
}

const OPTPARAM* OptionSet::Param(int i, int c) const
{
    // Null stands for a header or an index outside the type's records. The readers below turn it
    // into a plain answer, such as hidden, disabled, not warned or no icon.
    const OPTTYPE* t = Item(i).pOptType;
    if (!t || c < 0 || c >= t->Count) return nullptr;
    return &t->pOptParam[c];
}

bool OptionSet::Hidden(int i) const
{
    // The walk starts at the item itself and must end, because a parent's index is smaller than
    // its child's.
    for (int p = i; p >= 0; p = Parent(p))
        if (Item(p).Flags & OPTIF_HIDE) return true;
    return false;
}

bool OptionSet::Changeable(int i) const
{
    const OPTITEM& item = Item(i);
    // A header is not changeable, having no type. The set's update permission overrules everything
    // else, so without it all editors are read-only.
    return Permitted() && item.pOptType && !(item.Flags & OPTIF_DISABLED) &&
           !(item.pOptType->Flags & OPTTF_TYPE_DISABLED) && !Hidden(i);
}

bool OptionSet::HasExtBox(int i) const { return !(Item(i).Flags & OPTIF_EXT_IS_EXTPUSH) && Item(i).pExtChkBox; }
bool OptionSet::HasExtPush(int i) const { return (Item(i).Flags & OPTIF_EXT_IS_EXTPUSH) && Item(i).pExtPush; }
bool OptionSet::ExtVisible(int i) const
{
    return (HasExtBox(i) || HasExtPush(i)) && !(Item(i).Flags & OPTIF_EXT_HIDE) && !Hidden(i);
}

bool OptionSet::ExtChangeable(int i) const
{
    // The type's own OPTTF_TYPE_DISABLED is not asked here, so an extension can stay usable while
    // the editor beside it is disabled.
    return Permitted() && ExtVisible(i) && !(Item(i).Flags & (OPTIF_DISABLED | OPTIF_EXT_DISABLED));
}

int OptionSet::ChoiceCount(int i) const
{
    const OPTTYPE* t = Item(i).pOptType;
    if (!t) return 0;
    switch (t->Type) {
        case OPTTYPE_2STATES:
        case OPTTYPE_3STATES:
        case OPTTYPE_LISTBOX: return t->Count;
        // An up-down has two records but offers no choices. Returning 0 keeps its suffix and range
        // records from being listed as if they were choices.
        default: return 0;
    }
}

bool OptionSet::ChoiceHidden(int i, int c) const
{
    const OPTPARAM* p = Param(i, c);
    // A choice that does not exist counts as hidden, and below as disabled too, so a bad index
    // cannot pass Selectable.
    return !p || (p->Flags & OPTPF_HIDE);
}
bool OptionSet::ChoiceDisabled(int i, int c) const
{
    const OPTPARAM* p = Param(i, c);
    return !p || (p->Flags & OPTPF_DISABLED);
}
bool OptionSet::ChoiceWarned(int i, int c) const
{
    const OPTPARAM* p = Param(i, c);
    return p && (p->Flags & OPTPF_OVERLAY_WARNING_ICON);
}

LONG OptionSet::Low(int i) const
{
    const OPTPARAM* p = Param(i, 1);
    return p ? p->Low : 0;
}
LONG OptionSet::High(int i) const
{
    const OPTPARAM* p = Param(i, 1);
    return p ? p->High : 0;
}

QString OptionSet::Text(const CPSUITEXT& text) const { return TextOf(text, m_set); }
QString OptionSet::Name(int i) const { return Plain(Text(Item(i).Name)); }

QString OptionSet::ChoiceText(int i, int c) const
{
    const OPTPARAM* p = Param(i, c);
    return p ? Plain(Text(p->Text)) : QString();
}

QString OptionSet::Suffix(int i) const
{
    const OPTTYPE* t = Item(i).pOptType;
    return t && t->Type == OPTTYPE_UPDOWN ? Plain(Text(t->pOptParam[0].Text)) : QString();
}

QString OptionSet::SelectionText(int i) const
{
    const OPTITEM& item = Item(i);
    if (!item.pOptType) return {};
    switch (item.pOptType->Type) {
        case OPTTYPE_UPDOWN: {
            const QString suffix = Suffix(i);
            // A Sel of 3 with the suffix "copies" reads "3 copies"; without a suffix it is the
            // bare number.
            return QString::number(item.Sel) + (suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix);
        }
        case OPTTYPE_PUSHBUTTON: return {};
        // A Sel outside the choices gives an empty text, as the caller's record may hold one that
        // names no choice.
        default: return item.Sel >= 0 && item.Sel < ChoiceCount(i) ? ChoiceText(i, int(item.Sel)) : QString();
    }
}

QString OptionSet::ExtTitle(int i) const
{
    if (HasExtBox(i)) return Text(Item(i).pExtChkBox->Title);
    if (HasExtPush(i)) return Text(Item(i).pExtPush->Title);
    return {};
}

QString OptionSet::TreeText(int i) const
{
    const OPTITEM& item = Item(i);
    const QString name = Name(i);
    if (!item.pOptType || item.pOptType->Type == OPTTYPE_PUSHBUTTON) return name;
    QString choice = SelectionText(i);
    if (HasExtBox(i) && ExtVisible(i) && ExtChecked(i)) {
        const EXTCHKBOX& box = *item.pExtChkBox;
        // With ECBF_CHECKNAME_ONLY_ENABLED the box's text shows only while the user could change
        // the box.
        if (!(box.Flags & ECBF_CHECKNAME_ONLY_ENABLED) || ExtChangeable(i)) {
            QString sep = Text(box.Separator);
            if (sep.isEmpty()) sep = QStringLiteral(",");
            const QString checked = Plain(Text(box.CheckedName));
            // For the name "Tray", the choice "Upper", the checked text "Locked" and no separator,
            // the result is "Tray: Upper, Locked", or "Tray: Locked, Upper" with the front flag.
            choice = (box.Flags & ECBF_CHECKNAME_AT_FRONT) ? checked + sep + QStringLiteral(" ") + choice
                                                           : choice + sep + QStringLiteral(" ") + checked;
        }
    }
    return name + QStringLiteral(": ") + choice;
}

DWORD OptionSet::ChoiceIcon(int i, int c) const
{
    const OPTPARAM* p = Param(i, c);
    return p ? p->IconID : 0;
}

DWORD OptionSet::ItemIcon(int i) const
{
    const OPTITEM& item = Item(i);
    // A header has no choices, and its Sel field holds the icon id itself.
    if (!item.pOptType) return DWORD(item.Sel);
    if (item.Sel >= 0 && item.Sel < ChoiceCount(i)) return ChoiceIcon(i, int(item.Sel));
    // Up-downs, push buttons and a Sel outside the choices all end here with the icon of record 0.
    return ChoiceIcon(i, 0);
}

bool OptionSet::SelectionWarned(int i) const
{
    const OPTITEM& item = Item(i);
    return item.Sel >= 0 && item.Sel < ChoiceCount(i) && ChoiceWarned(i, int(item.Sel));
}

int OptionSet::Find(const QString& key) const
{
    bool number = false;
    // A key that parses as a decimal number is compared with user data only, so a keyword made of
    // digits is not found by it. The first match in item order wins.
    const qulonglong n = key.toULongLong(&number);
    for (int i = 0; i < Count(); ++i) {
        const OPTITEM& item = Item(i);
        if (number && item.UserData < kSmallNumber && item.UserData == n) return i;
        if (!number && item.pKeyword && key.compare(QString::fromUtf8(item.pKeyword), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString OptionSet::Key(int i) const
{
    const OPTITEM& item = Item(i);
    // The number comes before the keyword, so an item whose user data is 0 prints as "0" even when
    // it has a keyword.
    if (item.UserData < kSmallNumber) return QString::number(item.UserData);
    return item.pKeyword ? QString::fromUtf8(item.pKeyword) : QStringLiteral("*");
}

bool OptionSet::Selectable(int i, LONG_PTR sel) const
{
    const OPTTYPE* t = Item(i).pOptType;
    if (!t) return false;
    // Both ends of the range are allowed: with 1 to 99, 1 and 99 pass while 0 and 100 do not.
    if (t->Type == OPTTYPE_UPDOWN) return sel >= Low(i) && sel <= High(i);
    if (t->Type == OPTTYPE_PUSHBUTTON) return false;
    return sel >= 0 && sel < ChoiceCount(i) && !ChoiceHidden(i, int(sel)) && !ChoiceDisabled(i, int(sel));
}

LONG OptionSet::Call(PFNCPSUICALLBACK fn, WORD reason, int item, LONG_PTR oldSel, ULONG_PTR* result)
{
    if (!fn) return CPSUICB_ACTION_NONE;
    CPSUICBPARAM param{};
    param.cbSize = sizeof param;
    param.Reason = reason;
    param.hDlg = m_window;
    param.pOptItem = m_set->pOptItem;
    param.cOptItem = m_set->cOptItem;
    // A call about the whole set passes -1 as the item, and the callback then sees the first item
    // as the current one.
    param.pCurItem = item >= 0 ? &Item(item) : m_set->pOptItem;
    param.OldSel = oldSel;
    param.UserData = m_set->UserData;
    // The result goes both ways: the callback finds the value so far in param.Result, and what it
    // leaves there is copied back.
    param.Result = result ? *result : 0;
    const LONG action = fn(&param);
    if (result) *result = param.Result;
    return action;
}

Reread OptionSet::Answer(LONG action, int item)
{
    Reread r;
    if (action == CPSUICB_ACTION_REINIT_ITEMS) {
        r.all = true;
        // A full re-read covers every item, so the marks have done their work and must not show up
        // again in a later answer.
        for (int i = 0; i < Count(); ++i) Item(i).Flags &= ~DWORD(OPTIF_CHANGED);
        return r;
    }
    if (item >= 0) r.items.push_back(item);
    if (action == CPSUICB_ACTION_OPTIF_CHANGED) {
        for (int i = 0; i < Count(); ++i) {
            if (!(Item(i).Flags & OPTIF_CHANGED)) continue;
            Item(i).Flags &= ~DWORD(OPTIF_CHANGED);
            // The changed item is already in the list and is not added twice. If item 2 changed
            // and the callback marked 2 and 5, the list is 2, 5 and both marks are cleared.
            if (i != item) r.items.push_back(i);
        }
    }
    return r;
}

Reread OptionSet::Select(int i, LONG_PTR sel)
{
    OPTITEM& item = Item(i);
    const LONG_PTR old = item.Sel;
    // Choosing the current value again makes no callback and no re-read. The value is not tested
    // here, so callers ask Selectable first.
    if (old == sel) return {};
    item.Sel = sel;
    item.Flags |= OPTIF_CHANGEONCE;
    // The callback sees the new Sel in the item and the earlier one in OldSel. It may change other
    // items as well, which is why its action goes through Answer.
    const LONG action =
        (item.Flags & OPTIF_CALLBACK) ? Call(m_set->pfnCallBack, CPSUICB_REASON_SEL_CHANGED, i, old) : 0;
    return Answer(action, i);
}

Reread OptionSet::SetExtChecked(int i, bool on)
{
    OPTITEM& item = Item(i);
    if (ExtChecked(i) == on) return {};
    item.Flags = on ? (item.Flags | OPTIF_ECB_CHECKED) : (item.Flags & ~DWORD(OPTIF_ECB_CHECKED));
    item.Flags |= OPTIF_CHANGEONCE;
    const LONG action =
        (item.Flags & OPTIF_CALLBACK) ? Call(m_set->pfnCallBack, CPSUICB_REASON_ECB_CHANGED, i, item.Sel) : 0;
    // The item is in the re-read even without a callback, since its tree text can contain the
    // checked name.
    return Answer(action, i);
}

Reread OptionSet::ExtPush(int i)
{
    OPTITEM& item = Item(i);
    // The push's own callback goes before the set's. OPTIF_CALLBACK is not asked, and the item
    // must have a push record, which HasExtPush tells.
    PFNCPSUICALLBACK fn = item.pExtPush->pfnCallBack ? item.pExtPush->pfnCallBack : m_set->pfnCallBack;
    return Answer(Call(fn, CPSUICB_REASON_EXTPUSH, i, item.Sel), i);
}

Reread OptionSet::Edited(int i)
{
    OPTITEM& item = Item(i);
    item.Flags |= OPTIF_CHANGEONCE;
    // The change lies in the push button's data block and not in Sel, so Select would see no
    // difference and stay silent. OldSel and the item's Sel are therefore equal in this call.
    const LONG action =
        (item.Flags & OPTIF_CALLBACK) ? Call(m_set->pfnCallBack, CPSUICB_REASON_SEL_CHANGED, i, item.Sel) : 0;
    return Answer(action, i);
}

void OptionSet::Snapshot()
{
    m_opening.clear();
    // Entries stand at their item's index, which lets Revert pair them by position.
    for (int i = 0; i < Count(); ++i) m_opening.push_back({Item(i).Sel, ExtChecked(i)});
}

Reread OptionSet::Revert()
{
    for (int i = 0; i < Count() && i < int(m_opening.size()); ++i) {
        OPTITEM& item = Item(i);
        if (!item.pOptType) continue;  // a header's Sel is its icon
        item.Sel = m_opening[std::size_t(i)].sel;
        item.Flags = m_opening[std::size_t(i)].checked ? (item.Flags | OPTIF_ECB_CHECKED)
                                                       : (item.Flags & ~DWORD(OPTIF_ECB_CHECKED));
    }
    // The callback hears of the revert once for the whole set, after all items are back. Its
    // answer still goes through Answer to clear marks, but the list is dropped because everything
    // is re-read anyway.
    Answer(Call(m_set->pfnCallBack, CPSUICB_REASON_ITEMS_REVERTED, -1, 0), -1);
    Reread all;
    all.all = true;
    return all;
}

Reread OptionSet::About()
{
    if (!HasAbout()) return {};
    return Answer(Call(m_set->pfnCallBack, CPSUICB_REASON_ABOUT, -1, 0), -1);
}

bool OptionSet::Apply(ULONG_PTR* result, bool* resultSet)
{
    if (!m_set->pfnCallBack) return true;
    // A result left by an earlier Apply is the starting value for this callback; before any is set
    // it starts from CPSUI_OK.
    const ULONG_PTR before = *resultSet ? *result : ULONG_PTR(CPSUI_OK);
    ULONG_PTR r = before;
    const LONG action = Call(m_set->pfnCallBack, CPSUICB_REASON_APPLYNOW, -1, 0, &r);
    if (action == CPSUICB_ACTION_NO_APPLY_EXIT) return false;
    // The result is written only when the callback changed it or reported the items applied. With
    // CPSUI_OK before and after and any other action, *resultSet stays as it was.
    if (r != before || action == CPSUICB_ACTION_ITEMS_APPLIED) {
        *result = r;
        *resultSet = true;
    }
    return true;
}

// Answer does the collecting as if a callback had just returned this action. The item is -1, so
// only marked items are listed.
Reread OptionSet::TakeMarked() { return Answer(CPSUICB_ACTION_OPTIF_CHANGED, -1); }

void OptionSet::Notify(const Reread& r) const
{
    if (r.Empty()) return;
    for (const auto& listener : m_listeners) listener(r);
}

}  // namespace quorvel::cpsui
