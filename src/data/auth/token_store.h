#pragma once
// The one stored session: an entry of the platform's secure storage with a cache in front.

#include "core/platform/secure_storage.h"
#include "data/auth/ziloid_auth.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace zilo::auth {

class TokenStore {
public:
    static constexpr const char kKey[] = "ziloid_session_v1";

    explicit TokenStore(std::shared_ptr<platform::SecureStorage> storage);

    // The cached session, else the stored one (then cached). An entry that cannot be read or
    // understood is discarded: one diagnostic line naming the kind of fault (never the stored
    // text), the entry removed, nothing returned. Never throws.
    QCoro::Task<std::optional<AuthSession>> read();
    // Caches the session, then writes it. A storage failure is thrown (SecureStorageError); the
    // cache keeps the new session.
    QCoro::Task<> save(AuthSession session);
    // Empties the cache, then removes the entry; a storage failure is ignored.
    QCoro::Task<> clear();

    // The cached session without touching storage.
    const std::optional<AuthSession>& cached() const { return cache_; }
    // Drops the cached session and leaves storage alone: a session whose save failed is not
    // kept in memory by a sign-in that failed because of it.
    void forget() {
        ++generation_;
        cache_.reset();
    }
    // Whether the storage was unreachable (locked, absent, not answering) when it was last asked,
    // so that what it holds is still unknown; a later read asks it again.
    bool unreachable() const { return unreachable_; }

private:
    std::shared_ptr<platform::SecureStorage> storage_;
    std::optional<AuthSession> cache_;
    // Counts saves and clears, so that a read that was waiting on storage while the session
    // changed answers with the newer state instead of the older entry.
    quint64 generation_ = 0;
    bool unreachable_ = false;
};

}  // namespace zilo::auth
