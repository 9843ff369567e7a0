// The main routine of RISTAL: one whole run, from reading ristal.dat to the
// result files.
#include "ristal/ristal.hpp"

#include "fitting/after_fit.hpp"

#include "fitting/work_arrays.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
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
        input_error_exit();
    }
    if (IFLAG == -9980) input_error(51, "Wrong number of variables on model/data file");
    if (IFLAG == -9990) input_error(52, "Wrong number of functions on model/data file");
}

// Final residual norm of F(1..NOBS) in the fitting norm.
double residual_norm(const double* F, int nobs, int norm)
{
    double r = 0;
    for (int i = 0; i < nobs; ++i) {
        if (norm == 1) r += std::fabs(F[i]);
        else if (norm == 2) r += F[i] * F[i];
        else r = std::max(r, std::fabs(F[i]));
    }
    return r;
}

// The model at the final parameters, for the result files, the reports and
// the plots. Where it cannot be evaluated (another integrator than the
// fit's, a point the statistics pass did not reach), the values of the last
// evaluation stay.
void final_evaluation(double* P, double* F, double* FV)
{
    const auto& S = PROBLEM_SIZES;
    // What the evaluation writes, kept to be put back: the fitting values of
    // every set, time row and value of the second variable, the constraints
    // behind the shooting conditions, the residuals and the constraint
    // values (not the whole stores, megabytes that a small run never
    // touches, each page of which costs a fault to copy).
    const auto clamp = [](long long n, long long limit) { return static_cast<std::size_t>(std::clamp(n, 0LL, limit)); };
    const std::size_t nfit = clamp(IA(S.NMEAS, S.NTIME, std::max(S.NCONC, 1)), MAXEVL);
    const std::size_t ng = clamp(S.NSHC + S.NRES, MAXRES);
    const std::size_t nf = clamp(MEASUREMENT_TABLE.NOBS, LFRES);
    const std::size_t nfv = clamp(std::max(S.MTOT, S.NSHC + S.NRES), LFVEC);
    static double fit[MAXEVL], constraints[MAXRES], residuals[LFRES], functions[LFVEC];
    std::copy_n(MODEL_VALUES.FIT, nfit, fit);
    std::copy_n(MODEL_VALUES.G, ng, constraints);
    std::copy_n(F, nf, residuals);
    std::copy_n(FV, nfv, functions);
    const bool done = run_after_fit("Final evaluation", [&] {
        MODFUN(S.NTOT, MEASUREMENT_TABLE.NOBS, P, F);
        if (S.MTOT > 0) RESFUN(S.NTOT, S.MTOT, MAXRES, P, FV);
    });
    if (done) return;
    std::copy_n(fit, nfit, MODEL_VALUES.FIT);
    std::copy_n(constraints, ng, MODEL_VALUES.G);
    std::copy_n(residuals, nf, F);
    std::copy_n(functions, nfv, FV);
}

// The files of an earlier run under this base name that this run writes
// anew (the significance summary when the analysis may run).
std::vector<std::string> files_written_anew()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    std::vector<std::string> names;
    for (const char* ext : {".his", ".sta", ".res", ".pfm"}) names.push_back(problem_file_name(ext));
    if (S.report_switch == 1)
        for (const char* ext : {".lis", ".tex", ".gnu"}) names.push_back(problem_file_name(ext));
    const bool analysis = O.method >= 1 && O.method <= 5 && O.IALPHA > 0 && S.NPAR > 1 && O.norm == 2 &&
                          S.NPAR < MEASUREMENT_TABLE.NOBS && O.ISHT == 0;
    if (analysis) names.push_back(problem_file_name(".pfx"));
    for (const std::string& name : plot_file_names()) names.push_back(name);
    return names;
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
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& M = MEASUREMENT_TABLE;

    reset_run_records();
    RUN_STATE.EPS = compute_eps();
    console("");
    read_ristal_dat();

    auto work = zeroed<double>(LRWORK);
    auto jwork = zeroed<double>(LJWORK);
    auto iwork = zeroed<int>(LIWORK);
    auto lwork = zeroed<bool>(LLWORK);
    auto P = zeroed<double>(LXVEC);
    auto XL = zeroed<double>(LXVEC);
    auto XU = zeroed<double>(LXVEC);
    auto FV = zeroed<double>(LFVEC);
    auto F = zeroed<double>(LFRES);
    for (int i = 0; i < S.NPAR; ++i) {
        P[i] = PARAMETER_TABLE.start[i];
        XL[i] = PARAMETER_TABLE.lower[i];
        XU[i] = PARAMETER_TABLE.upper[i];
    }
    load_model(P.get());
    // The problem and the model are read: no file of an earlier run may
    // pass for this one's, whatever stops the run from here on.
    remove_earlier_outputs(files_written_anew());

    // Both files are written from many places; a record lost on the way
    // shows when they are closed.
    open_output_file(HISTORY_UNIT, problem_file_name(".his"), OutputForm::history);
    open_output_file(STATUS_UNIT, problem_file_name(".sta"), OutputForm::progress);
    if (O.method >= 1 && O.method <= 5) {
        console("   * Residuals: ");
        console("");
    }

    double start_time = 0, end_time = 0;
    EVLTIM(start_time);
    int code = 0;
    auto driver = [&] {
        RISTAL(LXVEC, LFVEC, LFRES, P.get(), XL.get(), XU.get(), FV.get(), F.get(), code, work.get(), LRWORK,
               jwork.get(), LJWORK, iwork.get(), LIWORK, lwork.get(), LLWORK);
    };
    driver();
    stop_on_driver_code(code);
    // A fit that failed stays failed: the statistics pass only evaluates the
    // point the fit returned, and its success is not the fit's.
    const int fit_code = O.method >= 1 && O.method <= 5 ? code : 0;
    if (fit_code > 0) {
        console("");
        console(Record().x(1).a("*** WARNING: Data fitting failed, return code").i(fit_code, 6));
    }

    // The statistics pass evaluates the fit once more as a simulation; the
    // method stays 0 for the rest of the run.
    bool analysed = false;
    if (O.method >= 1 && O.method <= 5 && O.IALPHA > 0) {
        O.method = 0;
        if (!run_after_fit("Statistics pass", driver)) code = STATISTICS_NOT_COMPLETED;
        const int nobs = M.NOBS, npar = S.NPAR;
        if (code == 0 && npar > 1 && O.norm == 2 && npar < nobs && O.ISHT == 0) {
            // The pass left the Jacobian in the first NOBS*NPAR entries.
            const long long jac = static_cast<long long>(nobs) * npar;
            double* x = work.get() + jac;
            for (int i = 0; i < npar; ++i) x[i] = P[i];
            double* rest = x + npar;
            const long long lrest = LRWORK - jac - npar;
            write_record(STATUS_UNIT, ListRecord().text("    1"));
            int status = 0, eliminated = 0;
            double rsdini = 0, rsdfin = 0, corini = 0, corfin = 0, res = 0;
            ANALYSIS(npar, nobs, Vec<double>(x, npar), Vec<double>(F.get(), LFRES), Mat<double>(work.get(), nobs, npar),
                     O.IALPHA, RUN_STATE.rank_tol, RUN_STATE.EPS, 0.25, status, 2, STATUS_UNIT, HISTORY_UNIT,
                     Vec<int>(iwork.get(), npar), rsdini, rsdfin, corini, corfin, res, eliminated,
                     Vec<int>(iwork.get() + npar, LIWORK - npar), Vec<double>(rest, static_cast<int>(lrest)));
            write_record(STATUS_UNIT, ListRecord()
                                          .text(eliminated == 0 ? "    0          " : "    1          ")
                                          .integer(eliminated)
                                          .integer(status));
            analysed = true;
        } else {
            write_record(STATUS_UNIT, ListRecord().integer(code).text("         -1"));
        }
    } else {
        write_record(STATUS_UNIT, ListRecord().text("    0          -2"));
    }
    if (fit_code > 0 && code == 0) code = fit_code;
    EVLTIM(end_time);
    close_output_file(STATUS_UNIT);

    // The final evaluation, reports and plots integrate with EXPRK5.
    if (O.ode_code == 11) O.ode_code = 1;
    final_evaluation(P.get(), F.get(), FV.get());
    const double final_norm = M.NOBS < 1 ? 0 : residual_norm(F.get(), M.NOBS, O.norm);

    if (!analysed) {
        console("");
        console("");
        console("   * Parameter list: ");
        console("");
        for (int i = 0; i < S.NPAR; i += 4) {
            Record r;
            for (int j = i; j < std::min(i + 4, S.NPAR); ++j) r.g(P[j], 19, 8);
            console(r);
        }
    }

    int ncoef = 0;
    SAVE(S.NPAR, P.get(), M.NOBS, O.method == 7 ? P.get() + S.NPAR : nullptr, F.get(), ncoef, work.get(), S.NRES,
         FV.get(), code, end_time - start_time);

    if (S.report_switch == 1) {
        const auto& PT = PROBLEM_TEXTS_RECORD;
        OUTPRT(PT.titles, PT.labels[0], PT.labels[1], code, S.NPAR, PARAMETER_TABLE.initial, P.get(), XL.get(),
               XU.get(), PARAMETER_TABLE.names, M.NOBS, final_norm, ncoef, work.get(), S.NRES, FV.get());
    }

    // The plot pass must fit its stores.
    if (!plot_pass_fits()) {
        console(" *** ERROR 4:  Memory not sufficient for generating plot");
        close_unit(HISTORY_UNIT);
        input_error_exit();
    }
    run_after_fit("Plot pass", [&] { OUTPLT(P.get(), S.NPAR, work.get(), LRWORK); });
    close_output_file(HISTORY_UNIT);
    console("");
    stop("Stop RISTAL");
}

} // namespace tarvona
