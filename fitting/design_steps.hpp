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
#include <vector>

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
// Wild's ECnoise), over the norm of the values v0 at X. Where the bounds
// `lower`, `upper` of the variables (indexed as X, none where null) leave
// no room for the table on both sides, it lies on one side of X, each
// variable moving toward its larger room and not past it. Not below `floor`
// (the rounding unit). Negative when the values at a point of the direction
// cannot be evaluated; X is left as it was.
double measured_value_noise(const DesignValues& values, double* X, int first, int last, double delta,
                            const double* v0, int L, double floor, const double* lower = nullptr,
                            const double* upper = nullptr);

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

// The increment h > 0 of a variable at x placed within its bounds lo..hi,
// signed: forward where x + h stays within them, else backward where x - h
// does, else toward the side with more room, shortened to it. Bounds that
// coincide hold a parameter (a design's model parameters) and say nothing
// of where its model can be evaluated: the increment stays forward.
double bounded_increment(double h, double x, double lo, double hi);

// The size of the increment of X[j] found from the trial size h > 0 by
// trying it out on the values: the values at X with X[j] moved by h (placed
// within its bounds lo..hi by bounded_increment) against those at X (v0);
// where the change misses the window, the increment is scaled by the share
// it missed by, to the power of the order in h that the last two trials
// show (1 at first), and tried again, a few times (the usual interval
// estimation of finite differences). A trial point whose values cannot be
// evaluated makes the increment smaller; one that the bounds shorten stops
// it growing. Returns h itself when it meets the window, when the window is
// not usable or when the values do not change at all; else the size of the
// trial nearest to the window. X is left as it was; v (L entries) is scratch.
double fitted_increment(const DesignValues& values, double* X, int j, double h, const double* v0, int L,
                        const IncrementWindow& window, double* v, double lo = -HUGE_VAL, double hi = HUGE_VAL);

// The difference increment of a variable at x: the design step times its
// magnitude, but not less than the step times its floor.
inline double design_increment(double x, double floor, double step)
{
    return std::max(std::fabs(x), floor) * step;
}

// The difference increments of a design's variables (the model parameters,
// then the design parameters): variable j at x has the size max(|x|,
// floor j) times factor j, and its increment is the design step times that,
// placed within its bounds (bounded_increment). The sizes are tried out on
// the values at the start and again where the change an increment makes
// leaves its window: a size found at least |x| becomes the floor (a
// variable at 0, or far below its scale), so that the increment cannot
// grow with x beyond the step times x; a smaller one the factor.
struct DesignIncrements {
    double step = 0;
    IncrementWindow window;
    std::vector<double> floors, factors;
    const double *lower = nullptr, *upper = nullptr; // the bounds of the variables; none where null

    // The size of variable j (0-based) at x, and its increment there (signed).
    double size(int j, double x) const { return design_increment(x, floors[j], step) * factors[j] / step; }
    double at(int j, double x) const;

    // The sizes of the variables X(0..count-1) tried out on the values v0
    // at X: the step times their magnitude (times 1 where it is 0). A size
    // kept as it is has a floor of a tenth of its start (or 1 at 0) and the
    // factor 1. v (L entries) is scratch.
    void start(const DesignValues& values, double* X, int count, const double* v0, int L, double* v);

    // Variable j's increment h, with the values v at X with X[j] moved by h,
    // tried out on the values v0 at X where the change it makes misses the
    // window widened by `kept` (fitted_increment): h becomes the increment of
    // the size found. False when h stands and no other values were evaluated.
    bool refit(const DesignValues& values, double* X, int j, double& h, const double* v, const double* v0, int L,
               double kept, double* scratch);

  private:
    double bound(int j, bool up) const;
    void take_size(int j, double x, double h, double found);
};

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
