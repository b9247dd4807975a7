#pragma once
// HtmlView: one HTML message body as a Qt Quick item.
//
// The whole message is laid out at once as one column, at the item's width, or at htmlWidth when
// that is wider, in which case the result is scaled down uniformly to the item's width, anchored
// at the top left (never scaled up). The full height is the item's implicitHeight: the reader puts
// the item in its scrolling area and tells it which part is visible through `viewport` (item
// coordinates); only 512-pixel tiles near that part are painted and kept, so a very tall message
// never becomes one very tall image. Without a viewport the item uses the part of it inside its
// window.
//
// It never runs scripts and requests nothing by itself: style sheets, fonts, frames and objects
// are never fetched, links are never followed (a tap or Enter on a link only emits
// linkActivated), and images are loaded only as data: URLs or, while allowRemoteImages is true,
// over http and https through the given network manager. A message that the checks refuse, or
// whose layout is too tall, shows failureText instead and sets `failed`.
//
// Parse and layout run on the layout worker (html_layout.h), never on the window's thread: the
// view hands the message over and paints the finished document when it comes back. While a new
// message is laid out, `busy` is true and the view is placeholderHeight tall with nothing painted
// (its user shows a placeholder); a width change or arriving images lay the same message out
// again while the previous layout stays on screen. A newer request drops the older one.
//
// Keyboard and screen readers: Tab and Shift+Tab move a focus ring from link to link (and out of
// the item after the last), Enter or Space activates the focused link; text is selected by
// dragging (a double click selects a word), Ctrl+C copies it, Ctrl+A selects everything.
// `plainText` holds the readable text, for the item's accessible description:
//
//   HtmlView {
//       id: body
//       html: message.html
//       Accessible.role: Accessible.Document
//       Accessible.name: qsTr("Message")
//       Accessible.description: body.plainText
//       onLinkActivated: (url) => openLink(url)
//   }

#include "features/mail/html/html_document.h"
#include "features/mail/html/html_layout.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QNetworkAccessManager;
class QQuickWindow;

namespace zilo::mail::html {

class HtmlImageLoader;
class KeptDocuments;

class HtmlView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HtmlView)

    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    // The width the message was designed for (0: none); wider than the item means scaled down.
    Q_PROPERTY(int htmlWidth READ htmlWidth WRITE setHtmlWidth NOTIFY htmlWidthChanged)
    Q_PROPERTY(bool allowRemoteImages READ allowRemoteImages WRITE setAllowRemoteImages NOTIFY
                   allowRemoteImagesChanged)
    // The visible part of the item (item coordinates), set by the enclosing scroll area.
    Q_PROPERTY(QRectF viewport READ viewport WRITE setViewport RESET resetViewport NOTIFY viewportChanged)
    // The base text style: family and size; lineHeight is a multiple of the size (0: the font's).
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor focusColor READ focusColor WRITE setFocusColor NOTIFY colorsChanged)
    // A QNetworkAccessManager for image requests (the view makes its own without one).
    Q_PROPERTY(QObject* networkAccessManager READ networkAccessManager WRITE setNetworkAccessManager NOTIFY
                   networkAccessManagerChanged)

    // A new message is being laid out and nothing of it is shown yet.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Lays the message out ahead of being shown: once laid out (with its data: images), the
    // document is put aside for the view that will show the message, and nothing is painted.
    // Such a view never loads a remote image.
    Q_PROPERTY(bool keepOnly READ keepOnly WRITE setKeepOnly NOTIFY keepOnlyChanged)
    // For a keepOnly view: how much the tiles it paints ahead are wanted, 0 the most (the next
    // row). Painted tiles are kept with one document put aside only: the one of the lowest rank,
    // of equal ranks the newest.
    Q_PROPERTY(int keepRank READ keepRank WRITE setKeepRank NOTIFY keepRankChanged)
    // The height the view takes while busy (the height its placeholder needs).
    Q_PROPERTY(qreal placeholderHeight READ placeholderHeight WRITE setPlaceholderHeight NOTIFY
                   placeholderHeightChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(QString failureText READ failureText CONSTANT)
    Q_PROPERTY(QString plainText READ plainText NOTIFY contentChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(qreal contentScale READ contentScale NOTIFY layoutChanged)
    Q_PROPERTY(int layoutWidth READ layoutWidth NOTIFY layoutChanged)
    Q_PROPERTY(int layoutCount READ layoutCount NOTIFY layoutChanged)
    Q_PROPERTY(int linkCount READ linkCount NOTIFY layoutChanged)
    Q_PROPERTY(int focusedLink READ focusedLink NOTIFY focusedLinkChanged)
    Q_PROPERTY(QString focusedLinkUrl READ focusedLinkUrl NOTIFY focusedLinkChanged)
    // Where the focused link is (item coordinates), so that the scroll area can bring it into view.
    Q_PROPERTY(QRectF focusedLinkRect READ focusedLinkRect NOTIFY focusedLinkChanged)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY tilesChanged)
    Q_PROPERTY(qint64 tileBytes READ tileBytes NOTIFY tilesChanged)
    Q_PROPERTY(int loadedImages READ loadedImages NOTIFY imagesChanged)
    Q_PROPERTY(int blockedImages READ blockedImages NOTIFY imagesChanged)

public:
    static constexpr int tileSize = 512;
    // Milliseconds of tile painting per frame at most (at least one tile is painted).
    static constexpr int paintBudgetMs = 5;

    explicit HtmlView(QQuickItem* parent = nullptr);
    ~HtmlView() override;

    QString html() const { return html_; }
    void setHtml(const QString& html);
    int htmlWidth() const { return htmlWidth_; }
    void setHtmlWidth(int width);
    bool allowRemoteImages() const;
    void setAllowRemoteImages(bool allow);
    QRectF viewport() const { return viewport_; }
    void setViewport(const QRectF& viewport);
    void resetViewport();
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    qreal lineHeight() const { return lineHeight_; }
    void setLineHeight(qreal lineHeight);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    QColor selectionColor() const { return selectionColor_; }
    void setSelectionColor(const QColor& color);
    QColor focusColor() const { return focusColor_; }
    void setFocusColor(const QColor& color);
    QObject* networkAccessManager() const;
    void setNetworkAccessManager(QObject* manager);
    bool busy() const { return busy_; }
    bool keepOnly() const { return keepOnly_; }
    void setKeepOnly(bool keepOnly);
    int keepRank() const { return keepRank_; }
    void setKeepRank(int rank);
    // Documents put aside in this view's QML engine (for tests of the bound).
    int keptDocuments() const;
    static constexpr int maxKeptDocuments = 3;
    // The most characters of HTML the documents put aside hold in all: laid out, a 100 KB
    // newsletter holds about 6 MB, so this is about one newsletter beside the one on screen, or
    // several shorter messages.
    static constexpr qsizetype maxKeptCharacters = 160 * 1024;
    qreal placeholderHeight() const { return placeholderHeight_; }
    void setPlaceholderHeight(qreal height);

    bool failed() const { return document_.failed(); }
    QString failureText() const { return HtmlDocument::failureText(); }
    QString plainText() const { return document_.plainText(); }
    QString selectedText() const;
    qreal contentScale() const { return scale_; }
    int layoutWidth() const { return document_.layoutWidth(); }
    int layoutCount() const { return layoutCount_; }
    int linkCount() const { return int(document_.links().size()); }
    int focusedLink() const { return focusedLink_; }
    QString focusedLinkUrl() const;
    QRectF focusedLinkRect() const;
    int tileCount() const { return int(tiles_.size()); }
    // Tiles this view painted on its own thread (those painted by the layout worker not counted).
    int tilesPaintedHere() const { return tilesPaintedHere_; }
    qint64 tileBytes() const;
    int loadedImages() const;
    int blockedImages() const;

    // Why the message was refused (for logs and tests); empty when it was not.
    QString problem() const { return document_.problem(); }
    const HtmlDocument& document() const { return document_; }

    Q_INVOKABLE void copy();
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    // The URL of the link at a point (item coordinates), or "".
    Q_INVOKABLE QString linkAt(qreal x, qreal y) const;
    // Lays out and paints now, waiting for the layout worker (normally the finished layout is
    // taken over in the frame after it is done).
    Q_INVOKABLE void updateNow();

signals:
    void linkActivated(const QString& url);
    void htmlChanged();
    void htmlWidthChanged();
    void allowRemoteImagesChanged();
    void viewportChanged();
    void fontChanged();
    void lineHeightChanged();
    void colorsChanged();
    void networkAccessManagerChanged();
    void busyChanged();
    void keepOnlyChanged();
    void keepRankChanged();
    // A keepOnly view put its document aside.
    void documentKept();
    void placeholderHeightChanged();
    void contentChanged();
    void layoutChanged();
    void selectionChanged();
    void focusedLinkChanged();
    void tilesChanged();
    void imagesChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void releaseResources() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Tile {
        QImage image;
        quint64 serial = 0;
        QRect rect;  // item pixels
    };

    void scheduleLoad();
    void scheduleLayout();
    void scheduleTiles();
    void startWorkIfNeeded();
    void startLayout(bool newContent, int width);
    void adopt(const std::shared_ptr<LayoutTicket>& ticket);
    void dropDocument();
    void setBusy(bool busy);
    void keepAhead();
    void layoutIfNeeded();
    // all: every tile wanted now, else within the frame's painting budget.
    void updateTiles(bool all);
    QRectF visibleRect() const;
    void checkAutomaticViewport();
    QPointF toDocument(QPointF itemPoint) const;
    QRectF toItem(const QRectF& documentRect) const;
    void updateOverlay();
    void continuePaintingNextFrame();
    void setSelection(TextPosition anchor, TextPosition cursor);
    void setFocusedLink(int link);
    bool onText(QPointF documentPoint) const;
    BaseStyle baseStyle() const;
    void connectImages();
    void keepDocument(bool goingAway = false);
    void leaveScene();
    bool takeKeptDocument();

    HtmlDocument document_;
    // What the document was loaded from (html, base style, remote images), for keeping it aside.
    struct LoadedFrom {
        QString html;
        BaseStyle style;
        bool remoteImages = false;
    };
    LoadedFrom loadedFrom_;
    bool adopted_ = false;  // the document was taken back laid out: no layout needed for it
    // The layout on the worker, if one runs: for new content (else the same message again), at
    // which width.
    std::shared_ptr<LayoutTicket> pending_;
    LoadedFrom pendingFrom_;
    bool pendingNewContent_ = false;
    bool fresh_ = false;  // a document from the worker, not shown yet
    int pendingWidth_ = 0;
    bool busy_ = false;
    qreal placeholderHeight_ = 0;
    bool keepOnly_ = false;
    int keepRank_ = 0;
    bool replaying_ = false;  // passing a new document's image requests on
    HtmlImageLoader* images_ = nullptr;
    QPointer<QNetworkAccessManager> manager_;
    // The engine's documents put aside for a later view of the same message (none outside QML).
    QPointer<KeptDocuments> kept_;

    QString html_;
    int htmlWidth_ = 0;
    QRectF viewport_;
    bool viewportSet_ = false;
    QPointer<QQuickWindow> automaticViewportWindow_;
    QFont font_;
    qreal lineHeight_ = 0;
    QColor textColor_ = QColor(0x1f, 0x23, 0x28);
    QColor linkColor_ = QColor(0x1a, 0x5f, 0xd0);
    QColor backgroundColor_ = Qt::transparent;
    QColor selectionColor_ = QColor(0x1a, 0x5f, 0xd0, 0x55);
    QColor focusColor_ = QColor(0x1a, 0x5f, 0xd0);

    bool needsLoad_ = true;
    bool needsLayout_ = true;
    bool tilesDirty_ = true;
    qreal scale_ = 1;
    int layoutCount_ = 0;
    QRectF automaticViewport_;

    QHash<quint64, Tile> tiles_;  // key: row << 32 | column
    // Tiles the worker painted with the last document, not shown yet, at prepaintedScale_ and
    // in the look of pendingPaint_ (what the last layout asked to be painted; a new layout
    // request drops tiles not shown yet).
    QHash<quint64, PaintedTile> prepainted_;
    qreal prepaintedScale_ = 1;
    TilePainting pendingPaint_;
    bool paintingContinues_ = false;
    // A layout ahead waited for the end of the frame it was asked for in (startWorkIfNeeded).
    bool aheadDeferred_ = false;
    int tilesPaintedHere_ = 0;
    quint64 nextSerial_ = 1;
    // The selection and the focus ring (item coordinates), worked out before each frame.
    QList<std::pair<QRectF, QColor>> overlay_;
    bool overlayDirty_ = true;

    TextPosition anchor_;
    TextPosition cursor_;
    int focusedLink_ = -1;
    int pressedLink_ = -1;
    QPointF pressPoint_;
    bool pressed_ = false;
    bool selecting_ = false;
};

}  // namespace zilo::mail::html
