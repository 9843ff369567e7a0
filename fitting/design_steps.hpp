// Steps that the experimental designs of both fitting programs take alike:
// the difference increments of their variables, the pseudo-inverse of the
// information matrix of the model parameters, with its rank and the
// parameter a singular one cannot determine, and what a design says at its
// start and when it ends without the answer it was asked for.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona {

// The return code of a design that cannot determine model parameter j is
// this plus j.
constexpr int DESIGN_UNDETERMINED_CODE = 2000;

// What the pseudo-inverse of an information matrix tells the design.
struct InformationInverse {
    double T = 0;         // trace of the pseudo-inverse
    int rank = 0;         // rank of the information matrix
    int undetermined = 0; // below full rank: the model parameter its null space favours
};

// The size below which the difference increment of a design variable or
// model parameter no longer shrinks with it: a tenth of its size at the
// start, or, for a start of 0, of the smaller magnitude of its bounds (a
// bound of 0 or of 1E30 and beyond says nothing of a size). Without any of
// these, sqrt(eps). The increment at x is then design_increment.
double design_increment_floor(double start, double lower, double upper, double eps);

// The difference increment of a variable at x: the design step times its
// magnitude, but not less than the step times its floor.
inline double design_increment(double x, double floor, double step)
{
    return std::max(std::fabs(x), floor) * step;
}

// The smallest design step that the accuracy of the model values leaves
// meaningful: the criterion's gradient takes mixed second differences,
// which divide the noise of the values by the square of the step. Ten times
// the square root of the accuracy (an error of the differences of a few
// percent), but never more than the cube root that the step defaults to.
double smallest_design_step(double accuracy);

// At the start of a design whose step (the third tolerance, not 0) is
// below smallest_design_step: the warning on the console and in the
// history, with the step it would take.
void warn_design_step(double step, double tolerance, double accuracy);

// A := J'J of the L x n Jacobian J (column-major) and B := its
// pseudo-inverse by DGELSS (relative tolerance 1E-12; S takes the n
// singular values, work 5n^2 entries; A is left holding the right singular
// vectors). The rank is decided without units, on A scaled to a unit
// diagonal; where the pseudo-inverse of A as it stands drops a direction
// that the scaled one keeps (a parameter in other units than the others),
// B is that of the scaled matrix, scaled back. False when DGELSS fails:
// then code is 1000 + its INFO, and with `print` the history has the line
// that says so.
bool information_pseudo_inverse(const double* J, int L, int n, double* A, double* B, double* S, double* work,
                                bool print, InformationInverse& inverse, int& code);

// Inside a guarded evaluation: abandons a trial point whose information
// matrix is singular, unless the design started singular (then the search
// goes by the pseudo-inverse). Its criterion is infinite: the
// pseudo-inverse's small trace would make it look good.
void require_regular_information(const InformationInverse& inverse, int n, bool singular_start);

// The end of a design whose information matrix is singular: the warning
// naming model parameter j (`name`, blanks at its end dropped) on the
// console and in the history. Returns the design's return code.
int undetermined_parameter_warning(int j, const std::string& name);

// The end of a design whose gradient with respect to every design
// parameter was exactly 0 at its start and that left them there: the
// warning on the console and in the history that it found no direction.
void no_direction_warning();

// The end of a design with return code `code` (method 6 or 7): above 0
// the console says so, as after a fit, except for the codes that have
// their own message (1999, 2000 + j, 5000).
void failed_design_warning(int code);

} // namespace tarvona
