// The address book's resources: menus, the accelerator table and the about
// box by their suffixed names (only the English "_EG" ones are carried), and
// the pictures beside the program (bitmaps 118 and 119, the splitter cursor
// "ItemCur", the icon "AppIcon").
#pragma once

#include "quorvel/ui/dlgtemplate.h"

#include <QCursor>
#include <QKeySequence>
#include <QPixmap>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QMenuBar;

namespace quorvel::addressbook {

struct MenuItemRes {
    std::string text;  // empty with id 0: a separator
    int id = 0;
    std::vector<MenuItemRes> popup;  // a popup when not empty
};
using MenuRes = std::vector<MenuItemRes>;

// A menu or dialog by its full name ("MAINMENU_EG"); none when not carried.
const MenuRes* FindMenu(std::string_view name);
std::optional<ui::DlgTemplate> FindDialog(std::string_view name);
// By base name and language, falling back to "_EG" for a language not carried.
const MenuRes* LoadLocalizedMenu(std::string_view name, int languageIndex);
std::optional<ui::DlgTemplate> LoadLocalizedDialog(std::string_view name, int languageIndex);

struct Accelerator {
    QKeySequence keys;
    int id;
};
// "OMBRELACC".
const std::vector<Accelerator>& Accelerators();

// Picture files beside the program: "bitmap118", "bitmap119", "ItemCur", "AppIcon".
QPixmap Picture(const char* name);
QCursor SplitterCursor();

// The class of the about box's icon control.
inline constexpr char kIconClass[] = "OmbrelIcon";
void RegisterIconClass();

}  // namespace quorvel::addressbook
