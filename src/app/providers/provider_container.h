#pragma once
// The wiring of the application: builds the services once, creates every controller and state
// object with exactly what it uses, keys the families (message lists, messages, search results,
// attachment bytes) and performs the sign-out reset. It holds no state of its own. QML reaches it
// as the singleton `Providers`; the start-up entry makes it with the platform services
// registered with the engine, tests make it with in-memory services and service URLs of their
// own.
//
// Whenever the auth state changes to signed-out, signOutReset() drops every account's data: all
// message lists, cached messages and search results, the message store, the mailbox's view
// state and the folder list, before anyone sees the new state.

#include "app/providers/async_value.h"
#include "app/providers/auth_controller.h"
#include "app/providers/message_list_controller.h"
#include "app/providers/message_ref.h"
#include "app/providers/notices.h"
#include "app/providers/search_query.h"
#include "app/providers/settings_controller.h"
#include "app/router/router.h"
#include "app/state/draft_saves.h"
#include "app/state/folder_list.h"
#include "app/state/mail_actions.h"
#include "app/state/mailbox_copy.h"
#include "app/state/mailbox_state.h"
#include "app/state/message_store.h"
#include "app/state/recent_keys.h"
#include "app/state/new_mail_notifier.h"
#include "app/state/refresh_schedule.h"
#include "app/state/text_scale.h"
#include "app/state/unsent_drafts.h"
#include "core/platform/platform_services.h"
#include "domain/models.h"
#include "zilo/build_config.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {

// Where the services are and how long things may take. The defaults are the build settings.
struct ProviderOptions {
    // Scheme and host of the mail service, then "/api/v1".
    QUrl mailApiBaseUrl = QUrl(QString::fromLatin1(build::kMailApiBaseUrl) + QString::fromLatin1(build::kMailApiPath));
    QUrl identityBaseUrl = QUrl(QString::fromLatin1(build::kIdentityBaseUrl));
    QString clientId = QString::fromLatin1(build::kOAuthClientId);
    QUrl webCallbackBaseUrl = QUrl(QString::fromLatin1(build::kWebCallbackBaseUrl));
    // Named in the sign-in screen's hint.
    QString identityHostName = QString::fromLatin1(build::kIdentityHostName);
    QList<quint16> loopbackPorts{53682, 53683, 53684};
    std::chrono::milliseconds signInTimeout = std::chrono::seconds(300);
    std::chrono::milliseconds accountRetryDelay = std::chrono::milliseconds(700);
    std::chrono::milliseconds noticeTimeout = Notices::kDefaultTimeout;
    // The pause after the last change of a compose form before its draft is saved.
    std::chrono::milliseconds composeSaveDelay = std::chrono::seconds(3);
    // The wait before a failed draft save is tried again (doubled after each further failure,
    // at most twelve times this).
    std::chrono::milliseconds composeRetryDelay = std::chrono::seconds(5);
    // The router's first location.
    QString initialLocation = QStringLiteral("/");
    // Where drafts that could not reach the service are kept until they can (the user's data
    // folder); empty keeps none.
    QString unsentDraftsFolder;
    // The user's cache folder, where the local copy of what the user last saw of the mailbox is
    // kept (in a folder of the account's own); empty keeps no copy. The start-up entry names the
    // platform's cache folder.
    QString cacheFolder;

    static ProviderOptions fromBuildSettings();
};

// The key of an attachment's bytes.
struct AttachmentKey {
    QString folder;
    QString id;
    qint64 uid = 0;
    friend bool operator==(const AttachmentKey&, const AttachmentKey&) = default;
};
inline size_t qHash(const AttachmentKey& key, size_t seed = 0) { return qHashMulti(seed, key.folder, key.id, key.uid); }

class ProviderContainer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON

    Q_PROPERTY(zilo::app::AuthController* auth READ authController CONSTANT)
    Q_PROPERTY(zilo::app::SettingsController* settings READ settingsController CONSTANT)
    Q_PROPERTY(zilo::app::Router* router READ router CONSTANT)
    Q_PROPERTY(zilo::app::Notices* notices READ notices CONSTANT)
    Q_PROPERTY(zilo::app::MailboxState* mailbox READ mailbox CONSTANT)
    Q_PROPERTY(zilo::app::MessageStore* store READ messageStore CONSTANT)
    Q_PROPERTY(zilo::app::MailActions* actions READ mailActions CONSTANT)
    Q_PROPERTY(zilo::app::TextScale* textScale READ textScale CONSTANT)
    // Counts the changes of the account shown while signed in (the local copy's account was not
    // the session's): views that hold a family's entry read it again.
    Q_PROPERTY(int accountEpoch READ accountEpoch NOTIFY accountEpochChanged)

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

    // ---- services ----
    std::shared_ptr<auth::TokenStore> tokenStore();
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth();
    std::shared_ptr<api::MailApi> mailApi();

    // ---- controllers and state ----
    AuthController* authController();
    // The account of the signed-in state; none in every other state.
    std::optional<domain::MailAccount> account();
    SettingsController* settingsController();
    Router* router();
    Notices* notices();
    MailboxState* mailbox();
    TextScale* textScale();
    // The compose forms' draft saves (one at a time per draft, stored before the window closes).
    DraftSaves* draftSaves();
    // Drafts kept on this computer because the service could not take them; delivered when their
    // account is signed in, removed when it signs out.
    UnsentDrafts* unsentDrafts();
    // The one copy of every message summary, and the changes to messages by id.
    MessageStore* messageStore();
    MailActions* mailActions();
    // The folders of the signed-in account; an empty list in every other state.
    AsyncValue* folders();
    // Fetches the folder list again from the event loop (several invalidations make one fetch);
    // the previous list stays on screen until the new one or a failure arrives.
    void invalidateFolders();
    // The background checks of the folder list, the selected folder and the inbox; made on first
    // use (the start-up entry tells it about the window), enabled while someone is signed in.
    RefreshSchedule* refreshSchedule();
    // Starts telling the desktop about new inbox mail through desktop; windowFocused says
    // whether the application's window has the focus.
    NewMailNotifier* startNewMailNotifications(std::shared_ptr<platform::DesktopNotifications> desktop,
                                               std::function<bool()> windowFocused);

    // The local copy of what the user last saw (written after each successful load, read at
    // start-up, deleted at sign-out).
    MailboxCopy* mailboxCopy();
    // With a stored session at start-up: shows the newest valid local copy (its folders, and its
    // pages as each folder's list is made; the selected folder's list is made now, so its
    // refresh starts at once) and answers its account; nothing when there is no usable copy.
    std::optional<domain::MailAccount> restoreFromCopy();
    int accountEpoch() const { return accountEpoch_; }

    // ---- families ----
    Q_INVOKABLE zilo::app::MessageListController* messageList(const QString& folder);
    // A message as the reader shows it, loaded on first use and kept for a return to it: the
    // kKeptMessages asked for last (and the open message's copies) until the sign-out reset. An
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
    // The most messages kept for a return to them (the open one is kept beyond that), and the
    // most search results (the shown query's beyond that).
    static constexpr qsizetype kKeptMessages = 24;
    static constexpr qsizetype kKeptSearches = 16;
    int searchResultsCount() const { return int(searchResults_.size()); }
    int attachmentBytesCount() const;

    // Drops every account's data (see the class comment). Runs on every change to signed-out.
    void signOutReset();

signals:
    // After every change of the auth state, once the account's data follows it.
    void authStateChanged();
    // After a sign-out reset (for views that keep their own copies).
    void accountDataReset();
    void accountEpochChanged();

private:
    void onAuthStateChanged();
    // Writes what the user sees now into the local copy (after a pause that gathers the loads of
    // one moment).
    void scheduleCopy();
    void noteShownFolder(const QString& folder);
    FolderList* folderList();
    void loadSearch(AsyncValue* entry, const SearchQuery& query, bool keepShown);
    void loadMessage(AsyncValue* entry, const MessageRef& ref);

    Services services_;
    ProviderOptions options_;

    std::shared_ptr<auth::TokenStore> tokenStore_;
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth_;
    std::shared_ptr<api::MailApi> mailApi_;
    AuthController* authController_ = nullptr;
    SettingsController* settingsController_ = nullptr;
    Router* router_ = nullptr;
    Notices* notices_ = nullptr;
    MailboxState* mailbox_ = nullptr;
    TextScale* textScale_ = nullptr;
    DraftSaves* draftSaves_ = nullptr;
    UnsentDrafts* unsent_ = nullptr;
    // The account signed in last, while it is signed in or its session has just ended.
    QString lastAccount_;
    FolderList* folderList_ = nullptr;
    MessageStore* store_ = nullptr;
    MailActions* actions_ = nullptr;
    RefreshSchedule* schedule_ = nullptr;
    NewMailNotifier* newMail_ = nullptr;

    QHash<QString, MessageListController*> messageLists_;
    QHash<MessageRef, AsyncValue*> messages_;
    RecentKeys<MessageRef> messageUse_{kKeptMessages};
    RecentKeys<SearchQuery> searchUse_{kKeptSearches};
    QHash<SearchQuery, AsyncValue*> searchResults_;
    QHash<AttachmentKey, std::weak_ptr<AsyncValue>> attachmentBytes_;

    MailboxCopy* copy_ = nullptr;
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
