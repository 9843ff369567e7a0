// VELMOR fits swept over the sizes of the parameters (SI units with a rod
// of 1 mm and D = 1E-9 m^2/s, order 1, an amplitude of 1E12), weights 1 and
// 1/sigma, the three norms, GOSTEX for more than 600 observations, both
// integrators, central and five-point differences of D = 1E-9 (which must
// reach the optimum as forward differences do) and a difference step below
// the values' accuracy, each
// against the optimum computed here: u = A (x^2 + 2 D t) solves u_t = D u_xx
// with its own boundary values, and the method of lines reproduces it
// exactly (its difference formulas are exact on quadratics, the solution is
// linear in time). Every fit ends at that optimum, or says that it may not
// have, or ends with a return code above 0; none ends with code 0 off it
// without a word, and none warns at it.
#include "support.hpp"

#include "tests/support/fit_optimum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace tarvona::velmor::test {
namespace {

using test_support::Real;

struct Spec {
    std::string name;
    double length = 1, A = 2, D = 0.1; // the rod and the truth
    double start_A = 1, start_D = 0.2;
    int times = 10;
    double last_time = 5;
    double noise = 0; // relative; the weights are then 1/sigma, else 1
    int norm = 2;
    std::string odep1 = "4", odep3 = "0";
    std::string odee1 = "1.0E-10", odee2 = "1.0E-12";
    std::string acc = "1.0E-8";
    int grad = 1;
    // Reaches its optimum with return code 0 and no warning (as the same fit
    // in gradient mode 1 does).
    bool converges = false;
};

struct Row {
    std::string name;
    Problem problem;
    std::string model;
    int norm = 2, dof = 0;
    test_support::ResidualsOf residuals;
    std::function<void(Real&)> optimum;
    double resolved = 0;
    // The difference step lies below the accuracy of the values: the fit may
    // say so at its optimum too.
    bool step_below_accuracy = false;
    bool converges = false;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string real(double v, int digits)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*E", digits, v);
    return b;
}

// The grid points of the two fitting functions: 4 and 9 of 11.
constexpr int POINTS = 11, FIT1 = 4, FIT2 = 9;

Row make_row(const Spec& s)
{
    Row row;
    row.name = s.name;
    row.norm = s.norm;
    const double L = s.length;
    char rod[64];
    std::snprintf(rod, sizeof rod, "%.17g", L * L);
    row.model = std::string("*     VARIABLE\n      A, D, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = D*UXX\n") +
                "*     FUNCTION U0\n      U0 = A*X*X\n*     FUNCTION BL\n      BL = 2*A*D*T\n*     FUNCTION BR\n" +
                "      BR = A*(" + rod + " + 2*D*T)\n*     FUNCTION F1\n      F1 = U\n*     FUNCTION F2\n" +
                "      F2 = U\n*     END\n";
    const double x1 = L * (FIT1 - 1) / (POINTS - 1), x2 = L * (FIT2 - 1) / (POINTS - 1);
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(2 * static_cast<std::size_t>(s.times), 7);
    for (int i = 1; i <= s.times; ++i) {
        const double ti = s.last_time * i / s.times;
        t.push_back(ti);
        for (const double x : {x1, x2}) {
            const double m = s.A * (x * x + 2 * s.D * ti) * (1 + s.noise * e[y.size()]);
            y.push_back(m);
            w.push_back(s.noise > 0 ? 1 / (s.noise * std::fabs(m)) : 1);
        }
    }
    Problem& p = row.problem;
    p.method = "1";
    p.norm = std::to_string(s.norm);
    p.grad = std::to_string(s.grad);
    p.opt1 = "200";
    p.tol1 = s.acc;
    p.tol2 = s.norm == 1 ? "-1." : "1.";
    p.npar = "2";
    p.stencil = "3";
    p.approx = "1";
    p.odep1 = s.odep1;
    p.odep3 = s.odep3;
    p.band = "1";
    p.odee1 = s.odee1;
    p.odee2 = s.odee2;
    p.areas = {{"ROD", real(L, 3), std::to_string(POINTS), {{"1", "1", "0"}}}};
    p.nmea = "2";
    p.ipfit = {std::to_string(FIT1), std::to_string(FIT2)};
    p.params = {{"A", real(1e-3 * s.A, 11), real(s.start_A, 11), real(1e3 * s.A, 11)},
                {"D", real(1e-3 * s.D, 11), real(s.start_D, 11), real(1e3 * s.D, 11)}};
    p.ntime = std::to_string(s.times);
    p.rows.clear();
    for (std::size_t i = 0; i < t.size(); ++i)
        p.rows.push_back(number(t[i]) + " " + number(y[2 * i]) + " " + number(w[2 * i]) + " " + number(y[2 * i + 1]) +
                         " " + number(w[2 * i + 1]));

    row.residuals = [=](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            r.push_back((q[0] * (x1 * x1 + 2 * q[1] * t[i]) - y[2 * i]) * w[2 * i]);
            r.push_back((q[0] * (x2 * x2 + 2 * q[1] * t[i]) - y[2 * i + 1]) * w[2 * i + 1]);
        }
    };
    row.dof = 2 * s.times - 2;
    const auto residuals = row.residuals;
    const std::vector<Real> truth = {s.A, s.D};
    if (s.norm == 2) {
        row.optimum = [=](Real& objective) { test_support::least_squares(residuals, truth, objective); };
    } else {
        // Linear in A and A*D: u = a x^2 + c 2t.
        std::vector<Real> g, h, yy(y.begin(), y.end()), ww(w.begin(), w.end());
        for (const double ti : t)
            for (const double x : {x1, x2}) {
                g.push_back(x * x);
                h.push_back(2 * ti);
            }
        const int norm = s.norm;
        row.optimum = [=](Real& objective) { test_support::best_pair(norm, g, h, yy, ww, objective); };
    }
    const double rel = std::max(std::stod(s.odee1), 2.2e-16), abs = std::stod(s.odee2);
    std::vector<Real> v;
    for (std::size_t i = 0; i < y.size(); ++i) v.push_back(w[i] * (rel * std::fabs(y[i]) + abs));
    row.resolved = static_cast<double>(test_support::norm_objective(s.norm, v));
    row.step_below_accuracy = std::stoi(s.odep3) > 0 && std::pow(10.0, -std::stoi(s.odep3)) < rel;
    row.converges = s.converges;
    return row;
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    auto add = [&](const Spec& s) { r.push_back(make_row(s)); };
    // SI units: a rod of 1 mm, D = 1E-9 m^2/s, values of 1E-6.
    Spec si{.name = "SiUnitsExactWeights1",
            .length = 1e-3,
            .A = 1,
            .D = 1e-9,
            .start_A = 0.5,
            .start_D = 5e-10,
            .times = 10,
            .last_time = 500};
    si.odee2 = "1.0E-16";
    add(si);
    si.name = "SiUnitsPreciseBySigma";
    si.noise = 1e-3;
    si.start_A = 1.003;
    si.start_D = 1.02e-9;
    si.acc = "1.0E-6";
    add(si);
    // Central and five-point differences of D = 1E-9: a floor of the step in
    // absolute units (h*sqrt(h), 1E-5) stepped D to negative values.
    for (const int grad : {2, 3}) {
        Spec g = si;
        g.name = grad == 2 ? "SiUnitsPreciseBySigmaCentralDifferences" : "SiUnitsPreciseBySigmaFivePointDifferences";
        g.grad = grad;
        g.converges = true;
        add(g);
    }
    si.name = "SiUnitsPreciseBySigmaUnderExprk5";
    si.odep1 = "1";
    add(si);

    Spec one{.name = "OrderOneOnePercentBySigma", .noise = 1e-2};
    add(one);
    one.name = "OrderOneFromItsTruth";
    one.start_A = one.A;
    one.start_D = one.D;
    add(one);
    for (const int norm : {1, 3}) {
        Spec s{.name = norm == 1 ? "OrderOneL1" : "OrderOneMaximumNorm", .noise = 1e-2, .norm = norm};
        add(s);
    }
    // More than 600 observations: GOSTEX.
    Spec many{.name = "GostexOrderOneBySigma", .times = 301, .noise = 1e-2};
    add(many);

    Spec big{.name = "AmplitudeOf1E12PreciseBySigma", .A = 1e12, .start_A = 1.004e12, .noise = 1e-3};
    big.acc = "1.0E-6";
    add(big);
    big.name = "AmplitudeOf1E12L1";
    big.norm = 1;
    big.noise = 1e-2;
    big.start_A = 0.5e12;
    add(big);

    // The difference step 1E-12 (ODEP3 12) against values accurate to 1E-7.
    Spec step{.name = "StepBelowTheValuesAccuracy", .noise = 1e-2, .odep3 = "12", .odee1 = "1.0E-7", .odee2 = "1.0E-9"};
    add(step);
    return r;
}

double last_sum_of_squares(const std::string& console)
{
    static const std::regex line(R"( +\d+ {4}(-?0\.\d{8}E[-+]\d\d))");
    double v = -1;
    for (const auto& l : lines_of(console))
        if (std::smatch m; std::regex_match(l, m, line)) v = std::stod(m[1].str());
    return v;
}

class FitSweep : public ::testing::TestWithParam<Row> {};

TEST_P(FitSweep, EndsAtItsOptimumOrSaysSoAndNeverWarnsThere)
{
    const Row& row = GetParam();
    TempDir dir;
    const RunResult r = run_problem(dir, row.problem, row.model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    const bool falls =
        r.console.find(" *** WARNING: The fit ended where its objective still falls") != std::string::npos;
    const bool cannot_tell =
        r.console.find(" *** WARNING: The fit's gradients are too inaccurate to tell") != std::string::npos;
    double end = 0;
    if (row.norm == 2)
        end = last_sum_of_squares(r.console);
    else {
        ASSERT_EQ(res.params.size(), 2u) << r.console;
        std::vector<Real> q(res.params.begin(), res.params.end()), v;
        row.residuals(q, v);
        end = static_cast<double>(test_support::norm_objective(row.norm, v));
    }
    Real optimum = 0;
    row.optimum(optimum);
    const auto s = test_support::standing(row.norm, end, static_cast<double>(optimum), row.dof, row.resolved);
    if (res.code == 0 && !falls && !cannot_tell) {
        EXPECT_FALSE(s.off) << "ended off its optimum without a word: " << s.describe << "\n" << r.console;
    }
    if (falls) {
        EXPECT_FALSE(s.at) << "warned at its optimum: " << s.describe << "\n" << r.console;
    }
    // That the gradients cannot tell is true at the optimum as well, where
    // the step lies below the values' accuracy; elsewhere not.
    if (cannot_tell && !row.step_below_accuracy) {
        EXPECT_FALSE(s.at) << "said it cannot tell at its optimum: " << s.describe << "\n" << r.console;
    }
    if (row.step_below_accuracy) {
        EXPECT_TRUE(cannot_tell || falls || res.code != 0) << "said nothing of its gradients\n" << r.console;
    }
    if (row.converges) {
        EXPECT_EQ(res.code, 0) << r.console;
        EXPECT_TRUE(s.at && !falls) << s.describe << "\n" << r.console;
    }
    EXPECT_EQ(r.console.find("WARNING: Value runs on"), std::string::npos) << r.console;
}

INSTANTIATE_TEST_SUITE_P(Fits, FitSweep, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

} // namespace
} // namespace tarvona::velmor::test
