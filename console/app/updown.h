// The spin control of the console's dialogs: two arrows beside a buddy edit
// the user types into freely (a number on its way, "9" towards "90", is not
// refused), stepping 1 per press or Up/Down key, without acceleration, wrapping
// from one end of the range to the other, the position shown as plain decimal.
#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace quorvel::console {

class UpDown : public QWidget {
public:
    // Sits at the right of `buddy` and takes its id's neighbour as its own (the caller names it).
    UpDown(QLineEdit* buddy, QWidget* parent);

    void SetRange(int low, int high);
    int Low() const { return low_; }
    int High() const { return high_; }
    // The position; the buddy shows it.
    void SetPos(int position);
    // The buddy's number, or the position when the buddy holds none.
    int Pos() const;
    // One step up (+1) or down (-1), wrapping.
    void Step(int delta);
    QLineEdit* Buddy() const { return buddy_; }

    // Called before the buddy's text is set by a step: old and new position.
    std::function<void(int from, int to)> aboutToChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int low_ = 0, high_ = 100, pos_ = 0;
};

}  // namespace quorvel::console
