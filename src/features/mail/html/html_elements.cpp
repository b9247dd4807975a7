#include "features/mail/html/html_elements.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace zilo::mail::html {

namespace {

bool sameNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

bool isTag(const litehtml::element& element, const char* tag) {
    const char* name = element.get_tagName();
    return name && std::strcmp(name, tag) == 0;
}

std::string lowered(const char* text) {
    std::string value(text ? text : "");
    for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Attribute values are used as CSS keywords: keep them to plain keyword characters, so that
    // no value can add a declaration of its own.
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-'); }),
                value.end());
    return value;
}

// The leading integer of an attribute value ("3", " 12px" -> 12), as browsers read spans and
// pixel counts; fallback when there is none.
long leadingInteger(const char* text, long fallback) {
    if (!text) return fallback;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*text))) return fallback;
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = std::min<long>(value * 10 + (*text - '0'), INT_MAX);
    }
    return negative ? -value : value;
}

// A presentational dimension ("600", "50%", "600px") as a CSS length, or "" when it is none.
std::string dimension(const char* text) {
    const long value = leadingInteger(text, -1);
    if (value < 0) return {};
    const char* end = text;
    while (*end && !std::strchr("%", *end)) ++end;
    const bool percent = *end == '%';
    return std::to_string(std::min<long>(value, 100000)) + (percent ? "%" : "px");
}

// A colour attribute as a CSS colour: a name or a hex value, nothing else.
std::string colour(const char* text) {
    std::string value;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '#') value.push_back(*c);
    }
    if (value.empty()) return value;
    // Legacy colours are often written without the "#".
    if (value[0] != '#' && (value.size() == 6 || value.size() == 3) &&
        std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
        !std::all_of(value.begin(), value.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
        value.insert(value.begin(), '#');
    }
    return value;
}

// A URL attribute as a CSS url() (quotes and line breaks cannot end it early).
std::string cssUrl(const char* text) {
    std::string value;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\'' || *c == '"' || *c == '\\' || *c == '\n' || *c == '\r' || *c == ')' || *c == '(') continue;
        value.push_back(*c);
    }
    return "url('" + value + "')";
}

std::shared_ptr<litehtml::element> enclosingTable(const litehtml::element& element) {
    for (auto ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        if (isTag(*ancestor, "table")) return ancestor;
    }
    return nullptr;
}

enum class LegacyAlignment { None, Left, Center, Right };

// The legacy alignment (an align attribute on an enclosing div, cell or row, or <center>) that
// applies to a block-level element: the nearest ancestor that says anything about alignment
// decides; a table, or an explicit CSS text-align in a style attribute, ends the search. Browsers
// centre block-level children inside such alignment (not only their text).
LegacyAlignment legacyAlignment(const litehtml::element& element) {
    for (auto ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        if (isTag(*ancestor, "center")) return LegacyAlignment::Center;
        if (isTag(*ancestor, "table") || isTag(*ancestor, "body") || isTag(*ancestor, "html")) {
            return LegacyAlignment::None;
        }
        if (const char* align = ancestor->get_attr("align")) {
            if (sameNoCase(align, "center") || sameNoCase(align, "middle")) return LegacyAlignment::Center;
            if (sameNoCase(align, "right")) return LegacyAlignment::Right;
            if (sameNoCase(align, "left")) return LegacyAlignment::Left;
            return LegacyAlignment::None;
        }
        if (const char* style = ancestor->get_attr("style")) {
            if (std::strstr(style, "text-align")) return LegacyAlignment::None;
        }
    }
    return LegacyAlignment::None;
}

void lowerAttribute(litehtml::element& element, const char* name) {
    if (const char* value = element.get_attr(name)) {
        const std::string keyword = lowered(value);
        element.set_attr(name, keyword.c_str());
    }
}

bool isContent(const litehtml::element& element) {
    return !element.is_white_space() && !element.is_comment();
}

// Whether element is the first (or last) child of its parent that is not blank text or a comment.
bool isEdgeChild(const litehtml::element& parent, const litehtml::element& element, bool first) {
    const int count = int(parent.get_children_count());
    for (int k = 0; k < count; ++k) {
        const auto child = parent.get_child(first ? k : count - 1 - k);
        if (child && isContent(*child)) return child.get() == &element;
    }
    return false;
}

// Whether the element's default top (or bottom) margin would meet the edge of the body or of a
// table cell, directly or through the edge of up to two plain containers.
bool atQuirkyEdge(const litehtml::element& element, bool top) {
    const litehtml::element* child = &element;
    for (int level = 0; level < 3; ++level) {
        const auto parent = child->parent();
        if (!parent || !isEdgeChild(*parent, *child, top)) return false;
        if (isTag(*parent, "body") || isTag(*parent, "td") || isTag(*parent, "th")) return true;
        if (!isTag(*parent, "div") && !isTag(*parent, "center")) return false;
        child = parent.get();
    }
    return false;
}

// Whether the element's document is laid out as browsers lay out a page without a doctype.
bool inQuirksMode(const litehtml::element& element) {
    const auto document = element.get_document();
    const auto* context = document ? dynamic_cast<const ElementContext*>(document->container()) : nullptr;
    return context && context->quirksMode();
}

void dropQuirkyMargins(litehtml::html_tag& element, litehtml::style& style) {
    if (!inQuirksMode(element)) return;
    if (atQuirkyEdge(element, true)) style.add_property("margin-top", "0", nullptr, false, &element);
    if (atQuirkyEdge(element, false)) style.add_property("margin-bottom", "0", nullptr, false, &element);
}

void normalizeColour(litehtml::element& element, const char* name) {
    if (const char* value = element.get_attr(name)) {
        const std::string css = colour(value);
        element.set_attr(name, css.c_str());
    }
}

}  // namespace

int letterSpacing(const litehtml::html_tag& element, int fontSize) {
    const char* value = element.get_style_property("letter-spacing", true, nullptr);
    if (!value || !*value) return 0;
    litehtml::css_length length;
    length.fromString(value, "normal");
    if (length.is_predefined() || length.units() == litehtml::css_units_percentage) return 0;
    const auto document = element.get_document();
    if (!document) return 0;
    return std::clamp(document->cvt_units(length, fontSize), -100, 100);
}

std::shared_ptr<litehtml::element> createElement(const char* tag, const std::shared_ptr<litehtml::document>& doc) {
    if (!tag) return nullptr;
    if (!std::strcmp(tag, "td") || !std::strcmp(tag, "th")) return std::make_shared<CellElement>(doc);
    if (!std::strcmp(tag, "tr")) return std::make_shared<RowElement>(doc);
    if (!std::strcmp(tag, "table")) return std::make_shared<TableElement>(doc);
    if (!std::strcmp(tag, "div")) return std::make_shared<DivElement>(doc);
    if (!std::strcmp(tag, "body")) return std::make_shared<BodyElement>(doc);
    if (!std::strcmp(tag, "p")) return std::make_shared<ParagraphElement>(doc);
    for (const char* block : {"h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "blockquote", "pre", "figure"}) {
        if (!std::strcmp(tag, block)) return std::make_shared<MarginBlockElement>(doc);
    }
    // Every other element gets the same additions; the engine's special elements keep their own
    // behaviour underneath.
    if (!std::strcmp(tag, "a")) return std::make_shared<Element<litehtml::el_anchor>>(doc);
    if (!std::strcmp(tag, "img")) return std::make_shared<Element<litehtml::el_image>>(doc);
    if (!std::strcmp(tag, "font")) return std::make_shared<FontElement>(doc);
    if (!std::strcmp(tag, "br")) return std::make_shared<Element<litehtml::el_break>>(doc);
    // Elements with content or effects of their own (style sheets, the title, the base address,
    // scripts kept as text) stay the engine's.
    for (const char* own : {"link", "title", "style", "base", "script"}) {
        if (!std::strcmp(tag, own)) return nullptr;
    }
    return std::make_shared<Element<litehtml::html_tag>>(doc);
}

void CellElement::parse_attributes() {
    // Spans: at least 1 (0 and negative values index outside the grid), at most what browsers
    // accept; rowspan="0" means "to the end", which the clamp to the table's rows gives.
    if (const char* span = get_attr("colspan")) {
        const long value = std::clamp<long>(leadingInteger(span, 1), 1, 1000);
        set_attr("colspan", std::to_string(value).c_str());
    }
    if (const char* span = get_attr("rowspan")) {
        long value = leadingInteger(span, 1);
        if (value == 0) value = 65534;
        value = std::clamp<long>(value, 1, 65534);
        set_attr("rowspan", std::to_string(value).c_str());
    }
    lowerAttribute(*this, "align");
    lowerAttribute(*this, "valign");
    normalizeColour(*this, "bgcolor");

    if (auto table = enclosingTable(*this)) {
        const long padding = leadingInteger(table->get_attr("cellpadding"), -1);
        if (padding >= 0) {
            m_style.add_property("padding", (std::to_string(std::min<long>(padding, 1000)) + "px").c_str(), nullptr,
                                 false, this);
        }
        if (leadingInteger(table->get_attr("border"), 0) > 0) {
            m_style.add_property("border", "1px inset gray", nullptr, false, this);
        }
    }
    const std::string height = dimension(get_attr("height"));
    if (!height.empty()) m_style.add_property("height", height.c_str(), nullptr, false, this);
    el_td::parse_attributes();
}

void RowElement::parse_attributes() {
    lowerAttribute(*this, "align");
    lowerAttribute(*this, "valign");
    normalizeColour(*this, "bgcolor");
    el_tr::parse_attributes();
}

int TableElement::render(int x, int y, int max_width, bool second_pass) {
    const int wanted = SpacedLetters::render(x, y, max_width, second_pass);
    if (m_grid && (get_display() == litehtml::display_table || get_display() == litehtml::display_inline_table)) {
        const std::vector<std::pair<int, int>> shared = sharedSpareWidths(*m_grid);
        if (!shared.empty()) {
            // Laid out again with those columns at the shared widths, given as the columns' own
            // widths for this pass only; what the table asks of its container stays what the
            // first pass found, as it would be without the second.
            std::vector<std::pair<int, litehtml::css_length>> own;
            own.reserve(shared.size());
            for (const auto& [column, width] : shared) {
                litehtml::css_length& css = m_grid->column(column).css_width;
                own.emplace_back(column, css);
                css.set_value(float(width), litehtml::css_units_px);
            }
            SpacedLetters::render(x, y, max_width, second_pass);
            for (const auto& [column, css] : own) m_grid->column(column).css_width = css;
        }
    }
    if (wanted <= max_width) return wanted;
    return std::min(wanted, std::max(0, m_pos.width));
}

std::vector<std::pair<int, int>> TableElement::sharedSpareWidths(litehtml::table_grid& grid) {
    std::vector<int> autoColumns;
    long long widest = 0;
    int spare = 0;
    for (int col = 0; col < grid.cols_count(); ++col) {
        const litehtml::table_column& column = grid.column(col);
        if (!column.css_width.is_predefined()) continue;
        // A column short of its widest content: the engine shared the width by how much each
        // column could still grow, as browsers do too.
        if (column.width < column.max_width) return {};
        autoColumns.push_back(col);
        widest += std::max(0, column.max_width);
        spare += column.width - std::max(0, column.max_width);
    }
    if (autoColumns.size() < 2 || spare <= 0) return {};
    std::vector<std::pair<int, int>> shared;
    bool differs = false;
    int given = 0;
    for (size_t i = 0; i < autoColumns.size(); ++i) {
        const litehtml::table_column& column = grid.column(autoColumns[i]);
        const int content = std::max(0, column.max_width);
        int add = 0;
        if (i + 1 == autoColumns.size()) add = spare - given;
        else if (widest > 0) add = int(std::llround(double(spare) * content / double(widest)));
        else add = spare / int(autoColumns.size());
        add = std::clamp(add, 0, spare - given);
        given += add;
        shared.emplace_back(autoColumns[i], content + add);
        differs = differs || content + add != column.width;
    }
    if (!differs) return {};
    return shared;
}

void TableElement::parse_attributes() {
    if (inQuirksMode(*this)) {
        // Without a doctype browsers start a table from the default font again: the size,
        // weight, style and line height of the text around it do not reach its cells. Old mail
        // relies on it: text in a cell of a table inside <font size=2> is 16 pixels, not 13. A
        // style sheet rule or style attribute on the table or inside it still decides.
        m_style.add_property("font-size", "medium", nullptr, false, this);
        m_style.add_property("font-weight", "normal", nullptr, false, this);
        m_style.add_property("font-style", "normal", nullptr, false, this);
        m_style.add_property("white-space", "normal", nullptr, false, this);
        // The line height of the document's root: the reader's own, unless the message sets one.
        const auto document = get_document();
        const auto root = document ? document->root() : nullptr;
        const char* lineHeight = root ? root->get_style_property("line-height", false, nullptr) : nullptr;
        m_style.add_property("line-height", lineHeight ? lineHeight : "normal", nullptr, false, this);
    }
    lowerAttribute(*this, "align");
    normalizeColour(*this, "bgcolor");
    const LegacyAlignment legacy = legacyAlignment(*this);
    if (!get_attr("align") && legacy == LegacyAlignment::Center) {
        m_style.add_property("margin-left", "auto", nullptr, false, this);
        m_style.add_property("margin-right", "auto", nullptr, false, this);
    }
    // Browsers do not carry legacy alignment into a table: its content starts at the left again.
    if (legacy != LegacyAlignment::None) m_style.add_property("text-align", "left", nullptr, false, this);
    const std::string height = dimension(get_attr("height"));
    if (!height.empty()) m_style.add_property("height", height.c_str(), nullptr, false, this);
    if (const char* image = get_attr("background")) {
        m_style.add_property("background-image", cssUrl(image).c_str(), nullptr, false, this);
    }
    if (const char* border = get_attr("border")) {
        const long width = leadingInteger(border, 1);
        if (width > 0) {
            const std::string value = std::to_string(std::min<long>(width, 100)) + "px outset gray";
            m_style.add_property("border", value.c_str(), nullptr, false, this);
        }
        set_attr("border", std::to_string(std::max<long>(0, std::min<long>(width, 100))).c_str());
    }
    el_table::parse_attributes();
}

void DivElement::parse_attributes() {
    lowerAttribute(*this, "align");
    if (!get_attr("align") && legacyAlignment(*this) == LegacyAlignment::Center) {
        m_style.add_property("margin-left", "auto", nullptr, false, this);
        m_style.add_property("margin-right", "auto", nullptr, false, this);
    }
    el_div::parse_attributes();
}

void ParagraphElement::parse_attributes() {
    dropQuirkyMargins(*this, m_style);
    el_para::parse_attributes();
}

void MarginBlockElement::parse_attributes() {
    dropQuirkyMargins(*this, m_style);
    html_tag::parse_attributes();
}

std::string FontElement::cssFontSize(const char* size, int defaultSize) {
    if (!size) return {};
    const char* c = size;
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f') ++c;
    const char sign = (*c == '+' || *c == '-') ? *c++ : 0;
    if (!std::isdigit(static_cast<unsigned char>(*c))) return {};
    const long value = leadingInteger(c, 0);
    long legacy = sign == '+' ? 3 + value : sign == '-' ? 3 - value : value;
    legacy = std::clamp<long>(legacy, 1, 7);
    static constexpr const char* keywords[] = {"x-small", "small", "medium", "large", "x-large", "xx-large"};
    if (legacy <= 6) return keywords[legacy - 1];
    // xxx-large, which the engine does not know: 48 pixels for a default of 16.
    return std::to_string(std::clamp(defaultSize, 1, 512) * 3) + "px";
}

void FontElement::parse_attributes() {
    const std::string colourValue = colour(get_attr("color"));
    if (!colourValue.empty()) m_style.add_property("color", colourValue.c_str(), nullptr, false, this);
    if (const char* face = get_attr("face")) {
        // A list of family names; characters that could end the value or start another
        // declaration are dropped.
        std::string family;
        for (const char* c = face; *c; ++c) {
            if (!std::strchr(";{}!\\<>\"", *c) && static_cast<unsigned char>(*c) >= 0x20) family.push_back(*c);
        }
        if (!family.empty()) m_style.add_property("font-family", family.c_str(), nullptr, false, this);
    }
    const auto document = get_document();
    const int defaultSize = document && document->container() ? document->container()->get_default_font_size() : 16;
    const std::string size = cssFontSize(get_attr("size"), defaultSize);
    if (!size.empty()) m_style.add_property("font-size", size.c_str(), nullptr, false, this);
    // The engine's element would read the attributes again (wrongly): only the common part runs.
    litehtml::html_tag::parse_attributes();
}

void BodyElement::parse_attributes() {
    const std::string background = colour(get_attr("bgcolor"));
    if (!background.empty()) m_style.add_property("background-color", background.c_str(), nullptr, false, this);
    const std::string text = colour(get_attr("text"));
    if (!text.empty()) m_style.add_property("color", text.c_str(), nullptr, false, this);
    if (const char* image = get_attr("background")) {
        m_style.add_property("background-image", cssUrl(image).c_str(), nullptr, false, this);
    }
    el_body::parse_attributes();
}

}  // namespace zilo::mail::html
