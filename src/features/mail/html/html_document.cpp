#include "features/mail/html/html_document.h"

#include "features/mail/html/html_engine_host.h"
#include "features/mail/html/html_text.h"

// (after litehtml.h, which the engine's other headers need first)
#include <litehtml/el_text.h>

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <exception>

namespace zilo::mail::html {

namespace {

// The default style sheet: how HTML elements look when the message does not say. It follows the
// usual browser defaults, except that body has no margin (the reader pads the message itself)
// and html and body are never stretched to the height of a window: a one-line message is one
// line high.
constexpr char kDefaultStyleSheet[] = R"css(
html { display: block; }
head, meta, title, link, style, script, template, base, area, datalist, param, noembed, noframes,
input[type="hidden"], [hidden] { display: none; }
body { display: block; margin: 0; }
br { display: inline-block; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset,
figcaption, figure, footer, form, h1, h2, h3, h4, h5, h6, header, hgroup, hr, legend, listing, main,
menu, nav, ol, p, plaintext, pre, section, summary, ul, xmp, optgroup { display: block; }
p, dl, blockquote, figure, listing, plaintext, pre, xmp { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
address, cite, dfn, em, i, var { font-style: italic; }
b, strong, th { font-weight: bold; }
code, kbd, samp, tt, pre, listing, plaintext, xmp { font-family: monospace; }
pre, listing, plaintext, xmp { white-space: pre; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { font-size: 1em; margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
center { text-align: center; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
sub { position: relative; top: 0.25em; font-size: 0.83em; }
sup { position: relative; top: -0.4em; font-size: 0.83em; }
small { font-size: 0.83em; }
big { font-size: 1.2em; }
mark { background-color: yellow; color: black; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul ul, ol ul, ul ol, ol ol, ul menu, ol menu { margin-top: 0; margin-bottom: 0; }
ul ul, ol ul { list-style-type: circle; }
ul ul ul, ol ul ul, ul ol ul, ol ol ul { list-style-type: square; }
li { display: list-item; }
dd { margin-left: 40px; }
hr { margin-top: 0.5em; margin-bottom: 0.5em; margin-left: auto; margin-right: auto;
     border-style: inset; border-width: 1px; border-color: gray; }
table { display: table; border-collapse: separate; border-spacing: 2px; border-color: gray; }
caption { display: table-caption; text-align: center; }
colgroup { display: table-column-group; }
col { display: table-column; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
td[nowrap], th[nowrap] { white-space: nowrap; }
img { display: inline-block; }
img[align="left"] { float: left; }
img[align="right"] { float: right; }
input, select, textarea, button { display: inline-block; }
)css";

QString cssColor(const QColor& color) {
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QString cssString(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('"')).remove(QLatin1Char('\\')).remove(QLatin1Char('\n')).remove(QLatin1Char(';'));
    out.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

// The document's own work: the checks, parsing, the corrections to the parsed tree, layout and
// its limits. The engine's callbacks are the host's (html_engine_host.h); the text and links are
// worked out by html_text.h.
struct HtmlDocument::Private final : public EngineHost {
    GuardLimits limits;
    QByteArray input;
    bool hasMedia = false;
    QList<MediaWidthBreak> mediaBreaks;
    bool mediaBreaksKnown = true;
    bool loaded = false;
    bool failed = false;
    QString problem;

    std::unique_ptr<litehtml::context> context;
    BaseStyle contextStyle;

    litehtml::document::ptr doc;
    int parsedWidth = -1;
    int parses = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    QString plain;
    bool plainReady = false;
    std::vector<TextRun> runs;
    bool runsReady = false;
    std::vector<LinkTarget> links;

    ~Private() {
        doc.reset();  // the document calls back into this container while it goes
        if (loaded) loadedDocuments.fetch_sub(1, std::memory_order_relaxed);
    }

    // Documents holding a message (loaded and not yet destroyed), in the whole process.
    static inline std::atomic<int> loadedDocuments{0};
    void markLoaded() {
        if (!loaded) loadedDocuments.fetch_add(1, std::memory_order_relaxed);
        loaded = true;
    }

    // ---- the work --------------------------------------------------------------------------

    void reset() {
        doc.reset();
        clearFonts();
        runs.clear();
        links.clear();
        plain.clear();
        plainReady = false;
        runsReady = false;
        contentWidth = contentHeight = 0;
        failed = false;
        problem.clear();
        hasMedia = false;
        quirks = false;
    }

    void ensureContext() {
        if (context && contextStyle == style) return;
        context = std::make_unique<litehtml::context>();
        contextStyle = style;
        QString base = QString::fromLatin1(kDefaultStyleSheet);
        base += QStringLiteral("html { color: %1; font-family: %2; font-size: %3px; line-height: %4; }\n")
                    .arg(cssColor(style.textColor), cssString(style.fontFamily))
                    .arg(std::clamp(style.fontPixelSize, 1, 512))
                    .arg(style.lineHeight > 0 ? QString::number(style.lineHeight, 'f', 3) : QStringLiteral("normal"));
        base += QStringLiteral("a[href] { color: %1; text-decoration: underline; }\n").arg(cssColor(style.linkColor));
        context->load_master_stylesheet(base.toUtf8().constData());
        defaultFontName = style.fontFamily.toUtf8();
    }

    bool parse() {
        doc.reset();
        clearFonts();
        runs.clear();
        links.clear();
        runsReady = false;
        ensureContext();
        parsedWidth = width;
        ++parses;
        // The engine reports some malformed input by throwing (a media query of a lone "(" reads
        // a string at position -1): the message is then one it cannot show.
        try {
            doc = litehtml::document::createFromString(input.constData(), this, context.get());
        } catch (const std::exception&) {
            doc.reset();
        }
        if (!doc || !doc->root()) {
            doc.reset();
            return false;
        }
        std::vector<BreakFix> fixes;
        fixBreaks(doc->root(), fixes);
        applyBreakFixes(fixes);
        return true;
    }

    void fail(const QString& why) {
        reset();
        failed = true;
        problem = why;
        input = QByteArrayLiteral("<p style=\"margin:0\">") + failureText().toHtmlEscaped().toUtf8() +
                QByteArrayLiteral("</p>");
        parse();
        plain = failureText();
        plainReady = true;
    }

    void load(const QString& html) {
        reset();
        parses = 0;
        markLoaded();
        const QByteArray utf8 = engineInput(html);
        const GuardVerdict verdict = inspectHtml(utf8, limits);
        if (!verdict.ok) {
            fail(verdict.problem);
            return;
        }
        input = utf8;
        hasMedia = verdict.hasMediaQueries;
        mediaBreaks = verdict.mediaBreaks;
        mediaBreaksKnown = verdict.mediaBreaksKnown;
        quirks = verdict.quirksMode;
        if (!parse()) {
            fail(QStringLiteral("the engine could not parse it"));
            return;
        }
        if (layoutPasses(doc->root()) > limits.maxLayoutPasses) {
            fail(QStringLiteral("boxes sized by their content nested too deeply (more than %1 layout passes)")
                     .arg(limits.maxLayoutPasses));
            return;
        }
        // The source is parsed again only when the width crosses a media query's bound; without
        // media queries it has served its purpose (the engine keeps what it needs of it).
        if (!hasMedia) input = QByteArray();
    }

    // The readable text, worked out when first asked for.
    const QString& plainText() {
        if (!plainReady) {
            plainReady = true;
            if (!failed && doc) plain = readableText(doc->root());
        }
        return plain;
    }

    void layout(int newWidth) {
        width = std::max(1, newWidth);
        if (!doc) return;
        if (hasMedia && parsedWidth != width && mediaChanges(parsedWidth, width)) {
            // The engine's own media update drops the styles that came from attributes: parse
            // the message again with the new width instead.
            parse();
            if (!doc) {
                fail(QStringLiteral("the engine could not parse it"));
            }
        }
        if (!render()) {
            fail(QStringLiteral("the engine could not lay it out"));
            render();
        }
        contentWidth = doc->width();
        contentHeight = doc->height();
        if (contentHeight > maxContentHeight || contentHeight < 0) {
            fail(QStringLiteral("content taller than %1 pixels").arg(maxContentHeight));
            doc->render(width);
            contentWidth = doc->width();
            contentHeight = doc->height();
        }
        runsReady = false;
    }

    // Lays the document out at the current width; false when the engine threw on the way.
    bool render() {
        try {
            doc->render(width);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Whether a media query of the message answers differently at the two widths.
    bool mediaChanges(int from, int to) const {
        if (!mediaBreaksKnown || from <= 0) return true;
        for (const MediaWidthBreak& mediaBreak : mediaBreaks) {
            if (mediaBreak.crossed(from, to)) return true;
        }
        return false;
    }

    // Line breaks as browsers make them. The engine puts a <br> at the start of the next line
    // rather than at the end of its own, so, within a run of inline content, a line made only of
    // a break vanishes at the end of a block ("<div><br></div>" collapses) and a break followed
    // by a block adds a line ("text<br><div>" has an empty line in between). Per run: with
    // nothing before the first break, a strut before it keeps its line; with content before it
    // and nothing after the last break up to a block, that last break is dropped.
    struct BreakRun {
        std::vector<litehtml::element::ptr> breaks;
        bool contentBefore = false;  // content before the first break
        bool contentAfter = false;   // content after the last break
        void content() { (breaks.empty() ? contentBefore : contentAfter) = true; }
        void add(const litehtml::element::ptr& br) {
            breaks.push_back(br);
            contentAfter = false;
        }
    };
    struct BreakFix {
        litehtml::element::ptr br;
        bool insertStrut;  // else: remove the break
    };

    void fixBreaks(const litehtml::element::ptr& block, std::vector<BreakFix>& fixes) {
        BreakRun run;
        walkInline(block, run, fixes);
        finishRun(run, /*followedByBlock=*/false, fixes);
    }

    static void finishRun(BreakRun& run, bool followedByBlock, std::vector<BreakFix>& fixes) {
        if (!run.breaks.empty()) {
            if (!run.contentBefore && !(followedByBlock && !run.contentAfter)) {
                fixes.push_back({run.breaks.front(), true});
            } else if (run.contentBefore && followedByBlock && !run.contentAfter) {
                fixes.push_back({run.breaks.back(), false});
            }
        }
        run = BreakRun();
    }

    void walkInline(const litehtml::element::ptr& element, BreakRun& run, std::vector<BreakFix>& fixes) {
        const size_t count = element->get_children_count();
        for (size_t i = 0; i < count; ++i) {
            const litehtml::element::ptr child = element->get_child(int(i));
            if (dynamic_cast<litehtml::el_text*>(child.get())) {
                if (!child->is_white_space()) run.content();
                continue;
            }
            const litehtml::style_display display = child->get_display();
            if (display == litehtml::display_none) continue;
            if (isTag(*child, "br")) {
                run.add(child);
                continue;
            }
            const auto position = child->get_element_position();
            if (child->get_float() != litehtml::float_none || position == litehtml::element_position_absolute ||
                position == litehtml::element_position_fixed) {
                fixBreaks(child, fixes);
            } else if (display == litehtml::display_inline && !child->is_replaced()) {
                walkInline(child, run, fixes);
            } else if (display == litehtml::display_inline_block || display == litehtml::display_inline_table ||
                       display == litehtml::display_inline_text || child->is_replaced()) {
                run.content();
                fixBreaks(child, fixes);
            } else {
                finishRun(run, /*followedByBlock=*/true, fixes);
                fixBreaks(child, fixes);
            }
        }
    }

    void applyBreakFixes(const std::vector<BreakFix>& fixes) {
        for (const BreakFix& fix : fixes) {
            const litehtml::element::ptr parent = fix.br->parent();
            auto* tag = dynamic_cast<litehtml::html_tag*>(parent.get());
            if (!tag) continue;
            auto& children = tag->children();
            const auto at = std::find(children.begin(), children.end(), fix.br);
            if (at == children.end()) continue;
            if (fix.insertStrut) {
                auto strut = std::make_shared<litehtml::el_text>(kStrut, doc);
                strut->parent(parent);
                children.insert(at, strut);
                strut->parse_styles(false);
            } else {
                fix.br->parent(nullptr);
                children.erase(at);
            }
        }
    }

    // How often the engine lays out the innermost content: boxes that it sizes by laying out
    // their content more than once multiply the work of everything inside them (measured: about
    // three passes per table, two per float, inline block or absolutely placed box).
    double layoutPasses(const litehtml::element::ptr& element, int depth = 0) {
        if (depth > limits.maxDepth + 64) return 1e18;  // anonymous boxes on top of the checked depth
        const size_t count = element->get_children_count();
        double own = 1;
        if (count > 0) {
            const auto display = element->get_display();
            const auto position = element->get_element_position();
            if (display == litehtml::display_table || display == litehtml::display_inline_table) {
                own = 3;
            } else if (display == litehtml::display_inline_block || element->get_float() != litehtml::float_none ||
                       position == litehtml::element_position_absolute ||
                       position == litehtml::element_position_fixed) {
                own = 2;
            }
        }
        double inner = 1;
        for (size_t i = 0; i < count; ++i) {
            inner = std::max(inner, layoutPasses(element->get_child(int(i)), depth + 1));
            if (inner > limits.maxLayoutPasses) break;
        }
        return own * inner;
    }


    // The painted text and the links with their places, worked out when first asked for after a
    // layout.
    void ensureRuns() {
        if (runsReady) return;
        runsReady = true;
        runs.clear();
        links.clear();
        if (!doc || width <= 0) return;
        collectText(doc->root(), runs, links);
    }
};

QString HtmlDocument::failureText() { return QStringLiteral("(Could not render this message.)"); }

HtmlDocument::HtmlDocument(ImageSource* images) : d(std::make_unique<Private>()) { d->images = images; }

HtmlDocument::~HtmlDocument() = default;

void HtmlDocument::setImageSource(ImageSource* images) { d->images = images; }

const char* defaultStyleSheet() { return kDefaultStyleSheet; }

void HtmlDocument::load(const QString& html, const BaseStyle& style, const GuardLimits& limits, int width) {
    d->style = style;
    d->limits = limits;
    if (width > 0) d->width = width;
    d->load(html);
}

void HtmlDocument::loadFailure(const QString& problem, const BaseStyle& style) {
    d->style = style;
    d->markLoaded();
    d->parses = 0;
    d->fail(problem);
}

bool HtmlDocument::isLoaded() const { return d->loaded; }
bool HtmlDocument::failed() const { return d->failed; }
QString HtmlDocument::problem() const { return d->problem; }

void HtmlDocument::layout(int width) { d->layout(width); }

void HtmlDocument::relayout() {
    if (d->width > 0) d->layout(d->width);
}

int HtmlDocument::layoutWidth() const { return d->width; }
int HtmlDocument::contentWidth() const { return d->contentWidth; }
int HtmlDocument::contentHeight() const { return d->contentHeight; }

void HtmlDocument::paint(QPainter* painter, const QRect& area) const {
    if (!d->doc || !painter) return;
    d->painter = painter;
    d->clipDepth = 0;
    const litehtml::position clip(area.x(), area.y(), area.width(), area.height());
    try {
        d->doc->draw(reinterpret_cast<litehtml::uint_ptr>(painter), 0, 0, &clip);
    } catch (const std::exception&) {
        // What was drawn before the engine threw stays; the rest of the area is left empty.
    }
    while (d->clipDepth > 0) {
        --d->clipDepth;
        painter->restore();
    }
    d->painter = nullptr;
}

QString HtmlDocument::plainText() const { return d->plainText(); }

const std::vector<TextRun>& HtmlDocument::runs() const {
    d->ensureRuns();
    return d->runs;
}

const std::vector<LinkTarget>& HtmlDocument::links() const {
    d->ensureRuns();
    return d->links;
}
int HtmlDocument::loadedDocuments() { return Private::loadedDocuments.load(std::memory_order_relaxed); }
int HtmlDocument::fontCount() const { return int(d->fonts.size()); }
int HtmlDocument::parseCount() const { return d->parses; }

qreal HtmlDocument::offsetX(const TextRun& run, int offset) const {
    if (offset <= 0) return run.rect.left();
    if (offset >= run.text.size() || run.font < 0 || run.font >= int(d->fonts.size())) {
        return offset >= run.text.size() ? run.rect.right() + 1 : run.rect.left();
    }
    const qreal x = d->fonts[size_t(run.font)]->metrics.horizontalAdvance(run.text.left(offset));
    return std::min<qreal>(run.rect.left() + x, run.rect.right() + 1);
}

}  // namespace zilo::mail::html
