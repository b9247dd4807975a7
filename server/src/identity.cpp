/*
 * Implements an OAuth authorization-code sign-in with PKCE, plus refresh, revocation and signed ID
 * tokens. authorize checks the request and parks it in m_pending behind an account page; decision
 * takes it out again and issueCode redirects back with a one-time code. token exchanges that code,
 * or a refresh token, for the answer built by tokenAnswer. Pending requests live in memory only,
 * while codes, sessions and tokens go to the store, keyed by secretHash of the secret and not by
 * the secret itself. Times ending in Ms are milliseconds, but the configured lifetimes and the ID
 * token claims are in seconds.
 */
#include "identity.h"

#include "json_util.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

// URL-safe alphabet without "=" padding, so the result can stand in a URL, a form or a JWT
// unescaped. 32 bytes give 43 characters.
QString base64Url(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The buffer is filled in whole 32-bit words, so bytes must be a multiple of 4; any remainder
// would stay uninitialised. The callers use 24 (6 words, 32 characters) and 32 (8 words, 43
// characters).
QString randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data()) + bytes / 4);
    return base64Url(raw);
}

namespace {

const QString kAllowedScopes[] = {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};

QString htmlEscape(const QString &s) { return s.toHtmlEscaped(); }

// Form bodies use "+" for a space; QUrlQuery does not, so turn it into %20 first.
QUrlQuery formBody(const QByteArray &body) {
    QByteArray b = body;
    // A real plus sign arrives as "%2B" and is not touched by this.
    b.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(b));
}

// A missing key gives an empty string, so callers treat absent and empty fields alike.
QString formValue(const QUrlQuery &q, const QString &key) { return q.queryItemValue(key, QUrl::FullyDecoded); }

HttpResponse oauthError(int status, const char *code, const QString &description = {}) {
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!description.isEmpty())
        body.insert(QStringLiteral("error_description"), description);
    HttpResponse r = HttpResponse::json(status, body);
    r.addHeader("Pragma", "no-cache");
    return r;
}

// Appends parameters to a URL and keeps the query it already has. Names and values are encoded by
// hand, so a state of "a&b" becomes "state=a%26b" and comes back to the application unchanged;
// StrictMode then takes the query as already encoded.
QUrl withParams(const QString &base, const QList<QPair<QString, QString>> &params) {
    QUrl url(base);
    QStringList parts;
    if (url.hasQuery())
        parts << url.query(QUrl::FullyEncoded);
    for (const auto &[k, v] : params)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return url;
}

// Keeps the known scopes in the order asked for, without repeats: "email foo email openid" becomes
// "email openid". Unknown scopes are dropped silently, and if nothing is left all three are
// granted.
QString normalisedScope(const QString &requested) {
    QStringList out;
    for (const QString &s : requested.split(u' ', Qt::SkipEmptyParts))
        for (const QString &allowed : kAllowedScopes)
            if (s == allowed && !out.contains(s))
                out << s;
    return out.isEmpty() ? QStringLiteral("openid profile email") : out.join(u' ');
}

// Only the title is escaped here. The body goes in as markup, so callers must escape any data they
// put into it. Both values are passed to one arg() call, so a "%1" inside the title is not taken
// for a placeholder.
QString page(const QString &title, const QString &body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<style>body{font:15px -apple-system,'Segoe UI',Roboto,sans-serif;background:#F7F9FD;color:#061427;"
               "display:flex;align-items:center;justify-content:center;min-height:100vh;margin:0}"
               ".c{background:#fff;border:1px solid #DCE3EF;border-radius:14px;padding:28px;width:22rem}"
               "h1{font-size:20px;margin:0 0 .5rem}p{color:#5F6E8C;margin:0 0 1rem}"
               "button{display:block;width:100%;text-align:left;padding:12px 14px;margin:8px 0;border-radius:10px;"
               "border:1px solid #DCE3EF;background:#fff;font:inherit;cursor:pointer}"
               "button.a:hover{border-color:#2F6FEB}button.cancel{text-align:center;color:#5F6E8C}"
               "small{display:block;color:#5F6E8C}</style></head><body><div class=\"c\">%2</div></body></html>")
        .arg(htmlEscape(title), body);
}

}  // namespace

bool IdentityProvider::isLoopbackCallback(const QString &uri) {
    static const QRegularExpression re(QStringLiteral(R"re(^http://127\.0\.0\.1:([1-9][0-9]{0,4})/callback$)re"));
    const auto m = re.match(uri);
    return m.hasMatch() && m.captured(1).toInt() <= 65535;
}

// The web callback is compared as a whole string, with no prefix matching, and an empty
// webCallbackBase turns it off.
bool IdentityProvider::allowedRedirect(const QString &uri) const {
    return isLoopbackCallback(uri) ||
           (!m_ctx.options.webCallbackBase.isEmpty() && uri == m_ctx.options.webCallbackBase + QStringLiteral("/auth/callback"));
}

// Routes on the exact, still encoded path, so a trailing slash leads to the 404. The method is
// checked here, and the methods called below rely on that.
HttpResponse IdentityProvider::handle(const HttpRequest &req) {
    const QString path = req.path;
    if (path == QStringLiteral("/oauth/authorize")) {
        if (req.method != QStringLiteral("GET") && req.method != QStringLiteral("HEAD"))
            return oauthError(405, "invalid_request", QStringLiteral("Use GET."));
        return authorize(req);
    }
    if (path == QStringLiteral("/oauth/authorize/decision")) {
        if (req.method != QStringLiteral("POST"))
            return oauthError(405, "invalid_request", QStringLiteral("Use POST."));
        return decision(req);
    }
    if (path == QStringLiteral("/oauth/token")) {
        if (req.method != QStringLiteral("POST"))
            return oauthError(405, "invalid_request", QStringLiteral("Use POST."));
        return token(req);
    }
    if (path == QStringLiteral("/oauth/token/revoke")) {
        if (req.method != QStringLiteral("POST"))
            return oauthError(405, "invalid_request", QStringLiteral("Use POST."));
        return revoke(req);
    }
    return oauthError(404, "not_found");
}

HttpResponse IdentityProvider::authorize(const HttpRequest &incoming) {
    // The authorize query is form-style: "+" stands for a space (the scope "openid+profile+email").
    HttpRequest req = incoming;
    req.query = QUrlQuery(req.query.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%20")));
    const QString redirectUri = req.param(QStringLiteral("redirect_uri")).value_or(QString());
    // This check must stay ahead of the others: they report errors by redirecting to this address,
    // so an unregistered one has to end in a page and never in a redirect.
    if (!allowedRedirect(redirectUri))
        return HttpResponse::html(400, page(QStringLiteral("Sign-in error"),
                                            QStringLiteral("<h1>Sign-in error</h1><p>The application sent a redirect "
                                                           "address that is not registered.</p>")));
    // Returned unchanged with success and failure alike, so that the application can match the
    // answer to its request.
    const QString state = req.param(QStringLiteral("state")).value_or(QString());
    auto fail = [&](const char *code) {
        QList<QPair<QString, QString>> params{{QStringLiteral("error"), QString::fromLatin1(code)}};
        if (!state.isEmpty())
            params.append({QStringLiteral("state"), state});
        return HttpResponse::redirect(withParams(redirectUri, params));
    };
    if (req.param(QStringLiteral("client_id")).value_or(QString()) != m_ctx.options.clientId)
        return fail("invalid_client");
    if (req.param(QStringLiteral("response_type")).value_or(QString()) != QStringLiteral("code"))
        return fail("unsupported_response_type");
    // A SHA-256 digest has 32 bytes, which is exactly 43 base64url characters without padding.
    // Only S256 is accepted, so a challenge of any other length cannot be met.
    static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString challenge = req.param(QStringLiteral("code_challenge")).value_or(QString());
    if (req.param(QStringLiteral("code_challenge_method")).value_or(QString()) != QStringLiteral("S256") ||
        !challengeForm.match(challenge).hasMatch())
        return fail("invalid_request");

    Pending p;
    p.clientId = m_ctx.options.clientId;
    p.redirectUri = redirectUri;
    p.challenge = challenge;
    p.scope = normalisedScope(req.param(QStringLiteral("scope")).value_or(QString()));
    p.state = state;
    p.nonce = req.param(QStringLiteral("nonce")).value_or(QString()).left(256);

    // With autoApprove set, the account page is skipped and the code is issued at once; nothing
    // enters m_pending. An address without an account is refused like a cancelled sign-in.
    if (!m_ctx.options.autoApprove.isEmpty()) {
        auto account = m_ctx.store.accountByEmail(m_ctx.options.autoApprove);
        if (!account)
            return fail("access_denied");
        return issueCode(p, account->id);
    }

    // Forget requests nobody answered.
    const qint64 now = m_ctx.clock.nowMs();
    // Expired entries are cleared only when a new request comes in, so decision has to check the
    // expiry itself. erase() returns the next iterator, which is why the loop header does not
    // advance.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = it->expiresMs < now ? m_pending.erase(it) : std::next(it);
    // Ten minutes for the user to choose an account.
    p.expiresMs = now + 10 * 60 * 1000;
    const QString requestId = randomToken(24);
    // The page carries only this random id. Redirect address, challenge and scope stay on the
    // server, so the posted form cannot change them.
    m_pending.insert(requestId, p);

    QString body = QStringLiteral("<h1>Sign in to ZILO Mail</h1><p>Choose the account to continue with.</p>"
                                  "<form method=\"post\" action=\"/oauth/authorize/decision\">"
                                  "<input type=\"hidden\" name=\"request\" value=\"%1\">")
                       .arg(requestId);
    // Each account is a submit button whose value is its email, so the browser posts only the one
    // clicked. Email and name are escaped because they land in an attribute and in markup.
    for (const Account &a : m_ctx.store.accounts())
        body += QStringLiteral("<button class=\"a\" type=\"submit\" name=\"account\" value=\"%1\">%2<small>%1</small></button>")
                    .arg(htmlEscape(a.email), htmlEscape(a.displayName));
    body += QStringLiteral("<button class=\"cancel\" type=\"submit\" name=\"cancel\" value=\"1\">Cancel</button></form>");
    HttpResponse r = HttpResponse::html(200, page(QStringLiteral("Sign in"), body));
    r.addHeader("X-Frame-Options", "DENY");
    // No form-action limit: browsers apply it to the redirect to the app's callback as well.
    r.addHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    return r;
}

HttpResponse IdentityProvider::decision(const HttpRequest &req) {
    const QUrlQuery form = formBody(req.body);
    const QString requestId = formValue(form, QStringLiteral("request"));
    auto it = m_pending.find(requestId);
    // Unknown, already answered and expired ids all get the same page. There is no redirect,
    // because without a valid entry there is no checked address to send the browser to.
    if (requestId.isEmpty() || it == m_pending.end() || it->expiresMs < m_ctx.clock.nowMs()) {
        if (it != m_pending.end())
            m_pending.erase(it);
        return HttpResponse::html(400, page(QStringLiteral("Sign-in error"),
                                            QStringLiteral("<h1>This sign-in request has expired</h1>"
                                                           "<p>Return to ZILO Mail and try again.</p>")));
    }
    // Copied first, since erasing the entry invalidates the iterator.
    const Pending p = *it;
    m_pending.erase(it);  // a request is answered once
    QList<QPair<QString, QString>> params;
    // Cancel is looked at before the account, so a form that holds both counts as cancelled.
    if (form.hasQueryItem(QStringLiteral("cancel"))) {
        params.append({QStringLiteral("error"), QStringLiteral("access_denied")});
        if (!p.state.isEmpty())
            params.append({QStringLiteral("state"), p.state});
        return HttpResponse::redirect(withParams(p.redirectUri, params));
    }
    auto account = m_ctx.store.accountByEmail(formValue(form, QStringLiteral("account")));
    if (!account) {
        params.append({QStringLiteral("error"), QStringLiteral("access_denied")});
        if (!p.state.isEmpty())
            params.append({QStringLiteral("state"), p.state});
        return HttpResponse::redirect(withParams(p.redirectUri, params));
    }
    return issueCode(p, account->id);
}

// Ends both ways of signing in, the account page and autoApprove. Everything the token request
// will be checked against is stored with the code: client, redirect address, challenge and expiry.
// The code itself leaves only in the redirect.
HttpResponse IdentityProvider::issueCode(const Pending &p, qint64 accountId) {
    const QString code = randomToken(32);
    CodeGrant g;
    g.accountId = accountId;
    g.clientId = p.clientId;
    g.redirectUri = p.redirectUri;
    g.challenge = p.challenge;
    g.scope = p.scope;
    g.nonce = p.nonce;
    // Widened to 64 bits before multiplying, since a lifetime of 25 days in milliseconds no longer
    // fits an int.
    g.expiresMs = m_ctx.clock.nowMs() + qint64(m_ctx.options.codeLifetime) * 1000;
    m_ctx.store.addCode(secretHash(code), g);
    QList<QPair<QString, QString>> params{{QStringLiteral("code"), code}};
    if (!p.state.isEmpty())
        params.append({QStringLiteral("state"), p.state});
    return HttpResponse::redirect(withParams(p.redirectUri, params));
}

HttpResponse IdentityProvider::token(const HttpRequest &req) {
    if (!req.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, "invalid_request", QStringLiteral("Send a form-encoded body."));
    const QUrlQuery form = formBody(req.body);
    const QString clientId = formValue(form, QStringLiteral("client_id"));
    if (clientId != m_ctx.options.clientId)
        return oauthError(401, "invalid_client");
    const QString grantType = formValue(form, QStringLiteral("grant_type"));

    if (grantType == QStringLiteral("authorization_code")) {
        const QString code = formValue(form, QStringLiteral("code"));
        const QString redirectUri = formValue(form, QStringLiteral("redirect_uri"));
        const QString verifier = formValue(form, QStringLiteral("code_verifier"));
        if (code.isEmpty() || redirectUri.isEmpty() || verifier.isEmpty())
            return oauthError(400, "invalid_request", QStringLiteral("code, redirect_uri and code_verifier are required."));
        const QString hash = secretHash(code);
        auto grant = m_ctx.store.code(hash);
        if (!grant)
            return oauthError(400, "invalid_grant");
        // Tested before the verifier and the expiry, so a second use ends the session even when
        // the rest of the request is wrong. sessionId is 0 when the first use failed, and then
        // there is nothing to end.
        if (grant->used) {
            // A code presented twice may have been stolen: end what it produced.
            if (grant->sessionId)
                m_ctx.store.revokeSession(grant->sessionId);
            return oauthError(400, "invalid_grant");
        }
        static const QRegularExpression verifierForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
        // The PKCE check: the verifier sent now must hash to the challenge given at the start,
        // which ties the code to the client that asked for it. The pattern runs first and admits
        // ASCII only, so toLatin1 loses nothing.
        const bool verifierOk =
            verifierForm.match(verifier).hasMatch() &&
            base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)) == grant->challenge;
        if (grant->expiresMs < m_ctx.clock.nowMs() || grant->clientId != clientId ||
            grant->redirectUri != redirectUri || !verifierOk) {
            // After a failed attempt even a correct retry gets invalid_grant, so verifiers cannot
            // be tried one after another. Session 0 means that no session came of it.
            m_ctx.store.markCodeUsed(hash, 0);  // one attempt per code
            return oauthError(400, "invalid_grant");
        }
        const QString refresh = randomToken(32);
        // Creating the session, marking the code and storing the access token belong together: a
        // session whose code was still unused would let that code be redeemed again. The code is
        // marked with the session id so that a later replay can find what to revoke.
        return m_ctx.store.db().transaction([&] {
            const qint64 session = m_ctx.store.createSession(grant->accountId, clientId, grant->scope, secretHash(refresh));
            m_ctx.store.markCodeUsed(hash, session);
            return tokenAnswer(grant->accountId, session, grant->scope, grant->nonce, refresh);
        });
    }

    if (grantType == QStringLiteral("refresh_token")) {
        const QString refresh = formValue(form, QStringLiteral("refresh_token"));
        if (refresh.isEmpty())
            return oauthError(400, "invalid_request", QStringLiteral("refresh_token is required."));
        QString sessionClient, scope;
        auto owner = m_ctx.store.sessionByRefresh(secretHash(refresh), &sessionClient, &scope);
        // A refresh token works only for the client its session was created for. The answer is the
        // same as for an unknown token.
        if (!owner || sessionClient != clientId)
            return oauthError(400, "invalid_grant");
        return m_ctx.store.db().transaction([&] {
            QString next;
            // With rotation on, the session gets the hash of a new refresh token and the client
            // must use that one from now on. With it off, next stays empty, tokenAnswer leaves the
            // field out and the client keeps the token it has.
            if (m_ctx.rotateRefreshTokens) {
                next = randomToken(32);
                m_ctx.store.setRefreshHash(owner->sessionId, secretHash(next));
            }
            // The scope comes from the session, so a refresh cannot widen it. The nonce belongs to
            // the original sign-in and is left empty, which omits the claim.
            return tokenAnswer(owner->accountId, owner->sessionId, scope, QString(), next);
        });
    }

    if (grantType.isEmpty())
        return oauthError(400, "invalid_request", QStringLiteral("grant_type is required."));
    return oauthError(400, "unsupported_grant_type");
}

// Builds the success answer for both grant types. Each call stores a new access token for the
// session; an empty refreshToken means that the answer carries none.
HttpResponse IdentityProvider::tokenAnswer(qint64 accountId, qint64 sessionId, const QString &scope,
                                           const QString &nonce, const QString &refreshToken) {
    const QString access = randomToken(32);
    const int lifetime = m_ctx.tokenLifetime;
    m_ctx.store.addAccessToken(secretHash(access), sessionId, m_ctx.clock.nowMs() + qint64(lifetime) * 1000);
    QJsonObject body{{QStringLiteral("access_token"), access},
                     {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                     {QStringLiteral("expires_in"), lifetime}};
    if (!refreshToken.isEmpty())
        body.insert(QStringLiteral("refresh_token"), refreshToken);
    body.insert(QStringLiteral("id_token"), idToken(accountId, nonce));
    body.insert(QStringLiteral("scope"), scope);
    HttpResponse r = HttpResponse::json(200, body);
    r.addHeader("Pragma", "no-cache");
    return r;
}

// Takes the token from a JSON or a form body, depending on the content type. It may be any token
// the store can trace to a session, and the whole session is revoked, not just that token.
HttpResponse IdentityProvider::revoke(const HttpRequest &req) {
    QString token;
    const QByteArray type = req.header("Content-Type").toLower();
    if (type.startsWith("application/json")) {
        auto body = parseObject(req.body);
        if (!body || !body->value(QStringLiteral("token")).isString())
            return oauthError(400, "invalid_request", QStringLiteral("Send {\"token\": text}."));
        token = body->value(QStringLiteral("token")).toString();
    } else if (type.startsWith("application/x-www-form-urlencoded")) {
        token = formValue(formBody(req.body), QStringLiteral("token"));
    } else {
        return oauthError(400, "invalid_request", QStringLiteral("Send a JSON or form body."));
    }
    if (token.isEmpty())
        return oauthError(400, "invalid_request", QStringLiteral("token is required."));
    // Unknown tokens are answered like known ones, so revocation reveals nothing.
    if (auto session = m_ctx.store.sessionOfAnyToken(secretHash(token)))
        m_ctx.store.revokeSession(*session);
    return HttpResponse::json(200, QJsonObject{});
}

// Created on first use and kept in the store, so that ID tokens signed earlier can still be
// verified with the same key.
QString IdentityProvider::signingKey() {
    QString key = m_ctx.store.meta(QStringLiteral("id_token_key"));
    if (key.isEmpty()) {
        key = randomToken(32);
        m_ctx.store.setMeta(QStringLiteral("id_token_key"), key);
    }
    return key;
}

// Builds a JWT of the form header.payload.signature, each part in base64url. For account 7 the
// subject is "acct-7", which does not change when the email does. If the account cannot be found,
// email and name are empty but the token is still issued.
QString IdentityProvider::idToken(qint64 accountId, const QString &nonce) {
    const auto account = m_ctx.store.accountById(accountId);
    const qint64 now = m_ctx.clock.nowSecs();
    QJsonObject claims{{QStringLiteral("iss"), m_ctx.idBase},
                       {QStringLiteral("sub"), QStringLiteral("acct-%1").arg(accountId)},
                       {QStringLiteral("aud"), m_ctx.options.clientId},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + m_ctx.tokenLifetime},
                       {QStringLiteral("email"), account ? account->email : QString()},
                       {QStringLiteral("name"), account ? account->displayName : QString()}};
    if (!nonce.isEmpty())
        claims.insert(QStringLiteral("nonce"), nonce);
    const QString head = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QString payload = base64Url(compact(claims));
    // The signature covers exactly this encoded text, so the same string must be sent; serialising
    // the claims a second time could change the bytes.
    const QByteArray signingInput = (head + u'.' + payload).toLatin1();
    // The HMAC key is the stored text itself, its 43 ASCII characters, and not the 32 bytes it
    // encodes. A verifier has to use it the same way.
    const QByteArray mac = QMessageAuthenticationCode::hash(signingInput, signingKey().toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput) + u'.' + base64Url(mac);
}

}  // namespace devserver
