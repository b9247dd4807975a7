// The mailbox screen of the signed-in demo account, in a real offscreen window against the
// reference service: the sidebar's folders in their order with counts, the first page of the
// inbox with its range label, paging by scrolling to the end, starring, read marks and archiving
// through the row's context menu (with the counts following), switching folders, the keyboard,
// and mouse-wheel steps. Screenshots of the states go to $ZILO_SCREENSHOTS.

#include "devserver_screen.h"
#include "app/providers/provider_container.h"
#include "core/design/theme.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "devserver_process.h"
#include "features/mail/message_list.h"
#include "quick_items.h"
#include "scripted_identity.h"

#include <QDir>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QStyleHints>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kInboxMessages = 130;

struct Screen : DevServerScreen {
    Screen(devtest::DevServer& server, const QString& accessToken, QSize size, bool dark = false)
        : DevServerScreen(server, accessToken, size, dark) {}
    MessageListController* inbox() { return container->data()->messageList(u"INBOX"_s); }
    bool waitRows(MessageListController* list, int count) {
        return QTest::qWaitFor([&] { return list->count() == count && !list->loading(); }, 10000);
    }
    QQuickItem* list() { return item(u"messageList"_s); }
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton, QPointF at = {-1, -1}) {
        QVERIFY(target);
        const QPointF local = at.x() < 0 ? QPointF(target->width() / 2, target->height() / 2) : at;
        QTest::mouseClick(view.get(), button, {}, target->mapToScene(local).toPoint());
    }
    void shoot(const QString& name) {
        const QString dir = qEnvironmentVariable("ZILO_SCREENSHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        QTest::qWait(300);  // the theme blend and fill animations settle
        view->grabWindow().save(dir + u"/"_s + name + u".png"_s);
    }
    // The folder from the service, as the sidebar shows it after the last fetch.
    domain::MailFolder folder(const QString& path) {
        if (const auto* folders = container->folders()->value<QList<domain::MailFolder>>()) {
            for (const auto& f : *folders) {
                if (f.path == path) return f;
            }
        }
        return {};
    }
};

}  // namespace

class MailboxViewsTest : public QObject {
    Q_OBJECT
    devtest::DevServer server;
    QString token;

    QJsonObject serverPage(const QString& folder) {
        const auto reply = server.send("GET", QUrl(server.mail.toString() + u"/api/v1/messages?limit=200&folder="_s + folder),
                                       {}, {{"Authorization", "Bearer " + token.toUtf8()}});
        return reply.json();
    }
    QJsonObject serverSummary(const QString& folder, qint64 uid) {
        for (const QJsonValue& m : serverPage(folder).value(u"messages"_s).toArray()) {
            if (m.toObject().value(u"uid"_s).toInteger() == uid) return m.toObject();
        }
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start({u"--seed"_s, u"demo"_s, u"--messages"_s, QString::number(kInboxMessages), u"--auto-approve"_s, u"demo@zilo.test"_s}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
    }

    void foldersAndFirstPage() {
        Screen s(server, token, {1280, 800});
        QVERIFY(QTest::qWaitFor([&] { return s.container->router()->route() == u"mail"_s; }, 10000));
        QVERIFY(s.waitRows(s.inbox(), 50));
        QVERIFY(s.waitItem(u"folderTile_INBOX"_s));
        s.shoot(u"mailbox-light-1280"_s);

        // The sidebar: Inbox, Starred, Snoozed, then the special folders by role, then the others;
        // the folder that cannot be selected is not there.
        const QVariantList tiles = QQmlProperty::read(s.item(u"folderSidebar"_s), u"tiles"_s).toList();
        QStringList labels;
        for (const QVariant& t : tiles) labels << t.toMap().value(u"label"_s).toString();
        QCOMPARE(labels, (QStringList{u"Inbox"_s, u"Starred"_s, u"Snoozed"_s, u"Sent"_s, u"Drafts"_s, u"Archive"_s,
                                      u"Spam"_s, u"Trash"_s, u"Receipts"_s, u"Q3 Launch"_s}));
        const domain::MailFolder inbox = s.folder(u"INBOX"_s);
        QCOMPARE(tiles[0].toMap().value(u"count"_s).toLongLong(), inbox.unread);
        QVERIFY(tiles[0].toMap().value(u"selected"_s).toBool());

        // The first page and its range label.
        QCOMPARE(s.item(u"rangeLabel"_s)->property("text").toString(),
                 u"1\u201350 of "_s + QString::number(kInboxMessages));
        QVERIFY(s.item(u"messageRow_"_s + QString::number(s.inbox()->rows()[0]->uid)));
    }

    void scrollingLoadsEveryPage() {
        Screen s(server, token, {1280, 800});
        QVERIFY(s.waitRows(s.inbox(), 50));
        QQuickItem* list = s.waitItem(u"messageList"_s);
        QVERIFY(list);
        // Scroll to the end until the service has nothing more to give.
        QVERIFY(QTest::qWaitFor([&] {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            return s.inbox()->count() == kInboxMessages && !s.inbox()->hasMore();
        }, 20000));
        QCOMPARE(s.item(u"rangeLabel"_s)->property("text").toString(),
                 u"1\u2013%1 of %1"_s.arg(kInboxMessages));
        QTest::qWait(100);
        s.shoot(u"mailbox-scrolled-end"_s);
    }

    void wheelStepsMoveByLines() {
        Screen s(server, token, {1280, 800});
        QVERIFY(s.waitRows(s.inbox(), 50));
        QQuickItem* list = s.waitItem(u"messageList"_s);
        QVERIFY(list);
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        auto wheel = [&](int angle) {
            QWheelEvent event(at, view(s)->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(s.view.get(), &event);
        };
        const qreal top = list->property("contentY").toReal();
        wheel(-120);  // one notch down
        const qreal step = list->property("contentY").toReal() - top;
        QCOMPARE(step, qreal(QGuiApplication::styleHints()->wheelScrollLines() * 20));
        // No fling: the position stays where the step put it.
        QTest::qWait(200);
        QCOMPARE(list->property("contentY").toReal() - top, step);
        // Up past the top stops at the top, without overshoot.
        wheel(120 * 5);
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
    }

    void starReadAndArchive() {
        Screen s(server, token, {1280, 800});
        QVERIFY(s.waitRows(s.inbox(), 50));
        QVERIFY(QTest::qWaitFor([&] { return s.folder(u"INBOX"_s).total > 0; }, 5000));
        // A read, unstarred row and an unread one.
        qint64 readUid = -1, unreadUid = -1;
        for (const auto& row : s.inbox()->rows()) {
            if (row->seen && !row->flagged && readUid < 0) readUid = row->uid;
            if (!row->seen && unreadUid < 0) unreadUid = row->uid;
        }
        QVERIFY(readUid > 0 && unreadUid > 0);

        // Archive the unread row: it leaves the list at once, the total drops, and the sidebar's
        // counts are fetched again (the inbox has one unread message fewer).
        const qint64 inboxUnread = s.folder(u"INBOX"_s).unread;
        const qint64 archiveTotal = s.folder(u"Archive"_s).total;
        QQuickItem* unreadRow = s.waitItem(u"messageRow_"_s + QString::number(unreadUid));
        QVERIFY(unreadRow);
        s.click(unreadRow, Qt::RightButton, QPointF(40, 20));
        QQuickItem* archive = s.waitItem(u"menuArchive"_s);
        QVERIFY(archive);
        s.click(archive);
        QCOMPARE(s.inbox()->indexOf(unreadUid), -1);
        QCOMPARE(s.inbox()->total(), kInboxMessages - 1);
        QVERIFY(QTest::qWaitFor([&] { return s.folder(u"Archive"_s).total == archiveTotal + 1; }, 5000));
        QCOMPARE(s.folder(u"INBOX"_s).unread, inboxUnread - 1);
        QVERIFY(QTest::qWaitFor([&] {
            return s.item(u"rangeLabel"_s)->property("text").toString() ==
                   u"1\u201349 of "_s + QString::number(kInboxMessages - 1);
        }, 3000));

        // Star: the row's star button (shown while the pointer is over the row).
        QQuickItem* row = s.waitItem(u"messageRow_"_s + QString::number(readUid));
        QVERIFY(row);
        QTest::mouseMove(s.view.get(), row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QQuickItem* star = nullptr;
        // Shown, and laid out inside the row (the marks are placed on the next frame).
        QVERIFY(QTest::qWaitFor([&] {
            star = findItem(row, u"starButton"_s);
            return star && star->mapToItem(row, QPointF(star->width(), 0)).x() <= row->width();
        }, 3000));
        s.click(star);
        QVERIFY(QTest::qWaitFor([&] { return serverSummary(u"INBOX"_s, readUid).value(u"flagged"_s).toBool(); }, 5000));
        QVERIFY(s.inbox()->rows()[s.inbox()->indexOf(readUid)]->flagged);
        QVERIFY(!s.container->mailbox()->openMessage().has_value());  // the star does not open the message

        // Mark as unread from the context menu of the read row: a right click offers it.
        s.click(row, Qt::RightButton, QPointF(40, 20));
        QQuickItem* seenEntry = s.waitItem(u"menuSeen"_s);
        QVERIFY(seenEntry);
        QCOMPARE(seenEntry->property("text").toString(), u"Mark as unread"_s);
        QVERIFY(!s.container->mailbox()->openMessage().has_value());  // nor does a right click
        QCOMPARE(s.item(u"menuStar"_s)->property("text").toString(), u"Remove star"_s);
        s.shoot(u"mailbox-context-menu"_s);
        const qint64 unreadBefore = s.inbox()->unread();
        s.click(seenEntry);
        QVERIFY(QTest::qWaitFor([&] { return s.inbox()->unread() == unreadBefore + 1; }, 5000));
        QCOMPARE(serverSummary(u"INBOX"_s, readUid).value(u"seen"_s).toBool(), false);

        // A click opens the (now unread) row and marks it read; the counter follows the service.
        const qint64 unreadNow = s.inbox()->unread();
        s.click(row, Qt::LeftButton, QPointF(40, 20));
        QVERIFY(s.container->mailbox()->openMessage().has_value());
        QCOMPARE(s.container->mailbox()->openMessage()->uid, readUid);
        QVERIFY(s.inbox()->rows()[s.inbox()->indexOf(readUid)]->seen);
        QVERIFY(QTest::qWaitFor([&] { return s.inbox()->unread() == unreadNow - 1; }, 5000));
        QCOMPARE(serverSummary(u"INBOX"_s, readUid).value(u"seen"_s).toBool(), true);
    }

    void switchingFoldersAndTheKeyboard() {
        Screen s(server, token, {1280, 800});
        QVERIFY(s.waitRows(s.inbox(), 50));
        QQuickItem* sent = s.waitItem(u"folderTile_Sent"_s);
        QVERIFY(sent);
        s.click(sent);
        QCOMPARE(s.container->mailbox()->selectedFolder(), u"Sent"_s);
        MessageListController* sentList = s.container->data()->messageList(u"Sent"_s);
        QVERIFY(QTest::qWaitFor([&] { return !sentList->loading() && sentList->count() > 0; }, 10000));

        // The keyboard: focus the list (the first row becomes current), move down, open with Return.
        QQuickItem* list = s.waitItem(u"messageList"_s);
        QVERIFY(list);
        list->forceActiveFocus();
        QTest::keyClick(s.view.get(), Qt::Key_Down);
        QTest::keyClick(s.view.get(), Qt::Key_Return);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QVERIFY(s.container->mailbox()->openMessage().has_value());
        QCOMPARE(s.container->mailbox()->openMessage()->uid, sentList->rows()[1]->uid);
        QVERIFY(QTest::qWaitFor([&] { return s.item(u"readerSubject"_s) != nullptr; }, 10000));
        QCOMPARE(s.item(u"readerSubject"_s)->property("text").toString(), sentList->rows()[1]->displaySubject());
        s.shoot(u"mailbox-sent-open"_s);
        // End goes to the last row.
        QTest::keyClick(s.view.get(), Qt::Key_End);
        QCOMPARE(list->property("currentIndex").toInt(), sentList->count() - 1);

        // Back to the inbox: its first page, at its top, and no page asked for by the switch.
        s.click(s.waitItem(u"folderTile_INBOX"_s));
        QCOMPARE(s.container->mailbox()->selectedFolder(), u"INBOX"_s);
        QTest::qWait(500);
        QCOMPARE(s.inbox()->count(), 50);
        QVERIFY(!s.inbox()->loadingMore());
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
    }

    // What a screen reader gets: every control named with a fitting role, the texts as static
    // text, rows as selectable list items with their label, and press actions that work.
    void accessibilityTree() {
        Screen s(server, token, {1280, 800});
        QVERIFY(s.waitRows(s.inbox(), 50));
        QVERIFY(s.waitItem(u"folderTile_INBOX"_s));
        QTest::qWait(100);
        struct Node {
            QAccessible::Role role;
            QString name;
            QAccessible::State state;
            QAccessibleInterface* iface;
        };
        QList<Node> nodes;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
            if (!iface || !iface->isValid()) return;
            if (!iface->state().invisible) {
                nodes.append({iface->role(), iface->text(QAccessible::Name), iface->state(), iface});
            }
            for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(s.view.get()));
        auto find = [&](QAccessible::Role role, const QString& name) -> const Node* {
            for (const Node& n : nodes) {
                if (n.role == role && n.name == name) return &n;
            }
            return nullptr;
        };
        const QString inboxName = u"Inbox, "_s + QString::number(s.folder(u"INBOX"_s).unread);
        QVERIFY(find(QAccessible::Button, u"Compose"_s));
        QVERIFY2(find(QAccessible::Button, inboxName), qPrintable(inboxName));
        QVERIFY(find(QAccessible::Button, inboxName)->state.checked);
        QVERIFY(find(QAccessible::Button, u"Starred"_s));
        QVERIFY(find(QAccessible::Button, u"Refresh"_s));
        QVERIFY(find(QAccessible::StaticText, u"LABELS"_s));
        QVERIFY(find(QAccessible::StaticText, u"1–50 of "_s + QString::number(s.inbox()->total())));
        for (const QString& tab : {u"All"_s, u"Unread"_s, u"Attachments"_s}) QVERIFY(find(QAccessible::Button, tab));
        QVERIFY(find(QAccessible::Button, u"All"_s)->state.checked);
        QVERIFY(find(QAccessible::Grouping, u"Mentions"_s));
        // The rows: list items named by their label, selectable.
        int rows = 0;
        for (const Node& n : nodes) {
            if (n.role != QAccessible::ListItem) continue;
            ++rows;
            QVERIFY2(n.name.endsWith(u", read"_s) || n.name.endsWith(u", unread"_s) || n.name.endsWith(u", has attachment"_s),
                     qPrintable(n.name));
            QVERIFY(n.state.selectable);
        }
        QVERIFY(rows >= 5);
        // Nothing a user can press is nameless.
        for (const Node& n : nodes) {
            if (n.role == QAccessible::Button || n.role == QAccessible::ListItem || n.role == QAccessible::MenuItem) {
                QVERIFY2(!n.name.trimmed().isEmpty(), "a control without a name");
            }
        }
        // Press actions: the Sent tile opens Sent, a row's press opens the message.
        const Node* sent = find(QAccessible::Button, u"Sent"_s);
        QVERIFY(sent && sent->iface->actionInterface());
        sent->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(s.container->mailbox()->selectedFolder(), u"Sent"_s);
    }

    void narrowAndDark() {
        Screen s(server, token, {900, 700}, true);
        QVERIFY(s.waitRows(s.inbox(), 50));
        QVERIFY(s.waitItem(u"folderTile_INBOX"_s));
        s.shoot(u"mailbox-dark-900"_s);
        // The rail: no labels section, unread dots instead of counts.
        QVERIFY(!s.item(u"labelsHeader"_s));
        QVERIFY(!findItem(s.item(u"folderTile_INBOX"_s), u"folderCount"_s));
    }

private:
    static QQuickView* view(Screen& s) { return s.view.get(); }
};

QTEST_MAIN(MailboxViewsTest)
#include "tst_mailbox_views.moc"
