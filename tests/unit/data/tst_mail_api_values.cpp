// The pure parts of the mail client: _asMap, describeApiError for failures that are not HTTP
// ones, the compose body and the path-segment encoding.

#include "data/api/mail_api.h"
#include "data/auth/ziloid_auth.h"
#include "domain/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zilo;
using namespace Qt::StringLiterals;

namespace {

// Gives fixed inputs to functions of the mail client and compares their results, with no network.
// responseWith builds the response for asMap: bytes always holds the body, while json is set only
// if the body is declared as JSON and parses, so a row decides which of the two _asMap can use.
// The body is wrapped in brackets because a QJsonDocument holds only an object or an array: 7
// becomes [7], and at(0) gives the number back.
http::HttpResponse responseWith(const QByteArray& body, bool declaredJson) {
    http::HttpResponse r;
    r.status = 200;
    r.bytes = body;
    if (declaredJson && !body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
        if (doc.isArray()) r.json = doc.array().at(0);
    }
    return r;
}

}  // namespace

class MailApiValuesTest : public QObject {
    Q_OBJECT

private slots:
    void asMap_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("declaredJson");
        QTest::addColumn<QByteArray>("expected");  // empty: the call must fail
        QTest::newRow("decoded object") << QByteArray(R"({"a":1})") << true << QByteArray(R"({"a":1})");
        QTest::newRow("object as text") << QByteArray(R"({"a":"b"})") << false << QByteArray(R"({"a":"b"})");
        // An absent body counts as an empty object, not as an error. It has to be written as {}
        // here, since an empty column means failure.
        QTest::newRow("no body") << QByteArray() << false << QByteArray("{}");
        QTest::newRow("empty JSON body") << QByteArray() << true << QByteArray("{}");
        QTest::newRow("decoded array") << QByteArray("[1,2]") << true << QByteArray("{}");
        QTest::newRow("decoded number") << QByteArray("7") << true << QByteArray("{}");
        // The same bytes as in the decoded row above, but with another result: a decoded value
        // that is no object gives {}, while text that does not hold an object throws ParseError.
        QTest::newRow("array as text") << QByteArray("[1,2]") << false << QByteArray();
        QTest::newRow("text that is not JSON") << QByteArray("OK") << false << QByteArray();
    }
    void asMap() {
        QFETCH(QByteArray, body);
        QFETCH(bool, declaredJson);
        QFETCH(QByteArray, expected);
        const http::HttpResponse response = responseWith(body, declaredJson);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(domain::ParseError, api::MailApi::_asMap(response));
        } else {
            QCOMPARE(api::MailApi::_asMap(response), QJsonDocument::fromJson(expected).object());
        }
    }

    void describeOtherErrors_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        const QString generic = u"Something went wrong. Please try again."_s;
        // AuthFailure is the one error here whose own text reaches the user; details such as "disk
        // full" must not.
        QTest::newRow("AuthFailure") << 0 << u"Sign-in timed out."_s;
        QTest::newRow("parse error") << 1 << generic;
        QTest::newRow("other exception") << 2 << generic;
        QTest::newRow("not an exception") << 3 << generic;
        QTest::newRow("cancelled request") << 4 << generic;
        // Number 5 matches no case in the switch, so the exception_ptr stays null. Rethrowing a
        // null one is undefined, so describeApiError has to cope with it first.
        QTest::newRow("no error") << 5 << generic;
    }
    void describeOtherErrors() {
        QFETCH(int, which);
        QFETCH(QString, text);
        std::exception_ptr error;
        switch (which) {
        case 0: error = std::make_exception_ptr(auth::AuthFailure(u"Sign-in timed out."_s)); break;
        case 1: error = std::make_exception_ptr(domain::ParseError("\"uid\" is not present")); break;
        case 2: error = std::make_exception_ptr(std::runtime_error("disk full")); break;
        // An int is not a std::exception, so a handler for that base class alone would let it
        // through.
        case 3: error = std::make_exception_ptr(42); break;
        case 4: error = std::make_exception_ptr(http::HttpError(http::HttpError::Kind::Cancelled, {})); break;
        default: break;
        }
        QCOMPARE(api::describeApiError(error), text);
    }

    // The bodies are compared as exact text, so key order counts. Empty lists and texts are still
    // written, but reply fields appear only when set.
    void composeBody_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("forSend");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("new message")
            << false << true
            << QByteArray(R"({"to":["a@b.c"],"cc":[],"bcc":[],"subject":"Hi","text":"Body","html":""})");
        // The draft has replyToFolder and replyToUid set, yet they are left out because forSend is
        // false; the row below has the same draft with both.
        QTest::newRow("reply, saved as draft")
            << true << false
            << QByteArray(R"({"to":["a@b.c"],"cc":[],"bcc":[],"subject":"Hi","text":"Body","html":"",)"
                          R"("inReplyTo":"<m1@x>","references":["<m0@x>","<m1@x>"]})");
        QTest::newRow("reply, sent")
            << true << true
            << QByteArray(R"({"to":["a@b.c"],"cc":[],"bcc":[],"subject":"Hi","text":"Body","html":"",)"
                          R"("inReplyTo":"<m1@x>","references":["<m0@x>","<m1@x>"],"replyToFolder":"INBOX","replyToUid":12})");
    }
    void composeBody() {
        QFETCH(bool, full);
        QFETCH(bool, forSend);
        QFETCH(QByteArray, json);
        domain::ComposeDraft draft;
        draft.to = {u"a@b.c"_s};
        draft.subject = u"Hi"_s;
        draft.text = u"Body"_s;
        if (full) {
            draft.inReplyTo = u"<m1@x>"_s;
            draft.references = {u"<m0@x>"_s, u"<m1@x>"_s};
            draft.replyToFolder = u"INBOX"_s;
            draft.replyToUid = 12;
        }
        QCOMPARE(api::composeBody(draft, forSend).toJson(), json);
    }

    void pathSegment_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << u"INBOX"_s << u"INBOX"_s;
        // The slash has to be escaped, or one folder name would become two path segments.
        QTest::newRow("slash and space") << u"Work/Q1 plans"_s << u"Work%2FQ1%20plans"_s;
        // QUrl::toPercentEncoding by itself would escape ! * ' ( and ), so these need to be kept
        // on purpose.
        QTest::newRow("kept marks") << u"a-b_c.d!e~f*g'h(i)"_s << u"a-b_c.d!e~f*g'h(i)"_s;
        // The percent sign becomes %25 in the same pass as the others; a second pass would turn
        // %23 into %2523.
        QTest::newRow("reserved") << u"a?b#c%d&e+f"_s << u"a%3Fb%23c%25d%26e%2Bf"_s;
        // Escaping works on UTF-8 bytes, so ü becomes two escapes, C3 and BC.
        QTest::newRow("non-ASCII") << u"Entwürfe"_s << u"Entw%C3%BCrfe"_s;
    }
    void pathSegment() {
        QFETCH(QString, segment);
        QFETCH(QString, encoded);
        QCOMPARE(api::encodePathSegment(segment), encoded);
    }
};

QTEST_GUILESS_MAIN(MailApiValuesTest)
#include "tst_mail_api_values.moc"
