// Render time per ticket: a typical order ticket from the shipped 80 mm template,
// prepared and rendered to ESC/POS, to text and to PDF.
#include "sample_ticket.h"

#include "platform/report/renderers.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace cookhub::report;

namespace {

// The template is loaded once per benchmark, and qFatal stops the process if loading fails, so no
// benchmark runs on an empty report.
Report loadedSample() {
    Report report;
    if (!report.loadFromFile(QString::fromUtf8(COOKHUB_REPORTS_SOURCE_DIR) + u"/80格式/dcd.rmf"_s))
        qFatal("%s", qPrintable(report.lastError().toString()));
    sample::fill(&report, u"点菜单"_s);
    return report;
}

// Loading and filling stay outside the loop, so only prepare() is timed on each iteration.
void PrepareTicket(benchmark::State& state) {
    const Report report = loadedSample();
    for (auto _ : state) benchmark::DoNotOptimize(report.prepare());
}

// Each render benchmark includes prepare(); subtracting PrepareTicket's time gives the rendering
// alone.
void PrepareAndRenderEscPos(benchmark::State& state) {
    const Report report = loadedSample();
    for (auto _ : state) benchmark::DoNotOptimize(renderEscPos(report.prepare()));
}

void PrepareAndRenderText(benchmark::State& state) {
    const Report report = loadedSample();
    for (auto _ : state) benchmark::DoNotOptimize(renderText(report.prepare()));
}

void PrepareAndRenderPdf(benchmark::State& state) {
    const Report report = loadedSample();
    for (auto _ : state) benchmark::DoNotOptimize(renderPdf(report.prepare()));
}

}  // namespace

BENCHMARK(PrepareTicket)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrepareAndRenderEscPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrepareAndRenderText)->Unit(benchmark::kMicrosecond);
// The PDF case is reported in milliseconds while the other three use microseconds.
BENCHMARK(PrepareAndRenderPdf)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The offscreen platform is forced before QGuiApplication is constructed, overriding any value
    // already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Initialize removes the benchmark's own flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
