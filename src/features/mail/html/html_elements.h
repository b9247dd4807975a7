#pragma once
// Elements of our own for the layout engine, where its built-in ones miss presentational HTML that
// mail relies on, or trust numbers they should not:
//  - table cells take the table's cellpadding, their height attribute and a border when the table
//    has one; colspan and rowspan are clamped to what browsers accept (a zero or negative span
//    would index outside the engine's table grid, a huge one would allocate without limit);
//  - tables take background, height and border attributes, and tables and divs are centred inside
//    a cell, div or row whose align attribute says center (as browsers do for legacy alignment);
//  - body takes bgcolor, text and background;
//  - without a doctype, paragraphs, headings, lists and quotes at the top or bottom of the body or
//    a table cell lose their default margin there, as in browsers (see ElementContext).
// Attribute values such as align are matched without regard to letter case.

// The engine's headers need html.h first.
#include <litehtml/html.h>
// (keep the order)
#include <litehtml/el_body.h>
#include <litehtml/el_div.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_tr.h>
#include <litehtml/document.h>

namespace zilo::mail::html {

// What the elements need to know about the document they are in; the document's container
// implements it.
class ElementContext {
public:
    // The message has no doctype: as browsers do then, the default margins of the first and last
    // paragraph-like elements in the body and in table cells are dropped.
    virtual bool quirksMode() const = 0;

protected:
    ~ElementContext() = default;
};

// The element the engine should create for a tag, or nullptr for its own.
std::shared_ptr<litehtml::element> createElement(const char* tag, const std::shared_ptr<litehtml::document>& doc);

class CellElement : public litehtml::el_td {
public:
    using el_td::el_td;
    void parse_attributes() override;
};

class RowElement : public litehtml::el_tr {
public:
    using el_tr::el_tr;
    void parse_attributes() override;
};

class TableElement : public litehtml::el_table {
public:
    using el_table::el_table;
    void parse_attributes() override;
};

class DivElement : public litehtml::el_div {
public:
    using el_div::el_div;
    void parse_attributes() override;
};

class ParagraphElement : public litehtml::el_para {
public:
    using el_para::el_para;
    void parse_attributes() override;
};

// Headings, lists, quotes and preformatted text: elements with default margins.
class MarginBlockElement : public litehtml::html_tag {
public:
    using html_tag::html_tag;
    void parse_attributes() override;
};

class BodyElement : public litehtml::el_body {
public:
    using el_body::el_body;
    void parse_attributes() override;
};

}  // namespace zilo::mail::html
