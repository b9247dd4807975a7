#pragma once
// An invisible helper item that says when the next frame of its window has been presented
// (QML `AfterFrame`): schedule() asks for a frame, and `passed` follows once it is on screen,
// provided the item is still shown then (it exists, is visible and sits in a window). Pages use
// it to move on only after their own first frame, so that a page is never skipped unseen.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zilo::app {

class AfterFrame : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AfterFrame)

public:
    explicit AfterFrame(QQuickItem* parent = nullptr);

    // Asks for the next frame; `passed` follows it once (several calls before it, once).
    Q_INVOKABLE void schedule();

signals:
    void passed();

private:
    void watch(QQuickWindow* window);
    bool shown() const;

    bool pending_ = false;
    QMetaObject::Connection frame_;
    QMetaObject::Connection placed_;
};

}  // namespace zilo::app
