#include "app/state/mailbox_data.h"

#include "data/api/mail_api.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>

namespace zilo::app {

// How many results a search gave (never the search text).
Q_LOGGING_CATEGORY(lcSearch, "zilo.mailbox.search", QtWarningMsg)

MailboxData::MailboxData(Inputs inputs, QObject* parent) : QObject(parent), in_(std::move(inputs)) {
    connect(in_.mailbox, &MailboxState::selectedFolderChanged, this,
            [this] { noteShownFolder(in_.mailbox->selectedFolder()); });
    // The copy keeps the last folder list the service gave.
    connect(in_.folders->value(), &AsyncValue::changed, this, [this] {
        const auto* list = in_.folders->value()->value<QList<domain::MailFolder>>();
        if (!list || !in_.account()) return;
        copyFolders_ = *list;
        scheduleCopy();
    });
}

// ---- families ----

MessageListController* MailboxData::messageList(const QString& folder) {
    if (auto* existing = messageLists_.value(folder)) return existing;
    MessageListController* controller = nullptr;
    const auto copied = copyPages_.constFind(folder);
    if (copied != copyPages_.cend()) {
        // The rows of the local copy show until the service's first page replaces them.
        const MessageListController::Seed seed{copied->messages, copied->total, copied->unread, copied->hasMore};
        controller = new MessageListController(folder, in_.store, in_.mailApi, seed, this);
    } else {
        controller = new MessageListController(folder, in_.store, in_.mailApi, this);
    }
    messageLists_.insert(folder, controller);
    connect(controller, &MessageListController::firstPageLoaded, this, [this, folder, controller] {
        // Only folders the user has shown are kept in the copy.
        if (in_.mailbox->selectedFolder() == folder) noteShownFolder(folder);
        if (!copyOrder_.contains(folder)) return;
        MailboxSnapshot::Page page;
        page.folder = folder;
        const auto& rows = controller->rows();
        const qsizetype kept = std::min(rows.size(), MailboxCopy::kMaxRows);
        page.messages.reserve(kept);
        for (qsizetype i = 0; i < kept; ++i) page.messages.append(*rows[i]);
        page.total = controller->total();
        page.unread = controller->unread();
        page.hasMore = controller->hasMore() || rows.size() > kept;
        copyPages_.insert(folder, std::move(page));
        scheduleCopy();
    });
    connect(controller, &MessageListController::arrived, this,
            [this, folder](const QList<MessageKey>& keys) { emit arrived(folder, keys); });
    return controller;
}

AsyncValue* MailboxData::message(const MessageRef& ref) {
    messageUse_.use(ref);
    if (auto* existing = messages_.value(ref)) return existing;
    auto* entry = new AsyncValue(this);
    messages_.insert(ref, entry);
    // Each message read stays for a quick return, but not all day: beyond the newest few, the
    // least recently asked for go, except the open one's copies (the reader watches them).
    const std::optional<MessageRef> open = in_.mailbox->openMessage();
    const auto isOpen = [&open](const MessageRef& r) { return open && r.folder == open->folder && r.uid == open->uid; };
    for (const MessageRef& old : messageUse_.overflow(isOpen)) {
        if (AsyncValue* dropped = messages_.take(old)) dropped->deleteLater();
    }
    // Nor all of a day's newsletters: the bodies kept stay within kKeptMessageCharacters, the
    // newest few (the open message, and its neighbours laid out ahead) whatever they weigh.
    const auto body = [this](const MessageRef& r) -> qint64 {
        const AsyncValue* kept = messages_.value(r);
        const auto* m = kept && kept->status() == LoadState::Ready ? kept->value<domain::MailMessage>() : nullptr;
        return m ? m->html.size() + m->text.size() : 0;
    };
    for (const MessageRef& old : messageUse_.overweight(isOpen, body, kKeptMessageCharacters, kSpareMessages)) {
        if (AsyncValue* dropped = messages_.take(old)) dropped->deleteLater();
    }
    loadMessage(entry, ref);
    return entry;
}

void MailboxData::loadMessage(AsyncValue* entry, const MessageRef& ref) {
    const auto api = in_.mailApi();
    QPointer<MessageStore> store(in_.store);
    entry->load([api, ref, store]() -> QCoro::Task<AsyncValue::Result> {
        domain::MailMessage message = co_await api->message(ref.folder, ref.uid, ref.remoteImages);
        // The reader shows the store's entry of the message: what the service says of it now
        // goes there, under any change still on its way.
        if (store) store->merge(message.summary, ref.folder);
        co_return AsyncValue::Result{std::move(message)};
    });
}

void MailboxData::reloadMessage(const MessageRef& ref) {
    if (auto* entry = messages_.value(ref)) loadMessage(entry, ref);
}

AsyncValue* MailboxData::searchResults(const SearchQuery& query) {
    searchUse_.use(query);
    if (auto* existing = searchResults_.value(query)) return existing;
    auto* entry = new AsyncValue(this);
    searchResults_.insert(query, entry);
    // Every pause in typing is a query of its own: the last few are kept, and the one the
    // mailbox shows (its list watches it).
    const SearchQuery shown = in_.mailbox->searchQuery();
    for (const SearchQuery& old : searchUse_.overflow([&shown](const SearchQuery& q) { return q == shown; })) {
        if (AsyncValue* dropped = searchResults_.take(old)) dropped->deleteLater();
    }
    if (query.isEmpty()) {
        entry->setData({QList<MessageKey>()});
        return entry;
    }
    loadSearch(entry, query, false);
    return entry;
}

void MailboxData::loadSearch(AsyncValue* entry, const SearchQuery& query, bool keepShown) {
    const auto api = in_.mailApi();
    QPointer<MessageStore> store(in_.store);
    auto loader = [api, query, store]() -> QCoro::Task<AsyncValue::Result> {
        QList<domain::MessageSummary> list =
            co_await api->search(query.folder, query.hasAttachment, query.starredOnly, query.text, query.unreadOnly);
        qCDebug(lcSearch) << "search results" << list.size();
        // The results show the store's one copy of each message.
        QList<MessageKey> keys = store ? store->merge(list) : QList<MessageKey>();
        co_return AsyncValue::Result{std::move(keys)};
    };
    if (keepShown) {
        entry->reload(std::move(loader));
    } else {
        entry->load(std::move(loader));
    }
}

void MailboxData::discardSearchResults(const SearchQuery& query) {
    AsyncValue* entry = searchResults_.value(query);
    if (!entry || query.isEmpty()) return;
    loadSearch(entry, query, true);
}

std::shared_ptr<AsyncValue> MailboxData::attachmentBytes(const AttachmentKey& key) {
    if (auto existing = attachmentBytes_.value(key).lock()) return existing;
    // Entries nobody holds any more are gone; forget their keys.
    attachmentBytes_.removeIf([](const auto& item) { return item.value().expired(); });
    auto entry = std::shared_ptr<AsyncValue>(new AsyncValue, [](AsyncValue* v) { v->deleteLater(); });
    attachmentBytes_.insert(key, entry);
    const auto api = in_.mailApi();
    entry->load([api, key]() -> QCoro::Task<AsyncValue::Result> {
        QByteArray bytes = co_await api->attachment(key.folder, key.uid, key.id);
        co_return AsyncValue::Result{std::move(bytes)};
    });
    return entry;
}

int MailboxData::attachmentBytesCount() const {
    int n = 0;
    for (const auto& entry : attachmentBytes_) n += entry.expired() ? 0 : 1;
    return n;
}

// ---- the local copy ----

std::optional<domain::MailAccount> MailboxData::restoreFromCopy() {
    if (!in_.copy->enabled()) return std::nullopt;
    std::optional<MailboxSnapshot> snapshot = in_.copy->readLatest();
    if (!snapshot) return std::nullopt;
    copyPages_.clear();
    copyOrder_.clear();
    for (const auto& page : std::as_const(snapshot->pages)) {
        copyOrder_.append(page.folder);
        copyPages_.insert(page.folder, page);
    }
    copyFolders_ = snapshot->folders;
    in_.folders->showCopy(snapshot->folders);
    foldersFromCopy_ = true;
    // The selected folder's list is made now: its refresh goes out before any view exists.
    messageList(in_.mailbox->selectedFolder());
    return snapshot->account;
}

void MailboxData::followSession(AuthState::Kind kind, const std::optional<domain::MailAccount>& account) {
    const bool sameAccount = accountEmail_ && account && accountEmail_->compare(account->email, Qt::CaseInsensitive) == 0;
    if (kind == AuthState::Kind::SignedOut) {
        reset();
    } else if (kind == AuthState::Kind::SignedIn && accountEmail_ && !sameAccount) {
        // The stored session is another account's than the local copy shown: nothing of the
        // copy's account stays, and the mailbox loads the session's account from scratch.
        qInfo() << "the local copy was another account's; it is deleted";
        reset();
        ++accountEpoch_;
        emit accountEpochChanged();
    } else if (kind == AuthState::Kind::SignedIn && sameAccount) {
        // The service's word on the account whose copy is shown: the loads under way go on, and
        // the copy takes the account's new name.
        if (!copyFolders_.isEmpty() || !copyPages_.isEmpty()) scheduleCopy();
    } else {
        // The folder list follows every other change. The folders of the local copy stay on
        // screen until the service's list replaces them.
        in_.folders->reload(foldersFromCopy_);
        foldersFromCopy_ = false;
    }
    accountEmail_.reset();
    if (kind == AuthState::Kind::SignedIn && account) accountEmail_ = account->email;
}

void MailboxData::noteShownFolder(const QString& folder) {
    if (copyOrder_.value(0) == folder) return;
    copyOrder_.removeOne(folder);
    copyOrder_.prepend(folder);
    while (copyOrder_.size() > MailboxCopy::kMaxPages) copyPages_.remove(copyOrder_.takeLast());
}

void MailboxData::scheduleCopy() {
    if (!in_.account() || !in_.copy->enabled()) return;
    // Made when the write is due: the account, the folders and the pages shown by then.
    in_.copy->schedule([this]() -> std::optional<MailboxSnapshot> {
        const std::optional<domain::MailAccount> signedIn = in_.account();
        if (!signedIn) return std::nullopt;
        MailboxSnapshot snapshot;
        snapshot.account = *signedIn;
        snapshot.folders = copyFolders_;
        for (const QString& folder : std::as_const(copyOrder_)) {
            const auto page = copyPages_.constFind(folder);
            if (page != copyPages_.cend()) snapshot.pages.append(*page);
        }
        return snapshot;
    });
}

// ---- sign-out ----

void MailboxData::reset() {
    // Entries are deleted later: a view or a signal handler may still be using one right now.
    for (auto* controller : std::as_const(messageLists_)) controller->deleteLater();
    messageLists_.clear();
    for (auto* entry : std::as_const(messages_)) entry->deleteLater();
    messages_.clear();
    messageUse_.clear();
    searchUse_.clear();
    for (auto* entry : std::as_const(searchResults_)) entry->deleteLater();
    searchResults_.clear();
    in_.store->clear();
    in_.mailbox->reset();
    // The local copy goes with the rest: first what waits to be written, then the files.
    copyPages_.clear();
    copyOrder_.clear();
    copyFolders_.clear();
    foldersFromCopy_ = false;
    accountEmail_.reset();
    if (in_.copy->enabled()) in_.copy->forgetAll();
    // The folder list of the signed-out state is the empty list, at once.
    in_.folders->reload();
    emit dataReset();
}

}  // namespace zilo::app
