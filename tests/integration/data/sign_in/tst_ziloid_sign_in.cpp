// Interactive sign-in against a scripted identity provider, with a scripted browser that follows
// the authorize URL and its redirect to the loopback server on the real sign-in ports.

#include "await_task.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "scripted_browser.h"
#include "scripted_http_server.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace zilo;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Secure storage entry under which the token store keeps the session. The tests read the storage
// directly with it, so it has to match the key the store writes.
constexpr auto kKey = "ziloid_session_v1";
const QString kAuthorize = u"/oauth/authorize"_s;
const QString kToken = u"/oauth/token"_s;

// Everything written to the debug output while a test runs.
QStringList& debugOutput() {
    // A Qt message handler is a plain function pointer and cannot capture anything, so the lines
    // go into a static list. The list outlives a single test and has to be cleared before a new
    // recording.
    static QStringList lines;
    return lines;
}
// Messages are kept and not passed on, so nothing is printed while this handler is installed.
void collectDebugOutput(QtMsgType, const QMessageLogContext&, const QString& text) { debugOutput().append(text); }

// Tries to bind the port and gives it up again when the probe is destroyed on return. The answer
// holds for that moment; another program may take the port right afterwards.
bool portIsFree(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Wires the sign-in under test to an identity provider, browser, storage and preferences that live
// in memory or on loopback. Members are initialized in declaration order, so storage must stay
// above store, which is built from it. The authorize handler captures this, so a fixture has to
// stay where it was constructed.
struct Fixture {
    ScriptedHttpServer identity;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<auth::TokenStore> store = std::make_shared<auth::TokenStore>(storage);
    std::shared_ptr<platform::MemoryUrlOpener> opener = std::make_shared<platform::MemoryUrlOpener>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    ScriptedBrowser browser;
    std::unique_ptr<auth::ZiloidAuth> ziloid;

    // What the identity provider puts on the redirect: a function of the authorize request.
    std::function<QString(const RecordedRequest&)> redirectQuery = [](const RecordedRequest& r) {
        // The state is taken in its encoded form because it is pasted straight into another query
        // string.
        return u"code=code-1&state="_s + r.query.queryItemValue(u"state"_s, QUrl::FullyEncoded);
    };

    explicit Fixture(std::chrono::milliseconds timeout = 5s) {
        // A QVERIFY here would just leave the constructor and let the test go on with a half-built
        // fixture, so the process is ended instead.
        if (!identity.listen()) qFatal("no loopback port");
        // Stands in for the login page: the redirect_uri is decoded into a usable URL and the
        // scripted query is appended, giving for example /callback?code=code-1&state=... on the
        // loopback port. redirectQuery is looked up when the request arrives, so a test can
        // replace it after construction.
        identity.on("GET", kAuthorize, [this](const RecordedRequest& r) {
            const QString redirect = r.query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
            return ScriptedReply::redirect(QUrl(redirect + u'?' + redirectQuery(r)));
        });
        // The default answer of the token endpoint is a full success. A test that needs another
        // answer registers its own for the same method and path before it starts signing in.
        identity.on("POST", kToken,
                    ScriptedReply::json(200, QByteArray(R"({"access_token":"access-1","refresh_token":"refresh-1",)"
                                                         R"("id_token":"id-1","token_type":"Bearer","expires_in":3600})")));
        browser.attach(*opener);
        auth::ZiloidAuthOptions options;
        options.baseUrl = identity.url();
        options.timeouts = {2s, std::nullopt, 2s};
        options.urlOpener = opener;
        options.preferences = preferences;
        // Bounds the wait for the browser to come back. browserNeverReturns passes a short value
        // so that it runs out quickly.
        options.signInTimeout = timeout;
        // Used by the web redirect flow, where it becomes the redirect_uri with /auth/callback
        // appended; the loopback flow sends its own address.
        options.webCallbackBaseUrl = QUrl(u"https://mail.example.com"_s);
        ziloid = std::make_unique<auth::ZiloidAuth>(store, options);
    }

    // The failure text of a sign-in, or nothing when it succeeded.
    std::optional<QString> signInFailure() {
        // Awaiting the task rethrows what the coroutine threw. AuthFailure is turned into its
        // text; an exception of another type passes through to the test.
        try {
            awaitTask(ziloid->signIn());
        } catch (const auth::AuthFailure& failure) {
            return failure.message();
        }
        return std::nullopt;
    }
    QString lastPage() {
        // The browser may still be loading the page when the sign-in task ends, hence the wait.
        // Without a page the result is empty, which makes the caller's comparison fail instead of
        // reading the last element of an empty list.
        if (!browser.waitForPages(1)) return {};
        return QString::fromUtf8(browser.pages.last().body);
    }
};

QString headingOf(const QString& page) {
    // The dot does not match a line break, so the heading has to be on one line. Without a match
    // the captured text is empty.
    static const QRegularExpression h1(u"<h1>(.*)</h1>"_s);
    return h1.match(page).captured(1);
}

}  // namespace

// The sign-in ports are fixed and shared by the whole machine, so two runs of this test at the
// same time would get in each other's way.
class ZiloidSignInTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. A port held elsewhere would change which
    // redirect_uri is chosen, so the test is skipped rather than failed.
    void init() {
        for (quint16 port : {53682, 53683, 53684}) {
            if (!portIsFree(port)) QSKIP("a sign-in port is held by another program");
        }
    }

    void signInSucceeds() {
        Fixture f;
        debugOutput().clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectDebugOutput);
        // The result is saved first and checked after the old handler is back: a failing QVERIFY
        // returns at once and would leave the collecting handler installed for later tests.
        const bool failed = f.signInFailure().has_value();
        qInstallMessageHandler(previous);
        QVERIFY(!failed);

        // The authorize URL: the parameters in order, the scope's spaces as "+".
        QCOMPARE(f.opener->opened.size(), 1);
        const QUrl authorize = f.opener->opened[0];
        QCOMPARE(authorize.path(), kAuthorize);
        // Compared fully encoded, so the pattern sees the escapes and the "+" signs as they are
        // sent.
        const QString query = authorize.query(QUrl::FullyEncoded);
        // Anchored at both ends, so an extra, missing or reordered parameter fails. The lengths
        // are those of unpadded base64url at 6 bits a character: 16 bytes take 22 characters (128
        // / 6 rounded up), and the 32 bytes of a SHA-256 hash take 43.
        static const QRegularExpression shape(
            uR"(^response_type=code&client_id=([^&]+)&redirect_uri=([^&]+)&scope=openid\+profile\+email&)"
            uR"(state=([A-Za-z0-9_-]{22})&nonce=([A-Za-z0-9_-]{22})&code_challenge=([A-Za-z0-9_-]{43})&)"
            uR"(code_challenge_method=S256$)"_s);
        const QRegularExpressionMatch m = shape.match(query);
        QVERIFY2(m.hasMatch(), qPrintable(query));
        QCOMPARE(m.captured(1), QString::fromLatin1(build::kOAuthClientId));
        const QString redirectUri = QUrl::fromPercentEncoding(m.captured(2).toLatin1());
        QCOMPARE(redirectUri, u"http://127.0.0.1:53682/callback"_s);
        // State and nonce have the same shape, so the pattern alone would accept one value used
        // for both.
        QVERIFY(m.captured(3) != m.captured(4));

        // The code redeemed with the verifier behind the challenge.
        const auto tokenRequests = f.identity.requestsTo(kToken);
        QCOMPARE(tokenRequests.size(), 1);
        const auto form = tokenRequests[0].form();
        // With the size fixed at five and each field checked by position, an additional form field
        // would be noticed too.
        QCOMPARE(form.size(), 5);
        QCOMPARE(form[0], (QPair<QString, QString>{u"grant_type"_s, u"authorization_code"_s}));
        QCOMPARE(form[1], (QPair<QString, QString>{u"code"_s, u"code-1"_s}));
        // The same redirect_uri has to be sent in both steps, since an OAuth server compares them.
        QCOMPARE(form[2], (QPair<QString, QString>{u"redirect_uri"_s, redirectUri}));
        QCOMPARE(form[3], (QPair<QString, QString>{u"client_id"_s, QString::fromLatin1(build::kOAuthClientId)}));
        QCOMPARE(form[4].first, u"code_verifier"_s);
        const QString verifier = form[4].second;
        QVERIFY(QRegularExpression(u"^[A-Za-z0-9_-]{86}$"_s).match(verifier).hasMatch());
        // Repeats the S256 computation: SHA-256 over the ASCII verifier, then base64url without
        // padding. Equality with the challenge from the authorize URL shows that both requests
        // belong to one attempt.
        const QByteArray challenge = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(m.captured(5), QString::fromLatin1(challenge));

        // Nothing secret reached the debug output.
        for (const QString& line : std::as_const(debugOutput())) {
            // A substring search, so a secret inside a logged URL or JSON body is found as well.
            for (const QString& secret : {verifier, m.captured(3), m.captured(4), u"code-1"_s, u"access-1"_s,
                                          u"refresh-1"_s, u"id-1"_s}) {
                QVERIFY2(!line.contains(secret), qPrintable(line));
            }
        }

        // The session is stored; the page says so; the port is free again.
        QVERIFY(f.storage->entries.value(kKey).contains(u"\"access_token\":\"access-1\""_s));
        // Called before pages.last() is used below, because this call is what waits for the page
        // to arrive.
        const QString page = f.lastPage();
        QCOMPARE(f.browser.pages.last().status, 200);
        QCOMPARE(f.browser.pages.last().contentType, QByteArray("text/html; charset=utf-8"));
        QCOMPARE(headingOf(page), u"Signed in"_s);
        QVERIFY(page.contains(u"<p>You can close this tab and return to ZILO Mail.</p>"_s));
        QVERIFY(page.startsWith(u"<!DOCTYPE html>"_s));
        QVERIFY(page.contains(u"<meta charset=\"utf-8\">"_s));
        QVERIFY(page.contains(u"<title>ZILO Mail</title>"_s));
        // Retried, since the listening socket may be released a little after the task has ended.
        QTRY_VERIFY(portIsFree(53682));
    }

    // Two attempts make different values.
    void eachAttemptHasItsOwnValues() {
        Fixture f;
        QVERIFY(!f.signInFailure());
        QVERIFY(!f.signInFailure());
        QCOMPARE(f.opener->opened.size(), 2);
        const QUrlQuery first(f.opener->opened[0]), second(f.opener->opened[1]);
        QVERIFY(first.queryItemValue(u"state"_s) != second.queryItemValue(u"state"_s));
        QVERIFY(first.queryItemValue(u"code_challenge"_s) != second.queryItemValue(u"code_challenge"_s));
    }

    // The page is chosen from the redirect alone, the failure text from the whole sign-in, so they
    // can disagree. A redirect with a code parameter shows "Signed in" even when the state is
    // wrong, the code is empty or the exchange fails later; one without it shows "Sign-in failed".
    void failures_data() {
        QTest::addColumn<QString>("redirect");  // the query on the redirect; {state} is the right one
        QTest::addColumn<QByteArray>("tokenAnswer");  // "" when the token endpoint is not to be reached
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("text");
        const QByteArray none;
        QTest::newRow("access_denied") << u"error=access_denied&state={state}"_s << none << u"Sign-in failed"_s
                                       << u"Sign-in was cancelled."_s;
        QTest::newRow("login_required") << u"error=login_required&state={state}"_s << none << u"Sign-in failed"_s
                                        << u"Your ZILOID session has expired."_s;
        // Carries no state, yet the error is still reported as such. A code without state, in the
        // "no state" row, is refused as unverified.
        QTest::newRow("invalid_client") << u"error=invalid_client"_s << none << u"Sign-in failed"_s
                                        << u"ZILO Mail is not registered correctly with ZILOID."_s;
        QTest::newRow("other error code") << u"error=temporarily_unavailable&state={state}"_s << none
                                          << u"Sign-in failed"_s
                                          << u"ZILOID refused the sign-in request (temporarily_unavailable)."_s;
        QTest::newRow("wrong state") << u"code=code-1&state=not-the-state"_s << none << u"Signed in"_s
                                     << u"Sign-in could not be verified. Please try again."_s;
        QTest::newRow("no state") << u"code=code-1"_s << none << u"Signed in"_s
                                  << u"Sign-in could not be verified. Please try again."_s;
        QTest::newRow("empty code") << u"code=&state={state}"_s << none << u"Signed in"_s
                                    << u"ZILOID did not return an authorization code."_s;
        QTest::newRow("no code") << u"state={state}"_s << none << u"Sign-in failed"_s
                                 << u"ZILOID did not return an authorization code."_s;
        QTest::newRow("invalid_grant") << u"code=code-1&state={state}"_s << QByteArray("400 invalid_grant")
                                       << u"Signed in"_s << u"The sign-in link has already been used. Please try again."_s;
        QTest::newRow("401 at the token endpoint") << u"code=code-1&state={state}"_s << QByteArray("401")
                                                   << u"Signed in"_s << u"ZILO Mail is not authorized by ZILOID."_s;
        QTest::newRow("500 at the token endpoint")
            << u"code=code-1&state={state}"_s << QByteArray("500") << u"Signed in"_s
            << u"Could not complete sign-in. Check your connection and try again."_s;
        QTest::newRow("token endpoint unreachable")
            << u"code=code-1&state={state}"_s << QByteArray("offline") << u"Signed in"_s
            << u"Could not complete sign-in. Check your connection and try again."_s;
    }
    void failures() {
        QFETCH(QString, redirect);
        QFETCH(QByteArray, tokenAnswer);
        QFETCH(QString, heading);
        QFETCH(QString, text);
        Fixture f;
        f.redirectQuery = [redirect](const RecordedRequest& r) {
            // replace() changes the string in place and the captured one is const here, so it
            // works on a copy. Rows without {state} pass through unchanged.
            return QString(redirect).replace(u"{state}"_s, r.query.queryItemValue(u"state"_s, QUrl::FullyEncoded));
        };
        // The words in tokenAnswer are labels translated here into scripted replies. An empty one
        // keeps the fixture's successful answer, so an unwanted exchange would show up as a token
        // request and a stored session.
        if (tokenAnswer == "400 invalid_grant") {
            f.identity.on("POST", kToken, ScriptedReply::json(400, QByteArray(R"({"error":"invalid_grant"})")));
        } else if (tokenAnswer == "401") {
            f.identity.on("POST", kToken, ScriptedReply::json(401, QByteArray(R"({"error":"invalid_client"})")));
        } else if (tokenAnswer == "500") {
            f.identity.on("POST", kToken, ScriptedReply::empty(500));
        } else if (tokenAnswer == "offline") {
            // The identity provider goes away right after the redirect to the loopback server.
            f.identity.on("GET", kAuthorize, [&f](const RecordedRequest& r) {
                // Closing a listener refuses new connections but leaves the accepted one open, so
                // this redirect still reaches the browser while the token request that follows
                // finds nobody.
                for (QTcpServer* listener : f.identity.servers()) listener->close();
                const QString redirect = r.query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
                return ScriptedReply::redirect(QUrl(redirect + u'?' + f.redirectQuery(r)));
            });
        }

        QCOMPARE(f.signInFailure(), std::optional(text));
        QCOMPARE(headingOf(f.lastPage()), heading);
        // The condition covers both comparisons, as ?: binds more loosely than ||. In the offline
        // row the exchange is attempted but never arrives, so zero requests are recorded.
        QCOMPARE(f.identity.requestsTo(kToken).size(), tokenAnswer.isEmpty() || tokenAnswer == "offline" ? 0 : 1);
        QVERIFY(f.storage->entries.isEmpty());
        QTRY_VERIFY(portIsFree(53682));
    }

    void busyPortMovesOn() {
        QTcpServer holder;
        // Held until the test returns, which forces the sign-in on to the next port. The port in
        // use must then appear in the authorize URL and in the token request alike.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 53682));
        Fixture f;
        QVERIFY(!f.signInFailure());
        QCOMPARE(QUrlQuery(f.opener->opened[0]).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded),
                 u"http://127.0.0.1:53683/callback"_s);
        QCOMPARE(f.identity.requestsTo(kToken)[0].formValue(u"redirect_uri"_s), u"http://127.0.0.1:53683/callback"_s);
    }

    void allPortsBusy() {
        QTcpServer a, b, c;
        QVERIFY(a.listen(QHostAddress::LocalHost, 53682) && b.listen(QHostAddress::LocalHost, 53683) &&
                c.listen(QHostAddress::LocalHost, 53684));
        Fixture f;
        QCOMPARE(f.signInFailure(), std::optional(u"No sign-in port was free. Close other ZILO Mail windows and try again."_s));
        // Without a port there is no redirect_uri to send, so the sign-in has to fail before the
        // browser is opened.
        QVERIFY(f.opener->opened.isEmpty());
    }

    void browserRefused() {
        Fixture f;
        // The opener still records the URL but reports failure. The sign-in must end with its own
        // message and release the port it was already listening on.
        f.browser.accept = false;
        QCOMPARE(f.signInFailure(), std::optional(u"Could not open the browser to sign in."_s));
        QCOMPARE(f.opener->opened.size(), 1);
        QTRY_VERIFY(portIsFree(53682));
    }

    void browserNeverReturns() {
        Fixture f(300ms);
        // The browser accepts the URL but does not fetch it, so no redirect comes and the timeout
        // is what ends the sign-in.
        f.browser.load = false;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(f.signInFailure(), std::optional(u"Sign-in timed out."_s));
        // Shows that the failure came from waiting and not from an earlier error. The 50 ms below
        // the timeout allow for timers that fire slightly early.
        QVERIFY(clock.elapsed() >= 250);
        QTRY_VERIFY(portIsFree(53682));
        QVERIFY(f.identity.requestsTo(kToken).isEmpty());
    }

    // Only the first request is served: the server stops listening after it.
    void onlyTheFirstRequestIsServed() {
        Fixture f;
        // The identity provider answers slowly, so the loopback server is still open when the
        // second browser request comes.
        f.identity.on("POST", kToken,
                      ScriptedReply::json(200, QByteArray(R"({"access_token":"a"})")).after(300ms));
        // Started but not awaited, so the test can act while the sign-in is in progress. Waiting
        // for the browser's pages below runs the event loop that moves it forward.
        QCoro::Task<auth::AuthSession> running = f.ziloid->signIn();
        QVERIFY(f.browser.waitForPages(1));
        f.browser.open(QUrl(u"http://127.0.0.1:53682/callback?code=other&state=x"_s));
        QVERIFY(f.browser.waitForPages(2));
        // The second request has to end in a network error instead of a served page.
        QVERIFY(f.browser.pages[1].error != QNetworkReply::NoError);
        QCOMPARE(awaitTask(std::move(running)).accessToken, u"a"_s);
        QCOMPARE(f.identity.requestsTo(kToken).size(), 1);
        // The exchange used the code from the first redirect; had the later request been accepted,
        // the value here could be "other".
        QCOMPARE(f.identity.requestsTo(kToken)[0].formValue(u"code"_s), u"code-1"_s);
    }

    void completeWebRedirectOnce() {
        Fixture f;
        // Puts in place the values that a web sign-in leaves behind before the page is redirected.
        // completeWebRedirect takes the verifier and the expected state from here, without a
        // browser or loopback server.
        f.preferences->setString(u"ziloid_pending_verifier"_s, u"verifier-1"_s);
        f.preferences->setString(u"ziloid_pending_state"_s, u"state-1"_s);
        const QMap<QString, QString> parameters{{u"code"_s, u"web-code"_s}, {u"state"_s, u"state-1"_s}};

        const auth::AuthSession session = awaitTask(f.ziloid->completeWebRedirect(parameters));
        QCOMPARE(session.accessToken, u"access-1"_s);
        const auto tokenRequests = f.identity.requestsTo(kToken);
        QCOMPARE(tokenRequests.size(), 1);
        QCOMPARE(tokenRequests[0].formValue(u"code"_s), u"web-code"_s);
        QCOMPARE(tokenRequests[0].formValue(u"code_verifier"_s), u"verifier-1"_s);
        QCOMPARE(tokenRequests[0].formValue(u"redirect_uri"_s), u"https://mail.example.com/auth/callback"_s);
        QVERIFY(!f.preferences->contains(u"ziloid_pending_verifier"_s));
        QVERIFY(!f.preferences->contains(u"ziloid_pending_state"_s));

        try {
            // The same parameters again: the state would still match, so it is the removal of the
            // pending values that makes this call fail. The unchanged request count below shows
            // that it stops before the token endpoint.
            awaitTask(f.ziloid->completeWebRedirect(parameters));
            QFAIL("the pending values are used once");
        } catch (const auth::AuthFailure& failure) {
            QCOMPARE(failure.message(), u"This sign-in link is no longer valid. Please start again."_s);
        }
        QCOMPARE(f.identity.requestsTo(kToken).size(), 1);
    }

    void completeWebRedirectWithOneValue() {
        Fixture f;
        // The verifier is missing, so the sign-in cannot be completed. The lone state must be
        // removed all the same, and the identity provider must not be contacted.
        f.preferences->setString(u"ziloid_pending_state"_s, u"state-1"_s);
        QVERIFY_THROWS_EXCEPTION(auth::AuthFailure, awaitTask(f.ziloid->completeWebRedirect({})));
        QVERIFY(!f.preferences->contains(u"ziloid_pending_state"_s));
        QVERIFY(f.identity.requests.isEmpty());
    }
};

// A core application is enough: it provides the event loop for sockets and timers, and the URL
// opener is an in-memory one that needs no desktop.
QTEST_GUILESS_MAIN(ZiloidSignInTest)
#include "tst_ziloid_sign_in.moc"
