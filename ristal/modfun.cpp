#include "ristal/modfun.hpp"

#include "integrators/integrators.hpp"
#include "ristal/estimation.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/model_paths.hpp"
#include "ristal/steady_state.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

ModelEvaluation MODEL_EVALUATION;
IntegratorWork INTEGRATOR_WORK;

void IntegratorWork::reset()
{
    std::fill(std::begin(WORK), std::end(WORK), 0.0);
    std::fill(std::begin(IWORK), std::end(IWORK), 0);
    std::fill(std::begin(LOGICAL), std::end(LOGICAL), false);
    RELTOL = ABSTOL = H = 0;
    ITOLV = JACFLG = JACLOW = JACUPP = MASFLG = MASLOW = MASUPP = IOUT = IDID = 0;
}

namespace {

// One SYSFUN call with the model arrays of the model evaluation.
void model_call(int iflag, const double* P, const double* Y, double t, double c, double* YT = nullptr,
                double* DYT = nullptr)
{
    const auto& S = PROBLEM_SIZES;
    auto& ev = MODEL_EVALUATION;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, Y, t, c, YT, ev.Y0, ev.FIT, ev.G,
           DYT, nullptr, nullptr, nullptr, iflag);
}

// The constraints evaluated at time row t (and second-variable index k),
// stored behind the shooting conditions.
void store_constraints(const double* P, const double* Y, double t_eval, double c, int t, int k)
{
    auto& S = PROBLEM_SIZES;
    const auto& rs = RUN_STATE;
    for (int r = 1; r <= S.NRES; ++r) {
        if (rs.ICTIME[r - 1] != t) continue;
        if (S.NCONC > 0 && rs.ICCONC[r - 1] != k) continue;
        S.ICRES = r;
        model_call(4, P, Y, t_eval, c);
        MODEL_VALUES.G[S.NSHC + r - 1] = MODEL_EVALUATION.G[r - 1];
    }
}

// The fitting values of time row t at the state Y, stored in MODEL_VALUES.
// In the plot pass with one value of the second variable per time row the
// curve is evaluated at every one of those values.
void store_fitting_values(const double* P, const double* Y, double t_eval, double c, int t, int k)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto& ev = MODEL_EVALUATION;
    if (RUN_STATE.PLOT_PASS && S.NCONC == -1) {
        for (int kk = 1; kk <= S.NTIME; ++kk) {
            model_call(3, P, Y, t_eval, M.CONC[kk - 1]);
            for (int l = 1; l <= S.NMEAS; ++l) MODEL_VALUES.FIT[IA(l, t, kk) - 1] = ev.FIT[l - 1];
        }
        return;
    }
    model_call(3, P, Y, t_eval, c);
    for (int l = 1; l <= S.NMEAS; ++l) MODEL_VALUES.FIT[IA(l, t, k) - 1] = ev.FIT[l - 1];
}

// The value of the second variable at which time row t is evaluated: the
// row's own value when there is one per time row.
double row_conc(int t)
{
    return PROBLEM_SIZES.NCONC == -1 ? MEASUREMENT_TABLE.CONC[t - 1] : MODEL_EVALUATION.C;
}

// ---------------------------------------------------------------------------
// Integrator callbacks.

void ristal_fcn(int, double x, const double* y, double* ydot)
{
    ++PROBLEM_SIZES.NRHS;
    right_hand_sides(RUN_STATE.XCUR, y, x, MODEL_EVALUATION.C, ydot);
}

void ristal_jac(int, double x, const double* y, double* DFDY, int LDDFDY)
{
    const auto& S = PROBLEM_SIZES;
    auto& iw = INTEGRATOR_WORK;
    ++PROBLEM_SIZES.NJAC;
    model_call(9, RUN_STATE.XCUR, y, x, MODEL_EVALUATION.C, nullptr, iw.DFDY);
    const int n = S.NODE, b = SOLVER_OPTIONS.bandwidth;
    const Mat<double> J(iw.DFDY, MAXODE, n);
    if (b >= n) {
        const Mat<double> D(DFDY, LDDFDY, n);
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) D(i, j) = J(i, j);
        return;
    }
    const Mat<double> D(DFDY, LDDFDY, n);
    for (int j = 1; j <= n; ++j)
        for (int i = std::max(1, j - b); i <= std::min(n, j + b); ++i) D(b + 1 + i - j, j) = J(i, j);
}

// Diagonal mass matrix in band storage: 1 for the differential equations,
// 0 for the algebraic ones at the end.
void ristal_mas(int, double* AMASS, int LDMASS)
{
    const auto& S = PROBLEM_SIZES;
    const Mat<double> A(AMASS, LDMASS, S.NODE);
    for (int i = 1; i <= S.NODE; ++i) A(1, i) = i <= S.NODE - S.NALG ? 1.0 : 0.0;
}

// Records the model at every measurement time that the last step passed,
// from the integrator's dense output.
void ristal_solout(int NSTEP, double, double X, const double*, int, int&)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto& ev = MODEL_EVALUATION;
    // Past the last measurement time (an interval may end behind it) there
    // is nothing left to record.
    if (ev.ITIME > S.NTIME) return;
    if (NSTEP == 1) {
        ev.TNEXT = M.T[ev.ITIME - 1];
        return;
    }
    if (X < ev.TNEXT) return;
    const int code = SOLVER_OPTIONS.ode_code;
    double y[MAXODE];
    while (ev.TNEXT <= X) {
        for (int i = 1; i <= S.NODE; ++i) y[i - 1] = code == 4 ? CONIM5(i, ev.TNEXT) : CONEX5(i, ev.TNEXT);
        const double c = RUN_STATE.PLOT_PASS ? ev.C : row_conc(ev.ITIME);
        store_fitting_values(RUN_STATE.XCUR, y, ev.TNEXT, c, ev.ITIME, ev.KCONC);
        if (!RUN_STATE.PLOT_PASS) store_constraints(RUN_STATE.XCUR, y, ev.TNEXT, c, ev.ITIME, ev.KCONC);
        ++ev.ITIME;
        if (ev.ITIME > S.NTIME) return;
        ev.TNEXT = M.T[ev.ITIME - 1];
    }
}

// A failure of the integration: at a point that a solver only tries, it
// abandons the evaluation (the solver then shortens its step); elsewhere
// the error line on the history file and the stop.
[[noreturn]] void history_failure(const std::string& line, std::string_view stop_text, std::string_view why)
{
    if (in_guarded_evaluation()) abandon_evaluation(std::string(why));
    write_record(HISTORY_UNIT, line);
    write_record(HISTORY_UNIT, "");
    error_stop(stop_text);
}

// Consistent algebraic states of a DAE at the start of an interval.
void consistent_start(const double* X)
{
    const auto& S = PROBLEM_SIZES;
    auto& ev = MODEL_EVALUATION;
    auto& iw = INTEGRATOR_WORK;
    const int nalg = S.NALG, nd = S.NODE - S.NALG;
    const double limit = std::sqrt(SOLVER_OPTIONS.TOLC);
    double rhs[MAXODE];
    model_call(1, X, ev.Y, ev.TCUR, ev.C, rhs);
    double r0 = 0;
    for (int i = nd + 1; i <= S.NODE; ++i) r0 = std::max(r0, std::fabs(rhs[i - 1]));
    if (!(r0 > limit)) {
        // Accepted at the guesses, the states do not follow the parameters.
        note_accepted_states(ev.Y, rhs + nd);
        return;
    }
    double* W = iw.WORK;
    for (int k = 1; k <= nalg; ++k) W[k - 1] = ev.Y0[nd + k - 1];
    int ifail = 0;
    EQUSLV(nalg, W, W + nalg, W + 2 * nalg, ifail, W + 3 * nalg, LWORK_ODE - 3 * nalg, iw.IWORK, LIWORK_ODE,
           iw.LOGICAL, LLOGICAL_ODE);
    double r1 = 0;
    for (int k = 1; k <= nalg; ++k) {
        ev.Y[nd + k - 1] = W[nalg + k - 1];
        r1 = std::max(r1, std::fabs(W[2 * nalg + k - 1]));
    }
    // A NaN residual is no consistent start either.
    if (!(r1 <= limit))
        history_failure(" *** ERROR: Consistent initial values could not be computed!",
                        "Stop RISTAL (error when computing consistency)", "no consistent initial values");
}

// The integrator's settings for an interval; those kept over shooting
// restarts only when the interval starts afresh.
void integrator_settings(bool fresh)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& iw = INTEGRATOR_WORK;
    const double eps = RUN_STATE.NUMERIC_CONSTANT;
    if (fresh) {
        iw.JACFLG = O.ode_param1;
        iw.IDID = 0;
        iw.ITOLV = 0;
        iw.JACLOW = iw.JACUPP = std::min(O.bandwidth, S.NODE);
        iw.MASFLG = 0;
    }
    clear_integrator_options(iw.IWORK, LIWORK_ODE, iw.WORK, LWORK_ODE);
    // The integrators work to a rounding unit of 1e-11 when the tolerances
    // are that coarse.
    if (10 * eps <= O.ode_tol1 && 10 * eps <= O.ode_tol2) iw.WORK[0] = eps;
    if (S.NALG > 0) {
        iw.MASFLG = 1;
        if (O.index1 + O.index2 + O.index3 > 0 && O.ode_code == 4) {
            iw.IWORK[4] = O.index1;
            iw.IWORK[5] = O.index2;
            iw.IWORK[6] = O.index3;
        }
    }
    if (fresh) {
        iw.RELTOL = O.ode_tol1;
        iw.ABSTOL = O.ode_tol2;
        iw.H = O.ode_tol3;
        iw.IOUT = 1;
        iw.MASLOW = iw.MASUPP = 0;
    }
}

// Integrates the states from TA to TE with the integrator of the ODE-solver
// code; TA comes back at the point reached.
void integrate(double TE)
{
    const auto& S = PROBLEM_SIZES;
    auto& ev = MODEL_EVALUATION;
    auto& iw = INTEGRATOR_WORK;
    const int n = S.NODE;
    switch (SOLVER_OPTIONS.ode_code) {
    case 1: {
        iw.IOUT = 2;
        EXPCON.ICONT[0] = 0;
        for (int i = 1; i <= n; ++i) EXPCON.ICONT[i] = i;
        // The option slots, which are all EXPRK5 reads of IWORK before it writes.
        std::fill_n(iw.IWORK, INTEGRATOR_OPTION_SLOTS, 0);
        iw.IWORK[4] = n;
        EXPRK5(n, ristal_fcn, ev.TA, ev.Y, TE, &iw.RELTOL, &iw.ABSTOL, iw.ITOLV, ristal_solout, iw.IOUT, iw.WORK,
               LWORK_ODE, iw.IWORK, LIWORK_ODE, LRCONT_ODE, LICONT_ODE, iw.IDID);
        break;
    }
    case 4:
        IMPRK5(n, ristal_fcn, ev.TA, ev.Y, TE, iw.H, &iw.RELTOL, &iw.ABSTOL, iw.ITOLV, ristal_jac, iw.JACFLG,
               iw.JACLOW, iw.JACUPP, ristal_mas, iw.MASFLG, iw.MASLOW, iw.MASUPP, ristal_solout, iw.IOUT, iw.WORK,
               LWORK_ODE, iw.IWORK, LIWORK_ODE, LRCONT_ODE, iw.IDID);
        break;
    default: break; // code 11 integrates in the time loop
    }
}

// The break time that ends interval b (exactly, without shortening).
double break_time(const double* X, int b)
{
    const auto& O = SOLVER_OPTIONS;
    return O.NBP == 0 ? O.BT[b - 1] : X[PROBLEM_SIZES.NPAR - O.NBP + b - 1];
}

// Integrates one value of the second variable over all intervals: between
// the break times (the model's initial-value functions restart the states at
// each), and at the shooting rows (the shooting variables restart them).
// m counts the shooting variables used so far.
void interval_loop(const double* X, int& m)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto& ev = MODEL_EVALUATION;
    auto& iw = INTEGRATOR_WORK;
    const double eps = RUN_STATE.NUMERIC_CONSTANT;
    const double tlast = M.T[S.NTIME - 1];

    ev.TA = O.T0;
    ev.ITIME = 1;
    int s = 1, restarted = 0, b = 0;
    for (;;) {
        ++b;
        double TE;
        if (S.NSHOOT > 0) TE = M.T[ESTIMATION.shooting_rows[s - 1] - 1];
        else if (b == O.NBT) TE = O.NBP == 0 ? O.BT[O.NBT - 1] : tlast;
        else TE = (1 - eps) * break_time(X, b);

        ev.TCUR = ev.TA;
        model_call(2, X, ev.Y, ev.TCUR, ev.C);
        if (restarted == 0) {
            std::copy(ev.Y0, ev.Y0 + S.NODE, ev.Y);
            std::copy(ev.Y0, ev.Y0 + S.NODE, ev.Y0SAVE);
        }
        if (S.NALG > 0 && S.NALG < S.NODE) consistent_start(X);

        integrator_settings(restarted == 0);
        if (TE > ev.TA) integrate(TE);
        if (iw.IDID < 0)
            history_failure(Record().x(1).a("*** ERROR: Failure in ODE-solver, IDID=").i(iw.IDID, 3).str(),
                            "Stop RISTAL (error in ODE-solver)",
                            Record().a("integration failed, IDID=").i(iw.IDID, 3).str());
        // The integration with internal differentiation runs in the time
        // loop, which also makes its restarts at the break times.
        if (O.ode_code == 11) break;

        if (O.ode_code != 11 && restarted < S.NSHOOT * S.NMEAS) {
            ev.TA = TE;
            for (int i = 1; i <= S.NMEAS; ++i) {
                ++m;
                ev.Y[i - 1] = X[S.NPAR + m - 1];
                ev.Y0[i - 1] = X[S.NPAR + m - 1];
                ++restarted;
            }
            ++s;
            continue;
        }
        if (b >= O.NBT) break;
        ev.TA = break_time(X, b);
        if (ev.TA >= tlast) break;
    }
}

// The states from TA to TE by the integration with internal
// differentiation (states only); TA comes back at TE.
void inddir_states(const double* X, double TE)
{
    const auto& S = PROBLEM_SIZES;
    auto& ev = MODEL_EVALUATION;
    auto& iw = INTEGRATOR_WORK;
    int status = 3;
    INDDIR(S.NTOT, S.NODE, ev.TA, TE, X, ev.Y, iw.RELTOL, iw.ABSTOL, iw.WORK, status, iw.WORK + S.NODE * S.NTOT,
           LWORK_ODE - S.NODE * S.NTOT);
    if (status > 2)
        history_failure(Record().x(1).a("*** ERROR: Failure of INDDIR, IFLAG=").i(status, 5).str(),
                        "Stop RISTAL (error in IND_DIR)", Record().a("integration failed, IFLAG=").i(status, 3).str());
}

// Integration with internal differentiation up to time row t: every break
// time up to T(t) (before the last measurement time) ends an interval a
// relative 1e-11 early, and the next starts at the break from the model's
// initial-value functions, as in the interval loop of the other
// integrators. nb is the next break.
void inddir_breaks(const double* X, int t, int& nb)
{
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto& ev = MODEL_EVALUATION;
    const double eps = RUN_STATE.NUMERIC_CONSTANT;
    for (; nb < O.NBT; ++nb) {
        const double tb = break_time(X, nb);
        if (tb > M.T[t - 1] || tb >= M.T[PROBLEM_SIZES.NTIME - 1]) break;
        const double TE = (1 - eps) * tb;
        if (ev.TA < TE) inddir_states(X, TE);
        ev.TA = tb;
        ev.TCUR = tb;
        model_call(2, X, ev.Y, ev.TCUR, ev.C);
        std::copy(ev.Y0, ev.Y0 + PROBLEM_SIZES.NODE, ev.Y);
        std::copy(ev.Y0, ev.Y0 + PROBLEM_SIZES.NODE, ev.Y0SAVE);
    }
}

} // namespace

void MODFUN(int, int, const double* X, double* F)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto& rs = RUN_STATE;
    auto& ev = MODEL_EVALUATION;
    auto& iw = INTEGRATOR_WORK;
    auto T = vec(M.T, MAXTIM);
    auto CONC = vec(M.CONC, MAXTIM);
    auto Yobs = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    auto FITV = vec(MODEL_VALUES.FIT, MAXEVL);
    const double eps = rs.NUMERIC_CONSTANT;
    const bool plot = rs.PLOT_PASS;
    const bool steady = S.NODE > 0 && S.NODE == S.NALG;
    const bool direct = S.NODE == 0 || steady || O.ode_code == 11;

    rs.SSQ = 0;
    for (int i = 0; i < S.NTOT; ++i) rs.XCUR[i] = X[i];
    int n = 0, m = 0;
    for (ev.KCONC = 1; ev.KCONC <= std::max(S.NCONC, 1); ++ev.KCONC) {
        const int k = ev.KCONC;
        ev.C = S.NCONC > 0 ? CONC(k) : M.ccur;
        // Every evaluation starts from the same states, so that initial-value
        // functions (and start guesses) that read them give the same values
        // for the same X.
        std::fill(ev.Y, ev.Y + S.NODE, 0.0);
        // A steady state has nothing to integrate: the time loop solves it
        // at every measurement time.
        if (S.NODE != 0 && !steady) interval_loop(X, m);
        int s = 1;  // next shooting row of the integration with internal differentiation
        int nb = 1; // and its next break time
        for (ev.ITIME = 1; ev.ITIME <= S.NTIME; ++ev.ITIME) {
            const int t = ev.ITIME;
            if (direct) {
                const double TE = t < S.NTIME ? (1 - eps) * T(t) : T(S.NTIME);
                if (S.NCONC == -1) ev.C = CONC(t);
                if (O.ode_code == 11 && S.NODE > 0 && !steady) {
                    inddir_breaks(X, t, nb);
                    if (ev.TA < TE) inddir_states(X, TE);
                    ev.TA = T(t);
                }
                if (steady) {
                    ev.TCUR = T(t);
                    model_call(2, X, ev.Y, ev.TCUR, ev.C);
                    steady_state(ev.Y0, ev.Y, iw.WORK, iw.WORK + S.NALG, LWORK_ODE - S.NALG, iw.IWORK, LIWORK_ODE,
                                 iw.LOGICAL, LLOGICAL_ODE);
                }
                store_fitting_values(X, ev.Y, TE, ev.C, t, k);
                if (!plot) store_constraints(X, ev.Y, TE, ev.C, t, k);
                if (O.ode_code == 11 && S.NODE > 0 && S.NSHOOT > 0 && s <= S.NSHOOT &&
                    t == ESTIMATION.shooting_rows[s - 1]) {
                    for (int i = 1; i <= S.NMEAS; ++i) {
                        ev.Y0[i - 1] = ev.Y[i - 1];
                        ++m;
                        ev.Y[i - 1] = X[S.NPAR + m - 1];
                    }
                    ++s;
                }
            }
            if (plot) continue;
            for (int l = 1; l <= S.NMEAS; ++l) {
                const int p = IA(l, t, k);
                if (!(W(p) > 0)) continue;
                const double r = (FITV(p) - Yobs(p)) * W(p);
                ++n;
                rs.RESIDUALS[n - 1] = r;
                F[n - 1] = r;
                rs.SSQ += r * r;
            }
        }
    }
    if (O.method == 5 && !plot) write_record(console_unit, Record().x(1).i(S.NFUNC, 5).x(4).e(rs.SSQ, 14, 8));
    if (O.method == 5 && ESTIMATION.residual_table >= 0) DISPLY();
}

void RESFUN(int, int, int, const double* X, double* G)
{
    const auto& S = PROBLEM_SIZES;
    for (int r = 1; r <= S.NRES; ++r) G[S.NSHC + r - 1] = MODEL_VALUES.G[S.NSHC + r - 1];
    if (S.NSHOOT > 0) SHTFUN(S.NTOT, S.MTOT, X, G);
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
