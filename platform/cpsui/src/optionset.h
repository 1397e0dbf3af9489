// One option set of a sheet: the caller's COMPROPSHEETUI seen as items with
// texts and rules (shown, changeable, marked), the user's changes with their
// callbacks, and the re-reads the callback's answers ask for. No widgets.
#pragma once

#include "quorvel/cpsui/compstui.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::cpsui {

// What a change left to re-read: the items named, or all of them.
struct Reread {
    bool all = false;
    std::vector<int> items;
    bool Empty() const { return !all && items.empty(); }
};

class OptionSet {
public:
    // Whether the caller's record can be shown; the reason when not.
    static bool Check(const COMPROPSHEETUI* set, std::string* why);

    OptionSet(COMPROPSHEETUI* set, HANDLE handle);

    HANDLE Handle() const { return m_handle; }
    COMPROPSHEETUI& Record() const { return *m_set; }
    int Count() const { return int(m_parents.size()); }  // the shape is fixed when the set is added
    OPTITEM& Item(int i) const { return m_set->pOptItem[i]; }
    bool Permitted() const { return (m_set->Flags & CPSUIF_UPDATE_PERMISSION) != 0; }
    bool HasAbout() const { return (m_set->Flags & CPSUIF_ABOUT_CALLBACK) != 0; }
    void SetWindow(HWND sheet) { m_window = sheet; }

    // The parent of an item by level (-1: the set itself).
    int Parent(int i) const { return m_parents[std::size_t(i)]; }
    bool IsHeader(int i) const { return Item(i).pOptType == nullptr; }
    bool Hidden(int i) const;  // the item or one of its parents is hidden
    bool Disabled(int i) const { return (Item(i).Flags & OPTIF_DISABLED) != 0; }
    // The type's editor takes changes.
    bool Changeable(int i) const;
    bool HasExtBox(int i) const;
    bool HasExtPush(int i) const;
    bool ExtVisible(int i) const;
    bool ExtChangeable(int i) const;
    bool ExtChecked(int i) const { return (Item(i).Flags & OPTIF_ECB_CHECKED) != 0; }

    int ChoiceCount(int i) const;  // the choices a list or state type offers (0 for others)
    bool ChoiceHidden(int i, int c) const;
    bool ChoiceDisabled(int i, int c) const;
    bool ChoiceWarned(int i, int c) const;
    // An up-down's range.
    LONG Low(int i) const;
    LONG High(int i) const;

    // Texts as shown.
    QString Text(const CPSUITEXT& text) const;
    QString Name(int i) const;
    QString ChoiceText(int i, int c) const;
    QString Suffix(int i) const;  // an up-down's
    QString SelectionText(int i) const;
    QString ExtTitle(int i) const;
    QString TreeText(int i) const;  // "name: choice" (a header or push button: the name)
    DWORD ItemIcon(int i) const;    // a header's, the chosen choice's, or the type's first
    DWORD ChoiceIcon(int i, int c) const;
    bool SelectionWarned(int i) const;

    // The item a script names: its user data number, or its keyword.
    int Find(const QString& key) const;
    QString Key(int i) const;  // as the dump prints it

    // Whether a selection is one the user could make (shown, enabled, in range).
    bool Selectable(int i, LONG_PTR sel) const;

    // The user's changes. Each sets the item first, then calls back when the
    // item asks for it, and answers what to re-read.
    Reread Select(int i, LONG_PTR sel);
    Reread SetExtChecked(int i, bool on);
    Reread ExtPush(int i);
    Reread Edited(int i);  // a push button's editor changed its block
    // The opening selections (and check boxes), kept when the sheet opens.
    void Snapshot();
    Reread Revert();
    Reread About();
    // The apply callback: false when it refused. A result it set lands in *result.
    bool Apply(ULONG_PTR* result, bool* resultSet);
    // The items the caller marked OPTIF_CHANGED (the marks cleared).
    Reread TakeMarked();

    // The pages showing the set re-read what a change asks for.
    void Listen(std::function<void(const Reread&)> listener) { m_listeners.push_back(std::move(listener)); }
    void Notify(const Reread& r) const;

private:
    LONG Call(PFNCPSUICALLBACK fn, WORD reason, int item, LONG_PTR oldSel, ULONG_PTR* result = nullptr);
    Reread Answer(LONG action, int item);
    const OPTPARAM* Param(int i, int c) const;

    COMPROPSHEETUI* m_set;
    HANDLE m_handle;
    HWND m_window = 0;
    std::vector<int> m_parents;
    struct Opening {
        LONG_PTR sel;
        bool checked;
    };
    std::vector<Opening> m_opening;
    std::vector<std::function<void(const Reread&)>> m_listeners;
};

}  // namespace quorvel::cpsui
