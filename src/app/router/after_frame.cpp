#include "app/router/after_frame.h"

#include <QQuickWindow>

namespace zilo::app {

AfterFrame::AfterFrame(QQuickItem* parent) : QQuickItem(parent) {}

bool AfterFrame::shown() const {
    // The item itself has no size; what counts is whether it and its page are shown.
    return isVisible() && window();
}

void AfterFrame::schedule() {
    if (pending_) return;
    pending_ = true;
    if (window()) {
        watch(window());
        return;
    }
    // Not in a window yet (a page still being made): wait until it is placed in one.
    placed_ = connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) {
        if (!w) return;
        disconnect(placed_);
        watch(w);
    });
}

void AfterFrame::watch(QQuickWindow* window) {
    // frameSwapped may come from the render thread; the answer is given on this one, once (two
    // frames may be queued before the first call arrives).
    frame_ = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            disconnect(frame_);
            if (!pending_) return;
            pending_ = false;
            if (shown()) emit passed();
        },
        Qt::QueuedConnection);
    window->update();
}

}  // namespace zilo::app
