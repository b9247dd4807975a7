// Sign-in from start to end against the reference service: the auth controller runs the real
// PKCE flow through the loopback server on its real ports, a scripted browser follows the
// authorize redirect (the service approves the seeded account at once), the code is redeemed,
// the account is fetched. Then a second start restores the stored session without the browser,
// and sign-out revokes the session at the service and clears the store.

#include "app/providers/auth_controller.h"
#include "await_task.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "devserver_process.h"
#include "scripted_browser.h"

#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kKey = "ziloid_session_v1";

// The client side of one program start: store, identity client, mail client and controller.
struct Client {
    std::shared_ptr<auth::TokenStore> store;
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::shared_ptr<api::MailApi> api;
    std::unique_ptr<AuthController> controller;

    Client(std::shared_ptr<platform::SecureStorage> storage, std::shared_ptr<platform::UrlOpener> opener,
           std::shared_ptr<platform::Preferences> preferences, const devtest::DevServer& server) {
        store = std::make_shared<auth::TokenStore>(storage);
        auth::ZiloidAuthOptions options;
        options.baseUrl = server.id;
        options.urlOpener = std::move(opener);
        options.preferences = std::move(preferences);
        options.signInTimeout = 20s;
        ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = QUrl(server.mail.toString() + u"/api/v1"_s);
        api = std::make_shared<api::MailApi>(ziloid, store, apiOptions);
        controller = std::make_unique<AuthController>(AuthController::Services{store, ziloid, api, [] {}});
    }

    bool settledIn(AuthState::Kind kind) {
        return QTest::qWaitFor([&] { return controller->state()->kind() == kind; }, 20000);
    }
};

}  // namespace

class SignInServiceTest : public QObject {
    Q_OBJECT

    devtest::DevServer server_;

private slots:
    void initTestCase() {
        QVERIFY2(server_.start({u"--seed"_s, u"demo"_s, u"--messages"_s, u"40"_s, u"--auto-approve"_s,
                                u"demo@zilo.test"_s}),
                 "zilo-devserver did not start");
    }

    void signInRestoreAndSignOut() {
        auto storage = std::make_shared<platform::MemorySecureStorage>();
        auto opener = std::make_shared<platform::MemoryUrlOpener>();
        auto preferences = std::make_shared<platform::MemoryPreferences>();
        ScriptedBrowser browser;
        browser.attach(*opener);

        // First start: nothing stored, so signed out; then sign in through the browser.
        auto first = std::make_unique<Client>(storage, opener, preferences, server_);
        QVERIFY(first->settledIn(AuthState::Kind::SignedOut));
        awaitTask(first->controller->signIn());
        QCOMPARE(first->controller->state()->kind(), AuthState::Kind::SignedIn);
        QCOMPARE(first->controller->account()->email, u"demo@zilo.test"_s);
        QCOMPARE(first->controller->account()->displayName, u"Alex Morgan"_s);

        QCOMPARE(opener->opened.size(), 1);
        const QUrl authorize = opener->opened[0];
        QCOMPARE(authorize.host(), server_.id.host());
        QCOMPARE(authorize.port(), server_.id.port());
        QVERIFY(browser.waitForPages(1));
        QCOMPARE(browser.pages[0].url.host(), u"127.0.0.1"_s);
        // The first of the registered loopback ports, or the next one when the first is busy:
        // 53682 lies in the system's range of ephemeral ports, so any connection on the machine
        // (another test's, a browser's) may hold it for a moment.
        QVERIFY2(QList<int>({53682, 53683, 53684}).contains(browser.pages[0].url.port()),
                 qPrintable(QString::number(browser.pages[0].url.port())));
        QCOMPARE(browser.pages[0].status, 200);
        QVERIFY(browser.pages[0].body.contains("Signed in"));

        QVERIFY(storage->entries.contains(kKey));
        const auto stored = awaitTask(first->store->read());
        QVERIFY(stored);
        QVERIFY2(!stored->accessToken.isEmpty(), "an access token is stored");
        const QStringList keys = QJsonDocument::fromJson(storage->entries.value(kKey).toUtf8()).object().keys();
        QVERIFY2(stored->refreshToken.has_value(), qPrintable(keys.join(u',')));
        const QString accessToken = stored->accessToken;
        first.reset();

        // Second start: the stored session is used; the browser is not asked again.
        auto second = std::make_unique<Client>(storage, opener, preferences, server_);
        QVERIFY(second->settledIn(AuthState::Kind::SignedIn));
        QCOMPARE(second->controller->account()->email, u"demo@zilo.test"_s);
        QCOMPARE(opener->opened.size(), 1);

        // Sign-out: the store is cleared and the old token no longer opens the mailbox.
        awaitTask(second->controller->signOut());
        QCOMPARE(second->controller->state()->kind(), AuthState::Kind::SignedOut);
        QVERIFY(!storage->entries.contains(kKey));
        const devtest::Reply me = server_.send("GET", QUrl(server_.mail.toString() + u"/api/v1/auth/me"_s), {},
                                               {{"Authorization", "Bearer " + accessToken.toUtf8()}});
        QCOMPARE(me.status, 401);
    }
};

QTEST_GUILESS_MAIN(SignInServiceTest)
#include "tst_sign_in_service.moc"
