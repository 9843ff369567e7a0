// The main routine of RISTAL: one whole run, from reading ristal.dat to the
// result files.
#include "ristal/ristal.hpp"

#include "fitting/after_fit.hpp"
#include "fitting/estimation_steps.hpp"
#include "fitting/input_warnings.hpp"
#include "fitting/work_arrays.hpp"
#include "lumek/lumek.hpp"
#include "ristal/design.hpp"
#include "ristal/shooting.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tarvona {

namespace {

void console(std::string_view text) { write_record(console_unit, text); }

// An integer in `width` columns, or after one blank where a field of
// asterisks would hide it.
std::string wide_int(long long v, int width)
{
    const std::string digits = std::to_string(v);
    return static_cast<int>(digits.size()) <= width ? fmt_i(v, width) : " " + digits;
}

// The arrays the main routine owns for the whole run.
template <class T>
WorkArray<T> zeroed(std::size_t n)
{
    return zeroed_work_array<T>(n, "RISTAL");
}

void load_model(double* P)
{
    const auto& S = PROBLEM_SIZES;
    int IFLAG = 0;
    double t0 = SOLVER_OPTIONS.T0;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, nullptr, t0,
           MEASUREMENT_TABLE.ccur, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, IFLAG);
    // The model language's code and line are decided from their own words, so
    // that neither a long model text nor a code that happens to spell -9980
    // or -9990 is misreported.
    if (S.IERR > 0) {
        console(" *** ERROR 50:  Syntax error" + wide_int(S.IERR, 2) + " in model function file on line" +
                wide_int(S.ILINE, 3));
        // Error 1: the compiler could not use its scratch file; the system says why.
        if (!scratch_file_failure().empty()) console("                (" + scratch_file_failure() + ")");
        input_error_exit();
    }
    if (IFLAG == -9980) input_error(51, "Wrong number of variables on model/data file");
    if (IFLAG == -9990) input_error(52, "Wrong number of functions on model/data file");
    // The model language lets every model call SIMPSN, but only VELMOR's
    // method of lines gives it a value: here it would stand for nothing.
    if (model_calls_simpsn())
        input_error_second(RISTAL_WORDS, 71, "SIMPSN not allowed in model function file",
                           "(SIMPSN, the spatial integral of a PDE component, is for VELMOR's models)");
    // The shooting conditions hold the fitting functions to the variables
    // that restart the states: with another function they would meet at a
    // wrong trajectory, and the fit would end there as a success.
    if (S.NSHOOT > 0)
        if (const int l = set_not_its_state())
            input_error_second(RISTAL_WORDS, 72, "Shooting not possible for fitting functions other than the states",
                               "(set " + std::to_string(l) + ": fitting function " + std::to_string(l) +
                                   " is not state " + std::to_string(l) +
                                   ", which shooting restarts from the values of set " + std::to_string(l) + ")");
    if (const auto notes = model_language().notes) {
        warn_parameter_order(PARAMETER_TABLE.names, S.NPAR, parameter_records_line(), notes().variables);
        for (const UnassignedFunction& u : notes().unassigned) warn_unassigned_function(u.name, u.line);
    }
}

// What an evaluation of the model writes, kept to be put back: the fitting
// values of every set, time row and value of the second variable, the
// constraints behind the shooting conditions, the residuals and the
// constraint values (not the whole stores, megabytes that a small run never
// touches, each page of which costs a fault to copy).
std::array<StateSection, 4> evaluation_sections(double* F, double* FV)
{
    const auto& S = PROBLEM_SIZES;
    return {{section(MODEL_VALUES.FIT, IA(S.NMEAS, S.NTIME, std::max(S.NCONC, 1)), MAXEVL),
             section(MODEL_VALUES.G, S.NSHC + S.NRES, MAXRES), section(F, MEASUREMENT_TABLE.NOBS, LFRES),
             section(FV, std::max(S.MTOT, S.NSHC + S.NRES), LFVEC)}};
}

// The model at the final parameters, for the result files, the reports and
// the plots. Where it cannot be evaluated (another integrator than the
// fit's, a point the statistics pass did not reach), the values of the last
// evaluation stay.
void final_evaluation(double* P, double* F, double* FV)
{
    const auto& S = PROBLEM_SIZES;
    run_after_fit_keeping("Final evaluation", evaluation_sections(F, FV), [&] {
        MODFUN(S.NTOT, MEASUREMENT_TABLE.NOBS, P, F);
        if (S.MTOT > 0) RESFUN(S.NTOT, S.MTOT, MAXRES, P, FV);
    });
}

// Whether the fit asks for statistics (the statistics pass runs), and
// whether the significance analysis can follow them (not under shooting).
bool statistics_wanted()
{
    const auto& O = SOLVER_OPTIONS;
    return O.method >= 1 && O.method <= 5 && O.IALPHA > 0;
}
bool analysable()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    return S.NPAR > 1 && O.norm == 2 && S.NPAR < MEASUREMENT_TABLE.NOBS && O.ISHT == 0;
}

} // namespace

std::vector<std::string> files_written_anew()
{
    const auto& S = PROBLEM_SIZES;
    std::vector<std::string> names;
    for (const char* ext : {".sta", ".res", ".pfm"}) names.push_back(problem_file_name(ext));
    if (S.report_switch == 1)
        for (const char* ext : {".lis", ".tex", ".gnu"}) names.push_back(problem_file_name(ext));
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
    WorkArray<double> work, jwork;
    WorkArray<int> iwork;
    WorkArray<bool> lwork;
    WorkArray<double> P, XL, XU, FV, F;
    int code = 0;
    double start_time = 0, end_time = 0;
    bool analysed = false;

    void driver()
    {
        RISTAL(LXVEC, LFVEC, LFRES, P.get(), XL.get(), XU.get(), FV.get(), F.get(), code, work.get(), LRWORK,
               jwork.get(), LJWORK, iwork.get(), LIWORK, lwork.get(), LLWORK);
    }
};

// ristal.dat into the records.
void read_problem()
{
    reset_run_records();
    RUN_STATE.EPS = compute_eps();
    console("");
    read_ristal_dat();
}

// The work arrays, and the parameters with their bounds at the start.
void allocate(Run& r)
{
    const auto& S = PROBLEM_SIZES;
    r.work = zeroed<double>(LRWORK);
    r.jwork = zeroed<double>(LJWORK);
    r.iwork = zeroed<int>(LIWORK);
    r.lwork = zeroed<bool>(LLWORK);
    r.P = zeroed<double>(LXVEC);
    r.XL = zeroed<double>(LXVEC);
    r.XU = zeroed<double>(LXVEC);
    r.FV = zeroed<double>(LFVEC);
    r.F = zeroed<double>(LFRES);
    for (int i = 0; i < S.NPAR; ++i) {
        r.P[i] = PARAMETER_TABLE.start[i];
        r.XL[i] = PARAMETER_TABLE.lower[i];
        r.XU[i] = PARAMETER_TABLE.upper[i];
    }
}

// The model loaded; the files of an earlier run that this one writes anew
// removed (the problem and the model are read: no file of an earlier run
// may pass for this one's, whatever stops the run from here on); the
// history and status files opened.
void start_files(const Run& r)
{
    load_model(r.P.get());
    // Both files are written from many places; a record lost on the way
    // shows when they are closed.
    start_run_files(RISTAL_OUTPUT, HISTORY_UNIT, problem_file_name(".his"), files_written_anew(),
                    PROBLEM_TEXTS_RECORD.base_name);
    write_input_warnings(HISTORY_UNIT);
    const int method = SOLVER_OPTIONS.method;
    // A design without design variables stops at once: it leaves no status
    // file, empty, behind.
    if ((method != 6 && method != 7) || design_has_variables())
        open_output_file(STATUS_UNIT, problem_file_name(".sta"), OutputForm::progress);
    if (method >= 1 && method <= 5) {
        console("   * Residuals: ");
        console("");
    }
}

// The estimation by the problem's method. Returns the code of a fit that
// failed (see failed_fit_code).
int estimate(Run& r)
{
    const auto& O = SOLVER_OPTIONS;
    EVLTIM(r.start_time);
    r.driver();
    stop_on_driver_code(r.code);
    return failed_fit_code(O.method, r.code);
}

// The statistics pass with the significance analysis (not under shooting);
// then the CPU time of the estimation is taken and the status file is
// complete.
void statistics(Run& r, int fit_code)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    SignificanceInputs in;
    in.npar = S.NPAR;
    in.nobs = M.NOBS;
    in.X = r.P.get();
    in.model_values = Vec<double>(r.F.get(), LFRES);
    for (int c = 1; c <= std::max(S.NCONC, 1); ++c)
        for (int t = 1; t <= S.NTIME; ++t)
            for (int l = 1; l <= S.NMEAS; ++l) {
                const int p = IA(l, t, c) - 1;
                if (M.W[p] > 0) in.data_ssq += (M.W[p] * M.Y[p]) * (M.W[p] * M.Y[p]);
            }
    in.WA = r.work.get();
    in.LWA = LRWORK;
    in.IW = r.iwork.get();
    in.LIW = LIWORK;
    in.IALPHA = O.IALPHA;
    in.rank_tol = RUN_STATE.rank_tol;
    in.EPS = RUN_STATE.EPS;
    in.status_unit = STATUS_UNIT;
    in.history_unit = HISTORY_UNIT;
    in.write_status = [](int unit, std::string_view record) { write_record(unit, record); };
    // The pass steps every variable of the fit, the shooting ones too.
    const auto values = evaluation_sections(r.F.get(), r.FV.get());
    const StateSection kept[] = {section(r.P.get(), S.NTOT, LXVEC),
                                 values[0], values[1], values[2], values[3]};
    r.analysed = statistics_pass(statistics_wanted(), O.method, r.code, [&] { r.driver(); }, kept, analysable, in);
    if (fit_code > 0 && r.code == 0) r.code = fit_code;
    EVLTIM(r.end_time);
    close_output_file(STATUS_UNIT);
}

// The model at the final parameters, integrated with EXPRK5 where the fit
// used INDDIR, and, when the analysis has not listed them, the parameters on
// the console. Returns the final residual norm.
double final_values(const Run& r)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    if (O.ode_code == 11) O.ode_code = 1;
    final_evaluation(r.P.get(), r.F.get(), r.FV.get());
    const double final_norm = M.NOBS < 1 ? 0 : residual_value(r.F.get(), M.NOBS, O.norm);
    if (!r.analysed) console_parameter_list(r.P.get(), S.NPAR, 19);
    return final_norm;
}

// The result and performance files, the reports and the plot data files.
void write_results(const Run& r, double final_norm)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    double* P = r.P.get();
    double* work = r.work.get();
    int ncoef = 0;
    SAVE(S.NPAR, P, M.NOBS, O.method == 7 ? P + S.NPAR : nullptr, r.F.get(), ncoef, work, S.NRES, r.FV.get(), r.code,
         r.end_time - r.start_time);
    if (S.report_switch == 1) {
        const auto& PT = PROBLEM_TEXTS_RECORD;
        OUTPRT(PT.titles, PT.labels[0], PT.labels[1], r.code, S.NPAR, PARAMETER_TABLE.initial, P, r.XL.get(),
               r.XU.get(), PARAMETER_TABLE.names, M.NOBS, final_norm, ncoef, work, S.NRES, r.FV.get());
    }
    // The plot pass must fit its stores.
    if (!plot_pass_fits()) {
        console(" *** ERROR 4:  Memory not sufficient for generating plot");
        close_unit(HISTORY_UNIT);
        input_error_exit();
    }
    run_after_fit("Plot pass", [&] { OUTPLT(P, S.NPAR, work, LRWORK); });
}

} // namespace

void stop_on_driver_code(int code)
{
    if (code == 1999) {
        // The design's message is on the history file too; the run ends
        // without a stop text.
        console(" *** ERROR: Number of design parameters not positive!");
        error_stop("");
    }
    // 5100: the integer work array of method 2 is the one too small.
    if (code == 5000 || code == 5100) {
        console(" *** ERROR 26:  Working array too small, too many data");
        close_unit(HISTORY_UNIT);
        input_error_exit();
    }
}

void run_ristal()
{
    read_problem();
    Run r;
    allocate(r);
    start_files(r);
    const int fit_code = estimate(r);
    statistics(r, fit_code);
    const double final_norm = final_values(r);
    write_results(r, final_norm);
    close_output_file(HISTORY_UNIT);
    console("");
    stop("Stop RISTAL");
}

} // namespace tarvona
