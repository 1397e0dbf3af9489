// The dialogs in this process over a library object of the test's: results of
// the buttons, Escape, missing templates and classes, the second style's
// texts, activation by the dialog parameter, and the warnings' loop.
#include "fixture.h"

#include "bitmap.h"
#include "dialogs.h"
#include "templates.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/codepage.h"
#include "quorvel/ui/dlgtemplate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>

namespace {

using namespace quorvel::duplexdlg;
using quorvel::ui::FindControl;
using quorvel::ui::FindControlAs;

// Its body does nothing and is never called. SetUp hands its address to LoadBeside as a place
// inside this test program.
void Here() {}

// Tests find a dialog by its object name, which the library sets to the template number in
// decimal, such as "101". Hidden top-level widgets are skipped, and null means that no such window
// is up yet.
QWidget* Visible(const QString& id)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == id) return w;
    return nullptr;
}

int VisibleWindows(QWidget* except = nullptr)
{
    int n = 0;
    // Each true condition adds 1 to the sum, so hidden windows and the excepted one add 0.
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() && w != except;
    return n;
}

// Runs `act` once the dialog `id` is up (polling from the dialog's own loop).
void WhenShown(const QString& id, std::function<void(QWidget*)> act)
{
    // The timer must be armed before the call that opens the dialog, because that call returns
    // only once the dialog has ended. The timer has no parent and deletes itself after it finds
    // the window.
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [t, id, act] {
        if (QWidget* w = Visible(id)) {
            // Stopping comes before `act`, since `act` may process events itself and a live timer
            // would then run it a second time. deleteLater keeps the timer, and with it the
            // running lambda's captures, alive until `act` is done.
            t->stop();
            t->deleteLater();
            act(w);
        }
    });
    t->start(2);
}

// The dialog must hold a push button with this id. click() emits its signal before it returns, so
// the dialog's handler has already run when Press ends.
void Press(QWidget* dialog, int id) { FindControlAs<QPushButton>(dialog, id)->click(); }

void Key(QWidget* w, int key)
{
    // The event is sent straight to the widget and handled before sendEvent returns, so the test
    // does not depend on keyboard focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

HLOCAL Devmode(SHORT orientation, SHORT source)
{
    // LHND gives movable, zeroed memory: it has to be locked for a pointer, and every field not
    // set below stays 0. The caller owns the handle and releases it with LocalFree.
    HLOCAL h = LocalAlloc(LHND, sizeof(DEVMODEA));
    auto* dm = static_cast<DEVMODEA*>(LocalLock(h));
    dm->dmSize = sizeof(DEVMODEA);
    dm->dmOrientation = orientation;
    dm->dmDefaultSource = source;
    LocalUnlock(h);
    return h;
}

class Host : public QWidget, public quorvel::ui::CWnd {
public:
    // QWidget is the first base and so is already constructed when CWnd receives `this`.
    Host() : CWnd(this) { setGeometry(50, 50, 500, 400); }
};

// Stands in for the host's side of the library: it fills a Library by hand, opens dialogs through
// Duplex and checks at the end that no window stayed up. Settings are assigned directly and not
// read from the registry, so a test can change a time-out or the record just before its call.
class WistalDialogs : public WistalRoot {
protected:
    void SetUp() override
    {
        WistalRoot::SetUp();
        App();
        // The address serves only as a non-null instance value; no module is loaded for it.
        lib_.instance = reinterpret_cast<HINSTANCE>(&lib_);
        lib_.pictures = WISTAL_PICTURES;
        lib_.strings.SetLanguage(kStringLanguage);
        ASSERT_TRUE(lib_.strings.LoadBeside(reinterpret_cast<const void*>(&Here), kStringFile));
        lib_.settings.storedLanguage = 2052;
        // Both picture classes must be registered before a dialog is opened, as the templates that
        // use them do not build otherwise.
        ASSERT_TRUE(RegisterBitmapControl(lib_, kDuplexClass, nullptr));
        ASSERT_TRUE(RegisterBitmapControl(lib_, kManualClass, nullptr));
        record_.assign(kRecordSize, 0);
        devmode_ = Devmode(DMORIENT_PORTRAIT, DMBIN_UPPER);
    }
    void TearDown() override
    {
        // A test that needs other devmode values frees the old block and stores the new one in
        // devmode_, so exactly one block is left to free here.
        LocalFree(devmode_);
        // One test has already unregistered the classes by itself, so this call has to bear being
        // a second one.
        UnregisterBitmapControls(lib_);
        EXPECT_EQ(VisibleWindows(), 0) << "a window was left";
        WistalRoot::TearDown();
    }
    // The defaults describe the plain case: default language group, no owner, no flags. The 77 is
    // an arbitrary number that a test later finds again in lib_.value.
    int Duplex(DWORD step, DWORD language = 2052, quorvel::ui::HWND owner = 0, WORD flags = 0)
    {
        return OpenDuplex(lib_, owner, flags, step, language, devmode_, 77, record_.data());
    }

    Library lib_;
    std::vector<BYTE> record_;
    HLOCAL devmode_ = nullptr;
};

TEST_F(WistalDialogs, OkIsOneCancelIsZeroEscapeAndTheCloseBoxDoNothing)
{
    WhenShown("101", [](QWidget* d) { Press(d, kOkButton); });
    EXPECT_EQ(Duplex(0), 1);
    EXPECT_EQ(lib_.currentPicture, "POPUP1_QMRT");
    EXPECT_EQ(lib_.devmode, devmode_);
    EXPECT_EQ(lib_.value, 77u);

    bool stayed = false;
    WhenShown("123", [&](QWidget* d) {
        Key(d, Qt::Key_Escape);
        d->close();
        // Gives a close that was only queued the chance to happen before visibility is read.
        // Cancel then ends the dialog, since neither Escape nor close() did.
        QApplication::processEvents();
        stayed = d->isVisible();
        Press(d, kCancelButton);
    });
    EXPECT_EQ(Duplex(1), 0);
    EXPECT_TRUE(stayed);

    WhenShown("101", [](QWidget* d) { Key(d, Qt::Key_Return); });
    EXPECT_EQ(Duplex(0), 1) << "Enter presses the default button, OK";
}

TEST_F(WistalDialogs, WhatCannotBeShownIsMinusOne)
{
    // Another group's template (not in the resources), a step past the tables.
    EXPECT_EQ(Duplex(0, 1036), kNoDialog);
    // The picture is stored before the template is looked up, so a failed call still changes the
    // library's state.
    EXPECT_EQ(lib_.currentPicture, "POPUP1_QMRT") << "the picture was chosen before the template failed";
    // Emptied so that the check after step 14 cannot pass or fail on the picture left by the call
    // before.
    lib_.currentPicture.clear();
    EXPECT_EQ(Duplex(14), kNoDialog);
    EXPECT_EQ(lib_.currentPicture, "") << "nothing chosen past the tables";
    // Without the picture class the template does not build.
    UnregisterBitmapControls(lib_);
    EXPECT_EQ(Duplex(0), kNoDialog);
    EXPECT_EQ(OpenManualFeed(lib_, 0, 0, 2052, devmode_, 0), kNoDialog);
    EXPECT_EQ(VisibleWindows(), 0);
}

TEST_F(WistalDialogs, TheManualFeedDialogShowsTheManualSlot)
{
    QString picture;
    WhenShown("181", [&](QWidget* d) {
        // The property is read while the dialog is up, because the controls cannot be relied on
        // after OK has ended it.
        picture = FindControl(d, kPicture)->property("picture").toString();
        Press(d, kOkButton);
    });
    EXPECT_EQ(OpenManualFeed(lib_, 0, 0, 0xFFFF, devmode_, 5), 1) << "0xFFFF is the default group here";
    EXPECT_EQ(picture, "POP_MANU") << "even before any duplex dialog";
    // No WhenShown is armed here: Dutch has no such dialog, and the call returns without waiting
    // for a button.
    EXPECT_EQ(OpenManualFeed(lib_, 0, 0, 1043, devmode_, 5), kNoDialog);
}

TEST_F(WistalDialogs, TheSecondStyleFillsItsTexts)
{
    // A style of 1 in the record leads to templates 228 and 229, where style 0 led to 101 and 123.
    record_[kRecordStyle] = 1;
    std::map<int, QString> texts;
    QString caption;
    auto read = [&](QWidget* d) {
        // A control that the template lacks gives null, both casts then give null, and the map
        // gets no entry for that id. The count check for 229 below depends on this.
        for (int id : {kMainText, kSecondText, kOkButton, kCancelButton}) {
            QWidget* c = FindControl(d, id);
            if (auto* l = qobject_cast<QLabel*>(c)) texts[id] = l->text();
            if (auto* b = qobject_cast<QPushButton*>(c)) texts[id] = b->text();
        }
        caption = d->windowTitle();
        Press(d, kOkButton);
    };
    WhenShown("228", read);
    EXPECT_EQ(Duplex(0), 1);
    EXPECT_EQ(texts[kMainText], "在纸盒中放入普通纸。\n单击确定按钮，首先打印偶数页");
    EXPECT_EQ(texts[kSecondText], "普通纸可双面打印");
    EXPECT_EQ(texts[kOkButton], "确定");
    EXPECT_EQ(texts[kCancelButton], "取消");
    EXPECT_EQ(caption, "手动双面打印指令");

    // Manual slot, step 2, portrait, selector 1: strings 5 to 8 in 5100.
    LocalFree(devmode_);
    // A new block is needed because the paper source, now manual instead of upper, takes part in
    // the choice of picture and texts.
    devmode_ = Devmode(DMORIENT_PORTRAIT, DMBIN_MANUAL);
    record_[kRecordSelector] = 1;
    // Entries from dialog 228 would otherwise remain and make the missing second text of 229 look
    // present.
    texts.clear();
    WhenShown("229", read);
    EXPECT_EQ(Duplex(2), 1);
    EXPECT_EQ(lib_.currentPicture, "POP_MD1");
    std::string joined;
    // The table holds bytes in code page 936, so the pieces are joined as bytes and converted once
    // for the comparison.
    for (UINT id = 5; id <= 8; ++id) joined += lib_.strings.Get(id);
    EXPECT_EQ(texts[kMainText].toStdString(), quorvel::codepage::ToUtf8(936, joined));
    EXPECT_TRUE(texts[kMainText].startsWith("1)偶数页打印完后")) << texts[kMainText].toStdString();
    EXPECT_TRUE(texts[kMainText].endsWith("打印文档最后一页。"));
    EXPECT_EQ(texts.count(kSecondText), 0u) << "229 has no second text";

    // Another group: 228 still, with that group's (absent) strings.
    LocalFree(devmode_);
    devmode_ = Devmode(DMORIENT_PORTRAIT, DMBIN_UPPER);
    texts.clear();
    WhenShown("228", read);
    // Language 1036 failed in style 0 for want of a template; in style 1 the same language opens a
    // dialog, with an empty main text.
    EXPECT_EQ(Duplex(0, 1036), 1);
    EXPECT_EQ(lib_.currentGroup, 1);
    EXPECT_EQ(texts[kMainText], "");
}

TEST_F(WistalDialogs, FourLongStringsAreJoinedWhole)
{
    quorvel::strings::Table t;
    t.Parse("5\t" + std::string(260, 'a') + "\n6\t" + std::string(260, 'b') + "\n7\t" + std::string(260, 'c') +
            "\n8\t" + std::string(260, 'd') + "\n9\t" + std::string(300, 'e') + "\n10\t" + std::string(259, 'f') +
            "\xC4\xE3" + "\n");
    // Joins four strings starting at id 5. Each is 260 bytes, which makes 1040, and the last one
    // covers positions 780 to 1039, so the tail from 1030 is ten times 'd'.
    std::string joined = JoinTexts(t, 5, 4);
    EXPECT_EQ(joined.size(), 1040u) << "past the old 1024-byte block";
    EXPECT_EQ(joined.substr(1030), std::string(10, 'd'));
    EXPECT_EQ(LoadText(t, 9, kTextChars).size(), 260u) << "one string: at most 260 characters";
    // String 10 has 259 letters and one two-byte character, 261 bytes in all. A cut at 260 would
    // keep only the lead byte, so the whole character goes and 259 remain.
    EXPECT_EQ(LoadText(t, 10, kTextChars), std::string(259, 'f')) << "never half a character";
    EXPECT_EQ(LoadText(t, 99, kTextChars), "");

    // Into the dialog: the text control gets all of it.
    quorvel::ui::CTemplateDialog d(*FindTemplate(kTemplateManualSlot));
    // The controls exist only after Create, so the texts can be filled in only from here on.
    ASSERT_TRUE(d.Create());
    DuplexChoice c;
    c.texts = TextIdsFor(kKindMd2, kDefaultGroup);
    FillDuplexTexts(&d, t, c);
    EXPECT_EQ(FindControlAs<QLabel>(&d, kMainText)->text().size(), 1040);
}

TEST_F(WistalDialogs, ActivatedOnlyWhenTheParameterLowWordIsZero)
{
    EXPECT_EQ(DialogParameter(0x10001, 0), 0x0001);
    // The result keeps the low word of the first argument, drops its high word and carries bit
    // 0x8000 of the second as 0x10000. So 0x2ABCD loses its 2 and gains a 1, giving 0x1ABCD.
    EXPECT_EQ(DialogParameter(0x2ABCD, 0x8000), 0x1ABCD);
    EXPECT_EQ(DialogParameter(0, 0x7FFF), 0);
    EXPECT_EQ(DialogParameter(0x30000, 0x8000), 0x10000) << "activated: the low word is 0";

    // No window at all: the dialog is made active.
    QString active;
    auto watch = [&](QWidget* d) {
        // Activation may arrive some rounds after the window is shown, so the check waits for any
        // active window first.
        quorvel::testing::SpinUntil([&] { return QApplication::activeWindow() != nullptr; }, std::chrono::seconds(5));
        // Whatever the show's activation does settles within the rounds it takes.
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QWidget* a = QApplication::activeWindow();
        active = a == d ? "dialog" : a ? a->objectName() : "none";
        Press(d, kOkButton);
    };
    WhenShown("101", watch);
    EXPECT_EQ(Duplex(0), 1);
    EXPECT_EQ(active, "dialog");

    // An active window of the host's: it owns the dialog and stays active.
    Host host;
    host.setObjectName("host");
    host.show();
    host.activateWindow();
    // The host must really be active before the call, because with owner 0 the dialog takes the
    // active window as its owner.
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return QApplication::activeWindow() == &host; }));
    // A handle whose low word is 0 would ask for the dialog to be activated, and the expectation
    // that the host stays active would not hold.
    ASSERT_NE(host.GetSafeHwnd() & 0xFFFF, 0u);
    bool owned = false, topmost = false;
    WhenShown("101", [&](QWidget* d) {
        owned = d->parentWidget() == &host;
        topmost = quorvel::ui::IsTopmost(d);
        // `watch` presses OK at its end, so owner and topmost state are read before it runs.
        watch(d);
    });
    EXPECT_EQ(Duplex(0, 2052, 0), 1) << "the active window, though no owner was given";
    EXPECT_TRUE(owned);
    EXPECT_TRUE(topmost);
    EXPECT_EQ(active, "host");
    host.hide();
}

TEST_F(WistalDialogs, TheDialogIsCentredOverItsOwner)
{
    Host host;
    host.setGeometry(100, 80, 600, 400);
    host.show();
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return host.isVisible(); }));
    QPoint at;
    QSize size;
    WhenShown("101", [&](QWidget* d) {
        at = d->frameGeometry().topLeft();
        size = d->frameGeometry().size();
        Press(d, kOkButton);
    });
    EXPECT_EQ(Duplex(0, 2052, host.GetSafeHwnd()), 1);
    QRect client = host.geometry();
    EXPECT_EQ(at.x(), client.left() + (client.width() - size.width()) / 2);
    // Vertically the dialog sits above the middle, with two fifths of the free height over it. For
    // an owner at top 80 and 400 high, a dialog 200 high would start at 80 + 200 * 2 / 5 = 160.
    EXPECT_EQ(at.y(), client.top() + (client.height() - size.height()) * 2 / 5);
    host.hide();
}

// Adds nothing to the fixture; it only gives the warning tests a suite name of their own.
class WistalWarnings : public WistalDialogs {};

TEST_F(WistalWarnings, TheButtonAndEnterEndAWarningAtOnce)
{
    // An hour in milliseconds, so only the button or Enter can end the warning while the test
    // runs.
    lib_.settings.rawTimeout = 3600000;
    for (bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter" : "1046");
        QString title;
        WhenShown("102", [&](QWidget* d) {
            title = d->windowTitle();
            if (enter)
                Key(d, Qt::Key_Return);
            else
                Press(d, kWarningButton);
        });
        // The title is the machine's ANSI bytes (code page 936 here).
        EXPECT_EQ(ShowWarning(lib_, Warning::Raw, 0, 2052, "\xB4\xF2\xD3\xA1"), 0);
        // ShowWarning returns 0 after a button and after a time-out alike; `closed` tells the two
        // apart.
        EXPECT_TRUE(lib_.closed);
        EXPECT_EQ(title, "打印");
        EXPECT_EQ(VisibleWindows(), 0);
    }
}

TEST_F(WistalWarnings, ATimeOutEndsItAndEscapeDoesNot)
{
    lib_.settings.rawTimeout = 300;
    bool escaped = false;
    WhenShown("102", [&](QWidget* d) {
        Key(d, Qt::Key_Escape);
        escaped = d->isVisible();
    });
    auto start = std::chrono::steady_clock::now();
    const DWORD ticks = GetTickCount();
    EXPECT_EQ(ShowWarning(lib_, Warning::Raw, 0, 2052, "t"), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(escaped) << "Escape is no command of the warning";
    // The difference of two unsigned tick counts stays right even if the counter wraps between
    // them.
    EXPECT_GE(GetTickCount() - ticks, 300u);
    EXPECT_LT(ms, 3000) << "one tick period after the time-out, give or take a loaded machine";
    EXPECT_FALSE(lib_.closed);
    // Hidden top-level widgets count here too, unlike in VisibleWindows.
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0) << "the warning is destroyed, not hidden";

    // Dutch has no raw warning: nothing shown, the time-out still runs. The
    // error warnings fall back to the default group's.
    lib_.settings.errTimeout = 200;
    int shown = 0;
    WhenShown("158", [&](QWidget* d) {
        ++shown;
        Press(d, kWarningButton);
    });
    EXPECT_EQ(ShowWarning(lib_, Warning::Memfull, 0, 1043, "t"), 0);
    EXPECT_EQ(shown, 1);
    const DWORD before = GetTickCount();
    // rawTimeout is still 300 from above, and the call waits that long though it has no window to
    // show.
    EXPECT_EQ(ShowWarning(lib_, Warning::Raw, 0, 1043, "t"), 0);
    EXPECT_GE(GetTickCount() - before, 300u);
}

TEST_F(WistalWarnings, TheApplicationsQuitEndsTheWarningAndStillEndsItsLoop)
{
    lib_.settings.rawTimeout = 3600000;
    bool returned = false;
    int windowsAfter = -1;
    // Runs ShowWarning from inside exec(), so the warning waits within the application's own loop.
    QTimer::singleShot(0, [&] {
        ShowWarning(lib_, Warning::Raw, 0, 2052, "t");
        returned = true;
        windowsAfter = VisibleWindows();
    });
    // Exit comes from a second timer 20 ms later, when the warning is waiting. With an hour's
    // time-out and no button pressed, nothing else ends it, and exec() can return 7 only after
    // ShowWarning has returned.
    WhenShown("102", [](QWidget*) { QTimer::singleShot(20, [] { QCoreApplication::exit(7); }); });
    EXPECT_EQ(QApplication::exec(), 7) << "the application's loop ends with its code";
    EXPECT_TRUE(returned);
    EXPECT_EQ(windowsAfter, 0);
}

}  // namespace
