#include "features/mail/html/html_guard.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace zilo::mail::html {

namespace {

// ---------------------------------------------------------------------------------------------
// Step 1: a scan of the raw markup.
//
// It follows tags with a small model of the HTML tree builder: void elements do not nest, an end
// tag closes up to its open element, and the common implied end tags (p, li, dt/dd, table rows and
// cells, options, headings) close what the parser would close. The depth it finds is close to the
// parser's (within a small factor either way), which is all it needs: the exact depth is checked
// on the parsed tree; this scan only keeps a parser from ever seeing thousands of levels, where it
// slows down quadratically.

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool equalsAny(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view n) {
    return equalsAny(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta",
                         "param", "source", "track", "wbr", "basefont", "bgsound", "frame", "command", "image"});
}
bool isRawText(std::string_view n) {
    return equalsAny(n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}
// Start tags that close an open <p>.
bool closesParagraph(std::string_view n) {
    return equalsAny(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                         "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                         "h6", "header", "hgroup", "hr", "li", "dd", "dt", "main", "menu", "nav", "ol", "p", "pre",
                         "section", "summary", "table", "ul", "listing", "plaintext", "xmp"});
}
bool isHeading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }
// Elements where a search for an open element to close stops.
bool isScopeBoundary(std::string_view n) {
    return equalsAny(n, {"table", "td", "th", "caption", "applet", "marquee", "object", "html", "template", "svg",
                         "math"});
}

class TagModel {
public:
    explicit TagModel(int depthLimit) : limit_(depthLimit) { stack_.reserve(std::min(depthLimit + 8, 4096)); }

    int depth() const { return int(stack_.size()); }
    int maxDepth() const { return maxDepth_; }
    bool inForeignContent() const { return foreign_ > 0; }

    void start(std::string_view name, bool selfClosing) {
        if (equalsAny(name, {"html", "head", "body", "frameset"})) return;  // merged by the parser
        if (inForeignContent() && selfClosing) return;
        if (isVoid(name)) return;
        if (closesParagraph(name)) closeIfOpen("p", /*listScope=*/false);
        if (name == "li") closeIfOpen("li", true);
        if (name == "dd" || name == "dt") {
            closeIfOpen("dd", true);
            closeIfOpen("dt", true);
        }
        if (isHeading(name) && !stack_.empty() && isHeading(stack_.back())) stack_.pop_back();
        if (name == "a" || name == "nobr" || name == "button" || name == "option") closeIfOpen(name, false);
        if (name == "optgroup") {
            closeIfOpen("option", false);
            closeIfOpen("optgroup", false);
        }
        if (name == "tbody" || name == "thead" || name == "tfoot") {
            if (!closeInTable({"tbody", "thead", "tfoot"}) && !closeInTable({"tr"})) closeInTable({"td", "th"});
        }
        if (name == "tr" && !closeInTable({"tr"})) closeInTable({"td", "th"});
        if (name == "td" || name == "th") closeInTable({"td", "th"});
        stack_.emplace_back(name);
        if (name == "svg" || name == "math") ++foreign_;
        maxDepth_ = std::max(maxDepth_, depth());
    }

    void end(std::string_view name) {
        for (int i = depth() - 1; i >= 0; --i) {
            if (stack_[size_t(i)] == name) {
                while (depth() > i) pop();
                return;
            }
        }
    }

    bool overLimit() const { return maxDepth_ > limit_; }

private:
    void pop() {
        if (stack_.back() == "svg" || stack_.back() == "math") --foreign_;
        stack_.pop_back();
    }
    // Closes the nearest open element called name, unless a scope boundary comes first.
    void closeIfOpen(std::string_view name, bool listScope) {
        for (int i = depth() - 1; i >= 0; --i) {
            const std::string& open = stack_[size_t(i)];
            if (open == name) {
                while (depth() > i) pop();
                return;
            }
            if (isScopeBoundary(open) || (listScope && (open == "ol" || open == "ul"))) return;
        }
    }
    // Closes the nearest open element of names (and all inside it) within the current table.
    bool closeInTable(std::initializer_list<std::string_view> names) {
        for (int i = depth() - 1; i >= 0; --i) {
            const std::string& open = stack_[size_t(i)];
            if (std::find(names.begin(), names.end(), open) != names.end()) {
                while (depth() > i) pop();
                return true;
            }
            if (open == "table" || open == "template" || open == "html") return false;
        }
        return false;
    }

    int limit_;
    int maxDepth_ = 0;
    int foreign_ = 0;
    std::vector<std::string> stack_;
};

struct ScanResult {
    int startTags = 0;
    int depth = 0;
    bool tooDeep = false;
    bool tooManyTags = false;
};

// Case-insensitive search for an end tag "</name" at or after from; returns its position or npos.
size_t findEndTag(std::string_view text, size_t from, std::string_view name) {
    for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        if (at + 2 + name.size() > text.size()) return std::string_view::npos;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k) same = lower(text[at + 2 + k]) == name[k];
        if (!same) continue;
        const size_t after = at + 2 + name.size();
        if (after == text.size() || isSpace(text[after]) || text[after] == '>' || text[after] == '/') return at;
    }
    return std::string_view::npos;
}

ScanResult scanMarkup(std::string_view text, const GuardLimits& limits) {
    ScanResult result;
    // Slack for the model's error: the exact limit is applied to the parsed tree.
    TagModel model(limits.maxDepth * 2);
    std::string name;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= n) break;
        i = lt + 1;
        const char c = text[i];
        if (c == '!') {
            if (text.substr(i, 3) == "!--") {
                const size_t close = text.find("-->", i + 3);
                i = close == std::string_view::npos ? n : close + 3;
            } else {
                const size_t close = text.find('>', i);
                i = close == std::string_view::npos ? n : close + 1;
            }
            continue;
        }
        if (c == '?') {
            const size_t close = text.find('>', i);
            i = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        const bool endTag = c == '/';
        if (endTag) ++i;
        if (i >= n || !isAsciiAlpha(text[i])) continue;  // "<" as text
        name.clear();
        while (i < n && !isSpace(text[i]) && text[i] != '/' && text[i] != '>') name.push_back(lower(text[i++]));
        // Attributes: up to the ">" outside quotes.
        bool selfClosing = false;
        char quote = 0;
        while (i < n) {
            const char a = text[i];
            if (quote) {
                if (a == quote) quote = 0;
            } else if (a == '"' || a == '\'') {
                quote = a;
            } else if (a == '>') {
                selfClosing = i > 0 && text[i - 1] == '/';
                break;
            }
            ++i;
        }
        if (i < n) ++i;  // past ">"
        if (endTag) {
            model.end(name);
            continue;
        }
        if (++result.startTags > limits.maxStartTags) {
            result.tooManyTags = true;
            break;
        }
        model.start(name, selfClosing);
        if (model.overLimit()) {
            result.tooDeep = true;
            break;
        }
        if (name == "plaintext") break;  // the rest is text
        if (isRawText(name) && !model.inForeignContent()) {
            const size_t close = findEndTag(text, i, name);
            i = close == std::string_view::npos ? n : close;
        }
    }
    result.depth = model.maxDepth();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Step 2: the parse, inside a memory budget.
//
// Every allocation the parser makes is linked into a list. When the budget is used up, the
// allocator jumps back out of the parser (a C library, so no destructors are skipped) and the
// whole list is freed. The tree is also freed through the list, never by the parser's own
// recursive destroy function.

struct alignas(16) AllocationHeader {
    AllocationHeader* prev;
    AllocationHeader* next;
    size_t size;
};

struct Arena {
    size_t used = 0;
    size_t budget = 0;
    AllocationHeader* head = nullptr;
    std::jmp_buf jump;

    void freeAll() {
        while (head) {
            AllocationHeader* next = head->next;
            std::free(head);
            head = next;
        }
        used = 0;
    }
};

void* arenaAllocate(void* userdata, size_t size) {
    auto* arena = static_cast<Arena*>(userdata);
    if (size > arena->budget - std::min(arena->budget, arena->used)) std::longjmp(arena->jump, 1);
    auto* header = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
    if (!header) std::longjmp(arena->jump, 1);
    header->prev = nullptr;
    header->next = arena->head;
    header->size = size;
    if (arena->head) arena->head->prev = header;
    arena->head = header;
    arena->used += size;
    return header + 1;
}

void arenaFree(void* userdata, void* pointer) {
    if (!pointer) return;
    auto* arena = static_cast<Arena*>(userdata);
    auto* header = static_cast<AllocationHeader*>(pointer) - 1;
    if (header->prev) header->prev->next = header->next;
    else arena->head = header->next;
    if (header->next) header->next->prev = header->prev;
    arena->used -= header->size;
    std::free(header);
}

// Parses with the parser's default options (as the engine does) in the arena; nullptr when the
// budget ran out. Kept free of C++ objects, as the allocator may jump back into it.
GumboOutput* parseInArena(Arena* arena, const char* data, size_t size) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = arenaAllocate;
    options.deallocator = arenaFree;
    options.userdata = arena;
    if (setjmp(arena->jump) != 0) return nullptr;
    return gumbo_parse_with_options(&options, data, size);
}

// A colspan as the engine will see it: at least 1, at most 1000.
int spanValue(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    if (!attribute) return 1;
    const long value = std::strtol(attribute->value, nullptr, 10);
    return int(std::clamp<long>(value, 1, 1000));
}

void inspectTree(const GumboNode* root, const GuardLimits& limits, GuardVerdict& verdict) {
    struct Frame {
        const GumboNode* node;
        int depth;
        int tableNesting;
        int table;  // index into rows/columns of the nearest table, or -1
        bool inStyle;
    };
    std::vector<qint64> tableRows;
    std::vector<qint64> tableColumns;
    std::vector<Frame> stack;
    stack.push_back({root, 0, 0, -1, false});
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        const GumboNode* node = frame.node;
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: {
            const qsizetype bytes = qsizetype(std::strlen(node->v.text.text));
            if (frame.inStyle) verdict.styleBytes += bytes;
            else verdict.textBytes += bytes;
            break;
        }
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            Frame child = frame;
            const GumboVector* children = &node->v.document.children;
            if (node->type != GUMBO_NODE_DOCUMENT) {
                const GumboElement& element = node->v.element;
                children = &element.children;
                ++verdict.elements;
                child.depth = frame.depth + 1;
                verdict.depth = std::max(verdict.depth, child.depth);
                if (element.tag == GUMBO_TAG_STYLE) child.inStyle = true;
                if (element.tag == GUMBO_TAG_TABLE) {
                    ++verdict.tables;
                    child.tableNesting = frame.tableNesting + 1;
                    verdict.tableNesting = std::max(verdict.tableNesting, child.tableNesting);
                    child.table = int(tableRows.size());
                    tableRows.push_back(0);
                    tableColumns.push_back(0);
                } else if (element.tag == GUMBO_TAG_TR && frame.table >= 0) {
                    qint64 columns = 0;
                    for (unsigned k = 0; k < element.children.length; ++k) {
                        const auto* cell = static_cast<const GumboNode*>(element.children.data[k]);
                        if (cell->type == GUMBO_NODE_ELEMENT &&
                            (cell->v.element.tag == GUMBO_TAG_TD || cell->v.element.tag == GUMBO_TAG_TH)) {
                            columns += spanValue(cell->v.element, "colspan");
                        }
                    }
                    tableRows[size_t(frame.table)] += 1;
                    tableColumns[size_t(frame.table)] = std::max(tableColumns[size_t(frame.table)], columns);
                }
                if (verdict.elements > limits.maxElements || verdict.depth > limits.maxDepth ||
                    verdict.tables > limits.maxTables || verdict.tableNesting > limits.maxTableNesting) {
                    return;
                }
            }
            // Children pushed in reverse keep the walk in document order (not needed for the
            // counts, but cheap and easier to follow in a debugger).
            for (unsigned k = children->length; k > 0; --k) {
                child.node = static_cast<const GumboNode*>(children->data[k - 1]);
                stack.push_back(child);
            }
            break;
        }
        case GUMBO_NODE_COMMENT:
            break;
        }
        if (verdict.textBytes > limits.maxTextBytes || verdict.styleBytes > limits.maxStyleBytes) return;
    }
    for (size_t t = 0; t < tableRows.size(); ++t) verdict.tableCells += tableRows[t] * tableColumns[t];
}

bool containsNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty() || text.size() < needle.size()) return false;
    for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (lower(text[at]) != needle[0]) continue;
        bool same = true;
        for (size_t k = 1; k < needle.size() && same; ++k) same = lower(text[at + k]) == needle[k];
        if (same) return true;
    }
    return false;
}

}  // namespace

GuardVerdict inspectHtml(const QByteArray& utf8, const GuardLimits& limits) {
    GuardVerdict verdict;
    if (utf8.size() > limits.maxInputBytes) {
        verdict.problem = QStringLiteral("input larger than %1 bytes").arg(limits.maxInputBytes);
        return verdict;
    }
    const std::string_view text(utf8.constData(), size_t(utf8.size()));

    const ScanResult scan = scanMarkup(text, limits);
    verdict.startTags = scan.startTags;
    verdict.depth = scan.depth;
    if (scan.tooManyTags) {
        verdict.problem = QStringLiteral("more than %1 start tags").arg(limits.maxStartTags);
        return verdict;
    }
    if (scan.tooDeep) {
        verdict.problem = QStringLiteral("elements nested deeper than %1").arg(limits.maxDepth);
        return verdict;
    }

    Arena arena;
    arena.budget = size_t(limits.maxParserMemory);
    GumboOutput* output = parseInArena(&arena, utf8.constData(), size_t(utf8.size()));
    if (!output) {
        arena.freeAll();
        verdict.problem = QStringLiteral("parser needed more than %1 bytes").arg(limits.maxParserMemory);
        return verdict;
    }
    verdict.depth = 0;
    verdict.quirksMode = output->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    inspectTree(output->document, limits, verdict);
    arena.freeAll();

    if (verdict.elements > limits.maxElements) {
        verdict.problem = QStringLiteral("more than %1 elements").arg(limits.maxElements);
    } else if (verdict.depth > limits.maxDepth) {
        verdict.problem = QStringLiteral("elements nested deeper than %1").arg(limits.maxDepth);
    } else if (verdict.tables > limits.maxTables) {
        verdict.problem = QStringLiteral("more than %1 tables").arg(limits.maxTables);
    } else if (verdict.tableNesting > limits.maxTableNesting) {
        verdict.problem = QStringLiteral("tables nested deeper than %1").arg(limits.maxTableNesting);
    } else if (verdict.tableCells > limits.maxTableCells) {
        verdict.problem = QStringLiteral("more than %1 table cells").arg(limits.maxTableCells);
    } else if (verdict.textBytes > limits.maxTextBytes) {
        verdict.problem = QStringLiteral("more than %1 bytes of text").arg(limits.maxTextBytes);
    } else if (verdict.styleBytes > limits.maxStyleBytes) {
        verdict.problem = QStringLiteral("more than %1 bytes of style sheets").arg(limits.maxStyleBytes);
    } else {
        verdict.ok = true;
        verdict.hasMediaQueries = containsNoCase(text, "@media") || containsNoCase(text, "media=");
        if (verdict.hasMediaQueries) verdict.mediaBreaks = mediaWidthBreaks(utf8, &verdict.mediaBreaksKnown);
    }
    return verdict;
}

namespace {

// Reads the width conditions of one media query list, such as
// "only screen and (max-width: 600px), (min-device-width: 30em)".
void readMediaConditions(std::string_view query, QList<MediaWidthBreak>& breaks, bool& known) {
    for (size_t at = 0; (at = query.find('(', at)) != std::string_view::npos; ++at) {
        const size_t close = query.find(')', at);
        if (close == std::string_view::npos) {
            known = false;
            return;
        }
        std::string feature;
        for (size_t k = at + 1; k < close; ++k) {
            if (!isSpace(query[k])) feature.push_back(lower(query[k]));
        }
        if (feature.find("width") == std::string::npos) continue;  // height, orientation and the like stay put
        bool minimum = false;
        size_t valueAt = 0;
        for (const char* name : {"min-width:", "min-device-width:", "max-width:", "max-device-width:"}) {
            const std::string_view prefix(name);
            if (feature.compare(0, prefix.size(), prefix) == 0) {
                minimum = prefix[1] == 'i';
                valueAt = prefix.size();
                break;
            }
        }
        if (valueAt == 0) {
            known = false;  // range syntax or an unknown width feature
            continue;
        }
        const std::string value = feature.substr(valueAt);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        const std::string unit(end ? end : "");
        double pixels = 0;
        if (unit == "px" || (unit.empty() && number == 0)) pixels = number;
        else if (unit == "em" || unit == "rem") pixels = number * 16;
        else {
            known = false;
            continue;
        }
        breaks.append({int(std::lround(pixels)), minimum});
    }
}

}  // namespace

QList<MediaWidthBreak> mediaWidthBreaks(const QByteArray& utf8, bool* known) {
    QList<MediaWidthBreak> breaks;
    bool allKnown = true;
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    std::string lowered(text.size(), ' ');
    for (size_t i = 0; i < text.size(); ++i) lowered[i] = lower(text[i]);
    for (size_t at = 0; (at = lowered.find("@media", at)) != std::string::npos; at += 6) {
        const size_t open = lowered.find('{', at);
        if (open == std::string::npos) break;
        readMediaConditions(std::string_view(lowered).substr(at + 6, open - at - 6), breaks, allKnown);
    }
    for (size_t at = 0; (at = lowered.find("media=", at)) != std::string::npos; at += 6) {
        size_t start = at + 6;
        const char quote = start < lowered.size() ? lowered[start] : 0;
        size_t end = std::string::npos;
        if (quote == '"' || quote == '\'') end = lowered.find(quote, ++start);
        else end = lowered.find_first_of(" \t\n>", start);
        if (end == std::string::npos) end = lowered.size();
        readMediaConditions(std::string_view(lowered).substr(start, end - start), breaks, allKnown);
    }
    if (known) *known = allKnown;
    return breaks;
}

namespace {

// ---------------------------------------------------------------------------------------------
// CSS units the engine does not know (it reads "1ex" as one pixel): ex, ch and pc in style
// attributes and style elements become em and px, with the proportions of the usual sans-serif
// faces (x-height about 0.53 em, the digit zero about 0.57 em wide); the font sizes "smaller"
// and "larger" become em.

bool isIdentifierChar(char c) {
    return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '#' || c == '.';
}

// A keyword at i, whole (not part of a longer name), without regard to letter case.
bool keywordAt(std::string_view css, size_t i, std::string_view keyword) {
    if (i + keyword.size() > css.size() || (i > 0 && isIdentifierChar(css[i - 1]))) return false;
    for (size_t k = 0; k < keyword.size(); ++k) {
        if (lower(css[i + k]) != keyword[k]) return false;
    }
    return i + keyword.size() == css.size() || !isIdentifierChar(css[i + keyword.size()]);
}

void appendConvertedUnits(std::string& out, std::string_view css) {
    size_t i = 0;
    while (i < css.size()) {
        const char c = css[i];
        // Relative font sizes, which the engine does not know either.
        if (keywordAt(css, i, "smaller")) {
            out.append("0.83em");
            i += 7;
            continue;
        }
        if (keywordAt(css, i, "larger")) {
            out.append("1.2em");
            i += 6;
            continue;
        }
        const bool numberStart = (c >= '0' && c <= '9') ||
                                 (c == '.' && i + 1 < css.size() && css[i + 1] >= '0' && css[i + 1] <= '9');
        if (!numberStart || (i > 0 && isIdentifierChar(css[i - 1]))) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < css.size() && ((css[end] >= '0' && css[end] <= '9') || css[end] == '.')) ++end;
        const std::string_view number = css.substr(i, end - i);
        std::string_view unit;
        if (end + 2 <= css.size()) unit = css.substr(end, 2);
        const bool unitEnds = end + 2 >= css.size() || !isIdentifierChar(css[end + 2]) || css[end + 2] == '.';
        double factor = 0;
        const char* target = nullptr;
        if (unitEnds && unit.size() == 2) {
            const char a = lower(unit[0]), b = lower(unit[1]);
            if (a == 'e' && b == 'x') factor = 0.53, target = "em";
            else if (a == 'c' && b == 'h') factor = 0.57, target = "em";
            else if (a == 'p' && b == 'c') factor = 16, target = "px";
        }
        if (!target) {
            out.append(number);
            i = end;
            continue;
        }
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.4g%s", std::atof(std::string(number).c_str()) * factor, target);
        out.append(buffer);
        i = end + 2;
    }
}

bool mayHaveUnitsToConvert(std::string_view text) {
    for (size_t i = 0; i + 6 <= text.size(); ++i) {
        const char c = lower(text[i]);
        if ((c == 'l' && keywordAt(text, i, "larger")) || (c == 's' && keywordAt(text, i, "smaller"))) return true;
    }
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i - 1] < '0' || text[i - 1] > '9') continue;
        const char a = lower(text[i]), b = lower(text[i + 1]);
        if ((a == 'e' && b == 'x') || (a == 'c' && b == 'h') || (a == 'p' && b == 'c')) return true;
    }
    return false;
}

// Copies the markup, converting units inside style attribute values and style elements.
std::string convertUnits(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        out.append(text.substr(i, lt - i));
        i = lt;
        if (text.substr(i, 4) == "<!--") {
            const size_t close = text.find("-->", i + 4);
            const size_t stop = close == std::string_view::npos ? n : close + 3;
            out.append(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (i + 1 >= n || !isAsciiAlpha(text[i + 1])) {
            out.push_back('<');
            ++i;
            continue;
        }
        // A start tag: its name, then its attributes.
        size_t k = i + 1;
        std::string name;
        while (k < n && !isSpace(text[k]) && text[k] != '/' && text[k] != '>') name.push_back(lower(text[k++]));
        out.append(text.substr(i, k - i));
        while (k < n && text[k] != '>') {
            if (isSpace(text[k]) || text[k] == '/') {
                out.push_back(text[k++]);
                continue;
            }
            std::string attribute;
            const size_t nameStart = k;
            while (k < n && !isSpace(text[k]) && text[k] != '/' && text[k] != '>' && text[k] != '=') {
                attribute.push_back(lower(text[k++]));
            }
            if (k == nameStart) {  // a stray "=": copy it
                out.push_back(text[k++]);
                continue;
            }
            out.append(text.substr(nameStart, k - nameStart));
            size_t e = k;
            while (e < n && isSpace(text[e])) ++e;
            if (e >= n || text[e] != '=') continue;
            ++e;
            while (e < n && isSpace(text[e])) ++e;
            out.append(text.substr(k, e - k));
            k = e;
            size_t valueStart = k, valueEnd = k;
            if (k < n && (text[k] == '"' || text[k] == '\'')) {
                const char quote = text[k];
                const size_t close = text.find(quote, k + 1);
                valueStart = k + 1;
                valueEnd = close == std::string_view::npos ? n : close;
                out.push_back(quote);
                k = close == std::string_view::npos ? n : close + 1;
            } else {
                while (k < n && !isSpace(text[k]) && text[k] != '>') ++k;
                valueEnd = k;
            }
            const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
            if (attribute == "style") appendConvertedUnits(out, value);
            else out.append(value);
            if (valueEnd < n && valueEnd < k) out.push_back(text[valueEnd]);  // the closing quote
        }
        if (k < n) out.push_back(text[k++]);  // ">"
        i = k;
        if (name == "style" || name == "script" || name == "textarea" || name == "title" || name == "xmp" ||
            name == "iframe" || name == "noembed" || name == "noframes" || name == "plaintext") {
            const size_t close = name == "plaintext" ? std::string_view::npos : findEndTag(text, i, name);
            const size_t stop = close == std::string_view::npos ? n : close;
            if (name == "style") appendConvertedUnits(out, text.substr(i, stop - i));
            else out.append(text.substr(i, stop - i));
            i = stop;
        }
    }
    if (i < n) out.append(text.substr(i));
    return out;
}

// CSS custom properties: the engine substitutes var() references without a limit, so a property
// that refers to itself hangs it, and properties that refer to others twice grow exponentially.
// Every "var(--" in the markup is turned into an unknown function, which the engine ignores as an
// invalid value; anywhere, not only where this file's own scan sees CSS, so that no difference
// between this scan and the engine's parser can let one through.
void disableCssVariables(QByteArray& utf8) {
    char* data = utf8.data();
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i + 4 <= n; ++i) {
        if (lower(data[i]) != 'v' || lower(data[i + 1]) != 'a' || lower(data[i + 2]) != 'r' || data[i + 3] != '(')
            continue;
        qsizetype k = i + 4;
        while (k < n && isSpace(data[k])) ++k;
        if (k + 1 < n && data[k] == '-' && data[k + 1] == '-') {
            data[i] = 'n';
            data[i + 1] = 'o';
            data[i + 2] = 'v';
        }
    }
}

}  // namespace

QByteArray engineInput(const QString& html) {
    QByteArray utf8;
    if (!html.contains(QChar(0))) {
        utf8 = html.toUtf8();
    } else {
        QString copy = html;
        copy.replace(QChar(0), QChar(0xFFFD));
        utf8 = copy.toUtf8();
    }
    disableCssVariables(utf8);
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    if (!mayHaveUnitsToConvert(text)) return utf8;
    const std::string converted = convertUnits(text);
    return QByteArray(converted.data(), qsizetype(converted.size()));
}

}  // namespace zilo::mail::html
