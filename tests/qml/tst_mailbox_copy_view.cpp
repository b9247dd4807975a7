// The mailbox started from the local copy of the last session, in a real (offscreen) window
// against a scripted mail service that answers late: the copy's rows are on screen before any
// answer, with a thin progress bar over the list (announced as "Refreshing messages") that moves no
// row; when the service's first page comes (a new message at the top, one gone below the rows in
// sight, one read elsewhere) the list changes row by row: no reset, the row the user chose stays
// chosen and the rows in sight stay where they are. Screenshots go to $ZILO_SCREENSHOTS.

#include "message_page_json.h"
#include "features/mail/message_list.h"
#include "scripted_app_view.h"

#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

domain::MessageSummary summary(qint64 uid, bool seen) {
    domain::MessageSummary s;
    s.uid = uid;
    s.folder = u"INBOX"_s;
    s.subject = u"Quarterly notes %1"_s.arg(uid);
    s.from = {domain::MailAddress{u"writer%1@example.com"_s.arg(uid), u"Writer %1"_s.arg(uid)}};
    s.date = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(uid * 3600);
    s.preview = u"What we agreed on, and what is left to do"_s;
    s.seen = seen;
    return s;
}

QByteArray pageJson(const QList<qint64>& uids, const QList<qint64>& seen) {
    QList<domain::MessageSummary> rows;
    for (qint64 uid : uids) rows.append(summary(uid, seen.contains(uid)));
    return messagePageJson(rows, 400, true);
}

const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":400,"unread":50}]})";

struct Fixture : ScriptedAppView {
    QTemporaryDir cache;
    explicit Fixture(const QString& folder)
        : ScriptedAppView(R"({"email":"ada@example.com","displayName":"Ada"})",
                          [&folder](ProviderOptions& o) { o.cacheFolder = folder; }) {}
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("ZILO_SCREENSHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        view->grabWindow().save(dir + u"/"_s + name + u".png"_s);
    }
};

qint64 uidAt(QQuickItem* list, qreal y) {
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, y));
    return row ? row->property("uid").toLongLong() : -1;
}

}  // namespace

class MailboxCopyViewTest : public QObject {
    Q_OBJECT

private slots:
    void copyThenServiceKeepsSelectionAndScroll() {
        QTemporaryDir cache;
        // The copy: the 50 newest of the inbox, 100 down to 51, all unread.
        QList<qint64> copied;
        for (qint64 uid = 100; uid > 50; --uid) copied.append(uid);
        MailboxSnapshot snapshot;
        snapshot.account = {u"ada@example.com"_s, u"Ada"_s};
        domain::MailFolder inbox;
        inbox.name = inbox.path = u"INBOX"_s;
        inbox.role = u"inbox"_s;
        inbox.total = 400;
        inbox.unread = 50;
        snapshot.folders = {inbox};
        MailboxSnapshot::Page page{u"INBOX"_s, {}, 400, 50, true};
        for (qint64 uid : copied) page.messages.append(summary(uid, false));
        snapshot.pages = {page};
        const QString file = MailboxCopy(cache.path()).filePath(u"ada@example.com"_s);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(MailboxCopy::encode(snapshot));
        out.close();

        // The service: new mail (101) at the top, 60 gone (below the rows in sight), 85 read
        // elsewhere (in sight).
        QList<qint64> service{101};
        for (qint64 uid : copied) {
            if (uid != 60) service.append(uid);
        }
        Fixture f(cache.path());
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders).after(1500ms));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, pageJson(service, {85})).after(1500ms));
        f.server.on("GET", u"/api/v1/auth/me"_s,
                    ScriptedReply::json(200, QByteArray(R"({"email":"ada@example.com","displayName":"Ada"})")).after(1500ms));
        f.server.on("GET", u"/api/v1/messages/INBOX/85"_s,
                    ScriptedReply::json(200, QByteArray(R"({"uid":85,"folder":"INBOX","subject":"Quarterly notes 85",)"
                                                        R"("from":[{"address":"writer85@example.com","name":"Writer 85"}],)"
                                                        R"("date":"2026-01-04T13:00:00Z","seen":true,"text":"Agreed: ship on Friday."})")));
        QVERIFY(f.showMailbox({1280, 800}));

        // Before any answer: the copy's rows under the progress bar.
        QVERIFY(f.waitItem(u"messageRow_100"_s));
        QQuickItem* bar = f.item(u"copyRefreshing"_s);
        QVERIFY(bar);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QCOMPARE(accessible->text(QAccessible::Name), u"Refreshing messages"_s);
        QQuickItem* list = f.item(u"messageList"_s);
        QVERIFY(list);
        QCOMPARE(bar->y(), 0.0);
        QCOMPARE(list->y(), 0.0);  // the bar lies over the list, the list does not move for it
        auto* model = qobject_cast<features::MessageListModel*>(list->property("model").value<QObject*>());
        QVERIFY(model);
        QCOMPARE(model->count(), 50);
        f.shoot(u"mailbox-copy-refreshing"_s);

        // The user scrolls ten rows down and chooses the row of 85.
        const qreal rowHeight = list->property("rowHeight").toReal();
        list->setProperty("contentY", list->property("originY").toReal() + 10 * rowHeight);
        QTest::qWait(50);
        // Opening the unread row marks it read: a change to a row of the copy, which waits for
        // the service's page before it is sent.
        f.click(f.waitItem(u"messageRow_85"_s));
        QTRY_VERIFY(f.item(u"messageRow_85"_s)->property("selected").toBool());
        QCOMPARE(list->property("currentIndex").toInt(), 15);
        QCOMPARE(f.requestsTo(u"/api/v1/messages/INBOX/85/read"_s), 0);
        const qreal top = list->property("contentY").toReal() + rowHeight / 2;
        const qint64 topUid = uidAt(list, top);
        QCOMPARE(topUid, 90);
        QCOMPARE(model->rows().at(15)->uid, 85);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 5000);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model->count(), 50);
        // The chosen row is still the one of 85 (the open message, and the keyboard's row once
        // the view has laid out the change), now read, and the read mark went to the service; the
        // rows in sight did not move.
        QTRY_COMPARE(model->rows().at(list->property("currentIndex").toInt())->uid, 85);
        QVERIFY(f.item(u"messageRow_85"_s)->property("selected").toBool());
        QVERIFY(model->rows().at(16)->seen);
        QTRY_COMPARE(f.requestsTo(u"/api/v1/messages/INBOX/85/read"_s), 1);
        QCOMPARE(uidAt(list, list->property("contentY").toReal() + rowHeight / 2), topUid);
        QVERIFY(f.item(u"newMailMarker"_s));
        f.shoot(u"mailbox-copy-refreshed"_s);
    }
};

QTEST_MAIN(MailboxCopyViewTest)
#include "tst_mailbox_copy_view.moc"
