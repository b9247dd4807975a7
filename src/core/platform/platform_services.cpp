/*
 * Creates the desktop implementations of the platform services and keeps them in one
 * PlatformServices object per engine. The host goes through the names of serviceRegistrationOrder
 * and calls registerService for each, which fills the matching pointer; later code gets the same
 * object through of().
 */
#include "core/platform/platform_services.h"

#include "core/platform/keychain_secure_storage.h"
#include "core/platform/settings_preferences.h"

#include <QQmlEngine>

namespace zilo::platform {

PlatformServices* PlatformServices::of(QQmlEngine* engine) {
    // The empty name matches any object name. The new object becomes a direct child of the engine,
    // so the next call finds it and the engine deletes it.
    auto* services = engine->findChild<PlatformServices*>(QString(), Qt::FindDirectChildrenOnly);
    if (!services) services = new PlatformServices(engine);
    return services;
}

QStringList serviceRegistrationOrder() {
    // Secure storage, well-known folders, sharing, preferences, URL opening. Sharing has no
    // desktop counterpart that the module calls, so it is registered as nothing.
    return {QStringLiteral("secure_storage"), QStringLiteral("well_known_folders"),
            QStringLiteral("sharing"), QStringLiteral("preferences"),
            QStringLiteral("url_opener")};
}

bool registerService(QQmlEngine* engine, const QString& name, QString* error) {
    auto* services = PlatformServices::of(engine);
    if (name == QLatin1String("secure_storage")) {
        // Constructing it does not contact the credential store, so a missing store shows only at
        // the first operation.
        services->secureStorage = std::make_shared<KeychainSecureStorage>();
    } else if (name == QLatin1String("well_known_folders")) {
        services->wellKnownFolders = std::make_shared<StandardWellKnownFolders>();
    } else if (name == QLatin1String("sharing")) {
        // Nothing to set up.
    } else if (name == QLatin1String("preferences")) {
        auto prefs = std::make_shared<SettingsPreferences>();
        // Checked before the assignment, so a failure leaves the preferences pointer as it was.
        if (prefs->status() != QSettings::NoError) {
            if (error) *error = QStringLiteral("the preferences file cannot be read");
            return false;
        }
        services->preferences = std::move(prefs);
    } else if (name == QLatin1String("url_opener")) {
        services->urlOpener = std::make_shared<DesktopUrlOpener>();
    } else {
        // The caller may pass null for error when it does not need the reason.
        if (error) *error = QStringLiteral("unknown platform service '%1'").arg(name);
        return false;
    }
    return true;
}

}  // namespace zilo::platform
