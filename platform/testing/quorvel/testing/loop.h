// The test programs' one application and their event-loop wait.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quorvel::testing {

// The application of the kind the first caller asks for (a widget test asks first for
// a QApplication). Never destroyed: its end would race the other statics at exit.
template <class App = QCoreApplication>
App& Application(const char* name = "quorvel_test")
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* app = qobject_cast<App*>(existing);
        if (!app) {
            std::fprintf(stderr, "the test made its application of another kind first\n");
            std::abort();
        }
        return *app;
    }
    static int argc = 1;
    static std::string stored(name);
    static char* argv[] = {stored.data(), nullptr};
    return *new App(argc, argv);
}

// Runs the event loop until done() holds, calling step after each round. The real-time
// limit only catches a hang; the short sleep leaves the processor to the peers under test.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                      const std::function<void()>& step = {})
{
    Application();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (step) step();
        QThread::msleep(1);
    }
    return true;
}

// Waits until done() holds for a state another thread reaches with no signal of its own,
// running no events (the caller is a worker, or the test needs the loop to stay still).
// The limit only catches a hang.
inline bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QThread::msleep(1);
    }
    return true;
}

}  // namespace quorvel::testing
