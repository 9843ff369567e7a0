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

// Opcodes of the compiled code. The real forms are token numbers or
// characters; 128 more marks the integer (index arithmetic) form.
namespace op {
inline constexpr int integer_form = 128;

inline constexpr int END_OF_CODE = -1;
// index arithmetic on the integer stack
inline constexpr int IADD = '+' + integer_form;            // 171
inline constexpr int ISUB = '-' + integer_form;            // 173
inline constexpr int IMUL = '*' + integer_form;            // 170
inline constexpr int IDIV = '/' + integer_form;            // 175
inline constexpr int INEG = tok::UMINUS + integer_form;    // 418
inline constexpr int IPUSH_INUM = tok::INUM + integer_form; // 390, operand: integer-pool position
inline constexpr int IPUSH_CELL = tok::INDEX_VARIABLE + integer_form; // 419, operand: cell
inline constexpr int IPUSH_FUNC = tok::FUNC + integer_form; // 413, operand: function record
// real arithmetic on the value stack
inline constexpr int ADD = '+';
inline constexpr int SUB = '-';
inline constexpr int MUL = '*';
inline constexpr int DIV = '/';
inline constexpr int POW = '^';                            // real power
inline constexpr int IPOW = '^' + integer_form;            // 222, operand: the integer exponent
inline constexpr int NEG = tok::UMINUS;                    // 290
inline constexpr int PUSH_RNUM = tok::RNUM;                // operand: real-pool position
inline constexpr int PUSH_INUM = tok::INUM;                // operand: integer-pool position
inline constexpr int PUSH_CELL = tok::INDEX_VARIABLE;      // 291, operand: cell
inline constexpr int PUSH_REAL = tok::REAL;                // operand: real-data record
inline constexpr int PUSH_INT = tok::INT;                  // operand: integer-constant record
inline constexpr int PUSH_VAR = tok::VAR;                  // operand: variable record
inline constexpr int PUSH_FUNC = tok::FUNC;                // operand: function record
inline constexpr int STANDARD = tok::STANDARD;             // operand: standard-function number
inline constexpr int EXTERN = tok::EXTERN;                 // operand: external-function number
// loops: SUM/PROD cell set, body..., END_SUM/END_PROD
inline constexpr int SUM = tok::SUM;
inline constexpr int END_SUM = 292;
inline constexpr int PROD = tok::PROD;
inline constexpr int END_PROD = 293;
// control flow
inline constexpr int IF_MARK = tok::IF + integer_form;     // 396, no action
inline constexpr int ENDIF_MARK = tok::ENDIF + integer_form; // 399, no action
inline constexpr int RELOP = tok::RELOP;                   // operand: relation 1..6
inline constexpr int AND = tok::AND;
inline constexpr int OR = tok::OR;
inline constexpr int NOT = tok::NOT;
inline constexpr int JUMP_IF_FALSE = 294;                  // operand: target
inline constexpr int JUMP = 295;                           // operand: target
inline constexpr int GOTO = tok::GOTO;                     // operands: label, target
inline constexpr int CONTINUE = tok::CONTINUE;             // operand: label
inline constexpr int STORE = '=';                          // operand: function record
// references not yet final during compilation (turned positive at the end)
inline constexpr int PENDING_STORE = -STORE;               // -61
inline constexpr int PENDING_FUNC = -PUSH_FUNC;            // -285
inline constexpr int PENDING_IFUNC = -IPUSH_FUNC;          // -413
// table and spline lookups; operands: real-data record, a cell (not read)
inline constexpr int CONINT = tok::CONINT;
inline constexpr int LININT = tok::LININT;
inline constexpr int SPLINE = tok::SPLINE;
} // namespace op

// Words of each instruction of the compiled code (opcode and operands).
constexpr int instruction_length(int opcode)
{
    switch (opcode) {
    case op::SUM:
    case op::PROD:
    case op::GOTO:
    case op::CONINT:
    case op::LININT:
    case op::SPLINE: return 3;
    case op::IPUSH_INUM:
    case op::IPUSH_CELL:
    case op::IPUSH_FUNC:
    case op::PENDING_IFUNC:
    case op::IPOW:
    case op::PUSH_RNUM:
    case op::PUSH_INUM:
    case op::PUSH_CELL:
    case op::PUSH_REAL:
    case op::PUSH_INT:
    case op::PUSH_VAR:
    case op::PUSH_FUNC:
    case op::PENDING_FUNC:
    case op::STANDARD:
    case op::EXTERN:
    case op::RELOP:
    case op::JUMP_IF_FALSE:
    case op::JUMP:
    case op::CONTINUE:
    case op::STORE:
    case op::PENDING_STORE: return 2;
    default: return 1;
    }
}

// Relation numbers of RELOP, in the lexer's order.
namespace rel {
inline constexpr int EQ = 1, NE = 2, LT = 3, LE = 4, GT = 5, GE = 6;
}

// Standard-function numbers (operand of op::STANDARD).
namespace stdfn {
inline constexpr int ABS = 1, SQRT = 2, EXP = 3, LOG = 4, LOG10 = 5, SIN = 6, COS = 7, TAN = 8, ASIN = 9,
                     ACOS = 10, ATAN = 11, SINH = 12, COSH = 13, TANH = 14, ASINH = 15, ACOSH = 16,
                     ATANH = 17;
inline constexpr int count = 17;
} // namespace stdfn

// External-function numbers (operand of op::EXTERN).
namespace extfn {
inline constexpr int SIMPSN = 1;
}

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
