// Every compile error of the declarations, functions, statements and
// expressions, with the line it is charged to. A declaration's action runs
// when the newline at the start of the next statement line has been read:
// errors charged to "the line before" name the declaration's own line, the
// others the line the reader has reached (the same line when the action ran
// in the middle of it).
#include "model_support.hpp"

#include <cfenv>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// Model text from lines: "*WORD ..." is a block header, anything else a
// statement line (a line that starts with a digit carries its label in
// columns 1 to 5 and the statement from column 7).
std::string lines(std::initializer_list<std::string> ls)
{
    std::string t;
    for (const std::string& l : ls) {
        // A leading '*' is stripped before header() gets the word, so "*REAL CONSTANT" passes
        // "REAL CONSTANT"; every other element, empty ones included, goes to stmt() unchanged.
        if (!l.empty() && l[0] == '*') t += header(l.substr(1));
        else t += stmt(l);
    }
    return t;
}

// Builds a labelled statement line by hand, since lines() has no way to carry a label.
std::string labelled(int label, const std::string& text)
{
    std::string l = std::to_string(label);
    // Right-aligns the label in five columns, then one space, so the text starts in column 7:
    // label 10 gives "   10 CONTINUE\n". Labels must have at most five digits; the callers use 1
    // to 101.
    return std::string(5 - l.size(), ' ') + l + " " + text + "\n";
}

// One expected compile failure: the model text, the error code and line the Model must report, and
// the sizes of its real and integer work arrays.
struct Case {
    // Printed with each failed expectation so the case can be found in the output.
    const char* what;
    std::string text;
    // ILINE is usually a model line counted as lines() counts them, but for the label and GOTO
    // errors (57, 58) it holds the label number instead.
    int ierr, iline;
    // Defaults large enough for the small models here; the ArraysFull cases lower lwa to provoke
    // error 32.
    int lwa = 20000;
    int liwa = 20000;
};

// Builds every case and checks both the code and the line. It uses EXPECT, not ASSERT, so one
// wrong case does not hide the later ones.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Declared before the Model, so it is constructed first and destroyed after the Model at
        // the end of each iteration.
        TempDir dir;
        // The second argument is 2 for every case; the ArraysFull room figures below are worked
        // out for mode 2.
        Model m(c.text, 2, c.lwa, c.liwa);
        EXPECT_EQ(m.IERR, c.ierr) << c.what;
        // ILINE is checked even when IERR already differs, so a wrong code and a wrong line are
        // both reported.
        EXPECT_EQ(m.ILINE, c.iline) << c.what;
    }
}

TEST(CompileErrors, ConstantBeyondTheDoubleRange)
{
    // As a literal beyond the range is: error 23 on the constant's line,
    // also when the program traps overflows.
    feenableexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    check({
        {"power", lines({"*REAL CONSTANT", "A = 1.0", "B = 10.0**400", "*END"}), 23, 3},
        {"product", lines({"*REAL CONSTANT", "B = 1.0E200*1.0E200", "*END"}), 23, 2},
        {"exponential", lines({"*REAL CONSTANT", "B = -EXP(1000.0)", "*END"}), 23, 2},
        {"vector element", lines({"*SET OF INDICES", "S = 1..3", "*REAL CONSTANT", "V(I) = 1.0E306*10.0**I, I IN S",
                                  "*END"}),
         23, 4},
        {"integer", lines({"*INTEGER CONSTANT", "N = EXP(800.0)", "*END"}), 23, 2},
    });
    // Turns the traps off again so the tests that run later in this program see the default
    // floating-point environment.
    fedisableexcept(FE_ALL_EXCEPT);
    // Clears the flags that the overflowing evaluations raised, so they do not carry into later
    // tests.
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(CompileErrors, NameAlreadyDeclared)
{
    check({
        {"PARAMETER twice", lines({"*PARAMETER", "N = 3", "N = 4", "*END"}), 4, 3},
        {"range set twice", lines({"*SET OF INDICES", "N = 1..2", "N = 1..3", "*END"}), 4, 3},
        {"list set twice (in the line)", lines({"*SET OF INDICES", "N = 1..2", "N = 3, 4", "*END"}), 4, 3},
        {"computed set twice", lines({"*SET OF INDICES", "N = 1..2", "N = 2*J, J = 1..2", "*END"}), 4, 3},
        {"real scalar twice", lines({"*REAL CONSTANT", "A = 1.0", "A = 2.0", "*END"}), 4, 3},
        {"real matrix", lines({"*SET OF INDICES", "S = 1..2", "*REAL CONSTANT", "A = 1.0",
                               "A(I,J) = 1.0, I IN S, J IN S", "*END"}), 4, 5},
        {"real vector", lines({"*SET OF INDICES", "S = 1..2", "*REAL CONSTANT", "A = 1.0", "A(I) = 1.0, I IN S",
                               "*END"}), 4, 5},
        {"integer scalar twice", lines({"*INTEGER CONSTANT", "N = 1", "N = 2", "*END"}), 4, 3},
        {"integer matrix", lines({"*SET OF INDICES", "S = 1..2", "*INTEGER CONSTANT", "N = 1",
                                  "N(I,J) = 1, I IN S, J IN S", "*END"}), 4, 5},
        {"one-index table", lines({"*SET OF INDICES", "S = 1..2", "*PARAMETER", "T = 1", "*TABLE T(I), I IN S",
                                   "1 1.0", "*END"}), 4, 5},
        {"two-index table", lines({"*SET OF INDICES", "S = 1..2", "*PARAMETER", "T = 1",
                                   "*TABLE T(I,J), I IN S, J IN S", "1 1 1.0", "*END"}), 4, 5},
        {"CONINT", lines({"*PARAMETER", "C = 1", "*CONINT C", "1.0 2.0", "*END"}), 4, 3},
        {"LININT", lines({"*PARAMETER", "C = 1", "*LININT C", "1.0 2.0", "*END"}), 4, 3},
        {"SPLINE", lines({"*PARAMETER", "G = 1", "*SPLINE G", "1.0 2.0", "*END"}), 4, 3},
        // The lexer returns a declared spline's name as INTERP, which no head accepts.
        {"a spline's name in a later head", lines({"*SPLINE G", "0.0 1.0", "1.0 2.0", "2.0 4.0", "3.0 8.0",
                                                   "*SPLINE G", "1.0 2.0", "*END"}), 31, 6},
        {"vector variable", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "X(I), I IN S", "*END"}), 4, 5},
        {"first name of a variable line", lines({"*VARIABLE", "X", "X", "*END"}), 4, 3},
        {"later name of a variable line (in the line)", lines({"*VARIABLE", "X, Y, X, Z", "*END"}), 4, 2},
        {"first name of an index line", lines({"*INDEX", "N", "N", "*END"}), 4, 3},
        {"later name of an index line (in the line)", lines({"*INDEX", "A, B, A", "*END"}), 4, 2},
        {"FUNCTION of a variable's name", lines({"*VARIABLE", "X", "*FUNCTION X", "Y = 1", "*END"}), 4, 4},
        {"indexed FUNCTION", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "F", "*FUNCTION F(I), I IN S",
                                    "Y = 1", "*END"}), 4, 6},
    });
}

TEST(CompileErrors, UndeclaredNames)
{
    check({
        {"a name alone in a FUNCTION block", lines({"*VARIABLE", "X", "*FUNCTION F", "F = X + Y + 1", "*END"}), 7, 4},
        {"outside the loop body after a PROD",
         lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "*FUNCTION F", "F = PROD(X, K IN S) + K2 + 1", "*END"}),
         7, 6},
        {"with one index", lines({"*VARIABLE", "X", "*FUNCTION F", "F = Y(1)", "*END"}), 7, 4},
        {"with two indices", lines({"*VARIABLE", "X", "*FUNCTION F", "F = Y(1, 2)", "*END"}), 7, 4},
        {"real element line", lines({"*REAL CONSTANT", "A(1) = 1.0", "*END"}), 7, 2},
        {"real matrix element line", lines({"*REAL CONSTANT", "A(1,1) = 1.0", "*END"}), 7, 2},
        {"real element of an integer constant", lines({"*INTEGER CONSTANT", "N = 1", "*REAL CONSTANT", "N(1) = 1.0",
                                                       "*END"}), 7, 4},
        {"integer element of a real constant", lines({"*REAL CONSTANT", "A = 1.0", "*INTEGER CONSTANT", "A(1) = 1",
                                                      "*END"}), 7, 4},
        {"integer matrix element line", lines({"*INTEGER CONSTANT", "N(1,1) = 1", "*END"}), 7, 2},
    });
}

// Error 8: the name exists but is of a kind that the place it appears in does not accept, such as
// a set in arithmetic or a variable as an assignment target.
TEST(CompileErrors, NamesOfTheWrongKind)
{
    // In "running name of a computed set", J was already declared as a PARAMETER, so it cannot
    // serve as the running name J = 1..2.
    check({
        {"range bound a real constant", lines({"*REAL CONSTANT", "K = 1.0", "*SET OF INDICES", "N = K..3", "*END"}), 8,
         4},
        {"a set in an index expression", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X(I), I IN S",
                                                "*FUNCTION F", "F = X(S)", "*END"}), 8, 6},
        {"running name of a computed set", lines({"*PARAMETER", "J = 1", "*SET OF INDICES", "N = 2*K, J = 1..2",
                                                  "*END"}), 8, 4},
        {"index name a constant", lines({"*SET OF INDICES", "S = 1..2", "*REAL CONSTANT", "A = 1.0",
                                         "V(A) = 1.0, A IN S", "*END"}), 8, 5},
        {"set name not a set", lines({"*REAL CONSTANT", "A = 1.0", "V(K) = 1.0, K IN A", "*END"}), 8, 3},
        {"integer vector redeclared", lines({"*SET OF INDICES", "S = 1..2", "*INTEGER CONSTANT", "N = 1",
                                             "N(K) = 1, K IN S", "*END"}), 8, 5},
        {"one-index table over a parameter", lines({"*PARAMETER", "P = 1", "*TABLE T(I), I IN P", "1 1.0", "*END"}), 8,
         3},
        {"two-index table over a parameter", lines({"*PARAMETER", "P = 1", "*TABLE T(I,J), I IN P, J IN P",
                                                    "1 1 1.0", "*END"}), 8, 3},
        {"vector variable over a parameter", lines({"*PARAMETER", "P = 1", "*VARIABLE", "V(I), I IN P", "*END"}), 8, 4},
        {"function index a variable", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X",
                                             "*FUNCTION F(X), X IN S", "F(X) = 1.0", "*END"}), 8, 6},
        {"assignment to a variable", lines({"*VARIABLE", "X", "*FUNCTION F", "X = 1.0", "*END"}), 8, 5},
        {"indexed assignment to a variable", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X",
                                                    "*FUNCTION F(I), I IN S", "X(I) = 1.0", "*END"}), 8, 7},
        {"SUM over a variable's name", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "*FUNCTION F",
                                              "F = SUM(1.0, X IN S) + 1", "*END"}), 8, 6},
        {"SUM over a variable", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "*FUNCTION F",
                                       "F = SUM(1.0, K IN X) + 1", "*END"}), 8, 6},
        {"PROD over a variable", lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "*FUNCTION F",
                                        "F = PROD(1.0, K IN X) + 1", "*END"}), 8, 6},
        {"a set in an expression", lines({"*SET OF INDICES", "S = 1..2", "*FUNCTION F", "F = S + 1", "*END"}), 8, 4},
        {"a set with an index", lines({"*SET OF INDICES", "S = 1..2", "*FUNCTION F", "F = S(1)", "*END"}), 8, 4},
        {"a variable with two indices", lines({"*VARIABLE", "X", "*FUNCTION F", "F = X(1,1)", "*END"}), 8, 4},
    });
}

// Error 32, one case for each table or work array that can run out. The lwa values are chosen
// against the per-slot need stated below.
TEST(CompileErrors, ArraysFull)
{
    std::string labels = lines({"*VARIABLE", "X", "*FUNCTION F"});
    for (int l = 1; l <= 101; ++l) labels += labelled(l, "CONTINUE");
    std::string gotos = lines({"*VARIABLE", "X", "*FUNCTION F"}) + labelled(1, "CONTINUE");
    for (int g = 1; g <= 101; ++g) gotos += stmt("GOTO 1");
    // With 40 variables in mode 2 each value slot needs 40 * 41 + 1 reals of WA.
    const std::string forty = lines({"*SET OF INDICES", "S = 1..40", "*VARIABLE", "X(I), I IN S"});
    // One slot needs 40 * 41 + 1 = 1641 reals. An lwa of 1000 cannot hold the FUNCTION head's slot
    // or the first index function's. An lwa of 2000 holds one slot but not a second, for T or for
    // N2.
    check({
        {"room test at a FUNCTION head", forty + lines({"*FUNCTION F", "F = X(1)", "*END"}), 32, 6, 1000},
        {"room test at an auxiliary value", forty + lines({"*FUNCTION F", "T = X(1)", "F = T", "*END"}), 32, 7, 2000},
        {"room test for the first index function", forty + lines({"*INDEX", "N", "*END"}), 32, 5, 1000},
        {"room test for a later index function", forty + lines({"*INDEX", "N1, N2", "*END"}), 32, 6, 2000},
        {"101 labels in a block", labels + lines({"F = X", "*END"}), 32, 104},
        {"101 GOTOs in a block", gotos + lines({"F = X", "*END"}), 32, 105},
        {"IWA full in a range set", lines({"*SET OF INDICES", "S = 1..100000", "*END"}), 32, 2},
        {"WA full in a vector constant", lines({"*SET OF INDICES", "S = 1..5000", "*REAL CONSTANT",
                                                "V(K) = 1.0, K IN S", "*END"}), 32, 4, 2000},
    });
}

// Error 33 covers indices that fall outside a declared set, index names that do not match the set
// clause, and sets that do not start at 1.
TEST(CompileErrors, IndicesOutsideTheirRange)
{
    const std::string t5 = lines({"*SET OF INDICES", "T = 1..5", "S1 = 1..2", "S2 = 1..3"});
    // U = 1..10 lets a one-index table accept entries beyond the sizes of S1 and S2. The "beyond
    // the current table" case shows that the line "7 1.0" is checked against T2, the latest head,
    // and not against T1.
    const std::string tables = lines({"*SET OF INDICES", "S1 = 1..2", "S2 = 1..3", "U = 1..10"});
    // The last case: 1.0E10 is above 2147483647, the largest 32-bit signed integer, so the integer
    // constant is rejected with 33 rather than 23.
    check({
        {"index names differ", t5 + lines({"*REAL CONSTANT", "V(K) = 1.0, L IN T", "*END"}), 33, 6},
        {"second index names differ", t5 + lines({"*REAL CONSTANT", "M(I,J) = 1.0, I IN S1, K IN S2", "*END"}), 33, 6},
        {"integer vector index names differ", t5 + lines({"*INTEGER CONSTANT", "V(K) = 1, L IN T", "*END"}), 33, 6},
        {"smallest member 0", lines({"*SET OF INDICES", "S = 0..2", "*REAL CONSTANT", "V(K) = 1.0, K IN S", "*END"}),
         33, 4},
        {"element 6 of 5", t5 + lines({"*REAL CONSTANT", "V(K) = 0.0, K IN T", "V(6) = 1.0", "*END"}), 33, 7},
        {"element 0", t5 + lines({"*REAL CONSTANT", "V(K) = 0.0, K IN T", "V(0) = 1.0", "*END"}), 33, 7},
        {"integer element 0", t5 + lines({"*INTEGER CONSTANT", "W(K) = 0, K IN T", "W(0) = 1", "*END"}), 33, 7},
        {"matrix element (3, 1) of 2 x 3",
         t5 + lines({"*REAL CONSTANT", "M(I,J) = 0.0, I IN S1, J IN S2", "M(3,1) = 1.0", "*END"}), 33, 7},
        {"integer matrix element (1, 4) of 2 x 3",
         t5 + lines({"*INTEGER CONSTANT", "M(I,J) = 0, I IN S1, J IN S2", "M(1,4) = 1", "*END"}), 33, 7},
        {"element of a scalar", lines({"*REAL CONSTANT", "A = 1.0", "A(1) = 2.0", "*END"}), 33, 3},
        {"one-index table from 0", lines({"*SET OF INDICES", "S = 0..2", "*TABLE T(I), I IN S", "1 1.0", "*END"}), 33,
         3},
        {"two-index table index names differ",
         tables + lines({"*TABLE T(I,J), I IN S1, K IN S2", "1 1 1.0", "*END"}), 33, 5},
        {"vector variable over a list", lines({"*SET OF INDICES", "S = 3, 4", "*VARIABLE", "V(I), I IN S", "*END"}), 33,
         4},
        {"table line beyond its set", tables + lines({"*TABLE T(I), I IN S1", "3 1.0", "*END"}), 33, 6},
        {"two-index table line beyond its set", tables + lines({"*TABLE T(I,J), I IN S1, J IN S2", "3 1 1.0", "*END"}),
         33, 6},
        {"one-index line with no one-index head", tables + lines({"*TABLE T(I,J), I IN S1, J IN S2", "1 1.0", "*END"}),
         33, 6},
        {"two-index line with no two-index head", tables + lines({"*TABLE T(I), I IN U", "1 1 1.0", "*END"}), 33, 6},
        {"one-index line beyond the current table",
         tables + lines({"*TABLE T1(I), I IN U", "*TABLE T2(I,J), I IN S1, J IN S2", "7 1.0", "*END"}), 33, 7},
        {"function over a set not from 1", lines({"*SET OF INDICES", "S = 2..3", "*VARIABLE", "X",
                                                  "*FUNCTION F(I), I IN S", "F(I) = X", "*END"}), 33, 6},
        {"function over a list", lines({"*SET OF INDICES", "S = 1, 2", "*VARIABLE", "X", "*FUNCTION F(I), I IN S",
                                        "F(I) = X", "*END"}), 33, 6},
        {"assignment through another index variable",
         lines({"*SET OF INDICES", "S = 1..2", "T = 2*J, J = 1..2", "*VARIABLE", "X", "*FUNCTION F(I), I IN S",
                "F(J) = X", "*END"}), 33, 8},
        {"an element outside its vector at compile time",
         t5 + lines({"*REAL CONSTANT", "V(K) = 1.0, K IN T", "A = V(6)", "*END"}), 33, 7},
        {"an integer beyond 32 bits", lines({"*INTEGER CONSTANT", "N = 1.0E10", "*END"}), 33, 2},
    });
}

// Error 35 for a wrong count of indices on a name, error 36 for a wrong count of arguments to a
// standard function or SIMPSN.
TEST(CompileErrors, WrongNumberOfIndicesOrArguments)
{
    const std::string s = lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X", "V(I), I IN S"});
    check({
        {"indexed function assigned without index", s + lines({"*FUNCTION F(I), I IN S", "F = X", "*END"}), 35, 8},
        {"scalar function assigned with an index", s + lines({"*FUNCTION F", "F(I) = X", "*END"}), 35, 8},
        {"vector without index", s + lines({"*FUNCTION F", "F = V + 1", "*END"}), 35, 7},
        {"scalar with an index", s + lines({"*FUNCTION F", "F = X(1)", "*END"}), 35, 7},
        {"vector constant with two indices",
         s + lines({"*REAL CONSTANT", "W(K) = 1.0, K IN S", "*FUNCTION F", "F = W(1,1)", "*END"}), 35, 9},
        {"indexed function without index",
         s + lines({"*FUNCTION F(I), I IN S", "F(I) = X", "*FUNCTION G", "G = F + 1", "*END"}), 35, 9},
        {"a bare standard function", s + lines({"*FUNCTION F", "F = SQRT + 1", "*END"}), 36, 7},
        {"a standard function with two arguments", s + lines({"*FUNCTION F", "F = SQRT(X, X)", "*END"}), 36, 7},
        {"a bare SIMPSN", s + lines({"*FUNCTION F", "F = SIMPSN + 1", "*END"}), 36, 7},
        {"SIMPSN with one argument", s + lines({"*FUNCTION F", "F = SIMPSN(1)", "*END"}), 36, 7},
    });
}

// Errors 57 and 58 report a label number in ILINE: 10 for the repeated label, 20 or 30 for the
// GOTO that lacks its label. With two unresolved GOTOs, the first one's label, 30, is reported.
TEST(CompileErrors, LabelsGotosAndIndexFunctions)
{
    const std::string x = lines({"*VARIABLE", "X", "*FUNCTION F"});
    // A label is visible only in its own block: GOTO 10 in block G does not find label 10 of block
    // F, and the error comes up at the next head or at *END.
    check({
        {"a label twice", x + labelled(10, "CONTINUE") + labelled(10, "CONTINUE") + lines({"F = X", "*END"}), 57, 10},
        {"a GOTO without its label, found at the next FUNCTION",
         x + labelled(10, "CONTINUE") + lines({"GOTO 20", "F = X", "*FUNCTION G", "G = X", "*END"}), 58, 20},
        {"a GOTO without its label, found at END", x + lines({"GOTO 20", "F = X", "*END"}), 58, 20},
        {"GOTOs in a block without labels", x + lines({"GOTO 30", "GOTO 20", "F = X", "*END"}), 58, 30},
        {"a label in another block",
         x + labelled(10, "CONTINUE") + lines({"F = X", "*FUNCTION G", "GOTO 10", "G = X", "*END"}), 58, 10},
        {"a real value assigned to an index function",
         lines({"*INDEX", "M, N", "*VARIABLE", "X", "*FUNCTION F", "M = 3", "N = M / 2", "F = X", "*END"}), 59, 7},
        {"an auxiliary value in an index expression",
         lines({"*SET OF INDICES", "S = 1..2", "*VARIABLE", "X(I), I IN S", "*FUNCTION F", "T = 1.0", "F = X(T)",
                "*END"}), 59, 7},
    });
}

// Error 63 when the x values of interpolation data do not strictly increase. Error 66 when a
// spline cannot be closed: fewer than four knots, or coefficients that overflow.
TEST(CompileErrors, InterpolationData)
{
    // Three knots, one too few. The spline is closed at the next head, at *END, or when it is
    // first used, and each of these cases expects the line where that happens.
    const std::string three = lines({"*SPLINE G", "0.0 1.0", "1.0 2.0", "2.0 4.0"});
    check({
        {"CONINT x repeated", lines({"*CONINT C", "1.0 2.0", "1.0 3.0", "*END"}), 63, 3},
        {"LININT x decreasing", lines({"*LININT L", "1.0 2.0", "- 2.0 3.0", "*END"}), 63, 3},
        {"knot x repeated", lines({"*SPLINE G", "0.0 1.0", "0.0 2.0", "*END"}), 63, 3},
        {"knot x decreasing", lines({"*SPLINE G", "0.0 1.0", "- 1.0 2.0", "*END"}), 63, 3},
        {"three knots closed at a FUNCTION head", three + lines({"*VARIABLE", "X", "*FUNCTION F", "F = G(X)", "*END"}),
         66, 7},
        {"three knots closed at a CONINT head", three + lines({"*CONINT C", "1.0 1.0", "*END"}), 66, 5},
        {"three knots closed at END", three + lines({"*END"}), 66, 5},
        {"three knots closed when used", three + lines({"*REAL CONSTANT", "A = G(1.0)", "*END"}), 66, 6},
        {"no knots at all", lines({"*SPLINE G", "*END"}), 66, 2},
        {"knots so far apart that the coefficients overflow",
         lines({"*SPLINE G", "- 1.0E308 1.0", "- 5.0E307 2.0", "5.0E307 3.0", "1.0E308 4.0", "*END"}), 66, 6},
        {"knots so close that the coefficients overflow",
         lines({"*SPLINE G", "0.0 0.0", "1.0E-320 1.0", "2.0E-320 2.0", "3.0E-320 3.0", "4.0E-320 5.0", "*END"}), 66,
         7},
    });
}

// Errors that the evaluator raises while computing a constant's value, reported as compile errors
// on that constant's line.
TEST(CompileErrors, EvaluatorErrorsAtCompileTime)
{
    // Builds "A = 1+(1+(1 ... ))" with ten nested parentheses. The outer 1 and the ten inner ones
    // are eleven operands waiting at once, which gives error 24.
    std::string eleven = "A = 1";
    for (int i = 0; i < 10; ++i) eleven += "+(1";
    eleven += std::string(10, ')');
    // "6/J, J = 0..2" divides by zero at its first value, J = 0. "1.0 / (K - 2)" does so at K = 2,
    // the second member of S. The error is charged to the element line, 4, not to a line for each
    // element.
    check({
        {"real division by zero", lines({"*REAL CONSTANT", "A = 1.0 / 0.0", "*END"}), 9, 2},
        {"index division by zero in a computed set", lines({"*SET OF INDICES", "N = 6/J, J = 0..2", "*END"}), 9, 2},
        {"an integer constant's division by zero", lines({"*INTEGER CONSTANT", "N = 1 / 0", "*END"}), 9, 2},
        {"an element's division by zero",
         lines({"*SET OF INDICES", "S = 1..2", "*REAL CONSTANT", "V(K) = 1.0 / (K - 2), K IN S", "*END"}), 9, 4},
        {"an auxiliary value not yet final",
         lines({"*VARIABLE", "X", "*FUNCTION F", "T = X", "F = T", "*REAL CONSTANT", "C = T", "*END"}), 27, 7},
        {"eleven operands waiting", lines({"*REAL CONSTANT", eleven, "*END"}), 24, 2},
        {"power of zero", lines({"*REAL CONSTANT", "A = 0.0 ** 2.5", "*END"}), 47, 2},
        {"LOG of zero", lines({"*REAL CONSTANT", "A = LOG(0.0)", "*END"}), 52, 2},
        {"SQRT of a negative number", lines({"*REAL CONSTANT", "A = SQRT(-1.0)", "*END"}), 53, 2},
    });
}

} // namespace
