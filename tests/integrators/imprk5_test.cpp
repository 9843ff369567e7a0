// IMPRK5 as its callers use it: closed-form problems (Prothero-Robinson, the
// semi-discrete heat equation in all six storage forms, DAEs of index 1, 2
// and 3), dense output, the end point, the option checks with their exact
// messages, singular matrices, stops and NaN.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/format.hpp"
#include "tests/integrators/radau_harness.hpp"

using namespace radau_test;

namespace {

int g_fcalls = 0;

// ---- y' = -y and y' = -k y componentwise, the trivial test problem
void decay(int n, double, const double* y, double* f)
{
    ++g_fcalls;
    for (int i = 0; i < n; ++i) f[i] = -(i + 1) * y[i];
}

// ---- Prothero-Robinson: y' = -1e6 (y - cos x) - sin x, solution cos x
constexpr double pr_lambda = -1e6;
void pr_f(int, double x, const double* y, double* f) { f[0] = pr_lambda * (y[0] - std::cos(x)) - std::sin(x); }
void pr_jac(int, double, const double*, double* d, int) { d[0] = pr_lambda; }

// Step output that checks the continuous extension against a closed form and
// that the polynomial of each step passes through the solution at its start.
using Exact = double (*)(int i, double x);
Exact g_exact = nullptr;
double g_dense_err = 0, g_start_err = 0;
std::vector<double> g_prev_y;
std::vector<double> g_xs; // points reached, in order

void checking_solout(int nstep, double xprev, double x, const double* y, int n, int&)
{
    g_xs.push_back(x);
    if (nstep >= 2) {
        for (int i = 1; i <= n; ++i) {
            // At the start of the step: the previous solution, up to rounding.
            double d = std::fabs(CONIM5(i, xprev) - g_prev_y[static_cast<size_t>(i - 1)]);
            g_start_err = std::max(g_start_err, d / (1 + std::fabs(g_prev_y[static_cast<size_t>(i - 1)])));
            // At the end: exactly the new solution.
            EXPECT_EQ(CONIM5(i, x), y[i - 1]);
            if (g_exact)
                for (double s : {0.1, 0.35, 0.5, 0.8}) {
                    double t = xprev + s * (x - xprev);
                    g_dense_err = std::max(g_dense_err, std::fabs(CONIM5(i, t) - g_exact(i, t)));
                }
        }
    }
    g_prev_y.assign(y, y + n);
}

void reset_checks(Exact e)
{
    g_exact = e;
    g_dense_err = g_start_err = 0;
    g_prev_y.clear();
    g_xs.clear();
    g_fcalls = 0;
}

} // namespace

// ---------------------------------------------------------------- closed forms

TEST(Imprk5ClosedForm, ProtheroRobinsonFollowsCosineWithDenseOutput)
{
    for (int jacflg : {0, 1}) {
        // Steps grow to about 1 here: the continuous extension (stage order 3)
        // is not compared with cos between the step ends.
        reset_checks(nullptr);
        Options o;
        o.rtol = o.atol = 1e-8;
        o.jac = pr_jac;
        o.jacflg = jacflg;
        o.solout = checking_solout;
        Result r = integrate(1, pr_f, 0.0, {1.0}, 5.0, o);
        ASSERT_EQ(r.idid, 1) << r.console;
        EXPECT_EQ(r.x, 5.0);
        EXPECT_TRUE(std::fabs(r.y[0] - std::cos(5.0)) < 1e-8) << r.y[0] - std::cos(5.0);
        EXPECT_TRUE(g_start_err < 1e-13) << g_start_err;
        EXPECT_EQ(static_cast<int>(g_xs.size()), r.stats.NACCEP + 1);
        // The stiff problem needs no tiny steps: a few dozen suffice.
        EXPECT_LT(r.stats.NSTEPS, 200);
    }
}

TEST(Imprk5ClosedForm, IntegratesBackwardsWithNegativeSteps)
{
    reset_checks([](int i, double x) { return std::exp(-i * x); });
    Options o;
    o.rtol = o.atol = 1e-10;
    o.solout = checking_solout;
    // From x = 1 down to x = -0.5 with no step-size guess.
    Result r = integrate(2, decay, 1.0, {std::exp(-1.0), std::exp(-2.0)}, -0.5, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, -0.5);
    EXPECT_TRUE(max_rel_diff(r.y, {std::exp(0.5), std::exp(1.0)}) < 1e-9);
    for (size_t k = 1; k < g_xs.size(); ++k) EXPECT_LT(g_xs[k], g_xs[k - 1]);
    EXPECT_TRUE(g_dense_err < 1e-8) << g_dense_err;
}

// ---- the semi-discrete heat equation u_t = u_xx on (0, pi), u = 0 at both
// ends, u(0, x) = sin x; with grid step dx its solution is exp(lambda t) sin x_i,
// lambda = -(4/dx^2) sin^2(dx/2). With a mass matrix M the system is written
// M u' = M A u, which has the same solution.
namespace heat {

constexpr int n = 20;
const double dx = std::numbers::pi / (n + 1);
const double lambda = -4.0 / (dx * dx) * std::pow(std::sin(dx / 2), 2);
double mass(int i, int j) { return i == j ? 4.0 / 6.0 : (std::abs(i - j) == 1 ? 1.0 / 6.0 : 0.0); }
double lap(int i, int j) { return (i == j ? -2.0 : (std::abs(i - j) == 1 ? 1.0 : 0.0)) / (dx * dx); }
double mass_lap(int i, int j)
{
    double s = 0;
    for (int k = std::max(1, i - 1); k <= std::min(n, i + 1); ++k) s += mass(i, k) * lap(k, j);
    return s;
}
double exact(int i, double t) { return std::exp(lambda * t) * std::sin(i * dx); }

bool g_with_mass = false;
int g_jl = n, g_ju = n; // Jacobian storage handed to JAC
int g_ml = n, g_mu = n; // mass storage handed to MAS

void fcn(int, double, const double* u, double* f)
{
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = std::max(1, i - 2); j <= std::min(n, i + 2); ++j)
            s += (g_with_mass ? mass_lap(i, j) : lap(i, j)) * u[j - 1];
        f[i - 1] = s;
    }
}
void jac(int, double, const double*, double* d, int ld)
{
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            double v = g_with_mass ? mass_lap(i, j) : lap(i, j);
            if (g_jl == n)
                d[(i - 1) + (j - 1) * ld] = v;
            else if (i - j <= g_jl && j - i <= g_ju)
                d[(i - j + g_ju) + (j - 1) * ld] = v;
        }
}
void mas(int, double* a, int ld)
{
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            if (g_ml == n)
                a[(i - 1) + (j - 1) * ld] = mass(i, j);
            else if (i - j <= g_ml && j - i <= g_mu)
                a[(i - j + g_mu) + (j - 1) * ld] = mass(i, j);
        }
}

struct Variant {
    const char* name;
    bool with_mass;
    int jl, ju; // -1: full
    int ml, mu; // mass storage, -1: full
    int ihess;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

const Variant variants[] = {
    {"V1_full", false, -1, -1, 0, 0, 0},        {"V2_hessenberg", false, -1, -1, 0, 0, 1},
    {"V3_band", false, 1, 1, 0, 0, 0},          {"V4_full_mass", true, -1, -1, -1, -1, 0},
    {"V5_band_mass", true, -1, -1, 1, 1, 0},    {"V6_band_mass_band_jac", true, 2, 2, 1, 1, 0},
};

Result run(const Variant& v, int jacflg, double tol)
{
    g_with_mass = v.with_mass;
    g_jl = v.jl < 0 ? n : v.jl;
    g_ju = v.ju < 0 ? n : v.ju;
    g_ml = v.ml < 0 ? n : v.ml;
    g_mu = v.mu < 0 ? n : v.mu;
    Options o;
    o.rtol = o.atol = tol;
    o.jac = jac;
    o.jacflg = jacflg;
    o.jaclow = v.jl;
    o.jacupp = v.ju;
    if (v.with_mass) {
        o.mas = mas;
        o.masflg = 1;
        o.maslow = g_ml;
        o.masupp = g_mu;
    }
    o.iwork[1] = v.ihess;
    std::vector<double> u0(n);
    for (int i = 1; i <= n; ++i) u0[static_cast<size_t>(i - 1)] = exact(i, 0.0);
    return integrate(n, fcn, 0.0, u0, 1.0, o);
}

} // namespace heat

TEST(Imprk5ClosedForm, HeatEquationAllSixStorageFormsAgree)
{
    std::vector<double> exact(heat::n);
    for (int i = 1; i <= heat::n; ++i) exact[static_cast<size_t>(i - 1)] = heat::exact(i, 1.0);
    std::vector<std::vector<double>> results;
    for (const auto& v : heat::variants) {
        for (int jacflg : {1, 0}) {
            Result r = heat::run(v, jacflg, 1e-12);
            ASSERT_EQ(r.idid, 1) << v.name << r.console;
            EXPECT_EQ(r.x, 1.0);
            double err = max_rel_diff(r.y, exact);
            EXPECT_TRUE(err < 1e-10) << v.name << " jacflg " << jacflg << " error " << err;
            if (jacflg == 1) {
                results.push_back(r.y);
                // A linear problem with its exact Jacobian converges in one
                // Newton iteration: the first Jacobian serves the whole run.
                EXPECT_EQ(r.stats.NJAC, 1) << v.name;
                EXPECT_LT(r.stats.NDEC, r.stats.NSTEPS) << v.name;
            }
        }
    }
    for (size_t k = 1; k < results.size(); ++k) {
        double d = max_rel_diff(results[k], results[0]);
        EXPECT_TRUE(d < 1e-10) << heat::variants[k].name << " differs from V1 by " << d;
    }
}

TEST(Imprk5Options, NegativeJacreuAsksForAJacobianAfterEveryAcceptedStep)
{
    Options o;
    o.rtol = o.atol = 1e-8;
    o.work[3] = -1.0;
    Result r = integrate(3, decay, 0.0, {1, 1, 1}, 2.0, o);
    ASSERT_EQ(r.idid, 1);
    EXPECT_GE(r.stats.NJAC, r.stats.NACCEP);
    o.work[3] = 0.0;
    Result d = integrate(3, decay, 0.0, {1, 1, 1}, 2.0, o);
    EXPECT_LT(d.stats.NJAC, d.stats.NACCEP);
}

// ---------------------------------------------------------------- DAEs

namespace dae {

// Index 1: y1' = -2 y1 + y2, 0 = y2 - sin t.
void f1(int, double t, const double* y, double* f)
{
    f[0] = -2 * y[0] + y[1];
    f[1] = y[1] - std::sin(t);
}
double exact1(int i, double t) { return i == 1 ? (std::exp(-2 * t) + 2 * std::sin(t) - std::cos(t)) / 5 : std::sin(t); }

// Index 2: y1' = y2, 0 = y1 - sin t, so y2 = cos t.
void f2(int, double t, const double* y, double* f)
{
    f[0] = y[1];
    f[1] = y[0] - std::sin(t);
}
// Index 3: y1' = y2, y2' = y3, 0 = y1 - sin t.
void f3(int, double t, const double* y, double* f)
{
    f[0] = y[1];
    f[1] = y[2];
    f[2] = y[0] - std::sin(t);
}
double exact23(int i, double t) { return i == 1 ? std::sin(t) : i == 2 ? std::cos(t) : -std::sin(t); }

// Diagonal mass: ones on the differential rows, zero on the last.
int g_n = 0;
void mas(int n, double* a, int ld)
{
    for (int j = 1; j <= n; ++j) a[(j - 1) * ld] = j < n ? 1.0 : 0.0;
}

} // namespace dae

TEST(Imprk5Dae, IndexOneWithDiagonalMassMatrix)
{
    // Full Jacobian (V5) and banded Jacobian (V6) with the one-row mass store.
    for (int jl : {-1, 1}) {
        reset_checks(dae::exact1);
        Options o;
        o.rtol = o.atol = 1e-9;
        o.mas = dae::mas;
        o.masflg = 1;
        o.maslow = o.masupp = 0;
        o.jaclow = jl;
        o.jacupp = jl;
        o.solout = checking_solout;
        Result r = integrate(2, dae::f1, 0.0, {0.0, 0.0}, 3.0, o);
        ASSERT_EQ(r.idid, 1) << r.console;
        EXPECT_TRUE(std::fabs(r.y[0] - dae::exact1(1, 3.0)) < 1e-9);
        EXPECT_TRUE(std::fabs(r.y[1] - dae::exact1(2, 3.0)) < 1e-9);
        EXPECT_TRUE(g_dense_err < 1e-7) << g_dense_err;
    }
}

TEST(Imprk5Dae, IndexTwoAndThreeReachTheirClosedForms)
{
    struct Case {
        int n;
        FCN f;
        std::array<int, 3> idx;
        double tol_last; // the highest-index component converges with a lower order
    };
    for (const Case& c : {Case{2, dae::f2, {1, 1, 0}, 1e-5}, Case{3, dae::f3, {1, 1, 1}, 1e-4}}) {
        Options o;
        o.rtol = o.atol = 1e-8;
        o.mas = dae::mas;
        o.masflg = 1;
        o.iwork[5] = c.idx[0];
        o.iwork[6] = c.idx[1];
        o.iwork[7] = c.idx[2];
        std::vector<double> y0(static_cast<size_t>(c.n));
        for (int i = 1; i <= c.n; ++i) y0[static_cast<size_t>(i - 1)] = dae::exact23(i, 0.0);
        Result r = integrate(c.n, c.f, 0.0, y0, 2.0, o);
        ASSERT_EQ(r.idid, 1) << "n=" << c.n << r.console;
        EXPECT_TRUE(std::fabs(r.y[0] - std::sin(2.0)) < 1e-8) << "n=" << c.n;
        for (int i = 2; i <= c.n; ++i)
            EXPECT_TRUE(std::fabs(r.y[static_cast<size_t>(i - 1)] - dae::exact23(i, 2.0)) < c.tol_last)
                << "n=" << c.n << " component " << i << " error " << r.y[static_cast<size_t>(i - 1)] - dae::exact23(i, 2.0);
    }
}

// ---------------------------------------------------------------- end point and start

TEST(Imprk5EndPoint, LastStepLandsExactlyOnXfinal)
{
    // End points that x + (XFINAL - x) would miss by a rounding error.
    for (double xend : {0.3, 0.7, 1.1, 2.9, 1e3 + 0.1, -0.3}) {
        Options o;
        o.rtol = o.atol = 1e-6;
        Result r = integrate(1, decay, 0.1, {1.0}, xend, o);
        ASSERT_EQ(r.idid, 1) << xend << r.console;
        EXPECT_EQ(r.x, xend);
        EXPECT_TRUE(std::fabs(r.y[0] - std::exp(-(xend - 0.1))) < 1e-5);
    }
    // A start at a large x with an interval of a few hundred units in the last place.
    Options o;
    o.h = 1e-3;
    Result r = integrate(1, decay, 1e11, {1.0}, 1e11 + 0.01, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, 1e11 + 0.01);
}

TEST(Imprk5EndPoint, EmptyAndTinyIntervalsReturnAtXfinal)
{
    for (double len : {0.0, 1e-20, -1e-20}) {
        reset_checks(nullptr);
        Options o;
        o.solout = checking_solout;
        Result r = integrate(2, decay, 0.0, {1.0, 2.0}, len, o);
        EXPECT_EQ(r.idid, 1) << len;
        EXPECT_EQ(r.x, len);
        EXPECT_EQ(r.y, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(r.h, 0.0);
        EXPECT_EQ(g_xs.size(), 1u); // only the call after the start
    }
    // An interval shorter than the standard first step is taken in one step,
    // in its own direction.
    for (double len : {1e-9, -1e-9}) {
        Options o;
        Result r = integrate(1, decay, 0.0, {1.0}, len, o);
        ASSERT_EQ(r.idid, 1) << r.console;
        EXPECT_EQ(r.x, len);
        EXPECT_NEAR(r.y[0], std::exp(-len), 1e-15);
        EXPECT_EQ(r.stats.NACCEP, 1);
    }
}

TEST(Imprk5EndPoint, ReturnsTheLastProposalInH)
{
    Options o;
    o.h = 1.0;
    // The first step already reaches XFINAL: no proposal was made.
    Result one = integrate(1, decay, 0.0, {1.0}, 1e-3, o);
    ASSERT_EQ(one.idid, 1);
    EXPECT_EQ(one.stats.NACCEP, 1);
    EXPECT_EQ(one.h, 0.0);
    Result many = integrate(1, decay, 0.0, {1.0}, 10.0, o);
    ASSERT_EQ(many.idid, 1);
    EXPECT_GT(many.h, 0.0);
    EXPECT_LE(many.h, 10.0);
}

// ---------------------------------------------------------------- stops and failures

namespace {
int g_stop_at = 1;
void stopping_solout(int nstep, double, double, const double*, int, int& istop)
{
    if (nstep == g_stop_at) istop = -1;
}
} // namespace

TEST(Imprk5Callbacks, MissingRightHandSideIsAnInputError)
{
    Result r = integrate(2, nullptr, 0.0, {1.0, 1.0}, 1.0, Options{});
    EXPECT_EQ(r.idid, -1);
    EXPECT_EQ(r.console, "  MISSING RIGHT-HAND SIDE FCN\n");
}

TEST(Imprk5Failures, StopFromSoloutAtTheStartIsAFailureWithTheExitLine)
{
    g_fcalls = 0;
    g_stop_at = 1;
    Options o;
    o.h = 1e-3;
    o.solout = stopping_solout;
    Result r = integrate(1, decay, 0.0, {1.0}, 1.0, o);
    EXPECT_EQ(r.idid, -1);
    EXPECT_EQ(r.x, 0.0);
    EXPECT_EQ(g_fcalls, 0);
    EXPECT_EQ(r.console, " EXIT OF IMPRK5 AT X= 0.0000000D+00   H= 0.1000000D-02   IER=   0\n");
    // A stop after the third accepted step leaves X at the point just accepted.
    g_stop_at = 4;
    reset_checks(nullptr);
    Result s = integrate(1, decay, 0.0, {1.0}, 1.0, o);
    EXPECT_EQ(s.idid, -1);
    EXPECT_EQ(s.stats.NACCEP, 3);
    EXPECT_GT(s.x, 0.0);
    EXPECT_LT(s.x, 1.0);
    EXPECT_NEAR(s.y[0], std::exp(-s.x), 1e-6);
}

namespace {
// Mass matrix 0 and a constant right-hand side: E1 = 0 for every step size.
void zero_mass(int, double* a, int) { a[0] = 0.0; }
void one(int, double, const double*, double* f) { f[0] = 1.0; }
} // namespace

TEST(Imprk5Failures, SingularMatrixSixMessagesThenExit)
{
    Options o;
    o.h = 1e-3;
    o.mas = zero_mass;
    o.masflg = 1;
    Result r = integrate(1, one, 0.0, {0.0}, 1.0, o);
    EXPECT_EQ(r.idid, -1);
    EXPECT_EQ(r.console,
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   1.0000000000000000E-003\n"
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   5.0000000000000001E-004\n"
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   2.5000000000000001E-004\n"
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   1.2500000000000000E-004\n"
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   6.2500000000000001E-005\n"
              "  MATRIX IS SINGULAR, IER=           1  X=   0.0000000000000000       H=   3.1250000000000001E-005\n"
              " EXIT OF IMPRK5 AT X= 0.0000000D+00   H= 0.3125000D-04   IER=   1\n");
}

namespace restart {
// y0' = 0 beside the index-3 system y1' = y2, y2' = y3, 0 = y1 - sin(t/T),
// whose solution is sin(t/T), cos(t/T)/T, -sin(t/T)/T^2. The Jacobian's
// first call makes E1 = fac1 M - J singular at the first step size h0 by an
// entry for y0 alone (whose increments stay zero), so the integration
// restarts at h0/2; later calls give the true Jacobian.
constexpr double T = 50.0;
constexpr double tol = 1e-6; // of y2 and y3; 1e-3 for y0 and y1
double g_h0 = 0;
bool g_first_jacobian = true;
double g_max_weighted_error = 0;

void f(int, double t, const double* y, double* out)
{
    out[0] = 0.0;
    out[1] = y[2];
    out[2] = y[3];
    out[3] = y[1] - std::sin(t / T);
}
void jac(int n, double, const double*, double* d, int ld)
{
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) d[i + j * ld] = 0.0;
    d[0] = g_first_jacobian ? 1.0 / (radau_iia::u1 * g_h0) : 0.0;
    g_first_jacobian = false;
    d[1 + 2 * ld] = 1.0;
    d[2 + 3 * ld] = 1.0;
    d[3 + 1 * ld] = 1.0;
}
void mas(int n, double* a, int ld)
{
    for (int j = 1; j <= n; ++j) a[(j - 1) * ld] = j < n ? 1.0 : 0.0;
}
double exact(int i, double t)
{
    return i == 1 ? 1.0 : i == 2 ? std::sin(t / T) : i == 3 ? std::cos(t / T) / T : -std::sin(t / T) / (T * T);
}
// The largest error of the higher-index components at the step points, in
// units of their error weights.
void solout(int, double, double x, const double* y, int, int&)
{
    for (int i = 3; i <= 4; ++i)
        g_max_weighted_error =
            std::max(g_max_weighted_error, std::fabs(y[i - 1] - exact(i, x)) / (tol * (1 + std::fabs(exact(i, x)))));
}
} // namespace restart

TEST(Imprk5Dae, RestartAfterASingularMatrixKeepsTheAccuracyOfTheHigherIndexComponents)
{
    // The same problem started at h0/2 with regular matrices, and at h0 with
    // a singular one: after the restart the index-2 and index-3 weights are
    // divided by the step size h0/2 and its square, as in the regular start,
    // so both runs keep the higher-index components within their tolerance.
    // (Divided by the halving 1/2 instead, they were 25 and 625 times too
    // loose, and the first steps missed the tolerance by a factor of 400.)
    const double h0 = 50.0;
    for (int singular = 0; singular <= 1; ++singular) {
        SCOPED_TRACE(singular == 1 ? "singular start" : "regular start");
        restart::g_h0 = h0;
        restart::g_first_jacobian = singular == 1;
        restart::g_max_weighted_error = 0;
        Options o;
        o.rtolv = o.atolv = {1e-3, 1e-3, restart::tol, restart::tol};
        o.h = singular == 1 ? h0 : h0 / 2;
        o.jac = restart::jac;
        o.jacflg = 1;
        o.mas = restart::mas;
        o.masflg = 1;
        o.iwork[5] = 2;
        o.iwork[6] = 1;
        o.iwork[7] = 1;
        o.solout = restart::solout;
        Result r = integrate(4, restart::f, 0.0, {1.0, 0.0, 1.0 / restart::T, 0.0}, 1000.0, o);
        ASSERT_EQ(r.idid, 1) << r.console;
        EXPECT_EQ(r.console.find("MATRIX IS SINGULAR") != std::string::npos, singular == 1) << r.console;
        EXPECT_EQ(r.y[0], 1.0);
        EXPECT_TRUE(restart::g_max_weighted_error < 1.0) << restart::g_max_weighted_error;
    }
}

namespace {
void nan_after_half(int n, double x, const double* y, double* f)
{
    for (int i = 0; i < n; ++i) f[i] = x > 0.5 ? std::numeric_limits<double>::quiet_NaN() : -y[i];
}
void nan_jac_after_half(int, double x, const double*, double* d, int) { d[0] = x > 0.5 ? std::nan("") : -1.0; }
} // namespace

TEST(Imprk5Failures, NanFromFcnOrJacobianNeverEndsAsSuccess)
{
    Options o;
    Result r = integrate(1, nan_after_half, 0.0, {1.0}, 1.0, o);
    EXPECT_EQ(r.idid, -1);
    EXPECT_LE(r.x, 0.5);
    EXPECT_FALSE(std::isnan(r.y[0]));
    EXPECT_NE(r.console.find("EXIT OF IMPRK5"), std::string::npos);

    Options j;
    j.jac = nan_jac_after_half;
    j.jacflg = 1;
    j.work[3] = -1.0; // a fresh Jacobian after every step
    Result s = integrate(1, decay, 0.0, {1.0}, 1.0, j);
    EXPECT_EQ(s.idid, -1);
    EXPECT_NE(s.console.find("EXIT OF IMPRK5"), std::string::npos);

    Result t = integrate(1, decay, 0.0, {std::nan("")}, 1.0, Options{});
    EXPECT_EQ(t.idid, -1);
}

// ---------------------------------------------------------------- input checks

namespace {

struct InputCase {
    const char* name;
    int n;
    void (*setup)(Options&);
    std::vector<std::string> expect; // console lines; empty: accepted
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class Imprk5Input : public ::testing::TestWithParam<InputCase> {};

TEST_P(Imprk5Input, ChecksEveryFaultAndCallsNothing)
{
    const InputCase& c = GetParam();
    Options o;
    c.setup(o);
    g_fcalls = 0;
    std::vector<double> y0(static_cast<size_t>(std::max(c.n, 1)), 1.0);
    Result r = integrate(c.n, decay, 0.0, y0, 1.0, o);
    if (c.expect.empty()) {
        EXPECT_EQ(r.idid, 1) << r.console;
        EXPECT_EQ(r.console, "");
        EXPECT_NEAR(r.y[0], std::exp(-1.0), 1e-6);
    } else {
        EXPECT_EQ(r.idid, -1);
        EXPECT_EQ(g_fcalls, 0);
        EXPECT_EQ(lines(r.console), c.expect);
    }
}

void dummy_mas(int n, double* a, int ld)
{
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < ld; ++i) a[i + j * ld] = 0.0;
    for (int j = 0; j < n; ++j) a[(ld > 1 && ld == n ? j : ld / 2) + j * ld] = 1.0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Imprk5Input,
    ::testing::Values(
        InputCase{"defaults", 3, [](Options&) {}, {}},
        InputCase{"minimal_lengths_full", 10, [](Options&) {}, {}},
        InputCase{"minimal_lengths_banded", 10, [](Options& o) { o.jaclow = 1; o.jacupp = 2; }, {}},
        InputCase{"lwork_one_short_full", 10, [](Options& o) { o.lwork_delta = -1; },
                  {"  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=         487"}},
        InputCase{"lwork_one_short_banded", 10,
                  [](Options& o) { o.jaclow = 1; o.jacupp = 2; o.lwork_delta = -1; },
                  {"  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=         277"}},
        InputCase{"liwork_one_short", 10, [](Options& o) { o.liwork_delta = -1; },
                  {"  INSUFF. STORAGE FOR IWORK, MIN. LIWORK=          37"}},
        InputCase{"lrcont_one_short", 10, [](Options& o) { o.lrcont_delta = -1; },
                  {"  INSUFF. STORAGE FOR RCONT, MIN. LRCONT=          44"}},
        InputCase{"hessenberg_ignored_for_n2", 2, [](Options& o) { o.iwork[1] = 1; }, {}},
        InputCase{"hessenberg_with_band", 5, [](Options& o) { o.iwork[1] = 1; o.jaclow = 1; o.jacupp = 1; },
                  {"  HESSENBERG OPTION ONLY FOR EXPLICIT EQUATIONS WITH FULL JACOBIAN"}},
        InputCase{"nmax_negative", 3, [](Options& o) { o.iwork[2] = -5; }, {"  WRONG INPUT IWORK(2)=          -5"}},
        InputCase{"newtmx_negative", 3, [](Options& o) { o.iwork[3] = -1; },
                  {"  CURIOUS INPUT IWORK(3)=          -1"}},
        InputCase{"index_counts_default_then_sum", 3, [](Options& o) { o.iwork[6] = 1; o.iwork[7] = 1; },
                  {"  CURIOUS INPUT FOR WORK(5,6,7)=           3           1           1"}},
        InputCase{"index_counts_one_each", 3, [](Options& o) { o.iwork[5] = 1; o.iwork[6] = 1; o.iwork[7] = 1; }, {}},
        InputCase{"index_count_negative", 3, [](Options& o) { o.iwork[5] = 4; o.iwork[6] = -1; },
                  {"  CURIOUS INPUT FOR WORK(5,6,7)=           4          -1           0"}},
        InputCase{"uround", 3, [](Options& o) { o.work[1] = 1e-20; },
                  {"  COEFFICIENTS HAVE 20 DIGITS, UROUND=   9.9999999999999995E-021"}},
        InputCase{"sfac", 3, [](Options& o) { o.work[2] = 1.5; },
                  {"  CURIOUS INPUT FOR WORK(2)=   1.5000000000000000     "}},
        InputCase{"tolerance_scalar", 3, [](Options& o) { o.rtol = 1e-16; }, {"  TOLERANCES ARE TOO SMALL"}},
        InputCase{"tolerance_nan", 3, [](Options& o) { o.atol = std::nan(""); }, {"  TOLERANCES ARE TOO SMALL"}},
        InputCase{"tolerance_vector", 3,
                  [](Options& o) { o.rtolv = {1e-6, 1e-6, 1e-6}; o.atolv = {1e-6, 0.0, 1e-6}; },
                  {"  TOLERANCES(           2 ) ARE TOO SMALL"}},
        InputCase{"diagonal_mass_full_jacobian", 4,
                  [](Options& o) { o.mas = dummy_mas; o.masflg = 1; o.maslow = 0; o.masupp = 0; }, {}},
        InputCase{"mass_wider_than_jacobian", 5,
                  [](Options& o) { o.mas = dummy_mas; o.masflg = 1; o.maslow = 2; o.masupp = 0; o.jaclow = 1; o.jacupp = 1; },
                  {" BANDWITH OF \"MAS\" NOT LARGER THAN BANDWITH OF \"JAC\""}},
        InputCase{"n_zero", 0, [](Options&) {}, {"  WRONG INPUT N=           0"}},
        InputCase{"jacobian_band_negative", 5, [](Options& o) { o.jaclow = -3; o.jacupp = 1; },
                  {"  WRONG INPUT JACLOW, JACUPP=          -3           1"}},
        InputCase{"jacobian_band_beyond_n", 5, [](Options& o) { o.jaclow = 6; o.jacupp = 0; },
                  {"  WRONG INPUT JACLOW, JACUPP=           6           0"}},
        InputCase{"jacobian_band_huge", 10, [](Options& o) { o.jaclow = 1; o.jacupp = std::numeric_limits<int>::max(); },
                  {(ListRecord() << " INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=" << 85899346077LL).str()}},
        InputCase{"mass_band_negative", 5,
                  [](Options& o) { o.mas = dummy_mas; o.masflg = 1; o.maslow = 0; o.masupp = -1; },
                  {"  WRONG INPUT MASLOW, MASUPP=           0          -1"}},
        InputCase{"solout_missing", 2, [](Options& o) { o.null_solout = true; },
                  {"  MISSING SOLOUT FOR IOUT=           1"}},
        InputCase{"solout_missing_without_output", 2, [](Options& o) { o.null_solout = true; o.iout = 0; }, {}},
        InputCase{"jac_missing", 2, [](Options& o) { o.jacflg = 1; },
                  {"  MISSING JACOBIAN JAC FOR JACFLG=           1"}},
        InputCase{"mas_missing", 2, [](Options& o) { o.masflg = 1; },
                  {"  MISSING MASS MATRIX MAS FOR MASFLG=           1"}},
        InputCase{"all_faults_reported", 10,
                  [](Options& o) { o.iwork[2] = -1; o.work[2] = 2.0; o.liwork_delta = -1; o.lrcont_delta = -1; },
                  {"  WRONG INPUT IWORK(2)=          -1", "  CURIOUS INPUT FOR WORK(2)=   2.0000000000000000     ",
                   "  INSUFF. STORAGE FOR IWORK, MIN. LIWORK=          37",
                   "  INSUFF. STORAGE FOR RCONT, MIN. LRCONT=          44"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Arrays declared shorter than the option slots: only the length faults are
// reported; the entries past LIWORK and LWORK (here invalid options) are not
// the caller's options and are never read.
TEST(Imprk5ShortArrays, OptionSlotsBeyondTheDeclaredLengthsAreNotRead)
{
    std::vector<int> iwork(20, -3);
    std::vector<double> work(20, 5.0);
    double x = 0.0, h = 0.0, y[2] = {1.0, 1.0}, rtol = 1e-6, atol = 1e-6;
    int idid = 0;
    g_fcalls = 0;
    testing::internal::CaptureStdout();
    IMPRK5(2, decay, x, y, 1.0, h, &rtol, &atol, 0, nullptr, 0, 2, 2, nullptr, 0, 0, 0, quiet_solout, 1,
           work.data(), 0, iwork.data(), 0, 12, idid);
    flush_unit(console_unit);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(idid, -1);
    EXPECT_EQ(g_fcalls, 0);
    EXPECT_EQ(lines(console), (std::vector<std::string>{"  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=          39",
                                                        "  INSUFF. STORAGE FOR IWORK, MIN. LIWORK=          13"}));
}
