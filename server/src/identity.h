/*
 * Declares a request handler for sign-in and token requests whose private steps share a borrowed
 * Context and an in-memory table of pending sign-ins. Pending entries live only as long as this
 * object.
 */
#pragma once
#include "context.h"
#include "http_server.h"

#include <QHash>

namespace devserver {

// The identity provider: authorization code flow with PKCE (S256), refresh grant, revocation.
class IdentityProvider {
public:
    explicit IdentityProvider(Context &ctx) : m_ctx(ctx) {}
    HttpResponse handle(const HttpRequest &req);
    static bool isLoopbackCallback(const QString &uri);

private:
    struct Pending {
        QString clientId, redirectUri, challenge, scope, state, nonce;
        // Milliseconds, not seconds; a freshly made entry holds zero until a deadline is set.
        qint64 expiresMs = 0;
    };

    HttpResponse authorize(const HttpRequest &incoming);
    HttpResponse decision(const HttpRequest &req);
    HttpResponse token(const HttpRequest &req);
    HttpResponse revoke(const HttpRequest &req);
    HttpResponse issueCode(const Pending &p, qint64 accountId);
    HttpResponse tokenAnswer(qint64 accountId, qint64 sessionId, const QString &scope, const QString &nonce,
                             const QString &refreshToken);
    bool allowedRedirect(const QString &uri) const;
    QString idToken(qint64 accountId, const QString &nonce);
    QString signingKey();

    // Borrowed, not owned: the Context must outlive this object.
    Context &m_ctx;
    QHash<QString, Pending> m_pending;
};

}  // namespace devserver
