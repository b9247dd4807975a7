#include "core/platform/startup_steps.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zilo::platform {

void startupStep(const char* name) {
    static const bool asked = qEnvironmentVariableIsSet("ZILO_REPORT_STARTUP");
    if (!asked) return;
    static QMutex mutex;
    static QSet<QByteArray> printed;
    static QElapsedTimer sinceFirst;
    QMutexLocker lock(&mutex);
    if (printed.contains(name)) return;
    printed.insert(name);
    if (!sinceFirst.isValid()) sinceFirst.start();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const double processor = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
    bool ok = false;
    const qint64 launch = qgetenv("ZILO_LAUNCH_EPOCH_NS").toLongLong(&ok);
    const double at = ok ? (std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() - launch) / 1e6
                         : sinceFirst.nsecsElapsed() / 1e6;
    std::fprintf(stderr, "zilo_mail: startup %s at %.1f ms (processor %.1f ms)\n", name, at, processor);
}

}  // namespace zilo::platform
