// Inputs that used to give silently wrong results, hide a failure or lose
// files: each is refused with its message, or the run now says what
// happened. The whole program runs with the model language.
#include "support.hpp"

#include "tests/support/earlier_outputs.hpp"
#include "tests/support/look_alike_files.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvona::test {
namespace {

constexpr const char* DECAY_MODEL = "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n      Y = P1*EXP(-P2*T)\n*     END\n";
constexpr const char* ODE_MODEL = "*     VARIABLE\n      P1, P2, Y, T\n*     FUNCTION DY\n      DY = -P2*Y\n"
                                  "*     FUNCTION Y0\n      Y0 = P1\n*     FUNCTION F\n      F = Y\n*     END\n";

// The default problem (explicit, five times 0..4) as an ODE integrated by
// EXPRK5, with the break times `breaks`.
void ode(Problem& p, std::vector<std::string> breaks = {})
{
    p.node = "1";
    p.ode_code = "1";
    p.tail = {labelled("NBT", {std::to_string(breaks.size())}, 5)};
    for (auto& b : breaks) p.tail.push_back(b);
}

// The same with IMPRK5 and a band of 1.
void imprk5(Problem& p)
{
    ode(p);
    p.ode_code = "4";
    p.ode_ints = {"0", "0", "0", "0", "0"};
    p.band = "1";
}

void fit(Problem& p)
{
    p.method = "1";
    p.opt1 = "20";
}

// An experimental design of method `method` with one model parameter.
void design(Problem& p, const char* method)
{
    p.method = method;
    p.ndes = "1";
    p.opt1 = "20";
}

const std::string why_indent = "                (";
const std::vector<std::string> zero_weights = {"0 1 0", "1 1 0", "2 1 0", "3 1 0", "4 1 0"};

struct RefusedCase {
    const char* name;
    std::function<void(Problem&)> change;
    std::vector<std::string> message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> refused_cases()
{
    using P = Problem;
    const std::string breaks_why = why_indent + "they must increase, from the start time up to before the last time)";
    const std::vector<std::string> wrong_breaks = {" *** ERROR 69:  Wrong break times", breaks_why};
    const std::string weight = " *** ERROR 5:  Wrong observation time or weight";
    const std::string level = " *** ERROR 70:  Wrong input for significance level";
    return {
        {"base_name_with_nul", [](P& p) { p.base = std::string("expdec.fun") + '\0'; },
         {" *** ERROR 31:  Wrong string for output file name",
          why_indent + "a control character or NUL byte cannot stand in a file name)"}},
        {"base_name_with_tab", [](P& p) { p.base = "exp\tdec"; },
         {" *** ERROR 31:  Wrong string for output file name",
          why_indent + "a control character or NUL byte cannot stand in a file name)"}},
        {"base_name_in_another_directory", [](P& p) { p.base = "../expdec"; },
         {" *** ERROR 31:  Wrong string for output file name",
          why_indent + "the files of a run lie in the working directory: no '/' in the name)"}},
        {"breaks_out_of_order", [](P& p) { ode(p, {"3.", "1."}); }, wrong_breaks},
        {"breaks_repeated", [](P& p) { ode(p, {"1.", "1."}); }, wrong_breaks},
        {"break_before_the_start", [](P& p) { ode(p, {"-2."}); }, wrong_breaks},
        {"break_at_the_last_time", [](P& p) { ode(p, {"1.", "4."}); }, wrong_breaks},
        {"break_beyond_the_last_time", [](P& p) { ode(p, {"7."}); }, wrong_breaks},
        {"second_variable_per_time_with_an_ode",
         [](P& p) {
             ode(p);
             p.nconc = "-1";
         },
         {" *** ERROR 6:  Wrong number of concentrations",
          why_indent + "NCONC = -1 only for explicit models and steady states, not with differential equations)"}},
        {"analytical_gradients_without_derivative_store",
         [](P& p) {
             ode(p);
             p.grad = "-1";
         },
         {" *** ERROR 55:  Wrong input for gradient computation",
          why_indent + "analytical gradients of a model with differential equations need ODE-solver code 4 or 11)"}},
        {"analytical_gradients_of_a_dae",
         [](P& p) {
             p.node = "2";
             p.ode_code = "4";
             p.ode_ints = {"0", "1", "0", "0", "0"};
             p.band = "2";
             p.grad = "-1";
         },
         {" *** ERROR 55:  Wrong input for gradient computation",
          why_indent + "analytical gradients are not possible for differential-algebraic equations)"}},
        {"number_beyond_double_in_a_record", [](P& p) { p.params[0].start = "1.E400"; },
         {" *** ERROR:  Wrong input format in line 33"}},
        {"number_beyond_double_in_a_data_row", [](P& p) { p.rows = {"0 1 1", "1 1 1", "2 1.E309 1", "3 1 1", "4 1 1"}; },
         {" *** ERROR:  Wrong input format in line 38"}},
        {"start_value_beyond_range", [](P& p) { p.params[0].start = "1.E300", p.params[0].upper = "1.E301"; },
         {" *** ERROR 24:  Wrong bounds for parameters to be estimated",
          why_indent + "a bound or start value too large for the sums of squares, in line 33)"}},
        {"bound_beyond_range", [](P& p) { p.params[1].lower = "-1.E300"; },
         {" *** ERROR 24:  Wrong bounds for parameters to be estimated",
          why_indent + "a bound or start value too large for the sums of squares, in line 34)"}},
        {"laplace_inversion_without_weights",
         [](P& p) {
             p.kind = "3";
             p.ode_code = "0";
         },
         {" *** ERROR 68:  Wrong order of the Laplace inversion",
          why_indent + "the half order of the Stehfest method must be at least 1)"}},
        {"one_data_row_more_than_the_times", [](P& p) { p.rows = {"0 1 1", "1 1 1", "2 1 1", "3 1 1", "4 1 1", "5 1 1"}; },
         {" *** ERROR 2:  Wrong number of time values",
          why_indent + "line 41 holds a row of numbers where a labelled record belongs: more data rows than NTIME)"}},
        {"measured_value_too_large", [](P& p) { p.rows = {"0 1 1", "1 1.E200 1", "2 1 1", "3 1 1", "4 1 1"}; },
         {weight, why_indent + "a measured value or weight too large for the sums of squares, in line 37)"}},
        {"weight_too_large", [](P& p) { p.rows = {"0 1 1", "1 1 1", "2 1 1", "3 1 1", "4 1 1.E308"}; },
         {weight, why_indent + "a measured value or weight too large for the sums of squares, in line 40)"}},
        {"weighted_value_too_large",
         [](P& p) { p.rows = {"0 1 1", "1 1.E100 1.E100", "2 1 1", "3 1 1", "4 1 1"}; },
         {weight, why_indent + "a weighted value too large for the sums of squares, in line 37)"}},
        {"relative_ode_tolerance_below_rounding",
         [](P& p) {
             ode(p);
             p.ode_tol[0] = "1.E-300";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance", why_indent + "below the rounding unit, in line 30)"}},
        {"absolute_ode_tolerance_below_rounding",
         [](P& p) {
             ode(p);
             p.ode_tol[1] = "1.E-300";
         },
         {" *** ERROR 18:  Wrong second ODE-tolerance", why_indent + "below the rounding unit, in line 31)"}},
        {"fit_without_a_positive_weight",
         [](P& p) {
             fit(p);
             p.rows = zero_weights;
         },
         {weight, why_indent + "a fit needs an observation with a positive weight)"}},
        // A design has no row to plan from: a bounds-checked build used to
        // stop in the Jacobian of no rows, a release build to report the
        // start values as the design.
        {"design_without_a_positive_weight",
         [](P& p) {
             design(p, "6");
             p.rows = zero_weights;
         },
         {weight, why_indent + "an experimental design needs an observation with a positive weight)"}},
        {"design_of_weights_without_a_positive_weight",
         [](P& p) {
             design(p, "7");
             p.rows = zero_weights;
         },
         {weight, why_indent + "an experimental design needs an observation with a positive weight)"}},
        // Levels that the statistics have no quantiles for: the fit used to
        // run first and end without statistics.
        {"significance_level_7_of_a_fit",
         [](P& p) {
             fit(p);
             p.ialpha = "7";
         },
         {level, why_indent + "IALPHA in line 20: 1, 2, 5, 10 or 20 percent, 0 for no statistics)"}},
        {"significance_level_50_of_a_fit",
         [](P& p) {
             fit(p);
             p.ialpha = "50";
         },
         {level, why_indent + "IALPHA in line 20: 1, 2, 5, 10 or 20 percent, 0 for no statistics)"}},
        {"negative_significance_level_of_the_statistics_of_a_simulation",
         [](P& p) {
             p.opt1 = "1";
             p.ialpha = "-5";
         },
         {level, why_indent + "IALPHA in line 20: 0, 1, 2, 5, 10 or 20 percent for the statistics of a simulation)"}},
        // Tolerances that leave the integration no accuracy: the fit used to
        // run on values of no precision.
        {"relative_ode_tolerance_of_one",
         [](P& p) {
             ode(p);
             p.ode_tol[0] = "1.";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance", why_indent + "a relative accuracy must be below 1, in line 30)"}},
        {"relative_ode_tolerance_beyond_range",
         [](P& p) {
             ode(p);
             p.ode_tol[0] = "1.E300";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance", why_indent + "a relative accuracy must be below 1, in line 30)"}},
        {"absolute_ode_tolerance_beyond_range",
         [](P& p) {
             ode(p);
             p.ode_tol[1] = "1.E300";
         },
         {" *** ERROR 18:  Wrong second ODE-tolerance",
          why_indent + "an absolute accuracy too large for any value of a fit, in line 31)"}},
        // Tolerances that IMPRK5 refuses (it used to stop the run at the
        // first integration with "TOLERANCES ARE TOO SMALL"), and none at all.
        {"imprk5_without_an_absolute_accuracy",
         [](P& p) {
             imprk5(p);
             p.ode_tol[1] = "0.";
         },
         {" *** ERROR 18:  Wrong second ODE-tolerance",
          why_indent + "IMPRK5 needs a positive absolute accuracy, in line 31)"}},
        {"imprk5_without_a_relative_accuracy",
         [](P& p) {
             imprk5(p);
             p.ode_tol[0] = "0.";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance",
          why_indent + "IMPRK5 needs a relative accuracy above 1E-15, in line 30)"}},
        {"imprk5_relative_accuracy_at_ten_rounding_units",
         [](P& p) {
             imprk5(p);
             p.ode_tol[0] = "1.0E-15";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance",
          why_indent + "IMPRK5 needs a relative accuracy above 1E-15, in line 30)"}},
        {"inddir_without_a_relative_accuracy",
         [](P& p) {
             ode(p);
             p.ode_code = "11";
             p.ode_tol[0] = "0.";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance",
          why_indent + "IND_DIR needs a relative accuracy of at least 1.44E-15, in line 30)"}},
        {"sensitivities_of_imprk5_below_the_least_of_ind_dir",
         [](P& p) {
             imprk5(p);
             p.grad = "-1";
             p.ode_tol[0] = "1.2E-15";
         },
         {" *** ERROR 17:  Wrong first ODE-tolerance",
          why_indent + "IND_DIR needs a relative accuracy of at least 1.44E-15, in line 30)"}},
        {"exprk5_without_any_accuracy",
         [](P& p) {
             ode(p);
             p.ode_tol[0] = p.ode_tol[1] = "0.";
         },
         {" *** ERROR 18:  Wrong second ODE-tolerance",
          why_indent + "the relative and the absolute accuracy are both 0, in line 31)"}},
    };
}

class RefusedInput : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedInput, IsAnInputErrorWithItsMessage)
{
    const RefusedCase& c = GetParam();
    Problem p;
    c.change(p);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", p.node == "0" ? DECAY_MODEL : ODE_MODEL);
    dir.write("expdec.res", "an earlier run's result\n");
    const std::string model = dir.read("expdec.fun");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, input_error_console(c.message));
    // Nothing written, the model file and the files of an earlier run as
    // they were.
    EXPECT_FALSE(dir.exists("expdec.his"));
    EXPECT_EQ(dir.read("expdec.fun"), model);
    EXPECT_EQ(dir.read("expdec.res"), "an earlier run's result\n");
}

INSTANTIATE_TEST_SUITE_P(Ristal, RefusedInput, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunSafety, TheLimitsOfTheOdeTolerancesAreThoseTheIntegratorsKeep)
{
    // The rounding unit as the program finds it is 1E-5 halved while 1 plus
    // it exceeds 1: 2^-37 of 1E-5, 7.28E-17. A tolerance of 1E-16 is
    // accepted, 5E-17 refused; either tolerance may be 0 alone with EXPRK5
    // (a pure relative or absolute accuracy), the absolute one with IND_DIR,
    // which takes a relative one from 1.44E-15, and IMPRK5 a relative one
    // just above 1E-15.
    double eps = 1e-5;
    while (1 + eps > 1) eps *= 0.5;
    EXPECT_NEAR(eps, 7.28e-17, 1e-19);
    struct Case {
        const char *code, *relative, *absolute;
        int status;
    };
    const Case cases[] = {
        {"1", "1.0E-16", "1.0E-10", 0}, {"1", "5.0E-17", "1.0E-10", error_stop_status},
        {"1", "1.0E-8", "1.0E-16", 0},  {"1", "1.0E-8", "5.0E-17", error_stop_status},
        {"1", "1.0E-8", "0.", 0},       {"1", "0.", "1.0E-10", 0},
        {"11", "1.0E-8", "0.", 0},      {"11", "1.44E-15", "1.0E-10", 0},
        {"11", "1.4E-15", "1.0E-10", error_stop_status},
        {"4", "2.0E-15", "1.0E-10", 0}, {"4", "1.0E-8", "1.0E-16", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.relative << ", " << c.absolute);
        Problem p;
        if (std::string(c.code) == "4") imprk5(p);
        else ode(p);
        p.ode_code = c.code;
        p.ode_tol[0] = c.relative;
        p.ode_tol[1] = c.absolute;
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("expdec.fun", ODE_MODEL);
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, c.status) << r.console;
        EXPECT_EQ(r.console.find("TOO SMALL"), std::string::npos) << r.console;
    }
}

TEST(RunSafety, AModelThatCallsSimpsnIsRefusedBeforeTheRun)
{
    // SIMPSN has a value in VELMOR's models only: this fit used to run with
    // whatever the function's result slot held.
    std::string model = source_file("examples/decay_ode/decay.fun");
    model.replace(model.find("F = Y"), 5, "F = Y + 0*SIMPSN(1, 1)");
    TempDir dir;
    dir.write("ristal.dat", source_file("examples/decay_ode/ristal.dat"));
    dir.write("decay.fun", model);
    dir.write("decay.res", "an earlier run's result\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 71:  SIMPSN not allowed in model function file",
                                              why_indent + "SIMPSN, the spatial integral of a PDE component, is for "
                                                           "VELMOR's models)"}));
    EXPECT_FALSE(dir.exists("decay.his"));
    EXPECT_FALSE(dir.exists("decay.sta"));
    EXPECT_EQ(dir.read("decay.res"), "an earlier run's result\n");
}

TEST(RunSafety, ARunRemovesTheTemporaryFilesAKilledRunOfItsNameLeftAndNoOtherFile)
{
    TempDir dir;
    dir.write("ristal.dat", source_file("examples/decay_ode/ristal.dat"));
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    // Of a result and a plot file.
    EXPECT_EQ(test_support::sweep_of_a_whole_run(dir, "decay", {".res", ".R1"},
                                                 [&] {
                                                     const RunResult r = run_program(dir);
                                                     return r.status == 0 ? std::string() : r.console;
                                                 }),
              "");
}

TEST(RunSafety, ValidBreakTimesAndZeroWeightsOfASimulationStillRun)
{
    // Breaks inside the integration, a simulation without weights.
    Problem p;
    ode(p, {"0.5", "2."});
    p.rows = {"0 1 0", "1 1 0", "2 1 0", "3 1 0", "4 1 0"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", ODE_MODEL);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.console.ends_with("\nStop RISTAL\n"));
}

TEST(RunSafety, AFitStoppedByItsIterationLimitIsNotReportedAsSuccess)
{
    // One iteration cannot fit the decay from (1, 1); the statistics pass
    // at the returned point succeeds, but the files keep the fit's code.
    Problem p;
    fit(p);
    p.opt1 = "1";
    p.ialpha = "5";
    p.tol2 = "1.0E-4";
    p.params = {{"P1", "0.", "1.", "10."}, {"P2", "0.", "1.", "5."}};
    p.rows = {"0 2.1 1", "1 1.2 1", "2 0.7 1", "3 0.45 1", "4 0.25 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", DECAY_MODEL);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string warning = " *** WARNING: Data fitting failed, return code";
    ASSERT_NE(r.console.find(warning), std::string::npos) << r.console;
    const int code = std::atoi(r.console.substr(r.console.find(warning) + warning.size(), 6).c_str());
    EXPECT_GT(code, 0);
    const auto res = lines_of(dir.read("expdec.res"));
    ASSERT_GE(res.size(), 2u);
    EXPECT_EQ(std::atoi(res[res.size() - 2].c_str()), code);
    const std::string pfm = dir.read("expdec.pfm");
    EXPECT_EQ(std::atoi(pfm.substr(pfm.find('&') + 1).c_str()), code) << pfm;
    // The statistics pass itself succeeded: its code is in the status file.
    EXPECT_NE(dir.read("expdec.sta").find("    1"), std::string::npos);
}

TEST(RunSafety, ARerunOverStaleFilesLeavesNoneOfTheirText)
{
    // A simulation writes no history lines and, with one value of the
    // second variable per time row, E files only for the data; stale text
    // of every file it opens is gone.
    Problem p;
    p.nplot = "5";
    p.report = "1";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", DECAY_MODEL);
    const std::string stale = "STALE TEXT OF AN EARLIER RUN\n";
    for (const char* ext : {".his", ".sta", ".res", ".pfm", ".lis", ".tex", ".gnu", ".R1", ".D1", ".E1", ".F1"})
        dir.write(std::string("expdec") + ext, stale);
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    for (const char* ext : {".his", ".sta", ".res", ".pfm", ".lis", ".tex", ".gnu", ".R1", ".D1", ".E1", ".F1"})
        EXPECT_EQ(dir.read(std::string("expdec") + ext).find("STALE"), std::string::npos) << ext;
}

TEST(RunSafety, AnOutputFileIsNeverAnInputFile)
{
    // The history file is another name of the problem file: the run refuses
    // to write over it and ends with an error.
    Problem p;
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", DECAY_MODEL);
    ASSERT_EQ(symlink("ristal.dat", dir.file("expdec.his").c_str()), 0);
    const std::string problem = dir.read("ristal.dat");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_NE(r.console.find(" *** ERROR:  Cannot write file expdec.his (it is the input file ristal.dat)"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(dir.read("ristal.dat"), problem);
}

TEST(RunSafety, ASummaryFileThatIsAnInputStopsTheRunAtItsStart)
{
    // The significance summary links to the model: the run knows at its
    // start that it would have to refuse the name, and stops there, before
    // any file changes.
    TempDir dir;
    std::string problem = source_file("examples/decay_ode/ristal.dat");
    const std::size_t method = problem.find("\nMETHOD        1");
    ASSERT_NE(method, std::string::npos);
    problem[method + 15] = '2'; // a method that counts as a fit: the analysis runs
    dir.write("ristal.dat", problem);
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    dir.write("decay.res", "an earlier result\n");
    ASSERT_EQ(symlink("decay.fun", dir.file("decay.pfx").c_str()), 0);
    const test_support::FolderState before(dir.path());
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    const std::string refused = " *** ERROR:  Cannot write file decay.pfx (it is the input file decay.fun)\n";
    EXPECT_TRUE(r.console.ends_with(refused + "\nStop RISTAL (error when writing output files)\n")) << r.console;
    EXPECT_EQ(before.changes_to(test_support::FolderState(dir.path())), "");
}

TEST(RunSafety, AFileThatCannotBeCreatedIsReportedWithTheRealReason)
{
    // A directory in place of the result file: the run stops before it
    // changes any file.
    Problem p;
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", DECAY_MODEL);
    ASSERT_EQ(mkdir(dir.file("expdec.res").c_str(), 0755), 0);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_NE(r.console.find(" *** ERROR:  Cannot write file expdec.res (cannot replace 'expdec.res': Is a directory)"),
              std::string::npos)
        << r.console;
    EXPECT_FALSE(dir.exists("expdec.his"));
}

// A fit of two sets under the base name "decay2", with its reports.
void run_two_sets(const TempDir& dir)
{
    Problem p;
    p.base = "decay2";
    fit(p);
    p.nmeas = "2";
    p.nplot = "20";
    p.report = "1";
    p.rows = {"0 2.0 1 2.0 1", "1 1.2 1 1.2 1", "2 0.75 1 0.7 1", "3 0.45 1 0.45 1", "4 0.27 1 0.25 1"};
    dir.write("ristal.dat", p.text());
    dir.write("decay2.fun", "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y1\n      Y1 = P1*EXP(-P2*T)\n"
                            "*     FUNCTION Y2\n      Y2 = P1*EXP(-P2*T)\n*     END\n");
    ASSERT_EQ(run_program(dir).status, 0);
}

TEST(RunSafety, TheScriptOfAnyBaseNamePlotsTheFilesOfTheRun)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    TempDir dir;
    run_two_sets(dir);
    const std::string script = dir.read("decay2.gnu");
    for (const char* name : {"\"decay2.D1\"", "\"decay2.F1\"", "\"decay2.D2\"", "\"decay2.F2\""})
        EXPECT_NE(script.find(name), std::string::npos) << name << "\n" << script;
    // Every plot command draws: an unknown file would be an error on stderr.
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal png size 480,360; set output \"fit.png\"' decay2.gnu "
                          "2> gnuplot.err"),
              0);
    EXPECT_EQ(dir.read("gnuplot.err"), "");
    EXPECT_EQ(dir.read("fit.png").substr(1, 3), "PNG");
    // Drawn anywhere but into the report's picture, the script leaves the
    // output where it was.
    EXPECT_FALSE(dir.exists("decay2.em2"));
}

TEST(RunSafety, TheLatexReportOfAnyBaseNameCompilesWithItsPicture)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    // One set (one picture), whose title, the identifier, holds LaTeX's
    // special characters. A base name that TeX's file search would expand
    // (a leading ~ names a home directory) gives the picture a fixed name.
    const std::pair<const char*, const char*> cases[] = {{"decay1", "decay1.em"}, {"~decay1", "ristal.em"}};
    for (const auto& [base, picture] : cases) {
        Problem p;
        p.base = base;
        p.ident = "k_1%#$&";
        fit(p);
        p.nplot = "20";
        p.report = "1";
        p.rows = {"0 2.0 1", "1 1.2 1", "2 0.75 1", "3 0.45 1", "4 0.27 1"};
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write(std::string(base) + ".fun", DECAY_MODEL);
        ASSERT_EQ(run_program(dir).status, 0);
        // The report inputs the picture that the script draws with a LaTeX
        // terminal; under plain names, so that no shell reads the base name.
        dir.write("script.gp", dir.read(std::string(base) + ".gnu"));
        dir.write("report.tex", dir.read(std::string(base) + ".tex"));
        EXPECT_NE(dir.read("report.tex").find("\\input{" + std::string(picture) + "}"), std::string::npos) << base;
        ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"" + std::string(picture) +
                                        "\"' script.gp 2> gnuplot.err"),
                  0);
        EXPECT_EQ(dir.read("gnuplot.err"), "");
        const int status = run_shell_in(dir, "latex -interaction=nonstopmode -halt-on-error report.tex > latex.out 2>&1");
        EXPECT_EQ(status, 0) << dir.read("latex.out");
        const std::string log = dir.read("report.log");
        EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
        EXPECT_NE(log.find("(./" + std::string(picture)), std::string::npos) << log;
    }
}

TEST(RunSafety, TheLatexReportCompilesWhateverItsTextsHold)
{
    if (!have_tool("pdflatex")) GTEST_SKIP() << "pdflatex is not installed";
    // LaTeX's special characters in the base name (and so in the picture's
    // name), the identifier, a title, the labels and a parameter name.
    Problem p;
    p.base = "fit_1";
    p.ident = "K_1&K_2";
    p.titles[0] = "Fit of k_1 and k_2: 5% of #1 costs $3 {~^\\}";
    p.labels[0] = "c_0 & c_1";
    p.labels[1] = "y_%";
    fit(p);
    p.nmeas = "2";
    p.nplot = "20";
    p.report = "1";
    p.params = {{"K_M", "0.", "2.", "10."}, {"K#2", "0.", "0.5", "5."}};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("fit_1.fun", "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y1\n      Y1 = P1*EXP(-P2*T)\n"
                           "*     FUNCTION Y2\n      Y2 = P1*EXP(-P2*T)\n*     END\n");
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    // The pictures are gnuplot's, drawn with a LaTeX terminal (which passes
    // the identifier in their titles on to LaTeX); without gnuplot, empty
    // ones show that the report finds them by name.
    if (have_tool("gnuplot")) {
        ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"fit_1.em\"' fit_1.gnu 2> gnuplot.err"),
                  0);
        EXPECT_EQ(dir.read("gnuplot.err"), "");
    } else {
        dir.write("fit_1.em", "");
        dir.write("fit_1.em2", "");
    }
    const int status = run_shell_in(dir, "pdflatex -interaction=nonstopmode -halt-on-error fit_1.tex > latex.out 2>&1");
    EXPECT_EQ(status, 0) << dir.read("latex.out");
    const std::string log = dir.read("fit_1.log");
    EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
    EXPECT_NE(log.find("(./fit_1.em2"), std::string::npos) << "both pictures are read";
}

TEST(RunSafety, ABackquoteInTheBaseNameOrIdentifierRunsNoCommandInTheScript)
{
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    // gnuplot runs a command between backquotes even inside double quotes.
    Problem p;
    p.base = "g`touch PWNED`";
    p.ident = "`id>PW`";
    fit(p);
    p.nplot = "20";
    p.report = "1";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write(p.base + ".fun", DECAY_MODEL);
    ASSERT_EQ(run_program(dir).status, 0);
    // Under a plain name, so that no shell reads the base name.
    dir.write("script.gp", dir.read(p.base + ".gnu"));
    EXPECT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal dumb' script.gp > /dev/null 2> gnuplot.err"), 0);
    EXPECT_EQ(dir.read("gnuplot.err"), "") << "every data file is found under its name";
    EXPECT_FALSE(dir.exists("PWNED"));
    EXPECT_FALSE(dir.exists("PW"));
}

TEST(RunSafety, TheLatexReportOfTwoSetsCompilesWithBothPictures)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    // A LaTeX terminal makes one picture per file: the script draws set 1
    // into decay2.em, where the user sends it, and set 2 into decay2.em2;
    // the report inputs both.
    TempDir dir;
    run_two_sets(dir);
    const std::string tex = dir.read("decay2.tex");
    EXPECT_NE(tex.find("\\input{decay2.em}"), std::string::npos) << tex;
    EXPECT_NE(tex.find("\\input{decay2.em2}\\end{center}"), std::string::npos) << tex;
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"decay2.em\"' decay2.gnu 2> gnuplot.err"), 0);
    EXPECT_EQ(dir.read("gnuplot.err"), "");
    const std::pair<const char*, const char*> pictures[] = {{"decay2.em", "{}y1"}, {"decay2.em2", "{}y2"}};
    for (const auto& [picture, label] : pictures) {
        // One whole picture each, with the axis label of its own set.
        const std::string em = dir.read(picture);
        EXPECT_EQ(count_of(em, "\\begin{picture}"), 1) << picture;
        EXPECT_EQ(count_of(em, "\\end{picture}"), 1) << picture;
        EXPECT_NE(em.find(std::string("\\strut") + label), std::string::npos) << picture;
    }
    const int status = run_shell_in(dir, "latex -interaction=nonstopmode -halt-on-error decay2.tex > latex.out 2>&1");
    EXPECT_EQ(status, 0) << dir.read("latex.out");
    const std::string log = dir.read("decay2.log");
    EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
    // Both pictures were read.
    EXPECT_EQ(count_of(log, "(./decay2.em"), 2) << log;
    EXPECT_NE(log.find("(./decay2.em2"), std::string::npos) << log;
}

// A simulation of the decay as an ODE whose right-hand side takes a million
// steps of the model language, so that the run lasts seconds; its history
// starts with the simulation banner.
Problem slow_simulation()
{
    Problem p;
    ode(p);
    p.output = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-10";
    return p;
}
constexpr const char* SLOW_ODE_MODEL = "*     SET OF INDICES\n      S = 1..1000\n*     VARIABLE\n      P1, P2, Y, T\n"
                                       "*     FUNCTION DY\n      DY = -P2*Y + SUM(SUM(0.0, J IN S), I IN S)\n"
                                       "*     FUNCTION Y0\n      Y0 = P1\n*     FUNCTION F\n      F = Y\n*     END\n";

// Whether a text is whole lines ending with `last`, and holds `part`.
void expect_whole_lines_ending_with(const std::string& text, const std::string& part, const std::string& last)
{
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(part), std::string::npos) << text;
    const auto lines = lines_of(text);
    EXPECT_EQ(lines.back(), last) << text;
}

// No temporary file of a whole output is left in dir.
int temporary_files(const TempDir& dir)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        n += e.path().filename().string().rfind(".expdec.", 0) == 0;
    return n;
}

TEST(RunSafety, AFitThatGivesUpOnTrialPointsItCannotEvaluateWritesItsResults)
{
    // A logistic growth curve of 15 points fitted from a start far from the
    // fit: the front end's trial points make EXP overflow until it gives up
    // (error 11) at such a point. The results are those of the last point
    // evaluated, and they agree with each other.
    const double y[15] = {16.08, 33.83, 65.80, 97.20, 191.55, 326.20, 386.87, 520.53,
                          590.03, 651.92, 724.93, 699.56, 689.96, 637.56, 717.41};
    Problem p;
    p.base = "growth";
    fit(p);
    p.grad = "-1";
    p.opt1 = "1000";
    p.ialpha = "5";
    p.tol1 = "1.0E-14";
    p.tol2 = "1.0E-10";
    p.nplot = "20";
    p.report = "1";
    p.npar = "4";
    p.ntime = "15";
    p.params = {{"B1", "-1.E10", "100.", "1.E10"},
                {"B2", "-1.E10", "10.", "1.E10"},
                {"B3", "-1.E10", "1.", "1.E10"},
                {"B4", "-1.E10", "1.", "1.E10"}};
    p.rows.clear();
    for (int i = 0; i < 15; ++i) p.rows.push_back(std::to_string(i + 1) + ". " + number(y[i]) + " 1.");
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("growth.fun", "*     VARIABLE\n      B1, B2, B3, B4, T\n*     FUNCTION Y\n"
                            "      Y = B1/((1.0+EXP(B2-B3*T))**(1.0/B4))\n*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find(" *** WARNING: Data fitting failed, return code    11"), std::string::npos) << r.console;
    EXPECT_NE(dir.read("growth.his").find(" *** WARNING: Fit ended at a trial point that cannot be evaluated"),
              std::string::npos);
    EXPECT_EQ(return_code(dir, "growth"), 11);
    // The model values written are the model's at the parameters written.
    const std::vector<double> b = fitted(dir, "growth", 4);
    ASSERT_EQ(b.size(), 4u);
    const auto res = lines_of(dir.read("growth.res"));
    ASSERT_GT(res.size(), 21u);
    for (int i = 1; i <= 15; ++i) {
        const double model = b[0] / std::pow(1.0 + std::exp(b[1] - b[2] * i), 1.0 / b[3]);
        EXPECT_NEAR(numbers(res[5 + i])[0], model, 1e-9 * std::fabs(model)) << i;
    }
    for (const char* ext : {".pfm", ".lis", ".tex", ".gnu", ".F1", ".D1"}) EXPECT_TRUE(dir.exists(std::string("growth") + ext));
}

// A fit in which one weight makes the solver's own arithmetic overflow: the
// decay example with a weight of 1E80 (LESKAR), and 856 observations of a
// rational decay with a weight of 1E100 (GOSTEX). The fit ends with code 12,
// the run with its results at the last point evaluated.
struct OverflowCase {
    const char* name;
    std::function<void(const TempDir&)> write;
    std::function<double(const std::vector<double>& p, double t)> model;
    int npar;
};
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class ASolverThatOverflows : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(ASolverThatOverflows, EndsTheFitButNotTheRun)
{
    const OverflowCase& c = GetParam();
    TempDir dir;
    c.write(dir);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find(" *** WARNING: Data fitting failed, return code    12"), std::string::npos) << r.console;
    const std::string base = lines_of(dir.read("ristal.dat"))[0];
    EXPECT_NE(dir.read(base + ".his").find(" *** ERROR: floating-point overflow in the data-fitting solver"),
              std::string::npos);
    // The model values written are the model's at the parameters written.
    const std::vector<double> p = fitted(dir, base, c.npar);
    ASSERT_EQ(static_cast<int>(p.size()), c.npar);
    const auto res = lines_of(dir.read(base + ".res"));
    const auto rows = lines_of(dir.read("ristal.dat"));
    int row = c.npar + 2;
    for (const std::string& line : rows) {
        const std::vector<double> v = numbers(line);
        // The data rows: three numbers, the first at the start of the line.
        if (v.size() != 3 || line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        const double model = c.model(p, v[0]);
        EXPECT_NEAR(numbers(res[static_cast<std::size_t>(row)])[0], model, 1e-6 * std::fabs(model)) << v[0];
        ++row;
    }
    EXPECT_GT(row, c.npar + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ristal, ASolverThatOverflows,
    ::testing::Values(
        OverflowCase{"decay_with_one_huge_weight",
                     [](const TempDir& dir) {
                         std::string dat = source_file("examples/decay_ode/ristal.dat");
                         const std::string row = "2.0     0.7428  1\n";
                         dat.replace(dat.find(row), row.size(), "2.0     0.7428  1.E80\n");
                         dir.write("ristal.dat", dat);
                         dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
                     },
                     [](const std::vector<double>& p, double t) { return p[0] * std::exp(-p[1] * t); }, 2},
        OverflowCase{"many_observations_with_one_huge_weight",
                     [](const TempDir& dir) {
                         Problem p;
                         p.base = "ratio";
                         fit(p);
                         p.grad = "-1";
                         p.opt1 = "200";
                         p.tol1 = "1.0E-12";
                         p.tol2 = "1.0E-10";
                         p.npar = "3";
                         p.params = {{"B1", "-10.", "0.1", "10."}, {"B2", "-10.", "0.01", "10."},
                                     {"B3", "-10.", "0.02", "10."}};
                         p.ntime = "856";
                         p.rows.clear();
                         for (int i = 0; i < 856; ++i) {
                             const double t = 0.5 + 5.5 * (i / 4) / 213.0;
                             const double y = std::exp(-0.19 * t) / (0.0061 + 0.0105 * t) * (1 + 0.01 * ((i % 7) - 3));
                             p.rows.push_back(number(t) + " " + number(y) + (i == 300 ? " 1.E100" : " 1."));
                         }
                         dir.write("ristal.dat", p.text());
                         dir.write("ratio.fun", "*     VARIABLE\n      B1, B2, B3, T\n*     FUNCTION Y\n"
                                                "      Y = EXP(-B1*T)/(B2+B3*T)\n*     END\n");
                     },
                     [](const std::vector<double>& p, double t) { return std::exp(-p[0] * t) / (p[1] + p[2] * t); }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunSafety, GradientsThatOverflowEndTheFitButNotTheRun)
{
    // The model's values exist up to P2 = 0.5, its upper bound and start
    // value; the difference step of the gradient beyond it overflows.
    Problem p;
    fit(p);
    p.tol2 = "1.";
    p.params[1] = {"P2", "0.", "0.5", "0.5"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n"
                            "      Y = P1*EXP(-P2*T) + 0.0*EXP(1.0E12*(P2-0.5))\n*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(dir.read("expdec.his").find(" *** ERROR: floating-point overflow in the gradients of the fit"),
              std::string::npos);
    EXPECT_EQ(return_code(dir, "expdec"), 12);
    // The last point evaluated: the start.
    EXPECT_EQ(fitted(dir, "expdec", 2), (std::vector<double>{2.0, 0.5}));
}

TEST(RunSafety, AnIntegrationThatFailsInTheGradientsEndsTheFitButNotTheRun)
{
    // An ODE whose right-hand side overflows beyond P2 = 0.49, the upper
    // bound: once the fit stands at the bound, a difference step beyond it
    // fails the integration. The fit ends there with its results.
    Problem p;
    ode(p);
    fit(p);
    p.tol2 = "1.";
    p.params[1] = {"P2", "0.", "0.3", "0.49"};
    p.rows = {"0 2.0 1", "1 1.2131 1", "2 0.7358 1", "3 0.4463 1", "4 0.2707 1"}; // 2 exp(-t/2)
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", "*     VARIABLE\n      P1, P2, Y, T\n*     FUNCTION DY\n"
                            "      DY = -P2*Y + 0.0*EXP(1.0E12*(P2-0.49))\n*     FUNCTION Y0\n      Y0 = P1\n"
                            "*     FUNCTION F\n      F = Y\n*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(dir.read("expdec.his").find(" in the gradients of the fit; the results are those of the last point evaluated"),
              std::string::npos)
        << dir.read("expdec.his");
    EXPECT_EQ(return_code(dir, "expdec"), 12);
    const std::vector<double> b = fitted(dir, "expdec", 2);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_LE(b[1], 0.49);
    EXPECT_TRUE(dir.exists("expdec.res"));
}

TEST(RunSafety, AStatisticsPassThatOverflowsLeavesTheResultsAtTheFittedPoint)
{
    // As above, with the statistics asked for: their difference step beyond
    // P2 = 0.5 overflows as well. The pass is left out, and the parameters
    // written are still those of the values written, not the stepped ones.
    Problem p;
    fit(p);
    p.tol2 = "1.";
    p.ialpha = "5";
    p.nplot = "9";
    p.params[1] = {"P2", "0.", "0.5", "0.5"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n"
                            "      Y = P1*EXP(-P2*T) + 0.0*EXP(1.0E12*(P2-0.5))\n*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string his = dir.read("expdec.his");
    EXPECT_NE(his.find(" *** WARNING: Statistics pass not completed (floating-point overflow)"), std::string::npos);
    EXPECT_EQ(his.find("Final evaluation not completed"), std::string::npos) << his;
    EXPECT_EQ(fitted(dir, "expdec", 2), (std::vector<double>{2.0, 0.5}));
    EXPECT_TRUE(dir.exists("expdec.F1"));
}

TEST(RunSafety, APlotPassThatCannotEvaluateTheModelLeavesOutOnlyItsFiles)
{
    // The model overflows next to t = 2.5, a plot time between the
    // measurement times 2 and 3: the fit, the statistics, the result file
    // and the data files stand; only the model's plot file is missing.
    Problem p;
    fit(p);
    p.ialpha = "5";
    p.tol2 = "1.";
    p.nplot = "9";
    p.rows = {"0 3.0 1", "1 1.65 1", "2 1.45 1", "3 1.16 1", "4 1.06 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun",
              "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n      Y = P1*EXP(-P2*T) + EXP(1.0E-2/(T-2.5)**2)\n"
              "*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(dir.read("expdec.his").ends_with(" *** WARNING: Plot pass not completed (floating-point overflow)\n"));
    EXPECT_EQ(return_code(dir, "expdec"), 0);
    for (const char* ext : {".res", ".pfm", ".sta", ".R1", ".D1"}) EXPECT_TRUE(dir.exists(std::string("expdec") + ext));
    EXPECT_FALSE(dir.exists("expdec.F1"));
}

TEST(RunSafety, AnInterruptMidRunLeavesAWholeHistoryEndingWithTheReason)
{
    TempDir dir;
    dir.write("ristal.dat", slow_simulation().text());
    dir.write("expdec.fun", SLOW_ODE_MODEL);
    dir.write("expdec.res", "an earlier run's result\n");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0 || !std::freopen("console.txt", "w", stdout)) _exit(97);
        execl(RISTAL_EXE, RISTAL_EXE, static_cast<char*>(nullptr));
        _exit(96);
    }
    // Once the banner is on the history, the integration runs for seconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dir.read("expdec.his").find("START OF SIMULATION") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGINT);
    const std::string reason = " *** Program terminated: interrupted (SIGINT)";
    expect_whole_lines_ending_with(dir.read("expdec.his"), "START OF SIMULATION", reason);
    EXPECT_TRUE(dir.read("console.txt").ends_with("\n" + reason + "\n"));
    // The earlier run's result is gone: none passes for this run's.
    EXPECT_FALSE(dir.exists("expdec.res"));
    EXPECT_EQ(temporary_files(dir), 0);
}

TEST(RunSafety, ATrapMidRunLeavesAWholeHistoryEndingWithTheReason)
{
    // The simulated amount overflows from the second time on.
    Problem p;
    p.output = "1";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n      Y = P1*EXP(1000*P2*T)\n*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    const std::string reason = " *** Program terminated: floating-point overflow";
    expect_whole_lines_ending_with(dir.read("expdec.his"), "START OF SIMULATION", reason);
    EXPECT_TRUE(r.console.ends_with("\n" + reason + "\n")) << r.console;
}

TEST(RunSafety, AFileBeyondTheSizeLimitLeavesNoTornResult)
{
    // 400 observations make a result file of 40 KB; the process may write
    // 8 KB a file (16 blocks of 512 bytes).
    Problem p;
    p.ntime = "400";
    p.rows.clear();
    for (int t = 0; t < 400; ++t) p.rows.push_back(std::to_string(t) + ". 1. 1.");
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("expdec.fun", DECAY_MODEL);
    const RunResult r = test_support::run_program_in(dir, "/bin/sh", {"-c", "ulimit -f 16 && exec " RISTAL_EXE});
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.console;
    const std::string reason = " *** Program terminated: file size limit exceeded (SIGXFSZ)";
    EXPECT_TRUE(r.console.ends_with("\n" + reason + "\n")) << r.console;
    EXPECT_TRUE(dir.read("expdec.his").ends_with(reason + "\n"));
    EXPECT_FALSE(dir.exists("expdec.res"));
    EXPECT_EQ(temporary_files(dir), 0);
}

TEST(RunSafety, AScratchFileThatCannotBeWrittenIsReportedWithItsReason)
{
    // The model compiler's text goes to a scratch file, which here may grow
    // to 4 KB only (the file size limit, its signal ignored): a good model
    // of 28 KB is not compiled cut short and refused for a syntax error.
    Problem p;
    TempDir dir;
    dir.write("ristal.dat", p.text());
    std::string model = "*     VARIABLE\n      P1, P2, T\n*     FUNCTION Y\n      Y = P1*EXP(-P2*T)\n";
    for (int i = 0; i < 400; ++i) model += "      Y = Y + 0*P1 + 0*P2 + 0*T + 0*P1 + 0*P2 + 0*T + 0*P1 + 0*P2\n";
    dir.write("expdec.fun", model + "*     END\n");
    const RunResult r = run_in_child(dir, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
    });
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console,
              input_error_console({" *** ERROR 50:  Syntax error 1 in model function file on line  0",
                                   "                (cannot write the model compiler's scratch file: File too large)"}));
    // Where the scratch file can take it, the same model runs.
    EXPECT_EQ(run_in_child(dir, [] {}).status, 0);
}

// A run never writes through a file it did not make, and a run that stops
// at its start changes nothing: links at its output names, a read-only
// folder, another user's file in a sticky folder, an immutable file, a link
// to an input, a history a live run holds or the user cannot open; a new
// file takes only the rights of the user's own file (with its ACL).
class EarlierOutputs : public ::testing::TestWithParam<test_support::EarlierOutputsCase> {};

TEST_P(EarlierOutputs, AreReplacedOrTheRunStopsBeforeItChangesAFile)
{
    const auto& c = GetParam();
    test_support::ProgramUnderTest p;
    p.exe = RISTAL_EXE;
    p.base = "decay";
    for (const char* name : {"ristal.dat", "decay.fun"})
        p.inputs.emplace_back(name, source_file(std::string("examples/decay_ode/") + name));
    p.outputs = {".his", ".sta", ".res", ".F1"};
    std::string report;
    if (const std::string skipped = test_support::run_earlier_outputs_case(c, p, report); !skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(Ristal, EarlierOutputs, ::testing::ValuesIn(test_support::earlier_outputs_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvona::test
