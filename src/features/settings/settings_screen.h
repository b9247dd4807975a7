#pragma once
// Signing out always asks first: `confirmSignOut` shows the question over the window of the page
// the user is on and signs out through the auth controller only when the answer is "Sign out".
// The router then replaces the mailbox, and any page over it, with the sign-in page.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace zilo::app {
class ProviderContainer;
}

namespace zilo::features {

// Asks, and signs out on "Sign out". "Cancel", Esc, a press outside the dialog, or the window
// going away change nothing. context is any item of the page that asks; ref reaches the auth
// controller. Finishes once the question is answered and, if so, the sign-out is done.
// confirmSignOut for the views: `SignOut.confirmSignOut(item)`.
class SignOut : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SignOut)
    QML_SINGLETON

public:
    using QObject::QObject;
    // Asks the sign-out question (the root view declares it and signs out after "Sign out").
    Q_INVOKABLE void confirmSignOut();

signals:
    void questionRequested();
};

// The trusted-senders row of the settings page: "Images always shown from N sender(s)", and the
// addresses in ascending order joined with ", ".
QString trustedSendersTitle(int count);
QString trustedSendersList(const QStringList& senders);

// The texts of the settings page for the views (`SettingsText`).
class SettingsText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsText)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString trustedSendersTitle(int count) const { return features::trustedSendersTitle(count); }
    Q_INVOKABLE QString trustedSendersList(const QStringList& senders) const {
        return features::trustedSendersList(senders);
    }
};

}  // namespace zilo::features
