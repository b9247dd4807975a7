// The settings page in the whole root view against a scripted mail service, reached through the
// rail's settings tile: the account box (and its absence while no account is known), the
// trusted-senders row for 0, 1 and 3 senders with "Clear", the theme marks with the window
// following, the switches by pointer and keyboard, the signature stored on every edit and kept
// when leaving at once, and signing out from the page with the reset after it: no request for
// the old account follows, not even for a draft that was being written.

#include "core/design/theme.h"
#include "scripted_app_view.h"

#include <QJsonArray>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Types text into the window's focused item, one key per character.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada Lovelace"})";

struct Fixture : ScriptedAppView {
    explicit Fixture(const std::function<void(ProviderOptions&)>& adjust = {}) : ScriptedAppView(kAccount, adjust) {
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, QByteArray(R"({"folders":[]})")));
        server.on("GET", u"/api/v1/messages"_s,
                  ScriptedReply::json(200, QByteArray(R"({"messages":[],"total":0,"unread":0,"hasMore":false})")));
        server.on("POST", u"/api/v1/auth/logout"_s, ScriptedReply::empty(204));
        server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::empty(200));
        server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray(R"({"folder":"Drafts","uid":3})")));
    }
    // The settings page, opened from the rail's tile of the two-pane mailbox.
    bool openSettings() {
        if (!showMailbox({1000, 800})) return false;
        QQuickItem* tile = waitItem(u"settingsTile"_s);
        if (!tile) return false;
        click(tile);
        return QTest::qWaitFor([&] { return container->router()->route() == u"mailSettings"_s; }, 3000) &&
               waitItem(u"settingsScreen"_s);
    }
    design::Theme* theme() {
        return view->engine()->singletonInstance<design::Theme*>(qmlTypeId("ZiloMail.Design", 1, 0, "Theme"));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), k, mods); }
    bool marked(const QString& row) { return item(row + u"Mark"_s)->property("filled").toBool(); }
};

}  // namespace

class SettingsScreenTest : public QObject {
    Q_OBJECT

private slots:
    void accountBoxAndFooter() {
        Fixture f;
        QVERIFY(f.openSettings());
        QCOMPARE(f.text(u"accountName"_s), u"Ada Lovelace"_s);
        QCOMPARE(f.text(u"accountEmail"_s), u"ada@example.com"_s);
        QVERIFY(f.item(u"accountSection"_s));
        QCOMPARE(f.text(u"settingsFooter"_s), u"ZILO Mail · ZILO Corp"_s);
        QCOMPARE(f.text(u"settingsSignOut"_s), u"Sign out"_s);
        // The back control returns to the mailbox as it was.
        f.click(f.item(u"settingsBack"_s));
        QTRY_COMPARE(f.container->router()->location(), u"/mail"_s);
        QVERIFY(f.waitItem(u"settingsTile"_s));
    }

    void withoutAccountStartsAtAppearance() {
        // The account request never answers: the page is shown while no account is known.
        Fixture f([](ProviderOptions& options) { options.initialLocation = u"/mail/settings"_s; });
        f.server.on("GET", u"/api/v1/auth/me"_s, ScriptedReply::hang());
        f.view = std::make_unique<QQuickView>();
        f.view->engine()->addImportPath(u"qrc:/qt/qml"_s);
        ProviderContainer::install(f.view->engine(), f.container.get());
        f.view->setResizeMode(QQuickView::SizeRootObjectToView);
        f.view->resize(1000, 800);
        f.view->setSource(QUrl(u"qrc:/qt/qml/ZiloMail/ZiloMailApp.qml"_s));
        f.view->show();
        QVERIFY(f.waitItem(u"settingsScreen"_s));
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::Unknown);
        QVERIFY(!f.item(u"accountSection"_s));
        QVERIFY(f.item(u"appearanceCard"_s));
        QVERIFY(f.item(u"appearanceCard"_s)->mapToScene({0, 0}).y() < 150);
    }

    void trustedSenders_data() {
        QTest::addColumn<QStringList>("senders");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("list");
        QTest::newRow("none") << QStringList{} << u""_s << u""_s;
        QTest::newRow("one") << QStringList{u"news@shop.example"_s} << u"Images always shown from 1 sender"_s
                             << u"news@shop.example"_s;
        QTest::newRow("three") << QStringList{u"zed@b.example"_s, u"amy@c.example"_s, u"kim@a.example"_s}
                               << u"Images always shown from 3 senders"_s
                               << u"amy@c.example, kim@a.example, zed@b.example"_s;
    }
    void trustedSenders() {
        QFETCH(QStringList, senders);
        QFETCH(QString, title);
        QFETCH(QString, list);
        Fixture f;
        if (!senders.isEmpty()) f.preferences->values.insert(u"trusted_image_senders"_s, QJsonArray::fromStringList(senders));
        // The container read the preferences when it was made: they are read again.
        f.container->settingsController()->_load();
        QVERIFY(f.openSettings());
        QTRY_COMPARE(f.container->settingsController()->settings().trustedImageSenders, senders);
        QQuickItem* block = f.item(u"blockImagesRow"_s);
        QVERIFY(block);
        // "Block remote images" is the card's last row (no line under it) only without senders.
        QCOMPARE(block->property("isLast").toBool(), senders.isEmpty());
        if (senders.isEmpty()) {
            QVERIFY(!f.item(u"trustedSendersRow"_s));
            QVERIFY(!f.item(u"trustedSendersClear"_s));
            return;
        }
        QCOMPARE(f.text(u"trustedSendersTitle"_s), title);
        QCOMPARE(f.text(u"trustedSendersList"_s), list);
        f.click(f.item(u"trustedSendersClear"_s));
        QTRY_VERIFY(!f.item(u"trustedSendersRow"_s));
        QVERIFY(f.container->settingsController()->settings().trustedImageSenders.isEmpty());
        QVERIFY(block->property("isLast").toBool());
        QTRY_VERIFY(!f.preferences->values.contains(u"trusted_image_senders"_s));
    }

    void themeMarksAndWindow() {
        Fixture f;
        f.preferences->values.insert(u"theme_mode"_s, u"light"_s);
        // The container read the preferences when it was made: they are read again.
        f.container->settingsController()->_load();
        QVERIFY(f.openSettings());
        QTRY_COMPARE(f.container->settingsController()->settings().themeModeText(), u"light"_s);
        QVERIFY(f.marked(u"themeLight"_s));
        QVERIFY(!f.marked(u"themeSystem"_s) && !f.marked(u"themeDark"_s));
        QVERIFY(!f.theme()->dark());
        f.click(f.item(u"themeDark"_s));
        QTRY_COMPARE(f.container->settingsController()->settings().themeModeText(), u"dark"_s);
        QVERIFY(f.marked(u"themeDark"_s));
        QVERIFY(!f.marked(u"themeSystem"_s) && !f.marked(u"themeLight"_s));
        QTRY_VERIFY(f.theme()->dark());
        QCOMPARE(f.preferences->values.value(u"theme_mode"_s).toString(), u"dark"_s);
        // The whole window follows: the root view and the page take the dark background.
        QTRY_COMPARE(f.item(u"settingsScreen"_s)->property("color").value<QColor>(), f.theme()->zilo().background);
        QTRY_COMPARE(f.item(u"ziloMailApp"_s)->property("color").value<QColor>(), f.theme()->zilo().background);
        // Tapping the selected row again changes nothing; the keyboard reaches "System".
        f.click(f.item(u"themeDark"_s));
        QCOMPARE(f.container->settingsController()->settings().themeModeText(), u"dark"_s);
        f.item(u"themeSystem"_s)->forceActiveFocus(Qt::TabFocusReason);
        f.key(Qt::Key_Space);
        QTRY_COMPARE(f.container->settingsController()->settings().themeModeText(), u"system"_s);
        QVERIFY(f.marked(u"themeSystem"_s));
    }

    void switches_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("block images, pointer") << u"blockImagesRow"_s << u"block_remote_images"_s << false;
        QTest::newRow("conversations, pointer") << u"threadedRow"_s << u"threaded_view"_s << false;
        QTest::newRow("notifications, keyboard") << u"notificationsRow"_s << u"notifications"_s << true;
        QTest::newRow("block images, keyboard") << u"blockImagesRow"_s << u"block_remote_images"_s << true;
    }
    void switches() {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(bool, byKeyboard);
        Fixture f;
        QVERIFY(f.openSettings());
        QQuickItem* target = f.item(row);
        QVERIFY(target);
        QVERIFY(target->property("value").toBool());  // all three start on
        auto flip = [&] {
            if (byKeyboard) {
                target->forceActiveFocus(Qt::TabFocusReason);
                f.key(Qt::Key_Space);
            } else {
                f.click(target);
            }
        };
        flip();
        QTRY_VERIFY(!target->property("value").toBool());
        QVERIFY(!f.item(row + u"Switch"_s)->property("checked").toBool());
        QCOMPARE(f.preferences->values.value(key).toBool(true), false);
        flip();
        QTRY_VERIFY(target->property("value").toBool());
        QCOMPARE(f.preferences->values.value(key).toBool(false), true);
    }

    void signatureStoredOnEveryEdit() {
        Fixture f;
        f.preferences->values.insert(u"signature"_s, u"Ada"_s);
        // The container read the preferences when it was made: they are read again.
        f.container->settingsController()->_load();
        QVERIFY(f.openSettings());
        QTRY_COMPARE(f.container->settingsController()->settings().signature, u"Ada"_s);
        // The page was built before or after the load: reopen so the field starts from it.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.container->router()->location(), u"/mail"_s);
        f.click(f.waitItem(u"settingsTile"_s));
        QQuickItem* field = f.waitItem(u"signatureField"_s);
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), u"Ada"_s);
        field->forceActiveFocus();
        QTest::keyClick(f.view.get(), Qt::Key_End, Qt::ControlModifier);
        QStringList stored;
        for (const QChar c : u"\nL."_s) {
            if (c == u'\n') f.key(Qt::Key_Return);
            else QTest::keyClick(f.view.get(), c.toLatin1());
            stored.append(f.preferences->values.value(u"signature"_s).toString());
        }
        QCOMPARE(stored, (QStringList{u"Ada\n"_s, u"Ada\nL"_s, u"Ada\nL."_s}));
        // Leaving right away keeps everything; a new message carries it.
        f.click(f.item(u"settingsBack"_s));
        QTRY_COMPARE(f.container->router()->location(), u"/mail"_s);
        QCOMPARE(f.container->settingsController()->settings().signature, u"Ada\nL."_s);
        f.item(u"mailShell"_s)->forceActiveFocus();
        f.key(Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(f.container->router()->location(), u"/compose"_s);
        QTRY_COMPARE(f.text(u"composeBody"_s), u"\n\n--\nAda\nL."_s);
    }

    void signOutFromTheSettingsPage() {
        Fixture f;
        QVERIFY(f.openSettings());
        // Below the fold: reaching it by the keyboard scrolls it into view.
        QQuickItem* button = f.item(u"settingsSignOut"_s);
        button->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->mapToScene({0, button->height()}).y() <= f.view->height());
        f.click(button);
        QTRY_VERIFY(f.item(u"signOutConfirm"_s));
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedIn);
        f.click(f.item(u"signOutConfirm"_s));
        QTRY_COMPARE_WITH_TIMEOUT(f.container->router()->route(), u"signIn"_s, 5000);
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedOut);
        QCOMPARE(f.server.requestsTo(u"/api/v1/auth/logout"_s).size(), 1);
        // The reset: nothing of the account is left, and nothing is asked for it any more.
        QVERIFY(!f.container->mailbox()->composeDraft());
        QCOMPARE(f.container->data()->messageListCount(), 0);
        QVERIFY(!f.item(u"settingsScreen"_s));
        qsizetype logoutAt = -1;
        for (qsizetype i = 0; i < f.server.requests.size(); ++i)
            if (f.server.requests[i].path == u"/api/v1/auth/logout"_s) logoutAt = i;
        QTest::qWait(1500);
        for (qsizetype i = logoutAt + 1; i < f.server.requests.size(); ++i)
            QVERIFY2(!f.server.requests[i].path.startsWith(u"/api/v1/"_s), qPrintable(f.server.requests[i].path));
    }

    void signOutWhileWritingSendsNothingForTheOldAccount() {
        Fixture f([](ProviderOptions& options) { options.composeSaveDelay = 5s; });
        QVERIFY(f.showMailbox({1280, 800}));
        f.item(u"mailShell"_s)->forceActiveFocus();
        f.key(Qt::Key_C);
        QQuickItem* body = f.waitItem(u"composeBody"_s);
        QVERIFY(body);
        f.click(body);
        typeText(f.view.get(), u"unsaved words"_s);
        const qsizetype before = f.server.requests.size();
        f.container->authController()->startSignOut();
        QTRY_COMPARE_WITH_TIMEOUT(f.container->router()->route(), u"signIn"_s, 5000);
        QVERIFY(!f.container->mailbox()->composeDraft());
        QTest::qWait(1500);
        QStringList after;
        for (qsizetype i = before; i < f.server.requests.size(); ++i) after.append(f.server.requests[i].path);
        QCOMPARE(after.filter(u"/api/v1/"_s), QStringList{u"/api/v1/auth/logout"_s});
    }
};

QTEST_MAIN(SettingsScreenTest)
#include "tst_settings_screen.moc"
