// The verifier of compiled models and the runner of verified ones.
//
// EVAL tests every operand of every instruction against its section as it
// runs. The evaluation entries instead verify a model once, in the manner of
// a bytecode loader: starting from the code of every model function, every
// reachable instruction, operand, jump target, record, pool position, cell
// and row is checked against the model's sections, and the depths of the
// value, index and loop stacks are worked out for every instruction (they
// must agree wherever paths meet and stay within 10). The reachable code is
// then translated into a program of internal instructions with its operands
// resolved (a variable's position instead of its record, a literal's value
// instead of its pool position), which runs without any operand or stack
// test. Tests that depend on values (index ranges, domains, division by
// zero, the run budget) stay. A model that fails verification is not an
// error: the entries run it through EVAL, which reports what is wrong when
// (and if) it is reached, as before.
//
// The verified form is kept with a copy of the words it was made from and
// the section offsets of its header; an entry call finds it by the caller's
// array and compares the caller's words with the copy (one memcmp of the
// header, records, pools and code), so a model written behind the verifier's
// back is verified afresh before it runs. For an array its program has
// sealed (written only through the model language, whose writers move the
// store version on) the copy found equal at the current version is taken
// without the comparison.
#include "lumek/verified.hpp"

#include "lumek/lookup.hpp"
#include "lumek/sparse_levels.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvona::verified {

using namespace machine;

namespace {

// ---------------------------------------------------------------------------
// Static store: a few verified models, and the verifier's work space.

constexpr int kSlots = model_slots;
// Capacities of a slot: the copy (the programs' IWA of 100000 words fits),
// the program (at most one instruction per code word) and the function
// descriptors (a record has 7 words).
constexpr long kImageWords = 1L << 17;
constexpr long kProgramLength = kImageWords;
constexpr long kFunctionCount = kImageWords / 7 + 1;
// Outputs listed one by one (a model with more is run by its runs).
constexpr long kOutputCount = 1L << 16;
// Work space of one verification: 7 words per code word.
constexpr long kWorkWords = 7 * kImageWords + kFunctionCount;

// Plain data without constructors: the store lies in zeroed static storage
// and costs nothing until a model is verified into it (its pages are touched
// only as far as the model reaches). A slot's copy, program, function
// descriptors, runs and outputs lie one after the other in its arena, each
// as long as the model needs, so that a small model's slot takes a page or
// two (each page first touched costs a fault, a noticeable part of a short
// run of a program).
struct Slot {
    const int* owner; // the caller's IWA the copy was taken from
    unsigned long used; // for replacing the least recently used slot
    unsigned long version; // the store version at which the copy equalled the caller's words
    bool sealed;           // owner is sealed: its version stands for its words
    bool valid;
    Model model;
    int* image;
    Instr* program;
    FunctionDesc* functions;
    OutputRun* runs;
    OutputRef* outputs;
    alignas(alignof(Instr)) unsigned char arena[kImageWords * sizeof(int) + kProgramLength * sizeof(Instr) +
                                                kFunctionCount * (sizeof(FunctionDesc) + sizeof(OutputRun)) +
                                                kOutputCount * sizeof(OutputRef)];
};
static_assert(alignof(Instr) == alignof(int) && alignof(FunctionDesc) == alignof(int) &&
              alignof(OutputRun) == alignof(int) && alignof(OutputRef) == alignof(int));

// Arrays sealed by their programs; a few suffice (a program has one model).
constexpr int kSealed = 8;

struct Store {
    Slot slots[kSlots];
    unsigned long clock;
    const int* sealed[kSealed];
    int work[kWorkWords];
};

Store the_store;

Store& store() { return the_store; }

constexpr int kDepth = EVAL_STACK_DEPTH;

// The stack depths before an instruction, packed: value stack, index stack,
// loop stack, 4 bits each (all at most 10).
int pack(int t, int ti, int tl) { return t | (ti << 4) | (tl << 8); }

struct Verifier {
    const int* w;             // the copy: w[i - 1] is IWA(i)
    SECTION_OFFSETS o;
    int h[16];                // header counts
    int ncode;
    int rec_n[16];            // field length of each record table (at least 1)
    // Work arrays over code positions 1..ncode (index p).
    int* depths; // packed depths before the instruction at p, -1 when unreached
    int* ftop;   // body start of the innermost loop at p, 0 outside loops
    int* owner;  // start of the instruction whose words cover p, 0 when none;
                 // after the analysis -1 marks an instruction taken into the one before it
    int* parent; // for a loop body start b: the innermost loop outside it
    int* target; // 1 when p is reached by a jump, a loop repetition or as an entry
    int* index;  // program index of the instruction at p
    int* stack;  // worklist
    int nstack = 0;
    bool rows_ok = true, blocks_ok = true;

    int code(int p) const { return w[o(kind::CODE) + p - 1]; }
    int field(int k, int r, int f) const { return w[o(k) + (f - 1) * rec_n[k] + r - 1]; }
    int entry(int k, int i) const { return w[o(k) + i - 1]; }

    // A successor with its depths; false when paths disagree or it lies
    // outside the code.
    bool reach(int p, int packed, int top)
    {
        if (p < 1 || p > ncode) return false;
        if (depths[p] >= 0) return depths[p] == packed && ftop[p] == top;
        depths[p] = packed;
        ftop[p] = top;
        stack[nstack++] = p;
        return true;
    }

    // Elements first .. first + extent - 1 lie in 1..limit (nothing to test
    // when extent < 1: every index is then refused at run time).
    static bool elements_fit(long long first, long long extent, long long limit)
    {
        return extent < 1 || (first >= 1 && first + extent - 1 <= limit);
    }

    // Rows and blocks of members 1..count of function record k.
    void check_rows(int k, long long count)
    {
        if (count < 1) return;
        if (!elements_fit(field(kind::FUNCTIONS, k, 5), count, h[kind::GRADIENTS])) rows_ok = false;
        if (!elements_fit(field(kind::FUNCTIONS, k, 7), count, h[kind::HESSIANS])) blocks_ok = false;
    }

    bool instruction(int p);
    bool analyse(const int* starts, int nstarts);
    // An opcode this table has no case for: refused, and named for the tests.
    static bool unknown(int opcode)
    {
        last_unknown = {"Verifier::instruction", opcode};
        return false;
    }
};

// Checks the instruction at p (reached with the depths stored there) and
// reaches its successors.
bool Verifier::instruction(int p)
{
    const int d = depths[p];
    int t = d & 15, ti = (d >> 4) & 15, tl = (d >> 8) & 15;
    const int top = ftop[p];
    const int opcode = code(p);
    const int len = instruction_length(opcode);
    if (len == 0) return false; // no opcode at all
    if (p + len - 1 > ncode) return false;
    for (int q = p; q < p + len; ++q) {
        if (owner[q] != 0 && owner[q] != p) return false;
        owner[q] = p;
    }
    const int k = len >= 2 ? code(p + 1) : 0;
    const long long n_int_pool = h[kind::INT_POOL], n_real_pool = h[kind::REAL_POOL], ncells = h[kind::CELLS];
    const long long n_slots = h[kind::F];
    auto next = [&](int tt, int tti, int ttl) { return reach(p + len, pack(tt, tti, ttl), top); };

    switch (opcode) {
    case op::END_OF_CODE: return true;
    case op::PENDING_FUNC:
    case op::PENDING_STORE: return true; // error 27 when reached
    case op::PENDING_IFUNC: return false; // EVAL knows no such instruction (error 26)
    case op::IADD:
    case op::ISUB:
    case op::IMUL:
    case op::IDIV: return ti >= 2 && next(t, ti - 1, tl);
    case op::INEG:
    case op::NOT: return ti >= 1 && next(t, ti, tl);
    case op::AND:
    case op::OR: return ti >= 2 && next(t, ti - 1, tl);
    case op::IPUSH_INUM:
    case op::IPUSH_CELL:
    case op::IPUSH_FUNC:
        if (ti >= kDepth) return false;
        if (opcode == op::IPUSH_INUM && (k < 1 || k > n_int_pool)) return false;
        if (opcode == op::IPUSH_CELL && (k < 1 || k > ncells)) return false;
        if (opcode == op::IPUSH_FUNC) {
            if (k < 1 || k > h[kind::FUNCTIONS]) return false;
            const int slot = field(kind::FUNCTIONS, k, 4);
            if (slot < 1 || slot > n_slots) return false;
        }
        return next(t, ti + 1, tl);
    case op::ADD:
    case op::SUB:
    case op::MUL:
    case op::DIV:
    case op::POW: return t >= 2 && next(t - 1, ti, tl);
    case op::IPOW:
    case op::NEG: return t >= 1 && next(t, ti, tl);
    case op::PUSH_RNUM:
    case op::PUSH_INUM:
    case op::PUSH_CELL: {
        if (t >= kDepth) return false;
        const long long limit = opcode == op::PUSH_RNUM ? n_real_pool : opcode == op::PUSH_INUM ? n_int_pool : ncells;
        if (k < 1 || k > limit) return false;
        return next(t + 1, ti, tl);
    }
    case op::PUSH_REAL:
    case op::PUSH_INT:
    case op::PUSH_VAR:
    case op::PUSH_FUNC: {
        if (t >= kDepth) return false;
        int shape, extent1, extent2 = 0, first;
        long long limit;
        if (opcode == op::PUSH_REAL || opcode == op::PUSH_INT) {
            const int kk = opcode == op::PUSH_REAL ? kind::REAL_DATA : kind::INT_CONSTANTS;
            if (k < 1 || k > h[kk]) return false;
            shape = field(kk, k, 1), extent1 = field(kk, k, 2), extent2 = field(kk, k, 3), first = field(kk, k, 4);
            limit = opcode == op::PUSH_REAL ? n_real_pool : n_int_pool;
        } else if (opcode == op::PUSH_VAR) {
            if (k < 1 || k > h[kind::VARIABLES]) return false;
            shape = field(kind::VARIABLES, k, 1), extent1 = field(kind::VARIABLES, k, 2);
            first = field(kind::VARIABLES, k, 3), limit = h[kind::X];
            if (shape == 2) return false; // variables have at most one index
        } else {
            if (k < 1 || k > h[kind::FUNCTIONS]) return false;
            const int type = field(kind::FUNCTIONS, k, 1);
            shape = type <= 0 ? 0 : type;
            extent1 = field(kind::FUNCTIONS, k, 3), first = field(kind::FUNCTIONS, k, 4), limit = n_slots;
        }
        int pops;
        if (shape == 0) {
            pops = 0;
            if (first < 1 || first > limit) return false;
            if (opcode == op::PUSH_FUNC) check_rows(k, 1);
        } else if (shape == 1) {
            pops = 1;
            if (!elements_fit(first, extent1, limit)) return false;
            if (opcode == op::PUSH_FUNC) check_rows(k, extent1);
        } else if (shape == 2 && (opcode == op::PUSH_REAL || opcode == op::PUSH_INT)) {
            pops = 2;
            if (extent1 >= 1 && extent2 >= 1 &&
                !elements_fit(first, static_cast<long long>(extent1) * extent2, limit))
                return false;
        } else {
            return false;
        }
        return ti >= pops && next(t + 1, ti - pops, tl);
    }
    case op::STANDARD: return t >= 1 && k >= 1 && k <= stdfn::count && next(t, ti, tl);
    case op::EXTERN: {
        if (k < 1 || k > external_count) return false;
        const int nargs = external_arguments[k];
        return ti >= nargs && t < kDepth && next(t + 1, ti - nargs, tl);
    }
    case op::SUM:
    case op::PROD: {
        const int cell = k, s = code(p + 2);
        if (cell < 1 || cell > ncells || s < 1 || s > h[kind::INDEX_SETS]) return false;
        const int nmembers = field(kind::INDEX_SETS, s, 2), first = field(kind::INDEX_SETS, s, 5);
        if (nmembers < 1 || first < 1 || static_cast<long long>(first) + nmembers - 1 > h[kind::SET_MEMBERS])
            return false;
        if (t >= kDepth || tl >= kDepth) return false;
        const int body = p + 3;
        if (body > ncode) return false;
        parent[body] = top;
        target[body] = 1;
        return reach(body, pack(t + 1, ti, tl + 1), body);
    }
    case op::END_SUM:
    case op::END_PROD: {
        if (tl < 1 || t < 2 || top == 0) return false;
        // The repetition must meet the body's start with its depths; the
        // loop's end continues outside it.
        if (!reach(top, pack(t - 1, ti, tl), top)) return false;
        return reach(p + 1, pack(t - 1, ti, tl - 1), parent[top]);
    }
    case op::IF_MARK:
    case op::ENDIF_MARK:
    case op::CONTINUE: return next(t, ti, tl);
    case op::RELOP:
        if (k < rel::EQ || k > rel::GE || t < 2 || ti >= kDepth) return false;
        return next(t - 2, ti + 1, tl);
    case op::JUMP_IF_FALSE:
        if (ti < 1) return false;
        target[k >= 1 && k <= ncode ? k : 0] = 1;
        return next(t, ti - 1, tl) && reach(k, pack(t, ti - 1, tl), top);
    case op::JUMP:
        target[k >= 1 && k <= ncode ? k : 0] = 1;
        return reach(k, d, top);
    case op::GOTO: {
        const int to = code(p + 2);
        target[to >= 1 && to <= ncode ? to : 0] = 1;
        return reach(to, d, top);
    }
    case op::STORE: {
        if (t < 1 || k < 1 || k > h[kind::FUNCTIONS]) return false;
        const int first = field(kind::FUNCTIONS, k, 4);
        if (field(kind::FUNCTIONS, k, 1) > 0) {
            const int cell = field(kind::FUNCTIONS, k, 2), members = field(kind::FUNCTIONS, k, 3);
            if (cell < 1 || cell > ncells || !elements_fit(first, members, n_slots)) return false;
            check_rows(k, members);
        } else {
            if (first < 1 || first > n_slots) return false;
            check_rows(k, 1);
        }
        return next(t - 1, ti, tl);
    }
    case op::CONINT:
    case op::LININT:
    case op::SPLINE: {
        if (t < 1 || k < 1 || k > h[kind::REAL_DATA]) return false;
        const int n = field(kind::REAL_DATA, k, 2), q = field(kind::REAL_DATA, k, 4);
        if (n < 0 || (n > 0 && (q < 1 || static_cast<long long>(q) + n - 1 > n_real_pool))) return false;
        return next(t, ti, tl);
    }
    default: return unknown(opcode);
    }
}

bool Verifier::analyse(const int* starts, int nstarts)
{
    for (int i = 0; i < nstarts; ++i) {
        if (!reach(starts[i], pack(0, 0, 0), 0)) return false;
        target[starts[i]] = 1;
    }
    while (nstack > 0)
        if (!instruction(stack[--nstack])) return false;
    return true;
}

bool is_marker(int opcode) { return opcode == op::IF_MARK || opcode == op::ENDIF_MARK || opcode == op::CONTINUE; }

Instr instr(int op, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0) { return Instr{op, a, b, c, d, e}; }

// The translation of the reachable code into a program.
struct Decoder {
    const Verifier& v;

    int code(int p) const { return v.code(p); }
    // p starts a reachable instruction that no jump reaches and that is not a
    // marker: it may be taken into the instruction before it.
    bool follower(int p) const
    {
        return p >= 1 && p <= v.ncode && v.depths[p] >= 0 && !v.target[p] && !is_marker(code(p));
    }
    int shape(int opcode, int k) const
    {
        switch (opcode) {
        case op::PUSH_REAL: return v.field(kind::REAL_DATA, k, 1);
        case op::PUSH_INT: return v.field(kind::INT_CONSTANTS, k, 1);
        case op::PUSH_VAR: return v.field(kind::VARIABLES, k, 1);
        case op::PUSH_FUNC: return v.field(kind::FUNCTIONS, k, 1) <= 0 ? 0 : 1;
        default: return -1;
        }
    }
    bool one_index_push(int p) const
    {
        return follower(p) && instruction_length(code(p)) == 2 && shape(code(p), code(p + 1)) == 1;
    }
    // A push of a constant: its real-pool position (rnum) or its integer value.
    bool constant_push(int p, bool& rnum, int& value) const
    {
        const int opcode = code(p), k = code(p + 1);
        if (opcode == op::PUSH_RNUM || (opcode == op::PUSH_REAL && shape(opcode, k) == 0)) {
            rnum = true;
            value = opcode == op::PUSH_RNUM ? k : v.field(kind::REAL_DATA, k, 4);
            return true;
        }
        if (opcode == op::PUSH_INUM || (opcode == op::PUSH_INT && shape(opcode, k) == 0)) {
            rnum = false;
            value = v.entry(kind::INT_POOL, opcode == op::PUSH_INUM ? k : v.field(kind::INT_CONSTANTS, k, 4));
            return true;
        }
        return false;
    }
    static int arithmetic(int opcode)
    {
        switch (opcode) {
        case op::ADD: return 0;
        case op::SUB: return 1;
        case op::MUL: return 2;
        case op::DIV: return 3;
        default: return -1;
        }
    }

    // The instruction at p by itself; `decoded` false for a marker (which
    // gives none) and for an opcode this table lacks (the model is refused).
    Instr single(int p, bool& decoded) const;
    // The instruction that starts at p together with the instructions after
    // it that it takes in (their number in `taken`, at most 4 more; -1 when
    // single() gives none).
    Instr combined(int p, int& taken) const;
};

Instr Decoder::single(int p, bool& decoded) const
{
    decoded = true;
    const int opcode = code(p);
    const int k = instruction_length(opcode) >= 2 ? code(p + 1) : 0;
    auto charge = [&](int len, int to) { return to <= p ? p + len - to : 0; };
    switch (opcode) {
    case op::END_OF_CODE: return instr(END);
    case op::PENDING_FUNC:
    case op::PENDING_STORE: return instr(UNRESOLVED);
    case op::IADD: return instr(IADD);
    case op::ISUB: return instr(ISUB);
    case op::IMUL: return instr(IMUL);
    case op::IDIV: return instr(IDIV);
    case op::INEG: return instr(INEG);
    case op::IPUSH_INUM: return instr(IPUSH_CONST, v.entry(kind::INT_POOL, k));
    case op::IPUSH_CELL: return instr(IPUSH_CELL, k);
    case op::IPUSH_FUNC: return instr(IPUSH_FUNC, v.field(kind::FUNCTIONS, k, 4));
    case op::ADD: return instr(ADD);
    case op::SUB: return instr(SUB);
    case op::MUL: return instr(MUL);
    case op::DIV: return instr(DIV);
    case op::POW: return instr(POW);
    case op::IPOW: return instr(IPOW, k);
    case op::NEG: return instr(NEG);
    case op::PUSH_CELL: return instr(PUSH_CELL, k);
    case op::PUSH_RNUM:
    case op::PUSH_INUM:
    case op::PUSH_REAL:
    case op::PUSH_INT: {
        bool rnum;
        int value;
        if (constant_push(p, rnum, value)) return instr(rnum ? PUSH_RNUM : PUSH_CONST, value);
        const int kk = opcode == op::PUSH_REAL ? kind::REAL_DATA : kind::INT_CONSTANTS;
        const int e1 = v.field(kk, k, 2), e2 = v.field(kk, k, 3), first = v.field(kk, k, 4);
        if (shape(opcode, k) == 1) return instr(opcode == op::PUSH_REAL ? PUSH_REAL1 : PUSH_INT1, first, e1);
        return instr(opcode == op::PUSH_REAL ? PUSH_REAL2 : PUSH_INT2, first, e1, e2);
    }
    case op::PUSH_VAR: {
        const int first = v.field(kind::VARIABLES, k, 3);
        if (shape(opcode, k) == 0) return instr(PUSH_VAR, first);
        return instr(PUSH_VAR1, first, v.field(kind::VARIABLES, k, 2));
    }
    case op::PUSH_FUNC: return instr(shape(opcode, k) == 0 ? PUSH_FUNC0 : PUSH_FUNC1, k);
    case op::STANDARD: return instr(STANDARD, k);
    case op::EXTERN: return instr(EXTERN, k, external_arguments[k]);
    case op::SUM:
    case op::PROD: {
        const int s = code(p + 2);
        return instr(opcode == op::SUM ? SUM : PROD, k, v.field(kind::INDEX_SETS, s, 5), v.field(kind::INDEX_SETS, s, 2));
    }
    case op::END_SUM:
    case op::END_PROD: {
        const int body = v.ftop[p];
        return instr(opcode == op::END_SUM ? END_SUM : END_PROD, v.index[body], charge(1, body));
    }
    case op::RELOP: return instr(RELOP, k);
    case op::AND: return instr(AND);
    case op::OR: return instr(OR);
    case op::NOT: return instr(NOT);
    case op::JUMP_IF_FALSE: return instr(JUMP_IF_FALSE, v.index[k], charge(2, k));
    case op::JUMP: return instr(JUMP, v.index[k], charge(2, k));
    case op::GOTO: {
        const int to = code(p + 2);
        return instr(JUMP, v.index[to], charge(3, to));
    }
    case op::STORE: return instr(v.field(kind::FUNCTIONS, k, 1) > 0 ? STORE1 : STORE0, k);
    case op::CONINT:
    case op::LININT:
    case op::SPLINE: {
        const Op o = opcode == op::CONINT ? CONINT : opcode == op::LININT ? LININT : SPLINE;
        return instr(o, v.field(kind::REAL_DATA, k, 4), v.field(kind::REAL_DATA, k, 2));
    }
    case op::IF_MARK:
    case op::ENDIF_MARK:
    case op::CONTINUE: break; // no instruction: verify() passes over them
    default: last_unknown = {"Decoder::single", opcode}; break;
    }
    decoded = false;
    return instr(END);
}

Instr Decoder::combined(int p, int& taken) const
{
    bool decoded;
    const Instr alone = single(p, decoded);
    taken = decoded ? 0 : -1;
    if (!decoded) return alone;
    const int opcode = code(p);
    const int p2 = p + instruction_length(opcode);

    if (opcode == op::IPUSH_CELL) {
        // cell [k +|-] then a one-index operand: the operand indexed by the
        // cell's value plus an offset (the same index, and the same error 33
        // when the sum leaves 32 bits or the operand's range).
        const int cell = code(p + 1);
        int offset = 0, q = p2;
        if (follower(p2) && code(p2) == op::IPUSH_INUM && follower(p2 + 2) &&
            (code(p2 + 2) == op::IADD || code(p2 + 2) == op::ISUB)) {
            const int k = v.entry(kind::INT_POOL, code(p2 + 1));
            if (code(p2 + 2) == op::IADD || k != INT_MIN) {
                offset = code(p2 + 2) == op::IADD ? k : -k;
                q = p2 + 3;
                taken = 2;
            }
        }
        if (!one_index_push(q)) {
            taken = 0;
            return alone;
        }
        ++taken;
        const int push = code(q), k = code(q + 1);
        if (push == op::PUSH_FUNC) return instr(FUNC1_AT, cell, offset, k);
        const int kk = push == op::PUSH_REAL ? kind::REAL_DATA : push == op::PUSH_INT ? kind::INT_CONSTANTS : kind::VARIABLES;
        const int first = v.field(kk, k, push == op::PUSH_VAR ? 3 : 4), extent = v.field(kk, k, 2);
        if (push == op::PUSH_REAL) return instr(REAL1_AT, cell, offset, first, extent);
        if (push == op::PUSH_INT) return instr(INT1_AT, cell, offset, first, extent);
        const int r = q + 2;
        if (follower(r) && (code(r) == op::IPOW || code(r) == op::STANDARD)) {
            ++taken;
            return instr(code(r) == op::IPOW ? VAR1_AT_IPOW : VAR1_AT_STD, cell, offset, first, extent, code(r + 1));
        }
        return instr(VAR1_AT, cell, offset, first, extent);
    }
    if (alone.op == PUSH_VAR && follower(p2)) {
        const int next = code(p2);
        if (next == op::IPOW || next == op::STANDARD) {
            taken = 1;
            return instr(next == op::IPOW ? VAR_IPOW : VAR_STD, alone.a, code(p2 + 1));
        }
        if (const int a = arithmetic(next); a >= 0) {
            taken = 1;
            return instr(static_cast<Op>(ADD_VAR + a), alone.a);
        }
    }
    if ((alone.op == STORE0 || alone.op == STORE1) && follower(p2) && code(p2) == op::END_OF_CODE) {
        taken = 1;
        return instr(alone.op == STORE0 ? STORE0_END : STORE1_END, alone.a);
    }
    if ((alone.op == PUSH_RNUM || alone.op == PUSH_CONST) && follower(p2)) {
        if (const int a = arithmetic(code(p2)); a >= 0) {
            taken = 1;
            return instr(static_cast<Op>((alone.op == PUSH_RNUM ? ADD_RNUM : ADD_CONST) + a), alone.a);
        }
    }
    return alone;
}

// Verifies the slot's copy of `words` words and builds its program and
// function descriptors.
bool verify(Slot& s, int words, const SECTION_OFFSETS& o)
{
    Verifier v;
    v.w = s.image;
    v.o = o;
    for (int k = 1; k <= 15; ++k) v.h[k] = s.image[k - 1];
    for (int k = 1; k <= 15; ++k) v.rec_n[k] = v.h[k] > 1 ? v.h[k] : 1;
    v.ncode = v.h[kind::CODE];
    const long nfunc = v.h[kind::FUNCTIONS], nmodel = v.h[kind::MODEL_FUNCTIONS];
    if (nmodel < 0 || nmodel > nfunc) return false;

    // Work space: seven arrays over code positions 0..ncode, and the starts.
    const long n = static_cast<long>(v.ncode) + 1;
    if (7 * n + nmodel > kWorkWords) return false;
    int* work = store().work;
    v.depths = work;
    v.ftop = work + n;
    v.owner = work + 2 * n;
    v.parent = work + 3 * n;
    v.target = work + 4 * n;
    v.index = work + 5 * n;
    v.stack = work + 6 * n;
    int* starts = work + 7 * n;
    for (long i = 0; i < n; ++i) {
        v.depths[i] = -1;
        v.ftop[i] = v.owner[i] = v.parent[i] = v.target[i] = 0;
    }
    int nstarts = 0;
    for (int r = 1; r <= nmodel; ++r) {
        const int type = v.field(kind::FUNCTIONS, r, 1);
        if (type == 0 || type == 1) starts[nstarts++] = v.field(kind::FUNCTIONS, r, 6);
    }
    if (!v.analyse(starts, nstarts)) return false;

    // Program indices in code order: a marker takes the index of what
    // follows it, an instruction taken into the one before it that one's.
    // (The worklist is free again: it keeps the number taken at each.)
    const Decoder dec{v};
    int* taken = v.stack;
    int count = 0;
    for (int p = 1; p <= v.ncode; ++p) {
        if (v.depths[p] < 0) continue;
        if (is_marker(v.code(p))) {
            v.index[p] = count;
            continue;
        }
        if (v.owner[p] == -1) continue; // taken into an earlier one
        dec.combined(p, taken[p]);
        if (taken[p] < 0) return false; // EVAL runs it
        v.index[p] = count++;
        for (int i = 0, q = p; i < taken[p]; ++i) {
            q += instruction_length(v.code(q));
            v.index[q] = v.index[p];
            v.owner[q] = -1;
        }
    }
    if (count > kProgramLength || nfunc >= kFunctionCount) return false;
    // The arena after the copy: the program, the descriptors, the runs, the outputs.
    unsigned char* next = s.arena + static_cast<std::size_t>(words) * sizeof(int);
    s.program = reinterpret_cast<Instr*>(next);
    next += static_cast<std::size_t>(count) * sizeof(Instr);
    s.functions = reinterpret_cast<FunctionDesc*>(next);
    next += static_cast<std::size_t>(nfunc + 1) * sizeof(FunctionDesc);
    s.runs = reinterpret_cast<OutputRun*>(next);
    next += static_cast<std::size_t>(nmodel) * sizeof(OutputRun);
    s.outputs = reinterpret_cast<OutputRef*>(next);
    Instr* program = s.program;
    FunctionDesc* functions = s.functions;
    for (int p = 1; p <= v.ncode; ++p) {
        if (v.depths[p] < 0 || is_marker(v.code(p)) || v.owner[p] == -1) continue;
        int t;
        program[v.index[p]] = dec.combined(p, t);
    }
    // Loops whose body is one operand of an indexed variable (a sum of
    // squares, of a function of each element): the SUM or PROD that starts
    // it is marked, its body and end stay as they are.
    for (int i = 0; i + 2 < count; ++i) {
        const int o1 = program[i + 1].op, end = program[i + 2].op;
        const bool element = o1 == VAR1_AT || o1 == VAR1_AT_IPOW || o1 == VAR1_AT_STD;
        if (!element || program[i + 2].a != i + 1) continue;
        if (program[i].op == SUM && end == END_SUM) program[i].op = SUM_ONE;
        if (program[i].op == PROD && end == END_PROD) program[i].op = PROD_ONE;
    }
    functions[0] = {};
    for (int k = 1; k <= nfunc; ++k) {
        FunctionDesc& f = functions[k];
        f.cell = v.field(kind::FUNCTIONS, k, 2);
        f.members = v.field(kind::FUNCTIONS, k, 3);
        f.slot = v.field(kind::FUNCTIONS, k, 4);
        f.row = v.field(kind::FUNCTIONS, k, 5);
        f.block = v.field(kind::FUNCTIONS, k, 7);
        const int type = v.field(kind::FUNCTIONS, k, 1);
        f.entry = k <= nmodel && (type == 0 || type == 1) ? v.index[v.field(kind::FUNCTIONS, k, 6)] : -1;
    }
    // The outputs, in the order the entries number them.
    const long long outputs = static_cast<long long>(v.h[kind::F]) - nfunc + nmodel;
    long long counted = 0;
    bool plain = true, rows_plain = true, blocks_plain = true;
    int nruns = 0;
    for (int k = 1; k <= nmodel; ++k) {
        const int type = v.field(kind::FUNCTIONS, k, 1);
        if (type != 0 && type != 1) continue;
        const int members = type == 0 ? 1 : v.field(kind::FUNCTIONS, k, 3);
        if (members < 1) continue;
        const int cell = type == 0 ? 0 : v.field(kind::FUNCTIONS, k, 2);
        const FunctionDesc& f = functions[k];
        if (type == 1 && (cell < 1 || cell > v.h[kind::CELLS])) plain = false;
        if (!Verifier::elements_fit(f.slot, members, v.h[kind::F])) plain = false;
        if (!Verifier::elements_fit(f.row, members, v.h[kind::GRADIENTS])) rows_plain = false;
        if (!Verifier::elements_fit(f.block, members, v.h[kind::HESSIANS])) blocks_plain = false;
        if (counted + members <= kOutputCount)
            for (int member = 1; member <= members; ++member)
                s.outputs[counted + member - 1] =
                    OutputRef{f.entry, cell, member, f.slot + member - 1, f.row + member - 1, f.block + member - 1};
        counted += members;
        if (counted > outputs) plain = false;
        s.runs[nruns++] = OutputRun{f.entry, cell, members, f.slot, f.row, f.block};
    }
    Model& m = s.model;
    m.outputs = counted <= kOutputCount ? s.outputs : nullptr;
    m.noutput_refs = counted <= kOutputCount ? static_cast<int>(counted) : 0;
    m.nvar = v.h[kind::X];
    m.noutputs = outputs;
    m.ncells = v.h[kind::CELLS] > 1 ? v.h[kind::CELLS] : 1;
    m.nrows = v.h[kind::GRADIENTS];
    m.nblocks = v.h[kind::HESSIANS];
    m.liwa_needed = static_cast<long long>(o(kind::CELLS)) + m.ncells;
    for (int mode = 0; mode <= 2; ++mode) m.areas[mode] = work_areas(o, mode, m.nvar, m.nrows, m.nblocks);
    m.ipool = s.image + o(kind::INT_POOL) - 1;
    m.members = s.image + o(kind::SET_MEMBERS) - 1;
    m.runs = s.runs;
    m.nruns = nruns;
    m.plain[0] = plain;
    m.plain[1] = plain && rows_plain;
    m.plain[2] = plain && rows_plain && blocks_plain;
    m.program_length = count;
    m.words = words;
    m.image = s.image;
    m.sections = o;
    m.ok[0] = true;
    m.ok[1] = v.rows_ok;
    m.ok[2] = v.rows_ok && v.blocks_ok;
    m.program = program;
    m.functions = functions;
    return true;
}

} // namespace

namespace {

bool is_sealed(const int* IWA)
{
    for (const int* p : store().sealed)
        if (p == IWA) return true;
    return false;
}

// The slot verified from words equal to IWA(1..words) (its header among
// them), or nullptr. The caller's words are compared only as far as LIWA.
Slot* slot_of(const int* IWA, int LIWA)
{
    Store& st = store();
    for (Slot& s : st.slots) {
        if (s.owner != IWA || s.model.words > LIWA) continue;
        if (!(s.sealed && s.version == store_version)) {
            if (std::memcmp(s.image, IWA, sizeof(int) * static_cast<std::size_t>(s.model.words)) != 0) continue;
            s.version = store_version;
        }
        s.used = ++st.clock;
        if (s.sealed && s.valid) last_found = FoundModel{IWA, &s.model, store_version};
        return &s;
    }
    return nullptr;
}

} // namespace

const Model* cached_model(const int* IWA, int LIWA)
{
    const Slot* s = slot_of(IWA, LIWA);
    return s != nullptr && s->valid ? &s->model : nullptr;
}

const Model* verified_model(const int* IWA, int LIWA)
{
    if (const Slot* s = slot_of(IWA, LIWA)) return s->valid ? &s->model : nullptr;
    SECTION_OFFSETS o;
    if (LIWA < 15 || !compute_section_offsets(IWA, o)) return nullptr;
    const int words = o(kind::CELLS); // the header and sections 1 to 14
    if (words > LIWA || words > kImageWords) return nullptr;
    // Not verified in this form: verify a copy in the least recently used slot.
    Store& st = store();
    Slot* s = &st.slots[0];
    for (Slot& c : st.slots)
        if (c.used < s->used) s = &c;
    // The slot's model is replaced: it is no longer the last one found.
    if (last_found.model == &s->model) last_found = FoundModel{};
    s->owner = IWA;
    s->used = ++st.clock;
    s->version = store_version;
    s->sealed = is_sealed(IWA);
    s->model = Model{};
    s->model.words = words;
    s->image = reinterpret_cast<int*>(s->arena);
    std::memcpy(s->image, IWA, sizeof(int) * words);
    s->valid = verify(*s, words, o);
    if (s->valid) s->model.values = lower_values(s->model, static_cast<int>(s - st.slots));
    return s->valid ? &s->model : nullptr;
}

} // namespace tarvona::verified

namespace tarvona {

void seal_model_store(const int* IWA, bool sealed)
{
    verified::Store& st = verified::store();
    // What was written before counts as unseen: compared once more.
    verified::store_written();
    for (const int*& p : st.sealed)
        if (p == IWA) p = nullptr;
    if (sealed)
        for (const int*& p : st.sealed)
            if (p == nullptr) {
                p = IWA;
                break;
            }
    for (verified::Slot& s : st.slots)
        if (s.owner == IWA) s.sealed = verified::is_sealed(IWA);
}

} // namespace tarvona

// ---------------------------------------------------------------------------
// The runner of verified programs: EVAL's instructions with the same
// arithmetic, without the tests the verifier has made. A combined
// instruction does exactly what its parts do one after the other (values,
// derivative levels and errors), only without the dispatches between them.
// Each instruction ends with its own jump to the next one's code (threaded
// dispatch: the processor predicts each of these jumps on its own).

namespace tarvona::verified {

namespace {

#define VERIFIED_LEAVE_WIDE_STATE() ((void)0)
#include "lumek/verified_runner.inc"
#undef VERIFIED_LEAVE_WIDE_STATE

} // namespace

// The same runner for processors with 256-bit vectors (AVX2), for gradient
// runs on dense levels over long lists (wide_runner_for): only the width of the vector loops over
// the levels differs, every element gets the same IEEE operations (no fused
// multiply-add: contraction stays off), so values and derivatives are the
// same bit for bit. GCC only: another compiler runs the base form.
//
// SSE code (all the rest, the C library's functions and the levels'
// out-of-line operations the handlers call) runs slowly on Intel's cores
// while the upper halves of the 256-bit registers hold anything: each of its
// instructions then waits for the register it writes and merges into it.
// GCC clears them (vzeroupper) before a call and a return, but it does not
// follow the handlers' computed jumps: it takes every handler to start with
// them clear, and so left them dirty after the set-up's 256-bit stores and
// after a handler's vector loop, through the calls of the handlers that
// followed and out of the run. Clearing them before every jump to a handler
// and every return makes what GCC takes true (a tests/lumek test reads the
// processor's record of them at an external function's call and after the
// entries return).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VERIFIED_WIDE_RUNNER 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide {
namespace {
#define VERIFIED_LEAVE_WIDE_STATE() _mm256_zeroupper()
#include "lumek/verified_runner.inc"
#undef VERIFIED_LEAVE_WIDE_STATE
} // namespace
} // namespace wide
#pragma GCC pop_options
#endif

namespace {

#ifdef VERIFIED_WIDE_RUNNER
bool wide_vectors_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool wide_vectors = wide_vectors_available();
#else
bool wide_vectors = false;
#endif

} // namespace

bool& use_wide_vectors() { return wide_vectors; }

int& wide_vectors_from()
{
    static int listed = 16;
    return listed;
}

bool wide_runner_for(int mode, bool sparse_levels, int listed)
{
    // Sparse levels keep their work in scalar code out of line
    // (lumek/sparse_levels.hpp): the wide form has nothing to widen there and
    // only costs its entry. On dense levels its vector loops gain only on
    // long lists (on an Intel Xeon, Skylake-SP: 4 to 6 % from 16 listed
    // variables, nothing or a loss of a few per cent below; Hessian runs 3 to
    // 4 % slower at every length; docs/notes/performance.md).
    return mode == 1 && !sparse_levels && listed >= wide_vectors_from() && wide_vectors;
}

bool& use_sparse_gradients()
{
    static bool sparse = true;
    return sparse;
}

template <int Mode>
int run_in(const Model& m, int entry, const Context& cx, const Levels& lv)
{
    // Gradients over a run of consecutive variables (as the programs list
    // them) on sparse levels: the same doubles, less work.
    if constexpr (Mode == 1) {
        if (lv.fused_gradients() && use_sparse_gradients()) return run_program<1, true>(m, entry, cx, lv);
    }
#ifdef VERIFIED_WIDE_RUNNER
    if constexpr (Mode == 1) {
        if (wide_runner_for(Mode, false, lv.nl)) return wide::run_program<Mode>(m, entry, cx, lv);
    }
#endif
    return run_program<Mode>(m, entry, cx, lv);
}
template int run_in<0>(const Model&, int, const Context&, const Levels&);
template int run_in<1>(const Model&, int, const Context&, const Levels&);
template int run_in<2>(const Model&, int, const Context&, const Levels&);

int run(const Model& m, int entry, int mode, const Context& cx, const Levels& lv)
{
    switch (mode) {
    case 0: return run_in<0>(m, entry, cx, lv);
    case 1: return run_in<1>(m, entry, cx, lv);
    default: return run_in<2>(m, entry, cx, lv);
    }
}

} // namespace tarvona::verified
