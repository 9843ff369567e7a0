// MORLA1: data fitting in the L1 norm through the SQP solver. Splitting each
// fitting value into a negative and a positive part, f_i = v_i - u_i with
// u_i, v_i >= 0, turns Σ |f_i| into the linear objective Σ (u_i + v_i) under
// the smooth inequalities f_i + u_i >= 0 and v_i - f_i >= 0.
#include "solvers/fitting.hpp"
#include "solvers/fitting_frame.hpp"
#include "solvers/sqp.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace ff = fitting_frame;

namespace {

constexpr double unbounded = 1e30;

void final_report(int M, int L, int N, int IOUT, int IFAIL, const double* X, const double* F, const double* U,
                  const int* KWA)
{
    ff::report_header(IOUT, "MORLA1");
    if (IFAIL > 0) ff::report_error_line(IOUT, "*** ERROR (MORLA1):             IFAIL = ", IFAIL);
    if (L <= 500) ff::value_block(IOUT, "Function values:               F(X) =", F, L);
    ff::value_block(IOUT, "Solution:                      X =", X, N);
    if (M <= 500) {
        ff::value_block(IOUT, "Multiplier values:             U =", U, M + 2 * N);
        if (M > 0) ff::value_block(IOUT, "Constraint values:             G(X) =", F + L, M);
    }
    ff::report_counts(IOUT, KWA);
}

} // namespace

void MORLA1(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT, QPSLVE QP)
{
    const int LMMAX = FJAC.ld;
    if (L < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "L", L);
    if (LNDIM <= N + 2 * L || N < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "N", N);
    if (LMMAX < L + M || M < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "M", M);
    if (ME > M || LMMAX < L + ME || ME < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "ME", ME);
    if (LMNN2 < M + 6 * L + 2 * N + 2) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "LLMNN2", LMNN2);
    // -10 answers a request for values at a trial point that the caller
    // could not evaluate; KRONAP then shortens the step. It is an answer only
    // while a fit runs (KWA(1), the count of function evaluations, is set
    // to 1 by a fresh start).
    const bool trial_not_evaluable = IFAIL == -10 && LKWA >= 1 && KWA[0] >= 1;
    if ((IFAIL < -3 && !trial_not_evaluable) || IFAIL > 0)
        return ff::wrong_input(IOUT, IPRINT, IFAIL, 9, "IFAIL", IFAIL);

    // The nonlinear program: N + 2L variables (x, u, v) in rows of LNDIM,
    // the fit's M constraints followed by the 2L split inequalities.
    const int Q = LNDIM;
    const int MP = M + 2 * L;
    const int NV = N + 2 * L;
    const long long jacg_size = static_cast<long long>(MP) * Q;
    const long long own = MP + 2LL * Q + jacg_size + static_cast<long long>(Q) * Q;
    const ff::ArrayNeeds need{own + ff::sqp_work_length(NV, MP, MP), NV + 27LL, 2LL * MP + 10, N};
    if (!ff::arrays_suffice(need, LWA, LKWA, LACT, FJAC.ncols, IOUT, IPRINT, IFAIL)) return;

    // WA: G (M'), GRADF (Q), JACG (M' x Q), HESS (Q x Q), D (Q), the solver's part.
    Vec<double> x(X, LNDIM), f(F, L + M), u(U, LMNN2), xl(XL, LNDIM), xu(XU, LNDIM);
    Vec<double> g(WA, MP);
    Vec<double> gradf(WA + MP, Q);
    Mat<double> jacg(WA + MP + Q, std::max(MP, 1), Q);
    double* hess = WA + MP + Q + jacg_size;
    double* d = hess + static_cast<long long>(Q) * Q;
    Vec<int> kwa(KWA, LKWA);

    const bool fresh = IFAIL == 0;
    if (fresh) {
        kwa(1) = 1;
        kwa(2) = 1;
        for (int i = 1; i <= N; ++i) gradf(i) = 0.0;
        for (int i = 1; i <= L; ++i) {
            if (RESSIZ >= 0.0) {
                x(N + i) = RESSIZ;
                x(N + L + i) = RESSIZ;
            } else {
                x(N + i) = std::max(0.0, -f(i));
                x(N + L + i) = std::max(0.0, f(i));
            }
            xl(N + i) = 0.0;
            xl(N + L + i) = 0.0;
            xu(N + i) = unbounded;
            xu(N + L + i) = unbounded;
            gradf(N + i) = 1.0;
            gradf(N + L + i) = 1.0;
        }
        for (int j = 1; j <= Q; ++j)
            for (int i = 1; i <= MP; ++i) jacg(i, j) = 0.0;
    }
    if (fresh || IFAIL == -1) {
        double sum = 0.0;
        for (int i = 1; i <= L; ++i) sum += x(N + i) + x(N + L + i);
        RES = sum;
        for (int j = 1; j <= M; ++j) g(j) = f(L + j);
        for (int i = 1; i <= L; ++i) {
            g(M + i) = f(i) + x(N + i);
            g(M + L + i) = x(N + L + i) - f(i);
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
        for (int i = 1; i <= L; ++i) {
            jacg(M + i, N + i) = 1.0;
            jacg(M + L + i, N + L + i) = 1.0;
        }
    }

    double objective = RES;
    KRONAP(1, MP, ME, MP, NV, Q, LMNN2, X, &objective, g.ptr, gradf.ptr, jacg.ptr, U, XL, XU, hess, d, ACC,
           ACCQP, 0.0, MAXFUN, MAXIT, MAXNM, RHOB, IPRINT, 0, IOUT, IFAIL, WA + own, static_cast<int>(LWA - own),
           KWA + 2, LKWA - 2, ACTIVE, LACT, true, QP);

    if (IFAIL < 0) return ff::relay_request(IFAIL, objective, RES, KWA);

    // The fitting values at the returned point, from the solver's constraint
    // values there: f_i = (f_i + u_i) - u_i.
    double sum = 0.0;
    for (int i = 1; i <= L; ++i) {
        f(i) = g(M + i) - x(N + i);
        sum += std::fabs(f(i));
    }
    RES = sum;
    for (int j = 1; j <= M; ++j) f(L + j) = g(j);
    // The solver's order: M' constraints, N + 2L lower bounds, N + 2L upper
    // bounds; the fit's constraints are first and stay.
    for (int k = 1; k <= N; ++k) u(M + k) = u(MP + k);
    for (int k = 1; k <= N; ++k) u(M + N + k) = u(M + N + 4 * L + k);

    if (IPRINT != 0) final_report(M, L, N, IOUT, IFAIL, X, F, U, KWA);
}

} // namespace tarvona
