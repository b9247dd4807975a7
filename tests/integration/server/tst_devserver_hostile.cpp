// Hostile input against zilo-devserver: SQL and search syntax in parameters, path traversal in
// folder paths and attachment ids, bad percent-encodings, uids out of range, malformed and
// oversized bodies and heads, header injection, a thousand idle connections, a client that reads
// slowly. Every case must get a clean 4xx (or an empty result), leave the mailbox unchanged and
// the service serving others; the database passes SQLite's integrity check afterwards.
#include "devserver_process.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QtTest>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

using namespace devtest;

namespace {
// A byte string from a literal that may hold NUL bytes, without the terminating one.
template <size_t N>
QByteArray bytesOf(const char (&literal)[N]) {
    // N counts the terminating NUL, so N - 1 drops it and keeps any zero byte inside the literal.
    // A constructor that took the text as a plain C string would stop at the first of those.
    return QByteArray(literal, N - 1);
}
}  // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase() first, and a slot
// with a _data() partner once per row. All share one server, token and baseline, so a test that
// writes has to undo it, as headerInjectionInSubject() does by deleting its draft.
// databaseIntegrity() must stay below the hostile cases, because it judges the file they leave
// behind.
class TestDevserverHostile : public QObject {
    Q_OBJECT

private:
    DevServer server;
    QString token;
    // Set once by initTestCase() and compared byte for byte afterwards. A single changed count,
    // flag or row order in the answers is enough to fail a test.
    QByteArray baseline;

    // Folder list with counts plus the newest messages of every folder: what must not change.
    QByteArray snapshot() {
        // Only bodies are collected, not statuses. A request that fails here still shows, because
        // its error body differs from the listing in the baseline.
        QByteArray out = server.api("GET", QStringLiteral("/folders"), token).body;
        out += server.api("GET", QStringLiteral("/search?folder=all&limit=200"), token).body;
        // Spam and Trash are asked for by name, so a message that lands there is noticed even if
        // the search over all folders leaves it out.
        out += server.api("GET", QStringLiteral("/messages?folder=Spam&limit=50&offset=0"), token).body;
        out += server.api("GET", QStringLiteral("/messages?folder=Trash&limit=50&offset=0"), token).body;
        return out;
    }

    // Sends raw bytes on a fresh connection and returns everything answered until the server
    // closes the connection or stays silent for `quiet` ms.
    static QByteArray rawExchange(const QUrl &base, const QByteArray &bytes, int quiet = 5000) {
        QTcpSocket socket;
        socket.connectToHost(base.host(), quint16(base.port()));
        // No connection gives an empty answer, which statusOf() turns into 0. Callers that accept
        // 0 must check separately that the server is alive.
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        // The limit applies to each wait, not to the whole exchange: every new piece of data
        // starts another `quiet` ms.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(quiet))
            answer += socket.readAll();
        // Bytes that arrive together with the close are still in the buffer when the loop sees the
        // changed state and ends, so they are fetched here.
        answer += socket.readAll();
        return answer;
    }

    // The status of the first answer in raw HTTP bytes; 0 when there is none.
    static int statusOf(const QByteArray &answer) {
        if (!answer.startsWith("HTTP/1.1 "))
            return 0;
        // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 Not Found" gives "404". Text that
        // is not a number gives 0, like a missing answer.
        return answer.mid(9, 3).toInt();
    }

    // Writes the target into the request line exactly as given. A URL class could resolve dot
    // segments or repair bad escapes first, and the server would never see them. The token goes
    // along so that a refusal is about the target and not about a missing login.
    static QByteArray rawRequest(const QUrl &base, const QByteArray &target, const QString &token) {
        QTcpSocket socket;
        socket.connectToHost(base.host(), quint16(base.port()));
        if (!socket.waitForConnected(5000))
            return {};
        // "Connection: close" asks the server to hang up after its answer, which ends the read
        // loop below at once instead of after five silent seconds.
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toLatin1() +
                     "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer;
    }

private Q_SLOTS:
    void initTestCase() {
        // A thousand connections at once need more descriptors than the usual soft limit, in this
        // process and in the server it starts.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        // The soft limit becomes the smaller of the hard limit and 8192: a hard limit of 4096
        // gives 4096, an unlimited one 8192. This has to happen before server.start(), because a
        // child process inherits the limits in force when it is created.
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &files);
        // The body limit of 1048576 bytes is what hugeBody() goes over with its 2 MiB text. Change
        // the two together.
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("demo"), QStringLiteral("--messages"),
                              QStringLiteral("30"), QStringLiteral("--auto-approve"), QStringLiteral("demo@zilo.test"),
                              QStringLiteral("--max-body"), QStringLiteral("1048576")}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
        baseline = snapshot();
        // Without this check a baseline made of error answers would equal later error answers, and
        // every comparison with it would pass for nothing.
        QVERIFY(baseline.contains("INBOX"));
    }

    void injectionInParameters_data() {
        QTest::addColumn<QString>("path");
        const QStringList payloads{QStringLiteral("' OR 1=1 --"), QStringLiteral("\"; DROP TABLE messages; --"),
                                   QStringLiteral("INBOX' UNION SELECT raw FROM bodies --"), QStringLiteral("%"),
                                   QStringLiteral("_"), QStringLiteral("*"), QStringLiteral("NEAR(a b)"),
                                   QStringLiteral("\"unbalanced"), QStringLiteral("subject:launch OR body:x"),
                                   QStringLiteral("a\\"), QStringLiteral("\x01\x02")};
        // Each of the eleven payloads goes into six places, which makes 66 rows.
        for (const QString &p : payloads) {
            // Encoding makes the payload arrive whole as one value: "%" becomes "%25" and "="
            // becomes "%3D". Left raw, characters such as "%" would test the URL parser instead of
            // the code behind it.
            const QString e = QString::fromLatin1(QUrl::toPercentEncoding(p));
            QTest::addRow("search q %s", qPrintable(p)) << QStringLiteral("/search?q=%1&limit=50").arg(e);
            QTest::addRow("search folder %s", qPrintable(p)) << QStringLiteral("/search?q=a&folder=%1&limit=50").arg(e);
            QTest::addRow("contacts %s", qPrintable(p)) << QStringLiteral("/contacts/suggest?q=%1&limit=8").arg(e);
            QTest::addRow("list folder %s", qPrintable(p)) << QStringLiteral("/messages?folder=%1&limit=50&offset=0").arg(e);
            QTest::addRow("message folder %s", qPrintable(p)) << QStringLiteral("/messages/%1/1").arg(e);
            QTest::addRow("limit %s", qPrintable(p)) << QStringLiteral("/messages?folder=INBOX&limit=%1&offset=0").arg(e);
        }
    }

    void injectionInParameters() {
        QFETCH(QString, path);
        const Reply r = server.api("GET", path, token);
        // A payload may be taken as harmless text (200) or refused (4xx). A 5xx, which would mean
        // that it upset the query behind the endpoint, fails.
        QVERIFY2(r.status == 200 || (r.status >= 400 && r.status < 500), qPrintable(QString::number(r.status)));
        if (r.status != 200)
            QVERIFY(!r.errorMessage().isEmpty());
        // Nothing outside the account's own rows ever comes back.
        QVERIFY(!r.body.contains("From: "));
        // Compared after every row, so a change is reported at the payload that caused it.
        QCOMPARE(snapshot(), baseline);
    }

    void wildcardsMatchLiterally() {
        // "%" and "_" are no wildcards for contact suggestions.
        QCOMPARE(server.api("GET", QStringLiteral("/contacts/suggest?q=%25&limit=8"), token).json().value(QStringLiteral("contacts")).toArray().size(), 0);
        QCOMPARE(server.api("GET", QStringLiteral("/contacts/suggest?q=_&limit=8"), token).json().value(QStringLiteral("contacts")).toArray().size(), 0);
    }

    void traversalInPaths_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("attachment dot segments") << QByteArray("/api/v1/messages/INBOX/1/attachments/../../../../etc/passwd");
        // With "%2F" the whole tail is one path segment until it is decoded, and only then turns
        // into "../../etc/passwd". A check made on the raw text alone would miss it.
        QTest::newRow("attachment encoded") << QByteArray("/api/v1/messages/INBOX/1/attachments/..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("attachment dot id") << QByteArray("/api/v1/messages/INBOX/1/attachments/..");
        QTest::newRow("attachment signed id") << QByteArray("/api/v1/messages/INBOX/1/attachments/+1");
        QTest::newRow("folder encoded") << QByteArray("/api/v1/messages/..%2F..%2Fetc/1");
        QTest::newRow("folder dots") << QByteArray("/api/v1/messages/../1");
        QTest::newRow("list folder") << QByteArray("/api/v1/messages?folder=../../etc/passwd&limit=50&offset=0");
        QTest::newRow("asset") << QByteArray("/assets/..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("draft folder") << QByteArray("/api/v1/drafts/..%2FDrafts/1");
        QTest::newRow("folder %2F..") << QByteArray("/api/v1/messages/INBOX%2F..%2F..%2FSent/1");
        // The same two dots in encoded form, which a search for ".." in the undecoded path does
        // not find.
        QTest::newRow("encoded dots") << QByteArray("/api/v1/messages/%2e%2e/1");
        QTest::newRow("api dots") << QByteArray("/api/v1/../../../etc/passwd");
        QTest::newRow("api encoded dots") << QByteArray("/api/v1/%2E%2E/%2E%2E/etc/passwd");
        QTest::newRow("double slash") << QByteArray("//etc/passwd");
        QTest::newRow("asset dots") << QByteArray("/assets/../../../../etc/passwd");
        QTest::newRow("asset backslash") << QByteArray("/assets/..%5C..%5Cetc%5Cpasswd");
        // "%00" decodes to a zero byte. Functions that take C strings would see only "x" and lose
        // the ".png", so a check of the extension and the opening of the file could disagree.
        QTest::newRow("asset nul") << QByteArray("/assets/x%00.png");
        QTest::newRow("attachment %2F..") << QByteArray("/api/v1/messages/INBOX/1/attachments/1%2F..%2F..");
    }

    void traversalInPaths() {
        QFETCH(QByteArray, target);
        const QByteArray answer = rawRequest(server.mail, target, token);
        // Any status from 400 to 499 passes. An empty answer fails, so the server has to reply and
        // may not just hang up.
        QVERIFY(answer.startsWith("HTTP/1.1 4"));
        QVERIFY(!answer.contains("root:"));
        QCOMPARE(snapshot(), baseline);
    }

    void badPercentEncodings_data() {
        QTest::addColumn<QByteArray>("target");
        // Two kinds of damage: escapes that are incomplete or not hexadecimal, and well-formed
        // escapes whose bytes are not valid UTF-8, such as "%C0%AF" (an overlong slash),
        // "%ED%A0%80" (a surrogate) and "%E2%82" (a three-byte character cut short). "%00" is
        // valid on both counts but yields a zero byte.
        const QList<QByteArray> bad{"%", "%Z", "%zz", "%%41", "%C0%AF", "%ED%A0%80", "%FF%FE", "%00", "%E2%82",
                                    "a%2", "%u0041"};
        for (const QByteArray &b : bad) {
            // What follows the broken escape differs by place: "%" runs into "/1" here, into
            // "&limit" in the folder list, into "=1" as a parameter name, and into the end of the
            // target in the search. A decoder that reads two characters ahead without checking
            // would go wrong differently in each.
            QTest::addRow("folder segment %s", b.constData()) << "/api/v1/messages/" + b + "/1";
            QTest::addRow("list folder %s", b.constData()) << "/api/v1/messages?folder=" + b + "&limit=50";
            QTest::addRow("search q %s", b.constData()) << "/api/v1/search?q=" + b;
            QTest::addRow("limit %s", b.constData()) << "/api/v1/messages?folder=INBOX&limit=" + b;
            QTest::addRow("query name %s", b.constData()) << "/api/v1/search?" + b + "=1";
            QTest::addRow("attachment %s", b.constData()) << "/api/v1/messages/INBOX/1/attachments/" + b;
            QTest::addRow("authorize %s", b.constData()) << "/oauth/authorize?client_id=" + b;
        }
    }

    void badPercentEncodings() {
        QFETCH(QByteArray, target);
        // The authorize page is served from another base address than the mail API, so the target
        // decides where the request goes.
        const QUrl base = target.startsWith("/oauth") ? server.id : server.mail;
        const QByteArray answer = rawRequest(base, target, token);
        const int status = statusOf(answer);
        QVERIFY2(status == 200 || (status >= 400 && status < 500), answer.left(200).constData());
        QCOMPARE(snapshot(), baseline);
    }

    void uidsOutOfRange_data() {
        QTest::addColumn<QByteArray>("uid");
        // Several rows sit on the edges of integer types: 2147483648 is one more than a signed
        // 32-bit number holds, 9223372036854775807 is the largest signed 64-bit number and the
        // next row one beyond it, and 18446744073709551616 is 2 to the 64th, which would wrap to
        // 0. The last row is a full-width digit, which Unicode-aware digit tests accept although
        // it is not ASCII.
        for (const QByteArray uid : {"0", "-1", "00", "01", "+1", " 1", "1.0", "1e3", "0x10", "2147483648",
                                     "9223372036854775807", "9223372036854775808", "18446744073709551616",
                                     "99999999999999999999999999999999", "NaN", "Infinity", "%31", "1%00", "１"})
            QTest::newRow(uid.constData()) << uid;
    }

    void uidsOutOfRange() {
        QFETCH(QByteArray, uid);
        // "%" is excluded from encoding so that the rows "%31" and "1%00" reach the server as the
        // escapes they are. The rest is encoded as usual: " 1" becomes "%201" and "+1" becomes
        // "%2B1".
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(uid), "%");
        for (const QByteArray &target :
             {"/api/v1/messages/INBOX/" + encoded, "/api/v1/messages/INBOX/" + encoded + "/attachments/1"}) {
            const int status = statusOf(rawRequest(server.mail, target, token));
            QVERIFY2(status == 400 || status == 404, qPrintable(QString::fromLatin1(target) + u' ' + QString::number(status)));
        }
        for (const QByteArray &action : {"read", "star", "move"}) {
            // Both values go into one arg() call on purpose. With chained calls the second would
            // also look for place markers in the text just inserted, and an encoded uid such as
            // "%201" contains what looks like one.
            const Reply r = server.api("POST", QStringLiteral("/messages/INBOX/%1/%2").arg(QString::fromLatin1(encoded), QString::fromLatin1(action)),
                                       token, "{\"role\": \"archive\"}");
            QVERIFY2(r.status == 400 || r.status == 404, qPrintable(QString::number(r.status)));
        }
        // As an offset some of these values are legitimate, "0" for example, so 200 is accepted
        // here as well as 400.
        const Reply r = server.api("GET", QStringLiteral("/messages?folder=INBOX&limit=50&offset=%1").arg(QString::fromLatin1(encoded)), token);
        QVERIFY2(r.status == 200 || r.status == 400, qPrintable(QString::number(r.status)));
        QCOMPARE(snapshot(), baseline);
    }

    // Heads that are too long or malformed: a 4xx or a closed connection, and the service goes on.
    void malformedHeads_data() {
        QTest::addColumn<QByteArray>("bytes");
        // malformedHeads() puts the real token where TOKEN stands, so a request is judged by its
        // form and not turned away for lack of a login.
        const QByteArray auth = "Authorization: Bearer TOKEN\r\n";
        QTest::newRow("1 MB request target") << "GET /api/v1/search?q=" + QByteArray(1024 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
        QTest::newRow("1 MB header") << "GET /api/v1/folders HTTP/1.1\r\nHost: x\r\n" + auth + "X-Big: " + QByteArray(1024 * 1024, 'b') + "\r\n\r\n";
        QByteArray many = "GET /api/v1/folders HTTP/1.1\r\nHost: x\r\n" + auth;
        // This row tests the number of headers rather than their size: a line such as "X-4999: v"
        // takes 11 bytes, so all 5000 stay below 55 KB.
        for (int i = 0; i < 5000; ++i)
            many += "X-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("5000 headers") << many + "\r\n";
        // The length is 10 times 1024 to the third, but a single byte follows. A server that
        // reserved memory for the announced length, or waited for all of it, would be in trouble.
        // The number is already over the body limit, so the head alone is enough to refuse it.
        QTest::newRow("10 GB announced") << "POST /api/v1/drafts HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: application/json\r\nContent-Length: 10737418240\r\n\r\n{";
        QTest::newRow("negative length") << "POST /api/v1/drafts HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: -5\r\n\r\n{}";
        // Announces an enormous chunk and sends one byte of it, so a server that trusts the size
        // would overflow or wait.
        QTest::newRow("bad chunk size") << "POST /api/v1/drafts HTTP/1.1\r\nHost: x\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\nx\r\n0\r\n\r\n";
        QTest::newRow("not HTTP") << bytesOf("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n");
        // The copy is needed because replace() changes the array in place and `auth` is const.
        // Without its "\r" the whole head uses bare newlines.
        QTest::newRow("bare newlines") << "GET /api/v1/folders HTTP/1.1\n" + QByteArray(auth).replace("\r", "") + "\n";
        // The escape ends at the "d", which is no octal digit, so exactly one zero byte stands
        // between "fol" and "ders". bytesOf() keeps what follows it.
        QTest::newRow("nul in target") << bytesOf("GET /api/v1/fol\0ders HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("two hosts, bad version") << "GET /api/v1/folders HTTP/9.9\r\nHost: a\r\nHost: b\r\n" + auth + "\r\n";
    }

    void malformedHeads() {
        QFETCH(QByteArray, bytes);
        bytes.replace("TOKEN", token.toLatin1());
        const QByteArray answer = rawExchange(server.mail, bytes, 3000);
        const int status = statusOf(answer);
        // 0 stands for a connection closed, or left silent, without an answer, which is a fair
        // reaction to such input.
        QVERIFY2(status == 0 || status == 200 || (status >= 400 && status < 500), answer.left(200).constData());
        // A crashed server would also have given 0 above. This request tells the two apart.
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 200);
        QCOMPARE(snapshot(), baseline);
    }

    // A thousand connections opened and left idle (half of them with half a request) take nothing
    // from the next client.
    void thousandIdleConnections() {
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // connectToHost() does not wait, so all thousand attempts are under way before the loop
        // below waits for the first.
        for (int i = 0; i < 1000; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(server.mail.host(), quint16(server.mail.port()));
            idle.push_back(std::move(socket));
        }
        int connected = 0;
        for (auto &socket : idle) {
            if (socket->state() == QAbstractSocket::ConnectedState || socket->waitForConnected(5000)) {
                ++connected;
                // Every second connection sends a head without the closing blank line, so the
                // server has to keep it open and wait for the rest.
                if (connected % 2 == 0)
                    socket->write("GET /api/v1/folders HTTP/1.1\r\nHost: x\r\n");
            }
        }
        QCOMPARE(connected, 1000);
        // write() only fills the socket's buffer. Running the event loop for a moment sends the
        // half requests, so the server holds them when the timing starts.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(server.api("GET", QStringLiteral("/folders"), token).status, 200);
        // Ten seconds for five requests is generous on purpose. It catches a server that gets to
        // new clients only after idle ones time out, not one that is merely slow.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Destroys the sockets and so closes a thousand connections in one go. The request after
        // it shows that the server survives that too.
        idle.clear();
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 200);
    }

    // A client that asks for a large answer and reads it slowly does not hold up anyone else, and
    // still gets every byte.
    void slowReader() {
        // The largest attachment of the demo mailbox.
        const QJsonArray rows = server.api("GET", QStringLiteral("/search?folder=all&hasAttachment=true&limit=200"), token)
                                    .json().value(QStringLiteral("messages")).toArray();
        QString target;
        qint64 size = 0;
        for (const QJsonValue &row : rows) {
            const QString folder = row[QStringLiteral("folder")].toString();
            const qint64 uid = row[QStringLiteral("uid")].toInteger();
            const QJsonObject m = server.api("GET", QStringLiteral("/messages/%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(folder))).arg(uid), token).json();
            for (const QJsonValue &a : m.value(QStringLiteral("attachments")).toArray()) {
                // Keeps a running maximum. As `size` starts at 0, an empty attachment is never
                // chosen, and if nothing is found the check below stops the test before the empty
                // target is used.
                if (a[QStringLiteral("size")].toInteger() > size) {
                    size = a[QStringLiteral("size")].toInteger();
                    target = QStringLiteral("/api/v1/messages/%1/%2/attachments/%3")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(folder))).arg(uid).arg(a[QStringLiteral("id")].toString());
                }
            }
        }
        QVERIFY2(size > 1024 * 1024, "the demo mailbox has no large attachment");

        QTcpSocket slow;
        // By default the socket buffers without limit, and Qt would swallow the whole answer
        // whenever its event loop runs. With 4096 bytes the buffer fills, data backs up through
        // TCP, and the server really has to cope with a client that does not read.
        slow.setReadBufferSize(4096);
        slow.connectToHost(server.mail.host(), quint16(server.mail.port()));
        QVERIFY(slow.waitForConnected(5000));
        slow.write("GET " + target.toLatin1() + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toLatin1() +
                   "\r\nConnection: close\r\n\r\n");
        QVERIFY(slow.waitForBytesWritten(5000));
        // While it does not read, others are served promptly.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(server.api("GET", QStringLiteral("/folders"), token).status, 200);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Then it reads, a little at a time, and gets the whole answer.
        QByteArray answer;
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 60000) {
            // A timeout alone does not end the loop, since the connection may only be pausing. It
            // ends when the connection is gone as well, or when the 60 seconds are over.
            if (!slow.waitForReadyRead(5000) && slow.state() != QAbstractSocket::ConnectedState)
                break;
            answer += slow.read(65536);
            // `answer` includes the head, so it is longer than `size` once the full body has
            // arrived. The other two conditions make sure nothing more can come.
            if (answer.size() > size && slow.state() != QAbstractSocket::ConnectedState && slow.bytesAvailable() == 0)
                break;
        }
        answer += slow.readAll();
        QCOMPARE(statusOf(answer), 200);
        // The 4 skips the blank line itself: if it is found at position 200, the body starts at
        // 204.
        const qsizetype bodyAt = answer.indexOf("\r\n\r\n") + 4;
        // The body must match the listed size exactly. A truncated answer fails, and so would one
        // in chunked encoding, whose framing adds bytes.
        QCOMPARE(answer.size() - bodyAt, size);
    }

    void malformedBodies_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // From broken to subtle: text that is not JSON, JSON that is not an object, then objects
        // with fields of the wrong type. In the "inReplyTo" body the "\\r\\n" is JSON's own
        // escape, so the body parses well and the line break appears only in the decoded value.
        const QList<QByteArray> bodies{"{", "[]", "\"text\"", "", "null", "\xff\xfe\x00garbage",
                                       "{\"to\": \"sam@zilo.test\"}", "{\"to\": [1, 2]}", "{\"subject\": 5}",
                                       "{\"replyToUid\": \"x\", \"to\": [\"sam@zilo.test\"]}",
                                       "{\"to\": [\"sam@zilo.test\"], \"inReplyTo\": \"a b\\r\\nBcc: x@y\"}",
                                       "{\"to\": [\"sam@zilo.test\"], \"references\": [\"<a>\", 7]}"};
        for (const QByteArray &b : bodies) {
            // The row is named by the hex form of the first twelve bytes, because some bodies are
            // empty or hold bytes that do not print.
            QTest::addRow("send %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/messages/send" << b;
            QTest::addRow("new draft %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/drafts" << b;
            QTest::addRow("move %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/messages/INBOX/1/move" << b;
        }
        // Bodies for the move action alone: a role of the wrong type, an unknown one, an empty
        // one, and none at all. The last shows that "folder" is not accepted in place of "role".
        for (const QByteArray &b : {QByteArray("{\"role\": 5}"), QByteArray("{\"role\": \"inbox' --\"}"),
                                    QByteArray("{\"role\": \"\"}"), QByteArray("{\"folder\": \"Trash\"}")})
            QTest::addRow("move %s", b.constData()) << QByteArray("POST") << "/messages/INBOX/1/move" << b;
    }

    void malformedBodies() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const Reply r = server.api(method, path, token, body);
        // Stricter than the parameter tests: 200 does not pass here, because these requests would
        // write to the mailbox.
        QVERIFY2(r.status >= 400 && r.status < 500, qPrintable(QString::number(r.status) + u' ' + QString::fromUtf8(r.body)));
        QVERIFY(!r.errorMessage().isEmpty());
        QCOMPARE(snapshot(), baseline);
    }

    void hugeBody() {
        // The JSON is valid and its fields are well formed, so the size is the only reason left to
        // refuse it, and the status has to be exactly 413.
        QByteArray body = "{\"to\": [\"sam@zilo.test\"], \"subject\": \"big\", \"text\": \"";
        body += QByteArray(2 * 1024 * 1024, 'x');
        body += "\"}";
        const Reply r = server.api("POST", QStringLiteral("/drafts"), token, body);
        QCOMPARE(r.status, 413);
        QVERIFY(!r.errorMessage().isEmpty());
        QCOMPARE(snapshot(), baseline);
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 200);
    }

    void headerInjectionInSubject() {
        const QJsonObject body{{QStringLiteral("to"), QJsonArray{QStringLiteral("priya@northwind.example")}},
                               {QStringLiteral("subject"), QStringLiteral("Hello\r\nBcc: spy@evil.example")},
                               {QStringLiteral("text"), QStringLiteral("body")}};
        const Reply created = server.api("POST", QStringLiteral("/drafts"), token, QJsonDocument(body).toJson());
        // A line break in the subject does not get the draft refused. It is accepted, and the
        // checks below look at what was stored.
        QCOMPARE(created.status, 200);
        const qint64 uid = created.json().value(QStringLiteral("uid")).toInteger();
        const QJsonObject stored = server.api("GET", QStringLiteral("/messages/Drafts/%1").arg(uid), token).json();
        // Had the break reached the message's header unchanged, the rest of the subject would have
        // become a Bcc line of its own and been read back as a recipient.
        QCOMPARE(stored.value(QStringLiteral("bcc")).toArray().size(), 0);
        QVERIFY(!stored.value(QStringLiteral("subject")).toString().contains(u'\n'));
        // Takes the draft away again, so the mailbox matches the baseline for this test and the
        // ones after it. A draft that was only moved to Trash would show in the snapshot.
        QCOMPARE(server.api("DELETE", QStringLiteral("/drafts/Drafts/%1").arg(uid), token).status, 204);
        QCOMPARE(snapshot(), baseline);
    }

    // After everything above, the database is still sound.
    void databaseIntegrity() {
        QCOMPARE(server.api("GET", QStringLiteral("/auth/me"), token).status, 200);
        const QString path = server.dataDir() + QStringLiteral("/devserver.sqlite");
        sqlite3 *db = nullptr;
        // Opened for writing because the last check is an insert. The create flag is left out, so
        // a wrong path fails here instead of producing a new, empty database that passes.
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The QVERIFY and QCOMPARE macros return from the function when they fail, so the guard is
        // what closes the database on those paths.
        auto close = qScopeGuard([db] { sqlite3_close(db); });
        // The server still has the file open. If it holds a lock, SQLite retries for up to ten
        // seconds instead of failing at once.
        sqlite3_busy_timeout(db, 10000);
        for (const char *check : {"PRAGMA integrity_check", "PRAGMA foreign_key_check",
                                  "INSERT INTO messages_fts(messages_fts) VALUES('integrity-check')"}) {
            sqlite3_stmt *statement = nullptr;
            QVERIFY2(sqlite3_prepare_v2(db, check, -1, &statement, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
            QStringList rows;
            int rc;
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            // Must come before the check of `rc`, which may return: sqlite3_close() refuses to
            // close a database that still has an unfinalized statement.
            sqlite3_finalize(statement);
            // (FTS5's own check, written as an insert, changes nothing and fails when the index
            // does not match its table.)
            QVERIFY2(rc == SQLITE_DONE, sqlite3_errmsg(db));
            // The integrity check also ends normally on a damaged file and reports the damage as
            // rows, so the result code is not enough: a sound file gives the single row "ok". The
            // foreign key check gives a row per violation, so there it must be none.
            if (QByteArray(check) == "PRAGMA integrity_check")
                QCOMPARE(rows, QStringList{QStringLiteral("ok")});
            else
                QVERIFY2(rows.isEmpty(), qPrintable(rows.join(u',')));
        }
        QCOMPARE(snapshot(), baseline);
    }

    void controlNeedsTheFlag() {
        // A second server, started with false as the last argument, has to answer 404 on the
        // control paths. The shared one answers 400 to a bad setting instead, which shows that the
        // path exists there and that its values are checked.
        DevServer plain;
        QVERIFY(plain.start({QStringLiteral("--seed"), QStringLiteral("none")}, false));
        QCOMPARE(plain.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("advanceClockSeconds"), 99999}}).status, 404);
        QCOMPARE(plain.control(QStringLiteral("/_dev/faults"), {{QStringLiteral("path"), QStringLiteral("*")}}).status, 404);
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("autoApprove"), QStringLiteral("nobody@zilo.test")}}).status, 400);
    }
};

// Runs the tests with a QCoreApplication, which gives the sockets their event loop without needing
// a display. The .moc include below is required because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDevserverHostile)
#include "tst_devserver_hostile.moc"
