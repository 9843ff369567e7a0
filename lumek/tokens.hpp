// Token numbers of the model language, the opcodes of the compiled code and
// the section kinds of a compiled model.
//
// The lexer returns the token numbers; the code generator emits the same
// numbers (and their +128 integer forms) as opcodes; the parser's name table
// records a declaration by the token number of its block. One table here
// keeps the lexer, the parser and the evaluator in step.
#pragma once

namespace tarvona {

// Token numbers, in the order of the parser's token table.
namespace tok {
inline constexpr int RANGE = 257;    // ".."
inline constexpr int RELOP = 258;    // .EQ. .NE. .LT. .LE. .GT. .GE. (value 1..6)
inline constexpr int AND = 259;
inline constexpr int OR = 260;
inline constexpr int NOT = 261;
inline constexpr int INUM = 262;     // integer literal (value: integer-pool position)
inline constexpr int RNUM = 263;     // real literal (value: real-pool position)
inline constexpr int ID = 264;       // identifier (value: name number)
inline constexpr int SUM = 265;
inline constexpr int PROD = 266;
inline constexpr int IN = 267;
inline constexpr int IF = 268;
inline constexpr int THEN = 269;
inline constexpr int ELSE = 270;
inline constexpr int ENDIF = 271;
inline constexpr int STANDARD = 272; // standard function (value: its number 1..17)
inline constexpr int EXTERN = 273;   // SIMPSN (value 1)
inline constexpr int INTERP = 274;   // name of a CONINT, LININT or SPLINE table
inline constexpr int PARAM = 275;    // block headers 275..286
inline constexpr int INDEX = 276;
inline constexpr int REAL = 277;
inline constexpr int INT = 278;
inline constexpr int TABLE = 279;
inline constexpr int CONINT = 280;
inline constexpr int LININT = 281;
inline constexpr int SPLINE = 282;
inline constexpr int VAR = 283;
inline constexpr int INFUNC = 284;
inline constexpr int FUNC = 285;
inline constexpr int END = 286;
inline constexpr int GOTO = 287;
inline constexpr int LABEL = 288;    // statement label (value: integer-pool position)
inline constexpr int CONTINUE = 289;
inline constexpr int UMINUS = 290;   // precedence of the unary minus only; never returned
inline constexpr int PLUS = '+';
inline constexpr int MINUS = '-';
inline constexpr int TIMES = '*';
inline constexpr int DIVIDE = '/';
inline constexpr int POWER = '^';    // written "**"
inline constexpr int LPAREN = '(';
inline constexpr int RPAREN = ')';
inline constexpr int COMMA = ',';
inline constexpr int ASSIGN = '=';
inline constexpr int NEWLINE = 10;   // start of a statement line, and end of the text
inline constexpr int UNKNOWN = -1;   // end of input and every lexer error
// Declaration kind of an index variable in the name table (not a token).
inline constexpr int INDEX_VARIABLE = 291;
} // namespace tok

// Opcodes of the compiled code, one entry each: the name (op::NAME), the
// number and the words of the instruction (the opcode and its operands).
// The real forms are token numbers or characters; 128 more marks the integer
// (index arithmetic) form. This list is the one every table of the opcodes
// is held to: the constants of namespace op, instruction_length and
// `opcodes` are made from it (a number given twice does not compile), and
// tests/lumek/instruction_tables_test.cpp walks each entry through the
// tables of the runners (see docs/notes/architecture.md, "Adding an
// instruction to the model language").
#define LUMEK_OPCODES(X)                                                                                              \
    X(END_OF_CODE, -1, 1)                                                                                              \
    /* index arithmetic on the integer stack */                                                                        \
    X(IADD, '+' + integer_form, 1)                /* 171 */                                                            \
    X(ISUB, '-' + integer_form, 1)                /* 173 */                                                            \
    X(IMUL, '*' + integer_form, 1)                /* 170 */                                                            \
    X(IDIV, '/' + integer_form, 1)                /* 175 */                                                            \
    X(INEG, tok::UMINUS + integer_form, 1)        /* 418 */                                                            \
    X(IPUSH_INUM, tok::INUM + integer_form, 2)    /* 390, operand: integer-pool position */                            \
    X(IPUSH_CELL, tok::INDEX_VARIABLE + integer_form, 2) /* 419, operand: cell */                                      \
    X(IPUSH_FUNC, tok::FUNC + integer_form, 2)    /* 413, operand: function record */                                  \
    /* real arithmetic on the value stack */                                                                           \
    X(ADD, '+', 1)                                                                                                     \
    X(SUB, '-', 1)                                                                                                     \
    X(MUL, '*', 1)                                                                                                     \
    X(DIV, '/', 1)                                                                                                     \
    X(POW, '^', 1)                                /* real power */                                                     \
    X(IPOW, '^' + integer_form, 2)                /* 222, operand: the integer exponent */                             \
    X(NEG, tok::UMINUS, 1)                        /* 290 */                                                            \
    X(PUSH_RNUM, tok::RNUM, 2)                    /* operand: real-pool position */                                    \
    X(PUSH_INUM, tok::INUM, 2)                    /* operand: integer-pool position */                                 \
    X(PUSH_CELL, tok::INDEX_VARIABLE, 2)          /* 291, operand: cell */                                             \
    X(PUSH_REAL, tok::REAL, 2)                    /* operand: real-data record */                                      \
    X(PUSH_INT, tok::INT, 2)                      /* operand: integer-constant record */                               \
    X(PUSH_VAR, tok::VAR, 2)                      /* operand: variable record */                                       \
    X(PUSH_FUNC, tok::FUNC, 2)                    /* operand: function record */                                       \
    X(STANDARD, tok::STANDARD, 2)                 /* operand: standard-function number */                              \
    X(EXTERN, tok::EXTERN, 2)                     /* operand: external-function number */                              \
    /* loops: SUM/PROD cell set, body..., END_SUM/END_PROD */                                                          \
    X(SUM, tok::SUM, 3)                                                                                                \
    X(END_SUM, 292, 1)                                                                                                 \
    X(PROD, tok::PROD, 3)                                                                                              \
    X(END_PROD, 293, 1)                                                                                                \
    /* control flow */                                                                                                 \
    X(IF_MARK, tok::IF + integer_form, 1)         /* 396, no action */                                                 \
    X(ENDIF_MARK, tok::ENDIF + integer_form, 1)   /* 399, no action */                                                 \
    X(RELOP, tok::RELOP, 2)                       /* operand: relation 1..6 */                                         \
    X(AND, tok::AND, 1)                                                                                                \
    X(OR, tok::OR, 1)                                                                                                  \
    X(NOT, tok::NOT, 1)                                                                                                \
    X(JUMP_IF_FALSE, 294, 2)                      /* operand: target */                                                \
    X(JUMP, 295, 2)                               /* operand: target */                                                \
    X(GOTO, tok::GOTO, 3)                         /* operands: label, target */                                        \
    X(CONTINUE, tok::CONTINUE, 2)                 /* operand: label */                                                 \
    X(STORE, '=', 2)                              /* operand: function record */                                       \
    /* references not yet final during compilation (turned positive at the end) */                                   \
    X(PENDING_STORE, -STORE, 2)                   /* -61 */                                                            \
    X(PENDING_FUNC, -PUSH_FUNC, 2)                /* -285 */                                                           \
    X(PENDING_IFUNC, -IPUSH_FUNC, 2)              /* -413 */                                                           \
    /* table and spline lookups; operands: real-data record, a cell (not read) */                                     \
    X(CONINT, tok::CONINT, 3)                                                                                          \
    X(LININT, tok::LININT, 3)                                                                                          \
    X(SPLINE, tok::SPLINE, 3)

namespace op {
inline constexpr int integer_form = 128;
#define LUMEK_OPCODE_CONSTANT(name, number, words) inline constexpr int name = number;
LUMEK_OPCODES(LUMEK_OPCODE_CONSTANT)
#undef LUMEK_OPCODE_CONSTANT
} // namespace op

// Words of the instruction that `opcode` starts (1 to 3), or 0 for a word
// that is no opcode: code with such a word where an instruction starts
// cannot be stepped through, and whoever walks it refuses it.
constexpr int instruction_length(int opcode)
{
    switch (opcode) {
#define LUMEK_OPCODE_LENGTH(name, number, words)                                                                       \
    case op::name: return words;
        LUMEK_OPCODES(LUMEK_OPCODE_LENGTH)
#undef LUMEK_OPCODE_LENGTH
    default: return 0;
    }
}

// The opcodes by name, for the tests and for messages.
struct Opcode {
    int number;
    const char* name;
    int words;
};
inline constexpr Opcode opcodes[] = {
#define LUMEK_OPCODE_ENTRY(name, number, words) {op::name, #name, words},
    LUMEK_OPCODES(LUMEK_OPCODE_ENTRY)
#undef LUMEK_OPCODE_ENTRY
};

// Relation numbers of RELOP, in the lexer's order.
namespace rel {
inline constexpr int EQ = 1, NE = 2, LT = 3, LE = 4, GT = 5, GE = 6;
}

// Whether numbers[i] is i for every i.
template <int N>
constexpr bool each_at_its_number(const int (&numbers)[N])
{
    for (int i = 0; i < N; ++i)
        if (numbers[i] != i) return false;
    return true;
}
#define LUMEK_LISTED_NUMBER(name) name,
#define LUMEK_LISTED_NAME(name) #name,

// Standard functions in the order of their numbers (the operand of
// op::STANDARD). The lexer knows each by its name and by its name after a D
// (DSQRT), and the values runner's handlers are made from this list
// (VALUES_STD); machine::standard_function computes them.
#define LUMEK_STANDARD_FUNCTIONS(X)                                                                                    \
    X(ABS) X(SQRT) X(EXP) X(LOG) X(LOG10) X(SIN) X(COS) X(TAN) X(ASIN) X(ACOS) X(ATAN) X(SINH) X(COSH) X(TANH) X(ASINH) \
        X(ACOSH) X(ATANH)
namespace stdfn {
inline constexpr int ABS = 1, SQRT = 2, EXP = 3, LOG = 4, LOG10 = 5, SIN = 6, COS = 7, TAN = 8, ASIN = 9,
                     ACOS = 10, ATAN = 11, SINH = 12, COSH = 13, TANH = 14, ASINH = 15, ACOSH = 16,
                     ATANH = 17;
inline constexpr int count = 17;
inline constexpr const char* names[] = {"", LUMEK_STANDARD_FUNCTIONS(LUMEK_LISTED_NAME)}; // by number
inline constexpr int listed[] = {0, LUMEK_STANDARD_FUNCTIONS(LUMEK_LISTED_NUMBER)};
static_assert(sizeof listed / sizeof listed[0] == count + 1 && each_at_its_number(listed),
              "LUMEK_STANDARD_FUNCTIONS lists every standard function in the order of its number");
} // namespace stdfn

// External functions in the order of their numbers (the operand of
// op::EXTERN). The lexer knows each by its name; machine::external_arguments
// has their numbers of arguments, EXTGRA and EXTHES their derivatives.
#define LUMEK_EXTERNAL_FUNCTIONS(X) X(SIMPSN)
namespace extfn {
inline constexpr int SIMPSN = 1;
inline constexpr int count = 1;
inline constexpr const char* names[] = {"", LUMEK_EXTERNAL_FUNCTIONS(LUMEK_LISTED_NAME)}; // by number
inline constexpr int listed[] = {0, LUMEK_EXTERNAL_FUNCTIONS(LUMEK_LISTED_NUMBER)};
static_assert(sizeof listed / sizeof listed[0] == count + 1 && each_at_its_number(listed),
              "LUMEK_EXTERNAL_FUNCTIONS lists every external function in the order of its number");
} // namespace extfn
#undef LUMEK_LISTED_NUMBER
#undef LUMEK_LISTED_NAME

// Section kinds of a compiled model (SYMBOL_KIND).
namespace kind {
inline constexpr int INDEX_SETS = 1;      // IWA: index-set records, 5 fields
inline constexpr int SET_MEMBERS = 2;     // IWA: members of all index sets
inline constexpr int INT_CONSTANTS = 3;   // IWA: integer-constant records, 4 fields
inline constexpr int INT_POOL = 4;        // IWA: integer literals and constant values
inline constexpr int REAL_DATA = 5;       // IWA: real-data records, 4 fields
inline constexpr int REAL_POOL = 6;       // WA: real literals, constants, tables, splines
inline constexpr int VARIABLES = 7;       // IWA: variable records, 3 fields
inline constexpr int X = 8;               // WA: values of the model variables
inline constexpr int FUNCTIONS = 9;       // IWA: function records, 7 fields
inline constexpr int MODEL_FUNCTIONS = 10; // count only: functions of FUNCTION blocks
inline constexpr int F = 11;              // WA: function values
inline constexpr int GRADIENTS = 12;      // WA: gradient rows
inline constexpr int HESSIANS = 13;       // WA: Hessian blocks
inline constexpr int CODE = 14;           // IWA: compiled code
inline constexpr int CELLS = 15;          // IWA: integer cells (index and loop variables)
} // namespace kind

} // namespace tarvona
