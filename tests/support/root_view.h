#pragma once
// The application's root view (ZiloMailApp.qml) over a provider container, in a real
// (offscreen) window of the given size, shown. Ends the test program when the view cannot load.

#include "app/providers/provider_container.h"

#include <QQmlEngine>
#include <QQuickView>
#include <memory>

namespace zilo::test {

inline std::unique_ptr<QQuickView> showRootView(app::ProviderContainer* container, QSize size) {
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    app::ProviderContainer::install(view->engine(), container);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/ZiloMailApp.qml")));
    if (view->status() != QQuickView::Ready) {
        for (const auto& e : view->errors()) qWarning().noquote() << e.toString();
        qFatal("the root view did not load");
    }
    view->show();
    return view;
}

}  // namespace zilo::test
