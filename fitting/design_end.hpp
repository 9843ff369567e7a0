// The end of an experimental design, both programs alike. The solver's
// optimality test is absolute: it compares a predicted decrease of the
// criterion in the criterion's own units with the first optimisation
// tolerance ACC, so that a criterion far below 1 (weights of 1E5, values
// in mol/L) passes it at the start, while a design started at its optimum
// finds no better point and ends with a code. The end measures the same
// decrease without units: the criterion's gradient on what the bounds, the
// equalities (method 7's sum of the weights) and the active constraints
// leave free, each variable at its size (where it is 0, the size its
// increment was taken at), against the criterion and the accuracy of its
// differences. A gradient that shows no fall along a design parameter (0 at
// a stationary point that is no optimum, as where a value starts
// quadratically in it) is checked by moving the parameter. Then it says how
// the design ended: at an optimum, where its criterion still falls, where
// it does not change at all, where its differences cannot tell, or worse
// than its start.
#pragma once

#include "fitting/active_constraints.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona {

// An experimental design at its end: the criterion F, its gradient with
// respect to the design variables x(1..N) with their bounds and sizes, the
// constraints handed to the solver.
struct DesignEnd {
    int N = 0;
    int parameters = 0; // the first ones are design parameters, the others (method 7) weights
    const double *x = nullptr, *xl = nullptr, *xu = nullptr;
    const double* gradient = nullptr;
    // The size of each variable: the scale its increment was taken at, and
    // its magnitude for a weight.
    const double* sizes = nullptr;
    double F = 0;
    EndConstraints constraints;
    double ACC = 0;
    double gradient_accuracy = 0; // relative accuracy of the gradient
};

// The design variable (1..N) that carries most of the fall of the
// criterion along its projected gradient, when that fall, as a share of the
// criterion for a step of each variable's size, is above what the
// optimality test allows and what the differences can resolve; 0 when there
// is none; -1 when the gradient is too inaccurate to tell.
int design_still_falls(const DesignEnd& end);

// The relative accuracy of the mixed second differences of a design's
// gradient, forward differences with the relative step `step` in two
// variables at once over values accurate to the relative `accuracy`: the
// truncation error step and the rounding error accuracy/step^2.
double mixed_difference_accuracy(double accuracy, double step);

// The criterion's own accuracy at a point, relative: twice the change of
// the criterion F when the increments of the model parameters are halved
// (F_half), which estimates the truncation of its forward differences at
// the design step with their noise; 0 where F_half is no number.
double measured_criterion_accuracy(double F, double F_half);

// What moves of the design parameters show at the end of a design.
struct Probes {
    int probed = 0;        // design parameters moved
    bool unchanged = true; // no move changed the criterion beyond its noise
    int falls = 0;         // the design parameter (1..) along which it falls most; 0 none
    double F = 0, at = 0;  // the least criterion found along it, and the parameter's value there
};

// Moves each design parameter whose gradient shows no fall (exactly 0, or
// a fall within what the differences resolve) by a ladder of moves up to its
// size, 1E-3 of that to all of it, up and down as far as its bounds leave
// room; criterion() evaluates the criterion at the design variables x as
// they stand (false where it cannot, or where the point breaks the
// constraints). The smallest move that changes the criterion by more than
// its relative `accuracy` decides a direction: a rise is an optimum along
// it, a fall is not (then the larger moves find the least criterion along
// it), where it is larger than what the optimality test allows (ten times
// the square root of ACC). A change beyond ten times the relative `noise`
// is a change. x is left as it was.
Probes probe_design_parameters(const DesignEnd& end, double* x, double accuracy, double noise,
                               const std::function<bool(double& F)>& criterion);

// What the end of a design knows.
struct DesignOutcome {
    int code = 0;  // the solver's return code, or 99 (no improvement)
    DesignEnd end; // at the design's last point, with the gradient there
    double F_start = 0;
    bool feasible_start = true; // its start met the constraints
    bool at_start = false;      // the design parameters are where they started
    // The relative noise of the criterion (that of the model values grown
    // by the condition of J, over the step).
    double criterion_noise = 0;
    // The criterion's own accuracy at the start and at the end
    // (measured_criterion_accuracy), not below ten times its noise: a
    // criterion above the start's by more than both is worse, and a probe
    // falls by more than the end's.
    double accuracy_start = 0, accuracy_end = 0;
    double step = 0, value_accuracy = 0; // the design step and the accuracy of the model values
    int scaling = 0;                     // the criterion's scaling
    // The information matrix is singular: the model parameter (1..) it
    // cannot determine, with its name.
    int undetermined = 0;
    std::string undetermined_name;
    int first_parameter = 1;            // the problem's number of the first design parameter
    const std::string* names = nullptr; // the problem's parameter names
    // The criterion at the design variables `variables` (the storage of
    // end.x) as they stand, for probe_design_parameters; none where empty.
    std::function<bool(double& F)> criterion;
    double* variables = nullptr;
    // The gradient with respect to the design parameters (end.parameters
    // entries into g) as end.gradient takes it, but with every increment
    // halved (the model parameters' in J too); false where it cannot be
    // evaluated; none where empty.
    std::function<bool(double* g)> half_step_slopes;
};

// The end `e` as its gradient shows it beyond the truncation of its forward
// differences in the design parameters: each design parameter's slope g,
// against the slope with every increment halved (`half`), has the
// truncation error 2|g - half| (linear in the increments), and shows a fall
// only by what it exceeds that by; a halved slope that is no number leaves
// it as it is. The gradient judged is written to `shown`.
DesignEnd beyond_truncation(const DesignEnd& e, const double* half, std::vector<double>& shown);

// Whether the gradient of `end` is exactly 0 for every design parameter.
bool gradient_zero(const DesignEnd& end);

// Says on the console and in the history how the design ended and returns
// its return code: 2000 + j for a singular information matrix; where the
// gradient shows a fall, it is judged again beyond the truncation of its
// differences (half_step_slopes, beyond_truncation), so that a design
// variable far from 0 beside the scale on which the criterion changes (a
// temperature in kelvin), whose increment's truncation shows a slope at
// the optimum, is not said to fall there; where the
// gradient with respect to every design parameter is 0, that the criterion
// does not change there (at its start or elsewhere) where no move of them
// changes it; that the differences cannot tell; the design variable along
// which the criterion still falls, or the design parameter whose gradient
// shows no fall although moves of it do; a criterion worse than the
// start's; then, for a code above 0, either that the end is optimal to the
// criterion's accuracy (in words for the code), or that the design failed.
int end_of_design(const DesignOutcome& outcome);

// The console line of a design that ended with return code `code` above 0,
// as after a fit, except for the codes that have their own message (1999,
// 2000 + j, 5000).
void failed_design_warning(int code);

} // namespace tarvona
