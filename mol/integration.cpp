#include "mol/integration.hpp"

#include "integrators/integrators.hpp"
#include "mol/consistent_values.hpp"
#include "mol/integrals.hpp"
#include "mol/pde_model.hpp"
#include "mol/semi_discrete.hpp"
#include "mol/spatial_derivatives.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <cmath>

namespace tarvona::velmor {

namespace {

constexpr int LWORK_INTEGRATOR = 10000000;
constexpr int LIWORK_INTEGRATOR = 8155;

// MODFUN's own storage.
struct IntegrationStore {
    double Y[MAXODE];
    GridArray U, UX, UXX, U0, UT, FLUX, FLUXX;
    double V[MAXCPL], V0[MAXCPL], VT[MAXCPL];
    double FIT[MAXMEA], G[MAXRES], DG[MAXRES * MAXPAR];
    double DFLUX[1];
    int IWORK[LIWORK_INTEGRATOR];
    double WORK[LWORK_INTEGRATOR];
};
IntegrationStore INT;

// SOLOUT's own storage.
struct OutputStore {
    double TN = 0;              // the next output time
    double YD[MAXODE];          // the state interpolated at TN
    GridArray U, UX, UXX, FLUX, FLUXX, U0, UT;
    double V[MAXCPL], V0[MAXCPL], VT[MAXCPL];
    double FIT[MAXMEA], G[MAXRES], DG[MAXRES * MAXPAR];
    double DFLUX[1];
    GridArray zero;             // zero spatial derivatives and fluxes of the plot step
};
OutputStore OUT;

double dense_output(int k, double t)
{
    switch (SOLVER_OPTIONS.ODEP1) {
    case 1: return CONEX5(k, t);
    case 4: return CONIM5(k, t);
    default: return CONTVD(k, t);
    }
}

void frame(int selector, double T, GridArray& U, GridArray& U0, GridArray& UX, GridArray& UXX, GridArray& UT,
           double* V, double* V0, double* VT, double* FIT, double* G, double* DG, GridArray& FLUX,
           GridArray& FLUXX, double* DFLUX)
{
    int flag = selector;
    PDE_MODEL.FRAME(PARAMETER_TABLE.current.data(), U.data(), U0.data(), UX.data(), UXX.data(), UT.data(), V, V0, VT,
                    FIT, G, DG, T, FLUX.data(), FLUXX.data(), DFLUX, flag);
}

void clear_columns(GridArray& a)
{
    const auto& S = PROBLEM_SIZES;
    for (int j = 0; j < S.NDIS; ++j)
        for (int i = 0; i < S.NPDE; ++i) a.v[j * MAXPDE + i] = 0;
}

// The end of segment k, just short of its break time so that the next
// segment starts from the model's initial-value functions at the break.
double segment_end(int k, const double* X)
{
    const auto& O = SOLVER_OPTIONS;
    const auto& S = PROBLEM_SIZES;
    if (k >= O.NBT) return O.NBP == 0 ? O.BT(O.NBT) : MEASUREMENT_TABLE.T(S.NTIME);
    const double bt = O.NBP == 0 ? O.BT(k) : X[S.NPAR - O.NBP + k - 1];
    // Short of it also for a negative break time.
    return bt - NUMERIC_CONSTANTS.TINY * std::fabs(bt);
}

double break_time(int k, const double* X)
{
    const auto& O = SOLVER_OPTIONS;
    return O.NBP == 0 ? O.BT(k) : X[PROBLEM_SIZES.NPAR - O.NBP + k - 1];
}

// A failure of the integration: at a point that a solver only tries, it
// abandons the evaluation (the solver then shortens its step); elsewhere
// the message and the stop.
[[noreturn]] void integrator_failed(int IDID)
{
    if (in_guarded_evaluation()) abandon_evaluation("integration failed");
    write_record(console_unit, Record().x(1).a("*** ERROR: Failure in ODE-solver, IDID=").i(IDID, 3));
    write_record(console_unit, "");
    close_unit(ERROR_UNIT);
    error_stop("Stop VELMOR (error in ODE-solver)");
}

void integrate(double& T, double end)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& st = INT;
    const int N = S.NODE;
    clear_integrator_options(st.IWORK, LIWORK_INTEGRATOR, st.WORK, LWORK_INTEGRATOR);
    // The integrators' rounding unit follows the tolerances only where they
    // stay above ten times it, which IMPRK5 demands of the relative one.
    const double tiny = NUMERIC_CONSTANTS.TINY;
    if (O.ODEE1 >= 10 * tiny && O.ODEE2 >= 10 * tiny && O.ODEE1 > 10 * tiny) st.WORK[SLOT_UROUND - 1] = tiny;
    int IDID = 0;
    switch (O.ODEP1) {
    case 1: {
        st.IWORK[SLOT_NDENSE - 1] = N;
        for (int i = 1; i <= N; ++i) EXPCON.ICONT[i] = i;
        EXPRK5(N, FCN, T, st.Y, end, &O.ODEE1, &O.ODEE2, 0, SOLOUT, 2, st.WORK, LWORK_INTEGRATOR, st.IWORK,
               LIWORK_INTEGRATOR, DENSE_STORE_REALS, DENSE_STORE_INTEGERS, IDID);
        break;
    }
    case 4: {
        double H = O.ODEE3;
        const int band = std::min(O.bandwidth, N);
        IMPRK5(N, FCN, T, st.Y, end, H, &O.ODEE1, &O.ODEE2, 0, JAC, 0, band, band, MAS, 1, 0, 0, SOLOUT, 1, st.WORK,
               LWORK_INTEGRATOR, st.IWORK, LIWORK_INTEGRATOR, DENSE_STORE_REALS, IDID);
        break;
    }
    case 7: {
        st.IWORK[SLOT_NDENSE - 1] = N;
        for (int i = 1; i <= N; ++i) TVDCON.ICONT[i] = i;
        TVDRK(N, FCN, T, st.Y, end, O.ODEE2, O.ODEE3, SOLOUT, 2, st.WORK, LWORK_INTEGRATOR, st.IWORK,
              LIWORK_INTEGRATOR, DENSE_STORE_REALS, DENSE_STORE_INTEGERS, IDID);
        break;
    }
    default: return; // no integrator of the system: the segment is not integrated
    }
    if (IDID < 0) integrator_failed(IDID);
}

} // namespace

void MODFUN(int, int, const double* X, double* F)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto& R = RUN_STATE;
    auto& st = INT;
    R.RESSQ = 0;
    for (int j = 1; j <= S.NPAR; ++j) PARAMETER_TABLE.current(j) = X[j - 1];
    const double T0 = R.T0;
    double T = T0;
    S.ITIME = 1;
    // At the start there is no state before: the initial-value functions of
    // the first segment see zeros, in every call. What the arrays held at the
    // last break of an earlier call would make the model's values depend on
    // the evaluations before (a difference quotient of two calls, on the
    // state at the break of the one before).
    clear_columns(st.U);
    clear_columns(st.UX);
    clear_columns(st.UXX);
    clear_columns(st.FLUX);
    clear_columns(st.FLUXX);
    for (int l = 0; l < S.NCPL; ++l) st.V[l] = 0;
    for (int k = 1;; ++k) {
        const double end = segment_end(k, X);
        // Initial values of the segment: at a break the model's initial-value
        // functions see the solution just before it.
        if (T > T0) {
            unpack_state(st.Y, st.U.data(), st.V);
            EVAUXX(T, st.U.data(), st.V, st.UX.data(), st.UXX.data(), st.FLUX.data(), st.FLUXX.data());
        }
        clear_columns(st.U0);
        frame(SEL_INITIAL, T, st.U, st.U0, st.UX, st.UXX, st.UT, st.V, st.V0, st.VT, st.FIT, st.G, st.DG, st.FLUX,
              st.FLUXX, st.DFLUX);
        if (S.NCPL > 0) {
            for (int l = 0; l < S.NCPL; ++l) st.V0[l] = 0;
            frame(SEL_COUPLED_INITIAL, T, st.U, st.U0, st.UX, st.UXX, st.UT, st.V, st.V0, st.VT, st.FIT, st.G,
                  st.DG, st.FLUX, st.FLUXX, st.DFLUX);
        }
        pack_state(st.U0.data(), st.V0, st.Y);
        if (S.NCONS > 0) consistent_initial_values(T, st.Y);
        // A break time at or before the current time ends no segment (break
        // times that are parameters may be moved anywhere by a solver).
        if (end > T) integrate(T, end);
        if (k >= O.NBT) break;
        const double bt = break_time(k, X);
        if (bt > T) T = bt;
        if (M.T(S.NTIME) <= T) break;
    }

    if (R.PLOTEVAL) return;
    int n = 0;
    for (int t = 1; t <= S.NTIME; ++t) {
        for (int m = 1; m <= S.NMEA; ++m) {
            const double w = M.W(m, t);
            if (!(w > 0)) continue;
            const double r = (MODEL_VALUES.FITVAL(m, t) - M.Y(m, t)) * w;
            ++n;
            F[n - 1] = r;
            R.RESVEC(n) = r;
            R.RESSQ += r * r;
        }
    }
}

void SOLOUT(int NSTEP, double, double X, const double*, int, int&)
{
    auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const auto& R = RUN_STATE;
    auto& o = OUT;
    if (NSTEP == 1) {
        o.TN = M.T(S.ITIME);
        return;
    }
    while (S.ITIME <= S.NTIME && o.TN <= X) {
        const double TN = o.TN;
        for (int k = 1; k <= S.NODE; ++k) o.YD[k - 1] = dense_output(k, TN);

        if (R.PLOTMODE == 1) {
            unpack_state(o.YD, o.U.data(), o.V);
            frame(SEL_BOUNDARY_VALUE, TN, o.U, o.U0, o.zero, o.zero, o.UT, o.V, o.V0, o.VT, o.FIT, o.G, o.DG,
                  o.zero, o.zero, o.DFLUX);
            for (int j = 1; j <= S.NDIS; ++j)
                for (int i = 1; i <= S.NPDE; ++i)
                    PLOT_STORE.UPLOT[IA(S.ITIME, j, i) - 1] = static_cast<float>(o.U.v[(j - 1) * MAXPDE + i - 1]);
            if (DISCRETIZATION_OPTIONS.integral_flag == 1 && R.grad_eval == 0) fill_integral_table(o.U.mat());
        }

        // Fitting values.
        unpack_state(o.YD, o.U.data(), o.V);
        EVAUXX(TN, o.U.data(), o.V, o.UX.data(), o.UXX.data(), o.FLUX.data(), o.FLUXX.data());
        for (int m = 0; m < S.NMEA; ++m) o.FIT[m] = 0;
        frame(SEL_FIT, TN, o.U, o.U0, o.UX, o.UXX, o.UT, o.V, o.V0, o.VT, o.FIT, o.G, o.DG, o.FLUX, o.FLUXX,
              o.DFLUX);
        for (int m = 1; m <= S.NMEA; ++m) MODEL_VALUES.FITVAL(m, S.ITIME) = o.FIT[m - 1];

        // Constraints of this time.
        if (S.NRES > 0 && !R.PLOTEVAL) {
            bool first = true;
            for (int r = 1; r <= S.NRES; ++r) {
                if (POINT_INDEX_TABLE.ITRES(r) != S.ITIME) continue;
                if (first) {
                    unpack_state(o.YD, o.U.data(), o.V);
                    EVAUXX(TN, o.U.data(), o.V, o.UX.data(), o.UXX.data(), o.FLUX.data(), o.FLUXX.data());
                    first = false;
                }
                S.ICRES = r;
                frame(SEL_CONSTRAINT, TN, o.U, o.U0, o.UX, o.UXX, o.UT, o.V, o.V0, o.VT, o.FIT, o.G, o.DG, o.FLUX,
                      o.FLUXX, o.DFLUX);
                MODEL_VALUES.GVAL(r) = o.G[r - 1];
            }
        }

        ++S.ITIME;
        if (S.ITIME > S.NTIME) return;
        o.TN = M.T(S.ITIME);
    }
}

double smallest_imprk5_tolerance() { return 10 * IMPRK5_ROUNDING_UNIT; }

} // namespace tarvona::velmor
