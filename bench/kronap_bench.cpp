// KRONAP (with ZELQ) on constrained test problems: function and gradient
// evaluations, iterations, QP calls, the objective reached and the time per
// solve. When Debian's libnlopt-dev is installed, NLopt's SLSQP solves the
// same problems from the same start in the same run, for comparison.
//   HS71: 4 variables, an equality, an inequality, bounds (f* = 17.0140173).
//   HS12: 2 variables, one inequality (f* = −30).
//   Chain(n): Σ(x_i − 1)⁴ + Σ(x_i − x_{i+1})² subject to Σx_i = n/2,
//     x_i² + x_{i+1}² ≤ 1.5 for odd i, −2 ≤ x ≤ 2; n = 10, 40.
#include "solvers/solvers.hpp"

#include <benchmark/benchmark.h>

#ifdef TARVONA_HAVE_NLOPT
#include <nlopt.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace tarvona;

namespace {

struct Problem {
    int n, m, me;
    std::vector<double> x0, xl, xu;
    // f and g (m values) at x; df (n) and dg (row j, leading dimension mdim).
    void (*values)(int n, const double* x, double* f, double* g);
    void (*gradients)(int n, const double* x, double* df, double* dg, int mdim);
};

Problem hs71()
{
    return {4, 2, 1, {1, 5, 5, 1}, {1, 1, 1, 1}, {5, 5, 5, 5},
            [](int, const double* x, double* f, double* g) {
                *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
                g[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
                g[1] = x[0] * x[1] * x[2] * x[3] - 25;
            },
            [](int, const double* x, double* df, double* dg, int mdim) {
                df[0] = x[3] * (2 * x[0] + x[1] + x[2]);
                df[1] = x[0] * x[3];
                df[2] = x[0] * x[3] + 1;
                df[3] = x[0] * (x[0] + x[1] + x[2]);
                for (int i = 0; i < 4; ++i) dg[i * mdim] = 2 * x[i];
                dg[1] = x[1] * x[2] * x[3];
                dg[1 + mdim] = x[0] * x[2] * x[3];
                dg[1 + 2 * mdim] = x[0] * x[1] * x[3];
                dg[1 + 3 * mdim] = x[0] * x[1] * x[2];
            }};
}

Problem hs12()
{
    return {2, 1, 0, {0, 0}, {-1e10, -1e10}, {1e10, 1e10},
            [](int, const double* x, double* f, double* g) {
                *f = 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7 * x[0] - 7 * x[1];
                g[0] = 25 - 4 * x[0] * x[0] - x[1] * x[1];
            },
            [](int, const double* x, double* df, double* dg, int mdim) {
                df[0] = x[0] - x[1] - 7;
                df[1] = 2 * x[1] - x[0] - 7;
                dg[0] = -8 * x[0];
                dg[mdim] = -2 * x[1];
            }};
}

Problem chain(int n)
{
    Problem p{n, 1 + n / 2, 1, std::vector<double>(n, 0.0), std::vector<double>(n, -2.0), std::vector<double>(n, 2.0),
              [](int n, const double* x, double* f, double* g) {
                  double s = 0, sum = 0;
                  for (int i = 0; i < n; ++i) {
                      s += std::pow(x[i] - 1, 4);
                      if (i + 1 < n) s += (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
                      sum += x[i];
                  }
                  *f = s;
                  g[0] = sum - 0.5 * n;
                  for (int k = 0; 2 * k + 1 < n; ++k)
                      g[1 + k] = 1.5 - x[2 * k] * x[2 * k] - x[2 * k + 1] * x[2 * k + 1];
              },
              [](int n, const double* x, double* df, double* dg, int mdim) {
                  for (int i = 0; i < n; ++i) {
                      df[i] = 4 * std::pow(x[i] - 1, 3);
                      if (i + 1 < n) df[i] += 2 * (x[i] - x[i + 1]);
                      if (i > 0) df[i] -= 2 * (x[i - 1] - x[i]);
                  }
                  for (int j = 0; j < mdim; ++j)
                      for (int i = 0; i < n; ++i) dg[j + i * mdim] = 0;
                  for (int i = 0; i < n; ++i) dg[i * mdim] = 1;
                  for (int k = 0; 2 * k + 1 < n; ++k) {
                      dg[1 + k + 2 * k * mdim] = -2 * x[2 * k];
                      dg[1 + k + (2 * k + 1) * mdim] = -2 * x[2 * k + 1];
                  }
              }};
    for (int i = 0; i < n; ++i) p.x0[i] = 0.5 + 0.1 * std::sin(i);
    return p;
}

struct Outcome {
    int ifail = 0, nfunc = 0, ngrad = 0, iterations = 0, nql = 0;
    double f = 0;
};

Outcome solve_kronap(const Problem& pb)
{
    const int n = pb.n, m = pb.m, ndim = n + 1, mdim = std::max(m, 1), mnn2 = m + 2 * n + 2;
    std::vector<double> x(ndim), f(1), g(mdim), gradf(ndim), jacg(static_cast<std::size_t>(mdim) * ndim), u(mnn2),
        hess(static_cast<std::size_t>(ndim) * ndim), d(ndim);
    const int lwa = kronap_lwa(1, m, n, mdim, (3 * ndim * ndim) / 2 + 10 * ndim + m + mdim + 1);
    const int lkwa = n + 25, lact = 2 * m + 10;
    std::vector<double> wa(lwa);
    std::vector<int> kwa(lkwa);
    std::unique_ptr<bool[]> active(new bool[lact]());
    std::copy(pb.x0.begin(), pb.x0.end(), x.begin());
    pb.values(n, x.data(), f.data(), g.data());
    pb.gradients(n, x.data(), gradf.data(), jacg.data(), mdim);
    int ifail = 0;
    for (;;) {
        KRONAP(1, m, pb.me, mdim, n, ndim, mnn2, x.data(), f.data(), g.data(), gradf.data(), jacg.data(), u.data(),
               pb.xl.data(), pb.xu.data(), hess.data(), d.data(), 1e-10, 1e-12, 0.0, 20, 500, 10, 0.0, 0, 0, 6, ifail,
               wa.data(), lwa, kwa.data(), lkwa, active.get(), lact, true, ZELQ);
        if (ifail == -1)
            pb.values(n, x.data(), f.data(), g.data());
        else if (ifail == -2)
            pb.gradients(n, x.data(), gradf.data(), jacg.data(), mdim);
        else
            break;
    }
    return {ifail, kwa[0], kwa[1], kwa[2], kwa[3], f[0]};
}

void report(benchmark::State& state, const Outcome& o)
{
    state.counters["ifail"] = o.ifail;
    state.counters["f"] = o.f;
    state.counters["nfunc"] = o.nfunc;
    state.counters["ngrad"] = o.ngrad;
    state.counters["iterations"] = o.iterations;
    state.counters["qp_calls"] = o.nql;
}

void bm_kronap(benchmark::State& state, Problem (*make)(int), int n)
{
    const Problem pb = make(n);
    Outcome o;
    for (auto _ : state) {
        o = solve_kronap(pb);
        benchmark::DoNotOptimize(o.f);
    }
    report(state, o);
}

Problem hs71_n(int) { return hs71(); }
Problem hs12_n(int) { return hs12(); }

#ifdef TARVONA_HAVE_NLOPT
// SLSQP asks for f with or without its gradient, and for all constraints at
// once; a call with a gradient counts as a gradient evaluation.
struct NloptData {
    const Problem* pb;
    int nfunc = 0, ngrad = 0;
    std::vector<double> g, df, dg;
};

double nlopt_objective(unsigned n, const double* x, double* grad, void* data)
{
    auto* d = static_cast<NloptData*>(data);
    double f = 0;
    d->pb->values(static_cast<int>(n), x, &f, d->g.data());
    if (grad) {
        d->pb->gradients(static_cast<int>(n), x, grad, d->dg.data(), std::max(d->pb->m, 1));
        ++d->ngrad;
    } else {
        ++d->nfunc;
    }
    return f;
}

// NLopt's constraints are c(x) ≤ 0 (and h(x) = 0): the negated g.
template <bool Equalities>
void nlopt_constraints(unsigned count, double* result, unsigned n, const double* x, double* grad, void* data)
{
    auto* d = static_cast<NloptData*>(data);
    const Problem& pb = *d->pb;
    const int mdim = std::max(pb.m, 1);
    double f = 0;
    pb.values(static_cast<int>(n), x, &f, d->g.data());
    if (grad) pb.gradients(static_cast<int>(n), x, d->df.data(), d->dg.data(), mdim);
    const int first = Equalities ? 0 : pb.me;
    for (unsigned k = 0; k < count; ++k) {
        const int j = first + static_cast<int>(k);
        result[k] = -d->g[j];
        if (grad)
            for (unsigned i = 0; i < n; ++i) grad[k * n + i] = -d->dg[j + i * mdim];
    }
}

Outcome solve_slsqp(const Problem& pb)
{
    NloptData data{&pb, 0, 0, std::vector<double>(std::max(pb.m, 1)), std::vector<double>(pb.n),
                   std::vector<double>(static_cast<std::size_t>(std::max(pb.m, 1)) * pb.n)};
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(pb.n));
    nlopt_set_lower_bounds(opt, pb.xl.data());
    nlopt_set_upper_bounds(opt, pb.xu.data());
    nlopt_set_min_objective(opt, nlopt_objective, &data);
    std::vector<double> tol(std::max(pb.m, 1), 1e-10);
    if (pb.me > 0) nlopt_add_equality_mconstraint(opt, pb.me, nlopt_constraints<true>, &data, tol.data());
    if (pb.m > pb.me) nlopt_add_inequality_mconstraint(opt, pb.m - pb.me, nlopt_constraints<false>, &data, tol.data());
    nlopt_set_ftol_rel(opt, 1e-12);
    nlopt_set_maxeval(opt, 5000);
    std::vector<double> x = pb.x0;
    double f = 0;
    const nlopt_result res = nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    return {res, data.nfunc + data.ngrad, data.ngrad, 0, 0, f};
}

void bm_slsqp(benchmark::State& state, Problem (*make)(int), int n)
{
    const Problem pb = make(n);
    Outcome o;
    for (auto _ : state) {
        o = solve_slsqp(pb);
        benchmark::DoNotOptimize(o.f);
    }
    state.counters["nlopt_result"] = o.ifail;
    state.counters["f"] = o.f;
    state.counters["nfunc"] = o.nfunc;
    state.counters["ngrad"] = o.ngrad;
}
#endif

} // namespace

BENCHMARK_CAPTURE(bm_kronap, HS71, hs71_n, 4);
BENCHMARK_CAPTURE(bm_kronap, HS12, hs12_n, 2);
BENCHMARK_CAPTURE(bm_kronap, Chain10, chain, 10);
BENCHMARK_CAPTURE(bm_kronap, Chain40, chain, 40);
#ifdef TARVONA_HAVE_NLOPT
BENCHMARK_CAPTURE(bm_slsqp, HS71, hs71_n, 4);
BENCHMARK_CAPTURE(bm_slsqp, HS12, hs12_n, 2);
BENCHMARK_CAPTURE(bm_slsqp, Chain10, chain, 10);
BENCHMARK_CAPTURE(bm_slsqp, Chain40, chain, 40);
#endif

BENCHMARK_MAIN();
