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
//
// Diagnostics for memory hunts: COUNT_OBJECTS=1 prints the objects under the window and the time
// of each switch; SMAPS_DUMP=/tmp/smaps- writes /proc/self/smaps at each measurement (compare
// mappings); EXIT_AFTER_CLOSE=1 ends the program right after the measurement that follows
// closing, so that a heap profiler reports what is still held then as leaked.

#include "sample_mail.h"
#include "scripted_app_view.h"

#include "features/mail/html/html_view.h"
#include "scene_graph_backend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <unistd.h>

using namespace zilo;
using namespace zilo::test;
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

QByteArray messageJson(int uid, const QString& subject, const QString& html, int htmlWidth) {
    return QJsonDocument(QJsonObject{{u"uid"_s, uid},
                                     {u"folder"_s, u"INBOX"_s},
                                     {u"subject"_s, subject},
                                     {u"from"_s, QJsonArray{QJsonObject{{u"address"_s, u"news@example.com"_s}}}},
                                     {u"html"_s, html},
                                     {u"htmlWidth"_s, htmlWidth},
                                     {u"text"_s, u"Plain text"_s}})
        .toJson(QJsonDocument::Compact);
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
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
    const QByteArray rows =
        R"({"messages":[{"uid":1,"folder":"INBOX","subject":"Newsletter","seen":true},{"uid":2,"folder":"INBOX","subject":"Plain","seen":true}],"total":2,"unread":0})";
    f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, QByteArray(R"({"folders":[]})")));
    f.server.on("GET", u"/api/v1/messages"_s, ScriptedReply::json(200, rows));
    f.server.on("GET", u"/api/v1/messages/INBOX/1"_s,
                ScriptedReply::json(200, messageJson(1, u"Newsletter"_s, bench::newsletter(100 * 1024), 600)));
    f.server.on("GET", u"/api/v1/messages/INBOX/2"_s,
                ScriptedReply::json(200, messageJson(2, u"Plain"_s, u"<p>Short <b>HTML</b> message.</p>"_s, 0)));
    if (!f.showMailbox({1280, 800})) {
        std::fprintf(stderr, "the mailbox did not open\n");
        return 1;
    }
    settle(1500);
    const long before = residentKiB();
    dumpSmaps(u"before"_s);
    std::printf("(mailbox: heap in use %ld KiB)\n", heapInUseKiB());
    // What stays in use, without the heap the allocator keeps for later.
    auto trimmedKiB = [&] {
        f.view->engine()->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        const long rss = residentKiB();
        dumpSmaps(QString::number(rss));
        std::printf("(heap in use %ld KiB, resident %ld KiB)\n", heapInUseKiB(), rss);
        return rss;
    };

    int frames = 0;
    QObject::connect(f.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Shown: the reader has the message's subject and a body that is laid out and painted.
    auto shown = [&](const QString& subject) {
        auto* html = qobject_cast<mail::html::HtmlView*>(f.item(u"readerHtml"_s));
        return f.text(u"readerSubject"_s) == subject && html && html->layoutCount() > 0 && html->tileCount() > 0;
    };
    auto open = [&](qint64 uid) { f.container->mailbox()->setOpenMessage(app::MessageRef{u"INBOX"_s, uid, false}); };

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

    f.container->mailbox()->closeMessage();
    settle(1000);
    const long closed = trimmedKiB();
    if (qEnvironmentVariableIsSet("EXIT_AFTER_CLOSE")) _exit(0);
    open(1);
    while (!shown(u"Newsletter"_s)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle(1000);
    const long reading = residentKiB();
    const long readingTrimmed = trimmedKiB();
    std::printf("resident memory: mailbox %ld KiB; first opening of the 100 KB newsletter %ld KiB (+%.1f MB); "
                "after %d switches and closing, heap trimmed: %ld KiB (+%.1f MB); newsletter open again %ld KiB, "
                "trimmed %ld KiB: the reader adds %.1f MB over the mailbox\n",
                before, firstOpen, (firstOpen - before) / 1024.0, rounds, closed, (closed - before) / 1024.0, reading,
                readingTrimmed, (readingTrimmed - before) / 1024.0);
    return 0;
}
