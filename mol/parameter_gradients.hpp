// The constraints and the derivatives of the PDE model with respect to its
// parameters, for the estimation driver.
#pragma once

namespace tarvona::velmor {

// G(1..NRES) := the constraint values of the last MODFUN call. X and MAXRES
// are not read.
void RESFUN(int NPAR, int NRES, int MAXRES_, const double* X, double* G);

// DFRES(k, j) = dF(k)/dX(j) for the weighted residuals of MODFUN (leading
// dimension LDF) and GJAC(i, j) = dG(i)/dX(j) for the constraints, j =
// 1..NPAR, by forward (gradient mode 1), central (2) or five-point (3)
// differences of whole integrations. X is perturbed and restored. In a fit
// (method code above 0) it first writes the progress lines. Afterwards the
// model values belong to the last perturbed point.
void OBJGRA(int NPAR, int NOBS, int LDF, double* X, double* DFRES);

} // namespace tarvona::velmor
