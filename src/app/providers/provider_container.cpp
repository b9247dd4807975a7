#include "app/providers/provider_container.h"

#include "app/router/router.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/auth/token_store.h"

#include <QDebug>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

namespace zilo::app {

// Folder changes and folder counts as they arrive, for diagnostics.
Q_LOGGING_CATEGORY(lcFolders, "zilo.mailbox.folders", QtWarningMsg)
// The message opened or closed, and how many results a search gave (never the search text).
Q_LOGGING_CATEGORY(lcOpen, "zilo.mailbox.open", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSearch, "zilo.mailbox.search", QtWarningMsg)

ProviderOptions ProviderOptions::fromBuildSettings() { return {}; }

qreal clampTextScale(qreal factor) {
    if (!(factor > 0)) return 1.0;  // no report (or nonsense): the plain size
    return std::clamp(factor, 0.9, 1.3);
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
    textScaleSource_ = new PlatformTextScale(this);
    platformTextScale_ = textScaleSource_->factor().value_or(1.0);
    connect(textScaleSource_, &PlatformTextScale::changed, this, [this] {
        if (textScaleOverridden_) return;
        const qreal factor = textScaleSource_->factor().value_or(1.0);
        if (qFuzzyCompare(factor, platformTextScale_)) return;
        platformTextScale_ = factor;
        emit textScaleChanged();
    });
}

ProviderContainer::~ProviderContainer() {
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

// ---- controllers and values ----

AuthController* ProviderContainer::authController() {
    if (!authController_) {
        AuthController::Services s{tokenStore(), ziloidAuth(), mailApi(), [this] { invalidateFolders(); },
                                   options_.accountRetryDelay};
        authController_ = new AuthController(std::move(s), this);
        connect(authController_, &AuthController::stateChanged, this, &ProviderContainer::onAuthStateChanged);
    }
    return authController_;
}

std::optional<domain::MailAccount> ProviderContainer::account() { return authController()->account(); }

QString ProviderContainer::authStateName() const {
    if (!authController_) return QStringLiteral("unknown");
    switch (authController_->state()->kind()) {
    case AuthState::Kind::Unknown: return QStringLiteral("unknown");
    case AuthState::Kind::SigningIn: return QStringLiteral("signingIn");
    case AuthState::Kind::SignedIn: return QStringLiteral("signedIn");
    case AuthState::Kind::SignedOut: return QStringLiteral("signedOut");
    }
    return {};
}

QString ProviderContainer::authMessage() const {
    return authController_ ? authController_->messageText() : QString();
}

bool ProviderContainer::hasAccount() const { return authController_ && authController_->account().has_value(); }

void ProviderContainer::onAuthStateChanged() {
    // Every change to signed-out drops the account's data, before anyone sees the new state.
    if (authController_->state()->kind() == AuthState::Kind::SignedOut) {
        signOutReset();
    } else if (folders_) {
        // The folder list watches the auth state: it follows every change.
        rebuildFolders();
    }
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
        // The router reads the auth state once and then listens to its changes (the refresh
        // signal, see onAuthStateChanged); it is never rebuilt.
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

AsyncValue* ProviderContainer::folders() {
    if (!folders_) {
        folders_ = new AsyncValue(this);
        rebuildFolders();
    }
    return folders_;
}

void ProviderContainer::invalidateFolders() {
    if (!folders_ || foldersDirty_) return;
    // Rebuilt from the event loop, with the auth state current by then: sign-out invalidates the
    // folders just before it announces the signed-out state, and a rebuild right away would still
    // ask the service for the folders of the account that is going away.
    foldersDirty_ = true;
    QMetaObject::invokeMethod(
        this, [this] {
            if (foldersDirty_) rebuildFolders(true);
        },
        Qt::QueuedConnection);
}

namespace {
QVariant foldersForQml(const QList<domain::MailFolder>& folders) {
    QVariantList list;
    for (const auto& f : folders) {
        list.append(QVariantMap{{QStringLiteral("path"), f.path},
                                {QStringLiteral("name"), f.name},
                                {QStringLiteral("label"), f.label()},
                                {QStringLiteral("role"), f.role},
                                {QStringLiteral("selectable"), f.selectable},
                                {QStringLiteral("unread"), f.unread},
                                {QStringLiteral("total"), f.total}});
    }
    return list;
}
}  // namespace

void ProviderContainer::rebuildFolders(bool keepShown) {
    foldersDirty_ = false;
    if (authController()->state()->kind() != AuthState::Kind::SignedIn) {
        folders_->setData({QList<domain::MailFolder>(), QVariantList()});
        return;
    }
    const auto api = mailApi();
    auto loader = [api]() -> QCoro::Task<AsyncValue::Result> {
        QList<domain::MailFolder> list = co_await api->folders();
        if (lcFolders().isDebugEnabled()) {
            QStringList counts;
            for (const auto& f : list) counts << QStringLiteral("%1 %2/%3").arg(f.path).arg(f.unread).arg(f.total);
            qCDebug(lcFolders).noquote() << "folders" << counts.join(QStringLiteral(", "));
        }
        QVariant qml = foldersForQml(list);
        co_return AsyncValue::Result{std::move(list), std::move(qml)};
    };
    if (keepShown) {
        folders_->reload(std::move(loader));
    } else {
        folders_->load(std::move(loader));
    }
}

// ---- families ----

MessageStore* ProviderContainer::messageStore() {
    if (!store_) {
        store_ = new MessageStore(this);
        // The sidebar's counters move with every change made or put back, before the service's
        // own counters arrive.
        connect(store_, &MessageStore::countsChanged, this, &ProviderContainer::moveFolderCounts);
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

void ProviderContainer::moveFolderCounts(const QString& folder, qint64 unreadDelta, qint64 totalDelta) {
    if (!folders_) return;
    const auto* shown = folders_->value<QList<domain::MailFolder>>();
    if (!shown) return;
    QList<domain::MailFolder> list = *shown;
    bool found = false;
    for (auto& f : list) {
        if (f.path != folder) continue;
        f.unread = std::max<qint64>(0, f.unread + unreadDelta);
        f.total = std::max<qint64>(0, f.total + totalDelta);
        found = true;
    }
    if (!found) return;
    QVariant qml = foldersForQml(list);
    folders_->patchData({std::move(list), std::move(qml)});
}

MessageListController* ProviderContainer::messageList(const QString& folder) {
    if (auto* existing = messageLists_.value(folder)) return existing;
    auto* controller = new MessageListController(folder, messageStore(), [this] { return mailApi(); }, this);
    messageLists_.insert(folder, controller);
    return controller;
}

AsyncValue* ProviderContainer::message(const MessageRef& ref) {
    if (auto* existing = messages_.value(ref)) return existing;
    auto* entry = new AsyncValue(this);
    messages_.insert(ref, entry);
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
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QVariantMap qml{{QStringLiteral("subject"), message.summary.displaySubject()},
                        {QStringLiteral("uid"), message.summary.uid},
                        {QStringLiteral("from"), message.summary.primaryFrom().toString()},
                        {QStringLiteral("date"), us.toString(message.summary.date, QStringLiteral("dddd, MMMM d, yyyy, h:mm AP"))},
                        {QStringLiteral("text"), message.text}};
        co_return AsyncValue::Result{std::move(message), std::move(qml)};
    });
}

void ProviderContainer::reloadMessage(const QString& folder, qint64 uid, bool remoteImages) {
    const MessageRef ref{folder, uid, remoteImages};
    if (auto* entry = messages_.value(ref)) loadMessage(entry, ref);
}

AsyncValue* ProviderContainer::message(const QString& folder, qint64 uid, bool remoteImages) {
    return message(MessageRef{folder, uid, remoteImages});
}

AsyncValue* ProviderContainer::searchResults(const SearchQuery& query) {
    if (auto* existing = searchResults_.value(query)) return existing;
    auto* entry = new AsyncValue(this);
    searchResults_.insert(query, entry);
    if (query.isEmpty()) {
        entry->setData({QList<MessageKey>(), QVariant(qsizetype(0))});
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
        QVariant qml = qsizetype(list.size());
        // The results show the store's one copy of each message.
        QList<MessageKey> keys = store ? store->merge(list) : QList<MessageKey>();
        co_return AsyncValue::Result{std::move(keys), std::move(qml)};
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
        QVariant qml = bytes.size();
        co_return AsyncValue::Result{std::move(bytes), std::move(qml)};
    });
    return entry;
}

int ProviderContainer::attachmentBytesCount() const {
    int n = 0;
    for (const auto& entry : attachmentBytes_) n += entry.expired() ? 0 : 1;
    return n;
}

// ---- state cells ----

void ProviderContainer::setSelectedFolder(const QString& folder) {
    if (folder == selectedFolder_) return;
    selectedFolder_ = folder;
    qCDebug(lcFolders).noquote() << "selected folder" << folder;
    emit selectedFolderChanged();
}

void ProviderContainer::setOpenMessage(std::optional<MessageRef> ref) {
    if (ref == openMessage_) return;
    openMessage_ = std::move(ref);
    if (openMessage_) {
        qCDebug(lcOpen).noquote() << "open message" << openMessage_->folder << openMessage_->uid;
    } else {
        qCDebug(lcOpen) << "message closed";
    }
    emit openMessageChanged();
}

void ProviderContainer::setSearchQuery(const SearchQuery& query) {
    if (query == searchQuery_) return;
    searchQuery_ = query;
    emit searchQueryChanged();
}

void ProviderContainer::setComposeDraft(domain::ComposeDraftRecord draft) {
    if (draft == composeDraft_) return;
    composeDraft_ = std::move(draft);
    emit composeDraftChanged();
}

void ProviderContainer::setComposeDraft(std::optional<domain::ComposeDraft> draft) {
    setComposeDraft(draft ? std::make_shared<domain::ComposeDraft>(std::move(*draft)) : nullptr);
}

void ProviderContainer::setSearchFocusRequest(int value) {
    if (value == searchFocusRequest_) return;
    searchFocusRequest_ = value;
    emit searchFocusRequestChanged();
}

void ProviderContainer::setPlatformTextScale(qreal factor) {
    // A stated factor wins over what the desktop reports from now on.
    textScaleOverridden_ = true;
    if (qFuzzyCompare(factor, platformTextScale_)) return;
    platformTextScale_ = factor;
    emit textScaleChanged();
}

// ---- sign-in and sign-out ----

void ProviderContainer::signIn() { authController()->signIn(); }

void ProviderContainer::signOut() { authController()->signOut(); }

void ProviderContainer::completeWebSignIn(const QVariantMap& parameters, QQuickItem* screen) {
    QMap<QString, QString> map;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) map.insert(it.key(), it.value().toString());
    completeWebSignInTask(std::move(map), QPointer<QQuickItem>(screen));
}

namespace {
// A screen is still shown while it exists, is visible and sits in a window.
bool stillShown(const QPointer<QQuickItem>& screen) {
    return screen && screen->isVisible() && screen->window();
}
}  // namespace

QCoro::Task<> ProviderContainer::completeWebSignInTask(QMap<QString, QString> parameters, QPointer<QQuickItem> screen) {
    QPointer<ProviderContainer> self(this);
    co_await authController()->completeWebSignIn(std::move(parameters));
    if (!self || !stillShown(screen)) co_return;
    const bool signedIn = authController()->state()->kind() == AuthState::Kind::SignedIn;
    router()->go(signedIn ? QStringLiteral("/mail") : QStringLiteral("/sign-in"));
}

void ProviderContainer::goAfterFrame(const QString& location, QQuickItem* screen) {
    afterFrame(screen, [this, location] { router()->go(location); });
}

void ProviderContainer::afterFrame(QQuickItem* screen, const QJSValue& callback) {
    afterFrame(screen, std::function<void()>([callback]() mutable {
        if (callback.isCallable()) callback.call();
    }));
}

void ProviderContainer::afterFrame(QQuickItem* screen, std::function<void()> callback) {
    QPointer<QQuickItem> target(screen);
    if (!screen) return;
    QQuickWindow* window = screen->window();
    if (!window) {
        // Not in a window yet (a view still being made): wait until it is placed in one.
        auto placed = std::make_shared<QMetaObject::Connection>();
        *placed = connect(screen, &QQuickItem::windowChanged, this,
                          [this, target, placed, callback = std::move(callback)](QQuickWindow* w) mutable {
                              if (!w) return;
                              QObject::disconnect(*placed);
                              afterFrame(target, std::move(callback));
                          });
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto done = std::make_shared<bool>(false);
    // frameSwapped may come from the render thread; the callback runs on this one, once (two
    // frames may be queued before the first call arrives).
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [target, callback = std::move(callback), connection, done] {
            QObject::disconnect(*connection);
            if (*done) return;
            *done = true;
            if (stillShown(target)) callback();
        },
        Qt::QueuedConnection);
    window->update();
}

void ProviderContainer::signOutReset() {
    // Entries are deleted later: a view or a signal handler may still be using one right now.
    for (auto* controller : std::as_const(messageLists_)) controller->deleteLater();
    messageLists_.clear();
    for (auto* entry : std::as_const(messages_)) entry->deleteLater();
    messages_.clear();
    for (auto* entry : std::as_const(searchResults_)) entry->deleteLater();
    searchResults_.clear();
    if (store_) store_->clear();
    setSearchQuery(SearchQuery{});
    setOpenMessage(std::nullopt);
    setComposeDraft(nullptr);
    setSelectedFolder(QStringLiteral("INBOX"));
    // The folder list of the signed-out state is the empty list, at once.
    if (folders_) rebuildFolders();
    emit accountDataReset();
}

}  // namespace zilo::app
