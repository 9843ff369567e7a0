// Evaluation entries: load a point into the compiled model, run the code of
// every active model function and copy values, gradients and Hessians out.
#include "lumek/verified.hpp"

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <optional>

namespace tarvona {

namespace {

constexpr int array_too_short = 32;
constexpr int wrong_variable_count = 43;
constexpr int wrong_function_count = 44;
constexpr int malformed_model = 26;
constexpr int no_hessian_storage = 62;
constexpr int no_gradient_storage = 67;

using verified::WorkAreas;
using verified::work_areas;

// What an entry copies out: the value of output `out` (1-based) from its
// slot and, by mode, its gradient row and Hessian block.
struct Outputs {
    int mode, N, MDF, nrows, nblocks;
    double* FVAL;
    double* DFVAL;
    double* DDFVAL;
    const double* fvals;
    const double* gstore;
    const double* hstore;

    void value(int out, long long slot) const { FVAL[out - 1] = fvals[slot - 1]; }
    void gradient(int out, long long row) const
    {
        for (int j = 1; j <= N; ++j)
            DFVAL[(out - 1) + static_cast<long long>(j - 1) * MDF] = gstore[row - 1 + static_cast<long long>(j - 1) * nrows];
    }
    void hessian(int out, long long block) const
    {
        for (int k = 1; k <= N; ++k)
            for (int j = 1; j <= N; ++j)
                DDFVAL[(out - 1) + (static_cast<long long>(j - 1) + static_cast<long long>(k - 1) * N) * MDF] =
                    hstore[block - 1 + ((static_cast<long long>(k - 1) * N + j - 1)) * nblocks];
    }
    void copy(int out, long long slot, long long row, long long block) const
    {
        value(out, slot);
        if (mode >= 1) gradient(out, row);
        if (mode == 2) hessian(out, block);
    }
};

// The derivative levels of a run of values: none.
const machine::Levels no_levels(nullptr, nullptr, 1, 1, nullptr, 0, false);

// X(1..N) into the model's variables: a plain loop, as a point has a few
// values, for which a library copy costs more than the copying; two values
// a step.
[[gnu::always_inline]] inline void copy_point(const double* X, int N, double* xv)
{
    int i = 0;
    for (; i + 2 <= N; i += 2) {
        const double a = X[i], b = X[i + 1];
        xv[i] = a;
        xv[i + 1] = b;
    }
    if (i < N) xv[i] = X[i];
}

// The model's index cells cleared before an output's run.
inline void clear_cells(int* cells, int ncells)
{
    if (ncells == 1) {
        cells[0] = 0;
        return;
    }
    for (int c = 0; c < ncells; ++c) cells[c] = 0;
}

// The sections of the caller's arrays a verified run works on.
inline verified::Context run_context(const SECTION_OFFSETS& o, double* WA, int* IWA, int nvar, const WorkAreas& w)
{
    return verified::Context{WA + o(kind::REAL_POOL) - 1, WA + o(kind::X) - 1,   WA + o(kind::F) - 1,
                             WA + o(kind::GRADIENTS),     WA + o(kind::HESSIANS), IWA + o(kind::CELLS) - 1,
                             nvar,                        w.ldg,                  w.ldh};
}

// A verified model whose outputs the verifier has laid out and checked
// (plain[Mode]), Mode being the entry's (what is copied out): the runs of
// the active outputs in EVAL's mode run_mode (values only when no variable
// is listed), without the record tests of the general loop below. Returns
// IERR.
template <int Mode>
int run_plain(const verified::Model& vm, int run_mode, const double* X, int N, double* FVAL, double* DFVAL,
              double* DDFVAL, int MDF, const bool* ACTIVE, double* WA, int* IWA, const int* IVLIST, int NVLIST)
{
    const SECTION_OFFSETS& o = vm.sections;
    const WorkAreas& w = vm.areas[Mode];
    copy_point(X, N, WA + o(kind::X));
    const verified::Context context = run_context(o, WA, IWA, N, w);
    double* const gstack = WA + w.stacks_start;
    const Outputs outs{Mode,   N,      MDF,    vm.nrows,        vm.nblocks,
                       FVAL,   DFVAL,  DDFVAL, WA + o(kind::F), WA + o(kind::GRADIENTS),
                       WA + o(kind::HESSIANS)};
    int* const cells = IWA + o(kind::CELLS); // cells[c - 1] is cell c
    const int ncells = vm.ncells;
    auto run_all = [&](const machine::Levels& levels) {
        bool list_checked = false;
        // One output: the cells cleared, the member in its function's cell,
        // EVAL's test of the list before the first run.
        auto run_output = [&](int entry, int cell, int member) {
            for (int c = 0; c < ncells; ++c) cells[c] = 0;
            if (cell > 0) cells[cell - 1] = member;
            if constexpr (Mode == 0) {
                return verified::run_in<0>(vm, entry, context, levels);
            } else {
                if (run_mode == 0) return verified::run_in<0>(vm, entry, context, levels);
                // A run of consecutive variables inside 1..N (as the
                // programs list them) is a valid list: nothing to test.
                if (!list_checked && !(levels.lo >= 0 && static_cast<long long>(levels.lo) + NVLIST <= N)) {
                    if (const int err = machine::check_variable_list(IVLIST, NVLIST, N, gstack); err != 0) return err;
                }
                list_checked = true;
                return verified::run_in<Mode>(vm, entry, context, levels);
            }
        };
        if (vm.outputs != nullptr) {
            const int n = vm.noutput_refs;
            for (int i = 0;; ++i) {
                while (i < n && !ACTIVE[i]) ++i;
                if (i == n) return 0;
                const verified::OutputRef& r = vm.outputs[i];
                if (const int err = run_output(r.entry, r.cell, r.member); err != 0) return err;
                outs.copy(i + 1, r.slot, r.row, r.block);
            }
        }
        int out = 0;
        for (int q = 0; q < vm.nruns; ++q) {
            const verified::OutputRun& r = vm.runs[q];
            for (int m = 1; m <= r.members; ++m) {
                if (!ACTIVE[out++]) continue;
                if (const int err = run_output(r.entry, r.cell, m); err != 0) return err;
                outs.copy(out, r.slot + m - 1LL, r.row + m - 1LL, r.block + m - 1LL);
            }
        }
        return 0;
    };
    // Values need no list (its scan is derivative work), nor levels.
    if constexpr (Mode == 0) {
        return run_all(no_levels);
    } else {
        return run_all(machine::Levels(gstack, gstack + static_cast<long long>(EVAL_STACK_DEPTH) * N, N > 1 ? N : 1,
                                       w.hdim, IVLIST, run_mode > 0 ? NVLIST : 0, run_mode == 2));
    }
}

// Evaluations under way: one started from inside another (through a host's
// EXTFUN) leaves the verified models alone.
int evaluation_depth = 0;
struct Nesting {
    Nesting() { ++evaluation_depth; }
    ~Nesting() { --evaluation_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// SYMFUN's quick path in the form an integrator's every step takes it (and
// with its result): values of a verified model with a checked layout, flat,
// without derivative levels, lists or gradient rows, on the sections of a
// values call made for these arrays. Returns IERR.
[[gnu::always_inline]] inline int values_only(const verified::Model& vm, const verified::ValuesCall& call,
                                              const double* X, double* FVAL, const bool* ACTIVE)
{
    copy_point(X, call.N, call.xv);
    int* const cells = call.cells;
    const int ncells = vm.ncells, n = vm.noutput_refs;
    const verified::OutputRef* const outputs = vm.outputs;
    for (int i = 0; i < n; ++i) {
        if (!ACTIVE[i]) continue;
        const verified::OutputRef& r = outputs[i];
        clear_cells(cells, ncells);
        if (r.cell > 0) cells[r.cell - 1] = r.member;
        if (const int err = verified::run_in<0>(vm, r.entry, call.context, no_levels); err != 0) return err;
        FVAL[i] = call.fvals[r.slot];
    }
    return 0;
}

// The sections a values call works on in WA and IWA.
verified::ValuesCall values_call(const verified::Model& vm, int N, int M, double* WA, int LWA, int* IWA, int LIWA)
{
    const SECTION_OFFSETS& o = vm.sections;
    verified::ValuesCall c;
    c.WA = WA;
    c.N = N, c.M = M, c.LWA = LWA, c.LIWA = LIWA;
    c.context = run_context(o, WA, IWA, N, vm.areas[0]);
    c.xv = WA + o(kind::X);
    c.fvals = WA + o(kind::F) - 1;
    c.cells = IWA + o(kind::CELLS);
    c.program = vm.values;
    c.straight = verified::straight_code(vm.values);
    return c;
}

// A call of entry Mode on the verified model already found for IWA, with
// the tests of evaluate() made once and for all on the header it was
// verified with (the caller's, as its words equal the copy). False when
// evaluate() must take the call: a nested evaluation, a model not verified
// in this form, or one of evaluate()'s errors or general paths ahead.
template <int Mode>
bool quick_call(const double* X, int N, double* FVAL, int M, double* DFVAL, double* DDFVAL, int MDF,
                const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    if (evaluation_depth != 0 || !verified::use_verified_models()) return false;
    const verified::Model* vm = verified::found_model(IWA, LIWA);
    if (vm == nullptr) return false;
    const int run_mode = NVLIST > 0 ? Mode : 0;
    if (!vm->ok[run_mode] || !vm->plain[Mode] || N != vm->nvar || M != vm->noutputs || LIWA < vm->liwa_needed ||
        LWA < vm->areas[Mode].needed)
        return false;
    if (Mode == 1 && vm->nrows == 0) return false;
    if (Mode == 2 && vm->nblocks == 0) return false;
    if (Mode > 0 && MDF < M) return false;
    IERR = 0;
    const Nesting nesting;
    IERR = run_plain<Mode>(*vm, run_mode, X, N, FVAL, DFVAL, DDFVAL, MDF, ACTIVE, WA, IWA, IVLIST, NVLIST);
    return true;
}

void evaluate(int mode, const double* X, int N, double* FVAL, int M, double* DFVAL, double* DDFVAL, int MDF,
              const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    if (LIWA < 15) {
        IERR = array_too_short;
        return;
    }
    if (mode == 1 && IWA[kind::GRADIENTS - 1] == 0) {
        IERR = no_gradient_storage;
        return;
    }
    if (mode == 2 && IWA[kind::HESSIANS - 1] == 0) {
        IERR = no_hessian_storage;
        return;
    }
    const int nvar = IWA[kind::X - 1];
    if (N != nvar) {
        IERR = wrong_variable_count;
        return;
    }
    const int nfunc = IWA[kind::FUNCTIONS - 1], nmodel = IWA[kind::MODEL_FUNCTIONS - 1];
    const int nslots = IWA[kind::F - 1], nrows = IWA[kind::GRADIENTS - 1], nblocks = IWA[kind::HESSIANS - 1];
    if (M != static_cast<long long>(nslots) - nfunc + nmodel || (mode > 0 && MDF < M)) {
        IERR = wrong_function_count;
        return;
    }
    IERR = 0;

    // A model that passes the verifier runs without operand checks, in the
    // mode EVAL would run it: values only when no variable is listed. It is
    // verified when first evaluated; later calls compare it with the
    // verified copy and take the section offsets and the layout of the
    // outputs from there. An evaluation started from inside another (a
    // host's EXTFUN must not, but might) runs through EVAL and leaves the
    // verified models alone: replacing one would pull the program from under
    // the run that called it.
    const Nesting nesting;
    const bool may_verify = evaluation_depth == 1 && verified::use_verified_models();
    const verified::Model* vm = may_verify ? verified::found_model(IWA, LIWA) : nullptr;
    const int run_mode = NVLIST > 0 ? mode : 0;
    const int ncells = IWA[kind::CELLS - 1] > 1 ? IWA[kind::CELLS - 1] : 1;

    // The model must fit the arrays it claims, its evaluator work areas included.
    SECTION_OFFSETS computed;
    if (vm == nullptr && !compute_section_offsets(IWA, computed)) {
        IERR = array_too_short;
        return;
    }
    const SECTION_OFFSETS& o = vm != nullptr ? vm->sections : computed;
    if (nmodel < 0 || nmodel > nfunc || static_cast<long long>(o(kind::CELLS)) + ncells > LIWA) {
        IERR = array_too_short;
        return;
    }
    const WorkAreas w = work_areas(o, mode, nvar, nrows, nblocks);
    if (w.needed > LWA) {
        IERR = array_too_short;
        return;
    }
    const Outputs outs{mode,    N,       MDF,     nrows,           nblocks,
                       FVAL,    DFVAL,   DDFVAL,  WA + o(kind::F), WA + o(kind::GRADIENTS),
                       WA + o(kind::HESSIANS)};
    if (vm != nullptr && vm->ok[run_mode] && vm->plain[mode]) {
        switch (mode) {
        case 0: IERR = run_plain<0>(*vm, run_mode, X, N, FVAL, DFVAL, DDFVAL, MDF, ACTIVE, WA, IWA, IVLIST, NVLIST); break;
        case 1: IERR = run_plain<1>(*vm, run_mode, X, N, FVAL, DFVAL, DDFVAL, MDF, ACTIVE, WA, IWA, IVLIST, NVLIST); break;
        default: IERR = run_plain<2>(*vm, run_mode, X, N, FVAL, DFVAL, DDFVAL, MDF, ACTIVE, WA, IWA, IVLIST, NVLIST);
        }
        return;
    }

    if (vm == nullptr && may_verify) vm = verified::verified_model(IWA, LIWA);
    const bool fast = vm != nullptr && vm->ok[run_mode];
    double* gstack = WA + w.stacks_start;
    double* hstack = gstack + static_cast<long long>(EVAL_STACK_DEPTH) * nvar;
    const machine::Levels levels(gstack, hstack, nvar > 1 ? nvar : 1, w.hdim, IVLIST, NVLIST, run_mode == 2);
    const verified::Context context = run_context(o, WA, IWA, nvar, w);
    bool list_checked = false;

    std::copy_n(X, N, WA + o(kind::X));

    const int n9 = nfunc > 1 ? nfunc : 1;
    auto field = [&](int r, int f) { return IWA[o(kind::FUNCTIONS) + (f - 1) * n9 + r - 1]; };
    int* cells = IWA + o(kind::CELLS); // cells[c - 1] is cell c

    int out = 0;
    for (int r = 1; r <= nmodel; ++r) {
        const int type = field(r, 1);
        int members;
        if (type == 0) members = 1;
        else if (type == 1) members = field(r, 3);
        else continue;
        for (int m = 1; m <= members; ++m) {
            if (++out > M) {
                IERR = wrong_function_count;
                return;
            }
            if (!ACTIVE[out - 1]) continue;
            for (int c = 1; c <= ncells; ++c) cells[c - 1] = 0;
            if (type == 1) {
                const int cell = field(r, 2);
                if (cell < 1 || cell > IWA[kind::CELLS - 1]) {
                    IERR = malformed_model;
                    return;
                }
                cells[cell - 1] = m;
            }
            if (fast) {
                // EVAL's test of the list, before the first run.
                if (run_mode > 0 && !list_checked) {
                    IERR = machine::check_variable_list(IVLIST, NVLIST, nvar, gstack);
                    if (IERR != 0) return;
                    list_checked = true;
                }
                IERR = verified::run(*vm, vm->functions[r].entry, run_mode, context, levels);
            } else {
                int ires = 0, eval_mode = mode;
                double rres = 0.0;
                EVAL(field(r, 6), ires, rres, eval_mode, nvar, w.hdim, IWA, WA, w.ldg, w.ldh, gstack, hstack, IVLIST,
                     NVLIST, IERR);
            }
            if (IERR != 0) return;
            const long long slot = static_cast<long long>(field(r, 4)) + m - 1;
            if (slot < 1 || slot > nslots) {
                IERR = malformed_model;
                return;
            }
            outs.value(out, slot);
            if (mode == 0) continue;
            const long long row = static_cast<long long>(field(r, 5)) + m - 1;
            if (row < 1 || row > nrows) {
                IERR = malformed_model;
                return;
            }
            outs.gradient(out, row);
            if (mode == 1) continue;
            const long long block = static_cast<long long>(field(r, 7)) + m - 1;
            if (block < 1 || block > nblocks) {
                IERR = malformed_model;
                return;
            }
            outs.hessian(out, block);
        }
    }
}

// What SYMFUN_GRID keeps from one point to the next: a verified model with a
// checked layout, the areas it works on, and its active outputs (run,
// member, output), as a call of SYMFUN would find them all again.
struct PreparedPoints {
    static constexpr int kMaxActive = 64; // more active outputs: call by call
    const verified::Model* vm = nullptr;
    verified::Context context{};
    std::optional<machine::Levels> levels; // values only: no list
    const double* fvals = nullptr;
    double* xv = nullptr; // WA's variables, 0-based
    int* cells = nullptr;
    int ncells = 0, nactive = 0;
    int active[kMaxActive][3];
};

// Prepares the points after the first for the values-only runs that SYMFUN
// would make; false when each point must go through SYMFUN's own path.
bool prepare_points(PreparedPoints& pp, int N, int M, const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA)
{
    if (evaluation_depth != 0 || !verified::use_verified_models() || LIWA < 15) return false;
    const verified::Model* vm = verified::found_model(IWA, LIWA);
    // The tests of evaluate() before a run, all on the verified header.
    if (vm == nullptr || !vm->ok[0] || !vm->plain[0]) return false;
    const int nvar = IWA[kind::X - 1];
    const int nfunc = IWA[kind::FUNCTIONS - 1], nmodel = IWA[kind::MODEL_FUNCTIONS - 1];
    if (N != nvar || M != static_cast<long long>(IWA[kind::F - 1]) - nfunc + nmodel) return false;
    const SECTION_OFFSETS& o = vm->sections;
    const int ncells = IWA[kind::CELLS - 1] > 1 ? IWA[kind::CELLS - 1] : 1;
    if (nmodel < 0 || nmodel > nfunc || static_cast<long long>(o(kind::CELLS)) + ncells > LIWA) return false;
    const WorkAreas w = work_areas(o, 0, nvar, IWA[kind::GRADIENTS - 1], IWA[kind::HESSIANS - 1]);
    if (w.needed > LWA) return false;
    int nactive = 0, out = 0;
    for (int q = 0; q < vm->nruns; ++q)
        for (int m = 1; m <= vm->runs[q].members; ++m) {
            if (!ACTIVE[out++]) continue;
            if (nactive == PreparedPoints::kMaxActive) return false;
            pp.active[nactive][0] = q;
            pp.active[nactive][1] = m;
            pp.active[nactive][2] = out;
            ++nactive;
        }
    pp.vm = vm;
    double* gstack = WA + w.stacks_start; // the stacks, as SYMFUN lays them out
    pp.levels.emplace(gstack, gstack + static_cast<long long>(EVAL_STACK_DEPTH) * nvar, nvar > 1 ? nvar : 1, 1,
                      nullptr, 0, false);
    pp.context = run_context(o, WA, IWA, nvar, w);
    pp.fvals = WA + o(kind::F);
    pp.xv = WA + o(kind::X);
    pp.cells = IWA + o(kind::CELLS);
    pp.ncells = ncells;
    pp.nactive = nactive;
    return true;
}

// One point of SYMFUN_GRID on the prepared model: what run_plain does in
// mode 0, with the point's variables already in the store. Returns IERR.
int run_prepared(const PreparedPoints& pp, double* FVAL)
{
    const Nesting nesting;
    for (int a = 0; a < pp.nactive; ++a) {
        const verified::OutputRun& r = pp.vm->runs[pp.active[a][0]];
        const int m = pp.active[a][1];
        for (int c = 0; c < pp.ncells; ++c) pp.cells[c] = 0;
        if (r.cell > 0) pp.cells[r.cell - 1] = m;
        if (const int err = verified::run_in<0>(*pp.vm, r.entry, pp.context, *pp.levels); err != 0) return err;
        FVAL[pp.active[a][2] - 1] = pp.fvals[r.slot + m - 2];
    }
    return 0;
}

} // namespace

void SYMFUN_GRID(int NPT, int NVARY, const int* IVARY, const double* const* XSRC, const int* XSTEP, int IOUT,
                 int NOUT, double* FPT, int LDF, bool STOP_ON_FP, int& NDONE, double* X, int N, double* FVAL, int M,
                 const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST,
                 int& IERR)
{
    NDONE = 0;
    IERR = 0;
    for (int i = 0; i < NVARY; ++i)
        if (IVARY[i] < 1 || IVARY[i] > N) {
            IERR = wrong_variable_count;
            return;
        }
    if (NOUT > 0 && (IOUT < 1 || static_cast<long long>(IOUT) + NOUT - 1 > M)) {
        IERR = wrong_function_count;
        return;
    }
    // The first point goes through SYMFUN's path (which verifies the model
    // when it must); the others run on what it found: nothing but the
    // evaluator runs in between (as between the functions of one SYMFUN
    // call), so the store is still the one compared with the verified copy.
    PreparedPoints pp;
    bool prepared = false;
    for (int p = 1; p <= NPT; ++p) {
        for (int i = 0; i < NVARY; ++i) {
            const double v = XSRC[i][static_cast<std::ptrdiff_t>(p - 1) * XSTEP[i]];
            X[IVARY[i] - 1] = v;
            // Only these change in the store after the first point copied all
            // of X there (the runs only read it); a copy of all of X would
            // also wait for the stores just made.
            if (prepared) pp.xv[IVARY[i] - 1] = v;
        }
        if (prepared) {
            IERR = run_prepared(pp, FVAL);
        } else {
            SYMFUN(X, N, FVAL, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
            if (p == 1 && IERR == 0) prepared = prepare_points(pp, N, M, ACTIVE, WA, LWA, IWA, LIWA);
        }
        if (IERR != 0) return;
        if (STOP_ON_FP && std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0) return;
        // A plain loop: a few values per point, where a library copy costs
        // more than the copying.
        double* const fpt = FPT + static_cast<std::ptrdiff_t>(p - 1) * LDF;
        for (int k = 0; k < NOUT; ++k) fpt[k] = FVAL[IOUT - 1 + k];
        ++NDONE;
    }
}

namespace {

// SYMFUN's calls other than a repeated values call: the tests of
// quick_call<0> for the verified models whose outputs are listed one by
// one, then the general entries.
[[gnu::noinline]] void values_call_first(const double* X, int N, double* FVAL, int M, const bool* ACTIVE, double* WA,
                                         int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    if (evaluation_depth == 0 && verified::use_verified_models()) {
        const verified::Model* vm = verified::found_model(IWA, LIWA);
        if (vm != nullptr && vm->outputs != nullptr && vm->ok[0] && vm->plain[0] && N == vm->nvar &&
            M == vm->noutputs && LIWA >= vm->liwa_needed && LWA >= vm->areas[0].needed) {
            verified::ValuesCall call = values_call(*vm, N, M, WA, LWA, IWA, LIWA);
            // The next call with these arguments on the model found for a
            // sealed array at this version passes the same tests.
            verified::FoundModel& f = verified::last_found;
            const bool found = f.owner == IWA && f.model == vm && f.version == verified::store_version;
            if (found) f.values = call;
            if (call.program != nullptr) {
                // SYMFUN runs the program as the repeated call; for an array
                // not sealed, with the call as the last one found for this
                // run only.
                if (found) return SYMFUN(X, N, FVAL, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
                const verified::FoundModel kept = f;
                f = verified::FoundModel{IWA, vm, verified::store_version, call};
                SYMFUN(X, N, FVAL, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
                f = kept;
                return;
            }
            IERR = 0;
            const Nesting nesting;
            IERR = values_only(*vm, call, X, FVAL, ACTIVE);
            return;
        }
    }
    if (!quick_call<0>(X, N, FVAL, M, nullptr, nullptr, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR)) evaluate(0, X, N, FVAL, M, nullptr, nullptr, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
}

// A repeated values call of a model without a values program.
[[gnu::noinline]] void values_call_again(const verified::FoundModel& f, const double* X, double* FVAL,
                                         const bool* ACTIVE, int& IERR)
{
    IERR = 0;
    const Nesting nesting;
    IERR = values_only(*f.model, f.values, X, FVAL, ACTIVE);
}

} // namespace

// SYMFUN's calls but the repeated values call of a values program (which
// SYMFUN runs itself, lumek/values_runner.cpp).
void verified::symfun_general(const double* X, int N, double* FVAL, int M, const bool* ACTIVE, double* WA, int LWA,
                              int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    // The values call made last on the model found for this sealed array,
    // repeated: every test it passed holds as long as the version stands.
    const verified::FoundModel& f = verified::last_found;
    const verified::ValuesCall& call = f.values;
    if (f.owner == IWA && f.version == verified::store_version && call.WA == WA && call.N == N && call.M == M &&
        call.LWA == LWA && call.LIWA == LIWA && evaluation_depth == 0 && verified::use_verified_models() &&
        call.program == nullptr)
        return values_call_again(f, X, FVAL, ACTIVE, IERR);
    values_call_first(X, N, FVAL, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
}

void SYMGRA(const double* X, int N, double* FVAL, int M, double* DFVAL, int MDF, const bool* ACTIVE, double* WA,
            int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    if (!quick_call<1>(X, N, FVAL, M, DFVAL, nullptr, MDF, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR)) evaluate(1, X, N, FVAL, M, DFVAL, nullptr, MDF, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
}

void SYMHES(const double* X, int N, double* FVAL, int M, double* DFVAL, double* DDFVAL, int MDF, const bool* ACTIVE,
            double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR)
{
    if (!quick_call<2>(X, N, FVAL, M, DFVAL, DDFVAL, MDF, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR)) evaluate(2, X, N, FVAL, M, DFVAL, DDFVAL, MDF, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
}

} // namespace tarvona
