// Verified models: the evaluation entries run a model that passed the
// verifier without operand checks, and must give exactly what the checking
// EVAL gives (values, derivatives, error codes and everything they leave in
// the model), for every model of the tree and for many generated ones. A
// model that fails the verifier, or that a caller changed after it was
// verified, runs through EVAL.
#include "model_support.hpp"

#include "lumek/verified.hpp"
#include "tests/lumek/eval_model_builder.hpp"
#include "tests/lumek/host_services.hpp"

#include <cstring>
#include <map>
#include <random>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// What an entry call gives and leaves behind.
struct Outcome {
    int ierr = -99;
    std::vector<double> out; // FVAL, DFVAL, DDFVAL
    std::vector<double> wa;  // the real sections (6, 8, 11, 12, 13 for SYMHES)
    std::vector<int> cells;
};

struct Call {
    int entry = 0; // 0 SYMFUN, 1 SYMGRA, 2 SYMHES
    std::vector<double> x;
    std::vector<int> list;
    std::vector<bool> active;
};

// Runs one entry on copies of the model's arrays, through the verified
// runner or through EVAL.
Outcome run_on_copy(const std::vector<int>& iwa0, const std::vector<double>& wa0, const Call& c, bool verified)
{
    std::vector<int> iwa = iwa0;
    std::vector<double> wa = wa0;
    const int N = iwa[kind::X - 1];
    const int M = iwa[kind::F - 1] - iwa[kind::FUNCTIONS - 1] + iwa[kind::MODEL_FUNCTIONS - 1];
    const int MM = M > 0 ? M : 1;
    Outcome o;
    o.out.assign(static_cast<std::size_t>(MM + MM * N + MM * N * N), -77.0);
    std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(MM)]);
    for (int i = 0; i < MM; ++i) active[i] = c.active.empty() || c.active[static_cast<std::size_t>(i)];
    double* f = o.out.data();
    double* g = f + MM;
    double* h = g + MM * N;
    const int LWA = static_cast<int>(wa.size()), LIWA = static_cast<int>(iwa.size());
    const int nl = static_cast<int>(c.list.size());
    verified::use_verified_models() = verified;
    if (c.entry == 0)
        SYMFUN(c.x.data(), N, f, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl, o.ierr);
    else if (c.entry == 1)
        SYMGRA(c.x.data(), N, f, M, g, MM, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl, o.ierr);
    else
        SYMHES(c.x.data(), N, f, M, g, h, MM, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl,
               o.ierr);
    verified::use_verified_models() = true;
    // The model's real sections, not the evaluator's work areas behind them
    // (for SYMFUN and SYMGRA they begin inside the Hessian section).
    SECTION_OFFSETS offs;
    section_offsets(iwa.data(), offs);
    const long long reals = offs(kind::HESSIANS) + (c.entry == 2 ? static_cast<long long>(N) * N * iwa[kind::HESSIANS - 1] : 1);
    o.wa.assign(wa.begin(), wa.begin() + std::min<long long>(reals, LWA));
    o.cells.assign(iwa.begin() + offs(kind::CELLS), iwa.begin() + offs(kind::CELLS) + iwa[kind::CELLS - 1]);
    return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

// The verified run and EVAL agree bit for bit; the error code of the run.
int expect_same(const std::vector<int>& iwa, const std::vector<double>& wa, const Call& c, const std::string& what)
{
    const Outcome fast = run_on_copy(iwa, wa, c, true), checked = run_on_copy(iwa, wa, c, false);
    EXPECT_EQ(fast.ierr, checked.ierr) << what;
    EXPECT_TRUE(same_bits(fast.out, checked.out)) << what << ": outputs differ";
    if (!same_bits(fast.wa, checked.wa)) {
        std::size_t i = 0;
        while (i < fast.wa.size() && std::memcmp(&fast.wa[i], &checked.wa[i], sizeof(double)) == 0) ++i;
        ADD_FAILURE() << what << ": model sections differ from WA(" << i + 1 << "): " << fast.wa[i] << " against "
                      << checked.wa[i] << " (ierr " << fast.ierr << ")";
    }
    EXPECT_EQ(fast.cells, checked.cells) << what;
    return fast.ierr;
}

bool verified_for(const std::vector<int>& iwa, int mode)
{
    const verified::Model* m = verified::verified_model(iwa.data(), static_cast<int>(iwa.size()));
    return m != nullptr && m->ok[mode];
}

// Calls of every entry up to `mode`: all variables listed, a list out of
// order with gaps, and some outputs inactive.
std::vector<Call> calls_for(int N, int M, int mode, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-1.5, 2.5);
    std::vector<Call> calls;
    for (int entry = 0; entry <= mode; ++entry)
        for (int variant = 0; variant < 3; ++variant) {
            Call c;
            c.entry = entry;
            for (int i = 0; i < N; ++i) c.x.push_back(u(rng));
            if (variant == 1) {
                for (int i = N; i >= 1; i -= 2) c.list.push_back(i);
            } else {
                for (int i = 1; i <= N; ++i) c.list.push_back(i);
            }
            if (variant == 2)
                for (int i = 0; i < M; ++i) c.active.push_back(i % 3 != 1);
            calls.push_back(c);
        }
    return calls;
}

TEST(Verifier, EveryModelOfTheTreeRunsVerifiedWithEvalsResults)
{
    std::mt19937 rng(20261214);
    for (const fs::path& file : model_corpus())
        for (int mode = 0; mode <= 2; ++mode) {
            TempDir dir;
            Model m(slurp(file), mode, 40000, 40000);
            ASSERT_EQ(m.IERR, 0) << file << " line " << m.ILINE;
            EXPECT_TRUE(verified_for(m.iwa, mode)) << file << " mode " << mode;
            for (const Call& c : calls_for(m.NVAR, m.NFMOD, mode, rng))
                expect_same(m.iwa, m.wa, c, file.filename().string() + " entry " + std::to_string(c.entry));
        }
}

// ---------------------------------------------------------------------------
// Generated models: FUNCTION blocks of random expressions and statements over
// the constructs of the language, compiled and run both ways.

struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::vector<std::string> bound;  // index variables of the enclosing SUMs
    std::vector<std::string> values; // auxiliary values and functions assigned so far

    std::string index_expr()
    {
        if (bound.empty()) return std::to_string(1 + pick(4));
        const std::string& k = bound[static_cast<std::size_t>(pick(static_cast<int>(bound.size())))];
        switch (pick(4)) {
        case 0: return k + "+1";
        case 1: return k + "-1";
        default: return k;
        }
    }
    std::string leaf()
    {
        switch (pick(12)) {
        case 0: return "X1";
        case 1: return "X2";
        case 2: return "X3";
        case 3: return "C";
        case 4: return "2.5";
        case 5: return std::to_string(pick(4));
        case 6: return "V(" + index_expr() + ")";
        case 7: return "W(" + index_expr() + ")";
        case 8: return "STEP(X1)";
        case 9: return "RAMP(X2)";
        case 10: return "G(X3)";
        default:
            if (values.empty()) return "X1";
            return values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))];
        }
    }
    std::string expr(int depth)
    {
        if (depth <= 0) return leaf();
        static const char* const ops[] = {" + ", " - ", "*", "/"};
        static const char* const fns[] = {"ABS", "SQRT", "EXP", "LOG", "SIN", "COS", "ATAN", "TANH", "SINH", "ASINH"};
        switch (pick(9)) {
        case 0:
        case 1:
        case 2: return "(" + expr(depth - 1) + ops[pick(4)] + expr(depth - 1) + ")";
        case 3: return "(-" + expr(depth - 1) + ")";
        case 4: return std::string(fns[pick(10)]) + "(" + expr(depth - 1) + ")";
        case 5: {
            static const char* const powers[] = {"**2", "**3", "**-1", "**0", "**1.5"};
            return "(" + expr(depth - 1) + ")" + powers[pick(5)];
        }
        case 6:
        case 7: {
            if (bound.size() >= 2) return leaf();
            const std::string k = bound.empty() ? "K" : "L";
            bound.push_back(k);
            const std::string body = expr(depth - 1);
            bound.pop_back();
            return std::string(pick(2) ? "SUM(" : "PROD(") + body + ", " + k + " IN S)";
        }
        default: return leaf();
        }
    }
    // A statement line's text, short enough for one line.
    std::string short_expr(int depth)
    {
        for (;;) {
            std::string e = expr(depth);
            if (e.size() <= 100) return e;
        }
    }

    std::string model(int nfunctions)
    {
        std::string t = header("SET OF INDICES") + stmt("S = 1..4") + header("REAL CONSTANT") + stmt("C = 1.5") +
                        stmt("W(I) = 0.5*I, I IN S") + header("CONINT STEP") + stmt("0.0 1.0") + stmt("1.0 2.0") +
                        header("LININT RAMP") + stmt("0.0 0.0") + stmt("1.0 10.0") + stmt("3.0 20.0") +
                        header("SPLINE G") + stmt("0.0 1.0") + stmt("1.0 2.0") + stmt("2.0 5.0") +
                        stmt("3.0 10.0") + stmt("4.0 17.0") + header("VARIABLE") + stmt("X1, X2, X3") +
                        stmt("V(I), I IN S");
        values.clear();
        for (int f = 1; f <= nfunctions; ++f) {
            const std::string name = "F" + std::to_string(f);
            const bool indexed = pick(3) == 0;
            if (indexed) {
                t += header("FUNCTION " + name + "(J), J IN S");
                bound = {"J"};
            } else {
                t += header("FUNCTION " + name);
                bound.clear();
            }
            const std::string aux = "A" + std::to_string(f);
            t += stmt(aux + " = " + short_expr(2));
            values.push_back(aux);
            if (pick(2) == 0) {
                t += stmt("IF (" + short_expr(1) + " .GT. " + short_expr(1) + ") THEN");
                t += stmt("  " + aux + " = " + short_expr(2));
                t += stmt("ELSE");
                t += stmt("  " + aux + " = " + short_expr(2));
                t += stmt("ENDIF");
            }
            if (pick(3) == 0) {
                t += stmt("IF (X1 .GT. " + short_expr(1) + ") THEN");
                t += stmt("  GOTO 20");
                t += stmt("ENDIF");
                t += stmt(aux + " = " + aux + " + " + short_expr(1));
                t += "   20 CONTINUE\n";
            }
            t += stmt((indexed ? name + "(J)" : name) + " = " + short_expr(3));
            if (!indexed) values.push_back(name);
        }
        bound.clear();
        return t + header("END");
    }
};

TEST(Verifier, GeneratedModelsRunVerifiedWithEvalsResults)
{
    Generator gen(4242);
    std::mt19937 rng(777);
    int compiled = 0;
    std::map<int, int> codes; // error codes of the runs
    for (int n = 0; n < 120; ++n) {
        TempDir dir;
        const std::string text = gen.model(1 + n % 4);
        Model m(text, 2, 40000, 40000);
        if (m.IERR != 0) continue; // a text the generator got wrong
        ++compiled;
        ASSERT_TRUE(verified_for(m.iwa, 2)) << text;
        for (const Call& c : calls_for(m.NVAR, m.NFMOD, 2, rng)) {
            ++codes[expect_same(m.iwa, m.wa, c,
                                "model " + std::to_string(n) + " entry " + std::to_string(c.entry) + "\n" + text)];
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(compiled, 110);
    // Both runs that end well and runs that end in errors were compared.
    EXPECT_GE(codes[0], 150);
    EXPECT_GE(codes[33] + codes[9] + codes[52] + codes[53] + codes[47], 40);
}

// ---------------------------------------------------------------------------
// Models the verifier refuses run through EVAL, which reports them as before.

using testing_model::EvalModel;

TEST(Verifier, MalformedCodeRunsThroughEval)
{
    struct Case {
        const char* what;
        std::vector<int> body; // the code of F, its store and end word added
        bool add_store;
        int ierr;
    };
    // Positions are 1-based code positions of F's body.
    const Case cases[] = {
        {"unknown opcode", {op::PUSH_VAR, 1, 999}, true, 26},
        {"value stack underflow", {op::ADD}, true, 26},
        {"pool position beyond the pool", {op::PUSH_RNUM, 99}, true, 26},
        {"jump beyond the code", {op::PUSH_VAR, 1, op::JUMP, 999}, true, 26},
        {"jump into an operand", {op::JUMP, 4, op::PUSH_VAR, 1}, true, 26},
        {"depths that disagree where paths meet",
         {op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::RELOP, rel::GT, op::JUMP_IF_FALSE, 11, op::PUSH_VAR, 1, op::PUSH_VAR,
          1},
         true, 0},
        {"eleven values waiting",
         {op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1,
          op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::PUSH_VAR, 1},
         true, 24},
        {"a loop end without its loop", {op::PUSH_VAR, 1, op::PUSH_VAR, 1, op::END_SUM}, true, 26},
    };
    for (const Case& c : cases) {
        EvalModel m(2);
        m.scalar_var();
        const int f = m.model_function();
        m.real(1.0);
        const int start = m.next_code();
        std::vector<int> body = c.body;
        for (std::size_t i = 0; i + 1 < body.size(); ++i)
            if ((body[i] == op::JUMP || body[i] == op::JUMP_IF_FALSE) && body[i + 1] < 900) body[i + 1] += start - 1;
        for (int w : body) m.code({w});
        if (c.add_store) m.code({op::STORE, f});
        m.code({op::END_OF_CODE});
        std::vector<int> rec;
        for (int i = 1; i <= 7; ++i) rec.push_back(m.field(kind::FUNCTIONS, f, i));
        rec[5] = start;
        m.put(kind::FUNCTIONS, rec, f);
        m.finish();
        EXPECT_FALSE(verified_for(m.iwa, 0)) << c.what;
        for (int entry = 0; entry <= 2; ++entry) {
            Call call;
            call.entry = entry;
            call.x = {0.5};
            call.list = {1};
            expect_same(m.iwa, m.wa, call, c.what);
            EXPECT_EQ(run_on_copy(m.iwa, m.wa, call, true).ierr, c.ierr) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// A model changed behind the verifier's back is verified afresh.

TEST(Verifier, AModelWrittenAfterVerificationIsVerifiedAfresh)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X*Y + 2.0") + header("END"), 1);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 14.0);
    ASSERT_TRUE(verified_for(m.iwa, 1));
    const SECTION_OFFSETS o = m.offsets();
    int* code = m.iwa.data() + o(kind::CODE); // code[i - 1] is code word i
    // The code is PUSH_VAR 1, PUSH_VAR 2, MUL, PUSH_RNUM k, ADD, STORE 1, END.
    ASSERT_EQ(code[0], op::PUSH_VAR);
    ASSERT_EQ(code[4], op::MUL);

    // A changed operator takes effect at once.
    code[4] = op::SUB;
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 1.0);
    // An operand outside its section is caught, not read: EVAL's error 26.
    code[3] = 1000;
    const Model::Eval bad = m.fun({3.0, 4.0});
    EXPECT_EQ(bad.ierr, 26);
    EXPECT_FALSE(verified_for(m.iwa, 0));
    // Restored, it runs verified again.
    code[3] = 2;
    code[4] = op::MUL;
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 14.0);
    EXPECT_TRUE(verified_for(m.iwa, 0));

    // A changed header or record is not run on the old verified form: the
    // verified run then gives what EVAL gives.
    Call call;
    call.entry = 1;
    call.x = {3.0, 4.0};
    call.list = {1, 2};
    for (int k : {kind::INDEX_SETS, kind::FUNCTIONS, kind::MODEL_FUNCTIONS, kind::F, kind::CODE, kind::CELLS}) {
        m.iwa[k - 1] += 1;
        expect_same(m.iwa, m.wa, call, "header word " + std::to_string(k));
        m.iwa[k - 1] -= 1;
    }
    const int slot_field = o(kind::FUNCTIONS) + 3; // field 4 of record 1 (the only record)
    m.iwa[slot_field] = 7;
    EXPECT_EQ(m.fun({3.0, 4.0}).ierr, 26);
    expect_same(m.iwa, m.wa, call, "a value slot beyond the section");
}

TEST(Verifier, TheBudgetHoldsInEvalToo)
{
    // A backward jump to itself, run by EVAL directly.
    EvalModel m(0);
    m.scalar_var();
    const int f = m.model_function();
    const int start = m.next_code();
    m.define(f, {op::CONTINUE, 10, op::GOTO, 10, start});
    m.finish();
    int ires = 0, mode = 0, ierr = 0;
    double rres = 0.0, levels[1] = {0.0};
    const int list[1] = {1};
    EVAL(start, ires, rres, mode, 1, 1, m.IWA(), m.WA(), 1, 1, levels, levels, list, 0, ierr);
    EXPECT_EQ(ierr, 73);
    EXPECT_TRUE(verified_for(m.iwa, 0));
    EXPECT_EQ(m.fun({1.0}).ierr, 73);
}

} // namespace
