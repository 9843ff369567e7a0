// The plot data files of VELMOR: residuals, fitted curves and measured data
// per measurement set, and the solution surface of every PDE component over
// the plot times and the grid.
#include "velmor/reports.hpp"

#include "mol/integration.hpp"
#include "runtime/format.hpp"
#include "velmor/host_services.hpp"
#include "velmor/output_files.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona::velmor {

namespace {

// A value of at most this magnitude is written as exactly 0; the solution surface files scale it
// by the largest magnitude of the solution first.
constexpr double PLOT_ZERO = 1.0e-10;

double small_to_zero(double v) { return std::fabs(v) <= PLOT_ZERO ? 0.0 : v; }

void record2(int unit, double a, double b) { write_output(unit, Record().x(1).e(a, 14, 5).e(b, 14, 5)); }
void record3(int unit, double a, double b, double c)
{
    write_output(unit, Record().x(1).e(a, 14, 5).e(b, 14, 5).e(c, 14, 5));
}

// One row of the grid matrix: one blank, then G11.3 values, 501 to a record.
void matrix_row(int unit, const double* v, int n)
{
    // Long rows are split into records of at most 501 values: for example, n = 1202 gives records
    // of 501, 501 and 200 values.
    for (int first = 0; first < n; first += 501) {
        Record r;
        r.x(1);
        for (int k = first; k < std::min(n, first + 501); ++k) r.g(v[k], 11, 3);
        write_output(unit, r);
    }
}

void residual_files()
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const auto& F = MODEL_VALUES.FITVAL;
    const int unit = PLOT_UNIT;
    // The problem reader appends one time without observations behind the last measurement, so
    // NTIME - 1 is the count of times read.
    const int times_read = S.NTIME - 1;
    // With several times read there is one file per measurement set, indexed by time number; only
    // points with a positive weight are written.
    if (times_read > 1) {
        for (int i = 1; i <= S.NMEA; ++i) {
            open_output_file(unit, plot_file_name('r', i));
            for (int t = 1; t <= S.NTIME; ++t)
                if (M.W(i, t) > 0) record2(unit, t, small_to_zero(F(i, t) - M.Y(i, t)));
            close_output_file(unit);
        }
        return;
    }
    // With a single time read, one file holds every set at time 1, with the set number as
    // abscissa.
    open_output_file(unit, plot_file_name('r', 1));
    for (int i = 1; i <= S.NMEA; ++i)
        if (M.W(i, 1) > 0) record2(unit, i, small_to_zero(F(i, 1) - M.Y(i, 1)));
    close_output_file(unit);
}

} // namespace

// For example, kind 'r' and number 3 give the extension ".r3".
std::string plot_file_name(char kind, int number)
{
    std::string ext = ".";
    ext += kind;
    ext += std::to_string(number);
    return problem_file_name(ext);
}

std::vector<std::string> plot_file_names()
{
    const auto& S = PROBLEM_SIZES;
    std::vector<std::string> names;
    // As residual_files and OUTPLT choose them.
    for (int i = 1; i <= (S.NTIME - 1 > 1 ? S.NMEA : 1); ++i) names.push_back(plot_file_name('r', i));
    // NPLOT 0 means OUTPLT writes only the residual files.
    if (SOLVER_OPTIONS.NPLOT == 0) return names;
    for (int i = 1; i <= S.NMEA; ++i) {
        names.push_back(plot_file_name('f', i));
        names.push_back(plot_file_name('d', i));
    }
    for (char kind : {'s', 'g', 'h'})
        for (int k = 1; k <= S.NPDE; ++k) names.push_back(plot_file_name(kind, k));
    return names;
}

void OUTPLT(double* P, int, double* WA, int)
{
    auto& S = PROBLEM_SIZES;
    auto& M = MEASUREMENT_TABLE;
    auto& R = RUN_STATE;
    const auto& O = SOLVER_OPTIONS;
    const int unit = PLOT_UNIT;

    R.PLOTEVAL = true;
    residual_files();
    if (O.NPLOT == 0) return;

    const int ntime_saved = S.NTIME;
    // M.T is overwritten by the plot times, so the measured times are kept in the front of WA; the
    // part of WA behind them goes to MODFUN.
    for (int t = 1; t <= ntime_saved; ++t) WA[t - 1] = M.T(t);
    // N is at least 2 here because the problem reader rejects NPLOT of 1, so N - 1 below is never
    // 0.
    const int N = std::min(O.NPLOT, 1000);
    S.NTIME = N;
    const double T0 = R.T0, tmax = M.TMAX;
    // Equally spaced from T0 to TMAX: for example, T0 0, TMAX 10 and N 11 give 0, 1, ..., 10.
    for (int j = 1; j <= N; ++j) M.T(j) = T0 + (j - 1) * (tmax - T0) / (N - 1);
    // Moves the last time slightly below itself whatever its sign: 10 becomes 9.999999999, and -10
    // becomes -10.000000001.
    M.T(N) *= M.T(N) > 0 ? 1 - 1.0e-10 : 1 + 1.0e-10;
    // Every set is evaluated at every plot time.
    S.NOBS = S.NMEA * N;
    R.PLOTMODE = 1;
    MODFUN(S.NPAR, S.NOBS, P, WA + ntime_saved);

    const auto& F = MODEL_VALUES.FITVAL;
    for (int i = 1; i <= S.NMEA; ++i) {
        open_output_file(unit, plot_file_name('f', i));
        for (int t = 1; t <= N; ++t) {
            const double f = small_to_zero(F(i, t));
            // The test uses the unrounded value, so a tiny nonzero value at a negative time is
            // still written, as 0.
            if (M.T(t) < 0 && F(i, t) == 0) continue;
            record2(unit, M.T(t), f);
        }
        close_output_file(unit);
        open_output_file(unit, plot_file_name('d', i));
        // The data files take the saved measured times.
        for (int t = 1; t <= ntime_saved; ++t)
            if (M.W(i, t) != 0) record2(unit, WA[t - 1], small_to_zero(M.Y(i, t)));
        close_output_file(unit);
    }

    const auto& X = SPATIAL_GRID.XGRID;
    // IA's result is taken as a 1-based position in UPLOT.
    auto u = [&](int t, int x, int k) { return static_cast<double>(PLOT_STORE.UPLOT[IA(t, x, k) - 1]); };
    double umax = 0;
    for (int k = 1; k <= S.NPDE; ++k)
        for (int t = 1; t <= N; ++t)
            for (int x = 1; x <= S.NDIS; ++x) umax = std::max(umax, std::fabs(u(t, x, k)));
    // Relative threshold: with umax 1e3, magnitudes below 1e-7 become 0.
    auto surface_value = [&](double v) { return std::fabs(v) < PLOT_ZERO * umax ? 0.0 : v; };
    auto coordinate = [&](int x) { return std::fabs(X(x)) < PLOT_ZERO ? 0.0 : X(x); };
    for (char kind : {'s', 'g'}) {
        for (int k = 1; k <= S.NPDE; ++k) {
            open_output_file(unit, plot_file_name(kind, k));
            for (int t = 1; t <= N; ++t) {
                for (int x = 1; x <= S.NDIS; ++x) record3(unit, M.T(t), coordinate(x), surface_value(u(t, x, k)));
                // Each time block ends with an empty record in the 's' files and a carriage-return
                // record in the 'g' files.
                write_output(unit, kind == 's' ? "" : "\r");
            }
            close_output_file(unit);
        }
    }
    // The 'h' matrix has a first row of 0 followed by the grid coordinates, then one row per time
    // that starts with the time; m is capped so that a row fits row[MAXDIS + 1].
    const int m = std::min(S.NDIS, MAXDIS);
    static double row[MAXDIS + 1];
    for (int k = 1; k <= S.NPDE; ++k) {
        open_output_file(unit, plot_file_name('h', k));
        // The header gives the counts of rows and columns, each including the coordinate row or
        // the time column.
        write_output(unit, Record().i(N + 1, 5).i(m + 1, 5));
        row[0] = 0;
        for (int x = 1; x <= m; ++x) row[x] = X(x);
        matrix_row(unit, row, m + 1);
        for (int t = 1; t <= N; ++t) {
            row[0] = M.T(t);
            for (int x = 1; x <= m; ++x) row[x] = small_to_zero(u(t, x, k));
            matrix_row(unit, row, m + 1);
        }
        close_output_file(unit);
    }
}

} // namespace tarvona::velmor
