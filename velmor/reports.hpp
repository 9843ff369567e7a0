// What VELMOR writes after the estimation besides the result files: the plot
// data files and the reports.
#pragma once

#include <string>
#include <vector>

namespace tarvona::velmor {

// Writes every plot data file of the run: residual files, then, when plot
// points are asked for, the model at evenly spaced plot times from one
// MODFUN call in plot mode, the measured data and the solution surfaces of
// every PDE component. Leaves the measurement times replaced by the plot
// times. WA (length LWA) keeps the measurement times meanwhile; NPAR and
// LWA are not read.
void OUTPLT(double* P, int NPAR, double* WA, int LWA);
// The names of the plot data files that OUTPLT writes for this problem.
std::vector<std::string> plot_file_names();
// The name of the plot data file of a kind letter and a set or component
// number: the base name, a point, the letter and the number.
std::string plot_file_name(char kind, int number);

// Writes the list report <name>.lis, the LaTeX report <name>.tex and the two
// gnuplot scripts <name>.gn1 and <name>.gn2. IFAIL: the return code of the
// estimation; X, XL, XU: the parameters and their bounds; NSET and COEF:
// the coefficients of determination that SAVE left; G: the constraint values.
void OUTPRT(int IFAIL, const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
            const double* G);

} // namespace tarvona::velmor
