#include "features/mail/html/html_layout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QtMath>
#include <QThreadPool>
#include <QTimer>

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zilo::mail::html {

namespace {

// The worker: one thread, so that requests run in the order they came and never compete with
// each other for the machine. Owned by the application object, which waits for it when it goes.
// Results go back through the relay, an object of the application's thread made right after
// the pool, so that it outlives every job of the pool (children go in the order they came).
struct Worker {
    QPointer<QThreadPool> pool;
    QPointer<QObject> relay;
    QPointer<QTimer> trim;  // made on first use, a child of the relay
};

Worker& worker() {
    static Worker instance;
    if (!instance.pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return instance;
        instance.pool = new QThreadPool(application);
        instance.pool->setObjectName(QStringLiteral("HTML layout"));
        instance.pool->setMaxThreadCount(1);
        // Kept for a while between messages rather than started anew for each.
        instance.pool->setExpiryTimeout(60'000);
        delete instance.relay;
        instance.relay = new QObject(application);
    }
    return instance;
}

// Memory that freed documents held goes back to the system once the reader has rested for a
// moment. The allocator keeps what a thread freed for that thread's later use, and the tens of
// thousands of small blocks of a laid-out newsletter leave it in pieces it seldom returns on its
// own: a few newsletters read would otherwise keep tens of megabytes resident that nothing uses.
// Not at once: the next layout would fault the pages given back in again (several milliseconds
// for a newsletter), so one trim follows the last document freed or laid out by half a second,
// after every other job of the worker.
constexpr int kTrimAfterMs = 500;

// relay: the worker's relay (see Worker), taken by the caller so that the worker's own thread
// never reads the application thread's record of it.
void trimSoon(QObject* relay) {
#ifdef __GLIBC__
    if (!relay) return;
    // The timer lives on the relay's thread (the application's), whoever asks.
    QMetaObject::invokeMethod(relay, [] {
        Worker& w = worker();
        if (!w.relay) return;
        if (!w.trim) {
            w.trim = new QTimer(w.relay);
            w.trim->setSingleShot(true);
            w.trim->setInterval(kTrimAfterMs);
            QObject::connect(w.trim, &QTimer::timeout, w.relay, [] {
                if (QThreadPool* pool = worker().pool) pool->start([] { malloc_trim(0); }, -1);
            });
        }
        w.trim->start();
    });
#else
    Q_UNUSED(relay);
#endif
}

// What the document sees of images while it is laid out on the worker: the sizes known when the
// request was made, and a record of what it asks for.
class RecordedImages final : public ImageSource {
public:
    RecordedImages(const QHash<QString, QSize>& sizes, const QHash<QString, QImage>& images)
        : sizes_(sizes), images_(images) {}
    void requestImage(const QString& url, bool affectsLayout) override {
        for (ImageRequest& request : requests) {
            if (request.url == url) {
                request.affectsLayout = request.affectsLayout || affectsLayout;
                return;
            }
        }
        requests.append({url, affectsLayout});
    }
    QSize imageSize(const QString& url) const override { return sizes_.value(url); }
    QImage image(const QString& url) const override { return images_.value(url); }

    QList<ImageRequest> requests;

private:
    const QHash<QString, QSize>& sizes_;
    const QHash<QString, QImage>& images_;
};

// The tiles of the part in sight, top to bottom.
QList<PaintedTile> paintTilesInSight(const HtmlDocument& document, const TilePainting& paint, qreal scale) {
    QList<PaintedTile> tiles;
    const int tileSize = std::max(1, paint.tileSize);
    const int contentHeight = qCeil(document.contentHeight() * scale);
    const QRectF bounds(0, 0, paint.itemWidth, contentHeight);
    const QRectF visible = paint.visible.intersected(bounds);
    if (visible.isEmpty()) return tiles;
    const int firstColumn = int(visible.left()) / tileSize;
    const int lastColumn = (qCeil(visible.right()) - 1) / tileSize;
    const int firstRow = int(visible.top()) / tileSize;
    const int lastRow = (qCeil(visible.bottom()) - 1) / tileSize;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const QRect rect = tileRect(column, row, tileSize, paint.itemWidth, contentHeight);
            if (rect.isEmpty()) continue;
            tiles.append({tileKey(column, row), rect,
                          paintTile(document, rect, scale, paint.devicePixelRatio, paint.background)});
        }
    }
    return tiles;
}

}  // namespace

quint64 tileKey(int column, int row) { return (quint64(quint32(row)) << 32) | quint32(column); }

QRect tileRect(int column, int row, int tileSize, int itemWidth, int contentHeight) {
    return QRect(column * tileSize, row * tileSize, std::min(tileSize, itemWidth - column * tileSize),
                 std::min(tileSize, contentHeight - row * tileSize));
}

qreal viewScale(int layoutWidth, int itemWidth) {
    const int laidOutWidth = std::max(1, layoutWidth);
    return itemWidth > 0 && laidOutWidth > itemWidth ? qreal(itemWidth) / laidOutWidth : 1.0;
}

QImage paintTile(const HtmlDocument& document, const QRect& rect, qreal scale, qreal devicePixelRatio,
                 const QColor& background) {
    QImage image(rect.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-rect.topLeft());
    painter.scale(scale, scale);
    // The document's area under the tile, a pixel more on each side for antialiased edges.
    const QRect area = QRectF(rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale)
                           .toAlignedRect()
                           .adjusted(-1, -1, 1, 1);
    painter.setClipRect(area);
    document.paint(&painter, area);
    painter.end();
    return image;
}

void LayoutTicket::cancel() {
    LayoutResult dropped;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        dropped = std::move(result_);
    }
    if (dropped.document) LayoutWorker::dispose(std::move(dropped.document));
}

bool LayoutTicket::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool LayoutTicket::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void LayoutTicket::wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_ || cancelled_; });
}

LayoutResult LayoutTicket::take() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || !finished_) return {};
    return std::move(result_);
}

LayoutResult LayoutWorker::layOut(const LayoutRequest& request, const std::function<bool()>& cancelled) {
    LayoutResult result;
    RecordedImages images(request.imageSizes, request.images);
    auto document = std::make_unique<HtmlDocument>(&images);
    const int width = std::max(1, request.width);
    try {
        document->load(request.html, request.style, request.limits, width);
        if (cancelled && cancelled()) return result;
        document->layout(width);
        // Worked out here rather than on first use by the view.
        document->plainText();
        document->runs();
    } catch (...) {
        // The engine failed in a way the document does not handle itself: the message is one
        // that cannot be shown, and the worker goes on with the next.
        document = std::make_unique<HtmlDocument>();
        document->loadFailure(QStringLiteral("the engine failed while laying it out"), request.style);
        document->layout(width);
        document->plainText();
        document->runs();
    }
    if (request.paint.itemWidth > 0 && !(cancelled && cancelled())) {
        result.tileScale = viewScale(document->layoutWidth(), request.paint.itemWidth);
        result.tiles = paintTilesInSight(*document, request.paint, result.tileScale);
    }
    document->setImageSource(nullptr);
    result.document = std::move(document);
    result.images = std::move(images.requests);
    return result;
}

std::shared_ptr<LayoutTicket> LayoutWorker::start(LayoutRequest request, QObject* receiver,
                                                  std::function<void(const std::shared_ptr<LayoutTicket>&)> done) {
    auto ticket = std::make_shared<LayoutTicket>();
    const Worker& pool = worker();
    // The receiver may go at any moment on its own thread, so the worker never touches it, nor
    // the pointer that watches it: the result is posted to the relay, and the receiver is looked
    // at only there, on its thread, when the posted call runs.
    Q_ASSERT(!receiver || !pool.relay || receiver->thread() == pool.relay->thread());
    const QPointer<QObject> target(receiver);
    QObject* relay = pool.relay;
    auto handBack = [ticket, target, done] {
        if (!target || ticket->cancelled()) {
            ticket->cancel();
            return;
        }
        done(ticket);
    };
    // A message to be shown goes first, then documents to free, then layouts ahead.
    const int priority = request.ahead ? 0 : 2;
    auto run = [ticket, relay, request = std::move(request), handBack]() mutable {
        if (ticket->cancelled()) return;
        LayoutResult result = layOut(request, [&ticket] { return ticket->cancelled(); });
        // The parse's own working memory (the parser's tree, the style sheets' text) is freed by now.
        trimSoon(relay);
        {
            std::lock_guard lock(ticket->mutex_);
            ticket->finished_ = true;
            if (!ticket->cancelled_) ticket->result_ = std::move(result);
        }
        ticket->done_.notify_all();
        // A dropped result goes here, on the worker, with `result`.
        if (ticket->cancelled()) return;
        if (relay) {
            QMetaObject::invokeMethod(relay, handBack, Qt::QueuedConnection);
        } else {
            handBack();  // no application: laid out on the caller's thread
        }
    };
    if (pool.pool) {
        pool.pool->start(std::move(run), priority);
    } else {
        run();
    }
    return ticket;
}

void LayoutWorker::dispose(std::unique_ptr<HtmlDocument> document) {
    if (!document) return;
    QThreadPool* pool = worker().pool;
    if (!pool) return;  // freed here
    auto held = std::make_shared<std::unique_ptr<HtmlDocument>>(std::move(document));
    // Before layouts ahead, so that memory does not pile up behind them, but after a message to
    // be shown: freeing a laid-out newsletter takes milliseconds that it would wait.
    pool->start([held] { held->reset(); }, 1);
    trimSoon(worker().relay);
}

}  // namespace zilo::mail::html
