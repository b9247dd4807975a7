// The auth controller's states against a scripted mail service and identity provider: restore
// at start, sign-in with its account retry, failures, session expiry, sign-out, disposal.

#include "app/providers/auth_controller.h"
#include "await_task.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "scripted_browser.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Drives an auth controller over working token store, identity and mail clients, with in-memory
// storage, a scripted browser and one loopback server answering for both services. A test builds a
// Fixture, scripts the replies, calls start() and waits for settled() before it signs in, signs
// out or provokes an expiry. Replies and stored values have to be in place before start(), because
// the restore begins with the controller. State changes collect as short texts in the fixture's
// history, so a test can check the path taken and not just the final state.
constexpr auto kKey = "ziloid_session_v1";
const QString kMe = u"/api/v1/auth/me"_s;
const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada"})";

// A state as a short text, for comparing histories: "unknown", "signing-in", "in:ada@...",
// "out" or "out:message".
QString describe(const AuthStatePtr& s) {
    // The account is read only in the signed-in case, where one exists. A sign-out without a
    // message gives "out", while one with the message "x" gives "out:x", so quiet and explained
    // sign-outs compare as different.
    switch (s->kind()) {
    case AuthState::Kind::Unknown: return u"unknown"_s;
    case AuthState::Kind::SigningIn: return u"signing-in"_s;
    case AuthState::Kind::SignedIn: return u"in:"_s + s->account()->email;
    case AuthState::Kind::SignedOut: return s->message() ? u"out:"_s + *s->message() : u"out"_s;
    }
    // Reached only for a value outside the enumerators; the empty text matches no expected state.
    return {};
}

// The server is declared first and so destroyed last, after the clients that talk to it. Callbacks
// capture the fixture's address, so it must stay where it was built.
struct Fixture {
    ScriptedHttpServer server;  // mail service under /api/v1 and identity provider
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<auth::TokenStore> store;
    std::shared_ptr<platform::MemoryUrlOpener> opener = std::make_shared<platform::MemoryUrlOpener>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    ScriptedBrowser browser;
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::shared_ptr<api::MailApi> api;
    std::unique_ptr<AuthController> controller;
    QStringList history;
    // Counts calls of the callback given to the controller; sign-out must make exactly one.
    int foldersInvalidated = 0;

    // The defaults let a test name just what it changes. Designated initializers must follow this
    // declaration order, so storedSession comes before signInTimeout and offline.
    struct Setup {
        bool storedSession = false;
        std::chrono::milliseconds signInTimeout = 5s;
        bool offline = false;
    };

    // Builds everything except the controller, which leaves the test room to add replies and
    // preferences before start().
    explicit Fixture(Setup setup) {
        if (!server.listen()) qFatal("no loopback port");
        // Installed before the test body runs, so a test that needs another answer from the
        // authorize page registers its own handler afterwards.
        approveSignInAtOnce(server);
        browser.attach(*opener);
        // Written straight to the storage, before the token store exists, so the controller finds
        // it like a session left by an earlier run.
        if (setup.storedSession) {
            storeSession(*storage, u"stored-access"_s, std::nullopt, 1h);
        }
        // Offline means a port where nobody listens: connections fail instead of getting an error
        // reply. The scripted server still runs, so its request list can show that nothing reached
        // it.
        const QUrl base = setup.offline ? QUrl(u"http://127.0.0.1:%1"_s.arg(unusedLoopbackPort())) : server.url();
        store = std::make_shared<auth::TokenStore>(storage);
        auth::ZiloidAuthOptions options;
        options.baseUrl = base;
        options.urlOpener = opener;
        options.preferences = preferences;
        // Port 0 lets the system pick a free port for the browser's return, so the test depends on
        // no fixed port being free.
        options.loopbackPorts = {0};
        options.signInTimeout = setup.signInTimeout;
        ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = base.toString() + u"/api/v1"_s;
        api = std::make_shared<api::MailApi>(ziloid, store, apiOptions);
    }

    void start() {
        AuthController::Services services{store, ziloid, api, [this] { ++foldersInvalidated; }};
        controller = std::make_unique<AuthController>(services);
        // The initial state is recorded by hand, since the signal is not connected until the next
        // statement. That puts "unknown" first in the history.
        history.append(describe(controller->state()));
        // The handler reads the state back from the controller, so it relies on the new state
        // being set before the signal is emitted. With the controller as context, the connection
        // ends with it.
        QObject::connect(controller.get(), &AuthController::stateChanged, controller.get(),
                         [this] { history.append(describe(controller->state())); });
    }
    // Waits only for the state to leave Unknown, so it covers the restore and not a sign-in. After
    // 5 seconds it returns false, and the caller's QVERIFY reports the failure at its own line.
    bool settled() {
        return QTest::qWaitFor([&] { return controller->state()->kind() != AuthState::Kind::Unknown; }, 5000);
    }
    // Makes the mail client see a 401 with no session left: it announces the expiry.
    void provokeSessionExpiry() {
        server.enqueue("GET", u"/api/v1/folders"_s, ScriptedReply::json(401, QByteArray("{}")));
        // The session must be gone before the request is made, or the 401 would meet a client that
        // still holds one.
        awaitTask(store->clear());
        // The request may throw; its own error is dropped because the tests look at what the
        // controller makes of the announced expiry.
        try {
            awaitTask(api->folders());
        } catch (...) {
        }
    }
};

}  // namespace

class AuthControllerTest : public QObject {
    Q_OBJECT

private slots:
    // The exact history rules out a passing signing-in state, and the zero requests show that a
    // missing session is settled from storage alone.
    void restoreWithoutSession() {
        Fixture f({});
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.history, (QStringList{u"unknown"_s, u"out"_s}));
        QCOMPARE(f.server.requests.size(), 0);
    }

    void restoreWithSession_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("state");
        QTest::newRow("account fetched") << u"ok"_s << u"in:ada@example.com"_s;
        QTest::newRow("service fails") << u"500"_s << u"out"_s;
        QTest::newRow("offline") << u"offline"_s << u"out"_s;
    }
    // Both failures must end in a plain "out": a failed restore shows no message, unlike a failed
    // sign-in.
    void restoreWithSession() {
        QFETCH(QString, how);
        QFETCH(QString, state);
        Fixture f({.storedSession = true, .offline = how == u"offline"_s});
        f.server.on("GET", kMe, how == u"ok"_s ? ScriptedReply::json(200, kAccount) : ScriptedReply::empty(500));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.history, (QStringList{u"unknown"_s, state}));
        QVERIFY(f.storage->entries.contains(kKey));  // a failed check keeps the session for next time
        // Offline requests never reach the scripted server, so its list would be empty and index 0
        // out of range.
        if (how != u"offline"_s) {
            QCOMPARE(f.server.requestsTo(kMe)[0].header("Authorization"), std::optional(QByteArray("Bearer stored-access")));
        }
    }

    void signIn() {
        Fixture f({});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.start();
        QVERIFY(f.settled());
        awaitTask(f.controller->signIn());
        QCOMPARE(f.history, (QStringList{u"unknown"_s, u"out"_s, u"signing-in"_s, u"in:ada@example.com"_s}));
        QCOMPARE(f.controller->account()->displayName, u"Ada"_s);
        QCOMPARE(f.controller->kind(), AuthController::Kind::SignedIn);
        // The token is the one just obtained, which shows that the account is requested after the
        // browser sign-in has delivered its session.
        QCOMPARE(f.server.requestsTo(kMe)[0].header("Authorization"), std::optional(QByteArray("Bearer new-access")));
    }

    // The first account request after sign-in fails; the second, 700 ms later, succeeds.
    void signInRetriesTheAccountOnce() {
        Fixture f({});
        // Queued replies are used up in order: the first request gets the 503, the second the
        // account.
        f.server.enqueue("GET", kMe, ScriptedReply::empty(503));
        f.server.enqueue("GET", kMe, ScriptedReply::json(200, kAccount));
        f.start();
        QVERIFY(f.settled());
        QElapsedTimer clock;
        QList<qint64> at;
        // Set after the restore has settled and just before the sign-in, so the recorded times
        // belong to the sign-in's account requests.
        f.api->httpClient()->setSendObserver([&](const http::HttpRequest&) { at.append(clock.elapsed()); });
        clock.start();
        awaitTask(f.controller->signIn());
        QCOMPARE(describe(f.controller->state()), u"in:ada@example.com"_s);
        QCOMPARE(f.server.requestsTo(kMe).size(), 2);
        QCOMPARE(at.size(), 2);
        // The bound sits 10 ms under the 700 to tolerate timer rounding. There is no upper bound,
        // so a slow machine cannot fail the test; the measured gap is printed on failure.
        QVERIFY2(at[1] - at[0] >= 690, qPrintable(QString::number(at[1] - at[0])));
    }

    // A keyring locked at start: the sign-in screen, the stored session left where it is, and
    // restored once the keyring answers, by coming back to the window or by pressing sign-in,
    // without the browser. Pressing sign-in while it is still locked runs the browser sign-in,
    // which cannot store its session: the failure text, and no session kept in memory either.
    void lockedKeyringAtStart_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("unlocked, window again") << u"unlock, recheck"_s << QStringList{u"in:ada@example.com"_s};
        QTest::newRow("unlocked, sign-in pressed")
            << u"unlock, sign in"_s << QStringList{u"signing-in"_s, u"in:ada@example.com"_s};
        QTest::newRow("still locked, window again") << u"recheck"_s << QStringList{};
        QTest::newRow("still locked, sign-in pressed")
            << u"sign in"_s
            << QStringList{u"signing-in"_s, u"out:Something went wrong. Please try again."_s};
    }
    void lockedKeyringAtStart() {
        QFETCH(QString, then);
        QFETCH(QStringList, after);
        Fixture f({.storedSession = true});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        // Locked after the fixture has stored the session but before the controller first reads
        // it.
        f.storage->unavailable = true;
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.history, (QStringList{u"unknown"_s, u"out"_s}));
        // Tells this "out" apart from one where no session exists.
        QVERIFY(f.controller->storedSessionUnread());
        f.storage->unavailable = false;
        QVERIFY(f.storage->entries.contains(kKey));  // never discarded for being unreachable
        f.storage->unavailable = !then.startsWith(u"unlock"_s);
        if (then.endsWith(u"recheck"_s)) {
            f.controller->recheckStoredSession();
            // There is no task to await here, and in the locked case no change to wait for, so a
            // fixed pause gives an unwanted state time to appear.
            QTest::qWait(300);
        } else {
            awaitTask(f.controller->signIn());
        }
        QCOMPARE(f.history.mid(2), after);
        const bool browserUsed = !f.opener->opened.isEmpty();
        QCOMPARE(browserUsed, then == u"sign in"_s);
        if (then.startsWith(u"unlock"_s)) {
            // The old token proves that the stored session was restored and not replaced by a new
            // one.
            QCOMPARE(f.server.requestsTo(kMe)[0].header("Authorization"), std::optional(QByteArray("Bearer stored-access")));
            QVERIFY(!f.controller->storedSessionUnread());
        }
        if (then == u"sign in"_s) QVERIFY(!f.store->cached());  // the unstored session is not kept
    }

    void signInFailures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("state");
        // This text comes from the body of the service's 503 reply; the other two rows expect the
        // controller's own wording.
        QTest::newRow("account fails twice")
            << u"me 503"_s << u"out:Mailbox is being moved"_s;
        QTest::newRow("cancelled in the browser") << u"access_denied"_s << u"out:Sign-in was cancelled."_s;
        QTest::newRow("browser never returns") << u"timeout"_s << u"out:Sign-in timed out."_s;
    }
    void signInFailures() {
        QFETCH(QString, how);
        QFETCH(QString, state);
        Fixture f({.signInTimeout = 300ms});
        // A standing reply, so the retry fails as well. That retry comes 700 ms later, past the
        // 300 ms sign-in limit, yet the service's message is expected: the limit must not cut the
        // account request short.
        f.server.on("GET", kMe, ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Mailbox is being moved"}})")));
        // Plays a user who declines. The redirect address arrives percent-encoded and is fully
        // decoded to be usable as a URL again; the state value is sent back unchanged so that the
        // answer belongs to this sign-in.
        if (how == u"access_denied"_s) {
            f.server.on("GET", u"/oauth/authorize"_s, [](const RecordedRequest& r) {
                return ScriptedReply::redirect(QUrl(r.query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) +
                                                    u"?error=access_denied&state="_s + r.query.queryItemValue(u"state"_s)));
            });
        }
        // The browser is handed the page but does not load it, so no redirect comes back and the
        // time limit ends the sign-in.
        if (how == u"timeout"_s) f.browser.load = false;
        f.start();
        QVERIFY(f.settled());
        awaitTask(f.controller->signIn());
        QCOMPARE(f.history, (QStringList{u"unknown"_s, u"out"_s, u"signing-in"_s, state}));
        // mid(4) cuts the "out:" prefix: "out:Sign-in timed out." leaves "Sign-in timed out.".
        QCOMPARE(f.controller->messageText(), state.mid(4));
        QVERIFY(!f.controller->account());
    }

    void completeWebSignIn() {
        Fixture f({});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        // The values a sign-in begun earlier would have left behind. The pending state "s" equals
        // the one passed in below, which lets the code be accepted.
        f.preferences->setString(u"ziloid_pending_verifier"_s, u"v"_s);
        f.preferences->setString(u"ziloid_pending_state"_s, u"s"_s);
        f.start();
        QVERIFY(f.settled());
        awaitTask(f.controller->completeWebSignIn({{u"code"_s, u"c"_s}, {u"state"_s, u"s"_s}}));
        QCOMPARE(f.history.mid(2), (QStringList{u"signing-in"_s, u"in:ada@example.com"_s}));
        QVERIFY(f.opener->opened.isEmpty());  // no browser for this one
    }

    // Same parameters as the test above but nothing pending in the preferences, so the call passes
    // through signing-in and ends with a message instead of an account.
    void completeWebSignInWithoutPendingValues() {
        Fixture f({});
        f.start();
        QVERIFY(f.settled());
        awaitTask(f.controller->completeWebSignIn({{u"code"_s, u"c"_s}, {u"state"_s, u"s"_s}}));
        QCOMPARE(f.history.mid(2), (QStringList{u"signing-in"_s,
                                                u"out:This sign-in link is no longer valid. Please start again."_s}));
    }

    // An expiry during sign-in shows at once; the sign-in's own result follows when it ends.
    void sessionExpiresDuringSignIn() {
        Fixture f({.signInTimeout = 400ms});
        // Keeps the sign-in waiting for its 400 ms limit, which is the window in which the expiry
        // has to arrive.
        f.browser.load = false;
        f.start();
        QVERIFY(f.settled());
        // The task runs up to its first suspension before returning, so the state can be checked
        // at once without waiting.
        QCoro::Task<> running = f.controller->signIn();
        QCOMPARE(describe(f.controller->state()), u"signing-in"_s);
        f.provokeSessionExpiry();
        QTRY_COMPARE(describe(f.controller->state()), u"out:"_s + AuthController::kSessionExpired);
        QVERIFY(!f.controller->account());
        // Awaited to the end both for the last history entry and so that the coroutine does not
        // outlive the fixture.
        awaitTask(std::move(running));
        QCOMPARE(f.history, (QStringList{u"unknown"_s, u"out"_s, u"signing-in"_s,
                                         u"out:"_s + AuthController::kSessionExpired, u"out:Sign-in timed out."_s}));
    }

    // The account belongs to AuthSignedIn only: none while a new sign-in runs.
    void noAccountWhileSigningIn() {
        Fixture f({.storedSession = true, .signInTimeout = 200ms});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.browser.load = false;
        f.start();
        QVERIFY(f.settled());
        QVERIFY(f.controller->account());
        // Started from a signed-in state, so an account exists that has to disappear as soon as
        // signing-in begins.
        QCoro::Task<> running = f.controller->signIn();
        QCOMPARE(f.controller->kind(), AuthController::Kind::SigningIn);
        QVERIFY(!f.controller->account());
        QCOMPARE(f.controller->accountEmail(), QString());
        awaitTask(std::move(running));
    }

    void sessionExpiresWhileSignedIn() {
        Fixture f({.storedSession = true});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(describe(f.controller->state()), u"in:ada@example.com"_s);
        f.provokeSessionExpiry();
        QTRY_COMPARE(describe(f.controller->state()), u"out:"_s + AuthController::kSessionExpired);
        QVERIFY(!f.controller->account());
    }

    void eventsAfterDisposeChangeNothing() {
        Fixture f({.storedSession = true});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.start();
        QVERIFY(f.settled());
        f.controller->dispose();
        f.provokeSessionExpiry();
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // late notification time to arrive.
        QTest::qWait(50);
        QCOMPARE(describe(f.controller->state()), u"in:ada@example.com"_s);
        // The two entries are "unknown" and the restored account. A third would mean a signal was
        // emitted after disposal, even with an unchanged state.
        QCOMPARE(f.history.size(), 2);
    }

    void signOut_data() {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("offline") << true;
    }
    // In the offline case the restore has already ended in "out" with the session still stored, so
    // the state alone proves little: the removed entry and the single folder invalidation show
    // that sign-out did its local work without the service.
    void signOut() {
        QFETCH(bool, offline);
        Fixture f({.storedSession = true, .offline = offline});
        f.server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        f.server.on("POST", u"/api/v1/auth/logout"_s, ScriptedReply::empty(204));
        f.server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::empty(200));
        f.start();
        QVERIFY(f.settled());
        awaitTask(f.controller->signOut());
        QCOMPARE(describe(f.controller->state()), u"out"_s);
        QCOMPARE(f.foldersInvalidated, 1);
        QVERIFY(!f.storage->entries.contains(kKey));
        QCOMPARE(f.server.requestsTo(u"/oauth/token/revoke"_s).size(), offline ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(AuthControllerTest)
#include "tst_auth_controller.moc"
