// The text scale: what counts as a factor reported by the desktop, and the clamp to 0.9..1.3
// that every page sees.

#include "app/providers/platform_text_scale.h"
#include "app/state/text_scale.h"

#include <QTest>

using namespace zilo::app;
using namespace Qt::StringLiterals;

// Follows a desktop factor through its two steps: PlatformTextScale::fromValue turns a QVariant
// into an optional factor, and clampTextScale turns a factor into the one in use. Qt Test runs
// each slot once per row of its _data partner. The steps are checked apart.
class TextScaleTest : public QObject {
    Q_OBJECT

private slots:
    void clamp_data() {
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<qreal>("used");
        QTest::newRow("0.5") << 0.5 << 0.9;
        QTest::newRow("0.9") << 0.9 << 0.9;
        QTest::newRow("1.15") << 1.15 << 1.15;
        QTest::newRow("1.3") << 1.3 << 1.3;
        QTest::newRow("2.0") << 2.0 << 1.3;
        // Zero and below are not pulled up to 0.9: they give 1.0.
        QTest::newRow("0 is no report") << 0.0 << 1.0;
        QTest::newRow("negative is no report") << -2.0 << 1.0;
    }
    void clamp() {
        QFETCH(qreal, factor);
        QFETCH(qreal, used);
        QCOMPARE(clampTextScale(factor), used);
    }

    void reportedFactor_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qreal>("factor");  // 0: no report
        QTest::newRow("double") << QVariant(1.25) << 1.25;
        QTest::newRow("integer") << QVariant(2) << 2.0;
        QTest::newRow("zero") << QVariant(0.0) << 0.0;
        QTest::newRow("text") << QVariant(u"large"_s) << 0.0;
        QTest::newRow("nothing") << QVariant() << 0.0;
        QTest::newRow("infinite") << QVariant(qInf()) << 0.0;
    }
    void reportedFactor() {
        QFETCH(QVariant, value);
        QFETCH(qreal, factor);
        // An empty optional becomes 0.0, so one column covers both outcomes: QVariant(2) expects
        // 2.0, infinity no factor.
        QCOMPARE(PlatformTextScale::fromValue(value).value_or(0.0), factor);
    }
};

QTEST_GUILESS_MAIN(TextScaleTest)
#include "tst_text_scale.moc"
