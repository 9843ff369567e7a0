// The highlighters of the model files: Fortran (*.FOR) and the LUMEK model
// language (*.FUN). One scanner, two keyword tables; a "*" in column 1
// starts a comment line only in Fortran.
#include "editor/highlighter.hpp"

namespace tarvona::editor {

namespace {

using namespace model_token;

// Colours of the attributes in model_attributes(): green for comments, blue for reserved words and
// parentheses, red for operators.
constexpr Rgb kGreen = 0x008000;
constexpr Rgb kBlue = 0x0000FF;
constexpr Rgb kRed = 0xFF0000;

// The class of a single byte. kDispatch maps each byte to one of these, and Scan switches on it to
// choose how far the token runs and what kind it gets.
enum class Proc : std::uint8_t {
    Null,
    Space,
    LineFeed,
    CarriageReturn,
    Bang,
    DoubleQuote,
    SingleQuote,
    Operator,
    Star,
    Equal,
    Parenthesis,
    Symbol,
    Less,
    Greater,
    Dot,
    Number,
    Letter,
    Unknown,
};

// Every control byte counts as space except 0, 10 and 13, which have their own cases. Byte 32
// counts too. A Space run therefore stops at the end of the text or at a line break.
constexpr bool is_space_code(unsigned c) { return (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 32); }
// Only ASCII letters and the underscore count. Bytes above 127 fall through to Proc::Unknown in
// the dispatch table.
constexpr bool is_letter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// The first matching test wins. Any byte that no test claims, such as '#', ':' or any byte from
// 128 to 255, stays Unknown.
constexpr std::array<Proc, 256> make_dispatch()
{
    std::array<Proc, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        Proc p = Proc::Unknown;
        if (c == 0) p = Proc::Null;
        else if (c == 10) p = Proc::LineFeed;
        else if (c == 13) p = Proc::CarriageReturn;
        else if (is_space_code(c)) p = Proc::Space;
        else if (c == '!') p = Proc::Bang;
        else if (c == '"') p = Proc::DoubleQuote;
        else if (c == '\'') p = Proc::SingleQuote;
        else if (c == '%' || c == '+' || c == '-' || c == '/') p = Proc::Operator;
        else if (c == '*') p = Proc::Star;
        else if (c == '=') p = Proc::Equal;
        else if (c == '(' || c == ')') p = Proc::Parenthesis;
        else if (c == ',' || c == ';') p = Proc::Symbol;
        else if (c == '<') p = Proc::Less;
        else if (c == '>') p = Proc::Greater;
        else if (c == '.') p = Proc::Dot;
        else if (is_digit(c)) p = Proc::Number;
        else if (is_letter(c)) p = Proc::Letter;
        t[c] = p;
    }
    return t;
}
constexpr std::array<Proc, 256> kDispatch = make_dispatch();

// Letters, digits and underscore, plus bytes 192–255 except 215 and 247. This set is wider than
// ContinuesIdentifier, which accepts ASCII letters, digits and underscore only.
constexpr CharSet make_word_chars()
{
    CharSet s{};
    for (unsigned c = 0; c < 256; ++c)
        s[c] = is_letter(c) || is_digit(c) || (c >= 192 && c <= 214) || (c >= 216 && c <= 246) || c >= 248;
    return s;
}
constexpr CharSet kWordChars = make_word_chars();

// Attributes by their index in model_attributes(): comment, identifier,
// reserved word, number, space, string, symbol, operator, parenthesis.
// Token kinds draw with these (unknown characters look like identifiers,
// the end of the line has none) ...
constexpr int kKindAttributes[] = {0, 1, 2, -1, 3, 4, 5, 6, 1, 7, 8};
// ... and the editor's default indices name comment, identifier, reserved
// word, string, space and symbol.
constexpr int kDefaultAttributes[] = {0, 1, 2, 5, 4, 6};

// Upper-cases ASCII letters only and leaves every other byte unchanged. DotProc uses it to match
// dotted words in any case.
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// The order of this list is the index that kKindAttributes and kDefaultAttributes refer to.
// Inserting or moving an entry shifts what every token kind draws with.
std::vector<Attribute> model_attributes()
{
    return {
        {"Comment", false, true, kGreen, std::nullopt},
        {"Identifier", false, false, std::nullopt, std::nullopt},
        {"Reserved Word", true, false, kBlue, std::nullopt},
        {"Number", false, false, std::nullopt, std::nullopt},
        {"Space", false, false, std::nullopt, std::nullopt},
        {"String", false, false, std::nullopt, std::nullopt},
        {"Symbol", false, false, std::nullopt, std::nullopt},
        {"Operator", false, false, kRed, std::nullopt},
        {"Parenthesis", false, false, kBlue, std::nullopt},
    };
}

// Keywords in the order they are compared inside a slot. AINT, FLOOR, LOG,
// MAX and SQRT stand among both the reserved and the operator words, and the
// operator entry is compared first; MIN as well, where the reserved entry
// comes first. The shadowed entries stay in the table.
std::vector<Keyword> fortran_keywords()
{
    // Reserved words come first and the operator words are appended after them. MIN lands in both
    // groups, so it gets two entries.
    std::vector<Keyword> k;
    for (std::string_view w :
         {"ABS",         "ACCESS",     "ACHAR",     "ACTION",     "ADVANCE",   "ALL",        "ALLOCATABLE",
          "ALLOCATE",    "ANY",        "ASSIGN",    "ASSIGNMENT", "AUTOMATIC", "BACKSPACE",  "BLANK",
          "BLOCK",       "BN",         "BYTE",      "BZ",         "CALL",      "CASE",       "CHAR",
          "CHARACTER",   "CLOSE",      "COMMON",    "COMPLEX",    "CONTAINS",  "CONTINUE",   "CYCLE",
          "DATA",        "DEALLOCATE", "DEFAULT",   "DELIM",      "DIGITS",    "DIMENSION",  "DIRECT",
          "DO",          "DOUBLE",     "ELSE",      "ELSEWHERE",  "END",       "ENDFILE",    "ENTRY",
          "EOR",         "EPSILON",    "EQUIVALENCE", "ERR",      "ES",        "EXIST",      "EXIT",
          "EXPONENT",    "EXTERNAL",   "FILE",      "FLOAT",      "FMT",       "FORM",       "FORMAT",
          "FRACTION",    "FUNCTION",   "GO",        "GOTO",       "HUGE",      "IF",         "IMPLICIT",
          "IN",          "INCLUDE",    "INOUT",     "INQUIRE",    "INT",       "INTEGER",    "INTENT",
          "INTERFACE",   "INTRINSIC",  "IOLENGTH",  "IOSTAT",     "KIND",      "LEN",        "LOGICAL",
          "MIN",         "MODULE",     "NAME",      "NAMED",      "NAMELIST",  "NEAREST",    "NEXTREC",
          "NML",         "NONE",       "NULLIFY",   "NUMBER",     "ONLY",      "OPEN",       "OPERATOR",
          "OPTIONAL",    "OUT",        "PAD",       "PARAMETER",  "PAUSE",     "POINTER",    "POSITION",
          "PRECISION",   "PRINT",      "PRIVATE",   "PROCEDURE",  "PRODUCT",   "PROGRAM",    "PUBLIC",
          "RANDOM",      "RANDOM_SEED", "RANGE",    "READ",       "READWRITE", "REAL",       "REC",
          "RECL",        "RECURSIVE",  "REPEAT",    "RESHAPE",    "RESULT",    "RETURN",     "REWIND",
          "SAVE",        "SCALE",      "SCAN",      "SELECT",     "SEQUENCE",  "SIGN",       "SIZE",
          "STATIC",      "STATUS",     "STOP",      "SUBROUTINE", "SUM",       "TARGET",     "THEN",
          "TRANSFER",    "TYPE",       "UNFORMATTED", "UNIT",     "UNPACK",    "USE",        "VERIFY",
          "VOLATILE",    "WHERE",      "WHILE",     "WRITE"})
        k.push_back({w, ReservedWord});
    for (std::string_view w :
         {"ACOS",  "ACOSH", "ACOT",  "ACOTH",  "AINT",  "AMAX0",  "AMAX1",  "ASIN",   "ASINH",  "ATAN",
          "ATANH", "COS",   "COSH",  "COT",    "COTH",  "DACOS",  "DACOSH", "DACOT",  "DACOTH", "DASIN",
          "DASINH", "DATAN", "DATANH", "DCOS", "DCOSH", "DCOT",   "DCOTH",  "DEXP",   "DLOG",   "DLOG10",
          "DMAX1", "DMIN1", "DMOD",  "DSIGN",  "DSIN",  "DSINH",  "DSQRT",  "DTAN",   "DTANH",  "EXP",
          "FLOOR", "IABS",  "LOG",   "LOG10",  "MAX",   "MAX0",   "MAX1",   "MIN",    "MIN0",   "MIN1",
          "MODULO", "SIN",  "SINH",  "SQRT",   "TAN",   "TANH"})
        k.push_back({w, Operator});
    // These five words are already in the operator list above. Pushing them again gives each of
    // them two entries in the table.
    for (std::string_view w : {"AINT", "FLOOR", "LOG", "MAX", "SQRT"}) k.push_back({w, ReservedWord});
    return k;
}

// Unlike the Fortran list, no word stands in both groups here, so each keyword has exactly one
// entry.
std::vector<Keyword> lumek_keywords()
{
    std::vector<Keyword> k;
    for (std::string_view w : {"CONINT", "CONSTANT", "CONTINUE", "DO",       "ELSE",   "END",  "ENDIF", "FUNCTION",
                               "GOTO",   "IF",       "INDEX",    "INDICES",  "INTEGER", "LININT", "MACRO", "OF",
                               "PARAMETER", "REAL",  "SET",      "SPLINE",   "TABLE",  "THEN", "VARIABLE",
                               "VARIABLES"})
        k.push_back({w, ReservedWord});
    for (std::string_view w :
         {"ACOS",  "ACOSH",  "ACOT",   "ACOTH", "ASIN",   "ASINH", "ATAN",  "ATANH",  "COS",    "COSH",  "COT",
          "COTH",  "DACOS",  "DACOSH", "DACOT", "DACOTH", "DASIN", "DASINH", "DATAN", "DATANH", "DCOS",  "DCOSH",
          "DCOT",  "DCOTH",  "DEXP",   "DLOG",  "DLOG10", "DSIN",  "DSINH", "DSQRT",  "DTAN",   "DTANH", "EXP",
          "IN",    "LOG",    "LOG10",  "PROD",  "SIMPSN", "SIN",   "SINH",  "SQRT",   "SUM",    "TAN",   "TANH"})
        k.push_back({w, Operator});
    return k;
}

} // namespace

// Upper- and lower-case letters map to the same value, 1–26: 'D' gives 68-64=4 and 'd' gives
// 100-96=4. Digits and every other byte give 0, so the "10" in LOG10 adds nothing per character.
int ModelFileHighlighter::CharHash(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 64;
    if (c >= 'a' && c <= 'z') return c - 96;
    if (c == '_') return 31;
    return 0;
}

// Both keyword tables are built with this function. Changing CharHash therefore moves the keywords
// into different slots.
int ModelFileHighlighter::WordHash(std::string_view word) { return SumOfHashes(word, CharHash); }

// The flag decides whether a "*" in column 1 starts a comment. Fortran passes true and LUMEK
// passes false.
ModelFileHighlighter::ModelFileHighlighter(const KeywordTable& keywords, bool starCommentInColumnOne)
    : Highlighter(keywords, Identifier, EndOfLine, model_attributes(), kKindAttributes, kDefaultAttributes),
      starComment_(starCommentInColumnOne)
{
    SetDefaultFilter(UnitDefaultFilter());
}

// A word continues only over ASCII letters, digits and underscore. Bytes from 192 upward are in
// GetIdentChars but do not extend a scanned identifier.
bool ModelFileHighlighter::ContinuesIdentifier(unsigned char c) const { return is_letter(c) || is_digit(c); }

const CharSet& ModelFileHighlighter::GetIdentChars() const { return kWordChars; }

// Reads the byte at run_, sets tokenKind_ and moves run_ past one token. Every case advances run_
// except Null, which leaves it in place and reports EndOfLine.
void ModelFileHighlighter::Scan()
{
    const unsigned char c = At(run_);
    switch (kDispatch[c]) {
    case Proc::Null: tokenKind_ = EndOfLine; break;
    case Proc::Space:
        tokenKind_ = Space;
        ++run_;
        while (is_space_code(At(run_))) ++run_;
        break;
    case Proc::LineFeed:
        tokenKind_ = Space;
        ++run_;
        break;
    case Proc::CarriageReturn:
        tokenKind_ = Space;
        ++run_;
        // A CR LF pair forms one Space token, while a lone CR is a one-byte token.
        if (At(run_) == 10) ++run_;
        break;
    case Proc::Bang:
        tokenKind_ = Comment;
        ToLineEnd();
        break;
    case Proc::DoubleQuote:
    case Proc::SingleQuote: StringProc(c); break;
    case Proc::Operator:
        tokenKind_ = Operator;
        ++run_;
        break;
    case Proc::Star:
        // The comment applies only in the Fortran highlighter and only at column 0. In LUMEK, or
        // later in the line, "*" is a one-byte operator.
        if (starComment_ && run_ == 0) {
            tokenKind_ = Comment;
            ToLineEnd();
        } else {
            tokenKind_ = Operator;
            ++run_;
        }
        break;
    case Proc::Equal:
        tokenKind_ = Operator;
        // "==" is one two-byte operator and a lone "=" is one byte.
        run_ += At(run_ + 1) == '=' ? 2 : 1;
        break;
    case Proc::Parenthesis:
        tokenKind_ = Parenthesis;
        ++run_;
        break;
    case Proc::Symbol:
        tokenKind_ = Symbol;
        ++run_;
        break;
    case Proc::Less:
    case Proc::Greater:
        tokenKind_ = Symbol;
        // For '<': "<<=" takes three bytes, while "<<" and "<=" take two. '>' works the same way
        // with ">>=", ">>" and ">=". "<>" takes two tokens, '<' and then '>', because the second
        // byte is neither the same sign nor '='.
        if (At(run_ + 1) == c && At(run_ + 2) == '=') run_ += 3;
        else if (At(run_ + 1) == c || At(run_ + 1) == '=') run_ += 2;
        else run_ += 1;
        break;
    case Proc::Dot: DotProc(); break;
    case Proc::Number: NumberProc(); break;
    case Proc::Letter:
        // A C or c in column 0 makes the whole line a comment in both highlighters, since this
        // test does not look at starComment_.
        if (run_ == 0 && (c == 'C' || c == 'c')) {
            tokenKind_ = Comment;
            ToLineEnd();
        } else {
            IdentProc();
        }
        break;
    case Proc::Unknown:
        // The document's code page has one byte per character: no lead bytes.
        tokenKind_ = Unknown;
        ++run_;
        break;
    }
}

// The do-while steps over the opening quote before it looks for the closing one. For 'it''s', run_
// goes 0→3, stops at the quote, and the final step makes 'it' one token; 's' is then scanned as a
// second string.
void ModelFileHighlighter::StringProc(unsigned char quote)
{
    tokenKind_ = String;
    const bool doubleQuoted = quote == '"';
    if (doubleQuoted && At(run_ + 1) == '"' && At(run_ + 2) == '"') run_ += 2;
    do {
        const unsigned char c = At(run_);
        // An unclosed string ends at the line break or the end of the text. The closing test below
        // then finds no quote and does not advance.
        if (c == 0 || c == 10 || c == 13) break;
        // A double-quoted string goes on over a backslash and a line feed.
        if (doubleQuoted && c == '\\' && At(run_ + 1) == 10) ++run_;
        ++run_;
    } while (At(run_) != quote);
    if (At(run_) == quote) ++run_;
}

// After the first digit, the number goes on over digits, dots and E/F/X in either case. "1.5E3" is
// one token. "1E-3" gives "1E", the operator "-" and then "3". "0x1A" gives "0x1" and then the
// identifier "A". The check on ".." makes "1..5" stop after "1".
void ModelFileHighlighter::NumberProc()
{
    tokenKind_ = Number;
    ++run_;
    for (;;) {
        const unsigned char c = At(run_);
        const bool part = c == '.' || is_digit(c) || c == 'E' || c == 'F' || c == 'X' || c == 'e' || c == 'f' ||
                          c == 'x';
        if (!part || (c == '.' && At(run_ + 1) == '.')) break;
        ++run_;
    }
}

// Operator words take the dot, the letters and the closing dot, so ".eq." takes 4 bytes and
// ".and." takes 5. ".TRUE." (6 bytes) and ".FALSE." (7 bytes) become symbols, and any other dot is
// a one-byte symbol.
void ModelFileHighlighter::DotProc()
{
    auto word = [this](std::string_view w) {
        // A dot, the letters of w in any case, and a closing dot.
        for (std::size_t i = 0; i < w.size(); ++i)
            if (upper(At(run_ + 1 + static_cast<int>(i))) != static_cast<unsigned char>(w[i])) return false;
        // The closing dot is required. In ".EQV." the byte after "EQ" is 'V', so no operator
        // matches and the dot alone becomes a symbol.
        return At(run_ + 1 + static_cast<int>(w.size())) == '.';
    };
    for (std::string_view w : {"GE", "GT", "LE", "LT", "NE", "EQ", "OR"})
        if (word(w)) {
            tokenKind_ = Operator;
            run_ += 4;
            return;
        }
    if (word("AND") || word("NOT")) {
        tokenKind_ = Operator;
        run_ += 5;
        return;
    }
    tokenKind_ = Symbol;
    if (word("TRUE")) run_ += 6;
    else if (word("FALSE")) run_ += 7;
    else run_ += 1;
}

// Turns on the column-1 "*" comment rule.
TSynFortranSyn::TSynFortranSyn() : ModelFileHighlighter(Keywords(), true) {}

// The table is built on the first call and then shared by every Fortran highlighter.
// Function-local static initialisation in C++ runs once, even when threads call this together.
const KeywordTable& TSynFortranSyn::Keywords()
{
    static const KeywordTable table = BuildKeywordTable(fortran_keywords(), kSlots, WordHash);
    return table;
}

// The column-1 "*" rule is off for LUMEK, so a leading "*" is an operator.
TSynLUMEKSyn::TSynLUMEKSyn() : ModelFileHighlighter(Keywords(), false) {}

const KeywordTable& TSynLUMEKSyn::Keywords()
{
    static const KeywordTable table = BuildKeywordTable(lumek_keywords(), kSlots, WordHash);
    return table;
}

} // namespace tarvona::editor
