// Paths of the model evaluation, the gradients and the driver that other
// parts of RISTAL provide: the equation solver of steady states and
// consistent DAE starts, the integrator with internal numerical
// differentiation, the shooting conditions with their derivatives, and the
// experimental design.
#pragma once

namespace tarvona {

// Solves the last N model equations for the last N states from the start
// values X0(N): X(N) the solution, F(N) the residuals there, IFAIL the
// solver's status. The other states stay at the initial values saved at the
// start of the interval; the model is evaluated at XCUR, TCUR and C of the
// model evaluation. WA (LWA3 reals), KWA (LKWA) and ACTIVE (LACT) are work
// space.
void EQUSLV(int N, const double* X0, double* X, double* F, int& IFAIL, double* WA, int LWA3, int* KWA, int LKWA,
            bool* ACTIVE, int LACT);

// Integrates the N states Y from T to TE with the NP variables P, and with
// IFLAG 1 (first call) or 2 (continuation) also the sensitivities S(N, NP)
// = dY/dP; IFLAG 3: states only. IFLAG on return: 2 (or 1) success, above 2
// a failure. WK holds LWK reals of work space.
void INDDIR(int NP, int N, double& T, double TE, const double* P, double* Y, double RELTOL, double ABSTOL, double* S,
            int& IFLAG, double* WK, int LWK);

// The shooting conditions G(1..NSHC) from MODEL_VALUES of the last MODFUN
// call. N and MDIM are not read.
void SHTFUN(int N, int MDIM, const double* X, double* G);

// The shooting rows and columns of the constraint Jacobian DG(MDIM, NTOT)
// from the residual Jacobian of the last gradient evaluation.
void SHTGRA(int N, int MDIM, const double* X, double* DG);

// The columns of the shooting variables of the residual Jacobian DF (L rows,
// leading dimension LDF) by grouped perturbations, from the model values
// MV0 at the unperturbed X. X is restored.
void shooting_columns(int N, int L, int LDF, double* X, double* DF, const double* MV0);

// Methods 6 and 7: the experimental design, with the driver's arguments;
// its return code goes to IRET.
void experimental_design(double* X, double* XL, double* XU, double* FV, double* F, int& IRET, double* WA, int LWA,
                         double* WJ, int LWJ, int* KWA, int LKWA, bool* ACT, int LACT);

} // namespace tarvona
