// VELMOR, the PDE fitting program: what its parts and its tests call.
#pragma once

#include "velmor/host_services.hpp"
#include "velmor/model_interface.hpp"
#include "velmor/problem_file.hpp"
#include "velmor/records.hpp"
#include "velmor/save.hpp"

#include <string>
#include <vector>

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

// The files of an earlier run under this base name that this run writes
// anew besides the history, for the problem in the records and the report
// switch that reading it returned: the status, error, result and
// performance files, the reports when the switch asks for them, the
// significance summary when the analysis will run, and the plot data files.
// The run removes these at its start.
std::vector<std::string> files_written_anew(int report_switch);

// The whole run of VELMOR in the current directory; ends the process.
[[noreturn]] void run_velmor();

} // namespace tarvona::velmor
