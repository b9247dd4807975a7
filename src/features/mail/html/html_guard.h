#pragma once
// Checks made on a message's HTML before the layout engine sees it. Hostile or broken mail can
// make an HTML engine crash, allocate without bound or stall (the cost of table layout grows
// exponentially with nesting, an HTML parser slows down quadratically with element depth), so a
// message that breaks one of these limits is not rendered at all.
//
// The check runs in three steps, each cheap enough to stop the next from being expensive:
//  1. a scan of the raw markup with a small model of how elements nest (no allocation per tag),
//     which refuses absurd sizes, tag counts and depths before any parser runs;
//  2. a real HTML5 parse (gumbo, the parser the engine uses) inside a memory budget, whose tree
//     gives the exact element depth, table count, table nesting, table cell area and text size;
//  3. after the engine has computed styles, the nesting of boxes whose width is found by laying
//     out their content more than once (tables, floats, inline blocks), see maxLayoutPasses.

#include <QByteArray>
#include <QList>
#include <QString>

namespace zilo::mail::html {

struct GuardLimits {
    qsizetype maxInputBytes = 32 * 1024 * 1024;  // the whole HTML, inline (data:) images included
    int maxStartTags = 150'000;                  // start tags in the raw markup
    int maxElements = 50'000;                    // elements in the parsed tree
    int maxDepth = 256;                          // element nesting
    int maxTables = 1'000;
    int maxTableNesting = 10;
    qint64 maxTableCells = 300'000;  // rows times columns, summed over all tables
    qsizetype maxTextBytes = 1024 * 1024;   // text content (UTF-8), style sheets excluded
    qsizetype maxStyleBytes = 512 * 1024;   // text of <style> elements
    qsizetype maxParserMemory = 160 * 1024 * 1024;
    // Boxes that the engine sizes by laying out their content more than once, nested: how often
    // the innermost content is laid out, estimated as three passes per table and two per float,
    // inline block or absolutely placed box on the way to it (checked once styles are known,
    // step 3). The default lets ten tables nest, as the table limit does.
    double maxLayoutPasses = 60'000;
};

// A width at which a media query of the message starts or stops applying.
struct MediaWidthBreak {
    int width = 0;
    bool minimum = false;  // min-width (applies from width on), else max-width (up to width)

    // Whether the query's answer differs between two layout widths.
    bool crossed(int from, int to) const {
        return minimum ? (from >= width) != (to >= width) : (from <= width) != (to <= width);
    }
    friend bool operator==(const MediaWidthBreak&, const MediaWidthBreak&) = default;
};

struct GuardVerdict {
    bool ok = false;
    // Which limit was broken (for logs and tests); empty when ok.
    QString problem;
    // The counts found (as far as the check got).
    int startTags = 0;
    int elements = 0;
    int depth = 0;
    int tables = 0;
    int tableNesting = 0;
    qint64 tableCells = 0;
    qsizetype textBytes = 0;
    qsizetype styleBytes = 0;
    // The HTML holds media queries (style sheets that depend on the layout width), with these
    // width breaks; mediaBreaksKnown is false when a query depends on the width in a way not
    // listed there (then any width change counts).
    bool hasMediaQueries = false;
    QList<MediaWidthBreak> mediaBreaks;
    bool mediaBreaksKnown = true;
    // The HTML has no doctype (or an old one): browsers lay it out in quirks mode.
    bool quirksMode = false;
};

// Steps 1 and 2 on UTF-8 markup without NUL bytes (see engineInput()).
GuardVerdict inspectHtml(const QByteArray& utf8, const GuardLimits& limits = {});

// The width breaks of the media queries in markup ("@media" rules and media attributes); known is
// set to false when a query uses the width in another way (other units, range syntax).
QList<MediaWidthBreak> mediaWidthBreaks(const QByteArray& utf8, bool* known);

// The markup as the engine gets it: UTF-8, with every NUL replaced by U+FFFD (the engine takes
// C strings, so a NUL would silently cut the message short), the CSS units the engine misreads
// (ex, ch, pc) converted in style attributes and style elements, and CSS variables (var(--x))
// disabled, as the engine's substitution of them has no limit.
QByteArray engineInput(const QString& html);

}  // namespace zilo::mail::html
