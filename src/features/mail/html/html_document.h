#pragma once
// One HTML mail body laid out by the layout engine (litehtml) and painted with QPainter: the
// engine's callbacks (fonts, text, images, borders, clips), the checks around it, and what the
// view needs afterwards (the painted text with its places for selection and copying, the links
// with their areas, the plain text for screen readers).
//
// The engine never runs scripts and loads nothing by itself: style sheets, fonts, frames and
// objects are never fetched; images go through an ImageSource, which decides. It is given no
// base URL, so relative references lead nowhere.
//
// Not thread-safe: one thread at a time. A document is laid out on the layout worker and handed
// over to the view's thread, which then paints it (see html_layout.h).

#include "features/mail/html/html_guard.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace zilo::mail::html {

// Where a document gets its images. The document asks for every image it references (once per
// URL) and reads the result when it lays out and paints; the source tells its owner when images
// arrive, and the owner lays the document out again (or only repaints).
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // affectsLayout: the image's size decides the layout (an <img> without both width and
    // height), so its arrival needs a new layout rather than only a repaint.
    virtual void requestImage(const QString& url, bool affectsLayout) = 0;
    // The natural size of a loaded image; empty while it is not (or never will be) loaded.
    virtual QSize imageSize(const QString& url) const = 0;
    virtual QImage image(const QString& url) const = 0;
};

// The base text style and colours, for everything the message does not style itself.
struct BaseStyle {
    QString fontFamily = QStringLiteral("Noto Sans");
    int fontPixelSize = 16;
    qreal lineHeight = 0;  // a multiple of the font size; 0 or less: the font's own
    QColor textColor = QColor(0x1f, 0x23, 0x28);
    QColor linkColor = QColor(0x1a, 0x5f, 0xd0);

    friend bool operator==(const BaseStyle&, const BaseStyle&) = default;
};

// A piece of painted text (a word or a space), in document coordinates.
struct TextRun {
    QString text;
    QRect rect;
    int font = -1;  // for measuring, see HtmlDocument::offsetX
    int link = -1;  // index into links(), or -1
    bool space = false;
};

struct LinkTarget {
    QString url;
    QList<QRect> rects;  // document coordinates, one or more per line
};

// A place in the painted text: a run and an offset into its text (UTF-16 units).
struct TextPosition {
    int run = -1;
    int offset = 0;

    bool isValid() const { return run >= 0; }
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend bool operator<(const TextPosition& a, const TextPosition& b) {
        return a.run != b.run ? a.run < b.run : a.offset < b.offset;
    }
};

class HtmlDocument {
public:
    // What is shown instead of a message that cannot be rendered.
    static QString failureText();

    explicit HtmlDocument(ImageSource* images = nullptr);
    ~HtmlDocument();
    // Where images come from (before load()).
    void setImageSource(ImageSource* images);
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;
    // Exchanges the whole state, image source included, with another document: cheap, so that a
    // laid-out document can be kept aside and taken back (see HtmlView).
    void swap(HtmlDocument& other) noexcept { d.swap(other.d); }

    // Checks and parses the HTML. When a check refuses it, the document holds failureText()
    // instead (laid out and painted like any other content) and failed() is true. width: the
    // width the next layout() will use, when known (media queries are evaluated at parse time;
    // a different width later means parsing again).
    void load(const QString& html, const BaseStyle& style = {}, const GuardLimits& limits = {}, int width = 0);
    // Holds the failure text for a message that could not be shown (problem says why).
    void loadFailure(const QString& problem, const BaseStyle& style = {});
    bool isLoaded() const;
    bool failed() const;
    // Which limit refused the message (empty when none).
    QString problem() const;

    // Lays the document out at width pixels. A result taller than the height limit turns the
    // document into the failure text.
    void layout(int width);
    // The same layout again (images arrived). Re-parses first when the message has media queries
    // and the width changed since the parse, as the engine's own media update loses the
    // attributes' styles.
    void relayout();
    int layoutWidth() const;
    int contentWidth() const;
    int contentHeight() const;
    static constexpr int maxContentHeight = 1'000'000;

    // Paints the part area (document coordinates) with the painter's current transformation
    // mapping document coordinates.
    void paint(QPainter* painter, const QRect& area) const;

    // The readable text: visible text only, blocks on lines of their own, image descriptions.
    QString plainText() const;

    const std::vector<TextRun>& runs() const;
    const std::vector<LinkTarget>& links() const;
    // The link under a point (document coordinates), or -1.
    int linkAt(QPointF point) const;

    // Selection support: the place in the text nearest to a point, the text between two places,
    // and the rectangles covering it.
    TextPosition positionAt(QPointF point) const;
    QString textBetween(TextPosition from, TextPosition to) const;
    // within: only rectangles meeting this area (document coordinates); empty: all.
    QList<QRectF> rectsBetween(TextPosition from, TextPosition to, const QRectF& within = {}) const;
    qreal offsetX(const TextRun& run, int offset) const;
    // The start and end of the word (run) at a position.
    TextPosition runStart(int run) const { return {run, 0}; }
    TextPosition runEnd(int run) const;

    // Font handles made so far (for tests of the font cache), and how often the engine has parsed
    // the message since load() (once, plus once per width change that changes a media query).
    int fontCount() const;
    int parseCount() const;
    // Documents holding a message, alive anywhere in the process (on screen, kept aside, waiting
    // on the layout worker to be laid out or freed): what tests and benchmarks of the reader's
    // memory watch.
    static int loadedDocuments();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The engine's default style sheet: how elements look where the message does not say (the
// reader's colours and font are added to it per document).
const char* defaultStyleSheet();

}  // namespace zilo::mail::html
