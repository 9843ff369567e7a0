#include "velmor/design.hpp"

#include "fitting/design_end.hpp"
#include "fitting/design_steps.hpp"
#include "fitting/estimation_steps.hpp"
#include "fitting/history_lines.hpp"
#include "fitting/work_arrays.hpp"
#include "mol/integration.hpp"
#include "mol/parameter_gradients.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"
#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarvona::velmor {

namespace {

void history(std::string_view line) { write_record(HISTORY_UNIT, line); }

// An increment chosen once is kept while the change of the values it
// makes stays within this factor of the window it was chosen for.
constexpr double KEPT_WINDOW = 10;

// The design's criterion state between the solver's requests.
struct Criterion {
    int n = 0, L = 0, m = 0, ND = 0, npar = 0;
    bool weights = false;            // method code 7
    double c = 1;                    // scaling 1: 1/|T| of the first evaluation
    bool scale_fixed = false;
    double F = 0;
    InformationInverse information; // its trace T, rank and the parameter it misses
    // The information matrix at the start is singular: the search then goes
    // by the pseudo-inverse, and the result says which parameter it misses.
    bool singular_start = false;
    int evaluations = 0;
    double step = 0;        // the design step s
    double noise = 0;       // relative accuracy of the model values, measured
    DesignIncrements increments; // of the parameters
    // The increments of the design parameters in the last gradient.
    std::vector<double> slope_increments;
    double starts[MAXPAR] = {};  // the parameters at the start
    double *r0 = nullptr, *rk = nullptr, *rjk = nullptr;
    double *J = nullptr, *RJ = nullptr, *D = nullptr; // L x n each
    double *A = nullptr, *B = nullptr, *work = nullptr, *dA = nullptr, *BdA = nullptr;
    double *S = nullptr, *G2 = nullptr;
    double* xlast = nullptr; // the design variables of the last evaluation (ND)
};

// The increment of parameter j (1-based) at x, within its bounds.
double increment(const Criterion& c, int j, double x) { return c.increments.at(j - 1, x); }

// The weighted model values at X into v, with method 7 each times its
// weight: the residuals of MODFUN without the measured values, whose digits
// the differences need not lose.
void values(const Criterion& c, double* X, double* v)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    MODFUN(S.NPAR, S.NOBS, X, v);
    int i = 0;
    for (int t = 1; t <= S.NTIME; ++t)
        for (int m = 1; m <= S.NMEA; ++m) {
            const double w = M.W(m, t);
            if (w > 0 && i < c.L) v[i++] = MODEL_VALUES.FITVAL(m, t) * w;
        }
    if (c.weights)
        for (i = 0; i < c.L; ++i) v[i] *= X[c.npar + i];
}

DesignValues values_of(const Criterion& c)
{
    return [&c](double* X, double* v) { values(c, X, v); };
}

// Parameter j's increment h, with the values v at X + h e_j, tried out on
// the values at X (r0) where the change it makes misses the window widened
// by KEPT_WINDOW (DesignIncrements::refit).
bool refit(Criterion& c, double* X, int j, double& h, const double* v, double* scratch)
{
    return c.increments.refit(values_of(c), X, j - 1, h, v, c.r0, c.L, KEPT_WINDOW, scratch);
}

double scaled(const Criterion& c, double T) { return scaled_criterion(T, SOLVER_OPTIONS.design_scaling, c.n, c.c); }

double scaled_derivative(const Criterion& c, double dT)
{
    switch (SOLVER_OPTIONS.design_scaling) {
    case 0: return dT / c.n;
    case 1: return c.c * dT;
    case 2: return 0.5 * dT / std::sqrt(c.information.T + 1);
    default: return dT / (c.information.T + 1);
    }
}

// The criterion at X: r0, J, the kept rj, A = J'J, B = A+, T and F; the
// constraints into G. False after a failure of DGELSS (IFAIL set).
bool evaluate(Criterion& c, double* X, double* FVAL, double* G, int& IFAIL)
{
    const auto& S = PROBLEM_SIZES;
    const int n = c.n, L = c.L;
    c.r0 = FVAL;
    values(c, X, c.r0);
    if (c.m > 0) RESFUN(S.NPAR, c.m, c.m + 1, X, G + (c.weights ? 1 : 0));
    const Mat<double> J(c.J, L, n), RJ(c.RJ, L, n);
    for (int j = 1; j <= n; ++j) {
        const double x = X[j - 1];
        double h = increment(c, j, x);
        X[j - 1] = x + h;
        values(c, X, c.rk);
        X[j - 1] = x; // exactly as it was
        if (refit(c, X, j, h, c.rk, c.rjk)) {
            X[j - 1] = x + h;
            values(c, X, c.rk);
            X[j - 1] = x;
        }
        for (int i = 1; i <= L; ++i) {
            RJ(i, j) = c.rk[i - 1];
            J(i, j) = (c.rk[i - 1] - c.r0[i - 1]) / h;
        }
    }
    std::copy(X + n, X + n + c.ND, c.xlast);
    if (!information_pseudo_inverse(c.J, L, n, c.A, c.B, c.S, c.work, SOLVER_OPTIONS.output_control >= 1,
                                    c.information, IFAIL))
        return false;
    const double T = c.information.T;
    if (SOLVER_OPTIONS.design_scaling == 1 && !c.scale_fixed) {
        c.c = criterion_scale(T);
        c.scale_fixed = true;
    }
    c.F = scaled(c, T);
    return true;
}

// The criterion at X with the increments of the model parameters halved,
// from the values r0 at X, in scratch: the state of X stays as it is. Its
// difference from the criterion measures what the criterion's values
// resolve at the design step. No number where the values cannot be
// evaluated.
double criterion_with_half_increments(Criterion& c, double* X)
{
    const int n = c.n, L = c.L;
    const Mat<double> Jh(c.D, L, n);
    const std::vector<double> held(X, X + n);
    ConsoleHold console;
    const bool evaluated = guarded_evaluation([&] {
        for (int j = 1; j <= n; ++j) {
            const double x = held[static_cast<std::size_t>(j - 1)], h = 0.5 * increment(c, j, x);
            X[j - 1] = x + h;
            values(c, X, c.rk);
            X[j - 1] = x;
            for (int i = 1; i <= L; ++i) Jh(i, j) = (c.rk[i - 1] - c.r0[i - 1]) / h;
        }
    });
    std::copy(held.begin(), held.end(), X);
    if (!evaluated) {
        console.discard();
        return std::numeric_limits<double>::quiet_NaN();
    }
    InformationInverse inverse;
    int code = 0;
    if (!information_pseudo_inverse(c.D, L, n, c.dA, c.BdA, c.S, c.work, false, inverse, code))
        return std::numeric_limits<double>::quiet_NaN();
    return scaled(c, inverse.T);
}

// What a function evaluation leaves for the gradient step and the
// no-improvement test (the values r0, J, the kept rj, B, the constraint
// values, the point and F; T with the rank is the criterion's
// `information`) and the model parameters, which an evaluation given up
// inside an increment leaves moved.
std::array<StateSection, 8> evaluation_state(Criterion& c, double* X, double* FVAL, double* G, int M)
{
    const std::size_t nL = static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.L);
    return {{{FVAL, static_cast<std::size_t>(c.L)},
             {c.J, nL},
             {c.RJ, nL},
             {c.B, static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.n)},
             {G, static_cast<std::size_t>(M)},
             {X, static_cast<std::size_t>(c.n)},
             {c.xlast, static_cast<std::size_t>(c.ND)},
             {&c.F, 1}}};
}

// The criterion at a trial point of KRONAP (see trial_point): where the
// model cannot be evaluated (also by a failure that the point's values
// cause, or an information matrix that is singular from a regular start),
// the state of the last point stays as it was and KRONAP shortens its step.
// A failure of the pseudo-inverse still ends the design.
Trial trial_criterion(Criterion& c, double* X, double* FVAL, double* G, int M, int& IFAIL, TrialStateCopy& copy)
{
    const auto state = evaluation_state(c, X, FVAL, G, M);
    const int row0 = c.weights ? 1 : 0; // the weight condition is no model value
    const InformationInverse information = c.information;
    return trial_point([&] { copy.save(state); },
                       [&] {
                           if (!evaluate(c, X, FVAL, G, IFAIL)) return false;
                           require_regular_information(c.information, c.n, c.singular_start);
                           require_finite(FVAL, c.L, "residual");
                           require_finite(G + row0, M - row0, "constraint");
                           require_finite(&c.F, 1, "criterion");
                           return true;
                       },
                       [&] {
                           copy.restore(state);
                           c.information = information;
                       });
}

// The criterion's slope along a design parameter moved by hk, its values
// there in rk (X as moved), by mixed second differences of the model
// values with the increments of the model parameters times `share` (those
// J was taken with), scaled.
double design_parameter_slope(Criterion& c, double* X, double hk, double share = 1)
{
    const int n = c.n, L = c.L;
    const Mat<double> J(c.J, L, n), RJ(c.RJ, L, n), D(c.D, L, n);
    const Mat<double> B(c.B, n, n), dA(c.dA, n, n), BdA(c.BdA, n, n);
    for (int j = 1; j <= n; ++j) {
        const double xj = X[j - 1], hj = share * increment(c, j, xj);
        X[j - 1] = xj + hj;
        values(c, X, c.rjk);
        X[j - 1] = xj;
        // Summed in pairs: where an increment changes no residual, the
        // difference is exactly 0 (in the order a + b - c - d a rounding
        // of a + b could remain).
        for (int i = 1; i <= L; ++i)
            D(i, j) = ((c.rjk[i - 1] + c.r0[i - 1]) - (c.rk[i - 1] + RJ(i, j))) / (hj * hk);
    }
    // dA = D'J + J'D; dT = -trace(B dA B).
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += D(i, p) * J(i, q) + J(i, p) * D(i, q);
            dA(p, q) = s;
        }
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) {
            double s = 0;
            for (int r = 1; r <= n; ++r) s += B(p, r) * dA(r, q);
            BdA(p, q) = s;
        }
    double dT = 0;
    for (int p = 1; p <= n; ++p)
        for (int r = 1; r <= n; ++r) dT -= BdA(p, r) * B(r, p);
    return scaled_derivative(c, dT);
}

// The criterion's gradient with respect to the design variables, and the
// constraint gradients in the columns of the design parameters.
void gradient(Criterion& c, double* X, const double* G, double* GRADF, double* JACG, int MDIM)
{
    const auto& S = PROBLEM_SIZES;
    const int n = c.n, L = c.L;
    const Mat<double> J(c.J, L, n), B(c.B, n, n);
    const Mat<double> JG(JACG, MDIM, c.ND + 1);
    const int row0 = c.weights ? 1 : 0;
    c.slope_increments.resize(static_cast<std::size_t>(c.npar - n));
    for (int k = 1; k <= c.npar - n; ++k) {
        double& x = X[n + k - 1];
        const double xk = x;
        double hk = increment(c, n + k, xk);
        x = xk + hk;
        values(c, X, c.rk);
        x = xk;
        if (refit(c, X, n + k, hk, c.rk, c.rjk)) {
            x = xk + hk;
            values(c, X, c.rk);
        }
        x = xk + hk;
        if (c.m > 0) {
            RESFUN(S.NPAR, c.m, c.m + 1, X, c.G2);
            for (int j = 1; j <= c.m; ++j) JG(row0 + j, k) = (c.G2[j - 1] - G[row0 + j - 1]) / hk;
        }
        GRADF[k - 1] = design_parameter_slope(c, X, hk);
        x = xk;
        c.slope_increments[static_cast<std::size_t>(k - 1)] = hk;
    }
    if (!c.weights) return;
    for (int i = 1; i <= L; ++i) {
        const double w = X[c.npar + i - 1];
        double dT = 0;
        if (w >= NUMERIC_CONSTANTS.EPS) {
            double s = 0;
            for (int j = 1; j <= n; ++j) {
                double jb = 0;
                for (int p = 1; p <= n; ++p) jb += J(i, p) * B(p, j);
                s += jb * jb;
            }
            dT = -(2 / w) * s;
        }
        GRADF[c.npar - n + i - 1] = scaled_derivative(c, dT);
    }
}

// The criterion's slopes along the design parameters at X as gradient()
// takes them, but with every increment halved (of the model parameters in
// J too), into g: their difference from the gradient measures the
// truncation of all its forward differences. The state of X stays as it
// is; false where the values cannot be evaluated.
bool slopes_with_half_increments(Criterion& c, double* X, double* g)
{
    const int n = c.n, nd = c.npar - c.n, L = c.L;
    if (static_cast<int>(c.slope_increments.size()) != nd) return false;
    const std::size_t nl = static_cast<std::size_t>(n) * L, nn = static_cast<std::size_t>(n) * n;
    // The sections it takes over, put back behind it; an evaluation given
    // up inside a difference leaves a parameter moved.
    const std::vector<double> held(X, X + c.npar), J0(c.J, c.J + nl), RJ0(c.RJ, c.RJ + nl), A0(c.A, c.A + nn),
        B0(c.B, c.B + nn);
    const InformationInverse information = c.information;
    const Mat<double> J(c.J, L, n), RJ(c.RJ, L, n);
    int code = 0;
    ConsoleHold console;
    bool evaluated = guarded_evaluation([&] {
        for (int j = 1; j <= n; ++j) {
            const double x = held[static_cast<std::size_t>(j - 1)], h = 0.5 * increment(c, j, x);
            X[j - 1] = x + h;
            values(c, X, &RJ(1, j));
            X[j - 1] = x;
            for (int i = 1; i <= L; ++i) J(i, j) = (RJ(i, j) - c.r0[i - 1]) / h;
        }
    });
    evaluated = evaluated && information_pseudo_inverse(c.J, L, n, c.A, c.B, c.S, c.work, false, c.information, code);
    if (evaluated)
        evaluated = guarded_evaluation([&] {
            for (int k = 1; k <= nd; ++k) {
                const double hk = 0.5 * c.slope_increments[static_cast<std::size_t>(k - 1)];
                double& x = X[n + k - 1];
                x = held[static_cast<std::size_t>(n + k - 1)] + hk;
                values(c, X, c.rk);
                g[k - 1] = design_parameter_slope(c, X, hk, 0.5);
                x = held[static_cast<std::size_t>(n + k - 1)];
            }
        });
    std::copy(held.begin(), held.end(), X);
    std::copy(J0.begin(), J0.end(), c.J);
    std::copy(RJ0.begin(), RJ0.end(), c.RJ);
    std::copy(A0.begin(), A0.end(), c.A);
    std::copy(B0.begin(), B0.end(), c.B);
    c.information = information;
    if (!evaluated) console.discard();
    return evaluated;
}

void results(const Criterion& c, const double* X)
{
    if (SOLVER_OPTIONS.output_control <= 0) return;
    history_section("EXPERIMENTAL DESIGN RESULTS");
    history_value("Norm:  RES(X) =", c.F);
    history_vector("Model parameters:          XM =", X, c.n);
    if (c.n < c.npar) history_vector("Design parameters:         XD =", X + c.n, c.npar - c.n);
    if (c.weights) {
        double wmax = 0;
        for (int i = 0; i < c.L; ++i) wmax = std::max(wmax, X[c.npar + i]);
        std::vector<double> w(static_cast<std::size_t>(c.L));
        for (int i = 0; i < c.L; ++i) w[static_cast<std::size_t>(i)] = wmax > 0 ? X[c.npar + i] / wmax : 0;
        history_vector("Weights:                    W =", w.data(), c.L);
    }
}

// The design's arrays in WA behind its scratch: GRADF, JACG, U, HESS and D
// of KRONAP, then KRONAP's work section from position P (1-based).
struct DesignArrays {
    double *GRADF = nullptr, *JACG = nullptr, *U = nullptr, *HESS = nullptr, *D = nullptr;
    long long P = 0, MDIM = 0, NDIM = 0;
};

// Lays out the work array for the criterion c; false when it has no room
// for KRONAP's work section.
bool lay_out(Criterion& c, double* WA, long long LWA, DesignArrays& a)
{
    const int n = c.n, L = c.L, m = c.m, ND = c.ND;
    const long long nL = static_cast<long long>(n) * L, n2 = static_cast<long long>(n) * n;
    a.MDIM = m + 1;
    a.NDIM = ND + 1;
    a.P = 3 * nL + 9 * n2 + 2 * n + 3LL * L + 2LL * m + 4LL * ND + 8 + a.MDIM * a.NDIM + a.NDIM * a.NDIM;
    if (LWA - a.P < 1) return false;
    WorkSections w(WA);
    c.rk = w.take(L);
    c.rjk = w.take(L);
    w.take(L);
    c.J = w.take(nL);
    c.RJ = w.take(nL);
    c.D = w.take(nL);
    c.A = w.take(n2);
    c.B = w.take(n2);
    c.work = w.take(5 * n2);
    c.dA = w.take(n2);
    c.BdA = w.take(n2);
    c.S = w.take(2LL * n);
    c.G2 = w.take(m + 1LL);
    a.GRADF = w.take(a.NDIM);
    a.JACG = w.take(a.MDIM * a.NDIM);
    a.U = w.take(m + 2LL * ND + 4);
    a.HESS = w.take(a.NDIM * a.NDIM);
    a.D = w.take(a.NDIM);
    for (long long k = 0; k < a.MDIM * a.NDIM; ++k) a.JACG[k] = 0;
    return true;
}

// The method label, the banner, the start values of the parameters and,
// with weights, their bounds and start values.
void start_design(Criterion& c, double* X, double* XL, double* XU)
{
    for (int j = 0; j < c.npar; ++j) c.starts[j] = X[j];
    std::string label = "(KRONAL) ......";
    label.resize(20, ' ');
    ESTIMATION.METHOD_LABEL = label;
    if (SOLVER_OPTIONS.output_control > 0) {
        if (c.weights) history_long_banner("START OF EXPERIMENTAL DESIGN (WITH WEIGHT OPTIMIZATION)", 3, 68);
        else history_long_banner("START OF EXPERIMENTAL DESIGN", 4, 68);
    }
    if (c.weights)
        for (int i = 0; i < c.L; ++i) {
            XL[c.npar + i] = 0.001 / c.L;
            XU[c.npar + i] = 1;
            X[c.npar + i] = 1.0 / c.L;
        }
}

// The accuracy of the values, the design step and the increments of the
// parameters, from the values at the start (r0). The integration's values
// are measured along the parameters, at the scale of the step that the
// relative tolerance would give (the accuracy taken where they cannot be).
void choose_steps(Criterion& c, double* X, const double* XL, const double* XU)
{
    const auto& O = SOLVER_OPTIONS;
    const auto& N = NUMERIC_CONSTANTS;
    const DesignValues v = values_of(c);
    const double measured =
        measured_value_noise(v, X, 0, c.npar - 1, std::cbrt(N.EPSFUN), c.r0, c.L, N.EPS, XL, XU);
    c.noise = measured > 0 ? measured : N.EPSFUN;
    c.step = O.tol3 != 0 ? O.tol3 : std::cbrt(c.noise);
    ESTIMATION.design_step = c.step;
    warn_design_step(c.step, O.tol3, c.noise);
    c.increments.step = c.step;
    c.increments.window = increment_window(c.step, c.noise);
    c.increments.lower = XL;
    c.increments.upper = XU;
    c.increments.start(v, X, c.npar, c.r0, c.L, c.rk);
}

// The largest violation among the M constraints in G, the first ME of
// them equalities.
double largest_violation(const double* G, int M, int ME)
{
    double v = 0;
    for (int j = 1; j <= M; ++j) v = std::max(v, j <= ME ? std::fabs(G[j - 1]) : -G[j - 1]);
    return v;
}

// The no-improvement test after a gradient step: an iteration that is
// feasible and lowers the criterion F by less than the fraction ACC counts,
// any other starts the count again. True, with the history lines, when the
// count passes 5. FOLD becomes F.
bool no_improvement(const Criterion& c, const double* G, int M, int ME, double& FOLD, int& count)
{
    const double v = largest_violation(G, M, ME);
    const double ACC = SOLVER_OPTIONS.tol1;
    const bool none = v < std::sqrt(ACC) && ((FOLD >= ACC && c.F / FOLD > 1 - ACC) || (FOLD < ACC && c.F < ACC));
    count = none ? count + 1 : 0;
    if (count > 5) {
        if (SOLVER_OPTIONS.output_control >= 1) {
            history("");
            history("");
            history("     *** ERROR 99: More than 5 iterations without improvement of");
            history("                  objective function subject to given accuracy!");
        }
        return true;
    }
    FOLD = c.F;
    return false;
}

// Whether the design parameters are where they started.
bool at_its_start(const Criterion& c, const double* X)
{
    for (int j = c.n; j < c.npar; ++j)
        if (!(X[j] == c.starts[j])) return false;
    return true;
}

// The weight condition of method 7 as the first constraint: the weights
// sum to 1, with its gradient row.
void weight_condition(const Criterion& c, const double* X, double* G, const DesignArrays& a)
{
    double sum = 0;
    for (int i = 0; i < c.L; ++i) sum += X[c.npar + i];
    G[0] = sum - 1;
    const Mat<double> JG(a.JACG, static_cast<int>(a.MDIM), static_cast<int>(a.NDIM));
    for (int k = 1; k <= c.npar - c.n; ++k) JG(1, k) = 0;
    for (int i = 1; i <= c.L; ++i) JG(1, c.npar - c.n + i) = 1;
}

// The end of the design at X (fitting/design_end.hpp), with the gradient
// there. Returns the return code.
int end_design(Criterion& c, double* X, const double* XL, const double* XU, double* FVAL, double* G,
               const DesignArrays& a, int M, int ME, int code, double F_start, bool feasible_start,
               double accuracy_start)
{
    DesignOutcome o;
    o.code = code;
    o.scaling = SOLVER_OPTIONS.design_scaling;
    if (c.information.rank < c.n) {
        o.undetermined = c.information.undetermined;
        o.undetermined_name = PARAMETER_TABLE.names[o.undetermined - 1];
    }
    // A design parameter's size is the scale of its increment; a weight's
    // its magnitude.
    std::vector<double> sizes(static_cast<std::size_t>(c.ND));
    for (int k = 1; k <= c.ND; ++k)
        sizes[static_cast<std::size_t>(k - 1)] =
            k <= c.npar - c.n ? c.increments.size(c.n + k - 1, X[c.n + k - 1]) : std::fabs(X[c.n + k - 1]);
    DesignEnd& end = o.end;
    end.N = c.ND;
    end.parameters = c.npar - c.n;
    end.x = X + c.n;
    end.xl = XL + c.n;
    end.xu = XU + c.n;
    end.gradient = a.GRADF;
    end.sizes = sizes.data();
    end.F = c.F;
    end.constraints = {M, ME, G, a.JACG, static_cast<int>(a.MDIM)};
    end.ACC = SOLVER_OPTIONS.tol1;
    // The noise of the values grows in the criterion with the condition of
    // J, and more where it lies in values that are small but carry the
    // information: each value's noise measured over the increments the
    // differences take, carried into the criterion.
    const double noise = c.noise * c.information.condition;
    std::vector<double> moves(static_cast<std::size_t>(c.npar));
    for (int j = 1; j <= c.npar; ++j) moves[static_cast<std::size_t>(j - 1)] = increment(c, j, X[j - 1]);
    const DesignNoise measured =
        measured_design_noise(values_of(c), X, c.n, c.npar, moves.data(), sizes.data(), c.r0, c.L, c.J, c.B,
                              scaled_derivative(c, 1), c.F, XL, XU);
    end.gradient_accuracy = std::max(mixed_difference_accuracy(noise, c.step), c.step + measured.gradient);
    o.criterion_noise = std::max(noise / c.step, measured.criterion);
    o.accuracy_start = accuracy_start;
    o.accuracy_end = measured_criterion_accuracy(c.F, criterion_with_half_increments(c, X));
    o.step = c.step;
    o.value_accuracy = c.noise;
    o.F_start = F_start;
    o.feasible_start = feasible_start;
    o.at_start = at_its_start(c, X);
    o.first_parameter = c.n + 1;
    o.names = PARAMETER_TABLE.names;
    // The probes of the end evaluate the criterion elsewhere, within the
    // constraints as the end meets them; the state of X (and the increments
    // as they were) is evaluated anew behind them.
    const double allowed = std::max(largest_violation(G, M, ME), std::sqrt(SOLVER_OPTIONS.tol1));
    const DesignIncrements increments = c.increments;
    bool probed = false;
    int ignored = 0;
    o.variables = X + c.n;
    o.criterion = [&](double& F) {
        probed = true;
        ConsoleHold console;
        bool evaluated = false;
        if (guarded_evaluation([&] { evaluated = evaluate(c, X, FVAL, G, ignored); }) && evaluated) {
            if (c.weights) weight_condition(c, X, G, a);
            if ((c.singular_start || c.information.rank == c.n) && !(largest_violation(G, M, ME) > allowed)) {
                F = c.F;
                return true;
            }
        }
        console.discard();
        return false;
    };
    o.half_step_slopes = [&](double* g) {
        probed = true;
        return slopes_with_half_increments(c, X, g);
    };
    const int returned = end_of_design(o);
    if (probed || measured.evaluated) {
        c.increments = increments;
        if (evaluate(c, X, FVAL, G, ignored) && c.weights) weight_condition(c, X, G, a);
    }
    return returned;
}

} // namespace

bool experimental_design(double* X, double* XL, double* XU, double* F, double* FVAL, int& IFAIL, double* WA,
                         long long LWA, int* IW, int LIW, bool* LW, int LLW)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    Criterion c;
    c.n = S.NDES;
    c.L = S.NOBS;
    c.m = S.NRES;
    c.npar = S.NPAR;
    c.weights = O.method == 7;
    c.ND = c.npar - c.n + (c.weights ? c.L : 0);
    start_design(c, X, XL, XU);
    if (c.ND < 1) {
        IFAIL = 1999;
        history(" *** ERROR: Number of design parameters not positive!");
        return false;
    }
    S.residual_table = -1;
    DesignArrays a;
    if (!lay_out(c, WA, LWA, a)) {
        IFAIL = 5000;
        return false;
    }

    const int n = c.n, ND = c.ND;
    const int M = c.weights ? c.m + 1 : c.m;
    const int ME = c.weights ? S.NEQ + 1 : S.NEQ;
    double* G = F;
    IFAIL = 0;
    // A failure of the pseudo-inverse ends the design without results.
    auto failed = [&] {
        failed_design_warning(IFAIL);
        return false;
    };
    std::vector<double> xlast(static_cast<std::size_t>(ND));
    c.xlast = xlast.data();
    c.r0 = FVAL;
    values(c, X, c.r0);
    choose_steps(c, X, XL, XU);
    if (!evaluate(c, X, FVAL, G, IFAIL)) return failed();
    c.singular_start = c.information.rank < n;
    double FOLD = c.F, Fobj = 0;
    const double F_start = c.F;
    if (c.weights) weight_condition(c, X, G, a);
    const bool feasible_start = largest_violation(G, M, ME) < std::sqrt(O.tol1);
    int iterations = 0, stalls = 0;
    double accuracy_start = 0;
    TrialStateCopy copy;
    bool gradient_step = true, at_start = true;
    for (;;) {
        if (gradient_step) {
            gradient(c, X, G, a.GRADF, a.JACG, static_cast<int>(a.MDIM));
            write_record(console_unit, Record().x(1).i(iterations, 5).x(4).e(c.F / c.c, 14, 8));
            if (!at_start && no_improvement(c, G, M, ME, FOLD, stalls)) {
                IFAIL = 99;
                break;
            }
            // A design without iterations shows its criterion at the start,
            // as a simulation shows its residual; there is nothing to judge.
            if (O.opt_param1 == 0) {
                if (c.information.rank < n)
                    IFAIL = undetermined_parameter_warning(c.information.undetermined,
                                                           PARAMETER_TABLE.names[c.information.undetermined - 1]);
                results(c, X);
                write_record(console_unit, Record().x(1).e(c.F, 14, 8));
                return false;
            }
            if (at_start) accuracy_start = measured_criterion_accuracy(c.F, criterion_with_half_increments(c, X));
            at_start = false;
        }
        if (c.weights) weight_condition(c, X, G, a);
        Fobj = c.F;
        KRONAP(1, M, ME, static_cast<int>(a.MDIM), ND, static_cast<int>(a.NDIM), M + 2 * ND + 2, X + n, &Fobj, G,
               a.GRADF, a.JACG, a.U, XL + n, XU + n, a.HESS, a.D, O.tol1, 1e-12, 0.0, 20, O.opt_param1, 20, 0.1,
               O.output_control, 7, HISTORY_UNIT, IFAIL, WA + (a.P - 1),
               static_cast<int>(std::min<long long>(LWA - a.P, 2147483647LL)), IW + n, LIW - n, LW, LLW, true, ZELQ);
        if (IFAIL == -1) {
            ++c.evaluations;
            ++S.NFUNC;
            const Trial trial = trial_criterion(c, X, FVAL, G, M, IFAIL, copy);
            if (trial == Trial::failed) return failed();
            if (trial == Trial::not_evaluable) IFAIL = -10;
            gradient_step = false;
        } else if (IFAIL == -2) {
            ++iterations;
            ++S.NGRAD;
            gradient_step = true;
        } else if (IFAIL == 5) {
            IFAIL = 5000;
            return false;
        } else if (IFAIL < 0) {
            gradient_step = false; // the solver asks to be called again
        } else {
            break;
        }
    }
    // The end is judged by the gradient at the design's last point.
    bool here = gradient_step;
    for (int k = 0; k < ND && here; ++k) here = X[n + k] == c.xlast[k];
    if (!here) {
        const int code = IFAIL;
        if (!evaluate(c, X, FVAL, G, IFAIL)) return failed();
        if (c.weights) weight_condition(c, X, G, a);
        gradient(c, X, G, a.GRADF, a.JACG, static_cast<int>(a.MDIM));
        IFAIL = code;
    }
    IFAIL = end_design(c, X, XL, XU, FVAL, G, a, M, ME, IFAIL, F_start, feasible_start, accuracy_start);
    results(c, X);
    return true;
}

} // namespace tarvona::velmor
