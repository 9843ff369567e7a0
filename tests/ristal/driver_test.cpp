// The estimation driver: the simulation with its history lines and
// statistics, the methods that run no solver, the work-space checks of the
// fits, the labels and the difference step. A model of C++ functions stands
// in for the model language.
#include "support.hpp"

#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tarvona::test {
namespace {

// f = p1 + p2*t at t = 0..4 against 1.25, 1.5, 2, 2.75, 3: at p = (1, 0.5)
// the residuals are -0.25, 0, 0, -0.25, 0 (at the times a relative 1e-11
// early, where the explicit model is evaluated).
Problem line_problem()
{
    Problem p;
    p.base = "line";
    p.ident = "LINE";
    p.rows = {"0 1.25 1", "1 1.5 1", "2 2.0 1", "3 2.75 1", "4 3.0 1"};
    p.params = {{"P1", "-10.", "1.", "10."}, {"P2", "-10.", "0.5", "10."}};
    return p;
}

void line_model()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 3;
    m.nfmod = 1;
    m.fn = [](const double* x, const bool*, double* f) { f[0] = x[0] + x[1] * x[2]; };
    m.df = [](const double* x, int, int v) { return v == 1 ? 1.0 : v == 2 ? x[2] : 0.0; };
    model_language() = fake_model_language();
}

TEST(Driver, SimulationWritesItsHistoryLines)
{
    Problem p = line_problem();
    p.output = "1";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("line.fun", "\n");
    const RunResult r = run_in_child(dir, line_model);
    EXPECT_EQ(r.console.substr(0, 17), "\n 0.12500000E+00\n");
    EXPECT_EQ(dir.read("line.his"), golden("simulation.his"));
}

TEST(Driver, SimulationStatisticsOfAStraightLine)
{
    // The covariance of a straight line through t = 0..4 with unit weights:
    // sigma^2 (J^T J)^-1 with J^T J = [5 10; 10 30], sigma^2 = 0.125 / 3.
    Problem p = line_problem();
    p.opt1 = "1";
    p.ialpha = "5";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("line.fun", "\n");
    const RunResult r = run_in_child(dir, line_model);
    EXPECT_EQ(r.status, 0);
    const auto sta = lines_of(dir.read("line.sta"));
    ASSERT_GE(sta.size(), 9u);
    EXPECT_EQ(std::stoi(sta[0]), 0); // DFSTAD's code
    EXPECT_EQ(std::stoi(sta[1]), 2);
    EXPECT_EQ(std::stoi(sta[2]), 5);
    const double sigma2 = 0.125 / 3;
    EXPECT_NEAR(std::stod(sta[3]), sigma2, 1e-3 * sigma2); // three digits
    const double sd[2] = {std::sqrt(0.6 * sigma2), std::sqrt(0.1 * sigma2)};
    for (int j = 0; j < 2; ++j) {
        std::istringstream row(sta[6 + j]);
        double x = 0, s = 0;
        row >> x >> s;
        EXPECT_NEAR(x, j == 0 ? 1.0 : 0.5, 1e-6);
        EXPECT_NEAR(s, sd[j], 1e-6 * sd[j]) << j;
    }
    EXPECT_EQ(sta.back(), "     0          -2");
    EXPECT_NE(dir.read("line.his").find("STATISTICAL ANALYSIS"), std::string::npos);
}

TEST(Driver, MethodTwoWritesTheStartOfItsReport)
{
    Problem p = line_problem();
    p.method = "2";
    p.opt1 = "10";
    p.output = "1";
    p.params = {{"P1", "-10.", "2.", "10."}, {"P2", "-10.", "0.5", "10."}};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("line.fun", "\n");
    const RunResult r = run_in_child(dir, line_model);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("line.his"), golden("nlsnip.his"));
    // the start values stand; the result file carries the return code 0
    const auto res = lines_of(dir.read("line.res"));
    EXPECT_EQ(res[res.size() - 2], "        0");
}

// The problem of p in the records of this process, with unit 40 open on a
// history file in dir.
void set_up(const Problem& p, const TempDir& dir)
{
    dir.write("ristal.dat", p.text());
    {
        const test_support::InDirectory here(dir.path());
        reset_records();
        reset_estimation();
        RUN_STATE.EPS = compute_eps();
        read_ristal_dat();
    }
    ASSERT_TRUE(open_unit(HISTORY_UNIT, dir.file("driver.his"), "UNKNOWN"));
}

struct Arrays {
    std::vector<double> X = std::vector<double>(LXVEC), XL = X, XU = X;
    std::vector<double> FV = std::vector<double>(LFVEC), F = std::vector<double>(LFRES);
    std::vector<double> WA, WJ;
    std::vector<int> KWA = std::vector<int>(1000);
    std::vector<char> ACT = std::vector<char>(1000);
    Arrays(int lwa, int lwj, int lkwa = 1000)
        : WA(static_cast<std::size_t>(lwa)), WJ(static_cast<std::size_t>(lwj)), KWA(static_cast<std::size_t>(lkwa))
    {
        for (int i = 0; i < PROBLEM_SIZES.NPAR; ++i) {
            X[i] = PARAMETER_TABLE.start[i];
            XL[i] = PARAMETER_TABLE.lower[i];
            XU[i] = PARAMETER_TABLE.upper[i];
        }
    }
    int run(int lx = LXVEC)
    {
        int code = -1;
        RISTAL(lx, LFVEC, LFRES, X.data(), XL.data(), XU.data(), FV.data(), F.data(), code, WA.data(),
               static_cast<int>(WA.size()), WJ.data(), static_cast<int>(WJ.size()), KWA.data(),
               static_cast<int>(KWA.size()), reinterpret_cast<bool*>(ACT.data()), static_cast<int>(ACT.size()));
        return code;
    }
};

TEST(Driver, FitsRefuseWorkArraysThatAreTooShort)
{
    struct Case {
        const char* norm;
        int lwa, lwj, lx;
        const char* line;
    };
    // five residuals, two variables, no constraints
    const Case cases[] = {
        // norm 2: 25 entries before the solver's section, 34 left
        {"2", 60, 1000, LXVEC, "  *** ERROR: Dimensions!          60          34"},
        // norm 3: 18 entries before the section, 99 left
        {"3", 118, 1000, LXVEC, "  *** ERROR: Dimensions!         118          99"},
        // norm 1: 49 entries before the section, 50 left; then a Jacobian
        // array shorter than 10 x 13, and a variable array shorter than 13
        {"1", 100, 1000, LXVEC,
         "  *** ERROR: Dimensions!           5         100          50          50        1000          13"
         "          10           0           2"},
        {"1", 1000, 129, LXVEC,
         "  *** ERROR: Dimensions!           5        1000          50         950         129          13"
         "          10           0           2"},
        {"1", 1000, 1000, 12,
         "  *** ERROR: Dimensions!           5        1000          50         950        1000          13"
         "          10           0           2"},
    };
    const test_support::Kept<ModelLanguage> language(model_language());
    line_model();
    for (const Case& c : cases) {
        Problem p = line_problem();
        p.method = "1";
        p.norm = c.norm;
        p.opt1 = "10";
        TempDir dir;
        set_up(p, dir);
        Arrays a(c.lwa, c.lwj);
        EXPECT_EQ(a.run(c.lx), 5000) << c.norm;
        close_unit(HISTORY_UNIT);
        EXPECT_EQ(dir.read("driver.his"), std::string(c.line) + "\n") << c.norm;
    }
}

TEST(Driver, MethodTwoChecksBothItsWorkArrays)
{
    // Two parameters, five observations, no constraints: K = 4, and the
    // integer array needs NPAR + 3K + 1 + 3 min(NOBS, NPAR) = 21 entries.
    struct Case {
        int lwa, lkwa, code;
    };
    const Case cases[] = {{1000, 21, 0}, {1000, 20, 5100}, {60, 1000, 5000}};
    const test_support::Kept<ModelLanguage> language(model_language());
    line_model();
    for (const Case& c : cases) {
        Problem p = line_problem();
        p.method = "2";
        p.opt1 = "10";
        TempDir dir;
        set_up(p, dir);
        Arrays a(c.lwa, 1000, c.lkwa);
        EXPECT_EQ(a.run(), c.code) << c.lwa << " " << c.lkwa;
        close_unit(HISTORY_UNIT);
    }
}

TEST(Driver, WorkSpaceCodesEndTheRunWithErrorTwentySix)
{
    // 5000 and 5100 (the integer array of method 2) alike: the message, the
    // input-error exit and its status; other codes let the run go on.
    for (const int code : {5000, 5100}) {
        TempDir dir;
        const RunResult r = run_function_in_child(dir, [code] {
            open_unit(HISTORY_UNIT, "x.his", "REPLACE");
            stop_on_driver_code(code);
        });
        EXPECT_EQ(r.status, error_stop_status) << code;
        EXPECT_EQ(r.console, " *** ERROR 26:  Working array too small, too many data\n\nStop RISTAL\n") << code;
    }
    for (const int code : {0, 5, 99, 1000}) {
        TempDir dir;
        EXPECT_EQ(run_function_in_child(dir, [code] { stop_on_driver_code(code); }).status, 99) << code;
    }
}

TEST(Driver, MethodLabels)
{
    struct Case {
        const char* method;
        const char* norm;
        const char* label;
    };
    const Case cases[] = {{"0", "2", "(Simulation) ......  "}, {"1", "1", "(MORLA1) ......      "},
                          {"1", "2", "(LESKAR) ......      "}, {"1", "3", "(TEFRIN) ......      "},
                          {"2", "2", "(NLSNIP) ......      "}, {"3", "2", "(DN2GB) ......       "},
                          {"4", "2", "(ZAVRUN) ......      "}, {"5", "2", "(NELDER) ......      "}};
    const test_support::Kept<ModelLanguage> language(model_language());
    line_model();
    for (const Case& c : cases) {
        Problem p = line_problem();
        p.method = c.method;
        p.norm = c.norm;
        p.opt1 = c.method[0] == '0' ? "0" : "10";
        p.tol2 = "1."; // the expected size of the residuals, for the fits
        TempDir dir;
        set_up(p, dir);
        Arrays a(100000, 10000);
        a.KWA[0] = 7; // method 3 hands back the first word of the integer array
        const int code = a.run();
        close_unit(HISTORY_UNIT);
        EXPECT_EQ(RUN_STATE.METHOD_LABEL, std::string(c.label).substr(0, 20)) << c.method << c.norm;
        EXPECT_EQ(code, c.method[0] == '3' ? 7 : 0) << c.method << c.norm;
    }
}

TEST(Driver, DifferenceStep)
{
    struct Case {
        int grad, node, nalg, p2;
        double tol1, tol2, tolc, step;
    };
    reset_records();
    RUN_STATE.EPS = compute_eps();
    const double eps = RUN_STATE.EPS;
    const Case cases[] = {
        {1, 2, 0, 0, 1e-6, 1e-8, 0, 1e-4},               // sqrt of the smaller ODE tolerance
        {1, 2, 0, 5, 1e-6, 1e-8, 0, 1e-5},               // 10^-p
        {2, 0, 0, 0, 0, 0, 0, std::cbrt(eps)},           // explicit: the rounding unit
        {3, 0, 0, 0, 0, 0, 0, std::pow(eps / 72, 0.25)}, // five points
        {1, 2, 2, 0, 0, 0, 1e-10, 1e-5},                 // steady state: TOLC
        {1, 2, 2, 0, 0, 0, 0, std::sqrt(eps)},           // ... never below the rounding unit
        {-1, 2, 0, 3, 1e-6, 1e-8, 0, eps},               // the model's derivatives
    };
    for (const Case& c : cases) {
        auto& S = PROBLEM_SIZES;
        auto& O = SOLVER_OPTIONS;
        O.grad_mode = c.grad;
        S.NODE = c.node;
        S.NALG = c.nalg;
        O.ode_param2 = c.p2;
        O.ode_tol1 = c.tol1;
        O.ode_tol2 = c.tol2;
        O.TOLC = c.tolc;
        EXPECT_NEAR(difference_step(), c.step, 1e-12 * c.step) << c.grad << " " << c.node << " " << c.p2;
    }
}

} // namespace
} // namespace tarvona::test
