#pragma once
// A direct, blocking look-up of one text entry in the Secret Service over D-Bus, for a read made
// ahead of time on a worker thread (start-up reads the stored session while the window is being
// made). It reads what the keychain library wrote (its "user", "server" and "type" attributes)
// and answers only what it can be sure of: anything unusual (no service, a locked entry, an
// answer it does not understand) is "unknown", and the caller then asks through the keychain
// library as usual, which prompts, falls back and reports errors as it always did.
//
// The secret travels encrypted between the service and this process: the session is opened
// with the Secret Service's Diffie-Hellman algorithm (1024-bit IETF group, HKDF-SHA256,
// AES-128-CBC with PKCS#7 padding), as libsecret does.

#include <QMap>
#include <QString>
#include <chrono>

namespace zilo::platform {

struct SecretLookup {
    enum class Outcome {
        Found,    // text holds the entry's value
        Absent,   // the service answered and holds no entry under the key, of any type
        Unknown,  // ask the keychain library
    };
    Outcome outcome = Outcome::Unknown;
    QString text;
};

// The attributes the keychain library files an entry under: its key ("user") and its service
// name ("server"); the text entries also carry "type" "plaintext".
QMap<QString, QString> keychainEntryAttributes(const QString& service, const QString& key);

// Whether this build can look entries up directly (Linux with D-Bus and libgcrypt).
bool secretLookupSupported();

// Call once on the main thread before secretServiceLookup runs on any other thread: registers
// the D-Bus types and initialises the cryptographic library.
void prepareSecretLookup();

// Looks up the text the keychain library stores for (service, key). Blocking, callable from any
// thread (after prepareSecretLookup); every D-Bus call waits at most until the deadline.
SecretLookup secretServiceLookup(const QString& service, const QString& key,
                                 std::chrono::milliseconds timeout);

}  // namespace zilo::platform
