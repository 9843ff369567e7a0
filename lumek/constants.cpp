// REAL CONSTANT and INTEGER CONSTANT lines. The parser has compiled the
// line's expression behind the declaration mark; each action ends it with the
// end word, evaluates it at compile time (once per element for vectors and
// matrices), stores the values and cuts the code back to the mark: a
// declared constant is data, not code.
#include "lumek/actions.hpp"

namespace tarvona {

namespace {

namespace err = compile_error;

// What a constant action works on, bound from its arguments.
struct ConstantLine {
    const int* YYV;
    int TOP;
    int L;
    Names nm;
    ModelStore st;
    int& ILINE;
    int MARK;
    bool integer; // an INTEGER CONSTANT line

    int sym(int k) const { return YYV[TOP - L + k]; }
    int literal(int k) const { return st.entry(kind::INT_POOL, sym(k)); }
    int declared_kind() const { return integer ? tok::INT : tok::REAL; }
    int record_kind() const { return integer ? kind::INT_CONSTANTS : kind::REAL_DATA; }
    int pool_kind() const { return integer ? kind::INT_POOL : kind::REAL_POOL; }

    // Every failure is charged to the line before the one the reader has reached.
    void fail(int code)
    {
        st.IERR = code;
        ILINE -= 1;
    }
    void failed() { ILINE -= 1; }

    // The expression's value at compile time; false on an evaluator error.
    bool evaluate(double& x)
    {
        int unused = 0;
        x = 0.0;
        EVALCA(st.LIWA, st.IWA, st.LWA, st.WA, st.OFFS, MARK, unused, x, st.IERR);
        if (st.IERR != 0) {
            failed();
            return false;
        }
        return true;
    }
    // Writes the value into pool entry pos (rounded for an integer constant).
    bool store_value(int pos, double x)
    {
        if (integer) {
            int v;
            if (!round_to_integer(x, v)) {
                fail(err::index_mismatch);
                return false;
            }
            if (!st.overwrite(kind::INT_POOL, pos, v)) return failed(), false;
        } else if (!st.overwrite_real(pos, x)) {
            return failed(), false;
        }
        return true;
    }
    bool end_expression()
    {
        if (!st.emit(op::END_OF_CODE)) return failed(), false;
        return true;
    }
    // Cuts the expression's code back to the mark.
    void cut_back() { st.cut_code(MARK); }

    // S2: an index name of the declaration.
    bool index_variable(int name)
    {
        if (!make_index_variable(nm, st, name)) return failed(), false;
        return true;
    }
    // S3 and S4: SET must be an index set (8) whose smallest member is at
    // least 1, and the index inside the parentheses must be the one before IN (33).
    bool check_set(int set)
    {
        if (nm.kind(set) != tok::INDEX) return fail(err::wrong_kind), false;
        return true;
    }
    bool check_consistent(int index, int index2, int set)
    {
        if (index != index2 || st.field(kind::INDEX_SETS, nm.ref(set), 3) < 1) return fail(err::index_mismatch), false;
        return true;
    }
};

ConstantLine bind(const int* YYV, int TOP, int L, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE,
                  int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int MARK,
                  bool integer)
{
    return ConstantLine{YYV,  TOP, L, Names{NAMEKIND, NAMEREF, MAXNAM}, ModelStore{LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR},
                        ILINE, MARK, integer};
}

// Rules 41 and 49: NAME = expr.
void scalar_constant(ConstantLine c)
{
    const int name = c.sym(1);
    if (c.nm.kind(name) != 0) return c.fail(err::already_declared);
    c.nm.kind(name) = c.declared_kind();
    double x;
    if (!c.end_expression() || !c.evaluate(x)) return;
    if (c.integer) {
        int v;
        if (!round_to_integer(x, v)) return c.fail(err::index_mismatch);
        if (!c.st.append(kind::INT_POOL, v)) return c.failed();
    } else if (!c.st.append_real(x)) {
        return c.failed();
    }
    const int rec[4] = {0, 0, 0, c.st.count(c.pool_kind())};
    c.cut_back();
    if (!c.st.record(c.record_kind(), rec)) return c.failed();
    c.nm.ref(name) = c.st.count(c.record_kind());
}

// Rules 42 and 50: NAME(I) = expr, I2 IN SET. Elements 1..(largest member);
// those whose index is no member stay 0.
void vector_constant(ConstantLine c)
{
    const int name = c.sym(1), i = c.sym(3), i2 = c.sym(8), set = c.sym(10);
    if (c.nm.kind(name) != 0) return c.fail(c.integer ? err::wrong_kind : err::already_declared);
    c.nm.kind(name) = c.declared_kind();
    c.nm.ref(name) = c.st.count(c.record_kind()) + 1;
    if (!c.index_variable(i) || !c.check_set(set) || !c.check_consistent(i, i2, set)) return;
    const int s = c.nm.ref(set);
    const int m = c.st.field(kind::INDEX_SETS, s, 4);
    const int p = c.st.count(c.pool_kind()) + 1;
    const int rec[4] = {1, m, 0, p};
    if (!c.st.record(c.record_kind(), rec)) return c.failed();
    if (!c.st.append_zeros(c.pool_kind(), m)) return c.failed();
    if (!c.end_expression()) return;
    const int members = c.st.field(kind::INDEX_SETS, s, 2), first = c.st.field(kind::INDEX_SETS, s, 5);
    const int cell = c.nm.ref(i);
    for (int q = 0; q < members; ++q) {
        const int k = c.st.entry(kind::SET_MEMBERS, first + q);
        if (!c.st.overwrite(kind::CELLS, cell, k)) return c.failed();
        double x;
        if (!c.evaluate(x) || !c.store_value(p + k - 1, x)) return;
    }
    c.cut_back();
}

// Rules 44 and 52: NAME(I,J) = expr, I2 IN SET1, J2 IN SET2, stored row
// after row.
void matrix_constant(ConstantLine c)
{
    const int name = c.sym(1), i = c.sym(3), j = c.sym(5), i2 = c.sym(10), set1 = c.sym(12), j2 = c.sym(14),
              set2 = c.sym(16);
    if (c.nm.kind(name) != 0) return c.fail(err::already_declared);
    c.nm.kind(name) = c.declared_kind();
    c.nm.ref(name) = c.st.count(c.record_kind()) + 1;
    if (!c.index_variable(i) || !c.index_variable(j)) return;
    if (!c.check_set(set1) || !c.check_set(set2)) return;
    if (!c.check_consistent(i, i2, set1) || !c.check_consistent(j, j2, set2)) return;
    const int s1 = c.nm.ref(set1), s2 = c.nm.ref(set2);
    const int m1 = c.st.field(kind::INDEX_SETS, s1, 4), m2 = c.st.field(kind::INDEX_SETS, s2, 4);
    const int p = c.st.count(c.pool_kind()) + 1;
    const int rec[4] = {2, m1, m2, p};
    if (!c.st.record(c.record_kind(), rec)) return c.failed();
    if (!c.st.append_zeros(c.pool_kind(), static_cast<long long>(m1) * m2)) return c.failed();
    if (!c.end_expression()) return;
    const int n1 = c.st.field(kind::INDEX_SETS, s1, 2), first1 = c.st.field(kind::INDEX_SETS, s1, 5);
    const int n2 = c.st.field(kind::INDEX_SETS, s2, 2), first2 = c.st.field(kind::INDEX_SETS, s2, 5);
    const int ci = c.nm.ref(i), cj = c.nm.ref(j);
    for (int qi = 0; qi < n1; ++qi) {
        const int vi = c.st.entry(kind::SET_MEMBERS, first1 + qi);
        if (!c.st.overwrite(kind::CELLS, ci, vi)) return c.failed();
        for (int qj = 0; qj < n2; ++qj) {
            const int vj = c.st.entry(kind::SET_MEMBERS, first2 + qj);
            if (!c.st.overwrite(kind::CELLS, cj, vj)) return c.failed();
            double x;
            if (!c.evaluate(x) || !c.store_value(static_cast<int>(p + static_cast<long long>(vi - 1) * m2 + vj - 1), x))
                return;
        }
    }
    c.cut_back();
}

// Rules 43 and 51: NAME(a) = expr, one element counted from the first (for a
// matrix along its rows).
void element(ConstantLine c)
{
    const int name = c.sym(1);
    if (c.nm.kind(name) != c.declared_kind()) return c.fail(err::undeclared);
    const int r = c.nm.ref(name);
    const int a = c.literal(3);
    if (a < 1 || a > c.st.field(c.record_kind(), r, 2)) return c.fail(err::index_mismatch);
    double x;
    if (!c.end_expression() || !c.evaluate(x)) return;
    if (!c.store_value(c.st.field(c.record_kind(), r, 4) + a - 1, x)) return;
    c.cut_back();
}

// Rules 45 and 53: NAME(a1,a2) = expr.
void matrix_element(ConstantLine c)
{
    const int name = c.sym(1);
    if (c.nm.kind(name) != c.declared_kind()) return c.fail(err::undeclared);
    const int r = c.nm.ref(name);
    const int a1 = c.literal(3), a2 = c.literal(5);
    const int m1 = c.st.field(c.record_kind(), r, 2), m2 = c.st.field(c.record_kind(), r, 3);
    if (a1 < 1 || a1 > m1 || a2 < 1 || a2 > m2) return c.fail(err::index_mismatch);
    double x;
    if (!c.end_expression() || !c.evaluate(x)) return;
    const long long pos = c.st.field(c.record_kind(), r, 4) + static_cast<long long>(a1 - 1) * m2 + a2 - 1;
    if (!c.store_value(static_cast<int>(pos), x)) return;
    c.cut_back();
}

} // namespace

#define TARVONA_BIND(L, integer)                                                                                       \
    bind(YYV, TOP, L, NAMEKIND, NAMEREF, MAXNAM, IERR, ILINE, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, MARK, integer)
#define TARVONA_CONSTANT_ACTION(name)                                                                                  \
    void name(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,       \
              int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int MARK)

TARVONA_CONSTANT_ACTION(CASE41) { scalar_constant(TARVONA_BIND(4, false)); }
TARVONA_CONSTANT_ACTION(CASE42) { vector_constant(TARVONA_BIND(11, false)); }
TARVONA_CONSTANT_ACTION(CASE43) { element(TARVONA_BIND(7, false)); }
TARVONA_CONSTANT_ACTION(CASE44) { matrix_constant(TARVONA_BIND(17, false)); }
TARVONA_CONSTANT_ACTION(CASE45) { matrix_element(TARVONA_BIND(9, false)); }
TARVONA_CONSTANT_ACTION(CASE49) { scalar_constant(TARVONA_BIND(4, true)); }
TARVONA_CONSTANT_ACTION(CASE50) { vector_constant(TARVONA_BIND(11, true)); }
TARVONA_CONSTANT_ACTION(CASE51) { element(TARVONA_BIND(7, true)); }
TARVONA_CONSTANT_ACTION(CASE52) { matrix_constant(TARVONA_BIND(17, true)); }
TARVONA_CONSTANT_ACTION(CASE53) { matrix_element(TARVONA_BIND(9, true)); }

#undef TARVONA_CONSTANT_ACTION
#undef TARVONA_BIND

} // namespace tarvona
