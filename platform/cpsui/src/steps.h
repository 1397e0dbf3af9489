// One step on a running sheet (see SheetStep in quorvel/cpsui/sheet.h). What
// calls the option set back runs at once, or, deferred, from the event loop.
#pragma once

#include <QString>

class QWidget;

namespace quorvel::cpsui {

bool RunSheetStep(QWidget* sheet, const QString& key, const QString& value, bool deferred, QString* why);

}  // namespace quorvel::cpsui
