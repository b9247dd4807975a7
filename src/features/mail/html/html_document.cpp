#include "features/mail/html/html_document.h"

#include "features/mail/html/html_elements.h"

#include <litehtml/litehtml.h>
// (after litehtml.h, which the engine's other headers need first)
#include <litehtml/el_text.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QtMath>

#include <algorithm>
#include <cstring>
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

// The strut put in front of a line break that stands on an otherwise empty line, so that the line
// keeps its height as in browsers (see fixBreaks).
constexpr char kStrut[] = "\u200B";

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

QColor toQColor(const litehtml::web_color& c) { return QColor(c.red, c.green, c.blue, c.alpha); }

QString imageUrl(const char* src) {
    // Surrounding blanks and embedded tabs and line breaks are not part of a URL.
    QString url = QString::fromUtf8(src ? src : "").trimmed();
    url.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return url;
}

// Places from the engine can lie far out for odd markup (INT_MIN has been seen): rectangles are
// made from them within a range where their arithmetic cannot overflow.
QRect safeRect(qint64 x, qint64 y, qint64 width, qint64 height) {
    constexpr qint64 limit = 100'000'000;
    return QRect(int(std::clamp(x, -limit, limit)), int(std::clamp(y, -limit, limit)),
                 int(std::clamp<qint64>(width, 0, limit)), int(std::clamp<qint64>(height, 0, limit)));
}

QRect safeRect(const litehtml::position& pos) { return safeRect(pos.x, pos.y, pos.width, pos.height); }

bool isTag(const litehtml::element& element, const char* tag) {
    const char* name = element.get_tagName();
    return name && std::strcmp(name, tag) == 0;
}

// Characters that are a break opportunity on their own (ideographic scripts break between any
// two characters).
bool breaksAround(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Characters after which a long token (a URL, a path) may break.
bool breaksAfter(char32_t c) {
    switch (c) {
    case '/': case '?': case '&': case '=': case '-': case '.': case '_': case ',': case ';': case ':':
    case '#': case '@': case '+': case '~': case '%': case '|': case '\\':
        return true;
    default:
        return false;
    }
}

bool isInvisibleFiller(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || c == 0x034F || c == 0x00AD;
}

struct FontEntry {
    QFont font;
    QFontMetricsF metrics{QFont()};
    int ascent = 0;
    int descent = 0;
    int xHeight = 0;
    bool decorated = false;
    int index = 0;
    QHash<QString, int> widths;
};

// Builds readable text: collapses blanks, keeps at most one empty line between blocks.
class PlainTextWriter {
public:
    void text(const QString& piece) {
        QString clean;
        clean.reserve(piece.size());
        for (const QChar c : piece) {
            if (!isInvisibleFiller(c.unicode())) clean.append(c);
        }
        if (clean.isEmpty()) return;
        flush();
        out_ += clean;
    }
    void space() {
        if (!out_.isEmpty() && newlines_ == 0) space_ = true;
    }
    void newline(int count = 1) {
        if (out_.isEmpty()) return;
        space_ = false;
        newlines_ = std::max(newlines_, count);
    }
    // A line break that does not merge with others (<br>, preformatted text).
    void hardNewline() {
        space_ = false;
        out_ += QString(newlines_, QLatin1Char('\n'));
        newlines_ = 0;
        out_ += QLatin1Char('\n');
    }
    QString result() const { return out_.trimmed(); }

private:
    void flush() {
        if (newlines_ > 0) out_ += QString(newlines_, QLatin1Char('\n'));
        else if (space_) out_ += QLatin1Char(' ');
        newlines_ = 0;
        space_ = false;
    }
    QString out_;
    int newlines_ = 0;
    bool space_ = false;
};

}  // namespace

struct HtmlDocument::Private final : public litehtml::document_container, public ElementContext {
    ImageSource* images = nullptr;
    BaseStyle style;
    GuardLimits limits;
    QByteArray input;
    bool hasMedia = false;
    QList<MediaWidthBreak> mediaBreaks;
    bool mediaBreaksKnown = true;
    bool loaded = false;
    bool failed = false;
    QString problem;
    bool quirks = false;

    bool quirksMode() const override { return quirks; }

    litehtml::uint_ptr spacedFont(litehtml::uint_ptr handle, int spacing) override {
        auto* base = reinterpret_cast<FontEntry*>(handle);
        if (!base || spacing == 0) return handle;
        QFont font = base->font;
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        return reinterpret_cast<litehtml::uint_ptr>(fontEntry(font, base->decorated));
    }

    std::unique_ptr<litehtml::context> context;
    BaseStyle contextStyle;
    QByteArray defaultFontName;

    litehtml::document::ptr doc;
    std::vector<std::unique_ptr<FontEntry>> fonts;
    QHash<QString, FontEntry*> fontsByKey;
    static constexpr size_t maxFonts = 256;
    int width = 0;
    int parsedWidth = -1;
    int parses = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    QString plain;
    bool plainReady = false;
    std::vector<TextRun> runs;
    bool runsReady = false;
    std::vector<LinkTarget> links;

    QPainter* painter = nullptr;
    int clipDepth = 0;

    ~Private() {
        doc.reset();  // the document calls back into this container while it goes
    }

    // ---- the work --------------------------------------------------------------------------

    void reset() {
        doc.reset();
        fonts.clear();
        fontsByKey.clear();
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
        fonts.clear();
        fontsByKey.clear();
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
        loaded = true;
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
    }

    // The readable text, worked out when first asked for.
    const QString& plainText() {
        if (!plainReady) {
            plainReady = true;
            if (!failed && doc) {
                PlainTextWriter writer;
                writePlainText(doc->root(), writer);
                plain = writer.result();
            }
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

    void writePlainText(const litehtml::element::ptr& element, PlainTextWriter& writer) {
        if (auto* text = dynamic_cast<litehtml::el_text*>(element.get())) {
            std::string value;
            text->get_text(value);
            if (value == kStrut) return;
            const litehtml::white_space ws = element->get_white_space();
            const bool preserve = ws == litehtml::white_space_pre || ws == litehtml::white_space_pre_wrap ||
                                  ws == litehtml::white_space_pre_line;
            if (element->is_white_space()) {
                if (preserve && value == "\n") writer.hardNewline();
                else if (preserve && value != "\r") writer.text(QString::fromUtf8(value));
                else writer.space();
            } else {
                writer.text(QString::fromUtf8(value));
            }
            return;
        }
        if (!element->is_visible()) return;
        const auto display = element->get_display();
        if (isTag(*element, "br")) {
            writer.hardNewline();
            return;
        }
        if (isTag(*element, "img")) {
            const QString alt = QString::fromUtf8(element->get_attr("alt", "")).simplified();
            if (!alt.isEmpty()) {
                writer.space();
                writer.text(alt);
                writer.space();
            }
            return;
        }
        const bool paragraph = isTag(*element, "p") || isTag(*element, "h1") || isTag(*element, "h2") ||
                               isTag(*element, "h3") || isTag(*element, "h4") || isTag(*element, "h5") ||
                               isTag(*element, "h6") || isTag(*element, "blockquote") || isTag(*element, "pre") ||
                               isTag(*element, "hr") || isTag(*element, "ul") || isTag(*element, "ol");
        bool block = false;
        switch (display) {
        case litehtml::display_block:
        case litehtml::display_list_item:
        case litehtml::display_table:
        case litehtml::display_table_caption:
        case litehtml::display_table_row:
        case litehtml::display_table_row_group:
        case litehtml::display_table_header_group:
        case litehtml::display_table_footer_group:
            block = true;
            break;
        case litehtml::display_table_cell:
        case litehtml::display_inline_block:
        case litehtml::display_inline_table:
            writer.space();
            break;
        default:
            break;
        }
        if (block) writer.newline(paragraph ? 2 : 1);
        const size_t count = element->get_children_count();
        for (size_t i = 0; i < count; ++i) writePlainText(element->get_child(int(i)), writer);
        if (block) writer.newline(paragraph ? 2 : 1);
        if (display == litehtml::display_table_cell) writer.space();
    }

    // The painted text and the links with their places, worked out when first asked for after a
    // layout.
    void ensureRuns() {
        if (runsReady) return;
        runsReady = true;
        runs.clear();
        links.clear();
        if (!doc || width <= 0) return;
        collect(doc->root(), -1, litehtml::margins());
    }

    void addLinkRect(int link, const QRect& rect) {
        if (link < 0 || rect.isEmpty()) return;
        QList<QRect>& rects = links[size_t(link)].rects;
        // Pieces on the same line become one area.
        if (!rects.isEmpty()) {
            QRect& last = rects.last();
            if (rect.top() < last.bottom() && rect.bottom() > last.top() && rect.left() >= last.left() &&
                rect.left() <= last.right() + 24) {
                last = last.united(rect);
                return;
            }
        }
        rects.append(rect);
    }

    void collect(const litehtml::element::ptr& element, int link, const litehtml::margins& linkPadding) {
        if (auto* text = dynamic_cast<litehtml::el_text*>(element.get())) {
            std::string value;
            text->get_text(value);
            if (value.empty() || value == kStrut) return;
            const litehtml::position pos = element->get_placement();
            TextRun run;
            run.text = QString::fromUtf8(value);
            run.rect = safeRect(pos);
            run.space = element->is_white_space();
            run.link = link;
            if (auto* font = reinterpret_cast<FontEntry*>(element->get_font())) run.font = font->index;
            if (link >= 0 && !run.space) {
                addLinkRect(link, safeRect(qint64(pos.x) - linkPadding.left, qint64(pos.y) - linkPadding.top,
                                           qint64(pos.width) + linkPadding.left + linkPadding.right,
                                           qint64(pos.height) + linkPadding.top + linkPadding.bottom));
            }
            runs.push_back(std::move(run));
            return;
        }
        if (!element->is_visible()) return;
        litehtml::margins padding = linkPadding;
        if (isTag(*element, "a")) {
            const char* href = element->get_attr("href");
            if (href && *href) {
                link = int(links.size());
                links.push_back({imageUrl(href), {}});
                padding = element->get_paddings();
                const auto display = element->get_display();
                if (display != litehtml::display_inline) {
                    const litehtml::position pos = element->get_placement();
                    addLinkRect(link, safeRect(qint64(pos.x) - padding.left, qint64(pos.y) - padding.top,
                                               qint64(pos.width) + padding.left + padding.right,
                                               qint64(pos.height) + padding.top + padding.bottom));
                }
            }
        } else if (link >= 0 && (isTag(*element, "img") || element->get_display() != litehtml::display_inline)) {
            addLinkRect(link, safeRect(element->get_placement()));
        }
        const size_t count = element->get_children_count();
        for (size_t i = 0; i < count; ++i) collect(element->get_child(int(i)), link, padding);
    }

    // ---- fonts -----------------------------------------------------------------------------

    QStringList familiesFor(const char* faceName) const {
        // The installed families, looked up once: a message can name thousands of faces.
        static const QSet<QString> installed = [] {
            QSet<QString> names;
            for (const QString& family : QFontDatabase::families()) names.insert(family.toLower());
            return names;
        }();
        auto available = [](const QString& family) { return installed.contains(family.toLower()); };
        QStringList families;
        const QStringList requested = QString::fromUtf8(faceName ? faceName : "").split(QLatin1Char(','));
        for (QString name : requested) {
            name = name.trimmed();
            if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')))
                name = name.mid(1, name.size() - 2).trimmed();
            if (name.isEmpty()) continue;
            const QString key = name.toLower();
            if (key == QLatin1String("monospace") || key == QLatin1String("courier") ||
                key == QLatin1String("courier new") || key == QLatin1String("consolas")) {
                for (const char* mono : {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"}) {
                    if (available(QString::fromLatin1(mono))) {
                        families << QString::fromLatin1(mono);
                        break;
                    }
                }
                families << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            } else if (key == QLatin1String("serif")) {
                for (const char* serif : {"Noto Serif", "DejaVu Serif", "Liberation Serif"}) {
                    if (available(QString::fromLatin1(serif))) {
                        families << QString::fromLatin1(serif);
                        break;
                    }
                }
            } else if (key == QLatin1String("sans-serif") || key == QLatin1String("system-ui") ||
                       key.startsWith(QLatin1String("-apple-system")) || key == QLatin1String("blinkmacsystemfont")) {
                families << style.fontFamily;
            } else if (available(name)) {
                families << name;
            }
        }
        families << style.fontFamily;
        families.removeDuplicates();
        return families;
    }

    // ---- the engine's callbacks ----------------------------------------------------------

    // The document's entry for a font, made on first use. Faces that are not installed resolve to
    // the same font: one entry for all of them. And a message cannot make more than a few hundred
    // distinct fonts (each costs a font engine).
    FontEntry* fontEntry(const QFont& font, bool decorated) {
        QString key = font.key();
        if (font.letterSpacing() != 0) key += QStringLiteral("/spaced %1").arg(font.letterSpacing());
        FontEntry* entry = fontsByKey.value(key);
        if (!entry && fonts.size() >= maxFonts) entry = fonts.front().get();
        if (!entry) {
            auto made = std::make_unique<FontEntry>();
            made->font = font;
            made->metrics = QFontMetricsF(font);
            made->ascent = qRound(made->metrics.ascent());
            made->descent = qRound(made->metrics.descent());
            made->xHeight = qRound(made->metrics.xHeight());
            made->decorated = decorated;
            made->index = int(fonts.size());
            entry = made.get();
            fonts.push_back(std::move(made));
            fontsByKey.insert(key, entry);
        }
        return entry;
    }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        QFont font;
        font.setFamilies(familiesFor(faceName));
        font.setPixelSize(std::clamp(size, 1, 512));
        font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
        font.setItalic(italic == litehtml::fontStyleItalic);
        font.setUnderline(decoration & litehtml::font_decoration_underline);
        font.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
        font.setOverline(decoration & litehtml::font_decoration_overline);
        FontEntry* entry = fontEntry(font, decoration != litehtml::font_decoration_none);
        if (fm) {
            fm->ascent = entry->ascent;
            fm->descent = entry->descent;
            fm->height = entry->ascent + entry->descent;
            fm->x_height = entry->xHeight;
            // Spaces are painted only where they show (underlined or struck text).
            fm->draw_spaces = entry->decorated;
        }
        return reinterpret_cast<litehtml::uint_ptr>(entry);
    }

    void delete_font(litehtml::uint_ptr) override {
        // Fonts live as long as the document's runs refer to them; freed with the document.
    }

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
        auto* font = reinterpret_cast<FontEntry*>(handle);
        if (!font || !text || !*text) return 0;
        const QString value = QString::fromUtf8(text);
        auto cached = font->widths.constFind(value);
        if (cached != font->widths.constEnd()) return *cached;
        const int width = qRound(font->metrics.horizontalAdvance(value));
        if (font->widths.size() < 20000) font->widths.insert(value, width);
        return width;
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        auto* font = reinterpret_cast<FontEntry*>(handle);
        if (!p || !font || !text || !*text || std::strcmp(text, kStrut) == 0) return;
        p->setFont(font->font);
        p->setPen(toQColor(color));
        p->drawText(QPointF(pos.x, pos.y + pos.height - font->descent), QString::fromUtf8(text));
    }

    int pt_to_px(int pt) const override { return qRound(pt * 96.0 / 72.0); }
    int get_default_font_size() const override { return std::clamp(style.fontPixelSize, 1, 512); }
    const litehtml::tchar_t* get_default_font_name() const override { return defaultFontName.constData(); }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p) return;
        const QRectF box(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
        if (!marker.image.empty() && images) {
            const QImage image = images->image(imageUrl(marker.image.c_str()));
            if (!image.isNull()) {
                p->drawImage(box, image);
                return;
            }
        }
        const QColor color = toQColor(marker.color);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            break;
        case litehtml::list_style_type_circle:
            p->setPen(QPen(color, 1));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        case litehtml::list_style_type_square:
            p->fillRect(box, color);
            break;
        case litehtml::list_style_type_disc:
            p->setPen(Qt::NoPen);
            p->setBrush(color);
            p->drawEllipse(box);
            break;
        default: {
            // Numbered markers, should the engine hand them over: the number before the item.
            auto* font = reinterpret_cast<FontEntry*>(marker.font);
            if (font) {
                const QString number = QString::number(marker.index) + QLatin1Char('.');
                p->setFont(font->font);
                p->setPen(color);
                const qreal w = font->metrics.horizontalAdvance(number);
                p->drawText(QPointF(box.right() - w, box.bottom()), number);
            }
            break;
        }
        }
        p->restore();
    }

    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool redraw_on_ready) override {
        if (!images) return;
        const QString url = imageUrl(src);
        // The engine asks for a redraw only when the element's size is fixed by its style;
        // otherwise the image's own size changes the layout.
        if (!url.isEmpty()) images->requestImage(url, !redraw_on_ready);
    }

    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
        if (!images) return;
        const QSize size = images->imageSize(imageUrl(src));
        if (size.isEmpty()) return;
        sz.width = std::min(size.width(), 100000);
        sz.height = std::min(size.height(), 100000);
    }

    static QPainterPath roundedPath(const litehtml::position& box, const litehtml::border_radiuses& r) {
        QPainterPath path;
        const QRectF rect(box.x, box.y, box.width, box.height);
        if (r.top_left_x <= 0 && r.top_right_x <= 0 && r.bottom_left_x <= 0 && r.bottom_right_x <= 0) {
            path.addRect(rect);
            return path;
        }
        auto radius = [&](int x, int y) {
            return QSizeF(std::min<qreal>(x, rect.width() / 2), std::min<qreal>(y, rect.height() / 2));
        };
        const QSizeF tl = radius(r.top_left_x, r.top_left_y), tr = radius(r.top_right_x, r.top_right_y);
        const QSizeF br = radius(r.bottom_right_x, r.bottom_right_y), bl = radius(r.bottom_left_x, r.bottom_left_y);
        path.moveTo(rect.left() + tl.width(), rect.top());
        path.lineTo(rect.right() - tr.width(), rect.top());
        path.arcTo(QRectF(rect.right() - 2 * tr.width(), rect.top(), 2 * tr.width(), 2 * tr.height()), 90, -90);
        path.lineTo(rect.right(), rect.bottom() - br.height());
        path.arcTo(QRectF(rect.right() - 2 * br.width(), rect.bottom() - 2 * br.height(), 2 * br.width(),
                          2 * br.height()),
                   0, -90);
        path.lineTo(rect.left() + bl.width(), rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl.height(), 2 * bl.width(), 2 * bl.height()), 270, -90);
        path.lineTo(rect.left(), rect.top() + tl.height());
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl.width(), 2 * tl.height()), 180, -90);
        path.closeSubpath();
        return path;
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p) return;
        const QRect clipBox = safeRect(bg.clip_box);
        if (clipBox.isEmpty()) return;
        p->save();
        const QPainterPath border = roundedPath(bg.border_box, bg.border_radius);
        const bool rounded = border.elementCount() > 5;
        if (rounded) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setClipPath(border, Qt::IntersectClip);
        }
        p->setClipRect(clipBox, Qt::IntersectClip);
        if (bg.color.alpha > 0) {
            if (rounded) p->fillPath(border, toQColor(bg.color));
            else p->fillRect(clipBox, toQColor(bg.color));
        }
        if (!bg.image.empty() && images) {
            const QImage image = images->image(imageUrl(bg.image.c_str()));
            if (!image.isNull()) drawImage(p, image, bg, clipBox);
        }
        p->restore();
    }

    static void drawImage(QPainter* p, const QImage& image, const litehtml::background_paint& bg, const QRect& clip) {
        const QSizeF size = bg.image_size.width > 0 && bg.image_size.height > 0
                                ? QSizeF(bg.image_size.width, bg.image_size.height)
                                : QSizeF(image.size());
        if (size.isEmpty()) return;
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF origin(bg.position_x, bg.position_y);
        if (bg.repeat == litehtml::background_repeat_no_repeat) {
            p->drawImage(QRectF(origin, size), image);
            return;
        }
        QRectF area = clip;
        if (bg.repeat == litehtml::background_repeat_repeat_x) {
            area = QRectF(clip.left(), origin.y(), clip.width(), size.height());
        } else if (bg.repeat == litehtml::background_repeat_repeat_y) {
            area = QRectF(origin.x(), clip.top(), size.width(), clip.height());
        }
        QBrush brush(image);
        QTransform transform;
        transform.translate(origin.x(), origin.y());
        transform.scale(size.width() / image.width(), size.height() / image.height());
        brush.setTransform(transform);
        p->fillRect(area, brush);
    }

    static void drawSide(QPainter* p, const QPolygonF& shape, const QLineF& middle, const litehtml::border& side,
                         bool topOrLeft) {
        if (side.width <= 0 || side.style == litehtml::border_style_none || side.style == litehtml::border_style_hidden)
            return;
        QColor color = toQColor(side.color);
        switch (side.style) {
        case litehtml::border_style_inset:
        case litehtml::border_style_groove:
            if (!topOrLeft) color = color.lighter(140);
            break;
        case litehtml::border_style_outset:
        case litehtml::border_style_ridge:
            if (topOrLeft) color = color.lighter(140);
            break;
        default:
            break;
        }
        if (side.style == litehtml::border_style_dotted || side.style == litehtml::border_style_dashed) {
            QPen pen(color, side.width, side.style == litehtml::border_style_dotted ? Qt::DotLine : Qt::DashLine,
                     Qt::FlatCap);
            p->setPen(pen);
            p->drawLine(middle);
            return;
        }
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        p->drawPolygon(shape);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                      bool) override {

        auto* p = reinterpret_cast<QPainter*>(hdc);
        if (!p || pos.width <= 0 || pos.height <= 0) return;
        p->save();
        const auto& r = borders.radius;
        const bool rounded = r.top_left_x > 0 || r.top_right_x > 0 || r.bottom_left_x > 0 || r.bottom_right_x > 0;
        const litehtml::border& t = borders.top;
        const bool uniform = t.width > 0 && t.style == litehtml::border_style_solid &&
                             borders.left.width == t.width && borders.right.width == t.width &&
                             borders.bottom.width == t.width && borders.left.style == t.style &&
                             borders.right.style == t.style && borders.bottom.style == t.style;
        if (rounded && uniform) {
            p->setRenderHint(QPainter::Antialiasing);
            QPainterPath outer = roundedPath(pos, r);
            litehtml::position inner = pos;
            inner.x += t.width;
            inner.y += t.width;
            inner.width -= 2 * t.width;
            inner.height -= 2 * t.width;
            litehtml::border_radiuses innerRadius = r;
            litehtml::margins widths;
            widths.left = widths.right = widths.top = widths.bottom = t.width;
            innerRadius -= widths;
            if (inner.width > 0 && inner.height > 0) outer = outer.subtracted(roundedPath(inner, innerRadius));
            p->fillPath(outer, toQColor(t.color));
            p->restore();
            return;
        }
        const qreal x = pos.x, y = pos.y, w = pos.width, h = pos.height;
        const qreal lw = borders.left.width, rw = borders.right.width, tw = borders.top.width, bw = borders.bottom.width;
        drawSide(p, QPolygonF({{x, y}, {x + w, y}, {x + w - rw, y + tw}, {x + lw, y + tw}}),
                 QLineF(x, y + tw / 2, x + w, y + tw / 2), borders.top, true);
        drawSide(p, QPolygonF({{x, y + h}, {x + w, y + h}, {x + w - rw, y + h - bw}, {x + lw, y + h - bw}}),
                 QLineF(x, y + h - bw / 2, x + w, y + h - bw / 2), borders.bottom, false);
        drawSide(p, QPolygonF({{x, y}, {x + lw, y + tw}, {x + lw, y + h - bw}, {x, y + h}}),
                 QLineF(x + lw / 2, y, x + lw / 2, y + h), borders.left, true);
        drawSide(p, QPolygonF({{x + w, y}, {x + w - rw, y + tw}, {x + w - rw, y + h - bw}, {x + w, y + h}}),
                 QLineF(x + w - rw / 2, y, x + w - rw / 2, y + h), borders.right, false);
        p->restore();
    }

    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}  // no base: relative URLs lead nowhere
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}

    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        QString value = QString::fromUtf8(text);
        switch (tt) {
        case litehtml::text_transform_uppercase:
            value = value.toUpper();
            break;
        case litehtml::text_transform_lowercase:
            value = value.toLower();
            break;
        case litehtml::text_transform_capitalize:
            if (!value.isEmpty()) value[0] = value[0].toUpper();
            break;
        case litehtml::text_transform_none:
            return;
        }
        text = value.toStdString();
    }

    // Style sheets from elsewhere are never fetched: the text stays empty.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}

    // The engine sets clips while it paints without handing over the painter: the one painting
    // now is kept in `painter`.
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool valid_x,
                  bool valid_y) override {
        if (!painter) return;
        painter->save();
        ++clipDepth;
        const qreal big = 1e7;
        litehtml::position box = pos;
        QRectF rect(valid_x ? pos.x : -big, valid_y ? pos.y : -big, valid_x ? pos.width : 2 * big,
                    valid_y ? pos.height : 2 * big);
        if (valid_x && valid_y && (radius.top_left_x > 0 || radius.top_right_x > 0 || radius.bottom_left_x > 0 ||
                                   radius.bottom_right_x > 0)) {
            painter->setClipPath(roundedPath(box, radius), Qt::IntersectClip);
        } else {
            painter->setClipRect(rect, Qt::IntersectClip);
        }
    }

    void del_clip() override {
        if (!painter || clipDepth <= 0) return;
        --clipDepth;
        painter->restore();
    }

    void get_client_rect(litehtml::position& client) const override {
        // The message is laid out as one column of unlimited height: no window height exists,
        // so nothing can be stretched to one.
        client = litehtml::position(0, 0, width, 0);
    }

    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& document) override {
        return createElement(tag, document);
    }

    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = width;
        media.height = 0;
        media.device_width = width;
        media.device_height = 0;
        media.color = 8;
        media.color_index = 0;
        media.monochrome = 0;
        media.resolution = 96;
    }

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture = "";
    }

    // Words for line breaking: white space separates them; ideographic characters and
    // zero-width spaces are break opportunities; a very long token (a URL, a path) is cut into
    // pieces after its punctuation (or every few characters) so that it can wrap instead of
    // running out of the column.
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override {
        constexpr int longToken = 30;
        constexpr int piece = 16;
        std::u32string word;
        auto emitWord = [&](const std::u32string& value) {
            const QByteArray utf8 = QString::fromUcs4(value.data(), qsizetype(value.size())).toUtf8();
            on_word(utf8.constData());
        };
        auto flush = [&] {
            if (word.empty()) return;
            if (int(word.size()) <= longToken) {
                emitWord(word);
            } else {
                std::u32string part;
                for (char32_t c : word) {
                    part.push_back(c);
                    if ((breaksAfter(c) && part.size() >= 4) || int(part.size()) >= piece) {
                        emitWord(part);
                        part.clear();
                    }
                }
                if (!part.empty()) emitWord(part);
            }
            word.clear();
        };
        const QList<uint> codes = QString::fromUtf8(text ? text : "").toUcs4();
        for (const uint code : codes) {
            const char32_t c = char32_t(code);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                flush();
                const char space[2] = {char(c), 0};
                on_space(space);
            } else if (c == 0x200B) {
                flush();
            } else if (breaksAround(c)) {
                flush();
                emitWord(std::u32string(1, c));
            } else {
                word.push_back(c);
            }
        }
        flush();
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
    d->loaded = true;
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
int HtmlDocument::fontCount() const { return int(d->fonts.size()); }
int HtmlDocument::parseCount() const { return d->parses; }

int HtmlDocument::linkAt(QPointF point) const {
    const auto& all = links();
    for (size_t i = 0; i < all.size(); ++i) {
        for (const QRect& rect : all[i].rects) {
            if (QRectF(rect).contains(point)) return int(i);
        }
    }
    return -1;
}

qreal HtmlDocument::offsetX(const TextRun& run, int offset) const {
    if (offset <= 0) return run.rect.left();
    if (offset >= run.text.size() || run.font < 0 || run.font >= int(d->fonts.size())) {
        return offset >= run.text.size() ? run.rect.right() + 1 : run.rect.left();
    }
    const qreal x = d->fonts[size_t(run.font)]->metrics.horizontalAdvance(run.text.left(offset));
    return std::min<qreal>(run.rect.left() + x, run.rect.right() + 1);
}

TextPosition HtmlDocument::runEnd(int run) const {
    const auto& all = runs();
    if (run < 0 || run >= int(all.size())) return {};
    return {run, int(all[size_t(run)].text.size())};
}

TextPosition HtmlDocument::positionAt(QPointF point) const {
    const auto& runs = this->runs();
    if (runs.empty()) return {};
    // Runs on the line under the point: the one under it, else the nearest on that line.
    int best = -1;
    qreal bestDistance = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const QRect& r = runs[i].rect;
        if (point.y() < r.top() || point.y() >= r.top() + std::max(1, r.height())) continue;
        qreal distance = 0;
        if (point.x() < r.left()) distance = r.left() - point.x();
        else if (point.x() > r.right() + 1) distance = point.x() - (r.right() + 1);
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    if (best < 0) {
        // Between lines: the start of the first run below the point, else the end of the text.
        int below = -1;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].rect.top() > point.y() &&
                (below < 0 || runs[i].rect.top() < runs[size_t(below)].rect.top() ||
                 (runs[i].rect.top() == runs[size_t(below)].rect.top() && int(i) < below))) {
                below = int(i);
            }
        }
        return below >= 0 ? TextPosition{below, 0} : runEnd(int(runs.size()) - 1);
    }
    const TextRun& run = runs[size_t(best)];
    if (point.x() <= run.rect.left()) return {best, 0};
    if (point.x() > run.rect.right()) return runEnd(best);
    // The grapheme boundary nearest to the point.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run.text);
    int previous = 0;
    qreal previousX = run.rect.left();
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        const qreal x = offsetX(run, int(next));
        if (x >= point.x()) return {best, (point.x() - previousX < x - point.x()) ? previous : int(next)};
        previous = int(next);
        previousX = x;
    }
    return runEnd(best);
}

QString HtmlDocument::textBetween(TextPosition from, TextPosition to) const {
    if (to < from) std::swap(from, to);
    const auto& runs = this->runs();
    if (!from.isValid() || from.run >= int(runs.size())) return {};
    to.run = std::min(to.run, int(runs.size()) - 1);
    QString out;
    const TextRun* previous = nullptr;
    for (int i = from.run; i <= to.run; ++i) {
        const TextRun& run = runs[size_t(i)];
        const int start = i == from.run ? std::clamp(from.offset, 0, int(run.text.size())) : 0;
        const int end = i == to.run ? std::clamp(to.offset, 0, int(run.text.size())) : int(run.text.size());
        if (previous) {
            const bool newLine = run.rect.top() >= previous->rect.bottom() || run.rect.bottom() <= previous->rect.top();
            if (newLine) {
                while (out.endsWith(QLatin1Char(' '))) out.chop(1);
                out += QLatin1Char('\n');
            } else if (run.rect.left() > previous->rect.right() + 1 && !out.endsWith(QLatin1Char(' ')) &&
                       !previous->space && !run.space) {
                out += QLatin1Char(' ');
            }
        }
        if (end > start) {
            if (run.space) {
                if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && !out.endsWith(QLatin1Char('\n')))
                    out += QLatin1Char(' ');
            } else {
                out += run.text.mid(start, end - start);
            }
        }
        previous = &run;
    }
    return out.trimmed();
}

QList<QRectF> HtmlDocument::rectsBetween(TextPosition from, TextPosition to, const QRectF& within) const {
    if (to < from) std::swap(from, to);
    QList<QRectF> rects;
    const auto& runs = this->runs();
    if (!from.isValid() || from.run >= int(runs.size()) || from == to) return rects;
    to.run = std::min(to.run, int(runs.size()) - 1);
    for (int i = from.run; i <= to.run; ++i) {
        const TextRun& run = runs[size_t(i)];
        if (!within.isEmpty() && !within.intersects(QRectF(run.rect).adjusted(0, 0, 1, 1))) continue;
        const int start = i == from.run ? from.offset : 0;
        const int end = i == to.run ? to.offset : int(run.text.size());
        if (end <= start && !(run.space && i != to.run)) continue;
        // Whole runs need no measuring.
        const qreal left = start == 0 ? run.rect.left() : offsetX(run, start);
        const qreal right = end >= run.text.size() ? run.rect.right() + 1 : offsetX(run, end);
        QRectF rect(QPointF(left, run.rect.top()), QPointF(right, run.rect.top() + run.rect.height()));
        if (!rects.isEmpty()) {
            QRectF& last = rects.last();
            const bool sameLine = rect.top() < last.bottom() && rect.bottom() > last.top();
            if (sameLine && rect.left() >= last.left() && rect.left() - last.right() < 40) {
                last = last.united(rect);
                continue;
            }
        }
        if (rect.width() > 0) rects.append(rect);
    }
    return rects;
}

}  // namespace zilo::mail::html
