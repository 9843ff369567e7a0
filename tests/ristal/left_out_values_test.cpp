// Values left out (weight 0), written as 0, as the measured value, as -999
// or as a fill value (1E30, 9.96921E36), take no part: not in the reader's
// rules of their set, not in a fit with or without shooting (on a cut's row
// too), not in R², the reports or the plot data. Fits of models of two
// states (Lotka-Volterra, FitzHugh-Nagumo, a Brusselator) at state sizes
// 1E-15 to 1E20 are held to the least-squares optimum of their measured
// values, which the test computes itself: the model integrated by the
// classical Runge-Kutta method at a fine fixed step, fitted by damped
// Gauss-Newton.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tarvona::test {
namespace {

std::string real(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17G", v);
    return b;
}

// A model of two states, each observed by the measurement set of its
// number. Its equations are written for states of size S (a constant of
// the model file); rhs gives them at size 1, where the test solves them.
struct TwoStates {
    const char* name;
    std::vector<Problem::Parameter> params; // bounds and start values, whatever the size
    std::vector<double> truth;              // the parameters of the data
    void (*rhs)(const double* p, const double* y, double* dy);
    std::array<double, 2> start;            // the states at t = 0 (size 1)
    const char* dx;                         // the right-hand sides in the model file
    const char* dy;
    int ntime;
    double step;           // the times 0, step, 2 step, ...
    const char* tolerance; // the relative accuracy of the integration
};

const TwoStates LOTKA_VOLTERRA{
    "lv",
    {{"A", "0.01", "0.7", "10."}, {"B", "0.01", "0.7", "10."}, {"C", "0.01", "0.7", "10."}, {"D", "0.01", "0.7", "10."}},
    {1.0, 0.5, 0.8, 0.4},
    [](const double* p, const double* y, double* d) {
        d[0] = p[0] * y[0] - p[1] * y[0] * y[1];
        d[1] = p[2] * y[0] * y[1] - p[3] * y[1];
    },
    {2.0, 1.0},
    "DX = A*X - B*X*Y/S",
    "DY = C*X*Y/S - D*Y",
    41,
    0.25,
    "1.0E-10"};

// The example of shooting with exact data, from its poor start.
const TwoStates FITZHUGH_NAGUMO{
    "fhn",
    {{"A", "-5.", "0.5", "5."}, {"B", "-5.", "-0.5", "5."}, {"C", "0.1", "7.", "10."}},
    {0.2, 0.2, 3.0},
    [](const double* p, const double* y, double* d) {
        d[0] = p[2] * (y[0] - y[0] * y[0] * y[0] / 3 + y[1]);
        d[1] = -(y[0] - p[0] + p[1] * y[1]) / p[2];
    },
    {-1.0, 1.0},
    "DX = C*(X - X*X*X/(3*S*S) + Y)",
    "DY = -(X - A*S + B*Y)/C",
    41,
    0.5,
    "1.0E-12"}; // the spikes need it for B to 1E-5

const TwoStates BRUSSELATOR{
    "bruss",
    {{"A", "0.1", "0.8", "5."}, {"B", "0.1", "2.5", "10."}},
    {1.0, 3.0},
    [](const double* p, const double* y, double* d) {
        d[0] = p[0] - (p[1] + 1) * y[0] + y[0] * y[0] * y[1];
        d[1] = p[1] * y[0] - y[0] * y[0] * y[1];
    },
    {1.5, 3.0},
    "DX = A*S - (B + 1)*X + X*X*Y/(S*S)",
    "DY = B*X - X*X*Y/(S*S)",
    41,
    0.5,
    "1.0E-10"};

std::string model_file(const TwoStates& m, double S)
{
    // The model language reads a number of 16 digits as an integer
    // constant: the size goes in the exponent form.
    char size[40];
    std::snprintf(size, sizeof size, "%.16E", S);
    std::string names;
    for (const auto& p : m.params) names += p.name + ", ";
    return "*     REAL CONSTANT\n      S = " + std::string(size) + "\n*     VARIABLE\n      " + names +
           "X, Y, T\n*     FUNCTION DX\n      " + m.dx + "\n*     FUNCTION DY\n      " + m.dy +
           "\n*     FUNCTION X0\n      X0 = S*" + real(m.start[0]) + "\n*     FUNCTION Y0\n      Y0 = S*" +
           real(m.start[1]) + "\n*     FUNCTION FX\n      FX = X\n*     FUNCTION FY\n      FY = Y\n*     END\n";
}

// The states at the measurement times (size 1) for the parameters p: the
// classical Runge-Kutta method with 1024 steps per unit of time.
std::vector<std::array<double, 2>> solution(const TwoStates& m, const std::vector<double>& p)
{
    const double h = 1.0 / 1024;
    const int per_row = static_cast<int>(std::lround(m.step / h));
    std::vector<std::array<double, 2>> out;
    double y[2] = {m.start[0], m.start[1]};
    out.push_back({y[0], y[1]});
    for (int r = 1; r < m.ntime; ++r) {
        for (int s = 0; s < per_row; ++s) {
            double k1[2], k2[2], k3[2], k4[2], z[2];
            m.rhs(p.data(), y, k1);
            for (int i = 0; i < 2; ++i) z[i] = y[i] + 0.5 * h * k1[i];
            m.rhs(p.data(), z, k2);
            for (int i = 0; i < 2; ++i) z[i] = y[i] + 0.5 * h * k2[i];
            m.rhs(p.data(), z, k3);
            for (int i = 0; i < 2; ++i) z[i] = y[i] + h * k3[i];
            m.rhs(p.data(), z, k4);
            for (int i = 0; i < 2; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        }
        out.push_back({y[0], y[1]});
    }
    return out;
}

// The least-squares optimum of sum (w (f - y))^2 over the measured values
// (w > 0), all at size 1, by Gauss-Newton damped as Levenberg and
// Marquardt do, from `from`, with central differences of the solution.
std::vector<double> optimum(const TwoStates& m, const std::vector<std::array<double, 2>>& y,
                            const std::vector<std::array<double, 2>>& w, std::vector<double> p)
{
    const int n = static_cast<int>(p.size());
    auto residuals = [&](const std::vector<double>& q) {
        const auto f = solution(m, q);
        std::vector<double> r;
        for (int t = 0; t < m.ntime; ++t)
            for (int l = 0; l < 2; ++l)
                if (w[t][l] > 0) r.push_back(w[t][l] * (f[t][l] - y[t][l]));
        return r;
    };
    auto ssq = [](const std::vector<double>& r) {
        double s = 0;
        for (double v : r) s += v * v;
        return s;
    };
    double lambda = 1e-3;
    std::vector<double> r = residuals(p);
    for (int iteration = 0; iteration < 200; ++iteration) {
        std::vector<std::vector<double>> J(n);
        for (int j = 0; j < n; ++j) {
            const double h = 1e-6 * std::max(std::fabs(p[j]), 1e-3);
            auto a = p, b = p;
            a[j] += h;
            b[j] -= h;
            const auto ra = residuals(a), rb = residuals(b);
            J[j].resize(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) J[j][i] = (ra[i] - rb[i]) / (2 * h);
        }
        std::vector<double> A(n * n), g(n);
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k)
                for (std::size_t i = 0; i < r.size(); ++i) A[j * n + k] += J[j][i] * J[k][i];
            for (std::size_t i = 0; i < r.size(); ++i) g[j] -= J[j][i] * r[i];
        }
        bool moved = false;
        for (int attempt = 0; attempt < 30 && !moved; ++attempt) {
            // (J^T J + lambda diag(J^T J)) d = -J^T r by Gaussian elimination
            std::vector<double> M = A, d = g;
            for (int j = 0; j < n; ++j) M[j * n + j] *= 1 + lambda;
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) {
                    const double f = M[i * n + j] / M[j * n + j];
                    for (int k = j; k < n; ++k) M[i * n + k] -= f * M[j * n + k];
                    d[i] -= f * d[j];
                }
            for (int j = n - 1; j >= 0; --j) {
                for (int k = j + 1; k < n; ++k) d[j] -= M[j * n + k] * d[k];
                d[j] /= M[j * n + j];
            }
            auto q = p;
            double size = 0, change = 0;
            for (int j = 0; j < n; ++j) {
                q[j] += d[j];
                size = std::max(size, std::fabs(p[j]));
                change = std::max(change, std::fabs(d[j]));
            }
            const auto rq = residuals(q);
            if (ssq(rq) <= ssq(r)) {
                p = q;
                r = rq;
                lambda = std::max(lambda / 10, 1e-12);
                moved = true;
                if (change <= 1e-12 * size) return p;
            } else {
                lambda *= 10;
            }
        }
        if (!moved) return p;
    }
    return p;
}

// What the reader keeps of values left out beside measured ones, with and
// without shooting, for every weight scaling: the measured values as
// written (a value at 1.5E-16 of its set's largest too: the rounding unit
// is 7.3E-17; one at 5E-17 counts as 0), their weights scaled over the
// measured values alone, every value left out with the weight 0 and no
// observation.
TEST(LeftOutValuesReader, TakeNoPartInTheirSetsRules)
{
    const char* const placeholders[] = {"0", "measured", "-999", "1.0E+30", "9.96921E36"};
    const int nt = 12;
    auto value = [](double S, int t, int l) {
        if (l == 1 && t == 5) return 1.5e-16 * 3 * S; // the sets' largest are 3 S and 4 S
        if (l == 2 && t == 9) return 5e-17 * 4 * S;
        return S * (l == 1 ? 3.0 - 0.2 * t : 1.0 + 0.25 * t);
    };
    auto out = [](int t, int l) { return (l == 1 && t == 3) || (l == 2 && t == 7) || (l == 2 && t == 12); };
    for (const char* placeholder : placeholders)
        for (const double S : {1e-15, 1.0, 1e20})
            for (const int isht : {0, 2})
                for (const int wscale : {0, -1, 1}) {
                    SCOPED_TRACE(testing::Message() << placeholder << " at size " << S << ", ISHT " << isht
                                                    << ", WSCALE " << wscale);
                    Problem p;
                    p.node = "2";
                    p.nmeas = "2";
                    p.ntime = std::to_string(nt);
                    p.nplot = "20";
                    p.ode_code = "1";
                    p.isht = std::to_string(isht);
                    p.wscale = std::to_string(wscale);
                    p.rows.clear();
                    for (int t = 1; t <= nt; ++t) {
                        std::string row = std::to_string(t - 1);
                        for (int l = 1; l <= 2; ++l) {
                            const bool o = out(t, l);
                            row += " " + (o && std::string(placeholder) != "measured" ? std::string(placeholder)
                                                                                       : real(value(S, t, l)));
                            row += o ? " 0" : " " + real(2 / S);
                        }
                        p.rows.push_back(row);
                    }
                    p.tail = {labelled("NBT", {"0"}, 5)};
                    read_problem(p);
                    const auto& M = MEASUREMENT_TABLE;
                    EXPECT_EQ(M.NOBS, 2 * nt - 3);
                    for (int l = 1; l <= 2; ++l) {
                        double squares = 0;
                        for (int t = 1; t <= nt; ++t)
                            if (!out(t, l) && !(l == 2 && t == 9)) squares += value(S, t, l) * value(S, t, l);
                        for (int t = 1; t <= nt; ++t) {
                            const double y = M.Y[IA(l, t, 1) - 1], w = M.W[IA(l, t, 1) - 1];
                            if (out(t, l)) {
                                EXPECT_EQ(w, 0.0) << "set " << l << " row " << t;
                                continue;
                            }
                            const double v = l == 2 && t == 9 ? 0.0 : value(S, t, l);
                            EXPECT_EQ(y, v) << "set " << l << " row " << t;
                            const double expected = wscale == -1 && v != 0 ? 2 / S / std::fabs(v)
                                                    : wscale == 1          ? 2 / S / std::sqrt(squares)
                                                                           : 2 / S;
                            EXPECT_NEAR(w, expected, 1e-14 * expected) << "set " << l << " row " << t;
                        }
                    }
                }
}

// A fit with values left out. `left_out` are (set, row) pairs, rows from
// 1; every measured value is written with the weight `weight`/size (with
// the weight scaling 0: weighted residuals of the size of the data at
// size 1).
struct FitCase {
    const char* name;
    const TwoStates* model;
    double size;
    double weight;
    int wscale;
    const char* placeholder; // "measured": the value itself
    std::vector<std::pair<int, int>> left_out;
    int isht;
    int grad = 1;
    int ode = 1;
    double noise = 0; // relative, deterministic
};

// Five values of both sets; row 12 is a cut's row with ISHT 2, 3 and 6,
// row 25 with ISHT 5.
const std::vector<std::pair<int, int>> FIVE = {{1, 7}, {2, 12}, {1, 18}, {2, 25}, {1, 33}};
// X at t = 2.5, 5.5 and 8.5 (no cut's row with ISHT 2).
const std::vector<std::pair<int, int>> X_THREE = {{1, 11}, {1, 23}, {1, 35}};
// One value on the first cut's row of ISHT 2, 3 and 6.
const std::vector<std::pair<int, int>> ON_A_CUT = {{1, 12}};

const FitCase FIT_CASES[] = {
    // Placeholders that set every value of their set to 0 with the rounding
    // rule over all rows.
    {"fill_1e30", &LOTKA_VOLTERRA, 1, 1, 0, "1.0E+30", FIVE, 0},
    {"fill_9.96921e36", &LOTKA_VOLTERRA, 1, 1, 0, "9.96921E36", FIVE, 0},
    {"minus_999_at_1e-15", &LOTKA_VOLTERRA, 1e-15, 1, 0, "-999", FIVE, 0},
    {"measured_at_1e20", &LOTKA_VOLTERRA, 1e20, 1, 0, "measured", FIVE, 0},
    // Shooting: the stand-in weight pulled the fit where the real weights
    // are tiny.
    {"shooting_1e20_weights_5e-19", &LOTKA_VOLTERRA, 1e20, 50, 0, "0", X_THREE, 2},
    {"shooting_1e15_weights_2e-14", &LOTKA_VOLTERRA, 1e15, 20, 0, "0", FIVE, 5},
    {"shooting_1e15_relative", &LOTKA_VOLTERRA, 1e15, 1e15, -1, "0", FIVE, 5},
    {"shooting_size_1_noise", &LOTKA_VOLTERRA, 1, 1, 0, "0", FIVE, 5, 1, 1, 0.01},
    // The weight scalings count the measured values alone.
    {"sigma_0.1_percent", &LOTKA_VOLTERRA, 1e-6, 1e-3, -1, "-999", FIVE, 0, 1, 1, 0.001},
    {"scaled_by_the_sets_norm", &LOTKA_VOLTERRA, 1, 1, 1, "1.0E+30", FIVE, 0},
    {"squared_relative_1e20", &LOTKA_VOLTERRA, 1e20, 1e40, -2, "-999", FIVE, 0},
    // A value left out on a cut's row started that cut.
    {"cut_0_weights_1e13", &LOTKA_VOLTERRA, 1e-13, 1, 0, "0", ON_A_CUT, 2},
    {"cut_minus_999", &LOTKA_VOLTERRA, 1, 1, 0, "-999", ON_A_CUT, 3},
    {"cut_minus_999_at_1e-15", &LOTKA_VOLTERRA, 1e-15, 1, 0, "-999", ON_A_CUT, 6},
    {"cut_minus_999_at_1e-9", &LOTKA_VOLTERRA, 1e-9, 1, 0, "-999", ON_A_CUT, 2},
    {"cut_1e30_central", &LOTKA_VOLTERRA, 1e-6, 1, 1, "1.0E+30", FIVE, 3, 2},
    {"cut_measured_five_point", &LOTKA_VOLTERRA, 1e12, 1, 0, "measured", FIVE, 6, 3},
    {"cut_minus_999_model_derivatives", &LOTKA_VOLTERRA, 1, 1, 0, "-999", FIVE, 2, -1, 4},
    {"fhn_shooting", &FITZHUGH_NAGUMO, 1, 1, 0, "0", FIVE, 3},
    {"fhn_cut_0_at_1e-6", &FITZHUGH_NAGUMO, 1e-6, 1, 0, "0", ON_A_CUT, 3},
    {"fhn_without_cuts_1e30", &FITZHUGH_NAGUMO, 1e-3, 1, 0, "1.0E+30", FIVE, 0},
    {"brusselator_stiff", &BRUSSELATOR, 1, 1, 0, "0", FIVE, 5, 1, 4},
    {"brusselator_1e8_1e30", &BRUSSELATOR, 1e8, 1, 0, "1.0E+30", FIVE, 2, 1, 4},
};

// What a run left: its exit status, return code, parameters, the result
// file's count and rows (model value per row) and coefficients, the list
// report and the plot files of the measured values.
struct FitRun {
    int status = -1, code = -1, count = -1;
    std::vector<double> p, model_values, coefficients;
    std::string console, lis, data[2], residuals[2];
};

FitRun fit(const FitCase& c, const std::vector<std::array<double, 2>>& y, const std::vector<std::array<double, 2>>& w)
{
    const TwoStates& m = *c.model;
    const double S = c.size;
    Problem p;
    p.base = m.name;
    p.ident = "LEFTOUT";
    p.npar = std::to_string(m.params.size());
    p.node = "2";
    p.ntime = std::to_string(m.ntime);
    p.nmeas = "2";
    p.nplot = "50";
    p.report = "1";
    p.method = "1";
    p.isht = std::to_string(c.isht);
    p.grad = std::to_string(c.grad);
    p.opt1 = "200";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = std::to_string(c.ode);
    p.band = "2";
    p.ode_tol[0] = m.tolerance;
    // An absolute accuracy of the states' size; the explicit integrator
    // takes 0 (pure relative) for states below the rounding unit.
    char tol[16];
    std::snprintf(tol, sizeof tol, "%.1E", std::max(1e-11 * S, 1e-16));
    p.ode_tol[1] = 1e-11 * S < 1e-16 && c.ode == 1 ? "0." : tol;
    p.params = m.params;
    p.wscale = std::to_string(c.wscale);
    p.rows.clear();
    for (int t = 1; t <= m.ntime; ++t) {
        std::string row = real(m.step * (t - 1));
        for (int l = 1; l <= 2; ++l) {
            const bool out = w[t - 1][l - 1] == 0;
            const std::string value = out && std::string(c.placeholder) != "measured" ? c.placeholder
                                                                                      : real(S * y[t - 1][l - 1]);
            row += " " + value + " " + (out ? "0" : real(c.weight / S));
        }
        p.rows.push_back(row);
    }
    p.tail = {labelled("NBT", {"0"}, 5)};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write(std::string(m.name) + ".fun", model_file(m, S));
    const RunResult r = run_program(dir);
    FitRun run;
    run.status = r.status;
    run.console = r.console;
    const auto res = lines_of(dir.read(std::string(m.name) + ".res"));
    const int npar = static_cast<int>(m.params.size());
    if (res.size() < static_cast<std::size_t>(npar + 3)) return run;
    for (int j = 1; j <= npar; ++j) run.p.push_back(std::stod(res[j]));
    run.count = std::stoi(res[npar + 1]);
    // the rows: five numbers each; then the norm, the number of
    // coefficients and the coefficients
    std::size_t i = npar + 2;
    for (; i < res.size() && numbers(res[i]).size() == 5; ++i) run.model_values.push_back(numbers(res[i])[0]);
    if (i + 1 < res.size()) {
        const int n = std::stoi(res[i + 1]);
        for (int k = 0; k < n && i + 2 + k < res.size(); ++k) run.coefficients.push_back(std::stod(res[i + 2 + k]));
    }
    run.code = return_code(dir, m.name);
    run.lis = dir.read(std::string(m.name) + ".lis");
    for (int l = 0; l < 2; ++l) {
        run.data[l] = dir.read(std::string(m.name) + ".D" + std::to_string(l + 1));
        run.residuals[l] = dir.read(std::string(m.name) + ".R" + std::to_string(l + 1));
    }
    return run;
}

class LeftOutValues : public ::testing::TestWithParam<FitCase> {};

// Each fit ends at the optimum of its measured values, and everything it
// reports counts them alone.
TEST_P(LeftOutValues, FitEndsAtTheOptimumOfTheMeasuredValues)
{
    const FitCase& c = GetParam();
    const TwoStates& m = *c.model;
    auto y = solution(m, m.truth);
    std::vector<std::array<double, 2>> w(m.ntime, {1.0, 1.0});
    for (const auto& [l, t] : c.left_out) w[t - 1][l - 1] = 0;
    // noise of a fixed pattern, of zero mean over three rows
    for (int t = 0; t < m.ntime; ++t)
        for (int l = 0; l < 2; ++l) y[t][l] *= 1 + c.noise * ((t * 2 + l) % 3 - 1);
    // The weights as the program scales those written (c.weight / size),
    // over the measured values alone, then at size 1.
    double squares[2] = {};
    for (int t = 0; t < m.ntime; ++t)
        for (int l = 0; l < 2; ++l)
            if (w[t][l] > 0) squares[l] += c.size * y[t][l] * c.size * y[t][l];
    for (int t = 0; t < m.ntime; ++t)
        for (int l = 0; l < 2; ++l) {
            if (!(w[t][l] > 0)) continue;
            const double W = c.weight / c.size, v = c.size * y[t][l];
            const double scaled = c.wscale == -1 ? W / std::fabs(v)
                                  : c.wscale == -2 ? W / (v * v)
                                  : c.wscale == 1  ? W / std::sqrt(squares[l])
                                                   : W;
            w[t][l] = scaled * c.size;
        }
    std::vector<double> from = m.truth;
    const std::vector<double> best = optimum(m, y, w, from);

    const FitRun run = fit(c, y, w);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.code, 0) << run.console;
    ASSERT_EQ(run.p.size(), best.size()) << run.console;
    for (std::size_t j = 0; j < best.size(); ++j)
        EXPECT_NEAR(run.p[j], best[j], 1e-5 * std::fabs(best[j])) << "parameter " << j + 1;

    // The result file: the count of the rows that follow, one per measured
    // value, and the coefficients of determination over them.
    int measured = 0;
    double sd[2] = {}, sy[2] = {}, deviations = 0, values = 0;
    std::vector<std::pair<int, int>> rows; // (row, set) of each result row
    for (int t = 0; t < m.ntime; ++t)
        for (int l = 0; l < 2; ++l)
            if (w[t][l] > 0) rows.emplace_back(t, l);
    measured = static_cast<int>(rows.size());
    EXPECT_EQ(run.count, measured);
    ASSERT_EQ(static_cast<int>(run.model_values.size()), measured);
    for (int n = 0; n < measured; ++n) {
        const auto [t, l] = rows[n];
        const double d = run.model_values[n] - c.size * y[t][l], v = c.size * y[t][l];
        sd[l] += d * d;
        sy[l] += v * v;
    }
    ASSERT_EQ(run.coefficients.size(), 2u);
    for (int l = 0; l < 2; ++l) {
        EXPECT_NEAR(run.coefficients[l], std::max(0.0, 1 - sd[l] / sy[l]), 1e-6) << "set " << l + 1;
        deviations += sd[l];
        values += sy[l];
    }

    // The list report: its table lists the measured values, and its sum of
    // squared deviations is theirs.
    int table_rows = 0;
    double reported = -1;
    for (const auto& line : lines_of(run.lis)) {
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " %") == 0) ++table_rows;
        const std::string label = "Sum of squared deviations";
        if (const auto at = line.find(label); at != std::string::npos)
            reported = std::stod(line.substr(line.find_first_not_of('.', at + label.size())));
    }
    EXPECT_EQ(table_rows, measured);
    // Exact data leave deviations of the integration's accuracy, below
    // what the result file's digits resolve.
    const double expected = 0.5 * deviations / values;
    if (c.noise > 0) EXPECT_NEAR(reported, expected, 1e-3 * expected);
    else EXPECT_LT(reported, 1e-12);

    // The plot data: a record per measured value in the data and residual
    // files of its set.
    for (int l = 0; l < 2; ++l) {
        int in_set = 0;
        for (const auto& [t, set] : rows) in_set += set == l;
        EXPECT_EQ(static_cast<int>(lines_of(run.data[l]).size()), in_set) << "set " << l + 1;
        EXPECT_EQ(static_cast<int>(lines_of(run.residuals[l]).size()), in_set) << "set " << l + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Ristal, LeftOutValues, ::testing::ValuesIn(FIT_CASES),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return n;
                         });

} // namespace
} // namespace tarvona::test
