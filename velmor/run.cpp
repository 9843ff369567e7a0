// The main routine of VELMOR: one whole run, from reading velmor.dat to the
// result, report and plot files.
#include "velmor/velmor.hpp"

#include "fitting/after_fit.hpp"

#include "fitting/evltim.hpp"
#include "fitting/problem_records.hpp"
#include "fitting/work_arrays.hpp"
#include "mol/integration.hpp"
#include "mol/parameter_gradients.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"
#include "velmor/output_files.hpp"
#include "velmor/reports.hpp"

#include <algorithm>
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
        input_error_exit();
    }
    if (IFLAG == -9980) input_error(51, "Wrong number of variables in model/data file");
    if (IFLAG == -9990) input_error(52, "Wrong number of functions in model/data file");
}

void status_record(const ListRecord& r) { write_output(STATUS_UNIT, r); }

// The model at the final parameters, for the result files, the reports and
// the plots. Where it cannot be evaluated (a point the statistics pass did
// not reach), the values of the last evaluation stay.
void final_evaluation(double* X, double* F, double* FVAL)
{
    const auto& S = PROBLEM_SIZES;
    // What the evaluation writes, kept to be put back: the fitting values of
    // the measurement times (one appended), the constraint values, the
    // residuals (not the whole stores, each page of which costs a fault to
    // copy).
    const auto clamp = [](long long n, long long limit) { return static_cast<std::size_t>(std::clamp(n, 0LL, limit)); };
    const std::size_t nfit = clamp(static_cast<long long>(std::min(S.NTIME + 1, LTIME)) * MAXMEA, MAXMEA * LTIME);
    const std::size_t ng = clamp(S.NRES, MAXRES);
    static double fit[MAXMEA * LTIME], gval[MAXRES], constraints[MAXRES];
    std::copy_n(MODEL_VALUES.FITVAL.data(), nfit, fit);
    std::copy_n(MODEL_VALUES.GVAL.data(), ng, gval);
    std::copy_n(F, ng, constraints);
    // FVAL holds as many values as the observations and plot points need.
    std::vector<double> fitting(FVAL, FVAL + S.NOBS);
    const bool done = run_after_fit("Final evaluation", [&] {
        MODFUN(S.NPAR, S.NOBS, X, FVAL);
        if (S.NRES > 0) RESFUN(S.NPAR, S.NRES, MAXRES, X, F);
    });
    if (done) return;
    std::copy_n(fit, nfit, MODEL_VALUES.FITVAL.data());
    std::copy_n(gval, ng, MODEL_VALUES.GVAL.data());
    std::copy_n(constraints, ng, F);
    std::copy_n(fitting.begin(), fitting.size(), FVAL);
}

// The files of an earlier run under this base name that this run writes
// anew (the significance summary when the analysis may run).
std::vector<std::string> files_written_anew(int report_switch)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    std::vector<std::string> names;
    for (const char* ext : {".his", ".sta", ".err", ".res", ".pfm"}) names.push_back(problem_file_name(ext));
    if (report_switch == 1)
        for (const char* ext : {".lis", ".tex", ".gn1", ".gn2"}) names.push_back(problem_file_name(ext));
    const bool analysis =
        O.method >= 1 && O.method <= 5 && O.IALPHA >= 1 && S.NPAR >= 2 && S.NPAR < S.NOBS && O.norm == 2;
    if (analysis) names.push_back(problem_file_name(".pfx"));
    for (const std::string& name : plot_file_names()) names.push_back(name);
    return names;
}

} // namespace

void run_velmor()
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& P = PARAMETER_TABLE;

    reset_records();
    console("");
    ESTIMATION.rank_tol = 1e-12;
    NUMERIC_CONSTANTS.EPS = compute_eps();
    const int report_switch = read_velmor_dat();

    if (DISCRETIZATION_OPTIONS.NPAE * S.NDIS + S.NAEC > MAXAEQ) input_error(53, "Wrong number of  DAEs");

    auto WA = zeroed<double>(LWORK);
    auto RW = zeroed<double>(LRWORK);
    auto IW = zeroed<int>(LIWORK);
    auto LW = zeroed<bool>(LLWORK);
    auto F = zeroed<double>(LFVEC);
    auto FVAL = zeroed<double>(LFVAL);
    // The parameters and their bounds, with room behind them for the design
    // weights (and the variables the data-fitting front ends add).
    auto X = zeroed<double>(LXVEC);
    auto XL = zeroed<double>(LXVEC);
    auto XU = zeroed<double>(LXVEC);
    for (int j = 1; j <= S.NPAR; ++j) {
        X[j - 1] = P.start(j);
        XL[j - 1] = P.lower(j);
        XU[j - 1] = P.upper(j);
    }
    load_model(WA.get());
    // The problem and the model are read: no file of an earlier run may
    // pass for this one's, whatever stops the run from here on.
    remove_earlier_outputs(files_written_anew(report_switch));

    open_output_file(HISTORY_UNIT, problem_file_name(".his"), OutputForm::history);
    open_output_file(STATUS_UNIT, problem_file_name(".sta"), OutputForm::progress);
    if (O.method >= 1 && O.method <= 5) {
        console("   * Residuals: ");
        console("");
    }
    if (S.NODE > 0 || S.NDIS > 0) open_output_file(ERROR_UNIT, problem_file_name(".err"), OutputForm::progress);

    double start_time = 0, end_time = 0;
    EVLTIM(start_time);
    int IFAIL = 0;
    auto driver = [&] {
        VELMOR(LXVEC, LFVEC, MAXOBS, X.get(), XL.get(), XU.get(), F.get(), FVAL.get(), IFAIL, WA.get(), LWORK,
               RW.get(), LRWORK, IW.get(), LIWORK, LW.get(), LLWORK);
    };
    driver();
    if (IFAIL == 5000 || IFAIL == 5100) {
        console(" *** ERROR 26:  Working array too small, too many data");
        console("");
        error_stop("Stop VELMOR");
    }

    // A fit that failed stays failed: the statistics pass only evaluates the
    // point the fit returned, and its success is not the fit's.
    const int fit_code = O.method >= 1 && O.method <= 5 ? IFAIL : 0;
    if (fit_code > 0) {
        console("");
        console(Record().x(1).a("*** WARNING: Data fitting failed, return code").i(fit_code, 6));
    }

    // The statistics pass evaluates the fit once more as a simulation; the
    // method stays 0 for the rest of the run.
    bool analysed = false;
    if (O.method >= 1 && O.method <= 5 && O.IALPHA >= 1) {
        O.method = 0;
        if (!run_after_fit("Statistics pass", driver)) IFAIL = STATISTICS_NOT_COMPLETED;
        const int npar = S.NPAR, nobs = S.NOBS;
        if (IFAIL == 0 && npar >= 2 && npar < nobs && O.norm == 2) {
            // The pass left the Jacobian in the first NOBS*NPAR entries.
            const long long jac = static_cast<long long>(nobs) * npar;
            double* x = WA.get() + jac;
            for (int i = 0; i < npar; ++i) x[i] = X[i];
            double* rest = x + npar;
            const long long lrest = LWORK - jac - npar;
            status_record(ListRecord().text("    1"));
            analysed = true;
            int status = 0, eliminated = 0;
            double rsdini = 0, rsdfin = 0, corini = 0, corfin = 0, res = 0;
            ANALYSIS(npar, nobs, Vec<double>(x, npar), Vec<double>(FVAL.get(), LFVAL),
                     Mat<double>(WA.get(), nobs, npar), O.IALPHA, ESTIMATION.rank_tol, NUMERIC_CONSTANTS.EPS,
                     0.25, status, 2, STATUS_UNIT, HISTORY_UNIT, Vec<int>(IW.get(), npar), rsdini, rsdfin, corini,
                     corfin, res, eliminated, Vec<int>(IW.get() + npar, LIWORK - npar),
                     Vec<double>(rest, static_cast<int>(lrest)));
            status_record(ListRecord()
                              .text(eliminated != 0 ? "    1          " : "    0          ")
                              .integer(eliminated)
                              .integer(status));
        } else {
            status_record(ListRecord().integer(IFAIL).text("         -1"));
        }
    } else {
        status_record(ListRecord().text("    0          -2"));
    }
    if (fit_code > 0 && IFAIL == 0) IFAIL = fit_code;
    EVLTIM(end_time);
    close_output_file(STATUS_UNIT);

    if (O.method > 0 || O.opt_param1 > 0) {
        RUN_STATE.PLOTMODE = 0;
        final_evaluation(X.get(), F.get(), FVAL.get());
    }

    if (!analysed) {
        console("");
        console("");
        console("   * Parameter list: ");
        console("");
        for (int i = 0; i < S.NPAR; i += 4) {
            Record r;
            for (int j = i; j < std::min(i + 4, S.NPAR); ++j) r.g(X[j], 20, 8);
            console(r);
        }
    }

    int nset = S.NMEA;
    SAVE(S.NPAR, X.get(), S.NOBS, O.method == 7 ? X.get() + S.NPAR : WA.get(), FVAL.get(), nset, WA.get(), S.NRES,
         F.get(), IFAIL, end_time - start_time);

    if (report_switch == 1) OUTPRT(IFAIL, X.get(), XL.get(), XU.get(), nset, WA.get(), F.get());

    if (static_cast<long long>(S.NMEA) * 1000 > LWORK - S.NTIME) {
        console(" *** ERROR 4:  Insufficient memory for generating plot data");
        console("");
        error_stop("Stop VELMOR");
    }
    run_after_fit("Plot pass", [&] { OUTPLT(X.get(), S.NPAR, WA.get(), LWORK); });
    if (unit_is_open(ERROR_UNIT)) close_output_file(ERROR_UNIT);
    if (unit_is_open(HISTORY_UNIT)) close_output_file(HISTORY_UNIT);
    console("");
    stop("Stop VELMOR");
}

} // namespace tarvona::velmor
