#pragma once
// One background check of what the user is looking at: the folder list with its counters, the
// selected folder's first page and the inbox's first page (where new mail arrives, and what
// new-mail notifications are about). Each part merges quietly into what is shown and gives way
// to a load the user started; a part that fails leaves what is shown as it was.

#include "app/providers/message_list_controller.h"
#include "app/state/folder_list.h"
#include "app/state/mailbox_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace zilo::app {

class MailboxCheck : public QObject {
    Q_OBJECT

public:
    // The list controller of a folder (made on first use).
    using ListSource = std::function<MessageListController*(const QString& folder)>;

    MailboxCheck(FolderList* folders, MailboxState* mailbox, ListSource lists, QObject* parent = nullptr);

    // True when every part got the service's answer.
    QCoro::Task<bool> run();

private:
    QPointer<FolderList> folders_;
    QPointer<MailboxState> mailbox_;
    ListSource lists_;
};

}  // namespace zilo::app
