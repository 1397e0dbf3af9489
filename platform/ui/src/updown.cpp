/*
 * Shows a pair of arrow buttons that step a number, kept with a line edit as buddy if there is
 * one. Clicks and the buddy's Up and Down keys both end in Step, which takes the current value
 * from Pos, works out the next one within the range, then calls aboutToChange, SetPos and changed
 * in that order.
 */
#include "quorvel/ui/updown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace quorvel::ui {

UpDown::UpDown(QLineEdit* buddy, QWidget* parent, DWORD style)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)), style_(style)
{
    setFocusPolicy(Qt::NoFocus);
    for (auto [button, arrow, delta] : {std::tuple{up_, Qt::UpArrow, 1}, std::tuple{down_, Qt::DownArrow, -1}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, d = delta] { Step(d); });
    }
    if (!buddy) return;
    SetBuddy(buddy);
    // A buddy already in place is joined now; one a template places is joined before the first show.
    if (buddy->testAttribute(Qt::WA_Resized)) AlignToBuddy();
}

void UpDown::SetBuddy(QLineEdit* buddy)
{
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    aligned_ = false;
    if (!buddy_) return;
    if (style_ & UDS_ARROWKEYS) buddy_->installEventFilter(this);
}

void UpDown::SetAutoRepeat(bool on)
{
    up_->setAutoRepeat(on);
    down_->setAutoRepeat(on);
}

void UpDown::AlignToBuddy()
{
    // Set even when nothing is moved; a second pass would take the width off the buddy again.
    aligned_ = true;
    if (!buddy_ || !(style_ & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    // Attached to the buddy's side, which gives up the room.
    const QRect r = buddy_->geometry();
    // Two thirds of the height, at least 12: a height of 21 gives 14, a height of 15 gives 12
    // rather than 10.
    const int w = std::max(12, r.height() * 2 / 3);
    if (style_ & UDS_ALIGNRIGHT) {
        buddy_->setGeometry(r.x(), r.y(), r.width() - w, r.height());
        setGeometry(r.x() + r.width() - w, r.y(), w, r.height());
    } else {
        buddy_->setGeometry(r.x() + w, r.y(), r.width() - w, r.height());
        setGeometry(r.x(), r.y(), w, r.height());
    }
}

void UpDown::SetRange(int low, int high)
{
    low_ = low;
    high_ = high;
}

void UpDown::SetPos(int position)
{
    pos_ = position;
    if (buddy_ && (style_ & UDS_SETBUDDYINT)) buddy_->setText(QString::number(position));
}

int UpDown::Pos() const
{
    bool ok = false;
    const int v = buddy_ ? buddy_->text().trimmed().toInt(&ok) : 0;
    // Typed text wins over the stored position, which serves when the buddy is absent or holds no
    // whole number.
    return ok ? v : pos_;
}

void UpDown::Step(int delta)
{
    // The range may be given high end first; a positive step still counts up.
    const int lo = std::min(low_, high_), hi = std::max(low_, high_);
    const int from = Pos();
    int to = 0;
    if (style_ & UDS_WRAP) {
        // Past one end comes round to the other; from outside the range, to its near end.
        to = from + delta;
        if (to > hi) to = lo;
        if (to < lo) to = hi;
        // Overrides the two lines above for a start outside the range: in 0 to 10, stepping down
        // from 15 gives 14, which became 0 and now becomes 10.
        if (from < lo || from > hi) to = delta > 0 ? lo : hi;
    } else {
        // Brought into range before the step: in 0 to 10, 15 goes down to 9 and up to 10.
        to = std::clamp(std::clamp(from, lo, hi) + delta, lo, hi);
    }
    if (aboutToChange) aboutToChange(from, to);
    SetPos(to);
    if (changed) changed(to);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool UpDown::event(QEvent* event)
{
    if (event->type() == QEvent::Polish && !aligned_) AlignToBuddy();
    return QWidget::event(event);
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    up_->setGeometry(0, 0, w, h / 2);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, h / 2, w, h - h / 2);
}

}  // namespace quorvel::ui
