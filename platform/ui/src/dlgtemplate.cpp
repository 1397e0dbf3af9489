/*
 * Turns a dialog template, a list of items measured in dialog units, into Qt child widgets. The
 * face and size of the template choose a font row, whose base units scale each rectangle to
 * pixels; the class name and style of each item choose its widget. BuildTemplateControls does this
 * for BuildTemplate and for the BuildControls of CTemplateDialog and CTemplatePage, which remember
 * in m_built whether it worked and skip their init if not. Afterwards button clicks come back
 * through the command callback, and the changes and focus moves of other controls through a
 * Notifier as an id and a code.
 */
#include "quorvel/ui/dlgtemplate.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/muldiv.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/wndclass.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <utility>

namespace quorvel::ui {
namespace {

// One face and size a template may ask for, with the font used for it and the base units that go
// with it. A horizontal unit is a quarter of base.x and a vertical one an eighth of base.y: with
// {6, 13}, 40 by 16 units are 60 by 26 pixels.
struct FontRow {
    const char* face;  // as templates name it
    int points;
    const char* family;  // the font that stands for it here
    bool bold;
    BaseUnits base;
};

// The first row is the fallback for faces and sizes not listed.
constexpr FontRow kFonts[] = {
    {"MS Sans Serif", 8, "DejaVu Sans", false, {6, 13}},
    {"System", 8, "DejaVu Sans", true, {8, 16}},
    {"\xe5\xae\x8b\xe4\xbd\x93", 9, "WenQuanYi Micro Hei", false, {7, 14}},              // 宋体
    {"\xe6\x96\xb0\xe5\xae\x8b\xe4\xbd\x93", 9, "WenQuanYi Micro Hei", false, {7, 14}},  // 新宋体
    {"\xe9\xbb\x91\xe4\xbd\x93", 9, "WenQuanYi Micro Hei", false, {7, 14}},              // 黑体
    {"SimSun", 9, "WenQuanYi Micro Hei", false, {7, 14}},
    {"NSimSun", 9, "WenQuanYi Micro Hei", false, {7, 14}},
    {"SimHei", 9, "WenQuanYi Micro Hei", false, {7, 14}},
    {"\xe5\xae\x8b\xe4\xbd\x93", 8, "WenQuanYi Micro Hei", false, {6, 13}},
    {"\xe6\x96\xb0\xe5\xae\x8b\xe4\xbd\x93", 8, "WenQuanYi Micro Hei", false, {6, 13}},
    {"\xe9\xbb\x91\xe4\xbd\x93", 8, "WenQuanYi Micro Hei", false, {6, 13}},
    {"SimSun", 8, "WenQuanYi Micro Hei", false, {6, 13}},
    {"NSimSun", 8, "WenQuanYi Micro Hei", false, {6, 13}},
    {"SimHei", 8, "WenQuanYi Micro Hei", false, {6, 13}},
};

bool SameFace(const std::string& a, const char* b)
{
    std::string s = b;
    // The sizes are compared first because std::equal reads as many characters from s as a has.
    return a.size() == s.size() && std::equal(a.begin(), a.end(), s.begin(), [](char x, char y) {
               return quorvel::ascii::ToLower(x) == quorvel::ascii::ToLower(y);
           });
}

const FontRow& Row(const std::string& face, int points)
{
    // Face and size must both match. SimSun at 10 points is not listed, so it gets the first row
    // with its 8 points and {6, 13} base, not the nearest SimSun row.
    for (const FontRow& r : kFonts)
        if (r.points == points && SameFace(face, r.face)) return r;
    return kFonts[0];
}

bool IsClass(const std::string& name, const char* standard) { return SameFace(name, standard); }

bool IsStandard(const std::string& name)
{
    // These five are built here and need no registered window class.
    return IsClass(name, "Button") || IsClass(name, "Static") || IsClass(name, "Edit") || IsClass(name, "ListBox") ||
           IsClass(name, "ComboBox");
}

// The platform draws "&x" as an underlined x and "&&" as "&" in statics.
QString WithoutPrefix(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // The character after an ampersand is copied unseen, so "&Save && exit" becomes "Save &
        // exit". An ampersand at the very end has nothing after it and is kept.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// A static whose text has a mnemonic: its text is the characters shown, it
// draws the mnemonic underlined as the platform does, and the mnemonic gives
// the focus to its buddy (the next control of the template that takes it).
class MnemonicLabel : public QLabel {
public:
    MnemonicLabel(const QString& prefixed, const QString& shown, QWidget* parent)
        : QLabel(shown, parent), prefixed_(prefixed)
    {}
    static constexpr const char* kName = "quorvelMnemonic";
    // Called once for a label, when the control it leads to has been made. A label that never gets
    // here still draws its underline but has no shortcut.
    void Join(QWidget* control)
    {
        setBuddy(control);
        // The text QLabel holds has lost its prefix, so the key is taken from the text with the
        // ampersand.
        auto* key = new QShortcut(QKeySequence::mnemonic(prefixed_), this);
        key->setObjectName(kName);
        key->setContext(Qt::WindowShortcut);
        auto focus = [this] {
            // A disabled or hidden buddy leaves the focus where it is.
            if (QWidget* b = buddy(); b && b->isEnabled() && b->isVisible()) b->setFocus(Qt::ShortcutFocusReason);
        };
        QObject::connect(key, &QShortcut::activated, this, focus);
        // A letter that other controls share moves the focus round them, this one's turn included.
        QObject::connect(key, &QShortcut::activatedAmbiguously, this, focus);
    }

protected:
    // QLabel draws plain text with the style's item text; this is the same with the mnemonic shown.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // TextShowMnemonic makes the style read the ampersands of prefixed_ itself, underlining
        // the one letter and drawing "&&" as "&".
        int flags = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextShowMnemonic;
        if (wordWrap()) flags |= Qt::TextWordWrap;
        style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), prefixed_, foregroundRole());
    }

private:
    // The template's own text, ampersands included; both the shortcut and the drawing need it.
    QString prefixed_;
};

// A group box's own mnemonic looks for the focus among its children, and a
// template's controls are the window's: this looks among the controls the box
// surrounds, the checked radio button first.
class GroupMnemonic : public QObject {
public:
    // The box owns the filter, so box_ cannot outlive its use here.
    GroupMnemonic(QGroupBox* box, QWidget* window) : QObject(box), box_(box), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other events of the box pass through untouched.
        if (watched != box_ || event->type() != QEvent::Shortcut) return false;
        QWidget* first = nullptr;
        for (QObject* o : window_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // The box and the controls are children of one window, so their geometries share
            // coordinates and can be compared directly. A control that only partly overlaps the
            // box does not count.
            if (!w || w == box_ || !box_->geometry().contains(w->geometry()) || !Tabs(w)) continue;
            if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->isChecked()) {
                first = w;
                break;
            }
            // The first control that can take the focus is kept as the fallback, while the search
            // goes on for a checked radio button.
            if (!first) first = w;
        }
        if (first) first->setFocus(Qt::ShortcutFocusReason);
        // Consumed even when nothing inside can take the focus, so the group box does not start
        // its own search.
        return true;
    }

private:
    // Not the tab flag: Qt takes it from the unchecked buttons of a radio group.
    static bool Tabs(const QWidget* w) { return w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus; }
    QGroupBox* box_;
    QWidget* window_;
};

// Controls that a static's mnemonic may give the focus to.
bool TakesFocus(const QWidget* w) { return w->focusPolicy() != Qt::NoFocus; }

// Frames and group boxes sit under the controls they surround and take no clicks.
void Underneath(QWidget* w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->lower();
}

// Frame and line kinds become a QFrame and drop the item's text; every other kind becomes a label.
// The caller relies on that split: what is not a QLabel goes underneath the other controls.
QWidget* MakeStatic(QWidget* parent, const DlgItem& it)
{
    const DWORD kind = it.style & SS_TYPEMASK;
    auto frame = [&](QFrame::Shape shape, QFrame::Shadow shadow, const QColor& colour) {
        auto* f = new QFrame(parent);
        f->setFrameShape(shape);
        f->setFrameShadow(shadow);
        // A plain frame is drawn in the WindowText colour. The etched kinds pass an invalid colour
        // and keep the palette they have.
        if (colour.isValid()) {
            QPalette p = f->palette();
            p.setColor(QPalette::WindowText, colour);
            f->setPalette(p);
        }
        return f;
    };
    switch (kind) {
        case SS_BLACKFRAME: return frame(QFrame::Box, QFrame::Plain, Qt::black);
        case SS_GRAYFRAME: return frame(QFrame::Box, QFrame::Plain, Qt::gray);
        case SS_WHITEFRAME: return frame(QFrame::Box, QFrame::Plain, Qt::white);
        case SS_ETCHEDFRAME: return frame(QFrame::Box, QFrame::Sunken, QColor());
        case SS_ETCHEDHORZ: return frame(QFrame::HLine, QFrame::Sunken, QColor());
        case SS_ETCHEDVERT: return frame(QFrame::VLine, QFrame::Sunken, QColor());
        default: break;
    }
    QString text = QString::fromUtf8(it.text);
    QLabel* l = nullptr;
    // With SS_NOPREFIX the ampersands are ordinary characters, so there is no mnemonic and nothing
    // is stripped.
    if (!(it.style & SS_NOPREFIX) && !QKeySequence::mnemonic(text).isEmpty())
        l = new MnemonicLabel(text, WithoutPrefix(text), parent);
    else
        l = new QLabel(it.style & SS_NOPREFIX ? text : WithoutPrefix(text), parent);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    Qt::Alignment h = kind == SS_CENTER ? Qt::AlignHCenter : kind == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
    l->setWordWrap(kind != SS_LEFTNOWORDWRAP);
    return l;
}

QWidget* MakeEdit(QWidget* parent, const DlgItem& it)
{
    if (it.style & ES_MULTILINE) {
        auto* e = new QPlainTextEdit(QString::fromUtf8(it.text), parent);
        e->setReadOnly(it.style & ES_READONLY);
        return e;
    }
    auto* e = new QLineEdit(QString::fromUtf8(it.text), parent);
    // Zero means the template sets no limit; passed on, it would let the edit hold no text at all.
    if (it.limit > 0) e->setMaxLength(it.limit);
    if (it.style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    e->setReadOnly(it.style & ES_READONLY);
    return e;
}

QWidget* MakeList(QWidget* parent, const DlgItem& it)
{
    auto* l = new QListWidget(parent);
    // Tested first, so extended selection wins when a style has both bits.
    if (it.style & LBS_EXTENDEDSEL)
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (it.style & LBS_MULTIPLESEL)
        l->setSelectionMode(QAbstractItemView::MultiSelection);
    else
        l->setSelectionMode(QAbstractItemView::SingleSelection);
    // With sorting on, an added string goes to its place in the order, so its row need not be the
    // last.
    l->setSortingEnabled(it.style & LBS_SORT);
    return l;
}

QWidget* MakeCombo(QWidget* parent, const DlgItem& it)
{
    const DWORD kind = it.style & CBS_TYPEMASK;
    // The first argument is true for the two kinds that have an edit field.
    auto* c = new CDropDownComboBox(kind == CBS_SIMPLE || kind == CBS_DROPDOWN, parent);
    c->SetSorted(it.style & CBS_SORT);
    // A combo box that is not editable has no line edit, and its limit is ignored.
    if (c->lineEdit() && it.limit > 0) c->lineEdit()->setMaxLength(it.limit);
    return c;
}

// The notifications a control sends its window: an edit's changes (the user's
// marked as modified) and focus, a combo box's selection, typing and focus.
class Notifier : public QObject {
public:
    Notifier(QObject* parent, std::function<void(int, UINT)> notify) : QObject(parent), notify_(std::move(notify))
    {
        // The window destroy hook finds the notifier by this name.
        setObjectName(kName);
    }
    static constexpr const char* kName = "quorvelTemplateNotifier";
    // The window's own part is going: the focus changes of its closing tell nobody.
    void Silence()
    {
        // The connections stay, but they read notify_ at the moment they fire, so from here on
        // they call an empty function.
        notify_ = [](int, UINT) {};
    }

    // Connects one control according to its widget type. Types without a branch, buttons among
    // them, are left alone: clicks go through the command callback. The id is copied into the
    // connections, so a later change of the control's id is not seen here.
    void Watch(QWidget* w, const DlgItem& it)
    {
        const int id = it.id;
        if (auto* l = qobject_cast<QListWidget*>(w)) {
            // The selection, however it changed (a program that sets it hears of it too).
            if (it.style & LBS_NOTIFY)
                QObject::connect(l, &QListWidget::itemSelectionChanged, this,
                                 [this, id] { notify_(id, LBN_SELCHANGE); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Qt sends textEdited for the user's changes and then textChanged for any change.
            // Typing "a" marks the edit modified, stores "a" and notifies once; the textChanged
            // that follows finds the same text and stops. A setText("b") by the program sends
            // textChanged alone, which clears the mark and notifies.
            QObject::connect(e, &QLineEdit::textEdited, this, [this, e, id](const QString& text) {
                SetEditModified(e, true);
                e->setProperty(kEdited, text);
                notify_(id, EN_CHANGE);
            });
            QObject::connect(e, &QLineEdit::textChanged, this, [this, e, id](const QString& text) {
                // The user's change was told as its textEdited came.
                const QVariant edited = e->property(kEdited);
                // Cleared before the comparison, so a stored text answers for one change only.
                e->setProperty(kEdited, QVariant());
                if (edited.isValid() && edited.toString() == text) return;
                SetEditModified(e, false);
                notify_(id, EN_CHANGE);
            });
            Focus(e, id, EN_SETFOCUS, EN_KILLFOCUS);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Sent for the user's choice only; a program that sets the current index is not told
            // of it.
            QObject::connect(c, &QComboBox::activated, this, [this, id] { notify_(id, CBN_SELCHANGE); });
            if (QLineEdit* e = c->lineEdit())
                QObject::connect(e, &QLineEdit::textEdited, this, [this, id] { notify_(id, CBN_EDITCHANGE); });
            // The box keeps the focus, an editable one's edit too.
            Focus(c, id, CBN_SETFOCUS, CBN_KILLFOCUS);
        }
    }

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            // The filter sits on controls that were given focus codes, and the widget itself is
            // the key to its id and codes.
            auto it = focus_.find(obj);
            if (it != focus_.end())
                notify_(it->second.id, e->type() == QEvent::FocusIn ? it->second.in : it->second.out);
        }
        // The control must still get the event, or it would never take or lose its focus properly.
        return false;
    }

private:
    static constexpr const char* kEdited = "quorvelEditedText";
    // What to send when a control gains or loses the focus: an edit and a combo box have different
    // codes for it.
    struct FocusCodes {
        int id;
        UINT in, out;
    };
    void Focus(QWidget* w, int id, UINT in, UINT out)
    {
        focus_[w] = FocusCodes{id, in, out};
        w->installEventFilter(this);
    }
    std::function<void(int, UINT)> notify_;
    // The keys are compared, never dereferenced, so an entry may outlast its widget.
    std::map<QObject*, FocusCodes> focus_;
};

// Makes a template's controls in `owner`; false, with nothing left behind,
// when a class is not registered or its factory makes nothing. Button clicks
// go to `command`, the other controls' notifications to `notify`.
bool BuildTemplateControls(QWidget* owner, const DlgTemplate& t, BaseUnits base,
                           const std::function<void(int)>& command, const std::function<void(int, UINT)>& notify)
{
    // Every class first, so a missing one leaves nothing half built.
    for (const DlgItem& it : t.items)
        if (!IsStandard(it.className) && !FindWindowClass(QString::fromUtf8(it.className))) {
            // Nothing has been made in the owner yet at this point.
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return false;
        }
    // A dialog's window part ends before its widget hides, and that hide moves the focus.
    static const bool hooked =
        (AddWindowDestroyHook([](CWnd* w) {
             // The hook runs for any window that ends, and most need not hold a notifier. It looks
             // among direct children because BuildTemplateControls makes the notifier a child of
             // the owner; the cast relies on the name being used for nothing else.
             if (QWidget* self = w->Widget())
                 for (QObject* n : self->findChildren<QObject*>(Notifier::kName, Qt::FindDirectChildrenOnly))
                     static_cast<Notifier*>(n)->Silence();
         }),
         true);
    (void)hooked;
    // The owner deletes it along with the controls it watches.
    auto* notifier = new Notifier(owner, notify);
    QButtonGroup* radios = nullptr;
    std::vector<QWidget*> under;
    MnemonicLabel* waiting = nullptr;  // a mnemonic static not yet joined to its control
    for (const DlgItem& it : t.items) {
        // An item with WS_GROUP, of whatever class, ends the current set of radio buttons. With
        // the style on the first and third of four, the sets are 1-2 and 3-4. LText, CText and
        // RText always carry it, so a label between two radio buttons separates them.
        if (it.style & WS_GROUP) radios = nullptr;
        QWidget* w = nullptr;
        const DWORD kind = it.style & BS_TYPEMASK;
        if (IsClass(it.className, "Button")) {
            QString text = QString::fromUtf8(it.text);
            if (kind == BS_GROUPBOX) {
                auto* box = new QGroupBox(text, owner);
                if (!QKeySequence::mnemonic(text).isEmpty()) box->installEventFilter(new GroupMnemonic(box, owner));
                w = box;
                under.push_back(w);
            } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE) {
                // Both the plain and the automatic kinds end up as a check box that toggles itself
                // on a click.
                auto* c = new QCheckBox(text, owner);
                c->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
                w = c;
            } else if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
                auto* r = new QRadioButton(text, owner);
                // Auto-exclusion works over all radio buttons of one parent, and here that is the
                // whole window. The button group sets the bounds instead.
                r->setAutoExclusive(false);
                if (!radios) radios = new QButtonGroup(owner);
                radios->addButton(r);
                w = r;
            } else {
                // Button kinds with no case above become push buttons as well.
                auto* b = new QPushButton(text, owner);
                b->setDefault(kind == BS_DEFPUSHBUTTON);
                w = b;
            }
            // OK and Cancel reach the command handler through OnOK and OnCancel.
            if (kind != BS_GROUPBOX && it.id != IDOK && it.id != IDCANCEL) {
                // The group box is excluded above because it is not a QAbstractButton and the cast
                // below would be wrong for it.
                int id = it.id;
                // The callback is captured by copy, since the reference passed in need not live as
                // long as the button.
                QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, owner,
                                 [command, id] { command(id); });
            }
        } else if (IsClass(it.className, "Static")) {
            w = MakeStatic(owner, it);
            // Tested against QLabel, not QFrame, because a QLabel is a QFrame too.
            if (!qobject_cast<QLabel*>(w)) under.push_back(w);
        } else if (IsClass(it.className, "Edit")) {
            w = MakeEdit(owner, it);
        } else if (IsClass(it.className, "ListBox")) {
            w = MakeList(owner, it);
        } else if (IsClass(it.className, "ComboBox")) {
            w = MakeCombo(owner, it);
        } else {
            // The class was found before the loop, but its factory can still return null.
            CreateStruct cs;
            cs.parent = owner;
            cs.id = it.id;
            cs.style = it.style;
            cs.text = QString::fromUtf8(it.text);
            w = CreateWindowOfClass(QString::fromUtf8(it.className), cs);
            // The clean-up takes every direct child widget of the owner, including any that were
            // there before the build. An owner must therefore come without widgets of its own.
            if (!w) {
                // Nothing half built stays behind.
                qDeleteAll(owner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
                delete notifier;
                return false;
            }
            if (w->parentWidget() != owner) {
                // Giving a widget a new parent hides it, which is why the show follows.
                w->setParent(owner);
                w->show();  // shown with the window, unless hidden below
            }
        }
        // From here on FindControl, and with it ItemRect and the data exchange, can reach the
        // control by its id.
        SetControlId(w, it.id);
        QRect at = UnitsToPixels(it.rect, base);
        // A drop-down combo box's height in the template is its list's: the box is one line.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && (it.style & CBS_TYPEMASK) != CBS_SIMPLE)
            at.setHeight(std::min(at.height(), combo->sizeHint().height()));
        // With base {6, 13} a drop-down 80 units high asks for 130 pixels and is cut to its size
        // hint; a height already below the hint is kept. CBS_SIMPLE has its list inside the box
        // and keeps the full height.
        w->setGeometry(at);
        w->setEnabled(!(it.style & WS_DISABLED));
        // Visible controls are not shown here but come up with their window. Hiding sets Qt's
        // explicit flag, by which CPropertyPage::Build knows to leave the control hidden.
        if (!(it.style & WS_VISIBLE)) w->setVisible(false);
        // Watched only after its text, limit and state are set, so the build itself sends no
        // notifications.
        notifier->Watch(w, it);
        if (auto* m = dynamic_cast<MnemonicLabel*>(w))
            waiting = m;
        else if (waiting && TakesFocus(w)) {
            // With "&Name", a frame and an edit in that order, the frame takes no focus and is
            // passed over, and the edit is joined. A second mnemonic label before any such control
            // replaces the first, which then gets no shortcut.
            waiting->Join(w);
            waiting = nullptr;
        }
    }
    // Each one is lowered beneath those before it, so of two overlapping frames the earlier item
    // lies on top.
    for (QWidget* w : under) Underneath(w);
    return true;
}

DlgItem Item(int id, const std::string& text, const char* cls, DWORD style, DlgRect r)
{
    DlgItem it;
    it.id = id;
    it.text = text;
    it.className = cls;
    // The visible bit is added to whatever the caller gives, so an item that starts hidden needs
    // it cleared in the returned DlgItem.
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.rect = r;
    return it;
}

// Hands the activation back to the window that had it before a show.
class KeepActive : public QObject {
public:
    // The filter is a child of the window it watches and goes with it.
    explicit KeepActive(QWidget* window) : QObject(window), window_(window) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (obj != window_) return false;
        if (e->type() == QEvent::Show) {
            QWidget* active = QApplication::activeWindow();
            // Noted as the Show event arrives, before the window itself handles it. When no other
            // window is active there is nothing to hand back and the filter stays unarmed.
            previous_ = active != window_ ? active : nullptr;
            armed_ = previous_ != nullptr;
        } else if (e->type() == QEvent::WindowActivate && armed_) {
            // One show hands back one activation. A later one, such as the user's click on the
            // window, finds the filter unarmed and stands.
            armed_ = false;
            if (previous_ && previous_->isVisible()) previous_->activateWindow();
        }
        return false;
    }

private:
    QWidget* window_;
    // The earlier window may be deleted between the show and the activation; the pointer is then
    // null.
    QPointer<QWidget> previous_;
    bool armed_ = false;
};

}  // namespace

// Face and point size are not set here and keep the defaults of DlgTemplate unless the caller
// changes them.
DlgTemplate Dialog(const std::string& name, const std::string& caption, int cx, int cy, std::vector<DlgItem> items)
{
    DlgTemplate t;
    t.name = name;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

DlgItem PushButton(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Button", WS_TABSTOP | BS_PUSHBUTTON | style, r);
}
DlgItem DefPushButton(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Button", WS_TABSTOP | BS_DEFPUSHBUTTON | style, r);
}
DlgItem LText(int id, const std::string& text, DlgRect r, DWORD style)
{
    // WS_GROUP makes a label end the set of radio buttons before it.
    return Item(id, text, "Static", WS_GROUP | SS_LEFT | style, r);
}
DlgItem CText(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Static", WS_GROUP | SS_CENTER | style, r);
}
DlgItem RText(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Static", WS_GROUP | SS_RIGHT | style, r);
}
DlgItem EditText(int id, DlgRect r, int limit, DWORD style)
{
    DlgItem it = Item(id, "", "Edit", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | style, r);
    // A limit of zero or less leaves the length of a single-line edit alone.
    it.limit = limit;
    return it;
}
DlgItem ListBox(int id, DlgRect r, DWORD style)
{
    return Item(id, "", "ListBox", WS_TABSTOP | WS_BORDER | WS_VSCROLL | style, r);
}
DlgItem ComboBox(int id, DlgRect r, DWORD style, int limit)
{
    DlgItem it = Item(id, "", "ComboBox", WS_TABSTOP | style, r);
    // Used only by the kinds with an edit field.
    it.limit = limit;
    return it;
}
DlgItem AutoCheckBox(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Button", WS_TABSTOP | BS_AUTOCHECKBOX | style, r);
}
DlgItem AutoRadioButton(int id, const std::string& text, DlgRect r, DWORD style)
{
    // Neither WS_TABSTOP nor WS_GROUP is added. The caller gives WS_GROUP to the first button of
    // each set, or it joins the set before it.
    return Item(id, text, "Button", BS_AUTORADIOBUTTON | style, r);
}
DlgItem GroupBox(int id, const std::string& text, DlgRect r, DWORD style)
{
    return Item(id, text, "Button", BS_GROUPBOX | style, r);
}
// The style must name one of the frame or line kinds; with any other the item becomes an empty
// label.
DlgItem Frame(int id, DlgRect r, DWORD style) { return Item(id, "", "Static", style, r); }
DlgItem Control(int id, const std::string& text, const std::string& className, DWORD style, DlgRect r)
{
    // A class name other than the five standard ones must be registered before the template is
    // built.
    return Item(id, text, className.c_str(), style, r);
}

BaseUnits DialogBaseUnits(const std::string& face, int points) { return Row(face, points).base; }

QFont DialogFont(const std::string& face, int points)
{
    // Size and weight come from the row, not from the arguments, so the font and the base units
    // always belong together. An unlisted face at 12 points is drawn at 8.
    const FontRow& r = Row(face, points);
    QFont f(QString::fromLatin1(r.family));
    f.setPointSize(r.points);
    f.setBold(r.bold);
    return f;
}

QRect UnitsToPixels(const DlgRect& r, BaseUnits b)
{
    // With base {7, 14}, units 8, 16, 100, 40 become pixels 14, 28, 175, 70.
    return QRect(MulDiv(r.x, b.x, 4), MulDiv(r.y, b.y, 8), MulDiv(r.cx, b.x, 4), MulDiv(r.cy, b.y, 8));
}

DlgRect PixelsToUnits(const QRect& r, BaseUnits b)
{
    // The inverse of UnitsToPixels: with base {7, 14} a width of 175 pixels is 100 units. Both
    // directions must use the same base.
    return DlgRect{MulDiv(r.x(), 4, b.x), MulDiv(r.y(), 8, b.y), MulDiv(r.width(), 4, b.x), MulDiv(r.height(), 8, b.y)};
}

bool BuildTemplate(QWidget* window, const DlgTemplate& t, std::function<void(int)> command,
                   std::function<void(int, UINT)> notify)
{
    // Calling an empty std::function throws, so a callback the caller left out is replaced by one
    // that does nothing.
    if (!command) command = [](int) {};
    if (!notify) notify = [](int, UINT) {};
    const BaseUnits base = DialogBaseUnits(t.face, t.points);
    // Set before the controls are made, so they inherit it and the size hint of a combo box is
    // measured with it.
    window->setFont(DialogFont(t.face, t.points));
    const QSize client = UnitsToPixels(DlgRect{0, 0, t.cx, t.cy}, base).size();
    // A dialog is fixed at the template's size; any other widget takes it as its minimum and may
    // grow.
    if (qobject_cast<QDialog*>(window)) {
        window->setFixedSize(client);
    } else {
        window->setMinimumSize(client);
        window->resize(client);
    }
    // A child widget has no title bar, and an empty caption leaves the present title alone.
    if (window->isWindow() && !t.caption.empty()) window->setWindowTitle(QString::fromUtf8(t.caption));
    return BuildTemplateControls(window, t, base, command, notify);
}

// ---- CTemplateDialog ---------------------------------------------------------

CTemplateDialog::CTemplateDialog(DlgTemplate t, QWidget* parent)
    : CDialog(QString::fromUtf8(t.name), parent), m_template(std::move(t))
{
    // Read from m_template because t has been moved from by now. The controls are left to
    // EnsureCreated, when the virtual handlers of a derived class can be reached.
    m_base = DialogBaseUnits(m_template.face, m_template.points);
    setWindowTitle(QString::fromUtf8(m_template.caption));
    setFont(DialogFont(m_template.face, m_template.points));
    QRect client = UnitsToPixels(DlgRect{0, 0, m_template.cx, m_template.cy}, m_base);
    setFixedSize(client.size());
}

bool CTemplateDialog::Create()
{
    // Builds without showing. A second call builds nothing and returns the first result again.
    EnsureCreated();
    return m_built;
}

void CTemplateDialog::BuildControls()
{
    m_built = BuildTemplateControls(
        this, m_template, m_base, [this](int id) { OnCommand(id); },
        [this](int id, UINT code) { OnControlNotify(id, code); });
    // m_built is false before the build as well; this tells a failed build from one that has not
    // happened.
    m_failed = !m_built;
}

BOOL CTemplateDialog::OnInitDialog()
{
    // After a failed build there are no controls to exchange data with, so neither the data load
    // nor OnInitTemplate runs.
    if (!m_built) return FALSE;
    // The data goes into the controls first, so OnInitTemplate sees them filled and can still
    // change them.
    CDialog::OnInitDialog();
    return OnInitTemplate();
}

bool CTemplateDialog::OnCommand(int id)
{
    // Clicks on OK and Cancel buttons do not come this way: the build leaves them out and
    // CDialog::EnsureCreated connects them to OnOK and OnCancel. This serves the two ids when they
    // are sent as commands.
    if (id == IDOK) {
        if (UpdateData(TRUE)) EndDialog(IDOK);
        return true;
    }
    if (id == IDCANCEL) {
        EndDialog(IDCANCEL);
        return true;
    }
    return false;
}

DlgRect CTemplateDialog::ItemRect(int id) const
{
    QWidget* w = FindControl(this, id);
    // An id with no control gives an empty rectangle at the origin, not an error.
    return w ? PixelsToUnits(w->geometry(), m_base) : DlgRect{};
}

// Measured from the present size of the widget, not from the template.
DlgRect CTemplateDialog::ClientRect() const { return PixelsToUnits(QRect(QPoint(0, 0), size()), m_base); }

// A null edit and one that was never marked both count as unmodified.
bool EditModified(const QWidget* edit) { return edit && edit->property("quorvelModified").toBool(); }

void SetEditModified(QWidget* edit, bool modified)
{
    if (edit) edit->setProperty("quorvelModified", modified);
}

// ---- CTemplatePage -------------------------------------------------------------

CTemplatePage::CTemplatePage(DlgTemplate t, const QString& caption)
    : CPropertyPage(QString::fromUtf8(t.name), caption.isNull() ? QString::fromUtf8(t.caption) : caption),
      m_template(std::move(t))
{
    // The caption and name were read from t before the move, since a base class is initialised
    // before the members. A null caption takes the template's, while an empty one that is not null
    // is kept.
    m_base = DialogBaseUnits(m_template.face, m_template.points);
    setFont(DialogFont(m_template.face, m_template.points));
    QRect client = UnitsToPixels(DlgRect{0, 0, m_template.cx, m_template.cy}, m_base);
    // A minimum and not a fixed size, because the tab widget may give the page more room.
    setMinimumSize(client.size());
    resize(client.size());
}

void CTemplatePage::BuildControls()
{
    // Runs when the sheet first activates the page, so until then its controls cannot be found by
    // id.
    m_built = BuildTemplateControls(
        this, m_template, m_base, [this](int id) { OnCommand(id); },
        [this](int id, UINT code) { OnControlNotify(id, code); });
}

BOOL CTemplatePage::OnInitDialog()
{
    // As in the dialog, a failed build skips the data load and OnInitTemplate.
    if (!m_built) return FALSE;
    CPropertyPage::OnInitDialog();
    return OnInitTemplate();
}

DlgRect CTemplatePage::ItemRect(int id) const
{
    QWidget* w = FindControl(this, id);
    return w ? PixelsToUnits(w->geometry(), m_base) : DlgRect{};
}

// ---- showing -------------------------------------------------------------------

void SetTopmost(QWidget* window, bool on) { window->setWindowFlag(Qt::WindowStaysOnTopHint, on); }

bool IsTopmost(const QWidget* window) { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void ShowWithoutActivating(QWidget* window)
{
    // This prepares the window and does not show it; the caller must do so afterwards.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // The offscreen and minimal platforms activate whatever they show.
    QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") return;
    // Once per window (KeepActive has no meta-object of its own to find it by).
    const char* const kGuarded = "quorvelKeepActive";
    if (window->property(kGuarded).toBool()) return;
    window->setProperty(kGuarded, true);
    // The filter answers each later show of this window too, so one is enough.
    window->installEventFilter(new KeepActive(window));
}

}  // namespace quorvel::ui
