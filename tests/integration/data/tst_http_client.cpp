// The HTTP layer against real loopback servers: the three time-outs, the classification of
// failures and the texts describeApiError gives for them, JSON decoding by content type.

#include "await_task.h"
#include "data/api/mail_api.h"
#include "data/http/http_client.h"
#include "scripted_http_server.h"
#include "self_signed_certificate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <memory>

using namespace zilo::http;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(HttpError::Kind)

namespace {

// Runs the request and returns the failure it must end in.
std::optional<HttpError> failureOf(HttpClient& client, HttpRequest request) {
    try {
        awaitTask(client.fetch(std::move(request)));
    } catch (const HttpError& error) {
        return error;
    }
    return std::nullopt;
}

// What became of one request, as the code that awaited it saw it.
struct Outcome {
    bool done = false;
    int status = 0;
    std::optional<HttpError::Kind> failure;
};

// Awaits the request on a client of which it holds the only reference, and lets go of the client
// as soon as the request has ended: its last owner ends it from the awaiting code.
QCoro::Task<> fetchThenEndTheClient(std::shared_ptr<HttpClient> client, HttpRequest request, Outcome* outcome) {
    try {
        const HttpResponse response = co_await client->fetch(std::move(request));
        outcome->status = response.status;
    } catch (const HttpError& error) {
        outcome->failure = error.kind();
    }
    client.reset();
    outcome->done = true;
}

QCoro::Task<> fetchInto(HttpClient* client, HttpRequest request, Outcome* outcome) {
    try {
        const HttpResponse response = co_await client->fetch(std::move(request));
        outcome->status = response.status;
    } catch (const HttpError& error) {
        outcome->failure = error.kind();
    }
    outcome->done = true;
}

}  // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void failures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<HttpError::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QString slow = u"The server took too long to respond."_s;
        const QString offline = u"No connection. Check your network."_s;
        const QString generic = u"Something went wrong. Please try again."_s;
        QTest::newRow("receive time-out") << u"hang"_s << HttpError::Kind::ReceiveTimeout << 0 << slow;
        QTest::newRow("connect time-out") << u"no handshake"_s << HttpError::Kind::ConnectTimeout << 0 << slow;
        QTest::newRow("send time-out") << u"body never taken"_s << HttpError::Kind::SendTimeout << 0 << slow;
        QTest::newRow("refused") << u"refused"_s << HttpError::Kind::Connection << 0 << offline;
        QTest::newRow("dropped") << u"drop"_s << HttpError::Kind::Connection << 0 << offline;
        QTest::newRow("untrusted certificate")
            << u"self-signed"_s << HttpError::Kind::Certificate << 0 << u"The server certificate could not be trusted."_s;
        QTest::newRow("422 with error message") << u"422 message"_s << HttpError::Kind::BadResponse << 422
                                                << u"Recipient address is not valid"_s;
        QTest::newRow("422 with error text") << u"422 text"_s << HttpError::Kind::BadResponse << 422 << generic;
        QTest::newRow("400 with empty message") << u"400 empty message"_s << HttpError::Kind::BadResponse << 400
                                                << generic;
        QTest::newRow("500 message as plain text") << u"500 plain"_s << HttpError::Kind::BadResponse << 500
                                                   << generic;
        QTest::newRow("503 without body") << u"503"_s << HttpError::Kind::BadResponse << 503 << generic;
    }
    void failures() {
        QFETCH(QString, scenario);
        QFETCH(HttpError::Kind, kind);
        QFETCH(int, status);
        QFETCH(QString, text);

        ScriptedHttpServer server;
        SilentTcpServer silent;
        HttpRequest request;
        // The limits not under test are far longer than the one that is, and the bound below lies
        // between them: generous enough for a busy machine, still telling which limit ended it.
        Timeouts limits{20s, 20s, 20s};
        QUrl base;
        std::optional<SelfSignedCertificate> certificate;

        if (scenario == u"no handshake"_s || scenario == u"body never taken"_s) {
            QVERIFY(silent.listenLoopback());
            base = silent.url(scenario == u"no handshake"_s ? u"https"_s : u"http"_s);
            if (scenario == u"no handshake"_s) {
                limits.connect = 200ms;
            } else {
                limits.send = 300ms;
                request.method = "POST";
                request.body = QByteArray(64 * 1024 * 1024, 'x');
            }
        } else if (scenario == u"refused"_s) {
            base = QUrl(u"http://127.0.0.1:%1"_s.arg(unusedLoopbackPort()));
        } else {
            if (scenario == u"self-signed"_s) {
                certificate = SelfSignedCertificate::make();
                if (!certificate) QSKIP("openssl could not make a certificate");
                server.useTls(certificate->certificate, certificate->key);
            }
            QVERIFY(server.listen());
            base = server.url();
            ScriptedReply reply = ScriptedReply::json(200, QByteArray("{}"));
            if (scenario == u"hang"_s) {
                reply = ScriptedReply::hang();
                limits.receive = 200ms;
            } else if (scenario == u"drop"_s) {
                reply = ScriptedReply::drop();
            } else if (scenario == u"422 message"_s) {
                reply = ScriptedReply::json(422, QByteArray(R"({"error":{"message":"Recipient address is not valid"}})"));
            } else if (scenario == u"422 text"_s) {
                reply = ScriptedReply::json(422, QByteArray(R"({"error":"Recipient address is not valid"})"));
            } else if (scenario == u"400 empty message"_s) {
                reply = ScriptedReply::json(400, QByteArray(R"({"error":{"message":""}})"));
            } else if (scenario == u"500 plain"_s) {
                reply = ScriptedReply::text(500, R"({"error":{"message":"not decoded"}})");
            } else if (scenario == u"503"_s) {
                reply = ScriptedReply::empty(503);
            }
            server.on("*", u"/thing"_s, reply);
        }
        request.path = u"/thing"_s;

        HttpClient client(base, limits);
        QElapsedTimer clock;
        clock.start();
        const std::optional<HttpError> error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->status(), status);
        QCOMPARE(error->response().has_value(), kind == HttpError::Kind::BadResponse);
        QCOMPARE(zilo::api::describeApiError(*error), text);
        QCOMPARE(zilo::api::describeApiError(std::make_exception_ptr(*error)), text);
        QVERIFY2(clock.elapsed() < 10000, "a short limit must end the request early");
    }

    // The connect and send limits cover only the way to the connection and the writing of the
    // request: a slow answer is the receive limit's business.
    void slowAnswerIsForTheReceiveLimit_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("bodySize");
        QTest::newRow("GET") << QByteArray("GET") << 0;
        QTest::newRow("POST with a body") << QByteArray("POST") << 4 * 1024 * 1024;
    }
    void slowAnswerIsForTheReceiveLimit() {
        QFETCH(QByteArray, method);
        QFETCH(int, bodySize);
        ScriptedHttpServer server;
        server.on(method, u"/slow"_s, ScriptedReply::json(200, QByteArray(R"({"ok":true})")).after(400ms));
        QVERIFY(server.listen());
        HttpClient client(server.url(), Timeouts{150ms, 150ms, 2s});
        HttpRequest request;
        request.method = method;
        request.path = u"/slow"_s;
        if (bodySize) request.body = QByteArray(bodySize, 'b');
        const HttpResponse response = awaitTask(client.fetch(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.json.toObject().value("ok"_L1).toBool(), true);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].body.size(), bodySize);
    }

    // The receive limit is a pause limit, reset by every sign of the response; without a limit a
    // slow answer is waited for.
    void noLimitWaits() {
        ScriptedHttpServer server;
        server.on("GET", u"/slow"_s, ScriptedReply::empty(204).after(300ms));
        QVERIFY(server.listen());
        HttpClient client(server.url(), Timeouts{});
        HttpRequest request;
        request.path = u"/slow"_s;
        QCOMPARE(awaitTask(client.fetch(request)).status, 204);
    }

    void jsonDecoding_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("application/json") << QByteArray("application/json; charset=utf-8") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("problem+json") << QByteArray("application/problem+json") << QByteArray(R"({"a":1})") << true;
        QTest::newRow("text/json") << QByteArray("text/json") << QByteArray(R"([1,2])") << true;
        QTest::newRow("scalar") << QByteArray("application/json") << QByteArray("42") << true;
        QTest::newRow("text/plain") << QByteArray("text/plain") << QByteArray(R"({"a":1})") << false;
        QTest::newRow("html") << QByteArray("text/html") << QByteArray("<p>hi</p>") << false;
        QTest::newRow("broken JSON") << QByteArray("application/json") << QByteArray(R"({"a":)") << false;
        QTest::newRow("empty JSON body") << QByteArray("application/json") << QByteArray() << false;
        // Answers this large are decoded on a worker thread, with the same outcome.
        const QByteArray entries = QByteArray(R"({"uid":7,"text":"some words in a body é"},)").repeated(2000);
        QVERIFY(entries.size() > kDecodeAsideBytes);
        QTest::newRow("large object") << QByteArray("application/json")
                                      << QByteArray(R"( {"messages":[)") + entries + QByteArray(R"({"uid":8}],"total":2001})")
                                      << true;
        QTest::newRow("large array") << QByteArray("application/json") << "[" + entries + "1]" << true;
        QTest::newRow("large scalar") << QByteArray("application/json") << "\"" + QByteArray(40000, 'x') + "\"" << true;
        QTest::newRow("large broken JSON") << QByteArray("application/json") << "[" + entries << false;
        QTest::newRow("large text/plain") << QByteArray("text/plain") << "[" + entries + "1]" << false;
    }
    void jsonDecoding() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, decoded);
        ScriptedHttpServer server;
        server.on("GET", u"/x"_s, ScriptedReply::text(200, body, contentType));
        QVERIFY(server.listen());
        HttpClient client(server.url(), Timeouts{2s, 2s, 2s});
        HttpRequest request;
        request.path = u"/x"_s;
        const HttpResponse response = awaitTask(client.fetch(request));
        QCOMPARE(response.bytes, body);
        QCOMPARE(response.hasJson(), decoded);
        QCOMPARE(response.text(), QString::fromUtf8(body));
        const QJsonDocument expected = QJsonDocument::fromJson(body);
        if (decoded && expected.isObject()) QCOMPARE(response.json, QJsonValue(expected.object()));
        if (decoded && expected.isArray()) QCOMPARE(response.json, QJsonValue(expected.array()));
    }

    // Base URL and path are joined as texts, so an encoded "/" in a segment stays encoded; query
    // values are percent-encoded in order.
    void urlsOnTheWire() {
        ScriptedHttpServer server;
        server.on("GET", u"/api/v1/messages/Work%2FQ1%20plans/7"_s, ScriptedReply::empty(204));
        QVERIFY(server.listen());
        HttpClient client(server.url(u"/api/v1"_s), Timeouts{2s, 2s, 2s});
        HttpRequest request;
        request.path = u"/messages/Work%2FQ1%20plans/7"_s;
        request.query = {{u"q"_s, u"a&b=c d+é"_s}, {u"limit"_s, u"50"_s}};
        QCOMPARE(awaitTask(client.fetch(request)).status, 204);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].path, u"/api/v1/messages/Work%2FQ1%20plans/7"_s);
        QCOMPARE(server.requests[0].query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a&b=c d+é"_s);
        QCOMPARE(server.requests[0].rawQuery.section(u'&', -1), u"limit=50"_s);
    }

    // Plain http is for loopback only; nothing is sent elsewhere.
    void plainHttpStaysOnTheMachine() {
        HttpClient client(QUrl(u"http://mail.example.com/api/v1"_s), Timeouts{2s, 2s, 2s});
        int sent = 0;
        client.setSendObserver([&](const HttpRequest&) { ++sent; });
        HttpRequest request;
        request.path = u"/auth/me"_s;
        const auto error = failureOf(client, request);
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpError::Kind::Other);
        QCOMPARE(sent, 0);
    }

    // A redirect to another origin is not followed: the token would go along.
    void noRedirectToAnotherOrigin() {
        ScriptedHttpServer elsewhere;
        elsewhere.setFallback([](const RecordedRequest&) { return ScriptedReply::empty(200); });
        QVERIFY(elsewhere.listen());
        ScriptedHttpServer server;
        server.on("GET", u"/me"_s, ScriptedReply::redirect(elsewhere.url(u"/me"_s)));
        QVERIFY(server.listen());
        HttpClient client(server.url(), Timeouts{2s, 2s, 2s});
        HttpRequest request;
        request.path = u"/me"_s;
        request.setHeader("Authorization", "Bearer t");
        QVERIFY(failureOf(client, request));
        QCOMPARE(elsewhere.requests.size(), 0);
    }

    // The code that awaited a request may end the client right away, however the request ended:
    // the reply, its watch and its network manager are not deleted while they are still emitting
    // (before, the receive time-out case deleted the reply inside its own abort; a memory checker
    // showed it as a use-after-free).
    void awaitingCodeMayEndTheClient_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<HttpError::Kind>>("failure");
        QTest::newRow("answer") << u"answer"_s << 204 << std::optional<HttpError::Kind>();
        QTest::newRow("receive time-out") << u"hang"_s << 0 << std::optional(HttpError::Kind::ReceiveTimeout);
        QTest::newRow("refused") << u"refused"_s << 0 << std::optional(HttpError::Kind::Connection);
        QTest::newRow("large answer, decoded aside") << u"large"_s << 200 << std::optional<HttpError::Kind>();
    }
    void awaitingCodeMayEndTheClient() {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(std::optional<HttpError::Kind>, failure);
        ScriptedHttpServer server;
        server.on("GET", u"/x"_s,
                  scenario == u"hang"_s    ? ScriptedReply::hang()
                  : scenario == u"large"_s ? ScriptedReply::json(200, "[" + QByteArray("1,").repeated(40000) + "1]")
                                           : ScriptedReply::empty(204));
        QVERIFY(server.listen());
        const QUrl base = scenario == u"refused"_s ? QUrl(u"http://127.0.0.1:%1"_s.arg(unusedLoopbackPort()))
                                                   : server.url();
        auto client = std::make_shared<HttpClient>(base, Timeouts{20s, 20s, 200ms});
        QPointer<HttpClient> watched(client.get());
        HttpRequest request;
        request.path = u"/x"_s;
        Outcome outcome;
        fetchThenEndTheClient(std::move(client), std::move(request), &outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 20000);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.failure, failure);
        QVERIFY(!watched);
        // Whatever was still on its way out runs now, after the client has gone.
        QTest::qWait(50);
    }

    // Requests still running when the client ends are cancelled; the code that awaited them goes
    // on afterwards from the event loop, not inside the client's destructor.
    void endingTheClientCancelsRunningRequestsAfterwards() {
        ScriptedHttpServer server;
        server.on("GET", u"/x"_s, ScriptedReply::hang());
        QVERIFY(server.listen());
        auto client = std::make_unique<HttpClient>(server.url(), Timeouts{});
        HttpRequest request;
        request.path = u"/x"_s;
        Outcome outcome;
        fetchInto(client.get(), std::move(request), &outcome);
        QVERIFY(server.waitForRequests(1, 30s));
        client.reset();
        QVERIFY2(!outcome.done, "the awaiting code ran inside the client's destructor");
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 20000);
        QCOMPARE(outcome.failure, std::optional(HttpError::Kind::Cancelled));
    }

    void formEncoding() {
        QCOMPARE(formEncode({{u"grant_type"_s, u"refresh_token"_s}, {u"scope"_s, u"openid profile email"_s},
                             {u"x"_s, u"a+b&c=d/é"_s}}),
                 QByteArray("grant_type=refresh_token&scope=openid+profile+email&x=a%2Bb%26c%3Dd%2F%C3%A9"));
    }

    // Failure texts carry neither the query nor headers nor body of the request.
    void failureTextKeepsSecretsOut() {
        ScriptedHttpServer server;
        server.on("POST", u"/oauth/token"_s, ScriptedReply::json(401, QByteArray(R"({"error":"invalid_client"})")));
        QVERIFY(server.listen());
        HttpClient client(server.url(), Timeouts{2s, 2s, 2s});
        HttpRequest request;
        request.method = "POST";
        request.path = u"/oauth/token"_s;
        request.query = {{u"code"_s, u"code-secret"_s}};
        request.setHeader("Authorization", "Bearer token-secret");
        request.body = "refresh_token=refresh-secret";
        const auto error = failureOf(client, request);
        QVERIFY(error);
        const QString what = QString::fromUtf8(error->what());
        QVERIFY2(!what.contains(u"secret"_s), qPrintable(what));
        QVERIFY(what.contains(u"401"_s));
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_http_client.moc"
