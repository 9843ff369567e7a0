// ristal.dat: every input error of the reader, run through the program and
// compared byte for byte with its console text; and the values the reader
// stores, read in-process.
#include "support.hpp"

#include "fitting/input_warnings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace tarvona::test {
namespace {

// Builds the block that follows a count error when the count also passes its compiled dimension:
// an empty line, four text lines naming the count and the dimension, and a closing empty line.
// count is passed already padded to five columns ("NPAR ", "NTIME"), so the padding appears
// unchanged in the expected text.
std::vector<std::string> beyond(const std::string& count, const std::string& dim)
{
    return {"",
            "     Input value for " + count + " reached upper bound " + dim + ".",
            "     Decrease input parameter or increase " + dim + " in file RISTAL.INC.",
            "     In the latter case, you will have to compile and link the main ",
            "     program RISTAL.EXE again.",
            ""};
}

// Appends b after a and returns the result. a is taken by value, so callers can pass a braced list
// for the error line and get back one vector holding that line and the beyond() block.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a CON record with the constraint time t and the value c, in fields 20 columns wide. c
// defaults to "0." because the error cases that use it only need the time to vary.
std::string constraint(const std::string& t, const std::string& c = "0.")
{
    return labelled("CON", {t, c}, 20);
}

// An ODE model with one state observed by the one set, integrated by EXPRK5.
void ode(Problem& p)
{
    // Both fields are the text written into the file, so the reader parses them like any other
    // record.
    p.node = "1";
    p.ode_code = "1";
}

// Cuts the file after its first n lines.
std::string first_lines(const std::string& text, int n)
{
    // Each pass moves pos just past the next newline, so the kept text ends with whole lines and
    // their line ends. For n = 2 on "a\nb\nc\n", pos goes 2 then 4 and "a\nb\n" is returned; n = 0
    // returns empty text.
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) pos = text.find('\n', pos) + 1;
    return text.substr(0, pos);
}

// One input error: name becomes the test's name suffix, change edits a default Problem, and
// message lists the error lines that input_error_console wraps into the full console text.
struct ErrorCase {
    const char* name;
    std::function<void(Problem&)> change;
    std::vector<std::string> message;
};
// GoogleTest calls this to print the parameter in failure output, so a failing case is shown by
// its name rather than by the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ErrorCase>& error_cases()
{
    using P = Problem;
    // Built once on the first call and returned by reference, so ValuesIn and the name generator
    // read the same list for the whole run.
    static const std::vector<ErrorCase> cases = {
        {"format_in_first_labelled_record", [](P& p) { p.npar = "x"; },
         {" *** ERROR:  Wrong input format in line 10"}},
        {"format_in_model_kind", [](P& p) { p.kind = "3a"; }, {" *** ERROR:  Wrong input format in line  2"}},
        {"format_in_real_field", [](P& p) { p.tol1 = "1.0E-x"; }, {" *** ERROR:  Wrong input format in line 23"}},
        {"format_in_data_row", [](P& p) { p.rows = {"0 1.0 1.0", "1 one 1.0"}; },
         {" *** ERROR:  Wrong input format in line 37"}},
        // A short row continues on the next line, here a labelled record.
        {"short_data_row", [](P& p) { p.rows = {"0 1.0 1.0", "1 1.0"}; },
         {" *** ERROR:  Wrong input format in line 37"}},
        // A row split over two lines counts once: the error in the file's line
        // 42 is reported for line 41.
        {"split_row_shifts_line_numbers",
         [](P& p) {
             // Six strings hold only five rows because "0 1.0" is completed by "1.0". The bad
             // cons_print field then lies one file line below the line number the reader counts.
             p.rows = {"0 1.0", "1.0", "1 1.0 1.0", "2 1.0 1.0", "3 1.0 1.0", "4 1.0 1.0"};
             p.cons_print = "x";
         },
         {" *** ERROR:  Wrong input format in line 41"}},
        {"31_empty_base_name", [](P& p) { p.base = std::string(70, ' ') + "name"; },
         {" *** ERROR 31:  Empty string for output file name"}},
        {"21_npar_zero", [](P& p) { p.npar = "0"; }, {" *** ERROR 21:  Wrong number of parameters"}},
        {"21_npar_within_dimension", [](P& p) { p.npar = "150"; }, {" *** ERROR 21:  Wrong number of parameters"}},
        {"21_npar_beyond_dimension", [](P& p) { p.npar = "250"; },
         with({" *** ERROR 21:  Wrong number of parameters"}, beyond("NPAR ", "MAXPAR"))},
        {"36_break_points", [](P& p) { p.nbp = "3"; }, {" *** ERROR 36:  Wrong number of break points"}},
        {"22_nres", [](P& p) { p.nres = "201"; }, {" *** ERROR 22:  Wrong number of constraints"}},
        {"22_nres_beyond_dimension", [](P& p) { p.nres = "1001"; },
         with({" *** ERROR 22:  Wrong number of constraints"}, beyond("NRES ", "MAXRES"))},
        {"23_neq", [](P& p) { p.neq = "1"; }, {" *** ERROR 23:  Wrong number of constraints"}},
        {"7_node_negative", [](P& p) { p.node = "-1"; },
         {" *** ERROR 7:  Wrong number of differential equations"}},
        {"7_node_beyond_dimension", [](P& p) { p.node = "501"; },
         with({" *** ERROR 7:  Wrong number of differential equations"}, beyond("NODE ", "MAXODE"))},
        {"6_nconc", [](P& p) { p.nconc = "-2"; }, {" *** ERROR 6:  Wrong number of concentrations"}},
        {"6_nconc_beyond_dimension", [](P& p) { p.nconc = "201"; },
         with({" *** ERROR 6:  Wrong number of concentrations"}, beyond("NCONC", "MAXCON"))},
        {"2_ntime", [](P& p) { p.ntime = "0"; }, {" *** ERROR 2:  Wrong number of time values"}},
        {"2_ntime_beyond_dimension", [](P& p) { p.ntime = "2001"; },
         with({" *** ERROR 2:  Wrong number of time values"}, beyond("NTIME", "MAXTIM"))},
        {"64_plot_type", [](P& p) { p.spacing = "2"; }, {" *** ERROR 64:  Wrong input for plot type"}},
        {"1_nmeas", [](P& p) { p.nmeas = "0"; }, {" *** ERROR 1:  Wrong number of measurement sets"}},
        {"1_nmeas_beyond_dimension", [](P& p) { p.nmeas = "51"; },
         with({" *** ERROR 1:  Wrong number of measurement sets"}, beyond("NMEAS", "MAXMEA"))},
        {"35_nplot_negative", [](P& p) { p.nplot = "-1"; }, {" *** ERROR 35:  Wrong number of plot points"}},
        {"35_nplot_beyond_dimension", [](P& p) { p.nplot = "600"; },
         with({" *** ERROR 35:  Wrong number of plot points"}, beyond("NPLOT", "MAXPLT"))},
        {"35_one_plot_point", [](P& p) { p.nplot = "1"; },
         {" *** ERROR 35:  Wrong number of plot points",
          "                (a plot curve needs 0 or at least 2 points)"}},
        {"3_report_switch", [](P& p) { p.report = "2"; }, {" *** ERROR 3:  Wrong output number"}},
        {"27_evaluation_storage",
         [](P& p) {
             // 2000 times by 50 sets by 20 values gives 2,000,000 observations, above the 4 * 500
             // * 500 = 1,000,000 that PlotPassCheck names MAXEVL. The reader stops before the
             // data, so a single row is enough.
             p.ntime = "2000";
             p.nmeas = "50";
             p.nconc = "20";
             p.rows = {"0"}; // not reached
         },
         {" *** ERROR 27:  Too many experimental observations (MAXEVL too small)"}},
        {"27_plot_storage",
         [](P& p) {
             // The data hold only 2 * 50 * 200 = 20,000 values, so the limit is passed only
             // through the plot pass with its 500 plot points.
             p.ntime = "2";
             p.nmeas = "50";
             p.nconc = "200";
             p.nplot = "500";
             p.rows = {"0"};
         },
         {" *** ERROR 27:  Too many experimental observations (MAXEVL too small)"}},
        {"27_plot_grid_of_times_by_values",
         [](P& p) {
             // 5 * 500 * 500 = 1,250,000 model values are above the limit; PlotPassCheck shows
             // that 4 sets fit exactly.
             p.nconc = "-1";
             p.nmeas = "5";
             p.nplot = "500";
         },
         {" *** ERROR 27:  Too many experimental observations (MAXEVL too small)",
          "                (the plot pass stores NMEAS*NPLOT*NPLOT model values when NCONC = -1)"}},
        {"54_norm", [](P& p) { p.norm = "7"; }, {" *** ERROR 54:  Wrong input for data fitting norm"}},
        {"54_norm_of_method_2",
         [](P& p) {
             // Norm 1 is rejected here only in combination with method 2.
             p.method = "2";
             p.norm = "1";
         },
         {" *** ERROR 54:  Wrong input for data fitting norm"}},
        {"62_design_scaling",
         [](P& p) {
             // Methods 6 and 7 report design errors as 62, 65 and 66, while method 8 below gives
             // the same wording under 56 and 57.
             p.method = "6";
             p.dopt2 = "4";
         },
         {" *** ERROR 62:  Wrong input for scaling procedure of experimental design criterion"}},
        {"65_design_shooting",
         [](P& p) {
             p.method = "6";
             p.isht = "1";
         },
         {" *** ERROR 65:  Shooting not allowed for experimental design"}},
        {"66_design_break_points",
         [](P& p) {
             p.method = "7";
             p.nbp = "1";
         },
         {" *** ERROR 66:  Variable break points not allowed for experimental design"}},
        {"56_method_8_shooting",
         [](P& p) {
             p.method = "8";
             p.isht = "1";
         },
         {" *** ERROR 56:  Shooting not allowed for experimental design"}},
        {"57_method_8_break_points",
         [](P& p) {
             p.method = "8";
             p.nbp = "1";
         },
         {" *** ERROR 57:  Variable break points not allowed for experimental design"}},
        {"55_gradient_mode", [](P& p) { p.grad = "4"; }, {" *** ERROR 55:  Wrong input for gradient computation"}},
        {"8_method", [](P& p) { p.method = "9"; }, {" *** ERROR 8:  Wrong choice of parameter estimation method"}},
        {"30_constraints_method_3",
         [](P& p) {
             // nres and the list of constraint records are set together, so the record count
             // matches and the reader reaches the method check.
             p.method = "3";
             p.nres = "1";
             p.constraints = {constraint("1.")};
         },
         {" *** ERROR 30:  Constraints not allowed for optimization method"}},
        {"45_shooting_method_4",
         [](P& p) {
             p.method = "4";
             p.isht = "1";
         },
         {" *** ERROR 45:  Shooting not allowed for selected optimization code"}},
        {"41_shooting_index", [](P& p) { p.isht = "6"; }, {" *** ERROR 41:  Wrong input for shooting index ISHT"}},
        {"9_first_optimisation_parameter", [](P& p) { p.method = "1"; },
         {" *** ERROR 9:  Wrong input for first optimization parameter"}},
        {"10_second_optimisation_parameter",
         [](P& p) {
             // Method 1 alone raises error 9, so the method-1 cases set opt1 to 10 to pass that
             // check and reach the one under test.
             p.method = "1";
             p.opt1 = "10";
             p.opt2 = "-1";
         },
         {" *** ERROR 10:  Wrong input for second optimization parameter (must be greater than 0)"}},
        {"11_output_control",
         [](P& p) {
             p.method = "1";
             p.opt1 = "10";
             p.output = "-2";
         },
         {" *** ERROR 11:  Wrong input for output control"}},
        {"12_first_tolerance", [](P& p) { p.tol1 = "0."; },
         {" *** ERROR 12:  Wrong input for first optimization tolerance"}},
        {"14_third_tolerance",
         [](P& p) {
             p.method = "1";
             p.opt1 = "10";
             p.tol3 = "-1.";
         },
         {" *** ERROR 14:  Wrong input for third optimization tolerance"}},
        {"67_significance_level",
         [](P& p) {
             // Only levels 1, 5 and 10 are allowed; 2 reaches this check because opt1 is set,
             // unlike the passing cases in LevelsAndTolerancesWhereNoRunUsesThemPass.
             p.method = "8";
             p.opt1 = "10";
             p.tol3 = "2.";
         },
         {" *** ERROR 67:  Wrong inpt for significance level (only 1, 5, or 10 allowed)"}},
        {"15_ode_solver",
         [](P& p) {
             ode(p);
             p.ode_code = "7";
         },
         {" *** ERROR 15:  Wrong choice of differential equation solver"}},
        {"15_ode_solver_not_provided_2",
         [](P& p) {
             ode(p);
             p.ode_code = "2";
         },
         {" *** ERROR 15:  Wrong choice of differential equation solver"}},
        {"15_ode_solver_not_provided_3",
         [](P& p) {
             ode(p);
             p.ode_code = "3";
         },
         {" *** ERROR 15:  Wrong choice of differential equation solver"}},
        {"15_ode_solver_not_provided_6",
         [](P& p) {
             ode(p);
             p.ode_code = "6";
             // Code 6 reads the five DAE integers and the band record, so both are given and the
             // reader reaches the solver check. StateCodesThatNeedNoIntegration shows that code 6
             // passes when every equation is algebraic.
             p.ode_ints = {"0", "0", "0", "0", "0"};
             p.band = "1";
         },
         {" *** ERROR 15:  Wrong choice of differential equation solver"}},
        {"15_ode_code_0_integrates_nothing",
         [](P& p) {
             // With one differential equation and no algebraic ones, code 0 has something to
             // integrate and is rejected. With all equations algebraic it passes, as
             // StateCodesThatNeedNoIntegration shows.
             ode(p);
             p.ode_code = "0";
             p.ode_ints = {"0", "0", "0", "0", "0"};
         },
         {" *** ERROR 15:  Wrong choice of differential equation solver"}},
        {"37_break_points_ind_dir",
         [](P& p) {
             // Code 11 is the solver the message names IND_DIR; one variable break point is enough
             // to be refused.
             p.nbp = "1";
             p.ode_code = "11";
         },
         {" *** ERROR 37:  Break points not allowed for IND_DIR"}},
        {"53_shooting_ind_dir_analytical",
         [](P& p) {
             // grad -1 is the mode the message calls analytical derivatives; with code 11 it rules
             // out shooting.
             p.isht = "1";
             p.grad = "-1";
             p.ode_code = "11";
         },
         {" *** ERROR 53:  Shooting not possible for INDDIR with analytical derivatives"}},
        {"39_algebraic_equations",
         [](P& p) {
             // The second DAE integer counts algebraic equations; 3 is more than the 2 equations
             // declared.
             p.node = "2";
             p.ode_code = "4";
             p.ode_ints = {"0", "3", "0", "0", "0"};
         },
         {" *** ERROR 39:  Wrong number of algebraic equations"}},
        {"29_index_counts",
         [](P& p) {
             // A negative third count is rejected under code 4, the solver the message names
             // IMPRK5.
             p.node = "2";
             p.ode_code = "4";
             p.ode_ints = {"0", "1", "-1", "0", "0"};
         },
         {" *** ERROR 29:  Wrong index for IMPRK5"}},
        {"33_higher_index",
         [](P& p) {
             // A 1 in the fourth integer asks for an index above 1, which code 5 refuses.
             p.node = "2";
             p.ode_code = "5";
             p.ode_ints = {"0", "1", "0", "1", "0"};
         },
         {" *** ERROR 33:  ODE-solver is unable to solve DAE with index > 1"}},
        {"16_ode_parameter",
         [](P& p) {
             // A single DAE integer of -1 is enough; the check fails before the other fields are
             // read.
             ode(p);
             p.ode_ints = {"-1"};
         },
         {" *** ERROR 16:  Wrong ODE-parameter"}},
        {"38_bandwidth",
         [](P& p) {
             // A bandwidth of 3 is refused for a system of two equations.
             p.node = "2";
             p.ode_code = "4";
             p.ode_ints = {"0", "0", "0", "0", "0"};
             p.band = "3";
         },
         {" *** ERROR 38:  Wrong input for bandwidth of Jacobian"}},
        {"17_ode_tolerance",
         [](P& p) {
             // Each of the three ODE tolerances has its own error number: 17, 18 and 19 in field
             // order.
             ode(p);
             p.ode_tol[0] = "-1.";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance"}},
        {"18_ode_tolerance",
         [](P& p) {
             ode(p);
             p.ode_tol[1] = "-1.";
         },
         {" *** ERROR 18:  Wrong second ODE-tolerance"}},
        {"19_ode_tolerance",
         [](P& p) {
             ode(p);
             p.ode_tol[2] = "-1.";
         },
         {" *** ERROR 19:  Wrong third ODE-tolerance"}},
        {"68_laplace_order",
         [](P& p) {
             // For a Laplace model (kind 3) the solver-code field holds the half order of the
             // inversion, so 21 is one above the allowed 20.
             p.kind = "3";
             p.ode_code = "21";
         },
         {" *** ERROR 68:  Wrong order of the Laplace inversion",
          "                (the half order of the Stehfest method must be at most 20)"}},
        {"24_bounds", [](P& p) { p.params[1].start = "6."; },
         {" *** ERROR 24:  Wrong bounds for parameters to be estimated"}},
        {"28_weight_scaling", [](P& p) { p.wscale = "2"; }, {" *** ERROR 28:  Wrong scale factor for weights"}},
        {"5_negative_weight", [](P& p) { p.rows = {"0 1.0 1.0", "1 1.0 -1.0"}; },
         {" *** ERROR 5:  Wrong observation time or weight"}},
        {"25_too_many_observations",
         [](P& p) {
             // Each count is within its own bound: the dimension cases reject only 51 sets and
             // 2001 times. Their product, 3100, is refused.
             p.ntime = "100";
             p.nmeas = "31";
         },
         {" *** ERROR 25:  Total number of experiments too big"}},
        {"20_times_decrease",
         [](P& p) { p.rows = {"0 1.0 1.0", "2 1.0 1.0", "1 1.0 1.0", "3 1.0 1.0", "4 1.0 1.0"}; },
         {" *** ERROR 20:  Observation time not increasing or less than zero"}},
        {"20_logarithmic_from_zero", [](P& p) { p.spacing = "1"; },
         {" *** ERROR 20:  Observation time not increasing or less than zero"}},
        {"20_values_decrease",
         [](P& p) {
             p.nconc = "2";
             // Rows are grouped by the second variable (time, value, y, weight): the first group
             // has value 2 and the second value 1. A decreasing value is reported with the same
             // text as a decreasing time.
             p.rows = {"0 2 1 1", "1 2 1 1", "2 2 1 1", "3 2 1 1", "4 2 1 1",
                       "0 1 1 1", "1 1 1 1", "2 1 1 1", "3 1 1 1", "4 1 1 1"};
         },
         {" *** ERROR 20:  Observation time not increasing or less than zero"}},
        {"63_constraint_time",
         [](P& p) {
             p.nres = "1";
             // The default rows end at time 4, so a constraint at 4.5 lies beyond the data.
             p.constraints = {constraint("4.5")};
         },
         {" *** ERROR 63:  Constraint time out of bounds"}},
        {"34_consistency_print", [](P& p) { p.cons_print = "5"; },
         {" *** ERROR 34:  Wrong tolerance for KRONAL to get consistency"}},
        {"34_consistency_iterations", [](P& p) { p.cons_maxit = "-1"; },
         {" *** ERROR 34:  Wrong tolerance for KRONAL to get consistency"}},
        {"34_consistency_tolerance", [](P& p) { p.tolc = "2."; },
         {" *** ERROR 34:  Wrong tolerance for KRONAL to get consistency"}},
        {"34_negative_consistency_tolerance_with_algebraic_equations",
         [](P& p) {
             // Two algebraic equations with code 0 pass elsewhere; only the negative consistency
             // tolerance makes this file fail.
             p.node = "2";
             p.ode_code = "0";
             p.ode_ints = {"0", "2", "0", "0", "0"};
             p.band = "2";
             p.tolc = "-1.E-6";
         },
         {" *** ERROR 34:  Wrong tolerance for KRONAL to get consistency"}},
        {"36_break_time_count",
         [](P& p) {
             ode(p);
             // The NBT record follows the data block and is given through tail; 101 break times is
             // above what the reader accepts.
             p.tail = {labelled("NBT", {"101"}, 5)};
         },
         {" *** ERROR 36:  Wrong number of break points"}},
        {"end_of_file_in_break_times",
         [](P& p) {
             ode(p);
             p.tail = {labelled("NBT", {"2"}, 5), "1.5"};
         },
         {" *** ERROR:  Unexpected end of file in line 46"}},
        {"37_break_times_with_analytical_ode_gradients",
         [](P& p) {
             ode(p);
             p.ode_code = "11";
             p.grad = "-1";
             p.tail = {labelled("NBT", {"1"}, 5), "1.5"};
         },
         {" *** ERROR 37:  Break points not allowed for IND_DIR"}},
        {"47_shooting_with_break_times",
         [](P& p) {
             ode(p);
             // Break times read from the file also rule out shooting, not only variable break
             // points.
             p.isht = "1";
             p.tail = {labelled("NBT", {"1"}, 5), "1.5"};
         },
         {" *** ERROR 47:  Shooting not recommended for break points"}},
        {"40_shooting_sets",
         [](P& p) {
             ode(p);
             p.isht = "1";
             // Shooting needs one measurement set per differential equation: ode() declares one
             // equation, and this file declares two sets.
             p.nmeas = "2";
         },
         {" *** ERROR 40:  Number of measurement sets must be equal to number of ODEs"}},
        {"46_shooting_one_time",
         [](P& p) {
             ode(p);
             p.isht = "1";
             // With one time there is no interval between rows to shoot over.
             p.ntime = "1";
         },
         {" *** ERROR 46:  Shooting not possible for less than 2 times"}},
        {"42_shooting_points",
         [](P& p) {
             ode(p);
             p.isht = "1";
             // Shooting at every row of 300 times with 500 plot points is refused as too many
             // shooting points.
             p.ntime = "300";
             p.nplot = "500";
         },
         {" *** ERROR 42:  Too many shooting points"}},
        {"48_shooting_plot_points",
         [](P& p) {
             ode(p);
             p.isht = "1";
             // The passing shooting files use 10 plot points; 4 are too few for shooting at every
             // one of the five rows.
             p.nplot = "4";
         },
         {" *** ERROR 48:  Number of shooting must be smaller than number of plot points"}},
        {"49_shooting_constraints",
         [](P& p) {
             ode(p);
             // ISHT 2 and 10 plot points pass the earlier shooting checks, so the single
             // constraint alone triggers error 49.
             p.isht = "2";
             p.nplot = "10";
             p.nres = "1";
             p.constraints = {constraint("1.")};
         },
         {" *** ERROR 49:  Shooting not recommended for constrained problems",
          "                (too dangerous in case of dynamic constraints)"}},
        {"43_total_variables",
         [](P& p) {
             ode(p);
             p.isht = "1";
             p.nplot = "10";
             // 100 values of the second variable under shooting raise the total variable count
             // over its limit.
             p.nconc = "100";
         },
         {" *** ERROR 43:  Total number of variables exceeded"}},
    };
    return cases;
}

// GetParam() hands each test the ErrorCase it was instantiated with.
class InputError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(InputError, ConsoleTextIsExact)
{
    const ErrorCase& c = GetParam();
    // Each case starts from the default Problem, which reads without error, so the one change
    // decides which check fails.
    Problem p;
    c.change(p);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    // The whole program runs on the file, so the exit status and the exact console bytes are both
    // checked.
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, input_error_console(c.message));
    // An input error opens no output file.
    EXPECT_FALSE(dir.exists(p.base + ".his"));
}

// The case name becomes the test's name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ristal, InputError, ::testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputError, EndOfFileAfterBaseName)
{
    TempDir dir;
    dir.write("ristal.dat", "run1\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    // The console text is spelled out in full here, including the empty lines around the error and
    // the closing stop line.
    EXPECT_EQ(r.console, "\n *** ERROR:  Unexpected end of file in line  2\n\nStop RISTAL\n");
}

TEST(InputError, EndOfFileInEveryFixedRecord)
{
    // The count reported is the record being read, for a file cut anywhere
    // before the end of the data block.
    const std::string full = Problem().text();
    TempDir dir;
    for (int n : {0, 9, 12, 33, 35, 40}) {
        dir.write("ristal.dat", first_lines(full, n));
        const RunResult r = run_program(dir);
        char expected[64];
        // %3d right-aligns the number in three columns, which matches the reader's layout for
        // numbers below 1000, such as "line  2".
        std::snprintf(expected, sizeof expected, " *** ERROR:  Unexpected end of file in line%3d", n + 1);
        EXPECT_EQ(r.console, input_error_console({expected})) << "cut after " << n << " lines";
    }
}

TEST(InputError, LineNumbersBeyond999AreWrittenInFull)
{
    Problem p;
    p.ntime = "1200";
    // default_rows() is called again because rows must follow the new count of 1200 times.
    p.rows = p.default_rows();
    p.rows[1100] = "1100 1.0 x";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    EXPECT_EQ(run_program(dir).console, input_error_console({" *** ERROR:  Wrong input format in line 1136"}));
}

// Reads ristal.dat of dir in this process.
void read_in(const TempDir& dir)
{
    // Changes into dir for as long as here lives, so read_ristal_dat finds ristal.dat by its plain
    // name.
    const test_support::InDirectory here(dir.path());
    reset_records();
    // Records and warnings are reset before EPS is set, so one reading sees nothing left from
    // another; EPS comes before the read because the reader zeroes small values against it.
    clear_input_warnings();
    RUN_STATE.EPS = compute_eps();
    read_ristal_dat();
}

TEST(ProblemFile, TheWarningsAndTheLineOfTheParameterRecordsGoWithTheReading)
{
    // Several runs in one process (the tests, a fuzzer): a reading keeps
    // the warnings of its own file alone, and resetting the records forgets
    // where its parameter records stood.
    const std::string text = Problem().text();
    const auto lines = lines_of(text);
    std::string warned; // a tolerance that runs on past its field
    // Replacing the TOL1 line with a value that runs past its field gives exactly one warning,
    // which is two kept lines.
    for (const std::string& l : lines) warned += (l.starts_with("TOL1 ") ? "TOL1          1.0E-13" : l) + "\n";
    TempDir first, second;
    first.write("ristal.dat", warned);
    second.write("ristal.dat", text);
    // The one-based line of the P1 record: the iterator distance plus 1.
    const int parameters = static_cast<int>(
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("P1 "); }) -
        lines.begin() + 1);
    // Unlike read_in, this leaves clear_input_warnings out, so the test shows that the reading
    // itself drops earlier warnings.
    const auto read_without_clearing = [](const TempDir& dir) {
        const test_support::InDirectory here(dir.path());
        reset_records();
        RUN_STATE.EPS = compute_eps();
        read_ristal_dat();
    };
    read_without_clearing(first);
    EXPECT_EQ(kept_input_warnings().size(), 2u);
    EXPECT_EQ(parameter_records_line(), parameters);
    reset_records();
    // reset_records alone forgets the parameter line, without any new reading.
    EXPECT_EQ(parameter_records_line(), 0);
    read_without_clearing(second);
    // The first file's two warning lines are gone once the clean file is read.
    EXPECT_TRUE(kept_input_warnings().empty());
    EXPECT_EQ(parameter_records_line(), parameters);
}

TEST(ProblemFile, ImpliedDecimalsAndDefaults)
{
    Problem p;
    p.tol1 = "12";     // 10-column field, 4 implied decimals
    p.tol2 = "12.";
    p.tol3 = "1.5E-3";
    p.params[0] = {"AMPL", "0", "25", "1.E2"}; // 20-column fields, 9 implied decimals
    p.norm = "0";
    p.grad = "0";
    p.ndes = "9";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    const auto& O = SOLVER_OPTIONS;
    // "12" has no decimal point, so four implied decimals make it 12E-4 = 0.0012; "12." keeps its
    // written point and stays 12.
    EXPECT_DOUBLE_EQ(O.tol1, 0.0012);
    EXPECT_DOUBLE_EQ(O.tol2, 12.0);
    EXPECT_DOUBLE_EQ(O.tol3, 0.0015);
    // "25" in a 20-column field with nine implied decimals reads as 25E-9, while "1.E2" carries
    // its own point and reads as 100.
    EXPECT_DOUBLE_EQ(PARAMETER_TABLE.start[0], 25e-9);
    EXPECT_DOUBLE_EQ(PARAMETER_TABLE.upper[0], 100.0);
    EXPECT_EQ(PARAMETER_TABLE.names[0], "AMPL  ");
    // The second parameter has no name, so it gets P and its number, padded to six columns like
    // AMPL.
    EXPECT_EQ(PARAMETER_TABLE.names[1], "P2    ");
    // Norm 0 reads as 2, gradient mode 0 as 1, and NDES 9 as 2.
    EXPECT_EQ(O.norm, 2);
    EXPECT_EQ(O.grad_mode, 1);
    EXPECT_EQ(O.NDES, 2);
    EXPECT_EQ(PROBLEM_TEXTS_RECORD.base_name, fixed_width("expdec", 80));
    EXPECT_EQ(PROBLEM_TEXTS_RECORD.identifier, "EXPDEC  ");
    EXPECT_FALSE(PROBLEM_TEXTS_RECORD.laplace);
    EXPECT_EQ(PROBLEM_TEXTS_RECORD.titles[0], fixed_width("Exponential decay", 70));
    EXPECT_EQ(PROBLEM_TEXTS_RECORD.labels[1], fixed_width("amount", 12));
}

TEST(ProblemFile, NdesRules)
{
    // Only 1 is kept; 0, 9 and -3 all read as 2.
    for (auto [ndes, expected] : {std::pair{"0", 2}, {"9", 2}, {"1", 1}, {"-3", 2}}) {
        Problem p;
        p.ndes = ndes;
        TempDir dir;
        dir.write("ristal.dat", p.text());
        read_in(dir);
        EXPECT_EQ(SOLVER_OPTIONS.NDES, expected) << ndes;
    }
}

TEST(ProblemFile, MeasurementsWeightsAndObservations)
{
    Problem p;
    p.nmeas = "2";
    p.kind = "3";
    p.ode_code = "6"; // the half order of the Laplace inversion
    // a value below EPS becomes 0; a zero weight drops the observation;
    // the second row is split over two lines; a Laplace model's times lie
    // above 0
    p.rows = {"0.5 1E-20 2.0 4.0 0.0", "1 2.0", "1.0 -4.0 2.0", "2 1 1 1 1", "3 1 1 1 1", "4 1 1 1 1"};
    p.wscale = "-1";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    const auto& M = MEASUREMENT_TABLE;
    EXPECT_TRUE(PROBLEM_TEXTS_RECORD.laplace);
    EXPECT_EQ(M.NOBS, 9);
    EXPECT_EQ(M.Y[IA(1, 1, 1) - 1], 0.0);
    // wscale -1 divides each weight by |y|, but y = 0 leaves the weight as read.
    EXPECT_EQ(M.W[IA(1, 1, 1) - 1], 2.0); // y = 0: left unscaled
    EXPECT_EQ(M.W[IA(2, 1, 1) - 1], 0.0);
    // The split second row gives time 1, y1 = 2.0 with weight 1.0, and y2 = -4.0 with weight 2.0.
    // So the weights become 1/2 and 2/4.
    EXPECT_EQ(M.W[IA(1, 2, 1) - 1], 0.5);  // 1/|2|
    EXPECT_EQ(M.W[IA(2, 2, 1) - 1], 0.5);  // 2/|-4|
    EXPECT_EQ(M.Y[IA(2, 2, 1) - 1], -4.0);
    EXPECT_EQ(M.T[4], 4.0);
    // Times start at 0.5, because a Laplace model's times must be above 0.
    EXPECT_EQ(M.tmin, 0.5);
    EXPECT_EQ(M.tmax, 4.0);
}

// A measured value counts as 0 where it is rounding beside the largest of
// its set, not below the rounding unit itself: data of size 1E-20 keep
// their values (they all read as 0, and a fit saw nothing), and their
// weights scale with them.
TEST(ProblemFile, MeasuredValuesOfAnySizeAreKept)
{
    struct Case {
        double s;
        bool kept; // the smallest value of the set: 1E-3 s, or 1E-17 beside 2 s
    };
    // For s = 1E-20 the smallest value, 1E-23, is 5E-4 of the largest (2E-20) and is kept. For s =
    // 1 the value 1E-17 beside 2 is rounding and reads as 0.
    for (const Case c : {Case{1e-20, true}, Case{1e-30, true}, Case{1, false}, Case{1e20, false}}) {
        SCOPED_TRACE(c.s);
        Problem p;
        p.wscale = "-1";
        auto v = [](double x) {
            char b[32];
            // %.17g writes enough digits for each double to read back exactly, so the checks below
            // can use exact equality.
            std::snprintf(b, sizeof b, "%.17g", x);
            return std::string(b);
        };
        const double tiny = c.kept ? 1e-3 * c.s : 1e-17;
        p.rows = {"0 " + v(0.5 * c.s) + " 1", "1 " + v(2 * c.s) + " 1", "2 " + v(tiny) + " 1", "3 " + v(c.s) + " 1",
                  "4 " + v(c.s) + " 1"};
        TempDir dir;
        dir.write("ristal.dat", p.text());
        read_in(dir);
        const auto& M = MEASUREMENT_TABLE;
        EXPECT_EQ(M.Y[IA(1, 1, 1) - 1], 0.5 * c.s);
        EXPECT_EQ(M.W[IA(1, 1, 1) - 1], 1 / (0.5 * c.s));
        EXPECT_EQ(M.Y[IA(1, 3, 1) - 1], c.kept ? tiny : 0.0);
        // A value read as 0 keeps its weight of 1 unscaled; a kept one gets 1/tiny from wscale -1.
        EXPECT_EQ(M.W[IA(1, 3, 1) - 1], c.kept ? 1 / tiny : 1.0);
    }
}

TEST(ProblemFile, WeightScalingBySumOfSquares)
{
    Problem p;
    p.wscale = "1";
    // With wscale 1 the weights are divided by the square root of the set's sum of squares, 9 + 16
    // = 25, giving 1/5. The zero-y rows get it as well, and the row with weight 0 stays out.
    p.rows = {"0 3 1", "1 4 1", "2 0 1", "3 0 1", "4 0 0"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_DOUBLE_EQ(MEASUREMENT_TABLE.W[0], 0.2);
    EXPECT_DOUBLE_EQ(MEASUREMENT_TABLE.W[3], 0.2);
    EXPECT_EQ(MEASUREMENT_TABLE.W[4], 0.0);
    EXPECT_EQ(MEASUREMENT_TABLE.NOBS, 4);
    // wscale -2 divides by y squared: 1/4^2 = 1/16 for the second row.
    p.wscale = "-2";
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_DOUBLE_EQ(MEASUREMENT_TABLE.W[1], 1.0 / 16);
}

TEST(ProblemFile, SecondVariableGroups)
{
    Problem p;
    p.nconc = "2";
    p.ntime = "2";
    // Rows are (time, value, y, weight): two times with value 1, then the same two times with
    // value 3.
    p.rows = {"0 1 5 1", "1 1 6 1", "0 3 7 1", "1 3 8 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    const auto& M = MEASUREMENT_TABLE;
    EXPECT_EQ(M.CONC[0], 1.0);
    EXPECT_EQ(M.CONC[1], 3.0);
    EXPECT_EQ(M.ccur, 1.0);
    EXPECT_EQ(M.cmin, 1.0);
    EXPECT_EQ(M.cmax, 3.0);
    // Set 1, time 2, value index 2 is the last row, whose y is 8.
    EXPECT_EQ(M.Y[IA(1, 2, 2) - 1], 8.0);
    EXPECT_EQ(M.NOBS, 4);
}

// A weight of 0 leaves its value out under shooting too: no stand-in
// weight, no observation.
TEST(ProblemFile, ZeroWeightsUnderShootingAreLeftOut)
{
    Problem p;
    ode(p);
    p.isht = "2";
    p.nplot = "10";
    p.rows = {"0 1 1", "1 1 0", "2 1 1", "3 1 1", "4 1 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    const auto& S = PROBLEM_SIZES;
    // The row with weight 0 is not counted: 5 rows give 4 observations.
    EXPECT_EQ(MEASUREMENT_TABLE.NOBS, 4);
    EXPECT_EQ(MEASUREMENT_TABLE.W[1], 0.0);
    // T0 = min(0, T(1)) = T(1): first shooting row ISHT, rows 2 and 4
    EXPECT_EQ(SOLVER_OPTIONS.shoot_first, 2);
    EXPECT_EQ(S.NSHOOT, 2);
    EXPECT_EQ(S.NSHC, 2);
    EXPECT_EQ(S.NTOT, 4);
    EXPECT_EQ(S.MTOT, 2);
    EXPECT_EQ(S.METOT, 2);
}

TEST(ProblemFile, ShootingEveryRow)
{
    Problem p;
    ode(p);
    p.isht = "1";
    p.nplot = "10";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_EQ(SOLVER_OPTIONS.shoot_first, 2);
    // Shooting at every row gives NTIME - 2 = 3 nodes for the five default times.
    EXPECT_EQ(PROBLEM_SIZES.NSHOOT, 3); // NTIME - 2
}

TEST(ProblemFile, BreakTimes)
{
    Problem p;
    ode(p);
    TempDir dir;
    // missing count: one break time, the last measurement time
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 1);
    EXPECT_EQ(SOLVER_OPTIONS.BT[0], 4.0);
    // an unreadable count reads as none
    p.tail = {labelled("NBT", {"x"}, 5)};
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 1);
    // The 9 after 2.5 is ignored. The last measurement time is always added after the read times,
    // so two read times give NBT 3.
    p.tail = {labelled("NBT", {"2"}, 5), "1.5", "2.5 9"};
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 3);
    EXPECT_EQ(SOLVER_OPTIONS.BT[0], 1.5);
    EXPECT_EQ(SOLVER_OPTIONS.BT[1], 2.5);
    EXPECT_EQ(SOLVER_OPTIONS.BT[2], 4.0);
    // variable break points: the count is not read
    p.nbp = "1";
    p.tail.clear();
    dir.write("ristal.dat", p.text());
    read_in(dir);
    EXPECT_EQ(SOLVER_OPTIONS.NBT, 2);
    EXPECT_EQ(SOLVER_OPTIONS.BT[1], 4.0);
}

TEST(ProblemFile, StateCodesThatNeedNoIntegration)
{
    // A steady-state system (all equations algebraic) may name any code that
    // reads the DAE record: nothing is integrated.
    for (const char* code : {"0", "5", "6"}) {
        // The second DAE integer equals the two equations, so all of them are algebraic.
        Problem p;
        p.node = "2";
        p.ode_code = code;
        p.ode_ints = {"0", "2", "0", "0", "0"};
        p.band = "2";
        TempDir dir;
        dir.write("ristal.dat", p.text());
        read_in(dir);
        EXPECT_EQ(PROBLEM_SIZES.NALG, 2) << code;
    }
}

TEST(ProblemFile, LevelsAndTolerancesWhereNoRunUsesThemPass)
{
    // The significance level is checked only where statistics read it, the
    // ODE tolerances only where a model is integrated; an absolute tolerance
    // above 1 may suit states of a large magnitude.
    const struct {
        const char* name;
        std::function<void(Problem&)> change;
    } cases[] = {
        {"fit at level 2", [](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "2"; }},
        {"fit at level 20", [](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "20"; }},
        {"fit without statistics", [](Problem& p) { p.method = "1", p.opt1 = "10", p.ialpha = "-1"; }},
        {"simulation without statistics", [](Problem& p) { p.ialpha = "7"; }},
        {"statistics of a simulation at level 0", [](Problem& p) { p.opt1 = "1"; }},
        {"design", [](Problem& p) { p.method = "6", p.ndes = "1", p.opt1 = "10", p.ialpha = "7"; }},
        {"method 8", [](Problem& p) { p.method = "8", p.opt1 = "10", p.tol3 = "5.", p.ialpha = "7"; }},
        {"absolute ODE tolerance 2",
         [](Problem& p) {
             ode(p);
             p.ode_tol[1] = "2.";
         }},
        {"ODE tolerances of a steady state",
         [](Problem& p) {
             p.node = "2";
             p.ode_ints = {"0", "2", "0", "0", "0"};
             p.band = "2";
             p.ode_tol[0] = p.ode_tol[1] = "2.";
         }},
        {"ODE tolerances of an explicit model", [](Problem& p) { p.ode_tol[0] = p.ode_tol[1] = "1.E300"; }},
    };
    for (const auto& c : cases) {
        Problem p;
        c.change(p);
        TempDir dir;
        dir.write("ristal.dat", p.text());
        // Reading in a child keeps an error stop from ending the test process; the console is kept
        // for the failure message.
        const RunResult r = run_function_in_child(dir, [] {
            reset_records();
            RUN_STATE.EPS = compute_eps();
            read_ristal_dat();
        });
        // Read to its end: the child returns (99) rather than stopping.
        EXPECT_EQ(r.status, 99) << c.name << "\n" << r.console;
    }
}

TEST(ProblemFile, LongLinesAndCarriageReturns)
{
    Problem p;
    std::string text = p.text();
    // CR LF line ends and columns beyond the fields
    std::string crlf;
    for (char c : text) {
        // Every line gains "   999" beyond its fields and a carriage return before its newline.
        if (c == '\n') crlf += "   999\r";
        crlf += c;
    }
    TempDir dir;
    dir.write("ristal.dat", crlf);
    read_in(dir);
    EXPECT_EQ(PROBLEM_SIZES.NPAR, 2);
    EXPECT_EQ(PROBLEM_SIZES.NTIME, 5);
    EXPECT_EQ(MEASUREMENT_TABLE.NOBS, 5);
    // The number behind the fields of the identifier and of every labelled
    // record is not read, and each is warned about (two lines each), but in
    // line 27: the first ODE-solver parameter's form has five fields, and
    // the number stands in the second. A data row discards what it leaves
    // on its line.
    const auto& said = kept_input_warnings();
    // 29 records are warned about, each warning taking two lines.
    EXPECT_EQ(said.size(), 2u * 29);
    EXPECT_EQ(said[0], " *** WARNING: Number after the fields in line  2");
    EXPECT_EQ(said[2], " *** WARNING: Number after the fields in line 10");
    // The second line of each warning names the columns read and where the unread number starts.
    EXPECT_EQ(said[3], "                (columns 21-25 read as 0; not read: 999 from column 29)");
}

} // namespace
} // namespace tarvona::test
