#include "ristal/steady_state.hpp"

#include "fitting/estimation_steps.hpp"
#include "ristal/estimation.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/modfun.hpp"
#include "ristal/records.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"
#include "solvers/sqp.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

EquationSolverState EQUATION_SOLVER;

namespace {

constexpr double BIG_BOUND = 1e30; // the variables are free

// Model arrays of the equation routines.
struct EquationArrays {
    double Y[MAXODE];           // the state the equations are evaluated at
    double YT[MAXODE];          // right-hand sides
    double DYT[MAXODE * MAXODE]; // df/dY (leading dimension MAXODE)
    double Y0[MAXODE], FIT[MAXMEA], G[MAXRES];
};
EquationArrays EA;

// The state with the differential components at Y0SAVE and the algebraic
// ones at X.
void build_state(const double* X)
{
    const auto& S = PROBLEM_SIZES;
    const int nd = S.NODE - S.NALG;
    std::copy(MODEL_EVALUATION.Y0SAVE, MODEL_EVALUATION.Y0SAVE + nd, EA.Y);
    std::copy(X, X + S.NALG, EA.Y + nd);
}

void model_call(int iflag)
{
    const auto& S = PROBLEM_SIZES;
    const auto& ev = MODEL_EVALUATION;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, RUN_STATE.XCUR, EA.Y, ev.TCUR, ev.C,
           EA.YT, EA.Y0, EA.FIT, EA.G, EA.DYT, nullptr, nullptr, nullptr, iflag);
}

} // namespace

void NLFEQ(int, int, int, int, double& F, double* G, const double* X, const bool*)
{
    const auto& S = PROBLEM_SIZES;
    const int nd = S.NODE - S.NALG;
    build_state(X);
    ++PROBLEM_SIZES.NRHS;
    model_call(1);
    for (int k = 1; k <= S.NALG; ++k) G[k - 1] = EA.YT[nd + k - 1];
    F = 0;
}

void NLGEQ(int, int, int MDIM, int, double, const double* G, double* GRADF, double* JACG, const double* X,
           const bool*, double*)
{
    const auto& S = PROBLEM_SIZES;
    const int nalg = S.NALG, nd = S.NODE - S.NALG;
    const Mat<double> J(JACG, MDIM, nalg + 1);
    build_state(X);
    ++PROBLEM_SIZES.NJAC;
    if (SOLVER_OPTIONS.ode_param1 == 0) {
        // With the model's own parameter gradients (gradient mode -1) the
        // difference step is the rounding unit, which would leave these
        // quotients without a significant digit: they then take its root.
        const double step = SOLVER_OPTIONS.grad_mode < 1 ? std::sqrt(RUN_STATE.EPS) : ESTIMATION.FDSTEP;
        for (int j = 1; j <= nalg; ++j) {
            double& y = EA.Y[nd + j - 1];
            const double h = variable_step(y, step);
            y = y + h;
            model_call(1);
            const double rh = 1 / h;
            for (int i = 1; i <= nalg; ++i) J(i, j) = (EA.YT[nd + i - 1] - G[i - 1]) * rh;
            y = y - h; // (y + h) - h: taken off again by subtraction
        }
    } else {
        model_call(9);
        const Mat<double> D(EA.DYT, MAXODE, S.NODE);
        for (int j = 1; j <= nalg; ++j)
            for (int i = 1; i <= nalg; ++i) J(i, j) = D(nd + i, nd + j);
    }
    if (EQUATION_SOLVER.dummy) {
        GRADF[1] = 0;
        J(1, 2) = 0;
    }
    std::fill(GRADF, GRADF + nalg, 0.0);
}

void EQUSLV(int N, const double* X0, double* X, double* F, int& IFAIL, double* WA, int LWA3, int* KWA, int LKWA,
            bool* ACTIVE, int LACT)
{
    const auto& O = SOLVER_OPTIONS;
    const int D = N + 2;
    // Sections of WA (1-based positions), the last one KRONAP's own.
    const long long dd = static_cast<long long>(D) * D;
    const long long pX = 1, pG = N + 3, pGRADF = 2LL * N + 5, pJACG = 3LL * N + 7, pU = 3LL * N + 7 + dd,
                    pXL = 6LL * N + 15 + dd, pXU = 7LL * N + 17 + dd, pHESS = 8LL * N + 19 + dd,
                    pDIAG = 8LL * N + 19 + 2 * dd, pW = 9LL * N + 21 + 2 * dd, pS = 10LL * N + 23 + 2 * dd;
    const long long LWK = 2 * dd + 42LL * D + 200;
    IFAIL = 0;
    if (N < 1) return;
    if (pS + LWK > LWA3) error_stop("Stop RISTAL (LWA3 too small)");
    auto at = [&](long long p) { return WA + (p - 1); };
    double* XV = at(pX);
    double* G = at(pG);
    double* GRADF = at(pGRADF);
    double* JACG = at(pJACG);
    double* U = at(pU);
    double* XL = at(pXL);
    double* XU = at(pXU);

    for (int k = 1; k <= N; ++k) {
        XV[k - 1] = X0[k - 1];
        XL[k - 1] = -BIG_BOUND;
        XU[k - 1] = BIG_BOUND;
    }
    int NV, MNN2;
    if (N == 1) {
        // KRONAP needs more variables than one: a second, inert one.
        XV[1] = 0;
        XL[1] = -BIG_BOUND;
        XU[1] = BIG_BOUND;
        EQUATION_SOLVER.dummy = true;
        NV = 2;
        MNN2 = 3 * N + 4;
    } else {
        EQUATION_SOLVER.dummy = false;
        NV = N;
        MNN2 = 3 * N + 2;
    }
    // A negative print level means no output, as for the other solver calls.
    const int iprint = std::max(O.cons_print, 0);
    double fobj = 0;
    IFAIL = 0;
    NLFEQ(N, N, D, NV, fobj, G, XV, ACTIVE);
    NLGEQ(N, N, D, NV, fobj, G, GRADF, JACG, XV, ACTIVE, at(pW));
    for (;;) {
        KRONAP(1, N, N, D, NV, D, MNN2, XV, &fobj, G, GRADF, JACG, U, XL, XU, at(pHESS), at(pDIAG), O.TOLC, 1e-12,
               0.1, 30, O.cons_maxit, 30, 1000, iprint, 7, PROBLEM_SIZES.history_unit, IFAIL, at(pS),
               static_cast<int>(LWK), KWA, LKWA, ACTIVE, LACT, true, ZELQ);
        if (IFAIL >= 0) break;
        if (IFAIL == -1) NLFEQ(N, N, D, NV, fobj, G, XV, ACTIVE);
        else if (IFAIL == -2) NLGEQ(N, N, D, NV, fobj, G, GRADF, JACG, XV, ACTIVE, at(pW));
    }
    for (int k = 1; k <= N; ++k) {
        X[k - 1] = XV[k - 1];
        F[k - 1] = G[k - 1];
    }
}

void steady_state(const double* Y0, double* Y, double* F, double* WA, int LWA3, int* KWA, int LKWA, bool* ACTIVE,
                  int LACT)
{
    const int n = PROBLEM_SIZES.NALG;
    int ifail = 0;
    EQUSLV(n, Y0, Y, F, ifail, WA, LWA3, KWA, LKWA, ACTIVE, LACT);
    double r = 0;
    for (int k = 0; k < n; ++k) r = std::max(r, std::fabs(F[k]));
    // The solver's own test of success is this bound on the residuals; a
    // NaN residual fails it too. (A tolerance that is not positive is
    // refused by the solver; its root is not taken.)
    const double tolc = SOLVER_OPTIONS.TOLC;
    if (!(r <= (tolc > 0 ? std::sqrt(tolc) : 0.0))) {
        // At a point that a solver only tries, the solver shortens its step.
        if (in_guarded_evaluation()) abandon_evaluation("no steady state");
        write_record(PROBLEM_SIZES.history_unit, " *** ERROR: Steady state could not be computed!");
        write_record(PROBLEM_SIZES.history_unit, "");
        error_stop("Stop RISTAL (error when computing steady state)");
    }
    // Accepted at its start guess, the state does not follow the parameters.
    if (std::equal(Y, Y + n, Y0)) note_accepted_states(Y, F);
}

void note_accepted_states(const double* Y, const double* G)
{
    const auto& S = PROBLEM_SIZES;
    const int nd = S.NODE - S.NALG;
    double r = 0;
    for (int k = 0; k < S.NALG; ++k) r = std::max(r, std::fabs(G[k]));
    if (!(r > SOLVER_OPTIONS.TOLC)) return;
    // How far the equations move over the states' own size: from the
    // states to 0 (a model that cannot be evaluated there says nothing).
    std::copy(Y, Y + nd, EA.Y);
    std::fill(EA.Y + nd, EA.Y + S.NODE, 0.0);
    ConsoleHold console;
    if (!guarded_evaluation([] { model_call(1); })) {
        console.discard();
        return;
    }
    // Only where states of 0 pass the test as well are the states not
    // resolved by it at their own size.
    const double tolc = SOLVER_OPTIONS.TOLC;
    double change = 0, at_zero = 0;
    for (int k = 0; k < S.NALG; ++k) {
        change = std::max(change, std::fabs(EA.YT[nd + k] - G[k]));
        at_zero = std::max(at_zero, std::fabs(EA.YT[nd + k]));
    }
    if (!(at_zero <= std::sqrt(tolc))) return;
    const double share = r < change ? r / change : 1.0;
    EQUATION_SOLVER.unresolved = std::max(EQUATION_SOLVER.unresolved, share);
}

} // namespace tarvona
