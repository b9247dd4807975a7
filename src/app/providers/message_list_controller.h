#pragma once
// The list of one folder: its rows and counters in a MessageListState that is replaced whole on
// every change. The controller starts its first refresh as soon as it is made, appends further
// pages on demand and carries out the row actions optimistically: the list changes at once, the
// service is asked afterwards, and a refusal puts the row back.
//
// No operation reports a failure to its caller: refresh, loadMore and remove store the user's
// text in the state's error; star and read changes are put back silently.

#include "app/providers/message_list_state.h"
#include "data/api/mail_api.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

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

public:
    // The mail client is read at the moment of each request.
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;
    // Has the folder list (and its counts) fetched again.
    using FoldersInvalidator = std::function<void()>;

    MessageListController(QString folder, MailApiSource mailApi, FoldersInvalidator invalidateFolders = {},
                          QObject* parent = nullptr);

    const QString& folder() const { return folder_; }
    const MessageListState& state() const { return state_; }

    // Reloads the first page and replaces the list; the rows stay on screen meanwhile.
    QCoro::Task<> refresh();
    // Appends the next page, unless one is loading already or the service said there is none.
    QCoro::Task<> loadMore();
    // Takes the row out at once; moves the message to the folder with the role, or deletes it
    // without one. A refusal puts the rows and the total back and stores the error.
    QCoro::Task<> remove(domain::MessageSummary summary, std::optional<QString> role = std::nullopt);
    QCoro::Task<> setFlagged(domain::MessageSummary summary, bool flagged);
    QCoro::Task<> setSeen(domain::MessageSummary summary, bool seen);
    // Replaces every row with this uid by its transformed copy.
    void _patch(qint64 uid, const std::function<domain::MessageSummary(const domain::MessageSummary&)>& transform);

    // ---- for the views (started without waiting) ----
    Q_INVOKABLE void startRefresh();
    // Refreshes, then calls done() (the pull gesture's mark stays until then).
    Q_INVOKABLE void pullRefresh(const QJSValue& done);
    Q_INVOKABLE void startLoadMore();
    // An empty role deletes.
    Q_INVOKABLE void removeMessage(qint64 uid, const QString& role);
    Q_INVOKABLE void flagMessage(qint64 uid, bool flagged);
    Q_INVOKABLE void markSeen(qint64 uid, bool seen);

    int count() const { return int(state_.messages.size()); }
    qint64 total() const { return state_.total; }
    qint64 unread() const { return state_.unread; }
    bool loading() const { return state_.loading; }
    bool loadingMore() const { return state_.loadingMore; }
    bool hasMore() const { return state_.hasMore; }
    QString errorText() const { return state_.error.value_or(QString()); }

signals:
    void stateChanged();

private:
    void setState(MessageListState next);
    // The loaded row with this uid, or a summary that knows only the uid and the folder.
    domain::MessageSummary summaryFor(qint64 uid) const;

    QString folder_;
    MailApiSource mailApi_;
    FoldersInvalidator invalidateFolders_;
    MessageListState state_;
};

}  // namespace zilo::app
