// Verified models (inside the model language only): the evaluation entries
// run a compiled model through the verifier once and then without operand
// checks. See lumek/verifier.cpp.
#pragma once

#include "lumek/machine.hpp"

#include <initializer_list>

namespace tarvona::verified {

// Internal opcodes, with their operands. The runner dispatches on them
// through a table of labels built from the same list.
#define VERIFIED_OPS(X)                                                                                                \
    X(END)                                                                                                             \
    X(UNRESOLVED) /* error 27 */                                                                                       \
    X(IADD)                                                                                                            \
    X(ISUB)                                                                                                            \
    X(IMUL)                                                                                                            \
    X(IDIV)                                                                                                            \
    X(INEG)                                                                                                            \
    X(IPUSH_CONST) /* a value */                                                                                       \
    X(IPUSH_CELL)  /* a cell */                                                                                        \
    X(IPUSH_FUNC)  /* a value slot */                                                                                  \
    X(ADD)                                                                                                             \
    X(SUB)                                                                                                             \
    X(MUL)                                                                                                             \
    X(DIV)                                                                                                             \
    X(POW)                                                                                                             \
    X(IPOW) /* a exponent */                                                                                           \
    X(NEG)                                                                                                             \
    X(PUSH_RNUM)  /* a real-pool position */                                                                           \
    X(PUSH_CONST) /* a integer value */                                                                                \
    X(PUSH_CELL)  /* a cell */                                                                                         \
    X(PUSH_REAL1) /* a first position, b extent; the index from the index stack */                                    \
    X(PUSH_INT1)                                                                                                       \
    X(PUSH_VAR1)                                                                                                       \
    X(PUSH_REAL2) /* a first position, b c extents */                                                                  \
    X(PUSH_INT2)                                                                                                       \
    X(PUSH_VAR)   /* a position in X */                                                                                \
    X(PUSH_FUNC0) /* a function record */                                                                              \
    X(PUSH_FUNC1) /* a function record; the index from the index stack */                                             \
    X(REAL1_AT)   /* a cell, b offset, c first position, d extent: the index is cell + offset */                      \
    X(INT1_AT)                                                                                                         \
    X(VAR1_AT)                                                                                                         \
    X(FUNC1_AT)     /* a cell, b offset, c function record */                                                          \
    X(VAR1_AT_IPOW) /* as VAR1_AT, then the integer power e */                                                         \
    X(VAR1_AT_STD)  /* as VAR1_AT, then the standard function e */                                                     \
    X(VAR_IPOW)     /* a position in X, b exponent */                                                                  \
    X(VAR_STD)      /* a position in X, b function */                                                                  \
    X(ADD_VAR)      /* a position in X: push it, then the operation */                                                 \
    X(SUB_VAR)                                                                                                         \
    X(MUL_VAR)                                                                                                         \
    X(DIV_VAR)                                                                                                         \
    X(ADD_RNUM) /* a real-pool position: push it, then the operation */                                               \
    X(SUB_RNUM)                                                                                                        \
    X(MUL_RNUM)                                                                                                        \
    X(DIV_RNUM)                                                                                                        \
    X(ADD_CONST) /* a integer value: push it, then the operation */                                                   \
    X(SUB_CONST)                                                                                                       \
    X(MUL_CONST)                                                                                                       \
    X(DIV_CONST)                                                                                                       \
    X(STANDARD) /* a function number */                                                                                \
    X(EXTERN)   /* a external function, b its number of arguments */                                                   \
    X(SUM)      /* a cell, b position in section 2 of the first member, c number of members */                        \
    X(PROD)                                                                                                            \
    X(SUM_ONE)  /* SUM whose body is the one instruction after it, VAR1_AT or one of its two forms */                  \
    X(PROD_ONE)                                                                                                        \
    X(END_SUM) /* a program index of the body, b words charged for a repetition */                                    \
    X(END_PROD)                                                                                                        \
    X(RELOP) /* a relation */                                                                                          \
    X(AND)                                                                                                             \
    X(OR)                                                                                                              \
    X(NOT)                                                                                                             \
    X(JUMP_IF_FALSE) /* a target, b words charged (0 for a forward jump) */                                           \
    X(JUMP)                                                                                                            \
    X(STORE0) /* a function record */                                                                                  \
    X(STORE1)                                                                                                          \
    X(STORE0_END) /* STORE0, then the end of the stretch */                                                            \
    X(STORE1_END)                                                                                                      \
    X(CONINT) /* a first real-pool position, b number of reals */                                                     \
    X(LININT)                                                                                                          \
    X(SPLINE)

enum Op : int {
#define VERIFIED_ENUM(name) name,
    VERIFIED_OPS(VERIFIED_ENUM)
#undef VERIFIED_ENUM
        OP_COUNT
};
inline constexpr const char* op_names[] = {
#define VERIFIED_NAME(name) #name,
    VERIFIED_OPS(VERIFIED_NAME)
#undef VERIFIED_NAME
};

// The table of the quick path that met an instruction it has no case for
// last, and that instruction: an opcode of the compiled code (op::) in the
// verifier's and the decoder's tables, an internal one (Op) in the values
// lowering's. The model then runs one level down, through EVAL or on the
// verified runner: slower, never wrong. The tests name the table from it.
struct UnknownInstruction {
    const char* table = nullptr;
    int opcode = 0;
};
inline UnknownInstruction last_unknown;

// Whether the numbers follow one another in the order given. One opcode is
// made from another by adding an operation's offset to a base (the verifier's
// ADD_VAR + a for the a-th of + - * /, the values lowering's V_S_ADD +
// (op - ADD)): both lists must name the operations in the same order.
constexpr bool consecutive(std::initializer_list<int> numbers)
{
    int next = *numbers.begin();
    for (const int n : numbers)
        if (n != next++) return false;
    return true;
}
static_assert(consecutive({ADD, SUB, MUL, DIV}) && consecutive({ADD_VAR, SUB_VAR, MUL_VAR, DIV_VAR}) &&
                  consecutive({ADD_RNUM, SUB_RNUM, MUL_RNUM, DIV_RNUM}) &&
                  consecutive({ADD_CONST, SUB_CONST, MUL_CONST, DIV_CONST}),
              "each arithmetic group of VERIFIED_OPS lists + - * / in this order");

// One instruction of a verified program: an internal opcode and up to five
// operands, every operand already checked against its section.
struct Instr {
    int op, a, b, c, d, e;
};

// What the code needs of function record k, from its record.
struct FunctionDesc {
    int cell;    // index variable (indexed functions)
    int slot;    // first value slot
    int members; // number of members (indexed functions)
    int row;     // first gradient row
    int block;   // first Hessian block
    int entry;   // program index of its code start (model functions), else -1
};

// The outputs of one model function with code (a scalar function, or the
// members 1..members of an indexed one): where a run starts, the index cell
// that holds the member (0 for a scalar) and the first value slot, gradient
// row and Hessian block.
struct OutputRun {
    int entry, cell, members, slot, row, block;
};

// One output of a verified model: the run that computes it (after its
// function's index cell, if any, is set to the member) and its value slot,
// gradient row and Hessian block.
struct OutputRef {
    int entry, cell, member, slot, row, block;
};

struct ValuesProgram;
struct ValuesInstr;

// The verifier keeps this many models at a time (least recently used replaced).
inline constexpr int model_slots = 2;

// Where the evaluator's work areas lie behind the model's sections in WA in
// derivative mode 0, 1 or 2 (from the end of the Hessian section in mode 2,
// else one word into it), and the leading dimensions of the stores.
struct WorkAreas {
    long long stacks_start, needed; // 0-based start of the stacks; words of WA needed
    int hdim, ldg, ldh;
};

inline WorkAreas work_areas(const SECTION_OFFSETS& o, int mode, int nvar, int nrows, int nblocks)
{
    WorkAreas w;
    w.hdim = mode == 2 ? nvar : 1;
    w.ldg = nrows > 1 ? nrows : 1;
    w.ldh = mode == 2 ? nblocks : 1;
    const long long hessian_section = mode == 2 ? static_cast<long long>(nvar) * nvar * nblocks : 0;
    w.stacks_start = o(kind::HESSIANS) + (mode == 2 ? hessian_section : 1);
    w.needed = w.stacks_start + static_cast<long long>(EVAL_STACK_DEPTH) * nvar +
               EVAL_STACK_DEPTH * static_cast<long long>(w.hdim) * w.hdim;
    return w;
}

// A compiled model that passed the verifier, kept with a copy of the words
// it was verified from (the header and sections 1 to 14: everything of IWA
// but the cells, which evaluation writes).
struct Model {
    int words;                     // IWA(1..words) verified
    const int* image;              // their copy
    SECTION_OFFSETS sections;      // the section offsets from the header
    bool ok[3];                    // may run without checks in derivative mode 0, 1, 2
    const Instr* program;
    const FunctionDesc* functions; // functions[k] for record k = 1..IWA(9)
    // The model functions in the order of their outputs. plain[mode]: every
    // output's cell, slot (and for mode 1 and 2 its row, for mode 2 its
    // block) lies in its section and there are no more outputs than the
    // header counts, so that the entries need none of these tests per call.
    const OutputRun* runs;
    int nruns;
    bool plain[3];
    const int* ipool;   // the copy's integer pool, 1-based
    const int* members; // the copy's index-set members, 1-based

    // What the entries test and lay out at every call, worked out once
    // from the header: the counts N and M the caller must pass, the words
    // of IWA and WA a call needs, the gradient rows and Hessian blocks, and
    // the outputs one by one (nullptr when there are more than the store
    // holds: the entries then walk the runs).
    int nvar;
    long long noutputs;
    int ncells;             // max(1, IWA(15))
    int nrows, nblocks;     // IWA(12), IWA(13)
    long long liwa_needed;  // OFFS(15) + ncells
    WorkAreas areas[3];     // by derivative mode
    const OutputRef* outputs;
    int noutput_refs;

    int program_length;           // instructions of `program`
    // The values program lowered from `program` (lumek/values_runner.cpp),
    // or nullptr when the model uses what it does not cover.
    const ValuesProgram* values;
};

// The values program of a verified model whose outputs are listed and
// plain in values mode, lowered into the store of verifier slot `slot`
// (0 or 1); nullptr when the model uses an instruction the values runner
// does not cover (it then runs through run_in<0>).
const ValuesProgram* lower_values(const Model& m, int slot);
// The code of a values program that SYMFUN runs itself (a straight one),
// else nullptr.
const ValuesInstr* straight_code(const ValuesProgram* p);



// The verified form of the model in IWA, or nullptr when it cannot run
// without checks (malformed code, an expression deeper than the stacks, a
// model too large for the verifier's static store): the entries then run the
// checking EVAL. The model is verified when it is first evaluated; later
// calls compare IWA(1..words) with the verified copy, so that a model whose
// header, records, pools or code a caller has written since is verified
// afresh, never run unchecked.
const Model* verified_model(const int* IWA, int LIWA);

// The verified form of the model in IWA when it has one already (its words
// equal a verified copy), else nullptr; verifies nothing. Cheaper than
// verified_model: the copy's header stands for the caller's, so that its
// section offsets need not be worked out again. For a sealed IWA (see
// seal_model_store) whose copy was found equal at the current store
// version, the words are not compared again.
const Model* cached_model(const int* IWA, int LIWA);

// The store version: moved on by every routine of the model language that
// writes the words of a compiled model, and by every change of a seal
// (store_written, below).
inline unsigned long store_version = 0;

// The sections of the caller's arrays a run works on.
struct Context {
    double* rpool;  // real pool, 1-based
    double* xv;     // variables, 1-based
    double* fv;     // function values, 1-based
    double* gstore; // gradient store (row s, variable j at gstore[s-1 + (j-1)*ldg])
    double* hstore; // Hessian store
    int* cells;     // integer cells, 1-based (the caller's IWA)
    int N, ldg, ldh;
};

// SYMFUN's values-only call on a found model (see found_model) as an
// integrator repeats it: the work arrays, counts and lengths of the last
// call that passed every test of the entries on the verified header, and
// the sections worked out for them. A call with the same arguments on the
// same model at the same store version needs neither again.
struct ValuesCall {
    double* WA = nullptr; // nullptr: none made yet
    int N = 0, M = 0, LWA = 0, LIWA = 0;
    Context context{};
    double* xv = nullptr;          // WA's variables, 0-based
    const double* fvals = nullptr; // WA's value slots, 1-based
    int* cells = nullptr;          // IWA's cells, 0-based
    const ValuesProgram* program = nullptr; // the model's values program, if lowered
    const ValuesInstr* straight = nullptr;  // its code if SYMFUN runs it itself (straight_code)
};

// SYMFUN (lumek/values_runner.cpp) runs the values program of the values
// call made last on the model found for a sealed array when it is repeated:
// X copied into the model's variables, every active output run and copied
// into FVAL, in one run of the program. Every other call it passes on to
// symfun_general (lumek/entries.cpp).
void symfun_general(const double* X, int N, double* FVAL, int M, const bool* ACTIVE, double* WA, int LWA, int* IWA,
                    int LIWA, const int* IVLIST, int NVLIST, int& IERR);

// The last verified model found for a sealed array, with the version at
// which its words equalled the copy: while the version stands, the next
// call on the same array takes it without a search (cached_model keeps it).
// Whoever replaces it (another array's model found, its slot given to
// another model) drops the values call made on it with it.
struct FoundModel {
    const int* owner = nullptr;
    const Model* model = nullptr;
    unsigned long version = 0;
    ValuesCall values{};
};
inline FoundModel last_found;

// The store written: the version moves on, and the values call made last
// loses its program (both forms), so that SYMFUN's repeated call need not
// compare the version (the general path finds the model again and installs
// a new call).
inline void store_written()
{
    ++store_version;
    last_found.values.program = nullptr;
    last_found.values.straight = nullptr;
}

// cached_model, first through the last model found.
inline const Model* found_model(const int* IWA, int LIWA)
{
    const FoundModel& f = last_found;
    if (f.owner == IWA && f.version == store_version && f.model->words <= LIWA) return f.model;
    return cached_model(IWA, LIWA);
}

// Whether derivative runs use the form of the runner for 256-bit vectors
// (on where the processor has them). Tests turn it off to compare the two.
bool& use_wide_vectors();
// Whether a run in derivative mode `mode` over `listed` variables takes
// that form: gradient runs on dense levels (a list that is not one run of
// consecutive variables, or use_sparse_gradients() off) over at least
// wide_vectors_from() variables, while use_wide_vectors() is on; where it
// does not gain, the plain form (sparse levels, shorter lists, Hessians).
bool wide_runner_for(int mode, bool sparse_levels, int listed);
// The shortest list that takes it (16). Tests lower it to 1 to compare the
// two forms on every model.
int& wide_vectors_from();

// Whether gradient runs over a run of consecutive listed variables keep
// their levels sparse (lumek/sparse_levels.hpp; on by default). Tests turn
// it off to compare them with the dense levels.
bool& use_sparse_gradients();

// Whether the entries use verified models at all (on by default). Tests
// turn it off to compare the checking EVAL with the verified runs. Turning
// it moves the store version on, so that no model found before is taken
// again without the tests of the entries (SYMFUN's repeated values call
// then need not read the switch).
inline bool verified_models_on = true;
struct VerifiedModelsSwitch {
    operator bool() const { return verified_models_on; }
    VerifiedModelsSwitch& operator=(bool on)
    {
        if (on != verified_models_on) {
            verified_models_on = on;
            store_written();
        }
        return *this;
    }
};
inline VerifiedModelsSwitch use_verified_models() { return {}; }

// Runs the code of function program index `entry` in derivative mode 0, 1
// or 2 (the mode a run of EVAL would use) and returns 0 or an error code.
int run(const Model& m, int entry, int mode, const Context& cx, const machine::Levels& lv);
// The same in the mode Mode.
template <int Mode>
int run_in(const Model& m, int entry, const Context& cx, const machine::Levels& lv);

} // namespace tarvona::verified
