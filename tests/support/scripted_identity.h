#pragma once
// Small pieces of the identity side that many client tests stage: a scripted identity provider
// that approves every authorize request at once, and a session already in secure storage.

#include "core/platform/memory_secure_storage.h"
#include "data/auth/ziloid_auth.h"
#include "scripted_http_server.h"

#include <chrono>
#include <optional>

namespace zilo::test {

// The authorize endpoint redirects straight back to the redirect URI with code "c1" and the
// request's state, as a provider does after the user approved; the token endpoint answers with
// tokenJson.
inline void approveSignInAtOnce(ScriptedHttpServer& server,
                                const QByteArray& tokenJson = R"({"access_token":"new-access"})") {
    server.on("GET", QStringLiteral("/oauth/authorize"), [](const RecordedRequest& r) {
        return ScriptedReply::redirect(
            QUrl(r.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) +
                 QStringLiteral("?code=c1&state=") + r.query.queryItemValue(QStringLiteral("state"))));
    });
    server.on("POST", QStringLiteral("/oauth/token"), ScriptedReply::json(200, tokenJson));
}

// Puts a session in storage under the key the token store reads, expiring after expiresIn.
inline void storeSession(platform::MemorySecureStorage& storage, const QString& accessToken,
                         std::optional<QString> refreshToken, std::chrono::seconds expiresIn) {
    auth::AuthSession s;
    s.accessToken = accessToken;
    s.refreshToken = std::move(refreshToken);
    s.expiresAt = auth::now() + expiresIn;
    storage.entries.insert(QString::fromLatin1(auth::TokenStore::kKey), QString::fromUtf8(s.toJsonText()));
}

}  // namespace zilo::test
