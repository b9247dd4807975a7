#include "features/compose/compose_screen.h"

#include "app/providers/provider_container.h"

#include <QQuickWindow>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace zilo::features {

domain::ComposeDraft newMessageDraft(const app::Settings& settings) {
    domain::ComposeDraft draft;
    if (!settings.signature.isEmpty()) draft.text = u"\n\n--\n"_s + settings.signature;
    return draft;
}

void openCompose(app::ProviderContainer& container, domain::ComposeDraftRecord draft) {
    if (!draft) return;
    if (container.mailbox()->layout() == app::MailboxState::Layout::Three) {
        container.mailbox()->setComposeDraft(std::move(draft));
    } else {
        container.router()->push(u"/compose"_s, QVariant::fromValue(draft));
    }
}

void openCompose(app::ProviderContainer& container, const domain::ComposeDraft& draft) {
    openCompose(container, std::make_shared<domain::ComposeDraft>(draft));
}

QStringList _parseAddresses(const QString& text) {
    static const QRegularExpression separators(u"[,;]"_s);
    QStringList result;
    for (const QString& piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) result.append(trimmed);
    }
    return result;
}

QString _lastFragment(const QString& text) {
    const qsizetype comma = text.lastIndexOf(u',');
    return text.mid(comma + 1).trimmed().toLower();
}

QString _withSuggestion(const QString& text, const QString& address) {
    QStringList pieces = text.split(u',');
    pieces.last() = u" "_s + address;
    return pieces.join(u',') + u", "_s;
}

ComposeLogic::ComposeLogic(app::ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {
    connect(container->mailbox(), &app::MailboxState::composeDraftChanged, this, &ComposeLogic::shellDraftChanged);
}

ComposeLogic* ComposeLogic::create(QQmlEngine* engine, QJSEngine*) {
    return new ComposeLogic(app::ProviderContainer::create(engine, nullptr));
}

QVariant ComposeLogic::shellDraft() const {
    return QVariant::fromValue(container_ ? container_->mailbox()->composeDraft() : domain::ComposeDraftRecord());
}

void ComposeLogic::composeNew() {
    if (!container_) return;
    openCompose(*container_, newMessageDraft(container_->settingsController()->settings()));
}

void ComposeLogic::closeShellDraft() {
    if (container_) container_->mailbox()->setComposeDraft(nullptr);
}

}  // namespace zilo::features
