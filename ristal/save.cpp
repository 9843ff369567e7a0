/*
 * Writes the result file and the performance row after a fit. It sums the weighted residual norm
 * under the chosen norm in the same pass that gives each set's coefficient of determination,
 * writes one row per positively weighted observation, then the norm, coefficients and tail. The
 * one norm goes to both files.
 */
#include "ristal/save.hpp"

#include "fitting/result_file.hpp"
#include "ristal/outplt.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

void SAVE(int NPAR, const double* P, int, const double* WDES, const double*, int& NCOEF, double* COEF, int,
          const double* G, int code, double cpu_time)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    auto Y = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    auto FV = vec(MODEL_VALUES.FIT, MAXEVL);
    const int groups = std::max(S.NCONC, 1);
    const double tiny = RUN_STATE.rank_tol * RUN_STATE.rank_tol;

    const ResultFile res{RESULT_UNIT, 8};
    open_output_file(res.unit, problem_file_name(".res"));
    result_head(res, NPAR, P, M.NOBS);

    // Weighted residual norm and the coefficients of determination per set.
    double norm = 0;
    NCOEF = 0;
    for (int i = 1; i <= S.NMEAS; ++i) {
        double SY = 0, SD = 0;
        for (int k = 1; k <= groups; ++k) {
            for (int t = 1; t <= S.NTIME; ++t) {
                const int p = IA(i, t, k);
                // The negated test also skips a NaN weight, not only zero or negative ones.
                if (!(W(p) > 0)) continue;
                const double y = Y(p), d = FV(p) - y, wd = W(p) * d;
                SY += y * y;
                SD += d * d;
                if (O.norm == 1) norm += std::fabs(wd);
                else if (O.norm == 2) norm += wd * wd;
                else norm = std::max(norm, std::fabs(wd));
            }
        }
        // A set with no weighted data, or with data and model all zero, gets no coefficient. R is
        // clamped at 0: SD = 4, SY = 2 gives 1 - 2 = -1, stored as 0.
        if (SD > 0 || SY > 0) {
            const double R = SY > 0 ? 1 - SD / SY : 0;
            COEF[NCOEF++] = std::max(R, 0.0);
        }
    }

    // One row per observation, the set running fastest.
    int printed = 0;
    for (int k = 1; k <= groups; ++k) {
        for (int t = 1; t <= S.NTIME; ++t) {
            for (int i = 1; i <= S.NMEAS; ++i) {
                const int p = IA(i, t, k);
                if (!(W(p) > 0)) continue;
                const double y = Y(p), f = FV(p), d = f - y;
                double rel;
                // Percent error: y = 2, f = 2.5 gives 25. With y = 0, any nonzero f gives 100.
                if (std::fabs(y) > 0) rel = 100 * std::fabs(d / y);
                else rel = f != 0 ? 100 : 0;
                // WDES is indexed by the running count of printed rows, so it follows this loop's
                // order: set fastest, then row, then group.
                const double fifth = O.method == 7 ? WDES[printed] : 0;
                ++printed;
                result_row(res, f, d, rel, W(p), fifth, tiny);
            }
        }
    }
    res.real(norm, 3);
    result_coefficients(res, COEF, NCOEF);
    const ModelCalls calls{S.NRHS, S.NJAC, S.NFUNC, S.NGRAD};
    // The constraint values start after the NSHC shooting conditions in G.
    result_end(res, G + S.NSHC, S.NRES, calls, code, cpu_time);
    close_output_file(res.unit);
    write_performance_file(RISTAL_OUTPUT, PERFORMANCE_UNIT, problem_file_name(".pfm"), PROBLEM_TEXTS_RECORD.identifier,
                           code, norm, calls, cpu_time);
}

} // namespace tarvona
