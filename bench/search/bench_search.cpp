// Search on the real mailbox screen: the application's root view (the same QML and C++ as
// zilo_mail) against zilo-devserver with the demo mailbox on free ports, signed in. Run it under
// an X server (bench/search/run.sh does, with Xvfb).
//
//   zilo_bench_search [--size 1280x800] [--messages 2000] [--latency 1500]
//
// Two figures:
// 1. From a search answer's arrival (the results stored, the moment the list model hears of
//    them) to the first presented frame that shows the first result's row, for each of a set of
//    distinct queries: in frames counted from the arrival (1 = the next frame) and in
//    milliseconds.
// 2. Typing into the search field while the service answers slowly (every request delayed by
//    --latency ms through the service's test control), with pauses between words long enough for
//    the search to start: how long each key event takes to handle and how long until the next
//    frame presents it; and whether every typed character reached the field.
//
// ZILO_DEVSERVER names the zilo-devserver program. The scene graph backend is chosen as zilo_mail
// chooses it (QT_QUICK_BACKEND=software or rhi overrides). The window system's update timer is
// set to no idle wait (QT_QPA_UPDATE_IDLE_TIME=0), as in the scrolling benchmark.

#include "heap_settings.h"
#include "app/providers/async_value.h"
#include "app/providers/message_list_state.h"
#include "app/providers/provider_container.h"
#include "quick_items.h"
#include "signed_in_view.h"
#include "scene_graph_backend.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace zilo;
using namespace zilo::app;
using namespace std::chrono_literals;
using zilo::test::findItem;
using namespace Qt::StringLiterals;

namespace {

// The event loop in 5 ms slices: a key's handling time is measured to the millisecond.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) { return zilo::bench::waitFor(condition, timeoutMs, 5); }

double percentile(QList<double> values, double p) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype i = std::clamp<qsizetype>(qsizetype(std::ceil(p * values.size())) - 1, 0, values.size() - 1);
    return values[i];
}

QString summary(const QList<double>& values, const char* unit) {
    return QStringLiteral("p50 %1 %4, p90 %2 %4, max %3 %4")
        .arg(percentile(values, 0.5), 0, 'f', 2)
        .arg(percentile(values, 0.9), 0, 'f', 2)
        .arg(values.isEmpty() ? 0.0 : *std::max_element(values.begin(), values.end()), 0, 'f', 2)
        .arg(QString::fromLatin1(unit));
}

int fail(const char* what) {
    std::fprintf(stderr, "zilo_bench_search: %s\n", what);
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
    parser.addOption({u"messages"_s, u"messages in the inbox"_s, u"n"_s, u"2000"_s});
    parser.addOption({u"latency"_s, u"delay of every answer while typing, ms"_s, u"ms"_s, u"1500"_s});
    parser.addHelpOption();
    parser.process(app);
    const QStringList size = parser.value(u"size"_s).split(u'x');
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    const int messages = parser.value(u"messages"_s).toInt();
    const int latency = parser.value(u"latency"_s).toInt();
    if (width <= 0 || height <= 0 || messages <= 0 || latency < 0) return fail("bad arguments");

    const host::BackendChoice backend = host::applySceneGraphBackend();

    bench::SignedInView signedIn;
    if (const QString error = signedIn.start(messages, {width, height}); !error.isEmpty()) return fail(qPrintable(error));
    QQuickView& view = signedIn.view;
    ProviderContainer& container = *signedIn.container;
    devtest::DevServer& server = signedIn.server;
    view.show();
    if (!waitFor([&] { return findItem(view.contentItem(), u"messageList"_s) && container.data()->messageList(u"INBOX"_s)->count() > 0; },
                 30000)) {
        return fail("the inbox did not show its first page");
    }
    QQuickItem* field = findItem(view.contentItem(), u"searchField"_s);
    if (!field) return fail("no search field on screen");

    // Frames as they are presented. Connected directly: with the threaded render loop these run
    // on the render thread while the window's thread waits for the scene to be synchronised, so
    // the counters are atomic. A result is on screen in the first frame whose scene was
    // synchronised while its row existed.
    std::atomic<qint64> frames{0}, lastFrameNs{0};
    QElapsedTimer clock;
    clock.start();
    QString wantedRow;                       // the row that shows the current answer
    std::atomic<bool> rowInScene{false};
    std::atomic<qint64> shownNs{-1}, shownFrame{-1};
    QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &app, [&] {
        if (!wantedRow.isEmpty() && !rowInScene && findItem(view.contentItem(), wantedRow)) rowInScene = true;
    }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        ++frames;
        lastFrameNs = clock.nsecsElapsed();
        if (rowInScene && shownNs < 0) {
            shownNs = lastFrameNs.load();
            shownFrame = frames.load();
        }
    }, Qt::DirectConnection);

    // 1. Answer to screen.
    const QStringList queries{u"launch"_s, u"budget"_s, u"photos"_s, u"meeting"_s, u"invoice"_s, u"sale"_s,
                              u"Tokyo"_s,  u"keynote"_s, u"contract"_s, u"review"_s, u"plan"_s, u"notes"_s};
    QList<double> answerMs, answerFrames;
    int empty = 0;
    for (const QString& text : queries) {
        wantedRow.clear();
        rowInScene = false;
        shownNs = -1;
        shownFrame = -1;
        // As the search bar does after its pause: the query's text replaced.
        container.mailbox()->setSearchQuery(container.mailbox()->searchQuery().copyWith({.text = text}));
        AsyncValue* results = container.data()->searchResults(container.mailbox()->searchQuery());
        qint64 arrivedNs = -1, framesAtArrival = 0;
        bool none = false;
        QMetaObject::Connection arrival = QObject::connect(results, &AsyncValue::changed, &app, [&] {
            if (arrivedNs >= 0 || results->isLoading()) return;
            arrivedNs = clock.nsecsElapsed();
            framesAtArrival = frames;
            const auto* rows = results->value<QList<SummaryRow>>();
            if (rows && !rows->isEmpty()) wantedRow = u"messageRow_"_s + QString::number(rows->first()->uid);
            else none = true;
        });
        if (!waitFor([&] { return arrivedNs >= 0; }, 20000)) return fail("a search was not answered");
        QObject::disconnect(arrival);
        if (none) {
            ++empty;
            continue;
        }
        if (!waitFor([&] { return shownNs >= 0; }, 5000)) return fail("a search answer never reached the screen");
        answerFrames.append(double(shownFrame - framesAtArrival));
        answerMs.append((shownNs - arrivedNs) / 1e6);
    }
    wantedRow.clear();

    // 2. Typing while the service is slow.
    container.mailbox()->setSearchQuery(SearchQuery{});
    waitFor([] { return false; }, 300);
    if (latency > 0 && server.control(u"/_dev/settings"_s, QJsonObject{{u"latencyMs"_s, latency}}).status != 200) {
        return fail("the service's test control did not accept the latency");
    }
    field->forceActiveFocus();
    const QString typed = u"quarterly launch budget review for the keynote"_s;
    QList<double> handleMs, toFrameMs;
    for (const QChar c : typed) {
        const qint64 before = clock.nsecsElapsed();
        const qint64 framesBefore = frames;
        const int key = c == u' ' ? Qt::Key_Space : Qt::Key_A + (c.toLower().unicode() - u'a');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&view, &press);
        QCoreApplication::sendEvent(&view, &release);
        handleMs.append((clock.nsecsElapsed() - before) / 1e6);
        if (!waitFor([&] { return frames > framesBefore; }, 5000)) return fail("a keystroke was never presented");
        toFrameMs.append((lastFrameNs - before) / 1e6);
        // Letters come 80 ms apart; a word's end pauses long enough for the search to start.
        waitFor([] { return false; }, c == u' ' ? 450 : 80);
    }
    const bool complete = field->property("text").toString() == typed;
    server.control(u"/_dev/settings"_s, QJsonObject{{u"latencyMs"_s, 0}});

    std::printf("backend: %s (%s)\n",
                backend.backend == host::SceneGraphBackend::Software ? "software"
                : backend.backend == host::SceneGraphBackend::Gpu    ? "gpu"
                                                                     : qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")),
                qPrintable(backend.reason));
    std::printf("window %dx%d, %d messages in the inbox\n", width, height, messages);
    std::printf("answer to screen, %lld searches (%d without results not counted): frames %s; time %s\n",
                static_cast<long long>(answerMs.size()), empty, qPrintable(summary(answerFrames, "")),
                qPrintable(summary(answerMs, "ms")));
    std::printf("typing %lld keys while every answer takes %d ms: handling %s; key to frame %s; every key in the field: %s\n",
                static_cast<long long>(handleMs.size()), latency, qPrintable(summary(handleMs, "ms")),
                qPrintable(summary(toFrameMs, "ms")), complete ? "yes" : "no");
    return complete ? 0 : 1;
}
