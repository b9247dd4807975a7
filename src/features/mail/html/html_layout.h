#pragma once
// Parse and layout of HTML mail off the window's thread.
//
// One worker thread takes layout requests one after another: the message, its base style, the
// width and the natural sizes of the images known so far. It parses and lays the message out
// into a new HtmlDocument, works out its text and links, and hands the finished document back
// to the thread that asked, which then only paints it. The engine's callbacks that make fonts
// and measure text run on the worker (Qt's font classes may be used there); images are not
// fetched or decoded by the worker: the document's requests are recorded and handed back with
// it, and the asking side passes them on to its image loader.
//
// A request can be cancelled: a job that has not started is skipped, and the result of one
// that is running is dropped on the worker when it ends. Documents that are no longer shown are
// freed on the worker too (freeing a large newsletter takes a few milliseconds).

#include "features/mail/html/html_document.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QPointer>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace zilo::mail::html {

// The tiles the worker paints once the message is laid out: those of the part in sight, so that
// the view only has to show them. A tile is a square of item pixels, keyed by its column and row.
struct TilePainting {
    int itemWidth = 0;  // the view's width; the document is scaled down to it when wider (0: none)
    QRectF visible;     // the part in sight, item coordinates
    qreal devicePixelRatio = 1;
    QColor background = Qt::transparent;
    int tileSize = 512;
};

struct PaintedTile {
    quint64 key = 0;
    QRect rect;  // item pixels
    QImage image;
};

quint64 tileKey(int column, int row);
// The item pixels of a tile, cut at the item's width and the content's height.
QRect tileRect(int column, int row, int tileSize, int itemWidth, int contentHeight);
// The scale at which a document laid out at layoutWidth is shown in an item itemWidth wide.
qreal viewScale(int layoutWidth, int itemWidth);
// One tile (item pixels rect) of a document shown at scale, on background.
QImage paintTile(const HtmlDocument& document, const QRect& rect, qreal scale, qreal devicePixelRatio,
                 const QColor& background);

struct LayoutRequest {
    QString html;
    BaseStyle style;
    GuardLimits limits;
    int width = 1;  // the layout width
    // Natural sizes of the images loaded so far, by URL, and the images (for painting tiles).
    QHash<QString, QSize> imageSizes;
    QHash<QString, QImage> images;
    // Laid out ahead of being shown: requests for messages on screen go first.
    bool ahead = false;
    TilePainting paint;
};

struct ImageRequest {
    QString url;
    bool affectsLayout = false;
    friend bool operator==(const ImageRequest&, const ImageRequest&) = default;
};

struct LayoutResult {
    // Laid out, with its text and links worked out; no image source (the receiver sets its own).
    std::unique_ptr<HtmlDocument> document;
    // The images the document asked for while it was parsed and laid out, in order.
    QList<ImageRequest> images;
    // The tiles painted for the request's TilePainting, at tileScale.
    QList<PaintedTile> tiles;
    qreal tileScale = 1;
};

// One request on its way. Cancelling is safe from the asking thread at any time.
class LayoutTicket {
public:
    void cancel();
    bool cancelled() const;
    bool finished() const;
    // Waits until the worker is done with the request (for callers that need the result now).
    void wait() const;
    // The result, once finished and not cancelled; taken once.
    LayoutResult take();

private:
    friend class LayoutWorker;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool cancelled_ = false;
    bool finished_ = false;
    LayoutResult result_;
};

class LayoutWorker {
public:
    // Lays the request out on the worker. When it is done, and unless the ticket was cancelled by
    // then, done runs on the application's thread, where receiver lives, while receiver exists,
    // with the ticket, whose result it takes.
    static std::shared_ptr<LayoutTicket> start(LayoutRequest request, QObject* receiver,
                                               std::function<void(const std::shared_ptr<LayoutTicket>&)> done);
    // Frees a document on the worker.
    static void dispose(std::unique_ptr<HtmlDocument> document);
    // The layout itself, on the calling thread: what the worker runs for each request. An engine
    // failure on the way (an exception out of it) gives a document holding the failure text.
    static LayoutResult layOut(const LayoutRequest& request, const std::function<bool()>& cancelled = {});
};

}  // namespace zilo::mail::html
