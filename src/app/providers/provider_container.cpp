#include "app/providers/provider_container.h"

#include "app/state/mailbox_check.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"

#include <QDebug>
#include <QQmlEngine>

namespace zilo::app {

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

    // ---- services ----
    tokenStore_ = std::make_shared<auth::TokenStore>(services_.secureStorage);
    auth::ZiloidAuthOptions authOptions;
    authOptions.baseUrl = options_.identityBaseUrl;
    authOptions.clientId = options_.clientId;
    authOptions.urlOpener = services_.urlOpener;
    authOptions.preferences = services_.preferences;
    authOptions.loopbackPorts = options_.loopbackPorts;
    authOptions.signInTimeout = options_.signInTimeout;
    authOptions.webCallbackBaseUrl = options_.webCallbackBaseUrl;
    ziloidAuth_ = std::make_shared<auth::ZiloidAuth>(tokenStore_, authOptions);
    api::MailApiOptions apiOptions;
    apiOptions.baseUrl = options_.mailApiBaseUrl;
    mailApi_ = std::make_shared<api::MailApi>(ziloidAuth_, tokenStore_, apiOptions);
    const auto api = [this] { return mailApi_; };
    // The folder list is made before the session (which restores the copy's folders into it).
    const auto signedIn = [this] { return auth_ && auth_->state()->kind() == AuthState::Kind::SignedIn; };

    // ---- state ----
    notices_ = new Notices(this);
    notices_->setTimeout(options_.noticeTimeout);
    settings_ = new SettingsController(services_.preferences, this);
    settings_->_load();
    textScale_ = new TextScale(this);
    mailbox_ = new MailboxState(this);
    store_ = new MessageStore(this);
    actions_ = new MailActions(store_, api, [this] { invalidateFolders(); }, this);
    folderList_ = new FolderList(api, signedIn, this);
    // The sidebar's counters move with every change made or put back, before the service's own
    // counters arrive.
    connect(store_, &MessageStore::countsChanged, folderList_, &FolderList::moveCounts);
    copy_ = new MailboxCopy(options_.cacheFolder, this);
    data_ = new MailboxData({store_, mailbox_, folderList_, copy_, api, [this] { return account(); }}, this);

    // ---- drafts ----
    unsent_ = new UnsentDrafts(options_.unsentDraftsFolder, this);
    // A delivered draft shows in its folder and its count.
    connect(unsent_, &UnsentDrafts::delivered, this, [this](const QString& folder) {
        invalidateFolders();
        if (auto* list = data_->existingList(folder)) list->check();
    });
    draftSaves_ = new DraftSaves(this);
    draftSaves_->setKeeper([this](const DraftSaves::Unsaved& u) {
        return unsent_->keep(u.account.isEmpty() ? lastAccount_ : u.account, u.draft);
    });

    // ---- the session and the pages ----
    AuthController::Services s{tokenStore_, ziloidAuth_, mailApi_, [this] { invalidateFolders(); },
                               options_.accountRetryDelay, options_.identityHostName,
                               [this] { return data_->restoreFromCopy(); }};
    auth_ = new AuthController(std::move(s), this);
    // Connected before any view can listen, so the account's data follows each change first.
    connect(auth_, &AuthController::stateChanged, this, &ProviderContainer::onAuthStateChanged);
    // The router reads the auth state once and then listens to its changes (the refresh in
    // onAuthStateChanged); it is never rebuilt.
    router_ = new Router([this](const QString& path) { return authRedirect(auth_->state()->kind(), path); },
                         options_.initialLocation, this);
}

ProviderContainer::~ProviderContainer() {
    // A write that is due is made while what it reads is still here.
    copy_->flush();
    auth_->dispose();
    mailApi_->dispose();
    // Requests still running end now as cancelled. Their coroutines hold the services; left
    // waiting for answers, they would keep the services' network managers and connection
    // threads alive past this container, up to the end of the program.
    mailApi_->httpClient()->close();
    ziloidAuth_->httpClient()->close();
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

// ---- the session ----

void ProviderContainer::onAuthStateChanged() {
    const auto& state = auth_->state();
    const auto kind = state->kind();
    const std::optional<domain::MailAccount> account = auth_->account();
    if (schedule_) schedule_->setEnabled(kind == AuthState::Kind::SignedIn);
    if (kind == AuthState::Kind::SignedIn) {
        lastAccount_ = account->email;
        // Drafts kept while the service could not take them go to it now.
        unsent_->deliver(lastAccount_, mailApi_);
    } else if (kind == AuthState::Kind::SignedOut && !lastAccount_.isEmpty()) {
        if (state->message() == AuthController::kSessionExpired) {
            // The session ended without the user asking: what the open forms hold and the
            // service does not is kept for the next sign-in, before the reset drops the forms.
            draftSaves_->keepUnsaved();
            unsent_->stop();
        } else {
            // Signed out by the user: nothing of the account stays behind.
            unsent_->forget(lastAccount_);
        }
        lastAccount_.clear();
    }
    data_->followSession(kind, account);
    emit authStateChanged();
    router_->refresh();
}

// ---- made when the window is there ----

RefreshSchedule* ProviderContainer::refreshSchedule() {
    if (!schedule_) {
        auto* check = new MailboxCheck(folderList_, mailbox_, [this](const QString& f) { return data_->messageList(f); }, this);
        schedule_ = new RefreshSchedule([check] { return check->run(); }, this);
        schedule_->setEnabled(auth_->state()->kind() == AuthState::Kind::SignedIn);
    }
    return schedule_;
}

NewMailNotifier* ProviderContainer::startNewMailNotifications(std::shared_ptr<platform::DesktopNotifications> desktop,
                                                              std::function<bool()> windowFocused) {
    if (!newMail_) {
        SettingsController* settings = settings_;
        AuthController* auth = auth_;
        NewMailNotifier::Inputs in{store_, mailbox_, actions_,
                                   [settings] { return settings->settings().notificationsEnabled; },
                                   [auth] { return auth->state()->kind() == AuthState::Kind::SignedIn; },
                                   std::move(windowFocused)};
        newMail_ = new NewMailNotifier(std::move(in), std::move(desktop), this);
        connect(data_, &MailboxData::arrived, newMail_, &NewMailNotifier::onArrived);
        connect(data_, &MailboxData::dataReset, newMail_, &NewMailNotifier::reset);
    }
    return newMail_;
}

}  // namespace zilo::app
