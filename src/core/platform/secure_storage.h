#pragma once
// Secure storage of texts by key: the platform's credential store, never a plain-text file.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zilo::platform {

// Raised when the credential store cannot be reached or refuses an operation.
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // The value under key, or nothing when there is no entry. Throws SecureStorageError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores value under key, replacing any previous one. Throws SecureStorageError.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry under key; removing a missing entry succeeds. Throws SecureStorageError.
    virtual QCoro::Task<> remove(QString key) = 0;
    // A hint that key is about to be read: a store may start reading it now, off the caller's
    // thread, so that the read that follows finds the answer ready. Does nothing by default.
    virtual void readAhead(QString key) { Q_UNUSED(key); }
};

}  // namespace zilo::platform
