/*
 * Pairs two arrow buttons with a line edit: a click takes the edit's number into the slider, which
 * clamps it, moves it by one and writes it back.
 */
#include "up_down.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>

namespace quorvel::admin::app {

UpDown::UpDown(QLineEdit* buddy, QWidget* parent)
    : QAbstractSlider(parent), buddy_(buddy), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    setOrientation(Qt::Vertical);
    setFocusPolicy(Qt::NoFocus);
    for (auto [button, arrow, delta] : {std::tuple{up_, Qt::UpArrow, 1}, std::tuple{down_, Qt::DownArrow, -1}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, d = delta] { Step(d); });
    }
}

void UpDown::resizeEvent(QResizeEvent* e)
{
    const int w = e->size().width();
    const int h = e->size().height();
    up_->setGeometry(0, 0, w, h / 2);
    // The lower button takes the odd pixel, so no gap is left.
    down_->setGeometry(0, h / 2, w, h - h / 2);
}

void UpDown::Step(int delta)
{
    // The edit's number is where a click starts from, kept inside the range.
    bool ok = false;
    const int typed = buddy_->text().trimmed().toInt(&ok);
    if (ok) {
        // Only the stepped value should be announced. Text that is no number leaves the slider's
        // last value as the start.
        const QSignalBlocker quiet(this);
        setValue(typed);
    }
    setValue(value() + delta);
    const QString text = QString::number(value());
    buddy_->setText(text);
    // setText does not emit textEdited, so listeners are told here.
    emit buddy_->textEdited(text);
}

}  // namespace quorvel::admin::app
