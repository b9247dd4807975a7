// An HTML message laid out by the engine with our callbacks and elements: heights as browsers give
// them (a one-line message is one line; line breaks), the readable text, presentational HTML of
// mail (cellpadding, cell heights, body colours, tables in centred cells), what hostile markup
// turns into (the failure text, never a crash or a huge allocation), selection and links, the
// images the document asks for, and a layout width change with media queries.

#include "features/mail/html/html_document.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace zilo::mail::html;
using namespace Qt::StringLiterals;

namespace {

// The height of one line of 16-pixel Noto Sans (the base style of these tests), as the engine
// rounds it.
int lineHeight() {
    QFont font(u"Noto Sans"_s);
    font.setPixelSize(16);
    const QFontMetricsF metrics(font);
    return qRound(metrics.ascent()) + qRound(metrics.descent());
}

QString repeated(const QString& piece, int times) { return piece.repeated(times); }

struct Laid {
    std::unique_ptr<HtmlDocument> document = std::make_unique<HtmlDocument>();
    explicit Laid(const QString& html, int width = 600, ImageSource* images = nullptr) {
        document->setImageSource(images);
        document->load(html);
        document->layout(width);
    }
    HtmlDocument* operator->() const { return document.get(); }

    const TextRun* run(const QString& text) const {
        for (const TextRun& run : document->runs()) {
            if (run.text == text) return &run;
        }
        return nullptr;
    }
    QImage paint(int height = -1) const {
        QImage image(document->layoutWidth(), height > 0 ? height : std::max(1, document->contentHeight()),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        document->paint(&painter, image.rect());
        return image;
    }
};

// Records what a document asks for.
class RecordingImages : public ImageSource {
public:
    QList<std::pair<QString, bool>> requests;
    QHash<QString, QImage> images;
    void requestImage(const QString& url, bool affectsLayout) override { requests.append({url, affectsLayout}); }
    QSize imageSize(const QString& url) const override { return images.value(url).size(); }
    QImage image(const QString& url) const override { return images.value(url); }
};

}  // namespace

class HtmlDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void oneLineMessageIsOneLineHigh_data() {
        QTest::addColumn<QString>("html");
        QTest::newRow("text") << u"Hello"_s;
        QTest::newRow("paragraph") << u"<p>Hello</p>"_s;
        QTest::newRow("document") << u"<html><head><title>t</title></head><body>Hello</body></html>"_s;
        QTest::newRow("full-height page") << u"<html style=\"height:100%\"><body style=\"height:100%\">"
                                             "<table height=\"100%\"><tr><td style=\"padding:0\">Hello</td></tr>"
                                             "</table></body></html>"_s;
    }
    void oneLineMessageIsOneLineHigh() {
        QFETCH(QString, html);
        Laid laid(html);
        QVERIFY(!laid->failed());
        QVERIFY(laid.run(u"Hello"_s));
        // Tables add their border spacing.
        QVERIFY2(laid->contentHeight() >= lineHeight() && laid->contentHeight() <= lineHeight() + 8,
                 qPrintable(QString::number(laid->contentHeight())));
    }

    // Lines per markup, as browsers lay them out.
    void lineBreaksAsBrowsers_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("lines");
        QTest::newRow("break between words") << u"a<br>b"_s << 2;
        QTest::newRow("break alone in a div") << u"<div><br></div>"_s << 1;
        QTest::newRow("break in a div among blanks") << u"<div>\n<br>\n</div>"_s << 1;
        QTest::newRow("empty lines in a reply") << u"<div>Hi</div><div><br></div><div>Bye</div>"_s << 3;
        QTest::newRow("break after a block") << u"<div>A</div><br><div>B</div>"_s << 3;
        QTest::newRow("break before a block") << u"s<br><div>D</div>"_s << 2;
        QTest::newRow("break at the end of a div") << u"<div>a<br></div>b"_s << 2;
        QTest::newRow("two breaks") << u"x<br><br>y"_s << 3;
        QTest::newRow("two breaks between blocks") << u"<div>D</div><br><br><div>E</div>"_s << 4;
        QTest::newRow("leading break") << u"<div><br>a</div>"_s << 2;
    }
    void lineBreaksAsBrowsers() {
        QFETCH(QString, html);
        QFETCH(int, lines);
        Laid laid(html);
        QCOMPARE(laid->contentHeight(), lines * lineHeight());
    }

    void plainText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs") << u"<p>One  two\nthree</p><p>Four</p>"_s << u"One two three\n\nFour"_s;
        QTest::newRow("breaks and divs") << u"<div>Hi,<br>there</div><div>Bye</div>"_s << u"Hi,\nthere\nBye"_s;
        QTest::newRow("list") << u"<ul><li>one</li><li>two</li></ul>"_s << u"one\ntwo"_s;
        QTest::newRow("table cells") << u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"_s
                                     << u"a b\nc"_s;
        QTest::newRow("hidden, scripts and styles")
            << u"<style>p{}</style><script>var x;</script><div style=\"display:none\">preheader</div>"
               "<span style=\"visibility:hidden\">gone</span><p>Shown</p>"_s
            << u"Shown"_s;
        QTest::newRow("image descriptions") << u"<p>Logo: <img alt=\"Acme\" width=10 height=10> done</p>"_s
                                            << u"Logo: Acme done"_s;
        QTest::newRow("zero-width fillers") << u"<p>a\u200C\u00AD\u034Fb</p>"_s << u"ab"_s;
        QTest::newRow("preformatted") << u"<pre>a  b\nc</pre>"_s << u"a  b\nc"_s;
        QTest::newRow("entities") << u"<p>Tom &amp; Jerry&nbsp;&lt;3</p>"_s << u"Tom & Jerry\u00A0<3"_s;
    }
    void plainText() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        HtmlDocument document;
        document.load(html);
        QCOMPARE(document.plainText(), text);
    }

    void cellPaddingAndHeight() {
        Laid plain(u"<table cellspacing=0><tr><td>cell</td></tr></table>"_s);
        Laid padded(u"<table cellspacing=0 cellpadding=20><tr><td>cell</td></tr></table>"_s);
        QVERIFY(plain.run(u"cell"_s) && padded.run(u"cell"_s));
        QCOMPARE(padded.run(u"cell"_s)->rect.left() - plain.run(u"cell"_s)->rect.left(), 20 - 1);
        QCOMPARE(padded.run(u"cell"_s)->rect.top() - plain.run(u"cell"_s)->rect.top(), 20 - 1);
        // The author's CSS wins over the attribute.
        Laid styled(u"<table cellspacing=0 cellpadding=20><tr><td style=\"padding:5px\">cell</td></tr></table>"_s);
        QCOMPARE(styled.run(u"cell"_s)->rect.left(), 5);

        Laid tall(u"<table cellspacing=0 cellpadding=0><tr><td height=\"80\">cell</td></tr></table>"_s);
        QCOMPARE(tall->contentHeight(), 80);
    }

    void spansAreClamped() {
        // A huge colspan is 1000 columns at most; zero and negative spans are one.
        Laid wide(u"<table><tr><td colspan=100000>x</td></tr><tr><td>a</td><td>b</td></tr></table>"_s);
        QVERIFY(!wide->failed());
        QVERIFY(wide.run(u"a"_s) && wide.run(u"b"_s));
        QVERIFY(wide->contentWidth() < 5000);
        Laid odd(u"<table><tr><td rowspan=0>x</td><td rowspan=-5>y</td><td colspan=-3>z</td>"
                 "<td colspan=abc rowspan=99999999999>w</td></tr><tr><td>a</td></tr></table>"_s);
        QVERIFY(!odd->failed());
        for (const QString& text : {u"x"_s, u"y"_s, u"z"_s, u"w"_s, u"a"_s}) QVERIFY2(odd.run(text), qPrintable(text));
    }

    void bodyBackgroundAndText() {
        Laid laid(u"<body bgcolor=\"#ff0000\" text=\"00ff00\"><div style=\"height:40px\">Text</div></body>"_s);
        const QImage image = laid.paint(40);
        QCOMPARE(image.pixelColor(300, 30), QColor(Qt::red));
        // Legacy colours without "#" are understood.
        bool green = false;
        const QRect text = laid.run(u"Text"_s)->rect;
        for (int x = text.left(); x <= text.right() && !green; ++x) {
            for (int y = text.top(); y <= text.bottom() && !green; ++y) {
                const QColor c = image.pixelColor(x, y);
                green = c.green() > 200 && c.red() < 60;
            }
        }
        QVERIFY(green);
    }

    void tablesInCentredCells() {
        // A 200-pixel table in a centred cell of a 600-pixel table is centred, and its own text
        // starts at the left again; a div of fixed width is centred too.
        Laid laid(u"<table width=600 cellspacing=0 cellpadding=0><tr><td align=\"CENTER\">"
                  "<table width=200 cellspacing=0 cellpadding=0><tr><td>inner</td></tr></table>"
                  "<div style=\"width:100px\">box</div>centred</td></tr></table>"_s);
        QCOMPARE(laid.run(u"inner"_s)->rect.left(), 200);
        // The 100-pixel div is centred (and so is its text, which inherits the alignment).
        QVERIFY(qAbs(laid.run(u"box"_s)->rect.center().x() - 300) <= 1);
        const TextRun* centred = laid.run(u"centred"_s);
        QVERIFY(qAbs(centred->rect.center().x() - 300) <= 1);
        // <center> centres too; an explicit text-align in between does not.
        Laid center(u"<center><table width=200 cellspacing=0><tr><td>inner</td></tr></table></center>"_s);
        QCOMPARE(center.run(u"inner"_s)->rect.left(), 200 + 1);
        Laid stopped(u"<div align=center><div style=\"text-align:left\">"
                     "<table width=200 cellspacing=0><tr><td>inner</td></tr></table></div></div>"_s);
        QCOMPARE(stopped.run(u"inner"_s)->rect.left(), 1);
    }

    void spareTableWidthFollowsTheContent_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("secondLeft");
        // Content that cannot wrap: the spare width is shared in proportion to the content, as in
        // browsers, not all given to the last column.
        QTest::newRow("equal cards") << u"width:100px"_s << u"width:100px"_s << 300;
        QTest::newRow("one three times as wide") << u"width:100px"_s << u"width:300px"_s << 150;
        QTest::newRow("empty columns") << u"width:0"_s << u"width:0"_s << 300;
    }
    void spareTableWidthFollowsTheContent() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, secondLeft);
        Laid laid(u"<table width=600 cellspacing=0 cellpadding=0><tr><td><div style=\"%1\">A</div></td>"
                  "<td><div style=\"%2\">B</div></td></tr></table>"_s.arg(first, second));
        QVERIFY(laid.run(u"B"_s));
        QCOMPARE(laid.run(u"B"_s)->rect.left(), secondLeft);
        // A column with a set width keeps it; the auto column takes the rest.
        Laid fixed(u"<table width=600 cellspacing=0 cellpadding=0><tr><td width=400>A</td><td>B</td></tr></table>"_s);
        QCOMPARE(fixed.run(u"B"_s)->rect.left(), 400);
    }

    void letterSpacing_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("extra");  // pixels added to the word "Spaced" (6 characters)
        QTest::newRow("pixels") << u"<p style=\"letter-spacing:2px\">Spaced</p>"_s << 12;
        QTest::newRow("inherited by an inner element")
            << u"<div style=\"letter-spacing:3px\"><b style=\"font-weight:normal\">Spaced</b></div>"_s << 18;
        QTest::newRow("negative") << u"<p style=\"letter-spacing:-1px\">Spaced</p>"_s << -6;
        QTest::newRow("em of the font") << u"<p style=\"letter-spacing:0.125em\">Spaced</p>"_s << 12;
        QTest::newRow("normal") << u"<p style=\"letter-spacing:normal\">Spaced</p>"_s << 0;
        QTest::newRow("nonsense") << u"<p style=\"letter-spacing:wide\">Spaced</p>"_s << 0;
    }
    void letterSpacing() {
        QFETCH(QString, html);
        QFETCH(int, extra);
        Laid plain(u"<p>Spaced</p>"_s);
        Laid spaced(html);
        QVERIFY(plain.run(u"Spaced"_s) && spaced.run(u"Spaced"_s));
        QVERIFY2(qAbs(spaced.run(u"Spaced"_s)->rect.width() - plain.run(u"Spaced"_s)->rect.width() - extra) <= 1,
                 qPrintable(u"%1 against %2"_s.arg(spaced.run(u"Spaced"_s)->rect.width())
                                .arg(plain.run(u"Spaced"_s)->rect.width())));
        // What is drawn is what was measured: the spaced word's ink reaches the end of its box
        // (drawn without the spacing, it would end short of it by the spacing of five letters).
        if (extra > 0) {
            const QImage image = spaced.paint();
            const QRect box = spaced.run(u"Spaced"_s)->rect;
            int lastInk = -1;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    if (qGray(image.pixel(x, y)) < 128) lastInk = x;
                }
            }
            QVERIFY2(lastInk > box.right() - extra / 2 && lastInk <= box.right(), qPrintable(QString::number(lastInk)));
        }
    }

    // <font> as browsers read it, inside a fixed-width table as old mail has it: sizes 1 to 7 are
    // 10, 13, 16, 18, 24, 32 and 48 pixels (the default being 16), "+n" and "-n" count from 3
    // (not from the parent: nested fonts do not compound), values outside 1..7 clamp, a value
    // without a number sets nothing; face names the family.
    void legacyFontAttributes_data() {
        QTest::addColumn<QString>("font");  // the attributes of <font> around the measured word
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        const QString sans = u"Noto Sans"_s;
        QTest::newRow("-1") << u"size=\"-1\""_s << sans << 13;
        QTest::newRow("-2") << u"size=\"-2\""_s << sans << 10;
        QTest::newRow("-3 clamps to 1") << u"size=\"-3\""_s << sans << 10;
        QTest::newRow("+1") << u"size=\"+1\""_s << sans << 18;
        QTest::newRow("+2") << u"size=\"+2\""_s << sans << 24;
        QTest::newRow("+4 is 7") << u"size=\"+4\""_s << sans << 48;
        QTest::newRow("1") << u"size=\"1\""_s << sans << 10;
        QTest::newRow("2") << u"size=\"2\""_s << sans << 13;
        QTest::newRow("3") << u"size=3"_s << sans << 16;
        QTest::newRow("4") << u"size=\"4\""_s << sans << 18;
        QTest::newRow("6") << u"size=\"6\""_s << sans << 32;
        QTest::newRow("7") << u"size=\"7\""_s << sans << 48;
        QTest::newRow("0 clamps to 1") << u"size=\"0\""_s << sans << 10;
        QTest::newRow("spaces before") << u"size=\" -1\""_s << sans << 13;
        QTest::newRow("no number") << u"size=\"big\""_s << sans << 16;
        QTest::newRow("face") << u"face=\"Noto Serif\""_s << u"Noto Serif"_s << 16;
        QTest::newRow("face list and size") << u"face=\"NoSuchFace, 'Noto Serif'\" size=\"-1\""_s
                                            << u"Noto Serif"_s << 13;
    }
    void legacyFontAttributes() {
        QFETCH(QString, font);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        const QString cell = u"<font %1>Measured</font>"_s.arg(font);
        // Also inside another font of the same relative size: the size does not compound.
        for (const QString& content : {cell, u"<font %1>%2</font>"_s.arg(font, cell)}) {
            Laid laid(u"<table width=\"640\" cellpadding=\"0\" cellspacing=\"0\"><tr><td>"_s + content +
                      u"</td></tr></table>"_s);
            const TextRun* run = laid.run(u"Measured"_s);
            QVERIFY(run);
            QFont expected(family);
            expected.setPixelSize(pixels);
            const int width = qRound(QFontMetricsF(expected).horizontalAdvance(u"Measured"_s));
            QVERIFY2(qAbs(run->rect.width() - width) <= 1,
                     qPrintable(u"%1: %2 wide, %3 expected"_s.arg(content).arg(run->rect.width()).arg(width)));
        }
    }

    // Without a doctype a table starts from the default font (16 pixels, normal weight), as in
    // browsers, whatever the text around it has; with one it takes what is around it. A rule of
    // the message's style sheet or a style attribute still sets the table's font.
    void quirksModeTablesStartFromTheDefaultFont_data() {
        QTest::addColumn<QString>("html");  // around the word "Measured" in a table cell: %1
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        const QString table = u"<table width=\"700\"><tr><td>Measured</td></tr></table>"_s;
        QTest::newRow("font size=2, no doctype") << u"<font size=\"2\">%1</font>"_s.arg(table) << 16 << false;
        QTest::newRow("font size=2, doctype")
            << u"<!DOCTYPE html><font size=\"2\">%1</font>"_s.arg(table) << 13 << false;
        QTest::newRow("bold 12px div, no doctype")
            << u"<div style=\"font-size:12px;font-weight:bold\">%1</div>"_s.arg(table) << 16 << false;
        QTest::newRow("bold 12px div, doctype")
            << u"<!DOCTYPE html><div style=\"font-size:12px;font-weight:bold\">%1</div>"_s.arg(table) << 12 << true;
        QTest::newRow("style sheet rule, no doctype")
            << u"<style>table { font-size: 12px }</style><font size=\"4\">%1</font>"_s.arg(table) << 12 << false;
        QTest::newRow("font inside the cell, no doctype")
            << u"<table width=\"700\"><tr><td><font size=\"-1\">Measured</font></td></tr></table>"_s << 13 << false;
    }
    void quirksModeTablesStartFromTheDefaultFont() {
        QFETCH(QString, html);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        Laid laid(html);
        const TextRun* run = laid.run(u"Measured"_s);
        QVERIFY(run);
        QFont expected(u"Noto Sans"_s);
        expected.setPixelSize(pixels);
        expected.setBold(bold);
        const int width = qRound(QFontMetricsF(expected).horizontalAdvance(u"Measured"_s));
        QVERIFY2(qAbs(run->rect.width() - width) <= 1,
                 qPrintable(u"%1 wide, %2 expected"_s.arg(run->rect.width()).arg(width)));
    }

    void nestedTableWiderThanItsCell() {
        // Two 278-pixel columns in a 552-pixel cell: the 600-pixel table grows by the 4 pixels it
        // must, as in browsers, not by the unwrapped length of the columns' text, and what is
        // centred below stays in the middle.
        const QString text = u"words that wrap "_s.repeated(8);
        Laid laid(u"<table width=600 cellpadding=0 cellspacing=0><tr><td style=\"padding:24px\">"
                  "<table width=\"100%\" cellpadding=0 cellspacing=0><tr>"
                  "<td width=\"50%\" style=\"padding-right:8px\"><div style=\"width:270px;height:10px\"></div>%1</td>"
                  "<td width=\"50%\" style=\"padding-left:8px\"><div style=\"width:270px;height:10px\"></div>%1</td>"
                  "</tr></table></td></tr><tr><td align=center>end</td></tr></table>"_s.arg(text));
        QVERIFY2(laid->contentWidth() >= 600 && laid->contentWidth() <= 610, qPrintable(QString::number(laid->contentWidth())));
        QVERIFY(qAbs(laid.run(u"end"_s)->rect.center().x() - laid->contentWidth() / 2) <= 2);
    }

    void quirksModeDropsEdgeMargins() {
        Laid quirks(u"<p>first</p><p>last</p>"_s);
        QCOMPARE(quirks.run(u"first"_s)->rect.top(), 0);
        QCOMPARE(quirks->contentHeight(), 2 * lineHeight() + 16);
        Laid standards(u"<!DOCTYPE html><p>first</p><p>last</p>"_s);
        QCOMPARE(standards.run(u"first"_s)->rect.top(), 16);
        // The author's margins stay.
        Laid styled(u"<p style=\"margin-top:10px\">first</p>"_s);
        QCOMPARE(styled.run(u"first"_s)->rect.top(), 10);
    }

    void refusedMessagesShowTheFailureText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("problem");
        QTest::newRow("deep nesting") << repeated(u"<div>"_s, 5000) + u"x"_s << u"nested deeper"_s;
        QTest::newRow("2000 tables") << repeated(u"<table><tr><td>x</td></tr></table>"_s, 2000) << u"tables"_s;
        QTest::newRow("2 MiB of text") << repeated(u"word "_s, 2 * 1024 * 1024 / 5) << u"bytes of text"_s;
        QTest::newRow("taller than a million pixels") << u"<div style=\"height:2000000px\">x</div>"_s
                                                      << u"content taller"_s;
        QTest::newRow("many lines") << u"<pre>"_s + repeated(u"x\n"_s, 60000) + u"</pre>"_s << u"content taller"_s;
        QTest::newRow("nested inline blocks")
            << repeated(u"<div style=\"display:inline-block\">x "_s, 20) << u"layout passes"_s;
        QTest::newRow("inline blocks in tables")
            << repeated(u"<table><tr><td>"_s, 8) + repeated(u"<span style=\"float:left\">f "_s, 6)
            << u"layout passes"_s;
    }
    void refusedMessagesShowTheFailureText() {
        QFETCH(QString, html);
        QFETCH(QString, problem);
        Laid laid(html);
        QVERIFY(laid->failed());
        QVERIFY2(laid->problem().contains(problem), qPrintable(laid->problem()));
        QCOMPARE(laid->plainText(), HtmlDocument::failureText());
        QVERIFY(laid.run(u"message.)"_s));
        QVERIFY(laid->contentHeight() <= 2 * lineHeight());
    }

    void hostileButHarmless() {
        // A NUL does not cut the message short.
        Laid nul(u"before"_s + QChar(0) + u"after <b>bold</b>"_s);
        QVERIFY(nul->plainText().contains(u"after bold"_s));
        // CSS variables that refer to each other do not hang the engine.
        Laid variables(u"<style>:root{--a:var(--b);--b:var(--a)} div{color:var(--a)}</style><div>x</div>"_s);
        QVERIFY(variables.run(u"x"_s));
        // Thousands of font faces make a bounded number of fonts.
        QString fonts;
        for (int i = 0; i < 2000; ++i) fonts += u"<span style=\"font-size:%1px\">t</span>"_s.arg(1 + i % 600);
        Laid many(fonts);
        QVERIFY(many->fontCount() <= 256);
        QCOMPARE(int(many->runs().size()), 2000);
        // A very long token wraps instead of running out of the column.
        Laid token(u"<p>https://example.com/"_s + repeated(u"segment/"_s, 60) + u"</p>"_s, 300);
        QVERIFY(token->contentWidth() <= 300);
        QVERIFY(token->contentHeight() > 3 * lineHeight());
        Laid word(u"<p>"_s + QString(400, u'a') + u"</p>"_s, 300);
        QVERIFY(word->contentWidth() <= 300);
    }

    // Inputs the fuzzer (fuzz/html) found harmful, each with what went wrong: the whole path a
    // view takes (layouts at two widths, painting, text, selection, links) must stay sane.
    void fuzzerFindings_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("refused");  // shown as the failure text
        // The engine placed some elements at INT_MIN; rectangles made from that overflowed.
        QTest::newRow("positions far out") << u"positions-far-out.html"_s << false;
        // A media query of a lone "(" made the engine throw out of its parse, which ended the
        // program; the message now shows the failure text.
        QTest::newRow("media query of a lone parenthesis") << u"media-query-lone-parenthesis.html"_s << true;
    }
    void fuzzerFindings() {
        QFETCH(QString, file);
        QFETCH(bool, refused);
        QFile source(QFINDTESTDATA(u"regressions/"_s + file));
        QVERIFY(source.open(QIODevice::ReadOnly));
        HtmlDocument document;
        document.load(QString::fromUtf8(source.readAll()));
        QCOMPARE(document.failed(), refused);
        for (const int width : {600, 320}) {
            document.layout(width);
            QImage image(width, 400, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            document.paint(&painter, image.rect());
            painter.end();
            constexpr int limit = 100'000'000;
            for (const TextRun& run : document.runs()) {
                QVERIFY2(qAbs(run.rect.left()) <= limit && qAbs(run.rect.top()) <= limit && run.rect.width() >= 0 &&
                             run.rect.right() >= run.rect.left() - 1,
                         qPrintable(u"%1,%2 %3x%4"_s.arg(run.rect.x()).arg(run.rect.y()).arg(run.rect.width())
                                        .arg(run.rect.height())));
            }
            for (const LinkTarget& link : document.links()) {
                for (const QRect& rect : link.rects) QVERIFY(qAbs(rect.left()) <= limit && rect.width() >= 0);
            }
            const TextPosition start = document.positionAt(QPointF(3, 3));
            const TextPosition end = document.positionAt(QPointF(300, 390));
            (void)document.textBetween(start, end);
            (void)document.rectsBetween(start, end);
            (void)document.linkAt(QPointF(10, 10));
        }
    }

    void selection() {
        Laid laid(u"<p style=\"margin:0\">Hello brave world</p><p style=\"margin:0\">Second line</p>"_s);
        const TextRun* brave = laid.run(u"brave"_s);
        const TextRun* second = laid.run(u"Second"_s);
        QVERIFY(brave && second);
        const TextPosition start = laid->positionAt(QPointF(brave->rect.left() + 1, brave->rect.center().y()));
        const TextPosition end = laid->positionAt(QPointF(second->rect.right(), second->rect.center().y()));
        QCOMPARE(laid->textBetween(start, end), u"brave world\nSecond"_s);
        // Backwards is the same text; the rectangles cover both lines.
        QCOMPARE(laid->textBetween(end, start), u"brave world\nSecond"_s);
        const QList<QRectF> rects = laid->rectsBetween(start, end);
        QCOMPARE(rects.size(), 2);
        QVERIFY(rects[0].contains(brave->rect.center()));
        QVERIFY(rects[1].contains(second->rect.center()));
        // A point below the text is the end; part of a word selects part of it.
        QCOMPARE(laid->positionAt(QPointF(5, 500)), laid->runEnd(int(laid->runs().size()) - 1));
        const TextPosition middle{start.run, 2};
        QCOMPARE(laid->textBetween(start, middle), u"br"_s);
    }

    void links() {
        Laid laid(u"<p>Read <a href=\"https://example.com/a\">the news</a> and <a href=\"mailto:x@y.z\">write</a>."
                  " <a name=\"anchor\">no link</a> <a href=\"rel/path\">relative</a></p>"_s);
        const auto& links = laid->links();
        QCOMPARE(int(links.size()), 3);
        QCOMPARE(links[0].url, u"https://example.com/a"_s);
        QCOMPARE(links[1].url, u"mailto:x@y.z"_s);
        QCOMPARE(links[2].url, u"rel/path"_s);
        const TextRun* news = laid.run(u"news"_s);
        QCOMPARE(laid->linkAt(news->rect.center()), 0);
        QCOMPARE(laid->linkAt(laid.run(u"write"_s)->rect.center()), 1);
        QCOMPARE(laid->linkAt(laid.run(u"Read"_s)->rect.center()), -1);
        QCOMPARE(laid->linkAt(laid.run(u"link"_s)->rect.center()), -1);
        // The link's area covers both of its words.
        QVERIFY(links[0].rects.first().contains(laid.run(u"the"_s)->rect.center()));
        // An image in a link is part of its area.
        Laid image(u"<a href=\"https://example.com\"><img width=50 height=30 src=\"x.png\"></a>"_s);
        QCOMPARE(image->linkAt(QPointF(25, 15)), 0);
    }

    void imagesTheDocumentAsksFor() {
        RecordingImages images;
        Laid laid(u"<img src=\" https://example.com/a.png \" width=10 height=10>"
                  "<img src=\"data:image/png;base64,AAAA\">"
                  "<div style=\"background-image:url('https://example.com/bg.png')\">x</div>"
                  "<link rel=\"stylesheet\" href=\"https://example.com/s.css\">"
                  "<style>@import url(https://example.com/i.css);</style>"
                  "<iframe src=\"https://example.com/frame\"></iframe>"_s,
                  600, &images);
        QCOMPARE(images.requests.size(), 3);
        QCOMPARE(images.requests[0], std::make_pair(u"https://example.com/a.png"_s, false));
        QCOMPARE(images.requests[1], std::make_pair(u"data:image/png;base64,AAAA"_s, true));
        QCOMPARE(images.requests[2].first, u"https://example.com/bg.png"_s);
        QCOMPARE(images.requests[2].second, false);

        // A loaded image sizes its element and is painted.
        QImage red(40, 20, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        images.images.insert(u"https://example.com/b.png"_s, red);
        Laid sized(u"<img src=\"https://example.com/b.png\">"_s, 600, &images);
        QVERIFY(sized->contentHeight() >= 20);
        QCOMPARE(sized.paint().pixelColor(20, 10), QColor(Qt::red));
    }

    void mediaQueriesFollowTheWidth() {
        const QString html =
            u"<style>@media (max-width: 500px) { .wide { display: none } }</style>"
            "<table cellspacing=0 cellpadding=0><tr><td width=\"300\" bgcolor=\"#00ff00\">cell</td></tr></table>"
            "<p class=\"wide\">wide only</p>"_s;
        HtmlDocument document;
        document.load(html, {}, {}, 600);
        document.layout(600);
        QCOMPARE(document.parseCount(), 1);
        // A width on the same side of the query's break: no new parse.
        document.layout(560);
        QCOMPARE(document.parseCount(), 1);
        auto has = [&](const QString& text) {
            for (const TextRun& run : document.runs()) {
                if (run.text == text) return true;
            }
            return false;
        };
        QVERIFY(has(u"wide"_s));
        document.layout(400);
        QCOMPARE(document.parseCount(), 2);
        QVERIFY(!has(u"wide"_s));
        // The cell keeps the width from its attribute after the change.
        QCOMPARE(document.contentWidth(), 400);
        QImage image(400, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        document.paint(&painter, image.rect());
        painter.end();
        QCOMPARE(image.pixelColor(290, 5), QColor(Qt::green));
        QCOMPARE(image.pixelColor(310, 5), QColor(Qt::white));
        document.layout(600);
        QVERIFY(has(u"wide"_s));
    }
};

QTEST_MAIN(HtmlDocumentTest)
#include "tst_html_document.moc"
