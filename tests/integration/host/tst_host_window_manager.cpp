// zilo_mail as a user starts it on an X server, with this test standing in for the window
// manager: every map of a top-level window comes to the test as a request (substructure
// redirection) and the window appears only when the test carries the request out, so its state
// can be read just before it becomes visible.
// - The main window is fully transparent (_NET_WM_WINDOW_OPACITY 0) when it appears and changes
//   its opacity afterwards, once its first frame has been presented (a frame is drawn only once
//   the window is mapped and exposed).
// - Its title bar follows the desktop's light/dark preference (_GTK_THEME_VARIANT), served by a
//   stand-in portal on the test's private session bus (dbus-run-session).
// - Closing the window as a window manager does ends the program with 0, also while the Secret
//   Service it asked for at start-up (to restore a session) is still starting: the test's bus
//   offers a stand-in that is started on demand and never answers. The program must neither wait
//   for it nor need it gone; whatever the bus started ends with the test (run_isolated).

#include "fake_desktop_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <optional>

#include "x11_window_property.h"
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The smallest window manager that serves the test: maps and configures what is asked, notes the
// main window (titled "zilo_mail") and the changes of its properties.
class MiniWindowManager {
public:
    Display* dpy = nullptr;
    Window mainWindow = None;
    bool mappedBeforeRequest = false;
    std::optional<quint32> opacityAtMap;
    int opacityChangesAfterMap = 0;

    bool open() {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        // The host's windows may be gone by the time a request about them is made.
        XSetErrorHandler(ignoreErrors);
        opacityAtom_ = XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False);
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(dpy, False);
        return true;
    }
    ~MiniWindowManager() {
        if (dpy) XCloseDisplay(dpy);
    }

    // Handles every event that has arrived.
    void pump() {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapRequest) {
                onMapRequest(event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& request = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                XConfigureWindow(dpy, request.window, uint(request.value_mask), &changes);
            } else if (event.type == PropertyNotify && event.xproperty.window == mainWindow &&
                       event.xproperty.atom == opacityAtom_) {
                ++opacityChangesAfterMap;
            }
            XFlush(dpy);
        }
    }

    std::optional<quint32> opacity(Window window) {
        return zilo::test::windowCardinal(dpy, window, "_NET_WM_WINDOW_OPACITY");
    }

    // _GTK_THEME_VARIANT of the main window when it is a UTF8_STRING; empty otherwise.
    QByteArray themeVariant() {
        if (mainWindow == None) return {};
        const auto property = zilo::test::windowProperty(dpy, mainWindow, "_GTK_THEME_VARIANT");
        if (!property || property->type != "UTF8_STRING" || property->format != 8) return {};
        return property->value;
    }

    // Asks the main window to close, as a window manager's close button does.
    void closeMainWindow() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = mainWindow;
        event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, mainWindow, False, NoEventMask, &event);
        XFlush(dpy);
    }

private:
    void onMapRequest(Window window) {
        // Requests of one client are carried out in order: everything the host did before
        // asking to map the window has been done by now.
        if (mainWindow == None && name(window) == "zilo_mail") {
            mainWindow = window;
            opacityAtMap = opacity(window);
            XWindowAttributes attributes{};
            mappedBeforeRequest =
                XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state != IsUnmapped;
            XSelectInput(dpy, window, PropertyChangeMask);
        }
        XMapWindow(dpy, window);
    }

    QByteArray name(Window window) {
        char* text = nullptr;
        QByteArray result;
        if (XFetchName(dpy, window, &text) && text) result = text;
        if (text) XFree(text);
        return result;
    }

    Atom opacityAtom_ = None;
};

QString hostExe() { return qEnvironmentVariable("ZILO_HOST_EXE"); }

void startHost(QProcess& host, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    host.setProcessEnvironment(env);
    host.start(hostExe(), args);
}

// Where the stand-in Secret Service notes that the bus started it.
QString secretServiceMarker() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/secret-service-started"_s; }

// Offers on the session bus a Secret Service that the bus starts on demand and that never answers,
// as a keyring that is still starting.
bool offerSilentSecretService() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/dbus-1/services"_s;
    QFile file(dir + u"/org.freedesktop.secrets.service"_s);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly))
        return false;
    file.write("[D-BUS Service]\nName=org.freedesktop.secrets\n"
               "Exec=/bin/sh -c 'echo started >> \"" + secretServiceMarker().toUtf8() + "\"; exec sleep 600'\n");
    file.close();
    // The bus reads its service folders again, and from now on starts the stand-in.
    const QDBusMessage reload = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"ReloadConfig"_s);
    return QDBusConnection::sessionBus().call(reload, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

// Serves the window manager (and this process's events, the portal among them) until done()
// or the host has ended, for at most timeoutMs (generous: the machine may be busy).
bool serveUntil(MiniWindowManager& wm, QProcess& host, const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        wm.pump();
        if (done()) return true;
        if (host.state() == QProcess::NotRunning) return done();
        QTest::qWait(5);
    }
    return false;
}

}  // namespace

class HostWindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!hostExe().isEmpty(), "ZILO_HOST_EXE must name the built zilo_mail");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus (the DBUS test option)");
        QVERIFY2(offerSilentSecretService(), "the stand-in Secret Service could not be offered on the bus");
    }

    void mainWindowIsTransparentWhenMappedAndRevealedLater() {
        MiniWindowManager wm;
        QVERIFY2(wm.open(), "needs an X server (DISPLAY)");
        QProcess host;
        startHost(host, {u"--quit-after-first-frame"_s});
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        const auto stop = qScopeGuard([&] {
            host.kill();
            host.waitForFinished();
        });

        QVERIFY2(serveUntil(wm, host, [&] { return host.state() == QProcess::NotRunning; }),
                 "zilo_mail quits after its first frame");
        const QString stderrText = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(stderrText));

        QVERIFY2(wm.mainWindow != None, "the main window was mapped");
        QVERIFY2(!wm.mappedBeforeRequest, "the window was not visible before it asked to be mapped");
        QVERIFY2(wm.opacityAtMap.has_value(), "the main window carries an opacity when it is mapped");
        QCOMPARE(*wm.opacityAtMap, 0u);
        QVERIFY2(wm.opacityChangesAfterMap >= 1, "the main window's opacity changed after it was mapped");
    }

    void titleBarFollowsTheDesktopAndCloseEndsTheProgram() {
        FakeDesktopPortal portal;
        portal.scheme = 1;
        QVERIFY(portal.serve(true));
        const auto withdraw = qScopeGuard([&] { portal.serve(false); });

        MiniWindowManager wm;
        QVERIFY2(wm.open(), "needs an X server (DISPLAY)");
        QProcess host;
        startHost(host, {});
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        const auto stop = qScopeGuard([&] {
            host.kill();
            host.waitForFinished();
        });

        QVERIFY2(serveUntil(wm, host, [&] { return wm.themeVariant() == "dark"; }),
                 qPrintable(u"dark title bar; the host said: "_s + QString::fromUtf8(host.readAllStandardError())));
        portal.announceScheme(2);
        QVERIFY2(serveUntil(wm, host, [&] { return wm.themeVariant() == "light"; }), "light title bar");
        QVERIFY2(serveUntil(wm, host, [&] { return QFile::exists(secretServiceMarker()); }),
                 "the program asked the bus for the Secret Service, which started the stand-in");

        wm.closeMainWindow();
        QVERIFY2(serveUntil(wm, host, [&] { return host.state() == QProcess::NotRunning; }),
                 "zilo_mail ends when its window is closed");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(HostWindowManagerTest)
#include "tst_host_window_manager.moc"
