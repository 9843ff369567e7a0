#include "ristal/save.hpp"

#include "fitting/report_engine.hpp"
#include "ristal/outplt.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

void int_record(int unit, long long v) { write_output(unit, Record().x(1).i(v, 8)); }
void e_record(int unit, double v, int d) { write_output(unit, Record().x(1).e(v, 19, d)); }

} // namespace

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

    const int res = RESULT_UNIT;
    open_output_file(res, problem_file_name(".res"));
    int_record(res, NPAR);
    for (int i = 0; i < NPAR; ++i) e_record(res, P[i], 12);
    int_record(res, M.NOBS);

    // Weighted residual norm and the coefficients of determination per set.
    double norm = 0;
    NCOEF = 0;
    for (int i = 1; i <= S.NMEAS; ++i) {
        double SY = 0, SD = 0;
        for (int k = 1; k <= groups; ++k) {
            for (int t = 1; t <= S.NTIME; ++t) {
                const int p = IA(i, t, k);
                if (!(W(p) > 0)) continue;
                const double y = Y(p), d = FV(p) - y, wd = W(p) * d;
                SY += y * y;
                SD += d * d;
                if (O.norm == 1) norm += std::fabs(wd);
                else if (O.norm == 2) norm += wd * wd;
                else norm = std::max(norm, std::fabs(wd));
            }
        }
        if (SD > 0 || SY > 0) {
            const double R = SY > 0 ? 1 - SD / SY : 0;
            COEF[NCOEF++] = std::max(R, 0.0);
        }
    }

    // One row per printed observation, the set running fastest. Under
    // shooting the weights 100*EPS that stand for zero weights are left out.
    const double threshold = O.ISHT > 0 ? 1e-12 : 0;
    int printed = 0;
    for (int k = 1; k <= groups; ++k) {
        for (int t = 1; t <= S.NTIME; ++t) {
            for (int i = 1; i <= S.NMEAS; ++i) {
                const int p = IA(i, t, k);
                if (!(W(p) > threshold)) continue;
                const double y = Y(p), f = FV(p), d = f - y;
                double rel;
                if (std::fabs(y) > 0) rel = 100 * std::fabs(d / y);
                else rel = f != 0 ? 100 : 0;
                const double fifth = O.method == 7 ? WDES[printed] : 0;
                ++printed;
                write_output(res, Record()
                                      .x(1)
                                      .e(std::fabs(f) <= tiny ? 0.0 : f, 19, 12)
                                      .e(std::fabs(d) <= tiny ? 0.0 : d, 20, 3)
                                      .f(rel, 20, 2)
                                      .e(W(p), 20, 3)
                                      .e(fifth, 20, 3));
            }
        }
    }
    e_record(res, norm, 3);
    int_record(res, NCOEF);
    for (int j = 0; j < NCOEF; ++j) write_output(res, Record().x(1).f(COEF[j], 19, 6));

    int_record(res, S.NRES);
    double violation = 0;
    for (int j = 1; j <= S.NRES; ++j) {
        const double g = G[S.NSHC + j - 1];
        e_record(res, g, 3);
        if (g < 0) violation -= g;
    }
    e_record(res, violation, 3);
    int_record(res, S.NRHS);
    int_record(res, S.NJAC);
    int_record(res, S.NFUNC);
    int_record(res, S.NGRAD);
    int_record(res, code);
    e_record(res, cpu_time, 3);
    close_output_file(res);

    const int pfm = PERFORMANCE_UNIT;
    open_output_file(pfm, problem_file_name(".pfm"));
    write_output(pfm,
                 report::performance_record(PROBLEM_TEXTS_RECORD.identifier, code, norm, S.NFUNC, S.NGRAD, cpu_time));
    close_output_file(pfm);
}

} // namespace tarvona
