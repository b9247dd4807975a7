#include "first_frame_reveal.h"

#include <QGuiApplication>
#include <QQuickWindow>

FirstFrameReveal::FirstFrameReveal(QQuickWindow* window, QObject* parent)
    : QObject(parent), window_(window) {
    // frameSwapped comes from the render thread with the threaded render loop, and the window is
    // changed on its own thread then (queued). The basic render loop (software adaptation) draws
    // on the window's thread: the window is revealed right after the swap, not after whatever the
    // event loop does next (often drawing a second frame).
    connect(window, &QQuickWindow::frameSwapped, this, &FirstFrameReveal::onFrameSwapped,
            Qt::AutoConnection);
}

bool FirstFrameReveal::platformCanFade() {
    const QString platform = QGuiApplication::platformName();
    return !platform.contains(QLatin1String("offscreen")) && platform != QLatin1String("minimal");
}

void FirstFrameReveal::show() {
    if (!window_ || shown_) return;
    shown_ = true;
    fade_ = platformCanFade();
    if (fade_) window_->setOpacity(0.0);
    window_->show();
}

void FirstFrameReveal::onFrameSwapped() {
    // A frame rendered before show() (grabWindow, for instance) does not count.
    if (!shown_ || revealed_ || !window_) return;
    revealed_ = true;
    if (fade_) window_->setOpacity(1.0);
    emit firstFramePresented();
}
