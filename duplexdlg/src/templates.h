// The library's dialog templates: the shipped (default) group only.
#pragma once

#include "quorvel/ui/dlgtemplate.h"

namespace quorvel::duplexdlg {

// Control ids the dialogs' code uses.
enum : int {
    kOkButton = 1035,
    kCancelButton = 1036,
    kWarningButton = 1046,
    kMainText = 5100,
    kSecondText = 5101,
    kPictureControl = 5102,
};

// Ids of our own for the controls the code never addresses.
enum : int {
    kText1 = 1101,
    kText2 = 1102,
    kText3 = 1103,
    kText4 = 1104,
    kFrame1 = 1110,
    kFrame2 = 1111,
    kPicture = 1120,
};

// The template of that id, or null when the resources do not hold it.
const quorvel::ui::DlgTemplate* FindTemplate(int id);
// Every template the resources hold, by id.
std::vector<int> TemplateIds();

}  // namespace quorvel::duplexdlg
