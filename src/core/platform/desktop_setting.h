#pragma once
// One setting of the Linux desktop as the XDG desktop portal passes it on
// (org.freedesktop.portal.Settings): read once without blocking, then followed through the
// portal's SettingChanged signal. Without a session bus or a portal the value stays invalid.

#include <QObject>
#include <QVariant>

#ifdef ZILO_HAVE_DBUS
#include <QDBusMessage>
#endif

namespace zilo::platform {

class DesktopSetting : public QObject {
    Q_OBJECT

public:
    // settingNamespace and key as the portal names them, e.g. "org.freedesktop.appearance" and
    // "color-scheme".
    DesktopSetting(QString settingNamespace, QString key, QObject* parent = nullptr);

    // The last value the portal gave, unwrapped from its D-Bus variants; invalid before any.
    const QVariant& value() const { return value_; }

signals:
    // The portal answered the first read or reported a change.
    void valueChanged(const QVariant& value);

#ifdef ZILO_HAVE_DBUS
private slots:
    void onSettingChanged(const QDBusMessage& message);
#endif

private:
    void apply(const QVariant& value);

    QString namespace_;
    QString key_;
    QVariant value_;
};

}  // namespace zilo::platform
