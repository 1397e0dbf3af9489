// The platform's up-down control: two arrows beside a buddy edit, a range and a
// position. A press (or Up and Down in the buddy, with UDS_ARROWKEYS) steps the
// position by one from the number the buddy shows, within the range or, with
// UDS_WRAP, round from one end to the other, and shows it in the buddy as plain
// decimal. The user types into the buddy freely (a number on its way, "9"
// towards "90", is not refused).
//
// Made by a dialog template as class "msctls_updown32" (commctrl.h): with
// UDS_AUTOBUDDY the buddy is the edit made just before it, and with
// UDS_ALIGNRIGHT it sits at the buddy's right edge, taking the room from it.
#pragma once

#include "quorvel/core/types.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace quorvel::ui {

// The up-down control's styles.
enum : DWORD {
    UDS_WRAP = 0x0001,
    UDS_SETBUDDYINT = 0x0002,
    UDS_ALIGNRIGHT = 0x0004,
    UDS_ALIGNLEFT = 0x0008,
    UDS_AUTOBUDDY = 0x0010,
    UDS_ARROWKEYS = 0x0020,
    UDS_NOTHOUSANDS = 0x0080,
};

// The up-down control: arrows beside a buddy edit that step its number.
class QUORVEL_EXPORT UpDown : public QWidget {
public:
    // `buddy` may be null (SetBuddy later, or UDS_AUTOBUDDY in a template). A
    // buddy already placed is joined at once.
    UpDown(QLineEdit* buddy, QWidget* parent, DWORD style = UDS_SETBUDDYINT | UDS_ARROWKEYS);

    // Joined to its side (UDS_ALIGNRIGHT, UDS_ALIGNLEFT) before the first show.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return buddy_; }
    DWORD Style() const { return style_; }

    // The range may be given either way round; steps keep within it.
    void SetRange(int low, int high);
    int Low() const { return low_; }
    int High() const { return high_; }
    // The position, shown in the buddy; not kept to the range (the caller's value stands).
    void SetPos(int position);
    // The buddy's number, or the position when the buddy holds none.
    int Pos() const;
    // One step up (+1) or down (-1), as a press of an arrow.
    void Step(int delta);
    // Arrows held down repeat their step (the console's do not).
    void SetAutoRepeat(bool on);

    // Told before a step changes the position: from and to (the platform's delta
    // notification).
    std::function<void(int from, int to)> aboutToChange;
    // After a step has set the buddy's text.
    std::function<void(int position)> changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AlignToBuddy();

    QLineEdit* buddy_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
    DWORD style_;
    int low_ = 0, high_ = 100, pos_ = 0;
    bool aligned_ = false;
};

}  // namespace quorvel::ui
