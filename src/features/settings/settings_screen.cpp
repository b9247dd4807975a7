/*
 * Builds the trusted-senders texts; only a count of 1 takes the singular, so 0 gives "0 senders".
 */
#include "features/settings/settings_screen.h"


namespace zilo::features {

QString trustedSendersTitle(int count) {
    return QStringLiteral("Images always shown from %1 %2").arg(count).arg(count == 1 ? QStringLiteral("sender") : QStringLiteral("senders"));
}

QString trustedSendersList(const QStringList& senders) {
    QStringList sorted = senders;
    // Case-sensitive: "Zoe" sorts before "adam".
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

}  // namespace zilo::features

