// The script's own steps. Each acts on the target window as a user would: a
// click, a selection or a typed text sends the notifications the user's would.
#include "script_private.h"

#include "quorvel/ui/ddx.h"
#include "quorvel/ui/window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabWidget>

#include <map>

namespace quorvel::ui::detail {
namespace {

// The modifiers the "hold" step holds down.
const std::map<QString, Qt::KeyboardModifiers>& HeldKeys()
{
    // The parser's check and the step's action both look words up here, so the action's at() finds
    // what the check let through. Only the order shift+ctrl is known to this step; dblclick has
    // its own table and takes both orders.
    static const std::map<QString, Qt::KeyboardModifiers> k{{"shift", Qt::ShiftModifier},
                                                            {"ctrl", Qt::ControlModifier},
                                                            {"shift+ctrl", Qt::ShiftModifier | Qt::ControlModifier},
                                                            {"none", Qt::NoModifier}};
    return k;
}

// The words match the kind that the services put in their record entries. A kind left out here is
// refused by the parser's check, so a new service that a script should answer needs its word
// added.
const QStringList kAnswerKinds{"messagebox", "prompt", "file", "launch",     "url",
                               "help",       "tray",   "beep", "endsession", "front"};

// The key words are case-sensitive: "Enter" is found, "enter" is not. The key step's check refuses
// a word that is missing here, which is why Key may call at() without a test.
const std::map<QString, int>& Keys()
{
    static const std::map<QString, int> keys = [] {
        std::map<QString, int> k{{"Enter", Qt::Key_Return},  {"Escape", Qt::Key_Escape},
                                 {"Tab", Qt::Key_Tab},       {"Space", Qt::Key_Space},
                                 {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
                                 {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
                                 {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
                                 {"Delete", Qt::Key_Delete}, {"Backspace", Qt::Key_Backspace},
                                 {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
        // Qt numbers its function keys in one unbroken run, so F5 comes out as Qt::Key_F1 + 5 - 1,
        // which is Qt::Key_F5.
        for (int f = 1; f <= 12; ++f) k["F" + QString::number(f)] = Qt::Key_F1 + f - 1;
        return k;
    }();
    return keys;
}

// Gives the failure messages something to show when there is no target yet.
QString Name(const QWidget* w) { return w ? w->objectName() : QStringLiteral("(no window)"); }

// Follows the rule of the parser's checks: an empty string means the word is good, anything else
// is the error text. The id must be a decimal int, so "1001" passes, while "0x3E9" and "OK" do
// not.
QString NoId(const QString& id)
{
    bool ok = false;
    id.toInt(&ok);
    return ok ? QString() : QStringLiteral("\"%1\" is no control id").arg(id);
}

// A number as the platform writes one: decimal or 0x hex.
bool ParseNumber(const QString& text, qulonglong& out)
{
    // "0x1F" loses its prefix and is read in base 16 as 31; "31" is read in base 10 and gives the
    // same. Text that is no number returns false and leaves zero in out.
    bool ok = false;
    out = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
    return ok;
}

// The control of the step's first word, noting its absence for the time-out message.
QWidget* Find(ScriptContext& ctx)
{
    // value(0) yields an empty string when the step has no words, where an index would be out of
    // range.
    QWidget* w = ctx.Control(ctx.Args().value(0));
    if (!w) ctx.Saw(QStringLiteral("%1 has no control %2").arg(Name(ctx.Target()), ctx.Args().value(0)));
    return w;
}

// Rows of an item view (its top level, every column) or of a combo box.
std::vector<QStringList> RowsOf(QWidget* w)
{
    // The combo box, the item view and the tab control each give one list of cells per row; any
    // other widget, or a view without a model, gives no rows. HasRows has to name the same three
    // kinds.
    std::vector<QStringList> rows;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) rows.push_back({combo->itemText(i)});
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(view->rootIndex()); ++c)
                cells << m->index(r, c, view->rootIndex()).data().toString();
            rows.push_back(cells);
        }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // The mark of the keyboard shortcut is taken out of a tab's text, so a tab labelled
        // "&General" is found in a script as "General".
        for (int i = 0; i < tabs->count(); ++i) rows.push_back({tabs->tabText(i).remove('&')});
    }
    return rows;
}

// Tells a control that can never have rows, which fails the step, from one whose rows are just not
// there yet. An empty list therefore still counts as having rows.
bool HasRows(QWidget* w)
{
    return qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabWidget*>(w);
}

// The row whose first cell is the text; -1 when none.
int RowWith(QWidget* w, const QString& text)
{
    // With duplicate texts the first row wins. For a combo box or a tab control the result is also
    // the index to select, since RowsOf keeps their order.
    const auto rows = RowsOf(w);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value(0) == text) return int(i);
    return -1;
}

// The first row of an item view (of a tree, at any depth) with the text in a column
// (the first one, or any); an invalid index when none.
QModelIndex IndexWith(QWidget* w, const QString& text, bool anyColumn)
{
    // An empty model returns early, because the search needs a valid first cell to start from. The
    // columns are searched one after the other, each through the whole tree, so a hit deep in the
    // first column comes before one at the top of the second.
    auto* view = qobject_cast<QAbstractItemView*>(w);
    QAbstractItemModel* m = view ? view->model() : nullptr;
    if (!m || m->rowCount(view->rootIndex()) == 0) return {};
    const int columns = anyColumn ? m->columnCount(view->rootIndex()) : 1;
    for (int c = 0; c < columns; ++c) {
        const auto found = m->match(m->index(0, c, view->rootIndex()), Qt::DisplayRole, text, 1,
                                    Qt::MatchExactly | Qt::MatchRecursive);
        // A hit in any column is turned into the first cell of its row, so callers hold an index
        // that stands for the row.
        if (!found.isEmpty()) return found.front().siblingAtColumn(0);
    }
    return {};
}

QString RowsSeen(QWidget* w)
{
    // Two rows of two cells come out as: rows: "A 1", "B 2". For a tree only the top level is
    // listed, though IndexWith also searches below it.
    QStringList shown;
    for (const QStringList& r : RowsOf(w)) shown << r.join(' ');
    return QStringLiteral("rows: ") + (shown.isEmpty() ? QStringLiteral("none") : '"' + shown.join("\", \"") + '"');
}

// ---- the windows

bool DialogReady(ScriptContext& ctx)
{
    // Ready once the named dialog is the one on top; a dialog of that name lying under another
    // does not count. Success also moves the target, so the steps after this one act on the dialog
    // without naming it.
    const QString& name = ctx.Args()[0];
    QWidget* top = TopDialog();
    // Qt's modal widget is the second choice, for a modal window that TopDialog does not give. The
    // cast guards it, since an application without widgets has no such thing to ask for.
    if (!top && qobject_cast<QApplication*>(QCoreApplication::instance())) top = QApplication::activeModalWidget();
    if (top && top->objectName() == name) {
        ctx.SetTarget(top);
        return true;
    }
    ctx.Saw(
        QStringLiteral("the dialog on top is %1").arg(top ? '"' + top->objectName() + '"' : QStringLiteral("none")));
    return false;
}

// Unlike DialogReady it does not ask what is on top: a visible window of that name is enough. The
// main window is tried first, so it wins over another top-level window with the same name.
bool WindowReady(ScriptContext& ctx)
{
    const QString& name = ctx.Args()[0];
    QWidget* main = ctx.MainWindow();
    if (main && main->isVisible() && main->objectName() == name) {
        ctx.SetTarget(main);
        return true;
    }
    // The list of top-level widgets is asked for only when the running application is a widget
    // application.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() == name) {
                ctx.SetTarget(w);
                return true;
            }
        }
    }
    return false;
}

// ---- acting on controls

void Command(ScriptContext& ctx)
{
    // Fail is relied on not to come back: the code below uses wnd without another test. The same
    // holds for the other steps that call Fail before using a pointer.
    CWnd* wnd = CWnd::FromWidget(ctx.Target());
    if (!wnd) ctx.Fail(QStringLiteral("%1 is no window of the framework").arg(Name(ctx.Target())));
    qulonglong id = 0;
    // The result can be dropped because the parser's check has already put the same word through
    // ParseNumber.
    ParseNumber(ctx.Args()[0], id);
    // The id goes in WPARAM with a zero LPARAM, the shape a menu choice has, so no control is
    // named as the sender. The call is direct: the handler has run when this returns.
    wnd->WindowProc(WM_COMMAND, WPARAM(id), 0);
}

// The ready test has found the control before this runs, so it is not looked for with a time-out
// again. The kinds are tried from the special to the general, and what is none of them goes to
// WriteControlText.
void TypeText(ScriptContext& ctx)
{
    QWidget* w = ctx.Control(ctx.Args()[0]);
    const QString& text = ctx.Args()[1];
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        // Qt sends textEdited for a user's typing but not for setText, so it is sent by hand;
        // without it handlers that listen for edits would not run.
        emit edit->textEdited(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (!combo->isEditable())
            ctx.Fail(QStringLiteral("combo box %1 takes no typing; select an item").arg(ctx.Args()[0]));
        // Typed, as the user's: the box's edit says so (its validator has had its say).
        combo->setEditText(text);
        // The text is read back from the edit, so listeners get what the box really holds rather
        // than the script's word.
        if (QLineEdit* edit = combo->lineEdit()) emit edit->textEdited(edit->text());
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok) ctx.Fail(QStringLiteral("spin box %1 takes a number").arg(ctx.Args()[0]));
        // The spin box keeps its own range: with a range of 0 to 100, a script's 250 ends up as
        // 100.
        spin->setValue(v);
    } else {
        WriteControlText(w, text);
    }
}

// The selected row of a list whose rows carry check marks; invalid when none is selected.
QModelIndex SelectedCheckRow(QAbstractItemView* view)
{
    // selectedRows returns rows that are selected across all their columns, each as an index in
    // the first column. When several are selected, the check step works on the first one returned.
    QItemSelectionModel* sel = view->selectionModel();
    const QModelIndexList rows = sel ? sel->selectedRows() : QModelIndexList{};
    return rows.isEmpty() ? QModelIndex() : rows.front();
}

// Splits what may still change from what cannot. A disabled list or a missing selection is noted
// and reported as not ready, while a selected row that cannot carry a check mark fails the step at
// once.
bool CheckListReady(ScriptContext& ctx, QAbstractItemView* view)
{
    if (!view->isEnabled()) {
        ctx.Saw(QStringLiteral("list %1 is disabled").arg(ctx.Args()[0]));
        return false;
    }
    const QModelIndex row = SelectedCheckRow(view);
    if (!row.isValid()) {
        ctx.Saw(QStringLiteral("list %1 has no selected row; %2").arg(ctx.Args()[0], RowsSeen(view)));
        return false;
    }
    if (!(row.flags() & Qt::ItemIsUserCheckable))
        ctx.Fail(QStringLiteral("row \"%1\" of list %2 has no check mark").arg(row.data().toString(), ctx.Args()[0]));
    return true;
}

// A list is recognised first and has its own test; the rest of the function deals with buttons. A
// button that cannot be checked fails the step, and a disabled one leaves it not ready with a note
// for the time-out message.
bool CheckReady(ScriptContext& ctx)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(ctx.Control(ctx.Args().value(0))))
        return CheckListReady(ctx, view);
    auto* b = qobject_cast<QAbstractButton*>(Find(ctx));
    if (b && !b->isCheckable()) ctx.Fail(QStringLiteral("control %1 is no check box").arg(ctx.Args()[0]));
    if (b && !b->isEnabled()) ctx.Saw(QStringLiteral("control %1 is disabled").arg(ctx.Args()[0]));
    return b && b->isEnabled();
}

void Check(ScriptContext& ctx)
{
    // The state word may be left out, so "check 1001" means the same as "check 1001 on".
    const QString state = ctx.Args().value(1, QStringLiteral("on"));
    if (auto* view = qobject_cast<QAbstractItemView*>(ctx.Control(ctx.Args()[0]))) {
        // The selected row's mark, set through the model as a click on its box sets it.
        if (state == "indeterminate") ctx.Fail(QStringLiteral("list %1 has no third state").arg(ctx.Args()[0]));
        const QModelIndex row = SelectedCheckRow(view);
        const Qt::CheckState want = state == "on" ? Qt::Checked : Qt::Unchecked;
        // The mark is written only when it differs, so a row already in the wanted state sends no
        // change. A partly checked row differs from both on and off and is written either way.
        if (row.data(Qt::CheckStateRole).toInt() != want) view->model()->setData(row, want, Qt::CheckStateRole);
        return;
    }
    auto* b = qobject_cast<QAbstractButton*>(ctx.Control(ctx.Args()[0]));
    if (state == "indeterminate") {
        auto* box = qobject_cast<QCheckBox*>(b);
        if (!box) ctx.Fail(QStringLiteral("control %1 has no third state").arg(ctx.Args()[0]));
        // The box stays a three-state one after the step, so later clicks on it go through the
        // partial state as well. This branch sets the state directly and sends no click.
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        return;
    }
    // A click, as the user's: handlers run; a radio button cannot be clicked off.
    if (b->isChecked() != (state == "on")) b->click();
}

// The control must be of a kind with rows, or the step fails; missing rows only make it not ready,
// since a program may fill the list later. Item views are searched at any depth, combo boxes and
// tab controls by their flat list.
bool SelectReady(ScriptContext& ctx)
{
    QWidget* w = Find(ctx);
    if (!w) return false;
    if (!HasRows(w)) ctx.Fail(QStringLiteral("control %1 has no rows").arg(ctx.Args()[0]));
    const bool view = qobject_cast<QAbstractItemView*>(w) != nullptr;
    // Starts at 1 because word 0 is the control id. Each text must be found before the step is
    // ready, so Select does not stop halfway through a selection with a row missing.
    for (int i = 1; i < ctx.Args().size(); ++i) {
        if (view ? !IndexWith(w, ctx.Args()[i], false).isValid() : RowWith(w, ctx.Args()[i]) < 0) {
            ctx.Saw(QStringLiteral("%1 has no row \"%2\"; %3").arg(ctx.Args()[0], ctx.Args()[i], RowsSeen(w)));
            return false;
        }
    }
    return true;
}

// Relies on SelectReady having found each row just before, so the indexes looked up here are used
// without a test. Each of the three kinds of control has its own way to select, and only item
// views may take more than one text.
void Select(ScriptContext& ctx)
{
    QWidget* w = ctx.Control(ctx.Args()[0]);
    const QStringList texts = ctx.Args().mid(1);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (texts.size() != 1) ctx.Fail(QStringLiteral("a combo box takes one item"));
        const int i = RowWith(w, texts[0]);
        combo->setCurrentIndex(i);
        // setCurrentIndex reports a change of index, not a user's choice, so activated is sent by
        // hand. It goes out even if the item was current already, as it does when a user picks the
        // same item again.
        emit combo->activated(i);
        return;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        if (texts.size() != 1) ctx.Fail(QStringLiteral("a tab control takes one tab"));
        tabs->setCurrentIndex(RowWith(w, texts[0]));  // a page that refuses to be left keeps its tab
        return;
    }
    auto* view = qobject_cast<QAbstractItemView*>(w);
    const auto mode = view->selectionMode();
    // Several texts are accepted only in the modes that can hold several rows. Without this test
    // the later rows would be added to a list meant to have one.
    if (texts.size() > 1 && mode != QAbstractItemView::MultiSelection && mode != QAbstractItemView::ExtendedSelection)
        ctx.Fail(QStringLiteral("list %1 selects one row at a time").arg(ctx.Args()[0]));
    QItemSelectionModel* sel = view->selectionModel();
    for (int i = 0; i < texts.size(); ++i) {
        const QModelIndex index = IndexWith(w, texts[i], false);
        // The first row replaces the old selection and the later ones add to it: with the texts A
        // and C, both end up selected and C is the current row. The Rows flag takes in the whole
        // row, which SelectedCheckRow needs to see it.
        const auto how =
            (i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | QItemSelectionModel::Rows;
        view->scrollTo(index);  // a row deep in a tree is opened to, as the user would
        sel->setCurrentIndex(index, how);
    }
}

// The cast gives null both for a missing control and for one that is no button, so the control is
// looked up again to tell them apart. A missing one may still appear and leaves the step waiting;
// a wrong kind fails it.
bool PressReady(ScriptContext& ctx)
{
    auto* b = qobject_cast<QAbstractButton*>(Find(ctx));
    if (!b) {
        if (ctx.Control(ctx.Args()[0])) ctx.Fail(QStringLiteral("control %1 is no button").arg(ctx.Args()[0]));
        return false;
    }
    if (!b->isEnabled()) ctx.Saw(QStringLiteral("button %1 is disabled").arg(ctx.Args()[0]));
    return b->isEnabled();
}

// PressReady has made sure that the control is an enabled button; click does nothing on a disabled
// one. The handlers run inside this call, so one that opens a modal dialog keeps the step on the
// stack until the dialog closes.
void Press(ScriptContext& ctx) { qobject_cast<QAbstractButton*>(ctx.Control(ctx.Args()[0]))->click(); }

// dblclick [ID] [ctrl|shift|ctrl+shift]: the keys word and the control id, when given.
const std::map<QString, Qt::KeyboardModifiers>& DoubleClickKeys()
{
    // Both orders of the two keys are listed, so the words need no sorting before the lookup.
    static const std::map<QString, Qt::KeyboardModifiers> keys = {
        {"ctrl", Qt::ControlModifier},
        {"shift", Qt::ShiftModifier},
        {"ctrl+shift", Qt::ControlModifier | Qt::ShiftModifier},
        {"shift+ctrl", Qt::ControlModifier | Qt::ShiftModifier},
    };
    return keys;
}

// Accepts no words, an id, a keys word, or an id followed by a keys word. "1001 ctrl" reads ctrl
// as the keys and "shift" alone is the keys word, but "list shift" is refused because with two
// words the first must be an id.
QString CheckDoubleClick(const QStringList& a)
{
    if (a.isEmpty()) return {};
    const bool id = NoId(a[0]).isEmpty();
    if (!id && a.size() > 1) return NoId(a[0]);
    const QString keys = id ? a.value(1) : a[0];
    if (!keys.isEmpty() && !DoubleClickKeys().count(keys))
        return QStringLiteral("\"%1\" is no control id, nor ctrl, shift or ctrl+shift").arg(keys);
    return {};
}

// Makes the same choice as the parser's check: the first word is a control when it reads as an id,
// otherwise it is the keys word and the click goes to the target window.
bool DoubleClickTarget(ScriptContext& ctx) { return !ctx.Args().isEmpty() && NoId(ctx.Args()[0]).isEmpty(); }

bool DoubleClickReady(ScriptContext& ctx)
{
    if (DoubleClickTarget(ctx)) return Find(ctx) != nullptr;
    if (!ctx.Target()) ctx.Saw(QStringLiteral("no window to click"));
    return ctx.Target() != nullptr;
}

void DoubleClick(ScriptContext& ctx)
{
    const bool control = DoubleClickTarget(ctx);
    QWidget* w = control ? ctx.Control(ctx.Args()[0]) : ctx.Target();
    const QString keys = control ? ctx.Args().value(1) : ctx.Args().value(0);
    const Qt::KeyboardModifiers held = keys.isEmpty() ? Qt::NoModifier : DoubleClickKeys().at(keys);
    // The middle of the widget: one of 100 by 30 is hit at 50, 15. For a list that is whatever row
    // lies there, not the selected one.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // The event is posted, so the step returns before the window handles it, and the queue owns
    // the event from here on. Just the double click itself is sent, with no press or release
    // around it.
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, held));
}

void Key(ScriptContext& ctx)
{
    QWidget* target = ctx.Target();
    if (!target) ctx.Fail(QStringLiteral("no window to type in"));
    QWidget* focus = QApplication::focusWidget();
    // The focus counts only when it lies in the target window. If another window has it, or none,
    // the key goes to the target itself.
    if (!focus || (focus != target && !target->isAncestorOf(focus))) focus = target;
    const int key = Keys().at(ctx.Args()[0]);
    // Press and release go to the same widget, in that order, through the event queue. They carry
    // a key code but no text and no modifiers, so characters are entered with the text step
    // instead.
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// This step is all test: it has no action, and is done as soon as the control shows the wanted
// text. Lists and tab controls are searched for a row with that cell; other controls, combo boxes
// among them, are compared by their text.
bool ExpectReady(ScriptContext& ctx)
{
    QWidget* w = Find(ctx);
    if (!w) return false;
    const QString& want = ctx.Args()[1];
    if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabWidget*>(w)) {
        if (IndexWith(w, want, true).isValid()) return true;
        // The second search compares the cells as strings, while IndexWith compares the model's
        // values, where a number need not equal its text. It is also the one that serves tab
        // controls, which IndexWith does not handle.
        for (const QStringList& row : RowsOf(w))
            if (row.contains(want)) return true;
        ctx.Saw(QStringLiteral("%1 has no row holding \"%2\"; %3").arg(ctx.Args()[0], want, RowsSeen(w)));
        return false;
    }
    const QString text = ReadControlText(w);
    if (text == want) return true;
    ctx.Saw(QStringLiteral("%1 says \"%2\"").arg(ctx.Args()[0], text));
    return false;
}

// Each row is printed and the same lines go into the record. Cells are joined by a tab, so a row
// of A and 1 becomes one line with a tab between them.
void Rows(ScriptContext& ctx)
{
    QStringList lines;
    for (const QStringList& row : RowsOf(ctx.Control(ctx.Args()[0]))) lines << row.join('\t');
    for (const QString& l : lines) ctx.Print(l);
    RecordEntry e;
    e.kind = "rows";
    e.text = ctx.Args()[0];
    e.caption = Name(ctx.Target());
    e.args = lines;
    // This entry does not pass through the script's answers, which set the line of a service call,
    // so the step's own line is filled in here.
    e.line = ctx.Step().line;
    e.onGuiThread = true;
    AppendRecord(e);
}

// An empty list is ready too and gives an entry without rows, so a script that needs the rows
// filled should wait for one with expect first.
bool RowsReady(ScriptContext& ctx)
{
    QWidget* w = Find(ctx);
    if (w && !HasRows(w)) ctx.Fail(QStringLiteral("control %1 has no rows").arg(ctx.Args()[0]));
    return w != nullptr;
}

void Shot(ScriptContext& ctx)
{
    QWidget* w = ctx.Target();
    // Before any window step has set a target, the active window is taken.
    if (!w && qobject_cast<QApplication*>(QCoreApplication::instance())) w = QApplication::activeWindow();
    if (!w) ctx.Fail(QStringLiteral("no window to take"));
    const QDir dir(ctx.ShotFolder());
    const QString name = ctx.Args().value(0, w->objectName().isEmpty() ? QStringLiteral("window") : w->objectName());
    // Numbered after the shots already there, so runs into one folder keep their order.
    int n = int(dir.entryList({"*.png"}, QDir::Files).size()) + 1;
    QString base;
    // With three pictures in the folder the next is 04-main. If 01-main and 03-main are there, the
    // count gives 3, that name is taken, and the loop goes on to 04-main, so no earlier picture is
    // overwritten.
    do {
        base = dir.filePath(QStringLiteral("%1-%2").arg(n++, 2, 10, QChar('0')).arg(name));
    } while (QFile::exists(base + ".png"));
    QString error;
    if (!WriteShot(w, base, &error)) ctx.Fail(error);
    RecordEntry e;
    e.kind = "shot";
    e.text = base + ".png";
    e.caption = w->objectName();
    // WriteShot is given the name without an extension; the record names the picture in text and
    // the .json file of the same base name in args.
    e.args = {base + ".json"};
    e.line = ctx.Step().line;
    e.onGuiThread = true;
    AppendRecord(e);
}

void Quit(ScriptContext& ctx)
{
    // The main window comes before the target, so a script can quit while a dialog is its target.
    // close asks the window, which may refuse, so the step does not promise that the window is
    // gone.
    QWidget* w = ctx.MainWindow() ? ctx.MainWindow() : ctx.Target();
    if (!w) ctx.Fail(QStringLiteral("no window to close"));
    w->close();
}

// ---- checks of the words, for the parser

QString CheckAnswer(const QStringList& args)
{
    // The first two words exist because the step asks for at least two. A message box takes hold,
    // a button name or a number: "yes" passes and "maybe" gives -1 and is refused. Prompt and file
    // take any text, and the other kinds just ok or fail.
    if (!kAnswerKinds.contains(args[0])) return QStringLiteral("\"%1\" is nothing a script answers").arg(args[0]);
    const QString& a = args[1];
    if (args[0] == "messagebox" && a != "hold" && ParseButton(a, -1) < 0)
        return QStringLiteral("\"%1\" is not a button").arg(a);
    if (!IsBoxKind(args[0]) && a != "ok" && a != "fail") return QStringLiteral("\"%1\" is not ok or fail").arg(a);
    return {};
}

}  // namespace

bool IsBoxKind(const QString& kind) { return kind == "messagebox" || kind == "prompt" || kind == "file"; }

// Each entry gives the fewest and most words (-1 for no upper limit), the check of the words, the
// ready test and the action; an empty one is left out. The actions index their words freely
// because of the first two numbers. An entry already in the map under one of these names is
// replaced.
void AddBuiltinSteps(std::map<QString, ScriptStepType>& types)
{
    auto ready = [](ScriptContext& ctx) { return Find(ctx) != nullptr; };
    types["dialog"] = {1, 1, {}, DialogReady, {}};
    types["window"] = {1, 1, {}, WindowReady, {}};
    types["settled"] = {0,
                        0,
                        {},
                        [](ScriptContext& ctx) {
                            if (!Settled()) ctx.Saw(QStringLiteral("the program is busy"));
                            return Settled();
                        },
                        {}};
    // The id may be decimal or hex here, unlike the control ids of the other steps, which NoId
    // reads as decimal.
    types["command"] = {1,
                        1,
                        [](const QStringList& a) {
                            qulonglong v = 0;
                            return ParseNumber(a[0], v) ? QString()
                                                        : QStringLiteral("\"%1\" is no command id").arg(a[0]);
                        },
                        {},
                        Command};
    types["text"] = {2, 2, [](const QStringList& a) { return NoId(a[0]); }, ready, TypeText};
    types["check"] = {1, 2,
                      [](const QStringList& a) {
                          if (QString e = NoId(a[0]); !e.isEmpty()) return e;
                          static const QStringList states{"on", "off", "indeterminate"};
                          return a.size() < 2 || states.contains(a[1])
                                     ? QString()
                                     : QStringLiteral("\"%1\" is not on, off or indeterminate").arg(a[1]);
                      },
                      CheckReady, Check};
    types["select"] = {2, -1, [](const QStringList& a) { return NoId(a[0]); }, SelectReady, Select};
    types["press"] = {1, 1, [](const QStringList& a) { return NoId(a[0]); }, PressReady, Press};
    types["dblclick"] = {0, 2, CheckDoubleClick, DoubleClickReady, DoubleClick};
    types["key"] = {1,
                    1,
                    [](const QStringList& a) {
                        return Keys().count(a[0]) ? QString() : QStringLiteral("\"%1\" is no key").arg(a[0]);
                    },
                    {},
                    Key};
    types["expect"] = {2, 2, [](const QStringList& a) { return NoId(a[0]); }, ExpectReady, {}};
    // Answered when the call comes (the services ask the script); never ready by itself.
    types["answer"] = {2,
                       3,
                       CheckAnswer,
                       [](ScriptContext& ctx) {
                           ctx.Saw(QStringLiteral("no %1 came").arg(ctx.Args()[0]));
                           return false;
                       },
                       {}};
    types["rows"] = {1, 1, [](const QStringList& a) { return NoId(a[0]); }, RowsReady, Rows};
    types["shot"] = {0, 1, {}, {}, Shot};
    // Hands the modifiers to HoldKeys and returns; "none" passes an empty set, which is how a
    // script lets go of the keys.
    types["hold"] = {1,
                     1,
                     [](const QStringList& a) {
                         return HeldKeys().count(a[0])
                                    ? QString()
                                    : QStringLiteral("\"%1\" is not shift, ctrl, shift+ctrl or none").arg(a[0]);
                     },
                     {},
                     [](ScriptContext& ctx) { HoldKeys(HeldKeys().at(ctx.Args()[0])); }};
    types["stay"] = {0, -1, {}, {}, {}};
    // The words are joined again with one space between them, whatever the first check split them
    // at.
    types["print"] = {1, -1, {}, {}, [](ScriptContext& ctx) { ctx.Print(ctx.Args().join(' ')); }};
    types["quit"] = {0, 0, {}, {}, Quit};
}

}  // namespace quorvel::ui::detail
