// The end check of data fits, both programs alike (that of experimental
// designs: fitting/design_end).
// The solvers' optimality test is absolute: it compares a predicted
// decrease of the objective in the objective's own units with the first
// optimisation tolerance ACC. Where the parameters or the data are far from
// order 1 (a rate of 1E6, concentrations of 1E-9 with weights 1, precise
// data weighted by 1/sigma) the test passes where the objective still falls,
// often at the start itself. This check measures the same decrease without
// units: for a fit, the Gauss-Newton decrease of the objective over the
// moves that keep its active constraints (its equalities, shooting's
// conditions among them, the inequalities and bounds the step would cross),
// against the objective itself and what the accuracy of the model's values
// resolves. Where the objective would still fall by more than that, the run
// says so and names the variable; at an optimum (noisy data, exact data with
// a residual near 0) it says nothing; where the derivatives are too
// inaccurate to tell, it says that.
#pragma once

#include "fitting/active_constraints.hpp"

#include <string>

namespace tarvona {

// A data fit at its end: the residuals f(1..L) at the variables x(1..N) with
// their bounds, the Jacobian J(i, j) = J[(i-1) + (j-1)*ldj], the fit's
// constraints at x.
struct FitEnd {
    int norm = 2; // 1 sum of magnitudes, 2 sum of squares, 3 largest magnitude
    int L = 0, N = 0;
    const double *x = nullptr, *xl = nullptr, *xu = nullptr;
    const double* f = nullptr;
    const double* J = nullptr;
    int ldj = 1;
    EndConstraints constraints;
    // The objective, in the fit's norm, of the errors the model's values may
    // carry (each weighted value off by its accuracy): what the values
    // resolve, so that exact data fitted to the values' own noise are no
    // cause for a warning.
    double value_noise = 0;
    double jacobian_accuracy = 0; // relative accuracy of J's columns
    // The variables 1..named may be named (the others follow them through
    // the constraints, as shooting's variables do); 0: all N.
    int named = 0;
};

// What the end check of a fit found: the variable (1..named) along which
// its objective would still fall by more than its optimality test allows,
// measured without units, or that its derivatives are too inaccurate to
// tell; neither at an optimum.
struct FitEndFinding {
    int variable = 0;
    bool too_inaccurate = false;
};
FitEndFinding fit_still_falls(const FitEnd& end);

// The model constraint (first..m of the constraints; the others are
// shooting's conditions) that the end x(1..N) leaves unmet by more than ten
// times the relative `accuracy` of its terms (the gradient times the
// variables; its value where that is larger), whatever units the solver saw
// it in; `share` is its violation over that size. k is 0 where every one is
// met.
struct UnmetConstraint {
    int k = 0;
    double share = 0;
};
UnmetConstraint constraint_unmet(const EndConstraints& c, const double* x, int N, int first, double accuracy);

// The warning of a fit that ended where its constraint k (counted among the
// model's) is off by `share` of the size of its terms.
void constraint_unmet_warning(int k, double share);

// The relative accuracy of difference quotients with the relative step
// `step` over values accurate to the relative `accuracy`, by a formula of
// the given order (1 forward, 2 central, 4 five-point differences): the
// truncation error step^order and the rounding error accuracy/step.
double difference_accuracy(double accuracy, double step, int order);

// The warning of a fit that ended where its objective still falls along
// variable j (`name`, blanks at its end dropped), on the console and in the
// history; `ressiz` adds the residual size of least squares to the remedy.
void fit_still_falls_warning(int j, const std::string& name, bool ressiz);

// The warning of a fit whose gradients are too inaccurate to tell whether
// it ended at its optimum: differences with the relative step `step` (0: the
// model's own derivatives) of values accurate to `accuracy`; `record` names
// the problem-file record that sets the step.
void fit_too_inaccurate_warning(double step, double accuracy, const std::string& record);

} // namespace tarvona
