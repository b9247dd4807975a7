#pragma once
// Where writing a message happens: `openCompose` puts a draft into the reading pane of the
// three-pane mailbox (the shell's layout, see MailboxState) or opens the "/compose" page with it;
// the draft of a brand-new message, which carries the user's signature; and the text rules of
// the address fields.

#include "app/providers/settings.h"
#include "domain/models.h"
#include "features/compose/compose_services.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class MailboxState;
class Router;
class SettingsController;
}

namespace zilo::features {

// Empty recipients and subject; the text is "" without a signature, else "\n\n--\n" and the
// signature exactly as stored.
domain::ComposeDraft newMessageDraft(const app::Settings& settings);
// In the three-pane layout the draft record goes into the shell's draft cell (replacing one
// shown there); in the others, the "/compose" page is pushed with it.
void openCompose(app::MailboxState& mailbox, app::Router& router, domain::ComposeDraftRecord draft);
void openCompose(app::MailboxState& mailbox, app::Router& router, const domain::ComposeDraft& draft);

// The recipients of an address field: the text split at every "," and ";", each piece trimmed,
// empty pieces dropped, order kept. No syntax check, no removal of duplicates.
QStringList _parseAddresses(const QString& text);
// The address being typed: the text after the last "," (semicolons do not split here), trimmed
// and lower-cased.
QString _lastFragment(const QString& text);
// The field's text after choosing a suggestion: the last ","-piece replaced by " " + address,
// then ", " appended, so the next address can be typed at once.
QString _withSuggestion(const QString& text, const QString& address);

// The compose trigger and the in-shell draft for the views (`Compose`).
class ComposeLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Compose)
    QML_SINGLETON
    // The draft record of the shell's reading pane (a null record when none). Changes only when
    // a different record is put there.
    Q_PROPERTY(QVariant shellDraft READ shellDraft NOTIFY shellDraftChanged)
    // What the compose forms use of the application (each form is handed it).
    Q_PROPERTY(zilo::features::ComposeServices* services READ services CONSTANT)

public:
    ComposeLogic(app::MailboxState* mailbox, app::Router* router, app::SettingsController* settings,
                 ComposeServices::Deps forms, QObject* parent = nullptr);
    static ComposeLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QVariant shellDraft() const;
    ComposeServices* services() const { return services_; }
    // A new message with the signature, opened where the layout puts drafts.
    Q_INVOKABLE void composeNew();
    // Closes the draft of the shell's reading pane.
    Q_INVOKABLE void closeShellDraft();
    // The text rules of the address fields, for the views.
    Q_INVOKABLE QString lastFragment(const QString& text) const { return _lastFragment(text); }
    Q_INVOKABLE QString withSuggestion(const QString& text, const QString& address) const {
        return _withSuggestion(text, address);
    }

signals:
    void shellDraftChanged();

private:
    QPointer<app::MailboxState> mailbox_;
    QPointer<app::Router> router_;
    QPointer<app::SettingsController> settings_;
    ComposeServices* services_ = nullptr;
};

}  // namespace zilo::features
