/*
 * Keeps a number edit and two arrow buttons in step. Button clicks and the Up and Down keys, which
 * the event filter takes from the edit, both end in Step; it reads the number through Pos, wraps
 * it and writes it back with SetPos. The edit's text counts first, and pos_ only stands in when
 * that text is no number.
 */
#include "updown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::console {

UpDown::UpDown(QLineEdit* buddy, QWidget* parent)
    : QWidget(parent), buddy_(buddy), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(b);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    buddy_->installEventFilter(this);
    Place();
}

void UpDown::Place()
{
    // Attached to the right of the buddy, which gives up the room.
    const QRect r = buddy_->geometry();
    // Runs once, from the constructor, so the buddy needs its final geometry by then; a second
    // call would narrow it again. A 100 by 24 buddy gives up 16 and keeps 84.
    const int w = qMax(12, r.height() * 2 / 3);
    buddy_->setGeometry(r.x(), r.y(), r.width() - w, r.height());
    setGeometry(r.x() + r.width() - w, r.y(), w, r.height());
}

void UpDown::SetRange(int low, int high)
{
    low_ = low;
    high_ = high;
}

void UpDown::SetPos(int position)
{
    pos_ = position;
    buddy_->setText(QString::number(position));
}

int UpDown::Pos() const
{
    bool ok = false;
    const int v = buddy_->text().trimmed().toInt(&ok);
    return ok ? v : pos_;
}

void UpDown::Step(int delta)
{
    // The ends may be given in either order.
    const int lo = qMin(low_, high_), hi = qMax(low_, high_);
    int from = Pos(), to = from + delta;
    if (to > hi) to = lo;
    if (to < lo) to = hi;
    // A typed number outside the range steps to an end: with 0 to 100 and 250 typed, up gives 0
    // and down 100.
    if (from < lo || from > hi) to = delta > 0 ? lo : hi;
    if (aboutToChange) aboutToChange(from, to);
    SetPos(to);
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

}  // namespace quorvel::console
