#include "app/startup/preloader.h"

#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

namespace zilo::app {

StartupPreloader::StartupPreloader(QQmlEngine* engine, QQuickWindow* window, bool mailboxFirst)
    : QObject(engine), engine_(engine) {
    const QUrl signIn(QStringLiteral("qrc:/qt/qml/ZiloMail/Auth/SignInScreen.qml"));
    const QUrl mailbox(QStringLiteral("qrc:/qt/qml/ZiloMail/Mail/MailShell.qml"));
    if (mailboxFirst) {
        // On the engine's loader thread, while this thread builds the first screen.
        load({mailbox});
        pages_ = {signIn};
    } else {
        pages_ = {signIn, mailbox};
    }
    // frameSwapped comes from the render thread with the threaded render loop: queued, so that
    // the work starts on this thread once the frame is out.
    firstFrame_ = connect(window, &QQuickWindow::frameSwapped, this, [this] {
        QObject::disconnect(firstFrame_);
        start();
    }, Qt::QueuedConnection);
}

void StartupPreloader::load(const QList<QUrl>& pages) {
    if (!engine_) return;
    for (const QUrl& page : pages) {
        components_.append(new QQmlComponent(engine_, page, QQmlComponent::Asynchronous, this));
    }
}

void StartupPreloader::start() {
    if (!engine_) return;
    // The font database reads the system's font configuration once; all its functions are
    // thread-safe, so the first text laid out on this thread finds it ready.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    load(pages_);
}

}  // namespace zilo::app
