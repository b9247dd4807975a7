#pragma once
// The loaded rows of one folder and their counters, as one immutable value.

#include "domain/models.h"

#include <QList>
#include <QString>
#include <optional>

namespace zilo::app {

struct MessageListState {
    QList<domain::MessageSummary> messages;
    qint64 total = 0;
    qint64 unread = 0;
    bool loading = false;
    bool loadingMore = false;
    bool hasMore = false;
    std::optional<QString> error;

    struct Changes {
        std::optional<QList<domain::MessageSummary>> messages = std::nullopt;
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
        if (changes.messages) s.messages = *changes.messages;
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
};

}  // namespace zilo::app
