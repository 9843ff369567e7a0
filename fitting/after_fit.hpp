// The stages of a run after its fit: the statistics pass, the final
// evaluation and the plot pass. Each evaluates the model where the fit did
// not (difference steps around the fitted point, another integrator, the
// plot times), so each may fail where the fit did not; such a failure is
// not one of the run: the stage is left out with a history line, and the
// run goes on to its results.
#pragma once

#include "fitting/estimation_steps.hpp"
#include "runtime/view.hpp"

#include <functional>
#include <span>
#include <string_view>

namespace tarvona {

// The return code of a statistics pass that could not be completed: as
// DFSTAD's error 4 (statistics beyond the double range) plus 90.
constexpr int STATISTICS_NOT_COMPLETED = 94;

// The code of a fit (methods 1 to 5) that failed, with its warning on the
// console; 0 for a fit that succeeded and for the other methods. It stays
// the run's code: the statistics pass only evaluates the point the fit
// returned, and its success is not the fit's.
int failed_fit_code(int method, int code);

// A data fit in norm 4, 5 or 6 runs no solver: the warning on the console
// and in the history that its results are those of the start values.
void no_fit_in_norm_warning(int norm);

// The parameters X(1..n) on the console under their heading, four to a
// record in fields of `width` (G format, 8 digits).
void console_parameter_list(const double* X, int n, int width);

// Runs `stage` as a guarded evaluation. True when it completed; false when
// it failed, after the history line " *** WARNING: <name> not completed
// (<why>)".
bool run_after_fit(std::string_view name, const std::function<void()>& stage);

// As run_after_fit, for a stage that writes the sections `written` of the
// run's state (the model values, residuals and constraint values of a final
// evaluation): when it fails, they are put back as they were.
bool run_after_fit_keeping(std::string_view name, std::span<const StateSection> written,
                           const std::function<void()>& stage);

// What the significance analysis of a least-squares fit reads and where it
// writes: the fitted parameters X(1..npar), the weighted residuals (named
// model_values), the sum of squares of the weighted measured values, the Jacobian
// of the nobs residuals that the statistics pass left at the start of WA
// (with room behind it for X and ANALYSIS's work), the integer work array,
// and the status file with the writer of the program's status records.
struct SignificanceInputs {
    int npar = 0, nobs = 0;
    const double* X = nullptr;
    Vec<double> model_values;
    double data_ssq = 0;
    double* WA = nullptr;
    long long LWA = 0;
    int* IW = nullptr;
    int LIW = 0;
    int IALPHA = 0;
    double rank_tol = 0, EPS = 0;
    int status_unit = 0, history_unit = 0;
    void (*write_status)(int unit, std::string_view record) = nullptr;
};

// The statistics pass of a fit and the significance analysis after it, with
// their lines on the status file. `wanted`: the fit asked for statistics (a
// fitting method and a significance level); otherwise the status file only
// says so. The pass runs the driver once more at the fitted point as a
// simulation, with the method code 0 from then on, and its return code
// replaces `code`; when it succeeded and `analysable()` (least squares, at
// least two parameters and fewer than the observations, and what the
// program adds), ANALYSIS follows. Returns whether it ran. `kept`: what
// the driver changes on its way (the parameters, which its difference
// quotients step, and the model values); a pass that fails puts them back,
// so that the results stay those of the fitted point.
bool statistics_pass(bool wanted, int& method, int& code, const std::function<void()>& driver,
                     std::span<const StateSection> kept, const std::function<bool()>& analysable,
                     const SignificanceInputs& in);

} // namespace tarvona
