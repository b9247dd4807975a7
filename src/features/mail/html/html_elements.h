#pragma once
// Elements of our own for the layout engine, where its built-in ones miss presentational HTML that
// mail relies on, or trust numbers they should not:
//  - table cells take the table's cellpadding, their height attribute and a border when the table
//    has one; colspan and rowspan are clamped to what browsers accept (a zero or negative span
//    would index outside the engine's table grid, a huge one would allocate without limit);
//  - tables take background, height and border attributes, and tables and divs are centred inside
//    a cell, div or row whose align attribute says center (as browsers do for legacy alignment);
//  - body takes bgcolor, text and background; font takes size, face and color as browsers read them;
//  - without a doctype, paragraphs, headings, lists and quotes at the top or bottom of the body or
//    a table cell lose their default margin there, as in browsers (see ElementContext).
// Attribute values such as align are matched without regard to letter case.

// The engine's headers need html.h first.
#include <litehtml/html.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>
// (keep the order)
#include <litehtml/el_anchor.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>
#include <litehtml/table.h>
#include <litehtml/document.h>

namespace zilo::mail::html {

// What the elements need to know about the document they are in; the document's container
// implements it.
class ElementContext {
public:
    // The message has no doctype: as browsers do then, the default margins of the first and last
    // paragraph-like elements in the body and in table cells are dropped.
    virtual bool quirksMode() const = 0;
    // The engine's font `font` with `spacing` pixels added after every character (CSS
    // letter-spacing, which the engine does not know), as a font handle of the document.
    virtual litehtml::uint_ptr spacedFont(litehtml::uint_ptr font, int spacing) = 0;

protected:
    ~ElementContext() = default;
};

// The element's letter-spacing in whole pixels: 0 for "normal", lengths in px, pt, em and the
// like, at most 100 either way.
int letterSpacing(const litehtml::html_tag& element, int fontSize);

// Inherited style properties answered from the parent once per property. The engine asks an
// element for an inherited property by walking up to the root, one map lookup per ancestor, and
// it asks for every inherited property of every element and word: in a newsletter of tables
// nested a dozen deep that walking is a large share of building the document. Styles are
// complete, parent before child, before any is asked for, and they do not change afterwards (a
// change of width that needs other styles parses the message again), so an answer once found
// stays right. Keyed by the name's address: the engine passes its own string constants.
// Background properties, which table cells take from their row, go to the engine as before.
template <class Base>
class InheritedStyleCache : public Base {
public:
    using Base::Base;
    const char* get_style_property(const char* name, bool inherited, const char* def = nullptr) const override {
        if (!inherited || !name || std::strstr(name, "background")) return Base::get_style_property(name, inherited, def);
        const char* own = this->m_style.get_property(name);
        if (own && litehtml::t_strcasecmp(own, "inherit") != 0) return own;
        for (const auto& [key, value] : fromParent_) {
            if (key == name) return value ? value : def;
        }
        const litehtml::element::ptr parent = this->parent();
        const char* value = parent ? parent->get_style_property(name, true, nullptr) : nullptr;
        fromParent_.emplace_back(name, value);
        return value ? value : def;
    }

private:
    mutable std::vector<std::pair<const char*, const char*>> fromParent_;
};

// letter-spacing, which the engine ignores: the element's font becomes one that spaces its
// characters. Text takes its font from its element, so words and the spaces between them are
// measured and drawn spaced, as in browsers.
template <class Base>
class SpacedLetters : public Base {
public:
    using Base::Base;
    void init_font() override {
        Base::init_font();
        const int spacing = letterSpacing(*this, this->m_font_size);
        if (spacing == 0 || !this->m_font) return;
        const auto document = this->get_document();
        auto* context = document ? dynamic_cast<ElementContext*>(document->container()) : nullptr;
        if (context) this->m_font = context->spacedFont(this->m_font, spacing);
    }
};

// What every element we create adds to the engine's own: the style cache and letter-spacing.
template <class Base>
using Element = SpacedLetters<InheritedStyleCache<Base>>;

// The element the engine should create for a tag, or nullptr for its own.
std::shared_ptr<litehtml::element> createElement(const char* tag, const std::shared_ptr<litehtml::document>& doc);

class CellElement : public Element<litehtml::el_td> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

class RowElement : public Element<litehtml::el_tr> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

class TableElement : public Element<litehtml::el_table> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
    // The width the table asks of its container: the engine answers the width of its columns'
    // unwrapped content even when it was offered less and laid itself out narrower. A cell
    // holding the table then claims that width as its narrowest, and a 600-pixel newsletter
    // whose two-column row is a few pixels too wide grows by the whole length of its
    // paragraphs. Offered less, the table answers the width it took.
    //
    // And its spare width shared as browsers share it. The engine shares the spare width of a
    // table among its auto-width columns by how much each could still grow (its widest content
    // less its narrowest). Once every auto column already has its widest content, that weight is
    // zero for columns whose content cannot wrap (a product image with a caption, a button), and
    // the engine then gives all of it to one column: two equal product cards in a 100% table come
    // out as a narrow card and a wide one. Browsers share it in proportion to the columns' widest
    // content, which keeps equal columns equal: when the engine's result differs from that, the
    // table is laid out a second time with those widths.
    int render(int x, int y, int max_width, bool second_pass = false) override;

private:
    // The auto columns' widths (column, width) when the spare width should have been shared in
    // proportion to their content; empty when the engine's widths stand.
    static std::vector<std::pair<int, int>> sharedSpareWidths(litehtml::table_grid& grid);
};

class DivElement : public Element<litehtml::el_div> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

class ParagraphElement : public Element<litehtml::el_para> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

// Headings, lists, quotes and preformatted text: elements with default margins.
class MarginBlockElement : public Element<litehtml::html_tag> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

// <font> read as browsers read it. size: 1 to 7, or "+n" and "-n" relative to 3, clamped to 1..7,
// giving the keyword sizes x-small, small, medium, large, x-large, xx-large and xxx-large (three
// times the default size); a value without digits sets nothing. face: the font family. color: a
// colour, with or without its "#". The engine's own element reads "-1" and "+1" as size 1
// (x-small: 10 pixels where browsers give 13 and 18), a value without a number as 1 too, and
// 7 as xx-large (32 pixels where browsers give 48).
class FontElement : public Element<litehtml::el_font> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
    // The CSS font-size for a size attribute ("" when it sets none), with default the document's
    // default font size in pixels.
    static std::string cssFontSize(const char* size, int defaultSize);
};

class BodyElement : public Element<litehtml::el_body> {
public:
    using SpacedLetters::SpacedLetters;
    void parse_attributes() override;
};

}  // namespace zilo::mail::html
