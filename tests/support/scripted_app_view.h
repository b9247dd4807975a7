#pragma once
// The whole root view of the application in a real (offscreen) window, signed in from a stored
// session against a scripted mail service on loopback that knows the account; the test scripts
// the mailbox answers it needs. For the tests of the mailbox screens.
//
//   zilo::test::ScriptedAppView f;
//   f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, ...));
//   QVERIFY(f.showMailbox({1280, 800}));
//   f.click(f.waitItem(u"tab_unread"_s));

#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "quick_items.h"
#include "scripted_http_server.h"
#include "scripted_identity.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

namespace zilo::test {

struct ScriptedAppView {
    ScriptedHttpServer server;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    // What the application opened (links, saved files) and where it saves files (no folders
    // until a test names them).
    std::shared_ptr<platform::MemoryUrlOpener> opener = std::make_shared<platform::MemoryUrlOpener>();
    std::shared_ptr<platform::MemoryWellKnownFolders> wellKnownFolders = std::make_shared<platform::MemoryWellKnownFolders>();
    std::unique_ptr<app::ProviderContainer> container;
    std::unique_ptr<QQuickView> view;

    explicit ScriptedAppView(const QByteArray& account = R"({"email":"ada@example.com","displayName":"Ada"})",
                             const std::function<void(app::ProviderOptions&)>& adjust = {}) {
        if (!server.listen()) qFatal("no loopback port");
        server.on("GET", QStringLiteral("/api/v1/auth/me"), ScriptedReply::json(200, account));
        storeSession(*storage, QStringLiteral("stored-access"), std::nullopt, std::chrono::hours(1));
        app::ProviderOptions options = app::ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = server.url(QStringLiteral("/api/v1"));
        options.identityBaseUrl = server.url();
        if (adjust) adjust(options);
        container = std::make_unique<app::ProviderContainer>(
            app::ProviderContainer::Services{storage, wellKnownFolders, preferences, opener},
            options);
    }
    ~ScriptedAppView() {
        view.reset();
        container.reset();
    }

    // Shows the root view at size and waits until the router is on the mailbox.
    bool showMailbox(QSize size) {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::ProviderContainer::install(view->engine(), container.get());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/ZiloMailApp.qml")));
        if (view->status() != QQuickView::Ready) {
            for (const auto& e : view->errors()) qWarning().noquote() << e.toString();
            return false;
        }
        view->show();
        view->requestActivate();
        return QTest::qWaitFor([&] { return container->router()->route() == QStringLiteral("mail"); }, 5000);
    }

    // Searches the whole window, so that the items of open menus are found too.
    QQuickItem* item(const QString& name) { return findItem(view->contentItem(), name); }
    QQuickItem* waitItem(const QString& name) {
        QQuickItem* found = nullptr;
        return QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, 5000) ? found : nullptr;
    }
    // The text of the item called name, or "<none>" when it is not shown.
    QString text(const QString& name) {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<none>");
    }
    void click(QQuickItem* target) {
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    int requestsTo(const QString& path) const {
        int n = 0;
        for (const auto& r : server.requests) n += r.path == path ? 1 : 0;
        return n;
    }
};

}  // namespace zilo::test
