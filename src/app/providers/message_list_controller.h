#pragma once
// The list of one folder: the keys of its loaded messages and its counters in a
// MessageListState that is replaced whole on every change, and the rows they show, read from the
// message store. The controller starts its first refresh as soon as it is made and appends
// further pages on demand. Changes to messages are the mailbox actions' (MailActions): the list
// follows the store, so a message being removed disappears from it at once and comes back when
// the service refuses, and the counters move with every change made or put back.
//
// No operation reports a failure to its caller: refresh and loadMore store the user's text in
// the state's error, and so does a refused removal of one of the folder's messages.

#include "app/providers/message_list_state.h"
#include "app/state/generation.h"
#include "app/state/load_state.h"
#include "app/state/message_store.h"
#include "data/api/mail_api.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace zilo::app {

class MessageListController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageListController)
    QML_UNCREATABLE("Message list controllers are made by the provider container")
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY stateChanged)
    Q_PROPERTY(qint64 unread READ unread NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    // The text of the last failed page request while rows are shown (empty once a page or a
    // refresh is asked for again): the list says it after its last row, with "Try again".
    Q_PROPERTY(QString moreError READ moreError NOTIFY stateChanged)
    // What the list shows: Loading (the first page is on its way, no rows yet), Failed (loading
    // failed with no rows to show) or Ready (rows, or the folder is empty).
    Q_PROPERTY(zilo::app::LoadState::Value loadState READ loadState NOTIFY stateChanged)
    // The rows are those of the local copy of the last session: the service's first page has not
    // come yet (they are being refreshed while loading is true).
    Q_PROPERTY(bool showingCopy READ showingCopy NOTIFY stateChanged)

public:
    // The mail client is read at the moment of each request.
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;

    // What the local copy of the last session holds of the folder's first page.
    struct Seed {
        QList<domain::MessageSummary> messages;
        qint64 total = 0;
        qint64 unread = 0;
        bool hasMore = false;
    };

    MessageListController(QString folder, MessageStore* store, MailApiSource mailApi, QObject* parent = nullptr);
    // Starts with the rows of seed shown (marked as the copy's), then refreshes as above: the
    // service's first page replaces them row by row.
    MessageListController(QString folder, MessageStore* store, MailApiSource mailApi, const Seed& seed,
                          QObject* parent = nullptr);

    const QString& folder() const { return folder_; }
    const MessageListState& state() const { return state_; }
    // The rows shown, in order: the listed messages the store holds that are not being removed.
    const QList<SummaryRow>& rows() const { return rows_; }
    // The index among the rows of the first one with this uid, or -1.
    qsizetype indexOf(qint64 uid) const {
        for (qsizetype i = 0; i < rows_.size(); ++i) {
            if (rows_[i]->uid == uid) return i;
        }
        return -1;
    }

    // Reloads the first page and replaces the list; the rows stay on screen meanwhile. Of two
    // refreshes that overlap, the one started last wins, whatever order the answers come in.
    QCoro::Task<> refresh();
    // Appends the next page, unless one is loading already or the service said there is none. A
    // page whose answer arrives after a refresh started is dropped.
    QCoro::Task<> loadMore();
    // Looks for changes without being seen: fetches the first page and merges it into the rows
    // shown. Messages new at the top are inserted above the rows, messages gone from the span of
    // the first page are taken out, the pages loaded below it stay. Nothing shows that it runs
    // and a failure leaves the list and its error as they were. A refresh that is running or
    // starts meanwhile makes it give way. True unless the service failed to answer.
    QCoro::Task<bool> check();

    // ---- for the views (started without waiting) ----
    Q_INVOKABLE void startRefresh();
    // Refreshes, then calls done() (the pull gesture's mark stays until then).
    Q_INVOKABLE void pullRefresh(const QJSValue& done);
    Q_INVOKABLE void startLoadMore();

    int count() const { return int(rows_.size()); }
    qint64 total() const { return state_.total; }
    qint64 unread() const { return state_.unread; }
    bool loading() const { return state_.loading; }
    bool loadingMore() const { return state_.loadingMore; }
    bool hasMore() const { return state_.hasMore; }
    QString errorText() const { return state_.error.value_or(QString()); }
    QString moreError() const { return moreError_; }
    bool showingCopy() const { return showingCopy_; }
    LoadState::Value loadState() const {
        if (!rows_.isEmpty()) return LoadState::Ready;
        if (state_.loading) return LoadState::Loading;
        return state_.error ? LoadState::Failed : LoadState::Ready;
    }

signals:
    void stateChanged();
    // A refresh or check brought messages that are newer than every message an earlier load of
    // this list had seen (never on the first load: that mail was already there).
    void arrived(const QList<zilo::app::MessageKey>& keys);
    // The first page came from the service (a refresh, or a check that changed the list).
    void firstPageLoaded();

private:
    // Notes the highest uid of keys and announces those above the highest seen before.
    void noteArrivals(const QList<MessageKey>& keys);

    void setState(MessageListState next);
    // The same, with the rows of next's keys already read from the store.
    void setState(MessageListState next, QList<SummaryRow> rows);
    void onRowsChanged(const QList<MessageKey>& keys);
    void connectStore();
    // The service's first page is merged: the copy's rows it did not list are stale.
    void settleCopy();

    QString folder_;
    QPointer<MessageStore> store_;
    MailApiSource mailApi_;
    MessageListState state_;
    QString moreError_;
    QSet<MessageKey> listed_;
    QList<SummaryRow> rows_;
    // Taken by every refresh and by a check that changes the rows; a load-more remembers the one
    // it started under.
    Generation refreshes_;
    bool checking_ = false;
    bool showingCopy_ = false;
    // An answer is being merged into the store: its row changes come with the new state.
    bool merging_ = false;
    // The highest uid any load has seen; -1 before the first successful load.
    qint64 highestUid_ = -1;
};

}  // namespace zilo::app
