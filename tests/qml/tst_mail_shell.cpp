// The mailbox shell against a scripted mail service: the layout for each width, the keyboard
// shortcuts (compose in the reading panel or on its own page, Esc closing the draft before the
// message, exact modifiers, keys typed into the search field staying text, Ctrl+R), the search
// bar's pause before searching with answers kept per query, clearing and the filters, a folder
// choice emptying the field, the bottom navigation's inbox badge, and signing out.


#include "scripted_app_view.h"

#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray folders(int inboxUnread) {
    return QStringLiteral(R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":5,"unread":%1},)"
                          R"({"id":"Work","name":"Work","path":"Work","role":"","total":0,"unread":0}]})")
        .arg(inboxUnread)
        .toUtf8();
}
const QByteArray kOneRow =
    R"({"messages":[{"uid":7,"folder":"INBOX","subject":"Budget","from":[{"address":"ada@example.com","name":"Ada"}],"seen":true}],"total":1,"unread":0,"hasMore":false})";

struct Fixture : ScriptedAppView {
    explicit Fixture(int inboxUnread = 3) {
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, folders(inboxUnread)));
        server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kOneRow));
        server.on("GET", u"/api/v1/messages/INBOX/7"_s, ScriptedReply::json(200, QByteArray(R"({"uid":7,"subject":"Budget","text":"Hi"})")));
        server.on("GET", u"/api/v1/search"_s, ScriptedReply::json(200, kOneRow));
    }
    // The mailbox at width with the inbox's row on screen.
    bool show(int width, int height = 800) {
        return showMailbox({width, height}) && QTest::qWaitFor([&] { return item(u"messageRow_7"_s) != nullptr; }, 5000);
    }
    QString layout() { return item(u"mailShell"_s)->property("layout").toString(); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), k, mods); }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(view.get(), c.toLatin1());
    }
    int searches() const { return requestsTo(u"/api/v1/search"_s); }
    QQuickItem* field() { return item(u"searchField"_s); }
};

}  // namespace

class MailShellTest : public QObject {
    Q_OBJECT

private slots:
    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        QTest::newRow("599") << 599 << u"single"_s;
        QTest::newRow("600") << 600 << u"two"_s;
        QTest::newRow("1279") << 1279 << u"two"_s;
        QTest::newRow("1280") << 1280 << u"three"_s;
    }
    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(QString, layout);
        Fixture f;
        QVERIFY(f.show(width));
        QCOMPARE(f.layout(), layout);
        QCOMPARE(f.item(u"mailTopBar"_s) != nullptr, layout == u"three"_s);
        QCOMPARE(f.item(u"bottomNav"_s) != nullptr, layout == u"single"_s);
        QCOMPARE(f.item(u"settingsTile"_s) != nullptr, layout == u"two"_s);
        QCOMPARE(f.item(u"mobileHeader"_s) != nullptr, layout == u"single"_s);
        QVERIFY(f.field());  // a search field in every layout
        // Resizing keeps the search text (in the new layout's field) and the open message.
        f.click(f.field());
        f.type(u"abc"_s);
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"abc"_s; }, 2000));
        f.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        f.view->resize(layout == u"three"_s ? 500 : 1400, 800);
        QVERIFY(QTest::qWaitFor([&] { return f.layout() != layout; }, 2000));
        QVERIFY(f.container->mailbox()->openMessage().has_value());
        f.container->mailbox()->closeMessage();
        QVERIFY(QTest::qWaitFor([&] { return f.field() != nullptr; }, 2000));
        QCOMPARE(f.field()->property("text").toString(), u"abc"_s);
    }

    void composeShortcuts() {
        Fixture f;
        QVERIFY(f.show(1280));
        f.item(u"mailShell"_s)->forceActiveFocus();
        // Nothing for Shift+C, Ctrl+C, Ctrl+/.
        f.key(Qt::Key_C, Qt::ShiftModifier);
        f.key(Qt::Key_C, Qt::ControlModifier);
        f.key(Qt::Key_Slash, Qt::ControlModifier);
        QVERIFY(!f.container->mailbox()->composeDraft());
        QCOMPARE(f.container->mailbox()->searchFocusRequest(), 0);
        // C at 1280: the new message in the reading panel, replacing a draft shown there.
        domain::ComposeDraft old;
        old.subject = u"old"_s;
        f.container->mailbox()->setComposeDraft(old);
        f.key(Qt::Key_C);
        QVERIFY(f.container->mailbox()->composeDraft());
        QCOMPARE(f.container->mailbox()->composeDraft()->subject, QString());
        QVERIFY(f.item(u"composePane"_s));
        QCOMPARE(f.item(u"composeTitle"_s)->property("text").toString(), u"New message"_s);
        // Esc closes the draft first, then the open message.
        f.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        f.item(u"mailShell"_s)->forceActiveFocus();
        f.key(Qt::Key_Escape);
        QVERIFY(!f.container->mailbox()->composeDraft());
        QVERIFY(f.container->mailbox()->openMessage());
        f.key(Qt::Key_Escape);
        QVERIFY(!f.container->mailbox()->openMessage());
        // Ctrl+N below 1280: the compose page.
        f.view->resize(1000, 800);
        QVERIFY(QTest::qWaitFor([&] { return f.layout() == u"two"_s; }, 2000));
        f.item(u"mailShell"_s)->forceActiveFocus();
        f.key(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.container->router()->location(), u"/compose"_s);
        QVERIFY(!f.container->mailbox()->composeDraft());
    }

    void slashAndRefresh() {
        Fixture f;
        QVERIFY(f.show(1280));
        f.item(u"mailShell"_s)->forceActiveFocus();
        const qsizetype before = f.server.requests.size();
        f.key(Qt::Key_R, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] {
            for (qsizetype i = before; i < f.server.requests.size(); ++i) {
                if (f.server.requests[i].path == u"/api/v1/messages"_s) return true;
            }
            return false;
        }, 3000));
        f.key(Qt::Key_Slash);
        QVERIFY(QTest::qWaitFor([&] { return f.field()->hasActiveFocus(); }, 2000));
        // Typed into the field, "c" and "/" are text.
        f.type(u"c/"_s);
        QCOMPARE(f.field()->property("text").toString(), u"c/"_s);
        QVERIFY(!f.container->mailbox()->composeDraft());
        QCOMPARE(f.container->router()->location(), u"/mail"_s);
    }

    // After a row's context menu was used, or the list scrolled, the shortcuts still reach the
    // shell: the keyboard focus goes back into the mailbox, not to the bare window.
    void shortcutsAfterTheContextMenu() {
        Fixture f;
        f.server.on("POST", u"/api/v1/messages/INBOX/7/star"_s, ScriptedReply::json(204, ""));
        QVERIFY(f.show(1280));
        QQuickItem* row = f.item(u"messageRow_7"_s);
        QTest::mouseClick(f.view.get(), Qt::RightButton, {}, row->mapToScene(QPointF(100, 30)).toPoint());
        QVERIFY(f.waitItem(u"menuStar"_s));
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !f.item(u"menuStar"_s); }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(u"/api/v1/messages/INBOX/7/star"_s) == 1; }, 2000));
        f.key(Qt::Key_Slash);
        QVERIFY2(QTest::qWaitFor([&] { return f.field()->hasActiveFocus(); }, 2000),
                 qPrintable(u"focus on "_s + (f.view->activeFocusItem() ? f.view->activeFocusItem()->objectName() + u" "_s +
                                                   QString::fromLatin1(f.view->activeFocusItem()->metaObject()->className())
                                                                        : u"nothing"_s)));
    }

    void searchPausesAndKeepsAnswers() {
        Fixture f;
        QVERIFY(f.show(1280));
        f.click(f.field());
        f.type(u"inv"_s);
        QCOMPARE(f.searches(), 0);  // not while typing
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"inv"_s; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return f.searches() == 1; }, 2000));
        f.type(u"oice"_s);
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"invoice"_s; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return f.searches() == 2; }, 2000));
        for (int i = 0; i < 4; ++i) f.key(Qt::Key_Backspace);
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"inv"_s; }, 2000));
        QTest::qWait(200);
        QCOMPARE(f.searches(), 2);  // the kept answer for "inv"
        QCOMPARE(f.server.requests.last().rawQuery.isEmpty(), false);
        // Spaces only: an empty query as far as searching goes.
        f.click(f.item(u"clearSearchButton"_s));
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        QCOMPARE(f.field()->property("text").toString(), QString());
        f.click(f.field());
        f.type(u"   "_s);
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"   "_s; }, 2000));
        QTest::qWait(200);
        QCOMPARE(f.searches(), 2);
        QVERIFY(f.item(u"messageRow_7"_s));  // the folder stays on screen
    }

    void filtersAndClear() {
        Fixture f;
        QVERIFY(f.show(1280));
        QVERIFY(!f.item(u"clearSearchButton"_s));
        f.click(f.item(u"filtersButton"_s));
        QQuickItem* unread = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (unread = f.item(u"filterUnread"_s)) != nullptr; }, 2000));
        f.click(unread);
        QVERIFY(f.container->mailbox()->searchQuery().unreadOnly);
        QVERIFY(f.item(u"filterUnread"_s));  // the menu stays open
        f.click(f.item(u"filterAllFolders"_s));
        QCOMPARE(f.container->mailbox()->searchQuery().folder, std::optional(u"all"_s));
        f.click(f.item(u"filterAllFolders"_s));
        QCOMPARE(f.container->mailbox()->searchQuery().folder, std::optional(u""_s));
        QVERIFY(f.item(u"filtersDot"_s));
        // The entry shows once a filter is set and the menu grows by it in its next polish: a
        // click before that lands where the menu was, outside it.
        QVERIFY(f.item(u"clearFilters"_s));
        QVERIFY(QQuickTest::qWaitForPolish(f.view.get()));
        f.click(f.item(u"clearFilters"_s));
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return f.item(u"filtersMenu"_s) == nullptr || !f.item(u"filterUnread"_s); }, 2000));
        // "Clear search" with filters only and an empty field.
        f.container->mailbox()->setSearchQuery(SearchQuery{.starredOnly = true});
        QVERIFY(QTest::qWaitFor([&] { return f.item(u"clearSearchButton"_s) != nullptr; }, 2000));
        f.click(f.item(u"clearSearchButton"_s));
        QCOMPARE(f.container->mailbox()->searchQuery(), SearchQuery{});
    }

    void choosingAFolderEmptiesTheField() {
        Fixture f;
        QVERIFY(f.show(1280));
        f.click(f.field());
        f.type(u"abc"_s);
        QVERIFY(QTest::qWaitFor([&] { return f.container->mailbox()->searchQuery().text == u"abc"_s; }, 2000));
        QQuickItem* work = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (work = f.item(u"folderTile_Work"_s)) != nullptr; }, 3000));
        f.click(work);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"Work"_s);
        QCOMPARE(f.field()->property("text").toString(), QString());
    }

    void inboxBadge_data() {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::newRow("1200") << 1200 << u"999+"_s;
        QTest::newRow("7") << 7 << u"7"_s;
        QTest::newRow("none") << 0 << QString();
    }
    // The folders drawer of the narrow layout: made when that layout first shows, opened from
    // the header's button, closed by a choice; the wider layouts never make one.
    void foldersDrawer() {
        Fixture f;
        QVERIFY(f.show(1280));
        QObject* shell = f.item(u"mailShell"_s);
        QCOMPARE(shell->property("drawer").value<QObject*>(), nullptr);
        f.view->resize(500, 800);
        QVERIFY(QTest::qWaitFor([&] { return f.item(u"openFoldersButton"_s) != nullptr; }, 2000));
        QObject* drawer = shell->property("drawer").value<QObject*>();
        QVERIFY(drawer);
        QVERIFY(!f.item(u"drawerSidebar"_s));
        f.click(f.item(u"openFoldersButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return drawer->property("opened").toBool(); }, 2000));
        QQuickItem* work = f.item(u"folderTile_Work"_s);
        QVERIFY(work && f.item(u"drawerSidebar"_s));
        f.click(work);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"Work"_s);
        QVERIFY(QTest::qWaitFor([&] { return !drawer->property("visible").toBool(); }, 2000));
        // The same drawer opens again.
        f.click(f.item(u"openFoldersButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return drawer->property("opened").toBool(); }, 2000));
        QCOMPARE(shell->property("drawer").value<QObject*>(), drawer);
    }

    void inboxBadge() {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        Fixture f(unread);
        QVERIFY(f.show(500));
        QQuickItem* inbox = f.item(u"navInbox"_s);
        QVERIFY(inbox);
        QVERIFY(QTest::qWaitFor([&] { return inbox->property("badge").toString() == badge; }, 3000));
        QCOMPARE(findItem(inbox, u"navBadge"_s) != nullptr, !badge.isEmpty());
        // The Inbox slot selects the inbox and empties the search.
        f.container->mailbox()->setSelectedFolder(u"Work"_s);
        f.container->mailbox()->setSearchQuery(SearchQuery{.text = u"x"_s});
        f.click(inbox);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"INBOX"_s);
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
    }

    // Signing out from the account menu while a search waits for its pause and a message is
    // open: the sign-in page follows, and nothing of the old account is asked for afterwards
    // (the pending search, the open message, folder or list reloads).
    void signOutLeavesNothingOfTheAccount() {
        Fixture f;
        f.server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::json(200, "{}"));
        QVERIFY(f.show(1280));
        f.click(f.item(u"messageRow_7"_s));
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(u"/api/v1/messages/INBOX/7"_s) > 0; }, 3000));
        f.click(f.field());
        f.type(u"bud"_s);
        f.click(f.item(u"accountMenuButton"_s));
        f.click(f.waitItem(u"accountMenuSignOut"_s));
        f.click(f.waitItem(u"signOutConfirm"_s));
        QVERIFY(QTest::qWaitFor([&] { return f.container->router()->route() == u"signIn"_s; }, 5000));
        auto apiRequests = [&] {
            int n = 0;
            for (const auto& r : f.server.requests) n += r.path.startsWith(u"/api/v1/"_s) ? 1 : 0;
            return n;
        };
        const int atSignOut = apiRequests();
        QTest::qWait(800);  // longer than the search bar's pause
        QCOMPARE(apiRequests(), atSignOut);
        QCOMPARE(f.searches(), 0);
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        QVERIFY(!f.container->mailbox()->openMessage());
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"INBOX"_s);
    }
};

QTEST_MAIN(MailShellTest)
#include "tst_mail_shell.moc"
