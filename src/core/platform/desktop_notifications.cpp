/*
 * Sends desktop notifications over the session bus and turns a press on one back into the caller's
 * key. The factory at the end picks one of two back ends; both build their messages from an
 * Endpoint, send them without waiting and record what they showed, so that withdrawAll can take it
 * back. The freedesktop service names a notification by a number that arrives only with the reply
 * to Notify, so that back end maps numbers to keys. The portal takes the caller's key itself, so a
 * set of keys is enough there.
 */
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

// One of the desktop's notification interfaces on the session bus.
struct Endpoint {
    // Plain pointers to string literals, so that an endpoint can be a constexpr constant; they are
    // turned into QString at each call.
    const char* service;
    const char* path;
    const char* interface;

    // Only builds the message. The caller appends the arguments in the order and with the exact
    // types the D-Bus method declares, then sends it.
    QDBusMessage call(const QString& method) const {
        return QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                              QString::fromLatin1(interface), method);
    }
    // Calls method once for each argument, without waiting for the answers.
    template <typename Arg>
    void callForEach(const QString& method, const QList<Arg>& arguments) const {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const Arg& argument : arguments) {
            QDBusMessage message = call(method);
            message << argument;
            bus.asyncCall(message);
        }
    }
    // Connects the interface's signal (from any sender when the service is not named) to slot.
    void connect(const QString& signal, QObject* receiver, const char* slot, bool anySender) const {
        // An empty service name makes Qt match the signal without regard to its sender. The slot
        // is the text made by SLOT(), and its parameter types have to fit the signal's D-Bus
        // arguments, or it is not called.
        QDBusConnection::sessionBus().connect(anySender ? QString() : QString::fromLatin1(service),
                                              QString::fromLatin1(path), QString::fromLatin1(interface), signal,
                                              receiver, slot);
    }
};
// The desktop entry and the icon that the packages install.
constexpr auto kDesktopEntry = "com.zilo.mail";

// The freedesktop notification service on the session bus.
class FreedesktopNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    static constexpr Endpoint kEndpoint{"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications"};

    FreedesktopNotifications() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus the object still exists; show() makes the same test and does nothing.
        if (!bus.isConnected()) return;
        // The service's signals come from its unique name, whichever program owns it.
        kEndpoint.connect(QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)), true);
        kEndpoint.connect(QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint,uint)), true);
        // Whether bodies are read as markup decides whether their text must be escaped.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(kEndpoint.call(QStringLiteral("GetCapabilities"))), this);
        // The watcher is a child of this object, which is also the connection's context, so the
        // lambda cannot run after the object is gone.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QStringList> reply = *w;
            // Until this answer arrives, and also when it is an error, markup_ stays false and
            // bodies are sent unescaped.
            if (!reply.isError()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
            w->deleteLater();
        });
    }

    void show(const QString& key, const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage message = kEndpoint.call(QStringLiteral("Notify"));
        // The urgency has to travel as a D-Bus byte, hence uchar; a plain int would go out as a
        // different type.
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)},
                                {QStringLiteral("category"), QStringLiteral("email.arrived")},
                                {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        // Notify takes its arguments by position: application name, id to replace, icon, title,
        // body, actions, hints, time-out. The id 0 replaces nothing, so each call makes a new
        // notification, and -1 leaves the time-out to the desktop. Actions come in pairs of name
        // and label; "default" is the name that onActionInvoked waits for.
        message << QString::fromLatin1(kAppName) << uint(0) << QString::fromLatin1(kDesktopEntry) << title
                << (markup_ ? body.toHtmlEscaped() : body)
                << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
        // The key is captured by value because the reply comes after show() has returned.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
                qCDebug(lcNotify) << "not shown:" << reply.error().name();
            } else {
                // From here on a press can be traced to its key. Showing one key twice gives two
                // ids that both lead to it.
                ids_.insert(reply.value(), key);
                qCDebug(lcNotify) << "shown" << key;
            }
            w->deleteLater();
        });
    }

    void withdrawAll() override {
        // With ids 7 and 9 on record this sends two CloseNotification calls. The
        // NotificationClosed signals that follow find no entry, and removing a missing id does
        // nothing.
        kEndpoint.callForEach(QStringLiteral("CloseNotification"), ids_.keys());
        ids_.clear();
    }

private slots:
    void onActionInvoked(uint id, const QString& action) {
        const auto it = ids_.constFind(id);
        // The signal is taken from any sender and may concern another program's notification, so
        // an id not on record is ignored.
        if (it == ids_.cend() || action != QLatin1String("default")) return;
        qCDebug(lcNotify) << "pressed" << *it;
        emit activated(*it);
    }
    // The second argument, the reason for closing, is not used: however a notification ends, its
    // id is forgotten.
    void onClosed(uint id, uint) { ids_.remove(id); }

private:
    // Notification id given by the service, to the caller's key.
    QHash<uint, QString> ids_;
    bool markup_ = false;
};

// The notification portal, for a sandboxed application: notifications are named by our keys.
class PortalNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    static constexpr Endpoint kEndpoint{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Notification"};

    PortalNotifications() {
        if (!QDBusConnection::sessionBus().isConnected()) return;
        // Here the service is named, so only signals from the portal are accepted.
        kEndpoint.connect(QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(QString,QString,QVariantList)),
                          false);
    }

    void show(const QString& key, const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage message = kEndpoint.call(QStringLiteral("AddNotification"));
        // Unlike the freedesktop service, the portal treats the body as plain text, so nothing is
        // escaped. The default action's name must match the one onActionInvoked compares with.
        const QVariantMap notification{{QStringLiteral("title"), title},
                                       {QStringLiteral("body"), body},
                                       {QStringLiteral("priority"), QStringLiteral("normal")},
                                       {QStringLiteral("default-action"), QStringLiteral("open")}};
        message << key << notification;
        bus.asyncCall(message);
        // The reply is not watched; a key counts as shown as soon as the call is sent.
        keys_.insert(key);
    }

    void withdrawAll() override {
        kEndpoint.callForEach(QStringLiteral("RemoveNotification"), keys_.values());
        keys_.clear();
    }

private slots:
    void onActionInvoked(const QString& id, const QString& action, const QVariantList&) {
        if (!keys_.contains(id) || action != QLatin1String("open")) return;
        // Removed before the signal goes out, so that a receiver which shows the same key again
        // keeps its new entry.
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
// Callers must be ready for a null pointer in a build without D-Bus.
std::shared_ptr<DesktopNotifications> desktopNotifications() { return nullptr; }
#endif

}  // namespace zilo::platform

#ifdef ZILO_HAVE_DBUS
#include "desktop_notifications.moc"
#endif
