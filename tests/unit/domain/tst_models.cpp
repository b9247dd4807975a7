// Wire form and getters of the mail records.

#include "app/providers/message_ref.h"
#include "app/providers/search_query.h"
#include "domain/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace zilo::domain;
using namespace zilo::app;
using namespace Qt::StringLiterals;

namespace {

// Turns fixture text into an object. Broken text or a top level that is not an object aborts the
// whole run through qFatal, so a typo in a fixture cannot pass for a parse failure of the record
// under test.
QJsonObject obj(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qFatal("bad fixture JSON: %s", json.constData());
    }
    return doc.object();
}

// Reports whether the callable threw ParseError. Other exception types are not caught here, so
// they surface as a test error instead of counting as the expected rejection.
template <typename F>
bool throwsParseError(F&& parse) {
    try {
        parse();
    } catch (const ParseError&) {
        return true;
    }
    return false;
}

}  // namespace

// The tests feed JSON to the records' fromJson functions and then check fields and getters. The
// pattern they pin down is that a missing or null optional field gets a default, a scalar of the
// wrong type throws ParseError, and odd entries in lists are mostly skipped. The client-side
// records at the end are built directly and tested for equality, hashing and emptiness.
class ModelsTest : public QObject {
    Q_OBJECT

private slots:
    // ---- parse failures ----------------------------------------------------------------
    void parseFailures_data() {
        // The record name picks the parser in parseFailures, so a new kind of record needs a
        // branch there as well as its rows here.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");

        QTest::newRow("folder: only id") << "folder" << QByteArray(R"({"id":"INBOX"})") << false;
        QTest::newRow("folder: no id") << "folder" << QByteArray(R"({"name":"Inbox"})") << true;
        // A null counts as missing. That is fatal for the required id, while the null name further
        // down simply falls back to a default.
        QTest::newRow("folder: null id") << "folder" << QByteArray(R"({"id":null})") << true;
        QTest::newRow("folder: numeric id") << "folder" << QByteArray(R"({"id":5})") << true;
        QTest::newRow("folder: total as text") << "folder" << QByteArray(R"({"id":"a","total":"3"})") << true;
        // Numbers are not read as booleans, so 1 is rejected for selectable just as "true" is for
        // seen.
        QTest::newRow("folder: selectable as number") << "folder" << QByteArray(R"({"id":"a","selectable":1})") << true;
        QTest::newRow("folder: null name falls back") << "folder" << QByteArray(R"({"id":"a","name":null})") << false;
        QTest::newRow("summary: no uid") << "summary" << QByteArray(R"({"subject":"x"})") << true;
        QTest::newRow("summary: uid as text") << "summary" << QByteArray(R"({"uid":"7"})") << true;
        QTest::newRow("summary: seen as text") << "summary" << QByteArray(R"({"uid":1,"seen":"true"})") << true;
        QTest::newRow("summary: date as number") << "summary" << QByteArray(R"({"uid":1,"date":12})") << true;
        QTest::newRow("summary: subject as list") << "summary" << QByteArray(R"({"uid":1,"subject":[]})") << true;
        // Address lists are the lenient case: a value that is not a list gives an empty list,
        // where a scalar field of the wrong type would throw. The bcc and replyTo row of the
        // message shows the same.
        QTest::newRow("summary: from as text is fine") << "summary" << QByteArray(R"({"uid":1,"from":"a@b"})") << false;
        // An object without a uid fails the whole page, although entries that are not objects are
        // skipped, as pageSkipsNonObjects shows.
        QTest::newRow("page: bad row fails the page")
            << "page" << QByteArray(R"({"messages":[{"uid":1},{"subject":"no uid"}]})") << true;
        QTest::newRow("page: messages not a list") << "page" << QByteArray(R"({"messages":{}})") << true;
        QTest::newRow("page: offset as text") << "page" << QByteArray(R"({"offset":"0"})") << true;
        QTest::newRow("page: hasMore as number") << "page" << QByteArray(R"({"hasMore":1})") << true;
        QTest::newRow("page: empty object") << "page" << QByteArray("{}") << false;
        QTest::newRow("account: subject as number") << "account" << QByteArray(R"({"subject":1})") << true;
        QTest::newRow("account: mailDomain as bool") << "account" << QByteArray(R"({"mailDomain":true})") << true;
        QTest::newRow("account: extra keys") << "account" << QByteArray(R"({"email":"a@b","x":1})") << false;
        QTest::newRow("attachment: no id") << "attachment" << QByteArray(R"({"filename":"a"})") << true;
        QTest::newRow("attachment: contentId as number") << "attachment" << QByteArray(R"({"id":"1","contentId":2})") << true;
        QTest::newRow("attachment: inline as text") << "attachment" << QByteArray(R"({"id":"1","inline":"no"})") << true;
        QTest::newRow("message: attachments not a list") << "message" << QByteArray(R"({"uid":1,"attachments":"x"})") << true;
        QTest::newRow("message: references not a list") << "message" << QByteArray(R"({"uid":1,"references":{}})") << true;
        // Attachments follow the page's rule: an object that lacks its required id is an error for
        // the whole message.
        QTest::newRow("message: bad attachment fails") << "message" << QByteArray(R"({"uid":1,"attachments":[{"size":1}]})") << true;
        QTest::newRow("message: htmlWidth as text") << "message" << QByteArray(R"({"uid":1,"htmlWidth":"600"})") << true;
        QTest::newRow("message: bcc not a list is fine") << "message" << QByteArray(R"({"uid":1,"bcc":5,"replyTo":"x"})") << false;
        QTest::newRow("address: name as number") << "address" << QByteArray(R"({"address":"a@b","name":3})") << true;
    }
    void parseFailures() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        const QJsonObject o = obj(json);
        bool threw = false;
        if (record == "folder"_L1) threw = throwsParseError([&] { MailFolder::fromJson(o); });
        else if (record == "summary"_L1) threw = throwsParseError([&] { MessageSummary::fromJson(o); });
        else if (record == "page"_L1) threw = throwsParseError([&] { MessagePage::fromJson(o); });
        else if (record == "account"_L1) threw = throwsParseError([&] { MailAccount::fromJson(o); });
        else if (record == "attachment"_L1) threw = throwsParseError([&] { MailAttachment::fromJson(o); });
        else if (record == "message"_L1) threw = throwsParseError([&] { MailMessage::fromJson(o); });
        else if (record == "address"_L1) threw = throwsParseError([&] { MailAddress::fromJson(o); });
        else QFAIL("unknown record");
        // One comparison covers both directions, so a record that wrongly accepts bad input and
        // one that wrongly rejects good input both fail.
        QCOMPARE(threw, fails);
    }

    // ---- folders -------------------------------------------------------------------------
    void folderDefaultsFromId() {
        const MailFolder f = MailFolder::fromJson(obj(R"({"id":"INBOX"})"));
        QCOMPARE(f.name, u"INBOX"_s);
        QCOMPARE(f.path, u"INBOX"_s);
        QCOMPARE(f.role, QString());
        QCOMPARE(f.total, 0);
        QCOMPARE(f.unread, 0);
        QVERIFY(f.selectable);
        QCOMPARE(f.label(), u"INBOX"_s);
    }
    void folderLabel_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::newRow("inbox") << "inbox" << "Inbox";
        QTest::newRow("sent") << "sent" << "Sent";
        QTest::newRow("drafts") << "drafts" << "Drafts";
        QTest::newRow("trash") << "trash" << "Trash";
        QTest::newRow("junk") << "junk" << "Spam";
        QTest::newRow("archive") << "archive" << "Archive";
        // Roles are matched with exact case, so this one counts as unknown and the folder's own
        // name is shown.
        QTest::newRow("Junk is not recognised") << "Junk" << "Bulk Mail";
        QTest::newRow("other role") << "flagged" << "Bulk Mail";
        QTest::newRow("no role") << "" << "Bulk Mail";
    }
    void folderLabel() {
        QFETCH(QString, role);
        QFETCH(QString, label);
        // Name and path differ on purpose of the check: the fallback label must be "Bulk Mail"
        // from the name, not "Bulk" from the path.
        QJsonObject o{{"id", "x"}, {"name", "Bulk Mail"}, {"path", "Bulk"}, {"role", role}};
        QCOMPARE(MailFolder::fromJson(o).label(), label);
    }
    void folderFields() {
        const MailFolder f = MailFolder::fromJson(obj(
            R"({"id":"x","name":"Work Stuff","path":"Projects/Work Stuff","role":"archive","total":12.9,"unread":-2.7,"selectable":false})"));
        // Beyond the rounding, the negative unread count shows that counts are passed on as sent
        // and not raised to zero.
        QCOMPARE(f.name, u"Work Stuff"_s);
        QCOMPARE(f.path, u"Projects/Work Stuff"_s);
        QCOMPARE(f.total, 12);    // truncated toward zero
        QCOMPARE(f.unread, -2);   // truncated toward zero, not floored
        QVERIFY(!f.selectable);
    }

    // ---- integers ------------------------------------------------------------------------
    void integers_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray("7") << qint64(7);
        QTest::newRow("real 7.0") << QByteArray("7.0") << qint64(7);
        QTest::newRow("real 7.9") << QByteArray("7.9") << qint64(7);
        QTest::newRow("negative real") << QByteArray("-7.9") << qint64(-7);
        // This is 2^53 + 1, which a double cannot hold: read as one it would come back as
        // 9007199254740992. The row fails if uids ever pass through floating point.
        QTest::newRow("beyond 2^53 exact") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        // As a double this value would round up to 2^63, which no longer fits in a qint64.
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
        QTest::newRow("exponent") << QByteArray("1e3") << qint64(1000);
    }
    void integers() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        // The number is pasted in as text so that it goes through the JSON parser in the spelling
        // under test; a QJsonObject built from a C++ number would skip that step.
        const MessageSummary s = MessageSummary::fromJson(obj("{\"uid\":" + value + "}"));
        QCOMPARE(s.uid, expected);
    }

    // ---- address lists -------------------------------------------------------------------
    void addressList() {
        // An entry survives if it is an object with an address that is not empty. Of the six in
        // "from", one has an empty address, one has none and three are not objects, which leaves
        // the last.
        const MessageSummary s = MessageSummary::fromJson(obj(
            R"({"uid":1,"from":[{"address":"","name":"Empty"},{"name":"Only name"},42,"text",null,
                {"address":"last@example.com","name":"Last"}],
                "to":[{"address":"a@x.org"},{"address":"A@X.org"},{"address":"b@x.org"}]})"));
        QCOMPARE(s.from.size(), 1);
        QCOMPARE(s.from[0].address, u"last@example.com"_s);
        QCOMPARE(s.from[0].name, u"Last"_s);
        // Order kept, duplicates allowed.
        QCOMPARE(s.to.size(), 3);
        // The first two recipients are equal as MailAddress values, since case is ignored there,
        // yet both stay in the list with their spelling untouched.
        QCOMPARE(s.to[1].address, u"A@X.org"_s);
        QCOMPARE(s.to[2].address, u"b@x.org"_s);
    }
    void addressListNotAnArray_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::newRow("text") << QByteArray(R"("a@b.c")");
        // A single address object is not wrapped into a list of one; like the other rows it gives
        // no sender at all.
        QTest::newRow("object") << QByteArray(R"({"address":"a@b.c"})");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("number") << QByteArray("3");
    }
    void addressListNotAnArray() {
        QFETCH(QByteArray, from);
        const MessageSummary s = MessageSummary::fromJson(obj("{\"uid\":1,\"from\":" + from + "}"));
        QVERIFY(s.from.isEmpty());
        // Without a sender, primaryFrom() still returns an address, with the placeholder text
        // "unknown" and an empty name, so callers need not check for an empty list first.
        QCOMPARE(s.primaryFrom().address, u"unknown"_s);
        QCOMPARE(s.primaryFrom().name, QString());
    }

    // ---- dates ---------------------------------------------------------------------------
    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");  // invalid: "the time of parsing"
        // Most rows with a zone describe this one instant. Converting it to local time, as the
        // parser does, keeps the table valid in whatever time zone the tests run.
        const QDateTime utc(QDate(2024, 3, 5), QTime(14, 30, 0), Qt::UTC);
        QTest::newRow("UTC Z") << "2024-03-05T14:30:00Z" << utc.toLocalTime();
        QTest::newRow("UTC lower z") << "2024-03-05T14:30:00z" << utc.toLocalTime();
        // The offset is subtracted to reach UTC: 16:30 at +02:00 is 14:30.
        QTest::newRow("offset +02:00") << "2024-03-05T16:30:00+02:00" << utc.toLocalTime();
        // A negative offset is added: 09:00 plus 5:30 is 14:30. The colon between hours and
        // minutes may be left out.
        QTest::newRow("offset -0530") << "2024-03-05T09:00:00-0530" << utc.toLocalTime();
        QTest::newRow("offset +02") << "2024-03-05T16:30:00+02" << utc.toLocalTime();
        QTest::newRow("fraction ms") << "2024-03-05T14:30:00.250Z" << utc.addMSecs(250).toLocalTime();
        // QDateTime stores milliseconds, so the digits after the third are cut off and 123456
        // microseconds become 123 ms.
        QTest::newRow("fraction us") << "2024-03-05T14:30:00.123456Z" << utc.addMSecs(123).toLocalTime();
        // The digits are a decimal fraction, not a count of milliseconds, so .5 means 500 ms and
        // not 5.
        QTest::newRow("fraction 1 digit") << "2024-03-05T14:30:00.5Z" << utc.addMSecs(500).toLocalTime();
        QTest::newRow("no seconds") << "2024-03-05T14:30Z" << utc.toLocalTime();
        QTest::newRow("space separator") << "2024-03-05 14:30:00Z" << utc.toLocalTime();
        QTest::newRow("local, no zone")
            << "2024-03-05T14:30:00" << QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::LocalTime);
        QTest::newRow("date only")
            << "2024-03-05" << QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("not a date") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("month 13") << "2024-13-05T10:00:00Z" << QDateTime();
        // Days that do not exist are rejected, not rolled over into March.
        QTest::newRow("February 30") << "2024-02-30" << QDateTime();
        QTest::newRow("hour 25") << "2024-03-05T25:00:00Z" << QDateTime();
        QTest::newRow("RFC 2822 is not ISO") << "Tue, 05 Mar 2024 14:30:00 +0000" << QDateTime();
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // Text that cannot be read as a date gives the time of parsing, which cannot be known
        // exactly. Taking the clock before and after the call brackets it.
        const QDateTime before = QDateTime::currentDateTime();
        const MessageSummary s = MessageSummary::fromJson(QJsonObject{{"uid", 1}, {"date", text}});
        const QDateTime after = QDateTime::currentDateTime();
        // Comparing two QDateTime values compares instants, so a date left in UTC would still
        // match; the time spec therefore needs its own check.
        QCOMPARE(s.date.timeSpec(), Qt::LocalTime);
        if (expected.isValid()) {
            QCOMPARE(s.date, expected);
        } else {
            QVERIFY(s.date >= before && s.date <= after);
        }
    }
    // A missing date behaves like an unreadable one: no error and no invalid date, but the time of
    // parsing.
    void missingDateIsNow() {
        const QDateTime before = QDateTime::currentDateTime();
        const MessageSummary s = MessageSummary::fromJson(obj(R"({"uid":1})"));
        QVERIFY(s.date >= before && s.date <= QDateTime::currentDateTime());
    }

    // ---- summary, page, message ---------------------------------------------------------
    void summaryFieldsAndCopyWith() {
        const MessageSummary s = MessageSummary::fromJson(obj(
            R"({"uid":42,"folder":"INBOX","subject":" Hi ","preview":"p","size":10,"seen":true,
                "flagged":false,"answered":true,"draft":true,"hasAttachment":true,"messageId":"<m@x>","threadId":"t1"})"));
        QCOMPARE(s.uid, 42);
        // The spaces around the subject are trimmed when it is shown.
        QCOMPARE(s.displaySubject(), u"Hi"_s);
        QVERIFY(s.seen && s.answered && s.draft && s.hasAttachment && !s.flagged);
        QCOMPARE(s.messageId, u"<m@x>"_s);
        QCOMPARE(s.threadId, u"t1"_s);

        // The braces name the flags to change; those not named keep their value. The result is a
        // new record, so a list can swap one row while other holders of the old one see no change.
        const MessageSummary starred = s.copyWith({.flagged = true});
        QVERIFY(starred.flagged);
        QVERIFY(starred.seen);
        QCOMPARE(starred.uid, s.uid);
        QCOMPARE(starred.date, s.date);
        QVERIFY(!s.flagged);  // the original is unchanged
        // A false that was given must differ from a flag that was left out: seen is true in the
        // source and has to become false here.
        const MessageSummary unread = s.copyWith({.seen = false});
        QVERIFY(!unread.seen);
        QVERIFY(!unread.flagged);
        const MessageSummary same = s.copyWith({});
        QCOMPARE(same.seen, s.seen);
        QCOMPARE(same.flagged, s.flagged);
    }
    // A subject of nothing but white space counts as missing, tabs and newlines included, because
    // trimming comes before the test for empty.
    void displaySubject_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three spaces") << "   " << "(no subject)";
        QTest::newRow("empty") << "" << "(no subject)";
        QTest::newRow("tabs and newline") << "\t\n" << "(no subject)";
        QTest::newRow("trimmed") << "  Lunch?  " << "Lunch?";
    }
    void displaySubject() {
        QFETCH(QString, subject);
        QFETCH(QString, shown);
        QCOMPARE(MessageSummary::fromJson(QJsonObject{{"uid", 1}, {"subject", subject}}).displaySubject(), shown);
    }
    void pageSkipsNonObjects() {
        const MessagePage p = MessagePage::fromJson(obj(
            R"({"messages":[{"uid":1},7,"x",null,[],{"uid":2}],"total":120,"unread":3,"offset":50,"hasMore":true})"));
        // Of six entries, the number, text, null and inner list are dropped, leaving the two
        // objects in order. The total of 120 is the value that was sent, not the number of rows
        // kept.
        QCOMPARE(p.messages.size(), 2);
        QCOMPARE(p.messages[1].uid, 2);
        QCOMPARE(p.total, 120);
        QCOMPARE(p.unread, 3);
        QVERIFY(p.hasMore);
    }
    void messageFields() {
        const MailMessage m = MailMessage::fromJson(obj(
            R"({"uid":9,"subject":"S","html":"<p>x</p>","htmlWidth":600,"text":"t",
                "cc":[{"address":"c@x.org"},{"address":""}],"bcc":[{"address":"b@x.org"}],
                "attachments":[{"id":"1","filename":"a.pdf","size":2048},"skip",{"id":"2","inline":true}],
                "references":["<a@x>",5,"<b@x>",null],"blockedImages":3})"));
        // The fields a message shares with a list row sit in its nested summary, read from the
        // same flat JSON object.
        QCOMPARE(m.summary.uid, 9);
        QCOMPARE(m.summary.subject, u"S"_s);
        QCOMPARE(m.htmlWidth, 600);
        QCOMPARE(m.cc.size(), 1);
        // The bare text "skip" is dropped, and both objects stay, including the inline one.
        // visibleAttachments() then leaves out the inline part, so one remains.
        QCOMPARE(m.attachments.size(), 2);
        QCOMPARE(m.visibleAttachments().size(), 1);
        QCOMPARE(m.visibleAttachments()[0].filename, u"a.pdf"_s);
        // References keep their order, and entries that are not text are skipped.
        QCOMPARE(m.references, QStringList({u"<a@x>"_s, u"<b@x>"_s}));
        QCOMPARE(m.blockedImages, 3);
    }
    void isDesignedAndHasBody_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("htmlWidth");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("designed");
        QTest::addColumn<bool>("hasBody");
        // A width alone does not make a message designed: there must be HTML to apply it to. Given
        // HTML, either a declared width or a background colour is enough.
        QTest::newRow("empty html with width") << "" << 600 << "" << false << false;
        QTest::newRow("declared width") << "<table></table>" << 600 << "" << true << true;
        QTest::newRow("background colour") << "<div style=\"background-color:#fff\">" << 0 << "" << true << true;
        QTest::newRow("Background-Color is case-sensitive") << "<div style=\"Background-Color:#fff\">" << 0 << ""
                                                           << false << true;
        QTest::newRow("plain html") << "<p>hi</p>" << 0 << "" << false << true;
        // The two kinds of body are judged differently: HTML counts as soon as it is not empty,
        // even if it is one space, while plain text has to hold something other than white space.
        QTest::newRow("blank html still a body") << " " << 0 << "" << false << true;
        QTest::newRow("blank text") << "" << 0 << " \n\t" << false << false;
        QTest::newRow("text") << "" << 0 << "hello" << false << true;
    }
    void isDesignedAndHasBody() {
        QFETCH(QString, html);
        QFETCH(int, htmlWidth);
        QFETCH(QString, text);
        QFETCH(bool, designed);
        QFETCH(bool, hasBody);
        const MailMessage m = MailMessage::fromJson(
            QJsonObject{{"uid", 1}, {"html", html}, {"htmlWidth", htmlWidth}, {"text", text}});
        QCOMPARE(m.isDesigned(), designed);
        QCOMPARE(m.hasBody(), hasBody);
    }

    // ---- attachments ---------------------------------------------------------------------
    void attachmentDefaults() {
        // The id is the one required field. The others get usable values, such as a file name to
        // show and the general binary content type.
        const MailAttachment a = MailAttachment::fromJson(obj(R"({"id":"att-1"})"));
        QCOMPARE(a.id, u"att-1"_s);
        QCOMPARE(a.filename, u"attachment"_s);
        QCOMPARE(a.contentType, u"application/octet-stream"_s);
        QCOMPARE(a.size, 0);
        QVERIFY(!a.inline_);
    }
    // The unit is chosen from the byte count: bytes below 1024, whole kilobytes below 1048576, and
    // megabytes with one decimal from there on, with no larger unit.
    void readableSize_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1535 rounds down") << qint64(1535) << "1 KB";
        // 1536 / 1024 is exactly 1.5 and goes up to 2, while 1535 / 1024 is just below 1.5 and
        // goes down to 1.
        QTest::newRow("1536 tie rounds up") << qint64(1536) << "2 KB";
        // The unit is fixed before rounding, so 1023.999 KB is shown as 1024 KB and does not turn
        // into 1.0 MB.
        QTest::newRow("1048575") << qint64(1048575) << "1024 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1572864") << qint64(1572864) << "1.5 MB";
        // 1310720 / 1048576 is exactly 1.25 and must go up to 1.3. Formatting that rounds ties to
        // the even digit would give 1.2.
        QTest::newRow("1.25 MB tie") << qint64(1310720) << "1.3 MB";
        QTest::newRow("just below 1.25 MB") << qint64(1310719) << "1.2 MB";
        QTest::newRow("10 GB") << qint64(10737418240) << "10240.0 MB";
        // Negative sizes stay in the byte branch and are printed as they are.
        QTest::newRow("negative") << qint64(-5) << "-5 B";
    }
    void readableSize() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        MailAttachment a;
        a.size = size;
        QCOMPARE(a.readableSize(), text);
    }

    // ---- addresses -----------------------------------------------------------------------
    void addressGetters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("text");
        QTest::newRow("name") << "alpha beta" << "ab@x.org" << "alpha beta" << "AB" << "alpha beta <ab@x.org>";
        // A blank name is ignored for display and initials, which use the part before the @ split
        // at its separators: "red" and "green" give RG. The text form keeps the raw name, hence
        // the three spaces before the bracket.
        QTest::newRow("blank name, dotted local part")
            << "  " << "red-green.blue@x.org" << "red-green.blue" << "RG" << "   <red-green.blue@x.org>";
        QTest::newRow("one-letter local part") << "" << "x@y.org" << "x" << "X" << "x@y.org";
        // With no letters to take, the initials are a question mark, so an avatar still has
        // something to show.
        QTest::newRow("nothing") << "" << "" << "" << "?" << "";
        // A single word gives its first two letters, two or more words give the first letter of
        // the first two.
        QTest::newRow("single word name") << "madonna" << "m@x.org" << "madonna" << "MA" << "madonna <m@x.org>";
        QTest::newRow("name trimmed") << "  Ann Lee " << "a@x.org" << "Ann Lee" << "AL" << "  Ann Lee  <a@x.org>";
        // With the @ in front there is no local part, so the whole address is displayed. The
        // initials come from its pieces "x" and "org".
        QTest::newRow("@ first is no local part") << "" << "@x.org" << "@x.org" << "XO" << "@x.org";
        QTest::newRow("no @") << "" << "postmaster" << "postmaster" << "PO" << "postmaster";
        QTest::newRow("separators only") << "" << "._-@x.org" << "._-" << "?" << "._-@x.org";
        // These letters take two UTF-16 units each. Initials must be cut by code point, since
        // taking one QChar would leave half a surrogate pair.
        QTest::newRow("astral code points") << u"\U0001D400\U0001D401 z"_s << "q@x.org" << u"\U0001D400\U0001D401 z"_s
                                            << u"\U0001D400Z"_s << u"\U0001D400\U0001D401 z <q@x.org>"_s;
        QTest::newRow("one astral piece") << u"\U0001F600\U0001F601\U0001F602"_s << "q@x.org"
                                          << u"\U0001F600\U0001F601\U0001F602"_s << u"\U0001F600\U0001F601"_s
                                          << u"\U0001F600\U0001F601\U0001F602 <q@x.org>"_s;
        QTest::newRow("accented") << u"élise örn"_s << "e@x.org" << u"élise örn"_s << u"ÉÖ"_s << u"élise örn <e@x.org>"_s;
    }
    void addressGetters() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, display);
        QFETCH(QString, initials);
        QFETCH(QString, text);
        // MailAddress takes the address first and then the name, the reverse of the column order
        // above.
        const MailAddress a{address, name};
        QCOMPARE(a.display(), display);
        QCOMPARE(a.initials(), initials);
        QCOMPARE(a.toString(), text);
    }
    void addressEqualityAndJson() {
        const MailAddress a{u"Ann@Example.com"_s, u"Ann"_s};
        const MailAddress b{u"ann@example.COM"_s, u"Someone else"_s};
        const MailAddress c{u"bob@example.com"_s, u"Ann"_s};
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // Equality ignores the name and the case of the address, so the hash has to ignore them
        // too. Otherwise equal addresses could land in different buckets and the set below would
        // hold three entries instead of two.
        QCOMPARE(qHash(a), qHash(b));
        QSet<MailAddress> set{a, b, c};
        QCOMPARE(set.size(), 2);

        const QJsonObject json = MailAddress{u"a@x.org"_s, QString()}.toJson();
        QCOMPARE(json.keys(), QStringList({u"address"_s, u"name"_s}));
        // An empty name is written as an empty string and not left out. QJsonObject keeps its keys
        // sorted, which makes the exact bytes predictable.
        QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact), QByteArray(R"({"address":"a@x.org","name":""})"));

        const MailAccount account = MailAccount::fromJson(obj(
            R"({"email":"me@x.org","displayName":"Me","subject":"sub-1","mailDomain":"x.org"})"));
        QCOMPARE(account.address().address, u"me@x.org"_s);
        QCOMPARE(account.address().name, u"Me"_s);
    }

    // ---- client-side records -------------------------------------------------------------
    void messageRefIsAValueKey() {
        // All three fields take part in equality, and the folder is compared with its case, unlike
        // a mail address.
        const MessageRef a{u"INBOX"_s, 5, false};
        QVERIFY(a == (MessageRef{u"INBOX"_s, 5, false}));
        QVERIFY(!(a == MessageRef{u"INBOX"_s, 5, true}));
        QVERIFY(!(a == MessageRef{u"inbox"_s, 5, false}));
        QVERIFY(!(a == MessageRef{u"INBOX"_s, 6, false}));
        // The third entry repeats the first, so the set keeps two; the two that remain differ in
        // the flag alone.
        QSet<MessageRef> cache{a, MessageRef{u"INBOX"_s, 5, true}, MessageRef{u"INBOX"_s, 5, false}};
        QCOMPARE(cache.size(), 2);
    }
    void searchQuery() {
        // A query is empty when it has no filter to apply: blank text does not count, and each of
        // the three flags alone does.
        const SearchQuery empty;
        QVERIFY(empty.isEmpty());
        QVERIFY(!empty.folder.has_value());
        QVERIFY(empty.copyWith({.folder = u"INBOX"_s}).isEmpty());  // the folder does not count
        QVERIFY(empty.copyWith({.text = u"   "_s}).isEmpty());
        QVERIFY(!empty.copyWith({.text = u"x"_s}).isEmpty());
        QVERIFY(!empty.copyWith({.unreadOnly = true}).isEmpty());
        QVERIFY(!empty.copyWith({.starredOnly = true}).isEmpty());
        QVERIFY(!empty.copyWith({.hasAttachment = true}).isEmpty());

        const SearchQuery q = empty.copyWith({.text = u"Invoice"_s, .folder = u"INBOX"_s});
        QVERIFY(!(q == empty.copyWith({.text = u"invoice"_s, .folder = u"INBOX"_s})));  // case matters
        QVERIFY(q == empty.copyWith({.text = u"Invoice"_s, .folder = u"INBOX"_s}));
        // Queries that compare equal must hash alike to work as keys, so the hash is checked on a
        // query built separately with the same fields.
        QCOMPARE(qHash(q), qHash(empty.copyWith({.text = u"Invoice"_s, .folder = u"INBOX"_s})));
        // An absent folder keeps the current one; it can be set but never cleared.
        QCOMPARE(q.copyWith({.text = u"x"_s}).folder, std::optional<QString>(u"INBOX"_s));
        // An absent folder is equal only to an absent folder, not to an empty one.
        QVERIFY(!(empty == empty.copyWith({.folder = QString()})));
    }
    void composeDraft() {
        // isEmpty() and canSend() are independent: the first looks for content, the second for a
        // recipient. A subject alone is worth keeping but cannot be sent, while a lone bcc address
        // can be sent without subject or text.
        ComposeDraft d;
        QVERIFY(d.isEmpty());
        QVERIFY(!d.canSend());
        d.text = u"\n\n-- \nSent from ZILO Mail"_s;
        QVERIFY(!d.isEmpty());  // a signature alone is content
        ComposeDraft subjectOnly;
        subjectOnly.subject = u"Hello"_s;
        QVERIFY(!subjectOnly.isEmpty());
        QVERIFY(!subjectOnly.canSend());
        ComposeDraft bccOnly;
        bccOnly.bcc = {u"x@y.org"_s};
        QVERIFY(bccOnly.canSend());
        ComposeDraft blank;
        blank.subject = u"  "_s;
        blank.text = u"\t"_s;
        // White space in both subject and text is not content, in contrast to the signature above.
        QVERIFY(blank.isEmpty());
    }
};

// The records need no window system, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(ModelsTest)
#include "tst_models.moc"
