// The main routine of VELMOR: one whole run, from reading velmor.dat to the
// result, report and plot files.
#include "velmor/velmor.hpp"

#include "fitting/after_fit.hpp"
#include "fitting/evltim.hpp"
#include "fitting/input_warnings.hpp"
#include "fitting/problem_records.hpp"
#include "fitting/work_arrays.hpp"
#include "lumek/lumek.hpp"
#include "mol/integration.hpp"
#include "mol/parameter_gradients.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"
#include "velmor/output_files.hpp"
#include "velmor/reports.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tarvona::velmor {

namespace {

void console(std::string_view text) { write_record(console_unit, text); }

// The arrays the main routine owns for the whole run.
template <class T>
WorkArray<T> zeroed(std::size_t n)
{
    return zeroed_work_array<T>(n, "VELMOR");
}

// An integer in `width` columns, or all its digits where the field would
// hide it under asterisks (the texts around it end in blanks).
std::string whole_int(long long v, int width)
{
    const std::string digits = std::to_string(v);
    return static_cast<int>(digits.size()) <= width ? fmt_i(v, width) : digits;
}

void load_model(double* WA)
{
    const auto& S = PROBLEM_SIZES;
    int IFLAG = LOAD_MODEL;
    FRAME(WA, WA, WA, WA, WA, WA, WA, WA, WA, WA, WA, WA, 0.0, WA, WA, WA, IFLAG);
    // The model language's code and line are reported from their own words,
    // so that a model of more than 999 lines is reported right.
    if (S.IERR > 0 && IFLAG < 0) {
        console(" *** ERROR 50:  Syntax error " + whole_int(S.IERR, 2) + " in model function on line " +
                whole_int(S.ILINE, 3));
        // Error 1: the compiler could not use its scratch file; the system says why.
        if (!scratch_file_failure().empty()) console("                (" + scratch_file_failure() + ")");
        input_error_exit();
    }
    if (IFLAG == -9980) input_error(51, "Wrong number of variables in model/data file");
    if (IFLAG == -9990) input_error(52, "Wrong number of functions in model/data file");
    warn_parameter_order(PARAMETER_TABLE.names, S.NPAR, parameter_records_line(), model_notes().variables);
    for (const UnassignedFunction& u : model_notes().unassigned) warn_unassigned_function(u.name, u.line);
}

// What an evaluation of the model writes, kept to be put back: the fitting
// values of the measurement times (one appended), the constraint values,
// the residuals (not the whole stores, each page of which costs a fault to
// copy).
std::array<StateSection, 4> evaluation_sections(double* F, double* FVAL)
{
    const auto& S = PROBLEM_SIZES;
    // FVAL holds as many values as the observations and plot points need.
    return {{section(MODEL_VALUES.FITVAL.data(), static_cast<long long>(std::min(S.NTIME + 1, LTIME)) * MAXMEA,
                     MAXMEA * LTIME),
             section(MODEL_VALUES.GVAL.data(), S.NRES, MAXRES), section(F, S.NRES, MAXRES),
             {FVAL, static_cast<std::size_t>(S.NOBS)}}};
}

// The model at the final parameters, for the result files, the reports and
// the plots. Where it cannot be evaluated (a point the statistics pass did
// not reach), the values of the last evaluation stay.
void final_evaluation(double* X, double* F, double* FVAL)
{
    const auto& S = PROBLEM_SIZES;
    run_after_fit_keeping("Final evaluation", evaluation_sections(F, FVAL), [&] {
        MODFUN(S.NPAR, S.NOBS, X, FVAL);
        if (S.NRES > 0) RESFUN(S.NPAR, S.NRES, MAXRES, X, F);
    });
}

// Whether the fit asks for statistics (the statistics pass runs), and
// whether the significance analysis can follow them.
bool statistics_wanted()
{
    const auto& O = SOLVER_OPTIONS;
    return O.method >= 1 && O.method <= 5 && O.IALPHA >= 1;
}
bool analysable()
{
    const auto& S = PROBLEM_SIZES;
    return S.NPAR >= 2 && S.NPAR < S.NOBS && SOLVER_OPTIONS.norm == 2;
}

} // namespace

std::vector<std::string> files_written_anew(int report_switch)
{
    std::vector<std::string> names;
    // Every problem has a grid, and so a system to integrate: every run
    // opens its error file.
    for (const char* ext : {".sta", ".err"}) names.push_back(problem_file_name(ext));
    for (const char* ext : {".res", ".pfm"}) names.push_back(problem_file_name(ext));
    if (report_switch == 1)
        for (const char* ext : {".lis", ".tex", ".gn1", ".gn2"}) names.push_back(problem_file_name(ext));
    // Whether the analysis removes a parameter, and so writes its summary,
    // shows only at its end: an analysis that runs replaces the earlier
    // summary, by its own or by none.
    if (statistics_wanted() && analysable() && analysis_takes_level(SOLVER_OPTIONS.IALPHA))
        names.push_back(problem_file_name(".pfx"));
    for (const std::string& name : plot_file_names()) names.push_back(name);
    return names;
}

namespace {

// The arrays the main routine owns for the whole run, and what the phases
// of the run hand on to each other.
struct Run {
    int report_switch = 0;
    WorkArray<double> WA, RW;
    WorkArray<int> IW;
    WorkArray<bool> LW;
    WorkArray<double> F, FVAL;
    // The parameters and their bounds, with room behind them for the design
    // weights (and the variables the data-fitting front ends add).
    WorkArray<double> X, XL, XU;
    int IFAIL = 0;
    double start_time = 0, end_time = 0;
    bool analysed = false;

    void driver()
    {
        VELMOR(LXVEC, LFVEC, MAXOBS, X.get(), XL.get(), XU.get(), F.get(), FVAL.get(), IFAIL, WA.get(), LWORK,
               RW.get(), LRWORK, IW.get(), LIWORK, LW.get(), LLWORK);
    }
};

// velmor.dat into the records; returns the report switch.
int read_problem()
{
    const auto& S = PROBLEM_SIZES;
    reset_records();
    console("");
    ESTIMATION.rank_tol = 1e-12;
    NUMERIC_CONSTANTS.EPS = compute_eps();
    const int report_switch = read_velmor_dat();
    if (DISCRETIZATION_OPTIONS.NPAE * S.NDIS + S.NAEC > MAXAEQ) input_error(53, "Wrong number of  DAEs");
    return report_switch;
}

// The work arrays, and the parameters with their bounds at the start.
void allocate(Run& r)
{
    const auto& S = PROBLEM_SIZES;
    const auto& P = PARAMETER_TABLE;
    r.WA = zeroed<double>(LWORK);
    r.RW = zeroed<double>(LRWORK);
    r.IW = zeroed<int>(LIWORK);
    r.LW = zeroed<bool>(LLWORK);
    r.F = zeroed<double>(LFVEC);
    r.FVAL = zeroed<double>(LFVAL);
    r.X = zeroed<double>(LXVEC);
    r.XL = zeroed<double>(LXVEC);
    r.XU = zeroed<double>(LXVEC);
    for (int j = 1; j <= S.NPAR; ++j) {
        r.X[j - 1] = P.start(j);
        r.XL[j - 1] = P.lower(j);
        r.XU[j - 1] = P.upper(j);
    }
}

// The model loaded; the files of an earlier run that this one writes anew
// removed (the problem and the model are read: no file of an earlier run
// may pass for this one's, whatever stops the run from here on); the
// history, status and error files opened.
void start_files(const Run& r)
{
    const auto& O = SOLVER_OPTIONS;
    load_model(r.WA.get());
    start_run_files(VELMOR_OUTPUT, HISTORY_UNIT, problem_file_name(".his"), files_written_anew(r.report_switch),
                    PROBLEM_TEXTS_RECORD.base_name);
    write_input_warnings(HISTORY_UNIT);
    open_output_file(STATUS_UNIT, problem_file_name(".sta"), OutputForm::progress);
    if (O.method >= 1 && O.method <= 5) {
        console("   * Residuals: ");
        console("");
    }
    open_output_file(ERROR_UNIT, problem_file_name(".err"), OutputForm::progress);
}

// The estimation by the problem's method. Returns the code of a fit that
// failed (see failed_fit_code).
int estimate(Run& r)
{
    const auto& O = SOLVER_OPTIONS;
    EVLTIM(r.start_time);
    r.driver();
    if (r.IFAIL == 5000 || r.IFAIL == 5100) {
        console(" *** ERROR 26:  Working array too small, too many data");
        console("");
        error_stop("Stop VELMOR");
    }
    // The design's message is in the history too; the run goes on to its
    // files, which carry the code.
    if (r.IFAIL == 1999) console(" *** ERROR: Number of design parameters not positive!");
    return failed_fit_code(O.method, r.IFAIL);
}

// The statistics pass with the significance analysis; then the CPU time of
// the estimation is taken and the status file is complete.
void statistics(Run& r, int fit_code)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    SignificanceInputs in;
    in.npar = S.NPAR;
    in.nobs = S.NOBS;
    in.X = r.X.get();
    in.model_values = Vec<double>(r.FVAL.get(), LFVAL);
    const auto& M = MEASUREMENT_TABLE;
    for (int t = 1; t <= S.NTIME; ++t)
        for (int m = 1; m <= S.NMEA; ++m)
            if (M.W(m, t) > 0) in.data_ssq += (M.W(m, t) * M.Y(m, t)) * (M.W(m, t) * M.Y(m, t));
    in.WA = r.WA.get();
    in.LWA = LWORK;
    in.IW = r.IW.get();
    in.LIW = LIWORK;
    in.IALPHA = O.IALPHA;
    in.rank_tol = ESTIMATION.rank_tol;
    in.EPS = NUMERIC_CONSTANTS.EPS;
    in.status_unit = STATUS_UNIT;
    in.history_unit = HISTORY_UNIT;
    in.write_status = [](int unit, std::string_view record) { write_output(unit, record); };
    const auto values = evaluation_sections(r.F.get(), r.FVAL.get());
    const StateSection kept[] = {{r.X.get(), static_cast<std::size_t>(S.NPAR)}, values[0], values[1], values[2],
                                 values[3]};
    r.analysed = statistics_pass(statistics_wanted(), O.method, r.IFAIL, [&] { r.driver(); }, kept, analysable, in);
    if (fit_code > 0 && r.IFAIL == 0) r.IFAIL = fit_code;
    EVLTIM(r.end_time);
    close_output_file(STATUS_UNIT);
}

// The model at the final parameters and, when the analysis has not listed
// them, the parameters on the console.
void final_values(const Run& r)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    // A simulation with statistics (a first optimisation parameter other
    // than 0, of either sign) left the values of its last difference step.
    if (O.method > 0 || O.opt_param1 != 0) {
        RUN_STATE.PLOTMODE = 0;
        final_evaluation(r.X.get(), r.F.get(), r.FVAL.get());
    }
    if (!r.analysed) console_parameter_list(r.X.get(), S.NPAR, 20);
}

// The result and performance files, the reports and the plot data files.
void write_results(const Run& r)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    double* X = r.X.get();
    double* WA = r.WA.get();
    int nset = S.NMEA;
    SAVE(S.NPAR, X, S.NOBS, O.method == 7 ? X + S.NPAR : WA, r.FVAL.get(), nset, WA, S.NRES, r.F.get(), r.IFAIL,
         r.end_time - r.start_time);
    if (r.report_switch == 1) OUTPRT(r.IFAIL, X, r.XL.get(), r.XU.get(), nset, WA, r.F.get());
    if (static_cast<long long>(S.NMEA) * 1000 > LWORK - S.NTIME) {
        console(" *** ERROR 4:  Insufficient memory for generating plot data");
        console("");
        error_stop("Stop VELMOR");
    }
    run_after_fit("Plot pass", [&] { OUTPLT(X, S.NPAR, WA, LWORK); });
}

} // namespace

void run_velmor()
{
    Run r;
    r.report_switch = read_problem();
    allocate(r);
    start_files(r);
    const int fit_code = estimate(r);
    statistics(r, fit_code);
    final_values(r);
    write_results(r);
    if (unit_is_open(ERROR_UNIT)) close_output_file(ERROR_UNIT);
    if (unit_is_open(HISTORY_UNIT)) close_output_file(HISTORY_UNIT);
    console("");
    stop("Stop VELMOR");
}

} // namespace tarvona::velmor
