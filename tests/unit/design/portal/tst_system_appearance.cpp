// The desktop's light/dark preference through the XDG desktop portal: the first read, later
// changes, unrelated settings, no portal at all, and the Theme following it in system mode.
// Runs on a private session bus (dbus-run-session) where the test itself serves the portal.

#include "core/design/system_appearance.h"
#include "core/design/theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

using namespace zilo::design;

namespace {

// Serves org.freedesktop.portal.Settings.Read for the appearance color-scheme.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;
    int reads = 0;

    void announce(const QString& ns, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    QDBusVariant Read(const QString& ns, const QString& key) {
        ++reads;
        if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QString());
        // The portal wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

}  // namespace

class TestSystemAppearance : public QObject {
    Q_OBJECT
    FakePortal portal;

    void servePortal(bool on) {
        auto bus = QDBusConnection::sessionBus();
        if (on) {
            QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
        } else {
            bus.unregisterService("org.freedesktop.portal.Desktop");
            bus.unregisterObject("/org/freedesktop/portal/desktop");
        }
    }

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

        // Other settings leave it alone.
        portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
        portal.announce("org.freedesktop.appearance", "accent-color", 1);
        QTest::qWait(200);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!*appearance.prefersDark());

        portal.announce("org.freedesktop.appearance", "color-scheme", 0);
        QTRY_VERIFY(!appearance.prefersDark().has_value());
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
