// The spin control "KelduinMUScroll": two arrow buttons that keep a position
// inside a range and tell their associate of every step with scroll
// messages, as a scroll bar would. Dialog templates name the class; every
// message goes through the window's WindowProc.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/ui/window.h>
#include <quorvel/ui/wndclass.h>

#include <QWidget>

#include <array>

namespace quorvel::driver::ui {

inline constexpr const char* kSpinClassName = "KelduinMUScroll";

// Control styles, the low bits of the window style.
enum : DWORD {
    MUS_VERTICAL = 0x01,
    MUS_HORIZONTAL = 0x02,
    MUS_QUIETATLIMIT = 0x04,
    MUS_TEXTRANGE = 0x08,
    MUS_INVERT = 0x10,
};

enum : UINT {
    MUS_SETASSOCIATE = 1025,
    MUS_GETASSOCIATE = 1026,
    MUS_SETRANGE = 1027,
    MUS_GETRANGE = 1028,
    MUS_SETPOS = 1029,
    MUS_GETPOS = 1030,
    MUS_SETQUIETATLIMIT = 1031,
    MUS_GETQUIETATLIMIT = 1032,
    MUS_SETINVERT = 1033,
    MUS_GETINVERT = 1034,
    MUS_SETCOLOR = 1035,
    MUS_GETCOLOR = 1036,
};

// Colour indexes of MUS_SETCOLOR; -1 stands for the default colour.
enum : int { kSpinFace = 0, kSpinArrow = 1, kSpinShadow = 2, kSpinHighlight = 3, kSpinFrame = 4, kSpinColours = 5 };
inline constexpr DWORD kSpinDefaultColour = 0xFFFFFFFF;

// What a step or a set position tells the associate (low word of wParam).
enum : WORD { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_THUMBTRACK = 5 };
// The range change's command carries this in lParam's high word.
inline constexpr WORD kSpinRangeChanged = 3;

// The first auto-repeat tick comes after 400 ms, then one every 50 ms.
enum : quorvel::ui::UINT_PTR { kSpinDelayTimer = 500, kSpinRepeatTimer = 501 };
inline constexpr UINT kSpinDelayMs = 400;
inline constexpr UINT kSpinRepeatMs = 50;

// State bits.
enum : WORD {
    kSpinDisabled = 0x01,
    kSpinHidden = 0x02,
    kSpinOutside = 0x04,  // the pointer left the pressed half
    kSpinUpperPressed = 0x08,
    kSpinLowerPressed = 0x10,
};

// The range and position a creation text gives: "min,max,pos" in 16-bit
// unsigned numbers; anything else 0..9 at 5. A position outside the range
// becomes its midpoint.
struct SpinRange {
    int minimum = 0, maximum = 9, position = 5;
    bool operator==(const SpinRange&) const = default;
};
SpinRange ParseSpinText(const char* ansi);

class SpinControl : public QWidget, public quorvel::ui::CWnd {
public:
    explicit SpinControl(const quorvel::ui::CreateStruct& cs);
    ~SpinControl() override;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD Style() const { return style_; }
    WORD State() const { return state_; }
    int Position() const { return position_; }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    // The colour a paint uses now: the stored one or its default.
    DWORD ResolvedColour(int index) const;
    // The two halves (upper/left first) in client coordinates.
    QRect Half(bool upper) const;

protected:
    void OnTimer(quorvel::ui::UINT_PTR id) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool Vertical() const { return style_ & MUS_VERTICAL; }
    void Press(const QPoint& at);
    void Release();
    void CancelMode();
    void Step();
    void Notify(UINT msg, WPARAM wParam, LPARAM lParam) const;
    void NotifyPosition() const;

    quorvel::ui::HWND associate_ = 0;
    DWORD style_ = 0;
    int minimum_ = 0, maximum_ = 9, position_ = 5;
    WORD state_ = 0;
    std::array<DWORD, kSpinColours> colours_{};
    int id_ = 0;
    bool captured_ = false;
};

// The class, once per process: its atom, the stored one on later calls.
quorvel::ui::ATOM RegisterSpinClass(HANDLE module);
void UnregisterSpinClass(HANDLE module);

}  // namespace quorvel::driver::ui
