#pragma once
// Notifications shown by the desktop: through the notification portal when the application runs
// sandboxed, through the freedesktop notification service otherwise, and nowhere (without a
// failure) where neither exists. Every call is asynchronous: the window's thread never waits for
// the desktop.
//
// A notification is shown under a key of the caller's; pressing it (its default action) comes
// back as activated(key).

#include <QObject>
#include <QString>
#include <memory>

namespace zilo::platform {

class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows a notification. title and body are plain text.
    virtual void show(const QString& key, const QString& title, const QString& body) = 0;
    // Takes back every notification this process showed that is still there.
    virtual void withdrawAll() = 0;

signals:
    void activated(const QString& key);
};

// The desktop's service as described above; none where the build has no D-Bus.
std::shared_ptr<DesktopNotifications> desktopNotifications();

}  // namespace zilo::platform
