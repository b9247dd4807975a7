#pragma once
// The QML types of the pages shown after the splash (the sign-in screen, the mailbox), loaded on
// the engine's loader thread ahead of the pages, and the font database, filled on a worker
// thread. For a returning user (a local copy of the mailbox is there to show) the mailbox's types
// load at once, while the window's thread builds the splash, because the mailbox follows the
// splash's first frame; the rest waits until the first frame is on screen. The pages are made
// only when the router shows them; by then their types are loaded, so the page appears sooner.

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
    // Loads the mailbox's types at once when mailboxFirst (a returning user, whose mailbox
    // follows the splash), and the other pages' types after window's first presented frame
    // (with the font database). The preloader belongs to the engine.
    StartupPreloader(QQmlEngine* engine, QQuickWindow* window, bool mailboxFirst);

private:
    void load(const QList<QUrl>& pages);
    void start();

    QPointer<QQmlEngine> engine_;
    QList<QUrl> pages_;
    // Kept so that the loaded types stay in the engine's cache until the pages are made.
    QList<QQmlComponent*> components_;
    QMetaObject::Connection firstFrame_;
};

}  // namespace zilo::app
