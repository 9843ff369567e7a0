// Token streams of the lexer: numbers, labels, block headers, operators,
// reserved words and every error code with the line it is reported on.
#include "compile_support.hpp"

#include <cstring>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// Unit number under which each run opens the scratch text; `run` closes it again before returning,
// so the next case can reopen it.
constexpr int kScr = 40;

// Lexes a preprocessed text to the end and renders the tokens with their
// values: literals by value, names by name, operators as written.
struct Lexed {
    // Tokens in call order, joined by single blanks and rendered by `LexHarness::render`.
    std::string stream;
    // The error code YYLEX leaves in `ierr`, and the reader's `iline` after the last call. In the
    // error tests that is the line of the faulty text.
    int ierr = 0, iline = 0;
};

// Holds the integer and real work arrays that INSERT and YYLEX both write. Names declared with
// `declare` and the numbers pooled while lexing therefore live in one store. `render` reads that
// store back through GETIWA and GETWA with `cs.OFFS`.
struct LexHarness {
    std::vector<int> iwa = std::vector<int>(2000, 0);
    std::vector<double> wa = std::vector<double>(2000, 0.0);
    // Passed with the work arrays to every INSERT and YYLEX call, so declaring and lexing share
    // one state. The starting values 15 and 0 are the ones every test uses.
    int liwau = 15, lwau = 0;
    CompileState& cs = compiler().cs;

    LexHarness()
    {
        // Both resets run for every harness, so names and pools from an earlier case cannot change
        // the tokens of the next one.
        compiler().reset();
        cs.reset();
    }

    // Declares a name of the given kind before lexing.
    void declare(const std::string& name, int kind)
    {
        int ierr = 0;
        // INSERT returns a 1-based name index, hence `k - 1` below. The kind is set after
        // insertion, and the lexer later reads it to choose the token for this name.
        const int k = INSERT(name.c_str(), static_cast<int>(name.size()), tok::ID, 2000, liwau, iwa.data(), 2000, lwau,
                             wa.data(), cs.OFFS, MAXNAM, cs.NAMES, cs.NAMEKIND, cs.NAMEREF, cs.NNAMES, ierr);
        cs.NAMEKIND[k - 1] = kind;
    }

    std::string render(int t, int v) const
    {
        // `v` is a 1-based name index only when it is positive. For any other value the name
        // renders as "?", and tokens that carry no name never use it.
        const std::string name = v > 0 ? rstrip(std::string(cs.NAMES[v - 1], NAME_LENGTH)) : "?";
        char buf[64];
        switch (t) {
        case tok::NEWLINE: return "NL";
        // -1 is the end-of-input token. It is also what YYLEX returns once an error has been set.
        case -1: return "EOF";
        // For numbers and labels `v` indexes the integer pool, so the stored value is shown rather
        // than the index. For example, "007" renders as INUM(7).
        case tok::INUM: return "INUM(" + std::to_string(GETIWA(kind::INT_POOL, v, 0, iwa.data(), 2000, cs.OFFS)) + ")";
        case tok::LABEL: return "LABEL(" + std::to_string(GETIWA(kind::INT_POOL, v, 0, iwa.data(), 2000, cs.OFFS)) + ")";
        case tok::RNUM:
            // `%g` keeps the expected strings short: 12E5 renders as RNUM(1.2e+06) and 1.5E-3 as
            // RNUM(0.0015).
            std::snprintf(buf, sizeof buf, "RNUM(%g)", GETWA(kind::REAL_POOL, v, wa.data(), 2000, cs.OFFS));
            return buf;
        case tok::ID: return "ID(" + name + ")";
        case tok::INTERP: return "INTERP(" + name + ")";
        case tok::STANDARD: return "STANDARD(" + std::to_string(v) + ")";
        case tok::EXTERN: return "EXTERN(" + std::to_string(v) + ")";
        case tok::RELOP: return "RELOP(" + std::to_string(v) + ")";
        case tok::POWER: return "^";
        default:
            // Single-character tokens are their own character codes, below 256, so '(' renders as
            // "(".
            if (t < 256) return std::string(1, static_cast<char>(t));
            return token_name(t);
        }
    }

    // The text is written in binary mode, so its newlines reach the reader unchanged. The 200-call
    // cap ends the loop if -1 never comes, so a faulty lexer fails the comparison instead of
    // hanging.
    Lexed run(const std::string& text, int trace_unit = 0, int trace_level = 0)
    {
        std::ofstream("scratch.txt", std::ios::binary) << text;
        EXPECT_TRUE(open_unit(kScr, "scratch.txt", "OLD"));
        ReaderState rs;
        rs.start(kScr);
        Lexed r;
        for (int calls = 0; calls < 200; ++calls) {
            int v = -7;
            const int t = YYLEX(rs, v, 2000, liwau, iwa.data(), 2000, lwau, wa.data(), cs.OFFS, MAXNAM, cs.NAMES,
                                cs.NAMEKIND, cs.NAMEREF, cs.NNAMES, r.ierr, trace_unit, trace_level);
            // A blank goes before every token except the first, matching the expected strings.
            if (!r.stream.empty()) r.stream += ' ';
            r.stream += render(t, v);
            if (t == -1) break;
        }
        // Read after the last call, which for an error is the call that returned -1.
        r.iline = rs.iline;
        close_unit(kScr);
        return r;
    }
};

// One token-stream case: a label for failure messages, the source text, the expected rendered
// stream and the expected error code.
struct StreamCase {
    const char* what;
    std::string text;
    const char* stream;
    int ierr;
};

TEST(Lexer, TokenStreams)
{
    // The six characters of the label and continuation fields, then 121 blanks, put X in text
    // column 122 (121 + 1).
    const std::string col122_word = "      " + std::string(121, ' ') + "X\n";
    const StreamCase cases[] = {
        {"power and product", stmt("A**2 + A*B"), "NL ID(A) ^ INUM(2) + ID(A) * ID(B) NL EOF", 0},
        {"punctuation", stmt("F(I, J) = -X / Y"), "NL ID(F) ( ID(I) , ID(J) ) = - ID(X) / ID(Y) NL EOF", 0},
        {"range between integers", stmt("1..5"), "NL INUM(1) RANGE INUM(5) NL EOF", 0},
        {"real, and point then blank", stmt("1.5 1. 5"), "NL RNUM(1.5) RNUM(1) INUM(5) NL EOF", 0},
        {"integer before a dotted operator", stmt("3.AND.X"), "NL INUM(3) AND ID(X) NL EOF", 0},
        {"exponent letters", stmt("12E5 1.5E-3 3.E5 .5 2.5D+1"),
         "NL RNUM(1.2e+06) RNUM(0.0015) RNUM(300000) RNUM(0.5) RNUM(25) NL EOF", 0},
        {"exponent letter starting a word", stmt("12EX"), "NL RNUM(12) ID(EX) NL EOF", 0},
        {"relational operators", stmt(".EQ. .NE. .LT. .LE. .GT. .GE."),
         "NL RELOP(1) RELOP(2) RELOP(3) RELOP(4) RELOP(5) RELOP(6) NL EOF", 0},
        {"logical operators", stmt("(.NOT.P .AND. Q) .OR. R"), "NL ( NOT ID(P) AND ID(Q) ) OR ID(R) NL EOF", 0},
        {"standard functions in both forms", stmt("DSQRT SQRT LOG10 DATANH"),
         "NL STANDARD(2) STANDARD(2) STANDARD(5) STANDARD(17) NL EOF", 0},
        {"not standard functions", stmt("COT ACOT COTH ACOTH"), "NL ID(COT) ID(ACOT) ID(COTH) ID(ACOTH) NL EOF", 0},
        {"external function and block words as names", stmt("SIMPSN END REAL TABLE"),
         "NL EXTERN(1) ID(END) ID(REAL) ID(TABLE) NL EOF", 0},
        {"reserved words", stmt("SUM PROD IN IF THEN ELSE ENDIF GOTO CONTINUE"),
         "NL SUM PROD IN IF THEN ELSE ENDIF GOTO CONTINUE NL EOF", 0},
        {"20-character identifier", stmt("ABCDEFGHIJKLMNOPQRST"), "NL ID(ABCDEFGHIJKLMNOPQRST) NL EOF", 0},
        {"continuation line joins its text", stmt("A = B +") + "     1C\n", "NL ID(A) = ID(B) + ID(C) NL EOF", 0},
        {"worked example", header("PARAMETER") + stmt("N = 3") + "   10 CONTINUE\n" + header("END"),
         "NL PARAM NL ID(N) = INUM(3) NL LABEL(10) CONTINUE NL END NL EOF", 0},
        {"label in columns 2-3", " 10   CONTINUE\n", "NL LABEL(10) CONTINUE NL EOF", 0},
        {"digits split by a blank in the label field", "  1 2 X\n", "NL LABEL(1) LABEL(2) ID(X) NL EOF", 0},
        {"continuation line first: no newline", "     XA\n", "ID(A) NL EOF", 0},
        {"header SPLINE", header("SPLINE S"), "NL SPLINE ID(S) NL EOF", 0},
        {"header INDEX and IND", header("INDEX") + header("IND"), "NL INFUNC NL INFUNC NL EOF", 0},
        {"header INTEGER CONSTANT and INT", header("INTEGER CONSTANT") + header("INT"), "NL INT NL INT NL EOF", 0},
        {"header INTEGERCONSTANT", header("INTEGERCONSTANT X"), "NL INT ID(X) NL EOF", 0},
        {"header REAL CONSTANT", header("REAL CONSTANT"), "NL REAL NL EOF", 0},
        {"header ENDX", header("ENDX"), "NL END ID(X) NL EOF", 0},
        {"header PARAMETERS", header("PARAMETERS"), "NL PARAM ID(S) NL EOF", 0},
        {"header PAR", header("PAR"), "NL PARAM NL EOF", 0},
        {"header FUNCTION F1", header("FUNCTION F1") + header("FUNCTIONF1"), "NL FUNC ID(F1) NL FUNC ID(F1) NL EOF", 0},
        {"header with lower-case word", "*     variable\n", "NL VAR NL EOF", 0},
        // the end of the text ends the word and is not returned as a newline
        {"word in column 122 at the end of the text", col122_word, "NL ID(X) EOF", 0},
    };
    // Each case gets a fresh directory and harness, so pools start empty and INUM indices do not
    // depend on earlier cases.
    for (const StreamCase& c : cases) {
        TempDir dir;
        LexHarness h;
        const Lexed r = h.run(c.text);
        EXPECT_EQ(r.stream, c.stream) << c.what;
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
    }
}

TEST(Lexer, SetOfIndicesHeaderSkipsToTextColumn100)
{
    TempDir dir;
    LexHarness h;
    // "OF INDICES" and anything before text column 100 is not read.
    std::string line = "*     SET OF INDICES junk";
    // The 25-character header is padded to 105 characters, filling text columns 1 to 99. Z then
    // lands in text column 100, the first column read after SET.
    line.resize(6 + 99, ' ');
    const Lexed r = h.run(line + "Z\n" + header("SETOFINDICES W"));
    EXPECT_EQ(r.stream, "NL INDEX ID(Z) NL INDEX ID(W) NL EOF");
    EXPECT_EQ(r.ierr, 0);
}

// For each header line, the block the lexer reports must equal the block `header_block` finds on
// the same line after YYFMT. Lines that are not block headers must give 0 from both.
TEST(Lexer, PreprocessorFindsTheBlocksTheLexerFinds)
{
    // header_block, which the preprocessor uses, against the lexer's own
    // reading of the same header line: the block token, or none.
    const char* lines[] = {
        "*     FUNCTION F", "*     FUNC F",   "*     FUN",         "*     FU",          "*     FUNCTIONF1",
        "*     FUNCTIONS",  "*     F UNC",    "*     1FUNCTION",   "*     INDEX",       "*     IND",
        "*     INDEXES",    "*     IN",       "*     I N D",       "*     INT",         "*     I N T",
        "*     INTEGER CONSTANT",             "*     SET OF INDICES", "*     S E T",    "*     SPL",
        "*     SP",         "*     SPLINES",  "*     PAR",         "*     PA",          "*     END",
        "*     ENDX",       "*     XYZ",      "*     VARIABLE X",  "*     CON",         "*     LIN",
        "*     TAB",        "*     REAL CONSTANT", "*FUNC F",       "*  FU NC",          "*IN  D",
        "*IN   T",          "*FUNC",          "*     func f",      "*     ind",
    };
    for (const char* text : lines) {
        TempDir dir;
        LexHarness h;
        const Lexed r = h.run(std::string(text) + "\n");
        int lexer_block = 0;
        // Assumes the twelve block tokens are consecutive codes starting at PARAM. `b` is the
        // 1-based position of the block token that directly follows the leading NL, and 0 if no
        // block token does.
        for (int b = 1; b <= 12; ++b)
            if (r.stream.rfind(std::string("NL ") + token_name(tok::PARAM - 1 + b), 0) == 0) lexer_block = b;
        ModelLine ln;
        std::string cols(text);
        // Padding to the full line length lets the three fixed fields be copied without reading
        // past the text: label columns first, then column 6, then the text columns.
        cols.resize(kModelLineLength, ' ');
        std::memcpy(ln.label, cols.data(), kLabelLength);
        ln.col6 = cols[kLabelLength];
        std::memcpy(ln.text, cols.data() + kLabelLength + 1, kTextLength);
        // YYFMT runs first because `header_block` is given the line in the form the preprocessor
        // sees it.
        YYFMT(ln);
        EXPECT_EQ(header_block(ln), lexer_block) << text << ": " << r.stream;
    }
}

TEST(Lexer, EqualRealsShareOnePoolEntry)
{
    TempDir dir;
    LexHarness h;
    // 12E5, 12.E5, 12.0D5 and 1200000. all equal 1.2e6, and 7 and 007 both equal 7.
    const Lexed r = h.run(stmt("12E5 12.E5 12.0D5 1200000. 7 007"));
    EXPECT_EQ(r.ierr, 0);
    // The counts read here are 1 each, so each value was pooled once however it was spelled.
    EXPECT_EQ(h.iwa[kind::REAL_POOL - 1], 1);
    EXPECT_EQ(h.iwa[kind::INT_POOL - 1], 1);
}

TEST(Lexer, InterpolationNamesOnceDeclared)
{
    TempDir dir;
    LexHarness h;
    // LININT gives TAB the interpolation kind, so TAB lexes as INTERP. V, declared as VAR, and T,
    // never declared, both stay plain IDs.
    h.declare("TAB", tok::LININT);
    h.declare("V", tok::VAR);
    EXPECT_EQ(h.run(stmt("TAB(V) + T")).stream, "NL INTERP(TAB) ( ID(V) ) + ID(T) NL EOF");
}

struct ErrorCase {
    const char* what;
    std::string bad_line;
    // Tokens of the bad line up to and including EOF. The error stops lexing there, so nothing of
    // the following line appears.
    const char* stream; // tokens of the bad line, up to the end
    int ierr;
    int iline;
};

TEST(Lexer, ErrorsWithTheirLine)
{
    // The bad line always follows this first line, so the expected error line is 2. It is 3 only
    // when the error is found on reading the next line, as in the column-122 case.
    const std::string first = stmt("A = 1");
    const std::string prefix = "NL ID(A) = INUM(1) NL ";
    const ErrorCase cases[] = {
        {"unknown dotted word", stmt("X .FOO. Y"), "ID(X) EOF", 11, 2},
        {".EQ without its closing point", stmt("X .EQ Y"), "ID(X) EOF", 11, 2},
        {"3.EQ.X leaves the dotted word .X", stmt("3.EQ.X"), "RNUM(3) ID(EQ) EOF", 11, 2},
        {"point followed by a blank", stmt("X . Y"), "ID(X) EOF", 13, 2},
        {"exponent letter without digits", stmt("12D + 1"), "EOF", 23, 2},
        {"number longer than the word buffer", stmt(std::string(41, '1')), "EOF", 23, 2},
        {"21-character identifier", stmt("ABCDEFGHIJKLMNOPQRSTU = 1"), "EOF", 27, 2},
        {"identifier longer than the word buffer", stmt(std::string(45, 'Q')), "EOF", 27, 2},
        {"unknown block header", header("XYZ"), "EOF", 28, 2},
        {"two-letter block header", header("PA"), "EOF", 28, 2},
        {"lone caret", stmt("A^2"), "ID(A) EOF", 29, 2},
        {"tab character", stmt("A\t= 1"), "ID(A) EOF", 29, 2},
        {"label with 0 in column 6", " 10  0CONTINUE\n", "LABEL(10) EOF", 31, 2},
        {"word ending in text column 122 before another line",
         "      " + std::string(121, ' ') + "X\n" + stmt("B"), "ID(X) EOF", 48, 3},
    };
    for (const ErrorCase& c : cases) {
        TempDir dir;
        LexHarness h;
        // The trailing "C = 2" must never show up in the stream. That checks that lexing stops at
        // the error.
        const Lexed r = h.run(first + c.bad_line + stmt("C = 2"));
        EXPECT_EQ(r.stream, prefix + c.stream) << c.what;
        EXPECT_EQ(r.ierr, c.ierr) << c.what;
        EXPECT_EQ(r.iline, c.iline) << c.what;
    }
}

// A lone caret sets error 29. Repeated calls must keep returning -1 without reading further.
TEST(Lexer, EveryCallAfterAnErrorReturnsEndOfInput)
{
    TempDir dir;
    LexHarness h;
    std::ofstream("scratch.txt") << stmt("A ^ B");
    ASSERT_TRUE(open_unit(kScr, "scratch.txt", "OLD"));
    ReaderState rs;
    rs.start(kScr);
    int ierr = 0, v = 0;
    auto lex = [&] {
        return YYLEX(rs, v, 2000, h.liwau, h.iwa.data(), 2000, h.lwau, h.wa.data(), h.cs.OFFS, MAXNAM, h.cs.NAMES,
                     h.cs.NAMEKIND, h.cs.NAMEREF, h.cs.NNAMES, ierr, 0, 0);
    };
    EXPECT_EQ(lex(), tok::NEWLINE);
    EXPECT_EQ(lex(), tok::ID);
    EXPECT_EQ(lex(), -1);
    EXPECT_EQ(ierr, 29);
    // The reader's position right after the error. The three extra calls below must leave it
    // unchanged.
    const int line = rs.iline, col = rs.itext;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lex(), -1);
    EXPECT_EQ(rs.iline, line); // nothing more is read
    EXPECT_EQ(rs.itext, col);
}

} // namespace
