// The text cursor stops blinking a while after the last input and blinks again with the next
// key, click or focus change; a field's own blink timer follows the style hint.

#include "core/design/cursor_blink.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QtTest>

using namespace zilo::design;
using namespace std::chrono_literals;

class CursorBlinkTest : public QObject {
    Q_OBJECT
private slots:
    void stopsAfterQuietAndResumesOnInput() {
        const int platform = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(platform > 0);
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            CursorBlinkLimit limit(150ms);
            QVERIFY(limit.blinking());
            QVERIFY(QTest::qWaitFor([&] { return !limit.blinking(); }, 2000));
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);

            // Input of each kind starts the blinking again, at the platform's rate.
            QTest::keyClick(&window, Qt::Key_A);
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), platform);
            QVERIFY(QTest::qWaitFor([&] { return !limit.blinking(); }, 2000));
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
            QVERIFY(limit.blinking());
            QVERIFY(QTest::qWaitFor([&] { return !limit.blinking(); }, 2000));

            // Mouse moves are no work in a field: the cursor stays still.
            QTest::mouseMove(&window, QPoint(50, 50));
            QVERIFY(!limit.blinking());
        }
        // Gone, it leaves the platform's setting as it found it.
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), platform);
    }
};

QTEST_MAIN(CursorBlinkTest)
#include "tst_cursor_blink.moc"
