// The list pane's states against a scripted mail service: the 8-row skeleton while the first
// page loads, the error view and its "Try again", the two empty texts, the range label of a
// search (nothing while it runs, "1 result", "0 results"), the Unread tab turning the folder into
// a search and All bringing it back; and the sidebar's "Folders unavailable" and its drawer form,
// which closes the drawer after a choice.

#include "features/mail/folder_sidebar.h"
#include "scripted_app_view.h"

#include <QQmlComponent>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// INBOX is the one folder with a role here, and the ids give the sidebar's tile names the tests
// click, such as folderTile_Work.
const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":1,"unread":1},)"
    R"({"id":"Work","name":"Work","path":"Work","role":"","total":0,"unread":0}]})";
// One unread message and no further page, used both as a folder page and as a search answer: the
// range label reads "1–1 of 1" for the first and "1 result" for the second.
const QByteArray kOneRow =
    R"({"messages":[{"uid":7,"folder":"INBOX","subject":"Budget","from":[{"address":"ada@example.com","name":"Ada"}],"seen":false}],"total":1,"unread":1,"hasMore":false})";
const QByteArray kNoRows = R"({"messages":[],"total":0,"unread":0,"hasMore":false})";

// Only the account is set up here. The mail answers differ per test, so they are registered on the
// server before show() lets the app ask for them.
struct Fixture : ScriptedAppView {
    Fixture() : ScriptedAppView(R"({"email":"ada@example.com"})") {}
    // Unlike a wait for the first row, this returns with the list in whatever state it has, so
    // that a test can still see the skeleton or an error.
    bool show() { return showMailbox({1280, 800}); }
};

}  // namespace

// The tests share no state: each builds its own Fixture, with its own server script and window, so
// they can run alone or in any order.
class MessageListPaneTest : public QObject {
    Q_OBJECT

private slots:
    void skeletonThenErrorThenTryAgain() {
        Fixture f;
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        // Queued answers are used up in order: the first page request fails after 400 ms, which
        // leaves time to find the skeleton, and the request made by "Try again" gets the row.
        f.server.enqueue("GET", u"/api/v1/messages"_s,
                         ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Mail is resting."}})")).after(400ms));
        f.server.enqueue("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        QVERIFY(f.show());
        QQuickItem* skeleton = f.waitItem(u"folderSkeleton"_s);
        QVERIFY(skeleton);
        QCOMPARE(skeleton->property("rows").toInt(), 8);
        QCOMPARE(f.text(u"rangeLabel"_s), QString());
        QQuickItem* error = f.waitItem(u"folderError"_s);
        QVERIFY(error);
        // The text comes from error.message in the body of the 503 answer, not from a general
        // wording for the status.
        QCOMPARE(findItem(error, u"errorStateMessage"_s)->property("text").toString(), u"Mail is resting."_s);
        f.click(findItem(error, u"errorStateRetry"_s));
        QVERIFY(f.waitItem(u"messageRow_7"_s));
        QCOMPARE(f.text(u"rangeLabel"_s), u"1\u20131 of 1"_s);
        QVERIFY(!f.item(u"folderError"_s));
    }

    // Qt Test runs emptyFolders once for each row added here, pairing the two by the _data suffix.
    void emptyFolders_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("inbox") << u"INBOX"_s << u"New mail will appear here as it arrives."_s;
        QTest::newRow("other") << u"Work"_s << u"This folder is empty."_s;
    }
    void emptyFolders() {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        Fixture f;
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kNoRows));
        // Selected before the window is shown, so the first page loaded is already this folder's.
        // Both rows get the same empty answer, which leaves the selected folder alone to decide
        // the text.
        f.container->mailbox()->setSelectedFolder(folder);
        QVERIFY(f.show());
        QQuickItem* empty = f.waitItem(u"folderEmpty"_s);
        QVERIFY(empty);
        QCOMPARE(findItem(empty, u"emptyStateTitle"_s)->property("text").toString(), u"Nothing here"_s);
        QCOMPARE(findItem(empty, u"emptyStateMessage"_s)->property("text").toString(), message);
        QCOMPARE(f.text(u"rangeLabel"_s), QString());
    }

    // The Unread tab searches the selected folder; the range label counts the results; All
    // brings the plain folder back.
    void tabsAndResultLabels() {
        Fixture f;
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        // One answer for the Unread tab and one for the attachments tab. The 300 ms delay keeps
        // the first search running while the label is checked to be empty.
        f.server.enqueue("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kOneRow).after(300ms));
        f.server.enqueue("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kNoRows));
        QVERIFY(f.show());
        QVERIFY(f.waitItem(u"messageRow_7"_s));
        f.click(f.waitItem(u"tab_unread"_s));
        QCOMPARE(f.container->mailbox()->searchQuery().folder, std::optional(u"INBOX"_s));
        QVERIFY(f.container->mailbox()->searchQuery().unreadOnly);
        QCOMPARE(f.text(u"rangeLabel"_s), QString());  // while the search runs
        QVERIFY(QTest::qWaitFor([&] { return f.text(u"rangeLabel"_s) == u"1 result"_s; }, 5000));
        QVERIFY(f.item(u"searchResults"_s));
        // The tab's query carries the selected folder as well as the unread filter. This reads the
        // last request of any kind, so it must stay ahead of steps that send another.
        QCOMPARE(f.server.requests.last().rawQuery, u"folder=INBOX&unread=true&limit=50"_s);
        // A different filter is a different query, so it goes to the service and takes the second
        // queued answer, the one without rows.
        f.click(f.waitItem(u"tab_attachments"_s));
        QVERIFY(QTest::qWaitFor([&] { return f.text(u"rangeLabel"_s) == u"0 results"_s; }, 5000));
        QVERIFY(f.waitItem(u"searchEmpty"_s));
        // Mentions changes nothing.
        const SearchQuery before = f.container->mailbox()->searchQuery();
        f.click(f.waitItem(u"tab_mentions"_s));
        QCOMPARE(f.container->mailbox()->searchQuery(), before);
        // Unread again: the kept answer, without a request.
        const int searches = f.requestsTo(u"/api/v1/search"_s);
        f.click(f.waitItem(u"tab_unread"_s));
        // Compared without waiting, because a kept answer has to be on screen as soon as the tab
        // is clicked.
        QCOMPARE(f.text(u"rangeLabel"_s), u"1 result"_s);
        QCOMPARE(f.requestsTo(u"/api/v1/search"_s), searches);
        f.click(f.waitItem(u"tab_all"_s));
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        QVERIFY(f.waitItem(u"messageRow_7"_s));
        // The label counts a range of the folder again, where the search gave a number of results.
        QCOMPARE(f.text(u"rangeLabel"_s), u"1\u20131 of 1"_s);
    }

    // A failed search shows its error; "Try again" asks for the same query again, and the error
    // stays on screen until the new answer arrives.
    void failedSearchThenTryAgain() {
        Fixture f;
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        f.server.enqueue("GET", u"/api/v1/search"_s, ScriptedReply::json(500, QByteArray(R"({"error":{"message":"Search is down."}})")));
        // The delay must stay longer than the 100 ms wait after the click on "Try again", or the
        // new answer could replace the error before it is checked.
        f.server.enqueue("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kOneRow).after(300ms));
        QVERIFY(f.show());
        // Set on the mailbox itself, so the search starts without typing and without the search
        // field's pause.
        f.container->mailbox()->setSearchQuery(SearchQuery{.text = u"budget"_s});
        QQuickItem* error = f.waitItem(u"searchError"_s);
        QVERIFY(error);
        QCOMPARE(findItem(error, u"errorStateMessage"_s)->property("text").toString(), u"Search is down."_s);
        QCOMPARE(f.text(u"rangeLabel"_s), QString());
        f.click(findItem(error, u"errorStateRetry"_s));
        QTest::qWait(100);
        QVERIFY(f.item(u"searchError"_s));  // still shown while the search runs again
        QVERIFY(f.waitItem(u"messageRow_7"_s));
        QCOMPARE(f.requestsTo(u"/api/v1/search"_s), 2);
        // The repeated request has the same text and, since the query names no folder, no folder
        // parameter.
        QCOMPARE(f.server.requests.last().rawQuery, u"q=budget&limit=50"_s);
        QCOMPARE(f.text(u"rangeLabel"_s), u"1 result"_s);
    }

    void foldersUnavailable() {
        Fixture f;
        // Only the folder list fails. The message page still loads, so what is missing on screen
        // comes from the sidebar's own state.
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(500, QByteArray("{}")));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        QVERIFY(f.show());
        QVERIFY(f.waitItem(u"foldersUnavailable"_s));
        QVERIFY(!f.item(u"folderTile_Starred"_s));
        QVERIFY(f.item(u"labelsHeader"_s));  // the labels section still follows
    }

    // In a drawer every choice closes the drawer; Starred selects itself and no folder.
    void drawerClosesAfterAChoice() {
        Fixture f;
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        // Starred is shown as a search, so choosing it needs an answer here.
        f.server.on("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kNoRows));
        QVERIFY(f.show());
        QVERIFY(f.waitItem(u"folderTile_INBOX"_s));
        // Built with the window's own engine, so the sidebar made here works on the same mailbox
        // that the test reads through the container.
        QQmlComponent component(f.view->engine());
        // A plain object with a close() function stands in for the drawer, and root.closes counts
        // the calls.
        component.setData(R"(
            import QtQuick
            import ZiloMail.Mail
            Item {
                id: root
                width: 248; height: 700
                property int closes: 0
                FolderSidebar { objectName: "drawerSidebar"; anchors.fill: parent; inDrawer: true
                                drawer: ({ close: function() { root.closes += 1 } }) }
            })", QUrl());
        // The pointer owns the object, since setParentItem() below sets only the visual parent.
        // Declared after the fixture, it is destroyed before the window and its engine, also when
        // a failed check returns early.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(f.view->contentItem());
        // Lifts the new sidebar above the shell, which covers the same corner of the window and
        // would otherwise compete for the clicks.
        root->setZ(100);
        // A frame with the new sidebar laid out on screen before it is clicked.
        QSignalSpy frames(f.view.get(), &QQuickWindow::frameSwapped);
        f.view->update();
        QVERIFY(frames.wait(5000));
        QQuickItem* sidebar = findItem(root, u"drawerSidebar"_s);
        QQuickItem* starred = nullptr;
        // The shell has a sidebar with tiles of the same names, so the tiles are looked up inside
        // this one.
        QVERIFY(QTest::qWaitFor([&] { return (starred = findItem(sidebar, u"folderTile_Starred"_s)) != nullptr; }, 5000));
        // An open message gives the choice of Starred something to close, which is checked below.
        f.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        f.click(starred);
        QCOMPARE(root->property("closes").toInt(), 1);
        QVERIFY(features::isStarredView(f.container->mailbox()->searchQuery()));
        QCOMPARE(f.container->mailbox()->searchQuery().folder, std::optional(u"all"_s));
        QVERIFY(!f.container->mailbox()->openMessage());
        // INBOX stays the selected folder beneath the Starred view, yet its tile must not be
        // highlighted while Starred is.
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"INBOX"_s);
        QVERIFY(QTest::qWaitFor([&] { return findItem(sidebar, u"folderTile_Starred"_s)->property("selected").toBool(); }, 2000));
        QVERIFY(!findItem(sidebar, u"folderTile_INBOX"_s)->property("selected").toBool());
        f.click(findItem(sidebar, u"folderTile_Work"_s));
        // One close for Starred and one for Work. Choosing Work also drops the starred query,
        // which would otherwise keep covering the folder.
        QCOMPARE(root->property("closes").toInt(), 2);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"Work"_s);
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        // Inert entries close nothing and choose nothing.
        f.click(findItem(sidebar, u"folderTile_Snoozed"_s));
        f.click(findItem(sidebar, u"labelTile_Work"_s));
        QCOMPARE(root->property("closes").toInt(), 2);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"Work"_s);
    }
};

// Supplies main(), which creates the application and runs the private slots. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MessageListPaneTest)
#include "tst_message_list_pane.moc"
