// New mail found by the background check, told to the desktop: the provider container against a
// scripted mail service (signed in with a stored session), the desktop's notification service
// played by a stand-in on the test's own session bus. What is sent (sender and subject, or a
// summary; never the body), when nothing is sent (mail already there, read mail, the setting off,
// the inbox in front of the user, no service at all), pressing a notification (the message
// opens in the inbox and the window is asked for) and signing out (notifications taken back).

#include "app/providers/provider_container.h"
#include "await_task.h"
#include "core/platform/desktop_notifications.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "fake_notification_server.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada"})";
const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":3,"unread":1},)"
    R"({"id":"Sent","name":"Sent","path":"Sent","role":"sent","total":0,"unread":0}]})";

struct Message {
    int uid;
    bool seen;
    QString sender;
};
QByteArray pageOf(const QList<Message>& messages) {
    QStringList items;
    for (const auto& m : messages) {
        items << u"{\"uid\":%1,\"folder\":\"INBOX\",\"subject\":\"Subject %1\",\"preview\":\"secret body %1\","
                 "\"from\":[{\"name\":\"%2\",\"address\":\"x%1@example.com\"}],\"date\":\"2026-01-02T03:04:05Z\","
                 "\"seen\":%3,\"flagged\":false}"_s.arg(m.uid)
                     .arg(m.sender, m.seen ? u"true"_s : u"false"_s);
    }
    return u"{\"messages\":[%1],\"total\":%2,\"unread\":1,\"hasMore\":false}"_s.arg(items.join(u','))
        .arg(messages.size())
        .toUtf8();
}
}  // namespace
Q_DECLARE_METATYPE(Message)
namespace {

const QList<Message> kFirst{{3, true, u"Cleo"_s}, {2, false, u"Bo"_s}, {1, true, u"Al"_s}};

struct Fixture {
    ScriptedHttpServer server;
    FakeNotificationServer desktop;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::unique_ptr<ProviderContainer> container;
    NewMailNotifier* notifier = nullptr;
    bool focused = false;
    QList<Message> inbox = kFirst;

    explicit Fixture(bool serveDesktop = true) {
        if (serveDesktop && !desktop.serve(true)) qFatal("the stand-in notification service did not register");
        if (!server.listen()) qFatal("no loopback port");
        server.on("GET", u"/api/v1/auth/me"_s, ScriptedReply::json(200, kAccount));
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        // The inbox holds `inbox`; every other folder is empty.
        server.on("GET", u"/api/v1/messages"_s, [this](const RecordedRequest& r) {
            const bool isInbox = r.query.queryItemValue(u"folder"_s) == u"INBOX"_s;
            return ScriptedReply::json(200, pageOf(isInbox ? inbox : QList<Message>{}));
        });
        server.on("POST", u"/api/v1/messages/INBOX/5/read"_s, ScriptedReply::empty(204));
        server.on("POST", u"/api/v1/messages/INBOX/6/read"_s, ScriptedReply::empty(204));
        server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::json(200, "{}"));
        storeSession(*storage, u"stored-access"_s, u"stored-refresh"_s, 1h);
        ProviderOptions options = ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = server.url(u"/api/v1"_s);
        options.identityBaseUrl = server.url();
        options.loopbackPorts = {0};
        container = std::make_unique<ProviderContainer>(
            ProviderContainer::Services{storage, nullptr, std::make_shared<platform::MemoryPreferences>(),
                                        std::make_shared<platform::MemoryUrlOpener>()},
            options);
        container->router()->go(u"/mail"_s);
        notifier = container->startNewMailNotifications(platform::desktopNotifications(), [this] { return focused; });
        QVERIFY(QTest::qWaitFor([&] { return container->data()->messageList(u"INBOX"_s)->count() == 3; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return container->folders()->status() == LoadState::Ready; }, 5000));
    }
    ~Fixture() { desktop.serve(false); }

    // The service's inbox is now `page`; the background check runs as the network comes back.
    bool check(const QList<Message>& page) {
        inbox = page;
        QSignalSpy done(container->refreshSchedule(), &RefreshSchedule::checkFinished);
        container->refreshSchedule()->networkRestored();
        if (!done.wait(5000)) return false;
        // The desktop's answers come over the bus.
        QTest::qWait(200);
        return true;
    }
};

}  // namespace

class NewMailNotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void whatIsSent_data() {
        QTest::addColumn<QList<Message>>("page");
        QTest::addColumn<QString>("where");    // "elsewhere", "inbox focused", "sent focused", "search focused"
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("summary");  // "" for nothing sent
        QTest::addColumn<QString>("body");
        const QList<Message> one = QList<Message>{{5, false, u"Dana & Co <news>"_s}} + kFirst;
        const QList<Message> several = QList<Message>{{9, false, u"Eve"_s}, {8, false, u"Fay"_s}, {7, true, u"Gus"_s},
                                                      {6, false, u"Hal"_s}, {5, false, u"Ida"_s}} + kFirst;
        const QList<Message> readOnly = QList<Message>{{5, true, u"Dana"_s}} + kFirst;
        QTest::newRow("one") << one << u"elsewhere"_s << true << u"Dana & Co <news>"_s << u"Subject 5"_s;
        QTest::newRow("several, the read one left out")
            << several << u"elsewhere"_s << true << u"4 new messages"_s
            << u"Eve: Subject 9\nFay: Subject 8\nHal: Subject 6\nand 1 more"_s;
        QTest::newRow("read mail only") << readOnly << u"elsewhere"_s << true << QString() << QString();
        QTest::newRow("setting off") << one << u"elsewhere"_s << false << QString() << QString();
        QTest::newRow("inbox in front of the user") << one << u"inbox focused"_s << true << QString() << QString();
        QTest::newRow("another folder in front") << one << u"sent focused"_s << true << u"Dana & Co <news>"_s
                                                 << u"Subject 5"_s;
        QTest::newRow("a search in front") << one << u"search focused"_s << true << u"Dana & Co <news>"_s
                                           << u"Subject 5"_s;
    }
    void whatIsSent() {
        QFETCH(QList<Message>, page);
        QFETCH(QString, where);
        QFETCH(bool, enabled);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        Fixture f;
        // The mail there at the first load is never announced.
        QTest::qWait(200);
        QVERIFY(f.desktop.shown.isEmpty());

        f.container->settingsController()->setNotifications(enabled);
        f.focused = where != u"elsewhere"_s;
        if (where == u"sent focused"_s) f.container->mailbox()->setSelectedFolder(u"Sent"_s);
        if (where == u"search focused"_s) f.container->mailbox()->setSearchQuery(SearchQuery{.text = u"x"_s});
        QVERIFY(f.check(page));
        QVERIFY(f.container->data()->messageList(u"INBOX"_s)->indexOf(5) >= 0);
        if (summary.isEmpty()) {
            QVERIFY(f.desktop.shown.isEmpty());
            return;
        }
        QCOMPARE(f.desktop.shown.size(), 1);
        const auto& n = f.desktop.shown.first();
        QCOMPARE(n.summary, summary);
        QCOMPARE(n.body, body);
        QVERIFY(!n.body.contains(u"secret body"_s));
        QCOMPARE(n.appName, u"ZILO Mail"_s);
        QCOMPARE(n.hints.value(u"desktop-entry"_s).toString(), u"com.zilo.mail"_s);
        QCOMPARE(n.actions.value(0), u"default"_s);

        // The same mail found again is not announced twice.
        QVERIFY(f.check(page));
        QCOMPARE(f.desktop.shown.size(), 1);
    }

    // A service that reads bodies as markup gets the text escaped, so that it shows as written.
    void markupIsEscaped() {
        Fixture f;
        f.desktop.markup = true;
        // The capabilities are asked once, when the notifications start.
        auto desktop = platform::desktopNotifications();
        QTest::qWait(200);
        desktop->show(u"k"_s, u"Title"_s, u"<b>Tom</b> & Jerry"_s);
        QTRY_COMPARE(f.desktop.shown.size(), 1);
        QCOMPARE(f.desktop.shown[0].body, u"&lt;b&gt;Tom&lt;/b&gt; &amp; Jerry"_s);
        QCOMPARE(f.desktop.shown[0].summary, u"Title"_s);
    }

    // Pressing the notification opens its message in the inbox (the newest of a summary), marks
    // it read and asks for the window; signing out takes back what is still shown and nothing is
    // announced any more.
    void pressAndSignOut() {
        Fixture f;
        f.container->mailbox()->setSelectedFolder(u"Sent"_s);
        f.container->mailbox()->setSearchQuery(SearchQuery{.text = u"x"_s});
        QSignalSpy wanted(f.notifier, &NewMailNotifier::windowWanted);
        QVERIFY(f.check(QList<Message>{{6, false, u"Ann"_s}, {5, false, u"Ben"_s}} + kFirst));
        QCOMPARE(f.desktop.shown.size(), 1);
        f.desktop.press(f.desktop.shown[0].id);
        QTRY_COMPARE(wanted.size(), 1);
        QCOMPARE(f.container->mailbox()->selectedFolder(), u"INBOX"_s);
        QVERIFY(f.container->mailbox()->searchQuery().isEmpty());
        QCOMPARE(f.container->mailbox()->openMessage(), std::optional(MessageRef{u"INBOX"_s, 6, false}));
        QTRY_COMPARE(f.server.requestsTo(u"/api/v1/messages/INBOX/6/read"_s).size(), 1);
        // Another id (not ours) is not pressed on our behalf.
        f.desktop.press(4242);
        QTest::qWait(200);
        QCOMPARE(wanted.size(), 1);

        QVERIFY(f.check(QList<Message>{{7, false, u"Cy"_s}, {6, true, u"Ann"_s}, {5, false, u"Ben"_s}} + kFirst));
        QCOMPARE(f.desktop.shown.size(), 2);
        awaitTask(f.container->authController()->signOut());
        QTRY_COMPARE(f.desktop.closed.size(), 2);
        std::sort(f.desktop.closed.begin(), f.desktop.closed.end());
        QCOMPARE(f.desktop.closed, (QList<uint>{1, 2}));
        // A notification pressed after sign-out opens nothing.
        f.desktop.press(2);
        QTest::qWait(200);
        QCOMPARE(wanted.size(), 1);
        QVERIFY(!f.container->mailbox()->openMessage());
    }

    // No notification service on the bus: the check and the list go on as ever.
    void noService() {
        Fixture f(false);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(f.check(QList<Message>{{5, false, u"Dana"_s}} + kFirst));
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(f.container->data()->messageList(u"INBOX"_s)->indexOf(5), 0);
    }
};

QTEST_MAIN(NewMailNotificationsTest)
#include "tst_new_mail_notifications.moc"
