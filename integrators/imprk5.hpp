// IMPRK5: the three-stage Radau IIA method of order 5 for stiff systems and
// DAEs of index up to 3, M y' = f(x, y) with a constant mass matrix M, with
// step-size control and a continuous extension (CONIM5).
//
// Arguments (plain pointers to the first element of 1-based arrays):
//   N            number of equations, N >= 1
//   fcn          right-hand side f
//   X            start point; on return the point reached
//   Y(N)         initial values; on return the solution at X
//   XFINAL       end point (may lie below X: integration backwards)
//   H            initial step-size guess; on return the last proposal
//   RELTOL, ABSTOL, ITOLV   tolerances: element 1 of each when ITOLV = 0,
//                one pair per component otherwise
//   jac, JACFLG  JACFLG = 0: finite-difference Jacobian (jac never called)
//   JACLOW, JACUPP  bandwidths of the Jacobian; JACLOW = N: full
//   mas, MASFLG  MASFLG = 0: M = I (mas never called)
//   MASLOW, MASUPP  bandwidths of M; MASLOW = N: full. Not wider than the Jacobian.
//   solout, IOUT IOUT != 0: solout after the start and every accepted step
//   WORK(LWORK), IWORK(LIWORK)  options in slots 1..7, work space behind them
//   LRCONT       capacity passed for IMPCON in reals (needs 4N + 4)
//   IDID         1: XFINAL reached; -1: invalid input, any failure, or a stop
//                requested by solout
//
// Options (0 selects the default):
//   IWORK(1) IHESS  0  reduce the Jacobian to Hessenberg form (N > 2, no mass
//                      matrix, full Jacobian)
//   IWORK(2) NMAX   100000  largest number of steps
//   IWORK(3) NEWTMX 7       largest number of Newton iterations per step
//   IWORK(4) ZEROST 0       nonzero: zero starting values for Newton
//   IWORK(5..7) NIDX1 (N), NIDX2 (0), NIDX3 (0): index-1, -2, -3 components,
//                      in this order; they must add up to N
//   WORK(1) UROUND 1e-16   WORK(2) SFAC 0.9   WORK(3) JACREU 0.001
//   WORK(4) NEWTST 0.03    WORK(5) HKEEP1 1.0  WORK(6) HKEEP2 1.2
//   WORK(7) HLIMIT XFINAL - X (largest step)
// Minimal lengths: LWORK >= N (JROWS + MROWS + 3 EROWS + 8) + 7 with
// JROWS = N (full) or JACLOW + JACUPP + 1, MROWS = 0 (no M), N (full M) or
// MASLOW + MASUPP + 1, EROWS = N (full) or 2 JACLOW + JACUPP + 1;
// LIWORK >= 3N + 7; LRCONT >= 4N + 4.
// Messages go to the console.
#pragma once

#include "integrators/integrators.hpp"

namespace tarvona {

void IMPRK5(int N, FCN fcn, double& X, double* Y, double XFINAL, double& H, const double* RELTOL,
            const double* ABSTOL, int ITOLV, JAC jac, int JACFLG, int JACLOW, int JACUPP, MAS mas, int MASFLG,
            int MASLOW, int MASUPP, SOLOUT solout, int IOUT, double* WORK, int LWORK, int* IWORK, int LIWORK,
            int LRCONT, int& IDID);

// Value of component I (1..N) at X from the collocation polynomial of the
// last accepted step (IMPCON). Valid only from inside SOLOUT with NSTEP >= 2,
// or after a normal return with IOUT != 0. Checks nothing.
double CONIM5(int I, double X);

// Counters of the last IMPRK5 call, cleared at every call. NSTEPS and NACCEP
// are the method's own; the rest count the work done, for reports and benchmarks.
struct RadauStepCounters {
    int NSTEPS; // steps attempted (tested against NMAX)
    int NACCEP; // steps accepted
    int NREJCT; // steps rejected by the error test
    int NFCN;   // calls of FCN
    int NJAC;   // Jacobian evaluations (calls of JAC or finite-difference Jacobians)
    int NDEC;   // decompositions of the pair of iteration matrices
    int NSOL;   // forward-backward substitutions of the pair (Newton) or of E1 (error)
    void reset() { NSTEPS = NACCEP = NREJCT = NFCN = NJAC = NDEC = NSOL = 0; }
};
extern RadauStepCounters IMPSTA;

// The constants of the method: collocation nodes c1, c2 (c3 = 1), the
// weights of the embedded error estimate, the eigenvalues of the inverse of
// the Butcher matrix (gamma real; alpha +- i beta) as u1 = 1/gamma and
// a + i b = 1/(alpha - i beta), and T with T^-1 A^-1 T = diag(gamma, [alpha -beta; beta alpha]).
namespace radau_iia {
constexpr double c1 = 0.15505102572168222;  // (4 - sqrt 6) / 10
constexpr double c2 = 0.6449489742783178;   // (4 + sqrt 6) / 10
constexpr double c1mc2 = -0.48989794855663554;
constexpr double dd1 = -10.048809399827414; // -(13 + 7 sqrt 6) / 3
constexpr double dd2 = 1.382142733160748;   // (-13 + 7 sqrt 6) / 3
constexpr double dd3 = -1.0 / 3.0;
constexpr double u1 = 0.27488882959567734;  // (6 + 81^(1/3) - 9^(1/3)) / 30
constexpr double alph = 0.16255558520216132; // (12 - 81^(1/3) + 9^(1/3)) / 60
constexpr double beta = 0.18494932440714076; // (81^(1/3) + 9^(1/3)) sqrt 3 / 60
constexpr double cno = alph * alph + beta * beta;
constexpr double T11 = 0.09123239487089295, T12 = -0.1412552950209542, T13 = -0.030029194105147424;
constexpr double T21 = 0.241717932707107, T22 = 0.20412935229379994, T23 = 0.3829421127572619;
constexpr double T31 = 0.966048182615093; // T32 = 1, T33 = 0
constexpr double TI11 = 4.325579890063155, TI12 = 0.33919925181580984, TI13 = 0.5417705399358749;
constexpr double TI21 = -4.178718591551905, TI22 = -0.32768282076106237, TI23 = 0.47662355450055044;
constexpr double TI31 = -0.5028726349457868, TI32 = 2.571926949855605, TI33 = -0.5960392048282249;
} // namespace radau_iia

} // namespace tarvona
