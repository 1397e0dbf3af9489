// How the configure windows build their templates.
#pragma once

#include "quorvel/ui/dlgtemplate.h"

#include <functional>

namespace quorvel::admin::app {

// ui::BuildTemplate, then every up-down of the window runs 0 to 32767 until its page gives
// the member's range, and a page's push buttons leave Enter to the sheet's default button.
bool BuildConfigureTemplate(QWidget* window, const ui::DlgTemplate& t, std::function<void(int)> command = {},
                            std::function<void(int, UINT)> notify = {});

}  // namespace quorvel::admin::app
