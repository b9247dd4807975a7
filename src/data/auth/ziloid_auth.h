#pragma once
// The identity-provider client (ZiloidAuth), the session record it produces (AuthSession) and
// the failure that carries a text for the user (AuthFailure).
//
// Tokens, codes and verifiers never reach the debug output or an exception text.

#include "core/platform/preferences.h"
#include "core/platform/url_opener.h"
#include "data/http/http_client.h"
#include "zilo/build_config.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace zilo::auth {

class TokenStore;

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Now in UTC, to the microsecond.
Instant now();
QDateTime toDateTime(Instant instant);  // UTC, milliseconds
// "2026-01-31T09:05:00.250Z": three fraction digits, six when the microseconds are non-zero.
QString formatInstant(Instant instant);
// ISO-8601 date and time (a text without zone is local time); nothing when it does not parse.
std::optional<Instant> parseInstant(const QString& text);

struct AuthSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;  // kept, never read
    std::optional<QString> scope;
    Instant expiresAt;

    // The token endpoint's answer: "expires_in" (seconds from now, 3600 when missing; a real is
    // truncated), "access_token" (required), "refresh_token", "id_token", "scope". Throws
    // zilo::domain::ParseError on a missing access token or a value of the wrong kind.
    static AuthSession fromJson(const QJsonObject& json);
    // The stored form (see toJson). Throws zilo::domain::ParseError; its text names the key and
    // the fault, never a value.
    static AuthSession fromStored(const QJsonObject& json);
    // "access_token", "refresh_token", "id_token", "scope" (the three optional ones only when
    // present) and "expires_at".
    QJsonObject toJson() const;
    // The same object as JSON text with the keys in exactly that order.
    QByteArray toJsonText() const;

    struct Changes {
        std::optional<std::optional<QString>> refreshToken;
    };
    // A copy with refreshToken replaced when given; everything else, expiresAt included, kept.
    AuthSession copyWith(const Changes& changes) const;

    // True from one minute before expiresAt on.
    bool isExpired() const;
};

// A failure with the one text the user reads.
class AuthFailure : public std::exception {
public:
    explicit AuthFailure(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

struct ZiloidAuthOptions {
    QUrl baseUrl = QUrl(QString::fromLatin1(build::kIdentityBaseUrl));
    QString clientId = QString::fromLatin1(build::kOAuthClientId);
    // Connect 15 s, receive 20 s, a whole answer 60 s, no send limit.
    http::Timeouts timeouts{std::chrono::seconds(15), std::nullopt, std::chrono::seconds(20), std::chrono::seconds(60)};

    // Interactive sign-in.
    std::shared_ptr<platform::UrlOpener> urlOpener;
    std::shared_ptr<platform::Preferences> preferences;
    // Loopback ports tried in turn; 0 lets the system choose (tests).
    QList<quint16> loopbackPorts{53682, 53683, 53684};
    std::chrono::milliseconds signInTimeout = std::chrono::seconds(300);
    QUrl webCallbackBaseUrl = QUrl(QString::fromLatin1(build::kWebCallbackBaseUrl));
};

class ZiloidAuth : public QObject {
    Q_OBJECT
public:
    explicit ZiloidAuth(std::shared_ptr<TokenStore> tokenStore, ZiloidAuthOptions options = {},
                        QObject* parent = nullptr);
    ~ZiloidAuth() override;

    const std::shared_ptr<TokenStore>& tokenStore() const { return tokenStore_; }
    http::HttpClient* httpClient() const { return http_; }
    const ZiloidAuthOptions& options() const { return options_; }

    // A new session from the stored refresh token, saved in the store; nothing when there is no
    // refresh token or the identity provider cannot be asked (a 400 or 401 answer also clears the
    // store). Failures other than HTTP ones (a malformed answer, a store that cannot be written)
    // are thrown. Calls made while a refresh is under way share its outcome instead of sending
    // the same refresh token again: the identity provider may rotate refresh tokens, and a second
    // use of a rotated one is refused, which would clear the store and sign the user out.
    QCoro::Task<std::optional<AuthSession>> refresh();

    // Revokes the stored access token (network failures ignored) and clears the store.
    QCoro::Task<> signOut();

    // Interactive sign-in in the system browser (authorization code with PKCE, loopback
    // redirect). The new session is saved in the store. Fails with AuthFailure carrying the text
    // for the user (or, rarely, another error).
    QCoro::Task<AuthSession> signIn();
    // Finishes a sign-in that was started in the browser-hosted application, from the query
    // parameters of its "/auth/callback" location. The pending verifier and state are used once.
    QCoro::Task<AuthSession> completeWebRedirect(QMap<QString, QString> parameters);

    // The steps of sign-in; pure ones are static.
    static QString _randomUrlSafe(int byteCount);
    static QString _challengeFor(const QString& verifier);
    QUrl _authorizeUrl(const QString& redirectUri, const QString& challenge, const QString& state,
                       const QString& nonce) const;
    static QByteArray _closingPage(bool success);
    static QString _describe(const QString& errorCode);
    static QString _tokenError(const http::HttpError& failure);

signals:
    // A refresh has ended; its outcome is in lastRefresh_ / lastRefreshError_.
    void _refreshEnded();

private:
    QCoro::Task<std::optional<AuthSession>> _refreshOnce();
    QCoro::Task<AuthSession> _signInDesktop(QString verifier, QString challenge, QString state, QString nonce);
    void _launch(const QUrl& url);
    QCoro::Task<AuthSession> _finish(QMap<QString, QString> parameters, QString expectedState, QString verifier,
                                     QString redirectUri);
    QCoro::Task<AuthSession> _redeem(QString code, QString verifier, QString redirectUri);

    std::shared_ptr<TokenStore> tokenStore_;
    ZiloidAuthOptions options_;
    http::HttpClient* http_;
    bool refreshing_ = false;
    std::optional<AuthSession> lastRefresh_;
    std::exception_ptr lastRefreshError_;
};

}  // namespace zilo::auth
