/*
 * Connects the layout engine to Qt: while a message is laid out the engine asks here for fonts,
 * word widths, image sizes and pieces of text, and while it is painted it hands back boxes,
 * borders, markers and words to draw. A font handle is a pointer to a FontEntry, so the entry that
 * measured a word also paints it. The drawing calls get their QPainter as an integer handle,
 * whereas set_clip and del_clip work on `painter` and must come in pairs, counted by `clipDepth`.
 * Image addresses pass through imageUrl before they are requested, measured or painted, so the
 * three steps agree on the name.
 */
#include "features/mail/html/html_engine_host.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace zilo::mail::html {

namespace {

QColor toQColor(const litehtml::web_color& c) { return QColor(c.red, c.green, c.blue, c.alpha); }

// Characters that are a break opportunity on their own (ideographic scripts break between any
// two characters).
bool breaksAround(char32_t c) {
    // Hangul syllables (0xAC00 onwards) are in none of these ranges, so Korean text stays in words
    // and breaks at its spaces. Full-width and half-width forms (0xFF00 to 0xFFEF) do count as
    // breaks.
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Characters after which a long token (a URL, a path) may break.
bool breaksAfter(char32_t c) {
    // split_text asks this only for tokens over its length limit, so an ordinary hyphenated word
    // is not cut here.
    switch (c) {
    case '/': case '?': case '&': case '=': case '-': case '.': case '_': case ',': case ';': case ':':
    case '#': case '@': case '+': case '~': case '%': case '|': case '\\':
        return true;
    default:
        return false;
    }
}

}  // namespace

// Tabs and line breaks go even from the middle of the address, as in browsers, because a long
// attribute may be wrapped over lines: " pic\n1.png " becomes "pic1.png". Spaces inside are kept,
// and null gives an empty string.
QString imageUrl(const char* src) {
    QString url = QString::fromUtf8(src ? src : "").trimmed();
    url.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return url;
}

// The 64-bit parameters let callers add coordinates before the range is cut. With each value held
// to 100 million, x + width is at most 200 million, well inside an int. A negative width or height
// becomes 0, which makes the rectangle empty rather than inverted.
QRect safeRect(qint64 x, qint64 y, qint64 width, qint64 height) {
    constexpr qint64 limit = 100'000'000;
    return QRect(int(std::clamp(x, -limit, limit)), int(std::clamp(y, -limit, limit)),
                 int(std::clamp<qint64>(width, 0, limit)), int(std::clamp<qint64>(height, 0, limit)));
}

QRect safeRect(const litehtml::position& pos) { return safeRect(pos.x, pos.y, pos.width, pos.height); }

// The comparison is case-sensitive, so `tag` must be spelled as the engine stores it. An element
// without a tag name matches nothing.
bool isTag(const litehtml::element& element, const char* tag) {
    const char* name = element.get_tagName();
    return name && std::strcmp(name, tag) == 0;
}

// In order: zero-width space, non-joiner and joiner, word joiner, zero-width no-break space,
// combining grapheme joiner and soft hyphen.
bool isInvisibleFiller(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || c == 0x034F || c == 0x00AD;
}

// The base entry is shared by other text, so the spacing is set on a copy of its font, and
// fontEntry finds or makes a separate entry for it. That entry has its own width cache, which
// keeps spaced and unspaced widths of the same word apart.
litehtml::uint_ptr EngineHost::spacedFont(litehtml::uint_ptr handle, int spacing) {
    auto* base = reinterpret_cast<FontEntry*>(handle);
    if (!base || spacing == 0) return handle;
    QFont font = base->font;
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return reinterpret_cast<litehtml::uint_ptr>(fontEntry(font, base->decorated));
}

// Turns a CSS font-family list into families Qt can use, in the order asked for. Names that are
// not installed are dropped, so lists differing only in missing faces give the same font. For
// example, "Missing, Arial, sans-serif" with Arial installed gives Arial and then
// style.fontFamily.
QStringList EngineHost::familiesFor(const char* faceName) const {
    // The installed families, looked up once: a message can name thousands of faces.
    static const QSet<QString> installed = [] {
        QSet<QString> names;
        for (const QString& family : QFontDatabase::families()) names.insert(family.toLower());
        return names;
    }();
    // Both sides are lower case because CSS family names match without regard to case. The set is
    // filled on the first call, so families installed later are not seen.
    auto available = [](const QString& family) { return installed.contains(family.toLower()); };
    QStringList families;
    const QStringList requested = QString::fromUtf8(faceName ? faceName : "").split(QLatin1Char(','));
    for (QString name : requested) {
        name = name.trimmed();
        // The length test keeps a lone quote from being taken for a pair. A name that is nothing
        // but two quotes becomes empty and is skipped.
        if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')))
            name = name.mid(1, name.size() - 2).trimmed();
        if (name.isEmpty()) continue;
        const QString key = name.toLower();
        // Tested before the check for installed families, so these names lead to the substitutes
        // even where the named face exists. The first installed one is taken, followed by the
        // system's fixed-width font as a fallback.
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
    // The last resort, so text whose faces are all missing still has a family. If a generic name
    // already added it, removeDuplicates keeps the first occurrence and with it the position the
    // message asked for.
    families << style.fontFamily;
    families.removeDuplicates();
    return families;
}

// The document's entry for a font, made on first use. Faces that are not installed resolve to
// the same font: one entry for all of them. And a message cannot make more than a few hundred
// distinct fonts (each costs a font engine).
FontEntry* EngineHost::fontEntry(const QFont& font, bool decorated) {
    // The spacing is part of the key because it changes every width: a font with 2 pixels of
    // spacing gets "/spaced 2" appended and so an entry of its own.
    QString key = font.key();
    if (font.letterSpacing() != 0) key += QStringLiteral("/spaced %1").arg(font.letterSpacing());
    FontEntry* entry = fontsByKey.value(key);
    // Once the limit is reached, a new font is answered with the first entry made. Measuring and
    // painting still use one entry, so words keep to the room they were given.
    if (!entry && fonts.size() >= maxFonts) entry = fonts.front().get();
    if (!entry) {
        auto made = std::make_unique<FontEntry>();
        made->font = font;
        made->metrics = QFontMetricsF(font);
        // The engine lays out in whole pixels, so ascent and descent are rounded separately and
        // the line height is their sum: 14.8 and 3.9 become 15 and 4, giving a height of 19.
        // draw_text relies on the same rounded descent to find the baseline.
        made->ascent = qRound(made->metrics.ascent());
        made->descent = qRound(made->metrics.descent());
        made->xHeight = qRound(made->metrics.xHeight());
        made->decorated = decorated;
        // The entry's position in `fonts`, which is why it is read before the entry is added.
        made->index = int(fonts.size());
        // The handles given to the engine are these raw pointers. Each entry is allocated on its
        // own, so its address does not change when `fonts` grows.
        entry = made.get();
        fonts.push_back(std::move(made));
        fontsByKey.insert(key, entry);
    }
    return entry;
}

litehtml::uint_ptr EngineHost::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                           litehtml::font_style italic, unsigned int decoration,
                                           litehtml::font_metrics* fm) {
    QFont font;
    font.setFamilies(familiesFor(faceName));
    // Qt rejects a pixel size of zero or less, which a style can ask for, and the upper limit
    // keeps one declaration from demanding enormous glyphs.
    font.setPixelSize(std::clamp(size, 1, 512));
    // Qt's weights follow the CSS scale, 400 being normal and 700 bold, so the number needs no
    // conversion once it is in range.
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    font.setItalic(italic == litehtml::fontStyleItalic);
    // The lines belong to the font itself, so draw_text gets them painted along with the
    // characters and draws none of its own.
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

// Several create_font calls can return the same entry, so freeing it for one of them would leave
// the others with a dangling handle.
void EngineHost::delete_font(litehtml::uint_ptr) {
    // Fonts live as long as the document's runs refer to them; freed with the document.
}

// Layout measures the same words again and again, so each entry remembers the widths of its texts.
// After 20,000 texts nothing more is stored, which bounds the memory, and further texts are
// measured on each call.
int EngineHost::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
    auto* font = reinterpret_cast<FontEntry*>(handle);
    if (!font || !text || !*text) return 0;
    const QString value = QString::fromUtf8(text);
    auto cached = font->widths.constFind(value);
    if (cached != font->widths.constEnd()) return *cached;
    const int width = qRound(font->metrics.horizontalAdvance(value));
    if (font->widths.size() < 20000) font->widths.insert(value, width);
    return width;
}

void EngineHost::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                           litehtml::web_color color, const litehtml::position& pos) {
    auto* p = reinterpret_cast<QPainter*>(hdc);
    auto* font = reinterpret_cast<FontEntry*>(handle);
    // kStrut is measured like other text, so it takes up room in a line, but it is never painted.
    if (!p || !font || !text || !*text || std::strcmp(text, kStrut) == 0) return;
    p->setFont(font->font);
    p->setPen(toQColor(color));
    // Qt draws from the baseline, while the engine gives the text's box. The baseline lies one
    // descent above the bottom: a box at y 100 with height 19 and descent 4 puts it at 115.
    p->drawText(QPointF(pos.x, pos.y + pos.height - font->descent), QString::fromUtf8(text));
}

void EngineHost::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* p = reinterpret_cast<QPainter*>(hdc);
    if (!p) return;
    const QRectF box(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
    if (!marker.image.empty() && images) {
        const QImage image = images->image(imageUrl(marker.image.c_str()));
        // A null image falls through to the marker shapes, so the item still gets its marker.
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
        // A one-pixel pen paints half a pixel on either side of its path. Moving the path in by
        // half a pixel keeps the ring inside the box.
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
            // The number is aligned to the right edge of the marker box, so 9. and 10. end at the
            // same place beside their items.
            const qreal w = font->metrics.horizontalAdvance(number);
            p->drawText(QPointF(box.right() - w, box.bottom()), number);
        }
        break;
    }
    }
    p->restore();
}

void EngineHost::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool redraw_on_ready) {
    if (!images) return;
    const QString url = imageUrl(src);
    // The engine asks for a redraw only when the element's size is fixed by its style;
    // otherwise the image's own size changes the layout.
    if (!url.isEmpty()) images->requestImage(url, !redraw_on_ready);
}

void EngineHost::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) {
    // Set first, so every early return reports an image of no size instead of whatever the caller
    // had in `sz`.
    sz.width = sz.height = 0;
    if (!images) return;
    const QSize size = images->imageSize(imageUrl(src));
    if (size.isEmpty()) return;
    // Each side is limited by itself, so an image beyond the limit loses its proportions: 200,000
    // by 100 is reported as 100,000 by 100.
    sz.width = std::min(size.width(), 100000);
    sz.height = std::min(size.height(), 100000);
}

// Builds the outline clockwise from the top left corner. Square boxes take the short way through
// addRect, and draw_background depends on that to tell them from rounded ones.
QPainterPath EngineHost::roundedPath(const litehtml::position& box, const litehtml::border_radiuses& r) {
    QPainterPath path;
    const QRectF rect(box.x, box.y, box.width, box.height);
    if (r.top_left_x <= 0 && r.top_right_x <= 0 && r.bottom_left_x <= 0 && r.bottom_right_x <= 0) {
        path.addRect(rect);
        return path;
    }
    // No radius may pass half the box, or the curves of neighbouring corners would overlap: a
    // radius of 50 on a box 20 wide becomes 10.
    auto radius = [&](int x, int y) {
        return QSizeF(std::min<qreal>(x, rect.width() / 2), std::min<qreal>(y, rect.height() / 2));
    };
    const QSizeF tl = radius(r.top_left_x, r.top_left_y), tr = radius(r.top_right_x, r.top_right_y);
    const QSizeF br = radius(r.bottom_right_x, r.bottom_right_y), bl = radius(r.bottom_left_x, r.bottom_left_y);
    path.moveTo(rect.left() + tl.width(), rect.top());
    path.lineTo(rect.right() - tr.width(), rect.top());
    // arcTo takes the box of the whole ellipse, hence twice the radius, and counts degrees
    // anticlockwise from three o'clock. Starting at 90 and sweeping -90 therefore goes clockwise
    // from the top to the right side; the other corners start at 0, 270 and 180.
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

void EngineHost::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* p = reinterpret_cast<QPainter*>(hdc);
    if (!p) return;
    const QRect clipBox = safeRect(bg.clip_box);
    // Leaving before save() keeps the painter's saved states balanced.
    if (clipBox.isEmpty()) return;
    p->save();
    const QPainterPath border = roundedPath(bg.border_box, bg.border_radius);
    // A plain rectangle is five path elements, one move and four lines. Curves add more, so a
    // count above five means a rounded corner.
    const bool rounded = border.elementCount() > 5;
    if (rounded) {
        p->setRenderHint(QPainter::Antialiasing);
        // The clip makes the background image follow the rounded corners too. IntersectClip
        // narrows the clip already in force, so the limits set through set_clip still hold.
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

void EngineHost::drawImage(QPainter* p, const QImage& image, const litehtml::background_paint& bg, const QRect& clip) {
    // The size the engine worked out counts only when both sides are positive; otherwise the
    // image's own size is used.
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
    // The brush below repeats in both directions, so the area decides where tiles show: the whole
    // clip, or for one direction a band one tile high or wide, placed at the origin.
    QRectF area = clip;
    if (bg.repeat == litehtml::background_repeat_repeat_x) {
        area = QRectF(clip.left(), origin.y(), clip.width(), size.height());
    } else if (bg.repeat == litehtml::background_repeat_repeat_y) {
        area = QRectF(origin.x(), clip.top(), size.width(), clip.height());
    }
    QBrush brush(image);
    QTransform transform;
    // Image points are scaled first and then moved, so the origin itself is not scaled. A
    // 200-pixel image shown at 100 gets the factor 0.5, and tiles repeat every 100 pixels on both
    // sides of the origin, even if that lies outside the clip.
    transform.translate(origin.x(), origin.y());
    transform.scale(size.width() / image.width(), size.height() / image.height());
    brush.setTransform(transform);
    p->fillRect(area, brush);
}

// Paints one side of a border. `shape` is the side's filled area and `middle` the line along its
// centre, used for dots and dashes. It changes pen and brush without restoring them, which
// draw_borders does after the last side.
void EngineHost::drawSide(QPainter* p, const QPolygonF& shape, const QLineF& middle, const litehtml::border& side,
                          bool topOrLeft) {
    if (side.width <= 0 || side.style == litehtml::border_style_none || side.style == litehtml::border_style_hidden)
        return;
    QColor color = toQColor(side.color);
    switch (side.style) {
    // The raised or sunken look comes from light falling from the top left: inset lightens the
    // bottom and right sides, outset the top and left. Groove and ridge are painted with the same
    // single shade per side.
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
        // Qt measures dots and dashes in pen widths, so the pattern grows with the border. The
        // flat cap stops the line at the corners instead of running past them.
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

void EngineHost::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                              bool) {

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
    // Four equal solid sides with rounded corners are filled as one ring, the outer outline less
    // the inner one, so no seams show where the sides meet.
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
        // The inner curve is smaller by the border's width, which keeps the ring equally thick
        // round the corner: radius 8 with a 2-pixel border leaves 6 inside.
        innerRadius -= widths;
        // When the border uses up the box, as 5 pixels on each side of a box 10 wide, there is no
        // inside to cut out and the whole outline is filled.
        if (inner.width > 0 && inner.height > 0) outer = outer.subtracted(roundedPath(inner, innerRadius));
        p->fillPath(outer, toQColor(t.color));
        p->restore();
        return;
    }
    const qreal x = pos.x, y = pos.y, w = pos.width, h = pos.height;
    const qreal lw = borders.left.width, rw = borders.right.width, tw = borders.top.width, bw = borders.bottom.width;
    // Each side is a trapezoid whose inner edge is shortened by its neighbours' widths, so the
    // sides meet on a diagonal. For a box 100 wide at 0,0 with left 4, right 2 and top 3, the top
    // side runs (0,0), (100,0), (98,3), (4,3), and its centre line lies at y 1.5.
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

// The engine's container interface demands these four callbacks. They are empty, so titles, link
// elements, clicks and cursor changes reported by the engine have no effect here.
void EngineHost::set_caption(const litehtml::tchar_t*) {}

void EngineHost::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void EngineHost::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}

void EngineHost::set_cursor(const litehtml::tchar_t*) {}

void EngineHost::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    QString value = QString::fromUtf8(text);
    switch (tt) {
    case litehtml::text_transform_uppercase:
        value = value.toUpper();
        break;
    case litehtml::text_transform_lowercase:
        value = value.toLower();
        break;
    case litehtml::text_transform_capitalize:
        // Only the first character of the text handed over changes, so a text of several words
        // would get one capital.
        if (!value.isEmpty()) value[0] = value[0].toUpper();
        break;
    case litehtml::text_transform_none:
        // Returns before the assignment below, so the engine's text stays exactly as it was.
        return;
    }
    text = value.toStdString();
}

// Style sheets from elsewhere are never fetched: the text stays empty.
void EngineHost::import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) {}

// The engine sets clips while it paints without handing over the painter: the one painting
// now is kept in `painter`.
void EngineHost::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool valid_x,
                          bool valid_y) {
    if (!painter) return;
    // Every clip saves the painter's state, and del_clip restores it, which brings back the clip
    // that was in force before.
    painter->save();
    ++clipDepth;
    // Stands for no limit on an axis the engine does not want clipped: the rectangle then runs
    // from -10 million to +10 million. Rounded corners are applied only when both axes are
    // clipped.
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

void EngineHost::del_clip() {
    // Without an open clip there is nothing of ours to restore, and a further restore() would undo
    // a state saved by someone else.
    if (!painter || clipDepth <= 0) return;
    --clipDepth;
    painter->restore();
}

void EngineHost::get_client_rect(litehtml::position& client) const {
    // The message is laid out as one column of unlimited height: no window height exists,
    // so nothing can be stretched to one.
    client = litehtml::position(0, 0, width, 0);
}

std::shared_ptr<litehtml::element> EngineHost::create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                              const std::shared_ptr<litehtml::document>& document) {
    return createElement(tag, document);
}

void EngineHost::get_media_features(litehtml::media_features& media) const {
    // Both widths are the layout width, so a message's media queries answer to its column and not
    // to the monitor: at a width of 500, a rule for max-width 600px applies. At a resolution of
    // 96, one CSS pixel is one layout pixel.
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

void EngineHost::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    // Fixed values, so a message is laid out the same whatever the system's locale.
    language = "en";
    culture = "";
}

// Words for line breaking: white space separates them; ideographic characters and
// zero-width spaces are break opportunities; a very long token (a URL, a path) is cut into
// pieces after its punctuation (or every few characters) so that it can wrap instead of
// running out of the column.
void EngineHost::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                            const std::function<void(const litehtml::tchar_t*)>& on_space) {
    // Tokens of up to 30 characters stay whole. A longer one is cut after punctuation once a piece
    // has 4 characters, or at 16 without any: "abcdefghij/klmnopqrstuvwxyzabcdefgh" (35) gives
    // pieces of 11, 16 and 8. The minimum of 4 keeps a run of slashes from becoming a piece for
    // each slash.
    constexpr int longToken = 30;
    constexpr int piece = 16;
    std::u32string word;
    auto emitWord = [&](const std::u32string& value) {
        // The bytes live only until on_word returns, so the callback must not keep the pointer.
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
    // Working in whole code points keeps a character that needs two UTF-16 units, such as an
    // emoji, from being cut in half, and counts it as one towards the limits.
    const QList<uint> codes = QString::fromUtf8(text ? text : "").toUcs4();
    for (const uint code : codes) {
        const char32_t c = char32_t(code);
        // Each white space character is reported by itself and unchanged, so a newline can still
        // be told from a space. A no-break space is not in the list and stays inside its word,
        // which holds that word together.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            flush();
            const char space[2] = {char(c), 0};
            on_space(space);
        } else if (c == 0x200B) {
            // Ends the word without calling on_space: the line may break here, but no gap appears,
            // and the character itself is dropped.
            flush();
        } else if (breaksAround(c)) {
            // The word collected so far goes out first, so Latin letters before an ideograph keep
            // their place.
            flush();
            emitWord(std::u32string(1, c));
        } else {
            word.push_back(c);
        }
    }
    // Text rarely ends in white space, so the last word is still waiting here.
    flush();
}

}  // namespace zilo::mail::html
