// zilo_mail started as a process: the command line's answers (and zilo-devserver's), exit codes, the module beside the executable, and a start
// that draws its first frame offscreen and under an X server; the module's replacement of one of
// the HTML engine's functions, which works only while the module exports it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString stderrText;
    QString stdoutText;
};

Run runHost(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.stderrText = u"did not start: "_s + process.errorString();
        return run;
    }
    // Generous: the machine may be busy with other builds and tests.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.stderrText = u"did not finish in time; stderr: "_s + QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    run.stdoutText = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

QString hostExe() { return qEnvironmentVariable("ZILO_HOST_EXE"); }
QString devserverExe() { return qEnvironmentVariable("ZILO_DEVSERVER_EXE"); }

QProcessEnvironment offscreenEnv() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// zilo_mail copied into dir, with whatever data/ the caller puts beside it.
QString copyHost(const QTemporaryDir& dir) {
    const QString target = dir.filePath(u"zilo_mail"_s);
    if (!QFile::copy(hostExe(), target)) return {};
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeUser);
    return target;
}

QStringList nonEmptyLines(const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); }

}  // namespace

class HostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(hostExe()), "ZILO_HOST_EXE must name the built zilo_mail"); }

    void moduleReplacesNoEngineFunction() {
        // The HTML engine is changed only through its own extension points (element classes, the
        // container): the module defines none of the engine's functions, which the engine could
        // otherwise pick up in its place through the dynamic linker. (Read from its dynamic
        // symbol table: loading it here would register its QML module a second time.)
        const QString module = QFileInfo(hostExe()).dir().filePath(u"data/app.so"_s);
        QProcess nm;
        nm.start(u"nm"_s, {u"--dynamic"_s, u"--defined-only"_s, module});
        QVERIFY2(nm.waitForFinished(30000) && nm.exitCode() == 0, nm.readAllStandardError().constData());
        const QByteArray symbols = nm.readAllStandardOutput();
        QVERIFY(symbols.contains(" zilo_app_start\n"));
        QVERIFY2(!symbols.contains("_ZN8litehtml"), symbols.constData());
    }

    // What each program answers on its command line before it starts anything: the exit code,
    // and a text on the expected stream (the other stays empty). No display is needed for these.
    void commandLineAnswers_data() {
        QTest::addColumn<bool>("devserver");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutPart");  // "" when nothing may be printed there
        QTest::addColumn<QString>("stderrPart");  // "" when nothing may be printed there
        const QString version = u"0.3.0+"_s;
        QTest::newRow("app --version") << false << QStringList{u"--version"_s} << 0 << u"zilo-mail "_s + version << u""_s;
        QTest::newRow("app --help") << false << QStringList{u"--help"_s} << 0 << u"--mail-service URL"_s << u""_s;
        QTest::newRow("app unknown option")
            << false << QStringList{u"--frobnicate"_s} << 2 << u""_s << u"zilo_mail: unknown option '--frobnicate'"_s;
        QTest::newRow("app stray argument")
            << false << QStringList{u"inbox"_s} << 2 << u""_s << u"zilo_mail: unexpected argument 'inbox'"_s;
        QTest::newRow("app non-loopback http")
            << false << QStringList{u"--identity-provider"_s, u"http://192.0.2.7:8471"_s} << 2 << u""_s
            << u"plain http is accepted only for loopback hosts"_s;
        QTest::newRow("app URL with a path")
            << false << QStringList{u"--mail-service=https://mail.example.com/api"_s} << 2 << u""_s
            << u"expected a scheme and host only"_s;
        QTest::newRow("devserver --version")
            << true << QStringList{u"--version"_s} << 0 << u"zilo-devserver "_s + version << u""_s;
        QTest::newRow("devserver --help") << true << QStringList{u"--help"_s} << 0 << u"--import <PATH>"_s << u""_s;
        QTest::newRow("devserver unknown option")
            << true << QStringList{u"--frobnicate"_s} << 2 << u""_s << u"zilo-devserver: Unknown option 'frobnicate'"_s;
        QTest::newRow("devserver stray argument")
            << true << QStringList{u"inbox"_s} << 2 << u""_s << u"zilo-devserver: unexpected argument 'inbox'"_s;
    }

    void commandLineAnswers() {
        QFETCH(bool, devserver);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutPart);
        QFETCH(QString, stderrPart);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        const Run run = runHost(devserver ? devserverExe() : hostExe(), args, env);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == exitCode, qPrintable(u"exit code %1; stderr: %2"_s.arg(run.exitCode).arg(run.stderrText)));
        if (stdoutPart.isEmpty()) QVERIFY2(run.stdoutText.isEmpty(), qPrintable(run.stdoutText));
        else QVERIFY2(run.stdoutText.contains(stdoutPart), qPrintable(run.stdoutText));
        if (stderrPart.isEmpty()) QVERIFY2(run.stderrText.isEmpty(), qPrintable(run.stderrText));
        else QVERIFY2(run.stderrText.contains(stderrPart), qPrintable(run.stderrText));
    }

    void moduleProblemsExitWithOne_data() {
        QTest::addColumn<QByteArray>("moduleContents");  // empty: no data/app.so at all
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("missing module") << QByteArray() << u"does not exist"_s;
        QTest::newRow("not a library") << QByteArray("this is not a shared library") << u"cannot load"_s;
    }
    void moduleProblemsExitWithOne() {
        QFETCH(QByteArray, moduleContents);
        QFETCH(QString, expectedText);
        QTemporaryDir dir;
        const QString exe = copyHost(dir);
        QVERIFY(!exe.isEmpty());
        if (!moduleContents.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkpath(u"data"_s));
            QFile module(dir.filePath(u"data/app.so"_s));
            QVERIFY(module.open(QIODevice::WriteOnly));
            module.write(moduleContents);
        }
        const Run run = runHost(exe, {}, offscreenEnv());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = nonEmptyLines(run.stderrText);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(u"zilo_mail: "_s) && lines[0].contains(expectedText), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(dir.filePath(u"data/app.so"_s)), "the line names the module it looked for");
    }

    void startsAndDrawsOffscreen() {
        QProcessEnvironment env = offscreenEnv();
        env.insert(u"ZILO_REPORT_FIRST_FRAME"_s, u"1"_s);
        const Run run = runHost(hostExe(), {u"--quit-after-first-frame"_s}, env);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.stderrText));
        QVERIFY2(run.stderrText.contains(u"first frame after"_s), qPrintable(run.stderrText));
    }

    // The arguments after the program name reach the module in order, as UTF-8, "--" included.
    void argumentsReachTheModule() {
        QProcessEnvironment env = offscreenEnv();
        env.insert(u"QT_LOGGING_RULES"_s, u"zilo.startup.debug=true"_s);
        // After "--" the host reads nothing, so any text can be passed.
        const QStringList args{u"--quit-after-first-frame"_s, u"--"_s, u"h\u00e9llo w\u00f6rld"_s, u"\u4e2d\u6587"_s,
                               u""_s, u"--flag=1"_s};
        const Run run = runHost(hostExe(), args, env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.stderrText));
        QString expected = u"arguments QList("_s;
        for (qsizetype i = 0; i < args.size(); ++i) {
            expected += (i ? u", \""_s : u"\""_s) + args[i] + u"\""_s;
        }
        expected += u")"_s;
        QVERIFY2(run.stderrText.contains(expected), qPrintable(run.stderrText + u"\nexpected: "_s + expected));
    }

    // On a private X server of its own (run_isolated picks a free display, so parallel tests
    // never race for one, and ends the server with the run).
    void startsAndDrawsUnderXvfb() {
        const QString isolated = qEnvironmentVariable("ZILO_RUN_ISOLATED");
        QVERIFY2(QFile::exists(isolated), "ZILO_RUN_ISOLATED must name the built run_isolated");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.insert(u"ZILO_REPORT_FIRST_FRAME"_s, u"1"_s);
        const Run run = runHost(isolated,
                                {u"--x11"_s, u"1600x900x24"_s, u"--"_s, hostExe(), u"--quit-after-first-frame"_s},
                                env);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.stderrText));
        QVERIFY2(run.stderrText.contains(u"first frame after"_s), qPrintable(run.stderrText));
    }
};

QTEST_GUILESS_MAIN(HostTest)
#include "tst_host.moc"
