// The LALR parser's reductions, precedence, error codes and trace.
#include "compile_support.hpp"

#include <algorithm>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

constexpr int kScr = 40;
constexpr int kTrace = 41;

struct Parsed {
    int ierr = -99, iline = -99;
    std::vector<std::string> trace;
    std::vector<int> reductions;
    // The reductions among `rules`, in order.
    std::vector<int> only(std::initializer_list<int> rules) const
    {
        std::vector<int> r;
        for (int x : reductions)
            if (std::find(rules.begin(), rules.end(), x) != rules.end()) r.push_back(x);
        return r;
    }
};

Parsed parse(const std::string& text, int level = 2)
{
    std::ofstream("scratch.txt", std::ios::binary) << text;
    EXPECT_TRUE(open_unit(kScr, "scratch.txt", "OLD"));
    EXPECT_TRUE(open_unit(kTrace, "trace.txt", "REPLACE"));
    std::vector<int> iwa(5000, 0);
    std::vector<double> wa(5000, 0.0);
    int lwau = 0, liwau = 15;
    Parsed p;
    YYPAR(kScr, wa.data(), 5000, iwa.data(), 5000, lwau, liwau, 1, p.ierr, p.iline, kTrace, level);
    close_unit(kScr);
    close_unit(kTrace);
    p.trace = stripped_lines(slurp("trace.txt"));
    const std::string reduce = "YYPAR: Reduce by (";
    for (const std::string& line : p.trace)
        if (line.rfind(reduce, 0) == 0) p.reductions.push_back(std::stoi(line.substr(reduce.size(), 3)));
    return p;
}

std::string function_block(const std::string& stmts) { return header("FUNCTION F") + stmts + header("END"); }

// The same with the names the expression cases use declared in front.
std::string declared_function_block(const std::string& stmts)
{
    return header("SET OF INDICES") + stmt("S = 1..3") + stmt("T = 1..2") + header("VARIABLE") +
           stmt("A, B, C, D, E, G, Z") + stmt("X(I), I IN S") + function_block(stmts);
}

TEST(Parser, ParameterBlockReductionsAndTrace)
{
    TempDir dir;
    const Parsed p = parse(header("PARAMETER") + stmt("N = 3") + header("END"));
    EXPECT_EQ(p.ierr, 0);
    EXPECT_EQ(p.reductions, (std::vector<int>{3, 15, 17, 18, 16, 4, 2, 138, 1}));
    // Only rule 18's action hands back to the parser, so only it is followed
    // by a state line; the trace starts with the state line of state 0.
    ASSERT_FALSE(p.trace.empty());
    EXPECT_EQ(p.trace[0], "YYPAR: State   0, token -none-");
    int state_lines = 0;
    for (std::size_t i = 1; i < p.trace.size(); ++i)
        if (p.trace[i].rfind("YYPAR: State", 0) == 0) {
            ++state_lines;
            EXPECT_EQ(p.trace[i - 1], "YYPAR: Reduce by ( 18) \"param_declaration : ID '=' INUM '-newline-'\"");
        }
    EXPECT_EQ(state_lines, 1);
    const std::vector<std::string> received = {"PARAM", "-newline-", "ID", "'='", "INUM", "-newline-", "END", "-newline-"};
    std::vector<std::string> got;
    for (const std::string& line : p.trace)
        if (line.rfind("YYPAR: Received token ", 0) == 0) got.push_back(line.substr(22));
    EXPECT_EQ(got, received);
}

struct ReductionCase {
    const char* what;
    std::string text;
    std::vector<int> watched;
    std::vector<int> expected;
};

TEST(Parser, ReductionsFollowPrecedenceAndIndexForms)
{
    const std::string sets = header("SET OF INDICES");
    const ReductionCase cases[] = {
        {"range with literals and names, and a list",
         header("PARAMETER") + stmt("K = 2") + stmt("L = 4") + sets + stmt("N = 1..5") + stmt("M = K..L") +
             stmt("P = 3, 7, 9"),
         {22, 23, 24, 25, 26, 27, 28}, {27, 27, 22, 26, 26, 22, 23, 28, 24}},
        {"computed sets", sets + stmt("N = (2), I = 1..5") + stmt("M = 2*J, J = 1..5"),
         {22, 25, 32, 34, 36, 37}, {36, 34, 25, 36, 37, 32, 25}},
        // -A**2 is -(A**2): the power reduces before the unary minus
        {"-A**2", declared_function_block(stmt("Y = -A**2")), {102, 104, 121}, {121, 102, 104}},
        {"-A*B", declared_function_block(stmt("Y = -A*B")), {100, 104, 121}, {121, 104, 121, 100}},
        {"A**B**C is A**(B**C)", declared_function_block(stmt("Y = A**B**C")), {102, 121}, {121, 121, 121, 102, 102}},
        {"A-B-C is (A-B)-C", declared_function_block(stmt("Y = A-B-C")), {99, 121}, {121, 121, 99, 121, 99}},
        {"A+B*C", declared_function_block(stmt("Y = A+B*C")), {98, 100, 121}, {121, 121, 121, 100, 98}},
        {".NOT. P .AND. Q .OR. R is ((.NOT. P) .AND. Q) .OR. R",
         declared_function_block(stmt("IF (.NOT. A .GT. B .AND. C .LT. D .OR. E .EQ. G) THEN") + stmt("Y = 1") +
                        stmt("ENDIF")),
         {114, 115, 116, 118}, {118, 116, 118, 114, 118, 115}},
        {"P .OR. Q .AND. R is P .OR. (Q .AND. R)",
         declared_function_block(stmt("IF (A .GT. B .OR. C .LT. D .AND. E .EQ. G) THEN") + stmt("Y = 1") + stmt("ENDIF")),
         {114, 115, 118}, {118, 118, 118, 114, 115}},
        {"IF with ELSE IF and ELSE: markers in place",
         declared_function_block(stmt("IF (A .GT. B) THEN") + stmt("Y = 1") + stmt("ELSE IF (A .LT. B) THEN") + stmt("Y = 2") +
                        stmt("ELSE") + stmt("Y = 3") + stmt("ENDIF")),
         {85, 87, 88, 89, 90, 93, 94, 95, 96, 97}, {87, 88, 85, 89, 95, 93, 85, 94, 85, 96, 90}},
        {"SUM and PROD markers before their bodies", declared_function_block(stmt("Y = SUM(X(I), I IN S) * PROD(Z, J IN T)")),
         {110, 111, 112, 113, 122}, {110, 122, 111, 112, 113}},
    };
    for (const ReductionCase& c : cases) {
        TempDir dir;
        const std::string text = c.text.find("*     END") == std::string::npos ? c.text + header("END") : c.text;
        const Parsed p = parse(text);
        EXPECT_EQ(p.ierr, 0) << c.what;
        std::vector<int> got;
        for (int r : p.reductions)
            if (std::find(c.watched.begin(), c.watched.end(), r) != c.watched.end()) got.push_back(r);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(Parser, SyntaxErrorsWithTheirLine)
{
    struct Case {
        const char* what;
        std::string text;
        int ierr, iline;
    } cases[] = {
        {"N = 2, I = 1..5 takes the list form", header("SET OF INDICES") + stmt("N = 2, I = 1..5") + header("END"), 31, 2},
        {"misplaced token on line 3", header("PARAMETER") + stmt("N = 3") + stmt("M = = 4") + header("END"), 31, 3},
        {"end of input before END", header("PARAMETER") + stmt("N = 3"), 31, 3},
        {"lexer error keeps its code", header("PARAMETER") + stmt("N = 3") + stmt("M = 4 ^") + header("END"), 29, 3},
        {"a label error ends the compilation", function_block(" 10  0CONTINUE\n"), 31, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.ierr, c.ierr) << c.what;
        EXPECT_EQ(p.iline, c.iline) << c.what;
    }
}

TEST(Parser, SyntaxErrorPopsEveryState)
{
    TempDir dir;
    const Parsed p = parse(header("PARAMETER") + stmt("N = N"));
    ASSERT_EQ(p.ierr, 31);
    // Stack at the error: 0, declaration_blocks, param_head, param_declarations, ID, '='
    std::vector<std::string> pops;
    for (const std::string& line : p.trace)
        if (line.rfind("YYPAR: Error recovery pops state ", 0) == 0) pops.push_back(line);
    ASSERT_EQ(pops.size(), 6u);
    EXPECT_NE(pops.front().find(", uncovers state "), std::string::npos);
    EXPECT_EQ(pops.back(), "YYPAR: Error recovery pops state   0");
}

TEST(Parser, NoActionRunsAfterTheLexerFailed)
{
    TempDir dir;
    // The unreadable literal comes back as INUM with no pool position; the end
    // of input that follows would reduce it as a number, whose action must not run.
    std::ofstream("scratch.txt") << function_block(stmt("Y = 99999999999"));
    ASSERT_TRUE(open_unit(kScr, "scratch.txt", "OLD"));
    std::vector<int> iwa(5000, 0);
    std::vector<double> wa(5000, 0.0);
    int lwau = 0, liwau = 15, ierr = 0, iline = 0;
    YYPAR(kScr, wa.data(), 5000, iwa.data(), 5000, lwau, liwau, 1, ierr, iline, 0, 0);
    EXPECT_EQ(ierr, 22);
    EXPECT_EQ(iline, 2);
    EXPECT_EQ(iwa[kind::CODE - 1], 0);
}

TEST(Parser, TextAfterEndIsNeverRead)
{
    TempDir dir;
    const Parsed p = parse(header("PARAMETER") + stmt("N = 3") + header("END") + stmt("^^^ junk .X") + header("XYZ"));
    EXPECT_EQ(p.ierr, 0);
    EXPECT_EQ(p.iline, 4); // the line after END was read for its newline, not lexed
}

TEST(Parser, FirstTokenIsKeptWhenTheTextStartsWithAContinuationLine)
{
    TempDir dir;
    // Column 6 is not blank: the header line yields no newline before PARAM.
    const Parsed p = parse("*    XPARAMETER\n" + stmt("N = 3") + header("END"));
    EXPECT_EQ(p.ierr, 0);
    EXPECT_EQ(p.reductions, (std::vector<int>{3, 15, 17, 18, 16, 4, 2, 138, 1}));
}

TEST(Parser, StackOverflowExactlyAtTheDepthLimit)
{
    // Entries at the deepest point of Y = (((...(X)...))) with n parentheses
    // (X a variable declared in front),
    // when the innermost ')' is shifted: state 0, declaration_blocks,
    // function_head, stmts, ID, '=', one per '(', the expr X and the ')':
    // 8 + n. 150 entries fit, the 151st push fails.
    auto nested = [](int n) {
        const std::string text = "Y = " + std::string(static_cast<std::size_t>(n), '(') + "X" +
                                 std::string(static_cast<std::size_t>(n), ')');
        std::string lines = stmt(text.substr(0, 100));
        for (std::size_t i = 100; i < text.size(); i += 100) lines += "     &" + text.substr(i, 100) + "\n";
        return header("VARIABLE") + stmt("X") + function_block(lines);
    };
    TempDir dir;
    Parsed p = parse(nested(142), 0);
    EXPECT_EQ(p.ierr, 0);
    p = parse(nested(143), 0);
    EXPECT_EQ(p.ierr, 30);
    EXPECT_EQ(p.iline, 5); // the innermost ')' stands on the first continuation line
}

} // namespace
