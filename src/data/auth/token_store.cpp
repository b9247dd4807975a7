#include "data/auth/token_store.h"

#include "domain/json_read.h"

#include <QDebug>
#include <QJsonDocument>

namespace zilo::auth {

namespace {

const QString& storageKey() {
    static const QString key = QString::fromLatin1(TokenStore::kKey);
    return key;
}

}  // namespace

TokenStore::TokenStore(std::shared_ptr<platform::SecureStorage> storage) : storage_(std::move(storage)) {}

QCoro::Task<std::optional<AuthSession>> TokenStore::read() {
    // Every co_return below hands back a copy of the cache: QCoro 0.8 moves from an lvalue
    // given to co_return, which would empty the cached session.
    if (cache_) {
        std::optional<AuthSession> cached = cache_;
        co_return cached;
    }

    const quint64 generation = generation_;
    QString fault;
    std::optional<AuthSession> session;
    try {
        const std::optional<QString> text = co_await storage_->read(storageKey());
        unreachable_ = false;  // the storage answered
        if (generation != generation_) {  // saved or cleared meanwhile
            std::optional<AuthSession> newer = cache_;
            co_return newer;
        }
        if (!text) co_return std::nullopt;

        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            fault = QStringLiteral("the stored text is not JSON");
        } else if (!doc.isObject()) {
            fault = QStringLiteral("the stored JSON is not an object");
        } else {
            session = AuthSession::fromStored(doc.object());
        }
    } catch (const platform::SecureStorageError&) {
        // The store could not be asked (a locked or absent keyring, one that did not answer in
        // time): what it holds may be perfectly good, so it is left for a later read, which asks
        // the store again since nothing was cached.
        qWarning().noquote() << QStringLiteral("ZILO Mail: secure storage could not be read; the stored session is kept");
        if (generation == generation_) unreachable_ = true;
        co_return std::nullopt;
    } catch (const domain::ParseError& e) {
        // Our own parse errors name a key and a fault, never a value.
        fault = QString::fromUtf8(e.what());
    } catch (...) {
        fault = QStringLiteral("unexpected error");
    }

    if (session) {
        cache_ = session;
        co_return session;
    }
    if (generation != generation_) {
        std::optional<AuthSession> newer = cache_;
        co_return newer;
    }
    qWarning().noquote() << QStringLiteral("ZILO Mail: discarding unreadable session (%1)").arg(fault);
    co_await clear();
    co_return std::nullopt;
}

QCoro::Task<> TokenStore::save(AuthSession session) {
    ++generation_;
    cache_ = session;
    co_await storage_->write(storageKey(), QString::fromUtf8(session.toJsonText()));
    unreachable_ = false;
}

QCoro::Task<> TokenStore::clear() {
    ++generation_;
    cache_.reset();
    try {
        co_await storage_->remove(storageKey());
    } catch (...) {
        // Clearing never fails: a store that cannot be reached keeps nothing we could use.
    }
}

}  // namespace zilo::auth
