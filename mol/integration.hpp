// One evaluation of the PDE model for a parameter vector: the integration of
// the semi-discrete system from T0 over all measurement times, segment by
// segment between the break times, with the fitting functions and
// constraints evaluated at the measurement times, and the weighted residuals.
#pragma once

namespace tarvona::velmor {

// Integrates at the parameters X (not changed; copied into the current
// parameters of PARAMETER_TABLE) and stores the NOBS weighted residuals
// (FITVAL - Y)*W of the observations with positive weight in F and RESVEC,
// their sum of squares in RESSQ; MODEL_VALUES receive the fitting values at
// the measurement times and the constraint values at their times. In the
// plot pass (PLOTEVAL) neither F nor the constraints are written. An
// integrator failure ends the run. NPAR and NOBS are the global counts.
void MODFUN(int NPAR, int NOBS, const double* X, double* F);

// The step output of the integrators: evaluates every measurement time that
// the step just accepted passes, from the integrator's dense output.
void SOLOUT(int NSTEP, double XPREV, double X, const double* Y, int N, int& ISTOP);

// The relative tolerance (ODEE1) must lie above this for IMPRK5 (ODEP1 4),
// which refuses ten times its rounding unit or less.
double smallest_imprk5_tolerance();

} // namespace tarvona::velmor
