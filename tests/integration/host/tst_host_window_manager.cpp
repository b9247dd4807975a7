// zilo_mail as a user starts it on an X server, with this test standing in for the window
// manager: every map of a top-level window comes to the test as a request (substructure
// redirection) and the window appears only when the test carries the request out, so its state
// can be read just before it becomes visible. The main window must be fully transparent
// (_NET_WM_WINDOW_OPACITY 0) when it appears and change its opacity afterwards, once its first
// frame has been presented (a frame is drawn only once the window is mapped and exposed).

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace {

std::optional<quint32> opacityProperty(Display* dpy, Window window, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(dpy, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<quint32> value;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1)
        value = quint32(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

QByteArray windowName(Display* dpy, Window window) {
    char* name = nullptr;
    QByteArray result;
    if (XFetchName(dpy, window, &name) && name) result = name;
    if (name) XFree(name);
    return result;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

class HostWindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowIsTransparentWhenMappedAndRevealedLater() {
        const QString exe = qEnvironmentVariable("ZILO_HOST_EXE");
        QVERIFY2(!exe.isEmpty(), "ZILO_HOST_EXE must name the built zilo_mail");
        Display* dpy = XOpenDisplay(nullptr);
        QVERIFY2(dpy, "needs an X server (DISPLAY)");
        const auto closeDisplay = qScopeGuard([&] { XCloseDisplay(dpy); });
        // The host's windows may be gone by the time a request about them is made.
        XSetErrorHandler(ignoreErrors);
        const Atom opacityAtom = XInternAtom(dpy, "_NET_WM_WINDOW_OPACITY", False);
        const Window root = DefaultRootWindow(dpy);
        XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(dpy, False);

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        host.setProcessEnvironment(env);
        host.start(exe, {u"--quit-after-first-frame"_s});
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));

        Window mainWindow = None;
        std::optional<quint32> opacityAtMap;
        bool mappedBeforeRequest = true;
        int opacityChangesAfterMap = 0;
        QElapsedTimer clock;
        clock.start();
        while (host.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == MapRequest) {
                    const Window window = event.xmaprequest.window;
                    // Requests of one client are carried out in order: everything the host did
                    // before asking to map the window has been done by now.
                    if (mainWindow == None && windowName(dpy, window) == "zilo_mail") {
                        mainWindow = window;
                        opacityAtMap = opacityProperty(dpy, window, opacityAtom);
                        XWindowAttributes attributes{};
                        mappedBeforeRequest = XGetWindowAttributes(dpy, window, &attributes) &&
                                            attributes.map_state != IsUnmapped;
                        XSelectInput(dpy, window, PropertyChangeMask);
                    }
                    XMapWindow(dpy, window);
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
                           event.xproperty.atom == opacityAtom) {
                    ++opacityChangesAfterMap;
                }
                XFlush(dpy);
            }
            host.waitForFinished(10);
        }
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished();
            QFAIL("zilo_mail did not quit after its first frame");
        }
        const QString stderrText = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(stderrText));

        QVERIFY2(mainWindow != None, "the main window was mapped");
        QVERIFY2(!mappedBeforeRequest, "the window was not visible before it asked to be mapped");
        QVERIFY2(opacityAtMap.has_value(), "the main window carries an opacity when it is mapped");
        QCOMPARE(*opacityAtMap, 0u);
        QVERIFY2(opacityChangesAfterMap >= 1, "the main window's opacity changed after it was mapped");
    }
};

QTEST_GUILESS_MAIN(HostWindowManagerTest)
#include "tst_host_window_manager.moc"
