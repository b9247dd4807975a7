// The HtmlView item in a real (offscreen, software) window: its height, the scaling of a designed
// message, the tiles it keeps for a very tall message, links by mouse and keyboard, selection and
// copying, what a screen reader gets, the failure text, and PNG pictures of the sample mails
// (written to build/html-renders for people to look at; compare-with-chromium.sh puts them next
// to a browser's rendering).

#include "features/mail/html/html_view.h"

#include "quick_items.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace zilo::mail::html;
using namespace Qt::StringLiterals;

namespace {

QString mail(const QString& name) {
    QFile file(QFINDTESTDATA(u"mails/"_s + name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing sample mail %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class HtmlViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> window;
    QQuickItem* root = nullptr;

    // A window with an item "before", the view "body" (in a Flickable "flick" when asked) and an
    // item "after", the last two reachable with Tab.
    HtmlView* show(int width = 400, int height = 600, bool inFlickable = false) {
        window = std::make_unique<QQuickView>();
        window->engine()->addImportPath(u"qrc:/qt/qml"_s);
        window->setColor(Qt::white);
        const QByteArray body = R"(
            HtmlView {
                id: body
                objectName: "body"
                width: parent.width
                font.family: "Noto Sans"
                font.pixelSize: 16
                textColor: "black"
                linkColor: "#0000ee"
                Accessible.role: Accessible.Document
                Accessible.name: "Message"
                Accessible.description: body.plainText
            })";
        const QByteArray middle = inFlickable ? "Flickable { objectName: \"flick\"; anchors.fill: parent; "
                                                "contentWidth: width; contentHeight: body.implicitHeight; " +
                                                    body + " }"
                                              : body;
        QQmlComponent component(window->engine());
        component.setData("import QtQuick\nimport ZiloMail.Mail\nItem {\n"
                          "  Item { objectName: \"before\"; activeFocusOnTab: true; width: 1; height: 1 }\n" +
                              middle +
                              "\n  Item { objectName: \"after\"; activeFocusOnTab: true; width: 1; height: 1 }\n}",
                          QUrl(u"qrc:/tst_html_view.qml"_s));
        root = qobject_cast<QQuickItem*>(component.create());
        if (!root) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        window->resize(width, height);
        root->setParent(window->contentItem());
        root->setParentItem(window->contentItem());
        root->setSize(QSizeF(width, height));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        return qobject_cast<HtmlView*>(zilo::test::findItem(root, u"body"_s));
    }

    static bool settle(HtmlView* view, const QString& html) {
        const int layouts = view->layoutCount();
        view->setHtml(html);
        return QTest::qWaitFor([&] { return view->layoutCount() > layouts && view->tileCount() > 0; }, 5000);
    }

    QPointF centreOf(HtmlView* view, const QString& text) const {
        for (const TextRun& run : view->document().runs()) {
            if (run.text == text) return view->mapToScene(QRectF(run.rect).center() * view->contentScale());
        }
        qWarning() << "no run" << text;
        return {};
    }

private slots:
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() {
        root = nullptr;
        window.reset();
    }

    void oneLineMessageIsOneLineHigh() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<html><body>Hello</body></html>"_s));
        QVERIFY2(view->implicitHeight() >= 18 && view->implicitHeight() <= 26, qPrintable(QString::number(view->implicitHeight())));
        QVERIFY(!view->failed());
        QCOMPARE(view->plainText(), u"Hello"_s);
    }

    void designedWidthScalesDownNeverUp_data() {
        QTest::addColumn<int>("htmlWidth");
        QTest::addColumn<int>("itemWidth");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("layoutWidth");
        QTest::newRow("600 in 400") << 600 << 400 << 2.0 / 3.0 << 600;
        QTest::newRow("600 in 800") << 600 << 800 << 1.0 << 800;
        QTest::newRow("600 in 600") << 600 << 600 << 1.0 << 600;
        QTest::newRow("none in 400") << 0 << 400 << 1.0 << 400;
    }
    void designedWidthScalesDownNeverUp() {
        QFETCH(int, htmlWidth);
        QFETCH(int, itemWidth);
        QFETCH(qreal, scale);
        QFETCH(int, layoutWidth);
        HtmlView* view = show(itemWidth, 400);
        QVERIFY(view);
        view->setHtmlWidth(htmlWidth);
        QVERIFY(settle(view, u"<table width=600 height=300 cellspacing=0 cellpadding=0 bgcolor=\"#ff0000\">"
                            "<tr><td></td></tr></table>"_s));
        QCOMPARE(view->layoutWidth(), layoutWidth);
        QVERIFY(qAbs(view->contentScale() - scale) < 1e-6);
        QCOMPARE(view->implicitHeight(), std::ceil(300 * scale));
        // The picture: red up to 600 times the scale, anchored at the top left.
        const QImage image = window->grabWindow();
        const int redWidth = std::min(qRound(600 * scale), itemWidth);  // cut at the item's edge
        QCOMPARE(image.pixelColor(redWidth - 2, 10), QColor(Qt::red));
        if (redWidth + 2 < itemWidth) QCOMPARE(image.pixelColor(redWidth + 2, 10), QColor(Qt::white));
        QCOMPARE(image.pixelColor(10, int(300 * scale) + 3), QColor(Qt::white));
    }

    void tallMessagePaintsOnlyTilesNearTheViewport() {
        HtmlView* view = show(400, 600);
        QVERIFY(view);
        view->setViewport(QRectF(0, 0, 400, 600));
        QVERIFY(settle(view, u"<div style=\"height:100000px;background:#eeeeee\">top</div><p>bottom</p>"_s));
        QVERIFY(view->implicitHeight() > 100000);
        auto bounded = [&](int rows) {
            return view->tileCount() <= rows && view->tileBytes() <= qint64(rows) * 400 * HtmlView::tileSize * 4;
        };
        QVERIFY2(bounded(3), qPrintable(QString::number(view->tileCount())));
        QCOMPARE(window->grabWindow().pixelColor(200, 300), QColor(0xee, 0xee, 0xee));
        view->setViewport(QRectF(0, 50000, 400, 600));
        QTRY_VERIFY(view->tileCount() > 0 && bounded(4));
        // Scrolled there (the view moved up by as much), the window shows what the tiles hold.
        view->setY(-50000);
        QTRY_COMPARE(window->grabWindow().pixelColor(200, 300), QColor(0xee, 0xee, 0xee));
        view->setY(0);
        // A whole-height picture would take 160 MB; the tiles take a few.
        QVERIFY(view->tileBytes() < 4 * 1024 * 1024);
        view->setViewport(QRectF(0, view->implicitHeight() - 600, 400, 600));
        QTRY_VERIFY(bounded(3));
    }

    // A new message comes with the tiles in sight painted by the layout worker: the view paints
    // none of them itself. Tiles it has to paint (after a scroll far away) are spread over frames, a few
    // milliseconds of the window's thread each, until the part in sight and a row around it are
    // there.
    void tilesComePaintedAndTheRestFollowOverFrames() {
        HtmlView* view = show(1280, 800);
        QVERIFY(view);
        view->setViewport(QRectF(0, 0, 1280, 800));
        const QString words = u"<p style=\"font-size:11px;margin:0\">"_s +
                              u"Dense small text to paint, line after line, word after word. "_s.repeated(30) + u"</p>"_s;
        QVERIFY(settle(view, words.repeated(400)));
        QVERIFY(view->implicitHeight() > 20000);
        // In sight: three columns by two rows of tiles, none painted by the view (it paints only
        // the row around, later).
        QVERIFY2(view->tileCount() - view->tilesPaintedHere() >= 6,
                 qPrintable(u"%1 tiles, %2 painted here"_s.arg(view->tileCount()).arg(view->tilesPaintedHere())));
        // What the window shows is painted: text somewhere in the first lines.
        const QImage shown = window->grabWindow();
        bool ink = false;
        for (int x = 0; x < 600 && !ink; ++x) ink = shown.pixelColor(x, 6).lightness() < 160;
        QVERIFY(ink);

        // Far down, 4000 pixels in sight: some 3 x 10 tiles of dense text, more than one frame's
        // painting budget on any machine.
        int frames = 0;
        QList<int> counts;
        auto connection = QObject::connect(window.get(), &QQuickWindow::afterRendering, [&] {
            ++frames;
            counts.append(view->tileCount());
        });
        view->setViewport(QRectF(0, 12000, 1280, 4000));
        const int wanted = 3 * ((4000 + 2 * HtmlView::tileSize) / HtmlView::tileSize + 1);
        QTRY_VERIFY2(view->tileCount() >= wanted - 3 && view->tilesPaintedHere() >= wanted - 3,
                     qPrintable(QString::number(view->tileCount())));
        QObject::disconnect(connection);
        QVERIFY2(counts.size() >= 3, qPrintable(QString::number(counts.size())));
        // The first frames show some of the tiles, not all at once.
        QVERIFY2(counts.first() < view->tileCount(), qPrintable(QString::number(counts.first())));
    }

    void withoutViewportTheWindowDecides() {
        HtmlView* view = show(400, 600, /*inFlickable=*/true);
        QVERIFY(view);
        QVERIFY(settle(view, u"<div style=\"height:100000px;background:#eeeeee\">top</div>"_s));
        QVERIFY(view->tileCount() <= 3);
        auto* flick = zilo::test::findItem(root, u"flick"_s);
        QVERIFY(flick);
        const int layouts = view->layoutCount();
        flick->setProperty("contentY", 60000);
        // The tiles follow the scroll position: few, and painted near 60000.
        QTRY_VERIFY(view->tileCount() > 0 && view->tileCount() <= 4 && view->tileBytes() < 4 * 1024 * 1024);
        QCOMPARE(view->layoutCount(), layouts);
        // What the window shows there is painted.
        QTRY_COMPARE(window->grabWindow().pixelColor(200, 300), QColor(0xee, 0xee, 0xee));
    }

    void linksByMouse() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<p>Read <a href=\"https://example.com/one\">first</a> and "
                            "<a href=\"https://example.com/two\">second</a> now</p>"_s));
        QSignalSpy activated(view, &HtmlView::linkActivated);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(view, u"second"_s).toPoint());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.takeFirst().at(0).toString(), u"https://example.com/two"_s);
        QCOMPARE(view->linkAt(view->mapFromScene(centreOf(view, u"first"_s)).x(),
                              view->mapFromScene(centreOf(view, u"first"_s)).y()),
                 u"https://example.com/one"_s);
        // Text that is not a link, and a drag that starts on a link, activate nothing.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(view, u"Read"_s).toPoint());
        const QPoint from = centreOf(view, u"first"_s).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window.get(), from + QPoint(40, 0));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(40, 0));
        QCOMPARE(activated.size(), 0);
    }

    void linksByKeyboard() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<p><a href=\"https://example.com/one\">first</a> and "
                            "<a href=\"https://example.com/two\">second</a></p>"_s));
        QQuickItem* before = zilo::test::findItem(root, u"before"_s);
        QQuickItem* after = zilo::test::findItem(root, u"after"_s);
        before->forceActiveFocus();
        QSignalSpy activated(view, &HtmlView::linkActivated);

        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(view->hasActiveFocus());
        QCOMPARE(view->focusedLinkUrl(), u"https://example.com/one"_s);
        QVERIFY(!view->focusedLinkRect().isEmpty());
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(view->focusedLinkUrl(), u"https://example.com/two"_s);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.takeFirst().at(0).toString(), u"https://example.com/two"_s);
        // The focus ring is drawn.
        const QRectF ring = view->mapRectToScene(view->focusedLinkRect()).adjusted(-2, -1, 2, 1);
        QTRY_COMPARE(window->grabWindow().pixelColor(int(ring.center().x()), int(ring.top()) + 1),
                     view->focusColor());

        // Past the last link: on to the next item; back again: the last link, then the first.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(after->hasActiveFocus());
        QCOMPARE(view->focusedLink(), -1);
        QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(view->hasActiveFocus());
        QCOMPARE(view->focusedLinkUrl(), u"https://example.com/two"_s);
        QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(view->focusedLinkUrl(), u"https://example.com/one"_s);
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.takeFirst().at(0).toString(), u"https://example.com/one"_s);
        QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(before->hasActiveFocus());

        // A message without links is one stop.
        QVERIFY(settle(view, u"<p>No links here</p>"_s));
        before->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(view->hasActiveFocus());
        QTest::keyClick(window.get(), Qt::Key_Return);
        QCOMPARE(activated.size(), 0);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY(after->hasActiveFocus());
    }

    void selectAndCopy() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<p style=\"margin:0\">Hello brave world</p><p style=\"margin:0\">Next line</p>"_s));
        const QPointF hello = centreOf(view, u"Hello"_s);
        const QPointF world = centreOf(view, u"world"_s);
        const QPointF start = hello - QPointF(view->document().runs().front().rect.width() / 2.0 - 1, 0);
        const QPointF end = world + QPointF(20, 0);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start.toPoint());
        QTest::mouseMove(window.get(), ((start + end) / 2).toPoint());
        QTest::mouseMove(window.get(), end.toPoint());
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, end.toPoint());
        QCOMPARE(view->selectedText(), u"Hello brave world"_s);
        QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Hello brave world"_s);
        // The selection is shown.
        const QColor selected = window->grabWindow().pixelColor(centreOf(view, u"brave"_s).toPoint().x(),
                                                                int(centreOf(view, u"brave"_s).y()) + 6);
        QVERIFY2(selected != QColor(Qt::white), qPrintable(selected.name()));

        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectedText(), u"Hello brave world\nNext line"_s);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(view->selectedText(), QString());
        QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centreOf(view, u"brave"_s).toPoint());
        QCOMPARE(view->selectedText(), u"brave"_s);
    }

    void screenReaderGetsTheText() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<div style=\"display:none\">hidden preheader</div><h1>Title</h1><p>Body text.</p>"_s));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Document);
        QCOMPARE(accessible->text(QAccessible::Name), u"Message"_s);
        QCOMPARE(accessible->text(QAccessible::Description), u"Title\n\nBody text."_s);
    }

    void refusedMessageShowsTheFailureText() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<div>"_s.repeated(5000) + u"deep"_s));
        QVERIFY(view->failed());
        QCOMPARE(view->plainText(), view->failureText());
        QVERIFY(view->implicitHeight() > 10 && view->implicitHeight() < 40);
        // The text is painted, and selectable like any other.
        const QImage image = window->grabWindow();
        int dark = 0;
        for (int x = 0; x < 300; ++x) {
            for (int y = 0; y < int(view->implicitHeight()); ++y) dark += image.pixelColor(x, y).lightness() < 128;
        }
        QVERIFY(dark > 50);
        view->selectAll();
        QCOMPARE(view->selectedText(), view->failureText());
        // A good message afterwards is shown again.
        QVERIFY(settle(view, u"<p>fine</p>"_s));
        QVERIFY(!view->failed());
    }

    // ---- the hand-over from the layout worker ----

    // A message that takes the worker a while (a few hundred milliseconds here).
    static QString slowMessage(const QString& word) {
        return (u"<table width=\"100%\"><tr><td><p><b>"_s + word + u"</b> "_s + u"some words to measure "_s.repeated(12) +
                u"</p></td><td>cell</td></tr></table>"_s)
            .repeated(400);
    }

    // A layout still running for a message the view no longer shows is dropped: the newer
    // message is shown, and the older one never replaces it, not even when it ends later.
    void newerMessageDropsTheOlderLayout() {
        HtmlView* view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<p>first</p>"_s));
        const int layouts = view->layoutCount();
        view->setHtml(slowMessage(u"slow"_s));
        // Handed to the worker before the next frame; the view says it is busy meanwhile.
        QTRY_VERIFY(view->busy());
        view->setHtml(u"<p>newer</p>"_s);
        QTRY_COMPARE(view->plainText(), u"newer"_s);
        QVERIFY(!view->busy());
        QCOMPARE(view->layoutCount(), layouts + 1);
        QTest::qWait(1500);
        QCOMPARE(view->plainText(), u"newer"_s);
        QCOMPARE(view->layoutCount(), layouts + 1);
    }

    // While a new message is laid out, nothing of the previous one is shown and the view is as
    // tall as its placeholder needs; then it takes the document's height.
    void busyViewHoldsThePlaceholderHeight() {
        HtmlView* view = show();
        QVERIFY(view);
        view->setPlaceholderHeight(333);
        QVERIFY(settle(view, u"<p>short</p>"_s));
        QVERIFY(view->implicitHeight() < 40);
        QSignalSpy busy(view, &HtmlView::busyChanged);
        view->setHtml(slowMessage(u"long"_s));
        QTRY_VERIFY(view->busy());
        QCOMPARE(view->implicitHeight(), 333.0);
        QCOMPARE(view->tileCount(), 0);
        QCOMPARE(view->plainText(), QString());
        QTRY_VERIFY(!view->busy());
        QCOMPARE(busy.size(), 2);
        QVERIFY(view->implicitHeight() > 1000);
        QVERIFY(view->plainText().startsWith(u"long some words"_s));
    }

    // The engine throwing on the worker (a media query of a lone parenthesis makes it throw out
    // of its parse) shows the failure text; the worker goes on with the next message.
    void engineFailureOnTheWorkerShowsTheFailureText() {
        HtmlView* view = show();
        QVERIFY(view);
        QFile source(QFINDTESTDATA(u"../../unit/html/regressions/media-query-lone-parenthesis.html"_s));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(settle(view, QString::fromUtf8(source.readAll())));
        QVERIFY(view->failed());
        QCOMPARE(view->plainText(), view->failureText());
        QVERIFY(!view->busy());
        QVERIFY(settle(view, u"<p>next</p>"_s));
        QVERIFY(!view->failed());
        QCOMPARE(view->plainText(), u"next"_s);
    }

    // A view that goes while its message is laid out is never called back; a view made after it
    // is served as usual.
    void viewGoneWhileItsMessageIsLaidOut() {
        HtmlView* view = show();
        QVERIFY(view);
        view->setHtml(slowMessage(u"gone"_s));
        QTRY_VERIFY(view->busy());
        window.reset();
        root = nullptr;
        QTest::qWait(1000);
        view = show();
        QVERIFY(view);
        QVERIFY(settle(view, u"<p>after</p>"_s));
        QCOMPARE(view->plainText(), u"after"_s);
    }

    // A view taken out of the scene (as a loader does with the item it replaces, which may be
    // deleted much later) holds nothing any more: no document, no tiles, no layout on its way;
    // a shown document is put aside for the next view and is the only one left in the process.
    // Back in the scene, it shows its message again.
    void viewOutOfTheSceneHoldsNothing_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("waitForLayout");
        QTest::addColumn<QString>("shownText");
        QFile refused(QFINDTESTDATA(u"../../unit/html/regressions/media-query-lone-parenthesis.html"_s));
        QVERIFY(refused.open(QIODevice::ReadOnly));
        QTest::newRow("laid out") << u"<p>shown</p>"_s << true << u"shown"_s;
        QTest::newRow("being laid out") << slowMessage(u"slow"_s) << false << u"slow some words"_s;
        QTest::newRow("failed, never kept") << QString::fromUtf8(refused.readAll()) << true
                                            << HtmlDocument::failureText();
    }
    void viewOutOfTheSceneHoldsNothing() {
        QFETCH(QString, html);
        QFETCH(bool, waitForLayout);
        QFETCH(QString, shownText);
        HtmlView* view = show();
        QVERIFY(view);
        if (waitForLayout) {
            QVERIFY(settle(view, html));
        } else {
            view->setHtml(html);
            QTRY_VERIFY(view->busy());
        }
        QQuickItem* parent = view->parentItem();
        view->setParentItem(nullptr);
        QVERIFY(!view->document().isLoaded());
        QCOMPARE(view->tileCount(), 0);
        QVERIFY(!view->busy());
        // A layout that was on its way ends on the worker and is dropped there.
        QTest::qWait(1000);
        QVERIFY(!view->document().isLoaded());
        QTRY_COMPARE(HtmlDocument::loadedDocuments(), view->keptDocuments());

        view->setParentItem(parent);
        QTRY_VERIFY(view->document().isLoaded() && view->tileCount() > 0);
        QVERIFY(view->plainText().startsWith(shownText));
    }

    // updateNow waits for the worker: the message is laid out when it returns.
    void updateNowWaitsForTheWorker() {
        HtmlView* view = show();
        QVERIFY(view);
        view->setHtml(u"<p>at once</p>"_s);
        view->updateNow();
        QVERIFY(!view->busy());
        QCOMPARE(view->plainText(), u"at once"_s);
        QVERIFY(view->implicitHeight() > 10);
    }

    void renderSampleMails_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("htmlWidth");
        QTest::newRow("newsletter 600") << u"newsletter"_s << 600 << 600;
        QTest::newRow("newsletter 400") << u"newsletter"_s << 400 << 600;
        QTest::newRow("reply 600") << u"reply"_s << 600 << 0;
        QTest::newRow("paragraphs 600") << u"paragraphs"_s << 600 << 0;
        QTest::newRow("paragraphs 320") << u"paragraphs"_s << 320 << 0;
        QTest::newRow("oldstyle 800") << u"oldstyle"_s << 800 << 0;
    }
    void renderSampleMails() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, htmlWidth);
        HtmlView* view = show(width, 900);
        QVERIFY(view);
        view->setBackgroundColor(Qt::white);
        view->setHtmlWidth(htmlWidth);
        const QString html = mail(name + u".html"_s);
        QVERIFY(settle(view, html));
        const int images = int(html.count(u"<img"_s));
        QTRY_COMPARE(view->loadedImages(), images);
        QVERIFY(!view->failed());
        window->resize(width, int(view->implicitHeight()));
        QTRY_COMPARE(window->height(), int(view->implicitHeight()));
        view->setViewport(QRectF(0, 0, width, view->implicitHeight()));
        QTest::qWait(100);
        const QImage image = window->grabWindow();
        const QString folder = QCoreApplication::applicationDirPath() + u"/../html-renders"_s;
        QDir().mkpath(folder);
        const QString file = folder + u"/%1-%2.png"_s.arg(name).arg(width);
        QVERIFY(image.save(file));
        int ink = 0;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) ink += image.pixelColor(x, y) != QColor(Qt::white);
        }
        QVERIFY(ink > 100);
    }
};

QTEST_MAIN(HtmlViewTest)
#include "tst_html_view.moc"
