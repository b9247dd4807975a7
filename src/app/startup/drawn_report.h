#pragma once
// Start-up figures of the application module on stderr, for the benchmarks under bench/. With
// ZILO_REPORT_DRAWN=1 the module prints one line the first time each of these is in a presented
// frame:
//
//   zilo_mail: drawn sign-in screen after launch X ms (processor Y ms)
//   zilo_mail: drawn mailbox after launch X ms (processor Y ms)
//   zilo_mail: drawn first rows after launch X ms (processor Y ms)
//
// X counts from ZILO_LAUNCH_EPOCH_NS (ns since the epoch, given by the launcher) and, without
// it, from the module's start-up entry. A mark counts for a frame when its item is on screen
// while that frame is synchronised: for the first rows, a row of the folder's message list.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <atomic>

class QQuickItem;
class QQuickWindow;

namespace zilo::app {

class DrawnReport : public QObject {
    Q_OBJECT

public:
    // Reports for window if ZILO_REPORT_DRAWN is set; else returns nullptr.
    static DrawnReport* startIfAsked(QQuickWindow* window);

    explicit DrawnReport(QQuickWindow* window);

    enum Mark { SignIn, Mailbox, FirstRows, MarkCount };

private:
    // On the thread that synchronises the scene (the window's thread is blocked meanwhile).
    void onBeforeSynchronizing();
    void onFrameSwapped();
    bool onScreen(Mark mark) const;

    QPointer<QQuickWindow> window_;
    QElapsedTimer sinceStart_;
    std::atomic<bool> inFrame_[MarkCount] = {};
    std::atomic<bool> reported_[MarkCount] = {};
};

}  // namespace zilo::app
