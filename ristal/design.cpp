#include "ristal/design.hpp"

#include "fitting/design_end.hpp"
#include "fitting/design_steps.hpp"
#include "fitting/estimation_steps.hpp"
#include "fitting/work_arrays.hpp"
#include "ristal/estimation.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"
#include "solvers/solvers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarvona {

DesignState DESIGN_STATE;

namespace {

constexpr int CODE_NO_IMPROVEMENT = 99;
constexpr int CODE_NO_DESIGN = 1999;
constexpr int CODE_WORK_SPACE = 5000;
constexpr int MAX_STALLS = 5;          // iterations without improvement tolerated

// Controls of KRONAP in the design.
constexpr double ACCQP = 1e-12;
constexpr int MAXFUN = 30, MAXNM = 30, MODE = 7;
constexpr double RHOB = 1000;

// The design's sections of the real work array, in order.
struct Sections {
    double *J, *RJ, *DM;   // Jacobian, residuals of the perturbed points, mixed differences (L x n)
    double *A, *B, *SV, *WK; // information matrix, its pseudo-inverse, singular values, DGELSS work
    double *dA, *B2;       // derivative of A, B squared (n x n)
    double *H;             // increments of the model parameters
    double *r0, *rk, *rjk; // residuals at X, at X + hk, at X + hk + hj
    double *Gp;            // constraint values at X + hk
    double *GRADF, *D, *U, *JACG, *HESS; // KRONAP's arrays
    double *xlast;         // design variables of the last function evaluation
    double *rest;          // KRONAP's own work section
    long long used = 0;
};

long long layout_length(int n, int L, int m, int ND)
{
    const long long nn = static_cast<long long>(n) * n, nl = static_cast<long long>(n) * L;
    const long long nd1 = ND + 1;
    return 3 * nl + 9 * nn + 2 * n + 3LL * L + (m + 1) + 2 * nd1 + (m + 2LL * ND + 3) + (m + 1) * nd1 + nd1 * nd1 +
           ND;
}

Sections lay_out(double* WA, int n, int L, int m, int ND)
{
    Sections s;
    WorkSections w(WA);
    const long long nn = static_cast<long long>(n) * n, nl = static_cast<long long>(n) * L;
    s.J = w.take(nl);
    s.RJ = w.take(nl);
    s.DM = w.take(nl);
    s.A = w.take(nn);
    s.B = w.take(nn);
    s.SV = w.take(n);
    s.WK = w.take(5 * nn);
    s.dA = w.take(nn);
    s.B2 = w.take(nn);
    s.H = w.take(n);
    s.r0 = w.take(L);
    s.rk = w.take(L);
    s.rjk = w.take(L);
    s.Gp = w.take(m + 1);
    s.GRADF = w.take(ND + 1);
    s.D = w.take(ND + 1);
    s.U = w.take(m + 2LL * ND + 3);
    s.JACG = w.take(static_cast<long long>(m + 1) * (ND + 1));
    s.HESS = w.take(static_cast<long long>(ND + 1) * (ND + 1));
    s.xlast = w.take(ND);
    s.used = w.used();
    s.rest = w.rest();
    return s;
}

// An increment chosen once is kept while the change of the values it
// makes stays within this factor of the window it was chosen for.
constexpr double KEPT_WINDOW = 10;

struct Design {
    int code = 6;     // method code 6 or 7
    int n = 0;        // model parameters x1..xn
    int npar = 0;     // all parameters
    int L = 0, m = 0; // observations, constraints
    int ND = 0;       // design variables (with code 7 the weights too)
    int option = 0;   // scaling of the criterion
    int wrow = 0;     // 1 when the weight condition is the first constraint
    double step = 0;  // design step s
    double noise = 0; // relative accuracy of the model values, measured
    DesignIncrements increments; // of the parameters
    // The increments of the design parameters in the last gradient.
    std::vector<double> slope_increments;
    double starts[MAXPAR] = {}; // the parameters at the start
    double* X = nullptr;
    double* G = nullptr; // the constraints handed to KRONAP
    Sections w;
    // The information matrix at the start is singular: the search then goes
    // by the pseudo-inverse, and the result says which parameter it misses.
    bool singular_start = false;

    // The increment of parameter j (1-based) at x, within its bounds.
    double increment(int j, double x) const { return increments.at(j - 1, x); }

    // The weighted model values at X (the design's variables), with code 7
    // each times its weight: the residuals of MODFUN without the measured
    // values, whose digits the differences need not lose.
    void values(double* at, double* v) const
    {
        const auto& S = PROBLEM_SIZES;
        const auto& M = MEASUREMENT_TABLE;
        MODFUN(S.NTOT, L, at, v);
        int i = 0;
        for (int k = 1; k <= std::max(S.NCONC, 1); ++k)
            for (int t = 1; t <= S.NTIME; ++t)
                for (int l = 1; l <= S.NMEAS; ++l) {
                    const int p = IA(l, t, k) - 1;
                    if (M.W[p] > 0 && i < L) v[i++] = MODEL_VALUES.FIT[p] * M.W[p];
                }
        if (code == 7)
            for (i = 0; i < L; ++i) v[i] *= at[npar + i];
    }

    DesignValues values_of() const
    {
        return [this](double* at, double* v) { values(at, v); };
    }

    // Parameter j's increment h, with the values v at X + h e_j, tried out
    // on the values at X (r0) where the change it makes misses the window
    // widened by KEPT_WINDOW (DesignIncrements::refit).
    bool refit(int j, double& h, const double* v, double* scratch)
    {
        return increments.refit(values_of(), X, j - 1, h, v, w.r0, L, KEPT_WINDOW, scratch);
    }
};

// r0, J and the criterion at X. Returns false with IRET set when the
// pseudo-inverse fails.
bool evaluate_criterion(Design& d, int& IRET)
{
    auto& st = DESIGN_STATE;
    const int n = d.n, L = d.L;
    Mat<double> J(d.w.J, L, n), RJ(d.w.RJ, L, n);
    auto r0 = vec(d.w.r0, L);
    auto H = vec(d.w.H, n);
    d.values(d.X, d.w.r0);
    if (d.m > 0) {
        const auto& S = PROBLEM_SIZES;
        RESFUN(S.NTOT, S.MTOT, d.m + 1, d.X, d.G + d.wrow);
    }
    if (d.code == 7) {
        double sum = 0;
        for (int i = 0; i < L; ++i) sum += d.X[d.npar + i];
        d.G[0] = sum - 1;
    }
    for (int j = 1; j <= n; ++j) {
        const double xj = d.X[j - 1];
        H(j) = d.increment(j, xj);
        d.X[j - 1] = xj + H(j);
        d.values(d.X, &RJ(1, j));
        d.X[j - 1] = xj;
        if (d.refit(j, H(j), &RJ(1, j), d.w.rk)) {
            d.X[j - 1] = xj + H(j);
            d.values(d.X, &RJ(1, j));
            d.X[j - 1] = xj;
        }
        for (int i = 1; i <= L; ++i) J(i, j) = (RJ(i, j) - r0(i)) / H(j);
    }
    for (int k = 0; k < d.ND; ++k) d.w.xlast[k] = d.X[d.n + k];

    if (!information_pseudo_inverse(d.w.J, L, n, d.w.A, d.w.B, d.w.SV, d.w.WK, PROBLEM_SIZES.output_control >= 1,
                                    st.information, IRET))
        return false;
    st.F = design_criterion(st.information.T, d.option, d.n);
    return true;
}

// The criterion at X with the increments of the model parameters halved,
// from the values r0 at X, in scratch sections: the state of X stays as it
// is. Its difference from the criterion measures what the criterion's
// values resolve at the design step. No number where the values cannot be
// evaluated.
double criterion_with_half_increments(Design& d)
{
    const int n = d.n, L = d.L;
    Mat<double> Jh(d.w.DM, L, n);
    auto r0 = vec(d.w.r0, L), v = vec(d.w.rk, L);
    auto H = vec(d.w.H, n);
    const std::vector<double> held(d.X, d.X + n);
    ConsoleHold console;
    const bool evaluated = guarded_evaluation([&] {
        for (int j = 1; j <= n; ++j) {
            const double h = 0.5 * H(j);
            d.X[j - 1] = held[static_cast<std::size_t>(j - 1)] + h;
            d.values(d.X, d.w.rk);
            d.X[j - 1] = held[static_cast<std::size_t>(j - 1)];
            for (int i = 1; i <= L; ++i) Jh(i, j) = (v(i) - r0(i)) / h;
        }
    });
    std::copy(held.begin(), held.end(), d.X);
    InformationInverse inverse;
    int code = 0;
    if (!evaluated) {
        console.discard();
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (!information_pseudo_inverse(d.w.DM, L, n, d.w.dA, d.w.B2, d.w.SV, d.w.WK, false, inverse, code))
        return std::numeric_limits<double>::quiet_NaN();
    return scaled_criterion(inverse.T, d.option, n, DESIGN_STATE.scale);
}

// What a function request changes: what it leaves for the gradient request
// that follows (the residuals at X and at the parameter increments, the
// increments, the design variables, the pseudo-inverse, the constraint
// values), the model parameters (an evaluation given up inside a difference
// quotient leaves one moved by its increment) and the run's residuals of the
// last model evaluation; besides these, the criterion's state.
std::array<StateSection, 10> evaluation_state(const Design& d)
{
    const std::size_t nl = static_cast<std::size_t>(d.n) * d.L, nn = static_cast<std::size_t>(d.n) * d.n;
    return {{{d.w.J, nl},
             {d.w.RJ, nl},
             {d.w.r0, static_cast<std::size_t>(d.L)},
             {d.w.H, static_cast<std::size_t>(d.n)},
             {d.w.xlast, static_cast<std::size_t>(d.ND)},
             {d.w.B, nn},
             {d.G, static_cast<std::size_t>(d.m + d.wrow)},
             {d.X, static_cast<std::size_t>(d.n)},
             {RUN_STATE.RESIDUALS, static_cast<std::size_t>(std::min(d.L, LFRES))},
             {&RUN_STATE.SSQ, 1}}};
}

struct EvaluationCopy {
    TrialStateCopy sections;
    DesignState state;
};

// The criterion at a trial point of KRONAP (see trial_point): where the
// model cannot be evaluated, everything the evaluation changed is put back
// as the last point left it, the model parameters too, and KRONAP shortens
// its step. A failure of the pseudo-inverse still ends the design.
Trial trial_criterion(Design& d, int& IRET, EvaluationCopy& copy)
{
    auto& st = DESIGN_STATE;
    const auto state = evaluation_state(d);
    return trial_point(
        [&] {
            copy.sections.save(state);
            copy.state = st;
        },
        [&] {
            if (!evaluate_criterion(d, IRET)) return false;
            require_regular_information(st.information, d.n, d.singular_start);
            require_finite(d.w.r0, d.L, "residual");
            require_finite(d.G, d.m + d.wrow, "constraint");
            require_finite(&st.F, 1, "criterion");
            return true;
        },
        [&] {
            copy.sections.restore(state);
            st = copy.state;
        });
}

bool at_last_evaluation(const Design& d)
{
    for (int k = 0; k < d.ND; ++k)
        if (!(d.X[d.n + k] == d.w.xlast[k])) return false;
    return true;
}

// B2 := B squared, for trace(B dA B) = sum over (a, b) of dA(a, b) * (B^2)(b, a).
void square_pseudo_inverse(Design& d)
{
    const int n = d.n;
    Mat<double> B(d.w.B, n, n), B2(d.w.B2, n, n);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double s = 0;
            for (int c = 1; c <= n; ++c) s += B(a, c) * B(c, b);
            B2(a, b) = s;
        }
}

// The criterion's slope along a design parameter moved by hk, its values
// there in rk (X as moved), by mixed second differences of the model
// values with the increments H of the model parameters; B2 holds B squared.
double design_parameter_slope(Design& d, double hk, double slope)
{
    const int n = d.n, L = d.L;
    Mat<double> J(d.w.J, L, n), RJ(d.w.RJ, L, n), DM(d.w.DM, L, n);
    Mat<double> dA(d.w.dA, n, n), B2(d.w.B2, n, n);
    auto r0 = vec(d.w.r0, L), rk = vec(d.w.rk, L), rjk = vec(d.w.rjk, L);
    auto H = vec(d.w.H, n);
    for (int j = 1; j <= n; ++j) {
        const double xj = d.X[j - 1];
        d.X[j - 1] = xj + H(j);
        d.values(d.X, d.w.rjk);
        d.X[j - 1] = xj;
        for (int i = 1; i <= L; ++i) DM(i, j) = ((rjk(i) + r0(i)) - (rk(i) + RJ(i, j))) / (H(j) * hk);
    }
    double dT = 0;
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += J(i, a) * DM(i, b) + DM(i, a) * J(i, b);
            dA(a, b) = s;
        }
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) dT -= dA(a, b) * B2(b, a);
    return dT * slope;
}

// GRADF and the constraint gradients at the point of the last function
// evaluation, by mixed second differences of the model values.
void evaluate_gradient(Design& d)
{
    const auto& S = PROBLEM_SIZES;
    auto& st = DESIGN_STATE;
    const int n = d.n, L = d.L, nd = d.npar - d.n;
    Mat<double> J(d.w.J, L, n), B(d.w.B, n, n);
    Mat<double> JACG(d.w.JACG, d.m + 1, d.ND + 1);
    auto GRADF = vec(d.w.GRADF, d.ND + 1);
    auto G = vec(d.G, d.m + 1), Gp = vec(d.w.Gp, d.m + 1);
    const double slope = design_criterion_slope(st.information.T, d.option, n);

    square_pseudo_inverse(d);
    d.slope_increments.resize(static_cast<std::size_t>(nd));
    for (int k = 1; k <= nd; ++k) {
        double& x = d.X[n + k - 1];
        const double xk = x;
        double hk = d.increment(n + k, xk);
        x = xk + hk;
        d.values(d.X, d.w.rk);
        x = xk;
        if (d.refit(n + k, hk, d.w.rk, d.w.rjk)) {
            x = xk + hk;
            d.values(d.X, d.w.rk);
        }
        x = xk + hk;
        if (d.m > 0) {
            RESFUN(S.NTOT, S.MTOT, d.m + 1, d.X, d.w.Gp);
            for (int j = 1; j <= d.m; ++j) JACG(d.wrow + j, k) = (Gp(j) - G(d.wrow + j)) / hk;
        }
        GRADF(k) = design_parameter_slope(d, hk, slope);
        x = xk;
        d.slope_increments[static_cast<std::size_t>(k - 1)] = hk;
    }
    if (d.code == 7) {
        const double eps = RUN_STATE.EPS;
        for (int i = 1; i <= L; ++i) {
            const double wi = d.X[d.npar + i - 1];
            double dT = 0;
            if (wi >= eps) {
                double norm2 = 0;
                for (int a = 1; a <= n; ++a) {
                    double v = 0;
                    for (int b = 1; b <= n; ++b) v += B(a, b) * J(i, b);
                    norm2 += v * v;
                }
                dT = -(2 / wi) * norm2;
            }
            GRADF(nd + i) = dT * slope;
        }
        // The weight condition: the sum of the weights is 1.
        for (int k = 1; k <= d.ND; ++k) JACG(1, k) = k <= nd ? 0 : 1;
    }
}

// The criterion's slopes along the design parameters at X as
// evaluate_gradient takes them, but with every increment halved (of the
// model parameters in J too), into g: their difference from GRADF measures
// the truncation of all its forward differences. The state of X stays as
// it is; false where the values cannot be evaluated.
bool slopes_with_half_increments(Design& d, double* g)
{
    const int n = d.n, nd = d.npar - d.n, L = d.L;
    if (static_cast<int>(d.slope_increments.size()) != nd) return false;
    const std::size_t nl = static_cast<std::size_t>(n) * L, nn = static_cast<std::size_t>(n) * n;
    // The sections it takes over, put back behind it; an evaluation given
    // up inside a difference leaves a parameter moved.
    const std::vector<double> held(d.X, d.X + d.npar), J0(d.w.J, d.w.J + nl), RJ0(d.w.RJ, d.w.RJ + nl),
        H0(d.w.H, d.w.H + n), A0(d.w.A, d.w.A + nn), B0(d.w.B, d.w.B + nn);
    Mat<double> J(d.w.J, L, n), RJ(d.w.RJ, L, n);
    auto r0 = vec(d.w.r0, L), H = vec(d.w.H, n);
    InformationInverse inverse;
    int code = 0;
    ConsoleHold console;
    bool evaluated = guarded_evaluation([&] {
        for (int j = 1; j <= n; ++j) {
            H(j) *= 0.5;
            d.X[j - 1] = held[static_cast<std::size_t>(j - 1)] + H(j);
            d.values(d.X, &RJ(1, j));
            d.X[j - 1] = held[static_cast<std::size_t>(j - 1)];
            for (int i = 1; i <= L; ++i) J(i, j) = (RJ(i, j) - r0(i)) / H(j);
        }
    });
    evaluated = evaluated &&
                information_pseudo_inverse(d.w.J, L, n, d.w.A, d.w.B, d.w.SV, d.w.WK, false, inverse, code);
    if (evaluated) {
        const double slope = design_criterion_slope(inverse.T, d.option, n);
        evaluated = guarded_evaluation([&] {
            square_pseudo_inverse(d);
            for (int k = 1; k <= nd; ++k) {
                const double hk = 0.5 * d.slope_increments[static_cast<std::size_t>(k - 1)];
                double& x = d.X[n + k - 1];
                x = held[static_cast<std::size_t>(n + k - 1)] + hk;
                d.values(d.X, d.w.rk);
                g[k - 1] = design_parameter_slope(d, hk, slope);
                x = held[static_cast<std::size_t>(n + k - 1)];
            }
        });
    }
    std::copy(held.begin(), held.end(), d.X);
    std::copy(J0.begin(), J0.end(), d.w.J);
    std::copy(RJ0.begin(), RJ0.end(), d.w.RJ);
    std::copy(H0.begin(), H0.end(), d.w.H);
    std::copy(A0.begin(), A0.end(), d.w.A);
    std::copy(B0.begin(), B0.end(), d.w.B);
    if (!evaluated) console.discard();
    return evaluated;
}

// Whether the design parameters are where they started.
bool at_start(const Design& d)
{
    for (int j = d.n; j < d.npar; ++j)
        if (!(d.X[j] == d.starts[j])) return false;
    return true;
}

// The largest violation among the constraints handed to KRONAP.
double largest_violation(const Design& d, int M, int ME)
{
    double v = 0;
    for (int j = 1; j <= M; ++j) {
        const double g = d.G[j - 1];
        v = std::max(v, j <= ME ? std::fabs(g) : -g);
    }
    return v;
}

// The no-improvement test of a gradient request, with its history lines.
bool no_improvement(const Design& d, int M, int ME, double ACC)
{
    if (!design_stalls(DESIGN_STATE.F, largest_violation(d, M, ME), ACC)) return false;
    if (PROBLEM_SIZES.output_control >= 1) {
        write_record(HISTORY_UNIT, "");
        write_record(HISTORY_UNIT, "");
        write_record(HISTORY_UNIT, "     *** ERROR 99: More than 5 iterations without improvement of");
        write_record(HISTORY_UNIT, "                  objective function subject to given accuracy!");
    }
    return true;
}

void write_results(const Design& d, double F)
{
    history_section("EXPERIMENTAL DESIGN RESULTS");
    history_value("Norm:  RES(X) =", F);
    history_vector("Model parameters:          XM =", d.X, d.n);
    if (d.n < d.npar) history_vector("Design parameters:         XD =", d.X + d.n, d.npar - d.n);
    if (d.code == 7) {
        double wmax = 0;
        for (int i = 0; i < d.L; ++i) wmax = std::max(wmax, d.X[d.npar + i]);
        for (int i = 0; i < d.L; ++i) d.w.rk[i] = wmax > 0 ? d.X[d.npar + i] / wmax : d.X[d.npar + i];
        history_vector("Weights:                    W =", d.w.rk, d.L);
    }
}

// The design of the problem's method code and counts, over X and the
// constraint values G.
Design design_of_problem(double* X, double* G)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    Design d;
    d.code = O.method;
    d.npar = S.NPAR;
    d.n = O.NDES > 0 ? std::min(O.NDES, S.NPAR) : S.NPAR;
    d.L = MEASUREMENT_TABLE.NOBS;
    d.m = S.NRES;
    d.ND = d.npar - d.n + (d.code == 7 ? d.L : 0);
    d.option = O.design_scaling;
    d.wrow = d.code == 7 ? 1 : 0;
    d.step = ESTIMATION.design_step;
    d.X = X;
    d.G = G;
    return d;
}

// The banner, the start values of the parameters, and, with weights (code
// 7), their bounds and start values.
void start_design(Design& d, double* XL, double* XU)
{
    for (int j = 0; j < d.npar; ++j) d.starts[j] = d.X[j];
    if (PROBLEM_SIZES.output_control > 0) {
        if (d.code == 7) history_long_banner("START OF EXPERIMENTAL DESIGN (WITH WEIGHT OPTIMIZATION)", 3, 68);
        else history_long_banner("START OF EXPERIMENTAL DESIGN", 4, 68);
    }
    if (d.code == 7) {
        for (int i = 0; i < d.L; ++i) {
            XL[d.npar + i] = 0.001 / d.L;
            XU[d.npar + i] = 1;
            d.X[d.npar + i] = 1.0 / d.L;
        }
    }
}

// The relative accuracy that the model's values are taken to have until it
// is measured: the rounding unit for an explicit model, the relative
// integration tolerance, TOLC for a steady state, the rounding of a Laplace
// model's inversion.
double assumed_accuracy()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const double eps = RUN_STATE.EPS;
    if (S.NODE > 0 && S.NODE == S.NALG) return std::max(O.TOLC, eps);
    if (S.NODE > 0) return std::max(O.ode_tol1, eps);
    return PROBLEM_TEXTS_RECORD.laplace ? std::max(inversion_rounding(eps), eps) : eps;
}

// The accuracy of the values, the design step and the increments of the
// parameters, from the values at the start (r0). The values of an explicit
// model are as accurate as the arithmetic; those of an integration, a
// steady state or an inversion are measured along the parameters, at the
// scale of the step that their assumed accuracy would give.
void choose_steps(Design& d, const double* XL, const double* XU)
{
    const auto& O = SOLVER_OPTIONS;
    const auto& S = PROBLEM_SIZES;
    const DesignValues values = d.values_of();
    const double assumed = assumed_accuracy(), eps = RUN_STATE.EPS;
    d.noise = assumed;
    if (S.NODE > 0 || PROBLEM_TEXTS_RECORD.laplace) {
        const double measured =
            measured_value_noise(values, d.X, 0, d.npar - 1, std::cbrt(assumed), d.w.r0, d.L, eps, XL, XU);
        if (measured > 0) d.noise = measured;
    }
    d.step = O.tol3 != 0 ? O.tol3 : std::cbrt(d.noise);
    ESTIMATION.design_step = d.step;
    warn_design_step(d.step, O.tol3, d.noise);
    d.increments.step = d.step;
    d.increments.window = increment_window(d.step, d.noise);
    d.increments.lower = XL;
    d.increments.upper = XU;
    d.increments.start(values, d.X, d.npar, d.w.r0, d.L, d.w.rk);
}

// The end of the design at X (fitting/design_end.hpp), with the gradient
// there. Returns the return code.
int end_design(Design& d, const double* XL, const double* XU, int M, int ME, int code, double F_start,
               bool feasible_start, double accuracy_start)
{
    DesignOutcome o;
    o.code = code;
    o.scaling = d.option;
    if (DESIGN_STATE.information.rank < d.n) {
        o.undetermined = DESIGN_STATE.information.undetermined;
        o.undetermined_name = PARAMETER_TABLE.names[o.undetermined - 1];
    }
    // A design parameter's size is the scale of its increment; a weight's
    // its magnitude.
    std::vector<double> sizes(static_cast<std::size_t>(d.ND));
    for (int k = 1; k <= d.ND; ++k)
        sizes[static_cast<std::size_t>(k - 1)] =
            k <= d.npar - d.n ? d.increments.size(d.n + k - 1, d.X[d.n + k - 1]) : std::fabs(d.X[d.n + k - 1]);
    DesignEnd& end = o.end;
    end.N = d.ND;
    end.parameters = d.npar - d.n;
    end.x = d.X + d.n;
    end.xl = XL + d.n;
    end.xu = XU + d.n;
    end.gradient = d.w.GRADF;
    end.sizes = sizes.data();
    end.F = DESIGN_STATE.F;
    end.constraints = {M, ME, d.G, d.w.JACG, d.m + 1};
    end.ACC = SOLVER_OPTIONS.tol1;
    // The noise of the values grows in the criterion with the condition of
    // J, and more where it lies in values that are small but carry the
    // information: each value's noise measured over the increments the
    // differences take, carried into the criterion.
    const double noise = d.noise * DESIGN_STATE.information.condition;
    std::vector<double> moves(static_cast<std::size_t>(d.npar));
    for (int j = 1; j <= d.npar; ++j)
        moves[static_cast<std::size_t>(j - 1)] = j <= d.n ? d.w.H[j - 1] : d.increment(j, d.X[j - 1]);
    const DesignNoise measured = measured_design_noise(
        d.values_of(), d.X, d.n, d.npar, moves.data(), sizes.data(), d.w.r0, d.L, d.w.J, d.w.B,
        design_criterion_slope(DESIGN_STATE.information.T, d.option, d.n), DESIGN_STATE.F, XL, XU);
    end.gradient_accuracy = std::max(mixed_difference_accuracy(noise, d.step), d.step + measured.gradient);
    o.criterion_noise = std::max(noise / d.step, measured.criterion);
    o.accuracy_start = accuracy_start;
    o.accuracy_end = measured_criterion_accuracy(DESIGN_STATE.F, criterion_with_half_increments(d));
    o.step = d.step;
    o.value_accuracy = d.noise;
    o.F_start = F_start;
    o.feasible_start = feasible_start;
    o.at_start = at_start(d);
    o.first_parameter = d.n + 1;
    o.names = PARAMETER_TABLE.names;
    // The probes of the end evaluate the criterion elsewhere, within the
    // constraints as the end meets them; the state of X (and the increments
    // as they were) is evaluated anew behind them.
    const double allowed = std::max(largest_violation(d, M, ME), std::sqrt(SOLVER_OPTIONS.tol1));
    const DesignIncrements increments = d.increments;
    bool probed = false;
    int ignored = 0;
    o.variables = d.X + d.n;
    o.criterion = [&](double& F) {
        probed = true;
        ConsoleHold console;
        bool evaluated = false;
        if (guarded_evaluation([&] { evaluated = evaluate_criterion(d, ignored); }) && evaluated &&
            (d.singular_start || DESIGN_STATE.information.rank == d.n) && !(largest_violation(d, M, ME) > allowed)) {
            F = DESIGN_STATE.F;
            return true;
        }
        console.discard();
        return false;
    };
    o.half_step_slopes = [&](double* g) {
        probed = true;
        return slopes_with_half_increments(d, g);
    };
    const int returned = end_of_design(o);
    if (probed || measured.evaluated) {
        d.increments = increments;
        evaluate_criterion(d, ignored);
    }
    return returned;
}

} // namespace

double design_criterion(double T, int option, int n)
{
    auto& st = DESIGN_STATE;
    if (option == 1 && !st.scale_fixed) {
        st.scale = criterion_scale(T);
        st.scale_fixed = true;
    }
    return scaled_criterion(T, option, n, st.scale);
}

double design_criterion_slope(double T, int option, int n)
{
    switch (option) {
    case 1: return DESIGN_STATE.scale;
    case 2: return 0.5 / std::sqrt(T + 1);
    case 3: return 1 / (T + 1);
    default: return 1.0 / n;
    }
}

bool design_stalls(double F, double violation, double ACC)
{
    auto& st = DESIGN_STATE;
    bool stalled = false;
    if (violation >= std::sqrt(ACC)) st.stalls = 0;
    else if ((st.FOLD >= ACC && F / st.FOLD <= 1 - ACC) || (st.FOLD < ACC && ACC <= F)) st.stalls = 0;
    else stalled = ++st.stalls > MAX_STALLS;
    st.FOLD = F;
    return stalled;
}

bool design_has_variables()
{
    return design_of_problem(nullptr, nullptr).ND >= 1;
}

long long design_work_length(int n, int L, int m, int ND)
{
    // The sections the design keeps, or at least the room that its
    // description of the work array counts.
    const long long counted = 3LL * n * L + 9LL * n * n + 2 * n + 3LL * L + 2 * m + 4LL * ND + 8 +
                              static_cast<long long>(m + 1) * (ND + 1) + static_cast<long long>(ND + 1) * (ND + 1);
    return std::max(counted, layout_length(n, L, m, ND));
}

void experimental_design(double* X, double* XL, double* XU, double* FV, double*, int& IRET, double* WA, int LWA,
                         double*, int, int* KWA, int LKWA, bool* ACT, int LACT)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& st = DESIGN_STATE;
    st.reset();
    IRET = 0;
    Design d = design_of_problem(X, FV);
    start_design(d, XL, XU);
    if (d.ND < 1) {
        IRET = CODE_NO_DESIGN;
        write_record(HISTORY_UNIT, " *** ERROR: Number of design parameters not positive!");
        return;
    }
    const long long needed = design_work_length(d.n, d.L, d.m, d.ND);
    if (LWA - needed < 1) {
        IRET = CODE_WORK_SPACE;
        return;
    }
    d.w = lay_out(WA, d.n, d.L, d.m, d.ND);
    const int lrest = static_cast<int>(LWA - d.w.used);

    ESTIMATION.residual_table = -1;
    std::fill(d.w.JACG, d.w.JACG + static_cast<long long>(d.m + 1) * (d.ND + 1), 0.0);
    const int M = d.m + d.wrow, ME = S.NEQ + d.wrow, MDIM = d.m + 1;
    const int MNN2 = d.m + 2 * d.ND + 2 + d.wrow;
    int IFAIL = 0;

    EvaluationCopy copy;
    auto console_line = [&] {
        write_record(console_unit, Record().x(1).i(st.NGRAD, 5).x(4).e(st.F / st.scale, 14, 8));
    };
    // A failure of the pseudo-inverse ends the design without results.
    auto failed = [&] { failed_design_warning(IRET); };
    d.values(X, d.w.r0);
    choose_steps(d, XL, XU);
    if (!evaluate_criterion(d, IRET)) return failed();
    // The objective handed to KRONAP changes only as the answer to its
    // function requests.
    double F = st.F;
    const double F_start = F;
    const bool feasible_start = largest_violation(d, M, ME) < std::sqrt(O.tol1);
    d.singular_start = st.information.rank < d.n;
    st.FOLD = st.F;
    evaluate_gradient(d);
    bool gradient_here = true; // the last request was for the gradient at X
    console_line();
    // A design without iterations shows its criterion at the start, as a
    // simulation shows its residual; there is nothing to judge.
    if (O.opt_param1 == 0) {
        if (st.information.rank < d.n)
            IRET = undetermined_parameter_warning(st.information.undetermined,
                                                  PARAMETER_TABLE.names[st.information.undetermined - 1]);
        if (S.output_control > 0) write_results(d, F);
        write_record(console_unit, Record().x(1).e(F, 14, 8));
        return;
    }
    const double accuracy_start = measured_criterion_accuracy(F, criterion_with_half_increments(d));
    for (;;) {
        KRONAP(1, M, ME, MDIM, d.ND, d.ND + 1, MNN2, X + d.n, &F, d.G, d.w.GRADF, d.w.JACG, d.w.U, XL + d.n,
               XU + d.n, d.w.HESS, d.w.D, O.tol1, ACCQP, 0.0, MAXFUN, O.opt_param1, MAXNM, RHOB, S.output_control,
               MODE, HISTORY_UNIT, IFAIL, d.w.rest, lrest, KWA + d.n, LKWA - d.n, ACT, LACT, true, ZELQ);
        if (IFAIL == -1) {
            ++st.NFUNC;
            ++PROBLEM_SIZES.NFUNC;
            gradient_here = false;
            const Trial trial = trial_criterion(d, IRET, copy);
            if (trial == Trial::failed) return failed();
            if (trial == Trial::not_evaluable) IFAIL = -10;
            else F = st.F;
            continue;
        }
        if (IFAIL == -2) {
            ++st.NGRAD;
            ++PROBLEM_SIZES.NGRAD;
            // The gradients belong to the point of the last function
            // evaluation; KRONAP may ask for them elsewhere (a better point
            // found earlier), so that point is evaluated first.
            if (!at_last_evaluation(d) && !evaluate_criterion(d, IRET)) return failed();
            evaluate_gradient(d);
            gradient_here = true;
            console_line();
            if (no_improvement(d, M, ME, O.tol1)) {
                IRET = CODE_NO_IMPROVEMENT;
                break;
            }
            continue;
        }
        IRET = IFAIL == 5 ? CODE_WORK_SPACE : IFAIL;
        if (IRET == CODE_WORK_SPACE) return;
        break;
    }
    // The end is judged by the gradient at the design's last point.
    if (!gradient_here || !at_last_evaluation(d)) {
        const int code = IRET;
        if (!at_last_evaluation(d) && !evaluate_criterion(d, IRET)) return failed();
        evaluate_gradient(d);
        IRET = code;
    }
    IRET = end_design(d, XL, XU, M, ME, IRET, F_start, feasible_start, accuracy_start);
    if (S.output_control > 0) write_results(d, F);
}

} // namespace tarvona
