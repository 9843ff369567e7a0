// LESKAR: constrained least squares through the SQP solver. Each fitting
// function gets a variable z_i of its own, tied to it by f_i(x) - z_i = 0, so
// that the objective ½ Σ z_i² is a plain quadratic and the quasi-Newton matrix
// only has to learn the curvature of the constraints; PRUL eliminates the z
// again in every subproblem.
#include "solvers/fitting.hpp"
#include "solvers/fitting_frame.hpp"
#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <cmath>

namespace tarvona {

namespace ff = fitting_frame;

namespace {

// Bounds of the added variables: free in practice.
constexpr double unbounded = 1e30;

// After a failure the solver may hand back an earlier, better iterate in X
// and G; the caller's F then holds the values of another point. Since
// G(i) = f_i - z_i at the returned point, the fitting values there follow
// from G and z. F is left alone when it already agrees with G.
void values_at_returned_point(int M, int L, int N, Vec<double> X, Vec<double> F, Vec<double> G)
{
    bool agrees = true;
    for (int i = 1; i <= L && agrees; ++i) agrees = F(i) - X(N + i) == G(i);
    for (int j = 1; j <= M && agrees; ++j) agrees = F(L + j) == G(L + j);
    if (agrees) return;
    for (int i = 1; i <= L; ++i) F(i) = G(i) + X(N + i);
    for (int j = 1; j <= M; ++j) F(L + j) = G(L + j);
}

void final_report(int M, int L, int N, int IOUT, int IFAIL, double RES, const double* X, const double* F,
                  const double* U, const int* KWA)
{
    ff::report_header(IOUT, "LESKAR");
    if (IFAIL > 0) {
        ff::report_error_line(IOUT, "*** ERROR (LESKAR):            IFAIL = ", IFAIL);
        write_record(IOUT, "");
    }
    ff::report_value_line(IOUT, "Sum of squared functions:      RES(X) =", RES);
    if (L <= 1000) ff::value_block(IOUT, "Function values:               F(X) =", F, L);
    ff::value_block(IOUT, "Solution:                      X =", X, N);
    if (M > 0) {
        ff::value_block(IOUT, "Constraint values:             G(X) =", F + L, M);
        ff::value_block(IOUT, "Multiplier values:             U =", U, M);
    }
    ff::report_counts(IOUT, KWA);
}

} // namespace

void LESKAR(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT)
{
    const int LMMAX = FJAC.ld;
    if (LNDIM < N + L || L < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "L", L);
    if (LNDIM == N + L || N < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "N", N);
    if (LMMAX < L + M || M < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "M", M);
    if (ME > M || ME > LMMAX || ME < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "ME", ME);
    if (LMNN2 < M + 3 * L + 2 * N + 2) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "LMNN2", LMNN2);
    // A NaN is no expected size either.
    if (!(RESSIZ > 0.0)) return ff::wrong_real_input(IOUT, IPRINT, IFAIL, 9, "RESSIZ", RESSIZ);

    // The nonlinear program: N + L variables (x, z), L + M constraints, and
    // one spare variable of the solver's own: P columns and rows.
    const int NV = N + L;
    const int MC = L + M;
    const int P = NV + 1;
    const long long own = static_cast<long long>(MC) + P + static_cast<long long>(P) * P + P;
    const ff::ArrayNeeds need{own + ff::sqp_work_length(NV, MC, LMMAX), NV + 28LL, 2LL * MC + 10, P};
    if (!ff::arrays_suffice(need, LWA, LKWA, LACT, FJAC.ncols, IOUT, IPRINT, IFAIL)) return;

    // WA: G (L + M), GRADF (P), HESS (P x P), D (P), then the solver's part.
    Vec<double> x(X, LNDIM), f(F, MC), u(U, LMNN2), xl(XL, LNDIM), xu(XU, LNDIM);
    Vec<double> g(WA, MC);
    Vec<double> gradf(WA + MC, P);
    Mat<double> hess(WA + MC + P, P, P);
    Vec<double> d(WA + MC + P + static_cast<long long>(P) * P, P);
    Vec<int> kwa(KWA, LKWA);
    Vec<bool> active(ACTIVE, LACT);

    for (int j = 1; j <= MC; ++j) active(j) = true;

    const bool fresh = IFAIL >= 0;
    if (fresh) {
        IFAIL = 0;
        kwa(1) = 1;
        kwa(2) = 1;
        double s = RESSIZ;
        if (M >= 1) {
            s = 0.0;
            for (int j = 1; j <= M; ++j) s += std::fabs(f(L + j));
        }
        const bool feasible = s <= std::sqrt(ACC);
        for (int k = 1; k <= LMNN2; ++k) u(k) = 0.0;
        for (int j = 1; j <= P; ++j)
            for (int i = 1; i <= P; ++i) hess(i, j) = 0.0;
        for (int i = 1; i <= NV; ++i) {
            hess(i, i) = i <= N ? RESSIZ : 1.0;
            d(i) = hess(i, i);
        }
        for (int i = 1; i <= L; ++i) {
            if (feasible) {
                // Start on the surface f - z = 0 with the multipliers that
                // make the Lagrangian stationary in z: z_i - (-u_i) = 0.
                x(N + i) = f(i);
                u(i) = -f(i);
            } else {
                x(N + i) = 0.0;
            }
            xl(N + i) = -unbounded;
            xu(N + i) = unbounded;
        }
        for (int j = N + 1; j <= NV; ++j)
            for (int i = 1; i <= MC; ++i) FJAC(i, j) = 0.0;
        for (int i = 1; i <= L; ++i) FJAC(i, N + i) = -1.0;
        for (int i = 1; i <= N; ++i) gradf(i) = 0.0;
    }
    if (fresh || IFAIL == -1) {
        double half_sum = 0.0;
        for (int i = 1; i <= L; ++i) half_sum += x(N + i) * x(N + i);
        RES = 0.5 * half_sum;
    }
    if (fresh || IFAIL == -2)
        for (int i = 1; i <= L; ++i) gradf(N + i) = x(N + i);

    double objective = RES;
    for (int i = 1; i <= L; ++i) g(i) = f(i) - x(N + i);
    for (int j = 1; j <= M; ++j) g(L + j) = f(L + j);
    // PRUL finds the number of residual variables in the first element of
    // its integer work array, which starts at the solver's KWA(22).
    kwa(24) = L;

    KRONAP(1, MC, L + ME, LMMAX, NV, P, LMNN2, X, &objective, g.ptr, gradf.ptr, FJAC.ptr, U, XL, XU, hess.ptr,
           d.ptr, ACC, ACCQP, 0.0, MAXFUN, MAXIT, MAXNM, RHOB, IPRINT, 1, IOUT, IFAIL, WA + own,
           static_cast<int>(LWA - own), KWA + 2, LKWA - 3, ACTIVE, LACT, true, PRUL);

    if (IFAIL < 0) return ff::relay_request(IFAIL, objective, RES, KWA);

    if (IFAIL > 0) values_at_returned_point(M, L, N, x, f, g);
    double sum = 0.0;
    for (int i = 1; i <= L; ++i) sum += f(i) * f(i);
    RES = sum;
    // The solver's multipliers: L + M constraints, N + L lower bounds, N + L
    // upper bounds. Keep those of the fit's constraints and of x.
    for (int j = 1; j <= M; ++j) u(j) = u(L + j);
    for (int k = 1; k <= N; ++k) u(M + k) = u(M + L + k);
    for (int k = 1; k <= N; ++k) u(M + N + k) = u(M + N + 2 * L + k);

    if (IPRINT != 0) final_report(M, L, N, IOUT, IFAIL, RES, X, F, U, KWA);
}

} // namespace tarvona
