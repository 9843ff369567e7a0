#include "ristal/outplt.hpp"

#include "fitting/output_files.hpp"
#include "ristal/estimation.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvona {

namespace {

// A residual or model value this small is written as 0.
constexpr double PLOT_ZERO = 1.0e-10;
// Plot times per curve at most (the plot-point count is capped here).
constexpr int MAX_PLOT_TIMES = 2000;
// Values of the second variable in the grid that replaces a single time.
constexpr int CONC_GRID = 200;

double small_to_zero(double v) { return std::fabs(v) <= PLOT_ZERO ? 0.0 : v; }

// One record of a plot data file: a blank, then G14.5 per value.
void plot_record(int unit, double a, double b)
{
    write_output(unit, Record().x(1).g(a, 14, 5).g(b, 14, 5));
}
void plot_record(int unit, double a, double b, double c)
{
    write_output(unit, Record().x(1).g(a, 14, 5).g(b, 14, 5).g(c, 14, 5));
}

// Block separators of the surface files.
void f_separator(int unit) { write_output(unit, "\r"); }
void s_separator(int unit) { write_output(unit, ""); }

// Whether the plot pass evaluates the model on the plot grid: only then
// are there model (F) and surface (S) files.
bool plots_the_model() { return SOLVER_OPTIONS.NPLOT > 0; }

void write_residual_files()
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto Y = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    auto F = vec(MODEL_VALUES.FIT, MAXEVL);
    const int unit = PLOT_UNIT_A;
    if (S.NTIME == 1 && S.NCONC <= 1) {
        open_output_file(unit, plot_file_name('R', 1));
        int m = 1;
        for (int i = 1; i <= S.NMEAS; ++i) {
            const int p = IA(i, 1, 1);
            if (!(W(p) > 0)) continue;
            plot_record(unit, m++, small_to_zero(F(p) - Y(p)));
        }
        close_output_file(unit);
        return;
    }
    const int n = std::max(S.NCONC, 1);
    for (int i = 1; i <= S.NMEAS; ++i) {
        open_output_file(unit, plot_file_name('R', i));
        int m = 1;
        for (int t = 1; t <= S.NTIME; ++t) {
            for (int k = 1; k <= n; ++k) {
                const int p = IA(i, t, k);
                if (!(W(p) > 0)) continue;
                plot_record(unit, m++, small_to_zero(F(p) - Y(p)));
            }
        }
        close_output_file(unit);
    }
}

// Measured values go out for every weight that is not exactly 0: a negative
// weight marks a point to be shown but not fitted.
void write_data_files()
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto T = vec(M.T, MAXTIM);
    auto C = vec(M.CONC, MAXTIM);
    auto Y = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    const int d = PLOT_UNIT_A, e = PLOT_UNIT_B;
    if (S.NTIME > 1) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            open_output_file(d, plot_file_name('D', i));
            open_output_file(e, plot_file_name('E', i));
            for (int t = 1; t <= S.NTIME; ++t) {
                if (S.NCONC >= 2) {
                    for (int k = 1; k <= S.NCONC; ++k) {
                        const int p = IA(i, t, k);
                        if (W(p) == 0) continue;
                        plot_record(d, T(t), C(k), Y(p));
                        plot_record(e, C(k), T(t), Y(p));
                    }
                } else {
                    const int p = IA(i, t, 1);
                    if (W(p) == 0) continue;
                    if (S.NCONC == -1) {
                        plot_record(d, T(t), C(t), Y(p));
                        plot_record(e, C(t), T(t), Y(p));
                    } else {
                        plot_record(d, T(t), Y(p));
                    }
                }
            }
            close_output_file(d);
            close_output_file(e);
        }
    } else if (S.NCONC >= 2) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            open_output_file(d, plot_file_name('D', i));
            for (int k = 1; k <= S.NCONC; ++k) {
                const int p = IA(i, 1, k);
                if (W(p) != 0) plot_record(d, C(k), Y(p));
            }
            close_output_file(d);
        }
    } else {
        // All sets at the one time: the first value is the set number, so
        // that each value can be told by its set also when some are left out.
        open_output_file(d, plot_file_name('D', 1));
        for (int i = 1; i <= S.NMEAS; ++i) {
            const int p = IA(i, 1, 1);
            if (W(p) != 0) plot_record(d, i, Y(p));
        }
        close_output_file(d);
    }
}

// Replaces the measurement times (or, for a single time with several values
// of the second variable, those values) by the plot grid.
void set_plot_grid()
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& M = MEASUREMENT_TABLE;
    const bool logarithmic = O.plot_spacing == 1;
    if (S.NTIME == 1 && S.NCONC >= 2) {
        S.NCONC = CONC_GRID;
        plot_grid(M.CONC, CONC_GRID, M.cmin, M.cmax, logarithmic);
        return;
    }
    const int n = std::min(O.NPLOT, MAX_PLOT_TIMES);
    // The shooting node times before the times are replaced.
    double ts[MAXSHT] = {};
    int* rows = ESTIMATION.shooting_rows;
    const int nshoot = std::min(S.NSHOOT, MAXSHT);
    for (int s = 1; s <= nshoot; ++s) ts[s - 1] = M.T[std::clamp(rows[s - 1], 1, S.NTIME) - 1];
    S.NTIME = n;
    if (logarithmic) {
        plot_grid(M.T, n, M.tmin, M.tmax, true);
        // The last time stays just inside the range of the measurements.
        double& last = M.T[n - 1];
        last *= last > 0 ? 0.9999999999 : 1.0000000001;
    } else {
        plot_grid(M.T, n, O.T0, M.tmax, false);
    }
    place_shooting_nodes(M.T, n, ts, nshoot, rows);
    if (S.NCONC == -1) plot_grid(M.CONC, n, M.cmin, M.cmax, false);
}

void write_model_files()
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    auto T = vec(M.T, MAXTIM);
    auto C = vec(M.CONC, MAXTIM);
    auto F = vec(MODEL_VALUES.FIT, MAXEVL);
    const int f = PLOT_UNIT_A, s = PLOT_UNIT_B;
    auto value = [&](int i, int t, int k) { return small_to_zero(F(IA(i, t, k))); };
    for (int i = 1; i <= S.NMEAS; ++i) {
        open_output_file(f, plot_file_name('F', i));
        if (S.NCONC == 0 || S.NCONC == 1) {
            for (int t = 1; t <= S.NTIME; ++t) plot_record(f, T(t), value(i, t, 1));
            close_output_file(f);
            continue;
        }
        open_output_file(s, plot_file_name('S', i));
        if (S.NCONC >= 2) {
            for (int k = 1; k <= S.NCONC; ++k) {
                if (S.NTIME > 1) {
                    for (int t = 1; t <= S.NTIME; ++t) {
                        plot_record(f, T(t), C(k), value(i, t, k));
                        plot_record(s, C(k), T(t), value(i, t, k));
                    }
                    f_separator(f);
                    s_separator(s);
                } else {
                    plot_record(f, C(k), value(i, 1, k));
                }
            }
        } else {
            // One value of the second variable per time row: the plot pass
            // evaluated the full grid of plot times by those values.
            for (int k = 1; k <= S.NTIME; ++k) {
                for (int t = 1; t <= S.NTIME; ++t) {
                    plot_record(f, T(t), C(k), value(i, t, k));
                    plot_record(s, C(k), T(t), value(i, t, k));
                }
                f_separator(f);
                s_separator(s);
            }
        }
        close_output_file(f);
        close_output_file(s);
    }
}

} // namespace

void open_output_file(int unit, const std::string& name, OutputForm form)
{
    open_output_file(RISTAL_OUTPUT, unit, name, form);
}

void close_output_file(int unit) { close_output_file(RISTAL_OUTPUT, unit); }

std::vector<std::string> plot_file_names()
{
    const auto& S = PROBLEM_SIZES;
    std::vector<std::string> names;
    // As the writers above choose them, from the problem as read (the plot
    // pass replaces the times and values of the second variable by its grid
    // only after the residual and data files).
    const bool one_time = S.NTIME == 1;
    for (int i = 1; i <= (one_time && S.NCONC <= 1 ? 1 : S.NMEAS); ++i) names.push_back(plot_file_name('R', i));
    for (int i = 1; i <= (one_time && S.NCONC < 2 ? 1 : S.NMEAS); ++i) {
        names.push_back(plot_file_name('D', i));
        if (!one_time) names.push_back(plot_file_name('E', i));
    }
    if (!plots_the_model()) return names;
    for (int i = 1; i <= S.NMEAS; ++i) {
        names.push_back(plot_file_name('F', i));
        if (S.NCONC != 0 && S.NCONC != 1) names.push_back(plot_file_name('S', i));
    }
    return names;
}

std::string plot_file_name(char kind, int set)
{
    std::string ext = ".";
    ext += kind;
    ext += std::to_string(set);
    return problem_file_name(ext);
}

void plot_grid(double* g, int n, double a, double b, bool logarithmic)
{
    if (n < 1) return;
    auto G = vec(g, n);
    if (n == 1) {
        G(1) = a;
        return;
    }
    if (logarithmic) {
        const double la = std::log10(a), step = (std::log10(b) - la) / (n - 1);
        for (int j = 1; j <= n; ++j) G(j) = std::pow(10.0, la + (j - 1) * step);
    } else {
        const double step = (b - a) / (n - 1);
        for (int j = 1; j <= n; ++j) G(j) = a + (j - 1) * step;
    }
}

void place_shooting_nodes(double* t, int n, const double* ts, int nshoot, int* rows)
{
    auto T = vec(t, n);
    int j = 1;
    for (int s = 1; s <= nshoot; ++s) {
        const double node = ts[s - 1];
        bool found = false;
        for (;;) {
            if (j < n && T(j) <= node && node < T(j + 1)) {
                found = true;
                break;
            }
            if (j >= n) break;
            ++j;
        }
        if (found && j > 1) T(j) = node;
        rows[s - 1] = found ? j : n;
    }
    rows[nshoot] = n;
}

bool plot_pass_fits()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const long long room = static_cast<long long>(LRWORK) - S.NTIME;
    const long long points = static_cast<long long>(std::max(O.NPLOT, 1)) * S.NMEAS;
    if (points > room || (S.NCONC >= 2 && points * S.NCONC > room)) return false;
    if (O.NPLOT <= 0) return true;
    // Model values that the plot pass stores, by the grid it evaluates.
    long long values;
    const long long n = std::min(O.NPLOT, MAX_PLOT_TIMES);
    if (S.NTIME == 1 && S.NCONC >= 2) values = static_cast<long long>(S.NMEAS) * CONC_GRID;
    else if (S.NCONC == -1) values = S.NMEAS * n * n;
    else values = S.NMEAS * n * std::max(S.NCONC, 1);
    return values <= MAXEVL;
}

void OUTPLT(double* P, int, double* WA, int)
{
    RUN_STATE.PLOT_PASS = true;
    write_residual_files();
    write_data_files();
    if (!plots_the_model()) return;
    set_plot_grid();
    MODFUN(PROBLEM_SIZES.NTOT, MEASUREMENT_TABLE.NOBS, P, WA);
    write_model_files();
}

} // namespace tarvona
