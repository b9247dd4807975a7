#pragma once
// The text rules behind the account button of the mailbox and the account row of the settings:
// the greeting for the time of day and the first name of the signed-in account, plus their QML
// face (`AccountText`).

#include "domain/models.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zilo::app {

// The first word of the trimmed display name, split at runs of white space; without a display
// name, the display form of the address (the part before "@", or the whole address when "@" is
// missing or first).
QString firstName(const domain::MailAccount& account);

// "Good morning" from 5 to 11 o'clock, "Good afternoon" from 12 to 17, "Good evening" otherwise,
// by the hour of the given local time.
QString greetingFor(const QDateTime& time);

// The account texts as the views use them. Stateless; the greeting is worked out from the
// current local time on every call, as the account button is built.
class AccountText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountText)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString firstName(const QString& email, const QString& displayName) const;
    Q_INVOKABLE QString greeting() const;
    // The menu header's first line: the display name, or the address's display form when the
    // display name is empty.
    Q_INVOKABLE QString headerName(const QString& email, const QString& displayName) const;
    Q_INVOKABLE QString initials(const QString& email, const QString& displayName) const;
};

}  // namespace zilo::app
