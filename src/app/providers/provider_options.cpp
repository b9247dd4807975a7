/*
 * Takes the member defaults and adds a drafts folder under the user's data location, or leaves it
 * empty without one.
 */
#include "app/providers/provider_options.h"

#include <QStandardPaths>

namespace zilo::app {

ProviderOptions ProviderOptions::fromBuildSettings() {
    ProviderOptions options;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) options.unsentDraftsFolder = data + QStringLiteral("/zilo-mail/unsent-drafts");
    return options;
}

}  // namespace zilo::app
