// Shared by the window tests: one offscreen application, an event-loop wait.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "uitest";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its end would race the other statics at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool SpinUntil(const std::function<bool()>& done, int seconds = 10)
{
    App();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace uitest
