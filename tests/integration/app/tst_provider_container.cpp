// The provider container against a scripted mail service and identity provider: the start on
// "/", the account only while signed in, and the sign-out reset after signOut and after a
// session-expired event on "/mail", which leaves no account data in any cell or family (late
// answers included), while other state changes reset nothing.

#include "app/providers/provider_container.h"
#include "await_task.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "scripted_browser.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"
#include "thread_names.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kMe = u"/api/v1/auth/me"_s;
const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada"})";
const QByteArray kFolders = R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":1,"unread":1}]})";
const QByteArray kPage =
    R"({"messages":[{"uid":7,"subject":"Ada's secret","from":{"name":"Ada","email":"ada@example.com"},"date":"2026-01-02T03:04:05Z","seen":false}],"total":1,"unread":1,"hasMore":false})";
const QByteArray kMessage =
    R"({"uid":7,"subject":"Ada's secret","from":{"name":"Ada","email":"ada@example.com"},"date":"2026-01-02T03:04:05Z","text":"body"})";

// Threads of this process that run a network manager's connections (the system keeps the first
// 15 bytes of a thread's name).
int networkThreads() {
    const QStringList names = threadNames();
    return int(std::count_if(names.begin(), names.end(),
                             [](const QString& name) { return name.startsWith(u"QNetworkAccessM"_s); }));
}

struct Fixture {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    std::shared_ptr<platform::MemoryUrlOpener> opener = std::make_shared<platform::MemoryUrlOpener>();
    ScriptedBrowser browser;
    // The user's cache folder (the local copy of the mailbox).
    QTemporaryDir cache;
    std::unique_ptr<ProviderContainer> container;
    QTemporaryDir data;

    explicit Fixture(bool storedSession) {
        if (!server.listen()) qFatal("no loopback port");
        browser.attach(*opener);
        approveSignInAtOnce(server);
        server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::empty(200));
        server.on("POST", u"/api/v1/auth/logout"_s, ScriptedReply::empty(204));
        server.on("GET", kMe, ScriptedReply::json(200, kAccount));
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kPage));
        server.on("GET", u"/api/v1/messages/INBOX/7"_s, ScriptedReply::json(200, kMessage));
        server.on("GET", u"/api/v1/search"_s, ScriptedReply::json(200, QByteArray(R"({"messages":[]})")));
        if (storedSession) {
            storeSession(*storage, u"stored-access"_s, u"stored-refresh"_s, 1h);
        }
        ProviderOptions options = ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = server.url(u"/api/v1"_s);
        options.identityBaseUrl = server.url();
        options.loopbackPorts = {0};
        options.signInTimeout = 5s;
        options.accountRetryDelay = 10ms;
        options.unsentDraftsFolder = data.filePath(u"unsent"_s);
        options.cacheFolder = cache.path();
        container = std::make_unique<ProviderContainer>(ProviderContainer::Services{storage, nullptr, preferences, opener},
                                                        options);
    }

    AuthState::Kind kind() { return container->authController()->state()->kind(); }
    bool settledIn(AuthState::Kind wanted) {
        return QTest::qWaitFor([&] { return kind() == wanted; }, 5000);
    }

    // Fills every cell and family with data of the signed-in account, and waits for the answers.
    void fillAccountData() {
        auto& c = *container;
        c.router()->go(u"/mail"_s);
        QVERIFY(QTest::qWaitFor([&] { return c.folders()->value<QList<domain::MailFolder>>() &&
                                             !c.folders()->value<QList<domain::MailFolder>>()->isEmpty(); }, 5000));
        MessageListController* list = c.data()->messageList(u"INBOX"_s);
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 1; }, 5000));
        AsyncValue* message = c.data()->message(MessageRef{u"INBOX"_s, 7, false});
        QVERIFY(QTest::qWaitFor([&] { return message->status() == app::LoadState::Ready; }, 5000));
        SearchQuery query{.text = u"secret"_s};
        AsyncValue* results = c.data()->searchResults(query);
        QVERIFY(QTest::qWaitFor([&] { return results->status() == app::LoadState::Ready; }, 5000));
        c.mailbox()->setSelectedFolder(u"Archive"_s);
        c.mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        c.mailbox()->setSearchQuery(query);
        domain::ComposeDraft draft;
        draft.subject = u"Re: Ada's secret"_s;
        c.mailbox()->setComposeDraft(draft);
        QCOMPARE(c.data()->messageListCount(), 1);
        QCOMPARE(c.data()->messageCount(), 1);
        QCOMPARE(c.data()->searchResultsCount(), 1);
        // What was shown is in the local copy on disk.
        c.mailboxCopy()->flush();
        const std::optional<MailboxSnapshot> copy = c.mailboxCopy()->readLatest();
        QVERIFY(copy);
        QVERIFY(copy->page(u"INBOX"_s));
    }

    // No data of any account left anywhere.
    void verifyNoAccountData(const QList<QPointer<QObject>>& oldEntries) {
        auto& c = *container;
        QCOMPARE(c.data()->messageListCount(), 0);
        QCOMPARE(c.data()->messageCount(), 0);
        QCOMPARE(c.data()->searchResultsCount(), 0);
        QCOMPARE(c.messageStore()->size(), 0);
        QCOMPARE(c.mailbox()->selectedFolder(), u"INBOX"_s);
        QVERIFY(!c.mailbox()->openMessage());
        QVERIFY(c.mailbox()->searchQuery() == SearchQuery{});
        QVERIFY(!c.mailbox()->composeDraft());
        QCOMPARE(c.folders()->status(), app::LoadState::Ready);
        QVERIFY(c.folders()->value<QList<domain::MailFolder>>()->isEmpty());
        QVERIFY(!c.account());
        // The local copy is gone from disk (nothing written afterwards either).
        c.mailboxCopy()->flush();
        QVERIFY(!QFileInfo::exists(cache.path() + u"/accounts"_s));
        QVERIFY(!c.mailboxCopy()->readLatest());
        // The discarded entries are gone, not just forgotten.
        QTRY_VERIFY(std::all_of(oldEntries.begin(), oldEntries.end(), [](const auto& p) { return p.isNull(); }));
        // A later read starts empty.
        MessageListController* fresh = c.data()->messageList(u"INBOX"_s);
        QCOMPARE(fresh->count(), 0);
        QVERIFY(fresh->loading());
    }

    QList<QPointer<QObject>> entries() {
        auto& c = *container;
        return {c.data()->messageList(u"INBOX"_s), c.data()->message(MessageRef{u"INBOX"_s, 7, false}),
                c.data()->searchResults(SearchQuery{.text = u"secret"_s})};
    }
};

}  // namespace

class ProviderContainerTest : public QObject {
    Q_OBJECT

private slots:
    // Once a test's container is gone, nothing of it runs on: requests still running were ended
    // as cancelled and the network managers' connection threads ended with the container; the
    // coroutines of those requests end in the next turns of the event loop and let go of the
    // services. Left waiting for answers, they had kept the threads running into the end of the
    // program, where one read memory that Qt Network's own teardown had freed. The threads are
    // looked for without turning the loop again, which would let the answers in and hide the fault.
    void cleanup() {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (!QFileInfo::exists(u"/proc/self/task"_s)) return;
        QElapsedTimer waited;
        waited.start();
        // A connection thread that was told to end may still be leaving when its manager is gone.
        while (networkThreads() > 0 && waited.elapsed() < 2000) QThread::msleep(5);
        QCOMPARE(networkThreads(), 0);
    }

    void startWithoutSessionGoesToSignIn() {
        Fixture f(false);
        // Nothing is made before it is read; the router's construction starts the restore.
        QCOMPARE(f.container->router()->location(), u"/"_s);
        QCOMPARE(f.kind(), AuthState::Kind::Unknown);
        QTRY_COMPARE(f.container->router()->location(), u"/sign-in"_s);
        QCOMPARE(f.server.requests.size(), 0);
    }

    void startWithSessionStaysOnSplash() {
        Fixture f(true);
        QCOMPARE(f.container->router()->route(), u"splash"_s);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        // "/" is not redirected when signed in: the splash moves on by itself.
        QCOMPARE(f.container->router()->route(), u"splash"_s);
        QCOMPARE(f.container->account()->email, u"ada@example.com"_s);
        QVERIFY(f.container->authController()->hasAccount());
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedIn);
    }

    void accountOnlyWhileSignedIn() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        QVERIFY(f.container->account());
        f.browser.load = false;  // the sign-in stays under way
        f.container->authController()->startSignIn();
        QCOMPARE(f.kind(), AuthState::Kind::SigningIn);
        QVERIFY(!f.container->account());
        QVERIFY(!f.container->authController()->hasAccount());
        // The attempt ends (by its time-out) before the container goes: an attempt still waiting
        // when the program ends is never freed, which the leak checker of the sanitizer run
        // rightly reports.
        QVERIFY(QTest::qWaitFor([&] { return f.kind() != AuthState::Kind::SigningIn; }, 15000));
        QCOMPARE(f.kind(), AuthState::Kind::SignedOut);
    }

    void signOutResetsEveryAccountCell() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.fillAccountData();
        if (QTest::currentTestFailed()) return;
        const auto old = f.entries();
        const auto foldersAsked = f.server.requestsTo(u"/api/v1/folders"_s).size();
        awaitTask(f.container->authController()->signOut());
        QCOMPARE(f.kind(), AuthState::Kind::SignedOut);
        QCOMPARE(f.container->router()->location(), u"/sign-in"_s);
        QVERIFY(f.storage->entries.isEmpty());
        f.verifyNoAccountData(old);
        // A plain sign-out: no folder list is asked for on the way out, so no refused request
        // turns it into an expired session.
        QTest::qWait(100);
        QCOMPARE(f.server.requestsTo(u"/api/v1/folders"_s).size(), foldersAsked);
        QCOMPARE(f.kind(), AuthState::Kind::SignedOut);
        QCOMPARE(f.container->authController()->messageText(), QString());
    }

    // What an open form holds that the service does not have, when the session ends: kept on
    // this computer if it ended by itself, and delivered at the next sign-in; a sign-out by the
    // user leaves nothing behind, not even a draft kept by an earlier run.
    void unsentDraftsFollowTheSessionEnd_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("the session expired") << true;
        QTest::newRow("signed out by the user") << false;
    }
    void unsentDraftsFollowTheSessionEnd() {
        QFETCH(bool, expired);
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray(R"({"folder":"Drafts","uid":31})")));
        const QString account = u"ada@example.com"_s;
        domain::ComposeDraft draft;
        draft.to = {u"bob@example.com"_s};
        draft.subject = u"Half written"_s;
        QObject form;
        f.container->draftSaves()->addForm(&form, [] { return true; }, [] {}, [&] {
            return std::optional<DraftSaves::Unsaved>(DraftSaves::Unsaved{account, draft});
        });
        UnsentDrafts* kept = f.container->unsentDrafts();
        if (!expired) {
            QVERIFY(kept->keep(account, draft));  // from an earlier run
            awaitTask(f.container->authController()->signOut());
            QCOMPARE(f.kind(), AuthState::Kind::SignedOut);
            QVERIFY(kept->of(account).isEmpty());
            QDirIterator files(f.data.path(), QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
            QCOMPARE(f.server.requestsTo(u"/api/v1/drafts"_s).size(), 0);
            return;
        }
        QTRY_COMPARE(f.container->folders()->status(), LoadState::Ready);
        f.server.enqueue("GET", u"/api/v1/folders"_s, ScriptedReply::json(401, QByteArray("{}")));
        f.server.enqueue("POST", u"/oauth/token"_s, ScriptedReply::json(400, QByteArray(R"({"error":"invalid_grant"})")));
        f.container->invalidateFolders();
        QTRY_COMPARE(f.kind(), AuthState::Kind::SignedOut);
        QCOMPARE(kept->of(account).size(), 1);
        QCOMPARE(kept->of(account).first().draft.subject, u"Half written"_s);
        QCOMPARE(f.server.requestsTo(u"/api/v1/drafts"_s).size(), 0);

        awaitTask(f.container->authController()->signIn());
        QCOMPARE(f.kind(), AuthState::Kind::SignedIn);
        QTRY_COMPARE(f.server.requestsTo(u"/api/v1/drafts"_s).size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(f.server.requestsTo(u"/api/v1/drafts"_s).first().body).object();
        QCOMPARE(body.value("subject"_L1).toString(), u"Half written"_s);
        QTRY_VERIFY(kept->of(account).isEmpty());
    }

    void sessionExpiryOnMailResetsEveryAccountCell() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.fillAccountData();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(f.container->router()->location(), u"/mail"_s);
        const auto old = f.entries();
        // The service refuses the session and the identity provider refuses the refresh (which
        // clears the store): the client announces the expiry.
        f.server.enqueue("GET", u"/api/v1/folders"_s, ScriptedReply::json(401, QByteArray("{}")));
        f.server.enqueue("POST", u"/oauth/token"_s, ScriptedReply::json(400, QByteArray(R"({"error":"invalid_grant"})")));
        f.container->invalidateFolders();
        QTRY_COMPARE(f.kind(), AuthState::Kind::SignedOut);
        QCOMPARE(f.container->authController()->messageText(), u"Your session expired. Sign in again."_s);
        QCOMPARE(f.container->router()->location(), u"/sign-in"_s);
        f.verifyNoAccountData(old);
    }

    // An answer that was under way when the account signed out goes nowhere.
    void lateAnswersDoNotRefillTheCells() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kPage).after(300ms));
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders).after(300ms));
        f.container->folders();
        QPointer<MessageListController> list = f.container->data()->messageList(u"INBOX"_s);
        QVERIFY(list->loading());
        awaitTask(f.container->authController()->signOut());
        QTest::qWait(500);
        QVERIFY(list.isNull());
        QCOMPARE(f.container->data()->messageListCount(), 0);
        QVERIFY(f.container->folders()->value<QList<domain::MailFolder>>()->isEmpty());
    }

    void otherStateChangesResetNothing() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.fillAccountData();
        if (QTest::currentTestFailed()) return;
        const auto old = f.entries();
        QList<AuthController::Kind> seen;
        connect(f.container->authController(), &AuthController::stateChanged, f.container.get(),
                [&] { seen.append(f.container->authController()->kind()); });
        awaitTask(f.container->authController()->signIn());
        QCOMPARE(seen, (QList<AuthController::Kind>{AuthController::Kind::SigningIn, AuthController::Kind::SignedIn}));
        QCOMPARE(f.container->data()->messageListCount(), 1);
        QCOMPARE(f.container->data()->messageCount(), 1);
        QCOMPARE(f.container->data()->searchResultsCount(), 1);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"Archive"_s);
        QVERIFY(f.container->mailbox()->openMessage());
        QCOMPARE(f.container->mailbox()->searchQuery().text, u"secret"_s);
        QVERIFY(f.container->mailbox()->composeDraft());
        QVERIFY(std::all_of(old.begin(), old.end(), [](const auto& p) { return !p.isNull(); }));
    }

    // An invalidation (a removed message, say) keeps the previous folder list on screen until
    // the new one arrives; a change of the auth state starts from loading.
    void invalidatedFoldersStayShownWhileTheyLoad() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        AsyncValue* folders = f.container->folders();
        QTRY_COMPARE(folders->status(), app::LoadState::Ready);
        f.server.enqueue("GET", u"/api/v1/folders"_s,
                         ScriptedReply::json(200, QByteArray(R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":9,"unread":5}]})")).after(200ms));
        QList<LoadState::Value> seen;
        const auto watch = connect(folders, &AsyncValue::changed, this, [&] { seen << folders->status(); });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        f.container->invalidateFolders();
        f.container->invalidateFolders();  // several make one fetch
        QTRY_VERIFY(folders->isReloading());
        QCOMPARE(folders->status(), app::LoadState::Ready);
        QCOMPARE(folders->value<QList<domain::MailFolder>>()->first().unread, 1);
        QTRY_VERIFY(!folders->isReloading());
        QCOMPARE(folders->status(), app::LoadState::Ready);
        QCOMPARE(folders->value<QList<domain::MailFolder>>()->first().unread, 5);
        QCOMPARE(seen, (QList<LoadState::Value>{app::LoadState::Ready}));
        int folderRequests = 0;
        for (const auto& r : f.server.requests) folderRequests += r.path == u"/api/v1/folders"_s ? 1 : 0;
        QCOMPARE(folderRequests, 2);
    }

    // The attachment bytes live only while someone holds them.
    void attachmentBytesAreDroppedWhenNobodyHoldsThem() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        f.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a1"_s, ScriptedReply::text(200, "bytes"));
        const AttachmentKey key{u"INBOX"_s, u"a1"_s, 7};
        auto held = f.container->data()->attachmentBytes(key);
        QCOMPARE(f.container->data()->attachmentBytes(key), held);
        QTRY_COMPARE(held->status(), app::LoadState::Ready);
        QCOMPARE(*held->value<QByteArray>(), QByteArray("bytes"));
        QCOMPARE(f.container->data()->attachmentBytesCount(), 1);
        QPointer<AsyncValue> watch(held.get());
        held.reset();
        QCOMPARE(f.container->data()->attachmentBytesCount(), 0);
        QTRY_VERIFY(watch.isNull());
    }

    // Messages read are kept for a return to them, but not without end: past the newest
    // kKeptMessages the least recently asked for go (a long day of reading must not grow the
    // process), never the open message.
    void readMessagesAreKeptWithinABound() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        auto& c = *f.container;
        const qsizetype kept = MailboxData::kKeptMessages;
        QHash<qint64, QPointer<AsyncValue>> entries;
        // Message 1 is open the whole time; message 2 is asked for again halfway.
        c.mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 1, false});
        for (qint64 uid = 1; uid <= kept + 10; ++uid) {
            entries.insert(uid, c.data()->message(MessageRef{u"INBOX"_s, uid, false}));
            if (uid == kept / 2) QCOMPARE(c.data()->message(MessageRef{u"INBOX"_s, 2, false}), entries.value(2).data());
        }
        QCOMPARE(c.data()->messageCount(), int(kept));
        QTRY_VERIFY(entries.value(3).isNull());  // the oldest not asked for again, gone
        QVERIFY(!entries.value(1).isNull());     // open
        QVERIFY(!entries.value(2).isNull());     // asked for again since
        QVERIFY(!entries.value(kept + 10).isNull());
        // A message asked for again after it went is loaded anew.
        AsyncValue* again = c.data()->message(MessageRef{u"INBOX"_s, 3, false});
        QVERIFY(again);
        QCOMPARE(c.data()->messageCount(), int(kept));
    }

    // Nor without end in bytes: once the bodies kept pass kKeptMessageCharacters, the least
    // recently asked for go, beyond the open message and the kSpareMessages asked for last (the
    // open one's neighbours, laid out ahead), whatever those weigh.
    void readMessagesAreKeptWithinABodyBound() {
        Fixture f(true);
        QVERIFY(f.settledIn(AuthState::Kind::SignedIn));
        auto& c = *f.container;
        const qsizetype spare = MailboxData::kSpareMessages;
        // Each body a little over a third of the bound: by weight alone, the open message and one
        // more would stay.
        const qint64 bodyCharacters = MailboxData::kKeptMessageCharacters / 3 + 1;
        const int count = int(spare) + 4;
        for (int uid = 1; uid <= count; ++uid) {
            QJsonObject message{{u"uid"_s, uid},
                                {u"subject"_s, u"Long read %1"_s.arg(uid)},
                                {u"from"_s, QJsonObject{{u"name"_s, u"Ada"_s}, {u"email"_s, u"ada@example.com"_s}}},
                                {u"date"_s, u"2026-01-02T03:04:05Z"_s},
                                {u"text"_s, QString(bodyCharacters, u'x')}};
            f.server.on("GET", u"/api/v1/messages/INBOX/%1"_s.arg(uid),
                        ScriptedReply::json(200, QJsonDocument(message).toJson(QJsonDocument::Compact)));
        }
        c.mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 1, false});
        QHash<int, QPointer<AsyncValue>> entries;
        for (int uid = 1; uid <= count; ++uid) {
            AsyncValue* entry = c.data()->message(MessageRef{u"INBOX"_s, uid, false});
            entries.insert(uid, entry);
            QTRY_COMPARE(entry->status(), app::LoadState::Ready);
        }
        // Asked for last: the open message, then the spare ones, newest last.
        QVERIFY(!entries.value(1).isNull());
        for (int uid = count - int(spare) + 1; uid <= count; ++uid) {
            QVERIFY2(!entries.value(uid).isNull(), qPrintable(QString::number(uid)));
        }
        // Between them, what passed the bound went, oldest first.
        for (int uid = 2; uid <= count - int(spare); ++uid) {
            QTRY_VERIFY2(entries.value(uid).isNull(), qPrintable(QString::number(uid)));
        }
        QCOMPARE(c.data()->messageCount(), 1 + int(spare));
    }
};

QTEST_GUILESS_MAIN(ProviderContainerTest)
#include "tst_provider_container.moc"
