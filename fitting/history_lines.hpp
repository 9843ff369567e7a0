// The line kinds of the history file (unit 40) that the drivers of both
// fitting programs write: banners, section titles, labelled values and
// vectors, the blocks of a simulation, of a method without its solver and
// of the results, and the rows of the residual table.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvona {

void history_banner(std::string_view title);
void history_long_banner(std::string_view title, int indent, int dashes);
void history_section(std::string_view title);
void history_value(std::string_view label, double value);
void history_counter(std::string_view label, int value);
void history_vector(std::string_view label, const double* values, int n);
void history_heading(std::string_view text);

// The line of a solver's trial point where the model could not be
// evaluated, with the reason; the solver then shortens its step.
void history_not_evaluable(std::string_view why);
// The line of a fit that ended at such a trial point: its results are
// those of the last point that could be evaluated.
void history_last_evaluated_point();
// The line of a failed fit that ended above the objective of its start:
// its results are those of the best point it evaluated.
void history_best_point_evaluated();
// The line of a fit whose own arithmetic failed (`why`: "floating-point
// overflow", ...) in `where` ("the data-fitting solver", "the gradients of
// the fit"): its results are those of the last point evaluated.
void history_fit_overflow(std::string_view why, std::string_view where);
// The line of a stage after the fit that failed (run_after_fit).
void history_stage_not_completed(std::string_view stage, std::string_view why);

// The history lines of a simulation: its residual value res, the
// observation function values F(1..nobs), the parameters X(1..npar) and,
// where there are any, the constraint values G(1..nres).
void simulation_history(double res, const double* F, int nobs, const double* X, int npar, const double* G,
                        int nres);

// The report that method 1 (a solver that is not part of the system)
// writes at its start: its banner and a final convergence analysis with a
// residual of 0, the observation function values F(1..nobs), the
// parameters X(1..npar), its multipliers U(1..nmult), the constraint values
// G(1..nres) where there are any, and no function or gradient calls.
void nlsnip_history(const double* F, int nobs, const double* X, int npar, const double* U, int nmult,
                    const double* G, int nres);

// The results block of a fit with the residual table: the parameters X(1..npar)
// under their names name(i), the weighted residuals F(1..nobs) and the
// constraint values G(1..nres) where there are any, each group closed by
// the record `gap`.
void results_history(std::string_view method_label, const double* X, int npar,
                     const std::function<std::string(int i)>& name, const double* F, int nobs, const double* G,
                     int nres, std::string_view gap);

// One row of the residual table: the row number `counter` and the residual
// sum of squares, the header before the row numbered 0; then the counter
// advances. Nothing while the counter is negative (the table is off).
void residual_table_row(int& counter, double ssq);

} // namespace tarvona
