#pragma once
// The wiring of the application: builds the services once and every controller and state object
// with exactly what it uses, connects them, and performs the sign-out reset. It holds no state of
// its own: the account's data is MailboxData's, the view state MailboxState's, the session the
// AuthController's. QML reaches it as the singleton `Providers`; the start-up entry makes it with
// the platform services registered with the engine, tests make it with in-memory services and
// service URLs of their own.
//
// Whenever the auth state changes, the account's data follows it before anyone else hears of
// the change: on signed-out every account's data goes (lists, messages, search results, the
// message store, the view state, the local copy and the folder list).

#include "app/providers/auth_controller.h"
#include "app/providers/notices.h"
#include "app/providers/provider_options.h"
#include "app/providers/settings_controller.h"
#include "app/router/router.h"
#include "app/state/draft_saves.h"
#include "app/state/folder_list.h"
#include "app/state/mail_actions.h"
#include "app/state/mailbox_copy.h"
#include "app/state/mailbox_data.h"
#include "app/state/mailbox_state.h"
#include "app/state/message_store.h"
#include "app/state/new_mail_notifier.h"
#include "app/state/refresh_schedule.h"
#include "app/state/text_scale.h"
#include "app/state/unsent_drafts.h"
#include "core/platform/platform_services.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {

class ProviderContainer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON

    Q_PROPERTY(zilo::app::AuthController* auth READ authController CONSTANT)
    Q_PROPERTY(zilo::app::SettingsController* settings READ settingsController CONSTANT)
    Q_PROPERTY(zilo::app::Router* router READ router CONSTANT)
    Q_PROPERTY(zilo::app::Notices* notices READ notices CONSTANT)
    Q_PROPERTY(zilo::app::MailboxState* mailbox READ mailbox CONSTANT)
    Q_PROPERTY(zilo::app::MailboxData* data READ data CONSTANT)
    Q_PROPERTY(zilo::app::MessageStore* store READ messageStore CONSTANT)
    Q_PROPERTY(zilo::app::MailActions* actions READ mailActions CONSTANT)
    Q_PROPERTY(zilo::app::TextScale* textScale READ textScale CONSTANT)

public:
    struct Services {
        std::shared_ptr<platform::SecureStorage> secureStorage;
        std::shared_ptr<platform::WellKnownFolders> wellKnownFolders;
        std::shared_ptr<platform::Preferences> preferences;
        std::shared_ptr<platform::UrlOpener> urlOpener;

        static Services from(const platform::PlatformServices& services);
    };

    ProviderContainer(Services services, ProviderOptions options, QObject* parent = nullptr);
    ~ProviderContainer() override;

    // Makes container the `Providers` singleton of engine (the container stays owned by the
    // caller). Must run before QML first reads `Providers`.
    static void install(QQmlEngine* engine, ProviderContainer* container);
    static ProviderContainer* of(QQmlEngine* engine);
    // The QML singleton factory: the installed container, or a new one over the platform
    // services registered with the engine.
    static ProviderContainer* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    const ProviderOptions& options() const { return options_; }
    // The platform's URL opener and well-known folders (the reader's links and saved files).
    std::shared_ptr<platform::UrlOpener> urlOpener() const { return services_.urlOpener; }
    std::shared_ptr<platform::WellKnownFolders> wellKnownFolders() const { return services_.wellKnownFolders; }

    std::shared_ptr<auth::TokenStore> tokenStore() const { return tokenStore_; }
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth() const { return ziloidAuth_; }
    std::shared_ptr<api::MailApi> mailApi() const { return mailApi_; }

    AuthController* authController() const { return auth_; }
    // The account of the signed-in state; none in every other state.
    std::optional<domain::MailAccount> account() const { return auth_->account(); }
    SettingsController* settingsController() const { return settings_; }
    Router* router() const { return router_; }
    Notices* notices() const { return notices_; }
    MailboxState* mailbox() const { return mailbox_; }
    TextScale* textScale() const { return textScale_; }
    // The compose forms' draft saves (one at a time per draft, stored before the window closes).
    DraftSaves* draftSaves() const { return draftSaves_; }
    // Drafts kept on this computer because the service could not take them; delivered when their
    // account is signed in, removed when it signs out.
    UnsentDrafts* unsentDrafts() const { return unsent_; }
    // The one copy of every message summary, and the changes to messages by id.
    MessageStore* messageStore() const { return store_; }
    MailActions* mailActions() const { return actions_; }
    // The message lists, messages, search results and attachment bytes, and the local copy.
    MailboxData* data() const { return data_; }
    MailboxCopy* mailboxCopy() const { return copy_; }
    // The folders of the signed-in account; an empty list in every other state.
    AsyncValue* folders() const { return folderList_->value(); }
    // Fetches the folder list again from the event loop (several invalidations make one fetch);
    // the previous list stays on screen until the new one or a failure arrives.
    void invalidateFolders() { folderList_->invalidate(); }

    // The background checks of the folder list, the selected folder and the inbox; made on first
    // use (the start-up entry tells it about the window), enabled while someone is signed in.
    RefreshSchedule* refreshSchedule();
    // Starts telling the desktop about new inbox mail through desktop; windowFocused says
    // whether the application's window has the focus.
    NewMailNotifier* startNewMailNotifications(std::shared_ptr<platform::DesktopNotifications> desktop,
                                               std::function<bool()> windowFocused);

    // Drops every account's data (see the class comment). Runs on every change to signed-out.
    void signOutReset() { data_->reset(); }

signals:
    // After every change of the auth state, once the account's data follows it.
    void authStateChanged();

private:
    void onAuthStateChanged();

    Services services_;
    ProviderOptions options_;

    std::shared_ptr<auth::TokenStore> tokenStore_;
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth_;
    std::shared_ptr<api::MailApi> mailApi_;
    Notices* notices_ = nullptr;
    SettingsController* settings_ = nullptr;
    TextScale* textScale_ = nullptr;
    MailboxState* mailbox_ = nullptr;
    MessageStore* store_ = nullptr;
    MailActions* actions_ = nullptr;
    FolderList* folderList_ = nullptr;
    MailboxCopy* copy_ = nullptr;
    MailboxData* data_ = nullptr;
    UnsentDrafts* unsent_ = nullptr;
    DraftSaves* draftSaves_ = nullptr;
    AuthController* auth_ = nullptr;
    Router* router_ = nullptr;
    RefreshSchedule* schedule_ = nullptr;
    NewMailNotifier* newMail_ = nullptr;
    // The account signed in last, while it is signed in or its session has just ended.
    QString lastAccount_;
};

}  // namespace zilo::app
