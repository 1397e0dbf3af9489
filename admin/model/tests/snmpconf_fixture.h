// A window-less view for the configuration conversations: the recording view
// with timers on the platform clock, a modal run that pumps the event loop, and
// password prompts through the scripted services.
#pragma once

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/configurator_view.h"
#include "quorvel/core/clock.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/ui/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin::convtest {

// Runs a dialog without a window. DoModal hands control to the events object, then pumps the event
// loop while real timers call OnTimer, until EndDialog clears running_. What the conversation did
// stays in the public vectors for the test to compare afterwards.
class TestView : public quorvel::testing::RecordingView<quorvel::admin::ConfiguratorView> {
    using Base = quorvel::testing::RecordingView<quorvel::admin::ConfiguratorView>;

public:
    int DoModal(quorvel::admin::ConfiguratorEvents& events) override
    {
        // Counts dialogs opened, so a test can tell a call that answered at once (runs unchanged)
        // from one that went through a dialog.
        ++runs;
        events_ = &events;
        running_ = true;
        window_ = true;
        result_ = 0;
        if (events.OnInitDialog() && running_) {
            Pump(
                [&] {
                    // The condition is checked inside the pump, so a test can cancel as soon as
                    // the conversation reaches a given state instead of waiting out limitMs.
                    if (running_ && cancelWhen && cancelWhen()) events.OnCancel();
                    return !running_;
                },
                limitMs);
        }
        if (running_) {
            timedOut = true;
            events.OnCancel();
        }
        // OnWindowEnd comes while HasWindow() is still true. Destroying the timers after it
        // guarantees that no tick arrives once events_ is null.
        events.OnWindowEnd();
        realTimers_.clear();
        timers.clear();
        window_ = false;
        events_ = nullptr;
        return result_;
    }
    // Only a running dialog ends.
    void EndDialog(int result) override
    {
        if (!running_) return;
        running_ = false;
        result_ = result;
        Base::EndDialog(result);
    }
    bool HasWindow() const override { return window_; }
    void SetControlText(int id, const std::string& text) override
    {
        Base::SetControlText(id, text);
        // Keeps the history of non-empty state texts, whereas texts[kState] in the base holds the
        // latest.
        if (id == kState && !text.empty()) states.push_back(text);
    }
    void StartTimer(int id, int ms) override
    {
        Base::StartTimer(id, ms);
        timerMs.push_back(ms);
        auto t = std::make_unique<QTimer>();
        // RealDuration applies the clock's scale to the tick, while timerMs keeps the period as it
        // was asked for.
        t->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(ms)));
        QObject::connect(t.get(), &QTimer::timeout, [this, id] {
            if (events_) events_->OnTimer(id);
        });
        t->start();
        // Starting an id again destroys its former QTimer, so one id never ticks twice.
        realTimers_[id] = std::move(t);
    }
    void StopTimer(int id) override
    {
        Base::StopTimer(id);
        realTimers_.erase(id);
    }
    std::optional<std::string> EnterPassword(int attempt) override
    {
        // Recorded before the prompt, so a cancelled prompt counts as an attempt too.
        attempts.push_back(attempt);
        auto typed = quorvel::ui::Prompt(nullptr, QStringLiteral("Password"),
                                         QString::fromStdString(quorvel::admin::PasswordPromptText(attempt)), {}, true);
        if (!typed) return std::nullopt;
        return typed->toStdString();
    }

    std::vector<std::string> states;
    std::vector<int> attempts;
    std::vector<int> timerMs;  // every timer's period, in system time
    std::function<bool()> cancelWhen;
    int runs = 0;
    int limitMs = 20000;
    bool timedOut = false;

private:
    quorvel::admin::ConfiguratorEvents* events_ = nullptr;
    std::map<int, std::unique_ptr<QTimer>> realTimers_;
    bool running_ = false;
    bool window_ = false;
    int result_ = 0;
};

// psim's events as JSON objects.
inline std::vector<QJsonObject> Events(const Psim& psim) { return psim.JsonEvents(); }

}  // namespace quorvel::admin::convtest
