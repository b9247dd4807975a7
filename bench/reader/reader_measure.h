#pragma once
// What the reader's benchmarks measure with: the longest stretch of work on the window's thread,
// where a frame starts, running an action as the application runs what the user does, and the
// figures' summaries.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>
#include <utility>

namespace zilo::bench {

// The longest stretch of work on the window's thread while measuring: a timer asks to run every
// millisecond; the longest time between two of its runs, less that millisecond, is the longest
// time the thread was busy with something else (wall clock), and the processor time the thread
// used in that longest stretch tells its own work apart from time lost to other processes on a
// shared machine.
inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct ThreadStretches {
    QTimer heartbeat;
    QElapsedTimer clock;
    qint64 lastNs = -1;
    qint64 lastCpuNs = -1;
    qint64 longestNs = 0;
    qint64 longestCpuNs = 0;
    ThreadStretches() {
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (lastNs >= 0) {
                longestNs = std::max(longestNs, now - lastNs - 1'000'000);
                longestCpuNs = std::max(longestCpuNs, cpu - lastCpuNs);
            }
            lastNs = now;
            lastCpuNs = cpu;
        });
    }
    void start() {
        longestNs = longestCpuNs = 0;
        lastNs = lastCpuNs = -1;
        clock.start();
        heartbeat.start();
    }
    // The longest stretch: wall clock and processor time, in milliseconds. The stretch that ends
    // here (from the last run of the timer until now) counts too: the work that led to the frame
    // the caller was waiting for has not been followed by a run of the timer yet.
    std::pair<double, double> stop() {
        if (lastNs >= 0) {
            longestNs = std::max(longestNs, clock.nsecsElapsed() - lastNs - 1'000'000);
            longestCpuNs = std::max(longestCpuNs, threadCpuNs() - lastCpuNs);
        }
        heartbeat.stop();
        return {std::max<qint64>(0, longestNs) / 1e6, longestCpuNs / 1e6};
    }
};

// Calls back when the window gets an update request (where a frame begins).
class FrameStartWatch : public QObject {
public:
    explicit FrameStartWatch(std::function<void()> started) : started_(std::move(started)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) started_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> started_;
};

inline double median(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
inline double maximum(const QList<double>& values) { return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()); }

// Runs an action the way the application runs what the user does: within the delivery of an
// event (a key press, a click). Objects the action deletes later (a loader's replaced item, a
// cached message let go) then go at the next turn of the event loop, as they do in the
// application; called straight from main(), outside any event, they would wait for an event
// loop this program never enters, and pile up.
class UserAction : public QObject {
public:
    static void run(std::function<void()> action) {
        static UserAction receiver;
        receiver.action_ = std::move(action);
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        receiver.action_ = nullptr;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        if (action_) action_();
        return true;
    }

private:
    std::function<void()> action_;
};

inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace zilo::bench
