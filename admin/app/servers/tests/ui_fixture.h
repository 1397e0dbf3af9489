// Shared by the dialog tests: one offscreen application, an event-loop wait,
// the modal-dialog driver, and psim in a folder of its own.
#pragma once

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/testing/modal.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace convtest = quorvel::admin::convtest;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

inline QApplication& App() { return quorvel::testing::Application<QApplication>("admin_servers_ui_test"); }

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool Pump(const std::function<bool()>& done, int limitMs = 30000)
{
    App();
    return quorvel::testing::SpinUntil(done, std::chrono::milliseconds(limitMs));
}

// The modal-dialog driver of the test-support library.
using quorvel::testing::Press;
using quorvel::testing::SetText;
using quorvel::testing::Text;
using quorvel::testing::WhenModal;

inline std::vector<std::string> Messages()
{
    std::vector<std::string> out;
    for (const auto& e : quorvel::ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

// psim in a folder of its own, started once the widget application exists.
class Psim : public convtest::Psim {
public:
    explicit Psim(const std::string& profile) : convtest::Psim((App(), profile)) {}
    std::vector<QJsonObject> Events() const { return JsonEvents(); }
};

}  // namespace uitest
