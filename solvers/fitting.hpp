// Data fitting by reverse communication: least squares (LESKAR, and GOSTEX
// for many observations), the L1 norm (MORLA1) and the maximum norm
// (TEFRIN), each turned into a smooth nonlinear program for the SQP solver.
//
// The fit: L fitting functions f_i(x) and M constraints g_j(x) (the first ME
// equalities g = 0, the others g >= 0) of N parameters x with XL <= x <= XU.
// None of the front ends evaluates anything; the caller does, on request:
//   1. put the start point into X(1..N), evaluate F(1..L) = f, F(L+1..L+M) = g
//      and FJAC(1..L+M, 1..N) there, set IFAIL = 0 and call;
//   2. IFAIL = -1 on return: evaluate F at X(1..N) and call again;
//   3. IFAIL = -2 on return: evaluate FJAC at X(1..N) and call again;
//   4. any other negative IFAIL: call again without evaluating;
//   5. IFAIL = 0: finished; IFAIL > 0: failed (6 or 9 from the entry tests,
//      5 when a caller's array is too short for what the front end would
//      write, anything else from the SQP solver).
// Between the calls of one fit the caller changes nothing but what it was
// asked to evaluate: X, RES, U, WA, KWA, ACTIVE, the added bounds and the
// added columns of FJAC belong to the front end. All state lives there.
//
// Arrays are 1-based in the formulas and plain pointers to caller-owned
// storage with the lengths given by the integer arguments: X, XL, XU hold
// LNDIM values (the front ends put their added variables behind x), U holds
// LMNN2, WA LWA, KWA LKWA, ACTIVE LACT. FJAC is a matrix view: its leading
// dimension is the row dimension LMMAX (rows 1..L the gradients of f, rows
// L+1..L+M those of g) and its column count is the caller's declared number
// of columns, which each front end checks against what it reads and writes.
//
// Controls: ACC final accuracy, ACCQP accuracy of the subproblems, MAXFUN,
// MAXIT, MAXNM and RHOB as for KRONAP; IPRINT the print level (nonzero: also
// the error messages and the final report of the front end) on unit IOUT.
//
// On the final return KWA(1) and KWA(2) count the function and derivative
// evaluations (the start point counts once) and U(1..M) are the multipliers
// of the constraints, U(M+1..M+N) those of the lower and U(M+N+1..M+2N) those
// of the upper bounds of x.
#pragma once

#include "runtime/view.hpp"
#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"

namespace tarvona {

// Least squares: minimises ½ Σ f_i² with one added variable z_i = X(N+i) per
// fitting function and the equalities f_i - z_i = 0; the subproblems are
// solved by PRUL. RESSIZ > 0 is the expected size of the residuals (the
// parameter part of the initial quasi-Newton matrix). RES: ½ Σ z_i² during
// the run, the sum of squares Σ f_i² on the final return. FJAC needs N + L + 1
// columns (the front end writes columns N+1..N+L, the solver column N+L+1).
// Needs LNDIM >= N + L + 1, FJAC.ld >= L + M, LMNN2 >= M + 3L + 2N + 2,
// LKWA >= N + L + 28, LACT >= 2(L + M) + 10 and, with P = N + L + 1,
// LWA >= M + 3L + 2N + 2 + P² + kronap_lwa(1, L + M, N + L, FJAC.ld, w) where
// w is what PRUL needs. After a failure of the solver F(1..L+M) is rewritten
// to the values at the point returned in X, when that is not the point last
// evaluated.
void LESKAR(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT);

// L1 norm: minimises Σ |f_i| with u_i = X(N+i) >= 0, v_i = X(N+L+i) >= 0 and
// the inequalities f_i + u_i >= 0, v_i - f_i >= 0. RESSIZ >= 0 is the start
// value of every u_i and v_i; a negative RESSIZ starts them at max(0, -f_i)
// and max(0, f_i). Only IFAIL = 0 starts a fit; -1, -2 and -3 are the other
// values accepted. On the final return F(1..L+M) are recomputed from the
// solver's constraint values at X and RES = Σ |F(i)|.
// Needs LNDIM >= N + 2L + 1, FJAC.ld >= L + M, FJAC with N columns,
// LMNN2 >= M + 6L + 2N + 2, LKWA >= N + 2L + 27, LACT >= 2(M + 2L) + 10 and,
// with Q = LNDIM and M' = M + 2L, LWA >= M' + 2Q + M'Q + Q² +
// kronap_lwa(1, M', N + 2L, M', w) where w is what QP needs for NDIM = Q.
void MORLA1(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT, QPSLVE QP);

// Maximum norm: minimises t = X(N+1) subject to t + f_i >= 0 and t - f_i >= 0;
// RESSIZ is the start value of t. The subproblems are solved by ZELQ. On the
// final return RES = t and F(1..L+M) are recomputed from the solver's
// constraint values at X.
// Needs LNDIM >= N + 2, FJAC.ld >= L + M (and > M), FJAC with N columns,
// LMNN2 >= M + 2L + 2N + 4, LKWA >= N + 28, LACT >= 2(M + 2L) + 10 and, with
// R = N + 2 and M' = M + 2L, LWA >= M' + 2R + M'R + R² +
// kronap_lwa(1, M', N + 1, M', w) where w is what ZELQ needs for NDIM = R.
void TEFRIN(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT);

// Least squares for many observations: minimises ½ Σ f_i² directly, with the
// gradient Jᵀf formed from F and FJAC, so that the work space does not grow
// with L. RESSIZ is not used and is set to 0 on every call that passes the
// entry tests. RES = ½ Σ f_i² throughout; after a failure of the solver it is
// the solver's objective value at the point returned in X.
// Needs LNDIM >= N + 1, FJAC.ld >= L + M, FJAC with N columns,
// LMNN2 >= M + 2N + 2, LKWA >= N + 28, LACT >= 2M + 10 and, with S = N + 1,
// LWA >= 2N + 3 + (M + 1)S + S² + kronap_lwa(1, M, N, M + 1, w) where w is
// what QP needs for NDIM = S.
void GOSTEX(int M, int ME, int L, int N, int LNDIM, int LMNN2, double* X, double* F, double& RES, Mat<double> FJAC,
            double* U, double* XL, double* XU, double ACC, double ACCQP, double& RESSIZ, int MAXFUN, int MAXIT,
            int MAXNM, double RHOB, int IPRINT, int IOUT, int& IFAIL, double* WA, int LWA, int* KWA, int LKWA,
            bool* ACTIVE, int LACT, QPSLVE QP);

} // namespace tarvona
