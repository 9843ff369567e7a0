// Classic constrained test problems (Hock & Schittkowski, "Test Examples for
// Nonlinear Programming Codes", 1981) with their published optima, and a
// reverse-communication harness that drives KRONAP on them.
#pragma once

#include "qp_fixtures.hpp"

#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tarvona::testing {

using Values = void (*)(const double* x, double* f, double* g);
// df (n), dg (row j: gradient of g_j, leading dimension mdim).
using Gradients = void (*)(const double* x, double* df, double* dg, int mdim);

struct Nlp {
    const char* name;
    int n, m, me;
    std::vector<double> x0, xl, xu;
    Values values;
    Gradients gradients;
    std::vector<double> xstar;
    double fstar;
    std::vector<double> ustar; // expected multipliers (M + 2N), empty if not given
};

inline constexpr double free_bound = 1e10;

// HS1: Rosenbrock with x2 ≥ −1.5.
inline Nlp hs1()
{
    return {"HS1", 2, 0, 0, {-2, 1}, {-free_bound, -1.5}, {free_bound, free_bound},
            [](const double* x, double* f, double*) {
                *f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
            },
            [](const double* x, double* df, double*, int) {
                df[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
                df[1] = 200 * (x[1] - x[0] * x[0]);
            },
            {1, 1}, 0, {0, 0, 0, 0}};
}

// HS3: the lower bound of x2 is active, with multiplier 1.
inline Nlp hs3()
{
    return {"HS3", 2, 0, 0, {10, 1}, {-free_bound, 0}, {free_bound, free_bound},
            [](const double* x, double* f, double*) { *f = x[1] + 1e-5 * std::pow(x[1] - x[0], 2); },
            [](const double* x, double* df, double*, int) {
                df[0] = -2e-5 * (x[1] - x[0]);
                df[1] = 1 + 2e-5 * (x[1] - x[0]);
            },
            {0, 0}, 0, {0, 1, 0, 0}};
}

// HS4: both lower bounds active, multipliers (4, 1); f* = 8/3.
inline Nlp hs4()
{
    return {"HS4", 2, 0, 0, {1.125, 0.125}, {1, 0}, {free_bound, free_bound},
            [](const double* x, double* f, double*) { *f = std::pow(x[0] + 1, 3) / 3 + x[1]; },
            [](const double* x, double* df, double*, int) {
                df[0] = std::pow(x[0] + 1, 2);
                df[1] = 1;
            },
            {1, 0}, 8.0 / 3, {4, 1, 0, 0}};
}

// HS5: x* = (−π/3 + 1/2, −π/3 − 1/2), f* = −√3/2 − π/3; bounds inactive.
inline Nlp hs5()
{
    const double p3 = std::numbers::pi / 3;
    return {"HS5", 2, 0, 0, {0, 0}, {-1.5, -3}, {4, 3},
            [](const double* x, double* f, double*) {
                *f = std::sin(x[0] + x[1]) + std::pow(x[0] - x[1], 2) - 1.5 * x[0] + 2.5 * x[1] + 1;
            },
            [](const double* x, double* df, double*, int) {
                const double c = std::cos(x[0] + x[1]);
                df[0] = c + 2 * (x[0] - x[1]) - 1.5;
                df[1] = c - 2 * (x[0] - x[1]) + 2.5;
            },
            {-p3 + 0.5, -p3 - 0.5}, -std::sqrt(3.0) / 2 - p3, {0, 0, 0, 0}};
}

// HS6: one equality, x* = (1, 1), f* = 0, multiplier 0.
inline Nlp hs6()
{
    return {"HS6", 2, 1, 1, {-1.2, 1}, {-free_bound, -free_bound}, {free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = std::pow(1 - x[0], 2);
                g[0] = 10 * (x[1] - x[0] * x[0]);
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = -2 * (1 - x[0]);
                df[1] = 0;
                dg[0] = -20 * x[0];
                dg[mdim] = 10;
            },
            {1, 1}, 0, {0, 0, 0, 0, 0}};
}

// HS7: one equality, x* = (0, √3), f* = −√3, multiplier −1/(2√3).
inline Nlp hs7()
{
    const double s3 = std::sqrt(3.0);
    return {"HS7", 2, 1, 1, {2, 2}, {-free_bound, -free_bound}, {free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = std::log(1 + x[0] * x[0]) - x[1];
                g[0] = std::pow(1 + x[0] * x[0], 2) + x[1] * x[1] - 4;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = 2 * x[0] / (1 + x[0] * x[0]);
                df[1] = -1;
                dg[0] = 4 * x[0] * (1 + x[0] * x[0]);
                dg[mdim] = 2 * x[1];
            },
            {0, s3}, -s3, {-1 / (2 * s3), 0, 0, 0, 0}};
}

// HS10: one inequality, x* = (0, 1), f* = −1, multiplier 1/2.
inline Nlp hs10()
{
    return {"HS10", 2, 1, 0, {-10, 10}, {-free_bound, -free_bound}, {free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = x[0] - x[1];
                g[0] = -3 * x[0] * x[0] + 2 * x[0] * x[1] - x[1] * x[1] + 1;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = 1;
                df[1] = -1;
                dg[0] = -6 * x[0] + 2 * x[1];
                dg[mdim] = 2 * x[0] - 2 * x[1];
            },
            {0, 1}, -1, {0.5, 0, 0, 0, 0}};
}

// HS12: one inequality, x* = (2, 3), f* = −30, multiplier 1/2.
inline Nlp hs12()
{
    return {"HS12", 2, 1, 0, {0, 0}, {-free_bound, -free_bound}, {free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7 * x[0] - 7 * x[1];
                g[0] = 25 - 4 * x[0] * x[0] - x[1] * x[1];
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = x[0] - x[1] - 7;
                df[1] = 2 * x[1] - x[0] - 7;
                dg[0] = -8 * x[0];
                dg[mdim] = -2 * x[1];
            },
            {2, 3}, -30, {0.5, 0, 0, 0, 0}};
}

// HS21: one inequality (inactive at the solution) and the lower bound of x1
// active: x* = (2, 0), f* = −99.96, bound multiplier 0.02·2 = 0.04. The
// published start (−1, −1) lies outside the bounds; this is it moved onto
// the bound x1 = 2, a feasible start.
inline Nlp hs21()
{
    return {"HS21", 2, 1, 0, {2, -1}, {2, -50}, {50, 50},
            [](const double* x, double* f, double* g) {
                *f = 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
                g[0] = 10 * x[0] - x[1] - 10;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = 0.02 * x[0];
                df[1] = 2 * x[1];
                dg[0] = 10;
                dg[mdim] = -1;
            },
            {2, 0}, -99.96, {0, 0.04, 0, 0, 0}};
}

// HS35: a convex quadratic with one linear inequality and x ≥ 0:
// x* = (4/3, 7/9, 4/9), f* = 1/9, multiplier 2/9.
inline Nlp hs35()
{
    return {"HS35", 3, 1, 0, {0.5, 0.5, 0.5}, {0, 0, 0}, {free_bound, free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
                     2 * x[0] * x[1] + 2 * x[0] * x[2];
                g[0] = 3 - x[0] - x[1] - 2 * x[2];
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
                df[1] = -6 + 4 * x[1] + 2 * x[0];
                df[2] = -4 + 2 * x[2] + 2 * x[0];
                dg[0] = -1;
                dg[mdim] = -1;
                dg[2 * mdim] = -2;
            },
            {4.0 / 3, 7.0 / 9, 4.0 / 9}, 1.0 / 9, {2.0 / 9, 0, 0, 0, 0, 0, 0}};
}

// HS76: a convex quadratic with three linear inequalities and x ≥ 0; the
// first inequality and the bound x3 ≥ 0 are active: x* = (3/11, 23/11, 0,
// 6/11), f* = −103/22, multipliers 5/11 (inequality) and 19/11 (bound).
inline Nlp hs76()
{
    return {"HS76", 4, 3, 0, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0}, {free_bound, free_bound, free_bound, free_bound},
            [](const double* x, double* f, double* g) {
                *f = x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] + x[2] * x[3] -
                     x[0] - 3 * x[1] + x[2] - x[3];
                g[0] = 5 - x[0] - 2 * x[1] - x[2] - x[3];
                g[1] = 4 - 3 * x[0] - x[1] - 2 * x[2] + x[3];
                g[2] = x[1] + 4 * x[2] - 1.5;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = 2 * x[0] - x[2] - 1;
                df[1] = x[1] - 3;
                df[2] = 2 * x[2] - x[0] + x[3] + 1;
                df[3] = x[3] + x[2] - 1;
                const double rows[3][4] = {{-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 4; ++i) dg[j + i * mdim] = rows[j][i];
            },
            {3.0 / 11, 23.0 / 11, 0, 6.0 / 11}, -103.0 / 22, {5.0 / 11, 0, 0, 0, 0, 19.0 / 11, 0, 0, 0, 0, 0}};
}

// HS45: all upper bounds active, x* = (1, 2, 3, 4, 5), f* = 1, multipliers 1/i.
inline Nlp hs45()
{
    return {"HS45", 5, 0, 0, {0.5, 1, 1.5, 2, 2.5}, {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5},
            [](const double* x, double* f, double*) { *f = 2 - x[0] * x[1] * x[2] * x[3] * x[4] / 120; },
            [](const double* x, double* df, double*, int) {
                for (int i = 0; i < 5; ++i) {
                    double p = 1;
                    for (int k = 0; k < 5; ++k)
                        if (k != i) p *= x[k];
                    df[i] = -p / 120;
                }
            },
            {1, 2, 3, 4, 5}, 1, {0, 0, 0, 0, 0, 1, 0.5, 1.0 / 3, 0.25, 0.2}};
}

// HS71: an inequality, an equality and an active lower bound;
// x* = (1, 4.7429994, 3.8211503, 1.3794082), f* = 17.0140173.
inline Nlp hs71()
{
    return {"HS71", 4, 2, 1, {1, 5, 5, 1}, {1, 1, 1, 1}, {5, 5, 5, 5},
            [](const double* x, double* f, double* g) {
                *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
                g[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
                g[1] = x[0] * x[1] * x[2] * x[3] - 25;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = x[3] * (2 * x[0] + x[1] + x[2]);
                df[1] = x[0] * x[3];
                df[2] = x[0] * x[3] + 1;
                df[3] = x[0] * (x[0] + x[1] + x[2]);
                for (int i = 0; i < 4; ++i) dg[0 + i * mdim] = 2 * x[i];
                dg[1] = x[1] * x[2] * x[3];
                dg[1 + mdim] = x[0] * x[2] * x[3];
                dg[1 + 2 * mdim] = x[0] * x[1] * x[3];
                dg[1 + 3 * mdim] = x[0] * x[1] * x[2];
            },
            {1, 4.7429994, 3.8211503, 1.3794082}, 17.0140173, {}};
}

// min (x1 − 0.5)² + (x2 − 1)² subject to x1² ≥ 1, −0.5 ≤ x1 ≤ 2: x* = (1, 1),
// f* = 1/4, multiplier 1/2. From x1 = 0.1 the linearised constraint 0.2·d1 ≥ 0.99 cannot
// hold within the bounds, so the first direction needs DELTA; from x1 = 0.01
// even DELTA cannot fall below 0.9 and the augmented-Lagrangian direction
// takes over.
inline Nlp inconsistent_start(double x1)
{
    return {"InconsistentStart", 2, 1, 0, {x1, 1}, {-0.5, -10}, {2, 10},
            [](const double* x, double* f, double* g) {
                *f = (x[0] - 0.5) * (x[0] - 0.5) + (x[1] - 1) * (x[1] - 1);
                g[0] = x[0] * x[0] - 1;
            },
            [](const double* x, double* df, double* dg, int mdim) {
                df[0] = 2 * (x[0] - 0.5);
                df[1] = 2 * (x[1] - 1);
                dg[0] = 2 * x[0];
                dg[mdim] = 0;
            },
            {1, 1}, 0.25, {0.5, 0, 0, 0, 0}};
}

struct SqpOptions {
    int np = 1;
    double acc = 1e-12, accqp = 1e-12, stpmin = 0;
    int maxfun = 20, maxit = 100, maxnm = 10;
    double rhob = 0;
    int iprint = 0, mode = 0, iout = 6;
    bool lfull = true;
    QPSLVE qp = ZELQ;
    int lwa_delta = 0; // added to the length that leaves ZELQ exactly enough
    bool (*evaluable)(const double* x) = nullptr; // answer −10 where false (NP = 1)
    bool warm = false; // MODE 1: start from hess, u and d below
    std::vector<double> hess, u, d;
};

struct SqpRun {
    int ifail = -99;
    std::vector<double> x, u, g, hess, kwa;
    double f = 0;
    int evaluations = 0, gradient_evaluations = 0, calls = 0;
    int nfunc = 0, ngrad = 0, iterations = 0, nql = 0, kwa5 = 0;
    int minus10 = 0;   // answers −10 given
    int ibest = 0;     // iteration of the best feasible point (KWA(10))
    std::vector<std::vector<double>> accepted; // the points whose gradients were asked for
    std::vector<double> d;
};

// Drives KRONAP until it returns a final code. With an answer_minus10 hook
// the caller may declare points unevaluable.
inline SqpRun run_kronap(const Nlp& pb, const SqpOptions& o = {})
{
    const int n = pb.n, m = pb.m, ndim = n + 1, mdim = std::max(m, 1), np = o.np;
    const int mnn2 = m + 2 * n + 2;
    std::vector<double> x(static_cast<std::size_t>(ndim) * np, 0.0), f(np, 0.0),
        g(static_cast<std::size_t>(mdim) * np, 0.0), gradf(ndim, 0.0), jacg(static_cast<std::size_t>(mdim) * ndim, 0.0),
        u(mnn2, 0.0), hess(static_cast<std::size_t>(ndim) * ndim, 0.0), d(ndim, 0.0);
    const int lwa = kronap_lwa(np, m, n, mdim, zelq_lwar(ndim, m, mdim)) + o.lwa_delta;
    const int lkwa = n + 25, lact = 2 * m + 10;
    std::vector<double> wa(std::max(lwa, 1), 0.0);
    std::vector<int> kwa(lkwa, 0);
    std::unique_ptr<bool[]> active(new bool[lact]());
    for (int i = 0; i < n; ++i) x[i] = pb.x0[i];
    if (o.warm) {
        hess = o.hess;
        u = o.u;
        d = o.d;
    }
    SqpRun r;
    pb.values(x.data(), &f[0], g.data());
    pb.gradients(x.data(), gradf.data(), jacg.data(), mdim);
    int ifail = 0;
    for (r.calls = 0; r.calls < 5000; ++r.calls) {
        KRONAP(np, m, pb.me, mdim, n, ndim, mnn2, x.data(), f.data(), g.data(), gradf.data(), jacg.data(), u.data(),
               pb.xl.data(), pb.xu.data(), hess.data(), d.data(), o.acc, o.accqp, o.stpmin, o.maxfun, o.maxit,
               o.maxnm, o.rhob, o.iprint, o.mode, o.iout, ifail, wa.data(), lwa, kwa.data(), lkwa, active.get(), lact,
               o.lfull, o.qp);
        if (ifail == -1) {
            if (np == 1 && o.evaluable && !o.evaluable(x.data())) {
                ifail = -10;
                ++r.minus10;
                continue;
            }
            for (int j = 0; j < np; ++j) pb.values(&x[j * ndim], &f[j], &g[j * mdim]);
            r.evaluations += np;
        } else if (ifail == -2) {
            pb.gradients(x.data(), gradf.data(), jacg.data(), mdim);
            ++r.gradient_evaluations;
            r.accepted.emplace_back(x.begin(), x.begin() + n);
        } else {
            break;
        }
    }
    r.ifail = ifail;
    r.x.assign(x.begin(), x.begin() + n);
    r.u.assign(u.begin(), u.begin() + m + 2 * n);
    r.g.assign(g.begin(), g.begin() + m);
    r.hess = hess;
    r.d = d;
    r.f = f[0];
    r.nfunc = kwa[0];
    r.ngrad = kwa[1];
    r.iterations = kwa[2];
    r.nql = kwa[3];
    r.kwa5 = kwa[4];
    r.ibest = kwa[9];
    return r;
}

// Largest violation of the first-order conditions at a returned point, in the
// QP solver's multiplier convention.
inline double kkt_violation(const Nlp& pb, const SqpRun& r)
{
    const int n = pb.n, m = pb.m, mdim = std::max(m, 1);
    std::vector<double> df(n), dg(static_cast<std::size_t>(mdim) * n), f(1), g(mdim);
    pb.gradients(r.x.data(), df.data(), dg.data(), mdim);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        double s = df[i] - r.u[m + i] + r.u[m + n + i];
        for (int j = 0; j < m; ++j) s -= r.u[j] * dg[j + i * mdim];
        worst = std::max(worst, std::fabs(s));
    }
    pb.values(r.x.data(), f.data(), g.data());
    for (int j = 0; j < m; ++j) {
        worst = std::max(worst, j < pb.me ? std::fabs(g[j]) : std::max(-g[j], 0.0));
        if (j >= pb.me) worst = std::max({worst, -r.u[j], std::fabs(r.u[j] * g[j])});
    }
    for (int i = 0; i < n; ++i) {
        worst = std::max({worst, pb.xl[i] - r.x[i], r.x[i] - pb.xu[i], -r.u[m + i], -r.u[m + n + i]});
        worst = std::max(worst, std::fabs(r.u[m + i] * (r.x[i] - pb.xl[i])));
        worst = std::max(worst, std::fabs(r.u[m + n + i] * (pb.xu[i] - r.x[i])));
    }
    return worst;
}

} // namespace tarvona::testing
