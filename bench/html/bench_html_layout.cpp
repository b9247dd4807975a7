// Parse and layout of a 100 KB designed newsletter (target: under 20 ms) and of a 100 KB newsletter
// that is mostly text, the layout alone at another width, the layout engine alone with a host that
// does nothing, and painting one 512-pixel tile.
// With the corpus of real-world mail fetched (tst_html_corpus or tests/corpus/fetch-corpus.py, into
// build/corpus or ZILO_CORPUS_DIR), also the parse and layout of each of its messages at 1280
// pixels ("corpus/<message>"). Offscreen, Noto Sans.

#include "features/mail/html/html_document.h"
#include "sample_mail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <litehtml/litehtml.h>

#include <cstring>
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

// The layout engine by itself, for comparison with loadAndLayout: the same message and default
// style sheet parsed and laid out at 600 pixels by a host that does nothing (no checks before
// parsing, none of our elements, text measured as 7 pixels a byte, no fonts, no images). What
// this costs is the floor that any work of ours comes on top of.
class NullContainer : public litehtml::document_container {
public:
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override {
        if (fm) {
            fm->ascent = size * 4 / 5;
            fm->descent = size / 5;
            fm->height = size;
            fm->x_height = size / 2;
            fm->draw_spaces = false;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override { return 7 * int(std::strlen(text)); }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override {}
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 600, 800); }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = 600;
        media.height = media.device_height = 800;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }
};

void engineAlone(benchmark::State& state) {
    litehtml::context context;
    context.load_master_stylesheet(defaultStyleSheet());
    NullContainer container;
    const QByteArray html = mail().toUtf8();
    for (auto _ : state) {
        auto document = litehtml::document::createFromString(html.constData(), &container, &context);
        document->render(600);
        benchmark::DoNotOptimize(document->height());
    }
}
BENCHMARK(engineAlone)->Unit(benchmark::kMillisecond);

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

// One message of the corpus, loaded and laid out as the reader does at 1280 pixels.
void corpusMessage(benchmark::State& state, const QString& html) {
    for (auto _ : state) {
        HtmlDocument document;
        document.load(html, {}, {}, 1280);
        document.layout(1280);
        benchmark::DoNotOptimize(document.contentHeight());
    }
}

void registerCorpus() {
    QString dir = qEnvironmentVariable("ZILO_CORPUS_DIR");
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../corpus");
    const QDir messages(dir + QStringLiteral("/messages"));
    for (const QString& file : messages.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile input(messages.filePath(file));
        if (!input.open(QIODevice::ReadOnly)) continue;
        const QString html = QString::fromUtf8(input.readAll());
        const std::string name = "corpus/" + file.chopped(5).toStdString();
        benchmark::RegisterBenchmark(name.c_str(), corpusMessage, html)->Unit(benchmark::kMillisecond);
    }
}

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
    registerCorpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
