// Every message opened in the real reader, one by one: the demo mailbox of zilo-devserver (every
// folder, every message; the inbox as the demo generator makes it, MESSAGES to change its size)
// and, when the HTML mail corpus has been fetched (tests/corpus/fetch-corpus.py, build/corpus or
// ZILO_CORPUS_DIR), each corpus message imported into the service's Archive folder, as a user's
// own mail would be.
//
// 1. First openings: each message opened with nothing laid out ahead (the reader closed before),
//    until the frame that shows it laid out and painted: the longest stretch of work on the
//    window's thread meanwhile (wall clock, and the thread's processor time in it), the longest
//    frame, and the time from the open action to that frame. The slowest messages are named.
// 2. Next by the keyboard: in each folder, from its first message, J (Reader.openNext) after the
//    neighbours had time to be laid out ahead: the frame each next message is shown in (1 = the
//    very next frame).
//
// Usage: bench/reader/run-every.sh    (offscreen, the scene graph backend zilo_mail would choose)

#include "heap_settings.h"
#include "reader_measure.h"
#include "signed_in_view.h"

#include "app/providers/provider_container.h"
#include "app/state/mailbox_state.h"
#include "features/mail/html/html_view.h"
#include "features/mail/message_reader.h"
#include "quick_items.h"
#include "scene_graph_backend.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace zilo;
using namespace zilo::bench;
using zilo::test::findItem;
using namespace Qt::StringLiterals;

namespace {

struct Message {
    QString folder;
    qint64 uid = 0;
    QString subject;
};

struct Opening {
    Message message;
    int frames = -1;  // frames until shown, 1 = the next one; -1: never shown
    double ms = 0;    // open action to the frame that showed it
    double stretchMs = 0;
    double stretchCpuMs = 0;
    double longestFrameMs = 0;
};

// Writes each corpus message (NAME.html) as an e-mail of its own into `into`, for the service to
// import: its HTML as the only body, its file name as the subject.
int writeCorpusMail(const QString& corpus, const QString& into) {
    int written = 0;
    const QDir messages(corpus);
    for (const QString& name : messages.entryList({u"*.html"_s}, QDir::Files, QDir::Name)) {
        QFile in(messages.filePath(name));
        QFile out(into + u'/' + name.chopped(5) + u".eml"_s);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) continue;
        const QByteArray base = name.chopped(5).toUtf8();
        QByteArray mail = "From: Corpus <corpus@example.com>\r\nTo: demo@zilo.test\r\nSubject: " + base +
                          "\r\nDate: Mon, 4 Jan 2027 10:00:00 +0000\r\nMessage-ID: <" + base +
                          "@corpus.zilo.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray body = in.readAll().toBase64();
        for (qsizetype i = 0; i < body.size(); i += 76) mail += body.mid(i, 76) + "\r\n";
        if (out.write(mail) == mail.size()) ++written;
    }
    return written;
}

void printWorst(const char* what, QList<Opening> openings, double Opening::*figure, int count) {
    std::sort(openings.begin(), openings.end(), [&](const Opening& a, const Opening& b) { return a.*figure > b.*figure; });
    std::printf("  slowest by %s:", what);
    for (int i = 0; i < std::min<int>(count, openings.size()); ++i) {
        std::printf("%s %.1f ms (%s/%lld \"%s\")", i ? "," : "", openings[i].*figure, qPrintable(openings[i].message.folder),
                    static_cast<long long>(openings[i].message.uid), qPrintable(openings[i].message.subject.left(40)));
    }
    std::printf("\n");
}

// With SLOW_EVENTS=<ms>, every event whose delivery on the window's thread takes longer is named
// on stderr (its receiver's class and name, the event's type): what a long stretch was made of.
class Application : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (slowNs_ <= 0 || depth_ > 0) return QGuiApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        const QString name = receiver->metaObject()->className() + u' ' + receiver->objectName();
        const bool done = QGuiApplication::notify(receiver, event);
        --depth_;
        if (t.nsecsElapsed() > slowNs_) std::fprintf(stderr, "slow event: %.1f ms, type %d to %s\n", t.nsecsElapsed() / 1e6, type, qPrintable(name));
        return done;
    }

private:
    const qint64 slowNs_ = qint64(qEnvironmentVariableIntValue("SLOW_EVENTS")) * 1'000'000;
    int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The heap as zilo_mail sets it up (host/heap_settings.h).
    zilo::host::configureHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    host::applySceneGraphBackend();
    QGuiApplication::setFont(QFont(u"Noto Sans"_s));
    auto fail = [](const QString& why) {
        std::fprintf(stderr, "bench_reader_every: %s\n", qPrintable(why));
        return 1;
    };

    const QString corpus = qEnvironmentVariableIsSet("ZILO_CORPUS_DIR")
                               ? qEnvironmentVariable("ZILO_CORPUS_DIR") + u"/messages"_s
                               : QCoreApplication::applicationDirPath() + u"/../corpus/messages"_s;
    QTemporaryDir mailDir;
    const int corpusMessages = mailDir.isValid() ? writeCorpusMail(corpus, mailDir.path()) : 0;

    SignedInView signedIn;
    if (corpusMessages > 0) {
        signedIn.serverArguments = {u"--import"_s, mailDir.path(), u"--import-folder"_s, u"Archive"_s};
    }
    const int inbox = qEnvironmentVariableIsSet("MESSAGES") ? qEnvironmentVariableIntValue("MESSAGES") : 120;
    if (const QString error = signedIn.start(inbox, {1280, 800}, false); !error.isEmpty()) return fail(error);
    QQuickView& view = signedIn.view;
    app::ProviderContainer& container = *signedIn.container;
    view.show();
    if (!waitFor([&] { return container.router()->route() == u"mail"_s && findItem(view.contentItem(), u"messageList"_s); }, 30000))
        return fail(u"the mailbox did not show"_s);
    const int readerType = qmlTypeId("ZiloMail.Mail", 1, 0, "Reader");
    auto* reader = readerType >= 0 ? view.engine()->singletonInstance<features::ReaderLogic*>(readerType) : nullptr;
    if (!reader) return fail(u"no reader"_s);

    // Every message of every folder, as the service lists them.
    const QString token = signedIn.server.accessToken();
    QList<Message> messages;
    QStringList folders;
    for (const QJsonValue& f : signedIn.server.api("GET", u"/folders"_s, token).json().value(u"folders"_s).toArray()) {
        const QJsonObject folder = f.toObject();
        if (!folder.value(u"selectable"_s).toBool(true)) continue;
        const QString path = folder.value(u"path"_s).toString();
        folders << path;
        for (int offset = 0;; offset += 200) {
            const QJsonArray page = signedIn.server
                                        .api("GET", u"/messages?folder=%1&limit=200&offset=%2"_s.arg(
                                                        QString::fromLatin1(QUrl::toPercentEncoding(path))).arg(offset),
                                             token)
                                        .json()
                                        .value(u"messages"_s)
                                        .toArray();
            for (const QJsonValue& m : page) {
                const QJsonObject o = m.toObject();
                messages.append({path, qint64(o.value(u"uid"_s).toDouble()), o.value(u"subject"_s).toString()});
            }
            if (page.size() < 200) break;
        }
    }
    if (messages.isEmpty()) return fail(u"the service listed no messages"_s);
    std::printf("%lld messages in %lld folders (%d from the corpus in Archive)\n", static_cast<long long>(messages.size()),
                static_cast<long long>(folders.size()), corpusMessages);

    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Shown: the reader has the message, nothing loads, and its body is there: an HTML body laid
    // out and painted, or the plain text, or the no-content line.
    auto shown = [&](const Message& m) {
        if (reader->status() != app::LoadState::Ready || reader->message().value(u"uid"_s).toLongLong() != m.uid ||
            reader->message().value(u"folder"_s).toString() != m.folder) {
            return false;
        }
        if (auto* html = qobject_cast<mail::html::HtmlView*>(findItem(view.contentItem(), u"readerHtml"_s));
            html && html->isVisible()) {
            return !html->busy() && html->layoutCount() > 0 && (html->tileCount() > 0 || html->height() <= 0);
        }
        return findItem(view.contentItem(), u"readerPlainText"_s) || findItem(view.contentItem(), u"readerNoContent"_s);
    };

    // A frame's work on the window's thread: from the window's update request (where its polish
    // runs) or the frame's beginning to its end.
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 frameStartNs = -1;
    double longestFrameMs = 0;
    FrameStartWatch frameStart([&] { frameStartNs = frameClock.nsecsElapsed(); });
    view.installEventFilter(&frameStart);
    QObject::connect(&view, &QQuickWindow::beforeFrameBegin, [&] {
        if (frameStartNs < 0) frameStartNs = frameClock.nsecsElapsed();
    });
    QObject::connect(&view, &QQuickWindow::afterFrameEnd, [&] {
        if (frameStartNs >= 0) longestFrameMs = std::max(longestFrameMs, (frameClock.nsecsElapsed() - frameStartNs) / 1e6);
        frameStartNs = -1;
    });

    // Runs `action`, then waits for the frame that shows m.
    ThreadStretches stretches;
    auto measure = [&](const Message& m, const std::function<void()>& action) {
        Opening o;
        o.message = m;
        frames = 0;
        longestFrameMs = 0;
        stretches.start();
        QElapsedTimer t;
        t.start();
        UserAction::run(action);
        auto connection = QObject::connect(&view, &QQuickWindow::afterRendering, [&] {
            if (o.frames < 0 && shown(m)) {
                o.frames = frames + 1;
                o.ms = t.nsecsElapsed() / 1e6;
            }
        });
        while (o.frames < 0 && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
        std::tie(o.stretchMs, o.stretchCpuMs) = stretches.stop();
        o.longestFrameMs = longestFrameMs;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return o;
    };

    // ---- 1. first openings ----
    QList<Opening> first;
    QString shownFolder;
    for (const Message& m : messages) {
        if (m.folder != shownFolder) {
            UserAction::run([&] { container.mailbox()->setSelectedFolder(m.folder); });
            shownFolder = m.folder;
            settle(300);
        }
        UserAction::run([&] { container.mailbox()->closeMessage(); });
        settle(150);
        const Opening o = measure(m, [&] { container.mailbox()->setOpenMessage(app::MessageRef{m.folder, m.uid, false}); });
        if (o.frames < 0) std::printf("  not shown within 15 s: %s/%lld\n", qPrintable(m.folder), static_cast<long long>(m.uid));
        first.append(o);
    }
    QList<double> stretch, cpu, frame, toShown;
    for (const Opening& o : first) {
        stretch.append(o.stretchMs);
        cpu.append(o.stretchCpuMs);
        frame.append(o.longestFrameMs);
        toShown.append(o.ms);
    }
    const auto over = [](const QList<double>& values, double bound) {
        return std::count_if(values.begin(), values.end(), [&](double v) { return v > bound; });
    };
    std::printf("first openings (%lld messages, nothing laid out ahead): longest stretch of window-thread work median %.1f ms, "
                "worst %.1f ms, %lld over 8 ms (the thread's processor time in it: median %.1f ms, worst %.1f ms); "
                "longest frame median %.1f ms, worst %.1f ms, %lld over 16.7 ms; open to shown median %.1f ms, worst %.1f ms\n",
                static_cast<long long>(first.size()), median(stretch), maximum(stretch), static_cast<long long>(over(stretch, 8)),
                median(cpu), maximum(cpu), median(frame), maximum(frame), static_cast<long long>(over(frame, 16.7)),
                median(toShown), maximum(toShown));
    printWorst("window-thread stretch", first, &Opening::stretchMs, 5);
    printWorst("open to shown", first, &Opening::ms, 5);

    // ---- 2. next by the keyboard ----
    QList<Opening> next;
    QList<double> nextFrames, nextStretch;
    int notNextFrame = 0;
    for (const QString& folder : folders) {
        QList<Message> inFolder;
        for (const Message& m : messages) {
            if (m.folder == folder) inFolder.append(m);
        }
        if (inFolder.size() < 2) continue;
        UserAction::run([&] { container.mailbox()->setSelectedFolder(folder); });
        settle(300);
        measure(inFolder.first(), [&] { container.mailbox()->setOpenMessage(app::MessageRef{folder, inFolder.first().uid, false}); });
        // The list as shown may page; the walk stays within its first page.
        for (int i = 1; i < std::min<int>(inFolder.size(), 50); ++i) {
            // Time for the neighbours to be fetched and laid out ahead.
            settle(700);
            const Opening o = measure(inFolder[i], [&] { reader->openNext(); });
            next.append(o);
            nextFrames.append(o.frames);
            nextStretch.append(o.stretchMs);
            if (qEnvironmentVariableIsSet("SLOW_EVENTS")) std::fprintf(stderr, "(J to %s/%lld: %.1f ms)\n", qPrintable(folder), static_cast<long long>(o.message.uid), o.stretchMs);
            if (o.frames != 1) {
                ++notNextFrame;
                std::printf("  J to %s/%lld \"%s\": shown in frame %d\n", qPrintable(folder), static_cast<long long>(o.message.uid),
                            qPrintable(o.message.subject.left(40)), o.frames);
            }
        }
    }
    std::printf("next message by J (%lld openings): shown in frame %.0f at worst (1 = the next frame), %d not in the next "
                "frame; longest stretch of window-thread work median %.1f ms, worst %.1f ms\n",
                static_cast<long long>(nextFrames.size()), maximum(nextFrames), notNextFrame, median(nextStretch),
                maximum(nextStretch));
    printWorst("window-thread stretch", next, &Opening::stretchMs, 5);
    return 0;
}
