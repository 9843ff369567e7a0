#pragma once

namespace tarvona {

// Writes the result file <name>.res and the performance row <name>.pfm of
// the run. Returns in NCOEF and COEF(1..NCOEF) the coefficients of
// determination of the measurement sets that have one. NOBS, F and NRES are
// not read (the global counts stand); WDES (the design weights) is read only
// with method code 7; G holds the constraint values behind the continuity
// conditions of shooting.
void SAVE(int NPAR, const double* P, int NOBS, const double* WDES, const double* F, int& NCOEF, double* COEF,
          int NRES, const double* G, int code, double cpu_time);

} // namespace tarvona
