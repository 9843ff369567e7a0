// The equation solver of steady states and consistent DAE starts: systems
// with closed-form solutions under both Jacobian modes, the one-equation
// case with its dummy variable, the differential states held at their saved
// initial values, and the stops for a steady state that is not found and
// for a work array that is too short. A model of C++ functions stands in
// for the model language.
#include "support.hpp"

#include "ristal/estimation.hpp"
#include "ristal/steady_state.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvona::test {
namespace {

class SteadyState : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_run_records();
        fake_model().reset();
        model_language() = fake_model_language();
        SOLVER_OPTIONS.TOLC = 1e-12;
        SOLVER_OPTIONS.cons_maxit = 50;
        SOLVER_OPTIONS.ode_param1 = 1;
        ESTIMATION.FDSTEP = 1e-7;
        MODEL_EVALUATION.reset();
    }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};

    // NODE equations, all of them or the last NALG algebraic; variables
    // (parameters, states, t); functions: the right-hand sides f, initial
    // values (unused here), one fitting function.
    void model(int npar, int node, int nalg, std::vector<double> p,
               std::function<double(const double* p, const double* y, int i)> f,
               std::function<double(const double* p, const double* y, int i, int k)> dfdy)
    {
        auto& S = PROBLEM_SIZES;
        S.NPAR = S.NTOT = npar;
        S.NODE = node;
        S.NALG = nalg;
        S.NMEAS = 1;
        std::copy(p.begin(), p.end(), RUN_STATE.XCUR);
        auto& m = fake_model();
        m.fn = [=](const double* x, const bool* act, double* out) {
            for (int i = 1; i <= node; ++i)
                if (act[i - 1]) out[i - 1] = f(x, x + npar, i);
        };
        m.df = [=](const double* x, int i, int v) {
            return v > npar && v <= npar + node && i <= node ? dfdy(x, x + npar, i, v - npar) : 0.0;
        };
    }

    // EQUSLV with all of its work arrays.
    int solve(int n, const std::vector<double>& start, std::vector<double>& x, std::vector<double>& f)
    {
        x.assign(n + 1, -7.0); // one entry past the solution to see that it is left alone
        f.assign(n, 0.0);
        wa.assign(equslv_work_length(n), 0.0);
        int ifail = -99;
        EQUSLV(n, start.data(), x.data(), f.data(), ifail, wa.data(), int(wa.size()), kwa, 2155, act, 2015);
        return ifail;
    }

    std::vector<double> wa;
    int kwa[2155];
    bool act[2015];
};

// y1^2 + y2^2 = p1 and y1 = p2 y2 meet at y2 = sqrt(p1 / (1 + p2^2)). The
// solver's test of success bounds the residuals by the square root of the
// consistency tolerance (1e-12 here).
TEST_F(SteadyState, TwoEquationsWithAnalyticAndDifferenceJacobians)
{
    for (int jacobian_flag : {1, 0}) {
        SCOPED_TRACE(jacobian_flag);
        SOLVER_OPTIONS.ode_param1 = jacobian_flag;
        fake_model().gradient_calls = 0;
        model(
            2, 2, 2, {4, 1},
            [](const double* p, const double* y, int i) {
                return i == 1 ? y[0] * y[0] + y[1] * y[1] - p[0] : y[0] - p[1] * y[1];
            },
            [](const double* p, const double* y, int i, int k) {
                return i == 1 ? 2 * y[k - 1] : k == 1 ? 1.0 : -p[1];
            });
        std::vector<double> x, f;
        EXPECT_EQ(solve(2, {1, 0.5}, x, f), 0);
        EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(x[1], std::sqrt(2.0), 1e-6);
        EXPECT_EQ(x[2], -7.0);
        EXPECT_LT(std::fabs(f[0]) + std::fabs(f[1]), 1e-6);
        // The residuals returned are those at the solution returned.
        EXPECT_NEAR(f[0], x[0] * x[0] + x[1] * x[1] - 4, 1e-15);
        EXPECT_GT(PROBLEM_SIZES.NJAC, 0);
        if (jacobian_flag == 0) EXPECT_EQ(fake_model().gradient_calls, 0);
        else EXPECT_GT(fake_model().gradient_calls, 0);
    }
}

// One equation: the solver works with a second, inert variable, and the
// caller gets one component back.
TEST_F(SteadyState, OneEquationUsesADummyVariable)
{
    model(
        2, 1, 1, {3, 2}, [](const double* p, const double* y, int) { return p[0] - p[1] * y[0]; },
        [](const double* p, const double*, int, int) { return -p[1]; });
    std::vector<double> x, f;
    EXPECT_EQ(solve(1, {1}, x, f), 0);
    EXPECT_TRUE(EQUATION_SOLVER.dummy);
    EXPECT_NEAR(x[0], 1.5, 1e-10);
    EXPECT_EQ(x[1], -7.0);
    EXPECT_NEAR(f[0], 0, 1e-10);
}

// A DAE: the algebraic state is solved for, the differential one is held at
// the initial value saved at the start of the interval.
TEST_F(SteadyState, ConsistentStartHoldsTheDifferentialStates)
{
    model(
        1, 3, 2, {0.5},
        [](const double* p, const double* y, int i) {
            switch (i) {
            case 1: return -p[0] * y[0];
            case 2: return y[1] - y[0] * y[0];  // y2 = y1^2
            default: return y[2] - y[1] - y[0]; // y3 = y1^2 + y1
            }
        },
        [](const double*, const double* y, int i, int k) {
            if (i == 2) return k == 1 ? -2 * y[0] : k == 2 ? 1.0 : 0.0;
            if (i == 3) return k == 3 ? 1.0 : -1.0;
            return 0.0;
        });
    MODEL_EVALUATION.Y0SAVE[0] = 3;
    for (int jacobian_flag : {1, 0}) {
        SOLVER_OPTIONS.ode_param1 = jacobian_flag;
        std::vector<double> x, f;
        EXPECT_EQ(solve(2, {1, 1}, x, f), 0);
        EXPECT_NEAR(x[0], 9, 1e-6);
        EXPECT_NEAR(x[1], 12, 1e-6);
    }
}

TEST_F(SteadyState, WorkLengthFirstFailsAt345Equations)
{
    EXPECT_LE(equslv_work_length(344), 500000 - 344);
    EXPECT_GT(equslv_work_length(345), 500000 - 345);
}

// Runs fn in a child with the history file open on its unit; returns the
// console and leaves the history in dir.
RunResult with_history(const TempDir& dir, const std::function<void()>& fn)
{
    return run_function_in_child(dir, [&] {
        open_unit(HISTORY_UNIT, "t.his", "UNKNOWN");
        fn();
        stop("returned");
    });
}

// y^2 + 1 = 0 has no real root: the steady state is reported and the run
// stops, rather than going on with the last iterate.
TEST_F(SteadyState, SteadyStateNotFoundStopsTheRun)
{
    model(
        1, 1, 1, {1}, [](const double* p, const double* y, int) { return y[0] * y[0] + p[0]; },
        [](const double*, const double* y, int, int) { return 2 * y[0]; });
    TempDir dir;
    const auto r = with_history(dir, [&] {
        double y0 = 0.5, y = 0, f = 0;
        std::vector<double> w(equslv_work_length(1));
        steady_state(&y0, &y, &f, w.data(), int(w.size()), kwa, 2155, act, 2015);
    });
    EXPECT_EQ(r.console, "Stop RISTAL (error when computing steady state)\n");
    EXPECT_EQ(dir.read("t.his"), " *** ERROR: Steady state could not be computed!\n\n");
}

TEST_F(SteadyState, SteadyStateFoundGoesOn)
{
    model(
        2, 1, 1, {3, 2}, [](const double* p, const double* y, int) { return p[0] - p[1] * y[0]; },
        [](const double* p, const double*, int, int) { return -p[1]; });
    TempDir dir;
    const auto r = with_history(dir, [&] {
        double y0 = 1, y = 0, f = 0;
        std::vector<double> w(equslv_work_length(1));
        steady_state(&y0, &y, &f, w.data(), int(w.size()), kwa, 2155, act, 2015);
        if (std::fabs(y - 1.5) < 1e-10) stop("solved");
    });
    EXPECT_EQ(r.console, "solved\n");
    EXPECT_EQ(dir.read("t.his"), "");
}

TEST_F(SteadyState, WorkArrayOneShortStops)
{
    model(
        2, 2, 2, {3, 2}, [](const double* p, const double* y, int) { return p[0] - p[1] * y[0]; },
        [](const double* p, const double*, int, int) { return -p[1]; });
    TempDir dir;
    const auto r = with_history(dir, [&] {
        double y0[2] = {1, 1}, y[2], f[2];
        std::vector<double> w(equslv_work_length(2) - 1);
        int ifail = 0;
        EQUSLV(2, y0, y, f, ifail, w.data(), int(w.size()), kwa, 2155, act, 2015);
    });
    EXPECT_EQ(r.console, "Stop RISTAL (LWA3 too small)\n");
}

} // namespace
} // namespace tarvona::test
