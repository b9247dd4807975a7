#include "features/mail/html/html_view.h"

#include "features/mail/html/html_images.h"

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTransformNode>
#include <QSGRectangleNode>
#include <QStyleHints>
#include <QtMath>
#include <algorithm>

namespace zilo::mail::html {

// Documents laid out for views that showed something else since, or left the scene, and those
// laid out ahead by keepOnly views: when a view is asked for the same message (the reader going
// back to a message it showed a moment ago, or opening one laid out ahead), it takes the document
// with its images instead of parsing and laying it out again, so the message is on screen in the
// next frame. Small: HtmlView::maxKeptDocuments (3) documents, at most maxKeptCharacters of HTML
// in all, the least recently put aside going first, and the tiles painted ahead with one of
// them. One set per QML engine, owned by it (a new engine starts with none); emptied when the
// engine's last view goes, so nothing outlives the views.
class KeptDocuments : public QObject {
public:
    using QObject::QObject;
    struct Entry {
        std::unique_ptr<HtmlImageLoader> images;  // declared first: destroyed after the document
        HtmlDocument document;
        QString html;
        BaseStyle style;
        bool remoteImages = false;
        // The tiles in sight that the worker painted with a layout ahead, in the look of paint
        // at tileScale: the view taking the document shows them without painting.
        QHash<quint64, PaintedTile> tiles;
        qreal tileScale = 1;
        TilePainting paint;
        int tileRank = 0;  // HtmlView::keepRank of the view that painted them
    };

    // The documents kept for the views of engine, made with its first view.
    static KeptDocuments* of(QQmlEngine* engine) {
        if (!engine) return nullptr;
        constexpr auto property = "ziloKeptDocuments";
        if (auto* kept = static_cast<KeptDocuments*>(engine->property(property).value<QObject*>())) return kept;
        auto* kept = new KeptDocuments(engine);
        engine->setProperty(property, QVariant::fromValue(static_cast<QObject*>(kept)));
        return kept;
    }

    void put(std::unique_ptr<Entry> entry) {
        if (entry->html.size() > maxCharacters) {
            drop(std::move(entry));
            return;
        }
        drop(take(entry->html, entry->style, entry->remoteImages));  // one copy of a message
        // Painted tiles are kept with one document only (a window's worth of them weighs
        // megabytes), the most wanted: the next row's rather than the previous row's, whatever
        // the order they were laid out in; of equal ranks the newest. The others are painted when
        // they are shown.
        if (!entry->tiles.isEmpty()) {
            const bool wantedMore = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
                return !e->tiles.isEmpty() && e->tileRank < entry->tileRank;
            });
            if (wantedMore) {
                entry->tiles.clear();
            } else {
                for (const auto& e : entries_) e->tiles.clear();
            }
        }
        entries_.push_back(std::move(entry));
        qsizetype characters = 0;
        for (const auto& e : entries_) characters += e->html.size();
        while (int(entries_.size()) > maxEntries || characters > maxCharacters) {
            characters -= entries_.front()->html.size();
            drop(std::move(entries_.front()));
            entries_.erase(entries_.begin());
        }
    }

    // An entry that goes: its document is freed on the layout worker (freeing a laid-out
    // newsletter takes milliseconds of the window's thread), its image loader here, after the
    // document no longer points at it.
    static void drop(std::unique_ptr<Entry> entry) {
        if (!entry) return;
        auto gone = std::make_unique<HtmlDocument>();
        gone->swap(entry->document);
        gone->setImageSource(nullptr);
        LayoutWorker::dispose(std::move(gone));
    }

    // A document laid out without remote images also serves a view that allows them (which then
    // loads them); never the other way round.
    std::unique_ptr<Entry> take(const QString& html, const BaseStyle& style, bool remoteImages) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const Entry& e = **it;
            if ((e.remoteImages == remoteImages || !e.remoteImages) && e.style == style && e.html == html) {
                std::unique_ptr<Entry> found = std::move(*it);
                entries_.erase(it);
                return found;
            }
        }
        return nullptr;
    }

    bool contains(const QString& html, const BaseStyle& style) const {
        for (const auto& e : entries_) {
            if (!e->remoteImages && e->style == style && e->html == html) return true;
        }
        return false;
    }
    int size() const { return int(entries_.size()); }

    void clear() {
        for (auto& entry : entries_) drop(std::move(entry));
        entries_.clear();
    }

    int views = 0;

    // Views whose new message is being laid out: layouts ahead start only when there are none,
    // so that they never delay a message on screen.
    int busyViews = 0;
    QList<QPointer<HtmlView>> waiting;
    void viewBusy(bool busy) {
        busyViews = std::max(0, busyViews + (busy ? 1 : -1));
        if (busyViews > 0) return;
        const QList<QPointer<HtmlView>> ready = std::exchange(waiting, {});
        for (const QPointer<HtmlView>& view : ready) {
            if (view) view->polish();
        }
    }

private:
    static constexpr int maxEntries = HtmlView::maxKeptDocuments;
    static constexpr qsizetype maxCharacters = HtmlView::maxKeptCharacters;
    std::vector<std::unique_ptr<Entry>> entries_;  // the most recently kept last
};

namespace {

// The scene graph side of the view: one image node per tile, and on top of them a node holding
// the selection and the focus ring. It remembers which tile (serial) each image node shows.
// A transform node (with no transformation) rather than a plain one: the software renderer places
// children added later by the state it recorded for their parent, which it keeps current for
// transform nodes only, so tiles added after a scroll would land where the view was before.
class ViewNode : public QSGTransformNode {
public:
    QHash<quint64, std::pair<QSGImageNode*, quint64>> tiles;
    QSGNode* overlay = nullptr;
};

}  // namespace

HtmlView::HtmlView(QQuickItem* parent) : QQuickItem(parent), images_(new HtmlImageLoader(this)) {
    // The document asks the loader for images while it is parsed.
    document_.setImageSource(images_);
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    font_.setPixelSize(16);
    connectImages();
}

HtmlView::~HtmlView() {
    if (pending_) pending_->cancel();
    if (busy_ && kept_ && !keepOnly_) kept_->viewBusy(false);
    if (kept_) {
        if (--kept_->views == 0) kept_->clear();
        else keepDocument(/*goingAway=*/true);
    }
    if (document_.isLoaded()) {
        auto gone = std::make_unique<HtmlDocument>();
        gone->swap(document_);
        LayoutWorker::dispose(std::move(gone));
    }
}

void HtmlView::connectImages() {
    connect(images_, &HtmlImageLoader::imagesArrived, this, [this](bool layoutNeeded) {
        if (layoutNeeded) needsLayout_ = true;
        else tilesDirty_ = true;
        // Tiles painted before the images came are without them.
        prepainted_.clear();
        polish();
    });
    connect(images_, &HtmlImageLoader::countsChanged, this, &HtmlView::imagesChanged);
    connect(images_, &HtmlImageLoader::countsChanged, this, &HtmlView::keepAhead);
}

// Puts the loaded document, with its loader and the images in it, aside for a later view of the
// same message, and goes on with an empty one. A document still waiting for images, or refused,
// is not kept. goingAway: the view is being destroyed and needs nothing in its place.
void HtmlView::keepDocument(bool goingAway) {
    // A document whose permission for remote images changed since it was loaded is not kept: it
    // could hold images that the view taking it back must not show. Nor is an empty one (a view
    // kept hidden while another kind of body shows): it would only push a message out.
    if (!kept_ || !document_.isLoaded() || document_.failed() || loadedFrom_.html.isEmpty() ||
        loadedFrom_.remoteImages != images_->allowRemote() || images_->count(HtmlImageLoader::State::Loading) > 0)
        return;
    auto entry = std::make_unique<KeptDocuments::Entry>();
    disconnect(images_, nullptr, this, nullptr);
    images_->setParent(nullptr);
    entry->images.reset(images_);
    entry->document.swap(document_);
    entry->html = loadedFrom_.html;
    entry->style = loadedFrom_.style;
    entry->remoteImages = loadedFrom_.remoteImages;
    entry->tiles = std::exchange(prepainted_, {});
    entry->tileScale = prepaintedScale_;
    entry->paint = pendingPaint_;
    entry->tileRank = keepRank_;
    const bool remote = entry->images->allowRemote();
    kept_->put(std::move(entry));
    if (goingAway) {
        images_ = nullptr;
        return;
    }

    images_ = new HtmlImageLoader(this);
    images_->setAllowRemote(remote);
    if (manager_) images_->setNetworkAccessManager(manager_);
    document_.setImageSource(images_);
    connectImages();
    needsLoad_ = true;
    if (isComponentComplete()) polish();
}

// Out of the scene (a loader replacing it, its page gone): the document may serve the next view,
// and whatever is not kept goes now (the document, its tiles, a layout on its way), rather than
// when the item is finally deleted: a replaced item can wait for its deletion long after it left
// (until its event loop comes round, or for as long as a script refers to it), and a laid-out
// newsletter holds megabytes. Back in a scene, the view loads its message again (or takes the
// kept document back).
void HtmlView::leaveScene() {
    keepDocument();
    if (document_.isLoaded() || pending_) dropDocument();
    images_->clear();
    tiles_.clear();
    prepainted_.clear();
    tilesDirty_ = true;
    needsLoad_ = true;
    setBusy(false);
}

// Takes back a kept document of this very message, laid out, with its images.
bool HtmlView::takeKeptDocument() {
    if (!kept_) return false;
    if (keepOnly_) return false;
    const bool allowRemote = images_->allowRemote();
    auto entry = kept_->take(html_, baseStyle(), allowRemote);
    if (!entry) return false;
    HtmlImageLoader* unused = images_;
    disconnect(unused, nullptr, this, nullptr);
    images_ = entry->images.release();
    images_->setParent(this);
    if (manager_) images_->setNetworkAccessManager(manager_);
    // Laid out ahead without remote images for a view that allows them: they load now.
    images_->setAllowRemote(allowRemote);
    connectImages();
    document_.swap(entry->document);
    loadedFrom_ = {entry->html, entry->style, entry->remoteImages};
    prepainted_ = std::exchange(entry->tiles, {});
    prepaintedScale_ = entry->tileScale;
    pendingPaint_ = entry->paint;
    // The entry now holds the view's previous document, which may still point at the unused
    // loader: the document goes first (to the worker).
    KeptDocuments::drop(std::move(entry));
    delete unused;
    emit imagesChanged();
    return true;
}

// ---- properties ------------------------------------------------------------------------------

void HtmlView::setHtml(const QString& html) {
    if (html_ == html) return;
    // A document kept for the new message (laid out ahead) is taken out while the one shown is
    // put aside, and goes back in after it as the most recent: putting the shown one aside must
    // not push out the very document this view is about to take back.
    std::unique_ptr<KeptDocuments::Entry> incoming =
        kept_ && !keepOnly_ ? kept_->take(html, baseStyle(), images_->allowRemote()) : nullptr;
    keepDocument();
    if (incoming) kept_->put(std::move(incoming));
    html_ = html;
    // What was not kept goes: nothing of the previous message stays on screen.
    dropDocument();
    images_->clear();
    scheduleLoad();
    emit htmlChanged();
}

void HtmlView::setHtmlWidth(int width) {
    width = std::max(0, width);
    if (htmlWidth_ == width) return;
    htmlWidth_ = width;
    scheduleLayout();
    emit htmlWidthChanged();
}

bool HtmlView::allowRemoteImages() const { return images_->allowRemote(); }

void HtmlView::setAllowRemoteImages(bool allow) {
    if (keepOnly_) allow = false;
    if (images_->allowRemote() == allow) return;
    images_->setAllowRemote(allow);
    emit allowRemoteImagesChanged();
}

void HtmlView::setViewport(const QRectF& viewport) {
    if (viewportSet_ && viewport_ == viewport) return;
    viewport_ = viewport;
    viewportSet_ = true;
    scheduleTiles();
    emit viewportChanged();
}

void HtmlView::resetViewport() {
    if (!viewportSet_) return;
    viewportSet_ = false;
    viewport_ = QRectF();
    scheduleTiles();
    emit viewportChanged();
}

void HtmlView::setFont(const QFont& font) {
    if (font_ == font) return;
    font_ = font;
    scheduleLoad();
    emit fontChanged();
}

void HtmlView::setLineHeight(qreal lineHeight) {
    if (qFuzzyCompare(lineHeight_, lineHeight)) return;
    lineHeight_ = lineHeight;
    scheduleLoad();
    emit lineHeightChanged();
}

void HtmlView::setTextColor(const QColor& color) {
    if (textColor_ == color) return;
    textColor_ = color;
    scheduleLoad();
    emit colorsChanged();
}

void HtmlView::setLinkColor(const QColor& color) {
    if (linkColor_ == color) return;
    linkColor_ = color;
    scheduleLoad();
    emit colorsChanged();
}

void HtmlView::setBackgroundColor(const QColor& color) {
    if (backgroundColor_ == color) return;
    backgroundColor_ = color;
    tilesDirty_ = true;
    scheduleTiles();
    emit colorsChanged();
}

void HtmlView::setSelectionColor(const QColor& color) {
    if (selectionColor_ == color) return;
    selectionColor_ = color;
    scheduleTiles();
    emit colorsChanged();
}

void HtmlView::setFocusColor(const QColor& color) {
    if (focusColor_ == color) return;
    focusColor_ = color;
    scheduleTiles();
    emit colorsChanged();
}

QObject* HtmlView::networkAccessManager() const { return manager_.data(); }

void HtmlView::setNetworkAccessManager(QObject* manager) {
    auto* network = qobject_cast<QNetworkAccessManager*>(manager);
    if (manager_ == network) return;
    manager_ = network;
    images_->setNetworkAccessManager(network);
    emit networkAccessManagerChanged();
}

QString HtmlView::selectedText() const { return document_.textBetween(anchor_, cursor_); }

QString HtmlView::focusedLinkUrl() const {
    const auto& links = document_.links();
    return focusedLink_ >= 0 && focusedLink_ < int(links.size()) ? links[size_t(focusedLink_)].url : QString();
}

QRectF HtmlView::focusedLinkRect() const {
    const auto& links = document_.links();
    if (focusedLink_ < 0 || focusedLink_ >= int(links.size())) return {};
    QRectF area;
    for (const QRect& rect : links[size_t(focusedLink_)].rects) area = area.united(toItem(rect));
    return area;
}

qint64 HtmlView::tileBytes() const {
    qint64 bytes = 0;
    for (const Tile& tile : tiles_) bytes += tile.image.sizeInBytes();
    return bytes;
}

void HtmlView::setKeepOnly(bool keepOnly) {
    if (keepOnly_ == keepOnly) return;
    keepOnly_ = keepOnly;
    if (keepOnly_) setAllowRemoteImages(false);
    tilesDirty_ = true;
    polish();
    emit keepOnlyChanged();
}

void HtmlView::setKeepRank(int rank) {
    if (keepRank_ == rank) return;
    keepRank_ = rank;
    emit keepRankChanged();
}

int HtmlView::keptDocuments() const { return kept_ ? kept_->size() : 0; }

// A keepOnly view puts its document aside once it is laid out with every image that can load
// (data: images; remote ones stay blocked), and then has nothing more to do for this message.
void HtmlView::keepAhead() {
    if (!keepOnly_ || !kept_ || replaying_ || pending_ || needsLoad_ || needsLayout_ || !document_.isLoaded()) return;
    if (images_->count(HtmlImageLoader::State::Loading) > 0 || images_->arrivalsPending()) return;
    keepDocument();
    needsLoad_ = false;
    if (!document_.isLoaded()) emit documentKept();
}

void HtmlView::setPlaceholderHeight(qreal height) {
    height = std::max<qreal>(0, height);
    if (qFuzzyCompare(placeholderHeight_ + 1, height + 1)) return;
    placeholderHeight_ = height;
    if (busy_) setImplicitHeight(placeholderHeight_);
    emit placeholderHeightChanged();
}

int HtmlView::loadedImages() const { return images_->count(HtmlImageLoader::State::Loaded); }
int HtmlView::blockedImages() const { return images_->count(HtmlImageLoader::State::Blocked); }

// ---- the work, before each frame ---------------------------------------------------------------

void HtmlView::scheduleLoad() {
    needsLoad_ = true;
    polish();
}

void HtmlView::scheduleLayout() {
    needsLayout_ = true;
    polish();
}

void HtmlView::scheduleTiles() { polish(); }

BaseStyle HtmlView::baseStyle() const {
    BaseStyle style;
    const QFontInfo info(font_);
    style.fontFamily = info.family();
    style.fontPixelSize = std::max(1, info.pixelSize());
    style.lineHeight = lineHeight_;
    style.textColor = textColor_;
    style.linkColor = linkColor_;
    return style;
}

void HtmlView::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    if (kept_ && !keepOnly_) kept_->viewBusy(busy_);
    if (busy_) setImplicitHeight(placeholderHeight_);
    emit busyChanged();
}

// Puts the shown document away (freed on the worker) and cancels a layout on its way.
void HtmlView::dropDocument() {
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
    if (document_.isLoaded()) {
        auto gone = std::make_unique<HtmlDocument>();
        gone->swap(document_);
        gone->setImageSource(nullptr);
        LayoutWorker::dispose(std::move(gone));
        document_.setImageSource(images_);
    }
    tilesDirty_ = true;
    overlayDirty_ = true;
    adopted_ = false;
    const bool hadSelection = anchor_ != cursor_;
    anchor_ = cursor_ = TextPosition();
    if (hadSelection) emit selectionChanged();
    setFocusedLink(-1);
}

// Decides, before each frame, what the layout worker has to do: a new message (or a new base
// style) is parsed and laid out anew; a new width or images that change the layout lay the same
// message out again. A document kept aside for this very message is taken back instead.
void HtmlView::startWorkIfNeeded() {
    if (!isComponentComplete()) return;
    if (keepOnly_ && needsLoad_ && kept_ && kept_->contains(html_, baseStyle())) {
        // Put aside already (the message shown a moment ago, or laid out ahead before).
        needsLoad_ = false;
        return;
    }
    if (needsLoad_ && takeKeptDocument()) {
        // Laid out already: only a width other than its layout's lays it out again.
        needsLoad_ = false;
        needsLayout_ = false;
        adopted_ = true;
        if (pending_) {
            pending_->cancel();
            pending_.reset();
        }
        const bool hadSelection = anchor_ != cursor_;
        anchor_ = cursor_ = TextPosition();
        if (hadSelection) emit selectionChanged();
        setFocusedLink(-1);
        setBusy(false);
        emit contentChanged();
    }
    const int itemWidth = qFloor(width());
    if (itemWidth <= 0) return;
    const int target = htmlWidth_ > itemWidth ? htmlWidth_ : itemWidth;
    if (needsLoad_) {
        if (keepOnly_ && kept_ && kept_->busyViews > 0) {
            // A message on screen is being laid out: this one waits for it.
            if (!kept_->waiting.contains(this)) kept_->waiting.append(this);
            return;
        }
        if (keepOnly_ && !aheadDeferred_) {
            // A view on screen may get its new message in this same frame, polished after this
            // one: a layout ahead started now would run first on the worker and hold that
            // message back by a whole layout. So it starts after this frame, when such a view
            // is busy and this one waits for it as above.
            aheadDeferred_ = true;
            QMetaObject::invokeMethod(this, [this] { polish(); }, Qt::QueuedConnection);
            return;
        }
        aheadDeferred_ = false;
        needsLoad_ = false;
        needsLayout_ = false;
        startLayout(/*newContent=*/true, target);
    } else if (pending_ || document_.isLoaded()) {
        const int current = pending_ ? pendingWidth_ : document_.layoutWidth();
        if (needsLayout_ || target != current) {
            needsLayout_ = false;
            startLayout(pending_ && pendingNewContent_, target);
        }
    }
}

void HtmlView::startLayout(bool newContent, int width) {
    if (pending_) pending_->cancel();
    LayoutRequest request;
    request.html = html_;
    request.style = baseStyle();
    request.width = width;
    request.imageSizes = images_->loadedSizes();
    request.ahead = keepOnly_;
    prepainted_.clear();
    if (!keepOnly_ || viewportSet_) {
        // The tiles in sight come painted with the document. A new message is shown from its
        // top, wherever the page was scrolled for the one before. A view laying out ahead paints
        // what its viewport says the reader will show first (at most a window's height), so
        // that opening the message paints nothing on the window's thread either.
        request.images = images_->loadedImages();
        request.paint.itemWidth = qFloor(this->width());
        request.paint.visible = visibleRect();
        if (newContent) request.paint.visible.moveTop(std::min<qreal>(0, request.paint.visible.top()));
        if (keepOnly_ && window()) {
            request.paint.visible.setHeight(std::min<qreal>(request.paint.visible.height(), window()->height()));
        }
        request.paint.devicePixelRatio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        request.paint.background = backgroundColor_;
        request.paint.tileSize = tileSize;
        pendingPaint_ = request.paint;
    }
    pendingFrom_ = {html_, request.style, images_->allowRemote()};
    pendingNewContent_ = newContent;
    pendingWidth_ = width;
    pending_ = LayoutWorker::start(std::move(request), this,
                                   [this](const std::shared_ptr<LayoutTicket>& ticket) { adopt(ticket); });
    if (newContent && !document_.isLoaded()) setBusy(true);
}

// Takes over a document the worker has laid out (only the latest request's), frees the one it
// replaces on the worker, and passes the document's image requests on to the loader.
void HtmlView::adopt(const std::shared_ptr<LayoutTicket>& ticket) {
    if (!ticket) return;
    if (ticket != pending_) {
        ticket->cancel();  // an older request's result: freed on the worker
        return;
    }
    pending_.reset();
    LayoutResult result = ticket->take();
    if (!result.document) return;
    prepainted_.clear();
    for (PaintedTile& tile : result.tiles) prepainted_.insert(tile.key, std::move(tile));
    prepaintedScale_ = result.tileScale;
    const bool newContent = pendingNewContent_;
    const bool failedBefore = document_.failed();
    document_.swap(*result.document);
    document_.setImageSource(images_);
    result.document->setImageSource(nullptr);
    LayoutWorker::dispose(std::move(result.document));
    loadedFrom_ = pendingFrom_;
    // (Not kept aside before every request is made: a remote image answered at once as blocked
    // must not let a keepOnly view put the document away before its data: images load.)
    replaying_ = true;
    for (const ImageRequest& request : std::as_const(result.images)) images_->requestImage(request.url, request.affectsLayout);
    replaying_ = false;
    ++layoutCount_;
    adopted_ = false;
    fresh_ = true;
    // Positions into the old layout's text no longer mean anything.
    if (anchor_ != cursor_) {
        anchor_ = cursor_ = TextPosition();
        emit selectionChanged();
    }
    if (newContent) setFocusedLink(-1);
    else if (focusedLink_ >= 0 && focusedLink_ >= linkCount()) setFocusedLink(-1);
    setBusy(false);
    // The scale and the height follow at once, with the count.
    layoutIfNeeded();
    if (newContent || document_.failed() != failedBefore) emit contentChanged();
    polish();
    keepAhead();
}

// The scale and the height of the document shown, after it changed or the item's width did.
void HtmlView::layoutIfNeeded() {
    const int itemWidth = qFloor(width());
    if (itemWidth <= 0 || !document_.isLoaded()) return;
    const qreal scale = viewScale(document_.layoutWidth(), itemWidth);
    if (!fresh_ && !adopted_ && qFuzzyCompare(scale, scale_)) return;
    if (adopted_) {
        // A kept document: it counts as this view's layout.
        ++layoutCount_;
    }
    adopted_ = false;
    fresh_ = false;
    scale_ = scale;
    tilesDirty_ = true;
    overlayDirty_ = true;
    if (!busy_) setImplicitHeight(std::ceil(document_.contentHeight() * scale_));
    emit layoutChanged();
}

QRectF HtmlView::visibleRect() const {
    if (viewportSet_) return viewport_;
    if (!window()) return {};
    return mapRectFromScene(QRectF(QPointF(0, 0), QSizeF(window()->size())));
}

void HtmlView::checkAutomaticViewport() {
    if (viewportSet_) return;
    const QRectF visible = visibleRect();
    if (visible != automaticViewport_) {
        automaticViewport_ = visible;
        polish();
    }
}

void HtmlView::updateTiles(bool all) {
    const int oldCount = int(tiles_.size());
    bool changed = false;
    if (tilesDirty_) {
        changed = !tiles_.isEmpty();
        tiles_.clear();
        tilesDirty_ = false;
    }
    const int itemWidth = qFloor(width());
    const int contentHeight = qCeil(document_.contentHeight() * scale_);
    const QRectF bounds(0, 0, itemWidth, contentHeight);
    const QRectF visible = visibleRect().intersected(bounds);
    if (keepOnly_ || itemWidth <= 0 || contentHeight <= 0 || visible.isEmpty() || !document_.isLoaded()) {
        tiles_.clear();
    } else {
        // Painted: the tiles under the visible part and one tile row around it; kept: those
        // within two rows, so that scrolling back and forth does not repaint.
        const QRectF wanted = visible.adjusted(0, -tileSize, 0, tileSize).intersected(bounds);
        const QRectF kept = visible.adjusted(-2 * tileSize, -2 * tileSize, 2 * tileSize, 2 * tileSize);
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (!QRectF(it->rect).intersects(kept)) it = tiles_.erase(it);
            else ++it;
        }
        const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        const int firstColumn = int(wanted.left()) / tileSize;
        const int lastColumn = (qCeil(wanted.right()) - 1) / tileSize;
        const int firstRow = int(wanted.top()) / tileSize;
        const int lastRow = (qCeil(wanted.bottom()) - 1) / tileSize;
        // The tiles missing, those in sight first, top to bottom.
        struct Missing {
            int column, row;
            bool inSight;
        };
        std::vector<Missing> missing;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                if (tiles_.contains(tileKey(column, row))) continue;
                const QRectF rect(column * tileSize, row * tileSize, tileSize, tileSize);
                missing.push_back({column, row, rect.intersects(visible)});
            }
        }
        std::stable_sort(missing.begin(), missing.end(),
                         [](const Missing& a, const Missing& b) { return a.inSight && !b.inSight; });
        QElapsedTimer spent;
        spent.start();
        int painted = 0;
        for (const Missing& next : missing) {
            const quint64 key = tileKey(next.column, next.row);
            Tile tile;
            tile.rect = tileRect(next.column, next.row, tileSize, itemWidth, contentHeight);
            if (tile.rect.isEmpty()) continue;
            // Painted on the worker with the layout, for this very document and look.
            const auto ready = prepainted_.find(key);
            if (ready != prepainted_.end() && ready->rect == tile.rect && prepaintedScale_ == scale_ &&
                pendingPaint_.devicePixelRatio == dpr && pendingPaint_.background == backgroundColor_) {
                tile.image = std::move(ready->image);
                tile.serial = nextSerial_++;
                tiles_.insert(key, tile);
                changed = true;
                continue;
            }
            // Painting is spread over frames: at most paintBudgetMs of the window's thread per
            // frame (at least one tile); the rest follow in the next frames. A tile is not begun
            // when, at the cost of the tiles painted so far, it would end past the budget.
            const qint64 spentNs = spent.nsecsElapsed();
            if (!all && painted > 0 && spentNs + spentNs / painted > qint64(paintBudgetMs) * 1'000'000) {
                continuePaintingNextFrame();
                break;
            }
            tile.image = paintTile(document_, tile.rect, scale_, dpr, backgroundColor_);
            tile.serial = nextSerial_++;
            tiles_.insert(key, tile);
            changed = true;
            ++painted;
            ++tilesPaintedHere_;
        }
    }
    // Tiles the worker painted serve the first pass after the document came, or none: those not
    // taken then are of another part or another look (or the view is out of sight), and a hidden
    // view must not hold megabytes of them. A view laying out ahead keeps them for the document
    // it puts aside.
    if (!keepOnly_) prepainted_.clear();
    if (changed || int(tiles_.size()) != oldCount) emit tilesChanged();
}

// A polish asked for while the window polishes its items is carried out in the same frame, so
// the painting left over goes on with a polish asked for once this frame's work is done.
void HtmlView::continuePaintingNextFrame() {
    if (paintingContinues_) return;
    paintingContinues_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            paintingContinues_ = false;
            polish();
        },
        Qt::QueuedConnection);
}

void HtmlView::updateOverlay() {
    overlay_.clear();
    const QRectF near = visibleRect().adjusted(0, -tileSize, 0, tileSize);
    auto add = [&](const QRectF& rect, const QColor& color) {
        if (!rect.isEmpty() && rect.intersects(near)) overlay_.append({rect, color});
    };
    if (anchor_ != cursor_ && !near.isEmpty()) {
        const QRectF nearInDocument(near.topLeft() / scale_, near.size() / scale_);
        for (const QRectF& rect : document_.rectsBetween(anchor_, cursor_, nearInDocument)) {
            add(toItem(rect), selectionColor_);
        }
    }
    if (focusedLink_ >= 0 && focusedLink_ < int(document_.links().size()) && hasActiveFocus()) {
        for (const QRect& linkRect : document_.links()[size_t(focusedLink_)].rects) {
            const QRectF r = toItem(linkRect).adjusted(-2, -1, 2, 1);
            const qreal t = 2;
            add(QRectF(r.left(), r.top(), r.width(), t), focusColor_);
            add(QRectF(r.left(), r.bottom() - t, r.width(), t), focusColor_);
            add(QRectF(r.left(), r.top() + t, t, r.height() - 2 * t), focusColor_);
            add(QRectF(r.right() - t, r.top() + t, t, r.height() - 2 * t), focusColor_);
        }
    }
    overlayDirty_ = true;
}

void HtmlView::updatePolish() {
    startWorkIfNeeded();
    layoutIfNeeded();
    updateTiles(/*all=*/false);
    updateOverlay();
    update();
}

void HtmlView::updateNow() {
    startWorkIfNeeded();
    if (const std::shared_ptr<LayoutTicket> ticket = pending_) {
        ticket->wait();
        adopt(ticket);
    }
    startWorkIfNeeded();
    layoutIfNeeded();
    updateTiles(/*all=*/true);
    updateOverlay();
    update();
}

QSGNode* HtmlView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* root = static_cast<ViewNode*>(oldNode);
    if (!root) {
        root = new ViewNode;
        root->overlay = new QSGTransformNode;
        root->appendChildNode(root->overlay);
    }
    QQuickWindow* win = window();
    if (!win) return root;

    for (auto it = root->tiles.begin(); it != root->tiles.end();) {
        const auto tile = tiles_.constFind(it.key());
        if (tile == tiles_.constEnd() || tile->serial != it->second) {
            root->removeChildNode(it->first);
            delete it->first;
            it = root->tiles.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
        if (root->tiles.contains(it.key())) continue;
        QSGImageNode* node = win->createImageNode();
        node->setTexture(win->createTextureFromImage(it->image));
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        node->setRect(it->rect);
        root->insertChildNodeBefore(node, root->overlay);
        root->tiles.insert(it.key(), {node, it->serial});
    }

    if (overlayDirty_) {
        overlayDirty_ = false;
        while (QSGNode* child = root->overlay->firstChild()) {
            root->overlay->removeChildNode(child);
            delete child;
        }
        for (const auto& [rect, color] : std::as_const(overlay_)) {
            QSGRectangleNode* node = win->createRectangleNode();
            node->setRect(rect);
            node->setColor(color);
            root->overlay->appendChildNode(node);
        }
    }
    return root;
}

void HtmlView::releaseResources() {
    // The window's textures go with the scene graph; the tiles are painted again when needed.
    tiles_.clear();
}

void HtmlView::componentComplete() {
    QQuickItem::componentComplete();
    kept_ = KeptDocuments::of(qmlEngine(this));
    if (kept_) ++kept_->views;
    scheduleLoad();
}

void HtmlView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) polish();
}

void HtmlView::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        if (!value.window) leaveScene();
        if (automaticViewportWindow_) disconnect(automaticViewportWindow_, nullptr, this, nullptr);
        automaticViewportWindow_ = value.window;
        if (value.window) {
            // The view moves with its scroll area without being told: look again on each frame.
            connect(value.window, &QQuickWindow::afterAnimating, this, &HtmlView::checkAutomaticViewport);
        }
        tilesDirty_ = true;
        polish();
    } else if (change == ItemDevicePixelRatioHasChanged) {
        tilesDirty_ = true;
        polish();
    }
    QQuickItem::itemChange(change, value);
}

// ---- coordinates -----------------------------------------------------------------------------

QPointF HtmlView::toDocument(QPointF itemPoint) const { return itemPoint / scale_; }

QRectF HtmlView::toItem(const QRectF& documentRect) const {
    return QRectF(documentRect.topLeft() * scale_, documentRect.size() * scale_);
}

bool HtmlView::onText(QPointF documentPoint) const {
    for (const TextRun& run : document_.runs()) {
        if (!run.space && QRectF(run.rect).contains(documentPoint)) return true;
    }
    return false;
}

QString HtmlView::linkAt(qreal x, qreal y) const {
    const int link = document_.linkAt(toDocument(QPointF(x, y)));
    return link >= 0 ? document_.links()[size_t(link)].url : QString();
}

// ---- selection and links ---------------------------------------------------------------------

void HtmlView::setSelection(TextPosition anchor, TextPosition cursor) {
    if (anchor == anchor_ && cursor == cursor_) return;
    const bool hadText = anchor_ != cursor_;
    anchor_ = anchor;
    cursor_ = cursor;
    polish();
    if (hadText || anchor_ != cursor_) emit selectionChanged();
}

void HtmlView::copy() {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void HtmlView::selectAll() {
    const int runs = int(document_.runs().size());
    if (runs == 0) return;
    setSelection(TextPosition{0, 0}, document_.runEnd(runs - 1));
}

void HtmlView::clearSelection() { setSelection({}, {}); }

void HtmlView::setFocusedLink(int link) {
    if (focusedLink_ == link) return;
    focusedLink_ = link;
    polish();
    emit focusedLinkChanged();
}

// ---- input ---------------------------------------------------------------------------------

void HtmlView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    forceActiveFocus(Qt::MouseFocusReason);
    const QPointF point = toDocument(event->position());
    pressPoint_ = event->position();
    pressed_ = true;
    selecting_ = false;
    pressedLink_ = document_.linkAt(point);
    const TextPosition at = document_.positionAt(point);
    if ((event->modifiers() & Qt::ShiftModifier) && anchor_.isValid()) {
        selecting_ = true;
        setSelection(anchor_, at);
    } else {
        setSelection(at, at);
    }
    // A drag that starts on text selects it rather than scrolling the enclosing area.
    setKeepMouseGrab(onText(point));
    event->accept();
}

void HtmlView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    if (!selecting_ && (event->position() - pressPoint_).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
        selecting_ = true;
        pressedLink_ = -1;
    }
    if (selecting_) setSelection(anchor_, document_.positionAt(toDocument(event->position())));
    event->accept();
}

void HtmlView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    setKeepMouseGrab(false);
    const int link = pressedLink_;
    pressedLink_ = -1;
    if (!selecting_ && link >= 0 && document_.linkAt(toDocument(event->position())) == link) {
        emit linkActivated(document_.links()[size_t(link)].url);
    }
    selecting_ = false;
    const QString text = selectedText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!text.isEmpty() && clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    event->accept();
}

void HtmlView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const TextPosition at = document_.positionAt(toDocument(event->position()));
    if (at.isValid()) setSelection(document_.runStart(at.run), document_.runEnd(at.run));
    pressed_ = false;
    event->accept();
}

void HtmlView::mouseUngrabEvent() {
    pressed_ = false;
    selecting_ = false;
    pressedLink_ = -1;
    setKeepMouseGrab(false);
}

void HtmlView::hoverMoveEvent(QHoverEvent* event) {
#if QT_CONFIG(cursor)
    const QPointF point = toDocument(event->position());
    if (document_.linkAt(point) >= 0) setCursor(Qt::PointingHandCursor);
    else if (onText(point)) setCursor(Qt::IBeamCursor);
    else unsetCursor();
#endif
    event->ignore();
}

void HtmlView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int links = linkCount();
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        if (focusedLink_ + 1 < links) {
            setFocusedLink(focusedLink_ + 1);
            event->accept();
        } else {
            setFocusedLink(-1);
            event->ignore();  // past the last link: on to the next item
        }
        return;
    }
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        if (focusedLink_ > 0) {
            setFocusedLink(focusedLink_ - 1);
            event->accept();
        } else {
            setFocusedLink(-1);
            event->ignore();
        }
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        modifiers == Qt::NoModifier && focusedLink_ >= 0 && focusedLink_ < links) {
        emit linkActivated(document_.links()[size_t(focusedLink_)].url);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && anchor_ != cursor_) {
        clearSelection();
        event->accept();
        return;
    }
    event->ignore();
}

void HtmlView::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    const int links = linkCount();
    if (event->reason() == Qt::TabFocusReason && links > 0) setFocusedLink(0);
    else if (event->reason() == Qt::BacktabFocusReason && links > 0) setFocusedLink(links - 1);
    polish();
}

void HtmlView::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    setFocusedLink(-1);
}

}  // namespace zilo::mail::html
