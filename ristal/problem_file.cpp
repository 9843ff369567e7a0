#include "ristal/problem_file.hpp"

#include "fitting/input_warnings.hpp"
#include "fitting/problem_records.hpp"
#include "integrators/integrators.hpp"
#include "ristal/inddir.hpp"
#include "ristal/records.hpp"
#include "runtime/format.hpp"
#include "runtime/input.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tarvona {

namespace {

void console(std::string_view text) { write_record(console_unit, text); }

// Indentation of the second line of a two-line message.
constexpr std::string_view second_line = "                ";

// The largest magnitude of a measured value, a weight and their product:
// the squares of MAXEVL such values still add up without overflow.
const double LARGEST_VALUE = std::sqrt(std::numeric_limits<double>::max() / MAXEVL);

// RISTAL's wrong-format line carries no label.
class ProblemReader : public ProblemRecordReader {
public:
    ProblemReader() : ProblemRecordReader(PROBLEM_UNIT, RISTAL_WORDS) {}
};

// An error line with a second line that says what is wrong, then the
// input-error exit.
[[noreturn]] void input_error_why(int code, std::string_view text, std::string_view why)
{
    input_error_second(RISTAL_WORDS, code, text, "(" + std::string(why) + ")");
}

bool outside(int v, int lo, int hi) { return v < lo || v > hi; }

// The largest half order of the Laplace inversion that double precision
// serves: the weights alternate in sign and cancel, and above it the
// rounding of their sum outgrows the method's own error, some 25-fold with
// each further order (for exp(-t/2) up to t = 10 the error is smallest at 9,
// 1E-5, 7E-5 at 10, 2E-3 at 11, 0.05 at 12 and 1 at 13).
constexpr int LARGEST_ACCURATE_HALF_ORDER = 10;

void check_count(int value, int lo, int hi, int code, std::string_view text, int dimension,
                 std::string_view count_name, std::string_view dim_name)
{
    tarvona::check_count(RISTAL_WORDS, value, lo, hi, code, text, dimension, count_name, dim_name);
}

// The texts: the base name that names every output file, the model
// identifier with the model kind (3: a model in the Laplace domain), the
// titles and the labels.
void read_texts(ProblemReader& rd)
{
    auto& txt = PROBLEM_TEXTS_RECORD;
    int kind = 0;
    read_problem_texts(rd, txt.base_name, txt.identifier, kind, txt.titles, txt.labels);
    txt.laplace = kind == 3;
}

// The parameters with the break points and design parameters among them,
// and the constraints with the time and value of the second variable of
// each.
void read_parameter_and_constraint_counts(ProblemReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& M = MEASUREMENT_TABLE;
    int ndes = 0;
    rd.ints({&S.NPAR, &O.NBP, &ndes});
    O.NDES = std::min(S.NPAR, ndes) > 0 ? std::min(S.NPAR, ndes) : S.NPAR;
    check_count(S.NPAR, 1, 100, 21, "Wrong number of parameters", MAXPAR, "NPAR ", "MAXPAR");
    if (outside(O.NBP, 0, S.NPAR)) input_error(36, "Wrong number of break points");

    S.NRES = rd.one_int();
    check_count(S.NRES, 0, 200, 22, "Wrong number of constraints", MAXRES, "NRES ", "MAXRES");
    S.NEQ = rd.one_int();
    if (outside(S.NEQ, 0, S.NRES)) input_error(23, "Wrong number of constraints");
    auto ctime = vec(M.ctime, MAXRES);
    auto cconc = vec(M.cconc, MAXRES);
    for (int j = 1; j <= S.NRES; ++j) rd.reals({&ctime(j), &cconc(j)}, 20, 4);
}

// The sizes of the model and the data: equations, values of the second
// variable, times with the plot spacing, measurement sets, plot points, the
// report switch; and the store of the values they make.
void read_sizes(ProblemReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    S.NODE = rd.one_int();
    check_count(S.NODE, 0, 500, 7, "Wrong number of differential equations", MAXODE, "NODE ", "MAXODE");
    // A model in the Laplace domain has no states to integrate: the
    // inversion takes its fitting functions alone, and the ODE-solver code
    // is the inversion's order. A model kind 3 that an identifier of nine
    // characters left in column 9 would fit an ODE model as another one.
    if (PROBLEM_TEXTS_RECORD.laplace && S.NODE > 0)
        input_error_why(7, "Wrong number of differential equations",
                        "a model in the Laplace domain, model kind 3 in line 2, has none: NODE 0 in line" +
                            line_field(rd.line));
    S.NCONC = rd.one_int();
    check_count(S.NCONC, -1, 200, 6, "Wrong number of concentrations", MAXCON, "NCONC", "MAXCON");
    rd.ints({&S.NTIME, &O.plot_spacing});
    check_count(S.NTIME, 1, 2000, 2, "Wrong number of time values", MAXTIM, "NTIME", "MAXTIM");
    if (outside(O.plot_spacing, 0, 1)) input_error(64, "Wrong input for plot type");
    S.NMEAS = rd.one_int();
    check_count(S.NMEAS, 1, 50, 1, "Wrong number of measurement sets", MAXMEA, "NMEAS", "MAXMEA");
    O.NPLOT = rd.one_int();
    check_count(O.NPLOT, 0, 500, 35, "Wrong number of plot points", MAXPLT, "NPLOT", "MAXPLT");
    // One plot point would put the plot grid's end on its start (a division
    // by zero), except on the grid of the second variable, which has its own
    // 200 points.
    if (O.NPLOT == 1 && !(S.NTIME == 1 && S.NCONC >= 2)) {
        console(" *** ERROR 35:  Wrong number of plot points");
        console(std::string(second_line) + "(a plot curve needs 0 or at least 2 points)");
        input_error_exit();
    }
    S.report_switch = rd.one_int();
    if (outside(S.report_switch, 0, 1)) input_error(3, "Wrong output number");

    const long long groups = std::max(S.NCONC, 1);
    const long long plots = std::max(O.NPLOT, 1);
    if (groups * S.NTIME * S.NMEAS > MAXEVL ||
        (S.NTIME > 1 && S.NCONC > 1 && S.NMEAS * S.NCONC * plots > MAXEVL))
        input_error(27, "Too many experimental observations (MAXEVL too small)");
    // With one value of the second variable per time, the plot pass stores the
    // model on the full grid of plot times by plot values.
    if (S.NCONC == -1 && S.NMEAS * plots * plots > MAXEVL) {
        console(" *** ERROR 27:  Too many experimental observations (MAXEVL too small)");
        console(std::string(second_line) + "(the plot pass stores NMEAS*NPLOT*NPLOT model values when NCONC = -1)");
        input_error_exit();
    }
}

// The method with shooting, norm, gradients and design options, the
// optimisation parameters and tolerances.
void read_method(ProblemReader& rd)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const double EPS = RUN_STATE.EPS;
    int& method = O.method;
    rd.ints({&method, &O.ISHT, &O.norm, &O.grad_mode, &O.design_option, &O.design_scaling});
    if (O.norm == 0) O.norm = 2;
    if (outside(O.norm, 0, 6)) input_error(54, "Wrong input for data fitting norm");
    if ((method == 8 || (method >= 2 && method <= 5)) && O.norm != 2)
        input_error(54, "Wrong input for data fitting norm");
    if (method == 6 || method == 7) {
        if (outside(O.design_scaling, 0, 3))
            input_error(62, "Wrong input for scaling procedure of experimental design criterion");
        if (O.ISHT > 0) input_error(65, "Shooting not allowed for experimental design");
        if (O.NBP > 0) input_error(66, "Variable break points not allowed for experimental design");
    }
    if (O.grad_mode == 0) O.grad_mode = 1;
    if (method > 5) {
        if (O.ISHT > 0) input_error(56, "Shooting not allowed for experimental design");
        if (O.NBP > 0) input_error(57, "Variable break points not allowed for experimental design");
    }
    if (outside(O.grad_mode, -1, 3)) input_error(55, "Wrong input for gradient computation");
    if (outside(method, 0, 8)) input_error(8, "Wrong choice of parameter estimation method");
    if (method >= 3 && method <= 5) {
        if (S.NRES > 0) input_error(30, "Constraints not allowed for optimization method");
        if (O.ISHT > 0) input_error(45, "Shooting not allowed for selected optimization code");
    }
    if (outside(O.ISHT, 0, S.NTIME)) input_error(41, "Wrong input for shooting index ISHT");

    const bool fit_method = (method >= 1 && method <= 5) || method == 8;
    rd.ints({&O.opt_param1, &O.IALPHA});
    if (fit_method && O.opt_param1 <= 0) input_error(9, "Wrong input for first optimization parameter");
    check_significance_level(RISTAL_WORDS, method, O.opt_param1, O.IALPHA, rd.line);
    O.opt_param2 = rd.one_int();
    if (fit_method && O.opt_param2 < 0)
        input_error(10, "Wrong input for second optimization parameter (must be greater than 0)");
    S.output_control = rd.one_int();
    if (method > 0 && S.output_control < -1) input_error(11, "Wrong input for output control");
    O.tol1 = rd.real10();
    if ((method <= 5 || method == 8) && O.tol1 <= 0)
        input_error(12, "Wrong input for first optimization tolerance");
    O.tol2 = rd.real10();
    O.tol3 = rd.real10();
    if (method > 0 && O.tol3 < 0) input_error(14, "Wrong input for third optimization tolerance");
    if (method == 8 && !is_significance_level(O.tol3, EPS))
        input_error(67, "Wrong inpt for significance level (only 1, 5, or 10 allowed)");
}

// The ODE solver with its parameters, band width and tolerances. Codes 2,
// 3, 5 and 6 name integrators that are not part of the system, and code 0
// integrates nothing: a model with differential equations is refused with
// them rather than run without an integration (5, 6 and 0 stay valid for
// steady-state systems, checked below).
void read_ode_solver(ProblemReader& rd)
{
    const auto& txt = PROBLEM_TEXTS_RECORD;
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const double EPS = RUN_STATE.EPS;
    O.ode_code = rd.one_int();
    const int code = O.ode_code;
    if (S.NODE > 0 && (code < 0 || (code > 6 && code != 11) || code == 2 || code == 3))
        input_error(15, "Wrong choice of differential equation solver");
    if (O.NBP > 0 && code > 6) input_error(37, "Break points not allowed for IND_DIR");
    if (O.NBP == 0 && code > 10 && O.ISHT > 0 && O.grad_mode < 0)
        input_error(53, "Shooting not possible for INDDIR with analytical derivatives");
    if (txt.laplace && code > MAXSTH) {
        console(" *** ERROR 68:  Wrong order of the Laplace inversion");
        console(std::string(second_line) + "(the half order of the Stehfest method must be at most " +
                std::to_string(MAXSTH) + ")");
        input_error_exit();
    }
    // Without weights the inversion gives 0 for every model value.
    if (txt.laplace && code < 1) {
        console(" *** ERROR 68:  Wrong order of the Laplace inversion");
        console(std::string(second_line) + "(the half order of the Stehfest method must be at least 1)");
        input_error_exit();
    }
    if (txt.laplace && code > LARGEST_ACCURATE_HALF_ORDER) {
        const std::string best = std::to_string(LARGEST_ACCURATE_HALF_ORDER);
        const std::string what = "(above " + best + " the rounding of its sum outgrows the method's error: 7 to " +
                                 best + " are best)";
        input_warning(" *** WARNING: Half order " + std::to_string(code) + " of the Laplace inversion in line" +
                          line_field(rd.line) + " loses digits to rounding",
                      what);
    }
    if (S.NODE > 0 && (code == 0 || code == 4 || code == 5 || code == 6)) {
        rd.ints({&O.ode_param1, &S.NALG, &O.index1, &O.index2, &O.index3});
        if (outside(S.NALG, 0, S.NODE) || S.NALG > 100) input_error(39, "Wrong number of algebraic equations");
        if (O.index1 < 0 || O.index2 < 0 || O.index3 < 0) input_error(29, "Wrong index for IMPRK5");
        if (S.NALG > 0 && S.NALG < S.NODE && code != 4 && (O.index2 > 0 || O.index3 > 0))
            input_error(33, "ODE-solver is unable to solve DAE with index > 1");
        if (code != 4 && S.NALG < S.NODE) input_error(15, "Wrong choice of differential equation solver");
    } else {
        // The record's form is that of the codes above: five fields.
        O.ode_param1 = rd.one_int(5);
    }
    if (S.NODE > 0 && O.ode_param1 < 0) input_error(16, "Wrong ODE-parameter");
    // With one value of the second variable per time row there is no value
    // for the right-hand sides between the rows.
    if (S.NCONC == -1 && S.NODE > S.NALG)
        input_error_why(6, "Wrong number of concentrations",
                        "NCONC = -1 only for explicit models and steady states, not with differential equations");
    // The model's own gradients need its derivative store, which codes 1 to 3
    // do not compile, and integrate sensitivities with IND_DIR, which solves
    // no algebraic equations.
    if (O.grad_mode == -1 && S.NODE > 0 && code >= 1 && code <= 3)
        input_error_why(55, "Wrong input for gradient computation",
                        "analytical gradients of a model with differential equations need ODE-solver code 4 or 11");
    if (O.grad_mode == -1 && S.NALG > 0 && S.NALG < S.NODE)
        input_error_why(55, "Wrong input for gradient computation",
                        "analytical gradients are not possible for differential-algebraic equations");
    O.ode_param2 = rd.one_int();
    O.bandwidth = rd.one_int();
    if (S.NODE > 0 && code >= 4 && code <= 6 && outside(O.bandwidth, 1, S.NODE))
        input_error(38, "Wrong input for bandwidth of Jacobian");
    // A relative tolerance below the rounding unit asks for the impossible,
    // and the scaled errors of the integrators would overflow with it.
    auto below_rounding = [&](double tol) { return S.NODE > 0 && tol > 0 && tol < EPS; };
    // The relative and absolute accuracy of a model that is integrated. A
    // relative one of 1 or more leaves its values no accuracy (the difference
    // steps of the gradients are built on it too); an absolute one beyond the
    // magnitude of any value a fit can compare accepts every error, while one
    // above 1 may well suit states of a large magnitude.
    // IMPRK5 refuses a relative tolerance of ten times its rounding unit or
    // less and an absolute one of 0, IND_DIR (code 11, and the sensitivities
    // of gradient mode -1) a relative one below its least; EXPRK5 takes
    // either alone. Both 0 leave an integration no accuracy.
    const bool integrated = S.NODE > S.NALG, imprk5 = integrated && code == 4;
    const bool inddir = integrated && (code == 11 || O.grad_mode == -1);
    O.ode_tol1 = rd.real10();
    if (S.NODE > 0 && O.ode_tol1 < 0) input_error(17, "Wrong first ODE-tolerance");
    if (below_rounding(O.ode_tol1))
        input_error_why(17, "Wrong first ODE-tolerance", "below the rounding unit, in line" + line_field(rd.line));
    if (integrated && !(O.ode_tol1 < 1))
        input_error_why(17, "Wrong first ODE-tolerance",
                        "a relative accuracy must be below 1, in line" + line_field(rd.line));
    if (imprk5 && !(O.ode_tol1 > 10 * IMPRK5_ROUNDING_UNIT))
        input_error_why(17, "Wrong first ODE-tolerance",
                        "IMPRK5 needs a relative accuracy above 1E-15, in line" + line_field(rd.line));
    if (inddir && !(O.ode_tol1 >= INDDIR_SMALLEST_RELTOL))
        input_error_why(17, "Wrong first ODE-tolerance",
                        "IND_DIR needs a relative accuracy of at least 1.44E-15, in line" + line_field(rd.line));
    O.ode_tol2 = rd.real10();
    if (S.NODE > 0 && O.ode_tol2 < 0) input_error(18, "Wrong second ODE-tolerance");
    // The absolute one is in the units of the states: 1E-25 suits states of
    // 1E-15. Only one below the reciprocal of the largest value is absurd.
    if (integrated && O.ode_tol2 > 0 && O.ode_tol2 < 1 / LARGEST_VALUE)
        input_error_why(18, "Wrong second ODE-tolerance",
                        "an absolute accuracy too small for any value of a fit, in line" + line_field(rd.line));
    if (integrated && !(O.ode_tol2 <= LARGEST_VALUE))
        input_error_why(18, "Wrong second ODE-tolerance",
                        "an absolute accuracy too large for any value of a fit, in line" + line_field(rd.line));
    if (imprk5 && O.ode_tol2 == 0)
        input_error_why(18, "Wrong second ODE-tolerance",
                        "IMPRK5 needs a positive absolute accuracy, in line" + line_field(rd.line));
    if (integrated && O.ode_tol1 == 0 && O.ode_tol2 == 0)
        input_error_why(18, "Wrong second ODE-tolerance",
                        "the relative and the absolute accuracy are both 0, in line" + line_field(rd.line));
    O.ode_tol3 = rd.real10();
    if (S.NODE > 0 && O.ode_tol3 < 0) input_error(19, "Wrong third ODE-tolerance");
}

// The parameters with their bounds, and the scaling of the weights.
void read_parameters(ProblemReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& P = PARAMETER_TABLE;
    PROBLEM_TEXTS_RECORD.parameter_line = rd.line + 1;
    for (int i = 0; i < S.NPAR; ++i) {
        rd.named_reals(P.names[i], 6, {&P.lower[i], &P.start[i], &P.upper[i]}, 20, 9);
        P.initial[i] = P.current[i] = P.start[i];
        if (P.lower[i] > P.upper[i] || P.lower[i] > P.start[i] || P.start[i] > P.upper[i])
            input_error(24, "Wrong bounds for parameters to be estimated");
        // The model's values at such a parameter would leave the range of
        // the sums of squares at once.
        for (double v : {P.lower[i], P.start[i], P.upper[i]})
            if (!(std::fabs(v) <= LARGEST_VALUE))
                input_error_why(24, "Wrong bounds for parameters to be estimated",
                                "a bound or start value too large for the sums of squares, in line" +
                                    line_field(rd.line));
    }
    O.weight_scaling = rd.one_int();
    if (outside(O.weight_scaling, -2, 1)) input_error(28, "Wrong scale factor for weights");
}

// The measurements, one free-format read per row: times, values of the
// second variable, measured values and weights; the weights scaled and the
// observations counted.
void read_measurements(ProblemReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    auto& M = MEASUREMENT_TABLE;
    const double EPS = RUN_STATE.EPS;
    const long long groups = std::max(S.NCONC, 1);
    auto T = vec(M.T, MAXTIM);
    auto C = vec(M.CONC, MAXTIM);
    auto Y = vec(M.Y, MAXEVL);
    auto W = vec(M.W, MAXEVL);
    double sumsq[MAXMEA] = {};
    M.NOBS = static_cast<int>(groups) * S.NTIME * S.NMEAS;
    M.tmin = M.cmin = 1e20;
    M.tmax = M.cmax = -1e20;
    double* targets[2 + 2 * MAXMEA];
    const int first_row_line = rd.line + 1;
    for (int k = 1; k <= groups; ++k) {
        for (int t = 1; t <= S.NTIME; ++t) {
            int n = 0;
            targets[n++] = &T(t);
            double* c = nullptr;
            if (S.NCONC == -1) c = &C(t);
            else if (S.NCONC >= 1) c = &C(k);
            if (c) targets[n++] = c;
            for (int i = 1; i <= S.NMEAS; ++i) {
                targets[n++] = &Y(IA(i, t, k));
                targets[n++] = &W(IA(i, t, k));
            }
            rd.row(targets, n);
            // The inversion of a model in the Laplace domain is defined for
            // times above 0 only: a row at or before 0 would get no model
            // value but 0.
            if (PROBLEM_TEXTS_RECORD.laplace && !(T(t) > 0))
                input_error_why(20, "Observation time not increasing or less than zero",
                                "a model in the Laplace domain is inverted at times above 0 only, in line" +
                                    line_field(rd.line));
            // A value left out (weight 0) enters no sum: its placeholder
            // may be of any size.
            for (int i = 1; i <= S.NMEAS; ++i) {
                const double y = Y(IA(i, t, k)), w = W(IA(i, t, k));
                if ((w != 0 && !(std::fabs(y) <= LARGEST_VALUE)) || !(w <= LARGEST_VALUE))
                    input_error_why(5, "Wrong observation time or weight",
                                    "a measured value or weight too large for the sums of squares, in line" +
                                        line_field(rd.line));
            }
            M.tmin = std::min(M.tmin, T(t));
            M.tmax = std::max(M.tmax, T(t));
            if (c) {
                M.cmin = std::min(M.cmin, *c);
                M.cmax = std::max(M.cmax, *c);
            }
            // A weight of 0 leaves the value out, with shooting too: it is
            // no residual, and nothing of the fit, its statistics, reports or
            // plots sees it.
            for (int i = 1; i <= S.NMEAS; ++i) {
                const double w = W(IA(i, t, k));
                if (w < 0) input_error(5, "Wrong observation time or weight");
                if (w == 0) --M.NOBS;
                if (M.NOBS > MAXOBS) input_error(25, "Total number of experiments too big");
            }
        }
    }
    for (int i = 1; i <= S.NMEAS; ++i) {
        auto each_value = [&](auto f) {
            for (int k = 1; k <= groups; ++k)
                for (int t = 1; t <= S.NTIME; ++t) f(Y(IA(i, t, k)), W(IA(i, t, k)));
        };
        sumsq[i - 1] = weigh_values_of_set(each_value, EPS, O.weight_scaling);
    }
    M.ccur = S.NCONC >= 1 ? C(1) : 0;
    if (O.weight_scaling == 1) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            if (!(sumsq[i - 1] > 0)) continue;
            const double root = std::sqrt(sumsq[i - 1]);
            for (int k = 1; k <= groups; ++k)
                for (int t = 1; t <= S.NTIME; ++t) W(IA(i, t, k)) /= root;
        }
    }
    // The weighted residuals of the fit and their sums of squares must not
    // overflow: the weighted values (after the scaling) stay within the
    // same bound as the values.
    for (int k = 1; k <= groups; ++k)
        for (int t = 1; t <= S.NTIME; ++t)
            for (int i = 1; i <= S.NMEAS; ++i) {
                const double w = W(IA(i, t, k));
                if (w > 0 && !(w <= LARGEST_VALUE && w * std::fabs(Y(IA(i, t, k))) <= LARGEST_VALUE))
                    input_error_why(5, "Wrong observation time or weight",
                                    "a weighted value too large for the sums of squares, in line" +
                                        line_field(first_row_line + (k - 1) * S.NTIME + t - 1));
            }
}

// What the measurements must give: an observation for a fit or a design,
// increasing times and values of the second variable, constraint times
// among the measurement times.
void check_measurements()
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const auto T = vec(M.T, MAXTIM);
    const auto C = vec(M.CONC, MAXTIM);
    const auto ctime = vec(M.ctime, MAXRES);
    if (O.method >= 1 && O.method <= 5 && M.NOBS < 1)
        input_error_why(5, "Wrong observation time or weight", "a fit needs an observation with a positive weight");
    // A design plans from the Jacobian of the weighted residuals: without an
    // observation it has no row to plan from.
    if ((O.method == 6 || O.method == 7) && M.NOBS < 1)
        input_error_why(5, "Wrong observation time or weight",
                        "an experimental design needs an observation with a positive weight");
    constexpr std::string_view not_increasing = "Observation time not increasing or less than zero";
    if (S.NCONC >= 1)
        for (int k = 2; k <= S.NCONC; ++k)
            if (C(k) < C(k - 1)) input_error(20, not_increasing);
    if (O.plot_spacing == 1 && (M.tmin <= 0 || (S.NTIME < 2 && S.NCONC > 1 && M.cmin <= 0)))
        input_error(20, not_increasing);
    for (int t = 2; t <= S.NTIME; ++t)
        if (T(t) < T(t - 1)) input_error(20, not_increasing);
    for (int j = 1; j <= S.NRES; ++j)
        if (ctime(j) < M.tmin || ctime(j) > M.tmax) input_error(63, "Constraint time out of bounds");
}

// The settings of the consistent initial values.
void read_consistency(ProblemReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    constexpr std::string_view bad_consistency = "Wrong tolerance for KRONAL to get consistency";
    rd.data_block_read();
    O.cons_print = rd.one_int();
    if (O.cons_print > 4) input_error(34, bad_consistency);
    O.cons_maxit = rd.one_int();
    if (O.cons_maxit < 0) input_error(34, bad_consistency);
    O.TOLC = rd.real10();
    if (O.TOLC > 1) input_error(34, bad_consistency);
    // The algebraic equations are accepted within the square root of TOLC: a
    // negative tolerance would end such a run in a floating-point trap.
    if (S.NALG > 0 && O.TOLC < 0) input_error(34, bad_consistency);
}

// The break times of a model with differential equations; the last
// measurement time is appended as the last of them.
void read_break_times(ProblemReader& rd)
{
    const auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const auto T = vec(MEASUREMENT_TABLE.T, MAXTIM);
    if (S.NODE > 0) {
        auto BT = vec(O.BT, MAXBRK + 1);
        if (O.NBP == 0) {
            O.NBT = rd.optional_int();
            if (outside(O.NBT, 0, MAXBRK)) input_error(36, "Wrong number of break points");
            for (int j = 1; j <= O.NBT; ++j) {
                double* target = &BT(j);
                rd.row(&target, 1);
            }
            // Each break ends an interval and starts the next: out of order,
            // repeated, or outside the integration from the start time to
            // the last measurement time, they would integrate backwards or
            // lose measurements.
            const double t0 = S.NODE == S.NALG ? T(1) : std::min(0.0, T(1));
            for (int j = 1; j <= O.NBT; ++j)
                if (!(BT(j) >= t0 && BT(j) < T(S.NTIME) && (j == 1 || BT(j) > BT(j - 1))))
                    input_error_why(69, "Wrong break times",
                                    "they must increase, from the start time up to before the last time");
        }
        if ((O.NBT > 0 || O.NBP > 0) && O.ISHT > 0) input_error(47, "Shooting not recommended for break points");
        if (O.NBP > 0) O.NBT = O.NBP;
        // Gradient mode -1 integrates the sensitivities through IND_DIR from
        // the start to the end without the restarts that the model values
        // take at break times: its gradients would belong to another model.
        if (O.grad_mode == -1 && S.NODE > S.NALG) {
            bool restarts = O.NBP > 0;
            for (int j = 1; j <= O.NBT; ++j)
                if (BT(j) < T(S.NTIME)) restarts = true;
            if (restarts) input_error(37, "Break points not allowed for IND_DIR");
        }
        O.NBT += 1;
        BT(O.NBT) = T(S.NTIME);
    }
}

// Multiple shooting: the cuts, and the totals of variables and
// constraints with the shooting variables and conditions.
void set_shooting()
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    const auto T = vec(MEASUREMENT_TABLE.T, MAXTIM);
    const long long groups = std::max(S.NCONC, 1);
    S.NSHOOT = 0;
    if (O.ISHT > 0) {
        if (S.NODE != S.NMEAS) input_error(40, "Number of measurement sets must be equal to number of ODEs");
        if (S.NTIME < 2) input_error(46, "Shooting not possible for less than 2 times");
        O.T0 = (S.NODE == 0 || S.NODE == S.NALG) ? T(1) : std::min(0.0, T(1));
        O.shoot_first = O.T0 < T(1) ? 1 : (O.ISHT == 1 ? 2 : O.ISHT);
        S.NSHOOT = std::max(0, (S.NTIME + O.ISHT - O.shoot_first - 1) / O.ISHT);
        if (S.NSHOOT > MAXSHT) input_error(42, "Too many shooting points");
        if (S.NSHOOT >= O.NPLOT - 1) input_error(48, "Number of shooting must be smaller than number of plot points");
        if (S.NRES > 0) {
            console(" *** ERROR 49:  Shooting not recommended for constrained problems");
            console(std::string(second_line) + "(too dangerous in case of dynamic constraints)");
            input_error_exit();
        }
    }
    S.NSHC = S.NSHOOT * S.NMEAS * static_cast<int>(groups);
    S.NTOT = S.NPAR + S.NSHC;
    S.MTOT = S.NRES + S.NSHC;
    S.METOT = S.NEQ + S.NSHC;
    if (S.NTOT > MAXPAR) input_error(43, "Total number of variables exceeded");
    if (S.MTOT > MAXRES) input_error(44, "Total number of constraints exceeded");
}

} // namespace

int parameter_records_line() { return PROBLEM_TEXTS_RECORD.parameter_line; }

void input_error_exit() { tarvona::input_error_exit(RISTAL_WORDS); }

void input_error(int code, std::string_view text) { tarvona::input_error(RISTAL_WORDS, code, text); }

void input_error_beyond(int code, std::string_view text, std::string_view count, std::string_view dimension)
{
    tarvona::input_error_beyond(RISTAL_WORDS, code, text, count, dimension);
}

void read_ristal_dat()
{
    // The warnings of a run start with its problem file (several runs in one
    // process: the tests, a fuzzer).
    clear_input_warnings();
    // A missing problem file is reported as such (opening it "UNKNOWN" would
    // leave an empty file behind and report its end in line 1).
    std::string why;
    if (!open_input_unit(PROBLEM_UNIT, "ristal.dat", &why)) {
        console(" *** ERROR:  Cannot read the problem file: " + why);
        input_error_exit();
    }
    ProblemReader rd;

    read_texts(rd);
    read_parameter_and_constraint_counts(rd);
    read_sizes(rd);
    read_method(rd);
    read_ode_solver(rd);
    read_parameters(rd);
    read_measurements(rd);
    check_measurements();
    read_consistency(rd);
    read_break_times(rd);
    rd.end_of_problem();
    close_unit(PROBLEM_UNIT);
    set_shooting();
}

} // namespace tarvona
