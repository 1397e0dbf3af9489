// Controls of the configure pages, made as a dialog template would make them: each named
// by its control id, edits and their up-down buddies, labels with their mnemonics.
#pragma once

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>

#include "quorvel/ui/updown.h"

namespace quorvel::admin::app::layout {

// A text that marks no control id.
inline constexpr int kNoId = -1;

QLineEdit* Edit(int id, bool readOnly = false);
// A label; with a buddy its mnemonic gives the buddy the focus.
QLabel* Label(const QString& text, QWidget* buddy = nullptr, int id = kNoId);
QCheckBox* Check(const QString& text, int id);
QRadioButton* Radio(const QString& text, int id);
QPushButton* Button(const QString& text, int id);
QGroupBox* Group(const QString& title, int id = kNoId);

// The up-down buddy of an edit (range 0 to 32767 until the page gives its own), 18 pixels wide.
ui::UpDown* SpinOf(QLineEdit* buddy, int id);

// A row of a grid: the label in column 0, the edit and its buddy (and the unit) after it.
// Answers the edit.
QLineEdit* AddSpinRow(QGridLayout* grid, int row, const QString& label, int editId, int spinId,
                      const QString& unit = {}, int labelId = kNoId, int unitId = kNoId);
// A row of a grid: a label and one control.
void AddRow(QGridLayout* grid, int row, const QString& label, QWidget* control, int labelId = kNoId);

}  // namespace quorvel::admin::app::layout
