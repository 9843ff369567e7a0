/*
 * Runs the stages after a fit: warnings for a failed fit or a norm without a fit, the console
 * parameter list, guarded runners for a stage, and the statistics pass with its significance
 * analysis. run_after_fit wraps a stage in guarded_evaluation and writes a history line when it
 * fails. run_after_fit_keeping also saves the given state sections first and restores them after a
 * failure. statistics_pass runs the driver through the keeping runner. On code 0 and analysable(),
 * it then calls ANALYSIS on the Jacobian left in WA, between two status records.
 */
#include "fitting/after_fit.hpp"

#include "fitting/history_lines.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"

#include <algorithm>
#include <string>

namespace tarvona {

namespace {
// Unit of the history file, written besides the console by no_fit_in_norm_warning.
constexpr int HISTORY = 40;
}

int failed_fit_code(int method, int code)
{
    // Only methods 1 to 5 are fits, so a code from any other method is dropped: method 0 with code
    // 3 gives 0.
    const int fit_code = method >= 1 && method <= 5 ? code : 0;
    if (fit_code > 0) {
        write_record(console_unit, "");
        write_record(console_unit, Record().x(1).a("*** WARNING: Data fitting failed, return code").i(fit_code, 6));
    }
    return fit_code;
}

void no_fit_in_norm_warning(int norm)
{
    const std::string lines[] = {
        Record().x(1).a("*** WARNING: Norm").i(norm, 2).a(" runs no fit: the results are those of the start values")
            .str(),
        std::string(16, ' ') + "(norms 1 to 3 fit: 1 absolute values, 2 squares, 3 the largest)"};
    write_record(console_unit, "");
    for (int unit : {console_unit, HISTORY})
        for (const std::string& line : lines) write_record(unit, line);
}

void console_parameter_list(const double* X, int n, int width)
{
    for (const char* line : {"", "", "   * Parameter list: ", ""}) write_record(console_unit, line);
    // Four values per record: n = 10 gives records of 4, 4 and 2 values.
    for (int i = 0; i < n; i += 4) {
        Record rec;
        for (int j = i; j < std::min(i + 4, n); ++j) rec.g(X[j], width, 8);
        write_record(console_unit, rec);
    }
}

bool run_after_fit(std::string_view name, const std::function<void()>& stage)
{
    std::string why;
    if (guarded_evaluation(stage, &why)) return true;
    history_stage_not_completed(name, why);
    return false;
}

bool run_after_fit_keeping(std::string_view name, std::span<const StateSection> written,
                           const std::function<void()>& stage)
{
    // The copy is static, so its storage persists between calls; save must come before the stage
    // so that restore can undo what the stage wrote.
    static TrialStateCopy copy;
    copy.save(written);
    if (run_after_fit(name, stage)) return true;
    copy.restore(written);
    return false;
}

namespace {

// ANALYSIS on the Jacobian of the statistics pass, between the status lines
// that say it ran and what it eliminated.
void significance_analysis(const SignificanceInputs& in)
{
    const int npar = in.npar, nobs = in.nobs;
    const long long jac = static_cast<long long>(nobs) * npar;
    // X is copied just behind the nobs x npar Jacobian at the start of WA, so ANALYSIS works on
    // its own copy; the lrest doubles after it are its work space.
    double* x = in.WA + jac;
    for (int i = 0; i < npar; ++i) x[i] = in.X[i];
    double* rest = x + npar;
    const long long lrest = in.LWA - jac - npar;
    in.write_status(in.status_unit, ListRecord().text("    1"));
    int status = 0, eliminated = 0;
    double rsdini = 0, rsdfin = 0, corini = 0, corfin = 0, res = 0;
    // IW is split in two: its first npar entries, then the remaining LIW - npar as further integer
    // work.
    ANALYSIS(npar, nobs, Vec<double>(x, npar), in.model_values, in.data_ssq, Mat<double>(in.WA, nobs, npar), in.IALPHA,
             in.rank_tol, in.EPS, 0.25, status, 2, in.status_unit, in.history_unit, Vec<int>(in.IW, npar), rsdini,
             rsdfin, corini, corfin, res, eliminated, Vec<int>(in.IW + npar, in.LIW - npar),
             Vec<double>(rest, static_cast<int>(lrest)));
    // The closing record starts with 1 when any parameter was eliminated, then gives the count and
    // ANALYSIS's status.
    in.write_status(in.status_unit, ListRecord()
                                        .text(eliminated == 0 ? "    0          " : "    1          ")
                                        .integer(eliminated)
                                        .integer(status));
}

} // namespace

bool statistics_pass(bool wanted, int& method, int& code, const std::function<void()>& driver,
                     std::span<const StateSection> kept, const std::function<bool()>& analysable,
                     const SignificanceInputs& in)
{
    if (!wanted) {
        in.write_status(in.status_unit, ListRecord().text("    0          -2"));
        return false;
    }
    // The caller sees method 0 through the reference, so the driver runs as a simulation from here
    // on.
    method = 0;
    // A failed pass sets code 94 with the kept sections restored; a completed pass leaves code as
    // the driver set it.
    if (!run_after_fit_keeping("Statistics pass", kept, driver)) code = STATISTICS_NOT_COMPLETED;
    if (code == 0 && analysable()) {
        significance_analysis(in);
        return true;
    }
    // Without an analysis, the status record carries the code and -1.
    in.write_status(in.status_unit, ListRecord().integer(code).text("         -1"));
    return false;
}

} // namespace tarvona
