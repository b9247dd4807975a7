#pragma once
// Work that start-up puts off until the first frame is on screen, then does while the splash
// waits for the stored session (the keychain, then the account): the QML types of the pages shown
// next (the sign-in screen, the mailbox) are loaded on the engine's loader thread, and the font
// database is filled on a worker thread. The pages are made only when the router shows them; by
// then their types are loaded, so the page appears sooner.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace zilo::app {

class StartupPreloader : public QObject {
    Q_OBJECT

public:
    // Starts after window's first presented frame. The preloader belongs to the engine.
    StartupPreloader(QQmlEngine* engine, QQuickWindow* window, QList<QUrl> pages);

    // The views of the pages a start-up shows after the splash.
    static QList<QUrl> nextPages();

private:
    void start();

    QPointer<QQmlEngine> engine_;
    QList<QUrl> pages_;
    // Kept so that the loaded types stay in the engine's cache until the pages are made.
    QList<QQmlComponent*> components_;
    QMetaObject::Connection firstFrame_;
};

}  // namespace zilo::app
