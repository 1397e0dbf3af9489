// The "first process" of the cross-process test: registers a window of class
// TestClass, says ready, and reports the registered message it receives.
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace quorvel::ui;

namespace {

class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}
    UINT expected = RegisterWindowMessage("QuorvelTestMessage");

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM l) override
    {
        if (m != expected) return 0;
        std::printf("got %u %lu %ld %s\n", m, static_cast<unsigned long>(w), static_cast<long>(l),
                    qPrintable(GlobalGetAtomName(ATOM(w))));
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Win w;
    if (!RegisterXWindow(&w, "TestClass", "Test Window")) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    return app.exec();
}
