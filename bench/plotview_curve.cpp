// plotview reading and drawing one page of a 1,000,000-point curve, against
// gnuplot drawing the same file to a PNG of the same size, in the same run:
// a damped oscillation (x running on) and a Lissajous figure (a curve that
// turns back and forth across the whole page).
//
// The files hold x and y in the layout RISTAL writes (G14.5 fields).
// plotview's side reads a file with GET2D into its store and draws a type-1
// page into the window's bitmap (831 x 623, the bitmap of a 1920 x 1080
// screen), then saves it as PNG; gnuplot (pngcairo, the same size) runs as a
// process with its start-up included. Wall-clock time, since gnuplot works
// in a child process. Prints plotview's time as a multiple of gnuplot's.
//
// Before that, the whole programs, each as a process to its first picture: plotview
// showing the Lissajous page in its window (offscreen, saved by the window
// itself) and gnuplot writing its PNG, with their times and peak memory; the
// memory that the curve adds to plotview (the run of a 2-point curve taken
// from it) is set against the curve's data, 8 bytes a point.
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

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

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

std::string curve_file(const std::string& name, int points, const std::function<void(double, double&, double&)>& f)
{
    const std::string file = work_dir() + "/" + name;
    std::ofstream out(file);
    for (int k = 0; k < points; ++k) {
        double x = 0, y = 0;
        f(static_cast<double>(k) / (points - 1), x, y);
        out << ' ' << fmt_g(x, 14, 5) << fmt_g(y, 14, 5) << '\n';
    }
    return file;
}

void damped(double t, double& x, double& y)
{
    x = 20.0 * t;
    y = std::exp(-0.15 * x) * std::cos(3.0 * x) + 0.02 * std::sin(900.0 * x);
}

// Five loops across and four up, once round: the pen crosses the page back
// and forth all the time.
void lissajous(double t, double& x, double& y)
{
    const double a = 2.0 * std::numbers::pi * t;
    x = std::sin(5.0 * a + 0.5 * std::numbers::pi);
    y = std::sin(4.0 * a);
}

const std::string& damped_file()
{
    static const std::string f = curve_file("damped.F1", POINTS, damped);
    return f;
}

const std::string& lissajous_file()
{
    static const std::string f = curve_file("lissajous.F1", POINTS, lissajous);
    return f;
}

void plotview_page(benchmark::State& state, const std::string& file)
{
    QtPlatform qt;
    layer().set_devices(&qt);
    const std::string png = work_dir() + "/plotview.png";
    for (auto _ : state) {
        reset_plot_store();
        auto& S = PLOT_STORE;
        S.plot_type = CURVES;
        S.nsets = 1;
        S.title = "1,000,000 points";
        S.x_caption = "x";
        S.y_caption = "y";
        S.legend[0] = file;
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

std::string gnuplot_command(const std::string& file)
{
    return "gnuplot -e \"set terminal pngcairo size " + std::to_string(WIDTH) + "," + std::to_string(HEIGHT) +
           "; set output '" + work_dir() + "/gnuplot.png'; set title '1,000,000 points'; set xlabel 'x'; " +
           "set ylabel 'y'; plot '" + file + "' using 1:2 with lines title 'model'\"";
}

bool have_gnuplot() { return std::system("command -v gnuplot > /dev/null 2>&1") == 0; }

void gnuplot_page(benchmark::State& state, const std::string& file)
{
    if (!have_gnuplot()) {
        state.SkipWithError("gnuplot is not installed");
        return;
    }
    const std::string cmd = gnuplot_command(file) + " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gnuplot failed");
    }
    state.counters["points"] = POINTS;
}

void BM_plotview_read_and_draw(benchmark::State& state) { plotview_page(state, damped_file()); }
void BM_gnuplot_png(benchmark::State& state) { gnuplot_page(state, damped_file()); }
void BM_plotview_lissajous(benchmark::State& state) { plotview_page(state, lissajous_file()); }
void BM_gnuplot_lissajous(benchmark::State& state) { gnuplot_page(state, lissajous_file()); }
BENCHMARK(BM_plotview_read_and_draw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_gnuplot_png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_plotview_lissajous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_gnuplot_lissajous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.error_message.empty())
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const char* ours, const char* peer, const char* what) const
    {
        const auto a = seconds.find(std::string(ours) + "/iterations:3/real_time");
        const auto b = seconds.find(std::string(peer) + "/iterations:3/real_time");
        if (a != seconds.end() && b != seconds.end() && b->second > 0)
            std::printf("plotview's time for reading and drawing %d points (%s): %.2fx gnuplot's\n", POINTS, what,
                        a->second / b->second);
    }
};

// A program run to its end: wall-clock seconds and peak resident memory.
struct ProcessRun {
    bool ok = false;
    double seconds = 0.0;
    double peak_mb = 0.0;
};

ProcessRun run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) settings.emplace_back(*e);
    settings.insert(settings.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : settings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        rusage use{};
        if (wait4(pid, &status, 0, &use) == pid) {
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            r.peak_mb = use.ru_maxrss / 1024.0; // kilobytes on Linux
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&quiet);
    return r;
}

// plotview showing the file's curve in its window, to the first picture.
ProcessRun plotview_window(const std::string& file)
{
    const std::string control = work_dir() + "/sp_ctrl.dat";
    std::ofstream out(control);
    auto line = [&out](const std::string& label, const std::string& value) {
        out << (label + std::string(10 - label.size(), ' ')) << value << '\n';
    };
    line("OUTPUT", "1");
    line("TYPE", "1");
    line("CAPTION", "plotview");
    line("TITLE", "1,000,000 points");
    line("XCAPTION", "x");
    line("YCAPTION", "y");
    line("LOG", "0");
    line("SETS", "   1");
    line("PERPAGE", " 0");
    line("MODEL", file);
    line("DATA", work_dir() + "/none.D1");
    line("LEGEND", "Lissajous figure");
    out.close();
    std::ofstream(work_dir() + "/none.D1").close();
    return run_process({PLOTVIEW_EXE, control}, {"QT_QPA_PLATFORM=offscreen", "PLOTVIEW_SCREEN=1920x1080",
                                                 "PLOTVIEW_SNAPSHOT=" + work_dir() + "/window"});
}

void whole_programs()
{
    const std::string small = curve_file("small.F1", 2, lissajous);
    const ProcessRun base = plotview_window(small);
    const ProcessRun ours = plotview_window(lissajous_file());
    std::printf("Whole programs to their first picture of the Lissajous figure, %d points:\n", POINTS);
    if (!base.ok || !ours.ok) {
        std::printf("  plotview did not run\n");
        return;
    }
    const double data_mb = 8.0 * POINTS / (1024.0 * 1024.0);
    std::printf("  plotview: %.2f s, peak memory %.0f MB (a 2-point curve: %.0f MB)\n", ours.seconds, ours.peak_mb,
                base.peak_mb);
    std::printf("  memory the curve adds: %.1f MB = %.2fx the curve's data (%.1f MB, single-precision x and y)\n",
                ours.peak_mb - base.peak_mb, (ours.peak_mb - base.peak_mb) / data_mb, data_mb);
    if (!have_gnuplot()) return;
    const ProcessRun peer = run_process({"sh", "-c", gnuplot_command(lissajous_file())}, {});
    if (!peer.ok) return;
    std::printf("  gnuplot: %.2f s, peak memory %.0f MB\n", peer.seconds, peer.peak_mb);
    std::printf("  plotview's time: %.2fx gnuplot's\n\n", ours.seconds / peer.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    // The programs first, while this process is small: a child's peak
    // memory counts the parent's at the moment it was started.
    whole_programs();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    reporter.ratio("BM_plotview_read_and_draw", "BM_gnuplot_png", "damped oscillation");
    reporter.ratio("BM_plotview_lissajous", "BM_gnuplot_lissajous", "Lissajous figure");
    std::error_code ec;
    std::filesystem::remove_all(work_dir(), ec);
    return 0;
}
