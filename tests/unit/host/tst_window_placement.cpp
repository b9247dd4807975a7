// Where a stored window placement puts the window on the screens there are now, and the round
// trip of a placement through the preferences file.
#include "window_placement.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using zilo::host::restoredGeometry;

// Checks the two halves of restoring a window: restoredGeometry(), which fits a stored rectangle
// to a list of screens or gives nothing, and the saving and loading of a placement through
// QSettings. The screens are plain rectangles passed in, so the result does not depend on the
// machine's displays. The damaged-file case joins both halves.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void restores_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");  // a null rect: not restored

        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("inside the screen") << QRect(100, 80, 1280, 720) << one << QRect(100, 80, 1280, 720);
        QTest::newRow("on the second screen") << QRect(2000, 50, 900, 700) << two << QRect(2000, 50, 900, 700);
        QTest::newRow("second screen gone") << QRect(2000, 50, 900, 700) << one << QRect();
        QTest::newRow("larger than the screen") << QRect(0, 0, 2500, 1400) << one << QRect(0, 0, 1920, 1080);
        // Moved, not shrunk: 1920 - 800 = 1120 and 1080 - 600 = 480 bring the right and bottom
        // edges onto the screen.
        QTest::newRow("sticking out right and bottom")
            << QRect(1500, 900, 800, 600) << one << QRect(1120, 480, 800, 600);
        // The lower 400 of its 600 rows would be visible, yet it is refused because its top edge
        // lies off the screen.
        QTest::newRow("title strip above the screen") << QRect(100, -200, 800, 600) << one << QRect();
        // Only 1920 - 1900 = 20 columns would show.
        QTest::newRow("only a sliver on the screen") << QRect(1900, 100, 800, 600) << one << QRect();
        QTest::newRow("too small") << QRect(100, 100, 200, 150) << one << QRect();
        QTest::newRow("invalid") << QRect() << one << QRect();
        QTest::newRow("no screens") << QRect(100, 80, 1280, 720) << QList<QRect>{} << QRect();
    }

    void restores() {
        QFETCH(QRect, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        const std::optional<QRect> placed = restoredGeometry(stored, screens);
        // No result and a null rectangle compare equal here.
        QCOMPARE(placed.value_or(QRect()), expected);
    }

    // What is saved is read back; a file without a placement or with damage gives none.
    void roundTrip() {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
        QVERIFY(!zilo::host::loadWindowPlacement(settings));
        zilo::host::saveWindowPlacement(settings, {QRect(30, 40, 1100, 800), true});
        // No sync() is needed, since QSettings objects for the same file within one process see
        // each other's changes at once.
        QSettings reread(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
        const auto loaded = zilo::host::loadWindowPlacement(reread);
        QVERIFY(loaded);
        QCOMPARE(loaded->geometry, QRect(30, 40, 1100, 800));
        QVERIFY(loaded->maximized);
        reread.setValue(u"window_geometry"_s, u"not a rectangle"_s);
        const auto damaged = zilo::host::loadWindowPlacement(reread);
        // Damage may be caught at either stage: loading gives nothing, or the rectangle it gives
        // is refused.
        QVERIFY(!damaged || !restoredGeometry(damaged->geometry, {QRect(0, 0, 1920, 1080)}));
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
