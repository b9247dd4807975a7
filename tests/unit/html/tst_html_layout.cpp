// The layout worker: a request laid out off the calling thread and handed back to its receiver;
// cancelled requests and requests whose receiver went never reach anyone; the images a message
// references are recorded for the receiver's loader, never fetched by the worker, and the sizes
// handed in with the request decide the layout.

#include "features/mail/html/html_layout.h"

#include <QGuiApplication>
#include <QSet>
#include <QThread>
#include <QtMath>
#include <QtTest>

using namespace zilo::mail::html;
using namespace Qt::StringLiterals;

namespace {

// Takes the worker a few hundred milliseconds.
QString slowMessage() {
    return (u"<table width=\"100%\"><tr><td><p>"_s + u"some words to measure "_s.repeated(12) +
            u"</p></td><td>cell</td></tr></table>"_s)
        .repeated(400);
}

LayoutRequest request(const QString& html, int width = 600) {
    LayoutRequest r;
    r.html = html;
    r.width = width;
    return r;
}

}  // namespace

class HtmlLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void resultComesBackOnTheReceiversThread() {
        QObject receiver;
        QThread* doneOn = nullptr;
        QString text;
        LayoutWorker::start(request(u"<p>Hello <b>there</b></p>"_s), &receiver,
                            [&](const std::shared_ptr<LayoutTicket>& ticket) {
                                doneOn = QThread::currentThread();
                                LayoutResult result = ticket->take();
                                QVERIFY(result.document);
                                text = result.document->plainText();
                                QCOMPARE(result.document->layoutWidth(), 600);
                            });
        QTRY_VERIFY(doneOn);
        QCOMPARE(doneOn, QThread::currentThread());
        QCOMPARE(text, u"Hello there"_s);
    }

    // A newer request cancels the older one: the older never reaches the receiver, whether it was
    // running or still waiting, and its result cannot be taken.
    void cancelledRequestsNeverArrive() {
        QObject receiver;
        QStringList arrived;
        auto record = [&](const std::shared_ptr<LayoutTicket>& ticket) {
            LayoutResult result = ticket->take();
            arrived << (result.document ? result.document->plainText().left(4) : u"(none)"_s);
        };
        const auto running = LayoutWorker::start(request(slowMessage()), &receiver, record);
        const auto waiting = LayoutWorker::start(request(u"<p>wait</p>"_s), &receiver, record);
        const auto last = LayoutWorker::start(request(u"<p>last</p>"_s), &receiver, record);
        running->cancel();
        waiting->cancel();
        QTRY_COMPARE(arrived, QStringList{u"last"_s});
        running->wait();
        QTest::qWait(200);
        QCOMPARE(arrived, QStringList{u"last"_s});
        QVERIFY(!running->take().document);
        QVERIFY(!waiting->take().document);
    }

    void receiverGoneMeansNobodyIsCalled() {
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        const auto ticket =
            LayoutWorker::start(request(slowMessage()), receiver.get(), [&](const auto&) { called = true; });
        receiver.reset();
        ticket->wait();
        QTest::qWait(300);
        QVERIFY(!called);
    }

    // A receiver that goes the moment its layout is finished, while the worker is handing the
    // result back: the worker must not touch it (the sanitizer build sees any use after free).
    void receiverGoingAsTheResultIsHandedBack() {
        int called = 0;
        for (int i = 0; i < 300; ++i) {
            auto receiver = std::make_unique<QObject>();
            const auto ticket = LayoutWorker::start(request(u"<p>short</p>"_s), receiver.get(),
                                                    [&](const auto&) { ++called; });
            while (!ticket->finished()) QThread::yieldCurrentThread();
            receiver.reset();
        }
        QTest::qWait(200);
        QCOMPARE(called, 0);
    }

    // The worker loads no image: it records what the message references (and whether the
    // image's size decides the layout), and lays the message out with the sizes it was given.
    void imagesAreRecordedAndTheGivenSizesUsed() {
        const QString remote = u"https://images.example.com/a.png"_s;
        const QString sized = u"https://images.example.com/b.png"_s;
        const QString html = u"<p>text</p><img src=\"%1\"><img src=\"%2\" width=10 height=10>"_s.arg(remote, sized);
        LayoutResult without = LayoutWorker::layOut(request(html));
        QVERIFY(without.document);
        const QList<ImageRequest> expected{{remote, true}, {sized, false}};
        QCOMPARE(without.images, expected);
        LayoutRequest withSize = request(html);
        withSize.imageSizes.insert(remote, QSize(30, 400));
        LayoutResult with = LayoutWorker::layOut(withSize);
        QVERIFY(with.document->contentHeight() >= without.document->contentHeight() + 350);
    }

    // The tiles in sight are painted with the layout, at the scale the view shows the document
    // (laid out wider than the view: scaled down), and hold what the view would paint itself.
    void tilesInSightArePaintedWithTheLayout() {
        LayoutRequest r = request(u"<p style=\"font-size:30px\">"_s + u"words to paint "_s.repeated(300) + u"</p>"_s, 700);
        r.paint.itemWidth = 600;
        r.paint.visible = QRectF(0, -100, 600, 800);  // the item starts 100 pixels down the window
        r.paint.background = Qt::white;
        r.paint.tileSize = 256;
        const LayoutResult result = LayoutWorker::layOut(r);
        QVERIFY(result.document);
        QCOMPARE(result.tileScale, 600.0 / 700.0);
        const int contentHeight = qCeil(result.document->contentHeight() * result.tileScale);
        QVERIFY(contentHeight > 800);
        QSet<quint64> expected;
        for (int row = 0; row <= (700 - 1) / 256; ++row) {
            for (int column = 0; column <= (600 - 1) / 256; ++column) expected.insert(tileKey(column, row));
        }
        QSet<quint64> keys;
        for (const PaintedTile& tile : result.tiles) {
            keys.insert(tile.key);
            QCOMPARE(tile.image, paintTile(*result.document, tile.rect, result.tileScale, 1.0, Qt::white));
        }
        QCOMPARE(keys, expected);
        const auto topLeft = std::find_if(result.tiles.cbegin(), result.tiles.cend(),
                                          [](const PaintedTile& t) { return t.key == tileKey(0, 0); });
        QVERIFY(topLeft != result.tiles.cend());
        QCOMPARE(topLeft->rect, QRect(0, 0, 256, 256));
        QVERIFY(topLeft->image.pixelColor(0, 0) == QColor(Qt::white));

        // Nothing to paint for a view of no width (and for a layout ahead, which asks for none).
        LayoutRequest none = request(u"<p>text</p>"_s);
        QVERIFY(LayoutWorker::layOut(none).tiles.isEmpty());
    }

    void engineFailureGivesTheFailureText() {
        QFile source(QFINDTESTDATA(u"regressions/media-query-lone-parenthesis.html"_s));
        QVERIFY(source.open(QIODevice::ReadOnly));
        LayoutResult result = LayoutWorker::layOut(request(QString::fromUtf8(source.readAll())));
        QVERIFY(result.document && result.document->failed());
        QCOMPARE(result.document->plainText(), HtmlDocument::failureText());
        QVERIFY(result.document->contentHeight() > 0);
    }
};

QTEST_MAIN(HtmlLayoutTest)
#include "tst_html_layout.moc"
