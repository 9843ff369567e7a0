// The least-squares front ends LESKAR and GOSTEX against MINPACK's
// Levenberg-Marquardt lmder (through cminpack, when it is installed) on the
// same small problems with analytic Jacobians: time per fit, function and
// Jacobian evaluations, and the sum of squares reached (so that a cheaper
// run that stops early shows).
//   rosenbrock: the two Rosenbrock residuals from (-1.2, 1).
//   box3d:      Box's three-parameter exponential problem, 10 residuals, from
//               (0, 10, 20) to its zero-residual solution (1, 10, 1).
//   decay40, decay400: y = a exp(-b t) + c fitted to 40 and 400 samples
//               with a small deterministic disturbance, from (1, 0.5, 0).
#include "solvers/solvers.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef TARVONA_HAVE_CMINPACK
#include <cminpack.h>
#endif

using namespace tarvona;

namespace {

struct Problem {
    std::string name;
    int m, n;
    std::vector<double> x0;
    // Residuals into f[0..m-1]; Jacobian into J[i + k*ld].
    std::function<void(const double* x, double* f)> values;
    std::function<void(const double* x, double* J, int ld)> jacobian;
};

Problem rosenbrock()
{
    return {"rosenbrock", 2, 2, {-1.2, 1.0},
            [](const double* x, double* f) {
                f[0] = 10.0 * (x[1] - x[0] * x[0]);
                f[1] = 1.0 - x[0];
            },
            [](const double* x, double* J, int ld) {
                J[0] = -20.0 * x[0], J[ld] = 10.0;
                J[1] = -1.0, J[1 + ld] = 0.0;
            }};
}

Problem box3d()
{
    return {"box3d", 10, 3, {0.0, 10.0, 20.0},
            [](const double* x, double* f) {
                for (int i = 0; i < 10; ++i) {
                    const double t = 0.1 * (i + 1);
                    f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
                }
            },
            [](const double* x, double* J, int ld) {
                for (int i = 0; i < 10; ++i) {
                    const double t = 0.1 * (i + 1);
                    J[i] = -t * std::exp(-t * x[0]);
                    J[i + ld] = t * std::exp(-t * x[1]);
                    J[i + 2 * ld] = -(std::exp(-t) - std::exp(-10.0 * t));
                }
            }};
}

Problem decay(int m)
{
    auto t = std::make_shared<std::vector<double>>(m), y = std::make_shared<std::vector<double>>(m);
    for (int i = 0; i < m; ++i) {
        (*t)[i] = 4.0 * i / m;
        (*y)[i] = 5.0 * std::exp(-1.3 * (*t)[i]) + 0.5 + 0.01 * std::sin(7.0 * i);
    }
    return {"decay" + std::to_string(m), m, 3, {1.0, 0.5, 0.0},
            [t, y, m](const double* x, double* f) {
                for (int i = 0; i < m; ++i) f[i] = x[0] * std::exp(-x[1] * (*t)[i]) + x[2] - (*y)[i];
            },
            [t, m](const double* x, double* J, int ld) {
                for (int i = 0; i < m; ++i) {
                    const double e = std::exp(-x[1] * (*t)[i]);
                    J[i] = e;
                    J[i + ld] = -x[0] * (*t)[i] * e;
                    J[i + 2 * ld] = 1.0;
                }
            }};
}

Problem problem(int k)
{
    switch (k) {
    case 0: return rosenbrock();
    case 1: return box3d();
    case 2: return decay(40);
    default: return decay(400);
    }
}

struct Outcome {
    int nfev = 0, njev = 0, status = 0;
    double rss = 0.0;
};

// One fit by reverse communication, with the lengths the fitting programs
// pass and the controls of a typical run.
Outcome fit_with(bool many_observations, const Problem& p)
{
    const int L = p.m, N = p.n, M = 0;
    const int lmmax = M + L;
    const int lndim = many_observations ? N + 1 : L + N + 1;
    const int lmnn2 = many_observations ? M + 2 * N + 2 : M + 3 * L + 2 * N + 2;
    const int cols = many_observations ? N : L + N + 1;
    const int nv = many_observations ? N : N + L, mc = many_observations ? M : L + M;
    const int ndim = nv + 1, mdim = many_observations ? M + 1 : lmmax;
    const int own = many_observations ? 2 * N + 3 + (M + 1) * ndim + ndim * ndim : mc + 2 * ndim + ndim * ndim;
    const int lwa = own + kronap_lwa(1, mc, nv, mdim, (3 * ndim * ndim) / 2 + 10 * ndim + mc + mdim + 1);
    const int lkwa = nv + 40, lact = 2 * mc + 10;

    std::vector<double> x(lndim), f(L + M), fjac(static_cast<std::size_t>(lmmax) * cols), u(lmnn2), xl(lndim, -1e6),
        xu(lndim, 1e6), wa(lwa);
    std::vector<int> kwa(lkwa);
    std::unique_ptr<bool[]> active(new bool[lact]());
    for (int i = 0; i < N; ++i) x[i] = p.x0[i];
    double res = 0.0, ressiz = 1.0;
    int ifail = 0;
    Outcome out;
    p.values(x.data(), f.data());
    p.jacobian(x.data(), fjac.data(), lmmax);
    const Mat<double> jac(fjac.data(), lmmax, cols);
    for (;;) {
        if (many_observations)
            GOSTEX(M, 0, L, N, lndim, lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), 1e-12,
                   1e-12, ressiz, 20, 200, 20, 0.1, 0, 40, ifail, wa.data(), lwa, kwa.data(), lkwa, active.get(),
                   lact, ZELQ);
        else
            LESKAR(M, 0, L, N, lndim, lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), 1e-12,
                   1e-12, ressiz, 20, 200, 20, 0.1, 0, 40, ifail, wa.data(), lwa, kwa.data(), lkwa, active.get(),
                   lact);
        if (ifail == -1)
            p.values(x.data(), f.data());
        else if (ifail == -2)
            p.jacobian(x.data(), fjac.data(), lmmax);
        else if (ifail >= 0)
            break;
    }
    out.status = ifail;
    out.nfev = kwa[0];
    out.njev = kwa[1];
    p.values(x.data(), f.data());
    for (double v : f) out.rss += v * v;
    return out;
}

// Quantities that can be zero go into the label: the coefficient of
// variation that repetitions compute for a counter divides by its mean.
void report(benchmark::State& state, const Problem& p, const Outcome& o)
{
    char label[96];
    // snprintf cuts a label longer than 95 characters rather than writing past the buffer, so a
    // long problem name only shortens the label.
    std::snprintf(label, sizeof label, "%s status=%d rss=%.6g", p.name.c_str(), o.status, o.rss);
    state.SetLabel(label);
    // Evaluation counts go into counters, for which repetitions report mean, median and deviation.
    state.counters["nfev"] = o.nfev;
    state.counters["njev"] = o.njev;
}

void BM_LESKAR(benchmark::State& state)
{
    const Problem p = problem(static_cast<int>(state.range(0)));
    Outcome o;
    // Every iteration fits from x0 again, allocating its work arrays too; o keeps the last fit for
    // the report.
    for (auto _ : state) benchmark::DoNotOptimize(o = fit_with(false, p));
    report(state, p, o);
}

void BM_GOSTEX(benchmark::State& state)
{
    const Problem p = problem(static_cast<int>(state.range(0)));
    Outcome o;
    for (auto _ : state) benchmark::DoNotOptimize(o = fit_with(true, p));
    report(state, p, o);
}

// Arguments 0 to 3 select rosenbrock, box3d, decay40 and decay400.
BENCHMARK(BM_LESKAR)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GOSTEX)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#ifdef TARVONA_HAVE_CMINPACK

// iflag 1 asks for residuals and 2 for the Jacobian; returning 0 lets lmder go on.
int lmder_callback(void* data, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag)
{
    const auto* p = static_cast<const Problem*>(data);
    (void)m, (void)n;
    if (iflag == 1) p->values(x, fvec);
    if (iflag == 2) p->jacobian(x, fjac, ldfjac);
    return 0;
}

Outcome fit_with_lmder(const Problem& p)
{
    const int m = p.m, n = p.n;
    std::vector<double> x = p.x0, fvec(m), fjac(static_cast<std::size_t>(m) * n), diag(n), qtf(n), wa1(n), wa2(n),
                        wa3(n), wa4(m);
    std::vector<int> ipvt(n);
    Outcome out;
    const double tol = 1e-12;
    // ftol = xtol = 1e-12, gtol = 0, at most 2000 function evaluations, mode 1 (lmder scales the
    // variables itself), step bound factor 100, no printing. The const_cast only fits cminpack's
    // void* user pointer; the callback reads through a const pointer.
    out.status = lmder(lmder_callback, const_cast<Problem*>(&p), m, n, x.data(), fvec.data(), fjac.data(), m, tol,
                       tol, 0.0, 2000, diag.data(), 1, 100.0, 0, &out.nfev, &out.njev, ipvt.data(), qtf.data(),
                       wa1.data(), wa2.data(), wa3.data(), wa4.data());
    // Recomputed at the final x as in fit_with, so rss is measured the same way for all three
    // solvers.
    p.values(x.data(), fvec.data());
    for (double v : fvec) out.rss += v * v;
    return out;
}

void BM_lmder(benchmark::State& state)
{
    const Problem p = problem(static_cast<int>(state.range(0)));
    Outcome o;
    for (auto _ : state) benchmark::DoNotOptimize(o = fit_with_lmder(p));
    report(state, p, o);
}

BENCHMARK(BM_lmder)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#endif

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifndef TARVONA_HAVE_CMINPACK
    // Printed after the runs, so the note follows the results.
    std::printf("\nMINPACK not available: LESKAR and GOSTEX ran alone, no comparison (bench/build.sh installs "
                "libcminpack-dev)\n");
#endif
    return 0;
}
