// Unusual real-world mail imported into zilo-devserver and shown: the email test messages that
// Debian ships with Python's test suite (libpython3.11-testsuite, PSF licence; read where the
// package installed them, not copied here) plus hand-written cases made at test time: broken MIME
// boundaries, unknown charsets, 8-bit headers, encoded words split across lines, multiparts nested
// 50 deep, a 30 MB attachment, a 5 MB HTML part, 2,000 recipients and more. Every message is
// imported, listed through the app's own list controller and model, and opened through the app's
// mail client (with and without remote images, attachments downloaded); nothing crashes and
// every message comes back whole.

#include "app/providers/message_list_controller.h"
#include "await_task.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "devserver_process.h"
#include "features/mail/message_list.h"

#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QtTest>

using namespace zilo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Builds a mail corpus on disk, predicts how many messages an import of it must yield, and holds a
// running server to that number. handWritten and the Python files supply the sources;
// startsWithHeader and naiveMessageId mirror the import's rules so that initTestCase can count
// while it writes. The server is started once, after the last file is written, and the later slots
// share it through api. They compare list, model and reader with expected, so a new case needs no
// change to a count, but it must follow the two mirrored rules.
const QString kPythonMail = u"/usr/lib/python3.11/test/test_email/data"_s;

// Each line ends in CRLF, but the blank line that closes the headers is not added: extra has to
// end with it when a body follows. The Message-ID must differ from case to case, since expected
// counts a repeated one once.
QByteArray head(const QByteArray& messageId, const QByteArray& subject, const QByteArray& extra = {}) {
    return "From: Unusual Sender <sender@example.org>\r\nTo: demo@zilo.test\r\nSubject: " + subject +
           "\r\nDate: Mon, 2 Mar 2026 10:00:00 +0100\r\nMessage-ID: <" + messageId + "@unusual.test>\r\n" + extra;
}

// The hand-written cases: file name and source.
QList<QPair<QString, QByteArray>> handWritten() {
    QList<QPair<QString, QByteArray>> cases;
    // The declared boundary is "right", so everything up to --right is preamble, and the closing
    // delimiter is cut off in the middle as --rig.
    cases.append({u"broken-boundary"_s,
                  head("broken-boundary", "Broken boundary",
                       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"right\"\r\n\r\n") +
                      "--wrong\r\nContent-Type: text/plain\r\n\r\nNever opened properly.\r\n--right\r\n"
                      "Content-Type: text/plain\r\n\r\nUnterminated part\r\n--rig"});
    // Without a boundary parameter nothing says that the --x lines are delimiters.
    cases.append({u"no-boundary"_s, head("no-boundary", "Multipart without a boundary",
                                         "Content-Type: multipart/alternative\r\n\r\n") +
                                        "--x\r\nContent-Type: text/plain\r\n\r\nlost\r\n--x--\r\n"});
    // The charset is unknown in the Subject as well as in the body, and the body's bytes are not
    // valid UTF-8 either.
    cases.append({u"unknown-charset"_s,
                  head("unknown-charset", "=?x-martian-7?Q?zork?= and =?bogus?B?////?=",
                       "Content-Type: text/plain; charset=x-martian-7\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
                      "Body in \xff\xfe\x80\x81 an unknown charset.\r\n"});
    // The Subject mixes Latin-1 bytes (\xfc\xdf) with UTF-8 ones, so no single charset reads it
    // whole. The literal is broken before "e" because e is a hex digit and would otherwise become
    // part of the \xdf escape.
    cases.append({u"eight-bit-headers"_s,
                  "From: J\xf6rg M\xfcller <joerg@example.de>\r\nTo: \xe7\x94\xb0\xe4\xb8\xad <tanaka@example.jp>, "
                  "demo@zilo.test\r\nSubject: Gr\xfc\xdf""e \xe2\x82\xac und \xc3\xa9t\xc3\xa9\r\n"
                  "Message-ID: <eight-bit@unusual.test>\r\nDate: Tue, 3 Mar 2026 11:00:00 +0000\r\n\r\nK\xf6rper\r\n"});
    // The two UTF-8 bytes of the é in the sender's name, C3 and A9, sit in different encoded
    // words, so the words must be joined as bytes before the charset is applied. The Subject
    // changes charset on its third line, and there is no Date header.
    cases.append({u"split-encoded-words"_s,
                  "From: =?UTF-8?Q?Ren=C3?=\r\n =?UTF-8?Q?=A9e_Dupont?= <renee@example.fr>\r\nTo: demo@zilo.test\r\n"
                  "Subject: =?UTF-8?B?VGhpcyBzdWJqZWN0IGlzIHNw?=\r\n =?UTF-8?B?bGl0IGFjcm9zcyBsaW5lcyDwn5iA?=\r\n"
                  "\t=?ISO-8859-1?Q?_caf=E9?=\r\nMessage-ID: <split-words@unusual.test>\r\n\r\nx\r\n"});
    {
        // The outermost multipart has boundary n0. Each pass of the loop opens a part of the level
        // above and declares the next one: i = 1 writes --n0 and declares n1, i = 49 writes --n48
        // and declares n49. That makes 50 multiparts, with the text in the innermost.
        QByteArray nested = head("nested-50", "Nested 50 deep", "Content-Type: multipart/mixed; boundary=n0\r\n\r\n");
        for (int i = 1; i < 50; ++i)
            nested += "--n" + QByteArray::number(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=n" +
                      QByteArray::number(i) + "\r\n\r\n";
        nested += "--n49\r\nContent-Type: text/plain\r\n\r\nAt the bottom.\r\n";
        // Closes from the inside out, n49 first and n0 last, as nesting requires.
        for (int i = 49; i >= 0; --i) nested += "--n" + QByteArray::number(i) + "--\r\n";
        cases.append({u"nested-50"_s, nested});
    }
    {
        // Left uninitialized because the loop below writes every byte.
        QByteArray big(30 * 1024 * 1024, Qt::Uninitialized);
        // Spreads the index over the byte values without a random source, so each run sends the
        // same data: i = 0 gives 0x00, i = 1 gives 0x9E, the top byte of the 32-bit factor.
        for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 24);
        // toBase64 adds no line breaks, so the attachment travels as one line of 41,943,040
        // characters. openedThroughTheApi looks for the decoded size, 30 * 1024 * 1024, so change
        // both together.
        cases.append({u"attachment-30mb"_s,
                      head("attachment-30mb", "A 30 MB attachment",
                           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n") +
                          "--b\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n--b\r\n"
                          "Content-Type: application/octet-stream; name=big.bin\r\n"
                          "Content-Disposition: attachment; filename=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                          big.toBase64() + "\r\n--b--\r\n"});
    }
    {
        // openedThroughTheApi expects this table's width, 640, as htmlWidth.
        QByteArray html = "<html><body><table width=\"640\">";
        // A row takes about 136 bytes, so 5 MB needs more than 38,000 rows. Each has two remote
        // images, one in a CSS url() over http and one in an img src over https, so that both ways
        // of loading are covered.
        for (int i = 0; html.size() < 5 * 1024 * 1024; ++i)
            html += "<tr><td style=\"background:url(http://img.example/" + QByteArray::number(i) +
                    ".png)\">Row " + QByteArray::number(i) + " <img src=\"https://img.example/p" + QByteArray::number(i) +
                    ".png\"> &amp; text</td></tr>\r\n";
        html += "</table></body></html>";
        cases.append({u"html-5mb"_s, head("html-5mb", "A 5 MB HTML part",
                                         "Content-Type: text/html; charset=utf-8\r\n\r\n") + html});
    }
    {
        QByteArray to = "To: ";
        // Each address after the first starts on a folded line: the comma ends the line before,
        // and the leading space marks the continuation.
        for (int i = 0; i < 2000; ++i) to += QByteArray(i ? ",\r\n " : "") + "Recipient " + QByteArray::number(i) + " <r" + QByteArray::number(i) + "@example.net>";
        cases.append({u"recipients-2000"_s,
                      "From: sender@example.org\r\n" + to + "\r\nSubject: 2,000 recipients\r\n"
                      "Message-ID: <recipients-2000@unusual.test>\r\n\r\nHello all.\r\n"});
    }
    // Ends right after the last header line, with neither a blank line nor a body.
    cases.append({u"headers-only"_s, head("headers-only", "Headers only")});
    // Three parts, each damaged differently: text that is no base64, quoted-printable with bad and
    // cut-off escapes, and an image with an unknown transfer encoding. The image also carries two
    // rival names, an encoded word in name and a percent-encoded filename*.
    cases.append({u"bad-encodings"_s,
                  head("bad-encodings", "Bad transfer encodings",
                       "Content-Type: multipart/mixed; boundary=e\r\n\r\n") +
                      "--e\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!not base64===\r\n"
                      "--e\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=ZZ=\r\n=F\r\n"
                      "--e\r\nContent-Type: image/png; name=\"=?utf-8?q?bild=C3=A9?=.png\"\r\n"
                      "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20rates.png\r\n"
                      "Content-Transfer-Encoding: x-unknown\r\n\r\n\x89PNG\r\n--e--\r\n"});
    // Holds a whole message as a part, then a calendar that begins but never ends.
    cases.append({u"forwarded-rfc822"_s,
                  head("forwarded", "Forwarded message", "Content-Type: multipart/mixed; boundary=f\r\n\r\n") +
                      "--f\r\nContent-Type: message/rfc822\r\n\r\nFrom: inner@example.org\r\nSubject: Inner\r\n\r\n"
                      "Inner body\r\n--f\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\n--f--\r\n"});
    // The length 9 is given because a plain C string would stop at the NUL and leave only "a". The
    // headers end in CRLF, but the blank line after them is a bare line feed.
    cases.append({u"nul-and-bare-lf"_s, head("nul-lf", "NUL bytes and bare line feeds") + "\n" +
                                             QByteArray("a\0b\nc\rd\r\n", 9) + "\n"});
    // A Subject of 100,003 characters on one unfolded line.
    cases.append({u"long-header"_s, head("long-header", "L" + QByteArray(100000, 'o') + "ng")});
    cases.append({u"bad-date-and-addresses"_s,
                  "From: <<<>>>, @, \"unterminated <x@\r\nTo: ;;;, group: a@b.c, ;\r\nDate: 32 Foo 99999 25:61:61 +9999\r\n"
                  "Subject: Bad date and addresses\r\nMessage-ID: <bad-date@unusual.test>\r\n\r\nx\r\n"});
    return cases;
}

// Whether the source starts with a header field (or an mbox "From " line, which the import reads
// as a one-message mbox): a file that starts with body text (Python's msg_19.txt does) is no
// message, and the import leaves it out.
bool startsWithHeader(const QByteArray& raw) {
    if (raw.startsWith("From ")) return true;
    // A field name is printable ASCII without space or colon, hence the gap between 9 and ; in the
    // class. "Subject: x" matches, while "Dear all: x" does not, because of the space.
    static const QRegularExpression field(QStringLiteral("^[!-9;-~]+:"));
    return field.match(QString::fromLatin1(raw.left(raw.indexOf('\n')))).hasMatch();
}

// The Message-ID as the import compares it (angle brackets removed); "" when there is none.
QByteArray naiveMessageId(const QByteArray& raw) {
    const qsizetype end = raw.indexOf("\n\n") >= 0 ? raw.indexOf("\n\n") : raw.indexOf("\r\n\r\n");
    for (const QByteArray& line : raw.left(end).split('\n')) {
        if (line.toLower().startsWith("message-id:")) {
            // 11 is the length of "message-id:". Only the comparison is in lower case, the ID
            // keeps its own; trimmed also drops the CR that splitting at line feeds leaves behind.
            QByteArray id = line.mid(11).trimmed();
            if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2);
            return id;
        }
    }
    return {};
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order they are declared.
class TestDevserverUnusualMail : public QObject {
    Q_OBJECT

    QTemporaryDir corpus;
    // Declared after corpus and so destroyed before it: the server object goes before its import
    // directory is removed.
    devtest::DevServer server;
    // Distinct messages the import must yield, not files written: repeated Message-IDs and files
    // that are no message are left out.
    int expected = 0;
    int realWorld = 0;
    int notMessages = 0;
    std::shared_ptr<auth::TokenStore> store;
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::shared_ptr<api::MailApi> api;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(corpus.isValid());
        QSet<QByteArray> ids;
        // Writes one source into the corpus and updates the counts. It must return void, because
        // QVERIFY leaves with a plain return. The file is closed when the lambda ends, so its
        // content is on disk before the server starts.
        auto add = [&](const QString& name, const QByteArray& raw) {
            QFile file(corpus.filePath(name + u".eml"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(raw);
            const QByteArray id = naiveMessageId(raw);
            // The file stays in the corpus all the same, so the import has to leave it out by
            // itself for the totals to agree.
            if (!startsWithHeader(raw)) {
                ++notMessages;
                return;
            }
            // Two files with the same ID add one message, while files without an ID each add one,
            // as there is nothing to compare.
            if (id.isEmpty() || !ids.contains(id)) ++expected;
            if (!id.isEmpty()) ids.insert(id);
        };
        QDirIterator python(kPythonMail, {u"msg_*.txt"_s}, QDir::Files);
        QStringList files;
        while (python.hasNext()) files << python.next();
        // Directory order is not defined; sorting gives every run the same sequence.
        files.sort();
        // A skip in initTestCase skips the whole class, so the hand-written cases do not run
        // either.
        if (files.isEmpty()) QSKIP("libpython3.11-testsuite is not installed (scripts/install-deps installs it)");
        for (const QString& path : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The prefixes python- and case- keep the two sources from overwriting each other's
            // files.
            add(u"python-"_s + QFileInfo(path).completeBaseName(), file.readAll());
            ++realWorld;
        }
        const auto cases = handWritten();
        for (const auto& [name, raw] : cases) add(u"case-"_s + name, raw);

        // Seeded with nothing, so the Inbox holds only the import and can be compared with
        // expected exactly.
        QVERIFY(server.start({u"--seed"_s, u"none"_s, u"--import"_s, corpus.path(), u"--auto-approve"_s,
                              u"demo@zilo.test"_s}));
        const QString token = server.accessToken();
        QVERIFY(!token.isEmpty());

        store = std::make_shared<auth::TokenStore>(std::make_shared<platform::MemorySecureStorage>());
        ziloid = std::make_shared<auth::ZiloidAuth>(store, auth::ZiloidAuthOptions{.baseUrl = server.id});
        api::MailApiOptions options;
        options.baseUrl = QUrl(server.mail.toString() + u"/api/v1"_s);
        api = std::make_shared<api::MailApi>(ziloid, store, options);
        // The session is put together from the server's token instead of a sign-in, and saved
        // before the slots that use api run.
        auth::AuthSession session;
        session.accessToken = token;
        session.expiresAt = auth::now() + 1h;
        test::awaitTask(store->save(session));
        qInfo("corpus: %d real-world files, %d files in all, %d distinct messages, %d files that are no message",
              realWorld, int(files.size() + cases.size()), expected, notMessages);
        // More than one such file would mean that startsWithHeader or the Python corpus has
        // changed, and then expected could no longer be relied on.
        QVERIFY(notMessages <= 1);
    }

    // The whole Inbox through the app's list controller and the model the list pane shows.
    void listedInTheApp() {
        // Hides the member store, which holds the session. The controller keeps a pointer to this
        // one, so it is declared first and outlives it.
        app::MessageStore store;
        app::MessageListController controller(u"INBOX"_s, &store, [this] { return api; });
        features::MessageListModel model;
        model.setController(&controller);
        test::awaitTask(controller.refresh(), 120s);
        while (controller.state().hasMore) test::awaitTask(controller.loadMore(), 120s);
        QVERIFY2(controller.errorText().isEmpty(), qPrintable(controller.errorText()));
        // total is the count the server reports, rowCount what the pages really brought; both must
        // agree with expected.
        QCOMPARE(controller.state().total, qint64(expected));
        QCOMPARE(model.rowCount(), expected);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            // Text is required even where the source is damaged, as in the From of
            // bad-date-and-addresses. Date and initials below are only read, not judged:
            // split-encoded-words, for one, has no date.
            QVERIFY(!model.data(index, features::MessageListModel::SubjectRole).toString().isEmpty());
            QVERIFY(!model.data(index, features::MessageListModel::SenderRole).toString().isEmpty());
            QVERIFY(!model.data(index, features::MessageListModel::AccessibleLabelRole).toString().isEmpty());
            (void)model.data(index, features::MessageListModel::DateTextRole);
            (void)model.data(index, features::MessageListModel::InitialsRole);
        }
        qInfo("listed %d messages", model.rowCount());
    }

    // Every message opened as the reader opens it, with and without remote images, and every
    // attachment downloaded whole.
    void openedThroughTheApi() {
        const domain::MessagePage first = test::awaitTask(api->messages(u"INBOX"_s, 0), 120s);
        QList<domain::MessageSummary> rows = first.messages;
        // The next offset is the number of rows held so far, so the page size need not be known:
        // after a first page of 50, the next request starts at 50.
        for (qint64 offset = rows.size(); offset < first.total; offset = rows.size())
            rows += test::awaitTask(api->messages(u"INBOX"_s, offset), 120s).messages;
        QCOMPARE(rows.size(), qsizetype(expected));
        int opened = 0;
        // These show that the three large cases really arrived with their size intact; the counts
        // alone would not.
        bool sawBig = false, sawWide = false, sawCrowd = false;
        for (const domain::MessageSummary& row : std::as_const(rows)) {
            const domain::MailMessage blocked = test::awaitTask(api->message(u"INBOX"_s, row.uid, false), 120s);
            const domain::MailMessage shown = test::awaitTask(api->message(u"INBOX"_s, row.uid, true), 120s);
            QCOMPARE(blocked.summary.uid, row.uid);
            QCOMPARE(shown.blockedImages, 0);
            // Withheld images leave nothing remote in the HTML.
            if (blocked.blockedImages > 0) {
                // The two patterns are the two kinds of reference that html-5mb writes, so change
                // them together with that case.
                QVERIFY(!blocked.html.contains(u"src=\"https://img.example"_s));
                QVERIFY(!blocked.html.contains(u"url(http://img.example"_s));
            }
            for (const domain::MailAttachment& attachment : blocked.attachments) {
                const QByteArray bytes = test::awaitTask(api->attachment(u"INBOX"_s, row.uid, attachment.id), 120s);
                // The size announced with the message must be that of the decoded bytes, not of
                // the base64 text.
                QCOMPARE(qint64(bytes.size()), attachment.size);
                sawBig = sawBig || bytes.size() == 30 * 1024 * 1024;
            }
            // Withholding images must not shorten the HTML below 5 MB. With two images in each of
            // more than 38,000 rows, 10,000 is a loose lower limit.
            sawWide = sawWide || (blocked.html.size() > 5 * 1024 * 1024 && blocked.htmlWidth == 640 && blocked.blockedImages > 10000);
            sawCrowd = sawCrowd || blocked.summary.to.size() == 2000;
            ++opened;
        }
        QCOMPARE(opened, expected);
        QVERIFY(sawBig);
        QVERIFY(sawWide);
        QVERIFY(sawCrowd);
        qInfo("opened %d messages", opened);
    }

    // Searching the imported mail works too, and the service is still well after all of it.
    void searchAndHealth() {
        // The subject of recipients-2000 contains the word, so at least one hit is certain to be
        // due.
        const QList<domain::MessageSummary> hits = test::awaitTask(api->search(std::nullopt, false, false, u"recipients"_s, false), 60s);
        QVERIFY(!hits.isEmpty());
        QCOMPARE(test::awaitTask(api->me()).email, u"demo@zilo.test"_s);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for the test to
// link.
QTEST_MAIN(TestDevserverUnusualMail)
#include "tst_devserver_unusual_mail.moc"
