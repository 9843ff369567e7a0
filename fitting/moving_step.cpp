#include "fitting/moving_step.hpp"

#include "fitting/design_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

// A value moved where it changed by more than this many rounding units of
// its magnitude: fewer leave the difference quotient without a digit.
constexpr double MOVED_UNITS = 10;
// The growth of a step that moved nothing, and the bounds of its rescale
// toward the target where the values moved a little.
constexpr double NO_CHANGE_GROWTH = 1e4;
constexpr double SMALLEST_RESCALE = 10, LARGEST_RESCALE = 1e6;
// A grown step is done where its change reaches this share of the target.
constexpr double ENOUGH_SHARE = 0.1;

} // namespace

StepTrial step_trial(const double* v, const double* v0, int n, double unit)
{
    StepTrial t;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(v[i] - v0[i]);
        if (d > MOVED_UNITS * unit * std::max(std::fabs(v[i]), std::fabs(v0[i]))) t.moved = true;
    }
    t.change = relative_change(v, v0, n);
    return t;
}

double grown_step(double h, const StepTrial& t, double target)
{
    if (!(t.change > 0) || !(target > 0)) return h * NO_CHANGE_GROWTH;
    return h * std::clamp(target / t.change, SMALLEST_RESCALE, LARGEST_RESCALE);
}

bool grown_enough(const StepTrial& t, double target) { return t.moved && t.change >= ENOUGH_SHARE * target; }

} // namespace tarvona
