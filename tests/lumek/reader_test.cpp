// The preprocessor's scratch text and the character reader's stream.
#include "compile_support.hpp"

#include <regex>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

constexpr int kIn = 50;
constexpr int kScr = 60;

struct PreResult {
    int ierr = -99, iline = -99;
    std::vector<std::string> records;
};

PreResult preprocess(const std::string& text)
{
    PreResult r;
    open_text(kIn, "model.fun", text);
    EXPECT_TRUE(open_unit(kScr, "", "SCRATCH"));
    YYPRE(kIn, kScr, r.ierr, r.iline);
    r.records = all_records(kScr);
    return r;
}

std::string to_crlf(const std::string& s) { return std::regex_replace(s, std::regex("\n"), "\r\n"); }

TEST(Preprocessor, MacroOrderAndIndexTailMatchGolden)
{
    TempDir dir;
    const std::string fun = slurp(golden("preprocess.fun"));
    const auto expected = stripped_lines(slurp(golden("preprocess.scr")));
    for (const std::string& text : {fun, to_crlf(fun)}) {
        PreResult r = preprocess(text);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.iline, 26);
        ASSERT_EQ(r.records.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(r.records[i].size(), 128u) << "record " << i + 1;
            EXPECT_EQ(rstrip(r.records[i]), expected[i]) << "record " << i + 1;
        }
    }
}

TEST(Preprocessor, LineAfterIndexHeaderIsNeverAHeader)
{
    TempDir dir;
    // A blank line after the INDEX header becomes a line holding only the tail;
    // a header right after it is tailed and copied, not taken as MACRO.
    PreResult r = preprocess(header("INDEX") + "\n" + header("INDEX") + header("MACRO M") + stmt("Y = 1"));
    ASSERT_EQ(r.ierr, 0);
    ASSERT_EQ(r.records.size(), 5u);
    EXPECT_EQ(rstrip(r.records[1]), std::string(105, ' ') + ",X1SLJOHD");
    EXPECT_EQ(rstrip(r.records[3]), "*     MACRO M" + std::string(92, ' ') + ",X1SLJOHD");
    EXPECT_EQ(rstrip(r.records[4]), "      Y = 1");
}

TEST(Preprocessor, LongLinesAndUnfinishedFunctionBlocks)
{
    TempDir dir;
    // Columns beyond 128 are not read; a header word of 21 characters is no
    // preprocessor word; an unfinished FUNCTION block is dropped at the end.
    const std::string longtext = "      X = 1" + std::string(117, ' ') + "TAIL";
    PreResult r = preprocess(longtext + "\n" + header("ABCDEFGHIJKLMNOPQRSTU") + header("FUNCTION F") +
                             stmt("Y = 2"));
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.iline, 4);
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0], longtext.substr(0, 128));
    EXPECT_EQ(rstrip(r.records[1]), "*     ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(rstrip(r.records[2]), "*     FUNCTION F");
}

TEST(Preprocessor, ErrorsWithTheirModelTextLine)
{
    std::string many_macros, long_macro = header("MACRO BIG"), long_function = header("FUNCTION F");
    for (int i = 1; i <= 51; ++i) many_macros += header("MACRO M" + std::to_string(i));
    for (int i = 1; i <= 1001; ++i) long_macro += stmt("A = 1");
    for (int i = 1; i <= 1001; ++i) long_function += stmt("A = 1");
    long_function += header("END");
    struct Case {
        const char* what;
        std::string text;
        int ierr, iline;
    } cases[] = {
        {"MACRO without a name", stmt("X = 1") + header("MACRO"), 68, 2},
        {"51st MACRO", many_macros, 69, 51},
        {"1001st macro body line", long_macro, 70, 1002},
        {"1001st line of a FUNCTION block", long_function, 71, 1002},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PreResult r = preprocess(c.text);
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
        EXPECT_EQ(r.iline, c.iline) << c.what;
    }
}

TEST(Preprocessor, AbbreviatedHeadersAreTakenAsTheLexerTakesThem)
{
    // Every spelling the lexer reads as FUNCTION gets the macro body; every
    // spelling it reads as INDEX gets the tail on its next line.
    for (const char* function : {"FUNCTION F", "FUNC F", "FUN F", "FUNCTIONF", "func F"}) {
        TempDir dir;
        PreResult r = preprocess(header("MACRO M") + stmt("Y = 1") + header(function) + stmt("F = M") + header("END"));
        ASSERT_EQ(r.ierr, 0) << function;
        ASSERT_EQ(r.records.size(), 4u) << function;
        EXPECT_EQ(rstrip(r.records[1]), "      Y = 1") << function;
        EXPECT_EQ(rstrip(r.records[2]), "      F = M") << function;
    }
    for (const char* index : {"INDEX", "IND", "INDEXES", "ind"}) {
        TempDir dir;
        PreResult r = preprocess(header(index) + stmt("K"));
        ASSERT_EQ(r.ierr, 0) << index;
        ASSERT_EQ(r.records.size(), 2u) << index;
        EXPECT_EQ(rstrip(r.records[1]), "      K" + std::string(98, ' ') + ",X1SLJOHD") << index;
    }
    // Words the lexer refuses, or reads as another block, are copied as they stand.
    for (const char* other : {"FU F", "IN", "INTEGER CONSTANT", "F UNCTION F"}) {
        TempDir dir;
        PreResult r = preprocess(header("MACRO M") + stmt("Y = 1") + header(other) + stmt("F = M"));
        ASSERT_EQ(r.ierr, 0) << other;
        ASSERT_EQ(r.records.size(), 2u) << other;
        EXPECT_EQ(rstrip(r.records[1]), "      F = M") << other;
    }
}

TEST(Preprocessor, ContinuedFunctionHeaderKeepsItsContinuationBeforeTheMacros)
{
    TempDir dir;
    // S names a macro and, in the header's continuation, an index set: the
    // body goes after the whole header, comment lines between them included.
    PreResult r = preprocess(header("MACRO S") + stmt("A = 2.0") + header("FUNCTION F(I),") + "C note\n" +
                             "     & I IN S\n" + stmt("F(I) = A") + header("END"));
    ASSERT_EQ(r.ierr, 0);
    std::vector<std::string> got;
    for (const std::string& rec : r.records) got.push_back(rstrip(rec));
    EXPECT_EQ(got, (std::vector<std::string>{"*     FUNCTION F(I),", "C NOTE", "     & I IN S", "      A = 2.0",
                                             "      F(I) = A", "*     END"}));
}

TEST(Preprocessor, IndexTailNeverOverwritesUserText)
{
    // Text columns 100 to 108 take the tail; column 109 must not continue it.
    const auto at = [](int column, const std::string& text) {
        return "      K" + std::string(static_cast<std::size_t>(column - 2), ' ') + text + "\n";
    };
    struct Case {
        const char* what;
        std::string line;
        int ierr;
    } cases[] = {
        {"text ending in column 99", at(97, "L,M"), 0},
        {"text in column 100", at(100, "L"), 72},
        {"text in column 108", at(108, "L"), 72},
        {"a name from column 109", at(109, "L"), 72},
        {"a digit in column 109", at(109, "1"), 72},
        {"a comma in column 109", at(109, ",L"), 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PreResult r = preprocess(stmt("X = 1") + header("INDEX") + c.line + stmt("Y = 2"));
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
        if (c.ierr != 0) {
            EXPECT_EQ(r.iline, 3) << c.what;
        }
    }
}

std::string padded(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

TEST(CharacterReader, DeliversStatementsHeadersAndContinuations)
{
    TempDir dir;
    open_text(kIn, "scratch.txt",
              "*     PARAMETER\n"
              "C     comment\n"
              "\n"
              "   12 x = 1\n"
              "     &+ 2\n"
              "*\n");
    ReaderState rs;
    rs.start(kIn);
    const std::string blank_text(122, ' ');
    const std::string expected = std::string(5, ' ') +                    // the parser's blank start line
                                 "#@" + "    " + padded("PARAMETER", 122) + // header line
                                 "#" + "  12" + padded("X = 1", 122) +      // a labelled statement
                                 "    " + padded("+ 2", 122) +              // continuation: no '#'
                                 "#";                                       // end of the text
    std::string got;
    int line_at_label = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        char ch;
        GETCHR(ch, rs);
        got.push_back(ch);
        if (i == 5 + 2 + 4 + 122 + 3) line_at_label = rs.iline;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rs.ieof, -1);
    EXPECT_EQ(line_at_label, 4); // comment and blank lines are counted
    EXPECT_EQ(rs.iline, 7);      // the read that met the end counts too
}

TEST(CharacterReader, StepBackFailsAtTheStartOfALine)
{
    TempDir dir;
    open_text(kIn, "scratch.txt", "      AB\n");
    ReaderState rs;
    rs.itext = 123;
    rs.iunit = kIn;
    char ch;
    GETCHR(ch, rs);
    ASSERT_EQ(ch, '#');
    int ierr = 0;
    UNGTC(rs.itext, ierr);
    EXPECT_EQ(ierr, 48);
    EXPECT_EQ(rs.itext, 1);
    for (int i = 0; i < 5; ++i) GETCHR(ch, rs); // label columns 2-5, then 'A'
    EXPECT_EQ(ch, 'A');
    ierr = 0;
    UNGTC(rs.itext, ierr);
    EXPECT_EQ(ierr, 0);
    GETCHR(ch, rs);
    EXPECT_EQ(ch, 'A');
}

TEST(CharacterReader, IdentifierScanAndCaseConversion)
{
    char text[kTextLength];
    std::string s = padded("12 _X9+ab", kTextLength);
    std::copy(s.begin(), s.end(), text);
    int first, len;
    GETID(text, 1, first, len);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(len, 3);
    GETID(text, first + len, first, len); // lower case is not a letter here
    EXPECT_EQ(first, 0);
    EXPECT_EQ(len, 0);
    GETID(text, 123, first, len);
    EXPECT_EQ(first, 0);

    ModelLine ln;
    s = padded("c1234a" + std::string("x = {y}~"), 128);
    std::copy(s.begin(), s.begin() + 5, ln.label);
    ln.col6 = s[5];
    std::copy(s.begin() + 6, s.end(), ln.text);
    YYFMT(ln);
    EXPECT_EQ(std::string(ln.label, 5), "C1234");
    EXPECT_EQ(ln.col6, 'A');
    EXPECT_EQ(std::string(ln.text, 8), "X = {Y}~");
}

} // namespace
