// Nonlinear equations of a RISTAL model: the steady state of a system whose
// equations are all algebraic, solved at every measurement time, and the
// consistent algebraic states of a DAE at the start of an integration
// interval. Both solve the last NALG right-hand sides for the last NALG
// states as the equality constraints of a program with a zero objective,
// by the SQP solver KRONAP with the QP solver ZELQ.
#pragma once

namespace tarvona {

// Solves the last N model equations for the last N states from the start
// values X0(N): X(N) the solution, F(N) the residuals there, IFAIL the
// solver's status (not acted on here). The other states stay at the initial
// values Y0SAVE saved at the start of the interval; the model is evaluated
// at XCUR, TCUR and C of the model evaluation. WA (LWA3 reals), KWA (LKWA)
// and ACTIVE (LACT) are work space; a WA shorter than equslv_work_length(N)
// stops the run.
void EQUSLV(int N, const double* X0, double* X, double* F, int& IFAIL, double* WA, int LWA3, int* KWA, int LKWA,
            bool* ACTIVE, int LACT);

// The shortest WA that EQUSLV accepts for N equations: its sections up to
// KRONAP's work array of 2D^2 + 42D + 200 reals (D = N + 2), and one more.
constexpr long long equslv_work_length(int N)
{
    const long long n = N, d = n + 2;
    return 10 * n + 23 + 2 * d * d + (2 * d * d + 42 * d + 200);
}

// The equations for EQUSLV: F := 0 and G(1..NALG) := the last NALG
// right-hand sides at the state whose last NALG components are X. M, ME,
// MDIM, NV and ACTIVE are not read.
void NLFEQ(int M, int ME, int MDIM, int NV, double& F, double* G, const double* X, const bool* ACTIVE);

// Their Jacobian JACG (leading dimension MDIM) with respect to X, from the
// model's own derivatives or, when the first ODE parameter is 0, by forward
// differences from the values G at the same X; GRADF := 0. M, ME, NV, F,
// ACTIVE and W are not read.
void NLGEQ(int M, int ME, int MDIM, int NV, double F, const double* G, double* GRADF, double* JACG, const double* X,
           const bool* ACTIVE, double* W);

// The steady state at TCUR: EQUSLV for all NALG = NODE equations from the
// start values Y0 into Y, with the residuals in F. A steady state that was
// not found to the consistency tolerance (largest residual above its square
// root) is an error of the run: the history file gets the message and the
// run stops.
void steady_state(const double* Y0, double* Y, double* F, double* WA, int LWA3, int* KWA, int LKWA, bool* ACTIVE,
                  int LACT);

// The states Y(1..NODE) accepted at their start guesses as a solution of
// the last NALG equations, whose values there are G(1..NALG): where their
// largest magnitude lies above TOLC and algebraic states of 0 pass the
// test too, its share of how far the equations move from Y to those states
// raises EQUATION_SOLVER.unresolved.
void note_accepted_states(const double* Y, const double* G);

// What EQUSLV shares with the equation routines it drives.
struct EquationSolverState {
    bool dummy = false; // one equation: the solver works with a second, dummy variable
    // The test of a solution is absolute (within the square root of TOLC):
    // states far smaller than that pass it near their start guesses and do
    // not follow the parameters. The largest residual that passed it above
    // TOLC at the guesses themselves, where states of 0 pass it too, as a share of how far the equations
    // move from those states to 0 (at most 1): the relative accuracy those
    // states have at best.
    double unresolved = 0;
    void reset() { *this = EquationSolverState{}; }
};
extern EquationSolverState EQUATION_SOLVER;

} // namespace tarvona
