/*
 * Prints start-up timings to stderr, each kind switched on by its own environment variable, read
 * once in the constructor. Times since main come from a monotonic timer, times since launch from
 * the wall clock; without a launch time the latter fall back to the former.
 */
#include "startup_report.h"

#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zilo::host {

double processorMs() {
#if defined(CLOCK_PROCESS_CPUTIME_ID)
    timespec ts{};
    // Example: 1 s and 250,000,000 ns give 1000 + 250 = 1250 ms.
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0) return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#endif
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

StartupReport::StartupReport()
    : steps_(qEnvironmentVariableIsSet("ZILO_REPORT_STARTUP")),
      firstFrame_(qEnvironmentVariableIsSet("ZILO_REPORT_FIRST_FRAME")),
      frames_(qEnvironmentVariableIsSet("ZILO_REPORT_FRAMES")) {
    sinceMain_.start();
    bool ok = false;
    const qint64 launch = qgetenv("ZILO_LAUNCH_EPOCH_NS").toLongLong(&ok);
    // An unset or malformed value leaves -1, which means no launch time.
    if (ok) launchEpochNs_ = launch;
}

double StartupReport::sinceLaunchMs() const {
    if (launchEpochNs_ < 0) return sinceMain_.nsecsElapsed() / 1e6;
    // The launch time is taken outside this process, so it is compared with the wall clock; a
    // clock adjustment in between shifts the result.
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return (now - launchEpochNs_) / 1e6;
}

void StartupReport::step(const char* name) const {
    if (!steps_) return;
    std::fprintf(stderr, "zilo_mail: startup %s at %.1f ms (processor %.1f ms)\n", name, sinceLaunchMs(),
                 processorMs());
}

void StartupReport::note(const QString& text) const {
    if (steps_) std::fprintf(stderr, "zilo_mail: startup %s\n", qPrintable(text));
}

void StartupReport::firstFrame() const {
    step("first frame");
    if (!firstFrame_) return;
    std::fprintf(stderr, "zilo_mail: first frame after %lld ms\n", static_cast<long long>(sinceMain_.elapsed()));
    if (launchEpochNs_ >= 0) {
        std::fprintf(stderr, "zilo_mail: first frame after launch %.1f ms (processor %.1f ms)\n", sinceLaunchMs(),
                     processorMs());
    }
}

// Reads only members left unchanged after construction, which is what allows calls from any
// thread.
void StartupReport::framePresented(int number) const {
    if (!frames_) return;
    std::fprintf(stderr, "zilo_mail: frame %d at %.1f ms\n", number, sinceMain_.nsecsElapsed() / 1e6);
    std::fflush(stderr);
}

}  // namespace zilo::host
