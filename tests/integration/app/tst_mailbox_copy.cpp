// The local copy of the mailbox over its life, with the provider container against a scripted
// mail service whose answers come late (as a distant service's do): a start with a stored session
// shows the copy's rows before any answer, marked as the copy's, and the service's first page then
// replaces them; a missing, damaged, cut-short, old-format or misplaced copy is ignored (the
// skeleton shows, as without one) and a valid one is written after the answers; a copy of another
// account than the session's is dropped with everything of that account once the service names
// the account; sign-out deletes every copy; a disk that cannot take the copy leaves the last one
// whole and the mailbox as it is; and a change to a row of the copy made before the answer goes to
// the service only for a message the service still lists.

#include "message_page_json.h"
#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/auth/token_store.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kLate = 400ms;
const QString kInbox = u"INBOX"_s;

domain::MessageSummary summary(qint64 uid, bool seen = false) {
    domain::MessageSummary s;
    s.uid = uid;
    s.folder = kInbox;
    s.subject = u"Message %1"_s.arg(uid);
    s.from = {domain::MailAddress{u"sender%1@example.com"_s.arg(uid), u"Sender %1"_s.arg(uid)}};
    s.date = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC).addSecs(uid * 60);
    s.preview = u"Preview %1"_s.arg(uid);
    s.seen = seen;
    return s;
}

QByteArray pageJson(const QList<qint64>& uids, const QList<qint64>& seen = {}) {
    QList<domain::MessageSummary> rows;
    for (qint64 uid : uids) rows.append(summary(uid, seen.contains(uid)));
    return messagePageJson(rows, uids.size(), false);
}

const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":5,"unread":5},)"
    R"({"id":"Archive","name":"Archive","path":"Archive","role":"archive","total":0,"unread":0}]})";

MailboxSnapshot snapshotOf(const QString& email, const QList<qint64>& uids) {
    MailboxSnapshot s;
    s.account = {email, u"Someone"_s};
    domain::MailFolder inbox;
    inbox.name = inbox.path = kInbox;
    inbox.role = u"inbox"_s;
    inbox.total = uids.size();
    inbox.unread = uids.size();
    s.folders = {inbox};
    MailboxSnapshot::Page page;
    page.folder = kInbox;
    for (qint64 uid : uids) page.messages.append(summary(uid));
    page.total = uids.size();
    page.unread = uids.size();
    s.pages = {page};
    return s;
}

QList<qint64> uidsOf(const QList<SummaryRow>& rows) {
    QList<qint64> uids;
    for (const auto& row : rows) uids.append(row->uid);
    return uids;
}

QList<qint64> uidsOf(const MailboxSnapshot::Page* page) {
    QList<qint64> uids;
    if (page) {
        for (const auto& s : page->messages) uids.append(s.uid);
    }
    return uids;
}

// What lies in the account's copy file before the start.
enum class Disk { None, Valid, Damaged, CutShort, OldFormat, OtherAccountsInThisFolder, NotACopy };

struct Fixture {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    QTemporaryDir cache;
    std::unique_ptr<ProviderContainer> container;
    QString account = u"ada@example.com"_s;

    // The service knows account and answers every mailbox request kLate after it came.
    explicit Fixture(const QList<qint64>& serviceUids, const QList<qint64>& seen = {}) {
        if (!server.listen()) qFatal("no loopback port");
        server.on("GET", u"/api/v1/auth/me"_s,
                  ScriptedReply::json(200, QByteArray(R"({"email":"ada@example.com","displayName":"Ada"})")).after(kLate));
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders).after(kLate));
        server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageJson(serviceUids, seen)).after(kLate));
        server.on("POST", u"/api/v1/auth/logout"_s, ScriptedReply::empty(204));
        server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::empty(200));
        server.setFallback([](const RecordedRequest&) { return ScriptedReply::empty(204); });
        storeSession(*storage, u"stored-access"_s, u"stored-refresh"_s, 1h);
    }

    MailboxCopy files() const { return MailboxCopy(cache.path()); }

    void putOnDisk(const QString& folderOf, const QByteArray& bytes) const {
        const QString path = files().filePath(folderOf);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    void put(Disk disk, const QList<qint64>& copyUids) {
        QByteArray bytes = MailboxCopy::encode(snapshotOf(account, copyUids));
        switch (disk) {
        case Disk::None: return;
        case Disk::Valid: break;
        case Disk::Damaged: bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x01); break;
        case Disk::CutShort: bytes.chop(30); break;
        case Disk::OldFormat: bytes[11] = char(MailboxCopy::kFormatVersion + 7); break;
        case Disk::OtherAccountsInThisFolder: bytes = MailboxCopy::encode(snapshotOf(u"bob@example.com"_s, copyUids)); break;
        case Disk::NotACopy: bytes = "INBOX 5 4 3 2 1\n"; break;
        }
        putOnDisk(account, bytes);
    }

    void start() {
        ProviderOptions options = ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = server.url(u"/api/v1"_s);
        options.identityBaseUrl = server.url();
        options.cacheFolder = cache.path();
        container = std::make_unique<ProviderContainer>(
            ProviderContainer::Services{storage, nullptr, std::make_shared<platform::MemoryPreferences>(),
                                        std::make_shared<platform::MemoryUrlOpener>()},
            options);
        container->authController();
        // The account is asked for right after the stored session was read (and the copy with it).
        QVERIFY(QTest::qWaitFor([&] { return !server.requestsTo(u"/api/v1/auth/me"_s).isEmpty(); }, 5000));
    }

    MessageListController* inbox() { return container->data()->messageList(kInbox); }

    bool serviceListShown() {
        return QTest::qWaitFor([&] { return !inbox()->loading() && !inbox()->showingCopy(); }, 5000);
    }
    bool foldersLoaded() {
        return QTest::qWaitFor([&] {
            auto* folders = container->folders();
            const auto* list = folders->value<QList<domain::MailFolder>>();
            return list && list->size() == 2 && !folders->isReloading();
        }, 5000);
    }
};

}  // namespace

Q_DECLARE_METATYPE(Disk)

class MailboxCopyTest : public QObject {
    Q_OBJECT

private slots:
    void lifeCycle_data() {
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<QList<qint64>>("copyUids");
        QTest::addColumn<QList<qint64>>("serviceUids");
        QTest::addColumn<QList<qint64>>("serviceSeen");
        QTest::addColumn<QList<qint64>>("shownBeforeAnswer");

        const QList<qint64> copy{5, 4, 3, 2, 1};
        QTest::newRow("first start, no copy") << Disk::None << QList<qint64>{} << copy << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("copy, service the same") << Disk::Valid << copy << copy << QList<qint64>{} << copy;
        QTest::newRow("copy, a row changed") << Disk::Valid << copy << copy << QList<qint64>{4} << copy;
        QTest::newRow("copy, rows added and removed")
            << Disk::Valid << copy << QList<qint64>{7, 6, 5, 3, 1} << QList<qint64>{} << copy;
        QTest::newRow("damaged copy") << Disk::Damaged << copy << copy << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("copy cut short") << Disk::CutShort << copy << copy << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("old format") << Disk::OldFormat << copy << copy << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("another account's copy in this account's folder")
            << Disk::OtherAccountsInThisFolder << copy << copy << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("not a copy at all") << Disk::NotACopy << copy << copy << QList<qint64>{} << QList<qint64>{};
    }

    void lifeCycle() {
        QFETCH(Disk, disk);
        QFETCH(QList<qint64>, copyUids);
        QFETCH(QList<qint64>, serviceUids);
        QFETCH(QList<qint64>, serviceSeen);
        QFETCH(QList<qint64>, shownBeforeAnswer);
        Fixture f(serviceUids, serviceSeen);
        f.put(disk, copyUids);
        f.start();

        // Before any answer: the copy's rows and its folders, signed in as its account, or, without
        // a usable copy, the loading state of today (no rows, the splash's unknown state).
        MessageListController* inbox = f.inbox();
        QCOMPARE(uidsOf(inbox->rows()), shownBeforeAnswer);
        QVERIFY(inbox->loading());
        const bool fromCopy = !shownBeforeAnswer.isEmpty();
        QCOMPARE(inbox->showingCopy(), fromCopy);
        QCOMPARE(f.container->authController()->kind(),
                 fromCopy ? AuthController::Kind::SignedIn : AuthController::Kind::Unknown);
        const auto* folders = f.container->folders()->value<QList<domain::MailFolder>>();
        QCOMPARE(folders ? folders->size() : 0, fromCopy ? 1 : 0);
        QVERIFY(f.server.requestsTo(u"/api/v1/messages"_s).size() <= 1);

        // The service's page replaces the rows (the copy's mark goes with it)...
        QVERIFY(f.serviceListShown());
        QCOMPARE(uidsOf(inbox->rows()), serviceUids);
        for (const auto& row : inbox->rows()) QCOMPARE(row->seen, serviceSeen.contains(row->uid));
        QCOMPARE(f.container->authController()->kind(), AuthController::Kind::SignedIn);
        // The account's answer and the list's are independent requests: either may come first.
        QTRY_COMPARE(f.container->authController()->accountDisplayName(), u"Ada"_s);

        // ...and what the user now sees is the copy on disk, private to the user.
        QVERIFY(f.foldersLoaded());
        f.container->mailboxCopy()->flush();
        const std::optional<MailboxSnapshot> written = f.files().read(f.account);
        QVERIFY(written);
        QCOMPARE(written->account.displayName, u"Ada"_s);
        QCOMPARE(written->folders.size(), 2);
        QCOMPARE(uidsOf(written->page(kInbox)), serviceUids);
        const QFileInfo file(f.files().filePath(f.account));
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        const QFileInfo folder(file.absolutePath());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    // The one way the copy's account can be wrong: a copy of another account (one whose deletion
    // did not happen) while the stored session is someone else's. Its rows show until the service
    // names the account; then nothing of the copy's account is left, on disk or in memory.
    void copyOfAnotherAccountThanTheSession() {
        Fixture f({9, 8});
        f.putOnDisk(u"bob@example.com"_s, MailboxCopy::encode(snapshotOf(u"bob@example.com"_s, {3, 2, 1})));
        f.start();
        QCOMPARE(f.container->authController()->accountEmail(), u"bob@example.com"_s);
        QCOMPARE(uidsOf(f.inbox()->rows()), (QList<qint64>{3, 2, 1}));

        QTRY_COMPARE_WITH_TIMEOUT(f.container->authController()->accountEmail(), u"ada@example.com"_s, 5000);
        QVERIFY(!QFile::exists(f.files().filePath(u"bob@example.com"_s)));
        QVERIFY(f.serviceListShown());
        QCOMPARE(uidsOf(f.inbox()->rows()), (QList<qint64>{9, 8}));
        for (qint64 uid : {3, 2, 1}) QVERIFY(!f.container->messageStore()->contains({kInbox, uid}));
        QVERIFY(f.foldersLoaded());
        f.container->mailboxCopy()->flush();
        QVERIFY(!f.files().read(u"bob@example.com"_s));
        QCOMPARE(uidsOf(f.files().read(f.account)->page(kInbox)), (QList<qint64>{9, 8}));
    }

    // A start without the service (it answers every request with an error): the copy stays on
    // screen, signed in with the stored session, rather than the sign-in page of a start without
    // a copy; its folders stay too, and nothing of it is lost.
    void serviceUnreachableAtStart() {
        Fixture f({});
        const auto down = ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Down for maintenance."}})"));
        f.server.on("GET", u"/api/v1/auth/me"_s, down.after(kLate));
        f.server.on("GET", u"/api/v1/folders"_s, down);
        f.server.on("GET", u"/api/v1/messages"_s, down);
        f.put(Disk::Valid, {5, 4, 3});
        f.start();
        QTRY_VERIFY_WITH_TIMEOUT(!f.server.requestsTo(u"/api/v1/folders"_s).isEmpty(), 5000);
        QTest::qWait(int(kLate.count()) + 300);
        QCOMPARE(f.container->authController()->kind(), AuthController::Kind::SignedIn);
        QVERIFY(f.storage->entries.contains(QString::fromLatin1(auth::TokenStore::kKey)));
        MessageListController* inbox = f.inbox();
        QVERIFY(!inbox->loading());
        QCOMPARE(uidsOf(inbox->rows()), (QList<qint64>{5, 4, 3}));
        QVERIFY(inbox->showingCopy());
        QCOMPARE(f.container->folders()->status(), LoadState::Ready);
        QCOMPARE(f.container->folders()->value<QList<domain::MailFolder>>()->size(), 1);
        f.container->mailboxCopy()->flush();
        QCOMPARE(uidsOf(f.files().read(f.account)->page(kInbox)), (QList<qint64>{5, 4, 3}));
    }

    void signOutDeletesEveryCopy() {
        Fixture f({5, 4});
        f.putOnDisk(u"bob@example.com"_s, MailboxCopy::encode(snapshotOf(u"bob@example.com"_s, {1})));
        {
            // Bob's copy is an old one, left behind: Ada's is the one read.
            QFile old(f.files().filePath(u"bob@example.com"_s));
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        }
        f.put(Disk::Valid, {5, 4});
        f.start();
        QCOMPARE(f.container->authController()->accountEmail(), f.account);
        QVERIFY(f.serviceListShown());
        QVERIFY(f.foldersLoaded());
        // A write is waiting when the user signs out: it is not made afterwards either.
        f.container->mailboxCopy()->setDelay(50ms);
        f.container->invalidateFolders();
        QVERIFY(f.foldersLoaded());

        f.container->authController()->startSignOut();
        QTRY_COMPARE_WITH_TIMEOUT(f.container->authController()->kind(), AuthController::Kind::SignedOut, 5000);
        QTest::qWait(200);
        f.container->mailboxCopy()->flush();
        QVERIFY(!QDir(f.cache.path() + u"/accounts"_s).exists());
        QVERIFY(!f.container->mailboxCopy()->readLatest());
        // Nothing of the account in memory either: a list made now starts empty, not from a copy.
        QCOMPARE(f.container->messageStore()->size(), 0);
        MessageListController* fresh = f.inbox();
        QCOMPARE(fresh->count(), 0);
        QVERIFY(!fresh->showingCopy());
        QVERIFY(f.container->folders()->value<QList<domain::MailFolder>>()->isEmpty());
    }

    // A disk that cannot take the copy: the write fails, the copy of the last session stays whole
    // (it is replaced only by a complete new file), and the mailbox goes on as if nothing happened.
    void fullDiskWhenWriting() {
        Fixture f({7, 5, 4});
        f.put(Disk::Valid, {5, 4});
        const QByteArray before = [&] {
            QFile file(f.files().filePath(f.account));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());
        f.start();
        QSignalSpy written(f.container->mailboxCopy(), &MailboxCopy::written);

        // No file of this process may grow beyond 64 bytes (the write fails as on a full disk).
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        limit.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        QVERIFY(f.serviceListShown());
        QVERIFY(f.foldersLoaded());
        f.container->mailboxCopy()->flush();
        QTRY_VERIFY(!written.isEmpty());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        QVERIFY(std::all_of(written.cbegin(), written.cend(), [](const auto& args) { return !args.at(0).toBool(); }));

        QFile file(f.files().filePath(f.account));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(uidsOf(f.inbox()->rows()), (QList<qint64>{7, 5, 4}));

        // With room again, the next load writes the copy.
        f.inbox()->startRefresh();
        QVERIFY(f.serviceListShown());
        f.container->mailboxCopy()->flush();
        QTRY_VERIFY(!written.isEmpty() && written.last().at(0).toBool());
        QCOMPARE(uidsOf(f.files().read(f.account)->page(kInbox)), (QList<qint64>{7, 5, 4}));
    }

    // A change made to a row of the copy before the service's page came: it shows at once, waits
    // for the page, and goes to the service only when the page still lists the message (never for
    // a uid the service has dropped); for a message gone it is taken back without a word.
    void changeToARowOfTheCopy_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("uid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sent");

        QTest::newRow("star, message still there") << u"star"_s << qint64(5) << u"/api/v1/messages/INBOX/5/star"_s << true;
        QTest::newRow("star, message gone") << u"star"_s << qint64(4) << u"/api/v1/messages/INBOX/4/star"_s << false;
        QTest::newRow("read, message still there") << u"read"_s << qint64(3) << u"/api/v1/messages/INBOX/3/read"_s << true;
        QTest::newRow("archive, message still there") << u"archive"_s << qint64(3) << u"/api/v1/messages/INBOX/3/move"_s << true;
        QTest::newRow("archive, message gone") << u"archive"_s << qint64(4) << u"/api/v1/messages/INBOX/4/move"_s << false;
    }

    void changeToARowOfTheCopy() {
        QFETCH(QString, action);
        QFETCH(qint64, uid);
        QFETCH(QString, path);
        QFETCH(bool, sent);
        Fixture f({8, 5, 3});
        f.put(Disk::Valid, {5, 4, 3});
        f.start();
        MessageListController* inbox = f.inbox();
        QVERIFY(inbox->showingCopy());
        MailActions* actions = f.container->mailActions();
        const MessageKey key{kInbox, uid};
        if (action == u"star"_s) actions->setStarred(kInbox, uid, true);
        if (action == u"read"_s) actions->setRead(kInbox, uid, true);
        if (action == u"archive"_s) actions->archive(kInbox, uid);

        // At once on screen, nothing asked yet.
        if (action == u"star"_s) QVERIFY(f.container->messageStore()->row(key)->flagged);
        if (action == u"read"_s) QVERIFY(f.container->messageStore()->row(key)->seen);
        if (action == u"archive"_s) QCOMPARE(inbox->indexOf(uid), -1);
        QTest::qWait(100);
        QCOMPARE(f.server.requestsTo(path).size(), 0);

        QVERIFY(f.serviceListShown());
        QCOMPARE(uidsOf(inbox->rows()).contains(8), true);
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(f.server.requestsTo(path).size(), 1, 3000);
            if (action == u"star"_s) QTRY_VERIFY(f.container->messageStore()->row(key)->flagged);
            if (action == u"archive"_s) QCOMPARE(inbox->indexOf(uid), -1);
        } else {
            QTest::qWait(200);
            QCOMPARE(f.server.requestsTo(path).size(), 0);
            QCOMPARE(inbox->indexOf(uid), -1);
            QVERIFY(inbox->errorText().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(MailboxCopyTest)
#include "tst_mailbox_copy.moc"
