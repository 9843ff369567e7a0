#include "ristal/modfun.hpp"

#include "ristal/model_interface.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>

namespace tarvona {

ModelEvaluation MODEL_EVALUATION;

namespace {

// One SYSFUN call at the current state for the fitting values (IFLAG 3) or
// constraint ICRES (IFLAG 4).
void evaluate(int iflag, const double* X, double t)
{
    const auto& S = PROBLEM_SIZES;
    auto& ev = MODEL_EVALUATION;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, X, ev.Y, t, ev.C, nullptr, nullptr,
           ev.FIT, ev.G, nullptr, nullptr, nullptr, nullptr, iflag);
}

} // namespace

void MODFUN(int, int, const double* X, double* F)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto& rs = RUN_STATE;
    auto& ev = MODEL_EVALUATION;
    auto T = vec(M.T, MAXTIM);
    auto CONC = vec(M.CONC, MAXTIM);
    auto Yobs = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    auto FITV = vec(MODEL_VALUES.FIT, MAXEVL);
    auto GV = vec(MODEL_VALUES.G, MAXRES);
    auto FIT = vec(ev.FIT, MAXMEA);
    const double eps = rs.NUMERIC_CONSTANT;
    const bool plot = rs.PLOT_PASS;

    rs.SSQ = 0;
    for (int i = 0; i < S.NTOT; ++i) rs.XCUR[i] = X[i];
    int n = 0;
    for (ev.KCONC = 1; ev.KCONC <= std::max(S.NCONC, 1); ++ev.KCONC) {
        const int k = ev.KCONC;
        if (S.NCONC > 0) ev.C = CONC(k);
        // Models with differential equations are integrated interval by
        // interval between the break times here (with the estimation driver).
        for (ev.ITIME = 1; ev.ITIME <= S.NTIME; ++ev.ITIME) {
            const int t = ev.ITIME;
            const bool direct = S.NODE == 0 || S.NODE == S.NALG || O.ode_code == 11;
            if (direct) {
                const double TE = t < S.NTIME ? (1 - eps) * T(t) : T(S.NTIME);
                if (S.NCONC == -1) ev.C = CONC(t);
                if (plot && S.NCONC == -1) {
                    for (int kk = 1; kk <= S.NTIME; ++kk) {
                        ev.C = CONC(kk);
                        evaluate(3, rs.XCUR, TE);
                        for (int l = 1; l <= S.NMEAS; ++l) FITV(IA(l, t, kk)) = FIT(l);
                    }
                } else {
                    evaluate(3, rs.XCUR, TE);
                }
                if (!plot) {
                    for (int r = 1; r <= S.NRES; ++r) {
                        if (rs.ICTIME[r - 1] != t) continue;
                        if (S.NCONC > 0 && rs.ICCONC[r - 1] != k) continue;
                        if (S.NCONC == -1) ev.C = CONC(t);
                        PROBLEM_SIZES.ICRES = r;
                        evaluate(4, rs.XCUR, TE);
                        GV(S.NSHC + r) = ev.G[r - 1];
                    }
                }
            }
            for (int l = 1; l <= S.NMEAS; ++l) {
                const int p = IA(l, t, k);
                if (direct && !(plot && S.NCONC == -1)) FITV(p) = FIT(l);
                if (plot || !(W(p) > 0)) continue;
                const double r = (FITV(p) - Yobs(p)) * W(p);
                ++n;
                rs.RESIDUALS[n - 1] = r;
                F[n - 1] = r;
                rs.SSQ += r * r;
            }
        }
    }
    if (O.method == 5 && !plot)
        write_record(console_unit, Record().x(1).i(S.NFUNC, 5).x(4).e(rs.SSQ, 14, 8));
}

void RESFUN(int, int, int, const double*, double* G)
{
    const auto& S = PROBLEM_SIZES;
    for (int r = 1; r <= S.NRES; ++r) G[S.NSHC + r - 1] = MODEL_VALUES.G[S.NSHC + r - 1];
}

int nearest_index(const double* a, int n, double v)
{
    if (n <= 1) return 1;
    auto A = vec(a, n);
    auto mid = [&](int i) { return 0.5 * (A(i) + A(i + 1)); }; // midpoint of entries i and i+1
    if (v <= mid(1)) return 1;
    if (v >= mid(n - 1)) return n;
    for (int i = 2; i <= n - 1; ++i)
        if (mid(i - 1) <= v && v <= mid(i)) return i;
    return n;
}

void set_constraint_rows()
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto& rs = RUN_STATE;
    for (int r = 0; r < S.NRES; ++r) {
        rs.ICTIME[r] = nearest_index(M.T, S.NTIME, M.ctime[r]);
        rs.ICCONC[r] = S.NCONC > 0 ? nearest_index(M.CONC, S.NCONC, M.cconc[r]) : 1;
    }
}

} // namespace tarvona
