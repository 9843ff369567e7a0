// The LALR(1) parser: a table-driven driver over bison's tables
// (parser_tables.cpp) with our own stacks, trace and action dispatch.
#include "lumek/compiler.hpp"
#include "lumek/parser_tables.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <cstring>
#include <string>

namespace tarvona {

namespace {

// Rule texts as the trace prints them; a marker's text is its enclosing
// rule's text up to the marker.
constexpr const char* kRuleTexts[kRules + 1] = {
    "-no such reduction-",
    "module : declaration_blocks end_module", // 1
    "declaration_blocks : declaration_blocks declaration_block", // 2
    "declaration_blocks : /* empty */", // 3
    "declaration_block : param_head param_declarations", // 4
    "declaration_block : index_head index_declarations", // 5
    "declaration_block : real_head real_declarations", // 6
    "declaration_block : integer_head integer_declarations", // 7
    "declaration_block : table_head table_declarations", // 8
    "declaration_block : con_interpolation_head interpolation_declarations", // 9
    "declaration_block : lin_interpolation_head interpolation_declarations", // 10
    "declaration_block : spl_interpolation_head spline_declarations", // 11
    "declaration_block : variable_head variable_declarations", // 12
    "declaration_block : infunc_head infunc_declarations", // 13
    "declaration_block : function_head stmts", // 14
    "param_head : PARAM '-newline-'", // 15
    "param_declarations : param_declarations param_declaration", // 16
    "param_declarations : /* empty */", // 17
    "param_declaration : ID '=' INUM '-newline-'", // 18
    "index_head : INDEX '-newline-'", // 19
    "index_declarations : index_declarations index_declaration", // 20
    "index_declarations : /* empty */", // 21
    "index_declaration : ID '=' index_delimiter RANGE index_delimiter '-newline-'", // 22
    "index_declaration : ID '=' INUM ',' INUM", // 23
    "index_declaration : ID '=' INUM ',' INUM opt_inum '-newline-'", // 24
    "index_declaration : ID '=' ind_expr ',' ID '=' index_delimiter RANGE index_delimiter '-newline-'", // 25
    "index_delimiter : ID", // 26
    "index_delimiter : INUM", // 27
    "opt_inum : opt_inum ',' INUM", // 28
    "opt_inum : /* empty */", // 29
    "ind_expr : ind_expr '+' ind_expr", // 30
    "ind_expr : ind_expr '-' ind_expr", // 31
    "ind_expr : ind_expr '*' ind_expr", // 32
    "ind_expr : ind_expr '/' ind_expr", // 33
    "ind_expr : '(' ind_expr ')'", // 34
    "ind_expr : '-' ind_expr", // 35
    "ind_expr : INUM", // 36
    "ind_expr : ID", // 37
    "real_head : REAL '-newline-'", // 38
    "real_declarations : real_declarations real_declaration", // 39
    "real_declarations : /* empty */", // 40
    "real_declaration : ID '=' expr '-newline-'", // 41
    "real_declaration : ID '(' ID ')' '=' expr ',' ID IN ID '-newline-'", // 42
    "real_declaration : ID '(' INUM ')' '=' expr '-newline-'", // 43
    "real_declaration : ID '(' ID ',' ID ')' '=' expr ',' ID IN ID ',' ID IN ID '-newline-'", // 44
    "real_declaration : ID '(' INUM ',' INUM ')' '=' expr '-newline-'", // 45
    "integer_head : INT '-newline-'", // 46
    "integer_declarations : integer_declarations integer_declaration", // 47
    "integer_declarations : /* empty */", // 48
    "integer_declaration : ID '=' expr '-newline-'", // 49
    "integer_declaration : ID '(' ID ')' '=' expr ',' ID IN ID '-newline-'", // 50
    "integer_declaration : ID '(' INUM ')' '=' expr '-newline-'", // 51
    "integer_declaration : ID '(' ID ',' ID ')' '=' expr ',' ID IN ID ',' ID IN ID '-newline-'", // 52
    "integer_declaration : ID '(' INUM ',' INUM ')' '=' expr '-newline-'", // 53
    "table_head : TABLE ID '(' ID ')' ',' ID IN ID '-newline-'", // 54
    "table_head : TABLE ID '(' ID ',' ID ')' ',' ID IN ID ',' ID IN ID '-newline-'", // 55
    "table_declarations : table_declarations table_declaration", // 56
    "table_declarations : /* empty */", // 57
    "table_declaration : INUM RNUM '-newline-'", // 58
    "table_declaration : INUM '-' RNUM '-newline-'", // 59
    "table_declaration : INUM INUM RNUM '-newline-'", // 60
    "table_declaration : INUM INUM '-' RNUM '-newline-'", // 61
    "con_interpolation_head : CONINT ID '-newline-'", // 62
    "lin_interpolation_head : LININT ID '-newline-'", // 63
    "interpolation_declarations : interpolation_declarations interpolation_declaration", // 64
    "interpolation_declarations : /* empty */", // 65
    "interpolation_declaration : RNUM RNUM '-newline-'", // 66
    "interpolation_declaration : RNUM '-' RNUM '-newline-'", // 67
    "interpolation_declaration : '-' RNUM RNUM '-newline-'", // 68
    "interpolation_declaration : '-' RNUM '-' RNUM '-newline-'", // 69
    "variable_head : VAR '-newline-'", // 70
    "variable_declarations : variable_declarations variable_declaration", // 71
    "variable_declarations : /* empty */", // 72
    "variable_declaration : ID '(' ID ')' ',' ID IN ID '-newline-'", // 73
    "variable_declaration : ID opt_id '-newline-'", // 74
    "opt_id : opt_id ',' ID", // 75
    "opt_id : /* empty */", // 76
    "infunc_head : INFUNC '-newline-'", // 77
    "infunc_declarations : infunc_declarations infunc_declaration", // 78
    "infunc_declarations : /* empty */", // 79
    "infunc_declaration : ID opt_id '-newline-'", // 80
    "function_head : FUNC ID '-newline-'", // 81
    "function_head : FUNC ID '(' ID ')' ',' ID IN ID '-newline-'", // 82
    "stmts : stmts stmt", // 83
    "stmts : /* empty */", // 84
    "stmt : ID '=' expr '-newline-'", // 85
    "stmt : ID '(' ID ')' '=' expr '-newline-'", // 86
    "stmt : IF", // 87
    "stmt : IF '(' logic_expr ')'", // 88
    "stmt : IF '(' logic_expr ')' THEN '-newline-' stmts", // 89
    "stmt : IF '(' logic_expr ')' THEN '-newline-' stmts opt_else_if opt_else ENDIF '-newline-'", // 90
    "stmt : LABEL CONTINUE '-newline-'", // 91
    "stmt : GOTO INUM '-newline-'", // 92
    "opt_else_if : opt_else_if ELSE IF '(' logic_expr ')'", // 93
    "opt_else_if : opt_else_if ELSE IF '(' logic_expr ')' THEN '-newline-' stmts", // 94
    "opt_else_if : /* empty */", // 95
    "opt_else : ELSE '-newline-' stmts", // 96
    "opt_else : /* empty */", // 97
    "expr : expr '+' expr", // 98
    "expr : expr '-' expr", // 99
    "expr : expr '*' expr", // 100
    "expr : expr '/' expr", // 101
    "expr : expr '^' expr", // 102
    "expr : '(' expr ')'", // 103
    "expr : '-' expr", // 104
    "expr : number", // 105
    "expr : identifier", // 106
    "expr : standard_function", // 107
    "expr : extern_function", // 108
    "expr : interpolation_function", // 109
    "expr : SUM", // 110
    "expr : SUM '(' expr ',' ID IN ID ')'", // 111
    "expr : PROD", // 112
    "expr : PROD '(' expr ',' ID IN ID ')'", // 113
    "logic_expr : logic_expr AND logic_expr", // 114
    "logic_expr : logic_expr OR logic_expr", // 115
    "logic_expr : NOT logic_expr", // 116
    "logic_expr : '(' logic_expr ')'", // 117
    "logic_expr : expr RELOP expr", // 118
    "number : RNUM", // 119
    "number : INUM", // 120
    "identifier : ID", // 121
    "identifier : ID '(' ind_expr ')'", // 122
    "identifier : ID '(' ind_expr ',' ind_expr ')'", // 123
    "standard_function : STANDARD", // 124
    "standard_function : STANDARD '(' expr ')'", // 125
    "standard_function : STANDARD '(' expr ',' expr ')'", // 126
    "extern_function : EXTERN", // 127
    "extern_function : EXTERN '(' ind_expr ')'", // 128
    "extern_function : EXTERN '(' ind_expr ',' ind_expr ')'", // 129
    "interpolation_function : INTERP '(' expr ')'", // 130
    "spl_interpolation_head : SPLINE ID '-newline-'", // 131
    "spline_declarations : spline_declarations spline_declaration", // 132
    "spline_declarations : /* empty */", // 133
    "spline_declaration : RNUM RNUM '-newline-'", // 134
    "spline_declaration : RNUM '-' RNUM '-newline-'", // 135
    "spline_declaration : '-' RNUM RNUM '-newline-'", // 136
    "spline_declaration : '-' RNUM '-' RNUM '-newline-'", // 137
    "end_module : END '-newline-'", // 138
};

// Pairs a token number with the name the trace prints for it.
struct TokenName {
    int token;
    const char* name;
};
// In the order of the lexer's token table, which the trace searches.
constexpr TokenName kTokenNames[] = {
    {tok::RANGE, "RANGE"},   {tok::RELOP, "RELOP"},       {tok::AND, "AND"},       {tok::OR, "OR"},
    {tok::NOT, "NOT"},       {tok::INUM, "INUM"},         {tok::RNUM, "RNUM"},     {tok::ID, "ID"},
    {tok::SUM, "SUM"},       {tok::PROD, "PROD"},         {tok::IN, "IN"},         {tok::IF, "IF"},
    {tok::THEN, "THEN"},     {tok::ELSE, "ELSE"},         {tok::ENDIF, "ENDIF"},   {tok::STANDARD, "STANDARD"},
    {tok::EXTERN, "EXTERN"}, {tok::INTERP, "INTERP"},     {tok::PARAM, "PARAM"},   {tok::INDEX, "INDEX"},
    {tok::REAL, "REAL"},     {tok::INT, "INT"},           {tok::TABLE, "TABLE"},   {tok::CONINT, "CONINT"},
    {tok::LININT, "LININT"}, {tok::SPLINE, "SPLINE"},     {tok::VAR, "VAR"},       {tok::INFUNC, "INFUNC"},
    {tok::FUNC, "FUNC"},     {tok::END, "END"},           {tok::GOTO, "GOTO"},     {tok::LABEL, "LABEL"},
    {tok::CONTINUE, "CONTINUE"}, {tok::PLUS, "'+'"},      {tok::MINUS, "'-'"},     {tok::TIMES, "'*'"},
    {tok::DIVIDE, "'/'"},    {tok::UMINUS, "UMINUS"},     {tok::POWER, "'^'"},     {tok::LPAREN, "'('"},
    {tok::RPAREN, "')'"},    {tok::COMMA, "','"},         {tok::ASSIGN, "'='"},    {tok::NEWLINE, "-newline-"},
    {tok::UNKNOWN, "-unknown-"},
};
// The table is searched by value, not indexed, so this count is the only check that every token
// still has its entry; it must change along with the table.
static_assert(sizeof kTokenNames / sizeof kTokenNames[0] == 45);

} // namespace

// Fills the trace's rule texts. Rows 0 to kRules are used, so RULETXT must have kRules + 1 rows of
// kRuleTextLength characters each.
void INIRED(RuleText* RULETXT)
{
    for (int r = 0; r <= kRules; ++r) {
        std::memset(RULETXT[r], ' ', kRuleTextLength);
        std::memcpy(RULETXT[r], kRuleTexts[r], std::strlen(kRuleTexts[r]));
    }
}

// A linear search over the 45 entries that returns the first match. A number that is in no entry
// gets "-unknown-", which is also the name of tok::UNKNOWN.
const char* token_name(int token)
{
    for (const TokenName& t : kTokenNames)
        if (t.token == token) return t.name;
    return "-unknown-";
}

// An sp of -1 makes the first push in YYPAR land at index 0. A lookahead of -1 means no token has
// been read, so the next state that needs one will read it. The reader is replaced whole, which is
// why YYPAR starts it only after this reset.
void ParserState::reset()
{
    sp = -1;
    lookahead = -1;
    lookahead_value = 0;
    yyval = 0;
    reader = ReaderState{};
}

void CompileState::reset()
{
    // The offsets of an empty model, the scalars and the counts of a fresh
    // state. The tables behind the counts (labels, GOTOs, names) are written
    // before they are read, so what an earlier compile left in them stays:
    // clearing them wrote the whole name table, some 60 KB, at every compile.
    OFFS = SECTION_OFFSETS{};
    // The record buffers are zeroed word by word, unlike the label, GOTO and name tables, which
    // keep their old contents.
    for (int& w : REC3) w = 0;
    for (int& w : REC4) w = 0;
    for (int& w : REC5) w = 0;
    for (int& w : REC7) w = 0;
    decl_mark = FBLOCK = LOOPDEPTH = REALEXPR = VARMODE = 0;
    CURINT = SPLOPEN = TAB1SET = TAB2SET1 = TAB2SET2 = code_tail = 0;
    block_function = block_name = function_blocks = 0;
    block_assigned = false;
    unassigned_blocks.clear();
    // With these counts at zero, nothing an earlier compile left in the tables behind them counts
    // as an entry.
    NLABEL = NGOTO = NNAMES = 0;
    std::memset(NAMES[0], ' ', NAME_LENGTH);
}

namespace {

namespace T = parse_tables;

// The token's name is fitted to exactly 10 characters so the trace lines stay aligned. "ID" gets
// eight blanks after it, "CONTINUE" gets two, and a longer name would be cut to 10.
std::string padded_name(int token)
{
    std::string s = token_name(token);
    s.resize(10, ' ');
    return s;
}

// A lookahead of -1 means no token has been read yet. A lookahead of 0 is the single end code that
// YYPAR's lex wrapper turns every value below 1 into.
std::string lookahead_text(int lookahead)
{
    if (lookahead < 0) return "-none-";
    if (lookahead == 0) return "end-of-file";
    return padded_name(lookahead);
}

// Maps a lexer token to bison's internal symbol number for the packed tables. Any token outside
// 0..MAX_TOKEN becomes symbol 2, bison's undefined symbol. That symbol matches no shift, so it
// leads to the default reduction or to a syntax error.
int symbol_of(int token)
{
    constexpr int kUndefinedSymbol = 2;
    return token >= 0 && token <= T::MAX_TOKEN ? T::SYMBOL_OF_TOKEN[token] : kUndefinedSymbol;
}

} // namespace

// The driver resets the compile, parse and lexer state, then runs bison's shift/reduce automaton
// with its own parallel stacks of states and values. It reads a lookahead only when a state's
// action depends on one. It hands each reduction that has an action to run_action together with
// the value stack. IERR ends as 0 on acceptance, 30 when the stack overflows, 31 on a syntax
// error, or whatever code the lexer or an action set. ILINE always ends as the reader's current
// line.
void YYPAR(int IUNIT, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int MODE, int& IERR, int& ILINE,
           int ITUNIT, int ITLEVEL)
{
    Compiler& C = compiler();
    ParserState& P = C.parse;
    CompileState& cs = C.cs;
    INIRED(P.RULETXT);
    // Levels 2 and 3 print the parse trace; every other level prints nothing from the parser
    // itself.
    const bool tracing = ITLEVEL == 2 || ITLEVEL == 3;
    auto trace = [&](const std::string& line) {
        if (tracing) write_record(ITUNIT, line);
    };
    IERR = 0;
    ILINE = 0;
    // The order matters: P.reset replaces the reader, so P.reader.start must come after it.
    cs.reset();
    P.reset();
    C.lex.reset();
    P.reader.start(IUNIT);
    ReaderState& rs = P.reader;

    // Reads a token: a value below 1 is the end of input.
    auto lex = [&]() {
        // The lexer receives the work arrays and the name table, so it can enter names and numbers
        // as it reads them.
        int t = YYLEX(rs, P.lookahead_value, LIWA, LIWAU, IWA, LWA, LWAU, WA, cs.OFFS, MAXNAM, cs.NAMES, cs.NAMEKIND,
                      cs.NAMEREF, cs.NNAMES, IERR, ITUNIT, ITLEVEL);
        // Every value below 1 becomes 0, so the parser sees a single end-of-input code.
        return t < 1 ? 0 : t;
    };
    auto read_lookahead = [&]() {
        P.lookahead = lex();
        trace(P.lookahead == 0 ? std::string("YYPAR: Received token end-of-file")
                               : "YYPAR: Received token " + padded_name(P.lookahead));
    };
    // Every return goes through this, so ILINE names the line the reader had reached, also after
    // an error.
    auto finish = [&]() { ILINE = rs.iline; };

    // The lexer produces a '-newline-' before the first statement, which the
    // grammar does not expect. Any other first token (the first line may be a
    // continuation line) is kept.
    const int first = lex();
    trace("YYPAR: State " + fmt_i(0, 3) + ", token -none-");
    // A leading '-newline-', or end of input, is dropped. The lookahead then stays -1 and is read
    // when the first state needs one.
    if (first > 0 && first != tok::NEWLINE) {
        P.lookahead = first;
        trace("YYPAR: Received token " + padded_name(first));
    }

    int state = 0;
    for (;;) {
        // The stack is checked before the store below, so states and values are never written past
        // kStackDepth - 1.
        if (++P.sp >= kStackDepth) {
            IERR = 30;
            return finish();
        }
        P.states[P.sp] = state;
        // The value stack runs parallel to the state stack. Each slot holds the yyval left by the
        // shift or reduction that led into that state.
        P.values[P.sp] = P.yyval;
        // Reaching the final state means the end of input was shifted after a complete module, and
        // the parse succeeds.
        if (state == T::FINAL_STATE) { // end of input shifted after the module
            IERR = 0;
            return finish();
        }

        int rule = -1; // bison's rule number until the reduction below
        int n = T::ACTION_BASE[state];
        // A state marked ACTION_DEFAULT_ONLY acts without looking at a token, so no token is read
        // there. This keeps the lexer from reading ahead further than the grammar needs.
        if (n != T::ACTION_DEFAULT_ONLY) {
            if (P.lookahead < 0) read_lookahead();
            const int sym = symbol_of(P.lookahead);
            n += sym;
            // In the packed table a slot is valid only if its check entry equals the symbol. For
            // example, base 40 and symbol 5 give slot 45, which is used only when PACKED_CHECK[45]
            // is 5. Any other slot means this state has no explicit action for the token.
            if (n >= 0 && n <= T::LAST && T::PACKED_CHECK[n] == sym) {
                const int act = T::PACKED_TABLE[n];
                // A positive action is the next state. The token's value becomes yyval, so it is
                // pushed with that state on the next pass, and the token is consumed.
                if (act > 0) { // shift
                    state = act;
                    P.yyval = P.lookahead_value;
                    P.lookahead = -1;
                    continue;
                }
                // A negative action is minus a bison rule number. TABLE_ERROR is turned into
                // bison's 0, which means a syntax error.
                rule = act == T::TABLE_ERROR ? 0 : -act;
            }
        }
        // The state has no explicit entry for this token, so it falls back to its default
        // reduction, which may be 0, an error.
        if (rule < 0) rule = T::DEFAULT_REDUCTION[state];

        // For example, bison rule 2 becomes grammar rule 1, "module : declaration_blocks
        // end_module". Grammar rule 0 has no production, so it is treated as an error as well.
        --rule; // the grammar's numbering; bison's 0 (a syntax error) becomes -1
        if (rule <= 0) {
            // Syntax error. No state of this grammar can shift the error token,
            // so every state is popped and the parse ends.
            if (IERR == 0) IERR = 31;
            // These pops only produce trace lines; the parse ends without recovering.
            for (; P.sp >= 0; --P.sp) {
                std::string line = "YYPAR: Error recovery pops state " + fmt_i(P.states[P.sp], 3);
                if (P.sp > 0) line += ", uncovers state " + fmt_i(P.states[P.sp - 1], 3);
                trace(line);
            }
            return finish();
        }

        // Reduce.
        if (tracing) {
            std::string text(P.RULETXT[rule], kRuleTextLength);
            text.erase(text.find_last_not_of(' ') + 1);
            trace("YYPAR: Reduce by (" + fmt_i(rule, 3) + ") \"" + text + "\"");
        }
        // The rule-length and left-hand-side tables follow bison's numbering, hence the index rule
        // + 1.
        const int len = T::RULE_LENGTH[rule + 1];
        const int top = P.sp;
        // An empty rule has no first symbol; its value is never used.
        P.yyval = len > 0 ? P.values[top - len + 1] : 0;
        P.sp -= len;
        // Subtracting the token count turns the left-hand symbol into an index into the goto
        // tables.
        const int lhs = T::RULE_LHS[rule + 1] - T::NTOKENS;
        const int exposed = P.states[P.sp];
        const int g = T::GOTO_BASE[lhs] + exposed;
        // The goto uses the same packed check as actions, keyed on the state that the pop exposed,
        // and falls back to the symbol's default goto.
        state = g >= 0 && g <= T::LAST && T::PACKED_CHECK[g] == exposed ? T::PACKED_TABLE[g] : T::DEFAULT_GOTO[lhs];

        // A reduction without an action only changes state; the new state is pushed on the next
        // pass.
        if (!rule_has_action(rule)) continue;
        // The first error ends the compilation: no action runs after it, so
        // none can overwrite its code or read a value the failed token lacks.
        if (IERR != 0) return finish();
        // The action gets top, the stack height before the pop. Its symbols sit at top - len + 1
        // through top, and those slots are still intact because the next push happens only after
        // the action has run.
        ActionContext ax{WA, LWA, LWAU, IWA, LIWA, LIWAU, MODE, IERR, rs.iline, cs, P.values, top, P.yyval};
        // An action that reports completion, or that sets an error, ends the parse at once.
        const bool complete = run_action(rule, ax);
        if (complete || IERR != 0) return finish();
        trace("YYPAR: State " + fmt_i(state, 3) + ", token " + lookahead_text(P.lookahead));
    }
}

} // namespace tarvona
