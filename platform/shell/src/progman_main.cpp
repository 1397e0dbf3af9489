// progman: the shell's Program Manager, as far as setup programs talk to it.
//   progman serve [--maximized] [--no-execute-ack] [--die-at K] [--refuse COMMAND]
//   progman groups
//   progman log
// serve answers the "PROGMAN" DDE service from a window of class "Progman",
// keeps its groups under <root>/progman/ and prints "ready", then each event
// it logs; groups and log print what the files hold, with or without a server
// running.
#include "quorvel/shell/progman.h"

#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/dde.h"
#include "quorvel/ui/display.h"
#include "quorvel/ui/xwindow.h"
#include "quorvel/core/hex.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorvel::ui;
using quorvel::shell::ProgmanState;

namespace {

constexpr int kUsage = 2;
constexpr int kBadFile = 3;
constexpr int kNoWindow = 4;

fs::path Folder() { return quorvel::machine::Root() / "progman"; }
fs::path GroupsFile() { return Folder() / "groups"; }
fs::path LogFile() { return Folder() / "log"; }

// Our files hold a few lines: more is no file of ours (a device read to no end).
constexpr std::uint64_t kMostBytes = std::uint64_t(16) << 20;

// A file of ours whole: "" when there is none yet, nullopt with *error
// ("PATH: CAUSE") when it does not read.
std::optional<std::string> ReadOurs(const fs::path& p, std::string* error)
{
    return quorvel::file::ReadHostFileIfAny(p, error, kMostBytes);
}

// The saved groups; an absent file is no groups, a damaged one is an error.
std::optional<ProgmanState> LoadGroups(std::string* error)
{
    std::error_code ec;
    if (fs::symlink_status(GroupsFile(), ec).type() == fs::file_type::not_found) return ProgmanState{};
    std::optional<std::string> bytes = quorvel::file::ReadHostFile(GroupsFile(), error, kMostBytes);
    if (!bytes) return std::nullopt;
    std::optional<ProgmanState> state = quorvel::shell::ReadProgmanGroups(*bytes);
    if (!state) *error = GroupsFile().string() + ": not a groups file (it does not read)";
    return state;
}

// One event a line: control bytes of a received text are shown as \xNN.
std::string Printable(std::string_view t)
{
    std::string out;
    for (char c : t) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            quorvel::AppendHex(out, u);
        } else {
            out += c;
        }
    }
    return out;
}

// Appends to the log; false with *error when it cannot be written. A
// server checks this before it starts, and empties the log only once it runs.
bool AppendLog(std::string_view text, std::string* error)
{
    return quorvel::file::AppendHostFile(LogFile(), text, error);
}

// Each event goes to the log file, and to standard output after "ready" for whoever started us.
void Log(const std::string& line)
{
    static bool told = false;
    std::string error;
    if (!AppendLog(line + '\n', &error) && !told) {
        std::fprintf(stderr, "progman: %s\n", error.c_str());
        told = true;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    return QString::fromLatin1(a.data(), qsizetype(a.size()))
               .compare(QString::fromLatin1(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

const char* RequestName(XRequest r)
{
    switch (r) {
        case XRequest::Enable: return "enable";
        case XRequest::Disable: return "disable";
        case XRequest::BringToTop: return "top";
        case XRequest::Restore: return "restore";
        case XRequest::Maximize: return "maximize";
    }
    return "unknown";
}

// A group file's Windows path must name a file in a folder that exists.
bool UsableGroupPath(const std::string& windowsPath)
{
    std::optional<fs::path> host = quorvel::file::HostPath(windowsPath);
    std::error_code ec;
    return host && !host->filename().empty() && fs::is_directory(host->parent_path(), ec) &&
           !fs::is_directory(*host, ec);
}

struct Options {
    bool maximized = false;
    bool noExecuteAck = false;
    int dieAt = 0;
    std::string refuse;
};

class ProgmanWindow : public QWidget, public CWnd {
public:
    ProgmanWindow(ProgmanState state, Options options) : CWnd(this), state_(std::move(state)), options_(options)
    {
        setWindowTitle("Program Manager");
        auto* layout = new QVBoxLayout(this);
        tree_ = new QTreeWidget(this);
        tree_->setHeaderLabels({"Group or item", "Command", "Icon"});
        layout->addWidget(tree_);
        resize(640, 480);
        Fill();
    }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        const HWND client = HWND(wParam);
        switch (msg) {
            case WM_DDE_INITIATE: Initiate(client, lParam); break;
            case WM_DDE_EXECUTE: Execute(client, reinterpret_cast<const char*>(lParam)); break;
            case WM_DDE_TERMINATE:
                Log("terminate");
                PostXMessage(client, WM_DDE_TERMINATE, XHandleOf(this), 0);
                break;
            default: break;
        }
        return 0;
    }

private:
    void Initiate(HWND client, LPARAM lParam)
    {
        const QString app = GlobalGetAtomName(ATOM(lParam & 0xFFFF));
        const QString topic = GlobalGetAtomName(ATOM((lParam >> 16) & 0xFFFF));
        if (app.compare("PROGMAN", Qt::CaseInsensitive) != 0 || topic.compare("PROGMAN", Qt::CaseInsensitive) != 0)
            return;  // another service's conversation
        Log("initiate " + app.toStdString() + ' ' + topic.toStdString());
        PostXMessage(client, WM_DDE_ACK, XHandleOf(this), lParam);
    }

    void Execute(HWND client, const char* bytes)
    {
        const std::string text = bytes ? bytes : "";
        if (++executes_ == options_.dieAt) {
            QCoreApplication::exit(1);  // before answering
            return;
        }
        if (options_.noExecuteAck) {
            Log("execute " + Printable(text) + " unanswered");
            return;
        }
        std::vector<quorvel::shell::ProgmanCommand> commands = quorvel::shell::ParseProgmanCommands(text);
        ProgmanState next = state_;
        bool ok = !commands.empty();
        for (const auto& c : commands) {
            if (!ok) break;
            ok = !(!options_.refuse.empty() && SameNoCase(c.name, options_.refuse)) &&
                 quorvel::shell::ApplyProgmanCommand(next, c, UsableGroupPath);
        }
        // A change that cannot be kept is refused: the groups stay as they were.
        std::string error;
        if (ok && !WriteGroupFiles(state_, next, &error)) ok = false;
        if (ok && !quorvel::file::WriteHostFile(GroupsFile(), quorvel::shell::WriteProgmanGroups(next), &error))
            ok = false;
        if (ok) {
            DeleteGoneGroupFiles(state_, next);
            state_ = std::move(next);
            Fill();
        } else if (!error.empty()) {
            std::fprintf(stderr, "progman: %s\n", error.c_str());
        }
        // Logged before the answer, so whoever waits for the answer finds the line.
        Log("execute " + Printable(text) + (ok ? " ack" : " nack"));
        PostXMessage(client, WM_DDE_ACK, XHandleOf(this), PackDDElParam(WM_DDE_ACK, ok ? kDdeAck : 0, 0));
    }

    static const quorvel::shell::ProgmanGroup* GroupOfFile(const ProgmanState& s, const std::string& file)
    {
        for (const auto& g : s.groups)
            if (!g.file.empty() && SameNoCase(g.file, file)) return &g;
        return nullptr;
    }

    // Each group with a file has it written as it is now; false (with *error)
    // at the first that cannot be.
    static bool WriteGroupFiles(const ProgmanState& before, const ProgmanState& after, std::string* error)
    {
        for (const auto& g : after.groups) {
            if (g.file.empty()) continue;
            const auto* old = GroupOfFile(before, g.file);
            if (old && *old == g) continue;
            ProgmanState one;
            one.groups.push_back(g);
            if (!quorvel::file::SaveAtomically(g.file.c_str(), quorvel::shell::WriteProgmanGroups(one))) {
                *error = "cannot write the group file " + g.file + " (error " + std::to_string(GetLastError()) + ")";
                return false;
            }
        }
        return true;
    }

    // A file no group names any more goes.
    static void DeleteGoneGroupFiles(const ProgmanState& before, const ProgmanState& after)
    {
        for (const auto& g : before.groups)
            if (!g.file.empty() && !GroupOfFile(after, g.file)) DeleteFile(g.file.c_str());
    }

    void Fill()
    {
        tree_->clear();
        for (const auto& g : state_.groups) {
            auto* group = new QTreeWidgetItem(tree_, {QString::fromLocal8Bit(g.name.c_str())});
            for (const auto& it : g.items)
                new QTreeWidgetItem(
                    group, {QString::fromLocal8Bit(it.title.c_str()), QString::fromLocal8Bit(it.command.c_str()),
                            QString::fromLocal8Bit(it.icon.c_str())});
        }
        tree_->expandAll();
    }

    ProgmanState state_;
    Options options_;
    int executes_ = 0;
    QTreeWidget* tree_ = nullptr;
};

int Serve(int argc, char** argv)
{
    Options o;
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--maximized") {
            o.maximized = true;
        } else if (a == "--no-execute-ack") {
            o.noExecuteAck = true;
        } else if (a == "--die-at" && i + 1 < argc) {
            char* end = nullptr;
            const long k = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || k < 1 || k > 1000000) {
                std::fprintf(stderr, "progman serve: --die-at takes a count from 1 to 1000000, not %s\n", argv[i]);
                return kUsage;
            }
            o.dieAt = int(k);
        } else if (a == "--refuse" && i + 1 < argc) {
            o.refuse = argv[++i];
        } else {
            std::fprintf(stderr, "progman serve: unknown option %s\n", argv[i]);
            return kUsage;
        }
    }
    if (!quorvel::ui::RequireDisplay("progman serve")) return kUsage;
    std::string error;
    std::optional<ProgmanState> state = LoadGroups(&error);
    if (!state) {
        std::fprintf(stderr, "progman: %s; it is left as it is\n", error.c_str());
        return kBadFile;
    }
    // The log must take this run's events: checked now (nothing made yet, a
    // window may still fail to come), emptied once the server runs.
    std::error_code ec;
    fs::create_directories(Folder(), ec);
    const bool logged = fs::symlink_status(LogFile(), ec).type() != fs::file_type::not_found;
    if (logged ? !AppendLog("", &error) : ::access(Folder().c_str(), W_OK | X_OK) != 0) {
        if (!logged) error = LogFile().string() + ": " + quorvel::file::ErrnoText(errno);
        std::fprintf(stderr, "progman: %s\n", error.c_str());
        return kBadFile;
    }

    QApplication app(argc, argv);
    ProgmanWindow w(std::move(*state), o);
    if (o.maximized)
        w.showMaximized();
    else
        w.show();
    // Found, and "ready", once the window's first paint is behind it, so the first caller is answered at once.
    QTimer::singleShot(0, &w, [&w] {
        if (!RegisterXWindow(&w, "Progman", "Program Manager",
                             [](XRequest r) { Log(std::string("request ") + RequestName(r)); })) {
            std::fprintf(stderr, "progman: cannot register its window under %s\n", qPrintable(RuntimeFolder()));
            QCoreApplication::exit(kNoWindow);
            return;
        }
        // A log of this server's run.
        if (::truncate(LogFile().c_str(), 0) != 0)
            std::fprintf(stderr, "progman: %s: %s\n", LogFile().c_str(), quorvel::file::ErrnoText(errno).c_str());
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}

int PrintGroups()
{
    std::string error;
    std::optional<ProgmanState> state = LoadGroups(&error);
    if (!state) {
        std::fprintf(stderr, "progman: %s\n", error.c_str());
        return kBadFile;
    }
    for (const auto& g : state->groups) {
        std::printf("%s | %s | %d\n", Printable(g.name).c_str(), Printable(g.file).c_str(), g.show);
        for (const auto& it : g.items)
            std::printf("  %s | %s | %s | %s\n", Printable(it.command).c_str(), Printable(it.title).c_str(),
                        Printable(it.icon).c_str(), Printable(it.index).c_str());
    }
    return 0;
}

// The last server run's log; none yet is an empty one.
int PrintLog()
{
    std::string error;
    std::optional<std::string> log = ReadOurs(LogFile(), &error);
    if (!log) {
        std::fprintf(stderr, "progman: %s\n", error.c_str());
        return kBadFile;
    }
    std::fwrite(log->data(), 1, log->size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string_view verb = argc > 1 ? argv[1] : "";
    if (verb == "serve") return quorvel::file::FinishStandardOutput("progman", Serve(argc, argv));
    if (verb == "groups" && argc == 2) return quorvel::file::FinishStandardOutput("progman", PrintGroups());
    if (verb == "log" && argc == 2) return quorvel::file::FinishStandardOutput("progman", PrintLog());
    std::fprintf(stderr,
                 "usage: progman serve [--maximized] [--no-execute-ack] [--die-at K] [--refuse COMMAND]\n"
                 "       progman groups\n"
                 "       progman log\n");
    return kUsage;
}
