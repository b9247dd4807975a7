/*
 * Reports named start-up marks on stderr, once per name, with the bookkeeping held in static
 * variables that last as long as the process.
 */
#include "core/platform/startup_steps.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zilo::platform {

double processorMs() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
}

std::optional<double> msSinceLaunch() {
    // Read once, on the first call. An absent or non-numeric variable fails toLongLong and leaves
    // nullopt for good.
    static const std::optional<qint64> launch = []() -> std::optional<qint64> {
        bool ok = false;
        const qint64 ns = qgetenv("ZILO_LAUNCH_EPOCH_NS").toLongLong(&ok);
        return ok ? std::optional(ns) : std::nullopt;
    }();
    if (!launch) return std::nullopt;
    const qint64 now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Nanoseconds to milliseconds: a difference of 1,500,000 gives 1.5.
    return (now - *launch) / 1e6;
}

void startupStep(const char* name) {
    static const bool asked = qEnvironmentVariableIsSet("ZILO_REPORT_STARTUP");
    if (!asked) return;
    static QMutex mutex;
    static QSet<QByteArray> printed;
    static QElapsedTimer sinceFirst;
    QMutexLocker lock(&mutex);
    // The set compares names by their text, not by their pointer.
    if (printed.contains(name)) return;
    printed.insert(name);
    // Without a launch time, the first printed step is therefore the zero point.
    if (!sinceFirst.isValid()) sinceFirst.start();
    const double at = msSinceLaunch().value_or(sinceFirst.nsecsElapsed() / 1e6);
    std::fprintf(stderr, "zilo_mail: startup %s at %.1f ms (processor %.1f ms)\n", name, at, processorMs());
}

}  // namespace zilo::platform
