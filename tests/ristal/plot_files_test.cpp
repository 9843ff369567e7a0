// The plot data files: names, record layout, the kinds for every shape of
// the measurements, the plot grids and the check of the plot pass's stores.
#include "ristal/estimation.hpp"
#include "support.hpp"

#include "runtime/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tarvona::test {
namespace {

std::string rec(double a, double b) { return " " + fmt_g(a, 14, 5) + fmt_g(b, 14, 5); }
std::string rec(double a, double b, double c) { return rec(a, b) + fmt_g(c, 14, 5); }

// The records of a run in the records themselves: the problem's shape, the
// measured values and weights, the model values of the final evaluation.
// The plot files go to a temporary directory named by the base name.
struct PlotRun {
    TempDir dir;
    // load_model puts a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language{model_language()};
    PlotRun(int ntime, int nmeas, int nconc, int nplot)
    {
        reset_records();
        reset_estimation();
        RUN_STATE.EPS = compute_eps();
        PROBLEM_TEXTS_RECORD.base_name = fixed_width(dir.path() + "/pl", 80);
        auto& S = PROBLEM_SIZES;
        S.NPAR = S.NTOT = 1;
        S.NTIME = ntime;
        S.NMEAS = nmeas;
        S.NCONC = nconc;
        SOLVER_OPTIONS.NPLOT = nplot;
        ESTIMATION.shooting_rows[0] = ntime;
        for (int i = 1; i <= nmeas; ++i)
            for (int t = 1; t <= ntime; ++t)
                for (int k = 1; k <= std::max(nconc, 1); ++k) w(i, t, k) = 1;
    }
    ~PlotRun()
    {
        reset_records();
        reset_estimation();
    }
    double& T(int t) { return MEASUREMENT_TABLE.T[t - 1]; }
    double& C(int k) { return MEASUREMENT_TABLE.CONC[k - 1]; }
    double& y(int i, int t, int k = 1) { return MEASUREMENT_TABLE.Y[IA(i, t, k) - 1]; }
    double& w(int i, int t, int k = 1) { return MEASUREMENT_TABLE.W[IA(i, t, k) - 1]; }
    double& f(int i, int t, int k = 1) { return MODEL_VALUES.FIT[IA(i, t, k) - 1]; }
    // Times 1..ntime (or the given ones), their range and the range of C.
    void times(std::vector<double> ts = {})
    {
        auto& M = MEASUREMENT_TABLE;
        for (int t = 1; t <= PROBLEM_SIZES.NTIME; ++t) T(t) = ts.empty() ? t : ts[static_cast<std::size_t>(t - 1)];
        M.tmin = T(1);
        M.tmax = T(PROBLEM_SIZES.NTIME);
    }
    void concentrations(int n)
    {
        auto& M = MEASUREMENT_TABLE;
        for (int k = 1; k <= n; ++k) C(k) = k;
        M.cmin = 1;
        M.cmax = n;
    }
    // The model f_l = l*t + c (c only where the model has it), loaded as
    // the run loads it.
    void load_model()
    {
        const bool with_c = PROBLEM_SIZES.NCONC != 0;
        dir.write("pl.fun", "\n");
        auto& m = fake_model();
        m.reset();
        m.nvar = with_c ? 3 : 2;
        m.nfmod = PROBLEM_SIZES.NMEAS;
        m.fn = [with_c](const double* x, const bool* act, double* f) {
            const double c = with_c ? x[1] : 0, t = with_c ? x[2] : x[1];
            for (int l = 1; l <= PROBLEM_SIZES.NMEAS; ++l)
                if (act[l - 1]) f[l - 1] = l * t + c;
        };
        model_language() = fake_model_language();
        double P[1] = {1};
        int iflag = 0;
        SYSFUN(1, MAXPAR, 0, MAXODE, PROBLEM_SIZES.NMEAS, MAXMEA, 0, MAXRES, P, nullptr, 0, 0, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
        ASSERT_EQ(iflag, 0);
    }
    void write()
    {
        static double P[LXVEC] = {1}, work[1000];
        OUTPLT(P, 1, work, 1000);
    }
    std::vector<std::string> file(const std::string& name) const { return lines_of(dir.read("pl." + name)); }
    bool exists(const std::string& name) const { return dir.exists("pl." + name); }
};

TEST(PlotFiles, NamesCarryTheKindAndTheSetNumber)
{
    reset_records();
    PROBLEM_TEXTS_RECORD.base_name = fixed_width("run1", 80);
    EXPECT_EQ(plot_file_name('F', 3), "run1.F3");
    EXPECT_EQ(plot_file_name('D', 9), "run1.D9");
    EXPECT_EQ(plot_file_name('D', 10), "run1.D10");
    EXPECT_EQ(plot_file_name('R', 50), "run1.R50");
    reset_records();
}

TEST(PlotFiles, SmallValuesAreZeroAndWeightsChooseTheRecords)
{
    PlotRun run(5, 1, 0, 0);
    run.times();
    const double f[5] = {5e-11, -1e-10, 2e-10, 1, 2};
    const double w[5] = {1, 1, 1, 0, -1};
    for (int t = 1; t <= 5; ++t) {
        run.f(1, t) = f[t - 1];
        run.w(1, t) = w[t - 1];
    }
    run.write();
    // Residuals only for positive weights, numbered by the records written.
    EXPECT_EQ(run.file("R1"), (std::vector<std::string>{rec(1, 0), rec(2, 0), rec(3, 2e-10)}));
    EXPECT_EQ(run.file("R1")[2], "     3.0000       0.20000E-09");
    // Data for every weight that is not 0, a negative one too.
    EXPECT_EQ(run.file("D1"), (std::vector<std::string>{rec(1, 0), rec(2, 0), rec(3, 0), rec(5, 0)}));
    EXPECT_TRUE(run.exists("E1"));
    EXPECT_TRUE(run.file("E1").empty());
    EXPECT_FALSE(run.exists("F1"));
    EXPECT_EQ(MEASUREMENT_TABLE.T[4], 5.0) << "no plot pass, the times stay";
}

TEST(PlotFiles, ThreeTimesGiveSetFilesAndTheModelOnTheGrid)
{
    PlotRun run(3, 2, 0, 4);
    run.times();
    SOLVER_OPTIONS.T0 = 0;
    for (int i = 1; i <= 2; ++i)
        for (int t = 1; t <= 3; ++t) {
            run.y(i, t) = i * t + 0.5;
            run.f(i, t) = i * t;
        }
    run.load_model();
    run.write();
    for (int i = 1; i <= 2; ++i) {
        const std::string s = std::to_string(i);
        EXPECT_EQ(run.file("R" + s), (std::vector<std::string>{rec(1, -0.5), rec(2, -0.5), rec(3, -0.5)}));
        EXPECT_EQ(run.file("D" + s), (std::vector<std::string>{rec(1, i + 0.5), rec(2, 2 * i + 0.5), rec(3, 3 * i + 0.5)}));
        EXPECT_TRUE(run.file("E" + s).empty());
        // Four plot times from T0 = 0 to the last time, the last not shrunk.
        EXPECT_EQ(run.file("F" + s), (std::vector<std::string>{rec(0, 0), rec(1, i), rec(2, 2 * i), rec(3, 3 * i)}));
        EXPECT_FALSE(run.exists("S" + s));
    }
    EXPECT_EQ(PROBLEM_SIZES.NTIME, 4);
}

TEST(PlotFiles, OneTimeCollectsTheSetsInOneFile)
{
    PlotRun run(1, 4, 0, 5);
    run.times({2});
    SOLVER_OPTIONS.T0 = 0;
    for (int i = 1; i <= 4; ++i) {
        run.y(i, 1) = 10 * i;
        run.f(i, 1) = 10 * i + 1;
    }
    run.w(3, 1) = 0;
    run.load_model();
    run.write();
    EXPECT_EQ(run.file("R1"), (std::vector<std::string>{rec(1, 1), rec(2, 1), rec(3, 1)}));
    // The first value of the data records is the set number.
    EXPECT_EQ(run.file("D1"), (std::vector<std::string>{rec(1, 10), rec(2, 20), rec(4, 40)}));
    EXPECT_FALSE(run.exists("R2"));
    EXPECT_FALSE(run.exists("E1"));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(run.file("F" + std::to_string(i)),
                  (std::vector<std::string>{rec(0, 0), rec(0.5, 0.5 * i), rec(1, i), rec(1.5, 1.5 * i), rec(2, 2 * i)}));
}

TEST(PlotFiles, SurfacesComeInBlocksWithOneSeparatorEach)
{
    PlotRun run(2, 1, 3, 4);
    run.times();
    run.concentrations(3);
    SOLVER_OPTIONS.T0 = 0;
    run.load_model();
    run.write();
    // Data: (T, C, Y) in D and (C, T, Y) in E, time by time.
    EXPECT_EQ(run.file("D1"), (std::vector<std::string>{rec(1, 1, 0), rec(1, 2, 0), rec(1, 3, 0), rec(2, 1, 0),
                                                         rec(2, 2, 0), rec(2, 3, 0)}));
    EXPECT_EQ(run.file("E1")[1], rec(2, 1, 0));
    // The model: per value of C a block of the four plot times 0, 2/3,
    // 4/3, 2, then the separator (a carriage return in F, an empty record
    // in S).
    const auto F = run.file("F1"), S = run.file("S1");
    ASSERT_EQ(F.size(), 15u);
    ASSERT_EQ(S.size(), 15u);
    for (int k = 1; k <= 3; ++k) {
        for (int j = 1; j <= 4; ++j) {
            const double t = MEASUREMENT_TABLE.T[j - 1];
            const auto at = static_cast<std::size_t>((k - 1) * 5 + j - 1);
            EXPECT_EQ(F[at], rec(t, k, t + k)) << k << " " << j;
            EXPECT_EQ(S[at], rec(k, t, t + k)) << k << " " << j;
        }
        EXPECT_EQ(F[static_cast<std::size_t>(k * 5 - 1)], "\r");
        EXPECT_EQ(S[static_cast<std::size_t>(k * 5 - 1)], "");
    }
    EXPECT_NEAR(MEASUREMENT_TABLE.T[1], 2.0 / 3, 1e-15);
}

TEST(PlotFiles, OneTimeWithSeveralValuesOfTheSecondVariable)
{
    PlotRun run(1, 1, 3, 2);
    run.times({2});
    run.concentrations(3);
    for (int k = 1; k <= 3; ++k) run.y(1, 1, k) = 5 * k;
    run.load_model();
    run.write();
    EXPECT_EQ(run.file("D1"), (std::vector<std::string>{rec(1, 5), rec(2, 10), rec(3, 15)}));
    EXPECT_FALSE(run.exists("E1"));
    // The plot pass replaces C by 200 values from cmin to cmax.
    EXPECT_EQ(PROBLEM_SIZES.NCONC, 200);
    const auto F = run.file("F1");
    ASSERT_EQ(F.size(), 200u);
    EXPECT_EQ(F.front(), rec(1, 2 + 1));
    EXPECT_EQ(F.back(), rec(3, 2 + 3));
    EXPECT_TRUE(run.file("S1").empty());
}

TEST(PlotFiles, OneValueOfTheSecondVariablePerTimeRow)
{
    PlotRun run(3, 1, -1, 3);
    run.times();
    auto& M = MEASUREMENT_TABLE;
    for (int t = 1; t <= 3; ++t) run.C(t) = 10 * t;
    M.cmin = 10;
    M.cmax = 30;
    SOLVER_OPTIONS.T0 = 1;
    run.load_model();
    run.write();
    EXPECT_EQ(run.file("D1"), (std::vector<std::string>{rec(1, 10, 0), rec(2, 20, 0), rec(3, 30, 0)}));
    EXPECT_EQ(run.file("E1"), (std::vector<std::string>{rec(10, 1, 0), rec(20, 2, 0), rec(30, 3, 0)}));
    // The full grid: three plot times by three values from cmin to cmax.
    const auto F = run.file("F1");
    ASSERT_EQ(F.size(), 12u);
    for (int k = 1; k <= 3; ++k) {
        for (int t = 1; t <= 3; ++t)
            EXPECT_EQ(F[static_cast<std::size_t>((k - 1) * 4 + t - 1)], rec(t, 10 * k, t + 10 * k));
        EXPECT_EQ(F[static_cast<std::size_t>(k * 4 - 1)], "\r");
    }
}

TEST(PlotGrid, LinearAndLogarithmicSpacing)
{
    struct Case {
        double a, b;
        int n;
        bool log;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, 4, 5, false, {0, 1, 2, 3, 4}},
        {1, 100, 3, true, {1, 10, 100}},
        {1, 1000, 4, true, {1, 10, 100, 1000}},
        {-1, 1, 3, false, {-1, 0, 1}},
        {2, 8, 1, false, {2}},
        {2, 8, 1, true, {2}},
    };
    for (const auto& c : cases) {
        std::vector<double> g(static_cast<std::size_t>(c.n));
        plot_grid(g.data(), c.n, c.a, c.b, c.log);
        for (int j = 0; j < c.n; ++j) {
            const double e = c.expected[static_cast<std::size_t>(j)];
            EXPECT_NEAR(g[static_cast<std::size_t>(j)], e, 1e-13 * std::max(1.0, std::fabs(e)))
                << c.a << ".." << c.b << " point " << j + 1;
        }
    }
}

TEST(PlotGrid, LogarithmicPlotTimesEndJustInsideTheLastTime)
{
    PlotRun run(2, 1, 0, 3);
    run.times({1, 100});
    SOLVER_OPTIONS.plot_spacing = 1;
    run.load_model();
    run.write();
    EXPECT_NEAR(MEASUREMENT_TABLE.T[0], 1, 1e-15);
    EXPECT_NEAR(MEASUREMENT_TABLE.T[1], 10, 1e-13);
    EXPECT_EQ(MEASUREMENT_TABLE.T[2], 100 * 0.9999999999);
}

TEST(PlotGrid, ShootingNodesMoveOntoTheGrid)
{
    struct Case {
        std::vector<double> nodes;
        std::vector<double> grid;   // after
        std::vector<int> rows;      // node rows, then the one after the last
    };
    const Case cases[] = {
        {{2.5}, {0, 1, 2.5, 3, 4}, {3, 5}},
        {{0.5, 2.5}, {0, 1, 2.5, 3, 4}, {1, 3, 5}}, // the first interval keeps its start
        {{2}, {0, 1, 2, 3, 4}, {3, 5}},
        {{5}, {0, 1, 2, 3, 4}, {5, 5}},            // beyond the grid
        {{1.5, 1.7}, {0, 1.7, 2, 3, 4}, {2, 2, 5}}, // the index carries over
    };
    for (const auto& c : cases) {
        double T[5] = {0, 1, 2, 3, 4};
        int rows[3] = {};
        const int ns = static_cast<int>(c.nodes.size());
        place_shooting_nodes(T, 5, c.nodes.data(), ns, rows);
        EXPECT_EQ(std::vector<double>(T, T + 5), c.grid) << c.nodes[0];
        EXPECT_EQ(std::vector<int>(rows, rows + ns + 1), c.rows) << c.nodes[0];
    }
}

TEST(PlotPassCheck, TheGridOfTimesByValuesMustFitTheModelValues)
{
    reset_records();
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    S.NTIME = 10;
    S.NCONC = -1;
    O.NPLOT = 500;
    S.NMEAS = 4; // 4 * 500 * 500 = MAXEVL
    EXPECT_TRUE(plot_pass_fits());
    S.NMEAS = 5;
    EXPECT_FALSE(plot_pass_fits());
    O.NPLOT = 0; // no plot pass, only the data files
    EXPECT_TRUE(plot_pass_fits());
    S.NCONC = 0;
    O.NPLOT = 500;
    S.NMEAS = 50;
    EXPECT_TRUE(plot_pass_fits());
    reset_records();
}

} // namespace
} // namespace tarvona::test
