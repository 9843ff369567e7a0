/* Grammar of the LUMEK model language.
 *
 * Only the tables are taken from bison (scripts/gen_parser_tables.sh turns
 * them into lumek/parser_tables.cpp); the driver loop, the stacks, the trace
 * and the semantic actions are in parser.cpp and the action sources, which
 * dispatch on the rule number. The rules are therefore listed in the order
 * that numbers them: rule n of this file is reduction n of the trace.
 *
 * The markers (list_mark, if_mark, ...) are explicit empty nonterminals rather
 * than mid-rule actions, so that each one owns a rule number of its own at its
 * place in the list and its action runs when the symbols in front of it have
 * been read.
 *
 * Default reductions must stay yacc-style (a state that only reduces does so
 * without reading a look-ahead): the action of a statement must run before the
 * lexer reads the next line, or the literals of that line are pooled first.
 */

%token RANGE 257 RELOP 258 AND 259 OR 260 NOT 261 INUM 262 RNUM 263 ID 264
%token SUM 265 PROD 266 IN 267 IF 268 THEN 269 ELSE 270 ENDIF 271
%token STANDARD 272 EXTERN 273 INTERP 274
%token PARAM 275 INDEX 276 REAL 277 INT 278 TABLE 279 CONINT 280 LININT 281
%token SPLINE 282 VAR 283 INFUNC 284 FUNC 285 END 286 GOTO 287 LABEL 288
%token CONTINUE 289 UMINUS 290

%left '+' '-'
%left '*' '/'
%precedence UMINUS
%right '^'
%left OR
%left AND
%precedence NOT

/* After ID '=' INUM with the look-ahead ',' the list form of an index set is
 * shifted rather than INUM reduced to an index expression. */
%expect 1

%define lr.type lalr
%define lr.default-reduction most

%start module

%%

module : declaration_blocks end_module ;                                   /* 1 */
declaration_blocks : declaration_blocks declaration_block ;                /* 2 */
declaration_blocks : %empty ;                                              /* 3 */
declaration_block : param_head param_declarations ;                        /* 4 */
declaration_block : index_head index_declarations ;                        /* 5 */
declaration_block : real_head real_declarations ;                          /* 6 */
declaration_block : integer_head integer_declarations ;                    /* 7 */
declaration_block : table_head table_declarations ;                        /* 8 */
declaration_block : con_interpolation_head interpolation_declarations ;    /* 9 */
declaration_block : lin_interpolation_head interpolation_declarations ;    /* 10 */
declaration_block : spl_interpolation_head spline_declarations ;           /* 11 */
declaration_block : variable_head variable_declarations ;                  /* 12 */
declaration_block : infunc_head infunc_declarations ;                      /* 13 */
declaration_block : function_head stmts ;                                  /* 14 */
param_head : PARAM '\n' ;                                                  /* 15 */
param_declarations : param_declarations param_declaration ;                /* 16 */
param_declarations : %empty ;                                              /* 17 */
param_declaration : ID '=' INUM '\n' ;                                     /* 18 */
index_head : INDEX '\n' ;                                                  /* 19 */
index_declarations : index_declarations index_declaration ;                /* 20 */
index_declarations : %empty ;                                              /* 21 */
index_declaration : ID '=' index_delimiter RANGE index_delimiter '\n' ;    /* 22 */
list_mark : %empty ;                                                       /* 23 */
index_declaration : ID '=' INUM ',' INUM list_mark opt_inum '\n' ;         /* 24 */
index_declaration : ID '=' ind_expr ',' ID '=' index_delimiter RANGE index_delimiter '\n' ; /* 25 */
index_delimiter : ID ;                                                     /* 26 */
index_delimiter : INUM ;                                                   /* 27 */
opt_inum : opt_inum ',' INUM ;                                             /* 28 */
opt_inum : %empty ;                                                        /* 29 */
ind_expr : ind_expr '+' ind_expr ;                                         /* 30 */
ind_expr : ind_expr '-' ind_expr ;                                         /* 31 */
ind_expr : ind_expr '*' ind_expr ;                                         /* 32 */
ind_expr : ind_expr '/' ind_expr ;                                         /* 33 */
ind_expr : '(' ind_expr ')' ;                                              /* 34 */
ind_expr : '-' ind_expr %prec UMINUS ;                                     /* 35 */
ind_expr : INUM ;                                                          /* 36 */
ind_expr : ID ;                                                            /* 37 */
real_head : REAL '\n' ;                                                    /* 38 */
real_declarations : real_declarations real_declaration ;                   /* 39 */
real_declarations : %empty ;                                               /* 40 */
real_declaration : ID '=' expr '\n' ;                                      /* 41 */
real_declaration : ID '(' ID ')' '=' expr ',' ID IN ID '\n' ;              /* 42 */
real_declaration : ID '(' INUM ')' '=' expr '\n' ;                         /* 43 */
real_declaration : ID '(' ID ',' ID ')' '=' expr ',' ID IN ID ',' ID IN ID '\n' ; /* 44 */
real_declaration : ID '(' INUM ',' INUM ')' '=' expr '\n' ;                /* 45 */
integer_head : INT '\n' ;                                                  /* 46 */
integer_declarations : integer_declarations integer_declaration ;          /* 47 */
integer_declarations : %empty ;                                            /* 48 */
integer_declaration : ID '=' expr '\n' ;                                   /* 49 */
integer_declaration : ID '(' ID ')' '=' expr ',' ID IN ID '\n' ;           /* 50 */
integer_declaration : ID '(' INUM ')' '=' expr '\n' ;                      /* 51 */
integer_declaration : ID '(' ID ',' ID ')' '=' expr ',' ID IN ID ',' ID IN ID '\n' ; /* 52 */
integer_declaration : ID '(' INUM ',' INUM ')' '=' expr '\n' ;             /* 53 */
table_head : TABLE ID '(' ID ')' ',' ID IN ID '\n' ;                       /* 54 */
table_head : TABLE ID '(' ID ',' ID ')' ',' ID IN ID ',' ID IN ID '\n' ;   /* 55 */
table_declarations : table_declarations table_declaration ;                /* 56 */
table_declarations : %empty ;                                              /* 57 */
table_declaration : INUM RNUM '\n' ;                                       /* 58 */
table_declaration : INUM '-' RNUM '\n' ;                                   /* 59 */
table_declaration : INUM INUM RNUM '\n' ;                                  /* 60 */
table_declaration : INUM INUM '-' RNUM '\n' ;                              /* 61 */
con_interpolation_head : CONINT ID '\n' ;                                  /* 62 */
lin_interpolation_head : LININT ID '\n' ;                                  /* 63 */
interpolation_declarations : interpolation_declarations interpolation_declaration ; /* 64 */
interpolation_declarations : %empty ;                                      /* 65 */
interpolation_declaration : RNUM RNUM '\n' ;                               /* 66 */
interpolation_declaration : RNUM '-' RNUM '\n' ;                           /* 67 */
interpolation_declaration : '-' RNUM RNUM '\n' ;                           /* 68 */
interpolation_declaration : '-' RNUM '-' RNUM '\n' ;                       /* 69 */
variable_head : VAR '\n' ;                                                 /* 70 */
variable_declarations : variable_declarations variable_declaration ;       /* 71 */
variable_declarations : %empty ;                                           /* 72 */
variable_declaration : ID '(' ID ')' ',' ID IN ID '\n' ;                   /* 73 */
variable_declaration : ID opt_id '\n' ;                                    /* 74 */
opt_id : opt_id ',' ID ;                                                   /* 75 */
opt_id : %empty ;                                                          /* 76 */
infunc_head : INFUNC '\n' ;                                                /* 77 */
infunc_declarations : infunc_declarations infunc_declaration ;             /* 78 */
infunc_declarations : %empty ;                                             /* 79 */
infunc_declaration : ID opt_id '\n' ;                                      /* 80 */
function_head : FUNC ID '\n' ;                                             /* 81 */
function_head : FUNC ID '(' ID ')' ',' ID IN ID '\n' ;                     /* 82 */
stmts : stmts stmt ;                                                       /* 83 */
stmts : %empty ;                                                           /* 84 */
stmt : ID '=' expr '\n' ;                                                  /* 85 */
stmt : ID '(' ID ')' '=' expr '\n' ;                                       /* 86 */
if_mark : %empty ;                                                         /* 87 */
cond_mark : %empty ;                                                       /* 88 */
branch_mark : %empty ;                                                     /* 89 */
stmt : IF if_mark '(' logic_expr ')' cond_mark THEN '\n' stmts branch_mark opt_else_if opt_else ENDIF '\n' ; /* 90 */
stmt : LABEL CONTINUE '\n' ;                                               /* 91 */
stmt : GOTO INUM '\n' ;                                                    /* 92 */
elseif_mark : %empty ;                                                     /* 93 */
opt_else_if : opt_else_if ELSE IF '(' logic_expr ')' elseif_mark THEN '\n' stmts ; /* 94 */
opt_else_if : %empty ;                                                     /* 95 */
opt_else : ELSE '\n' stmts ;                                               /* 96 */
opt_else : %empty ;                                                        /* 97 */
expr : expr '+' expr ;                                                     /* 98 */
expr : expr '-' expr ;                                                     /* 99 */
expr : expr '*' expr ;                                                     /* 100 */
expr : expr '/' expr ;                                                     /* 101 */
expr : expr '^' expr ;                                                     /* 102 */
expr : '(' expr ')' ;                                                      /* 103 */
expr : '-' expr %prec UMINUS ;                                             /* 104 */
expr : number ;                                                            /* 105 */
expr : identifier ;                                                        /* 106 */
expr : standard_function ;                                                 /* 107 */
expr : extern_function ;                                                   /* 108 */
expr : interpolation_function ;                                            /* 109 */
sum_mark : %empty ;                                                        /* 110 */
expr : SUM sum_mark '(' expr ',' ID IN ID ')' ;                            /* 111 */
prod_mark : %empty ;                                                       /* 112 */
expr : PROD prod_mark '(' expr ',' ID IN ID ')' ;                          /* 113 */
logic_expr : logic_expr AND logic_expr ;                                   /* 114 */
logic_expr : logic_expr OR logic_expr ;                                    /* 115 */
logic_expr : NOT logic_expr ;                                              /* 116 */
logic_expr : '(' logic_expr ')' ;                                          /* 117 */
logic_expr : expr RELOP expr ;                                             /* 118 */
number : RNUM ;                                                            /* 119 */
number : INUM ;                                                            /* 120 */
identifier : ID ;                                                          /* 121 */
identifier : ID '(' ind_expr ')' ;                                         /* 122 */
identifier : ID '(' ind_expr ',' ind_expr ')' ;                            /* 123 */
standard_function : STANDARD ;                                             /* 124 */
standard_function : STANDARD '(' expr ')' ;                                /* 125 */
standard_function : STANDARD '(' expr ',' expr ')' ;                       /* 126 */
extern_function : EXTERN ;                                                 /* 127 */
extern_function : EXTERN '(' ind_expr ')' ;                                /* 128 */
extern_function : EXTERN '(' ind_expr ',' ind_expr ')' ;                   /* 129 */
interpolation_function : INTERP '(' expr ')' ;                             /* 130 */
spl_interpolation_head : SPLINE ID '\n' ;                                  /* 131 */
spline_declarations : spline_declarations spline_declaration ;             /* 132 */
spline_declarations : %empty ;                                             /* 133 */
spline_declaration : RNUM RNUM '\n' ;                                      /* 134 */
spline_declaration : RNUM '-' RNUM '\n' ;                                  /* 135 */
spline_declaration : '-' RNUM RNUM '\n' ;                                  /* 136 */
spline_declaration : '-' RNUM '-' RNUM '\n' ;                              /* 137 */
end_module : END '\n' ;                                                    /* 138 */

%%
