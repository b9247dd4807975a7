#pragma once
// Holds the authentication state of the whole application: restores the stored session at
// start, runs interactive sign-in and the web-callback completion, signs out, and turns the mail
// client's session-expired events into the signed-out state.
//
// It is also the session as QML sees it (`Providers.auth`): its state as an enum, the signed-out
// state's message, whether there is an account, and sign-in, sign-out and the web callback's
// completion started without waiting.

#include "app/providers/auth_state.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>

namespace zilo::app {

class AuthController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AuthController)
    QML_UNCREATABLE("The auth controller is made by the provider container")
    Q_PROPERTY(Kind kind READ kind NOTIFY stateChanged)
    // The message of the signed-out state; empty in every other state.
    Q_PROPERTY(QString message READ messageText NOTIFY stateChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY stateChanged)
    // Named in the sign-in screen's hint.
    Q_PROPERTY(QString identityHostName READ identityHostName CONSTANT)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY stateChanged)
    Q_PROPERTY(QString accountDisplayName READ accountDisplayName NOTIFY stateChanged)

public:
    enum class Kind { Unknown, SigningIn, SignedIn, SignedOut };
    Q_ENUM(Kind)

    // What the controller reads from the provider container.
    struct Services {
        std::shared_ptr<auth::TokenStore> tokenStore;
        std::shared_ptr<auth::ZiloidAuth> ziloidAuth;
        std::shared_ptr<api::MailApi> mailApi;
        // Drops the folder list of the account being signed out.
        std::function<void()> invalidateFolders;
        // The pause before the one retry of the account request after sign-in.
        std::chrono::milliseconds accountRetryDelay = std::chrono::milliseconds(700);
        QString identityHostName;
        // With a stored session at start-up: shows the local copy of what the user last saw, if
        // there is a usable one, and answers its account (the mailbox then shows at once).
        std::function<std::optional<domain::MailAccount>()> restoreFromCopy;
    };

    static inline const QString kSessionExpired = QStringLiteral("Your session expired. Sign in again.");

    // Starts in AuthUnknown and examines the stored session right away.
    explicit AuthController(Services services, QObject* parent = nullptr);
    ~AuthController() override;

    const AuthStatePtr& state() const { return state_; }
    // The account of AuthSignedIn; nothing in every other state.
    std::optional<domain::MailAccount> account() const { return state_->account(); }

    // Interactive sign-in; never fails (failures become AuthSignedOut with their text).
    QCoro::Task<> signIn();
    // Finishes a sign-in from the query parameters of the web callback; never fails.
    QCoro::Task<> completeWebSignIn(QMap<QString, QString> parameters);
    // Logs out at the service, revokes and clears the session, drops the folders, signs out.
    QCoro::Task<> signOut();
    // Stops listening to session-expired events; the state no longer changes.
    void dispose();

    Kind kind() const { return static_cast<Kind>(state_->kind()); }
    QString messageText() const { return state_->message().value_or(QString()); }
    QString accountEmail() const;
    QString accountDisplayName() const;
    bool hasAccount() const { return account().has_value(); }
    QString identityHostName() const { return services_.identityHostName; }

    // ---- for the views (started without waiting) ----
    Q_INVOKABLE void startSignIn();
    Q_INVOKABLE void startSignOut();
    // Signing out always asks first: the root view declares the question and calls startSignOut
    // after "Sign out" ("Cancel", Esc or a press outside it change nothing).
    Q_INVOKABLE void confirmSignOut() { emit signOutQuestionRequested(); }
    // Finishes the web sign-in with the callback's query parameters; webSignInFinished follows.
    Q_INVOKABLE void finishWebSignIn(const QVariantMap& parameters);
    // The window came to the front: a stored session that could not be read at start (a locked
    // or absent keyring) is read again, and restored if the keyring answers now, so that
    // unlocking it later needs no restart and no second sign-in.
    Q_INVOKABLE void recheckStoredSession();
    // Whether the stored session could not be read and may still be there.
    bool storedSessionUnread() const { return storedSessionUnread_; }
    // The state that the stored session gives at start (signed in or out) waits until released,
    // while the reads behind it go on: the program holds it until the window's first frame, so
    // that the splash is on screen before the page that follows it is made, however fast the
    // keyring answers.
    void holdStartState() { holdStart_ = true; }
    void releaseStartState();

signals:
    void stateChanged();
    void startStateReleased(QPrivateSignal);
    void signOutQuestionRequested();
    // The web callback's completion ended, signed in or not.
    void webSignInFinished(bool signedIn);

private:
    QCoro::Task<> _restore();
    QCoro::Task<> _untilStartStateReleased();
    // Reads the store again after it was unreachable; signs in with what it holds, if anything.
    // True when that ended signed in.
    QCoro::Task<bool> _restoreUnread();
    QCoro::Task<domain::MailAccount> _loadAccount();
    QCoro::Task<> _signInWith(std::function<QCoro::Task<auth::AuthSession>()> step);
    void setState(AuthState::Value value);

    Services services_;
    AuthStatePtr state_;
    QMetaObject::Connection sessionExpired_;
    bool disposed_ = false;
    bool storedSessionUnread_ = false;
    bool rechecking_ = false;
    bool holdStart_ = false;
    // The shortest time between two rechecks started by the window coming back.
    static constexpr std::chrono::milliseconds kRecheckGap{30000};
    QElapsedTimer lastRecheck_;
};

}  // namespace zilo::app
