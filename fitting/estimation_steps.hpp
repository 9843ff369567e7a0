// Steps that the estimation drivers of both fitting programs take alike,
// each over the records and units that the program hands it: the residual
// value of a fit, the dimension error of a data fit, the statistics of a
// simulation, and the values at a solver's trial point, whose state is put
// back when the point cannot be evaluated.
#pragma once

#include "fitting/history_lines.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tarvona {

// The difference step of a variable at x for the relative step h: h times
// its magnitude, but not below h*sqrt(h) times its size (the size of what
// it measures), so that a variable at 0 still moves.
inline double variable_step(double x, double h, double size = 1)
{
    return h * std::max(std::fabs(x), std::sqrt(h) * size);
}

// The size of a parameter for its difference step at the relative step h
// (variable_step): 1, a floor of h*sqrt(h), unless its start value lies
// nearer 0 than sqrt(h); then the floor is h times the start's magnitude.
// An absolute floor would step a rate of 1E-9 per second by many times the
// rate. A parameter that starts at 0 tells no size of its own: 1.
inline double parameter_size(double start, double h)
{
    const double a = std::fabs(start), r = std::sqrt(h);
    return a > 0 && a < r ? a / r : 1;
}

// The residual value of F(1..n) in the fitting norm: 1 the sum of the
// magnitudes, 2 the sum of squares, any other the largest magnitude.
double residual_value(const double* F, int n, int norm);

// " *** ERROR: Dimensions!" followed by the values that say what is too
// short, one record on the history unit.
void dimensions_error(int history_unit, const ListRecord& values);

// The statistics of the fit at X(1..n): the Jacobian of the nobs residuals
// stands at the start of WA (leading dimension nobs), the covariance
// matrix, the standard deviations and DFSTAD's work follow it. DFSTAD writes
// its block first on the status unit (print level 2), then on the history
// unit (level 1), each time from res, the sum of squares of the weighted
// residuals (whatever the fitting norm: the statistics are those of least
// squares at the point). IFAIL: 0, or
// DFSTAD's code plus 90.
void simulation_statistics(int nobs, int n, double* X, double* WA, double res, int IALPHA, double rank_tol,
                           int status_unit, int history_unit, int& IFAIL, int* IW, int LIW);

// Method 3 names a solver that is not part of the system: its print
// settings (on history_unit when `print`) and its tolerances where that
// solver would read them in its integer and real arrays IV and V.
void dn2gb_settings(int* IV, double* V, bool print, int history_unit, double tol1, double tol2);

// Inside a guarded evaluation: abandons it when one of v(1..n) is not
// finite, saying "<what> not finite".
void require_finite(const double* v, int n, const char* what);

// A section of the state that an evaluation at a trial point changes.
struct StateSection {
    double* p;
    std::size_t n;
};

// The first n values at p as a section, n taken into 0..limit (the length
// of the store behind p).
inline StateSection section(double* p, long long n, long long limit)
{
    return {p, static_cast<std::size_t>(std::clamp(n, 0LL, limit))};
}

// The sections of a trial point's state as the last evaluated point left
// them: copied before the point is evaluated, put back when it cannot be.
// The copy keeps its storage from one point to the next.
class TrialStateCopy {
public:
    void save(std::span<const StateSection> sections);
    void restore(std::span<const StateSection> sections) const;

private:
    std::vector<double> v_;
};

enum class Trial { evaluated, not_evaluable, failed };

// The values at a trial point of a solver. A point where the model cannot
// be evaluated (an overflow or invalid operation, a value that is not
// finite, an integration that fails) is no reason to lose the run: save()
// copies the state the evaluation changes, evaluate() runs guarded, and
// when it is abandoned restore() puts the state back as the last point left
// it, the point's console messages are dropped (an integrator's messages
// about a point the solver gives up are noise) and the history file has one
// line; the solver then shortens its step. evaluate() returns false for a
// failure that ends the method rather than the point.
template <class Save, class Evaluate, class Restore>
Trial trial_point(Save&& save, Evaluate&& evaluate, Restore&& restore)
{
    save();
    bool failed = false;
    std::string why;
    ConsoleHold console;
    const bool evaluated = guarded_evaluation([&] { failed = !evaluate(); }, &why);
    if (failed) return Trial::failed;
    if (evaluated) return Trial::evaluated;
    console.discard();
    restore();
    history_not_evaluable(why);
    return Trial::not_evaluable;
}

} // namespace tarvona
