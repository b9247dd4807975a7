// Importing mail into zilo-devserver: an .eml file, an mbox file and a Maildir folder.
#include "devserver_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QtTest>

using namespace devtest;

// Writes sample mail in each supported format to a temporary directory, starts a server that
// imports it all into one folder, and reads the result back through the mail API. The samples
// carry their own traps, such as encoded headers, quoted lines, status flags and active HTML, and
// the checks look for each one's effect. The server is then stopped and started with the same
// sources to show that a repeated import adds nothing. The temporary directory must therefore
// outlive both starts.
class TestDevserverImport : public QObject {
    Q_OBJECT

    static void write(const QString &path, const QByteArray &data) {
        // Creates the parent directories too, which is how the Maildir cur and new folders come
        // into being. The bytes are written without newline translation, so each sample keeps its
        // own CRLF or LF endings.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

private Q_SLOTS:
    void importsEveryFormat() {
        QTemporaryDir source;
        const QString eml = source.filePath(QStringLiteral("one.eml"));
        // Covers three decodings in one message: a sender name in Q encoding, a subject in B
        // encoding, and a quoted-printable body in ISO-8859-1. In that body =F6 is a single byte
        // for ö, while the UTF-8 name needs two bytes, =C3=BC, for ü.
        write(eml, "From: =?UTF-8?Q?J=C3=BCrgen?= <juergen@example.de>\r\nTo: demo@zilo.test\r\n"
                   "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\nDate: Mon, 02 Mar 2026 10:00:00 +0100\r\n"
                   "Message-ID: <one@example.de>\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\nSch=F6ne Gr=FC=DFe\r\n");
        write(source.filePath(QStringLiteral("html.eml")),
              "From: News <news@example.com>\r\nTo: demo@zilo.test\r\nSubject: Scripted\r\nMessage-ID: <h1@example.com>\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
              "<p onclick=\"steal()\">Hi</p><script>alert(1)</script><img src=\"https://tracker.example/p.gif\" onerror=\"x()\">\r\n");
        const QString mbox = source.filePath(QStringLiteral("archive.mbox"));
        // A line starting with "From " opens a new message, so body lines that start that way are
        // stored with a leading ">". The first message is marked read by "Status: RO" and flagged
        // by "X-Status: F"; the second has no status lines and must arrive unread.
        write(mbox, "From alice@example.com Mon Mar  2 10:00:00 2026\n"
                    "From: Alice <alice@example.com>\nTo: demo@zilo.test\nSubject: First in mbox\n"
                    "Date: Mon, 02 Mar 2026 11:00:00 +0000\nMessage-ID: <m1@example.com>\nStatus: RO\nX-Status: F\n\n"
                    "Hello\n>From the start, this line was quoted.\n\n"
                    "From bob@example.com Tue Mar  3 10:00:00 2026\n"
                    "From: Bob <bob@example.com>\nTo: demo@zilo.test\nSubject: Second in mbox\n"
                    "Date: Tue, 03 Mar 2026 11:00:00 +0000\nMessage-ID: <m2@example.com>\n\nUnread one.\n");
        const QString maildir = source.filePath(QStringLiteral("Maildir"));
        // Maildir keeps flags in the file name after ":2,", where F means flagged and S seen.
        // Files in new/ carry no flags and count as unread, and T marks a trashed message, which
        // the import must leave out.
        write(maildir + QStringLiteral("/cur/1700000000.1.host:2,FS"),
              "From: Carol <carol@example.com>\nTo: demo@zilo.test\nSubject: Maildir seen\nMessage-ID: <d1@example.com>\n\nseen and flagged\n");
        write(maildir + QStringLiteral("/new/1700000001.2.host"),
              "From: Dan <dan@example.com>\nTo: demo@zilo.test\nSubject: Maildir new\nMessage-ID: <d2@example.com>\n\nnew\n");
        write(maildir + QStringLiteral("/cur/1700000002.3.host:2,ST"),
              "From: Eve <eve@example.com>\nSubject: Maildir trashed\n\nleft out\n");

        DevServer server;
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("none"), QStringLiteral("--auto-approve"),
                              QStringLiteral("demo@zilo.test"), QStringLiteral("--import"), eml, QStringLiteral("--import"),
                              source.filePath(QStringLiteral("html.eml")), QStringLiteral("--import"),
                              mbox, QStringLiteral("--import"), maildir, QStringLiteral("--import-folder"),
                              QStringLiteral("Archive")}));
        const QString token = server.accessToken();
        const QJsonObject page = server.api("GET", QStringLiteral("/messages?folder=Archive&limit=50&offset=0"), token).json();
        // Two .eml files, two mbox messages and two Maildir messages make six; the trashed one
        // isn't counted. As only two are unread, the .eml messages must have been imported as
        // read.
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 6);
        QCOMPARE(page.value(QStringLiteral("unread")).toInt(), 2);  // the second mbox message and Maildir new/
        QHash<QString, QJsonObject> bySubject;
        // Keyed by subject, so the samples need distinct subjects: a repeated one would replace
        // the earlier entry. Looking up a missing subject with [] gives an empty object, and the
        // comparison then fails on an empty value.
        for (const QJsonValue &v : page.value(QStringLiteral("messages")).toArray())
            bySubject.insert(v.toObject().value(QStringLiteral("subject")).toString(), v.toObject());
        QVERIFY(bySubject.contains(QStringLiteral("Grüße aus Köln")));
        QCOMPARE(bySubject[QStringLiteral("Grüße aus Köln")].value(QStringLiteral("from")).toArray().at(0).toObject()
                     .value(QStringLiteral("name")).toString(), QStringLiteral("Jürgen"));
        // The sender's +01:00 offset is kept instead of being converted to UTC.
        QCOMPARE(bySubject[QStringLiteral("Grüße aus Köln")].value(QStringLiteral("date")).toString(), QStringLiteral("2026-03-02T10:00:00+01:00"));
        QCOMPARE(bySubject[QStringLiteral("First in mbox")].value(QStringLiteral("flagged")).toBool(), true);
        QCOMPARE(bySubject[QStringLiteral("First in mbox")].value(QStringLiteral("seen")).toBool(), true);
        QCOMPARE(bySubject[QStringLiteral("Second in mbox")].value(QStringLiteral("seen")).toBool(), false);
        QCOMPARE(bySubject[QStringLiteral("Maildir seen")].value(QStringLiteral("flagged")).toBool(), true);
        QVERIFY(!bySubject.contains(QStringLiteral("Maildir trashed")));

        const qint64 uid = bySubject[QStringLiteral("First in mbox")].value(QStringLiteral("uid")).toInteger();
        const QJsonObject first = server.api("GET", QStringLiteral("/messages/Archive/%1").arg(uid), token).json();
        // The newline directly before "From" proves that the quoting ">" was removed; had it
        // stayed, it would stand between the two.
        QVERIFY(first.value(QStringLiteral("text")).toString().contains(QStringLiteral("\nFrom the start")));
        const qint64 emlUid = bySubject[QStringLiteral("Grüße aus Köln")].value(QStringLiteral("uid")).toInteger();
        QCOMPARE(server.api("GET", QStringLiteral("/messages/Archive/%1").arg(emlUid), token).json()
                     .value(QStringLiteral("text")).toString().trimmed(), QStringLiteral("Schöne Grüße"));
        // HTML comes without scripts or event handlers; the tracker picture is withheld.
        const qint64 htmlUid = bySubject[QStringLiteral("Scripted")].value(QStringLiteral("uid")).toInteger();
        const QJsonObject scripted = server.api("GET", QStringLiteral("/messages/Archive/%1").arg(htmlUid), token).json();
        const QString html = scripted.value(QStringLiteral("html")).toString();
        QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("onclick"), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("onerror"), Qt::CaseInsensitive));
        QVERIFY(!html.contains(QStringLiteral("tracker.example")));
        // The sample holds exactly one remote picture. Its address must be gone from the HTML, but
        // the count still tells the reader that something was withheld.
        QCOMPARE(scripted.value(QStringLiteral("blockedImages")).toInt(), 1);
        // The plain text comes from the HTML body and must not contain the script's source, only
        // the visible word.
        QCOMPARE(scripted.value(QStringLiteral("text")).toString(), QStringLiteral("Hi"));

        // Importing the same sources again adds nothing.
        server.stop();
        // The same server object is started again with the same arguments. A total of 6 shows that
        // the messages were recognised; importing them twice would give 12.
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("none"), QStringLiteral("--auto-approve"),
                              QStringLiteral("demo@zilo.test"), QStringLiteral("--import"), eml, QStringLiteral("--import"),
                              source.filePath(QStringLiteral("html.eml")), QStringLiteral("--import"),
                              mbox, QStringLiteral("--import"), maildir, QStringLiteral("--import-folder"),
                              QStringLiteral("Archive")}));
        // The restarted server is given a fresh sign-in instead of the token from before the stop.
        const QString again = server.accessToken();
        QCOMPARE(server.api("GET", QStringLiteral("/messages?folder=Archive&limit=50&offset=0"), again).json()
                     .value(QStringLiteral("total")).toInt(), 6);
        // Imported people become contact suggestions.
        QCOMPARE(server.api("GET", QStringLiteral("/contacts/suggest?q=alice&limit=8"), again).json()
                     .value(QStringLiteral("contacts")).toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDevserverImport)
#include "tst_devserver_import.moc"
