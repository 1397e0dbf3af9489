// The script facility: the file, the runner of its steps, the time-out and the record.
#include "quorvel/ui/script.h"

#include "gui_thread_private.h"
#include "script_private.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel::ui {
namespace {

using detail::OnGuiThread;

using SteadyClock = std::chrono::steady_clock;

constexpr int kExitBadScript = 2;
// Used for a failed or overdue step, an unexpected box or dialog, and a program that ends with
// steps left.
constexpr int kExitFailed = 3;
constexpr int kPollMs = 20;
constexpr double kDefaultTimeoutSeconds = 60;

// The built-in steps go in before the table is handed out; after that, byName is touched only with
// m held.
struct Types {
    std::mutex m;
    std::map<QString, ScriptStepType> byName;
};

Types& StepTypes()
{
    // The table is never freed, so a lookup made while the program exits still finds it.
    static Types* t = [] {
        auto* types = new Types;
        detail::AddBuiltinSteps(types->byName);
        return types;
    }();
    return *t;
}

// Hands back a copy so that the lock is released before the step's callbacks run; one of them may
// then register a step without blocking on m.
std::optional<ScriptStepType> TypeOf(const QString& name)
{
    Types& t = StepTypes();
    std::lock_guard lk(t.m);
    auto it = t.byName.find(name);
    if (it == t.byName.end()) return std::nullopt;
    return it->second;
}

// Ends the run even when the GUI thread is stuck: a wait past its deadline
// prints the message the runner last left.
class Watchdog {
public:
    void Arm(SteadyClock::time_point deadline, const QString& message, int line)
    {
        std::lock_guard lk(m_);
        deadline_ = deadline;
        message_ = message;
        line_ = line;
        // The thread starts with the first wait and serves the later ones too. It begins by taking
        // m_, so it cannot look at the deadline before Arm has returned.
        if (!thread_) {
            thread_ = true;
            std::thread([this] { Run(); }).detach();
        }
        cv_.notify_all();
    }
    // Leaves the deadline alone: a fresh message does not give the step more time.
    void Update(const QString& message)
    {
        std::lock_guard lk(m_);
        message_ = message;
    }
    void Disarm()
    {
        std::lock_guard lk(m_);
        deadline_.reset();
        cv_.notify_all();
    }

private:
    void Run();

    std::mutex m_;
    std::condition_variable cv_;
    // Empty while no step is being waited for; the thread then sleeps without a time limit.
    std::optional<SteadyClock::time_point> deadline_;
    QString message_;
    int line_ = 0;
    bool thread_ = false;
};

// The one state of a run, reached through R(). Load fills in the script and its settings before it
// sets active, and active is never cleared again; a run that has taken its last step shows only in
// next having reached steps.size().
struct Runner {
    std::once_flag loaded;
    std::atomic<bool> active{false};
    std::atomic<bool> failed{false};
    QString file;
    std::vector<ScriptStep> steps;
    std::size_t next = 0;
    std::chrono::milliseconds timeout{0};
    QString shots;
    QPointer<QWidget> main;
    QPointer<QWidget> target;
    // Oldest first, with the dialog shown last at the end. The pointers turn null when a widget is
    // deleted, so readers must test them.
    std::vector<QPointer<QWidget>> shown;
    std::atomic<bool> settled{false};
    // Set while a turn waits in the event queue, which keeps repeated requests down to one posted
    // call.
    bool turnQueued = false;
    // Stops a second Turn from starting inside the first, for instance when a readiness check runs
    // an event loop.
    bool inTurn = false;
    bool watchingQuit = false;
    QTimer* poll = nullptr;
    // Index of the step the watchdog is timing; the largest size_t value means none.
    std::size_t waitingOn = std::size_t(-1);
    Watchdog dog;
};

// Never destroyed: the watchdog and the exit check may still look at it.
Runner& R()
{
    static Runner* r = new Runner;
    return *r;
}

QString StepText(const ScriptStep& step)
{
    QStringList words{step.name};
    for (int i = 0; i < step.args.size(); ++i) {
        QString a = step.args[i];
        // A typed answer may be a password: messages never show it.
        if (step.name == "answer" && i == 1 && step.args[0] == "prompt") a = "(hidden)";
        // Empty words and words with a space are quoted so that their limits stay visible: the
        // words 5 and "a b" after text read as text 5 "a b".
        words << (a.isEmpty() || a.contains(' ') ? '"' + a + '"' : a);
    }
    return words.join(' ');
}

QString Where(const ScriptStep* step)
{
    if (!step) return R().file + ": after the last step";
    return QStringLiteral("%1:%2: %3").arg(R().file).arg(step->line).arg(StepText(*step));
}

// Null once the last step is taken. The pointer stays good after next moves on, because the steps
// are not changed once Load has filled them.
const ScriptStep* Current()
{
    Runner& r = R();
    return r.next < r.steps.size() ? &r.steps[r.next] : nullptr;
}

// Any thread: the watchdog's passes the line it was armed with.
[[noreturn]] void Die(const QString& message, int line)
{
    // Set first, so that turns and dialogs on another thread stop acting on the script while the
    // failure is being recorded.
    R().failed = true;
    RecordEntry e;
    e.kind = "fail";
    e.text = message;
    e.line = line;
    detail::AppendRecord(e);
    std::fprintf(stderr, "quorvel script: %s\n", qPrintable(message));
    std::fflush(stderr);
    std::fflush(stdout);
    // Skips exit handlers and destructors, which could hang while the GUI thread is stuck.
    // Buffered output would be lost with them, hence the flushes above.
    std::_Exit(kExitFailed);
}

void Watchdog::Run()
{
    std::unique_lock lk(m_);
    // The deadline is looked at afresh after every wake-up, because Arm may have moved it, Disarm
    // may have cleared it, or the wake-up may have had no cause.
    for (;;) {
        if (!deadline_) {
            cv_.wait(lk);
            continue;
        }
        if (SteadyClock::now() < *deadline_) {
            cv_.wait_until(lk, *deadline_);
            continue;
        }
        const QString message = message_;
        const int line = line_;
        // Die writes the record and the output, so the lock is let go first; otherwise a GUI
        // thread in Update or Disarm would block on it.
        lk.unlock();
        Die(message, line);
    }
}

void ScheduleTurn();

// What a step's callbacks see of the run. It holds the step by reference, so the step must outlive
// it; the target lives in the Runner and carries over from step to step.
class Context : public ScriptContext {
public:
    explicit Context(const ScriptStep& step) : step_(step) {}
    const ScriptStep& Step() const override { return step_; }
    QWidget* Target() const override { return R().target; }
    void SetTarget(QWidget* window) override { R().target = window; }
    QWidget* Control(const QString& id) const override
    {
        bool ok = false;
        const int n = id.toInt(&ok);
        QWidget* t = Target();
        if (!ok || !t) return nullptr;
        // A sheet's pages may use the same ids: the control on the page shown wins.
        const auto all = t->findChildren<QWidget*>(QString::number(n));
        for (QWidget* w : all)
            if (w->isVisibleTo(t)) return w;
        // With no visible match the first hidden one is returned, so a caller that needs a visible
        // control must check for itself.
        return all.isEmpty() ? nullptr : all.front();
    }
    // Kept for the time-out message: Waiting puts it ahead of the list of open windows.
    void Saw(const QString& what) override { seen_ = what; }
    [[noreturn]] void Fail(const QString& what) override { Die(Where(&step_) + ": " + what, step_.line); }
    void Print(const QString& line) override
    {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    QString ShotFolder() const override { return R().shots; }
    QWidget* MainWindow() const override { return R().main; }
    const QString& Seen() const { return seen_; }

private:
    const ScriptStep& step_;
    QString seen_;
};

void RecordStep(const ScriptStep& step, const QStringList& args)
{
    RecordEntry e;
    e.kind = "step";
    e.text = step.name;
    e.args = args;
    e.line = step.line;
    e.onGuiThread = true;
    if (QWidget* t = R().target) e.caption = t->objectName();
    detail::AppendRecord(e);
}

// A typed text goes into the record as "(hidden)" when its edit hides it.
QStringList RecordedArgs(const ScriptStep& step, Context& ctx)
{
    QStringList args = step.args;
    if (step.name == "text" && args.size() > 1) {
        // The control is looked up while the step is being taken, before its action runs, so the
        // edit's echo mode is the one in force before the text is entered.
        if (auto* edit = qobject_cast<QLineEdit*>(ctx.Control(args[0])); edit && edit->echoMode() != QLineEdit::Normal)
            args[1] = QStringLiteral("(hidden)");
    }
    return args;
}

// Harmless when nothing is being waited for; the timer does not exist until the first unmet wait.
void StopWaiting()
{
    Runner& r = R();
    r.waitingOn = std::size_t(-1);
    r.dog.Disarm();
    if (r.poll) r.poll->stop();
}

// A step that is met: recorded, and the script moves past it.
void Take(const ScriptStep& step, Context& ctx)
{
    StopWaiting();
    RecordStep(step, RecordedArgs(step, ctx));
    ++R().next;
}

void Waiting(const ScriptStep& step, const Context& ctx)
{
    Runner& r = R();
    const QString seen = ctx.Seen().isEmpty() ? QString() : ctx.Seen() + "; ";
    const QString message = QStringLiteral("%1: not there after %2 s (%3windows: %4)")
                                .arg(Where(&step))
                                .arg(double(r.timeout.count()) / 1000.0)
                                .arg(seen, detail::OpenWindows());
    // The first unmet check of a step sets its deadline, and later checks only refresh the
    // message. With a 60 s time-out, a step first found unmet at 10 s is overdue at 70 s, however
    // often it is polled.
    if (r.waitingOn != r.next) {
        r.waitingOn = r.next;
        r.dog.Arm(SteadyClock::now() + r.timeout, message, step.line);
    } else {
        r.dog.Update(message);
    }
    if (!r.poll) {
        r.poll = new QTimer(QCoreApplication::instance());
        r.poll->setInterval(kPollMs);
        // Goes through the queue and not straight to Turn, so a tick and a turn already requested
        // merge into one.
        QObject::connect(r.poll, &QTimer::timeout, [] { ScheduleTurn(); });
    }
    if (!r.poll->isActive()) r.poll->start();
}

// Takes the steps that are ready, up to the first action (posted) or unmet wait.
void Turn()
{
    Runner& r = R();
    if (!r.active || r.failed || r.inTurn) return;
    r.inTurn = true;
    while (r.next < r.steps.size()) {
        const ScriptStep& step = r.steps[r.next];
        std::optional<ScriptStepType> type = TypeOf(step.name);
        Context ctx(step);
        if (!type) ctx.Fail(QStringLiteral("no such step"));
        // A type without a readiness check is taken at once.
        if (type->ready && !type->ready(ctx)) {
            Waiting(step, ctx);
            r.inTurn = false;
            return;
        }
        Take(step, ctx);
        if (type->act) {
            // The action is posted and the turn ends first. If it ran here, a modal loop inside it
            // would find inTurn set and the script could not go on to the steps that deal with
            // that dialog. The action and step are captured by value because this turn's locals
            // are gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [act = type->act, copy = step] {
                    // The next turn is queued first, so a loop that the action opens runs it.
                    ScheduleTurn();
                    Context c(copy);
                    act(c);
                },
                Qt::QueuedConnection);
            r.inTurn = false;
            return;
        }
    }
    StopWaiting();
    r.inTurn = false;
}

void AtExit();

// Hosts leave with _Exit once their loop ends, past the exit handlers: the end of the loop is the end.
void WatchQuit()
{
    Runner& r = R();
    auto* app = QCoreApplication::instance();
    // Called again from several places because the application object may not exist yet when the
    // script is loaded; the connection is made just once.
    if (r.watchingQuit || !app) return;
    r.watchingQuit = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { AtExit(); });
}

void ScheduleTurn()
{
    Runner& r = R();
    if (!r.active || r.failed || r.turnQueued || !QCoreApplication::instance()) return;
    WatchQuit();
    r.turnQueued = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // Cleared before the turn, so a request made while it runs queues another one and is
            // not lost.
            R().turnQueued = false;
            Turn();
        },
        Qt::QueuedConnection);
}

// A program that ends with steps left did not do what the script expected.
void AtExit()
{
    Runner& r = R();
    // Runs for both aboutToQuit and the normal exit handlers. With every step taken it does
    // nothing, so the program keeps its own exit status.
    if (!r.active || r.failed) return;
    if (const ScriptStep* step = Current()) Die(Where(step) + ": the program ended before this step", step->line);
}

void Load()
{
    Runner& r = R();
    const QByteArray path = qgetenv("QUORVEL_UI_SCRIPT");
    // Without a script active stays false, and the entry points below then leave the program's
    // behaviour alone.
    if (path.isEmpty()) return;
    r.file = QString::fromLocal8Bit(path);
    QFile f(r.file);
    QString error;
    if (!f.open(QIODevice::ReadOnly))
        error = QStringLiteral("cannot read it: ") + f.errorString();
    else
        ParseScriptText(QString::fromUtf8(f.readAll()), &r.steps, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "quorvel script: cannot use the script %s: %s\n", path.constData(), qPrintable(error));
        std::fflush(stderr);
        std::_Exit(kExitBadScript);
    }
    bool ok = false;
    double seconds = qEnvironmentVariable("QUORVEL_UI_TIMEOUT").toDouble(&ok);
    // "2.5" gives 2500 ms; a missing value, a word, zero or a negative number gives the default of
    // 60 s.
    if (!ok || seconds <= 0) seconds = kDefaultTimeoutSeconds;
    r.timeout = std::chrono::milliseconds(qint64(seconds * 1000));
    r.shots = qEnvironmentVariable("QUORVEL_UI_SHOTS");
    // Falls back to the folder of the record file, and without a record to the current folder.
    if (r.shots.isEmpty()) {
        const QString record = qEnvironmentVariable("QUORVEL_UI_RECORD");
        r.shots = record.isEmpty() ? QDir::currentPath() : QFileInfo(record).absolutePath();
    }
    r.active = true;
    std::atexit(AtExit);
}

void EnsureLoaded()
{
    // A second thread that arrives during the load waits here until it is done, so neither goes on
    // with half a script.
    std::call_once(R().loaded, Load);
    if (R().active && OnGuiThread()) WatchQuit();
}

}  // namespace

// ---- the file

bool ParseScriptText(const QString& text, std::vector<ScriptStep>* out, QString* error)
{
    // Steps from the lines before the bad one stay in out, so a caller must not use them after
    // false. The error pointer may be null, but out may not.
    auto fail = [&](int line, const QString& why) {
        if (error) *error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return false;
    };
    const QStringList lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QStringList words;
        QString word;
        // Kept apart from quoted so that "" counts as an empty word. Quotes may also start inside
        // a word: ab"c d"e is the single word abc de.
        bool inWord = false, quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (quoted) {
                if (c == '"') {
                    quoted = false;
                } else if (c == '\\' && i + 1 < line.size()) {
                    // Inside quotes \n is a line break, and any other character after a backslash
                    // stands for itself, so a quoted path needs "C:\\new". Outside quotes a
                    // backslash is an ordinary character.
                    const QChar e = line[++i];
                    word += e == 'n' ? QChar('\n') : e;
                } else {
                    word += c;
                }
            } else if (c == '"') {
                quoted = inWord = true;
            } else if (c == ' ' || c == '\t') {
                if (inWord) words << word;
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (quoted) return fail(n + 1, QStringLiteral("a quote is not closed"));
        if (inWord) words << word;
        ScriptStep step;
        step.line = n + 1;
        // There is at least one word here, since blank lines were passed over above.
        step.name = words.takeFirst();
        step.args = words;
        std::optional<ScriptStepType> type = TypeOf(step.name);
        if (!type) return fail(n + 1, QStringLiteral("unknown step \"%1\"").arg(step.name));
        const int count = int(step.args.size());
        // A negative maxArgs means no upper limit.
        if (count < type->minArgs || (type->maxArgs >= 0 && count > type->maxArgs))
            return fail(n + 1,
                        QStringLiteral("\"%1\" takes %2 to %3 words, not %4")
                            .arg(step.name)
                            .arg(type->minArgs)
                            .arg(type->maxArgs < 0 ? QStringLiteral("any number of") : QString::number(type->maxArgs))
                            .arg(count));
        if (type->check) {
            const QString why = type->check(step.args);
            if (!why.isEmpty()) return fail(n + 1, why);
        }
        out->push_back(std::move(step));
    }
    return true;
}

// Register before the script is loaded: the parser refuses unknown names, and Load then ends the
// process. A name already in the table, built-in ones included, is replaced.
void RegisterScriptStep(const QString& name, ScriptStepType type)
{
    Types& t = StepTypes();
    std::lock_guard lk(t.m);
    t.byName[name] = std::move(type);
}

// ---- the program's calls

bool StartScript(QWidget* mainWindow)
{
    EnsureLoaded();
    Runner& r = R();
    if (!r.active) return false;
    r.main = mainWindow;
    // A target chosen before this call is kept.
    if (!r.target) r.target = mainWindow;
    ScheduleTurn();
    return true;
}

void ScriptShown(QWidget* dialog)
{
    if (!dialog || !OnGuiThread()) return;
    EnsureLoaded();
    Runner& r = R();
    if (!r.active || r.failed) return;
    // A dialog shown again moves to the end and so counts as the newest for TopDialog; deleted
    // ones are dropped on the way.
    std::erase_if(r.shown, [dialog](const QPointer<QWidget>& w) { return !w || w == dialog; });
    r.shown.emplace_back(dialog);
    const ScriptStep* step = Current();
    // The step waiting its turn must name this very dialog by its object name. The step is not
    // taken here but in the turn queued below.
    const bool expected = step && (step->name == "dialog" || step->name == "window") && !step->args.isEmpty() &&
                          step->args[0] == dialog->objectName();
    if (!expected)
        Die(QStringLiteral("%1: unexpected dialog %2 \"%3\"")
                .arg(Where(step), dialog->objectName(), dialog->windowTitle()),
            step ? step->line : 0);
    ScheduleTurn();
}

void SetSettled(bool settled)
{
    Runner& r = R();
    r.settled = settled;
    auto* app = QCoreApplication::instance();
    // Posted because the caller may be on another thread, while the turn flags are plain fields
    // without a lock.
    if (app && r.active)
        QMetaObject::invokeMethod(
            app, [] { ScheduleTurn(); }, Qt::QueuedConnection);
}

bool IsScriptRunning()
{
    Runner& r = R();
    // Turns false as soon as the last step is taken, even if its action is still queued.
    return r.active && !r.failed && r.next < r.steps.size();
}

// ---- inside platform/ui

bool detail::ScriptFromEnvironment() { return !qgetenv("QUORVEL_UI_SCRIPT").isEmpty(); }

namespace {

// A box may reach the GUI thread ahead of the queued turn that would have taken the waits
// already met (a dialog whose worker starts as it opens): those waits are taken first.
void TakeMetWaits()
{
    Runner& r = R();
    if (r.inTurn) return;
    while (r.next < r.steps.size()) {
        const ScriptStep& step = r.steps[r.next];
        if (step.name == "answer") return;
        std::optional<ScriptStepType> type = TypeOf(step.name);
        // Steps with an action are left to Turn, which posts them; running past one here would
        // skip its effect.
        if (!type || !type->ready || type->act) return;
        Context ctx(step);
        if (!type->ready(ctx)) return;
        Take(step, ctx);
    }
}

}  // namespace

// Gives the script's answer for a box, or nothing when no script is active or an unanswered entry
// is not of a box kind. An unanswered box ends the run, since nobody is there to close it.
std::optional<QString> detail::ScriptAnswerFor(RecordEntry& entry)
{
    EnsureLoaded();
    Runner& r = R();
    if (!r.active || r.failed) return std::nullopt;
    TakeMetWaits();
    const ScriptStep* step = Current();
    // The words are the kind, the answer and an optional piece of the text: answer prompt Bob Name
    // fits a prompt whose text contains "Name", and returns "Bob".
    const bool mine = step && step->name == "answer" && step->args.value(0) == entry.kind &&
                      (step->args.size() < 3 || entry.text.contains(step->args[2]));
    if (mine) {
        entry.line = step->line;
        const QString answer = step->args.value(1);
        // The step is passed without a record entry of its own; the caller's entry has been given
        // the step's line instead.
        StopWaiting();
        ++r.next;
        ScheduleTurn();
        return answer;
    }
    if (detail::IsBoxKind(entry.kind)) {
        const QString what = entry.kind == "messagebox" ? QStringLiteral("message box") : entry.kind;
        Die(QStringLiteral("%1: unexpected %2 \"%3\" (%4)").arg(Where(step), what, entry.text, entry.caption),
            step ? step->line : 0);
    }
    return std::nullopt;
}

QWidget* detail::TopDialog()
{
    Runner& r = R();
    // Searched from the newest back, so a dialog hidden but not deleted gives way to the one below
    // it.
    for (auto it = r.shown.rbegin(); it != r.shown.rend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return nullptr;
}

bool detail::Settled() { return R().settled; }

QString detail::OpenWindows()
{
    // Widgets need a QApplication; with a plain core application there is no window list to ask
    // for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return QStringLiteral("none");
    QStringList parts;
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        // A window without an object name goes by its class name, so it still shows up in a
        // time-out message.
        QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        parts << QStringLiteral("%1 \"%2\"%3").arg(name, w->windowTitle(), w == modal ? " (modal)" : "");
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(", ");
}

}  // namespace quorvel::ui
