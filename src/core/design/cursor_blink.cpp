#include "core/design/cursor_blink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWindow>

namespace zilo::design {

CursorBlinkLimit::CursorBlinkLimit(std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(limit);
    connect(&quiet_, &QTimer::timeout, this, &CursorBlinkLimit::stop);
    qApp->installEventFilter(this);
    quiet_.start();
}

CursorBlinkLimit::~CursorBlinkLimit() {
    if (flashTime_ > 0) QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

bool CursorBlinkLimit::blinking() const { return QGuiApplication::styleHints()->cursorFlashTime() > 0; }

void CursorBlinkLimit::stop() {
    // Text items follow the style hint at once: a flash time of 0 shows the cursor steadily.
    if (flashTime_ > 0) QGuiApplication::styleHints()->setCursorFlashTime(0);
}

bool CursorBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        // Events reach the window first and its items after: one restart per event is enough.
        if (qobject_cast<QWindow*>(watched) || event->type() == QEvent::FocusIn) {
            if (flashTime_ > 0 && !blinking()) QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
            quiet_.start();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zilo::design
