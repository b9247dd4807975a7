// The design tokens and the theme: colour sets and their blend, text styles, theme building,
// shadows, menu styles, avatar hues, the logo's geometry and the painters' pixels, and the Theme
// singleton's mode, system preference and 200 ms blend.

#include "core/design/icon_painter.h"
#include "core/design/theme.h"
#include "core/design/tokens.h"
#include "core/widgets/brand/brand_painters.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace zilo::design;

namespace {
// Two colours match when all four channels, alpha included, differ by at most the tolerance. The
// default of 1 leaves room for rounding: the green of a half-way text colour is (20 + 237) / 2 =
// 128.5, which may end up as 128 or 129.
bool near(const QColor& a, const QColor& b, int tolerance = 1) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}
}  // namespace

// Qt Test runs the private slots in order, and a slot with a _data partner runs once per row of
// its table. Values that must hold exactly use QCOMPARE; painted and half-blended colours go
// through near(), since rounding and antialiasing shift them a little. Each theme test builds its
// own Theme, so no mode or running blend carries over to the next slot.
class TestDesignTokens : public QObject {
    Q_OBJECT

private slots:
    // The colours are written out as literals, so a changed token fails here even where tests that
    // compare against the sets themselves would still pass. Adding or removing a role also means
    // changing the 18.
    void colourSetsHoldTheirRoles() {
        const auto light = ZiloColors::light();
        const auto dark = ZiloColors::dark();
        QCOMPARE(light.roles().size(), 18);
        QCOMPARE(light.background.rgba(), 0xFFF7F9FDu);
        QCOMPARE(light.text.rgba(), 0xFF061427u);
        QCOMPARE(light.accent.rgba(), 0xFF0F77FFu);
        QCOMPARE(light.star.rgba(), 0xFFE8A013u);
        QCOMPARE(dark.surface.rgba(), 0xFF121924u);
        QCOMPARE(dark.onAccent.rgba(), 0xFF04101Fu);
        QCOMPARE(dark.danger.rgba(), 0xFFFF6B6Bu);
        QCOMPARE(dark.star.rgba(), 0xFFFFC451u);
        QVERIFY(light != dark);
    }

    // The ends are compared exactly, without near(): a finished blend has to equal its target set,
    // which the theme tests below rely on when they compare zilo() with dark().
    void lerpEndsAreTheSets() {
        const auto light = ZiloColors::light();
        const auto dark = ZiloColors::dark();
        QCOMPARE(light.lerp(QVariant::fromValue(dark), 0.0), light);
        QCOMPARE(light.lerp(QVariant::fromValue(dark), 1.0), dark);
        QCOMPARE(dark.lerp(QVariant::fromValue(light), 1.0), light);
    }

    void lerpBlendsChannelByChannel() {
        const auto light = ZiloColors::light();
        const auto dark = ZiloColors::dark();
        const auto mid = light.lerp(QVariant::fromValue(dark), 0.5);
        // text 0xFF061427 -> 0xFFE8EDF5: each channel half-way.
        QVERIFY(near(mid.text, QColor(119, 128, 142, 255)));
        // Alpha blends like the other channels.
        ZiloColors clear = light;
        // Only the alpha differs from the light accent, 0 against 255. Half-way that is 127.5,
        // within 1 of the expected 0x80, while red, green and blue must stay as they are.
        clear.accent = QColor::fromRgba(0x000F77FF);
        const auto half = clear.lerp(light, 0.5);
        QVERIFY(near(half.accent, QColor::fromRgba(0x800F77FF)));
        // A step other than one half shows the direction of the blend: the red goes from 247
        // towards 10, so a quarter of the way is 247 - 59.25 = 187.75, rounded to 188. Swapped
        // ends would give about 69.
        QVERIFY(near(light.lerp(dark, 0.25).background, QColor(188, 191, 196)));
    }

    // A QVariant that is empty or holds another type leaves nothing to blend with, so lerp returns
    // its own set instead of failing or mixing in black.
    void lerpWithSomethingElseKeepsTheSet_data() {
        QTest::addColumn<QVariant>("other");
        QTest::newRow("nothing") << QVariant();
        QTest::newRow("a colour") << QVariant(QColor(Qt::black));
        QTest::newRow("a text") << QVariant(QStringLiteral("dark"));
        QTest::newRow("a text style") << QVariant::fromValue(ZiloTextStyle{});
    }
    void lerpWithSomethingElseKeepsTheSet() {
        // The factor 0.7 is well away from 0, so an unwanted blend with the other value would show
        // as a difference.
        QFETCH(QVariant, other);
        QCOMPARE(ZiloColors::dark().lerp(other, 0.7), ZiloColors::dark());
    }

    void textStyles_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<qreal>("spacing");
        QTest::addColumn<qreal>("height");
        // A row's position is part of the test: the counter below becomes its index into both
        // styleNames() and styles(). bodyMedium, for example, must be at index 7 in both, so a new
        // style has to be inserted at the same place in all three lists.
        const struct { const char* name; qreal size; int weight; qreal spacing; qreal height; } rows[] = {
            {"displaySmall", 24, 600, -0.3, 1.25}, {"headlineMedium", 20, 600, -0.2, 1.3},
            {"headlineSmall", 18, 600, -0.2, 1.35}, {"titleLarge", 16, 600, -0.1, 1.4},
            {"titleMedium", 14.5, 600, 0, 1.4},     {"titleSmall", 13.5, 600, 0, 1.4},
            {"bodyLarge", 14.5, 400, 0, 1.5},       {"bodyMedium", 13.5, 400, 0, 1.45},
            {"bodySmall", 12.5, 400, 0, 1.4},       {"labelLarge", 13.5, 500, 0.1, 1.2},
            {"labelMedium", 12.5, 500, 0.1, 1.2},   {"labelSmall", 11.5, 500, 0.2, 1.2},
        };
        int i = 0;
        for (const auto& r : rows) {
            QTest::newRow(r.name) << i++ << QString::fromLatin1(r.name) << r.size << r.weight << r.spacing << r.height;
        }
    }
    void textStyles() {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(qreal, size);
        QFETCH(int, weight);
        QFETCH(qreal, spacing);
        QFETCH(qreal, height);
        // Both sets are run through the same row because the measures must not depend on
        // brightness; the text colour is the one value taken from the set.
        for (const ZiloColors& colors : {ZiloColors::light(), ZiloColors::dark()}) {
            const ZiloTypeScale scale = ZiloTheme::_textTheme(colors);
            QCOMPARE(ZiloTypeScale::styleNames().at(index), name);
            const ZiloTextStyle s = scale.styles().at(index);
            QCOMPARE(s.size, size);
            QCOMPARE(s.weight, weight);
            // QCOMPARE compares floating-point numbers fuzzily and relative to their size, so -0.3
            // may carry a rounding error, while the rows with spacing 0 accept nothing but zero.
            QCOMPARE(s.letterSpacing, spacing);
            QCOMPARE(s.height, height);
            QCOMPARE(s.color, colors.text);
            const QFont f = s.font();
            QCOMPARE(f.families(), fontFallbackFamilies());
            QCOMPARE(f.weight(), QFont::Weight(weight));
            // The size survives the trip through points (QML fonts only take whole pixels).
            QVERIFY(qAbs(QFontInfo(f).pixelSize() - qRound(size)) <= 1);
            // The whole-pixel check above cannot tell 13.5 from 14, so the fraction is checked on
            // the requested point size, where it survives.
            QVERIFY(qAbs(f.pointSizeF() - pixelsToPoints(size)) < 1e-9);
        }
    }

    // QFont tries its families from first to last, so the order decides which installed font is
    // used. The list comparison fails on a swap as well as on a missing name.
    void fontFallbackListInOrder() {
        QCOMPARE(fontFallbackFamilies(),
                 QStringList({"Segoe UI Variable", "Segoe UI", ".SF Pro Text", "SF Pro Text", "Roboto",
                              "Noto Sans", "Helvetica Neue", "Arial"}));
    }

    // The scheme is checked against the set's roles, so a recoloured token passes as long as both
    // move together. The exception is onError, which is compared with fixed values for each
    // brightness.
    void themesCarryTheirSchemeAndSet() {
        const ZiloTheme light = ZiloTheme::light();
        const ZiloTheme dark = ZiloTheme::dark();
        QCOMPARE(light.brightness(), Brightness::Light);
        QCOMPARE(dark.brightness(), Brightness::Dark);
        QCOMPARE(light.colorScheme.onError.rgba(), 0xFFFFFFFFu);
        QCOMPARE(dark.colorScheme.onError.rgba(), 0xFF1A0505u);
        QCOMPARE(dark.colorScheme.primary, ZiloColors::dark().accent);
        QCOMPARE(dark.colorScheme.secondary, ZiloColors::dark().accent);
        QCOMPARE(dark.colorScheme.onPrimary, ZiloColors::dark().onAccent);
        QCOMPARE(dark.colorScheme.surfaceContainerHighest, ZiloColors::dark().surfaceRaised);
        QCOMPARE(light.colorScheme.outlineVariant, ZiloColors::light().border);
        QCOMPARE(light.scaffoldBackground, ZiloColors::light().background);
        QCOMPARE(dark.hoverColor, ZiloColors::dark().surfaceMuted);
        QCOMPARE(light.highlightColor.alpha(), 0);
        QVERIFY(!light.inkSplash);
        QCOMPARE(ZiloThemeContext::zilo(dark), ZiloColors::dark());
        QCOMPARE(ZiloThemeContext::type(dark).bodyMedium.color, ZiloColors::dark().text);
    }

    void themeWithoutTheSetGivesTheLightSet() {
        ZiloTheme bare = ZiloTheme::dark();
        // The theme starts out dark, so the light set returned below is the fallback for missing
        // colours and not a choice made from the theme's brightness.
        bare.colors.reset();
        QCOMPARE(ZiloThemeContext::zilo(bare), ZiloColors::light());
    }

    // The dark theme gives an empty list, not transparent shadows, so a caller has nothing to
    // draw. On light the order of the two entries counts, since they are compared by index.
    void panelShadowOnlyOnLight() {
        const auto light = ZiloThemeContext::panelShadow(ZiloTheme::light());
        QCOMPARE(light.size(), 2);
        // The extra parentheses keep the commas inside the braces from being read as further
        // arguments of the QCOMPARE macro.
        QCOMPARE(light[0], (ZiloShadow{QColor::fromRgba(0x0D0B2545), 0, 8, 24, 0}));
        QCOMPARE(light[1], (ZiloShadow{QColor::fromRgba(0x0A0B2545), 0, 1, 2, 0}));
        QVERIFY(ZiloThemeContext::panelShadow(ZiloTheme::dark()).isEmpty());
    }

    void menuStyles() {
        const auto colors = ZiloColors::dark();
        const ZiloMenuStyle menu = ziloMenuStyle(colors);
        QCOMPARE(menu.minWidth, 220.0);
        QCOMPARE(menu.minHeight, 0.0);
        QCOMPARE(menu.background, colors.surfaceRaised);
        QCOMPARE(menu.borderColor, colors.border);
        QCOMPARE(menu.borderWidth, 1.0);
        QCOMPARE(menu.radius, 12.0);
        QCOMPARE(menu.padding, 6.0);
        QCOMPARE(menu.elevation, 0.0);
        QCOMPARE(menu.shadowColor.alpha(), 0);
        QCOMPARE(menu.surfaceTint.alpha(), 0);
        // The optional second argument replaces the default minimum width of 220; it is not added
        // to it.
        QCOMPARE(ziloMenuStyle(colors, 280).minWidth, 280.0);

        // Either flag alone is enough to give the muted surface as overlay. With neither set, the
        // overlay has alpha 0, so the menu's background shows through unchanged.
        const ZiloMenuItemStyle item = ziloMenuItemStyle(colors);
        QCOMPARE(item.overlayFor(true, false), colors.surfaceMuted);
        QCOMPARE(item.overlayFor(false, true), colors.surfaceMuted);
        QCOMPARE(item.overlayFor(false, false).alpha(), 0);
        QCOMPARE(item.horizontalPadding, 10.0);
        QCOMPARE(item.verticalPadding, 0.0);
        QCOMPARE(item.minHeight, 38.0);
        QCOMPARE(item.radius, 9.0);
    }

    void avatarHueIsStable_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("hue");
        // Pinned: the hue must not change between runs, builds or platforms.
        QTest::newRow("plain") << "ada@lovelace.example" << 45;
        // This address has another hash than the row above, as avatarHashDependsOnCase shows, yet
        // both end at 45: with eight hues to share, different hashes can meet on one.
        QTest::newRow("capitals count") << "Ada@Lovelace.example" << 45;
        QTest::newRow("other") << "grace@hopper.example" << 290;
        // Empty text is valid input and gets a fixed hue from the same list, so callers need no
        // special case for a missing address.
        QTest::newRow("empty") << "" << 180;
        QTest::newRow("non-ascii") << QString::fromUtf8("zoë@example.com") << 260;
    }
    void avatarHueIsStable() {
        QFETCH(QString, address);
        QFETCH(int, hue);
        QCOMPARE(avatarHue(address), hue);
        QVERIFY(avatarHues().contains(hue));
    }

    void avatarHashDependsOnCase() {
        QVERIFY(avatarHash("ada@lovelace.example") != avatarHash("Ada@Lovelace.example"));
        // The list is compared in order, because the position of a hue matters as much as its
        // presence when hashes are spread over the list.
        QCOMPARE(avatarHues(), QList<int>({210, 260, 330, 20, 150, 180, 45, 290}));
    }

    // At size 30 the proportions can be read off: the radius is a tenth (3), each bar is 30 % wide
    // (9), the left bar starts 6 % down (1.8) and the right bar ends at 94 % (28.2). The band runs
    // from the left bar's top to the right bar's foot, so its corners share these numbers.
    void logoGeometryAtThirty() {
        const auto g = LogoGeometry::forSize(30, 30);
        QCOMPARE(g.radius, 3.0);
        QCOMPARE(g.leftBar.left(), 0.0);
        QCOMPARE(g.leftBar.width(), 9.0);
        QVERIFY(qFuzzyCompare(g.leftBar.top(), 1.8));
        QCOMPARE(g.leftBar.bottom(), 30.0);
        QCOMPARE(g.rightBar.left(), 21.0);
        QCOMPARE(g.rightBar.width(), 9.0);
        QCOMPARE(g.rightBar.top(), 0.0);
        QVERIFY(qFuzzyCompare(g.rightBar.bottom(), 28.2));
        QCOMPARE(g.band.size(), 4);
        QVERIFY(qFuzzyCompare(g.band[0].y(), 1.8));
        QCOMPARE(g.band[1].x(), 9.0);
        QCOMPARE(g.band[2].x(), 30.0);
        QVERIFY(qFuzzyCompare(g.band[2].y(), 28.2));
        QCOMPARE(g.band[3].x(), 21.0);
    }

    // The same proportions at ten times the size put the edges at 18 and 282, which leaves clear
    // pixels to probe on either side. Painting must end before the image is read. QColor built
    // from a pixel value ignores its alpha, so transparency is checked separately with qAlpha.
    void logoPixels() {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        LogoPainter::paintLogo(&p, 300, 300);
        p.end();
        // Above the left bar (which starts at 18) and below the right bar (which ends at 282).
        QCOMPARE(qAlpha(image.pixel(40, 8)), 0);
        QCOMPARE(qAlpha(image.pixel(260, 292)), 0);
        // The rounded corners stay clear.
        QCOMPARE(qAlpha(image.pixel(1, 299)), 0);
        QCOMPARE(qAlpha(image.pixel(299, 0)), 0);
        // The left bar near the top-left is close to the gradient's start colour 0xFFA9D2FF.
        QVERIFY(near(QColor(image.pixel(10, 40)), QColor::fromRgba(0xFFA9D2FF), 24));
        // The right bar near the bottom-right is close to its end colour 0xFF0A5FD6.
        QVERIFY(near(QColor(image.pixel(295, 260)), QColor::fromRgba(0xFF0A5FD6), 24));
        // The band lies over both bars: at the right bar's foot the band's colour shows.
        QVERIFY(near(QColor(image.pixel(250, 275)), QColor::fromRgba(0xFF0F77FF), 24));
    }

    // The expected colours are the ends of the scene, sky at the top and fade at the bottom, so
    // each brightness needs its own pair.
    void landscapePixels_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("skyTop");
        QTest::addColumn<QColor>("bottom");
        QTest::newRow("light") << false << QColor::fromRgba(0xFFDCE8F6) << QColor::fromRgba(0xFFF5F8FC);
        QTest::newRow("dark") << true << QColor::fromRgba(0xFF1B2A40) << QColor::fromRgba(0xFF121924);
    }
    void landscapePixels() {
        QFETCH(bool, dark);
        QFETCH(QColor, skyTop);
        QFETCH(QColor, bottom);
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        LandscapePainter::paintLandscape(&p, 200, 200, dark, 16);
        p.end();
        // One row below the top edge the sky has hardly moved from its first colour, hence the
        // small tolerance of 3. The bottom probe allows 6, because 5 % of the ridges still shows
        // through the fade.
        QVERIFY(near(QColor(image.pixel(100, 1)), skyTop, 3));
        // Far down the fade covers the ridges at 95 % in the sky's bottom colour.
        QVERIFY(near(QColor(image.pixel(100, 196)), bottom, 6));
        // The corners are cut to the rounded box.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(199, 199)), 0);
        // A ridge: below the far ridge's peak at (0.70, 0.24), above the fade.
        const QColor ridge = QColor(image.pixel(140, 70));
        // On a 200-pixel square the peak lies at (140, 48), so the probe at (140, 70) is 22 pixels
        // below it and inside the ridge.
        QVERIFY(near(ridge, QColor::fromRgba(dark ? 0xFF223450 : 0xFFC5D6EA), 3));
    }

    // The boxes are compared with a small slack because QPainterPath holds arcs as cubic curves,
    // which only come close to a circle. In the last case a radius of 1 cannot span a distance of
    // 10, so it grows to 5 and the box is 10 wide.
    void svgPathArcs() {
        // Two half-circle arcs make a full circle of radius 9 around (12, 12).
        const QPainterPath circle = parseSvgPath("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z");
        const QRectF box = circle.boundingRect();
        QVERIFY(qAbs(box.left() - 3) < 0.05 && qAbs(box.right() - 21) < 0.05);
        QVERIFY(qAbs(box.top() - 3) < 0.05 && qAbs(box.bottom() - 21) < 0.05);
        QVERIFY(circle.contains(QPointF(12, 12)));
        // Sweep flag: the lower half of a circle from (3, 12) to (21, 12) when drawn with
        // sweep 0 goes through the top (y down), with sweep 1 through the bottom.
        QVERIFY(parseSvgPath("M3 12a9 9 0 0 1 18 0").boundingRect().top() < 3.1);
        // The fifth number of an arc is its sweep flag. With 1, as in the line above, the arc
        // reaches y = 3; with 0 it reaches y = 21. A parser that mixed up the two flags would fail
        // here.
        QVERIFY(parseSvgPath("M3 12a9 9 0 0 0 18 0").boundingRect().bottom() > 20.9);
        // Radii too small for the distance grow until they reach.
        QVERIFY(qAbs(parseSvgPath("M0 0A1 1 0 0 1 10 0").boundingRect().width() - 10) < 0.05);
    }

    // The path closes one figure with z and opens the next with M. Exactly two move elements, the
    // second at (4.5, 20), prove that no line joins the figures and that z leaves no stray start
    // point behind.
    void svgPathSubpathsStaySeparate() {
        const QPainterPath person = parseSvgPath("M12 4a3.8 3.8 0 1 0 0 7.6a3.8 3.8 0 1 0 0-7.6z M4.5 20a7.5 7.5 0 0 1 15 0");
        int moves = 0;
        for (int i = 0; i < person.elementCount(); ++i) {
            if (person.elementAt(i).isMoveTo()) {
                ++moves;
                if (moves == 2) QCOMPARE(QPointF(person.elementAt(i)), QPointF(4.5, 20));
            }
        }
        QCOMPARE(moves, 2);
    }

    void svgPathCommands_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QList<QPointF>>("points");  // the on-curve points, in order
        // Further pairs after m are relative lines: (1, 1) plus (2, 0) gives (3, 1), plus (0, 2)
        // gives (3, 3), and z adds the line back to the start.
        QTest::newRow("relative with repeats") << "m1 1 2 0 0 2z" << QList<QPointF>{{1, 1}, {3, 1}, {3, 3}, {1, 1}};
        QTest::newRow("h and v") << "M2 2H6V8h-2v-1" << QList<QPointF>{{2, 2}, {6, 2}, {6, 8}, {4, 8}, {4, 7}};
        // A minus sign or a second decimal point starts a new number, so "1.5-2" is 1.5 and -2,
        // and ".5.5" is 0.5 twice.
        QTest::newRow("packed numbers") << "M1.5-2L.5.5" << QList<QPointF>{{1.5, -2}, {0.5, 0.5}};
        // Everything before the broken command is kept, and the command itself adds no point.
        QTest::newRow("stops at a malformed command") << "M0 0L5 5L x 9" << QList<QPointF>{{0, 0}, {5, 5}};
        QTest::newRow("exponent") << "M1e1 2E0" << QList<QPointF>{{10, 2}};
    }
    void svgPathCommands() {
        QFETCH(QString, data);
        QFETCH(QList<QPointF>, points);
        const QPainterPath path = parseSvgPath(data);
        QList<QPointF> got;
        for (int i = 0; i < path.elementCount(); ++i) {
            const auto e = path.elementAt(i);
            if (e.isMoveTo() || e.isLineTo()) got.append(QPointF(e));
        }
        QCOMPARE(got, points);
    }

    // The first curve ends at (5, 0) with its second control point at (5, 5), so the reflection is
    // 2 * (5, 0) - (5, 5) = (5, -5). One move and two curves of three elements each make 7;
    // element 4 is the first control point of the second curve.
    void svgPathSmoothCurveReflects() {
        // S reflects the previous second control point about the current point.
        const QPainterPath path = parseSvgPath("M0 0C0 5 5 5 5 0S10 -5 10 0");
        QCOMPARE(path.elementCount(), 7);
        QCOMPARE(QPointF(path.elementAt(4)), QPointF(5, -5));
    }

    void themeFollowsModeAndSystem() {
        Theme theme;
        // A duration of 0 makes each change land inside the setter, so the checks can follow at
        // once without an event loop. The next line sets a known preference, whatever the desktop
        // prefers.
        theme.setBlendDuration(0);
        theme.setSystemDark(false);
        theme.setMode("light");
        QVERIFY(!theme.dark());
        QCOMPARE(theme.zilo(), ZiloColors::light());
        theme.setMode("dark");
        QVERIFY(theme.dark());
        QCOMPARE(theme.zilo(), ZiloColors::dark());
        QCOMPARE(theme.panelShadow().size(), 0);
        // Any text but the three names is the system mode.
        theme.setMode("Dark");
        QCOMPARE(theme.mode(), QStringLiteral("system"));
        QVERIFY(!theme.dark());
        QCOMPARE(theme.panelShadow().size(), 2);
        // System mode follows the desktop's preference while the program runs.
        QSignalSpy darkSpy(&theme, &Theme::darkChanged);
        theme.setSystemDark(true);
        QVERIFY(theme.dark());
        QCOMPARE(theme.zilo(), ZiloColors::dark());
        QCOMPARE(darkSpy.count(), 1);
        // An explicit mode ignores it.
        theme.setMode("light");
        // The preference is already dark here, so it goes to light first; setting dark alone would
        // change nothing and prove nothing.
        theme.setSystemDark(false);
        theme.setSystemDark(true);
        QVERIFY(!theme.dark());
    }

    void themeBlendsOverTwoHundredMilliseconds() {
        Theme theme;
        theme.setMode("light");
        // Settles the colours on the light set, so that the blend recorded below starts from a
        // known end.
        theme.finishBlend();
        QCOMPARE(theme.blendDuration(), 200);
        QList<ZiloColors> seen;
        connect(&theme, &Theme::ziloChanged, this, [&] { seen.append(theme.zilo()); });
        // The brightness flips half-way: the colours are then closer to the dark set.
        QColor backgroundAtFlip;
        // The slot runs directly inside the signal, so it sees the colours as they are at the
        // moment the brightness flips.
        connect(&theme, &Theme::darkChanged, this, [&] { backgroundAtFlip = theme.zilo().background; });
        QElapsedTimer clock;
        clock.start();
        theme.setMode("dark");
        QVERIFY(theme.blending());
        QVERIFY(!theme.dark());
        QVERIFY(theme.zilo() != ZiloColors::dark());
        // The limit is generous for slow machines; the wait ends as soon as the blend does. The
        // lower bound that follows is 180 rather than 200 to allow for coarse timers.
        QTRY_VERIFY_WITH_TIMEOUT(!theme.blending(), 20000);
        QVERIFY(clock.elapsed() >= 180);
        QVERIFY(theme.dark());
        QCOMPARE(theme.zilo(), ZiloColors::dark());
        QVERIFY(backgroundAtFlip.isValid());
        // Half-way from 247 to 10 is 128.5, so 129 allows for rounding.
        QVERIFY(backgroundAtFlip.red() <= 129);  // light 247, dark 10: at least half-way
        // In between, blends of the two sets were published.
        const bool intermediate = std::any_of(seen.begin(), seen.end(), [](const ZiloColors& c) {
            return c != ZiloColors::light() && c != ZiloColors::dark();
        });
        QVERIFY(intermediate);
        QCOMPARE(theme.type().bodyMedium.color, ZiloColors::dark().text);
    }

    // The scale is held between 0.9 and 1.3, and the text styles carry the limited value, not the
    // requested one.
    void textScaleIsClamped() {
        Theme theme;
        theme.setTextScale(2.0);
        QCOMPARE(theme.textScale(), 1.3);
        QCOMPARE(theme.type().bodyLarge.scale, 1.3);
        theme.setTextScale(0.5);
        QCOMPARE(theme.textScale(), 0.9);
    }

    void opacityReplacesAlpha() {
        Theme theme;
        // The given alpha of 0x80 is dropped, not multiplied: 0.1 * 255 = 25.5 rounds to 26,
        // whereas scaling the old alpha would give about 13.
        const QColor half = theme.withOpacity(QColor::fromRgba(0x80CE2222), 0.1);
        QCOMPARE(half.alpha(), qRound(0.1 * 255));
        QCOMPARE(half.rgb(), QColor::fromRgba(0xFFCE2222).rgb());
    }
};

// Fonts need a GUI application, which this macro creates. The moc output has to be included after
// it because the Q_OBJECT class lives in a source file.
QTEST_MAIN(TestDesignTokens)
#include "tst_design_tokens.moc"
