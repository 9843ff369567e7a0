// FUNCTION blocks, statements and expressions: function records, the postfix
// code of expressions, assignments, IF ... ELSE IF ... ELSE ... ENDIF, labels
// and GOTO, and the closing pass after END.
//
// Auxiliary values and index functions stand behind the model functions,
// whose count still grows while the text is compiled; code refers to them by
// a number relative to the model functions under a negative opcode, which
// the closing pass makes final.
#include "lumek/actions.hpp"

namespace tarvona {

namespace {

namespace err = compile_error;

// Placeholders of the jumps of an IF statement until its ENDIF.
constexpr int condition_placeholder = -100;
constexpr int branch_placeholder = -200;

// What the code ends with, for the folding of integer powers.
enum CodeTail : int { tail_other = 0, tail_integer = 1, tail_negated_integer = 2 };

struct Action {
    ActionContext& ax;
    ModelStore st;
    Names nm;
    CompileState& cs;
    int L;

    Action(ActionContext& a, int symbols) : ax(a), st(store_of(a)), nm(names_of(a.cs)), cs(a.cs), L(symbols) {}

    int sym(int k) const { return ax.symbol(k, L); }
    int code(int pos) const { return st.entry(kind::CODE, pos); }
    int model_functions() const { return st.count(kind::MODEL_FUNCTIONS); }
    int function_type(int k) const { return st.field(kind::FUNCTIONS, k, 1); }

    void fail(int code, bool line_back = false)
    {
        ax.IERR = code;
        if (line_back) ax.ILINE -= 1;
    }
    bool emit(int word)
    {
        cs.code_tail = tail_other;
        return st.emit(word);
    }
    bool emit(int opcode, int operand) { return emit(opcode) && emit(operand); }
    bool set_code(int pos, int word) { return st.overwrite(kind::CODE, pos, word); }
};

// ---- Labels and GOTO ------------------------------------------------------

// Points every GOTO of the block just finished at its label's CONTINUE.
bool resolve_gotos(Action& a)
{
    CompileState& cs = a.cs;
    if (cs.NGOTO > 0 && cs.NLABEL == 0) {
        a.fail(err::label_missing);
        a.ax.ILINE = cs.GOTONO[0];
        return false;
    }
    for (int g = 0; g < cs.NGOTO; ++g) {
        bool found = false;
        for (int l = 0; l < cs.NLABEL; ++l)
            if (cs.LABELNO[l] == cs.GOTONO[g]) {
                if (!a.set_code(cs.GOTOPOS[g] + 2, cs.LABELPOS[l])) return false;
                found = true;
            }
        if (!found) {
            a.fail(err::label_missing);
            a.ax.ILINE = cs.GOTONO[g];
            return false;
        }
    }
    cs.NLABEL = cs.NGOTO = 0;
    return true;
}

// Rule 91: L CONTINUE.
void label(Action a)
{
    CompileState& cs = a.cs;
    const int value = a.st.entry(kind::INT_POOL, a.sym(1));
    for (int l = 0; l < cs.NLABEL; ++l)
        if (cs.LABELNO[l] == value) {
            a.fail(err::label_twice);
            a.ax.ILINE = value;
            return;
        }
    if (cs.NLABEL >= kMaxLabels) return a.fail(err::store_full, true);
    cs.LABELNO[cs.NLABEL] = value;
    cs.LABELPOS[cs.NLABEL] = a.st.count(kind::CODE) + 1;
    ++cs.NLABEL;
    a.emit(op::CONTINUE, value);
}

// Rule 92: GOTO L; the target is filled in when the block ends.
void go_to(Action a)
{
    CompileState& cs = a.cs;
    if (cs.NGOTO >= kMaxLabels) return a.fail(err::store_full, true);
    const int value = a.st.entry(kind::INT_POOL, a.sym(2));
    cs.GOTONO[cs.NGOTO] = value;
    cs.GOTOPOS[cs.NGOTO] = a.st.count(kind::CODE) + 1;
    ++cs.NGOTO;
    if (a.emit(op::GOTO, value)) a.emit(0);
}

// ---- Function heads -------------------------------------------------------

// Rules 81 and 82: FUNCTION F, or FUNCTION F(I), I2 IN S over a range set
// from 1. The new model function's record is inserted behind the earlier
// model functions, in front of the auxiliary values and index functions,
// which move up with their value slots, gradient rows and Hessian blocks.
void function_head(Action a, bool indexed)
{
    a.cs.FBLOCK = -1;
    if (!close_open_spline(a.cs, a.st, a.ax.ILINE)) return;
    if (!resolve_gotos(a)) return;
    const int f = a.sym(2);
    if (a.nm.kind(f) != 0) return a.fail(err::already_declared);
    const int nmodel = a.model_functions();
    for (int n = 1; n <= a.cs.NNAMES; ++n)
        if (a.nm.kind(n) == tok::FUNC && a.nm.ref(n) > nmodel) a.nm.ref(n) += 1;

    int type = 0, cell = 0, members = 1;
    if (indexed) {
        const int i = a.sym(4), i2 = a.sym(7), s = a.sym(9);
        if (!make_index_variable(a.nm, a.st, i)) return;
        const int r = set_record(a.nm, s);
        if (r == 0) return a.fail(err::wrong_kind);
        if (i2 != i || a.st.field(kind::INDEX_SETS, r, 1) != 1 || a.st.field(kind::INDEX_SETS, r, 3) != 1)
            return a.fail(err::index_mismatch);
        type = 1;
        cell = a.nm.ref(i);
        members = a.st.field(kind::INDEX_SETS, r, 2);
    }

    const int zeros[7] = {0, 0, 0, 0, 0, 0, 0};
    if (!a.st.record(kind::FUNCTIONS, zeros)) return;
    const int k = ++a.st.header(kind::MODEL_FUNCTIONS);
    a.nm.kind(f) = tok::FUNC;
    a.nm.ref(f) = k;
    const int nrec = a.st.count(kind::FUNCTIONS);
    for (int r = nrec - 1; r >= k; --r) {
        int rec[7];
        for (int fld = 1; fld <= 7; ++fld) rec[fld - 1] = a.st.field(kind::FUNCTIONS, r, fld);
        rec[3] += members;
        rec[4] += members;
        rec[6] += members;
        if (!a.st.record(kind::FUNCTIONS, rec, r + 1)) return;
    }
    const int behind = nrec - k;
    const int v = a.st.count(kind::F) - behind + 1, g = a.st.count(kind::GRADIENTS) - behind + 1;
    const int rec[7] = {type, cell, indexed ? members : 0, v, g, a.cs.decl_mark + 1, g};
    if (!a.st.record(kind::FUNCTIONS, rec, k)) return;
    if (!add_function_slots(a.st, a.ax.MODE, members)) return;
    a.cs.REALEXPR = 0;
    a.cs.block_function = k;
    a.cs.block_name = f;
    a.cs.block_assigned = false;
    ++a.cs.function_blocks;
}

// Rule 14, the end of a FUNCTION block: a block that assigns its own
// function nowhere leaves it at 0, as a misspelt left side does (DYY = ...
// in FUNCTION DY makes DYY a new auxiliary value).
void function_block_end(Action a)
{
    if (a.cs.block_function > 0 && !a.cs.block_assigned)
        a.cs.unassigned_blocks.emplace_back(a.cs.block_name, a.cs.function_blocks);
    a.cs.block_function = 0;
}

// ---- Statements -----------------------------------------------------------

// Rule 85: N = expr. A new name becomes an auxiliary value.
void assignment(Action a)
{
    const int n = a.sym(1);
    if (a.nm.kind(n) == 0) {
        const int slot = a.st.count(kind::F) + 1, row = a.st.count(kind::GRADIENTS) + 1;
        const int rec[7] = {-1, 0, 0, slot, row, 0, row};
        if (!a.st.record(kind::FUNCTIONS, rec)) return;
        a.nm.kind(n) = tok::FUNC;
        a.nm.ref(n) = a.st.count(kind::FUNCTIONS);
        if (!add_function_slots(a.st, a.ax.MODE, 1)) return;
    } else if (a.nm.kind(n) != tok::FUNC) {
        return a.fail(err::wrong_kind);
    }
    const int k = a.nm.ref(n);
    const int type = a.function_type(k);
    if (type == 1) return a.fail(err::wrong_shape);
    if (type == -2 && a.cs.REALEXPR == 1) return a.fail(err::real_into_index, true);
    const bool ok = type == 0 ? a.emit(op::STORE, k) : a.emit(op::PENDING_STORE, k - a.model_functions());
    if (!ok) return;
    if (type == 0 && k == a.cs.block_function) a.cs.block_assigned = true;
    a.cs.REALEXPR = 0;
    a.cs.decl_mark = a.st.count(kind::CODE);
}

// Rule 86: F(I) = expr, a member of an indexed model function through its
// own index variable.
void indexed_assignment(Action a)
{
    const int f = a.sym(1), i = a.sym(3);
    if (a.nm.kind(f) != tok::FUNC) return a.fail(err::wrong_kind);
    const int k = a.nm.ref(f);
    if (a.function_type(k) != 1) return a.fail(err::wrong_shape);
    if (a.nm.kind(i) != tok::INDEX_VARIABLE) return a.fail(err::wrong_kind);
    if (a.nm.ref(i) != a.st.field(kind::FUNCTIONS, k, 2)) return a.fail(err::index_mismatch);
    if (!a.emit(op::STORE, k)) return;
    if (k == a.cs.block_function) a.cs.block_assigned = true;
    a.cs.REALEXPR = 0;
    a.cs.decl_mark = a.st.count(kind::CODE);
}

// Rule 90, at ENDIF: the jumps of this IF statement, from its first
// condition's placeholder on. Each conditional jump goes to the word after
// the branch's closing jump (the next condition or the ELSE statements),
// or past the ENDIF when no branch follows; every closing jump goes past the
// ENDIF. Nested statements were patched at their own ENDIF.
void patch_if(Action& a, int first_placeholder)
{
    const int e = a.st.count(kind::CODE);
    int pending = 0; // a conditional jump's operand waiting for its branch's end
    for (int p = first_placeholder - 1; p <= e;) {
        const int opcode = a.code(p), length = instruction_length(opcode);
        // Never patch an operand taken for an opcode: a misstep is error 26.
        if (length == 0) return a.fail(err::not_an_instruction);
        if (opcode == op::JUMP_IF_FALSE && a.code(p + 1) == condition_placeholder) {
            pending = p + 1;
        } else if (opcode == op::JUMP && a.code(p + 1) == branch_placeholder) {
            if (pending != 0 && !a.set_code(pending, p + 2)) return;
            pending = 0;
            if (!a.set_code(p + 1, e + 1)) return;
        }
        p += length;
    }
    if (pending != 0) a.set_code(pending, e + 1);
}

// ---- Expressions ----------------------------------------------------------

// Rule 121: a name alone.
void name_alone(Action a)
{
    const int n = a.sym(1);
    if (a.nm.kind(n) == 0) {
        // Inside a FUNCTION block only loop bodies may introduce an index
        // name before the text that declares it.
        if (a.cs.LOOPDEPTH == 0 && a.cs.FBLOCK == -1) return a.fail(err::undeclared);
        if (!make_index_variable(a.nm, a.st, n)) return;
    }
    const int k = a.nm.ref(n);
    switch (a.nm.kind(n)) {
    case tok::REAL:
        if (a.st.field(kind::REAL_DATA, k, 1) != 0) return a.fail(err::wrong_shape);
        a.cs.REALEXPR = 1;
        a.emit(op::PUSH_REAL, k);
        return;
    case tok::INT:
        if (a.st.field(kind::INT_CONSTANTS, k, 1) != 0) return a.fail(err::wrong_shape);
        a.emit(op::PUSH_INT, k);
        return;
    case tok::VAR:
        if (a.st.field(kind::VARIABLES, k, 1) != 0) return a.fail(err::wrong_shape);
        a.cs.REALEXPR = 1;
        a.emit(op::PUSH_VAR, k);
        return;
    case tok::FUNC:
        switch (a.function_type(k)) {
        case 0:
            a.cs.REALEXPR = 1;
            a.emit(op::PUSH_FUNC, k);
            return;
        case -1: a.cs.REALEXPR = 1; [[fallthrough]];
        case -2: a.emit(op::PENDING_FUNC, k - a.model_functions()); return;
        default: return a.fail(err::wrong_shape);
        }
    case tok::INDEX_VARIABLE: a.emit(op::PUSH_CELL, k); return;
    default: return a.fail(err::wrong_kind);
    }
}

// Rules 122 and 123: N(i) and N(i, j), after the index code.
void indexed_name(Action a, int indices)
{
    const int n = a.sym(1);
    const int kd = a.nm.kind(n);
    if (kd == 0) return a.fail(err::undeclared);
    const int k = a.nm.ref(n);
    int shape;
    switch (kd) {
    case tok::REAL: shape = a.st.field(kind::REAL_DATA, k, 1); break;
    case tok::INT: shape = a.st.field(kind::INT_CONSTANTS, k, 1); break;
    case tok::VAR:
    case tok::FUNC:
        if (indices == 2) return a.fail(err::wrong_kind);
        shape = kd == tok::VAR ? a.st.field(kind::VARIABLES, k, 1) : a.function_type(k);
        break;
    default: return a.fail(err::wrong_kind);
    }
    if (shape != indices) return a.fail(err::wrong_shape);
    if (kd != tok::INT) a.cs.REALEXPR = 1;
    a.emit(kd, k);
}

// Rule 102: '^'. An integer literal exponent, possibly negated, is folded
// into the integer power; anything else is the real power.
void power(Action a)
{
    a.cs.REALEXPR = 1;
    const int n = a.st.count(kind::CODE);
    if (a.cs.code_tail == tail_integer) {
        const int value = a.st.entry(kind::INT_POOL, a.code(n));
        a.cs.code_tail = tail_other;
        if (a.set_code(n - 1, op::IPOW)) a.set_code(n, value);
        return;
    }
    if (a.cs.code_tail == tail_negated_integer) {
        const int value = a.st.entry(kind::INT_POOL, a.code(n - 1));
        a.cs.code_tail = tail_other;
        a.st.cut_code(n - 1);
        if (a.set_code(n - 2, op::IPOW)) a.set_code(n - 1, -value);
        return;
    }
    a.emit(op::POW);
}

// Rule 130: N(expr) for a CONINT, LININT or SPLINE name, with a cell of
// its own. A spline whose knots still wait for their coefficients gets them now.
void interpolation_call(Action a)
{
    a.cs.REALEXPR = 1;
    const int n = a.sym(1);
    const int kd = a.nm.kind(n);
    if (kd != tok::CONINT && kd != tok::LININT && kd != tok::SPLINE) return a.fail(err::wrong_arguments);
    if (kd == tok::SPLINE && a.cs.SPLOPEN == 1 && a.cs.CURINT == n) {
        // A failure is charged to the line that uses the spline.
        int line = a.ax.ILINE;
        if (!close_open_spline(a.cs, a.st, line)) return;
    }
    if (!a.emit(kd, a.nm.ref(n))) return;
    if (!a.st.append(kind::CELLS, 0)) return;
    a.emit(a.st.count(kind::CELLS));
}

// Rules 111 and 113: the end of SUM(expr, I IN S) or PROD(...), whose marker
// left the position of its loop instruction at the place of SUM or PROD.
void loop_end(Action a, int end_opcode)
{
    const int q = a.sym(1), i = a.sym(6), s = a.sym(8);
    if (!make_index_variable(a.nm, a.st, i)) return;
    const int r = set_record(a.nm, s);
    if (r == 0) return a.fail(err::wrong_kind);
    if (!a.set_code(q + 1, a.nm.ref(i)) || !a.set_code(q + 2, r)) return;
    if (!a.emit(end_opcode)) return;
    a.cs.LOOPDEPTH -= 1;
    a.cs.REALEXPR = 1;
}

// Rules 110 and 112: the loop instruction, its operands filled at the end.
void loop_start(Action a, int opcode)
{
    const int q = a.st.count(kind::CODE) + 1;
    if (!a.emit(opcode) || !a.emit(0) || !a.emit(0)) return;
    a.ax.YYV[a.ax.TOP] = q; // the SUM or PROD symbol, just below the marker
    a.cs.LOOPDEPTH += 1;
    a.cs.REALEXPR = 1;
}

} // namespace

void function_action(int rule, ActionContext& ax)
{
    switch (rule) {
    case 14: {
        Action a(ax, 2);
        if (a.emit(op::END_OF_CODE)) ax.cs.decl_mark = a.st.count(kind::CODE);
        return function_block_end(a);
    }
    case 81: return function_head(Action(ax, 3), false);
    case 82: return function_head(Action(ax, 10), true);
    case 85: return assignment(Action(ax, 4));
    case 86: return indexed_assignment(Action(ax, 7));

    // IF statement: markers, branches and the ENDIF.
    case 87: Action(ax, 0).emit(op::IF_MARK); return;
    case 88: { // after the condition: its placeholder's position goes to the if_mark's place
        Action a(ax, 0);
        if (!a.emit(op::JUMP_IF_FALSE, condition_placeholder)) return;
        ax.YYV[ax.TOP - 3] = a.st.count(kind::CODE);
        ax.cs.REALEXPR = 0;
        return;
    }
    case 89: { // after the THEN statements: the closing jump of the branch
        Action a(ax, 0);
        if (a.emit(op::JUMP, branch_placeholder)) ax.cs.REALEXPR = 0;
        return;
    }
    case 94: Action(ax, 10).emit(op::JUMP, branch_placeholder); return; // after an ELSE IF's statements
    case 93: {
        Action a(ax, 0);
        if (a.emit(op::JUMP_IF_FALSE, condition_placeholder)) ax.cs.REALEXPR = 0;
        return;
    }
    case 97: { // no ELSE: the last branch needs no closing jump
        Action a(ax, 0);
        a.st.cut_code(a.st.count(kind::CODE) - 2);
        a.cs.code_tail = tail_other;
        return;
    }
    case 90: {
        Action a(ax, 14);
        if (!a.emit(op::ENDIF_MARK)) return;
        patch_if(a, a.sym(2));
        ax.cs.REALEXPR = 0;
        return;
    }
    case 91: return label(Action(ax, 3));
    case 92: return go_to(Action(ax, 3));

    // Expressions.
    case 98: Action(ax, 3).emit(op::ADD); return;
    case 99: Action(ax, 3).emit(op::SUB); return;
    case 100: Action(ax, 3).emit(op::MUL); return;
    case 101:
        ax.cs.REALEXPR = 1;
        Action(ax, 3).emit(op::DIV);
        return;
    case 102: return power(Action(ax, 3));
    case 104: {
        Action a(ax, 2);
        const int tail = ax.cs.code_tail;
        if (a.emit(op::NEG) && tail == tail_integer) ax.cs.code_tail = tail_negated_integer;
        return;
    }
    case 110: return loop_start(Action(ax, 0), op::SUM);
    case 111: return loop_end(Action(ax, 9), op::END_SUM);
    case 112: return loop_start(Action(ax, 0), op::PROD);
    case 113: return loop_end(Action(ax, 9), op::END_PROD);
    case 114: Action(ax, 3).emit(op::AND); return;
    case 115: Action(ax, 3).emit(op::OR); return;
    case 116: Action(ax, 2).emit(op::NOT); return;
    case 118: {
        Action a(ax, 3);
        a.emit(op::RELOP, a.sym(2));
        return;
    }
    case 119: {
        Action a(ax, 1);
        ax.cs.REALEXPR = 1;
        a.emit(op::PUSH_RNUM, a.sym(1));
        return;
    }
    case 120: {
        Action a(ax, 1);
        if (a.emit(op::PUSH_INUM, a.sym(1))) ax.cs.code_tail = tail_integer;
        return;
    }
    case 121: return name_alone(Action(ax, 1));
    case 122: return indexed_name(Action(ax, 4), 1);
    case 123: return indexed_name(Action(ax, 6), 2);
    case 124:
    case 126: ax.cs.REALEXPR = 1; Action(ax, 0).fail(err::wrong_arguments); return;
    case 125: {
        Action a(ax, 4);
        ax.cs.REALEXPR = 1;
        a.emit(op::STANDARD, a.sym(1));
        return;
    }
    case 127:
    case 128: ax.cs.REALEXPR = 1; Action(ax, 0).fail(err::wrong_arguments); return;
    case 129: {
        Action a(ax, 6);
        ax.cs.REALEXPR = 1;
        a.emit(op::EXTERN, a.sym(1));
        return;
    }
    case 130: return interpolation_call(Action(ax, 4));
    default: return;
    }
}

// Rule 1, after END: the last spline gets its coefficients, the last block's
// GOTOs their labels, and every reference to an auxiliary value or index
// function its final record number.
void closing_pass(ActionContext& ax)
{
    Action a(ax, 2);
    if (!close_open_spline(a.cs, a.st, ax.ILINE)) return;
    if (!resolve_gotos(a)) return;
    const int n = a.st.count(kind::CODE), nmodel = a.model_functions();
    for (int p = 1; p <= n;) {
        const int opcode = a.code(p), length = instruction_length(opcode);
        if (length == 0) return a.fail(err::not_an_instruction);
        if (opcode == op::PENDING_STORE || opcode == op::PENDING_FUNC || opcode == op::PENDING_IFUNC) {
            if (!a.set_code(p, -opcode) || !a.set_code(p + 1, nmodel + a.code(p + 1))) return;
        }
        p += length;
    }
}

} // namespace tarvona
