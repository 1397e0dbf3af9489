/*
 * Answers what a program asks of its user or desktop (boxes, prompts, files, launches, tray icons)
 * with Qt, or from a script without showing anything, and records each answer. A service fills a
 * record entry and passes it to Call with a cancel answer, a default and the real action. Call
 * brings it to the GUI thread, Run chooses the answer, and Finish stores it, records it and wakes
 * the caller. One state behind one mutex holds the answers, the record and the open calls.
 * CancelAll answers the open calls and later ones until ResumeCalls.
 */
#include "quorvel/ui/services.h"

#include "gui_thread_private.h"
#include "modal_box_private.h"
#include "script_private.h"

#include "quorvel/core/path.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel::ui {
namespace {

// One call on its way to an answer. The caller, the list of open calls and the queue to the GUI
// thread share it, so it lives as long as one of them needs it. The state's mutex guards done and
// answer, and done is set once.
struct Pending {
    RecordEntry entry;
    // The answer given when the call is cancelled, and when a hold cannot be honoured.
    QString cancelAnswer;
    bool done = false;
    QString answer;
    std::function<QString()> product;  // for a call carried to the GUI thread
    // The answer in the scripted form when neither the script nor the queued answers have one.
    QString fallback;
};

// Shared by all threads. The mutex guards the fields, apart from the boxes and tray icons, which
// the real actions use without it.
struct State {
    std::mutex m;
    std::condition_variable cv;
    bool scripted = false;
    // One queue for each kind, taken from the front, so answers of different kinds do not have to
    // be in the order of the calls.
    std::map<QString, std::deque<QString>> answers;
    std::vector<RecordEntry> record;
    QString recordPath;
    bool cancelled = false;
    // Calls that Finish has not answered yet, a held one included. CancelAll works from this list.
    std::vector<std::shared_ptr<Pending>> open;
    std::deque<std::shared_ptr<Pending>> carried;  // workers' calls the GUI thread has still to run
    std::vector<QPointer<QDialog>> productBoxes;   // GUI thread only
    // Keyed by the owner window and its icon id, so two windows may use the same id. The pointers
    // are owned here: the delete action frees the icon and removes the entry.
    std::map<std::pair<HWND, UINT>, QSystemTrayIcon*> trays;
};

void LoadEnvironment(State& s);
using detail::ParseButton;

State& S()
{
    // The state is made on first use and not freed, so a call made during the program's exit still
    // finds it. LoadEnvironment gets the new object as an argument, because calling S() inside
    // this initialiser would enter it again.
    static State* s = [] {
        auto* st = new State;
        LoadEnvironment(*st);
        return st;
    }();
    return *s;
}

// A script (its answers come from the script facility) or a record alone
// (every call takes its default) switches a child process to the scripted form.
void LoadEnvironment(State& s)
{
    // With neither variable set the services stay real. With only the record set, the form is
    // scripted and no answers are queued, so each call gets its default and is written down.
    QByteArray record = qgetenv("QUORVEL_UI_RECORD");
    if (!detail::ScriptFromEnvironment() && record.isEmpty()) return;
    s.scripted = true;
    s.recordPath = QString::fromLocal8Bit(record);
}

// Boxes are answered on the GUI thread, or on any thread while there is no application.
bool OnBoxThread() { return !QCoreApplication::instance() || detail::OnGuiThread(); }

// The caller must hold the state's mutex; this function does not take it. The entry is kept in
// memory even when there is no file or the file cannot be opened.
void WriteRecord(State& s, const RecordEntry& e)
{
    s.record.push_back(e);
    if (s.recordPath.isEmpty()) return;
    QJsonObject o{{"kind", e.kind},      {"text", e.text},     {"caption", e.caption},
                  {"type", int(e.type)}, {"answer", e.answer}, {"gui", e.onGuiThread}};
    // The args and line fields are left out when empty or zero, so a reader of the file must not
    // count on them.
    if (!e.args.isEmpty()) o["args"] = QJsonArray::fromStringList(e.args);
    if (e.line > 0) o["line"] = e.line;
    QFile f(s.recordPath);
    // The file is opened and closed for each entry, so the lines written so far are there even if
    // a later call ends the run. Each line is one complete JSON object.
    if (f.open(QIODevice::Append)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        f.close();
    }
}

// The first answer wins: a box closed after CancelAll has answered its call comes here too and is
// ignored. It takes the mutex itself, which cannot be taken twice, so callers must have let it go.
void Finish(const std::shared_ptr<Pending>& p, const QString& answer)
{
    State& s = S();
    std::lock_guard lk(s.m);
    if (p->done) return;
    p->done = true;
    p->answer = answer;
    // Type 1 marks a password prompt. Its typed text goes to the caller but is recorded as
    // (hidden); a cancelled one is recorded as cancel.
    p->entry.answer =
        p->entry.kind == "prompt" && p->entry.type == 1 && answer != "cancel" ? QStringLiteral("(hidden)") : answer;
    // Until now this flag told Run whether the caller was on the GUI thread. From here on it tells
    // the record where the call was answered.
    p->entry.onGuiThread = OnBoxThread();
    WriteRecord(s, p->entry);
    // All waiting callers share one condition variable, so all are woken and each looks at its own
    // done flag.
    std::erase(s.open, p);
    s.cv.notify_all();
}

// Runs on the GUI thread (or wherever there is no application).
void Run(const std::shared_ptr<Pending>& p, const std::function<QString()>& product, const QString& fallback)
{
    State& s = S();
    std::unique_lock lk(s.m);
    if (p->done) return;  // answered by a cancel-all while it travelled
    if (s.cancelled) {
        lk.unlock();
        Finish(p, p->cancelAnswer);
        return;
    }
    if (s.scripted) {
        lk.unlock();
        // The script answers outside the lock: a call it does not expect ends the run, recorded.
        std::optional<QString> scripted = detail::ScriptAnswerFor(p->entry);
        lk.lock();
        // The script's own answer comes first, then the next queued answer of this kind, then the
        // default. A queued answer is used up only when the script had none.
        QString answer = scripted.value_or(fallback);
        auto& q = s.answers[p->entry.kind];
        if (!scripted && !q.empty()) {
            answer = q.front();
            q.pop_front();
        }
        lk.unlock();
        // A box's answer is made a number here, so "yes" is recorded as 6, the same as a real
        // click on Yes. A word that is no button becomes the default button.
        if (p->entry.kind == "messagebox" && answer != "hold")
            answer = QString::number(ParseButton(answer, fallback.toInt()));
        if (answer == "hold") {
            // Stays open until CancelAll; only a waiting worker can be held.
            if (OnBoxThread() && !p->entry.onGuiThread) return;
            // A caller on the GUI thread would wait for itself if held, so it gets the cancel
            // answer at once.
            answer = p->cancelAnswer;
        }
        // Bringing a window forward asks nobody and runs no loop: the scripted form does it too.
        if (p->entry.kind == "front" && answer == "ok" && OnBoxThread()) product();
        Finish(p, answer);
        return;
    }
    lk.unlock();
    QString answer;
    {
        // The mutex is free while the action runs: a box has its own event loop, and handlers in
        // it may make further calls that need the lock.
        detail::ModalBoxScope box;
        answer = product();
    }
    Finish(p, answer);
}

// Runs the workers' calls that have reached the GUI thread.
void RunCarried()
{
    State& s = S();
    for (;;) {
        std::shared_ptr<Pending> p;
        std::function<QString()> product;
        QString fallback;
        {
            std::lock_guard lk(s.m);
            if (s.carried.empty()) return;
            p = s.carried.front();
            s.carried.pop_front();
            product = p->product;
            fallback = p->fallback;
        }
        Run(p, product, fallback);
    }
}

// Carries a call to the GUI thread and waits there for its answer.
QString Call(RecordEntry entry, const QString& cancelAnswer, const QString& fallback, std::function<QString()> product)
{
    State& s = S();
    auto p = std::make_shared<Pending>();
    p->entry = std::move(entry);
    p->cancelAnswer = cancelAnswer;
    {
        std::lock_guard lk(s.m);
        // The call is listed as open before anything runs, so a CancelAll from another thread can
        // answer it at any point from here on.
        s.open.push_back(p);
    }
    if (OnBoxThread()) {
        p->entry.onGuiThread = true;  // marks a call that cannot wait on itself
        Run(p, product, fallback);
    } else {
        // The call travels under the state's lock, not inside the posted event, so
        // the GUI thread sees all of it however the event queue hands it over.
        {
            std::lock_guard lk(s.m);
            p->entry.onGuiThread = false;
            p->product = std::move(product);
            p->fallback = fallback;
            s.carried.push_back(p);
        }
        // Queued on the application object, whose thread is the GUI thread; a worker's call
        // therefore needs that thread's event loop to be running.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &RunCarried, Qt::QueuedConnection);
    }
    std::unique_lock lk(s.m);
    // The test comes before the wait, so an answer given already is not missed. On the GUI
    // thread's path Run has finished the call by now and this returns at once.
    s.cv.wait(lk, [&] { return p->done; });
    return p->answer;
}

// The order matters: the default-button flags count along this list, and ProductBox adds its
// buttons from it. A type that is not listed gets a single OK.
std::vector<int> Buttons(UINT type)
{
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

}  // namespace

// Names are looked up without regard to case, then the text is tried as a number. "Yes" and "6"
// both give IDYES, and "later" gives the fallback. A number is not compared with the buttons the
// box really has.
int detail::ParseButton(const QString& a, int fallback)
{
    static const std::map<QString, int> names{{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                              {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                              {"no", IDNO}};
    auto it = names.find(a.toLower());
    if (it != names.end()) return it->second;
    bool ok = false;
    int v = a.toInt(&ok);
    return ok ? v : fallback;
}

namespace {

QMessageBox::StandardButton ToQt(int id)
{
    switch (id) {
        case IDOK: return QMessageBox::Ok;
        case IDCANCEL: return QMessageBox::Cancel;
        case IDABORT: return QMessageBox::Abort;
        case IDRETRY: return QMessageBox::Retry;
        case IDIGNORE: return QMessageBox::Ignore;
        case IDYES: return QMessageBox::Yes;
        default: return QMessageBox::No;
    }
}

int ProductBox(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    QMessageBox box(owner);
    // A lone CR breaks the line as the platform's boxes show it.
    QString shown = text;
    // A CR followed by LF is left alone and a lone one becomes LF, so "a\rb" shows two lines and
    // "a\r\nb" does not gain a third. A CR at the very end is replaced as well.
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i] == '\r' && (i + 1 == shown.size() || shown[i + 1] != '\n')) shown[i] = '\n';
    box.setText(shown);
    box.setWindowTitle(caption);
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    std::vector<int> ids = Buttons(type);
    for (int id : ids) box.addButton(ToQt(id));
    // The flags give an index into the buttons. An OK and Cancel box with the third button as
    // default gives 2, which is past its two buttons, so no default is set and Qt picks one.
    std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (def < ids.size()) box.setDefaultButton(ToQt(ids[def]));
    // Registered so that CancelAll can close it. The box lives on the stack, and the QPointer
    // turns null when it is destroyed, so an old entry does no harm.
    S().productBoxes.emplace_back(&box);
    // A zero timer fires once the box's own loop is running, when there is a window to raise. The
    // box is the timer's context, so nothing runs if it is gone by then.
    if (type & MB_SETFOREGROUND)
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
    int r = box.exec();
    // exec returns Qt's button value, which is matched back to the platform's id. A box closed
    // without a button, as by the reject in CancelAll, matches none and counts as Cancel.
    for (int id : ids)
        if (r == ToQt(id)) return id;
    return IDCANCEL;
}

// Takes the first of Cancel, No, OK and Abort that the box has: a Yes/No box gives IDNO, and an
// Abort/Retry/Ignore box gives IDABORT. Every set from Buttons holds one of the four.
int CancelButton(UINT type)
{
    std::vector<int> ids = Buttons(type);
    for (int id : {IDCANCEL, IDNO, IDOK, IDABORT})
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return id;
    return IDCANCEL;
}

// The platform's filter is a list of pairs, description and pattern; Qt reads the pattern from the
// brackets in the description. "Text (*.txt)|*.txt|All (*.*)|*.*||" becomes "Text (*.txt);;All
// (*.*)", and the empty parts at the end are skipped.
QString QtFilter(const QString& filter)
{
    QStringList parts = filter.split('|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out.join(";;");
}

}  // namespace

bool InModalBox() { return detail::InModalBoxHere(); }

int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type)
{
    std::vector<int> ids = Buttons(type);
    std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    // The scripted default is the button the flags choose, or the first one when they point past
    // the end.
    int fallback = ids[def < ids.size() ? def : 0];
    RecordEntry e;
    e.kind = "messagebox";
    e.text = text;
    e.caption = caption;
    e.type = type;
    // A worker's call may wait in the queue while the owner is destroyed; the QPointer then gives
    // a null owner instead of a dangling one.
    QPointer<QWidget> o(owner);
    QString a = Call(e, QString::number(CancelButton(type)), QString::number(fallback),
                     [o, text, caption, type] { return QString::number(ProductBox(o, text, caption, type)); });
    return ParseButton(a, fallback);
}

// Only the GUI thread may ask Qt for the active window, so a box from a worker has no owner. The
// third argument is accepted and not used.
int AfxMessageBox(const QString& text, UINT type, UINT)
{
    QString caption = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    QWidget* owner = detail::OnGuiThread() && qobject_cast<QApplication*>(QCoreApplication::instance())
                         ? QApplication::activeWindow()
                         : nullptr;
    return MessageBox(owner, text, caption, type);
}

std::optional<QString> Prompt(QWidget* owner, const QString& caption, const QString& label, const QString& initial,
                              bool password)
{
    RecordEntry e;
    e.kind = "prompt";
    e.text = label;
    e.caption = caption;
    // Finish looks at this value to keep a password out of the record.
    e.type = password ? 1 : 0;
    QPointer<QWidget> o(owner);
    QString a = Call(e, "cancel", "cancel", [o, caption, label, initial, password] {
        bool ok = false;
        QString t =
            QInputDialog::getText(o, caption, label, password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
        return ok ? t : QStringLiteral("cancel");
    });
    if (a == "cancel") return std::nullopt;
    return a;
}

// Returns nothing when the dialog is cancelled. An answer without a dot in its file name gets the
// default extension: with txt, "report" becomes "report.txt", and "report.doc" stays as it is.
std::optional<QString> FileDialog(QWidget* owner, bool open, const QString& title, const QString& folder,
                                  const QString& name, const QString& filter, const QString& defaultExtension)
{
    RecordEntry e;
    e.kind = "file";
    e.text = title;
    e.type = open ? 1 : 0;
    e.args = {folder, name, filter};
    if (!defaultExtension.isEmpty()) e.args << defaultExtension;
    QPointer<QWidget> o(owner);
    QString a = Call(e, "cancel", "cancel", [o, open, title, folder, name, filter, defaultExtension] {
        QFileDialog d(o, title, folder, QtFilter(filter));
        d.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        d.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        d.setDefaultSuffix(defaultExtension);
        if (!name.isEmpty()) d.selectFile(name);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QStringLiteral("cancel");
        return d.selectedFiles().front();
    });
    if (a == "cancel") return std::nullopt;
    // A scripted answer is the name as typed: the extension is added as the dialog would.
    if (!defaultExtension.isEmpty() && !QFileInfo(a).fileName().contains('.')) a += '.' + defaultExtension;
    return a;
}

// In the scripted form no program is started, and without an answer the launch counts as
// successful. A cancelled call returns false. For a real start, true means that the process was
// started, not that it ended well.
bool LaunchProgram(const QString& program, const QStringList& arguments, const QString& folder)
{
    RecordEntry e;
    e.kind = "launch";
    e.text = program;
    e.args = arguments;
    return Call(e, "fail", "ok", [program, arguments, folder] {
               return QProcess::startDetached(program, arguments, folder) ? QStringLiteral("ok")
                                                                          : QStringLiteral("fail");
           }) == "ok";
}

bool OpenUrl(const QString& url)
{
    RecordEntry e;
    e.kind = "url";
    e.text = url;
    return Call(e, "fail", "ok", [url] {
               return QDesktopServices::openUrl(QUrl(url)) ? QStringLiteral("ok") : QStringLiteral("fail");
           }) == "ok";
}

QString HelpNotInstalledText(const QString& file, std::uintptr_t topic)
{
    // A call without a file asks for the program's own, named as the framework names it;
    // a secondary window after '>' is not part of the file's name.
    QString name = file.section('>', 0, 0);
    // For a program file named editor the name becomes editor.hlp.
    if (name.isEmpty() && QCoreApplication::instance())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".hlp");
    return QStringLiteral("The help file \"%1\" is not installed, so help topic %2 cannot be shown.")
        .arg(name, QString::number(qulonglong(topic)));
}

bool WinHelp(const QString& file, UINT command, std::uintptr_t data)
{
    RecordEntry e;
    e.kind = "help";
    e.text = file;
    e.type = command;
    e.args = {QString::number(qulonglong(data))};
    // The action does nothing but say ok, so the call is there to be recorded and answered by a
    // script. The returned value comes from it alone; the box below has a call and a record entry
    // of its own.
    const bool ok = Call(e, "fail", "ok", [] { return QStringLiteral("ok"); }) == "ok";
    // No help viewer is part of this set: the user is told so rather than shown nothing.
    // Closing help has nothing to tell.
    if (command != HELP_QUIT) {
        QWidget* owner = detail::OnGuiThread() && qobject_cast<QApplication*>(QCoreApplication::instance())
                             ? QApplication::activeWindow()
                             : nullptr;
        MessageBox(owner, HelpNotInstalledText(file, data), QStringLiteral("Windows Help"), MB_OK | MB_ICONINFORMATION);
    }
    return ok;
}

bool TrayIcon(TrayAction action, HWND owner, UINT id, UINT callbackMessage, const QString& tip, const QIcon& image,
              const QString& iconName)
{
    RecordEntry e;
    e.kind = "tray";
    e.text = tip;
    e.type = UINT(action);
    e.args = {QString::number(id), QString::number(callbackMessage), iconName};
    return Call(e, "fail", "ok", [action, owner, id, callbackMessage, tip, image] {
               if (!QSystemTrayIcon::isSystemTrayAvailable()) return QStringLiteral("fail");
               // The map is used without the mutex, which works because Run carries out the
               // actions on the GUI thread.
               auto& trays = S().trays;
               auto key = std::make_pair(owner, id);
               auto it = trays.find(key);
               if (action == TrayAction::Delete) {
                   // Deleting an icon that was not added fails. The other actions make the icon
                   // when it is missing, so they do not depend on an add coming first.
                   if (it == trays.end()) return QStringLiteral("fail");
                   delete it->second;
                   trays.erase(it);
                   return QStringLiteral("ok");
               }
               QSystemTrayIcon* icon = it == trays.end() ? nullptr : it->second;
               if (!icon) {
                   icon = trays[key] = new QSystemTrayIcon;
                   // The owner hears of clicks as its callback message: the icon id and the mouse message.
                   QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                                    [owner, id, callbackMessage](QSystemTrayIcon::ActivationReason r) {
                                        // A context click and a double click have their own codes;
                                        // every other kind of activation is sent with the third.
                                        LPARAM mouse = r == QSystemTrayIcon::Context       ? 0x0204
                                                       : r == QSystemTrayIcon::DoubleClick ? 0x0203
                                                                                           : 0x0201;
                                        PostMessage(owner, callbackMessage, WPARAM(id), mouse);
                                    });
               }
               // An empty image leaves the icon's present picture in place.
               if (!image.isNull()) icon->setIcon(image);
               // The shell's tip doubles "&"; Qt shows its text as it is.
               icon->setToolTip(QString(tip).replace(QStringLiteral("&&"), QStringLiteral("&")));
               icon->show();
               return QStringLiteral("ok");
           }) == "ok";
}

// A null window returns before anything is recorded. The window may also go away while a worker's
// call waits, and then the action does nothing and still answers ok.
void BringToFront(QWidget* window)
{
    if (!window) return;
    RecordEntry e;
    e.kind = "front";
    e.text = window->objectName();
    QPointer<QWidget> w(window);
    Call(e, "ok", "ok", [w] {
        if (w) {
            // Only the minimised flag is cleared, so a window that was maximised before comes back
            // maximised.
            if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
        }
        return QStringLiteral("ok");
    });
}

void MessageBeep(UINT type)
{
    RecordEntry e;
    e.kind = "beep";
    e.type = type;
    Call(e, "ok", "ok", [] {
        QApplication::beep();
        return QStringLiteral("ok");
    });
}

// The session is not ended in either form: the real action writes a line to stderr and says ok.
// Both arguments are kept in the record's args.
bool ExitWindowsEx(UINT flags, DWORD reserved)
{
    RecordEntry e;
    e.kind = "endsession";
    e.type = flags;
    e.args = QStringList{QString::number(flags), QString::number(reserved)};
    return Call(e, "fail", "ok", [flags, reserved] {
               std::fprintf(stderr,
                            "quorvel ui: the end of the desktop session was asked for (flags 0x%x, 0x%x); not carried "
                            "out\n",
                            flags, static_cast<unsigned>(reserved));
               return QStringLiteral("ok");
           }) == "ok";
}

// Does not go through Call, so a script cannot answer it and the font is really loaded in the
// scripted form too. It returns the number of font families added, and 0 when the path does not
// resolve or the font cannot be loaded; a null path is treated as an empty one.
int AddFontResource(const char* path)
{
    auto host = quorvel::path::Resolve(path ? path : "");
    int faces = 0;
    if (host) {
        int id = QFontDatabase::addApplicationFont(QString::fromStdString(host->string()));
        if (id >= 0) faces = static_cast<int>(QFontDatabase::applicationFontFamilies(id).size());
    }
    RecordEntry e;
    e.kind = "font";
    e.text = QString::fromLocal8Bit(path ? path : "");
    e.answer = QString::number(faces);
    detail::AppendRecord(e);
    return faces;
}

bool ExitWindows(UINT flags)
{
    RecordEntry e;
    e.kind = "endsession";
    e.type = flags;
    return Call(e, "fail", "ok", [flags] {
               std::fprintf(stderr,
                            "quorvel ui: the end of the desktop session was asked for (flags 0x%x); not carried out\n",
                            flags);
               return QStringLiteral("ok");
           }) == "ok";
}

// ---- the scripted form --------------------------------------------------

void UseScript(const std::vector<ScriptAnswer>& answers)
{
    State& s = S();
    std::lock_guard lk(s.m);
    s.scripted = true;
    s.answers.clear();
    for (auto& a : answers) s.answers[a.kind].push_back(a.answer);
}

void AddAnswers(const std::vector<ScriptAnswer>& answers)
{
    State& s = S();
    std::lock_guard lk(s.m);
    for (auto& a : answers) s.answers[a.kind].push_back(a.answer);
}

// Unused answers are dropped, while the record and a cancel in force stay as they are.
void UseProduct()
{
    State& s = S();
    std::lock_guard lk(s.m);
    s.scripted = false;
    s.answers.clear();
}

bool IsScripted()
{
    State& s = S();
    std::lock_guard lk(s.m);
    return s.scripted;
}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
std::vector<RecordEntry> Record()
{
    State& s = S();
    std::lock_guard lk(s.m);
    return s.record;
}

// Empties the list in memory; lines already in the record file stay.
void ClearRecord()
{
    State& s = S();
    std::lock_guard lk(s.m);
    s.record.clear();
}

// For entries that are no service calls, such as a script's rows and shots. It takes the mutex, so
// it must not be called with the mutex held.
void detail::AppendRecord(const RecordEntry& entry)
{
    State& s = S();
    std::lock_guard lk(s.m);
    WriteRecord(s, entry);
}

QString detail::RecordPath()
{
    State& s = S();
    std::lock_guard lk(s.m);
    return s.recordPath;
}

// The flag is set and the list copied in one locked step, so a call is either in the copy or meets
// the flag in Run. Finish removes calls from the real list, which is why the loop goes over a
// copy.
void CancelAll()
{
    State& s = S();
    std::vector<std::shared_ptr<Pending>> open;
    {
        std::lock_guard lk(s.m);
        s.cancelled = true;
        open = s.open;
        // A call still on its way would otherwise open its box after the cancel.
        s.carried.clear();
    }
    for (auto& p : open) Finish(p, p->cancelAnswer);
    // Product boxes close on their own thread.
    if (auto* app = QCoreApplication::instance()) {
        // Rejecting a box ends its exec, and the answer it then brings is ignored because its call
        // is already done. The list is touched in this queued function, as it belongs to the GUI
        // thread.
        QMetaObject::invokeMethod(
            app,
            [] {
                for (auto& b : S().productBoxes)
                    if (b) b->reject();
                S().productBoxes.clear();
            },
            Qt::QueuedConnection);
    }
}

// Until this is called, Run gives each new call its cancel answer without showing anything or
// asking the script. Calls already cancelled keep their answers.
void ResumeCalls()
{
    State& s = S();
    std::lock_guard lk(s.m);
    s.cancelled = false;
}

bool IsCancelAllInForce()
{
    State& s = S();
    std::lock_guard lk(s.m);
    return s.cancelled;
}

// Counts held calls and those still waiting for the GUI thread as well as the ones being shown.
int OpenCalls()
{
    State& s = S();
    std::lock_guard lk(s.m);
    return int(s.open.size());
}

}  // namespace quorvel::ui
