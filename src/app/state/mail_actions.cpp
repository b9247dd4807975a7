/*
 * Runs each change to a message in the same steps: open a ticket in the store, which shows the
 * change, let goesOn() decide whether it may be sent, ask the service, then settle the ticket.
 * Acceptance commits it and refusal rolls it back, while a change that is not sent is withdrawn by
 * goesOn() itself. The calls for the views end in one of three coroutines and drop the task, so
 * their outcome reaches the views through the store.
 */
#include "app/state/mail_actions.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zilo::app {

// Each change and its outcome (folder and uid only, never message contents).
Q_LOGGING_CATEGORY(lcActions, "zilo.mailbox.actions", QtWarningMsg)

MailActions::MailActions(MessageStore* store, MailApiSource mailApi, FoldersInvalidator invalidateFolders,
                         QObject* parent)
    : QObject(parent), store_(store), mailApi_(std::move(mailApi)), invalidateFolders_(std::move(invalidateFolders)) {}

// Every coroutine checks that the actions object and its store still exist after the answer:
// the application may be closing.

QCoro::Task<bool> MailActions::goesOn(MessageKey key, MessageStore::Ticket ticket) {
    // A row of the local copy may show a message that has gone since: the change shows at once
    // and waits for the service's first page of the folder; a message it no longer lists is not
    // asked for, and the change is taken back without a word.
    if (!store_->isUnconfirmed(key)) co_return true;
    QPointer<MailActions> self(this);
    QPointer<MessageStore> store(store_);
    const bool known = co_await store_->confirmed(key);
    // False also stands for a closed application, so after it a caller must touch neither its
    // members nor the ticket.
    if (!self || !store) co_return false;
    if (!known) {
        qCDebug(lcActions).noquote() << "change of" << key.folder << key.uid << "withdrawn: not in the refreshed list";
        // This settles the ticket; the caller returns at once and must not commit or roll back the
        // same ticket.
        store->withdraw(ticket);
    }
    co_return known;
}

QCoro::Task<bool> MailActions::setFlagged(MessageKey key, bool flagged) {
    QPointer<MailActions> self(this);
    QPointer<MessageStore> store(store_);
    // Opened before the first wait, so the change is on screen before the service is asked.
    const MessageStore::Ticket ticket = store_->beginFlagged(key, flagged);
    const bool goes = co_await goesOn(key, ticket);
    if (!goes) co_return false;
    // Read after the wait, as goesOn() may have taken a while; the local pointer keeps this client
    // alive until its request ends.
    const auto api = mailApi_();
    bool ok = true;
    try {
        co_await api->setFlagged(key.folder, key.uid, flagged);
    } catch (...) {
        ok = false;
    }
    // Uses only the coroutine's own copies, so it can stand before the check that the object still
    // exists.
    qCDebug(lcActions).noquote() << "star" << key.folder << key.uid << flagged << (ok ? "accepted" : "refused");
    if (!self || !store) co_return ok;
    if (ok) {
        store->commit(ticket);
    } else {
        store->rollback(ticket);
    }
    co_return ok;
}

QCoro::Task<bool> MailActions::setSeen(MessageKey key, bool seen) {
    QPointer<MailActions> self(this);
    QPointer<MessageStore> store(store_);
    // The ticket ties this one change to its outcome; the steps are those of setFlagged().
    const MessageStore::Ticket ticket = store_->beginSeen(key, seen);
    const bool goes = co_await goesOn(key, ticket);
    if (!goes) co_return false;
    const auto api = mailApi_();
    bool ok = true;
    try {
        co_await api->setSeen(key.folder, key.uid, seen);
    } catch (...) {
        ok = false;
    }
    qCDebug(lcActions).noquote() << "read" << key.folder << key.uid << seen << (ok ? "accepted" : "refused");
    if (!self || !store) co_return ok;
    if (ok) {
        store->commit(ticket);
        // A read mark moves the unread counter, which a star does not, so only the former
        // refreshes the folders. The callback may be empty.
        if (invalidateFolders_) invalidateFolders_();
    } else {
        store->rollback(ticket);
    }
    co_return ok;
}

QCoro::Task<bool> MailActions::remove(MessageKey key, std::optional<QString> role) {
    QPointer<MailActions> self(this);
    QPointer<MessageStore> store(store_);
    // The row is taken out first and comes back only through a rollback or a withdrawal.
    const MessageStore::Ticket ticket = store_->beginRemoval(key);
    const bool goes = co_await goesOn(key, ticket);
    if (!goes) co_return false;
    const auto api = mailApi_();
    QString failure;
    bool ok = true;
    try {
        // Tests for a role being present, not for its text: an empty string inside the optional
        // would still be sent as a move.
        if (role) {
            co_await api->move(key.folder, key.uid, *role);
        } else {
            co_await api->deleteMessage(key.folder, key.uid);
        }
    } catch (...) {
        ok = false;
        // Must be read inside the handler, because std::current_exception() is null once it has
        // been left.
        failure = api::describeApiError(std::current_exception());
    }
    qCDebug(lcActions).noquote() << (role ? QStringLiteral("move to ") + *role : QStringLiteral("delete")) << key.folder << key.uid
                                 << (ok ? "accepted" : "refused");
    if (!self || !store) co_return ok;
    if (ok) {
        store->commit(ticket);
        if (invalidateFolders_) invalidateFolders_();
    } else {
        // Unlike the other two changes, a refused removal passes its text on to the store.
        store->rollback(ticket, failure);
    }
    co_return ok;
}

// The new value comes from what is shown, pending changes included: two quick calls on an
// unstarred message send true, then false.
void MailActions::toggleStar(const QString& folder, qint64 uid) { setFlagged({folder, uid}, !isStarred(folder, uid)); }

void MailActions::setStarred(const QString& folder, qint64 uid, bool starred) { setFlagged({folder, uid}, starred); }

// For a message the store does not know, isRead() is false, so this asks for it to be marked read.
void MailActions::toggleRead(const QString& folder, qint64 uid) { setSeen({folder, uid}, !isRead(folder, uid)); }

void MailActions::setRead(const QString& folder, qint64 uid, bool read) { setSeen({folder, uid}, read); }

void MailActions::archive(const QString& folder, qint64 uid) { remove({folder, uid}, QStringLiteral("archive")); }

void MailActions::spam(const QString& folder, qint64 uid) { remove({folder, uid}, QStringLiteral("junk")); }

void MailActions::deleteMessage(const QString& folder, qint64 uid) { remove({folder, uid}, std::nullopt); }

void MailActions::moveTo(const QString& folder, qint64 uid, const QString& role) {
    // The views pass a plain string, so the empty one is turned into no role here, which remove()
    // takes as a deletion.
    remove({folder, uid}, role.isEmpty() ? std::nullopt : std::optional<QString>(role));
}

bool MailActions::isStarred(const QString& folder, qint64 uid) const {
    // The row may be null when the store has no such message, so it is tested before its flag is
    // read.
    const SummaryRow row = store_->row({folder, uid});
    return row && row->flagged;
}

bool MailActions::isRead(const QString& folder, qint64 uid) const {
    const SummaryRow row = store_->row({folder, uid});
    return row && row->seen;
}

}  // namespace zilo::app
