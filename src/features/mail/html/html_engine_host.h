#pragma once
// The engine's drawing host for one document: the container litehtml calls while it parses, lays
// out and paints a message. It makes and measures fonts (Qt's font classes, usable on the layout
// worker), draws text, backgrounds, borders, images and list markers with the painter given to
// paint(), keeps the engine's clips, breaks text into words, answers the media features and
// makes our own element classes (html_elements.h). It loads nothing: images come from the
// document's ImageSource, style sheets are never fetched, and there is no base URL.

#include "features/mail/html/html_document.h"
#include "features/mail/html/html_elements.h"

#include <litehtml/litehtml.h>

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace zilo::mail::html {

// The strut put in front of a line break that stands on an otherwise empty line, so that the line
// keeps its height as in browsers (see fixBreaks).
constexpr char kStrut[] = "\u200B";

// The URL of an image or link as the message writes it (surrounding blanks and embedded tabs and
// line breaks are not part of it).
QString imageUrl(const char* src);
// Places from the engine can lie far out for odd markup (INT_MIN has been seen): rectangles are
// made from them within a range where their arithmetic cannot overflow.
QRect safeRect(qint64 x, qint64 y, qint64 width, qint64 height);
QRect safeRect(const litehtml::position& pos);
bool isTag(const litehtml::element& element, const char* tag);
// Zero-width and other invisible characters that carry no text.
bool isInvisibleFiller(char32_t c);

// A font made for the engine: the handle it gets is the entry's address.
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

class EngineHost : public litehtml::document_container, public ElementContext {
public:
    ImageSource* images = nullptr;
    BaseStyle style;
    bool quirks = false;
    int width = 0;  // the layout width
    QByteArray defaultFontName;
    // The fonts made so far, in order of making (a run's font is its index here).
    std::vector<std::unique_ptr<FontEntry>> fonts;
    QHash<QString, FontEntry*> fontsByKey;
    static constexpr size_t maxFonts = 256;
    // The painter of the paint() under way (the engine sets clips without handing it over).
    QPainter* painter = nullptr;
    int clipDepth = 0;

    void clearFonts() {
        fonts.clear();
        fontsByKey.clear();
    }

    bool quirksMode() const override { return quirks; }
    litehtml::uint_ptr spacedFont(litehtml::uint_ptr handle, int spacing) override;
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override { return qRound(pt * 96.0 / 72.0); }
    int get_default_font_size() const override { return std::clamp(style.fontPixelSize, 1, 512); }
    const litehtml::tchar_t* get_default_font_name() const override { return defaultFontName.constData(); }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                      bool) override;
    void set_caption(const litehtml::tchar_t*) override;
    void set_base_url(const litehtml::tchar_t*) override {}  // no base: relative URLs lead nowhere
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override;
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override;
    void set_cursor(const litehtml::tchar_t*) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>& document) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;

private:
    // The families to try for a CSS font-family list: the installed ones it names, generic
    // families mapped to installed ones, the base style's family last.
    QStringList familiesFor(const char* faceName) const;
    FontEntry* fontEntry(const QFont& font, bool decorated);
    static QPainterPath roundedPath(const litehtml::position& box, const litehtml::border_radiuses& r);
    static void drawImage(QPainter* p, const QImage& image, const litehtml::background_paint& bg, const QRect& clip);
    static void drawSide(QPainter* p, const QPolygonF& shape, const QLineF& middle, const litehtml::border& side,
                         bool topOrLeft);
};

}  // namespace zilo::mail::html
