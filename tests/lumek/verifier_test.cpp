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
#include "tests/support/seams.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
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
    const int N = static_cast<int>(c.x.size());
    const int M = iwa[kind::F - 1] - iwa[kind::FUNCTIONS - 1] + iwa[kind::MODEL_FUNCTIONS - 1];
    const int MM = M > 0 ? M : 1;
    Outcome o;
    const std::size_t gsize = c.entry >= 1 ? static_cast<std::size_t>(MM) * N : 0;
    const std::size_t hsize = c.entry == 2 ? static_cast<std::size_t>(MM) * N * N : 0;
    o.out.assign(static_cast<std::size_t>(MM) + gsize + hsize, -77.0);
    std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(MM)]);
    for (int i = 0; i < MM; ++i) active[i] = c.active.empty() || c.active[static_cast<std::size_t>(i)];
    double* f = o.out.data();
    double* g = f + MM;
    double* h = g + gsize;
    const int LWA = static_cast<int>(wa.size()), LIWA = static_cast<int>(iwa.size());
    const int nl = static_cast<int>(c.list.size());
    {
        const VerifiedRunner runner(verified);
        if (c.entry == 0)
            SYMFUN(c.x.data(), N, f, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl, o.ierr);
        else if (c.entry == 1)
            SYMGRA(c.x.data(), N, f, M, g, MM, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl,
                   o.ierr);
        else
            SYMHES(c.x.data(), N, f, M, g, h, MM, active.get(), wa.data(), LWA, iwa.data(), LIWA, c.list.data(), nl,
                   o.ierr);
    }
    // The model's real sections, not the evaluator's work areas behind them
    // (for SYMFUN and SYMGRA they begin inside the Hessian section); all of
    // WA and the integer words behind the code for a header that lays out
    // no model.
    SECTION_OFFSETS offs;
    if (!compute_section_offsets(iwa.data(), offs)) {
        o.wa = wa;
        o.cells = iwa;
        return o;
    }
    const long long reals = offs(kind::HESSIANS) + (c.entry == 2 ? static_cast<long long>(N) * N * iwa[kind::HESSIANS - 1] : 1);
    o.wa.assign(wa.begin(), wa.begin() + std::clamp<long long>(reals, 0, LWA));
    const long long cells = std::min<long long>(offs(kind::CELLS), LIWA);
    o.cells.assign(iwa.begin() + cells, iwa.begin() + std::clamp<long long>(cells + iwa[kind::CELLS - 1], cells, LIWA));
    return o;
}

// The verified run and EVAL agree bit for bit; the error code of the run.
int expect_same(const std::vector<int>& iwa, const std::vector<double>& wa, const Call& c, const std::string& what)
{
    const Outcome fast = run_on_copy(iwa, wa, c, true), checked = run_on_copy(iwa, wa, c, false);
    EXPECT_EQ(fast.ierr, checked.ierr) << what;
    EXPECT_TRUE(same_bits(fast.out, checked.out)) << what << ": outputs differ";
    if (!same_bits(fast.wa, checked.wa)) {
        std::size_t i = 0;
        while (i < fast.wa.size() && same_bits(fast.wa[i], checked.wa[i])) ++i;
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

// Both forms of the runner where the processor has wide vectors (the wide
// one on every list, however short), with sparse gradient levels and with
// dense ones.
TEST(Verifier, EveryModelOfTheTreeRunsVerifiedWithEvalsResults)
{
    const bool wide = verified::use_wide_vectors();
    const test_support::Kept<bool> wide_kept(verified::use_wide_vectors());
    const test_support::Swapped<int> wide_from(verified::wide_vectors_from(), 1);
    const test_support::Kept<bool> sparse_kept(verified::use_sparse_gradients());
    std::vector<std::pair<bool, bool>> forms{{false, true}, {false, false}};
    if (wide) forms.insert(forms.end(), {{true, true}, {true, false}});
    for (const auto& [w, sparse] : forms) {
        verified::use_wide_vectors() = w;
        verified::use_sparse_gradients() = sparse;
        std::mt19937 rng(20261214);
        for (const fs::path& file : model_corpus())
            for (int mode = 0; mode <= 2; ++mode) {
                TempDir dir;
                Model m(slurp(file), mode, 40000, 40000);
                ASSERT_EQ(m.IERR, 0) << file << " line " << m.ILINE;
                EXPECT_TRUE(verified_for(m.iwa, mode)) << file << " mode " << mode;
                for (const Call& c : calls_for(m.NVAR, m.NFMOD, mode, rng))
                    expect_same(m.iwa, m.wa, c,
                                file.filename().string() + " entry " + std::to_string(c.entry) + (w ? " wide" : "") +
                                    (sparse ? "" : " dense"));
            }
    }
}

// Gradients on sparse levels are the dense levels' doubles bit for bit:
// every entry, zeros' signs included, where an operand or a factor is
// infinite or NaN, and when a run stops on an error (the same code, the
// same rows and values left behind). Each model runs with all variables
// listed, with a run of them inside (both sparse), and with a list out of
// order (dense), at points chosen for what the case is about.
TEST(Verifier, SparseGradientsAreTheDenseOnesBitForBit)
{
    struct Case {
        const char* what;
        std::string functions; // FUNCTION blocks over X(1..5), Y and Z
        std::vector<double> x; // X(1..5), Y, Z
        int ierr;
    };
    auto fn = [](const std::string& name, std::initializer_list<std::string> lines) {
        std::string t = header("FUNCTION " + name);
        for (const std::string& l : lines) t += stmt(l);
        return t;
    };
    const std::vector<double> p{0.5, -1.25, 2.0, 0.75, -0.3, 1.5, -2.0};
    const Case cases[] = {
        {"sums and products over a set",
         fn("F", {"F = SUM(X(I)**2, I IN S) + PROD(1 + X(I)/3, I IN S)"}) +
             fn("G", {"G = SUM(X(I)*X(I+1), I IN T) - SUM(Y*X(I), I IN S)"}),
         p, 0},
        {"standard functions of the members",
         fn("F", {"F = SUM(EXP(-X(I)) + SIN(X(I))*COS(X(I)) + TANH(X(I)), I IN S)"}) +
             fn("G", {"G = SUM(LOG(1 + X(I)**2) + ATAN(X(I)) + SQRT(2 + X(I)), I IN S)"}),
         p, 0},
        {"powers and divisions", fn("F", {"F = Y**2.5/Z**2 - 3/X(2) + Y**X(3)"}) + fn("G", {"G = X(1)**(-3)*ABS(Z)"}),
         {0.5, -1.25, 2.0, 0.75, -0.3, 1.5, -2.0}, 0},
        {"signed zeros: negated, scaled by zero and subtracted",
         fn("F", {"F = -X(1) - SUM(0*X(I), I IN S) + (-Y)*(-Z)"}) +
             fn("G", {"G = SUM((-X(I))*(0*Y) - X(I)*0, I IN S) - (X(1) - X(1))"}) +
             fn("H", {"H = X(2)**2*X(3) + SUM(-X(I), I IN T)"}),
         {0.0, -0.0, -0.0, 0.0, -1.0, -0.0, 0.0}, 0},
        {"a -0 that a later addition turns into +0",
         fn("F", {"F = ((-X(1))*0 + (-X(2))) + X(3)"}) + fn("G", {"G = X(2)**2 + X(3)"}) +
             fn("H", {"H = (X(2)**2 - X(4)) - Y*0"}) + fn("P", {"P = COS(X(2))*X(2)**3 + 2*Y"}) +
             header("FUNCTION A(J), J IN S") + stmt("A(J) = -X(J)") + fn("Q", {"Q = A(2) + X(1)"}) +
             fn("R", {"R = -X(1) + 1"}) + fn("U", {"U = X(2)**2 + 1"}) + fn("V", {"V = (X(2)**2 - 1)/4"}) +
             fn("W", {"W = X(1)/1.0E-200"}),
         {0.5, -0.0, 1.0, 0.5, 1.0, 0.25, 0.0}, 0},
        {"an underflowing factor", fn("F", {"F = EXP(0 - X(2)) + X(3)"}) + fn("G", {"G = EXP(-X(2))*X(1)**2 + Y"}),
         {0.5, 800.0, 1.0, 0.5, 1.0, 0.25, 0.0}, 0},
        {"an infinite factor: 0 times infinity in every entry",
         fn("F", {"F = EXP(Y)*X(1) + SUM(X(I), I IN S)"}) + fn("G", {"G = SUM(X(I)*EXP(Y*X(I)), I IN S)"}),
         {1.0, 2.0, -3.0, 0.5, 1.0, 1000.0, 0.0}, 0},
        {"an infinite derivative of a member: NaN in the entries of the others",
         fn("F", {"F = SUM(EXP(X(I)), I IN S)"}) + fn("G", {"G = SUM(X(I)**2, I IN S) + EXP(X(3))"}),
         {0.5, 1.0, 1000.0, -0.5, 2.0, 1.0, 1.0}, 0},
        {"NaN from infinity minus infinity",
         fn("F", {"F = (EXP(Y) - EXP(Y))*X(2) + SUM(X(I)**3, I IN S)"}), {1.0, 2.0, -3.0, 0.5, 1.0, 800.0, 0.0}, 0},
        {"indexed functions read back",
         header("FUNCTION A(J), J IN S") + stmt("A(J) = X(J)**2*J - Y") +
             fn("F", {"F = SUM(A(J)*X(J), J IN S) + A(3)"}),
         p, 0},
        {"branches and a jump",
         fn("F", {"B = Y*X(1)", "IF (B .GT. 0) THEN", "  B = B + SUM(X(I), I IN T)", "ELSE", "  B = -B*Z", "ENDIF",
                  "IF (Z .LT. 0) THEN", "  GOTO 20", "ENDIF", "B = B*X(5)"}) +
             "   20 CONTINUE\n" + stmt("F = B*X(2)"),
         p, 0},
        {"division by zero part way", fn("F", {"F = SUM(X(I), I IN S)/(Y - 1.5)"}), p, 9},
        {"a logarithm out of its domain inside a sum", fn("F", {"F = SUM(LOG(X(I)), I IN S)"}), p, 52},
    };
    const std::string head = header("SET OF INDICES") + stmt("S = 1..5") + stmt("T = 1..4") + header("VARIABLE") +
                             stmt("X(I), I IN S") + stmt("Y, Z");
    const std::vector<std::vector<int>> lists{{1, 2, 3, 4, 5, 6, 7}, {2, 3, 4, 5}, {7, 5, 3, 1, 2}};
    const test_support::Kept<bool> sparse_kept(verified::use_sparse_gradients());
    for (const Case& c : cases) {
        TempDir dir;
        Model m(head + c.functions + header("END"), 1, 40000, 40000);
        ASSERT_EQ(m.IERR, 0) << c.what << " line " << m.ILINE;
        ASSERT_EQ(m.NVAR, 7) << c.what;
        for (const std::vector<int>& list : lists) {
            Call call;
            call.entry = 1;
            call.x = c.x;
            call.list = list;
            const std::string what = std::string(c.what) + ", list of " + std::to_string(list.size());
            EXPECT_EQ(expect_same(m.iwa, m.wa, call, what), c.ierr) << what;
            verified::use_sparse_gradients() = false;
            const Outcome dense = run_on_copy(m.iwa, m.wa, call, true);
            verified::use_sparse_gradients() = true;
            const Outcome sparse = run_on_copy(m.iwa, m.wa, call, true);
            EXPECT_EQ(sparse.ierr, dense.ierr) << what;
            EXPECT_TRUE(same_bits(sparse.out, dense.out)) << what;
            EXPECT_TRUE(same_bits(sparse.wa, dense.wa)) << what;
        }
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

// The compile entry clears only what a model uses: a generated model
// compiled into arrays that held another model (evaluated, so that its
// stores and work areas hold values) is the same, word for word, as in
// cleared arrays, and evaluates the same.
TEST(Verifier, GeneratedModelsCompileAlikeIntoArraysThatHeldAnother)
{
    struct Arrays {
        std::vector<int> iwa = std::vector<int>(40000, 0);
        std::vector<double> wa = std::vector<double>(40000, 0.0);
        int LWAU = 0, LIWAU = 0, IERR = 0, ILINE = 0, NVAR = 0, NFMOD = 0;
        void compile(const std::string& text, int mode)
        {
            open_text(Model::kUnit, "model.fun", text);
            SYMINP(Model::kUnit, 0, wa.data(), static_cast<int>(wa.size()), iwa.data(), static_cast<int>(iwa.size()),
                   LWAU, LIWAU, IERR, ILINE, mode, NVAR, NFMOD, 0, 0);
            close_unit(Model::kUnit);
        }
    };
    Generator gen(31337);
    std::mt19937 rng(8);
    const std::string big = model_file("ten_functions.fun");
    int compared = 0;
    for (int n = 0; n < 40; ++n) {
        TempDir dir;
        const std::string text = gen.model(1 + n % 4);
        const int mode = 1 + n % 2;
        Arrays clean, dirty;
        dirty.compile(big, 2);
        ASSERT_EQ(dirty.IERR, 0);
        Call all;
        all.entry = 2;
        all.x.assign(static_cast<std::size_t>(dirty.NVAR), 0.75);
        for (int i = 1; i <= dirty.NVAR; ++i) all.list.push_back(i);
        // Evaluated in place: its function values, stores and stacks stay behind.
        {
            const int M = dirty.NFMOD, N = dirty.NVAR;
            std::vector<double> f(M), g(static_cast<std::size_t>(M) * N), h(static_cast<std::size_t>(M) * N * N);
            std::unique_ptr<bool[]> act(new bool[M]);
            for (int i = 0; i < M; ++i) act[i] = true;
            int ierr = -1;
            SYMHES(all.x.data(), N, f.data(), M, g.data(), h.data(), M, act.get(), dirty.wa.data(),
                   static_cast<int>(dirty.wa.size()), dirty.iwa.data(), static_cast<int>(dirty.iwa.size()),
                   all.list.data(), N, ierr);
            ASSERT_EQ(ierr, 0);
        }
        clean.compile(text, mode);
        dirty.compile(text, mode);
        ASSERT_EQ(clean.IERR, dirty.IERR) << text;
        if (clean.IERR != 0) continue;
        ASSERT_EQ(clean.LIWAU, dirty.LIWAU);
        ASSERT_EQ(clean.LWAU, dirty.LWAU);
        EXPECT_TRUE(std::equal(clean.iwa.begin(), clean.iwa.begin() + clean.LIWAU, dirty.iwa.begin())) << text;
        EXPECT_TRUE(same_bits(std::vector<double>(clean.wa.begin(), clean.wa.begin() + clean.LWAU),
                              std::vector<double>(dirty.wa.begin(), dirty.wa.begin() + dirty.LWAU)))
            << text;
        for (const Call& c : calls_for(clean.NVAR, clean.NFMOD, mode, rng)) {
            const Outcome a = run_on_copy(clean.iwa, clean.wa, c, true), b = run_on_copy(dirty.iwa, dirty.wa, c, true);
            EXPECT_EQ(a.ierr, b.ierr) << text;
            EXPECT_TRUE(same_bits(a.out, b.out)) << text;
        }
        ++compared;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(compared, 35);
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

// A sealed array is written only through the model language, whose writers
// move the store version on: the verified form found at the old version is
// not run on a model compiled or stored into the array since.
TEST(Verifier, ASealedModelWrittenThroughTheModelLanguageRunsAsWritten)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X*Y + 2.0") + header("END"), 1);
    ASSERT_EQ(m.IERR, 0);
    seal_model_store(m.iwa.data(), true);
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 14.0);
    EXPECT_EQ(m.gra({3.0, 4.0}).grad(1, 1), 4.0);
    // The arrays passed with a length too short for the model are refused,
    // however often the model ran on them before.
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 14.0);
    const int lwa = m.LWA;
    m.LWA = 10;
    EXPECT_EQ(m.fun({3.0, 4.0}).ierr, 32);
    m.LWA = lwa;

    // Another model compiled into the same arrays.
    open_text(Model::kUnit, "other.fun",
              header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X - Y") + header("END"));
    SYMINP(Model::kUnit, 0, m.wa.data(), m.LWA, m.iwa.data(), m.LIWA, m.LWAU, m.LIWAU, m.IERR, m.ILINE, 1, m.NVAR,
           m.NFMOD, 0, 0);
    close_unit(Model::kUnit);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], -1.0);
    EXPECT_EQ(m.gra({3.0, 4.0}).grad(1, 2), -1.0);

    // A code word overwritten by the store routine: PUSH_VAR 1, PUSH_VAR 2,
    // SUB, STORE 1, END.
    SECTION_OFFSETS o = m.offsets();
    ASSERT_EQ(m.entry(kind::CODE, 5), op::SUB);
    int ierr = 0;
    PUT1(op::MUL, 0.0, kind::CODE, 5, m.LIWA, m.LIWAU, m.iwa.data(), m.LWA, m.LWAU, m.wa.data(), o, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 12.0);

    // Unsealed, a word written directly is seen at the next call again.
    seal_model_store(m.iwa.data(), false);
    m.iwa[static_cast<std::size_t>(o(kind::CODE) + 4)] = op::ADD;
    EXPECT_EQ(m.fun({3.0, 4.0}).f[0], 7.0);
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

// A SUM stopped by the budget: the cell holds the member whose repetition
// was charged last, in both runners. In derivative mode 1 over n listed
// variables every word weighs 1 + n, so a repetition of the three words
// PUSH_RNUM r, END_SUM costs 3 (1 + n) and the budget runs out at the end of
// repetition floor(budget / (3 (1 + n))) + 1.
TEST(Verifier, ALoopStoppedByTheBudgetLeavesTheCellAsEvalDoes)
{
    constexpr int n = 2000, members = 20000;
    EvalModel m(1, 4 * members, 4 * members);
    m.vector_var(n);
    const int s = m.range_set(1, members);
    const int c = m.cell();
    const int f = m.model_function();
    const int r = m.real(1.0);
    m.define(f, {op::SUM, c, s, op::PUSH_RNUM, r, op::END_SUM});
    m.finish();
    ASSERT_TRUE(verified_for(m.iwa, 1));
    Call call;
    call.entry = 1;
    call.x.assign(n, 0.5);
    for (int i = 1; i <= n; ++i) call.list.push_back(i);
    EXPECT_EQ(expect_same(m.iwa, m.wa, call, "budget in a loop"), 73);
    const long long charge = 3LL * (1 + n);
    const long long last = machine::run_budget / charge + 1;
    ASSERT_LT(last, members);
    const Outcome o = run_on_copy(m.iwa, m.wa, call, true);
    EXPECT_EQ(o.cells[static_cast<std::size_t>(c - 1)], last);
}

// A loop whose body is one element of an indexed variable (plain, squared or
// under a standard function) runs for values, and for gradients on sparse
// levels, without the loop stack. It leaves what EVAL leaves (value,
// gradient, error, the loop variable's cell), also when an index leaves the
// vector, an element leaves a function's domain, or the run's budget ends an
// inner loop (nine million repetitions).
TEST(Verifier, LoopsOverTheElementsOfAVariableRunAsEvalRunsThem)
{
    struct Case {
        const char* what;
        int loop, offset, tail, arg; // SUM or PROD; index offset; IPOW, STANDARD or 0 with its operand
        double bad;                  // the third element's value
        int ierr;
    };
    const Case cases[] = {
        {"sum of squares", op::SUM, 0, op::IPOW, 2, -0.5, 0},
        {"product of elements", op::PROD, 0, 0, 0, -0.5, 0},
        {"sum of logarithms, one element negative", op::SUM, 0, op::STANDARD, stdfn::LOG, -0.5, 52},
        {"index beyond the vector at the last member", op::SUM, 1, 0, 0, 0.5, 33},
        {"product of squares of the element before, index 0 first", op::PROD, -1, op::IPOW, 2, 0.5, 33},
        {"sum of square roots, one element zero (no derivative there)", op::SUM, 0, op::STANDARD, stdfn::SQRT, 0.0,
         -1},
        {"product of cubes, one element negative", op::PROD, 0, op::IPOW, 3, -0.5, 0},
        {"sum of tangents", op::SUM, 0, op::STANDARD, stdfn::ATAN, -0.5, 0},
    };
    for (const Case& c : cases) {
        EvalModel m(1);
        const int v = m.vector_var(5);
        const int s = m.range_set(1, 5);
        const int i = m.cell();
        const int f = m.model_function();
        const int k = m.integer(c.offset < 0 ? -c.offset : c.offset);
        std::vector<int> body{c.loop, i, s, op::IPUSH_CELL, i};
        if (c.offset != 0) body.insert(body.end(), {op::IPUSH_INUM, k, c.offset > 0 ? op::IADD : op::ISUB});
        body.insert(body.end(), {op::PUSH_VAR, v});
        if (c.tail != 0) body.insert(body.end(), {c.tail, c.arg});
        body.push_back(c.loop == op::SUM ? op::END_SUM : op::END_PROD);
        m.define(f, body);
        m.finish();
        for (int entry = 0; entry <= 1; ++entry) {
            Call call;
            call.entry = entry;
            call.x = {0.5, 1.5, c.bad, 2.5, 3.0};
            call.list = {1, 2, 3, 4, 5};
            // SQRT has a value at 0 but no derivative (9 in mode 1).
            const int ierr = c.ierr >= 0 ? c.ierr : entry == 0 ? 0 : 9;
            EXPECT_EQ(expect_same(m.iwa, m.wa, call, c.what), ierr) << c.what << " entry " << entry;
        }
    }
    {
        constexpr int n = 3000;
        EvalModel m(1, 4 * n, 4 * n);
        const int v = m.vector_var(n);
        const int s = m.range_set(1, n);
        const int outer = m.cell(), inner = m.cell();
        const int f = m.model_function();
        m.define(f, {op::SUM, outer, s, op::SUM, inner, s, op::IPUSH_CELL, inner, op::PUSH_VAR, v, op::END_SUM,
                     op::END_SUM});
        m.finish();
        for (int entry = 0; entry <= 1; ++entry) {
            Call call;
            call.entry = entry;
            call.x.assign(n, 0.25);
            for (int i = 1; i <= n; ++i) call.list.push_back(i);
            EXPECT_EQ(expect_same(m.iwa, m.wa, call, "budget in an inner loop"), 73) << entry;
        }
    }
}

// Interpolation data are read within their record only, whatever count the
// record gives: a LININT record of three reals (no compiled table has an
// odd count) must not take the word after it as the second point's value.
TEST(Verifier, InterpolationReadsOnlyTheDataOfItsRecord)
{
    for (const double behind : {5.0, 7.0}) {
        EvalModel m(1);
        const int x = m.scalar_var();
        const int f = m.model_function();
        const int t = m.table({0.0, 1.0, 2.0});
        m.real(behind);
        m.define(f, {op::PUSH_VAR, x, op::LININT, t, 0});
        m.finish();
        Call call;
        call.entry = 1;
        call.x = {0.5};
        call.list = {1};
        EXPECT_EQ(expect_same(m.iwa, m.wa, call, "odd LININT"), 0);
        const Outcome o = run_on_copy(m.iwa, m.wa, call, true);
        // No piece holds 0.5: the argument passes unchanged, slope 0.
        EXPECT_EQ(o.out[0], 0.5) << behind;
        EXPECT_EQ(o.out[1], 0.0) << behind;
    }
}

// Records whose extents or rows lie near the integer range: the element or
// row they give for a valid index does not fit 32 bits. Both runners refuse
// them (26) without an overflow (the sanitizer build checks that).
TEST(Verifier, ExtentsNearTheIntegerRangeAreRefusedWithoutOverflow)
{
    {
        EvalModel m(0);
        m.scalar_var();
        const int f = m.model_function();
        const int two = m.integer(2);
        const int rd = m.real_data(2, 2, INT_MAX, {1.0, 2.0, 3.0, 4.0});
        m.define(f, {op::IPUSH_INUM, two, op::IPUSH_INUM, two, op::PUSH_REAL, rd});
        m.finish();
        Call call;
        call.x = {0.5};
        EXPECT_EQ(expect_same(m.iwa, m.wa, call, "matrix extent"), 26);
    }
    {
        EvalModel m(1);
        m.scalar_var();
        const int f = m.model_function();
        const int two = m.integer(2);
        const int cell = m.cell();
        // An indexed value of two members whose rows start at the largest
        // integer: the second member's row is beyond it.
        m.put(kind::FUNCTIONS, {1, cell, 2, m.H(kind::F) + 1, INT_MAX, 0, INT_MAX});
        m.count_slots(2);
        const int g = m.H(kind::FUNCTIONS);
        m.define(f, {op::IPUSH_INUM, two, op::PUSH_FUNC, g});
        m.finish();
        Call call;
        call.entry = 1;
        call.x = {0.5};
        call.list = {1};
        EXPECT_EQ(expect_same(m.iwa, m.wa, call, "function rows"), 26);
    }
}

// A host's EXTFUN must not evaluate a model, but if it does, the run that
// called it must go on with its own program: the nested evaluations of two
// other models would otherwise replace it in the verifier's store.
struct NestedModels {
    Model* b = nullptr;
    Model* c = nullptr;
    double fb = 0.0, fc = 0.0;
};
NestedModels nested;

TEST(Verifier, AnEvaluationInsideEXTFUNLeavesTheRunningProgramAlone)
{
    TempDir dir;
    Model a(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = SIMPSN(1, 2) + X*2 + X*X") +
                header("END"),
            0);
    Model b(header("VARIABLE") + stmt("Y") + header("FUNCTION G") + stmt("G = Y - 1") + header("END"), 0);
    Model c(header("VARIABLE") + stmt("Z, W") + header("FUNCTION H1") + stmt("H1 = Z - W") + header("FUNCTION H2") +
                stmt("H2 = (Z*W - 1.25)*(Z + W)*(Z - 0.5)*(W - 0.25)/(Z*Z + W*W + 3.5)") + header("END"),
            0);
    ASSERT_EQ(a.IERR + b.IERR + c.IERR, 0);
    nested = {&b, &c, 0.0, 0.0};
    const test_support::Swapped<void (*)()> hook(test_host::extfun_hook, [] {
        nested.fb = nested.b->fun({4.0}).f[0];
        nested.fc = nested.c->fun({3.0, 5.0}).f[1];
    });
    for (int i = 0; i < 3; ++i) {
        const Model::Eval e = a.fun({3.0});
        EXPECT_EQ(e.ierr, 0);
        EXPECT_EQ(e.f[0], 3.0 * 2 + 102.0 + 3.0 * 3.0);
        EXPECT_EQ(nested.fb, 3.0);
        EXPECT_EQ(nested.fc, (15.0 - 1.25) * 8.0 * 2.5 * 4.75 / 37.5);
    }
    EXPECT_TRUE(verified_for(a.iwa, 0));
}

// ---------------------------------------------------------------------------
// Crafted code: random programs with a consistent stack discipline but an
// unusual shape, which the compiler never writes: statements inside SUM
// bodies, conditional values, loops closed by backward jumps, markers
// anywhere, every operand kind and the combinations the verifier fuses.
// They pass the verifier (most of them) and must run as EVAL runs them.

int tamper_rounds();

struct CodeGenerator {
    std::mt19937 rng;
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // The model's objects.
    int x = 0, y = 0, s_range = 0, s_list = 0, cells[3] = {}, reals[4] = {}, ints[5] = {};
    int rd_scalar = 0, rd_vec = 0, rd_mat = 0, id_scalar = 0, id_vec = 0, lin = 0, con = 0, spl = 0;
    int f = 0, g = 0, a1 = 0, a2 = 0, idx = 0;

    std::vector<int> code;
    int start = 0; // code position of code[0]
    bool in_g = false; // writing the code of the indexed function G (its cell is set)
    int t = 0, ti = 0;

    explicit CodeGenerator(unsigned seed) : rng(seed) {}
    int here() const { return start + static_cast<int>(code.size()); }
    void emit(std::initializer_list<int> w) { code.insert(code.end(), w); }
    void marker()
    {
        if (pick(8) == 0) emit({pick(2) ? op::IF_MARK : op::ENDIF_MARK});
    }

    // Index expressions: one more on the index stack.
    void index(int depth)
    {
        const int room = 9 - ti;
        switch (depth <= 0 || room < 2 ? pick(4) : pick(8)) {
        case 0:
        case 6:
        case 7: emit({op::IPUSH_INUM, ints[pick(pick(4) == 0 ? 5 : 3)]}); break;
        // A cell (0 outside the loops over it, but G's), mostly plus a
        // literal that makes 0 an index.
        case 1: emit({op::IPUSH_CELL, in_g ? cells[2] : cells[pick(3)]}); break;
        case 2:
            if (pick(4) == 0) emit({op::IPUSH_CELL, cells[pick(3)], op::IPUSH_INUM, ints[pick(5)], op::ISUB});
            else emit({op::IPUSH_CELL, cells[pick(3)], op::IPUSH_INUM, ints[pick(2)], op::IADD});
            break;
        case 3: emit(pick(4) == 0 ? std::initializer_list<int>{op::IPUSH_FUNC, idx} : std::initializer_list<int>{op::IPUSH_INUM, ints[0]}); break;
        case 4:
            index(depth - 1);
            ++ti;
            index(depth - 1);
            --ti;
            emit({std::initializer_list<int>{op::IADD, op::ISUB, op::IMUL, op::IDIV}.begin()[pick(4)]});
            break;
        default:
            index(depth - 1);
            emit({op::INEG, op::INEG});
            break;
        }
    }
    // A condition: one more on the index stack.
    void condition(int depth)
    {
        if (depth > 0 && ti < 8 && pick(3) == 0) {
            condition(depth - 1);
            ++ti;
            condition(depth - 1);
            --ti;
            emit({pick(2) ? op::AND : op::OR});
            if (pick(3) == 0) emit({op::NOT});
            return;
        }
        value(depth - 1);
        ++t;
        value(depth - 1);
        --t;
        emit({op::RELOP, 1 + pick(6)});
    }
    // A value: one more on the value stack.
    void value(int depth)
    {
        marker();
        if (depth <= 0 || t >= 8) return leaf();
        switch (pick(10)) {
        case 0:
        case 1: {
            value(depth - 1);
            ++t;
            value(depth - 1);
            --t;
            emit({std::initializer_list<int>{op::ADD, op::SUB, op::MUL, op::DIV, op::POW}.begin()[pick(5)]});
            break;
        }
        case 2:
            value(depth - 1);
            switch (pick(4)) {
            case 0: emit({op::NEG}); break;
            case 1: emit({op::IPOW, pick(7) - 3}); break;
            case 2: emit({op::STANDARD, 1 + pick(stdfn::count)}); break;
            default: emit({std::initializer_list<int>{op::LININT, op::CONINT, op::SPLINE}.begin()[pick(3)], pick(2) ? lin : pick(2) ? con : spl, 0});
            }
            break;
        case 3:
        case 4: {
            // SUM or PROD, its body with statements before its value.
            const int cell = cells[pick(3)];
            const bool sum = pick(2);
            emit({sum ? op::SUM : op::PROD, cell, pick(2) ? s_range : s_list});
            ++t;
            if (pick(2)) statements(depth - 1);
            value(depth - 1);
            --t;
            emit({sum ? op::END_SUM : op::END_PROD});
            break;
        }
        case 5: {
            // A conditional value.
            condition(depth - 1);
            const std::size_t jf = code.size();
            emit({op::JUMP_IF_FALSE, 0});
            value(depth - 1);
            const std::size_t j = code.size();
            emit({op::JUMP, 0});
            code[jf + 1] = here();
            value(depth - 1);
            code[j + 1] = here();
            break;
        }
        default: leaf();
        }
    }
    void leaf()
    {
        switch (pick(16)) {
        case 0: emit({op::PUSH_RNUM, reals[pick(4)]}); break;
        case 1: emit({op::PUSH_INUM, ints[pick(5)]}); break;
        case 2: emit({op::PUSH_CELL, cells[pick(3)]}); break;
        case 3: emit({op::PUSH_REAL, rd_scalar}); break;
        case 4: emit({op::PUSH_INT, id_scalar}); break;
        case 5: emit({op::PUSH_VAR, y}); break;
        case 6: emit({op::PUSH_FUNC, pick(2) ? f : a1}); break;
        case 7:
        case 8:
        case 9:
        case 10: {
            if (ti > 7) return emit({op::PUSH_VAR, y});
            const int k = pick(4);
            if (k == 3) {
                // Mostly a row that exists (the matrix has two).
                if (pick(4) != 0) emit({op::IPUSH_INUM, ints[pick(2)]});
                else index(1);
                ++ti;
                index(1);
                --ti;
                emit({op::PUSH_REAL, rd_mat});
            } else {
                index(1);
                emit({op::PUSH_VAR, k == 0 ? x : k == 1 ? rd_vec : id_vec});
                if (k == 1) code[code.size() - 2] = op::PUSH_REAL;
                if (k == 2) code[code.size() - 2] = op::PUSH_INT;
            }
            break;
        }
        case 11: {
            if (ti > 7) return emit({op::PUSH_VAR, y});
            index(1);
            emit({op::PUSH_FUNC, g});
            break;
        }
        case 12: {
            if (ti > 7) return emit({op::PUSH_VAR, y});
            index(0);
            ++ti;
            index(0);
            --ti;
            emit({op::EXTERN, extfn::SIMPSN});
            break;
        }
        default: {
            // A variable and what the verifier fuses with it.
            if (ti > 8) return emit({op::PUSH_VAR, y});
            if (pick(2)) {
                emit({op::IPUSH_CELL, cells[pick(3)]});
                if (pick(2)) emit({op::IPUSH_INUM, ints[pick(5)], pick(2) ? op::IADD : op::ISUB});
                emit({op::PUSH_VAR, x});
            } else {
                emit({op::PUSH_VAR, y});
            }
            if (pick(2)) emit({op::IPOW, pick(5) - 1});
            else if (pick(2)) emit({op::STANDARD, 1 + pick(stdfn::count)});
        }
        }
    }
    // Statements: nothing left on the stacks.
    void statements(int depth)
    {
        for (int n = 1 + pick(2); n > 0; --n) {
            marker();
            switch (depth <= 0 ? 0 : pick(5)) {
            case 0:
            case 1: {
                value(depth);
                // Not A2, which counts the loops round.
                const int which = pick(in_g ? 3 : 2);
                emit({op::STORE, which == 0 ? a1 : which == 1 ? idx : g});
                break;
            }
            case 2: {
                condition(depth - 1);
                const std::size_t jf = code.size();
                emit({op::JUMP_IF_FALSE, 0});
                statements(depth - 1);
                const std::size_t j = code.size();
                emit({op::JUMP, 0});
                code[jf + 1] = here();
                statements(depth - 1);
                code[j + 1] = here();
                break;
            }
            case 3: {
                // A forward GOTO over some statements to a CONTINUE.
                const std::size_t go = code.size();
                emit({op::GOTO, 77, 0});
                statements(depth - 1);
                code[go + 2] = here();
                emit({op::CONTINUE, 77});
                break;
            }
            default: {
                // A loop closed by a backward jump, three times round:
                // A2 = 0; L: ...; A2 = A2 + 1; IF (A2 < 3) GOTO L.
                emit({op::PUSH_RNUM, reals[3], op::STORE, a2});
                const int top = here();
                emit({op::CONTINUE, 5});
                statements(depth - 1);
                emit({op::PUSH_FUNC, a2, op::PUSH_INUM, ints[0], op::ADD, op::STORE, a2});
                emit({op::PUSH_FUNC, a2, op::PUSH_INUM, ints[2], op::RELOP, rel::LT, op::NOT, op::JUMP_IF_FALSE, top});
                break;
            }
            }
        }
    }
};

TEST(Verifier, CraftedCodeRunsAsEvalRunsIt)
{
    int verified = 0, models = 0;
    std::map<int, int> codes;
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-1.5, 2.5);
    const unsigned count = static_cast<unsigned>(tamper_rounds() / 4);
    for (unsigned seed = 1; seed <= count; ++seed) {
        CodeGenerator cg(seed);
        EvalModel m(2, 4000, 4000);
        cg.x = m.vector_var(3);
        cg.y = m.scalar_var();
        cg.s_range = m.range_set(1, 3);
        cg.s_list = m.set({3, 1, 2});
        for (int& c : cg.cells) c = m.cell();
        const double reals[4] = {0.5, 2.0, -1.25, 0.0};
        for (int i = 0; i < 4; ++i) cg.reals[i] = m.real(reals[i]);
        const int ints[5] = {1, 2, 3, 0, -1};
        for (int i = 0; i < 5; ++i) cg.ints[i] = m.integer(ints[i]);
        cg.rd_scalar = m.real_data(0, 0, 0, {3.5});
        cg.rd_vec = m.real_data(1, 3, 0, {1.5, -2.0, 0.25});
        cg.rd_mat = m.real_data(2, 2, 3, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
        cg.id_scalar = m.int_data(0, 0, 0, {7});
        cg.id_vec = m.int_data(1, 3, 0, {2, 1, 3});
        cg.lin = m.table({0.0, 1.0, 1.0, 3.0, 2.0, 2.0});
        cg.con = m.table({-1.0, 4.0, 0.5, -4.0});
        cg.spl = m.spline({{0.0, 1.0}, {1.0, 2.0}, {2.0, 0.0}, {3.0, 1.0}});
        cg.f = m.model_function();
        const int cg_cell = cg.cells[2];
        cg.g = m.indexed_function(cg.s_range, cg_cell);
        cg.a1 = m.auxiliary(-1);
        cg.a2 = m.auxiliary(-1);
        cg.idx = m.auxiliary(-2);
        for (const int fn : {cg.f, cg.g}) {
            cg.code.clear();
            cg.start = m.next_code();
            cg.t = cg.ti = 0;
            cg.in_g = fn == cg.g;
            cg.statements(2);
            cg.value(3);
            for (int w : cg.code) m.code({w});
            m.define(fn, {}, true);
            // define() set the start behind the body: point it at the body.
            std::vector<int> rec;
            for (int i = 1; i <= 7; ++i) rec.push_back(m.field(kind::FUNCTIONS, fn, i));
            rec[5] = cg.start;
            m.put(kind::FUNCTIONS, rec, fn);
        }
        m.finish();
        ++models;
        if (verified_for(m.iwa, 2)) ++verified;
        for (int entry = 0; entry <= 2; ++entry)
            for (int variant = 0; variant < 2; ++variant) {
                Call c;
                c.entry = entry;
                for (int i = 0; i < 4; ++i) c.x.push_back(u(rng));
                c.list = variant == 0 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{4, 2};
                ++codes[expect_same(m.iwa, m.wa, c, "seed " + std::to_string(seed) + " entry " + std::to_string(entry))];
            }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(verified, models * 9 / 10);
    EXPECT_GE(codes[0], models / 2);
}

// ---------------------------------------------------------------------------
// Tampered stores: compiled models with a few words of their header, records,
// pools or code changed, in arrays cut to what the model needs, so that the
// sanitizers see any access outside them. A tampered model either fails the
// verifier and runs through EVAL, or passes it and then gives what EVAL
// gives, bit for bit. TARVONA_TAMPER_ROUNDS sets the number of models (a
// few thousand here; millions for a search).

struct Tamperer {
    std::mt19937 rng;
    explicit Tamperer(unsigned seed) : rng(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // A value a careless or hostile writer might leave in a word.
    int value(int old, int ncode)
    {
        // Near the old value, wrapping at the ends of the range.
        auto near = [old](int d) { return static_cast<int>(static_cast<unsigned>(old) + static_cast<unsigned>(d)); };
        switch (pick(10)) {
        case 0: return near(1);
        case 1: return near(-1);
        case 2: return near(1 + pick(3));
        case 3: return pick(2) ? 0 : -1;
        case 4: return pick(8);
        case 5: return 1 + pick(ncode > 0 ? ncode : 1);
        case 6: return opcodes[pick(static_cast<int>(sizeof opcodes / sizeof opcodes[0]))].number; // any opcode
        case 7: return pick(2) ? INT_MAX : INT_MIN;
        case 8: return pick(2) ? INT_MAX - pick(4) : 1 << (10 + pick(20));
        default: return -2 - pick(300);
        }
    }
};

int tamper_rounds()
{
    const char* env = std::getenv("TARVONA_TAMPER_ROUNDS");
    return env != nullptr ? std::atoi(env) : 2000;
}

TEST(Verifier, TamperedModelsRunAsEvalRunsThem)
{
    // Bases: the models of the tree and some generated ones, compiled with
    // Hessians so that every store is laid out.
    std::vector<std::pair<std::vector<int>, std::vector<double>>> bases;
    for (const fs::path& file : model_corpus()) {
        TempDir dir;
        Model m(slurp(file), 2, 40000, 40000);
        if (m.IERR != 0 || m.NVAR > 30) continue;
        bases.emplace_back(std::vector<int>(m.iwa.begin(), m.iwa.begin() + m.LIWAU),
                           std::vector<double>(m.wa.begin(), m.wa.begin() + m.LWAU));
    }
    Generator gen(99);
    for (int n = 0; n < 12; ++n) {
        TempDir dir;
        Model m(gen.model(1 + n % 3), 2, 40000, 40000);
        if (m.IERR != 0) continue;
        bases.emplace_back(std::vector<int>(m.iwa.begin(), m.iwa.begin() + m.LIWAU),
                           std::vector<double>(m.wa.begin(), m.wa.begin() + m.LWAU));
    }
    ASSERT_GE(bases.size(), 10u);

    Tamperer tm(20240611);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.5, 2.5);
    std::map<int, int> codes;
    int passed = 0;
    const int rounds = tamper_rounds();
    for (int round = 0; round < rounds; ++round) {
        const int base = tm.pick(static_cast<int>(bases.size()));
        const auto& [iwa0, wa0] = bases[static_cast<std::size_t>(base)];
        std::vector<int> iwa = iwa0;
        SECTION_OFFSETS o;
        ASSERT_TRUE(compute_section_offsets(iwa.data(), o));
        const int words = o(kind::CELLS), code_start = o(kind::CODE), ncode = iwa[kind::CODE - 1];
        const int N = iwa[kind::X - 1];
        std::string what = "round " + std::to_string(round) + " base " + std::to_string(base) + ":";
        for (int k = 1 + tm.pick(3); k > 0; --k) {
            // Mostly code, else records and pools, seldom the header.
            int at;
            const int where = tm.pick(20);
            if (where < 12) at = code_start + tm.pick(ncode);
            else if (where < 19) at = 15 + tm.pick(words - 15);
            else at = tm.pick(15);
            iwa[static_cast<std::size_t>(at)] = tm.value(iwa[static_cast<std::size_t>(at)], ncode);
            what += " IWA(" + std::to_string(at + 1) + ")=" + std::to_string(iwa[static_cast<std::size_t>(at)]);
        }
        const long long M = static_cast<long long>(iwa[kind::F - 1]) - iwa[kind::FUNCTIONS - 1] +
                            iwa[kind::MODEL_FUNCTIONS - 1];
        if (M < 0 || M > 2000) continue; // the entries refuse it before reading anything
        if (verified_for(iwa, 2)) ++passed;
        for (int entry = 0; entry <= 2; ++entry) {
            Call c;
            c.entry = entry;
            for (int i = 0; i < N; ++i) c.x.push_back(u(rng));
            for (int i = 1; i <= N; ++i) c.list.push_back(i);
            ++codes[expect_same(iwa, wa0, c, what + " entry " + std::to_string(entry))];
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Tampered models that pass the verifier were compared, in runs that end
    // well and in runs that end in errors.
    EXPECT_GE(passed, rounds / 20);
    EXPECT_GE(codes[0], rounds / 20);
}

} // namespace
