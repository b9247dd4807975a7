#pragma once
// The rules of the settings page's texts.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>

namespace zilo::features {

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
