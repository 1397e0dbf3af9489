// Dialog templates as data: a caption, style bits, a font, a size in dialog
// units and controls (id, class, style, text, rectangle in units), built into
// a CDialog whose objectName is the template's id or name. Templates a program
// computes at run time use the same description.
//
// Units become pixels by the platform's rule, px = units * base x / 4 across and
// units * base y / 8 down, with the base units of the template's font fixed in
// one table so pictures of dialogs are the same on every machine:
//     "MS Sans Serif" 8   -> DejaVu Sans 8, 6 x 13
//     "System" 8          -> DejaVu Sans Bold 8, 8 x 16
//     Chinese faces 9     -> WenQuanYi Micro Hei 9, 7 x 14
//     Chinese faces 8     -> WenQuanYi Micro Hei 8, 6 x 13
// (the Chinese rows measured once by the platform's rule: the average width of
// the 52 letters and the font's height). Any other face or size gets the first row.
//
// Standard classes: "Button" (push, default push, check, radio, group box by
// style), "Static" (left, centred, right text; frames and lines), "Edit"
// (single line with a length limit, or multiline), "ListBox" (single or
// multiple selection) and "ComboBox" (simple, drop-down or drop-down list,
// sorted, its edit's length limit). Any other class comes from the class
// registry (wndclass.h); a template naming a class that is not registered does
// not build. Pages of a property sheet are built from templates the same way.
#pragma once

#include "quorvel/ui/dialog.h"

#include <QFont>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::ui {

// Window styles and the control styles of the standard classes (the
// platform's bits; one set, as they are or-ed together).
enum : DWORD {
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_VSCROLL = 0x00200000,
    WS_SYSMENU = 0x00080000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    DS_SETFONT = 0x0040,
    DS_MODALFRAME = 0x0080,
    DS_CENTER = 0x0800,

    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_TYPEMASK = 0xF,

    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_BLACKFRAME = 0x7,
    SS_GRAYFRAME = 0x8,
    SS_WHITEFRAME = 0x9,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_ETCHEDHORZ = 0x10,
    SS_ETCHEDVERT = 0x11,
    SS_ETCHEDFRAME = 0x12,
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,

    ES_MULTILINE = 0x0004,
    ES_PASSWORD = 0x0020,
    ES_AUTOHSCROLL = 0x0080,
    ES_READONLY = 0x0800,

    LBS_NOTIFY = 0x0001,
    LBS_SORT = 0x0002,
    LBS_MULTIPLESEL = 0x0008,
    LBS_EXTENDEDSEL = 0x0800,

    CBS_SIMPLE = 0x0001,
    CBS_DROPDOWN = 0x0002,
    CBS_DROPDOWNLIST = 0x0003,
    CBS_TYPEMASK = 0x0003,
    CBS_AUTOHSCROLL = 0x0040,
    CBS_SORT = 0x0100,
    CBS_HASSTRINGS = 0x0200,
};

// The notification codes a template's controls send (OnControlNotify).
enum : UINT {
    BN_CLICKED = 0,
    LBN_SELCHANGE = 1,  // a list box of LBS_NOTIFY: its selection changed
    CBN_SELCHANGE = 1,  // the user chose another item
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,  // the user changed the edit's text
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,  // the text changed, by the user (modified) or the program
};

// A rectangle in dialog units.
struct DlgRect {
    int x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const DlgRect&) const = default;
};

// One control of a template, placed in dialog units.
struct DlgItem {
    int id = 0;
    std::string className;  // a standard class or a registered one
    DWORD style = 0;        // WS_VISIBLE is needed for the control to show
    std::string text;       // UTF-8
    DlgRect rect;
    int limit = 0;  // Edit, ComboBox's edit: most characters (0: no limit)
};

// A dialog template: its name, caption, style, font, size in dialog units, and controls.
struct DlgTemplate {
    std::string name;  // the id as decimal text ("101") or the template's name
    std::string caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    std::string face = "MS Sans Serif";
    int points = 8;
    int cx = 0, cy = 0;  // the client area in units
    std::vector<DlgItem> items;
};

// The resource compiler's statements, with its default styles. A DIALOG with a
// CAPTION, the default style and font, and its controls:
QUORVEL_EXPORT DlgTemplate Dialog(const std::string& name, const std::string& caption, int cx, int cy,
                                  std::vector<DlgItem> items);
QUORVEL_EXPORT DlgItem PushButton(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem DefPushButton(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem LText(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem CText(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem RText(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem EditText(int id, DlgRect r, int limit = 0, DWORD style = 0);
QUORVEL_EXPORT DlgItem ListBox(int id, DlgRect r, DWORD style = LBS_NOTIFY);
// The height is the dropped list's, as the resource compiler has it.
QUORVEL_EXPORT DlgItem ComboBox(int id, DlgRect r, DWORD style = CBS_DROPDOWNLIST, int limit = 0);
QUORVEL_EXPORT DlgItem AutoCheckBox(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem AutoRadioButton(int id, const std::string& text, DlgRect r, DWORD style = 0);
QUORVEL_EXPORT DlgItem GroupBox(int id, const std::string& text, DlgRect r, DWORD style = 0);
// A static frame (SS_ETCHEDFRAME unless another frame style is given).
QUORVEL_EXPORT DlgItem Frame(int id, DlgRect r, DWORD style = SS_ETCHEDFRAME);
// Any class with exactly the style given (WS_CHILD and WS_VISIBLE added).
QUORVEL_EXPORT DlgItem Control(int id, const std::string& text, const std::string& className, DWORD style, DlgRect r);

// The pixels of one dialog unit across and four down (the font's base units).
struct BaseUnits {
    int x = 0, y = 0;
    bool operator==(const BaseUnits&) const = default;
};

// The base units and the font that a template's face and size stand for.
QUORVEL_EXPORT BaseUnits DialogBaseUnits(const std::string& face, int points);
QUORVEL_EXPORT QFont DialogFont(const std::string& face, int points);
QUORVEL_EXPORT QRect UnitsToPixels(const DlgRect& r, BaseUnits base);
QUORVEL_EXPORT DlgRect PixelsToUnits(const QRect& r, BaseUnits base);

// Builds a template into a window of the program's own class (a CDialog or
// CPropertyPage with logic of its own, from its BuildControls): the template's
// font, its client size (fixed for a dialog), its caption on a top-level
// window and its controls as CTemplateDialog makes them, by id. A static's
// mnemonic gives the focus to the next control of the template that takes it,
// a group box's to the first control inside it (its checked radio button first).
// Button clicks other than OK's and Cancel's go to `command`, the other
// notifications to `notify`. False, with no control made, when a class is not
// registered (ERROR_CANNOT_FIND_WND_CLASS).
QUORVEL_EXPORT bool BuildTemplate(QWidget* window, const DlgTemplate& t, std::function<void(int)> command = {},
                                  std::function<void(int, UINT)> notify = {});

// A dialog built from a template. Commands come to OnCommand: a button's id
// when it is pressed, IDOK for Enter when there is a control 1, IDCANCEL for
// Escape and the close box (which therefore do nothing unless OnCommand ends
// the dialog on them; the default does).
class QUORVEL_EXPORT CTemplateDialog : public CDialog {
public:
    explicit CTemplateDialog(DlgTemplate t, QWidget* parent = nullptr);

    // Builds the controls and runs OnInitDialog; false (ERROR_CANNOT_FIND_WND_CLASS)
    // when a control's class is not registered: nothing is built and the
    // dialog is not to be shown.
    bool Create();
    bool Built() const { return m_built; }
    const DlgTemplate& Template() const { return m_template; }
    BaseUnits Base() const { return m_base; }
    // A control's rectangle, or the dialog's client size, in units.
    DlgRect ItemRect(int id) const;
    DlgRect ClientRect() const;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override { OnCommand(IDOK); }
    void OnCancel() override { OnCommand(IDCANCEL); }
    // IDOK saves and ends with IDOK, IDCANCEL ends with IDCANCEL; true when handled.
    virtual bool OnCommand(int id);
    using CDialog::OnCommand;  // the message's form stays reachable
    // After the controls exist; the template's own start-up (OnInitDialog runs after it).
    virtual BOOL OnInitTemplate() { return TRUE; }
    // A control's notification (EN_*, CBN_*); true when handled.
    virtual bool OnControlNotify(int /*id*/, UINT /*code*/) { return false; }

private:
    DlgTemplate m_template;
    BaseUnits m_base;
    bool m_built = false;
    bool m_failed = false;
};

// A property page built from a template when its tab first comes up, with the
// dialog's rules: the template id as objectName, controls by id, buttons'
// clicks to OnCommand and the other controls' notifications to OnControlNotify.
// The page's title is the caption given, else the template's.
class QUORVEL_EXPORT CTemplatePage : public CPropertyPage {
public:
    explicit CTemplatePage(DlgTemplate t, const QString& caption = QString());

    // False after a build whose class was missing (nothing was made then).
    bool Built() const { return m_built; }
    const DlgTemplate& Template() const { return m_template; }
    BaseUnits Base() const { return m_base; }
    DlgRect ItemRect(int id) const;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    virtual BOOL OnInitTemplate() { return TRUE; }
    virtual bool OnCommand(int /*id*/) { return false; }
    virtual bool OnControlNotify(int /*id*/, UINT /*code*/) { return false; }
    using CPropertyPage::OnCommand;

private:
    DlgTemplate m_template;
    BaseUnits m_base;
    bool m_built = false;
};

// An edit's modified mark: set by the user's changes, cleared by the program's
// (and by SetEditModified).
QUORVEL_EXPORT bool EditModified(const QWidget* edit);
QUORVEL_EXPORT void SetEditModified(QWidget* edit, bool modified);

// Stays above every window that is not topmost (set before the window is shown).
QUORVEL_EXPORT void SetTopmost(QWidget* window, bool on);
QUORVEL_EXPORT bool IsTopmost(const QWidget* window);
// The window's next show leaves the active window as it is. Platforms that
// activate every window they show (offscreen) get the activation handed back.
QUORVEL_EXPORT void ShowWithoutActivating(QWidget* window);

}  // namespace quorvel::ui
