// The ODE integrators: what they share and what their callers may call.
//
// Three integrators integrate y' = f(x, y) (and, IMPRK5, M y' = f(x, y)) from
// X to XFINAL, advancing X and Y in place, calling back into the caller for the
// right-hand side and after every accepted step, and reporting through IDID:
//   IMPRK5  implicit Radau IIA of order 5 for stiff ODEs and DAEs (imprk5.hpp)
//   EXPRK5  explicit Dormand-Prince 5(4) with stiffness detection
//   TVDRK   fixed-step third-order TVD Runge-Kutta
// Arrays are 1-based in the formulas and column-major with leading dimensions;
// here they are plain pointers to the first element, lengths passed beside.
//
// Each integrator keeps its dense output in a static store of its own
// (IMPCON, EXPCON, TVDCON), rewritten at every accepted step and read through
// its dense-output function (CONIM5, CONEX5, CONTVD) from inside SOLOUT only.
// So one integration runs at a time, and callbacks must not start another
// integration with the same integrator.
#pragma once

#include "runtime/view.hpp"

namespace tarvona {

// ---------------------------------------------------------------------------
// Callbacks. The integrator passes the arguments it documents; a callback
// changes only its outputs (YDOT, ISTOP, DFDY, AMASS).

// Right-hand side: YDOT(1..N) := f(X, Y). Y may be a work vector of the
// integrator, so FCN must not call a dense-output function.
using FCN = void (*)(int N, double X, const double* Y, double* YDOT);

// Step output, when IOUT is not 0: once after the start (NSTEP = 1, XPREV = X)
// and once after every accepted step (NSTEP = accepted steps + 1, XPREV = the
// start of that step). From NSTEP = 2 on the dense-output function of the
// running integrator is valid for XPREV <= t <= X. Setting ISTOP negative
// stops the integration (IDID 2 from EXPRK5 and TVDRK, -1 from IMPRK5).
using SOLOUT = void (*)(int NSTEP, double XPREV, double X, const double* Y, int N, int& ISTOP);

// Jacobian of IMPRK5: full, DFDY(i, j) = dfi/dyj, when JACLOW = N; banded
// otherwise, DFDY(i - j + JACUPP + 1, j) = dfi/dyj. Leading dimension LDDFDY.
using JAC = void (*)(int N, double X, const double* Y, double* DFDY, int LDDFDY);

// Constant mass matrix of IMPRK5: full, AMASS(i, j) = mij, when MASLOW = N;
// banded otherwise, AMASS(i - j + MASUPP + 1, j) = mij. Leading dimension LDMASS.
using MAS = void (*)(int N, double* AMASS, int LDMASS);

// ---------------------------------------------------------------------------
// INTEGRATOR_OPTIONS: the first slots of IWORK and WORK are options, 0 in a
// slot selects its default; behind them lies the integrator's work space.
// The callers of this system clear slots 1 to 20 of both arrays before every
// call and then set only what they need.
constexpr int INTEGRATOR_OPTION_SLOTS = 20;

// Clears the option slots 1..20 of IWORK and WORK (fewer when an array is shorter).
void clear_integrator_options(int* IWORK, int LIWORK, double* WORK, int LWORK);

// Slots shared by name between the integrators.
constexpr int SLOT_UROUND = 1;  // WORK: unit roundoff
constexpr int SLOT_SFAC = 2;    // WORK: safety factor of the step-size prediction
constexpr int SLOT_MSGUNIT = 3; // IWORK of EXPRK5 and TVDRK: message unit (0 = 6, negative = silent)
constexpr int SLOT_NDENSE = 5;  // IWORK of EXPRK5 and TVDRK: components with dense output

// The rounding unit of IMPRK5 when WORK(1) is 0. It refuses a relative
// tolerance of ten times its rounding unit or less, and an absolute one of
// 0 or less.
constexpr double IMPRK5_ROUNDING_UNIT = 1e-16;

// ---------------------------------------------------------------------------
// IDID, the status result of every integrator.
constexpr int IDID_DONE = 1;             // XFINAL reached (all)
constexpr int IDID_STOPPED = 2;          // SOLOUT set ISTOP negative (EXPRK5, TVDRK)
constexpr int IDID_INVALID = -1;         // invalid input, nothing integrated (all); any
                                         // failure or stop of IMPRK5
constexpr int IDID_TOO_MANY_STEPS = -2;  // more than NMAX steps (EXPRK5, TVDRK)
constexpr int IDID_STEP_TOO_SMALL = -3;  // step size too small (EXPRK5); a step that no
                                         // longer advances X (TVDRK)
constexpr int IDID_STIFF = -4;           // the problem became stiff, messages off (EXPRK5)
constexpr int IDID_NOT_FINITE = -5;      // the solution became NaN or infinite (TVDRK,
                                         // which has no error test to reject such a step)

// ---------------------------------------------------------------------------
// DENSE_OUTPUT_STORE capacities: sized for the largest caller, VELMOR's
// semi-discrete systems of up to 2000 equations (LRCONT 28020, LICONT 2001).
// Every call passes LRCONT (and LICONT) no larger than these; an integrator
// whose store need exceeds them refuses the call.
constexpr int DENSE_STORE_REALS = 28020;
constexpr int DENSE_STORE_INTEGERS = 2001;
// Most components with dense output that EXPCON and TVDCON can hold.
constexpr int DENSE_STORE_MAX_COMPONENTS = DENSE_STORE_INTEGERS - 1;
static_assert(5 * DENSE_STORE_MAX_COMPONENTS + 2 <= DENSE_STORE_REALS);

// The store of EXPRK5 (EXPCON) and of TVDRK (TVDCON): a component list and
// the interpolation data of the last accepted step.
//   ICONT(1) = nd, ICONT(2..nd+1) the dense components (the caller writes
//   ICONT(i+1) = i before a call; the integrator writes ICONT(1), and the
//   whole list 1..N when nd = N). RCONT(1) = start of the last step,
//   RCONT(2) = its signed length, then blocks of nd coefficients
//   (five for EXPRK5, four for TVDRK) in the order of the list.
struct DenseListStore {
    int ICONT[DENSE_STORE_INTEGERS];
    double RCONT[DENSE_STORE_REALS];

    Vec<int> icont() { return Vec<int>(ICONT, DENSE_STORE_INTEGERS); }
    Vec<double> rcont() { return Vec<double>(RCONT, DENSE_STORE_REALS); }
    void reset();
    // Place of component i in the list of the last step; 0, after the
    // message " NO DENSE OUTPUT AVAILABLE FOR COMP." on the console, when
    // the step kept no dense output for it.
    int position(int i);
};

// The store of IMPRK5 (IMPCON): the collocation polynomial of the last
// accepted step in Newton form at the nodes 0, C2OFF, C1OFF of s = (t - XSTEP) / HSTEP.
struct RadauDenseStore {
    int NCOMP;          // N
    int NCOMP2;         // 2N
    int NCOMP3;         // 3N
    double XSTEP;       // end of the last accepted step
    double HSTEP;       // its length
    double C2OFF;       // c2 - 1
    double C1OFF;       // c1 - 1
    double COEF[DENSE_STORE_REALS - 4]; // COEF(1..4N); COEF(1..N) = the solution at XSTEP

    Vec<double> coef() { return Vec<double>(COEF, DENSE_STORE_REALS - 4); }
    void reset();
};

extern RadauDenseStore IMPCON;
extern DenseListStore EXPCON;
extern DenseListStore TVDCON;

// Step counters of EXPRK5, cleared at every call: steps attempted and accepted.
struct ExplicitStepCounters {
    int NSTEPS;
    int NACCEP;
    void reset() { NSTEPS = 0; NACCEP = 0; }
};
extern ExplicitStepCounters EXPSTA;

// Clears the stores and counters of this file, so that tests start clean.
void reset_integrator_stores();

// ---------------------------------------------------------------------------
// EXPRK5: explicit Dormand-Prince 5(4) with step-size control, stiffness
// detection and a continuous extension of order 4.
//
// IOUT 0: no SOLOUT calls; 1: SOLOUT after the start and every accepted step;
// 2 or more: the same with dense output for the IWORK(5) components of EXPCON.
// RELTOL, ABSTOL: element 1 when ITOLV = 0, else one per component.
// Options (0 = default):
//   IWORK(1) NMAX 100000    IWORK(2) ICOEF 1     IWORK(3) message unit 6
//   IWORK(4) STIFTV 1000 (negative: NMAX + 10)   IWORK(5) NDENSE 0
//   WORK(1) UROUND 2.3e-16  WORK(2) SFAC 0.9     WORK(3) FACLO 0.2
//   WORK(4) FACHI 10        WORK(5) BETA 0.04 (negative: 0)
//   WORK(6) HLIMIT XFINAL - X                    WORK(7) HSTART (0: computed)
// On return WORK(7) holds the last step-size proposal.
// Minimal lengths: LWORK >= 8N + 10, LIWORK >= 10, LRCONT >= 5 NDENSE + 2,
// LICONT >= NDENSE + 1.
void EXPRK5(int N, FCN fcn, double& X, double* Y, double XFINAL, const double* RELTOL,
            const double* ABSTOL, int ITOLV, SOLOUT solout, int IOUT, double* WORK, int LWORK,
            int* IWORK, int LIWORK, int LRCONT, int LICONT, int& IDID);

// Value of component I at X from EXPCON (the step just accepted); valid only
// from inside SOLOUT with NSTEP >= 2. A component without dense output gives a
// message on the console and 0.
double CONEX5(int I, double X);

// ---------------------------------------------------------------------------
// TVDRK: three-stage third-order TVD Runge-Kutta with the fixed step |H|
// (its sign is ignored; the steps go towards XFINAL), shortened or stretched
// only for the last step, which ends exactly at XFINAL. H = 0 on entry is
// replaced by XFINAL - X. SAFFAC is accepted and not used by the method.
// IOUT 0: no SOLOUT calls; otherwise SOLOUT after the start and every step;
// 2 or more: TVDCON is filled for the IWORK(5) listed components.
// Options (0 = default): IWORK(1) NMAX 10000000 (a call that needs more
// steps ends with IDID -2), IWORK(2) IMETH 3, IWORK(3) message unit 6
// (negative: silent), IWORK(5) NDENSE 0. Minimal lengths: LWORK >= 4N + 10,
// LIWORK >= 10, LRCONT >= 5 NDENSE + 2, LICONT >= NDENSE + 1.
void TVDRK(int N, FCN fcn, double& X, double* Y, double XFINAL, double SAFFAC, double& H,
           SOLOUT solout, int IOUT, double* WORK, int LWORK, int* IWORK, int LIWORK, int LRCONT,
           int LICONT, int& IDID);

// Value of component II at X from TVDCON: the cubic Hermite interpolant of the
// values and slopes at both ends of the last step; valid only from inside
// SOLOUT with NSTEP >= 2.
double CONTVD(int II, double X);

} // namespace tarvona

// IMPRK5 and CONIM5 are declared beside their implementation.
#if __has_include("integrators/imprk5.hpp")
#include "integrators/imprk5.hpp"
#endif
