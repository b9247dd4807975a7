// Hostile input against zilo-devserver: SQL and search syntax in parameters, path traversal in
// folder paths and attachment ids, malformed and oversized bodies, header injection. Every case must
// get a clean 4xx (or an empty result) and leave the mailbox unchanged.
#include "devserver_process.h"

#include <QJsonArray>
#include <QTcpSocket>
#include <QtTest>

using namespace devtest;

class TestDevserverHostile : public QObject {
    Q_OBJECT

private:
    DevServer server;
    QString token;
    QByteArray baseline;

    // Folder list with counts plus the newest messages of every folder: what must not change.
    QByteArray snapshot() {
        QByteArray out = server.api("GET", QStringLiteral("/folders"), token).body;
        out += server.api("GET", QStringLiteral("/search?folder=all&limit=200"), token).body;
        out += server.api("GET", QStringLiteral("/messages?folder=Spam&limit=50&offset=0"), token).body;
        out += server.api("GET", QStringLiteral("/messages?folder=Trash&limit=50&offset=0"), token).body;
        return out;
    }

    static QByteArray rawRequest(const QUrl &base, const QByteArray &target, const QString &token) {
        QTcpSocket socket;
        socket.connectToHost(base.host(), quint16(base.port()));
        if (!socket.waitForConnected(5000))
            return {};
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toLatin1() +
                     "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("demo"), QStringLiteral("--messages"),
                              QStringLiteral("30"), QStringLiteral("--auto-approve"), QStringLiteral("demo@zilo.test"),
                              QStringLiteral("--max-body"), QStringLiteral("1048576")}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
        baseline = snapshot();
        QVERIFY(baseline.contains("INBOX"));
    }

    void injectionInParameters_data() {
        QTest::addColumn<QString>("path");
        const QStringList payloads{QStringLiteral("' OR 1=1 --"), QStringLiteral("\"; DROP TABLE messages; --"),
                                   QStringLiteral("INBOX' UNION SELECT raw FROM bodies --"), QStringLiteral("%"),
                                   QStringLiteral("_"), QStringLiteral("*"), QStringLiteral("NEAR(a b)"),
                                   QStringLiteral("\"unbalanced"), QStringLiteral("subject:launch OR body:x"),
                                   QStringLiteral("a\\"), QStringLiteral("\x01\x02")};
        for (const QString &p : payloads) {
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
        QVERIFY2(r.status == 200 || (r.status >= 400 && r.status < 500), qPrintable(QString::number(r.status)));
        if (r.status != 200)
            QVERIFY(!r.errorMessage().isEmpty());
        // Nothing outside the account's own rows ever comes back.
        QVERIFY(!r.body.contains("From: "));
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
        QTest::newRow("attachment encoded") << QByteArray("/api/v1/messages/INBOX/1/attachments/..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("attachment dot id") << QByteArray("/api/v1/messages/INBOX/1/attachments/..");
        QTest::newRow("attachment signed id") << QByteArray("/api/v1/messages/INBOX/1/attachments/+1");
        QTest::newRow("folder encoded") << QByteArray("/api/v1/messages/..%2F..%2Fetc/1");
        QTest::newRow("folder dots") << QByteArray("/api/v1/messages/../1");
        QTest::newRow("list folder") << QByteArray("/api/v1/messages?folder=../../etc/passwd&limit=50&offset=0");
        QTest::newRow("asset") << QByteArray("/assets/..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("draft folder") << QByteArray("/api/v1/drafts/..%2FDrafts/1");
    }

    void traversalInPaths() {
        QFETCH(QByteArray, target);
        const QByteArray answer = rawRequest(server.mail, target, token);
        QVERIFY(answer.startsWith("HTTP/1.1 4"));
        QVERIFY(!answer.contains("root:"));
        QCOMPARE(snapshot(), baseline);
    }

    void malformedBodies_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QList<QByteArray> bodies{"{", "[]", "\"text\"", "", "null", "\xff\xfe\x00garbage",
                                       "{\"to\": \"sam@zilo.test\"}", "{\"to\": [1, 2]}", "{\"subject\": 5}",
                                       "{\"replyToUid\": \"x\", \"to\": [\"sam@zilo.test\"]}",
                                       "{\"to\": [\"sam@zilo.test\"], \"inReplyTo\": \"a b\\r\\nBcc: x@y\"}",
                                       "{\"to\": [\"sam@zilo.test\"], \"references\": [\"<a>\", 7]}"};
        for (const QByteArray &b : bodies) {
            QTest::addRow("send %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/messages/send" << b;
            QTest::addRow("new draft %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/drafts" << b;
            QTest::addRow("move %s", b.toHex().left(24).constData()) << QByteArray("POST") << "/messages/INBOX/1/move" << b;
        }
        for (const QByteArray &b : {QByteArray("{\"role\": 5}"), QByteArray("{\"role\": \"inbox' --\"}"),
                                    QByteArray("{\"role\": \"\"}"), QByteArray("{\"folder\": \"Trash\"}")})
            QTest::addRow("move %s", b.constData()) << QByteArray("POST") << "/messages/INBOX/1/move" << b;
    }

    void malformedBodies() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        const Reply r = server.api(method, path, token, body);
        QVERIFY2(r.status >= 400 && r.status < 500, qPrintable(QString::number(r.status) + u' ' + QString::fromUtf8(r.body)));
        QVERIFY(!r.errorMessage().isEmpty());
        QCOMPARE(snapshot(), baseline);
    }

    void hugeBody() {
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
        QCOMPARE(created.status, 200);
        const qint64 uid = created.json().value(QStringLiteral("uid")).toInteger();
        const QJsonObject stored = server.api("GET", QStringLiteral("/messages/Drafts/%1").arg(uid), token).json();
        QCOMPARE(stored.value(QStringLiteral("bcc")).toArray().size(), 0);
        QVERIFY(!stored.value(QStringLiteral("subject")).toString().contains(u'\n'));
        QCOMPARE(server.api("DELETE", QStringLiteral("/drafts/Drafts/%1").arg(uid), token).status, 204);
        QCOMPARE(snapshot(), baseline);
    }

    void controlNeedsTheFlag() {
        DevServer plain;
        QVERIFY(plain.start({QStringLiteral("--seed"), QStringLiteral("none")}, false));
        QCOMPARE(plain.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("advanceClockSeconds"), 99999}}).status, 404);
        QCOMPARE(plain.control(QStringLiteral("/_dev/faults"), {{QStringLiteral("path"), QStringLiteral("*")}}).status, 404);
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("autoApprove"), QStringLiteral("nobody@zilo.test")}}).status, 400);
    }
};

QTEST_GUILESS_MAIN(TestDevserverHostile)
#include "tst_devserver_hostile.moc"
