// Controls of the platform that Qt has no exact match for, each small and on its
// own, and what item views share with the script's shots.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QString>

#include <cstddef>
#include <functional>

namespace quorvel::ui {

// The item-data role where an item view keeps the image-list position of a
// row's icon; a shot's dump lists it (as "icons") for every row that has one.
inline constexpr int kIconPositionRole = Qt::UserRole + 0x100;

// A list box whose rows carry check marks, in the order they were added (not
// sorted). The user ticks a row by clicking its box or with Space; a program
// sets the marks without hearing of it.
class QUORVEL_EXPORT CCheckListBox : public QListWidget {
public:
    // The answer for a row that is not there.
    enum : int { LB_ERR = -1 };

    explicit CCheckListBox(QWidget* parent = nullptr);

    // The check list with this id among the window's controls; null when the
    // window has no such control or it is a list of another kind.
    static CCheckListBox* FromDlgItem(const QWidget* window, int id);

    // The number of rows.
    int GetCount() const { return count(); }
    // Appends a row, unchecked; answers its index.
    int AddString(const QString& text);
    // Inserts before `index` (-1 appends); answers the row it became.
    int InsertString(int index, const QString& text);
    // Answers the rows left, LB_ERR for no such row.
    int DeleteString(int index);
    void ResetContent() { clear(); }
    QString GetText(int index) const;

    // 1 checked, 0 clear; LB_ERR for no such row.
    int GetCheck(int index) const;
    void SetCheck(int index, int check);

    // The row whose whole text is `text`, ignoring case, searching from the
    // row after `startAfter` round to it (-1: from the top); LB_ERR when none.
    int FindStringExact(int startAfter, const QString& text) const;

    // The selected row, LB_ERR when none; selecting one (-1 clears).
    int GetCurSel() const;
    void SetCurSel(int index);
};

// A tree whose selection change and collapse a handler may refuse, as the
// framework's tree notifications allow; Qt only reports them afterwards.
class QUORVEL_EXPORT VetoTree : public QTreeWidget {
public:
    explicit VetoTree(QWidget* parent = nullptr);

    // Asked before the current item changes, by mouse, keyboard or program
    // (`to` is null when the selection goes away); false keeps the old one.
    std::function<bool(QTreeWidgetItem* from, QTreeWidgetItem* to)> onSelChanging;
    // Asked before an item collapses; false keeps it open.
    std::function<bool(QTreeWidgetItem* item)> onCollapsing;

    // The item at a point of the viewport when the point is on its icon or
    // label (not on the indentation or past the text); null otherwise.
    QTreeWidgetItem* HitTest(const QPoint& viewportPoint) const;

private:
    class Selection;
    friend class Selection;
    bool Allow(const QModelIndex& from, const QModelIndex& to);
};

// ---- upper case and the drop-down notification ----------------------------------------

// An edit whose letters are shown and kept in upper case, typed, pasted or set, as the
// platform's upper-case edit style does. Each character keeps its place (no letter grows
// into two).
class QUORVEL_EXPORT CUpperCaseEdit : public QLineEdit {
public:
    explicit CUpperCaseEdit(QWidget* parent = nullptr);
};

// The same for an edit made by a dialog template: what reaches it from now on is upper case.
QUORVEL_EXPORT void SetUpperCase(QLineEdit* edit);

// A combo box that tells its owner just before its list drops down, so the list can be
// filled then (the platform's drop-down notification). The platform's combo boxes never
// take a typed text into their list.
class QUORVEL_EXPORT CDropDownComboBox : public QComboBox {
public:
    explicit CDropDownComboBox(bool editable, QWidget* parent = nullptr);

    // Called before the list opens, every time it opens.
    void SetOnDropDown(std::function<void()> handler) { onDropDown_ = std::move(handler); }
    // A sorted box keeps AddString's items in order without regard to case.
    void SetSorted(bool on) { sorted_ = on; }
    bool IsSorted() const { return sorted_; }
    // Adds an item (in its sorted place, or at the end); answers its position.
    int AddString(const QString& text);
    // The position of the item equal to the text, case and all; -1 when none is.
    int FindStringExact(const QString& text) const;

    void showPopup() override;

private:
    std::function<void()> onDropDown_;
    bool sorted_ = false;
};

// An editable drop-down combo box whose letters are kept in upper case, as in CUpperCaseEdit.
class QUORVEL_EXPORT CUpperCaseComboBox : public CDropDownComboBox {
public:
    explicit CUpperCaseComboBox(QWidget* parent = nullptr);
};

// ---- a byte limit in a code page ----------------------------------------------------------

// Keeps an edit's text to what a field of maxBytes bytes in an ANSI code page stores. What
// the user types, pastes or drops is refused whole when its bytes would pass the limit, when
// it holds a character the code page lacks (it would be stored as "?") or when it would
// split a double-byte character; a change that makes an over-long text shorter is taken. A
// text the program sets (setText) is shown whole. Replaces the edit's validator and its
// maximum length.
QUORVEL_EXPORT void LimitAnsiText(QLineEdit* edit, UINT codePage, std::size_t maxBytes);

}  // namespace quorvel::ui
