// The background refresh's schedule against a clock of the test's own: the intervals while the
// window is shown and hidden, the focus regained, the network back, a sleep found from the
// clocks, the back-off after failures and its end, one check at a time, and nothing at all
// while nobody is signed in.

#include "app/state/refresh_schedule.h"

#include <QCoro/QCoroSignal>
#include <QTest>

using namespace zilo::app;
using namespace std::chrono_literals;
using Activity = RefreshSchedule::Activity;

namespace {

// A check whose outcome the test sets; it ends at once, or when the test releases it.
class Checks : public QObject {
    Q_OBJECT

public:
    int started = 0;
    bool ok = true;
    bool hold = false;

    QCoro::Task<bool> run() {
        ++started;
        if (hold) co_await qCoro(this, &Checks::release);
        co_return ok;
    }

signals:
    void release();
};

struct Fixture {
    qint64 monotonic = 1'000'000;
    qint64 wall = 1'800'000'000'000;
    Checks checks;
    RefreshSchedule schedule{[this] { return checks.run(); }, RefreshSchedule::Options{},
                             RefreshSchedule::Clock{[this] { return monotonic; }, [this] { return wall; }}};

    // Time passes while the machine is awake: both clocks move.
    void pass(std::chrono::milliseconds d) {
        monotonic += d.count();
        wall += d.count();
    }
    // The machine sleeps: only the wall clock moves.
    void sleep(std::chrono::milliseconds d) { wall += d.count(); }
    // Time passes up to the next check and the timer fires.
    void untilDue() {
        pass(*schedule.nextCheckIn());
        schedule.timerFired();
    }
    qint64 nextIn() const { return schedule.nextCheckIn() ? schedule.nextCheckIn()->count() : -1; }
};

}  // namespace

class RefreshScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void nothingWhileSignedOut() {
        Fixture f;
        QCOMPARE(f.nextIn(), -1);
        f.schedule.setActivity(Activity::Focused);
        f.schedule.networkRestored();
        f.schedule.resumed();
        f.pass(10min);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 0);

        // Signed in, then out again: the timer stops.
        f.schedule.setEnabled(true);
        QCOMPARE(f.nextIn(), 60'000);
        f.schedule.setEnabled(false);
        f.pass(2min);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 0);
        QCOMPARE(f.nextIn(), -1);
    }

    // Shown: every minute; hidden: every five; the change of state moves the next check, counted
    // from the last one.
    void shownAndHidden() {
        Fixture f;
        f.schedule.setEnabled(true);
        f.pass(58s);
        f.schedule.timerFired();  // early by more than a second: not yet
        QCOMPARE(f.checks.started, 0);
        QCOMPARE(f.nextIn(), 2'000);
        f.untilDue();
        QCOMPARE(f.checks.started, 1);
        QCOMPARE(f.nextIn(), 60'000);

        f.pass(20s);
        f.schedule.setActivity(Activity::Hidden);
        QCOMPARE(f.nextIn(), 280'000);
        f.untilDue();
        QCOMPARE(f.checks.started, 2);
        QCOMPARE(f.nextIn(), 300'000);

        // Shown again (not focused) after 4 minutes: the minute since the last check has passed.
        f.pass(4min);
        f.schedule.setActivity(Activity::Shown);
        QCOMPARE(f.nextIn(), 0);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 3);
    }

    // The focus regained checks at once, unless a check started moments ago.
    void focusRegained() {
        Fixture f;
        f.schedule.setEnabled(true);
        f.schedule.setActivity(Activity::Hidden);
        f.pass(10s);
        f.schedule.setActivity(Activity::Focused);
        QCOMPARE(f.checks.started, 0);  // 10 s after the start: nothing to fetch yet
        f.schedule.setActivity(Activity::Shown);
        f.pass(20s);
        f.schedule.setActivity(Activity::Focused);
        QCOMPARE(f.checks.started, 1);
        QCOMPARE(f.nextIn(), 60'000);
        f.schedule.setActivity(Activity::Shown);
        f.pass(5s);
        f.schedule.setActivity(Activity::Focused);
        QCOMPARE(f.checks.started, 1);
    }

    // Failures stretch the wait, doubling up to a quarter of an hour; a success, the network
    // coming back or a wake-up ends the back-off.
    void backOff_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QList<qint64>>("waits");  // after the 1st, 2nd, ... failure, in seconds
        QTest::newRow("shown") << false << QList<qint64>{120, 240, 480, 900, 900};
        QTest::newRow("hidden") << true << QList<qint64>{600, 900, 900};
    }
    void backOff() {
        QFETCH(bool, hidden);
        QFETCH(QList<qint64>, waits);
        Fixture f;
        f.schedule.setEnabled(true);
        if (hidden) f.schedule.setActivity(Activity::Hidden);
        f.checks.ok = false;
        for (qsizetype i = 0; i < waits.size(); ++i) {
            f.untilDue();
            QCOMPARE(f.schedule.failures(), int(i + 1));
            QCOMPARE(f.nextIn(), waits[i] * 1000);
        }
        f.checks.ok = true;
        f.untilDue();
        QCOMPARE(f.schedule.failures(), 0);
        QCOMPARE(f.nextIn(), hidden ? 300'000 : 60'000);

        f.checks.ok = false;
        f.untilDue();
        f.untilDue();
        QVERIFY(f.nextIn() > 60'000);
        f.checks.ok = true;
        const int before = f.checks.started;
        f.schedule.networkRestored();
        QCOMPARE(f.checks.started, before + 1);
        QCOMPARE(f.nextIn(), hidden ? 300'000 : 60'000);
    }

    // A sleep is found from the clocks: the wall clock ran ahead of the monotonic one.
    void wakeUpFromTheClocks() {
        Fixture f;
        f.schedule.setEnabled(true);
        f.pass(30s);
        f.sleep(2h);
        f.schedule.setActivity(Activity::Focused);  // would be too soon after the start by itself
        QCOMPARE(f.checks.started, 1);

        // A timer that fires after a sleep checks at once, whatever it was set for.
        f.schedule.setActivity(Activity::Hidden);
        f.pass(10s);
        f.sleep(45min);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 2);

        // A few seconds of difference between the clocks is no sleep.
        f.pass(20s);
        f.sleep(5s);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 2);

        // The system's own word.
        f.schedule.resumed();
        QCOMPARE(f.checks.started, 3);
    }

    // One check at a time: what asks for one meanwhile gets one more after it, not a second
    // one alongside.
    void oneAtATime() {
        Fixture f;
        f.schedule.setEnabled(true);
        f.checks.hold = true;
        f.schedule.networkRestored();
        QVERIFY(f.schedule.checking());
        QCOMPARE(f.nextIn(), -1);
        f.schedule.resumed();
        f.schedule.networkRestored();
        f.pass(5min);
        f.schedule.timerFired();
        QCOMPARE(f.checks.started, 1);
        f.checks.hold = false;
        emit f.checks.release();  // the check resumes from the event loop
        QTRY_COMPARE(f.checks.started, 2);
        QVERIFY(!f.schedule.checking());
        QCOMPARE(f.nextIn(), 60'000);

        // Signed out while a check runs: nothing is scheduled after it.
        f.checks.hold = true;
        f.schedule.networkRestored();
        f.schedule.setEnabled(false);
        emit f.checks.release();
        QTRY_VERIFY(!f.schedule.checking());
        QCOMPARE(f.nextIn(), -1);
        QCOMPARE(f.checks.started, 3);
    }
};

QTEST_GUILESS_MAIN(RefreshScheduleTest)
#include "tst_refresh_schedule.moc"
