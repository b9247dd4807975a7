// The host's reveal of the main window on a real X server (xcb, software rendering on the GUI
// thread): while the first frame is being drawn the window is mapped but fully transparent, both
// as Qt sees it and as the X server holds it (_NET_WM_WINDOW_OPACITY, which compositors read);
// after that frame has been presented it is opaque, and later frames change nothing.

#include "first_frame_reveal.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "x11_window_property.h"

namespace {

Display* display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The window's _NET_WM_WINDOW_OPACITY as the X server holds it; nothing when it is not set.
std::optional<quint32> opacityProperty(WId window) {
    return zilo::test::windowCardinal(display(), Window(window), "_NET_WM_WINDOW_OPACITY");
}

bool isViewable(WId window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display(), Window(window), &attributes) && attributes.map_state == IsViewable;
}

// What the window looked like while one frame was being drawn.
struct FrameSeen {
    qreal opacity = -1;
    std::optional<quint32> property;
    bool viewable = false;
    bool revealed = false;
};

// A view with a small scene, as the host's main window holds the application's.
void loadScene(QQuickView& view) {
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        Rectangle {
            width: 320; height: 200; color: "#3366cc"
            Text { anchors.centerIn: parent; text: "first frame" }
        })",
                      QUrl(QStringLiteral("qrc:/scene.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    view.setContent(QUrl(), &component, root);
    view.setGeometry(10, 10, 320, 200);
}

constexpr quint32 kOpaque = 0xFFFFFFFFu;

}  // namespace

class FirstFrameRevealTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on an X server (xcb)");
        QVERIFY(display());
        QVERIFY(FirstFrameReveal::platformCanFade());
        // Frames drawn on this thread, whatever the environment says.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void transparentWhileTheFirstFrameIsDrawnThenOpaque() {
        QQuickView view;
        loadScene(view);
        if (QTest::currentTestFailed()) return;
        FirstFrameReveal reveal(&view);
        QSignalSpy presented(&reveal, &FirstFrameReveal::firstFramePresented);

        QList<FrameSeen> frames;
        // The software render loop draws on this thread, so the X server can be asked from here
        // while the frame is on its way.
        connect(&view, &QQuickWindow::afterRendering, this, [&] {
            frames.append({view.opacity(), opacityProperty(view.winId()), isViewable(view.winId()),
                           reveal.revealed()});
        }, Qt::DirectConnection);

        reveal.show();
        QTRY_COMPARE(presented.count(), 1);

        QVERIFY(!frames.isEmpty());
        const FrameSeen first = frames.first();
        QVERIFY2(first.viewable, "the window is mapped while its first frame is drawn");
        QCOMPARE(first.opacity, 0.0);
        QVERIFY2(first.property.has_value(), "the X window carries an opacity while the first frame is drawn");
        QCOMPARE(*first.property, 0u);
        QVERIFY(!first.revealed);

        QCOMPARE(view.opacity(), 1.0);
        QVERIFY(reveal.revealed());
        const auto after = opacityProperty(view.winId());
        QVERIFY2(!after.has_value() || *after == kOpaque, "opaque once the first frame is presented");
    }

    // Seen from another X client: the window's opacity is set before the window is mapped, so a
    // compositor never has a mapped, opaque window without content to show.
    void transparentBeforeItIsMapped() {
        QQuickView view;
        loadScene(view);
        if (QTest::currentTestFailed()) return;
        view.create();
        const Window native = Window(view.winId());

        Display* observer = XOpenDisplay(nullptr);
        QVERIFY(observer);
        const auto closeObserver = qScopeGuard([&] { XCloseDisplay(observer); });
        const Atom opacityAtom = XInternAtom(observer, "_NET_WM_WINDOW_OPACITY", False);
        XSelectInput(observer, native, PropertyChangeMask | StructureNotifyMask);
        XSync(observer, False);

        FirstFrameReveal reveal(&view);
        QSignalSpy presented(&reveal, &FirstFrameReveal::firstFramePresented);
        reveal.show();
        QTRY_COMPARE(presented.count(), 1);
        XSync(display(), False);  // everything the view asked of the server has been done
        XSync(observer, False);

        // The order in which the server made the changes: 'o' opacity written, 'm' mapped.
        QByteArray order;
        while (XPending(observer) > 0) {
            XEvent event;
            XNextEvent(observer, &event);
            if (event.type == MapNotify && event.xmap.window == native) order += 'm';
            if (event.type == PropertyNotify && event.xproperty.atom == opacityAtom &&
                event.xproperty.state == PropertyNewValue)
                order += 'o';
        }
        QVERIFY2(order.startsWith("om"), order.constData());
        QVERIFY2(order.endsWith('o'), "opaque again after the first frame");
    }

    // The reveal happens once: a later frame leaves whatever opacity the window has since got.
    void laterFramesLeaveTheOpacityAlone() {
        QQuickView view;
        loadScene(view);
        if (QTest::currentTestFailed()) return;
        FirstFrameReveal reveal(&view);
        QSignalSpy presented(&reveal, &FirstFrameReveal::firstFramePresented);
        reveal.show();
        QTRY_COMPARE(presented.count(), 1);

        view.setOpacity(0.5);
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.contentItem()->childItems().first()->setProperty("color", QColor(Qt::darkGreen));
        view.update();
        QTRY_VERIFY(swapped.count() >= 1);
        QTest::qWait(50);  // the reveal hears of frames through the event queue

        QCOMPARE(presented.count(), 1);
        QCOMPARE(view.opacity(), 0.5);
        const auto property = opacityProperty(view.winId());
        QVERIFY(property.has_value());
        QCOMPARE(*property, quint32(qRound64(0.5 * kOpaque)));

        // Showing again does not start another reveal.
        reveal.show();
        QCOMPARE(view.opacity(), 0.5);
    }
};

QTEST_MAIN(FirstFrameRevealTest)
#include "tst_first_frame_reveal.moc"
