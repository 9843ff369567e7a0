// Fits as a new user writes them, each against an optimum computed here from
// the model's closed form: constraints whose values are as small as the
// parameters (a quadratic in units of 1E-15 to 1E7, its last parameter
// starting at 0), a steady state and a DAE whose equations are as small as
// their states, and multiple shooting on a damped
// oscillator at small state sizes with weights 1/sigma. A fit that ends
// with return code 0 and no warning ends at its optimum, and meets its
// constraints; shooting reaches the optimum that the fit without cuts
// reaches.
#include "support.hpp"

#include "tests/support/fit_optimum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

using test_support::Real;

std::string real(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.12E", v);
    return b;
}

struct Ending {
    RunResult run;
    int code = -1;
    bool warned = false; // the end check said something
    std::vector<double> p;
};

Ending run_fit(const Problem& p, const std::string& model, int npar)
{
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write(p.base + ".fun", model);
    Ending e;
    e.run = run_program(dir);
    e.code = return_code(dir, p.base);
    e.warned = e.run.console.find(" *** WARNING: The fit ended where its objective still falls") != std::string::npos ||
               e.run.console.find(" *** WARNING: The fit's gradients are too inaccurate") != std::string::npos;
    e.p = fitted(dir, p.base, npar);
    return e;
}

// Gaussian elimination with partial pivoting on a small dense system.
std::vector<Real> solved(std::vector<std::vector<Real>> A, std::vector<Real> b)
{
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
        std::swap(A[c], A[p]);
        std::swap(b[c], b[p]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const Real f = A[r][c] / A[c][c];
            for (std::size_t k = c; k < n; ++k) A[r][k] -= f * A[c][k];
            b[r] -= f * b[c];
        }
    }
    for (std::size_t c = 0; c < n; ++c) b[c] /= A[c][c];
    return b;
}

// ---- A quadratic of every size, with constraints as small as its parameters

// Y = A + B*T + C*T*T in units of `size` (truth 3, 0.7, 0.1), 15 times
// 0..7, 1 % noise weighted by 1/sigma, start (1, 1.5, 0) times the size:
// C starts at 0. The equality holds the curve at t = 2 to 1.05 times the
// truth there; the inequality C <= 0.05 is active. Both are written as a
// user writes them, in the units of the data. Without constraints also in
// the L1 norm, whose optimum runs through three of the points.
struct ConstraintCase {
    std::string name;
    double size;
    bool equality, inequality;
    int norm = 2;
    bool unit_weights = false; // weights 1 rather than 1/sigma
};

void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.name; }

class QuadraticOfEverySize : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(QuadraticOfEverySize, EndsAtItsOptimumMeetingItsConstraintsOrSaysSo)
{
    const ConstraintCase& k = GetParam();
    const double s = k.size;
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(15, 5);
    for (int i = 0; i < 15; ++i) {
        t.push_back(0.5 * i);
        y.push_back(s * (3 + 0.7 * t.back() + 0.1 * t.back() * t.back()) * (1 + 0.01 * e[static_cast<std::size_t>(i)]));
        w.push_back(k.unit_weights ? 1 : 1 / (0.01 * std::fabs(y.back())));
    }
    const double c = 1.05 * s * (3 + 0.7 * 2 + 0.1 * 4), c0 = 0.05 * s;
    std::string model = "*     VARIABLE\n      A, B, C, T\n*     FUNCTION Y\n      Y = A + B*T + C*T*T\n";
    int nres = 0;
    auto constraint = [&](const std::string& body) {
        const std::string g = "G" + std::to_string(++nres);
        model += "*     FUNCTION " + g + "\n      " + g + " = " + body + "\n";
    };
    if (k.equality) constraint("A + B*T + C*T*T - " + real(c));
    if (k.inequality) constraint(real(c0) + " - C");
    model += "*     END\n";

    Problem p;
    p.base = "quad";
    p.npar = "3";
    p.nres = std::to_string(nres);
    p.neq = k.equality ? "1" : "0";
    p.constraints.assign(static_cast<std::size_t>(nres), labelled("", {"2.", "0."}, 20));
    p.ntime = "15";
    p.method = "1";
    p.norm = std::to_string(k.norm);
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = k.norm == 1 ? "-1." : "1.";
    p.params = {{"A", real(-100 * s), real(s), real(100 * s)},
                {"B", real(-100 * s), real(1.5 * s), real(100 * s)},
                {"C", real(-100 * s), "0.", real(100 * s)}};
    p.rows.clear();
    for (std::size_t i = 0; i < t.size(); ++i) p.rows.push_back(number(t[i]) + " " + number(y[i]) + " " + number(w[i]));

    // The optimum: weighted linear least squares with the active
    // constraints as Lagrange conditions (the inequality joins where the
    // fit without it crosses it).
    auto optimum = [&](bool hold_c) {
        const std::size_t m = (k.equality ? 1 : 0) + (hold_c ? 1 : 0), n = 3 + m;
        std::vector<std::vector<Real>> A(n, std::vector<Real>(n, 0));
        std::vector<Real> b(n, 0);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const Real x[3] = {w[i], w[i] * t[i], w[i] * t[i] * t[i]};
            for (int a = 0; a < 3; ++a) {
                for (int d = 0; d < 3; ++d) A[static_cast<std::size_t>(a)][static_cast<std::size_t>(d)] += x[a] * x[d];
                b[static_cast<std::size_t>(a)] += x[a] * w[i] * y[i];
            }
        }
        std::size_t row = 3;
        if (k.equality) {
            const Real g[3] = {1, 2, 4};
            for (std::size_t j = 0; j < 3; ++j) A[row][j] = A[j][row] = g[j];
            b[row++] = c;
        }
        if (hold_c) {
            A[row][2] = A[2][row] = 1;
            b[row] = c0;
        }
        auto q = solved(A, b);
        q.resize(3);
        return q;
    };
    auto q = optimum(false);
    if (k.inequality && q[2] > c0) q = optimum(true);
    auto objective = [&](const std::vector<Real>& v) {
        std::vector<Real> r;
        for (std::size_t i = 0; i < t.size(); ++i) r.push_back(w[i] * (v[0] + v[1] * t[i] + v[2] * t[i] * t[i] - y[i]));
        return test_support::norm_objective(k.norm, r);
    };
    Real best = objective(q);
    if (k.norm == 1)
        for (std::size_t a = 0; a < t.size(); ++a)
            for (std::size_t b = a + 1; b < t.size(); ++b)
                for (std::size_t d = b + 1; d < t.size(); ++d) {
                    std::vector<std::vector<Real>> A;
                    std::vector<Real> rhs;
                    for (const std::size_t i : {a, b, d}) {
                        A.push_back({1, t[i], t[i] * t[i]});
                        rhs.push_back(y[i]);
                    }
                    best = std::min(best, objective(solved(A, rhs)));
                }

    const Ending end = run_fit(p, model, 3);
    ASSERT_EQ(end.run.status, 0) << end.run.console;
    ASSERT_EQ(end.p.size(), 3u) << end.run.console;
    if (end.code != 0 || end.warned) return;
    const std::vector<Real> v(end.p.begin(), end.p.end());
    if (k.equality) {
        const Real g = v[0] + 2 * v[1] + 4 * v[2] - c;
        EXPECT_TRUE(std::fabs(g) < 1e-6 * c) << "equality off by " << static_cast<double>(g / c)
                                             << " of its value, code 0 and nothing said\n"
                                             << end.run.console;
    }
    if (k.inequality) {
        EXPECT_TRUE(v[2] - c0 < 1e-6 * c0) << "C = " << end.p[2] << " beyond its constraint " << c0
                                           << ", code 0 and nothing said\n"
                                           << end.run.console;
    }
    const auto st = test_support::standing(k.norm, static_cast<double>(objective(v)), static_cast<double>(best), 12, 0);
    EXPECT_FALSE(st.off) << "ended off its optimum without a word at (" << end.p[0] << ", " << end.p[1] << ", "
                         << end.p[2] << "): " << st.describe << "\n"
                         << end.run.console;
}

INSTANTIATE_TEST_SUITE_P(Fits, QuadraticOfEverySize,
                         ::testing::Values(ConstraintCase{"EqualityOf1E15", 1e-15, true, false},
                                           ConstraintCase{"InequalityOf1E15", 1e-15, false, true},
                                           ConstraintCase{"BothOf1E15", 1e-15, true, true},
                                           ConstraintCase{"EqualityOf1E12", 1e-12, true, false},
                                           ConstraintCase{"InequalityOf1E12", 1e-12, false, true},
                                           ConstraintCase{"BothOf1E12", 1e-12, true, true},
                                           ConstraintCase{"EqualityOf1E9", 1e-9, true, false},
                                           ConstraintCase{"InequalityOf1E9", 1e-9, false, true},
                                           ConstraintCase{"EqualityOf1", 1, true, false},
                                           ConstraintCase{"BothOf1", 1, true, true},
                                           ConstraintCase{"BothOf1E6", 1e6, true, true},
                                           ConstraintCase{"UnconstrainedOf1", 1, false, false},
                                           ConstraintCase{"UnconstrainedOf1E4", 1e4, false, false},
                                           ConstraintCase{"UnconstrainedOf1E5", 1e5, false, false},
                                           ConstraintCase{"UnconstrainedOf1E6", 1e6, false, false},
                                           ConstraintCase{"UnconstrainedOf1E7", 1e7, false, false},
                                           ConstraintCase{"L1Of1", 1, false, false, 1},
                                           ConstraintCase{"L1Of1E4", 1e4, false, false, 1},
                                           ConstraintCase{"L1Of1E6", 1e6, false, false, 1}),
                         [](const ::testing::TestParamInfo<ConstraintCase>& i) { return i.param.name; });

// Every kind of constraint at every size from 1E-15 to 1E12, weighted by
// 1/sigma and by 1: the solvers must see a constraint of 1E-15 as unmet as
// one of 1 where it is off by the same share.
std::vector<ConstraintCase> constraint_sweep()
{
    std::vector<ConstraintCase> cases;
    const struct {
        const char* name;
        double size;
    } sizes[] = {{"1Em15", 1e-15}, {"1Em12", 1e-12}, {"1Em9", 1e-9}, {"1", 1}, {"1E6", 1e6}, {"1E12", 1e12}};
    for (const bool unit : {false, true})
        for (const auto& z : sizes)
            for (const int kind : {1, 2, 3}) {
                const std::string what = kind == 1 ? "Equality" : kind == 2 ? "Inequality" : "Both";
                cases.push_back({what + "Of" + z.name + (unit ? "Weights1" : "WeightsBySigma"), z.size, kind != 2,
                                 kind != 1, 2, unit});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ConstraintSizes, QuadraticOfEverySize, ::testing::ValuesIn(constraint_sweep()),
                         [](const ::testing::TestParamInfo<ConstraintCase>& i) { return i.param.name; });

// ---- A steady state whose equations are as small as its states

// examples/steady in units of `size`: P1 - P2*Y1 = 0, P2*Y1 - (P2 + T)*Y2
// = 0, so Y1 = P1/P2, Y2 = P1/(P2 + T); truth P1 = 3 size, P2 = 1.5; 12
// dilution rates 0..5.5, 1 % noise weighted by 1/sigma, start (0.5 size,
// 2), the start guesses of the states `size`. Where the states are smaller
// than the square root of CTOL, the equations count as solved at the
// guesses, the model's values do not move with the parameters, and the fit
// can tell nothing: it must say so.
struct SteadyCase {
    std::string name;
    double size;
    std::string ctol;
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyStateOfSmallStates : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyStateOfSmallStates, EndsAtItsOptimumOrSaysSo)
{
    const SteadyCase& k = GetParam();
    const double s = k.size;
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(24, 11);
    for (int i = 0; i < 12; ++i) {
        t.push_back(0.5 * i);
        const double m[2] = {3 * s / 1.5, 3 * s / (1.5 + t.back())};
        for (int j = 0; j < 2; ++j) {
            y.push_back(m[j] * (1 + 0.01 * e[y.size()]));
            w.push_back(1 / (0.01 * std::fabs(y.back())));
        }
    }
    const std::string model = "*     VARIABLE\n      P1, P2, Y1, Y2, T\n*     FUNCTION F1\n      F1 = P1 - P2*Y1\n"
                              "*     FUNCTION F2\n      F2 = P2*Y1 - (P2 + T)*Y2\n*     FUNCTION S1\n      S1 = " +
                              real(s) + "\n*     FUNCTION S2\n      S2 = " + real(s) +
                              "\n*     FUNCTION M1\n      M1 = Y1\n*     FUNCTION M2\n      M2 = Y2\n*     END\n";
    Problem p;
    p.base = "steady";
    p.node = "2";
    p.ntime = "12";
    p.nmeas = "2";
    p.method = "1";
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.ode_code = "0";
    p.ode_ints = {"0", "2", "0", "0", "0"};
    p.params = {{"P1", real(1e-3 * s), real(0.5 * s), real(1e3 * s)}, {"P2", "1.0E-02", "2.", "100."}};
    p.rows.clear();
    for (std::size_t i = 0; i < t.size(); ++i)
        p.rows.push_back(number(t[i]) + " " + number(y[2 * i]) + " " + number(w[2 * i]) + " " + number(y[2 * i + 1]) +
                         " " + number(w[2 * i + 1]));
    p.cons_maxit = "50";
    p.tolc = k.ctol;
    p.tail = {labelled("NBT", {"0"}, 5)};

    const test_support::ResidualsOf residuals = [&](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            r.push_back(w[2 * i] * (q[0] / q[1] - y[2 * i]));
            r.push_back(w[2 * i + 1] * (q[0] / (q[1] + t[i]) - y[2 * i + 1]));
        }
    };
    Real best = 0;
    test_support::least_squares(residuals, {3 * s, 1.5L}, best);

    const Ending end = run_fit(p, model, 2);
    ASSERT_EQ(end.run.status, 0) << end.run.console;
    ASSERT_EQ(end.p.size(), 2u) << end.run.console;
    std::vector<Real> r;
    residuals({end.p[0], end.p[1]}, r);
    const auto st = test_support::standing(2, static_cast<double>(test_support::norm_objective(2, r)),
                                           static_cast<double>(best), 22, 0);
    if (end.code == 0 && !end.warned) {
        EXPECT_FALSE(st.off) << "ended off its optimum without a word at (" << end.p[0] << ", " << end.p[1]
                             << "): " << st.describe << "\n"
                             << end.run.console;
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, SteadyStateOfSmallStates,
                         ::testing::Values(SteadyCase{"StatesOf1E9Ctol1E14", 1e-9, "1.0E-14"},
                                           SteadyCase{"StatesOf1E6Ctol1E8", 1e-6, "1.0E-8"},
                                           SteadyCase{"StatesOf1Ctol1E8", 1, "1.0E-8"},
                                           SteadyCase{"StatesOf1E3Ctol1E14", 1e3, "1.0E-14"}),
                         [](const ::testing::TestParamInfo<SteadyCase>& i) { return i.param.name; });

// ---- A DAE whose algebraic equation is as small as its states

// examples/dae in units of `size`: S' = -K*A, 0 = S - (1 + KC)*A, S(0) = P,
// the guess of A(0) P/4 (its consistent value is P/2); so A = S/(1 + KC),
// S = P exp(-K t/(1 + KC)); both A and S - A measured at 15 times 0..7
// with 1 % noise, weighted by 1/sigma; truth K = 0.5, KC = 1, P = 3 size,
// started there; IMPRK5. Where the states are smaller than the square root
// of CTOL, the guess counts as consistent and the model's values are off
// from the first time on.
struct DaeCase {
    std::string name;
    double size;
};

void PrintTo(const DaeCase& c, std::ostream* os) { *os << c.name; }

class DaeOfSmallStates : public ::testing::TestWithParam<DaeCase> {};

TEST_P(DaeOfSmallStates, EndsAtItsOptimumOrSaysSo)
{
    const double s = GetParam().size;
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(30, 13);
    auto solution = [](const std::vector<Real>& q, Real time, Real& a, Real& b) {
        const Real total = q[2] * std::exp(-q[0] * time / (1 + q[1]));
        a = total / (1 + q[1]);
        b = total - a;
    };
    for (int i = 0; i < 15; ++i) {
        t.push_back(0.5 * i);
        Real m[2];
        solution({0.5L, 1, 3 * s}, t.back(), m[0], m[1]);
        for (int j = 0; j < 2; ++j) {
            y.push_back(static_cast<double>(m[j]) * (1 + 0.01 * e[y.size()]));
            w.push_back(1 / (0.01 * std::fabs(y.back())));
        }
    }
    const std::string model = "*     VARIABLE\n      K, KC, P, S, A, T\n*     FUNCTION DS\n      DS = -K*A\n"
                              "*     FUNCTION RA\n      RA = S - (1 + KC)*A\n*     FUNCTION S0\n      S0 = P\n"
                              "*     FUNCTION A0\n      A0 = P/4\n*     FUNCTION MA\n      MA = A\n"
                              "*     FUNCTION MB\n      MB = S - A\n*     END\n";
    Problem p;
    p.base = "dae";
    p.npar = "3";
    p.node = "2";
    p.ntime = "15";
    p.nmeas = "2";
    p.method = "1";
    p.opt1 = "200";
    p.tol1 = "1.0E-9";
    p.tol2 = "1.";
    p.ode_code = "4";
    p.ode_ints = {"0", "1", "0", "0", "0"};
    p.band = "2";
    p.ode_tol[0] = "1.0E-9";
    char atol[16];
    std::snprintf(atol, sizeof atol, "%.1E", std::max(1e-10 * s, 1e-16));
    p.ode_tol[1] = atol;
    p.params = {{"K", "1.0E-02", "0.5", "10."},
                {"KC", "1.0E-02", "1.", "10."},
                {"P", real(1e-3 * s), real(3 * s), real(1e3 * s)}};
    p.rows.clear();
    for (std::size_t i = 0; i < t.size(); ++i)
        p.rows.push_back(number(t[i]) + " " + number(y[2 * i]) + " " + number(w[2 * i]) + " " + number(y[2 * i + 1]) +
                         " " + number(w[2 * i + 1]));
    p.cons_maxit = "50";
    p.tolc = "1.0E-14";
    p.tail = {labelled("NBT", {"0"}, 5)};

    const test_support::ResidualsOf residuals = [&](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            Real a, b;
            solution(q, t[i], a, b);
            r.push_back(w[2 * i] * (a - y[2 * i]));
            r.push_back(w[2 * i + 1] * (b - y[2 * i + 1]));
        }
    };
    Real best = 0;
    test_support::least_squares(residuals, {0.5L, 1, 3 * s}, best);

    const Ending end = run_fit(p, model, 3);
    ASSERT_EQ(end.run.status, 0) << end.run.console;
    ASSERT_EQ(end.p.size(), 3u) << end.run.console;
    std::vector<Real> r;
    residuals({end.p[0], end.p[1], end.p[2]}, r);
    const auto st = test_support::standing(2, static_cast<double>(test_support::norm_objective(2, r)),
                                           static_cast<double>(best), 27, 0);
    if (end.code == 0 && !end.warned) {
        EXPECT_FALSE(st.off) << "ended off its optimum without a word at (" << end.p[0] << ", " << end.p[1] << ", "
                             << end.p[2] << "): " << st.describe << "\n"
                             << end.run.console;
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, DaeOfSmallStates,
                         ::testing::Values(DaeCase{"StatesOf1E9", 1e-9}, DaeCase{"StatesOf1E8", 1e-8},
                                           DaeCase{"StatesOf1E6", 1e-6}, DaeCase{"StatesOf1", 1}),
                         [](const ::testing::TestParamInfo<DaeCase>& i) { return i.param.name; });

// ---- Multiple shooting on a damped oscillator at small state sizes

// X' = V, V' = -W^2 X - 2 Z W V, X(0) = A, V(0) = 0, both states measured at
// 41 times 0..10 with absolute noise of 1 % (X) and 2 % (V) of A, weighted
// by 1/sigma, so that the weighted residuals are of order 1 at every size.
// Truth A = size, W = 2, Z = 0.1; start (0.7 size, 2.3, 0.3); EXPRK5 with
// the relative tolerance 1E-10 alone. Without cuts the fit reaches its
// optimum at every size; with cuts it must too, where A (of the states'
// size) is far from 1 either way and the weights are 1E17 or 1E-18.
struct OscillatorCase {
    std::string name;
    double size;
    int isht;
};

void PrintTo(const OscillatorCase& c, std::ostream* os) { *os << c.name; }

// The underdamped oscillator's closed form: (x, v) at t.
void oscillator(const std::vector<Real>& p, Real t, Real& x, Real& v)
{
    const Real a = p[0], om = p[1], z = p[2], wd = om * std::sqrt(1 - z * z), e = std::exp(-z * om * t);
    x = a * e * (std::cos(wd * t) + z * om / wd * std::sin(wd * t));
    v = -a * e * om * om / wd * std::sin(wd * t);
}

class ShootingAtSmallStates : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P(ShootingAtSmallStates, ReachesTheOptimumOfTheFitWithoutCuts)
{
    const OscillatorCase& k = GetParam();
    const double s = k.size;
    const int n = 41;
    std::vector<double> t, y, w;
    const auto e = test_support::normal_deviates(2 * n, 7);
    for (int i = 0; i < n; ++i) {
        t.push_back(0.25 * i);
        Real x, v;
        oscillator({s, 2, 0.1L}, t.back(), x, v);
        y.push_back(static_cast<double>(x) + 0.01 * s * e[2 * static_cast<std::size_t>(i)]);
        w.push_back(1 / (0.01 * s));
        y.push_back(static_cast<double>(v) + 0.02 * s * e[2 * static_cast<std::size_t>(i) + 1]);
        w.push_back(1 / (0.02 * s));
    }
    const std::string model = "*     VARIABLE\n      A, W, Z, X, V, T\n*     FUNCTION DX\n      DX = V\n"
                              "*     FUNCTION DV\n      DV = -W*W*X - 2*Z*W*V\n*     FUNCTION X0\n      X0 = A\n"
                              "*     FUNCTION V0\n      V0 = 0\n*     FUNCTION MX\n      MX = X\n*     FUNCTION MV\n"
                              "      MV = V\n*     END\n";
    Problem p;
    p.base = "osc";
    p.npar = "3";
    p.node = "2";
    p.ntime = std::to_string(n);
    p.nmeas = "2";
    p.nplot = "100";
    p.method = "1";
    p.isht = std::to_string(k.isht);
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "0.";
    p.params = {{"A", real(1e-3 * s), real(0.7 * s), real(1e3 * s)},
                {"W", "0.1", "2.3", "10."},
                {"Z", "0.", "0.3", "0.9"}};
    p.rows.clear();
    for (int i = 0; i < n; ++i) {
        const auto j = 2 * static_cast<std::size_t>(i);
        p.rows.push_back(number(t[static_cast<std::size_t>(i)]) + " " + number(y[j]) + " " + number(w[j]) + " " +
                         number(y[j + 1]) + " " + number(w[j + 1]));
    }
    p.tail = {labelled("NBT", {"0"}, 5)};

    const test_support::ResidualsOf residuals = [&](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (int i = 0; i < n; ++i) {
            const auto j = 2 * static_cast<std::size_t>(i);
            Real x, v;
            oscillator(q, t[static_cast<std::size_t>(i)], x, v);
            r.push_back(w[j] * (x - y[j]));
            r.push_back(w[j + 1] * (v - y[j + 1]));
        }
    };
    Real best = 0;
    test_support::least_squares(residuals, {s, 2, 0.1L}, best);

    const Ending end = run_fit(p, model, 3);
    ASSERT_EQ(end.run.status, 0) << end.run.console;
    ASSERT_EQ(end.p.size(), 3u) << end.run.console;
    std::vector<Real> r;
    residuals({end.p[0], end.p[1], end.p[2]}, r);
    const auto st = test_support::standing(2, static_cast<double>(test_support::norm_objective(2, r)),
                                           static_cast<double>(best), 2 * n - 3, 0);
    EXPECT_EQ(end.code, 0) << "at (" << end.p[0] << ", " << end.p[1] << ", " << end.p[2] << "): " << st.describe << "\n"
                           << end.run.console;
    EXPECT_TRUE(st.at) << "at (" << end.p[0] << ", " << end.p[1] << ", " << end.p[2] << "): " << st.describe;
}

INSTANTIATE_TEST_SUITE_P(Fits, ShootingAtSmallStates,
                         ::testing::Values(OscillatorCase{"StatesOf1E12WithoutCuts", 1e-12, 0},
                                           OscillatorCase{"StatesOf1E12Isht3", 1e-12, 3},
                                           OscillatorCase{"StatesOf1E12Isht6", 1e-12, 6},
                                           OscillatorCase{"StatesOf1E9Isht2", 1e-9, 2},
                                           OscillatorCase{"StatesOf1E9Isht6", 1e-9, 6},
                                           OscillatorCase{"StatesOf1E6Isht3", 1e-6, 3},
                                           OscillatorCase{"StatesOf1Isht3", 1, 3},
                                           OscillatorCase{"StatesOf1Isht6", 1, 6},
                                           OscillatorCase{"StatesOf1E15Isht2", 1e-15, 2},
                                           OscillatorCase{"StatesOf1E15Isht6", 1e-15, 6},
                                           OscillatorCase{"LargeStatesOf1E12Isht2", 1e12, 2},
                                           OscillatorCase{"LargeStatesOf1E12Isht6", 1e12, 6},
                                           OscillatorCase{"LargeStatesOf1E20Isht3", 1e20, 3}),
                         [](const ::testing::TestParamInfo<OscillatorCase>& i) { return i.param.name; });

} // namespace
} // namespace tarvona::test
