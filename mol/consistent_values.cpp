#include "mol/consistent_values.hpp"

#include "fitting/estimation_steps.hpp"
#include "mol/pde_records.hpp"
#include "mol/run_stops.hpp"
#include "mol/semi_discrete.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "solvers/sqp.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::velmor {

namespace {

// KRONAP takes at most this many unknowns and fewer than its leading dimension.
constexpr int NDIM = MAXAEQ;
constexpr int LWA = 521200, LKWA = 8155, LACT = 8015;
constexpr int MNN2_MAX = 3 * NDIM + 2;
constexpr double FREE = 1e30; // the unknowns have no bounds

struct ConsistencyStore {
    double XA[NDIM], XL[NDIM], XU[NDIM];
    double G[NDIM], GRADF[NDIM], U[MNN2_MAX + 8];
    double JACG[NDIM * NDIM], HESS[NDIM * NDIM], D[NDIM];
    double WA[LWA];
    int KWA[LKWA];
    bool ACTIVE[LACT];
    double YS[MAXODE], YW[MAXODE], YD[MAXODE], YD1[MAXODE];
};
ConsistencyStore C;

int row(int i) { return RUN_STATE.CONSISTENCY_ROWS(i); }

// The state with the unknowns XA at the consistency rows, the rest as saved.
void build_state(int n)
{
    std::copy(C.YS, C.YS + PROBLEM_SIZES.NODE, C.YW);
    for (int i = 1; i <= n; ++i) C.YW[row(i) - 1] = C.XA[i - 1];
}

void equations(double T, int n, double& F)
{
    build_state(n);
    RIHA1(T, C.YW, C.YD);
    for (int i = 1; i <= n; ++i) C.G[i - 1] = C.YD[row(i) - 1];
    F = 0;
}

void jacobian(double T, int n, int N)
{
    const double epsfun = NUMERIC_CONSTANTS.EPSFUN;
    const Mat<double> J(C.JACG, NDIM, NDIM);
    build_state(n);
    RIHA1(T, C.YW, C.YD);
    for (int j = 1; j <= n; ++j) {
        double& y = C.YW[row(j) - 1];
        const double saved = y;
        const double d = variable_step(y, epsfun);
        y = saved + d;
        RIHA1(T, C.YW, C.YD1);
        for (int i = 1; i <= n; ++i) J(i, j) = (C.YD1[row(i) - 1] - C.YD[row(i) - 1]) / d;
        y = saved;
    }
    if (N > n) J(1, 2) = 0;
    std::fill(C.GRADF, C.GRADF + N, 0.0);
}

// The largest magnitude of v(index(1..n)); NaN when any entry is NaN.
double largest(const double* v, int n, auto index)
{
    double r = 0;
    for (int i = 1; i <= n; ++i) {
        const double a = std::fabs(v[index(i) - 1]);
        if (std::isnan(a)) return a;
        r = std::max(r, a);
    }
    return r;
}

} // namespace

void consistent_initial_values(double T, double* Y)
{
    const auto& O = SOLVER_OPTIONS;
    const int n = PROBLEM_SIZES.NCONS;
    const int node = PROBLEM_SIZES.NODE;
    const double tolerance = std::sqrt(std::max(O.cons_acc, 0.0));

    std::copy(Y, Y + node, C.YS);
    RIHA1(T, Y, C.YD);
    const double r0 = largest(C.YD, n, row);
    for (int i = 1; i <= n; ++i) C.XA[i - 1] = Y[row(i) - 1];
    if (r0 <= tolerance) return;

    int N = n;
    for (int i = 0; i < n; ++i) {
        C.XL[i] = -FREE;
        C.XU[i] = FREE;
    }
    if (n == 1) {
        // KRONAP needs more than one variable: a second one that nothing depends on.
        N = 2;
        C.XA[1] = 0;
        C.XL[1] = -FREE;
        C.XU[1] = FREE;
    }
    const int M = n, MNN2 = M + 2 * N + 2;
    double F = 0;
    int IFAIL = 0;
    equations(T, n, F);
    jacobian(T, n, N);
    for (;;) {
        KRONAP(1, M, M, NDIM, N, NDIM, MNN2, C.XA, &F, C.G, C.GRADF, C.JACG, C.U, C.XL, C.XU, C.HESS, C.D, O.cons_acc,
               1e-12, 0.0, 30, O.cons_maxit, 30, 0.1, O.cons_print, 0, HISTORY_UNIT, IFAIL, C.WA, LWA, C.KWA, LKWA,
               C.ACTIVE, LACT, true, ZELQ);
        if (IFAIL == -1) equations(T, n, F);
        else if (IFAIL == -2) jacobian(T, n, N);
        else break;
    }
    for (int i = 1; i <= n; ++i) Y[row(i) - 1] = C.XA[i - 1];
    // Whatever KRONAP reported, the residual of the last evaluation decides.
    const double r = largest(C.G, n, [](int i) { return i; });
    if (!(r <= tolerance)) {
        // That no consistent values were found depends on the point (a
        // solver's trial point is then given up); that the solver cannot
        // take so many unknowns does not.
        if (N < NDIM && in_guarded_evaluation()) abandon_evaluation("no consistent initial values");
        history_stop(Record().x(1).a("*** ERROR: Consistent initial values could ").a("not be computed!"),
                     STOP_CONSISTENCY, false);
    }
}

} // namespace tarvona::velmor
