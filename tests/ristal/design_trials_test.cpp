// Experimental designs tried as a user would write them, each judged
// against its criterion computed here independently (closed forms, or a
// fixed-step Runge-Kutta integration with forward sensitivities): a design
// ends at an optimum of its criterion, or says that it does not, and never
// warns where it is at its optimum. Nor does it stop on a model evaluation
// far outside the bounds of its design parameters.
#include "support.hpp"
#include "tests/support/design_judge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

using Rows = std::vector<std::vector<double>>;

// The trace of the inverse of JᵀJ for a Jacobian of n columns, by
// Gauss-Jordan elimination on the matrix scaled to a unit diagonal;
// infinity where it is singular.
double trace_inverse(const Rows& jac)
{
    const std::size_t n = jac.front().size();
    std::vector<double> a(n * n, 0.0);
    for (const auto& r : jac)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) a[i * n + j] += r[i] * r[j];
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!(a[i * n + i] > 0)) return INFINITY;
        d[i] = std::sqrt(a[i * n + i]);
    }
    // [A | I] with A scaled; the inverse of the scaled matrix ends on the right.
    std::vector<double> m(n * 2 * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) m[i * 2 * n + j] = a[i * n + j] / (d[i] * d[j]);
        m[i * 2 * n + n + i] = 1.0;
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r * 2 * n + c]) > std::fabs(m[p * 2 * n + c])) p = r;
        if (!(std::fabs(m[p * 2 * n + c]) > 1e-11)) return INFINITY;
        for (std::size_t j = 0; j < 2 * n; ++j) std::swap(m[c * 2 * n + j], m[p * 2 * n + j]);
        const double pv = m[c * 2 * n + c];
        for (std::size_t j = 0; j < 2 * n; ++j) m[c * 2 * n + j] /= pv;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r * 2 * n + c];
            for (std::size_t j = 0; j < 2 * n; ++j) m[r * 2 * n + j] -= f * m[c * 2 * n + j];
        }
    }
    double t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double bii = m[i * 2 * n + n + i] / (d[i] * d[i]);
        if (!(bii > 0)) return INFINITY;
        t += bii;
    }
    return t;
}

// Compass search of crit within [lo, hi] from x: the nearest local minimum.
double local_minimum(const std::function<double(const std::vector<double>&)>& crit, std::vector<double> x,
                     const std::vector<double>& lo, const std::vector<double>& hi, std::vector<double> step)
{
    double f = crit(x);
    for (int it = 0; it < 4000; ++it) {
        bool better = false;
        for (std::size_t k = 0; k < x.size() && !better; ++k)
            for (int sgn : {1, -1}) {
                std::vector<double> y = x;
                y[k] = std::clamp(x[k] + sgn * step[k], lo[k], hi[k]);
                if (y[k] == x[k]) continue;
                const double g = crit(y);
                if (g < f) {
                    x = y;
                    f = g;
                    better = true;
                    break;
                }
            }
        if (!better) {
            bool small = true;
            for (auto& s : step) {
                s *= 0.5;
                small = small && s < 1e-9;
            }
            if (small) break;
        }
    }
    return f;
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// ---------------------------------------------------------------------------
// S + E <-> C -> P + E in mol/L and seconds, S0 = ET = 1E-6 M, K1 = 9.54E5
// /M/s, KM1 = 0.0424 /s, KCAT = 0.0199 /s. S is measured at 0, 100, ...,
// 900 s and P at two more times TS1 and TS2 within 0..900 s, all with the
// weight 1E9 (a standard deviation of 1 nM). The two times are design
// parameters through copies of the mechanism whose clocks run TS/900 times
// as fast, observed at 900 s. The optimum lies at (9.2603, 107.3865).

constexpr double K1 = 9.54e5, KM1 = 0.0424, KCAT = 0.0199, S0 = 1e-6, ET = 1e-6, WEIGHT = 1e9;

constexpr const char* MECHANISM_MODEL = R"(*     VARIABLE
      K1, KM1, KCAT, TS1, TS2, S, C, S1, C1, S2, C2, T
*     FUNCTION DS
      DS = -K1*S*(1.0E-6 - C) + KM1*C
*     FUNCTION DC
      DC = K1*S*(1.0E-6 - C) - (KM1 + KCAT)*C
*     FUNCTION DS1
      DS1 = TS1/900.0*(-K1*S1*(1.0E-6 - C1) + KM1*C1)
*     FUNCTION DC1
      DC1 = TS1/900.0*(K1*S1*(1.0E-6 - C1) - (KM1 + KCAT)*C1)
*     FUNCTION DS2
      DS2 = TS2/900.0*(-K1*S2*(1.0E-6 - C2) + KM1*C2)
*     FUNCTION DC2
      DC2 = TS2/900.0*(K1*S2*(1.0E-6 - C2) - (KM1 + KCAT)*C2)
*     FUNCTION IS
      IS = 1.0E-6
*     FUNCTION IC
      IC = 0
*     FUNCTION IS1
      IS1 = 1.0E-6
*     FUNCTION IC1
      IC1 = 0
*     FUNCTION IS2
      IS2 = 1.0E-6
*     FUNCTION IC2
      IC2 = 0
*     FUNCTION MS
      MS = S
*     FUNCTION MP1
      MP1 = 1.0E-6 - S1 - C1GUARD
*     FUNCTION MP2
      MP2 = 1.0E-6 - S2 - C2
*     END
)";

// The states S, C and their sensitivities to K1, KM1, KCAT, integrated by
// the classical Runge-Kutta method with steps of at most 0.02 s (halving
// them changes the criterion by less than 1E-7 of itself).
struct MechanismState {
    std::array<double, 8> y{S0, 0, 0, 0, 0, 0, 0, 0}; // S, C, dS/dp (3), dC/dp (3)
};

std::array<double, 8> mechanism_rhs(const std::array<double, 8>& y)
{
    const double s = y[0], c = y[1], e = ET - c;
    const double fss = -K1 * e, fsc = K1 * s + KM1, fcs = K1 * e, fcc = -K1 * s - KM1 - KCAT;
    const double ps[3] = {-s * e, c, 0}, pc[3] = {s * e, -c, -c};
    std::array<double, 8> d{};
    d[0] = -K1 * s * e + KM1 * c;
    d[1] = K1 * s * e - (KM1 + KCAT) * c;
    for (int j = 0; j < 3; ++j) {
        d[2 + j] = fss * y[2 + j] + fsc * y[5 + j] + ps[j];
        d[5 + j] = fcs * y[2 + j] + fcc * y[5 + j] + pc[j];
    }
    return d;
}

void advance(MechanismState& st, double dt)
{
    auto add = [](const std::array<double, 8>& a, const std::array<double, 8>& b, double h) {
        std::array<double, 8> r{};
        for (int i = 0; i < 8; ++i) r[i] = a[i] + h * b[i];
        return r;
    };
    const auto k1 = mechanism_rhs(st.y);
    const auto k2 = mechanism_rhs(add(st.y, k1, dt / 2));
    const auto k3 = mechanism_rhs(add(st.y, k2, dt / 2));
    const auto k4 = mechanism_rhs(add(st.y, k3, dt));
    for (int i = 0; i < 8; ++i) st.y[i] += dt / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
}

// The weighted sensitivity rows at the increasing times ts: of S
// (species 0) or of P = S0 - S - C (species 2).
Rows mechanism_rows(const std::vector<double>& ts, int species)
{
    Rows rows;
    MechanismState st;
    double t = 0;
    for (double target : ts) {
        const int n = std::max(1, static_cast<int>(std::ceil((target - t) / 0.02)));
        const double dt = (target - t) / n;
        for (int i = 0; i < n && dt > 0; ++i) advance(st, dt);
        t = target;
        std::vector<double> r(3);
        for (int j = 0; j < 3; ++j)
            r[j] = WEIGHT * (species == 0 ? st.y[2 + j] : -(st.y[2 + j] + st.y[5 + j]));
        rows.push_back(r);
    }
    return rows;
}

double mechanism_criterion(const std::vector<double>& ts)
{
    static const Rows fixed = [] {
        std::vector<double> t;
        for (int i = 0; i <= 9; ++i) t.push_back(100.0 * i);
        return mechanism_rows(t, 0);
    }();
    Rows jac = fixed;
    for (double t : ts) jac.push_back(mechanism_rows({t}, 2).front());
    return trace_inverse(jac);
}

Problem mechanism_problem(const std::string& ts1, const std::string& ts2, int scaling, const char* ode_code)
{
    Problem p;
    p.base = "mm";
    p.ident = "MMDES";
    p.titles[0] = "Two more product measurements of a Michaelis-Menten mechanism";
    p.npar = "5";
    p.ndes = "3";
    p.node = "6";
    p.ntime = "10";
    p.nmeas = "3";
    p.method = "6";
    p.dopt2 = std::to_string(scaling);
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.tol3 = "1.0E-3";
    p.ode_code = ode_code;
    if (std::string(ode_code) == "4") {
        p.ode_ints = {"0", "0", "0", "0", "0"};
        p.band = "6";
    }
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-16";
    p.params = {{"K1", "9.54E5", "9.54E5", "9.54E5"},
                {"KM1", "0.0424", "0.0424", "0.0424"},
                {"KCAT", "0.0199", "0.0199", "0.0199"},
                {"TS1", "0.", ts1, "900."},
                {"TS2", "0.", ts2, "900."}};
    p.rows.clear();
    for (int i = 0; i <= 9; ++i) {
        const std::string w = i == 9 ? "1E9" : "0";
        p.rows.push_back(std::to_string(100 * i) + ".0  1E-6 1E9  1E-6 " + w + "  1E-6 " + w);
    }
    return p;
}

// The reference itself: the known optimum is a local minimum of the
// criterion computed here, and the start (50, 100) lies far above it.
TEST(DesignTrialsMechanism, TheReferenceFindsTheOptimum)
{
    const double at_opt = mechanism_criterion({9.2603, 107.3865});
    const double nearby = local_minimum(mechanism_criterion, {9.2603, 107.3865}, {0, 0}, {900, 900}, {0.5, 0.5});
    EXPECT_TRUE(nearby <= at_opt && at_opt < nearby * (1 + 1e-8)) << at_opt << " " << nearby;
    EXPECT_GT(mechanism_criterion({50, 100}), 10 * at_opt);
}

// Started at its optimum, the design must not call its end worse than its
// start, nor a failure: both criteria agree to far below the accuracy of a
// design step of 1E-3.
struct StartAtOptimum {
    const char* name;
    const char* ode_code;
    int scaling;
};

class DesignTrialsStartAtOptimum : public ::testing::TestWithParam<StartAtOptimum> {};

TEST_P(DesignTrialsStartAtOptimum, DoesNotWarnAtItsOptimum)
{
    const auto& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", mechanism_problem("9.2603", "107.3865", c.scaling, c.ode_code).text());
    dir.write("mm.fun", std::string(MECHANISM_MODEL).replace(std::string(MECHANISM_MODEL).find("GUARD"), 5, ""));
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto x = fitted(dir, "mm", 5);
    ASSERT_EQ(x.size(), 5u);
    const double start = mechanism_criterion({9.2603, 107.3865});
    const double end = mechanism_criterion({x[3], x[4]});
    // The end is at the optimum too (the reference confirms it) ...
    EXPECT_LT(end, start * (1 + 1e-5)) << x[3] << " " << x[4];
    // ... so no word of a worse end or of a failure.
    EXPECT_FALSE(has(r.console, "ended worse than its start")) << r.console;
    EXPECT_FALSE(has(r.console, "Experimental design failed")) << r.console;
}

INSTANTIATE_TEST_SUITE_P(Cases, DesignTrialsStartAtOptimum,
                         ::testing::Values(StartAtOptimum{"Exprk5", "1", 0}, StartAtOptimum{"Imprk5", "4", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A design of times within 0..900 s must not evaluate the model at a time far
// outside them: from TS1 = 1E-8 the design once evaluated TS1 between 1E8 and
// 1E9 s, where EXPRK5 needs more than its most steps, and the run stopped with
// "error in ODE-solver" (or, with a model defined only up to 1E4 s, on the
// model error) after ten gradient evaluations.
struct FarProbe {
    const char* name;
    const char* guard;
};

class DesignTrialsFarProbe : public ::testing::TestWithParam<FarProbe> {};

TEST_P(DesignTrialsFarProbe, StaysNearTheBoundsOfItsTimes)
{
    const auto& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", mechanism_problem("1.0E-8", "300.", 1, "1").text());
    std::string model = MECHANISM_MODEL;
    model.replace(model.find("GUARD"), 5, c.guard);
    dir.write("mm.fun", model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(has(r.console, "error in ODE-solver")) << r.console;
    EXPECT_FALSE(has(r.console, "Something wrong when evaluating model function")) << r.console;
    if (r.status != 0) return;
    const auto x = fitted(dir, "mm", 5);
    ASSERT_EQ(x.size(), 5u);
    const int code = return_code(dir, "mm");
    const bool silent = !has(r.console, "WARNING");
    if (code == 0 && silent) {
        // Silent with code 0: at an optimum (a local one counts).
        const double end = mechanism_criterion({x[3], x[4]});
        const double best = local_minimum(mechanism_criterion, {x[3], x[4]}, {0, 0}, {900, 900}, {1.0, 1.0});
        EXPECT_LT(end, best * (1 + 1e-4)) << x[3] << " " << x[4];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DesignTrialsFarProbe,
                         ::testing::Values(FarProbe{"PlainModel", ""},
                                           FarProbe{"ModelDefinedUpTo1E4", " + 0*SQRT(1.0E4 - TS1)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An explicit model whose values start quadratically in the time: the
// product of two first-order steps of the rate K, y = A(1 - (1 + Kt)e^(-Kt)),
// A = 1, K = 0.5, measured at the two design times TS1, TS2 within 0..10 and
// once at t = 2. The criterion falls as TS1 leaves 0 (by 1.2 % at 0.5,
// 10 % at 1) down to its minimum 2.71934 at (3.00871, 10); at TS1 = 0 its
// gradient vanishes only because the measurement there tells nothing yet.

double onset_criterion(const std::vector<double>& ts)
{
    const double a = 1.0, k = 0.5;
    Rows jac;
    for (double t : {ts[0], ts[1], 2.0})
        jac.push_back({1 - (1 + k * t) * std::exp(-k * t), a * k * t * t * std::exp(-k * t)});
    return trace_inverse(jac);
}

constexpr const char* ONSET_MODEL = R"(*     VARIABLE
      A, K, TS1, TS2, T
*     FUNCTION Y1
      Y1 = A*(1 - (1 + K*TS1)*EXP(-K*TS1))
*     FUNCTION Y2
      Y2 = A*(1 - (1 + K*TS2)*EXP(-K*TS2))
*     FUNCTION Y3
      Y3 = A*(1 - (1 + K*2.0)*EXP(-K*2.0))
*     END
)";

Problem onset_problem(const std::string& ts1, int scaling)
{
    Problem p;
    p.base = "onset";
    p.ident = "ONSET";
    p.titles[0] = "When to measure a product that starts slowly";
    p.npar = "4";
    p.ndes = "2";
    p.ntime = "1";
    p.nmeas = "3";
    p.method = "6";
    p.dopt2 = std::to_string(scaling);
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.params = {{"A", "1.", "1.", "1."}, {"K", "0.5", "0.5", "0.5"}, {"TS1", "0.", ts1, "10."}, {"TS2", "0.", "3.", "10."}};
    p.rows = {"1.0  0 1  0 1  0 1"};
    return p;
}

TEST(DesignTrialsOnset, TheReferenceFindsTheOptimum)
{
    const double best = local_minimum(onset_criterion, {3.0, 10.0}, {0, 0}, {10, 10}, {0.5, 0.5});
    EXPECT_NEAR(best, 2.719336, 1e-5);
    EXPECT_LT(onset_criterion({0.5, 10.0}), onset_criterion({0.0, 10.0}) * (1 - 1e-2));
}

struct OnsetCase {
    const char* name;
    const char* ts1;
    int scaling;
};

class DesignTrialsOnset : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(DesignTrialsOnset, EndsAtAnOptimumOrSaysSo)
{
    const auto& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", onset_problem(c.ts1, c.scaling).text());
    dir.write("onset.fun", ONSET_MODEL);
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto x = fitted(dir, "onset", 4);
    ASSERT_EQ(x.size(), 4u);
    if (return_code(dir, "onset") != 0 || has(r.console, "WARNING")) return; // it says so
    const double end = onset_criterion({x[2], x[3]});
    const double best = local_minimum(onset_criterion, {x[2], x[3]}, {0, 0}, {10, 10}, {0.5, 0.5});
    EXPECT_LT(end, best * (1 + 1e-4)) << "ended at (" << x[2] << ", " << x[3] << ") with the criterion " << end
                                      << ", the nearest local minimum is " << best << "\n"
                                      << r.console;
}

INSTANTIATE_TEST_SUITE_P(Cases, DesignTrialsOnset,
                         ::testing::Values(OnsetCase{"From0", "0.", 0}, OnsetCase{"From1Em8", "1.0E-8", 0},
                                           OnsetCase{"From1Em3", "1.0E-3", 0}, OnsetCase{"From1Em2", "1.0E-2", 0},
                                           OnsetCase{"From0Scaled", "0.", 1}, OnsetCase{"From1Em8Scaled", "1.0E-8", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The neighbourhood of each rule: starts of 0, 1E-8, order 1 and 1E6, upper
// bounds of 1, 1E3 and 1E20 (no bound), design parameters in other units,
// given and default steps, explicit and integrated models, each judged
// against the optima of its criterion by brute force over its closed form.

using test_support::DesignCriterion;
using test_support::DesignSeen;
using test_support::inverse_trace;
using test_support::Verdict;

// A real as the model language and the problem file read it.
std::string lit(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9E", v);
    return b;
}

// A design of one family: its problem, model and criterion, and the relative
// step whose accuracy its end may have.
struct Trial {
    Problem p;
    std::string model;
    DesignCriterion criterion;
    std::vector<double> start;
    double step = 0;
};

Problem trial_problem(const char* tol3, int scaling)
{
    Problem p;
    p.base = "trial";
    p.ident = "TRIAL";
    p.method = "6";
    p.dopt2 = std::to_string(scaling);
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.tol3 = tol3;
    p.ntime = "1";
    return p;
}

// The default step of an explicit model: the cube root of the rounding
// unit as the program finds it (1E-5 halved while 1 + it exceeds 1).
double explicit_step()
{
    double eps = 1e-5;
    while (1 + eps > 1) eps *= 0.5;
    return std::cbrt(eps);
}

// M1 = A exp(-K (0.5 + X1/UX)), M2 = A (A = 2, K = 0.5), best at X1 = 1.7177 UX;
// with `guarded` the model cannot be evaluated past the bounds of X1, nor K
// past its upper bound.
Trial shift_trial(double start, double upper, double ux, const char* tol3, int scaling, bool guarded,
                  double K_upper = 10)
{
    Trial t;
    t.p = trial_problem(tol3, scaling);
    const double K = std::min(0.5, K_upper);
    t.p.params = {{"A", "0.2", "2.", "20."}, {"K", "0.01", lit(K), lit(K_upper)}, {"X1", "0.", lit(start), lit(upper)}};
    t.p.npar = "3";
    t.p.ndes = "2";
    t.p.nmeas = "2";
    t.p.rows = {"0. 0. 1. 0. 1."};
    const std::string guard =
        guarded ? " + 0*SQRT(" + lit(upper) + " - X1) + 0*SQRT(X1) + 0*SQRT(" + lit(K_upper) + " - K)" : "";
    t.model = "*     VARIABLE\n      A, K, X1, T\n*     FUNCTION M1\n      M1 = A*EXP(-K*(0.5 + X1/" + lit(ux) + "))" +
              guard + "\n*     FUNCTION M2\n      M2 = A\n*     END\n";
    t.criterion.F = [=](const std::vector<double>& x) {
        const double u = 0.5 + x[0] / ux, e = std::exp(-K * u);
        return inverse_trace({{e, -2 * u * e}, {1, 0}}) / 2;
    };
    t.criterion.lower = {0};
    t.criterion.upper = {upper};
    t.criterion.size = {ux};
    t.start = {start};
    t.step = std::string(tol3) != "0." ? std::stod(tol3) : explicit_step();
    return t;
}

// dY/dt = -K (TAU/UX) Y from 1, measured at t = 1 (K = 0.5, EXPRK5 with
// the tolerances 1E-8 and `atol`), best at TAU = 2 UX; with `guarded` the
// right-hand side cannot be evaluated past the upper bound of TAU.
Trial decay_trial(double start, double upper, double ux, const char* tol3, const char* atol, bool guarded)
{
    Trial t;
    t.p = trial_problem(tol3, 0);
    t.p.params = {{"K", "0.01", "0.5", "10."}, {"TAU", "0.", lit(start), lit(upper)}};
    t.p.npar = "2";
    t.p.ndes = "1";
    t.p.node = "1";
    t.p.ode_code = "1";
    t.p.ode_tol[0] = "1.0E-8";
    t.p.ode_tol[1] = atol;
    t.p.rows = {"1. 0. 1."};
    t.p.tail = {labelled("NBT", {"0"}, 5)};
    const std::string guard = guarded ? " + 0*SQRT(" + lit(upper) + " - TAU) + 0*SQRT(TAU)" : "";
    t.model = "*     VARIABLE\n      K, TAU, Y, T\n*     FUNCTION DY\n      DY = -K*(TAU/" + lit(ux) + ")*Y" + guard +
              "\n*     FUNCTION Y0\n      Y0 = 1\n*     FUNCTION F\n      F = Y\n*     END\n";
    t.criterion.F = [=](const std::vector<double>& x) {
        const double u = x[0] / ux;
        return inverse_trace({{-u * std::exp(-0.5 * u)}});
    };
    t.criterion.lower = {0};
    t.criterion.upper = {upper};
    t.criterion.size = {ux};
    t.start = {start};
    t.step = std::string(tol3) != "0." ? std::stod(tol3) : std::cbrt(1e-8);
    return t;
}

// The onset above with its times in units UX: TS1 from `start` within
// 0..upper, TS2 from 3 UX within 0..10 UX.
Trial onset_trial(double start, double upper, double ux, int scaling)
{
    Trial t;
    t.p = onset_problem(lit(start), scaling);
    t.p.params[2] = {"TS1", "0.", lit(start), lit(upper)};
    t.p.params[3] = {"TS2", "0.", lit(3 * ux), lit(10 * ux)};
    t.model = ONSET_MODEL;
    for (const char* ts : {"*TS1", "*TS2"}) {
        std::string::size_type at = 0;
        while ((at = t.model.find(ts, at)) != std::string::npos) {
            t.model.insert(at + 4, "/" + lit(ux));
            at += 4;
        }
    }
    t.criterion.F = [=](const std::vector<double>& x) { return onset_criterion({x[0] / ux, x[1] / ux}); };
    t.criterion.lower = {0, 0};
    t.criterion.upper = {upper, 10 * ux};
    t.criterion.size = {ux, ux};
    t.start = {start, 3 * ux};
    t.step = explicit_step();
    return t;
}

// The run of a trial and its verdict.
struct Judged {
    RunResult run;
    Verdict verdict;
    int code = -1;
    std::vector<double> end;
};

Judged judged(const Trial& t)
{
    TempDir dir;
    dir.write("ristal.dat", t.p.text());
    dir.write(t.p.base + ".fun", t.model);
    Judged j;
    j.run = run_program(dir);
    if (!dir.exists(t.p.base + ".res")) return j;
    const int npar = std::stoi(t.p.npar), n = std::stoi(t.p.ndes);
    const auto x = fitted(dir, t.p.base, npar);
    j.end.assign(x.begin() + n, x.end());
    j.code = return_code(dir, t.p.base);
    DesignSeen seen;
    seen.start = t.start;
    seen.end = j.end;
    seen.console = j.run.console;
    seen.code = j.code;
    seen.step = t.step;
    j.verdict = test_support::judge(t.criterion, seen);
    return j;
}

struct Named {
    const char* name;
    std::function<Trial()> trial;
};
void PrintTo(const Named& n, std::ostream* os) { *os << n.name; }
std::string name_of(const ::testing::TestParamInfo<Named>& i) { return i.param.name; }

// No model evaluation of a design variable or a bounded model parameter
// outside its bounds: a model that cannot be evaluated there never stops the
// run, from any start, under any upper bound, at a bound too, and the run
// ends at an optimum or says why.
class DesignTrialsInsideTheBounds : public ::testing::TestWithParam<Named> {};

TEST_P(DesignTrialsInsideTheBounds, NeverEvaluatesOutsideThem)
{
    const Trial t = GetParam().trial();
    const Judged j = judged(t);
    ASSERT_EQ(j.run.status, 0) << j.run.console;
    EXPECT_FALSE(has(j.run.console, "Something wrong when evaluating model function")) << j.run.console;
    EXPECT_FALSE(has(j.run.console, "error in ODE-solver")) << j.run.console;
    ASSERT_EQ(j.end.size(), t.start.size()) << j.run.console;
    EXPECT_TRUE(j.end[0] >= t.criterion.lower[0] && j.end[0] <= t.criterion.upper[0]) << j.end[0];
    EXPECT_EQ(j.verdict.broken(), "") << j.verdict.text() << "\n" << j.run.console;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DesignTrialsInsideTheBounds,
    ::testing::Values(Named{"From0Bound1", [] { return shift_trial(0, 1, 1, "0.", 0, true); }},
                      Named{"From0Bound1E3", [] { return shift_trial(0, 1e3, 1, "0.", 0, true); }},
                      Named{"From0Bound1E20", [] { return shift_trial(0, 1e20, 1, "0.", 0, true); }},
                      Named{"From1Em8Bound1", [] { return shift_trial(1e-8, 1, 1, "0.", 1, true); }},
                      Named{"From1Em8Bound1E3", [] { return shift_trial(1e-8, 1e3, 1, "1.0E-3", 1, true); }},
                      Named{"From1Em8Bound1E20", [] { return shift_trial(1e-8, 1e20, 1, "0.", 1, true); }},
                      Named{"AtTheUpperBound1", [] { return shift_trial(1, 1, 1, "0.", 0, true); }},
                      Named{"AtTheUpperBound1E3", [] { return shift_trial(1e3, 1e3, 1e3, "1.0E-3", 0, true); }},
                      Named{"From1E6Bound1E20", [] { return shift_trial(1e6, 1e20, 1e6, "0.", 0, true); }},
                      Named{"ModelParameterAtItsUpperBound",
                            [] { return shift_trial(1, 1e3, 1, "0.", 0, true, 0.5); }},
                      Named{"OdeFrom1Em8Bound1E3", [] { return decay_trial(1e-8, 1e3, 1, "0.", "1.0E-8", true); }},
                      Named{"OdeFrom1Em8Bound1E20", [] { return decay_trial(1e-8, 1e20, 1, "1.0E-3", "0.", true); }},
                      Named{"OdeAtTheUpperBound1", [] { return decay_trial(1, 1, 1, "0.", "1.0E-8", true); }}),
    name_of);

// Started at its optimum, a design says nothing of a worse end or of a
// failure, whatever its step, units, bound or scaling: the criteria of its
// start and end differ by what the criterion's values resolve at the step.
class DesignTrialsAtTheirOptimum : public ::testing::TestWithParam<Named> {};

TEST_P(DesignTrialsAtTheirOptimum, SayNothingOfAWorseEndOrAFailure)
{
    Trial t = GetParam().trial();
    const std::vector<double> best = test_support::global_minimum(t.criterion, 60);
    for (std::size_t k = 0; k < t.start.size(); ++k) {
        t.start[k] = best[k];
        t.p.params[t.p.params.size() - t.start.size() + k].start = lit(best[k]);
    }
    const Judged j = judged(t);
    ASSERT_EQ(j.run.status, 0) << j.run.console;
    EXPECT_FALSE(has(j.run.console, "ended worse than its start")) << j.run.console;
    EXPECT_FALSE(has(j.run.console, "Experimental design failed")) << j.run.console;
    EXPECT_TRUE(j.verdict.at_global && !j.verdict.warned) << j.verdict.text() << "\n" << j.run.console;
}

INSTANTIATE_TEST_SUITE_P(
    Optima, DesignTrialsAtTheirOptimum,
    ::testing::Values(Named{"Units1Step1Em3", [] { return shift_trial(1, 1e3, 1, "1.0E-3", 0, false); }},
                      Named{"Units1DefaultStep", [] { return shift_trial(1, 1e3, 1, "0.", 0, false); }},
                      Named{"Units1Em8Step1Em3", [] { return shift_trial(1e-8, 1e-5, 1e-8, "1.0E-3", 0, false); }},
                      Named{"Units1Em8Scaled", [] { return shift_trial(1e-8, 1e20, 1e-8, "0.", 1, false); }},
                      Named{"Units1E6Step1Em3Scaled", [] { return shift_trial(1e6, 1e20, 1e6, "1.0E-3", 1, false); }},
                      Named{"Units1E6DefaultStep", [] { return shift_trial(1e6, 1e9, 1e6, "0.", 0, false); }},
                      Named{"OdeStep1Em3", [] { return decay_trial(1, 1e3, 1, "1.0E-3", "1.0E-8", false); }},
                      Named{"OdeDefaultStepAbsolute0", [] { return decay_trial(1, 1e20, 1, "0.", "0.", false); }},
                      Named{"OdeUnits1E6Absolute1Em14",
                            [] { return decay_trial(1e6, 1e20, 1e6, "1.0E-3", "1.0E-14", false); }}),
    name_of);

// A value that starts quadratically in its time, from starts of 0, 1E-8,
// order 1 and 1E6 and upper bounds of 1, 1E3 and 1E20, in units of 1, 1E-8
// and 1E6: the design ends at an optimum or says why (a gradient of 0 at the
// start of the onset hides the fall of the criterion).
class DesignTrialsOnsetSweep : public ::testing::TestWithParam<Named> {};

TEST_P(DesignTrialsOnsetSweep, EndsAtAnOptimumOrSaysWhy)
{
    const Trial t = GetParam().trial();
    const Judged j = judged(t);
    ASSERT_EQ(j.run.status, 0) << j.run.console;
    ASSERT_EQ(j.end.size(), 2u) << j.run.console;
    EXPECT_EQ(j.verdict.broken(), "") << j.verdict.text() << "\n" << j.run.console;
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, DesignTrialsOnsetSweep,
    ::testing::Values(Named{"From0Bound1", [] { return onset_trial(0, 1, 1, 0); }},
                      Named{"From0Bound1E3", [] { return onset_trial(0, 1e3, 1, 0); }},
                      Named{"From0Bound1E20", [] { return onset_trial(0, 1e20, 1, 1); }},
                      Named{"From1Em8Bound1E3", [] { return onset_trial(1e-8, 1e3, 1, 0); }},
                      Named{"From1Bound1E20", [] { return onset_trial(1, 1e20, 1, 0); }},
                      Named{"From1E6Bound1E20", [] { return onset_trial(1e6, 1e20, 1, 0); }},
                      Named{"Units1Em8From0", [] { return onset_trial(0, 1e-5, 1e-8, 0); }},
                      Named{"Units1E6From0", [] { return onset_trial(0, 1e9, 1e6, 1); }}),
    name_of);

// Y = exp(-K TS)/S in the Laplace domain (K = 0.5, half order 7), one
// time TS within 0.1..10 from 0.5, best at TS = 2, where TS exp(-TS/2) is
// largest (the trace is its inverse square). The inversion's rounding is true noise of
// some 2E-9: a design step of 1E-9 or 1E-5 leaves differences of pure noise
// (warned at the start), and the end must not pass its criterion off as
// meaningful; the default step stays silent at the optimum.
Trial laplace_trial(const char* tol3)
{
    Trial t;
    t.p = trial_problem(tol3, 0);
    t.p.kind = "3";
    t.p.ode_code = "7";
    t.p.params = {{"K", "0.5", "0.5", "0.5"}, {"TS", "0.1", "0.5", "10."}};
    t.p.npar = "2";
    t.p.ndes = "1";
    t.p.rows = {"1.0 0.3679 1."};
    t.model = "*     VARIABLE\n      K, TS, S\n*     FUNCTION Y\n      Y = EXP(-K*TS)/S\n*     END\n";
    t.criterion.F = [](const std::vector<double>& x) { return inverse_trace({{-x[0] * std::exp(-0.5 * x[0])}}); };
    t.criterion.lower = {0.1};
    t.criterion.upper = {10};
    t.criterion.size = {1};
    t.start = {0.5};
    t.step = std::string(tol3) != "0." ? std::stod(tol3) : 1.2e-3;
    return t;
}

TEST(DesignTrialsUntrusted, AnEndWhoseDifferencesAreNoiseSaysSo)
{
    const std::string untrusted = "The design's differences are too inaccurate to tell whether it ended at its optimum";
    for (const char* tol3 : {"1.0E-9", "1.0E-5"}) {
        SCOPED_TRACE(tol3);
        const Judged j = judged(laplace_trial(tol3));
        ASSERT_EQ(j.run.status, 0) << j.run.console;
        EXPECT_TRUE(has(j.run.console, untrusted.c_str())) << j.run.console;
        EXPECT_EQ(j.verdict.broken(), "") << j.verdict.text() << "\n" << j.run.console;
    }
    const Judged j = judged(laplace_trial("0."));
    ASSERT_EQ(j.run.status, 0) << j.run.console;
    EXPECT_FALSE(has(j.run.console, "WARNING")) << j.run.console;
    EXPECT_TRUE(j.verdict.at_global) << j.verdict.text() << "\n" << j.run.console;
}

} // namespace
} // namespace tarvona::test
