// run_isolated, which every test runs under: its exit code is the command's; each run has a
// fresh HOME that is gone afterwards; whatever the command leaves running (a background child, a
// detached daemon that ignores SIGTERM, a service its private bus started) ends with the run, so
// that the run's output closes; a run that takes too long is ended and says what was running;
// parallel runs get X servers of their own; runs holding the same lock never overlap.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString isolatedExe() { return qEnvironmentVariable("ZILO_RUN_ISOLATED"); }

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString output;  // stdout and stderr together
    qint64 elapsedMs = 0;
};

// Runs run_isolated with `args` behind a pipe, as ctest does: the run is over only when every
// process that holds the pipe has closed it, not when run_isolated itself has ended.
Run runIsolated(const QStringList& args, int timeoutMs = 120000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(u"bash"_s, QStringList{u"-c"_s, u"\"$@\" 2>&1 | cat; exit \"${PIPESTATUS[0]}\""_s, u"bash"_s,
                                        isolatedExe()} + args);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = u"did not end in time: "_s + QString::fromUtf8(process.readAll());
        return run;
    }
    run.elapsedMs = clock.elapsed();
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// The value printed by the command on a line "<name>=<value>".
QString printed(const QString& output, const QString& name) {
    const QRegularExpression line(u"^"_s + QRegularExpression::escape(name) + u"=(.*)$"_s,
                                  QRegularExpression::MultilineOption);
    return line.match(output).captured(1);
}

bool processExists(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH); }

}  // namespace

class RunIsolatedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(isolatedExe()), "ZILO_RUN_ISOLATED must name the built run_isolated"); }

    void exitOfTheCommand_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("success") << u"exit 0"_s << 0 << false;
        QTest::newRow("failure") << u"exit 3"_s << 3 << false;
        QTest::newRow("crash") << u"kill -SEGV $$"_s << 0 << true;
    }
    void exitOfTheCommand() {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        // Directly, so that the way the command ended is seen as ctest sees it.
        QProcess process;
        process.start(isolatedExe(), {u"--"_s, u"sh"_s, u"-c"_s, script});
        QVERIFY(process.waitForFinished(60000));
        if (crashed) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), exitCode);
        }
    }

    void freshHomeThatIsGoneAfterwards() {
        const QString script =
            u"echo home=$HOME; echo runtime=$XDG_RUNTIME_DIR; echo tmp=$TMPDIR; echo config=$XDG_CONFIG_HOME; "
            "echo display=${DISPLAY:-none}; echo bus=$DBUS_SESSION_BUS_ADDRESS; "
            "echo files=$(find \"$HOME\" -type f | wc -l); echo runtime_mode=$(stat -c %a \"$XDG_RUNTIME_DIR\"); "
            "touch \"$HOME/left-behind\""_s;
        const Run first = runIsolated({u"--"_s, u"sh"_s, u"-c"_s, script});
        const Run second = runIsolated({u"--"_s, u"sh"_s, u"-c"_s, script});
        QVERIFY2(first.exitCode == 0 && second.exitCode == 0, qPrintable(first.output + second.output));
        const QString home = printed(first.output, u"home"_s);
        QVERIFY2(!home.isEmpty() && home != QDir::homePath(), qPrintable(first.output));
        QVERIFY2(home != printed(second.output, u"home"_s), "each run has a home of its own");
        QCOMPARE(printed(second.output, u"files"_s), u"0"_s);  // nothing of the first run
        QVERIFY(!QFileInfo::exists(home));
        for (const QString name : {u"runtime"_s, u"tmp"_s, u"config"_s}) {
            const QString dir = printed(first.output, name);
            QVERIFY2(!dir.isEmpty() && !QFileInfo::exists(dir), qPrintable(name + u": "_s + dir));
        }
        QCOMPARE(printed(first.output, u"runtime_mode"_s), u"700"_s);
        QCOMPARE(printed(first.output, u"display"_s), u"none"_s);
        QCOMPARE(printed(first.output, u"bus"_s), u"disabled:"_s);
    }

    // Each command prints "stray=<pid>" of what it leaves running, with the run's output open.
    void whatIsLeftRunningEndsWithTheRun_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("script");
        QTest::newRow("background child") << QStringList{} << u"sleep 1000 & echo stray=$!"_s;
        QTest::newRow("detached daemon that ignores SIGTERM")
            << QStringList{}
            << u"setsid sh -c 'trap \"\" TERM; exec sleep 1000' & echo stray=$!"_s;
        // As a keyring that the program under test asked the bus for: started by the bus, it
        // outlives the bus.
        QTest::newRow("service started by the private bus")
            << QStringList{u"--dbus"_s}
            << u"mkdir -p \"$XDG_DATA_HOME/dbus-1/services\"; "
               "printf '[D-BUS Service]\\nName=org.zilo.Straggler\\nExec=/bin/sh -c \"echo $$ > %s/straggler; exec sleep 1000\"\\n' "
               "\"$XDG_RUNTIME_DIR\" > \"$XDG_DATA_HOME/dbus-1/services/org.zilo.Straggler.service\"; "
               "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.ReloadConfig >/dev/null; "
               "dbus-send --session --type=method_call --dest=org.zilo.Straggler /org/zilo/Straggler org.zilo.Straggler.Hello; "
               "for i in $(seq 1 600); do [ -s \"$XDG_RUNTIME_DIR/straggler\" ] && break; sleep 0.1; done; "
               "echo stray=$(cat \"$XDG_RUNTIME_DIR/straggler\")"_s;
    }
    void whatIsLeftRunningEndsWithTheRun() {
        QFETCH(QStringList, options);
        QFETCH(QString, script);
        const Run run = runIsolated(options + QStringList{u"--"_s, u"sh"_s, u"-c"_s, script});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const qint64 stray = printed(run.output, u"stray"_s).toLongLong();
        QVERIFY2(stray > 0, qPrintable(run.output));
        QVERIFY2(!processExists(stray), qPrintable(run.output));
        QVERIFY2(run.output.contains(u"ending what the test left running: "_s) &&
                     run.output.contains(u"(pid %1)"_s.arg(stray)),
                 qPrintable(run.output));
    }

    void tooLongARunIsEndedAndSaysWhatRan() {
        const Run run = runIsolated({u"--timeout"_s, u"1"_s, u"--"_s, u"sh"_s, u"-c"_s, u"sleep 1000; true"_s});
        QCOMPARE(run.exitCode, 124);
        QVERIFY2(run.output.contains(u"ran longer than 1 s"_s) && run.output.contains(u"sleep (pid"_s),
                 qPrintable(run.output));
    }

    // Runs that are up at the same time each have an X server of their own, which only they can use.
    void parallelRunsHaveTheirOwnXServer() {
        QTemporaryDir meeting;
        const int count = 3;
        // Each run waits until every run has its server, so that all of them are up at once.
        const QString script =
            u"touch '%1'/$$; for i in $(seq 1 600); do [ $(ls '%1' | wc -l) -ge %2 ] && break; sleep 0.1; done; "
            "echo display=$DISPLAY; xdpyinfo >/dev/null && echo cookie=works; "
            "XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 || echo stranger=refused"_s.arg(meeting.path()).arg(count);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < count; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessChannelMode(QProcess::MergedChannels);
            runs.back()->start(isolatedExe(), {u"--x11"_s, u"640x480x24"_s, u"--"_s, u"sh"_s, u"-c"_s, script});
        }
        QSet<QString> displays;
        for (const auto& process : runs) {
            QVERIFY(process->waitForFinished(120000));
            const QString output = QString::fromUtf8(process->readAll());
            QVERIFY2(process->exitCode() == 0, qPrintable(output));
            QCOMPARE(printed(output, u"cookie"_s), u"works"_s);
            QCOMPARE(printed(output, u"stranger"_s), u"refused"_s);
            displays << printed(output, u"display"_s);
        }
        QCOMPARE(displays.size(), count);
    }

    // A run that asks for a lock another run holds waits until that run has ended.
    void runsWithTheSameLockTakeTurns() {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"log"_s);
        const QString go = dir.filePath(u"go"_s);
        const QString lock = u"zilo_selftest_%1"_s.arg(QCoreApplication::applicationPid());
        const auto cleanLock = qScopeGuard([&] { QFile::remove(u"/tmp/zilo-test-lock-"_s + lock); });
        // Each run notes its start, waits for "go", and notes its end.
        const QString script =
            u"echo start >> '%1'; for i in $(seq 1 600); do [ -e '%2' ] && break; sleep 0.1; done; echo end >> '%1'"_s
                .arg(log, go);
        auto logText = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QProcess first;
        first.start(isolatedExe(), {u"--lock"_s, lock, u"--"_s, u"sh"_s, u"-c"_s, script});
        QTRY_COMPARE_WITH_TIMEOUT(logText(), u"start\n"_s, 60000);
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(isolatedExe(), {u"--lock"_s, lock, u"--"_s, u"sh"_s, u"-c"_s, script});
        QByteArray secondOutput;
        auto secondWaits = [&] {
            secondOutput += second.readAll();
            return secondOutput.contains("waiting for the lock " + lock.toUtf8());
        };
        QTRY_VERIFY_WITH_TIMEOUT(secondWaits(), 60000);
        QCOMPARE(logText(), u"start\n"_s);
        QFile(go).open(QIODevice::WriteOnly);
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(logText(), u"start\nend\nstart\nend\n"_s);
    }
};

QTEST_GUILESS_MAIN(RunIsolatedTest)
#include "tst_run_isolated.moc"
