#pragma once
// Where the services are and how long things may take; the defaults are the build settings.

#include "app/providers/notices.h"
#include "zilo/build_config.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>

namespace zilo::app {

struct ProviderOptions {
    // Scheme and host of the mail service, then "/api/v1".
    QUrl mailApiBaseUrl = QUrl(QString::fromLatin1(build::kMailApiBaseUrl) + QString::fromLatin1(build::kMailApiPath));
    QUrl identityBaseUrl = QUrl(QString::fromLatin1(build::kIdentityBaseUrl));
    QString clientId = QString::fromLatin1(build::kOAuthClientId);
    QUrl webCallbackBaseUrl = QUrl(QString::fromLatin1(build::kWebCallbackBaseUrl));
    // Named in the sign-in screen's hint.
    QString identityHostName = QString::fromLatin1(build::kIdentityHostName);
    QList<quint16> loopbackPorts{53682, 53683, 53684};
    std::chrono::milliseconds signInTimeout = std::chrono::seconds(300);
    std::chrono::milliseconds accountRetryDelay = std::chrono::milliseconds(700);
    std::chrono::milliseconds noticeTimeout = Notices::kDefaultTimeout;
    // The pause after the last change of a compose form before its draft is saved.
    std::chrono::milliseconds composeSaveDelay = std::chrono::seconds(3);
    // The wait before a failed draft save is tried again (doubled after each further failure,
    // at most twelve times this).
    std::chrono::milliseconds composeRetryDelay = std::chrono::seconds(5);
    // The router's first location.
    QString initialLocation = QStringLiteral("/");
    // Where drafts that could not reach the service are kept until they can (the user's data
    // folder); empty keeps none.
    QString unsentDraftsFolder;
    // The user's cache folder, where the local copy of what the user last saw of the mailbox is
    // kept (in a folder of the account's own); empty keeps no copy. The start-up entry names the
    // platform's cache folder.
    QString cacheFolder;

    static ProviderOptions fromBuildSettings();
};

}  // namespace zilo::app
