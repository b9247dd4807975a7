// Parse and layout of a 100 KB designed newsletter (target: under 20 ms) and of a 100 KB newsletter
// that is mostly text, the layout alone at another width, and painting one 512-pixel tile.
// Offscreen, Noto Sans.

#include "features/mail/html/html_document.h"
#include "sample_mail.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace zilo::mail::html;

namespace {

const QString& mail(bool textHeavy = false) {
    static const QString designed = zilo::bench::newsletter(100 * 1024);
    static const QString text = zilo::bench::newsletter(100 * 1024, true);
    return textHeavy ? text : designed;
}

// Load (checks and parse) and layout at 600 pixels: what showing the message costs.
void loadAndLayout(benchmark::State& state) {
    const bool textHeavy = state.range(0) != 0;
    for (auto _ : state) {
        HtmlDocument document;
        document.load(mail(textHeavy), {}, {}, 600);
        document.layout(600);
        benchmark::DoNotOptimize(document.contentHeight());
    }
    state.counters["bytes"] = double(mail(textHeavy).toUtf8().size());
    state.SetLabel(textHeavy ? "mostly text" : "designed");
}
BENCHMARK(loadAndLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void layoutOnly(benchmark::State& state) {
    HtmlDocument document;
    document.load(mail());
    document.layout(600);
    for (auto _ : state) {
        document.layout(601);  // a new width: a full layout (and, with media queries, a parse)
        document.layout(600);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(layoutOnly)->Unit(benchmark::kMillisecond);

void paintTile(benchmark::State& state) {
    HtmlDocument document;
    document.load(mail());
    document.layout(600);
    QImage tile(512, 512, QImage::Format_ARGB32_Premultiplied);
    int y = 0;
    for (auto _ : state) {
        tile.fill(Qt::white);
        QPainter painter(&tile);
        painter.translate(0, -y);
        document.paint(&painter, QRect(0, y, 512, 512));
        painter.end();
        y = (y + 512) % std::max(512, document.contentHeight() - 512);
    }
}
BENCHMARK(paintTile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans")));
    for (const bool textHeavy : {false, true}) {
#ifdef __GLIBC__
        const size_t heapBefore = mallinfo2().uordblks;
#endif
        HtmlDocument document;
        document.load(mail(textHeavy));
        document.layout(600);
#ifdef __GLIBC__
        std::printf("heap held by the laid-out document: %.1f MB\n", (mallinfo2().uordblks - heapBefore) / 1048576.0);
#endif
        std::printf("%s newsletter: %lld bytes, %d x %d px, %zu text runs, %zu links, failed=%d\n",
                    textHeavy ? "mostly-text" : "designed", qlonglong(mail(textHeavy).toUtf8().size()),
                    document.contentWidth(), document.contentHeight(), document.runs().size(),
                    document.links().size(), int(document.failed()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
