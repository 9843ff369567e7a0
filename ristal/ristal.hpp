// RISTAL, the ODE/DAE fitting program: what its parts and its tests call.
#pragma once

#include "fitting/evltim.hpp"
#include "ristal/estimation.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/modfun.hpp"
#include "ristal/outplt.hpp"
#include "ristal/outprt.hpp"
#include "ristal/problem_file.hpp"
#include "ristal/records.hpp"
#include "ristal/save.hpp"
#include "solvers/statistics.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// The name of the problem's file with the given extension, as CONCT builds
// it from the base name, without trailing blanks.
std::string problem_file_name(std::string_view extension);

// The estimation driver: runs the method of the problem file on the
// optimisation variables X (bounds XL, XU) and leaves its return code in
// IRET; FV receives the solvers' function values, F the weighted residuals.
// The arrays behind them are the main routine's work arrays with their
// lengths. The three leading arguments are declared lengths, not read.
void RISTAL(int LX, int LFV, int LF, double* X, double* XL, double* XU, double* FV, double* F, int& IRET,
            double* WA, int LWA, double* WJ, int LWJ, int* KWA, int LKWA, bool* ACT, int LACT);

// The main routine's answer to a driver return code that ends the run: 1999
// (a design without design variables) stops without a stop text; 5000 and
// 5100 (a work array too small) are ERROR 26. Any other code returns.
void stop_on_driver_code(int code);

// The files of an earlier run under this base name that this run writes
// anew besides the history, for the problem in the records: the status,
// result and performance files, the reports when the report switch asks
// for them, the significance summary when the analysis will run, and the
// plot data files. The run removes these at its start.
std::vector<std::string> files_written_anew();

// The whole run of RISTAL in the current directory; ends the process.
[[noreturn]] void run_ristal();

} // namespace tarvona
