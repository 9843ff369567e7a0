// The values runner: SYMFUN's calls of a verified model run a program
// lowered from the verified one, and must give exactly what the checking
// EVAL gives (values, error codes, and the variables, value slots and cells
// they leave in the model), call after call on the same arrays, for models
// that use every instruction it covers (SYMFUN's own runner of straight
// arithmetic and the general one); a model it does not cover, and a
// model written behind the evaluator's back, still give EVAL's results.
#include "model_support.hpp"

#include "lumek/verified.hpp"
#include "tests/lumek/host_services.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

std::string text(std::initializer_list<std::string> lines)
{
    std::string t;
    for (const std::string& l : lines) t += l[0] == '*' ? header(l.substr(1)) : l[0] == '#' ? l.substr(1) + "\n" : stmt(l);
    return t;
}

struct Case {
    const char* name;
    std::string model;
    std::vector<std::vector<double>> points; // in order, on the same arrays
    bool lowered = true;                     // the values runner covers it
    bool straight = false;                   // SYMFUN runs it itself (arithmetic only)
};

const double nan_value = std::numeric_limits<double>::quiet_NaN();

std::vector<Case> cases()
{
    return {
        {"arithmetic with variables, pooled reals, integers and the stack",
         text({"*VARIABLE", "X1, X2, X3", "*FUNCTION F1", "F1 = (X1 + 2.5)*(X2 - 3) - X2/X3 + 4*X1 - 7/X1",
               "*FUNCTION F2", "F2 = -X1*X2 + (X1 - X2)/(X3 + X1) - (X2 + 1)*(X3 - 2.5)/2",
               "*FUNCTION F3", "F3 = X1**2 + X2**3 - X3**(-1) + X1**0 + (X1 + X2)**2",
               "*FUNCTION F4", "F4 = X1**1.5 + (X2 + 2)**X3 + 2**X1", "*FUNCTION F5", "F5 = (X1 + X2)/X3",
               "*FUNCTION F6", "F6 = X1/(X2 - X3)", "*FUNCTION F7", "F7 = X1*(X2 + X3)", "*END"}),
         {{1.5, -0.25, 2.0}, {0.0, 1.0, 2.0}, {1.0, 2.0, 0.0}, {-1.0, 0.5, 1.0}, {2.0, -3.0, 0.5}, {1.0, 2.0, 2.0},
          {nan_value, 1.0, 1.0}, {1e300, 1e300, -1e-300}}},
        {"standard functions of variables and of expressions",
         text({"*VARIABLE", "X1, X2", "*FUNCTION F1",
               "F1 = ABS(X1) + SQRT(1 + X2**2) + EXP(X1) + LOG(1 + X1**2) + LOG10(2 + X2**2)", "*FUNCTION F2",
               "F2 = SIN(X1) + COS(X2) + TAN(X1/3) + ASIN(X2/(1 + X2**2)) + ACOS(X1/(1 + X1**2))", "*FUNCTION F3",
               "F3 = ATAN(X1) + SINH(X2) + COSH(X1) + TANH(X2) + ASINH(X1) + ACOSH(1 + X2**2)",
               "*FUNCTION F4", "F4 = ATANH(X1/(1 + X1**2)) + ABS(X2 - X1)", "*FUNCTION G1", "G1 = SQRT(X1)",
               "*FUNCTION G2", "G2 = LOG(X1) + LOG10(X2)", "*FUNCTION G3", "G3 = ASIN(X1) + ACOS(X2)",
               "*FUNCTION G4", "G4 = ACOSH(X1) + ATANH(X2)", "*END"}),
         {{0.5, -0.75}, {2.0, 0.5}, {-0.5, 2.0}, {1.0, -1.0}, {0.0, 0.0}, {1e-300, 3.0}, {nan_value, 0.5}}},
        {"sums and products: element loops, general bodies, nested loops, offsets",
         text({"*SET OF INDICES", "S = 1..4", "T = 2..3", "*VARIABLE", "X(I), I IN S", "Y", "*FUNCTION F1",
               "F1 = SUM(X(I)**2, I IN S) + PROD(X(I), I IN S) + SUM(X(I), I IN S)", "*FUNCTION F2",
               "F2 = SUM(EXP(X(I)), I IN S) + PROD(1 + X(I)/Y, I IN S)", "*FUNCTION F3",
               "F3 = SUM(SUM(X(I)*X(J), J IN S), I IN S) + SUM(X(I+1) - X(I-1), I IN T)", "*FUNCTION F4",
               "F4 = SUM(LOG(X(I)), I IN S) + PROD(X(I)**(-1), I IN S) + PROD(COS(X(I)), I IN S)",
               "*FUNCTION F5", "F5 = SUM(X(I+1), I IN S)", "*FUNCTION F6", "F6 = PROD(X(I)**3, I IN S)",
               "*FUNCTION F7", "F7 = PROD(X(I)**2, I IN S) + SUM(Y*X(I)**2, I IN S)", "*END"}),
         {{0.5, 1.0, 1.5, 2.0, 3.0}, {1.0, -2.0, 0.25, 4.0, 0.0}, {0.0, 1.0, 2.0, 3.0, 1.0},
          {-1.0, 2.0, 3.0, 4.0, -1.0}}},
        {"an indexed function, auxiliary values and a real constant vector",
         text({"*SET OF INDICES", "S = 1..3", "*REAL CONSTANT", "W(K) = 0.5*K, K IN S", "*VARIABLE",
               "X(I), I IN S", "T", "*FUNCTION F(I), I IN S", "A = X(I)*W(I) + T",
               "F(I) = A + SUM(W(J)*X(J), J IN S)/A", "*FUNCTION G", "B = X(1) - X(2)",
               "G = B*B + W(3)/B", "*FUNCTION H", "H = G + F(2) - B", "*END"}),
         {{1.0, 2.0, 3.0, 0.5}, {1.0, 1.0, -1.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {2.0, -1.0, 0.5, -2.5}}},
        {"relations, logical operators, IF chains and a GOTO loop",
         text({"*PARAMETER", "N = 4", "*SET OF INDICES", "S = 1..N", "*VARIABLE", "X", "Y", "*INDEX", "M",
               "*FUNCTION P", "IF (X .LT. Y) THEN", "  P = X", "ELSE IF (X .EQ. Y) THEN", "  P = 0",
               "ELSE IF (X .GT. 2*Y .AND. .NOT. Y .LE. 0) THEN", "  P = Y", "ELSE IF (X .GE. 5 .OR. Y .NE. 1) THEN",
               "  P = X*Y", "ELSE", "  P = -1", "ENDIF", "*FUNCTION Q", "M = 1",
               "#   10 CONTINUE", "IF (M .LT. N .AND. M .LE. X) THEN", "  M = M + 1", "  GOTO 10", "ENDIF",
               "Q = M*X + (M - 1)*(M + 1) - M/2 + (-M)*3", "*END"}),
         {{1.0, 2.0}, {2.0, 2.0}, {5.0, 2.0}, {5.0, -1.0}, {3.0, 2.0}, {0.5, 0.5}, {nan_value, 1.0},
          {9.0, 1.0}}},
        {"tables, splines, integer constants and an index function",
         text({"*PARAMETER", "N = 4", "*SET OF INDICES", "S = 1..N", "R = 1..2", "*TABLE A(I), I IN S", "1  0.5",
               "2  1.5", "3  2.5", "4  3.5", "*TABLE B(I,J), I IN R, J IN S", "1 1  1.0", "1 4  4.0", "2 2 -2.0",
               "*CONINT STEP", "0.0  1.0", "1.0  2.0", "2.0  3.0", "*LININT RAMP", "0.0  0.0", "1.0 10.0",
               "3.0 20.0", "*SPLINE G", "0.0  1.0", "1.0  2.0", "2.0  5.0", "3.0 10.0", "4.0 17.0",
               "*INTEGER CONSTANT", "SQ(K) = K*K, K IN S", "*VARIABLE", "X", "Y(I), I IN S", "*INDEX", "M",
               "*FUNCTION P", "M = 1", "#   10 CONTINUE", "IF (A(M) .LE. X .AND. M .LT. N) THEN", "  M = M + 1",
               "  GOTO 10", "ENDIF", "P = M + Y(M) + SQ(M) + B(1, M)", "*FUNCTION Q",
               "Q = STEP(X) + RAMP(X) + G(X) + B(2,2)*X + SUM(B(1,J)*Y(J) + SQ(J), J IN S) + SQ(4)", "*END"}),
         {{0.7, 1.0, 2.0, 3.0, 4.0}, {2.0, -1.0, 0.0, 1.0, 2.0}, {3.7, 0.5, 0.5, 0.5, 0.5},
          {-1.0, 1.0, 1.0, 1.0, 1.0}, {10.0, 0.0, 0.0, 0.0, 0.0}}},
        {"straight arithmetic: every form SYMFUN runs itself",
         text({"*VARIABLE", "X1, X2, X3", "*FUNCTION F1", "F1 = (X1 + 2.5)*(X2 - 3) - X2/X3 + 4*X1 - 7/X1",
               "*FUNCTION F2", "F2 = -X1*X2 + (X1 - X2)/(X3 + X1) - (X2 + 1)*(X3 - 2.5)/2", "*FUNCTION F3",
               "F3 = X1**2 + (X1 + X2)**2 - X3*2 + 3/X2 - 1 + (X1 - X2)*(X2 + X3)", "*FUNCTION F4",
               "A = X1 - X2", "F4 = A*A + X3/A", "*FUNCTION F5", "F5 = (X1 + X2)/X3", "*FUNCTION F6",
               "F6 = X1/(X2 - X3)", "*FUNCTION F7", "F7 = -(X1 + X2)", "*FUNCTION F8", "F8 = X1/X2 + X3",
               "*FUNCTION F9", "F9 = X3", "*FUNCTION F10", "F10 = 2.5", "*END"}),
         {{1.5, -0.25, 2.0}, {0.0, 1.0, 2.0}, {1.0, 2.0, 0.0}, {-1.0, 0.5, 1.0}, {2.0, -3.0, 0.5}, {1.0, 2.0, 2.0},
          {1.0, 0.0, 1.0}, {nan_value, 1.0, 1.0}, {1e300, 1e300, -1e-300}},
         true,
         true},
        {"straight: twelve variables, a line each",
         text({"*VARIABLE", "F, Y1, Y2, Y3, Y4, Y5, Y6, Y7, Y8, Y9, Y10, Y11", "*FUNCTION D1",
               "D1 = (Y2 - Y10)*Y11 - Y1 + F", "*FUNCTION D2", "D2 = (Y3 - Y11)*Y1 - Y2 + F", "*FUNCTION D3",
               "D3 = -Y3*F", "*END"}),
         {{8.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0},
          {-1.0, 0.5, 0.25, 0.0, 1e-300, -2.0, 3.0, 0.1, 0.2, 0.3, 0.4, 1e300}},
         true,
         true},
        {"straight: one line, one output",
         text({"*VARIABLE", "Y, K", "*FUNCTION DY", "DY = -K*Y", "*END"}),
         {{2.0, 0.5}, {-1.0, 3.0}, {nan_value, 1.0}},
         true,
         true},
        {"an external function: not lowered, run by the verified runner",
         text({"*VARIABLE", "X", "*FUNCTION F", "F = SIMPSN(2, 3)*X + 1", "*END"}),
         {{1.5}, {-2.0}},
         false},
    };
}

// The model's real sections (pools, variables, values) and its cells.
struct Outcome {
    int ierr = -99;
    std::vector<double> f, wa;
    std::vector<int> cells;
};

// One SYMFUN call on the arrays, through the verified entries or EVAL.
Outcome call(std::vector<int>& iwa, std::vector<double>& wa, const std::vector<double>& x, int M,
             const std::vector<char>& active, bool verified)
{
    Outcome o;
    o.f.assign(static_cast<std::size_t>(M), -77.0);
    std::unique_ptr<bool[]> act(new bool[static_cast<std::size_t>(M)]);
    for (int i = 0; i < M; ++i) act[i] = active[static_cast<std::size_t>(i)] != 0;
    const int list[1] = {1};
    {
        const VerifiedRunner runner(verified);
        SYMFUN(x.data(), static_cast<int>(x.size()), o.f.data(), M, act.get(), wa.data(),
               static_cast<int>(wa.size()), iwa.data(), static_cast<int>(iwa.size()), list, 0, o.ierr);
    }
    SECTION_OFFSETS offs;
    compute_section_offsets(iwa.data(), offs);
    o.wa.assign(wa.begin(), wa.begin() + offs(kind::HESSIANS) + 1);
    o.cells.assign(iwa.begin() + offs(kind::CELLS), iwa.begin() + offs(kind::CELLS) + std::max(1, iwa[kind::CELLS - 1]));
    return o;
}

void expect_same(const Outcome& fast, const Outcome& checked, const std::string& what)
{
    EXPECT_EQ(fast.ierr, checked.ierr) << what;
    EXPECT_TRUE(same_bits(fast.f, checked.f)) << what << ": values differ";
    EXPECT_TRUE(same_bits(fast.wa, checked.wa)) << what << ": the model's reals differ";
    EXPECT_EQ(fast.cells, checked.cells) << what;
}

// Every output active, then each alone (so that each one's errors show).
std::vector<std::vector<char>> activities(int M)
{
    std::vector<std::vector<char>> a{std::vector<char>(static_cast<std::size_t>(M), 1)};
    for (int i = 0; i < M; ++i) {
        std::vector<char> one(static_cast<std::size_t>(M), 0);
        one[static_cast<std::size_t>(i)] = 1;
        a.push_back(one);
    }
    return a;
}

TEST(ValuesRunner, RunsEveryCoveredInstructionAsEvalDoes)
{
    std::map<int, int> codes;
    for (const Case& c : cases()) {
        TempDir dir;
        Model m(c.model, 0);
        ASSERT_EQ(m.IERR, 0) << c.name << " line " << m.ILINE;
        const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
        ASSERT_NE(vm, nullptr) << c.name;
        EXPECT_EQ(vm->values != nullptr, c.lowered) << c.name;
        EXPECT_EQ(verified::straight_code(vm->values) != nullptr, c.straight) << c.name;
        for (const bool sealed : {false, true})
            for (const std::vector<char>& active : activities(m.NFMOD)) {
                // The same arrays call after call: the repeated call of a
                // sealed array takes the quick entry.
                std::vector<int> iwa = m.iwa, iwa_checked = m.iwa;
                std::vector<double> wa = m.wa, wa_checked = m.wa;
                if (sealed) seal_model_store(iwa.data(), true);
                for (std::size_t p = 0; p < c.points.size(); ++p) {
                    const Outcome fast = call(iwa, wa, c.points[p], m.NFMOD, active, true);
                    const Outcome checked = call(iwa_checked, wa_checked, c.points[p], m.NFMOD, active, false);
                    expect_same(fast, checked, std::string(c.name) + (sealed ? ", sealed" : "") + ", point " +
                                                   std::to_string(p + 1));
                    ++codes[checked.ierr];
                }
                if (sealed) seal_model_store(iwa.data(), false);
            }
    }
    // Runs that end well and runs that stop on every kind of error.
    EXPECT_GE(codes[0], 100);
    for (const int code : {9, 33, 47, 51, 52, 53, 54, 55, 56}) EXPECT_GE(codes[code], 1) << "error " << code;
}

// Every model of the tree gets a values program, except those that call an
// external function (a host routine could start an evaluation of its own):
// an instruction the lowering does not know would leave its models with the
// verified runner, slower and without a word.
TEST(ValuesRunner, EveryModelOfTheTreeIsLoweredButThoseWithExternalFunctions)
{
    for (const fs::path& file : model_corpus()) {
        TempDir dir;
        const std::string source = slurp(file);
        Model m(source, 0, 40000, 40000);
        ASSERT_EQ(m.IERR, 0) << file;
        const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
        ASSERT_NE(vm, nullptr) << file;
        const bool external = std::any_of(vm->program, vm->program + vm->program_length,
                                          [](const verified::Instr& in) { return in.op == verified::EXTERN; });
        EXPECT_EQ(vm->values != nullptr, !external) << file;
    }
}

// A loop that never ends stops on its budget, with the cell where EVAL
// leaves it.
TEST(ValuesRunner, AnEndlessLoopStopsOnTheBudgetAsInEval)
{
    TempDir dir;
    Model m(text({"*VARIABLE", "X", "*INDEX", "M", "*FUNCTION F", "M = 1", "#   10 CONTINUE", "M = M*1",
                  "IF (X .GT. 0) THEN", "  GOTO 10", "ENDIF", "F = M + X", "*END"}),
            0);
    ASSERT_EQ(m.IERR, 0);
    const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
    ASSERT_TRUE(vm != nullptr && vm->values != nullptr);
    std::vector<int> iwa = m.iwa, iwa_checked = m.iwa;
    std::vector<double> wa = m.wa, wa_checked = m.wa;
    for (const double x : {-1.0, 1.0}) {
        const Outcome fast = call(iwa, wa, {x}, 1, {1}, true);
        const Outcome checked = call(iwa_checked, wa_checked, {x}, 1, {1}, false);
        expect_same(fast, checked, "x = " + std::to_string(x));
        EXPECT_EQ(fast.ierr, x > 0 ? 73 : 0);
    }
}

// A word of an unsealed model's code written directly between two calls is
// seen: the second call runs the model as it now stands, as EVAL does.
TEST(ValuesRunner, AModelWrittenBehindTheEvaluatorsBackRunsAsWritten)
{
    TempDir dir;
    Model m(text({"*VARIABLE", "X1, X2", "*FUNCTION F", "F = 4*X1 - X2", "*END"}), 0);
    ASSERT_EQ(m.IERR, 0);
    std::vector<int> iwa = m.iwa, iwa_checked = m.iwa;
    std::vector<double> wa = m.wa, wa_checked = m.wa;
    const std::vector<double> x{1.0, 0.5};
    const Outcome before = call(iwa, wa, x, 1, {1}, true);
    EXPECT_EQ(before.f[0], 3.5);
    // The integer literal 4 becomes 6 in the integer pool.
    const SECTION_OFFSETS o = m.offsets();
    int* pool = iwa.data() + o(kind::INT_POOL);
    int* found = std::find(pool, pool + m.H(kind::INT_POOL), 4);
    ASSERT_NE(found, pool + m.H(kind::INT_POOL));
    *found = 6;
    iwa_checked[static_cast<std::size_t>(found - iwa.data())] = 6;
    const Outcome fast = call(iwa, wa, x, 1, {1}, true);
    expect_same(fast, call(iwa_checked, wa_checked, x, 1, {1}, false), "written");
    EXPECT_EQ(fast.f[0], 5.5);
}

} // namespace
