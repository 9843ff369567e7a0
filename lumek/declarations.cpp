// Declarations the parser compiles itself: PARAMETER lines, index sets
// (ranges, lists, computed sets), index expressions, the REAL CONSTANT head,
// two-index TABLE heads and all table lines, CONINT and LININT tables, and the
// VARIABLE and INDEX blocks.
#include "lumek/actions.hpp"

#include <algorithm>
#include <cstdlib>

namespace tarvona {

namespace {

namespace err = compile_error;

// One action's view of the parser: its symbols, the store, the names and the
// error report.
struct Action {
    ActionContext& ax;
    ModelStore st;
    Names nm;
    CompileState& cs;
    int L; // symbols of the rule

    Action(ActionContext& a, int symbols) : ax(a), st(store_of(a)), nm(names_of(a.cs)), cs(a.cs), L(symbols) {}

    int sym(int k) const { return ax.symbol(k, L); }
    int int_literal(int k) const { return st.entry(kind::INT_POOL, sym(k)); }
    double real_literal(int k) const { return st.real(sym(k)); }

    // Sets the error; `line_back` charges it to the line before the one read.
    void fail(int code, bool line_back)
    {
        ax.IERR = code;
        if (line_back) ax.ILINE -= 1;
    }
    // After a store failure (IERR already set).
    void failed_store(bool line_back)
    {
        if (line_back) ax.ILINE -= 1;
    }
};

// Field f of the index-set record of `set` (a name of kind 276).
int set_field(const Action& a, int set, int f) { return a.st.field(kind::INDEX_SETS, a.nm.ref(set), f); }

// ---- PARAMETER ------------------------------------------------------------

// N = n: an integer constant whose value is the literal's pool entry.
void parameter_line(Action a)
{
    const int name = a.sym(1);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::INT;
    const int rec[4] = {0, 0, 0, a.sym(3)};
    if (!a.st.record(kind::INT_CONSTANTS, rec)) return a.failed_store(true);
    a.nm.ref(name) = a.st.count(kind::INT_CONSTANTS);
}

// ---- SET OF INDICES -------------------------------------------------------

// Rule 22: N = d1..d2, members in written order (a descending range too).
void range_set(Action a)
{
    const int name = a.sym(1);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::INDEX;
    const int lo = a.st.entry(kind::INT_POOL, a.sym(3)), hi = a.st.entry(kind::INT_POOL, a.sym(5));
    const long long members = std::llabs(static_cast<long long>(hi) - lo) + 1;
    if (members > static_cast<long long>(a.st.LIWA) - a.st.LIWAU) {
        a.st.IERR = err::store_full;
        return a.failed_store(true);
    }
    const int rec[5] = {1, static_cast<int>(members), std::min(lo, hi), std::max(lo, hi),
                        a.st.count(kind::SET_MEMBERS) + 1};
    if (!a.st.record(kind::INDEX_SETS, rec)) return a.failed_store(true);
    const long long step = lo < hi ? 1 : -1;
    for (long long i = lo;; i += step) {
        if (!a.st.append(kind::SET_MEMBERS, static_cast<int>(i))) return a.failed_store(true);
        if (i == hi) break;
    }
    a.nm.ref(name) = a.st.count(kind::INDEX_SETS);
}

// Rule 23, the marker after N = c1, c2: the list set with its first two members.
void list_set_start(Action a)
{
    // The marker stands behind the second literal: c2 on top, c1 two below, N two further.
    const int name = a.ax.YYV[a.ax.TOP - 4];
    const int c1 = a.st.entry(kind::INT_POOL, a.ax.YYV[a.ax.TOP - 2]);
    const int c2 = a.st.entry(kind::INT_POOL, a.ax.YYV[a.ax.TOP]);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, false);
    a.nm.kind(name) = tok::INDEX;
    const int rec[5] = {2, 2, std::min(c1, c2), std::max(c1, c2), a.st.count(kind::SET_MEMBERS) + 1};
    if (!a.st.record(kind::INDEX_SETS, rec)) return;
    a.nm.ref(name) = a.st.count(kind::INDEX_SETS);
    if (!a.st.append(kind::SET_MEMBERS, c1)) return;
    a.st.append(kind::SET_MEMBERS, c2);
}

// Rule 28: one more member of the list set being declared (the last set).
void list_set_member(Action a)
{
    const int c = a.int_literal(3);
    if (!a.st.append(kind::SET_MEMBERS, c)) return;
    const int r = a.st.count(kind::INDEX_SETS);
    int rec[5];
    for (int f = 1; f <= 5; ++f) rec[f - 1] = a.st.field(kind::INDEX_SETS, r, f);
    rec[1] += 1;
    rec[2] = std::min(rec[2], c);
    rec[3] = std::max(rec[3], c);
    a.st.record(kind::INDEX_SETS, rec, r);
}

// Rule 25: N = ind_expr, J = d1..d2: the members are the expression's values
// for J running from d1 to d2; its code is evaluated and removed again.
void computed_set(Action a)
{
    const int name = a.sym(1), j = a.sym(5);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::INDEX;
    const int start = a.st.count(kind::SET_MEMBERS) + 1;
    if (!make_index_variable(a.nm, a.st, j)) return a.failed_store(true);
    if (!a.st.emit(op::END_OF_CODE)) return a.failed_store(true);
    const int from = a.st.entry(kind::INT_POOL, a.sym(7)), to = a.st.entry(kind::INT_POOL, a.sym(9));
    const long long step = from < to ? 1 : -1;
    const int cell = a.nm.ref(j);
    int count = 0, smallest = 0, largest = 0;
    for (long long i = from;; i += step) {
        if (!a.st.overwrite(kind::CELLS, cell, static_cast<int>(i))) return a.failed_store(true);
        int r = 0;
        double unused = 0.0;
        EVALCA(a.st.LIWA, a.st.IWA, a.st.LWA, a.st.WA, a.st.OFFS, a.cs.decl_mark, r, unused, a.ax.IERR);
        if (a.ax.IERR != 0) return a.failed_store(true);
        if (!a.st.append(kind::SET_MEMBERS, r)) return a.failed_store(true);
        if (count++ == 0) {
            smallest = largest = r;
        } else {
            smallest = std::min(smallest, r);
            largest = std::max(largest, r);
        }
        if (i == to) break;
    }
    const int rec[5] = {3, count, smallest, largest, start};
    if (!a.st.record(kind::INDEX_SETS, rec)) return a.failed_store(true);
    a.nm.ref(name) = a.st.count(kind::INDEX_SETS);
    a.st.cut_code(a.cs.decl_mark);
}

// Rule 26: a range bound given by an integer constant: its first value's
// pool position.
void named_bound(Action a)
{
    const int name = a.sym(1);
    if (a.nm.kind(name) != tok::INT) return a.fail(err::wrong_kind, false);
    a.ax.YYVAL = a.st.field(kind::INT_CONSTANTS, a.nm.ref(name), 4);
}

// ---- Index expressions ----------------------------------------------------

// Rule 37: a name in an index expression.
void index_name(Action a)
{
    const int name = a.sym(1);
    if (a.nm.kind(name) == 0 && !make_index_variable(a.nm, a.st, name)) return;
    switch (a.nm.kind(name)) {
    case tok::INDEX_VARIABLE:
        if (a.st.emit(op::IPUSH_CELL)) a.st.emit(a.nm.ref(name));
        return;
    case tok::FUNC: {
        const int k = a.nm.ref(name);
        if (a.st.field(kind::FUNCTIONS, k, 1) != -2) return a.fail(err::real_into_index, false);
        // Index functions stand behind the model functions: a number relative
        // to them, made final after END.
        if (a.st.emit(op::PENDING_IFUNC)) a.st.emit(k - a.st.count(kind::MODEL_FUNCTIONS));
        return;
    }
    default: return a.fail(err::wrong_kind, false);
    }
}

// ---- TABLE ----------------------------------------------------------------

// Rule 55: TABLE NAME(I,J), I2 IN S1, J2 IN S2.
void table2_head(Action a)
{
    const int name = a.sym(2), i = a.sym(4), j = a.sym(6), i2 = a.sym(9), s1 = a.sym(11), j2 = a.sym(13),
              s2 = a.sym(15);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::REAL;
    a.nm.ref(name) = a.st.count(kind::REAL_DATA) + 1;
    if (!make_index_variable(a.nm, a.st, i) || !make_index_variable(a.nm, a.st, j)) return a.failed_store(true);
    if (a.nm.kind(s1) != tok::INDEX || a.nm.kind(s2) != tok::INDEX) return a.fail(err::wrong_kind, true);
    if (i2 != i || j2 != j || set_field(a, s1, 3) < 1 || set_field(a, s2, 3) < 1)
        return a.fail(err::index_mismatch, true);
    const int m1 = set_field(a, s1, 4), m2 = set_field(a, s2, 4);
    const int rec[4] = {2, m1, m2, a.st.count(kind::REAL_POOL) + 1};
    if (!a.st.record(kind::REAL_DATA, rec)) return a.failed_store(true);
    if (!a.st.append_zeros(kind::REAL_POOL, static_cast<long long>(m1) * m2)) return a.failed_store(true);
    a.cs.TAB2SET1 = s1;
    a.cs.TAB2SET2 = s2;
}

// Rules 58 to 61: one element of the current table (the last real data
// record). The index is tested against the latest head's sets with as many
// indices as the line has, and against the current table itself, so that a
// line never writes outside its table; a line for which no head of its form
// has been seen is refused.
void table_line(Action a, int indices, bool negated)
{
    const int r = a.st.count(kind::REAL_DATA);
    const double v = negated ? -a.real_literal(a.L - 1) : a.real_literal(a.L - 1);
    long long offset; // 0-based place in the table
    if (indices == 1) {
        const int i = a.int_literal(1);
        const int set = a.cs.TAB1SET;
        if (set == 0 || a.nm.kind(set) != tok::INDEX) return a.fail(err::index_mismatch, true);
        if (i < 1 || i > set_field(a, set, 4)) return a.fail(err::index_mismatch, true);
        offset = i - 1;
    } else {
        const int i = a.int_literal(1), j = a.int_literal(2);
        const int s1 = a.cs.TAB2SET1, s2 = a.cs.TAB2SET2;
        if (s1 == 0 || s2 == 0 || a.nm.kind(s1) != tok::INDEX || a.nm.kind(s2) != tok::INDEX)
            return a.fail(err::index_mismatch, true);
        const int m1 = set_field(a, s1, 4), m2 = set_field(a, s2, 4);
        if (i < 1 || i > m1 || j < 1 || j > m2) return a.fail(err::index_mismatch, true);
        offset = static_cast<long long>(m2) * (i - 1) + j - 1;
    }
    if (r < 1) return a.fail(err::index_mismatch, true);
    const int shape = a.st.field(kind::REAL_DATA, r, 1);
    const long long size = static_cast<long long>(a.st.field(kind::REAL_DATA, r, 2)) *
                           (shape == 2 ? a.st.field(kind::REAL_DATA, r, 3) : 1);
    if (offset >= size) return a.fail(err::index_mismatch, true);
    a.st.overwrite_real(static_cast<int>(a.st.field(kind::REAL_DATA, r, 4) + offset), v);
}

// ---- CONINT and LININT ----------------------------------------------------

// Rules 62, 63: CONINT NAME or LININT NAME.
void interpolation_head(Action a, int kind_token)
{
    if (!close_open_spline(a.cs, a.st, a.ax.ILINE)) return;
    const int name = a.sym(2);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = kind_token;
    a.nm.ref(name) = a.st.count(kind::REAL_DATA) + 1;
    const int rec[4] = {1, 0, 0, a.st.count(kind::REAL_POOL) + 1};
    if (!a.st.record(kind::REAL_DATA, rec)) return a.failed_store(true);
    a.cs.CURINT = name;
}

// Rules 66 to 69: the pair x y becomes the next two reals of the current
// table, which end the real pool. The lexer has pooled the literals: d tells
// how many of them it appended (2 - d), in front of the table's end.
void interpolation_line(Action a, int xk, bool xneg, int yk, bool yneg)
{
    const int r = a.nm.ref(a.cs.CURINT);
    const int n = a.st.field(kind::REAL_DATA, r, 2), p = a.st.field(kind::REAL_DATA, r, 4);
    const double x = xneg ? -a.real_literal(xk) : a.real_literal(xk);
    const double y = yneg ? -a.real_literal(yk) : a.real_literal(yk);
    const long long d = static_cast<long long>(p) + n - a.st.count(kind::REAL_POOL) + 1;
    if (d == 2) {
        if (!a.st.append_real(x) || !a.st.append_real(y)) return;
    } else if (d == 1) {
        if (!a.st.overwrite_real(a.st.count(kind::REAL_POOL), x) || !a.st.append_real(y)) return;
    } else {
        if (xneg && !a.st.overwrite_real(a.sym(xk), x)) return;
        if (yneg && !a.st.overwrite_real(a.st.count(kind::REAL_POOL), y)) return;
    }
    const int e = a.st.count(kind::REAL_POOL);
    if (n > 0 && a.st.real(e - 3) >= x) return a.fail(err::not_increasing, true);
    const int rec[4] = {1, n + 2, 0, p};
    a.st.record(kind::REAL_DATA, rec, r);
}

// ---- VARIABLE and INDEX ---------------------------------------------------

// Rule 73: NAME(I), I2 IN S, a vector variable over a range set.
void vector_variable(Action a)
{
    const int name = a.sym(1), i = a.sym(3), i2 = a.sym(6), s = a.sym(8);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::VAR;
    a.nm.ref(name) = a.st.count(kind::VARIABLES) + 1;
    if (!make_index_variable(a.nm, a.st, i)) return a.failed_store(true);
    if (a.nm.kind(s) != tok::INDEX) return a.fail(err::wrong_kind, true);
    if (i2 != i || set_field(a, s, 1) != 1) return a.fail(err::index_mismatch, true);
    const int members = set_field(a, s, 2);
    const int rec[3] = {1, members, a.st.count(kind::X) + 1};
    if (!a.st.record(kind::VARIABLES, rec)) return a.failed_store(true);
    if (!a.st.append_zeros(kind::X, members)) return a.failed_store(true);
}

// Rule 76 (right after the first name of a list line): reserves its record.
void reserve_first_name(Action a)
{
    if (a.cs.VARMODE == 1) {
        const int rec[3] = {0, 0, 0};
        if (!a.st.record(kind::VARIABLES, rec) || !a.st.append(kind::X, 0)) return a.failed_store(true);
        a.ax.YYVAL = a.st.count(kind::VARIABLES);
    } else {
        const int rec[7] = {0, 0, 0, 0, 0, 0, 0};
        if (!a.st.record(kind::FUNCTIONS, rec)) return a.failed_store(true);
        if (!add_function_slots(a.st, a.ax.MODE, 1)) return a.failed_store(true);
        a.ax.YYVAL = a.st.count(kind::FUNCTIONS);
    }
}

// Rule 75: each further name of a list line.
void further_name(Action a)
{
    const int name = a.sym(3);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, false);
    if (a.cs.VARMODE == 1) {
        if (!a.st.append(kind::X, 0)) return;
        const int rec[3] = {0, 0, a.st.count(kind::X)};
        if (!a.st.record(kind::VARIABLES, rec)) return;
        a.nm.kind(name) = tok::VAR;
        a.nm.ref(name) = a.st.count(kind::VARIABLES);
    } else {
        const int slot = a.st.count(kind::F) + 1, row = a.st.count(kind::GRADIENTS) + 1;
        const int rec[7] = {-2, 0, 0, slot, row, 0, row};
        if (!a.st.record(kind::FUNCTIONS, rec)) return;
        a.nm.kind(name) = tok::FUNC;
        a.nm.ref(name) = a.st.count(kind::FUNCTIONS);
        add_function_slots(a.st, a.ax.MODE, 1);
    }
}

// Rule 74: the end of a VARIABLE list line: the first name takes its
// reserved record, whose value comes first among the line's values.
void variable_list_end(Action a)
{
    const int name = a.sym(1), r = a.sym(2);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::VAR;
    a.nm.ref(name) = r;
    const int pos = a.st.count(kind::X) + r - a.st.count(kind::VARIABLES);
    const int rec[3] = {0, 0, pos};
    if (!a.st.record(kind::VARIABLES, rec, r)) return;
    a.st.put1(kind::X, 0, 0.0, pos);
}

// Rule 80: the end of an INDEX list line: the first name becomes the index
// function of the reserved record, with the slot and row counted when it was
// reserved (every later name of the line took one of each).
void index_list_end(Action a)
{
    const int name = a.sym(1), r = a.sym(2);
    if (a.nm.kind(name) != 0) return a.fail(err::already_declared, true);
    a.nm.kind(name) = tok::FUNC;
    a.nm.ref(name) = r;
    const int later = a.st.count(kind::FUNCTIONS) - r;
    const int slot = a.st.count(kind::F) - later;
    const int row = a.ax.MODE == 1 || a.ax.MODE == 2 ? a.st.count(kind::GRADIENTS) - later : 0;
    const int rec[7] = {-2, 0, 0, slot, row, 0, row};
    a.st.record(kind::FUNCTIONS, rec, r);
}

} // namespace

bool is_declaration_rule(int rule)
{
    switch (rule) {
    case 18: case 22: case 23: case 25: case 26: case 28: case 30: case 31: case 32: case 33: case 35: case 36:
    case 37: case 38: case 55: case 58: case 59: case 60: case 61: case 62: case 63: case 66: case 67: case 68:
    case 69: case 70: case 73: case 74: case 75: case 76: case 77: case 80:
        return true;
    default:
        return false;
    }
}

void declaration_action(int rule, ActionContext& ax)
{
    switch (rule) {
    case 18: return parameter_line(Action(ax, 4));
    case 22: return range_set(Action(ax, 6));
    case 23: return list_set_start(Action(ax, 0));
    case 25: return computed_set(Action(ax, 10));
    case 26: return named_bound(Action(ax, 1));
    case 28: return list_set_member(Action(ax, 3));
    case 30:
    case 31:
    case 32:
    case 33: {
        static constexpr int opcode[] = {op::IADD, op::ISUB, op::IMUL, op::IDIV};
        store_of(ax).emit(opcode[rule - 30]);
        return;
    }
    case 35: store_of(ax).emit(op::INEG); return;
    case 36: {
        ModelStore st = store_of(ax);
        if (st.emit(op::IPUSH_INUM)) st.emit(ax.symbol(1, 1));
        return;
    }
    case 37: return index_name(Action(ax, 1));
    case 38: ax.cs.FBLOCK = 0; return;
    case 55: return table2_head(Action(ax, 16));
    case 58: return table_line(Action(ax, 3), 1, false);
    case 59: return table_line(Action(ax, 4), 1, true);
    case 60: return table_line(Action(ax, 4), 2, false);
    case 61: return table_line(Action(ax, 5), 2, true);
    case 62: return interpolation_head(Action(ax, 3), tok::CONINT);
    case 63: return interpolation_head(Action(ax, 3), tok::LININT);
    case 66: return interpolation_line(Action(ax, 3), 1, false, 2, false);
    case 67: return interpolation_line(Action(ax, 4), 1, false, 3, true);
    case 68: return interpolation_line(Action(ax, 4), 2, true, 3, false);
    case 69: return interpolation_line(Action(ax, 5), 2, true, 4, true);
    case 70: ax.cs.VARMODE = 1; return;
    case 73: return vector_variable(Action(ax, 9));
    case 74: return variable_list_end(Action(ax, 3));
    case 75: return further_name(Action(ax, 3));
    case 76: return reserve_first_name(Action(ax, 0));
    case 77: ax.cs.VARMODE = 2; return;
    case 80: return index_list_end(Action(ax, 3));
    default: return;
    }
}

} // namespace tarvona
