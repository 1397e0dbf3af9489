// Cross-process handles, messages with data, broadcasts with text, and
// requests to another process's window with its state read back.
#include "uitest.h"

#include "quorvel/ui/dde.h"
#include "quorvel/ui/xwindow.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace quorvel::ui;

namespace {

// Runs a second process, the peer, and checks that windows can be found, messaged and controlled
// across the process border. Peer starts the program and learns its window handle from the first
// line printed; tests then send to that handle and read the answers line by line, so each answer
// must be consumed before the next is expected. Win receives the same kinds of message inside the
// test process, once events are processed. The numbers here must equal those in dde_peer.cpp: for
// one it doesn't know the peer prints nothing, and Line would wait out its 30 seconds.
enum : UINT {
    kDataMessage = WM_USER + 10,
    kTextMessage = WM_USER + 11,
    kMinimizeSelf = WM_USER + 12,
    kPlainMessage = WM_USER + 13,
};

// Every test process gets a runtime folder of its own; children inherit it.
QTemporaryDir& Runtime()
{
    static QTemporaryDir dir;
    // The comma expression makes setenv part of a static's initialisation, so it runs once, after
    // dir exists; later calls just return the folder.
    static bool set = (::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1), true);
    (void)set;
    return dir;
}

// A local window that keeps what reaches it; a message's bytes are copied while they are valid.
class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}
    struct Got {
        UINT msg;
        WPARAM wParam;
        QByteArray text;
    };
    std::vector<Got> got;

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM l) override
    {
        // For these two messages lParam is the address of NUL-terminated bytes; for others it may
        // be a plain number and must not be followed.
        if (m == kDataMessage || m == kTextMessage) {
            const char* p = reinterpret_cast<const char*>(l);
            got.push_back({m, w, QByteArray(p, int(std::strlen(p)))});
        }
        return 0;
    }
};

// Owns the child process. A handle of 0 means that no ready line came, so each test asserts on it
// before going on.
class Peer {
public:
    Peer()
    {
        // The child copies the environment at its start, so the runtime folder must be set by
        // then; applicationDirPath also needs the application object. SetUp sees to both.
        process.start(QCoreApplication::applicationDirPath() + "/ui_dde_peer", {});
        std::string first = Line();
        // rfind with position 0 tests for a prefix, and 6 is the length of "ready " with its
        // blank.
        if (first.rfind("ready ", 0) == 0) handle = HWND(std::stoull(first.substr(6)));
    }
    ~Peer()
    {
        // End of input makes the peer's read return 0, upon which it leaves its event loop.
        process.closeWriteChannel();  // the peer ends with its input
        process.waitForFinished(30000);
    }
    // The next line the peer printed; empty when it printed none (the bound only catches a hang).
    std::string Line()
    {
        // Waits for a complete line, as output may arrive in pieces. The wait also fails once the
        // process has ended with nothing more to read.
        while (!process.canReadLine())
            if (!process.waitForReadyRead(30000)) return {};
        return process.readLine().trimmed().toStdString();
    }
    void Kill()
    {
        process.kill();
        // Waits until the process is really gone, so that the caller's next check doesn't meet a
        // peer still dying.
        process.waitForFinished(30000);
    }
    QProcess process;
    HWND handle = 0;
};

// Lower-case hex, the form the peer prints. A digest lets even the largest message be compared as
// one short line.
QByteArray Sha1(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex(); }

class DdeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder goes first, so that whatever follows, the application and each peer, sees it
        // in the environment.
        Runtime();
        uitest::App();
    }
};

TEST_F(DdeTest, AHandleNamesTheSameWindowInEveryProcess)
{
    Peer peer;
    ASSERT_NE(peer.handle, 0u) << peer.process.readAllStandardError().toStdString();
    EXPECT_NE(peer.handle & 0xFFFF, 0u);
    // The empty title matches any: the window found is titled "Peer".
    XWindow byName = FindXWindow("DdePeer", "");
    ASSERT_TRUE(byName.IsValid());
    EXPECT_EQ(byName.handle, peer.handle);  // the number the peer itself knows
    XWindow byHandle = FindXWindow(peer.handle);
    EXPECT_EQ(byHandle.className, "DdePeer");
    EXPECT_EQ(byHandle.title, "Peer");
    EXPECT_EQ(byHandle.pid, peer.process.processId());
    EXPECT_TRUE(IsXWindow(peer.handle));

    Win a, b;
    EXPECT_EQ(XHandleOf(&a), 0u);  // not registered
    // Both windows share one class name, so their handles have to differ by more than the class.
    ASSERT_TRUE(RegisterXWindow(&a, "Local", "A"));
    ASSERT_TRUE(RegisterXWindow(&b, "Local", "B"));
    HWND ha = XHandleOf(&a);
    for (HWND h : {ha, XHandleOf(&b)}) {
        EXPECT_NE(h, 0u);
        EXPECT_NE(h & 0xFFFF, 0u);
        EXPECT_NE(h, peer.handle);
        // The two kinds of handle are separate: this one differs from the window's own, and
        // CWnd::FromHandle finds nothing under it.
        EXPECT_NE(h, a.GetSafeHwnd());  // no local handle of window.h
        EXPECT_EQ(CWnd::FromHandle(h), nullptr);
    }
    EXPECT_NE(ha, XHandleOf(&b));
    EXPECT_EQ(FindXWindow(ha).title, "A");
    EXPECT_EQ(FindXWindow(ha).pid, QCoreApplication::applicationPid());

    // A plain message by handle, wParam and lParam whole.
    ASSERT_TRUE(PostXMessage(peer.handle, kPlainMessage, ha, -5));
    // The peer prints wParam unsigned and lParam signed, so a cut or a lost sign would change the
    // line.
    EXPECT_EQ(peer.Line(), "plain " + std::to_string(ha) + " -5");

    UnregisterXWindow(&a);
    EXPECT_EQ(XHandleOf(&a), 0u);
    EXPECT_FALSE(IsXWindow(ha));
    EXPECT_FALSE(FindXWindow(ha).IsValid());
    // Unregistering one window leaves the other of the same class registered.
    EXPECT_TRUE(IsXWindow(XHandleOf(&b)));

    // A killed process has no chance to unregister, so its handle must be recognised as dead by
    // other means.
    peer.Kill();
    EXPECT_FALSE(IsXWindow(peer.handle));
    EXPECT_FALSE(FindXWindow(peer.handle).IsValid());
    EXPECT_FALSE(PostXMessage(peer.handle, kPlainMessage, 1, 2));
    EXPECT_FALSE(PostXMessageWithData(peer.handle, kDataMessage, 1, "x"));
    EXPECT_FALSE(RequestXWindow(peer.handle, XRequest::Enable));
    XWindowState st;
    EXPECT_FALSE(GetXWindowState(peer.handle, &st));
    EXPECT_FALSE(IsXWindow(HWND(0)));
    EXPECT_FALSE(FindXWindow(HWND(0)).IsValid());
}

TEST_F(DdeTest, AMessageCarriesItsBytesWholeToTheOtherProcess)
{
    Peer peer;
    ASSERT_NE(peer.handle, 0u);
    QByteArray full(kMaxXMessageData, '\0');
    // Repeats A to Z, so i = 26 is A again. No byte is NUL, which matters because the receivers
    // measure the data with strlen.
    for (int i = 0; i < full.size(); ++i) full[i] = char('A' + i % 26);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a command text", "[creategroup(Quorvel Printer)]"},
        {"one byte", "x"},
        {"nothing", ""},
        {"the largest", full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PostXMessageWithData(peer.handle, kDataMessage, 77, c.bytes));
        EXPECT_EQ(peer.Line(), "data 77 " + std::to_string(c.bytes.size()) + ' ' + Sha1(c.bytes).toStdString());
    }
    // One byte more is refused and nothing goes: the next line is the next message's.
    EXPECT_FALSE(PostXMessageWithData(peer.handle, kDataMessage, 1, full + 'Z'));
    // Had the refused message gone out after all, the next line would begin "data 1" instead of
    // "data 2".
    ASSERT_TRUE(PostXMessageWithData(peer.handle, kDataMessage, 2, "after"));
    EXPECT_EQ(peer.Line(), "data 2 5 " + Sha1("after").toStdString());

    // In this process too: the bytes arrive whole, and the NUL after them ends them.
    Win w;
    ASSERT_TRUE(RegisterXWindow(&w, "Local", "W"));
    ASSERT_TRUE(PostXMessageWithData(XHandleOf(&w), kDataMessage, 3, full));
    // The message arrives through the event loop, so it has to be run; the assertion also keeps
    // got[0] from reading an empty vector.
    ASSERT_TRUE(uitest::SpinUntil([&] { return !w.got.empty(); }));
    EXPECT_EQ(w.got[0].wParam, 3u);
    EXPECT_EQ(w.got[0].text, full);
}

TEST_F(DdeTest, ABroadcastWithTextReachesTheWindowsOfEveryProcess)
{
    Peer peer;
    ASSERT_NE(peer.handle, 0u);
    Win w;
    ASSERT_TRUE(RegisterXWindow(&w, "Local", "W"));
    // Two windows were reached, the peer's and w. A window still registered from an earlier test
    // would raise the count.
    EXPECT_EQ(BroadcastXMessageWithText(kTextMessage, 9, "Quorvel QL-5380N"), 2);
    EXPECT_EQ(peer.Line(), "text 9 Quorvel QL-5380N");
    ASSERT_TRUE(uitest::SpinUntil([&] { return !w.got.empty(); }));
    EXPECT_EQ(w.got[0].msg, UINT(kTextMessage));
    EXPECT_EQ(w.got[0].text, "Quorvel QL-5380N");
    // With one byte too many no window is reached, and the count is 0.
    EXPECT_EQ(BroadcastXMessageWithText(kTextMessage, 9, QByteArray(kMaxXMessageData + 1, 'x')), 0);
}

TEST_F(DdeTest, RequestsApplyInTheOwningProcessAndItsStateReadsBack)
{
    Peer peer;
    ASSERT_NE(peer.handle, 0u);
    XWindowState st;
    ASSERT_TRUE(GetXWindowState(peer.handle, &st));
    EXPECT_TRUE(st.enabled);
    EXPECT_FALSE(st.maximized);
    EXPECT_FALSE(st.minimized);

    // The steps act on one window in turn, so each row also carries what earlier rows left:
    // Maximize after Disable still expects enabled to be false, and BringToTop changes none of the
    // three flags.
    const struct {
        XRequest request;
        const char* heard;
        bool enabled, maximized, minimized;
    } steps[] = {
        {XRequest::Disable, "request disable", false, false, false},
        {XRequest::Maximize, "request maximize", false, true, false},
        {XRequest::BringToTop, "request top", false, true, false},
        {XRequest::Restore, "request restore", false, false, false},
        {XRequest::Enable, "request enable", true, false, false},
        {XRequest::Maximize, "request maximize", true, true, false},
        {XRequest::Restore, "request restore", true, false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.heard);
        // Success here means the request went out; the peer applies it in its own time, so the
        // state is read after its line has come.
        ASSERT_TRUE(RequestXWindow(peer.handle, s.request));
        ASSERT_EQ(peer.Line(), s.heard);  // told after it was applied and written
        ASSERT_TRUE(GetXWindowState(peer.handle, &st));
        EXPECT_EQ(st.enabled, s.enabled);
        EXPECT_EQ(st.maximized, s.maximized);
        EXPECT_EQ(st.minimized, s.minimized);
    }
    // A change the owner makes itself is written too.
    ASSERT_TRUE(PostXMessage(peer.handle, kMinimizeSelf, 0, 0));
    ASSERT_EQ(peer.Line(), "minimized");
    ASSERT_TRUE(GetXWindowState(peer.handle, &st));
    EXPECT_TRUE(st.minimized);
    ASSERT_TRUE(RequestXWindow(peer.handle, XRequest::Restore));
    ASSERT_EQ(peer.Line(), "request restore");
    ASSERT_TRUE(GetXWindowState(peer.handle, &st));
    EXPECT_FALSE(st.minimized);

    peer.Kill();
    EXPECT_FALSE(RequestXWindow(peer.handle, XRequest::Restore));
    EXPECT_FALSE(GetXWindowState(peer.handle, &st));
}

TEST(DdeParams, PackAndUnpackKeepBothHalves)
{
    const struct {
        // The values set top bits on purpose: the second low is 0xC002C001, two 16-bit numbers
        // side by side, and a half that was sign-extended or cut to 16 bits would not come back
        // equal.
        UINT_PTR low, high;
    } cases[] = {{0x8000, 0}, {0xC001 | 0xC002u << 16, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x12345678u}};
    for (const auto& c : cases) {
        LPARAM l = PackDDElParam(WM_DDE_ACK, c.low, c.high);
        // Both start at 1, so a 0 that comes back must have been written by the call.
        UINT_PTR low = 1, high = 1;
        EXPECT_TRUE(UnpackDDElParam(WM_DDE_ACK, l, &low, &high));
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(UINT_PTR(l) & 0xFFFFFFFFu, c.low);  // low in the low 32 bits
    }
}

}  // namespace
