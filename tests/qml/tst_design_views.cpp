// The shared views of the design system, created from QML in a real (offscreen) window: skeleton
// geometry and animation, avatar colours and initials, the coming-soon tooltip, the error state's
// retry, the wordmark in a narrow place, what a theme change repaints, menus and button colours.

#include "core/design/icon_painter.h"
#include "core/design/theme.h"
#include "core/design/tokens.h"

#include "quick_items.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

using namespace zilo::design;

namespace {

// Views here are looked at whether shown or not.
QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    return zilo::test::findItem(root, objectName, zilo::test::ItemVisibility::Any);
}

// A QFont holds its size in pixels or in points, and pixelSize() is -1 when points were used.
// Dividing the point size by the points in one pixel turns it back into pixels, so tests can
// compare sizes either way.
qreal fontPixels(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() / pixelsToPoints(1.0);
}

}  // namespace

// The tests share one window, one QML engine and one theme object. Each test builds its items with
// create(), and cleanup() then deletes them and goes back to light. A test may therefore assume
// the light theme at its start and has to call setDark(true) itself.
class TestDesignViews : public QObject {
    Q_OBJECT

    QQuickView* view = nullptr;
    // The object that QML sees as Theme, fetched through the engine in initTestCase(). Changing it
    // here changes what the bindings of the created items read. It is borrowed and not deleted by
    // this class.
    Theme* theme = nullptr;
    // Guarded pointers, because a test may delete its own item, as hoverColours() does. Such an
    // entry turns null and the delete in cleanup() then does nothing.
    QList<QPointer<QQuickItem>> created;

    // Compiles a QML snippet and places its root item in the window. Returns null if the snippet
    // does not compile or its root is not a QQuickItem, so callers check the result before using
    // it.
    QQuickItem* create(const QByteArray& body) {
        QQmlComponent component(view->engine());
        component.setData("import QtQuick\nimport ZiloMail.Design\n" + body, QUrl(QStringLiteral("qrc:/tst_design_views.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(component.create());
        if (!item) return nullptr;
        // The two parents do different jobs: the QObject parent ties the item's lifetime to the
        // window's content, while the parent item puts it in the scene. Without the second it
        // would be neither drawn nor reached by the mouse.
        item->setParent(view->contentItem());
        item->setParentItem(view->contentItem());
        created.append(item);
        return item;
    }

    // Switches the theme and ends the blend in the same call, because tests compare exact end
    // colours straight afterwards, with no waiting.
    void setDark(bool dark) {
        theme->setMode(dark ? "dark" : "light");
        theme->finishBlend();
    }

private slots:
    // The order matters: the import path must be set before the first create(), or the design
    // module is not found, and the window must be exposed before tests send mouse events or count
    // paints.
    void initTestCase() {
        setFontFamiliesOverride({QStringLiteral("Noto Sans")});
        view = new QQuickView;
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->resize(900, 700);
        view->setColor(Qt::white);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // A throwaway item reads the Theme singleton into a property, which gives C++ the very
        // instance this engine uses.
        QQuickItem* probe = create("Item { property QtObject theme: Theme }");
        QVERIFY(probe);
        theme = qobject_cast<Theme*>(probe->property("theme").value<QObject*>());
        QVERIFY(theme);
        // The singleton outlives the probe, so the theme pointer stays valid. The probe's entry in
        // the list becomes null.
        delete probe;
    }

    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the function returned early, so a failing test does not leave dark mode or items behind.
    void cleanup() {
        setDark(false);
        // Only what the test made: the window's overlay for popups lives there too.
        for (const auto& item : std::as_const(created)) delete item.data();
        created.clear();
    }

    void cleanupTestCase() { delete view; }

    // The bindings must follow the theme: the same item is read before and after the switch,
    // without being created again.
    void qmlReadsTheThemeColours() {
        QQuickItem* item = create("Rectangle { color: Theme.zilo.accent; property color text: Theme.type.bodyMedium.color }");
        QVERIFY(item);
        QCOMPARE(item->property("color").value<QColor>(), ZiloColors::light().accent);
        setDark(true);
        QCOMPARE(item->property("color").value<QColor>(), ZiloColors::dark().accent);
        QCOMPARE(item->property("text").value<QColor>(), ZiloColors::dark().text);
    }

    // The widths repeat with different periods: the first bar steps through 120, 160, 200 by row
    // modulo 3, the second through 200, 230, 260, 290 by row modulo 4, and the third alternates
    // 260 and 300. Row 5 gives 200, 230, 300.
    void skeletonBarWidths_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<qreal>>("widths");
        QTest::newRow("row 0") << 0 << QList<qreal>{120, 200, 260};
        QTest::newRow("row 1") << 1 << QList<qreal>{160, 230, 300};
        QTest::newRow("row 2") << 2 << QList<qreal>{200, 260, 260};
        QTest::newRow("row 3") << 3 << QList<qreal>{120, 290, 300};
        QTest::newRow("row 4") << 4 << QList<qreal>{160, 200, 260};
        QTest::newRow("row 5") << 5 << QList<qreal>{200, 230, 300};
    }
    // At 600 wide, 520 is left for the bars, more than the widest bar of 300, so the widths here
    // are the uncapped ones.
    void skeletonBarWidths() {
        QFETCH(int, row);
        QFETCH(QList<qreal>, widths);
        QQuickItem* skeleton = create("ZiloListSkeleton { width: 600; rows: 6 }");
        QVERIFY(skeleton);
        const QList<qreal> heights{12, 11, 10};
        for (int bar = 1; bar <= 3; ++bar) {
            // Object names count rows from 0 but bars from 1, hence the bar - 1 when reading the
            // lists.
            QQuickItem* item = findItem(skeleton, QStringLiteral("skeletonBar_%1_%2").arg(row).arg(bar));
            QVERIFY2(item, "bar not found");
            QCOMPARE(item->width(), widths[bar - 1]);
            QCOMPARE(item->height(), heights[bar - 1]);
            QCOMPARE(item->property("radius").toReal(), 6.0);
        }
        QQuickItem* circle = findItem(skeleton, QStringLiteral("skeletonCircle_%1").arg(row));
        QVERIFY(circle);
        QCOMPARE(circle->width(), 36.0);
        QCOMPARE(circle->property("radius").toReal(), 18.0);
    }

    void skeletonBarsFitTheWidthLeft() {
        // 300 wide: 16 + 36 + 12 on the left and 16 on the right leave 220 for the bars.
        QQuickItem* skeleton = create("ZiloListSkeleton { width: 300; rows: 2 }");
        QVERIFY(skeleton);
        // Row 1 asks for 160, 230 and 300. The first fits into 220 and keeps its width; the other
        // two are cut to 220.
        QCOMPARE(findItem(skeleton, "skeletonBar_1_1")->width(), 160.0);
        QCOMPARE(findItem(skeleton, "skeletonBar_1_2")->width(), 220.0);
        QCOMPARE(findItem(skeleton, "skeletonBar_1_3")->width(), 220.0);
        // Row: 12 + bars (12 + 8 + 11 + 6 + 10) + 12.
        QCOMPARE(skeleton->implicitHeight(), 2 * (12 + 47 + 12.0));
    }

    void skeletonPulsesOnlyWhileVisible() {
        QQuickItem* skeleton = create("ZiloListSkeleton { width: 400; rows: 3 }");
        QVERIFY(skeleton);
        QVERIFY(skeleton->property("animating").toBool());
        // Waits for a change from whatever value the pulse has now, so the test does not depend on
        // where in the cycle it starts.
        const qreal first = skeleton->property("pulse").toReal();
        QTRY_VERIFY(skeleton->property("pulse").toReal() != first);
        // Hiding also stops the animation, which lets the next steps set the pulse by hand without
        // it being overwritten.
        skeleton->setVisible(false);
        QVERIFY(!skeleton->property("animating").toBool());
        // The bar colour is surfaceMuted blended towards border at 0.35 + 0.35 × pulse.
        const auto z = ZiloColors::light();
        skeleton->setProperty("pulse", 0.0);
        QCOMPARE(skeleton->property("barColor").value<QColor>(), lerpColor(z.surfaceMuted, z.border, 0.35));
        skeleton->setProperty("pulse", 1.0);
        QCOMPARE(skeleton->property("barColor").value<QColor>(), lerpColor(z.surfaceMuted, z.border, 0.70));
        // Row 2 is the last of three, so this shows that the computed colour reaches the bars
        // themselves.
        QCOMPARE(findItem(skeleton, "skeletonBar_2_3")->property("color").value<QColor>(),
                 lerpColor(z.surfaceMuted, z.border, 0.70));
        skeleton->setVisible(true);
        QVERIFY(skeleton->property("animating").toBool());
    }

    // Two avatars with one address but different sizes must get the same colours. The theme
    // changes saturation and lightness, while the hue stays at 45.
    void avatarColoursAndInitials() {
        QQuickItem* a = create("ZiloAvatar { initials: 'AL'; address: 'ada@lovelace.example'; size: 44 }");
        QQuickItem* b = create("ZiloAvatar { initials: 'AL'; address: 'ada@lovelace.example'; size: 32 }");
        QVERIFY(a && b);
        QCOMPARE(a->width(), 44.0);
        QCOMPARE(a->property("radius").toReal(), 22.0);
        QCOMPARE(a->property("hue").toInt(), 45);
        QCOMPARE(a->property("initialsFontSize").toReal(), 0.36 * 44);
        QVERIFY(qAbs(a->property("initialsFontSize").toReal() - 15.84) < 1e-9);
        QQuickItem* text = findItem(a, "avatarInitials");
        QVERIFY(text);
        const QFont font = text->property("font").value<QFont>();
        // The looser tolerance leaves room for rounding when the size is stored in the font or
        // converted from points.
        QVERIFY(qAbs(fontPixels(font) - 15.84) < 0.01);
        QCOMPARE(font.weight(), QFont::DemiBold);
        QCOMPARE(text->property("text").toString(), QStringLiteral("AL"));

        // QColor wants the hue as a fraction of the circle: 45 degrees becomes 0.125.
        auto hsl = [](int hue, qreal s, qreal l) { return QColor::fromHslF(hue / 360.0, s, l); };
        // Colours built from HSL may round differently to 8 bits, so one step per channel is
        // allowed.
        auto close = [](const QColor& x, const QColor& y) {
            return qAbs(x.red() - y.red()) <= 1 && qAbs(x.green() - y.green()) <= 1 && qAbs(x.blue() - y.blue()) <= 1;
        };
        QVERIFY(close(a->property("color").value<QColor>(), hsl(45, 0.62, 0.90)));
        QVERIFY(close(text->property("color").value<QColor>(), hsl(45, 0.55, 0.32)));
        QCOMPARE(a->property("color"), b->property("color"));

        setDark(true);
        QCOMPARE(a->property("hue").toInt(), 45);
        QVERIFY(close(a->property("color").value<QColor>(), hsl(45, 0.32, 0.26)));
        QVERIFY(close(text->property("color").value<QColor>(), hsl(45, 0.70, 0.78)));
        QCOMPARE(a->property("color"), b->property("color"));
    }

    // The tooltip has to work over a disabled button, so the test moves the real pointer and
    // follows the popup from its creation through hiding to its second showing.
    void comingSoonTooltip() {
        QQuickItem* soon = create(
            "ZiloComingSoon { x: 100; y: 100; feature: 'Labels'; ZiloIconButton { iconName: 'add'; enabled: false } }");
        QVERIFY(soon);
        QCOMPARE(soon->property("toolTipText").toString(), QString::fromUtf8("Labels \u2014 coming soon"));
        // The wrapped control keeps its own size and stays inert.
        QCOMPARE(soon->implicitWidth(), 36.0);
        QCOMPARE(soon->implicitHeight(), 36.0);
        QQuickItem* button = soon->property("child").value<QQuickItem*>();
        QVERIFY(button);
        QVERIFY(!button->isEnabled());

        QObject* tip = nullptr;
        // The tooltip object is looked up among the wrapper's QObject children by its object name.
        for (QObject* child : soon->children())
            if (child->objectName() == QLatin1String("comingSoonToolTip")) tip = child;
        QVERIFY(tip);
        // Its popup is made when the pointer first rests on the control, not with the control.
        QVERIFY(!tip->property("popup").value<QObject*>());
        // The wrapper sits at 100, 100 and is 36 by 36, so 118, 118 is its centre.
        QTest::mouseMove(view, QPoint(118, 118));
        QObject* popup = nullptr;
        // The assignment sits inside the retried expression, so the property is read again on each
        // attempt until the popup exists. The extra parentheses mark it as intended.
        QTRY_VERIFY((popup = tip->property("popup").value<QObject*>()));
        QCOMPARE(popup->property("delay").toInt(), 500);
        QCOMPARE(popup->property("text").toString(), QString::fromUtf8("Labels \u2014 coming soon"));
        // Shown after the pause, not at once.
        QVERIFY(!popup->property("visible").toBool());
        // The default wait of QTRY_VERIFY is several seconds, well beyond the 500 ms delay.
        QTRY_VERIFY(popup->property("visible").toBool());
        // Gone when the pointer leaves, and shown again from the same popup on the next rest.
        QTest::mouseMove(view, QPoint(20, 20));
        QTRY_VERIFY(!popup->property("visible").toBool());
        QTest::mouseMove(view, QPoint(118, 118));
        QTRY_VERIFY(popup->property("visible").toBool());
        // The same pointer as before proves that the popup is reused and not built anew for the
        // second hover.
        QCOMPARE(tip->property("popup").value<QObject*>(), popup);
    }

    void errorStateRetries() {
        QQuickItem* state = create("ZiloErrorState { width: 600; height: 300; message: 'Something went wrong. Please try again.' }");
        QVERIFY(state);
        // The signal is declared in QML and has no C++ member to point at, so the spy needs the
        // string form.
        QSignalSpy retry(state, SIGNAL(retry()));
        QQuickItem* button = findItem(state, "errorStateRetry");
        QVERIFY(button);
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Try again"));
        QCOMPARE(button->property("iconSize").toReal(), 18.0);
        // The click is sent to the window, so the button's centre must first be mapped from its
        // own coordinates to the scene.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(retry.count(), 1);
        // At most 340 wide inside a wide box.
        QCOMPARE(findItem(state, "errorStateMessage")->width(), 340.0);
    }

    // The title takes the box width less 48, up to 320. A box of 800 would leave 752 and is capped
    // at 320; one of 200 leaves 152.
    void emptyStateIsAtMost320Wide() {
        QQuickItem* state = create("ZiloEmptyState { width: 800; height: 400; title: 'Nothing here'; message: 'This folder is empty.' }");
        QVERIFY(state);
        QCOMPARE(findItem(state, "emptyStateTitle")->width(), 320.0);
        QQuickItem* narrow = create("ZiloEmptyState { width: 200; height: 400; title: 'Nothing here' }");
        QCOMPARE(findItem(narrow, "emptyStateTitle")->width(), 200.0 - 48);
    }

    void wordmarkNameGivesWayInANarrowPlace() {
        QQuickItem* wide = create("ZiloWordmark { size: 24 }");
        // Giving a width below the natural one forces the name to elide; the first wordmark has no
        // width set and takes its implicit size.
        QQuickItem* narrow = create("ZiloWordmark { size: 24; width: 90 }");
        QVERIFY(wide && narrow);
        QQuickItem* wideName = findItem(wide, "wordmarkName");
        QQuickItem* narrowName = findItem(narrow, "wordmarkName");
        QVERIFY(!wideName->property("truncated").toBool());
        QVERIFY(narrowName->property("truncated").toBool());
        // The mark takes 24 and the gap 10, so 56 of the 90 remain for the name.
        QCOMPARE(narrowName->width(), 90.0 - 24 - 10);
        QVERIFY(qAbs(fontPixels(wideName->property("font").value<QFont>()) - 0.85 * 24) < 0.01);
        QCOMPARE(wide->implicitWidth(), 24 + 10 + wideName->implicitWidth());
    }

    // Compares paint counters around a theme change: the landscape must be painted again, while
    // the logo must keep its count.
    void themeChangeRepaintsTheLandscapeNotTheLogo() {
        QQuickItem* logo = create("ZiloLogo { size: 30 }");
        QQuickItem* card = create("ZiloPromoCard { y: 40; width: 248 }");
        QVERIFY(logo && card);
        QCOMPARE(logo->width(), 30.0);
        // The landscape is taken as the card's first child item, so putting another item before it
        // in the card would break this test. value(0) gives null when there are no children.
        QQuickItem* landscape = card->childItems().value(0);
        QVERIFY(landscape);
        QCOMPARE(card->height(), 176.0);
        // Grabbing the window forces a frame to be rendered. Both items must have painted at least
        // once before their counts serve as a baseline.
        view->grabWindow();
        QTRY_VERIFY(logo->property("paintCount").toInt() >= 1 && landscape->property("paintCount").toInt() >= 1);
        const int logoPaints = logo->property("paintCount").toInt();
        const int landscapePaints = landscape->property("paintCount").toInt();
        QVERIFY(!landscape->property("isDark").toBool());
        setDark(true);
        QVERIFY(landscape->property("isDark").toBool());
        view->grabWindow();
        QTRY_VERIFY(landscape->property("paintCount").toInt() > landscapePaints);
        // Checked after the landscape's repaint has been seen, so a repaint of the logo in that
        // frame would already be counted.
        QCOMPARE(logo->property("paintCount").toInt(), logoPaints);
    }

    // The expected colours are given as role names rather than values, so one row serves both
    // light and dark.
    void hoverColours_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QString>("fill");
        QTest::newRow("filled") << QByteArray("ZiloFilledButton { text: 'Send' }") << "onAccent" << "accentHover";
        QTest::newRow("text") << QByteArray("ZiloTextButton { text: 'Show images' }") << "accentHover" << "surfaceMuted";
        QTest::newRow("outlined") << QByteArray("ZiloOutlinedButton { text: 'Try again' }") << "text" << "surfaceMuted";
        QTest::newRow("icon") << QByteArray("ZiloIconButton { iconName: 'archive' }") << "text" << "surfaceMuted";
    }
    void hoverColours() {
        QFETCH(QByteArray, qml);
        QFETCH(QString, foreground);
        QFETCH(QString, fill);
        for (const bool dark : {false, true}) {
            setDark(dark);
            QQuickItem* button = create(qml);
            QVERIFY(button);
            // Places the button so that 310, 310 lies inside it and 5, 5 lies outside.
            button->setPosition(QPointF(300, 300));
            // Parks the pointer outside first, so the next move is a real entry and the hovered
            // state starts out false.
            QTest::mouseMove(view, QPoint(5, 5));
            QTRY_VERIFY(!button->property("hovered").toBool());
            QTest::mouseMove(view, QPoint(310, 310));
            QTRY_VERIFY(button->property("hovered").toBool());
            const auto z = dark ? ZiloColors::dark() : ZiloColors::light();
            const QStringList names = ZiloColors::roleNames();
            // roles() and roleNames() run in parallel, so a name's index finds its colour. A role
            // name in the data table must exist in roleNames(), since indexOf() gives -1 otherwise
            // and at() does not accept that.
            const QColor expectedForeground = z.roles().at(names.indexOf(foreground));
            const QColor expectedFill = z.roles().at(names.indexOf(fill));
            // Compared as soon as the button is hovered, without retrying, so a gradual colour
            // change on hover would make this fail.
            QCOMPARE(button->property("foregroundColor").value<QColor>(), expectedForeground);
            QCOMPARE(button->property("background").value<QQuickItem*>()->property("color").value<QColor>(), expectedFill);
            QTest::mouseMove(view, QPoint(5, 5));
            // Deleted inside the loop so that the dark button does not share its place with the
            // light one.
            delete button;
        }
    }

    void textFieldOutline() {
        QQuickItem* field = create("ZiloTextField { x: 20; y: 20; width: 200; placeholderText: 'Search mail' }");
        QQuickItem* wrong = create("ZiloTextField { x: 20; y: 80; width: 200; error: true }");
        QVERIFY(field && wrong);
        const auto z = ZiloColors::light();
        // The border is a grouped QML property, so its colour and width are read from the object
        // it returns.
        auto border = [](QQuickItem* f) {
            return f->property("background").value<QQuickItem*>()->property("border").value<QObject*>();
        };
        QCOMPARE(border(field)->property("color").value<QColor>(), z.border);
        QCOMPARE(border(field)->property("width").toReal(), 1.0);
        QCOMPARE(field->property("background").value<QQuickItem*>()->property("radius").toReal(), 9.0);
        QCOMPARE(field->property("background").value<QQuickItem*>()->property("color").value<QColor>(), z.surface);
        QCOMPARE(field->property("leftPadding").toReal(), 12.0);
        QCOMPARE(field->property("placeholderTextColor").value<QColor>(), z.textFaint);
        // Focus goes to the first field, which leaves the second unfocused: its danger colour
        // comes with the resting width of 1.0, not the 1.5 of focus.
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(border(field)->property("color").value<QColor>(), z.accent);
        QCOMPARE(border(field)->property("width").toReal(), 1.5);
        QCOMPARE(border(wrong)->property("color").value<QColor>(), z.danger);
        QCOMPARE(border(wrong)->property("width").toReal(), 1.0);
    }

    void everyIconFitsTheGrid() {
        QQuickItem* probe = create("Item { property var paths: ZiloIconPaths.paths }");
        QVERIFY(probe);
        const QVariantMap paths = probe->property("paths").toMap();
        // Without a lower bound, an empty map would let the loop below pass with nothing checked.
        QVERIFY(paths.size() >= 40);
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            const QPainterPath path = parseSvgPath(it.value().toString());
            const QRectF box = path.boundingRect();
            // A path that fails to parse or collapses into a line is caught here, and the icon's
            // name is printed with the failure.
            QVERIFY2(!path.isEmpty() && box.width() > 1 && box.height() > 1, qPrintable(it.key()));
            // Strokes are 1.75 wide: keep the outline 0.875 clear of the edges.
            QVERIFY2(QRectF(0.875, 0.875, 22.25, 22.25).contains(box), qPrintable(it.key()));
        }
        // A known name must resolve to a path, and an icon with no colour set falls back to the
        // muted text colour.
        QQuickItem* icon = create("ZiloIcon { name: 'star'; size: 18 }");
        QCOMPARE(icon->width(), 18.0);
        QVERIFY(!icon->property("path").toString().isEmpty());
        QCOMPARE(icon->property("color").value<QColor>(), ZiloColors::light().textMuted);
    }

    // The label 'Go' is short, so the minimum decides the width: 220 by default, or 300 when
    // minWidth says so.
    void menuKeepsItsMinimumWidth() {
        // A menu is a popup and not an item, while create() accepts item roots, so both menus sit
        // in a plain Item and are reached through aliases.
        QQuickItem* holder = create(
            "Item { property alias menu: m; property alias wide: w\n"
            "  ZiloMenu { id: m; ZiloMenuItem { text: 'Go' } }\n"
            "  ZiloMenu { id: w; minWidth: 300; ZiloMenuItem { text: 'Go' } } }");
        QVERIFY(holder);
        QObject* menu = holder->property("menu").value<QObject*>();
        QObject* wide = holder->property("wide").value<QObject*>();
        QVERIFY(menu && wide);
        QCOMPARE(menu->property("implicitWidth").toReal(), 220.0);
        QCOMPARE(wide->property("implicitWidth").toReal(), 300.0);
        QCOMPARE(menu->property("padding").toReal(), 6.0);
    }

    // Covers the resting and disabled looks; hoverColours() covers the same kinds of button under
    // the pointer.
    void buttonColours() {
        QQuickItem* disabled = create("ZiloFilledButton { text: 'Send'; enabled: false }");
        QQuickItem* filled = create("ZiloFilledButton { text: 'Send' }");
        QQuickItem* outlined = create("ZiloOutlinedButton { text: 'Try again' }");
        QQuickItem* icon = create("ZiloIconButton { iconName: 'archive' }");
        QVERIFY(disabled && filled && outlined && icon);
        const auto z = ZiloColors::light();
        auto background = [](QQuickItem* b) { return b->property("background").value<QQuickItem*>(); };
        // A disabled filled button changes its fill to the border colour but keeps the text colour
        // of an enabled one.
        QCOMPARE(background(disabled)->property("color").value<QColor>(), z.border);
        QCOMPARE(disabled->property("foregroundColor").value<QColor>(), z.onAccent);
        QCOMPARE(background(filled)->property("color").value<QColor>(), z.accent);
        QCOMPARE(background(filled)->property("radius").toReal(), 9.0);
        QCOMPARE(filled->property("leftPadding").toReal(), 16.0);
        QCOMPARE(filled->property("topPadding").toReal(), 12.0);
        QCOMPARE(outlined->property("foregroundColor").value<QColor>(), z.text);
        QObject* border = background(outlined)->property("border").value<QObject*>();
        QVERIFY(border);
        QCOMPARE(border->property("color").value<QColor>(), z.borderStrong);
        QCOMPARE(border->property("width").toReal(), 1.0);
        // The icon is muted at rest and takes the full text colour on hover, as the "icon" row of
        // hoverColours_data() expects.
        QCOMPARE(icon->property("foregroundColor").value<QColor>(), z.textMuted);
        QVERIFY(icon->implicitWidth() >= 36 && icon->implicitHeight() >= 36);
        // No ink: pressing changes nothing but what hover already set.
        QCOMPARE(background(icon)->property("color").value<QColor>().alpha(), 0);
    }
};

// Provides main() with a suitable application object and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDesignViews)
#include "tst_design_views.moc"
