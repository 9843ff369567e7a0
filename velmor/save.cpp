/*
 * Writes the result file and the performance row of a run. Each observation with positive weight
 * gets one result row, and its weighted deviation adds into the norm that the solver options
 * choose. Each set then gets its coefficient of determination, left in WA for the caller. The
 * constraint values, model call counts, return code and CPU time close the file.
 */
#include "velmor/save.hpp"

#include "fitting/result_file.hpp"
#include "runtime/format.hpp"
#include "velmor/host_services.hpp"
#include "velmor/output_files.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::velmor {

void SAVE(int NPAR, const double* P, int, const double* DW, const double*, int& NSET, double* WA, int,
          const double* G, int IFAIL, double TIME)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const auto& FIT = MODEL_VALUES.FITVAL;
    const double tiny = ESTIMATION.rank_tol * ESTIMATION.rank_tol;

    const ResultFile res{RESULT_UNIT, 7};
    open_output_file(res.unit, problem_file_name(".res"));
    result_head(res, NPAR, P, S.NOBS);

    // One row per observation, the set running fastest.
    double norm = 0;
    int n = 0;
    for (int t = 1; t <= S.NTIME; ++t) {
        for (int i = 1; i <= S.NMEA; ++i) {
            const double w = M.W(i, t);
            if (!(w > 0)) continue;
            const double y = M.Y(i, t), m = FIT(i, t), d = m - y;
            double rel = 0;
            // The relative deviation is in percent: y = 2 and m = 2.5 give 25. A zero measurement
            // gives 100 when the model differs from it, otherwise 0.
            if (y != 0) rel = 100 * std::fabs(d / y);
            else if (m != 0) rel = 100;
            const double wd = w * d;
            // Norm 1 sums absolute values, norm 2 sums squares, and any other code keeps the
            // largest absolute value.
            if (O.norm == 1) norm += std::fabs(wd);
            else if (O.norm == 2) norm += wd * wd;
            else norm = std::max(norm, std::fabs(wd));
            // DW is indexed by the rows written so far, so design weights must follow the same
            // order, with unweighted points skipped.
            const double design = O.method == 7 ? DW[n] : 0.0;
            ++n;
            result_row(res, m, d, rel, w, design, tiny);
        }
    }
    res.real(norm, 3);

    // Coefficients of determination of the sets that have one.
    NSET = 0;
    for (int i = 1; i <= S.NMEA; ++i) {
        double SY = 0, SD = 0;
        for (int t = 1; t <= S.NTIME; ++t) {
            if (!(M.W(i, t) > 0)) continue;
            const double y = M.Y(i, t), d = FIT(i, t) - y;
            SY += y * y;
            SD += d * d;
        }
        // A set whose weighted values and deviations are all zero gets no coefficient. Otherwise 1
        // - SD/SY is clamped at 0, so SD = 3 and SY = 2 give 0.
        if (SD != 0 || SY != 0) WA[NSET++] = SY > 0 ? std::max(0.0, 1 - SD / SY) : 0.0;
    }
    result_coefficients(res, WA, NSET);
    const ModelCalls calls{S.NRHS, S.NJAC, S.NFUNC, S.NGRAD};
    result_end(res, G, S.NRES, calls, IFAIL, TIME);
    close_output_file(res.unit);
    write_performance_file(VELMOR_OUTPUT, PERFORMANCE_UNIT, problem_file_name(".pfm"), PROBLEM_TEXTS_RECORD.identifier,
                           IFAIL, norm, calls, TIME);
}

} // namespace tarvona::velmor
