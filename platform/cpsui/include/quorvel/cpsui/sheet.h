// This library's C++ side for tests and hosts: the running sheet's text dump
// and script steps, and the two push-button editors on their own.
#pragma once

#include "quorvel/cpsui/compstui.h"

#include <string>

class QWidget;

namespace quorvel::cpsui {

// The objectName of the sheet.
inline constexpr char kSheetObjectName[] = "CommonPropertySheetUI";

// The running sheet whose widget this is (objectName CommonPropertySheetUI), as text:
// the sheet, then each option set's record, items and choices. Stable for golden files.
QUORVEL_EXPORT std::string DumpSheet(const QWidget* sheet);
// One option set alone, as DumpSheet writes it.
QUORVEL_EXPORT std::string DumpOptionSet(const COMPROPSHEETUI& set);

// One step on the running sheet, as a user would take it:
//   item<k>=<choice>  (k: the item's user data number, or its keyword; the choice: its
//                      number, an up-down's value, or the text of a shown choice)
//   ext<k>=0|1, push<k>, page=<index>, about, revert, dump=<file>
// Steps that call the option set back run from the event loop, after the
// step answers (so a dialog they open is the next step's). False with the
// reason when the step cannot be taken; nothing is changed then.
QUORVEL_EXPORT bool SheetStep(QWidget* sheet, const std::string& key, const std::string& value, std::string* error);

// The colour-adjustment values the editor's Default gives.
QUORVEL_EXPORT const COLORADJUSTMENT& DefaultColorAdjustment();
// The editors, modal over owner: IDOK (1) when OK wrote the block, IDCANCEL (2) when nothing changed.
QUORVEL_EXPORT int EditColorAdjustment(QWidget* owner, COLORADJUSTMENT* adjustment, const std::string& title);
QUORVEL_EXPORT int EditDeviceHalftone(QWidget* owner, DEVHTADJDATA* halftone, const std::string& title);

}  // namespace quorvel::cpsui
