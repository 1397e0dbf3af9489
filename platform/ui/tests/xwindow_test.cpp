// Windows across processes, registered messages, atoms, broadcast and single instance.
#include "uitest.h"

#include "quorvel/ui/xwindow.h"

#include <QDir>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvel::ui;

namespace {

// Every test process gets a runtime folder of its own; children inherit it.
QTemporaryDir& Runtime()
{
    // Static, so the folder lasts until the process exits and is then removed with its contents.
    static QTemporaryDir dir;
    // The initialiser of a static runs once, so the variable is set at the first call only. The
    // comma expression just gives the bool a value.
    static bool set = (::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1), true);
    (void)set;
    return dir;
}

// Keeps each message it is given, with both parameters, so a test can check what arrived and how
// often.
class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM l) override
    {
        got.emplace_back(m, w, l);
        return 0;
    }
};

class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first so that the variable is in place before the application starts or a peer
        // process inherits the environment.
        Runtime();
        uitest::App();
    }
    // The peer prints its line only after registering its window, so a true result means
    // FindXWindow can already find it. If registration fails the peer exits without the line, and
    // this returns false.
    bool StartPeer(QProcess& peer)
    {
        peer.start(QCoreApplication::applicationDirPath() + "/ui_xwindow_peer", {});
        return peer.waitForReadyRead(20000) && peer.readLine().trimmed() == "ready";
    }
};

TEST_F(XWindowTest, AnotherProcessReceivesAMessageAndReadsTheAtom)
{
    QProcess first;
    ASSERT_TRUE(StartPeer(first)) << first.readAllStandardError().toStdString();
    // An empty class or title matches anything, so a window can be looked up by either one alone.
    XWindow w = FindXWindow("TestClass", "");
    ASSERT_TRUE(w.IsValid());
    EXPECT_EQ(w.title, "Test Window");
    EXPECT_EQ(w.pid, first.processId());
    EXPECT_TRUE(FindXWindow("", "Test Window").IsValid());
    EXPECT_FALSE(FindXWindow("OtherClass", "").IsValid());

    UINT msg = RegisterWindowMessage("QuorvelTestMessage");
    ATOM atom = GlobalAddAtom("Hello Atom");
    ASSERT_GE(msg, 0xC000u);
    ASSERT_NE(atom, 0);
    // The atom travels as the WPARAM. The peer turns it back into text, which works only if both
    // processes share one atom table, and it recognises the message only if the name gave both the
    // same number.
    ASSERT_TRUE(PostXMessage(w, msg, atom, 12345));
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0);
    // StartPeer has already read the ready line, so the peer's report is all that is left.
    EXPECT_EQ(QString::fromUtf8(first.readAllStandardOutput()).trimmed(),
              QStringLiteral("got %1 %2 12345 Hello Atom").arg(msg).arg(atom));
}

TEST_F(XWindowTest, AWindowThatIsGoneCannotBeFound)
{
    XWindow gone;
    {
        Win w;
        ASSERT_TRUE(RegisterXWindow(&w, "GoneClass", "Gone"));
        gone = FindXWindow("GoneClass", "");
        EXPECT_TRUE(IsXWindow(gone));
    }
    EXPECT_FALSE(IsXWindow(gone));  // unregistered by its end, its process still running
    EXPECT_FALSE(FindXWindow("GoneClass", "").IsValid());
    // Filtered by process id, so only entries of this process count.
    EXPECT_TRUE(
        QDir(RuntimeFolder()).entryList({"w-*"}).filter(QString::number(QCoreApplication::applicationPid())).isEmpty());
}

TEST_F(XWindowTest, AKilledProcessLeavesNoWindowToFind)
{
    QProcess first;
    ASSERT_TRUE(StartPeer(first));
    XWindow found = FindXWindow("TestClass", "");
    ASSERT_TRUE(found.IsValid());
    EXPECT_TRUE(IsXWindow(found));
    // On Unix this is SIGKILL: no destructor runs in the peer, so its entry stays behind. Waiting
    // for the end also reaps the process, so its id no longer names a live one.
    first.kill();
    first.waitForFinished();
    EXPECT_FALSE(IsXWindow(found));
    EXPECT_FALSE(IsXWindow(XWindow{}));
    EXPECT_FALSE(FindXWindow("TestClass", "").IsValid());
    EXPECT_TRUE(QDir(RuntimeFolder()).entryList({"w-*"}).isEmpty());  // cleaned, not only skipped
}

TEST_F(XWindowTest, BroadcastReachesEveryWindow)
{
    Win a, b;
    ASSERT_TRUE(RegisterXWindow(&a, "Marovin32", "A"));
    ASSERT_TRUE(RegisterXWindow(&b, "Tessik", "B"));
    UINT msg = RegisterWindowMessage("QuorvelBroadcast");
    // The result counts the windows reached. The private runtime folder keeps windows of other
    // programs out of it. Delivery needs the event loop, hence the wait below.
    EXPECT_EQ(BroadcastXMessage(msg, 1, 2), 2);
    ASSERT_TRUE(uitest::SpinUntil([&] { return a.got.size() == 1 && b.got.size() == 1; }));
    EXPECT_EQ(a.got[0], std::make_tuple(msg, WPARAM(1), LPARAM(2)));
    // Here the window object lives on and only its entry goes, unlike the destroyed window further
    // down.
    UnregisterXWindow(&a);
    EXPECT_FALSE(FindXWindow("Marovin32", "").IsValid());
    {
        Win c;
        ASSERT_TRUE(RegisterXWindow(&c, "Ombrel", "C"));
        EXPECT_TRUE(FindXWindow("Ombrel", "").IsValid());
    }
    EXPECT_FALSE(FindXWindow("Ombrel", "").IsValid());  // a destroyed window leaves with its entry
}

TEST_F(XWindowTest, RegisteredMessagesAndAtomsAreSharedByName)
{
    UINT m1 = RegisterWindowMessage("QuorvelOne");
    // Names are compared without regard to case. An empty name or one with a line break is refused
    // with 0.
    EXPECT_EQ(RegisterWindowMessage("quorvelone"), m1);
    EXPECT_NE(RegisterWindowMessage("QuorvelTwo"), m1);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage("bad\nname"), 0u);

    ATOM a = GlobalAddAtom("Node Name 1");
    // The second add finds the same atom and raises its count to 2, while the first spelling is
    // kept. The deletes take it to 1 and then 0, each returning 0 for success; a further delete
    // returns the atom itself, meaning failure.
    EXPECT_EQ(GlobalAddAtom("NODE NAME 1"), a);
    EXPECT_EQ(GlobalFindAtom("node name 1"), a);
    EXPECT_EQ(GlobalGetAtomName(a), "Node Name 1");
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalGetAtomName(a), "Node Name 1");  // one reference left
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("Node Name 1"), 0);
    EXPECT_EQ(GlobalGetAtomName(a), "");
    EXPECT_EQ(GlobalDeleteAtom(a), a);  // nothing left to delete
    EXPECT_EQ(GlobalGetAtomName(0x1234), "");
}

TEST_F(XWindowTest, SecondStartHandsItsArgumentsToTheFirst)
{
    const QString key = "node \"LP 1\"/..\\x";  // any text is a safe key
    SingleInstance first(key);
    QStringList received;
    ASSERT_TRUE(first.Claim({"-2"}, [&](const QStringList& args) { received = args; }));
    SingleInstance second(key);
    // The key is taken, so this claim fails and its arguments go to the first instance's handler.
    // It never becomes the holder, so it needs no handler of its own.
    EXPECT_FALSE(second.Claim({"-2", "-127.0.0.2", "-00000000:000000000000", "-LP 1"}, nullptr));
    ASSERT_TRUE(uitest::SpinUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, (QStringList{"-2", "-127.0.0.2", "-00000000:000000000000", "-LP 1"}));
    // Another key is a separate claim, free even while the first is held.
    SingleInstance other("another node");
    EXPECT_TRUE(other.Claim({}, nullptr));
}

}  // namespace
