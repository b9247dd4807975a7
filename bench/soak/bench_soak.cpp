// A long session in one process: the application's root view (the same QML and C++ as zilo_mail)
// against zilo-devserver on free ports, signed in, used the way a day of work uses it: messages
// opened one after another, the message list scrolled, searches run, drafts written and saved
// through the compose form. Run it under an X server (bench/soak/run.sh does, with Xvfb).
//
//   zilo_bench_soak [--messages 2000] [--open 2000] [--scroll 10000] [--searches 200] [--drafts 100]
//                   [--size 1280x800] [--check]
//
// The work is done in ten rounds, each a tenth of every kind; the first round is the warm-up.
// Printed: resident memory (VmRSS), open file descriptors and threads after the warm-up and at
// the end, with the growth in between, and each kind's count and time. With --check the program
// fails (exit 1) when something did not work (a message not shown, a search not answered, a draft
// not saved on the service) or when file descriptors or threads are left over: the short version
// run by the test suite. Memory growth is a figure to read, never a failure.
//
// ZILO_DEVSERVER names the zilo-devserver program.

#include "heap_settings.h"
#include "app/providers/provider_container.h"
#include "app/providers/async_value.h"
#include "features/compose/compose_form.h"
#include "features/mail/message_reader.h"
#include "quick_items.h"
#include "signed_in_view.h"
#include "thread_names.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThreadPool>
#include <cstdio>

using namespace zilo;
using namespace zilo::app;
using namespace std::chrono_literals;
using zilo::test::findItem;
using namespace Qt::StringLiterals;

using zilo::bench::waitFor;

namespace {

void settle(int ms) { waitFor([] { return false; }, ms); }

struct Usage {
    double rssMb = 0;
    int fds = 0;
    QStringList threadNames;  // sorted
    int threads() const { return int(threadNames.size()); }
};

Usage usage() {
    // Qt's global thread pool starts workers on demand (decoding large answers and pictures) and
    // ends them after 30 s without work: they are not left over, however many ran at the moment.
    // Its idle workers are let go before counting, so that the count is of the threads kept.
    QThreadPool::globalInstance()->waitForDone(5000);
    Usage u;
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) u.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    u.fds = int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    u.threadNames = zilo::test::threadNames();
    u.threadNames.sort();
    return u;
}

int fail(const QString& what) {
    std::fprintf(stderr, "zilo_bench_soak: %s\n", qPrintable(what));
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The heap as zilo_mail sets it up (host/heap_settings.h).
    zilo::host::configureHeap();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"messages"_s, u"messages in the inbox"_s, u"n"_s, u"2000"_s});
    parser.addOption({u"open"_s, u"messages opened"_s, u"n"_s, u"2000"_s});
    parser.addOption({u"scroll"_s, u"rows scrolled"_s, u"n"_s, u"10000"_s});
    parser.addOption({u"searches"_s, u"searches run"_s, u"n"_s, u"200"_s});
    parser.addOption({u"drafts"_s, u"drafts written and saved"_s, u"n"_s, u"100"_s});
    parser.addOption({u"size"_s, u"window size"_s, u"WxH"_s, u"1280x800"_s});
    parser.addOption({u"check"_s, u"fail on work not done and on descriptors or threads left over"_s});
    parser.addHelpOption();
    parser.process(app);
    const int messages = parser.value(u"messages"_s).toInt();
    const int toOpen = parser.value(u"open"_s).toInt();
    const int toScroll = parser.value(u"scroll"_s).toInt();
    const int searches = parser.value(u"searches"_s).toInt();
    const int drafts = parser.value(u"drafts"_s).toInt();
    const QStringList size = parser.value(u"size"_s).split(u'x');
    const bool check = parser.isSet(u"check"_s);
    constexpr int kRounds = 10;
    if (messages <= 0 || toOpen < 0 || toScroll < 0 || searches < 0 || drafts < 0) return fail(u"bad arguments"_s);

    bench::SignedInView signedIn;
    if (const QString error = signedIn.start(messages, {size.value(0).toInt(), size.value(1).toInt()}); !error.isEmpty())
        return fail(error);
    QQuickView& view = signedIn.view;
    ProviderContainer& container = *signedIn.container;
    devtest::DevServer& server = signedIn.server;
    view.show();
    MessageListController* inbox = container.data()->messageList(u"INBOX"_s);
    if (!waitFor([&] { return inbox->count() > 0 && findItem(view.contentItem(), u"messageList"_s); }, 30000))
        return fail(u"the inbox did not show its first page"_s);
    const int readerType = qmlTypeId("ZiloMail.Mail", 1, 0, "Reader");
    auto* reader = readerType >= 0 ? view.engine()->singletonInstance<features::ReaderLogic*>(readerType) : nullptr;
    if (!reader) return fail(u"no reader"_s);

    // The inbox's uids, as the service has them, newest first.
    QList<qint64> uids;
    {
        const QString token = server.accessToken();
        for (int offset = 0; offset < messages; offset += 200) {
            const auto reply = server.api("GET", u"/messages?folder=INBOX&limit=200&offset=%1"_s.arg(offset), token);
            for (const QJsonValue& m : reply.json().value(u"messages"_s).toArray()) uids.append(qint64(m.toObject().value(u"uid"_s).toDouble()));
        }
    }
    if (uids.isEmpty()) return fail(u"the service listed no messages"_s);
    const QStringList queries{u"launch"_s, u"budget"_s, u"photos"_s, u"meeting"_s, u"invoice"_s, u"sale"_s,
                              u"Tokyo"_s,  u"keynote"_s, u"contract"_s, u"review"_s, u"plan"_s, u"notes"_s};

    int opened = 0, scrolled = 0, searched = 0, saved = 0;
    qint64 openMs = 0, scrollMs = 0, searchMs = 0, draftMs = 0;
    Usage warm;
    QElapsedTimer clock;
    for (int round = 0; round < kRounds; ++round) {
        // Messages opened one after another, each until the reader shows it.
        clock.start();
        for (int i = round * toOpen / kRounds; i < (round + 1) * toOpen / kRounds; ++i) {
            const qint64 uid = uids.at(i % uids.size());
            container.mailbox()->setOpenMessage(MessageRef{u"INBOX"_s, uid});
            if (!waitFor([&] { return reader->status() == LoadState::Ready && reader->message().value(u"uid"_s).toLongLong() == uid; }, 20000))
                return fail(u"message %1 was not shown"_s.arg(uid));
            ++opened;
        }
        container.mailbox()->closeMessage();
        openMs += clock.elapsed();

        // The list scrolled a row at a time down and up again, pages loaded as it goes.
        clock.start();
        auto* list = findItem(view.contentItem(), u"messageList"_s);
        if (!list) return fail(u"no message list"_s);
        const int rows = (round + 1) * toScroll / kRounds - round * toScroll / kRounds;
        for (int r = 0; r < rows; ++r) {
            const qreal max = std::max<qreal>(0, inbox->count() * 76.0 - list->height());
            const int cycle = std::max(1, int(max / 76));
            const int position = scrolled % (2 * cycle);
            const qreal y = (position < cycle ? position : 2 * cycle - position) * 76.0;
            list->setProperty("contentY", std::min(y, max));
            ++scrolled;
            if (r % 8 == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        waitFor([&] { return !inbox->loadingMore(); }, 20000);
        list->setProperty("contentY", 0);
        scrollMs += clock.elapsed();

        // Searches, as the search bar starts them after its pause, each until answered.
        clock.start();
        for (int i = round * searches / kRounds; i < (round + 1) * searches / kRounds; ++i) {
            const QString text = queries.at(i % queries.size()) + (i >= queries.size() ? u" "_s + QString::number(i % 17) : QString());
            container.mailbox()->setSearchQuery(container.mailbox()->searchQuery().copyWith({.text = text}));
            AsyncValue* results = container.data()->searchResults(container.mailbox()->searchQuery());
            if (!waitFor([&] { return !results->isLoading(); }, 20000)) return fail(u"search \"%1\" was not answered"_s.arg(text));
            if (results->hasError()) return fail(u"search \"%1\" failed: %2"_s.arg(text, results->errorText()));
            ++searched;
        }
        container.mailbox()->setSearchQuery(SearchQuery{});
        searchMs += clock.elapsed();

        // Drafts written in the compose form and saved, then the form closed.
        clock.start();
        for (int i = round * drafts / kRounds; i < (round + 1) * drafts / kRounds; ++i) {
            container.mailbox()->setComposeDraft(std::optional<domain::ComposeDraft>(domain::ComposeDraft{}));
            QQuickItem* form = nullptr;
            if (!waitFor([&] { return (form = findItem(view.contentItem(), u"composeForm"_s)) != nullptr; }, 10000))
                return fail(u"the compose form did not open"_s);
            auto* logic = form->property("logic").value<QObject*>();
            if (!waitFor([&] { return logic && logic->property("armed").toBool(); }, 5000)) return fail(u"the form took no input"_s);
            logic->setProperty("to", u"sam@zilo.test"_s);
            logic->setProperty("subject", u"Soak draft %1"_s.arg(i));
            logic->setProperty("body", u"Written during a long session, number %1.\n"_s.arg(i).repeated(20));
            QMetaObject::invokeMethod(logic, "saveDraft");
            if (!waitFor([&] { return logic->property("saveStatus").toString() == u"Draft saved"_s; }, 20000))
                return fail(u"draft %1 was not saved"_s.arg(i));
            container.mailbox()->setComposeDraft(domain::ComposeDraftRecord{});
            waitFor([&] { return !findItem(view.contentItem(), u"composeForm"_s); }, 5000);
            ++saved;
        }
        draftMs += clock.elapsed();

        settle(300);
        if (round == 0) warm = usage();
    }
    settle(1000);
    const Usage end = usage();

    const auto draftsOnService = server.api("GET", u"/messages?folder=Drafts&limit=200"_s, server.accessToken())
                                     .json().value(u"total"_s).toInt();
    std::printf("soak: %d messages opened (%.1f ms each), %d rows scrolled (%.2f ms each), %d searches (%.1f ms each), "
                "%d drafts saved (%.1f ms each; %d in Drafts on the service)\n",
                opened, opened ? double(openMs) / opened : 0.0, scrolled, scrolled ? double(scrollMs) / scrolled : 0.0,
                searched, searched ? double(searchMs) / searched : 0.0, saved, saved ? double(draftMs) / saved : 0.0,
                draftsOnService);
    std::printf("after warm-up: resident %.1f MB, %d file descriptors, %d threads\n", warm.rssMb, warm.fds, warm.threads());
    std::printf("at the end:    resident %.1f MB, %d file descriptors, %d threads\n", end.rssMb, end.fds, end.threads());
    std::printf("growth:        resident %+.1f MB, file descriptors %+d, threads %+d\n", end.rssMb - warm.rssMb,
                end.fds - warm.fds, end.threads() - warm.threads());
    std::fflush(stdout);
    if (check) {
        if (draftsOnService < saved) return fail(u"only %1 of %2 drafts are on the service"_s.arg(draftsOnService).arg(saved));
        // A connection or two may be open or closed at the moment of counting.
        if (end.fds > warm.fds + 2) return fail(u"file descriptors left over: %1 after the warm-up, %2 at the end"_s.arg(warm.fds).arg(end.fds));
        if (end.threads() > warm.threads())
            return fail(u"threads left over: %1 after the warm-up (%2), %3 at the end (%4)"_s.arg(warm.threads())
                            .arg(warm.threadNames.join(u", "_s))
                            .arg(end.threads())
                            .arg(end.threadNames.join(u", "_s)));
        std::printf("soak check passed\n");
    }
    return 0;
}
