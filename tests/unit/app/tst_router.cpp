// The routes and the sign-in redirect: the redirect table for every state and location, route
// matching and the not-found page, go / push / pop, the refresh on an auth change, and the limit
// of five redirects in a row.

#include "app/router/router.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zilo::app;
using namespace Qt::StringLiterals;
using Kind = AuthState::Kind;

Q_DECLARE_METATYPE(zilo::app::AuthState::Kind)

class RouterTest : public QObject {
    Q_OBJECT

    static Router::Redirect redirectFor(const Kind* state) {
        return [state](const QString& path) { return authRedirect(*state, path); };
    }
    static QStringList routesOf(const Router& router) {
        QStringList routes;
        for (const auto& page : router.pages()) routes.append(page.route);
        return routes;
    }

private slots:
    void redirectTable_data() {
        QTest::addColumn<Kind>("state");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("target");  // empty: no redirect
        const QStringList paths{u"/"_s, u"/sign-in"_s, u"/auth/callback"_s, u"/mail"_s,
                                u"/mail/settings"_s, u"/compose"_s, u"/nowhere"_s};
        for (const QString& path : paths) {
            // While the stored session is examined nothing moves, "/" included.
            QTest::addRow("unknown %s", qPrintable(path)) << Kind::Unknown << path << QString();
            // The callback screen runs whatever the state.
            const bool callback = path == u"/auth/callback"_s;
            const QString toSignIn = callback || path == u"/sign-in"_s ? QString() : u"/sign-in"_s;
            QTest::addRow("signing in %s", qPrintable(path)) << Kind::SigningIn << path << toSignIn;
            QTest::addRow("signed out %s", qPrintable(path)) << Kind::SignedOut << path << toSignIn;
            // Signed in: only the sign-in screen is left for the mailbox; "/" stays (the splash
            // moves on by itself).
            QTest::addRow("signed in %s", qPrintable(path))
                << Kind::SignedIn << path << (path == u"/sign-in"_s ? u"/mail"_s : QString());
        }
    }
    void redirectTable() {
        QFETCH(Kind, state);
        QFETCH(QString, path);
        QFETCH(QString, target);
        QCOMPARE(authRedirect(state, path).value_or(QString()), target);
    }

    void routesAndPages_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("splash") << u"/"_s << QStringList{u"splash"_s};
        QTest::newRow("sign-in") << u"/sign-in"_s << QStringList{u"signIn"_s};
        QTest::newRow("callback") << u"/auth/callback?code=c&state=s"_s << QStringList{u"authCallback"_s};
        QTest::newRow("mail") << u"/mail"_s << QStringList{u"mail"_s};
        QTest::newRow("settings above the mail shell") << u"/mail/settings"_s << QStringList{u"mail"_s, u"mailSettings"_s};
        QTest::newRow("compose") << u"/compose"_s << QStringList{u"compose"_s};
        QTest::newRow("trailing slash") << u"/mail/"_s << QStringList{u"mail"_s};
        QTest::newRow("unknown") << u"/mail/nowhere"_s << QStringList{u"notFound"_s};
        QTest::newRow("a prefix is not a route") << u"/sign"_s << QStringList{u"notFound"_s};
    }
    void routesAndPages() {
        QFETCH(QString, location);
        QFETCH(QStringList, routes);
        Kind state = Kind::Unknown;  // no redirect: every route shows as it is
        Router router(redirectFor(&state));
        router.go(location);
        QCOMPARE(routesOf(router), routes);
        QCOMPARE(router.location(), location);
        QCOMPARE(router.pageModel()->count(), routes.size());
    }

    void notFoundNamesTheLocation() {
        Kind state = Kind::SignedIn;
        Router router(redirectFor(&state));
        router.go(u"/nowhere/at/all?x=1"_s);
        QCOMPARE(router.route(), u"notFound"_s);
        QCOMPARE(router.pages().last().text, u"Page not found: /nowhere/at/all?x=1"_s);
    }

    void callbackGetsItsQueryParameters() {
        Kind state = Kind::SignedOut;
        Router router(redirectFor(&state));
        router.go(u"/auth/callback?code=a%20b&state=s%2F1"_s);
        QCOMPARE(router.route(), u"authCallback"_s);
        const QVariantMap expected{{u"code"_s, u"a b"_s}, {u"state"_s, u"s/1"_s}};
        QCOMPARE(router.pages().last().parameters, expected);
    }

    void startsAtTheSplashWhileUnknown() {
        Kind state = Kind::Unknown;
        Router router(redirectFor(&state));
        QCOMPARE(router.location(), u"/"_s);
        QCOMPARE(router.route(), u"splash"_s);
        // The state settles: the refresh signal sends the signed-out user to the sign-in screen.
        state = Kind::SignedOut;
        router.refresh();
        QCOMPARE(router.location(), u"/sign-in"_s);
        // Signing in on the sign-in screen moves to the mailbox.
        state = Kind::SignedIn;
        router.refresh();
        QCOMPARE(router.location(), u"/mail"_s);
    }

    void signedOutUserLandsOnSignIn_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("settings") << u"/mail/settings"_s;
        QTest::newRow("compose") << u"/compose"_s;
        QTest::newRow("unknown path") << u"/nowhere"_s;
    }
    void signedOutUserLandsOnSignIn() {
        QFETCH(QString, location);
        Kind state = Kind::SignedOut;
        Router router(redirectFor(&state));
        router.go(location);
        QCOMPARE(router.location(), u"/sign-in"_s);
        QCOMPARE(routesOf(router), QStringList{u"signIn"_s});
        // A push that is redirected replaces the stack: there is nothing to go back to.
        router.push(location, 42);
        QCOMPARE(router.location(), u"/sign-in"_s);
        QVERIFY(!router.pop());
    }

    void sessionExpiryOnMailGoesToSignIn() {
        Kind state = Kind::SignedIn;
        Router router(redirectFor(&state));
        router.go(u"/mail/settings"_s);
        QSignalSpy changed(&router, &Router::pagesChanged);
        router.refresh();  // nothing changed: no navigation
        QCOMPARE(changed.size(), 0);
        state = Kind::SignedOut;
        router.refresh();
        QCOMPARE(router.location(), u"/sign-in"_s);
        QCOMPARE(changed.size(), 1);
    }

    void pushStacksWithExtraAndPopReturns() {
        Kind state = Kind::SignedIn;
        Router router(redirectFor(&state));
        router.go(u"/mail"_s);
        const int mailKey = router.pages().first().key;
        QSignalSpy removed(router.pageModel(), &QAbstractItemModel::rowsRemoved);
        router.push(u"/compose"_s, u"draft"_s);
        QCOMPARE(routesOf(router), (QStringList{u"mail"_s, u"compose"_s}));
        QCOMPARE(router.pages().last().extra, QVariant(u"draft"_s));
        // The page below keeps its row (and so its view) while another is stacked on it.
        QCOMPARE(removed.size(), 0);
        QCOMPARE(router.pages().first().key, mailKey);
        QVERIFY(router.pop());
        QCOMPARE(routesOf(router), QStringList{u"mail"_s});
        QCOMPARE(router.pages().first().key, mailKey);
        QVERIFY(!router.pop());
        // go replaces the stack.
        router.push(u"/compose"_s);
        router.go(u"/mail/settings"_s);
        QCOMPARE(routesOf(router), (QStringList{u"mail"_s, u"mailSettings"_s}));
        QVERIFY(!router.pop());
    }

    void redirectsFollowedAtMostFiveInARow_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<QString>("route");
        QTest::newRow("five hops land") << 5 << u"mail"_s;
        QTest::newRow("six hops stop") << 6 << u"error"_s;
        QTest::newRow("a loop stops") << 1000 << u"error"_s;
    }
    void redirectsFollowedAtMostFiveInARow() {
        QFETCH(int, hops);
        QFETCH(QString, route);
        // "/r0" -> "/r1" -> ... -> "/r<hops-1>" -> "/mail" (hops redirects in all).
        Router router([hops](const QString& path) -> std::optional<QString> {
            if (!path.startsWith(u"/r"_s)) return std::nullopt;
            const int n = path.mid(2).toInt();
            return n + 1 < hops ? u"/r%1"_s.arg(n + 1) : u"/mail"_s;
        });
        if (route == u"error"_s) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^router: Too many redirects"_s));
        router.go(u"/r0"_s);
        QCOMPARE(router.route(), route);
        if (route == u"error"_s) {
            QVERIFY(router.pages().last().text.startsWith(u"Too many redirects: /r0 -> /r1"_s));
            QCOMPARE(router.redirectCount(), Router::kRedirectLimit);
        } else {
            QCOMPARE(router.redirectCount(), hops);
        }
    }
};

QTEST_GUILESS_MAIN(RouterTest)
#include "tst_router.moc"
