// The reader's rules: reply and forward subjects, the quoted bodies byte for byte, reply and
// reply-all drafts (the account's address in capitals left out), forward drafts, the recipients
// summary, the dates, the blocked-images text, which links may leave the application, the
// designed body's size, the file kinds, the preview limit, the attachment grid, and which copy
// of a message the reader loads (images blocked or not, a trusted sender).

#include "features/mail/message_reader.h"
#include "core/platform/url_opener.h"

#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::domain;
using namespace zilo::features;
using namespace Qt::StringLiterals;

namespace {

// Checks the reader's free functions by feeding them literal tables and comparing the results
// exactly. Qt Test runs a slot ending in _data first, then calls the slot of the same name once
// for each row, and that slot fetches its values by column name. The message tests start from
// message(), so its fixed date, sender, ids and text reappear in the expected quotes and drafts
// and must change together with them. Tests share no state: link opening and the choice of copy
// get an in-memory opener and a lookup lambda, built anew for every row.
MailAddress addr(const QString& address, const QString& name = {}) { return MailAddress{address, name}; }

// Ada writes to the given To and Cc on March 5, 2025 at 14:05 local time.
MailMessage message(const QList<MailAddress>& to = {}, const QList<MailAddress>& cc = {}) {
    MailMessage m;
    m.summary.uid = 42;
    m.summary.folder = u"INBOX"_s;
    m.summary.subject = u"Budget"_s;
    m.summary.from = {addr(u"ada@example.com"_s, u"Ada Lovelace"_s)};
    m.summary.to = to;
    // A QDateTime built from a date and a time alone is in local time, so the expected "14:05"
    // holds in whatever zone the test runs.
    m.summary.date = QDateTime(QDate(2025, 3, 5), QTime(14, 5));
    m.summary.messageId = u"<m1@example.com>"_s;
    m.cc = cc;
    // One earlier reference lets replyDrafts check that a reply keeps the chain and puts the
    // message's own id after it.
    m.references = {u"<m0@example.com>"_s};
    m.text = u"First line\nSecond line"_s;
    return m;
}

}  // namespace

// Qt Test finds the tests through the meta-object, so each must stay a private slot. Because the
// class lives in a .cpp file, the .moc include at the end is needed for it to link.
class ReaderRulesTest : public QObject {
    Q_OBJECT

private slots:
    void subjects_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("forward");
        QTest::newRow("plain") << u"Budget"_s << u"Re: Budget"_s << u"Fwd: Budget"_s;
        // The blanks around the subject go first. The existing prefix then counts in whatever case
        // and is kept as written, so a reply does not stack a second one, while a forward still
        // puts its own in front.
        QTest::newRow("RE: in capitals, blanks") << u"  RE: Budget  "_s << u"RE: Budget"_s << u"Fwd: RE: Budget"_s;
        // An empty subject gives the bare prefix, with its trailing space.
        QTest::newRow("empty") << u""_s << u"Re: "_s << u"Fwd: "_s;
        QTest::newRow("FWD: any case") << u" fWd: Plan "_s << u"Re: fWd: Plan"_s << u"fWd: Plan"_s;
        QTest::newRow("FW: not recognised") << u"FW: Plan"_s << u"Re: FW: Plan"_s << u"Fwd: FW: Plan"_s;
        // The colon is part of the prefix: "Report" starts with the letters "Re" but is still
        // given "Re: ".
        QTest::newRow("re without colon") << u"Report"_s << u"Re: Report"_s << u"Fwd: Report"_s;
    }
    // Both functions get the same raw subject, so one row shows where a prefix is recognised by
    // one and ignored by the other.
    void subjects() {
        QFETCH(QString, subject);
        QFETCH(QString, reply);
        QFETCH(QString, forward);
        QCOMPARE(replySubject(subject), reply);
        QCOMPARE(forwardSubject(subject), forward);
    }

    void quotes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("two lines") << u"First line\nSecond line"_s << u""_s
                                   << u"\n\nOn Mar 5, 2025 14:05, Ada Lovelace wrote:\n> First line\n> Second line"_s;
        // The quote is built from the plain text alone. With none, the HTML is not converted, and
        // the empty text still counts as one line, which leaves a single "> ".
        QTest::newRow("HTML only") << u""_s << u"<p>Hi</p>"_s << u"\n\nOn Mar 5, 2025 14:05, Ada Lovelace wrote:\n> "_s;
        // Lines are split at the line feed only, so the carriage return stays at the end of the
        // first quoted line.
        QTest::newRow("carriage returns kept") << u"a\r\nb"_s << u""_s
                                               << u"\n\nOn Mar 5, 2025 14:05, Ada Lovelace wrote:\n> a\r\n> b"_s;
    }
    void quotes() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, quoted);
        // Only the two bodies are replaced. The date and sender from message() supply the "On ...,
        // ... wrote:" line.
        MailMessage m = message();
        m.text = text;
        m.html = html;
        QCOMPARE(quote(m), quoted);
    }

    void forwardQuoteBytes() {
        MailMessage m = message({addr(u"bob@example.com"_s, u"Bob"_s), addr(u"cy@example.com"_s)},
                                {addr(u"dee@example.com"_s)});
        // A subject of blanks counts as empty: the quoted header shows "(no subject)", while the
        // draft's own subject further down is just "Fwd: ".
        m.summary.subject = u"   "_s;
        // The comparison covers the whole block, so it also fixes what is absent: the Cc recipient
        // is not listed and the body lines carry no "> ". Bob has a name and is written with the
        // address in angle brackets; cy has none and appears as the bare address.
        QCOMPARE(forwardQuote(m),
                 u"\n\n---------- Forwarded message ----------\nFrom: Ada Lovelace <ada@example.com>\n"
                 "Date: Mar 5, 2025 14:05\nSubject: (no subject)\nTo: Bob <bob@example.com>, cy@example.com\n\n"
                 "First line\nSecond line"_s);
        // Without a sender name the address alone; without a sender the "unknown" address.
        m.summary.from = {addr(u"ada@example.com"_s)};
        QVERIFY(forwardQuote(m).contains(u"\nFrom: ada@example.com\n"_s));
        m.summary.from = {};
        QVERIFY(forwardQuote(m).contains(u"\nFrom: unknown\n"_s));

        // The message has lost its sender by now, so this also shows that a forward can be drafted
        // without one.
        const ComposeDraft d = forwardDraft(m);
        // A forward starts a new conversation: no recipients are filled in and no threading data
        // is carried over, although the message has a reference and an id of its own.
        QVERIFY(d.to.isEmpty() && d.cc.isEmpty() && d.bcc.isEmpty() && d.references.isEmpty());
        QVERIFY(!d.inReplyTo && !d.replyToFolder && !d.replyToUid);
        QCOMPARE(d.subject, u"Fwd: "_s);
        QCOMPARE(d.text, forwardQuote(m));
    }

    void replyDrafts_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QStringList>("cc");
        QTest::newRow("reply") << false << true << QStringList{};
        // The account and the sender are dropped from the copy list, and the rest keep their order
        // and their spelling. cy stands in both To and Cc and is listed twice, since repeats are
        // not removed.
        QTest::newRow("reply all") << true << true
                                   << QStringList{u"Bob@example.com"_s, u"cy@example.com"_s, u"cy@example.com"_s};
        // Without a known account only the sender's address is left out.
        QTest::newRow("reply all, no account")
            << true << false
            << QStringList{u"ME@EXAMPLE.COM"_s, u"Bob@example.com"_s, u"cy@example.com"_s, u"cy@example.com"_s};
    }
    void replyDrafts() {
        QFETCH(bool, all);
        QFETCH(bool, withAccount);
        QFETCH(QStringList, cc);
        // To: the account in capitals, the sender (other case), two others; Cc repeats one of them.
        const MailMessage m = message({addr(u"ME@EXAMPLE.COM"_s), addr(u"ADA@example.com"_s), addr(u"Bob@example.com"_s),
                                       addr(u"cy@example.com"_s)},
                                      {addr(u"cy@example.com"_s)});
        const std::optional<MailAccount> account =
            withAccount ? std::optional(MailAccount{u"me@example.com"_s, u"Me"_s}) : std::nullopt;
        const ComposeDraft d = replyDraft(m, account, all);
        QCOMPARE(d.to, QStringList{u"ada@example.com"_s});
        QCOMPARE(d.cc, cc);
        QVERIFY(d.bcc.isEmpty());
        QCOMPARE(d.subject, u"Re: Budget"_s);
        QCOMPARE(d.text, quote(m));
        QCOMPARE(d.inReplyTo, std::optional(u"<m1@example.com>"_s));
        // Order matters in a reference chain: the earlier ids come first and the id of the message
        // being answered comes last.
        QCOMPARE(d.references, (QStringList{u"<m0@example.com>"_s, u"<m1@example.com>"_s}));
        // Folder and uid together name the original message. forwardQuoteBytes checks that a
        // forward leaves both unset.
        QCOMPARE(d.replyToFolder, std::optional(u"INBOX"_s));
        QCOMPARE(d.replyToUid, std::optional<qint64>(42));
    }

    void replyWithoutMessageIdOrSender() {
        MailMessage m = message();
        m.summary.messageId.clear();
        m.summary.from.clear();
        const ComposeDraft d = replyDraft(m, std::nullopt, false);
        // The optional is set but holds an empty string, which is not the same as the unset value
        // a forward has. Code that only asks whether it has a value will still see a reply here.
        QCOMPARE(d.inReplyTo, std::optional(u""_s));
        // An empty id is not appended, so the chain keeps just the earlier reference.
        QCOMPARE(d.references, QStringList{u"<m0@example.com>"_s});
        QCOMPARE(d.to, QStringList{u"unknown"_s});
        QVERIFY(d.replyToUid.has_value());  // still a reply
    }

    void recipients_data() {
        QTest::addColumn<QList<MailAddress>>("to");
        QTest::addColumn<QList<MailAddress>>("cc");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("summary");
        // With no recipient in To or Cc there is no first name to show, so a fixed phrase takes
        // its place.
        QTest::newRow("none") << QList<MailAddress>{} << QList<MailAddress>{} << true << u"to undisclosed recipients"_s;
        QTest::newRow("me in another case") << QList<MailAddress>{addr(u"Me@Example.com"_s)} << QList<MailAddress>{} << true
                                            << u"to me"_s;
        // To and Cc are counted together, and the account leads even when it is only in Cc: three
        // recipients less "me" leaves 2 others.
        QTest::newRow("three with me in Cc")
            << QList<MailAddress>{addr(u"bob@example.com"_s, u"Bob"_s), addr(u"cy@example.com"_s)}
            << QList<MailAddress>{addr(u"me@example.com"_s)} << true << u"to me and 2 others"_s;
        // When the account is not among the recipients, the first one in To leads by name. Two
        // less one leaves 1, which takes the singular "other".
        QTest::newRow("two, not me") << QList<MailAddress>{addr(u"bob@example.com"_s, u"Bob"_s), addr(u"cy@example.com"_s)}
                                     << QList<MailAddress>{} << true << u"to Bob and 1 other"_s;
        QTest::newRow("account unknown") << QList<MailAddress>{addr(u"me@example.com"_s)} << QList<MailAddress>{} << false
                                         << u"to me"_s;  // the local part of the address reads "me" too
        // The same address three times counts as three: one leads, and the other two are still
        // counted.
        QTest::newRow("duplicates counted")
            << QList<MailAddress>{addr(u"cy@example.com"_s, u"Cy"_s), addr(u"cy@example.com"_s, u"Cy"_s)}
            << QList<MailAddress>{addr(u"cy@example.com"_s)} << true << u"to Cy and 2 others"_s;
    }
    void recipients() {
        QFETCH(QList<MailAddress>, to);
        QFETCH(QList<MailAddress>, cc);
        QFETCH(bool, withAccount);
        QFETCH(QString, summary);
        const std::optional<MailAccount> account =
            withAccount ? std::optional(MailAccount{u"me@example.com"_s, u"Me"_s}) : std::nullopt;
        QCOMPARE(recipientsSummary(message(to, cc), account), summary);
    }

    void dates_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("header");
        const QDateTime now(QDate(2025, 3, 5), QTime(18, 0));
        QTest::newRow("same day") << QDateTime(QDate(2025, 3, 5), QTime(9, 7)) << u"09:07"_s;
        // Another day of the same year gives month, day and time, without the year.
        QTest::newRow("same year") << QDateTime(QDate(2025, 1, 30), QTime(23, 59)) << u"Jan 30 23:59"_s;
        // In another year the time is dropped and the year shown instead.
        QTest::newRow("last year") << QDateTime(QDate(2024, 3, 5), QTime(9, 7)) << u"Mar 5, 2024"_s;
        // This is exactly 24 hours before the fixed "now". It gets the longer form because the
        // calendar day decides, not the hours that have passed.
        QTest::newRow("yesterday") << QDateTime(QDate(2025, 3, 4), QTime(18, 0)) << u"Mar 4 18:00"_s;
    }
    void dates() {
        QFETCH(QDateTime, date);
        QFETCH(QString, header);
        // The current time is passed in as an argument, so the result does not depend on the clock
        // of the machine.
        QCOMPARE(headerDate(date, QDateTime(QDate(2025, 3, 5), QTime(18, 0))), header);
        QCOMPARE(detailsDate(QDateTime(QDate(2025, 3, 5), QTime(14, 5))), u"Wednesday, March 5, 2025 14:05"_s);
    }

    void bannerTexts() {
        // The noun and the verb both change with the count: "image was" for one, "images were" for
        // two.
        QCOMPARE(blockedImagesText(1), u"1 remote image was blocked to protect your privacy"_s);
        QCOMPARE(blockedImagesText(2), u"2 remote images were blocked to protect your privacy"_s);
    }

    void links_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://example.com/a?b=c"_s << true;
        QTest::newRow("http") << u"http://example.com"_s << true;
        // Schemes are compared without regard to case, so capitals neither stop a permitted link
        // nor let a refused one through.
        QTest::newRow("MAILTO in capitals") << u"MAILTO:ada@example.com"_s << true;
        QTest::newRow("HtTpS mixed") << u"HtTpS://example.com"_s << true;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("JavaScript with blanks") << u"  JavaScript:alert(1)"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>"_s << false;
        // A relative path or an anchor has no scheme of its own, so nothing is handed to the
        // opener.
        QTest::newRow("relative") << u"/settings"_s << false;
        QTest::newRow("anchor") << u"#top"_s << false;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("does not parse") << u"http://exa mple.com/%zz"_s << false;
        QTest::newRow("smb") << u"smb://host/share"_s << false;
    }
    void links() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        platform::MemoryUrlOpener opener;
        // The result is true for refused links too, so it cannot tell whether something was
        // opened. The opener's list, checked next, does that.
        QVERIFY(openLink(opener, url));  // always handled
        QCOMPARE(opener.opened.size(), opens ? 1 : 0);
        if (opens) QCOMPARE(opener.opened.first().scheme().toLower(), QUrl(url).scheme().toLower());
    }

    void designedSizing_data() {
        QTest::addColumn<qint64>("htmlWidth");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<qreal>("layoutWidth");
        QTest::addColumn<qreal>("scale");
        // A body wider than the space is laid out at its own 700 and then shrunk by 500 / 700,
        // about 0.714, to fit.
        QTest::newRow("700 in 500") << qint64(700) << 500.0 << 700.0 << 500.0 / 700.0;
        // A narrower body is laid out over the full 800 and never enlarged: the scale stays at 1.
        QTest::newRow("700 in 800") << qint64(700) << 800.0 << 800.0 << 1.0;
        // A width of 0 means that none is known, and the available width is used. It must not end
        // up in a division.
        QTest::newRow("no width") << qint64(0) << 500.0 << 500.0 << 1.0;
        QTest::newRow("equal") << qint64(600) << 600.0 << 600.0 << 1.0;
    }
    void designedSizing() {
        QFETCH(qint64, htmlWidth);
        QFETCH(qreal, available);
        QFETCH(qreal, layoutWidth);
        QFETCH(qreal, scale);
        const DesignedSize s = designedSize(htmlWidth, available);
        // QCOMPARE compares floating-point values with a small tolerance, so the scale need not
        // match to the last bit.
        QCOMPARE(s.layoutWidth, layoutWidth);
        QCOMPARE(s.scale, scale);
    }

    void fileKinds_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<quint32>("color");
        QTest::newRow("png") << u"image/png"_s << u"image"_s << 0xFF2F80EDu;
        QTest::newRow("IMAGE in capitals") << u"IMAGE/JPEG"_s << u"image"_s << 0xFF2F80EDu;
        QTest::newRow("audio") << u"audio/mpeg"_s << u"audio"_s << 0xFF8E5CD9u;
        QTest::newRow("video") << u"video/mp4"_s << u"video"_s << 0xFFD9468Fu;
        QTest::newRow("pdf") << u"application/pdf"_s << u"pdf"_s << 0xFFE5484Du;
        QTest::newRow("zip") << u"application/zip"_s << u"zip"_s << 0xFFD08A0Bu;
        QTest::newRow("compressed") << u"application/x-7z-compressed"_s << u"zip"_s << 0xFFD08A0Bu;
        // This type also contains the word "document", inside "officedocument", yet must give the
        // grid. A rule that matches that word has to come after the spreadsheet rule.
        QTest::newRow("office sheet") << u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s << u"grid"_s
                                      << 0xFF1E9E5Au;
        QTest::newRow("excel") << u"application/vnd.ms-excel"_s << u"grid"_s << 0xFF1E9E5Au;
        QTest::newRow("office presentation")
            << u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s << u"document"_s
            << 0xFF2F6FEBu;
        QTest::newRow("word") << u"application/msword"_s << u"document"_s << 0xFF2F6FEBu;
        // Types that fit no other kind, an empty one included, fall back to the plain file icon.
        QTest::newRow("octet-stream") << u"application/octet-stream"_s << u"file"_s << 0xFF6B7A94u;
        QTest::newRow("empty") << u""_s << u"file"_s << 0xFF6B7A94u;
    }
    void fileKinds() {
        QFETCH(QString, contentType);
        QFETCH(QString, icon);
        QFETCH(quint32, color);
        const FileKind kind = FileKind::of(contentType);
        QCOMPARE(kind.icon, icon);
        // rgba() packs the color as 0xAARRGGBB, so the expected values begin with FF for full
        // opacity.
        QCOMPARE(kind.color.rgba(), color);
    }

    void previewLimit_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("previewed");
        // 5242880 is 5 * 1024 * 1024 bytes. The limit itself is still previewed; the next row, one
        // byte larger, is not.
        QTest::newRow("5242880 image") << u"image/png"_s << qint64(5242880) << true;
        QTest::newRow("one byte more") << u"image/png"_s << qint64(5242881) << false;
        // Being small is not enough: the type must be an image as well.
        QTest::newRow("small pdf") << u"application/pdf"_s << qint64(10) << false;
        QTest::newRow("Image/GIF") << u"Image/GIF"_s << qint64(0) << true;
    }
    void previewLimit() {
        QFETCH(QString, contentType);
        QFETCH(qint64, size);
        QFETCH(bool, previewed);
        MailAttachment a;
        a.contentType = contentType;
        a.size = size;
        QCOMPARE(isPreviewable(a), previewed);
    }

    void gridColumns() {
        QCOMPARE(attachmentColumns(0), 1);
        // 204 is the first width that holds two columns. A width of 0 still gives one, so a caller
        // can divide by the result, and 900 gives no more than the three already reached at 312.
        QCOMPARE(attachmentColumns(203), 1);
        QCOMPARE(attachmentColumns(204), 2);
        QCOMPARE(attachmentColumns(312), 3);
        QCOMPARE(attachmentColumns(900), 3);
    }

    void whichCopy_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("openWithImages");
        QTest::addColumn<QString>("trusted");
        // The number of blocked images recorded in the cached copy, not a setting.
        QTest::addColumn<int>("blocked");
        QTest::addColumn<bool>("watchWithImages");
        QTest::newRow("blocking, untrusted") << true << false << u""_s << 2 << false;
        QTest::newRow("blocking off") << false << false << u""_s << 2 << true;
        QTest::newRow("show images pressed") << true << true << u""_s << 2 << true;
        QTest::newRow("trusted, blocked images") << true << false << u"ada@example.com"_s << 2 << true;
        // Trust alone does not switch copies: with nothing blocked, the copy without remote images
        // is already complete.
        QTest::newRow("trusted, none blocked") << true << false << u"ada@example.com"_s << 0 << false;
        // Trust belongs to the whole address, so another user at the same domain does not count.
        QTest::newRow("same domain, other user") << true << false << u"bob@example.com"_s << 2 << false;
    }
    void whichCopy() {
        QFETCH(bool, block);
        QFETCH(bool, openWithImages);
        QFETCH(QString, trusted);
        QFETCH(int, blocked);
        QFETCH(bool, watchWithImages);
        Settings settings;
        settings.blockRemoteImages = block;
        // An empty column leaves the list empty, rather than adding an empty address to it.
        if (!trusted.isEmpty()) settings.trustedImageSenders = {trusted};
        MailMessage cached = message();
        cached.summary.from = {addr(u"  ADA@Example.com "_s, u"Ada"_s)};
        cached.blockedImages = blocked;
        QList<MessageRef> asked;
        // The lookup notes each reference it is asked for and has only the copy without images to
        // give. For the other copy it answers null, as for a message that is not cached.
        const MessageRef ref = referenceToWatch(MessageRef{u"INBOX"_s, 42, openWithImages}, settings,
                                                [&](const MessageRef& r) -> const MailMessage* {
                                                    asked.append(r);
                                                    return r.remoteImages ? nullptr : &cached;
                                                });
        // Folder and uid come back unchanged; only the flag for remote images may differ from the
        // reference passed in.
        QCOMPARE(ref, (MessageRef{u"INBOX"_s, 42, watchWithImages}));
        // Only the copy without images is ever looked at for the switch.
        for (const auto& r : asked) QVERIFY(!r.remoteImages);
    }
};

QTEST_GUILESS_MAIN(ReaderRulesTest)
#include "tst_reader_rules.moc"
