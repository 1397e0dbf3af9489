// The printer sheet's Device Options page (113).
#pragma once

#include "sheet_context.h"

#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// The Device Options page (113), made from the context as its parameter.
quorvel::ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM context);
// The page's texts in the context's language.
void SetDeviceOptionsTexts(quorvel::ui::CPropertyPage* page, SheetContext* context);

}  // namespace quorvel::driver::ui
