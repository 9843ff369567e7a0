// The points of a data fit that a driver keeps apart from the front end's:
// the last point whose values it holds, and the last trial point that could
// not be evaluated. A front end that gives up after such trial points (its
// SQP solver's error 11) leaves the failed point in X, where no final
// evaluation, statistics or plot could use it; the driver hands on the held
// point instead, whose values it has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// The return code of a fit whose own arithmetic (the front end's, the
// gradients') overflowed.
constexpr int SOLVER_OVERFLOW = 12;

class FitPoints {
public:
    void evaluated(const double* x, int n) { held_.assign(x, x + n); }
    void not_evaluable(const double* x, int n) { failed_.assign(x, x + n); }
    // When x is the point that could not be evaluated: puts the held point
    // into x, writes a history line saying so and returns true.
    bool hand_on_held(double* x, int n) const;
    // The fit's own arithmetic left the double range (weights or data of
    // very different magnitudes) in `where` (the front end, the gradients):
    // whatever was left in x, the held point goes back into x, with a
    // history line naming the exception `why`.
    void fit_overflowed(double* x, int n, const std::string& why, std::string_view where) const;

private:
    std::vector<double> held_, failed_;
};

} // namespace tarvona
