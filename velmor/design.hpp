#pragma once

namespace tarvona::velmor {

// The experimental design of the method codes 6 and 7: moves the design
// parameters X(NDES+1..NPAR) (and with code 7 the observation weights
// X(NPAR+1..NPAR+NOBS)) within their bounds so that the trace of the
// pseudo-inverse of the information matrix of the model parameters
// X(1..NDES) becomes small. Leaves the return code in IFAIL; F receives the
// constraint values, FVAL the (weighted) residuals. Returns whether the
// driver goes on to its closing results block.
bool experimental_design(double* X, double* XL, double* XU, double* F, double* FVAL, int& IFAIL, double* WA,
                         long long LWA, int* IW, int LIW, bool* LW, int LLW);

} // namespace tarvona::velmor
