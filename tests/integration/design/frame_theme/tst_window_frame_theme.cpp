// The title bar's light/dark variant on X11: the window property _GTK_THEME_VARIANT follows the
// desktop portal's color-scheme (first read, changes, no preference, no portal) and comes back on
// a native window created anew. Runs under Xvfb on a private session bus (dbus-run-session) where
// the test itself serves the portal; the property is read back from the X server with Xlib.
// The same program run offscreen checks that other platforms are left alone, quietly.

#include "core/design/window_frame_theme.h"
#include "fake_desktop_portal.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <optional>

#ifdef ZILO_TEST_HAVE_X11
#include "x11_window_property.h"
#endif

using zilo::design::WindowFrameTheme;

namespace {

using Property = zilo::test::X11Property;

// _GTK_THEME_VARIANT of the native window as the X server holds it; nothing when unset.
std::optional<Property> themeVariant(WId window) {
#ifdef ZILO_TEST_HAVE_X11
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return std::nullopt;
    return zilo::test::windowProperty(x11->display(), Window(window), "_GTK_THEME_VARIANT");
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

#define REQUIRE_X11()                                                      \
    if (!onX11()) QSKIP("needs an X server (the run under Xvfb covers it)")

// Waits until the window's property reads as expected ("" for unset) and says what it last was.
#define COMPARE_VARIANT_SOON(window, expected)                                                      \
    do {                                                                                           \
        const QByteArray wanted_ = (expected);                                                     \
        auto read_ = [&] {                                                                         \
            const auto p_ = themeVariant((window).winId());                                        \
            return p_ ? p_->value : QByteArray();                                                  \
        };                                                                                         \
        QTRY_COMPARE_WITH_TIMEOUT(read_(), wanted_, 30000);                                        \
        if (!wanted_.isEmpty()) {                                                                  \
            const auto p_ = themeVariant((window).winId());                                        \
            QCOMPARE(p_->type, QByteArray("UTF8_STRING"));                                         \
            QCOMPARE(p_->format, 8);                                                               \
        } else {                                                                                   \
            QVERIFY2(!themeVariant((window).winId()).has_value(), "the property is absent");      \
        }                                                                                          \
    } while (false)

class WindowFrameThemeTest : public QObject {
    Q_OBJECT
    FakeDesktopPortal portal;

    void servePortal(bool on) { QVERIFY(portal.serve(on)); }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (run under dbus-run-session)");
    }

    void cleanup() { servePortal(false); }

    void colorSchemeValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no preference") << QVariant(0u) << QByteArray();
        QTest::newRow("dark") << QVariant(1u) << QByteArray("dark");
        QTest::newRow("light") << QVariant(2u) << QByteArray("light");
        QTest::newRow("unknown") << QVariant(7u) << QByteArray();
        QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << QByteArray();
        QTest::newRow("nothing") << QVariant() << QByteArray();
    }
    void colorSchemeValues() {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(WindowFrameTheme::variantFor(value), expected);
    }

    void withoutPortalThePropertyStaysUnset() {
        REQUIRE_X11();
        QWindow window;
        window.setGeometry(0, 0, 200, 100);
        window.show();
        WindowFrameTheme theme(&window);
        QTest::qWait(300);
        QVERIFY(theme.variant().isEmpty());
        QVERIFY(!themeVariant(window.winId()).has_value());
    }

    void followsThePortal() {
        REQUIRE_X11();
        QVERIFY(WindowFrameTheme::supported());
        portal.scheme = 1;
        servePortal(true);
        QWindow window;
        window.setGeometry(0, 0, 200, 100);
        window.show();
        WindowFrameTheme theme(&window);
        COMPARE_VARIANT_SOON(window, "dark");

        portal.announceScheme(2);
        COMPARE_VARIANT_SOON(window, "light");

        // No preference gives the title bar back to the window manager's default. Other settings
        // leave it alone: announced just before, they have been handled once that change has
        // arrived (one sender's signals keep their order), so that only that change counts.
        QSignalSpy changed(&theme, &WindowFrameTheme::variantChanged);
        portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
        portal.announce("org.freedesktop.appearance", "accent-color", 1);
        portal.announceScheme(0);
        COMPARE_VARIANT_SOON(window, "");
        QCOMPARE(changed.count(), 1);

        portal.announceScheme(1);
        COMPARE_VARIANT_SOON(window, "dark");
    }

    // The preference may arrive before the window has a native window, and a native window may
    // be destroyed and created again (a change of screen or of surface type): each new one gets
    // the property before it is shown.
    void nativeWindowsCreatedLaterGetTheVariant() {
        REQUIRE_X11();
        portal.scheme = 1;
        servePortal(true);
        QWindow window;
        window.setGeometry(0, 0, 200, 100);
        WindowFrameTheme theme(&window);
        QTRY_COMPARE(theme.variant(), QByteArray("dark"));
        QVERIFY2(!window.handle(), "following the preference does not create the native window");

        window.create();
        QCOMPARE(themeVariant(window.winId()).value_or(Property{}).value, QByteArray("dark"));

        portal.announceScheme(2);
        COMPARE_VARIANT_SOON(window, "light");
        window.destroy();
        QVERIFY(!window.handle());
        window.show();
        QCOMPARE(themeVariant(window.winId()).value_or(Property{}).value, QByteArray("light"));
    }

    // Offscreen (and on any platform without X11) the theme follows the preference but touches
    // no window and says nothing.
    void quietOnOtherPlatforms() {
        if (onX11()) QSKIP("covered by the offscreen run of this test");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!WindowFrameTheme::supported());
        portal.scheme = 1;
        servePortal(true);
        QWindow window;
        window.setGeometry(0, 0, 200, 100);
        window.show();
        WindowFrameTheme theme(&window);
        QTRY_COMPARE(theme.variant(), QByteArray("dark"));
        window.destroy();
        window.create();
        portal.announceScheme(2);
        QTRY_COMPARE(theme.variant(), QByteArray("light"));
    }
};

QTEST_MAIN(WindowFrameThemeTest)
#include "tst_window_frame_theme.moc"
