// The mailbox operations against a scripted service: paths (with encoded folder segments),
// methods, query parameters in order, bodies, and the shapes of the answers.

#include "scripted_mail_api.h"

#include <QTest>

using namespace zilo;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Adds only() to the scripted service for tests that make a single call. Tests that make several
// calls index server.requests directly, since only() ends the run on any other count.
struct Fixture : ScriptedMailApi {
    const RecordedRequest& only() {
        // QCOMPARE leaves its function with a bare return, which cannot compile where a reference
        // must be returned. qFatal ends the whole program instead, so index 0 below exists.
        if (server.requests.size() != 1) qFatal("expected one request, got %d", int(server.requests.size()));
        return server.requests[0];
    }
};

const char* kSummary = R"({"uid":5,"folder":"INBOX","subject":"Hello","seen":false})";

}  // namespace

class MailApiOperationsTest : public QObject {
    Q_OBJECT

private slots:
    void folders() {
        Fixture f;
        // The string "junk" sits between two valid rows. A row that is not an object is skipped
        // without failing the list, so "Sent", third in the answer, becomes folders[1].
        f.server.on("GET", u"/api/v1/folders"_s,
                    ScriptedReply::json(200, QByteArray(R"({"folders":[{"id":"1","name":"Inbox","path":"INBOX","role":"inbox"},)"
                                                         R"("junk",{"id":"2","name":"Sent","path":"Sent","role":"sent"}]})")));
        const auto folders = awaitTask(f.api->folders());
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[0].path, u"INBOX"_s);
        QCOMPARE(folders[1].role, u"sent"_s);
        QCOMPARE(f.only().header("Authorization"), std::optional(QByteArray("Bearer tok")));
    }

    void foldersWithoutArray() {
        Fixture f;
        // The key is present but holds an object. That must fail as a parse error and not pass for
        // an account with no folders.
        f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, QByteArray(R"({"folders":{}})")));
        QVERIFY_THROWS_EXCEPTION(domain::ParseError, awaitTask(f.api->folders()));
    }

    void messagesPage() {
        Fixture f;
        f.server.on("GET", u"/api/v1/messages"_s,
                    ScriptedReply::json(200, "{\"messages\":[" + QByteArray(kSummary) + "],\"total\":120,\"hasMore\":true}"));
        const domain::MessagePage page = awaitTask(f.api->messages(u"INBOX"_s, 100));
        QCOMPARE(page.messages.size(), 1);
        // The total is taken from the answer, not counted from the rows: one row arrives, yet 120
        // is expected.
        QCOMPARE(page.total, 120);
        QVERIFY(page.hasMore);
        // The call passes only the folder and the offset 100, so limit=50 is added by the client.
        // The string is compared whole, which also fixes the parameter order.
        QCOMPARE(f.only().rawQuery, u"folder=INBOX&limit=50&offset=100"_s);
    }

    void message_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("remoteImages");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << u"INBOX"_s << false << u"/api/v1/messages/INBOX/5"_s << QString();
        // The slash inside the folder name must become %2F, or the name would split into two path
        // segments and shift the uid. The space becomes %20, not a plus sign.
        QTest::newRow("slash and space") << u"Work/Q1 plans"_s << false << u"/api/v1/messages/Work%2FQ1%20plans/5"_s
                                         << QString();
        // The parameter is sent only when true; the rows with false expect no query at all.
        QTest::newRow("remote images") << u"INBOX"_s << true << u"/api/v1/messages/INBOX/5"_s
                                       << u"remoteImages=true"_s;
    }
    void message() {
        QFETCH(QString, folder);
        QFETCH(bool, remoteImages);
        QFETCH(QString, path);
        QFETCH(QString, query);
        Fixture f;
        // The fallback answers whatever path is requested, so a wrongly encoded path shows up
        // below as a readable difference between two strings.
        f.server.setFallback([](const RecordedRequest&) {
            return ScriptedReply::json(200, QByteArray(R"({"uid":5,"folder":"x","text":"Hi","blockedImages":2})"));
        });
        const domain::MailMessage m = awaitTask(f.api->message(folder, 5, remoteImages));
        QCOMPARE(m.text, u"Hi"_s);
        QCOMPARE(f.only().path, path);
        // Checked apart from rawQuery, because an empty rawQuery alone would not tell a URL
        // without a query from one ending in a bare question mark.
        QCOMPARE(f.only().hasQuery, !query.isEmpty());
        QCOMPARE(f.only().rawQuery, query);
    }

    void postsWithoutBody_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("path");
        QTest::newRow("seen") << 0 << u"/api/v1/messages/A%2FB/7/read"_s;
        QTest::newRow("unseen") << 1 << u"/api/v1/messages/A%2FB/7/unread"_s;
        QTest::newRow("flagged") << 2 << u"/api/v1/messages/A%2FB/7/star"_s;
        QTest::newRow("unflagged") << 3 << u"/api/v1/messages/A%2FB/7/unstar"_s;
    }
    void postsWithoutBody() {
        QFETCH(int, which);
        QFETCH(QString, path);
        Fixture f;
        // The answer is an array, not an object, and the calls must still complete: these
        // operations do not depend on the shape of the body.
        f.server.setFallback([](const RecordedRequest&) { return ScriptedReply::json(200, QByteArray("[]")); });
        const QString folder = u"A/B"_s;
        // The row number selects both the method and its flag: 0 and 1 call setSeen with true and
        // false, 2 and 3 call setFlagged with true and false. Row 3 thus expects the unstar path.
        if (which < 2) awaitTask(f.api->setSeen(folder, 7, which == 0));
        else awaitTask(f.api->setFlagged(folder, 7, which == 2));
        QCOMPARE(f.only().method, QByteArray("POST"));
        QCOMPARE(f.only().path, path);
        QVERIFY(f.only().body.isEmpty());
    }

    void moveAndDelete() {
        Fixture f;
        // A 204 has no body, so both calls must succeed without any JSON to parse.
        f.server.setFallback([](const RecordedRequest&) { return ScriptedReply::empty(204); });
        awaitTask(f.api->move(u"INBOX"_s, 9, u"archive"_s));
        awaitTask(f.api->deleteMessage(u"Trash"_s, 10));
        QCOMPARE(f.server.requests.size(), 2);
        QCOMPARE(f.server.requests[0].path, u"/api/v1/messages/INBOX/9/move"_s);
        // The third argument of move travels as a role in the body, not as a folder path in the
        // URL. The comparison is by bytes, so the JSON must be compact.
        QCOMPARE(f.server.requests[0].body, QByteArray(R"({"role":"archive"})"));
        QCOMPARE(f.server.requests[0].header("Content-Type"), std::optional(QByteArray("application/json")));
        QCOMPARE(f.server.requests[1].method, QByteArray("DELETE"));
        QCOMPARE(f.server.requests[1].path, u"/api/v1/messages/Trash/10"_s);
    }

    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<QString>("query");
        QTest::newRow("unread only") << QString() << QString() << true << false << false << u"unread=true&limit=50"_s;
        // Parameters follow the client's own order, with limit last, and not the argument order of
        // search(). Flags that are false are left out, as the first row shows.
        QTest::newRow("everything") << u"a b"_s << u"INBOX"_s << true << true << true
                                    << u"q=a%20b&folder=INBOX&unread=true&starred=true&hasAttachment=true&limit=50"_s;
        // The text is not trimmed: a single space still produces q=%20, while the null text of the
        // first row produces no q.
        QTest::newRow("white space is a query") << u" "_s << QString() << false << false << false << u"q=%20&limit=50"_s;
    }
    void search() {
        QFETCH(QString, text);
        QFETCH(QString, folder);
        QFETCH(bool, unread);
        QFETCH(bool, starred);
        QFETCH(bool, attachment);
        QFETCH(QString, query);
        Fixture f;
        f.server.on("GET", u"/api/v1/search"_s,
                    ScriptedReply::json(200, "{\"messages\":[" + QByteArray(kSummary) + ",3]}"));
        // A null folder column stands for a search across folders and is passed as nullopt. The
        // trailing 3 in the scripted list is not an object and is dropped, leaving one result.
        const auto found = awaitTask(f.api->search(folder.isNull() ? std::nullopt : std::optional(folder), attachment,
                                                   starred, text, unread));
        QCOMPARE(found.size(), 1);
        QCOMPARE(f.only().rawQuery, query);
    }

    void suggestContacts() {
        Fixture f;
        // A contact needs an address but not a name: the second row is dropped and the third is
        // kept, so it becomes contacts[1].
        f.server.on("GET", u"/api/v1/contacts/suggest"_s,
                    ScriptedReply::json(200, QByteArray(R"({"contacts":[{"address":"a@b.c","name":"A"},{"name":"no address"},)"
                                                         R"({"address":"d@e.f"}]})")));
        const auto contacts = awaitTask(f.api->suggestContacts(u"a"_s));
        QCOMPARE(contacts.size(), 2);
        QCOMPARE(contacts[0].name, u"A"_s);
        QCOMPARE(contacts[1].address, u"d@e.f"_s);
        QCOMPARE(f.only().rawQuery, u"q=a&limit=8"_s);
    }

    void attachment_data() {
        QTest::addColumn<QByteArray>("body");
        // The explicit length is needed because the data holds a zero byte; without it the array
        // would stop after 6 of the 8 bytes.
        QTest::newRow("bytes") << QByteArray("\x89PNG\r\n\x00\x01", 8);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("JSON-looking bytes") << QByteArray(R"({"a":1})");
    }
    void attachment() {
        QFETCH(QByteArray, body);
        Fixture f;
        // The content type claims JSON for every row, yet the bytes must come back untouched, even
        // when empty or when they would parse.
        f.server.on("GET", u"/api/v1/messages/INBOX/3/attachments/2.1"_s,
                    ScriptedReply::text(200, body, "application/json"));
        QCOMPARE(awaitTask(f.api->attachment(u"INBOX"_s, 3, u"2.1"_s)), body);
    }

    // A new draft is posted; once its pair is stored, the next save replaces it with a PUT.
    void draftsAndSend() {
        Fixture f;
        f.server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(201, QByteArray(R"({"folder":"Drafts/Mine","uid":41})")));
        f.server.on("PUT", u"/api/v1/drafts/Drafts%2FMine/41"_s,
                    ScriptedReply::json(200, QByteArray(R"({"folder":"Drafts/Mine","uid":42})")));
        f.server.setFallback([](const RecordedRequest&) { return ScriptedReply::empty(204); });
        domain::ComposeDraft draft;
        draft.to = {u"a@b.c"_s};
        // The reply fields are set before the first save, so request 0 can show that saving omits
        // them and request 2 that sending includes them.
        draft.replyToFolder = u"INBOX"_s;
        draft.replyToUid = 3;
        const auto first = awaitTask(f.api->saveDraft(draft));
        QCOMPARE(first, (QPair<QString, qint64>{u"Drafts/Mine"_s, 41}));
        // The draft is passed in but the stored pair comes back as the result, so the caller
        // copies it over. Folder "Drafts/Mine" and uid 41 then form the PUT path Drafts%2FMine/41.
        draft.draftFolder = first.first;
        draft.draftUid = first.second;
        const auto second = awaitTask(f.api->saveDraft(draft));
        // Replacing a draft yields a new uid, 42 in place of 41, so callers must take the pair
        // from each answer.
        QCOMPARE(second.second, 42);
        awaitTask(f.api->send(draft));
        awaitTask(f.api->deleteDraft(u"Drafts/Mine"_s, 42));

        QCOMPARE(f.server.requests.size(), 4);
        QCOMPARE(f.server.requests[0].method, QByteArray("POST"));
        QVERIFY(!f.server.requests[0].json().contains(u"replyToUid"_s));  // drafts never carry the reply keys
        QCOMPARE(f.server.requests[1].method, QByteArray("PUT"));
        QCOMPARE(f.server.requests[2].path, u"/api/v1/messages/send"_s);
        QCOMPARE(f.server.requests[2].json().value(u"replyToUid"_s).toInt(), 3);
        QCOMPARE(f.server.requests[3].method, QByteArray("DELETE"));
        QCOMPARE(f.server.requests[3].path, u"/api/v1/drafts/Drafts%2FMine/42"_s);
    }

    void draftAnswerWithoutUid() {
        Fixture f;
        // A successful status is not enough: without the uid the draft could not be addressed
        // later, so the answer is a parse error.
        f.server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray(R"({"folder":"Drafts"})")));
        QVERIFY_THROWS_EXCEPTION(domain::ParseError, awaitTask(f.api->saveDraft(domain::ComposeDraft{})));
    }
};

// Awaited tasks need an event loop, which a core application provides without a display.
QTEST_GUILESS_MAIN(MailApiOperationsTest)
#include "tst_mail_api_operations.moc"
