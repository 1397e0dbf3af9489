// The resource script of the address book, compiled in.

#include "resources.h"

#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/ui/wndclass.h"

#include <QCoreApplication>
#include <QLabel>

#include <map>

namespace quorvel::addressbook {
namespace {

MenuItemRes Item(const char* text, int id) { return {text, id, {}}; }
MenuItemRes Separator() { return {}; }
MenuItemRes Popup(const char* text, std::vector<MenuItemRes> items) { return {text, 0, std::move(items)}; }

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

}  // namespace

const MenuRes* FindMenu(std::string_view name)
{
    auto it = Menus().find(name);
    return it == Menus().end() ? nullptr : &it->second;
}

std::optional<ui::DlgTemplate> FindDialog(std::string_view name)
{
    if (name != "ABOUTBOX_DRAVEL_EG") return std::nullopt;
    ui::DlgTemplate t;
    t.name = "ABOUTBOX_DRAVEL_EG";
    t.caption = "About Address Book";
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT | ui::DS_CENTER;
    t.cx = 160;
    t.cy = 62;
    t.items = {
        ui::Control(-1, "AppIcon", kIconClass, 0, {10, 10, 21, 20}),
        ui::LText(-1, "Dravel Address Book", {42, 12, 110, 8}),
        ui::LText(-1, "version 1.30", {42, 24, 110, 8}),
        ui::DefPushButton(ui::IDOK, "OK", {55, 42, 50, 14}),
    };
    return t;
}

const MenuRes* LoadLocalizedMenu(std::string_view name, int languageIndex)
{
    if (const MenuRes* m = FindMenu(GetLocalizedResourceName(name, languageIndex))) return m;
    return FindMenu(GetLocalizedResourceName(name, 0));
}

std::optional<ui::DlgTemplate> LoadLocalizedDialog(std::string_view name, int languageIndex)
{
    if (auto d = FindDialog(GetLocalizedResourceName(name, languageIndex))) return d;
    return FindDialog(GetLocalizedResourceName(name, 0));
}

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

QPixmap Picture(const char* name)
{
    // A picture that cannot be loaded is a null pixmap: rows are drawn without it.
    return QPixmap(QCoreApplication::applicationDirPath() + '/' + QString::fromLatin1(name) + ".xpm");
}

QCursor SplitterCursor()
{
    QPixmap p = Picture("ItemCur");
    if (p.isNull()) return QCursor(Qt::SplitHCursor);
    return QCursor(p, p.width() / 2, p.height() / 2);
}

void RegisterIconClass()
{
    if (ui::FindWindowClass(kIconClass)) return;
    ui::RegisterWindowClass(kIconClass, [](const ui::CreateStruct& cs) -> QWidget* {
        auto* label = new QLabel(cs.parent);
        label->setPixmap(Picture(cs.text.toLatin1().constData()));
        return label;
    });
}

}  // namespace quorvel::addressbook
