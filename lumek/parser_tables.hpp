// LALR(1) tables of the model language's grammar (lumek/grammar.y), in
// bison's packed layout, generated into parser_tables.cpp by
// scripts/gen_parser_tables.sh. Symbols are bison's internal numbers:
// tokens 0..NTOKENS-1 (SYMBOL_OF_TOKEN maps a token number to one),
// nonterminals from NTOKENS on. Rule numbers in DEFAULT_REDUCTION, in the
// reductions of PACKED_TABLE and as indices of RULE_LHS and RULE_LENGTH are
// bison's: one more than the grammar's numbering (bison's rule 1 is its
// accept rule).
#pragma once

namespace tarvona::parse_tables {

extern const int FINAL_STATE;
extern const int LAST;          // last valid index of PACKED_TABLE and PACKED_CHECK
extern const int NTOKENS;
extern const int NNONTERMINALS;
extern const int NRULES;        // the grammar's rules 1..NRULES
extern const int NSTATES;
extern const int MAX_TOKEN;     // largest token number SYMBOL_OF_TOKEN covers
extern const int ACTION_DEFAULT_ONLY; // ACTION_BASE of a state that reduces without a look-ahead
extern const int TABLE_ERROR;

extern const short SYMBOL_OF_TOKEN[];
extern const short ACTION_BASE[];
extern const short DEFAULT_REDUCTION[];
extern const short GOTO_BASE[];
extern const short DEFAULT_GOTO[];
extern const short PACKED_TABLE[];
extern const short PACKED_CHECK[];
extern const short RULE_LHS[];
extern const short RULE_LENGTH[];

} // namespace tarvona::parse_tables
