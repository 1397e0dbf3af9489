// The spin control: its messages, the press and auto-repeat, and its painting.
#include "spin.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/ui/syscolor.h>

#include <QMouseEvent>
#include <QPainter>

#include <mutex>
#include <new>

namespace quorvel::driver::ui {

namespace {

// Keeps a bounded position that two arrow halves step up or down, and tells an associate window of
// steps and set positions by scroll messages. A press sets a pressed bit in state_, steps once and
// starts a timer; OnTimer goes on calling Step until Release or CancelMode stops the timers. The
// mouse handlers, Step and paintEvent share state_, so a bit has to be set before the repaint and
// the step that read it. WindowProc changes range, position, styles and colours from outside.
// RegisterSpinClass has to run before a window can be created by the class name.
std::mutex g_classLock;
// Zero means not registered; read and written only under g_classLock.
quorvel::ui::ATOM g_atom = 0;

WORD Lo(std::uintptr_t v) { return WORD(v & 0xFFFF); }
WORD Hi(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
LPARAM Pack(int low, int high) { return LPARAM((DWORD(WORD(low))) | (DWORD(WORD(high)) << 16)); }

}  // namespace

// Collects digits into acc and stores a number at each comma. A character other than a digit or
// comma, a sign or a space included, or fewer than two commas gives the default range. The
// accumulator is 16 bits wide and wraps, so "70000" is read as 4464. An empty field counts as 0.
SpinRange ParseSpinText(const char* ansi)
{
    SpinRange r;
    if (!ansi || !*ansi) return r;
    int values[3] = {0, 0, 0};
    int k = 0;
    WORD acc = 0;
    for (const char* p = ansi; *p && k < 3; ++p) {
        if (*p >= '0' && *p <= '9') {
            acc = WORD(acc * 10 + (*p - '0'));
        } else if (*p == ',') {
            values[k++] = acc;
            acc = 0;
        } else {
            return SpinRange{};
        }
    }
    // The third number ends at the text's end (or at a third comma).
    if (k == 2) values[k++] = acc;
    // Two commas are the least that get here with three numbers: "1,5" stops with k at 1 and falls
    // back to the default.
    if (k < 3) return SpinRange{};
    r.minimum = values[0];
    r.maximum = values[1];
    r.position = values[2];
    // With "10,20,50" the position 50 lies outside, so it becomes (10 + 20) >> 1 = 15. A position
    // equal to either end is kept.
    if (r.position < r.minimum || r.position > r.maximum) r.position = (r.minimum + r.maximum) >> 1;
    return r;
}

SpinControl::SpinControl(const quorvel::ui::CreateStruct& cs) : QWidget(cs.parent), quorvel::ui::CWnd(this), id_(cs.id)
{
    // The parent is the first associate; MUS_SETASSOCIATE can name another window later. Without a
    // parent the handle stays 0.
    if (quorvel::ui::CWnd* parent = cs.parent ? quorvel::ui::CWnd::FromWidget(cs.parent) : nullptr)
        associate_ = parent->GetSafeHwnd();
    style_ = cs.style;
    // Vertical wins when both directions are asked for, which agrees with Vertical() testing only
    // that bit.
    if ((style_ & MUS_VERTICAL) && (style_ & MUS_HORIZONTAL)) style_ &= ~DWORD(MUS_HORIZONTAL);
    SpinRange r;
    if (style_ & MUS_TEXTRANGE) {
        const std::string ansi = codepage::FromUtf8(locale::AnsiCodePage(), cs.text.toStdString());
        r = ParseSpinText(ansi.c_str());
    }
    minimum_ = r.minimum;
    maximum_ = r.maximum;
    position_ = r.position;
    state_ = 0;
    colours_.fill(kSpinDefaultColour);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers it all: nothing to erase
    setCursor(Qt::ArrowCursor);
    // A click on the arrows leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

SpinControl::~SpinControl() = default;

// Defaults are looked up at each call instead of being stored, so a changed system colour shows at
// the next paint. The index is not checked here and must be 0 to 4.
DWORD SpinControl::ResolvedColour(int index) const
{
    const DWORD stored = colours_[std::size_t(index)];
    if (stored != kSpinDefaultColour) return stored;
    switch (index) {
        case kSpinFace: return quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNFACE);
        case kSpinArrow: return quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNTEXT);
        case kSpinShadow: return quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNSHADOW);
        case kSpinHighlight: return 0xFFFFFF;
        default: return quorvel::ui::GetSysColor(quorvel::ui::COLOR_WINDOWFRAME);
    }
}

// The second half takes the odd pixel, so the two cover the control without a gap: a height of 15
// gives 7 and 8.
QRect SpinControl::Half(bool upper) const
{
    const int w = width(), h = height();
    if (Vertical()) return upper ? QRect(0, 0, w, h / 2) : QRect(0, h / 2, w, h - h / 2);
    return upper ? QRect(0, 0, w / 2, h) : QRect(w / 2, 0, w - w / 2, h);
}

// The associate is kept as a handle and looked up for each message; when no window is found for
// it, the message is dropped.
void SpinControl::Notify(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    if (quorvel::ui::CWnd* to = quorvel::ui::CWnd::FromHandle(associate_)) to->SendMessage(msg, wParam, lParam);
}

// Here the position travels in lParam, whereas Step puts it in the high word of wParam and the
// control's handle in lParam. A receiver has to tell them apart by the SB_THUMBTRACK code.
void SpinControl::NotifyPosition() const
{
    Notify(Vertical() ? quorvel::ui::WM_VSCROLL : quorvel::ui::WM_HSCROLL, SB_THUMBTRACK, LPARAM(WORD(position_)));
}

LRESULT SpinControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    constexpr UINT kCancelMode = 0x001F;
    // This message number lies below WM_USER, so it has to be caught before the test that hands
    // such messages to CWnd.
    if (msg == kCancelMode) {
        CancelMode();
        return 0;
    }
    if (msg < quorvel::ui::WM_USER) return CWnd::WindowProc(msg, wParam, lParam);
    switch (msg) {
        case MUS_SETASSOCIATE: {
            // A handle that belongs to no window is refused and the old associate stays.
            if (!quorvel::ui::CWnd::FromHandle(quorvel::ui::HWND(wParam))) return -1;
            const quorvel::ui::HWND old = associate_;
            associate_ = quorvel::ui::HWND(wParam);
            return LRESULT(old);
        }
        case MUS_GETASSOCIATE: return LRESULT(associate_);
        case MUS_SETRANGE: {
            const int low = Lo(std::uintptr_t(lParam)), high = Hi(std::uintptr_t(lParam));
            if (low >= high) return -1;  // both unsigned: a negative minimum is refused
            const LRESULT old = Pack(minimum_, maximum_);
            // Sent before the fields change, so an associate that asks for the range while
            // handling the command still gets the old one.
            Notify(quorvel::ui::WM_COMMAND, WPARAM(WORD(id_)),
                   LPARAM(DWORD(Lo(GetSafeHwnd())) | (DWORD(kSpinRangeChanged) << 16)));
            minimum_ = low;
            maximum_ = high;
            // A position equal to a new end is moved as well: at 5, a new range of 5 to 20 gives
            // (5 + 20) >> 1 = 12. The associate hears of the position only when it moves.
            if (position_ <= minimum_ || position_ >= maximum_) {
                position_ = (minimum_ + maximum_) >> 1;
                NotifyPosition();
            }
            return old;
        }
        case MUS_GETRANGE: return Pack(minimum_, maximum_);
        case MUS_SETPOS: {
            const int v = int(std::int32_t(DWORD(wParam)));
            // Both ends are allowed here; a position outside them changes nothing and sends
            // nothing.
            if (v < minimum_ || v > maximum_) return -1;
            const LRESULT old = LRESULT(WORD(position_));
            position_ = v;
            NotifyPosition();
            return old;
        }
        case MUS_GETPOS: return LRESULT(WORD(position_));
        case MUS_SETQUIETATLIMIT:
        case MUS_SETINVERT: {
            // Both messages share this code and return the earlier setting as 0 or 1, while the
            // two getters return the style bit itself, 4 or 16.
            const DWORD bit = msg == MUS_SETINVERT ? MUS_INVERT : MUS_QUIETATLIMIT;
            const bool was = style_ & bit;
            style_ = wParam ? style_ | bit : style_ & ~bit;
            return was ? 1 : 0;
        }
        case MUS_GETQUIETATLIMIT: return LRESULT(style_ & MUS_QUIETATLIMIT);
        case MUS_GETINVERT: return LRESULT(style_ & MUS_INVERT);
        case MUS_SETCOLOR: {
            if (wParam >= std::size_t(kSpinColours)) return 0;
            const DWORD old = colours_[wParam];
            colours_[wParam] = DWORD(lParam);
            repaint();
            // The signed cast makes a stored default come back as -1, the same value that restores
            // the default when it is set.
            return LRESULT(std::int32_t(old));
        }
        case MUS_GETCOLOR: return wParam >= std::size_t(kSpinColours) ? 0 : LRESULT(std::int32_t(colours_[wParam]));
        default: return 0;
    }
}

// The pressed bit comes first because both the repaint and Step read it. The first step is made at
// once, and the timer only serves the repeats.
void SpinControl::Press(const QPoint& at)
{
    const bool lower = Vertical() ? at.y() > height() / 2 : at.x() > width() / 2;
    state_ |= lower ? kSpinLowerPressed : kSpinUpperPressed;
    repaint(Half(!lower));
    Step();
    captured_ = true;
    SetTimer(kSpinDelayTimer, kSpinDelayMs);
}

void SpinControl::Release()
{
    KillTimer(kSpinDelayTimer);
    KillTimer(kSpinRepeatTimer);
    captured_ = false;
    // Kept before the bits are cleared, since it tells which half to repaint. Clearing
    // kSpinOutside too lets the next press start as inside.
    const WORD pressed = state_ & (kSpinUpperPressed | kSpinLowerPressed);
    if (!pressed) return;
    state_ &= ~WORD(kSpinOutside | kSpinUpperPressed | kSpinLowerPressed);
    repaint(Half(pressed & kSpinUpperPressed));
}

// Stops a press from outside. The button release that comes later finds no pressed bit in Release
// and does no more than stop the timers again.
void SpinControl::CancelMode()
{
    state_ &= ~WORD(kSpinUpperPressed | kSpinLowerPressed);
    KillTimer(kSpinDelayTimer);
    KillTimer(kSpinRepeatTimer);
    captured_ = false;
}

// The upper or left half sends SB_LINEUP and lowers the position; MUS_INVERT turns the direction
// round but leaves the code as it is. From 5 in 0 to 9, the lower half gives 6 and a wParam of
// 0x00060001; inverted, it gives 4 and 0x00040001.
void SpinControl::Step()
{
    const WORD code = (state_ & kSpinUpperPressed) ? SB_LINEUP : SB_LINEDOWN;
    bool increase = code == SB_LINEDOWN;
    if (style_ & MUS_INVERT) increase = !increase;
    bool atLimit = false;
    if (increase) {
        if (position_ >= maximum_)
            atLimit = true;
        else
            ++position_;
    } else {
        if (position_ <= minimum_)
            atLimit = true;
        else
            --position_;
    }
    // Without MUS_QUIETATLIMIT a step at the limit is still reported, with the position unchanged.
    if (atLimit && (style_ & MUS_QUIETATLIMIT)) return;
    Notify(Vertical() ? quorvel::ui::WM_VSCROLL : quorvel::ui::WM_HSCROLL,
           WPARAM(code) | (WPARAM(WORD(position_)) << 16), LPARAM(GetSafeHwnd()));
}

void SpinControl::OnTimer(quorvel::ui::UINT_PTR id)
{
    if (id == kSpinDelayTimer) {
        // The delay timer serves one tick: it is replaced by the faster timer, and this tick steps
        // too. Holding a half therefore steps at 0, 400, 450 and 500 ms and so on.
        KillTimer(kSpinDelayTimer);
        SetTimer(kSpinRepeatTimer, kSpinRepeatMs);
    } else if (id != kSpinRepeatTimer) {
        return;
    }
    // The repeat timer keeps running while the pointer is outside, so steps resume when it comes
    // back without a new delay.
    if (!(state_ & kSpinOutside)) Step();
}

void SpinControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) Press(e->position().toPoint());
}

// Qt gives the second press of a double click as the double click alone
// (press, release, double click, release): it is a press like the first.
void SpinControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) Press(e->position().toPoint());
}

void SpinControl::mouseMoveEvent(QMouseEvent* e)
{
    const WORD pressed = state_ & (kSpinUpperPressed | kSpinLowerPressed);
    if (!pressed || !captured_) return;
    const QRect half = Half(pressed & kSpinUpperPressed);
    const bool outside = !half.contains(e->position().toPoint());
    // Only a crossing of the half's edge goes further, so moves within one side cause no repaint.
    if (outside == bool(state_ & kSpinOutside)) return;
    state_ = outside ? state_ | kSpinOutside : state_ & ~WORD(kSpinOutside);
    repaint(half);
}

void SpinControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) Release();
}

void SpinControl::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange) {
        // The bit follows the widget's enabled state because paintEvent chooses between the filled
        // and the engraved arrow by it.
        state_ = isEnabled() ? state_ & ~WORD(kSpinDisabled) : state_ | kSpinDisabled;
        update();
    }
    QWidget::changeEvent(e);
}

void SpinControl::showEvent(QShowEvent* e)
{
    state_ &= ~WORD(kSpinHidden);
    QWidget::showEvent(e);
}

void SpinControl::hideEvent(QHideEvent* e)
{
    state_ |= kSpinHidden;
    QWidget::hideEvent(e);
}

void SpinControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = quorvel::ui::ToQColor(ResolvedColour(kSpinFace));
    const QColor arrow = quorvel::ui::ToQColor(ResolvedColour(kSpinArrow));
    const QColor shadow = quorvel::ui::ToQColor(ResolvedColour(kSpinShadow));
    const QColor highlight = quorvel::ui::ToQColor(ResolvedColour(kSpinHighlight));
    const QColor frame = quorvel::ui::ToQColor(ResolvedColour(kSpinFrame));
    const int w = width(), h = height();
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(QPen(c, 1));
        p.drawLine(x1, y1, x2, y2);
    };
    // The face, outlined in the frame colour, and the dividing line.
    p.fillRect(rect(), face);
    p.setPen(QPen(frame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    if (Vertical())
        line(frame, 0, h / 2, w - 1, h / 2);
    else
        line(frame, w / 2, 0, w / 2, h - 1);

    const bool enabled = !(state_ & kSpinDisabled);
    for (bool upper : {true, false}) {
        const QRect half = Half(upper);
        // Inside the frame and the dividing line.
        const QRect in = half.adjusted(1, 1, -1, -1);
        // A half whose press has moved outside is drawn raised again, though its pressed bit stays
        // set.
        const bool pressed = (state_ & (upper ? kSpinUpperPressed : kSpinLowerPressed)) && !(state_ & kSpinOutside);
        // A half two pixels high or less has no room inside its border, so it gets no edges.
        if (in.width() > 0 && in.height() > 0) {
            if (pressed) {
                line(shadow, in.left(), in.top(), in.right(), in.top());
                line(shadow, in.left(), in.top(), in.left(), in.bottom());
            } else {
                line(shadow, in.left(), in.bottom(), in.right(), in.bottom());
                line(shadow, in.left() + 1, in.bottom() - 1, in.right(), in.bottom() - 1);
                line(shadow, in.right(), in.top(), in.right(), in.bottom());
                line(shadow, in.right() - 1, in.top() + 1, in.right() - 1, in.bottom());
                line(highlight, in.left(), in.top(), in.left(), in.bottom() - 2);
                line(highlight, in.left(), in.top(), in.right() - 2, in.top());
            }
        }
        // The arrow's centre; a pressed half shifts it one pixel right and down.
        int cx, cy;
        if (Vertical()) {
            cx = w / 2;
            cy = upper ? h / 4 : h / 2 + h / 4;
        } else {
            cy = h / 2;
            cx = upper ? w / 4 : w / 2 + w / 4;
        }
        if (pressed) {
            ++cx;
            ++cy;
        }
        // Apex, then the base corners (upper/left one first).
        QPoint apex, a, b;
        if (Vertical()) {
            // The sign turns the triangle round. In a control 16 wide and 30 high the upper centre
            // is (8, 7), with the apex at (8, 5) and the base at y 8; the lower centre is (8, 22),
            // with the apex at (8, 24) and the base at y 21.
            const int d = upper ? 1 : -1;
            apex = QPoint(cx, cy - 2 * d);
            a = QPoint(cx - 3, cy + d);
            b = QPoint(cx + 3, cy + d);
        } else {
            const int d = upper ? 1 : -1;
            apex = QPoint(cx - 2 * d, cy);
            a = QPoint(cx + d, cy - 3);
            b = QPoint(cx + d, cy + 3);
        }
        if (enabled) {
            const QPoint tri[3] = {apex, a, b};
            p.setPen(QPen(arrow, 1));
            p.setBrush(arrow);
            p.drawPolygon(tri, 3);
            p.setBrush(Qt::NoBrush);
        } else if (upper) {
            // Engraved: the upper/left edge dark, the base light.
            line(arrow, apex.x(), apex.y(), a.x(), a.y());
            line(highlight, a.x(), a.y(), b.x(), b.y());
        } else {
            // Here the base is the upper or left edge, so it takes the dark line and the edge
            // running to the apex the light one.
            line(arrow, a.x(), a.y(), b.x(), b.y());
            line(highlight, b.x(), b.y(), apex.x(), apex.y());
            if (Vertical()) {
                p.setPen(QPen(highlight, 1));
                p.drawPoint(apex);
            }
        }
    }
}

// Later calls return the stored atom. If registration yields 0, nothing is remembered and the next
// call tries again. The factory returns null when memory runs out instead of throwing.
quorvel::ui::ATOM RegisterSpinClass(HANDLE)
{
    std::lock_guard g(g_classLock);
    if (g_atom) return g_atom;
    g_atom = quorvel::ui::RegisterWindowClass(
        QString::fromLatin1(kSpinClassName),
        [](const quorvel::ui::CreateStruct& cs) -> QWidget* { return new (std::nothrow) SpinControl(cs); },
        quorvel::ui::CS_GLOBALCLASS | quorvel::ui::CS_DBLCLKS | quorvel::ui::CS_HREDRAW | quorvel::ui::CS_VREDRAW);
    return g_atom;
}

// Calls to RegisterSpinClass are not counted, so a single call here removes the class for the
// whole process.
void UnregisterSpinClass(HANDLE)
{
    std::lock_guard g(g_classLock);
    if (!g_atom) return;
    quorvel::ui::UnregisterWindowClass(QString::fromLatin1(kSpinClassName));
    g_atom = 0;
}

}  // namespace quorvel::driver::ui
