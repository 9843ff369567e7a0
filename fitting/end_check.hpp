// The end check of data fits, both programs alike (that of experimental
// designs: fitting/design_end).
// The solvers' optimality test is absolute: it compares a predicted
// decrease of the objective in the objective's own units with the first
// optimisation tolerance ACC. Where the parameters or the data are far from
// order 1 (a rate of 1E6, concentrations of 1E-9 with weights 1) the test
// passes where the objective still falls, often at the start itself. This
// check measures the same decrease without units: for a fit, the
// Gauss-Newton decrease of the objective over the variables that are free
// to move (not at a bound, in no equality or active constraint), against
// the objective and the size of the weighted data. Where the objective
// would still fall by more than the test allows, the run says so and names
// the variable; at an optimum (noisy data, exact data with a residual near
// 0) it says nothing.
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
    // The objective of the weighted measurements themselves (the residuals
    // of a model that is 0 everywhere): the size against which the
    // remaining decrease is measured, so that exact data with a residual
    // near 0 are no cause for a warning.
    double data_objective = 0;
    double ACC = 0;               // first optimisation tolerance
    double jacobian_accuracy = 0; // relative accuracy of J's columns
};

// The variable (1..N) along which the objective of the fit would still fall
// by more than its optimality test allows, measured without units; 0 when
// there is none.
int fit_still_falls(const FitEnd& end);

// The relative accuracy of difference quotients with the relative step
// `step` over values accurate to the relative `accuracy`, by a formula of
// the given order (1 forward, 2 central, 4 five-point differences): the
// truncation error step^order and the rounding error accuracy/step.
double difference_accuracy(double accuracy, double step, int order);

// The warning of a fit that ended where its objective still falls along
// variable j (`name`, blanks at its end dropped), on the console and in the
// history; `ressiz` adds the residual size of least squares to the remedy.
void fit_still_falls_warning(int j, const std::string& name, bool ressiz);

} // namespace tarvona
