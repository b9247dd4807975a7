// The reader against the reference service's demo mailbox: every message of every selectable
// folder opens without an error, each HTML body is rendered (not refused) with readable text,
// designed newsletters get their white panel, and the newsletters, the conversation and a
// plain-text message are drawn at 1280 and 400 wide in light and dark into $ZILO_SCREENSHOTS
// (reader-<name>-<theme>-<width>.png; the whole body as laid out, reader-<name>-body-<width>.png;
// and the HTML of each body with its pictures beside it, for comparison with a browser:
// compare-reader-with-chromium.sh).

#include "devserver_screen.h"
#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "devserver_process.h"
#include "features/mail/html/html_view.h"
#include "features/mail/message_reader.h"
#include "quick_items.h"
#include "scripted_identity.h"

#include <QMetaEnum>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QRegularExpression>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Screen : DevServerScreen {
    using DevServerScreen::DevServerScreen;
    mail::html::HtmlView* html() { return qobject_cast<mail::html::HtmlView*>(item(u"readerHtml"_s)); }
    features::ReaderLogic* reader() {
        return view->engine()->singletonInstance<features::ReaderLogic*>(qmlTypeId("ZiloMail.Mail", 1, 0, "Reader"));
    }
    // The reader's load state by name (for messages on failure).
    QString readerStatus() {
        const auto state = reader() ? reader()->status() : app::LoadState::Idle;
        return QString::fromLatin1(QMetaEnum::fromType<app::LoadState::Value>().valueToKey(state));
    }
    // Opens the message and waits until it is shown with its body laid out.
    bool open(const QString& folder, qint64 uid) {
        container->mailbox()->setOpenMessage(MessageRef{folder, uid, false});
        return QTest::qWaitFor([&] {
            if (readerStatus() != u"Ready"_s || !item(u"readerSubject"_s)) return false;
            auto* h = html();
            // Laid out for this message: a view kept from an earlier one holds no document until then.
            return !h || h->failed() || (h->layoutCount() > 0 && h->document().isLoaded() && !h->busy());
        }, 10000);
    }
};

}  // namespace

class ReaderDemoTest : public QObject {
    Q_OBJECT
    devtest::DevServer server;
    QString token;

    // The folder name is percent-encoded because it may hold a slash or a space: "Projects/Q3
    // Launch" is sent as Projects%2FQ3%20Launch. A reply without a messages array gives an empty
    // list, not an error.
    QJsonArray messages(const QString& folder) {
        const auto reply = server.send("GET", QUrl(server.mail.toString() + u"/api/v1/messages?limit=200&folder="_s +
                                                   QString::fromLatin1(QUrl::toPercentEncoding(folder))),
                                       {}, {{"Authorization", "Bearer " + token.toUtf8()}});
        return reply.json().value(u"messages"_s).toArray();
    }
    // Returns the first match in the service's order, or -1 when no subject starts with the text;
    // the prefix is case-sensitive.
    qint64 uidOf(const QString& folder, const QString& subjectStart) {
        for (const QJsonValue& m : messages(folder)) {
            if (m.toObject().value(u"subject"_s).toString().startsWith(subjectStart)) {
                return m.toObject().value(u"uid"_s).toInteger();
            }
        }
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start({u"--seed"_s, u"demo"_s, u"--messages"_s, u"30"_s, u"--auto-approve"_s, u"demo@zilo.test"_s}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
    }

    void everyMessageOpens() {
        Screen s(server, token, {1280, 800}, false);
        QVERIFY(QTest::qWaitFor([&] { return s.container->router()->route() == u"mail"_s; }, 10000));
        int opened = 0;
        int html = 0;
        // The folders are listed by hand, so one added to the demo seed is not covered until it is
        // named here.
        for (const QString& folder : {u"INBOX"_s, u"Sent"_s, u"Drafts"_s, u"Archive"_s, u"Spam"_s, u"Trash"_s,
                                      u"Receipts"_s, u"Projects/Q3 Launch"_s}) {
            for (const QJsonValue& m : messages(folder)) {
                const qint64 uid = m.toObject().value(u"uid"_s).toInteger();
                const QString what = folder + u'/' + QString::number(uid) + u' ' + m.toObject().value(u"subject"_s).toString();
                QVERIFY2(s.open(folder, uid), qPrintable(what + u": "_s + s.readerStatus()));
                if (auto* h = s.html()) {
                    QVERIFY2(!h->failed(), qPrintable(what + u": "_s + h->problem()));
                    QVERIFY2(!h->plainText().trimmed().isEmpty(), qPrintable(what));
                    ++html;
                }
                ++opened;
            }
        }
        // The loops pass without checking anything when the listings are empty; these minimums
        // make such a run fail.
        QVERIFY(opened >= 40);
        QVERIFY(html >= 3);
        qInfo("%d messages opened, %d with an HTML body", opened, html);
    }

    // Each row is drawn in two themes at two widths, so the four rows make 16 screens. The name
    // goes into the file names, and its "newsletter" prefix also turns on the check for the white
    // panel.
    void screens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::newRow("newsletter-weekly") << u"newsletter-weekly"_s << u"The Weekly Byte"_s;
        QTest::newRow("newsletter-sale") << u"newsletter-sale"_s << u"Winter sale"_s;
        QTest::newRow("conversation") << u"conversation"_s << u"Re: Q3 launch plan"_s;
        QTest::newRow("plain-text") << u"plain-text"_s << u"Reminder: board meeting"_s;
    }
    void screens() {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        const QString dir = qEnvironmentVariable("ZILO_SCREENSHOTS");
        const qint64 uid = uidOf(u"INBOX"_s, subject);
        QVERIFY2(uid > 0, qPrintable(subject));
        for (bool dark : {false, true}) {
            for (int width : {1280, 400}) {
                Screen s(server, token, {width, 900}, dark);
                QVERIFY(QTest::qWaitFor([&] { return s.container->router()->route() == u"mail"_s; }, 10000));
                QVERIFY(s.open(u"INBOX"_s, uid));
                // Shown with the images, as after "Show images".
                s.container->mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, uid, true});
                // open() is no use here because it switches the images off. Asking for
                // remoteImages() as well keeps a Ready left from the load without images from
                // ending the wait.
                QVERIFY(QTest::qWaitFor([&] {
                    return s.readerStatus() == u"Ready"_s && s.reader()->remoteImages() && s.item(u"readerSubject"_s);
                }, 10000));
                if (auto* h = s.html()) {
                    QVERIFY(!h->failed());
                    QTest::qWait(1500);  // the pictures arrive and are laid out once
                }
                if (name.startsWith(u"newsletter"_s)) QVERIFY(s.item(u"readerDesigned"_s));
                // Without a directory the checks above still run for every theme and width; only
                // the drawing is skipped.
                if (dir.isEmpty()) continue;
                QDir().mkpath(dir);
                QTest::qWait(300);
                const QString file = u"%1/reader-%2-%3-%4"_s.arg(dir, name, dark ? u"dark"_s : u"light"_s).arg(width);
                QVERIFY(s.view->grabWindow().save(file + u".png"_s));
                // The body's file name carries no theme, so only the light pass writes it.
                if (auto* h = s.html(); h && !dark) {
                    // The whole body as laid out (before scaling to the page), and its HTML with
                    // the pictures copied beside it, so that a browser can show the same.
                    const mail::html::HtmlDocument& document = h->document();
                    // A QImage of zero height is null and could not be saved, hence at least one
                    // row.
                    QImage body(document.layoutWidth(), std::max(1, document.contentHeight()),
                                QImage::Format_ARGB32_Premultiplied);
                    // A new QImage has undefined pixels, so it is filled before painting.
                    body.fill(Qt::white);
                    {
                        // The inner scope ends the painter before the image is saved.
                        QPainter painter(&body);
                        document.paint(&painter, body.rect());
                    }
                    QVERIFY(body.save(u"%1/reader-%2-body-%3.png"_s.arg(dir, name).arg(width)));
                    QString html = h->html();
                    QDir().mkpath(dir + u"/assets"_s);
                    static const QRegularExpression asset(u"http://127\\.0\\.0\\.1:\\d+/assets/([A-Za-z0-9._-]+)"_s);
                    for (const QRegularExpressionMatch& m : asset.globalMatch(h->html())) {
                        const devtest::Reply picture = server.send("GET", QUrl(m.captured(0)));
                        QFile copy(u"%1/assets/%2"_s.arg(dir, m.captured(1)));
                        QVERIFY(picture.status == 200 && copy.open(QIODevice::WriteOnly));
                        copy.write(picture.body);
                        html.replace(m.captured(0), u"assets/"_s + m.captured(1));
                    }
                    // The name has no width, so the 400 pass overwrites the file of the 1280 pass.
                    QFile out(u"%1/reader-%2.html"_s.arg(dir, name));
                    QVERIFY(out.open(QIODevice::WriteOnly));
                    out.write(html.toUtf8());
                }
            }
        }
    }
};

QTEST_MAIN(ReaderDemoTest)
#include "tst_reader_demo.moc"
