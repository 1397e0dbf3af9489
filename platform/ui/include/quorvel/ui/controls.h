// Controls of the platform that Qt has no exact match for.
#pragma once

#include "quorvel/ui/window.h"

#include <QListWidget>

namespace quorvel::ui {

// A list box whose rows carry check marks, in the order they were added (not
// sorted). The user ticks a row by clicking its box or with Space; a program
// sets the marks without hearing of it.
class QUORVEL_EXPORT CCheckListBox : public QListWidget {
public:
    enum : int { LB_ERR = -1 };

    explicit CCheckListBox(QWidget* parent = nullptr);

    // The check list with this id among the window's controls; null when the
    // window has no such control or it is a list of another kind.
    static CCheckListBox* FromDlgItem(const QWidget* window, int id);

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

}  // namespace quorvel::ui
