#pragma once
// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on the test's
// session bus: records every notification and withdrawal, and presses a notification as a user
// would (the ActionInvoked signal). List this header among a test's sources (it declares a
// QObject).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";

    struct Shown {
        uint id = 0;
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;
    // Whether bodies are read as markup (then text must come escaped).
    bool markup = false;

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

    // The user presses the notification (its default action).
    void press(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kService),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    QStringList GetCapabilities() {
        QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
        if (markup) caps << QStringLiteral("body-markup");
        return caps;
    }
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replacesId);
        Q_UNUSED(timeout);
        shown.append({uint(shown.size() + 1), appName, icon, summary, body, actions, hints});
        return uint(shown.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
};
