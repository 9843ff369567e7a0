#include "ristal/shooting.hpp"

#include "fitting/estimation_steps.hpp"
#include "ristal/estimation.hpp"
#include "ristal/modfun.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/records.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

// Residuals of the perturbed evaluations with the values arriving at the
// cuts behind them, and their sum in the central and five-point formulas,
// and the step of each cut and value of the second variable for the state
// perturbed.
double F_SCRATCH[MAXOBS + MAXRES];
double F_SUM[MAXOBS + MAXRES];
double STEP[MAXCON * MAXSHT];
double KEPT[MAXCON * MAXSHT]; // the unmoved shooting variables of one state

int shooting_row(int k) { return ESTIMATION.shooting_rows[k - 1]; }

int groups() { return std::max(PROBLEM_SIZES.NCONC, 1); }

bool measured(int l, int t, int c) { return MEASUREMENT_TABLE.W[IA(l, t, c) - 1] > 0; }

// The number of the residual of the value arriving at each cut (value c,
// cut k, state l, in the order of the shooting variables) into r, 0 where
// that value is left out. The residuals are the measured values, numbered
// as the model evaluation numbers them: value c, then row, then set.
void cut_residuals(int* r)
{
    const auto& S = PROBLEM_SIZES;
    int n = 0, q = 0;
    for (int c = 1; c <= groups(); ++c) {
        int k = 1;
        for (int t = 1; t <= S.NTIME; ++t) {
            const bool cut = k <= S.NSHOOT && t == shooting_row(k);
            for (int l = 1; l <= S.NMEAS; ++l) {
                if (measured(l, t, c)) ++n;
                if (cut) r[q++] = measured(l, t, c) ? n : 0;
            }
            if (cut) ++k;
        }
    }
}

} // namespace

int shooting_variable(int c, int k, int l)
{
    const auto& S = PROBLEM_SIZES;
    return (c - 1) * S.NSHOOT * S.NMEAS + (k - 1) * S.NMEAS + l;
}

namespace {

// A fitting function counts as its state where the two agree to this part of
// the state: rounding in an identity written otherwise (X*3/3) passes, a
// factor, an offset or another state does not.
constexpr double SAME_VALUE = 1e-10;

// The fitting values at the parameters P, the states Y and time T, value C
// of the second variable; false where the model cannot be evaluated there
// (a state or parameter outside its domain) or gives no finite value.
bool fitting_values(const double* P, const double* Y, double T, double C, double* FIT)
{
    const auto& S = PROBLEM_SIZES;
    int iflag = 3;
    if (!guarded_evaluation([&] {
            SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, Y, T, C, nullptr, nullptr,
                   FIT, nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
        }))
        return false;
    for (int l = 0; l < S.NMEAS; ++l)
        if (!std::isfinite(FIT[l])) return false;
    return true;
}

} // namespace

double shooting_start(int c, int k, int l)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const int row = O.shoot_first + (k - 1) * O.ISHT;
    int nearest = 0;
    for (int t = 1; t <= S.NTIME; ++t)
        if (measured(l, t, c) &&
            (nearest == 0 || std::fabs(M.T[t - 1] - M.T[row - 1]) < std::fabs(M.T[nearest - 1] - M.T[row - 1])))
            nearest = t;
    if (nearest > 0) return M.Y[IA(l, nearest, c) - 1];
    // A state measured nowhere starts from its initial value, as the model
    // evaluation begins with it.
    double Y[MAXODE] = {}, Y0[MAXODE] = {};
    int iflag = 2;
    const double C = S.NCONC > 0 ? M.CONC[c - 1] : M.ccur;
    if (!guarded_evaluation([&] {
            SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, PARAMETER_TABLE.start, Y, O.T0,
                   C, nullptr, Y0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
        }) ||
        !std::isfinite(Y0[l - 1]))
        return 0;
    return Y0[l - 1];
}

int set_not_its_state()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const auto& PT = PARAMETER_TABLE;
    const int npar = S.NPAR, nm = S.NMEAS;
    // The fit starts from the parameters' start values with the states'
    // start values at each cut; the probes are those points, the same with every
    // state moved by its own amount (so that a sum of states or a factor
    // shows where a measured state is 0), and that with every parameter moved
    // within its bounds as well (a parameter that scales a state).
    double moved[MAXPAR];
    for (int j = 0; j < npar; ++j) {
        const double x = PT.start[j], d = 0.125 * (1 + std::fabs(x));
        moved[j] = x + d <= PT.upper[j] ? x + d : (x - d >= PT.lower[j] ? x - d : x);
    }
    double Y[MAXODE], FIT[MAXMEA];
    int first = 0;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k) {
            const int row = O.shoot_first + (k - 1) * O.ISHT;
            const double T = M.T[row - 1], C = S.NCONC > 0 ? M.CONC[c - 1] : M.ccur;
            for (int probe = 0; probe < 3; ++probe) {
                for (int i = 1; i <= nm; ++i) {
                    const double y = shooting_start(c, k, i);
                    Y[i - 1] = probe == 0 ? y : y + (1 + std::fabs(y)) * i / (8.0 * nm);
                }
                if (!fitting_values(probe == 2 ? moved : PT.start, Y, T, C, FIT)) continue;
                for (int l = 1; l <= nm; ++l)
                    if (!(std::fabs(FIT[l - 1] - Y[l - 1]) <= SAME_VALUE * std::fabs(Y[l - 1])) &&
                        (first == 0 || l < first))
                        first = l;
            }
        }
    return first;
}

double state_size(int c, int l)
{
    const auto& M = MEASUREMENT_TABLE;
    double size = 0;
    for (int t = 1; t <= PROBLEM_SIZES.NTIME; ++t)
        if (measured(l, t, c)) size = std::max(size, std::fabs(M.Y[IA(l, t, c) - 1]));
    return size > 0 ? size : 1;
}

double variable_size(int j, double h)
{
    const auto& S = PROBLEM_SIZES;
    if (j <= S.NPAR) return parameter_size(PARAMETER_TABLE.initial[j - 1], h);
    if (S.NSHOOT == 0) return 1;
    const int q = j - S.NPAR - 1;
    return state_size(q / (S.NSHOOT * S.NMEAS) + 1, q % S.NMEAS + 1);
}

double cut_weight(int c, int k, int l)
{
    // The weight of the row the cut lies on, or of the nearest row with a
    // weight of its own (a value left out has none).
    const auto& M = MEASUREMENT_TABLE;
    const int row = shooting_row(k), ntime = PROBLEM_SIZES.NTIME;
    for (int d = 0; d < ntime; ++d)
        for (const int t : {row + d, row - d})
            if (t >= 1 && t <= ntime && M.W[IA(l, t, c) - 1] > 0) return M.W[IA(l, t, c) - 1];
    return 1;
}

void shooting_weights(double* w)
{
    const auto& S = PROBLEM_SIZES;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= S.NMEAS; ++l) w[shooting_variable(c, k, l) - 1] = cut_weight(c, k, l);
}

namespace {

// A parameter whose magnitude lies within these is seen as it is.
constexpr double LEAST_PARAMETER = 1e-3, LARGEST_PARAMETER = 1e3;

} // namespace

void shooting_parameter_units(const double* X, double* u)
{
    for (int j = 0; j < PROBLEM_SIZES.NPAR; ++j) {
        const double a = std::fabs(X[j]);
        u[j] = std::isfinite(a) && a > 0 && (a < LEAST_PARAMETER || a > LARGEST_PARAMETER)
                   ? std::ldexp(1.0, std::ilogb(a))
                   : 1;
    }
}

void shooting_variables_in_states(int N, const double* u, const double* w, const double* XS, double* X)
{
    const int npar = PROBLEM_SIZES.NPAR;
    for (int j = 1; j <= N; ++j) X[j - 1] = j > npar ? XS[j - 1] / w[j - npar - 1] : XS[j - 1] * u[j - 1];
}

void weigh_shooting_conditions(const double* w, double* G)
{
    for (int q = 1; q <= PROBLEM_SIZES.NSHC; ++q) G[q - 1] *= w[q - 1];
}

void weigh_shooting_jacobian(const double* u, const double* w, int L, int M, int N, int ld, double* FJAC)
{
    const int npar = PROBLEM_SIZES.NPAR, nshc = PROBLEM_SIZES.NSHC;
    const Mat<double> D(FJAC, ld, N);
    for (int j = 1; j <= npar; ++j)
        for (int i = 1; i <= L + M; ++i) D(i, j) *= u[j - 1];
    for (int q = 1; q <= nshc; ++q)
        for (int j = 1; j <= N; ++j) D(L + q, j) *= w[q - 1];
    // A condition's own variable keeps its -1 exactly: (-w)/w.
    for (int q = 1; q <= nshc; ++q)
        for (int i = 1; i <= L + M; ++i) D(i, npar + q) /= w[q - 1];
}

void SHTFUN(int, int, const double* X, double* G)
{
    const auto& S = PROBLEM_SIZES;
    int q = 0;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= S.NMEAS; ++l) {
                ++q;
                G[q - 1] = MODEL_VALUES.FIT[IA(l, shooting_row(k), c) - 1] - X[S.NPAR + q - 1];
            }
}

void arriving_values(double* v)
{
    const auto& S = PROBLEM_SIZES;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= S.NMEAS; ++l)
                v[shooting_variable(c, k, l) - 1] = MODEL_VALUES.FIT[IA(l, shooting_row(k), c) - 1];
}

void SHTGRA(int, int MDIM, const double*, double* DG)
{
    const auto& S = PROBLEM_SIZES;
    const auto& W = MEASUREMENT_TABLE.W;
    const int npar = S.NPAR, nm = S.NMEAS;
    const Mat<double> D(DG, MDIM, S.NTOT);
    auto DFR = dfr_matrix();
    auto DGC = dgc_matrix();
    int residual[MAXRES];
    cut_residuals(residual);
    for (int j = 1; j <= S.NSHC; ++j)
        for (int i = 1; i <= S.MTOT; ++i) D(i, npar + j) = 0;
    for (int q = 1; q <= S.NSHC; ++q) D(q, npar + q) = -1;
    // A row of the residual Jacobian divided by the weight is the derivative
    // of the model value itself; a value left out has no row, and its
    // derivatives are those of the value (the cut's row of DGC).
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= nm; ++l) {
                const int q = shooting_variable(c, k, l);
                const int p = residual[q - 1];
                const double w = W[IA(l, shooting_row(k), c) - 1];
                auto derivative = [&](int j) { return p > 0 ? DFR(p, j) / w : DGC(q, j); };
                if (k >= 2) {
                    // The arriving trajectory starts from the variables of cut k - 1.
                    const int o = ((c - 1) * S.NSHOOT + k - 2) * nm;
                    for (int j = 1; j <= nm; ++j) D(q, npar + o + j) = derivative(npar + o + j);
                }
                for (int j = 1; j <= npar; ++j) D(q, j) = derivative(j);
            }
}

namespace {

// The position in MODEL_VALUES of the value arriving at the cut of
// shooting variable q.
int arriving_position(int q)
{
    const auto& S = PROBLEM_SIZES;
    const int c = (q - 1) / (S.NSHOOT * S.NMEAS) + 1, k = (q - 1) / S.NMEAS % S.NSHOOT + 1, l = (q - 1) % S.NMEAS + 1;
    return IA(l, shooting_row(k), c);
}

// The value arriving at cut k + 1 starts from the variables of cut k: its
// derivatives with respect to the variable of state l at cut k, from the
// differences of the arriving values behind the L residuals of F_SUM, each
// times `factor` over its step, into the cut's row of DGC (a value left
// out has no residual to give them).
void arriving_columns(int l, int L, double factor)
{
    const auto& S = PROBLEM_SIZES;
    auto DGC = dgc_matrix();
    const Mat<double> step(STEP, MAXSHT, MAXCON);
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k < S.NSHOOT; ++k)
            for (int l2 = 1; l2 <= S.NMEAS; ++l2) {
                const int q = shooting_variable(c, k + 1, l2);
                DGC(q, S.NPAR + shooting_variable(c, k, l)) = F_SUM[L + q - 1] * factor / step(k, c);
            }
}

// Every shooting variable of state l moved from its kept value x (KEPT, in
// the order value c, cut k) to x + a*h with its step h (a = 1, -1, 2, -2),
// written as the differences of the parameters write it; the weighted
// residuals there go into F, the values arriving at the cuts behind them.
void evaluate_moved(int N, int L, double* X, int l, int a, double* F)
{
    const int npar = PROBLEM_SIZES.NPAR, nshoot = PROBLEM_SIZES.NSHOOT;
    const Mat<double> step(STEP, MAXSHT, MAXCON);
    int i = 0;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= nshoot; ++k) {
            const double x = KEPT[i++], h = step(k, c);
            X[npar + shooting_variable(c, k, l) - 1] =
                a == 1 ? x + h : a == -1 ? x - h : a == 2 ? 2 * h + x : (x - h) - h;
        }
    MODFUN(N, L, X, F);
    arriving_values(F + L);
}

} // namespace

void shooting_columns(int N, int L, int LDF, double* X, double* DF, const double* MV0)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const int npar = S.NPAR, nm = S.NMEAS, nshoot = S.NSHOOT, nc = groups();
    const Mat<double> D(DF, LDF, N);
    const Mat<double> step(STEP, MAXSHT, MAXCON);
    // Each column as accurate as the mode asks of the parameters' columns.
    // The model's own derivatives (mode -1) do not reach the states at the
    // cuts: their columns get central differences.
    const int mode = SOLVER_OPTIONS.grad_mode >= 1 ? SOLVER_OPTIONS.grad_mode : 2;
    const double fdstep = SOLVER_OPTIONS.grad_mode >= 1 ? ESTIMATION.FDSTEP : difference_step_of_mode(2);
    // The values arriving at the cuts go behind the residuals.
    const int rows = L + S.NSHC;

    for (int l = 1; l <= nm; ++l) {
        int i = 0;
        for (int c = 1; c <= nc; ++c)
            for (int k = 1; k <= nshoot; ++k) {
                double& x = X[npar + shooting_variable(c, k, l) - 1];
                step(k, c) = variable_step(x, fdstep, variable_size(npar + shooting_variable(c, k, l), fdstep));
                KEPT[i++] = x;
            }
        if (mode == 1) {
            for (int c = 1; c <= nc; ++c)
                for (int k = 1; k <= nshoot; ++k) X[npar + shooting_variable(c, k, l) - 1] += step(k, c);
            MODFUN(N, L, X, F_SCRATCH);
            arriving_values(F_SUM + L);
            for (int q = 1; q <= S.NSHC; ++q) F_SUM[L + q - 1] -= MV0[arriving_position(q) - 1];
            arriving_columns(l, L, 1);
            for (int c = 1; c <= nc; ++c)
                for (int k = 1; k <= nshoot; ++k) {
                    const int q = npar + shooting_variable(c, k, l);
                    const double rh = 1 / step(k, c);
                    int n = 0;
                    for (int c2 = 1; c2 <= nc; ++c2)
                        for (int t = 1; t <= S.NTIME; ++t)
                            for (int l2 = 1; l2 <= nm; ++l2) {
                                const int p = IA(l2, t, c2);
                                if (!(M.W[p - 1] > 0)) continue;
                                ++n;
                                D(n, q) = (MODEL_VALUES.FIT[p - 1] - MV0[p - 1]) * M.W[p - 1] * rh;
                            }
                    X[q - 1] -= step(k, c);
                }
            continue;
        }
        if (mode == 2) {
            evaluate_moved(N, L, X, l, 1, F_SUM);
            evaluate_moved(N, L, X, l, -1, F_SCRATCH);
            for (int n = 0; n < rows; ++n) F_SUM[n] -= F_SCRATCH[n];
        } else {
            // (8 f(x+h) - 8 f(x-h) - f(x+2h) + f(x-2h)) / 12h
            evaluate_moved(N, L, X, l, 1, F_SUM);
            evaluate_moved(N, L, X, l, -2, F_SCRATCH);
            for (int n = 0; n < rows; ++n) F_SUM[n] = 16 * F_SUM[n] + 2 * F_SCRATCH[n];
            evaluate_moved(N, L, X, l, -1, F_SCRATCH);
            for (int n = 0; n < rows; ++n) F_SUM[n] -= 16 * F_SCRATCH[n];
            evaluate_moved(N, L, X, l, 2, F_SCRATCH);
            for (int n = 0; n < rows; ++n) F_SUM[n] -= 2 * F_SCRATCH[n];
        }
        arriving_columns(l, L, mode == 2 ? 0.5 : 1.0 / 24);
        i = 0;
        for (int c = 1; c <= nc; ++c)
            for (int k = 1; k <= nshoot; ++k) {
                const int q = npar + shooting_variable(c, k, l);
                X[q - 1] = KEPT[i++];
                const double rh = 1 / step(k, c);
                for (int n = 1; n <= L; ++n) D(n, q) = mode == 2 ? F_SUM[n - 1] * rh * 0.5 : F_SUM[n - 1] * rh / 24;
            }
    }

    // A shooting variable reaches only the rows of its own segment: from the
    // row after its cut up to the next cut (or the last row), for its own
    // value of the second variable. The perturbations of the other cuts that
    // were made with it show elsewhere. The rows are those of the measured
    // values.
    for (int c = 1; c <= nc; ++c)
        for (int k = 1; k <= nshoot; ++k) {
            const int first = shooting_row(k) + 1, last = shooting_row(k + 1);
            for (int l = 1; l <= nm; ++l) {
                const int q = npar + shooting_variable(c, k, l);
                int n = 0;
                for (int c2 = 1; c2 <= nc; ++c2)
                    for (int t = 1; t <= S.NTIME; ++t)
                        for (int l2 = 1; l2 <= nm; ++l2) {
                            if (!measured(l2, t, c2)) continue;
                            ++n;
                            if (c2 != c || t < first || t > last) D(n, q) = 0;
                        }
            }
        }
}

int shooting_statistics_jacobian(int n, Mat<double> J, double* work)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const int npar = S.NPAR, nm = S.NMEAS;
    auto DFR = dfr_matrix();
    auto DGC = dgc_matrix();
    const Mat<double> ds(work, std::max(S.NSHC, 1), n);
    int residual[MAXRES];
    cut_residuals(residual);
    // Cut by cut: the state arriving at cut k is the model value of its row,
    // which depends on the parameters and on the states of cut k - 1. A row
    // of DFR divided by its weight is the derivative of the model value; a
    // value left out has its derivatives in the cut's row of DGC.
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= nm; ++l) {
                const int q = shooting_variable(c, k, l);
                const int p = residual[q - 1];
                const double w = M.W[IA(l, shooting_row(k), c) - 1];
                auto derivative = [&](int j) { return p > 0 ? DFR(p, j) : DGC(q, j); };
                const int o = ((c - 1) * S.NSHOOT + k - 2) * nm;
                for (int j = 1; j <= n; ++j) {
                    double v = derivative(j);
                    if (k >= 2)
                        for (int i = 1; i <= nm; ++i) v += derivative(npar + o + i) * ds(o + i, j);
                    ds(q, j) = p > 0 ? v / w : v;
                }
            }
    for (int r = 1; r <= M.NOBS; ++r)
        for (int j = 1; j <= n; ++j) {
            double v = DFR(r, j);
            for (int q = 1; q <= S.NSHC; ++q) v += DFR(r, npar + q) * ds(q, j);
            J(r, j) = v;
        }
    return M.NOBS;
}

} // namespace tarvona
