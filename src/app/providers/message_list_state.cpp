/*
 * Derives new list states from an existing one through copyWith, so the original stays untouched
 * and fields not named carry over.
 */
#include "app/providers/message_list_state.h"

#include <QSet>

namespace zilo::app {

MessageListState MessageListState::withPageAppended(const QList<MessageKey>& page, bool pageHasMore) const {
    QList<MessageKey> next = keys;
    next.reserve(keys.size() + page.size());
    // Keys A, B and a page B, C give A, B, C, without scanning the list for each key.
    const QSet<MessageKey> listed(keys.cbegin(), keys.cend());
    for (const auto& key : page) {
        if (!listed.contains(key)) next.append(key);
    }
    return copyWith({.keys = std::move(next), .loadingMore = false, .hasMore = pageHasMore});
}

MessageListState MessageListState::withoutKey(const MessageKey& key) const {
    QList<MessageKey> next = keys;
    next.removeAll(key);
    return copyWith({.keys = std::move(next)});
}

MessageListState MessageListState::withCountsMoved(qint64 unreadDelta, qint64 totalDelta) const {
    // Each counter is clamped separately: unread 1 moved by -3 gives 0.
    return copyWith({.total = std::max<qint64>(0, total + totalDelta),
                     .unread = std::max<qint64>(0, unread + unreadDelta)});
}

}  // namespace zilo::app
