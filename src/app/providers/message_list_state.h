#pragma once
// The loaded rows of one folder and their counters, as one immutable value.
//
// Rows are shared, immutable summaries: copying a state of 10,000 rows copies 10,000 pointers,
// and a row that did not change keeps its identity from one state to the next, which is how the
// list model finds the rows that changed without comparing their contents.

#include "domain/models.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zilo::app {

using SummaryRow = std::shared_ptr<const domain::MessageSummary>;

inline SummaryRow makeRow(domain::MessageSummary summary) {
    return std::make_shared<const domain::MessageSummary>(std::move(summary));
}

inline QList<SummaryRow> makeRows(const QList<domain::MessageSummary>& summaries) {
    QList<SummaryRow> rows;
    rows.reserve(summaries.size());
    for (const auto& s : summaries) rows.append(makeRow(s));
    return rows;
}

struct MessageListState {
    QList<SummaryRow> messages;
    qint64 total = 0;
    qint64 unread = 0;
    bool loading = false;
    bool loadingMore = false;
    bool hasMore = false;
    std::optional<QString> error;

    struct Changes {
        std::optional<QList<SummaryRow>> messages = std::nullopt;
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

    // The index of the first row with this uid, or -1.
    qsizetype indexOf(qint64 uid) const {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i]->uid == uid) return i;
        }
        return -1;
    }
};

}  // namespace zilo::app
