// The SQP solver KRONAP: minimise f(x) subject to g_j(x) = 0 (j ≤ ME),
// g_j(x) ≥ 0 (ME < j ≤ M) and XL ≤ x ≤ XU, by reverse communication.
//
// The caller evaluates, KRONAP decides: IFAIL = 0 starts a run (F(1), G(·,1),
// GRADF and JACG evaluated at the start point X(·,1)); a return with −1 asks
// for F(j) and G(·,j) at the NP points X(·,j), a return with −2 for GRADF and
// JACG at X(·,1); the caller answers by calling again with the same IFAIL
// (or −10 when, with NP = 1, the point cannot be evaluated). A return with
// 0 is the solution, a positive IFAIL an error. All state between calls
// lives in WA, KWA and ACTIVE (and the problem arrays), so the caller must
// not touch them during a run.
//
// Arrays are 1-based in the formulas and column-major: X is NDIM × NP, G is
// MDIM × NP, JACG is MDIM × NDIM, HESS is NDIM × NDIM. NDIM ≥ N + 1: row and
// column N + 1 belong to the solver's additional variable.
// Lengths: LWA ≥ 6M + 23N + 68 + NP(N + M + 1) plus the QP routine's share
// (QP work array of LWA − that − MDIM − 50 elements), LKWA ≥ N + 25,
// LACT ≥ 2M + 10, MNN2 ≥ M + 2N + 2.
#pragma once

#include "solvers/qp.hpp"

namespace tarvona {

void KRONAP(int NP, int M, int ME, int MDIM, int N, int NDIM, int MNN2,
            double* X, double* F, double* G, double* GRADF, double* JACG, double* U,
            const double* XL, const double* XU, double* HESS, double* D,
            double ACC, double ACCQP, double STPMIN, int MAXFUN, int MAXIT, int MAXNM,
            double RHOB, int IPRINT, int MODE, int IOUT, int& IFAIL,
            double* WA, int LWA, int* KWA, int LKWA, bool* ACTIVE, int LACT,
            bool LFULL, QPSLVE qpslve);

// Smallest LWA that KRONAP accepts (the QP routine needs more behind it).
constexpr int kronap_min_lwa(int NP, int M, int N) { return 6 * M + 23 * N + 68 + NP * (N + M + 1); }

// LWA that leaves exactly qp_lwar elements to the QP routine.
constexpr int kronap_lwa(int NP, int M, int N, int MDIM, int qp_lwar)
{
    return kronap_min_lwa(NP, M, N) + MDIM + 50 + qp_lwar;
}

} // namespace tarvona
