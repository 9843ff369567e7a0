// What the guides say a run does, where a reader is likely to rely on it and
// the code gives no other hold: an example run with one edit, as the guide
// describes it, must end as the guide says (the error or its absence, the
// console's lines in their order, the values kept).
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvona::test_support {
namespace {

namespace fs = std::filesystem;

struct Edit {
    const char* file;
    const char* from; // must stand in the example's file exactly once
    const char* to;
};

struct Claim {
    const char* name;
    const char* guide; // where the claim stands
    const char* folder;
    const char* base;
    std::vector<Edit> edits;
    bool error;                       // the run stops on an error (non-zero exit status)
    std::vector<const char*> console; // texts that stand on the console in this order
    std::vector<double> result;       // the parameters of <base>.res (none: not checked)
};

const Claim CLAIMS[] = {
    {"OnlyThreeLettersOfABlockWordCount", "model-language.md, Errors", "expdec", "expdec",
     {{"expdec.fun", "*     FUNCTION Y", "*     FUNKTION Y"}}, false,
     {"* Parameter list:", "Stop RISTAL"}, {}},
    {"AMisspeltBlockWordIsError28", "model-language.md, Errors", "expdec", "expdec",
     {{"expdec.fun", "*     FUNCTION Y", "*     FNCTION Y"}}, true,
     {"*** ERROR 50:  Syntax error28 in model function file on line  5", "Stop RISTAL"}, {}},
    // examples/laplace fitted from A = 1, K = 1 with weights 1E4 (F = 0.038
    // at half order 7): the rounding of the inversion lets the optimality test
    // pass with ACC 3E-5 (8E-4 times F), not with 1E-5.
    {"ALaplaceFitPassesWithAnAccOf1E3TimesF", "ristal-dat.md, models in the Laplace domain", "laplace", "laplace",
     {{"ristal.dat", "METHOD        0", "METHOD        1"}, {"ristal.dat", "OPTP1         0", "OPTP1       100"},
      {"ristal.dat", "TOL1         1.0E-6", "TOL1         3.0E-5"}, {"ristal.dat", "TOL2           0.", "TOL2           1."},
      {"ristal.dat", "0.                  2.", "0.                  1."},
      {"ristal.dat", "0.                 0.5", "0.                  1."}, {"ristal.dat", "1.5576  1", "1.5576  1.0E4"},
      {"ristal.dat", "1.2131  1", "1.2131  1.0E4"}, {"ristal.dat", "0.7358  1", "0.7358  1.0E4"},
      {"ristal.dat", "0.4463  1", "0.4463  1.0E4"}, {"ristal.dat", "0.2707  1", "0.2707  1.0E4"}},
     false, {"    11    0.76294341E-01\n\n\n   * Parameter list: \n\n      1.9999837         0.49997123", "Stop RISTAL"},
     {}},
    {"ALaplaceFitRunsToMaxitWithAnAccOf3E4TimesF", "ristal-dat.md, models in the Laplace domain", "laplace", "laplace",
     {{"ristal.dat", "METHOD        0", "METHOD        1"}, {"ristal.dat", "OPTP1         0", "OPTP1       100"},
      {"ristal.dat", "TOL1         1.0E-6", "TOL1         1.0E-5"}, {"ristal.dat", "TOL2           0.", "TOL2           1."},
      {"ristal.dat", "0.                  2.", "0.                  1."},
      {"ristal.dat", "0.                 0.5", "0.                  1."}, {"ristal.dat", "1.5576  1", "1.5576  1.0E4"},
      {"ristal.dat", "1.2131  1", "1.2131  1.0E4"}, {"ristal.dat", "0.7358  1", "0.7358  1.0E4"},
      {"ristal.dat", "0.4463  1", "0.4463  1.0E4"}, {"ristal.dat", "0.2707  1", "0.2707  1.0E4"}},
     false, {"    99    0.76243084E-01", "*** WARNING: Data fitting failed, return code     1", "Stop RISTAL"}, {}},
    {"AFailedFitWarnsBeforeItsStatistics", "results.md, The console", "decay_ode", "decay",
     {{"ristal.dat", "OPTP1        50    5", "OPTP1         1    5"}}, false,
     {"* Residuals:", "*** WARNING: Data fitting failed, return code     1", "STATISTICAL ANALYSIS", "Stop RISTAL"},
     {}},
    // The reader accepts the norms 4 to 6, which fit nothing: the results
    // are the start values, and the run says so.
    {"ANormOf4RunsNoFitAndSaysSo", "ristal-dat.md, method codes and norms", "decay_ode", "decay",
     {{"ristal.dat", "METHOD        1    0    2", "METHOD        1    0    4"}}, false,
     {"* Residuals:", "*** WARNING: Norm 4 runs no fit: the results are those of the start values",
      "(norms 1 to 3 fit", "STATISTICAL ANALYSIS", "Stop RISTAL"},
     {1.0, 1.0}},
    // The state and the time exchanged: no parameter reaches the fitting
    // function, so nothing moves and nothing is determined.
    {"VariablesInTheWrongOrderKeepTheStartValues", "ristal-dat.md and messages.md, variables in the wrong order",
     "decay_ode", "decay", {{"decay.fun", "      A, K, Y, T", "      A, K, T, Y"}}, false,
     {"* Rank of covariance matrix:   0", "*** STOP: No parameter left!", "Stop RISTAL"}, {1.0, 1.0}},
    // B and C exchanged: the factor of the voltage equation starts at -0.5,
    // and the voltage blows up before the first residual.
    {"VariablesInTheWrongOrderCanStopTheIntegrationAtTheStart", "messages.md, variables in the wrong order",
     "shooting", "shooting", {{"shooting.fun", "      A, B, C, V, R, T", "      A, C, B, V, R, T"}}, true,
     {"* Residuals:", "EXIT OF EXPRK5 AT X=", "STEP SIZE T0O SMALL, H=", "Stop RISTAL (error in ODE-solver)"}, {}},
    // The measurement times run from 0 to 6.
    {"AConstraintTimeBeyondTheMeasurementsIsError63", "ristal-dat.md, constraint records", "decay_ode", "decay",
     {{"ristal.dat", "NRES          0\n", "NRES          1\n"},
      {"ristal.dat", "NEQ           0\n", "NEQ           0\nCTIME                   8.0                  0.\n"}},
     true, {" *** ERROR 63:  Constraint time out of bounds", "Stop RISTAL"}, {}},
    // The same time kept by a row of weight 0 at it, which is no observation
    // (the equality Y(8) = 0.03 holds at the fitted point: see below).
    {"ADataRowOfWeight0KeepsAConstraintTimeBeyondTheMeasurements", "ristal-dat.md, constraint records",
     "decay_ode", "decay",
     {{"ristal.dat", "NRES          0\n", "NRES          1\n"},
      {"ristal.dat", "NEQ           0\n", "NEQ           1\nCTIME                   8.0                  0.\n"},
      {"ristal.dat", "NTIME        13", "NTIME        14"},
      {"ristal.dat", "6.0     0.1036  1\n", "6.0     0.1036  1\n8.0     0.      0\n"},
      {"decay.fun", "*     END", "*     FUNCTION G\n      G = Y - 0.03\n*     END"}},
     false, {"* Number of observations:                       13", "Stop RISTAL"}, {}},
    {"ANegativeFirstOptimisationParameterGivesASimulationItsStatistics", "ristal-dat.md, the optimisation records",
     "decay_ode", "decay",
     {{"ristal.dat", "METHOD        1", "METHOD        0"}, {"ristal.dat", "OPTP1        50", "OPTP1        -1"}},
     false, {"STATISTICAL ANALYSIS", "* Parameter list:", "Stop RISTAL"}, {1.0, 1.0}},
    {"ASteadyStateUnderCode0HasEveryEquationAlgebraic", "messages.md, ERROR 15", "steady", "steady",
     {{"ristal.dat", "ODEP1         1    2", "ODEP1         1    1"}}, true,
     {" *** ERROR 15:  Wrong choice of differential equation solver", "Stop RISTAL"}, {}},
    {"BandWidth0IsRefusedForImprk5", "ristal-dat.md and velmor-dat.md, band width", "dae", "dae",
     {{"ristal.dat", "BAND          2", "BAND          0"}}, true,
     {" *** ERROR 38:  Wrong input for bandwidth of Jacobian", "Stop RISTAL"}, {}},
    // A term with the rate 1E6 that keeps Y on A*EXP(-K*T) makes the decay
    // stiff: IMPRK5 integrates its values, but the sensitivities of gradient
    // mode -1 stay with the explicit INDDIR, so only differences fit it.
    {"AStiffModelFailsWithTheModelsOwnGradientsUnderCode4", "ristal-dat.md, gradient modes", "decay_ode", "decay",
     {{"decay.fun", "DY = -K*Y", "DY = -K*Y - 1.0E6*(Y - A*EXP(-K*T))"},
      {"ristal.dat", "ODE           1\nODEP1         0\n", "ODE           4\nODEP1         0    0    0    0    0\n"},
      {"ristal.dat", "BAND          0", "BAND          1"},
      {"ristal.dat", "METHOD        1    0    2    1", "METHOD        1    0    2   -1"}},
     true, {"Stop RISTAL (error in IND_DIR)"}, {}},
    {"AStiffModelFitsWithDifferencesUnderCode4", "ristal-dat.md, gradient modes", "decay_ode", "decay",
     {{"decay.fun", "DY = -K*Y", "DY = -K*Y - 1.0E6*(Y - A*EXP(-K*T))"},
      {"ristal.dat", "ODE           1\nODEP1         0\n", "ODE           4\nODEP1         0    0    0    0    0\n"},
      {"ristal.dat", "BAND          0", "BAND          1"}},
     false, {"* Residuals:", "STATISTICAL ANALYSIS", "Stop RISTAL"}, {}},
    // The explicit integrators use no band width.
    {"BandWidth0IsAcceptedByCode1", "ristal-dat.md, band width", "decay_ode", "decay",
     {{"ristal.dat", "ODE           1\n", "ODE           1\n"}, {"ristal.dat", "BAND          0", "BAND          0"}},
     false, {"STATISTICAL ANALYSIS", "Stop RISTAL"}, {}},
    {"BandWidth0IsAcceptedByCode11", "ristal-dat.md, band width", "decay_ode", "decay",
     {{"ristal.dat", "ODE           1\n", "ODE          11\n"}, {"ristal.dat", "BAND          0", "BAND          0"}},
     false, {"STATISTICAL ANALYSIS", "Stop RISTAL"}, {}},
    // Three failures at the start point of a fit print no line of their
    // own: the empty line under "* Residuals:" stands right above the stop
    // text.
    // (INDDIR, an explicit method, integrates the values of code 11 too: a
    // rate of 1E5 makes it take more steps than it may.)
    {"AFailureOfINDDIRAtTheStartPrintsNoLineOfItsOwn", "messages.md, how a run ends", "decay_ode", "decay",
     {{"ristal.dat", "ODE           1\n", "ODE          11\n"},
      {"ristal.dat", "METHOD        1    0    2    1", "METHOD        1    0    2   -1"},
      {"ristal.dat", "K                      0.01                1.                 10.",
       "K                      0.01           100000.           1000000."}},
     true, {"\n   * Residuals: \n\nStop RISTAL (error in IND_DIR)\n"}, {}},
    {"ASteadyStateFailureAtTheStartPrintsNoLineOfItsOwn", "messages.md, how a run ends", "steady", "steady",
     {{"steady.fun", "F1 = P1 - P2*Y1", "F1 = P1 + Y1*Y1"}}, true,
     {"\n   * Residuals: \n\nStop RISTAL (error when computing steady state)\n"}, {}},
    {"AConsistencyFailureAtTheStartPrintsNoLineOfItsOwn", "messages.md, how a run ends", "dae", "dae",
     {{"dae.fun", "RA = S - (1 + KC)*A", "RA = A*A + 1"}}, true,
     {"\n   * Residuals: \n\nStop RISTAL (error when computing consistency)\n"}, {}},
    // A function left unassigned on the path of an evaluation keeps the
    // value of the evaluation before: at t = 3.0 that of t = 2.5.
    {"AFunctionNotAssignedOnThePathKeepsTheValueBefore", "model-language.md, FUNCTION", "expdec", "expdec",
     {{"expdec.fun", "      Y = A*EXP(-K*T)",
       "      IF (T .LT. 2.9) THEN\n        Y = A*EXP(-K*T)\n      ELSE IF (T .GT. 3.1) THEN\n"
       "        Y = A*EXP(-K*T)\n      ENDIF"}},
     false, {"* Parameter list:", "Stop RISTAL"}, {}},
    // A misspelt left side: DY stays 0, the model compiles, a warning names
    // the block and its line.
    {"AFunctionBlockThatAssignsItsFunctionNowhereIsWarnedAbout", "model-language.md, FUNCTION", "decay_ode",
     "decay", {{"decay.fun", "DY = -K*Y", "DYY = -K*Y"}}, false,
     {"*** WARNING: FUNCTION DY in line  6 of the model file assigns no value to DY", "Stop RISTAL"}, {}},
    // A decimal comma makes two values: the row 0,5 1,5496 1 is the time 0,
    // the value 5 and the weight 1, and the rest of the line is dropped.
    {"ADecimalCommaIsReadAsTwoValues", "ristal-dat.md, measurements", "decay_ode", "decay",
     {{"ristal.dat", "METHOD        1", "METHOD        0"}, {"ristal.dat", "0.5     1.5496  1", "0,5     1,5496  1"}},
     false, {"Stop RISTAL"}, {1.0, 1.0}},
    // A function the language does not have, called with parentheses.
    {"AFunctionTheLanguageDoesNotHaveIsError8", "model-language.md, Errors; messages.md, code 8", "expdec", "expdec",
     {{"expdec.fun", "      Y = A*EXP(-K*T)", "      Y = A*EXP(-K*MIN(T,1.0))"}}, true,
     {"*** ERROR 50:  Syntax error 8 in model function file on line  6", "Stop RISTAL"}, {}},
    // An explicit model is evaluated a relative 1E-11 before every data
    // time but the last: at the data time 1.0 no division by 0 (error 9).
    {"AnExplicitModelSeesADataTimeFromTheLeft", "model-language.md, Statements", "expdec", "expdec",
     {{"expdec.fun", "      Y = A*EXP(-K*T)", "      Y = A*EXP(-K*T) + 0/(T - 1.0)"}}, false,
     {"* Parameter list:", "Stop RISTAL"}, {}},
    // A record whose first word is a number as a whole is refused where a
    // labelled record belongs; a label that only begins with a digit is a
    // label.
    {"ARecordWhoseFirstWordIsANumberIsRefused", "ristal-dat.md, record kinds", "expdec", "expdec",
     {{"ristal.dat", "TOL2           0.", "1 TOL          0."}}, true,
     {"*** ERROR:  Wrong input format in line 24",
      "(a record that begins with a number where a labelled record belongs)", "Stop RISTAL"}, {}},
    {"ALabelThatBeginsWithADigitIsALabel", "ristal-dat.md, record kinds", "expdec", "expdec",
     {{"ristal.dat", "TOL2           0.", "1.TOL          0."}}, false, {"* Parameter list:", "Stop RISTAL"}, {}},
    // Without its row at t = 0 the first time is 0.5; a simulation at the
    // start values A = K = 1 (see below).
    {"TheIntegrationStartsAt0BeforeALaterFirstTime", "ristal-dat.md, measurements", "decay_ode", "decay",
     {{"ristal.dat", "METHOD        1", "METHOD        0"},
      {"ristal.dat", "NTIME        13", "NTIME        12"},
      {"ristal.dat", "0.0     2.0120  1\n", ""}},
     false, {"* Parameter list:", "Stop RISTAL"}, {1.0, 1.0}},
    // The doses of examples/breaks simulated at K = 0.3, D = 2 (see below).
    {"ADataTimeAtABreakTimeSeesTheStateAfterTheRestart", "ristal-dat.md, break times", "breaks", "breaks",
     {{"ristal.dat", "METHOD        1", "METHOD        0"},
      {"ristal.dat", "K                      0.01                0.1", "K                      0.01                0.3"},
      {"ristal.dat", "D                       0.1                 1.", "D                       0.1                 2."},
      {"ristal.dat", "NTIME        24", "NTIME        25"},
      {"ristal.dat", "3.75   0.6493  1\n", "3.75   0.6493  1\n4.0    0.6024  1\n"}},
     false, {"Stop RISTAL"}, {0.3, 2.0}},
    {"ABreakTimeAtTheStartGivesTheDoseTwice", "ristal-dat.md, break times", "breaks", "breaks",
     {{"ristal.dat", "METHOD        1", "METHOD        0"},
      {"ristal.dat", "K                      0.01                0.1", "K                      0.01                0.3"},
      {"ristal.dat", "D                       0.1                 1.", "D                       0.1                 2."},
      {"ristal.dat", "NBT           2\n", "NBT           3\n0.0\n"}},
     false, {"Stop RISTAL"}, {0.3, 2.0}},
    // A simulation of examples/steady from the start guess 2 of Y1, whose
    // equation P1 - P2*Y1*Y1 has the root 1 at P1 = P2 = 1 (see below).
    {"AnEquationOfSmallMagnitudeIsTakenAsMetFarFromItsRoot", "ristal-dat.md, steady states", "steady", "steady",
     {{"ristal.dat", "METHOD        1", "METHOD        0"},
      {"steady.fun", "F1 = P1 - P2*Y1", "F1 = 1.0E-9*(P1 - P2*Y1*Y1)"},
      {"steady.fun", "S1 = 1", "S1 = 2"}},
     false, {"Stop RISTAL"}, {1.0, 1.0}},
    {"AnEquationOfOrder1IsMetAtItsRoot", "ristal-dat.md, steady states", "steady", "steady",
     {{"ristal.dat", "METHOD        1", "METHOD        0"},
      {"steady.fun", "F1 = P1 - P2*Y1", "F1 = P1 - P2*Y1*Y1"},
      {"steady.fun", "S1 = 1", "S1 = 2"}},
     false, {"Stop RISTAL"}, {1.0, 1.0}},
    // The largest value of examples/expdec is 2.01: the rounding unit 7.3E-17
    // keeps a value of 1E-16 of it and takes one of 5E-17 as 0 (see below).
    {"AValueAt1E16OfItsSetsLargestIsKept", "ristal-dat.md, Measurements", "expdec", "expdec",
     {{"ristal.dat", "2.0   0.74  1", "2.0   2.01E-16  1"}, {"ristal.dat", "2.5   0.57  1", "2.5   1.005E-16  1"}},
     false, {"Stop RISTAL"}, {2.0, 0.5}},
};

// Runs the claim's example with its edits in dir and checks what the claim
// says of the run; the console in `console` when given.
void run_claim(const Claim& c, const TempDir& dir, std::string* console = nullptr)
{
    for (const auto& e : fs::directory_iterator(fs::path(TARVONA_SOURCE_DIR) / "examples" / c.folder))
        dir.write(e.path().filename().string(), read_file(e.path().string()));
    for (const Edit& e : c.edits) {
        std::string text = dir.read(e.file);
        const auto at = text.find(e.from);
        ASSERT_TRUE(at != std::string::npos && text.find(e.from, at + 1) == std::string::npos)
            << c.guide << ": examples/" << c.folder << "/" << e.file << " no longer holds \"" << e.from << "\" once";
        text.replace(at, std::string(e.from).size(), e.to);
        dir.write(e.file, text);
    }
    const RunResult run = run_program_in(dir, RISTAL_EXE);
    if (console) *console = run.console;
    EXPECT_EQ(run.status != 0, c.error) << c.guide << "\n" << run.console;
    std::size_t from = 0;
    for (const char* text : c.console) {
        const auto at = run.console.find(text, from);
        ASSERT_NE(at, std::string::npos) << c.guide << ": \"" << text << "\" not on the console after the texts "
                                         << "before it\n" << run.console;
        from = at + std::string(text).size();
    }
    if (c.result.empty()) return;
    const auto res = lines_of(dir.read(std::string(c.base) + ".res"));
    ASSERT_GT(res.size(), c.result.size()) << c.guide;
    ASSERT_EQ(numbers(res[0]).at(0), static_cast<double>(c.result.size())) << c.guide;
    for (std::size_t i = 0; i < c.result.size(); ++i)
        EXPECT_EQ(numbers(res[i + 1]).at(0), c.result[i]) << c.guide << ": parameter " << i + 1;
}

class GuideClaim : public ::testing::TestWithParam<Claim> {};

TEST_P(GuideClaim, HoldsWhenTheProgramRuns)
{
    TempDir dir;
    run_claim(GetParam(), dir);
}

TEST(GuideClaimValues, AConstraintKeptByARowOfWeight0HoldsAtItsOwnTime)
{
    const std::string name = "ADataRowOfWeight0KeepsAConstraintTimeBeyondTheMeasurements";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    run_claim(*c, dir);
    // y = A exp(-K t): the equality y(8) = 0.03 holds at the fitted A and K,
    // not y(6) at the last measurement time.
    const auto res = lines_of(dir.read("decay.res"));
    ASSERT_GT(res.size(), 2u);
    const double A = numbers(res[1]).at(0), K = numbers(res[2]).at(0);
    EXPECT_NEAR(A * std::exp(-8 * K), 0.03, 1e-7);
    EXPECT_GT(std::abs(A * std::exp(-6 * K) - 0.03), 0.01);
}

TEST(GuideClaimValues, AValueAt1E16OfItsSetsLargestIsKeptAndItsRelativeResidualReadable)
{
    const std::string name = "AValueAt1E16OfItsSetsLargestIsKept";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    run_claim(*c, dir);
    // The rows of t = 2 and t = 2.5 (records 9 and 10) of A*EXP(-K*T) with
    // A = 2, K = 0.5: the kept value gives the relative residual
    // 100 f/2.01E-16, which the result file writes as a number; the value
    // taken as 0 gives 100.
    const auto res = lines_of(dir.read("expdec.res"));
    ASSERT_GT(res.size(), 10u);
    const double f = 2 * std::exp(-1.0);
    ASSERT_EQ(numbers(res[8]).size(), 5u) << res[8];
    EXPECT_NEAR(numbers(res[8])[2], 100 * f / 2.01e-16, 1e-3 * 100 * f / 2.01e-16) << res[8];
    ASSERT_EQ(numbers(res[9]).size(), 5u) << res[9];
    EXPECT_EQ(numbers(res[9])[2], 100.0) << res[9];
}

TEST(GuideClaimValues, TheIntegrationStartsAt0WhenTheFirstTimeIsLater)
{
    const std::string name = "TheIntegrationStartsAt0BeforeALaterFirstTime";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    run_claim(*c, dir);
    // y' = -K y from y(0) = A: at the first time, 0.5, y = exp(-0.5), not the
    // start value A = 1 that a start at the first time would give.
    const auto res = lines_of(dir.read("decay.res"));
    ASSERT_GT(res.size(), 4u);
    EXPECT_EQ(numbers(res[3]).at(0), 12.0);
    EXPECT_NEAR(numbers(res[4]).at(0), std::exp(-0.5), 1e-6);
}

TEST(GuideClaimValues, AtTheTimeNoBranchAssignsTheValueOfTheTimeBeforeStands)
{
    const std::string name = "AFunctionNotAssignedOnThePathKeepsTheValueBefore";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    run_claim(*c, dir);
    // The times 0, 0.5, ..., 4 of A*EXP(-K*T) with A = 2, K = 0.5: the
    // model value of t = 3.0 (record 11) is that of t = 2.5 (record 10).
    const auto res = lines_of(dir.read("expdec.res"));
    ASSERT_GT(res.size(), 13u);
    EXPECT_NEAR(numbers(res[9]).at(0), 2 * std::exp(-1.25), 1e-9);
    EXPECT_EQ(numbers(res[10]).at(0), numbers(res[9]).at(0));
    EXPECT_NEAR(numbers(res[11]).at(0), 2 * std::exp(-1.75), 1e-9);
}

TEST(GuideClaimValues, ADecimalCommaGivesTheTime0TheValue5AndTheWeight1)
{
    const std::string name = "ADecimalCommaIsReadAsTwoValues";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    run_claim(*c, dir);
    // The second row: at t = 0 the model value is A = 1, so f - y = -4 with
    // the weight 1.
    const auto res = lines_of(dir.read("decay.res"));
    ASSERT_GT(res.size(), 5u);
    const auto row = numbers(res[5]);
    EXPECT_NEAR(row.at(0), 1.0, 1e-9);
    EXPECT_EQ(row.at(1), -4.0);
    EXPECT_EQ(row.at(3), 1.0);
}

TEST(GuideClaimValues, AnIntegratorFailureStopsRightUnderTheIntegratorsMessage)
{
    // messages.md, how a run ends: a failure whose message goes to the
    // history file has no blank console line before its stop text.
    const std::string name = "VariablesInTheWrongOrderCanStopTheIntegrationAtTheStart";
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    ASSERT_NE(c, std::end(CLAIMS));
    TempDir dir;
    std::string console;
    run_claim(*c, dir, &console);
    const auto lines = lines_of(console);
    const auto stop = std::find(lines.begin(), lines.end(), "Stop RISTAL (error in ODE-solver)");
    ASSERT_TRUE(stop != lines.end() && stop != lines.begin()) << console;
    EXPECT_NE(std::prev(stop)->find("STEP SIZE T0O SMALL, H="), std::string::npos) << console;
}

// The model value of the data row `row` (from 1; time rows, each with its
// sets in order) of the claim's result file.
double model_value(const Claim& c, int row)
{
    TempDir dir;
    run_claim(c, dir);
    const auto res = lines_of(dir.read(std::string(c.base) + ".res"));
    const std::size_t at = c.result.size() + 1 + static_cast<std::size_t>(row);
    if (res.size() <= at) return std::nan("");
    return numbers(res[at]).at(0);
}

const Claim& claim(const std::string& name)
{
    const auto c = std::find_if(std::begin(CLAIMS), std::end(CLAIMS), [&](const Claim& c) { return c.name == name; });
    if (c == std::end(CLAIMS)) throw std::runtime_error("no claim " + name);
    return *c;
}

TEST(GuideClaimValues, ABreakTimeRestartsBeforeTheValuesOfItsOwnTime)
{
    // y' = -0.3 y with a dose of 2 at t = 0 and at the break time 4: the
    // row at t = 4 (the ninth) gets the state with the new dose.
    const double y4 = model_value(claim("ADataTimeAtABreakTimeSeesTheStateAfterTheRestart"), 9);
    EXPECT_NEAR(y4, 2 * std::exp(-1.2) + 2, 1e-6);
    // A break time at 0 adds the first dose again: 4 exp(-0.3 t) at t = 0.25.
    const double y025 = model_value(claim("ABreakTimeAtTheStartGivesTheDoseTwice"), 1);
    EXPECT_NEAR(y025, 4 * std::exp(-0.075), 1e-6);
}

TEST(GuideClaimValues, SteadyStatesAreMetWithinAnAbsoluteTolerance)
{
    // CTOL 1E-14: met within 1E-7, which the equation scaled by 1E-9 meets
    // at 1.2; the same equation of order 1 is solved at its root.
    const double scaled = model_value(claim("AnEquationOfSmallMagnitudeIsTakenAsMetFarFromItsRoot"), 1);
    EXPECT_GT(std::fabs(scaled - 1), 0.1);
    const double plain = model_value(claim("AnEquationOfOrder1IsMetAtItsRoot"), 1);
    EXPECT_NEAR(plain, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Guides, GuideClaim, ::testing::ValuesIn(CLAIMS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvona::test_support
