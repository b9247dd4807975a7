#include "app/startup/preloader.h"

#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

namespace zilo::app {

StartupPreloader::StartupPreloader(QQmlEngine* engine, QQuickWindow* window, QList<QUrl> pages)
    : QObject(engine), engine_(engine), pages_(std::move(pages)) {
    // frameSwapped comes from the render thread with the threaded render loop: queued, so that
    // the work starts on this thread once the frame is out.
    firstFrame_ = connect(window, &QQuickWindow::frameSwapped, this, [this] {
        QObject::disconnect(firstFrame_);
        start();
    }, Qt::QueuedConnection);
}

QList<QUrl> StartupPreloader::nextPages() {
    return {QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/Auth/SignInScreen.qml")),
            QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/Mail/MailShell.qml"))};
}

void StartupPreloader::start() {
    if (!engine_) return;
    // The font database reads the system's font configuration once; all its functions are
    // thread-safe, so the first text laid out on this thread finds it ready.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    for (const QUrl& page : std::as_const(pages_)) {
        components_.append(new QQmlComponent(engine_, page, QQmlComponent::Asynchronous, this));
    }
}

}  // namespace zilo::app
