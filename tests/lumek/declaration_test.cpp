// Declarations compiled into records and pools: parameters, index sets,
// constants, tables, CONINT/LININT tables, splines, variables and index
// functions, checked against layouts worked out by hand.
#include "model_support.hpp"

#include "runtime/format.hpp"

#include <cmath>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

using Ints = std::vector<int>;
using Reals = std::vector<double>;

// The values of a real data record (shape, d1, d2, first) as stored.
Reals real_values(const Model& m, const std::string& name)
{
    const int r = Model::ref(name);
    const int shape = m.field(kind::REAL_DATA, r, 1), d1 = m.field(kind::REAL_DATA, r, 2),
              d2 = m.field(kind::REAL_DATA, r, 3);
    const int n = shape == 2 ? d1 * d2 : shape == 1 ? d1 : 1;
    return m.reals(m.field(kind::REAL_DATA, r, 4), n);
}

Ints int_values(const Model& m, const std::string& name)
{
    const int r = Model::ref(name);
    const int shape = m.field(kind::INT_CONSTANTS, r, 1), d1 = m.field(kind::INT_CONSTANTS, r, 2),
              d2 = m.field(kind::INT_CONSTANTS, r, 3);
    const int n = shape == 2 ? d1 * d2 : shape == 1 ? d1 : 1;
    Ints v;
    for (int i = 0; i < n; ++i) v.push_back(m.entry(kind::INT_POOL, m.field(kind::INT_CONSTANTS, r, 4) + i));
    return v;
}

TEST(Declarations, ParameterLinesPointAtTheirLiteralsEntry)
{
    TempDir dir;
    Model m(header("PARAMETER") + stmt("N = 3") + stmt("M = 5") + stmt("K = 3") + header("END"));
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(Model::kind_of("N"), tok::INT);
    EXPECT_EQ(m.H(kind::INT_CONSTANTS), 3);
    EXPECT_EQ(m.record(kind::INT_CONSTANTS, 1), (Ints{0, 0, 0, 1}));
    EXPECT_EQ(m.record(kind::INT_CONSTANTS, 2), (Ints{0, 0, 0, 2}));
    EXPECT_EQ(m.record(kind::INT_CONSTANTS, 3), (Ints{0, 0, 0, 1})); // K shares N's entry
    EXPECT_EQ(m.H(kind::INT_POOL), 2);
}

TEST(Declarations, IndexSetsOfEveryForm)
{
    TempDir dir;
    Model m(header("PARAMETER") + stmt("K = 2") + stmt("M = 3") + header("SET OF INDICES") + stmt("A = 1..4") +
            stmt("B = 4..1") + stmt("C = 2..2") + stmt("D = 5, 3, 9") + stmt("E = 2*J, J = 1..3") +
            stmt("F = K..M") + header("END"));
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    // (type, members, smallest, largest, first member)
    const Ints expected[] = {{1, 4, 1, 4, 1}, {1, 4, 1, 4, 5}, {1, 1, 2, 2, 9},
                             {2, 3, 3, 9, 10}, {3, 3, 2, 6, 13}, {1, 2, 2, 3, 16}};
    ASSERT_EQ(m.H(kind::INDEX_SETS), 6);
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(m.record(kind::INDEX_SETS, r), expected[r - 1]) << "set " << r;
    Ints members;
    for (int i = 1; i <= m.H(kind::SET_MEMBERS); ++i) members.push_back(m.entry(kind::SET_MEMBERS, i));
    EXPECT_EQ(members, (Ints{1, 2, 3, 4, 4, 3, 2, 1, 2, 5, 3, 9, 2, 4, 6, 2, 3}));
    // The computed set's code is gone (the default entry remains); J stays an
    // index variable whose cell keeps the last value it ran through.
    EXPECT_EQ(m.code(), (Ints{0}));
    EXPECT_EQ(Model::kind_of("J"), tok::INDEX_VARIABLE);
    EXPECT_EQ(m.entry(kind::CELLS, Model::ref("J")), 3);
}

TEST(Declarations, ConstantsScalarsVectorsMatricesAndElements)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("S = 2, 5") + stmt("S1 = 1..2") + stmt("S2 = 1..3") + stmt("T = 1..5") +
            header("REAL CONSTANT") + stmt("A = 2*3.5") + stmt("V(K) = K*10, K IN S") +
            stmt("M(I,J) = 10*I + J, I IN S1, J IN S2") + stmt("W(K) = 0.0, K IN T") + stmt("W(3) = 2.5") +
            stmt("M(2,1) = -1.0") + stmt("SV = SUM(V(K), K IN S) + PROD(M(1,J), J IN S2)") + header("INTEGER CONSTANT") + stmt("N = 7/2") + stmt("N2 = -7/2") +
            stmt("IV(K) = K*K, K IN T") + stmt("IV(2) = 2.5") + stmt("IM(I,J) = I - J, I IN S1, J IN S2") +
            stmt("IM(1,3) = -2.5") + header("END"));
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    EXPECT_EQ(m.record(kind::REAL_DATA, Model::ref("A"))[0], 0);
    EXPECT_EQ(real_values(m, "A"), (Reals{7.0}));
    EXPECT_EQ(m.record(kind::REAL_DATA, Model::ref("V")).at(1), 5); // vector up to the largest member
    EXPECT_EQ(real_values(m, "V"), (Reals{0, 20, 0, 0, 50}));
    EXPECT_EQ(m.record(kind::REAL_DATA, Model::ref("M")).at(0), 2);
    EXPECT_EQ(real_values(m, "M"), (Reals{11, 12, 13, -1, 22, 23})); // row after row
    EXPECT_EQ(real_values(m, "W"), (Reals{0, 0, 2.5, 0, 0}));
    EXPECT_EQ(real_values(m, "SV"), (Reals{20 + 50 + 11 * 12 * 13}));
    // Integers are rounded half away from zero.
    EXPECT_EQ(int_values(m, "N"), (Ints{4}));
    EXPECT_EQ(int_values(m, "N2"), (Ints{-4}));
    EXPECT_EQ(int_values(m, "IV"), (Ints{1, 3, 9, 16, 25}));
    EXPECT_EQ(int_values(m, "IM"), (Ints{0, -1, -3, 1, 0, -1}));
    // Constants leave no code; an index name keeps one cell for all its uses.
    EXPECT_EQ(m.code(), (Ints{0}));
    EXPECT_EQ(m.H(kind::CELLS), 3); // K, I, J
}

TEST(Declarations, ConstantLinesLeaveTheCodeAsItWas)
{
    TempDir dir;
    const std::string function = header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X*X + 1.5");
    Model before(function + header("END"));
    Model after(function + header("REAL CONSTANT") + stmt("A = 2*3.5") + header("INTEGER CONSTANT") +
                stmt("N = SQRT(16.0)") + header("END"));
    ASSERT_EQ(before.IERR, 0);
    ASSERT_EQ(after.IERR, 0);
    EXPECT_EQ(after.code(), before.code());
    EXPECT_EQ(int_values(after, "N"), (Ints{4}));
}

TEST(Declarations, OneAndTwoIndexTables)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("S = 2, 4") + stmt("S1 = 1..2") + stmt("S2 = 1..3") + stmt("U = 1..5") +
            header("TABLE T1(I), I IN S") + stmt("1 1.5") + stmt("4 - 2.5") +
            header("TABLE T2(I,J), I IN S1, J IN S2") + stmt("1 1 5.0") + stmt("2 3 -1.0") + stmt("1 1 6.0") +
            header("TABLE T3(K), K IN U") + stmt("5 1.0") + header("END"));
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    EXPECT_EQ(Model::kind_of("T1"), tok::REAL);
    EXPECT_EQ(m.record(kind::REAL_DATA, Model::ref("T1")).at(1), 4);
    EXPECT_EQ(real_values(m, "T1"), (Reals{1.5, 0, 0, -2.5}));
    EXPECT_EQ(real_values(m, "T2"), (Reals{6.0, 0, 0, 0, 0, -1.0})); // a later line for an element wins
    EXPECT_EQ(real_values(m, "T3"), (Reals{0, 0, 0, 0, 1.0}));        // the latest one-index head's set
    EXPECT_EQ(m.code(), (Ints{0}));
}

TEST(Declarations, AOneIndexLineUnderATwoIndexHeadStaysInsideItsTable)
{
    TempDir dir;
    // The line is tested against the latest one-index head's set (1..10) and
    // written into the current table, a 2 x 3 matrix: element 5 is (2, 2).
    const std::string text = header("SET OF INDICES") + stmt("U = 1..10") + stmt("S1 = 1..2") + stmt("S2 = 1..3") +
                             header("TABLE T1(I), I IN U") + header("TABLE T2(I,J), I IN S1, J IN S2");
    Model m(text + stmt("5 4.0") + header("END"));
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(real_values(m, "T2"), (Reals{0, 0, 0, 0, 4.0, 0}));
    Model beyond(text + stmt("7 4.0") + header("END"));
    EXPECT_EQ(beyond.IERR, 33);
    EXPECT_EQ(beyond.ILINE, 7);
}

TEST(Declarations, InterpolationTablesStoreTheirPairsInLineOrder)
{
    TempDir dir;
    Model m(header("CONINT C") + stmt("1.0 10.0") + stmt("2.0 20.0") + stmt("4.0 40.0") + header("LININT L") +
                stmt("1.0 10.0") + stmt("2.0 20.0") + stmt("4.0 40.0") + header("LININT N") + stmt("- 1.0 - 2.0") +
                stmt("- 0.5 4.0") + stmt("0.0 - 3.0") + header("VARIABLE") + stmt("X") + header("FUNCTION FC") +
                stmt("FC = C(X)") + header("FUNCTION FL") + stmt("FL = L(X)") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    EXPECT_EQ(Model::kind_of("C"), tok::CONINT);
    EXPECT_EQ(Model::kind_of("L"), tok::LININT);
    EXPECT_EQ(real_values(m, "C"), (Reals{1, 10, 2, 20, 4, 40}));
    EXPECT_EQ(real_values(m, "L"), (Reals{1, 10, 2, 20, 4, 40})); // its own pairs though every literal occurs before
    EXPECT_EQ(real_values(m, "N"), (Reals{-1, -2, -0.5, 4, 0, -3}));
    struct Case {
        double x, con, lin, slope;
    } cases[] = {{0.5, 0, 10, 0}, {1, 10, 10, 10}, {3, 20, 30, 10}, {3.9, 20, 39, 10}, {4, 40, 40, 0}, {9, 40, 40, 0}};
    for (const Case& c : cases) {
        const Model::Eval e = m.gra({c.x});
        ASSERT_EQ(e.ierr, 0);
        EXPECT_DOUBLE_EQ(e.f[0], c.con) << c.x;
        EXPECT_DOUBLE_EQ(e.f[1], c.lin) << c.x;
        EXPECT_EQ(e.grad(1, 1), 0.0);
        EXPECT_DOUBLE_EQ(e.grad(2, 1), c.slope) << c.x;
    }
}

TEST(Declarations, SplineKnotsAndTheirCoefficients)
{
    // The cubic through (0, 1), (1, 2), (2, 4), (3, 8) is 1 + 5x/6 + x**3/6:
    // with four knots only the first record changes when the spline is closed.
    const std::string knots = header("SPLINE G") + stmt("0.0 1.0") + stmt("1.0 2.0") + stmt("2.0 4.0") + stmt("3.0 8.0");
    for (const std::string& before : {std::string(), header("REAL CONSTANT") + stmt("Z = 0.0 + 1.0 + 2.0 + 4.0 + 8.0")}) {
        TempDir dir;
        Model m(before + knots + header("END"));
        ASSERT_EQ(m.IERR, 0);
        EXPECT_EQ(Model::kind_of("G"), tok::SPLINE);
        const Ints rec = m.record(kind::REAL_DATA, Model::ref("G"));
        EXPECT_EQ(rec[1], 20);
        const Reals v = real_values(m, "G");
        ASSERT_EQ(v.size(), 20u);
        const Reals expected = {0, 1, 5.0 / 6, 0, 1.0 / 6, 1, 2, 0, 0, 0, 2, 4, 0, 0, 0, 3, 8, 0, 0, 0};
        for (int i = 0; i < 20; ++i) EXPECT_NEAR(v[i], expected[i], 1e-15) << "real " << i + 1;
    }
    TempDir dir;
    // Both literals of the second knot are new: their entries now hold the negated values.
    Model m(header("SPLINE H") + stmt("- 3.0 0.0") + stmt("- 1.0 - 2.0") + stmt("0.0 1.0") + stmt("1.0 5.0") +
            header("END"));
    ASSERT_EQ(m.IERR, 0);
    const Reals v = real_values(m, "H");
    EXPECT_EQ(Reals(v.begin() + 5, v.end()), (Reals{-1, -2, 0, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0, 0}));
}

TEST(Declarations, VariablesAndIndexFunctions)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("S = 1..3") + header("VARIABLE") + stmt("V(I), I IN S") +
                stmt("X, Y, Z") + header("INDEX") + stmt("N1, N2") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0);
    EXPECT_EQ(m.NVAR, 6);
    EXPECT_EQ(m.record(kind::VARIABLES, Model::ref("V")), (Ints{1, 3, 1}));
    EXPECT_EQ(m.record(kind::VARIABLES, Model::ref("X")), (Ints{0, 0, 4}));
    EXPECT_EQ(m.record(kind::VARIABLES, Model::ref("Y")), (Ints{0, 0, 5}));
    EXPECT_EQ(m.record(kind::VARIABLES, Model::ref("Z")), (Ints{0, 0, 6}));
    // The first line of an INDEX block carries the preprocessor's extra name.
    EXPECT_EQ(Model::ref("N1"), 1);
    EXPECT_EQ(m.record(kind::FUNCTIONS, 1), (Ints{-2, 0, 0, 1, 1, 0, 1}));
    EXPECT_EQ(m.record(kind::FUNCTIONS, 2), (Ints{-2, 0, 0, 2, 2, 0, 2}));
    EXPECT_EQ(Model::kind_of("X1SLJOHD"), tok::FUNC);
    EXPECT_EQ(m.record(kind::FUNCTIONS, 3), (Ints{-2, 0, 0, 3, 3, 0, 3}));
    EXPECT_EQ(m.H(kind::F), 3);
    EXPECT_EQ(m.H(kind::GRADIENTS), 3);
    EXPECT_EQ(m.H(kind::MODEL_FUNCTIONS), 0);
    EXPECT_EQ(m.NFMOD, 0);
}

// Declared data that later lines overwrite (elements, knots and their
// coefficients) never share a pool entry with a literal of compiled code.
TEST(Declarations, LiteralsNeverShareEntriesThatDeclarationsOverwrite)
{
    TempDir dir;
    Model m(header("SET OF INDICES") + stmt("T = 1..3") + header("REAL CONSTANT") + stmt("V(K) = K*1.0, K IN T") +
                header("INTEGER CONSTANT") + stmt("IV(K) = 3*K, K IN T") + header("PARAMETER") + stmt("P = 6") +
                header("SPLINE G") + stmt("1.0 7.0") + stmt("2.0 10.0") + stmt("3.0 15.0") + stmt("4.0 22.0") +
                header("REAL CONSTANT") + stmt("C = 7.0 + G(1.0)") + header("INTEGER CONSTANT") + stmt("IV(2) = 100") +
                header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X + 2.0 + P") +
                header("FUNCTION FC") + stmt("FC = C") + header("REAL CONSTANT") + stmt("V(2) = 5.0") + header("END"),
            0);
    ASSERT_EQ(m.IERR, 0) << m.ILINE;
    EXPECT_EQ(real_values(m, "V"), (Reals{1, 5, 3}));
    EXPECT_EQ(int_values(m, "IV"), (Ints{3, 100, 9}));
    EXPECT_EQ(int_values(m, "P"), (Ints{6}));
    const Model::Eval e = m.fun({0.0});
    ASSERT_EQ(e.ierr, 0);
    EXPECT_EQ(e.f[0], 8.0);  // 0 + 2 + 6
    EXPECT_EQ(e.f[1], 14.0); // 7 + G(1) with G = x**2 + 6
}

// The whole dump of a small model, worked out by hand: every empty section
// holds its default zero entry.
TEST(Declarations, DumpOfASmallModel)
{
    TempDir dir;
    constexpr int kDump = 20;
    ASSERT_TRUE(open_unit(kDump, "dump.txt", "REPLACE"));
    open_text(Model::kUnit, "model.fun", header("VARIABLE") + stmt("B, C, D") + header("FUNCTION A") +
                                             stmt("A = B + C*D") + header("END"));
    std::vector<int> iwa(500, 0);
    std::vector<double> wa(500, 0.0);
    int lwau, liwau, ierr, iline, nvar, nfmod;
    SYMINP(Model::kUnit, kDump, wa.data(), 500, iwa.data(), 500, lwau, liwau, ierr, iline, 1, nvar, nfmod, 0, 0);
    close_unit(Model::kUnit);
    close_unit(kDump);
    ASSERT_EQ(ierr, 0);
    const Ints integers = {
        1, 1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 0, 11, 1, // header
        0, 0, 0, 0, 0,                                // index set (default)
        0,                                            // member (default)
        0, 0, 0, 0,                                   // integer constant (default)
        0,                                            // integer pool (default)
        0, 0, 0, 0,                                   // real data (default)
        0, 0, 0, 0, 0, 0, 1, 2, 3,                    // B, C, D field by field
        0, 0, 0, 1, 1, 1, 1,                          // A: value slot 1, row 1, code from 1
        283, 1, 283, 2, 283, 3, 42, 43, 61, 1, -1,    // B C D * + store
    };
    std::vector<std::string> expected;
    for (int v : integers) expected.push_back(fmt_i(v, 6));
    expected.push_back(" 0.00000000000000000D+00"); // the real pool's default entry
    EXPECT_EQ(exact_lines(slurp("dump.txt")), expected);
    EXPECT_EQ(nvar, 3);
    EXPECT_EQ(nfmod, 1);
    EXPECT_EQ(lwau, 1 + 1 + 3 * (1 + 11) + 11);
}

} // namespace
