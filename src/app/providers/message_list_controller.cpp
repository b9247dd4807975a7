#include "app/providers/message_list_controller.h"

#include <QLoggingCategory>

namespace zilo::app {

// What each list holds after a load, for diagnostics (counts only, never message contents).
Q_LOGGING_CATEGORY(lcMailbox, "zilo.mailbox", QtWarningMsg)

namespace {
void logRows(const QString& folder, const MessageListState& state, qsizetype shown) {
    qCDebug(lcMailbox).noquote() << "list" << folder << shown << "rows of" << state.total << "|" << state.unread
                                 << "unread";
}
}  // namespace

MessageListController::MessageListController(QString folder, MessageStore* store, MailApiSource mailApi,
                                             QObject* parent)
    : QObject(parent), folder_(std::move(folder)), store_(store), mailApi_(std::move(mailApi)) {
    connectStore();
    // The first state anyone observes already shows the refresh under way.
    refresh();
}

MessageListController::MessageListController(QString folder, MessageStore* store, MailApiSource mailApi,
                                             const Seed& seed, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), store_(store), mailApi_(std::move(mailApi)) {
    connectStore();
    MessageListState copied;
    copied.keys = store_->mergeCopy(seed.messages, folder_);
    copied.total = seed.total;
    copied.unread = seed.unread;
    copied.hasMore = seed.hasMore;
    showingCopy_ = true;
    setState(std::move(copied));
    refresh();
}

void MessageListController::settleCopy() {
    showingCopy_ = false;
    if (store_) store_->settleCopy(folder_);
}

void MessageListController::connectStore() {
    MessageStore* store = store_;
    connect(store, &MessageStore::rowsChanged, this, &MessageListController::onRowsChanged);
    connect(store, &MessageStore::countsChanged, this, [this](const QString& folder, qint64 unread, qint64 total) {
        if (folder == folder_) setState(state_.withCountsMoved(unread, total));
    });
    connect(store, &MessageStore::removed, this, [this](const MessageKey& key) {
        if (listed_.contains(key)) setState(state_.withoutKey(key));
    });
    connect(store, &MessageStore::removalFailed, this, [this](const MessageKey& key, const QString& error) {
        if (key.folder == folder_) setState(state_.copyWith({.error = error}));
    });
}

void MessageListController::setState(MessageListState next) {
    QList<SummaryRow> rows = store_ ? store_->visibleRows(next.keys) : QList<SummaryRow>();
    setState(std::move(next), std::move(rows));
}

void MessageListController::setState(MessageListState next, QList<SummaryRow> rows) {
    const bool keysChanged = next.keys != state_.keys;
    state_ = std::move(next);
    if (keysChanged) listed_ = QSet<MessageKey>(state_.keys.cbegin(), state_.keys.cend());
    rows_ = std::move(rows);
    emit stateChanged();
}

void MessageListController::onRowsChanged(const QList<MessageKey>& keys) {
    // An answer being merged sets the whole new state right after.
    if (merging_) return;
    for (const auto& key : keys) {
        if (listed_.contains(key)) {
            setState(state_);
            return;
        }
    }
}

// Every coroutine below checks that the controller still exists after each answer: the sign-out
// reset drops controllers, and a late answer must not touch anything then.

QCoro::Task<> MessageListController::refresh() {
    QPointer<MessageListController> self(this);
    const quint64 generation = refreshes_.next();
    moreError_.clear();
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
    if (!self || !store_ || !refreshes_.isCurrent(generation)) co_return;
    if (page) {
        MessageListState next;
        merging_ = true;
        next.keys = store_->merge(page->messages, folder_);
        merging_ = false;
        next.total = page->total;
        next.unread = page->unread;
        next.hasMore = page->hasMore;
        showingCopy_ = false;
        setState(std::move(next));
        logRows(folder_, state_, rows_.size());
        settleCopy();
        noteArrivals(state_.keys);
        emit firstPageLoaded();
    } else {
        setState(state_.copyWith({.loading = false, .error = failure}));
    }
}

QCoro::Task<> MessageListController::loadMore() {
    // Rows of the local copy are not continued: the next page follows the service's first.
    if (state_.loadingMore || !state_.hasMore || showingCopy_) co_return;
    QPointer<MessageListController> self(this);
    const quint64 generation = refreshes_.current();
    moreError_.clear();
    setState(state_.copyWith({.loadingMore = true}));
    const auto api = mailApi_();
    const QString folder = folder_;
    const qint64 offset = state_.keys.size();
    std::optional<domain::MessagePage> page;
    QString failure;
    try {
        page = co_await api->messages(folder, offset);
    } catch (...) {
        failure = api::describeApiError(std::current_exception());
    }
    if (!self || !store_) co_return;
    // A refresh started meanwhile replaced the list this page continued; it ends the page's load.
    if (!refreshes_.isCurrent(generation)) co_return;
    if (page) {
        // Appended to the rows current now, as they come: total and unread stay those of the
        // first page.
        setState(state_.withPageAppended(store_->merge(page->messages, folder_), page->hasMore));
        logRows(folder_, state_, rows_.size());
    } else {
        // hasMore stays true, so the next scroll near the end asks for the same page again.
        moreError_ = failure;
        setState(state_.copyWith({.loadingMore = false, .error = failure}));
    }
}

QCoro::Task<bool> MessageListController::check() {
    // A refresh under way brings the same page; a check under way is enough.
    if (state_.loading || checking_) co_return true;
    QPointer<MessageListController> self(this);
    const quint64 generation = refreshes_.current();
    checking_ = true;
    const auto api = mailApi_();
    const QString folder = folder_;
    std::optional<domain::MessagePage> page;
    try {
        page = co_await api->messages(folder, 0);
    } catch (...) {
    }
    if (!self) co_return false;
    checking_ = false;
    if (!page) co_return false;
    // A refresh started meanwhile replaces the list with a newer answer.
    if (!store_ || !refreshes_.isCurrent(generation) || state_.loading) co_return true;

    merging_ = true;
    const QList<MessageKey> first = store_->merge(page->messages, folder_);
    merging_ = false;
    const bool wasCopy = showingCopy_;
    showingCopy_ = false;
    MessageListState next = state_;
    next.total = page->total;
    next.unread = page->unread;
    next.error.reset();
    // The rows below the first page stay when the page still reaches into the rows shown: they
    // follow its last message. Otherwise (no rows yet, or a page of nothing but new mail) the
    // page replaces the list, as a refresh would.
    // Rows of the local copy are not kept below the page: only what the service listed stays.
    const qsizetype joint = first.isEmpty() || wasCopy ? -1 : state_.keys.indexOf(first.last());
    if (joint >= 0) {
        const QSet<MessageKey> inPage(first.cbegin(), first.cend());
        QList<MessageKey> keys = first;
        for (qsizetype i = joint + 1; i < state_.keys.size(); ++i) {
            if (!inPage.contains(state_.keys[i])) keys.append(state_.keys[i]);
        }
        next.hasMore = keys.size() == first.size() ? page->hasMore : state_.hasMore;
        next.keys = std::move(keys);
    } else {
        next.keys = first;
        next.hasMore = page->hasMore;
    }
    if (next.keys != state_.keys) {
        // Pages asked for before this change would continue the list at an offset that no
        // longer matches it: they are dropped, and the next scroll asks again.
        refreshes_.next();
        next.loadingMore = false;
    }
    // A summary that changed among the rows (a star set elsewhere) needs a new state as well.
    QList<SummaryRow> rows = store_->visibleRows(next.keys);
    const bool changed = wasCopy || rows != rows_ || next.keys != state_.keys || next.total != state_.total ||
                         next.unread != state_.unread || next.hasMore != state_.hasMore ||
                         next.error != state_.error || next.loadingMore != state_.loadingMore;
    if (changed) {
        setState(std::move(next), std::move(rows));
        logRows(folder_, state_, rows_.size());
        emit firstPageLoaded();
    }
    settleCopy();
    noteArrivals(state_.keys);
    co_return true;
}

void MessageListController::noteArrivals(const QList<MessageKey>& keys) {
    qint64 highest = highestUid_;
    QList<MessageKey> arrivals;
    for (const auto& key : keys) {
        if (highestUid_ >= 0 && key.uid > highestUid_) arrivals.append(key);
        highest = std::max(highest, key.uid);
    }
    // An empty first page still counts as a load: everything after it is new.
    highestUid_ = std::max<qint64>(highest, 0);
    if (!arrivals.isEmpty()) emit arrived(arrivals);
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

}  // namespace zilo::app
