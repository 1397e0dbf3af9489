// Shared by the dialog tests: one offscreen application, an event-loop wait,
// steps run inside a nested modal dialog, and psim in a folder of its own.
#pragma once

#include "quorvel/ui/services.h"
#include "quorvel/ui/window.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace uitest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_servers_ui_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its end would race the other statics at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool Pump(const std::function<bool()>& done, int limitMs = 30000)
{
    App();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Once a modal dialog with this template id is up (a nested DoModal), runs the step on it.
inline QTimer* WhenModal(const QString& templateId, std::function<void(QWidget*)> step)
{
    auto* poll = new QTimer(&App());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, templateId, step] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != templateId)
            return;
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
        if (e.kind == "messagebox")
            out.push_back(e.text.toStdString());
    return out;
}

// psim on a profile, with its events file; stopped with the object.
class Psim {
public:
    explicit Psim(const std::string& profile)
    {
        App();
        std::string tmpl = (std::filesystem::temp_directory_path() / "servers-psim.XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            ADD_FAILURE() << "no temporary folder";
        dir_ = tmpl;
        std::ofstream(dir_ / "profile.json") << profile;
        const char* exe = std::getenv("PSIM");
        EXPECT_NE(exe, nullptr) << "PSIM names the simulator";
        if (!exe)
            return;
        proc_.setProgram(exe);
        proc_.setArguments({"--profile", QString::fromStdString((dir_ / "profile.json").string()), "--events",
                            QString::fromStdString((dir_ / "events.jsonl").string())});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        ready_ = proc_.waitForStarted(30000);
        QByteArray out;
        while (ready_ && !out.contains("ready")) {
            if (!proc_.waitForReadyRead(60000)) {
                ready_ = false;
                break;
            }
            out += proc_.readAllStandardOutput();
        }
        EXPECT_TRUE(ready_) << "psim did not get ready";
    }
    ~Psim()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.write("{\"cmd\": \"quit\"}\n");
            if (!proc_.waitForFinished(5000)) {
                proc_.kill();
                proc_.waitForFinished(2000);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ready() const { return ready_; }
    std::vector<QJsonObject> Events() const
    {
        std::vector<QJsonObject> out;
        std::ifstream in(dir_ / "events.jsonl");
        for (std::string line; std::getline(in, line);)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }
    int Count(const std::function<bool(const QJsonObject&)>& which) const
    {
        int n = 0;
        for (const auto& e : Events())
            n += which(e);
        return n;
    }

private:
    std::filesystem::path dir_;
    QProcess proc_;
    bool ready_ = false;
};

}  // namespace uitest
