// The reader in the real mailbox against a scripted mail service: which copy of a message is
// requested (images blocked or not, a trusted sender's two requests, "Show images" and the cached
// copy without images), the banner, "Always from", loading failure and retry, the toolbar in its
// two variants with the contents of its "More" menus, star twice, the actions that close the
// reader, replies and forwards opening their draft, links by keyboard, the designed body's scale,
// attachments (cards, previews only up to the limit, saving with numbered names and "Open",
// "Download all" stopping at the first failure), the narrow layout, and the accessible texts.
// Laid out ahead: the open message's next and previous rows and a row the pointer rests on are
// fetched and laid out in the background (never marked read, never a remote image, at most
// three documents kept) and shown in the next frame when opened; J and K open the next and the
// previous row.

#include "scripted_app_view.h"

#include "features/mail/html/html_view.h"
#include "features/mail/message_reader.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;

namespace {

// Nothing here has the junk role, yet marking as spam still works against this service: the move
// request names a role, not a folder id, and actionsThatClose reads that role from the request.
const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":2,"unread":0},)"
    R"({"id":"Archive","name":"Archive","path":"Archive","role":"archive","total":0,"unread":0}]})";
// Two rows, 7 and then 8, so each is the other's neighbour. Both are already seen, which keeps
// read marks out of the request log; starTwice compares that log as a whole. Ada's address is
// written with capitals to exercise comparisons that ignore case.
const QByteArray kRows =
    R"({"messages":[{"uid":7,"folder":"INBOX","subject":"Budget","from":[{"address":"Ada@Example.com","name":"Ada"}],"seen":true},)"
    R"({"uid":8,"folder":"INBOX","subject":"Other","from":[{"address":"bob@example.com","name":"Bob"}],"seen":true}])"
    R"(,"total":2,"unread":0,"hasMore":false})";

// Encodes a plain picture in memory. The buffer has to be open for writing before save() is
// called. The content is one flat colour, so just the size matters: 2 by 2 for the data: image and
// 800 by 600 for a preview that has to be decoded smaller.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Message 7 from Ada. Its answer reports `blocked` withheld images unless asked with them.
QJsonObject message7(int blocked, bool withImages, QJsonObject extra = {}) {
    QJsonObject m{{u"uid"_s, 7},
                  {u"folder"_s, u"INBOX"_s},
                  {u"subject"_s, u"Budget"_s},
                  {u"from"_s, QJsonArray{QJsonObject{{u"address"_s, u"Ada@Example.com"_s}, {u"name"_s, u"Ada"_s}}}},
                  {u"to"_s, QJsonArray{QJsonObject{{u"address"_s, u"ADA@EXAMPLE.COM"_s}},
                                       QJsonObject{{u"address"_s, u"me@example.com"_s}},
                                       QJsonObject{{u"address"_s, u"cy@example.com"_s}}}},
                  {u"date"_s, u"2024-03-05T14:05:00"_s},
                  {u"messageId"_s, u"<b@example.com>"_s},
                  {u"html"_s, u"<p>Hello <a href=\"MAILTO:ada@example.com\">Ada</a> and "
                              "<a href=\"javascript:alert(1)\">no</a></p>"_s},
                  {u"text"_s, u"Hello\nAda"_s},
                  {u"blockedImages"_s, withImages ? 0 : blocked}};
    // Inserted last, so a key in extra replaces the default one: an extra with an empty "html"
    // turns this into a message with text alone, and "attachments" or "htmlWidth" are added to
    // what is there.
    for (auto it = extra.begin(); it != extra.end(); ++it) m.insert(it.key(), it.value());
    return m;
}

// The mailbox over a service that knows messages 7 and 8. The fields are read when a request for
// message 7 arrives, so a test sets them before it opens the message. Each test makes its own
// instance and so starts with an empty request log and an empty downloads folder.
struct Reader : ScriptedAppView {
    int blocked = 2;
    QJsonObject extra;
    QList<bool> asked;  // remoteImages of each request for message 7
    // Counts down by one with each refused request, so 1 means that the first load fails and the
    // retry succeeds.
    int failuresLeft = 0;
    QTemporaryDir downloads;

    Reader() : ScriptedAppView(R"({"email":"me@example.com","displayName":"Me"})") {
        // Saved attachments go to a temporary folder that is removed with this object. It starts
        // empty, which the tests of numbered file names depend on.
        wellKnownFolders->downloadsPath = downloads.path();
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, kRows));
        // One handler gives both copies of the message and chooses by the remoteImages query
        // value. The request is recorded before a failure is considered, so refused requests count
        // in asked as well.
        server.on("GET", u"/api/v1/messages/INBOX/7"_s, [this](const RecordedRequest& r) {
            const bool images = r.query.queryItemValue(u"remoteImages"_s) == u"true"_s;
            asked.append(images);
            if (failuresLeft > 0) {
                --failuresLeft;
                return ScriptedReply::json(500, QByteArray(R"({"error":{"message":"Mailbox is busy"}})"));
            }
            return ScriptedReply::json(200, message7(blocked, images, extra));
        });
        // Message 8 has text but no HTML, so html() gives null while it is open.
        server.on("GET", u"/api/v1/messages/INBOX/8"_s,
                  ScriptedReply::json(200, QByteArray(R"({"uid":8,"folder":"INBOX","subject":"Other","text":"x"})")));
        // Archive and spam have no path of their own: both go through "move" and differ in the
        // role sent in the body.
        for (const QString& op : {u"star"_s, u"unstar"_s, u"unread"_s, u"read"_s, u"move"_s}) {
            server.on("POST", u"/api/v1/messages/INBOX/7/"_s + op, ScriptedReply::json(200, QByteArray("{}")));
        }
        server.on("DELETE", u"/api/v1/messages/INBOX/7"_s, ScriptedReply::json(200, QByteArray("{}")));
    }
    // Returns as soon as the subject is on screen. The HTML body may still be in layout then, so
    // tests that need links or measurements wait for linkCount() or layoutCount() themselves.
    bool open(QSize size, bool images = false) {
        if (!showMailbox(size)) return false;
        container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, images});
        return waitShown();
    }
    bool waitShown() {
        return QTest::qWaitFor([&] { return item(u"readerSubject"_s) != nullptr; }, 5000);
    }
    // Null when the item is not shown or is of another type, as with a plain text message.
    // Conditions that wait for the body therefore test this pointer before they use it.
    mail::html::HtmlView* html() { return qobject_cast<mail::html::HtmlView*>(item(u"readerHtml"_s)); }
    // The changes sent to the service, in order of arrival, as method and path, for example
    // "DELETE /api/v1/messages/INBOX/7". Loads are GET requests and are left out, so fetching
    // ahead does not disturb the comparison.
    QList<QString> posts() const {
        QList<QString> out;
        for (const auto& r : server.requests) {
            if (r.method == "POST" || r.method == "DELETE") out.append(QString::fromLatin1(r.method) + u' ' + r.path);
        }
        return out;
    }
    // Waits for the item before clicking, since menu entries and toolbar buttons can appear a
    // little after the step that causes them. QVERIFY2 leaves the function with a plain return, so
    // this helper has to be void.
    void press(const QString& name) {
        QQuickItem* i = waitItem(name);
        QVERIFY2(i, qPrintable(name));
        click(i);
    }
};

// A folder of six unread HTML messages, uid 1 to 6, each saying its number, with a remote image
// and a data: image.
struct Neighbours : ScriptedAppView {
    QByteArray pixel;
    Neighbours() : ScriptedAppView(R"({"email":"me@example.com","displayName":"Me"})") {
        pixel = png(2, 2);
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        QJsonArray rows;
        for (int uid = 1; uid <= 6; ++uid) {
            rows.append(QJsonObject{{u"uid"_s, uid}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"Message %1"_s.arg(uid)},
                                    {u"seen"_s, false}});
            const QString html = u"<p>number %1</p><img src=\"%2\"><img src=\"data:image/png;base64,%3\">"_s.arg(uid).arg(
                server.url(u"/remote.png"_s).toString(), QString::fromLatin1(pixel.toBase64()));
            server.on("GET", u"/api/v1/messages/INBOX/%1"_s.arg(uid),
                      ScriptedReply::json(200, QJsonDocument(QJsonObject{{u"uid"_s, uid},
                                                                         {u"folder"_s, u"INBOX"_s},
                                                                         {u"subject"_s, u"Message %1"_s.arg(uid)},
                                                                         {u"html"_s, html},
                                                                         {u"blockedImages"_s, 0}})
                                                   .toJson(QJsonDocument::Compact)));
            server.on("POST", u"/api/v1/messages/INBOX/%1/read"_s.arg(uid), ScriptedReply::json(200, QByteArray("{}")));
        }
        server.on("GET", u"/api/v1/messages"_s,
                  ScriptedReply::json(200, QJsonDocument(QJsonObject{{u"messages"_s, rows}, {u"total"_s, 6}, {u"unread"_s, 6}})
                                               .toJson(QJsonDocument::Compact)));
        server.on("GET", u"/remote.png"_s, ScriptedReply::text(200, pixel, "image/png"));
    }
    features::ReaderLogic* reader() {
        return view->engine()->singletonInstance<features::ReaderLogic*>(qmlTypeId("ZiloMail.Mail", 1, 0, "Reader"));
    }
    mail::html::HtmlView* html() { return qobject_cast<mail::html::HtmlView*>(item(u"readerHtml"_s)); }
    // The keys of the prefetch slots that hold a message.
    QStringList prefetchedKeys() {
        QStringList keys;
        for (const QVariant& slot : reader()->prefetched()) keys << slot.toMap().value(u"key"_s).toString();
        return keys;
    }
    int keptDocuments() {
        auto* h = html();
        return h ? h->keptDocuments() : -1;
    }
    bool shows(int uid) {
        auto* h = html();
        return text(u"readerSubject"_s) == u"Message %1"_s.arg(uid) && h && !h->busy() && h->tileCount() > 0 &&
               h->plainText().section(u'\n', 0, 0) == u"number %1"_s.arg(uid);
    }
    QStringList readMarks() const {
        QStringList out;
        for (const auto& r : server.requests) {
            if (r.method == "POST") out << r.path;
        }
        return out;
    }
    // Opens uid as the list does and counts the frames until it is shown (1: the next frame).
    // Opens the inbox's message uid, as a click on its row does.
    void open(int uid) { container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, uid, false}); }

    // The action is passed in so that opening from the list and pressing a key are measured in the
    // same way. The result is the number of the first frame that shows uid, or -1 if none does
    // within five seconds, which then fails a comparison with 1.
    int openCountingFrames(int uid, const std::function<void()>& action) {
        int frames = 0;
        int shownAt = -1;
        // Connected before the action runs, so the first frame drawn after it counts as 1. The
        // frame number is stored once; later frames that still show the message leave it alone.
        auto connection = QObject::connect(view.get(), &QQuickWindow::afterRendering, [&] {
            ++frames;
            if (shownAt < 0 && shows(uid)) shownAt = frames;
        });
        action();
        QTest::qWaitFor([&] { return shownAt > 0; }, 5000);
        QObject::disconnect(connection);
        return shownAt;
    }
};

}  // namespace

class MessageReaderTest : public QObject {
    Q_OBJECT

private slots:
    void nothingOpen() {
        Reader r;
        QVERIFY(r.showMailbox({1280, 800}));
        QQuickItem* empty = r.waitItem(u"noMessageSelected"_s);
        QVERIFY(empty);
        QCOMPARE(empty->property("title").toString(), u"No message selected"_s);
        QCOMPARE(empty->property("message").toString(), u"Pick a message from the list to read it here."_s);
    }

    void whatIsLoaded_data() {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("blocked");
        QTest::addColumn<QList<bool>>("requests");
        QTest::addColumn<QString>("banner");
        QTest::newRow("blocked 2") << true << false << 2 << QList<bool>{false}
                                   << u"2 remote images were blocked to protect your privacy"_s;
        QTest::newRow("blocked 1") << true << false << 1 << QList<bool>{false}
                                   << u"1 remote image was blocked to protect your privacy"_s;
        QTest::newRow("blocked 0") << true << false << 0 << QList<bool>{false} << u"<none>"_s;
        // The sender is trusted, but the first load still asks without images. Its answer reports
        // 2 withheld images, so a second load asks with them, and the copy finally shown has no
        // banner.
        QTest::newRow("trusted, blocked") << true << true << 2 << QList<bool>{false, true} << u"<none>"_s;
        // The first answer reports nothing withheld, so a second load would bring nothing new, and
        // one request is enough even for a trusted sender.
        QTest::newRow("trusted, none blocked") << true << true << 0 << QList<bool>{false} << u"<none>"_s;
        // With blocking off the very first request asks for the images. The service then reports 0
        // withheld, whatever the blocked column says.
        QTest::newRow("blocking off") << false << false << 2 << QList<bool>{true} << u"<none>"_s;
    }
    void whatIsLoaded() {
        QFETCH(bool, block);
        QFETCH(bool, trusted);
        QFETCH(int, blocked);
        QFETCH(QList<bool>, requests);
        QFETCH(QString, banner);
        Reader r;
        r.blocked = blocked;
        QVERIFY(r.showMailbox({1280, 800}));
        // The settings have to be in place before the message is opened, because they decide which
        // copy is requested first. The trusted address is given with a leading blank and in lower
        // case, so the match has to survive both differences.
        r.container->settingsController()->setBlockRemoteImages(block);
        // Stored in lower case; the sender writes it with capitals.
        if (trusted) r.container->settingsController()->trustImagesFrom(u" ada@example.com"_s);
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        QVERIFY(QTest::qWaitFor([&] { return r.asked.size() == requests.size() && r.html(); }, 5000));
        // Waiting for the expected count alone would miss a request too many. This pause gives a
        // surplus load time to arrive and make the list longer than expected.
        QTest::qWait(200);
        QCOMPARE(r.asked, requests);
        QCOMPARE(r.text(u"blockedImagesText"_s), banner);
        // The view's own permission has to agree with the copy it was given: after false and then
        // true it allows remote images, after a single false it does not.
        QCOMPARE(r.html()->allowRemoteImages(), requests.last());
    }

    void showImagesThenComeBack() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        QVERIFY(r.waitItem(u"blockedImagesBanner"_s));
        r.press(u"showImages"_s);
        // The request count rises as soon as the second load is asked for, so the wait also covers
        // the banner going away, which marks the arrival of the new copy.
        QVERIFY(QTest::qWaitFor([&] { return r.asked.size() == 2 && r.html() && !r.item(u"blockedImagesBanner"_s); }, 5000));
        QCOMPARE(r.asked, (QList<bool>{false, true}));
        QVERIFY(r.html()->allowRemoteImages());
        // The choice is kept in the reference to the open message, not in the settings. This is
        // why opening the message from the list again goes back to the copy without images.
        QVERIFY(r.container->mailbox()->openMessage()->remoteImages);
        // Another message, then this one again from the list: the copy without images, at once.
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 8, false});
        QVERIFY(QTest::qWaitFor([&] { return r.text(u"readerSubject"_s) == u"Other"_s; }, 5000));
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        // Compared without waiting, so the cached copy has to be shown within the call that opens
        // it.
        QCOMPARE(r.text(u"readerSubject"_s), u"Budget"_s);  // no loading state in between
        QVERIFY(r.item(u"blockedImagesBanner"_s));
        QVERIFY(r.html());
        QVERIFY(!r.html()->allowRemoteImages());
        // Still the two requests from before: the copies with and without images are cached apart,
        // and the one with images has not replaced the other.
        QCOMPARE(r.asked.size(), 2);
    }

    void alwaysFromSender() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        QQuickItem* always = r.waitItem(u"alwaysShowImages"_s);
        QVERIFY(always);
        // The button shows the address as the sender wrote it, while the stored entry below is in
        // lower case.
        QCOMPARE(always->property("text").toString(), u"Always from Ada@Example.com"_s);
        r.click(always);
        QCOMPARE(r.container->settingsController()->settings().trustedImageSenders, QStringList{u"ada@example.com"_s});
        // Trusting the sender also reloads the message that is open, so the images appear without
        // opening it again.
        QVERIFY(QTest::qWaitFor([&] { return r.asked == QList<bool>{false, true} && r.html() && r.html()->allowRemoteImages(); }, 5000));
        QVERIFY(!r.item(u"blockedImagesBanner"_s));
    }

    void failureAndRetry() {
        Reader r;
        r.failuresLeft = 1;
        QVERIFY(r.showMailbox({1280, 800}));
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        // Searches inside the reader's own error item, so an error state shown by another part of
        // the mailbox cannot be mistaken for it. The lookup is repeated on each call because the
        // item appears late.
        auto readerError = [&](const QString& name) { return findItem(r.item(u"readerError"_s), name); };
        QVERIFY(QTest::qWaitFor([&] {
            return readerError(u"errorStateMessage"_s) &&
                   readerError(u"errorStateMessage"_s)->property("text").toString() == u"Mailbox is busy"_s;
        }, 5000));
        // A failure is not retried by itself: the second request comes from the click on the retry
        // button.
        QCOMPARE(r.asked.size(), 1);
        r.click(readerError(u"errorStateRetry"_s));
        QVERIFY(r.waitShown());
        QCOMPARE(r.asked.size(), 2);
        // The message stayed open through the failure, which is what gives the retry something to
        // load.
        QVERIFY(r.container->mailbox()->openMessage().has_value());
    }

    void participantsAndDetails() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        QCOMPARE(r.text(u"readerSender"_s), u"Ada"_s);
        QCOMPARE(r.text(u"readerSenderAddress"_s), u"<Ada@Example.com>"_s);
        // Of three recipients one is the account and is called "me"; the other two are counted,
        // the sender's own address among them.
        QCOMPARE(r.text(u"readerRecipientsText"_s), u"to me and 2 others"_s);
        // The last part is the folder's name from the folder list, "Inbox", and not its id,
        // "INBOX".
        QVERIFY(QTest::qWaitFor([&] { return r.text(u"readerDate"_s) == u"Mar 5, 2024  \u00b7  Inbox"_s; }, 5000));
        QVERIFY(!r.item(u"readerDetails"_s));
        r.press(u"readerRecipients"_s);
        QVERIFY(r.item(u"readerDetails"_s));
        QCOMPARE(r.text(u"readerDetail_From"_s), u"From: Ada <Ada@Example.com>"_s);
        QCOMPARE(r.text(u"readerDetail_To"_s), u"To: ADA@EXAMPLE.COM, me@example.com, cy@example.com"_s);
        QCOMPARE(r.text(u"readerDetail_Cc"_s), u"<none>"_s);  // no Cc line without Cc
        QCOMPARE(r.text(u"readerDetail_Date"_s), u"Date: Tuesday, March 5, 2024 14:05"_s);
    }

    // A message fetched before shows in the reader that is already there: it starts with the
    // details collapsed, at the top of its page, with the keyboard on the page.
    void anotherMessageStartsAfresh() {
        Reader r;
        // The window is just 360 high so that the page is taller than its view and there is
        // something to scroll.
        QVERIFY(r.showMailbox({1280, 360}));
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 8, false});
        QTRY_COMPARE(r.text(u"readerSubject"_s), u"Other"_s);
        // The counter is connected before message 7 is opened, so the wait below ends with a frame
        // that was swapped after the change.
        int frames = 0;
        auto counting = QObject::connect(r.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        QTRY_COMPARE(r.text(u"readerSubject"_s), u"Budget"_s);
        // Fetched ahead while 8 was read, 7 shows at once: its page is placed in the frame that
        // shows it, and only then is there something to press.
        QTRY_VERIFY(frames > 0);
        QObject::disconnect(counting);
        // A QPointer becomes null when its item is destroyed. It proves further down that the
        // reader's body was kept and reused, not built again.
        QPointer<QQuickItem> body = r.item(u"readerBody"_s);
        QVERIFY(body);
        r.press(u"readerRecipients"_s);
        QVERIFY(r.item(u"readerDetails"_s));
        QQuickItem* scroller = r.item(u"readerScroller"_s);
        // The page has to be more than 40 higher than its view before it is scrolled by 40.
        // Otherwise the offset would lie outside the page, and the return to 0 would prove
        // nothing.
        QTRY_VERIFY(scroller->property("contentHeight").toReal() > scroller->height() + 40);
        scroller->setProperty("contentY", 40);

        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 8, false});
        QTRY_COMPARE(r.text(u"readerSubject"_s), u"Other"_s);
        QVERIFY(body);
        QCOMPARE(r.item(u"readerBody"_s), body.data());
        QVERIFY(!r.item(u"readerDetails"_s));
        // The scroller belongs to the kept body, so its offset does not start at 0 by
        // construction: it has to be set back when the message changes.
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        QTRY_VERIFY(scroller->hasActiveFocus());
    }

    void toolbars_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("divider");
        // The entries in the order the menu shows them. The compact menu is the two lists joined,
        // which is why that row alone expects a divider.
        const QStringList replies{u"Reply"_s, u"Reply all"_s, u"Forward"_s};
        const QStringList marks{u"Mark as unread"_s, u"Mark as spam"_s};
        // At 1280 the list stands beside the reader, so there is no Back button. At 900 Back
        // appears while the toolbar keeps its two menus; at 400 one menu replaces both, and the
        // star is also found in the heading.
        QTest::newRow("wide, reply menu") << 1280 << QStringList{u"toolbarReply"_s, u"toolbarArchive"_s, u"snooze"_s, u"moreMark"_s}
                                          << QStringList{u"readerBack"_s, u"moreAll"_s, u"headingStar"_s} << u"moreReply"_s
                                          << replies << false;
        QTest::newRow("wide, marking menu") << 900 << QStringList{u"readerBack"_s, u"toolbarReply"_s, u"moreReply"_s}
                                            << QStringList{u"moreAll"_s, u"headingStar"_s} << u"moreMark"_s << marks << false;
        QTest::newRow("compact") << 400 << QStringList{u"readerBack"_s, u"compactArchive"_s, u"headingStar"_s, u"toolbarStar"_s}
                                 << QStringList{u"toolbarReply"_s, u"moreReply"_s, u"moreMark"_s, u"snooze"_s} << u"moreAll"_s
                                 << replies + marks << true;
    }
    void toolbars() {
        QFETCH(int, width);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QFETCH(bool, divider);
        Reader r;
        QVERIFY(r.open({width, 800}));
        for (const QString& name : shown) QVERIFY2(r.item(name), qPrintable(name));
        for (const QString& name : hidden) QVERIFY2(!r.item(name), qPrintable(name));
        r.press(menu);
        // Only the open menu's entries are shown.
        QVERIFY(QTest::qWaitFor([&] { return r.item(u"menuReply"_s) || r.item(u"menuMarkUnread"_s); }, 2000));
        QTest::qWait(300);  // the menu's opening transition
        // Asks for every possible entry in menu order and keeps those that are shown. An entry in
        // the wrong menu therefore makes the list differ just as a missing one does.
        QStringList got;
        for (const QString& name : {u"menuReply"_s, u"menuReplyAll"_s, u"menuForward"_s, u"menuMarkUnread"_s, u"menuSpam"_s}) {
            if (QQuickItem* entry = r.item(name)) {
                QCOMPARE(entry->height(), 48.0);
                got.append(entry->property("text").toString());
            }
        }
        QCOMPARE(got, entries);
        QCOMPARE(r.item(u"menuDivider"_s) != nullptr, divider);
    }

    void starTwice() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        QQuickItem* star = r.waitItem(u"toolbarStar"_s);
        QCOMPARE(star->property("toolTipText").toString(), u"Star"_s);
        r.click(star);
        // Read straight after the click, without waiting for the service: the button changes first
        // and the request follows.
        QCOMPARE(star->property("toolTipText").toString(), u"Remove star"_s);
        r.click(star);
        QCOMPARE(star->property("toolTipText").toString(), u"Star"_s);
        // Two quick clicks must not cancel each other out. Both requests are sent, and in the
        // order of the clicks.
        QVERIFY(QTest::qWaitFor([&] { return r.posts().size() == 2; }, 5000));
        QCOMPARE(r.posts(), (QList<QString>{u"POST /api/v1/messages/INBOX/7/star"_s, u"POST /api/v1/messages/INBOX/7/unstar"_s}));
        QVERIFY(r.container->mailbox()->openMessage().has_value());  // the reader stays open
    }

    void actionsThatClose_data() {
        // The menu column names the menu to open first and is empty for a button that stands on
        // the toolbar itself.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("request");
        QTest::newRow("archive") << u"toolbarArchive"_s << u""_s << u"POST /api/v1/messages/INBOX/7/move"_s;
        QTest::newRow("delete") << u"toolbarDelete"_s << u""_s << u"DELETE /api/v1/messages/INBOX/7"_s;
        QTest::newRow("spam") << u"menuSpam"_s << u"moreMark"_s << u"POST /api/v1/messages/INBOX/7/move"_s;
        QTest::newRow("mark unread") << u"menuMarkUnread"_s << u"moreMark"_s << u"POST /api/v1/messages/INBOX/7/unread"_s;
    }
    void actionsThatClose() {
        QFETCH(QString, button);
        QFETCH(QString, menu);
        QFETCH(QString, request);
        Reader r;
        QVERIFY(r.open({1280, 800}));
        if (!menu.isEmpty()) {
            r.press(menu);
            // The menu opens with a transition; the pause lets its entries reach their place
            // before one is clicked.
            QTest::qWait(300);
        }
        r.press(button);
        // Checked without waiting, so the reader has to close before the service has answered.
        QVERIFY(!r.container->mailbox()->openMessage().has_value());
        QVERIFY(r.waitItem(u"noMessageSelected"_s));
        QVERIFY(QTest::qWaitFor([&] { return r.posts().contains(request); }, 5000));
        for (const auto& req : r.server.requests) {
            // Archive and spam expect the same path, so the comparison of requests cannot tell
            // them apart. The role in the body does: "junk" for spam and "archive" otherwise. For
            // delete and mark unread no move is sent, and the loop has nothing to compare.
            if (req.path.endsWith(u"/move"_s)) {
                QCOMPARE(req.json().value(u"role"_s).toString(), button == u"menuSpam"_s ? u"junk"_s : u"archive"_s);
            }
        }
    }

    void repliesOpenTheirDraft_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("cc");
        QTest::newRow("reply in the pane") << 1280 << u"replyButton"_s << u"Re: Budget"_s << QStringList{};
        // The recipients are Ada, the account and Cy. The reply already goes to Ada, and the
        // account does not write to itself, so Cy alone remains as Cc. Ada is recognised although
        // the To line has her address in capitals.
        QTest::newRow("reply all in the pane") << 1280 << u"replyAllButton"_s << u"Re: Budget"_s << QStringList{u"cy@example.com"_s};
        QTest::newRow("forward in the pane") << 1280 << u"forwardButton"_s << u"Fwd: Budget"_s << QStringList{};
        QTest::newRow("reply on its own page") << 900 << u"replyButton"_s << u"Re: Budget"_s << QStringList{};
        QTest::newRow("compact reply all") << 400 << u"replyAllButton"_s << u"Re: Budget"_s << QStringList{u"cy@example.com"_s};
    }
    void repliesOpenTheirDraft() {
        QFETCH(int, width);
        QFETCH(QString, button);
        QFETCH(QString, subject);
        QFETCH(QStringList, cc);
        Reader r;
        QVERIFY(r.open({width, 800}));
        QQuickItem* target = r.waitItem(button);
        QVERIFY(target);
        // The offset set here is the furthest the page can scroll, its height less the height of
        // the view: a page of 1000 in a view of 700 goes to 300, which brings its last line to the
        // bottom edge.
        if (width < 600) {
            // At the end of the page: scroll it there first.
            QQuickItem* scroller = r.item(u"readerScroller"_s);
            scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
            QTest::qWait(50);
        }
        r.click(target);
        QVariantMap draft;
        // With three panes the draft opens beside the list and is held by the mailbox, where its
        // content can be read. On narrower windows the composer is a page of its own, so the route
        // is what is checked and the mailbox holds no draft.
        if (width >= 1280) {
            QVERIFY(r.container->mailbox()->composeDraft() != nullptr);
            const domain::ComposeDraft& d = *r.container->mailbox()->composeDraft();
            QCOMPARE(d.subject, subject);
            QCOMPARE(d.cc, cc);
            // Both texts start with two line breaks, which leaves room to write above the
            // quotation. In a reply each line of the original gets its own "> ", so "Hello\\nAda"
            // becomes two quoted lines.
            QVERIFY(d.text.startsWith(button == u"forwardButton"_s ? u"\n\n---------- Forwarded message ----------\n"_s
                                                                     : u"\n\nOn Mar 5, 2024 14:05, Ada wrote:\n> Hello\n> Ada"_s));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return r.container->router()->location() == u"/compose"_s; }, 2000));
            QVERIFY(r.container->mailbox()->composeDraft() == nullptr);
        }
        QVERIFY(r.container->mailbox()->openMessage().has_value());  // the reader is left as it was
    }

    void linksByKeyboard() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        auto* html = r.html();
        // Both links count, including the one with the script address. It takes the focus like the
        // other, but Return on it does nothing.
        QVERIFY(QTest::qWaitFor([&] { return html->linkCount() == 2; }, 5000));
        // Reached by Tab, the body's first link takes the focus ring.
        html->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(html->focusedLinkUrl(), u"MAILTO:ada@example.com"_s);
        QTest::keyClick(r.view.get(), Qt::Key_Return);
        QTest::keyClick(r.view.get(), Qt::Key_Tab);
        // Shows that Tab really moved on. Without this check, a focus stuck on the first link
        // would leave the second Return untested.
        QCOMPARE(html->focusedLinkUrl(), u"javascript:alert(1)"_s);
        QTest::keyClick(r.view.get(), Qt::Key_Return);
        // Only the mail link left the application.
        QCOMPARE(r.opener->opened, QList<QUrl>{QUrl(u"MAILTO:ada@example.com"_s)});
        QVERIFY(html->property("plainText").toString().contains(u"Hello Ada and no"_s));
    }

    // While a long body is laid out, the reader shows its header and quiet bars of the long
    // height class where the body goes; then the body.
    void placeholderWhileTheBodyIsLaidOut() {
        Reader r;
        r.blocked = 0;
        // 400 tables with a dozen repeated phrases each. The body has to be long enough that its
        // layout is still running when the wait below looks for it.
        const QString slow = (u"<table width=\"100%\"><tr><td><p><b>Slow</b> "_s + u"some words to measure "_s.repeated(12) +
                              u"</p></td><td>cell</td></tr></table>"_s)
                                 .repeated(400);
        r.extra = QJsonObject{{u"html"_s, slow}};
        QVERIFY(r.showMailbox({1280, 800}));
        r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, 7, false});
        mail::html::HtmlView* html = nullptr;
        // The view is stored by the condition itself, so the pointer used afterwards is the one
        // that was seen busy.
        QVERIFY(QTest::qWaitFor([&] { return (html = r.html()) && html->busy(); }, 5000));
        QCOMPARE(r.text(u"readerSubject"_s), u"Budget"_s);
        QQuickItem* placeholder = r.item(u"readerBodyPlaceholder"_s);
        QVERIFY(placeholder);
        // While the layout runs, the view claims a fixed height of 700 in place of one it cannot
        // know yet. The finished body replaces it and is far higher, as checked at the end.
        QCOMPARE(html->implicitHeight(), 700.0);
        QVERIFY(placeholder->height() > 600);
        // The picture is saved for a person to look at and is compared with nothing. It has to be
        // taken before the layout finishes.
        const QImage busy = r.view->grabWindow();
        const QString folder = QCoreApplication::applicationDirPath() + u"/../reader-screens"_s;
        QDir().mkpath(folder);
        busy.save(folder + u"/reader-body-placeholder.png"_s);
        QTRY_VERIFY(!html->busy());
        QVERIFY(!r.item(u"readerBodyPlaceholder"_s));
        QVERIFY(html->implicitHeight() > 1000);
        QVERIFY(html->plainText().startsWith(u"Slow some words"_s));
    }

    // The rows next to the open message are fetched and laid out ahead, without marking them
    // read or loading a remote image; opening one shows it in the next frame, laid out, with
    // its data: image.
    void neighboursAreLaidOutAhead() {
        Neighbours n;
        QVERIFY(n.showMailbox({1280, 800}));
        n.open(3);
        QTRY_VERIFY(n.shows(3));
        // Next row first, then the previous one; the third slot is empty because the pointer rests
        // on no row.
        QTRY_COMPARE(n.prefetchedKeys(), (QStringList{u"INBOX/4"_s, u"INBOX/2"_s, u""_s}));
        QTRY_COMPARE(n.keptDocuments(), 2);
        QCOMPARE(n.requestsTo(u"/api/v1/messages/INBOX/4"_s), 1);
        QCOMPARE(n.requestsTo(u"/api/v1/messages/INBOX/2"_s), 1);
        // Leaves time for a late image request or read mark, since an absence can be checked only
        // after a while.
        QTest::qWait(300);
        QCOMPARE(n.requestsTo(u"/remote.png"_s), 0);
        // Not even message 3 is here, although it is open and unread: setting the open message
        // this way sends no read mark. Any entry would therefore come from the work done ahead.
        QCOMPARE(n.readMarks(), QStringList());

        // Needs the wait for two kept documents above. If message 4 were fetched but not yet laid
        // out, its body would take more than the next frame.
        QCOMPARE(n.openCountingFrames(4, [&] { n.open(4); }), 1);
        // One image of each kind: the data: picture is drawn from the message itself, and the
        // remote one stays withheld. Opening a message laid out ahead gives the same result as
        // opening it the usual way.
        QCOMPARE(n.html()->loadedImages(), 1);
        QCOMPARE(n.html()->blockedImages(), 1);
        QCOMPARE(n.requestsTo(u"/api/v1/messages/INBOX/4"_s), 1);
        // Now 5 comes ahead, and 3 is kept for a return.
        QTRY_COMPARE(n.prefetchedKeys(), (QStringList{u"INBOX/5"_s, u"INBOX/3"_s, u""_s}));
        QCOMPARE(n.openCountingFrames(3, [&] { n.open(3); }), 1);
        QTest::qWait(300);
        QCOMPARE(n.requestsTo(u"/remote.png"_s), 0);
    }

    // Laid-out documents are large (tens of bytes per character of HTML): the messages laid out
    // ahead share the documents' bound, the next row first, and one beyond it alone is not laid
    // out ahead at all (it is fetched, and laid out when opened). Opening the next row laid out
    // ahead shows it in the next frame, painted ahead, also when the message left is put aside in
    // its place and when the previous row was laid out after it.
    void neighboursLaidOutAheadShareTheBound_data() {
        // The HTML of the next row (4), the previous row (2) and the open message (3), each as a
        // share of the bound.
        QTest::addColumn<double>("next");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("open");
        QTest::addColumn<QStringList>("ahead");
        QTest::newRow("both fit") << 0.4 << 0.4 << 0.1 << QStringList{u"INBOX/4"_s, u"INBOX/2"_s, u""_s};
        QTest::newRow("the next row first") << 0.6 << 0.6 << 0.6 << QStringList{u"INBOX/4"_s, u""_s, u""_s};
        QTest::newRow("a next row beyond the bound") << 1.1 << 0.4 << 0.1 << QStringList{u""_s, u"INBOX/2"_s, u""_s};
    }
    void neighboursLaidOutAheadShareTheBound() {
        QFETCH(double, next);
        QFETCH(double, previous);
        QFETCH(double, open);
        QFETCH(QStringList, ahead);
        Neighbours n;
        for (const auto& [uid, share] : {std::pair{4, next}, std::pair{2, previous}, std::pair{3, open}}) {
            const qsizetype characters = qsizetype(share * double(mail::html::HtmlView::maxKeptCharacters));
            const QString html = u"<p>number %1</p><p>"_s.arg(uid) + QString(characters, u'x') + u"</p>"_s;
            n.server.on("GET", u"/api/v1/messages/INBOX/%1"_s.arg(uid),
                        ScriptedReply::json(200, QJsonDocument(QJsonObject{{u"uid"_s, uid},
                                                                           {u"folder"_s, u"INBOX"_s},
                                                                           {u"subject"_s, u"Message %1"_s.arg(uid)},
                                                                           {u"html"_s, html}})
                                                     .toJson(QJsonDocument::Compact)));
        }
        QVERIFY(n.showMailbox({1280, 800}));
        n.open(3);
        QTRY_VERIFY(n.shows(3));
        QTRY_COMPARE(n.requestsTo(u"/api/v1/messages/INBOX/4"_s), 1);
        QTRY_COMPARE(n.requestsTo(u"/api/v1/messages/INBOX/2"_s), 1);
        QTRY_COMPARE(n.prefetchedKeys(), ahead);
        const int laidOut = 3 - int(ahead.count(u""_s));
        QTRY_COMPARE(n.keptDocuments(), laidOut);
        // And no more than that comes later.
        QTest::qWait(300);
        QCOMPARE(n.keptDocuments(), laidOut);
        QCOMPARE(n.prefetchedKeys(), ahead);
        if (ahead.first().isEmpty()) return;
        const int paintedBefore = n.html()->tilesPaintedHere();
        QCOMPARE(n.openCountingFrames(4, [&] { n.open(4); }), 1);
        QVERIFY(n.html()->tileCount() > 0);
        // It came with its tiles in sight painted: none on the window's thread. Tiles stay with
        // one document put aside only, the next row's, though the previous row was laid out after
        // it. (These messages have no images, which would be painted in when they arrive.)
        QCOMPARE(n.html()->tilesPaintedHere(), paintedBefore);
    }

    // The row the pointer rests on is laid out ahead in the third slot, one at a time; at most
    // three documents are kept however many rows the pointer visits.
    void restingPointerLaysTheRowOutAhead() {
        Neighbours n;
        QVERIFY(n.showMailbox({1280, 800}));
        n.open(1);
        QTRY_VERIFY(n.shows(1));
        // Message 1 is the first row, so the slot for the previous row stays empty.
        QTRY_COMPARE(n.prefetchedKeys(), (QStringList{u"INBOX/2"_s, u""_s, u""_s}));
        int mostKept = 0;
        // None of these is next to message 1, so each of them can come from the pointer alone.
        // Every new row replaces the one before it in the third slot.
        for (int uid : {6, 4, 5}) {
            QQuickItem* row = n.waitItem(u"messageRow_%1"_s.arg(uid));
            QVERIFY(row);
            // The centre of the row is turned into window coordinates, because that is where the
            // simulated pointer moves.
            QTest::mouseMove(n.view.get(), row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
            QTRY_COMPARE(n.prefetchedKeys().last(), u"INBOX/%1"_s.arg(uid));
            QTRY_VERIFY(n.keptDocuments() >= 2);
            // Sampled at once and again after a pause, since a document is added when its layout
            // ends. The comparison at the end asks for the exact limit, so it fails both when more
            // are kept and when the third document is never kept.
            mostKept = std::max(mostKept, n.keptDocuments());
            QTest::qWait(100);
            mostKept = std::max(mostKept, n.keptDocuments());
        }
        QCOMPARE(mostKept, mail::html::HtmlView::maxKeptDocuments);
        QCOMPARE(n.readMarks(), QStringList());
        QCOMPARE(n.requestsTo(u"/remote.png"_s), 0);
        // The last row rested on opens in the next frame.
        QCOMPARE(n.openCountingFrames(5, [&] { n.open(5); }), 1);
    }

    // J opens the next row and K the previous one while a message is read, as opening it from the
    // list does (an unread message is marked read); at either end nothing happens.
    void keyboardNextAndPrevious() {
        Neighbours n;
        QVERIFY(n.showMailbox({1280, 800}));
        n.open(5);
        QTRY_VERIFY(n.shows(5));
        QTRY_COMPARE(n.prefetchedKeys(), (QStringList{u"INBOX/6"_s, u"INBOX/4"_s, u""_s}));
        // Both neighbours have to be laid out before the first key is pressed, or the frame count
        // of 1 below could not be met.
        QTRY_COMPARE(n.keptDocuments(), 2);
        // The keyboard in the reader, as after a click on its page.
        n.item(u"readerScroller"_s)->forceActiveFocus();
        // Message 6 was ahead of 5, so the key shows it in the next frame. Unlike n.open(), the
        // key also marks the message as read, as the next check shows.
        QCOMPARE(n.openCountingFrames(6, [&] { QTest::keyClick(n.view.get(), Qt::Key_J); }), 1);
        QTRY_VERIFY(n.readMarks().contains(u"/api/v1/messages/INBOX/6/read"_s));
        QTest::keyClick(n.view.get(), Qt::Key_J);  // the last row: stays
        QTest::qWait(200);
        QVERIFY(n.shows(6));
        // Message 5 has just been left and is still kept, so going back is as quick as going on.
        QCOMPARE(n.openCountingFrames(5, [&] { QTest::keyClick(n.view.get(), Qt::Key_K); }), 1);
        QTRY_VERIFY(n.shows(5));
        QTest::keyClick(n.view.get(), Qt::Key_K);
        QTRY_VERIFY(n.shows(4));
        // Message 3 came next to the open one when 4 was opened, but it was never opened itself,
        // so it has to stay unread.
        QVERIFY(!n.readMarks().contains(u"/api/v1/messages/INBOX/3/read"_s));
    }

    // A message not laid out ahead: while it loads, the progress mark shows and the reader's body
    // stays built but hidden (neither the message before nor its actions can be seen, pressed or
    // read out); when it arrives, the same body shows it from its top, with the keyboard on it.
    void messageNotLaidOutAheadReusesTheBody() {
        Neighbours n;
        // Takes the place of the quick answer from the constructor and is set before the mailbox
        // is shown. The delay of 600 ms makes the loading state last long enough to be inspected;
        // the text stays "number 4" because shows() compares it.
        n.server.on("GET", u"/api/v1/messages/INBOX/4"_s,
                    ScriptedReply::json(200, QJsonDocument(QJsonObject{{u"uid"_s, 4},
                                                                       {u"folder"_s, u"INBOX"_s},
                                                                       {u"subject"_s, u"Message 4"_s},
                                                                       {u"html"_s, u"<p>number 4</p>"_s},
                                                                       {u"blockedImages"_s, 0}})
                                                 .toJson(QJsonDocument::Compact))
                        .after(std::chrono::milliseconds(600)));
        QVERIFY(n.showMailbox({1280, 800}));
        n.open(1);
        QTRY_VERIFY(n.shows(1));
        QPointer<QQuickItem> body = n.item(u"readerBody"_s);
        QVERIFY(body);
        // A plain pointer is enough here, since the scroller lives as long as the body does, and
        // the body is checked to survive the change of message.
        QQuickItem* scroller = n.item(u"readerScroller"_s);
        scroller->forceActiveFocus();

        n.open(4);  // not next to 1: fetched now, answered 600 ms later
        QTRY_VERIFY(n.item(u"readerProgress"_s));  // items found are the ones shown
        QVERIFY(body);
        QVERIFY(!body->isVisible());
        // What a screen reader finds in the reading pane: the progress mark, nothing of message 1.
        QStringList heard;
        // The walk calls itself, so it needs a named std::function that it captures by reference.
        // An invisible item ends its branch, so nothing below the hidden body is collected, as a
        // screen reader would find it.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
            if (!iface || !iface->isValid() || iface->state().invisible) return;
            if (!iface->text(QAccessible::Name).isEmpty()) heard.append(iface->text(QAccessible::Name));
            for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(n.item(u"readingPane"_s)));
        QVERIFY2(heard.contains(u"Loading message"_s), qPrintable(heard.join(u", "_s)));
        for (const QString& gone : {u"Message 1"_s, u"Reply"_s, u"Archive"_s})
            QVERIFY2(!heard.contains(gone), qPrintable(heard.join(u", "_s)));
        QTRY_VERIFY(n.shows(4));
        // The same item as before the change, so the offset and focus checked next are those of a
        // reused page and not the defaults of a new one.
        QCOMPARE(n.item(u"readerBody"_s), body.data());
        QVERIFY(body->isVisible());
        QVERIFY(!n.item(u"readerProgress"_s));
        QCOMPARE(scroller->property("contentY").toReal(), 0.0);
        QTRY_VERIFY(scroller->hasActiveFocus());

        // Closing the message lets the body go.
        n.container->mailbox()->closeMessage();
        // The QPointer turns null when the body is destroyed. Hiding it is right while another
        // message loads, but not once the reader is closed.
        QTRY_VERIFY(!body);
    }

    void designedBodyScale_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("scaled");
        // Three panes: a page of 570 for a 700-pixel newsletter. Two panes: about 768.
        QTest::newRow("narrower than the mail") << 1280 << true;
        QTest::newRow("wider than the mail") << 900 << false;
    }
    void designedBodyScale() {
        QFETCH(int, width);
        QFETCH(bool, scaled);
        Reader r;
        r.blocked = 0;
        // The message itself states a width of 700, and this is the width the designed layout is
        // made for.
        r.extra = QJsonObject{{u"htmlWidth"_s, 700}, {u"html"_s, u"<table width=700 bgcolor=#112233><tr><td>News</td></tr></table>"_s}};
        QVERIFY(r.open({width, 800}));
        QVERIFY(r.waitItem(u"readerDesigned"_s));
        auto* html = r.html();
        // Before the first layout the width and the scale are not yet those of this message, so
        // measuring has to wait for it.
        QVERIFY(QTest::qWaitFor([&] { return html->layoutCount() > 0; }, 5000));
        // A narrow page does not lay the mail out again: it keeps the 700 wide layout and shrinks
        // it. On a page of 570 the scale is 570 / 700, about 0.81.
        if (scaled) {
            QCOMPARE(html->layoutWidth(), 700);
            QCOMPARE(html->contentScale(), html->width() / 700.0);
            QVERIFY(html->contentScale() < 1);
        } else {
            // With room to spare the mail is laid out at the width of the view and is not
            // enlarged.
            QCOMPARE(html->layoutWidth(), int(html->width()));
            QCOMPARE(html->contentScale(), 1.0);
        }
    }

    void plainAndEmptyBodies_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text") << u"Line one\nLine two"_s << u"readerPlainText"_s;
        QTest::newRow("blanks only") << u"  \n "_s << u"readerNoContent"_s;
    }
    void plainAndEmptyBodies() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Reader r;
        // The empty "html" replaces the default one, which leaves the reader with the text. Text
        // made of blanks and line breaks counts as no content, so the notice is shown for it.
        r.extra = QJsonObject{{u"html"_s, u""_s}, {u"text"_s, text}};
        QVERIFY(r.open({1280, 800}));
        QQuickItem* body = r.waitItem(shown);
        QVERIFY(body);
        QVERIFY(!r.html());
        if (shown == u"readerPlainText"_s) QCOMPARE(body->property("text").toString(), text);
        else QCOMPARE(body->property("text").toString(), u"(This message has no readable content.)"_s);
    }

    // From a plain message to an HTML one and back: each shows in its own body, made once. The
    // plain body comes back as it was; the HTML view, hidden, holds no document meanwhile.
    void eachKindOfBodyIsMadeOnce() {
        Reader r;
        QVERIFY(r.showMailbox({1280, 800}));
        auto openUid = [&](qint64 uid) { r.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, uid, false}); };
        openUid(8);
        QQuickItem* text = r.waitItem(u"readerPlainText"_s);
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), u"x"_s);
        openUid(7);
        QVERIFY(QTest::qWaitFor([&] { return r.html() && r.html()->document().isLoaded() && !r.html()->busy(); }, 5000));
        QPointer<mail::html::HtmlView> html = r.html();
        QVERIFY(html->isVisible());
        QVERIFY(!r.item(u"readerPlainText"_s));
        QVERIFY(!text->isVisible());
        QCOMPARE(text->property("text").toString(), QString());
        openUid(8);
        QTRY_COMPARE(r.item(u"readerPlainText"_s), text);
        QCOMPARE(text->property("text").toString(), u"x"_s);
        QVERIFY(text->isVisible());
        QVERIFY(html);
        QVERIFY(!html->isVisible());
        QVERIFY(!r.html());
        QTRY_VERIFY(html->html().isEmpty() && !html->document().isLoaded());
        // And the HTML message again, in the same view.
        openUid(7);
        QTRY_VERIFY(r.html() == html && html->document().isLoaded() && !html->busy());
        QVERIFY(html->plainText().startsWith(u"Hello"_s));
        // With the reader closed, the bodies go, and nothing laid out is left (neither shown nor
        // kept aside).
        r.container->mailbox()->closeMessage();
        QTRY_VERIFY(!html);
        QTRY_COMPARE(mail::html::HtmlDocument::loadedDocuments(), 0);
    }

    void attachments() {
        Reader r;
        r.blocked = 0;
        // Made first because its byte count is also the size stated for the attachment.
        const QByteArray photo = png(800, 600);
        // Each entry has its own part. The first carries folders in its name that must not reach
        // the disk. The third states 5242881 bytes, which is 5 x 1024 x 1024 + 1, and gets no
        // preview. The fourth is inline and so is neither counted in the header nor saved.
        r.extra = QJsonObject{
            {u"attachments"_s,
             QJsonArray{
                 QJsonObject{{u"id"_s, u"a1"_s}, {u"filename"_s, u"../../report.pdf"_s}, {u"contentType"_s, u"application/pdf"_s}, {u"size"_s, 1536}},
                 QJsonObject{{u"id"_s, u"a2"_s}, {u"filename"_s, u"photo.png"_s}, {u"contentType"_s, u"image/png"_s}, {u"size"_s, photo.size()}},
                 QJsonObject{{u"id"_s, u"a3"_s}, {u"filename"_s, u"huge.png"_s}, {u"contentType"_s, u"image/png"_s}, {u"size"_s, 5242881}},
                 QJsonObject{{u"id"_s, u"a4"_s}, {u"filename"_s, u"logo.png"_s}, {u"contentType"_s, u"image/png"_s}, {u"size"_s, 10}, {u"inline"_s, true}},
             }}};
        r.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a1"_s, ScriptedReply::text(200, "%PDF-1.4", "application/pdf"));
        r.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a2"_s, ScriptedReply::text(200, photo, "image/png"));
        // The third attachment fails on request. This gives "Download all" a failure to stop at,
        // after two files that succeed.
        r.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a3"_s, ScriptedReply::json(500, QByteArray(R"({"error":{"message":"Attachment is gone"}})")));
        QVERIFY(r.open({1280, 800}));
        QCOMPARE(r.text(u"attachmentsHeader"_s), u"3 attachments"_s);
        QVERIFY(r.item(u"downloadAll"_s));
        // The small image is previewed, decoded at its shown width; nothing is asked for the
        // other two.
        QQuickItem* preview = r.waitItem(u"attachmentPreview"_s);
        QVERIFY(preview);
        QVERIFY(QTest::qWaitFor([&] { return preview->property("ready").toBool(); }, 5000));
        // The picture is 800 wide but is decoded at the width of the card, so the full size does
        // not stay in memory.
        QCOMPARE(preview->property("decodedSize").toSize().width(), qRound(preview->width()));
        QCOMPARE(r.requestsTo(u"/api/v1/messages/INBOX/7/attachments/a3"_s), 0);
        QCOMPARE(r.requestsTo(u"/api/v1/messages/INBOX/7/attachments/a1"_s), 0);
        // One set of bytes is held, that of the preview. It is released when the message closes,
        // as checked at the end.
        QCOMPARE(r.container->data()->attachmentBytesCount(), 1);

        // A card saves under the file's last name; a second save gets the next free name.
        QQuickItem* card = r.waitItem(u"attachmentCard_../../report.pdf"_s);
        QVERIFY(card);
        r.click(card);
        QVERIFY(QTest::qWaitFor([&] { return r.container->notices()->text() == u"Saved report.pdf to Downloads"_s; }, 5000));
        QCOMPARE(r.container->notices()->actionText(), u"Open"_s);
        // The card has to be idle again before the second click, which is meant to start a new
        // save.
        QVERIFY(!card->property("busy").toBool());
        QTest::qWait(20);
        r.click(card);
        QVERIFY(QTest::qWaitFor([&] { return r.container->notices()->text() == u"Saved report (1).pdf to Downloads"_s; }, 5000));
        // The action belongs to the latest save, so it opens "report (1).pdf" and not the first
        // file.
        r.container->notices()->triggerAction();
        QCOMPARE(r.opener->opened, QList<QUrl>{QUrl::fromLocalFile(QDir(r.downloads.path()).filePath(u"report (1).pdf"_s))});
        // The list is sorted by name, and a blank sorts before a dot, which puts the numbered file
        // first. It also shows that the folders in the attachment's name were dropped.
        QCOMPARE(QDir(r.downloads.path()).entryList(QDir::Files), (QStringList{u"report (1).pdf"_s, u"report.pdf"_s}));

        // "Download all" stops at the third (failing) attachment: the first two stay saved.
        r.press(u"downloadAll"_s);
        QVERIFY2(QTest::qWaitFor([&] { return r.container->notices()->text() == u"Attachment is gone"_s; }, 5000),
                 qPrintable(r.container->notices()->text()));
        // "Download all" saved the report for a third time, hence "(2)", and then the photo.
        // Nothing was written for the attachment that failed.
        QCOMPARE(QDir(r.downloads.path()).entryList(QDir::Files),
                 (QStringList{u"photo.png"_s, u"report (1).pdf"_s, u"report (2).pdf"_s, u"report.pdf"_s}));
        QCOMPARE(r.requestsTo(u"/api/v1/messages/INBOX/7/attachments/a4"_s), 0);  // inline: never saved

        // Closing the message releases the preview's bytes.
        r.container->mailbox()->closeMessage();
        QVERIFY(QTest::qWaitFor([&] { return r.container->data()->attachmentBytesCount() == 0; }, 5000));
    }

    void downloadAllReportsCount() {
        Reader r;
        r.blocked = 0;
        // Both files have the same name, so the second one has to see the first on disk and take
        // "a (1).txt".
        r.extra = QJsonObject{
            {u"attachments"_s,
             QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}, {u"filename"_s, u"a.txt"_s}, {u"contentType"_s, u"text/plain"_s}, {u"size"_s, 1}},
                        QJsonObject{{u"id"_s, u"a2"_s}, {u"filename"_s, u"a.txt"_s}, {u"contentType"_s, u"text/plain"_s}, {u"size"_s, 1}}}}};
        r.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a1"_s, ScriptedReply::text(200, "1"));
        r.server.on("GET", u"/api/v1/messages/INBOX/7/attachments/a2"_s, ScriptedReply::text(200, "2"));
        QVERIFY(r.open({1280, 800}));
        r.press(u"downloadAll"_s);
        QVERIFY(QTest::qWaitFor([&] { return r.container->notices()->text() == u"Saved 2 attachments to Downloads"_s; }, 5000));
        // There is no single file to open after saving several, so the notice offers no action.
        QCOMPARE(r.container->notices()->actionText(), QString());
        QCOMPARE(QDir(r.downloads.path()).entryList(QDir::Files), (QStringList{u"a (1).txt"_s, u"a.txt"_s}));
    }

    // The wide reply buttons: one row 12 apart; when they wrap, rows 8 apart.
    void replyButtonsWrap() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        QQuickItem* reply = r.waitItem(u"replyButton"_s);
        QQuickItem* replyAll = r.waitItem(u"replyAllButton"_s);
        QQuickItem* forward = r.waitItem(u"forwardButton"_s);
        QVERIFY(reply && replyAll && forward);
        QCOMPARE(replyAll->y(), reply->y());
        QCOMPARE(replyAll->x(), reply->x() + reply->width() + 12);
        QCOMPARE(forward->x(), replyAll->x() + replyAll->width() + 12);

        // The buttons sit two levels below the item whose width decides the wrapping, so that item
        // is reached through the parent's parent.
        QQuickItem* actions = reply->parentItem()->parentItem();
        // Room for two buttons, the gap of 12 between them and 1 to spare. The first two stay in
        // their row while the third cannot fit and has to wrap.
        actions->setWidth(reply->width() + replyAll->width() + 12 + 1);
        QTRY_COMPARE(forward->x(), 0.0);
        QCOMPARE(replyAll->y(), reply->y());
        QCOMPARE(forward->y(), reply->y() + reply->height() + 8);
        // The area grows with the second row and adds nothing below it, so whatever follows is not
        // covered.
        QCOMPARE(actions->height(), forward->y() + forward->height());
    }

    void narrowLayout() {
        Reader r;
        QVERIFY(r.open({400, 800}));
        // At this width the reader takes the place of the list. Back closes the message, and that
        // brings the list back.
        QVERIFY(!r.item(u"messageList"_s));
        r.press(u"readerBack"_s);
        QVERIFY(!r.container->mailbox()->openMessage().has_value());
        QVERIFY(r.waitItem(u"messageList"_s));
    }

    // A screen reader gets the body's text as the description and a name for every control.
    void accessibleTexts() {
        Reader r;
        QVERIFY(r.open({1280, 800}));
        // The two links show that the body is laid out; its text, compared below with the
        // description, is complete then.
        QVERIFY(QTest::qWaitFor([&] { return r.html() && r.html()->linkCount() == 2; }, 5000));
        QAccessibleInterface* body = QAccessible::queryAccessibleInterface(r.html());
        QVERIFY(body);
        QCOMPARE(body->role(), QAccessible::Document);
        QCOMPARE(body->text(QAccessible::Description), r.html()->plainText());
        QStringList buttons;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
            if (!iface || !iface->isValid() || iface->state().invisible) return;
            // Buttons that open a menu can report a role of their own, so both roles are accepted.
            // Otherwise the "More" buttons could escape the check for a name.
            if (iface->role() == QAccessible::Button || iface->role() == QAccessible::ButtonMenu) {
                QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(), "a control without a name");
                buttons.append(iface->text(QAccessible::Name));
            }
            for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(r.item(u"readingPane"_s)));
        for (const QString& name : {u"Reply"_s, u"Archive"_s, u"Delete"_s, u"More"_s, u"Star"_s, u"Reply all"_s,
                                    u"Forward"_s, u"Show images"_s, u"Always from Ada@Example.com"_s}) {
            QVERIFY2(buttons.contains(name), qPrintable(name + u" in "_s + buttons.join(u", "_s)));
        }
    }
};

// Supplies main() with the Qt application the windows need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MessageReaderTest)
#include "tst_message_reader.moc"
