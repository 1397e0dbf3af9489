// The printer sheet's Device Options page (113).
#pragma once

#include "sheet_context.h"

#include <quorvel/cpsui/compstui.h>

namespace quorvel::kelduin {

// The Device Options page (113), made from the context as its parameter.
ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM context);
// The page's texts in the context's language.
void SetDeviceOptionsTexts(ui::CPropertyPage* page, SheetContext* context);

}  // namespace quorvel::kelduin
