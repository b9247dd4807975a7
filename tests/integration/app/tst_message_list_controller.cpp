// The list controller of one folder, with the message store and the mailbox actions, against a
// scripted mail service: the first state already loading, paging with its guards and offsets,
// optimistic removal with its rollback, silent star and read rollbacks, the unread counter,
// refresh keeping the rows on failure, overlapping refreshes answered out of order, and answers
// that arrive after the controller is gone.

#include "app/providers/message_list_controller.h"
#include "app/state/mail_actions.h"
#include "app/state/message_store.h"
#include "scripted_mail_api.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A page of summaries with uids from..from+count-1.
QByteArray page(int from, int count, qint64 total, qint64 unread, bool hasMore) {
    QJsonArray messages;
    for (int uid = from; uid < from + count; ++uid) {
        messages.append(QJsonObject{{u"uid"_s, uid}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"m%1"_s.arg(uid)},
                                    {u"seen"_s, uid % 2 == 0}, {u"flagged"_s, false}});
    }
    return QJsonDocument(QJsonObject{{u"messages"_s, messages}, {u"total"_s, total}, {u"unread"_s, unread},
                                     {u"hasMore"_s, hasMore}})
        .toJson(QJsonDocument::Compact);
}

// A page of summaries with these uids, in this order (odd uids unread), dated as the service
// dates them (a summary without a date is dated when it is read).
QByteArray pageOf(const QList<int>& uids, bool hasMore) {
    QJsonArray messages;
    for (int uid : uids) {
        messages.append(QJsonObject{{u"uid"_s, uid}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"m%1"_s.arg(uid)},
                                    {u"date"_s, u"2026-12-01T10:00:00Z"_s}, {u"seen"_s, uid % 2 == 0},
                                    {u"flagged"_s, false}});
    }
    return QJsonDocument(QJsonObject{{u"messages"_s, messages}, {u"total"_s, qint64(uids.size())}, {u"unread"_s, 1},
                                     {u"hasMore"_s, hasMore}})
        .toJson(QJsonDocument::Compact);
}

const QByteArray kRefused = R"({"error":{"message":"The service refused."}})";

struct Fixture : ScriptedMailApi {
    int folderInvalidations = 0;
    MessageStore store;
    MailActions actions{&store, [this] { return api; }, [this] { ++folderInvalidations; }};

    Fixture() : ScriptedMailApi(5s) {}
    std::unique_ptr<MessageListController> make(const QString& folder = u"INBOX"_s) {
        return std::make_unique<MessageListController>(folder, &store, [this] { return api; });
    }
    QList<QString> offsets() const {
        QList<QString> list;
        for (const auto& r : server.requests) {
            if (r.path == u"/api/v1/messages"_s) list << r.query.queryItemValue(u"offset"_s);
        }
        return list;
    }
};

bool settled(MessageListController& c) {
    return QTest::qWaitFor([&] { return !c.state().loading && !c.state().loadingMore; }, 5000);
}

QList<qint64> uids(const MessageListController& c) {
    QList<qint64> list;
    for (const auto& row : c.rows()) list << row->uid;
    return list;
}

}  // namespace

class MessageListControllerTest : public QObject {
    Q_OBJECT

private slots:
    void firstStateIsLoading() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 3, 3, 1, false)).after(50ms));
        auto c = f.make();
        QVERIFY(c->state().loading);
        QVERIFY(c->rows().isEmpty());
        QVERIFY(settled(*c));
        QCOMPARE(uids(*c), (QList<qint64>{1, 2, 3}));
        QCOMPARE(c->state().total, 3);
        QCOMPARE(c->state().unread, 1);
        QCOMPARE(f.server.requests[0].rawQuery, u"folder=INBOX&limit=50&offset=0"_s);
    }

    void emptyFolderHasNothingMore() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 0, 0, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        QCOMPARE(c->state().total, 0);
        awaitTask(c->loadMore());
        QCOMPARE(f.requestsTo(u"/api/v1/messages"_s), 1);
    }

    // Paging: one page at a time, from the number of rows loaded (removals included), appended
    // in order; counters stay those of the first page, less the messages removed.
    void pagingOffsetsAndGuard() {
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 50, 120, 7, true)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("POST", u"/api/v1/messages/INBOX/2/move"_s, ScriptedReply::empty(200));
        f.server.on("DELETE", u"/api/v1/messages/INBOX/3"_s, ScriptedReply::empty(204));
        f.server.on("DELETE", u"/api/v1/messages/INBOX/4"_s, ScriptedReply::empty(204));
        awaitTask(f.actions.remove({u"INBOX"_s, 2}, u"archive"_s));
        awaitTask(f.actions.remove({u"INBOX"_s, 3}, std::nullopt));
        awaitTask(f.actions.remove({u"INBOX"_s, 4}, std::nullopt));
        QCOMPARE(c->state().total, 117);
        QCOMPARE(f.folderInvalidations, 3);

        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(51, 50, 999, 99, true)).after(100ms));
        c->loadMore();
        QVERIFY(c->state().loadingMore);
        awaitTask(c->loadMore());  // a second call while the page loads asks for nothing
        QVERIFY(settled(*c));
        QCOMPARE(f.offsets(), (QList<QString>{u"0"_s, u"47"_s}));
        QCOMPARE(c->rows().size(), 97);
        QCOMPARE(c->rows()[47]->uid, 51);
        QCOMPARE(c->state().total, 117);
        QCOMPARE(c->state().unread, 6);  // uid 3 was unread when it was deleted

        // A failed page keeps hasMore, so the next scroll asks for the same offset again.
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(503, kRefused));
        awaitTask(c->loadMore());
        QVERIFY(c->state().hasMore);
        QCOMPARE(c->state().error, std::optional(u"The service refused."_s));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(101, 20, 999, 99, false)));
        awaitTask(c->loadMore());
        QCOMPARE(f.offsets().mid(2), (QList<QString>{u"97"_s, u"97"_s}));
        QVERIFY(!c->state().hasMore);
        awaitTask(c->loadMore());
        QCOMPARE(f.offsets().size(), 4);
    }

    void failedRemovePutsTheRowBack() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 3, 3, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("POST", u"/api/v1/messages/INBOX/2/move"_s, ScriptedReply::json(500, kRefused).after(50ms));
        auto removal = f.actions.remove({u"INBOX"_s, 2}, u"junk"_s);
        // Gone at once, before the service answers.
        QCOMPARE(uids(*c), (QList<qint64>{1, 3}));
        QCOMPARE(c->state().total, 2);
        awaitTask(std::move(removal));
        QCOMPARE(uids(*c), (QList<qint64>{1, 2, 3}));
        QCOMPARE(c->state().total, 3);
        QCOMPARE(c->state().error, std::optional(u"The service refused."_s));
        QCOMPARE(f.folderInvalidations, 0);
        QCOMPARE(f.server.requests.last().json().value(u"role"_s).toString(), u"junk"_s);
    }

    void removeKeepsTotalAtZero() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 1, 0, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("DELETE", u"/api/v1/messages/INBOX/1"_s, ScriptedReply::empty(204));
        awaitTask(f.actions.remove({u"INBOX"_s, 1}, std::nullopt));
        QCOMPARE(c->state().total, 0);
        QVERIFY(c->rows().isEmpty());
    }

    // A message that is not among the loaded rows (opened from search results) is still moved.
    void removeOfAnUnloadedMessage() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 2, 2, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("POST", u"/api/v1/messages/INBOX/77/move"_s, ScriptedReply::empty(200));
        awaitTask(f.actions.remove({u"INBOX"_s, 77}, u"archive"_s));
        QCOMPARE(f.requestsTo(u"/api/v1/messages/INBOX/77/move"_s), 1);
        QCOMPARE(uids(*c), (QList<qint64>{1, 2}));
        QCOMPARE(c->state().total, 2);
        QCOMPARE(f.folderInvalidations, 1);
    }

    void flagAndSeenChanges_data() {
        QTest::addColumn<QString>("kind");     // "star" or "read"
        QTest::addColumn<qint64>("uid");
        QTest::addColumn<bool>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("unreadAfter");
        // The first page reports 1 unread; uid 1 is unread, uid 2 read.
        QTest::newRow("star") << u"star"_s << qint64(1) << true << 204 << u"/api/v1/messages/INBOX/1/star"_s << qint64(1);
        QTest::newRow("unstar") << u"star"_s << qint64(1) << false << 204 << u"/api/v1/messages/INBOX/1/unstar"_s << qint64(1);
        QTest::newRow("star refused") << u"star"_s << qint64(1) << true << 500 << u"/api/v1/messages/INBOX/1/star"_s << qint64(1);
        QTest::newRow("read") << u"read"_s << qint64(1) << true << 204 << u"/api/v1/messages/INBOX/1/read"_s << qint64(0);
        QTest::newRow("unread") << u"read"_s << qint64(2) << false << 204 << u"/api/v1/messages/INBOX/2/unread"_s << qint64(2);
        // Marking an unread message unread again changes no counter.
        QTest::newRow("unread again") << u"read"_s << qint64(1) << false << 204 << u"/api/v1/messages/INBOX/1/unread"_s << qint64(1);
        QTest::newRow("read refused") << u"read"_s << qint64(1) << true << 500 << u"/api/v1/messages/INBOX/1/read"_s << qint64(1);
    }
    void flagAndSeenChanges() {
        QFETCH(QString, kind);
        QFETCH(qint64, uid);
        QFETCH(bool, value);
        QFETCH(int, status);
        QFETCH(QString, path);
        QFETCH(qint64, unreadAfter);
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 2, 2, 1, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("POST", path, (status == 204 ? ScriptedReply::empty(204) : ScriptedReply::json(status, kRefused)).after(50ms));
        const qsizetype index = uid - 1;
        auto field = [&] { return kind == u"star"_s ? c->rows()[index]->flagged : c->rows()[index]->seen; };
        const MessageKey key{u"INBOX"_s, uid};
        auto task = kind == u"star"_s ? f.actions.setFlagged(key, value) : f.actions.setSeen(key, value);
        QCOMPARE(field(), value);  // at once
        awaitTask(std::move(task));
        const QByteArray bodyless = f.server.requests.last().body;
        QVERIFY(bodyless.isEmpty());
        // Refused: set back to the opposite of the request, silently.
        QCOMPARE(field(), status == 204 ? value : !value);
        QCOMPARE(c->state().error, std::nullopt);
        QCOMPARE(c->state().unread, unreadAfter);
    }

    void unreadNeverBelowZero() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 2, 2, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("POST", u"/api/v1/messages/INBOX/1/read"_s, ScriptedReply::empty(204));
        awaitTask(f.actions.setSeen({u"INBOX"_s, 1}, true));
        QCOMPARE(c->state().unread, 0);
    }

    void refreshKeepsRowsOnFailure() {
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 3, 3, 0, false)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(503, kRefused).after(50ms));
        auto refresh = c->refresh();
        QVERIFY(c->state().loading);
        QCOMPARE(c->rows().size(), 3);  // still shown while it reloads
        awaitTask(std::move(refresh));
        QCOMPARE(uids(*c), (QList<qint64>{1, 2, 3}));
        QCOMPARE(c->state().error, std::optional(u"The service refused."_s));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(5, 1, 1, 0, false)));
        awaitTask(c->refresh());
        QCOMPARE(uids(*c), (QList<qint64>{5}));
        QCOMPARE(c->state().error, std::nullopt);
    }

    // Two refreshes overlap (a pull, then Ctrl+R) and their answers come in the opposite order:
    // the list shows the later refresh's answer, and a page asked for before it is dropped.
    void overlappingRefreshesAnsweredOutOfOrder() {
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 3, 3, 0, true)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(90, 2, 2, 0, true)).after(200ms));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(10, 4, 4, 1, false)).after(300ms));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(20, 1, 9, 9, false)).after(20ms));
        auto older = c->loadMore();  // answered after the first refresh began: dropped
        auto first = c->refresh();
        auto second = c->refresh();
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        awaitTask(std::move(older));
        QCOMPARE(uids(*c), (QList<qint64>{20}));
        QCOMPARE(c->state().total, 9);
        QVERIFY(!c->state().loading);
        QVERIFY(!c->state().loadingMore);
    }

    // The controller is dropped (a sign-out) while its requests are out: nothing applies later
    // and nothing crashes.
    // A background check merges the first page into the rows shown: new mail above them, what
    // left the first page's span taken out, the pages loaded below it kept; only mail newer than
    // everything seen before counts as arrived.
    void checkMergesTheFirstPage_data() {
        QTest::addColumn<QList<int>>("first");     // the first page (more follow when `second` is given)
        QTest::addColumn<QList<int>>("second");    // a further page loaded before the check
        QTest::addColumn<QList<int>>("checked");   // the first page the check gets
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("arrived");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("new mail") << QList<int>{5, 4, 3, 2, 1} << QList<int>{} << QList<int>{7, 6, 5, 4, 3, 2, 1}
                                  << QList<int>{7, 6, 5, 4, 3, 2, 1} << QList<int>{7, 6} << false;
        QTest::newRow("new mail, a second page kept")
            << QList<int>{10, 9, 8, 7, 6} << QList<int>{5, 4, 3, 2, 1} << QList<int>{12, 11, 10, 9, 8}
            << QList<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1} << QList<int>{12, 11} << false;
        QTest::newRow("gone from the first page") << QList<int>{5, 4, 3, 2, 1} << QList<int>{} << QList<int>{5, 4, 2, 1}
                                                  << QList<int>{5, 4, 2, 1} << QList<int>{} << false;
        QTest::newRow("one new, one gone") << QList<int>{5, 4, 3, 2, 1} << QList<int>{} << QList<int>{6, 5, 3, 2, 1}
                                           << QList<int>{6, 5, 3, 2, 1} << QList<int>{6} << false;
        // The page no longer reaches the rows shown: it replaces them, as a refresh would.
        QTest::newRow("a page of new mail only") << QList<int>{5, 4, 3} << QList<int>{} << QList<int>{20, 19, 18}
                                                 << QList<int>{20, 19, 18} << QList<int>{20, 19, 18} << false;
        // An older message put back into the folder is not new mail.
        QTest::newRow("an older message back") << QList<int>{9, 7, 5} << QList<int>{} << QList<int>{9, 8, 7, 5}
                                               << QList<int>{9, 8, 7, 5} << QList<int>{} << false;
    }
    void checkMergesTheFirstPage() {
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(QList<int>, checked);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, arrived);
        QFETCH(bool, hasMore);
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf(first, !second.isEmpty())));
        auto c = f.make();
        QVERIFY(settled(*c));
        QSignalSpy arrivals(c.get(), &MessageListController::arrived);
        if (!second.isEmpty()) {
            f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf(second, false)));
            awaitTask(c->loadMore());
        }
        QVERIFY(arrivals.isEmpty());  // the first loads found mail that was there already

        QSignalSpy changes(c.get(), &MessageListController::stateChanged);
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf(checked, false)).after(30ms));
        auto check = c->check();
        QVERIFY(!c->state().loading);  // nothing shows that a check runs
        QVERIFY(awaitTask(std::move(check)));
        QList<int> shown;
        for (const auto& row : c->rows()) shown << int(row->uid);
        QCOMPARE(shown, rows);
        QCOMPARE(c->state().hasMore, hasMore);
        QCOMPARE(c->state().total, qint64(checked.size()));
        QList<int> announced;
        for (const auto& signal : arrivals) {
            for (const auto& key : signal[0].value<QList<MessageKey>>()) announced << int(key.uid);
        }
        QCOMPARE(announced, arrived);
        QCOMPARE(changes.size(), 1);  // one new state, however much changed

        // The same page again changes nothing at all.
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf(checked, false)));
        QVERIFY(awaitTask(c->check()));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(arrivals.size(), arrived.isEmpty() ? 0 : 1);
    }

    // A failed check is silent: the rows, the counters and the error stay as they were. A
    // refresh running or started meanwhile wins, and a page loading when the rows change is
    // dropped (its offset no longer fits) and asked for again by the next scroll.
    void checkGivesWay() {
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({5, 4, 3, 2, 1}, true)));
        auto c = f.make();
        QVERIFY(settled(*c));
        QSignalSpy changes(c.get(), &MessageListController::stateChanged);

        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(503, kRefused));
        QVERIFY(!awaitTask(c->check()));
        QCOMPARE(changes.size(), 0);
        QVERIFY(!c->state().error);

        // A refresh under way: the check asks for nothing.
        const int before = f.requestsTo(u"/api/v1/messages"_s);
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({6, 5, 4, 3, 2}, true)).after(100ms));
        auto refresh = c->refresh();
        QVERIFY(awaitTask(c->check()));
        awaitTask(std::move(refresh));
        QCOMPARE(f.requestsTo(u"/api/v1/messages"_s), before + 1);

        // A refresh started while the check waits: the check's older answer is dropped.
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({99, 6, 5, 4, 3}, true)).after(200ms));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({7, 6, 5, 4, 3}, true)).after(10ms));
        auto check = c->check();
        QTest::qWait(50);
        awaitTask(c->refresh());
        QVERIFY(awaitTask(std::move(check)));
        QCOMPARE(c->rows().first()->uid, 7);

        // A page on its way when the check changes the rows is dropped.
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({2, 1}, false)).after(200ms));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageOf({8, 7, 6, 5, 4}, true)).after(10ms));
        auto more = c->loadMore();
        QVERIFY(c->state().loadingMore);
        QVERIFY(awaitTask(c->check()));
        QVERIFY(!c->state().loadingMore);
        awaitTask(std::move(more));
        QCOMPARE(c->rows().size(), 6);  // 8..3: the page for the old offset did not land
        QVERIFY(c->state().hasMore);
    }

    void lateAnswersAfterTheControllerIsGone() {
        Fixture f;
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(1, 3, 3, 1, true)));
        auto c = f.make();
        QVERIFY(settled(*c));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, page(4, 3, 3, 1, false)).after(100ms));
        f.server.on("POST", u"/api/v1/messages/INBOX/1/move"_s, ScriptedReply::json(500, kRefused).after(100ms));
        f.server.on("POST", u"/api/v1/messages/INBOX/2/star"_s, ScriptedReply::json(500, kRefused).after(100ms));
        c->loadMore();
        f.actions.remove({u"INBOX"_s, 1}, u"archive"_s);
        f.actions.setFlagged({u"INBOX"_s, 2}, true);
        c.reset();
        QTest::qWait(300);
        QCOMPARE(f.folderInvalidations, 0);
        QCOMPARE(f.server.requests.size(), 4);
    }
};

QTEST_GUILESS_MAIN(MessageListControllerTest)
#include "tst_message_list_controller.moc"
