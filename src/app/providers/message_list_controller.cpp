#include "app/providers/message_list_controller.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zilo::app {

// What each list holds after a load, for diagnostics (counts only, never message contents).
Q_LOGGING_CATEGORY(lcMailbox, "zilo.mailbox", QtWarningMsg)

namespace {
void logRows(const QString& folder, const MessageListState& state) {
    qCDebug(lcMailbox).noquote() << "list" << folder << state.messages.size() << "rows of" << state.total << "|"
                                 << state.unread << "unread";
}
}  // namespace

MessageListController::MessageListController(QString folder, MailApiSource mailApi,
                                             FoldersInvalidator invalidateFolders, QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      mailApi_(std::move(mailApi)),
      invalidateFolders_(std::move(invalidateFolders)) {
    // The first state anyone observes already shows the refresh under way.
    refresh();
}

void MessageListController::setState(MessageListState next) {
    state_ = std::move(next);
    emit stateChanged();
}

domain::MessageSummary MessageListController::summaryFor(qint64 uid) const {
    const qsizetype index = state_.indexOf(uid);
    if (index >= 0) return *state_.messages[index];
    domain::MessageSummary summary;
    summary.uid = uid;
    summary.folder = folder_;
    return summary;
}

// Every coroutine below checks that the controller still exists after each answer: the sign-out
// reset drops controllers, and a late answer must not touch anything then.

QCoro::Task<> MessageListController::refresh() {
    QPointer<MessageListController> self(this);
    setState(state_.copyWith({.loading = true, .clearError = true}));
    const auto api = mailApi_();
    const QString folder = folder_;
    std::optional<domain::MessagePage> page;
    QString failure;
    try {
        page = co_await api->messages(folder, 0);
    } catch (...) {
        failure = api::describeApiError(std::current_exception());
    }
    if (!self) co_return;
    if (page) {
        MessageListState next;
        next.messages = makeRows(page->messages);
        next.total = page->total;
        next.unread = page->unread;
        next.hasMore = page->hasMore;
        setState(std::move(next));
        logRows(folder_, state_);
    } else {
        setState(state_.copyWith({.loading = false, .error = failure}));
    }
}

QCoro::Task<> MessageListController::loadMore() {
    if (state_.loadingMore || !state_.hasMore) co_return;
    QPointer<MessageListController> self(this);
    setState(state_.copyWith({.loadingMore = true}));
    const auto api = mailApi_();
    const QString folder = folder_;
    const qint64 offset = state_.messages.size();
    std::optional<domain::MessagePage> page;
    QString failure;
    try {
        page = co_await api->messages(folder, offset);
    } catch (...) {
        failure = api::describeApiError(std::current_exception());
    }
    if (!self) co_return;
    if (page) {
        // Appended to the rows current now, as they come: total and unread stay those of the
        // first page.
        QList<SummaryRow> rows = state_.messages;
        rows.reserve(rows.size() + page->messages.size());
        for (const auto& summary : std::as_const(page->messages)) rows.append(makeRow(summary));
        setState(state_.copyWith({.messages = std::move(rows), .loadingMore = false, .hasMore = page->hasMore}));
        logRows(folder_, state_);
    } else {
        // hasMore stays true, so the next scroll near the end asks for the same page again.
        setState(state_.copyWith({.loadingMore = false, .error = failure}));
    }
}

QCoro::Task<> MessageListController::remove(domain::MessageSummary summary, std::optional<QString> role) {
    QPointer<MessageListController> self(this);
    const qsizetype index = state_.indexOf(summary.uid);
    const QList<SummaryRow> rowsBefore = state_.messages;
    const qint64 totalBefore = state_.total;
    if (index >= 0) {
        QList<SummaryRow> rows = state_.messages;
        rows.removeAt(index);
        setState(state_.copyWith({.messages = std::move(rows), .total = std::max<qint64>(0, state_.total - 1)}));
    }
    // A message that is not among the loaded rows (opened from search results, say) is still
    // moved or deleted: there is just no row to take out or put back.
    const auto api = mailApi_();
    const QString folder = folder_;
    const qint64 uid = summary.uid;
    QString failure;
    bool failed = false;
    try {
        if (role) {
            co_await api->move(folder, uid, *role);
        } else {
            co_await api->deleteMessage(folder, uid);
        }
    } catch (...) {
        failed = true;
        failure = api::describeApiError(std::current_exception());
    }
    if (!self) co_return;
    if (!failed) {
        if (invalidateFolders_) invalidateFolders_();
        co_return;
    }
    if (index >= 0) {
        setState(state_.copyWith({.messages = rowsBefore, .total = totalBefore, .error = failure}));
    } else {
        setState(state_.copyWith({.error = failure}));
    }
}

QCoro::Task<> MessageListController::setFlagged(domain::MessageSummary summary, bool flagged) {
    QPointer<MessageListController> self(this);
    const qint64 uid = summary.uid;
    _patch(uid, [flagged](const domain::MessageSummary& s) { return s.copyWith({.flagged = flagged}); });
    const auto api = mailApi_();
    const QString folder = folder_;
    bool failed = false;
    try {
        co_await api->setFlagged(folder, uid, flagged);
    } catch (...) {
        failed = true;
    }
    if (!self || !failed) co_return;
    // Put back silently: the opposite of what was asked, no error text.
    _patch(uid, [flagged](const domain::MessageSummary& s) { return s.copyWith({.flagged = !flagged}); });
}

QCoro::Task<> MessageListController::setSeen(domain::MessageSummary summary, bool seen) {
    QPointer<MessageListController> self(this);
    const qint64 uid = summary.uid;
    _patch(uid, [seen](const domain::MessageSummary& s) { return s.copyWith({.seen = seen}); });
    const auto api = mailApi_();
    const QString folder = folder_;
    bool failed = false;
    try {
        co_await api->setSeen(folder, uid, seen);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        _patch(uid, [seen](const domain::MessageSummary& s) { return s.copyWith({.seen = !seen}); });
        co_return;
    }
    const qint64 unread = seen ? std::max<qint64>(0, state_.unread - 1) : state_.unread + 1;
    setState(state_.copyWith({.unread = unread}));
}

void MessageListController::_patch(
    qint64 uid, const std::function<domain::MessageSummary(const domain::MessageSummary&)>& transform) {
    QList<SummaryRow> rows = state_.messages;
    for (auto& row : rows) {
        if (row->uid == uid) row = makeRow(transform(*row));
    }
    setState(state_.copyWith({.messages = std::move(rows)}));
}

// ---- for the views ----

void MessageListController::startRefresh() { refresh(); }

void MessageListController::pullRefresh(const QJSValue& done) {
    QPointer<MessageListController> self(this);
    [](QPointer<MessageListController> self, QJSValue done) -> QCoro::Task<> {
        co_await self->refresh();
        if (done.isCallable()) done.call();
    }(self, done);
}

void MessageListController::startLoadMore() { loadMore(); }

void MessageListController::removeMessage(qint64 uid, const QString& role) {
    remove(summaryFor(uid), role.isEmpty() ? std::nullopt : std::optional<QString>(role));
}

void MessageListController::flagMessage(qint64 uid, bool flagged) { setFlagged(summaryFor(uid), flagged); }

void MessageListController::markSeen(qint64 uid, bool seen) { setSeen(summaryFor(uid), seen); }

}  // namespace zilo::app
