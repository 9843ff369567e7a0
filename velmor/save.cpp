#include "velmor/save.hpp"

#include "fitting/report_engine.hpp"
#include "runtime/format.hpp"
#include "velmor/host_services.hpp"
#include "velmor/output_files.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::velmor {

namespace {

void int_record(int unit, long long v) { write_output(unit, Record().x(1).i(v, 7)); }
void e_record(int unit, double v, int w, int d) { write_output(unit, Record().x(1).e(v, w, d)); }

} // namespace

void SAVE(int NPAR, const double* P, int, const double* DW, const double*, int& NSET, double* WA, int,
          const double* G, int IFAIL, double TIME)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const auto& FIT = MODEL_VALUES.FITVAL;
    const double tiny = ESTIMATION.rank_tol * ESTIMATION.rank_tol;

    const int res = RESULT_UNIT;
    open_output_file(res, problem_file_name(".res"));
    int_record(res, NPAR);
    for (int i = 0; i < NPAR; ++i) e_record(res, P[i], 19, 12);
    int_record(res, S.NOBS);

    // One row per observation, the set running fastest.
    double norm = 0;
    int n = 0;
    for (int t = 1; t <= S.NTIME; ++t) {
        for (int i = 1; i <= S.NMEA; ++i) {
            const double w = M.W(i, t);
            if (!(w > 0)) continue;
            const double y = M.Y(i, t), m = FIT(i, t), d = m - y;
            double rel = 0;
            if (y != 0) rel = 100 * std::fabs(d / y);
            else if (m != 0) rel = 100;
            const double wd = w * d;
            if (O.norm == 1) norm += std::fabs(wd);
            else if (O.norm == 2) norm += wd * wd;
            else norm = std::max(norm, std::fabs(wd));
            const double design = O.method == 7 ? DW[n] : 0.0;
            ++n;
            write_output(res, Record()
                                  .x(1)
                                  .e(std::fabs(m) <= tiny ? 0.0 : m, 19, 12)
                                  .e(std::fabs(d) <= tiny ? 0.0 : d, 20, 3)
                                  .f(rel, 20, 2)
                                  .e(w, 20, 3)
                                  .e(design, 20, 3));
        }
    }
    e_record(res, norm, 19, 3);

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
        if (SD != 0 || SY != 0) WA[NSET++] = SY > 0 ? std::max(0.0, 1 - SD / SY) : 0.0;
    }
    int_record(res, NSET);
    for (int j = 0; j < NSET; ++j) write_output(res, Record().x(1).f(WA[j], 19, 6));

    int_record(res, S.NRES);
    double violation = 0;
    for (int j = 0; j < S.NRES; ++j) {
        e_record(res, G[j], 19, 3);
        violation += std::max(0.0, -G[j]);
    }
    e_record(res, violation, 19, 3);
    int_record(res, S.NRHS);
    int_record(res, S.NJAC);
    int_record(res, S.NFUNC);
    int_record(res, S.NGRAD);
    int_record(res, IFAIL);
    e_record(res, TIME, 19, 3);
    close_output_file(res);

    const int pfm = PERFORMANCE_UNIT;
    open_output_file(pfm, problem_file_name(".pfm"));
    write_output(pfm,
                 report::performance_record(PROBLEM_TEXTS_RECORD.identifier, IFAIL, norm, S.NFUNC, S.NGRAD, TIME));
    close_output_file(pfm);
}

} // namespace tarvona::velmor
