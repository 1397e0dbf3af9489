// Controls the platform has and Qt lacks, each small and on its own.
#pragma once

#include "quorvel/core/types.h"

#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <functional>

namespace quorvel::ui {

// ---- upper case and the drop-down notification ----------------------------------------

// An edit whose letters are shown and kept in upper case, typed, pasted or set, as the
// platform's upper-case edit style does. Each character keeps its place (no letter grows
// into two).
class QUORVEL_EXPORT CUpperCaseEdit : public QLineEdit {
public:
    explicit CUpperCaseEdit(QWidget* parent = nullptr);
};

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

}  // namespace quorvel::ui
