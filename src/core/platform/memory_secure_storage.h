#pragma once
// In-memory SecureStorage for tests: a map, with a switch that makes every operation fail the way
// an unreachable credential store does.

#include "core/platform/secure_storage.h"

#include <QHash>

namespace zilo::platform {

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        failIfUnavailable();
        ++reads;
        auto it = entries.constFind(key);
        co_return it == entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        failIfUnavailable();
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        failIfUnavailable();
        entries.remove(key);
        co_return;
    }

    QHash<QString, QString> entries;
    bool unavailable = false;
    int reads = 0;

private:
    void failIfUnavailable() const {
        if (unavailable) throw SecureStorageError("secure storage unavailable");
    }
};

}  // namespace zilo::platform
