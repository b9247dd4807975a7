#pragma once
// The platform services that the application module uses, registered one by one with the QML
// engine by the host before the module's start-up entry runs. The start-up reads them back
// from the engine; tests build a PlatformServices of in-memory doubles instead.

#include "core/platform/preferences.h"
#include "core/platform/secure_storage.h"
#include "core/platform/url_opener.h"
#include "core/platform/well_known_folders.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QQmlEngine;

namespace zilo::platform {

class PlatformServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::shared_ptr<SecureStorage> secureStorage;
    std::shared_ptr<WellKnownFolders> wellKnownFolders;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<UrlOpener> urlOpener;

    // The services registered with engine so far (created empty on first use).
    static PlatformServices* of(QQmlEngine* engine);
};

// Registration names in the order the host registers them.
QStringList serviceRegistrationOrder();

// Creates the platform's implementation of the named service and registers it with engine.
// Returns false, with the reason in *error, for an unknown name or a service that cannot be
// created here.
bool registerService(QQmlEngine* engine, const QString& name, QString* error);

}  // namespace zilo::platform
