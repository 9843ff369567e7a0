// VELMOR fits with a constraint as small as the parameters: u = A (x^2 + 2 D
// t) solves u_t = D u_xx with its own boundary values, and the method of
// lines reproduces it exactly (its difference formulas are exact on
// quadratics), so the optimum is computed here from the closed form. The
// amplitude is in units of `size` (1E-15 to 1), measured with 1 % noise and
// weighted by 1/sigma; the constraint holds A at 2.2 (an equality) or below
// 1.9 (an inequality, active), written in the units of A. A fit that ends
// with return code 0 and no warning meets its constraint and ends at its
// optimum.
#include "support.hpp"

#include "tests/support/fit_optimum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tarvona::velmor::test {
namespace {

using test_support::Real;

std::string real(double v, int digits = 12)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*E", digits, v);
    return b;
}

struct Case {
    std::string name;
    double size;
    bool equality;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConstraintAsSmallAsTheParameters : public ::testing::TestWithParam<Case> {};

TEST_P(ConstraintAsSmallAsTheParameters, IsMetWhereTheFitEndsSilently)
{
    const Case& k = GetParam();
    const double s = k.size, x1 = 0.3, x2 = 0.8;
    const double held = (k.equality ? 2.2 : 1.9) * s;
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(24, 17);
    for (int i = 1; i <= 12; ++i) {
        t.push_back(0.5 * i);
        for (const double x : {x1, x2}) {
            y.push_back(2 * s * (x * x + 2 * 0.1 * t.back()) * (1 + 0.01 * e[y.size()]));
            w.push_back(1 / (0.01 * std::fabs(y.back())));
        }
    }
    Problem p;
    p.base = "heatc";
    p.npar = "2";
    p.nres = "1";
    p.neq = k.equality ? "1" : "0";
    p.constraints = {labelled("G", {"1.", "0."}, 20) + "    1"};
    p.ntime = "12";
    p.nmea = "2";
    p.ipfit = {"4", "9"};
    p.method = "1";
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.band = "1";
    p.odee1 = "1.0E-10";
    p.odee2 = real(std::max(1e-12 * s, 1e-16), 1);
    p.params = {{"A", real(1e-3 * s), real(s), real(1e3 * s)}, {"D", "1.0E-03", "0.2", "10."}};
    p.rows.clear();
    for (std::size_t i = 0; i < t.size(); ++i)
        p.rows.push_back(number(t[i]) + " " + number(y[2 * i]) + " " + number(w[2 * i]) + " " + number(y[2 * i + 1]) +
                         " " + number(w[2 * i + 1]));
    const std::string model = "*     VARIABLE\n      A, D, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = D*UXX\n"
                              "*     FUNCTION U0\n      U0 = A*X*X\n*     FUNCTION BL\n      BL = 2*A*D*T\n"
                              "*     FUNCTION BR\n      BR = A*(1 + 2*D*T)\n*     FUNCTION F1\n      F1 = U\n"
                              "*     FUNCTION F2\n      F2 = U\n*     FUNCTION G\n      G = " +
                              (k.equality ? "A - " + real(held) : real(held) + " - A") + "\n*     END\n";

    // The optimum holds A at the constraint (the fit without it ends at
    // about 2 size, inside the equality's value and beyond the inequality's)
    // and fits D alone.
    const test_support::ResidualsOf residuals = [&](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            r.push_back(w[2 * i] * (q[0] * (x1 * x1 + 2 * q[1] * t[i]) - y[2 * i]));
            r.push_back(w[2 * i + 1] * (q[0] * (x2 * x2 + 2 * q[1] * t[i]) - y[2 * i + 1]));
        }
    };
    Real best = 0;
    test_support::least_squares(residuals, {held, 0.1L}, best, {true, false});

    TempDir dir;
    const RunResult run = run_problem(dir, p, model);
    ASSERT_EQ(run.status, 0) << run.console;
    const ResultFile res = read_result(dir.read("heatc.res"));
    ASSERT_EQ(res.params.size(), 2u) << run.console;
    const bool warned = run.console.find(" *** WARNING: The fit ended where its objective still falls") !=
                            std::string::npos ||
                        run.console.find(" *** WARNING: The fit's gradients are too inaccurate") != std::string::npos;
    if (res.code != 0 || warned) return;
    const double a = res.params[0];
    if (k.equality) {
        EXPECT_TRUE(std::fabs(a - held) < 1e-6 * held)
            << "A = " << a << " against its equality " << held << ", code 0 and nothing said\n"
            << run.console;
    } else {
        EXPECT_TRUE(a - held < 1e-6 * held) << "A = " << a << " beyond its constraint " << held
                                            << ", code 0 and nothing said\n"
                                            << run.console;
    }
    std::vector<Real> r;
    residuals({res.params[0], res.params[1]}, r);
    const auto st = test_support::standing(2, static_cast<double>(test_support::norm_objective(2, r)),
                                           static_cast<double>(best), 23, 0);
    EXPECT_FALSE(st.off) << st.describe << "\n" << run.console;
}

INSTANTIATE_TEST_SUITE_P(Fits, ConstraintAsSmallAsTheParameters,
                         ::testing::Values(Case{"EqualityOf1E15", 1e-15, true}, Case{"InequalityOf1E15", 1e-15, false},
                                           Case{"EqualityOf1E12", 1e-12, true}, Case{"InequalityOf1E12", 1e-12, false},
                                           Case{"InequalityOf1E9", 1e-9, false}, Case{"EqualityOf1", 1, true},
                                           Case{"InequalityOf1", 1, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Both kinds at every size from 1E-15 to 1E12.
std::vector<Case> constraint_sweep()
{
    std::vector<Case> cases;
    const struct {
        const char* name;
        double size;
    } sizes[] = {{"1Em15", 1e-15}, {"1Em12", 1e-12}, {"1Em9", 1e-9}, {"1", 1}, {"1E6", 1e6}, {"1E12", 1e12}};
    for (const auto& z : sizes)
        for (const bool equality : {true, false})
            cases.push_back({std::string(equality ? "Equality" : "Inequality") + "Of" + z.name, z.size, equality});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ConstraintSizes, ConstraintAsSmallAsTheParameters, ::testing::ValuesIn(constraint_sweep()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

} // namespace
} // namespace tarvona::velmor::test
