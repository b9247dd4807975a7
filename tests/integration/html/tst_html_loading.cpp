// What an HtmlView asks the network for, against a scripted HTTP server on loopback: remote
// images only once allowed (nothing at all before), data: images always, never style sheets,
// fonts, frames, objects, scripts, refreshes or anything relative; oversized, broken and surplus
// images refused; no cookies either way; arrivals batched into one layout.

#include "features/mail/html/html_images.h"
#include "features/mail/html/html_view.h"

#include "quick_items.h"
#include "scripted_http_server.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace zilo::mail::html;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Makes a real, single-coloured PNG in memory. Callers choose the size for what they check later,
// such as the height a picture adds to the layout or the size the decoder reports.
QByteArray png(int width, int height, QColor color = Qt::blue) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Equal pictures must give equal strings: arrivalsAreBatched builds the URL a second time to look
// up the image it requested.
QString dataUrl(const QByteArray& bytes) { return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64()); }

}  // namespace

class HtmlLoadingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> window;
    // Declared after the window, so plain member destruction would take the server down first;
    // cleanup() sets the order explicitly.
    std::unique_ptr<ScriptedHttpServer> server;

    // Creates the view through QML with a fixed font and a width of 400, so that heights can be
    // compared within a test. Returns null when the component fails or the window is not exposed
    // in time, so callers check the result before use. The view belongs to the window and lives
    // until cleanup().
    HtmlView* show() {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(window->engine());
        component.setData("import QtQuick\nimport ZiloMail.Mail\nHtmlView { objectName: \"body\"; font.family: \"Noto Sans\"; "
                          "font.pixelSize: 16 }",
                          QUrl(u"qrc:/tst_html_loading.qml"_s));
        auto* view = qobject_cast<HtmlView*>(component.create());
        if (!view) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // An object made by create() belongs to the caller. The QObject parent hands it to the
        // window for deletion, while the parent item below puts it into the scene; neither call
        // does the other's work.
        view->setParent(window->contentItem());
        view->setParentItem(window->contentItem());
        view->setWidth(400);
        window->resize(400, 600);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        return view;
    }

    // Sets the markup and waits for the next layout, at most 5 seconds. The count is read before
    // setHtml() so that a layout made inside that call counts too: from 3, the wait ends at 4. It
    // does not wait for images, whose arrival may bring a further layout, so callers wait for
    // loadedImages() separately.
    static bool settle(HtmlView* view, const QString& html) {
        const int layouts = view->layoutCount();
        view->setHtml(html);
        return QTest::qWaitFor([&] { return view->layoutCount() > layouts; }, 5000);
    }

    QString url(const QString& path) const { return server->url(path).toString(); }

private slots:
    // Runs before each test function and each data row, so request lists start empty. The 80 pixel
    // height of a.png is what the height checks below rely on.
    void init() {
        server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(server->listen());
        server->on("GET", u"/a.png"_s, ScriptedReply::text(200, png(30, 80), "image/png"));
        server->on("GET", u"/bg.png"_s, ScriptedReply::text(200, png(4, 4, Qt::red), "image/png"));
    }
    // The view may still have requests under way, so it goes before the server that answers them.
    void cleanup() {
        window.reset();
        server.reset();
    }

    void remoteImagesWaitUntilAllowed() {
        HtmlView* view = show();
        QVERIFY(view);
        // Two different ways to name an image, an img element and a CSS background; both must be
        // withheld, hence the 2 blocked images below.
        QVERIFY(settle(view, u"<p>before</p><img src=\"%1\"><div style=\"background:url('%2');height:10px\"></div>"_s
                                 .arg(url(u"/a.png"_s), url(u"/bg.png"_s))));
        const qreal heightWithout = view->implicitHeight();
        // That nothing was sent can only be seen after giving a wrong request time to reach the
        // server.
        QTest::qWait(300);
        QCOMPARE(server->requests.size(), 0);
        QCOMPARE(view->blockedImages(), 2);
        QCOMPARE(view->loadedImages(), 0);

        // Read before permission is given, because the images may start to load from that call on.
        const int layouts = view->layoutCount();
        view->setAllowRemoteImages(true);
        QTRY_COMPARE(view->loadedImages(), 2);
        QCOMPARE(server->requestsTo(u"/a.png"_s).size(), 1);
        QCOMPARE(server->requestsTo(u"/bg.png"_s).size(), 1);
        // The image without a size changes the layout: laid out again, once.
        QTRY_VERIFY(view->implicitHeight() >= heightWithout + 60);
        // Two images arrived but only one layout was added: the background sits in a box with a
        // fixed height of 10px and needs no more than a repaint.
        QCOMPARE(view->layoutCount(), layouts + 1);
        // No cookies and no referrer go with image requests.
        QVERIFY(!server->requests.first().header("Cookie"));
        QVERIFY(!server->requests.first().header("Referer"));
    }

    // Going back to a message shown a moment ago takes its laid-out document back, with its
    // images: nothing is fetched again. A view without permission for remote images never gets a
    // document that holds them.
    void goingBackTakesTheDocumentBack() {
        HtmlView* view = show();
        QVERIFY(view);
        view->setAllowRemoteImages(true);
        const QString withImage = u"<p>first</p><img src=\"%1\">"_s.arg(url(u"/a.png"_s));
        QVERIFY(settle(view, withImage));
        QTRY_COMPARE(view->loadedImages(), 1);
        QTRY_VERIFY(view->implicitHeight() >= 60);
        const qreal height = view->implicitHeight();
        QVERIFY(settle(view, u"<p>second</p>"_s));
        // The count belongs to the document on show, not to all the view has loaded.
        QCOMPARE(view->loadedImages(), 0);

        QVERIFY(settle(view, withImage));
        // Compared at once, without a retry: the image has to be there with the first layout,
        // which a document that is parsed and fetched anew could not promise.
        QCOMPARE(view->loadedImages(), 1);
        QCOMPARE(view->implicitHeight(), height);
        QCOMPARE(view->plainText(), u"first"_s);
        QTest::qWait(200);
        // Still the single request from the first showing, after a pause in which a second one
        // would have arrived.
        QCOMPARE(server->requestsTo(u"/a.png"_s).size(), 1);

        // The same message in a view that may not load remote images: parsed anew, image withheld.
        QVERIFY(settle(view, u"<p>third</p>"_s));
        // Permission is withdrawn while another message is on show, so the document with the image
        // is one kept from earlier. Asking for it again must not bring it back.
        view->setAllowRemoteImages(false);
        QVERIFY(settle(view, withImage));
        QCOMPARE(view->loadedImages(), 0);
        QCOMPARE(view->blockedImages(), 1);
        QTest::qWait(200);
        QCOMPARE(server->requestsTo(u"/a.png"_s).size(), 1);
    }

    void dataImagesNeedNoPermission() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<img src=\"%1\">"_s.arg(dataUrl(png(10, 40)))));
        QTRY_COMPARE(view->loadedImages(), 1);
        QTRY_VERIFY(view->implicitHeight() >= 40);
        // Guards the premise: the image loaded while remote images were still forbidden.
        QCOMPARE(view->allowRemoteImages(), false);
        QCOMPARE(server->requests.size(), 0);
    }

    // In the markup "{}" becomes the server's full address and "{host}" its host and port only. An
    // empty CSS rule written as "{}" would be replaced as well, so rows must not contain one.
    void nothingButImagesIsRequested_data() {
        QTest::addColumn<QString>("markup");
        QTest::newRow("style sheet link") << u"<link rel=\"stylesheet\" href=\"{}/s.css\"><p>x</p>"_s;
        QTest::newRow("style sheet import") << u"<style>@import url(\"{}/i.css\"); @import '{}/j.css';</style>x"_s;
        // The paragraph uses the declared font, so an engine that supports web fonts would have a
        // reason to fetch it.
        QTest::newRow("web font") << u"<style>@font-face{font-family:F;src:url({}/f.woff)} p{font-family:F}</style>"
                                     "<p>x</p>"_s;
        QTest::newRow("frame") << u"<iframe src=\"{}/frame.html\"></iframe><frameset><frame src=\"{}/f\"></frameset>"_s;
        QTest::newRow("object and embed") << u"<object data=\"{}/o.swf\"></object><embed src=\"{}/e.swf\">"_s;
        QTest::newRow("script") << u"<script src=\"{}/s.js\"></script><script>fetch('{}/x')</script>x"_s;
        QTest::newRow("refresh") << u"<meta http-equiv=\"refresh\" content=\"0;url={}/go\">x"_s;
        // If the base element were honoured, both relative paths would resolve to the server and
        // show up as requests.
        QTest::newRow("base and relative image") << u"<base href=\"{}/\"><img src=\"rel.png\"><img src=\"/abs.png\">"_s;
        // Without a scheme this counts as relative, although the host is given in full.
        QTest::newRow("protocol-relative image") << u"<img src=\"//{host}/p.png\">"_s;
        QTest::newRow("media") << u"<video poster=\"{}/v.png\" src=\"{}/v.mp4\"></video><audio src=\"{}/a.mp3\">"_s;
        QTest::newRow("srcset only") << u"<img srcset=\"{}/s.png 2x\"><picture><source srcset=\"{}/p.png\"></picture>"_s;
        QTest::newRow("link prefetch and icon") << u"<link rel=\"prefetch\" href=\"{}/p\"><link rel=\"icon\" "
                                                   "href=\"{}/i.ico\">x"_s;
        // The image button has a complete http address of its own, yet only img elements and
        // backgrounds may load pictures.
        QTest::newRow("links") << u"<a href=\"{}/page\">page</a> <form action=\"{}/post\"><input type=\"image\" "
                                  "src=\"{}/btn.png\"></form>"_s;
        QTest::newRow("file and other schemes") << u"<img src=\"file:///etc/hosts\"><img src=\"cid:part1\">"
                                                   "<img src=\"ftp://{host}/x.png\">"_s;
    }
    void nothingButImagesIsRequested() {
        QFETCH(QString, markup);
        HtmlView* view = show();
        QVERIFY(view);
        // Even with remote images allowed.
        view->setAllowRemoteImages(true);
        QString html = markup;
        html.replace(u"{}"_s, server->url().toString()).replace(u"{host}"_s, server->url().authority());
        QVERIFY(settle(view, html));
        QTest::qWait(300);
        QCOMPARE(server->requests.size(), 0);
        QCOMPARE(view->loadedImages(), 0);
    }

    void badImagesAreRefused_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("larger than 10 MB") << QByteArray("/big.png") << 200 << QByteArray(11 * 1024 * 1024, 'x')
                                           << QByteArray("image/png");
        QTest::newRow("not an image") << QByteArray("/page.png") << 200 << QByteArray("<html>hi</html>")
                                      << QByteArray("text/html");
        QTest::newRow("an SVG") << QByteArray("/i.svg") << 200
                                << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>")
                                << QByteArray("image/svg+xml");
        // The body is a valid picture, so only the status can be the ground for refusal.
        QTest::newRow("missing") << QByteArray("/gone.png") << 404 << png(5, 5) << QByteArray("image/png");
        // The PNG signature and header chunk take 33 bytes, so 60 bytes still tell the size of 300
        // by 300 while the pixel data is missing. A readable header must not be enough to count as
        // loaded.
        QTest::newRow("truncated") << QByteArray("/cut.png") << 200 << png(300, 300).left(60) << QByteArray("image/png");
    }
    void badImagesAreRefused() {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        server->on("GET", QString::fromLatin1(path), ScriptedReply::text(status, body, type));
        HtmlView* view = show();
        QVERIFY(view);
        view->setAllowRemoteImages(true);
        QVERIFY(settle(view, u"<img src=\"%1\"><p>text</p>"_s.arg(url(QString::fromLatin1(path)))));
        // Unlike the markup above, these addresses are requested; the refusal comes with the
        // answer, which the pause below leaves time to handle.
        QTRY_COMPARE(server->requests.size(), 1);
        QTest::qWait(300);
        QCOMPARE(view->loadedImages(), 0);
        // A refused image is no failure of the document: its text stays readable.
        QVERIFY(!view->failed());
        QVERIFY(view->plainText().contains(u"text"_s));
    }

    void imageCountIsCapped() {
        server->setFallback([](const RecordedRequest&) { return ScriptedReply::text(200, png(1, 1), "image/png"); });
        HtmlView* view = show();
        QVERIFY(view);
        view->setAllowRemoteImages(true);
        QString html;
        // Each address is different, so merging equal ones cannot lower the count. The 250 must
        // stay above the default maxImages, or the cap would not be reached.
        for (int i = 0; i < 250; ++i) html += u"<img src=\"%1\">"_s.arg(url(u"/n%1.png"_s.arg(i)));
        QVERIFY(settle(view, html));
        QTRY_COMPARE(view->loadedImages(), ImageLimits().maxImages);
        QTest::qWait(200);
        // Surplus images are not even requested, rather than fetched and dropped.
        QCOMPARE(server->requests.size(), ImageLimits().maxImages);
    }

    void givenNetworkManagerIsUsedWithoutCookies() {
        // The cookie is valid for every path of this host, so a manager that kept cookies would
        // send it with the request for c2.png.
        server->on("GET", u"/c1.png"_s, [](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text(200, png(2, 2), "image/png");
            reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("track=1; Path=/")));
            return reply;
        });
        server->on("GET", u"/c2.png"_s, ScriptedReply::text(200, png(2, 2), "image/png"));
        QNetworkAccessManager manager;
        QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
        HtmlView* view = show();
        QVERIFY(view);
        view->setNetworkAccessManager(&manager);
        view->setAllowRemoteImages(true);
        QVERIFY(settle(view, u"<img src=\"%1\">"_s.arg(url(u"/c1.png"_s))));
        QTRY_COMPARE(view->loadedImages(), 1);
        QVERIFY(settle(view, u"<img src=\"%1\">"_s.arg(url(u"/c2.png"_s))));
        QTRY_COMPARE(view->loadedImages(), 1);
        // The spy sits on the manager made here; two finished replies show that both fetches went
        // through it and not through one of the view's own.
        QCOMPARE(finished.size(), 2);
        QCOMPARE(server->requests.size(), 2);
        // Only the last request can tell, since the first was sent before any cookie had been set.
        QVERIFY(!server->requests.last().header("Cookie"));
    }

    void arrivalsAreBatched() {
        HtmlImageLoader loader;
        QSignalSpy arrived(&loader, &HtmlImageLoader::imagesArrived);
        // The flag says whether the arrival of this image changes the layout. One such image is
        // enough for the whole batch: false, true and false are announced as a single true.
        loader.requestImage(dataUrl(png(3, 3)), false);
        loader.requestImage(dataUrl(png(4, 4)), true);
        loader.requestImage(dataUrl(png(5, 5)), false);
        QTRY_COMPARE(loader.count(HtmlImageLoader::State::Loaded), 3);
        QTRY_COMPARE(arrived.size(), 1);
        // Leaves time for a second signal, which would mean that the three arrivals were not
        // joined.
        QTest::qWait(100);
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.first().at(0).toBool(), true);
        QCOMPARE(loader.imageSize(dataUrl(png(4, 4))), QSize(4, 4));
        // Images that only repaint say so.
        loader.requestImage(dataUrl(png(6, 6)), false);
        QTRY_COMPARE(arrived.size(), 2);
        QCOMPARE(arrived.last().at(0).toBool(), false);
    }

    // An empty problem means success. The limits are tightened step by step on the same object, so
    // each check also runs under those set before it.
    void decodingLimits() {
        ImageLimits limits;
        const DecodedImage fine = decodeImage(png(50, 40), limits);
        QVERIFY(fine.problem.isEmpty());
        QCOMPARE(fine.naturalSize, QSize(50, 40));
        // A large picture is decoded scaled down; layout still uses its own size.
        limits.maxDecodedPixels = 100 * 100;
        const DecodedImage large = decodeImage(png(400, 200), limits);
        QVERIFY(large.problem.isEmpty());
        QCOMPARE(large.naturalSize, QSize(400, 200));
        // The picture has 80,000 pixels against a limit of 10,000, so each side must shrink by a
        // factor of about 2.8, to roughly 141 by 70. The product is taken in 64 bits so that it
        // cannot overflow an int.
        QVERIFY(qint64(large.image.width()) * large.image.height() <= limits.maxDecodedPixels);
        // The width of 400 now exceeds the limit for one side. That is refused outright, where too
        // many pixels only led to scaling.
        limits.maxDimension = 300;
        QVERIFY(!decodeImage(png(400, 200), limits).problem.isEmpty());
        // The GIF signature is there but the data ends within the header; the empty input below
        // must report a problem too instead of giving an empty picture.
        QVERIFY(!decodeImage("GIF89a\x01", {}).problem.isEmpty());
        QVERIFY(!decodeImage({}, {}).problem.isEmpty());
        // data: URLs: base64 and percent-encoded, within the size limit.
        QCOMPARE(dataUrlBytes(u"data:text/plain,a%20b"_s, 100), QByteArray("a b"));
        // The media type may be left out; "aGk=" is base64 for "hi".
        QCOMPARE(dataUrlBytes(u"data:;base64,aGk="_s, 100), QByteArray("hi"));
        // 400 base64 characters decode to 300 bytes, over the limit of 100, and the result is no
        // value at all rather than the first 100 bytes.
        QVERIFY(!dataUrlBytes(u"data:;base64,"_s + QString(400, u'A'), 100));
        // Without a comma there is no telling where the data begins, so nothing is returned.
        QVERIFY(!dataUrlBytes(u"data:nocomma"_s, 100));
    }
};

// A full application is needed here, unlike in the guiless tests, because the views are shown in
// real windows.
QTEST_MAIN(HtmlLoadingTest)
#include "tst_html_loading.moc"
