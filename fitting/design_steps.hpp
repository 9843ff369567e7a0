// Steps that the experimental designs of both fitting programs take alike:
// the criterion's scaling, the accuracy of the model values measured at the
// start, the difference increments of the variables tried out on the
// values themselves, the pseudo-inverse of the information matrix with its
// rank and the parameter a singular one cannot determine, and what a design
// says at its start.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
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
    // The condition of J with columns of unit length (over its rank): how
    // much the relative errors of J's columns grow in T (through the
    // weakest combination of the model parameters, 1/sqrt of the smallest
    // eigenvalue of the information matrix).
    double condition = 1;
};

// The criterion F of the trace T by the criterion scaling `option`: 0 T/n,
// 1 c*T, 2 sqrt(T + 1) - 1, 3 ln(T + 1), the last two in forms that keep
// the digits of a small T.
double scaled_criterion(double T, int option, int n, double c);

// The scale c of criterion scaling 1, from the trace T of the first
// evaluation: 1/|T|, however small T is (weights of 1E9 make a trace of
// 1E-18), and 1 where T is 0 or its reciprocal would overflow.
double criterion_scale(double T);

// The weighted model values of a design at its variables X, one per
// observation of positive weight: w*f, with method 7 times the
// observation's design weight. The measured values take no part: the
// information of a design depends on the model alone.
using DesignValues = std::function<void(double* X, double* v)>;

// The relative accuracy of the values, measured: the noise of the values
// along a direction that moves each variable X(first..last) that is not 0
// by the share `delta` of itself, from eight more evaluations on both sides
// of X (the high-order differences of a table of values, as in More and
// Wild's ECnoise), over the norm of the values v0 at X. Not below `floor`
// (the rounding unit). Negative when the values at a point of the direction
// cannot be evaluated; X is left as it was.
double measured_value_noise(const DesignValues& values, double* X, int first, int last, double delta,
                            const double* v0, int L, double floor);

// What the values may do over the increment of a variable, as shares of
// their norm: change by at least `lower`, well above their noise (the mixed
// differences of the gradient divide it by two increments), and at most
// `upper`, well below their size (the differences are those of a tangent).
// An increment found anew aims at `target`. Not usable when the noise leaves
// no room between the two.
struct IncrementWindow {
    double lower = 0, upper = 0, target = 0;
    bool usable() const { return lower > 0 && lower < upper; }
    // The same widened by `factor` on both sides: an increment chosen once
    // is kept while it stays inside this.
    IncrementWindow widened(double factor) const { return {lower / factor, upper * factor, target}; }
};
IncrementWindow increment_window(double step, double noise);

// The change of the values v against v0 (L of them) as a share of the norm
// of v0; 0 when v0 is 0.
double relative_change(const double* v, const double* v0, int L);

// Whether the change c meets the window (a window that is not usable is
// met by any change).
inline bool within(const IncrementWindow& w, double c) { return !w.usable() || (c >= w.lower && c <= w.upper); }

// The increment of X[j] found from the trial increment h by trying it out
// on the values: the values at X with X[j] + h against those at X (v0);
// where the change misses the window, the increment is scaled by the share
// it missed by and tried again, a few times (the usual interval estimation
// of finite differences). A trial point whose values cannot be evaluated
// makes the increment smaller. Returns h itself when it meets the window,
// when the window is not usable or when the values do not change at all;
// else the trial nearest to the window. X is left as it was; v (L entries)
// is scratch.
double fitted_increment(const DesignValues& values, double* X, int j, double h, const double* v0, int L,
                        const IncrementWindow& window, double* v);

// The difference increment of a variable at x: the design step times its
// magnitude, but not less than the step times its floor.
inline double design_increment(double x, double floor, double step)
{
    return std::max(std::fabs(x), floor) * step;
}

// The increment of X[j] at the start: the step times its magnitude (times
// 1 where it is 0) tried out on the values v0 at X (fitted_increment). Sets
// the floor (a tenth of the start, or the size found where it starts at 0)
// and the factor with which design_increment gives it.
void start_increment(const DesignValues& values, double* X, int j, double step, const IncrementWindow& window,
                     const double* v0, int L, double* v, double& floor, double& factor);

// The smallest design step that the accuracy of the model values leaves
// meaningful: the criterion's gradient takes mixed second differences,
// which divide the noise of the values by the square of the step. Ten times
// the square root of the accuracy (an error of the differences of a few
// percent), but never more than the cube root that the step defaults to.
double smallest_design_step(double accuracy);

// At the start of a design whose step (the third tolerance, not 0) is
// below smallest_design_step of the measured accuracy: the warning on the
// console and in the history, with the step it would take.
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

} // namespace tarvona
