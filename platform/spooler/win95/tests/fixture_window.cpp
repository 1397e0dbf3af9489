// A library for setuphost's run without a display: one export shows a window
// (as a registration helper's port dialog would), one shows none.
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

extern "C" {

__attribute__((visibility("default"))) unsigned ShowsNoWindow(unsigned value) { return value + 1; }

// Called off the main thread, as setuphost calls exports: the window is made there.
__attribute__((visibility("default"))) unsigned ShowsAWindow()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* w = new QWidget;
            w->setWindowTitle("Fixture");
            w->show();
        },
        Qt::BlockingQueuedConnection);
    return 1;
}
}
