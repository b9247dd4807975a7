/*
 * Follows one desktop setting through the portal. The constructor subscribes to changes and then
 * sends a single read; the reply and later signals both pass through unwrap into apply, which
 * stores the value and announces it. Without D-Bus support the constructor only keeps the names.
 */
#include "core/platform/desktop_setting.h"

#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#endif

namespace zilo::platform {

namespace {
#ifdef ZILO_HAVE_DBUS
constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
// A portal that does not answer in this time is taken as absent.
constexpr int kReadTimeoutMs = 3000;

// The portal wraps the value in one or two variants.
QVariant unwrap(QVariant value) {
    // Stops at the first value that is not a variant: a number wrapped twice is bare after two
    // passes, and an unwrapped one is returned as it came. The bound keeps the loop finite.
    for (int i = 0; i < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}
#endif
}  // namespace

DesktopSetting::DesktopSetting(QString settingNamespace, QString key, QObject* parent)
    : QObject(parent), namespace_(std::move(settingNamespace)), key_(std::move(key)) {
#ifdef ZILO_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribing before reading leaves no gap in which a change could go unnoticed.
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface), QStringLiteral("Read"));
    read << namespace_ << key_;
    // Asynchronous: a missing or hung portal must not hold up start-up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error, a time-out included, leaves the value as it was and emits nothing.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(unwrap(reply.arguments().constFirst()));
    });
#endif
}

#ifdef ZILO_HAVE_DBUS
void DesktopSetting::onSettingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3) return;
    // The portal sends this signal for all its settings, with namespace, key and value as
    // arguments.
    if (args[0].toString() != namespace_ || args[1].toString() != key_) return;
    apply(unwrap(args[2]));
}
#endif

void DesktopSetting::apply(const QVariant& value) {
    // Stored before the signal, so a slot that calls value() sees the new one.
    value_ = value;
    emit valueChanged(value_);
}

}  // namespace zilo::platform
