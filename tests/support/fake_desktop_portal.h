#pragma once
// A stand-in for the XDG desktop portal's Settings interface on the test's session bus: answers
// Read for org.freedesktop.appearance color-scheme and announces changes with SettingChanged.
// List this header among a test's sources (it declares a QObject).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

class FakeDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";

    // The color-scheme Read answers: 0 no preference, 1 prefer dark, 2 prefer light.
    uint scheme = 0;
    // How many Read calls have come in.
    int reads = 0;

    // Registers (or withdraws) the portal on the session bus.
    bool serve(bool on) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!on) {
            bus.unregisterService(QString::fromLatin1(kService));
            bus.unregisterObject(QString::fromLatin1(kPath));
            return true;
        }
        return bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(QString::fromLatin1(kService));
    }

    void announce(const QString& ns, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }
    void announceScheme(uint value) {
        announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), value);
    }

public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QString());
        // The portal wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};
