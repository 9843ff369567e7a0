// Plot data files of RISTAL: the residuals, the measured data and the model
// on a grid of plot times, one file per measurement set and kind, for the
// plot viewer and the gnuplot script of the reports.
#pragma once

#include "fitting/output_files.hpp"

#include <string>
#include <vector>

namespace tarvona {

// Units of the files that the plot and report writers create; at most two
// plot files and the three reports are open at a time.
constexpr int PLOT_UNIT_A = 60;
constexpr int PLOT_UNIT_B = 61;
constexpr int LIST_UNIT = 70;
constexpr int TEX_UNIT = 71;
constexpr int GNUPLOT_UNIT = 72;

// What a failure of an output file says: RISTAL's stop text.
constexpr OutputProgram RISTAL_OUTPUT{"Stop RISTAL (error when writing output files)"};

// Opens a file that a writer of the run's output creates, and closes it,
// with RISTAL's stop text (write_output writes its records).
void open_output_file(int unit, const std::string& name, OutputForm form = OutputForm::whole);
void close_output_file(int unit);

// The name of the plot data file of a kind letter and set number: the base
// name, a point, the letter and the number (one or two digits).
std::string plot_file_name(char kind, int set);

// g(1..n) evenly spaced from a to b, or with evenly spaced common
// logarithms when `logarithmic` (a, b > 0). A single point is a.
void plot_grid(double* g, int n, double a, double b, bool logarithmic);

// Moves the plot times T(1..n) onto the shooting nodes: for each node time
// ts(s), s = 1..nshoot, the grid interval T(j) <= ts(s) < T(j+1) is searched
// from the previous node's index on; when found (and j > 1) T(j) becomes
// ts(s). rows(s) receives j (n when no interval holds the node), and
// rows(nshoot + 1) receives n.
void place_shooting_nodes(double* T, int n, const double* ts, int nshoot, int* rows);

// Whether the plot pass fits its stores: the plot values per set and value
// of the second variable within the real work array less the times, and the
// model values of the plot grid within the model-value store (which a
// grid of plot times by second-variable values would otherwise overrun).
bool plot_pass_fits();

// Writes every plot data file of the run: residual and data files, then,
// when plot points are asked for, the model on the plot grid through one
// MODFUN call with PLOT_PASS set. Leaves the measurement times (and, as the
// grid demands, the second-variable values) replaced by the grid. NPAR and
// LWA are not read.
void OUTPLT(double* P, int NPAR, double* WA, int LWA);
// The names of the plot data files that OUTPLT writes for this problem.
std::vector<std::string> plot_file_names();

} // namespace tarvona
