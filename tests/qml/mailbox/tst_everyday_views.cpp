// What a user sees and hears on the everyday paths, in a real window against the reference service
// (run once with Qt Quick's software adaptation and once with its GPU path):
// - after each folder change only that folder's rows are announced (the accessibility tree, as a
//   screen reader reads it) and drawn (the window's pixels below the last row are blank), from the
//   top of the list and from a scrolled list;
// - after every action that takes away the item holding the keyboard focus (the reader closed by
//   its menu or toolbar, a row's menu, compose closed, the sign-out question dismissed) the keyboard
//   still works: C writes a new message;
// - one message looks the same wherever it shows: starred from its row while it is open, the
//   reader's star shows it; starred from a search result, the result row and the folder's row
//   show it;
// - new mail found in the background enters at the top without moving a user who reads further
//   down, and without closing the open message.

#include "devserver_screen.h"
#include "app/providers/provider_container.h"
#include "devserver_process.h"
#include "quick_items.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;

namespace {

struct Screen : DevServerScreen {
    Screen(devtest::DevServer& server, const QString& accessToken)
        : DevServerScreen(server, accessToken, {1280, 800}, false) {}

    bool waitLoaded(const QString& folder) {
        MessageListController* list = container->data()->messageList(folder);
        return QTest::qWaitFor([&] {
            QQuickItem* rows = item(u"messageList"_s);
            return !list->loading() && list->count() > 0 && rows && rows->isVisible() && model() &&
                   model()->rowCount() == list->count();
        }, 10000);
    }
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) {
        QVERIFY(target);
        QTest::mouseClick(view.get(), button, {}, target->mapToScene(QPointF(target->width() / 2, 20)).toPoint());
    }
    QAbstractItemModel* model() {
        QQuickItem* rows = item(u"messageList"_s);
        return rows ? rows->property("model").value<QAbstractItemModel*>() : nullptr;
    }
    // The accessible labels of the shown folder's rows, as its model has them, each with the
    // number of rows that carry it.
    QHash<QString, int> modelLabels() {
        QHash<QString, int> labels;
        QAbstractItemModel* m = model();
        const int role = m->roleNames().key("accessibleLabel", -1);
        for (int i = 0; i < m->rowCount(); ++i) ++labels[m->index(i, 0).data(role).toString()];
        return labels;
    }
    // The list items a screen reader is told are there (not invisible), under the message list.
    QStringList announcedRows() {
        QStringList names;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
            if (!iface || !iface->isValid() || iface->state().invisible) return;
            if (iface->role() == QAccessible::ListItem) names << iface->text(QAccessible::Name);
            for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(item(u"messageList"_s)));
        return names;
    }
    // Whether the part of the list below its last row is drawn in one colour (nothing left there).
    bool blankBelowRows(int rows) {
        QQuickItem* list = item(u"messageList"_s);
        const QImage shot = view->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        // Inside the panel's rounded corners and clear of the scroll bar.
        const QPointF top = list->mapToScene(QPointF(16, 4 + rows * 76 + 2));
        const QPointF bottom = list->mapToScene(QPointF(list->width() - 20, list->height() - 16));
        const QRect area = QRectF(top * ratio, bottom * ratio).toRect();
        if (area.height() < 76) return true;  // the rows fill the list
        const QRgb first = shot.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shot.pixel(x, y) != first) return false;
            }
        }
        return true;
    }
    bool composeOpens() {
        QTest::keyClick(view.get(), Qt::Key_C);
        return QTest::qWaitFor([&] { return container->mailbox()->hasComposeDraft(); }, 2000);
    }
    // The shown row of the inbox's message uid under root (results hold rows of every folder, and
    // uids count per folder).
    static QQuickItem* inboxRow(QQuickItem* root, qint64 uid) {
        if (!root || !root->isVisible()) return nullptr;
        if (root->objectName() == u"messageRow_"_s + QString::number(uid) && root->property("folder").toString() == u"INBOX"_s) return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = inboxRow(child, uid)) return found;
        }
        return nullptr;
    }
    // Points at a row (its star shows only under the pointer) and presses its star.
    void pressRowStar(QQuickItem* row) {
        QVERIFY(row);
        QTest::mouseMove(view.get(), row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QQuickItem* star = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (star = findItem(row, u"starButton"_s)) && star->isVisible(); }, 2000));
        // The marks beside the preview are placed again once the star shows (in the next polish).
        QTest::qWait(100);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    }
    // What a screen reader hears of a star button: its name and whether it is checked.
    static QString starName(QQuickItem* star) {
        QAccessibleInterface* iface = star ? QAccessible::queryAccessibleInterface(star) : nullptr;
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    static bool starChecked(QQuickItem* star) {
        QAccessibleInterface* iface = star ? QAccessible::queryAccessibleInterface(star) : nullptr;
        return iface && iface->state().checked;
    }
    // Opens the inbox's first row in the reader.
    void openFirstRow() {
        MessageListController* inbox = container->data()->messageList(u"INBOX"_s);
        click(waitItem(u"messageRow_"_s + QString::number(inbox->rows()[0]->uid)));
        QVERIFY(QTest::qWaitFor([&] { return item(u"readerSubject"_s) != nullptr; }, 10000));
    }
};

}  // namespace

class EverydayViewsTest : public QObject {
    Q_OBJECT
    devtest::DevServer server;
    QString token;

private slots:
    void initTestCase() {
        QVERIFY(server.start({u"--seed"_s, u"demo"_s, u"--messages"_s, u"300"_s, u"--auto-approve"_s, u"demo@zilo.test"_s}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
    }

    void onlyTheChosenFoldersRows_data() {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("list at its top") << false;
        QTest::newRow("list scrolled") << true;
    }
    void onlyTheChosenFoldersRows() {
        QFETCH(bool, scrolled);
        Screen s(server, token);
        QVERIFY(s.waitLoaded(u"INBOX"_s));
        QVERIFY(s.waitItem(u"folderTile_Sent"_s));
        if (scrolled) {
            QQuickItem* list = s.item(u"messageList"_s);
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1));
            QTest::qWait(200);
            QVERIFY(list->property("contentY").toReal() > 1000);
        }
        for (const QString& folder : {u"Sent"_s, u"Archive"_s, u"INBOX"_s, u"Sent"_s}) {
            s.click(s.waitItem(u"folderTile_"_s + folder));
            QCOMPARE(s.container->mailbox()->selectedFolder(), folder);
            QVERIFY2(s.waitLoaded(folder), qPrintable(folder));
            QTest::qWait(150);  // the rows are laid out and drawn
            const QHash<QString, int> expected = s.modelLabels();
            const QStringList announced = s.announcedRows();
            QVERIFY2(!announced.isEmpty(), qPrintable(folder));
            for (const QString& name : announced) {
                QVERIFY2(expected.contains(name), qPrintable(folder + u": announced a row of another folder: "_s + name));
            }
            // Each label at most as often as the folder has it (messages may share one).
            for (const QString& name : announced) {
                QVERIFY2(announced.count(name) <= expected.value(name),
                         qPrintable(folder + u": announced too often: "_s + name));
            }
            const int rows = s.container->data()->messageList(folder)->count();
            QVERIFY2(s.blankBelowRows(rows), qPrintable(folder + u": something is drawn below its last row"_s));
        }
    }

    // Each row: an action that takes away the focused item, then C must open compose.
    void keyboardWorksAfterTheFocusedItemGoes_data() {
        QTest::addColumn<QString>("action");
        for (const char* a : {"reader menu: mark as unread", "reader menu: spam", "reader toolbar: archive",
                              "reader toolbar: delete", "row menu: archive", "row menu: mark as unread",
                              "compose: Esc", "compose: close button", "sign-out question: cancel",
                              "reader: Esc"}) {
            QTest::newRow(a) << QString::fromLatin1(a);
        }
    }
    void keyboardWorksAfterTheFocusedItemGoes() {
        QFETCH(QString, action);
        Screen s(server, token);
        QVERIFY(s.waitLoaded(u"INBOX"_s));
        QQuickItem* list = s.item(u"messageList"_s);
        MessageListController* inbox = s.container->data()->messageList(u"INBOX"_s);
        const QString firstRow = u"messageRow_"_s + QString::number(inbox->rows()[0]->uid);

        if (action.startsWith(u"reader menu"_s)) {
            s.openFirstRow();
            s.click(s.waitItem(u"moreMark"_s));
            QVERIFY(s.waitItem(u"menuMarkUnread"_s));
            if (action.endsWith(u"spam"_s)) QTest::keyClick(s.view.get(), Qt::Key_Down);
            QTest::keyClick(s.view.get(), Qt::Key_Return);
        } else if (action.startsWith(u"reader toolbar"_s)) {
            s.openFirstRow();
            s.click(s.waitItem(action.endsWith(u"archive"_s) ? u"toolbarArchive"_s : u"toolbarDelete"_s));
        } else if (action == u"reader: Esc"_s) {
            s.openFirstRow();
            s.click(s.waitItem(u"toolbarReply"_s));  // a draft in the reading pane
            QVERIFY(QTest::qWaitFor([&] { return s.container->mailbox()->hasComposeDraft(); }, 3000));
            QTest::keyClick(s.view.get(), Qt::Key_Escape);  // closes the draft
            QTest::keyClick(s.view.get(), Qt::Key_Escape);  // closes the message
        } else if (action.startsWith(u"row menu"_s)) {
            s.click(s.waitItem(firstRow), Qt::RightButton);
            QVERIFY(s.waitItem(u"menuSeen"_s));
            if (action.endsWith(u"archive"_s)) {
                s.click(s.waitItem(u"menuArchive"_s));
            } else {
                QTest::keyClick(s.view.get(), Qt::Key_Down);  // the first entry
                QTest::keyClick(s.view.get(), Qt::Key_Return);
            }
        } else if (action.startsWith(u"compose"_s)) {
            list->forceActiveFocus();
            QVERIFY(s.composeOpens());
            s.click(s.waitItem(u"composeTo"_s));  // the form opens without taking the focus
            QVERIFY(QTest::qWaitFor([&] {
                QQuickItem* focus = s.view->activeFocusItem();
                return focus && s.item(u"composeForm"_s) && s.item(u"composeForm"_s)->isAncestorOf(focus);
            }, 3000));
            if (action.endsWith(u"Esc"_s)) QTest::keyClick(s.view.get(), Qt::Key_Escape);
            else s.click(s.waitItem(u"composeClose"_s));
            QVERIFY(QTest::qWaitFor([&] { return !s.container->mailbox()->hasComposeDraft(); }, 3000));
        } else if (action.startsWith(u"sign-out"_s)) {
            s.click(s.waitItem(u"accountMenuButton"_s));
            s.click(s.waitItem(u"accountMenuSignOut"_s));
            s.click(s.waitItem(u"signOutCancel"_s));
            QTest::qWait(400);  // the dialog's closing transition
            QCOMPARE(s.container->router()->route(), u"mail"_s);
        }
        QTest::qWait(100);
        QVERIFY(!s.container->mailbox()->hasComposeDraft());
        QVERIFY2(s.composeOpens(), qPrintable(u"C did nothing after "_s + action));
    }

    // Starred from its row while it is open: the reader's star follows. Starred from a search
    // result: the result row shows it, and so does the folder's row once the search is cleared.
    void oneMessageLooksTheSameEverywhere() {
        Screen s(server, token);
        QVERIFY(s.waitLoaded(u"INBOX"_s));
        MessageListController* inbox = s.container->data()->messageList(u"INBOX"_s);
        // The first row that is not starred, opened in the reader.
        qsizetype index = 0;
        while (index < inbox->rows().size() && inbox->rows()[index]->flagged) ++index;
        QVERIFY(index < 10);
        const qint64 uid = inbox->rows()[index]->uid;
        QQuickItem* row = s.waitItem(u"messageRow_"_s + QString::number(uid));
        s.click(row);
        QVERIFY(QTest::qWaitFor([&] { return s.container->mailbox()->openMessage() && s.container->mailbox()->openMessage()->uid == uid; }, 5000));
        QQuickItem* readerStar = s.waitItem(u"toolbarStar"_s);
        QVERIFY(QTest::qWaitFor([&] { return readerStar->isVisible(); }, 5000));
        QCOMPARE(Screen::starChecked(readerStar), false);

        s.pressRowStar(row);
        QVERIFY(QTest::qWaitFor([&] { return Screen::starChecked(readerStar); }, 2000));
        QCOMPARE(Screen::starName(findItem(row, u"starButton"_s)), u"Remove star"_s);
        // The service has it too, once its answer is in.
        QVERIFY(QTest::qWaitFor([&] { return server.api("GET", u"/messages/INBOX/%1"_s.arg(uid), token).json().value(u"flagged"_s).toBool(); }, 5000));

        // A search that finds another message of the inbox by its words; star its result.
        s.container->mailbox()->closeMessage();
        qsizetype other = index + 1;
        while (other < inbox->rows().size() && inbox->rows()[other]->flagged) ++other;
        QVERIFY(other < inbox->rows().size());
        const qint64 otherUid = inbox->rows()[other]->uid;
        // The subject's longest plain word finds it (among others, perhaps).
        QString words;
        for (const QString& word : inbox->rows()[other]->displaySubject().split(QRegularExpression(u"[^A-Za-z]+"_s))) {
            if (word.size() > words.size()) words = word;
        }
        QVERIFY2(words.size() >= 3, qPrintable(inbox->rows()[other]->displaySubject()));
        QQuickItem* field = s.waitItem(u"searchField"_s);
        s.click(field);
        for (const QChar ch : words) QTest::keyClick(s.view.get(), ch.toLatin1());
        QQuickItem* result = nullptr;
        // The search for the whole word has answered (not one for the first letters typed).
        QVERIFY(QTest::qWaitFor([&] {
            const SearchQuery& query = s.container->mailbox()->searchQuery();
            if (query.text != words || s.container->data()->searchResults(query)->status() != app::LoadState::Ready) return false;
            QQuickItem* results = s.item(u"searchResults"_s);
            return results && results->isVisible() && (result = Screen::inboxRow(results, otherUid));
        }, 10000));
        QTest::qWait(100);  // laid out
        s.pressRowStar(result);
        QVERIFY(QTest::qWaitFor([&] { return Screen::starName(findItem(result, u"starButton"_s)) == u"Remove star"_s; }, 2000));
        // The folder's row of the same message shows the star once the search is cleared.
        s.click(s.waitItem(u"clearSearchButton"_s));
        QVERIFY(s.waitLoaded(u"INBOX"_s));
        QQuickItem* folderRow = s.waitItem(u"messageRow_"_s + QString::number(otherUid));
        QVERIFY(folderRow);
        const bool shown = QTest::qWaitFor([&] { return Screen::starName(findItem(folderRow, u"starButton"_s)) == u"Remove star"_s; }, 2000);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitFor([&] { return server.api("GET", u"/messages/INBOX/%1"_s.arg(otherUid), token).json().value(u"flagged"_s).toBool(); }, 5000));
    }

    // New mail found by the background check enters at the top: a user at the top of the list
    // sees it there with the open message still open; a user scrolled down stays on the rows
    // they read, and a "New mail" marker (a button a screen reader announces) takes them up.
    void newMailDoesNotMoveTheUser() {
        Screen s(server, token);
        QVERIFY(s.waitLoaded(u"INBOX"_s));
        MessageListController* inbox = s.container->data()->messageList(u"INBOX"_s);
        s.openFirstRow();
        const std::optional<MessageRef> open = s.container->mailbox()->openMessage();
        QVERIFY(open);
        const QString openSubject = s.item(u"readerSubject"_s)->property("text").toString();
        QQuickItem* list = s.item(u"messageList"_s);

        auto deliver = [&](const QString& subject) {
            const QJsonObject mail{{u"to"_s, QJsonArray{u"demo@zilo.test"_s}}, {u"subject"_s, subject},
                                   {u"text"_s, u"Sent by the test."_s}};
            return server.api("POST", u"/messages/send"_s, token, QJsonDocument(mail).toJson()).status == 200;
        };
        auto check = [&] {
            QSignalSpy done(s.container->refreshSchedule(), &RefreshSchedule::checkFinished);
            s.container->refreshSchedule()->networkRestored();
            return done.wait(10000) && done.first().first().toBool();
        };
        // What a screen reader says of the row at the top of the list's viewport.
        auto topAnnounced = [&] {
            QTest::qWait(150);  // laid out and drawn
            QQuickItem* top = nullptr;
            qreal topY = 0;
            const qreal viewTop = list->mapToScene(QPointF(0, 0)).y();
            for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (!row->isVisible() || !row->objectName().startsWith(u"messageRow_"_s)) continue;
                const qreal y = row->mapToScene(QPointF(0, 0)).y();
                // The first row whose larger part is in sight.
                if (y + row->height() / 2 < viewTop || (top && y >= topY)) continue;
                top = row;
                topY = y;
            }
            QAccessibleInterface* iface = top ? QAccessible::queryAccessibleInterface(top) : nullptr;
            return iface ? iface->text(QAccessible::Name) : QString();
        };
        QQuickItem* marker = s.item(u"newMailMarker"_s);
        QVERIFY(!marker);  // not visible: findItem finds visible items only

        // The row of the delivered message, in sight within the list's viewport (the newest
        // rows come first; the demo mailbox also has mail dated ahead, so it need not be first).
        auto arrivedRowInSight = [&](const QString& subject) {
            qint64 uid = 0;
            for (const auto& row : inbox->rows()) {
                if (row->subject == subject) uid = row->uid;
            }
            QQuickItem* item = uid ? Screen::inboxRow(list, uid) : nullptr;
            if (!item) return false;
            const qreal y = item->mapToItem(list, QPointF(0, 0)).y();
            return y >= 0 && y + item->height() <= list->height();
        };

        // At the top: the new row comes into sight; the reader did not move.
        const qsizetype before = inbox->count();
        QVERIFY(deliver(u"Arrived while reading"_s));
        QVERIFY(check());
        QCOMPARE(inbox->count(), before + 1);
        QVERIFY(QTest::qWaitFor([&] { return arrivedRowInSight(u"Arrived while reading"_s); }, 5000));
        QTRY_VERIFY(list->property("atYBeginning").toBool());
        QCOMPARE(s.container->mailbox()->openMessage(), open);
        QCOMPARE(s.item(u"readerSubject"_s)->property("text").toString(), openSubject);
        QVERIFY(!s.item(u"newMailMarker"_s));

        // Scrolled down: the same rows stay in sight.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1));
        QTest::qWait(200);
        const QString topBefore = topAnnounced();
        const qreal yBefore = list->property("contentY").toReal() - list->property("originY").toReal();
        QVERIFY(yBefore > 1000);
        QVERIFY(deliver(u"Arrived while scrolled"_s));
        QVERIFY(check());
        QCOMPARE(inbox->count(), before + 2);
        QTRY_COMPARE(topAnnounced(), topBefore);
        QVERIFY(!arrivedRowInSight(u"Arrived while scrolled"_s));
        QVERIFY(QTest::qWaitFor([&] { return (marker = s.item(u"newMailMarker"_s)) != nullptr; }, 5000));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(marker);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), u"New mail"_s);
        if (const QString shots = qEnvironmentVariable("ZILO_SCREENSHOTS"); !shots.isEmpty()) {
            QTest::qWait(100);
            s.view->grabWindow().save(shots + u"/new-mail-marker.png"_s);
        }
        QVERIFY(iface->actionInterface() && iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(s.container->mailbox()->openMessage(), open);

        // Pressed: the list is at its top with the new mail in sight, and the marker is gone.
        s.click(marker);
        QVERIFY(QTest::qWaitFor([&] { return list->property("atYBeginning").toBool(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return arrivedRowInSight(u"Arrived while scrolled"_s); }, 5000));
        QVERIFY(!s.item(u"newMailMarker"_s));
    }
};

QTEST_MAIN(EverydayViewsTest)
#include "tst_everyday_views.moc"
