// The monitor's dialogs as Qt windows of the framework layer. Each dialog's
// objectName is its template id and each control's its control id, so the
// framework's script facility (quorvel/ui/script.h) drives them: a button press
// or a selection notifies as the user's would, and a "command" step sends any
// other command id (a list's double click) to the dialog's handler.
#include "dialogs.h"

#include "quorvel/core/clock.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

namespace quorvel::monitor {
namespace {

using quorvel::ui::FindControl;
using quorvel::ui::SetControlId;

// Text crosses between std::string and QString in the local 8-bit encoding. Because the conversion
// reads through c_str(), anything after an embedded NUL is dropped.
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// The icon of the browse wizard, drawn here: a printer on a network cable.
QPixmap BrowseIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(6, 10, 20, 10);
    p.setBrush(Qt::white);
    p.drawRect(10, 4, 12, 6);
    p.drawRect(10, 20, 12, 5);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.drawLine(2, 29, 30, 29);
    p.drawLine(16, 25, 16, 29);
    return pm;
}

// One class builds every template: the id picks the controls, and the handler decides what each
// command means. Texts travel in a map keyed by control id: 0 is the window title, a positive id
// is the control's text, and a negated id is its state (the selected row of a list, or whether a
// button is enabled). A round goes from Command through Read to the handler, and the handler's
// changes go back through Apply.
class MonitorDialog : public quorvel::ui::CDialog {
public:
    using Handler = std::function<int(void*, int, ControlTexts&)>;
    MonitorDialog(int templateId, QWidget* parent, ControlTexts texts, const Handler& handler)
        : CDialog(ObjectName(templateId), parent), id_(templateId), texts_(std::move(texts)), handler_(handler)
    {}

    static QString ObjectName(int templateId)
    {
        return templateId == kCommConfigDialog ? QStringLiteral("CommConfigDialog") : QString::number(templateId);
    }

    // Stays at -1 until the handler returns something other than kStayOpen, so -1 also means the
    // dialog closed without an answer from the handler.
    int result() const { return result_; }

protected:
    void BuildControls() override
    {
        auto* v = new QVBoxLayout(this);
        // The maximum length also cuts text set from code, so a preset or scripted text longer
        // than the field arrives truncated just as typed text would.
        auto edit = [&](int id, const char* label, int max) {
            auto* row = new QHBoxLayout;
            row->addWidget(new QLabel(label));
            auto* e = new QLineEdit;
            SetControlId(e, id);
            e->setMaxLength(max);
            row->addWidget(e);
            v->addLayout(row);
        };
        auto buttons = [&](std::initializer_list<std::pair<int, const char*>> list) {
            auto* row = new QHBoxLayout;
            for (auto& [id, text] : list) {
                auto* b = new QPushButton(text);
                SetControlId(b, id);
                // Enter presses the default button. Template 107 has no button 1, so its Next
                // button, 4, takes that role.
                if (id == 1 || (id_ == 107 && id == 4)) b->setDefault(true);
                // OK and Cancel reach Command through OnOK and OnCancel, once.
                int cmd = id;
                if (id != quorvel::ui::IDOK && id != quorvel::ui::IDCANCEL)
                    connect(b, &QPushButton::clicked, this, [this, cmd] { Command(cmd); });
                row->addWidget(b);
            }
            v->addLayout(row);
        };
        switch (id_) {
            case 200: {
                setWindowTitle("Quorvel Nelvo (NetBIOS) Version 1.0");
                edit(201, "Port name:  ", 32);
                auto* note = new QLabel("Note: Port name must start with \"QNT\"");
                SetControlId(note, 1019);
                v->addWidget(note);
                buttons({{1, "OK"}, {2, "Cancel"}});
                break;
            }
            case 103: {
                setWindowTitle("Quorvel Nelvo (NetBIOS) Version 1.0");
                auto* g = new QGroupBox("Remote Print Server");
                auto* gl = new QVBoxLayout(g);
                gl->addWidget(new QLabel("Enter path"));
                auto* e = new QLineEdit;
                SetControlId(e, 1008);
                e->setMaxLength(255);
                gl->addWidget(e);
                v->addWidget(g);
                buttons({{3, "&Browse...."}, {1, "&OK"}, {2, "&Cancel"}, {4, "&Help"}});
                break;
            }
            case 400:
                setWindowTitle("Print To File");
                edit(401, "&Output File Name:", 259);
                buttons({{1, "OK"}, {2, "Cancel"}});
                break;
            case 107: {
                setWindowTitle("Browse...");
                auto* top = new QHBoxLayout;
                auto* icon = new QLabel;
                SetControlId(icon, 111);
                icon->setPixmap(BrowseIcon());
                top->addWidget(icon);
                auto* g = new QGroupBox("Select Workgroup");
                SetControlId(g, 1016);
                auto* gl = new QVBoxLayout(g);
                auto* list = new QListWidget;
                SetControlId(list, 1014);
                // The signal also fires when Apply refills the list or moves the selection.
                // Without the applying_ check, a handler that changes the list would be called
                // again from inside its own command.
                connect(list, &QListWidget::currentRowChanged, this, [this] {
                    if (!applying_) Command(1014);
                });
                // The extra kDoubleClick bit lets the handler tell a double click from a plain
                // selection change, which arrives as 1014 alone.
                connect(list, &QListWidget::itemDoubleClicked, this, [this] { Command(kDoubleClick | 1014); });
                gl->addWidget(list);
                top->addWidget(g);
                v->addLayout(top);
                buttons({{3, "<< &Back"}, {4, "&Next >>"}, {2, "&Cancel"}, {5, "&Help"}});
                break;
            }
            case kCommConfigDialog: {
                auto* form = new QFormLayout;
                auto combo = [&](int id, const char* label, QStringList items) {
                    auto* c = new QComboBox;
                    SetControlId(c, id);
                    c->addItems(items);
                    form->addRow(label, c);
                };
                // These item texts are also the values exchanged with the handler: Read returns
                // the current item exactly as spelled here, and Apply looks a value up among them.
                // Changing a spelling changes what the handler receives.
                combo(kCommBaud, "&Bits per second:",
                      {"110", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
                combo(kCommDataBits, "&Data bits:", {"5", "6", "7", "8"});
                combo(kCommParity, "&Parity:", {"Even", "Odd", "None", "Mark", "Space"});
                combo(kCommStopBits, "&Stop bits:", {"1", "1.5", "2"});
                combo(kCommFlow, "&Flow control:", {"Xon / Xoff", "Hardware", "None"});
                v->addLayout(form);
                buttons({{1, "OK"}, {2, "Cancel"}});
                break;
            }
            default: break;
        }
        // Must follow the switch: Apply finds each control by id and skips ids it can't find, so
        // presets applied earlier would be lost.
        Apply(texts_);
    }

    BOOL OnInitDialog() override
    {
        raise();
        activateWindow();
        return TRUE;
    }
    // OK and Cancel only report to the handler. The dialog ends when the handler's answer says so,
    // which is how a rejected entry keeps it open.
    void OnOK() override { Command(1); }
    void OnCancel() override { Command(2); }
    // Passes the whole wParam on, so a command with the kDoubleClick bit set reaches the handler
    // unchanged.
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        Command(int(wParam));
        return TRUE;
    }

private:
    // Overlays the live control values on t, leaving other entries as they were. A list
    // contributes only its selection: row 2 gives t[-1014] = "2", and no selection gives an empty
    // string. Its items are not read back.
    void Read(ControlTexts& t)
    {
        for (auto* e : findChildren<QLineEdit*>()) t[quorvel::ui::ControlId(e)] = S(e->text());
        for (auto* c : findChildren<QComboBox*>()) t[quorvel::ui::ControlId(c)] = S(c->currentText());
        if (auto* list = quorvel::ui::FindControlAs<QListWidget>(this, 1014))
            t[-1014] = list->currentRow() >= 0 ? std::to_string(list->currentRow()) : std::string();
    }
    void Apply(const ControlTexts& t)
    {
        applying_ = true;
        for (auto& [id, text] : t) {
            if (id == 0) {
                setWindowTitle(Q(text));
                continue;
            }
            // Both signs lead to the same control: 1014 and -1014 each find list 1014, and the
            // sign then decides between its items and its selected row.
            int cid = id < 0 ? -id : id;
            QWidget* w = FindControl(this, cid);
            if (!w) continue;
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setText(Q(text));
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                // An item as written, blanks and letter case aside; another text keeps the choice.
                QString want = Q(text).remove(' ').toLower();
                // Both sides are reduced the same way, so "Xon/Xoff" selects the item "Xon / Xoff"
                // (both become "xon/xoff") and "even" selects "Even". "12345" matches no speed,
                // and the earlier choice remains.
                for (int i = 0; i < c->count(); ++i)
                    if (c->itemText(i).remove(' ').toLower() == want) c->setCurrentIndex(i);
            } else if (auto* l = qobject_cast<QListWidget*>(w)) {
                if (id > 0) {
                    l->clear();
                    std::istringstream in(text);
                    std::string line;
                    while (std::getline(in, line)) l->addItem(Q(line));
                } else {
                    // An empty string clears the selection, mirroring what Read stores when no row
                    // is current.
                    l->setCurrentRow(text.empty() ? -1 : std::atoi(text.c_str()));
                }
            } else if (auto* b = qobject_cast<QPushButton*>(w)) {
                // A positive id sets the caption. A negative one sets the enabled state, where
                // only the exact text "0" disables the button.
                if (id > 0)
                    b->setText(Q(text));
                else
                    b->setEnabled(text != "0");
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                g->setTitle(Q(text));
            }
        }
        applying_ = false;
    }
    // Runs one exchange with the handler: collect the current values, let the handler edit them,
    // show what it changed, and close if it returned a result.
    void Command(int id)
    {
        // Once the handler has given its final answer, later commands are dropped, so they can
        // neither call it again nor replace result_.
        if (ending_) return;
        // Starting from texts_ keeps entries that no control supplies, such as the title or the
        // list items, visible to the handler in each call.
        ControlTexts t = texts_;
        Read(t);
        ControlTexts before = t;
        // The pointer must become a QWidget* before it becomes a void*, because WidgetOf and the
        // other receivers cast the void* straight back to QWidget*.
        int r = handler_(static_cast<QWidget*>(this), id, t);
        ControlTexts changed;
        // Only entries the handler altered are written back, so untouched controls are not reset
        // and an unchanged list is not refilled, which would lose its selection. An entry the
        // handler erases leaves its control as it is.
        for (auto& [k, v] : t)
            if (!before.count(k) || before[k] != v) changed[k] = v;
        texts_ = t;
        Apply(changed);
        if (r != kStayOpen) {
            ending_ = true;
            result_ = r;
            EndDialog(r);
        }
    }
    int id_;
    ControlTexts texts_;
    Handler handler_;
    int result_ = -1;
    bool applying_ = false;
    bool ending_ = false;
};

// Runs f on the GUI thread and waits for it there.
template <class F>
void OnGuiThread(F f)
{
    // A blocking queued call to the current thread would deadlock, so the GUI thread runs f
    // directly. Elsewhere the caller waits until f has finished, which is why the lambdas may
    // capture locals by reference. qApp must exist.
    if (QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
}

// Our own dialogs are passed around as their widgets; another library's
// dialog comes as the framework's window handle.
std::set<QWidget*> g_open;  // GUI thread only

// Turns an opaque handle into a widget. The handle is looked up in g_open by address before being
// used as a window handle, since a MonitorDialog pointer is not one. Null gives null, meaning no
// parent.
QWidget* WidgetOf(void* handle)
{
    if (!handle) return nullptr;
    auto* w = static_cast<QWidget*>(handle);
    if (g_open.count(w)) return w;
    quorvel::ui::CWnd* wnd = quorvel::ui::CWnd::FromHandle(reinterpret_cast<quorvel::ui::HWND>(handle));
    return wnd ? wnd->Widget() : nullptr;
}

// Calls the hook once, when the box with this caption and text is activated.
class ActivateWatch : public QObject {
public:
    ActivateWatch(QString caption, QString text, std::function<void(void*)> hook)
        : caption_(std::move(caption)), text_(std::move(text)), hook_(std::move(hook))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application, the filter sees events of every object on the GUI thread,
        // so type, caption and text together single out the intended box.
        if (hook_ && event->type() == QEvent::WindowActivate) {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box && box->windowTitle() == caption_ && box->text() == text_) {
                // The hook is moved out and hook_ cleared before the call, so a second activation
                // during or after the hook finds nothing to run.
                auto hook = std::move(hook_);
                hook_ = nullptr;
                hook(static_cast<QWidget*>(box));
            }
        }
        // False lets the event go on to its receiver; the watch only observes.
        return false;
    }

private:
    QString caption_, text_;
    std::function<void(void*)> hook_;
};

// Kept per thread, so a hook set by one thread can't be picked up by a message box that another
// thread shows at the same time.
thread_local std::function<void(void*)> t_activateHook;

class QtDialogHost : public DialogHost {
public:
    int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned style) override
    {
        QWidget* parent = nullptr;
        ActivateWatch* watch = nullptr;
        // Taken on the calling thread, before any switch to the GUI thread, because t_activateHook
        // is thread-local. It serves this one box, even if the box is never activated.
        auto hook = std::move(t_activateHook);
        t_activateHook = nullptr;
        OnGuiThread([&] {
            if (owner) parent = WidgetOf(owner);
            if (hook) {
                watch = new ActivateWatch(Q(caption), Q(text), std::move(hook));
                // An event filter must live in the same thread as the object it watches, so the
                // watch is created, and later deleted, on the GUI thread.
                qApp->installEventFilter(watch);
            }
        });
        // The mask keeps the low 16 style bits and drops higher ones such as MB_SETFOREGROUND
        // (0x10000).
        int result = quorvel::ui::MessageBox(parent, Q(text), Q(caption), style & 0xFFFF);
        // Deleting the watch also removes it from the application's event filters.
        if (watch) OnGuiThread([&] { delete watch; });
        return result;
    }
    void SetActivateHook(std::function<void(void*)> hook) override { t_activateHook = std::move(hook); }
    unsigned SetTimer(void* window, unsigned ms, std::function<void()> tick) override
    {
        unsigned id = 0;
        OnGuiThread([&] {
            auto* timer = new QTimer(static_cast<QWidget*>(window));
            auto real = std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(ms));
            // At least 1 ms: a QTimer with interval 0 would fire on every pass of the event loop.
            timer->setInterval(std::max<int>(1, int(real.count())));
            // With the timer as context object, tick runs on the GUI thread and the connection
            // ends when the timer is deleted.
            QObject::connect(timer, &QTimer::timeout, timer, tick);
            timer->start();
            id = ++lastTimer_;
            // The window owns the timer and may delete it first. The QPointer then turns null, and
            // KillTimer only has the map entry left to remove.
            timers_[id] = timer;
        });
        return id;
    }
    void KillTimer(void*, unsigned id) override
    {
        OnGuiThread([&] {
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            delete it->second.data();  // gone already when its window closed
            timers_.erase(it);
        });
    }
    void BringToFront(void* window) override
    {
        OnGuiThread([&] { quorvel::ui::BringToFront(static_cast<QWidget*>(window)); });
    }
    void BusyCursor(bool on) override
    {
        // Without an application there is no cursor and no GUI thread to switch to. Qt stacks
        // override cursors, so each call with true needs one with false.
        if (!qApp) return;
        OnGuiThread([&] {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        });
    }
    int RunDialog(int templateId, void* owner, ControlTexts texts,
                  const std::function<int(void*, int, ControlTexts&)>& onCommand) override
    {
        if (!qApp) return -1;
        int result = -1;
        OnGuiThread([&] {
            MonitorDialog dlg(templateId, WidgetOf(owner), texts, onCommand);
            // Registered before the dialog runs, so handles passed to the handler resolve in
            // WidgetOf, and removed before dlg is destroyed, so no stale address remains in the
            // set.
            g_open.insert(&dlg);
            dlg.DoModal();
            g_open.erase(&dlg);
            result = dlg.result();
        });
        return result;
    }
    // Works directly on the widget and reads g_open, so it must be called on the GUI thread. Only
    // line edits qualify; an unknown dialog, a missing id or another kind of control gives false.
    bool SetControlText(void* dialog, int id, const std::string& text) override
    {
        QWidget* w = WidgetOf(dialog);
        auto* e = w ? quorvel::ui::FindControlAs<QLineEdit>(w, id) : nullptr;
        if (!e) return false;
        e->setText(Q(text));
        return true;
    }
    void Help(void*, const std::string& file, unsigned context) override { quorvel::ui::WinHelp(Q(file), 1, context); }

private:
    unsigned lastTimer_ = 0;                       // GUI thread only
    std::map<unsigned, QPointer<QTimer>> timers_;  // GUI thread only
};

}  // namespace

// An already installed host is kept, so this can be called repeatedly. The host is created on the
// first call and not deleted, so it remains valid during program exit.
void InstallQtDialogHost()
{
    static QtDialogHost* host = new QtDialogHost;
    if (!Dialogs()) SetDialogHost(host);
}

// The library's dialogs are windows from the moment it is loaded.
static const bool g_installed = (InstallQtDialogHost(), true);

}  // namespace quorvel::monitor
