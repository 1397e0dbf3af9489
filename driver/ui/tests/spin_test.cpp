// The spin control: its creation text, its messages and their answers, what
// it tells its associate, the press with its auto-repeat on the manual clock,
// its picture, and the class's registration.
#include "spin.h"

#include "spin.h"

#include <quorvel/core/clock.h>
#include <quorvel/testing/loop.h>
#include <quorvel/ui/dlgtemplate.h>
#include <quorvel/ui/syscolor.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

using namespace quorvel;
using namespace quorvel::driver::ui;

namespace {

QApplication& App() { return quorvel::testing::Application<QApplication>("driver_ui_spin_test"); }

// The associate: every message it gets, in order.
struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* os) { *os << "{" << m.msg << ", " << m.wParam << ", " << m.lParam << "}"; }

class Host : public QWidget, public quorvel::ui::CWnd {
public:
    Host() : quorvel::ui::CWnd(this) { resize(200, 200); }
    std::vector<Message> got;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        got.push_back({msg, wParam, lParam});
        return 0;
    }
};

constexpr DWORD WS_CHILD_VISIBLE = 0x50000000;
constexpr DWORD kTemplateStyle = 0x50000019;  // child, visible, vertical, text range, invert

// The application before any widget.
struct WithApp {
    WithApp() { App(); }
};

struct Spin {
    WithApp app;
    Host host;
    SpinControl* spin = nullptr;
    explicit Spin(const char* text, DWORD style = kTemplateStyle, QSize size = {16, 24})
    {
        RegisterSpinClass(nullptr);
        quorvel::ui::CreateStruct cs;
        cs.parent = &host;
        cs.id = 257;
        cs.style = style;
        cs.text = QString::fromLatin1(text);
        spin = dynamic_cast<SpinControl*>(quorvel::ui::CreateWindowOfClass(QString::fromLatin1(kSpinClassName), cs));
        if (spin) spin->setGeometry(QRect(QPoint(10, 10), size));
    }
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return spin->SendMessage(msg, w, l); }
    WPARAM Step(WORD code, int position) const { return WPARAM(code) | (WPARAM(WORD(position)) << 16); }
    LPARAM Handle() const { return LPARAM(spin->GetSafeHwnd()); }
};

TEST(KelduinSpin, CreationText)
{
    struct Case {
        const char* text;
        DWORD style;
        int minimum, maximum, position;
    } cases[] = {
        {"8,255,24", kTemplateStyle, 8, 255, 24},
        {"8,255", kTemplateStyle, 0, 9, 5},          // two numbers: invalid
        {"5,9,20", kTemplateStyle, 5, 9, 7},         // a position above the range: the midpoint
        {"25,400,3", kTemplateStyle, 25, 400, 212},  // below it
        {"0,360,0", kTemplateStyle, 0, 360, 0},
        {"", kTemplateStyle, 0, 9, 5},
        {"1,2,x", kTemplateStyle, 0, 9, 5},
        {"1, 2,3", kTemplateStyle, 0, 9, 5},                            // a blank is no digit
        {"65536,65537,1", kTemplateStyle, 0, 1, 1},                     // 16 bits
        {"8,255,24", kTemplateStyle & ~DWORD(MUS_TEXTRANGE), 0, 9, 5},  // the text counts only with the style
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Spin s(c.text, c.style);
        ASSERT_NE(s.spin, nullptr);
        EXPECT_EQ(s.spin->Minimum(), c.minimum);
        EXPECT_EQ(s.spin->Maximum(), c.maximum);
        EXPECT_EQ(s.Send(MUS_GETPOS), c.position);
        EXPECT_EQ(s.Send(MUS_GETRANGE), LRESULT(c.minimum | (c.maximum << 16)) & 0xFFFFFFFF);
        EXPECT_EQ(s.spin->State(), 0);
        for (int i = 0; i < kSpinColours; ++i) EXPECT_EQ(s.Send(MUS_GETCOLOR, WPARAM(i)), -1);
        EXPECT_TRUE(s.host.got.empty()) << "creation tells nobody";
        EXPECT_EQ(s.Send(MUS_GETASSOCIATE), LRESULT(s.host.GetSafeHwnd()));
    }
    // Vertical wins over horizontal.
    Spin both("0,9,5", WS_CHILD_VISIBLE | MUS_VERTICAL | MUS_HORIZONTAL);
    EXPECT_EQ(both.spin->Style() & (MUS_VERTICAL | MUS_HORIZONTAL), DWORD(MUS_VERTICAL));
}

// Each message's answer and what the associate hears of it.
TEST(KelduinSpin, MessagesAndTheirAnswers)
{
    Spin s("8,255,100");
    const LPARAM rangeCmd = LPARAM(DWORD(s.spin->GetSafeHwnd() & 0xFFFF) | (3u << 16));

    // A new range around the position: the command first, no position notice.
    EXPECT_EQ(s.Send(MUS_SETRANGE, 0, LPARAM(25 | (999 << 16))), LRESULT(8 | (255 << 16)));
    EXPECT_EQ(s.host.got, (std::vector<Message>{{quorvel::ui::WM_COMMAND, 257, rangeCmd}}));
    EXPECT_EQ(s.Send(MUS_GETRANGE), LRESULT(25 | (999 << 16)));
    EXPECT_EQ(s.Send(MUS_GETPOS), 100);
    s.host.got.clear();

    // A range whose minimum is the position: moved to the midpoint with thumb-track.
    EXPECT_EQ(s.Send(MUS_SETRANGE, 0, LPARAM(100 | (300 << 16))), LRESULT(25 | (999 << 16)));
    EXPECT_EQ(s.host.got,
              (std::vector<Message>{{quorvel::ui::WM_COMMAND, 257, rangeCmd}, {quorvel::ui::WM_VSCROLL, 5, 200}}));
    EXPECT_EQ(s.Send(MUS_GETPOS), 200);
    s.host.got.clear();

    // Refused ranges: -360..360 (unsigned, the minimum is 65176), empty, inverted.
    const struct {
        int low, high;
    } refused[] = {{-360, 360}, {50, 50}, {60, 50}};
    for (auto r : refused) {
        EXPECT_EQ(s.Send(MUS_SETRANGE, 0, LPARAM(DWORD(WORD(r.low)) | (DWORD(WORD(r.high)) << 16))), -1);
    }
    EXPECT_EQ(s.Send(MUS_GETRANGE), LRESULT(100 | (300 << 16)));
    EXPECT_TRUE(s.host.got.empty());

    // Positions: the bounds included; the old position back; thumb-track with the new one.
    EXPECT_EQ(s.Send(MUS_SETPOS, 300), 200);
    EXPECT_EQ(s.Send(MUS_SETPOS, 100), 300);
    EXPECT_EQ(s.Send(MUS_SETPOS, 99), -1);
    EXPECT_EQ(s.Send(MUS_SETPOS, 301), -1);
    EXPECT_EQ(s.Send(MUS_SETPOS, WPARAM(-5)), -1);
    EXPECT_EQ(s.host.got, (std::vector<Message>{{quorvel::ui::WM_VSCROLL, 5, 300}, {quorvel::ui::WM_VSCROLL, 5, 100}}));
    s.host.got.clear();

    // Style switches answer whether they were set.
    const std::tuple<UINT, UINT, DWORD> switches[] = {{MUS_SETQUIETATLIMIT, MUS_GETQUIETATLIMIT, MUS_QUIETATLIMIT},
                                                      {MUS_SETINVERT, MUS_GETINVERT, MUS_INVERT}};
    for (auto [set, get, bit] : switches) {
        const LRESULT was = s.Send(get) ? 1 : 0;
        EXPECT_EQ(s.Send(set, 1), was);
        EXPECT_EQ(s.Send(get), LRESULT(bit));
        EXPECT_EQ(s.Send(set, 0), 1);
        EXPECT_EQ(s.Send(get), 0);
        EXPECT_EQ(s.Send(set, WPARAM(was)), 0);
    }

    // Colours: the old value back; index 5 answers 0 and keeps everything.
    EXPECT_EQ(s.Send(MUS_SETCOLOR, kSpinArrow, 0x0000FF), -1);
    EXPECT_EQ(s.Send(MUS_SETCOLOR, kSpinArrow, -1), 0x0000FF);
    EXPECT_EQ(s.Send(MUS_SETCOLOR, 5, 0x123456), 0);
    EXPECT_EQ(s.Send(MUS_GETCOLOR, 5), 0);
    for (int i = 0; i < kSpinColours; ++i) EXPECT_EQ(s.Send(MUS_GETCOLOR, WPARAM(i)), -1);

    // Associates: a window only; the previous one back.
    Host other;  // the application is there by now
    EXPECT_EQ(s.Send(MUS_SETASSOCIATE, 0x7777), -1);
    EXPECT_EQ(s.Send(MUS_SETASSOCIATE, 0), -1);
    EXPECT_EQ(s.Send(MUS_SETASSOCIATE, other.GetSafeHwnd()), LRESULT(s.host.GetSafeHwnd()));
    EXPECT_EQ(s.Send(MUS_GETASSOCIATE), LRESULT(other.GetSafeHwnd()));
    s.Send(MUS_SETPOS, 150);
    EXPECT_EQ(other.got, (std::vector<Message>{{quorvel::ui::WM_VSCROLL, 5, 150}}));
    EXPECT_TRUE(s.host.got.empty());

    // Other numbers from 1024 answer 0; below they are the window's own.
    EXPECT_EQ(s.Send(1024), 0);
    EXPECT_EQ(s.Send(1037), 0);
    EXPECT_EQ(s.Send(0x7FFF), 0);
}

// Clicks on each half with and without the inverting style, and what a step
// at a bound sends with and without the quiet style.
TEST(KelduinSpin, StepsByHalfDirectionAndBound)
{
    struct Case {
        const char* what;
        DWORD style;
        const char* text;
        QPoint at;  // in a 16 x 24 control
        std::vector<Message> sent;
        int position;
    };
    const Case cases[] = {
        {"inverted vertical, upper arrow",
         kTemplateStyle,
         "0,9,5",
         {8, 3},
         {{quorvel::ui::WM_VSCROLL, 0 | (6 << 16), 0}},
         6},
        {"inverted vertical, lower arrow",
         kTemplateStyle,
         "0,9,5",
         {8, 20},
         {{quorvel::ui::WM_VSCROLL, 1 | (4 << 16), 0}},
         4},
        {"the middle counts as upper",
         kTemplateStyle,
         "0,9,5",
         {8, 12},
         {{quorvel::ui::WM_VSCROLL, 0 | (6 << 16), 0}},
         6},
        {"plain vertical, upper arrow",
         WS_CHILD_VISIBLE | MUS_VERTICAL | MUS_TEXTRANGE,
         "0,9,5",
         {8, 3},
         {{quorvel::ui::WM_VSCROLL, 0 | (4 << 16), 0}},
         4},
        {"horizontal, right arrow",
         WS_CHILD_VISIBLE | MUS_HORIZONTAL | MUS_TEXTRANGE,
         "0,9,5",
         {14, 12},
         {{quorvel::ui::WM_HSCROLL, 1 | (6 << 16), 0}},
         6},
        {"at the maximum: the unchanged position",
         kTemplateStyle,
         "0,9,9",
         {8, 3},
         {{quorvel::ui::WM_VSCROLL, 0 | (9 << 16), 0}},
         9},
        {"at the maximum, quiet: nothing", kTemplateStyle | MUS_QUIETATLIMIT, "0,9,9", {8, 3}, {}, 9},
        {"at the minimum, quiet: nothing", kTemplateStyle | MUS_QUIETATLIMIT, "3,9,3", {8, 20}, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spin s(c.text, c.style);
        std::vector<Message> sent = c.sent;
        for (Message& m : sent) m.lParam = s.Handle();
        QTest::mousePress(s.spin, Qt::LeftButton, Qt::NoModifier, c.at);
        QTest::mouseRelease(s.spin, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(s.host.got, sent);
        EXPECT_EQ(s.Send(MUS_GETPOS), c.position);
        EXPECT_EQ(s.spin->State(), 0) << "the release clears the press";
    }
    // A double click through the window system: Qt turns its second press
    // into the double click (press, release, double click, release), which
    // steps as a press does.
    Spin s("0,9,5");
    clock::SetManual(true);  // no repeat between the clicks
    s.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.host));
    QWindow* window = s.host.windowHandle();
    ASSERT_NE(window, nullptr);
    s.host.got.clear();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, s.spin->mapTo(&s.host, QPoint(8, 3)));
    EXPECT_EQ(s.Send(MUS_GETPOS), 7) << "two steps";
    EXPECT_EQ(s.host.got.size(), 2u);
    EXPECT_EQ(s.spin->State(), 0) << "the last release ends the press";
    clock::SetManual(false);
}

// Held down: one step at the press, the next at 400 ms, then every 50 ms;
// none while the pointer is off the pressed half, again when it is back.
TEST(KelduinSpin, HeldArrowRepeatsOnTheClock)
{
    Spin s("0,1000,500");
    clock::SetManual(true);
    std::vector<DWORD> stepsAt;
    s.host.got.clear();
    auto note = [&] {
        while (stepsAt.size() < s.host.got.size()) stepsAt.push_back(GetTickCount());
    };
    QTest::mousePress(s.spin, Qt::LeftButton, Qt::NoModifier, {8, 3});
    note();
    for (int ms = 0; ms < 500; ms += 10) {
        clock::Advance(10);
        note();
    }
    EXPECT_EQ(stepsAt, (std::vector<DWORD>{0, 400, 450, 500}));
    EXPECT_EQ(s.spin->State(), kSpinUpperPressed);

    // Off the upper half: the timer runs on, the steps stop.
    QTest::mouseMove(s.spin, {8, 20});
    ASSERT_TRUE(s.spin->State() & kSpinOutside);
    const std::size_t held = s.host.got.size();
    clock::Advance(200);
    EXPECT_EQ(s.host.got.size(), held);
    QTest::mouseMove(s.spin, {8, 4});
    EXPECT_FALSE(s.spin->State() & kSpinOutside);
    clock::Advance(50);
    EXPECT_EQ(s.host.got.size(), held + 1);
    EXPECT_EQ(s.host.got.back().wParam >> 16, WPARAM(505));

    // Released: no more steps.
    QTest::mouseRelease(s.spin, Qt::LeftButton, Qt::NoModifier, {8, 4});
    clock::Advance(1000);
    EXPECT_EQ(s.host.got.size(), held + 1);
    EXPECT_EQ(s.spin->State(), 0);

    // Cancel-mode: the press ends, no repaint needed, no more steps.
    QTest::mousePress(s.spin, Qt::LeftButton, Qt::NoModifier, {8, 20});
    const std::size_t pressed = s.host.got.size();
    s.Send(0x001F);
    EXPECT_EQ(s.spin->State() & (kSpinUpperPressed | kSpinLowerPressed), 0);
    clock::Advance(1000);
    EXPECT_EQ(s.host.got.size(), pressed);
    QTest::mouseRelease(s.spin, Qt::LeftButton, Qt::NoModifier, {8, 20});
    clock::SetManual(false);
}

QImage Picture(SpinControl* spin)
{
    QImage image(spin->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    spin->render(&image);
    return image;
}

// The picture: the face, the frame on the outline and the dividing line, the
// arrows' colour at their apexes; a disabled control has no filled arrows.
TEST(KelduinSpin, Picture)
{
    Spin s("0,9,5", kTemplateStyle, {16, 24});
    const QColor face = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNFACE));
    const QColor frame = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_WINDOWFRAME));
    const QColor arrow = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNTEXT));
    ASSERT_NE(face, arrow);
    ASSERT_NE(face, frame);
    // Centres (8, 6) and (8, 18): apexes (8, 4) and (8, 20), insides (8, 6) and (8, 18).
    QImage image = Picture(s.spin);
    image.save(QStringLiteral("spin-enabled.png"));
    EXPECT_EQ(QColor(image.pixel(4, 12)), frame) << "the dividing line";
    EXPECT_EQ(QColor(image.pixel(0, 5)), frame) << "the outline";
    EXPECT_EQ(QColor(image.pixel(8, 4)), arrow) << "upper apex";
    EXPECT_EQ(QColor(image.pixel(8, 20)), arrow) << "lower apex";
    EXPECT_EQ(QColor(image.pixel(8, 6)), arrow) << "inside the upper arrow";
    EXPECT_EQ(QColor(image.pixel(4, 8)), face);

    // A colour of its own, painted at once.
    s.Send(MUS_SETCOLOR, kSpinArrow, LPARAM(quorvel::ui::Rgb(0xFF, 0, 0)));
    EXPECT_EQ(QColor(Picture(s.spin).pixel(8, 4)), QColor(0xFF, 0, 0));
    s.Send(MUS_SETCOLOR, kSpinArrow, -1);

    s.spin->setEnabled(false);
    EXPECT_EQ(s.spin->State(), kSpinDisabled);
    image = Picture(s.spin);
    image.save(QStringLiteral("spin-disabled.png"));
    EXPECT_EQ(QColor(image.pixel(8, 6)), face) << "no filled upper arrow";
    EXPECT_EQ(QColor(image.pixel(8, 18)), face) << "no filled lower arrow";
    EXPECT_EQ(QColor(image.pixel(4, 12)), frame);
    s.spin->setEnabled(true);
    EXPECT_EQ(s.spin->State(), 0);
    s.spin->hide();
    EXPECT_EQ(s.spin->State(), 0) << "never shown: nothing to hide";
    s.host.show();
    s.spin->show();
    EXPECT_EQ(s.spin->State(), 0);
    s.spin->hide();
    EXPECT_EQ(s.spin->State(), kSpinHidden);
    s.host.hide();
}

TEST(KelduinSpin, ClassRegisteredOnceAndRemoved)
{
    App();
    UnregisterSpinClass(nullptr);
    EXPECT_EQ(quorvel::ui::FindWindowClass(QString::fromLatin1(kSpinClassName)), 0);
    const quorvel::ui::ATOM atom = RegisterSpinClass(nullptr);
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(RegisterSpinClass(nullptr), atom);
    EXPECT_EQ(quorvel::ui::FindWindowClass("kelduinmuscroll"), atom);
    EXPECT_EQ(quorvel::ui::WindowClassStyle(QString::fromLatin1(kSpinClassName)),
              UINT(quorvel::ui::CS_GLOBALCLASS | quorvel::ui::CS_DBLCLKS | quorvel::ui::CS_HREDRAW |
                   quorvel::ui::CS_VREDRAW));
    UnregisterSpinClass(nullptr);
    EXPECT_EQ(quorvel::ui::FindWindowClass(QString::fromLatin1(kSpinClassName)), 0);

    // A template naming the class builds only while it is registered.
    quorvel::ui::DlgTemplate t;
    t.name = "230";
    t.cx = 100;
    t.cy = 40;
    t.items = {quorvel::ui::EditText(243, {5, 5, 30, 12}, 3),
               quorvel::ui::Control(257, "8,255,24", kSpinClassName, 0x00000019, {36, 5, 8, 12})};
    {
        quorvel::ui::CTemplateDialog d(t);
        EXPECT_FALSE(d.Create());
    }
    RegisterSpinClass(nullptr);
    quorvel::ui::CTemplateDialog d(t);
    ASSERT_TRUE(d.Create());
    auto* spin = dynamic_cast<SpinControl*>(quorvel::ui::FindControl(&d, 257));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->Style(), DWORD(kTemplateStyle));
    EXPECT_EQ(spin->SendMessage(MUS_GETPOS), 24);
    EXPECT_EQ(spin->SendMessage(MUS_GETASSOCIATE), LRESULT(d.GetSafeHwnd()));
}

}  // namespace
