// The four data-fitting front ends driven through reverse communication on
// fits with known solutions: least squares in closed form, the Rosenbrock
// residuals, constrained fits with active equalities and bounds, L1 location
// and line fits, maximum-norm location and the minimax line to e^x. Each
// checks the residual value its front end returns, the counters, and that
// the values handed back belong to the returned point, also after a failure.
#include "fitting_fixture.hpp"
#include "stats_fixture.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

using namespace fitting_test;
using tarvona::Mat;

namespace {

constexpr int history = 40;

class Fitting : public stats_test::InTempDir {};

// f_i = a + b t_i - y_i, the straight line through (t_i, y_i).
Problem line_fit(std::vector<double> t, std::vector<double> y, std::vector<double> x0)
{
    Problem p;
    p.L = static_cast<int>(t.size());
    p.N = 2;
    p.x0 = std::move(x0);
    p.xl = {-1e3, -1e3};
    p.xu = {1e3, 1e3};
    p.values = [t, y](const double* x, double* out) {
        for (std::size_t i = 0; i < t.size(); ++i) out[i] = x[0] + x[1] * t[i] - y[i];
    };
    p.jacobian = [t](const double*, Mat<double> J) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            J(static_cast<int>(i) + 1, 1) = 1.0;
            J(static_cast<int>(i) + 1, 2) = t[i];
        }
    };
    return p;
}

// f_i = x - y_i: the location problems.
Problem location_fit(std::vector<double> y, double x0)
{
    Problem p;
    p.L = static_cast<int>(y.size());
    p.N = 1;
    p.x0 = {x0};
    p.xl = {-1e3};
    p.xu = {1e3};
    p.values = [y](const double* x, double* out) {
        for (std::size_t i = 0; i < y.size(); ++i) out[i] = x[0] - y[i];
    };
    p.jacobian = [y](const double*, Mat<double> J) {
        for (std::size_t i = 0; i < y.size(); ++i) J(static_cast<int>(i) + 1, 1) = 1.0;
    };
    return p;
}

Problem rosenbrock()
{
    Problem p;
    p.L = 2;
    p.N = 2;
    p.x0 = {-1.2, 1.0};
    p.xl = {-10.0, -10.0};
    p.xu = {10.0, 10.0};
    p.values = [](const double* x, double* out) {
        out[0] = 10.0 * (x[1] - x[0] * x[0]);
        out[1] = 1.0 - x[0];
    };
    p.jacobian = [](const double* x, Mat<double> J) {
        J(1, 1) = -20.0 * x[0], J(1, 2) = 10.0;
        J(2, 1) = -1.0, J(2, 2) = 0.0;
    };
    return p;
}

double sum_of_squares(const Fit& fit)
{
    double s = 0.0;
    for (int i = 0; i < fit.p.L; ++i) s += fit.f[i] * fit.f[i];
    return s;
}

// The front end's residual: Σ f² (LESKAR), ½ Σ f² (GOSTEX), Σ |f|
// (MORLA1), max |f| (TEFRIN), at the values f.
double residual(Front fe, const std::vector<double>& f, int L)
{
    double s = 0.0;
    for (int i = 0; i < L; ++i) {
        switch (fe) {
        case Front::leskar: s += f[i] * f[i]; break;
        case Front::gostex: s += 0.5 * f[i] * f[i]; break;
        case Front::morla1: s += std::fabs(f[i]); break;
        case Front::tefrin: s = std::max(s, std::fabs(f[i])); break;
        }
    }
    return s;
}

void expect_counts(const Fit& fit)
{
    EXPECT_EQ(fit.kwa[0], 1 + fit.function_requests);
    EXPECT_EQ(fit.kwa[1], 1 + fit.derivative_requests);
}

} // namespace

// ---------------------------------------------------------------------------
// Least squares
// ---------------------------------------------------------------------------

TEST_F(Fitting, LinearLeastSquaresReachTheNormalEquationsSolution)
{
    const std::vector<double> t = {0, 1, 2, 3, 4, 5}, y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
    // Closed form: b = Σ (t - t̄)(y - ȳ) / Σ (t - t̄)², a = ȳ - b t̄.
    double tbar = 0, ybar = 0;
    for (std::size_t i = 0; i < t.size(); ++i) tbar += t[i] / 6, ybar += y[i] / 6;
    double sty = 0, stt = 0;
    for (std::size_t i = 0; i < t.size(); ++i) sty += (t[i] - tbar) * (y[i] - ybar), stt += (t[i] - tbar) * (t[i] - tbar);
    const double b = sty / stt, a = ybar - b * tbar;
    double rss = 0;
    for (std::size_t i = 0; i < t.size(); ++i) rss += (a + b * t[i] - y[i]) * (a + b * t[i] - y[i]);

    for (Front fe : {Front::leskar, Front::gostex}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, line_fit(t, y, {0.0, 0.0}));
        ASSERT_EQ(fit.solve(), 0);
        // The optimality test bounds a quantity quadratic in the last step,
        // so with ACC = 1e-12 the parameters are good to about √ACC while
        // the sum of squares is good to ACC.
        EXPECT_LT(std::fabs(fit.x[0] - a), 1e-6);
        EXPECT_LT(std::fabs(fit.x[1] - b), 1e-6);
        const double want = fe == Front::leskar ? rss : 0.5 * rss;
        EXPECT_LT(std::fabs(fit.res - want), 1e-10 * want) << fit.res;
        EXPECT_LT(values_error(fit), 1e-12);
        expect_counts(fit);
        // No bound is active.
        for (int k = 1; k <= 4; ++k) EXPECT_LT(std::fabs(fit.u[k - 1]), 1e-10) << k;
    }
}

TEST_F(Fitting, RosenbrockResidualsLeadFromTheClassicalStartToTheMinimum)
{
    for (Front fe : {Front::leskar, Front::gostex, Front::morla1, Front::tefrin}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, rosenbrock());
        fit.ressiz = fe == Front::tefrin ? 5.0 : 1.0;
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 1.0), 1e-5);
        EXPECT_LT(std::fabs(fit.x[1] - 1.0), 1e-5);
        EXPECT_LT(std::fabs(fit.res), 1e-8);
        EXPECT_LT(std::fabs(fit.res - residual(fe, fit.f, fit.p.L)), 1e-12);
        EXPECT_LT(values_error(fit), 1e-10);
        expect_counts(fit);
    }
}

TEST_F(Fitting, ConstrainedLeastSquaresStopOnTheCircleWithItsMultiplier)
{
    // f = (x1 - 2, x2 - 2) with x1² + x2² = 1: the point of the unit circle
    // nearest to (2, 2), where ∇(½ Σ f²) = U ∇g gives U = ½ - √2.
    Problem p;
    p.L = 2, p.N = 2, p.M = 1, p.ME = 1;
    p.x0 = {1.0, 0.0};
    p.xl = {-5.0, -5.0};
    p.xu = {5.0, 5.0};
    p.values = [](const double* x, double* out) {
        out[0] = x[0] - 2.0;
        out[1] = x[1] - 2.0;
        out[2] = x[0] * x[0] + x[1] * x[1] - 1.0;
    };
    p.jacobian = [](const double* x, Mat<double> J) {
        J(1, 1) = 1.0, J(1, 2) = 0.0;
        J(2, 1) = 0.0, J(2, 2) = 1.0;
        J(3, 1) = 2.0 * x[0], J(3, 2) = 2.0 * x[1];
    };
    const double s = std::sqrt(0.5), rss = 2.0 * (2.0 - s) * (2.0 - s);
    for (Front fe : {Front::leskar, Front::gostex}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, p);
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - s), 1e-7);
        EXPECT_LT(std::fabs(fit.x[1] - s), 1e-7);
        EXPECT_LT(std::fabs(fit.res - (fe == Front::leskar ? rss : 0.5 * rss)), 1e-9);
        EXPECT_LT(std::fabs(fit.u[0] - (0.5 - std::sqrt(2.0))), 1e-6) << fit.u[0];
        EXPECT_LT(std::fabs(fit.f[2]), 1e-9); // the constraint value returned
        EXPECT_LT(values_error(fit), 1e-10);
        expect_counts(fit);
    }
}

TEST_F(Fitting, ActiveEqualityAndBoundGetTheirMultipliersInTheFramesOrder)
{
    // f = (x1 - 3, x2 - 1) on x1 + x2 = 2 with x2 >= 0.5 and x1 >= 0:
    // solution (1.5, 0.5); ∇(½ Σ f²) = (-1.5, -0.5) = U1 (1, 1) + U(lower x2) e2.
    Problem p;
    p.L = 2, p.N = 2, p.M = 2, p.ME = 1;
    p.x0 = {0.0, 3.0};
    p.xl = {-10.0, 0.5};
    p.xu = {10.0, 10.0};
    p.values = [](const double* x, double* out) {
        out[0] = x[0] - 3.0;
        out[1] = x[1] - 1.0;
        out[2] = x[0] + x[1] - 2.0;
        out[3] = x[0];
    };
    p.jacobian = [](const double*, Mat<double> J) {
        J(1, 1) = 1.0, J(1, 2) = 0.0;
        J(2, 1) = 0.0, J(2, 2) = 1.0;
        J(3, 1) = 1.0, J(3, 2) = 1.0;
        J(4, 1) = 1.0, J(4, 2) = 0.0;
    };
    for (Front fe : {Front::leskar, Front::gostex}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, p);
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 1.5), 1e-8);
        EXPECT_LT(std::fabs(fit.x[1] - 0.5), 1e-8);
        EXPECT_LT(std::fabs(fit.res - (fe == Front::leskar ? 2.5 : 1.25)), 1e-9);
        // U: constraints 1..M, lower bounds M+1..M+N, upper bounds M+N+1..M+2N.
        const double want[] = {-1.5, 0.0, 0.0, 1.0, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) EXPECT_LT(std::fabs(fit.u[k] - want[k]), 1e-7) << "U(" << k + 1 << ")";
        EXPECT_LT(std::fabs(fit.f[2]), 1e-10);
        EXPECT_LT(std::fabs(fit.f[3] - 1.5), 1e-8);
        expect_counts(fit);
    }
}

// ---------------------------------------------------------------------------
// L1 and maximum norm
// ---------------------------------------------------------------------------

TEST_F(Fitting, L1LocationIsTheMedianWhateverTheStartOfTheSplitVariables)
{
    // y = 1, 2, 4, 7, 20: median 4, Σ |4 - y| = 24.
    for (double ressiz : {-1.0, 0.0, 2.0}) {
        SCOPED_TRACE(ressiz);
        Fit fit(Front::morla1, location_fit({1, 2, 4, 7, 20}, 15.0));
        fit.ressiz = ressiz;
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 4.0), 1e-8);
        EXPECT_LT(std::fabs(fit.res - 24.0), 1e-8);
        EXPECT_LT(std::fabs(fit.res - residual(Front::morla1, fit.f, fit.p.L)), 1e-12);
        EXPECT_LT(values_error(fit), 1e-10);
        expect_counts(fit);
    }
}

TEST_F(Fitting, L1LineIgnoresTheOutlier)
{
    // Five points on y = 1 + 2t and one at t = 5 far off (30 instead of 11):
    // Σ |α + βt_i| > α + 5β for t = 0..4 and (α, β) ≠ 0 makes (1, 2) the
    // unique L1 line, with residual 19.
    Fit fit(Front::morla1, line_fit({0, 1, 2, 3, 4, 5}, {1, 3, 5, 7, 9, 30}, {0.0, 0.0}));
    fit.ressiz = -1.0;
    ASSERT_EQ(fit.solve(), 0);
    EXPECT_LT(std::fabs(fit.x[0] - 1.0), 1e-7);
    EXPECT_LT(std::fabs(fit.x[1] - 2.0), 1e-7);
    EXPECT_LT(std::fabs(fit.res - 19.0), 1e-7);
    EXPECT_LT(values_error(fit), 1e-10);
    expect_counts(fit);
}

TEST_F(Fitting, MaximumNormLocationIsTheMidrange)
{
    // y = 1, 2, 4, 7, 20: midrange 10.5 at distance 9.5 from both ends.
    for (double t0 : {0.0, 30.0}) {
        SCOPED_TRACE(t0);
        Fit fit(Front::tefrin, location_fit({1, 2, 4, 7, 20}, 3.0));
        fit.ressiz = t0;
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 10.5), 1e-8);
        EXPECT_LT(std::fabs(fit.res - 9.5), 1e-8);
        EXPECT_LT(std::fabs(fit.res - residual(Front::tefrin, fit.f, fit.p.L)), 1e-8);
        EXPECT_LT(values_error(fit), 1e-10);
        expect_counts(fit);
    }
}

TEST_F(Fitting, MinimaxLineToTheExponentialHasTheChebyshevError)
{
    // The best uniform line a + b t to e^t on [0, 1] equioscillates at 0,
    // ξ = ln(e - 1) and 1: b = e - 1, a = (e - bξ)/2, error 1 - a =
    // 0.1059334... With ξ among the points the discrete fit is the same.
    std::vector<double> t, y;
    const double e = std::exp(1.0), xi = std::log(e - 1.0);
    for (int k = 0; k <= 20; ++k) t.push_back(k / 20.0);
    t.push_back(xi);
    for (double tk : t) y.push_back(std::exp(tk));
    Fit fit(Front::tefrin, line_fit(t, y, {1.0, 1.0}));
    fit.ressiz = 1.0;
    ASSERT_EQ(fit.solve(), 0);
    const double b = e - 1.0, a = (e - b * xi) / 2.0;
    EXPECT_LT(std::fabs(fit.x[0] - a), 1e-8);
    EXPECT_LT(std::fabs(fit.x[1] - b), 1e-8);
    EXPECT_LT(std::fabs(fit.res - (1.0 - a)), 1e-9);
    EXPECT_LT(std::fabs(fit.res - 0.1059334), 1e-7);
    EXPECT_LT(values_error(fit), 1e-10);
    expect_counts(fit);
}

TEST_F(Fitting, L1AndMaximumNormKeepAnActiveEquality)
{
    // f = (x1 - 3, 2(x2 - 1)) on x1 + x2 = 2. L1: |1 + x2| + 2|x2 - 1| is
    // least at x2 = 1, value 2. Maximum norm: max(|1 + x2|, 2|x2 - 1|) is
    // least where 1 + x2 = 2(1 - x2), x2 = 1/3, value 4/3.
    Problem p;
    p.L = 2, p.N = 2, p.M = 1, p.ME = 1;
    p.x0 = {0.0, 0.0};
    p.xl = {-10.0, -10.0};
    p.xu = {10.0, 10.0};
    p.values = [](const double* x, double* out) {
        out[0] = x[0] - 3.0;
        out[1] = 2.0 * (x[1] - 1.0);
        out[2] = x[0] + x[1] - 2.0;
    };
    p.jacobian = [](const double*, Mat<double> J) {
        J(1, 1) = 1.0, J(1, 2) = 0.0;
        J(2, 1) = 0.0, J(2, 2) = 2.0;
        J(3, 1) = 1.0, J(3, 2) = 1.0;
    };
    {
        Fit fit(Front::morla1, p);
        fit.ressiz = 0.0;
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 1.0), 1e-8);
        EXPECT_LT(std::fabs(fit.x[1] - 1.0), 1e-8);
        EXPECT_LT(std::fabs(fit.res - 2.0), 1e-8);
        EXPECT_LT(std::fabs(fit.f[2]), 1e-10);
        expect_counts(fit);
    }
    {
        Fit fit(Front::tefrin, p);
        fit.ressiz = 0.0;
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(std::fabs(fit.x[0] - 5.0 / 3.0), 1e-8);
        EXPECT_LT(std::fabs(fit.x[1] - 1.0 / 3.0), 1e-8);
        EXPECT_LT(std::fabs(fit.res - 4.0 / 3.0), 1e-8);
        EXPECT_LT(std::fabs(fit.f[2]), 1e-10);
        expect_counts(fit);
    }
}

TEST_F(Fitting, MaximumNormWithWeightsNear1E20TakesNoRootOfARoundingError)
{
    // A weighted line a + b t in the maximum norm inside the disc
    // (a - c)^2 + (b - 1)^2 <= r, with weights from 5.1E19 to 8.6E21. The
    // quasi-Newton matrix grows to about 1E44, so the curvature d'Bd that
    // weighs the additional variable of the extended subproblem comes out
    // at about -7E43 by rounding. It stands for zero: no invalid operation.
    const std::vector<double> t = {0, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3, 5.0 / 6};
    const std::vector<double> y = {0.99482383655525042, 1.1453954235417054, 1.4024391249327419,
                                   1.5803980310432668,  1.8676957763574658, 2.3292819423984237};
    const std::vector<double> w = {8.6254676032552488e+21, 5.8284952077727523e+19, 1.4092872145087918e+21,
                                   5.1194480621992083e+19, 3.8103597116944653e+20, 2.9326676817029549e+20};
    const double c = 1.0356840081660712, r = 0.18218397579465573;
    Problem p = line_fit(t, y, {0.85873947874661982, 1.41609795320464});
    p.M = 1;
    const auto line = p.values;
    const auto line_jacobian = p.jacobian;
    p.values = [=](const double* x, double* out) {
        line(x, out);
        for (int i = 0; i < 6; ++i) out[i] *= w[static_cast<std::size_t>(i)];
        out[6] = r - (x[0] - c) * (x[0] - c) - (x[1] - 1) * (x[1] - 1);
    };
    p.jacobian = [=](const double* x, Mat<double> J) {
        line_jacobian(x, J);
        for (int i = 1; i <= 6; ++i)
            for (int k = 1; k <= 2; ++k) J(i, k) *= w[static_cast<std::size_t>(i - 1)];
        J(7, 1) = -2 * (x[0] - c);
        J(7, 2) = -2 * (x[1] - 1);
    };
    Fit fit(Front::tefrin, p);
    std::feclearexcept(FE_ALL_EXCEPT);
    fit.solve();
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    EXPECT_TRUE(std::isfinite(fit.x[0]) && std::isfinite(fit.x[1]));
    EXPECT_TRUE(fit.f[6] > -1e-6) << fit.f[6]; // the returned point lies in the disc
    EXPECT_LT(values_error(fit), 1e-12 * 1e22);   // values of that point, to rounding
}

// ---------------------------------------------------------------------------
// Failures, the returned point and the report
// ---------------------------------------------------------------------------

TEST_F(Fitting, AfterAFailureTheValuesAndResidualBelongToTheReturnedPoint)
{
    // Stopped by the iteration limit, the solver returns its best feasible
    // iterate, which need not be the point last evaluated.
    const std::vector<double> t = {0, 1, 2, 3, 4, 5}, y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
    for (Front fe : {Front::leskar, Front::gostex, Front::morla1, Front::tefrin}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, line_fit(t, y, {0.0, 0.0}));
        fit.ressiz = fe == Front::tefrin ? 20.0 : 1.0;
        fit.maxit = 3;
        fit.iprint = 1;
        ASSERT_TRUE(tarvona::open_unit(history, "fail.his", "REPLACE"));
        ASSERT_EQ(fit.solve(), 1);
        const std::string report = final_report(unit_text(history));
        std::vector<double> fresh(static_cast<std::size_t>(fit.p.L));
        fit.p.values(fit.x.data(), fresh.data());
        if (fe != Front::gostex) {
            EXPECT_LT(values_error(fit), 1e-12);
        }
        const double want = residual(fe, fresh, fit.p.L);
        if (fe != Front::tefrin) {
            EXPECT_LT(std::fabs(fit.res - want), 1e-12 * (1 + want)) << fit.res << " " << want;
        }
        if (fe == Front::leskar || fe == Front::gostex) {
            EXPECT_NE(fit.last_evaluated[0], fit.x[0]) << "the case should return an earlier point";
        }
        const std::string error_line = std::string("*** ERROR (") + front_name(fe) + "):";
        EXPECT_NE(report.find(error_line), std::string::npos) << report;
    }
}

TEST_F(Fitting, LeskarStartsItsResidualVariablesOnTheFitWhenTheStartIsFeasible)
{
    // M = 0: feasible when RESSIZ <= √ACC; z = f there, else z = 0. With
    // MAXIT = 1 the solver stops before its first step.
    for (double ressiz : {1e-7, 1e-5}) {
        SCOPED_TRACE(ressiz);
        Fit fit(Front::leskar, line_fit({1, 2, 3}, {1, 0.5, 2.25}, {0.5, 0.25}));
        fit.acc = 1e-12;
        fit.ressiz = ressiz;
        fit.maxit = 1;
        ASSERT_EQ(fit.solve(), 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fit.x[2 + i], ressiz < 1e-6 ? fit.f[i] : 0.0) << i;
        // The added columns of FJAC: -1 for z_i in row i.
        for (int i = 1; i <= 3; ++i)
            for (int k = 1; k <= 3; ++k) EXPECT_EQ(fit.J(i, 2 + k), i == k ? -1.0 : 0.0);
        EXPECT_EQ(fit.res, sum_of_squares(fit));
    }
}

TEST_F(Fitting, Morla1PassesMinusThreeToTheSolverWhichEndsTheFit)
{
    Fit fit(Front::morla1, location_fit({1, 2, 4}, 0.0));
    fit.iprint = 1;
    ASSERT_TRUE(tarvona::open_unit(history, "m3.his", "REPLACE"));
    fit.evaluate_values();
    fit.evaluate_jacobian();
    fit.call();
    ASSERT_EQ(fit.ifail, -1);
    fit.ifail = -3;
    fit.call();
    EXPECT_EQ(fit.ifail, 9);
    // The solver rejected the answer, and the front end's final step ran.
    EXPECT_NE(final_report(unit_text(history)).find("*** ERROR (MORLA1):             IFAIL =    9"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Golden final reports: a run stopped by MAXIT = 1 returns the start point,
// so every value in the report is known.
// ---------------------------------------------------------------------------

namespace {

// t = 1..5 and y chosen so that f = a + b t - y = (-0.25, 0.5, -1, 2.5, -1.25)
// at (a, b) = (0.5, 0.25); one inequality a - b >= 0, value 0.25.
Problem golden_fit()
{
    Problem p = line_fit({1, 2, 3, 4, 5}, {1, 0.5, 2.25, -1, 3}, {0.5, 0.25});
    p.M = 1;
    p.ME = 0;
    auto values = p.values;
    auto jacobian = p.jacobian;
    p.values = [values](const double* x, double* out) {
        values(x, out);
        out[5] = x[0] - x[1];
    };
    p.jacobian = [jacobian](const double* x, Mat<double> J) {
        jacobian(x, J);
        J(6, 1) = 1.0, J(6, 2) = -1.0;
    };
    return p;
}

} // namespace

TEST_F(Fitting, FinalReportsMatchTheirGoldenFiles)
{
    for (Front fe : {Front::leskar, Front::morla1, Front::tefrin, Front::gostex}) {
        SCOPED_TRACE(front_name(fe));
        Fit fit(fe, golden_fit());
        fit.ressiz = fe == Front::tefrin ? 2.5 : 1.0;
        fit.maxit = 1;
        fit.iprint = 1;
        ASSERT_TRUE(tarvona::open_unit(history, "golden.his", "REPLACE"));
        ASSERT_EQ(fit.solve(), 1);
        std::string name = front_name(fe);
        for (char& c : name) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(final_report(unit_text(history)), stats_test::golden(name + "_report.txt"));
    }
}

TEST_F(Fitting, LongVectorsAreLeftOutOfTheReport)
{
    // Fitting values are printed for at most 1000 (LESKAR) or 500 (MORLA1,
    // TEFRIN) functions; without constraints there are no constraint blocks.
    struct Case {
        Front fe;
        int L;
        bool values_shown;
    };
    const Case cases[] = {{Front::leskar, 1000, true}, {Front::leskar, 1001, false}, {Front::morla1, 500, true},
                          {Front::morla1, 501, false}, {Front::tefrin, 501, false}, {Front::gostex, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(front_name(c.fe)) + " L = " + std::to_string(c.L));
        std::vector<double> y(static_cast<std::size_t>(c.L));
        for (int i = 0; i < c.L; ++i) y[static_cast<std::size_t>(i)] = i % 7;
        Fit fit(c.fe, location_fit(y, 3.0));
        fit.ressiz = 10.0;
        fit.maxit = 1;
        fit.iprint = 1;
        ASSERT_TRUE(tarvona::open_unit(history, "long.his", "REPLACE"));
        ASSERT_EQ(fit.solve(), 1);
        const std::string report = final_report(unit_text(history));
        EXPECT_EQ(report.find("Function values:") != std::string::npos, c.values_shown);
        EXPECT_NE(report.find("X =\n           0.30000000D+01\n"), std::string::npos);
        EXPECT_EQ(report.find("Constraint values:"), std::string::npos);
        // Multipliers: LESKAR prints those of the constraints only, the
        // others the M + 2N of constraints and bounds (here 2, all 0).
        const auto multipliers = report.find("U =\n           0.00000000D+00  0.00000000D+00\n");
        EXPECT_EQ(multipliers == std::string::npos, c.fe == Front::leskar) << report;
    }
}
