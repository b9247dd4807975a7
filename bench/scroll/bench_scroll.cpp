// Scrolling through 10,000 loaded rows of the real mailbox screen: the application's root view
// (the same QML and C++ as zilo_mail) against zilo-devserver with a 10,000-message inbox on free
// ports, signed in, every page of the inbox loaded, then the message list scrolled at a steady
// speed, one step per frame. Run it under an X server (bench/scroll/run.sh does, with Xvfb).
//
//   zilo_bench_scroll [--size 1280x800] [--rows 10000] [--frames 1200] [--step 40]
//
// ZILO_DEVSERVER names the zilo-devserver program. The scene graph backend is chosen as zilo_mail
// chooses it (QT_QUICK_BACKEND=software or rhi overrides).
//
// A frame's time is from the step (contentY moved by --step pixels, which creates and binds the
// rows coming into view) to the frame presented with it. The window system's update timer is set
// to no idle wait (QT_QPA_UPDATE_IDLE_TIME=0), so the figure is the work of the frame. Printed:
// the backend, the resident memory with the rows loaded, and p50, p90, p99 and the largest frame
// time, with how many frames took over 16.7 ms; then the same percentiles of the processor time
// the window's thread spent on each frame (with the software adaptation that is all of the frame's
// work; on a shared machine it tells the frame's own cost from time lost to other processes).
// --times FILE writes both figures of every frame.

#include "heap_settings.h"
#include "app/providers/provider_container.h"
#include "app/startup/drawn_report.h"
#include "quick_items.h"
#include "signed_in_view.h"
#include "scene_graph_backend.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace zilo;
using namespace zilo::app;
using namespace std::chrono_literals;
using zilo::test::findItem;
using namespace Qt::StringLiterals;

using zilo::bench::waitFor;

namespace {

// VmRSS and the proportional share (Pss) of this process, in MB.
QPair<double, double> memoryMb() {
    double rss = 0, pss = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) pss = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return {rss, pss};
}

// Processor time of the calling thread, in ms.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double percentile(QList<double> sorted, double p) {
    if (sorted.isEmpty()) return 0;
    const qsizetype i = std::clamp<qsizetype>(qsizetype(std::ceil(p * sorted.size())) - 1, 0, sorted.size() - 1);
    return sorted[i];
}

int fail(const char* what) {
    std::fprintf(stderr, "zilo_bench_scroll: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The heap as zilo_mail sets it up (host/heap_settings.h).
    zilo::host::configureHeap();
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"size"_s, u"window size"_s, u"WxH"_s, u"1280x800"_s});
    parser.addOption({u"rows"_s, u"messages in the inbox, all loaded"_s, u"n"_s, u"10000"_s});
    parser.addOption({u"frames"_s, u"frames measured"_s, u"n"_s, u"1200"_s});
    parser.addOption({u"step"_s, u"pixels scrolled per frame"_s, u"px"_s, u"40"_s});
    parser.addOption({u"pause"_s, u"seconds to wait before scrolling (to attach a profiler)"_s, u"s"_s, u"0"_s});
    parser.addOption({u"screenshot"_s, u"save the window, rows loaded, to file (PNG)"_s, u"file"_s});
    parser.addOption({u"times"_s, u"write every frame's time (ms, one a line) to file"_s, u"file"_s});
    parser.addHelpOption();
    parser.process(app);
    const QStringList size = parser.value(u"size"_s).split(u'x');
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    const int rows = parser.value(u"rows"_s).toInt();
    const int frames = parser.value(u"frames"_s).toInt();
    const qreal step = parser.value(u"step"_s).toDouble();
    if (width <= 0 || height <= 0 || rows <= 0 || frames <= 0 || step <= 0) return fail("bad arguments");

    const host::BackendChoice backend = host::applySceneGraphBackend();

    bench::SignedInView signedIn;
    const QString error = signedIn.start(rows, {width, height}, false, [](QQuickView& view) {
        // With ZILO_REPORT_DRAWN=1 the mailbox and its first rows are reported as they are drawn.
        DrawnReport::startIfAsked(&view);
    });
    if (!error.isEmpty()) return fail(qPrintable(error));
    QQuickView& view = signedIn.view;
    ProviderContainer& container = *signedIn.container;
    view.show();

    MessageListController* inbox = container.data()->messageList(u"INBOX"_s);
    if (!waitFor([&] { return inbox->count() > 0 && findItem(view.contentItem(), u"messageList"_s); }, 30000)) {
        return fail("the inbox did not show its first page");
    }
    QElapsedTimer loading;
    loading.start();
    while (inbox->count() < rows && inbox->hasMore()) {
        const int before = inbox->count();
        inbox->startLoadMore();
        if (!waitFor([&] { return !inbox->loadingMore(); }, 30000) || inbox->count() == before) {
            return fail("a page did not load");
        }
    }
    const qint64 loadMs = loading.elapsed();
    auto* list = findItem(view.contentItem(), u"messageList"_s);
    if (!list) return fail("no message list on screen");
    waitFor([] { return false; }, 1000);  // the last inserts settle
    const auto [rss, pss] = memoryMb();
    if (parser.isSet(u"screenshot"_s)) view.grabWindow().save(parser.value(u"screenshot"_s));

    if (const int pause = parser.value(u"pause"_s).toInt(); pause > 0) {
        std::fprintf(stderr, "zilo_bench_scroll: scrolling in %d s (process %lld)\n", pause,
                     static_cast<long long>(QCoreApplication::applicationPid()));
        waitFor([] { return false; }, pause * 1000);
    }

    // One step per presented frame: the next step is taken once the frame is out.
    QList<double> times, cpuTimes;
    times.reserve(frames);
    cpuTimes.reserve(frames);
    QElapsedTimer sinceStep;
    double cpuAtStep = 0;
    qreal y = list->property("originY").toReal();
    const qreal end = y + list->property("contentHeight").toReal() - list->height();
    bool measuring = false;
    auto stepOnce = [&] {
        y += step;
        if (y > end) y = list->property("originY").toReal();  // from the top again
        sinceStep.start();
        cpuAtStep = threadMs();
        list->setProperty("contentY", y);
    };
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        if (!measuring) return;
        times.append(sinceStep.nsecsElapsed() / 1e6);
        cpuTimes.append(threadMs() - cpuAtStep);
        if (times.size() >= frames) {
            measuring = false;
            QCoreApplication::quit();
            return;
        }
        stepOnce();
    }, Qt::QueuedConnection);
    measuring = true;
    stepOnce();
    app.exec();
    const auto [rssAfter, pssAfter] = memoryMb();

    if (parser.isSet(u"times"_s)) {
        QFile out(parser.value(u"times"_s));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (qsizetype i = 0; i < times.size(); ++i) {
                out.write(QByteArray::number(times[i], 'f', 3) + ' ' + QByteArray::number(cpuTimes[i], 'f', 3) + '\n');
            }
        }
    }
    QList<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    QList<double> sortedCpu = cpuTimes;
    std::sort(sortedCpu.begin(), sortedCpu.end());
    const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > 1000.0 / 60; });
    std::printf("backend: %s (%s)\n",
                backend.backend == host::SceneGraphBackend::Software ? "software"
                : backend.backend == host::SceneGraphBackend::Gpu    ? "gpu"
                                                                     : qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")),
                qPrintable(backend.reason));
    std::printf("window %dx%d, %d rows loaded in %lld ms; resident memory %.1f MB (PSS %.1f MB), after scrolling %.1f MB (PSS %.1f MB)\n",
                width, height, inbox->count(), static_cast<long long>(loadMs), rss, pss, rssAfter, pssAfter);
    std::printf("%lld frames of %.0f px: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms; %lld over 16.7 ms\n",
                static_cast<long long>(times.size()), step, percentile(sorted, 0.5), percentile(sorted, 0.9),
                percentile(sorted, 0.99), sorted.isEmpty() ? 0.0 : sorted.last(), static_cast<long long>(over));
    std::printf("processor time of the window's thread per frame: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(sortedCpu, 0.5), percentile(sortedCpu, 0.9), percentile(sortedCpu, 0.99),
                sortedCpu.isEmpty() ? 0.0 : sortedCpu.last());
    return 0;
}
