// Every opcode of the compiled code, every standard function and every
// external function through each table that must know it. The lists of
// lumek/tokens.hpp (LUMEK_OPCODES, LUMEK_STANDARD_FUNCTIONS,
// LUMEK_EXTERNAL_FUNCTIONS) are the source: an entry added there and missed
// by a table fails here with the table's name, where it would otherwise only
// run one level down, slower and without a word:
//  - instruction_length: the words of every opcode, held to those EVAL
//    steps over by counts of its own, and 0 for every other word;
//  - the verifier (Verifier::instruction) and the decoder (Decoder::single):
//    a model that uses the opcode runs verified;
//  - the values lowering (stack_effect, successors, Lowerer::lower): it gets
//    a values program, and the straight list (VALUES_STRAIGHT_OPS) takes
//    what SYMFUN runs itself;
//  - the lexer's names, machine::standard_function and its errors (each one
//    the point caused), the handlers of VALUES_STD, external_arguments.
// Each model also runs through every entry and must give EVAL's results bit
// for bit. docs/notes/architecture.md ("Adding an instruction to the model
// language") lists what an addition touches.
#include "model_support.hpp"

#include "lumek/machine.hpp"
#include "lumek/verified.hpp"
#include "tests/lumek/eval_model_builder.hpp"
#include "tests/lumek/host_services.hpp"

#include <optional>
#include <set>

using namespace tarvona;
using namespace tarvona::testing;
using tarvona::testing_model::EvalModel;

namespace {

std::string opcode_name(int number)
{
    for (const Opcode& o : opcodes)
        if (o.number == number) return std::string("op::") + o.name;
    return "the word " + std::to_string(number);
}

std::string verified_name(int number)
{
    return number >= 0 && number < verified::OP_COUNT ? std::string("verified::") + verified::op_names[number]
                                                      : "the internal opcode " + std::to_string(number);
}

// Why the last verification or lowering refused its model.
std::string refusal(bool lowering)
{
    const verified::UnknownInstruction& u = verified::last_unknown;
    if (u.table == nullptr) return "refused for an operand (no table lacked an instruction)";
    return std::string(u.table) + " has no case for " + (lowering ? verified_name(u.opcode) : opcode_name(u.opcode));
}

// The opcodes of a model's code, stepped through by their lengths; false
// when a word where an instruction starts has none.
bool code_opcodes(const std::vector<int>& iwa, std::set<int>& used)
{
    SECTION_OFFSETS o;
    if (!compute_section_offsets(iwa.data(), o)) return false;
    const int n = iwa[kind::CODE - 1];
    for (int p = 1; p <= n;) {
        const int opcode = iwa[static_cast<std::size_t>(o(kind::CODE) + p - 1)];
        if (instruction_length(opcode) == 0) return false;
        used.insert(opcode);
        p += instruction_length(opcode);
    }
    return true;
}

// Whether the model's code has the instruction opcode with the operand k.
bool calls(const std::vector<int>& iwa, int opcode, int k)
{
    SECTION_OFFSETS o;
    if (!compute_section_offsets(iwa.data(), o)) return false;
    const int* code = iwa.data() + o(kind::CODE); // code[p - 1] is word p
    for (int p = 1; p < iwa[kind::CODE - 1] && instruction_length(code[p - 1]) > 0; p += instruction_length(code[p - 1]))
        if (code[p - 1] == opcode && code[p] == k) return true;
    return false;
}

// One entry on copies of the model's arrays, every variable listed and every
// output active: the outputs, the error code, the model's pools, variables
// and values, and its cells.
struct Outcome {
    int ierr = -99;
    std::vector<double> out, reals;
    std::vector<int> cells;
};

Outcome run_copy(std::vector<int> iwa, std::vector<double> wa, int entry, const std::vector<double>& x, bool verified)
{
    const int N = static_cast<int>(x.size());
    const int M = std::max(1, iwa[kind::F - 1] - iwa[kind::FUNCTIONS - 1] + iwa[kind::MODEL_FUNCTIONS - 1]);
    std::vector<int> list;
    for (int i = 1; i <= N; ++i) list.push_back(i);
    std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(M)]);
    std::fill(active.get(), active.get() + M, true);
    Outcome r;
    r.out.assign(static_cast<std::size_t>(M) * (1 + N + N * N), -77.0);
    double* f = r.out.data();
    double* g = f + M;
    double* h = g + static_cast<std::size_t>(M) * N;
    const int LWA = static_cast<int>(wa.size()), LIWA = static_cast<int>(iwa.size());
    {
        const VerifiedRunner runner(verified);
        if (entry == 0)
            SYMFUN(x.data(), N, f, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N, r.ierr);
        else if (entry == 1)
            SYMGRA(x.data(), N, f, M, g, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N, r.ierr);
        else
            SYMHES(x.data(), N, f, M, g, h, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N,
                   r.ierr);
    }
    SECTION_OFFSETS o;
    compute_section_offsets(iwa.data(), o);
    r.reals.assign(wa.begin(), wa.begin() + o(kind::GRADIENTS));
    r.cells.assign(iwa.begin() + o(kind::CELLS), iwa.begin() + o(kind::CELLS) + iwa[kind::CELLS - 1]);
    return r;
}

// Every entry at every point: the quick path gives what EVAL gives.
void expect_evals_results(const std::vector<int>& iwa, const std::vector<double>& wa, int modes,
                          const std::vector<std::vector<double>>& points, const std::string& what)
{
    for (int entry = 0; entry <= modes; ++entry)
        for (const std::vector<double>& x : points) {
            const Outcome fast = run_copy(iwa, wa, entry, x, true), checked = run_copy(iwa, wa, entry, x, false);
            const std::string at = what + ", entry " + std::to_string(entry) + " at x(1) = " + std::to_string(x[0]);
            EXPECT_EQ(fast.ierr, checked.ierr) << at;
            EXPECT_TRUE(same_bits(fast.out, checked.out)) << at << ": outputs differ from EVAL's";
            EXPECT_TRUE(same_bits(fast.reals, checked.reals)) << at << ": the model's reals differ from EVAL's";
            EXPECT_EQ(fast.cells, checked.cells) << at;
        }
}

// ---------------------------------------------------------------------------
// Hand-written code: one model function F over the variables X(1..3) and Y,
// with one object of every kind an operand names.

struct Env {
    int x, y, s, c, r, zero, one, i1, i2, i3, rd0, rd1, rd2, id0, id1, id2, lin, con, spl, f, g, aux, idx;
    int start; // code position of F's first word
    int at(int k) const { return start + k; }
};

using Code = std::vector<int>;

struct Row {
    const char* what;
    Code (*body)(const Env&, int arg); // F's code (then its store and end unless `stores`)
    int arg = 0;                       // an opcode or a relation the body puts in
    bool indexed = false;              // the model has an indexed function G over S (its cell C)
    bool stores = false;
    bool verified = true; // runs verified
    bool lowered = true;  // gets a values program
    bool straight = false; // SYMFUN runs it itself
};

#define BODY(...) []([[maybe_unused]] const Env& e, [[maybe_unused]] int a) -> Code { return {__VA_ARGS__}; }

std::vector<Row> rows()
{
    using namespace op;
    std::vector<Row> r = {
        {"the end after a marker", BODY(PUSH_VAR, e.y, STORE, e.f, ENDIF_MARK), 0, false, true, true, true, true},
        {"markers", BODY(IF_MARK, PUSH_VAR, e.y, ENDIF_MARK), 0, false, false, true, true, true},
        // Index arithmetic.
        {"X(1 + 1)", BODY(IPUSH_INUM, e.i1, IPUSH_INUM, e.i1, IADD, PUSH_VAR, e.x)},
        {"X(3 - 1)", BODY(IPUSH_INUM, e.i3, IPUSH_INUM, e.i1, ISUB, PUSH_VAR, e.x)},
        {"X(1*2)", BODY(IPUSH_INUM, e.i1, IPUSH_INUM, e.i2, IMUL, PUSH_VAR, e.x)},
        {"X(3/2)", BODY(IPUSH_INUM, e.i3, IPUSH_INUM, e.i2, IDIV, PUSH_VAR, e.x)},
        {"X(-(-1))", BODY(IPUSH_INUM, e.i1, INEG, INEG, PUSH_VAR, e.x)},
        {"SUM(X(C*1), C IN S)", BODY(SUM, e.c, e.s, IPUSH_CELL, e.c, IPUSH_INUM, e.i1, IMUL, PUSH_VAR, e.x, END_SUM)},
        {"an index function as index", BODY(PUSH_INUM, e.i2, STORE, e.idx, IPUSH_FUNC, e.idx, PUSH_VAR, e.x)},
        // Real arithmetic.
        {"Y**0.75", BODY(PUSH_VAR, e.y, PUSH_RNUM, e.r, POW)},
        {"(Y + Y)**2", BODY(PUSH_VAR, e.y, PUSH_VAR, e.y, ADD, IPOW, 2), 0, false, false, true, true, true},
        {"(Y + Y)**3", BODY(PUSH_VAR, e.y, PUSH_VAR, e.y, ADD, IPOW, 3)},
        {"Y**2", BODY(PUSH_VAR, e.y, IPOW, 2), 0, false, false, true, true, true},
        {"Y**(-3)", BODY(PUSH_VAR, e.y, IPOW, -3)},
        {"-(Y + Y)", BODY(PUSH_VAR, e.y, PUSH_VAR, e.y, ADD, NEG), 0, false, false, true, true, true},
        {"a pooled real", BODY(PUSH_RNUM, e.r), 0, false, false, true, true, true},
        {"an integer literal", BODY(PUSH_INUM, e.i2), 0, false, false, true, true, true},
        {"a loop's index", BODY(SUM, e.c, e.s, PUSH_CELL, e.c, END_SUM)},
        // Operands.
        {"a real constant", BODY(PUSH_REAL, e.rd0), 0, false, false, true, true, true},
        {"a real vector's element", BODY(IPUSH_INUM, e.i2, PUSH_REAL, e.rd1)},
        {"a real matrix's element", BODY(IPUSH_INUM, e.i2, IPUSH_INUM, e.i2, PUSH_REAL, e.rd2)},
        {"a real vector in a loop", BODY(SUM, e.c, e.s, IPUSH_CELL, e.c, PUSH_REAL, e.rd1, END_SUM)},
        {"an integer constant", BODY(PUSH_INT, e.id0), 0, false, false, true, true, true},
        {"an integer vector's element", BODY(IPUSH_INUM, e.i3, PUSH_INT, e.id1)},
        {"an integer matrix's element", BODY(IPUSH_INUM, e.i1, IPUSH_INUM, e.i2, PUSH_INT, e.id2)},
        {"an integer vector in a loop", BODY(SUM, e.c, e.s, IPUSH_CELL, e.c, PUSH_INT, e.id1, END_SUM)},
        {"a variable", BODY(PUSH_VAR, e.y), 0, false, false, true, true, true},
        {"a vector variable's element", BODY(IPUSH_INUM, e.i3, PUSH_VAR, e.x)},
        {"an auxiliary value", BODY(PUSH_VAR, e.y, STORE, e.aux, PUSH_FUNC, e.aux), 0, false, false, true, true, true},
        {"a member of an indexed function", BODY(IPUSH_INUM, e.i2, PUSH_FUNC, e.g), 0, true},
        {"an indexed function in a loop", BODY(SUM, e.c, e.s, IPUSH_CELL, e.c, PUSH_FUNC, e.g, END_SUM), 0, true},
        {"a store into an indexed function in a loop",
         BODY(SUM, e.c, e.s, PUSH_VAR, e.y, STORE, e.g, PUSH_RNUM, e.r, END_SUM), 0, true},
        // Functions.
        {"SIN(Y + Y)", BODY(PUSH_VAR, e.y, PUSH_VAR, e.y, ADD, STANDARD, stdfn::SIN)},
        {"EXP(Y)", BODY(PUSH_VAR, e.y, STANDARD, stdfn::EXP)},
        {"SIMPSN(1, 2)", BODY(IPUSH_INUM, e.i1, IPUSH_INUM, e.i2, EXTERN, extfn::SIMPSN), 0, false, false, true, false},
        {"CONINT", BODY(PUSH_VAR, e.y, CONINT, e.con, e.c)},
        {"LININT", BODY(PUSH_VAR, e.y, LININT, e.lin, e.c)},
        {"SPLINE", BODY(PUSH_VAR, e.y, SPLINE, e.spl, e.c)},
        // Control flow.
        {"a GOTO forward", BODY(GOTO, 77, e.at(7), PUSH_VAR, e.y, STORE, e.aux, CONTINUE, 77, PUSH_VAR, e.y)},
        {"a loop closed by a GOTO back",
         BODY(PUSH_RNUM, e.zero, STORE, e.aux, CONTINUE, 5, PUSH_FUNC, e.aux, PUSH_RNUM, e.one, ADD, STORE, e.aux,
              PUSH_FUNC, e.aux, PUSH_INUM, e.i3, RELOP, rel::LT, JUMP_IF_FALSE, e.at(24), GOTO, 5, e.at(4), PUSH_FUNC,
              e.aux)},
        // References the closing pass makes final: a compiled model never
        // keeps one. EVAL stops on the first two with error 27 and knows no
        // third (error 26): that one is refused on purpose.
        {"a store not made final", BODY(PUSH_VAR, e.y, PENDING_STORE, 1, PUSH_VAR, e.y)},
        {"a function value not made final", BODY(PENDING_FUNC, 1)},
        {"an index function not made final", BODY(PENDING_IFUNC, 1, PUSH_VAR, e.x), 0, false, false, false, false},
    };
    for (const int operation : {ADD, SUB, MUL, DIV}) {
        r.push_back({"Y op -Y", BODY(PUSH_VAR, e.y, PUSH_VAR, e.y, NEG, a), operation, false, false, true, true, true});
        r.push_back({"0.75 op Y", BODY(PUSH_RNUM, e.r, PUSH_VAR, e.y, a), operation, false, false, true, true, true});
        r.push_back({"Y op 0.75", BODY(PUSH_VAR, e.y, PUSH_RNUM, e.r, a), operation, false, false, true, true, true});
        r.push_back({"Y op 2", BODY(PUSH_VAR, e.y, PUSH_INUM, e.i2, a), operation, false, false, true, true, true});
    }
    for (const int loop : {SUM, PROD}) {
        r.push_back({"a loop over Y", BODY(a, e.c, e.s, PUSH_VAR, e.y, a == SUM ? END_SUM : END_PROD), loop});
        r.push_back({"a loop in a loop",
                     BODY(a, e.c, e.s, a, e.c, e.s, PUSH_CELL, e.c, a == SUM ? END_SUM : END_PROD,
                          a == SUM ? END_SUM : END_PROD),
                     loop});
        r.push_back({"a loop over X(C)", BODY(a, e.c, e.s, IPUSH_CELL, e.c, PUSH_VAR, e.x, a == SUM ? END_SUM : END_PROD),
                     loop});
        r.push_back({"a loop over X(C - 1)",
                     BODY(a, e.c, e.s, IPUSH_CELL, e.c, IPUSH_INUM, e.i1, ISUB, PUSH_VAR, e.x,
                          a == SUM ? END_SUM : END_PROD),
                     loop});
        r.push_back({"a loop over X(C)**2",
                     BODY(a, e.c, e.s, IPUSH_CELL, e.c, PUSH_VAR, e.x, IPOW, 2, a == SUM ? END_SUM : END_PROD), loop});
        r.push_back({"a loop over X(C)**3",
                     BODY(a, e.c, e.s, IPUSH_CELL, e.c, PUSH_VAR, e.x, IPOW, 3, a == SUM ? END_SUM : END_PROD), loop});
        r.push_back({"a loop over COS(X(C))",
                     BODY(a, e.c, e.s, IPUSH_CELL, e.c, PUSH_VAR, e.x, STANDARD, stdfn::COS,
                          a == SUM ? END_SUM : END_PROD),
                     loop});
    }
    // A conditional value (IF (Y rel 0.75) THEN Y ELSE 0.75) in each relation,
    // and conditions joined by .AND. and .OR. under .NOT.
    for (int relation = rel::EQ; relation <= rel::GE; ++relation)
        r.push_back({"a conditional value",
                     BODY(PUSH_VAR, e.y, PUSH_RNUM, e.r, RELOP, a, JUMP_IF_FALSE, e.at(12), PUSH_VAR, e.y, JUMP, e.at(14),
                          PUSH_RNUM, e.r),
                     relation});
    for (const int join : {AND, OR})
        r.push_back({"a condition of two relations",
                     BODY(PUSH_VAR, e.y, PUSH_RNUM, e.r, RELOP, rel::LT, PUSH_VAR, e.y, PUSH_RNUM, e.zero, RELOP, rel::GE,
                          a, NOT, JUMP_IF_FALSE, e.at(20), PUSH_VAR, e.y, JUMP, e.at(22), PUSH_RNUM, e.r),
                     join});
    return r;
}
#undef BODY

// The row's model, built from scratch.
EvalModel model_of(const Row& row)
{
    EvalModel m(2, 4000, 4000);
    Env e{};
    e.x = m.vector_var(3);
    e.y = m.scalar_var();
    e.s = m.range_set(1, 3);
    e.c = m.cell(); // one cell: a model with one takes SYMFUN's own runner
    e.r = m.real(0.75);
    e.zero = m.real(0.0);
    e.one = m.real(1.0);
    e.i1 = m.integer(1);
    e.i2 = m.integer(2);
    e.i3 = m.integer(3);
    e.rd0 = m.real_data(0, 0, 0, {3.5});
    e.rd1 = m.real_data(1, 3, 0, {1.5, -2.0, 0.25});
    e.rd2 = m.real_data(2, 2, 2, {1.0, 2.0, 3.0, 4.0});
    e.id0 = m.int_data(0, 0, 0, {7});
    e.id1 = m.int_data(1, 3, 0, {2, 1, 3});
    e.id2 = m.int_data(2, 2, 2, {5, 6, 7, 8});
    e.lin = m.table({0.0, 1.0, 1.0, 3.0, 2.0, 2.0});
    e.con = m.table({-1.0, 4.0, 0.5, -4.0});
    e.spl = m.spline({{0.0, 1.0}, {1.0, 2.0}, {2.0, 0.0}, {3.0, 1.0}});
    e.f = m.model_function();
    if (row.indexed) e.g = m.indexed_function(e.s, e.c);
    e.aux = m.auxiliary(-1);
    e.idx = m.auxiliary(-2);
    e.start = m.next_code();
    m.define(e.f, row.body(e, row.arg), !row.stores);
    if (row.indexed) m.define(e.g, {op::PUSH_VAR, e.y});
    m.finish();
    return m;
}

// What F runs at: X(1..3) and Y, with points where a domain, an index or a
// division fails.
const std::vector<std::vector<double>> kPoints = {{0.5, -1.25, 2.0, 0.75}, {1.0, 0.0, -2.0, -0.5}, {2.0, 3.0, 0.5, 0.0}};

// ---------------------------------------------------------------------------
// The words of each opcode as EVAL has them: EVAL steps from one instruction
// to the next by counts of its own, not by instruction_length.

constexpr int kNext = -999999; // stands for the word after the instruction, a jump's target
constexpr int kLabel = 99999;  // a label; as a target it lies beyond the code

// What EVAL needs to run an opcode and go on to the next word: the code in
// front of it that fills its stacks, and its operands as EVAL reads them.
struct Probe {
    Code before, operands;
};

std::optional<Probe> probe(const Env& e, int opcode)
{
    using namespace op;
    const Code real = {PUSH_RNUM, e.r}, two_reals = {PUSH_RNUM, e.r, PUSH_RNUM, e.r};
    switch (opcode) {
    case IADD:
    case ISUB:
    case IMUL:
    case IDIV: return Probe{{IPUSH_INUM, e.i2, IPUSH_INUM, e.i1}, {}};
    case INEG:
    case NOT: return Probe{{IPUSH_INUM, e.i1}, {}};
    case AND:
    case OR: return Probe{{IPUSH_INUM, e.i1, IPUSH_INUM, e.i1}, {}};
    case IPUSH_INUM: return Probe{{}, {e.i1}};
    case IPUSH_CELL: return Probe{{}, {e.c}};
    case IPUSH_FUNC: return Probe{{PUSH_INUM, e.i2, STORE, e.idx}, {e.idx}};
    case ADD:
    case SUB:
    case MUL:
    case DIV:
    case POW: return Probe{two_reals, {}};
    case NEG: return Probe{real, {}};
    case IPOW: return Probe{real, {2}};
    case PUSH_RNUM: return Probe{{}, {e.r}};
    case PUSH_INUM: return Probe{{}, {e.i1}};
    case PUSH_CELL: return Probe{{}, {e.c}};
    case PUSH_REAL: return Probe{{}, {e.rd0}};
    case PUSH_INT: return Probe{{}, {e.id0}};
    case PUSH_VAR: return Probe{{}, {e.y}};
    case PUSH_FUNC: return Probe{{}, {e.aux}};
    case STANDARD: return Probe{real, {stdfn::SIN}};
    case EXTERN: return Probe{{IPUSH_INUM, e.i1, IPUSH_INUM, e.i2}, {extfn::SIMPSN}};
    case SUM:
    case PROD: return Probe{{}, {e.c, e.s}};
    case END_SUM: return Probe{{SUM, e.c, e.s, PUSH_RNUM, e.r}, {}};
    case END_PROD: return Probe{{PROD, e.c, e.s, PUSH_RNUM, e.r}, {}};
    case IF_MARK:
    case ENDIF_MARK: return Probe{{}, {}};
    case RELOP: return Probe{two_reals, {rel::LT}};
    // A condition that holds: the conditional jump steps over its words.
    case JUMP_IF_FALSE: return Probe{{PUSH_RNUM, e.r, PUSH_RNUM, e.r, RELOP, rel::EQ}, {kNext}};
    case JUMP: return Probe{{}, {kNext}};
    case GOTO: return Probe{{}, {kLabel, kNext}};
    case CONTINUE: return Probe{{}, {kLabel}};
    case STORE: return Probe{real, {e.aux}};
    case CONINT: return Probe{real, {e.con, e.c}};
    case LININT: return Probe{real, {e.lin, e.c}};
    case SPLINE: return Probe{real, {e.spl, e.c}};
    default: return std::nullopt;
    }
}

// The probe's code: the words in front, the opcode and as many operand words
// as instruction_length gives it, the operands at their end (zeros in front
// of them, or the first ones left out), then the end and words that are no
// opcode. EVAL reaches that end only over exactly the listed words: a step
// short lands on an operand or a zero, a step long on a zero, and a jump
// that takes its target from the wrong word finds a zero, the end or the
// label, none of them a place in the code.
Code probe_code(const Env& e, int opcode)
{
    const Probe pr = *probe(e, opcode);
    Code code = pr.before;
    const int words = instruction_length(opcode), given = static_cast<int>(pr.operands.size());
    const int next = e.start + static_cast<int>(code.size()) + words;
    code.push_back(opcode);
    for (int i = given; i < words - 1; ++i) code.push_back(0);
    for (int i = std::max(0, given - (words - 1)); i < given; ++i) {
        const int w = pr.operands[static_cast<std::size_t>(i)] == kNext ? next : pr.operands[static_cast<std::size_t>(i)];
        EXPECT_EQ(instruction_length(w), 0) << opcode_name(opcode) << ": its operand " << w
                                            << " is an opcode, where a step onto it would go on";
        code.push_back(w);
    }
    code.insert(code.end(), {op::END_OF_CODE, 0, 0, 0});
    return code;
}

TEST(InstructionTables, EveryOpcodeHasItsWordsAndNoOtherWordHasAny)
{
    std::set<int> numbers;
    std::set<std::string> names;
    for (const Opcode& o : opcodes) {
        EXPECT_TRUE(numbers.insert(o.number).second) << o.name << ": its number is another's";
        EXPECT_TRUE(names.insert(o.name).second) << o.name << " is listed twice";
        EXPECT_TRUE(o.words >= 1 && o.words <= 3) << o.name;
        if (o.number == op::END_OF_CODE) continue; // EVAL stops there: below
        if (o.number == op::PENDING_STORE || o.number == op::PENDING_FUNC || o.number == op::PENDING_IFUNC) {
            // EVAL never runs one; the closing pass makes it final in place.
            EXPECT_EQ(o.words, instruction_length(-o.number)) << o.name << " has other words than its final form";
            continue;
        }
        if (!probe(Env{}, o.number)) {
            ADD_FAILURE() << "op::" << o.name << " has no probe: add to probe() what EVAL needs to run it";
            continue;
        }
        const Row row{o.name, [](const Env& e, int a) { return probe_code(e, a); }, o.number, false, true};
        const EvalModel m = model_of(row);
        const Outcome r = run_copy(m.iwa, m.wa, 0, kPoints[0], false);
        EXPECT_EQ(r.ierr, 0) << "op::" << o.name << ": EVAL does not step over its " << o.words << " listed words";
    }
    {
        // The compiler ends a function's code with END_OF_CODE and emits
        // nothing after the last one: the code is whole instructions to its
        // last word.
        TempDir dir;
        Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X") + header("END"), 2);
        ASSERT_EQ(m.IERR, 0);
        SECTION_OFFSETS so;
        ASSERT_TRUE(compute_section_offsets(m.iwa.data(), so));
        const int* code = m.iwa.data() + so(kind::CODE) - 1; // code[p] is word p
        const int n = m.H(kind::CODE);
        int p = 1, last = 0;
        for (; p <= n && instruction_length(code[p]) > 0; p += instruction_length(code[p])) last = code[p];
        EXPECT_EQ(last, op::END_OF_CODE);
        EXPECT_EQ(p, n + 1) << "the compiled code does not end where its last instruction does";
    }
    // Every other word, among them the placeholders of the compiler and
    // the labels and targets of the operands, has none.
    for (int w = -1000; w <= 1000; ++w)
        if (!numbers.count(w)) {
            EXPECT_EQ(instruction_length(w), 0) << w;
        }
}

TEST(InstructionTables, EveryOpcodeRunsThroughEveryTableThatMustKnowIt)
{
    std::set<int> used, made;
    for (const Row& row : rows()) {
        EvalModel m = model_of(row);
        std::string what = row.what;
        if (row.arg != 0)
            what += instruction_length(row.arg) > 0 ? ", " + opcode_name(row.arg) : ", relation " + std::to_string(row.arg);
        ASSERT_TRUE(code_opcodes(m.iwa, used)) << what << ": instruction_length cannot step through its code";
        verified::last_unknown = {};
        const verified::Model* vm = verified::verified_model(m.IWA(), m.LIWA);
        if (!row.verified) {
            EXPECT_EQ(vm, nullptr) << what << ": verified, but EVAL knows no such instruction";
            EXPECT_EQ(verified::last_unknown.table, nullptr) << what << ": " << refusal(false);
        } else if (vm == nullptr) {
            ADD_FAILURE() << what << ": not verified: " << refusal(false);
        } else {
            for (int i = 0; i < vm->program_length; ++i) made.insert(vm->program[i].op);
            EXPECT_EQ(vm->values != nullptr, row.lowered)
                << what << (row.lowered ? ": no values program: " + refusal(true) : ": lowered, but it should not be");
            EXPECT_EQ(verified::straight_code(vm->values) != nullptr, row.straight)
                << what << (row.straight ? ": SYMFUN does not run it itself: an instruction it uses is not in the "
                                           "straight list (VALUES_STRAIGHT_OPS in lumek/values_runner.cpp)"
                                         : ": SYMFUN runs it itself");
        }
        expect_evals_results(m.iwa, m.wa, 2, kPoints, what);
    }
    for (const Opcode& o : opcodes)
        EXPECT_TRUE(used.count(o.number)) << "no row of this test uses op::" << o.name
                                          << ": add one that runs it (and see what it must be taught)";
    for (int k = 0; k < verified::OP_COUNT; ++k)
        EXPECT_TRUE(made.count(k)) << "no row of this test makes " << verified_name(k)
                                   << ": add one, so that the values lowering's tables are walked for it";
}

TEST(InstructionTables, EveryStandardAndExternalFunctionIsKnownByNameNumberAndRunner)
{
    const std::vector<std::vector<double>> points = {{0.5}, {1.5}, {-0.5}, {1.0}};
    for (int fn = 1; fn <= stdfn::count; ++fn) {
        const std::string name = stdfn::names[fn];
        // The machine computes it (a domain error is an answer too, but not
        // at every one of these points), and each of its errors is one the
        // point caused: a fit abandons such a trial point instead of stopping.
        bool some_value = false;
        for (int mode = 0; mode <= 2; ++mode)
            for (const double x : {-2.0, -1.0, 0.0, 0.5, 1.0, 1.5, 2.0}) {
                double f, d1, d2;
                const int e = machine::standard_function(fn, mode, x, f, d1, d2);
                EXPECT_NE(e, machine::unknown_opcode) << "machine::standard_function has no case for " << name;
                EXPECT_TRUE(e == 0 || evaluation_error_of_the_point(e))
                    << name << "(" << x << ") in mode " << mode << " gives error " << e
                    << ", which evaluation_error_of_the_point (lumek/lumek.hpp) does not count";
                some_value = some_value || e == 0;
            }
        EXPECT_TRUE(some_value) << name << " has a value nowhere";
        for (const std::string& word : {name, "D" + name}) {
            TempDir dir;
            Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = " + word + "(X) + 2*" + word + "(X)") +
                        header("END"),
                    2);
            ASSERT_EQ(m.IERR, 0) << word << ": the lexer's table or the grammar does not take it";
            EXPECT_TRUE(calls(m.iwa, op::STANDARD, fn)) << word << ": the lexer does not give it the number " << fn;
            verified::last_unknown = {};
            const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
            ASSERT_NE(vm, nullptr) << word << ": " << refusal(false);
            EXPECT_NE(vm->values, nullptr) << word << ": " << refusal(true);
            expect_evals_results(m.iwa, m.wa, 2, points, word);
        }
    }
    for (int k = 1; k <= extfn::count; ++k) {
        const std::string name = extfn::names[k];
        std::string call = name + "(";
        for (int i = 1; i <= machine::external_arguments[k]; ++i) call += (i > 1 ? ", " : "") + std::to_string(i);
        call += ")";
        TempDir dir;
        Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X*" + call) + header("END"), 2);
        ASSERT_EQ(m.IERR, 0) << call << ": the lexer's table, the grammar or external_arguments does not take it";
        EXPECT_TRUE(calls(m.iwa, op::EXTERN, k)) << call << ": the lexer does not give it the number " << k;
        EXPECT_TRUE(calls_external(k, m.iwa.data(), m.LIWAU)) << call;
        const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
        ASSERT_NE(vm, nullptr) << call << ": " << refusal(false);
        // A host routine could start an evaluation of its own: never lowered.
        EXPECT_EQ(vm->values, nullptr) << call;
        expect_evals_results(m.iwa, m.wa, 2, points, call);
    }
}

} // namespace
