#pragma once
// When the mailbox is checked for changes without the user asking: every minute while the window
// is shown, every five minutes while it is hidden or minimised, and at once when the window
// regains the focus, when the network comes back and after the machine wakes from sleep. One
// check runs at a time. A failed check is silent and makes the next waits longer (doubled after
// each failure, up to a quarter of an hour); a successful one puts them back.
//
// Waking from sleep is told by the system where it can (resumed()), and also found from the
// clocks: the monotonic clock stands still while the machine sleeps and the wall clock does not,
// so a wall clock that ran well ahead of the monotonic one since the last look means a sleep.
//
// Between checks the schedule holds one coarse timer and nothing else runs.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace zilo::app {

class RefreshSchedule : public QObject {
    Q_OBJECT

public:
    enum class Activity { Focused, Shown, Hidden };

    struct Options {
        std::chrono::milliseconds shownInterval = std::chrono::seconds(60);
        std::chrono::milliseconds hiddenInterval = std::chrono::minutes(5);
        // The longest wait that failures can stretch an interval to.
        std::chrono::milliseconds longestWait = std::chrono::minutes(15);
        // The focus regained this soon after a check starts no new one.
        std::chrono::milliseconds focusGap = std::chrono::seconds(15);
        // The wall clock ahead of the monotonic one by more than this: the machine slept.
        std::chrono::milliseconds clockJump = std::chrono::seconds(30);
    };
    // Both in milliseconds; tests give clocks of their own.
    struct Clock {
        std::function<qint64()> monotonic;
        std::function<qint64()> wall;
        static Clock system();
    };
    // Checks the mailbox; true when the service answered.
    using Check = std::function<QCoro::Task<bool>()>;

    RefreshSchedule(Check check, Options options, Clock clock, QObject* parent = nullptr);
    explicit RefreshSchedule(Check check, QObject* parent = nullptr);

    // Checks run only while enabled (someone is signed in). Enabling schedules the first check
    // one interval away: the lists load by themselves when they are made.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    void setActivity(Activity activity);
    Activity activity() const { return activity_; }
    // The network is reachable again: checks now.
    void networkRestored();
    // The machine woke from sleep: checks now.
    void resumed();

    // The time until the next check; none while disabled or while a check runs.
    std::optional<std::chrono::milliseconds> nextCheckIn() const;
    bool checking() const { return checking_; }
    // Failures since the last successful check.
    int failures() const { return failures_; }
    // What the timer does when it expires (tests call it after moving their clock).
    void timerFired();

signals:
    void checkFinished(bool ok);

private:
    void checkNow();
    QCoro::Task<> run();
    // Schedules the next check one (stretched) interval after the last one started.
    void arm();
    std::chrono::milliseconds currentWait() const;
    // Looks at both clocks; true when the machine slept since the last look.
    bool sleptSinceLastLook();

    Check check_;
    Options options_;
    Clock clock_;
    QTimer timer_;
    bool enabled_ = false;
    Activity activity_ = Activity::Shown;
    bool checking_ = false;
    // Another check was asked for while one ran: it starts when that one ends.
    bool again_ = false;
    int failures_ = 0;
    // Monotonic time of the last check's start, or of enabling.
    qint64 lastStart_ = 0;
    qint64 dueAt_ = 0;
    qint64 lookMonotonic_ = 0;
    qint64 lookWall_ = 0;
};

}  // namespace zilo::app
