#include "core/platform/desktop_notifications.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace zilo::platform {

// Notifications sent, refused and pressed, for diagnostics (keys only, never their texts).
Q_LOGGING_CATEGORY(lcNotify, "zilo.notifications", QtWarningMsg)

#ifdef ZILO_HAVE_DBUS
namespace {

constexpr auto kAppName = "ZILO Mail";
// The desktop entry and the icon that the packages install.
constexpr auto kDesktopEntry = "com.zilo.mail";

// The freedesktop notification service on the session bus.
class FreedesktopNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kInterface = "org.freedesktop.Notifications";

    FreedesktopNotifications() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)));
        bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint,uint)));
        // Whether bodies are read as markup decides whether their text must be escaped.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QStringList> reply = *w;
            if (!reply.isError()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
            w->deleteLater();
        });
    }

    void show(const QString& key, const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage message = call(QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)},
                                {QStringLiteral("category"), QStringLiteral("email.arrived")},
                                {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        message << QString::fromLatin1(kAppName) << uint(0) << QString::fromLatin1(kDesktopEntry) << title
                << (markup_ ? body.toHtmlEscaped() : body)
                << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                qCDebug(lcNotify) << "not shown:" << reply.error().name();
            } else {
                ids_.insert(reply.value(), key);
                qCDebug(lcNotify) << "shown" << key;
            }
            w->deleteLater();
        });
    }

    void withdrawAll() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) {
            QDBusMessage message = call(QStringLiteral("CloseNotification"));
            message << it.key();
            bus.asyncCall(message);
        }
        ids_.clear();
    }

private:
    static QDBusMessage call(const QString& method) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                              QString::fromLatin1(kInterface), method);
    }

private slots:
    void onActionInvoked(uint id, const QString& action) {
        const auto it = ids_.constFind(id);
        if (it == ids_.cend() || action != QLatin1String("default")) return;
        qCDebug(lcNotify) << "pressed" << *it;
        emit activated(*it);
    }
    void onClosed(uint id, uint) { ids_.remove(id); }

private:
    QHash<uint, QString> ids_;
    bool markup_ = false;
};

// The notification portal, for a sandboxed application: notifications are named by our keys.
class PortalNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";
    static constexpr auto kInterface = "org.freedesktop.portal.Notification";

    PortalNotifications() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(QString,QString,QVariantList)));
    }

    void show(const QString& key, const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage message = call(QStringLiteral("AddNotification"));
        const QVariantMap notification{{QStringLiteral("title"), title},
                                       {QStringLiteral("body"), body},
                                       {QStringLiteral("priority"), QStringLiteral("normal")},
                                       {QStringLiteral("default-action"), QStringLiteral("open")}};
        message << key << notification;
        bus.asyncCall(message);
        keys_.insert(key);
    }

    void withdrawAll() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const auto& key : std::as_const(keys_)) {
            QDBusMessage message = call(QStringLiteral("RemoveNotification"));
            message << key;
            bus.asyncCall(message);
        }
        keys_.clear();
    }

private:
    static QDBusMessage call(const QString& method) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                              QString::fromLatin1(kInterface), method);
    }

private slots:
    void onActionInvoked(const QString& id, const QString& action, const QVariantList&) {
        if (!keys_.contains(id) || action != QLatin1String("open")) return;
        keys_.remove(id);
        emit activated(id);
    }

private:
    QSet<QString> keys_;
};

}  // namespace

std::shared_ptr<DesktopNotifications> desktopNotifications() {
    // A sandbox tells the application through this file; there the portal is the only way out.
    if (QFile::exists(QStringLiteral("/.flatpak-info"))) return std::make_shared<PortalNotifications>();
    return std::make_shared<FreedesktopNotifications>();
}
#else
std::shared_ptr<DesktopNotifications> desktopNotifications() { return nullptr; }
#endif

}  // namespace zilo::platform

#ifdef ZILO_HAVE_DBUS
#include "desktop_notifications.moc"
#endif
