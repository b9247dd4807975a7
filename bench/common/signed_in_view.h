#pragma once
// The application's root view (the same QML and C++ as zilo_mail), signed in to a zilo-devserver
// started for the benchmark on free ports with the demo mailbox of a given size, as a user who
// signed in before sees it: the session comes from storage and no sign-in runs.
//
//   bench::SignedInView app;
//   if (const QString error = app.start(2000, {1280, 800}); !error.isEmpty()) ...
//   app.container->data()->messageList(u"INBOX"_s) ...

#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "devserver_process.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QQmlEngine>
#include <QQuickView>
#include <functional>
#include <memory>

namespace zilo::bench {

// Runs the event loop in slices of sliceMs until condition holds or timeoutMs passed. Objects
// given to deleteLater are deleted here too: processEvents() alone never does, and a benchmark
// never returns to a main loop as zilo_mail does (every replaced item would otherwise stay, and
// memory figures would grow with the benchmark's own loop).
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs, int sliceMs = 20) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Members go in reverse order: the view (whose items use the container) first, the service last.
struct SignedInView {
    devtest::DevServer server;
    std::unique_ptr<app::ProviderContainer> container;
    QQuickView view;
    // More arguments for the service (an import, say), given before start().
    QStringList serverArguments;

    // Starts the service with `messages` messages (test control on unless faultControl is false),
    // stores a session for its demo account and loads the root view at `size`; beforeLoad runs
    // just before the view's source is set. Returns what went wrong, empty on success.
    QString start(int messages, QSize size, bool faultControl = true,
                  const std::function<void(QQuickView&)>& beforeLoad = {}) {
        using namespace Qt::StringLiterals;
        using namespace std::chrono_literals;
        const QStringList arguments = QStringList{u"--seed"_s, u"demo"_s, u"--messages"_s, QString::number(messages),
                                                  u"--auto-approve"_s, u"demo@zilo.test"_s} +
                                      serverArguments;
        if (!server.start(arguments, faultControl)) {
            return u"zilo-devserver did not start (ZILO_DEVSERVER names it)"_s;
        }
        const QString token = server.accessToken();
        if (token.isEmpty()) return u"no access token from zilo-devserver"_s;

        auto storage = std::make_shared<platform::MemorySecureStorage>();
        auth::AuthSession session;
        session.accessToken = token;
        session.expiresAt = auth::now() + 1h;
        storage->entries.insert(QString::fromLatin1(auth::TokenStore::kKey), QString::fromUtf8(session.toJsonText()));
        app::ProviderOptions options = app::ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = QUrl(server.mail.toString() + u"/api/v1"_s);
        options.identityBaseUrl = server.id;
        container = std::make_unique<app::ProviderContainer>(
            app::ProviderContainer::Services{storage, nullptr, std::make_shared<platform::MemoryPreferences>(),
                                             std::make_shared<platform::MemoryUrlOpener>()},
            options);

        view.setColor(QColor(0xF7, 0xF8, 0xFA));
        view.engine()->addImportPath(u"qrc:/qt/qml"_s);
        app::ProviderContainer::install(view.engine(), container.get());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        if (beforeLoad) beforeLoad(view);
        view.setSource(QUrl(u"qrc:/qt/qml/ZiloMail/ZiloMailApp.qml"_s));
        if (view.status() != QQuickView::Ready) return u"the root view did not load"_s;
        return {};
    }
};

}  // namespace zilo::bench
