// Reading velmor.dat: every refused input with its exact console text and a
// failing exit status, and what a valid file leaves in the records.
#include "support.hpp"

#include "fitting/input_warnings.hpp"
#include "runtime/units.hpp"
#include "velmor/problem_file.hpp"
#include "velmor/records.hpp"
#include "velmor/velmor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace tarvona::velmor::test {
namespace {

// Builds the console lines written when a count goes past its compiled dimension. The count comes
// padded to five characters ("NPAR ", "NTIME") because the message prints it in that width.
std::vector<std::string> block(const std::string& count, const std::string& dim)
{
    // The empty first and last strings are the blank console lines around the three text lines, so
    // a case built with this block expects six lines after its error line.
    return {"",
            "     Input value for " + count + " reached upper bound " + dim + ".",
            "     Decrease input parameter or increase " + dim + " in file velmor.inc.",
            "     In the latter case, you will have to compile and link the main ",
            "     program VELMOR.EXE again.",
            ""};
}

// Puts the error line first and then the block, as the reader writes them when a count passes its
// dimension. For example, NPAR 52 against MAXPAR gives the ERROR 21 line followed by the six lines
// of block("NPAR ", "MAXPAR").
std::vector<std::string> with_block(const std::string& message, const std::string& count, const std::string& dim)
{
    std::vector<std::string> r = {message};
    for (const auto& l : block(count, dim)) r.push_back(l);
    return r;
}

// As the run does it: the first empty console line, then the reading.
void read_in_child()
{
    // reset_records clears every record before the reading, so what the child reads depends on
    // velmor.dat alone. The same EPS is set in read_here, so both ways of reading see one
    // constant.
    write_record(console_unit, "");
    reset_records();
    NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37);
    // The return value is dropped here: in the child, only the console text and the exit status
    // are compared. Every refused input ends the child with status 1, as InputError checks.
    read_velmor_dat();
}

// Writes the problem text to velmor.dat in a fresh temporary directory and reads it in a child
// process. An input error that ends the process then ends only the child, and its console text and
// status come back in the RunResult.
RunResult read_problem(const Problem& p)
{
    TempDir dir;
    dir.write("velmor.dat", p.text());
    return run_function_in_child(dir, read_in_child);
}

// One refused input. The name becomes the name of the test instance, change edits a default
// Problem, and message holds the lines that input_error_console frames into the full expected
// console.
struct ErrorCase {
    const char* name;
    std::function<void(Problem&)> change;
    std::vector<std::string> message;
};

// Sixteen spaces, the width of " *** ERROR 17:  " with its two-digit code, so continuation lines
// start under the message text. The one-digit cases (ERROR 5) use the same indent.
const std::string second = "                ";

// The line of the default problem's first record with this label, as the
// messages write it ("in line" and three columns).
std::string in_line(const std::string& label)
{
    // The line numbers always come from the default Problem, not the changed one. A case that adds
    // lines before the label still gets the default position: one_data_row_more_than_the_times
    // relies on this, since its surplus row stands where INTEGR stood.
    const auto lines = lines_of(Problem().text());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(label, 0) == 0) {
            std::string n = std::to_string(i + 1);
            return "in line" + std::string(3 - n.size(), ' ') + n;
        }
    // No line of the default problem starts with the label; the expected message then carries this
    // text and cannot match the console.
    return "no such record";
}

// Each case changes the default problem in one respect and lists the exact lines expected. Where
// several fields must change, the lambdas join the assignments with the comma operator or write
// them as statements; either way, all of them run before the reading.
const ErrorCase ERROR_CASES[] = {
    {"empty_base_name", [](Problem& p) { p.base = std::string(70, ' ') + "x"; },
     {" *** ERROR 31:  Empty string for output file name"}},
    {"base_name_in_another_directory", [](Problem& p) { p.base = "../heat"; },
     {" *** ERROR 31:  Wrong string for output file name",
      "                (the files of a run lie in the working directory: no '/' in the name)"}},
    {"base_name_with_a_control_character", [](Problem& p) { p.base = "he\tat"; },
     {" *** ERROR 31:  Wrong string for output file name",
      "                (a control character or NUL byte cannot stand in a file name)"}},
    {"relative_accuracy_of_one", [](Problem& p) { p.odee1 = "1."; },
     {" *** ERROR 17:  Wrong first ODE-tolerance", second + "(a relative accuracy must be below 1, " + in_line("ODEE1") + ")"}},
    {"relative_accuracy_beyond_range", [](Problem& p) { p.odee1 = "1.E300"; },
     {" *** ERROR 17:  Wrong first ODE-tolerance", second + "(a relative accuracy must be below 1, " + in_line("ODEE1") + ")"}},
    // Tolerances that IMPRK5 refuses (it used to stop the run at the first
    // integration with "TOLERANCES ARE TOO SMALL"), and none at all.
    {"imprk5_without_an_absolute_accuracy", [](Problem& p) { p.odee2 = "0."; },
     {" *** ERROR 18:  Wrong second ODE-tolerance",
      second + "(IMPRK5 needs a positive absolute accuracy, " + in_line("ODEE2") + ")"}},
    {"imprk5_without_a_relative_accuracy", [](Problem& p) { p.odee1 = "0."; },
     {" *** ERROR 17:  Wrong first ODE-tolerance",
      second + "(IMPRK5 needs a relative accuracy above 1E-15, " + in_line("ODEE1") + ")"}},
    {"imprk5_relative_accuracy_at_ten_rounding_units", [](Problem& p) { p.odee1 = "1.0E-15"; },
     {" *** ERROR 17:  Wrong first ODE-tolerance",
      second + "(IMPRK5 needs a relative accuracy above 1E-15, " + in_line("ODEE1") + ")"}},
    {"exprk5_without_any_accuracy", [](Problem& p) { p.odep1 = "1", p.odee1 = "0.", p.odee2 = "0."; },
     {" *** ERROR 18:  Wrong second ODE-tolerance",
      second + "(the relative and the absolute accuracy are both 0, " + in_line("ODEE2") + ")"}},
    {"area_length_beyond_range", [](Problem& p) { p.areas[0].length = "1.E300"; },
     {" *** ERROR 59:  Wrong length of area",
      second + "(the step of area 1 is too large or too small for the difference formulas)"}},
    {"area_length_below_range", [](Problem& p) { p.areas[0].length = "1.E-300"; },
     {" *** ERROR 59:  Wrong length of area",
      second + "(the step of area 1 is too large or too small for the difference formulas)"}},
    {"left_end_beyond_the_steps", [](Problem& p) { p.xleft = "1.E20"; },
     {" *** ERROR 59:  Wrong length of area",
      second + "(XLEFT too large for the step of area 1: its grid points cannot be told apart)"}},
    {"bounds_beyond_range", [](Problem& p) { p.params[0].lower = "-1.E300"; },
     {" *** ERROR 24:  Wrong bounds for parameters to be estimated",
      second + "(a bound or start value too large for the sums of squares, " + in_line("D     ") + ")"}},
    {"weight_beyond_range", [](Problem& p) { p.rows[1] = "0.2 0.3 1.E160"; },
     {" *** ERROR 5:  Wrong observation time or weight",
      second + "(a measured value or weight too large for the sums of squares, in line" +
          in_line("0.2 0.3").substr(7) + ")"}},
    {"weighted_value_beyond_range", [](Problem& p) { p.rows[1] = "0.2 1.E100 1.E100"; },
     {" *** ERROR 5:  Wrong observation time or weight",
      second + "(a weighted value too large for the sums of squares, in line" + in_line("0.2 0.3").substr(7) + ")"}},
    {"one_data_row_more_than_the_times", [](Problem& p) { p.rows.push_back("0.4 0.1 1."); },
     {" *** ERROR 2:  Wrong number of time values",
      // The surplus row stands where the default problem has its INTEGR record.
      second + "(line" + in_line("INTEGR").substr(7) +
          " holds a row of numbers where a labelled record belongs: more data rows than NTIME)"}},
    {"no_parameters", [](Problem& p) { p.npar = "0"; }, {" *** ERROR 21:  Wrong number of parameters"}},
    {"parameters_beyond_dimension", [](Problem& p) { p.npar = "52"; },
     with_block(" *** ERROR 21:  Wrong number of parameters", "NPAR ", "MAXPAR")},
    {"break_points", [](Problem& p) { p.nbp = "2"; }, {" *** ERROR 41:  Wrong number of break points"}},
    {"no_pdes", [](Problem& p) { p.npde = "0"; }, {" *** ERROR 27:  Wrong number of  PDEs"}},
    {"pdes_beyond_dimension", [](Problem& p) { p.npde = "51"; },
     with_block(" *** ERROR 27:  Wrong number of  PDEs", "NPDE ", "MAXPDE")},
    {"algebraic_components", [](Problem& p) { p.npae = "2"; }, {" *** ERROR 48:  Wrong number of  PAEs"}},
    {"coupled_beyond_dimension", [](Problem& p) { p.nodec = "60", p.naec = "41"; },
     with_block(" *** ERROR 38:  Wrong number of coupled ODEs/DAEs", "NCPL ", "MAXCPL")},
    {"negative_coupled_count", [](Problem& p) { p.nodec = "-1", p.naec = "1"; },
     {" *** ERROR 38:  Wrong number of coupled ODEs/DAEs"}},
    {"one_boundary", [](Problem& p) { p.ncpb = "1"; }, {" *** ERROR 28:  Wrong number of boundaries"}},
    {"boundaries_beyond_dimension", [](Problem& p) { p.ncpb = "52"; },
     with_block(" *** ERROR 28:  Wrong number of boundaries", "NCPB ", "MAXCPB")},
    {"odd_boundaries", [](Problem& p) { p.ncpb = "3"; },
     {" *** ERROR 28:  Wrong number of boundaries", second + "(two boundary points per area)"}},
    {"constraints_beyond_dimension", [](Problem& p) { p.nres = "201"; },
     with_block(" *** ERROR 22:  Wrong number of constraints", "NRES ", "MAXRES")},
    {"equalities", [](Problem& p) { p.neq = "1"; }, {" *** ERROR 23:  Wrong number of equality constraints"}},
    {"no_times", [](Problem& p) { p.ntime = "0"; }, {" *** ERROR 2:  Wrong number of time values"}},
    {"times_beyond_dimension", [](Problem& p) { p.ntime = "1001"; },
     with_block(" *** ERROR 2:  Wrong number of time values", "NTIME", "MAXTIM")},
    {"no_fitting_functions", [](Problem& p) { p.nmea = "0"; }, {" *** ERROR 36:  Wrong number of fitting functions"}},
    {"fitting_functions_beyond_dimension", [](Problem& p) { p.nmea = "31"; },
     with_block(" *** ERROR 36:  Wrong number of fitting functions", "NMEA ", "MAXMEA")},
    {"one_plot_point", [](Problem& p) { p.nplot = "1"; }, {" *** ERROR 40:  Wrong number of plot points"}},
    {"plot_points_beyond_dimension", [](Problem& p) { p.nplot = "250"; },
     with_block(" *** ERROR 40:  Wrong number of plot points", "NPLOT", "MAXPLT")},
    {"report_switch", [](Problem& p) { p.report = "2"; }, {" *** ERROR 3:  Wrong output number"}},
    {"even_stencil", [](Problem& p) { p.stencil = "4"; },
     {" *** ERROR 6:  Number of spatial discretization points wrong"}},
    {"approximation_type", [](Problem& p) { p.approx = "7"; }, {" *** ERROR 42:  Wrong approximation order"}},
    {"five_point_stencil", [](Problem& p) { p.approx = "2"; },
     {" *** ERROR 43:  Wrong number of discretization points"}},
    {"interpolation_on_two_points_for_second_derivatives", [](Problem& p) { p.approx = "0", p.stencil = "2"; },
     {" *** ERROR 6:  Number of spatial discretization points wrong",
      second + "(interpolation on 2 to 11 points, 3 or more for second derivatives)"}},
    {"interpolation_beyond_eleven_points",
     [](Problem& p) {
         // A 13-point interpolation stencil, with the grid raised to 21 points and the fit point
         // moved to 11 along with it; the expected refusal is still error 6 for the point count of
         // the stencil.
         p.approx = "0", p.stencil = "13";
         p.areas[0].npoints = "21";
         p.ipfit = {"11"};
     },
     {" *** ERROR 6:  Number of spatial discretization points wrong",
      second + "(interpolation on 2 to 11 points, 3 or more for second derivatives)"}},
    {"flflag", [](Problem& p) { p.flflag = "3"; }, {" *** ERROR 46:  Wrong FLFLAG"}},
    {"apflux", [](Problem& p) { p.apflux = "1.5"; }, {" *** ERROR 47:  WRONG APFLUX"}},
    {"apflux_100", [](Problem& p) { p.apflux = "100."; }, {" *** ERROR 47:  WRONG APFLUX"}},
    {"norm", [](Problem& p) { p.norm = "7"; }, {" *** ERROR 55:  Wrong input for data fitting norm"}},
    {"norm_of_method_2", [](Problem& p) { p.method = "2", p.norm = "1"; },
     {" *** ERROR 55:  Wrong input for data fitting norm"}},
    {"gradient_mode", [](Problem& p) { p.grad = "4"; }, {" *** ERROR 56:  Wrong input for gradient computation"}},
    {"method", [](Problem& p) { p.method = "9"; }, {" *** ERROR 8:  Wrong choice of parameter estimation method"}},
    {"constraints_of_method_3",
     [](Problem& p) {
         // labelled pads the label CON and its time and value to a width of 20, and the trailing "
         // 6" is the grid point of the constraint. The record is well formed; it is the method
         // that refuses constraints.
         p.method = "3", p.nres = "1";
         p.constraints = {labelled("CON", {"0.2", "0.5"}, 20) + "    6"};
     },
     {" *** ERROR 30:  Constraints not allowed for optimization method"}},
    {"design_formula", [](Problem& p) { p.method = "6"; },
     {" *** ERROR 61:  Wrong input for difference formula of experimental design criterion"}},
    {"design_scaling", [](Problem& p) { p.method = "6", p.dformula = "1", p.dscaling = "4"; },
     {" *** ERROR 62:  Wrong input for scaling procedure of experimental design criterion"}},
    {"first_optimization_parameter", [](Problem& p) { p.method = "1"; },
     {" *** ERROR 9:  Wrong input for first optimization parameter"}},
    {"second_optimization_parameter", [](Problem& p) { p.method = "1", p.opt1 = "10", p.opt2 = "-1"; },
     {" *** ERROR 10:  Wrong input for second optimization parameter"}},
    {"output_control", [](Problem& p) { p.method = "1", p.opt1 = "10", p.output = "-2"; },
     {" *** ERROR 11:  Wrong input for output control"}},
    {"first_tolerance", [](Problem& p) { p.method = "1", p.opt1 = "10", p.tol1 = "0."; },
     {" *** ERROR 12:  Wrong input for first optimization tolerance"}},
    {"third_tolerance", [](Problem& p) { p.method = "1", p.opt1 = "10", p.tol3 = "-1."; },
     {" *** ERROR 14:  Wrong input for third optimization tolerance"}},
    {"significance_level", [](Problem& p) { p.method = "8", p.tol3 = "2."; },
     {" *** ERROR 65:  Wrong number of significance level (1, 5, 10 allowed)"}},
    // Levels that the statistics have no quantiles for, where they would be
    // used: the fit used to run first and end without statistics.
    {"significance_level_7_of_a_fit", [](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "7"; },
     {" *** ERROR 70:  Wrong input for significance level",
      second + "(IALPHA " + in_line("OPT1") + ": 1, 2, 5, 10 or 20 percent, 0 for no statistics)"}},
    {"significance_level_of_the_statistics_of_a_simulation", [](Problem& p) { p.opt1 = "1", p.ialpha = "50"; },
     {" *** ERROR 70:  Wrong input for significance level",
      second + "(IALPHA " + in_line("OPT1") + ": 0, 1, 2, 5, 10 or 20 percent for the statistics of a simulation)"}},
    {"integrator_code", [](Problem& p) { p.odep1 = "8"; }, {" *** ERROR 15:  Wrong choice of ODE-solver"}},
    {"explicit_integrator_with_algebraic_components", [](Problem& p) { p.npde = "2", p.npae = "1", p.odep1 = "7"; },
     {" *** ERROR 49:  Wrong ODE-Solver, use IMPRK5"}},
    {"integrator_not_provided", [](Problem& p) { p.odep1 = "5"; },
     {" *** ERROR 15:  Wrong choice of ODE-solver", second + "(1 EXPRK5, 4 IMPRK5 or 7 TVDRK)"}},
    {"explicit_integrator_with_coupled_algebraic_equations",
     [](Problem& p) { p.naec = "1", p.ipae = {"3"}, p.odep1 = "1"; }, {" *** ERROR 49:  Wrong ODE-Solver, use IMPRK5"}},
    {"ode_parameter", [](Problem& p) { p.odep2 = "-1"; }, {" *** ERROR 16:  Wrong ODE-parameter"}},
    {"band_width", [](Problem& p) { p.band = "-1"; }, {" *** ERROR 29:  Wrong input for band structure"}},
    {"band_width_beyond_system", [](Problem& p) { p.band = "12"; }, {" *** ERROR 29:  Wrong input for band structure"}},
    {"first_ode_tolerance", [](Problem& p) { p.odee1 = "-1."; }, {" *** ERROR 17:  Wrong first ODE-tolerance"}},
    {"second_ode_tolerance", [](Problem& p) { p.odee2 = "-1."; }, {" *** ERROR 18:  Wrong second ODE-tolerance"}},
    {"third_ode_tolerance", [](Problem& p) { p.odee3 = "-1."; }, {" *** ERROR 19:  Wrong third ODE-tolerance"}},
    {"area_not_above_stencil",
     [](Problem& p) {
         // A 5-point stencil on an area of exactly 5 points: the area must hold more points than
         // the formula takes, so area 1 is named in error 34.
         p.approx = "0", p.stencil = "5";
         p.areas[0].npoints = "5";
     },
     {" *** ERROR 34:  Insufficient discretization points in area  1",
      second + "for chosen order of differential quotient"}},
    {"second_area_too_small_for_formula",
     [](Problem& p) {
         // Four boundaries describe two areas. The added area has 2 points, so the message names
         // area 2 and shows that the check runs for each area.
         p.ncpb = "4";
         p.areas.push_back({"AREA2", "1.", "2", {{"0", "1", "0"}}});
     },
     {" *** ERROR 34:  Insufficient discretization points in area  2",
      second + "for chosen order of differential quotient"}},
    {"area_of_one_point",
     [](Problem& p) {
         // With the stencil set to 0 and approximation type 4, a single-point area still fails the
         // same point-count check.
         p.stencil = "0";
         p.approx = "4";
         p.areas[0].npoints = "1";
     },
     {" *** ERROR 34:  Insufficient discretization points in area  1",
      second + "for chosen order of differential quotient"}},
    {"area_length", [](Problem& p) { p.areas[0].length = "0."; },
     {" *** ERROR 59:  Wrong length of area", second + "(the length must be positive)"}},
    {"formula_selector",
     [](Problem& p) {
         // Approximation type 6 with a per-component formula selector of 3, the third entry of the
         // component line, is refused as an approximation order.
         p.approx = "6";
         p.areas[0].components[0][2] = "3";
     },
     {" *** ERROR 42:  Wrong approximation order"}},
    {"boundary_type", [](Problem& p) { p.areas[0].components[0][0] = "4"; },
     {" *** ERROR 58:  Wrong boundary type", second + "(0 none, 1 value, 2 derivative, 3 both)"}},
    {"fitting_point_beyond_grid", [](Problem& p) { p.ipfit = {"12"}; },
     {" *** ERROR 37:  Wrong spatial value for fit or coupled ODE"}},
    {"fitting_point_zero", [](Problem& p) { p.ipfit = {"0"}; },
     {" *** ERROR 37:  Wrong spatial value for fit or coupled ODE"}},
    {"coupled_points_out_of_order",
     [](Problem& p) { p.nodec = "2", p.ipode = {"5", "3"}; },
     {" *** ERROR 37:  Wrong spatial value for fit or coupled ODE",
      second + "(coupled equations in order of their grid points)"}},
    {"constraint_point_beyond_grid",
     [](Problem& p) {
         // The constraint record itself is well formed; its grid point 12 lies beyond the grid,
         // the same point that fitting_point_beyond_grid refuses for a fit.
         p.nres = "1";
         p.constraints = {labelled("CON", {"0.2", "0.5"}, 20) + "   12"};
     },
     {" *** ERROR 37:  Wrong spatial value for fit or coupled ODE"}},
    {"flux_storage",
     [](Problem& p) {
         // With NPDE 10 and NDIS 600, the bound in the message is 2*10*10*600 + 10*600 = 126000,
         // more than the flux storage holds. Each of the ten components gets boundary types 1 and
         // 1 and selector 0.
         p.npde = "10";
         p.areas[0].npoints = "600";
         p.areas[0].components.assign(10, {"1", "1", "0"});
     },
     {" *** ERROR 54:  LFLUXP must be at least 2*NPDE*NPDE*NDIS+NPDE*NDIS"}},
    {"too_many_grid_points", [](Problem& p) { p.areas[0].npoints = "1002"; },
     {" *** ERROR 7:  Too many discretization points (more than MAXDIS=1001)"}},
    {"system_too_big",
     [](Problem& p) {
         // 1001 points is within MAXDIS, since 1002 is refused above, but two components on them
         // give a system of more ODEs than allowed.
         p.npde = "2";
         p.areas[0].npoints = "1001";
         p.areas[0].components.assign(2, {"1", "1", "0"});
     },
     {" *** ERROR 32:  Resulting number of ODEs too big"}},
    {"bounds", [](Problem& p) { p.params[0].start = "11."; },
     {" *** ERROR 24:  Wrong bounds for parameters to be estimated"}},
    {"weight_scaling", [](Problem& p) { p.wscale = "2"; }, {" *** ERROR 33:  Wrong scale factor for weights"}},
    {"negative_weight", [](Problem& p) { p.rows[1] = "0.2 0.3 -1."; },
     {" *** ERROR 5:  Wrong observation time or weight"}},
    // Nothing to fit or to plan from: the fit used to run and end with the
    // solver's code 6.
    {"fit_without_a_positive_weight",
     [](Problem& p) {
         // A fit whose three observations all carry weight 0 has nothing to fit, so it is refused
         // at reading time.
         p.method = "1", p.opt1 = "10";
         p.rows = {"0.1 0.5 0.", "0.2 0.3 0.", "0.3 0.2 0."};
     },
     {" *** ERROR 5:  Wrong observation time or weight", second + "(a fit needs an observation with a positive weight)"}},
    {"design_without_a_positive_weight",
     [](Problem& p) {
         // The same zero-weight rows refused for an experimental design, with its own explanation
         // line.
         p.method = "7", p.dformula = "1";
         p.rows = {"0.1 0.5 0.", "0.2 0.3 0.", "0.3 0.2 0."};
     },
     {" *** ERROR 5:  Wrong observation time or weight",
      second + "(an experimental design needs an observation with a positive weight)"}},
    {"constraint_time",
     [](Problem& p) {
         // A constraint at time 0.5, the time that break_beyond_measurements also refuses as lying
         // past the last measurement.
         p.nres = "1";
         p.constraints = {labelled("CON", {"0.5", "0.5"}, 20) + "    6"};
     },
     {" *** ERROR 63:  Constraint time out of bounds"}},
    {"too_many_observations",
     [](Problem& p) {
         // Each count alone is in range (NTIME 1000, since 1001 is refused, and NMEA 3), but 1000
         // times 3 sets gives 3000 observations, and only that total is refused.
         p.ntime = "1000";
         p.nmea = "3";
         p.ipfit = {"2", "4", "6"};
         p.rows.clear();
         // Each row is a time followed by a value and weight pair for each of the three sets, six
         // numbers after the time.
         for (int t = 1; t <= 1000; ++t) p.rows.push_back(std::to_string(t) + " 1. 1. 1. 1. 1. 1.");
     },
     {" *** ERROR 25:  Total number of experiments too big (increase MAXOBS)"}},
    {"time_decreasing", [](Problem& p) { p.rows[2] = "0.15 0.2 1."; },
     {" *** ERROR 20:  Observation time not increasing or < 0"}},
    {"integrals_on_even_area",
     [](Problem& p) {
         // Ten grid points are even, and spatial integrals (INTEGR 1) need an odd count. The fit
         // point moves to 5 so it stays inside the smaller grid.
         p.areas[0].npoints = "10";
         p.ipfit = {"5"};
         p.tail[0] = labelled("INTEGR", {"1"}, 5);
     },
     {" *** ERROR 39:  Number of discretization points not odd ", second + "for evaluating spatial integrals"}},
    {"integral_flag", [](Problem& p) { p.tail[0] = labelled("INTEGR", {"2"}, 5); },
     {" *** ERROR 39:  Number of discretization points not odd ", second + "for evaluating spatial integrals"}},
    {"derivative_order", [](Problem& p) { p.tail[1] = labelled("ORDER", {"3"}, 5); },
     {" *** ERROR 45:  Wrong oder of spatial derivatives"}},
    {"break_count", [](Problem& p) { p.breaks = {labelled("NBT", {"101"}, 5)}; },
     {" *** ERROR 41:  Wrong number of break points"}},
    {"breaks_out_of_order", [](Problem& p) { p.breaks = {labelled("NBT", {"2"}, 5), "0.25", "0.15"}; },
     {" *** ERROR 57:  Wrong break times",
      second + "(increasing, after the start and not beyond the last measurement time)"}},
    {"break_beyond_measurements", [](Problem& p) { p.breaks = {labelled("NBT", {"1"}, 5), "0.5"}; },
     {" *** ERROR 57:  Wrong break times",
      second + "(increasing, after the start and not beyond the last measurement time)"}},
    {"negative_break", [](Problem& p) { p.breaks = {labelled("NBT", {"1"}, 5), "-0.5"}; },
     {" *** ERROR 57:  Wrong break times",
      second + "(increasing, after the start and not beyond the last measurement time)"}},
    // Read errors carry the label of the last labelled record.
    {"letter_in_count", [](Problem& p) { p.npar = "x"; }, {" *** ERROR:  Wrong input format in line 10  NPAR  "}},
    {"letter_in_data_row", [](Problem& p) { p.rows[1] = "0.2 x 1."; },
     {" *** ERROR:  Wrong input format in line 46  WSCALE"}},
    // A parameter record's label is the parameter's name: the refused record
    // is named by it, not by the record before (XLEFT, which it named once).
    {"letter_in_parameter", [](Problem& p) { p.params[0].start = "1.x"; },
     {" *** ERROR:  Wrong input format in line 43  D     "}},
    {"letter_in_second_parameter",
     [](Problem& p) {
         p.npar = "2";
         p.params.push_back({"VEL", "0.", "1.", "1O."});
     },
     {" *** ERROR:  Wrong input format in line 44  VEL   "}},
    {"letter_in_record_after_the_parameters", [](Problem& p) { p.wscale = "x"; },
     {" *** ERROR:  Wrong input format in line 44  WSCALE"}},
    {"letter_in_component_line", [](Problem& p) { p.areas[0].components[0][1] = "y"; },
     {" *** ERROR:  Wrong input format in line 42  XLEFT "}},
    {"end_in_data", [](Problem& p) { p.rows.pop_back(), p.tail.clear(); },
     {" *** ERROR:  Unexpected end of file in line 47"}},
    // The missing integral flag (line 48) passes silently; the next record
    // is missing too.
    {"end_before_integral_flag", [](Problem& p) { p.tail.clear(); },
     {" *** ERROR:  Unexpected end of file in line 49"}},
};

// Parameterized fixture that runs one test for each entry of ERROR_CASES.
class InputError : public ::testing::TestWithParam<ErrorCase> {};

// Applies the case's change to a default Problem and reads it in a child. It requires the whole
// console text to match and the exit status to be exactly 1.
TEST_P(InputError, ConsoleTextAndStatusAreExact)
{
    Problem p;
    GetParam().change(p);
    const RunResult r = read_problem(p);
    EXPECT_EQ(r.console, input_error_console(GetParam().message));
    EXPECT_EQ(r.status, 1);
}

// The name generator returns each case's name, so the names in ERROR_CASES must be unique and
// valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Velmor, InputError, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Cuts the default problem after a number of its lines and expects the end-of-file error to name
// the first missing line.
TEST(ProblemFile, EndOfFileIsReportedAtEveryRecord)
{
    // Cut after each line of the fixed part: the error names the next line.
    const std::string text = Problem().text();
    // The lines of the full default problem; cut keeps the first n of them, each with its newline
    // restored.
    const auto lines = lines_of(text);
    for (int n : {1, 9, 10, 20, 40, 41, 42, 43, 44}) {
        std::string cut;
        for (int i = 0; i < n; ++i) cut += lines[static_cast<std::size_t>(i)] + "\n";
        TempDir dir;
        dir.write("velmor.dat", cut);
        const RunResult r = run_function_in_child(dir, read_in_child);
        char expect[64];
        std::snprintf(expect, sizeof expect, " *** ERROR:  Unexpected end of file in line%3d", n + 1);
        EXPECT_EQ(r.console, input_error_console({expect})) << "cut after " << n << " lines";
    }
}

// No velmor.dat is written, so the reading must fail on opening the file.
TEST(ProblemFile, MissingFileIsNamedAndNotCreated)
{
    TempDir dir;
    const RunResult r = run_function_in_child(dir, read_in_child);
    // Only the start of the console is compared, from the leading newline of the first empty
    // record through the file name; the text after the colon is not checked. rfind with position 0
    // tests that prefix.
    EXPECT_EQ(r.console.rfind("\n *** ERROR:  Cannot read the problem file velmor.dat: ", 0), 0u) << r.console;
    EXPECT_EQ(r.status, 1);
    // Reading must not leave an empty velmor.dat behind in the directory.
    EXPECT_FALSE(dir.exists("velmor.dat"));
}

// Reads p in this process (from a temporary directory).
int read_here(const Problem& p)
{
    // Reads in the test process itself, so the records the reading fills can be inspected
    // afterwards. A refused input here would end the test process, so only valid problems go
    // through this path.
    test_support::WorkingDir dir;
    dir.write("velmor.dat", p.text());
    reset_records();
    // Clearing the warnings leaves kept_input_warnings with only this reading's warnings, which
    // DefaultsAndReplacements counts.
    clear_input_warnings();
    NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37);
    return read_velmor_dat();
}

// Two areas of 5 points each with two components. This gives NDIS 5 + 5 = 10, NCPL 2 coupled ODEs
// + 1 coupled algebraic equation = 3, and NODE 2 * 10 + 3 = 23.
TEST(ProblemFile, TwoAreasWithTheirBoundaryTypesAndPoints)
{
    Problem p;
    p.npde = "2";
    p.nodec = "2";
    p.naec = "1";
    p.ipode = {"2", "7"};
    p.ipae = {"8"};
    p.odep1 = "4";
    p.ncpb = "4";
    p.nres = "1";
    p.constraints = {labelled("CON", {"0.15", "0.75"}, 20) + "    5"};
    p.ipfit = {"8"};
    p.xleft = "-1.";
    p.areas = {{"LEFT", "1.", "5", {{"1", "3", "1"}, {"0", "2", "2"}}},
               {"RIGHT", "2.", "5", {{"1", "0", "4"}, {"1", "2", "5"}}}};
    p.report = "1";
    // The reading returns 1 for this problem; the records are only checked once it has.
    ASSERT_EQ(read_here(p), 1);
    const auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const auto& X = POINT_INDEX_TABLE;
    EXPECT_EQ(S.NAREA, 2);
    EXPECT_EQ(S.NDIS, 10);
    EXPECT_EQ(S.NCPL, 3);
    EXPECT_EQ(S.NODE, 23);
    // Area names are kept padded with blanks to nine characters.
    EXPECT_EQ(A.AREA_NAME[0], "LEFT     ");
    EXPECT_EQ(A.AREA_NAME[1], "RIGHT    ");
    EXPECT_EQ(A.AREA_LENGTH(2), 2.0);
    EXPECT_EQ(A.NPAREA(1), 5);
    // The table accessors take (component, area), 1-based. BTL(1,1) and BTR(1,1) are the first two
    // entries of area 1's first component line {"1","3","1"}, and IDIFSL(2,1) is the third entry
    // of its second line, 2.
    EXPECT_EQ(A.BTL(1, 1), 1);
    EXPECT_EQ(A.BTR(1, 1), 3);
    EXPECT_EQ(A.IDIFSL(2, 1), 2);
    // Area 2's second component line {"1","2","5"} gives BTL 1, BTR 2 and IDIFSL 5.
    EXPECT_EQ(A.BTL(2, 2), 1);
    EXPECT_EQ(A.BTR(2, 2), 2);
    EXPECT_EQ(A.IDIFSL(2, 2), 5);
    // Coupled ODE points stay in the order given (2, then 7), as coupled_points_out_of_order
    // requires.
    EXPECT_EQ(X.IPODE(1), 2);
    EXPECT_EQ(X.IPODE(2), 7);
    EXPECT_EQ(X.IPAE(1), 8);
    EXPECT_EQ(X.IPFIT(1), 8);
    // The constraint record supplies the time 0.15, the value 0.75 and the grid point 5.
    EXPECT_EQ(X.IPRES(1), 5);
    EXPECT_EQ(X.TRES(1), 0.15);
    EXPECT_EQ(X.XRES(1), 0.75);
    // A negative left end is accepted and stored as read.
    EXPECT_EQ(SPATIAL_GRID.XLEFT, -1.0);
}

// A measured value counts as 0 where it is rounding beside the largest of
// its set, not below the rounding unit itself: data of size 1E-20 keep
// their values (they all read as 0, and a fit saw nothing), and their
// weights scale with them.
TEST(ProblemFile, MeasuredValuesOfAnySizeAreKept)
{
    // kept tells whether the smallest value of set 1 survives. For example, 1E-3 s beside the
    // largest value 2 s is a ratio of 5E-4 at any size, while 1E-17 beside 2 (s = 1) or beside
    // 2E20 is far below the rounding unit relative to the largest value.
    struct Case {
        double s;
        bool kept; // the smallest value of set 1: 1E-3 s, or 1E-17 beside 2 s
    };
    // Sizes of 1E-20 and 1E-30 keep a value 1E-3 of their size; sizes 1 and 1E20 get the fixed
    // 1E-17, which must read as 0.
    for (const Case c : {Case{1e-20, true}, Case{1e-30, true}, Case{1, false}, Case{1e20, false}}) {
        SCOPED_TRACE(c.s);
        Problem p;
        p.ntime = "3";
        // WSCALE -1 divides each weight by the absolute measured value: weight 1 at value 0.5 s
        // becomes 1/(0.5 s).
        p.wscale = "-1";
        auto v = [](double x) {
            char b[32];
            // %.17g prints enough digits for the double to read back exactly, so the values can be
            // compared with EXPECT_EQ.
            std::snprintf(b, sizeof b, "%.17g", x);
            return std::string(b);
        };
        const double tiny = c.kept ? 1e-3 * c.s : 1e-17;
        p.rows = {"0.1 " + v(0.5 * c.s) + " 1.", "0.2 " + v(2 * c.s) + " 1.", "0.3 " + v(tiny) + " 1."};
        read_here(p);
        const auto& M = MEASUREMENT_TABLE;
        EXPECT_EQ(M.Y(1, 1), 0.5 * c.s);
        EXPECT_EQ(M.W(1, 1), 1 / (0.5 * c.s));
        EXPECT_EQ(M.Y(1, 3), c.kept ? tiny : 0.0);
        // A value read as 0 keeps its weight unscaled at 1, since there is no value to divide by.
        EXPECT_EQ(M.W(1, 3), c.kept ? 1 / tiny : 1.0);
    }
}

// Values left out (weight 0) take no part in their set's rules: written as
// 0, as the measured value, as -999 or as a fill value, at any size and
// with every weight scaling, they leave the measured values as written (a
// value at 1.5E-16 of its set's largest too: the rounding unit is 7.3E-17;
// one at 5E-17 counts as 0) and the weights scaled over the measured
// values alone.
TEST(ProblemFile, ValuesLeftOutTakeNoPartInTheirSetsRules)
{
    // The forms a left-out value may take. "measured" means the real value is written and only its
    // weight of 0 leaves it out.
    const char* const placeholders[] = {"0", "measured", "-999", "1.0E+30", "9.96921E36"};
    // Eight times and two sets give 16 values; two of them are left out.
    const int nt = 8;
    auto value = [](double S, int t, int i) {
        // The value at 1.5E-16 of its set's largest lies above the rounding unit of 7.3E-17 and is
        // kept; the one at 5E-17 lies below it and reads as 0.
        if (i == 1 && t == 5) return 1.5e-16 * 3 * S; // the sets' largest are 3 S and 3 S
        if (i == 2 && t == 6) return 5e-17 * 3 * S;
        // Set 1 falls by 0.25 S per time step and set 2 rises by the same amount, so both sets
        // have values of the same size S.
        return S * (i == 1 ? 3.0 - 0.25 * t : 1.0 + 0.25 * t);
    };
    // Set 1 at time 3 and set 2 at time 7 are left out, so NOBS is 2 * 8 - 2 = 14.
    auto out = [](int t, int i) { return (i == 1 && t == 3) || (i == 2 && t == 7); };
    for (const char* placeholder : placeholders)
        for (const double S : {1e-15, 1.0, 1e20})
            for (const int wscale : {0, -1, 1}) {
                // The trace names the combination of placeholder, size and scaling, so a failure
                // among the 5 * 3 * 3 = 45 runs can be told apart.
                SCOPED_TRACE(testing::Message() << placeholder << " at size " << S << ", WSCALE " << wscale);
                Problem p;
                p.nmea = "2";
                p.ipfit = {"3", "6"};
                p.ntime = std::to_string(nt);
                p.wscale = std::to_string(wscale);
                p.rows.clear();
                for (int t = 1; t <= nt; ++t) {
                    std::string row = number(0.1 * t);
                    for (int i = 1; i <= 2; ++i) {
                        const bool o = out(t, i);
                        // A left-out entry is written as the placeholder, except for "measured",
                        // which writes the real value; every left-out entry gets weight 0.
                        row += " " + (o && std::string(placeholder) != "measured" ? std::string(placeholder)
                                                                                   : number(value(S, t, i)));
                        // Kept values get weight 2/S, so the scaled weights stay near 1 at every
                        // size and can be predicted exactly.
                        row += o ? " 0." : " " + number(2 / S);
                    }
                    p.rows.push_back(row);
                }
                read_here(p);
                const auto& M = MEASUREMENT_TABLE;
                // Left-out values do not count as observations, whatever placeholder stands in
                // their place.
                EXPECT_EQ(PROBLEM_SIZES.NOBS, 2 * nt - 2);
                for (int i = 1; i <= 2; ++i) {
                    // The sum of squares for WSCALE 1 runs over the kept values only. It leaves
                    // out the weight-0 entries and set 2's value at time 6, which reads as 0.
                    double squares = 0;
                    for (int t = 1; t <= nt; ++t)
                        if (!out(t, i) && !(i == 2 && t == 6)) squares += value(S, t, i) * value(S, t, i);
                    for (int t = 1; t <= nt; ++t) {
                        if (out(t, i)) {
                            EXPECT_EQ(M.W(i, t), 0.0) << "set " << i << " time " << t;
                            continue;
                        }
                        // The one value below the rounding unit reads as 0; every other kept value
                        // must come back exactly as written.
                        const double v = i == 2 && t == 6 ? 0.0 : value(S, t, i);
                        EXPECT_EQ(M.Y(i, t), v) << "set " << i << " time " << t;
                        // WSCALE -1 divides by the absolute value, except where that value is 0;
                        // WSCALE 1 divides by the square root of the set's sum of squares; WSCALE
                        // 0 leaves the weight 2/S unchanged.
                        const double expected = wscale == -1 && v != 0 ? 2 / S / std::fabs(v)
                                                : wscale == 1          ? 2 / S / std::sqrt(squares)
                                                                       : 2 / S;
                        // A relative tolerance of 1E-14 allows for the rounding of the division at
                        // each size.
                        EXPECT_NEAR(M.W(i, t), expected, 1e-14 * expected) << "set " << i << " time " << t;
                    }
                }
            }
}

// Each row is a time followed by a value and weight for each of two sets. The times 1 and 1
// repeat, and equal times are accepted.
TEST(ProblemFile, MeasurementsWeightsAndTheAppendedTime)
{
    Problem p;
    p.nmea = "2";
    p.ipfit = {"3", "6"};
    p.ntime = "3";
    p.wscale = "-1";
    // Set 1 has largest magnitude 4, so 1E-20 reads as 0 and its weight stays 1. The other scaled
    // weights are 2/4 = 0.5 for set 1 at time 2, 3 left unscaled for set 2's zero value, and 1/8 =
    // 0.125 for set 2 at time 3.
    p.rows = {"0 1E-20 1. 2. 1.", "1 -4. 2. 0. 3.", "1 0.5 0. 8. 1."};
    read_here(p);
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    // The reading appends a fourth time, 1E-5 after the last: T(4) = 1 + 1E-5. Its entries carry
    // value 0 and weight 0.
    EXPECT_EQ(S.NTIME, 4);
    EXPECT_EQ(M.T(3), 1.0);
    EXPECT_EQ(M.T(4), 1.0 + 1e-5);
    EXPECT_EQ(M.Y(1, 1), 0.0);
    EXPECT_EQ(M.W(1, 1), 1.0); // a zero value leaves its weight unscaled
    EXPECT_EQ(M.W(1, 2), 0.5);
    EXPECT_EQ(M.W(2, 2), 3.0);
    EXPECT_EQ(M.W(2, 3), 0.125);
    EXPECT_EQ(M.Y(1, 4), 0.0);
    EXPECT_EQ(M.W(2, 4), 0.0);
    // Six values minus the one with weight 0 (set 1 at time 3) give NOBS 5.
    EXPECT_EQ(S.NOBS, 5);
    // TMIN and TMAX come from the times read, not from the appended time.
    EXPECT_EQ(M.TMIN, 0.0);
    EXPECT_EQ(M.TMAX, 1.0);
}

// 1000 times fill the table as far as the input may go, and the appended time still fits as entry
// 1001.
TEST(ProblemFile, FullTimeAndBreakTablesKeepTheEntriesTheRunAppends)
{
    Problem p;
    p.ntime = "1000";
    p.rows.clear();
    // Times from 0.001 to 1, each with value 0.5 and weight 1.
    for (int t = 1; t <= 1000; ++t) p.rows.push_back(number(0.001 * t) + " 0.5 1.");
    p.breaks = {labelled("NBT", {"100"}, 5)};
    // 100 breaks from 0.005 to 0.5, the most the NBT record accepts, since 101 is refused.
    for (int j = 1; j <= 100; ++j) p.breaks.push_back(number(0.005 * j));
    read_here(p);
    EXPECT_EQ(PROBLEM_SIZES.NTIME, 1001);
    EXPECT_EQ(MEASUREMENT_TABLE.T(1001), 1.0 + 1e-5);
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 100);
    // A fit and its statistics pass each append the last time to the breaks.
    prepare_estimation();
    // The second call adds a second entry. NBT becomes 102, the read breaks stay in place with
    // BT(100) = 0.5, and BT(102) is the appended time 1 + 1E-5.
    prepare_estimation();
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 102);
    EXPECT_EQ(SOLVER_OPTIONS.BT(100), 0.5);
    EXPECT_EQ(SOLVER_OPTIONS.BT(102), 1.0 + 1e-5);
}

// WSCALE 1 divides by the square root of the set's sum of squares: sqrt(9 + 16 + 0) = 5, so
// weights 1 and 2 become 0.2 and 0.4.
TEST(ProblemFile, WeightScalingByTheSetsSumOfSquares)
{
    Problem p;
    p.wscale = "1";
    p.rows = {"0.1 3. 1.", "0.2 4. 2.", "0.3 0. 1."};
    read_here(p);
    EXPECT_DOUBLE_EQ(MEASUREMENT_TABLE.W(1, 1), 0.2);
    EXPECT_DOUBLE_EQ(MEASUREMENT_TABLE.W(1, 2), 0.4);
}

// Values out of range that the reader replaces instead of refusing, and values it keeps as read.
TEST(ProblemFile, DefaultsAndReplacements)
{
    struct Case {
        std::function<void(Problem&)> change;
        std::function<void()> check;
    };
    // The first three cases give NDES 0, 9 and 2 with NPAR 3. Values 0 and 9 are replaced by NPAR,
    // while 2 is kept.
    const Case cases[] = {
        {[](Problem& p) { p.npar = "3", p.ndes = "0"; p.params.assign(3, {"P", "0.", "1.", "2."}); },
         [] { EXPECT_EQ(PROBLEM_SIZES.NDES, 3); }},
        {[](Problem& p) { p.npar = "3", p.ndes = "9"; p.params.assign(3, {"P", "0.", "1.", "2."}); },
         [] { EXPECT_EQ(PROBLEM_SIZES.NDES, 3); }},
        {[](Problem& p) { p.npar = "3", p.ndes = "2"; p.params.assign(3, {"P", "0.", "1.", "2."}); },
         [] { EXPECT_EQ(PROBLEM_SIZES.NDES, 2); }},
        {[](Problem& p) {
             // The same NDES 2 with method 1 and OPT1 5 becomes NPAR, 3.
             p.npar = "3", p.ndes = "2", p.method = "1", p.opt1 = "5";
             p.params.assign(3, {"P", "0.", "1.", "2."});
         },
         [] { EXPECT_EQ(PROBLEM_SIZES.NDES, 3); }},
        {[](Problem& p) { p.norm = "0", p.grad = "-3", p.odep3 = "13"; },
         [] {
             // NORM 0 becomes 2, gradient mode -3 becomes 1 and ODEP3 13 becomes 6.
             EXPECT_EQ(SOLVER_OPTIONS.norm, 2);
             EXPECT_EQ(SOLVER_OPTIONS.grad_mode, 1);
             EXPECT_EQ(SOLVER_OPTIONS.ODEP3, 6);
         }},
        // Ten columns hold no value within 1E-10 of 2 but 2 itself.
        {[](Problem& p) { p.apflux = "2.00000000"; }, [] { EXPECT_NEAR(DISCRETIZATION_OPTIONS.APFLUX, 2, 1e-10); }},
        {[](Problem& p) { p.apflux = "50."; }, [] { EXPECT_EQ(DISCRETIZATION_OPTIONS.APFLUX, 50.0); }},
        {[](Problem& p) { p.method = "8", p.tol3 = "10."; }, [] { EXPECT_EQ(SOLVER_OPTIONS.tol3, 10.0); }},
        {[](Problem& p) {
             // A negative print level, zero iterations and a negative accuracy for the constraints
             // are replaced.
             p.tail[2] = labelled("CPRINT", {"-3"}, 5);
             p.tail[3] = labelled("CMAXIT", {"0"}, 5);
             p.tail[4] = labelled("CACC", {"-1."}, 10);
         },
         [] {
             // The replacements are a print level of 0, 50 iterations and an accuracy of 1E-8.
             EXPECT_EQ(SOLVER_OPTIONS.cons_print, 0);
             EXPECT_EQ(SOLVER_OPTIONS.cons_maxit, 50);
             EXPECT_EQ(SOLVER_OPTIONS.cons_acc, 1e-8);
         }},
        // The integral flag record may be unreadable: it is skipped silently.
        {[](Problem& p) { p.tail[0] = labelled("INTEGR", {"x"}, 5); },
         [] {
             // The unreadable flag is read as 0, and the ORDER record after it is still read,
             // giving a derivative order of 2.
             EXPECT_EQ(DISCRETIZATION_OPTIONS.integral_flag, 0);
             EXPECT_EQ(DISCRETIZATION_OPTIONS.deriv_order, 2);
         }},
        {[](Problem& p) { p.breaks = {labelled("NBT", {"2"}, 5), "0.15", "0.25"}; },
         [] {
             // Two increasing breaks between the start and the last measurement time are kept as
             // given.
             EXPECT_EQ(SOLVER_OPTIONS.NBT, 2);
             EXPECT_EQ(SOLVER_OPTIONS.BT(1), 0.15);
             EXPECT_EQ(SOLVER_OPTIONS.BT(2), 0.25);
         }},
        {[](Problem& p) { p.breaks = {labelled("NBT", {"z"}, 5)}; }, [] { EXPECT_EQ(SOLVER_OPTIONS.NBT, 0); }},
        // With break points among the parameters no NBT record is read:
        // the one there is warned about as a line not read.
        {[](Problem& p) { p.nbp = "1", p.breaks = {labelled("NBT", {"z"}, 5)}; },
         [] {
             EXPECT_EQ(SOLVER_OPTIONS.NBT, 0);
             ASSERT_EQ(kept_input_warnings().size(), 2u);
             EXPECT_EQ(kept_input_warnings()[0], " *** WARNING: The problem file goes on after its last record, line 52");
         }},
        {[](Problem&) {}, [] { EXPECT_EQ(SOLVER_OPTIONS.NBT, 0); }},
        // The significance level is checked only where statistics read it.
        {[](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "20"; },
         [] { EXPECT_EQ(SOLVER_OPTIONS.IALPHA, 20); }},
        {[](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "-1"; },
         [] { EXPECT_EQ(SOLVER_OPTIONS.IALPHA, -1); }},
        {[](Problem& p) { p.ialpha = "7"; }, [] { EXPECT_EQ(SOLVER_OPTIONS.IALPHA, 7); }},
        {[](Problem& p) { p.method = "6", p.dformula = "1", p.ialpha = "7"; },
         [] { EXPECT_EQ(SOLVER_OPTIONS.IALPHA, 7); }},
        {[](Problem& p) { p.method = "8", p.tol3 = "5.", p.ialpha = "7"; },
         [] { EXPECT_EQ(SOLVER_OPTIONS.IALPHA, 7); }},
        // A design with one observation of a positive weight plans from it.
        {[](Problem& p) {
             // Only the second observation has a positive weight, and that single observation is
             // enough for a design.
             p.method = "7", p.dformula = "1";
             p.rows = {"0.1 0.5 0.", "0.2 0.3 1.", "0.3 0.2 0."};
         },
         [] { EXPECT_EQ(PROBLEM_SIZES.NOBS, 1); }},
    };
    // Each case starts from a fresh default Problem, and read_here resets the records and
    // warnings, so no case sees another case's values.
    for (const auto& c : cases) {
        Problem p;
        c.change(p);
        read_here(p);
        c.check();
    }
}

} // namespace
} // namespace tarvona::velmor::test
