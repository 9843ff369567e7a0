// One-index TABLE heads and SPLINE blocks. A table is a real vector of zeros
// that the table lines fill; a spline is a list of knots, five reals each
// (x, y and three coefficient slots), at the end of the real pool while its
// block is read, whose coefficients SPLNES computes when the spline is closed.
#include "lumek/actions.hpp"

namespace tarvona {

namespace {

namespace err = compile_error;
constexpr int knot_reals = 5;

} // namespace

void CASE54(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,
            int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int& TAB1SET)
{
    constexpr int L = 10; // TABLE NAME ( I ) , I2 IN SET newline
    auto sym = [&](int k) { return YYV[TOP - L + k]; };
    const int name = sym(2), i = sym(4), i2 = sym(7), set = sym(9);
    Names nm{NAMEKIND, NAMEREF, MAXNAM};
    ModelStore st{LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR};
    auto fail = [&](int code) {
        IERR = code;
        ILINE -= 1;
    };
    TAB1SET = set;
    if (nm.kind(name) != 0) return fail(err::already_declared);
    nm.kind(name) = tok::REAL;
    nm.ref(name) = st.count(kind::REAL_DATA) + 1;
    if (!make_index_variable(nm, st, i)) return fail(IERR);
    if (nm.kind(set) != tok::INDEX) return fail(err::wrong_kind);
    const int s = nm.ref(set);
    if (i2 != i || st.field(kind::INDEX_SETS, s, 3) < 1) return fail(err::index_mismatch);
    const int m = st.field(kind::INDEX_SETS, s, 4);
    const int rec[4] = {1, m, 0, st.count(kind::REAL_POOL) + 1};
    if (!st.record(kind::REAL_DATA, rec) || !st.append_zeros(kind::REAL_POOL, m)) return fail(IERR);
}

void CAS131(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,
            int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& CURINT, int& SPLOPEN)
{
    constexpr int L = 3; // SPLINE NAME newline
    const int name = YYV[TOP - L + 2];
    Names nm{NAMEKIND, NAMEREF, MAXNAM};
    SPLOPEN = 1;
    CURINT = name;
    if (nm.kind(name) != 0) {
        IERR = err::already_declared;
        ILINE -= 1;
        return;
    }
    nm.kind(name) = tok::SPLINE;
    const int rec[4] = {1, 0, 0, IWA[kind::REAL_POOL - 1] + 1};
    PUT4(rec, kind::REAL_DATA, 0, LIWA, LIWAU, IWA, OFFS, IERR);
    if (IERR != 0) {
        ILINE -= 1;
        return;
    }
    nm.ref(name) = IWA[kind::REAL_DATA - 1];
}

namespace {

// One knot line: the literals at symbols xk and yk, negated where a '-'
// precedes them. The knot becomes the next five reals behind the spline's
// data, which end the real pool; t = 2 minus the number of entries the
// line's literals added to the pool in front of it.
void knot_line(const int* YYV, int TOP, int L, int xk, bool xneg, int yk, bool yneg, int* NAMEREF, int MAXNAM,
               int& IERR, int& ILINE, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
               SECTION_OFFSETS& OFFS, int CURINT)
{
    ModelStore st{LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR};
    const int xpos = YYV[TOP - L + xk], ypos = YYV[TOP - L + yk];
    const double x = xneg ? -st.real(xpos) : st.real(xpos);
    const double y = yneg ? -st.real(ypos) : st.real(ypos);
    const int r = Vec<int>(NAMEREF, MAXNAM)(CURINT);
    const int n = st.field(kind::REAL_DATA, r, 2), p = st.field(kind::REAL_DATA, r, 4);
    const long long t = static_cast<long long>(n) + p - st.count(kind::REAL_POOL) + 1;
    // A failed store ends the line with 32 (the line number stays).
    if (t == 2) {
        if (!st.append_real(x) || !st.append_real(y)) return;
    } else if (t == 1) {
        if (!st.overwrite_real(st.count(kind::REAL_POOL), x) || !st.append_real(y)) return;
    } else {
        const int last = st.count(kind::REAL_POOL);
        if (xneg && !st.overwrite_real(last - 1, x)) return;
        if (yneg && !st.overwrite_real(last, y)) return;
    }
    if (!st.append_zeros(kind::REAL_POOL, knot_reals - 2)) return;
    if (n > 0 && st.real(st.count(kind::REAL_POOL) - 9) >= x) {
        IERR = err::not_increasing;
        ILINE -= 1;
        return;
    }
    const int rec[4] = {1, n + knot_reals, 0, p};
    st.record(kind::REAL_DATA, rec, r);
}

} // namespace

#define TARVONA_KNOT_ACTION(name)                                                                                      \
    void name(const int* YYV, int TOP, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA, int& LIWAU,          \
              int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int CURINT)
#define TARVONA_KNOT(L, xk, xneg, yk, yneg)                                                                            \
    knot_line(YYV, TOP, L, xk, xneg, yk, yneg, NAMEREF, MAXNAM, IERR, ILINE, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS,   \
              CURINT)

TARVONA_KNOT_ACTION(CAS134) { TARVONA_KNOT(3, 1, false, 2, false); } // x y
TARVONA_KNOT_ACTION(CAS135) { TARVONA_KNOT(4, 1, false, 3, true); }  // x - y
TARVONA_KNOT_ACTION(CAS136) { TARVONA_KNOT(4, 2, true, 3, false); }  // - x y
TARVONA_KNOT_ACTION(CAS137) { TARVONA_KNOT(5, 2, true, 4, true); }   // - x - y

#undef TARVONA_KNOT
#undef TARVONA_KNOT_ACTION

} // namespace tarvona
