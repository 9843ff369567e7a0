// Speed of the model language's evaluator against the same model written in
// C++: ten functions of twenty variables, most of them SUM or PROD loops,
// evaluated with SYMFUN (values) and SYMGRA (values and gradients). The model
// is run twice: as code assembled by hand, and compiled by SYMINP from the
// model file tests/lumek/models/ten_functions.fun. The two sides of each
// comparison run paired in one loop (see Pairing) and are timed in CPU time;
// the end prints the ratios against their targets and the heap allocations
// inside the evaluations (there must be none). Both sides are checked to
// agree before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define EVAL_MODEL_CHECK(cond)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "model assembly failed: %s\n", #cond);                                               \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
#include "tests/lumek/eval_model_builder.hpp"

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
        return e;
    }();
    return m;
}

// The same model compiled from its model file for values and gradients.
struct FileModel {
    static constexpr int LIWA = 100000, LWA = 200000; // as the fitting programs pass them
    std::vector<int> iwa = std::vector<int>(LIWA);
    std::vector<double> wa = std::vector<double>(LWA);
    FileModel()
    {
        constexpr int unit = 50;
        const std::string path = std::string(TARVONA_SOURCE_DIR) + "/tests/lumek/models/ten_functions.fun";
        EVAL_MODEL_CHECK(open_unit(unit, path, "OLD"));
        int lwau, liwau, ierr, iline, nvar, nfmod;
        SYMINP(unit, 0, wa.data(), LWA, iwa.data(), LIWA, lwau, liwau, ierr, iline, 1, nvar, nfmod, 0, 0);
        close_unit(unit);
        if (ierr != 0) std::fprintf(stderr, "ten_functions.fun: error %d on line %d\n", ierr, iline);
        EVAL_MODEL_CHECK(ierr == 0 && nvar == NX && nfmod == NF);
    }
};

FileModel& file_model()
{
    static FileModel m;
    return m;
}

// The same model by hand. fv(1..10); g(k, j) = g[(k-1) + (j-1)*NF].
void hand_values(const double* x, double* fv)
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

void hand_gradients(const double* x, double* fv, double* g)
{
    hand_values(x, fv);
    auto G = [g](int k, int j) -> double& { return g[(k - 1) + j * NF]; };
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
}

struct Point {
    std::vector<double> x = std::vector<double>(NX), fv = std::vector<double>(NF),
                        g = std::vector<double>(NF * NX);
    std::vector<int> list;
    bool active[NF];
    Point()
    {
        for (int i = 0; i < NX; ++i) x[i] = 0.3 * std::sin(1.0 + i);
        for (int i = 1; i <= NX; ++i) list.push_back(i);
        for (bool& a : active) a = true;
    }
};

// Both models and the hand-written version must agree before timing means anything.
void check_agreement(double* WA, int LWA, int* IWA, int LIWA, const char* which)
{
    Point p;
    int ierr = 0;
    SYMGRA(p.x.data(), NX, p.fv.data(), NF, p.g.data(), NF, p.active, WA, LWA, IWA, LIWA, p.list.data(), NX, ierr);
    std::vector<double> hf(NF), hg(NF * NX);
    hand_gradients(p.x.data(), hf.data(), hg.data());
    double worst = 0;
    for (int k = 0; k < NF; ++k) worst = std::max(worst, std::fabs(p.fv[k] - hf[k]) / std::max(1.0, std::fabs(hf[k])));
    for (int k = 0; k < NF * NX; ++k)
        worst = std::max(worst, std::fabs(p.g[k] - hg[k]) / std::max(1.0, std::fabs(hg[k])));
    if (ierr != 0 || !(worst < 1e-12)) {
        std::fprintf(stderr, "%s and hand-written code disagree: IERR %d, difference %g\n", which, ierr, worst);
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
// benchmark iteration is a block: `calls` evaluations of one side and
// `calls` of the other, each side's CPU time measured on its own, the side
// that goes first alternating from block to block. Both sides thus meet
// the same machine, whatever else runs on it; the ratio of each block is
// kept and their median is the figure.
struct Pairing {
    const char* name;
    double target; // the ratio the evaluator must stay within
    std::vector<double> ratios;
    double ours_ns = 0, hand_ns = 0;
    long evaluations = 0;
};

Pairing pairings[] = {
    {"SYMFUN, assembled model", 4.0, {}},
    {"SYMFUN, model file", 4.0, {}},
    {"SYMGRA, assembled model", 8.0, {}},
    {"SYMGRA, model file", 8.0, {}},
};

constexpr int calls_per_block = 32;

template <class Ours, class Hand>
void paired(benchmark::State& state, Pairing& pairing, Ours ours, Hand hand)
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
            for (int i = 0; i < calls_per_block; ++i) run_ours ? ours() : hand();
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
        pairing.evaluations += calls_per_block;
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

void BM_symfun_assembled(benchmark::State& state)
{
    Point p;
    EvalModel& m = model();
    int ierr = 0;
    paired(
        state, pairings[0],
        [&] {
            SYMFUN(p.x.data(), NX, p.fv.data(), NF, p.active, m.WA(), m.LWA, m.IWA(), m.LIWA, p.list.data(), NX, ierr);
            benchmark::DoNotOptimize(p.fv.data());
        },
        [&] {
            benchmark::DoNotOptimize(p.x.data());
            hand_values(p.x.data(), p.fv.data());
            benchmark::DoNotOptimize(p.fv.data());
        });
}

void BM_symfun_file(benchmark::State& state)
{
    Point p;
    FileModel& m = file_model();
    int ierr = 0;
    paired(
        state, pairings[1],
        [&] {
            SYMFUN(p.x.data(), NX, p.fv.data(), NF, p.active, m.wa.data(), m.LWA, m.iwa.data(), m.LIWA, p.list.data(),
                   NX, ierr);
            benchmark::DoNotOptimize(p.fv.data());
        },
        [&] {
            benchmark::DoNotOptimize(p.x.data());
            hand_values(p.x.data(), p.fv.data());
            benchmark::DoNotOptimize(p.fv.data());
        });
}

void BM_symgra_assembled(benchmark::State& state)
{
    Point p;
    EvalModel& m = model();
    int ierr = 0;
    paired(
        state, pairings[2],
        [&] {
            SYMGRA(p.x.data(), NX, p.fv.data(), NF, p.g.data(), NF, p.active, m.WA(), m.LWA, m.IWA(), m.LIWA,
                   p.list.data(), NX, ierr);
            benchmark::DoNotOptimize(p.g.data());
        },
        [&] {
            benchmark::DoNotOptimize(p.x.data());
            hand_gradients(p.x.data(), p.fv.data(), p.g.data());
            benchmark::DoNotOptimize(p.g.data());
        });
}

void BM_symgra_file(benchmark::State& state)
{
    Point p;
    FileModel& m = file_model();
    int ierr = 0;
    paired(
        state, pairings[3],
        [&] {
            SYMGRA(p.x.data(), NX, p.fv.data(), NF, p.g.data(), NF, p.active, m.wa.data(), m.LWA, m.iwa.data(),
                   m.LIWA, p.list.data(), NX, ierr);
            benchmark::DoNotOptimize(p.g.data());
        },
        [&] {
            benchmark::DoNotOptimize(p.x.data());
            hand_gradients(p.x.data(), p.fv.data(), p.g.data());
            benchmark::DoNotOptimize(p.g.data());
        });
}

BENCHMARK(BM_symfun_assembled);
BENCHMARK(BM_symfun_file);
BENCHMARK(BM_symgra_assembled);
BENCHMARK(BM_symgra_file);

} // namespace

int main(int argc, char** argv)
{
    check_agreement(model().WA(), model().LWA, model().IWA(), model().LIWA, "assembled model");
    check_agreement(file_model().wa.data(), FileModel::LWA, file_model().iwa.data(), FileModel::LIWA, "model file");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nCPU time of the model language relative to the same model in C++\n"
                "(paired blocks of %d evaluations each, median of the blocks' ratios):\n",
                calls_per_block);
    bool within = true;
    for (Pairing& p : pairings) {
        if (p.ratios.empty()) continue;
        std::vector<double> r = p.ratios;
        std::sort(r.begin(), r.end());
        const double median = r[r.size() / 2];
        std::printf("  %-24s %5.2f  (target <= %.0f; %.0f ns against %.0f ns per evaluation, %zu blocks)\n", p.name,
                    median, p.target, p.ours_ns / static_cast<double>(p.evaluations),
                    p.hand_ns / static_cast<double>(p.evaluations), r.size());
        if (!(median <= p.target)) within = false;
    }
    std::printf("%s\n", within ? "All within their targets." : "NOT all within their targets.");
    benchmark::Shutdown();
    return 0;
}
