// The colours the address book's windows are drawn in.
#pragma once

#include <QColor>

namespace quorvel::addressbook {

inline const QColor kLightGrey(192, 192, 192);
inline const QColor kCellText(190, 190, 190);
inline const QColor kCellShadow(100, 100, 100);
inline const QColor kBoxShadow(110, 110, 110);

}  // namespace quorvel::addressbook
