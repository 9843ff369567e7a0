// Speed of the model language's evaluator against the same models written in
// C++, each called through an entry of SYMFUN's (or SYMGRA's) argument list,
// as a fitting program calls a model:
//   - the one-line model of examples/decay_ode (DY = -K*Y, with its initial
//     value and fitting function inactive, as the right-hand side is asked
//     for), which shows the fixed cost of a call;
//   - the ten-line model bench/models/lorenz96.fun (the Lorenz-96 system of
//     ten states, ten right-hand sides of one line each);
//   - ten functions of twenty variables, most of them SUM or PROD loops,
//     run twice: as code assembled by hand, and compiled by SYMINP from
//     tests/lumek/models/ten_functions.fun.
// Every model is evaluated with SYMFUN (values) and SYMGRA (values and
// gradients). The two sides of each comparison run paired in one loop (see
// Pairing) and are timed in CPU time; the end prints the ratios against
// their targets and the heap allocations inside the evaluations (there must
// be none). Both sides are checked to agree before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#define EVAL_MODEL_CHECK(cond)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "model assembly failed: %s\n", #cond);                                               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
#include "tests/lumek/eval_model_builder.hpp"

#include "lumek/verified.hpp"
#include "runtime/units.hpp"

// Every heap allocation of the program is counted.
#include "tests/lumek/allocation_counter.hpp"
using tarvona::testing_alloc::allocations;

namespace tarvona {
void EXTFUN(int, const double*, int, double& VALUE, int*) { VALUE = 0.0; }
} // namespace tarvona

using namespace tarvona;
using testing_model::EvalModel;

namespace {

constexpr int NX = 20;
constexpr int NF = 10;

// F1 = SUM(X(I)**2)            F6 = SQRT(1 + SUM(X(I)**2))
// F2 = SUM(EXP(-X(I)))         F7 = SUM(LOG(1 + X(I)**2))
// F3 = SUM(SIN(X(I))*COS(X(I))) F8 = SUM(TANH(X(I)))
// F4 = PROD(1 + X(I)**2/100)   F9 = SUM((X(I) - I/10)**2)
// F5 = SUM(X(I)*X(I+1), I IN 1..19)  F10 = SUM(ATAN(X(I)))
EvalModel& model()
{
    static EvalModel m = [] {
        EvalModel e(1);
        const int v = e.vector_var(NX);
        const int s = e.range_set(1, NX), t = e.range_set(1, NX - 1);
        const int i = e.cell();
        const int c1 = e.real(1.0), c10 = e.real(10.0), c100 = e.real(100.0), one = e.integer(1);
        int f[NF + 1];
        for (int k = 1; k <= NF; ++k) f[k] = e.model_function();
        e.define(f[1], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPOW, 2, op::END_SUM});
        e.define(f[2], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::NEG, op::STANDARD, stdfn::EXP,
                        op::END_SUM});
        e.define(f[3], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::STANDARD, stdfn::SIN, op::IPUSH_CELL,
                        i, op::PUSH_VAR, v, op::STANDARD, stdfn::COS, op::MUL, op::END_SUM});
        e.define(f[4], {op::PROD, i, s, op::PUSH_RNUM, c1, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPOW, 2,
                        op::PUSH_RNUM, c100, op::DIV, op::ADD, op::END_PROD});
        e.define(f[5], {op::SUM, i, t, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPUSH_CELL, i, op::IPUSH_INUM, one,
                        op::IADD, op::PUSH_VAR, v, op::MUL, op::END_SUM});
        e.define(f[6], {op::PUSH_RNUM, c1, op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPOW, 2, op::END_SUM,
                        op::ADD, op::STANDARD, stdfn::SQRT});
        e.define(f[7], {op::SUM, i, s, op::PUSH_RNUM, c1, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPOW, 2, op::ADD,
                        op::STANDARD, stdfn::LOG, op::END_SUM});
        e.define(f[8], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::STANDARD, stdfn::TANH, op::END_SUM});
        e.define(f[9], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::PUSH_CELL, i, op::PUSH_RNUM, c10,
                        op::DIV, op::SUB, op::IPOW, 2, op::END_SUM});
        e.define(f[10], {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::STANDARD, stdfn::ATAN, op::END_SUM});
        e.finish();
        seal_model_store(e.IWA(), true); // written only through the store routines
        return e;
    }();
    return m;
}

// A model compiled from its file for values and gradients, in arrays of
// the length the fitting programs pass.
struct FileModel {
    static constexpr int LIWA = 100000, LWA = 200000;
    std::vector<int> iwa = std::vector<int>(LIWA);
    std::vector<double> wa = std::vector<double>(LWA);
    int nvar = 0, nfmod = 0;
    explicit FileModel(const char* relative_path)
    {
        constexpr int unit = 50;
        const std::string path = std::string(TARVONA_SOURCE_DIR) + "/" + relative_path;
        EVAL_MODEL_CHECK(open_unit(unit, path, "OLD"));
        int lwau, liwau, ierr, iline;
        SYMINP(unit, 0, wa.data(), LWA, iwa.data(), LIWA, lwau, liwau, ierr, iline, 1, nvar, nfmod, 0, 0);
        close_unit(unit);
        if (ierr != 0) std::fprintf(stderr, "%s: error %d on line %d\n", relative_path, ierr, iline);
        EVAL_MODEL_CHECK(ierr == 0);
        // Written only by SYMINP, as the fitting programs' arrays are.
        seal_model_store(iwa.data(), true);
    }
};

// The argument lists of SYMFUN and SYMGRA: a hand-written model is called
// through the same list, so that both sides of a comparison pay one call of
// a model entry and differ only in what happens inside it.
using ValuesEntry = void (*)(const double* X, int N, double* F, int M, const bool* ACTIVE, double* WA, int LWA,
                             int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR);
using GradientsEntry = void (*)(const double* X, int N, double* F, int M, double* DF, int MDF, const bool* ACTIVE,
                                double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR);

// ---------------------------------------------------------------------------
// The models by hand. A gradient row is written for every variable, as
// SYMGRA writes it: DF(i, j) = DF[(i-1) + (j-1)*MDF].

// Decay: X = (A, K, Y, T); F1 = -K*Y, F2 = A, F3 = Y.
[[gnu::noinline]] void decay_values(const double* X, int, double* F, int, const bool* ACTIVE, double*, int, int*, int,
                                    const int*, int, int& IERR)
{
    if (ACTIVE[0]) F[0] = -X[1] * X[2];
    if (ACTIVE[1]) F[1] = X[0];
    if (ACTIVE[2]) F[2] = X[2];
    IERR = 0;
}
[[gnu::noinline]] void decay_gradients(const double* X, int, double* F, int, double* DF, int MDF, const bool* ACTIVE,
                                       double*, int, int*, int, const int*, int, int& IERR)
{
    auto row = [&](int i, double a, double k, double y) {
        DF[i] = a, DF[i + MDF] = k, DF[i + 2 * MDF] = y, DF[i + 3 * MDF] = 0.0;
    };
    if (ACTIVE[0]) {
        F[0] = -X[1] * X[2];
        row(0, 0.0, -X[2], -X[1]);
    }
    if (ACTIVE[1]) {
        F[1] = X[0];
        row(1, 1.0, 0.0, 0.0);
    }
    if (ACTIVE[2]) {
        F[2] = X[2];
        row(2, 0.0, 0.0, 1.0);
    }
    IERR = 0;
}

// Lorenz-96: X = (F, Y1..Y10); Di = (Y(i+1) - Y(i-2))*Y(i-1) - Yi + F, the
// indices cyclic.
constexpr int L96 = 10;
int cyclic(int i) { return (i + L96) % L96; }
[[gnu::noinline]] void lorenz_values(const double* X, int, double* F, int, const bool* ACTIVE, double*, int, int*, int,
                                     const int*, int, int& IERR)
{
    const double* y = X + 1;
    for (int i = 0; i < L96; ++i)
        if (ACTIVE[i]) F[i] = (y[cyclic(i + 1)] - y[cyclic(i - 2)]) * y[cyclic(i - 1)] - y[i] + X[0];
    IERR = 0;
}
[[gnu::noinline]] void lorenz_gradients(const double* X, int N, double* F, int, double* DF, int MDF,
                                        const bool* ACTIVE, double*, int, int*, int, const int*, int, int& IERR)
{
    const double* y = X + 1;
    for (int i = 0; i < L96; ++i) {
        if (!ACTIVE[i]) continue;
        const int up = cyclic(i + 1), back = cyclic(i - 1), back2 = cyclic(i - 2);
        F[i] = (y[up] - y[back2]) * y[back] - y[i] + X[0];
        for (int j = 0; j < N; ++j) DF[i + j * MDF] = 0.0;
        DF[i] = 1.0;
        DF[i + (1 + up) * MDF] = y[back];
        DF[i + (1 + back2) * MDF] = -y[back];
        DF[i + (1 + back) * MDF] = y[up] - y[back2];
        DF[i + (1 + i) * MDF] = -1.0;
    }
    IERR = 0;
}

// The ten functions of twenty variables. fv(1..10); g(k, j) = g[(k-1) + (j-1)*NF].
void ten_values(const double* x, double* fv)
{
    double f1 = 0, f2 = 0, f3 = 0, f4 = 1, f5 = 0, f7 = 0, f8 = 0, f9 = 0, f10 = 0;
    for (int i = 0; i < NX; ++i) {
        const double xi = x[i];
        f1 += xi * xi;
        f2 += std::exp(-xi);
        f3 += std::sin(xi) * std::cos(xi);
        f4 *= 1.0 + xi * xi / 100.0;
        if (i + 1 < NX) f5 += xi * x[i + 1];
        f7 += std::log(1.0 + xi * xi);
        f8 += std::tanh(xi);
        const double d = xi - (i + 1) / 10.0;
        f9 += d * d;
        f10 += std::atan(xi);
    }
    fv[0] = f1, fv[1] = f2, fv[2] = f3, fv[3] = f4, fv[4] = f5, fv[5] = std::sqrt(1.0 + f1), fv[6] = f7, fv[7] = f8,
    fv[8] = f9, fv[9] = f10;
}
[[gnu::noinline]] void ten_values_entry(const double* X, int, double* F, int, const bool*, double*, int, int*, int,
                                        const int*, int, int& IERR)
{
    ten_values(X, F);
    IERR = 0;
}
[[gnu::noinline]] void ten_gradients_entry(const double* x, int, double* fv, int, double* g, int MDF, const bool*,
                                           double*, int, int*, int, const int*, int, int& IERR)
{
    ten_values(x, fv);
    auto G = [g, MDF](int k, int j) -> double& { return g[(k - 1) + j * MDF]; };
    for (int j = 0; j < NX; ++j) {
        const double xj = x[j], q = 1.0 + xj * xj, t = std::tanh(xj);
        G(1, j) = 2.0 * xj;
        G(2, j) = -std::exp(-xj);
        G(3, j) = std::cos(xj) * std::cos(xj) - std::sin(xj) * std::sin(xj);
        G(4, j) = fv[3] * (2.0 * xj / 100.0) / (1.0 + xj * xj / 100.0);
        G(5, j) = (j > 0 ? x[j - 1] : 0.0) + (j + 1 < NX ? x[j + 1] : 0.0);
        G(6, j) = xj / fv[5];
        G(7, j) = 2.0 * xj / q;
        G(8, j) = 1.0 - t * t;
        G(9, j) = 2.0 * (xj - (j + 1) / 10.0);
        G(10, j) = 1.0 / q;
    }
    IERR = 0;
}

// ---------------------------------------------------------------------------
// One model with the point, the list and the active outputs of its calls,
// and its hand-written entries.
struct Case {
    const char* name;
    double* WA;
    int LWA;
    int* IWA;
    int LIWA;
    int N, M;
    std::vector<double> x, f, g;
    std::vector<int> list;
    std::unique_ptr<bool[]> active;
    ValuesEntry hand_values;
    GradientsEntry hand_gradients;
    int calls_per_block; // enough that a block of the hand-written side far outlasts the clock's reading

    Case(const char* name_, double* wa, int lwa, int* iwa, int liwa, int n, int m, std::vector<double> point,
         std::vector<bool> act, ValuesEntry hv, GradientsEntry hg, int calls)
        : name(name_), WA(wa), LWA(lwa), IWA(iwa), LIWA(liwa), N(n), M(m), x(std::move(point)),
          f(static_cast<std::size_t>(m)), g(static_cast<std::size_t>(m) * n), active(new bool[m]), hand_values(hv),
          hand_gradients(hg), calls_per_block(calls)
    {
        for (int i = 1; i <= n; ++i) list.push_back(i);
        for (int i = 0; i < m; ++i) active[i] = act[static_cast<std::size_t>(i)];
    }
};

// Both sides must agree before timing means anything: the values and
// gradients of the active outputs, to rounding.
void check_agreement(Case& c)
{
    std::vector<double> hf(c.f.size()), hg(c.g.size()), mf(c.f.size()), mg(c.g.size());
    int ierr = 0, hand_ierr = 0;
    SYMGRA(c.x.data(), c.N, mf.data(), c.M, mg.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA, c.list.data(),
           c.N, ierr);
    c.hand_gradients(c.x.data(), c.N, hf.data(), c.M, hg.data(), c.M, c.active.get(), nullptr, 0, nullptr, 0, nullptr,
                     0, hand_ierr);
    double worst = 0;
    auto compare = [&worst](double a, double b) {
        worst = std::max(worst, std::fabs(a - b) / std::max(1.0, std::fabs(b)));
    };
    for (int i = 0; i < c.M; ++i) {
        if (!c.active[i]) continue;
        compare(mf[i], hf[i]);
        for (int j = 0; j < c.N; ++j) compare(mg[i + j * c.M], hg[i + j * c.M]);
    }
    int vierr = 0;
    SYMFUN(c.x.data(), c.N, mf.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA, c.list.data(), c.N, vierr);
    c.hand_values(c.x.data(), c.N, hf.data(), c.M, c.active.get(), nullptr, 0, nullptr, 0, nullptr, 0, hand_ierr);
    for (int i = 0; i < c.M; ++i)
        if (c.active[i]) compare(mf[i], hf[i]);
    if (ierr != 0 || vierr != 0 || !(worst < 1e-12)) {
        std::fprintf(stderr, "%s and hand-written code disagree: IERR %d %d, difference %g\n", c.name, ierr, vierr,
                     worst);
        std::exit(1);
    }
}

// The thread's CPU time in nanoseconds.
double cpu_ns()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1e9 * static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec);
}

// One pairing of the model language with the hand-written model. Each
// benchmark iteration is a block: a number of evaluations of one side and
// as many of the other, each side's CPU time measured on its own, the side
// that goes first alternating from block to block. Both sides thus meet
// the same machine, whatever else runs on it; the ratio of each block is
// kept and their median is the figure.
struct Pairing {
    std::string name;
    double target; // the ratio the evaluator should stay within (0: none set)
    std::vector<double> ratios;
    double ours_ns = 0, hand_ns = 0;
    long evaluations = 0;
};

std::vector<Pairing>& pairings()
{
    static std::vector<Pairing> p;
    return p;
}

template <class Ours, class Hand>
void paired(benchmark::State& state, Pairing& pairing, int calls, Ours ours, Hand hand)
{
    pairing.ratios.reserve(1 << 16);
    long ours_allocations = 0;
    bool ours_first = true;
    for (auto _ : state) {
        double t_ours = 0, t_hand = 0;
        for (int side = 0; side < 2; ++side) {
            const bool run_ours = (side == 0) == ours_first;
            const long before = allocations;
            const double t0 = cpu_ns();
            if (run_ours)
                for (int i = 0; i < calls; ++i) ours();
            else
                for (int i = 0; i < calls; ++i) hand();
            const double dt = cpu_ns() - t0;
            if (run_ours) {
                t_ours = dt;
                ours_allocations += allocations - before;
            } else {
                t_hand = dt;
            }
        }
        ours_first = !ours_first;
        pairing.ours_ns += t_ours;
        pairing.hand_ns += t_hand;
        pairing.evaluations += calls;
        if (t_hand > 0) pairing.ratios.push_back(t_ours / t_hand);
    }
    std::vector<double> r = pairing.ratios;
    std::sort(r.begin(), r.end());
    const double median = r.empty() ? 0.0 : r[r.size() / 2];
    state.counters["ratio"] = median;
    state.counters["ours_ns"] = pairing.ours_ns / static_cast<double>(pairing.evaluations);
    state.counters["hand_ns"] = pairing.hand_ns / static_cast<double>(pairing.evaluations);
    state.counters["allocs/eval"] = static_cast<double>(ours_allocations) / static_cast<double>(pairing.evaluations);
}

// The entries are called through pointers the compiler cannot see through,
// on both sides.
ValuesEntry volatile symfun_entry = &SYMFUN;
GradientsEntry volatile symgra_entry = &SYMGRA;

void register_case(Case& c, double values_target, double gradients_target)
{
    const std::size_t first = pairings().size();
    pairings().push_back({std::string("SYMFUN, ") + c.name, values_target, {}});
    pairings().push_back({std::string("SYMGRA, ") + c.name, gradients_target, {}});
    // The vector is complete before any benchmark runs: its elements stay put.
    benchmark::RegisterBenchmark((std::string("SYMFUN/") + c.name).c_str(), [&c, first](benchmark::State& state) {
        int ierr = 0;
        paired(
            state, pairings()[first], c.calls_per_block,
            [&] {
                const ValuesEntry e = symfun_entry;
                e(c.x.data(), c.N, c.f.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA, c.list.data(), c.N,
                  ierr);
                benchmark::DoNotOptimize(c.f.data());
            },
            [&] {
                ValuesEntry e = c.hand_values;
                benchmark::DoNotOptimize(e);
                e(c.x.data(), c.N, c.f.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA, c.list.data(), c.N,
                  ierr);
                benchmark::DoNotOptimize(c.f.data());
            });
    });
    benchmark::RegisterBenchmark((std::string("SYMGRA/") + c.name).c_str(), [&c, first](benchmark::State& state) {
        int ierr = 0;
        paired(
            state, pairings()[first + 1], c.calls_per_block,
            [&] {
                const GradientsEntry e = symgra_entry;
                e(c.x.data(), c.N, c.f.data(), c.M, c.g.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA,
                  c.list.data(), c.N, ierr);
                benchmark::DoNotOptimize(c.g.data());
            },
            [&] {
                GradientsEntry e = c.hand_gradients;
                benchmark::DoNotOptimize(e);
                e(c.x.data(), c.N, c.f.data(), c.M, c.g.data(), c.M, c.active.get(), c.WA, c.LWA, c.IWA, c.LIWA,
                  c.list.data(), c.N, ierr);
                benchmark::DoNotOptimize(c.g.data());
            });
    });
}

std::vector<double> ten_point()
{
    std::vector<double> x(NX);
    for (int i = 0; i < NX; ++i) x[i] = 0.3 * std::sin(1.0 + i);
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    // --runner=plain: no wide (AVX2) runner for gradient runs on dense levels
    // over long lists; --runner=wide: that runner on every dense list, however
    // short (by default the model language's choice, wide_runner_for);
    // --levels=dense: SYMGRA on dense levels (by default sparse, as the lists
    // of consecutive variables these calls pass are run).
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--runner=plain") {
            verified::use_wide_vectors() = false;
        } else if (arg == "--runner=wide") {
            if (!verified::use_wide_vectors()) {
                std::fprintf(stderr, "no wide runner on this processor or with this compiler\n");
                return 2;
            }
            verified::wide_vectors_from() = 1;
        } else if (arg == "--levels=dense" || arg == "--levels=sparse") {
            verified::use_sparse_gradients() = arg == "--levels=sparse";
        } else {
            if (arg.rfind("--runner", 0) == 0 || arg.rfind("--levels", 0) == 0) {
                std::fprintf(stderr, "--runner= takes plain or wide, --levels= dense or sparse\n");
                return 2;
            }
            continue;
        }
        std::copy(argv + a + 1, argv + argc + 1, argv + a);
        --argc, --a;
    }
    FileModel decay("examples/decay_ode/decay.fun"), lorenz("bench/models/lorenz96.fun"),
        ten("tests/lumek/models/ten_functions.fun");
    EVAL_MODEL_CHECK(decay.nvar == 4 && decay.nfmod == 3 && lorenz.nvar == 1 + L96 && lorenz.nfmod == L96 &&
                     ten.nvar == NX && ten.nfmod == NF);
    EvalModel& assembled = model();
    std::vector<double> lorenz_point{8.0};
    for (int i = 1; i <= L96; ++i) lorenz_point.push_back(std::sin(0.7 * i) + 0.1 * i);
    Case cases[] = {
        // The right-hand side only, as an integrator asks for it.
        {"one-line model", decay.wa.data(), FileModel::LWA, decay.iwa.data(), FileModel::LIWA, 4, 3,
         {2.0, 0.5, 1.3, 0.7}, {true, false, false}, decay_values, decay_gradients, 4096},
        {"ten-line model", lorenz.wa.data(), FileModel::LWA, lorenz.iwa.data(), FileModel::LIWA, 1 + L96, L96,
         lorenz_point, std::vector<bool>(L96, true), lorenz_values, lorenz_gradients, 1024},
        {"ten functions, assembled", assembled.WA(), assembled.LWA, assembled.IWA(), assembled.LIWA, NX, NF,
         ten_point(), std::vector<bool>(NF, true), ten_values_entry, ten_gradients_entry, 32},
        {"ten functions, model file", ten.wa.data(), FileModel::LWA, ten.iwa.data(), FileModel::LIWA, NX, NF,
         ten_point(), std::vector<bool>(NF, true), ten_values_entry, ten_gradients_entry, 32},
    };
    for (Case& c : cases) check_agreement(c);
    // The lists are runs of consecutive variables: sparse levels unless
    // --levels=dense.
    const bool sparse = verified::use_sparse_gradients();
    for (const Case& c : cases)
        std::printf("SYMGRA, %s: %s levels, the %s runner\n", c.name, sparse ? "sparse" : "dense",
                    verified::wide_runner_for(1, sparse, c.N) ? "wide (AVX2)" : "plain");
    pairings().reserve(2 * std::size(cases));
    // The one-line model's call is mostly the interpreter's fixed cost: the
    // repeated values call of SYMFUN runs some 66 instructions (the arguments
    // tested, the point copied, ACTIVE scanned, the model's four instructions,
    // the value copied out) against 13 in the C++ function, a floor near
    // 3 times its time (docs/notes/performance.md). Measured 2.1 to 2.6 on an
    // AMD EPYC and 2.9 to 3.2 on an Intel Xeon (Skylake-SP), whose C++ call
    // is the faster: 3.5 holds on both, 3 only on the first.
    register_case(cases[0], 3.5, 0.0);
    register_case(cases[1], 0.0, 0.0);
    register_case(cases[2], 2.5, 5.0);
    register_case(cases[3], 2.5, 5.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCPU time of the model language relative to the same model in C++\n"
                "(paired blocks, median of the blocks' ratios):\n");
    bool within = true;
    for (const Pairing& p : pairings()) {
        if (p.ratios.empty()) continue;
        std::vector<double> r = p.ratios;
        std::sort(r.begin(), r.end());
        const double median = r[r.size() / 2];
        char target[32] = "no target";
        if (p.target > 0) std::snprintf(target, sizeof target, "target <= %.1f", p.target);
        std::printf("  %-36s %6.2f  (%s; %.1f ns against %.1f ns per evaluation, %zu blocks)\n", p.name.c_str(),
                    median, target, p.ours_ns / static_cast<double>(p.evaluations),
                    p.hand_ns / static_cast<double>(p.evaluations), r.size());
        if (p.target > 0 && !(median <= p.target)) within = false;
    }
    std::printf("%s\n", within ? "All within their targets." : "NOT all within their targets.");
    benchmark::Shutdown();
    return 0;
}
