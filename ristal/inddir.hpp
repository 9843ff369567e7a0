// INDDIR: RISTAL's own integrator for ODE models. An explicit Runge-Kutta
// pair of Dormand and Prince, order 5(4), under an RKF45-style step control,
// that also carries the sensitivities dY/dP of the states with respect to the
// model parameters, obtained by differentiating the discretisation itself
// (internal numerical differentiation). The model is reached through SYSFUN.
#pragma once

namespace tarvona {

// Reals of INDDIR's work array for N states and NP variables: the states'
// share 14N + 3, and with sensitivities the stage matrices, the two model
// derivative matrices and the stage argument, 9*N*NP + N*N more.
constexpr long long inddir_work_length(int N, int NP, bool sensitivities)
{
    const long long n = N, np = NP;
    return 14 * n + 3 + (sensitivities ? 9 * n * np + n * n : 0);
}

// The smallest relative tolerance IND_DIR integrates with (about 2U + 1E-15,
// U the rounding unit); below it returns status 3.
constexpr double INDDIR_SMALLEST_RELTOL = 1.44e-15;

// Integrates the N states Y from T to TE (T comes back equal to TE on
// success) with the variables P(1..NP), the relative tolerance RELTOL and the
// absolute tolerance ABSTOL. With IFLAG 1 (first call: S is initialised from
// the derivatives of the model's initial values) or 2 (continuation: S as
// the caller keeps it) it also updates the sensitivities S(N, NP) = dY/dP,
// leading dimension N; IFLAG 3 integrates the states only. WK holds LWK
// reals (inddir_work_length). Every call is a fresh integration from T.
//
// IFLAG on return: 2 success (1 when T and TE already coincided to rounding);
// 3 RELTOL below 1.44e-15 (nothing integrated); 4 more than 90000
// right-hand-side evaluations; 5 a pure absolute error test was impossible
// (a zero state with ABSTOL = 0); 6 the step fell below the rounding level
// of T; 7 the step was cut short by the output point 100 times in a row;
// 8 invalid input (N < 1, NP < 0, RELTOL < 0 or ABSTOL < 0); 9 WK too short
// (nothing integrated); 10 a state, a sensitivity or a right-hand side
// overflowed (or an invalid operation occurred) on the way. On a failure Y
// and T stay at the last accepted step (S too, except after status 10).
void INDDIR(int NP, int N, double& T, double TE, const double* P, double* Y, double RELTOL, double ABSTOL, double* S,
            int& IFLAG, double* WK, int LWK);

// INDDIR's driver record: counters and flags of the last call.
struct InddirState {
    int NFE = 0;   // right-hand-side evaluations of the call
    int KOP = 0;   // successive steps cut short by the output point
    int INIT = 0;  // start step chosen
    int JFLAG = 0; // status
    int KFLAG = 0; // last failure code
    int NDF = 0;   // derivative (Jacobian) evaluations of the call
    int NSTEP = 0, NREJ = 0; // accepted and rejected steps of the call
    int NGROW = 0;           // accepted steps followed by a thousandfold step
    void reset() { *this = InddirState{}; }
};
extern InddirState INDDIR_STATE;

} // namespace tarvona
