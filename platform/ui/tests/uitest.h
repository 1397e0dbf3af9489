// Shared by the window tests: one offscreen application, an event-loop wait.
#pragma once

#include "quorvel/testing/loop.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

inline QApplication& App() { return quorvel::testing::Application<QApplication>("uitest"); }

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool SpinUntil(const std::function<bool()>& done, int seconds = 30)
{
    App();
    return quorvel::testing::SpinUntil(done, std::chrono::seconds(seconds));
}

}  // namespace uitest
