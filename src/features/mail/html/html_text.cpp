/*
 * Walks a laid-out litehtml tree in two ways and answers questions of place on what the second
 * walk gathered. One walk feeds a writer that holds blanks and block breaks back until more text
 * follows, so they can merge. The other flattens the tree, in tree order, into runs and links,
 * where a run refers to its link by index. The HtmlDocument methods then read those lists: a text
 * position is a run's index with an offset into its text, so the order of the runs is also the
 * order of selected and copied text.
 */
#include "features/mail/html/html_text.h"

#include "features/mail/html/html_engine_host.h"

// (after litehtml.h, which the engine's other headers need first)
#include <litehtml/el_text.h>

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zilo::mail::html {

namespace {

// Builds readable text: collapses blanks, keeps at most one empty line between blocks.
class PlainTextWriter {
public:
    void text(const QString& piece) {
        QString clean;
        clean.reserve(piece.size());
        for (const QChar c : piece) {
            if (!isInvisibleFiller(c.unicode())) clean.append(c);
        }
        // Returning before flush() keeps a waiting blank or break waiting: a piece of nothing but
        // filler must not use it up.
        if (clean.isEmpty()) return;
        flush();
        out_ += clean;
    }
    void space() {
        // Ignored at the start and while a break waits, so a blank between two blocks does not
        // indent the second.
        if (!out_.isEmpty() && newlines_ == 0) space_ = true;
    }
    void newline(int count = 1) {
        if (out_.isEmpty()) return;
        space_ = false;
        // Requests merge by the larger, not the sum: 2 from a closing paragraph and 1 from the
        // block around it give 2 line feeds, one empty line.
        newlines_ = std::max(newlines_, count);
    }
    // A line break that does not merge with others (<br>, preformatted text).
    void hardNewline() {
        space_ = false;
        // A waiting block break is written before this one, not merged with it: with 1 waiting,
        // two line feeds come out.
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
    // Only one of these two is waiting at a time: newline() clears the blank, and space() does
    // nothing while a break waits.
    int newlines_ = 0;
    bool space_ = false;
};

// The visible text of element and what is under it, with blocks and breaks as line breaks.
void writePlainText(const litehtml::element::ptr& element, PlainTextWriter& writer) {
    if (auto* text = dynamic_cast<litehtml::el_text*>(element.get())) {
        std::string value;
        text->get_text(value);
        if (value == kStrut) return;
        const litehtml::white_space ws = element->get_white_space();
        const bool preserve = ws == litehtml::white_space_pre || ws == litehtml::white_space_pre_wrap ||
                              ws == litehtml::white_space_pre_line;
        // Preserved blanks go out as they are, and a preserved line feed becomes a real break.
        // Other blanks, and a lone carriage return, only ask for one merged space.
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
            // The blanks keep the description apart from its neighbours: "a", an image described
            // as "logo" and "b" give "a logo b".
            writer.space();
            writer.text(alt);
            writer.space();
        }
        return;
    }
    // The tag only chooses between one and two line feeds. Whether there is a break at all depends
    // on the display below, so a paragraph styled inline runs on in its line.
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
    // Asked for again after the children, because inline text may follow directly. Between two
    // neighbouring paragraphs both requests merge into one empty line.
    if (block) writer.newline(paragraph ? 2 : 1);
    if (display == litehtml::display_table_cell) writer.space();
}

// Collects the runs and the links of a laid-out tree.
struct TextCollector {
    // Both lists belong to the caller. Links are passed around as indexes, since the list can grow
    // during the walk and move its elements.
    std::vector<TextRun>& runs;
    std::vector<LinkTarget>& links;

    void addLinkRect(int link, const QRect& rect) {
        if (link < 0 || rect.isEmpty()) return;
        QList<QRect>& rects = links[size_t(link)].rects;
        // Pieces on the same line become one area.
        if (!rects.isEmpty()) {
            QRect& last = rects.last();
            // Only the newest area is compared. Its lines must overlap in height and the piece
            // must start at most 24 past its right edge: with right() at 50, a piece at 74 joins
            // and one at 75 starts a new area. A line that just touches the one above stays
            // separate, so a wrapped link does not cover the text beside it.
            if (rect.top() < last.bottom() && rect.bottom() > last.top() && rect.left() >= last.left() &&
                rect.left() <= last.right() + 24) {
                last = last.united(rect);
                return;
            }
        }
        rects.append(rect);
    }

    // link (-1 for none) and linkPadding come from the nearest enclosing anchor with an address.
    // They are passed by value, so what an anchor sets holds for its descendants and not for the
    // siblings after it.
    void collect(const litehtml::element::ptr& element, int link, const litehtml::margins& linkPadding) {
        if (auto* text = dynamic_cast<litehtml::el_text*>(element.get())) {
            std::string value;
            text->get_text(value);
            if (value.empty() || value == kStrut) return;
            const litehtml::position pos = element->get_placement();
            TextRun run;
            run.space = element->is_white_space();
            // About every other run is one space: those share the literal's static text instead
            // of each holding its own.
            run.text = run.space && value == " " ? QStringLiteral(" ") : QString::fromUtf8(value);
            run.rect = safeRect(pos);
            run.link = link;
            if (auto* font = reinterpret_cast<FontEntry*>(element->get_font())) run.font = font->index;
            // A blank run keeps its link index but adds no area; addLinkRect() bridges the small
            // gaps between words.
            if (link >= 0 && !run.space) {
                // Grown by the anchor's padding, so the padding takes clicks too: text at 100, 40
                // wide, with 8 on both sides gives an area at 92, 56 wide. The sums are made in 64
                // bits, before safeRect() gets them.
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
            // An anchor without an address leaves the link and the padding of the one around it in
            // force.
            if (href && *href) {
                link = int(links.size());
                links.push_back({imageUrl(href), {}});
                padding = element->get_paddings();
                const auto display = element->get_display();
                // An anchor that is not inline has a box of its own, all of which is the link,
                // even where no text stands. An inline one gets its areas from its contents.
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
};

}  // namespace

QString readableText(const litehtml::element::ptr& root) {
    if (!root) return {};
    PlainTextWriter writer;
    writePlainText(root, writer);
    return writer.result();
}

void collectText(const litehtml::element::ptr& root, std::vector<TextRun>& runs, std::vector<LinkTarget>& links) {
    // Cleared before the check for a null root, so the caller is not left with the runs of an
    // earlier tree.
    runs.clear();
    links.clear();
    if (!root) return;
    TextCollector{runs, links}.collect(root, -1, litehtml::margins());
    // Kept as long as the document: without the room left over from growing (up to as much
    // again, a megabyte for a long text).
    runs.shrink_to_fit();
    links.shrink_to_fit();
}

int HtmlDocument::linkAt(QPointF point) const {
    const auto& all = links();
    for (size_t i = 0; i < all.size(); ++i) {
        for (const QRect& rect : all[i].rects) {
            // Edges count as inside, and where areas overlap the lowest index wins, which is the
            // outer one of nested links.
            if (QRectF(rect).contains(point)) return int(i);
        }
    }
    return -1;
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
        // The bottom is exclusive, so a point on the border of two touching lines belongs to the
        // lower. A run without height counts as one pixel high, so that it can still be hit.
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
        // With boundaries at 10 and 18, a point at 13 takes the first (3 against 5); at 14 the
        // distances are equal and the later one is taken.
        if (x >= point.x()) return {best, (point.x() - previousX < x - point.x()) ? previous : int(next)};
        previous = int(next);
        previousX = x;
    }
    return runEnd(best);
}

QString HtmlDocument::textBetween(TextPosition from, TextPosition to) const {
    // A selection dragged backwards arrives with its ends exchanged; the loop needs them in run
    // order.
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
            // Line breaks come from the places of the runs, not from their text: two runs that
            // share no height are on different lines.
            const bool newLine = run.rect.top() >= previous->rect.bottom() || run.rect.bottom() <= previous->rect.top();
            if (newLine) {
                while (out.endsWith(QLatin1Char(' '))) out.chop(1);
                out += QLatin1Char('\n');
            } else if (run.rect.left() > previous->rect.right() + 1 && !out.endsWith(QLatin1Char(' ')) &&
                       !previous->space && !run.space) {
                // Pieces set apart by layout alone, such as table cells, have no blank run between
                // them: with right() at 49, a run at 50 adjoins and one at 51 gets a space.
                out += QLatin1Char(' ');
            }
        }
        if (end > start) {
            if (run.space) {
                // Blank runs shrink to one space, and to none at the start, after a space or after
                // a line break.
                if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && !out.endsWith(QLatin1Char('\n')))
                    out += QLatin1Char(' ');
            } else {
                out += run.text.mid(start, end - start);
            }
        }
        // Set for runs that added no text as well, so each run is compared with its direct
        // neighbour in the list.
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
        // An empty within means no limit. The extra pixel lets a run of no width or height pass,
        // which intersects() would otherwise reject.
        if (!within.isEmpty() && !within.intersects(QRectF(run.rect).adjusted(0, 0, 1, 1))) continue;
        const int start = i == from.run ? from.offset : 0;
        const int end = i == to.run ? to.offset : int(run.text.size());
        if (end <= start && !(run.space && i != to.run)) continue;
        // Whole runs need no measuring.
        const qreal left = start == 0 ? run.rect.left() : offsetX(run, start);
        // The 1 turns the last pixel into the outer edge: a run at 10, 5 wide, has right() 14 and
        // ends at 15.
        const qreal right = end >= run.text.size() ? run.rect.right() + 1 : offsetX(run, end);
        QRectF rect(QPointF(left, run.rect.top()), QPointF(right, run.rect.top() + run.rect.height()));
        if (!rects.isEmpty()) {
            QRectF& last = rects.last();
            const bool sameLine = rect.top() < last.bottom() && rect.bottom() > last.top();
            // Gaps under 40 on one line are filled, so words get one continuous area: with the
            // last area ending at 100, a run at 139 joins it and one at 140 starts another.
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
