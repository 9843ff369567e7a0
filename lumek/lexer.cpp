// The lexer: turns the character stream of GETCHR into tokens, pooling
// literals and names through INSERT as it goes.
#include "lumek/compiler.hpp"

#include "runtime/units.hpp"

#include <cstring>
#include <string>

namespace tarvona {

namespace {

constexpr int kExpo = '^'; // the token of "**"

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Block {
    const char* entry;  // the table's entry (blank-padded to 24 in the original table)
    int chars;          // characters read of the header word
    const char* name;   // as the trace names it
};
// Block b (1..12) gives token 274 + b.
constexpr Block kBlocks[12] = {
    {"PARAMETER", 9, "PARAMETER"},          {"SETOFINDICES", 12, "SET OF INDICES"},
    {"REALCONSTANT", 12, "REAL CONSTANT"},  {"INTEGERCONSTANT", 15, "INTEGER CONSTANT"},
    {"TABLE", 5, "TABLE"},                  {"CONINT", 6, "CONINT"},
    {"LININT", 6, "LININT"},                {"SPLINE", 6, "SPLINE"},
    {"VARIABLE", 8, "VARIABLE"},            {"INDEX", 5, "INDEX"},
    {"FUNCTION", 8, "FUNCTION"},            {"END", 3, "END"},
};
// Step B's decisions, shared with the preprocessor's reading of header lines
// (header_block) so that both take a header word the same way.
// The last block whose entry begins with c (so 'S' gives SPLINE, 'I' INDEX).
int first_letter_block(char c)
{
    int b = 0;
    for (int i = 1; i <= 12; ++i)
        if (kBlocks[i - 1].entry[0] == c) b = i;
    return b;
}
// INTEGER CONSTANT and INDEX, SET OF INDICES and SPLINE share their first
// letter: x is the third non-blank character (for 'I') or the second (for 'S').
constexpr int lookahead_count(char c) { return c == 'I' ? 2 : c == 'S' ? 1 : 0; }
int refined_block(int b, char c, char x)
{
    if (c == 'I' && x == 'T') return 4;
    if (c == 'S' && x == 'E') return 2;
    return b;
}
int header_word_length(int b) { return b > 0 ? kBlocks[b - 1].chars : 1; }
// Three characters of the (blank-padded) header word decide.
bool header_word_matches(int b, const char* word) { return b > 0 && std::memcmp(word, kBlocks[b - 1].entry, 3) == 0; }

// After these header words stopped by a blank the rest of the header line
// (OF INDICES, CONSTANT) is skipped up to this text column.
constexpr int kHeaderSkipColumn = 100;

constexpr const char* kRelops[6] = {".EQ.", ".NE.", ".LT.", ".LE.", ".GT.", ".GE."};
struct Reserved {
    const char* word;
    int token;
};
constexpr Reserved kReserved[] = {
    {"SUM", tok::SUM},   {"PROD", tok::PROD},   {"IN", tok::IN},     {"IF", tok::IF},         {"THEN", tok::THEN},
    {"ELSE", tok::ELSE}, {"ENDIF", tok::ENDIF}, {"GOTO", tok::GOTO}, {"CONTINUE", tok::CONTINUE},
};
// The standard functions by number from 1, each by its name and with a D before it.
constexpr const char* kStandard[stdfn::count][2] = {
#define LEXER_STANDARD_NAMES(name) {#name, "D" #name},
    LUMEK_STANDARD_FUNCTIONS(LEXER_STANDARD_NAMES)
#undef LEXER_STANDARD_NAMES
};

// The word of LENGTH characters equals `entry` followed by blanks.
bool word_equals(const char* word, int length, const char* entry)
{
    const int n = static_cast<int>(std::strlen(entry));
    if (n > length) return false;
    if (std::memcmp(word, entry, static_cast<std::size_t>(n)) != 0) return false;
    for (int i = n; i < length; ++i)
        if (word[i] != ' ') return false;
    return true;
}

// One call of YYLEX: the reader, the word buffer and the pooling arguments.
struct Scan {
    ReaderState& rs;
    LexerState& ls;
    int& yylval;
    int LIWA;
    int& LIWAU;
    int* IWA;
    int LWA;
    int& LWAU;
    double* WA;
    SECTION_OFFSETS& OFFS;
    int MAXNAM;
    NameText* NAMES;
    int* NAMEKIND;
    int* NAMEREF;
    int& NNAMES;
    int& ierr;
    int itunit;
    bool tracing;

    char get()
    {
        GETCHR(ls.last, rs);
        return ls.last;
    }
    void back() { UNGTC(rs.itext, ierr); }

    void clear()
    {
        std::memset(ls.word, ' ', sizeof ls.word);
        ls.count = 0;
    }
    // Collects a character; beyond the buffer only the count grows, so that a
    // long token is refused instead of overrunning it.
    void add(char c)
    {
        if (ls.count < kWordLength) ls.word[ls.count] = c;
        ++ls.count;
    }
    void drop_last()
    {
        --ls.count;
        if (ls.count < kWordLength) ls.word[ls.count] = ' ';
    }
    bool overflow() const { return ls.count > kWordLength; }
    int stored() const { return ls.count < kWordLength ? ls.count : kWordLength; }
    std::string text() const { return std::string(ls.word, static_cast<std::size_t>(stored())); }

    void trace(const std::string& line)
    {
        if (tracing) write_record(itunit, line);
    }
    void trace_quoted(const char* prefix, const std::string& s) { trace(std::string("YYLEX: ") + prefix + "\"" + s + "\""); }

    int pool(int type)
    {
        return INSERT(ls.word, stored(), type, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, MAXNAM, NAMES, NAMEKIND, NAMEREF,
                      NNAMES, ierr);
    }

    int fail(int code)
    {
        ierr = code;
        yylval = 0;
        return -1;
    }

    int integer_literal()
    {
        if (overflow()) return fail(23);
        yylval = pool(tok::INUM);
        trace_quoted("Integer number ", text());
        return tok::INUM;
    }
    int real_literal()
    {
        if (overflow()) return fail(23);
        yylval = pool(tok::RNUM);
        trace_quoted("Real number ", text());
        return tok::RNUM;
    }

    int character(char c)
    {
        yylval = 0;
        trace_quoted("", std::string(1, c));
        return c;
    }

    int number(char c);
    int fraction();
    int exponent();
    int label(char c);
    int word(char c);
    int dotted(char d);
    int block();
};

// Step N: c is the first digit of a number in the text.
int Scan::number(char c)
{
    clear();
    add(c);
    while (is_digit(c = get())) add(c);
    if (c == 'D' || c == 'E') {
        add('.');
        return exponent();
    }
    if (c != '.') {
        back();
        return integer_literal();
    }
    add('.');
    const char d = get();
    if (is_digit(d)) {
        add(d);
        return fraction();
    }
    if (d == 'D' || d == 'E') return exponent();
    if (is_letter(d) || d == '.') {
        // 3.AND. or 1..5: the point belongs to the next token
        drop_last();
        back();
        back();
        return integer_literal();
    }
    back();
    return real_literal();
}

// Step N4: digits after the decimal point (some may be collected already).
int Scan::fraction()
{
    char c;
    while (is_digit(c = get())) add(c);
    if (c == 'D' || c == 'E') return exponent();
    add('D');
    add('0');
    back();
    return real_literal();
}

// Step N5: the exponent letter has been read.
int Scan::exponent()
{
    add('D');
    char e = get();
    if (is_letter(e)) {
        // 12EX: the letter starts a word after the number 12.
        back();
        back();
        drop_last();
        return real_literal();
    }
    if (is_digit(e) || e == '+' || e == '-') {
        add(e);
        while (is_digit(e = get())) add(e);
    } else {
        trace("YYLEX: Wrong format for real number!");
        return fail(23);
    }
    back();
    return real_literal();
}

// Step L: c is a digit from the label field.
int Scan::label(char c)
{
    clear();
    add(c);
    while (is_digit(c = get())) add(c);
    if (overflow()) return fail(23);
    yylval = pool(tok::INUM);
    if (rs.ilabel > kLabelLength) {
        if (c != ' ') back();
    } else {
        UNGTC(rs.ilabel, ierr);
    }
    trace_quoted("Label ", text());
    if (rs.line.col6 != ' ') ierr = 31;
    return tok::LABEL;
}

// Step W: c is the first letter of a word.
int Scan::word(char c)
{
    clear();
    add(c);
    while (is_letter(c = get()) || is_digit(c)) add(c);
    back();
    const int token = KEYWD(ls.word, yylval, ierr, overflow() ? kWordLength + 1 : kWordLength);
    switch (token) {
    case tok::ID: trace_quoted("Identifier ", text()); break;
    case tok::STANDARD: trace_quoted("Standard function ", text()); break;
    case tok::EXTERN: trace_quoted("External function ", text()); break;
    default: trace_quoted("", text()); break;
    }
    if (ls.count > NAME_LENGTH) return fail(27);
    if (token != tok::ID) return token;
    yylval = pool(tok::ID);
    if (yylval > 0) {
        const int k = NAMEKIND[yylval - 1];
        if (k == tok::CONINT || k == tok::LININT || k == tok::SPLINE) return tok::INTERP;
    }
    return tok::ID;
}

// Step O: a point followed by the letter d.
int Scan::dotted(char d)
{
    clear();
    add('.');
    add(d);
    char c;
    while (is_letter(c = get())) add(c);
    if (c == '.') add('.');
    const int token = KEYWD(ls.word, yylval, ierr, overflow() ? kWordLength + 1 : kWordLength);
    if (ierr != 0) {
        trace("YYLEX: Keyword expected!");
        trace_quoted("Unknown keyword ", text());
        yylval = 0;
        return -1;
    }
    if (token == tok::RELOP)
        trace_quoted("Relational operator ", text());
    else
        trace_quoted("", text());
    return token;
}

// Step B: after the '@' of a header line.
int Scan::block()
{
    char c;
    while ((c = get()) == ' ') {
    }
    int b = first_letter_block(c);
    // Look ahead without consuming.
    if (const int wanted = lookahead_count(c); wanted > 0) {
        int read = 0, nonblank = 0;
        char x = ' ';
        while (nonblank < wanted) {
            x = get();
            ++read;
            if (x != ' ') ++nonblank;
        }
        b = refined_block(b, c, x);
        for (int i = 0; i < read; ++i) back();
    }
    clear();
    add(c);
    const int chars = header_word_length(b);
    bool blank_stop = false;
    while (ls.count < chars) {
        const char x = get();
        if (x == ' ') {
            blank_stop = true;
            break;
        }
        add(x);
    }
    if (blank_stop &&
        (word_equals(ls.word, 3, "SET") || word_equals(ls.word, 3, "REA") || word_equals(ls.word, 3, "INT")))
        rs.itext = kHeaderSkipColumn;
    yylval = 0;
    if (!header_word_matches(b, ls.word)) return fail(28);
    trace_quoted("Block ", kBlocks[b - 1].name);
    return tok::PARAM - 1 + b;
}

} // namespace

int header_block(const ModelLine& ln)
{
    // What GETCHR delivers after the '@': label columns 2 to 5, then the text.
    constexpr int n = kLabelLength - 1 + kTextLength;
    char chars[n];
    std::memcpy(chars, ln.label + 1, kLabelLength - 1);
    std::memcpy(chars + kLabelLength - 1, ln.text, kTextLength);
    // GETCHR skips a line with a blank text: no header for the lexer.
    bool text_blank = true;
    for (char ch : ln.text)
        if (ch != ' ') text_blank = false;
    if (text_blank) return 0;
    int i = 0;
    while (chars[i] == ' ') ++i;
    const char c = chars[i];
    int b = first_letter_block(c);
    if (const int wanted = lookahead_count(c); wanted > 0) {
        // The line's end stands for the lexer's reading on into the next line.
        char x = ' ';
        int nonblank = 0;
        for (int j = i + 1; j < n && nonblank < wanted; ++j)
            if (chars[j] != ' ' && ++nonblank == wanted) x = chars[j];
        b = refined_block(b, c, x);
    }
    char word[kWordLength];
    std::memset(word, ' ', sizeof word);
    word[0] = c;
    for (int count = 1, j = i + 1; count < header_word_length(b) && j < n && chars[j] != ' '; ++count, ++j)
        word[count] = chars[j];
    return header_word_matches(b, word) ? b : 0;
}

void LexerState::reset()
{
    std::memset(word, ' ', sizeof word);
    count = 0;
    last = ' ';
}

int KEYWD(const char* WORD, int& YYLVAL, int& IERR, int LENGTH)
{
    YYLVAL = 0;
    // A word longer than the buffer (the lexer passes one more) is no keyword.
    const bool fits = LENGTH <= kWordLength;
    if (WORD[0] == '.') {
        if (!fits) {
            IERR = 11;
            return 0;
        }
        for (int i = 0; i < 6; ++i)
            if (word_equals(WORD, LENGTH, kRelops[i])) {
                YYLVAL = i + 1;
                return tok::RELOP;
            }
        if (word_equals(WORD, LENGTH, ".AND.")) return tok::AND;
        if (word_equals(WORD, LENGTH, ".OR.")) return tok::OR;
        if (word_equals(WORD, LENGTH, ".NOT.")) return tok::NOT;
        IERR = 11;
        return 0;
    }
    if (!fits) return tok::ID;
    for (const Reserved& r : kReserved)
        if (word_equals(WORD, LENGTH, r.word)) return r.token;
    for (int i = 0; i < stdfn::count; ++i)
        if (word_equals(WORD, LENGTH, kStandard[i][0]) || word_equals(WORD, LENGTH, kStandard[i][1])) {
            YYLVAL = i + 1;
            return tok::STANDARD;
        }
    for (int i = 1; i <= extfn::count; ++i)
        if (word_equals(WORD, LENGTH, extfn::names[i])) {
            YYLVAL = i;
            return tok::EXTERN;
        }
    return tok::ID;
}

int YYLEX(ReaderState& rs, int& YYLVAL, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
          SECTION_OFFSETS& OFFS, int MAXNAM, NameText* NAMES, int* NAMEKIND, int* NAMEREF, int& NNAMES, int& IERR,
          int ITUNIT, int ITLEVEL)
{
    Scan s{rs,   compiler().lex, YYLVAL,   LIWA,     LIWAU,  IWA,  LWA,    LWAU,
           WA,   OFFS,           MAXNAM,   NAMES,    NAMEKIND, NAMEREF, NNAMES, IERR,
           ITUNIT, ITLEVEL == 1 || ITLEVEL == 3};
    if (rs.ieof != 0 || IERR != 0) {
        YYLVAL = 0;
        s.trace("YYLEX: End of file");
        return -1;
    }
    char c;
    while ((c = s.get()) == ' ') {
    }
    switch (c) {
    case '(':
    case ')':
    case '+':
    case '-':
    case '/':
    case '=':
    case ',': return s.character(c);
    case '*': {
        YYLVAL = 0;
        if (s.get() == '*') {
            s.trace("YYLEX: \"**\"");
            return kExpo;
        }
        s.back();
        s.trace("YYLEX: \"*\"");
        return '*';
    }
    case '.': {
        const char d = s.get();
        if (d == '.') {
            YYLVAL = 0;
            s.trace("YYLEX: \"..\"");
            return tok::RANGE;
        }
        if (is_digit(d)) {
            s.clear();
            s.add('.');
            s.add(d);
            return s.fraction();
        }
        if (is_letter(d)) return s.dotted(d);
        s.trace("YYLEX: Range operator expected!");
        return s.fail(13);
    }
    case '@': return s.block();
    case '#':
        YYLVAL = 0;
        s.trace("YYLEX: Newline");
        return tok::NEWLINE;
    default: break;
    }
    if (is_digit(c)) return rs.itext == 1 ? s.label(c) : s.number(c);
    if (is_letter(c)) return s.word(c);
    s.trace("YYLEX: Unknown input character");
    return s.fail(29);
}

} // namespace tarvona
