// A data fit by reverse communication with the front end of its norm, as
// both estimation drivers run it: MORLA1 for the L1 norm, LESKAR (GOSTEX
// for many observations) for the L2 norm, TEFRIN for the maximum norm. The
// driver lays out the work arrays and evaluates the model; the loop asks it
// for values and gradients whenever the front end does.
#pragma once

#include "fitting/estimation_steps.hpp"
#include "fitting/fit_points.hpp"
#include "fitting/history_lines.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// The arguments of the front ends' common frame (solvers/fitting.hpp).
struct FrontEnd {
    int norm = 2;      // 1, 2 or 3
    bool many = false; // L2 norm: GOSTEX rather than LESKAR
    int M = 0, ME = 0, L = 0, N = 0, LNDIM = 0, LMNN2 = 0;
    double *X = nullptr, *F = nullptr, *U = nullptr, *XL = nullptr, *XU = nullptr;
    Mat<double> FJAC;
    double ACC = 0, ACCQP = 0, RESSIZ = 0;
    int MAXFUN = 0, MAXIT = 0, MAXNM = 0;
    double RHOB = 0;
    int IPRINT = 0, IOUT = 0;
    double* WA = nullptr;
    int LWA = 0;
    int* KWA = nullptr;
    int LKWA = 0;
    bool* ACT = nullptr;
    int LACT = 0;
    // The first `in_units` constraints come in the units of the weighted
    // residuals already (shooting's conditions); the fit brings the others
    // into them (ConstraintUnits).
    int in_units = 0;
};

// The model's constraints as the solvers see them. The solvers' tests of
// feasibility are absolute (a violation below sqrt(ACC), a subproblem's
// below ACCQP, counts as met), and so are their subproblems' tests of
// dependence, which compare a constraint's gradient with the residuals'
// curvature. Each constraint is seen in the units of the weighted
// residuals, as shooting's conditions are: multiplied by what moving the
// variables by their sizes at the start changes in the residuals over what
// it changes in the constraint. The factor is a power of 2, so that the
// values go back exactly; a factor from 1E-3 to 1E3 stays 1.
class ConstraintUnits {
public:
    // The factors at the start point: F and FJAC hold its values and
    // gradients in the model's units.
    void choose(const FrontEnd& fe);
    // The values F(L+1..L+M) and the gradients' rows L+1..L+M of FJAC
    // (columns 1..N) from the model's units into the solvers'; the values
    // back at the end (the front ends leave FJAC's rows their own).
    void to_solver_values(const FrontEnd& fe) const;
    void to_solver_gradients(const FrontEnd& fe) const;
    void to_model_units(const FrontEnd& fe) const;

private:
    std::vector<double> factor_; // of constraint k at k - 1; empty: all 1
};

// What the end check of a fit (fitting/end_check.hpp) needs besides the
// front end's arrays, as each driver has it.
struct FitEndCheck {
    // The measured values and weights, rows x cols with the leading
    // dimension ld; those of positive weight are the fit's observations.
    const double *Y = nullptr, *W = nullptr;
    int ld = 0, rows = 0, cols = 0;
    // How far a model value v may be off: relative*|v| + absolute.
    double relative_error = 0, absolute_error = 0;
    // The relative accuracy of the values that the gradients' differences
    // see, the gradient mode (below 1 the model's own derivatives, 1 to 3
    // forward, central and five-point differences), their relative step, and
    // the problem-file record that sets the step.
    double accuracy = 0;
    // Where not null, the accuracy is no better than this at the end: the
    // share of their size that solved states were accepted off by (a test
    // of equations within an absolute tolerance passes far from states
    // smaller than it), which the fit only knows once it ran.
    const double* states_accuracy = nullptr;
    int grad_mode = 1;
    double step = 0;
    std::string step_record;
    int named = 0;                          // the variables 1..named have names; 0: all
    std::function<std::string(int j)> name; // of optimisation variable j
};

// At the end of a fit that passed its optimality test (IFAIL 0): when X is
// the point of the last gradients (its residuals and constraint values
// `f`, and FJAC, which the front ends leave as the driver filled it in the
// columns of the variables), the warning of a fit whose objective still
// falls there.
void check_end_of_fit(const FrontEnd& fe, const FitEndCheck& check, const std::vector<double>& x,
                      const std::vector<double>& f);

// The front end's label of the method, as the history file names it.
std::string_view front_end_label(int norm, bool many);

// One call of the front end with the reverse-communication code IFAIL.
void call_front_end(const FrontEnd& fe, double& RES, int& IFAIL);

// The values at a trial point of the solver (see trial_point) that
// `evaluate` puts into F: the residuals F(1..L), then the constraint values
// F(L+1..L+M). False when the model cannot be evaluated there; `state` (the
// values and what the program keeps of the last point) is then as the last
// point left it.
bool trial_point_values(std::span<const StateSection> state, const double* F, int L, int M,
                        const std::function<void()>& evaluate);

// values(trial) of a data fit for fit_by_reverse_communication: `evaluate`
// puts the residuals and constraint values at the point into F (L and M of
// them), guarded at a trial point (trial_point_values over `state`); every
// evaluation counts in `calls`.
template <class Evaluate>
auto fit_values(std::span<const StateSection> state, const double* F, int L, int M, int& calls, Evaluate evaluate)
{
    return [=, &calls](bool trial) {
        bool evaluated = true;
        if (trial) evaluated = trial_point_values(state, F, L, M, evaluate);
        else evaluate();
        ++calls;
        return evaluated;
    };
}

// Runs the fit from X to the front end's final code in IFAIL. values(trial)
// puts the values at X into F (the residuals, then the constraints); at a
// trial point of the solver (trial true) it returns false when the model
// cannot be evaluated there, and the front end is told so (-10).
// gradients() puts the Jacobian at X into FJAC. When the front end gives up
// at a point that could not be evaluated, X becomes the last point that
// was (see FitPoints); so it does when the front end's own arithmetic
// overflows, which ends the fit with SOLVER_OVERFLOW. A fit that passes its
// optimality test is checked at its end (check_end_of_fit). A fit without
// constraints that fails at an objective above its start's (a front end
// whose failed searches stepped far off) ends at the best point it
// evaluated, with its values and gradients there.
template <class Values, class Gradients>
void fit_by_reverse_communication(const FrontEnd& fe, int& IFAIL, Values&& values, Gradients&& gradients,
                                  const FitEndCheck& check)
{
    IFAIL = 0;
    bool want_values = true, want_gradients = true;
    double RES = 0;
    FitPoints points;
    ConstraintUnits units;
    bool chosen = false;
    // The point of the last gradients and its values.
    std::vector<double> gradient_x, gradient_f;
    gradient_x.reserve(static_cast<std::size_t>(fe.N));
    gradient_f.reserve(static_cast<std::size_t>(fe.L + fe.M));
    // The objective at the start and the best point evaluated, of a fit
    // without constraints (with them a lower objective may be infeasible).
    const bool unconstrained = fe.M == 0;
    double start_value = 0, best_value = 0;
    std::vector<double> best_x;
    for (;;) {
        if (want_values) {
            if (values(IFAIL == -1)) {
                points.evaluated(fe.X, fe.N);
                if (chosen) units.to_solver_values(fe);
                const double v = unconstrained ? residual_value(fe.F, fe.L, fe.norm) : 0;
                if (unconstrained && best_x.empty()) start_value = v;
                if (unconstrained && (best_x.empty() || v < best_value)) {
                    best_value = v;
                    best_x.assign(fe.X, fe.X + fe.N);
                }
            } else {
                points.not_evaluable(fe.X, fe.N);
                IFAIL = -10;
            }
        }
        // The difference quotients of the gradients and the front ends'
        // arithmetic may leave the double range where the model's values do
        // not (steps beyond a bound of the model's range; weights of very
        // different magnitudes square in the normal equations), and a step
        // beyond a bound may fail the model's integration: that ends the
        // fit, not the run.
        std::string overflow;
        if (want_gradients) {
            gradient_x.assign(fe.X, fe.X + fe.N);
            gradient_f.assign(fe.F, fe.F + fe.L + fe.M);
            guarded_evaluation(gradients, &overflow);
            if (overflow.empty()) {
                if (!chosen) {
                    units.choose(fe);
                    units.to_solver_values(fe);
                    std::copy(fe.F + fe.L, fe.F + fe.L + fe.M, gradient_f.begin() + fe.L);
                    chosen = true;
                }
                units.to_solver_gradients(fe);
            }
        }
        if (!overflow.empty()) {
            points.fit_overflowed(fe.X, fe.N, overflow, "the gradients of the fit");
            units.to_model_units(fe);
            IFAIL = SOLVER_OVERFLOW;
            return;
        }
        {
            FpTrapsMasked masked;
            call_front_end(fe, RES, IFAIL);
            overflow = raised_fp_exception();
        }
        if (!overflow.empty()) {
            points.fit_overflowed(fe.X, fe.N, overflow, "the data-fitting solver");
            units.to_model_units(fe);
            IFAIL = SOLVER_OVERFLOW;
            return;
        }
        if (IFAIL == -1) {
            want_values = true;
            want_gradients = false;
        } else if (IFAIL == -2) {
            want_values = false;
            want_gradients = true;
        } else if (IFAIL < 0) {
            want_values = want_gradients = false; // the front end asks to be called again
        } else {
            points.hand_on_held(fe.X, fe.N);
            if (IFAIL == 0) check_end_of_fit(fe, check, gradient_x, gradient_f);
            else if (unconstrained && !best_x.empty() && !(residual_value(fe.F, fe.L, fe.norm) <= start_value)) {
                std::copy(best_x.begin(), best_x.end(), fe.X);
                values(false);
                guarded_evaluation(gradients, &overflow);
                history_best_point_evaluated();
            }
            units.to_model_units(fe);
            return;
        }
    }
}

} // namespace tarvona
