// The platform's up-down arrows beside a number edit: each click moves the
// edit's number by one within the control's range, as a buddy up-down does.
// The range is the slider's, so a dialog view sets it like any spin range.
#pragma once

#include <QAbstractSlider>

class QLineEdit;
class QToolButton;

namespace quorvel::admin::app {

class UpDown : public QAbstractSlider {
public:
    UpDown(QLineEdit* buddy, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Step(int delta);

    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace quorvel::admin::app
