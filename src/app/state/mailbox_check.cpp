#include "app/state/mailbox_check.h"

namespace zilo::app {

MailboxCheck::MailboxCheck(FolderList* folders, MailboxState* mailbox, ListSource lists, QObject* parent)
    : QObject(parent), folders_(folders), mailbox_(mailbox), lists_(std::move(lists)) {}

QCoro::Task<bool> MailboxCheck::run() {
    QPointer<MailboxCheck> self(this);
    if (!folders_ || !mailbox_) co_return true;
    // The lists are picked before the first request: what the user looks at now.
    QList<QPointer<MessageListController>> lists{lists_(QStringLiteral("INBOX"))};
    const QString selected = mailbox_->selectedFolder();
    if (selected != QLatin1String("INBOX")) lists.append(lists_(selected));

    bool ok = co_await folders_->check();
    // The controllers can go away meanwhile (signing out drops them); each is looked at again.
    for (const auto& list : std::as_const(lists)) {
        if (!self) co_return ok;
        if (list) ok = (co_await list->check()) && ok;
    }
    co_return ok;
}

}  // namespace zilo::app
