// printhost: stands for the print-time host that loads the dialog library.
// It owns the application, loads the library by its Windows path, finds each
// export and runs its subcommands one after another from inside its running
// event loop, printing one line for each:
//     printhost [--library PATH] [--grab DIR] COMMAND [ARGS] [COMMAND [ARGS]]...
//     settings                        stored language and both time-outs
//     register [mp]                   TRUE or FALSE
//     duplex step= lang= orient= source= selector= turn= style= owner= flags=
//     manual-feed lang= source= owner= flags=
//                                     result, template, picture, texts of 5100,
//                                     5101, 1035 and 1036, the active window
//     raw|memfull|diskfull lang= title= owner=
//                                     result, template, elapsed milliseconds
//     quit-after MS CODE              ends the loop with CODE MS ms later
// owner= is 0 (default), a number, or host (a visible window of the host's own).
// The host exits with its loop's code.
#include "settings.h"
#include "wistal.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/devmode.h"
#include "quorvel/core/locale.h"
#include "quorvel/ui/display.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using quorvel::ui::CWnd;
using quorvel::ui::FindControl;

const char kDefaultLibrary[] = "C:\\WINDOWS\\SYSTEM\\WISTAL.DLL";
// A loop ended by quit-after may return the same numbers, so a caller tells the cases apart by the
// output. A missing display also counts as a usage failure.
enum : int {
    kExitUsage = 2,
    kExitLoad = 1,
};

// Filled by main's parser. Option names are not checked: an unknown one is ignored, and a repeated
// one keeps its last value.
struct Command {
    std::string name;
    std::vector<std::string> words;  // bare words (mp, the numbers of quit-after)
    std::map<std::string, std::string> options;
};

// main refuses to start the host while one of these is null, so Run calls them without a test.
struct Exports {
    OpenDuplexDlgFn duplex = nullptr;
    OpenDuplexDlgMPFn manualFeed = nullptr;
    WarningDialogFn raw = nullptr, memfull = nullptr, diskfull = nullptr;
    RegisterBitmapControlFn reg = nullptr, regMP = nullptr;
};

// What the host saw of the dialogs shown during one call.
struct Seen {
    // Counts every template dialog shown during the call; the other fields describe the last one.
    // A dash in template or picture means that none was seen.
    int shown = 0;
    QString templateId = "-";
    QString picture = "-";
    QString title;
    std::map<int, QString> texts;
    QString active = "none";
};

// QWidget comes first among the bases so that it is constructed before CWnd receives the pointer.
// The CWnd side supplies the handle that owner=host passes to the library.
class HostWindow : public QWidget, public CWnd {
public:
    HostWindow() : CWnd(this)
    {
        setObjectName("printhost");
        setWindowTitle("printhost");
        setGeometry(60, 60, 640, 420);
    }
};

// Template dialogs carry their template id as object name, so "101" passes, while "printhost" and
// an empty name fail.
bool IsTemplateDialog(QWidget* w)
{
    bool numeric = false;
    w->objectName().toInt(&numeric);
    return w->isWindow() && numeric;
}

// Keeps a text on the one output line of its command: a, quote, b, line feed becomes "a\"b\n" with
// the outer quotes added.
QString Escaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += QString('\\') + c;
        else
            out += c;
    }
    return '"' + out + '"';
}

class Host : public QObject {
public:
    Host(Exports e, std::deque<Command> commands, QString grab)
        : exports_(e), commands_(std::move(commands)), grab_(std::move(grab))
    {}

    // Only posts the first command; it runs once main has entered the event loop.
    void Start() { Queue(); }

    // Watches every dialog the library shows.
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // Installed on the application, so it gets the events of all its objects, not just
        // windows. It returns false on every path: it watches and holds nothing back.
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || !w->isWindow()) return false;
        // The window that was last activated while a dialog was up.
        if (e->type() == QEvent::WindowActivate && showing_) seen_.active = Name(w);
        if (!IsTemplateDialog(w)) return false;
        if (e->type() == QEvent::Show) {
            showing_ = w;
            // A first value from the moment of showing; a later WindowActivate replaces it. A
            // dialog shown without activation can thus leave "host" here.
            seen_.active = Name(QApplication::activeWindow());
            ++seen_.shown;
            seen_.templateId = w->objectName();
            seen_.title = w->windowTitle();
            seen_.picture = "-";
            // The picture control is recognised by its dynamic property "picture". "none" means
            // there is such a control with an empty picture, "-" that there is no such control.
            for (QWidget* c : w->findChildren<QWidget*>()) {
                QVariant p = c->property("picture");
                if (p.isValid()) seen_.picture = p.toString().isEmpty() ? "none" : p.toString();
            }
            // Cleared for each dialog, so a second one in the same call does not inherit texts
            // from the first.
            seen_.texts.clear();
            for (int id : {5100, 5101, 1035, 1036}) {
                QWidget* c = FindControl(w, id);
                if (auto* l = qobject_cast<QLabel*>(c)) seen_.texts[id] = l->text();
                if (auto* b = qobject_cast<QAbstractButton*>(c)) seen_.texts[id] = b->text();
            }
            // The counter runs over all commands, so file names sort in the order of showing:
            // 01-101.png, then 02-181.png.
            if (!grab_.isEmpty()) {
                QString file =
                    QDir(grab_).filePath(QString("%1-%2.png").arg(++grabs_, 2, 10, QChar('0')).arg(w->objectName()));
                if (!w->grab().save(file)) std::fprintf(stderr, "printhost: cannot write %s\n", qPrintable(file));
            }
            // The dialog waits for its user: a script's settled step may go on.
            quorvel::ui::SetSettled(true);
        } else if (e->type() == QEvent::Hide && showing_ == w) {
            // Only the dialog being watched ends the state; hiding another window leaves it alone.
            showing_ = nullptr;
            quorvel::ui::SetSettled(false);
        }
        return false;
    }

private:
    // Null is tested first, then the host's window, so IsTemplateDialog gets a real widget.
    QString Name(QWidget* w) const
    {
        if (!w) return "none";
        if (w == hostWindow_) return "host";
        return IsTemplateDialog(w) ? "dialog" : "other";
    }

    void Queue()
    {
        // Posted rather than called, so each command starts from the event loop with the one
        // before fully returned, and the stack does not grow with the number of commands.
        QMetaObject::invokeMethod(
            this, [this] { RunNext(); }, Qt::QueuedConnection);
    }

    void RunNext()
    {
        // Between commands no dialog waits for a user, so a script's settled step must hold until
        // the next one is shown.
        quorvel::ui::SetSettled(false);
        if (commands_.empty()) {
            // With quit-after pending the loop keeps running, so that its timer ends it with the
            // requested code rather than 0.
            if (!quitPending_) QCoreApplication::exit(0);
            return;
        }
        // A copy, because pop_front destroys the element while the command is still needed, and
        // with owner=host it is needed after this function has returned.
        Command c = commands_.front();
        commands_.pop_front();
        if (Option(c, "owner") == "host") {
            // The next command is queued inside the callback, after Run; queued here, it could
            // overtake the one still waiting for the window.
            ShowHostWindow([this, c] {
                Run(c);
                Queue();
            });
            return;
        }
        Run(c);
        Queue();
    }

    // Runs `then` once the host's window is shown and active.
    void ShowHostWindow(std::function<void()> then)
    {
        // Made once and never hidden again, so it stays on screen for later commands, even those
        // without owner=host.
        if (!hostWindow_) hostWindow_ = new HostWindow;
        hostWindow_->show();
        hostWindow_->activateWindow();
        auto* poll = new QTimer(this);
        auto started = std::chrono::steady_clock::now();
        // Activation comes from the window system some time after the request, hence the polling.
        // After 10 seconds the command runs anyway, so a display that never activates the window
        // cannot hang the host.
        connect(poll, &QTimer::timeout, this, [this, poll, then, started] {
            bool active = QApplication::activeWindow() == hostWindow_;
            if (!active && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) return;
            // Deleted later, not at once, because the timer's connection holds the lambda now
            // running, with `then` inside it. The timer must stop before `then`: a dialog's nested
            // loop would otherwise let it fire again and run the command twice.
            poll->deleteLater();
            poll->stop();
            then();
        });
        poll->start(5);
    }

    // The fallback stands for a missing key only; "title=" gives an empty text.
    static std::string Option(const Command& c, const char* key, const char* fallback = "")
    {
        auto it = c.options.find(key);
        return it == c.options.end() ? fallback : it->second;
    }

    // Here an empty value takes the fallback too. Base 0 accepts the usual prefixes: 0x0804 is
    // hexadecimal, and 010 is octal 8.
    static DWORD Number(const Command& c, const char* key, DWORD fallback)
    {
        std::string v = Option(c, key);
        if (v.empty()) return fallback;
        return DWORD(std::strtoul(v.c_str(), nullptr, 0));
    }

    HWND Owner(const Command& c)
    {
        std::string o = Option(c, "owner", "0");
        // RunNext has shown the window before a command with owner=host gets here, so the handle
        // exists by then.
        if (o == "host") return hostWindow_ ? hostWindow_->GetSafeHwnd() : 0;
        return HWND(std::strtoull(o.c_str(), nullptr, 0));
    }

    // The caller owns the block and frees it after the export returns. LHND makes it movable and
    // zeroed: it must be locked for a pointer, and the fields not set here are 0.
    HLOCAL Devmode(const Command& c)
    {
        HLOCAL h = LocalAlloc(LHND, sizeof(DEVMODEA));
        auto* dm = static_cast<DEVMODEA*>(LocalLock(h));
        dm->dmSpecVersion = DM_SPECVERSION;
        dm->dmSize = sizeof(DEVMODEA);
        dm->dmFields = DM_ORIENTATION | DM_DEFAULTSOURCE;
        std::string orient = Option(c, "orient", "portrait");
        // Other words are read as numbers, so orient=3 passes 3 and tests a value outside the two
        // names; a word that is no number gives 0.
        dm->dmOrientation = orient == "portrait"    ? SHORT(DMORIENT_PORTRAIT)
                            : orient == "landscape" ? SHORT(DMORIENT_LANDSCAPE)
                                                    : SHORT(std::strtol(orient.c_str(), nullptr, 0));
        std::string source = Option(c, "source", "tray");
        dm->dmDefaultSource = source == "manual" ? SHORT(DMBIN_MANUAL)
                              : source == "tray" ? SHORT(DMBIN_AUTO)
                                                 : SHORT(std::strtol(source.c_str(), nullptr, 0));
        LocalUnlock(h);
        return h;
    }

    // Leaves out the host's window, so after a call a count above 0 shows that a dialog or other
    // window was left standing.
    int VisibleWindows() const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != hostWindow_) ++n;
        return n;
    }

    void PrintDialog(int result)
    {
        std::string line = "result=" + std::to_string(result) + " template=" + seen_.templateId.toStdString() +
                           " picture=" + seen_.picture.toStdString();
        // All four ids are printed every time, with "" for a control that was not there, so the
        // line keeps its shape.
        for (int id : {5100, 5101, 1035, 1036}) {
            auto it = seen_.texts.find(id);
            line += " " + std::to_string(id) + "=" +
                    Escaped(it == seen_.texts.end() ? QString() : it->second).toStdString();
        }
        line += " shown=" + std::to_string(seen_.shown) + " active=" + seen_.active.toStdString() +
                " windows=" + std::to_string(VisibleWindows());
        std::printf("%s\n", line.c_str());
        // Flushed at once, so a reader on a pipe sees the line while later commands still run.
        std::fflush(stdout);
    }

    void Run(const Command& c)
    {
        // Reset here, before the call, so the line printed afterwards shows this command's dialogs
        // only.
        seen_ = Seen{};
        const HWND owner = Owner(c);
        if (c.name == "settings") {
            // Read afresh by the host itself, not taken from the loaded library, which keeps the
            // values it read at attach.
            quorvel::duplexdlg::DialogSettings s = quorvel::duplexdlg::LoadDialogSettings();
            std::printf("%u %u %u\n", s.storedLanguage, s.rawTimeout, s.errTimeout);
        } else if (c.name == "register") {
            bool mp = !c.words.empty() && c.words[0] == "mp";
            BOOL r = mp ? exports_.regMP(nullptr) : exports_.reg(nullptr);
            std::printf("%s\n", r ? "TRUE" : "FALSE");
        } else if (c.name == "duplex") {
            // A zeroed record of the size the library expects, with just the three fields its
            // choice reads filled in: selector at 0x48, turn at 0x58, style at 0x101. They are
            // copied as bytes, since a byte buffer promises no alignment.
            std::vector<BYTE> record(512, 0);
            DWORD selector = Number(c, "selector", 0);
            WORD turn = WORD(Number(c, "turn", 0));
            std::memcpy(&record[0x48], &selector, sizeof selector);
            std::memcpy(&record[0x58], &turn, sizeof turn);
            // The option counts styles from 1, the record from 0: style=2 stores 1, and other
            // numbers store 0, the first style.
            record[0x101] = Number(c, "style", 1) == 2 ? 1 : 0;
            HLOCAL dm = Devmode(c);
            int r = exports_.duplex(0, owner, WORD(Number(c, "flags", 0)), Number(c, "step", 0),
                                    Number(c, "lang", 0x0804), dm, 0, record.data());
            LocalFree(dm);
            PrintDialog(r);
        } else if (c.name == "manual-feed") {
            HLOCAL dm = Devmode(c);
            int r = exports_.manualFeed(0, owner, WORD(Number(c, "flags", 0)), Number(c, "lang", 0x0804), dm, 0);
            LocalFree(dm);
            PrintDialog(r);
        } else if (c.name == "raw" || c.name == "memfull" || c.name == "diskfull") {
            WarningDialogFn fn = c.name == "raw"       ? exports_.raw
                                 : c.name == "memfull" ? exports_.memfull
                                                       : exports_.diskfull;
            // The export takes ANSI bytes and converts them back from the same code page for its
            // window title.
            std::string title = quorvel::codepage::FromUtf8(GetACP(), Option(c, "title", "printhost"));
            // Two clocks are read: GetTickCount is the one the library's time-out compares with,
            // the steady clock gives the time that really passed. They may differ, because waits
            // go through RealDuration.
            DWORD start = GetTickCount();
            auto real = std::chrono::steady_clock::now();
            int r = fn(owner, Number(c, "lang", 0x0804), 0, title.c_str());
            long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - real).count();
            std::printf("result=%d template=%s elapsed=%u real=%lld title=%s shown=%d windows=%d\n", r,
                        seen_.templateId.toStdString().c_str(), GetTickCount() - start, ms,
                        Escaped(seen_.title).toStdString().c_str(), seen_.shown, VisibleWindows());
        } else if (c.name == "quit-after") {
            long long ms = std::atoll(c.words[0].c_str());
            int code = std::atoi(c.words[1].c_str());
            // Set before the timer starts, so RunNext will not end the loop with 0 first. Commands
            // after this one run on while the timer counts.
            quitPending_ = true;
            auto real = std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(ms));
            // Ends the application's loop even while a dialog or warning waits in a loop of its
            // own.
            QTimer::singleShot(int(real.count()), Qt::PreciseTimer, [code] { QCoreApplication::exit(code); });
            std::printf("quit-after %lld %d\n", ms, code);
        }
        std::fflush(stdout);
    }

    Exports exports_;
    std::deque<Command> commands_;
    QString grab_;
    int grabs_ = 0;
    Seen seen_;
    // Both are QPointers: a window destroyed elsewhere reads as null instead of dangling.
    QPointer<HostWindow> hostWindow_;
    QPointer<QWidget> showing_;
    bool quitPending_ = false;
};

// Decides where a new command starts on the command line; all other words must belong to the
// command before.
bool IsCommand(const std::string& w)
{
    for (const char* c : {"settings", "register", "duplex", "manual-feed", "raw", "memfull", "diskfull", "quit-after"})
        if (w == c) return true;
    return false;
}

// Returns the exit code, so that main can report and leave in one statement.
int Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "printhost: %s\nusage: printhost [--library PATH] [--grab DIR] COMMAND [ARGS] [COMMAND [ARGS]]...\n",
                 why.c_str());
    return kExitUsage;
}

bool IsNumber(const std::string& s)
{
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtoll(s.c_str(), &end, 0);
    // The whole text must be consumed: "250" and "-1" pass, "12x" does not.
    return end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, whose constructor ends the process when it cannot reach a
    // display.
    if (!quorvel::ui::RequireDisplay("printhost")) return kExitUsage;
    QApplication app(argc, argv);
    // Dialogs come and go while the commands run: only the loop's end quits.
    QApplication::setQuitOnLastWindowClosed(false);

    std::string library = kDefaultLibrary;
    QString grab;
    std::deque<Command> commands;
    // The whole line is parsed before the library is loaded, so a mistake in the last word stops
    // the run before the first command.
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        if (w == "--library" || w == "--grab") {
            if (++i >= argc) return Usage(w + " needs a value");
            if (w == "--library")
                library = argv[i];
            else
                grab = QString::fromLocal8Bit(argv[i]);
            continue;
        }
        if (IsCommand(w)) {
            commands.push_back(Command{w, {}, {}});
            Command& c = commands.back();
            // "mp" is taken only directly after register; elsewhere it is an unexpected word.
            if (w == "register" && i + 1 < argc && std::string(argv[i + 1]) == "mp") c.words.push_back(argv[++i]);
            if (w == "quit-after") {
                // Both numbers are checked here because Run reads words[0] and words[1] without a
                // test.
                if (i + 2 >= argc || !IsNumber(argv[i + 1]) || !IsNumber(argv[i + 2]))
                    return Usage("quit-after needs MS and CODE");
                c.words = {argv[i + 1], argv[i + 2]};
                i += 2;
            }
            continue;
        }
        auto eq = w.find('=');
        // Options need a command before them that reads options, so "lang=1" as the first word or
        // after settings is refused.
        bool takesOptions = !commands.empty() && commands.back().name != "settings" &&
                            commands.back().name != "register" && commands.back().name != "quit-after";
        if (eq == std::string::npos || eq == 0 || !takesOptions) return Usage("unexpected " + w);
        // Split at the first equals sign only: title=a=b gives the title "a=b".
        commands.back().options[w.substr(0, eq)] = w.substr(eq + 1);
    }
    if (commands.empty()) return Usage("no command");
    // mkpath also succeeds for a folder that already exists.
    if (!grab.isEmpty() && !QDir().mkpath(grab)) return Usage("cannot make " + grab.toStdString());

    HMODULE lib = LoadLibrary(library.c_str());
    if (!lib) {
        std::printf("cannot load %s (error %u)\n", library.c_str(), GetLastError());
        return kExitLoad;
    }
    Exports e;
    // Reports a missing name and goes on, so one run lists all that are missing before the test
    // below gives up.
    auto find = [&](const char* name) {
        FARPROC p = GetProcAddress(lib, name);
        if (!p) std::printf("no export %s\n", name);
        return p;
    };
    e.duplex = reinterpret_cast<OpenDuplexDlgFn>(find("OpenDuplexDlg"));
    e.manualFeed = reinterpret_cast<OpenDuplexDlgMPFn>(find("OpenDuplexDlgMP"));
    e.raw = reinterpret_cast<WarningDialogFn>(find("RawWarningDialog"));
    e.memfull = reinterpret_cast<WarningDialogFn>(find("MemfullErrorDialog"));
    e.diskfull = reinterpret_cast<WarningDialogFn>(find("DiskFulErrorDialog"));
    e.reg = reinterpret_cast<RegisterBitmapControlFn>(find("FRegisterBitmapControl"));
    e.regMP = reinterpret_cast<RegisterBitmapControlFn>(find("FRegisterBitmapControlMP"));
    if (!e.duplex || !e.manualFeed || !e.raw || !e.memfull || !e.diskfull || !e.reg || !e.regMP) return kExitLoad;

    Host host(e, std::move(commands), grab);
    // Installed before the first command is posted, so that no dialog's Show event is missed.
    app.installEventFilter(&host);
    host.Start();
    int code = app.exec();
    app.removeEventFilter(&host);
    std::fflush(stdout);
    // The library stays loaded to the end, as a host keeps it; no unload order to race.
    std::_Exit(code);
}
