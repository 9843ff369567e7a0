// The reading phase of plotview: the control file and the readers of the
// plot data files, each filling PLOT_STORE. Every error writes its message
// lines on the console and stops (PlotStop with the text "ERROR").
#pragma once

#include <string>
#include <string_view>

namespace tarvona::plotview {

constexpr const char* DEFAULT_CONTROL_FILE = "sp_ctrl.dat";

// The control-file name from the command line: the first argument when
// there is one, else sp_ctrl.dat.
std::string control_file_name(int argc, const char* const* argv);

// Reads the control file and every plot data file it names into PLOT_STORE
// (steps 1 to 4 of the program start).
void read_control_file(const std::string& name);

// The readers. Arrays start at the set's offsets; counts are in/out as
// their comments say.
// A 2-D file to its end; n = number of records read.
void GET2D(std::string_view file, float* x, float* y, int& n);
// A grid file; nx and ny are taken from the file when either is 0.
void GET3D(std::string_view file, float* x, float* y, float* z, int& nx, int& ny);
// The same for the shaded surfaces; its messages name GET3DV.
void GET3DV(std::string_view file, float* x, float* y, float* z, int& nx, int& ny);
// Scattered points; n is taken from the file when it is 0.
void GET3DF(std::string_view file, float* x, float* y, float* z, int& n);
// x := log10(x) for all n values when LOG = 1 and all are positive; stops
// when one is not.
void TRFLOG(float* x, int n, int LOG);
// Position of the last non-blank among the first 12 characters, at least 1.
int LENGTH(std::string_view legend);

// The limit test: count more values into the running total, stopping
// before the store would hold more than it can.
void count_values(long long more);

} // namespace tarvona::plotview
