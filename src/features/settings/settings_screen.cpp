#include "features/settings/settings_screen.h"

#include "app/providers/auth_controller.h"
#include "app/providers/provider_container.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QLoggingCategory>
#include <qcorosignal.h>

namespace zilo::features {

namespace {
Q_LOGGING_CATEGORY(lcSignOut, "zilo.signout")

const QUrl kDialogUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/features/settings/SignOutDialog.qml"));

// Passes on the dialog's QML signal `finished(answer)` as a C++ signal that can be awaited.
class DialogAnswer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void relay(const QVariant& answer) { emit answered(answer); }

signals:
    void answered(const QVariant& answer);
};

}  // namespace

QCoro::Task<> confirmSignOut(QPointer<QQuickItem> context, QPointer<app::ProviderContainer> ref) {
    if (!context || !context->window() || !ref) co_return;
    QQmlEngine* engine = qmlEngine(context);
    if (!engine) co_return;

    // The dialog belongs to the window's top item (the root view), not to the page or menu that
    // asked, so that it outlives a menu closing under it, and it goes with the root view, before
    // the window tears down the layer that popups are shown in.
    QQuickItem* top = context;
    while (top->parentItem() && top->parentItem() != context->window()->contentItem()) top = top->parentItem();
    QQmlComponent component(engine, kDialogUrl);
    QObject* dialog = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(top)}});
    if (!dialog) {
        qCWarning(lcSignOut).noquote() << "the sign-out question cannot be shown:" << component.errorString();
        co_return;
    }
    QJSEngine::setObjectOwnership(dialog, QJSEngine::CppOwnership);
    dialog->setParent(top);
    const QPointer<QObject> alive(dialog);
    DialogAnswer relay;
    QObject::connect(dialog, SIGNAL(finished(QVariant)), &relay, SLOT(relay(QVariant)));
    // A dialog torn down with its window counts as dismissed.
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.answered(QVariant()); });
    QMetaObject::invokeMethod(dialog, "open");

    const QVariant answer = co_await qCoro(&relay, &DialogAnswer::answered);
    if (alive) {
        QObject::disconnect(alive, nullptr, &relay, nullptr);
        alive->deleteLater();
    }
    if (answer.typeId() != QMetaType::Bool || !answer.toBool() || !ref) co_return;
    co_await ref->authController()->signOut();
}

QString trustedSendersTitle(int count) {
    return QStringLiteral("Images always shown from %1 %2").arg(count).arg(count == 1 ? QStringLiteral("sender") : QStringLiteral("senders"));
}

QString trustedSendersList(const QStringList& senders) {
    QStringList sorted = senders;
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

void SignOut::confirmSignOut(QQuickItem* context) {
    if (!context) return;
    QQmlEngine* engine = qmlEngine(context);
    if (!engine) return;
    features::confirmSignOut(QPointer<QQuickItem>(context),
                             QPointer<app::ProviderContainer>(app::ProviderContainer::create(engine, engine)));
}

}  // namespace zilo::features

#include "settings_screen.moc"
