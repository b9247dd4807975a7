// One message, shown in several places at once: a folder's list, a search result, the reader and
// the sidebar's counters. A change made in one place (a row or its menu, a search result, the
// reader) shows at once in every other, and a refusal of the service puts it back everywhere.
// Runs the provider container against a scripted mail service, signed in with a stored session.

#include "app/providers/provider_container.h"
#include "await_task.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "features/mail/message_list.h"
#include "features/mail/message_reader.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada"})";
// The inbox's unread count of 2 matches the two unread summaries in kPage. The fixture waits for
// this number, and Shown starts from it.
const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":3,"unread":2},)"
    R"({"id":"Archive","name":"Archive","path":"Archive","role":"archive","total":0,"unread":0}]})";
// uid 1 and 2 unread, 3 read; none starred.
QByteArray summary(int uid, bool seen) {
    // arg() replaces all places of the lowest marker, so the first call fills both %1 (uid and
    // subject) and the second is left with %2. summary(2, false) gives subject "m2" and seen
    // false.
    return u"{\"uid\":%1,\"folder\":\"INBOX\",\"subject\":\"m%1\",\"from\":{\"name\":\"Ada\",\"email\":\"ada@example.com\"},"
           "\"date\":\"2026-01-02T03:04:05Z\",\"seen\":%2,\"flagged\":false}"_s.arg(uid).arg(seen ? u"true"_s : u"false"_s)
        .toUtf8();
}
const QByteArray kPage = "{\"messages\":[" + summary(1, false) + "," + summary(2, false) + "," + summary(3, true) +
                         "],\"total\":3,\"unread\":2,\"hasMore\":false}";
// uid 1 is left out of the results, so observe() would report a mismatch for it. The cases below
// use uids 2 and 3, which are in both lists.
const QByteArray kResults = "{\"messages\":[" + summary(2, false) + "," + summary(3, true) + "]}";
QByteArray message(int uid, bool seen) {
    QByteArray m = summary(uid, seen);
    // Drops the closing brace so that the text field can be added to the same object:
    // ...,"flagged":false} becomes ...,"flagged":false,"text":"body"}.
    m.chop(1);
    return m + ",\"text\":\"body\"}";
}
const QByteArray kRefused = R"({"error":{"message":"The service refused."}})";

// Members are destroyed in reverse order: the reader and the result rows go before the container
// whose parts they were given, and the server goes last. list and results are plain pointers
// obtained from the container's data, and the fixture does not delete them.
struct Fixture {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::unique_ptr<ProviderContainer> container;
    MessageListController* list = nullptr;
    AsyncValue* results = nullptr;
    std::unique_ptr<features::MessageListModel> resultRows;
    std::unique_ptr<features::ReaderLogic> reader;

    explicit Fixture(int openUid) {
        if (!server.listen()) qFatal("no loopback port");
        // The routes are scripted before the container exists, so its first requests already find
        // their answers.
        server.on("GET", u"/api/v1/auth/me"_s, ScriptedReply::json(200, kAccount));
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kPage));
        server.on("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kResults));
        for (int uid = 1; uid <= 3; ++uid) {
            // The full message repeats the seen flag of its summary (uid 3 read, 1 and 2 unread),
            // so opening one brings no contradicting state.
            server.on("GET", u"/api/v1/messages/INBOX/%1"_s.arg(uid), ScriptedReply::json(200, message(uid, uid == 3)));
        }
        // Must come before the container is built, because the container receives this same
        // storage and has to start signed in.
        storeSession(*storage, u"stored-access"_s, u"stored-refresh"_s, 1h);
        ProviderOptions options = ProviderOptions::fromBuildSettings();
        // The mail address includes /api/v1 and the identity address does not, which is why the
        // paths scripted above are written in full.
        options.mailApiBaseUrl = server.url(u"/api/v1"_s);
        options.identityBaseUrl = server.url();
        options.loopbackPorts = {0};
        container = std::make_unique<ProviderContainer>(
            ProviderContainer::Services{storage, nullptr, std::make_shared<platform::MemoryPreferences>(),
                                        std::make_shared<platform::MemoryUrlOpener>()},
            options);
        auto& c = *container;
        c.router()->go(u"/mail"_s);
        // inboxUnread() gives -1 until the folders have loaded, so this wait cannot end early on a
        // missing list.
        QVERIFY(QTest::qWaitFor([&] { return inboxUnread() == 2; }, 5000));
        list = c.data()->messageList(u"INBOX"_s);
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 3; }, 5000));
        // One query object goes to both the mailbox and the results provider, so the two are about
        // the same search.
        const SearchQuery query{.text = u"m"_s};
        c.mailbox()->setSearchQuery(query);
        results = c.data()->searchResults(query);
        resultRows = std::make_unique<features::MessageListModel>();
        // The result rows get the container's own message store, not a separate one. The tests
        // expect changes to appear in them with no new search.
        resultRows->setStore(c.messageStore());
        resultRows->setResults(results);
        QVERIFY(QTest::qWaitFor([&] { return resultRows->count() == 2; }, 5000));
        reader = std::make_unique<features::ReaderLogic>(features::ReaderLogic::Deps{
            c.mailbox(), c.data(), c.messageStore(), c.mailActions(), c.folders(), c.settingsController(),
            c.authController(), c.notices(), c.router(), c.mailApi(), c.urlOpener(), c.wellKnownFolders()});
        // The message is opened once the reader exists, and the wait for Ready below matters
        // because observe() skips the star check in any other state.
        c.mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, openUid, false});
        QVERIFY(QTest::qWaitFor([&] { return reader->status() == app::LoadState::Ready; }, 5000));
    }

    // Returns -1 both while no folder list is available and when it has no INBOX, a value that no
    // expected count uses.
    qint64 inboxUnread() const {
        const auto* folders = container->folders()->value<QList<domain::MailFolder>>();
        if (!folders) return -1;
        for (const auto& f : *folders) {
            if (f.path == u"INBOX"_s) return f.unread;
        }
        return -1;
    }
    // Null means the message is not among the loaded rows, which is what an archived message
    // should give.
    SummaryRow row(qint64 uid) const {
        for (const auto& r : list->rows()) {
            if (r->uid == uid) return r;
        }
        return nullptr;
    }
    // The search result of uid as its list shows it: present, starred, read.
    std::optional<std::pair<bool, bool>> result(qint64 uid) const {
        // Reads through the model's roles, as a view would, so a model that fails to follow the
        // store is noticed.
        for (int i = 0; i < resultRows->rowCount(); ++i) {
            const QModelIndex index = resultRows->index(i);
            if (resultRows->data(index, features::MessageListModel::UidRole).toLongLong() != uid) continue;
            return std::pair{resultRows->data(index, features::MessageListModel::FlaggedRole).toBool(),
                             resultRows->data(index, features::MessageListModel::SeenRole).toBool()};
        }
        return std::nullopt;
    }
};

// What every place shows of one message.
struct Shown {
    bool inList = true;
    bool starred = false;
    bool read = false;
    qint64 inboxUnread = 2;
    // Compares all four fields, so one QCOMPARE checks everything that is shown of a message.
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Gathers what the places show into one value. When they disagree it returns a marker instead,
// -99, -98 or -97 in the counter, which equals no expected state and tells in the failure output
// which check broke.
Shown observe(const Fixture& f, qint64 uid, bool withReader) {
    Shown s;
    const SummaryRow row = f.row(uid);
    const auto result = f.result(uid);
    s.inList = row != nullptr;
    // The list's row and the search result must agree on everything.
    if (row && result) {
        if (row->flagged != result->first || row->seen != result->second) return Shown{false, true, true, -99};
    } else if (bool(row) != bool(result)) {
        // One list has the message and the other does not, as when an archived message would stay
        // behind in the search results.
        return Shown{false, true, true, -98};
    }
    // Without a row both flags stay false. That is why the archive cases expect starred and read
    // to be false.
    s.starred = row && row->flagged;
    s.read = row && row->seen;
    // The open reader's star follows too.
    if (withReader && f.reader->status() == app::LoadState::Ready && f.reader->flagged() != s.starred) return Shown{false, false, false, -97};
    s.inboxUnread = f.inboxUnread();
    return s;
}

}  // namespace

class MailboxStoreTest : public QObject {
    Q_OBJECT

private slots:
    void changeShowsEverywhere_data() {
        QTest::addColumn<QString>("place");  // where the change is made
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("uid");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");  // the service's answer
        QTest::addColumn<bool>("inList");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("unread");  // the inbox's counter in the sidebar, while on its way

        const QString star = u"/api/v1/messages/INBOX/2/star"_s;
        // Seven changes, once accepted and once refused, make fourteen cases. The expected columns
        // are the same for both answers, because they describe the moment before the service
        // replies.
        for (int status : {204, 500}) {
            const char* how = status == 204 ? "" : ", refused";
            // The row's star button, its menu and a search result all call the same action.
            QTest::addRow("star from a row%s", how) << u"actions"_s << u"star"_s << qint64(2) << star << status << true << true << false << qint64(2);
            QTest::addRow("star from the reader%s", how) << u"reader"_s << u"star"_s << qint64(2) << star << status << true << true << false << qint64(2);
            QTest::addRow("read from a row menu%s", how) << u"actions"_s << u"read"_s << qint64(2) << u"/api/v1/messages/INBOX/2/read"_s << status << true << false << true << qint64(1);
            // uid 3 starts read, so marking it unread raises the counter from 2 to 3. Reading or
            // archiving the unread uid 2 lowers it from 2 to 1.
            QTest::addRow("unread from a search result%s", how) << u"actions"_s << u"unread"_s << qint64(3) << u"/api/v1/messages/INBOX/3/unread"_s << status << true << false << false << qint64(3);
            QTest::addRow("unread from the reader%s", how) << u"reader"_s << u"unread"_s << qint64(3) << u"/api/v1/messages/INBOX/3/unread"_s << status << true << false << false << qint64(3);
            QTest::addRow("archive from a row menu%s", how) << u"actions"_s << u"archive"_s << qint64(2) << u"/api/v1/messages/INBOX/2/move"_s << status << false << false << false << qint64(1);
            QTest::addRow("archive from the reader%s", how) << u"reader"_s << u"archive"_s << qint64(2) << u"/api/v1/messages/INBOX/2/move"_s << status << false << false << false << qint64(1);
        }
    }
    void changeShowsEverywhere() {
        QFETCH(QString, place);
        QFETCH(QString, change);
        QFETCH(qint64, uid);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, inList);
        QFETCH(bool, starred);
        QFETCH(bool, read);
        QFETCH(qint64, unread);
        Fixture f{int(uid)};
        const Shown before = observe(f, uid, true);
        // Also proves that opening the message did not mark it read: uid 2 must still be unread
        // here, with the counter at 2.
        QCOMPARE(before, (Shown{true, false, uid == 3, 2}));
        // The delay of 100 ms leaves time to look at the state before the answer arrives.
        f.server.on("POST", path,
                    (status == 204 ? ScriptedReply::empty(204) : ScriptedReply::json(status, kRefused)).after(100ms));

        MailActions* actions = f.container->mailActions();
        if (place == u"reader"_s) {
            if (change == u"star"_s) f.reader->toggleStar();
            if (change == u"unread"_s) f.reader->markUnread();
            if (change == u"archive"_s) f.reader->archive();
        } else {
            if (change == u"star"_s) actions->toggleStar(u"INBOX"_s, uid);
            if (change == u"read"_s) actions->setRead(u"INBOX"_s, uid, true);
            if (change == u"unread"_s) actions->setRead(u"INBOX"_s, uid, false);
            if (change == u"archive"_s) actions->archive(u"INBOX"_s, uid);
        }
        // At once, everywhere, before the service answers.
        const bool readerStaysOpen = !(place == u"reader"_s && change != u"star"_s);
        // Nothing has waited since the action was called, so the change must have been applied
        // within the call itself.
        QCOMPARE(observe(f, uid, readerStaysOpen), (Shown{inList, starred, read, unread}));
        if (change == u"archive"_s) QCOMPARE(f.list->total(), 2);

        QVERIFY(QTest::qWaitFor([&] { return f.server.requestsTo(path).size() == 1; }, 5000));
        if (status == 204) {
            // Waits well past the delayed answer, so that a wrong rollback would show. The unread
            // counter is not compared here: the scripted folders still say 2, and loading them
            // again would bring that back.
            QTest::qWait(300);
            QCOMPARE(observe(f, uid, readerStaysOpen).inList, inList);
            QCOMPARE(observe(f, uid, readerStaysOpen).starred, starred);
            QCOMPARE(observe(f, uid, readerStaysOpen).read, read);
            QCOMPARE(f.list->errorText(), QString());
        } else {
            // Put back everywhere, the counters too; a refused removal says why in the list.
            QTRY_COMPARE(observe(f, uid, readerStaysOpen), before);
            QCOMPARE(f.list->total(), 3);
            // A refused star or read change is undone silently; a refused archive leaves the
            // service's message.
            QCOMPARE(f.list->errorText(), change == u"archive"_s ? u"The service refused."_s : QString());
        }
    }

    // A refresh that answers while a star is on its way does not take the star away; the
    // service's word on other fields still comes through.
    void refreshUnderAChangeOnItsWay() {
        Fixture f(2);
        // Slower than the refresh, so the star is still unanswered when the new page is applied.
        f.server.on("POST", u"/api/v1/messages/INBOX/2/star"_s, ScriptedReply::empty(204).after(300ms));
        QByteArray later = kPage;
        // Only the subject of uid 2 changes. Its flagged field stays false, so the page
        // contradicts the star on its way.
        later.replace("\"subject\":\"m2\"", "\"subject\":\"m2 (edited)\"");
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, later));
        auto starring = f.container->mailActions()->setFlagged({u"INBOX"_s, 2}, true);
        awaitTask(f.list->refresh());
        // Shows that the new page really was applied; otherwise the star checks below would pass
        // even if the refresh did nothing.
        QCOMPARE(f.row(2)->subject, u"m2 (edited)"_s);
        QVERIFY(f.row(2)->flagged);
        QVERIFY(f.reader->flagged());
        QCOMPARE(f.result(2)->first, true);
        QVERIFY(awaitTask(std::move(starring)));
        // The star also has to outlast the end of its request, although the last page loaded said
        // false.
        QVERIFY(f.row(2)->flagged);
    }
};

// Creates the application object whose event loop the waits above depend on, then runs the private
// slots, changeShowsEverywhere once per row of its _data slot.
QTEST_MAIN(MailboxStoreTest)
#include "tst_mailbox_store.moc"
