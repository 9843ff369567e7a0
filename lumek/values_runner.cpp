// The values runner: SYMFUN's calls of a verified model run a program of
// their own, lowered once from the verified program when the model is
// verified.
//
// The verified program is a stack machine: every value passes through the
// value stack in memory, a store and a load that wait for each other, and a
// call runs its outputs one by one, each with the runner's set-up. Its stack
// depths are known for every instruction (the verifier works them out), so
// the lowered program addresses them directly: the top of the value stack
// lives in a register (`acc`), the values below it in slots S[1..9] named by
// their depth, and an instruction's other operand is the word of WA it reads
// (a variable, a pooled real or a function value: one base for all three).
// One program runs a whole call: a header instruction per output (skipped
// when the output is inactive) enters its function's code, whose end copies
// the value out and continues with the next header.
//
// Every instruction does what the verified instructions it stands for do, in
// the same order and with the same arithmetic (lumek/machine.hpp): the same
// values bit for bit, the same error codes at the same point, the same
// cells, value slots and run budget left behind. A model with an instruction
// this runner does not cover (an external function) keeps the verified
// runner.
#include "lumek/verified.hpp"

#include "lumek/lookup.hpp"

#include <cmath>
#include <cstring>
#include <iterator>

// SYMFUN and run_values hand the addresses of their labels out of the call
// that takes them (a call without a program, exporting_handlers): lowering
// stores them in the programs, and every later call jumps to them. A label's
// address belongs to the one body of code that took it, so neither function
// may ever be inlined into a caller or cloned (a copy made for constant
// arguments has labels of its own, and a program made with one copy's
// addresses would jump from the other into code with another frame). GCC
// copies no function that keeps a label's address in a static variable, and
// neither GCC nor clang inlines one with computed gotos; the attributes keep
// it so whatever becomes of the tables. Clang has no attribute against
// cloning; the clang 14 of the fuzz build makes specialised copies only when
// told to (-enable-function-specialization). Should a copy ever be made, the
// tests of tests/lumek/values_runner_test.cpp, which run both runners
// against EVAL, fail at once.
#if defined(__clang__)
#define VALUES_LABELS_HANDED_OUT [[gnu::noinline]]
#elif defined(__GNUC__)
#define VALUES_LABELS_HANDED_OUT [[gnu::noinline, gnu::noclone]]
#else
#error "the values runner dispatches through computed gotos (GCC or clang)"
#endif
// Both runners start on a 32-byte boundary. Where their handlers fall
// against the processor's 32-byte fetch blocks moved the one-line model's
// SYMFUN by a fifth (2.3 against 2.85 times the same model in C++, the same
// code placed 16 bytes apart by what the link put before it): aligned, their
// speed depends on their own code only.
#define VALUES_RUNNER_START [[gnu::aligned(32)]]

namespace tarvona::verified {

using namespace machine;

// One instruction of a values program: its handler's address (direct
// threading: one load and one jump to the next), a target in the program
// (jumps, loop ends, an output's code) and its operands.
struct ValuesInstr {
    const void* handler;
    const ValuesInstr* target;
    int a, b, c, d, e, f;
};

struct ValuesProgram {
    const ValuesInstr* code; // the output headers, then the code
    const int* members;      // the verified copy's index-set members, 1-based
    const int* ipool;        // its integer pool, 1-based
    int ncells;
    bool straight; // every instruction one of SYMFUN's own runner (handlers from its table)
};

namespace {

constexpr int kDepth = EVAL_STACK_DEPTH;

// The instructions of a values program. Operands: s a value slot (the depth
// of the value below the new top), j an index-stack position, w a word of
// WA, k an integer.
#define VALUES_OPS(X)                                                                                                  \
    X(COPY_N)   /* a w of X(1), b variables: the point into the model (COPY_1 .. COPY_16 for up to 16) */             \
    X(OUT)      /* a output, b w of its value, target its code */                                                      \
    X(OUT_CELL) /* the same, then cell c := member d */                                                                \
    X(OUT_OWN)  /* OUT of an output whose code no other output runs: its ends know it */                               \
    X(OUT_OWN1) /* OUT_OWN of a model with one cell */                                                                 \
    X(OUT_OWN1_LAST) /* OUT_OWN1 of the last output: the call ends when it is inactive */                              \
    X(DONE)                                                                                                            \
    X(FIN) /* the end of an output's run: its value out, on to the next header */                                      \
    X(FIN_OUT) /* the end of output b's own code: W(c) into its value, on to the next header (target) */               \
    X(UNRES)                                                                                                           \
    X(I_ADD) /* a j of the right operand */                                                                            \
    X(I_SUB)                                                                                                           \
    X(I_MUL)                                                                                                           \
    X(I_DIV)                                                                                                           \
    X(I_NEG)                                                                                                           \
    X(I_K)    /* a j, b k */                                                                                           \
    X(I_CELL) /* a j, b cell */                                                                                        \
    X(I_FUNC) /* a j, b w */                                                                                           \
    X(I_AND)                                                                                                           \
    X(I_OR)                                                                                                            \
    X(I_NOT)                                                                                                           \
    X(P_W)      /* a s, b w */                                                                                         \
    X(P_K)      /* a s, b k */                                                                                         \
    X(P_CELL)   /* a s, b cell */                                                                                      \
    X(P_W1)     /* a s, b w before element 1, c extent, d j */                                                         \
    X(P_I1)     /* the same in the integer pool */                                                                     \
    X(P_W2)     /* a s, b w before element (1,1), c d extents, e j of the second index */                              \
    X(P_I2)                                                                                                            \
    X(P_AT)     /* a s, b cell, c offset, d w before element 1, e extent */                                            \
    X(P_AT_I)   /* the same in the integer pool */                                                                     \
    X(P_AT_IPOW) /* P_AT, then the integer power f */                                                                  \
    X(P_W_IPOW) /* a s, b w, c exponent */                                                                             \
    X(P_AT_SQ)  /* P_AT_IPOW and P_W_IPOW for the exponent 2 (no domain to test) */                                   \
    X(P_W_SQ)                                                                                                          \
    X(LD_ADD)   /* a s, b c w: acc := W(b) op W(c) */                                                                  \
    X(LD_SUB)                                                                                                          \
    X(LD_MUL)                                                                                                          \
    X(LD_DIV)                                                                                                          \
    X(W_ADD) /* a w: acc := acc op W(a) */                                                                             \
    X(W_SUB)                                                                                                           \
    X(W_MUL)                                                                                                           \
    X(W_DIV)                                                                                                           \
    X(K_ADD) /* a k */                                                                                                 \
    X(K_SUB)                                                                                                           \
    X(K_MUL)                                                                                                           \
    X(K_DIV)                                                                                                           \
    X(S_ADD) /* a s: acc := S(a) op acc */                                                                             \
    X(S_SUB)                                                                                                           \
    X(S_MUL)                                                                                                           \
    X(S_DIV)                                                                                                           \
    X(S_POW)                                                                                                           \
    X(IPOW) /* a exponent */                                                                                           \
    X(IPOW_SQ)                                                                                                         \
    X(NEG)                                                                                                             \
    X(LD_NEG) /* a s, b w: acc := -W(b) */                                                                             \
    X(SUM) /* a s, b loop, c cell, d first member, e members */                                                        \
    X(PROD)                                                                                                            \
    X(END_SUM) /* a s, b loop, c charge, target the body */                                                            \
    X(END_PROD)                                                                                                        \
    X(SUM_OUTER) /* SUM .. END_PROD of the outermost loop, whose frame has locals of its own */                       \
    X(PROD_OUTER)                                                                                                      \
    X(END_SUM_OUTER)                                                                                                   \
    X(END_PROD_OUTER)                                                                                                  \
    X(SUM_ONE) /* a s, b cell, c first member, d members, e charge; the element in the next instruction */            \
    X(SUM_ONE_IPOW)                                                                                                    \
    X(SUM_ONE_STD)                                                                                                     \
    X(SUM_ONE_SQ)                                                                                                      \
    X(PROD_ONE)                                                                                                        \
    X(PROD_ONE_IPOW)                                                                                                   \
    X(PROD_ONE_STD)                                                                                                    \
    X(PROD_ONE_SQ)                                                                                                     \
    X(RELOP) /* a s, b relation, c j */                                                                                \
    X(CMPJ_EQ) /* a s, b charge, target: the relation, then a jump when it fails */                                   \
    X(CMPJ_NE)                                                                                                         \
    X(CMPJ_LT)                                                                                                         \
    X(CMPJ_LE)                                                                                                         \
    X(CMPJ_GT)                                                                                                         \
    X(CMPJ_GE)                                                                                                         \
    X(JIF) /* a j, b charge, target */                                                                                 \
    X(JMP) /* b charge, target */                                                                                      \
    X(ST0) /* a w, b s */                                                                                              \
    X(ST1) /* a cell, b w before member 1, c members, d s */                                                           \
    X(ST0_FIN)                                                                                                         \
    X(ST1_FIN)                                                                                                         \
    X(ST0_OUT) /* ST0 of output b's own code, then its end: c its value's w, target the next header */               \
    X(ST0_OUT_SAME) /* ST0_OUT into the output's own value */                                                          \
    X(W_ADD_OUT) /* W_ADD .. S_DIV, then ST0_OUT_SAME: a the operand, b the w stored, c the output, target */          \
    X(W_SUB_OUT)                                                                                                       \
    X(W_MUL_OUT)                                                                                                       \
    X(W_DIV_OUT)                                                                                                       \
    X(S_ADD_OUT)                                                                                                       \
    X(S_SUB_OUT)                                                                                                       \
    X(S_MUL_OUT)                                                                                                       \
    X(S_DIV_OUT)                                                                                                       \
    X(ST1_OUT) /* ST1 of output d's own code, then its end: e its value's w, target the next header */               \
    X(CONINT) /* a w of the data, b reals */                                                                           \
    X(LININT)                                                                                                          \
    X(SPLINE)

enum ValuesOp : int {
#define VALUES_ENUM(name) V_##name,
    VALUES_OPS(VALUES_ENUM)
#undef VALUES_ENUM
        V_COUNT
};
// Lowering picks an instruction by adding an operation's offset to the first
// of its group: V_S_ADD + (op - ADD), V_W_ADD + (op - ADD_VAR),
// V_K_ADD + (op - ADD_CONST), V_CMPJ_EQ + (relation - rel::EQ). Each group
// must name the operations in the order of the verified opcodes (checked
// there) and of the relations.
static_assert(consecutive({V_LD_ADD, V_LD_SUB, V_LD_MUL, V_LD_DIV}) &&
                  consecutive({V_W_ADD, V_W_SUB, V_W_MUL, V_W_DIV}) &&
                  consecutive({V_K_ADD, V_K_SUB, V_K_MUL, V_K_DIV}) &&
                  consecutive({V_S_ADD, V_S_SUB, V_S_MUL, V_S_DIV}) &&
                  consecutive({V_W_ADD_OUT, V_W_SUB_OUT, V_W_MUL_OUT, V_W_DIV_OUT}) &&
                  consecutive({V_S_ADD_OUT, V_S_SUB_OUT, V_S_MUL_OUT, V_S_DIV_OUT}),
              "each arithmetic group of VALUES_OPS lists + - * / in this order");
static_assert(consecutive({rel::EQ, rel::NE, rel::LT, rel::LE, rel::GT, rel::GE}) &&
                  consecutive({V_CMPJ_EQ, V_CMPJ_NE, V_CMPJ_LT, V_CMPJ_LE, V_CMPJ_GT, V_CMPJ_GE}),
              "the CMPJ instructions follow the order of the relations");

// The instructions SYMFUN's own runner covers (with the copy of the point up
// to kCopied variables that takes in the first header, OUT_OWN1): a program
// of these only is straight. No index, jump, loop or call: nothing charges
// the budget, and the runner's few values fit the registers a call may
// clobber.
#define VALUES_STRAIGHT_OPS(X)                                                                                         \
    X(OUT_OWN1) X(OUT_OWN1_LAST) X(DONE) X(FIN_OUT) X(P_W) X(P_K) X(P_W_SQ) X(LD_ADD) X(LD_SUB) X(LD_MUL)             \
        X(LD_DIV) X(W_ADD) X(W_SUB) X(W_MUL) X(W_DIV) X(K_ADD) X(K_SUB) X(K_MUL) X(K_DIV) X(S_ADD) X(S_SUB) X(S_MUL)   \
            X(S_DIV) X(IPOW_SQ) X(NEG) X(LD_NEG) X(ST0) X(ST0_OUT) X(ST0_OUT_SAME) X(W_ADD_OUT) X(W_SUB_OUT)           \
                X(W_MUL_OUT) X(W_DIV_OUT) X(S_ADD_OUT) X(S_SUB_OUT) X(S_MUL_OUT) X(S_DIV_OUT)
constexpr int straight_ops[] = {
#define VALUES_STRAIGHT_ENUM(name) V_##name,
    VALUES_STRAIGHT_OPS(VALUES_STRAIGHT_ENUM)
#undef VALUES_STRAIGHT_ENUM
};
constexpr int kStraightOps = sizeof straight_ops / sizeof straight_ops[0];

// The standard functions, in their numbering (stdfn::ABS is 1): the list of
// lumek/tokens.hpp. The tables of their handlers are indexed by that number
// (h.std[stdfn::SQRT]).
#define VALUES_STD(X) LUMEK_STANDARD_FUNCTIONS(X)

// The handlers' addresses: an instruction per op, and per standard function
// (as a function of the top, of a word of WA pushed, of an element pushed).
constexpr int kCopied = 16; // the point copied by a handler of its own up to this many variables
#define VALUES_COPIES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)
// The tables of the copies are indexed by the count of variables.
constexpr int copy_counts[] = {
#define VALUES_COPY_COUNT(K) K,
    VALUES_COPIES(VALUES_COPY_COUNT)
#undef VALUES_COPY_COUNT
};
static_assert(std::size(copy_counts) == kCopied + 1 && each_at_its_number(copy_counts),
              "VALUES_COPIES lists the counts 0 to kCopied in order");

struct Handlers {
    const void* op[V_COUNT];
    const void* copy[kCopied + 1];
    const void* copy_own1[kCopied + 1]; // the copy, then the first output's header if it is OUT_OWN1
    const void* std[stdfn::count + 1];
    const void* w_std[stdfn::count + 1];
    const void* at_std[stdfn::count + 1];
};

// A SUM or PROD whose body is one element of an indexed variable (Kind 0),
// its integer power (1), a standard function of it (2; Fn the function, or
// 0 for the element's operand) or its square (3), run to its end:
// what the loop's instructions do member by member, the same values,
// cells, charges and errors. `loop` is the instruction, the element the one
// after it. Returns 0 or the error code.
template <bool Product, int Kind, int Fn = 0>
[[gnu::always_inline]] inline int whole_loop(const ValuesInstr* loop, const int* members, const double* W, int* C,
                                             long long& budget, double& result)
{
    const ValuesInstr& body = loop[1];
    const int cell = loop->b;
    const int* member = members + loop->c;
    int left = loop->d;
    const long long charge = loop->e;
    double sum = Product ? 1.0 : 0.0;
    C[cell] = *member;
    for (;;) {
        const long long v = static_cast<long long>(C[body.a]) + body.b;
        if (v < 1 || v > body.d) return index_out_of_range;
        double x = W[body.c + v];
        if constexpr (Kind == 1) {
            if (!integer_power_domain(x, body.e, 0)) return power_domain;
            x = integer_power(x, body.e);
        } else if constexpr (Kind == 2) {
            double f, d1, d2;
            if (const int e = standard_function(Fn != 0 ? Fn : body.e, 0, x, f, d1, d2); e != 0) return e;
            x = f;
        } else if constexpr (Kind == 3) {
            x = x * x;
        }
        sum = Product ? sum * x : sum + x;
        if (--left < 1) break;
        budget -= charge;
        if (budget < 0) return run_too_long;
        C[cell] = *++member;
    }
    result = sum;
    return 0;
}

// X(1..K) into the model's variables, two values a move (a copy of each
// pair through registers, as a caller's point and the model's variables
// could only meet whole).
template <int K>
[[gnu::always_inline]] inline void copy_values(const double* X, double* xv)
{
    if constexpr (K >= 2) {
        double pair[2];
        std::memcpy(pair, X, sizeof pair);
        std::memcpy(xv, pair, sizeof pair);
        copy_values<K - 2>(X + 2, xv + 2);
    } else if constexpr (K == 1) {
        xv[0] = X[0];
    }
}

const Handlers* exported_handlers = nullptr;
const void* const* exported_straight = nullptr; // SYMFUN's handlers: VALUES_STRAIGHT_OPS, then copy_own1
bool exporting_handlers = false; // SYMFUN called only to make its table of handlers

#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define NEXT()                                                                                                         \
    do {                                                                                                               \
        ++pc;                                                                                                          \
        goto* pc->handler;                                                                                             \
    } while (0)
#define FAIL(code)                                                                                                     \
    do {                                                                                                               \
        IERR = (code);                                                                                                 \
        return;                                                                                                        \
    } while (0)
#define GO(to)                                                                                                         \
    do {                                                                                                               \
        pc = (to);                                                                                                     \
        goto* pc->handler;                                                                                             \
    } while (0)

// An output's last operation and its store.
#define OPERATION_AND_OUT(name, operation, zero_test)                                                                  \
    L_##name##_OUT : {                                                                                                 \
        if (zero_test) FAIL(division_by_zero);                                                                         \
        acc = operation;                                                                                               \
        W[pc->b] = acc;                                                                                                \
        FVAL[pc->c] = acc;                                                                                             \
        GO(pc->target);                                                                                                \
    }
// The handlers of the instructions a straight program uses (no index, no
// jump, no loop, no call: see run_straight), shared by both runners.
#define VALUES_STRAIGHT_HANDLERS                                                                                       \
L_DONE:                                                                                                                \
    IERR = 0;                                                                                                          \
    return;                                                                                                            \
L_FIN_OUT:                                                                                                             \
    FVAL[pc->b] = W[pc->c];                                                                                            \
    GO(pc->target);                                                                                                    \
L_P_W:                                                                                                                 \
    S[pc->a] = acc;                                                                                                    \
    acc = W[pc->b];                                                                                                    \
    NEXT();                                                                                                            \
L_P_K:                                                                                                                 \
    S[pc->a] = acc;                                                                                                    \
    acc = pc->b;                                                                                                       \
    NEXT();                                                                                                            \
L_P_W_SQ: {                                                                                                            \
    const double x = W[pc->b];                                                                                         \
    S[pc->a] = acc;                                                                                                    \
    acc = x * x;                                                                                                       \
    NEXT();                                                                                                            \
}                                                                                                                      \
L_LD_ADD:                                                                                                              \
    S[pc->a] = acc;                                                                                                    \
    acc = W[pc->b] + W[pc->c];                                                                                         \
    NEXT();                                                                                                            \
L_LD_SUB:                                                                                                              \
    S[pc->a] = acc;                                                                                                    \
    acc = W[pc->b] - W[pc->c];                                                                                         \
    NEXT();                                                                                                            \
L_LD_MUL:                                                                                                              \
    S[pc->a] = acc;                                                                                                    \
    acc = W[pc->b] * W[pc->c];                                                                                         \
    NEXT();                                                                                                            \
L_LD_DIV: {                                                                                                            \
    const double b = W[pc->c];                                                                                         \
    if (b == 0.0) FAIL(division_by_zero);                                                                              \
    S[pc->a] = acc;                                                                                                    \
    acc = W[pc->b] / b;                                                                                                \
    NEXT();                                                                                                            \
}                                                                                                                      \
L_W_ADD:                                                                                                               \
    acc = acc + W[pc->a];                                                                                              \
    NEXT();                                                                                                            \
L_W_SUB:                                                                                                               \
    acc = acc - W[pc->a];                                                                                              \
    NEXT();                                                                                                            \
L_W_MUL:                                                                                                               \
    acc = acc * W[pc->a];                                                                                              \
    NEXT();                                                                                                            \
L_W_DIV: {                                                                                                             \
    const double b = W[pc->a];                                                                                         \
    if (b == 0.0) FAIL(division_by_zero);                                                                              \
    acc = acc / b;                                                                                                     \
    NEXT();                                                                                                            \
}                                                                                                                      \
L_K_ADD:                                                                                                               \
    acc = acc + static_cast<double>(pc->a);                                                                            \
    NEXT();                                                                                                            \
L_K_SUB:                                                                                                               \
    acc = acc - static_cast<double>(pc->a);                                                                            \
    NEXT();                                                                                                            \
L_K_MUL:                                                                                                               \
    acc = acc * static_cast<double>(pc->a);                                                                            \
    NEXT();                                                                                                            \
L_K_DIV: {                                                                                                             \
    const double b = pc->a;                                                                                            \
    if (b == 0.0) FAIL(division_by_zero);                                                                              \
    acc = acc / b;                                                                                                     \
    NEXT();                                                                                                            \
}                                                                                                                      \
L_S_ADD:                                                                                                               \
    acc = S[pc->a] + acc;                                                                                              \
    NEXT();                                                                                                            \
L_S_SUB:                                                                                                               \
    acc = S[pc->a] - acc;                                                                                              \
    NEXT();                                                                                                            \
L_S_MUL:                                                                                                               \
    acc = S[pc->a] * acc;                                                                                              \
    NEXT();                                                                                                            \
L_S_DIV:                                                                                                               \
    if (acc == 0.0) FAIL(division_by_zero);                                                                            \
    acc = S[pc->a] / acc;                                                                                              \
    NEXT();                                                                                                            \
L_IPOW_SQ:                                                                                                             \
    acc = acc * acc;                                                                                                   \
    NEXT();                                                                                                            \
L_NEG:                                                                                                                 \
    acc = -acc;                                                                                                        \
    NEXT();                                                                                                            \
L_LD_NEG:                                                                                                              \
    S[pc->a] = acc;                                                                                                    \
    acc = -W[pc->b];                                                                                                   \
    NEXT();                                                                                                            \
                                                                                                                       \
L_ST0:                                                                                                                 \
    W[pc->a] = acc;                                                                                                    \
    acc = S[pc->b];                                                                                                    \
    NEXT();                                                                                                            \
L_ST0_OUT:                                                                                                             \
    W[pc->a] = acc;                                                                                                    \
    FVAL[pc->b] = W[pc->c];                                                                                            \
    GO(pc->target);                                                                                                    \
L_ST0_OUT_SAME:                                                                                                        \
    W[pc->a] = acc;                                                                                                    \
    FVAL[pc->b] = acc;                                                                                                 \
    GO(pc->target);                                                                                                    \
    OPERATION_AND_OUT(W_ADD, acc + W[pc->a], false)                                                                    \
    OPERATION_AND_OUT(W_SUB, acc - W[pc->a], false)                                                                    \
    OPERATION_AND_OUT(W_MUL, acc * W[pc->a], false)                                                                    \
    OPERATION_AND_OUT(W_DIV, acc / W[pc->a], W[pc->a] == 0.0)                                                          \
    OPERATION_AND_OUT(S_ADD, S[pc->a] + acc, false)                                                                    \
    OPERATION_AND_OUT(S_SUB, S[pc->a] - acc, false)                                                                    \
    OPERATION_AND_OUT(S_MUL, S[pc->a] * acc, false)                                                                    \
    OPERATION_AND_OUT(S_DIV, S[pc->a] / acc, acc == 0.0)

// The general runner: a values program whose instructions are not all
// straight (see SYMFUN). Without a program it exports its handlers. (What
// an output's header sets is read only after it: the compiler cannot see
// that through the computed jumps.)
VALUES_LABELS_HANDED_OUT VALUES_RUNNER_START void run_values(const double* const X, const ValuesProgram* const p,
                                                             double* const FVAL, int& IERR, const bool* const ACTIVE,
                                                             double* const W)
{
    static const Handlers handlers = {
        {
#define VALUES_LABEL(name) &&L_##name,
            VALUES_OPS(VALUES_LABEL)
#undef VALUES_LABEL
        },
#define VALUES_COPY_LABEL(K) &&L_COPY_##K,
        {VALUES_COPIES(VALUES_COPY_LABEL)},
#undef VALUES_COPY_LABEL
#define VALUES_COPY_LABEL(K) &&L_COPY_OWN1_##K,
        {VALUES_COPIES(VALUES_COPY_LABEL)},
#undef VALUES_COPY_LABEL
#define VALUES_STD_LABEL(name) &&L_STD_##name,
        {nullptr, VALUES_STD(VALUES_STD_LABEL)},
#undef VALUES_STD_LABEL
#define VALUES_STD_LABEL(name) &&L_W_STD_##name,
        {nullptr, VALUES_STD(VALUES_STD_LABEL)},
#undef VALUES_STD_LABEL
#define VALUES_STD_LABEL(name) &&L_AT_STD_##name,
        {nullptr, VALUES_STD(VALUES_STD_LABEL)},
#undef VALUES_STD_LABEL
    };
    if (p == nullptr) {
        exported_handlers = &handlers;
        return;
    }
    int* const C = last_found.values.context.cells;

    const ValuesInstr* pc = p->code;
    double acc = 0.0;
    // S[0], the slot below an empty stack, is written before it is read
    // (a push at depth 0 writes it, a pop back to depth 0 reads it), like
    // the others; what it holds then is never used.
    double S[kDepth + 1];
    int I[kDepth + 1];
    struct Loop {
        int cell, left;
        const int* member;
    };
    Loop L[kDepth + 1];
    // The frame of the outermost loop.
    int outer_cell, outer_left;
    const int* outer_member;
    // Set by an output's header before its run, read at its end.
    long long budget;
    int out, out_word;
    const ValuesInstr* after; // the next output's header

    // The index of an element at a cell plus an offset, in 1..extent.
    auto at_index = [&](int cell, int offset, int extent, long long& v) __attribute__((always_inline)) {
        v = static_cast<long long>(C[cell]) + offset;
        return v >= 1 && v <= extent;
    };
    // An output's header: which output, where its value lies, the cells
    // cleared, a fresh budget.
    auto clear_cells = [&]() __attribute__((always_inline)) {
        if (p->ncells == 1) {
            C[1] = 0;
        } else {
            for (int c = 1; c <= p->ncells; ++c) C[c] = 0;
        }
    };
    auto start_output = [&]() __attribute__((always_inline)) {
        out = pc->a;
        out_word = pc->b;
        after = pc + 1;
        clear_cells();
        budget = run_budget;
    };
    auto charge_jump = [&](int words) __attribute__((always_inline)) {
        budget -= words;
        return budget >= 0;
    };

    goto* pc->handler;

    // The point into the model's variables: the program's first instruction.
    // With the first output's header (at pc + 1) when that is OUT_OWN1:
    // target its code.
#define COPY_HANDLER(K)                                                                                                \
    L_COPY_##K : copy_values<K>(X, W + pc->a);                                                                         \
    NEXT();                                                                                                            \
    L_COPY_OWN1_##K : copy_values<K>(X, W + pc->a);                                                                    \
    if (!ACTIVE[0]) GO(pc + 2);                                                                                        \
    C[1] = 0;                                                                                                          \
    budget = run_budget;                                                                                               \
    GO(pc->target);
    VALUES_COPIES(COPY_HANDLER)
#undef COPY_HANDLER
L_COPY_N: {
    double* const xv = W + pc->a;
    const int n = pc->b;
    int i = 0;
    for (; i + 2 <= n; i += 2) copy_values<2>(X + i, xv + i);
    if (i < n) xv[i] = X[i];
    NEXT();
}

    // (Two labels never share a handler: they would have one address.)
L_OUT_OWN:
    if (!ACTIVE[pc->a]) NEXT();
    clear_cells();
    budget = run_budget;
    GO(pc->target);
L_OUT_OWN1:
    if (!ACTIVE[pc->a]) NEXT();
    C[1] = 0;
    budget = run_budget;
    GO(pc->target);
L_OUT_OWN1_LAST:
    if (!ACTIVE[pc->a]) {
        IERR = 0;
        return;
    }
    C[1] = 0;
    budget = run_budget;
    GO(pc->target);
L_OUT:
    if (!ACTIVE[pc->a]) NEXT();
    start_output();
    GO(pc->target);
L_OUT_CELL:
    if (!ACTIVE[pc->a]) NEXT();
    start_output();
    C[pc->c] = pc->d;
    GO(pc->target);
L_FIN:
    FVAL[out] = W[out_word];
    GO(after);
L_UNRES:
    FAIL(unresolved_function);

    // The index stack.
#define INDEX_ARITHMETIC(name, expression)                                                                             \
    L_##name : {                                                                                                       \
        const long long a = I[pc->a - 1], b = I[pc->a];                                                                \
        if (!checked_index(expression, I[pc->a - 1])) FAIL(index_out_of_range);                                       \
        NEXT();                                                                                                        \
    }
    INDEX_ARITHMETIC(I_ADD, a + b)
    INDEX_ARITHMETIC(I_SUB, a - b)
    INDEX_ARITHMETIC(I_MUL, a * b)
#undef INDEX_ARITHMETIC
L_I_DIV: {
    const long long a = I[pc->a - 1], b = I[pc->a];
    if (b == 0) FAIL(division_by_zero);
    if (!checked_index(a / b, I[pc->a - 1])) FAIL(index_out_of_range);
    NEXT();
}
L_I_NEG:
    if (!checked_index(-static_cast<long long>(I[pc->a]), I[pc->a])) FAIL(index_out_of_range);
    NEXT();
L_I_K:
    I[pc->a] = pc->b;
    NEXT();
L_I_CELL:
    I[pc->a] = C[pc->b];
    NEXT();
L_I_FUNC: {
    int value;
    if (!rounded_index(W[pc->b], value)) FAIL(index_out_of_range);
    I[pc->a] = value;
    NEXT();
}
L_I_AND:
    I[pc->a - 1] = static_cast<long long>(I[pc->a - 1]) + I[pc->a] == 2 ? 1 : 0;
    NEXT();
L_I_OR:
    I[pc->a - 1] = static_cast<long long>(I[pc->a - 1]) + I[pc->a] >= 1 ? 1 : 0;
    NEXT();
L_I_NOT:
    if (!checked_index(1 - static_cast<long long>(I[pc->a]), I[pc->a])) FAIL(index_out_of_range);
    NEXT();

    // Pushes: the old top into its slot, the new value into acc.
    VALUES_STRAIGHT_HANDLERS
L_P_CELL:
    S[pc->a] = acc;
    acc = C[pc->b];
    NEXT();
#define INDEXED_PUSHES(name, array)                                                                                    \
    L_##name##1 : {                                                                                                    \
        const int i = I[pc->d];                                                                                        \
        if (i < 1 || i > pc->c) FAIL(index_out_of_range);                                                             \
        S[pc->a] = acc;                                                                                                \
        acc = array[pc->b + i];                                                                                        \
        NEXT();                                                                                                        \
    }                                                                                                                  \
    L_##name##2 : {                                                                                                    \
        const int i = I[pc->e - 1], j = I[pc->e];                                                                      \
        if (i < 1 || i > pc->c || j < 1 || j > pc->d) FAIL(index_out_of_range);                                       \
        S[pc->a] = acc;                                                                                                \
        acc = array[pc->b + (i - 1) * pc->d + j];                                                                      \
        NEXT();                                                                                                        \
    }
    INDEXED_PUSHES(P_W, W)
    INDEXED_PUSHES(P_I, p->ipool)
#undef INDEXED_PUSHES
L_P_AT: {
    long long v;
    if (!at_index(pc->b, pc->c, pc->e, v)) FAIL(index_out_of_range);
    S[pc->a] = acc;
    acc = W[pc->d + v];
    NEXT();
}
L_P_AT_I: {
    long long v;
    if (!at_index(pc->b, pc->c, pc->e, v)) FAIL(index_out_of_range);
    S[pc->a] = acc;
    acc = p->ipool[pc->d + v];
    NEXT();
}
L_P_AT_IPOW: {
    long long v;
    if (!at_index(pc->b, pc->c, pc->e, v)) FAIL(index_out_of_range);
    const double x = W[pc->d + v];
    if (!integer_power_domain(x, pc->f, 0)) FAIL(power_domain);
    S[pc->a] = acc;
    acc = integer_power(x, pc->f);
    NEXT();
}
L_P_AT_SQ: {
    long long v;
    if (!at_index(pc->b, pc->c, pc->e, v)) FAIL(index_out_of_range);
    const double x = W[pc->d + v];
    S[pc->a] = acc;
    acc = x * x;
    NEXT();
}
L_P_W_IPOW: {
    const double x = W[pc->b];
    if (!integer_power_domain(x, pc->c, 0)) FAIL(power_domain);
    S[pc->a] = acc;
    acc = integer_power(x, pc->c);
    NEXT();
}

    // Arithmetic: a push and an operation, an operation with a word or an
    // integer, an operation on the slot below the top.
L_S_POW: {
    const double a = S[pc->a];
    if (!(a > 0.0)) FAIL(power_domain);
    acc = std::pow(a, acc);
    NEXT();
}
L_IPOW:
    if (!integer_power_domain(acc, pc->a, 0)) FAIL(power_domain);
    acc = integer_power(acc, pc->a);
    NEXT();
    // The standard functions, each with its own handlers.
#define VALUES_STD_HANDLERS(name)                                                                                      \
    L_STD_##name : {                                                                                                   \
        double f, d1, d2;                                                                                              \
        if (const int e = standard_function(stdfn::name, 0, acc, f, d1, d2); e != 0) FAIL(e);                         \
        acc = f;                                                                                                       \
        NEXT();                                                                                                        \
    }                                                                                                                  \
    L_W_STD_##name : {                                                                                                 \
        double f, d1, d2;                                                                                              \
        if (const int e = standard_function(stdfn::name, 0, W[pc->b], f, d1, d2); e != 0) FAIL(e);                    \
        S[pc->a] = acc;                                                                                                \
        acc = f;                                                                                                       \
        NEXT();                                                                                                        \
    }                                                                                                                  \
    L_AT_STD_##name : {                                                                                                \
        long long v;                                                                                                   \
        if (!at_index(pc->b, pc->c, pc->e, v)) FAIL(index_out_of_range);                                              \
        double f, d1, d2;                                                                                              \
        if (const int e = standard_function(stdfn::name, 0, W[pc->d + v], f, d1, d2); e != 0) FAIL(e);                \
        S[pc->a] = acc;                                                                                                \
        acc = f;                                                                                                       \
        NEXT();                                                                                                        \
    }
    VALUES_STD(VALUES_STD_HANDLERS)
#undef VALUES_STD_HANDLERS

    // Loops. Each open loop has its frame by its depth.
L_SUM:
    S[pc->a] = acc;
    acc = 0.0;
    goto start_loop;
L_PROD:
    S[pc->a] = acc;
    acc = 1.0;
start_loop: {
    Loop& loop = L[pc->b];
    loop.cell = pc->c;
    loop.member = p->members + pc->d;
    loop.left = pc->e;
    C[pc->c] = *loop.member;
    NEXT();
}
L_SUM_OUTER:
    S[pc->a] = acc;
    acc = 0.0;
    goto start_outer_loop;
L_PROD_OUTER:
    S[pc->a] = acc;
    acc = 1.0;
start_outer_loop:
    outer_cell = pc->c;
    outer_member = p->members + pc->d;
    outer_left = pc->e;
    C[outer_cell] = *outer_member;
    NEXT();
L_END_SUM_OUTER:
    acc = S[pc->a] + acc;
    goto end_of_outer_body;
L_END_PROD_OUTER:
    acc = S[pc->a] * acc;
end_of_outer_body:
    if (--outer_left < 1) NEXT();
    if (!charge_jump(pc->c)) FAIL(run_too_long);
    C[outer_cell] = *++outer_member;
    GO(pc->target);
L_END_SUM:
    acc = S[pc->a] + acc;
    goto end_of_body;
L_END_PROD:
    acc = S[pc->a] * acc;
end_of_body: {
    Loop& loop = L[pc->b];
    if (--loop.left < 1) NEXT();
    // Charged before the next member is set: a run stopped here leaves the
    // cell at the member it last ran.
    if (!charge_jump(pc->c)) FAIL(run_too_long);
    C[loop.cell] = *++loop.member;
    GO(pc->target);
}
#define WHOLE_LOOP(name, product, kind)                                                                                \
    L_##name : {                                                                                                       \
        double result;                                                                                                 \
        if (const int e = whole_loop<product, kind>(pc, p->members, W, C, budget, result); e != 0) FAIL(e);           \
        S[pc->a] = acc;                                                                                                \
        acc = result;                                                                                                  \
        pc += 2;                                                                                                       \
        goto* pc->handler;                                                                                             \
    }
    WHOLE_LOOP(SUM_ONE, false, 0)
    WHOLE_LOOP(SUM_ONE_IPOW, false, 1)
    WHOLE_LOOP(SUM_ONE_SQ, false, 3)
    WHOLE_LOOP(PROD_ONE, true, 0)
    WHOLE_LOOP(PROD_ONE_IPOW, true, 1)
    WHOLE_LOOP(PROD_ONE_SQ, true, 3)
#undef WHOLE_LOOP
    // With a standard function: the loop of that function, chosen once.
#define WHOLE_LOOP_STD_CASE(name)                                                                                      \
    case stdfn::name: e = whole_loop<product, 2, stdfn::name>(pc, p->members, W, C, budget, result); break;
#define WHOLE_LOOP_STD(label, product_value)                                                                           \
    L_##label : {                                                                                                      \
        constexpr bool product = product_value;                                                                        \
        double result;                                                                                                 \
        int e;                                                                                                         \
        switch (pc[1].e) {                                                                                             \
            VALUES_STD(WHOLE_LOOP_STD_CASE)                                                                            \
        default: e = whole_loop<product, 2>(pc, p->members, W, C, budget, result); break;                             \
        }                                                                                                              \
        if (e != 0) FAIL(e);                                                                                           \
        S[pc->a] = acc;                                                                                                \
        acc = result;                                                                                                  \
        pc += 2;                                                                                                       \
        goto* pc->handler;                                                                                             \
    }
    WHOLE_LOOP_STD(SUM_ONE_STD, false)
    WHOLE_LOOP_STD(PROD_ONE_STD, true)
#undef WHOLE_LOOP_STD
#undef WHOLE_LOOP_STD_CASE

    // Relations and jumps.
L_RELOP: {
    const double a = S[pc->a], b = acc;
    bool holds;
    switch (pc->b) {
    case rel::EQ: holds = a == b; break;
    case rel::NE: holds = a != b; break;
    case rel::LT: holds = a < b; break;
    case rel::LE: holds = a <= b; break;
    case rel::GT: holds = a > b; break;
    default: holds = a >= b; break;
    }
    acc = S[pc->a - 1];
    I[pc->c] = holds ? 1 : 0;
    NEXT();
}
#define COMPARE_AND_JUMP(name, relation)                                                                               \
    L_CMPJ_##name : {                                                                                                  \
        const double a = S[pc->a], b = acc;                                                                            \
        acc = S[pc->a - 1];                                                                                            \
        if (a relation b) NEXT();                                                                                      \
        if (!charge_jump(pc->b)) FAIL(run_too_long);                                                                  \
        GO(pc->target);                                                                                                \
    }
    COMPARE_AND_JUMP(EQ, ==)
    COMPARE_AND_JUMP(NE, !=)
    COMPARE_AND_JUMP(LT, <)
    COMPARE_AND_JUMP(LE, <=)
    COMPARE_AND_JUMP(GT, >)
    COMPARE_AND_JUMP(GE, >=)
#undef COMPARE_AND_JUMP
L_JIF:
    if (I[pc->a] != 0) NEXT();
    if (!charge_jump(pc->b)) FAIL(run_too_long);
    GO(pc->target);
L_JMP:
    if (!charge_jump(pc->b)) FAIL(run_too_long);
    GO(pc->target);

    // Stores into value slots.
L_ST1: {
    const int member = C[pc->a];
    // A loop over the function's own index can leave its cell beyond the
    // members: never write into another function's slots.
    if (member < 1 || member > pc->c) FAIL(index_out_of_range);
    W[pc->b + member] = acc;
    acc = S[pc->d];
    NEXT();
}
L_ST0_FIN:
    W[pc->a] = acc;
    FVAL[out] = W[out_word];
    GO(after);
L_ST1_OUT: {
    const int member = C[pc->a];
    if (member < 1 || member > pc->c) FAIL(index_out_of_range);
    W[pc->b + member] = acc;
    FVAL[pc->d] = W[pc->e];
    GO(pc->target);
}
L_ST1_FIN: {
    const int member = C[pc->a];
    if (member < 1 || member > pc->c) FAIL(index_out_of_range);
    W[pc->b + member] = acc;
    FVAL[out] = W[out_word];
    GO(after);
}

    // Tables and splines: W(a) is the record's first real.
L_CONINT: {
    double f = acc;
    conint_lookup(W + pc->a, pc->b, acc, f);
    acc = f;
    NEXT();
}
L_LININT: {
    double f = acc, slope = 0.0;
    linint_lookup(W + pc->a, pc->b, acc, f, slope);
    acc = f;
    NEXT();
}
L_SPLINE: {
    if (pc->b < spline_min_reals) FAIL(spline_too_short);
    double f = acc, d1 = 0.0, d2 = 0.0;
    spline_lookup(W + pc->a, pc->b, acc, f, d1, d2);
    acc = f;
    NEXT();
}
}

} // namespace
} // namespace tarvona::verified

namespace tarvona {

// Without jumps into its callees (sibling calls): with GCC, such a jump with
// arguments passed on the stack has them all loaded into registers, and
// those saved, before the tests.
#if defined(__GNUC__) && !defined(__clang__)
#define SYMFUN_CALLS_ITS_CALLEES [[gnu::optimize("no-optimize-sibling-calls")]]
#else
#define SYMFUN_CALLS_ITS_CALLEES
#endif
// SYMFUN is the entry of both runners: its repeated values call of a sealed
// model with a values program (every test that call passed holds as long as
// the store version stands) goes to the program right after the tests; every
// other call goes to the general path. A straight program (the instructions
// of VALUES_STRAIGHT_OPS only: arithmetic on words, slots and integers, the
// headers of outputs with their own code and one cell) runs here, in a
// runner whose few values fit the registers a call may clobber, so that the
// call saves none; any other goes to the general runner (run_values).
VALUES_LABELS_HANDED_OUT VALUES_RUNNER_START SYMFUN_CALLS_ITS_CALLEES void
SYMFUN(const double* X, int N, double* FVAL, int M, const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA,
       const int* IVLIST, int NVLIST, int& IERR)
{
    using namespace verified;
    using namespace machine;
    static const void* const straight[] = {
#define VALUES_LABEL(name) &&L_##name,
        VALUES_STRAIGHT_OPS(VALUES_LABEL)
#undef VALUES_LABEL
#define VALUES_COPY_LABEL(K) &&L_COPY_OWN1_##K,
        VALUES_COPIES(VALUES_COPY_LABEL)
#undef VALUES_COPY_LABEL
    };
    // The switch of verified models is not read: turning it moves the
    // version on. A values program calls no host routine: no evaluation can
    // start inside it, so it needs no count of the evaluations under way. It
    // may itself run inside another evaluation (a host's EXTFUN): it replaces
    // no verified model and gives what EVAL would give there.
    const FoundModel& f = last_found;
    const ValuesCall& call = f.values;
    const bool repeated =
        f.owner == IWA && call.WA == WA && call.N == N && call.M == M && call.LWA == LWA && call.LIWA == LIWA;
    if (repeated && call.straight == nullptr && call.program != nullptr)
        return run_values(X, call.program, FVAL, IERR, ACTIVE, WA);
    if (!(repeated && call.straight != nullptr)) {
        if (exporting_handlers) {
            exported_straight = straight;
            return;
        }
        symfun_general(X, N, FVAL, M, ACTIVE, WA, LWA, IWA, LIWA, IVLIST, NVLIST, IERR);
        return;
    }
    double* const W = WA;
    int* const C = call.context.cells;
    const ValuesInstr* pc = call.straight;
    double acc = 0.0;
    double S[kDepth + 1]; // as in run_values
    goto* pc->handler;

    // A straight program's headers renew no budget: nothing charges it.
#define COPY_HANDLER(K)                                                                                                \
    L_COPY_OWN1_##K : copy_values<K>(X, W + pc->a);                                                                    \
    if (!ACTIVE[0]) GO(pc + 2);                                                                                        \
    C[1] = 0;                                                                                                          \
    GO(pc->target);
    VALUES_COPIES(COPY_HANDLER)
#undef COPY_HANDLER
L_OUT_OWN1:
    if (!ACTIVE[pc->a]) NEXT();
    C[1] = 0;
    GO(pc->target);
L_OUT_OWN1_LAST:
    if (!ACTIVE[pc->a]) {
        IERR = 0;
        return;
    }
    C[1] = 0;
    GO(pc->target);
    VALUES_STRAIGHT_HANDLERS
}
#undef VALUES_STRAIGHT_HANDLERS
#undef OPERATION_AND_OUT
#undef NEXT
#undef GO
#undef FAIL
#pragma GCC diagnostic pop

} // namespace tarvona

namespace tarvona::verified {

namespace {

const Handlers& handlers()
{
    static const Handlers* table = [] {
        int unused;
        run_values(nullptr, nullptr, nullptr, unused, nullptr, nullptr);
        return exported_handlers;
    }();
    return *table;
}

// SYMFUN's own handlers, in the order of VALUES_STRAIGHT_OPS, then its
// copies of the point with the first header (copy_own1).
const void* const* straight_handlers()
{
    static const void* const* table = [] {
        // A call that passes none of the tests (no array, no program).
        exporting_handlers = true;
        int unused;
        SYMFUN(nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, unused);
        exporting_handlers = false;
        return exported_straight;
    }();
    return table;
}

// Whether the program's instructions are all straight ones: if so, each
// takes SYMFUN's handler for its op. Longer programs stay with run_values
// (the call's own cost is small beside theirs).
constexpr int kStraightLength = 256;
bool make_straight(ValuesInstr* code, int count)
{
    if (count > kStraightLength) return false;
    const Handlers& h = handlers();
    const void* const* own = straight_handlers();
    auto own_handler = [&](const void* general) -> const void* {
        for (int i = 0; i < kStraightOps; ++i)
            if (h.op[straight_ops[i]] == general) return own[i];
        for (int k = 0; k <= kCopied; ++k)
            if (h.copy_own1[k] == general) return own[kStraightOps + k];
        return nullptr;
    };
    for (int k = 0; k < count; ++k)
        if (own_handler(code[k].handler) == nullptr) return false;
    for (int k = 0; k < count; ++k) code[k].handler = own_handler(code[k].handler);
    return true;
}

// ---------------------------------------------------------------------------
// Lowering.

// Capacities: the verified program (one instruction per code word at most)
// and a values program (its instructions and one header per output).
constexpr int kVerifiedLength = 1 << 17;
constexpr int kValuesLength = 1 << 16;

// Plain data in zeroed static storage: its pages are touched only as far as
// the models reach.
// The work space of a lowering, entry i for verified instruction i (for
// `wanted`, values instruction i), side by side: a small model's lowering
// touches a page or two of it (each page first touched costs a fault).
struct LoweringEntry {
    int depths; // packed stack depths before the instruction, -1 unreached
    int index;  // its values instruction
    int target; // reached otherwise than from the instruction before it
    int stack;
    int wanted; // the verified instruction a values instruction's target stands for, or -1
    int owner;  // the one output whose run reaches it, -1 none, -2 several
    int stamp;
};
struct Lowering {
    ValuesProgram programs[model_slots];
    LoweringEntry work[kVerifiedLength];
    ValuesInstr code[model_slots][kValuesLength];
};
// Outputs whose code is looked at one by one (more: every end is general).
constexpr int kOwnedOutputs = 64;
Lowering lowering;

int pack(int t, int ti, int tl) { return t | (ti << 4) | (tl << 8); }

// How instruction `op` moves the value and index stacks (not the loops,
// jumps and ends); false for one the values runner does not cover.
bool stack_effect(int op, int& dt, int& dti)
{
    dt = dti = 0;
    switch (op) {
    case EXTERN: return false; // its host routine could start an evaluation of its own
    case IADD:
    case ISUB:
    case IMUL:
    case IDIV:
    case AND:
    case OR: dti = -1; return true;
    case INEG:
    case NOT:
    case IPOW:
    case NEG:
    case STANDARD:
    case CONINT:
    case LININT:
    case SPLINE:
    case ADD_VAR:
    case SUB_VAR:
    case MUL_VAR:
    case DIV_VAR:
    case ADD_RNUM:
    case SUB_RNUM:
    case MUL_RNUM:
    case DIV_RNUM:
    case ADD_CONST:
    case SUB_CONST:
    case MUL_CONST:
    case DIV_CONST: return true;
    case IPUSH_CONST:
    case IPUSH_CELL:
    case IPUSH_FUNC: dti = 1; return true;
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case POW:
    case STORE0:
    case STORE1: dt = -1; return true;
    case PUSH_RNUM:
    case PUSH_CONST:
    case PUSH_CELL:
    case PUSH_VAR:
    case PUSH_FUNC0:
    case REAL1_AT:
    case INT1_AT:
    case VAR1_AT:
    case FUNC1_AT:
    case VAR1_AT_IPOW:
    case VAR1_AT_STD:
    case VAR_IPOW:
    case VAR_STD: dt = 1; return true;
    case PUSH_REAL1:
    case PUSH_INT1:
    case PUSH_VAR1:
    case PUSH_FUNC1:
        dt = 1;
        dti = -1;
        return true;
    case PUSH_REAL2:
    case PUSH_INT2:
        dt = 1;
        dti = -2;
        return true;
    case RELOP:
        dt = -2;
        dti = 1;
        return true;
    default: last_unknown = {"stack_effect", op}; return false;
    }
}

struct Lowerer {
    const Model& m;
    const Handlers& h;
    Lowering& lw;
    int n;
    ValuesInstr* code;
    int count = 0;
    int nstack = 0;
    // Words of WA before X(1), R(1) and F(1) of the caller's WA (0-based),
    // so that variable v is W(x0 + v).
    int x0 = 0, r0 = 0, f0 = 0;

    bool reach(int i, int packed)
    {
        if (i < 0 || i >= n) return false;
        if (lw.work[i].depths >= 0) return lw.work[i].depths == packed;
        lw.work[i].depths = packed;
        lw.work[nstack++].stack = i;
        return true;
    }
    bool mark(int i)
    {
        if (i < 0 || i >= n) return false;
        lw.work[i].target = 1;
        return true;
    }

    // The depths before every instruction reachable from the outputs'
    // entries (the verifier made them agree; they are worked out again on
    // the verified program, whose instructions stand for several).
    bool analyse()
    {
        for (int i = 0; i < n; ++i) {
            lw.work[i].depths = -1;
            lw.work[i].target = 0;
        }
        for (int o = 0; o < m.noutput_refs; ++o) {
            const int e = m.outputs[o].entry;
            if (!mark(e) || !reach(e, pack(0, 0, 0))) return false;
        }
        while (nstack > 0) {
            const int i = lw.work[--nstack].stack;
            const int d = lw.work[i].depths;
            const int t = d & 15, ti = (d >> 4) & 15, tl = (d >> 8) & 15;
            const Instr& in = m.program[i];
            bool ok = true;
            switch (in.op) {
            case END:
            case UNRESOLVED:
            case STORE0_END:
            case STORE1_END: break;
            case JUMP: ok = mark(in.a) && reach(in.a, d); break;
            case JUMP_IF_FALSE:
                ok = ti >= 1 && mark(in.a) && reach(in.a, pack(t, ti - 1, tl)) && reach(i + 1, pack(t, ti - 1, tl));
                break;
            case END_SUM:
            case END_PROD:
                ok = t >= 2 && tl >= 1 && mark(in.a) && reach(in.a, pack(t - 1, ti, tl)) &&
                     reach(i + 1, pack(t - 1, ti, tl - 1));
                break;
            case SUM:
            case PROD:
            case SUM_ONE:
            case PROD_ONE: ok = t < kDepth && tl < kDepth && reach(i + 1, pack(t + 1, ti, tl + 1)); break;
            default: {
                int dt, dti;
                if (!stack_effect(in.op, dt, dti)) return false;
                const int t2 = t + dt, ti2 = ti + dti;
                ok = t2 >= 0 && t2 <= kDepth && ti2 >= 0 && ti2 <= kDepth && reach(i + 1, pack(t2, ti2, tl));
            }
            }
            if (!ok) return false;
        }
        return true;
    }

    // The instructions a run goes on with after instruction i (as analyse
    // reaches them), or -1 for an instruction this table lacks.
    int successors(int i, int next[2]) const
    {
        const Instr& in = m.program[i];
        switch (in.op) {
        case END:
        case UNRESOLVED:
        case STORE0_END:
        case STORE1_END: return 0;
        case JUMP: next[0] = in.a; return 1;
        case JUMP_IF_FALSE:
        case END_SUM:
        case END_PROD:
            next[0] = i + 1;
            next[1] = in.a;
            return 2;
        case SUM:
        case PROD:
        case SUM_ONE:
        case PROD_ONE: next[0] = i + 1; return 1;
        default: {
            // What only moves the stacks goes on with the next one.
            int dt, dti;
            if (!stack_effect(in.op, dt, dti)) {
                last_unknown = {"successors", in.op};
                return -1;
            }
            next[0] = i + 1;
            return 1;
        }
        }
    }
    // Runs f(i) for every instruction output o's run can reach; false when
    // one of them has no successors.
    template <class F>
    bool each_reached(int o, int stamp, F f)
    {
        const int e = m.outputs[o].entry;
        int top = 0;
        lw.work[e].stamp = stamp;
        lw.work[top++].stack = e;
        while (top > 0) {
            const int i = lw.work[--top].stack;
            f(i);
            int next[2];
            const int count = successors(i, next);
            if (count < 0) return false;
            for (int q = count - 1; q >= 0; --q)
                if (lw.work[next[q]].stamp != stamp) {
                    lw.work[next[q]].stamp = stamp;
                    lw.work[top++].stack = next[q];
                }
        }
        return true;
    }
    // Which output's run reaches each instruction, and which outputs run
    // only code of their own (their ends then know the output).
    bool own[kOwnedOutputs] = {};
    bool find_owners()
    {
        const int nout = m.noutput_refs;
        for (int i = 0; i < n; ++i) {
            lw.work[i].owner = -1;
            lw.work[i].stamp = 0;
        }
        if (nout > kOwnedOutputs) return true;
        for (int o = 0; o < nout; ++o)
            if (!each_reached(o, o + 1, [&](int i) { lw.work[i].owner = lw.work[i].owner == -1 || lw.work[i].owner == o ? o : -2; }))
                return false;
        for (int o = 0; o < nout; ++o) {
            bool alone = m.outputs[o].cell == 0;
            if (!each_reached(o, nout + o + 1, [&](int i) { alone = alone && lw.work[i].owner == o; })) return false;
            own[o] = alone;
        }
        return true;
    }
    // The word of WA that instruction i + 1 stores and ends an output's own
    // run with, storing into that output's value (ST0_OUT_SAME); else -1.
    int own_store_after(int i) const
    {
        if (!follower(i + 1) || m.program[i + 1].op != STORE0_END) return -1;
        const int o = lw.work[i + 1].owner;
        if (o < 0) return -1;
        const int word = f0 + m.functions[m.program[i + 1].a].slot;
        return word == f0 + m.outputs[o].slot ? word : -1;
    }
    // The header after output o's.
    const ValuesInstr* next_header(int o) const { return code + 2 + o; }

    ValuesInstr& emit(int op, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0)
    {
        ValuesInstr& v = code[count];
        v = ValuesInstr{h.op[op], nullptr, a, b, c, d, e, f};
        lw.work[count].wanted = -1;
        ++count;
        return v;
    }
    ValuesInstr& emit_handler(const void* handler, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0)
    {
        ValuesInstr& v = emit(V_DONE, a, b, c, d, e);
        v.handler = handler;
        return v;
    }
    void aim(int verified_index) { lw.work[count - 1].wanted = verified_index; }

    // Fusable: reached only from the instruction before it.
    bool follower(int i) const { return i < n && lw.work[i].depths >= 0 && !lw.work[i].target; }
    // The word of WA a push of a variable, pooled real or scalar function
    // reads, or -1.
    int pushed_word(const Instr& in) const
    {
        switch (in.op) {
        case PUSH_VAR: return x0 + in.a;
        case PUSH_RNUM: return r0 + in.a;
        case PUSH_FUNC0: return f0 + m.functions[in.a].slot;
        default: return -1;
        }
    }
    // For an operation with a word of WA (ADD_VAR .. DIV_RNUM): 0 to 3 for
    // + - * / and the word; else -1.
    int word_operation(const Instr& in, int& word) const
    {
        if (in.op >= ADD_VAR && in.op <= DIV_VAR) {
            word = x0 + in.a;
            return in.op - ADD_VAR;
        }
        if (in.op >= ADD_RNUM && in.op <= DIV_RNUM) {
            word = r0 + in.a;
            return in.op - ADD_RNUM;
        }
        return -1;
    }

    // The instruction at i (depths t, ti, tl before it); returns how many
    // verified instructions it took.
    int lower(int i)
    {
        const Instr& in = m.program[i];
        const int d = lw.work[i].depths;
        const int t = d & 15, ti = (d >> 4) & 15, tl = (d >> 8) & 15;
        const int o = lw.work[i].owner;
        switch (in.op) {
        case END:
            if (o >= 0) emit(V_FIN_OUT, 0, o, f0 + m.outputs[o].slot).target = next_header(o);
            else emit(V_FIN);
            return 1;
        case UNRESOLVED: emit(V_UNRES); return 1;
        case IADD: emit(V_I_ADD, ti); return 1;
        case ISUB: emit(V_I_SUB, ti); return 1;
        case IMUL: emit(V_I_MUL, ti); return 1;
        case IDIV: emit(V_I_DIV, ti); return 1;
        case INEG: emit(V_I_NEG, ti); return 1;
        case IPUSH_CONST: emit(V_I_K, ti + 1, in.a); return 1;
        case IPUSH_CELL: emit(V_I_CELL, ti + 1, in.a); return 1;
        case IPUSH_FUNC: emit(V_I_FUNC, ti + 1, f0 + in.a); return 1;
        case AND: emit(V_I_AND, ti); return 1;
        case OR: emit(V_I_OR, ti); return 1;
        case NOT: emit(V_I_NOT, ti); return 1;
        case ADD:
        case SUB:
        case MUL:
        case DIV: {
            const int operation = in.op - ADD;
            if (const int stored = own_store_after(i); stored >= 0) {
                emit(V_S_ADD_OUT + operation, t - 1, stored, lw.work[i + 1].owner).target = next_header(lw.work[i + 1].owner);
                return 2;
            }
            emit(V_S_ADD + operation, t - 1);
            return 1;
        }
        case POW: emit(V_S_POW, t - 1); return 1;
        case IPOW: emit(in.a == 2 ? V_IPOW_SQ : V_IPOW, in.a); return 1;
        case NEG: emit(V_NEG); return 1;
        case PUSH_RNUM:
        case PUSH_VAR:
        case PUSH_FUNC0: {
            const int word = pushed_word(in);
            int other;
            if (follower(i + 1) && m.program[i + 1].op == NEG) {
                emit(V_LD_NEG, t, word);
                return 2;
            }
            if (follower(i + 1)) {
                const int o = word_operation(m.program[i + 1], other);
                if (o >= 0) {
                    emit(V_LD_ADD + o, t, word, other);
                    return 2;
                }
            }
            emit(V_P_W, t, word);
            return 1;
        }
        case PUSH_CONST: emit(V_P_K, t, in.a); return 1;
        case PUSH_CELL: emit(V_P_CELL, t, in.a); return 1;
        case PUSH_REAL1: emit(V_P_W1, t, r0 + in.a - 1, in.b, ti); return 1;
        case PUSH_INT1: emit(V_P_I1, t, in.a - 1, in.b, ti); return 1;
        case PUSH_VAR1: emit(V_P_W1, t, x0 + in.a - 1, in.b, ti); return 1;
        case PUSH_FUNC1: {
            const FunctionDesc& f = m.functions[in.a];
            emit(V_P_W1, t, f0 + f.slot - 1, f.members, ti);
            return 1;
        }
        case PUSH_REAL2: emit(V_P_W2, t, r0 + in.a - 1, in.b, in.c, ti); return 1;
        case PUSH_INT2: emit(V_P_I2, t, in.a - 1, in.b, in.c, ti); return 1;
        case REAL1_AT: emit(V_P_AT, t, in.a, in.b, r0 + in.c - 1, in.d); return 1;
        case INT1_AT: emit(V_P_AT_I, t, in.a, in.b, in.c - 1, in.d); return 1;
        case VAR1_AT: emit(V_P_AT, t, in.a, in.b, x0 + in.c - 1, in.d); return 1;
        case FUNC1_AT: {
            const FunctionDesc& f = m.functions[in.c];
            emit(V_P_AT, t, in.a, in.b, f0 + f.slot - 1, f.members);
            return 1;
        }
        case VAR1_AT_IPOW:
            emit(in.e == 2 ? V_P_AT_SQ : V_P_AT_IPOW, t, in.a, in.b, x0 + in.c - 1, in.d, in.e);
            return 1;
        case VAR1_AT_STD: emit_handler(h.at_std[in.e], t, in.a, in.b, x0 + in.c - 1, in.d); return 1;
        case VAR_IPOW: emit(in.b == 2 ? V_P_W_SQ : V_P_W_IPOW, t, x0 + in.a, in.b); return 1;
        case VAR_STD: emit_handler(h.w_std[in.b], t, x0 + in.a); return 1;
        case ADD_VAR:
        case SUB_VAR:
        case MUL_VAR:
        case DIV_VAR:
        case ADD_RNUM:
        case SUB_RNUM:
        case MUL_RNUM:
        case DIV_RNUM: {
            int word;
            const int operation = word_operation(in, word);
            if (const int stored = own_store_after(i); stored >= 0) {
                emit(V_W_ADD_OUT + operation, word, stored, lw.work[i + 1].owner).target = next_header(lw.work[i + 1].owner);
                return 2;
            }
            emit(V_W_ADD + operation, word);
            return 1;
        }
        case ADD_CONST:
        case SUB_CONST:
        case MUL_CONST:
        case DIV_CONST: emit(V_K_ADD + (in.op - ADD_CONST), in.a); return 1;
        case STANDARD: emit_handler(h.std[in.a]); return 1;
        case SUM:
        case PROD: {
            const int op = tl == 0 ? (in.op == SUM ? V_SUM_OUTER : V_PROD_OUTER) : (in.op == SUM ? V_SUM : V_PROD);
            emit(op, t, tl + 1, in.a, in.b, in.c);
            return 1;
        }
        case SUM_ONE:
        case PROD_ONE: {
            // The loop, then its element; the end is taken in.
            const Instr& body = m.program[i + 1];
            const Instr& end = m.program[i + 2];
            const int kind = body.op == VAR1_AT_IPOW ? (body.e == 2 ? 3 : 1) : body.op == VAR1_AT_STD ? 2 : 0;
            static constexpr int sums[] = {V_SUM_ONE, V_SUM_ONE_IPOW, V_SUM_ONE_STD, V_SUM_ONE_SQ};
            static constexpr int products[] = {V_PROD_ONE, V_PROD_ONE_IPOW, V_PROD_ONE_STD, V_PROD_ONE_SQ};
            const int op = in.op == SUM_ONE ? sums[kind] : products[kind];
            emit(op, t, in.a, in.b, in.c, end.b);
            emit(V_DONE, body.a, body.b, x0 + body.c - 1, body.d, body.e);
            return 3;
        }
        case END_SUM:
        case END_PROD:
            if (tl == 1) emit(in.op == END_SUM ? V_END_SUM_OUTER : V_END_PROD_OUTER, t - 1, tl, in.b);
            else emit(in.op == END_SUM ? V_END_SUM : V_END_PROD, t - 1, tl, in.b);
            aim(in.a);
            return 1;
        case RELOP:
            if (follower(i + 1) && m.program[i + 1].op == JUMP_IF_FALSE) {
                const Instr& jump = m.program[i + 1];
                emit(V_CMPJ_EQ + (in.a - rel::EQ), t - 1, jump.b);
                aim(jump.a);
                return 2;
            }
            emit(V_RELOP, t - 1, in.a, ti + 1);
            return 1;
        case JUMP_IF_FALSE:
            emit(V_JIF, ti, in.b);
            aim(in.a);
            return 1;
        case JUMP:
            emit(V_JMP, 0, in.b);
            aim(in.a);
            return 1;
        case STORE0:
        case STORE0_END: {
            const int word = f0 + m.functions[in.a].slot;
            if (in.op == STORE0) emit(V_ST0, word, t - 1);
            else if (o >= 0) {
                const int own_word = f0 + m.outputs[o].slot;
                emit(own_word == word ? V_ST0_OUT_SAME : V_ST0_OUT, word, o, own_word).target = next_header(o);
            }
            else emit(V_ST0_FIN, word);
            return 1;
        }
        case STORE1:
        case STORE1_END: {
            const FunctionDesc& f = m.functions[in.a];
            if (in.op == STORE1_END && o >= 0)
                emit(V_ST1_OUT, f.cell, f0 + f.slot - 1, f.members, o, f0 + m.outputs[o].slot).target = next_header(o);
            else emit(in.op == STORE1 ? V_ST1 : V_ST1_FIN, f.cell, f0 + f.slot - 1, f.members, t - 1);
            return 1;
        }
        case CONINT:
        case LININT:
        case SPLINE: {
            const int op = in.op == CONINT ? V_CONINT : in.op == LININT ? V_LININT : V_SPLINE;
            emit(op, r0 + in.a, in.b);
            return 1;
        }
        default: last_unknown = {"Lowerer::lower", in.op}; return 0;
        }
    }

    bool run()
    {
        if (!analyse()) return false;
        const int nout = m.noutput_refs;
        // Each verified instruction gives at most one values instruction.
        if (static_cast<long long>(nout) + 2 + n > kValuesLength) return false;
        if (!find_owners()) return false;
        // The copy of the point, a header per output (output o's at 1 + o), the end.
        if (m.nvar <= kCopied) emit_handler(h.copy[m.nvar], x0 + 1, m.nvar);
        else emit(V_COPY_N, x0 + 1, m.nvar);
        for (int o = 0; o < nout; ++o) {
            const OutputRef& r = m.outputs[o];
            const int one = o == nout - 1 ? V_OUT_OWN1_LAST : V_OUT_OWN1;
            const int header = own[o] ? (m.ncells == 1 ? one : V_OUT_OWN) : r.cell > 0 ? V_OUT_CELL : V_OUT;
            emit(header, o, f0 + r.slot, r.cell, r.member);
            aim(r.entry);
        }
        emit(V_DONE);
        // The copy takes in the first header when that is OUT_OWN1.
        if (m.nvar <= kCopied && nout >= 1 && (code[1].handler == h.op[V_OUT_OWN1] || code[1].handler == h.op[V_OUT_OWN1_LAST])) {
            code[0].handler = h.copy_own1[m.nvar];
            lw.work[0].wanted = m.outputs[0].entry;
        }
        for (int i = 0; i < n;) {
            if (lw.work[i].depths < 0) {
                ++i;
                continue;
            }
            const int first = count;
            const int taken = lower(i);
            if (taken == 0) return false;
            for (int q = 0; q < taken; ++q) lw.work[i + q].index = first;
            i += taken;
        }
        for (int k = 0; k < count; ++k)
            if (lw.work[k].wanted >= 0) code[k].target = code + lw.work[lw.work[k].wanted].index;
        return true;
    }
};

} // namespace

const ValuesInstr* straight_code(const ValuesProgram* p) { return p != nullptr && p->straight ? p->code : nullptr; }

const ValuesProgram* lower_values(const Model& m, int slot)
{
    if (slot < 0 || slot >= model_slots || m.outputs == nullptr || !m.ok[0] || !m.plain[0]) return nullptr;
    if (m.program_length < 1 || m.program_length > kVerifiedLength) return nullptr;
    const SECTION_OFFSETS& o = m.sections;
    Lowerer lo{m, handlers(), lowering, m.program_length, lowering.code[slot]};
    lo.x0 = o(kind::X) - 1;
    lo.r0 = o(kind::REAL_POOL) - 1;
    lo.f0 = o(kind::F) - 1;
    if (!lo.run()) return nullptr;
    ValuesProgram& p = lowering.programs[slot];
    p.code = lowering.code[slot];
    p.members = m.members;
    p.ipool = m.ipool;
    p.ncells = m.ncells;
    p.straight = make_straight(lowering.code[slot], lo.count);
    return &p;
}


} // namespace tarvona::verified
