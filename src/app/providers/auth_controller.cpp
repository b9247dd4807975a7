#include "app/providers/auth_controller.h"

#include "core/platform/secure_storage.h"
#include "core/platform/startup_steps.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>

namespace zilo::app {

AuthController::AuthController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), state_(AuthState::make(AuthUnknown{})) {
    // The stored session is examined from the event loop, so that whoever creates the
    // controller sees it start in AuthUnknown; nobody waits for it.
    QTimer::singleShot(0, this, [this] { _restore(); });
    if (services_.mailApi) {
        sessionExpired_ = services_.mailApi->onSessionExpired(this, [this] {
            if (!disposed_) setState(AuthSignedOut{kSessionExpired});
        });
    }
}

AuthController::~AuthController() { dispose(); }

void AuthController::dispose() {
    QObject::disconnect(sessionExpired_);
    disposed_ = true;
}

void AuthController::setState(AuthState::Value value) {
    if (disposed_) return;
    state_ = AuthState::make(std::move(value));
    if (state_->kind() == AuthState::Kind::SignedIn) storedSessionUnread_ = false;
    emit stateChanged();
}

QString AuthController::accountEmail() const {
    const auto account = state_->account();
    return account ? account->email : QString();
}

QString AuthController::accountDisplayName() const {
    const auto account = state_->account();
    return account ? account->displayName : QString();
}

void AuthController::releaseStartState() {
    if (!holdStart_) return;
    holdStart_ = false;
    emit startStateReleased(QPrivateSignal());
}

QCoro::Task<> AuthController::_untilStartStateReleased() {
    if (holdStart_) co_await qCoro(this, &AuthController::startStateReleased);
}

QCoro::Task<> AuthController::_restore() {
    QPointer<AuthController> self(this);
    const auto store = services_.tokenStore;
    const auto api = services_.mailApi;
    platform::startupStep("stored session asked");
    const std::optional<auth::AuthSession> session = co_await store->read();
    platform::startupStep("stored session read");
    if (!self) co_return;
    if (!session) {
        storedSessionUnread_ = store->unreachable();
        co_await _untilStartStateReleased();
        if (!self) co_return;
        setState(AuthSignedOut{});
        co_return;
    }
    // A returning user sees the mailbox of the local copy at once, signed in as its account,
    // while the service is asked; its answer confirms the account or replaces it. The copy is
    // read once the splash is on screen: a session read ahead of the first frame would otherwise
    // put the copy's reading and the list's first request in front of that frame.
    co_await _untilStartStateReleased();
    if (!self) co_return;
    std::optional<domain::MailAccount> copied;
    if (services_.restoreFromCopy) copied = services_.restoreFromCopy();
    platform::startupStep("local copy read");
    if (copied) setState(AuthSignedIn{*copied});
    std::optional<domain::MailAccount> account;
    try {
        account = co_await api->me();
    } catch (...) {
        // Offline or refused: the plain sign-in screen; the stored session stays for next time.
    }
    if (!self) co_return;
    if (copied) {
        // A refused session has signed out already (the session-expired event). Offline, the
        // copy stays on screen with the stored session, and the lists load when the service
        // can be reached again.
        if (kind() != Kind::SignedIn) co_return;
        if (!account) {
            if (!store->cached()) setState(AuthSignedOut{});
            co_return;
        }
        if (account->email == copied->email && account->displayName == copied->displayName) co_return;
    }
    if (account) {
        setState(AuthSignedIn{*account});
    } else {
        setState(AuthSignedOut{});
    }
}

QCoro::Task<bool> AuthController::_restoreUnread() {
    QPointer<AuthController> self(this);
    const auto store = services_.tokenStore;
    const auto api = services_.mailApi;
    // The state stays as it is while the keyring and the service are asked; anything that
    // changes it meanwhile (a sign-in started, a sign-in finished) wins over this.
    const AuthStatePtr before = state_;
    rechecking_ = true;
    const std::optional<auth::AuthSession> session = co_await store->read();
    if (!self) co_return false;
    rechecking_ = false;
    if (state_ != before) co_return false;
    storedSessionUnread_ = store->unreachable();
    if (!session) co_return false;
    rechecking_ = true;
    std::optional<domain::MailAccount> account;
    try {
        account = co_await api->me();
    } catch (...) {
        // Offline or refused: as at start, the stored session stays for next time.
    }
    if (!self) co_return false;
    rechecking_ = false;
    if (!account || state_ != before) co_return false;
    setState(AuthSignedIn{*account});
    co_return true;
}

void AuthController::recheckStoredSession() {
    if (!storedSessionUnread_ || rechecking_ || kind() != Kind::SignedOut) return;
    // A keyring asked while locked may put up its own unlock prompt; dismissing it brings the
    // focus back here, which must not ask again at once.
    if (lastRecheck_.isValid() && lastRecheck_.elapsed() < kRecheckGap.count()) return;
    lastRecheck_.start();
    _restoreUnread();
}

QCoro::Task<domain::MailAccount> AuthController::_loadAccount() {
    const auto api = services_.mailApi;
    const auto delay = services_.accountRetryDelay;
    try {
        co_return co_await api->me();
    } catch (...) {
        // One more try after a pause: the service may not know the new session yet.
    }
    // A precise timer: a coarse one may fire a little early.
    QTimer pause;
    pause.setTimerType(Qt::PreciseTimer);
    pause.setSingleShot(true);
    pause.start(delay);
    co_await &pause;
    co_return co_await api->me();
}

QCoro::Task<> AuthController::_signInWith(std::function<QCoro::Task<auth::AuthSession>()> step) {
    QPointer<AuthController> self(this);
    if (kind() != Kind::SigningIn) setState(AuthSigningIn{});
    std::optional<domain::MailAccount> account;
    QString failure;
    try {
        co_await step();
        if (!self) co_return;
        account = co_await _loadAccount();
    } catch (const platform::SecureStorageError& e) {
        // The session could not be stored (a locked or absent keyring): the sign-in fails, and
        // the session is not kept in memory either, so nothing of it outlives the failure.
        failure = api::describeApiError(e);
        if (self) self->services_.tokenStore->forget();
    } catch (...) {
        failure = api::describeApiError(std::current_exception());
    }
    if (!self) co_return;
    if (account) {
        setState(AuthSignedIn{*account});
    } else {
        setState(AuthSignedOut{failure});
    }
}

QCoro::Task<> AuthController::signIn() {
    if (storedSessionUnread_) {
        // A session stored earlier may be readable now (the keyring was unlocked meanwhile):
        // it is used instead of a new sign-in in the browser.
        QPointer<AuthController> self(this);
        setState(AuthSigningIn{});
        const bool restored = co_await _restoreUnread();
        if (!self || restored || kind() != Kind::SigningIn) co_return;
    }
    const auto ziloid = services_.ziloidAuth;
    // The step is built outside the co_await: g++ 12 mishandles temporaries inside it.
    std::function<QCoro::Task<auth::AuthSession>()> step = [ziloid] { return ziloid->signIn(); };
    co_await _signInWith(std::move(step));
}

QCoro::Task<> AuthController::completeWebSignIn(QMap<QString, QString> parameters) {
    const auto ziloid = services_.ziloidAuth;
    std::function<QCoro::Task<auth::AuthSession>()> step = [ziloid, parameters] {
        return ziloid->completeWebRedirect(parameters);
    };
    co_await _signInWith(std::move(step));
}

QCoro::Task<> AuthController::signOut() {
    QPointer<AuthController> self(this);
    const auto api = services_.mailApi;
    co_await api->signOut();
    if (!self) co_return;
    if (services_.invalidateFolders) services_.invalidateFolders();
    setState(AuthSignedOut{});
}

}  // namespace zilo::app

namespace zilo::app {

void AuthController::startSignIn() { signIn(); }

void AuthController::startSignOut() { signOut(); }

void AuthController::finishWebSignIn(const QVariantMap& parameters) {
    QMap<QString, QString> map;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) map.insert(it.key(), it.value().toString());
    [](QPointer<AuthController> self, QMap<QString, QString> parameters) -> QCoro::Task<> {
        co_await self->completeWebSignIn(std::move(parameters));
        if (self) emit self->webSignInFinished(self->kind() == Kind::SignedIn);
    }(QPointer<AuthController>(this), std::move(map));
}

}  // namespace zilo::app
