// The estimation driver: a simulation with the statistics of the fit, the
// data fits in the L1, L2 and maximum norms by reverse communication with
// the solvers, and the methods that run no solver; the history-file lines
// of the program.
#include "fitting/after_fit.hpp"
#include "fitting/data_fit.hpp"
#include "fitting/estimation_steps.hpp"
#include "ristal/estimation.hpp"
#include "ristal/model_paths.hpp"
#include "ristal/ristal.hpp"
#include "ristal/shooting.hpp"
#include "ristal/steady_state.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"
#include "solvers/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona {

EstimationState ESTIMATION;

void EstimationState::reset()
{
    std::fill(std::begin(DFR), std::end(DFR), 0.0);
    std::fill(std::begin(DGC), std::end(DGC), 0.0);
    FDSTEP = 0;
    design_step = 0;
    residual_table = -1;
    driver_calls = 0;
    std::fill(std::begin(shooting_rows), std::end(shooting_rows), 0);
    std::fill(std::begin(lower), std::end(lower), 0.0);
    std::fill(std::begin(upper), std::end(upper), 0.0);
}

void reset_estimation() { ESTIMATION.reset(); }

void DISPLY() { residual_table_row(ESTIMATION.residual_table, RUN_STATE.SSQ); }

double value_accuracy()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const double eps = RUN_STATE.EPS;
    // A steady state is solved to TOLC, but never more accurately than the
    // rounding unit: a zero TOLC would give no step at all. The values of a
    // model in the Laplace domain carry the rounding of its inversion: a
    // finer step would differentiate that noise.
    if (S.NODE > 0 && S.NODE == S.NALG) return std::max(O.TOLC, eps);
    if (S.NODE > 0) return std::max(std::min(O.ode_tol1, O.ode_tol2), eps);
    return PROBLEM_TEXTS_RECORD.laplace ? std::max(inversion_rounding(eps), eps) : eps;
}

double difference_step() { return difference_step_of_mode(SOLVER_OPTIONS.grad_mode); }

double difference_step_of_mode(int mode)
{
    const auto& O = SOLVER_OPTIONS;
    if (mode < 1) return RUN_STATE.EPS;
    if (O.ode_param2 > 0) return std::pow(10.0, -O.ode_param2);
    const double t = value_accuracy();
    switch (mode) {
    case 1: return std::sqrt(t);
    case 2: return std::cbrt(t);
    default: return std::pow(t / 72, 0.25);
    }
}

namespace {

std::string label20(std::string_view s) { return fixed_width(s, 20); }

void set_label(std::string_view s) { RUN_STATE.METHOD_LABEL = label20(s); }

// Shooting rows and, on the first call of the run, the shooting variables
// at their start values. The statistics pass keeps the fitted ones.
void shooting_setup(double* X, double* XL, double* XU)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& E = ESTIMATION;
    for (int k = 1; k <= S.NSHOOT; ++k) E.shooting_rows[k - 1] = O.shoot_first + (k - 1) * O.ISHT;
    E.shooting_rows[S.NSHOOT] = S.NTIME;
    if (E.driver_calls > 1 || S.NSHOOT == 0) return;
    int q = 0;
    for (int c = 1; c <= std::max(S.NCONC, 1); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= S.NMEAS; ++l) {
                ++q;
                const double v = shooting_start(c, k, l);
                X[S.NPAR + q - 1] = v;
                XL[S.NPAR + q - 1] = v - 1e30;
                XU[S.NPAR + q - 1] = v + 1e30;
            }
}

// Method 0: the model at X, and with a positive first optimisation
// parameter the statistics of the fit on the status and history files.
void simulation(double* X, double* FV, double* F, int& IRET, double* WA, long long LWA, int* KWA, int LKWA)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const int nobs = MEASUREMENT_TABLE.NOBS;
    set_label("(Simulation) ......");
    ESTIMATION.residual_table = -1;
    if (S.output_control > 0) history_banner("START OF SIMULATION");
    MODFUN(S.NTOT, nobs, X, F);
    const double res = residual_value(F, nobs, O.norm);
    if (S.NRES > 0) RESFUN(S.NTOT, S.MTOT, MAXRES, X, FV);
    if (S.output_control > 0) simulation_history(res, F, nobs, X, S.NPAR, FV + S.NSHC, S.NRES);
    if (O.opt_param1 == 0) {
        write_record(console_unit, Record().x(1).e(res, 14, 8));
        return;
    }

    const int n = O.NDES > 0 ? O.NDES : S.NPAR;
    const long long jac = static_cast<long long>(nobs) * n;
    const long long shooting_work = S.NSHOOT > 0 ? static_cast<long long>(S.NSHC) * n : 0;
    const long long need = jac + static_cast<long long>(n) * n + n + 2LL * n * n + 3LL * n + shooting_work;
    if (nobs < 1 || need > LWA) {
        // Without observations there are no statistics; without room for
        // them the run ends like every other shortage of work space.
        IRET = nobs < 1 ? 0 : 5000;
        return;
    }
    const Mat<double> J(WA, nobs, n);
    double grad[MAXPAR];
    if (S.NSHOOT > 0) {
        // The statistics describe the fitted trajectory whatever method found
        // it: the states at the cuts move with the parameters.
        DFGRAD(1, n, grad, X);
        shooting_statistics_jacobian(n, J, WA + (need - shooting_work));
    } else {
        for (int i = 1; i <= nobs; ++i) {
            DFGRAD(i, n, grad, X);
            for (int k = 1; k <= n; ++k) J(i, k) = grad[k - 1];
        }
    }
    // The statistics are those of least squares whatever the fitting norm:
    // their error variance is the sum of squares over the degrees of freedom.
    double ssq = 0;
    for (int i = 1; i <= nobs; ++i) ssq += F[i - 1] * F[i - 1];
    simulation_statistics(nobs, n, X, WA, ssq, O.IALPHA, RUN_STATE.rank_tol, STATUS_UNIT, HISTORY_UNIT, IRET, KWA,
                          LKWA);
}

// The lengths of a data fit's arrays in the frame of the front ends, and
// how much of the real work array the driver takes before the solver's
// section.
struct FitLayout {
    long long LMMAX, LNDIM, LMNN2, used;
};

FitLayout fit_layout(int norm, bool many, int L, int M, int N)
{
    switch (norm) {
    case 1: {
        const long long LNDIM = N + 2LL * L + 1, LMNN2 = M + 6LL * L + 2LL * N + 2;
        return {M + 2LL * L, LNDIM, LMNN2, LNDIM + LMNN2};
    }
    case 2: {
        const long long LMNN2 = many ? M + 2LL * N + 2 : M + 3LL * L + 2LL * N + 2;
        return {static_cast<long long>(L) + M, many ? N + 1LL : static_cast<long long>(L) + N + 1, LMNN2,
                static_cast<long long>(M) * N + LMNN2 + 4};
    }
    default: {
        const long long LMNN2 = M + 2LL * L + 2LL * N + 4;
        return {static_cast<long long>(L) + M, N + 2LL, LMNN2, static_cast<long long>(M) * N + LMNN2};
    }
    }
}

// Method 1: the data fit in the problem's norm by reverse communication.
void data_fit(double* X, double* XL, double* XU, double* FV, int LX, int& IRET, double* WA, long long LWA,
              double* WJ, long long LWJ, int* KWA, int LKWA, bool* ACT, int LACT)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const int norm = O.norm;
    if (norm < 1 || norm > 3) { // norms 4 to 6 run no solver
        no_fit_in_norm_warning(norm);
        return;
    }
    const int L = MEASUREMENT_TABLE.NOBS, M = S.MTOT, ME = S.METOT, N = S.NTOT;
    const bool many = norm == 2 && L > 500;
    // Named variables, not a structured binding: the lambdas below capture
    // them, and clang before 16 (the fuzz build's) cannot capture a binding.
    const FitLayout layout = fit_layout(norm, many, L, M, N);
    const long long LMMAX = layout.LMMAX, LNDIM = layout.LNDIM, LMNN2 = layout.LMNN2, used = layout.used;
    const long long remainder = LWA - used - 1;
    // The front ends keep their added variables behind X, and the Jacobian
    // with its added columns fills the second array.
    const bool short_x = LNDIM > LX;
    const bool short_jac = LMMAX * LNDIM > LWJ;
    if (remainder < 100 || short_x || short_jac) {
        ListRecord v;
        if (norm == 1)
            v << L << LWA << used + 1 << remainder << LWJ << LNDIM << LMMAX << M << N;
        else
            v << LWA << remainder;
        dimensions_error(HISTORY_UNIT, v);
        IRET = 5000;
        return;
    }
    set_label(front_end_label(norm, many));

    const FrontEnd fe{.norm = norm, .many = many, .M = M, .ME = ME, .L = L, .N = N,
                      .LNDIM = static_cast<int>(LNDIM), .LMNN2 = static_cast<int>(LMNN2),
                      .X = X, .F = FV, .U = norm == 1 ? WA + LNDIM : WA + static_cast<long long>(M) * N,
                      .XL = XL, .XU = XU, .FJAC = Mat<double>(WJ, static_cast<int>(LMMAX), static_cast<int>(LNDIM)),
                      .ACC = O.tol1, .ACCQP = 1e-12, .RESSIZ = O.tol2,
                      .MAXFUN = 30, .MAXIT = O.opt_param1, .MAXNM = 30, .RHOB = 1000,
                      .IPRINT = S.output_control, .IOUT = HISTORY_UNIT,
                      .WA = WA + used, .LWA = static_cast<int>(std::min<long long>(remainder, 2147483647LL)),
                      .KWA = KWA, .LKWA = LKWA, .ACT = ACT, .LACT = LACT, .in_units = S.NSHC};

    // Under shooting the solver works with the shooting variables and
    // conditions in the units of the weighted residuals (shooting_weights)
    // and with the parameters in their own (shooting_parameter_units); the
    // model sees XM, its variables in the units of the states.
    const bool shooting = S.NSHOOT > 0;
    double su[MAXPAR], sw[MAXPAR], XM_shooting[MAXPAR], kept_lower[MAXPAR], kept_upper[MAXPAR];
    double* XM = shooting ? XM_shooting : X;
    if (shooting) {
        shooting_parameter_units(X, su);
        shooting_weights(sw);
        for (int j = 0; j < N; ++j) {
            const double f = j < S.NPAR ? 1 / su[j] : sw[j - S.NPAR];
            kept_lower[j] = XL[j];
            kept_upper[j] = XU[j];
            X[j] *= f;
            XL[j] *= f;
            XU[j] *= f;
        }
    }
    auto model_variables = [&] {
        if (shooting) shooting_variables_in_states(N, su, sw, X, XM);
    };

    // Put back as the last point left it where a trial point cannot be
    // evaluated: the values, the residuals and SSQ.
    auto& rs = RUN_STATE;
    const StateSection state[] = {{FV, static_cast<std::size_t>(std::min(L + M, LFVEC))},
                                  {rs.RESIDUALS, static_cast<std::size_t>(std::min(L, LFRES))},
                                  {&rs.SSQ, 1}};
    auto values = fit_values(state, FV, L, M, PROBLEM_SIZES.NFUNC, [&] {
        model_variables();
        MODFUN(N, L, XM, FV);
        if (M > 0) RESFUN(N, M, M, XM, FV + L);
        if (shooting) weigh_shooting_conditions(sw, FV + L);
    });
    auto gradients = [&] {
        const auto DFR = dfr_matrix();
        const Mat<double>& FJAC = fe.FJAC;
        model_variables();
        OBJGRA(N, L, LDFR, XM, ESTIMATION.DFR);
        ++PROBLEM_SIZES.NGRAD;
        // Constraint gradients: for the L1 norm straight into the constraint
        // rows of the Jacobian, otherwise at the start of the work array.
        if (M > 0) {
            if (norm == 1) RESGRA(N, M, static_cast<int>(LMMAX), XM, &FJAC(L + 1, 1));
            else RESGRA(N, M, M, XM, WA);
        }
        for (int j = 1; j <= N; ++j) {
            for (int n = 1; n <= L; ++n) FJAC(n, j) = DFR(n, j);
            if (norm != 1)
                for (int r = 1; r <= M; ++r) FJAC(L + r, j) = WA[(r - 1) + static_cast<long long>(j - 1) * M];
        }
        if (shooting) weigh_shooting_jacobian(su, sw, L, M, N, static_cast<int>(LMMAX), FJAC.ptr);
    };
    // The end check: an integrated value is off by up to its relative and
    // absolute tolerances, a steady state as far as equations solved within
    // sqrt(TOLC) leave it, any other value by its one accuracy; the
    // gradients' differences see that accuracy.
    const auto& Mt = MEASUREMENT_TABLE;
    const int stored = S.NTIME * S.NMEAS * std::max(S.NCONC, 1);
    const bool integrated = S.NODE > S.NALG, steady = S.NODE > 0 && S.NODE == S.NALG;
    const double eps = RUN_STATE.EPS;
    const FitEndCheck check{.Y = Mt.Y,
                            .W = Mt.W,
                            .ld = stored,
                            .rows = stored,
                            .cols = 1,
                            .relative_error = integrated ? std::max(O.ode_tol1, eps)
                                              : steady   ? std::max(std::sqrt(O.TOLC), eps)
                                                         : value_accuracy(),
                            .absolute_error = integrated ? O.ode_tol2 : 0,
                            .accuracy = value_accuracy(),
                            .states_accuracy = S.NALG > 0 ? &EQUATION_SOLVER.unresolved : nullptr,
                            .grad_mode = O.grad_mode,
                            .step = ESTIMATION.FDSTEP,
                            .step_record = "ODEP2",
                            .named = S.NPAR,
                            .name = [](int j) { return PARAMETER_TABLE.names[j - 1]; }};
    EQUATION_SOLVER.unresolved = 0;
    fit_by_reverse_communication(fe, IRET, values, gradients, check);
    if (shooting) {
        shooting_variables_in_states(N, su, sw, X, X);
        for (int j = 0; j < N; ++j) {
            XL[j] = kept_lower[j];
            XU[j] = kept_upper[j];
        }
    }
}

// Method 2 names a solver that is not part of the system: it checks the
// work space that solver would need and writes its report at the start.
void method_nlsnip(double* X, double* XL, double* XU, const double* FV, const double* F, int& IRET, double* WA,
                   long long LWA, double* WJ, long long LWJ, int LKWA)
{
    const auto& S = PROBLEM_SIZES;
    const int npar = S.NPAR, nobs = MEASUREMENT_TABLE.NOBS, nres = S.NRES;
    set_label("(NLSNIP) ......");
    for (int i = 0; i < npar; ++i) {
        ESTIMATION.lower[i] = XL[i];
        ESTIMATION.upper[i] = XU[i];
    }
    const long long K = nres + 2LL * npar;
    const long long mn = std::min(nobs, npar);
    const long long need = npar * K + static_cast<long long>(nobs) * npar + mn + 3 * K + 1 + 3 * mn + 6LL * npar +
                           3 * (nobs + K) + 2LL * npar * npar;
    const long long ineed = npar + 3 * K + 1 + 3 * mn;
    if (need > LWA) {
        IRET = 5000;
        return;
    }
    if (ineed > LKWA) {
        IRET = 5100;
        return;
    }
    (void)WJ, (void)LWJ;
    for (long long k = 0; k < K; ++k) WA[k] = 1;
    if (S.output_control <= 0) return;
    nlsnip_history(F, nobs, X, npar, WA, static_cast<int>(K), FV + nobs + S.NSHC, nres);
}

// Method 3 names a solver that is not part of the system: it stores the
// bounds and its options where that solver would read them.
void method_dn2gb(const double* XL, const double* XU, int& IRET, double* WA, double* WJ, int* KWA)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    set_label("(DN2GB) ......");
    for (int i = 0; i < S.NPAR; ++i) {
        WJ[2 * i] = XL[i];
        WJ[2 * i + 1] = XU[i];
    }
    KWA[16] = O.opt_param2;
    KWA[17] = O.opt_param1;
    dn2gb_settings(KWA, WA, S.output_control != 0, HISTORY_UNIT, O.tol1, O.tol2);
    IRET = KWA[0];
}

// The results block of a run with the residual table: parameters, weighted
// residuals and constraint values.
void results_block(const double* X, const double* FV)
{
    const auto& S = PROBLEM_SIZES;
    auto& counter = ESTIMATION.residual_table;
    if (S.output_control > 0 || counter < 1) return;
    const int nobs = MEASUREMENT_TABLE.NOBS;
    results_history(
        RUN_STATE.METHOD_LABEL, X, S.NPAR, [](int i) { return fixed_width(PARAMETER_TABLE.names[i - 1], 6); },
        RUN_STATE.RESIDUALS, nobs, FV + nobs + S.NSHC, S.NRES, "");
    counter = -1;
}

} // namespace

void RISTAL(int LX, int, int, double* X, double* XL, double* XU, double* FV, double* F, int& IRET, double* WA, int LWA,
            double* WJ, int LWJ, int* KWA, int LKWA, bool* ACT, int LACT)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& E = ESTIMATION;
    const auto& M = MEASUREMENT_TABLE;

    // Prologue.
    ++E.driver_calls;
    IRET = 0;
    RUN_STATE.PLOT_PASS = false;
    RUN_STATE.EPS = compute_eps();
    O.T0 = (S.NODE == 0 || S.NODE == S.NALG) ? M.T[0] : std::min(0.0, M.T[0]);
    RUN_STATE.NUMERIC_CONSTANT = 1e-11;
    if (S.output_control < 0) {
        S.output_control = 0;
        E.residual_table = 0;
    } else {
        E.residual_table = -1;
    }
    if (O.ode_param2 < 0 || O.ode_param2 > 12) O.ode_param2 = 6;
    E.FDSTEP = difference_step();
    if (O.method == 6 || O.method == 7) E.design_step = O.tol3 != 0 ? O.tol3 : std::cbrt(value_accuracy());
    set_constraint_rows();
    shooting_setup(X, XL, XU);
    for (int i = 0; i < S.NTOT; ++i) {
        E.lower[i] = XL[i];
        E.upper[i] = XU[i];
    }

    switch (O.method) {
    case 0: simulation(X, FV, F, IRET, WA, LWA, KWA, LKWA); return;
    case 1: data_fit(X, XL, XU, FV, LX, IRET, WA, LWA, WJ, LWJ, KWA, LKWA, ACT, LACT); break;
    case 2: method_nlsnip(X, XL, XU, FV, F, IRET, WA, LWA, WJ, LWJ, LKWA); break;
    case 3: method_dn2gb(XL, XU, IRET, WA, WJ, KWA); break;
    case 4: set_label("(ZAVRUN) ......"); break;
    case 5: set_label("(NELDER) ......"); break;
    case 6:
    case 7:
        set_label("(KRONAL) ......");
        experimental_design(X, XL, XU, FV, F, IRET, WA, LWA, WJ, LWJ, KWA, LKWA, ACT, LACT);
        break;
    default: break; // 8: no solver
    }
    if (IRET == 5000 || IRET == 5100 || IRET == 1999) return;
    results_block(X, FV);
}

} // namespace tarvona
