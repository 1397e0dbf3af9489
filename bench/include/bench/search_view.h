// The search dialog's seam without a window, for the benchmarks that run a search.
#pragma once

#include "quorvel/core/clock.h"
#include "quorvel/testing/recording_view.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace bench {

// A repeating window timer on the platform's clock.
class Timer {
public:
    Timer(int ms, std::function<void()> tick)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(
            int(std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(ms)).count()));
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    }
    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }
    void SetSingleShot(bool once) { timer_.setSingleShot(once); }

private:
    QTimer timer_;
};

// The dialog's timer calls onTick; its end leaves the event loop.
class SearchView : public quorvel::testing::RecordingView<> {
public:
    std::function<void()> onTick;
    void StartTimer(int id, int ms) override
    {
        RecordingView::StartTimer(id, ms);
        timer_ = std::make_unique<Timer>(ms, [this] { onTick(); });
        timer_->Start();
    }
    void StopTimer(int id) override
    {
        RecordingView::StopTimer(id);
        if (timer_) timer_->Stop();
    }
    void EndDialog(int r) override
    {
        RecordingView::EndDialog(r);
        QCoreApplication::exit(0);
    }

private:
    std::unique_ptr<Timer> timer_;
};

}  // namespace bench
