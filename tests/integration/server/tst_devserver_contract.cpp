// The mail service of zilo-devserver: the exact answer shape of every endpoint, the error body,
// paging, flags, moves, search filters, drafts and sending with local delivery.
#include "devserver_process.h"

#include <QJsonArray>
#include <QtTest>

using namespace devtest;

namespace {

// Checks that `o` has `key` of the JSON kind `kind`.
bool hasKind(const QJsonObject &o, const QString &key, QJsonValue::Type kind) {
    // QJsonObject::value() gives Undefined for a missing key and Null for an explicit null, so a
    // field sent as null fails against String, Double, Bool or Array just as a missing one does.
    return o.contains(key) && o.value(key).type() == kind;
}

// Checks one address list of a message. An empty array passes, because the loop then has nothing
// to look at; what is required is that the field is an array and that each entry is an object with
// both strings. A failed QVERIFY returns from this helper only: QtTest records the failure against
// the running test, and the caller goes on with its next statement.
void checkAddresses(const QJsonValue &v) {
    QVERIFY(v.isArray());
    for (const QJsonValue &a : v.toArray()) {
        QVERIFY(a.isObject());
        QVERIFY(hasKind(a.toObject(), QStringLiteral("address"), QJsonValue::String));
        QVERIFY(hasKind(a.toObject(), QStringLiteral("name"), QJsonValue::String));
    }
}

// Checks the fields that list rows, search hits and the full message have in common, so paging(),
// searchFilters() and fullMessage() all hold the server to the same shape. The key is passed to
// QVERIFY2 as the message, which makes a failure name the field that is missing or of the wrong
// kind.
void checkSummary(const QJsonObject &m) {
    for (const char *k : {"folder", "subject", "date", "preview", "messageId", "threadId"})
        QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::String), k);
    // QJsonValue has one numeric kind, Double, and whole numbers such as a uid report it too.
    for (const char *k : {"uid", "size"})
        QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::Double), k);
    for (const char *k : {"seen", "flagged", "answered", "draft", "hasAttachment"})
        QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::Bool), k);
    checkAddresses(m.value(QStringLiteral("from")));
    checkAddresses(m.value(QStringLiteral("to")));
    // The loop above accepts any string as the date; this line also requires it to parse as ISO
    // 8601, which the order check in paging() depends on.
    QVERIFY(QDateTime::fromString(m.value(QStringLiteral("date")).toString(), Qt::ISODate).isValid());
}

}  // namespace

// One server process and one signed-in account serve the whole class, and QtTest runs the slots in
// the order they are declared. State therefore carries over: folders() and paging() count 60
// messages in INBOX, which holds only while they run before the tests that move, delete and send
// mail. A new test that changes a folder belongs after them, or has to put the folder back as it
// was. Most changing tests read a count first and compare against it instead of using fixed
// totals.
class TestDevserverContract : public QObject {
    Q_OBJECT

private:
    // Started in initTestCase() and shared by every test, including the faults, latency and
    // sign-in settings made through control(). A test that changes one of these has to reset it
    // for the next test.
    DevServer server;
    QString token;

    // Paths are given without the API prefix: the request made by get("/folders") is the one that
    // stagedFaults() addresses as /api/v1/folders.
    Reply get(const QString &path) { return server.api("GET", path, token); }
    Reply post(const QString &path, const QJsonObject &body) {
        return server.api("POST", path, token, QJsonDocument(body).toJson());
    }
    // Finds a folder by its full path, such as "Projects/Q3 Launch". Each call fetches the list
    // again, so counts taken before and after an action can be compared. When no path matches, the
    // result is an empty object, whose total and unread read as 0.
    QJsonObject folder(const QString &path) {
        for (const QJsonValue &f : get(QStringLiteral("/folders")).json().value(QStringLiteral("folders")).toArray())
            if (f.toObject().value(QStringLiteral("path")).toString() == path)
                return f.toObject();
        return {};
    }
    // Takes a finished query string, so values with spaces or punctuation must already be
    // percent-encoded, with enc() for instance. The status is not looked at here: an error answer
    // has no "messages" and comes back as an empty array.
    QJsonArray search(const QString &query) {
        return get(QStringLiteral("/search?") + query).json().value(QStringLiteral("messages")).toArray();
    }
    // The uid of the first message of `folderPath` whose subject contains `subject`.
    qint64 uidOf(const QString &folderPath, const QString &subject) {
        // Encoding turns "Projects/Q3 Launch" into "Projects%2FQ3%20Launch". Such text must go in
        // with the last arg() of a chain, because a further arg() would take %2 or %20 for a
        // placeholder. The limit of 200 takes in the whole seeded Inbox in one request.
        const QString q = QStringLiteral("/messages?folder=%1&limit=200&offset=0").arg(QString::fromLatin1(QUrl::toPercentEncoding(folderPath)));
        // Rows arrive newest first, so when several subjects contain the text, the newest message
        // wins. After sendDeliversAndMarksAnswered(), for example, "Reminder: board meeting" also
        // matches the "Re:" copy delivered to INBOX, and that copy is the newer one.
        for (const QJsonValue &m : get(q).json().value(QStringLiteral("messages")).toArray())
            if (m.toObject().value(QStringLiteral("subject")).toString().contains(subject))
                return m.toObject().value(QStringLiteral("uid")).toInteger();
        // No match gives 0, which is why callers test for uid > 0 before they build a message path
        // from it.
        return 0;
    }
    static QString enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

private Q_SLOTS:
    // QtTest calls this once before the first test, and a failure here skips all the tests, so
    // none of them runs without a server or a token.
    void initTestCase() {
        // The 60 messages are the basis of the fixed numbers in folders() and paging(): more than
        // one page of 50, with 10 left for the second. Changing the seed size means changing those
        // numbers too.
        QVERIFY(server.start({QStringLiteral("--seed"), QStringLiteral("demo"), QStringLiteral("--messages"),
                              QStringLiteral("60"), QStringLiteral("--auto-approve"), QStringLiteral("demo@zilo.test")}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
    }

    void me() {
        const Reply r = get(QStringLiteral("/auth/me"));
        QCOMPARE(r.status, 200);
        // Compared by prefix, so a parameter after the media type, such as a charset, is accepted.
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("email")).toString(), QStringLiteral("demo@zilo.test"));
        QCOMPARE(o.value(QStringLiteral("displayName")).toString(), QStringLiteral("Alex Morgan"));
        QVERIFY(hasKind(o, QStringLiteral("subject"), QJsonValue::String));
        QCOMPARE(o.value(QStringLiteral("mailDomain")).toString(), QStringLiteral("zilo.test"));
    }

    void folders() {
        const Reply r = get(QStringLiteral("/folders"));
        QCOMPARE(r.status, 200);
        const QJsonArray list = r.json().value(QStringLiteral("folders")).toArray();
        // Roles are collected first and then checked for presence, so the order of the folders
        // doesn't matter and further folders with other roles are allowed.
        QStringList roles;
        for (const QJsonValue &v : list) {
            const QJsonObject f = v.toObject();
            for (const char *k : {"id", "name", "path", "role"})
                QVERIFY2(hasKind(f, QString::fromLatin1(k), QJsonValue::String), k);
            for (const char *k : {"total", "unread"})
                QVERIFY2(hasKind(f, QString::fromLatin1(k), QJsonValue::Double), k);
            QVERIFY(hasKind(f, QStringLiteral("selectable"), QJsonValue::Bool));
            roles << f.value(QStringLiteral("role")).toString();
        }
        for (const char *role : {"inbox", "sent", "drafts", "archive", "junk", "trash"})
            QVERIFY2(roles.contains(QString::fromLatin1(role)), role);
        QCOMPARE(folder(QStringLiteral("INBOX")).value(QStringLiteral("total")).toInt(), 60);
        // "Projects" only groups other folders and can't be opened. The same folder gives the "not
        // selectable" row of badListRequests_data() its 400.
        QCOMPARE(folder(QStringLiteral("Projects")).value(QStringLiteral("selectable")).toBool(), false);
        // The path holds the whole route, while the name is its last part only.
        QCOMPARE(folder(QStringLiteral("Projects/Q3 Launch")).value(QStringLiteral("name")).toString(), QStringLiteral("Q3 Launch"));
    }

    void paging() {
        // The unread count is reported by the folder list and by every page of messages. Reading
        // it here allows a check that the two endpoints agree without fixing the number in the
        // test.
        const QJsonObject inbox = folder(QStringLiteral("INBOX"));
        const Reply first = get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=0"));
        QCOMPARE(first.status, 200);
        const QJsonObject p1 = first.json();
        QCOMPARE(p1.value(QStringLiteral("messages")).toArray().size(), 50);
        QCOMPARE(p1.value(QStringLiteral("total")).toInt(), 60);
        QCOMPARE(p1.value(QStringLiteral("unread")).toInt(), inbox.value(QStringLiteral("unread")).toInt());
        QCOMPARE(p1.value(QStringLiteral("offset")).toInt(), 0);
        // With 60 messages, the page at offset 0 ends at row 50 and leaves 10, so hasMore is true.
        // The page at offset 50 returns those 10, ends at 60, and hasMore is false.
        QCOMPARE(p1.value(QStringLiteral("hasMore")).toBool(), true);
        const QJsonObject p2 = get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=50")).json();
        QCOMPARE(p2.value(QStringLiteral("messages")).toArray().size(), 10);
        QCOMPARE(p2.value(QStringLiteral("hasMore")).toBool(), false);
        // An offset past the end is no error but an empty page, unlike a negative or non-numeric
        // offset, which badListRequests() expects to be refused.
        QCOMPARE(get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=500")).json().value(QStringLiteral("messages")).toArray().size(), 0);
        // INBOX is not case-sensitive.
        QCOMPARE(get(QStringLiteral("/messages?folder=inbox&limit=1&offset=0")).json().value(QStringLiteral("total")).toInt(), 60);

        // Newest first across both pages, no row twice.
        QDateTime previous;
        // A set keeps each uid once, so a row that appeared on both pages would bring the final
        // size below 60.
        QSet<qint64> uids;
        QJsonArray both = p1.value(QStringLiteral("messages")).toArray();
        for (const QJsonValue &v : p2.value(QStringLiteral("messages")).toArray())
            both.append(v);
        // as_const keeps the loop on the const iterators; iterating the non-const array directly
        // could detach it and make a copy.
        for (const QJsonValue &v : std::as_const(both)) {
            const QJsonObject m = v.toObject();
            checkSummary(m);
            QCOMPARE(m.value(QStringLiteral("folder")).toString(), QStringLiteral("INBOX"));
            const QDateTime date = QDateTime::fromString(m.value(QStringLiteral("date")).toString(), Qt::ISODate);
            // The first row has no predecessor, and previous is still invalid then. Equal dates
            // pass, as messages of the same second may follow one another.
            if (previous.isValid())
                QVERIFY(date <= previous);
            previous = date;
            uids.insert(m.value(QStringLiteral("uid")).toInteger());
        }
        QCOMPARE(uids.size(), 60);
    }

    // Each row is one run of badListRequests(). The statuses follow one rule: 404 when the folder,
    // message or endpoint named doesn't exist, 400 when a parameter is missing or malformed, or
    // when the folder exists but can't list messages. That is why "Nope" gives 404 and "Projects"
    // gives 400.
    void badListRequests_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("no folder") << "/messages?limit=50&offset=0" << 400;
        QTest::newRow("unknown folder") << "/messages?folder=Nope&limit=50&offset=0" << 404;
        QTest::newRow("limit zero") << "/messages?folder=INBOX&limit=0&offset=0" << 400;
        QTest::newRow("negative offset") << "/messages?folder=INBOX&limit=50&offset=-1" << 400;
        QTest::newRow("text offset") << "/messages?folder=INBOX&limit=50&offset=ten" << 400;
        QTest::newRow("not selectable") << "/messages?folder=Projects&limit=50&offset=0" << 400;
        QTest::newRow("unknown message") << "/messages/INBOX/99999" << 404;
        QTest::newRow("uid not a number") << "/messages/INBOX/abc" << 400;
        QTest::newRow("unknown endpoint") << "/nothing" << 404;
        QTest::newRow("bad remoteImages") << "/messages/INBOX/1?remoteImages=maybe" << 400;
    }

    void badListRequests() {
        QFETCH(QString, path);
        QFETCH(int, status);
        const Reply r = get(path);
        QCOMPARE(r.status, status);
        // A refusal must also carry a readable message in its body, not just the status. The raw
        // body is printed on failure to show what came instead.
        QVERIFY2(!r.errorMessage().isEmpty(), r.body.constData());
    }

    void fullMessage() {
        const qint64 uid = uidOf(QStringLiteral("INBOX"), QStringLiteral("Q3 launch plan"));
        QVERIFY(uid > 0);
        const Reply r = get(QStringLiteral("/messages/INBOX/%1").arg(uid));
        QCOMPARE(r.status, 200);
        const QJsonObject m = r.json();
        // A full message has every summary field as well, and the checks below cover only what it
        // adds.
        checkSummary(m);
        for (const char *k : {"html", "text"})
            QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::String), k);
        for (const char *k : {"htmlWidth", "blockedImages"})
            QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::Double), k);
        for (const char *k : {"cc", "bcc", "replyTo", "attachments", "references"})
            QVERIFY2(hasKind(m, QString::fromLatin1(k), QJsonValue::Array), k);
        QVERIFY(m.value(QStringLiteral("text")).toString().contains(QStringLiteral("Sam")));
    }

    void conversationCarriesReferences() {
        // The phrase comes from the body of one message in the conversation, and enc() is needed
        // for its comma and spaces. The next line requires exactly one hit, which also makes
        // reading thread[0] valid.
        const QJsonArray thread = search(QStringLiteral("q=%1&folder=INBOX").arg(enc(QStringLiteral("Perfect, I moved the terms"))));
        QCOMPARE(thread.size(), 1);
        const QJsonObject m = get(QStringLiteral("/messages/INBOX/%1").arg(thread[0].toObject().value(QStringLiteral("uid")).toInteger())).json();
        QCOMPARE(m.value(QStringLiteral("references")).toArray().size(), 2);
        QCOMPARE(m.value(QStringLiteral("cc")).toArray().size(), 1);
        // A line break followed by "> " shows that the quoted lines of the reply keep their
        // markers and their line structure in the plain text.
        QVERIFY(m.value(QStringLiteral("text")).toString().contains(QStringLiteral("\n> ")));
    }

    // Fetches the same message twice. By default the four remote pictures are counted in
    // blockedImages and their addresses are gone from the HTML; with remoteImages=true the count
    // is 0 and the addresses are back. The test then loads one of them to show that it leads to a
    // real picture.
    void remoteImagesAreWithheld() {
        const qint64 uid = uidOf(QStringLiteral("INBOX"), QStringLiteral("Weekly Byte"));
        QVERIFY(uid > 0);
        const QJsonObject blocked = get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json();
        QCOMPARE(blocked.value(QStringLiteral("htmlWidth")).toInt(), 600);
        QCOMPARE(blocked.value(QStringLiteral("blockedImages")).toInt(), 4);
        // The address itself must be absent, not merely inactive, so that whatever renders this
        // HTML has nothing to fetch.
        QVERIFY(!blocked.value(QStringLiteral("html")).toString().contains(QStringLiteral("/assets/")));
        const QJsonObject shown = get(QStringLiteral("/messages/INBOX/%1?remoteImages=true").arg(uid)).json();
        QCOMPARE(shown.value(QStringLiteral("blockedImages")).toInt(), 0);
        const QString html = shown.value(QStringLiteral("html")).toString();
        // The port is matched as digits, as it can differ between runs, and the group captures the
        // URL without the quotes. When nothing matches, captured(1) is an empty string and the
        // prefix check below fails.
        static const QRegularExpression src(QStringLiteral("src=\"(http://127\\.0\\.0\\.1:\\d+/assets/[^\"]+)\""));
        const QString url = src.match(html).captured(1);
        QVERIFY2(url.startsWith(server.mail.toString()), qPrintable(url));
        // Sent to the full URL and without a token, in contrast to the api() calls, because an
        // image reference in HTML carries no access token.
        const Reply picture = server.send("GET", QUrl(url));
        QCOMPARE(picture.status, 200);
        QCOMPARE(picture.header("Content-Type"), QByteArray("image/png"));
        QVERIFY(picture.body.startsWith("\x89PNG"));
    }

    void inlineImagesNeedNoRequest() {
        const qint64 uid = uidOf(QStringLiteral("INBOX"), QStringLiteral("Team photo"));
        const QJsonObject m = get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json();
        const QString html = m.value(QStringLiteral("html")).toString();
        // A cid: reference points to another part of the same mail. The server has to replace it
        // with a data: URL holding the picture itself, so that displaying the message causes no
        // request.
        QVERIFY(!html.contains(QStringLiteral("cid:")));
        QVERIFY(html.contains(QStringLiteral("src=\"data:image/jpeg;base64,")));
        const QJsonArray attachments = m.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), 2);
        for (const QJsonValue &a : attachments)
            QVERIFY(a.toObject().value(QStringLiteral("inline")).toBool());
        // Both attachments are listed but marked inline, and inline parts don't count:
        // hasAttachment is false although the array has two entries.
        QCOMPARE(m.value(QStringLiteral("hasAttachment")).toBool(), false);
        QCOMPARE(m.value(QStringLiteral("blockedImages")).toInt(), 0);
    }

    // The folder path takes up one segment of /messages/{folder}/{uid}, so its own slash has to
    // travel as %2F. If the server decoded the path before splitting it, "Projects/Q3 Launch/1"
    // would fall into three segments and the folder would not be found.
    void nestedFolderPathIsOneSegment() {
        QCOMPARE(get(QStringLiteral("/messages?folder=Projects%2FQ3%20Launch&limit=50&offset=0")).json().value(QStringLiteral("total")).toInt(), 1);
        // In a query string "+" also stands for a space, so this form must name the same folder as
        // %20 does.
        QCOMPARE(get(QStringLiteral("/messages?folder=Projects%2FQ3+Launch&limit=50&offset=0")).json().value(QStringLiteral("total")).toInt(), 1);
        const Reply r = get(QStringLiteral("/messages/Projects%2FQ3%20Launch/1"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("folder")).toString(), QStringLiteral("Projects/Q3 Launch"));
        QCOMPARE(r.json().value(QStringLiteral("attachments")).toArray().at(0).toObject().value(QStringLiteral("contentType")).toString(),
                 QStringLiteral("application/zip"));
    }

    // Each row names a message by part of its subject and gives the first bytes expected of its
    // first attachment. QByteArray reads such a literal up to the first zero byte, so a signature
    // containing one would need its length passed as well. RIFF is a container used for both sound
    // and video, hence the same prefix in the last two rows.
    void attachmentsAsRawBytes_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("jpeg") << "Grüße aus München" << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("png over 5 MiB") << "Panorama" << QByteArray("\x89PNG");
        QTest::newRow("office") << "Contract draft" << QByteArray("PK\x03\x04");
        QTest::newRow("audio") << "Voice memo" << QByteArray("RIFF");
        QTest::newRow("video") << "offsite" << QByteArray("RIFF");
    }

    void attachmentsAsRawBytes() {
        QFETCH(QString, subject);
        QFETCH(QByteArray, magic);
        const qint64 uid = uidOf(QStringLiteral("INBOX"), subject);
        QVERIFY(uid > 0);
        const QJsonObject m = get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json();
        QVERIFY(m.value(QStringLiteral("hasAttachment")).toBool());
        const QJsonObject a = m.value(QStringLiteral("attachments")).toArray().at(0).toObject();
        // The attachment id comes from the message itself, so the test makes no assumption about
        // how ids are formed.
        const Reply r = get(QStringLiteral("/messages/INBOX/%1/attachments/%2").arg(uid).arg(a.value(QStringLiteral("id")).toString()));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.startsWith(magic));
        // The size in the message must be the number of decoded bytes that are downloaded. The
        // base64 form used inside mail is about a third longer, four characters for three bytes,
        // and would not match.
        QCOMPARE(qint64(r.body.size()), a.value(QStringLiteral("size")).toInteger());
        QCOMPARE(QString::fromLatin1(r.header("Content-Type")), a.value(QStringLiteral("contentType")).toString());
        // Only this row has to exceed 5 MiB, that is 5242880 bytes; it covers large downloads,
        // which the small files would not.
        if (subject == QStringLiteral("Panorama"))
            QVERIFY(r.body.size() > 5 * 1024 * 1024);
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1/attachments/99").arg(uid)).status, 404);
    }

    // Sets and clears both flags and checks the effect in the message and, for reading, in the
    // folder's unread count. The message has to be unread at the start, or the count would not
    // fall by one. At the end it is unread and unstarred again, as the tests after this one use
    // the same Inbox.
    void readUnreadStarUnstar() {
        const qint64 uid = uidOf(QStringLiteral("INBOX"), QStringLiteral("Reminder: board meeting"));
        const int unread = folder(QStringLiteral("INBOX")).value(QStringLiteral("unread")).toInt();
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/%1/read").arg(uid), token).status, 204);
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json().value(QStringLiteral("seen")).toBool(), true);
        QCOMPARE(folder(QStringLiteral("INBOX")).value(QStringLiteral("unread")).toInt(), unread - 1);
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/%1/unread").arg(uid), token).status, 204);
        QCOMPARE(folder(QStringLiteral("INBOX")).value(QStringLiteral("unread")).toInt(), unread);
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/%1/star").arg(uid), token).status, 204);
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json().value(QStringLiteral("flagged")).toBool(), true);
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/%1/unstar").arg(uid), token).status, 204);
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json().value(QStringLiteral("flagged")).toBool(), false);
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/99999/star"), token).status, 404);
        // The path exists but accepts only POST, so GET gives 405 and not the 404 of an unknown
        // endpoint.
        QCOMPARE(server.api("GET", QStringLiteral("/messages/INBOX/%1/star").arg(uid), token).status, 405);
    }

    // Follows one message from INBOX to Archive, to Trash and out of the mailbox. Its uid belongs
    // to the folder it is in, so after every step the test needs the uid for the new place. The
    // message is gone for good afterwards, which leaves INBOX one shorter for the tests that
    // follow.
    void moveByRoleAndDelete() {
        const qint64 uid = uidOf(QStringLiteral("INBOX"), QStringLiteral("Trip photos from Bergen"));
        QVERIFY(uid > 0);
        const int archived = folder(QStringLiteral("Archive")).value(QStringLiteral("total")).toInt();
        // The target is given by its role, and the answer tells which folder that was and the uid
        // the message has there.
        const Reply moved = post(QStringLiteral("/messages/INBOX/%1/move").arg(uid), {{QStringLiteral("role"), QStringLiteral("archive")}});
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.json().value(QStringLiteral("folder")).toString(), QStringLiteral("Archive"));
        const qint64 newUid = moved.json().value(QStringLiteral("uid")).toInteger();
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(uid)).status, 404);
        QCOMPARE(get(QStringLiteral("/messages/Archive/%1").arg(newUid)).json().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("Trip photos from Bergen"));
        QCOMPARE(folder(QStringLiteral("Archive")).value(QStringLiteral("total")).toInt(), archived + 1);
        QCOMPARE(post(QStringLiteral("/messages/Archive/%1/move").arg(newUid), {{QStringLiteral("role"), QStringLiteral("nowhere")}}).status, 400);

        // Delete moves to Trash; deleting there removes for good.
        const int trash = folder(QStringLiteral("Trash")).value(QStringLiteral("total")).toInt();
        QCOMPARE(server.api("DELETE", QStringLiteral("/messages/Archive/%1").arg(newUid), token).status, 204);
        QCOMPARE(folder(QStringLiteral("Trash")).value(QStringLiteral("total")).toInt(), trash + 1);
        // DELETE answers 204 without a body, so unlike after a move the new uid has to be looked
        // up by subject.
        const qint64 trashUid = uidOf(QStringLiteral("Trash"), QStringLiteral("Trip photos from Bergen"));
        QCOMPARE(server.api("DELETE", QStringLiteral("/messages/Trash/%1").arg(trashUid), token).status, 204);
        QCOMPARE(folder(QStringLiteral("Trash")).value(QStringLiteral("total")).toInt(), trash);
        QCOMPARE(server.api("DELETE", QStringLiteral("/messages/Trash/%1").arg(trashUid), token).status, 404);
    }

    // The second column is a small language read by searchFilters(). "none" expects no hits and
    // "some" at least one. "text:", "person:", "flag:" and "folder:" state what must hold for each
    // hit, and "count:" gives the exact number of hits.
    void searchFilters_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("check");
        QTest::newRow("subject word") << "q=launch&limit=50" << "text:launch";
        QTest::newRow("prefix") << "q=laun&limit=50" << "text:launch";
        QTest::newRow("person") << "q=Jonas&limit=50" << "person:jonas.mueller@example.de";
        QTest::newRow("body") << "q=screenshots&limit=50" << "some";
        QTest::newRow("unread") << "unread=true&limit=50" << "flag:seen=false";
        QTest::newRow("starred all folders") << "folder=all&starred=true&limit=50" << "flag:flagged=true";
        QTest::newRow("attachments in inbox") << "folder=INBOX&hasAttachment=true&limit=50" << "flag:hasAttachment=true";
        QTest::newRow("one folder") << "q=Quick%20question&folder=Sent&limit=50" << "folder:Sent";
        // "all" leaves out Spam: this search finds nothing, while the next row finds the same word
        // by naming the folder.
        QTest::newRow("spam left out of all") << "q=prize&folder=all&limit=50" << "none";
        QTest::newRow("spam by folder") << "q=prize&folder=Spam&limit=50" << "some";
        QTest::newRow("limit") << "folder=all&limit=3" << "count:3";
        // The query decodes to two asterisks and a double quote. With no word to look for, the
        // answer is a normal 200 with an empty list, not an error.
        QTest::newRow("punctuation only") << "q=%2A%2A%22&limit=50" << "none";
        // The UTF-8 bytes C3 BC and C3 9F are ü and ß, so this searches for "grüße" in lower case.
        QTest::newRow("non-ASCII") << "q=gr%C3%BC%C3%9Fe&limit=50" << "some";
    }

    void searchFilters() {
        QFETCH(QString, query);
        QFETCH(QString, check);
        const Reply r = get(QStringLiteral("/search?") + query);
        QCOMPARE(r.status, 200);
        const QJsonArray list = r.json().value(QStringLiteral("messages")).toArray();
        // Has to come before the check for a non-empty list, which applies to all the other kinds
        // of row.
        if (check == QStringLiteral("none")) {
            QCOMPARE(list.size(), 0);
            return;
        }
        QVERIFY(!list.isEmpty());
        for (const QJsonValue &v : list) {
            const QJsonObject m = v.toObject();
            checkSummary(m);
            // Holds for every row: a hit from Spam is allowed only when the query itself names
            // that folder.
            QVERIFY(m.value(QStringLiteral("folder")).toString() != QStringLiteral("Spam") || query.contains(QStringLiteral("Spam")));
            // mid(5) drops "text:", so "text:launch" leaves "launch". The word may be in the
            // subject or the preview, in either case of letters.
            if (check.startsWith(QStringLiteral("text:")))
                QVERIFY(m.value(QStringLiteral("subject")).toString().contains(check.mid(5), Qt::CaseInsensitive) ||
                        m.value(QStringLiteral("preview")).toString().contains(check.mid(5), Qt::CaseInsensitive));
            if (check.startsWith(QStringLiteral("person:"))) {
                // Sender and recipients are written out as one JSON text, so a single byte search
                // finds the address in either list.
                const QByteArray people = QJsonDocument(QJsonArray{m.value(QStringLiteral("from")), m.value(QStringLiteral("to"))}).toJson();
                QVERIFY(people.contains(check.mid(7).toUtf8()));
            }
            if (check.startsWith(QStringLiteral("flag:"))) {
                // "flag:seen=false" becomes "seen" and "false". The first is the field to read,
                // and the second, compared with "true", gives the expected value, here false.
                const QStringList kv = check.mid(5).split(u'=');
                QCOMPARE(m.value(kv[0]).toBool(), kv[1] == QStringLiteral("true"));
            }
            if (check.startsWith(QStringLiteral("folder:")))
                QCOMPARE(m.value(QStringLiteral("folder")).toString(), check.mid(7));
        }
        // Concerns the list as a whole, so it stands after the loop. "count:3" requires exactly
        // three hits, which shows that the limit is both reached and kept.
        if (check.startsWith(QStringLiteral("count:")))
            QCOMPARE(list.size(), check.mid(6).toInt());
    }

    void contactSuggestions() {
        const Reply r = get(QStringLiteral("/contacts/suggest?q=pri&limit=8"));
        QCOMPARE(r.status, 200);
        const QJsonArray contacts = r.json().value(QStringLiteral("contacts")).toArray();
        QVERIFY(!contacts.isEmpty());
        // The order matters here: for "pri" this contact has to be the first suggestion, not just
        // one of them. The check above makes reading index 0 valid.
        QCOMPARE(contacts[0].toObject().value(QStringLiteral("address")).toString(), QStringLiteral("priya@northwind.example"));
        QCOMPARE(contacts[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Priya Natarajan"));
        // By a word of the name, case-insensitively; never the account itself; the limit holds.
        QVERIFY(!get(QStringLiteral("/contacts/suggest?q=rivera&limit=8")).json().value(QStringLiteral("contacts")).toArray().isEmpty());
        QCOMPARE(get(QStringLiteral("/contacts/suggest?q=demo&limit=8")).json().value(QStringLiteral("contacts")).toArray().size(), 0);
        QCOMPARE(get(QStringLiteral("/contacts/suggest?q=e&limit=2")).json().value(QStringLiteral("contacts")).toArray().size(), 2);
        QCOMPARE(get(QStringLiteral("/contacts/suggest?q=zzzz&limit=8")).json().value(QStringLiteral("contacts")).toArray().size(), 0);
    }

    // Creates a draft, replaces it, tries the refusals and deletes it, so the Drafts count ends
    // where it began. Replacing must keep the uid and add no second message, which is why the
    // total stays at drafts + 1 after the PUT.
    void draftsCreateReplaceDelete() {
        const int drafts = folder(QStringLiteral("Drafts")).value(QStringLiteral("total")).toInt();
        const QJsonObject body{{QStringLiteral("to"), QJsonArray{QStringLiteral("sam@zilo.test")}},
                               {QStringLiteral("cc"), QJsonArray()},
                               {QStringLiteral("bcc"), QJsonArray()},
                               {QStringLiteral("subject"), QStringLiteral("Plan B")},
                               {QStringLiteral("text"), QStringLiteral("first version")},
                               {QStringLiteral("html"), QString()}};
        const Reply created = post(QStringLiteral("/drafts"), body);
        QCOMPARE(created.status, 200);
        const QString path = created.json().value(QStringLiteral("folder")).toString();
        const qint64 uid = created.json().value(QStringLiteral("uid")).toInteger();
        QCOMPARE(path, QStringLiteral("Drafts"));
        QVERIFY(uid > 0);
        QJsonObject stored = get(QStringLiteral("/messages/Drafts/%1").arg(uid)).json();
        QCOMPARE(stored.value(QStringLiteral("draft")).toBool(), true);
        QCOMPARE(stored.value(QStringLiteral("subject")).toString(), QStringLiteral("Plan B"));

        QJsonObject second = body;
        second.insert(QStringLiteral("text"), QStringLiteral("second version"));
        // A draft may hold a recipient that isn't a valid address yet. Sending is stricter and
        // answers 422 to such text.
        second.insert(QStringLiteral("to"), QJsonArray{QStringLiteral("half typed")});
        const Reply replaced = server.api("PUT", QStringLiteral("/drafts/Drafts/%1").arg(uid), token, QJsonDocument(second).toJson());
        QCOMPARE(replaced.status, 200);
        QCOMPARE(replaced.json().value(QStringLiteral("uid")).toInteger(), uid);
        stored = get(QStringLiteral("/messages/Drafts/%1").arg(uid)).json();
        // trimmed() lets the stored text end in a line break that the request didn't have.
        QCOMPARE(stored.value(QStringLiteral("text")).toString().trimmed(), QStringLiteral("second version"));
        QCOMPARE(folder(QStringLiteral("Drafts")).value(QStringLiteral("total")).toInt(), drafts + 1);

        // Only drafts can be replaced or deleted through /drafts.
        QCOMPARE(server.api("PUT", QStringLiteral("/drafts/INBOX/1"), token, QJsonDocument(body).toJson()).status, 404);
        QCOMPARE(server.api("DELETE", QStringLiteral("/drafts/INBOX/1"), token).status, 404);
        // Shows that the refused DELETE left the Inbox message in place.
        QCOMPARE(get(QStringLiteral("/messages/INBOX/1")).status, 200);

        QCOMPARE(server.api("DELETE", QStringLiteral("/drafts/Drafts/%1").arg(uid), token).status, 204);
        QCOMPARE(get(QStringLiteral("/messages/Drafts/%1").arg(uid)).status, 404);
        // PUT only replaces: for a draft already deleted it answers 404 and doesn't create it
        // again, which the total on the next line confirms.
        QCOMPARE(server.api("PUT", QStringLiteral("/drafts/Drafts/%1").arg(uid), token, QJsonDocument(body).toJson()).status, 404);
        QCOMPARE(folder(QStringLiteral("Drafts")).value(QStringLiteral("total")).toInt(), drafts);
    }

    // Sends one reply to Sam, an outside address and, by Bcc, the sender, then looks at each
    // result: the copy in Sent, the answered mark on the original, the copy in the sender's Inbox
    // and the one in Sam's. The original must not be answered beforehand, or the later check would
    // prove nothing.
    void sendDeliversAndMarksAnswered() {
        const qint64 replied = uidOf(QStringLiteral("INBOX"), QStringLiteral("Reminder: board meeting"));
        const QJsonObject original = get(QStringLiteral("/messages/INBOX/%1").arg(replied)).json();
        QCOMPARE(original.value(QStringLiteral("answered")).toBool(), false);
        const int sent = folder(QStringLiteral("Sent")).value(QStringLiteral("total")).toInt();
        const QString messageId = original.value(QStringLiteral("messageId")).toString();
        // inReplyTo and references go into the new message and link the conversation.
        // replyToFolder and replyToUid instead tell the server which stored message was replied
        // to, and that one is expected to become answered.
        const QJsonObject body{{QStringLiteral("to"), QJsonArray{QStringLiteral("Sam Rivera <sam@zilo.test>")}},
                               {QStringLiteral("cc"), QJsonArray{QStringLiteral("friend@example.com")}},
                               {QStringLiteral("bcc"), QJsonArray{QStringLiteral("demo@zilo.test")}},
                               {QStringLiteral("subject"), QStringLiteral("Re: Reminder: board meeting")},
                               {QStringLiteral("text"), QStringLiteral("I'll be there.")},
                               {QStringLiteral("html"), QString()},
                               {QStringLiteral("inReplyTo"), messageId},
                               {QStringLiteral("references"), QJsonArray{messageId}},
                               {QStringLiteral("replyToFolder"), QStringLiteral("INBOX")},
                               {QStringLiteral("replyToUid"), replied}};
        const int inboxBefore = folder(QStringLiteral("INBOX")).value(QStringLiteral("total")).toInt();
        const Reply r = post(QStringLiteral("/messages/send"), body);
        QCOMPARE(r.status, 200);
        QCOMPARE(folder(QStringLiteral("Sent")).value(QStringLiteral("total")).toInt(), sent + 1);
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(replied)).json().value(QStringLiteral("answered")).toBool(), true);
        // The uid in the answer to a send is that of the copy in Sent. This copy keeps the Bcc
        // list for the sender, while the one delivered to Sam is checked below to have none.
        const QJsonObject copy = get(QStringLiteral("/messages/Sent/%1").arg(r.json().value(QStringLiteral("uid")).toInteger())).json();
        QCOMPARE(copy.value(QStringLiteral("bcc")).toArray().size(), 1);
        QCOMPARE(copy.value(QStringLiteral("references")).toArray().at(0).toString(), messageId);
        // The Bcc copy reaches the sender's own Inbox without the Bcc list.
        QCOMPARE(folder(QStringLiteral("INBOX")).value(QStringLiteral("total")).toInt(), inboxBefore + 1);

        // Sam received it.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("autoApprove"), QStringLiteral("sam@zilo.test")}}).status, 200);
        // accessToken() signs in the account that autoApprove names at that moment, so the setting
        // is switched to Sam for this call and put back straight after it. The member token stays
        // valid for the demo account and isn't touched.
        const QString samToken = server.accessToken();
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("autoApprove"), QStringLiteral("demo@zilo.test")}}).status, 200);
        // Uses server.api() with Sam's token, as get() would search the demo mailbox.
        const QJsonArray found = server.api("GET", QStringLiteral("/search?q=%1&folder=INBOX&limit=50").arg(enc(QStringLiteral("I'll be there"))), samToken)
                                     .json().value(QStringLiteral("messages")).toArray();
        QCOMPARE(found.size(), 1);
        const QJsonObject delivered = server.api("GET", QStringLiteral("/messages/INBOX/%1").arg(found[0].toObject().value(QStringLiteral("uid")).toInteger()), samToken).json();
        QCOMPARE(delivered.value(QStringLiteral("seen")).toBool(), false);
        QCOMPARE(delivered.value(QStringLiteral("bcc")).toArray().size(), 0);
        QCOMPARE(delivered.value(QStringLiteral("from")).toArray().at(0).toObject().value(QStringLiteral("address")).toString(), QStringLiteral("demo@zilo.test"));
    }

    // Every row is refused with 422. "one bad among good" shows that a single bad address stops
    // the whole message, even with a valid recipient beside it.
    void sendRefusesUndeliverable_data() {
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown local mailbox") << QStringList{QStringLiteral("nobody@zilo.test")} << 422;
        QTest::newRow("reserved domain") << QStringList{QStringLiteral("x@host.invalid")} << 422;
        QTest::newRow("not an address") << QStringList{QStringLiteral("not an address")} << 422;
        QTest::newRow("one bad among good") << QStringList{QStringLiteral("sam@zilo.test"), QStringLiteral("a@@b")} << 422;
        QTest::newRow("no recipient") << QStringList{} << 422;
    }

    void sendRefusesUndeliverable() {
        QFETCH(QStringList, to);
        QFETCH(int, status);
        const int sent = folder(QStringLiteral("Sent")).value(QStringLiteral("total")).toInt();
        const Reply r = post(QStringLiteral("/messages/send"), {{QStringLiteral("to"), QJsonArray::fromStringList(to)},
                                                                {QStringLiteral("cc"), QJsonArray()},
                                                                {QStringLiteral("bcc"), QJsonArray()},
                                                                {QStringLiteral("subject"), QStringLiteral("x")},
                                                                {QStringLiteral("text"), QStringLiteral("y")},
                                                                {QStringLiteral("html"), QString()}});
        QCOMPARE(r.status, status);
        QVERIFY(!r.errorMessage().isEmpty());
        // A refused message must leave no copy in Sent, so the total has to be unchanged.
        QCOMPARE(folder(QStringLiteral("Sent")).value(QStringLiteral("total")).toInt(), sent);
    }

    void pagesFollowChanges() {
        // Pages come from a cached folder order; every change of the folder must show at once.
        auto uids = [this](const QString &folderPath) {
            // Returns the uids of the first page in the order shown. Comparing two such lists
            // therefore checks both the content and the order of the page.
            QList<qint64> out;
            for (const QJsonValue &v : get(QStringLiteral("/messages?folder=%1&limit=50&offset=0").arg(folderPath))
                                           .json().value(QStringLiteral("messages")).toArray())
                out << v.toObject().value(QStringLiteral("uid")).toInteger();
            return out;
        };
        const QList<qint64> before = uids(QStringLiteral("INBOX"));
        const Reply sent = post(QStringLiteral("/messages/send"), {{QStringLiteral("to"), QJsonArray{QStringLiteral("demo@zilo.test")}},
                                                                   {QStringLiteral("subject"), QStringLiteral("Note to self")},
                                                                   {QStringLiteral("text"), QStringLiteral("remember the milk")}});
        QCOMPARE(sent.status, 200);
        const QList<qint64> withNew = uids(QStringLiteral("INBOX"));
        // Removes the old uids from the new page, so only arrivals remain. INBOX holds more than
        // 50 messages here, so the new one pushes the oldest row off the page: 50 rows minus the
        // 49 still present leaves 1. removeOne() does nothing for the uid that dropped out.
        QList<qint64> added = withNew;
        for (qint64 u : before)
            added.removeOne(u);
        QCOMPARE(added.size(), 1);  // the new message is on the first page, nothing else moved in
        const qint64 uid = added.first();
        QCOMPARE(get(QStringLiteral("/messages/INBOX/%1").arg(uid)).json().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("Note to self"));
        QCOMPARE(server.api("POST", QStringLiteral("/messages/INBOX/%1/star").arg(uid), token).status, 204);
        for (const QJsonValue &v : get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=0")).json().value(QStringLiteral("messages")).toArray())
            if (v.toObject().value(QStringLiteral("uid")).toInteger() == uid)
                QCOMPARE(v.toObject().value(QStringLiteral("flagged")).toBool(), true);
        QCOMPARE(server.api("DELETE", QStringLiteral("/messages/INBOX/%1").arg(uid), token).status, 204);
        // After the delete the page must equal the first one exactly, including the last row,
        // which had been pushed to the second page and has to return.
        QCOMPARE(uids(QStringLiteral("INBOX")), before);
        // Trash is listed newest first as well, so with a limit of 1 the message just written and
        // deleted is the row returned.
        const QJsonObject trash = get(QStringLiteral("/messages?folder=Trash&limit=1&offset=0")).json();
        QCOMPARE(trash.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("Note to self"));
    }

    void stagedFaults() {
        // The fault is used up by matching requests: with a count of 2, the first two calls get
        // 503 and the third is answered normally. The path is given in full, with the /api/v1
        // prefix that get() leaves out.
        QCOMPARE(server.control(QStringLiteral("/_dev/faults"), {{QStringLiteral("path"), QStringLiteral("/api/v1/folders")},
                                                                 {QStringLiteral("status"), 503},
                                                                 {QStringLiteral("count"), 2}}).status, 204);
        QCOMPARE(get(QStringLiteral("/folders")).status, 503);
        QCOMPARE(get(QStringLiteral("/folders")).status, 503);
        QCOMPARE(get(QStringLiteral("/folders")).status, 200);
        QCOMPARE(server.control(QStringLiteral("/_dev/faults"), {{QStringLiteral("path"), QStringLiteral("/api/v1/messages*")},
                                                                 {QStringLiteral("drop"), true},
                                                                 {QStringLiteral("count"), 5}}).status, 204);
        // The network stack may resend once on a reused connection, so more than one drop is staged.
        const Reply dropped = get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=0"));
        // A dropped connection brings no HTTP answer, so there is no status and it reads 0; the
        // failure shows only in the network error.
        QCOMPARE(dropped.status, 0);
        QVERIFY(dropped.error != QNetworkReply::NoError);
        // Clears the drops that are left of the five. Without this the next request would be
        // dropped too.
        QCOMPARE(server.control(QStringLiteral("/_dev/faults"), {}, "DELETE").status, 204);
        QCOMPARE(get(QStringLiteral("/messages?folder=INBOX&limit=50&offset=0")).status, 200);

        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("latencyMs"), 300}}).status, 200);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(get(QStringLiteral("/auth/me")).status, 200);
        // The delay is 300 ms; the 10 ms of slack allow for timer rounding. Only a lower bound is
        // checked, since a busy machine may take longer.
        QVERIFY(timer.elapsed() >= 290);
        // The delay applies to the shared server, so it is set back to 0 to keep it from slowing
        // later requests.
        QCOMPARE(server.control(QStringLiteral("/_dev/settings"), {{QStringLiteral("latencyMs"), 0}}).status, 200);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop that the network requests
// need without requiring a display.
QTEST_GUILESS_MAIN(TestDevserverContract)
#include "tst_devserver_contract.moc"
