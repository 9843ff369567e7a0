// TEFRIN: data fitting in the maximum norm through the SQP solver. One bound
// variable t with t + f_i >= 0 and t - f_i >= 0 turns max |f_i| into the
// linear objective t under smooth constraints.
#include "solvers/fitting.hpp"
#include "solvers/fitting_frame.hpp"
#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"

namespace tarvona {

namespace ff = fitting_frame;

namespace {

constexpr double unbounded = 1e30;

void final_report(int M, int L, int N, int IOUT, int IFAIL, double RES, const double* X, const double* F,
                  const double* U, const int* KWA)
{
    ff::report_header(IOUT, "TEFRIN");
    if (IFAIL > 0) ff::report_error_line(IOUT, "*** ERROR (TEFRIN):            IFAIL = ", IFAIL);
    ff::report_value_line(IOUT, "Maximum function value:        RES   =", RES);
    if (L <= 500) ff::value_block(IOUT, "Function values:               F(X) =", F, L);
    ff::value_block(IOUT, "Solution:                      X =", X, N);
    if (M <= 500) {
        ff::value_block(IOUT, "Multiplier values:             U =", U, M + 2 * N);
        if (M > 0) ff::value_block(IOUT, "Constraint values:             G(X) =", F + L, M);
    }
    ff::report_counts(IOUT, KWA);
}

} // namespace

void TEFRIN(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT)
{
    const int LMMAX = FJAC.ld;
    if (L < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "L", L);
    if (LNDIM <= N + 1 || N < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "N", N);
    if (M >= LMMAX || M < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "M", M);
    if (ME > M || ME > LMMAX || ME < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "ME", ME);
    if (LMNN2 < M + 2 * L + 2 * N + 4) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "LMNN2", LMNN2);
    if (LMMAX < L + M) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "LMMAX", LMMAX);

    // The nonlinear program: N + 1 variables (x, t) in rows of R = N + 2, the
    // fit's M constraints followed by the 2L bounds on the fitting values.
    const int R = N + 2;
    const int MP = M + 2 * L;
    const int NV = N + 1;
    const long long jacg_size = static_cast<long long>(MP) * R;
    const long long own = MP + 2LL * R + jacg_size + static_cast<long long>(R) * R;
    const ff::ArrayNeeds need{own + ff::sqp_work_length(NV, MP, MP), NV + 27LL, 2LL * MP + 10, N};
    if (!ff::arrays_suffice(need, LWA, LKWA, LACT, FJAC.ncols, IOUT, IPRINT, IFAIL)) return;

    // WA: G (M'), GRADF (R), JACG (M' x R), HESS (R x R), D (R), the solver's part.
    Vec<double> x(X, LNDIM), f(F, L + M), u(U, LMNN2), xl(XL, LNDIM), xu(XU, LNDIM);
    Vec<double> g(WA, MP);
    Vec<double> gradf(WA + MP, R);
    Mat<double> jacg(WA + MP + R, MP, R);
    double* hess = WA + MP + R + jacg_size;
    double* d = hess + static_cast<long long>(R) * R;
    Vec<int> kwa(KWA, LKWA);

    const bool fresh = IFAIL >= 0;
    if (fresh) {
        IFAIL = 0;
        kwa(1) = 1;
        kwa(2) = 1;
        x(N + 1) = RESSIZ;
        xl(N + 1) = -unbounded;
        xu(N + 1) = unbounded;
        for (int i = 1; i <= N; ++i) gradf(i) = 0.0;
        gradf(N + 1) = 1.0;
    }
    if (fresh || IFAIL == -1) {
        const double t = x(N + 1);
        RES = t;
        for (int j = 1; j <= M; ++j) g(j) = f(L + j);
        for (int i = 1; i <= L; ++i) {
            g(M + i) = t + f(i);
            g(M + L + i) = t - f(i);
        }
    }
    if (fresh || IFAIL == -2) {
        for (int k = 1; k <= N; ++k) {
            for (int j = 1; j <= M; ++j) jacg(j, k) = FJAC(L + j, k);
            for (int i = 1; i <= L; ++i) {
                jacg(M + i, k) = FJAC(i, k);
                jacg(M + L + i, k) = -FJAC(i, k);
            }
        }
        for (int j = 1; j <= M; ++j) jacg(j, N + 1) = 0.0;
        for (int i = 1; i <= 2 * L; ++i) jacg(M + i, N + 1) = 1.0;
    }

    double objective = RES;
    KRONAP(1, MP, ME, MP, NV, R, LMNN2, X, &objective, g.ptr, gradf.ptr, jacg.ptr, U, XL, XU, hess, d, ACC, ACCQP,
           0.0, MAXFUN, MAXIT, MAXNM, RHOB, IPRINT, 0, IOUT, IFAIL, WA + own, static_cast<int>(LWA - own), KWA + 2,
           LKWA - 2, ACTIVE, LACT, true, ZELQ);

    if (IFAIL < 0) return ff::relay_request(IFAIL, objective, RES, KWA);

    // The fitting values at the returned point, from the solver's constraint
    // values there: f_i = (t + f_i) - t.
    const double t = x(N + 1);
    RES = t;
    for (int i = 1; i <= L; ++i) f(i) = g(M + i) - t;
    for (int j = 1; j <= M; ++j) f(L + j) = g(j);
    // The solver's order: M' constraints, N + 1 lower bounds, N + 1 upper
    // bounds; the fit's constraints are first and stay.
    for (int k = 1; k <= N; ++k) u(M + k) = u(MP + k);
    for (int k = 1; k <= N; ++k) u(M + N + k) = u(MP + N + 1 + k);

    if (IPRINT != 0) final_report(M, L, N, IOUT, IFAIL, RES, X, F, U, KWA);
}

} // namespace tarvona
