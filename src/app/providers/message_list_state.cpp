#include "app/providers/message_list_state.h"

namespace zilo::app {

MessageListState MessageListState::withPageAppended(const QList<domain::MessageSummary>& page,
                                                    bool pageHasMore) const {
    QList<SummaryRow> rows;
    rows.reserve(messages.size() + page.size());
    rows.append(messages);
    for (const auto& summary : page) rows.append(makeRow(summary));
    return copyWith({.messages = std::move(rows), .loadingMore = false, .hasMore = pageHasMore});
}

MessageListState MessageListState::withRowsPatched(
    qint64 uid, const std::function<domain::MessageSummary(const domain::MessageSummary&)>& transform) const {
    QList<SummaryRow> rows = messages;
    for (auto& row : rows) {
        if (row->uid == uid) row = makeRow(transform(*row));
    }
    return copyWith({.messages = std::move(rows)});
}

MessageListState MessageListState::withoutRowAt(qsizetype index) const {
    QList<SummaryRow> rows = messages;
    rows.removeAt(index);
    return copyWith({.messages = std::move(rows), .total = std::max<qint64>(0, total - 1)});
}

}  // namespace zilo::app
