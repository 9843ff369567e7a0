// The estimation driver of VELMOR: the tables the method of lines needs, a
// simulation with the statistics of the fit, the data fits in the L1, L2
// and maximum norms by reverse communication with the solvers, the
// experimental design, and the methods that run no solver.
#include "velmor/velmor.hpp"

#include "fitting/after_fit.hpp"
#include "fitting/data_fit.hpp"
#include "fitting/estimation_steps.hpp"
#include "fitting/history_lines.hpp"
#include "fitting/problem_records.hpp"
#include "mol/integration.hpp"
#include "mol/parameter_gradients.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"
#include "velmor/design.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona::velmor {

namespace {

constexpr int LDF = MAXOBS; // rows of the residual Jacobian of OBJGRA

void set_label(std::string_view label)
{
    std::string l(label);
    l.resize(20, ' ');
    ESTIMATION.METHOD_LABEL = l;
}

void history(std::string_view line) { write_record(HISTORY_UNIT, line); }

// Positions of the algebraic equations in the state vector, and of those the
// consistency step adjusts: not an algebraic component at an area end where
// it has a boundary condition.
void algebraic_rows()
{
    auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const auto& X = POINT_INDEX_TABLE;
    auto& R = RUN_STATE;
    const int NPAE = DISCRETIZATION_OPTIONS.NPAE;
    S.NAEQ = S.NAEC + S.NDIS * NPAE;
    R.ALGEBRAIC_ROWS.fill(0);
    R.CONSISTENCY_ROWS.fill(0);
    int naeq = 0, ncons = 0, pos = 0, d = 1, e = 1;
    for (int j = 1; j <= S.NDIS; ++j) {
        for (int i = 1; i <= S.NPDE; ++i) {
            ++pos;
            if (i <= S.NPDE - NPAE) continue;
            R.ALGEBRAIC_ROWS(++naeq) = pos;
            bool fixed = false;
            for (int k = 1; k <= S.NAREA; ++k) {
                if (j == A.IRANGE(1, k) && A.BTL(i, k) > 0) fixed = true;
                if (j == A.IRANGE(2, k) && A.BTR(i, k) > 0) fixed = true;
            }
            if (!fixed) R.CONSISTENCY_ROWS(++ncons) = pos;
        }
        while (d <= S.NODEC && X.IPODE(d) == j) {
            ++pos;
            ++d;
        }
        while (e <= S.NAEC && X.IPAE(e) == j) {
            ++pos;
            ++e;
            R.ALGEBRAIC_ROWS(++naeq) = pos;
            R.CONSISTENCY_ROWS(++ncons) = pos;
        }
    }
    S.NCONS = ncons;
}

// The measurement time nearest to every constraint time, by midpoints.
void constraint_times()
{
    const auto& S = PROBLEM_SIZES;
    const auto& T = MEASUREMENT_TABLE.T;
    auto& X = POINT_INDEX_TABLE;
    const int n = S.NTIME;
    for (int r = 1; r <= S.NRES; ++r) {
        const double t = X.TRES(r);
        int index = 1;
        if (n >= 2 && t > (T(1) + T(2)) / 2) {
            if (t >= (T(n - 1) + T(n)) / 2) {
                index = n;
            } else {
                for (int k = 2; k <= n - 1; ++k) {
                    if ((T(k - 1) + T(k)) / 2 <= t && t <= (T(k) + T(k + 1)) / 2) {
                        index = k;
                        break;
                    }
                }
            }
        }
        X.ITRES(r) = index;
    }
}

// Method 0: the model at X, and with a positive first optimisation
// parameter the statistics of the fit on the status and history files.
void simulation(double* X, double* F, double* FVAL, int& IFAIL, double* WA, int* IW, int LIW, double* RW)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& R = RUN_STATE;
    set_label("(Simulation) .....");
    if (O.output_control > 0) {
        history_long_banner("START OF SIMULATION", 3, 68);
        history("");
    }
    R.PLOTMODE = 0;
    S.residual_table = -1;
    MODFUN(S.NPAR, S.NOBS, X, FVAL);
    const double res = residual_value(FVAL, S.NOBS, O.norm);
    if (S.NRES > 0) RESFUN(S.NPAR, S.NRES, MAXRES, X, F);
    if (O.output_control > 0) {
        simulation_history(res, FVAL, S.NOBS, X, S.NPAR, F, S.NRES);
        history("");
        history("");
    }
    if (O.opt_param1 == 0) {
        write_record(console_unit, Record().x(1).e(res, 14, 8));
        return;
    }
    // Without observations there is nothing to analyse.
    const int nobs = S.NOBS;
    if (nobs < 1) return;

    const int n = S.NDES;
    OBJGRA(n, nobs, LDF, X, RW);
    const Mat<double> DF(RW, LDF, n);
    const Mat<double> J(WA, nobs, n);
    for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= nobs; ++k) J(k, j) = DF(k, j);
    // The statistics are those of least squares whatever the fitting norm:
    // their error variance is the sum of squares over the degrees of freedom.
    simulation_statistics(nobs, n, X, WA, residual_value(FVAL, nobs, 2), O.IALPHA, ESTIMATION.rank_tol, STATUS_UNIT,
                          HISTORY_UNIT, IFAIL, IW, LIW);
}

// The lengths of a data fit's arrays in the frame of the front ends, and
// where the multipliers and the solver's section begin in the real work
// array (1-based).
struct FitLayout {
    long long LMMAX, LNDIM, LMNN2, ustart, wstart;
};

FitLayout fit_layout(int norm, bool many, long long L, long long M, long long N)
{
    switch (norm) {
    case 1: {
        const long long LNDIM = N + 2 * L + 1, LMNN2 = M + 6 * L + 2 * N + 2;
        return {M + 2 * L, LNDIM, LMNN2, LNDIM + 1, LNDIM + LMNN2 + 1};
    }
    case 2: {
        const long long LMMAX = M + L, LNDIM = many ? N + 1 : L + N + 1;
        const long long LMNN2 = many ? M + 2 * N + 2 : M + 3 * L + 2 * N + 2;
        const long long ustart = LMMAX * (many ? N : LNDIM) + M * N + 1;
        return {LMMAX, LNDIM, LMNN2, ustart, ustart + LMNN2};
    }
    default: {
        const long long LMNN2 = M + 2 * L + 2 * N + 4;
        return {M + L, N + 2, LMNN2, M * N + 1, M * N + LMNN2 + 1};
    }
    }
}

// Method 1: the data fit in the problem's norm by reverse communication.
void data_fit(double* X, double* XL, double* XU, double* F, int& IFAIL, double* WA, long long LWA, double* RW,
              long long LRW, int* IW, int LIW, bool* LW, int LLW)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const int norm = O.norm;
    if (norm < 1 || norm > 3) { // norms 4 to 6 run no solver
        no_fit_in_norm_warning(norm);
        return;
    }
    const long long L = S.NOBS, M = S.NRES, N = S.NPAR;
    const bool many = norm == 2 && L > 600;
    // Named variables, not a structured binding: the lambdas below capture
    // them, and clang before 16 (the fuzz build's) cannot capture a binding.
    const FitLayout layout = fit_layout(norm, many, L, M, N);
    const long long LMMAX = layout.LMMAX, LNDIM = layout.LNDIM, LMNN2 = layout.LMNN2;
    const long long ustart = layout.ustart, wstart = layout.wstart;
    const long long remainder = LWA - wstart;
    const bool short_rw = norm == 1 && LMMAX * LNDIM > LRW;
    if (remainder < 100 || short_rw) {
        ListRecord v;
        if (norm != 3)
            v << static_cast<long long>(L) << LWA << wstart << remainder << LRW << LNDIM << LMMAX << M << N;
        else
            v << LWA << remainder;
        dimensions_error(HISTORY_UNIT, v);
        IFAIL = 5000;
        return;
    }
    set_label(front_end_label(norm, many));

    const int l = static_cast<int>(L), m = static_cast<int>(M), n = static_cast<int>(N);
    const FrontEnd fe{.norm = norm, .many = many, .M = m, .ME = S.NEQ, .L = l, .N = n,
                      .LNDIM = static_cast<int>(LNDIM), .LMNN2 = static_cast<int>(LMNN2),
                      .X = X, .F = F, .U = WA + (ustart - 1), .XL = XL, .XU = XU,
                      .FJAC = Mat<double>(norm == 2 ? WA : RW, static_cast<int>(LMMAX),
                                          static_cast<int>(norm == 2 && !many ? LNDIM : N)),
                      .ACC = O.tol1, .ACCQP = 1e-12, .RESSIZ = O.tol2,
                      .MAXFUN = 20, .MAXIT = O.opt_param1, .MAXNM = 20, .RHOB = 0.1,
                      .IPRINT = O.output_control, .IOUT = HISTORY_UNIT,
                      .WA = WA + (wstart - 1), .LWA = static_cast<int>(std::min<long long>(remainder, 2147483647LL)),
                      .KWA = IW, .LKWA = LIW, .ACT = LW, .LACT = LLW};

    // Put back as the last point left it where a trial point cannot be
    // evaluated: the values, RESVEC and RESSQ.
    auto& R = RUN_STATE;
    const StateSection state[] = {{F, static_cast<std::size_t>(std::min(l + m, LFVEC))},
                                  {R.RESVEC.data(), static_cast<std::size_t>(l)},
                                  {&R.RESSQ, 1}};
    auto values = fit_values(state, F, l, m, S.NFUNC, [&] {
        MODFUN(n, l, X, F);
        if (m > 0) RESFUN(n, m, static_cast<int>(LMMAX), X, F + l);
    });
    // The gradients of OBJGRA, copied into the solver's Jacobian.
    static double dfres[LDF * MAXPAR];
    auto gradients = [&] {
        const Mat<double> D(dfres, LDF, n);
        const Mat<double>& FJAC = fe.FJAC;
        OBJGRA(n, l, LDF, X, dfres);
        ++S.NGRAD;
        const auto& GJ = RUN_STATE.GJAC;
        for (int j = 1; j <= n; ++j) {
            for (int k = 1; k <= l; ++k) FJAC(k, j) = D(k, j);
            for (int r = 1; r <= m; ++r) FJAC(l + r, j) = GJ(r, j);
        }
    };
    // The end check: a value is off by up to the integrator's relative and
    // absolute tolerances (TVDRK's fixed step has none of the latter), and
    // the gradients' differences see values accurate to EPSFUN.
    const auto& Mt = MEASUREMENT_TABLE;
    const auto& NC = NUMERIC_CONSTANTS;
    const FitEndCheck check{.Y = Mt.Y.data(),
                            .W = Mt.W.data(),
                            .ld = MAXMEA,
                            .rows = S.NMEA,
                            .cols = S.NTIME,
                            .relative_error = NC.EPSFUN,
                            .absolute_error = O.ODEP1 == 7 ? 0 : O.ODEE2,
                            .accuracy = NC.EPSFUN,
                            .grad_mode = O.grad_mode,
                            .step = NC.GRADSTEP,
                            .step_record = "ODEP3",
                            .named = n,
                            .name = [](int j) { return PARAMETER_TABLE.names[j - 1]; }};
    fit_by_reverse_communication(fe, IFAIL, values, gradients, check);
}

// Method 2 names a solver that is not part of the system: it checks the
// work space that solver would need and writes its report at the start.
void method_nlsnip(double* X, const double* F, int& IFAIL, double* WA, long long LWA)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const long long npar = S.NPAR, nobs = S.NOBS, nres = S.NRES;
    set_label("(NLSNIP) .....");
    const long long K = nres + 2 * npar;
    if (LWA < npar * (nobs + K) + 3 * nobs + 22 * npar + 6 * nres + 2 * npar * npar + 1) {
        IFAIL = 5000;
        return;
    }
    if (3 * nres + 10 * npar >= LIWORK) {
        IFAIL = 5100;
        return;
    }
    IFAIL = 0;
    for (long long k = 0; k < K; ++k) WA[k] = 1;
    if (O.output_control == 0) return;
    nlsnip_history(RUN_STATE.RESVEC.data(), S.NOBS, X, S.NPAR, WA, static_cast<int>(K), F, S.NRES);
}

// Method 3 names a solver that is not part of the system: it stores the
// bounds and its options where that solver would read them.
void method_dn2gb(const double* XL, const double* XU, int& IFAIL, double* WA, int* IW)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    set_label("(DN2GB) .....");
    const long long npar = S.NPAR, nobs = S.NOBS;
    const long long first = npar * (nobs + 2 * npar + 21) + 2 * nobs + 106;
    for (long long i = 0; i < npar; ++i) {
        WA[first - 1 + 2 * i] = XL[i];
        WA[first + 2 * i] = XU[i];
    }
    IW[16] = 20;
    IW[17] = O.opt_param1;
    dn2gb_settings(IW, WA, O.output_control != 0, HISTORY_UNIT, O.tol1, O.tol2);
    IFAIL = IW[0] > 6 ? IW[0] : 0;
}

// The results block of a fit with the residual table: parameters, weighted
// residuals and constraint values.
void results_block(const double* X, const double* F)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    if (O.output_control > 0 || S.residual_table < 1) return;
    results_history(
        ESTIMATION.METHOD_LABEL, X, S.NPAR, [](int i) { return fmt_a(PARAMETER_TABLE.names[i - 1], 6); },
        RUN_STATE.RESVEC.data(), S.NOBS, F + S.NOBS, S.NRES, " ");
    S.residual_table = -1;
}

} // namespace

void prepare_estimation()
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& A = AREA_TABLE;
    auto& N = NUMERIC_CONSTANTS;
    auto& R = RUN_STATE;
    const auto& M = MEASUREMENT_TABLE;

    S.IERR = 0;
    R.PLOTEVAL = false;
    R.grad_eval = 0;
    A.IRANGE.fill(0);
    A.IBCV.fill(0);
    A.IBCD.fill(0);

    N.TINY = 1e-10;
    N.EPS = compute_eps();
    N.EPSFUN = std::max(N.EPS, O.ODEE1);
    N.GRADSTEP = N.EPSFUN;
    if (O.grad_mode >= 1 && O.grad_mode <= 3) {
        if (O.ODEP3 != 0) N.GRADSTEP = std::pow(10.0, -O.ODEP3);
        else if (O.grad_mode == 1) N.GRADSTEP = std::sqrt(N.EPSFUN);
        else if (O.grad_mode == 2) N.GRADSTEP = std::cbrt(N.EPSFUN);
        else N.GRADSTEP = std::pow(N.EPSFUN / 72, 0.25);
    }
    if (O.method == 6 || O.method == 7) ESTIMATION.design_step = O.tol3 != 0 ? O.tol3 : std::cbrt(N.EPSFUN);
    if (O.output_control < 0) {
        O.output_control = 0;
        S.residual_table = 0;
    } else {
        S.residual_table = -1;
    }

    S.NAREA = S.NCPB / 2;
    A.IRANGE(1, 1) = 1;
    SETBNDS();
    S.NCPL = S.NODEC + S.NAEC;
    S.NODE = S.NDIS * S.NPDE + S.NCPL;
    if (O.ODEP1 >= 4 && O.ODEP1 <= 6 && O.bandwidth == 0) O.bandwidth = S.NODE;

    auto& XG = SPATIAL_GRID.XGRID;
    XG(1) = SPATIAL_GRID.XLEFT;
    for (int k = 1; k <= S.NAREA; ++k) {
        if (k > 1) XG(A.IRANGE(1, k)) = XG(A.IRANGE(2, k - 1));
        const double h = A.AREA_LENGTH(k) / (A.NPAREA(k) - 1);
        for (int i = A.IRANGE(1, k) + 1; i <= A.IRANGE(2, k); ++i) XG(i) = XG(i - 1) + h;
    }

    R.T0 = std::min(M.T(1), 0.0);
    O.NBT = (O.NBP > 0 ? O.NBP : O.NBT) + 1;
    O.BT(O.NBT) = M.T(S.NTIME);
    algebraic_rows();
    constraint_times();
}

void VELMOR(int, int, int, double* X, double* XL, double* XU, double* F, double* FVAL, int& IFAIL, double* WA,
            int LWA, double* RW, int LRW, int* IW, int LIW, bool* LW, int LLW)
{
    const auto& O = SOLVER_OPTIONS;
    prepare_estimation();

    switch (O.method) {
    case 0: simulation(X, F, FVAL, IFAIL, WA, IW, LIW, RW); return;
    case 1: data_fit(X, XL, XU, F, IFAIL, WA, LWA, RW, LRW, IW, LIW, LW, LLW); break;
    case 2: method_nlsnip(X, F, IFAIL, WA, LWA); break;
    case 3: method_dn2gb(XL, XU, IFAIL, WA, IW); break;
    case 4: set_label("(ZAVRUN) ....."); break;
    case 6:
    case 7:
        if (!experimental_design(X, XL, XU, F, FVAL, IFAIL, WA, LWA, IW, LIW, LW, LLW)) return;
        break;
    default: break; // 5 and 8: no solver
    }
    if (IFAIL == 5000 || IFAIL == 5100) return;
    results_block(X, F);
}

} // namespace tarvona::velmor
