/*
 * Derives the greeting and the name texts from an account's address and display name, or from the
 * clock. The AccountText methods wrap their arguments in temporary domain objects, then call the
 * free functions here or MailAddress.
 */
#include "app/providers/account_text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace zilo::app {

QString firstName(const domain::MailAccount& account) {
    const QString trimmed = account.displayName.trimmed();
    if (!trimmed.isEmpty()) {
        // Static, so the pattern is compiled once; the Unicode option lets \s match no-break
        // spaces too.
        static const QRegularExpression blanks(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
        return trimmed.split(blanks, Qt::SkipEmptyParts).value(0);
    }
    // The name is blank, so the display form is the address's local part (or the address).
    return domain::MailAddress{account.email, QString()}.display();
}

QString greetingFor(const QDateTime& time) {
    // Only the hour counts after conversion to local time, so 11:59 is still morning.
    const int hour = time.toLocalTime().time().hour();
    if (hour >= 5 && hour <= 11) return u"Good morning"_s;
    if (hour >= 12 && hour <= 17) return u"Good afternoon"_s;
    return u"Good evening"_s;
}

QString AccountText::firstName(const QString& email, const QString& displayName) const {
    // The app:: prefix is needed: inside the class, the member firstName hides the free function.
    return app::firstName(domain::MailAccount{email, displayName});
}

QString AccountText::greeting() const { return greetingFor(QDateTime::currentDateTime()); }

QString AccountText::headerName(const QString& email, const QString& displayName) const {
    if (!displayName.isEmpty()) return displayName;
    return domain::MailAddress{email, displayName}.display();
}

QString AccountText::initials(const QString& email, const QString& displayName) const {
    return domain::MailAddress{email, displayName}.initials();
}

}  // namespace zilo::app
