#pragma once
// Tells the background refresh what the desktop is doing: whether the window has the focus, is
// shown or is hidden (minimised), when the network comes back (the system's network status,
// where Qt has a backend for it) and when the machine wakes from sleep (the login manager's
// signal on the system bus, where there is one). The network and sleep watches start a few
// seconds after start-up, off the way to the first rows.

#include "app/state/refresh_schedule.h"

#include <QObject>
#include <QPointer>

class QWindow;

namespace zilo::app {

class WindowActivity : public QObject {
    Q_OBJECT

public:
    // Belongs to window.
    WindowActivity(QWindow* window, RefreshSchedule* schedule);

    static RefreshSchedule::Activity activityOf(const QWindow* window);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void update();
    void watchSystem();

    QPointer<QWindow> window_;
    QPointer<RefreshSchedule> schedule_;
    bool online_ = true;
};

}  // namespace zilo::app
