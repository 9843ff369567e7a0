// The paths of the model evaluation, the gradients and the driver that
// other parts of RISTAL provide: the equation solver of steady states and
// consistent DAE starts, the integrator with internal numerical
// differentiation, the shooting conditions with their derivatives, and the
// experimental design.
#pragma once

#include "ristal/inddir.hpp"
#include "ristal/shooting.hpp"
#include "ristal/steady_state.hpp"

namespace tarvona {

// Methods 6 and 7: the experimental design, with the driver's arguments;
// its return code goes to IRET.
void experimental_design(double* X, double* XL, double* XU, double* FV, double* F, int& IRET, double* WA, int LWA,
                         double* WJ, int LWJ, int* KWA, int LKWA, bool* ACT, int LACT);

} // namespace tarvona
