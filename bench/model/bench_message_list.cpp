// The model work of the message list at 10,000 loaded rows: the list controller's new state (the
// same state transitions the controller makes) and the row model taking it (MessageListModel::
// setRows, which compares it with the rows shown and announces the difference). Views are not
// part of it: bench/scroll measures them.
//
//   cmake --build build --target zilo_bench_model && build/bench/zilo_bench_model
//
// Each case starts from a state of 10,000 rows that the model shows:
//   AppendPage   a page of 50 rows appended (loadMore's answer)
//   StarRow      one row in the middle starred (the optimistic star and its model change)
//   RemoveRow    one row in the middle taken out (archive, delete, spam)

#include "app/providers/message_list_state.h"
#include "features/mail/message_list.h"

#include <QCoreApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>

using namespace zilo;
using namespace zilo::app;

namespace {

constexpr int kRows = 10'000;
constexpr int kPage = 50;

domain::MessageSummary summary(qint64 uid) {
    static const QDateTime base = QDateTime::currentDateTime();
    domain::MessageSummary s;
    s.uid = uid;
    s.folder = QStringLiteral("INBOX");
    s.subject = QStringLiteral("Quarterly planning, part %1").arg(uid);
    s.from = {{QStringLiteral("sender%1@example.com").arg(uid % 97), QStringLiteral("Sender %1").arg(uid % 97)}};
    s.date = base.addSecs(-uid * 600);
    s.preview = QStringLiteral("Here is the summary of what we agreed on, with the numbers for message %1").arg(uid);
    s.seen = uid % 3 != 0;
    s.hasAttachment = uid % 7 == 0;
    return s;
}

MessageListState stateOf(qint64 firstUid, int count) {
    QList<domain::MessageSummary> summaries;
    summaries.reserve(count);
    for (int i = 0; i < count; ++i) summaries.append(summary(firstUid + i));
    MessageListState state;
    state.messages = makeRows(summaries);
    state.total = 100'000;
    state.hasMore = true;
    return state;
}

QList<domain::MessageSummary> page(qint64 firstUid) {
    QList<domain::MessageSummary> summaries;
    for (int i = 0; i < kPage; ++i) summaries.append(summary(firstUid + i));
    return summaries;
}

void AppendPage(benchmark::State& run) {
    const MessageListState start = stateOf(1, kRows);
    const QList<domain::MessageSummary> next = page(kRows + 1);
    for (auto _ : run) {
        run.PauseTiming();
        MessageListState state = start;
        auto model = std::make_unique<features::MessageListModel>();
        model->setRows(state.messages);
        run.ResumeTiming();

        state = state.withPageAppended(next, true);
        model->setRows(state.messages);

        run.PauseTiming();
        if (model->count() != kRows + kPage) run.SkipWithError("the model does not show the appended page");
        model.reset();
        run.ResumeTiming();
    }
}

void StarRow(benchmark::State& run) {
    MessageListState state = stateOf(1, kRows);
    features::MessageListModel model;
    model.setRows(state.messages);
    bool flagged = true;
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    for (auto _ : run) {
        state = state.withRowsPatched(kRows / 2, [flagged](const domain::MessageSummary& s) {
            return s.copyWith({.flagged = flagged});
        });
        model.setRows(state.messages);
        flagged = !flagged;
    }
    if (changes != int(run.iterations())) run.SkipWithError("one data change per star expected");
}

void RemoveRow(benchmark::State& run) {
    const MessageListState start = stateOf(1, kRows);
    for (auto _ : run) {
        run.PauseTiming();
        MessageListState state = start;
        auto model = std::make_unique<features::MessageListModel>();
        model->setRows(state.messages);
        run.ResumeTiming();

        state = state.withoutRowAt(state.indexOf(kRows / 2));
        model->setRows(state.messages);

        run.PauseTiming();
        if (model->count() != kRows - 1) run.SkipWithError("the row is still shown");
        model.reset();
        run.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(AppendPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(StarRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoveRow)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The model keeps a timer (the date texts at midnight): it needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
