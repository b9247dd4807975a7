#include "data/auth/ziloid_auth.h"

#include "data/auth/token_store.h"
#include "domain/json_read.h"
#include "domain/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
namespace json = zilo::domain::json;

namespace zilo::auth {

// ---- instants ---------------------------------------------------------------------------------

Instant now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

QDateTime toDateTime(Instant instant) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString formatInstant(Instant instant) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
    const auto micros = (instant - seconds).count();
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count(), Qt::UTC);
    QString text = dt.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    if (micros % 1000 == 0) {
        text += u'.' + QString::number(micros / 1000).rightJustified(3, u'0');
    } else {
        text += u'.' + QString::number(micros).rightJustified(6, u'0');
    }
    return text + u'Z';
}

std::optional<Instant> parseInstant(const QString& text) {
    const QDateTime parsed = domain::parseIsoDateTime(text);
    if (!parsed.isValid()) return std::nullopt;
    Instant instant{std::chrono::milliseconds(parsed.toMSecsSinceEpoch())};
    // The date parser keeps milliseconds; the next three fraction digits are microseconds.
    static const QRegularExpression fraction(uR"(T?\d{2}:\d{2}:\d{2}[.,](\d+))"_s);
    const QRegularExpressionMatch m = fraction.match(text);
    if (m.hasMatch() && m.capturedLength(1) > 3) {
        const QString micros = m.captured(1).mid(3, 3).leftJustified(3, u'0');
        // A negative instant counts its milliseconds backwards; not a case for session expiry.
        instant += std::chrono::microseconds(micros.toInt());
    }
    return instant;
}

// ---- AuthSession ------------------------------------------------------------------------------

namespace {

std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key) {
    if (json::isAbsent(object, key)) return std::nullopt;
    return json::text(object, key);
}

// A JSON text literal, quotes and escapes included.
QByteArray jsonString(const QString& value) {
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

AuthSession AuthSession::fromJson(const QJsonObject& object) {
    const qint64 expiresIn = json::integer(object, "expires_in"_L1, 3600);
    AuthSession session;
    session.accessToken = json::requiredText(object, "access_token"_L1);
    session.refreshToken = optionalText(object, "refresh_token"_L1);
    session.idToken = optionalText(object, "id_token"_L1);
    session.scope = optionalText(object, "scope"_L1);
    session.expiresAt = now() + std::chrono::seconds(expiresIn);
    return session;
}

AuthSession AuthSession::fromStored(const QJsonObject& object) {
    AuthSession session;
    session.accessToken = json::requiredText(object, "access_token"_L1);
    session.refreshToken = optionalText(object, "refresh_token"_L1);
    session.idToken = optionalText(object, "id_token"_L1);
    session.scope = optionalText(object, "scope"_L1);
    const QString expiresAt = json::requiredText(object, "expires_at"_L1);
    const std::optional<Instant> instant = parseInstant(expiresAt);
    if (!instant) throw domain::ParseError("\"expires_at\" is not an ISO-8601 date and time");
    session.expiresAt = *instant;
    return session;
}

QJsonObject AuthSession::toJson() const {
    QJsonObject object;
    object.insert("access_token"_L1, accessToken);
    if (refreshToken) object.insert("refresh_token"_L1, *refreshToken);
    if (idToken) object.insert("id_token"_L1, *idToken);
    if (scope) object.insert("scope"_L1, *scope);
    object.insert("expires_at"_L1, formatInstant(expiresAt));
    return object;
}

QByteArray AuthSession::toJsonText() const {
    // QJsonObject sorts its keys; the stored form keeps this order, so it is written by hand.
    QByteArray out = "{\"access_token\":" + jsonString(accessToken);
    if (refreshToken) out += ",\"refresh_token\":" + jsonString(*refreshToken);
    if (idToken) out += ",\"id_token\":" + jsonString(*idToken);
    if (scope) out += ",\"scope\":" + jsonString(*scope);
    out += ",\"expires_at\":" + jsonString(formatInstant(expiresAt)) + "}";
    return out;
}

AuthSession AuthSession::copyWith(const Changes& changes) const {
    AuthSession copy = *this;
    if (changes.refreshToken) copy.refreshToken = *changes.refreshToken;
    return copy;
}

bool AuthSession::isExpired() const { return now() > expiresAt - std::chrono::seconds(60); }

// ---- ZiloidAuth: construction, refresh, revocation --------------------------------------------

ZiloidAuth::ZiloidAuth(std::shared_ptr<TokenStore> tokenStore, ZiloidAuthOptions options, QObject* parent)
    : QObject(parent),
      tokenStore_(std::move(tokenStore)),
      options_(std::move(options)),
      http_(new http::HttpClient(QUrl(), options_.timeouts, this)) {}

ZiloidAuth::~ZiloidAuth() = default;

namespace {

QString endpoint(const QUrl& base, const char* path) {
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/')) text.chop(1);
    return text + QLatin1StringView(path);
}

}  // namespace

QCoro::Task<std::optional<AuthSession>> ZiloidAuth::refresh() {
    const std::shared_ptr<TokenStore> store = tokenStore_;
    QPointer<ZiloidAuth> self(this);
    const std::optional<AuthSession> current = co_await store->read();
    if (!current || !current->refreshToken || !self) co_return std::nullopt;

    http::HttpRequest request;
    request.method = "POST";
    request.path = endpoint(options_.baseUrl, "/oauth/token");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = http::formEncode({
        {u"grant_type"_s, u"refresh_token"_s},
        {u"refresh_token"_s, *current->refreshToken},
        {u"client_id"_s, options_.clientId},
    });

    http::HttpResponse response;
    bool failed = false;
    bool rejected = false;
    try {
        response = co_await http_->fetch(std::move(request));
    } catch (const http::HttpError& error) {
        failed = true;
        rejected = error.response() && (error.status() == 400 || error.status() == 401);
    }
    if (failed) {
        // The identity provider refused the refresh token: it is of no further use. Any other
        // failure (network, time-out, 5xx) keeps it for the next attempt.
        if (rejected) co_await store->clear();
        co_return std::nullopt;
    }

    if (!response.json.isObject()) throw domain::ParseError("the token response is not a JSON object");
    AuthSession session = AuthSession::fromJson(response.json.toObject());
    if (!session.refreshToken) session = session.copyWith({.refreshToken = current->refreshToken});
    co_await store->save(session);
    co_return session;
}

QCoro::Task<> ZiloidAuth::signOut() {
    const std::shared_ptr<TokenStore> store = tokenStore_;
    QPointer<ZiloidAuth> self(this);
    const std::optional<AuthSession> session = co_await store->read();
    if (session && self) {
        http::HttpRequest request;
        request.method = "POST";
        request.path = endpoint(options_.baseUrl, "/oauth/token/revoke");
        request.setHeader("Content-Type", "application/json");
        const QJsonObject body{{u"token"_s, session->accessToken}};
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        try {
            co_await http_->fetch(std::move(request));
        } catch (const http::HttpError&) {
            // A revocation that does not arrive is lost; the session is forgotten below anyway.
        }
    }
    co_await store->clear();
}

}  // namespace zilo::auth
