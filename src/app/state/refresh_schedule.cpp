#include "app/state/refresh_schedule.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <limits>
#include <time.h>

namespace zilo::app {

// When background checks start and end, for diagnostics.
Q_LOGGING_CATEGORY(lcRefresh, "zilo.mailbox.refresh", QtWarningMsg)

using std::chrono::milliseconds;

namespace {
// Processor time of the calling thread in microseconds (0 where the system has no such clock):
// what a check cost the window's thread, for the diagnostics.
qint64 threadCpuMicroseconds() {
#if defined(Q_OS_UNIX) && defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
#endif
    return 0;
}
}  // namespace

RefreshSchedule::Clock RefreshSchedule::Clock::system() {
    // QDeadlineTimer's clock is the monotonic one, which does not run while the machine sleeps.
    return {[] { return QDeadlineTimer::current().deadline(); },
            [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

RefreshSchedule::RefreshSchedule(Check check, Options options, Clock clock, QObject* parent)
    : QObject(parent), check_(std::move(check)), options_(options), clock_(std::move(clock)) {
    timer_.setSingleShot(true);
    // A check a second early or late changes nothing, and lets the system bundle wake-ups.
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &RefreshSchedule::timerFired);
    lookMonotonic_ = clock_.monotonic();
    lookWall_ = clock_.wall();
}

RefreshSchedule::RefreshSchedule(Check check, QObject* parent)
    : RefreshSchedule(std::move(check), Options{}, Clock::system(), parent) {}

void RefreshSchedule::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    failures_ = 0;
    again_ = false;
    if (!enabled) {
        timer_.stop();
        return;
    }
    lastStart_ = clock_.monotonic();
    sleptSinceLastLook();
    arm();
}

void RefreshSchedule::setActivity(Activity activity) {
    if (activity == activity_) return;
    const Activity before = activity_;
    activity_ = activity;
    if (!enabled_) return;
    if (sleptSinceLastLook()) {
        checkNow();
        return;
    }
    if (activity == Activity::Focused && clock_.monotonic() - lastStart_ >= options_.focusGap.count()) {
        qCDebug(lcRefresh) << "focus regained";
        checkNow();
        return;
    }
    // Shown and hidden have intervals of their own; the next check moves with the change.
    if ((before == Activity::Hidden) != (activity == Activity::Hidden)) arm();
}

void RefreshSchedule::networkRestored() {
    if (!enabled_) return;
    qCDebug(lcRefresh) << "network restored";
    failures_ = 0;
    checkNow();
}

void RefreshSchedule::resumed() {
    if (!enabled_) return;
    qCDebug(lcRefresh) << "resumed";
    sleptSinceLastLook();
    failures_ = 0;
    checkNow();
}

std::optional<milliseconds> RefreshSchedule::nextCheckIn() const {
    if (!enabled_ || checking_) return std::nullopt;
    return milliseconds(std::max<qint64>(0, dueAt_ - clock_.monotonic()));
}

void RefreshSchedule::timerFired() {
    if (!enabled_) return;
    if (sleptSinceLastLook()) {
        failures_ = 0;
        checkNow();
        return;
    }
    // A timer can fire early by up to a second (coarse timers); a check that is due within that
    // second is made now rather than armed again for a moment.
    if (dueAt_ - clock_.monotonic() > 1000) {
        arm();
        return;
    }
    checkNow();
}

void RefreshSchedule::checkNow() {
    if (!enabled_) return;
    if (checking_) {
        again_ = true;
        return;
    }
    timer_.stop();
    run();
}

QCoro::Task<> RefreshSchedule::run() {
    QPointer<RefreshSchedule> self(this);
    checking_ = true;
    lastStart_ = clock_.monotonic();
    qCDebug(lcRefresh) << "check";
    const qint64 cpuBefore = threadCpuMicroseconds();
    const qint64 wallBefore = clock_.monotonic();
    bool ok = false;
    try {
        ok = co_await check_();
    } catch (...) {
        ok = false;
    }
    if (!self) co_return;
    checking_ = false;
    failures_ = ok ? 0 : std::min(failures_ + 1, 16);
    if (lcRefresh().isDebugEnabled()) {
        // Everything the window's thread did from the check's start to its end; in an idle
        // window that is the check's own work (requests run on Qt's network thread).
        qCDebug(lcRefresh).noquote() << QStringLiteral("check done ok=%1 failures=%2 window-thread %3 ms in %4 ms")
                                            .arg(ok)
                                            .arg(failures_)
                                            .arg(double(threadCpuMicroseconds() - cpuBefore) / 1000.0, 0, 'f', 2)
                                            .arg(clock_.monotonic() - wallBefore);
    }
    emit checkFinished(ok);
    if (!enabled_) co_return;
    if (again_) {
        again_ = false;
        checkNow();
        co_return;
    }
    arm();
}

milliseconds RefreshSchedule::currentWait() const {
    const milliseconds interval = activity_ == Activity::Hidden ? options_.hiddenInterval : options_.shownInterval;
    const milliseconds longest = std::max(interval, options_.longestWait);
    milliseconds wait = interval;
    for (int i = 0; i < failures_ && wait < longest; ++i) wait *= 2;
    return std::min(wait, longest);
}

void RefreshSchedule::arm() {
    if (!enabled_ || checking_) return;
    const qint64 now = clock_.monotonic();
    dueAt_ = lastStart_ + currentWait().count();
    timer_.start(int(std::clamp<qint64>(dueAt_ - now, 0, std::numeric_limits<int>::max())));
}

bool RefreshSchedule::sleptSinceLastLook() {
    const qint64 monotonic = clock_.monotonic();
    const qint64 wall = clock_.wall();
    const qint64 drift = (wall - lookWall_) - (monotonic - lookMonotonic_);
    lookMonotonic_ = monotonic;
    lookWall_ = wall;
    if (drift > options_.clockJump.count()) {
        qCDebug(lcRefresh) << "the machine slept for about" << drift / 1000 << "s";
        return true;
    }
    return false;
}

}  // namespace zilo::app
