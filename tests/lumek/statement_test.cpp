// FUNCTION blocks compiled into function records and code: expressions,
// integer powers, SUM, assignments to auxiliary values and index functions,
// IF chains, labels and GOTO, and the closing pass. The code is compared with
// what the instructions must be, worked out by hand, and run.
#include "model_support.hpp"

#include "tests/lumek/host_services.hpp"

#include <cmath>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

using Ints = std::vector<int>;

TEST(Statements, OperandsFirstThenOperatorsByPrecedence)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("B, C, D") + header("FUNCTION A") + stmt("A = B + C*D") + header("END"), 1);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(m.code(), (Ints{283, 1, 283, 2, 283, 3, 42, 43, 61, 1, -1}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 1), (Ints{0, 0, 0, 1, 1, 1, 1}));
    const Model::Eval e = m.gra({2, 3, 4});
    EXPECT_EQ(e.f[0], 14.0);
    EXPECT_EQ(e.grad(1, 2), 4.0);
}

TEST(Statements, IntegerLiteralExponentsFoldIntoTheIntegerPower)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X ** 2") + header("FUNCTION G") +
                stmt("G = X ** -3") + header("FUNCTION H") + stmt("H = X ** 2.0") + header("FUNCTION P") +
                stmt("P = X ** (-Y)") + header("FUNCTION Q") + stmt("Q = X ** 2 ** 3") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0);
    // Integer pool: 2, 3; real pool: 2.0.
    EXPECT_EQ(m.code(), (Ints{283, 1, 222, 2, 61, 1, -1,                       // X ** 2
                              283, 1, 222, -3, 61, 2, -1,                      // X ** -3
                              283, 1, 263, 1, 94, 61, 3, -1,                   // X ** 2.0
                              283, 1, 283, 2, 290, 94, 61, 4, -1,              // X ** (-Y)
                              283, 1, 262, 1, 222, 3, 94, 61, 5, -1}));        // X ** (2 ** 3)
    const Model::Eval e = m.fun({2.0, 1.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f, (std::vector<double>{4.0, 0.125, 4.0, 0.5, 256.0}));
}

TEST(Statements, ExponentsThatLookLikePlaceholdersAreOrdinaryValues)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("IF (X .GT. 0.0) THEN") +
                stmt("  F = X ** -100 + X ** -200") + stmt("ELSE") +
                stmt("  F = X ** -61 + X ** -285 + X ** -413") + stmt("ENDIF") + header("END"),
            0);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(m.code(), (Ints{396, 283, 1, 263, 1, 258, 5, 294, 23,                  // IF (X .GT. 0.0)
                              283, 1, 222, -100, 283, 1, 222, -200, 43, 61, 1, 295, 40, // THEN branch
                              283, 1, 222, -61, 283, 1, 222, -285, 43, 283, 1, 222, -413, 43, 61, 1, // ELSE
                              399, -1}));
    const Model::Eval e = m.fun({-1.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f[0], -3.0); // three odd powers of -1
}

// An auxiliary value stands behind the model functions: the next FUNCTION
// head moves its record from 2 to 3, and the closing pass makes the code's
// relative references final.
TEST(Statements, AuxiliaryValuesMoveBehindLaterModelFunctions)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F1") + stmt("T = X*2") + stmt("F1 = T") +
                header("FUNCTION F2") + stmt("F2 = T + 1") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(Model::ref("T"), 3);
    EXPECT_EQ(m.code(), (Ints{283, 1, 262, 1, 42, 61, 3, 285, 3, 61, 1, -1, 285, 3, 262, 2, 43, 61, 2, -1}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 1), (Ints{0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 2), (Ints{0, 0, 0, 2, 2, 13, 2}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 3), (Ints{-1, 0, 0, 3, 3, 0, 3}));
    EXPECT_EQ(m.NFMOD, 2);
    const Model::Eval e = m.gra({5.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f, (std::vector<double>{10.0, 11.0}));
    EXPECT_EQ(e.grad(2, 1), 2.0);
}

TEST(Statements, SumOverAVectorVariable)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("S = 1..3") + header("VARIABLE") + stmt("V(I), I IN S") +
                header("FUNCTION F") + stmt("F = SUM(V(I), I IN S)") + header("FUNCTION G") +
                stmt("G = SUM(K*1.0, K IN S)") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0);
    // SUM cell set [V(I)] end; the loop's name K is met in the body first.
    EXPECT_EQ(m.code(), (Ints{265, 1, 1, 419, 1, 283, 1, 292, 61, 1, -1, //
                              265, 2, 1, 291, 2, 263, 1, 42, 292, 61, 2, -1}));
    EXPECT_EQ(Model::kind_of("K"), tok::INDEX_VARIABLE);
    const Model::Eval e = m.gra({1.0, 2.0, 4.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f, (std::vector<double>{7.0, 6.0}));
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(e.grad(1, j), 1.0);
}

TEST(Statements, IfChainWithoutElseJumpsPastTheEndif)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("IF (X .LT. 1.0) THEN") + stmt("F = 1.0") +
                stmt("ELSE IF (X .LT. 2.0) THEN") + stmt("F = 2.0") + stmt("ELSE IF (X .LT. 3.0) THEN") +
                stmt("F = 3.0") + stmt("ENDIF") + header("END"),
            0);
    ASSERT_EQ(m.IERR, 0);
    // Each conditional jump goes to the next condition, the last one and every
    // closing jump to the word after 399 (43).
    EXPECT_EQ(m.code(), (Ints{396, 283, 1, 263, 1, 258, 3, 294, 16, 263, 1, 61, 1, 295, 43, //
                              283, 1, 263, 2, 258, 3, 294, 30, 263, 2, 61, 1, 295, 43,      //
                              283, 1, 263, 3, 258, 3, 294, 43, 263, 3, 61, 1, 399, -1}));
    for (double x : {0.5, 1.5, 2.5}) EXPECT_EQ(m.fun({x}).f[0], std::ceil(x));
}

TEST(Statements, BackwardGotoLoop)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("N = 0") + "   10 CONTINUE\n" +
                stmt("N = N + 1") + stmt("IF (N .LT. 5) THEN") + stmt("  GOTO 10") + stmt("ENDIF") +
                stmt("F = N * X") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    // Integer pool: 0, 10, 1, 5. N is record 2 behind F; the GOTO at 23 goes to
    // the CONTINUE at 5.
    EXPECT_EQ(m.code(), (Ints{262, 1, 61, 2, 289, 10, 285, 2, 262, 3, 43, 61, 2,        //
                              396, 285, 2, 262, 4, 258, 3, 294, 27, 287, 10, 5, 399, //
                              285, 2, 283, 1, 42, 61, 1, -1}));
    const Model::Eval e = m.gra({3.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f[0], 15.0);
    EXPECT_EQ(e.grad(1, 1), 5.0);
}

TEST(Statements, IndexFunctionsInIndexExpressions)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("S = 1..4") + header("VARIABLE") + stmt("X(I), I IN S") + header("INDEX") +
                stmt("M, N") + header("FUNCTION F") + stmt("M = 3") + stmt("N = M + 1") + stmt("F = X(N) + N") +
                header("END"),
            1);
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    // F is record 1; M, N and the INDEX block's extra name follow as 2, 3, 4.
    EXPECT_EQ(Model::ref("M"), 2);
    EXPECT_EQ(Model::ref("N"), 3);
    EXPECT_EQ(m.code(), (Ints{262, 3, 61, 2, 285, 2, 262, 1, 43, 61, 3, 413, 3, 283, 1, 285, 3, 43, 61, 1, -1}));
    const Model::Eval e = m.gra({1.0, 2.0, 3.0, 4.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f[0], 8.0);
    EXPECT_EQ(e.grad(1, 4), 1.0);
    EXPECT_EQ(e.grad(1, 3), 0.0);
}

TEST(Statements, IndexedFunctionAndTheExternalFunction)
{
    TempDir dir;
    test_host::extfun_sets_value = true;
    Model m(header("SET OF INDICES") + stmt("S = 1..2") + header("VARIABLE") + stmt("X") +
                header("FUNCTION F(I), I IN S") + stmt("F(I) = SIMPSN(I, 3) * X") + header("FUNCTION G") +
                stmt("G = F(1) + F(2)") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    EXPECT_EQ(m.NFMOD, 3);
    EXPECT_EQ(m.record(kind::FUNCTIONS, 1), (Ints{1, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 2), (Ints{0, 0, 0, 3, 3, 13, 3}));
    EXPECT_EQ(m.code(), (Ints{419, 1, 390, 3, 273, 1, 283, 1, 42, 61, 1, -1, //
                              390, 1, 285, 1, 390, 2, 285, 1, 43, 61, 2, -1}));
    // The test host's SIMPSN(i, j) is 100 i + j.
    const Model::Eval e = m.gra({2.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f, (std::vector<double>{206.0, 406.0, 612.0}));
    EXPECT_EQ(e.grad(1, 1), 103.0);
    EXPECT_EQ(e.grad(3, 1), 306.0);
}

// The search for a call of the external function walks the code
// instruction by instruction: an operand that spells the opcode EXTERN (a
// label 273 whose GOTO targets word 1, an exponent 273) is no call.
TEST(Statements, ACallOfTheExternalFunctionIsFoundWhereverItStands)
{
    const std::string vars = header("VARIABLE") + stmt("X");
    const struct {
        const char* name;
        std::string text;
        bool calls;
    } cases[] = {
        {"in a model function", vars + header("FUNCTION F") + stmt("F = X + 0*SIMPSN(1, 1)") + header("END"), true},
        {"in the branch of an IF in a later function",
         vars + header("FUNCTION F") + stmt("F = X") + header("FUNCTION G") + stmt("IF (X .GT. 1.0) THEN") +
             stmt("  G = SIMPSN(2, 1)") + stmt("ELSE") + stmt("  G = X") + stmt("ENDIF") + header("END"),
         true},
        {"in an auxiliary value", vars + header("FUNCTION F") + stmt("A = SIMPSN(1, 2)") + stmt("F = A*X") +
                                      header("END"),
         true},
        {"nowhere", vars + header("FUNCTION F") + stmt("F = EXP(X)") + header("END"), false},
        {"a label 273 that a GOTO jumps to at word 1",
         vars + header("FUNCTION F") + "  273 CONTINUE\n" + stmt("F = X") + stmt("IF (X .LT. 0.0) THEN") +
             stmt("  GOTO 273") + stmt("ENDIF") + header("END"),
         false},
        {"an exponent 273", vars + header("FUNCTION F") + stmt("F = X**273") + header("END"), false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Model m(c.text, 0);
        ASSERT_EQ(m.IERR, 0) << c.name << ", line " << m.ILINE;
        EXPECT_EQ(calls_external(extfn::SIMPSN, m.iwa.data(), m.LIWAU), c.calls) << c.name;
        EXPECT_FALSE(calls_external(extfn::SIMPSN + 1, m.iwa.data(), m.LIWAU)) << c.name;
        // Cut before its code, the array holds no model to search.
        EXPECT_FALSE(calls_external(extfn::SIMPSN, m.iwa.data(), 15)) << c.name;
    }
}

} // namespace
