// The evaluator: a stack machine that runs one stretch of compiled code and,
// in derivative modes 1 and 2, carries the gradient and Hessian of every
// value on its stack by forward propagation over the listed variables. EVAL
// tests every operand against its section as it runs (malformed code is
// error 26, never an access outside the model); the evaluation entries run
// models that the verifier has passed without those tests (verifier.cpp).
#include "lumek/lookup.hpp"
#include "lumek/machine.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <cmath>

namespace tarvona {

// Returns a function-local static that is built on the first call and shared by every later call.
// EVAL takes its IARG buffer from here to pass integer arguments to external routines, so all
// evaluations share that one buffer.
EvaluatorState& evaluator_state()
{
    static EvaluatorState state;
    return state;
}

namespace machine {

// Partials of a^b: d/da = b·a^(b-1) and d/db = a^b·ln a. Second partials: d2/da2 = b(b-1)a^(b-2),
// d2/dadb = a^(b-1) + b·a^(b-1)·ln a, and d2/db2 = a^b·ln²a. For example, a=2 and b=3 give ab=8,
// ab1=4, d/da=12 and d/db=8·ln 2. The log needs a > 0, which EVAL checks before it calls this.
void Levels::power(int La, double a, double b) const
{
    const double ab = std::pow(a, b);
    const double ab1 = std::pow(a, b - 1.0);
    const double lna = std::log(a);
    // The Hessian step runs first, while level La still holds the gradient of a; the loop below
    // overwrites that level in place.
    if (hessians)
        binary_hessian(La, b * ab1, ab * lna, b * (b - 1.0) * std::pow(a, b - 2.0), ab1 + b * ab1 * lna,
                       ab * lna * lna);
    double* ga = g(La);
    const double* gb = g(La + 1);
    // The result gradient f_a·ga + f_b·gb goes into a's level. That level becomes the result's
    // level once EVAL pops b.
    each([&](int r) { ga[r] = b * ab1 * ga[r] + ab * lna * gb[r]; });
}

// EVAL uses this for malformed code as well as for unknown opcodes. When the program counter
// itself is out of range, it passes that counter as the opcode.
void report_unknown_opcode(int opcode)
{
    write_record(console_unit, ListRecord().text("EVAL (3901) : unknown opcode ").integer(opcode));
}

// mark must hold at least nv entries. The range pass runs first, so every mark index is in
// 0..nv-1. Only the listed entries are cleared, then set one by one. For example, list {3,1,3}
// sets mark[2] and then mark[0], and finds mark[2] already set at q=2, so it returns
// variable_listed_twice. An empty list returns 0.
int check_variable_list(const int* list, int nl, int nv, double* mark)
{
    for (int q = 0; q < nl; ++q)
        if (list[q] < 1 || list[q] > nv) return index_out_of_range;
    // A variable listed twice would have its derivatives added twice by
    // every in-place update.
    for (int q = 0; q < nl; ++q) mark[list[q] - 1] = 0.0;
    for (int q = 0; q < nl; ++q) {
        if (mark[list[q] - 1] != 0.0) return variable_listed_twice;
        mark[list[q] - 1] = 1.0;
    }
    return 0;
}

} // namespace machine

using namespace machine;

void EVAL(int START, int& IRES, double& RRES, int& MODE, int N, int HDIM, int* IWA, double* WA, int LDG, int LDH,
          double* GSTACK, double* HSTACK, const int* IVLIST, int NVLIST, int& IERR)
{
    // This test comes before MODE is reset below. A mode-2 call with a non-square Hessian
    // therefore fails even when its variable list is empty.
    if (MODE == 2 && HDIM != N) {
        IERR = hessian_dimension;
        return;
    }
    // MODE is a reference, so a caller that passes an empty list gets MODE 0 back and receives no
    // derivatives.
    if (NVLIST <= 0) MODE = 0;

    SECTION_OFFSETS o;
    // A header whose sections cannot be laid out is reported as unknown opcode 0.
    if (!compute_section_offsets(IWA, o)) {
        report_unknown_opcode(0);
        IERR = unknown_opcode;
        return;
    }
    // count(k) reads header word k, which holds the size of section k.
    auto count = [IWA](int k) { return IWA[k - 1]; };
    // Record tables are laid out for at least one record.
    auto rec_n = [IWA](int k) { return IWA[k - 1] > 1 ? IWA[k - 1] : 1; };

    // 1-based pointers to the sections: sec[i] is entry i.
    const int* sets = IWA + o(kind::INDEX_SETS) - 1;
    const int* members = IWA + o(kind::SET_MEMBERS) - 1;
    const int* iconsts = IWA + o(kind::INT_CONSTANTS) - 1;
    const int* ipool = IWA + o(kind::INT_POOL) - 1;
    const int* rdata = IWA + o(kind::REAL_DATA) - 1;
    const double* rpool = WA + o(kind::REAL_POOL) - 1;
    const int* vars = IWA + o(kind::VARIABLES) - 1;
    const double* xv = WA + o(kind::X) - 1;
    const int* funcs = IWA + o(kind::FUNCTIONS) - 1;
    double* fv = WA + o(kind::F) - 1;
    // Unlike the sections above, the stores are not shifted back one word. They reach Levels::load
    // and Levels::store together with the leading dimensions LDG and LDH.
    double* gstore = WA + o(kind::GRADIENTS);
    double* hstore = WA + o(kind::HESSIANS);
    const int* code = IWA + o(kind::CODE) - 1;
    int* cells = IWA + o(kind::CELLS) - 1;

    // The n_* values are table strides, raised to 1. The n_*_recs values below are the true record
    // counts used for bounds, and they differ from the strides only when a count is 0.
    const int n_sets = rec_n(kind::INDEX_SETS), n_iconsts = rec_n(kind::INT_CONSTANTS);
    const int n_rdata = rec_n(kind::REAL_DATA), n_vars = rec_n(kind::VARIABLES), n_funcs = rec_n(kind::FUNCTIONS);
    const int ncode = count(kind::CODE), ncells = count(kind::CELLS);
    const int nv = count(kind::X);
    const int n_int_pool = count(kind::INT_POOL), n_real_pool = count(kind::REAL_POOL);
    const int n_members = count(kind::SET_MEMBERS), n_slots = count(kind::F);
    const int n_rows = count(kind::GRADIENTS), n_blocks = count(kind::HESSIANS);
    const int n_set_recs = count(kind::INDEX_SETS), n_iconst_recs = count(kind::INT_CONSTANTS);
    const int n_rdata_recs = count(kind::REAL_DATA), n_var_recs = count(kind::VARIABLES);
    const int n_func_recs = count(kind::FUNCTIONS);
    // Record tables are column-major, with field f forming a column of stride n_sets. For example,
    // with n_sets=4, set_field(2,5) reads sets[18].
    auto set_field = [&](int s, int f) { return sets[(f - 1) * n_sets + s]; };
    auto iconst_field = [&](int k, int f) { return iconsts[(f - 1) * n_iconsts + k]; };
    auto rdata_field = [&](int k, int f) { return rdata[(f - 1) * n_rdata + k]; };
    auto var_field = [&](int k, int f) { return vars[(f - 1) * n_vars + k]; };
    auto func_field = [&](int k, int f) { return funcs[(f - 1) * n_funcs + k]; };

    const bool derivs = MODE > 0;
    // Gradient levels use a stride of at least 1 even when there are no variables. Hessians are
    // carried only in mode 2.
    const Levels lv(GSTACK, HSTACK, nv > 1 ? nv : 1, HDIM, IVLIST, NVLIST, MODE == 2);
    if (derivs) {
        // The caller's N must match the header's variable count, because gradients are laid out
        // over nv entries.
        if (N != nv) {
            IERR = wrong_variable_count;
            return;
        }
        // The first gradient level marks the listed variables: nothing reads
        // a level before a push writes it.
        if (const int err = check_variable_list(IVLIST, NVLIST, nv, GSTACK); err != 0) {
            IERR = err;
            return;
        }
        // The stores must be laid out as the header says, or a row would run
        // into the next section.
        if (LDG != (count(kind::GRADIENTS) > 1 ? count(kind::GRADIENTS) : 1) ||
            (MODE == 2 && LDH != (count(kind::HESSIANS) > 1 ? count(kind::HESSIANS) : 1))) {
            // A store layout that does not match the header is reported as an unknown STORE
            // opcode.
            report_unknown_opcode(op::STORE);
            IERR = unknown_opcode;
            return;
        }
    }

    // Index 0 of each stack is unused. Every push checks against depth first, so index depth is
    // the highest one written.
    double V[depth + 1];
    int I[depth + 1];
    int loop_body[depth + 1], loop_cell[depth + 1], loop_member[depth + 1], loop_left[depth + 1];
    int t = 0, ti = 0, tl = 0;
    V[1] = 0.0;
    I[1] = 0;
    int* IARG = evaluator_state().IARG;

    int p = START;
    int opcode = 0;
    // Only backward transfers spend the budget, each charged at a rate of run_weight per word.
    // Once the budget falls below zero, the run stops with run_too_long.
    long long budget = run_budget;
    const long long weight = run_weight(MODE, NVLIST);
    auto fail = [&](int code_) { IERR = code_; };
    // A transfer from the instruction at p (len words) back to `target`
    // is charged the words it goes back over.
    auto charge = [&](int len, int target) {
        // For example, a two-word JUMP at p=50 back to 10 costs (50+2-10)=42 words times weight. A
        // jump to itself (target == p) is charged as well.
        if (target <= p) budget -= (static_cast<long long>(p) + len - target) * weight;
        return budget >= 0;
    };
    auto malformed = [&]() {
        report_unknown_opcode(opcode);
        IERR = unknown_opcode;
    };

    // Each case either moves p or returns. A target stored in a jump is only range-checked here,
    // on the next pass.
    while (true) {
        if (p < 1 || p > ncode) {
            opcode = p;
            return malformed();
        }
        opcode = code[p];
        // Operand words must lie in the code section.
        const int operand_room = ncode - p;

        switch (opcode) {
        case op::END_OF_CODE:
            if (ti > 0) IRES = I[ti];
            if (t > 0) RRES = V[t];
            return;

        case op::IADD:
        case op::ISUB:
        case op::IMUL:
        case op::IDIV: {
            if (ti < 2) return malformed();
            // Working in long long keeps a*b and a-b exact for any two ints. checked_index then
            // decides whether r fits the integer stack and receives it in I[ti-1], which becomes
            // the top after the pop. For example, 7 IDIV -2 gives -3.
            const long long a = I[ti - 1], b = I[ti];
            long long r;
            if (opcode == op::IADD) r = a + b;
            else if (opcode == op::ISUB) r = a - b;
            else if (opcode == op::IMUL) r = a * b;
            else {
                if (b == 0) return fail(division_by_zero);
                r = a / b; // truncates toward zero
            }
            if (!checked_index(r, I[ti - 1])) return fail(index_out_of_range);
            --ti;
            p += 1;
            break;
        }
        case op::INEG:
            if (ti < 1) return malformed();
            // Negating INT_MIN overflows an int, so the negation is done in long long.
            if (!checked_index(-static_cast<long long>(I[ti]), I[ti])) return fail(index_out_of_range);
            p += 1;
            break;
        // One operand word selects a pool entry, an index cell or a function record. IPUSH_FUNC
        // turns that function's stored value into an integer with rounded_index, and fails when
        // that is not possible.
        case op::IPUSH_INUM:
        case op::IPUSH_CELL:
        case op::IPUSH_FUNC: {
            if (!(operand_room >= 1)) return malformed();
            const int k = code[p + 1];
            if (ti >= depth) return fail(stack_full);
            int value;
            if (opcode == op::IPUSH_INUM) {
                if (k < 1 || k > n_int_pool) return malformed();
                value = ipool[k];
            } else if (opcode == op::IPUSH_CELL) {
                if (k < 1 || k > ncells) return malformed();
                value = cells[k];
            } else {
                if (k < 1 || k > n_func_recs) return malformed();
                const int slot = func_field(k, 4);
                if (slot < 1 || slot > n_slots) return malformed();
                if (!rounded_index(fv[slot], value)) return fail(index_out_of_range);
            }
            I[++ti] = value;
            p += 2;
            break;
        }

        case op::ADD:
        case op::SUB:
        case op::MUL:
        case op::DIV:
        case op::POW: {
            if (t < 2) return malformed();
            // b is on top and a is below it. The derivative helpers update level t-1 from the
            // saved values, and then the result replaces a.
            const double a = V[t - 1], b = V[t];
            double r;
            switch (opcode) {
            case op::ADD:
                r = a + b;
                if (derivs) lv.add(t - 1);
                break;
            case op::SUB:
                r = a - b;
                if (derivs) lv.subtract(t - 1);
                break;
            case op::MUL:
                r = a * b;
                if (derivs) lv.multiply(t - 1, a, b);
                break;
            case op::DIV:
                if (b == 0.0) return fail(division_by_zero);
                r = a / b;
                if (derivs) lv.divide(t - 1, a, b);
                break;
            default:
                // The negated test also rejects a NaN, since a NaN fails every comparison.
                if (!(a > 0.0)) return fail(power_domain);
                r = std::pow(a, b);
                if (derivs) lv.power(t - 1, a, b);
                break;
            }
            V[--t] = r;
            p += 1;
            break;
        }
        // The exponent k comes from the operand word, not from the stack. The factors are found
        // from x before V[t] is overwritten, and mode is passed so the domain and factors can
        // depend on the derivative order.
        case op::IPOW: {
            if (!(operand_room >= 1) || t < 1) return malformed();
            const int k = code[p + 1];
            const double x = V[t];
            if (!integer_power_domain(x, k, MODE)) return fail(power_domain);
            if (derivs) {
                double d1, d2;
                integer_power_factors(x, k, MODE, d1, d2);
                lv.unary(t, d1, d2);
            }
            V[t] = integer_power(x, k);
            p += 2;
            break;
        }
        case op::NEG:
            if (t < 1) return malformed();
            V[t] = -V[t];
            // d(-x) = -dx and the second factor is zero.
            if (derivs) lv.unary(t, -1.0, 0.0);
            p += 1;
            break;

        // A value taken from a pool or an index cell is a constant, so its derivatives are zero.
        // PUSH_CELL pushes the current value of a cell, such as a loop index.
        case op::PUSH_RNUM:
        case op::PUSH_INUM:
        case op::PUSH_CELL: {
            if (!(operand_room >= 1)) return malformed();
            const int k = code[p + 1];
            if (t >= depth) return fail(stack_full);
            double value;
            if (opcode == op::PUSH_RNUM) {
                if (k < 1 || k > n_real_pool) return malformed();
                value = rpool[k];
            } else if (opcode == op::PUSH_INUM) {
                if (k < 1 || k > n_int_pool) return malformed();
                value = ipool[k];
            } else {
                if (k < 1 || k > ncells) return malformed();
                value = cells[k];
            }
            V[++t] = value;
            if (derivs) lv.zero(t);
            p += 2;
            break;
        }

        case op::PUSH_REAL:
        case op::PUSH_INT:
        case op::PUSH_VAR:
        case op::PUSH_FUNC: {
            if (!(operand_room >= 1)) return malformed();
            const int k = code[p + 1];
            if (t >= depth) return fail(stack_full);
            int shape, extent1, extent2 = 0, first, limit;
            switch (opcode) {
            case op::PUSH_REAL:
                if (k < 1 || k > n_rdata_recs) return malformed();
                shape = rdata_field(k, 1), extent1 = rdata_field(k, 2), extent2 = rdata_field(k, 3);
                first = rdata_field(k, 4), limit = n_real_pool;
                break;
            case op::PUSH_INT:
                if (k < 1 || k > n_iconst_recs) return malformed();
                shape = iconst_field(k, 1), extent1 = iconst_field(k, 2), extent2 = iconst_field(k, 3);
                first = iconst_field(k, 4), limit = n_int_pool;
                break;
            case op::PUSH_VAR:
                if (k < 1 || k > n_var_recs) return malformed();
                shape = var_field(k, 1), extent1 = var_field(k, 2), first = var_field(k, 3), limit = nv;
                if (shape == 2) shape = -1; // variables have at most one index
                break;
            default:
                if (k < 1 || k > n_func_recs) return malformed();
                // A function whose shape field is zero or negative is read as a scalar.
                shape = func_field(k, 1) <= 0 ? 0 : func_field(k, 1);
                extent1 = func_field(k, 3), first = func_field(k, 4), limit = n_slots;
                break;
            }
            long long element = 0; // 0-based position within the object (records may hold any extents)
            if (shape == 0) {
            } else if (shape == 1) {
                if (ti < 1) return malformed();
                const int i = I[ti];
                if (i < 1 || i > extent1) return fail(index_out_of_range);
                element = i - 1;
                --ti;
            } else if (shape == 2 && (opcode == op::PUSH_REAL || opcode == op::PUSH_INT)) {
                if (ti < 2) return malformed();
                const int i = I[ti - 1], j = I[ti];
                if (i < 1 || i > extent1 || j < 1 || j > extent2) return fail(index_out_of_range);
                element = static_cast<long long>(i - 1) * extent2 + j - 1;
                ti -= 2;
            } else {
                return malformed();
            }
            const long long pos = static_cast<long long>(first) + element;
            // Each index was checked against its extent, and this check keeps the final position
            // inside the whole pool or slot section.
            if (pos < 1 || pos > limit) return malformed();
            const int at = static_cast<int>(pos);
            double value;
            switch (opcode) {
            case op::PUSH_REAL: value = rpool[at]; break;
            case op::PUSH_INT: value = ipool[at]; break;
            case op::PUSH_VAR: value = xv[at]; break;
            default: value = fv[at]; break;
            }
            V[++t] = value;
            if (derivs) {
                // A stored function keeps its gradient row and Hessian block at fields 5 and 7,
                // offset by the same element. A variable is seeded by lv.variable from its
                // position at.
                if (opcode == op::PUSH_FUNC) {
                    const long long row = func_field(k, 5) + element;
                    const long long block = func_field(k, 7) + element;
                    if (row < 1 || row > n_rows ||
                        (MODE == 2 && (block < 1 || block > n_blocks)))
                        return malformed();
                    lv.load(t, gstore, LDG, static_cast<int>(row), hstore, LDH, static_cast<int>(block));
                } else if (opcode == op::PUSH_VAR) {
                    lv.variable(t, at);
                } else {
                    lv.zero(t);
                }
            }
            p += 2;
            break;
        }

        // The operand word selects the function. standard_function returns the value and its first
        // and second derivatives. Only an unknown selector is reported to the console; other
        // errors are returned silently.
        case op::STANDARD: {
            if (!(operand_room >= 1) || t < 1) return malformed();
            double f, d1, d2;
            const int err = standard_function(code[p + 1], MODE, V[t], f, d1, d2);
            if (err == unknown_opcode) {
                report_unknown_opcode(opcode);
                return fail(err);
            }
            if (err != 0) return fail(err);
            if (derivs) lv.unary(t, d1, d2);
            V[t] = f;
            p += 2;
            break;
        }

        case op::EXTERN: {
            if (!(operand_room >= 1)) return malformed();
            const int iext = code[p + 1];
            if (iext < 1 || iext > external_count) return malformed();
            const int nargs = external_arguments[iext];
            if (ti < nargs) return malformed();
            if (nargs == 1) {
                IARG[0] = I[ti];
            } else if (nargs == 2) {
                IARG[0] = I[ti - 1];
                IARG[1] = I[ti];
            }
            ti -= nargs;
            if (t >= depth) return fail(stack_full);
            ++t;
            // A host routine that sets nothing yields 0, not a stale slot.
            V[t] = 0.0;
            // The routines receive the variables as a 0-based array of N values. EXTGRA and EXTHES
            // write straight into level t.
            const double* x = xv + 1;
            EXTFUN(iext, x, N, V[t], IARG);
            if (derivs) {
                EXTGRA(iext, x, N, lv.g(t), IARG);
                if (MODE == 2) EXTHES(iext, x, N, lv.h(t), IARG);
            }
            p += 2;
            break;
        }

        // Opens a loop over index set s. The accumulator (0 for SUM, 1 for PROD) is pushed with
        // zero derivatives. The frame records the body start, the index cell, the current member
        // and the count left, and the cell is given the first member before the body runs.
        case op::SUM:
        case op::PROD: {
            if (!(operand_room >= 2)) return malformed();
            const int cell = code[p + 1], s = code[p + 2];
            if (cell < 1 || cell > ncells || s < 1 || s > n_set_recs) return malformed();
            const int nmembers = set_field(s, 2), first = set_field(s, 5);
            if (nmembers < 1 || first < 1 || static_cast<long long>(first) + nmembers - 1 > n_members)
                return malformed();
            if (t >= depth) return fail(stack_full);
            V[++t] = opcode == op::SUM ? 0.0 : 1.0;
            if (derivs) lv.zero(t);
            if (tl >= depth) return fail(stack_full);
            ++tl;
            loop_body[tl] = p + 3;
            loop_cell[tl] = cell;
            loop_member[tl] = first;
            loop_left[tl] = nmembers;
            cells[cell] = members[first];
            p += 3;
            break;
        }
        // The body leaves one term above the accumulator, and that term is folded in here. A set
        // of 3 members runs the body three times and is charged for two jumps back, each of
        // p+1-body words.
        case op::END_SUM:
        case op::END_PROD: {
            if (tl < 1 || t < 2) return malformed();
            const double a = V[t - 1], b = V[t];
            if (opcode == op::END_SUM) {
                V[t - 1] = a + b;
                if (derivs) lv.add(t - 1);
            } else {
                V[t - 1] = a * b;
                if (derivs) lv.multiply(t - 1, a, b);
            }
            --t;
            if (--loop_left[tl] < 1) {
                --tl;
                p += 1;
            } else {
                if (!charge(1, loop_body[tl])) return fail(run_too_long);
                ++loop_member[tl];
                cells[loop_cell[tl]] = members[loop_member[tl]];
                p = loop_body[tl];
            }
            break;
        }

        case op::IF_MARK:
        case op::ENDIF_MARK:
            p += 1;
            break;
        // Two reals are popped and a 0 or 1 is pushed on I. With a NaN operand, only NE holds.
        case op::RELOP: {
            if (!(operand_room >= 1) || t < 2) return malformed();
            const double a = V[t - 1], b = V[t];
            bool holds;
            switch (code[p + 1]) {
            case rel::EQ: holds = a == b; break;
            case rel::NE: holds = a != b; break;
            case rel::LT: holds = a < b; break;
            case rel::LE: holds = a <= b; break;
            case rel::GT: holds = a > b; break;
            case rel::GE: holds = a >= b; break;
            default: return malformed();
            }
            t -= 2;
            if (ti >= depth) return fail(stack_full);
            I[++ti] = holds ? 1 : 0;
            p += 2;
            break;
        }
        // The operands are expected to be 0/1 truth values, as RELOP pushes. AND holds when their
        // sum is 2, and OR holds when it is at least 1.
        case op::AND:
        case op::OR:
            if (ti < 2) return malformed();
            {
                const long long s = static_cast<long long>(I[ti - 1]) + I[ti];
                I[ti - 1] = opcode == op::AND ? (s == 2 ? 1 : 0) : (s >= 1 ? 1 : 0);
            }
            --ti;
            p += 1;
            break;
        case op::NOT:
            if (ti < 1) return malformed();
            // NOT computes 1-x in place, through the same range check as INEG.
            if (!checked_index(1 - static_cast<long long>(I[ti]), I[ti])) return fail(index_out_of_range);
            p += 1;
            break;
        // The condition is popped. A nonzero value falls past the target word; zero jumps to it,
        // and the jump is charged if it goes backward.
        case op::JUMP_IF_FALSE:
            if (!(operand_room >= 1) || ti < 1) return malformed();
            if (I[ti--] != 0) {
                p += 2;
            } else {
                if (!charge(2, code[p + 1])) return fail(run_too_long);
                p = code[p + 1];
            }
            break;
        case op::JUMP:
            if (!(operand_room >= 1)) return malformed();
            if (!charge(2, code[p + 1])) return fail(run_too_long);
            p = code[p + 1];
            break;
        // A GOTO is three words long with its target in the third word, and the second word is not
        // read here. CONTINUE only skips its operand word.
        case op::GOTO:
            if (!(operand_room >= 2)) return malformed();
            if (!charge(3, code[p + 2])) return fail(run_too_long);
            p = code[p + 2];
            break;
        case op::CONTINUE:
            p += 2;
            break;

        // The top of V goes into the function's slot, at member 1 for a scalar or at the member
        // held in its index cell for an indexed function.
        case op::STORE: {
            if (!(operand_room >= 1) || t < 1) return malformed();
            const int k = code[p + 1];
            if (k < 1 || k > n_func_recs) return malformed();
            int member = 1;
            if (func_field(k, 1) > 0) {
                const int cell = func_field(k, 2);
                if (cell < 1 || cell > ncells) return malformed();
                member = cells[cell];
                // A loop over the function's own index can leave its cell
                // beyond the members: never write into another function's slots.
                if (member < 1 || member > func_field(k, 3)) return fail(index_out_of_range);
            }
            const long long slot = static_cast<long long>(func_field(k, 4)) + member - 1;
            if (slot < 1 || slot > n_slots) return malformed();
            if (derivs) {
                const long long row = static_cast<long long>(func_field(k, 5)) + member - 1;
                const long long block = static_cast<long long>(func_field(k, 7)) + member - 1;
                if (row < 1 || row > n_rows ||
                    (MODE == 2 && (block < 1 || block > n_blocks)))
                    return malformed();
                // The derivatives are copied out of level t before that level is popped below.
                lv.store(t, gstore, LDG, static_cast<int>(row), hstore, LDH, static_cast<int>(block), nv);
            }
            fv[slot] = V[t--];
            p += 2;
            break;
        }
        // These opcodes stand for a function reference that was never resolved, so the code cannot
        // run.
        case op::PENDING_FUNC:
        case op::PENDING_STORE:
            return fail(unresolved_function);

        // Real-data record k holds n table values starting at pool entry q. LININT gives a first
        // derivative only, and CONINT gives none, so d1 and d2 stay 0 for it. The instruction is
        // three words long.
        case op::CONINT:
        case op::LININT:
        case op::SPLINE: {
            if (!(operand_room >= 2) || t < 1) return malformed();
            const int k = code[p + 1];
            if (k < 1 || k > n_rdata_recs) return malformed();
            const int n = rdata_field(k, 2), q = rdata_field(k, 4);
            if (n < 0 || (n > 0 && (q < 1 || static_cast<long long>(q) + n - 1 > n_real_pool)))
                return malformed();
            const double* data = rpool + q; // data[0] is R(q)
            double f = V[t], d1 = 0.0, d2 = 0.0;
            if (opcode == op::SPLINE) {
                if (n < spline_min_reals) return fail(spline_too_short);
                spline_lookup(data, n, V[t], f, d1, d2);
            } else if (opcode == op::LININT) {
                linint_lookup(data, n, V[t], f, d1);
            } else {
                conint_lookup(data, n, V[t], f);
            }
            if (derivs) lv.unary(t, d1, d2);
            V[t] = f;
            p += 3;
            break;
        }

        // Any other code word is reported with its value and fails as unknown_opcode.
        default:
            report_unknown_opcode(opcode);
            return fail(unknown_opcode);
        }
    }
}

} // namespace tarvona
