// The integrator with internal numerical differentiation: states and
// sensitivities against closed forms, sensitivities against central
// differences of the integrated states, and its status codes. A model of C++
// functions stands in for the model language.
#include "support.hpp"

#include "ristal/inddir.hpp"
#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvona::test {
namespace {

class Inddir : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_run_records();
        fake_model().reset();
        model_language() = fake_model_language();
        SOLVER_OPTIONS.T0 = 0;
    }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};

    // y' = -k (y - c), y(T0) = y0 with P = (k, y0): one state, variables
    // (k, y0, y, t); functions: the right-hand side, the initial value, y.
    static void decay(double c = 0)
    {
        auto& S = PROBLEM_SIZES;
        S.NPAR = S.NTOT = 2;
        S.NODE = 1;
        S.NMEAS = 1;
        auto& m = fake_model();
        m.fn = [c](const double* x, const bool* act, double* f) {
            if (act[0]) f[0] = -x[0] * (x[2] - c);
            if (act[1]) f[1] = x[1];
            if (act[2]) f[2] = x[2];
        };
        m.df = [c](const double* x, int i, int v) {
            if (i == 1) return v == 1 ? -(x[2] - c) : v == 3 ? -x[0] : 0.0;
            if (i == 2) return v == 2 ? 1.0 : 0.0;
            return v == 3 ? 1.0 : 0.0;
        };
    }

    // A -> B -> C: y1' = -k1 y1, y2' = k1 y1 - k2 y2, y(T0) = (a, 0) with
    // P = (k1, k2, a); variables (k1, k2, a, y1, y2, t).
    static void chain()
    {
        auto& S = PROBLEM_SIZES;
        S.NPAR = S.NTOT = 3;
        S.NODE = 2;
        S.NMEAS = 1;
        auto& m = fake_model();
        m.fn = [](const double* x, const bool* act, double* f) {
            const double k1 = x[0], k2 = x[1], a = x[2], y1 = x[3], y2 = x[4];
            const double v[5] = {-k1 * y1, k1 * y1 - k2 * y2, a, 0, y2};
            for (int i = 0; i < 5; ++i)
                if (act[i]) f[i] = v[i];
        };
        m.df = [](const double* x, int i, int v) {
            const double k1 = x[0], k2 = x[1], y1 = x[3], y2 = x[4];
            const double d[5][6] = {{-y1, 0, 0, -k1, 0, 0}, {y1, -y2, 0, k1, -k2, 0}, {0, 0, 1, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 1, 0}};
            return d[i - 1][v - 1];
        };
    }

    // The chain's closed-form states at t.
    static void chain_exact(const double* p, double t, double* y)
    {
        const double k1 = p[0], k2 = p[1], a = p[2];
        y[0] = a * std::exp(-k1 * t);
        y[1] = a * k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
    }

    // Integrates from T0 over the output times; after each, the states go to
    // ys and (with sensitivities) S to ss. Every call must succeed.
    void integrate(const double* p, const std::vector<double>& times, double rtol, double atol, bool sens,
                   std::vector<double>& ys, std::vector<double>& ss)
    {
        const int n = PROBLEM_SIZES.NODE, np = PROBLEM_SIZES.NTOT;
        std::vector<double> wk(inddir_work_length(n, np, sens));
        std::vector<double> y(n), s(n * np);
        double t = SOLVER_OPTIONS.T0;
        int f = 2;
        SYSFUN(np, MAXPAR, n, MAXODE, 1, MAXMEA, 0, MAXRES, p, y.data(), t, 0, nullptr, y.data(), nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, f);
        ys.clear();
        ss.clear();
        grown = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            int flag = sens ? (i == 0 ? 1 : 2) : 3;
            INDDIR(np, n, t, times[i], p, y.data(), rtol, atol, s.data(), flag, wk.data(), int(wk.size()));
            ASSERT_LE(flag, 2) << "at output " << i;
            ASSERT_EQ(t, times[i]);
            grown += INDDIR_STATE.NGROW;
            ys.insert(ys.end(), y.begin(), y.end());
            ss.insert(ss.end(), s.begin(), s.end());
        }
    }

    int grown = 0; // steps of the last integrate() that grew a thousandfold
};

std::vector<double> output_times(int n, double dt)
{
    std::vector<double> t;
    for (int i = 1; i <= n; ++i) t.push_back(dt * i);
    return t;
}

TEST_F(Inddir, DecaySensitivitiesMatchTheClosedForm)
{
    decay();
    const double k = 0.7, y0 = 2, p[2] = {k, y0};
    const auto times = output_times(20, 0.5);
    std::vector<double> ys, ss;
    integrate(p, times, 1e-8, 1e-10, true, ys, ss);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = times[i], e = std::exp(-k * t);
        EXPECT_NEAR(ys[i], y0 * e, 1e-8) << t;
        EXPECT_NEAR(ss[2 * i], -t * y0 * e, 1e-7) << t; // dy/dk
        EXPECT_NEAR(ss[2 * i + 1], e, 1e-7) << t;       // dy/dy0
    }
}

TEST_F(Inddir, IntegratesBackwards)
{
    decay();
    SOLVER_OPTIONS.T0 = 3;
    const double k = 0.5, y0 = 1, p[2] = {k, y0};
    std::vector<double> ys, ss;
    integrate(p, {2.0, 0.0}, 1e-8, 1e-10, true, ys, ss);
    const double e = std::exp(k * 3);
    EXPECT_NEAR(ys[1], y0 * e, 1e-7);
    EXPECT_NEAR(ss[2], 3 * y0 * e, 1e-6); // d/dk of y0 exp(-k (0 - 3))
    EXPECT_NEAR(ss[3], e, 1e-7);
}

// Over long output intervals towards an equilibrium the error estimates get
// small enough for the thousandfold step growth, which jumps from a factor
// of 5 just above its threshold: the sensitivities still agree with central
// differences of the states to the tolerance.
TEST_F(Inddir, ThousandfoldGrowthKeepsSensitivitiesConsistent)
{
    decay(1);
    const double tol = 1e-8, p[2] = {0.3, 2};
    const auto times = output_times(30, 1.0);
    std::vector<double> ys, ss, yp, ym, unused;
    integrate(p, times, tol, tol, true, ys, ss);
    EXPECT_GT(grown, 0);
    const double h = 1e-5 * p[0];
    double q[2] = {p[0] + h, p[1]};
    integrate(q, times, tol, tol, false, yp, unused);
    q[0] = p[0] - h;
    integrate(q, times, tol, tol, false, ym, unused);
    for (std::size_t t = 0; t < times.size(); ++t) {
        EXPECT_NEAR((yp[t] - ym[t]) / (2 * h), ss[2 * t], 3 * tol) << times[t];
        EXPECT_NEAR(ss[2 * t], -times[t] * std::exp(-p[0] * times[t]), 1e-7) << times[t];
    }
}

// A right-hand side of zero gives error estimates of exactly zero: the
// step grows without a division by zero (the program traps those).
TEST_F(Inddir, ZeroErrorEstimateUnderTraps)
{
    decay();
    TempDir dir;
    const RunResult r = run_function_in_child(dir, [] {
        enable_fp_traps();
        const double p[2] = {0, 2};
        std::vector<double> wk(inddir_work_length(1, 2, true));
        double y = 2, t = 0, s[2] = {0, 0};
        int flag = 1;
        INDDIR(2, 1, t, 10.0, p, &y, 1e-8, 1e-10, s, flag, wk.data(), int(wk.size()));
        disable_fp_traps();
        stop(flag == 2 && y == 2 && INDDIR_STATE.NGROW > 0 ? "ok" : "wrong");
    });
    EXPECT_EQ(r.console, "ok\n");
}

// The sensitivities are the derivatives of the integrated states: central
// differences of states integrated without sensitivities agree with them to
// the tolerance (with the embedded fourth-order weights they would miss by
// five to seventy times the tolerance here).
TEST_F(Inddir, SensitivitiesAgreeWithCentralDifferencesOfTheStates)
{
    struct Case {
        const char* name;
        void (*model)();
        std::vector<double> p;
        int n, np;
    };
    const Case cases[] = {
        {"decay", [] { decay(); }, {0.7, 2}, 1, 2},
        {"decay to an equilibrium", [] { decay(1); }, {0.3, 2}, 1, 2},
        {"chain", chain, {1.3, 0.4, 2}, 2, 3},
    };
    const double tol = 1e-8;
    const auto times = output_times(30, 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.model();
        std::vector<double> ys, ss, yp, ym, unused;
        integrate(c.p.data(), times, tol, tol * 1e-2, true, ys, ss);
        for (int j = 0; j < c.np; ++j) {
            std::vector<double> p = c.p;
            const double h = 1e-5 * std::fabs(c.p[j]);
            p[j] = c.p[j] + h;
            integrate(p.data(), times, tol, tol * 1e-2, false, yp, unused);
            p[j] = c.p[j] - h;
            integrate(p.data(), times, tol, tol * 1e-2, false, ym, unused);
            double worst = 0;
            for (std::size_t t = 0; t < times.size(); ++t)
                for (int i = 0; i < c.n; ++i) {
                    const double cd = (yp[t * c.n + i] - ym[t * c.n + i]) / (2 * h);
                    const double s = ss[t * c.n * c.np + j * c.n + i];
                    worst = std::max(worst, std::fabs(cd - s) / std::max(1.0, std::fabs(s)));
                }
            EXPECT_LT(worst, 3 * tol) << "variable " << j + 1;
        }
    }
}

TEST_F(Inddir, ChainStatesMatchTheClosedForm)
{
    chain();
    const double p[3] = {1.3, 0.4, 2};
    const auto times = output_times(10, 1.0);
    std::vector<double> ys, ss;
    integrate(p, times, 1e-9, 1e-11, true, ys, ss);
    for (std::size_t i = 0; i < times.size(); ++i) {
        double y[2];
        chain_exact(p, times[i], y);
        EXPECT_NEAR(ys[2 * i], y[0], 1e-8);
        EXPECT_NEAR(ys[2 * i + 1], y[1], 1e-8);
        // dy/dP by central differences of the closed form.
        for (int j = 0; j < 3; ++j) {
            double q[3] = {p[0], p[1], p[2]}, ya[2], yb[2];
            const double h = 1e-6;
            q[j] = p[j] + h;
            chain_exact(q, times[i], ya);
            q[j] = p[j] - h;
            chain_exact(q, times[i], yb);
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(ss[6 * i + 2 * j + k], (ya[k] - yb[k]) / (2 * h), 1e-7) << i << " " << j << " " << k;
        }
    }
}

// Without sensitivities neither the model's derivatives nor those of its
// initial values are evaluated, and the states' share of the work array is
// enough.
TEST_F(Inddir, StatesOnlyEvaluatesNoDerivatives)
{
    decay();
    const double p[2] = {0.7, 2};
    std::vector<double> wk(inddir_work_length(1, 2, false));
    EXPECT_EQ(wk.size(), 17u);
    double y = 2, t = 0, s[2] = {-1, -1};
    int flag = 3;
    INDDIR(2, 1, t, 1.0, p, &y, 1e-8, 1e-10, s, flag, wk.data(), int(wk.size()));
    EXPECT_EQ(flag, 2);
    EXPECT_NEAR(y, 2 * std::exp(-0.7), 1e-8);
    EXPECT_EQ(fake_model().gradient_calls, 0);
    EXPECT_EQ(s[0], -1);
    EXPECT_EQ(PROBLEM_SIZES.NJAC, 0);
    EXPECT_EQ(PROBLEM_SIZES.NRHS, INDDIR_STATE.NFE);
}

TEST_F(Inddir, StartAtTheEndEvaluatesOnce)
{
    decay();
    const double p[2] = {0.7, 2};
    std::vector<double> wk(inddir_work_length(1, 2, true));
    double y = 2, t = 1, s[2] = {0, 0};
    int flag = 1;
    INDDIR(2, 1, t, 1.0, p, &y, 1e-6, 1e-8, s, flag, wk.data(), int(wk.size()));
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(PROBLEM_SIZES.NRHS, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(s[1], 1); // initialised from the initial values' derivatives
    // An end within rounding of the start is reached by one Euler step.
    t = 1;
    flag = 3;
    INDDIR(2, 1, t, 1 + 1e-15, p, &y, 1e-6, 1e-8, s, flag, wk.data(), int(wk.size()));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(t, 1 + 1e-15);
    EXPECT_NEAR(y, 2 - 0.7 * 2 * 1e-15, 5e-16);
    EXPECT_LT(y, 2.0);
}

// Failures leave their code and never a silent result.
TEST_F(Inddir, StatusCodes)
{
    struct Case {
        const char* name;
        int n;
        double t0, te, k, y0, rtol, atol;
        int lwk; // -1: the full length
        int expected;
    };
    const Case cases[] = {
        {"relative tolerance 0", 1, 0, 1, 0.7, 2, 0, 1e-8, -1, 3},
        {"relative tolerance below the rounding level", 1, 0, 1, 0.7, 2, 1e-16, 1e-8, -1, 3},
        {"too many evaluations", 1, 0, 100, 1e4, 1, 1e-6, 1e-8, -1, 4},
        {"pure absolute test at a zero state", 1, 0, 1, 0.7, 0, 1e-6, 0, -1, 5},
        {"step below the rounding level of T", 1, 1e12, 1e12 + 1, 1e6, 1, 1e-6, 1e-8, -1, 6},
        {"no states", 0, 0, 1, 0.7, 2, 1e-6, 1e-8, -1, 8},
        {"negative relative tolerance", 1, 0, 1, 0.7, 2, -1e-6, 1e-8, -1, 8},
        {"negative absolute tolerance", 1, 0, 1, 0.7, 2, 1e-6, -1e-8, -1, 8},
        {"work array one short", 1, 0, 1, 0.7, 2, 1e-6, 1e-8, int(inddir_work_length(1, 2, true)) - 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decay();
        PROBLEM_SIZES.NRHS = 0;
        const double p[2] = {c.k, c.y0};
        std::vector<double> wk(inddir_work_length(1, 2, true) + 1, 7.0);
        double y = c.y0, t = c.t0, s[2] = {0, 0};
        int flag = 1;
        INDDIR(2, c.n, t, c.te, p, &y, c.rtol, c.atol, s, flag, wk.data(), c.lwk < 0 ? int(wk.size()) : c.lwk);
        EXPECT_EQ(flag, c.expected);
        if (c.expected == 3 || c.expected >= 8) {
            // Nothing integrated; below the checks not even the model is called.
            EXPECT_EQ(t, c.t0);
            EXPECT_EQ(y, c.y0);
        }
        if (c.expected >= 8) {
            EXPECT_EQ(PROBLEM_SIZES.NRHS, 0);
            for (double v : wk) ASSERT_EQ(v, 7.0);
        }
    }
}

} // namespace
} // namespace tarvona::test
