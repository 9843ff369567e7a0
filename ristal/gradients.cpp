// Gradients of the residuals and constraints: difference quotients of whole
// model evaluations, or the model's own derivatives (directly for explicit
// models, through the implicit-function theorem for steady states, through
// the sensitivities of the integrator with internal differentiation for ODE
// systems).
#include "ristal/estimation.hpp"

#include "fitting/estimation_steps.hpp"
#include "fitting/moving_step.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/model_paths.hpp"
#include "ristal/modfun.hpp"
#include "ristal/shooting.hpp"
#include "ristal/steady_state.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

constexpr int NPY_MAX = 100 + MAXODE; // parameters and states: the derivative columns of the model
// Work space of the integrator with internal differentiation for the
// largest system: 14N + 3 + 9 N NP + N^2 with N = 500 states and NP = 200.
constexpr long long LWK_SENS = 14LL * MAXODE + 3 + 9LL * MAXODE * MAXPAR + static_cast<long long>(MAXODE) * MAXODE;

struct GradientWork {
    double F0[MAXOBS], F1[MAXOBS];     // residual vectors
    double G0[MAXRES];                 // constraint values
    double MV0[MAXEVL];                // model values at the unperturbed point (shooting)
    double VA[MAXEVL + MAXRES], VB[MAXEVL + MAXRES]; // the values a column differences
    double Y[MAXODE], YT[MAXODE], Y0[MAXODE], FIT[MAXMEA], G[MAXRES];
    double DFIT[MAXMEA * NPY_MAX];     // fitting-function derivatives (leading dimension MAXMEA)
    double DYT[MAXODE * NPY_MAX];      // right-hand-side derivatives (leading dimension MAXODE)
    double DY0[MAXODE * MAXPAR];       // initial-value derivatives (leading dimension MAXODE)
    double DG[MAXRES * NPY_MAX];       // constraint derivatives (leading dimension MAXRES)
    double S[MAXODE * MAXPAR];         // sensitivities dY/dP (leading dimension NODE)
    double WK[LWK_SENS];               // work space of the sensitivity integration
    double A[MAXODE * MAXODE];         // df/dY of a steady state (leading dimension NALG)
    double Z[MAXODE], B[MAXODE];       // solution and right-hand side of the adjoint system
    double LW[2 * MAXODE * MAXODE + 3 * MAXODE];
    int LIW[MAXODE];
    double EQ[LWORK_ODE];              // work space of the equation solver
};
GradientWork GW;

void model_call(int iflag, const double* P, const double* Y, double t, double c)
{
    const auto& S = PROBLEM_SIZES;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, Y, t, c, GW.YT, GW.Y0, GW.FIT, GW.G,
           GW.DYT, GW.DY0, GW.DFIT, GW.DG, iflag);
}

// The values of the constraint vector's rows as the last MODFUN call left
// them, into g(1..MTOT): under shooting the values arriving at the cuts
// (the shooting conditions without their own variables), then the model's
// constraints.
void stored_constraints(double* g)
{
    const auto& S = PROBLEM_SIZES;
    if (S.NSHOOT > 0) arriving_values(g);
    for (int r = 1; r <= S.NRES; ++r) g[S.NSHC + r - 1] = MODEL_VALUES.G[S.NSHC + r - 1];
}

// The values that a gradient column differences, as the last MODFUN call
// left them, into v: the weighted model values of the observations, then
// the constraint vector's rows. Returns their number.
int column_values(double* v)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const int nvalues = S.NTIME * S.NMEAS * std::max(S.NCONC, 1);
    int n = 0;
    for (int p = 0; p < nvalues; ++p)
        if (M.W[p] > 0) v[n++] = M.W[p] * MODEL_VALUES.FIT[p];
    stored_constraints(v + n);
    return n + S.MTOT;
}

// Forward, central or five-point difference quotients of MODFUN, each
// column with a step that moves the values (column_with_moving_step).
void difference_gradients(int N, int L, double* X, const Mat<double>& DF)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto DGC = dgc_matrix();
    const double step = ESTIMATION.FDSTEP;
    double* F0 = GW.F0;
    double* F1 = GW.F1;
    double* G0 = GW.G0;
    double* VA = GW.VA;
    double* VB = GW.VB;
    double g[MAXRES];
    const int mode = O.grad_mode;

    int nv = 0;
    if (mode == 1) {
        if (O.method == 1) std::copy(RUN_STATE.RESIDUALS, RUN_STATE.RESIDUALS + L, F0);
        else MODFUN(N, L, X, F0);
        stored_constraints(G0);
        nv = column_values(VA);
    }
    const int nvalues = S.NTIME * S.NMEAS * std::max(S.NCONC, 1);
    if (S.NSHOOT > 0) std::copy(MODEL_VALUES.FIT, MODEL_VALUES.FIT + nvalues, GW.MV0);

    for (int j = 1; j <= N; ++j) {
        const double x = X[j - 1];
        auto at = [&](double v, double* F) {
            X[j - 1] = v;
            MODFUN(N, L, X, F);
        };
        // The column with the step h; the trial compares the values of its
        // first evaluation with those at X (mode 1) or of its second.
        auto column = [&](double h) {
            const double rh = 1 / h;
            switch (mode) {
            case 1:
                at(x + h, F1);
                stored_constraints(g);
                column_values(VB);
                for (int n = 1; n <= L; ++n) DF(n, j) = (F1[n - 1] - F0[n - 1]) * rh;
                for (int r = 1; r <= S.MTOT; ++r) DGC(r, j) = (g[r - 1] - G0[r - 1]) * rh;
                break;
            case 2:
                at(x + h, F0);
                stored_constraints(G0);
                nv = column_values(VA);
                at(x - h, F1);
                stored_constraints(g);
                column_values(VB);
                for (int n = 1; n <= L; ++n) DF(n, j) = (F0[n - 1] - F1[n - 1]) * rh * 0.5;
                for (int r = 1; r <= S.MTOT; ++r) DGC(r, j) = (G0[r - 1] - g[r - 1]) * rh * 0.5;
                break;
            default: // 3: (8 f(x+h) - 8 f(x-h) - f(x+2h) + f(x-2h)) / 12h
                at(x + h, F0);
                stored_constraints(G0);
                nv = column_values(VA);
                at((x - h) - h, F1);
                stored_constraints(g);
                column_values(VB);
                for (int n = 1; n <= L; ++n) DF(n, j) = 16 * F0[n - 1] + 2 * F1[n - 1];
                for (int r = 1; r <= S.MTOT; ++r) DGC(r, j) = 16 * G0[r - 1] + 2 * g[r - 1];
                at(x - h, F0);
                stored_constraints(G0);
                at(2 * h + x, F1);
                stored_constraints(g);
                for (int n = 1; n <= L; ++n) DF(n, j) = (DF(n, j) - (16 * F0[n - 1] + 2 * F1[n - 1])) * rh / 24;
                for (int r = 1; r <= S.MTOT; ++r) DGC(r, j) = (DGC(r, j) - (16 * G0[r - 1] + 2 * g[r - 1])) * rh / 24;
                break;
            }
            X[j - 1] = x;
            return step_trial(VB, VA, nv, RUN_STATE.EPS);
        };
        column_with_moving_step(variable_step(x, step, variable_size(j, step)), step, column);
    }
}

[[noreturn]] void inddir_failure(int status)
{
    write_record(HISTORY_UNIT, Record().x(1).a("*** ERROR: Failure in INDDIR, IFLAG=").i(status, 5));
    write_record(HISTORY_UNIT, "");
    error_stop("Stop RISTAL (error in IND_DIR)");
}

// The model's own derivatives along the measurement rows: the states and
// their sensitivities to the parameters (ODEs: by INDDIR, from the model's
// derivatives of the initial values), or the steady state with the
// Jacobian of its equations, and the total derivatives of the model's
// functions through them.
struct DerivativeWalk {
    double* X;
    int npar, node, nalg;
    bool explicit_model, steady;
    double eps;
    Mat<double> DFIT, DYT, DG, DY0, Smat, A;

    explicit DerivativeWalk(double* x)
        : X(x), npar(PROBLEM_SIZES.NPAR), node(PROBLEM_SIZES.NODE), nalg(PROBLEM_SIZES.NALG),
          explicit_model(node == 0), steady(node > 0 && node == nalg), eps(RUN_STATE.NUMERIC_CONSTANT),
          DFIT(GW.DFIT, MAXMEA, NPY_MAX), DYT(GW.DYT, MAXODE, NPY_MAX), DG(GW.DG, MAXRES, NPY_MAX),
          DY0(GW.DY0, MAXODE, MAXPAR), Smat(GW.S, std::max(node, 1), MAXPAR),
          A(GW.A, std::max(nalg, 1), std::max(nalg, 1))
    {
    }

    // The start of the rows of one value c of the second variable. As in
    // MODFUN, each value starts from zero states, and a steady state's start
    // guess sees the state that the row before reached; an ODE's states and
    // sensitivities start from the model's initial values.
    void start(double c) const
    {
        const double T0 = SOLVER_OPTIONS.T0;
        std::fill(GW.Y, GW.Y + node, 0.0);
        if (explicit_model || steady) return;
        model_call(2, X, GW.Y, T0, c);
        std::copy(GW.Y0, GW.Y0 + node, GW.Y);
        double zeros[MAXODE] = {};
        model_call(6, X, zeros, T0, c);
        for (int j = 1; j <= npar; ++j)
            for (int i = 1; i <= node; ++i) Smat(i, j) = DY0(i, j);
    }

    // The states at row t: the steady state there with its Jacobian A, or
    // the ODE integrated with its sensitivities from T (which becomes the
    // row's time). Returns the time the model is evaluated at.
    double advance(int t, double c, double& T) const
    {
        const auto& S = PROBLEM_SIZES;
        const auto& M = MEASUREMENT_TABLE;
        auto& ev = MODEL_EVALUATION;
        double te = M.T[t - 1];
        if (steady) {
            ev.TCUR = M.T[t - 1];
            ev.C = c;
            model_call(2, X, GW.Y, te, c);
            steady_state(GW.Y0, GW.Y, GW.EQ, GW.EQ + nalg, LWORK_ODE - nalg, INTEGRATOR_WORK.IWORK, LIWORK_ODE,
                         INTEGRATOR_WORK.LOGICAL, LLOGICAL_ODE);
            model_call(5, X, GW.Y, te, c);
            for (int j = 1; j <= nalg; ++j)
                for (int i = 1; i <= nalg; ++i) A(i, j) = DYT(i, npar + j);
        } else if (!explicit_model) {
            te = t < S.NTIME ? (1 - eps) * M.T[t - 1] : M.T[S.NTIME - 1];
            ev.C = c;
            int status = t == 1 ? 1 : 2;
            const auto& O = SOLVER_OPTIONS;
            INDDIR(S.NTOT, node, T, te, X, GW.Y, O.ode_tol1, O.ode_tol2, GW.S, status, GW.WK,
                   static_cast<int>(LWK_SENS));
            if (status > 2) inddir_failure(status);
            T = M.T[t - 1];
        }
        return te;
    }

    // Through a steady state: z with A^T z = the state derivatives of row
    // `row` of D, for the total derivatives of that row.
    void adjoint(const Mat<double>& D, int row) const
    {
        if (!steady) return;
        for (int i = 1; i <= nalg; ++i) GW.B[i - 1] = D(row, npar + i);
        int info = 0, rank = 0;
        LINEQU(nalg, nalg, GW.A, GW.Z, GW.B, info, rank, eps, GW.LW, 0, GW.LIW, 0);
    }

    // The total derivative of the function whose partial derivatives are
    // row `row` of D with respect to parameter j.
    double total(const Mat<double>& D, int row, int j) const
    {
        double v = D(row, j);
        if (steady) {
            for (int i = 1; i <= nalg; ++i) v -= GW.Z[i - 1] * DYT(i, j);
        } else if (!explicit_model) {
            for (int i = 1; i <= node; ++i) v += D(row, npar + i) * Smat(i, j);
        }
        return v;
    }

    // Under shooting the states restart from the shooting variables after
    // the row of each cut, as in the model evaluation: from there on they no
    // longer depend on the parameters. The derivatives of the values
    // arriving at the cut (the fitting functions of its row, in DFIT) go
    // into the cut's rows of DGC before.
    void restart_at_cut(int t, int ic, int& s) const
    {
        const auto& S = PROBLEM_SIZES;
        if (explicit_model || steady || s > S.NSHOOT || t != ESTIMATION.shooting_rows[s - 1]) return;
        auto DGC = dgc_matrix();
        for (int l = 1; l <= S.NMEAS; ++l)
            for (int j = 1; j <= npar; ++j) DGC(shooting_variable(ic, s, l), j) = total(DFIT, l, j);
        for (int l = 1; l <= S.NMEAS; ++l) {
            GW.Y[l - 1] = X[npar + shooting_variable(ic, s, l) - 1];
            for (int j = 1; j <= npar; ++j) Smat(l, j) = 0;
        }
        ++s;
    }

    // The rows of DGC of the constraints evaluated at row t and value ic.
    void constraint_rows(int t, int ic, double te, double c) const
    {
        auto& S = PROBLEM_SIZES;
        auto DGC = dgc_matrix();
        for (int r = 1; r <= S.NRES; ++r) {
            if (RUN_STATE.ICTIME[r - 1] != t) continue;
            if (S.NCONC > 0 && RUN_STATE.ICCONC[r - 1] != ic) continue;
            S.ICRES = r;
            model_call(8, X, GW.Y, te, c);
            adjoint(DG, r);
            for (int j = 1; j <= npar; ++j) DGC(S.NSHC + r, j) = total(DG, r, j);
        }
    }
};

// The model's own derivatives, row by row in the order of MODFUN's
// residuals. store(n, j, v) sets DF(n, j).
template <class Store>
void analytic_gradients(double* X, const Store& store)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    // The equation solver evaluates the model at XCUR.
    std::copy(X, X + S.NTOT, RUN_STATE.XCUR);
    const DerivativeWalk walk(X);
    int n = 0;
    for (int ic = 1; ic <= std::max(S.NCONC, 1); ++ic) {
        double c = S.NCONC > 0 ? M.CONC[ic - 1] : M.ccur;
        double T = SOLVER_OPTIONS.T0;
        int s = 1; // next cut
        walk.start(c);
        for (int t = 1; t <= S.NTIME; ++t) {
            if (S.NCONC == -1) c = M.CONC[t - 1];
            const double te = walk.advance(t, c, T);
            model_call(7, X, GW.Y, te, c);
            for (int l = 1; l <= S.NMEAS; ++l) {
                const double w = M.W[IA(l, t, ic) - 1];
                if (!(w > 0)) continue;
                ++n;
                walk.adjoint(walk.DFIT, l);
                for (int j = 1; j <= walk.npar; ++j) store(n, j, walk.total(walk.DFIT, l, j) * w);
            }
            walk.restart_at_cut(t, ic, s);
            if (RUN_STATE.PLOT_PASS) continue;
            walk.constraint_rows(t, ic, te, c);
        }
    }
}

} // namespace

void OBJGRA(int N, int L, int LDF, double* X, double* DF)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    if (O.method > 0 && O.method < 6)
        write_record(console_unit, Record().x(1).i(S.NGRAD, 5).x(4).e(RUN_STATE.SSQ, 14, 8));
    if (ESTIMATION.residual_table >= 0) DISPLY();

    const Mat<double> D(DF, LDF, std::max(N, 1));
    if (O.grad_mode >= 1) {
        difference_gradients(N, L, X, D);
    } else {
        // Every caller passes DFR; another output matrix gets its copy there.
        auto DFR = dfr_matrix();
        const bool copy = DF != ESTIMATION.DFR && O.method != 1;
        analytic_gradients(X, [&](int n, int j, double v) {
            D(n, j) = v;
            if (copy) DFR(n, j) = v;
        });
    }
    if (S.NSHOOT > 0) {
        const int nvalues = S.NTIME * S.NMEAS * std::max(S.NCONC, 1);
        if (O.grad_mode < 1) std::copy(MODEL_VALUES.FIT, MODEL_VALUES.FIT + nvalues, GW.MV0);
        shooting_columns(N, L, LDF, X, DF, GW.MV0);
    }
}

void RESGRA(int, int, int MDIM, const double* X, double* DG)
{
    const auto& S = PROBLEM_SIZES;
    auto DGC = dgc_matrix();
    const Mat<double> D(DG, MDIM, S.NTOT);
    for (int r = 1; r <= S.NRES; ++r)
        for (int j = 1; j <= S.NPAR; ++j) D(S.NSHC + r, j) = DGC(S.NSHC + r, j);
    if (S.NSHOOT > 0) SHTGRA(S.NTOT, MDIM, X, DG);
}

void DFGRAD(int I, int, double* GRAD, double* X)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const int n = O.method > 5 ? O.NDES : S.NTOT;
    if (I > 0) {
        if (I == 1) OBJGRA(S.NTOT, MEASUREMENT_TABLE.NOBS, LDFR, X, ESTIMATION.DFR);
        auto DFR = dfr_matrix();
        for (int k = 1; k <= n; ++k) GRAD[k - 1] = DFR(I, k);
    } else if (I < 0 && S.MTOT > 0) {
        auto DGC = dgc_matrix();
        for (int k = 1; k <= n; ++k) GRAD[k - 1] = DGC(-I, k);
    }
}

void LINEQU(int M, int LDA, const double* A, double* X, double* B, int& INFO, int& RANK, double TOL, double* W, int,
            int* IW, int)
{
    INFO = 0;
    const long long m2 = static_cast<long long>(M) * M;
    const Mat<double> AT(W, M, M);
    for (int j = 1; j <= M; ++j)
        for (int i = 1; i <= M; ++i) AT(i, j) = A[(j - 1) + static_cast<long long>(i - 1) * LDA];
    GENINV(AT, M, M, Mat<double>(B, M, 1), 1, TOL, RANK, Vec<double>(W + 2 * m2, M), Vec<double>(W + 2 * m2 + M, M),
           Vec<double>(W + 2 * m2 + 2 * M, M), Vec<int>(IW, M));
    std::copy(B, B + M, X);
}

} // namespace tarvona
