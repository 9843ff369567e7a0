// Splines and interpolation tables: SPLNES against cubic polynomials and the
// clamped end conditions, and the CONINT, LININT and SPLINE lookups with
// their extrapolation and derivatives.
#include "lumek/lumek.hpp"
#include "runtime/process.hpp"
#include "tests/lumek/eval_model_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvona;
using testing_model::EvalModel;
using testing_model::Result;

namespace {

bool close(double got, double want, double tol)
{
    return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}
#define EXPECT_CLOSE(got, want, tol) EXPECT_TRUE(close((got), (want), (tol))) << #got " = " << (got) << ", want " << (want)

double cubic(double x) { return 1.0 - 2.0 * x + 0.5 * x * x + 0.25 * x * x * x; }
double cubic1(double x) { return -2.0 + x + 0.75 * x * x; }
double cubic2(double x) { return 1.0 + 1.5 * x; }

std::vector<std::pair<double, double>> cubic_knots(const std::vector<double>& xs)
{
    std::vector<std::pair<double, double>> k;
    for (double x : xs) k.emplace_back(x, cubic(x));
    return k;
}

// A model F = LOOKUP(X) for one table or spline, in derivative mode 2.
struct Lookup {
    EvalModel m{2};
    int record = 0;
    Lookup(int opcode, const std::vector<double>& pairs, const std::vector<std::pair<double, double>>& knots = {},
           bool close_spline = true)
    {
        const int x = m.scalar_var();
        const int two = m.real(2.0);
        record = opcode == op::SPLINE ? m.spline(knots, close_spline) : m.table(pairs);
        const int f = m.model_function(), g = m.model_function();
        m.define(f, {op::PUSH_VAR, x, opcode, record, m.cell()});
        // G = LOOKUP(2*X): the lookup's factors apply to the argument's derivatives.
        m.define(g, {op::PUSH_RNUM, two, op::PUSH_VAR, x, op::MUL, opcode, record, m.cell()});
        m.finish();
    }
    Result at(double x) { return m.hes({x}); }
    double slot(int knot, int s)
    {
        return m.wa[m.OFFS(kind::REAL_POOL) + m.field(kind::REAL_DATA, record, 4) - 1 + 5 * (knot - 1) + s - 1];
    }
};

TEST(Spline, FewerThanFourKnotsAreRefused)
{
    std::vector<double> data = {0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 4, 0, 0, 0};
    const std::vector<double> before = data;
    int ierr = 0, iline = 12;
    SPLNES(data.data(), 2, ierr, iline);
    EXPECT_EQ(ierr, 66);
    EXPECT_EQ(iline, 11);
    EXPECT_EQ(data, before);
}

TEST(Spline, CoefficientsThatOverflowAreRefused)
{
    struct Case {
        const char* what;
        std::vector<double> x, y;
    } cases[] = {
        {"knots at the ends of the double range", {-1e308, -5e307, 5e307, 1e308}, {1, 2, 3, 4}},
        {"subnormal knot spacing", {0, 1e-320, 2e-320, 3e-320, 4e-320}, {0, 1, 2, 3, 5}},
        {"huge values between ordinary knots", {0, 1, 2, 3, 4}, {0, 1e308, -1e308, 1e308, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> data;
        for (std::size_t j = 0; j < c.x.size(); ++j) data.insert(data.end(), {c.x[j], c.y[j], 0.0, 0.0, 0.0});
        int ierr = 0, iline = 12;
        SPLNES(data.data(), static_cast<int>(c.x.size()) - 1, ierr, iline);
        EXPECT_EQ(ierr, 66) << c.what;
        EXPECT_EQ(iline, 11) << c.what;
    }
    // With the programs' floating-point traps on, the overflow is still an
    // error code and not a trap.
    {
        std::vector<double> data = {-1e308, 1, 0, 0, 0, -5e307, 2, 0, 0, 0, 5e307, 3, 0, 0, 0, 1e308, 4, 0, 0, 0};
        int ierr = 0, iline = 12;
        enable_fp_traps();
        SPLNES(data.data(), 3, ierr, iline);
        disable_fp_traps();
        EXPECT_EQ(ierr, 66);
    }
    // Ordinary knots far from the origin still give their coefficients.
    std::vector<double> data;
    for (double x : {1e6, 1e6 + 1, 1e6 + 2, 1e6 + 3, 1e6 + 4}) data.insert(data.end(), {x, 2.0 * x, 0.0, 0.0, 0.0});
    int ierr = 0, iline = 12;
    SPLNES(data.data(), 4, ierr, iline);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(iline, 12);
}

TEST(Spline, FourKnotsReproduceTheirCubicEverywhere)
{
    Lookup s(op::SPLINE, {}, cubic_knots({-1.0, 0.5, 1.0, 3.0}));
    for (double x : {-4.0, -1.0, 0.0, 0.75, 2.0, 3.0, 7.5}) {
        SCOPED_TRACE(x);
        Result r = s.at(x);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_CLOSE(r.f[0], cubic(x), 1e-13);
        EXPECT_CLOSE(r.grad(1, 1), cubic1(x), 1e-13);
        EXPECT_CLOSE(r.hess(1, 1, 1), cubic2(x), 1e-13);
        EXPECT_CLOSE(r.f[1], cubic(2 * x), 1e-13);
        EXPECT_CLOSE(r.grad(2, 1), 2 * cubic1(2 * x), 1e-13);
        EXPECT_CLOSE(r.hess(2, 1, 1), 4 * cubic2(2 * x), 1e-13);
    }
}

TEST(Spline, ManyKnotsInterpolateWithClampedEnds)
{
    const std::vector<double> xs = {0.0, 0.4, 1.0, 1.5, 2.5, 2.75, 3.5, 5.0};
    const int K = static_cast<int>(xs.size());
    Lookup s(op::SPLINE, {}, cubic_knots(xs));
    // Below the fourth knot the cubic through the first four is exact.
    for (double x : {-2.0, 0.2, 1.2, 1.4999}) {
        Result r = s.at(x);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_CLOSE(r.f[0], cubic(x), 1e-12);
        EXPECT_CLOSE(r.grad(1, 1), cubic1(x), 1e-12);
    }
    // Every knot from the fourth on is interpolated.
    for (int j = 4; j <= K; ++j) {
        Result r = s.at(xs[j - 1]);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_CLOSE(r.f[0], cubic(xs[j - 1]), 1e-12) << "knot " << j;
    }
    // Clamped ends: the slope at knot 4 is the cubic's (from both sides), the
    // slope at the last knot is 0.
    const double eps = 1e-9;
    EXPECT_CLOSE(s.at(xs[3]).grad(1, 1), cubic1(xs[3]), 1e-12);
    EXPECT_CLOSE(s.at(xs[3] - eps).grad(1, 1), cubic1(xs[3]), 1e-7);
    EXPECT_TRUE(std::fabs(s.at(xs[K - 1]).grad(1, 1)) < 1e-12);
    // Continuous second derivative at the interior knots 5 .. K-1.
    for (int j = 5; j <= K - 1; ++j) {
        const double left = s.at(xs[j - 1] - eps).hess(1, 1, 1), right = s.at(xs[j - 1]).hess(1, 1, 1);
        EXPECT_CLOSE(left, right, 1e-6) << "knot " << j;
    }
    // The records as they are left: knot K holds (x, y, 0, M, M); the first
    // record's y is replaced by the cubic's constant term.
    EXPECT_EQ(s.slot(K, 3), 0.0);
    EXPECT_EQ(s.slot(K, 4), s.slot(K, 5));
    EXPECT_CLOSE(s.slot(1, 2), 1.0, 1e-13);
    EXPECT_EQ(s.slot(2, 2), cubic(xs[1]));
    // Beyond the last knot the last piece is extrapolated.
    const double h = xs[K - 1] - xs[K - 2], t = 6.0 - xs[K - 2];
    const double a = s.slot(K - 1, 2), b = s.slot(K - 1, 3), c = s.slot(K - 1, 4), d = s.slot(K - 1, 5);
    EXPECT_CLOSE(s.at(6.0).f[0], a + b * t + c * t * t + d * t * t * t, 1e-13);
    EXPECT_CLOSE(a + b * h + c * h * h + d * h * h * h, cubic(xs[K - 1]), 1e-12);
}

TEST(Spline, SecondDerivativesMatchTheClampedSystemSolvedByHand)
{
    // Knots 4..6 on spacing 1 with y = 0, 1, 0, after a cubic through knots
    // 1..4 that is 0 (slope 0 at x_4): the clamped system 2M4 + M5 = 6,
    // M4/2 + 2M5 + M6/2 = -6, M5 + 2M6 = 6 gives M4 = M6 = 6, M5 = -6.
    Lookup s(op::SPLINE, {}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 0}});
    EXPECT_CLOSE(s.slot(4, 4), 6.0 / 2, 1e-14);
    EXPECT_CLOSE(s.slot(5, 4), -6.0 / 2, 1e-14);
    EXPECT_CLOSE(s.slot(6, 5), 6.0, 1e-14);
    EXPECT_CLOSE(s.at(3.25).hess(1, 1, 1), 0.75 * 6.0 + 0.25 * -6.0, 1e-14);
    EXPECT_CLOSE(s.at(4.0).f[0], 1.0, 1e-14);
    EXPECT_CLOSE(s.at(3.0).grad(1, 1), 0.0, 1e-14);
}

TEST(Spline, ALookupInASplineOfFewerThanFourKnotsIsAnError)
{
    // An unclosed spline of three knots (a compile-time expression can reach
    // it before SPLNES refuses it): no read beyond its twelve reals.
    Lookup s(op::SPLINE, {}, {{0, 0}, {1, 1}, {2, 4}}, false);
    EXPECT_EQ(s.at(1.5).ierr, 66);
}

TEST(Table, ConintSteps)
{
    Lookup t(op::CONINT, {1, 10, 2, 20, 4, 40});
    struct Case {
        double x, f;
    };
    for (Case c : {Case{0.5, 0}, Case{1, 10}, Case{1.5, 10}, Case{3.9, 20}, Case{4, 40}, Case{9, 40}}) {
        Result r = t.at(c.x);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.f[0], c.f) << c.x;
        EXPECT_EQ(r.grad(1, 1), 0.0);
        EXPECT_EQ(r.hess(1, 1, 1), 0.0);
        EXPECT_EQ(r.grad(2, 1), 0.0); // whatever the argument's gradient
    }
}

TEST(Table, LinintInterpolatesAndHoldsItsEnds)
{
    Lookup t(op::LININT, {1, 10, 2, 20, 4, 40});
    struct Case {
        double x, f, slope;
    };
    for (Case c : {Case{0.5, 10, 0}, Case{1, 10, 10}, Case{1.25, 12.5, 10}, Case{3, 30, 10}, Case{4, 40, 0},
                   Case{9, 40, 0}}) {
        Result r = t.at(c.x);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.f[0], c.f) << c.x;
        EXPECT_EQ(r.grad(1, 1), c.slope) << c.x;
        EXPECT_EQ(r.hess(1, 1, 1), 0.0);
    }
    Result r = t.at(1.5); // G = LININT(2*X) at 3
    EXPECT_EQ(r.f[1], 30.0);
    EXPECT_EQ(r.grad(2, 1), 20.0);
}

TEST(Table, EmptyTablesGiveZero)
{
    for (int opcode : {op::CONINT, op::LININT}) {
        Lookup t(opcode, {});
        Result r = t.at(3.0);
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.f[0], 0.0);
        EXPECT_EQ(r.grad(1, 1), 0.0);
    }
}

TEST(Table, UnorderedDataUseTheFirstMatchingInterval)
{
    Lookup t(op::LININT, {1, 10, 5, 50, 3, 30});
    Result r = t.at(2.0);
    EXPECT_EQ(r.f[0], 20.0);
    EXPECT_EQ(r.grad(1, 1), 10.0);
    // Only a NaN argument matches no test at all: it stays NaN.
    r = t.at(NAN);
    EXPECT_TRUE(std::isnan(r.f[0]));
}

} // namespace
