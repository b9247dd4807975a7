/*
 * Turns window and system events into calls on the refresh schedule. Focus and visibility changes
 * are mapped to one activity level, starting with the window's state at construction. The network
 * and sleep signals are connected later, and each is reduced to the one edge the schedule acts on:
 * back online, or awake again.
 */
#include "app/startup/window_activity.h"

#include <QGuiApplication>
#include <QNetworkInformation>
#include <QTimer>
#include <QWindow>

#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#endif

namespace zilo::app {

WindowActivity::WindowActivity(QWindow* window, RefreshSchedule* schedule)
    : QObject(window), window_(window), schedule_(schedule) {
    connect(window, &QWindow::activeChanged, this, &WindowActivity::update);
    connect(window, &QWindow::visibilityChanged, this, &WindowActivity::update);
    update();
    // This object is the timer's context, so the call is dropped if the window goes first.
    QTimer::singleShot(std::chrono::seconds(5), this, &WindowActivity::watchSystem);
}

RefreshSchedule::Activity WindowActivity::activityOf(const QWindow* window) {
    // Tested before the focus, so a null window ends here and is never dereferenced below.
    if (!window || !window->isVisible() || window->visibility() == QWindow::Minimized ||
        window->visibility() == QWindow::Hidden) {
        return RefreshSchedule::Activity::Hidden;
    }
    return window->isActive() ? RefreshSchedule::Activity::Focused : RefreshSchedule::Activity::Shown;
}

void WindowActivity::update() {
    if (schedule_) schedule_->setActivity(activityOf(window_));
}

void WindowActivity::watchSystem() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        auto* info = QNetworkInformation::instance();
        // Unknown counts as online at the start, so a first report of Online is not taken for a
        // recovery.
        online_ = info->reachability() == QNetworkInformation::Reachability::Online ||
                  info->reachability() == QNetworkInformation::Reachability::Unknown;
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    const bool online = reachability == QNetworkInformation::Reachability::Online;
                    // Needs the old value, so it comes before the assignment: two reports of
                    // Online in a row notify once.
                    if (online && !online_ && schedule_) schedule_->networkRestored();
                    online_ = online;
                });
    }
#ifdef ZILO_HAVE_DBUS
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
    }
#endif
}

void WindowActivity::onPrepareForSleep(bool sleeping) {
    // The signal carries true before sleep and false after waking.
    if (!sleeping && schedule_) schedule_->resumed();
}

}  // namespace zilo::app
