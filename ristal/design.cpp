#include "ristal/design.hpp"

#include "fitting/design_steps.hpp"
#include "fitting/end_check.hpp"
#include "fitting/estimation_steps.hpp"
#include "fitting/work_arrays.hpp"
#include "ristal/estimation.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"
#include "solvers/solvers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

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

struct Design {
    int code = 6;     // method code 6 or 7
    int n = 0;        // model parameters x1..xn
    int npar = 0;     // all parameters
    int L = 0, m = 0; // observations, constraints
    int ND = 0;       // design variables (with code 7 the weights too)
    int option = 0;   // scaling of the criterion
    int wrow = 0;     // 1 when the weight condition is the first constraint
    double step = 0;  // design step s
    // Per parameter, the smallest magnitude that its increment is scaled
    // from (see design_increment_floor).
    double floors[MAXPAR] = {};
    double starts[MAXPAR] = {}; // the parameters at the start
    double* X = nullptr;
    double* G = nullptr; // the constraints handed to KRONAP
    Sections w;
    // The information matrix at the start is singular: the search then goes
    // by the pseudo-inverse, and the result says which parameter it misses.
    bool singular_start = false;

    // The increment of parameter j (1-based) at x.
    double increment(int j, double x) const { return design_increment(x, floors[j - 1], step); }

    // The weighted residuals at X; with code 7 each times its weight.
    void residuals(double* r) const
    {
        MODFUN(PROBLEM_SIZES.NTOT, L, X, r);
        if (code == 7)
            for (int i = 0; i < L; ++i) r[i] *= X[npar + i];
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
    d.residuals(d.w.r0);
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
        d.residuals(&RJ(1, j));
        d.X[j - 1] = xj;
        for (int i = 1; i <= L; ++i) J(i, j) = (RJ(i, j) - r0(i)) / H(j);
    }
    for (int k = 0; k < d.ND; ++k) d.w.xlast[k] = d.X[d.n + k];

    if (!information_pseudo_inverse(d.w.J, L, n, d.w.A, d.w.B, d.w.SV, d.w.WK, PROBLEM_SIZES.output_control >= 1,
                                    st.information, IRET))
        return false;
    st.F = design_criterion(st.information.T, d.option, d.n);
    return true;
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

// GRADF and the constraint gradients at the point of the last function
// evaluation, by mixed second differences of the residuals.
void evaluate_gradient(Design& d)
{
    const auto& S = PROBLEM_SIZES;
    auto& st = DESIGN_STATE;
    const int n = d.n, L = d.L, nd = d.npar - d.n;
    Mat<double> J(d.w.J, L, n), RJ(d.w.RJ, L, n), DM(d.w.DM, L, n);
    Mat<double> B(d.w.B, n, n), dA(d.w.dA, n, n), B2(d.w.B2, n, n);
    Mat<double> JACG(d.w.JACG, d.m + 1, d.ND + 1);
    auto r0 = vec(d.w.r0, L), rk = vec(d.w.rk, L), rjk = vec(d.w.rjk, L);
    auto H = vec(d.w.H, n);
    auto GRADF = vec(d.w.GRADF, d.ND + 1);
    auto G = vec(d.G, d.m + 1), Gp = vec(d.w.Gp, d.m + 1);
    const double slope = design_criterion_slope(st.information.T, d.option, n);

    // trace(B dA B) = sum over (a, b) of dA(a, b) * (B^2)(b, a)
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double s = 0;
            for (int c = 1; c <= n; ++c) s += B(a, c) * B(c, b);
            B2(a, b) = s;
        }
    for (int k = 1; k <= nd; ++k) {
        double& x = d.X[n + k - 1];
        const double xk = x, hk = d.increment(n + k, xk);
        x = xk + hk;
        d.residuals(d.w.rk);
        if (d.m > 0) {
            RESFUN(S.NTOT, S.MTOT, d.m + 1, d.X, d.w.Gp);
            for (int j = 1; j <= d.m; ++j) JACG(d.wrow + j, k) = (Gp(j) - G(d.wrow + j)) / hk;
        }
        for (int j = 1; j <= n; ++j) {
            const double xj = d.X[j - 1];
            d.X[j - 1] = xj + H(j);
            d.residuals(d.w.rjk);
            d.X[j - 1] = xj;
            for (int i = 1; i <= L; ++i) DM(i, j) = ((rjk(i) + r0(i)) - (rk(i) + RJ(i, j))) / (H(j) * hk);
        }
        x = xk;
        double dT = 0;
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= n; ++b) {
                double s = 0;
                for (int i = 1; i <= L; ++i) s += J(i, a) * DM(i, b) + DM(i, a) * J(i, b);
                dA(a, b) = s;
            }
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= n; ++b) dT -= dA(a, b) * B2(b, a);
        GRADF(k) = dT * slope;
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

// Whether the gradient of the criterion is exactly 0 with respect to every
// design parameter (there is at least one).
bool no_direction(const Design& d)
{
    const int nd = d.npar - d.n;
    for (int k = 0; k < nd; ++k)
        if (d.w.GRADF[k] != 0) return false;
    return nd > 0;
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

// The banner, the floors of the increments from the start values and
// bounds of the parameters, and, with weights (code 7), their bounds and
// start values.
void start_design(Design& d, double* XL, double* XU)
{
    for (int j = 0; j < d.npar; ++j) {
        d.starts[j] = d.X[j];
        d.floors[j] = design_increment_floor(d.X[j], XL[j], XU[j], RUN_STATE.EPS);
    }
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

// The end check of a design that passed its optimality test, at the point
// of its last gradient (fitting/end_check.hpp).
void check_end(const Design& d, const double* XL, const double* XU, int M, int ME)
{
    DesignEnd end;
    end.N = d.ND;
    end.x = d.X + d.n;
    end.xl = XL + d.n;
    end.xu = XU + d.n;
    end.gradient = d.w.GRADF;
    end.F = DESIGN_STATE.F;
    end.constraints = {M, ME, d.G, d.w.JACG, d.m + 1};
    end.ACC = SOLVER_OPTIONS.tol1;
    end.gradient_accuracy = mixed_difference_accuracy(value_accuracy(), d.step);
    const int k = design_still_falls(end);
    if (k > 0 && k <= d.npar - d.n) design_still_falls_warning(d.n + k, PARAMETER_TABLE.names[d.n + k - 1]);
}

} // namespace

double design_criterion(double T, int option, int n)
{
    auto& st = DESIGN_STATE;
    switch (option) {
    case 1:
        if (!st.scale_fixed) {
            st.scale = std::fabs(T) > RUN_STATE.EPS ? 1 / std::fabs(T) : 1;
            st.scale_fixed = true;
        }
        return T * st.scale;
    case 2: return std::sqrt(T + 1) - 1;
    case 3: return std::log(T + 1);
    default: return T / n;
    }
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
    warn_design_step(d.step, O.tol3, value_accuracy());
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
    if (!evaluate_criterion(d, IRET)) return;
    // The objective handed to KRONAP changes only as the answer to its
    // function requests.
    double F = st.F;
    d.singular_start = st.information.rank < d.n;
    st.FOLD = st.F;
    evaluate_gradient(d);
    bool gradient_here = true; // the last request was for the gradient at X
    console_line();
    const bool flat_start = no_direction(d);
    for (;;) {
        KRONAP(1, M, ME, MDIM, d.ND, d.ND + 1, MNN2, X + d.n, &F, d.G, d.w.GRADF, d.w.JACG, d.w.U, XL + d.n,
               XU + d.n, d.w.HESS, d.w.D, O.tol1, ACCQP, 0.0, MAXFUN, O.opt_param1, MAXNM, RHOB, S.output_control,
               MODE, HISTORY_UNIT, IFAIL, d.w.rest, lrest, KWA + d.n, LKWA - d.n, ACT, LACT, true, ZELQ);
        if (IFAIL == -1) {
            ++st.NFUNC;
            ++PROBLEM_SIZES.NFUNC;
            gradient_here = false;
            const Trial trial = trial_criterion(d, IRET, copy);
            if (trial == Trial::failed) return;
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
            if (!at_last_evaluation(d) && !evaluate_criterion(d, IRET)) return;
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
    if (flat_start && at_start(d)) no_direction_warning();
    if (const int j = st.information.undetermined; st.information.rank < d.n)
        IRET = undetermined_parameter_warning(j, PARAMETER_TABLE.names[j - 1]);
    if (IRET == 0 && gradient_here && at_last_evaluation(d)) check_end(d, XL, XU, M, ME);
    if (S.output_control > 0) write_results(d, F);
    // A run without iterations shows its criterion, as a simulation shows
    // its residual.
    if (O.opt_param1 == 0) write_record(console_unit, Record().x(1).e(F, 14, 8));
}

} // namespace tarvona
