// KRONAP (with ZELQ) against NLopt's SLSQP (when Debian's libnlopt-dev is
// installed) on constrained problems, from the same start in the same run:
//   HS6, HS12, HS21 (from a feasible start), HS35, HS71, HS76 of Hock and
//   Schittkowski, with their published optima;
//   Chain(n): sum (x_i - 1)^4 + sum (x_i - x_{i+1})^2 subject to sum x_i =
//   n/2, x_i^2 + x_{i+1}^2 <= 1.5 for odd i, -2 <= x <= 2; n = 10, 40 (no
//   published optimum: both solvers must agree and be feasible).
// Per solve: function and gradient evaluations, the objective, the CPU time.
// At the end a table with SLSQP's time divided by KRONAP's. The program
// fails (exit status 1) when a solver misses the optimum: |f - f*| above
// 1e-6 max(1, |f*|), a variable more than 1e-4 from x*, or a constraint
// violated by more than 1e-8.
#include "solvers/solvers.hpp"
#include "tests/solvers/nlp_problems.hpp"

#include <benchmark/benchmark.h>

#ifdef TARVONA_HAVE_NLOPT
#include <nlopt.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvona;
using testing::Nlp;

namespace {

// Chain(N): N variables in [-2, 2] and m = 1 + N/2 constraints, the first of them the equality; N
// = 10 gives m = 6, N = 40 gives m = 21.
template <int N>
Nlp chain()
{
    constexpr int m = 1 + N / 2;
    Nlp p{N == 10 ? "Chain10" : "Chain40", N, m, 1, std::vector<double>(N), std::vector<double>(N, -2.0),
          std::vector<double>(N, 2.0),
          [](const double* x, double* f, double* g) {
              // g[0] = sum x_i - N/2 is the equality, zero on the feasible set; each g[1 + k] =
              // 1.5 - x_{2k}^2 - x_{2k+1}^2 must stay at or above zero, as max_violation reads
              // inequalities.
              double s = 0, sum = 0;
              for (int i = 0; i < N; ++i) {
                  s += std::pow(x[i] - 1, 4);
                  if (i + 1 < N) s += (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
                  sum += x[i];
              }
              *f = s;
              g[0] = sum - 0.5 * N;
              // Pairs (0, 1), (2, 3), ... are the odd i of the 1-based statement; an even N gives
              // N/2 pairs, one per remaining row of g.
              for (int k = 0; 2 * k + 1 < N; ++k) g[1 + k] = 1.5 - x[2 * k] * x[2 * k] - x[2 * k + 1] * x[2 * k + 1];
          },
          [](const double* x, double* df, double* dg, int mdim) {
              for (int i = 0; i < N; ++i) {
                  // 4(x_i - 1)^3 from the quartic term, +2(x_i - x_{i+1}) from the coupling to the
                  // right neighbour and -2(x_{i-1} - x_i) from the coupling to the left.
                  df[i] = 4 * std::pow(x[i] - 1, 3);
                  if (i + 1 < N) df[i] += 2 * (x[i] - x[i + 1]);
                  if (i > 0) df[i] -= 2 * (x[i - 1] - x[i]);
              }
              // dg is column-major with leading dimension mdim, dg[j + i*mdim] = dg_j/dx_i; it is
              // cleared first because each inequality touches only two variables.
              for (int j = 0; j < mdim; ++j)
                  for (int i = 0; i < N; ++i) dg[j + i * mdim] = 0;
              // Row 0, the equality, has a gradient of all ones.
              for (int i = 0; i < N; ++i) dg[i * mdim] = 1;
              for (int k = 0; 2 * k + 1 < N; ++k) {
                  dg[1 + k + 2 * k * mdim] = -2 * x[2 * k];
                  dg[1 + k + (2 * k + 1) * mdim] = -2 * x[2 * k + 1];
              }
          },
          {}, 0, {}};
    // Every inequality holds at this start (x_i^2 + x_{i+1}^2 stays below 0.72) but the equality
    // does not: for N = 10 the sum of sin(i), i = 0..9, is about 1.95, so g[0] starts near 0.2.
    for (int i = 0; i < N; ++i) p.x0[static_cast<std::size_t>(i)] = 0.5 + 0.1 * std::sin(i);
    return p;
}

// ran tells an outcome from a registered run apart from one that main's map lookups create by
// default; seconds is filled in by main.
struct Outcome {
    bool ran = false;
    int status = 0, nfunc = 0, ngrad = 0;
    double f = 0, seconds = 0;
    std::vector<double> x;
};

// Outcomes by problem and solver.
std::map<std::string, std::map<std::string, Outcome>> g_outcomes;
// Each problem name once, in the order add first sees it.
std::vector<std::string> g_problem_order;

Outcome solve_kronap(const Nlp& pb)
{
    // mdim is at least 1 so the constraint arrays keep a row even when m = 0. For Chain10: ndim =
    // 11, mdim = 6, mnn2 = 6 + 20 + 2 = 28.
    const int n = pb.n, m = pb.m, ndim = n + 1, mdim = std::max(m, 1), mnn2 = m + 2 * n + 2;
    std::vector<double> x(ndim), f(1), g(mdim), gradf(ndim), jacg(static_cast<std::size_t>(mdim) * ndim), u(mnn2),
        hess(static_cast<std::size_t>(ndim) * ndim), d(ndim);
    const int lwa = kronap_lwa(1, m, n, mdim, testing::zelq_lwar(ndim, m, mdim));
    const int lkwa = n + 25, lact = 2 * m + 10;
    std::vector<double> wa(lwa);
    std::vector<int> kwa(lkwa);
    std::unique_ptr<bool[]> active(new bool[lact]());
    std::copy(pb.x0.begin(), pb.x0.end(), x.begin());
    // f, g and both gradients at x0 are in place before the first call.
    pb.values(x.data(), f.data(), g.data());
    pb.gradients(x.data(), gradf.data(), jacg.data(), mdim);
    int ifail = 0;
    // ifail -1 asks for new values and -2 for new gradients; any other value ends the solve,
    // negative or not, and becomes the reported status.
    for (;;) {
        KRONAP(1, m, pb.me, mdim, n, ndim, mnn2, x.data(), f.data(), g.data(), gradf.data(), jacg.data(), u.data(),
               pb.xl.data(), pb.xu.data(), hess.data(), d.data(), 1e-10, 1e-12, 0.0, 20, 500, 10, 0.0, 0, 0, 6, ifail,
               wa.data(), lwa, kwa.data(), lkwa, active.get(), lact, true, ZELQ);
        if (ifail == -1)
            pb.values(x.data(), f.data(), g.data());
        else if (ifail == -2)
            pb.gradients(x.data(), gradf.data(), jacg.data(), mdim);
        else
            break;
    }
    // Evaluation counts come from kwa[0] and kwa[1]; only the first n of the ndim entries of x are
    // kept.
    Outcome o;
    o.status = ifail;
    o.nfunc = kwa[0];
    o.ngrad = kwa[1];
    o.f = f[0];
    o.x.assign(x.begin(), x.begin() + n);
    return o;
}

#ifdef TARVONA_HAVE_NLOPT
// SLSQP asks for f with or without its gradient, and for all constraints at
// once; a call with a gradient counts as a gradient evaluation.
struct NloptData {
    // g, df and dg are scratch for the callbacks, sized max(m, 1), n and max(m, 1)*n, dg with
    // leading dimension max(m, 1) as gradients writes it.
    const Nlp* pb;
    int nfunc = 0, ngrad = 0;
    std::vector<double> g, df, dg;
};

// values also fills the constraints, into scratch. Only calls of this objective are counted, so
// the constraint callbacks add nothing to nfunc or ngrad.
double nlopt_objective(unsigned, const double* x, double* grad, void* data)
{
    auto* d = static_cast<NloptData*>(data);
    double f = 0;
    d->pb->values(x, &f, d->g.data());
    ++d->nfunc;
    if (grad) {
        d->pb->gradients(x, grad, d->dg.data(), std::max(d->pb->m, 1));
        ++d->ngrad;
    }
    return f;
}

// NLopt's constraints are c(x) <= 0 (and h(x) = 0): the negated g.
template <bool Equalities>
void nlopt_constraints(unsigned count, double* result, unsigned n, const double* x, double* grad, void* data)
{
    auto* d = static_cast<NloptData*>(data);
    const Nlp& pb = *d->pb;
    const int mdim = std::max(pb.m, 1);
    double f = 0;
    pb.values(x, &f, d->g.data());
    if (grad) pb.gradients(x, d->df.data(), d->dg.data(), mdim);
    // Equalities occupy g[0..me-1] and inequalities follow; count is me or m - me, as solve_slsqp
    // registers each block.
    const int first = Equalities ? 0 : pb.me;
    for (unsigned k = 0; k < count; ++k) {
        const int j = first + static_cast<int>(k);
        // Negating turns an Nlp inequality g >= 0 into NLopt's c <= 0; an equality keeps its zero
        // set.
        result[k] = -d->g[static_cast<std::size_t>(j)];
        if (grad)
            for (unsigned i = 0; i < n; ++i) grad[k * n + i] = -d->dg[static_cast<std::size_t>(j + i * mdim)];
    }
}

Outcome solve_slsqp(const Nlp& pb)
{
    // Fields in declaration order: pb, nfunc, ngrad, then the scratch g, df and dg.
    NloptData data{&pb, 0, 0, std::vector<double>(std::max(pb.m, 1)), std::vector<double>(pb.n),
                   std::vector<double>(static_cast<std::size_t>(std::max(pb.m, 1)) * pb.n)};
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(pb.n));
    nlopt_set_lower_bounds(opt, pb.xl.data());
    nlopt_set_upper_bounds(opt, pb.xu.data());
    nlopt_set_min_objective(opt, nlopt_objective, &data);
    // One tolerance of 1e-10 per constraint; max(m, 1) entries cover either block.
    std::vector<double> tol(std::max(pb.m, 1), 1e-10);
    // Empty blocks are not registered.
    if (pb.me > 0) nlopt_add_equality_mconstraint(opt, pb.me, nlopt_constraints<true>, &data, tol.data());
    if (pb.m > pb.me) nlopt_add_inequality_mconstraint(opt, pb.m - pb.me, nlopt_constraints<false>, &data, tol.data());
    // Stops at a relative change of 1e-12 in f or 1e-10 in x, or after 5000 evaluations.
    nlopt_set_ftol_rel(opt, 1e-12);
    nlopt_set_xtol_rel(opt, 1e-10);
    nlopt_set_maxeval(opt, 5000);
    std::vector<double> x = pb.x0;
    double f = 0;
    const nlopt_result res = nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    Outcome o;
    // miss treats status 0 as success for both solvers; failed NLopt runs keep their negative
    // code.
    o.status = res > 0 ? 0 : static_cast<int>(res); // NLopt: positive codes are successes
    o.nfunc = data.nfunc;
    o.ngrad = data.ngrad;
    o.f = f;
    o.x = x;
    return o;
}
#endif

void add(const Nlp& pb, const char* solver, Outcome (*solve)(const Nlp&))
{
    if (std::find(g_problem_order.begin(), g_problem_order.end(), pb.name) == g_problem_order.end())
        g_problem_order.push_back(pb.name);
    // The benchmark is named "solver/problem", the same key main later hands to Collector::median;
    // pb is captured by copy.
    benchmark::RegisterBenchmark((std::string(solver) + "/" + pb.name).c_str(), [pb, solver, solve](benchmark::State& state) {
        Outcome o;
        for (auto _ : state) {
            o = solve(pb);
            benchmark::DoNotOptimize(o.f);
        }
        // Each repetition runs this body again and overwrites the stored outcome with its last
        // solve.
        o.ran = true;
        // Status and objective can be zero: labels, not counters, whose
        // coefficient of variation over repetitions divides by the mean.
        char label[64];
        std::snprintf(label, sizeof label, "status=%d f=%.10g", o.status, o.f);
        state.SetLabel(label);
        state.counters["nfunc"] = o.nfunc;
        state.counters["ngrad"] = o.ngrad;
        g_outcomes[pb.name][solver] = o;
    })->Unit(benchmark::kMicrosecond);
}

// CPU seconds per solve, medians of the repetitions.
class Collector : public benchmark::ConsoleReporter {
public:
    // Keyed by run name, which for these benchmarks is "solver/problem"; one entry per repetition.
    std::map<std::string, std::vector<double>> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows such as mean and median, and runs that reported an error, are left out;
        // accumulated CPU time divided by iterations gives seconds per solve.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                seconds[r.run_name.function_name].push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
    }
    // Sorts a copy: {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5; a name with no runs gives NaN.
    double median(const std::string& name)
    {
        std::vector<double> v = seconds[name];
        if (v.empty()) return std::nan("");
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }
};

double max_violation(const Nlp& pb, const std::vector<double>& x)
{
    std::vector<double> g(static_cast<std::size_t>(std::max(pb.m, 1)));
    double f = 0, worst = 0;
    pb.values(x.data(), &f, g.data());
    for (int j = 0; j < pb.m; ++j) {
        // An equality's violation is |g|; an inequality counts only when g < 0, as -g. worst
        // starts at 0, so a feasible point gives 0.
        const double v = j < pb.me ? std::fabs(g[static_cast<std::size_t>(j)]) : -g[static_cast<std::size_t>(j)];
        if (!(v <= worst)) worst = v; // a NaN sticks
    }
    for (int i = 0; i < pb.n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Bounds add the distance below xl or above xu. A NaN already in worst stays, since
        // std::max keeps its first value when comparisons fail.
        worst = std::max({worst, pb.xl[k] - x[k], x[k] - pb.xu[k]});
    }
    return worst;
}

// Why an outcome misses the optimum, or an empty text.
std::string miss(const Nlp& pb, const Outcome& o, double fbest)
{
    char buf[160];
    // Checks run in order and the first failure is returned: status, feasibility within 1e-8,
    // objective, then each variable within 1e-4.
    if (o.status != 0) return "status " + std::to_string(o.status);
    // Written as !(... <= ...) so that a NaN counts as a miss.
    if (!(max_violation(pb, o.x) <= 1e-8)) {
        std::snprintf(buf, sizeof buf, "constraint violation %.2e", max_violation(pb, o.x));
        return buf;
    }
    // Without a published x*, as for the chains, the target is fbest, so the solvers must agree.
    // Tolerance example: f* = 0.5 allows 1e-6, f* = 2000 allows 2e-3.
    const double fstar = pb.xstar.empty() ? fbest : pb.fstar;
    if (!(std::fabs(o.f - fstar) <= 1e-6 * std::max(1.0, std::fabs(fstar)))) {
        std::snprintf(buf, sizeof buf, "f = %.10g, optimum %.10g", o.f, fstar);
        return buf;
    }
    // An empty xstar skips this check.
    for (std::size_t i = 0; i < pb.xstar.size(); ++i)
        if (!(std::fabs(o.x[i] - pb.xstar[i]) <= 1e-4)) {
            std::snprintf(buf, sizeof buf, "x(%zu) = %.8g, optimum %.8g", i + 1, o.x[i], pb.xstar[i]);
            return buf;
        }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<Nlp> problems = {testing::hs6(),  testing::hs12(), testing::hs21(), testing::hs35(),
                                              testing::hs71(), testing::hs76(), chain<10>(),     chain<40>()};
    // This list fixes the order of the table's rows; SLSQP joins only when NLopt is built in.
    std::vector<const char*> solvers = {"KRONAP"};
    for (const Nlp& pb : problems) {
        add(pb, "KRONAP", solve_kronap);
#ifdef TARVONA_HAVE_NLOPT
        add(pb, "SLSQP", solve_slsqp);
#endif
    }
#ifdef TARVONA_HAVE_NLOPT
    solvers.push_back("SLSQP");
#endif
    // Initialize runs after registration so command-line filters apply to these benchmarks;
    // collector prints the console output and keeps the times.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    int failures = 0;
    std::printf("\n%-10s %-8s %6s %6s %18s %10s  %s\n", "problem", "solver", "nfunc", "ngrad", "f", "us", "optimum");
    for (const Nlp& pb : problems) {
        auto& bysolver = g_outcomes[pb.name];
        // Only outcomes with status 0 and a violation of at most 1e-8 set the target, so an
        // infeasible point with a lower objective does not.
        double fbest = std::numeric_limits<double>::infinity();
        for (auto& [solver, o] : bysolver)
            if (o.ran && o.status == 0 && max_violation(pb, o.x) <= 1e-8) fbest = std::min(fbest, o.f);
        for (const char* solver : solvers) {
            auto it = bysolver.find(solver);
            // A solver without an outcome, for instance one left out by a filter, gets no row.
            if (it == bysolver.end() || !it->second.ran) continue;
            Outcome& o = it->second;
            // NaN when the collector holds no times for this name.
            o.seconds = collector.median(std::string(solver) + "/" + pb.name);
            const std::string why = miss(pb, o, fbest);
            if (!why.empty()) ++failures;
            std::printf("%-10s %-8s %6d %6d %18.10g %10.1f  %s\n", pb.name, solver, o.nfunc, o.ngrad, o.f, o.seconds * 1e6,
                        why.empty() ? "reached" : ("MISSED: " + why).c_str());
        }
    }
#ifdef TARVONA_HAVE_NLOPT
    // A ratio above 1 means KRONAP needed less CPU time.
    std::printf("\n%-10s %14s %14s\n", "problem", "SLSQP/KRONAP", "(CPU time)");
    for (const Nlp& pb : problems) {
        auto& bysolver = g_outcomes[pb.name];
        // bysolver[...] inserts a default outcome for a missing solver, whose ran is false, so the
        // row is skipped.
        if (!bysolver["KRONAP"].ran || !bysolver["SLSQP"].ran) continue;
        std::printf("%-10s %14.2f\n", pb.name, bysolver["SLSQP"].seconds / bysolver["KRONAP"].seconds);
    }
#else
    std::printf("\nNLopt not available: KRONAP ran alone, no comparison (bench/build.sh installs libnlopt-dev)\n");
#endif
    if (failures > 0) std::printf("\n%d solve(s) missed the optimum\n", failures);
    // Exit status 1 when any printed solve missed its optimum.
    return failures > 0 ? 1 : 0;
}
