#include "features/compose/compose_form.h"

#include "data/api/mail_api.h"
#include "features/compose/compose_screen.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QEvent>
#include <QHash>
#include <stdexcept>
#include <QQmlEngine>
#include <qcorosignal.h>
#include <qcorotimer.h>

using namespace Qt::StringLiterals;

namespace zilo::features {

namespace {

enum class StoreResult { Skipped, Saved, Failed };

}  // namespace

// What a form shares with the work it started, which may outlive the form.
struct ComposeFormCore {
    domain::ComposeDraftRecord draft = std::make_shared<domain::ComposeDraft>();
    // The record's save lock: the container's shared one once the form knows its container.
    std::shared_ptr<app::DraftSaveGate> gate = std::make_shared<app::DraftSaveGate>();
    QPointer<ComposeServices> services;
    QPointer<app::DraftSaves> saves;
    // The account the form was opened for: nothing is sent to the service for it once it is
    // signed out.
    QString account;
    bool dirty = false;
    bool sending = false;
    bool sent = false;

    bool accountStillSignedIn() const {
        if (!services || services->deps().session->kind() != app::AuthController::Kind::SignedIn) return false;
        const auto current = services->deps().session->account();
        return current && (account.isEmpty() || current->email == account);
    }
};

namespace {

QCoro::Task<> waitUntilIdle(std::shared_ptr<ComposeFormCore> core) {
    const std::shared_ptr<app::DraftSaveGate> gate = core->gate;
    while (gate->busy) co_await qCoro(gate.get(), &app::DraftSaveGate::changed);
}

// The store step: nothing for an empty draft or a form without changes; otherwise the draft is
// created on the service (or its saved copy replaced) and the answered identity kept in the
// record. A failure leaves the form with changes, so the next save tries again.
QCoro::Task<StoreResult> storeDraft(std::shared_ptr<ComposeFormCore> core) {
    if (core->draft->isEmpty() || !core->dirty || core->sent) co_return StoreResult::Skipped;
    if (!core->accountStillSignedIn()) co_return StoreResult::Skipped;
    core->dirty = false;
    const std::shared_ptr<app::DraftSaveGate> gate = core->gate;
    gate->busy = true;
    const QPointer<app::DraftSaves> saves = core->saves;
    if (saves) saves->begin();
    StoreResult result = StoreResult::Failed;
    try {
        const std::shared_ptr<api::MailApi> api = core->services->deps().mailApi;
        domain::ComposeDraft snapshot = *core->draft;
        const QPair<QString, qint64> saved = co_await api->saveDraft(std::move(snapshot));
        core->draft->draftFolder = saved.first;
        core->draft->draftUid = saved.second;
        result = StoreResult::Saved;
    } catch (...) {
        core->dirty = true;
    }
    gate->busy = false;
    if (saves) saves->end();
    emit gate->changed();
    co_return result;
}

// A form removed while it held changes: after the save (or send) under way, one more store, in
// the background; its outcome is shown nowhere.
QCoro::Task<> storeInBackground(std::shared_ptr<ComposeFormCore> core) {
    const QPointer<app::DraftSaves> saves = core->saves;
    if (saves) saves->begin();  // counted from now, so the close guard waits for it
    const std::shared_ptr<app::DraftSaveGate> gate = core->gate;
    while (gate->busy || core->sending) co_await qCoro(gate.get(), &app::DraftSaveGate::changed);
    if (saves) saves->end();
    if (!core->sent) co_await storeDraft(core);
}

}  // namespace

// ---- ComposeFormState ---------------------------------------------------------------------------

ComposeFormState::ComposeFormState(QObject* parent) : QObject(parent), core_(std::make_shared<ComposeFormCore>()) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(std::chrono::seconds(3));
    connect(&debounce_, &QTimer::timeout, this, &ComposeFormState::saveDraft);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (core_->dirty && !core_->sending && !core_->sent && !closing_) saveDraft();
    });
}

ComposeFormState::~ComposeFormState() {
    debounce_.stop();
    if (!core_->sent && core_->dirty) {
        copyFieldsIntoDraft();
        storeInBackground(core_);
    }
}

void ComposeFormState::componentComplete() {
    core_->services = services_;
    if (!services_) return;
    const ComposeServices::Deps& deps = services_->deps();
    core_->saves = deps.saves;
    core_->gate = core_->saves->gateFor(core_->draft);
    // A window close asks this form for its changes and has them stored first.
    core_->saves->addForm(this, [this] { return hasUnsavedChanges(); }, [this] { saveDraft(); },
                          [this]() -> std::optional<app::DraftSaves::Unsaved> {
                              // A save under way may still fail: its fields count as unsaved.
                              if (!hasUnsavedChanges() && !(core_->gate->busy && !core_->sent && !core_->sending))
                                  return std::nullopt;
                              copyFieldsIntoDraft();
                              if (core_->draft->isEmpty()) return std::nullopt;
                              return app::DraftSaves::Unsaved{core_->account, *core_->draft};
                          });
    debounce_.setInterval(deps.saveDelay);
    retryDelay_ = deps.retryDelay;
    if (const auto account = deps.session->account()) core_->account = account->email;
    emit draftChanged();
}

QVariant ComposeFormState::draft() const { return QVariant::fromValue(core_->draft); }

const domain::ComposeDraftRecord& ComposeFormState::record() const { return core_->draft; }

void ComposeFormState::setDraft(const QVariant& value) {
    domain::ComposeDraftRecord record = value.value<domain::ComposeDraftRecord>();
    if (!record) record = std::make_shared<domain::ComposeDraft>();
    if (record == core_->draft) return;
    core_->draft = record;
    core_->gate = core_->saves ? core_->saves->gateFor(record) : std::make_shared<app::DraftSaveGate>();
    to_ = record->to.join(u", "_s);
    cc_ = record->cc.join(u", "_s);
    bcc_ = record->bcc.join(u", "_s);
    subject_ = record->subject;
    body_ = record->text;
    ccBccShown_ = !record->cc.isEmpty() || !record->bcc.isEmpty();
    emit draftChanged();
    emit fieldsChanged();
    emit ccBccShownChanged();
}

QString ComposeFormState::title() const {
    return core_->draft->inReplyTo.has_value() ? u"Reply"_s : u"New message"_s;
}

QString ComposeFormState::from() const {
    if (!services_) return {};
    const auto account = services_->deps().session->account();
    if (!account) return {};
    return account->displayName + u" <"_s + account->email + u">"_s;
}

QString ComposeFormState::saveStatus() const {
    if (saveFailed_) return u"Draft not saved"_s;
    return everSaved_ ? u"Draft saved"_s : QString();
}

bool ComposeFormState::sending() const { return core_->sending || core_->sent; }
bool ComposeFormState::dirty() const { return core_->dirty; }

void ComposeFormState::setField(QString& field, const QString& text) {
    if (field == text) return;
    field = text;
    emit fieldsChanged();
    noteChange();
}

void ComposeFormState::noteChange() {
    if (!armed_ || core_->sent) return;
    core_->dirty = true;
    emit dirtyChanged();
    // While a send is under way nothing is stored: a draft created now would outlive the message.
    if (!core_->sending) restartTimer();
}

void ComposeFormState::restartTimer() {
    retry_.stop();
    debounce_.start();
}

void ComposeFormState::showCcBcc() {
    if (ccBccShown_) return;
    ccBccShown_ = true;
    emit ccBccShownChanged();
}

void ComposeFormState::copyFieldsIntoDraft() {
    domain::ComposeDraft& draft = *core_->draft;
    draft.to = _parseAddresses(to_);
    draft.cc = _parseAddresses(cc_);
    draft.bcc = _parseAddresses(bcc_);
    draft.subject = subject_;
    draft.text = body_;
}

void ComposeFormState::onSaved(bool ok) {
    if (ok) {
        everSaved_ = true;
        saveFailed_ = false;
        failedSaves_ = 0;
        retry_.stop();
    } else {
        saveFailed_ = true;
        // 5 s, 10 s, 20 s, 40 s, then every 60 s; a keystroke meanwhile saves after its own pause.
        const auto delay = std::min(retryDelay_ * 12, retryDelay_ * (1 << std::min(failedSaves_, 4)));
        ++failedSaves_;
        if (core_->dirty && !core_->sending && !core_->sent) retry_.start(delay);
    }
    emit saveStatusChanged();
    emit dirtyChanged();
}

void ComposeFormState::saveDraft() { saveDraftTask(); }
void ComposeFormState::send() { sendTask(); }
void ComposeFormState::close() { closeTask(); }

QCoro::Task<> ComposeFormState::saveDraftTask() {
    const QPointer<ComposeFormState> self(this);
    const std::shared_ptr<ComposeFormCore> core = core_;
    copyFieldsIntoDraft();
    if (core->gate->busy) {
        // The save under way answers for this one; what changed meanwhile is saved by the next
        // pause.
        co_await waitUntilIdle(core);
        if (self && core->dirty && !core->sending && !core->sent) self->restartTimer();
        co_return;
    }
    const StoreResult result = co_await storeDraft(core);
    if (self && result != StoreResult::Skipped) self->onSaved(result == StoreResult::Saved);
}

QCoro::Task<> ComposeFormState::sendTask() {
    const QPointer<ComposeFormState> self(this);
    const std::shared_ptr<ComposeFormCore> core = core_;
    const QPointer<ComposeServices> services = services_;
    if (core->sending || core->sent || !services) co_return;
    const ComposeServices::Deps deps = services->deps();
    copyFieldsIntoDraft();
    if (!core->draft->canSend()) {
        deps.notices->show(u"Add at least one recipient."_s);
        co_return;
    }
    core->sending = true;
    emit sendingChanged();
    debounce_.stop();
    retry_.stop();
    co_await waitUntilIdle(core);

    std::exception_ptr failure;
    try {
        if (!core->accountStillSignedIn()) throw std::runtime_error("signed out");
        const std::shared_ptr<api::MailApi> api = deps.mailApi;
        domain::ComposeDraft snapshot = *core->draft;
        co_await api->send(std::move(snapshot));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        core->sending = false;
        emit core->gate->changed();
        if (self) {
            emit self->sendingChanged();
            if (services) deps.notices->showError(failure);
            if (core->dirty) self->restartTimer();
        }
        co_return;
    }

    core->sent = true;
    core->sending = false;
    if (core->draft->draftFolder && core->draft->draftUid && services) {
        try {
            const std::shared_ptr<api::MailApi> api = deps.mailApi;
            QString folder = *core->draft->draftFolder;
            co_await api->deleteDraft(std::move(folder), *core->draft->draftUid);
        } catch (...) {
            // The saved copy may stay in Drafts; the message itself is sent.
        }
    }
    emit core->gate->changed();
    if (!services || !core->accountStillSignedIn()) co_return;
    deps.invalidateFolders();
    deps.data->messageList(deps.mailbox->selectedFolder())->startRefresh();
    if (self) {
        emit self->closeRequested();
    } else if (deps.mailbox->composeDraft() == core->draft) {
        // The pane was hidden (a narrow window): the sent draft is not shown again.
        deps.mailbox->setComposeDraft(nullptr);
    }
    deps.notices->show(u"Message sent"_s);
}

QCoro::Task<> ComposeFormState::closeTask() {
    const QPointer<ComposeFormState> self(this);
    const std::shared_ptr<ComposeFormCore> core = core_;
    if (closing_ || core->sending || core->sent) co_return;
    closing_ = true;
    debounce_.stop();
    retry_.stop();
    const bool hadFailed = saveFailed_;
    co_await saveDraftTask();
    if (!self) co_return;
    self->closing_ = false;
    // A draft the service refused stays open the first time, so that the text is not lost
    // unnoticed; closing again closes (the changes stay in the draft record).
    if (self->saveFailed_ && !hadFailed && core->dirty) {
        if (self->services_) {
            self->services_->deps().notices->show(u"Draft not saved. Close again to close without saving."_s);
        }
        co_return;
    }
    emit self->closeRequested();
}

// ---- AddressSuggestions -------------------------------------------------------------------------

AddressSuggestions::AddressSuggestions(QObject* parent) : QObject(parent) {}

void AddressSuggestions::textEdited(const QString& text) {
    const QString fragment = _lastFragment(text);
    serial_ += 1;
    if (fragment_ != fragment) {
        fragment_ = fragment;
        emit fragmentChanged();
    }
    // Only suggestions for the current fragment are ever shown.
    setSuggestions({});
    if (fragment.size() < 2 || !services_) return;
    fetch(fragment, serial_);
}

void AddressSuggestions::dismiss() {
    serial_ += 1;
    setSuggestions({});
}

QCoro::Task<> AddressSuggestions::fetch(QString fragment, int serial) {
    const QPointer<AddressSuggestions> self(this);
    QList<domain::MailAddress> found;
    try {
        const std::shared_ptr<api::MailApi> api = services_->deps().mailApi;
        found = co_await api->suggestContacts(std::move(fragment));
    } catch (...) {
        found.clear();  // no suggestions, nothing shown
    }
    if (!self || serial != self->serial_) co_return;
    QVariantList list;
    for (const domain::MailAddress& address : std::as_const(found)) {
        list.append(QVariantMap{{u"address"_s, address.address}, {u"name"_s, address.name}});
    }
    self->setSuggestions(std::move(list));
}

void AddressSuggestions::setSuggestions(QVariantList list) {
    if (list.isEmpty() && suggestions_.isEmpty()) return;
    suggestions_ = std::move(list);
    emit suggestionsChanged();
}

// ---- closing the program ------------------------------------------------------------------------

bool ComposeFormState::hasUnsavedChanges() const {
    if (!core_->dirty || core_->sending || core_->sent) return false;
    domain::ComposeDraft fields;
    fields.to = _parseAddresses(to_);
    fields.cc = _parseAddresses(cc_);
    fields.bcc = _parseAddresses(bcc_);
    fields.subject = subject_;
    fields.text = body_;
    return !fields.isEmpty();
}

DraftCloseGuard::DraftCloseGuard(QWindow* window, app::DraftSaves* saves, std::chrono::milliseconds limit)
    : QObject(window), window_(window), saves_(saves), limit_(limit) {
    if (window) window->installEventFilter(this);
}

bool DraftCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && !flushed_ && (flushing_ || (saves_ && saves_->pending()))) {
        event->ignore();
        if (!flushing_) flushThenClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> DraftCloseGuard::flushThenClose() {
    const QPointer<DraftCloseGuard> self(this);
    flushing_ = true;
    if (saves_) co_await saves_->flush(limit_);
    if (!self) co_return;
    // What the service could not take in time (it is away, or too slow) is kept on this
    // computer and delivered at the next start.
    if (self->saves_) self->saves_->keepUnsaved();
    self->flushing_ = false;
    self->flushed_ = true;
    if (self->window_) self->window_->close();
}

}  // namespace zilo::features

