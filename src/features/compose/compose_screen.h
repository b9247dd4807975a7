#pragma once
// Where writing a message happens: `openCompose` puts a draft into the reading pane of the
// three-pane mailbox (1280 logical pixels wide and more) or opens the "/compose" page with it;
// and the draft of a brand-new message, which carries the user's signature.

#include "app/providers/settings.h"
#include "domain/models.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class ProviderContainer;
}

namespace zilo::features {

// The width from which the draft opens in the mailbox's reading pane.
inline constexpr qreal kComposeInPaneWidth = 1280;

// Empty recipients and subject; the text is "" without a signature, else "\n\n--\n" and the
// signature exactly as stored.
domain::ComposeDraft newMessageDraft(const app::Settings& settings);
// At windowWidth ≥ 1280 the draft goes into the shell's draft cell (replacing one shown there);
// below, the "/compose" page is pushed with it.
void openCompose(app::ProviderContainer& container, qreal windowWidth, const domain::ComposeDraft& draft);
// The draft's fields as the views read them.
QVariantMap draftForQml(const domain::ComposeDraft& draft);

// The compose trigger and the in-shell draft for the views (`Compose`).
class ComposeLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Compose)
    QML_SINGLETON
    // The draft of the shell's reading pane (empty map when none).
    Q_PROPERTY(QVariantMap shellDraft READ shellDraft NOTIFY shellDraftChanged)

public:
    explicit ComposeLogic(app::ProviderContainer* container, QObject* parent = nullptr);
    static ComposeLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QVariantMap shellDraft() const;
    // A new message with the signature, opened for the width of context's window.
    Q_INVOKABLE void composeNew(QQuickItem* context);
    // Closes the draft of the shell's reading pane.
    Q_INVOKABLE void closeShellDraft();

signals:
    void shellDraftChanged();

private:
    QPointer<app::ProviderContainer> container_;
};

}  // namespace zilo::features
