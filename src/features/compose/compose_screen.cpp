/*
 * Makes drafts, hands them to whichever place shows them, and does the text work of the address
 * fields. A draft travels as a shared record, which is either set on the mailbox state or pushed
 * as a route argument, depending on the layout. The QML singleton holds guarded pointers to the
 * mailbox, router and settings, is the parent of the services object given to the forms, and
 * passes the mailbox's draft change on as its own signal.
 */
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

void openCompose(app::MailboxState& mailbox, app::Router& router, domain::ComposeDraftRecord draft) {
    // A null record is dropped, so opening never empties the pane; closeShellDraft does that.
    if (!draft) return;
    if (mailbox.layout() == app::MailboxState::Layout::Three) {
        mailbox.setComposeDraft(std::move(draft));
    } else {
        router.push(u"/compose"_s, QVariant::fromValue(draft));
    }
}

void openCompose(app::MailboxState& mailbox, app::Router& router, const domain::ComposeDraft& draft) {
    // The copy gives the record a draft of its own, so later edits to it do not reach the caller's
    // object.
    openCompose(mailbox, router, std::make_shared<domain::ComposeDraft>(draft));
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
    // Without a comma lastIndexOf gives -1, so mid starts at 0 and takes the whole text; "ann, Bo"
    // gives "bo".
    const qsizetype comma = text.lastIndexOf(u',');
    return text.mid(comma + 1).trimmed().toLower();
}

QString _withSuggestion(const QString& text, const QString& address) {
    QStringList pieces = text.split(u',');
    // split returns at least one piece even for empty text, so last() is valid. Choosing "bob" in
    // "ann, bo" gives "ann, bob, ".
    pieces.last() = u" "_s + address;
    return pieces.join(u',') + u", "_s;
}

ComposeLogic::ComposeLogic(app::MailboxState* mailbox, app::Router* router, app::SettingsController* settings,
                           ComposeServices::Deps forms, QObject* parent)
    : QObject(parent),
      mailbox_(mailbox),
      router_(router),
      settings_(settings),
      services_(new ComposeServices(std::move(forms), this)) {
    connect(mailbox, &app::MailboxState::composeDraftChanged, this, &ComposeLogic::shellDraftChanged);
}

ComposeLogic* ComposeLogic::create(QQmlEngine* engine, QJSEngine*) {
    auto* c = app::ProviderContainer::create(engine, nullptr);
    // Deps is filled by position, so the values must keep the order of its fields.
    ComposeServices::Deps forms{c->authController(), c->draftSaves(), c->mailbox(), c->data(), c->notices(),
                                c->mailApi(), [c] { c->invalidateFolders(); }, c->options().composeSaveDelay,
                                c->options().composeRetryDelay};
    return new ComposeLogic(c->mailbox(), c->router(), c->settingsController(), std::move(forms));
}

QVariant ComposeLogic::shellDraft() const {
    return QVariant::fromValue(mailbox_ ? mailbox_->composeDraft() : domain::ComposeDraftRecord());
}

void ComposeLogic::composeNew() {
    if (!mailbox_ || !router_ || !settings_) return;
    openCompose(*mailbox_, *router_, newMessageDraft(settings_->settings()));
}

void ComposeLogic::closeShellDraft() {
    if (mailbox_) mailbox_->setComposeDraft(nullptr);
}

}  // namespace zilo::features
