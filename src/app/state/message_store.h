#pragma once
// The one copy of every message summary the mailbox has seen, keyed by (folder, uid).
//
// Folder lists and search results hold keys in their order, and the reader's message points at
// the same entry, so a message looks the same wherever it shows: a star set on a row is the star
// of the open reader and of a search result at once.
//
// An entry is the service's last word on the message (its base) with the user's changes that
// are still on their way to the service laid over it: a star, a read mark, a removal. A change
// shows at once everywhere; when the service accepts it, it becomes the base; when the service
// refuses it, the overlay is dropped and every view shows the base again. An answer of the
// service that arrives meanwhile (a refresh, a search) updates the base under the overlay, so a
// refresh never undoes a change the user has just made.
//
// Rows are shared, immutable summaries: an entry whose content did not change keeps its row,
// which is how the list model finds the rows that changed without comparing their contents.

#include "domain/models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace zilo::app {

using SummaryRow = std::shared_ptr<const domain::MessageSummary>;

inline SummaryRow makeRow(domain::MessageSummary summary) {
    return std::make_shared<const domain::MessageSummary>(std::move(summary));
}

struct MessageKey {
    QString folder;
    qint64 uid = 0;

    friend bool operator==(const MessageKey&, const MessageKey&) = default;
};

inline size_t qHash(const MessageKey& key, size_t seed = 0) { return qHashMulti(seed, key.folder, key.uid); }

// Every field a view shows is equal (names of addresses included).
bool sameContent(const domain::MessageSummary& a, const domain::MessageSummary& b);

class MessageStore : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageStore)
    QML_UNCREATABLE("The message store is made by the provider container")

public:
    // A change on its way to the service; 0 is no ticket.
    using Ticket = quint64;

    explicit MessageStore(QObject* parent = nullptr);

    // Takes the service's summaries in (a page of a folder, search results, an opened message)
    // and answers their keys in the same order. A summary without a folder belongs to
    // fallbackFolder. Entries whose shown content changes are announced with rowsChanged.
    QList<MessageKey> merge(const QList<domain::MessageSummary>& summaries, const QString& fallbackFolder = {});
    MessageKey merge(const domain::MessageSummary& summary, const QString& fallbackFolder = {});

    // ---- rows from the local copy of the last session ----
    // Takes the copy's summaries of folder in, as merge does; the messages that were not known
    // stay unconfirmed until an answer of the service lists them.
    QList<MessageKey> mergeCopy(const QList<domain::MessageSummary>& summaries, const QString& folder);
    bool isUnconfirmed(const MessageKey& key) const { return unconfirmed_.contains(key); }
    // The service's first page of folder came (merged already): the copy's messages of folder it
    // did not list are stale (moved, deleted, or pushed down by new mail).
    void settleCopy(const QString& folder);
    // Waits until the service has confirmed the message or a first page of its folder showed it
    // stale. True when the message is confirmed (at once when it never came from the copy);
    // false when it is stale or the store was cleared meanwhile (sign-out).
    QCoro::Task<bool> confirmed(MessageKey key);

    // The row as every view shows it (the changes on their way included); null for a message the
    // store does not hold.
    SummaryRow row(const MessageKey& key) const;
    bool contains(const MessageKey& key) const { return entries_.contains(key); }
    // A removal (move or delete) is on its way: the message shows nowhere meanwhile.
    bool isRemoving(const MessageKey& key) const;
    // The rows of keys that show: messages the store holds that are not being removed, in order.
    QList<SummaryRow> visibleRows(const QList<MessageKey>& keys) const;
    int size() const { return int(entries_.size()); }

    // ---- changes on their way (the actions' side) ----
    Ticket beginFlagged(const MessageKey& key, bool flagged);
    Ticket beginSeen(const MessageKey& key, bool seen);
    Ticket beginRemoval(const MessageKey& key);
    // The service accepted the change: it becomes the base (a removal drops the entry).
    void commit(Ticket ticket);
    // The service refused the change: every view shows the base again. error is the user's text
    // of the refusal, announced for removals.
    void rollback(Ticket ticket, const QString& error = {});
    // The change is not sent after all (its message is stale): the views show the base again and
    // nothing is announced as refused.
    void withdraw(Ticket ticket);

    // Forgets every message (sign-out).
    void clear();

signals:
    // The shown content or the visibility of these entries changed.
    void rowsChanged(const QList<zilo::app::MessageKey>& keys);
    // A removal was accepted: the message is gone from its folder.
    void removed(const zilo::app::MessageKey& key);
    // A removal was refused; the message shows again.
    void removalFailed(const zilo::app::MessageKey& key, const QString& error);
    // The counters of folder move by these amounts because of a change made or put back here
    // (never because of what the service says: its own counters already include that).
    void countsChanged(const QString& folder, qint64 unreadDelta, qint64 totalDelta);
    void cleared();
    // Messages of the copy were confirmed or found stale.
    void copySettled();

private:
    enum class Kind { Flagged, Seen, Removal };
    struct Overlay {
        Ticket ticket = 0;
        bool value = false;
    };
    struct Entry {
        domain::MessageSummary base;
        std::optional<Overlay> flagged;
        std::optional<Overlay> seen;
        Ticket removal = 0;
        SummaryRow shown;
    };
    struct Pending {
        MessageKey key;
        Kind kind;
        bool value = false;
    };

    Ticket begin(const MessageKey& key, Kind kind, bool value);
    // Works the shown row out again; true when what views show changed.
    bool reshape(Entry& entry);
    // What the entry adds to its folder's counters as shown now.
    static std::pair<qint64, qint64> countsOf(const Entry& entry);
    void announceCounts(const MessageKey& key, std::pair<qint64, qint64> before, const Entry& entry);

    QHash<MessageKey, Entry> entries_;
    QHash<Ticket, Pending> pending_;
    Ticket lastTicket_ = 0;
    QSet<MessageKey> unconfirmed_;
    QSet<MessageKey> stale_;
    // Counts the clears, so that a wait for a confirmation ends with the account's data.
    quint64 clears_ = 0;
};

}  // namespace zilo::app

Q_DECLARE_METATYPE(zilo::app::MessageKey)
