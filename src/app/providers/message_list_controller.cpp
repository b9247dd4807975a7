#include "app/providers/message_list_controller.h"

#include <QPointer>

namespace zilo::app {

MessageListController::MessageListController(QString folder, MailApiSource mailApi, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), mailApi_(std::move(mailApi)) {
    // The first state anyone observes already shows the refresh under way.
    refresh();
}

void MessageListController::setState(MessageListState next) {
    state_ = std::move(next);
    emit stateChanged();
}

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
    // A controller dropped by the sign-out reset takes no late answer.
    if (!self) co_return;
    if (page) {
        MessageListState next;
        next.messages = page->messages;
        next.total = page->total;
        next.unread = page->unread;
        next.hasMore = page->hasMore;
        setState(std::move(next));
    } else {
        setState(state_.copyWith({.loading = false, .error = failure}));
    }
}

}  // namespace zilo::app
