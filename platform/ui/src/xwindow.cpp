/*
 * Lets windows of separate processes find, message and query one another through one per-user
 * folder. A registered window binds a Unix datagram socket there and writes a JSON description
 * beside it; a search reads the descriptions, pings the sockets and deletes entries whose owner is
 * gone. Incoming datagrams are decoded in the receiver's event loop and passed on to the window.
 * The folder also holds line-based tables of handles, message names and atoms, changed under file
 * locks. SingleInstance uses the same sockets to hand a second copy's arguments to the first.
 */
#include "quorvel/ui/xwindow.h"

#include "quorvel/core/file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace quorvel::ui {
namespace {

constexpr UINT kFirstDynamic = 0xC000;
// Numbers are 0xC000 plus a line index, so 0x4000 lines end exactly at 0xFFFF, the largest value
// that fits an ATOM.
constexpr int kMaxDynamic = 0x4000;

// Datagram kinds: a liveness probe, a message, a message with bytes, a request.
constexpr char kPing = 'P';
constexpr char kMessage = 'M';
constexpr char kData = 'D';
constexpr char kRequest = 'R';
// Kind byte, 32-bit message, 64-bit wParam and 64-bit lParam: 21 bytes. Receivers test for this
// exact size.
constexpr int kMessageSize = 1 + 4 + 8 + 8;
constexpr int kDataHeader = 1 + 4 + 8;
// Cross-process handles sit far above the local ones of window.h (which count up from 0x10001).
constexpr HWND kFirstXHandle = 0x40000001;
constexpr HWND kLastXHandle = 0x7FFFFFFF;
// How long a message waits for room in a window's full queue before it counts as undelivered.
constexpr int kFullQueueWaitMs = 5000;

// Holds an exclusive lock on a file of the folder for as long as it lives.
class FolderLock {
public:
    // Blocks until the other holder lets go, and closing the descriptor releases the lock. The
    // lock sits on a file of its own because WriteLines replaces the data file by rename, which
    // would leave a lock on the old one. Taking the same name twice in one thread would wait
    // forever.
    explicit FolderLock(const QString& name)
    {
        fd = ::open(QFile::encodeName(RuntimeFolder() + '/' + name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return fd >= 0; }

private:
    int fd;
};

QStringList ReadLines(const QString& name);
bool WriteLines(const QString& name, const QStringList& lines);

// The next handle of the folder's one counter, so no two windows of any process share one.
HWND AllocateXHandle()
{
    FolderLock lock("handles.lock");
    if (!lock.ok()) return 0;
    // The file holds the next free handle as one decimal line. With no file, or with a number that
    // is unreadable or out of range, counting starts at kFirstXHandle.
    QStringList lines = ReadLines("handles");
    bool ok = false;
    HWND h = lines.isEmpty() ? kFirstXHandle : HWND(lines.first().toULongLong(&ok));
    if (!ok || h < kFirstXHandle || h > kLastXHandle) h = kFirstXHandle;
    HWND next = h + 1;
    // Skips values whose low 16 bits are zero: after 0x4000FFFF comes 0x40010001.
    if ((next & 0xFFFF) == 0) ++next;
    if (next > kLastXHandle) next = kFirstXHandle;
    // The advance must be on disk before the handle is used; otherwise the next caller would read
    // the same number.
    if (!WriteLines("handles", {QString::number(next)})) return 0;
    return h;
}

// One reachable endpoint: a bound datagram socket and its description file.
class Endpoint {
public:
    // Receives each datagram that is neither empty nor a ping. It must not destroy the endpoint,
    // because the read loop goes on using it after the call.
    std::function<void(const QByteArray&)> onDatagram;
    QString sockPath, metaPath;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QJsonObject meta;
    // The window whose state the description carries (none for a single-instance endpoint).
    QPointer<QWidget> widget;
    std::unique_ptr<QObject> watcher;

    // The notifier goes before the descriptor is closed, so it never watches a closed one. The
    // QPointer is null if the widget died first, and then there is no filter left to remove. Paths
    // are empty for whatever Open did not get to.
    ~Endpoint()
    {
        if (watcher && widget) widget->removeEventFilter(watcher.get());
        notifier.reset();
        if (fd >= 0) ::close(fd);
        if (!metaPath.isEmpty()) QFile::remove(metaPath);
        if (!sockPath.isEmpty()) ::unlink(QFile::encodeName(sockPath).constData());
    }

    // Writes the description whole, with the window's state as it is now.
    bool WriteMeta(const QString& path)
    {
        if (widget) {
            meta["enabled"] = widget->isEnabled();
            meta["maximized"] = widget->isMaximized();
            meta["minimized"] = widget->isMinimized();
        }
        // QSaveFile writes a temporary file and renames it on commit, so a reader in another
        // process sees the old description or the new one, never half of one.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QJsonDocument(meta).toJson(QJsonDocument::Compact));
        return f.commit();
    }
    void StateChanged()
    {
        // metaPath is set only once Open has written the first description.
        if (!metaPath.isEmpty()) WriteMeta(metaPath);
    }

    // On failure it just returns false; the destructor removes whatever had been created by then.
    bool Open(const QString& className, const QString& title, HWND handle = 0)
    {
        static int serial = 0;
        // Process id and serial make the name unique among running processes, as in w-4711-2.
        QString base = RuntimeFolder() + QStringLiteral("/w-%1-%2").arg(::getpid()).arg(++serial);
        sockPath = base + ".sock";
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        QByteArray p = QFile::encodeName(sockPath);
        // Using >= keeps one byte for the terminating NUL in sun_path.
        if (p.size() >= int(sizeof a.sun_path)) return false;
        std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
        // Non-blocking, so the read loop below stops when the queue is empty. The unlink after it
        // clears a socket file left under the same name by an earlier process, which would make
        // bind fail.
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::unlink(p.constData());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        meta = QJsonObject{{"class", className}, {"title", title}, {"pid", qint64(::getpid())}};
        if (handle) meta["handle"] = qint64(handle);
        // Written only after bind succeeded: a description without a working socket would look
        // dead to a searching process and be swept away.
        if (!WriteMeta(base + ".meta")) return false;
        metaPath = base + ".meta";
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            char buf[65536];
            // Empties the whole queue on each wake-up, until recv fails for want of data. Pings
            // are dropped here, since getting the send through was already the answer.
            for (;;) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n < 0) break;
                if (n > 0 && buf[0] != kPing && onDatagram) onDatagram(QByteArray(buf, int(n)));
            }
        });
        return true;
    }
};

// Rewrites a window's description whenever its enabled or window state changes, whoever changed it.
class StateWatcher : public QObject {
public:
    explicit StateWatcher(Endpoint* e) : endpoint(e) {}
    // Only observes: returning false lets the event go on to the widget.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::EnabledChange || e->type() == QEvent::WindowStateChange) endpoint->StateChanged();
        return false;
    }

private:
    Endpoint* endpoint;
};

// Owns the endpoints of this process's windows. Erasing an entry closes its socket and deletes its
// files.
std::map<CWnd*, std::unique_ptr<Endpoint>>& Registered()
{
    static std::map<CWnd*, std::unique_ptr<Endpoint>> m;
    return m;
}

// 0 delivered, else the errno of the send. A probe counts a full queue as
// delivered (it belongs to a live window); a message waits a while for room,
// since a dropped one would be lost without a word.
int SendTo(const QString& sockPath, const QByteArray& data, bool waitForRoom = false)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    QByteArray p = QFile::encodeName(sockPath);
    if (p.size() >= int(sizeof a.sun_path)) return ENAMETOOLONG;
    std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int r = 0;
    // Connected, so poll can tell when the receiver's queue has room again.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        r = errno;
    } else {
        for (;;) {
            if (::send(fd, data.constData(), std::size_t(data.size()), MSG_DONTWAIT) >= 0) {
                r = 0;
                break;
            }
            r = errno;
            if (r == EINTR) continue;
            if (r != EAGAIN || !waitForRoom) break;
            // Another sender may take the free place first; then send fails again and a new wait
            // begins. The limit therefore holds for each wait, not for the whole call.
            pollfd pf{fd, POLLOUT, 0};
            int n = ::poll(&pf, 1, kFullQueueWaitMs);
            if (n <= 0) break;  // still full: r stays EAGAIN
        }
    }
    ::close(fd);
    if (r == EAGAIN && !waitForRoom) return 0;
    return r;
}

// Refused means a socket file nobody has bound any more; ENOENT means the file is missing. Other
// errors prove nothing about the owner, so callers leave such entries in place.
bool Gone(int err) { return err == ECONNREFUSED || err == ENOENT; }

QByteArray MessageDatagram(UINT msg, WPARAM w, LPARAM l)
{
    QByteArray d(kMessageSize, '\0');
    d[0] = kMessage;
    std::uint32_t m = msg;
    std::uint64_t wp = w;
    std::int64_t lp = l;
    // Offsets 1, 5 and 13 are unaligned, hence memcpy. Byte order is the machine's own, as both
    // ends run on the same one.
    std::memcpy(d.data() + 1, &m, 4);
    std::memcpy(d.data() + 5, &wp, 8);
    std::memcpy(d.data() + 13, &lp, 8);
    return d;
}

QByteArray DataDatagram(UINT msg, WPARAM w, const QByteArray& data)
{
    QByteArray d(kDataHeader, '\0');
    d[0] = kData;
    std::uint32_t m = msg;
    std::uint64_t wp = w;
    std::memcpy(d.data() + 1, &m, 4);
    std::memcpy(d.data() + 5, &wp, 8);
    return d + data;
}

// A description file as read, with the socket beside it.
struct Entry {
    XWindow window;
    QJsonObject meta;
};

// Gives nullopt for a file that has vanished or does not hold a JSON object; callers skip it
// without deleting it.
std::optional<Entry> ReadEntry(const QString& metaPath)
{
    QFile f(metaPath);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError e{};
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    Entry out;
    out.meta = doc.object();
    // Cuts the five characters of ".meta", so w-12-1.meta leads to w-12-1.sock. The socket path
    // serves as the window's id.
    out.window.id = metaPath.left(metaPath.size() - 5) + ".sock";
    out.window.className = out.meta.value("class").toString();
    out.window.title = out.meta.value("title").toString();
    out.window.pid = out.meta.value("pid").toInteger();
    // Reads as 0 when the description has no handle, as with single-instance endpoints.
    out.window.handle = HWND(out.meta.value("handle").toInteger());
    return out;
}

QStringList MetaFiles()
{
    QDir dir(RuntimeFolder());
    QStringList out;
    // Sorted by name, not by age, which decides the window FindXWindow returns when several match.
    for (const QString& name : dir.entryList({"w-*.meta"}, QDir::Files, QDir::Name)) out << dir.filePath(name);
    return out;
}

// An entry whose process is gone: cleaned up after it.
void Sweep(const XWindow& w)
{
    QFile::remove(w.id.left(w.id.size() - 5) + ".meta");
    QFile::remove(w.id);
}

// The live entry of a handle: only that window is probed.
std::optional<Entry> FindEntry(HWND handle)
{
    // Zero would otherwise match the endpoints that have no handle.
    if (handle == 0) return std::nullopt;
    for (const QString& meta : MetaFiles()) {
        std::optional<Entry> e = ReadEntry(meta);
        if (!e || e->window.handle != handle) continue;
        int err = SendTo(e->window.id, QByteArray(1, kPing));
        if (Gone(err)) Sweep(e->window);
        // A window that cannot be reached counts as not found, even when the error does not prove
        // it gone.
        if (err != 0) return std::nullopt;
        return e;
    }
    return std::nullopt;
}

void ApplyRequest(QWidget* w, XRequest r)
{
    switch (r) {
        case XRequest::Enable: w->setEnabled(true); break;
        case XRequest::Disable: w->setEnabled(false); break;
        case XRequest::BringToTop:
            w->raise();
            w->activateWindow();
            break;
        case XRequest::Restore: w->showNormal(); break;
        case XRequest::Maximize: w->showMaximized(); break;
    }
}

// A missing file counts as an empty table. Only the one empty piece after the final newline is
// dropped: "a\nb\n" splits into a, b and "". Other empty lines stay, because line positions are
// ids.
QStringList ReadLines(const QString& name)
{
    QFile f(RuntimeFolder() + '/' + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool WriteLines(const QString& name, const QStringList& lines)
{
    QSaveFile f(RuntimeFolder() + '/' + name);
    if (!f.open(QIODevice::WriteOnly)) return false;
    for (const QString& l : lines) f.write(l.toUtf8() + '\n');
    return f.commit();
}

// A newline would split a table line in two, and a tab separates the reference count from the
// name.
bool UsableName(const QString& name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains('\n') && !name.contains('\t');
}

}  // namespace

QString RuntimeFolder()
{
    QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    QString dir =
        !xdg.isEmpty() ? QString::fromLocal8Bit(xdg) + "/quorvel" : QStringLiteral("/tmp/quorvel-%1").arg(::getuid());
    // Runs on every call, so the folder comes back if something removed it, with access for the
    // owner only.
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

// Gives the window a handle and an endpoint. A second call for the same window replaces its
// endpoint and handle. Returns false, leaving nothing registered, when the handle, socket or
// description cannot be made.
bool RegisterXWindow(CWnd* window, const QString& className, const QString& title, XRequestHook onRequest)
{
    // Other processes must not find a window that is gone.
    static const bool hooked = (AddWindowDestroyHook(&UnregisterXWindow), true);
    (void)hooked;
    HWND handle = AllocateXHandle();
    if (handle == 0) return false;
    auto ep = std::make_unique<Endpoint>();
    HWND h = window->GetSafeHwnd();
    QWidget* widget = window->Widget();
    ep->widget = widget;
    // Runs from the socket notifier. It keeps the handle h and looks the window up again when the
    // queued work runs, since the window may have closed by then.
    ep->onDatagram = [h, widget, hook = std::move(onRequest)](const QByteArray& d) {
        if (d.size() == kMessageSize && d[0] == kMessage) {
            std::uint32_t m;
            std::uint64_t w;
            std::int64_t l;
            std::memcpy(&m, d.constData() + 1, 4);
            std::memcpy(&w, d.constData() + 5, 8);
            std::memcpy(&l, d.constData() + 13, 8);
            PostMessage(h, m, WPARAM(w), LPARAM(l));
        } else if (d.size() >= kDataHeader && d.size() <= kDataHeader + kMaxXMessageData && d[0] == kData) {
            std::uint32_t m;
            std::uint64_t w;
            std::memcpy(&m, d.constData() + 1, 4);
            std::memcpy(&w, d.constData() + 5, 8);
            // Queued behind the plain messages before it; the bytes (a QByteArray ends in a NUL)
            // live in the call until the handler returns.
            QMetaObject::invokeMethod(
                widget,
                [h, m, w, bytes = d.mid(kDataHeader)] {
                    // A window closed in the meantime gives null and the message is dropped. The
                    // handler must copy the bytes if it needs them later.
                    if (CWnd* c = CWnd::FromHandle(h)) c->WindowProc(UINT(m), WPARAM(w), LPARAM(bytes.constData()));
                },
                Qt::QueuedConnection);
        } else if (d.size() == 2 && d[0] == kRequest && d[1] >= 0 && d[1] <= char(XRequest::Maximize)) {
            auto r = XRequest(d[1]);
            QMetaObject::invokeMethod(
                widget,
                [h, widget, r, hook] {
                    CWnd* c = CWnd::FromHandle(h);
                    // The window may have been unregistered while the request was queued, so the
                    // endpoint is looked up afresh.
                    auto it = Registered().find(c);
                    if (!c || it == Registered().end()) return;
                    ApplyRequest(widget, r);
                    it->second->StateChanged();
                    // Comes last because the hook may unregister the window, which would
                    // invalidate the iterator. The hook is a copy held by this call, so it
                    // outlives the endpoint.
                    if (hook) hook(r);
                },
                Qt::QueuedConnection);
        }
        // anything else is not ours: ignored
    };
    if (!ep->Open(className, title, handle)) return false;
    // Follows Open, whose first description already carries the current state.
    ep->watcher = std::make_unique<StateWatcher>(ep.get());
    widget->installEventFilter(ep->watcher.get());
    Registered()[window] = std::move(ep);
    return true;
}

// Does nothing for a window that was never registered, so it can serve as the destroy hook for all
// windows.
void UnregisterXWindow(CWnd* window) { Registered().erase(window); }

HWND XHandleOf(const CWnd* window)
{
    auto it = Registered().find(const_cast<CWnd*>(window));
    if (it == Registered().end()) return 0;
    return HWND(it->second->meta.value("handle").toInteger());
}

// Pings each described endpoint and returns those that answer, including this process's own and
// the single-instance ones. Dead entries are removed on the way.
std::vector<XWindow> ListXWindows()
{
    std::vector<XWindow> out;
    for (const QString& meta : MetaFiles()) {
        std::optional<Entry> e = ReadEntry(meta);
        if (!e) continue;
        int err = SendTo(e->window.id, QByteArray(1, kPing));
        if (Gone(err)) {
            Sweep(e->window);
            continue;
        }
        if (err != 0) continue;
        out.push_back(e->window);
    }
    return out;
}

// An empty class or title matches anything, and other comparisons respect case. No match gives a
// default XWindow, which the senders below reject through IsValid().
XWindow FindXWindow(const QString& className, const QString& title)
{
    for (const XWindow& w : ListXWindows())
        if ((className.isEmpty() || w.className == className) && (title.isEmpty() || w.title == title)) return w;
    return {};
}

XWindow FindXWindow(HWND handle)
{
    std::optional<Entry> e = FindEntry(handle);
    return e ? e->window : XWindow{};
}

bool IsXWindow(const XWindow& window) { return window.IsValid() && SendTo(window.id, QByteArray(1, kPing)) == 0; }

bool IsXWindow(HWND handle) { return FindEntry(handle).has_value(); }

// True means the datagram reached the receiver's queue, not that the window has handled it. A full
// queue can hold the caller up for kFullQueueWaitMs.
bool PostXMessage(const XWindow& to, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return to.IsValid() && SendTo(to.id, MessageDatagram(msg, wParam, lParam), true) == 0;
}

bool PostXMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return PostXMessage(FindXWindow(to), msg, wParam, lParam);
}

// Counts the endpoints that took the message. The sends run one after another, so each full queue
// adds its own wait.
int BroadcastXMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    int n = 0;
    for (const XWindow& w : ListXWindows()) n += PostXMessage(w, msg, wParam, lParam) ? 1 : 0;
    return n;
}

bool PostXMessageWithData(HWND to, UINT msg, WPARAM wParam, const QByteArray& data)
{
    // The receiver ignores data over the same limit, so it is refused here, where the caller can
    // learn of it.
    if (data.size() > kMaxXMessageData) return false;
    XWindow w = FindXWindow(to);
    return w.IsValid() && SendTo(w.id, DataDatagram(msg, wParam, data), true) == 0;
}

int BroadcastXMessageWithText(UINT msg, WPARAM wParam, const QByteArray& text)
{
    if (text.size() > kMaxXMessageData) return 0;
    const QByteArray d = DataDatagram(msg, wParam, text);
    int n = 0;
    for (const XWindow& w : ListXWindows()) n += SendTo(w.id, d, true) == 0 ? 1 : 0;
    return n;
}

bool RequestXWindow(HWND to, XRequest request)
{
    XWindow w = FindXWindow(to);
    QByteArray d(2, '\0');
    d[0] = kRequest;
    d[1] = char(request);
    return w.IsValid() && SendTo(w.id, d, true) == 0;
}

// Answers from the description file, without asking the window, once a ping shows that it lives. A
// null state only tests for existence.
bool GetXWindowState(HWND window, XWindowState* state)
{
    std::optional<Entry> e = FindEntry(window);
    if (!e) return false;
    if (state) {
        // A description without these fields, written for an endpoint with no widget, reads as
        // enabled and in normal state.
        state->enabled = e->meta.value("enabled").toBool(true);
        state->maximized = e->meta.value("maximized").toBool(false);
        state->minimized = e->meta.value("minimized").toBool(false);
    }
    return true;
}

// Gives every process the same number for a name, whatever its case. The number is 0xC000 plus the
// line index, so the third name is 0xC002. Lines are never removed here, because that would
// renumber the names after them. Returns 0 on failure.
UINT RegisterWindowMessage(const QString& name)
{
    if (!UsableName(name)) return 0;
    FolderLock lock("messages.lock");
    if (!lock.ok()) return 0;
    QStringList names = ReadLines("messages");
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return kFirstDynamic + UINT(i);
    if (names.size() >= kMaxDynamic) return 0;
    names << name;
    if (!WriteLines("messages", names)) return 0;
    return kFirstDynamic + UINT(names.size() - 1);
}

// Atom table lines: "<references>\t<name>"; a freed slot keeps its place.
ATOM GlobalAddAtom(const QString& name)
{
    if (!UsableName(name)) return 0;
    FolderLock lock("atoms.lock");
    QStringList lines = ReadLines("atoms");
    int freeSlot = -1;
    for (int i = 0; i < lines.size(); ++i) {
        int tab = lines[i].indexOf('\t');
        int refs = lines[i].left(tab).toInt();
        QString n = lines[i].mid(tab + 1);
        if (refs > 0 && n.compare(name, Qt::CaseInsensitive) == 0) {
            lines[i] = QString::number(refs + 1) + '\t' + n;
            return WriteLines("atoms", lines) ? ATOM(kFirstDynamic + UINT(i)) : 0;
        }
        // Notes the first free slot but keeps searching, since the name may still be live further
        // down. With the lines "0\t" and "2\tfoo", adding foo raises its count to 3, while adding
        // bar takes slot 0 and gives 0xC000.
        if (refs <= 0 && freeSlot < 0) freeSlot = i;
    }
    QString entry = "1\t" + name;
    if (freeSlot >= 0) {
        lines[freeSlot] = entry;
    } else {
        if (lines.size() >= kMaxDynamic) return 0;
        lines << entry;
        freeSlot = int(lines.size() - 1);
    }
    return WriteLines("atoms", lines) ? ATOM(kFirstDynamic + UINT(freeSlot)) : 0;
}

// Looks up without adding a reference, so the atom can disappear when its holders delete it.
ATOM GlobalFindAtom(const QString& name)
{
    FolderLock lock("atoms.lock");
    QStringList lines = ReadLines("atoms");
    for (int i = 0; i < lines.size(); ++i) {
        int tab = lines[i].indexOf('\t');
        if (lines[i].left(tab).toInt() > 0 && lines[i].mid(tab + 1).compare(name, Qt::CaseInsensitive) == 0)
            return ATOM(kFirstDynamic + UINT(i));
    }
    return 0;
}

QString GlobalGetAtomName(ATOM atom)
{
    FolderLock lock("atoms.lock");
    QStringList lines = ReadLines("atoms");
    int i = int(atom) - int(kFirstDynamic);
    if (i < 0 || i >= lines.size()) return {};
    int tab = lines[i].indexOf('\t');
    return lines[i].left(tab).toInt() > 0 ? lines[i].mid(tab + 1) : QString();
}

// Drops one reference. Returns 0 on success and the atom itself when it is unknown, already free
// or cannot be saved.
ATOM GlobalDeleteAtom(ATOM atom)
{
    FolderLock lock("atoms.lock");
    QStringList lines = ReadLines("atoms");
    int i = int(atom) - int(kFirstDynamic);
    if (i < 0 || i >= lines.size()) return atom;
    int tab = lines[i].indexOf('\t');
    int refs = lines[i].left(tab).toInt();
    if (refs <= 0) return atom;
    // The last reference leaves an empty slot instead of removing the line, so later atoms keep
    // their numbers.
    lines[i] = refs > 1 ? QString::number(refs - 1) + '\t' + lines[i].mid(tab + 1) : QStringLiteral("0\t");
    return WriteLines("atoms", lines) ? 0 : atom;
}

// ---- single instance ----------------------------------------------------

SessionHold::SessionHold(const QString& name)
{
    const std::filesystem::path file = (RuntimeFolder() + "/" + name + ".run").toStdString();
    // Share mode 0 makes any further open fail while this handle is held; OPEN_ALWAYS creates the
    // file the first time.
    h_ = quorvel::file::CreateHostFile(file, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    // Only a sharing violation means another holder. After other failures the object holds nothing
    // and reports no holder either.
    elsewhere_ = h_ == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

SessionHold::~SessionHold()
{
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
}

struct SingleInstance::Impl {
    QString hash;
    int lockFd = -1;
    Endpoint endpoint;
    ~Impl()
    {
        if (lockFd >= 0) ::close(lockFd);
    }
};

SingleInstance::SingleInstance(const QString& key) : d(std::make_unique<Impl>())
{
    // The hash turns any key, whatever its length or characters, into 40 hex digits fit for a file
    // name. It also serves as the endpoint's title, by which a later copy finds the first.
    d->hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

SingleInstance::~SingleInstance() = default;

// True makes this the first copy, which then gets later copies' arguments through onArguments
// while its event loop runs. False means no claim was made; if another copy was found, the
// arguments have been sent to it.
bool SingleInstance::Claim(const QStringList& arguments, std::function<void(const QStringList&)> onArguments)
{
    QString lockPath = RuntimeFolder() + "/instance-" + d->hash + ".lock";
    d->lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock is tried without waiting and kept for the life of the object. The kernel drops it
    // when the process ends, so a crash does not block the next start.
    if (d->lockFd >= 0 && ::flock(d->lockFd, LOCK_EX | LOCK_NB) == 0) {
        d->endpoint.onDatagram = [cb = std::move(onArguments)](const QByteArray& data) {
            if (data.isEmpty() || data[0] != 'A' || !cb) return;
            QStringList args;
            // A lone "A" means no arguments; splitting the empty rest would give one empty
            // argument instead. "A" followed by x, NUL and y gives x and y.
            if (data.size() > 1) args = QString::fromUtf8(data.mid(1)).split(QChar(0));
            cb(args);
        };
        return d->endpoint.Open("QuorvelInstance", d->hash);
    }
    if (d->lockFd >= 0) {
        ::close(d->lockFd);
        d->lockFd = -1;
    }
    // The first copy may still be starting: look for its window a little while.
    QByteArray data("A");
    data += arguments.join(QChar(0)).toUtf8();
    // 100 tries with 20 ms between them give the first copy about two seconds, plus the time of
    // the searches, to open its endpoint.
    for (int i = 0; i < 100; ++i) {
        XWindow w = FindXWindow("QuorvelInstance", d->hash);
        if (w.IsValid()) {
            // Waits for room (a while, once): the pings of every look-up fill a busy copy's
            // queue, and a full queue would drop the arguments with the copy counted as told.
            SendTo(w.id, data, true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace quorvel::ui
