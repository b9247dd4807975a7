#include "app/providers/provider_container.h"

#include "app/state/mailbox_check.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/auth/token_store.h"

#include <QDebug>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>

namespace zilo::app {

// How many results a search gave (never the search text).
Q_LOGGING_CATEGORY(lcSearch, "zilo.mailbox.search", QtWarningMsg)

ProviderOptions ProviderOptions::fromBuildSettings() {
    ProviderOptions options;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) options.unsentDraftsFolder = data + QStringLiteral("/zilo-mail/unsent-drafts");
    return options;
}

ProviderContainer::Services ProviderContainer::Services::from(const platform::PlatformServices& services) {
    return {services.secureStorage, services.wellKnownFolders, services.preferences, services.urlOpener};
}

ProviderContainer::ProviderContainer(Services services, ProviderOptions options, QObject* parent)
    : QObject(parent), services_(std::move(services)), options_(std::move(options)) {
    // A service whose registration failed is replaced by one that keeps nothing beyond this run,
    // so that the application still starts (and says so).
    if (!services_.secureStorage) {
        qWarning() << "no secure storage: the session is kept for this run only";
        services_.secureStorage = std::make_shared<platform::MemorySecureStorage>();
    }
    if (!services_.preferences) {
        qWarning() << "no preferences store: settings are kept for this run only";
        services_.preferences = std::make_shared<platform::MemoryPreferences>();
    }
    if (!services_.urlOpener) services_.urlOpener = std::make_shared<platform::DesktopUrlOpener>();
    if (!services_.wellKnownFolders) services_.wellKnownFolders = std::make_shared<platform::StandardWellKnownFolders>();
}

ProviderContainer::~ProviderContainer() {
    // A write that is due is made while what it reads is still here.
    if (copy_) copy_->flush();
    if (authController_) authController_->dispose();
    if (mailApi_) mailApi_->dispose();
}

// ---- QML singleton ----

namespace {
constexpr auto kEngineProperty = "ziloProviderContainer";
}

void ProviderContainer::install(QQmlEngine* engine, ProviderContainer* container) {
    engine->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject*>(container)));
}

ProviderContainer* ProviderContainer::of(QQmlEngine* engine) {
    return qobject_cast<ProviderContainer*>(engine->property(kEngineProperty).value<QObject*>());
}

ProviderContainer* ProviderContainer::create(QQmlEngine* engine, QJSEngine*) {
    ProviderContainer* container = of(engine);
    if (!container) {
        container = new ProviderContainer(Services::from(*platform::PlatformServices::of(engine)),
                                          ProviderOptions::fromBuildSettings(), engine);
        install(engine, container);
    }
    // The container outlives every view; the engine must not take it over.
    QJSEngine::setObjectOwnership(container, QJSEngine::CppOwnership);
    return container;
}

// ---- services ----

std::shared_ptr<auth::TokenStore> ProviderContainer::tokenStore() {
    if (!tokenStore_) tokenStore_ = std::make_shared<auth::TokenStore>(services_.secureStorage);
    return tokenStore_;
}

std::shared_ptr<auth::ZiloidAuth> ProviderContainer::ziloidAuth() {
    if (!ziloidAuth_) {
        auth::ZiloidAuthOptions o;
        o.baseUrl = options_.identityBaseUrl;
        o.clientId = options_.clientId;
        o.urlOpener = services_.urlOpener;
        o.preferences = services_.preferences;
        o.loopbackPorts = options_.loopbackPorts;
        o.signInTimeout = options_.signInTimeout;
        o.webCallbackBaseUrl = options_.webCallbackBaseUrl;
        ziloidAuth_ = std::make_shared<auth::ZiloidAuth>(tokenStore(), o);
    }
    return ziloidAuth_;
}

std::shared_ptr<api::MailApi> ProviderContainer::mailApi() {
    if (!mailApi_) {
        api::MailApiOptions o;
        o.baseUrl = options_.mailApiBaseUrl;
        mailApi_ = std::make_shared<api::MailApi>(ziloidAuth(), tokenStore(), o);
    }
    return mailApi_;
}

// ---- controllers and state ----

AuthController* ProviderContainer::authController() {
    if (!authController_) {
        AuthController::Services s{tokenStore(), ziloidAuth(), mailApi(), [this] { invalidateFolders(); },
                                   options_.accountRetryDelay, options_.identityHostName,
                                   [this] { return restoreFromCopy(); }};
        authController_ = new AuthController(std::move(s), this);
        // Connected before any view can listen, so the account's data follows each change first.
        connect(authController_, &AuthController::stateChanged, this, &ProviderContainer::onAuthStateChanged);
    }
    return authController_;
}

std::optional<domain::MailAccount> ProviderContainer::account() { return authController()->account(); }

void ProviderContainer::onAuthStateChanged() {
    const auto& state = authController_->state();
    const auto kind = state->kind();
    const std::optional<domain::MailAccount> account = authController_->account();
    const bool sameAccount = accountEmail_ && account && accountEmail_->compare(account->email, Qt::CaseInsensitive) == 0;
    if (schedule_) schedule_->setEnabled(kind == AuthState::Kind::SignedIn);
    if (kind == AuthState::Kind::SignedIn) {
        lastAccount_ = account->email;
        // Drafts kept while the service could not take them go to it now.
        unsentDrafts()->deliver(lastAccount_, mailApi());
    } else if (kind == AuthState::Kind::SignedOut && !lastAccount_.isEmpty()) {
        if (state->message() == AuthController::kSessionExpired) {
            // The session ended without the user asking: what the open forms hold and the
            // service does not is kept for the next sign-in, before the reset drops the forms.
            if (draftSaves_) draftSaves_->keepUnsaved();
            unsentDrafts()->stop();
        } else {
            // Signed out by the user: nothing of the account stays behind.
            unsentDrafts()->forget(lastAccount_);
        }
        lastAccount_.clear();
    }
    if (kind == AuthState::Kind::SignedOut) {
        signOutReset();
    } else if (kind == AuthState::Kind::SignedIn && accountEmail_ && !sameAccount) {
        // The stored session is another account's than the local copy shown: nothing of the
        // copy's account stays, and the mailbox loads the session's account from scratch.
        qInfo() << "the local copy was another account's; it is deleted";
        signOutReset();
        ++accountEpoch_;
        emit accountEpochChanged();
    } else if (kind == AuthState::Kind::SignedIn && sameAccount) {
        // The service's word on the account whose copy is shown: the loads under way go on, and
        // the copy takes the account's new name.
        if (!copyFolders_.isEmpty() || !copyPages_.isEmpty()) scheduleCopy();
    } else if (folderList_) {
        // The folder list watches the auth state: it follows every change. The folders of the
        // local copy stay on screen until the service's list replaces them.
        folderList_->reload(foldersFromCopy_);
        foldersFromCopy_ = false;
    }
    accountEmail_.reset();
    if (kind == AuthState::Kind::SignedIn && account) accountEmail_ = account->email;
    emit authStateChanged();
    if (router_) router_->refresh();
}

SettingsController* ProviderContainer::settingsController() {
    if (!settingsController_) {
        settingsController_ = new SettingsController(services_.preferences, this);
        settingsController_->_load();
    }
    return settingsController_;
}

Router* ProviderContainer::router() {
    if (!router_) {
        // The router reads the auth state once and then listens to its changes (the refresh in
        // onAuthStateChanged); it is never rebuilt.
        AuthController* auth = authController();
        router_ = new Router([auth](const QString& path) { return authRedirect(auth->state()->kind(), path); },
                             options_.initialLocation, this);
    }
    return router_;
}

Notices* ProviderContainer::notices() {
    if (!notices_) {
        notices_ = new Notices(this);
        notices_->setTimeout(options_.noticeTimeout);
    }
    return notices_;
}

MailboxState* ProviderContainer::mailbox() {
    if (!mailbox_) {
        mailbox_ = new MailboxState(this);
        connect(mailbox_, &MailboxState::selectedFolderChanged, this,
                [this] { noteShownFolder(mailbox_->selectedFolder()); });
    }
    return mailbox_;
}

TextScale* ProviderContainer::textScale() {
    if (!textScale_) textScale_ = new TextScale(this);
    return textScale_;
}

DraftSaves* ProviderContainer::draftSaves() {
    if (!draftSaves_) {
        draftSaves_ = new DraftSaves(this);
        draftSaves_->setKeeper([this](const DraftSaves::Unsaved& u) {
            return unsentDrafts()->keep(u.account.isEmpty() ? lastAccount_ : u.account, u.draft);
        });
    }
    return draftSaves_;
}

UnsentDrafts* ProviderContainer::unsentDrafts() {
    if (!unsent_) {
        unsent_ = new UnsentDrafts(options_.unsentDraftsFolder, this);
        // A delivered draft shows in its folder and its count.
        connect(unsent_, &UnsentDrafts::delivered, this, [this](const QString& folder) {
            invalidateFolders();
            if (auto* list = messageLists_.value(folder)) list->check();
        });
    }
    return unsent_;
}

MessageStore* ProviderContainer::messageStore() {
    if (!store_) {
        store_ = new MessageStore(this);
        // The sidebar's counters move with every change made or put back, before the service's
        // own counters arrive.
        connect(store_, &MessageStore::countsChanged, this, [this](const QString& folder, qint64 unread, qint64 total) {
            if (folderList_) folderList_->moveCounts(folder, unread, total);
        });
    }
    return store_;
}

MailActions* ProviderContainer::mailActions() {
    if (!actions_) {
        actions_ = new MailActions(
            messageStore(), [this] { return mailApi(); }, [this] { invalidateFolders(); }, this);
    }
    return actions_;
}

FolderList* ProviderContainer::folderList() {
    if (!folderList_) {
        AuthController* auth = authController();
        folderList_ = new FolderList(
            [this] { return mailApi(); }, [auth] { return auth->state()->kind() == AuthState::Kind::SignedIn; }, this);
        connect(folderList_->value(), &AsyncValue::changed, this, [this] {
            const auto* list = folderList_->value()->value<QList<domain::MailFolder>>();
            if (!list || !account()) return;
            copyFolders_ = *list;
            scheduleCopy();
        });
    }
    return folderList_;
}

AsyncValue* ProviderContainer::folders() { return folderList()->value(); }

void ProviderContainer::invalidateFolders() {
    if (folderList_) folderList_->invalidate();
}

RefreshSchedule* ProviderContainer::refreshSchedule() {
    if (!schedule_) {
        auto* check = new MailboxCheck(folderList(), mailbox(), [this](const QString& f) { return messageList(f); }, this);
        schedule_ = new RefreshSchedule([check] { return check->run(); }, this);
        schedule_->setEnabled(authController()->state()->kind() == AuthState::Kind::SignedIn);
    }
    return schedule_;
}

NewMailNotifier* ProviderContainer::startNewMailNotifications(std::shared_ptr<platform::DesktopNotifications> desktop,
                                                              std::function<bool()> windowFocused) {
    if (!newMail_) {
        AuthController* auth = authController();
        SettingsController* settings = settingsController();
        NewMailNotifier::Inputs in{messageStore(), mailbox(), mailActions(),
                                   [settings] { return settings->settings().notificationsEnabled; },
                                   [auth] { return auth->state()->kind() == AuthState::Kind::SignedIn; },
                                   std::move(windowFocused)};
        newMail_ = new NewMailNotifier(std::move(in), std::move(desktop), this);
    }
    return newMail_;
}

// ---- families ----

MessageListController* ProviderContainer::messageList(const QString& folder) {
    if (auto* existing = messageLists_.value(folder)) return existing;
    MessageListController* controller = nullptr;
    const auto copied = copyPages_.constFind(folder);
    if (copied != copyPages_.cend()) {
        // The rows of the local copy show until the service's first page replaces them.
        const MessageListController::Seed seed{copied->messages, copied->total, copied->unread, copied->hasMore};
        controller = new MessageListController(folder, messageStore(), [this] { return mailApi(); }, seed, this);
    } else {
        controller = new MessageListController(folder, messageStore(), [this] { return mailApi(); }, this);
    }
    messageLists_.insert(folder, controller);
    connect(controller, &MessageListController::firstPageLoaded, this, [this, folder, controller] {
        // Only folders the user has shown are kept in the copy.
        if (mailbox()->selectedFolder() == folder) noteShownFolder(folder);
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
    connect(controller, &MessageListController::arrived, this, [this, folder](const QList<MessageKey>& keys) {
        if (newMail_) newMail_->onArrived(folder, keys);
    });
    return controller;
}

AsyncValue* ProviderContainer::message(const MessageRef& ref) {
    messageUse_.use(ref);
    if (auto* existing = messages_.value(ref)) return existing;
    auto* entry = new AsyncValue(this);
    messages_.insert(ref, entry);
    // Each message read stays for a quick return, but not all day: beyond the newest few, the
    // least recently asked for go, except the open one's copies (the reader watches them).
    const std::optional<MessageRef> open = mailbox()->openMessage();
    const auto isOpen = [&open](const MessageRef& r) { return open && r.folder == open->folder && r.uid == open->uid; };
    for (const MessageRef& old : messageUse_.overflow(isOpen)) {
        if (AsyncValue* dropped = messages_.take(old)) dropped->deleteLater();
    }
    loadMessage(entry, ref);
    return entry;
}

void ProviderContainer::loadMessage(AsyncValue* entry, const MessageRef& ref) {
    const auto api = mailApi();
    QPointer<MessageStore> store(messageStore());
    entry->load([api, ref, store]() -> QCoro::Task<AsyncValue::Result> {
        domain::MailMessage message = co_await api->message(ref.folder, ref.uid, ref.remoteImages);
        // The reader shows the store's entry of the message: what the service says of it now
        // goes there, under any change still on its way.
        if (store) store->merge(message.summary, ref.folder);
        co_return AsyncValue::Result{std::move(message)};
    });
}

void ProviderContainer::reloadMessage(const MessageRef& ref) {
    if (auto* entry = messages_.value(ref)) loadMessage(entry, ref);
}

AsyncValue* ProviderContainer::searchResults(const SearchQuery& query) {
    searchUse_.use(query);
    if (auto* existing = searchResults_.value(query)) return existing;
    auto* entry = new AsyncValue(this);
    searchResults_.insert(query, entry);
    // Every pause in typing is a query of its own: the last few are kept, and the one the
    // mailbox shows (its list watches it).
    const SearchQuery shown = mailbox()->searchQuery();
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

void ProviderContainer::loadSearch(AsyncValue* entry, const SearchQuery& query, bool keepShown) {
    const auto api = mailApi();
    QPointer<MessageStore> store(messageStore());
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

void ProviderContainer::discardSearchResults(const SearchQuery& query) {
    AsyncValue* entry = searchResults_.value(query);
    if (!entry || query.isEmpty()) return;
    loadSearch(entry, query, true);
}

std::shared_ptr<AsyncValue> ProviderContainer::attachmentBytes(const AttachmentKey& key) {
    if (auto existing = attachmentBytes_.value(key).lock()) return existing;
    // Entries nobody holds any more are gone; forget their keys.
    attachmentBytes_.removeIf([](const auto& item) { return item.value().expired(); });
    auto entry = std::shared_ptr<AsyncValue>(new AsyncValue, [](AsyncValue* v) { v->deleteLater(); });
    attachmentBytes_.insert(key, entry);
    const auto api = mailApi();
    entry->load([api, key]() -> QCoro::Task<AsyncValue::Result> {
        QByteArray bytes = co_await api->attachment(key.folder, key.uid, key.id);
        co_return AsyncValue::Result{std::move(bytes)};
    });
    return entry;
}

int ProviderContainer::attachmentBytesCount() const {
    int n = 0;
    for (const auto& entry : attachmentBytes_) n += entry.expired() ? 0 : 1;
    return n;
}

// ---- the local copy ----

MailboxCopy* ProviderContainer::mailboxCopy() {
    if (!copy_) copy_ = new MailboxCopy(options_.cacheFolder, this);
    return copy_;
}

std::optional<domain::MailAccount> ProviderContainer::restoreFromCopy() {
    MailboxCopy* copy = mailboxCopy();
    if (!copy->enabled()) return std::nullopt;
    std::optional<MailboxSnapshot> snapshot = copy->readLatest();
    if (!snapshot) return std::nullopt;
    copyPages_.clear();
    copyOrder_.clear();
    for (const auto& page : std::as_const(snapshot->pages)) {
        copyOrder_.append(page.folder);
        copyPages_.insert(page.folder, page);
    }
    copyFolders_ = snapshot->folders;
    folderList()->showCopy(snapshot->folders);
    foldersFromCopy_ = true;
    // The selected folder's list is made now: its refresh goes out before any view exists.
    messageList(mailbox()->selectedFolder());
    return snapshot->account;
}

void ProviderContainer::noteShownFolder(const QString& folder) {
    if (copyOrder_.value(0) == folder) return;
    copyOrder_.removeOne(folder);
    copyOrder_.prepend(folder);
    while (copyOrder_.size() > MailboxCopy::kMaxPages) copyPages_.remove(copyOrder_.takeLast());
}

void ProviderContainer::scheduleCopy() {
    if (!account() || options_.cacheFolder.isEmpty()) return;
    // Made when the write is due: the account, the folders and the pages shown by then.
    mailboxCopy()->schedule([this]() -> std::optional<MailboxSnapshot> {
        const std::optional<domain::MailAccount> signedIn = account();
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

void ProviderContainer::signOutReset() {
    // Entries are deleted later: a view or a signal handler may still be using one right now.
    for (auto* controller : std::as_const(messageLists_)) controller->deleteLater();
    messageLists_.clear();
    for (auto* entry : std::as_const(messages_)) entry->deleteLater();
    messages_.clear();
    messageUse_.clear();
    searchUse_.clear();
    for (auto* entry : std::as_const(searchResults_)) entry->deleteLater();
    searchResults_.clear();
    if (store_) store_->clear();
    if (newMail_) newMail_->reset();
    mailbox()->reset();
    // The folder list of the signed-out state is the empty list, at once.
    // The local copy goes with the rest: first what waits to be written, then the files.
    copyPages_.clear();
    copyOrder_.clear();
    copyFolders_.clear();
    foldersFromCopy_ = false;
    accountEmail_.reset();
    if (!options_.cacheFolder.isEmpty()) mailboxCopy()->forgetAll();
    if (folderList_) folderList_->reload();
    emit accountDataReset();
}

}  // namespace zilo::app
