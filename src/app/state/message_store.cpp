/*
 * Keeps each message as a base with pending changes laid over it, and announces what that does to
 * the shown rows and the folder counters. A change starts with a begin call that hands out a
 * ticket, and ends when commit, rollback or withdraw is given that ticket. Merged summaries
 * replace the base only, then the shown row is worked out again from base and overlays. Rows from
 * the local copy are also tracked as unconfirmed until a merge lists them or settleCopy marks them
 * stale, which is what confirmed waits for.
 */
#include "app/state/message_store.h"

#include <QCoroTimer>
#include <QTimer>
#include <QPointer>

namespace zilo::app {

namespace {
// The order counts: the same two addresses swapped are a difference, and so is a changed display
// name.
bool sameAddresses(const QList<domain::MailAddress>& a, const QList<domain::MailAddress>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].address != b[i].address || a[i].name != b[i].name) return false;
    }
    return true;
}
}  // namespace

bool sameContent(const domain::MessageSummary& a, const domain::MessageSummary& b) {
    return a.uid == b.uid && a.folder == b.folder && a.subject == b.subject && a.date == b.date &&
           a.preview == b.preview && a.size == b.size && a.seen == b.seen && a.flagged == b.flagged &&
           a.answered == b.answered && a.draft == b.draft && a.hasAttachment == b.hasAttachment &&
           a.messageId == b.messageId && sameAddresses(a.from, b.from) && sameAddresses(a.to, b.to);
}

MessageStore::MessageStore(QObject* parent) : QObject(parent) {}

MessageKey MessageStore::merge(const domain::MessageSummary& summary, const QString& fallbackFolder) {
    QList<MessageKey> keys = merge(QList<domain::MessageSummary>{summary}, fallbackFolder);
    return keys.value(0);
}

// Keys come back one per summary, duplicates included. Messages new to the store are not announced
// with rowsChanged; the caller learns of them from the returned keys.
QList<MessageKey> MessageStore::merge(const QList<domain::MessageSummary>& summaries, const QString& fallbackFolder) {
    QList<MessageKey> keys;
    keys.reserve(summaries.size());
    QList<MessageKey> changed;
    bool confirmedNow = false;
    for (const auto& incoming : summaries) {
        domain::MessageSummary summary = incoming;
        if (summary.folder.isEmpty()) summary.folder = fallbackFolder;
        const MessageKey key{summary.folder, summary.uid};
        keys.append(key);
        // The service's word confirms a message of the copy.
        if (!unconfirmed_.isEmpty() && unconfirmed_.remove(key)) confirmedNow = true;
        if (!stale_.isEmpty()) stale_.remove(key);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            Entry entry;
            entry.base = std::move(summary);
            reshape(entry);
            entries_.insert(key, std::move(entry));
            continue;
        }
        // The base can change without the row changing. With a pending star over an unstarred
        // base, a summary that arrives starred updates the base, but the row was starred already,
        // so nothing is announced.
        if (sameContent(it->base, summary)) continue;
        it->base = std::move(summary);
        if (reshape(*it)) changed.append(key);
    }
    if (!changed.isEmpty()) emit rowsChanged(changed);
    if (confirmedNow) emit copySettled();
    return keys;
}

QList<MessageKey> MessageStore::mergeCopy(const QList<domain::MessageSummary>& summaries, const QString& folder) {
    QList<MessageKey> fresh;
    // Must run before merge, which enters every key and would leave none looking new.
    for (const auto& s : summaries) {
        const MessageKey key{s.folder.isEmpty() ? folder : s.folder, s.uid};
        if (!entries_.contains(key)) fresh.append(key);
    }
    // Held back so that merge does not count them as confirmed.
    const QSet<MessageKey> before = unconfirmed_;
    QList<MessageKey> keys = merge(summaries, folder);
    unconfirmed_ = before;
    for (const auto& key : std::as_const(fresh)) unconfirmed_.insert(key);
    return keys;
}

// Needs the page merged first, since merge takes the listed keys out of the unconfirmed set and
// what remains counts as stale. If the copy held 5, 6 and 7 and the page lists 6 and 7, only 5
// becomes stale. Its entry stays in the store.
void MessageStore::settleCopy(const QString& folder) {
    bool any = false;
    for (auto it = unconfirmed_.begin(); it != unconfirmed_.end();) {
        if (it->folder == folder) {
            stale_.insert(*it);
            it = unconfirmed_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any) emit copySettled();
}

// The key is taken by value because the coroutine outlives the call. After each wait the loop
// looks at everything afresh, as the wake-up may concern another message, a clear or the end of
// the store; self is tested first so that no member is read once the store is gone.
QCoro::Task<bool> MessageStore::confirmed(MessageKey key) {
    QPointer<MessageStore> self(this);
    const quint64 clears = clears_;
    while (self && clears_ == clears && unconfirmed_.contains(key)) {
        // Woken once by the next settlement (a signal may come several times before the wait
        // resumes, so the wait is on a timer of its own that fires once), or when the store goes.
        QTimer wake;
        // The timer is also the context of both connections, so they end with it at the close of
        // each round. If no signal comes within a day, the loop merely checks again and waits on.
        wake.setSingleShot(true);
        wake.start(std::chrono::hours(24));
        connect(this, &MessageStore::copySettled, &wake, [&wake] { wake.start(0); });
        connect(this, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
        co_await &wake;
    }
    co_return self && clears_ == clears && !stale_.contains(key);
}

SummaryRow MessageStore::row(const MessageKey& key) const {
    auto it = entries_.constFind(key);
    return it == entries_.cend() ? nullptr : it->shown;
}

bool MessageStore::isRemoving(const MessageKey& key) const {
    auto it = entries_.constFind(key);
    return it != entries_.cend() && it->removal != 0;
}

// Keys that do not show are left out, so the result can be shorter than keys and its indexes need
// not match.
QList<SummaryRow> MessageStore::visibleRows(const QList<MessageKey>& keys) const {
    QList<SummaryRow> rows;
    rows.reserve(keys.size());
    for (const auto& key : keys) {
        auto it = entries_.constFind(key);
        if (it == entries_.cend() || it->removal != 0) continue;
        rows.append(it->shown);
    }
    return rows;
}

// Starts from the base each time, so dropping an overlay is enough to bring the base value back.
// When the content comes out equal, the old row object is kept. Removal is not part of the row;
// callers check it separately.
bool MessageStore::reshape(Entry& entry) {
    domain::MessageSummary shown = entry.base;
    if (entry.flagged) shown.flagged = entry.flagged->value;
    if (entry.seen) shown.seen = entry.seen->value;
    if (entry.shown && sameContent(*entry.shown, shown)) return false;
    entry.shown = makeRow(std::move(shown));
    return true;
}

// The pair is unread, then total. An unread message counts {1, 1}, a read one {0, 1} and one being
// removed {0, 0}, so removing an unread message moves both counters by -1.
std::pair<qint64, qint64> MessageStore::countsOf(const Entry& entry) {
    if (entry.removal != 0) return {0, 0};
    return {entry.shown && !entry.shown->seen ? 1 : 0, 1};
}

void MessageStore::announceCounts(const MessageKey& key, std::pair<qint64, qint64> before, const Entry& entry) {
    const auto after = countsOf(entry);
    const qint64 unread = after.first - before.first;
    const qint64 total = after.second - before.second;
    if (unread != 0 || total != 0) emit countsChanged(key.folder, unread, total);
}

MessageStore::Ticket MessageStore::begin(const MessageKey& key, Kind kind, bool value) {
    // Counts up before use, so the first ticket is 1 and 0 stays free to mean no removal.
    const Ticket ticket = ++lastTicket_;
    pending_.insert(ticket, Pending{key, kind, value});
    auto it = entries_.find(key);
    // A message the store does not hold (nothing shows it) still goes to the service; there is
    // just nothing to show meanwhile.
    if (it == entries_.end()) return ticket;
    const auto before = countsOf(*it);
    bool visibleChange = false;
    switch (kind) {
    case Kind::Flagged:
        // A newer change replaces the overlay of an older one, whose ticket stays pending and can
        // still be settled.
        it->flagged = Overlay{ticket, value};
        visibleChange = reshape(*it);
        break;
    case Kind::Seen:
        it->seen = Overlay{ticket, value};
        visibleChange = reshape(*it);
        break;
    case Kind::Removal:
        // A second removal of a hidden message changes nothing on screen, but its ticket takes
        // over, and only that one can then end the removal.
        visibleChange = it->removal == 0;
        it->removal = ticket;
        break;
    }
    // Copied before the signals: a slot may change the store, after which the iterator could be
    // invalid.
    const Entry entry = *it;
    if (visibleChange) emit rowsChanged({key});
    announceCounts(key, before, entry);
    return ticket;
}

MessageStore::Ticket MessageStore::beginFlagged(const MessageKey& key, bool flagged) {
    return begin(key, Kind::Flagged, flagged);
}

MessageStore::Ticket MessageStore::beginSeen(const MessageKey& key, bool seen) { return begin(key, Kind::Seen, seen); }

MessageStore::Ticket MessageStore::beginRemoval(const MessageKey& key) { return begin(key, Kind::Removal, true); }

// A ticket leaves the pending set first, so it is settled once at most; an unknown or settled one
// does nothing. No counters are announced here, since begin moved them when the change was made.
void MessageStore::commit(Ticket ticket) {
    auto found = pending_.find(ticket);
    if (found == pending_.end()) return;
    const Pending pending = *found;
    pending_.erase(found);
    auto it = entries_.find(pending.key);
    if (it == entries_.end()) return;
    switch (pending.kind) {
    case Kind::Flagged:
        // Star on with ticket 1, then off with ticket 2: committing 1 makes the base starred while
        // overlay 2 keeps the row unstarred; committing 2 then makes the base unstarred too.
        it->base.flagged = pending.value;
        // A newer change of the same flag stays laid over the accepted one.
        if (it->flagged && it->flagged->ticket == ticket) it->flagged.reset();
        if (reshape(*it)) emit rowsChanged({pending.key});
        break;
    case Kind::Seen:
        it->base.seen = pending.value;
        if (it->seen && it->seen->ticket == ticket) it->seen.reset();
        if (reshape(*it)) emit rowsChanged({pending.key});
        break;
    case Kind::Removal:
        if (it->removal != ticket) break;
        entries_.erase(it);
        emit removed(pending.key);
        break;
    }
}

// Drops only the overlay that carries this ticket, so refusing an older change leaves a newer one
// showing. The row returns to the present base, which a merge may have updated meanwhile. Counters
// move back by the difference: a message marked read gave -1 unread, and its refusal gives +1.
void MessageStore::rollback(Ticket ticket, const QString& error) {
    auto found = pending_.find(ticket);
    if (found == pending_.end()) return;
    const Pending pending = *found;
    pending_.erase(found);
    auto it = entries_.find(pending.key);
    if (it == entries_.end()) {
        if (pending.kind == Kind::Removal) emit removalFailed(pending.key, error);
        return;
    }
    const auto before = countsOf(*it);
    bool visibleChange = false;
    switch (pending.kind) {
    case Kind::Flagged:
        if (it->flagged && it->flagged->ticket == ticket) it->flagged.reset();
        visibleChange = reshape(*it);
        break;
    case Kind::Seen:
        if (it->seen && it->seen->ticket == ticket) it->seen.reset();
        visibleChange = reshape(*it);
        break;
    case Kind::Removal:
        if (it->removal == ticket) {
            it->removal = 0;
            visibleChange = true;
        }
        break;
    }
    const Entry entry = *it;
    if (visibleChange) emit rowsChanged({pending.key});
    announceCounts(pending.key, before, entry);
    if (pending.kind == Kind::Removal) emit removalFailed(pending.key, error);
}

void MessageStore::withdraw(Ticket ticket) {
    auto found = pending_.find(ticket);
    if (found == pending_.end()) return;
    const Pending pending = *found;
    // Flag changes have no refusal signal, so rollback serves them as it is. A removal is undone
    // below instead, because rollback would emit removalFailed.
    if (pending.kind != Kind::Removal) {
        rollback(ticket);
        return;
    }
    pending_.erase(found);
    auto it = entries_.find(pending.key);
    if (it == entries_.end() || it->removal != ticket) return;
    const auto before = countsOf(*it);
    it->removal = 0;
    const Entry entry = *it;
    emit rowsChanged({pending.key});
    announceCounts(pending.key, before, entry);
}

// Everything is emptied and clears_ raised before the signals, so slots find an empty store and
// waiting coroutines see that the count moved. The ticket counter runs on, so a late answer to an
// old ticket cannot hit a new change.
void MessageStore::clear() {
    entries_.clear();
    pending_.clear();
    unconfirmed_.clear();
    stale_.clear();
    ++clears_;
    emit cleared();
    // Whoever waits for a confirmation learns that the account's data is gone.
    emit copySettled();
}

}  // namespace zilo::app
