// The mail service session against a scripted service and identity provider on loopback: the
// bearer token, refresh before expiry, the single refresh-and-retry after a 401, the
// session-expired event, refresh and revocation at the identity provider, sign-out.

#include "await_task.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QTest>

using namespace zilo;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kKey = "ziloid_session_v1";
const QString kMe = u"/api/v1/auth/me"_s;
const QString kToken = u"/oauth/token"_s;
const QString kRevoke = u"/oauth/token/revoke"_s;
const QString kLogout = u"/api/v1/auth/logout"_s;

const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada"})";

// One scripted server plays both services; each can be pointed elsewhere (an unused port) to
// stage a service that cannot be reached.
struct Fixture {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::TokenStore>(storage);
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::unique_ptr<api::MailApi> api;
    QList<http::HttpRequest> sent;  // as the mail client sent them, extras included
    int expiredEvents = 0;

    explicit Fixture(bool identityReachable = true, bool mailReachable = true) {
        if (!server.listen()) qFatal("no loopback port");
        const QUrl offline(u"http://127.0.0.1:%1"_s.arg(unusedLoopbackPort()));
        auth::ZiloidAuthOptions options;
        options.baseUrl = identityReachable ? server.url() : offline;
        options.timeouts = {2s, std::nullopt, 2s};
        ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = (mailReachable ? server.url() : offline).toString() + u"/api/v1"_s;
        apiOptions.timeouts = {2s, 2s, 2s};
        api = std::make_unique<api::MailApi>(ziloid, store, apiOptions);
        api->httpClient()->setSendObserver([this](const http::HttpRequest& r) { sent.append(r); });
        api->onSessionExpired(api.get(), [this] { ++expiredEvents; });
    }

    void storeSession(const QString& access, std::optional<QString> refresh, std::chrono::seconds expiresIn) {
        zilo::test::storeSession(*storage, access, std::move(refresh), expiresIn);
    }
    std::optional<auth::AuthSession> storedSession() const {
        if (!storage->entries.contains(kKey)) return std::nullopt;
        return auth::AuthSession::fromStored(QJsonDocument::fromJson(storage->entries.value(kKey).toUtf8()).object());
    }
    // Lets queued events arrive.
    void settle() { QTest::qWait(50); }
};

std::optional<http::HttpError> httpFailure(QCoro::Task<domain::MailAccount> task) {
    try {
        awaitTask(std::move(task));
    } catch (const http::HttpError& e) {
        return e;
    }
    return std::nullopt;
}

ScriptedReply tokens(const QByteArray& access, const QByteArray& refresh = {}) {
    QJsonObject o{{u"access_token"_s, QString::fromUtf8(access)}, {u"token_type"_s, u"Bearer"_s}, {u"expires_in"_s, 3600}};
    if (!refresh.isEmpty()) o.insert(u"refresh_token"_s, QString::fromUtf8(refresh));
    return ScriptedReply::json(200, o);
}

}  // namespace

class MailApiSessionTest : public QObject {
    Q_OBJECT

private slots:
    void bearerHeader_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored session") << true;
        QTest::newRow("no session") << false;
    }
    void bearerHeader() {
        QFETCH(bool, stored);
        Fixture f;
        if (stored) f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        const domain::MailAccount account = awaitTask(f.api->me());
        QCOMPARE(account.email, u"ada@example.com"_s);
        QCOMPARE(account.displayName, u"Ada"_s);
        QCOMPARE(f.server.requests.size(), 1);
        const auto header = f.server.requests[0].header("Authorization");
        QCOMPARE(header.has_value(), stored);
        if (stored) QCOMPARE(*header, QByteArray("Bearer access-1"));
    }

    // A session 30 s from expiry is refreshed before the request; an answer without a refresh
    // token keeps the old one.
    void expiringSessionIsRefreshedFirst() {
        Fixture f;
        f.storeSession(u"old-access"_s, u"refresh-1"_s, 30s);
        f.server.on("POST", kToken, tokens("new-access"));
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        awaitTask(f.api->me());

        QCOMPARE(f.server.requests.size(), 2);
        const RecordedRequest& refresh = f.server.requests[0];
        QCOMPARE(refresh.path, kToken);
        QCOMPARE(refresh.header("Content-Type"), std::optional(QByteArray("application/x-www-form-urlencoded")));
        const QList<QPair<QString, QString>> form{{u"grant_type"_s, u"refresh_token"_s},
                                                  {u"refresh_token"_s, u"refresh-1"_s},
                                                  {u"client_id"_s, QString::fromLatin1(build::kOAuthClientId)}};
        QCOMPARE(refresh.form(), form);
        QCOMPARE(f.server.requests[1].header("Authorization"), std::optional(QByteArray("Bearer new-access")));
        const auto saved = f.storedSession();
        QVERIFY(saved);
        QCOMPARE(saved->accessToken, u"new-access"_s);
        QCOMPARE(saved->refreshToken, std::optional(u"refresh-1"_s));
        QVERIFY(!saved->isExpired());
    }

    // Requests that find the session expiring at the same time share one refresh. The provider
    // here rotates refresh tokens: a second use of refresh-1 would be refused and would sign the
    // user out.
    void concurrentRefreshesShareOne() {
        Fixture f;
        f.storeSession(u"old-access"_s, u"refresh-1"_s, 30s);
        f.server.enqueue("POST", kToken, tokens("access-2", "refresh-2").after(150ms));
        f.server.enqueue("POST", kToken,
                         ScriptedReply::json(400, QByteArray(R"({"error":"invalid_grant"})")));
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, QByteArray(R"({"folders":[]})")));

        auto first = f.api->me();
        auto second = f.api->folders();
        auto third = f.api->me();
        QCOMPARE(awaitTask(std::move(first)).email, u"ada@example.com"_s);
        awaitTask(std::move(second));
        QCOMPARE(awaitTask(std::move(third)).email, u"ada@example.com"_s);

        QCOMPARE(f.server.requestsTo(kToken).size(), 1);
        for (const RecordedRequest& r : f.server.requests) {
            if (r.path == kToken) continue;
            QVERIFY2(r.header("Authorization") == std::optional(QByteArray("Bearer access-2")),
                     qPrintable(r.path + u": "_s + QString::fromLatin1(r.header("Authorization").value_or("none"))));
        }
        QCOMPARE(f.storedSession()->refreshToken, std::optional(u"refresh-2"_s));
        f.settle();
        QCOMPARE(f.expiredEvents, 0);
    }

    // A refresh that fails fails every request that waited for it, and the next call starts anew.
    void sharedRefreshFailureReachesEveryWaiter() {
        Fixture f;
        f.storeSession(u"a"_s, u"r"_s, 1h);
        f.server.enqueue("POST", kToken, ScriptedReply::text(200, "not json").after(100ms));
        f.server.enqueue("POST", kToken, tokens("a2"));
        auto one = f.ziloid->refresh();
        auto two = f.ziloid->refresh();
        QVERIFY_THROWS_EXCEPTION(domain::ParseError, awaitTask(std::move(one)));
        QVERIFY_THROWS_EXCEPTION(domain::ParseError, awaitTask(std::move(two)));
        QCOMPARE(f.server.requestsTo(kToken).size(), 1);
        const auto again = awaitTask(f.ziloid->refresh());
        QVERIFY(again);
        QCOMPARE(again->accessToken, u"a2"_s);
    }

    void refreshStoresNewRefreshToken() {
        Fixture f;
        f.storeSession(u"a"_s, u"refresh-1"_s, 1h);
        f.server.on("POST", kToken, tokens("a2", "refresh-2"));
        const auto session = awaitTask(f.ziloid->refresh());
        QVERIFY(session);
        QCOMPARE(session->refreshToken, std::optional(u"refresh-2"_s));
        QCOMPARE(f.storedSession()->refreshToken, std::optional(u"refresh-2"_s));
    }

    void refreshWithoutRefreshToken_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("no session") << false;
        QTest::newRow("session without refresh token") << true;
    }
    void refreshWithoutRefreshToken() {
        QFETCH(bool, stored);
        Fixture f;
        if (stored) f.storeSession(u"a"_s, std::nullopt, 1h);
        QVERIFY(!awaitTask(f.ziloid->refresh()));
        QCOMPARE(f.server.requests.size(), 0);
        QCOMPARE(f.storage->entries.contains(kKey), stored);
    }

    // A token answer that is not a JSON object is not an HTTP failure: it reaches the caller and
    // the stored session stays.
    void refreshWithMalformedAnswer() {
        Fixture f;
        f.storeSession(u"a"_s, u"r"_s, 1h);
        f.server.on("POST", kToken, ScriptedReply::text(200, "access_token=x"));
        QVERIFY_THROWS_EXCEPTION(domain::ParseError, awaitTask(f.ziloid->refresh()));
        QVERIFY(f.storedSession());
    }

    // 401, refresh, 200 on the retry: the caller sees the 200; the second request carries the
    // new token and is marked as the retry.
    void unauthorizedThenRetry() {
        Fixture f;
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.enqueue("GET", kMe, ScriptedReply::json(401, QByteArray(R"({"error":{"message":"expired"}})")));
        f.server.enqueue("GET", kMe, ScriptedReply::json(200, kAccount));
        f.server.on("POST", kToken, tokens("access-2"));
        const domain::MailAccount account = awaitTask(f.api->me());
        QCOMPARE(account.email, u"ada@example.com"_s);

        const auto calls = f.server.requestsTo(kMe);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].header("Authorization"), std::optional(QByteArray("Bearer access-1")));
        QCOMPARE(calls[1].header("Authorization"), std::optional(QByteArray("Bearer access-2")));
        QCOMPARE(f.sent.size(), 2);
        QVERIFY(!f.sent[0].extra.value(u"retried"_s).toBool());
        QVERIFY(f.sent[1].extra.value(u"retried"_s).toBool());
        f.settle();
        QCOMPARE(f.expiredEvents, 0);
    }

    // A 401 on the retry is the caller's failure: no third attempt, no second refresh, no event.
    void unauthorizedOnRetry() {
        Fixture f;
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.enqueue("GET", kMe, ScriptedReply::json(401, QByteArray("{}")));
        f.server.enqueue("GET", kMe, ScriptedReply::json(401, QByteArray(R"({"error":{"message":"second"}})")));
        f.server.on("POST", kToken, tokens("access-2"));
        const auto error = httpFailure(f.api->me());
        QVERIFY(error);
        QCOMPARE(error->status(), 401);
        QCOMPARE(api::describeApiError(*error), u"second"_s);  // the retry's failure, not the first
        QCOMPARE(f.server.requestsTo(kMe).size(), 2);
        QCOMPARE(f.server.requestsTo(kToken).size(), 1);
        f.settle();
        QCOMPARE(f.expiredEvents, 0);
    }

    // The identity provider rejects the refresh token: the store is emptied and exactly one
    // session-expired event follows the failed request.
    void refreshRejected_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("400 invalid_grant") << 400;
        QTest::newRow("401") << 401;
    }
    void refreshRejected() {
        QFETCH(int, status);
        Fixture f;
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.on("GET", kMe, ScriptedReply::json(401, QByteArray("{}")));
        f.server.on("POST", kToken, ScriptedReply::json(status, QByteArray(R"({"error":"invalid_grant"})")));
        const auto error = httpFailure(f.api->me());
        QVERIFY(error);
        QCOMPARE(error->status(), 401);
        QCOMPARE(f.expiredEvents, 0);  // delivered after the current step, not inside it
        f.settle();
        QCOMPARE(f.expiredEvents, 1);
        QVERIFY(!f.storage->entries.contains(kKey));
        QVERIFY(!awaitTask(f.store->read()));
        QCOMPARE(f.server.requestsTo(kMe).size(), 1);
    }

    // The refresh cannot reach the identity provider, or it fails there: the user stays signed
    // in, the 401 reaches the caller, no event.
    void refreshFailsOtherwise_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("identity provider unreachable") << u"offline"_s;
        QTest::newRow("503") << u"503"_s;
        QTest::newRow("connection dropped") << u"drop"_s;
    }
    void refreshFailsOtherwise() {
        QFETCH(QString, how);
        Fixture f(how != u"offline"_s);
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.on("GET", kMe, ScriptedReply::json(401, QByteArray("{}")));
        f.server.on("POST", kToken, how == u"drop"_s ? ScriptedReply::drop() : ScriptedReply::empty(503));
        const auto error = httpFailure(f.api->me());
        QVERIFY(error);
        QCOMPARE(error->status(), 401);
        f.settle();
        QCOMPARE(f.expiredEvents, 0);
        QVERIFY(f.storedSession());
        QCOMPARE(f.storedSession()->accessToken, u"access-1"_s);
    }

    // An expired session whose refresh fails goes out without a token; the 401 then decides.
    void expiredSessionWithoutRefresh() {
        Fixture f;
        f.storeSession(u"access-1"_s, std::nullopt, 10s);
        f.server.on("GET", kMe, ScriptedReply::json(401, QByteArray("{}")));
        QVERIFY(httpFailure(f.api->me()));
        QCOMPARE(f.server.requests.size(), 1);
        QVERIFY(!f.server.requests[0].header("Authorization"));
        f.settle();
        QCOMPARE(f.expiredEvents, 0);  // a session is still stored
    }

    void otherFailuresPassThrough_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("403") << 403;
        QTest::newRow("500") << 500;
    }
    void otherFailuresPassThrough() {
        QFETCH(int, status);
        Fixture f;
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.on("GET", kMe, ScriptedReply::json(status, QByteArray(R"({"error":{"message":"nope"}})")));
        const auto error = httpFailure(f.api->me());
        QVERIFY(error);
        QCOMPARE(error->status(), status);
        QCOMPARE(api::describeApiError(*error), u"nope"_s);
        QCOMPARE(f.server.requests.size(), 1);
        QCOMPARE(f.server.requestsTo(kToken).size(), 0);
    }

    // Several listeners each get the event; after dispose nobody does.
    void sessionExpiredListenersAndDispose() {
        Fixture f;
        int second = 0;
        QObject context;
        f.api->onSessionExpired(&context, [&] { ++second; });
        f.server.on("GET", kMe, ScriptedReply::json(401, QByteArray("{}")));
        // No session at all: the refresh gives nothing and the store is empty.
        QVERIFY(httpFailure(f.api->me()));
        f.settle();
        QCOMPARE(f.expiredEvents, 1);
        QCOMPARE(second, 1);

        QVERIFY(httpFailure(f.api->me()));
        f.api->dispose();  // before the queued event is delivered
        f.settle();
        QCOMPARE(f.expiredEvents, 1);
        QCOMPARE(second, 1);
        QVERIFY(httpFailure(f.api->me()));
        f.settle();
        QCOMPARE(f.expiredEvents, 1);
        QVERIFY(!f.api->onSessionExpired(&context, [&] { ++second; }));
    }

    void signOut_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("network");
        QTest::newRow("signed in") << true << u"ok"_s;
        QTest::newRow("no session") << false << u"ok"_s;
        QTest::newRow("services failing") << true << u"errors"_s;
        QTest::newRow("offline") << true << u"offline"_s;
    }
    void signOut() {
        QFETCH(bool, stored);
        QFETCH(QString, network);
        const bool online = network != u"offline"_s;
        Fixture f(online, online);
        if (stored) f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        const int status = network == u"errors"_s ? 500 : 200;
        f.server.on("POST", kLogout, ScriptedReply::json(status, QByteArray("{}")));
        f.server.on("POST", kRevoke, ScriptedReply::json(status, QByteArray("{}")));

        awaitTask(f.api->signOut());

        QVERIFY(!f.storage->entries.contains(kKey));
        QVERIFY(!awaitTask(f.store->read()));
        if (!online) {
            QCOMPARE(f.server.requests.size(), 0);
            return;
        }
        const auto logout = f.server.requestsTo(kLogout);
        QCOMPARE(logout.size(), 1);
        QVERIFY(logout[0].body.isEmpty());
        const auto revoke = f.server.requestsTo(kRevoke);
        if (!stored) {
            QVERIFY(!logout[0].header("Authorization"));
            QCOMPARE(revoke.size(), 0);  // nothing to revoke
            return;
        }
        // Logout first, while the session still exists, so it carries the token.
        QCOMPARE(logout[0].header("Authorization"), std::optional(QByteArray("Bearer access-1")));
        QCOMPARE(revoke.size(), 1);
        QCOMPARE(f.server.requests.last().path, kRevoke);
        QCOMPARE(revoke[0].header("Content-Type"), std::optional(QByteArray("application/json")));
        QCOMPARE(revoke[0].json(), QJsonObject({{u"token"_s, u"access-1"_s}}));
    }

    // A client that goes away while a request waits ends that request as cancelled.
    void clientGoneMidRequest() {
        Fixture f;
        f.storeSession(u"access-1"_s, u"refresh-1"_s, 1h);
        f.server.on("GET", kMe, ScriptedReply::hang());
        QCoro::Task<domain::MailAccount> running = f.api->me();
        QVERIFY(f.server.waitForRequests(1));
        f.api.reset();
        try {
            awaitTask(std::move(running), 2s);
            QFAIL("the request must fail");
        } catch (const http::HttpError& error) {
            QCOMPARE(error.kind(), http::HttpError::Kind::Cancelled);
        }
    }

    void ziloidSignOutWithoutSession() {
        Fixture f;
        awaitTask(f.ziloid->signOut());
        QCOMPARE(f.server.requests.size(), 0);
    }

    // me() with a row of the wrong shape fails as a parse error, shown as the generic text.
    void meWithMalformedAccount() {
        Fixture f;
        f.server.on("GET", kMe, ScriptedReply::json(200, QByteArray(R"({"email":42})")));
        try {
            awaitTask(f.api->me());
            QFAIL("a malformed account must fail");
        } catch (...) {
            QCOMPARE(api::describeApiError(std::current_exception()), u"Something went wrong. Please try again."_s);
        }
    }
};

QTEST_GUILESS_MAIN(MailApiSessionTest)
#include "tst_mail_api_session.moc"
