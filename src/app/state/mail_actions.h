#pragma once
// The mailbox's changes to messages, by id: star, read mark, archive, spam, delete and move.
//
// Every view calls the same operations with the message's folder and uid (the list's rows and
// their menu, search results, the reader's toolbar, heading and menu, the keyboard). Each change
// shows at once in every place through the message store, then goes to the service; a refusal
// puts it back everywhere. A refused star or read mark goes back silently; a refused removal
// leaves its text in the lists of the message's folder. An accepted read mark or removal has the
// folder list fetched again, so the sidebar's counters are the service's. A change to a message
// shown from the local copy of the last session waits for the folder's refreshed list and is
// sent only if the message is still there (never for a uid the service no longer lists).

#include "app/state/message_store.h"
#include "data/api/mail_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace zilo::app {

class MailActions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MailActions)
    QML_UNCREATABLE("The mailbox actions are made by the provider container")

public:
    // The mail client is read at the moment of each request.
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;
    // Has the folder list (and its counts) fetched again.
    using FoldersInvalidator = std::function<void()>;

    MailActions(MessageStore* store, MailApiSource mailApi, FoldersInvalidator invalidateFolders,
                QObject* parent = nullptr);

    // The steps, for callers that wait for them; each answers whether the service accepted.
    QCoro::Task<bool> setFlagged(MessageKey key, bool flagged);
    QCoro::Task<bool> setSeen(MessageKey key, bool seen);
    // Moves the message to the folder with role, or deletes it without one.
    QCoro::Task<bool> remove(MessageKey key, std::optional<QString> role);

    // ---- for the views (started without waiting) ----
    Q_INVOKABLE void toggleStar(const QString& folder, qint64 uid);
    Q_INVOKABLE void setStarred(const QString& folder, qint64 uid, bool starred);
    Q_INVOKABLE void toggleRead(const QString& folder, qint64 uid);
    Q_INVOKABLE void setRead(const QString& folder, qint64 uid, bool read);
    Q_INVOKABLE void archive(const QString& folder, qint64 uid);
    Q_INVOKABLE void spam(const QString& folder, qint64 uid);
    Q_INVOKABLE void deleteMessage(const QString& folder, qint64 uid);
    // role: "archive", "junk", "trash", ...; an empty role deletes.
    Q_INVOKABLE void moveTo(const QString& folder, qint64 uid, const QString& role);

    // Whether the message is starred or read as every view shows it (false when unknown).
    Q_INVOKABLE bool isStarred(const QString& folder, qint64 uid) const;
    Q_INVOKABLE bool isRead(const QString& folder, qint64 uid) const;

private:
    // Whether the change with ticket goes to the service: at once for a message the service has
    // confirmed, after the folder's refreshed list for one that shows from the local copy.
    QCoro::Task<bool> goesOn(MessageKey key, MessageStore::Ticket ticket);

    MessageStore* store_;
    MailApiSource mailApi_;
    FoldersInvalidator invalidateFolders_;
};

}  // namespace zilo::app
