// The model-language compiler: preprocessor, character reader, lexer, LALR
// parser and compile entry, with the static state they share during one
// compilation. Programs call only SYMINP (declared in lumek.hpp); the rest is
// here for the actions and for tests.
#pragma once

#include "lumek/lumek.hpp"

#include <utility>
#include <vector>

namespace tarvona {

// Fixed columns of a model-text line: label field 1-5 (column 1 also marks
// comments "C"/"c" and block headers "*"), continuation column 6, text 7-128.
constexpr int kLabelLength = 5;
constexpr int kTextLength = 122;
constexpr int kModelLineLength = 128;
constexpr int kWordLength = 40;   // the lexer's word buffer

struct ModelLine {
    char label[kLabelLength];
    char col6;
    char text[kTextLength];
};

// Reads one record of a unit as a model line: blank-padded to 128 columns,
// anything beyond column 128 dropped (a CR before the line end is dropped by
// the unit layer). The `first` line of a file loses a UTF-8 byte-order mark.
// False at the end of the file.
bool read_model_line(int unit, ModelLine& ln, bool first = false);
// Writes a model line as one record of 128 characters.
void write_model_line(int unit, const ModelLine& ln);

// State of the character reader that the parser holds and the lexer and
// GETCHR share: the current line, the next text column to deliver `itext`
// (1..122, 123 when the line is used up), the next label column `ilabel`
// (2..5, 6 when used up), the line counter and the end-of-file flag.
struct ReaderState {
    int iunit = 0;
    int iline = 0;
    ModelLine line{};
    int itext = kTextLength + 1;
    int ilabel = kLabelLength + 1;
    int ieof = 0;
    // The parser's start: a blank line whose last text column is still to
    // come, so that the lexer skips five blanks and then reads line 1.
    void start(int unit)
    {
        *this = ReaderState{};
        iunit = unit;
        for (char& c : line.label) c = ' ';
        line.col6 = ' ';
        for (char& c : line.text) c = ' ';
        itext = kTextLength;
        ilabel = 2;
    }
};

// ---- Reader and preprocessor ------------------------------------------------

void YYPRE(int iin, int iscr, int& ierr, int& iline);
void GETCHR(char& ch, ReaderState& rs);
void UNGTC(int& icol, int& ierr);
void YYFMT(ModelLine& ln);
void UPCASE(char& ch);
bool KLEIN(char ch);
// In a 122-column text, from column `start`, the first identifier: `first`
// its column (0 if none) and `length` its number of characters.
void GETID(const char* text, int start, int& first, int& length);

struct Macro {
    char name[NAME_LENGTH];
    int first;   // position of its first body line in the macro line store
    int nlines;
    bool used;   // mentioned in the FUNCTION block being read
};

struct PreprocessorState {
    static constexpr int kMaxMacros = 50;
    static constexpr int kMaxMacroLines = 1000;
    static constexpr int kMaxFunctionLines = 1000;
    Macro macros[kMaxMacros];
    int nmacros = 0;
    ModelLine macro_lines[kMaxMacroLines];
    int nmacro_lines = 0;
    ModelLine function_lines[kMaxFunctionLines];
    int nfunction_lines = 0;
    // The line of the model file of every FUNCTION header, in order.
    std::vector<int> function_header_lines;
    void reset();
};

// ---- Lexer --------------------------------------------------------------------

// Returns the next token number (tok::) and its value in YYLVAL; -1 at the
// end of input and on every error (IERR set). Arguments after YYLVAL go to
// INSERT unchanged. Traces on ITUNIT at ITLEVEL 1 and 3.
int YYLEX(ReaderState& rs, int& YYLVAL, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
          SECTION_OFFSETS& OFFS, int MAXNAM, NameText* NAMES, int* NAMEKIND, int* NAMEREF, int& NNAMES, int& IERR,
          int ITUNIT, int ITLEVEL);
// Token number of the first LENGTH characters of WORD (blank-padded
// comparison): dotted operators, reserved words, standard functions, SIMPSN,
// otherwise tok::ID. A dotted word that is no operator sets IERR 11 and gives 0.
int KEYWD(const char* WORD, int& YYLVAL, int& IERR, int LENGTH);

// The block number (1..12 of the lexer's block table: 10 INDEX, 11 FUNCTION)
// that the lexer finds on a header line, read as the lexer reads it from the
// characters after the '*' mark (label columns 2 to 5, then the text); 0 when
// the lexer would refuse it (error 28) or skip the line (a blank text). The
// line's end ends the header word. The preprocessor takes header words by it.
int header_block(const ModelLine& ln);

// What the lexer keeps between calls: its word buffer and the last character.
struct LexerState {
    char word[kWordLength];
    int count = 0;          // characters collected, also beyond the buffer
    char last = ' ';
    void reset();
};

// ---- Parser -------------------------------------------------------------------

constexpr int kStackDepth = 150;      // entries of the state and value stacks
constexpr int kRuleTextLength = 100;
constexpr int kRules = 138;
constexpr int kMaxLabels = 100;       // labels and GOTOs per FUNCTION block

using RuleText = char[kRuleTextLength];

// Fills RULETXT(0..138) with the texts the parser trace prints.
void INIRED(RuleText* RULETXT);
// Name of a token number in the trace ("-unknown-" for any other value).
const char* token_name(int token);

// Runs the parser over the rewound scratch text on IUNIT and compiles into
// IWA and WA. IERR 0 when the module was compiled; 30 stack overflow; 31
// syntax error; otherwise the code of the lexer, the store or an action.
// Traces on ITUNIT at ITLEVEL 2 and 3.
void YYPAR(int IUNIT, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int MODE, int& IERR, int& ILINE,
           int ITUNIT, int ITLEVEL);

// The compile state all reduction actions share, reset at each YYPAR (a field
// added here needs its line in reset(), which sets the fields one by one).
struct CompileState {
    SECTION_OFFSETS OFFS;         // the parser's copy of the section offsets
    int REC3[3], REC4[4], REC5[5], REC7[7]; // record buffers for PUT3..PUT7
    int decl_mark = 0;            // code length after the last assignment or FUNCTION block
    int FBLOCK = 0;               // -1 after a FUNCTION head, 0 after a REAL CONSTANT head
    int LOOPDEPTH = 0;            // open SUM and PROD bodies
    int REALEXPR = 0;             // the expression being compiled has a real part
    int VARMODE = 0;              // 1 after a VARIABLE head, 2 after an INDEX head
    int CURINT = 0;               // name of the current CONINT, LININT or SPLINE block
    int SPLOPEN = 0;              // a SPLINE block's knots wait for their coefficients
    int TAB1SET = 0;              // index set of the current one-index TABLE head (0: none yet)
    int TAB2SET1 = 0, TAB2SET2 = 0; // index sets of the current two-index TABLE head
    int code_tail = 0;            // the code ends with an integer literal (1), a negated one (2), else 0
    // The FUNCTION block being compiled: its model function, the number of
    // its name, whether a statement of it assigns that function; the blocks
    // begun so far, and the blocks (name, number from 1) that assigned their
    // function nowhere.
    int block_function = 0, block_name = 0;
    bool block_assigned = false;
    int function_blocks = 0;
    std::vector<std::pair<int, int>> unassigned_blocks;
    int NLABEL = 0, LABELNO[kMaxLabels], LABELPOS[kMaxLabels];
    int NGOTO = 0, GOTONO[kMaxLabels], GOTOPOS[kMaxLabels];
    // The name table: names, their declaration kinds (token numbers, 291 an
    // index variable) and the record or cell each refers to.
    NameText NAMES[MAXNAM];
    int NAMEKIND[MAXNAM], NAMEREF[MAXNAM];
    int NNAMES = 0;
    void reset();
};

// The parser's stacks and look-ahead.
struct ParserState {
    int states[kStackDepth];
    int values[kStackDepth];         // YYV
    int sp = -1;                     // top of both stacks
    int lookahead = -1;              // -1 none held, 0 end of input, else a token number
    int lookahead_value = 0;
    int yyval = 0;                   // result value of the current shift or reduction
    ReaderState reader;
    RuleText RULETXT[kRules + 1];
    void reset();
};

// What a reduction action works on. Symbol k of a rule of n symbols has its
// value at YYV[TOP - n + k]; a marker (n = 0) reaches the earlier symbols of
// its enclosing rule at TOP, TOP - 1, ... An action may set YYVAL and, for a
// marker, overwrite an earlier symbol's entry of YYV.
struct ActionContext {
    double* WA;
    int LWA;
    int& LWAU;
    int* IWA;
    int LIWA;
    int& LIWAU;
    int MODE;
    int& IERR;
    int& ILINE;
    CompileState& cs;
    int* YYV;
    int TOP;
    int& YYVAL;
    int symbol(int k, int n) const { return YYV[TOP - n + k]; }
};

// True for the rules that compile something when they are reduced.
bool rule_has_action(int rule);
// Runs the action of `rule` (one with rule_has_action). Returns true when the
// compilation is complete (rule 1), after which the parser returns.
bool run_action(int rule, ActionContext& ax);

// One static state for the whole compiler: one compilation at a time.
struct Compiler {
    PreprocessorState pre;
    LexerState lex;
    ParserState parse;
    CompileState cs;
    ModelNotes notes;
    void reset()
    {
        pre.reset();
        lex.reset();
        parse.reset();
        cs.reset();
        notes.reset();
    }
};

Compiler& compiler();

} // namespace tarvona
