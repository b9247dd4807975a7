#pragma once
// The application's root view signed in to a running zilo-devserver, as a user who signed in
// before sees it: the session is in storage, the theme is light or dark when one is given (else
// the preference is left unset), the view is shown.
// Tests add their own helpers in a struct derived from it.

#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "devserver_process.h"
#include "quick_items.h"
#include "root_view.h"
#include "scripted_identity.h"

#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>
#include <optional>

namespace zilo::test {

struct DevServerScreen {
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<platform::MemoryPreferences> preferences = std::make_shared<platform::MemoryPreferences>();
    std::unique_ptr<app::ProviderContainer> container;
    std::unique_ptr<QQuickView> view;

    DevServerScreen(devtest::DevServer& server, const QString& accessToken, QSize size, std::optional<bool> dark) {
        storeSession(*storage, accessToken, std::nullopt, std::chrono::hours(1));
        if (dark) preferences->values.insert(QStringLiteral("theme_mode"), *dark ? "dark" : "light");
        app::ProviderOptions options = app::ProviderOptions::fromBuildSettings();
        options.mailApiBaseUrl = QUrl(server.mail.toString() + QStringLiteral("/api/v1"));
        options.identityBaseUrl = server.id;
        container = std::make_unique<app::ProviderContainer>(
            app::ProviderContainer::Services{storage, nullptr, preferences,
                                             std::make_shared<platform::MemoryUrlOpener>()},
            options);
        view = showRootView(container.get(), size);
    }
    ~DevServerScreen() {
        // The view's items use the container: they go first.
        view.reset();
        container.reset();
    }

    QQuickItem* item(const QString& name) { return findItem(view->contentItem(), name); }
    QQuickItem* waitItem(const QString& name) {
        QQuickItem* found = nullptr;
        return QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, 10000) ? found : nullptr;
    }
};

}  // namespace zilo::test
