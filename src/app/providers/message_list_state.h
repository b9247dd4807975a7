#pragma once
// The loaded messages of one folder and their counters, as one immutable value.
//
// The messages are keys into the message store, in the folder's order; the store holds what
// each of them shows. Copying a state of 10,000 messages copies 10,000 keys.

#include "app/state/message_store.h"

#include <QList>
#include <QString>
#include <optional>

namespace zilo::app {

struct MessageListState {
    QList<MessageKey> keys;
    qint64 total = 0;
    qint64 unread = 0;
    bool loading = false;
    bool loadingMore = false;
    bool hasMore = false;
    std::optional<QString> error;

    struct Changes {
        std::optional<QList<MessageKey>> keys = std::nullopt;
        std::optional<qint64> total = std::nullopt;
        std::optional<qint64> unread = std::nullopt;
        std::optional<bool> loading = std::nullopt;
        std::optional<bool> loadingMore = std::nullopt;
        std::optional<bool> hasMore = std::nullopt;
        std::optional<QString> error = std::nullopt;
        // Removes the error whatever else is given; the only way to remove one.
        bool clearError = false;
    };
    MessageListState copyWith(const Changes& changes) const {
        MessageListState s = *this;
        if (changes.keys) s.keys = *changes.keys;
        if (changes.total) s.total = *changes.total;
        if (changes.unread) s.unread = *changes.unread;
        if (changes.loading) s.loading = *changes.loading;
        if (changes.loadingMore) s.loadingMore = *changes.loadingMore;
        if (changes.hasMore) s.hasMore = *changes.hasMore;
        if (changes.clearError) {
            s.error.reset();
        } else if (changes.error) {
            s.error = changes.error;
        }
        return s;
    }

    // A further page appended (total and unread stay those of the first page), the page's load
    // done. A message already listed is not listed twice: after a removal the service's pages
    // shift, and the next page can begin with the last message of the one before.
    MessageListState withPageAppended(const QList<MessageKey>& page, bool pageHasMore) const;
    // The key taken out (its message was moved or deleted).
    MessageListState withoutKey(const MessageKey& key) const;
    // The counters moved by these amounts, never below 0.
    MessageListState withCountsMoved(qint64 unreadDelta, qint64 totalDelta) const;
};

}  // namespace zilo::app
