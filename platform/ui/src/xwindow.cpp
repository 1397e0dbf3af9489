#include "quorvel/ui/xwindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace quorvel::ui {
namespace {

constexpr UINT kFirstDynamic = 0xC000;
constexpr int kMaxDynamic = 0x4000;

// One reachable endpoint: a bound datagram socket and its description file.
class Endpoint {
public:
    std::function<void(const QByteArray&)> onDatagram;
    QString sockPath, metaPath;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Endpoint()
    {
        notifier.reset();
        if (fd >= 0) ::close(fd);
        if (!metaPath.isEmpty()) QFile::remove(metaPath);
        if (!sockPath.isEmpty()) ::unlink(QFile::encodeName(sockPath).constData());
    }

    bool Open(const QString& className, const QString& title)
    {
        static int serial = 0;
        QString base = RuntimeFolder() + QStringLiteral("/w-%1-%2").arg(::getpid()).arg(++serial);
        sockPath = base + ".sock";
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        QByteArray p = QFile::encodeName(sockPath);
        if (p.size() >= int(sizeof a.sun_path)) return false;
        std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::unlink(p.constData());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        QSaveFile meta(base + ".meta");
        QJsonObject o{{"class", className}, {"title", title}, {"pid", qint64(::getpid())}};
        if (!meta.open(QIODevice::WriteOnly)) return false;
        meta.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        if (!meta.commit()) return false;
        metaPath = base + ".meta";
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            char buf[65536];
            for (;;) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n < 0) break;
                if (n > 0 && buf[0] != 'P' && onDatagram) onDatagram(QByteArray(buf, int(n)));
            }
        });
        return true;
    }
};

std::map<CWnd*, std::unique_ptr<Endpoint>>& Registered()
{
    static std::map<CWnd*, std::unique_ptr<Endpoint>> m;
    return m;
}

// 0 delivered, else the errno of the send.
int SendTo(const QString& sockPath, const QByteArray& data)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    QByteArray p = QFile::encodeName(sockPath);
    if (p.size() >= int(sizeof a.sun_path)) return ENAMETOOLONG;
    std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int r = 0;
    if (::sendto(fd, data.constData(), std::size_t(data.size()), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a),
                 sizeof a) < 0)
        r = errno;
    ::close(fd);
    return r == EAGAIN ? 0 : r;  // a full queue still belongs to a live window
}

QByteArray MessageDatagram(UINT msg, WPARAM w, LPARAM l)
{
    QByteArray d(1 + 4 + 8 + 8, '\0');
    d[0] = 'M';
    std::uint32_t m = msg;
    std::uint64_t wp = w;
    std::int64_t lp = l;
    std::memcpy(d.data() + 1, &m, 4);
    std::memcpy(d.data() + 5, &wp, 8);
    std::memcpy(d.data() + 13, &lp, 8);
    return d;
}

// Holds an exclusive lock on a file of the folder for as long as it lives.
class FolderLock {
public:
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
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

bool RegisterXWindow(CWnd* window, const QString& className, const QString& title)
{
    // Other processes must not find a window that is gone.
    static const bool hooked = (AddWindowDestroyHook(&UnregisterXWindow), true);
    (void)hooked;
    auto ep = std::make_unique<Endpoint>();
    HWND h = window->GetSafeHwnd();
    ep->onDatagram = [h](const QByteArray& d) {
        if (d.size() != 21 || d[0] != 'M') return;  // not a message: ignored
        std::uint32_t m;
        std::uint64_t w;
        std::int64_t l;
        std::memcpy(&m, d.constData() + 1, 4);
        std::memcpy(&w, d.constData() + 5, 8);
        std::memcpy(&l, d.constData() + 13, 8);
        PostMessage(h, m, WPARAM(w), LPARAM(l));
    };
    if (!ep->Open(className, title)) return false;
    Registered()[window] = std::move(ep);
    return true;
}

void UnregisterXWindow(CWnd* window) { Registered().erase(window); }

std::vector<XWindow> ListXWindows()
{
    std::vector<XWindow> out;
    QDir dir(RuntimeFolder());
    for (const QString& name : dir.entryList({"w-*.meta"}, QDir::Files, QDir::Name)) {
        QString meta = dir.filePath(name);
        QString sock = meta.left(meta.size() - 5) + ".sock";
        QFile f(meta);
        if (!f.open(QIODevice::ReadOnly)) continue;
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        int err = SendTo(sock, QByteArray("P", 1));
        if (err == ECONNREFUSED || err == ENOENT) {
            // Its process is gone: clean up after it.
            QFile::remove(meta);
            QFile::remove(sock);
            continue;
        }
        if (err != 0) continue;
        XWindow w;
        w.id = sock;
        w.className = o.value("class").toString();
        w.title = o.value("title").toString();
        w.pid = o.value("pid").toInteger();
        out.push_back(w);
    }
    return out;
}

XWindow FindXWindow(const QString& className, const QString& title)
{
    for (const XWindow& w : ListXWindows())
        if ((className.isEmpty() || w.className == className) && (title.isEmpty() || w.title == title)) return w;
    return {};
}

bool IsXWindow(const XWindow& window) { return window.IsValid() && SendTo(window.id, QByteArray("P", 1)) == 0; }

bool PostXMessage(const XWindow& to, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return to.IsValid() && SendTo(to.id, MessageDatagram(msg, wParam, lParam)) == 0;
}

int BroadcastXMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    int n = 0;
    for (const XWindow& w : ListXWindows()) n += PostXMessage(w, msg, wParam, lParam) ? 1 : 0;
    return n;
}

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

ATOM GlobalDeleteAtom(ATOM atom)
{
    FolderLock lock("atoms.lock");
    QStringList lines = ReadLines("atoms");
    int i = int(atom) - int(kFirstDynamic);
    if (i < 0 || i >= lines.size()) return atom;
    int tab = lines[i].indexOf('\t');
    int refs = lines[i].left(tab).toInt();
    if (refs <= 0) return atom;
    lines[i] = refs > 1 ? QString::number(refs - 1) + '\t' + lines[i].mid(tab + 1) : QStringLiteral("0\t");
    return WriteLines("atoms", lines) ? 0 : atom;
}

// ---- single instance ----------------------------------------------------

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
    d->hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim(const QStringList& arguments, std::function<void(const QStringList&)> onArguments)
{
    QString lockPath = RuntimeFolder() + "/instance-" + d->hash + ".lock";
    d->lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (d->lockFd >= 0 && ::flock(d->lockFd, LOCK_EX | LOCK_NB) == 0) {
        d->endpoint.onDatagram = [cb = std::move(onArguments)](const QByteArray& data) {
            if (data.isEmpty() || data[0] != 'A' || !cb) return;
            QStringList args;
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
    for (int i = 0; i < 100; ++i) {
        XWindow w = FindXWindow("QuorvelInstance", d->hash);
        if (w.IsValid() && SendTo(w.id, data) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace quorvel::ui
