// plotview reading and drawing one page of a 1,000,000-point curve, against
// gnuplot drawing the same file to a PNG of the same size, in the same run.
//
// The file holds x and y of a damped oscillation in the layout RISTAL
// writes (G14.5 fields). plotview's side reads it with GET2D into its store
// and draws a type-1 page into the window's bitmap (831 x 623, the bitmap of
// a 1920 x 1080 screen), then saves it as PNG; gnuplot (pngcairo, the same
// size) runs as a process with its start-up included. Wall-clock time, since
// gnuplot works in a child process. Prints gnuplot's time over plotview's.
//   build: cmake -DTARVONA_BENCH=ON ...; run: bench/bench_plotview_curve
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/qt_platform.hpp"
#include "plotview/readers.hpp"
#include "plotview/store.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace tarvona;
using namespace tarvona::plotview;

constexpr int POINTS = 1'000'000;
constexpr int WIDTH = 831, HEIGHT = 623;

std::string work_dir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/plotview_bench_XXXXXX";
        const char* p = mkdtemp(tmpl);
        return std::string(p ? p : "/tmp");
    }();
    return dir;
}

const std::string& curve_file()
{
    static const std::string name = [] {
        const std::string f = work_dir() + "/curve.F1";
        std::ofstream out(f);
        for (int k = 0; k < POINTS; ++k) {
            const double x = 20.0 * k / (POINTS - 1);
            const double y = std::exp(-0.15 * x) * std::cos(3.0 * x) + 0.02 * std::sin(900.0 * x);
            out << ' ' << fmt_g(x, 14, 5) << fmt_g(y, 14, 5) << '\n';
        }
        return f;
    }();
    return name;
}

void BM_plotview_read_and_draw(benchmark::State& state)
{
    const std::string file = curve_file();
    QtPlatform qt;
    layer().set_devices(&qt);
    const std::string png = work_dir() + "/plotview.png";
    for (auto _ : state) {
        reset_plot_store();
        auto& S = PLOT_STORE;
        S.plot_type = CURVES;
        S.nsets = 1;
        S.title = "Damped oscillation";
        S.x_caption = "time";
        S.y_caption = "signal";
        S.legend[0] = "1,000,000 points";
        S.model_x[0] = S.model_y[0] = 1;
        GET2D(file, X_at(1), Y_at(1), S.NC[0]);
        S.data_x[0] = S.data_y[0] = 1 + S.NC[0];
        S.ND[0] = 0;
        auto& B = S.bitmap;
        B.width = WIDTH;
        B.height = HEIGHT;
        B.handle = qt.get_bitmap_dc(WIDTH, HEIGHT);
        B.device = DeviceRecord{7, &B.handle, 0};
        layer().DDDATA(B.device);
        PLT2D(WINDOW_MODE, 1, 1);
        qt.bitmap_image(B.handle)->save(QString::fromStdString(png));
        if (S.NC[0] != POINTS) state.SkipWithError("not all points read");
    }
    layer().set_devices(nullptr);
    state.counters["points"] = POINTS;
}
BENCHMARK(BM_plotview_read_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_gnuplot_png(benchmark::State& state)
{
    const std::string file = curve_file();
    const std::string png = work_dir() + "/gnuplot.png";
    const std::string cmd = "gnuplot -e \"set terminal pngcairo size " + std::to_string(WIDTH) + "," +
                            std::to_string(HEIGHT) + "; set output '" + png + "'; set title 'Damped oscillation'; " +
                            "set xlabel 'time'; set ylabel 'signal'; plot '" + file +
                            "' using 1:2 with lines title 'model'\" > /dev/null 2>&1";
    if (std::system("command -v gnuplot > /dev/null 2>&1") != 0) {
        state.SkipWithError("gnuplot is not installed");
        return;
    }
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gnuplot failed");
    }
    state.counters["points"] = POINTS;
}
BENCHMARK(BM_gnuplot_png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.error_message.empty()) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.seconds.find("BM_plotview_read_and_draw/iterations:3/real_time");
    const auto peer = reporter.seconds.find("BM_gnuplot_png/iterations:3/real_time");
    if (ours != reporter.seconds.end() && peer != reporter.seconds.end() && ours->second > 0)
        std::printf("\ngnuplot / plotview time for reading and drawing %d points: %.2f\n", POINTS,
                    peer->second / ours->second);
    std::error_code ec;
    std::filesystem::remove_all(work_dir(), ec);
    return 0;
}
