#include "core/platform/keychain_secure_storage.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QEventLoop>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#endif

namespace zilo::platform {

namespace {

// Runs a started keychain job to its end or until the time-out. A job that times out is left
// to finish on its own and deletes itself then; its late answer is ignored.
QCoro::Task<QKeychain::Job*> awaitJob(QKeychain::Job* job, std::chrono::milliseconds timeout,
                                      const char* what) {
    job->setAutoDelete(false);
    QPointer<QKeychain::Job> guard(job);
    // Listen before starting: a job may finish (with an error) inside start() itself.
    auto pending = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    auto finished = co_await std::move(pending);
    if (!finished) {
        if (guard) {
            QObject::connect(guard, &QKeychain::Job::finished, guard, &QObject::deleteLater);
        }
        throw SecureStorageError(std::string("secure storage did not answer in time (") + what + ")");
    }
    co_return job;
}

std::string describe(const QKeychain::Job* job, const char* what) {
    return std::string("secure storage ") + what + " failed: " + job->errorString().toStdString();
}

// Whether the Secret Service holds the entry in a locked collection. A lookup of a locked entry
// whose unlock prompt cannot be shown (or is dismissed) answers as if there were no entry; asked
// directly, the service lists it among its locked items, so a locked keyring is not taken for an
// empty one. False wherever that cannot be asked.
QCoro::Task<bool> lockedEntryExists(QString service, QString key, std::chrono::milliseconds timeout) {
#ifdef ZILO_HAVE_DBUS
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes the keychain library files an entry under: its key and its service name.
    const QMap<QString, QString> attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
    call << QVariant::fromValue(attributes);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, int(timeout.count())));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    co_return reply.isValid() && !reply.argumentAt<1>().isEmpty();
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    Q_UNUSED(timeout);
    co_return false;
#endif
}

// lockedEntryExists for a thread with no coroutine to wait in: the same question, answered
// before it returns.
bool lockedEntryExistsNow(const QString& service, const QString& key, std::chrono::milliseconds timeout) {
#ifdef ZILO_HAVE_DBUS
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
    call << QVariant::fromValue(attributes);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply =
        bus.call(call, QDBus::Block, int(timeout.count()));
    return reply.isValid() && !reply.argumentAt<1>().isEmpty();
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    Q_UNUSED(timeout);
    return false;
#endif
}

// What a read found: the value, no entry, a locked keyring, or a failure (with its text).
struct ReadOutcome {
    enum Kind { Value, NotFound, Locked, Failed } kind = Failed;
    QString value;
    std::string error;
};

}  // namespace

// A read started ahead on its own thread; its answer arrives through the future.
struct KeychainSecureStorage::Prefetch {
    QString key;
    QFuture<ReadOutcome> answer;
    // Deletes itself once its read is done.
    QPointer<QThread> thread;
};

void KeychainSecureStorage::dropPrefetch() { prefetch_.reset(); }

void KeychainSecureStorage::prefetch(QString key) {
    if (prefetch_) return;
    auto promise = std::make_shared<QPromise<ReadOutcome>>();
    auto ahead = std::make_shared<Prefetch>();
    ahead->key = key;
    ahead->answer = promise->future();
    promise->start();
    ahead->thread = QThread::create([promise, service = service_, key, timeout = timeout_] {
        ReadOutcome outcome;
        // The job, its answer and the time-out all live on this thread and its event loop.
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(false);
        job->setKey(key);
        QEventLoop loop;
        bool finished = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        job->start();
        if (!finished) loop.exec();
        if (!finished) {
            // Left to finish on its own (a late answer goes nowhere); the reader is told now.
            outcome.error = "secure storage did not answer in time (read)";
        } else if (job->error() == QKeychain::EntryNotFound) {
            outcome.kind = lockedEntryExistsNow(service, key, timeout) ? ReadOutcome::Locked : ReadOutcome::NotFound;
            delete job;
        } else if (job->error() != QKeychain::NoError) {
            outcome.error = describe(job, "read");
            delete job;
        } else {
            outcome.kind = ReadOutcome::Value;
            outcome.value = job->textData();
            delete job;
        }
        promise->addResult(outcome);
        promise->finish();
    });
    ahead->thread->setObjectName(QStringLiteral("keyring read"));
    QObject::connect(ahead->thread, &QThread::finished, ahead->thread, &QObject::deleteLater);
    ahead->thread->start();
    prefetch_ = std::move(ahead);
}

KeychainSecureStorage::~KeychainSecureStorage() {
    if (prefetch_ && prefetch_->thread && prefetch_->thread->isRunning()) {
        // A read still waiting for the keyring ends with the storage: its event loop is left
        // and its thread waited for.
        prefetch_->thread->quit();
        prefetch_->thread->wait(std::chrono::seconds(2));
    }
}

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    if (prefetch_ && prefetch_->key == key) {
        // The answer of the read started ahead, taken once.
        const std::shared_ptr<Prefetch> ahead = prefetch_;
        const ReadOutcome outcome = co_await ahead->answer;
        if (prefetch_ == ahead) {
            prefetch_.reset();
            switch (outcome.kind) {
            case ReadOutcome::Value: co_return outcome.value;
            case ReadOutcome::NotFound: co_return std::nullopt;
            case ReadOutcome::Locked: throw SecureStorageError("secure storage is locked");
            case ReadOutcome::Failed: throw SecureStorageError(outcome.error);
            }
        }
        // A write or remove came meanwhile: what the read found is out of date; ask again.
    }
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "read");
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await lockedEntryExists(service_, key, timeout_)) throw SecureStorageError("secure storage is locked");
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw SecureStorageError(describe(job, "read"));
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value) {
    dropPrefetch();
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    co_await awaitJob(job, timeout_, "write");
    std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError) {
        throw SecureStorageError(describe(job, "write"));
    }
}

QCoro::Task<> KeychainSecureStorage::remove(QString key) {
    dropPrefetch();
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "remove");
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw SecureStorageError(describe(job, "remove"));
    }
}

}  // namespace zilo::platform
