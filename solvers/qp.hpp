// Dense, strictly convex quadratic programming.
//
//   minimise ½ xᵀC x + Dᵀx
//   subject to A(j,·)x + B(j) = 0 (j ≤ ME), A(j,·)x + B(j) ≥ 0 (ME < j ≤ M), XL ≤ x ≤ XU.
//
// Arrays are 1-based in the formulas and stored column by column: A(j,i) is
// A[(j-1) + (i-1)*MDIM], C(i,j) is C[(i-1) + (j-1)*NDIM]. All scratch space is
// the caller's; the routines keep nothing between calls.
//
// Multiplier numbering (U): 1..M the general constraints, M+i the lower bound
// of x(i), M+N+i its upper bound. On success
//   C x + D = Σ U(j) A(j,·)ᵀ + Σ U(M+i) e_i − Σ U(M+N+i) e_i.
#pragma once

namespace tarvona {

// The interface of every quadratic-programming routine handed to the SQP
// solver and the data-fitting front ends. The caller fills M..IOUT, IPRINT,
// LWAR and LIWAR (and, for PRUL, IWAR(1) and IFAIL); the routine returns X, U
// and IFAIL, and after IFAIL = 4 a larger tolerance in WAR(1).
//   IFAIL: 0 solved; 1 iteration limit; 2 no progress (rounding); 3 division
//   by (nearly) zero; 4 tolerance too small, retry with WAR(1) as EPS;
//   5 work array too short; 6 wrong input; 100+k constraint k inconsistent.
using QPSLVE = void (*)(int M, int ME, int MDIM, int N, int NDIM, int MNN,
                        const double* C, const double* D, const double* A, const double* B,
                        const double* XL, const double* XU, double* X, double* U,
                        double EPS, int MODE, int IOUT, int& IFAIL, int IPRINT,
                        double* WAR, int LWAR, int* IWAR, int LIWAR);

// The general dense QP solver (MODE 1: C is the full matrix; MODE 0: C holds
// its upper Cholesky factor R, C = RᵀR). Needs
//   LWAR ≥ (3·NDIM·NDIM)/2 + 10·NDIM + M + MDIM + 1 and LIWAR ≥ N.
// On success IWAR(1..k) lists the k active constraints and WAR(MDIM+1..MDIM+k)
// their multipliers.
void ZELQ(int M, int ME, int MDIM, int N, int NDIM, int MNN,
          const double* C, const double* D, const double* A, const double* B,
          const double* XL, const double* XU, double* X, double* U,
          double EPS, int MODE, int IOUT, int& IFAIL, int IPRINT,
          double* WAR, int LWAR, int* IWAR, int LIWAR);

// The least-squares QP: the last L = IWAR(1) variables are residuals z_k,
// each defined by constraint row k (z_k = Σ_{i≤n} A(k,i) x_i + B(k)); PRUL
// eliminates them and solves the reduced problem in n = N − L variables.
// IFAIL = −1 on entry marks the SQP solver's extended subproblem, whose last
// variable is not a residual (the residuals are then N−L .. N−1).
// Needs LWAR > n² + n + n·m₁ + m₁ + 1 + max(n·L, (3n²)/2 + 2m + 10n + 1),
// with m = max(M − L, 0), m₁ = max(m, 1), and LIWAR ≥ n + 1.
void PRUL(int M, int ME, int MDIM, int N, int NDIM, int MNN,
          const double* C, const double* D, const double* A, const double* B,
          const double* XL, const double* XU, double* X, double* U,
          double EPS, int MODE, int IOUT, int& IFAIL, int IPRINT,
          double* WAR, int LWAR, int* IWAR, int LIWAR);

// The dual active-set core (Goldfarb–Idnani) behind ZELQ and PRUL:
//   minimise ½ xᵀC x + Dᵀx subject to A(j,·)x ≥ RHS(j) (= for j ≤ ME), XL ≤ x ≤ XU.
// LFACT true: C is the full symmetric matrix, shifted by DSHIFT·I when it is
// not safely positive definite (C itself is only read); false: the upper
// triangle of C is a Cholesky factor. Constraint k ≤ M is general, M+i the
// lower and M+N+i the upper bound of x(i).
//   ICODE: 0 solved; 1 more than ITMAX iterations; 2 no progress; 3 division
//   guard; 4 tolerance too small (RHS(1) = suggested tolerance); −k constraint
//   k inconsistent with the active set.
// On return IACTV(1..NACTV) are the active constraints and WK(1..NACTV) their
// multipliers. WK needs NDIM + NDIM² + NDIM(NDIM+3)/2 + 3·NDIM + M + N
// elements (not tested here: the callers test their own larger formulas).
void ZELQ02(int N, int M, int ME, int MDIM, int MPN, int NDIM, bool LFACT,
            const double* A, double* RHS, const double* D, const double* C,
            const double* XL, const double* XU, double* X, int& NACTV, int* IACTV,
            int ITMAX, double EPS, int& ICODE, double& DSHIFT, double* WK, int LWK);

// Length of the core's work array for NDIM, M and N.
constexpr int zelq02_work_length(int NDIM, int M, int N)
{
    return NDIM + NDIM * NDIM + NDIM * (NDIM + 3) / 2 + 3 * NDIM + M + N;
}

} // namespace tarvona
