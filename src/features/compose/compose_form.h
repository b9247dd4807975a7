#pragma once
// The working part of one compose form (`ComposeFormState` in QML): the five field texts, the
// pause of 3 seconds after the last change before the draft is saved, one save at a time per
// draft record, sending, closing, and what happens when the form goes away by other means.
// Also the contact suggestions of an address field (`AddressSuggestions`), and the guard that
// lets a normal window close store unsaved drafts first (`DraftCloseGuard`).

#include "app/state/draft_saves.h"
#include "features/compose/compose_services.h"
#include "domain/models.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <qcorotask.h>
#include <chrono>
#include <memory>

namespace zilo::features {

struct ComposeFormCore;

class ComposeFormState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ComposeFormState)
    // What the form uses of the application; set once, when the form is made (a form without it
    // stores and sends nothing).
    Q_PROPERTY(zilo::features::ComposeServices* services MEMBER services_ NOTIFY servicesChanged)
    // The draft record (set once, when the form is made); without one the form writes a new,
    // empty draft.
    Q_PROPERTY(QVariant draft READ draft WRITE setDraft NOTIFY draftChanged)
    // The field texts as they stand. The fields start from the draft.
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    Q_PROPERTY(QString cc READ cc WRITE setCc NOTIFY fieldsChanged)
    Q_PROPERTY(QString bcc READ bcc WRITE setBcc NOTIFY fieldsChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY fieldsChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY fieldsChanged)
    Q_PROPERTY(bool ccBccShown READ ccBccShown NOTIFY ccBccShownChanged)
    // "Reply" when the draft answers a message, else "New message".
    Q_PROPERTY(QString title READ title NOTIFY draftChanged)
    // The signed-in account as "Name <address>"; empty while no account is known.
    Q_PROPERTY(QString from READ from NOTIFY draftChanged)
    // "Draft saved" after the first successful save of this form; "Draft not saved" after a
    // failed save, until a save succeeds.
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY saveStatusChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveStatusChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    // Field changes before this is set (the fields taking their first texts) are not edits.
    Q_PROPERTY(bool armed MEMBER armed_)

public:
    explicit ComposeFormState(QObject* parent = nullptr);
    ~ComposeFormState() override;

    void classBegin() override {}
    void componentComplete() override;

    QVariant draft() const;
    void setDraft(const QVariant& draft);
    QString to() const { return to_; }
    QString cc() const { return cc_; }
    QString bcc() const { return bcc_; }
    QString subject() const { return subject_; }
    QString body() const { return body_; }
    void setTo(const QString& text) { setField(to_, text); }
    void setCc(const QString& text) { setField(cc_, text); }
    void setBcc(const QString& text) { setField(bcc_, text); }
    void setSubject(const QString& text) { setField(subject_, text); }
    void setBody(const QString& text) { setField(body_, text); }
    bool ccBccShown() const { return ccBccShown_; }
    QString title() const;
    QString from() const;
    QString saveStatus() const;
    bool saveFailed() const { return saveFailed_; }
    bool sending() const;
    bool dirty() const;
    const domain::ComposeDraftRecord& record() const;
    // Changes not yet stored, in a form whose fields are not all empty.
    bool hasUnsavedChanges() const;

    // A change of a field's caret: counts as a change, like a change of its text.
    Q_INVOKABLE void noteChange();
    Q_INVOKABLE void showCcBcc();
    // Save control and Ctrl+S.
    Q_INVOKABLE void saveDraft();
    // Send control and Ctrl+Enter.
    Q_INVOKABLE void send();
    // "Close and keep the draft", and the page's back action: saves, then asks the host to close.
    Q_INVOKABLE void close();

    QCoro::Task<> saveDraftTask();
    QCoro::Task<> sendTask();
    QCoro::Task<> closeTask();

signals:
    void servicesChanged();
    void draftChanged();
    void fieldsChanged();
    void ccBccShownChanged();
    void saveStatusChanged();
    void sendingChanged();
    void dirtyChanged();
    // The host removes the form (the page pops its route, the pane empties the draft cell).
    void closeRequested();

private:
    void setField(QString& field, const QString& text);
    void copyFieldsIntoDraft();
    void restartTimer();
    void onSaved(bool ok);

    std::shared_ptr<ComposeFormCore> core_;
    QPointer<ComposeServices> services_;
    QTimer debounce_;
    // After a failed save, the same save again a while later (5 s, then twice as long each time,
    // at most 60 s; ProviderOptions::composeRetryDelay) as long as the form holds changes: a draft typed while the service could not
    // be reached reaches it once it is back, without waiting for the next keystroke.
    QTimer retry_;
    int failedSaves_ = 0;
    std::chrono::milliseconds retryDelay_ = std::chrono::seconds(5);
    QString to_, cc_, bcc_, subject_, body_;
    bool ccBccShown_ = false;
    bool armed_ = false;
    bool everSaved_ = false;
    bool saveFailed_ = false;
    bool closing_ = false;
};

// The suggestions for the address being typed into one address field: asked for on every change
// of the field's text while the user edits it (fragment of 2 characters or more), up to 8; an
// answer for an earlier text than the latest is dropped, and failures give no suggestions.
class AddressSuggestions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddressSuggestions)
    // Where the suggestions come from; none while it is not set.
    Q_PROPERTY(zilo::features::ComposeServices* services MEMBER services_ NOTIFY servicesChanged)
    // The list of {"address", "name"}; empty when the list is closed.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString fragment READ fragment NOTIFY fragmentChanged)

public:
    explicit AddressSuggestions(QObject* parent = nullptr);

    QVariantList suggestions() const { return suggestions_; }
    QString fragment() const { return fragment_; }

    // The field's text changed while the user edits it.
    Q_INVOKABLE void textEdited(const QString& text);
    // Closes the list (Escape, choosing, leaving the field); answers still under way are dropped.
    Q_INVOKABLE void dismiss();

signals:
    void suggestionsChanged();
    void fragmentChanged();
    void servicesChanged();

private:
    QCoro::Task<> fetch(QString fragment, int serial);
    void setSuggestions(QVariantList list);

    QPointer<ComposeServices> services_;
    QVariantList suggestions_;
    QString fragment_;
    int serial_ = 0;
};

// On the window: a close while the forms of saves hold unsaved drafts is held back until they
// are stored (at most a few seconds), then the window closes.
class DraftCloseGuard : public QObject {
    Q_OBJECT
public:
    DraftCloseGuard(QWindow* window, app::DraftSaves* saves, std::chrono::milliseconds limit = std::chrono::seconds(8));

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> flushThenClose();

    QPointer<QWindow> window_;
    QPointer<app::DraftSaves> saves_;
    std::chrono::milliseconds limit_;
    bool flushing_ = false;
    bool flushed_ = false;
};

}  // namespace zilo::features
