#pragma once
// The account's data the mailbox holds, keyed by what views ask for: the message list of each
// folder, each message as the reader shows it, the results of each search and the bytes of each
// attachment (the families), and the local copy of what the user last saw. Every entry reads and
// writes the one message store; sign-out (reset) drops all of it.

#include "app/providers/async_value.h"
#include "app/providers/auth_state.h"
#include "app/providers/message_list_controller.h"
#include "app/providers/message_ref.h"
#include "app/providers/search_query.h"
#include "app/state/folder_list.h"
#include "app/state/mailbox_copy.h"
#include "app/state/mailbox_state.h"
#include "app/state/message_store.h"
#include "app/state/recent_keys.h"
#include "domain/models.h"

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace zilo::api {
class MailApi;
}

namespace zilo::app {

// The key of an attachment's bytes.
struct AttachmentKey {
    QString folder;
    QString id;
    qint64 uid = 0;
    friend bool operator==(const AttachmentKey&, const AttachmentKey&) = default;
};
inline size_t qHash(const AttachmentKey& key, size_t seed = 0) { return qHashMulti(seed, key.folder, key.id, key.uid); }

class MailboxData : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MailboxData)
    QML_UNCREATABLE("The mailbox's data is made by the provider container")
    // Counts the changes of the account shown while signed in (the local copy's account was not
    // the session's): views that hold a family's entry read it again.
    Q_PROPERTY(int accountEpoch READ accountEpoch NOTIFY accountEpochChanged)

public:
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;
    using AccountSource = std::function<std::optional<domain::MailAccount>()>;
    struct Inputs {
        MessageStore* store = nullptr;
        MailboxState* mailbox = nullptr;
        FolderList* folders = nullptr;
        // The local copy; one that is not enabled keeps nothing.
        MailboxCopy* copy = nullptr;
        MailApiSource mailApi;
        // The signed-in account; none in every other state.
        AccountSource account;
    };

    explicit MailboxData(Inputs inputs, QObject* parent = nullptr);

    // ---- families ----
    Q_INVOKABLE zilo::app::MessageListController* messageList(const QString& folder);
    // The folder's list when a view made it; none otherwise.
    MessageListController* existingList(const QString& folder) const { return messageLists_.value(folder); }
    // A message as the reader shows it, loaded on first use and kept for a return to it: the
    // kKeptMessages asked for last, within kKeptMessageCharacters of bodies (and the open
    // message's copies) until the sign-out reset. An
    // entry may be deleted later (from the event loop) once others pushed it out: hold it only
    // while its message is open.
    AsyncValue* message(const MessageRef& ref);
    // Asks the service again for a message whose load failed.
    void reloadMessage(const MessageRef& ref);
    // The results of a search: a list of MessageKey into the message store. An empty query gives
    // the empty list without a request; a query's answer is kept until discardSearchResults, the
    // sign-out reset, or kKeptSearches newer queries (never while the mailbox shows it).
    AsyncValue* searchResults(const SearchQuery& query);
    // Asks the service again for the query; its current value stays shown meanwhile.
    void discardSearchResults(const SearchQuery& query);
    // Auto-dispose: the entry lives while someone holds it.
    std::shared_ptr<AsyncValue> attachmentBytes(const AttachmentKey& key);

    int messageListCount() const { return int(messageLists_.size()); }
    int messageCount() const { return int(messages_.size()); }
    int searchResultsCount() const { return int(searchResults_.size()); }
    int attachmentBytesCount() const;
    // The most messages kept for a return to them (the open one is kept beyond that), and the
    // most search results (the shown query's beyond that).
    static constexpr qsizetype kKeptMessages = 24;
    // The most characters of message bodies those kept hold in all (2 bytes each): a few
    // newsletters, many short messages. The kSpareMessages asked for last stay beyond it.
    static constexpr qint64 kKeptMessageCharacters = 256 * 1024;
    static constexpr qsizetype kSpareMessages = 4;
    static constexpr qsizetype kKeptSearches = 16;

    // ---- the local copy ----
    // With a stored session at start-up: shows the newest valid local copy (its folders, and its
    // pages as each folder's list is made; the selected folder's list is made now, so its
    // refresh starts at once) and answers its account; nothing when there is no usable copy.
    std::optional<domain::MailAccount> restoreFromCopy();
    // The auth state changed to kind (account: the signed-in one). Signed out drops everything
    // (reset); a session of the account shown keeps everything; another account's than the
    // copy's drops the copy's data and moves accountEpoch; any other state reloads the folder
    // list, the copy's folders staying until the service's arrive.
    void followSession(AuthState::Kind kind, const std::optional<domain::MailAccount>& account);

    int accountEpoch() const { return accountEpoch_; }

    // Drops every account's data: lists, messages, search results, the store, the view state,
    // the local copy (files included) and the folder list.
    void reset();

signals:
    void accountEpochChanged();
    // After a reset (for views that keep their own copies).
    void dataReset();
    // New messages came to the top of a folder's list.
    void arrived(const QString& folder, const QList<zilo::app::MessageKey>& keys);

private:
    // Writes what the user sees now into the local copy (after a pause that gathers the loads of
    // one moment).
    void scheduleCopy();
    void noteShownFolder(const QString& folder);
    void loadSearch(AsyncValue* entry, const SearchQuery& query, bool keepShown);
    void loadMessage(AsyncValue* entry, const MessageRef& ref);

    Inputs in_;

    QHash<QString, MessageListController*> messageLists_;
    QHash<MessageRef, AsyncValue*> messages_;
    RecentKeys<MessageRef> messageUse_{kKeptMessages};
    RecentKeys<SearchQuery> searchUse_{kKeptSearches};
    QHash<SearchQuery, AsyncValue*> searchResults_;
    QHash<AttachmentKey, std::weak_ptr<AsyncValue>> attachmentBytes_;

    // The first pages the local copy holds: read at start-up, then the service's as they come.
    QHash<QString, MailboxSnapshot::Page> copyPages_;
    // The folders of copyPages_, the most recently shown first.
    QStringList copyOrder_;
    // The folder list the local copy holds (the last one the service gave).
    QList<domain::MailFolder> copyFolders_;
    // The sidebar shows the copy's folders until the service's list arrives.
    bool foldersFromCopy_ = false;
    // The account whose data the mailbox holds (signed in, or shown from its copy).
    std::optional<QString> accountEmail_;
    int accountEpoch_ = 0;
};

}  // namespace zilo::app
