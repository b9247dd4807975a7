#pragma once
// The application-wide authentication state: exactly one of four immutable variants. States are
// handed around as shared pointers and compare by identity: a new value always replaces the old
// one and is announced, even when it holds the same data.

#include "domain/models.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace zilo::app {

// Start-up: the stored session has not been examined yet.
struct AuthUnknown {};
// An interactive sign-in or a web-callback completion is under way.
struct AuthSigningIn {};
// A usable session exists and the account was fetched.
struct AuthSignedIn {
    domain::MailAccount account;
};
// No usable session; the message, when there is one, is shown on the sign-in screen.
struct AuthSignedOut {
    std::optional<QString> message;
};

class AuthState {
public:
    using Value = std::variant<AuthUnknown, AuthSigningIn, AuthSignedIn, AuthSignedOut>;
    enum class Kind { Unknown, SigningIn, SignedIn, SignedOut };

    static std::shared_ptr<const AuthState> make(Value value) {
        return std::shared_ptr<const AuthState>(new AuthState(std::move(value)));
    }

    const Value& value() const { return value_; }
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    // The account of AuthSignedIn; nothing in every other state.
    std::optional<domain::MailAccount> account() const {
        if (const auto* signedIn = as<AuthSignedIn>()) return signedIn->account;
        return std::nullopt;
    }
    // The message of AuthSignedOut, when it has one.
    std::optional<QString> message() const {
        if (const auto* signedOut = as<AuthSignedOut>()) return signedOut->message;
        return std::nullopt;
    }

private:
    explicit AuthState(Value value) : value_(std::move(value)) {}
    Value value_;
};

using AuthStatePtr = std::shared_ptr<const AuthState>;

}  // namespace zilo::app
