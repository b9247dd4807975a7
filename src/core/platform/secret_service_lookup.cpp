#include "core/platform/secret_service_lookup.h"

#if defined(ZILO_HAVE_DBUS) && defined(ZILO_HAVE_OPENSSL)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QLibrary>
#include <QMessageAuthenticationCode>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#endif

namespace zilo::platform {

QMap<QString, QString> keychainEntryAttributes(const QString& service, const QString& key) {
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}

#if defined(ZILO_HAVE_DBUS) && defined(ZILO_HAVE_OPENSSL)

namespace {

using Attributes = QMap<QString, QString>;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");

// The second Oakley group (RFC 2409, section 6.2), generator 2: the group the algorithm names.
constexpr unsigned char kPrime[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6,
    0x49, 0x28, 0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// libcrypto is opened by the look-up itself, on its worker thread, the first time it runs:
// linking it into the module would have the window's thread load and relocate it at start-up
// (a few milliseconds before the first frame) for a read that happens elsewhere.
#define ZILO_CRYPTO_FUNCTIONS(X)                                                                  \
    X(BN_bin2bn) X(BN_new) X(BN_set_word) X(BN_priv_rand) X(BN_mod_exp) X(BN_num_bits)           \
    X(BN_bn2bin) X(BN_clear_free) X(BN_CTX_new) X(BN_CTX_free) X(BN_dup) X(BN_sub_word)           \
    X(BN_cmp) X(BN_bn2binpad) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_DecryptInit_ex) \
    X(EVP_aes_128_cbc) X(EVP_DecryptUpdate) X(EVP_DecryptFinal_ex) X(OPENSSL_thread_stop)

struct Crypto {
#define ZILO_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    ZILO_CRYPTO_FUNCTIONS(ZILO_CRYPTO_MEMBER)
#undef ZILO_CRYPTO_MEMBER
    bool loaded = false;
};

// The library the module was built against (its run-time name), or null when it cannot be had.
const Crypto* crypto() {
    static Crypto functions;
    static std::once_flag once;
    std::call_once(once, [] {
        QLibrary library(QStringLiteral(ZILO_LIBCRYPTO_NAME));
        if (!library.load()) return;  // stays loaded: nothing unloads it
        bool all = true;
#define ZILO_CRYPTO_RESOLVE(name)                                                         \
        functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name)); \
        all = all && functions.name != nullptr;
        ZILO_CRYPTO_FUNCTIONS(ZILO_CRYPTO_RESOLVE)
#undef ZILO_CRYPTO_RESOLVE
        functions.loaded = all;
    });
    return functions.loaded ? &functions : nullptr;
}

struct BnFree {
    void operator()(BIGNUM* n) const { crypto()->BN_clear_free(n); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { crypto()->BN_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { crypto()->EVP_CIPHER_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// One side of the key agreement: a random private exponent and its public value.
struct KeyPair {
    Bn priv;
    QByteArray pub;  // big-endian, as the service expects it
};

std::optional<KeyPair> makeKeyPair(const Crypto& c, BN_CTX* ctx) {
    Bn prime(c.BN_bin2bn(kPrime, sizeof kPrime, nullptr));
    Bn generator(c.BN_new());
    Bn priv(c.BN_new());
    Bn pub(c.BN_new());
    if (!prime || !generator || !priv || !pub || !c.BN_set_word(generator.get(), 2)) return std::nullopt;
    if (!c.BN_priv_rand(priv.get(), 1024, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) return std::nullopt;
    if (!c.BN_mod_exp(pub.get(), generator.get(), priv.get(), prime.get(), ctx)) return std::nullopt;
    QByteArray bytes((c.BN_num_bits(pub.get()) + 7) / 8, Qt::Uninitialized);
    c.BN_bn2bin(pub.get(), reinterpret_cast<unsigned char*>(bytes.data()));
    return KeyPair{std::move(priv), bytes};
}

// The AES key both sides derive from the shared secret: HKDF-SHA256 without salt or info, the
// first 16 bytes. The shared secret enters as the prime's length in bytes; implementations
// differ on whether a secret with a leading zero byte is padded, so such a session (one in 256)
// is given up: nullopt, and the caller opens another.
std::optional<QByteArray> sessionKey(const Crypto& c, const KeyPair& mine, const QByteArray& peer, BN_CTX* ctx) {
    Bn prime(c.BN_bin2bn(kPrime, sizeof kPrime, nullptr));
    Bn theirs(c.BN_bin2bn(reinterpret_cast<const unsigned char*>(peer.constData()), int(peer.size()), nullptr));
    Bn shared(c.BN_new());
    Bn one(c.BN_new());
    if (!prime || !theirs || !shared || !one || !c.BN_set_word(one.get(), 1)) return std::nullopt;
    // A public value outside (1, p - 1) is refused: it would make the secret predictable.
    Bn limit(c.BN_dup(prime.get()));
    if (!limit || !c.BN_sub_word(limit.get(), 1)) return std::nullopt;
    if (c.BN_cmp(theirs.get(), one.get()) <= 0 || c.BN_cmp(theirs.get(), limit.get()) >= 0) return std::nullopt;
    if (!c.BN_mod_exp(shared.get(), theirs.get(), mine.priv.get(), prime.get(), ctx)) return std::nullopt;
    QByteArray ikm(sizeof kPrime, Qt::Uninitialized);
    if (c.BN_bn2binpad(shared.get(), reinterpret_cast<unsigned char*>(ikm.data()), int(ikm.size())) < 0) {
        return std::nullopt;
    }
    if (ikm.at(0) == 0) {
        ikm.fill(0);
        return std::nullopt;
    }
    const QByteArray prk =
        QMessageAuthenticationCode::hash(ikm, QByteArray(32, 0), QCryptographicHash::Sha256);
    ikm.fill(0);
    return QMessageAuthenticationCode::hash(QByteArray(1, 1), prk, QCryptographicHash::Sha256).left(16);
}

std::optional<QByteArray> decrypt(const Crypto& c, const QByteArray& key, const QByteArray& iv, const QByteArray& data) {
    if (key.size() != 16 || iv.size() != 16 || data.isEmpty() || data.size() % 16 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(c.EVP_CIPHER_CTX_new());
    if (!cipher) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (c.EVP_DecryptInit_ex(cipher.get(), c.EVP_aes_128_cbc(), nullptr, k, v) != 1) return std::nullopt;
    QByteArray plain(data.size(), Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (c.EVP_DecryptUpdate(cipher.get(), out, &n, reinterpret_cast<const unsigned char*>(data.constData()),
                          int(data.size())) != 1 ||
        c.EVP_DecryptFinal_ex(cipher.get(), out + n, &tail) != 1) {  // checks the padding
        plain.fill(0);
        return std::nullopt;
    }
    plain.truncate(n + tail);
    return plain;
}

// One blocking call to the service's object at path, waiting at most until the deadline.
std::optional<QDBusMessage> call(QDBusConnection& bus, const QString& path, const QString& interface,
                                 const QString& method, const QList<QVariant>& arguments,
                                 const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left == 0) return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, int(std::clamp<qint64>(left, 1, 60000)));
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply;
}

// The (unlocked, locked) item paths of a SearchItems answer.
std::optional<std::pair<QList<QDBusObjectPath>, QList<QDBusObjectPath>>> search(
    QDBusConnection& bus, const Attributes& attributes, const QDeadlineTimer& deadline) {
    const auto reply = call(bus, kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                            {QVariant::fromValue(attributes)}, deadline);
    if (!reply || reply->arguments().size() != 2) return std::nullopt;
    return std::pair{qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(0)),
                     qdbus_cast<QList<QDBusObjectPath>>(reply->arguments().at(1))};
}

// The encrypted secret of item: (parameters, value) of its (session, parameters, value,
// content type) structure.
std::optional<std::pair<QByteArray, QByteArray>> encryptedSecret(const QDBusMessage& reply,
                                                                 const QDBusObjectPath& item) {
    if (reply.arguments().size() != 1) return std::nullopt;
    const QVariant first = reply.arguments().at(0);
    if (!first.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument map = first.value<QDBusArgument>();
    if (map.currentSignature() != QLatin1String("a{o(oayays)}")) return std::nullopt;
    std::optional<std::pair<QByteArray, QByteArray>> found;
    map.beginMap();
    while (!map.atEnd()) {
        QDBusObjectPath path;
        QDBusObjectPath session;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        map.beginMapEntry();
        map >> path;
        map.beginStructure();
        map >> session >> parameters >> value >> contentType;
        map.endStructure();
        map.endMapEntry();
        if (path == item) found = std::pair{parameters, value};
    }
    map.endMap();
    return found;
}

}  // namespace

bool secretLookupSupported() { return true; }

void prepareSecretLookup() {
    static const bool prepared = [] {
        qDBusRegisterMetaType<Attributes>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    Q_UNUSED(prepared);
}

SecretLookup secretServiceLookup(const QString& service, const QString& key, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};

    // Any entry under the key, whatever its type: none is a definite answer.
    const Attributes entry = keychainEntryAttributes(service, key);
    const auto any = search(bus, entry, deadline);
    if (!any) return {};
    if (any->first.isEmpty() && any->second.isEmpty()) return {SecretLookup::Outcome::Absent, {}};
    // The text entry, unlocked; a locked one needs the keychain library's unlock prompt.
    Attributes text = entry;
    text.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
    const auto texts = search(bus, text, deadline);
    if (!texts || texts->first.isEmpty()) return {};
    const QDBusObjectPath item = texts->first.first();

    const Crypto* crypt = crypto();
    if (!crypt) return {};
    const Crypto& c = *crypt;
    // The library keeps per-thread state (the random generator behind the private key); this
    // worker thread outlives the look-up, so that state is handed back when the look-up ends.
    struct ThreadStop {
        const Crypto& c;
        ~ThreadStop() { c.OPENSSL_thread_stop(); }
    } threadStop{c};
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(c.BN_CTX_new());
    if (!ctx) return {};
    // A session whose shared secret starts with a zero byte is given up (see sessionKey), one in
    // 256: another session, with a key pair of its own, is opened in its place, a few times at
    // most, so that the read ahead does not fall back to the keychain library for that.
    constexpr int kSessionAttempts = 3;
    std::optional<QByteArray> aesKey;
    std::optional<std::pair<QByteArray, QByteArray>> secret;
    for (int attempt = 0; attempt < kSessionAttempts && !aesKey; ++attempt) {
        const std::optional<KeyPair> mine = makeKeyPair(c, ctx.get());
        if (!mine) return {};
        const auto opened = call(bus, kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                 {kAlgorithm, QVariant::fromValue(QDBusVariant(mine->pub))}, deadline);
        if (!opened || opened->arguments().size() != 2) return {};
        const QByteArray peer = qdbus_cast<QDBusVariant>(opened->arguments().at(0)).variant().toByteArray();
        const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened->arguments().at(1));
        if (session.path().isEmpty() || session.path() == QLatin1String("/")) return {};

        aesKey = sessionKey(c, *mine, peer, ctx.get());
        if (aesKey) {
            const auto got = call(bus, kServicePath, kServiceInterface, QStringLiteral("GetSecrets"),
                                  {QVariant::fromValue(QList<QDBusObjectPath>{item}), QVariant::fromValue(session)},
                                  deadline);
            if (got) secret = encryptedSecret(*got, item);
        }
        // The session ends either way; its answer is not waited for.
        QDBusMessage close = QDBusMessage::createMethodCall(kService, session.path(),
                                                           QStringLiteral("org.freedesktop.Secret.Session"),
                                                           QStringLiteral("Close"));
        bus.send(close);
    }
    if (!aesKey || !secret) return {};

    std::optional<QByteArray> plain = decrypt(c, *aesKey, secret->first, secret->second);
    aesKey->fill(0);
    if (!plain) return {};
    SecretLookup found{SecretLookup::Outcome::Found, QString::fromUtf8(*plain)};
    plain->fill(0);
    return found;
}

#else

bool secretLookupSupported() { return false; }

void prepareSecretLookup() {}

SecretLookup secretServiceLookup(const QString&, const QString&, std::chrono::milliseconds) { return {}; }

#endif

}  // namespace zilo::platform
