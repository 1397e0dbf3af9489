// Shared by the dialog tests: one offscreen application, an event-loop wait,
// steps run inside a nested modal dialog, and psim in a folder of its own.
#pragma once

#include "conv_fixture.h"

#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

inline QApplication& App() { return quorvel::testing::Application<QApplication>("admin_servers_ui_test"); }

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool Pump(const std::function<bool()>& done, int limitMs = 30000)
{
    App();
    return quorvel::testing::SpinUntil(done, std::chrono::milliseconds(limitMs));
}

// Once a modal dialog with this template id is up (a nested DoModal), runs the step on it.
inline QTimer* WhenModal(const QString& templateId, std::function<void(QWidget*)> step)
{
    auto* poll = new QTimer(&App());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, templateId, step] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != templateId) return;
        poll->stop();
        poll->deleteLater();
        step(w);
    });
    poll->start(5);
    return poll;
}

inline void SetText(QWidget* dialog, int id, const QString& text)
{
    auto* edit = quorvel::ui::FindControlAs<QLineEdit>(dialog, id);
    ASSERT_NE(edit, nullptr) << "edit " << id;
    edit->setText(text);
}

inline QString Text(QWidget* dialog, int id)
{
    auto* edit = quorvel::ui::FindControlAs<QLineEdit>(dialog, id);
    return edit ? edit->text() : QStringLiteral("<no edit %1>").arg(id);
}

inline void Press(QWidget* dialog, int id)
{
    auto* b = quorvel::ui::FindControlAs<QPushButton>(dialog, id);
    ASSERT_NE(b, nullptr) << "button " << id;
    b->click();
}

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
