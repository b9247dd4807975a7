// The checks made on a message's HTML before the layout engine sees it: each limit refuses what
// breaks it and accepts what stays within it (including sloppy markup whose nesting only looks
// deep before parsing), and the markup handed to the engine has no NUL, no CSS unit the engine
// misreads and no CSS variable.

#include "features/mail/html/html_guard.h"

#include <QtTest>

using namespace zilo::mail::html;
using namespace Qt::StringLiterals;

namespace {

// Exercises the HTML guard through three free functions: inspectHtml returns a verdict with
// counts, engineInput returns the rewritten markup, and mediaWidthBreaks extracts width
// thresholds. Qt Test runs a slot once per row of the matching _data slot, so a new case is
// usually just a new row. The builders above the class produce bulk markup so that a row can sit
// on or past one limit while staying clear of the others. No state passes from one slot to the
// next.
QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// All closing tags come after all opening ones, so each table opens inside the cell of the one
// before it instead of beside it.
QByteArray nestedTables(int depth) {
    return repeated("<table><tr><td>x", depth) + repeated("</td></tr></table>", depth);
}

}  // namespace

class HtmlGuardTest : public QObject {
    Q_OBJECT

private slots:
    void limits_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("problem");

        QTest::newRow("plain") << QByteArray("<p>Hello</p>") << true << QString();
        // 250 leaves room under 256 for the html and body elements the parser puts around the
        // divs.
        QTest::newRow("250 nested divs") << repeated("<div>", 250) + "x" << true << QString();
        QTest::newRow("300 nested divs") << repeated("<div>", 300) + "x" << false << u"nested deeper than 256"_s;
        QTest::newRow("100000 nested divs") << repeated("<div>", 100000) + "x" << false << u"nested deeper"_s;
        // HTML ignores "/>" on a div: these nest.
        QTest::newRow("300 self-closed divs") << repeated("<div/>", 300) << false << u"nested deeper"_s;
        // Implied end tags: none of these nest deeply once parsed.
        QTest::newRow("5000 unclosed paragraphs") << repeated("<p>para", 5000) << true << QString();
        // Each new tr or td closes the open cell, so this gives 3000 sibling rows with 6000 cells
        // in one table, not 6000 levels.
        QTest::newRow("unclosed rows and cells")
            << "<table>" + repeated("<tr><td>a<td>b", 3000) + "</table>" << true << QString();
        QTest::newRow("unclosed list items") << "<ul>" + repeated("<li>item", 5000) << true << QString();
        // Inside svg, unlike on a div, "/>" does close the element, so the paths are siblings.
        QTest::newRow("svg with self-closed shapes")
            << "<svg>" + repeated("<path d='M0 0'/>", 3000) + "</svg>" << true << QString();
        // Script content is raw text to an HTML parser: the 10000 tags in it create no elements
        // and must not count as nesting.
        QTest::newRow("tags inside a script")
            << "<script>" + repeated("<div>", 10000) + "</script><p>x</p>" << true << QString();
        QTest::newRow("tags inside a comment") << "<!--" + repeated("<div>", 10000) + "-->x" << true << QString();

        // Exactly at the limit, which is inclusive.
        QTest::newRow("1000 tables") << repeated("<table><tr><td>x</td></tr></table>", 1000) << true << QString();
        QTest::newRow("2000 tables") << repeated("<table><tr><td>x</td></tr></table>", 2000) << false
                                     << u"more than 1000 tables"_s;
        QTest::newRow("10 nested tables") << nestedTables(10) << true << QString();
        // Each table adds only table, tbody, tr and td, so 11 of them are about 44 levels deep.
        // The general depth limit of 256 cannot be what refuses this row.
        QTest::newRow("11 nested tables") << nestedTables(11) << false << u"tables nested deeper than 10"_s;

        // 184320 repeats of 5 bytes make 921600 bytes of text.
        QTest::newRow("900 KiB of text") << "<p>" + repeated("word ", 900 * 1024 / 5) << true << QString();
        QTest::newRow("2 MiB of text") << "<p>" + repeated("word ", 2 * 1024 * 1024 / 5) << false
                                       << u"bytes of text"_s;
        // The rule is 14 bytes long, so 43885 repeats give 614390 bytes. The row above accepts
        // more than that as text, so style sheets need a lower limit of their own.
        QTest::newRow("600 KiB of style")
            << "<style>" + repeated(".a{color:red}\n", 600 * 1024 / 14) + "</style>x" << false
            << u"bytes of style sheets"_s;

        // A huge span counts as the 1000 columns browsers allow.
        QTest::newRow("colspan 100000") << QByteArray("<table><tr><td colspan=100000>x</td></tr></table>") << true
                                        << QString();
        // Only 1000 td elements, but the spans make a grid of 1000 x 1000 = 1000000 cells, and the
        // grid is what counts.
        QTest::newRow("1000 rows of 1000 columns")
            << "<table>" + repeated("<tr><td colspan=1000>x</td></tr>", 1000) + "</table>" << false
            << u"table cells"_s;
        // This also exceeds 50000 elements. Expecting "start tags" fixes which limit is reported
        // when both are broken.
        QTest::newRow("200000 start tags") << repeated("<b>x</b>", 200000) << false << u"start tags"_s;
        // One span over the limit even before html, head and body are added, yet few enough start
        // tags not to trip the check of the row above.
        QTest::newRow("50001 elements") << repeated("<span></span>", 50001) << false << u"more than 50000 elements"_s;
    }
    void limits() {
        QFETCH(QByteArray, html);
        QFETCH(bool, ok);
        QFETCH(QString, problem);
        const GuardVerdict verdict = inspectHtml(html);
        QCOMPARE(verdict.ok, ok);
        // An accepted message must carry no problem text. A refused one must contain the row's
        // fragment, so a refusal for the wrong reason fails too.
        if (ok) QVERIFY2(verdict.problem.isEmpty(), qPrintable(verdict.problem));
        else QVERIFY2(verdict.problem.contains(problem), qPrintable(verdict.problem));
    }

    void countsOfTheParsedTree() {
        const GuardVerdict verdict =
            inspectHtml("<div><table><tr><td colspan=3>a</td></tr><tr><td>b</td></tr></table><p>text</p></div>");
        QVERIFY(verdict.ok);
        QCOMPARE(verdict.tables, 1);
        QCOMPARE(verdict.tableNesting, 1);
        // Rows times the widest row: colspan=3 makes the grid 3 columns wide, and the one-cell
        // second row counts as 3 as well. Adding up the spans would give 4.
        QCOMPARE(verdict.tableCells, 2 * 3);
        // html, head, body, div, table, tbody, 2 tr, 2 td, p
        QCOMPARE(verdict.elements, 11);
        // "a", "b" and "text": 1 + 1 + 4 bytes, with no markup counted.
        QCOMPARE(verdict.textBytes, 6);
        QVERIFY(!verdict.hasMediaQueries);
    }

    // Only the memory budget is lowered, to 262144 bytes, for about 840000 bytes of markup. The
    // 20000 spans stay within the default limits, as the accepted call below confirms, so the
    // refusal can only come from the budget.
    void parserMemoryBudget() {
        GuardLimits limits;
        limits.maxParserMemory = 256 * 1024;
        const QByteArray html = repeated("<span class='some class names'>text</span>", 20000);
        const GuardVerdict small = inspectHtml(html, limits);
        QVERIFY(!small.ok);
        QVERIFY2(small.problem.contains(u"parser needed more than"_s), qPrintable(small.problem));
        // The same markup within the default budget, and the budget works again after a jump.
        QVERIFY(inspectHtml(html).ok);
        // Repeating the refusal after a successful parse shows that neither outcome carries over
        // into the next call.
        QVERIFY(!inspectHtml(html, limits).ok);
    }

    // The limit is inclusive: 1000 bytes pass and 1001 do not.
    void inputSize() {
        GuardLimits limits;
        limits.maxInputBytes = 1000;
        QVERIFY(!inspectHtml(QByteArray(1001, 'a'), limits).ok);
        QVERIFY(inspectHtml(QByteArray(1000, 'a'), limits).ok);
    }

    void mediaQueriesAndQuirksMode() {
        QVERIFY(inspectHtml("<style>@MEDIA (max-width: 600px) { p { color: red } }</style>").hasMediaQueries);
        // A media attribute on the style element counts even with no @media rule and no width in
        // it.
        QVERIFY(inspectHtml("<style media=\"screen\">p{}</style>").hasMediaQueries);
        QVERIFY(inspectHtml("<p>no doctype</p>").quirksMode);
        QVERIFY(!inspectHtml("<!DOCTYPE html><p>standards</p>").quirksMode);
    }

    void mediaWidthBreaks_data() {
        QTest::addColumn<QString>("html");
        // Each break is a width in CSS pixels and a flag that is true for min-width and false for
        // max-width.
        QTest::addColumn<QList<MediaWidthBreak>>("breaks");
        QTest::addColumn<bool>("known");
        QTest::newRow("none") << u"<p>x</p>"_s << QList<MediaWidthBreak>() << true;
        // Names match in any case, and 30em becomes 30 x 16 = 480 pixels. The orientation
        // condition adds no break.
        QTest::newRow("max and min")
            << u"<style>@media only screen and (max-width: 600px) {} @MEDIA (MIN-WIDTH:30em) and (orientation: "
               "portrait) {}</style>"_s
            << QList<MediaWidthBreak>{{600, false}, {480, true}} << true;
        QTest::newRow("device width and attribute")
            << u"<style media=\"(max-device-width: 480px)\">p{}</style>"_s << QList<MediaWidthBreak>{{480, false}}
            << true;
        // Conditions that do not concern width yield no break and still leave the result "known".
        QTest::newRow("other features stay") << u"<style>@media print, (min-resolution: 2dppx) {}</style>"_s
                                             << QList<MediaWidthBreak>() << true;
        // A width condition that cannot be turned into fixed pixels gives no break and clears the
        // flag, so an empty list alone does not mean that width is irrelevant.
        QTest::newRow("unknown unit") << u"<style>@media (max-width: 50vw) {}</style>"_s << QList<MediaWidthBreak>()
                                      << false;
        QTest::newRow("range syntax") << u"<style>@media (width <= 600px) {}</style>"_s << QList<MediaWidthBreak>()
                                      << false;
    }
    void mediaWidthBreaks() {
        QFETCH(QString, html);
        QFETCH(QList<MediaWidthBreak>, breaks);
        QFETCH(bool, known);
        // Starts as true, so rows expecting false pass only if the call clears it.
        bool allKnown = true;
        // The full qualification is needed: inside the class, the unqualified name finds this slot
        // and not the function under test.
        QCOMPARE(zilo::mail::html::mediaWidthBreaks(html.toUtf8(), &allKnown), breaks);
        QCOMPARE(allKnown, known);
        const MediaWidthBreak max{600, false};
        // A break is crossed when the query's answer differs between the two widths. max-width 600
        // still matches at 600, so 600 to 601 crosses, while 300 to 600 stays inside and 700 to
        // 601 stays outside.
        QVERIFY(max.crossed(600, 601) && !max.crossed(300, 600) && !max.crossed(700, 601));
        const MediaWidthBreak min{480, true};
        // min-width 480 already matches at 480, so the step from 479 crosses it and going from 480
        // to 900 does not.
        QVERIFY(min.crossed(479, 480) && !min.crossed(480, 900));
    }

    void engineInputReplacesNul() {
        const QString html = u"before"_s + QChar(0) + u"after"_s;
        const QByteArray input = engineInput(html);
        QVERIFY(!input.contains('\0'));
        // The NUL becomes one replacement character and the text after it survives.
        QCOMPARE(QString::fromUtf8(input), u"before\uFFFDafter"_s);
    }

    void engineInputConvertsUnits_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // One ex is written as 0.53em, so 0.8ex becomes 0.424em.
        QTest::newRow("style attribute")
            << u"<blockquote style=\"margin:0 0 0 0.8ex;padding-left:1ex\">q</blockquote>"_s
            << u"<blockquote style=\"margin:0 0 0 0.424em;padding-left:0.53em\">q</blockquote>"_s;
        // One ch is 0.57em, so 10ch becomes 5.7em, and one pc is 16px.
        QTest::newRow("single quotes and ch, pc")
            << u"<div style='width:10ch;margin:1pc'>x</div>"_s << u"<div style='width:5.7em;margin:16px'>x</div>"_s;
        QTest::newRow("style element") << u"<style>p { text-indent: 2EX }</style><p>2ex</p>"_s
                                       << u"<style>p { text-indent: 1.06em }</style><p>2ex</p>"_s;
        QTest::newRow("text and other attributes stay")
            << u"<p title=\"1ex\">6ex, 2ch and 1pc</p>"_s << u"<p title=\"1ex\">6ex, 2ch and 1pc</p>"_s;
        // "index" ends in ex without a number before it, and in "#1ex0" another character follows
        // the ex. Neither is a length, so both stay as they are.
        QTest::newRow("names are not units") << u"<div style=\"font-family:index; color:#1ex0\">x</div>"_s
                                             << u"<div style=\"font-family:index; color:#1ex0\">x</div>"_s;
        QTest::newRow("relative font sizes") << u"<span style=\"font-size:smaller\">a</span><p>larger</p>"_s
                                             << u"<span style=\"font-size:0.83em\">a</span><p>larger</p>"_s;
        // Only the function name changes, in any case and with the spacing after the parenthesis
        // kept. The --a declaration and the paragraph text stay.
        QTest::newRow("variables disabled")
            << u"<style>:root{--a:var(--b)} p{color:VAR( --a)}</style><p>var(x)</p>"_s
            << u"<style>:root{--a:nov(--b)} p{color:nov( --a)}</style><p>var(x)</p>"_s;
    }
    void engineInputConvertsUnits() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromUtf8(engineInput(html)), expected);
    }
};

QTEST_GUILESS_MAIN(HtmlGuardTest)
#include "tst_html_guard.moc"
