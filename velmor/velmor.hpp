// VELMOR, the PDE fitting program: what its parts and its tests call.
#pragma once

#include "velmor/host_services.hpp"
#include "velmor/model_interface.hpp"
#include "velmor/problem_file.hpp"
#include "velmor/records.hpp"
#include "velmor/save.hpp"

namespace tarvona::velmor {

// The estimation driver: runs the method of the problem file on the
// variables X (the parameters, with method code 7 followed by the design
// weights; bounds XL, XU) and leaves its return code in IFAIL. F receives
// the solvers' function values (after a simulation the constraint values),
// FVAL the weighted residuals of a simulation. WA, RW, IW and LW are the
// main routine's work arrays with their lengths. The three leading
// arguments are declared lengths, not read.
void VELMOR(int LX, int LF, int LOBS, double* X, double* XL, double* XU, double* F, double* FVAL, int& IFAIL,
            double* WA, int LWA, double* RW, int LRW, int* IW, int LIW, bool* LW, int LLW);

// The driver's prologue: the controls and the tables that the method of
// lines needs (area bookkeeping, grid, start time, break times, algebraic
// rows, constraint times, numeric constants).
void prepare_estimation();

// The whole run of VELMOR in the current directory; ends the process.
[[noreturn]] void run_velmor();

} // namespace tarvona::velmor
