#pragma once
// Start-up figures on stderr, for the benchmarks under bench/ and for finding where start-up time
// goes. Nothing is printed unless asked for:
//
//   ZILO_REPORT_FIRST_FRAME=1   "zilo_mail: first frame after N ms" (since main) and, when the
//                               launcher gives its launch time in ZILO_LAUNCH_EPOCH_NS (ns since
//                               the epoch), "zilo_mail: first frame after launch X ms (processor
//                               Y ms)": the whole time from process start, libraries included,
//                               and the processor time the process used until then.
//   ZILO_REPORT_STARTUP=1       one line per start-up step: "zilo_mail: startup <step> at X ms
//                               (processor Y ms)", X since launch (or since main without a
//                               launch time), and the scene graph backend chosen and why.
//   ZILO_REPORT_FRAMES=1        "zilo_mail: frame N at X ms" for every frame presented, X since
//                               main: an idle window should present none.

#include <QElapsedTimer>
#include <QString>

namespace zilo::host {

class StartupReport {
public:
    StartupReport();

    bool reportsSteps() const { return steps_; }
    // One start-up step is done.
    void step(const char* name) const;
    // A line of its own in the steps report.
    void note(const QString& text) const;
    // The first frame has been presented.
    void firstFrame() const;
    bool reportsFrames() const { return frames_; }
    // A frame has been presented (any thread).
    void framePresented(int number) const;

private:
    double sinceLaunchMs() const;

    QElapsedTimer sinceMain_;
    qint64 launchEpochNs_ = -1;
    bool steps_ = false;
    bool firstFrame_ = false;
    bool frames_ = false;
};

// Processor time (user and system, all threads) of this process so far, in ms.
double processorMs();

}  // namespace zilo::host
