// The mail service client and the token refresh against a service that misbehaves on purpose
// (a raw socket on loopback): truncated and malformed JSON, values of the wrong kind, huge bodies,
// headers then silence, a slow trickle, redirects to another origin or to plain http, a 500 with
// an HTML body, duplicate keys, very deep nesting, invalid UTF-8. Each time the caller gets the
// text a user would read, the event loop keeps turning, the memory stays bounded, and the bearer
// token goes nowhere but the service's own origin.
// (Unbalanced JSON is written as plain string literals: moc 6.4 misreads such raw strings.)

#include "await_task.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "hostile_http_server.h"
#include "scripted_http_server.h"
#include "self_signed_certificate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTest>

using namespace zilo;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kGeneric = u"Something went wrong. Please try again."_s;
const QString kTooLong = u"The server took too long to respond."_s;
const QString kNoConnection = u"No connection. Check your network."_s;

QByteArray answer(const QByteArray& status, const QByteArray& contentType, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
QByteArray json(const QByteArray& body, const QByteArray& status = "200 OK") {
    return answer(status, "application/json", body);
}

// Peak resident memory of this process, in bytes (0 where /proc is missing).
qint64 peakResidentBytes() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Counts the turns of the event loop while a request runs: the longest gap between two ticks of
// a 10 ms timer tells whether anything blocked the loop.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    Heartbeat() {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
        timer.start(10);
    }
};

struct Fixture {
    HostileHttpServer service;
    HostileHttpServer elsewhere;  // another origin: must never see the token
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::TokenStore>(storage);
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::unique_ptr<api::MailApi> api;

    explicit Fixture(std::chrono::seconds sessionLeft = 1h) {
        if (!service.listen() || !elsewhere.listen(QHostAddress(u"127.0.0.2"_s))) qFatal("no loopback port");
        auth::ZiloidAuthOptions options;
        options.baseUrl = service.url();
        options.timeouts = {1s, 1s, 1s, 3s};
        ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = service.url(u"/api/v1"_s);
        apiOptions.timeouts = {1s, 1s, 1s, 3s};
        api = std::make_unique<api::MailApi>(ziloid, store, apiOptions);
        auth::AuthSession s;
        s.accessToken = u"secret-access"_s;
        s.refreshToken = u"secret-refresh"_s;
        s.expiresAt = auth::now() + sessionLeft;
        awaitTask(store->save(s));
    }

    // The text a user reads for the outcome of `task`, or "" when it succeeded.
    template <typename T>
    QString outcome(QCoro::Task<T> task) {
        try {
            awaitTask(std::move(task), 30s);
            return {};
        } catch (const TaskTimedOut&) {
            return u"(no answer in 30 s)"_s;
        } catch (const std::exception& e) {
            return api::describeApiError(e);
        }
    }
};

}  // namespace

class HostileServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The token must not reach another origin on the machine either: 127.0.0.2 plays it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress(u"127.0.0.2"_s), 0)) QSKIP("127.0.0.2 is not a loopback address here");
    }

    void answers_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::newRow("truncated JSON, whole response") << u"truncated"_s << kGeneric;
        QTest::newRow("connection closed in the body") << u"cut"_s << kNoConnection;
        QTest::newRow("a list where a text belongs") << u"wrong kind"_s << kGeneric;
        QTest::newRow("array instead of object") << u"array"_s << u""_s;
        QTest::newRow("500 with an HTML body") << u"html 500"_s << kGeneric;
        QTest::newRow("422 with the error body") << u"error body"_s << u"Mailbox is read-only."_s;
        QTest::newRow("422 with an HTML error page") << u"html 422"_s << kGeneric;
        QTest::newRow("duplicate keys") << u"duplicate"_s << u""_s;
        QTest::newRow("duplicate keys, one of the wrong kind") << u"duplicate wrong"_s << kGeneric;
        QTest::newRow("100,000 levels of nesting") << u"deep"_s << kGeneric;
        QTest::newRow("100,000 levels inside a value") << u"deep value"_s << kGeneric;
        QTest::newRow("invalid UTF-8") << u"utf8"_s << u""_s;
        QTest::newRow("JSON content type, not JSON") << u"not json"_s << kGeneric;
        QTest::newRow("50 MB announced") << u"50 MB announced"_s << kGeneric;
        QTest::newRow("50 MB without a length") << u"50 MB streamed"_s << kGeneric;
        QTest::newRow("headers then silence") << u"silence"_s << kTooLong;
        QTest::newRow("nothing at all") << u"hang"_s << kTooLong;
        QTest::newRow("endless trickle") << u"endless trickle"_s << kTooLong;
        QTest::newRow("short trickle") << u"short trickle"_s << u""_s;
        QTest::newRow("redirect to another host") << u"redirect host"_s << kGeneric;
        QTest::newRow("redirect to another port") << u"redirect port"_s << kGeneric;
        QTest::newRow("garbage instead of HTTP") << u"garbage"_s << kNoConnection;
        QTest::newRow("connection dropped") << u"drop"_s << kNoConnection;
    }
    void answers() {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        Fixture f;
        auto streamed = std::make_shared<qint64>(0);
        const QByteArray account = R"({"email":"ada@example.com","displayName":"Ada"})";
        const QUrl elsewhereUrl = f.elsewhere.url(u"/api/v1/auth/me"_s);
        const QUrl otherPort = QUrl(u"http://127.0.0.1:%1/api/v1/auth/me"_s.arg(unusedLoopbackPort()));
        f.elsewhere.script = [&](HostileHttpServer::Connection& c) { c.write(json(account)); c.close(); };

        f.service.script = [&](HostileHttpServer::Connection& c) {
            if (scenario == u"truncated"_s) {
                c.write(json("{\"email\":\"ada@exa"));
            } else if (scenario == u"cut"_s) {
                c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"email\":");
                c.close();
            } else if (scenario == u"wrong kind"_s) {
                c.write(json(R"({"email":["ada@example.com"],"displayName":"Ada"})"));
            } else if (scenario == u"array"_s) {
                c.write(json(R"([{"email":"ada@example.com"}])"));
            } else if (scenario == u"html 500"_s) {
                c.write(answer("500 Internal Server Error", "text/html", "<html><body><h1>500</h1>{\"error\":{\"message\":\"x\"}}</body></html>"));
            } else if (scenario == u"error body"_s) {
                c.write(json(R"({"error":{"message":"Mailbox is read-only."}})", "422 Unprocessable Entity"));
            } else if (scenario == u"html 422"_s) {
                c.write(answer("422 Unprocessable Entity", "text/html", R"({"error":{"message":"not JSON by its type"}})"));
            } else if (scenario == u"duplicate"_s) {
                c.write(json(R"({"email":"first@example.com","email":"ada@example.com","displayName":"Ada"})"));
            } else if (scenario == u"duplicate wrong"_s) {
                c.write(json(R"({"email":"ada@example.com","email":7})"));
            } else if (scenario == u"deep"_s) {
                c.write(json(QByteArray(100000, '[') + QByteArray(100000, ']')));
            } else if (scenario == u"deep value"_s) {
                c.write(json("{\"email\":\"a@b\",\"displayName\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"));
            } else if (scenario == u"utf8"_s) {
                c.write(json("{\"email\":\"ada@\xff\xfe\xc0\xaf.com\",\"displayName\":\"\xed\xa0\x80\"}"));
            } else if (scenario == u"not json"_s) {
                c.write(json("<html>not json</html>"));
            } else if (scenario == u"50 MB announced"_s) {
                c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 52428800\r\n\r\n");
                c.stream(52428800, [streamed](qint64 at) {
                    *streamed = at;
                    return at == 0 ? QByteArray("{\"email\":\"") : QByteArray(65536, 'a');
                });
            } else if (scenario == u"50 MB streamed"_s) {
                c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                c.stream(52428800, [streamed](qint64 at) {
                    *streamed = at;
                    return at == 0 ? QByteArray("{\"email\":\"") : QByteArray(65536, ' ');
                });
            } else if (scenario == u"silence"_s) {
                c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n");
            } else if (scenario == u"hang"_s) {
                // the request is read and never answered
            } else if (scenario == u"endless trickle"_s) {
                // A byte every 200 ms keeps every pause short; only the limit on the whole answer ends it.
                c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
                c.trickle(QByteArray(100000, ' '), 1, 200ms);
            } else if (scenario == u"short trickle"_s) {
                c.trickle(json(account), 16, 100ms);
            } else if (scenario == u"redirect host"_s) {
                c.write("HTTP/1.1 302 Found\r\nLocation: " + elsewhereUrl.toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
            } else if (scenario == u"redirect port"_s) {
                c.write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + otherPort.toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
            } else if (scenario == u"garbage"_s) {
                c.write(QByteArray::fromHex("160301") + QByteArray(1, '\0') + "\xff garbage\r\n\r\n" + QByteArray(1000, '\xff'));
                c.close();
            } else if (scenario == u"drop"_s) {
                c.socket->abort();
            }
        };

        Heartbeat heartbeat;
        const qint64 peakBefore = peakResidentBytes();
        const QString text = f.outcome(f.api->me());
        QCOMPARE(text, expected);

        // The loop kept turning: no step of the client blocked it for long.
        QVERIFY2(heartbeat.longestGap < 1500, qPrintable(u"event loop blocked for %1 ms"_s.arg(heartbeat.longestGap)));
        // Huge answers (50 MiB) are given up early instead of being read to the end: the client
        // stops at 32 MiB; what the server wrote beyond that sits in the loopback socket's send
        // and receive buffers (up to about 10 MB with Linux's default autotuning).
        QVERIFY2(*streamed < 48 * 1024 * 1024, qPrintable(u"%1 bytes were written"_s.arg(*streamed)));
#ifndef __SANITIZE_ADDRESS__
        // (AddressSanitizer keeps freed memory in quarantine, so the figure means nothing there.)
        QVERIFY2(peakResidentBytes() - peakBefore < 200 * 1024 * 1024, "the memory grew by more than 200 MB");
#else
        Q_UNUSED(peakBefore);
#endif
        // The token went to the service only.
        QVERIFY(!f.service.heads.isEmpty());
        QVERIFY(f.service.heads.first().contains("\r\nAuthorization: Bearer secret-access\r\n"));
        QVERIFY(!f.elsewhere.sawAuthorization());
        QVERIFY(f.elsewhere.heads.isEmpty());
    }

    // Duplicate keys: the last value counts, as the JSON reader documents it.
    void duplicateKeysKeepTheLastValue() {
        Fixture f;
        f.service.script = [](HostileHttpServer::Connection& c) {
            c.write(json(R"({"email":"first@example.com","email":"ada@example.com"})"));
        };
        const domain::MailAccount account = awaitTask(f.api->me());
        QCOMPARE(account.email, u"ada@example.com"_s);
    }

    // Invalid UTF-8 inside a text is read as replacement characters, not as a failure.
    void invalidUtf8BecomesReplacementCharacters() {
        Fixture f;
        f.service.script = [](HostileHttpServer::Connection& c) {
            c.write(json("{\"email\":\"ada@\xff\xfe.com\",\"displayName\":\"\xed\xa0\x80\"}"));
        };
        const domain::MailAccount account = awaitTask(f.api->me());
        QVERIFY(account.email.startsWith(u"ada@"_s));
        QVERIFY(account.email.contains(QChar::ReplacementCharacter));
        QVERIFY(!account.displayName.isEmpty());
        for (const QChar c : account.displayName) QVERIFY(!c.isSurrogate());
    }

    // A page that is huge in rows but within the size limit is read; the app stays responsive.
    void largePageWithinTheLimit() {
        Fixture f;
        QByteArray rows;
        for (int i = 1; i <= 20000; ++i) {
            if (i > 1) rows += ',';
            rows += R"({"uid":)" + QByteArray::number(i) + R"(,"subject":"row","from":[{"address":"a@b.c"}]})";
        }
        const QByteArray body = R"({"messages":[)" + rows + R"(],"total":20000,"hasMore":false})";
        f.service.script = [body](HostileHttpServer::Connection& c) { c.write(json(body)); };
        Heartbeat heartbeat;
        const domain::MessagePage page = awaitTask(f.api->messages(u"INBOX"_s, 0), 30s);
        QCOMPARE(page.messages.size(), 20000);
        QCOMPARE(page.messages.last().uid, 20000);
        QVERIFY(heartbeat.longestGap < 1500);
    }

    // The refresh before a request, against a token endpoint that misbehaves: the refresh token
    // stays at the identity provider's origin, and the caller gets a plain failure, never a hang.
    void hostileTokenEndpoint_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("truncated") << u"truncated"_s;
        QTest::newRow("wrong kind") << u"wrong kind"_s;
        QTest::newRow("deep") << u"deep"_s;
        QTest::newRow("redirect to another host") << u"redirect"_s;
        QTest::newRow("headers then silence") << u"silence"_s;
        QTest::newRow("500 with HTML") << u"html 500"_s;
    }
    void hostileTokenEndpoint() {
        QFETCH(QString, scenario);
        Fixture f(30s);  // expires within a minute: refreshed before the request
        const QUrl elsewhereUrl = f.elsewhere.url(u"/oauth/token"_s);
        f.elsewhere.script = [](HostileHttpServer::Connection& c) {
            c.write(json(R"({"access_token":"stolen","expires_in":3600})"));
        };
        int mailRequests = 0;
        f.service.script = [&](HostileHttpServer::Connection& c) {
            if (!c.head.startsWith("POST /oauth/token ")) {
                ++mailRequests;
                c.write(json(R"({"email":"ada@example.com"})"));
                return;
            }
            if (scenario == u"truncated"_s) c.write(json("{\"access_token\":\"new"));
            if (scenario == u"wrong kind"_s) c.write(json(R"({"access_token":42,"expires_in":"soon"})"));
            if (scenario == u"deep"_s) c.write(json(QByteArray(100000, '[') + QByteArray(100000, ']')));
            if (scenario == u"redirect"_s) {
                c.write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhereUrl.toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
            }
            if (scenario == u"silence"_s) c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
            if (scenario == u"html 500"_s) c.write(answer("500 Internal Server Error", "text/html", "<h1>oops</h1>"));
        };
        Heartbeat heartbeat;
        const QString text = f.outcome(f.api->me());
        // Either the refresh failed quietly and the request went out with the old token, or the
        // malformed answer failed the request; never a hang, never a new token from elsewhere.
        QVERIFY2(text.isEmpty() || text == kGeneric, qPrintable(text));
        QVERIFY(heartbeat.longestGap < 1500);
        QVERIFY(f.elsewhere.heads.isEmpty());
        for (const QByteArray& head : std::as_const(f.service.heads)) QVERIFY(!head.contains("stolen"));
        QVERIFY(mailRequests <= 1);
    }

    // A redirect from the https service to plain http on the same host is not followed: the
    // token never travels unencrypted.
    void redirectToPlainHttp() {
        const auto certificate = SelfSignedCertificate::make();
        if (!certificate) QSKIP("openssl could not make a certificate");
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        const QSslConfiguration original = trusting;
        trusting.addCaCertificate(certificate->certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });

        ScriptedHttpServer secure;
        secure.useTls(certificate->certificate, certificate->key);
        QVERIFY(secure.listen());
        HostileHttpServer plain;
        QVERIFY(plain.listen());
        plain.script = [](HostileHttpServer::Connection& c) { c.write(json(R"({"email":"ada@example.com"})")); };
        secure.on("GET", u"/api/v1/auth/me"_s, ScriptedReply::redirect(plain.url(u"/api/v1/auth/me"_s)));

        auto storage = std::make_shared<platform::MemorySecureStorage>();
        auto store = std::make_shared<auth::TokenStore>(storage);
        auth::ZiloidAuthOptions options;
        options.baseUrl = secure.url();
        auto ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = secure.url(u"/api/v1"_s);
        apiOptions.timeouts = {2s, 2s, 2s, 5s};
        api::MailApi api(ziloid, store, apiOptions);
        auth::AuthSession s;
        s.accessToken = u"secret-access"_s;
        s.expiresAt = auth::now() + 1h;
        awaitTask(store->save(s));

        QString text;
        try {
            awaitTask(api.me());
        } catch (const std::exception& e) {
            text = api::describeApiError(e);
        }
        QCOMPARE(secure.requests.size(), 1);
        QCOMPARE(secure.requests.first().header("Authorization"), std::optional(QByteArray("Bearer secret-access")));
        QCOMPARE(text, kGeneric);
        QVERIFY(plain.heads.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HostileServiceTest)
#include "tst_hostile_service.moc"
