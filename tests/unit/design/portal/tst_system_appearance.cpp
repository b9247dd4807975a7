// The desktop's light/dark preference through the XDG desktop portal: the first read, later
// changes, unrelated settings, no portal at all, and the Theme following it in system mode.
// Runs on a private session bus (dbus-run-session) where the test itself serves the portal.

#include "core/design/system_appearance.h"
#include "core/design/theme.h"
#include "fake_desktop_portal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace zilo::design;


class TestSystemAppearance : public QObject {
    Q_OBJECT
    FakeDesktopPortal portal;

    void servePortal(bool on) { QVERIFY(portal.serve(on)); }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (run under dbus-run-session)");
    }

    void colorSchemeValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");  // 1 dark, 0 light, -1 nothing
        QTest::newRow("no preference") << QVariant(0u) << -1;
        QTest::newRow("dark") << QVariant(1u) << 1;
        QTest::newRow("light") << QVariant(2u) << 0;
        QTest::newRow("unknown") << QVariant(7u) << -1;
        QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << -1;
    }
    void colorSchemeValues() {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const auto result = SystemAppearance::fromColorScheme(value);
        QCOMPARE(result.has_value() ? int(*result) : -1, expected);
    }

    void withoutPortalNothingIsReported() {
        SystemAppearance appearance;
        QTest::qWait(200);
        QVERIFY(!appearance.prefersDark().has_value());
    }

    void readsAndFollowsThePortal() {
        portal.scheme = 1;
        servePortal(true);
        SystemAppearance appearance;
        QTRY_VERIFY(appearance.prefersDark().has_value());
        QVERIFY(*appearance.prefersDark());
        QCOMPARE(portal.reads, 1);

        QSignalSpy changed(&appearance, &SystemAppearance::changed);
        portal.announce("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!*appearance.prefersDark());

        // Other settings leave it alone: announced before the next change of the colour scheme,
        // they have been handled once that change has arrived (one sender's signals keep their
        // order), so no fixed wait is needed to see that they changed nothing.
        portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
        portal.announce("org.freedesktop.appearance", "accent-color", 1);
        portal.announce("org.freedesktop.appearance", "color-scheme", 0);
        QTRY_VERIFY(!appearance.prefersDark().has_value());
        QCOMPARE(changed.count(), 2);
        servePortal(false);
    }

    void themeInSystemModeFollowsThePortal() {
        portal.scheme = 1;
        servePortal(true);
        Theme theme;
        theme.setBlendDuration(0);
        theme.setMode("system");
        QTRY_VERIFY(theme.systemDark());
        QVERIFY(theme.dark());
        QCOMPARE(theme.zilo(), ZiloColors::dark());
        portal.announce("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_VERIFY(!theme.systemDark());
        QVERIFY(!theme.dark());
        // An explicit mode does not follow it.
        theme.setMode("light");
        portal.announce("org.freedesktop.appearance", "color-scheme", 1);
        QTRY_VERIFY(theme.systemDark());
        QVERIFY(!theme.dark());
        servePortal(false);
    }
};

QTEST_MAIN(TestSystemAppearance)
#include "tst_system_appearance.moc"
