#pragma once
// Shows a Qt Quick window so that nothing of it is seen before the application has drawn into
// it. A window that was never shown renders no frame, so the window is shown fully transparent
// (where the window system supports window opacity) and becomes opaque once its first frame has
// been presented. This happens once per FirstFrameReveal: later frames leave the opacity alone.

#include <QObject>
#include <QPointer>

class QQuickWindow;

class FirstFrameReveal : public QObject {
    Q_OBJECT

public:
    explicit FirstFrameReveal(QQuickWindow* window, QObject* parent = nullptr);

    // Whether the running platform applies window opacity (it does not offscreen or minimal,
    // where nothing is seen anyway and the window is left as it is).
    static bool platformCanFade();

    // Makes the window transparent where the platform can fade, then shows it.
    void show();

    // True once the first frame after show() has been presented.
    bool revealed() const { return revealed_; }

signals:
    // The first frame has been presented and the window made opaque. Emitted once, on the
    // window's thread.
    void firstFramePresented();

private:
    void onFrameSwapped();

    QPointer<QQuickWindow> window_;
    bool fade_ = false;
    bool shown_ = false;
    bool revealed_ = false;
};
