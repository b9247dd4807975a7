/*
 * Implements the OAuth authorization-code sign-in with PKCE, token refresh and revocation, and the
 * conversion of sessions to and from JSON. A sign-in creates one-time secrets, sends the browser
 * to the authorize page, takes the reply from the loopback server or from a web redirect, checks
 * it in _finish and trades the code for tokens in _redeem. Both the refresh and the redeem path
 * end by saving the new session in the shared TokenStore. Because the methods are coroutines and
 * the client may be destroyed while one is suspended, they hold their own reference to the store
 * and check a QPointer before touching members again.
 */
#include "data/auth/ziloid_auth.h"

#include "data/auth/loopback_server.h"
#include "data/auth/token_store.h"
#include "domain/json_read.h"
#include "domain/models.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <stdexcept>

using namespace Qt::StringLiterals;
namespace json = zilo::domain::json;

namespace zilo::auth {

// ---- instants ---------------------------------------------------------------------------------

Instant now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

QDateTime toDateTime(Instant instant) {
    // Rounds down rather than toward zero, so instants before 1970 also land on the earlier
    // millisecond.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Writes three fraction digits when the microseconds are a whole number of milliseconds and six
// otherwise: 120000 µs gives ".120", 5 µs gives ".000005" and 0 gives ".000". parseInstant reads
// the fraction back, microseconds included.
QString formatInstant(Instant instant) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
    // Taken from the floored second, so it lies in 0 to 999999 even for instants before 1970, and
    // the fraction never gets a minus sign.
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

// Returns nullopt for text the date parser rejects. Otherwise it starts from the parsed
// milliseconds and adds the microseconds found in the text itself, since QDateTime cannot hold
// them.
std::optional<Instant> parseInstant(const QString& text) {
    const QDateTime parsed = domain::parseIsoDateTime(text);
    if (!parsed.isValid()) return std::nullopt;
    Instant instant{std::chrono::milliseconds(parsed.toMSecsSinceEpoch())};
    // The date parser keeps milliseconds; the next three fraction digits are microseconds.
    static const QRegularExpression fraction(uR"(T?\d{2}:\d{2}:\d{2}[.,](\d+))"_s);
    const QRegularExpressionMatch m = fraction.match(text);
    if (m.hasMatch() && m.capturedLength(1) > 3) {
        // For ".123456" the digits "456" add 456 µs. A shorter tail is padded on the right because
        // it is a decimal fraction: ".1234" leaves "4", which becomes "400". Digits after the
        // sixth are dropped.
        const QString micros = m.captured(1).mid(3, 3).leftJustified(3, u'0');
        // A negative instant counts its milliseconds backwards; not a case for session expiry.
        instant += std::chrono::microseconds(micros.toInt());
    }
    return instant;
}

// ---- AuthSession ------------------------------------------------------------------------------

namespace {

// Keeps an absent key (nullopt) apart from a key that is present with empty text.
std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key) {
    if (json::isAbsent(object, key)) return std::nullopt;
    return json::text(object, key);
}

// A JSON text literal, quotes and escapes included.
QByteArray jsonString(const QString& value) {
    // QJsonDocument only takes an object or an array at the top, so the value is wrapped in a
    // one-element array and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

// Reads a token endpoint response. The server gives a lifetime in seconds, which is turned into an
// absolute instant here, so this should run as soon as the response is in; a delay would push the
// expiry later by as much.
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

// Reads the form written by toJsonText, where the expiry is already absolute. A ParseError thrown
// here makes TokenStore::read discard the stored entry, so a new required key would sign out users
// whose entry lacks it.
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
    // Unset fields are left out rather than written as null or empty text, so that reading the
    // object back gives nullopt again.
    if (refreshToken) object.insert("refresh_token"_L1, *refreshToken);
    if (idToken) object.insert("id_token"_L1, *idToken);
    if (scope) object.insert("scope"_L1, *scope);
    object.insert("expires_at"_L1, formatInstant(expiresAt));
    return object;
}

// This is the text TokenStore::save writes; its keys must stay in step with those fromStored
// reads. The access token and the expiry are always present, so the commas can be fixed parts of
// the text.
QByteArray AuthSession::toJsonText() const {
    // QJsonObject sorts its keys; the stored form keeps this order, so it is written by hand.
    QByteArray out = "{\"access_token\":" + jsonString(accessToken);
    if (refreshToken) out += ",\"refresh_token\":" + jsonString(*refreshToken);
    if (idToken) out += ",\"id_token\":" + jsonString(*idToken);
    if (scope) out += ",\"scope\":" + jsonString(*scope);
    out += ",\"expires_at\":" + jsonString(formatInstant(expiresAt)) + "}";
    return out;
}

// A field left unset in changes keeps its present value, so this can replace a refresh token but
// not remove one.
AuthSession AuthSession::copyWith(const Changes& changes) const {
    AuthSession copy = *this;
    if (changes.refreshToken) copy.refreshToken = *changes.refreshToken;
    return copy;
}

// Counts a token as expired 60 seconds early, so that it does not run out while a request is under
// way. With a lifetime of 3600 seconds it is treated as expired after 3540.
bool AuthSession::isExpired() const { return now() > expiresAt - std::chrono::seconds(60); }

// ---- ZiloidAuth: construction, refresh, revocation --------------------------------------------

ZiloidAuth::ZiloidAuth(std::shared_ptr<TokenStore> tokenStore, ZiloidAuthOptions options, QObject* parent)
    : QObject(parent),
      tokenStore_(std::move(tokenStore)),
      options_(std::move(options)),
      http_(new http::HttpClient(QUrl(), options_.timeouts, this)) {}

ZiloidAuth::~ZiloidAuth() = default;

namespace {

// Returns a complete URL as text, because the HTTP client is created with an empty base URL.
// Trailing slashes are cut first, so a base ending in "/" does not lead to "//oauth/token".
QString endpoint(const QUrl& base, const char* path) {
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/')) text.chop(1);
    return text + QLatin1StringView(path);
}

}  // namespace

// Lets one refresh run at a time. Callers that arrive meanwhile wait for _refreshEnded and get the
// same session or the same exception, so a refresh token is not sent twice in parallel. The result
// is nullopt when there is nothing to refresh with or the HTTP request failed; other failures are
// thrown.
QCoro::Task<std::optional<AuthSession>> ZiloidAuth::refresh() {
    QPointer<ZiloidAuth> self(this);
    if (refreshing_) {
        co_await qCoro(this, &ZiloidAuth::_refreshEnded);
        if (!self) co_return std::nullopt;
        if (lastRefreshError_) std::rethrow_exception(lastRefreshError_);
        // A copy for each waiter: QCoro 0.8 moves from an lvalue given to co_return.
        std::optional<AuthSession> shared = lastRefresh_;
        co_return shared;
    }

    // Must be set before the first co_await; otherwise a second caller could start its own refresh
    // while this one is suspended.
    refreshing_ = true;
    std::optional<AuthSession> result;
    std::exception_ptr error;
    try {
        result = co_await _refreshOnce();
    } catch (...) {
        // Held back instead of passed on at once, so that the flag is cleared and the waiters are
        // told before the exception leaves.
        error = std::current_exception();
    }
    // The outcome is stored before the signal, since the waiters read it from these members. If
    // the client is gone the members are too, and only the local result and error are used from
    // here on.
    if (self) {
        refreshing_ = false;
        lastRefresh_ = result;
        lastRefreshError_ = error;
        emit _refreshEnded();
    }
    if (error) std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<std::optional<AuthSession>> ZiloidAuth::_refreshOnce() {
    const std::shared_ptr<TokenStore> store = tokenStore_;
    QPointer<ZiloidAuth> self(this);
    const std::optional<AuthSession> current = co_await store->read();
    // The client may have been destroyed during the read, and the lines below need options_ and
    // http_.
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
    // The outcome is carried out of the catch block in flags because C++ does not allow co_await
    // inside a handler, and clearing the store needs one.
    bool failed = false;
    bool rejected = false;
    try {
        response = co_await http_->fetch(std::move(request));
    } catch (const http::HttpError& error) {
        failed = true;
        // An error without a response, such as a lost connection, does not count as a refusal, so
        // the stored session survives it.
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
    // A server may leave the refresh token out when the old one stays valid. Without this copy the
    // saved session would have none, and the next refresh would return nullopt.
    if (!session.refreshToken) session = session.copyWith({.refreshToken = current->refreshToken});
    co_await store->save(session);
    co_return session;
}

// Revocation is an attempt only, while the local removal follows even when the request fails with
// an HttpError. The session has to be read first, because clearing the store would lose the token
// to revoke.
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
    // Also reached when read() gave nothing, which includes a storage that could not be asked, so
    // removal of the entry is still attempted.
    co_await store->clear();
}

}  // namespace zilo::auth

// ---- ZiloidAuth: interactive sign-in ----------------------------------------------------------

namespace zilo::auth {

namespace {

// Uses the URL alphabet without "=" padding, so the results pass through a query unescaped. 16
// bytes give 22 characters, 32 give 43 and 64 give 86.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QString kNotVerified = u"Sign-in could not be verified. Please try again."_s;
const QString kNoCode = u"ZILOID did not return an authorization code."_s;
const QString kNoPort = u"No sign-in port was free. Close other ZILO Mail windows and try again."_s;
const QString kNoBrowser = u"Could not open the browser to sign in."_s;
const QString kTimedOut = u"Sign-in timed out."_s;
const QString kLinkInvalid = u"This sign-in link is no longer valid. Please start again."_s;

}  // namespace

QString ZiloidAuth::_randomUrlSafe(int byteCount) {
    QByteArray bytes(byteCount, Qt::Uninitialized);
    // The system generator draws on the operating system's random source. These values serve as
    // secrets, so a seeded, repeatable generator must not take its place.
    auto* random = QRandomGenerator::system();
    for (char& b : bytes) b = static_cast<char>(random->bounded(256));
    return base64Url(bytes);
}

// Hashes the text of the verifier, not the bytes it was made from, because the server receives
// that text and repeats the calculation. The verifier is plain ASCII, so toLatin1 loses nothing.
QString ZiloidAuth::_challengeFor(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

// Carries only the challenge; the verifier stays here until _redeem sends it. The redirect address
// must be the same text in both requests.
QUrl ZiloidAuth::_authorizeUrl(const QString& redirectUri, const QString& challenge, const QString& state,
                               const QString& nonce) const {
    const QByteArray query = http::formEncode({
        {u"response_type"_s, u"code"_s},
        {u"client_id"_s, options_.clientId},
        {u"redirect_uri"_s, redirectUri},
        {u"scope"_s, u"openid profile email"_s},
        {u"state"_s, state},
        {u"nonce"_s, nonce},
        {u"code_challenge"_s, challenge},
        {u"code_challenge_method"_s, u"S256"_s},
    });
    // The query is already form-encoded, so the URL is built from its encoded form to keep the
    // escapes as they are.
    return QUrl::fromEncoded(endpoint(options_.baseUrl, "/oauth/authorize").toUtf8() + '?' + query);
}

// Only fixed strings go into the page, so nothing is escaped; text taken from the request would
// have to be.
QByteArray ZiloidAuth::_closingPage(bool success) {
    const char* heading = success ? "Signed in" : "Sign-in failed";
    const char* paragraph = success ? "You can close this tab and return to ZILO Mail." : "Return to ZILO Mail and try again.";
    return QByteArray(
               "<!DOCTYPE html>\n"
               "<html lang=\"en\">\n"
               "<head>\n"
               "<meta charset=\"utf-8\">\n"
               "<title>ZILO Mail</title>\n"
               "<style>\n"
               "body{margin:0;font:15px -apple-system,\"Segoe UI\",Roboto,sans-serif;background:#F7F9FD;color:#061427;"
               "display:flex;align-items:center;justify-content:center;min-height:100vh}\n"
               ".c{text-align:center;max-width:22rem}\n"
               "h1{font-size:19px;margin:0 0 .5rem}\n"
               "p{color:#5F6E8C;margin:0}\n"
               "</style>\n"
               "</head>\n"
               "<body>\n"
               "<div class=\"c\"><h1>") +
           heading + "</h1><p>" + paragraph +
           "</p></div>\n"
           "</body>\n"
           "</html>\n";
}

QString ZiloidAuth::_describe(const QString& errorCode) {
    if (errorCode == u"access_denied"_s) return u"Sign-in was cancelled."_s;
    if (errorCode == u"login_required"_s) return u"Your ZILOID session has expired."_s;
    if (errorCode == u"invalid_client"_s) return u"ZILO Mail is not registered correctly with ZILOID."_s;
    return u"ZILOID refused the sign-in request ("_s + errorCode + u")."_s;
}

// The body is examined before the status, so a 401 that carries "invalid_grant" is reported as a
// used link. Failures without a response, and other statuses, get the general message.
QString ZiloidAuth::_tokenError(const http::HttpError& failure) {
    if (const auto& response = failure.response()) {
        if (response->json.isObject() && response->json.toObject().value("error"_L1) == u"invalid_grant"_s) {
            return u"The sign-in link has already been used. Please try again."_s;
        }
        if (response->status == 401) return u"ZILO Mail is not authorized by ZILOID."_s;
    }
    return u"Could not complete sign-in. Check your connection and try again."_s;
}

QCoro::Task<AuthSession> ZiloidAuth::signIn() {
    // 64 bytes become 86 characters, within the 43 to 128 that PKCE allows for a verifier.
    const QString verifier = _randomUrlSafe(64);
    const QString challenge = _challengeFor(verifier);
    const QString state = _randomUrlSafe(16);
    const QString nonce = _randomUrlSafe(16);
    co_return co_await _signInDesktop(verifier, challenge, state, nonce);
}

void ZiloidAuth::_launch(const QUrl& url) {
    // A missing opener counts as a failed launch, so sign-in ends at once instead of waiting for a
    // browser that never opened.
    if (!options_.urlOpener || !options_.urlOpener->open(url)) throw AuthFailure(kNoBrowser);
}

// The arguments are taken by value because the coroutine outlives the statement that calls it, and
// references could dangle after a suspension.
QCoro::Task<AuthSession> ZiloidAuth::_signInDesktop(QString verifier, QString challenge, QString state, QString nonce) {
    // The server lives for this attempt only; it is closed on every way out of this function.
    auto closeLater = [](LoopbackServer* s) {
        s->close();
        s->deleteLater();
    };
    std::unique_ptr<LoopbackServer, decltype(closeLater)> server(
        new LoopbackServer([](const QueryParameters& p) { return _closingPage(p.contains(u"code"_s)); }), closeLater);

    quint16 port = 0;
    // The ports are tried in the given order and the first that opens is kept. listenLoopback
    // returns the port actually bound, which goes into the redirect address; an empty list ends in
    // kNoPort.
    for (quint16 candidate : options_.loopbackPorts) {
        port = server->listenLoopback(candidate);
        if (port) break;
    }
    if (!port) throw AuthFailure(kNoPort);
    const QString redirectUri = u"http://127.0.0.1:%1/callback"_s.arg(port);

    // The server is already listening here, so even an immediate redirect finds it.
    _launch(_authorizeUrl(redirectUri, challenge, state, nonce));

    // The reply may already have arrived if the opener let events run. The signal is sent just
    // once, so waiting for it now would end in a time-out.
    std::optional<QueryParameters> parameters = server->parameters();
    if (!parameters) {
        QPointer<ZiloidAuth> self(this);
        parameters = co_await qCoro(server.get(), &LoopbackServer::parametersReceived, options_.signInTimeout);
        if (!self) throw std::runtime_error("sign-in abandoned: the identity client is gone");
    }
    if (!parameters) throw AuthFailure(kTimedOut);

    // A QCoro task starts running when it is called, so the token request is already under way
    // when the server is closed, and the port is not held until the answer comes. An exception
    // from _finish stays in the task until it is awaited below.
    QCoro::Task<AuthSession> finishing = _finish(*parameters, state, verifier, redirectUri);
    server.reset();
    co_return co_await std::move(finishing);
}

QCoro::Task<AuthSession> ZiloidAuth::_finish(QMap<QString, QString> parameters, QString expectedState,
                                             QString verifier, QString redirectUri) {
    if (parameters.contains(u"error"_s)) throw AuthFailure(_describe(parameters.value(u"error"_s)));
    // The state ties the reply to this attempt. The check must stay ahead of _redeem, so that a
    // code from some other sign-in is never exchanged.
    if (!parameters.contains(u"state"_s) || parameters.value(u"state"_s) != expectedState) {
        throw AuthFailure(kNotVerified);
    }
    // value() gives an empty string for a missing name, so a missing and an empty code are handled
    // alike.
    const QString code = parameters.value(u"code"_s);
    if (code.isEmpty()) throw AuthFailure(kNoCode);
    co_return co_await _redeem(code, verifier, redirectUri);
}

// Members are used only up to the request; afterwards the locals and the held store suffice, so
// the exchange can finish even if the client object is gone.
QCoro::Task<AuthSession> ZiloidAuth::_redeem(QString code, QString verifier, QString redirectUri) {
    const std::shared_ptr<TokenStore> store = tokenStore_;
    http::HttpRequest request;
    request.method = "POST";
    request.path = endpoint(options_.baseUrl, "/oauth/token");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = http::formEncode({
        {u"grant_type"_s, u"authorization_code"_s},
        {u"code"_s, code},
        {u"redirect_uri"_s, redirectUri},
        {u"client_id"_s, options_.clientId},
        {u"code_verifier"_s, verifier},
    });

    http::HttpResponse response;
    std::optional<QString> failure;
    try {
        response = co_await http_->fetch(std::move(request));
    } catch (const http::HttpError& error) {
        failure = _tokenError(error);
    }
    if (failure) throw AuthFailure(*failure);

    if (!response.json.isObject()) throw domain::ParseError("the token response is not a JSON object");
    const AuthSession session = AuthSession::fromJson(response.json.toObject());
    // A failed write is thrown to the caller, although save() has cached the session by then;
    // TokenStore::forget() is there to drop it.
    co_await store->save(session);
    co_return session;
}

// Finishes a sign-in whose verifier and state were put in the preferences before the browser left.
// Without preferences, or with either value missing, the link is reported as invalid.
QCoro::Task<AuthSession> ZiloidAuth::completeWebRedirect(QMap<QString, QString> parameters) {
    std::optional<QString> verifier;
    std::optional<QString> state;
    if (const auto& preferences = options_.preferences) {
        auto readText = [&](const QString& key) -> std::optional<QString> {
            try {
                return preferences->getString(key);
            } catch (const platform::PreferenceKindMismatch&) {
                return std::nullopt;  // not a value this step wrote; unusable
            }
        };
        verifier = readText(u"ziloid_pending_verifier"_s);
        state = readText(u"ziloid_pending_state"_s);
        // Both values are removed before anything is checked, so they work once: loading the same
        // callback again finds nothing and ends in kLinkInvalid, even if the first try failed.
        preferences->remove(u"ziloid_pending_verifier"_s);
        preferences->remove(u"ziloid_pending_state"_s);
    }
    if (!verifier || !state) throw AuthFailure(kLinkInvalid);
    const QString redirectUri = endpoint(options_.webCallbackBaseUrl, "/auth/callback");
    co_return co_await _finish(std::move(parameters), *state, *verifier, redirectUri);
}

}  // namespace zilo::auth
