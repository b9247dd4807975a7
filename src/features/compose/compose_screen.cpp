#include "features/compose/compose_screen.h"

#include "app/providers/provider_container.h"

#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace zilo::features {

domain::ComposeDraft newMessageDraft(const app::Settings& settings) {
    domain::ComposeDraft draft;
    if (!settings.signature.isEmpty()) draft.text = u"\n\n--\n"_s + settings.signature;
    return draft;
}

QVariantMap draftForQml(const domain::ComposeDraft& draft) {
    return {{u"to"_s, draft.to.join(u", "_s)},
            {u"cc"_s, draft.cc.join(u", "_s)},
            {u"bcc"_s, draft.bcc.join(u", "_s)},
            {u"subject"_s, draft.subject},
            {u"text"_s, draft.text},
            {u"isReply"_s, draft.inReplyTo.has_value()}};
}

void openCompose(app::ProviderContainer& container, qreal windowWidth, const domain::ComposeDraft& draft) {
    if (windowWidth >= kComposeInPaneWidth) {
        container.setComposeDraft(draft);
    } else {
        container.router()->push(u"/compose"_s, draftForQml(draft));
    }
}

ComposeLogic::ComposeLogic(app::ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {
    connect(container, &app::ProviderContainer::composeDraftChanged, this, &ComposeLogic::shellDraftChanged);
}

ComposeLogic* ComposeLogic::create(QQmlEngine* engine, QJSEngine*) {
    return new ComposeLogic(app::ProviderContainer::create(engine, nullptr));
}

QVariantMap ComposeLogic::shellDraft() const {
    if (!container_ || !container_->composeDraft()) return {};
    return draftForQml(*container_->composeDraft());
}

void ComposeLogic::composeNew(QQuickItem* context) {
    if (!container_) return;
    const qreal width = context && context->window() ? context->window()->width() : 0;
    openCompose(*container_, width, newMessageDraft(container_->settingsController()->settings()));
}

void ComposeLogic::closeShellDraft() {
    if (container_) container_->setComposeDraft(std::nullopt);
}

}  // namespace zilo::features
