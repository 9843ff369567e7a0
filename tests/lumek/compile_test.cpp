// The compile entry: scratch unit, default entries, sizes, error codes, the
// dump and the trace.
#include "compile_support.hpp"

#include "runtime/format.hpp"

using namespace tarvona;
using namespace tarvona::testing;

namespace {

constexpr int kModel = 50;
constexpr int kDump = 20;
constexpr int kTrace = 21;

struct Compiled {
    std::vector<int> iwa;
    std::vector<double> wa;
    int lwau = -1, liwau = -1, ierr = -1, iline = -1, nvar = -1, nfmod = -1;
};

Compiled compile(const std::string& text, int mode = 1, int lwa = 5000, int liwa = 5000, int iout = 0,
                 int itunit = 0, int itlevel = 0)
{
    open_text(kModel, "model.fun", text);
    Compiled c;
    c.iwa.assign(static_cast<std::size_t>(liwa > 0 ? liwa : 1), -5);
    c.wa.assign(static_cast<std::size_t>(lwa > 0 ? lwa : 1), -5.0);
    SYMINP(kModel, iout, c.wa.data(), lwa, c.iwa.data(), liwa, c.lwau, c.liwau, c.ierr, c.iline, mode, c.nvar, c.nfmod,
           itunit, itlevel);
    close_unit(kModel);
    return c;
}

TEST(CompileEntry, EndOnlyModelGetsOneZeroEntryPerSection)
{
    TempDir dir;
    const Compiled c = compile(header("END"), 1);
    ASSERT_EQ(c.ierr, 0);
    EXPECT_EQ(c.iline, 2); // END's line and the end of the text
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14, 15}) EXPECT_EQ(c.iwa[k - 1], 1) << "section " << k;
    for (int k : {10, 12, 13}) EXPECT_EQ(c.iwa[k - 1], 0) << "section " << k;
    // 15 header words, records of 5, 4, 4, 3 and 7 fields and five one-word entries, all zero
    EXPECT_EQ(c.liwau, 15 + 5 + 1 + 4 + 1 + 4 + 3 + 7 + 1 + 1);
    for (int i = 16; i <= c.liwau; ++i) EXPECT_EQ(c.iwa[i - 1], 0);
    // Beyond the model the arrays are not touched: a compile costs what the model needs.
    EXPECT_EQ(c.iwa[c.liwau], -5);
    EXPECT_EQ(c.nvar, 1);
    EXPECT_EQ(c.nfmod, 0);
    // values and gradients: IWA(6) + NF + NV*(NF + 11) + 11 with one of each
    EXPECT_EQ(c.lwau, 1 + 1 + 1 * (1 + 11) + 11);
    for (int i = 1; i <= c.lwau; ++i) EXPECT_EQ(c.wa[i - 1], 0.0) << i;
    EXPECT_EQ(c.wa[c.lwau], -5.0);
}

TEST(CompileEntry, ModeAndLengthErrors)
{
    TempDir dir;
    const int mode1_length = 1 + 1 + 1 * (1 + 11) + 11;
    struct Case {
        const char* what;
        int mode, lwa, liwa;
        int ierr;
    } cases[] = {
        {"mode 3", 3, 5000, 5000, 60},
        {"WA exactly long enough", 1, mode1_length, 5000, 0},
        {"WA one word short", 1, mode1_length - 1, 5000, 32},
        {"mode 0 needs less", 0, 1 + 1 + 11 + 12, 5000, 0},
        {"mode 2", 2, 1 + 1 + 1 * (1 + 1 * (1 + 10) + 11), 5000, 0},
        {"IWA without room for the default entries", 1, 5000, 40, 32},
        {"IWA without room for the header", 1, 5000, 14, 32},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(header("END"), c.mode, c.lwa, c.liwa);
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
    }
    const Compiled bad_mode = compile(header("END"), 3);
    EXPECT_EQ(bad_mode.lwau, 3); // the parser's running value: the three default reals
    EXPECT_EQ(bad_mode.nvar, 1);
}

TEST(CompileEntry, SizesOfAModelWithDeclarations)
{
    TempDir dir;
    // One function indexed over four members and two plain ones: six values.
    const std::string text = header("SET OF INDICES") + stmt("S = 1..4") + header("VARIABLE") + stmt("X, Y") +
                             header("FUNCTION F(I), I IN S") + stmt("F(I) = I*X") + header("FUNCTION G") +
                             stmt("G = X*Y") + header("FUNCTION H") + stmt("H = 2.5*Y") + header("END");
    // Real pool: 2.5; NV = 2, NF = 6.
    struct Case {
        int mode, lwau, ierr;
    } cases[] = {
        {0, 1 + 6 + 11 * 2 + 12, 0},
        {1, 1 + 6 + 2 * (6 + 11) + 11, 0},
        {2, 1 + 6 + 2 * (6 + 2 * (6 + 10) + 11), 0},
        {3, 1 + 2 + 6, 60}, // the parser's running value: pool, variables, value slots
    };
    for (const Case& c : cases) {
        const Compiled r = compile(text, c.mode);
        EXPECT_EQ(r.ierr, c.ierr) << "mode " << c.mode;
        EXPECT_EQ(r.nvar, 2) << "mode " << c.mode;
        EXPECT_EQ(r.nfmod, 6) << "mode " << c.mode;
        EXPECT_EQ(r.lwau, c.lwau) << "mode " << c.mode;
    }
    // One word short of what mode 2 needs.
    const Compiled r = compile(text, 2, 1 + 6 + 2 * (6 + 2 * (6 + 10) + 11) - 1);
    EXPECT_EQ(r.ierr, 32);
}

TEST(CompileEntry, ScratchFileOnTheFirstFreeUnitFromTen)
{
    TempDir dir;
    int unit = 0;
    NEXTID(unit);
    EXPECT_EQ(unit, 10);
    std::ofstream("ten.txt") << "ten\n";
    std::ofstream("eleven.txt") << "eleven\n";
    ASSERT_TRUE(open_unit(10, "ten.txt", "OLD"));
    ASSERT_TRUE(open_unit(11, "eleven.txt", "OLD"));
    NEXTID(unit);
    EXPECT_EQ(unit, 12);
    const Compiled c = compile(header("END"));
    EXPECT_EQ(c.ierr, 0);
    EXPECT_TRUE(unit_is_open(10));
    EXPECT_TRUE(unit_is_open(11));
    EXPECT_FALSE(unit_is_open(12)); // connected only during the call
    close_unit(10);
    close_unit(11);
    EXPECT_EQ(slurp("ten.txt"), "ten\n");
    EXPECT_EQ(slurp("eleven.txt"), "eleven\n");
}

TEST(CompileEntry, LineNumbersOfPreprocessorAndParserErrors)
{
    TempDir dir;
    std::string macros;
    for (int i = 1; i <= 51; ++i) macros += header("MACRO M" + std::to_string(i)) + stmt("A = 1");
    Compiled c = compile(macros + header("END"));
    EXPECT_EQ(c.ierr, 69);
    EXPECT_EQ(c.iline, 101); // lines of the model text
    // The macro's two lines are inserted into the block: the bad line is line
    // 8 of the model text but line 7 of the preprocessed text.
    c = compile(header("MACRO M") + stmt("A = 1") + stmt("B = 2") + header("VARIABLE") + stmt("M") +
                header("FUNCTION F") + stmt("Y = M") + stmt("Z = = 1") + header("END"));
    EXPECT_EQ(c.ierr, 31);
    EXPECT_EQ(c.iline, 7);
}

TEST(CompileEntry, DumpOfIntegersAndRealPool)
{
    TempDir dir;
    ASSERT_TRUE(open_unit(kDump, "dump.txt", "REPLACE"));
    // The literals are pooled by the lexer as they are read.
    const Compiled c = compile(header("PARAMETER") + stmt("N = 1234567") + header("FUNCTION F") + stmt("Y = 1.5") +
                                   header("END"),
                               1, 5000, 5000, kDump);
    close_unit(kDump);
    ASSERT_EQ(c.ierr, 0);
    const auto lines = stripped_lines(slurp("dump.txt"));
    const int nint = c.liwau - c.iwa[kind::CELLS - 1];
    const int nreal = c.iwa[kind::REAL_POOL - 1];
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(nint + nreal));
    for (int i = 1; i <= nint; ++i) {
        const std::string expected = c.iwa[i - 1] == 1234567 ? "******" : fmt_i(c.iwa[i - 1], 6);
        EXPECT_EQ(lines[i - 1], expected) << "integer " << i;
    }
    EXPECT_EQ(lines[nint], " 0.15000000000000000D+01");
}

TEST(CompileEntry, DumpThatCannotBeWrittenIsError26)
{
    TempDir dir;
    // A directory opens for reading only: every write to it fails.
    ASSERT_TRUE(open_unit(kDump, ".", "OLD"));
    const Compiled c = compile(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X*Y") +
                                   header("END"),
                               1, 5000, 5000, kDump);
    close_unit(kDump);
    EXPECT_EQ(c.ierr, 26);
    EXPECT_EQ(c.nvar, 2);
    EXPECT_EQ(c.nfmod, 1);
    // The dump stops the compile entry before the length for the mode is set.
    EXPECT_NE(c.lwau, c.iwa[kind::REAL_POOL - 1] + 1 + 2 * (1 + 11) + 11);
}

std::vector<std::string> trace_of(const std::string& fixture, int level)
{
    EXPECT_TRUE(open_unit(kTrace, "trace.txt", "REPLACE"));
    const Compiled c = compile(slurp(golden(fixture)), 1, 5000, 5000, 0, kTrace, level);
    EXPECT_EQ(c.ierr, 0);
    close_unit(kTrace);
    return exact_lines(slurp("trace.txt"));
}

TEST(CompileEntry, LexerTraceMatchesGolden)
{
    TempDir dir;
    EXPECT_EQ(trace_of("trace.fun", 1), exact_lines(slurp(golden("trace_level1.txt"))));
}

TEST(CompileEntry, ParserTraceMatchesGolden)
{
    TempDir dir;
    EXPECT_EQ(trace_of("trace.fun", 2), exact_lines(slurp(golden("trace_level2.txt"))));
    // Level 3 interleaves both traces.
    const auto both = trace_of("trace.fun", 3);
    EXPECT_EQ(both.size(), exact_lines(slurp(golden("trace_level1.txt"))).size() +
                               exact_lines(slurp(golden("trace_level2.txt"))).size());
}

TEST(CompileEntry, AbbreviatedAndContinuedHeadersCompileAsTheirFullForms)
{
    // The full text: the macro's body written out at the start of the
    // FUNCTION block, the header on one line, the block words in full.
    const std::string decls = header("SET OF INDICES") + stmt("S = 1..3") + header("VARIABLE") + stmt("X");
    const std::string full = decls + header("INDEX") + stmt("K") + header("FUNCTION F(I), I IN S") +
                             stmt("A = 2.0*X") + stmt("K = 2") + stmt("F(I) = A + I*K") + header("END");
    // The same with a macro S (also the index set's name, which the header's
    // continuation mentions), the header continued, IND and FUNC.
    const std::string macro = header("MACRO S") + stmt("A = 2.0*X") + decls + header("IND") + stmt("K") +
                              header("FUNC F(I),") + "     & I IN S\n" + stmt("K = 2") + stmt("F(I) = A + I*K") +
                              header("END");
    TempDir dir;
    const Compiled a = compile(full), b = compile(macro);
    ASSERT_EQ(a.ierr, 0);
    ASSERT_EQ(b.ierr, 0) << "line " << b.iline;
    EXPECT_EQ(b.nfmod, 3);
    ASSERT_EQ(a.liwau, b.liwau);
    ASSERT_EQ(a.lwau, b.lwau);
    EXPECT_TRUE(std::equal(a.iwa.begin(), a.iwa.begin() + a.liwau, b.iwa.begin()));
    EXPECT_TRUE(std::equal(a.wa.begin(), a.wa.begin() + a.lwau, b.wa.begin()));
}

TEST(CompileEntry, LowerCaseTextCompilesLikeUpperCase)
{
    TempDir dir;
    std::string lower = slurp(golden("trace.fun"));
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    ASSERT_TRUE(open_unit(kTrace, "trace.txt", "REPLACE"));
    const Compiled c = compile(lower, 1, 5000, 5000, 0, kTrace, 3);
    close_unit(kTrace);
    EXPECT_EQ(c.ierr, 0);
    EXPECT_EQ(exact_lines(slurp("trace.txt")), trace_of("trace.fun", 3));
}

} // namespace

// A FUNCTION block whose statements never assign its own function leaves it
// at 0: the compile notes the block with the line of its header in the
// model file (macros taken out, comments counted); the model still compiles.
TEST(CompileEntry, NotesEveryFunctionBlockThatAssignsItsFunctionNowhere)
{
    TempDir dir;
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, int>> unassigned;
    } cases[] = {
        {"every function assigned",
         header("VARIABLE") + stmt("A, K, Y, T") + header("FUNCTION DY") + stmt("DY = -K*Y") + header("FUNCTION F") +
             stmt("IF (T .LT. 1) THEN") + stmt("F = Y") + stmt("ENDIF") + header("END"),
         {}},
        {"a misspelt left side",
         "C     decay\n" + header("VARIABLE") + stmt("A, K, Y, T") + header("FUNCTION DY") + stmt("DYY = -K*Y") +
             header("FUNCTION F") + stmt("F = Y") + header("END"),
         {{"DY", 4}}},
        {"another block's function assigned",
         header("VARIABLE") + stmt("S, A") + header("FUNCTION MA") + stmt("MA = A") + header("FUNCTION MB") +
             stmt("MA = S - A") + header("END"),
         {{"MB", 5}}},
        {"the last block, an auxiliary value only",
         header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X") + header("FUNCTION G") +
             stmt("H = 2*X") + header("END"),
         {{"G", 5}}},
        {"an indexed block", header("SET OF INDICES") + stmt("S = 1..2") + header("VARIABLE") + stmt("X") +
             header("FUNCTION F(I), I IN S") + stmt("F(I) = I*X") + header("FUNCTION G(I), I IN S") + stmt("H = X") +
             header("END"),
         {{"G", 7}}},
        {"a macro before the block",
         header("MACRO HALF") + stmt("H = X/2") + header("VARIABLE") + stmt("X") + header("FUNCTION F") +
             "C     HALF puts H = X/2 here.\n" + stmt("G = H + 1") + header("END"),
         {{"F", 5}}},
    };
    for (const auto& c : cases) {
        const Compiled m = compile(c.text);
        ASSERT_EQ(m.ierr, 0) << c.name << ", line " << m.iline;
        std::vector<std::pair<std::string, int>> noted;
        for (const UnassignedFunction& u : model_notes().unassigned) noted.emplace_back(u.name, u.line);
        EXPECT_EQ(noted, c.unassigned) << c.name;
    }
    // A model refused has no notes.
    EXPECT_NE(compile(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("G = Y") + header("END")).ierr, 0);
    EXPECT_TRUE(model_notes().unassigned.empty());
    EXPECT_TRUE(model_notes().variables.empty());
}

TEST(CompileEntry, NotesTheNamesOfTheVariablesByPosition)
{
    TempDir dir;
    const Compiled m = compile(header("SET OF INDICES") + stmt("S = 1..2") + header("VARIABLE") + stmt("A, K") +
                               stmt("V(I), I IN S") + stmt("Y, T") + header("FUNCTION F") + stmt("F = A") +
                               header("END"));
    ASSERT_EQ(m.ierr, 0);
    EXPECT_EQ(model_notes().variables, (std::vector<std::string>{"A", "K", "", "", "Y", "T"}));
}

// Editors of the UTF-8 code may begin a file with a byte-order mark: it is
// no part of the first line's label columns.
TEST(CompileEntry, AByteOrderMarkBeforeTheFirstLineIsSkipped)
{
    TempDir dir;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string model = header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X") + header("END");
    for (const std::string& text : {bom + model, bom + "C     a comment\n" + model}) {
        const Compiled m = compile(text);
        EXPECT_EQ(m.ierr, 0) << text;
        EXPECT_EQ(m.nvar, 1);
        EXPECT_EQ(m.nfmod, 1);
    }
    // Only at the start of the file.
    EXPECT_NE(compile(model.substr(0, model.size() - header("END").size()) + bom + header("END")).ierr, 0);
}
