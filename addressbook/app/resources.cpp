// The resource script of the address book, compiled in.

#include "resources.h"

#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/ui/wndclass.h"

#include <QCoreApplication>
#include <QLabel>

#include <map>

namespace quorvel::addressbook {
namespace {

// Builds the address book's menus, dialog templates and accelerator table in code and hands them
// out by name. A lookup by base name adds the language's suffix, tries that name, then falls back
// to the suffix of language index 0. Menus are made once and shared by pointer, while a dialog
// template is built afresh for each lookup and belongs to the caller. The control ids in the
// templates are the contract with the dialog classes, which reach their controls by number.
// Pictures are not compiled in: they are loaded from the program's own folder, also for the icon
// control that the templates name by class.
MenuItemRes Item(const char* text, int id) { return {text, id, {}}; }
MenuItemRes Separator() { return {}; }
// The entry counts as a popup because its item list is not empty; its id stays 0, as it sends no
// command itself.
MenuItemRes Popup(const char* text, std::vector<MenuItemRes> items) { return {text, 0, std::move(items)}; }

// Built on the first call and never changed after, so pointers to its entries stay valid. The
// transparent std::less<> lets a string_view be looked up without making a std::string.
const std::map<std::string, MenuRes, std::less<>>& Menus()
{
    static const std::map<std::string, MenuRes, std::less<>> menus = {
        {"MAINMENU_EG",
         {Popup("&File",
                {Item("&New address ...\tCtrl+N", kCmdNewAddress), Item("New &group ...\tCtrl+G", kCmdNewGroup),
                 Separator(), Item("&To\\Ctrl+T", kCmdTo), Item("Pr&operties ...\tCtrl+O", kCmdProperties),
                 Item("&Delete ...\tDelete", kCmdDelete), Separator(),
                 Popup("&Import", {Item("vCard", kCmdImportVCard), Item("Netscape Address Book", kCmdImportNetscape),
                                   Item("Eudora Address Book", kCmdImportEudora)}),
                 Separator(), Item("&Find ...\tCtrl+F", kCmdFind), Separator(), Item("E&xit\tCtrl+Q", kCmdExit)}),
          Popup("&Help", {Item("&Contents\tF1", kCmdHelp), Item("&About ...", kCmdAbout)})}},
        {"LOGMENU_EG",
         {Popup("PopUp",
                {Item("&To", kCmdTo), Item("Pr&operties ...", kCmdProperties), Item("&Delete ...", kCmdDelete)})}},
    };
    return menus;
}

constexpr DWORD kDialogStyle =
    ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT | ui::DS_CENTER;
// The member lists: owner-drawn by the dialogs, a click toggles a row.
constexpr DWORD kMemberList = ui::LBS_NOTIFY | ui::LBS_MULTIPLESEL;

// The control's text is the name of a picture, not words to show: the class made by
// RegisterIconClass loads it. That class has to be registered before a dialog holding this control
// is created.
ui::DlgItem Icon(ui::DlgRect r) { return ui::Control(-1, "AppIcon", kIconClass, 0, r); }

// Replaces whatever style ui::Dialog set with the common one, so a dialog that needs another must
// assign it after this call, as FindWindow does.
ui::DlgTemplate Dialog(const char* name, const char* caption, int cx, int cy, std::vector<ui::DlgItem> items)
{
    ui::DlgTemplate t = ui::Dialog(name, caption, cx, cy, std::move(items));
    t.style = kDialogStyle;
    return t;
}

// Rectangles are x, y, width, height in dialog units. The button is centred: 55 + 50 + 55 makes
// the width of 160.
ui::DlgTemplate AboutBox()
{
    return Dialog("ABOUTBOX_DRAVEL_EG", "About Address Book", 160, 62,
                  {
                      Icon({10, 10, 21, 20}),
                      ui::LText(-1, "Dravel Address Book", {42, 12, 110, 8}),
                      ui::LText(-1, "version 1.30", {42, 24, 110, 8}),
                      ui::DefPushButton(ui::IDOK, "OK", {55, 42, 50, 14}),
                  });
}

// Each label stands directly before its edit, the order in which a Windows dialog takes a label's
// mnemonic to the control after it. The mnemonics differ from one another, hence "M&iddle" beside
// "&Memo". Edits 102 to 104 lie inside the Name box, ending at 234 where the box ends at 242.
ui::DlgTemplate PersonDialog()
{
    return Dialog("P_PROPDLG_EG", "Properties", 250, 150,
                  {
                      Icon({8, 6, 21, 20}),
                      ui::LText(-1, "&Service name", {38, 10, 60, 8}),
                      ui::EditText(100, {100, 8, 142, 12}),
                      ui::LText(-1, "&E-mail Address", {38, 26, 60, 8}),
                      ui::EditText(101, {100, 24, 142, 12}),
                      ui::GroupBox(-1, " Name ", {8, 42, 234, 60}),
                      ui::LText(-1, "&First", {16, 56, 60, 8}),
                      ui::EditText(102, {100, 54, 134, 12}),
                      ui::LText(-1, "M&iddle", {16, 70, 60, 8}),
                      ui::EditText(103, {100, 68, 134, 12}),
                      ui::LText(-1, "&Last", {16, 84, 60, 8}),
                      ui::EditText(104, {100, 82, 134, 12}),
                      ui::LText(-1, "&Memo", {8, 110, 60, 8}),
                      ui::EditText(105, {100, 108, 142, 12}),
                      ui::DefPushButton(ui::IDOK, "&OK", {136, 130, 50, 14}),
                      ui::PushButton(ui::IDCANCEL, "&Cancel", {192, 130, 50, 14}),
                  });
}

// Ids 100 and 105 are the name and memo, as in the person dialog, but 101 to 104 mean other things
// here: 101 is the member list and the rest are its buttons. An id therefore has a meaning only
// together with its dialog.
ui::DlgTemplate GroupDialog()
{
    return Dialog("G_PROPDLG_EG", "Properties", 250, 166,
                  {
                      Icon({8, 6, 21, 20}),
                      ui::LText(-1, "&Group name", {38, 10, 58, 8}),
                      ui::EditText(100, {100, 8, 142, 12}),
                      ui::LText(-1, "M&emo", {38, 26, 58, 8}),
                      ui::EditText(105, {100, 24, 142, 12}),
                      ui::LText(-1, "&Member", {8, 44, 60, 8}),
                      ui::ListBox(101, {8, 54, 174, 86}, kMemberList),
                      ui::PushButton(103, "&Properties", {190, 54, 52, 14}),
                      ui::PushButton(102, "&New", {190, 72, 52, 14}),
                      ui::PushButton(104, "&Delete", {190, 90, 52, 14}),
                      ui::DefPushButton(ui::IDOK, "&OK", {136, 146, 50, 14}),
                      ui::PushButton(ui::IDCANCEL, "&Cancel", {192, 146, 50, 14}),
                  });
}

// Two lists with the buttons between them: the left list ends at 112, the buttons run from 118 to
// 170 and the right list starts at 176. List 100 is the left one and 101 the right.
ui::DlgTemplate SelectMembersDialog()
{
    return Dialog("SELMEMDLG_EG", "Select members", 282, 166,
                  {
                      Icon({8, 6, 21, 20}),
                      ui::LText(-1, "Service Name", {8, 30, 100, 8}),
                      ui::ListBox(100, {8, 40, 104, 100}, kMemberList),
                      ui::PushButton(102, "Append >>", {118, 64, 52, 14}),
                      ui::PushButton(103, "&Delete", {118, 84, 52, 14}),
                      ui::LText(-1, "Select Member", {176, 30, 100, 8}),
                      ui::ListBox(101, {176, 40, 98, 100}, kMemberList),
                      ui::DefPushButton(ui::IDOK, "&OK", {168, 146, 50, 14}),
                      ui::PushButton(ui::IDCANCEL, "&Cancel", {224, 146, 50, 14}),
                  });
}

// WS_GROUP stands on the first radio button only, which puts the second in the same group so that
// choosing one clears the other.
ui::DlgTemplate FindWindow()
{
    ui::DlgTemplate t =
        Dialog("FINDDLG_EG", "Find", 226, 70,
               {
                   ui::AutoRadioButton(101, " &Service Name", {8, 8, 96, 10}, ui::WS_GROUP | ui::WS_TABSTOP),
                   ui::AutoRadioButton(102, " &E-mail Address", {8, 20, 96, 10}),
                   ui::LText(-1, "Search string", {8, 38, 100, 8}),
                   ui::EditText(103, {8, 48, 154, 12}),
                   ui::DefPushButton(ui::IDOK, "&Find", {168, 8, 50, 14}),
                   ui::PushButton(ui::IDCANCEL, "&Close", {168, 26, 50, 14}),
               });
    // The common style without DS_CENTER, so this window does not ask to be centred as the others
    // do.
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT;
    return t;
}

// The import's Netscape path dialog: 242 x 60 units, 363 x 98 pixels at 6 x 13.
ui::DlgTemplate ImportPathDialog()
{
    // Ids 1000 and 3 must stay equal to kIdImportPath and kIdImportBrowse, by which
    // ImportNetscapeDlg reads the path and recognises Browse.
    return Dialog("IMPDLG_EG", "Import - Netscape address book -", 242, 60,
                  {
                      ui::LText(-1, "File Path:", {7, 8, 60, 8}),
                      ui::EditText(1000, {7, 19, 228, 12}),
                      ui::DefPushButton(ui::IDOK, "OK", {73, 40, 50, 14}),
                      ui::PushButton(ui::IDCANCEL, "Cancel", {129, 40, 50, 14}),
                      ui::PushButton(3, "Browse", {185, 40, 50, 14}),
                  });
}

// Every dialog the program carries, by its suffixed name.
const std::map<std::string, ui::DlgTemplate (*)(), std::less<>>& Dialogs()
{
    // Holds functions rather than finished templates, so nothing is built until a dialog is asked
    // for. A new dialog needs an entry here, keyed by its full suffixed name, to be found.
    static const std::map<std::string, ui::DlgTemplate (*)(), std::less<>> dialogs = {
        {"ABOUTBOX_DRAVEL_EG", &AboutBox},       // command 112
        {"P_PROPDLG_EG", &PersonDialog},         // a person
        {"G_PROPDLG_EG", &GroupDialog},          // a group
        {"SELMEMDLG_EG", &SelectMembersDialog},  // a group's members, from the group dialog
        {"FINDDLG_EG", &FindWindow},             // command 109, modeless
        {"IMPDLG_EG", &ImportPathDialog},        // command 107
    };
    return dialogs;
}

}  // namespace

// The match is exact, including case and suffix. The result points into the static table: callers
// must not delete it.
const MenuRes* FindMenu(std::string_view name)
{
    auto it = Menus().find(name);
    return it == Menus().end() ? nullptr : &it->second;
}

// Calls the builder each time, so the caller may move from or alter its template without touching
// the next one.
std::optional<ui::DlgTemplate> FindDialog(std::string_view name)
{
    auto it = Dialogs().find(name);
    if (it == Dialogs().end()) return std::nullopt;
    return it->second();
}

// A name unknown under both suffixes gives null. For index 0 the second lookup merely repeats the
// first.
const MenuRes* LoadLocalizedMenu(std::string_view name, int languageIndex)
{
    if (const MenuRes* m = FindMenu(GetLocalizedResourceName(name, languageIndex))) return m;
    return FindMenu(GetLocalizedResourceName(name, 0));
}

// Falls back as LoadLocalizedMenu does. An empty result means no such dialog, and the main
// window's callers then open nothing.
std::optional<ui::DlgTemplate> LoadLocalizedDialog(std::string_view name, int languageIndex)
{
    if (auto d = FindDialog(GetLocalizedResourceName(name, languageIndex))) return d;
    return FindDialog(GetLocalizedResourceName(name, 0));
}

// The key names in the menu texts are written separately, so changing a key here means changing
// its text in Menus too. Two keys may share a command: Ctrl+Q and Ctrl+F4 both exit.
const std::vector<Accelerator>& Accelerators()
{
    static const std::vector<Accelerator> table = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), kCmdNewAddress},
        {QKeySequence(Qt::CTRL | Qt::Key_G), kCmdNewGroup},
        {QKeySequence(Qt::CTRL | Qt::Key_T), kCmdTo},
        {QKeySequence(Qt::CTRL | Qt::Key_O), kCmdProperties},
        {QKeySequence(Qt::CTRL | Qt::Key_P), kCmdPrint},
        {QKeySequence(Qt::CTRL | Qt::Key_F), kCmdFind},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), kCmdExit},
        {QKeySequence(Qt::Key_Delete), kCmdDelete},
        {QKeySequence(Qt::Key_F1), kCmdHelp},
        {QKeySequence(Qt::CTRL | Qt::Key_F4), kCmdExit},
    };
    return table;
}

// Takes the name without its extension. The path starts at the program's folder, not the current
// directory, and finding it needs the application object to exist.
QPixmap Picture(const char* name)
{
    // A picture that cannot be loaded is a null pixmap: rows are drawn without it.
    return QPixmap(QCoreApplication::applicationDirPath() + '/' + QString::fromLatin1(name) + ".xpm");
}

QCursor SplitterCursor()
{
    QPixmap p = Picture("ItemCur");
    // Without the picture file the splitter still gets a standard horizontal-resize cursor.
    if (p.isNull()) return QCursor(Qt::SplitHCursor);
    // The hot spot is the picture's middle, rounded down: a 32 by 32 picture would give 16, 16.
    return QCursor(p, p.width() / 2, p.height() / 2);
}

void RegisterIconClass()
{
    // Makes repeated calls harmless: the class is registered only once.
    if (ui::FindWindowClass(kIconClass)) return;
    ui::RegisterWindowClass(kIconClass, [](const ui::CreateStruct& cs) -> QWidget* {
        auto* label = new QLabel(cs.parent);
        // The picture is loaded when the control is created. If its file is absent the label is
        // simply empty, and the dialog still gets its control.
        label->setPixmap(Picture(cs.text.toLatin1().constData()));
        return label;
    });
}

}  // namespace quorvel::addressbook
