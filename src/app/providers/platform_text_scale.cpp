#include "app/providers/platform_text_scale.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif
#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#endif

namespace zilo::app {

namespace {
#ifdef ZILO_HAVE_DBUS
constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kNamespace = "org.gnome.desktop.interface";
constexpr auto kKey = "text-scaling-factor";

// The portal wraps the value in one or two variants.
QVariant unwrap(QVariant value) {
    for (int i = 0; i < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}
#endif
}  // namespace

PlatformTextScale::PlatformTextScale(QObject* parent) : QObject(parent) {
#ifdef Q_OS_WIN
    QSettings accessibility(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Accessibility"),
                            QSettings::NativeFormat);
    const QVariant percent = accessibility.value(QStringLiteral("TextScaleFactor"));
    if (percent.isValid()) factor_ = fromValue(percent.toDouble() / 100.0);
#endif
#ifdef ZILO_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // Asynchronous with a short time-out: a missing or hung portal must not hold up start-up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(unwrap(reply.arguments().constFirst()));
    });
#endif
}

std::optional<qreal> PlatformTextScale::fromValue(const QVariant& value) {
    bool ok = false;
    const qreal factor = value.toDouble(&ok);
    if (!ok || !(factor > 0) || !qIsFinite(factor)) return std::nullopt;
    return factor;
}

#ifdef ZILO_HAVE_DBUS
void PlatformTextScale::onSettingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3) return;
    if (args[0].toString() != QLatin1String(kNamespace) || args[1].toString() != QLatin1String(kKey)) return;
    apply(unwrap(args[2]));
}
#endif

void PlatformTextScale::apply(const QVariant& value) {
    const auto next = fromValue(value);
    if (next == factor_) return;
    factor_ = next;
    emit changed();
}

}  // namespace zilo::app
