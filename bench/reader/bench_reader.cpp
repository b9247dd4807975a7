// The reader in the whole root view (offscreen, the backend zilo_mail would choose) against a scripted mail
// service on loopback that serves two messages: a 100 KB designed newsletter and a plain one.
//
// 1. Shown within one frame: both messages are fetched once; then, ROUNDS times, the open
//    message switches to the other one and the program counts the frames drawn until the
//    reader shows it with its body laid out and painted (1 means the very next frame), and the
//    time from the switch to that frame.
// 2. Resident memory: the mailbox with no message open, then with the newsletter open, then
//    after closing it again; the difference is what the reader adds. The C heap in use is
//    printed beside it, to tell objects kept from memory the allocator holds.
// 3. First openings of 100 KB newsletters that were not laid out ahead (FIRST_OPENINGS, default
//    12; each a different message, none next to the message open before): the longest stretch
//    of work on the window's thread from the open action until the newsletter is shown, the
//    time from its body's arrival to the frame that shows it, and the longest frame meanwhile.
// 4. Openings of a message laid out ahead (the next row, as J opens it): frames until it is
//    shown (1 = the next frame) and the time to that frame.
// 5. Resident memory with a newsletter open and its neighbours laid out ahead, and after
//    OPENINGS (default 500) more openings in a row (newsletters, plain text, attachments).
//
// Diagnostics for memory hunts: COUNT_OBJECTS=1 prints the objects under the window and the time
// of each switch, and in step 5 the HTML documents alive and the heap in use every 50 openings;
// SMAPS_DUMP=/tmp/smaps- writes /proc/self/smaps at each measurement (compare mappings);
// TRIMMED=1 also measures with garbage collected and the heap trimmed (see measureKiB), and
// MALLOC_STATS=1 with it prints the allocator's figures per arena to stderr; EXIT_AFTER_CLOSE=1
// ends the program right after the measurement that follows closing, EXIT_AFTER_READING=1 after the
// one with the newsletter open again, and EXIT_AFTER_OPENINGS=1
// right after the last measurement of step 5, so that a heap profiler reports what is still held
// then as leaked (compare OPENINGS=1 with the default).

#include "heap_settings.h"
#include "reader_measure.h"
#include "sample_mail.h"
#include "scripted_app_view.h"

#include "app/providers/async_value.h"
#include "app/state/mailbox_state.h"
#include "features/mail/html/html_view.h"
#include "scene_graph_backend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <functional>
#include <ctime>
#include <unistd.h>

using namespace zilo;
using namespace zilo::test;
using namespace zilo::bench;
using namespace Qt::StringLiterals;

namespace {

long residentKiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int countObjects(QObject* o) {
    int n = 1;
    for (QObject* c : o->children()) n += countObjects(c);
    if (auto* item = qobject_cast<QQuickItem*>(o))
        for (QQuickItem* c : item->childItems())
            if (c->parent() != o) n += countObjects(c);
    return n;
}

void dumpSmaps(const QString& suffix) {
    if (!qEnvironmentVariableIsSet("SMAPS_DUMP")) return;
    QFile in(u"/proc/self/smaps"_s);
    QFile out(qEnvironmentVariable("SMAPS_DUMP") + suffix);
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) out.write(in.readAll());
}

// Bytes the C heap has handed out and not had back.
long heapInUseKiB() {
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

QByteArray messageJson(int uid, const QString& subject, const QString& html, int htmlWidth,
                       const QJsonArray& attachments = {}) {
    return QJsonDocument(QJsonObject{{u"uid"_s, uid},
                                     {u"folder"_s, u"INBOX"_s},
                                     {u"subject"_s, subject},
                                     {u"from"_s, QJsonArray{QJsonObject{{u"address"_s, u"news@example.com"_s}}}},
                                     {u"html"_s, html},
                                     {u"htmlWidth"_s, htmlWidth},
                                     {u"text"_s, u"Plain text"_s},
                                     {u"attachments"_s, attachments}})
        .toJson(QJsonDocument::Compact);
}

// The newsletters of steps 3 to 5 above: uid 100 on, each a 100 KB newsletter of its own text.
constexpr int kFirstNewsletter = 100;
constexpr int kNewsletters = 60;

QString numberedNewsletter(int uid) {
    QString html = bench::newsletter(100 * 1024);
    html.replace(u"This week: new arrivals"_s, u"Issue %1: new arrivals"_s.arg(uid));
    return html;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as zilo_mail sets it up (host/heap_settings.h).
    zilo::host::configureHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The scene graph backend zilo_mail would choose here (QT_QUICK_BACKEND overrides).
    const zilo::host::BackendChoice backend = zilo::host::applySceneGraphBackend();
    QGuiApplication::setFont(QFont(u"Noto Sans"_s));
    std::printf("scene graph backend: %s (%s)\n",
                backend.backend == zilo::host::SceneGraphBackend::Software ? "software"
                : backend.backend == zilo::host::SceneGraphBackend::Gpu    ? "gpu"
                                                                           : "as set",
                qPrintable(backend.reason));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    ScriptedAppView f;
    // The list: the two messages of parts 1 and 2, a message with attachments, then the
    // newsletters of parts 3 to 5.
    QJsonArray rowList{QJsonObject{{u"uid"_s, 1}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"Newsletter"_s}, {u"seen"_s, true}},
                       QJsonObject{{u"uid"_s, 2}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"Plain"_s}, {u"seen"_s, true}},
                       QJsonObject{{u"uid"_s, 3}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"Files"_s}, {u"seen"_s, true}}};
    for (int i = 0; i < kNewsletters; ++i) {
        const int uid = kFirstNewsletter + i;
        rowList.append(QJsonObject{{u"uid"_s, uid}, {u"folder"_s, u"INBOX"_s}, {u"subject"_s, u"Issue %1"_s.arg(uid)}, {u"seen"_s, true}});
    }
    const QByteArray rows = QJsonDocument(QJsonObject{{u"messages"_s, rowList}, {u"total"_s, rowList.size()}, {u"unread"_s, 0}})
                                .toJson(QJsonDocument::Compact);
    f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, QByteArray(R"({"folders":[]})")));
    f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, rows));
    f.server.on("GET", u"/api/v1/messages/INBOX/1"_s,
                ScriptedReply::json(200, messageJson(1, u"Newsletter"_s, bench::newsletter(100 * 1024), 600)));
    f.server.on("GET", u"/api/v1/messages/INBOX/2"_s,
                ScriptedReply::json(200, messageJson(2, u"Plain"_s, u"<p>Short <b>HTML</b> message.</p>"_s, 0)));
    f.server.on("GET", u"/api/v1/messages/INBOX/3"_s,
                ScriptedReply::json(200, messageJson(3, u"Files"_s, QString(), 0,
                                                     QJsonArray{QJsonObject{{u"id"_s, u"a1"_s},
                                                                            {u"filename"_s, u"report.pdf"_s},
                                                                            {u"contentType"_s, u"application/pdf"_s},
                                                                            {u"size"_s, 120000}}})));
    for (int i = 0; i < kNewsletters; ++i) {
        const int uid = kFirstNewsletter + i;
        f.server.on("GET", u"/api/v1/messages/INBOX/%1"_s.arg(uid),
                    ScriptedReply::json(200, messageJson(uid, u"Issue %1"_s.arg(uid), numberedNewsletter(uid), 600)));
    }
    if (!f.showMailbox({1280, 800})) {
        std::fprintf(stderr, "the mailbox did not open\n");
        return 1;
    }
    settle(1500);
    const long before = residentKiB();
    dumpSmaps(u"before"_s);
    std::printf("(mailbox: heap in use %ld KiB)\n", heapInUseKiB());
    // Resident memory as the user's process has it (nothing forced: no garbage collection, no
    // trimming of the heap), with the heap in use beside it. TRIMMED=1 also prints what stays
    // resident after a garbage collection and a trim of the heap, to tell memory kept by objects
    // from memory the allocator holds for later (that changes later figures: diagnostics only).
    auto measureKiB = [&] {
        const long resident = residentKiB();
        dumpSmaps(QString::number(resident));
        std::printf("(resident %ld KiB, heap in use %ld KiB)\n", resident, heapInUseKiB());
        if (qEnvironmentVariableIsSet("TRIMMED")) {
            f.view->engine()->collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef __GLIBC__
            malloc_trim(0);
            if (qEnvironmentVariableIsSet("MALLOC_STATS")) {
                std::fflush(stdout);
                malloc_stats();
            }
#endif
            std::printf("(trimmed: resident %ld KiB, heap in use %ld KiB)\n", residentKiB(), heapInUseKiB());
        }
        return resident;
    };

    int frames = 0;
    QObject::connect(f.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Shown: the reader has the message's subject and a body that is laid out and painted.
    auto shown = [&](const QString& subject) {
        auto* html = qobject_cast<mail::html::HtmlView*>(f.item(u"readerHtml"_s));
        return f.text(u"readerSubject"_s) == subject && html && html->layoutCount() > 0 && html->tileCount() > 0;
    };
    auto open = [&](qint64 uid) {
        UserAction::run([&] { f.container->mailbox()->setOpenMessage(app::MessageRef{u"INBOX"_s, uid, false}); });
    };
    auto closeMessage = [&] { UserAction::run([&] { f.container->mailbox()->closeMessage(); }); };

    // Both fetched once.
    long firstOpen = 0;
    for (qint64 uid : {1, 2}) {
        open(uid);
        QElapsedTimer t;
        t.start();
        while (!shown(uid == 1 ? u"Newsletter"_s : u"Plain"_s) && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (uid == 1) {
            settle(500);
            firstOpen = residentKiB();
        }
    }
    settle(300);

    QList<int> frameCounts;
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        const qint64 uid = i % 2 == 0 ? 1 : 2;
        const QString subject = uid == 1 ? u"Newsletter"_s : u"Plain"_s;
        const int requestsBefore = int(f.server.requests.size());
        frames = 0;
        QElapsedTimer t;
        t.start();
        open(uid);
        int shownAt = -1;
        double ms = 0;
        // After each frame: was the message shown in it?
        auto connection = QObject::connect(f.view.get(), &QQuickWindow::afterRendering, [&] {
            if (shownAt < 0 && shown(subject)) {
                shownAt = frames + 1;
                ms = t.nsecsElapsed() / 1e6;
            }
        });
        while (shownAt < 0 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        if (int(f.server.requests.size()) != requestsBefore) std::printf("round %d made a request\n", i);
        frameCounts.append(shownAt);
        times.append(ms);
        settle(50);
        if (qEnvironmentVariableIsSet("COUNT_OBJECTS")) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::printf("round %d: %d objects under the window, %.1f ms\n", i, countObjects(f.view->contentItem()), ms);
        }
    }
    std::sort(times.begin(), times.end());
    const int worstFrames = *std::max_element(frameCounts.begin(), frameCounts.end());
    std::printf("message already fetched: shown in frame %d at worst (1 = the next frame); "
                "time to that frame: median %.1f ms, worst %.1f ms over %d switches\n",
                worstFrames, times[times.size() / 2], times.last(), rounds);

    closeMessage();
    settle(1000);
    const long closed = measureKiB();
    if (qEnvironmentVariableIsSet("EXIT_AFTER_CLOSE")) {
        std::fflush(stdout);
        _exit(0);
    }
    open(1);
    while (!shown(u"Newsletter"_s)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle(1000);
    const long reading = measureKiB();
    if (qEnvironmentVariableIsSet("EXIT_AFTER_READING")) {
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("resident memory: mailbox %ld KiB; first opening of the 100 KB newsletter %ld KiB (+%.1f MB); "
                "after %d switches and closing: %ld KiB (+%.1f MB); newsletter open again %ld KiB: the reader adds "
                "%.1f MB over the mailbox\n",
                before, firstOpen, (firstOpen - before) / 1024.0, rounds, closed, (closed - before) / 1024.0,
                reading, (reading - before) / 1024.0);

    // ---- 3. first openings, not laid out ahead ----
    ThreadStretches stretches;
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 frameStartNs = -1;
    double longestFrameMs = 0;
    bool watchFrames = false;
    // A frame's work on the window's thread: from the polish before it to its end. The polish
    // runs before beforeFrameBegin, in the window's update request (the render loop that runs
    // on the window's thread), so the frame starts with that request where there is one.
    FrameStartWatch frameStart([&] { frameStartNs = frameClock.nsecsElapsed(); });
    f.view->installEventFilter(&frameStart);
    QObject::connect(f.view.get(), &QQuickWindow::beforeFrameBegin, [&] {
        if (frameStartNs < 0) frameStartNs = frameClock.nsecsElapsed();
    });
    QObject::connect(f.view.get(), &QQuickWindow::afterFrameEnd, [&] {
        if (watchFrames && frameStartNs >= 0) longestFrameMs = std::max(longestFrameMs, (frameClock.nsecsElapsed() - frameStartNs) / 1e6);
        frameStartNs = -1;
    });
    auto subjectOf = [](int uid) { return uid == 2 ? u"Plain"_s : u"Issue %1"_s.arg(uid); };
    // Opens uid and waits for the frame that shows it laid out and painted: frames until then,
    // milliseconds from the open action, and from the body's arrival (-1 when it came at once).
    struct Opening {
        int frames = -1;
        double ms = 0;
        double afterArrivalMs = -1;
    };
    auto openAndWait = [&](int uid) {
        Opening result;
        const QString subject = subjectOf(uid);
        frames = 0;
        QElapsedTimer t;
        t.start();
        open(uid);
        app::AsyncValue* entry = f.container->data()->message(app::MessageRef{u"INBOX"_s, uid, false});
        qint64 arrivedNs = entry->status() == app::LoadState::Ready ? -1 : 0;
        auto arrival = QObject::connect(entry, &app::AsyncValue::changed, [&] {
            if (arrivedNs == 0 && entry->status() == app::LoadState::Ready) arrivedNs = t.nsecsElapsed();
        });
        auto connection = QObject::connect(f.view.get(), &QQuickWindow::afterRendering, [&] {
            if (result.frames < 0 && shown(subject)) {
                result.frames = frames + 1;
                result.ms = t.nsecsElapsed() / 1e6;
                if (arrivedNs > 0) result.afterArrivalMs = (t.nsecsElapsed() - arrivedNs) / 1e6;
            }
        });
        while (result.frames < 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        QObject::disconnect(arrival);
        return result;
    };
    const int firstOpenings = qEnvironmentVariableIntValue("FIRST_OPENINGS") > 0 ? qEnvironmentVariableIntValue("FIRST_OPENINGS") : 12;
    QList<double> longestStretches, longestCpu, afterArrival, firstFrames;
    for (int i = 0; i < firstOpenings && 3 * i + 3 < kNewsletters; ++i) {
        openAndWait(2);
        settle(400);
        // Three rows on each time: never a neighbour of a message opened before.
        const int uid = kFirstNewsletter + 3 * i + 3;
        longestFrameMs = 0;
        watchFrames = true;
        stretches.start();
        const Opening o = openAndWait(uid);
        const auto [stretch, cpu] = stretches.stop();
        watchFrames = false;
        longestStretches.append(stretch);
        longestCpu.append(cpu);
        afterArrival.append(o.afterArrivalMs);
        firstFrames.append(longestFrameMs);
        settle(400);
    }
    std::printf("first opening of a 100 KB newsletter not laid out ahead (%d openings): longest stretch of "
                "window-thread work median %.1f ms, worst %.1f ms (longest stretch of processor work: median "
                "%.1f ms, worst %.1f ms); shown after its body arrived: median %.1f ms, worst %.1f ms; longest frame "
                "meanwhile: median %.1f ms, worst %.1f ms\n",
                int(longestStretches.size()), median(longestStretches), maximum(longestStretches), median(longestCpu),
                maximum(longestCpu), median(afterArrival), maximum(afterArrival), median(firstFrames),
                maximum(firstFrames));

    // ---- 4. openings of a message laid out ahead ----
    QList<double> aheadFrames, aheadMs;
    int notAhead = 0;
    for (int i = 0; i < 10; ++i) {
        const int from = kFirstNewsletter + 40 + 2 * i;
        openAndWait(from);
        // Its neighbours are fetched and laid out in the background.
        settle(1500);
        const int requestsBefore = int(f.server.requests.size());
        const Opening o = openAndWait(from + 1);
        if (int(f.server.requests.size()) != requestsBefore) ++notAhead;
        aheadFrames.append(o.frames);
        aheadMs.append(o.ms);
        settle(300);
    }
    std::printf("message laid out ahead (the next row): shown in frame %.0f at worst (1 = the next frame), "
                "median %.0f; time to that frame median %.1f ms, worst %.1f ms over %d openings (%d made a request)\n",
                maximum(aheadFrames), median(aheadFrames), median(aheadMs), maximum(aheadMs), int(aheadMs.size()),
                notAhead);

    // ---- 5. memory with documents laid out ahead, and after many openings ----
    closeMessage();
    settle(1000);
    const long idle = measureKiB();
    openAndWait(kFirstNewsletter + 20);
    settle(2000);
    const long withAhead = measureKiB();
    if (auto* html = qobject_cast<mail::html::HtmlView*>(f.item(u"readerHtml"_s))) {
        std::printf("(the open newsletter's tiles: %d, %.1f MB; documents put aside: %d; HTML documents alive: %d)\n",
                    html->tileCount(), html->tileBytes() / 1048576.0, html->keptDocuments(),
                    mail::html::HtmlDocument::loadedDocuments());
    }
    const int openings = qEnvironmentVariableIntValue("OPENINGS") > 0 ? qEnvironmentVariableIntValue("OPENINGS") : 500;
    // CYCLE=plain opens only the plain message and the one with attachments (to tell growth of
    // the HTML path from the rest).
    const QList<int> cycle = qEnvironmentVariable("CYCLE") == u"plain"_s
                                 ? QList<int>{2, 3}
                                 : QList<int>{kFirstNewsletter + 21, 2, kFirstNewsletter + 22, 3, kFirstNewsletter + 23, 1,
                                              kFirstNewsletter + 24};
    for (int i = 0; i < openings; ++i) {
        const int uid = cycle[i % cycle.size()] + (cycle[i % cycle.size()] >= kFirstNewsletter ? (i / cycle.size()) % 30 : 0);
        open(uid);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The scripted service runs in this process and records every request with its headers
        // (about 2.6 KiB each): not the reader's memory, and nothing here reads the records.
        f.server.requests.clear();
        if (qEnvironmentVariableIsSet("COUNT_OBJECTS") && i % 50 == 49) {
            std::printf("opening %d: %d HTML documents alive, heap in use %ld KiB\n", i + 1,
                        mail::html::HtmlDocument::loadedDocuments(), heapInUseKiB());
        }
    }
    openAndWait(kFirstNewsletter + 20);
    settle(2000);
    const long afterMany = measureKiB();
    if (qEnvironmentVariableIsSet("EXIT_AFTER_OPENINGS")) {
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("resident memory: no message open %ld KiB; a newsletter open with its neighbours laid "
                "out ahead %ld KiB (the reader adds %.1f MB); the same after %d more openings %ld KiB (%+.1f MB)\n",
                idle, withAhead, (withAhead - before) / 1024.0, openings, afterMany, (afterMany - withAhead) / 1024.0);
    return 0;
}
