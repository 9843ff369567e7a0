#pragma once

namespace tarvona::velmor {

// Writes the result file <name>.res and the performance row <name>.pfm.
// DW: the design weights (read with method code 7 only); NSET: the number
// of sets, replaced by the number of sets with a coefficient of
// determination, whose values are left in WA(1..NSET); G: the constraint
// values; IFAIL: the driver's return code; TIME: the CPU time of the
// estimation. NOBS, FVAL and NRES are not read: the global counts and
// MODEL_VALUES stand.
void SAVE(int NPAR, const double* P, int NOBS, const double* DW, const double* FVAL, int& NSET, double* WA, int NRES,
          const double* G, int IFAIL, double TIME);

} // namespace tarvona::velmor
