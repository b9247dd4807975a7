#pragma once
// The list of one folder: its rows and counters in a MessageListState that is replaced whole on
// every change. The controller starts its first refresh as soon as it is made.
//
// Paging and the optimistic row actions come with the message list itself; this holds the state,
// the folder and the first-page refresh that the provider graph starts.

#include "app/providers/message_list_state.h"
#include "data/api/mail_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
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
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)

public:
    // The mail client is read at the moment of each request.
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;

    MessageListController(QString folder, MailApiSource mailApi, QObject* parent = nullptr);

    const QString& folder() const { return folder_; }
    const MessageListState& state() const { return state_; }

    // Reloads the first page and replaces the list; failures end in the state's error.
    QCoro::Task<> refresh();

    int count() const { return int(state_.messages.size()); }
    qint64 total() const { return state_.total; }
    qint64 unread() const { return state_.unread; }
    bool loading() const { return state_.loading; }
    bool hasMore() const { return state_.hasMore; }
    QString errorText() const { return state_.error.value_or(QString()); }

signals:
    void stateChanged();

private:
    void setState(MessageListState next);

    QString folder_;
    MailApiSource mailApi_;
    MessageListState state_;
};

}  // namespace zilo::app
