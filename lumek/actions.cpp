// Dispatch of the reduction actions by rule number, and what the actions
// share: store access, index variables, the compile-time evaluation and the
// closing of an open spline.
#include "lumek/actions.hpp"

#include "runtime/guarded_evaluation.hpp"

namespace tarvona {

namespace {

// The rules with an action, as the trace distinguishes them.
constexpr bool has_action(int r)
{
    return r == 1 || r == 14 || r == 18 || r == 22 || r == 23 || (r >= 25 && r <= 26) || r == 28 ||
           (r >= 30 && r <= 33) || (r >= 35 && r <= 38) || (r >= 41 && r <= 45) || (r >= 49 && r <= 55) ||
           (r >= 58 && r <= 63) || (r >= 66 && r <= 70) || (r >= 73 && r <= 77) || (r >= 80 && r <= 82) ||
           (r >= 85 && r <= 94) || (r >= 97 && r <= 102) || r == 104 || (r >= 110 && r <= 116) ||
           (r >= 118 && r <= 131) || (r >= 134 && r <= 137);
}

constexpr int record_fields(int k)
{
    switch (k) {
    case kind::INDEX_SETS: return 5;
    case kind::INT_CONSTANTS:
    case kind::REAL_DATA: return 4;
    case kind::VARIABLES: return 3;
    case kind::FUNCTIONS: return 7;
    default: return 0;
    }
}

} // namespace

bool rule_has_action(int rule) { return rule >= 1 && rule <= kRules && has_action(rule); }

bool ModelStore::append_zeros(int k, long long n)
{
    const bool real = k == kind::REAL_POOL || k == kind::X || k == kind::F;
    const long long room = real ? static_cast<long long>(LWA) - LWAU : static_cast<long long>(LIWA) - LIWAU;
    if (n > room) {
        IERR = compile_error::store_full;
        return false;
    }
    for (long long i = 0; i < n; ++i)
        if (!put1(k, 0, 0.0, 0)) return false;
    return true;
}

bool ModelStore::record(int k, const int* rec, int pos)
{
    switch (record_fields(k)) {
    case 3: PUT3(rec, k, pos, LIWA, LIWAU, IWA, OFFS, IERR); break;
    case 4: PUT4(rec, k, pos, LIWA, LIWAU, IWA, OFFS, IERR); break;
    case 5: PUT5(rec, k, pos, LIWA, LIWAU, IWA, OFFS, IERR); break;
    case 7: PUT7(rec, k, pos, LIWA, LIWAU, IWA, OFFS, IERR); break;
    default: IERR = 34; break;
    }
    return IERR == 0;
}

bool make_index_variable(const Names& nm, ModelStore& st, int name)
{
    if (nm.kind(name) == tok::INDEX_VARIABLE) return true;
    if (nm.kind(name) != 0) {
        st.IERR = compile_error::wrong_kind;
        return false;
    }
    if (!st.append(kind::CELLS, 0)) return false;
    nm.kind(name) = tok::INDEX_VARIABLE;
    nm.ref(name) = st.count(kind::CELLS);
    return true;
}

bool round_to_integer(double x, int& value)
{
    const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
    if (!(r > -2147483649.0 && r < 2147483648.0)) return false;
    value = static_cast<int>(r); // drops the fraction
    return true;
}

void EVALCA(int LIWA, int* IWA, int LWA, double* WA, SECTION_OFFSETS& OFFS, int MARK, int& IRES, double& RRES,
            int& IERR)
{
    (void)LIWA, (void)LWA, (void)OFFS; // the evaluator finds the sections from the header
    // Mode 0 with an empty list never touches the derivative stacks.
    static const int IVLIST[1] = {0};
    static double unused_levels[1];
    int mode = 0;
    const int nvar = IWA[kind::X - 1];
    const int ldg = IWA[kind::GRADIENTS - 1] > 1 ? IWA[kind::GRADIENTS - 1] : 1;
    // A constant beyond the double range (10.0**400, EXP(1000.0)) is a
    // compile error of its line, as such a literal is, not a trap.
    FpTrapsMasked masked;
    EVAL(MARK + 1, IRES, RRES, mode, nvar, 1, IWA, WA, ldg, 1, unused_levels, unused_levels, IVLIST, 0, IERR);
    if (IERR == 0 && masked.raised()) IERR = compile_error::constant_out_of_range;
}

bool close_open_spline(CompileState& cs, ModelStore& st, int& ILINE)
{
    if (cs.SPLOPEN != 1) return true;
    const int r = names_of(cs).ref(cs.CURINT);
    const int n = st.field(kind::REAL_DATA, r, 2), p = st.field(kind::REAL_DATA, r, 4);
    const int knots_less_one = n / 5 - 1;
    // Fewer than four knots are refused before the data are read.
    double* first = knots_less_one >= 3 ? st.WA + st.OFFS(kind::REAL_POOL) + p - 1 : st.WA;
    SPLNES(first, knots_less_one, st.IERR, ILINE);
    if (st.IERR != 0) return false;
    cs.SPLOPEN = 0;
    return true;
}

bool function_slots_fit(const ModelStore& st)
{
    const long long nv = st.count(kind::X);
    const long long need = static_cast<long long>(st.count(kind::REAL_POOL)) + st.count(kind::F) +
                           nv * (st.count(kind::GRADIENTS) + nv * st.count(kind::HESSIANS) + 1);
    return need <= st.LWA;
}

bool add_function_slots(ModelStore& st, int MODE, int m)
{
    st.header(kind::F) += m;
    // The value slots are a real section: the used length follows them, so
    // later appends to the pool and the variables move them along. They
    // start at 0 (a function read before it is stored reads 0).
    clear_words(st.WA, st.LWAU + 1LL, st.LWAU + static_cast<long long>(m), st.LWA);
    st.LWAU += m;
    if (MODE == 1 || MODE == 2) st.header(kind::GRADIENTS) += m;
    if (MODE == 2) st.header(kind::HESSIANS) += m;
    section_offsets(st.IWA, st.OFFS);
    if (!function_slots_fit(st)) {
        st.IERR = compile_error::store_full;
        return false;
    }
    return true;
}

// The actions by rule:
//   1          the closing pass after END (resolves GOTOs and pending function references)
//   14, 81-94  FUNCTION blocks, assignments, IF ... ENDIF, labels and GOTO
//   18         PARAMETER lines
//   22-37      index sets, and index expressions wherever they stand
//   38, 41-55  REAL CONSTANT and INTEGER CONSTANT declarations, TABLE heads
//   58-69      table and CONINT/LININT data lines, their heads
//   70, 73-77, 80  VARIABLE and INDEX blocks
//   97-130     expressions, conditions, SUM and PROD
//   131, 134-137  SPLINE blocks
bool run_action(int rule, ActionContext& ax)
{
    CompileState& cs = ax.cs;
    const int* V = ax.YYV;
    const int T = ax.TOP;
    switch (rule) {
    case 1: closing_pass(ax); return true;

#define TARVONA_CALL_CONSTANT(r)                                                                                       \
    case r:                                                                                                            \
        CASE##r(V, T, cs.NAMEKIND, cs.NAMEREF, MAXNAM, ax.IERR, ax.ILINE, ax.LIWA, ax.LIWAU, ax.IWA, ax.LWA, ax.LWAU,  \
                ax.WA, cs.OFFS, cs.decl_mark);                                                                         \
        return false;
        TARVONA_CALL_CONSTANT(41)
        TARVONA_CALL_CONSTANT(42)
        TARVONA_CALL_CONSTANT(43)
        TARVONA_CALL_CONSTANT(44)
        TARVONA_CALL_CONSTANT(45)
        TARVONA_CALL_CONSTANT(49)
        TARVONA_CALL_CONSTANT(50)
        TARVONA_CALL_CONSTANT(51)
        TARVONA_CALL_CONSTANT(52)
        TARVONA_CALL_CONSTANT(53)
#undef TARVONA_CALL_CONSTANT

    case 54:
        CASE54(V, T, cs.NAMEKIND, cs.NAMEREF, MAXNAM, ax.IERR, ax.ILINE, ax.LIWA, ax.LIWAU, ax.IWA, ax.LWA, ax.LWAU,
               ax.WA, cs.OFFS, cs.TAB1SET);
        return false;
    case 131: {
        ModelStore st = store_of(ax);
        if (!close_open_spline(cs, st, ax.ILINE)) return false;
        CAS131(V, T, cs.NAMEKIND, cs.NAMEREF, MAXNAM, ax.IERR, ax.ILINE, ax.LIWA, ax.LIWAU, ax.IWA, cs.OFFS, cs.CURINT,
               cs.SPLOPEN);
        return false;
    }
#define TARVONA_CALL_KNOT(r)                                                                                           \
    case r:                                                                                                            \
        CAS##r(V, T, cs.NAMEREF, MAXNAM, ax.IERR, ax.ILINE, ax.LIWA, ax.LIWAU, ax.IWA, ax.LWA, ax.LWAU, ax.WA,         \
               cs.OFFS, cs.CURINT);                                                                                    \
        return false;
        TARVONA_CALL_KNOT(134)
        TARVONA_CALL_KNOT(135)
        TARVONA_CALL_KNOT(136)
        TARVONA_CALL_KNOT(137)
#undef TARVONA_CALL_KNOT

    default:
        if (is_declaration_rule(rule))
            declaration_action(rule, ax);
        else
            function_action(rule, ax);
        return false;
    }
}

} // namespace tarvona
