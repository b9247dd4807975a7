// The session record (token-endpoint and stored forms, expiry) and the token store over an
// in-memory secure storage.

#include "core/platform/memory_secure_storage.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "domain/json_read.h"

#include "await_task.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace zilo::auth;
using zilo::test::awaitTask;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Checks how a session is read from JSON, judged expired, written as text and cached by
// TokenStore. Session tests go through fromJson or fromStored to the fields; store tests hold the
// same MemorySecureStorage as the store, so they can count reads, make it fail and look at its
// entries. awaitTask finishes each coroutine before the next step starts. Log checks need a
// MessageCapture alive around the read. obj aborts the run on a fixture that is no object, so a
// typo there cannot pass for a rejected session.
QJsonObject obj(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) qFatal("bad fixture JSON: %s", json.constData());
    return doc.object();
}

// The expiry is counted from now(), so a negative argument gives a session already past. idToken
// and scope stay unset; storedForm adds them when it needs them.
AuthSession sessionExpiringIn(std::chrono::seconds in) {
    AuthSession s;
    s.accessToken = u"access-secret-1"_s;
    s.refreshToken = u"refresh-secret-1"_s;
    s.expiresAt = now() + in;
    return s;
}

// Collects everything written to the debug output while alive.
class MessageCapture {
public:
    // A message handler is a plain function pointer, so the lambda can capture nothing and has to
    // write to the static list. Clearing that list first drops the lines of an earlier capture,
    // which also means that two captures must not overlap.
    MessageCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines().append(text);
        });
    }
    // Puts the former handler back; without this, the output of later tests would keep going into
    // the list.
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    // The list outlives the capture, but the next capture empties it, so tests copy it into a
    // local.
    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }

private:
    QtMessageHandler previous_;
};

// Has to equal the key TokenStore writes under, since tests look up and insert entries directly.
constexpr auto kKey = "ziloid_session_v1";

}  // namespace

class AuthSessionTest : public QObject {
    Q_OBJECT

private slots:
    void fromJsonExpiry_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("seconds");
        // Missing and null both fall back to an hour, whereas 0 below is a real value and must not
        // be taken for a missing one.
        QTest::newRow("missing") << QByteArray(R"({"access_token":"a"})") << qint64(3600);
        QTest::newRow("null") << QByteArray(R"({"access_token":"a","expires_in":null})") << qint64(3600);
        QTest::newRow("zero") << QByteArray(R"({"access_token":"a","expires_in":0})") << qint64(0);
        QTest::newRow("integer") << QByteArray(R"({"access_token":"a","expires_in":120})") << qint64(120);
        // Cut, not rounded: 900 seconds, or the full 899.9, would overshoot the upper bound that
        // fromJsonExpiry sets from 899.
        QTest::newRow("real truncated") << QByteArray(R"({"access_token":"a","expires_in":899.9})") << qint64(899);
    }
    void fromJsonExpiry() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, seconds);
        // fromJson reads the clock itself, so its exact moment is unknown. Taking the time on both
        // sides gives a range: for 120, the expiry lies between before + 120 s and after + 120 s.
        const Instant before = now();
        const AuthSession session = AuthSession::fromJson(obj(json));
        const Instant after = now();
        QVERIFY(session.expiresAt >= before + std::chrono::seconds(seconds));
        QVERIFY(session.expiresAt <= after + std::chrono::seconds(seconds));
        // "expires_in": 0 is expired at once; an hour is not.
        QCOMPARE(session.isExpired(), seconds < 60);
    }

    void fromJsonFields() {
        const AuthSession s = AuthSession::fromJson(obj(
            R"({"access_token":"at","refresh_token":"rt","id_token":"it","scope":"openid email","token_type":"Bearer"})"));
        QCOMPARE(s.accessToken, u"at"_s);
        QCOMPARE(s.refreshToken, std::optional(u"rt"_s));
        QCOMPARE(s.idToken, std::optional(u"it"_s));
        QCOMPARE(s.scope, std::optional(u"openid email"_s));
        // Absent optional fields must stay empty optionals and not turn into empty strings.
        const AuthSession bare = AuthSession::fromJson(obj(R"({"access_token":"at"})"));
        QVERIFY(!bare.refreshToken && !bare.idToken && !bare.scope);
    }

    // Only the access token is required, but an optional field that is present must have the right
    // type. A number written as text, such as "3600", is refused and not converted.
    void fromJsonRejects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no access token") << QByteArray(R"({"refresh_token":"r"})");
        QTest::newRow("access token a number") << QByteArray(R"({"access_token":5})");
        QTest::newRow("expires_in a text") << QByteArray(R"({"access_token":"a","expires_in":"3600"})");
        QTest::newRow("refresh token a number") << QByteArray(R"({"access_token":"a","refresh_token":1})");
        QTest::newRow("scope a list") << QByteArray(R"({"access_token":"a","scope":["openid"]})");
    }
    void fromJsonRejects() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(zilo::domain::ParseError, AuthSession::fromJson(obj(json)));
    }

    void isExpiredAroundTheMinute_data() {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("expired");
        // A session counts as expired a minute early. The rows stand on either side of that limit
        // and leave out 60 itself, because the clock moves on between building the session and
        // asking it. 61 leaves one second for that.
        QTest::newRow("59 s left") << 59 << true;
        QTest::newRow("61 s left") << 61 << false;
        QTest::newRow("already past") << -5 << true;
        QTest::newRow("an hour left") << 3600 << false;
    }
    void isExpiredAroundTheMinute() {
        QFETCH(int, secondsLeft);
        QFETCH(bool, expired);
        QCOMPARE(sessionExpiringIn(std::chrono::seconds(secondsLeft)).isExpired(), expired);
    }

    // The keys are listed in the order the text must have, which is not alphabetical. In the first
    // row id_token and scope are unset and must be left out, not written as null.
    void storedForm_data() {
        QTest::addColumn<bool>("withOptional");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("refresh token only")
            << false << QStringList{u"access_token"_s, u"refresh_token"_s, u"expires_at"_s};
        QTest::newRow("everything") << true
                                    << QStringList{u"access_token"_s, u"refresh_token"_s, u"id_token"_s, u"scope"_s,
                                                   u"expires_at"_s};
    }
    void storedForm() {
        QFETCH(bool, withOptional);
        QFETCH(QStringList, keys);
        AuthSession s = sessionExpiringIn(1h);
        if (withOptional) {
            s.idToken = u"id"_s;
            s.scope = u"openid profile"_s;
        }
        // QJsonObject returns its keys sorted, so a sorted copy is compared, while the original
        // list keeps the order for the text check. Comparing whole lists also catches an extra
        // key.
        QStringList sorted = keys;
        sorted.sort();
        QCOMPARE(s.toJson().keys(), sorted);
        // The text keeps the documented order, and reads back to the same session.
        const QByteArray text = s.toJsonText();
        // indexOf gives -1 for a key that is not found, and -1 > -1 is false, so even a missing
        // first key fails.
        qsizetype last = -1;
        for (const QString& key : keys) {
            // The quotes and the colon are part of the search, so neither a value nor the tail of
            // a longer key can match.
            const qsizetype at = text.indexOf('"' + key.toUtf8() + "\":");
            QVERIFY2(at > last, qPrintable(key));
            last = at;
        }
        const AuthSession back = AuthSession::fromStored(QJsonDocument::fromJson(text).object());
        QCOMPARE(back.accessToken, s.accessToken);
        QCOMPARE(back.refreshToken, s.refreshToken);
        QCOMPARE(back.idToken, s.idToken);
        QCOMPARE(back.scope, s.scope);
        // Exact equality works only because the text keeps microseconds; cutting to milliseconds
        // would lose part of now().
        QVERIFY(back.expiresAt == s.expiresAt);
    }

    void expiresAtText_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        // 2026-03-04T05:06:07Z
        const qint64 base = 1772600767LL * 1000000;
        // A fraction is always written: three digits when the microseconds are a multiple of 1000,
        // otherwise six, padded with zeros. So 250000 gives .250, 250001 gives .250001 and 7 gives
        // .000007.
        QTest::newRow("whole second") << base << u"2026-03-04T05:06:07.000Z"_s;
        QTest::newRow("milliseconds") << base + 250000 << u"2026-03-04T05:06:07.250Z"_s;
        QTest::newRow("microseconds") << base + 250001 << u"2026-03-04T05:06:07.250001Z"_s;
        QTest::newRow("small microseconds") << base + 7 << u"2026-03-04T05:06:07.000007Z"_s;
    }
    void expiresAtText() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        const Instant instant{std::chrono::microseconds(micros)};
        QCOMPARE(formatInstant(instant), text);
        const auto parsed = parseInstant(text);
        // Ends the test on a failed parse, before the optional is dereferenced.
        QVERIFY(parsed);
        QCOMPARE(parsed->time_since_epoch().count(), micros);
    }

    void fromStoredAcceptsOtherIsoForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        const qint64 base = 1772600767LL * 1000000;
        QTest::newRow("no fraction") << u"2026-03-04T05:06:07Z"_s << base;
        // 07:06:07.5 at +02:00 is 05:06:07.5 in UTC. The single digit means tenths of a second, so
        // it adds 500000 microseconds and not 5.
        QTest::newRow("offset") << u"2026-03-04T07:06:07.5+02:00"_s << base + 500000;
    }
    void fromStoredAcceptsOtherIsoForms() {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        QJsonObject stored{{u"access_token"_s, u"a"_s}, {u"expires_at"_s, text}};
        QCOMPARE(AuthSession::fromStored(stored).expiresAt.time_since_epoch().count(), micros);
    }

    void copyWithKeepsExpiry() {
        const AuthSession s = sessionExpiringIn(10min);
        // The expiry is a point in time and is carried over as it is; replacing a token must not
        // start a new period.
        const AuthSession replaced = s.copyWith({.refreshToken = std::optional(u"new"_s)});
        QCOMPARE(replaced.refreshToken, std::optional(u"new"_s));
        QVERIFY(replaced.expiresAt == s.expiresAt);
        QCOMPARE(replaced.accessToken, s.accessToken);
        // A field left out of the change means keep, not clear.
        const AuthSession kept = s.copyWith({});
        QCOMPARE(kept.refreshToken, s.refreshToken);
    }

    // ---- TokenStore ----

    void storeSaveReadClear() {
        auto storage = std::make_shared<zilo::platform::MemorySecureStorage>();
        TokenStore store(storage);
        QVERIFY(!awaitTask(store.read()));
        QCOMPARE(storage->reads, 1);
        QVERIFY(!awaitTask(store.read()));
        QCOMPARE(storage->reads, 2);  // nothing cached: storage is asked again

        const AuthSession s = sessionExpiringIn(1h);
        awaitTask(store.save(s));
        // The entry is exactly the text of toJsonText, so a change to that format also changes
        // what is stored.
        QCOMPARE(storage->entries.value(kKey), QString::fromUtf8(s.toJsonText()));

        // A second store over the same storage is the restart case: it reads once, then caches.
        TokenStore restarted(storage);
        // The counter already includes the reads above, so only the difference from here on
        // counts.
        const int readsBefore = storage->reads;
        const auto first = awaitTask(restarted.read());
        const auto second = awaitTask(restarted.read());
        QVERIFY(first && second);
        QCOMPARE(first->accessToken, s.accessToken);
        QVERIFY(first->expiresAt == s.expiresAt);
        QCOMPARE(storage->reads, readsBefore + 1);
        // Reads from the cache leave the cache whole, however often they happen.
        for (int i = 0; i < 3; ++i) {
            // A read that moved the session out of the cache would still succeed once and then
            // return empty tokens.
            const auto cached = awaitTask(restarted.read());
            QVERIFY(cached);
            QCOMPARE(cached->accessToken, s.accessToken);
            QCOMPARE(cached->refreshToken, s.refreshToken);
        }

        awaitTask(restarted.clear());
        QVERIFY(!storage->entries.contains(kKey));
        // Clearing the entry alone would not be enough: a session left in the cache would still be
        // returned here.
        QVERIFY(!awaitTask(restarted.read()));
    }

    void storeFailures() {
        auto storage = std::make_shared<zilo::platform::MemorySecureStorage>();
        TokenStore store(storage);
        storage->unavailable = true;
        // save fails to the caller, but the cache keeps the new session
        QVERIFY_THROWS_EXCEPTION(zilo::platform::SecureStorageError, awaitTask(store.save(sessionExpiringIn(1h))));
        // The storage is still failing, so this session can only come from the cache.
        QVERIFY(awaitTask(store.read()));
        // clear never fails
        awaitTask(store.clear());
        // The cache is emptied even though the entry could not be removed.
        QVERIFY(!store.cached());
    }

    // A store that cannot be asked (a locked keyring, none at all, no answer in time) is not an
    // unreadable entry: the read gives nothing, the entry stays, nothing is cached, and a read
    // once the store answers again finds the session, without a restart.
    void lockedStorageKeepsTheEntry() {
        auto storage = std::make_shared<zilo::platform::MemorySecureStorage>();
        const AuthSession s = sessionExpiringIn(1h);
        // Saving through a temporary store leaves the one below with an empty cache, so its read
        // has to go to the storage.
        awaitTask(TokenStore(storage).save(s));
        const QString stored = storage->entries.value(kKey);
        TokenStore store(storage);
        storage->unavailable = true;
        std::optional<AuthSession> result;
        QStringList lines;
        {
            MessageCapture capture;
            result = awaitTask(store.read());
            lines = MessageCapture::lines();
        }
        QVERIFY(!result);
        QCOMPARE(lines, QStringList{u"ZILO Mail: secure storage could not be read; the stored session is kept"_s});
        QCOMPARE(storage->entries.value(kKey), stored);
        QVERIFY(!store.cached());
        storage->unavailable = false;  // unlocked
        // The same store object asks again, so the earlier failure must not have been remembered
        // as having no session.
        const auto later = awaitTask(store.read());
        QVERIFY(later);
        QCOMPARE(later->accessToken, s.accessToken);
    }

    // Every row but the mistyped token has "secret" in its stored text, so a log line that quoted
    // that text would be caught. The description names the key and the kind of error only.
    void unreadableEntryIsDiscarded_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("description");
        QTest::newRow("not JSON") << u"access-secret-1 garbage"_s << u"the stored text is not JSON"_s;
        QTest::newRow("not an object") << u"[\"access-secret-1\"]"_s << u"the stored JSON is not an object"_s;
        QTest::newRow("no access token") << u"{\"refresh_token\":\"refresh-secret-1\",\"expires_at\":\"2026-01-01T00:00:00.000Z\"}"_s << u"\"access_token\" is not present"_s;
        QTest::newRow("access token mistyped") << u"{\"access_token\":12345,\"expires_at\":\"2026-01-01T00:00:00.000Z\"}"_s << u"\"access_token\" is not a text"_s;
        QTest::newRow("no expiry") << u"{\"access_token\":\"access-secret-1\"}"_s << u"\"expires_at\" is not present"_s;
        // Here the token text sits inside the bad date itself, so quoting just the rejected value
        // would fail too.
        QTest::newRow("unparseable expiry")
            << u"{\"access_token\":\"access-secret-1\",\"expires_at\":\"tomorrow access-secret-1\"}"_s
            << u"\"expires_at\" is not an ISO-8601 date and time"_s;
    }
    void unreadableEntryIsDiscarded() {
        QFETCH(QString, stored);
        QFETCH(QString, description);
        auto storage = std::make_shared<zilo::platform::MemorySecureStorage>();
        // Written past save, which could not produce such text.
        storage->entries.insert(kKey, stored);
        TokenStore subject(storage);

        std::optional<AuthSession> result;
        QStringList lines;
        {
            MessageCapture capture;
            result = awaitTask(subject.read());
            lines = MessageCapture::lines();
        }
        QVERIFY(!result);
        QCOMPARE(lines, QStringList{u"ZILO Mail: discarding unreadable session ("_s + description + u")"_s});
        // The comparison above has ended the test unless there is exactly one line, so first() has
        // something to return.
        QVERIFY(!lines.first().contains(u"secret"_s));
        // Unlike with a locked storage, the entry is removed, so the next read finds nothing
        // instead of failing on the same text again.
        QVERIFY(!storage->entries.contains(kKey));
        QVERIFY(!subject.cached());
    }
};

QTEST_GUILESS_MAIN(AuthSessionTest)
#include "tst_auth_session.moc"
