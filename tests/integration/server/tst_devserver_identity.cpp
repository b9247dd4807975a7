// The identity provider of zilo-devserver: authorize checks, PKCE code redemption, refresh
// rotation, revocation and token expiry, against a running server.
#include "devserver_process.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace devtest;

// Each slot plays the OAuth client against one running server: it gets a code from the authorize
// endpoint, trades it with a PKCE verifier for tokens, then uses, refreshes or revokes those
// tokens and checks the status and error code. The server is started once in initTestCase and
// shared by the slots, so settings changed through the control endpoint and sessions left open
// carry over to later slots. Slots therefore sign in afresh instead of reusing earlier tokens, and
// put lasting settings back when they finish. Only signInPage starts a server of its own, because
// it needs the interactive page that the shared one skips.
class TestDevserverIdentity : public QObject {
    Q_OBJECT

private:
    DevServer server;

    // Parses the query part of the redirect target. With no Location header the query is empty and
    // each lookup gives an empty string, so callers see a missing redirect as a missing value.
    static QUrlQuery locationQuery(const Reply &r) {
        return QUrlQuery(QUrl(QString::fromUtf8(r.header("Location"))));
    }

private Q_SLOTS:
    void initTestCase() {
        // Auto-approval makes the authorize endpoint answer with a redirect carrying a code, with
        // no page in between. The slots that fetch a code in one request depend on it, and the
        // account named here is the one that /auth/me must report later.
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("none"), QStringLiteral("--auto-approve"),
                              QStringLiteral("demo@zilo.test")}));
    }

    // Each row replaces at most one parameter of an otherwise valid request, so a refusal can be
    // put down to that parameter. Errors fall into two groups: a bad redirect address gives a
    // page, while other errors are sent back to the client in the redirect.
    void authorize_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");  // "code", "page" or the error code in the redirect

        QTest::newRow("valid") << QString() << QString() << "code";
        QTest::newRow("unknown client") << "client_id" << "someone-else-000000001" << "invalid_client";
        QTest::newRow("response type token") << "response_type" << "token" << "unsupported_response_type";
        QTest::newRow("no challenge") << "code_challenge" << QString() << "invalid_request";
        QTest::newRow("plain method") << "code_challenge_method" << "plain" << "invalid_request";
        QTest::newRow("short challenge") << "code_challenge" << "abc" << "invalid_request";
        QTest::newRow("foreign redirect") << "redirect_uri" << "http://evil.example/callback" << "page";
        // This row and the next two differ from the accepted address only in path, host name or
        // query. They pin down that a near match is refused, even when it still points at the same
        // machine.
        QTest::newRow("other loopback path") << "redirect_uri" << "http://127.0.0.1:53682/other" << "page";
        QTest::newRow("localhost name") << "redirect_uri" << "http://localhost:53682/callback" << "page";
        QTest::newRow("redirect with query") << "redirect_uri" << "http://127.0.0.1:53682/callback?x=1" << "page";
        // A second accepted address, on another port and path, shows that the refusals around it
        // are not caused merely by differing from the default.
        QTest::newRow("web callback") << "redirect_uri" << "http://127.0.0.1:8470/auth/callback" << "code";
        QTest::newRow("no redirect") << "redirect_uri" << QString() << "page";
    }

    void authorize() {
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Only the challenge is needed here because the code is never redeemed, so the verifier is
        // dropped at once.
        const QString challenge = challengeFor(randomUrlSafe(64));
        QList<QPair<QString, QString>> overrides;
        // The "valid" row has an empty parameter name and leaves the list empty, which sends the
        // request unchanged.
        if (!param.isEmpty())
            overrides.append({param, value});
        const Reply r = server.send("GET", server.authorizeUrl(challenge, QStringLiteral("state-1"), overrides));
        if (expected == QStringLiteral("page")) {
            // An unregistered redirect address is never followed.
            QCOMPARE(r.status, 400);
            QVERIFY(r.header("Location").isEmpty());
            return;
        }
        QCOMPARE(r.status, 302);
        const QUrl location(QString::fromUtf8(r.header("Location")));
        const QUrlQuery q(location);
        // The state must come back unchanged on success and on error alike, since the client uses
        // it to match the answer to its request.
        QCOMPARE(q.queryItemValue(QStringLiteral("state")), QStringLiteral("state-1"));
        if (expected == QStringLiteral("code")) {
            // Unpadded base64url turns 32 bytes into 43 characters: 256 bits at 6 bits each is
            // 42.67, rounded up. A code of any other length fails here.
            QCOMPARE(q.queryItemValue(QStringLiteral("code")).size(), 43);
            QVERIFY(!q.hasQueryItem(QStringLiteral("error")));
        } else {
            // An answer carries either an error or a code, never both; the two branches check this
            // from each side.
            QCOMPARE(q.queryItemValue(QStringLiteral("error")), expected);
            QVERIFY(!q.hasQueryItem(QStringLiteral("code")));
        }
    }

    void tokenAnswerShape() {
        const QString verifier = randomUrlSafe(64);
        const Reply r = server.redeem(server.code(verifier), verifier);
        QCOMPARE(r.status, 200);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
        // The type is checked first because toInt() gives its default of 0 for a JSON string. A
        // lifetime sent as "3600" thus fails here with a clearer cause than a wrong number on the
        // next line.
        QVERIFY(o.value(QStringLiteral("expires_in")).isDouble());
        QCOMPARE(o.value(QStringLiteral("expires_in")).toInt(), 3600);
        QVERIFY(!o.value(QStringLiteral("access_token")).toString().isEmpty());
        QVERIFY(!o.value(QStringLiteral("refresh_token")).toString().isEmpty());
        // A signed JWT in compact form has three parts, header, payload and signature, joined by
        // two dots. Only this shape is checked, not the contents or the signature.
        QCOMPARE(o.value(QStringLiteral("id_token")).toString().count(u'.'), 2);
        QCOMPARE(o.value(QStringLiteral("scope")).toString(), QStringLiteral("openid profile email"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("no-store"));
        // Using the access token at once proves that it works on the mail API and belongs to the
        // auto-approved account, not just that the answer looks right.
        const Reply me = server.api("GET", QStringLiteral("/auth/me"), o.value(QStringLiteral("access_token")).toString());
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value(QStringLiteral("email")).toString(), QStringLiteral("demo@zilo.test"));
    }

    void formStyleScope() {
        // The authorize query is form-encoded: "+" separates the scopes; unknown scopes are dropped.
        const QString verifier = randomUrlSafe(64);
        // The address is put together by hand so that the plus signs reach the server literally.
        // Three scopes are asked for, openid, email and admin; the last is unknown, so the granted
        // scope must read "openid email".
        const QString url = server.id.toString() + QStringLiteral("/oauth/authorize?response_type=code&client_id=") + kClientId +
                            QStringLiteral("&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=openid+email+admin"
                                           "&state=s&nonce=n&code_challenge=") + challengeFor(verifier) +
                            QStringLiteral("&code_challenge_method=S256");
        const Reply r = server.send("GET", QUrl(url, QUrl::StrictMode));
        QCOMPARE(r.status, 302);
        const QString code = locationQuery(r).queryItemValue(QStringLiteral("code"));
        QCOMPARE(server.redeem(code, verifier).json().value(QStringLiteral("scope")).toString(), QStringLiteral("openid email"));
    }

    // Each row names the one part of a good redemption to spoil. An unknown client is the only
    // case answered with 401; the rest give 400, and a missing verifier counts as a malformed
    // request, not as a bad grant.
    void codeRedemptionFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong verifier") << "verifier" << 400 << "invalid_grant";
        QTest::newRow("other redirect uri") << "redirect" << 400 << "invalid_grant";
        QTest::newRow("unknown client") << "client" << 401 << "invalid_client";
        QTest::newRow("unknown code") << "code" << 400 << "invalid_grant";
        QTest::newRow("missing verifier") << "noverifier" << 400 << "invalid_request";
    }

    void codeRedemptionFailures() {
        QFETCH(QString, failure);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString verifier = randomUrlSafe(64);
        // Every row starts from a freshly issued code, even the one that later replaces it, so no
        // row depends on what an earlier row used up.
        QString code = server.code(verifier);
        QVERIFY(!code.isEmpty());
        QString useVerifier = verifier, redirect = kRedirect, client = kClientId;
        if (failure == QStringLiteral("verifier"))
            useVerifier = randomUrlSafe(64);
        // Only the port differs from the address the code was issued for. The redemption must name
        // the same redirect address as the authorize request.
        if (failure == QStringLiteral("redirect"))
            redirect = QStringLiteral("http://127.0.0.1:53683/callback");
        if (failure == QStringLiteral("client"))
            client = QStringLiteral("someone-else-000000001");
        if (failure == QStringLiteral("code"))
            code = randomUrlSafe(32);
        if (failure == QStringLiteral("noverifier"))
            useVerifier.clear();
        const Reply r = server.redeem(code, useVerifier, redirect, client);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().value(QStringLiteral("error")).toString(), error);
        QVERIFY(!r.json().contains(QStringLiteral("access_token")));
        // Only these two rows check that the code is spent. The other rows say nothing about
        // whether the code survives a wrong client or a missing verifier.
        if (failure == QStringLiteral("verifier") || failure == QStringLiteral("redirect")) {
            // A failed attempt uses the code up: the right verifier no longer helps.
            const Reply again = server.redeem(code, verifier);
            QCOMPARE(again.status, 400);
            QCOMPARE(again.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
        }
    }

    // A code presented twice may have leaked, so the second attempt is refused and also ends the
    // session that the first one opened. The token is shown to work before the replay, which ties
    // the later 401 to the replay itself.
    void reusedCodeIsRefusedAndEndsItsSession() {
        const QString verifier = randomUrlSafe(64);
        const QString code = server.code(verifier);
        const Reply first = server.redeem(code, verifier);
        QCOMPARE(first.status, 200);
        const QString token = first.json().value(QStringLiteral("access_token")).toString();
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 200);
        const Reply second = server.redeem(code, verifier);
        QCOMPARE(second.status, 400);
        QCOMPARE(second.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 401);
    }

    void expiredCodeIsRefused() {
        const QString verifier = randomUrlSafe(64);
        const QString code = server.code(verifier);
        // Moving the server's clock avoids a real wait. The code must be dead 61 seconds after it
        // was issued, even with the right verifier.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("advanceClockSeconds"), 61}}).status, 200);
        const Reply r = server.redeem(code, verifier);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
    }

    // Each refresh hands out a new refresh token and retires the one used. Presenting the retired
    // token gives invalid_grant but, unlike a reused code, leaves the session alive: the last line
    // still refreshes with the new token.
    void refreshRotates() {
        const QJsonObject session = server.signIn();
        const QString oldRefresh = session.value(QStringLiteral("refresh_token")).toString();
        const Reply r = server.refresh(oldRefresh);
        QCOMPARE(r.status, 200);
        const QString newRefresh = r.json().value(QStringLiteral("refresh_token")).toString();
        QVERIFY(!newRefresh.isEmpty());
        QVERIFY(newRefresh != oldRefresh);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), r.json().value(QStringLiteral("access_token")).toString()).status, 200);
        const Reply reuse = server.refresh(oldRefresh);
        QCOMPARE(reuse.status, 400);
        QCOMPARE(reuse.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
        QCOMPARE(server.refresh(newRefresh).status, 200);
    }

    void refreshWithoutRotationKeepsTheToken() {
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("rotateRefreshTokens"), false}}).status, 200);
        const QString refresh = server.signIn().value(QStringLiteral("refresh_token")).toString();
        // Two rounds are needed, because a token that was spent by its first use would still pass
        // a single one. The answer leaves out refresh_token, which tells the client to keep the
        // one it has.
        for (int i = 0; i < 2; ++i) {
            const Reply r = server.refresh(refresh);
            QCOMPARE(r.status, 200);
            QVERIFY(!r.json().contains(QStringLiteral("refresh_token")));
            QVERIFY(!r.json().value(QStringLiteral("access_token")).toString().isEmpty());
        }
        // Rotation has to be on again for later slots: secretsAreStoredAsHashesOnly expects its
        // refresh to return a new refresh token.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("rotateRefreshTokens"), true}}).status, 200);
    }

    void refreshFailures() {
        QCOMPARE(server.refresh(randomUrlSafe(32)).json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
        // Both the client and the refresh token are wrong here, yet the answer must be
        // invalid_client. The client is therefore judged before the token, and a caller with a
        // wrong client learns nothing about the token.
        const Reply wrongClient = server.form(QStringLiteral("/oauth/token"),
                                              {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                               {QStringLiteral("refresh_token"), randomUrlSafe(32)},
                                               {QStringLiteral("client_id"), QStringLiteral("nope")}});
        QCOMPARE(wrongClient.status, 401);
        QCOMPARE(wrongClient.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_client"));
        const Reply unsupported = server.form(QStringLiteral("/oauth/token"),
                                              {{QStringLiteral("grant_type"), QStringLiteral("password")},
                                               {QStringLiteral("client_id"), kClientId}});
        QCOMPARE(unsupported.status, 400);
        QCOMPARE(unsupported.json().value(QStringLiteral("error")).toString(), QStringLiteral("unsupported_grant_type"));
    }

    // Revocation is given only the access token but must end the whole session, so the refresh
    // token issued with it is refused as well. The first request proves that the token worked
    // before.
    void revokeEndsTheSession() {
        const QJsonObject session = server.signIn();
        const QString access = session.value(QStringLiteral("access_token")).toString();
        QCOMPARE(server.api("GET", QStringLiteral("/folders"), access).status, 200);
        const Reply r = server.send("POST", QUrl(server.id.toString() + QStringLiteral("/oauth/token/revoke")),
                                    QJsonDocument(QJsonObject{{QStringLiteral("token"), access}}).toJson(),
                                    {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 200);
        const Reply after = server.api("GET", QStringLiteral("/folders"), access);
        QCOMPARE(after.status, 401);
        QVERIFY(!after.errorMessage().isEmpty());
        QCOMPARE(server.refresh(session.value(QStringLiteral("refresh_token")).toString()).status, 400);
    }

    // Logging out needs nothing but the bearer token and answers 204 with no content; the same
    // token is refused right after.
    void logoutEndsTheSession() {
        const QString access = server.accessToken();
        QCOMPARE(server.api("POST", QStringLiteral("/auth/logout"), access).status, 204);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), access).status, 401);
    }

    void expiredAccessTokenIsRefused() {
        const QJsonObject session = server.signIn();
        const QString access = session.value(QStringLiteral("access_token")).toString();
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), access).status, 200);
        // One second past the 3600-second lifetime that tokenAnswerShape checks. The clock belongs
        // to the shared server, so tokens issued by earlier slots age along with this one.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("advanceClockSeconds"), 3601}}).status, 200);
        const Reply r = server.api("GET", QStringLiteral("/auth/me"), access);
        QCOMPARE(r.status, 401);
        QVERIFY(!r.errorMessage().isEmpty());
        // The refresh token outlives the access token.
        const Reply refreshed = server.refresh(session.value(QStringLiteral("refresh_token")).toString());
        QCOMPARE(refreshed.status, 200);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), refreshed.json().value(QStringLiteral("access_token")).toString()).status, 200);
    }

    // Every session of the account ends at once: its access tokens and refresh tokens are refused,
    // other accounts' sessions go on, and a new sign-in works.
    void revokeSessionsOfAnAccount() {
        const QJsonObject first = server.signIn();
        const QJsonObject second = server.signIn();
        const QString access = first.value(QStringLiteral("access_token")).toString();
        const Reply answer = server.control(QStringLiteral("/_dev/settings"),
                                            {{QStringLiteral("revokeSessionsOf"), QStringLiteral("demo@zilo.test")}});
        QCOMPARE(answer.status, 200);
        // The count is a lower bound, because earlier slots leave sessions of the same account
        // open on the shared server. The two opened here are the least it can report.
        QVERIFY(answer.json().value(QStringLiteral("revokedSessions")).toInt() >= 2);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), access).status, 401);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), second.value(QStringLiteral("access_token")).toString()).status, 401);
        QCOMPARE(server.refresh(first.value(QStringLiteral("refresh_token")).toString()).status, 400);
        QCOMPARE(server.refresh(second.value(QStringLiteral("refresh_token")).toString()).status, 400);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), server.signIn().value(QStringLiteral("access_token")).toString()).status, 200);
        // An account the server doesn't know is an error, not a success with zero sessions ended.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("revokeSessionsOf"), QStringLiteral("nobody@zilo.test")}}).status, 400);
    }

    void shortTokenLifetime() {
        // The new lifetime applies to tokens issued from now on, so the sign-in has to follow it.
        // A token living 5 seconds is then expired by a step of 6.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("tokenLifetime"), 5}}).status, 200);
        const QJsonObject session = server.signIn();
        QCOMPARE(session.value(QStringLiteral("expires_in")).toInt(), 5);
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("advanceClockSeconds"), 6}}).status, 200);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), session.value(QStringLiteral("access_token")).toString()).status, 401);
        // The setting would otherwise stay in force for the remaining slots that use this server.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("tokenLifetime"), 3600}}).status, 200);
    }

    // Runs a full sign-in and a refresh so that every kind of secret has passed through the
    // server, then searches the raw database bytes for each one in clear text.
    void secretsAreStoredAsHashesOnly() {
        const QString verifier = randomUrlSafe(64);
        const QString code = server.code(verifier);
        const QJsonObject session = server.redeem(code, verifier).json();
        const QString refreshed = server.refresh(session.value(QStringLiteral("refresh_token")).toString())
                                      .json().value(QStringLiteral("refresh_token")).toString();
        QByteArray stored;
        // With write-ahead logging, SQLite keeps recent changes in the "-wal" file until a
        // checkpoint, so looking at the main file alone could miss the newest rows. A file that
        // can't be opened is skipped.
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(QDir(server.dataDir()).filePath(QStringLiteral("devserver.sqlite") + suffix));
            if (file.open(QIODevice::ReadOnly))
                stored += file.readAll();
        }
        // With nothing read, the searches below would pass without proving anything.
        QVERIFY(stored.size() > 0);
        for (const QString &secret : {code, session.value(QStringLiteral("access_token")).toString(),
                                      session.value(QStringLiteral("refresh_token")).toString(), refreshed}) {
            // An empty value would mean that a sign-in or refresh step failed, so there would be
            // no secret to look for.
            QVERIFY(!secret.isEmpty());
            QVERIFY(!stored.contains(secret.toLatin1()));
        }
    }

    void missingOrBadBearer_data() {
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("empty bearer") << QByteArray("Bearer ");
        QTest::newRow("unknown token") << QByteArray("Bearer abcdefghijklmnop");
        QTest::newRow("basic scheme") << QByteArray("Basic ZGVtbzpkZW1v");
    }

    void missingOrBadBearer() {
        QFETCH(QByteArray, authorization);
        QList<QPair<QByteArray, QByteArray>> headers;
        // The "none" row sends no Authorization header at all, which differs from the row with a
        // scheme but no token.
        if (!authorization.isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), authorization));
        // Sent without the api() helper, so that the test decides exactly what the Authorization
        // header holds. All rows must get 401, a readable message and a Bearer challenge naming
        // the expected scheme.
        const Reply r = server.send("GET", QUrl(server.mail.toString() + QStringLiteral("/api/v1/folders")), {}, headers);
        QCOMPARE(r.status, 401);
        QVERIFY(!r.errorMessage().isEmpty());
        QVERIFY(r.header("WWW-Authenticate").startsWith("Bearer"));
    }

    void signInPage() {
        DevServer interactive;
        // Without auto-approval the authorize endpoint answers with a page listing the accounts,
        // and the decision comes from a separate form post.
        QVERIFY(interactive.start({QStringLiteral("--seed"), QStringLiteral("none")}));
        const QString verifier = randomUrlSafe(64);
        // Opens a new sign-in page and returns the request value from its form, which ties the
        // later decision to this authorize request. It is called once per decision, since an
        // answered request can't be used again.
        auto pageRequest = [&] {
            const Reply page = interactive.send("GET", interactive.authorizeUrl(challengeFor(verifier), QStringLiteral("st")));
            // On failure QCOMPARE runs a plain return, which wouldn't compile in a lambda that
            // returns a string. The inner void lambda takes that return; the failure is still
            // recorded, and the outer lambda goes on.
            [&] { QCOMPARE(page.status, 200); }();
            const QString html = QString::fromUtf8(page.body);
            [&] {
                QVERIFY(html.contains(QStringLiteral("Alex Morgan")));
                QVERIFY(html.contains(QStringLiteral("Sam Rivera")));
                QVERIFY(html.contains(QStringLiteral("Cancel")));
            }();
            static const QRegularExpression request(QStringLiteral("name=\"request\" value=\"([A-Za-z0-9_-]+)\""));
            // Without a match this gives an empty string, which the caller checks for after the
            // first page.
            return request.match(html).captured(1);
        };
        const QString cancelled = pageRequest();
        QVERIFY(!cancelled.isEmpty());
        const Reply cancel = interactive.form(QStringLiteral("/oauth/authorize/decision"),
                                              {{QStringLiteral("request"), cancelled}, {QStringLiteral("cancel"), QStringLiteral("1")}});
        QCOMPARE(cancel.status, 302);
        // Cancelling still redirects to the client, with an error in place of a code and the
        // original state, so the client can close its pending sign-in.
        QCOMPARE(locationQuery(cancel).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QCOMPARE(locationQuery(cancel).queryItemValue(QStringLiteral("state")), QStringLiteral("st"));

        const QString approved = pageRequest();
        // The account chosen here isn't the one the other slots use, so the /auth/me answer below
        // shows that the token follows the choice made on the page.
        const Reply approve = interactive.form(QStringLiteral("/oauth/authorize/decision"),
                                               {{QStringLiteral("request"), approved}, {QStringLiteral("account"), QStringLiteral("sam@zilo.test")}});
        QCOMPARE(approve.status, 302);
        const QString code = locationQuery(approve).queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());
        const Reply token = interactive.redeem(code, verifier);
        QCOMPARE(token.status, 200);
        const Reply me = interactive.api("GET", QStringLiteral("/auth/me"), token.json().value(QStringLiteral("access_token")).toString());
        QCOMPARE(me.json().value(QStringLiteral("email")).toString(), QStringLiteral("sam@zilo.test"));
        QCOMPARE(me.json().value(QStringLiteral("displayName")).toString(), QStringLiteral("Sam Rivera"));

        // A request is answered once.
        const Reply replay = interactive.form(QStringLiteral("/oauth/authorize/decision"),
                                              {{QStringLiteral("request"), approved}, {QStringLiteral("account"), QStringLiteral("sam@zilo.test")}});
        QCOMPARE(replay.status, 400);
        // No redirect may follow a repeated decision, or a second code could be issued for a
        // single approval.
        QVERIFY(replay.header("Location").isEmpty());
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDevserverIdentity)
#include "tst_devserver_identity.moc"
