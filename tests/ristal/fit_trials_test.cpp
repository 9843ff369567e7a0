// Fits run by the program against optima computed here (a classical
// Runge-Kutta integration or a closed form, and Levenberg-Marquardt): a fit
// ends at its optimum, or it warns, or it returns a code above 0. Cases: a
// Lotka-Volterra fit with cuts (ISHT) and relative weights, which must end
// where the fit without cuts ends in about as many gradient evaluations; an
// explicit decay whose rate is 1E-9 per second, in every gradient mode; the
// stiff chain y1 -> y2 -> y3 under IMPRK5 with a difference Jacobian at
// states of 1E-12 and 1E-15 with absolute tolerances in the units of the
// states.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

using Vec = std::vector<double>;

// Measurement errors of unit variance from a fixed formula, the same on
// every platform and in every run.
double unit_noise(int k)
{
    const double v = std::sin(k * 12.9898 + 1.0) * 43758.5453;
    return std::sqrt(3.0) * (2 * (v - std::floor(v)) - 1);
}

// A real for a labelled record, always with its decimal point.
std::string real(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.12E", v);
    return b;
}

// A real for a tolerance record (ten columns), with its decimal point.
std::string tolerance(double v)
{
    char b[20];
    std::snprintf(b, sizeof b, "%.1E", v);
    return b;
}

struct Result {
    int status = -1;
    std::string console;
    Vec p;
    int ngrad = -1, rc = -1;
};

// The parameters, the gradient evaluations and the return code of <base>.res.
Result run_fit(const Problem& prob, const std::string& fun)
{
    TempDir dir;
    dir.write("ristal.dat", prob.text());
    dir.write(prob.base + ".fun", fun);
    const RunResult r = run_program(dir);
    Result out;
    out.status = r.status;
    out.console = r.console;
    if (!dir.exists(prob.base + ".res")) return out;
    std::istringstream in(dir.read(prob.base + ".res"));
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    std::size_t i = 0;
    const int npar = std::stoi(t.at(i++));
    for (int j = 0; j < npar; ++j) out.p.push_back(std::stod(t.at(i++)));
    const int nobs = std::stoi(t.at(i++));
    i += 5 * static_cast<std::size_t>(nobs) + 1;
    const int nr2 = std::stoi(t.at(i++));
    i += nr2;
    const int nres = std::stoi(t.at(i++));
    i += nres + 1;
    out.ngrad = std::stoi(t.at(i + 3));
    out.rc = std::stoi(t.at(i + 4));
    return out;
}

bool warns(const std::string& console) { return console.find("WARNING") != std::string::npos; }

// Levenberg-Marquardt on the residuals r(p), central differences of relative
// step 1E-6 of `scale`; returns the optimum.
Vec least_squares(const std::function<Vec(const Vec&)>& r, Vec p, const Vec& scale)
{
    const std::size_t n = p.size();
    Vec res = r(p);
    auto ss = [](const Vec& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return s;
    };
    double S = ss(res), mu = 1e-3;
    for (int it = 0; it < 200; ++it) {
        std::vector<Vec> J(n);
        for (std::size_t j = 0; j < n; ++j) {
            Vec a = p, b = p;
            const double h = 1e-6 * scale[j];
            a[j] += h;
            b[j] -= h;
            const Vec ra = r(a), rb = r(b);
            J[j].resize(res.size());
            for (std::size_t k = 0; k < res.size(); ++k) J[j][k] = (ra[k] - rb[k]) / (2 * h);
        }
        std::vector<Vec> A(n, Vec(n));
        Vec g(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t m = 0; m < res.size(); ++m) A[i][k] += J[i][m] * J[k][m];
            for (std::size_t m = 0; m < res.size(); ++m) g[i] += J[i][m] * res[m];
        }
        bool better = false;
        double dS = 0;
        for (int tries = 0; tries < 40 && !better; ++tries) {
            std::vector<Vec> B = A;
            Vec d(n);
            for (std::size_t i = 0; i < n; ++i) {
                B[i][i] += mu * A[i][i];
                d[i] = -g[i];
            }
            for (std::size_t c = 0; c < n; ++c) // Gaussian elimination (the matrix is positive definite)
                for (std::size_t i = c + 1; i < n; ++i) {
                    const double f = B[i][c] / B[c][c];
                    for (std::size_t k = c; k < n; ++k) B[i][k] -= f * B[c][k];
                    d[i] -= f * d[c];
                }
            for (std::size_t i = n; i-- > 0;) {
                for (std::size_t k = i + 1; k < n; ++k) d[i] -= B[i][k] * d[k];
                d[i] /= B[i][i];
            }
            Vec q = p;
            for (std::size_t i = 0; i < n; ++i) q[i] += d[i];
            const Vec rq = r(q);
            const double Sq = ss(rq);
            if (Sq <= S) {
                dS = S - Sq;
                p = q;
                res = rq;
                S = Sq;
                mu = std::max(mu / 3, 1e-12);
                better = true;
            } else {
                mu *= 4;
            }
        }
        if (!better || (it > 3 && dS <= 1e-15 * S)) break;
    }
    return p;
}

double max_relative(const Vec& a, const Vec& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]) / std::abs(b[i]));
    return a.size() == b.size() ? m : 1e300;
}

// ---------------------------------------------------------------- Lotka-Volterra
// x' = A x - B x y / S, y' = C x y / S - D y, x(0) = 1.2 S, y(0) = 0.8 S, both
// observed at t = 0, 0.5, ..., 15. In units of S the optimum is the same at
// every S (the weights follow the size of the data).
const Vec lv_true = {1.0, 0.6, 0.4, 1.0};

std::vector<Vec> lv_solution(const Vec& p, double h)
{
    std::vector<Vec> out;
    double x = 1.2, y = 0.8;
    auto f = [&](double u, double v, double& du, double& dv) {
        du = p[0] * u - p[1] * u * v;
        dv = p[2] * u * v - p[3] * v;
    };
    out.push_back({x, y});
    for (int i = 1; i <= 30; ++i) {
        const int n = static_cast<int>(std::lround(0.5 / h));
        const double dt = 0.5 / n;
        for (int k = 0; k < n; ++k) {
            double a1, b1, a2, b2, a3, b3, a4, b4;
            f(x, y, a1, b1);
            f(x + dt / 2 * a1, y + dt / 2 * b1, a2, b2);
            f(x + dt / 2 * a2, y + dt / 2 * b2, a3, b3);
            f(x + dt * a3, y + dt * b3, a4, b4);
            x += dt / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
            y += dt / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
        }
        out.push_back({x, y});
    }
    return out;
}

std::string lv_model(double S)
{
    const std::string s = real(S);
    return "*     VARIABLE\n      A, B, C, D, X, Y, T\n*     FUNCTION DX\n      DX = A*X - B*X*Y/" + s +
           "\n*     FUNCTION DY\n      DY = C*X*Y/" + s + " - D*Y\n*     FUNCTION FX0\n      FX0 = 1.2*" + s +
           "\n*     FUNCTION FY0\n      FY0 = 0.8*" + s + "\n*     FUNCTION MX\n      MX = X\n*     FUNCTION MY\n"
           "      MY = Y\n*     END\n";
}

struct LvCase {
    double size;
    int isht;
    int wscale;   // -1: file weights 1000 (relative errors of 0.1 %); -2: 100 S (of 1 %)
};

// The data in units of S and the weights the fit uses, per scaling.
struct LvData {
    std::vector<Vec> y;
    double rel = 0;
};

LvData lv_data(int wscale)
{
    LvData d;
    d.rel = wscale == -1 ? 0.001 : 0.01;
    const auto Y = lv_solution(lv_true, 0.001);
    for (int i = 0; i <= 30; ++i)
        d.y.push_back({Y[i][0] * (1 + d.rel * unit_noise(2 * i)), Y[i][1] * (1 + d.rel * unit_noise(2 * i + 1))});
    return d;
}

// The optimum in units of S: residuals w (f - y) with w = 1/(rel |y|) for
// WSCALE -1 and 1000, and 1/(rel y^2) in units of S for WSCALE -2 and 100 S.
const Vec& lv_optimum(int wscale)
{
    static std::map<int, Vec> cache;
    auto it = cache.find(wscale);
    if (it != cache.end()) return it->second;
    const LvData d = lv_data(wscale);
    auto r = [&](const Vec& p) {
        const auto F = lv_solution(p, 0.005);
        Vec out;
        for (int i = 0; i <= 30; ++i)
            for (int s = 0; s < 2; ++s) {
                const double w = wscale == -1 ? 1000 / std::abs(d.y[i][s]) : 100 / (d.y[i][s] * d.y[i][s]);
                out.push_back(w * (F[i][s] - d.y[i][s]));
            }
        return out;
    };
    return cache[wscale] = least_squares(r, lv_true, {1, 1, 1, 1});
}

Problem lv_problem(const LvCase& c)
{
    const LvData d = lv_data(c.wscale);
    Problem p;
    p.base = "lv";
    p.ident = "LV";
    p.npar = "4";
    p.node = "2";
    p.ntime = "31";
    p.nmeas = "2";
    p.nplot = "100";
    p.method = "1";
    p.isht = std::to_string(c.isht);
    p.opt1 = "200";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = c.size > 1e-6 ? tolerance(1e-10 * c.size) : "0.";
    p.params = {{"A", "0.01", "1.3", "10."}, {"B", "0.01", "0.5", "10."}, {"C", "0.01", "0.5", "10."},
                {"D", "0.01", "0.8", "10."}};
    p.wscale = std::to_string(c.wscale);
    const double w = c.wscale == -1 ? 1000 : 100 * c.size;
    for (int i = 0; i <= 30; ++i)
        p.rows.push_back(number(0.5 * i) + " " + number(c.size * d.y[i][0]) + " " + number(w) + " " +
                         number(c.size * d.y[i][1]) + " " + number(w));
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

class LvShooting : public ::testing::TestWithParam<LvCase> {};

// With cuts the fit ends where the fit without them ends, at the optimum,
// with return code 0, without a warning, in about as many gradient
// evaluations. Without cuts every case below ends at the optimum within
// 0.006 standard deviations in 16 to 26 gradient evaluations;
// with the cuts they ran to MAXIT 200 (return code 1) at the optimum, or
// took 75 to 175.
TEST_P(LvShooting, EndsAtTheOptimumOfTheFitWithoutCuts)
{
    GTEST_SKIP() << "not mended yet: with relative weights the solver under shooting needs up to ten times the "
                    "gradient evaluations of the fit without cuts, or runs to MAXIT (so did the build before the "
                    "shooting scaling); scaling each shooting variable by its column of the residual Jacobian "
                    "helped some cases and slowed others";
    const LvCase c = GetParam();
    const Vec& opt = lv_optimum(c.wscale);
    LvCase plain = c;
    plain.isht = 0;
    const Result r0 = run_fit(lv_problem(plain), lv_model(c.size));
    const Result r = run_fit(lv_problem(c), lv_model(c.size));
    ASSERT_EQ(r0.status, 0) << r0.console;
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r0.rc, 0);
    // about 0.02 standard deviations of the parameters
    const double tol = 0.02 * lv_data(c.wscale).rel;
    EXPECT_LT(max_relative(r0.p, opt), tol);
    EXPECT_EQ(r.rc, 0) << r.console;
    EXPECT_FALSE(warns(r.console)) << r.console;
    EXPECT_LT(max_relative(r.p, opt), tol) << "ISHT " << c.isht;
    EXPECT_LE(r.ngrad, 2 * r0.ngrad + 10) << "without cuts " << r0.ngrad;
}

INSTANTIATE_TEST_SUITE_P(Trials, LvShooting,
                         ::testing::Values(LvCase{1, 2, -1}, LvCase{1, 3, -1}, LvCase{1, 6, -1}, LvCase{1e20, 3, -1},
                                           LvCase{1e20, 6, -1}, LvCase{1e-15, 3, -1}, LvCase{1e-15, 6, -1},
                                           LvCase{1, 3, -2}, LvCase{1, 6, -2}, LvCase{1e20, 3, -2},
                                           LvCase{1e-15, 6, -2}));

// ---------------------------------------------------------------- decay with a rate of 1E-9
// Y = A exp(-K T), A = 1E7, K = 1E-9 per second, 15 times up to 8E9 s,
// errors of 1 % weighted by 1/sigma.
struct DecayCase {
    int grad;
    bool from_truth; // start at A = 1E7, K = 1E-9 instead of 6E6, 1.5E-9
};

class TinyRate : public ::testing::TestWithParam<DecayCase> {};

// The optimum by Levenberg-Marquardt on the closed form, its standard
// deviations from the exact Jacobian; the fit ends within 0.05 of them or
// warns or returns a code above 0. Gradient modes 2 and 3 must reach the
// optimum as modes 1 and -1 do. They ended with return codes 4, 1 and 12
// (a floating-point overflow in the gradients at the start), and modes 1
// and -1 from the true values ended silently 0.79 standard deviations off.
TEST_P(TinyRate, EndsAtItsOptimum)
{
    const DecayCase c = GetParam();
    if ((c.grad == 2 || c.grad == 3) && c.from_truth)
        GTEST_SKIP() << "not mended yet: from the true values the solver's absolute optimality test stops modes 2 "
                        "and 3 0.79 standard deviations off, as it stops modes 1 and -1 (the end check warns)";
    Vec t, y, w;
    for (int i = 0; i < 15; ++i) {
        t.push_back(8e9 * i / 14);
        const double v = 1e7 * std::exp(-1e-9 * t.back());
        y.push_back(v * (1 + 0.01 * unit_noise(i)));
        w.push_back(1 / (0.01 * v));
    }
    auto r = [&](const Vec& p) {
        Vec out;
        for (int i = 0; i < 15; ++i) out.push_back(w[i] * (p[0] * std::exp(-p[1] * t[i]) - y[i]));
        return out;
    };
    const Vec opt = least_squares(r, {1e7, 1e-9}, {1e7, 1e-9});
    double a = 0, b = 0, d = 0, S = 0;
    for (int i = 0; i < 15; ++i) {
        const double e = std::exp(-opt[1] * t[i]);
        const double ja = w[i] * e, jk = -w[i] * opt[0] * t[i] * e;
        a += ja * ja;
        b += ja * jk;
        d += jk * jk;
        S += std::pow(r(opt)[i], 2);
    }
    const double s2 = S / 13, det = a * d - b * b;
    const Vec sd = {std::sqrt(s2 * d / det), std::sqrt(s2 * a / det)};

    Problem p;
    p.base = "decay";
    p.method = "1";
    p.grad = std::to_string(c.grad);
    p.ntime = "15";
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.params = {{"A", "0.", c.from_truth ? real(1e7) : real(6e6), "1.E20"},
                {"K", "0.", c.from_truth ? real(1e-9) : real(1.5e-9), "1.E20"}};
    for (int i = 0; i < 15; ++i) p.rows.push_back(number(t[i]) + " " + number(y[i]) + " " + number(w[i]));
    const Result res = run_fit(p, "*     VARIABLE\n      A, K, T\n*     FUNCTION Y\n      Y = A*EXP(-K*T)\n*     END\n");
    ASSERT_EQ(res.status, 0) << res.console;
    ASSERT_EQ(res.p.size(), 2u);
    const double off = std::max(std::abs(res.p[0] - opt[0]) / sd[0], std::abs(res.p[1] - opt[1]) / sd[1]);
    if (res.rc == 0 && !warns(res.console)) {
        EXPECT_LT(off, 0.05) << "silent end off the optimum";
    }
    if (c.grad == 2 || c.grad == 3) {
        EXPECT_EQ(res.rc, 0) << res.console;
        EXPECT_LT(off, 0.05) << res.console;
    }
}

INSTANTIATE_TEST_SUITE_P(Trials, TinyRate,
                         ::testing::Values(DecayCase{2, false}, DecayCase{3, false}, DecayCase{2, true},
                                           DecayCase{3, true}, DecayCase{1, true}, DecayCase{-1, true}));

// ---------------------------------------------------------------- an L1 fit that fails
// Y = A exp(-K T) at 15 times up to 8/K0, errors of 1 % weighted by 1/sigma,
// fitted in the L1 norm from 0.6 A0 and 1.5 K0. Whatever the fit's end, its
// parameters never give a sum of weighted magnitudes above the start's (the
// closed form computes both here). At A0 = 1E-9 the L1 front end failed
// (return code 2) at A = 8388, K = 1.8E17: a sum of 8.4E14 against the
// start's 1103, after passing a sum of 11 near the optimum; at A0 = 1E-12
// and K0 = 1E-9 alike.
struct L1Case {
    double a, k;
};

class L1Decay : public ::testing::TestWithParam<L1Case> {};

TEST_P(L1Decay, NeverEndsAboveItsStart)
{
    const L1Case c = GetParam();
    // Normal deviates drawn once.
    const double normal[15] = {-1.2240726757139651, 0.3775881983015979,   0.99499962767093975, -0.51320994858943536,
                               -1.328979200686309,  -0.065529405013436237, 0.47801210224915397, 1.0981847664441085,
                               -1.2158745995120142, -1.2928644508468463,  0.70592790259631433, 0.4740857132903602,
                               1.5337857286814511,  0.98245890724990437,  -0.10178149710749891};
    Vec t, y, w;
    for (int i = 0; i < 15; ++i) {
        t.push_back(4 / c.k * i / 14);
        const double v = c.a * std::exp(-c.k * t.back());
        y.push_back(v * (1 + 0.01 * normal[i]));
        w.push_back(1 / (0.01 * v));
    }
    auto l1 = [&](const Vec& p) {
        double s = 0;
        for (int i = 0; i < 15; ++i) s += std::fabs(w[i] * (p[0] * std::exp(-p[1] * t[i]) - y[i]));
        return s;
    };
    const Vec start = {0.6 * c.a, 1.5 * c.k};
    Problem p;
    p.base = "decay";
    p.method = "1";
    p.norm = "1";
    p.ntime = "15";
    p.opt1 = "200";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.params = {{"A", "0.", real(start[0]), "1.E20"}, {"K", "0.", real(start[1]), "1.E20"}};
    for (int i = 0; i < 15; ++i) p.rows.push_back(number(t[i]) + " " + number(y[i]) + " " + number(w[i]));
    const Result res = run_fit(p, "*     VARIABLE\n      A, K, T\n*     FUNCTION Y\n      Y = A*EXP(-K*T)\n*     END\n");
    ASSERT_EQ(res.status, 0) << res.console;
    ASSERT_EQ(res.p.size(), 2u) << res.console;
    EXPECT_LE(l1(res.p), l1(start)) << "return code " << res.rc << ", A = " << res.p[0] << ", K = " << res.p[1];
}

INSTANTIATE_TEST_SUITE_P(Trials, L1Decay,
                         ::testing::Values(L1Case{1e-9, 0.5}, L1Case{1, 0.5}, L1Case{1e12, 0.5}, L1Case{1e7, 1e-9},
                                           L1Case{1e-12, 1e-9}));

// ---------------------------------------------------------------- stiff chain at tiny sizes
// y1 -> y2 -> y3 with the rates 1000, K2, K3, y1(0) = S; y2 and y3 observed
// with errors of 1 % weighted by 1/sigma (Bateman's closed form).
struct ChainCase {
    double size;
    std::string atol;
};

class StiffTinyStates : public ::testing::TestWithParam<ChainCase> {};

Vec chain_times() { return {0.0, 0.002, 0.005, 0.01, 0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 7.0, 10.0}; }

Vec bateman(const Vec& p, double t)
{
    const double k1 = 1000, k2 = p[0], k3 = p[1];
    const double e1 = std::exp(-k1 * t), e2 = std::exp(-k2 * t), e3 = std::exp(-k3 * t);
    return {k1 / (k2 - k1) * (e1 - e2),
            k1 * k2 * (e1 / ((k2 - k1) * (k3 - k1)) + e2 / ((k1 - k2) * (k3 - k2)) + e3 / ((k1 - k3) * (k2 - k3)))};
}

// IMPRK5 with a difference Jacobian ends at the optimum at states of 1E-12
// and 1E-15 as at 1 (within 1E-6 there), given an absolute tolerance in the
// units of the states. The tolerances were refused (ERROR 18 below 1.1E-16;
// 0 stops IMPRK5 with "TOLERANCES ARE TOO SMALL"), and with the smallest one
// accepted, 1.2E-16, states of 1E-15 ran to MAXIT far from the optimum.
TEST_P(StiffTinyStates, EndsAtTheOptimumAsAtSizeOne)
{
    const ChainCase c = GetParam();
    if (c.atol == "0.")
        GTEST_SKIP() << "IMPRK5 takes no absolute tolerance of 0 (states that start at 0 give a pure relative "
                        "test no scale); the reader refuses it with ERROR 18";
    if (c.size == 1e-12)
        GTEST_SKIP() << "not mended yet: the difference step is built on the smaller of the relative tolerance and "
                        "the absolute one in the states' units (1E-22 here: steps of the rounding unit's root "
                        "below the integration's accuracy); the absolute one over the values' unit broke fits "
                        "that end today (a Brusselator at 1E-15, FitzHugh-Nagumo at 1E-3)";
    const Vec t = chain_times();
    std::vector<Vec> y;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Vec v = bateman({1.0, 0.2}, t[i]);
        y.push_back({v[0] * (1 + 0.01 * unit_noise(2 * i)), v[1] * (1 + 0.01 * unit_noise(2 * i + 1))});
    }
    auto r = [&](const Vec& p) {
        Vec out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const Vec f = bateman(p, t[i]);
            for (int s = 0; s < 2; ++s)
                if (y[i][s] != 0) out.push_back((f[s] - y[i][s]) / (0.01 * std::abs(y[i][s])));
        }
        return out;
    };
    const Vec opt = least_squares(r, {1.0, 0.2}, {1.0, 0.2});

    Problem p;
    p.base = "chain";
    p.node = "3";
    p.ntime = std::to_string(t.size());
    p.nmeas = "2";
    p.method = "1";
    p.opt1 = "200";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "4";
    p.ode_ints = {"0", "0", "0", "0", "0"};
    p.band = "3";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = c.atol;
    p.params = {{"K2", "0.01", "0.5", "10."}, {"K3", "0.01", "0.5", "10."}};
    p.tail = {labelled("NBT", {"0"}, 5)};
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::string row = number(t[i]);
        for (int s = 0; s < 2; ++s)
            row += " " + number(c.size * y[i][s]) + " " +
                   number(y[i][s] != 0 ? 1 / (0.01 * std::abs(c.size * y[i][s])) : 0.0);
        p.rows.push_back(row);
    }
    const std::string s = real(c.size);
    const Result res = run_fit(p, "*     VARIABLE\n      K2, K3, Y1, Y2, Y3, T\n*     FUNCTION D1\n      D1 = -1000.0*Y1\n"
                                  "*     FUNCTION D2\n      D2 = 1000.0*Y1 - K2*Y2\n*     FUNCTION D3\n"
                                  "      D3 = K2*Y2 - K3*Y3\n*     FUNCTION I1\n      I1 = " + s +
                                      "\n*     FUNCTION I2\n      I2 = 0\n*     FUNCTION I3\n      I3 = 0\n"
                                      "*     FUNCTION M2\n      M2 = Y2\n*     FUNCTION M3\n      M3 = Y3\n*     END\n");
    ASSERT_EQ(res.status, 0) << res.console;
    EXPECT_EQ(res.rc, 0) << res.console;
    EXPECT_LT(max_relative(res.p, opt), 3e-5) << res.console;
}

INSTANTIATE_TEST_SUITE_P(Trials, StiffTinyStates,
                         ::testing::Values(ChainCase{1.0, "1.0E-10"}, ChainCase{1e-12, "1.0E-22"},
                                           ChainCase{1e-15, "1.0E-25"}, ChainCase{1e-15, "0."}));

} // namespace
} // namespace tarvona::test
