#include "velmor/problem_file.hpp"

#include "fitting/input_warnings.hpp"
#include "mol/integration.hpp"
#include "mol/spatial_derivatives.hpp"
#include "runtime/format.hpp"
#include "runtime/input.hpp"
#include "runtime/units.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona::velmor {

namespace {

void console(std::string_view text) { write_record(console_unit, text); }

// Indentation of the second line of a two-line message: under its text.
constexpr std::string_view second_line = "                ";

bool outside(int v, int lo, int hi) { return v < lo || v > hi; }

void check_count(int value, int lo, int hi, int code, std::string_view text, int dimension,
                 std::string_view count_name, std::string_view dim_name)
{
    tarvona::check_count(VELMOR_WORDS, value, lo, hi, code, text, dimension, count_name, dim_name);
}

[[noreturn]] void insufficient_points(int area)
{
    console(" *** ERROR 34:  Insufficient discretization points in area " + fmt_i(area, 2));
    console(std::string(second_line) + "for chosen order of differential quotient");
    input_error_exit();
}

constexpr std::string_view wrong_grid_point = "Wrong spatial value for fit or coupled ODE";

// The grid as the driver builds it, from XLEFT by the step of each area:
// every step must be one the difference formulas can divide by (their
// weights go with 1/h^2), and every point must stand one step from the one
// before it (a step below the spacing of doubles at XLEFT would vanish or
// grow in the coordinates the formulas take their steps from).
void check_grid()
{
    const auto& A = AREA_TABLE;
    const double largest = largest_input_value(), smallest_step = 1 / std::sqrt(largest);
    double x = SPATIAL_GRID.XLEFT;
    for (int k = 1; k <= PROBLEM_SIZES.NAREA; ++k) {
        const double h = A.AREA_LENGTH(k) / (A.NPAREA(k) - 1);
        if (!(A.AREA_LENGTH(k) <= largest && h >= smallest_step))
            input_error2(59, "Wrong length of area",
                         "(the step of area " + std::to_string(k) + " is too large or too small for the " +
                             "difference formulas)");
        for (int i = 2; i <= A.NPAREA(k); ++i) {
            const double next = x + h;
            if (!(std::fabs(x) <= largest) || !(std::fabs((next - x) - h) <= 1e-4 * h))
                input_error2(59, "Wrong length of area",
                             "(XLEFT too large for the step of area " + std::to_string(k) +
                                 ": its grid points cannot be told apart)");
            x = next;
        }
    }
}

// The texts: the base name that names every output file, the problem
// identifier, the titles and the labels.
void read_texts(ProblemRecordReader& rd)
{
    auto& txt = PROBLEM_TEXTS_RECORD;
    int unused = 0;
    read_problem_texts(rd, txt.base_name, txt.identifier, unused, txt.titles, txt.labels);
}

// The sizes of the model: parameters, PDE components, coupled equations
// with their grid points, boundary points.
void read_model_sizes(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& D = DISCRETIZATION_OPTIONS;
    auto& X = POINT_INDEX_TABLE;
    int ndes = 0;
    rd.ints({&S.NPAR, &O.NBP, &ndes});
    S.NDES = std::min(S.NPAR, ndes);
    if (S.NDES < 1) S.NDES = S.NPAR;
    check_count(S.NPAR, 1, MAXPAR, 21, "Wrong number of parameters", MAXPAR, "NPAR ", "MAXPAR");
    if (outside(O.NBP, 0, S.NPAR)) input_error(41, "Wrong number of break points");

    S.NPDE = rd.one_int();
    check_count(S.NPDE, 1, MAXPDE, 27, "Wrong number of  PDEs", MAXPDE, "NPDE ", "MAXPDE");
    D.NPAE = rd.one_int();
    if (outside(D.NPAE, 0, S.NPDE)) input_error(48, "Wrong number of  PAEs");

    rd.ints({&S.NODEC, &S.NAEC});
    S.NCPL = S.NODEC + S.NAEC;
    check_count(S.NCPL, 0, MAXCPL, 38, "Wrong number of coupled ODEs/DAEs", MAXCPL, "NCPL ", "MAXCPL");
    // Each count on its own must be a count: a negative one would index
    // the point lists from their far end.
    if (S.NODEC < 0 || S.NAEC < 0) input_error(38, "Wrong number of coupled ODEs/DAEs");
    for (int l = 1; l <= S.NODEC; ++l) X.IPODE(l) = rd.one_int();
    for (int l = 1; l <= S.NAEC; ++l) X.IPAE(l) = rd.one_int();

    S.NCPB = rd.one_int();
    check_count(S.NCPB, 2, MAXCPB, 28, "Wrong number of boundaries", MAXCPB, "NCPB ", "MAXCPB");
    // Every area has two boundary points; the numbering of the boundary
    // functions has no place for a lone one.
    if (S.NCPB % 2 != 0) input_error2(28, "Wrong number of boundaries", "(two boundary points per area)");
    S.NAREA = S.NCPB / 2;
}

// The constraints: their number, the equalities among them, and each
// one's time, spatial value and grid point.
void read_constraints(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& X = POINT_INDEX_TABLE;
    S.NRES = rd.one_int();
    check_count(S.NRES, 0, MAXRES, 22, "Wrong number of constraints", MAXRES, "NRES ", "MAXRES");
    S.NEQ = rd.one_int();
    if (outside(S.NEQ, 0, S.NRES)) input_error(23, "Wrong number of equality constraints");
    // Two 20-column reals, then the grid point in columns 51-55.
    constexpr int constraint_form_end = 55;
    for (int r = 1; r <= S.NRES; ++r) {
        rd.labelled(constraint_form_end);
        rd.real_fields(11, 20, 9, {&X.TRES(r), &X.XRES(r)});
        rd.int_fields(51, 5, {&X.IPRES(r)});
        rd.end_fields();
    }
}

// The measurement times, the fitting functions with their grid points, the
// plot points and the report switch, which it returns.
int read_measurement_counts(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& X = POINT_INDEX_TABLE;
    S.NTIME = rd.one_int();
    check_count(S.NTIME, 1, MAXTIM, 2, "Wrong number of time values", MAXTIM, "NTIME", "MAXTIM");
    S.NMEA = rd.one_int();
    check_count(S.NMEA, 1, MAXMEA, 36, "Wrong number of fitting functions", MAXMEA, "NMEA ", "MAXMEA");
    for (int m = 1; m <= S.NMEA; ++m) X.IPFIT(m) = rd.one_int();
    O.NPLOT = rd.one_int();
    if (O.NPLOT == 1) input_error(40, "Wrong number of plot points");
    check_count(O.NPLOT, 0, MAXPLT, 40, "Wrong number of plot points", MAXPLT, "NPLOT", "MAXPLT");
    const int report_switch = rd.one_int();
    if (outside(report_switch, 0, 1)) input_error(3, "Wrong output number");
    return report_switch;
}

// The spatial discretisation: stencil, approximation type, fluxes and
// flux scheme.
void read_discretization(ProblemRecordReader& rd)
{
    auto& D = DISCRETIZATION_OPTIONS;
    D.stencil = rd.one_int();
    if (D.stencil > 2 && D.stencil % 2 == 0) input_error(6, "Number of spatial discretization points wrong");
    D.approx_type = rd.one_int();
    if (outside(D.approx_type, 0, 6)) input_error(42, "Wrong approximation order");
    if ((D.approx_type == 2 || D.approx_type == 3) && D.stencil != 5)
        input_error(43, "Wrong number of discretization points");
    D.FLFLAG = rd.one_int();
    if (outside(D.FLFLAG, 0, 2)) input_error(46, "Wrong FLFLAG");
    D.APFLUX = rd.real10();
    {
        const double a = D.APFLUX;
        const bool ok = std::fabs(a) <= 1 || std::fabs(a - 2) <= 1e-10 || std::fabs(a - 3) <= 1e-10 ||
                        (a >= 11 && a < 100);
        if (!ok) input_error(47, "WRONG APFLUX");
    }
}

// The method with its norm, gradients and design options, the
// optimisation parameters and tolerances.
void read_method(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const double EPS = NUMERIC_CONSTANTS.EPS;
    int& method = O.method;
    rd.ints({&method, &O.norm, &O.grad_mode, &O.design_formula, &O.design_scaling});
    if (O.norm == 0) O.norm = 2;
    if (outside(O.norm, 0, 6)) input_error(55, "Wrong input for data fitting norm");
    if (method >= 2 && method <= 5 && O.norm != 2) input_error(55, "Wrong input for data fitting norm");
    if (O.grad_mode < 1) O.grad_mode = 1;
    if (O.grad_mode > 3) input_error(56, "Wrong input for gradient computation");
    if (outside(method, 0, 8)) input_error(8, "Wrong choice of parameter estimation method");
    if (method == 1 || method == 2) S.NDES = S.NPAR;
    if (method >= 3 && method <= 5) {
        if (S.NRES > 0) input_error(30, "Constraints not allowed for optimization method");
        S.NDES = S.NPAR;
    }
    if (method == 6 || method == 7) {
        if (outside(O.design_formula, 1, 3))
            input_error(61, "Wrong input for difference formula of experimental design criterion");
        if (outside(O.design_scaling, 0, 3))
            input_error(62, "Wrong input for scaling procedure of experimental design criterion");
    }
    const bool fit_method = method >= 1 && method <= 5;
    rd.ints({&O.opt_param1, &O.IALPHA});
    if (fit_method && O.opt_param1 < 1) input_error(9, "Wrong input for first optimization parameter");
    check_significance_level(VELMOR_WORDS, method, O.opt_param1, O.IALPHA, rd.line);
    O.opt_param2 = rd.one_int();
    if (fit_method && O.opt_param2 < 0) input_error(10, "Wrong input for second optimization parameter");
    O.output_control = rd.one_int();
    if (method >= 1 && O.output_control < -1) input_error(11, "Wrong input for output control");
    O.tol1 = rd.real10();
    if (method >= 1 && O.tol1 <= 0) input_error(12, "Wrong input for first optimization tolerance");
    O.tol2 = rd.real10();
    O.tol3 = rd.real10();
    if (method >= 1 && O.tol3 < 0) input_error(14, "Wrong input for third optimization tolerance");
    if (method == 8 && !is_significance_level(O.tol3, EPS))
        input_error(65, "Wrong number of significance level (1, 5, 10 allowed)");
}

// The integrator: its code, parameters, band width and tolerances. Only
// the codes 1 (EXPRK5), 4 (IMPRK5) and 7 (TVDRK) name integrators of the
// system: the others would run without integrating. Algebraic equations,
// of the components or coupled, need IMPRK5.
void read_integrator(ProblemRecordReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const auto& D = DISCRETIZATION_OPTIONS;
    O.ODEP1 = rd.one_int();
    const int code = O.ODEP1;
    if (outside(code, 1, 7)) input_error(15, "Wrong choice of ODE-solver");
    const bool explicit_code = code == 1 || code == 2 || code == 3 || code == 7;
    if (D.NPAE >= 1 && explicit_code) input_error(49, "Wrong ODE-Solver, use IMPRK5");
    if (code != 1 && code != 4 && code != 7)
        input_error2(15, "Wrong choice of ODE-solver", "(1 EXPRK5, 4 IMPRK5 or 7 TVDRK)");
    if (S.NAEC >= 1 && explicit_code) input_error(49, "Wrong ODE-Solver, use IMPRK5");
    O.ODEP2 = rd.one_int();
    if (O.ODEP2 < 0) input_error(16, "Wrong ODE-parameter");
    O.ODEP3 = rd.one_int();
    O.bandwidth = rd.one_int();
    const bool implicit_code = code >= 4 && code <= 6;
    if (implicit_code && O.bandwidth < 0) input_error(29, "Wrong input for band structure");
    O.ODEE1 = rd.real10();
    if (O.ODEE1 < 0) input_error(17, "Wrong first ODE-tolerance");
    // It is the relative accuracy of the model values, on which the
    // difference steps of the gradients are built: 1 or more leaves no
    // accuracy, and a huge one makes the steps overflow.
    if (!(O.ODEE1 < 1))
        input_error2(17, "Wrong first ODE-tolerance",
                     "(a relative accuracy must be below 1, in line" + line_field(rd.line) + ")");
    // IMPRK5 refuses a relative tolerance of ten times its rounding unit or
    // less and an absolute one of 0; EXPRK5 takes either alone, not both 0,
    // which leave the integration no accuracy.
    if (code == 4 && !(O.ODEE1 > smallest_imprk5_tolerance()))
        input_error2(17, "Wrong first ODE-tolerance",
                     "(IMPRK5 needs a relative accuracy above 1E-15, in line" + line_field(rd.line) + ")");
    O.ODEE2 = rd.real10();
    if (O.ODEE2 < 0) input_error(18, "Wrong second ODE-tolerance");
    if (code == 4 && O.ODEE2 == 0)
        input_error2(18, "Wrong second ODE-tolerance",
                     "(IMPRK5 needs a positive absolute accuracy, in line" + line_field(rd.line) + ")");
    if (code == 1 && O.ODEE1 == 0 && O.ODEE2 == 0)
        input_error2(18, "Wrong second ODE-tolerance",
                     "(the relative and the absolute accuracy are both 0, in line" + line_field(rd.line) + ")");
    O.ODEE3 = rd.real10();
    if (O.ODEE3 < 0) input_error(19, "Wrong third ODE-tolerance");
    if (outside(O.ODEP3, 0, 12)) O.ODEP3 = 6;
}

// The left end of the domain and the areas: name, length and grid points,
// and per component the boundary types and the difference formula.
void read_areas(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    const auto& D = DISCRETIZATION_OPTIONS;
    auto& A = AREA_TABLE;
    SPATIAL_GRID.XLEFT = rd.real10();

    // Areas.
    S.NDIS = 0;
    // The area record's form has two integer fields behind the number of
    // points (columns 26-35) that are not read; a component line has three.
    constexpr int area_form_end = 35, component_form_end = 25;
    for (int k = 1; k <= S.NAREA; ++k) {
        rd.fixed(area_form_end);
        A.AREA_NAME[k - 1] = read_text_field(rd.current(), 1, 9);
        rd.real_fields(11, 10, 4, {&A.AREA_LENGTH(k)});
        rd.int_fields(21, 5, {&A.NPAREA(k)});
        rd.end_fields();
        if (D.stencil >= A.NPAREA(k)) insufficient_points(k);
        if (!(A.AREA_LENGTH(k) > 0)) input_error2(59, "Wrong length of area", "(the length must be positive)");
        S.NDIS += A.NPAREA(k);
        for (int i = 1; i <= S.NPDE; ++i) {
            rd.fixed(component_form_end);
            rd.int_fields(11, 5, {&A.BTL(i, k), &A.BTR(i, k), &A.IDIFSL(i, k)});
            rd.end_fields();
            if (D.approx_type == 6) {
                const int sel = A.IDIFSL(i, k);
                if (sel != 1 && sel != 2 && sel != 4 && sel != 5) input_error(42, "Wrong approximation order");
            }
            if (outside(A.BTL(i, k), 0, 3) || outside(A.BTR(i, k), 0, 3))
                input_error2(58, "Wrong boundary type", "(0 none, 1 value, 2 derivative, 3 both)");
        }
        // Every formula and flux scheme of the area reads only points of the
        // area (and an area is one step at least).
        if (A.NPAREA(k) < area_points_needed(k)) insufficient_points(k);
    }
    check_grid();
}

// What the grid's size decides: the grid points of the fitting functions,
// coupled equations and constraints lie on it, the stores hold it, and NODE,
// the size of the semi-discrete system, follows from it.
void grid_points_and_sizes()
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& X = POINT_INDEX_TABLE;
    const bool implicit_code = O.ODEP1 >= 4 && O.ODEP1 <= 6;
    for (int m = 1; m <= S.NMEA; ++m)
        if (outside(X.IPFIT(m), 1, S.NDIS)) input_error(37, wrong_grid_point);
    for (int l = 1; l <= S.NODEC; ++l)
        if (outside(X.IPODE(l), 1, S.NDIS)) input_error(37, wrong_grid_point);
    for (int l = 1; l <= S.NAEC; ++l)
        if (outside(X.IPAE(l), 1, S.NDIS)) input_error(37, wrong_grid_point);
    for (int r = 1; r <= S.NRES; ++r)
        if (outside(X.IPRES(r), 1, S.NDIS)) input_error(37, wrong_grid_point);
    // The state vector lists the coupled equations point by point.
    for (int l = 2; l <= S.NODEC; ++l)
        if (X.IPODE(l) < X.IPODE(l - 1))
            input_error2(37, wrong_grid_point, "(coupled equations in order of their grid points)");
    for (int l = 2; l <= S.NAEC; ++l)
        if (X.IPAE(l) < X.IPAE(l - 1))
            input_error2(37, wrong_grid_point, "(coupled equations in order of their grid points)");

    const long long ndis = S.NDIS, npde = S.NPDE;
    if (ndis * npde + 2 * npde * npde * ndis > LFLUXP)
        input_error(54, "LFLUXP must be at least 2*NPDE*NPDE*NDIS+NPDE*NDIS");
    if (S.NDIS < 3 || S.NDIS > MAXDIS)
        input_error(7, "Too many discretization points (more than MAXDIS=" + fmt_i(MAXDIS, 4) + ")");
    S.NODE = S.NDIS * S.NPDE + S.NCPL;
    if (S.NODE > MAXODE) input_error(32, "Resulting number of ODEs too big");
    if (ndis * npde * std::min(S.NTIME, O.NPLOT) > MAXDDP)
        input_error(35, "Dimensioning parameter MAXDDP too small");
    if (implicit_code && O.bandwidth > S.NODE) input_error(29, "Wrong input for band structure");
}

// The parameters with their bounds, and the scaling of the weights.
void read_parameters(ProblemRecordReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& P = PARAMETER_TABLE;
    PROBLEM_TEXTS_RECORD.parameter_line = rd.line + 1;
    for (int j = 1; j <= S.NPAR; ++j) {
        rd.named_reals(P.names[j - 1], 6, {&P.lower(j), &P.start(j), &P.upper(j)}, 20, 9);
        if (P.lower(j) > P.upper(j) || P.lower(j) > P.start(j) || P.start(j) > P.upper(j))
            input_error(24, "Wrong bounds for parameters to be estimated");
        // The model's values at such a parameter would leave the range of
        // the sums of squares at once.
        for (double v : {P.lower(j), P.start(j), P.upper(j)})
            if (!(std::fabs(v) <= largest_input_value()))
                input_error2(24, "Wrong bounds for parameters to be estimated",
                             "(a bound or start value too large for the sums of squares, in line" +
                                 line_field(rd.line) + ")");
        P.initial(j) = P.start(j);
    }
    O.weight_scaling = rd.one_int();
    if (outside(O.weight_scaling, -2, 1)) input_error(33, "Wrong scale factor for weights");
}

// The measurements, one free-format read per time: times, values and
// weights, the weights scaled, the observations counted, and one more time
// behind the last.
void read_measurements(ProblemRecordReader& rd)
{
    auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& M = MEASUREMENT_TABLE;
    const auto& X = POINT_INDEX_TABLE;
    const double EPS = NUMERIC_CONSTANTS.EPS;
    double sumsq[MAXMEA] = {};
    S.NOBS = 0;
    M.TMIN = 1e20;
    M.TMAX = -1e20;
    double* targets[1 + 2 * MAXMEA];
    const int first_row_line = rd.line + 1;
    const double largest = largest_input_value();
    for (int t = 1; t <= S.NTIME; ++t) {
        int n = 0;
        targets[n++] = &M.T(t);
        for (int i = 1; i <= S.NMEA; ++i) {
            targets[n++] = &M.Y(i, t);
            targets[n++] = &M.W(i, t);
        }
        rd.row(targets, n);
        M.TMIN = std::min(M.TMIN, M.T(t));
        M.TMAX = std::max(M.TMAX, M.T(t));
        // A value left out (weight 0) enters no sum: its placeholder may be
        // of any size.
        for (int i = 1; i <= S.NMEA; ++i) {
            const double y = M.Y(i, t), w = M.W(i, t);
            if (w < 0) input_error(5, "Wrong observation time or weight");
            if ((w != 0 && !(std::fabs(y) <= largest)) || !(w <= largest))
                input_error2(5, "Wrong observation time or weight",
                             "(a measured value or weight too large for the sums of squares, in line" +
                                 line_field(rd.line) + ")");
            if (w > 0) ++S.NOBS;
        }
    }
    for (int i = 1; i <= S.NMEA; ++i) {
        auto each_value = [&](auto f) {
            for (int t = 1; t <= S.NTIME; ++t) f(M.Y(i, t), M.W(i, t));
        };
        sumsq[i - 1] = weigh_values_of_set(each_value, EPS, O.weight_scaling);
    }
    for (int r = 1; r <= S.NRES; ++r)
        if (X.TRES(r) < M.TMIN || X.TRES(r) > M.TMAX) input_error(63, "Constraint time out of bounds");
    if (S.NOBS > MAXOBS) input_error(25, "Total number of experiments too big (increase MAXOBS)");
    // A fit compares the model with its observations, and a design plans
    // from the Jacobian of the weighted residuals: neither has anything to
    // work on without an observation.
    if (O.method >= 1 && O.method <= 5 && S.NOBS < 1)
        input_error2(5, "Wrong observation time or weight", "(a fit needs an observation with a positive weight)");
    if ((O.method == 6 || O.method == 7) && S.NOBS < 1)
        input_error2(5, "Wrong observation time or weight",
                     "(an experimental design needs an observation with a positive weight)");
    if (O.weight_scaling == 1) {
        for (int i = 1; i <= S.NMEA; ++i) {
            if (!(sumsq[i - 1] > 0)) continue;
            const double root = std::sqrt(sumsq[i - 1]);
            for (int t = 1; t <= S.NTIME; ++t) M.W(i, t) /= root;
        }
    }
    // The weighted residuals of the fit and their sums of squares must not
    // overflow: the weighted values (after the scaling) stay within the
    // same bound as the values.
    for (int t = 1; t <= S.NTIME; ++t)
        for (int i = 1; i <= S.NMEA; ++i) {
            const double w = M.W(i, t);
            if (w > 0 && !(w <= largest && w * std::fabs(M.Y(i, t)) <= largest))
                input_error2(5, "Wrong observation time or weight",
                             "(a weighted value too large for the sums of squares, in line" +
                                 line_field(first_row_line + t - 1) + ")");
        }
    // One more time behind the last, without observations, so that the
    // integration runs beyond the last measurement.
    M.T(S.NTIME + 1) = M.T(S.NTIME) + 1e-5;
    S.NTIME += 1;
    for (int i = 1; i <= S.NMEA; ++i) M.Y(i, S.NTIME) = M.W(i, S.NTIME) = 0;
    for (int t = 2; t <= S.NTIME; ++t)
        if (M.T(t) < M.T(t - 1)) input_error(20, "Observation time not increasing or < 0");
}

// Forward (backward) differences of the forward (backward) first
// differences put the three points of a second derivative on one side of
// its point: with diffusion the values then grow without bound, and the
// last (first) point of an area gets 0. The run goes on (where convection
// dominates the diffusion it stays bounded), but it says so at its start.
void warn_one_sided_second_derivatives(int order_line)
{
    const auto& S = PROBLEM_SIZES;
    const auto& D = DISCRETIZATION_OPTIONS;
    const auto& A = AREA_TABLE;
    auto differences = [](int formula) { return formula == 4 ? "forward differences" : "backward differences"; };
    const std::string where =
        " *** WARNING: Second derivatives by one-sided differences in line" + line_field(order_line);
    if (D.approx_type == 4 || D.approx_type == 5) {
        const std::string components = S.NPDE == 1 ? "component 1" : "components 1 to " + std::to_string(S.NPDE);
        input_warning(where, "(approximation type " + std::to_string(D.approx_type) + " forms UXX of " + components +
                                 " by " + differences(D.approx_type) + " of UX: unstable for diffusion)");
        return;
    }
    if (D.approx_type != 6) return;
    // One warning per component, at the first area whose formula is one-sided.
    for (int i = 1; i <= S.NPDE; ++i) {
        for (int k = 1; k <= S.NAREA; ++k) {
            const int formula = A.IDIFSL(i, k);
            if (formula != 4 && formula != 5) continue;
            input_warning(where, "(approximation type 6, formula " + std::to_string(formula) +
                                     ", forms UXX of component " + std::to_string(i) + " in area " +
                                     std::to_string(k) + " by " + differences(formula) +
                                     " of UX: unstable for diffusion)");
            break;
        }
    }
}

// The spatial integrals (a record that cannot be read leaves the flag at
// 0) and the order of the spatial derivatives.
void read_integrals_and_order(ProblemRecordReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& D = DISCRETIZATION_OPTIONS;
    const auto& A = AREA_TABLE;
    D.integral_flag = 0;
    rd.data_block_read();
    rd.try_int(D.integral_flag);
    if (D.integral_flag != 0) {
        bool odd = D.integral_flag == 1;
        for (int k = 1; k <= S.NAREA; ++k)
            if (A.NPAREA(k) % 2 == 0) odd = false;
        if (!odd) input_error2(39, "Number of discretization points not odd ", "for evaluating spatial integrals");
    }
    D.deriv_order = rd.one_int();
    if (outside(D.deriv_order, 1, 2)) input_error(45, "Wrong oder of spatial derivatives");
    if (D.deriv_order == 2) warn_one_sided_second_derivatives(rd.line);
    // The interpolating polynomials hold 2 to 11 points, 3 or more for a
    // second derivative.
    if (!stencil_usable(D.approx_type, D.stencil, D.deriv_order))
        input_error2(6, "Number of spatial discretization points wrong",
                     "(interpolation on 2 to 11 points, 3 or more for second derivatives)");
}

// The settings of the consistent initial values.
void read_consistency(ProblemRecordReader& rd)
{
    auto& O = SOLVER_OPTIONS;
    O.cons_print = rd.one_int();
    if (O.cons_print < 1) O.cons_print = 0;
    O.cons_maxit = rd.one_int();
    if (O.cons_maxit < 1) O.cons_maxit = 50;
    O.cons_acc = rd.real10();
    if (O.cons_acc < 0) O.cons_acc = 1e-8;
}

// The break times: a missing or unreadable count means none.
void read_break_times(ProblemRecordReader& rd)
{
    auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    O.NBT = 0;
    if (O.NBP == 0) {
        int nbt = 0;
        if (rd.try_int(nbt)) O.NBT = nbt;
        if (outside(O.NBT, 0, MAXBRK)) input_error(41, "Wrong number of break points");
        for (int j = 1; j <= O.NBT; ++j) {
            double* target = &O.BT(j);
            rd.row(&target, 1);
        }
        // A break ends one integration segment and starts the next: breaks
        // must follow each other and lie after the start of the integration
        // and not beyond the last measurement.
        const double start = std::min(M.T(1), 0.0);
        for (int j = 1; j <= O.NBT; ++j) {
            const bool after_previous = j == 1 ? O.BT(j) > start : O.BT(j) > O.BT(j - 1);
            if (!after_previous || O.BT(j) > M.TMAX)
                input_error2(57, "Wrong break times",
                             "(increasing, after the start and not beyond the last measurement time)");
        }
    }
}

} // namespace

int parameter_records_line() { return PROBLEM_TEXTS_RECORD.parameter_line; }

void input_error_exit() { tarvona::input_error_exit(VELMOR_WORDS); }

void input_error(int code, std::string_view text) { tarvona::input_error(VELMOR_WORDS, code, text); }

void input_error2(int code, std::string_view text, std::string_view second)
{
    input_error_second(VELMOR_WORDS, code, text, second);
}

int read_velmor_dat()
{
    // The warnings of a run start with its problem file (several runs in one
    // process: the tests, a fuzzer).
    clear_input_warnings();
    // A missing problem file is reported as such (opening it "UNKNOWN" would
    // leave an empty file behind and report its end in line 1).
    std::string why;
    if (!open_input_unit(PROBLEM_UNIT, "velmor.dat", &why)) {
        console(" *** ERROR:  Cannot read the problem file velmor.dat: " + why);
        input_error_exit();
    }
    ProblemRecordReader rd(PROBLEM_UNIT, VELMOR_WORDS, true);

    read_texts(rd);
    read_model_sizes(rd);
    read_constraints(rd);
    const int report_switch = read_measurement_counts(rd);
    read_discretization(rd);
    read_method(rd);
    read_integrator(rd);
    read_areas(rd);
    grid_points_and_sizes();
    read_parameters(rd);
    read_measurements(rd);
    read_integrals_and_order(rd);
    read_consistency(rd);
    read_break_times(rd);
    rd.end_of_problem();
    close_unit(PROBLEM_UNIT);
    return report_switch;
}

} // namespace tarvona::velmor
