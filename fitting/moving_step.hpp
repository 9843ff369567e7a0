// The difference step of a fit's gradient column that moves the values.
// A variable's step is relative to its magnitude with a small absolute
// floor; a variable at 0 beside large ones (a curvature that starts at 0
// beside an offset of 1E6) then moves no value at all, or moves them only
// within their rounding, and its column reads 0: no derivative, but a
// direction in which the solver and the end check see no fall. Such a step
// grows until the values move measurably, as the design's increments do;
// a step that moved the values at first is kept as it is.
#pragma once

#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"

namespace tarvona {

// What one step of a variable did to the values that a gradient column
// differences: the weighted model values of the observations and the
// constraint values.
struct StepTrial {
    bool moved = false; // some value changed by more than its rounding
    double change = 0;  // the change as a share of the values' norm
};

// The trial of the values v against v0 (n of each), with `unit` the
// rounding unit.
StepTrial step_trial(const double* v, const double* v0, int n, double unit);

// The next, larger step after the step h did not move the values enough
// (trial t): toward the change `target` where the values moved at all.
double grown_step(double h, const StepTrial& t, double target);

// Whether a grown step is done: the values moved by at least a share of
// the target.
bool grown_enough(const StepTrial& t, double target);

// The most trials of a grown step.
constexpr int STEP_GROWTH_TRIALS = 8;

// The column of a variable by column(h) (the gradient's differences with
// the step h, returning its StepTrial), from the step h. Where that moved
// no value, the step grows (grown_step) and the column is taken again until
// the values move, STEP_GROWTH_TRIALS times at most. A grown step whose
// values cannot be evaluated ends the growth with the column of the last
// step that could be.
template <class Column>
void column_with_moving_step(double h, double target, Column&& column)
{
    StepTrial t = column(h);
    if (t.moved) return;
    for (int k = 0; k < STEP_GROWTH_TRIALS; ++k) {
        const double next = grown_step(h, t, target);
        StepTrial n;
        ConsoleHold console;
        if (!guarded_evaluation([&] { n = column(next); })) {
            console.discard();
            column(h);
            return;
        }
        h = next;
        t = n;
        if (grown_enough(t, target)) return;
    }
}

} // namespace tarvona
