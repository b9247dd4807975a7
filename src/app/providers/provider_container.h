#pragma once
// The one provider container of the process: every shared service, controller and state cell of
// the application, created lazily on first use and owned here. QML reaches it as the singleton
// `Providers`; the start-up entry makes it with the platform services registered with the engine,
// tests make it with in-memory services and service URLs of their own.
//
// Families are keyed registries. Whenever the auth state changes to signed-out, signOutReset()
// drops every account's data: all message lists, cached messages and search results, the four
// account state cells, and the folder list.

#include "app/providers/async_value.h"
#include "app/providers/auth_controller.h"
#include "app/providers/message_list_controller.h"
#include "app/providers/message_ref.h"
#include "app/providers/notices.h"
#include "app/providers/platform_text_scale.h"
#include "app/providers/search_query.h"
#include "app/providers/settings_controller.h"
#include "app/router/router.h"
#include "app/state/mail_actions.h"
#include "app/state/message_store.h"
#include "core/platform/platform_services.h"
#include "domain/models.h"
#include "zilo/build_config.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
#include <QQuickItem>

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
    // The router's first location.
    QString initialLocation = QStringLiteral("/");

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

// The text scale pages see: the platform's factor kept between 0.9 and 1.3.
qreal clampTextScale(qreal factor);

class ProviderContainer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON

    Q_PROPERTY(zilo::app::AuthController* auth READ authController CONSTANT)
    // "unknown", "signingIn", "signedIn" or "signedOut".
    Q_PROPERTY(QString authState READ authStateName NOTIFY authStateChanged)
    // The message of the signed-out state; empty in every other state.
    Q_PROPERTY(QString authMessage READ authMessage NOTIFY authStateChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY authStateChanged)
    Q_PROPERTY(zilo::app::SettingsController* settings READ settingsController CONSTANT)
    Q_PROPERTY(zilo::app::Router* router READ router CONSTANT)
    Q_PROPERTY(zilo::app::Notices* notices READ notices CONSTANT)
    Q_PROPERTY(zilo::app::AsyncValue* folders READ folders CONSTANT)
    Q_PROPERTY(zilo::app::MessageStore* store READ messageStore CONSTANT)
    Q_PROPERTY(zilo::app::MailActions* actions READ mailActions CONSTANT)
    Q_PROPERTY(QString identityHostName READ identityHostName CONSTANT)

    Q_PROPERTY(QString selectedFolder READ selectedFolder WRITE setSelectedFolder NOTIFY selectedFolderChanged)
    Q_PROPERTY(bool hasOpenMessage READ hasOpenMessage NOTIFY openMessageChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchQueryChanged)
    Q_PROPERTY(bool hasComposeDraft READ hasComposeDraft NOTIFY composeDraftChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY searchFocusRequestChanged)

    // The platform's text scale factor (1 where it reports none; writable, so that a test can
    // state one) and the factor pages use, kept between 0.9 and 1.3.
    Q_PROPERTY(qreal platformTextScale READ platformTextScale WRITE setPlatformTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY textScaleChanged)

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

    // ---- services (value providers) ----
    std::shared_ptr<auth::TokenStore> tokenStore();
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth();
    std::shared_ptr<api::MailApi> mailApi();

    // ---- controllers and values ----
    AuthController* authController();
    // The account of the signed-in state; none in every other state.
    std::optional<domain::MailAccount> account();
    SettingsController* settingsController();
    Router* router();
    Notices* notices();
    // The folders of the signed-in account; an empty list in every other state.
    AsyncValue* folders();
    // Fetches the folder list again from the event loop (several invalidations make one fetch);
    // the previous list stays on screen until the new one or a failure arrives.
    void invalidateFolders();

    // The one copy of every message summary, and the changes to messages by id.
    MessageStore* messageStore();
    MailActions* mailActions();

    // ---- families ----
    Q_INVOKABLE zilo::app::MessageListController* messageList(const QString& folder);
    zilo::app::AsyncValue* message(const MessageRef& ref);
    Q_INVOKABLE zilo::app::AsyncValue* message(const QString& folder, qint64 uid, bool remoteImages);
    // Asks the service again for a message whose load failed.
    Q_INVOKABLE void reloadMessage(const QString& folder, qint64 uid, bool remoteImages);
    // The results of a search: a list of MessageKey into the message store. An empty query gives the empty list without
    // a request; a query's answer is kept until discardSearchResults or the sign-out reset.
    AsyncValue* searchResults(const SearchQuery& query);
    // Asks the service again for the query; its current value stays shown meanwhile.
    void discardSearchResults(const SearchQuery& query);
    // Auto-dispose: the entry lives while someone holds it.
    std::shared_ptr<AsyncValue> attachmentBytes(const AttachmentKey& key);

    int messageListCount() const { return int(messageLists_.size()); }
    int messageCount() const { return int(messages_.size()); }
    int searchResultsCount() const { return int(searchResults_.size()); }
    int attachmentBytesCount() const;

    // ---- state cells ----
    QString selectedFolder() const { return selectedFolder_; }
    void setSelectedFolder(const QString& folder);
    const std::optional<MessageRef>& openMessage() const { return openMessage_; }
    void setOpenMessage(std::optional<MessageRef> ref);
    Q_INVOKABLE void closeMessage() { setOpenMessage(std::nullopt); }
    bool hasOpenMessage() const { return openMessage_.has_value(); }
    const SearchQuery& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const SearchQuery& query);
    QString searchText() const { return searchQuery_.text; }
    // The draft record of the reading pane (null when none). Only a different record announces
    // a change: the form fills its record in place.
    const domain::ComposeDraftRecord& composeDraft() const { return composeDraft_; }
    void setComposeDraft(domain::ComposeDraftRecord draft);
    // A new record holding draft, or none.
    void setComposeDraft(std::optional<domain::ComposeDraft> draft);
    bool hasComposeDraft() const { return composeDraft_ != nullptr; }
    int searchFocusRequest() const { return searchFocusRequest_; }
    void setSearchFocusRequest(int value);

    // ---- auth, for the screens ----
    QString authStateName() const;
    QString authMessage() const;
    bool hasAccount() const;
    QString identityHostName() const { return options_.identityHostName; }
    // Starts interactive sign-in; does not wait for it.
    Q_INVOKABLE void signIn();
    // Starts sign-out; does not wait for it.
    Q_INVOKABLE void signOut();
    // The callback screen's completion: finishes the web sign-in with parameters, then, if
    // screen is still shown, goes to "/mail" when signed in and to "/sign-in" otherwise.
    Q_INVOKABLE void completeWebSignIn(const QVariantMap& parameters, QQuickItem* screen);
    QCoro::Task<> completeWebSignInTask(QMap<QString, QString> parameters, QPointer<QQuickItem> screen);
    // After the next frame of screen's window, goes to location if screen is still shown.
    Q_INVOKABLE void goAfterFrame(const QString& location, QQuickItem* screen);
    // After the next frame of screen's window, runs callback if screen is still shown.
    Q_INVOKABLE void afterFrame(QQuickItem* screen, const QJSValue& callback);
    void afterFrame(QQuickItem* screen, std::function<void()> callback);

    qreal platformTextScale() const { return platformTextScale_; }
    void setPlatformTextScale(qreal factor);
    qreal textScale() const { return clampTextScale(platformTextScale_); }

    // Drops every account's data (see the class comment). Runs on every change to signed-out.
    void signOutReset();

signals:
    void authStateChanged();
    void selectedFolderChanged();
    void openMessageChanged();
    void searchQueryChanged();
    void composeDraftChanged();
    void searchFocusRequestChanged();
    void textScaleChanged();
    // After a sign-out reset (for views that keep their own copies).
    void accountDataReset();

private:
    void onAuthStateChanged();
    // keepShown: an invalidation, which keeps the previous list on screen while it loads.
    void rebuildFolders(bool keepShown = false);
    void loadSearch(AsyncValue* entry, const SearchQuery& query, bool keepShown);
    void loadMessage(AsyncValue* entry, const MessageRef& ref);
    // Moves the counters of folder in the folder list shown (a change made or put back).
    void moveFolderCounts(const QString& folder, qint64 unreadDelta, qint64 totalDelta);

    Services services_;
    ProviderOptions options_;

    std::shared_ptr<auth::TokenStore> tokenStore_;
    std::shared_ptr<auth::ZiloidAuth> ziloidAuth_;
    std::shared_ptr<api::MailApi> mailApi_;
    AuthController* authController_ = nullptr;
    SettingsController* settingsController_ = nullptr;
    Router* router_ = nullptr;
    Notices* notices_ = nullptr;
    AsyncValue* folders_ = nullptr;
    MessageStore* store_ = nullptr;
    MailActions* actions_ = nullptr;
    bool foldersDirty_ = false;

    QHash<QString, MessageListController*> messageLists_;
    QHash<MessageRef, AsyncValue*> messages_;
    QHash<SearchQuery, AsyncValue*> searchResults_;
    QHash<AttachmentKey, std::weak_ptr<AsyncValue>> attachmentBytes_;

    QString selectedFolder_ = QStringLiteral("INBOX");
    std::optional<MessageRef> openMessage_;
    SearchQuery searchQuery_;
    domain::ComposeDraftRecord composeDraft_;
    int searchFocusRequest_ = 0;

    PlatformTextScale* textScaleSource_ = nullptr;
    qreal platformTextScale_ = 1.0;
    bool textScaleOverridden_ = false;
};

}  // namespace zilo::app
