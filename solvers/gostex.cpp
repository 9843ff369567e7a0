// GOSTEX: least squares for many observations. The SQP solver sees ½ Σ f_i²
// and its gradient Jᵀf directly, so neither its work space nor its
// subproblems grow with the number of observations.
#include "solvers/fitting.hpp"
#include "solvers/fitting_frame.hpp"
#include "solvers/sqp.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

namespace tarvona {

namespace ff = fitting_frame;

namespace {

double half_sum_of_squares(Vec<double> f, int L)
{
    double sum = 0.0;
    for (int i = 1; i <= L; ++i) sum += f(i) * f(i);
    return 0.5 * sum;
}

void final_report(int M, int L, int N, int IOUT, int IFAIL, double RES, const double* X, const double* F,
                  const double* U, const int* KWA)
{
    ff::report_header(IOUT, "GOSTEX");
    if (IFAIL > 0) ff::report_error_line(IOUT, "*** ERROR (GOSTEX):            IFAIL  = ", IFAIL);
    write_record(IOUT, Record().x(8).a("Number of observations:        L      = ").i(L, 6));
    ff::report_value_line(IOUT, "Residual:                      RES(X) =", RES);
    ff::value_block(IOUT, "Approximation of solution:     X =", X, N);
    ff::value_block(IOUT, "Approximation of multipliers:  U =", U, M + 2 * N);
    if (M > 0) ff::value_block(IOUT, "Constraint values:             G(X) =", F + L, M);
    ff::report_counts(IOUT, KWA);
}

} // namespace

void GOSTEX(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double& RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT, QPSLVE QP)
{
    const int LMMAX = FJAC.ld;
    if (LMMAX < M + L || L < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "L", L);
    if (N >= LNDIM || N < 1) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "N", N);
    if (M < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "M", M);
    if (ME > M || ME < 0) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "ME", ME);
    if (LMNN2 < M + 2 * N + 2) return ff::wrong_input(IOUT, IPRINT, IFAIL, 6, "MNN2", LMNN2);

    // The nonlinear program is the fit itself: N variables in rows of S, the
    // M constraints in place behind the fitting values in F.
    const int S = N + 1;
    const int MDIM = M + 1;
    const long long jacg_size = static_cast<long long>(MDIM) * S;
    const long long own = 2LL * N + 3 + jacg_size + static_cast<long long>(S) * S;
    const ff::ArrayNeeds need{own + ff::sqp_work_length(N, M, MDIM), N + 28LL, 2LL * M + 10, N};
    if (!ff::arrays_suffice(need, LWA, LKWA, LACT, FJAC.ncols, IOUT, IPRINT, IFAIL)) return;

    RESSIZ = 0.0;

    // WA: GRADF (S), JACG ((M + 1) x S), one unused element, HESS (S x S),
    // D (S), the solver's part.
    Vec<double> f(F, L + M);
    Vec<double> gradf(WA, S);
    Mat<double> jacg(WA + S, MDIM, S);
    double* hess = WA + N + jacg_size + 2;
    double* d = hess + static_cast<long long>(S) * S;
    Vec<int> kwa(KWA, LKWA);
    Vec<bool> active(ACTIVE, LACT);

    for (int j = 1; j <= M; ++j) active(j) = true;

    const bool fresh = IFAIL >= 0;
    if (fresh) {
        IFAIL = 0;
        kwa(1) = 1;
        kwa(2) = 1;
    }
    if (fresh || IFAIL == -1) RES = half_sum_of_squares(f, L);
    if (fresh || IFAIL == -2) {
        for (int k = 1; k <= N; ++k) {
            double jtf = 0.0;
            for (int i = 1; i <= L; ++i) jtf += FJAC(i, k) * f(i);
            gradf(k) = jtf;
            for (int j = 1; j <= M; ++j) jacg(j, k) = FJAC(L + j, k);
        }
    }

    double objective = RES;
    KRONAP(1, M, ME, MDIM, N, S, LMNN2, X, &objective, F + L, gradf.ptr, jacg.ptr, U, XL, XU, hess, d, ACC, ACCQP,
           0.0, MAXFUN, MAXIT, MAXNM, RHOB, IPRINT, 0, IOUT, IFAIL, WA + own, static_cast<int>(LWA - own), KWA + 2,
           LKWA - 3, ACTIVE, LACT, true, QP);

    if (IFAIL < 0) return ff::relay_request(IFAIL, objective, RES, KWA);

    // After a failure the solver may return an earlier, better iterate whose
    // fitting values the caller no longer has; its objective value is the
    // half sum of squares there.
    RES = IFAIL > 0 ? objective : half_sum_of_squares(f, L);

    if (IPRINT != 0) final_report(M, L, N, IOUT, IFAIL, RES, X, F, U, KWA);
}

} // namespace tarvona
