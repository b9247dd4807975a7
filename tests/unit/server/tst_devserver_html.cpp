// How zilo-devserver prepares HTML bodies: the declared layout width, withholding remote images,
// removing scripts, and previews.
#include "html_tools.h"

#include <QtTest>

using namespace devserver;

// Qt Test runs each private slot as a test and, where a slot with the same name plus _data exists,
// calls that first and repeats the test once per row. QFETCH looks columns up by name and type, so
// a renamed or retyped column must change in both slots. Tests whose name matches a devserver
// function call it with the namespace, because inside the class the plain name would find the slot
// itself.
class TestDevserverHtml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A width of 0 stands for "no usable width declared".
    void declaredWidth_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("width");
        QTest::newRow("none") << "<p>Hello</p>" << 0;
        QTest::newRow("table attribute") << "<table width=\"600\"><tr><td>x</td></tr></table>" << 600;
        QTest::newRow("unquoted attribute") << "<TABLE WIDTH=640 cellpadding=0>" << 640;
        QTest::newRow("percent is no width") << "<table width=\"100%\"><tr><td>x</td></tr></table>" << 0;
        // The percentage must not end the search: the outer 100% is passed over and the inner 600
        // is still found.
        QTest::newRow("outer percent, inner pixels") << "<table width=\"100%\"><tr><td><table width=\"600\">" << 600;
        QTest::newRow("css max-width") << "<div style=\"max-width:680px;margin:auto\">" << 680;
        QTest::newRow("css width on td") << "<td style=\"padding:0; width: 320px\">" << 320;
        // The image's 1200 comes first and is also the largest number, so taking either the first
        // or the largest width would fail here.
        QTest::newRow("images do not count") << "<img width=\"1200\" src=\"a.png\"><table width=\"600\">" << 600;
        // This row and the next bracket the accepted range without fixing its ends: the lower
        // limit lies between 20 and 320, the upper between 680 and 9000.
        QTest::newRow("tiny spacer ignored") << "<td width=\"20\">" << 0;
        QTest::newRow("absurd width ignored") << "<table width=\"9000\">" << 0;
        // 600 is accepted as a width elsewhere, so the 0 here comes from the property name and not
        // from the number.
        QTest::newRow("line-height is no width") << "<div style=\"line-height:600px\">" << 0;
    }

    void declaredWidth() {
        QFETCH(QString, html);
        QFETCH(int, width);
        QCOMPARE(devserver::declaredWidth(html), width);
    }

    void withholdRemoteImages_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mustNotContain");
        QTest::newRow("https img") << "<img src=\"https://t.example/a.png\" width=\"10\">" << 1 << "t.example";
        QTest::newRow("http single quotes") << "<IMG SRC='http://t.example/a.png'>" << 1 << "t.example";
        QTest::newRow("protocol relative") << "<img src=//t.example/a.png>" << 1 << "t.example";
        // The src is inline data and stays; the one remote address counted is in srcset.
        QTest::newRow("srcset") << "<img src=\"data:image/png;base64,AA\" srcset=\"https://t.example/2x.png 2x\">" << 1 << "t.example";
        QTest::newRow("background attribute") << "<td background=\"https://t.example/bg.jpg\">x</td>" << 1 << "t.example";
        QTest::newRow("css url") << "<div style=\"background:url('https://t.example/bg.jpg')\">" << 1 << "t.example";
        QTest::newRow("data uri kept") << "<img src=\"data:image/png;base64,AAAA\">" << 0 << "";
        QTest::newRow("cid kept") << "<img src=\"cid:logo@x\">" << 0 << "";
        QTest::newRow("relative kept") << "<img src=\"logo.png\">" << 0 << "";
        QTest::newRow("three pictures") << "<img src=\"https://a.example/1\"><p>x</p><img src=\"https://a.example/2\"><img src=\"http://a.example/3\">" << 3 << "a.example";
        QTest::newRow("link is no image") << "<a href=\"https://t.example/\">site</a>" << 0 << "";
        // A ">" inside a quoted value does not end the tag, for a browser or for the blocking.
        QTest::newRow("quoted > before src") << "<img alt=\"a>b\" src=\"https://t.example/a.png\">" << 1 << "t.example";
        // The first src= is only the quoted value of another attribute. The real src follows later
        // in the same tag with an upper case scheme, so the count is 1.
        QTest::newRow("unbalanced quote (fuzz)")
            << QString::fromUtf8("<img sr\xc3\xa9=\"src=\"//c/\x01 img src='HTTPS://d/e'>") << 1 << "HTTPS://d";
        // &#104; is "h" and &colon; is ":", so a browser decodes the value to an https address
        // before loading it.
        QTest::newRow("character references") << "<img src=\"&#104;ttps&colon;//t.example/a.png\">" << 1 << "t.example";
        // &#9; decodes to a tab, which URL parsing drops, leaving https.
        QTest::newRow("tab inside the scheme") << "<img src=\"ht&#9;tps://t.example/a.png\">" << 1 << "t.example";
        // After C++ unescaping the value is \\t.example\a.png, which browsers read as
        // //t.example/a.png.
        QTest::newRow("backslashes") << "<img src=\"\\\\t.example\\a.png\">" << 1 << "t.example";
        QTest::newRow("unspaced attributes") << "<img alt=\"x\"src=\"https://t.example/a.png\"width=1>" << 1 << "t.example";
        QTest::newRow("style element") << "<style>td{background:url(https://t.example/bg.jpg)}</style><p>x</p>" << 1 << "t.example";
        QTest::newRow("unclosed css url") << "<div style=\"background:url(https://t.example/bg.jpg\">x</div>" << 1 << "t.example";
        QTest::newRow("encoded style url") << "<div style=\"background:url(&quot;https://t.example/a&quot;)\">" << 1 << "t.example";
        QTest::newRow("url text is no image") << "<p>url(https://t.example/bg.jpg)</p>" << 0 << "";
        QTest::newRow("img in a comment") << "<!-- <img src=\"https://t.example/a.png\"> -->" << 0 << "";
        // The "//" belongs to the base64 data and must not be taken for the start of a protocol
        // relative address.
        QTest::newRow("data srcset kept") << "<img src=\"a.png\" srcset=\"data:image/png;base64,A//B 2x\">" << 0 << "";
    }

    void withholdRemoteImages() {
        QFETCH(QString, html);
        QFETCH(int, count);
        QFETCH(QString, mustNotContain);
        // The function edits its argument in place and returns the count, so it works on a copy
        // and html stays available for the comparison below.
        QString out = html;
        QCOMPARE(devserver::withholdRemoteImages(out), count);
        // Every string contains the empty string, so without this guard a row that names no
        // forbidden text would fail.
        if (!mustNotContain.isEmpty())
            QVERIFY2(!out.contains(mustNotContain), qPrintable(out));
        if (count == 0)
            QCOMPARE(out, html);
        // Withholding what was withheld finds nothing more and changes nothing.
        QString again = out;
        QCOMPARE(devserver::withholdRemoteImages(again), 0);
        QCOMPARE(again, out);
    }

    void stripScripts_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("script element") << "<p>a</p><script type=\"text/javascript\">x()</script><p>b</p>" << "<p>a</p><p>b</p>";
        QTest::newRow("multi-line script") << "<SCRIPT>\nx()\n</SCRIPT >c" << "c";
        // The blank before each handler goes with it, so exactly one space is left between src and
        // alt.
        QTest::newRow("handlers") << "<img src=\"a\" onerror=\"x()\" onload='y()' alt=\"z\">" << "<img src=\"a\" alt=\"z\">";
        QTest::newRow("no handler") << "<p class=\"one\">x</p>" << "<p class=\"one\">x</p>";
    }

    void stripScripts() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(devserver::stripScripts(html), expected);
    }

    // Spellings a browser reads as a script or a handler, found by fuzz_html_cleaning: none may
    // survive, the text around them may not join into a new tag, and cleaning again changes
    // nothing.
    void stripScriptsLeavesNothingToRun_data() {
        // There is no expected column: these rows are checked for properties of the result, so the
        // exact cleaned text may change.
        QTest::addColumn<QString>("html");
        QTest::newRow("fuzz seed that kept a script") << "<scr<script>ipt>alert(1)</script><SCRIPT src=x></SCRIPT ><script/x>y</script><img onerror=alert(1) src=x onload = \"a\">";
        QTest::newRow("unclosed script") << "<p>a</p><script>alert(1)";
        // Removing the inner <script>x</script> once would leave <script>alert(2)</script>, so a
        // single pass is not enough.
        QTest::newRow("pieces joining into a script") << "<scr<script>x</script>ipt>alert(2)</script>";
        // Here the removal would put the lone < directly before img and so create a tag with a
        // handler.
        QTest::newRow("lone < joining into a tag") << "<<script>x</script>img src=x onerror=alert(3)>";
        // HTML treats <!--> as a complete, empty comment, so the script after it is live and not
        // commented out.
        QTest::newRow("comment closed early") << "<!--><script>alert(4)</script>-->";
        // Dropping the comment would join < and script> into a start tag.
        QTest::newRow("comment joining") << "<<!-- x -->script>alert(5)</script>";
        QTest::newRow("slash before handler") << "<img/onerror=alert(6)/src=x>";
        QTest::newRow("quoted > before handler") << "<img alt=\"a>b\" onerror=alert(7)>";
        // </script followed by a tab still ends the first element, while </scriptx> is a different
        // name and does not end the second.
        QTest::newRow("end tag with space") << "<script >x</script\t>after<script>y</scriptx>z";
        QTest::newRow("handler between unspaced attributes") << "<a onclick=\"x\"href=\"y\"title=z>y</arc=x onload = \"a\"o<s<b>";
        QTest::newRow("handler before an attribute named =") << "<imng a onload = b = \"c>d";
        QTest::newRow("handler between an unquoted value and a slash") << "<td a=x ono/\"b=\"c d=x ono/e\">";
        QTest::newRow("upper case handler") << "<body ONLOAD=alert(8)><svg><g OnClick='x'>";
    }

    void stripScriptsLeavesNothingToRun() {
        QFETCH(QString, html);
        const QString cleaned = devserver::stripScripts(html);
        // A second pass that changes the text would mean the first one left, or formed by joining,
        // something removable.
        QCOMPARE(devserver::stripScripts(cleaned), cleaned);
        QVERIFY2(!cleaned.contains(QStringLiteral("<script"), Qt::CaseInsensitive), qPrintable(cleaned));
        // The name must follow a blank or a slash, the separators between attributes, so one that
        // merely contains "on", such as content=, does not match. [^>]* keeps the match from
        // running past the next >.
        QVERIFY2(!cleaned.contains(QRegularExpression(QStringLiteral("<[^>]*[\\s/]on[a-z]+\\s*="),
                                                      QRegularExpression::CaseInsensitiveOption)),
                 qPrintable(cleaned));
    }

    void previews_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        QTest::newRow("blanks collapse") << "Hello\n\n  world  " << "Hello world";
        // The line introducing the quote is dropped along with the quoted lines.
        QTest::newRow("quotes left out") << "Sounds good.\n\nOn Mon, Sam wrote:\n> earlier text" << "Sounds good.";
        QTest::newRow("signature left out") << "See you.\n-- \nAlex Morgan" << "See you.";
        // The limit of 160 counts the text alone; the ellipsis is added to it, giving 161
        // characters.
        QTest::newRow("long text cut") << QString(200, u'a') << QString(160, u'a') + QStringLiteral("…");
        QTest::newRow("empty") << "" << "";
    }

    void previews() {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(previewOf(text), preview);
    }

    void htmlToText() {
        // The style rules must not leak into the text, entities are decoded, and two paragraphs
        // are parted by one line break with none at the end.
        QCOMPARE(devserver::htmlToText(QStringLiteral("<html><head><style>p{}</style></head><body><p>A &amp; B</p><p>C&nbsp;D</p></body></html>")),
                 QStringLiteral("A & B\nC D"));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDevserverHtml)
#include "tst_devserver_html.moc"
