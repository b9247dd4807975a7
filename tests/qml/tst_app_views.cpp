// The root view with its provider container in a real (offscreen) window, against a scripted
// mail service and identity provider: the text-scale clamp, the theme from the settings, the
// splash moving on once signed in, the sign-in screen busy and with its notice, the callback
// screen without pending values, the not-found page, the notice area, and the account menu with
// the question asked before signing out.

#include "app/providers/provider_container.h"
#include "core/design/tokens.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "quick_items.h"
#include "scripted_browser.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <atomic>
#include <functional>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Text set in points reports a pixelSize of -1, so the size is worked back from the point size:
// pixelsToPoints(1.0) gives the points in one pixel, and dividing by it yields pixels. If one
// pixel were 0.75 points, 13.5 points would come out as 18 pixels.
qreal fontPixels(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() / design::pixelsToPoints(1.0);
}

// One complete application per test: scripted server, in-memory services, the container built on
// them and, after show(), the window. The storage, preferences and opener are shared with the
// container, so a test can prepare or inspect the very objects the application uses. Nothing is
// loaded until show() is called, which leaves room to change the container or the browser first.
struct Fixture {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    std::shared_ptr<platform::MemoryUrlOpener> opener = std::make_shared<platform::MemoryUrlOpener>();
    ScriptedBrowser browser;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQuickView> view;

    // What a test may vary, with defaults for the rest. Tests fill it with designated
    // initialisers, which must follow the order of declaration, so a new field has to be placed
    // with the existing calls in mind.
    struct Setup {
        bool storedSession = false;
        std::chrono::milliseconds signInTimeout = 5s;
        QByteArray account = R"({"email":"ada@example.com","displayName":"Ada"})";
    };

    // The order matters here. The server listens before its URLs are read, the replies are
    // registered and the session is stored before the container exists, so that whatever the
    // container asks for at start already has its answer. Failing to get a port ends the whole run
    // through qFatal, since no test could pass without the server.
    explicit Fixture(Setup setup) {
        if (!server.listen()) qFatal("no loopback port");
        browser.attach(*opener);
        approveSignInAtOnce(server);
        server.on("GET", u"/api/v1/auth/me"_s, ScriptedReply::json(200, setup.account));
        server.on("POST", u"/oauth/token/revoke"_s, ScriptedReply::empty(200));
        if (setup.storedSession) {
            storeSession(*storage, u"stored-access"_s, std::nullopt, 1h);
        }
        // Starts from the build's own settings and replaces only what must point at the scripted
        // services; an option not named below keeps its build value. The host name is the one
        // shown in the sign-in hint, which is why it differs from the loopback address really
        // used.
        ProviderOptions options = ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = server.url(u"/api/v1"_s);
        options.identityBaseUrl = server.url();
        options.identityHostName = u"id.example.test"_s;
        // Port 0 asks the system for a free port at the time of binding, so the tests do not
        // depend on a fixed port being unused.
        options.loopbackPorts = {0};
        options.signInTimeout = setup.signInTimeout;
        container = std::make_unique<ProviderContainer>(ProviderContainer::Services{storage, nullptr, preferences, opener},
                                                        options);
    }

    // The view goes first because its engine was handed a plain pointer to the container in
    // show(). The container goes next, while the server and browser members it works with are
    // still alive.
    ~Fixture() {
        view.reset();
        container.reset();
    }

    // Called with the view before it is loaded and shown.
    std::function<void(QQuickView*)> beforeShow;

    // Builds the window and returns once it is exposed; false means that the QML failed to load or
    // that the window never appeared. The hook runs before anything is loaded, so a connection
    // made in it sees the first frame.
    bool show() {
        view = std::make_unique<QQuickView>();
        if (beforeShow) beforeShow(view.get());
        view->engine()->addImportPath(u"qrc:/qt/qml"_s);
        // Must come before setSource: the root view is created inside that call, and its bindings
        // look for the container straight away.
        ProviderContainer::install(view->engine(), container.get());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Wide enough for the three-pane mailbox, whose top bar holds the account menu.
        view->resize(1280, 720);
        view->setSource(QUrl(u"qrc:/qt/qml/ZiloMail/ZiloMailApp.qml"_s));
        // A qrc source loads synchronously, so the status is final here. The QML errors are
        // printed because the caller's QVERIFY would only report that show() returned false.
        if (view->status() != QQuickView::Ready) {
            for (const auto& e : view->errors()) qWarning().noquote() << e.toString();
            return false;
        }
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    // Searches the whole window, so that the items of open menus and dialogs are found too.
    QQuickItem* item(const QString& name) { return findItem(view->contentItem(), name); }
    // The name of the current page, such as "mail". The router's location() is the path instead,
    // such as "/mail", and the tests compare the two separately.
    QString route() { return container->router()->route(); }
    // Sends a real mouse press to the centre of the item in window coordinates, so it passes
    // through normal event delivery: a disabled button does not react, and an item lying on top
    // would take the press. The item must exist, as it is dereferenced without a check.
    void click(QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Signed in from the stored session, on the mailbox, with the account menu open.
    bool openAccountMenu() {
        // Needs a Setup with storedSession, since otherwise the application stops at the sign-in
        // screen and the wait for the button runs out. It returns a bool instead of using QVERIFY,
        // which contains a plain return and cannot be used in a function that returns a value.
        if (!show()) return false;
        if (!QTest::qWaitFor([&] { return item(u"accountMenuButton"_s) != nullptr; }, 5000)) return false;
        click(item(u"accountMenuButton"_s));
        return QTest::qWaitFor([&] { return item(u"accountMenuSignOut"_s) != nullptr; }, 2000);
    }
    // The key must match the one the application writes. The sign-out tests check that it is
    // present before they check that it is gone, so a renamed key fails there instead of passing
    // unnoticed.
    bool sessionStored() const { return storage->entries.contains(u"ziloid_session_v1"_s); }
};

}  // namespace

// Every test makes its own Fixture as a local variable, so server, storage and window are torn
// down even when a failing QVERIFY returns early, and no test sees the state of another.
class AppViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Text widths depend on the font, and the account menu test
    // relies on one button being wider than 220 pixels and the others not.
    void initTestCase() { design::setFontFamiliesOverride({u"Noto Sans"_s}); }

    // The rows put one value below the range, one above it and one inside it, which pins the
    // limits at 0.9 and 1.3 and shows that a value between them is left alone.
    void textScaleIsClamped_data() {
        QTest::addColumn<qreal>("platform");
        QTest::addColumn<qreal>("used");
        QTest::newRow("0.5 renders at 0.9") << 0.5 << 0.9;
        QTest::newRow("2.0 renders at 1.3") << 2.0 << 1.3;
        QTest::newRow("1.1 as it is") << 1.1 << 1.1;
    }
    void textScaleIsClamped() {
        QFETCH(qreal, platform);
        QFETCH(qreal, used);
        Fixture f({});
        // Set before show(), so the first layout already uses the factor and no change has to be
        // waited for.
        f.container->textScale()->setPlatform(platform);
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"signIn"_s);
        QCOMPARE(f.container->textScale()->factor(), used);
        QQuickItem* title = f.item(u"signInTitle"_s);
        // The sizes are compared in whole hundredths of a pixel, which absorbs the rounding of the
        // conversion from points. For the title that is 1620 at 0.9, 2340 at 1.3 and 1980 at 1.1.
        QVERIFY(title);
        // headlineSmall is 18 pixels at scale 1.
        QCOMPARE(qRound(fontPixels(title->property("font").value<QFont>()) * 100), qRound(18 * used * 100));
        QQuickItem* hint = f.item(u"signInHint"_s);
        // A base of 12.5 gives fractional sizes, for example 12.5 * 0.9 = 11.25 pixels, compared
        // as 1125. QFont holds pixel sizes as whole numbers, so a text size rounded to pixels
        // would fail here.
        QCOMPARE(qRound(fontPixels(hint->property("font").value<QFont>()) * 100), qRound(12.5 * used * 100));
    }

    void themeFollowsTheSettings() {
        Fixture f({});
        QVERIFY(f.show());
        QCOMPARE(f.view->rootObject()->property("title").toString(), u"ZILO Mail"_s);
        // Both modes are set explicitly, one after the other, so whichever theme the window
        // started with, at least one step has to change the colour.
        f.container->settingsController()->setThemeMode(ThemeMode::Light);
        QTRY_COMPARE(f.view->rootObject()->property("color").value<QColor>(), design::ZiloColors::light().background);
        f.container->settingsController()->setThemeMode(ThemeMode::Dark);
        QTRY_COMPARE(f.view->rootObject()->property("color").value<QColor>(), design::ZiloColors::dark().background);
    }

    void splashMovesToMailOnceSignedIn() {
        Fixture f({.storedSession = true});
        // Frames presented while the splash was the page: the stored session answers at once
        // here, and the splash must still be seen before the mailbox replaces it.
        std::atomic<int> splashFrames = 0;
        f.beforeShow = [&](QQuickView* view) {
            // With a threaded render loop frameSwapped is emitted on the render thread, and the
            // direct connection runs the lambda there, which is why the counter is atomic. A
            // queued connection would read the route later, perhaps after the splash had gone.
            QObject::connect(view, &QQuickWindow::frameSwapped, f.container.get(), [&] {
                if (f.route() == u"splash"_s) ++splashFrames;
            }, Qt::DirectConnection);
        };
        QVERIFY(f.show());
        QCOMPARE(f.route(), u"splash"_s);
        QQuickItem* progress = f.item(u"splashProgress"_s);
        QVERIFY(progress);
        QCOMPARE(progress->width(), 24.0);
        QCOMPARE(progress->property("strokeWidth").toReal(), 2.0);
        // The move away from the splash happens in the event loop after show() has returned, so it
        // is awaited, while the checks above run before it can take place.
        QTRY_COMPARE(f.route(), u"mail"_s);
        QVERIFY(splashFrames >= 1);
        QCOMPARE(f.container->router()->location(), u"/mail"_s);
        QTRY_VERIFY(f.item(u"mailShell"_s));
    }

    // What the stored session says at start waits while held (the program holds it until the
    // window's first frame), signed in or not, and follows at once when released.
    void startStateWaitsUntilReleased_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("after");
        QTest::newRow("stored session") << true << u"mail"_s;
        QTest::newRow("no stored session") << false << u"signIn"_s;
    }
    void startStateWaitsUntilReleased() {
        QFETCH(bool, stored);
        QFETCH(QString, after);
        Fixture f({.storedSession = stored});
        // Must precede show(); once the event loop runs, the stored session could already have
        // moved the route on.
        f.container->authController()->holdStartState();
        QVERIFY(f.show());
        // Long enough for an unheld start to leave the splash. hasAccount() is checked too, so
        // with a stored session neither the page nor the controller may give away the result
        // early.
        QTest::qWait(300);
        QCOMPARE(f.route(), u"splash"_s);
        QVERIFY(!f.container->authController()->hasAccount());
        f.container->authController()->releaseStartState();
        QTRY_COMPARE(f.route(), after);
    }

    // Walks through one failed attempt: idle, busy, timed out with a notice, and busy again. The
    // 600 ms timeout is short enough to wait for, yet leaves time to inspect the busy state.
    void signInBusyThenNoticeThenCleared() {
        Fixture f({.signInTimeout = 600ms});
        f.browser.load = false;  // the browser never comes back
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"signIn"_s);
        QQuickItem* button = f.item(u"signInButton"_s);
        QQuickItem* hint = f.item(u"signInHint"_s);
        QVERIFY(button && hint);
        QVERIFY(button->isEnabled());
        QCOMPARE(hint->property("text").toString(), u"You will be taken to id.example.test to authorise ZILO Mail."_s);
        QVERIFY(!f.item(u"signInNotice"_s));
        QVERIFY(!f.item(u"signInProgress"_s));

        f.click(button);
        // Compared without waiting, because the controller has to be busy by the time the click
        // returns. Otherwise a quick second press could start another attempt.
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SigningIn);
        QTRY_VERIFY(f.item(u"signInProgress"_s));
        QQuickItem* progress = f.item(u"signInProgress"_s);
        QCOMPARE(progress->width(), 18.0);
        QCOMPARE(progress->height(), 18.0);
        QCOMPARE(progress->property("strokeWidth").toReal(), 2.0);
        QVERIFY(!button->isEnabled());
        QCOMPARE(hint->property("text").toString(), u"Finish signing in in your browser, then come back."_s);
        QTRY_COMPARE(f.opener->opened.size(), 1);
        // Pressing while busy does nothing.
        f.click(button);
        // The 50 ms let an unwanted second opening of the browser show up, while staying well
        // inside the 600 ms in which the first attempt is still running.
        QTest::qWait(50);
        QCOMPARE(f.opener->opened.size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(f.container->authController()->kind(), app::AuthController::Kind::SignedOut, 5000);
        QTRY_VERIFY(f.item(u"signInNotice"_s));
        QQuickItem* notice = f.item(u"signInNotice"_s);
        QCOMPARE(notice->property("message").toString(), u"Sign-in timed out."_s);
        QCOMPARE(notice->property("isError").toBool(), false);
        QVERIFY(button->isEnabled());
        QVERIFY(!f.item(u"signInProgress"_s));
        QCOMPARE(f.route(), u"signIn"_s);

        // Pressing again clears the notice at once.
        f.click(button);
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SigningIn);
        QVERIFY(!notice->isVisible());
        // Waits for the second attempt to run into its timeout too, so that it is over before the
        // fixture is torn down.
        QTRY_COMPARE_WITH_TIMEOUT(f.container->authController()->kind(), app::AuthController::Kind::SignedOut, 5000);
    }

    void signInLandsOnMail() {
        Fixture f({});
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"signIn"_s);
        // The whole round trip: the press hands the page to the opener, the attached browser loads
        // it, the scripted service approves at once, and the answer brings the application to the
        // mailbox.
        f.click(f.item(u"signInButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(f.route(), u"mail"_s, 5000);
        QVERIFY(f.container->authController()->hasAccount());
    }

    void callbackWithoutPendingValuesEndsOnSignIn() {
        Fixture f({});
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"signIn"_s);
        QStringList routes;
        // Records each page as it changes, because the callback page may be gone before a polling
        // check sees it. The exact comparison below also rules out a detour or a repeated page
        // between the two.
        QObject::connect(f.container->router(), &Router::pagesChanged, f.container.get(),
                         [&] { routes.append(f.route()); });
        f.container->router()->go(u"/auth/callback?code=abc&state=xyz"_s);
        // Navigation takes effect within the call, so the callback page and its texts are checked
        // at once, before the event loop can move on to the sign-in page.
        QCOMPARE(f.route(), u"authCallback"_s);
        QQuickItem* text = f.item(u"callbackText"_s);
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), u"Finishing sign-in…"_s);
        QCOMPARE(f.item(u"callbackProgress"_s)->width(), 22.0);
        QTRY_COMPARE(f.route(), u"signIn"_s);
        QCOMPARE(routes, (QStringList{u"authCallback"_s, u"signIn"_s}));
        QTRY_VERIFY(f.item(u"signInNotice"_s));
        QCOMPARE(f.item(u"signInNotice"_s)->property("message").toString(),
                 u"This sign-in link is no longer valid. Please start again."_s);
        // Without a stored verifier and state there is nothing to exchange, so the code from the
        // link must not reach the token endpoint at all.
        QCOMPARE(f.server.requestsTo(u"/oauth/token"_s).size(), 0);
    }

    // A sign-in started in the browser-hosted application finishes here and lands on the mailbox.
    void callbackWithPendingValuesLandsOnMail() {
        Fixture f({});
        // Written after the container was made, so the test passes only if the callback reads
        // these values from the preferences when it runs. The stored state has to equal the state
        // in the link below, "st-1".
        f.preferences->values.insert(u"ziloid_pending_verifier"_s, u"v"_s.repeated(43));
        f.preferences->values.insert(u"ziloid_pending_state"_s, u"st-1"_s);
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"signIn"_s);
        f.container->router()->go(u"/auth/callback?code=c1&state=st-1"_s);
        QCOMPARE(f.route(), u"authCallback"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.route(), u"mail"_s, 5000);
        QVERIFY(f.container->authController()->hasAccount());
        const auto token = f.server.requestsTo(u"/oauth/token"_s);
        QCOMPARE(token.size(), 1);
        QCOMPARE(token[0].formValue(u"code"_s), u"c1"_s);
        // The pending values are used once.
        QVERIFY(!f.preferences->values.contains(u"ziloid_pending_state"_s));
    }

    void notFoundPageNamesTheLocation() {
        Fixture f({.storedSession = true});
        QVERIFY(f.show());
        // Waiting for the mailbox first makes sure that the move away from the splash is over and
        // cannot replace the page opened next.
        QTRY_COMPARE(f.route(), u"mail"_s);
        f.container->router()->go(u"/nowhere"_s);
        QTRY_VERIFY(f.item(u"notFoundText"_s));
        QCOMPARE(f.item(u"notFoundText"_s)->property("text").toString(), u"Page not found: /nowhere"_s);
    }

    void noticeOutlivesTheViewThatRaisedIt() {
        Fixture f({.storedSession = true});
        QVERIFY(f.show());
        QTRY_COMPARE(f.route(), u"mail"_s);
        f.container->notices()->show(u"Message sent."_s);
        f.container->router()->go(u"/mail/settings"_s);
        QTRY_VERIFY(f.item(u"settingsScreen"_s));
        QTRY_VERIFY(f.item(u"noticeBar"_s));
        QQuickItem* bar = f.item(u"noticeBar"_s);
        QCOMPARE(bar->property("message").toString(), u"Message sent."_s);
        // Above every page, at the bottom of the window.
        QVERIFY(bar->mapToScene(QPointF(0, bar->height())).y() > f.view->height() - 20);
        int undone = 0;
        // A second notice takes over the bar that is already showing, which is why the same item
        // pointer now carries the new action text.
        f.container->notices()->show(u"Moved to Trash."_s, u"Undo"_s, [&] { ++undone; });
        QCOMPARE(bar->property("actionText").toString(), u"Undo"_s);
        // The callback runs inside this call, so the counter is compared at once; the bar then
        // goes away by itself and is waited for.
        f.container->notices()->triggerAction();
        QCOMPARE(undone, 1);
        QTRY_VERIFY(!f.item(u"noticeBar"_s));
    }

    void accountButtonGreetsTheAccount_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("wideAnchor");
        // The first name is the first word once leading blanks are skipped, "Ada", while the
        // header keeps the display name exactly as the service sent it, blanks included.
        QTest::newRow("short name: menu 220 wide, right edges aligned")
            << QByteArray(R"({"email":"ada@example.com","displayName":"  Ada   Lovelace "})") << u"Ada"_s
            << u"  Ada   Lovelace "_s << false;
        // Hyphens do not split a name, so the whole first word is shown, and it makes the button
        // wider than the menu's 220 pixels.
        QTest::newRow("long first name: menu as wide as the button")
            << QByteArray(R"({"email":"b@example.com","displayName":"Bartholomew-Maximilian-Alexander Smith"})")
            << u"Bartholomew-Maximilian-Alexander"_s << u"Bartholomew-Maximilian-Alexander Smith"_s << true;
        QTest::newRow("no display name: the address's local part")
            << QByteArray(R"({"email":"ada.l@example.com","displayName":""})") << u"ada.l"_s << u"ada.l"_s << false;
    }
    void accountButtonGreetsTheAccount() {
        QFETCH(QByteArray, account);
        QFETCH(QString, firstName);
        QFETCH(QString, header);
        QFETCH(bool, wideAnchor);
        Fixture f({.storedSession = true, .account = account});
        QVERIFY(f.openAccountMenu());
        QQuickItem* button = f.item(u"accountMenuButton"_s);
        const QString email = QJsonDocument::fromJson(account).object().value(u"email"_s).toString();
        // For assistive technology the whole button is one button named after the account.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), u"Account: "_s + email);
        const QString greeting = f.item(u"accountGreeting"_s)->property("text").toString();
        // The greeting depends on the clock, so any of the three is accepted and the test passes
        // at every hour.
        QVERIFY2(QStringList({u"Good morning,"_s, u"Good afternoon,"_s, u"Good evening,"_s}).contains(greeting),
                 qPrintable(greeting));
        QCOMPARE(f.item(u"accountFirstName"_s)->property("text").toString(), firstName);

        const qreal anchorWidth = button->width();
        // Checks the premise of the row: if the font or the layout changed so that the long name
        // no longer passed 220 pixels, the test would stop here rather than test the wrong case.
        QCOMPARE(anchorWidth > 220, wideAnchor);
        QObject* menu = button->property("menu").value<QObject*>();
        QVERIFY(menu);
        // The geometry is read only after the menu reports that it is open, so that no value is
        // taken halfway through opening.
        QTRY_VERIFY(menu->property("opened").toBool());
        const qreal menuWidth = menu->property("width").toReal();
        // The width is the larger of 220 and the button's width. The menu's x is relative to the
        // button, so below a 180 pixel button it would be -40, and -40 + 220 = 180 brings the
        // right edges together.
        QCOMPARE(menuWidth, wideAnchor ? anchorWidth : 220.0);
        // The menu's right edge lines up with the button's right edge.
        QCOMPARE(menu->property("x").toReal() + menuWidth, anchorWidth);
        QCOMPARE(menu->property("y").toReal(), button->height() + 6);
        QQuickItem* headerItem = f.item(u"accountMenuHeader"_s);
        QVERIFY(headerItem);
        QStringList texts;
        // The header has one inner item whose children are the lines. The exact comparison means
        // that an extra child, even one without text, would fail the test.
        for (QQuickItem* line : headerItem->childItems().value(0)->childItems()) texts << line->property("text").toString();
        QCOMPARE(texts, (QStringList{header, email}));

        // A second press closes it.
        f.click(button);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    void accountMenuOpensSettings() {
        Fixture f({.storedSession = true});
        QVERIFY(f.openAccountMenu());
        f.click(f.item(u"accountMenuSettings"_s));
        QTRY_VERIFY(f.item(u"settingsScreen"_s));
        QCOMPARE(f.container->router()->location(), u"/mail/settings"_s);
        // Pushed over the shell: going back shows the mailbox again.
        QVERIFY(f.container->router()->pop());
        QTRY_COMPARE(f.route(), u"mail"_s);
    }

    void signOutAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("Cancel keeps the session") << u"cancel"_s << true << false;
        QTest::newRow("Esc keeps the session") << u"escape"_s << true << false;
        QTest::newRow("a press outside keeps the session") << u"outside"_s << true << false;
        // The two confirming rows differ only in whether the service can be reached; signing out
        // on this device has to succeed in both.
        QTest::newRow("Sign out signs out") << u"confirm"_s << true << true;
        QTest::newRow("Sign out with the service unreachable") << u"confirm"_s << false << true;
    }
    void signOutAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, online);
        QFETCH(bool, signedOut);
        Fixture f({.storedSession = true});
        QVERIFY(f.openAccountMenu());
        // Closed only once the menu is open, because reaching the mailbox needs the service.
        if (!online) f.server.close();
        QVERIFY(f.sessionStored());
        f.click(f.item(u"accountMenuSignOut"_s));
        QTRY_VERIFY(f.item(u"signOutConfirm"_s));
        // The menu has closed under the dialog; nothing has happened yet.
        QTRY_VERIFY(!f.item(u"accountMenuSignOut"_s));
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedIn);
        QQuickItem* text = f.item(u"signOutDialogText"_s);
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(),
                 u"Your mail stays on the server. You will need to sign in with ZILOID again on this device."_s);

        if (answer == u"cancel"_s) {
            f.click(f.item(u"signOutCancel"_s));
        } else if (answer == u"escape"_s) {
            QTest::keyClick(f.view.get(), Qt::Key_Escape);
        } else if (answer == u"outside"_s) {
            // For the 720 pixel high window this is (5, 715), in the bottom left corner and clear
            // of the dialog.
            QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(5, f.view->height() - 5));
        } else {
            f.click(f.item(u"signOutConfirm"_s));
        }
        QTRY_VERIFY(!f.item(u"signOutConfirm"_s));

        if (signedOut) {
            QTRY_COMPARE_WITH_TIMEOUT(f.route(), u"signIn"_s, 5000);
            QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedOut);
            QVERIFY(!f.sessionStored());
            // The token was revoked at the service when it could be reached.
            QCOMPARE(f.server.requestsTo(u"/oauth/token/revoke"_s).size(), online ? 1 : 0);
        } else {
            // Nothing should happen here, so there is no event to wait for; the pause gives an
            // unwanted sign-out time to show before the state is compared.
            QTest::qWait(100);
            QCOMPARE(f.route(), u"mail"_s);
            QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedIn);
            QVERIFY(f.sessionStored());
            QCOMPARE(f.server.requestsTo(u"/oauth/token/revoke"_s).size(), 0);
        }
    }

    // Closing the window with the question open counts as no answer.
    void windowClosedDuringTheQuestionKeepsTheSession() {
        Fixture f({.storedSession = true});
        QVERIFY(f.openAccountMenu());
        f.click(f.item(u"accountMenuSignOut"_s));
        QTRY_VERIFY(f.item(u"signOutConfirm"_s));
        // Destroys the window together with the open dialog. The container belongs to the fixture
        // and lives on, so its state can still be examined afterwards.
        f.view.reset();
        QTest::qWait(100);
        QCOMPARE(f.container->authController()->kind(), app::AuthController::Kind::SignedIn);
        QVERIFY(f.sessionStored());
        QCOMPARE(f.server.requestsTo(u"/oauth/token/revoke"_s).size(), 0);
    }
};

QTEST_MAIN(AppViewsTest)
#include "tst_app_views.moc"
