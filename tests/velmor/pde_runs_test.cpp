// VELMOR end to end in temporary directories: simulations of PDEs with
// closed-form solutions under each integrator, fits of the diffusion
// coefficient in the three norms, and the files of a small fit.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <sstream>

namespace tarvona::velmor::test {
namespace {

const double PI = 3.14159265358979323846;

// The heat equation on [0, 1] with u = 0 at both ends from u = sin(pi x):
// u = exp(-D pi^2 t) sin(pi x), observed at x = 0.25 and x = 0.5.
const std::string HEAT_MODEL = heat_model(2);

double heat(double D, double x, double t) { return std::exp(-D * PI * PI * t) * std::sin(PI * x); }

// The heat problem: 21 points, the five-point formulas (approximation type
// 3), times 0.1..1.0 with data of D = 0.1 at x = 0.25 and 0.5.
Problem heat_problem(int ntimes = 10)
{
    Problem p;
    p.base = "heat";
    p.ident = "HEAT";
    p.nmea = "2";
    p.ipfit = {"6", "11"};
    p.stencil = "5";
    p.approx = "3";
    p.odee1 = "1.0E-9";
    p.odee2 = "1.0E-9";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.params = {{"D", "0.001", "0.1", "1."}};
    p.ntime = std::to_string(ntimes);
    p.rows.clear();
    for (int k = 1; k <= ntimes; ++k) {
        const double t = 1.0 / ntimes * k;
        p.rows.push_back(number(t) + " " + number(heat(0.1, 0.25, t)) + " 1. " + number(heat(0.1, 0.5, t)) + " 1.");
    }
    return p;
}

struct IntegratorCase {
    const char* name;
    const char* code;
    const char* step; // ODEE3
};

class HeatSimulation : public ::testing::TestWithParam<IntegratorCase> {};

TEST_P(HeatSimulation, MatchesTheClosedForm)
{
    Problem p = heat_problem();
    p.odep1 = GetParam().code;
    p.odee3 = GetParam().step;
    p.opt1 = "1"; // evaluate once more at the end, so that the result file holds the model
    TempDir dir;
    const RunResult r = run_problem(dir, p, HEAT_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    ASSERT_EQ(res.model.size(), 20u);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        for (int i = 0; i < 2; ++i) {
            const double exact = heat(0.1, i == 0 ? 0.25 : 0.5, t);
            const double m = res.model[static_cast<std::size_t>(2 * (k - 1) + i)];
            // The five-point formulas on 21 points: (pi h)^4/90 relative.
            EXPECT_LT(std::fabs(m - exact), 2e-5 * exact) << "t = " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Velmor, HeatSimulation,
                         ::testing::Values(IntegratorCase{"EXPRK5", "1", "0."}, IntegratorCase{"IMPRK5", "4", "0."},
                                           IntegratorCase{"TVDRK", "7", "0.002"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdeRuns, NeumannEndsConserveTheMean)
{
    // u = 1 + exp(-D pi^2 t) cos(pi x) with u_x = 0 at both ends: the mean
    // over the rod stays 1. The fitting functions are the integral and the
    // value at the left end.
    const char* model = R"(*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = 1 + COS(3.14159265358979324*X)
*     FUNCTION DL
      DL = 0
*     FUNCTION DR
      DR = 0
*     FUNCTION F1
      F1 = SIMPSN(1, 1)
*     FUNCTION F2
      F2 = U
*     END
)";
    Problem p = heat_problem();
    p.areas[0].components = {{"2", "2", "0"}};
    p.ipfit = {"1", "1"};
    p.opt1 = "1";
    p.tail[0] = labelled("INTEGR", {"1"}, 5);
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_NEAR(res.model[static_cast<std::size_t>(2 * (k - 1))], 1.0, 1e-6) << "t = " << t;
        EXPECT_NEAR(res.model[static_cast<std::size_t>(2 * k - 1)], 1 + std::exp(-0.1 * PI * PI * t), 1e-4);
    }
}

TEST(PdeRuns, ViscousBurgersFollowsColeHopf)
{
    // u_t = nu u_xx - u u_x, u = 0 at both ends: phi = a + exp(-nu pi^2 t)
    // cos(pi x) solves the heat equation, and u = -2 nu phi_x / phi.
    const char* model = R"(*     VARIABLE
      NU, U, UX, UXX, X, T
*     FUNCTION UT
      UT = NU*UXX - U*UX
*     FUNCTION U0
      U0 = 2*NU*3.14159265358979324*SIN(3.14159265358979324*X)/(2 + COS(3.14159265358979324*X))
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
)";
    auto burgers = [](double x, double t) {
        const double nu = 0.1, e = std::exp(-nu * PI * PI * t);
        return 2 * nu * PI * e * std::sin(PI * x) / (2 + e * std::cos(PI * x));
    };
    Problem p = heat_problem();
    p.params = {{"NU", "0.001", "0.1", "1."}};
    p.opt1 = "1";
    p.areas[0].npoints = "41";
    p.ipfit = {"11", "21"};
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_NEAR(res.model[static_cast<std::size_t>(2 * (k - 1))], burgers(0.25, t), 1e-5) << t;
        EXPECT_NEAR(res.model[static_cast<std::size_t>(2 * k - 1)], burgers(0.5, t), 1e-5) << t;
    }
}

class HeatFit : public ::testing::TestWithParam<int> {};

TEST_P(HeatFit, RecoversTheDiffusionCoefficient)
{
    Problem p = heat_problem();
    p.method = "1";
    p.norm = std::to_string(GetParam());
    p.opt1 = "50";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.params = {{"D", "0.001", "0.05", "1."}};
    TempDir dir;
    const RunResult r = run_problem(dir, p, HEAT_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_EQ(res.code, 0);
    ASSERT_EQ(res.params.size(), 1u);
    // Within the discretisation error of 21 points, about 1E-5.
    EXPECT_LT(std::fabs(res.params[0] - 0.1), 2e-5 * 0.1) << res.params[0];
}

INSTANTIATE_TEST_SUITE_P(Velmor, HeatFit, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "norm" + std::to_string(info.param); });

// The reader accepts the norms 4 to 6, which run no solver: the results are
// the start values with return code 0, and the console and the history say
// that no fit ran.
class HeatWithoutFit : public ::testing::TestWithParam<int> {};

TEST_P(HeatWithoutFit, KeepsTheStartValuesAndSaysSo)
{
    Problem p = heat_problem();
    p.method = "1";
    p.norm = std::to_string(GetParam());
    p.opt1 = "50";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.params = {{"D", "0.001", "0.05", "1."}};
    TempDir dir;
    const RunResult r = run_problem(dir, p, HEAT_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_EQ(res.code, 0);
    ASSERT_EQ(res.params.size(), 1u);
    EXPECT_EQ(res.params[0], 0.05);
    const std::string warning =
        "*** WARNING: Norm " + p.norm + " runs no fit: the results are those of the start values";
    EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
    EXPECT_NE(dir.read("heat.his").find(warning), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Velmor, HeatWithoutFit, ::testing::Values(4, 5, 6),
                         [](const auto& info) { return "norm" + std::to_string(info.param); });

// Values left out (weight 0) beside exact data of the heat equation,
// written as 0, as -999 or as a fill value, at sizes 1E-15 to 1E20 and with
// the weight scalings: the fit recovers D as it does without them, and the
// result file counts and lists the measured values alone.
struct LeftOutCase {
    const char* name;
    double size;
    const char* placeholder;
    int wscale;
};

class HeatFitWithValuesLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(HeatFitWithValuesLeftOut, RecoversTheDiffusionCoefficient)
{
    const LeftOutCase& c = GetParam();
    Problem p = heat_problem();
    p.method = "1";
    p.opt1 = "50";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.params = {{"D", "0.001", "0.05", "1."}};
    p.wscale = std::to_string(c.wscale);
    // An absolute accuracy of the data's size; for data below the rounding
    // unit the explicit integrator with a relative one alone.
    char tol[16];
    std::snprintf(tol, sizeof tol, "%.1E", 1e-9 * c.size);
    p.odee2 = 1e-9 * c.size < 1e-16 ? "0." : tol;
    if (1e-9 * c.size < 1e-16) p.odep1 = "1";
    // set 1 at t = 0.3, set 2 at t = 0.7 and both at t = 1
    auto out = [](int k, int i) { return (i == 1 && k == 3) || (i == 2 && k == 7) || k == 10; };
    p.rows.clear();
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        std::string row = number(t);
        for (int i = 1; i <= 2; ++i)
            row += out(k, i) ? std::string(" ") + c.placeholder + " 0."
                             : " " + number(c.size * heat(0.1, i == 1 ? 0.25 : 0.5, t)) + " " +
                                   number(c.wscale != 0 ? 1.0 : 1 / c.size);
        p.rows.push_back(row);
    }
    char size[40];
    std::snprintf(size, sizeof size, "%.16E", c.size);
    std::string model = HEAT_MODEL;
    model.replace(model.find("U0 = "), 5, "U0 = " + std::string(size) + "*");
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_EQ(res.code, 0);
    ASSERT_EQ(res.params.size(), 1u);
    EXPECT_LT(std::fabs(res.params[0] - 0.1), 2e-5 * 0.1) << res.params[0];
    const auto lines = lines_of(dir.read("heat.res"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(std::stoi(lines[2]), 16);
    ASSERT_EQ(res.model.size(), 16u);
    int n = 0;
    for (int k = 1; k <= 10; ++k)
        for (int i = 1; i <= 2; ++i)
            if (!out(k, i)) {
                const double exact = c.size * heat(0.1, i == 1 ? 0.25 : 0.5, 0.1 * k);
                EXPECT_LT(std::fabs(res.model[static_cast<std::size_t>(n++)] - exact), 2e-5 * exact) << k << " " << i;
            }
}

INSTANTIATE_TEST_SUITE_P(Velmor, HeatFitWithValuesLeftOut,
                         ::testing::Values(LeftOutCase{"fill_1e30", 1, "1.0E+30", 0},
                                           LeftOutCase{"fill_9_96921e36_scaled", 1, "9.96921E36", 1},
                                           LeftOutCase{"minus_999_at_1e_15", 1e-15, "-999", 0},
                                           LeftOutCase{"zero_at_1e20_relative", 1e20, "0", -1},
                                           LeftOutCase{"fill_1e30_at_1e_15_scaled", 1e-15, "1.0E+30", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdeRuns, ManyObservationsSwitchToGostex)
{
    for (int ntimes : {300, 301}) {
        Problem p = heat_problem(ntimes);
        p.method = "1";
        p.opt1 = "30";
        p.tol1 = "1.0E-10";
        p.tol2 = "1.";
        p.output = "-1";
        p.params = {{"D", "0.001", "0.08", "1."}};
        TempDir dir;
        const RunResult r = run_problem(dir, p, HEAT_MODEL);
        ASSERT_EQ(r.status, 0) << r.console;
        const std::string his = dir.read("heat.his");
        const char* solver = ntimes == 300 ? "NUMERICAL RESULTS (LESKAR)" : "NUMERICAL RESULTS (GOSTEX)";
        EXPECT_NE(his.find(solver), std::string::npos) << ntimes;
        const ResultFile res = read_result(dir.read("heat.res"));
        EXPECT_LT(std::fabs(res.params[0] - 0.1), 2e-5 * 0.1) << ntimes;
    }
}

// A model whose fitting function P*T is exact: the least-squares value of P
// for the data (1, 1.9), (2, 4.1), (3, 6) is 28.1/14, with the residual sum
// 56.42 - 28.1^2/14 = 0.0192857142...
Problem line_problem()
{
    Problem p;
    p.base = "line";
    p.ident = "LINE";
    p.titles[0] = "A line through three points";
    p.stencil = "0";
    p.approx = "1";
    p.areas = {{"ONE", "1.", "3", {{"0", "0", "0"}}}};
    p.ipfit = {"2"};
    p.params = {{"P", "0.", "2.", "10."}};
    p.rows = {"1. 1.9 1.", "2. 4.1 1.", "3. 6. 1."};
    p.method = "1";
    p.opt1 = "20";
    p.ialpha = "5";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.output = "-1";
    p.odep1 = "1";
    return p;
}

const char* LINE_MODEL = R"(*     VARIABLE
      P, U, UX, UXX, X, T
*     FUNCTION UT
      UT = 0
*     FUNCTION U0
      U0 = 0
*     FUNCTION F
      F = P*T
*     END
)";

TEST(PdeRuns, HistoryAndStatusFilesOfASmallFit)
{
    TempDir dir;
    const RunResult r = run_problem(dir, line_problem(), LINE_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(dir.read("line.his"), golden("line.his"));
    EXPECT_EQ(dir.read("line.sta"), golden("line.sta"));
    const ResultFile res = read_result(dir.read("line.res"));
    EXPECT_NEAR(res.params[0], 28.1 / 14, 1e-9);
}

TEST(PdeRuns, ProblemFilesThatNameEveryRunFile)
{
    Problem p = line_problem();
    p.base = "run1";
    p.nplot = "3";
    TempDir dir;
    const RunResult r = run_problem(dir, p, LINE_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    for (const char* f : {"run1.his", "run1.sta", "run1.err", "run1.res", "run1.pfm", "run1.r1", "run1.f1", "run1.d1",
                          "run1.s1", "run1.g1", "run1.h1"})
        EXPECT_TRUE(dir.exists(f)) << f;
    EXPECT_EQ(dir.read("run1.err"), "");
}

TEST(PdeRuns, TheExampleLoadsItsModelAndStops)
{
    TempDir dir;
    write_example(dir, "heat");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console.substr(r.console.size() - 13), "\nStop VELMOR\n");
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_LT(std::fabs(res.params[0] - 0.1), 2e-5 * 0.1) << res.params[0];
    for (const char* f : {"heat.his", "heat.sta", "heat.err", "heat.lis", "heat.tex", "heat.gn1", "heat.gn2"})
        EXPECT_TRUE(dir.exists(f)) << f;
}

} // namespace
} // namespace tarvona::velmor::test

namespace tarvona::velmor::test {
namespace {

// u = A exp(-D pi^2 t) sin(pi x): two parameters for the significance
// analysis after a least-squares fit.
const char* AMPLITUDE_MODEL = R"(*     VARIABLE
      D, A, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = A*SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
)";

TEST(StatisticsPass, ALeastSquaresFitRunsTheSignificanceAnalysis)
{
    Problem p = heat_problem();
    p.npar = "2";
    p.params = {{"D", "0.001", "0.08", "1."}, {"A", "0.1", "0.9", "2."}};
    p.method = "1";
    p.opt1 = "50";
    p.ialpha = "5";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    TempDir dir;
    const RunResult r = run_problem(dir, p, AMPLITUDE_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto sta = lines_of(dir.read("heat.sta"));
    ASSERT_GE(sta.size(), 2u);
    const std::string& last = sta.back();
    // Free-format records: one blank, then the record's text.
    EXPECT_TRUE(last.rfind("     0          ", 0) == 0 || last.rfind("     1          ", 0) == 0) << last;
    EXPECT_NE(std::find(sta.begin(), sta.end(), "     1"), sta.end());
    // The analysis replaces the console's parameter list.
    EXPECT_EQ(r.console.find("* Parameter list:"), std::string::npos);
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_LT(std::fabs(res.params[0] - 0.1), 2e-5 * 0.1);
    EXPECT_LT(std::fabs(res.params[1] - 1.0), 2e-5);
}

TEST(StatisticsPass, EveryNormTakesTheSumOfSquaresOfTheWeightedResiduals)
{
    // The statistics after a fit in norm 1, 2 or 3 are those of least
    // squares at its point: sigma^2 = sum r^2 / (NOBS - NPAR). Weights
    // times 10 leave every norm's fitted point as it is and multiply the
    // weighted residuals by 10, so sigma^2 by 100 (not by 10, as the norm
    // 1 or 3 of the residuals would).
    for (const char* norm : {"1", "2", "3"}) {
        SCOPED_TRACE(norm);
        double variance[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            Problem p = heat_problem();
            p.npar = "2";
            p.params = {{"D", "0.001", "0.08", "1."}, {"A", "0.1", "0.9", "2."}};
            p.method = "1";
            p.norm = norm;
            p.opt1 = "50";
            p.ialpha = "5";
            p.tol1 = "1.0E-12";
            p.tol2 = "1.";
            // The data of the model with errors of 1e-3 (the fit is not exact).
            double sign = 1;
            for (auto& row : p.rows) {
                std::istringstream in(row);
                double t = 0, y1 = 0, w1 = 0, y2 = 0, w2 = 0;
                in >> t >> y1 >> w1 >> y2 >> w2;
                const char* w = k == 1 ? " 10. " : " 1. ";
                row = number(t) + " " + number(y1 + sign * 1e-3) + w + number(y2 - sign * 2e-3) + w;
                sign = -sign;
            }
            TempDir dir;
            const RunResult r = run_problem(dir, p, AMPLITUDE_MODEL);
            ASSERT_EQ(r.status, 0) << r.console;
            const auto sta = lines_of(dir.read("heat.sta"));
            ASSERT_GE(sta.size(), 4u);
            ASSERT_EQ(sta[0], "       0");
            variance[k] = std::stod(sta[3]);
        }
        EXPECT_GT(variance[0], 0.0);
        EXPECT_NEAR(variance[1], 100 * variance[0], 2e-3 * variance[1]);
    }
}

TEST(StatisticsPass, ASimulationWithoutStatisticsWritesOnlyItsResidual)
{
    Problem p = heat_problem();
    TempDir dir;
    const RunResult r = run_problem(dir, p, HEAT_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    // The residual of the closed-form data, within the discretisation error.
    const auto lines = lines_of(r.console);
    ASSERT_GE(lines.size(), 2u);
    const double res = std::stod(lines[1]);
    EXPECT_LT(res, 1e-9) << lines[1];
    EXPECT_EQ(lines_of(dir.read("heat.sta")).back(), "     0          -2");
    EXPECT_EQ(dir.read("heat.his"), "");
}

} // namespace
} // namespace tarvona::velmor::test
