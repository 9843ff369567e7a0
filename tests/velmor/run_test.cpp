// The run sequence's own exits: model-load errors, too many algebraic
// equations, a work array too small; and fits that meet trial points where
// the model cannot be evaluated.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvona::velmor::test {
namespace {

const std::string HEAT_MODEL = heat_model(1);

std::string with_line(std::string model, const std::string& after, const std::string& line)
{
    const auto at = model.find(after);
    model.insert(at + after.size(), line);
    return model;
}

TEST(RunSequence, ModelLoadErrors)
{
    struct Case {
        const char* name;
        std::string model;
        std::string message;
    };
    // A model text of more than 999 lines: its comment lines count.
    std::string long_model;
    for (int i = 0; i < 1200; ++i) long_model += "C     a comment line\n";
    long_model += "*     VARIABLE\n      D, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = D*UXX +\n";
    const Case cases[] = {
        {"one variable too many", with_line(HEAT_MODEL, "UXX, X, T", ", S"),
         " *** ERROR 51:  Wrong number of variables in model/data file"},
        {"one function too many", with_line(HEAT_MODEL, "      F1 = U\n", "*     FUNCTION G\n      G = U\n"),
         " *** ERROR 52:  Wrong number of functions in model/data file"},
        {"a syntax error", with_line(HEAT_MODEL, "      UT = D*UXX", " +"), ""},
        {"a syntax error beyond line 999", long_model, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Problem p;
        const RunResult r = run_problem(dir, p, c.model);
        EXPECT_EQ(r.status, 1) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(r.console, input_error_console({c.message})) << c.name;
            continue;
        }
        // The model language's code in two columns and the line in three
        // (all its digits past line 999), each behind a blank of the text.
        const auto lines = lines_of(r.console);
        ASSERT_EQ(lines.size(), 4u) << r.console;
        const std::string& msg = lines[1];
        std::smatch m;
        const std::regex form(R"( \*\*\* ERROR 50:  Syntax error ([ \d]\d) in model function on line ( *\d+))");
        ASSERT_TRUE(std::regex_match(msg, m, form)) << msg;
        EXPECT_GT(std::stoi(m[1]), 0) << msg;
        const std::string line = m[2];
        if (std::string(c.name).find("999") != std::string::npos) {
            EXPECT_EQ(line.size(), 4u) << msg;
            EXPECT_GT(std::stoi(line), 1200) << msg;
        } else {
            EXPECT_EQ(line.size(), 3u) << msg;
            EXPECT_LE(std::stoi(line), 12) << msg;
        }
        EXPECT_EQ(r.console, input_error_console({msg})) << c.name;
        EXPECT_FALSE(dir.exists("heat.his")) << c.name;
    }
}

TEST(RunSequence, InputsThatLeaveAFitNothingToDoAreRefusedBeforeItRuns)
{
    // The heat example without a positive weight used to run its fit and end
    // it with the solver's code 6, and with a significance level of 7 to end
    // without statistics: both with exit status 0.
    // The weights 1. of the data rows (the lines that begin with a time) 0.
    const auto zero_weights = [](const std::string& text) {
        std::string out;
        for (std::string line : lines_of(text)) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                for (std::size_t at = 0; (at = line.find(" 1.", at)) != std::string::npos; at += 3) line[at + 1] = '0';
            out += line + "\n";
        }
        return out;
    };
    const auto level_7 = [](std::string text) {
        const auto at = text.find("OPT1         50    5");
        text.replace(at, 20, "OPT1         50    7");
        return text;
    };
    const struct {
        const char* name;
        std::function<std::string(std::string)> change;
        std::vector<std::string> message;
    } cases[] = {
        {"no positive weight", zero_weights,
         {" *** ERROR 5:  Wrong observation time or weight",
          "                (a fit needs an observation with a positive weight)"}},
        {"significance level 7", level_7,
         {" *** ERROR 70:  Wrong input for significance level",
          "                (IALPHA in line 28: 1, 2, 5, 10 or 20 percent, 0 for no statistics)"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_example(dir, "heat");
        dir.write("velmor.dat", c.change(dir.read("velmor.dat")));
        dir.write("heat.res", "an earlier run's result\n");
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.console, input_error_console(c.message)) << c.name;
        EXPECT_FALSE(dir.exists("heat.his")) << c.name;
        EXPECT_FALSE(dir.exists("heat.err")) << c.name;
        EXPECT_EQ(dir.read("heat.res"), "an earlier run's result\n") << c.name;
    }
}

TEST(RunSequence, MissingModelFileIsNamedAndNotCreated)
{
    TempDir dir;
    dir.write("velmor.dat", Problem().text());
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console.rfind("\n *** ERROR 50:  Cannot read the model function file: ", 0), 0u) << r.console;
    EXPECT_FALSE(dir.exists("heat.fun"));
}

TEST(RunSequence, AnOutputFileIsNeverAnInputFile)
{
    // The history file is another name of the problem file, the report of
    // another run the model file: the run refuses to write over either and
    // ends with an error, both inputs as they were.
    const std::pair<const char*, const char*> cases[] = {{"heat.his", "velmor.dat"}, {"heat.lis", "heat.fun"}};
    for (const auto& [output, input] : cases) {
        Problem p;
        p.report = "1";
        TempDir dir;
        dir.write("velmor.dat", p.text());
        dir.write("heat.fun", HEAT_MODEL);
        ASSERT_EQ(symlink(input, dir.file(output).c_str()), 0);
        const std::string problem = dir.read("velmor.dat"), model = dir.read("heat.fun");
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_NE(r.console.find(std::string(" *** ERROR:  Cannot write file ") + output + " (it is the input file " +
                                 input + ")\n\nStop VELMOR (error when writing output files)\n"),
                  std::string::npos)
            << r.console;
        EXPECT_EQ(dir.read("velmor.dat"), problem) << output;
        EXPECT_EQ(dir.read("heat.fun"), model) << output;
    }
}

TEST(RunSequence, TooManyAlgebraicEquations)
{
    // 502 algebraic components: two per point of 251 points.
    Problem p;
    p.npde = "2";
    p.npae = "2";
    p.areas[0].npoints = "251";
    p.areas[0].components = {{"1", "1", "0"}, {"1", "1", "0"}};
    TempDir dir;
    const RunResult r = run_problem(dir, p, HEAT_MODEL);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 53:  Wrong number of  DAEs"}));
}

TEST(RunSequence, AWorkArrayTooSmallEndsTheRun)
{
    // The L1 fit of 2000 observations needs a Jacobian of (2L)(2L + 2)
    // entries, beyond the second real array.
    Problem p;
    p.method = "1";
    p.norm = "1";
    p.opt1 = "10";
    p.ntime = "1000";
    p.nmea = "2";
    p.ipfit = {"6", "11"};
    p.rows.clear();
    for (int t = 1; t <= 1000; ++t) p.rows.push_back(number(0.001 * t) + " 0.5 1. 0.5 1.");
    std::string model = with_line(HEAT_MODEL, "      F1 = U\n", "*     FUNCTION F2\n      F2 = U\n");
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "\n   * Residuals: \n\n *** ERROR 26:  Working array too small, too many data\n\nStop VELMOR\n");
    EXPECT_EQ(dir.read("heat.his").rfind("  *** ERROR: Dimensions!", 0), 0u);
}

// The heat problem fitted from D = 0.5, with a model term that overflows for
// D < 0.0197: the first trial point of the fit lies there.
Problem overflow_problem(const std::string& start)
{
    Problem p;
    p.method = "1";
    p.opt1 = "50";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.output = "-1";
    p.stencil = "5";
    p.approx = "3";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.ipfit = {"11"};
    p.params = {{"D", "0.001", start, "1."}};
    p.ntime = "10";
    p.rows.clear();
    const double pi = 3.14159265358979323846;
    for (int k = 1; k <= 10; ++k) p.rows.push_back(number(0.1 * k) + " " + number(std::exp(-0.1 * pi * pi * 0.1 * k)) + " 1.");
    return p;
}

const std::string OVERFLOW_MODEL = with_line(HEAT_MODEL, "      UT = D*UXX", " + 0*EXP(14/D)");

TEST(TrialPoints, AnOverflowingTrialPointShortensTheStep)
{
    TempDir dir;
    const RunResult r = run_problem(dir, overflow_problem("0.5"), OVERFLOW_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string his = dir.read("heat.his");
    const std::string warning = " *** WARNING: Model not evaluable at trial point (floating-point overflow), step reduced";
    EXPECT_NE(his.find(warning + "\n"), std::string::npos) << his;
    std::istringstream res(dir.read("heat.res"));
    int npar = 0;
    double D = 0;
    res >> npar >> D;
    EXPECT_LT(std::fabs(D - 0.1), 2e-5 * 0.1) << D;
}

TEST(TrialPoints, AStartPointThatOverflowsStillEndsTheRun)
{
    TempDir dir;
    const RunResult r = run_problem(dir, overflow_problem("0.01"), OVERFLOW_MODEL);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("*** Program terminated: floating-point overflow"), std::string::npos) << r.console;
}


// Failures that the trial point's values cause give that point up as an
// overflow does: an error of the model language there (SQRT of a negative
// number below D = 0.02), and an algebraic component without consistent
// initial values (w^2 = D - 0.02 has no real root there).
struct TrialFailure {
    const char* name;
    std::string model;
    const char* npae;
    const char* why;
};

std::vector<TrialFailure> trial_failures()
{
    const std::string algebraic = R"(*     VARIABLE
      D, U, W, UX, WX, UXX, WXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION WT
      WT = W*W - (D - 0.02)
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION W0
      W0 = 0.5
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     END
)";
    return {{"model language error", with_line(HEAT_MODEL, "      UT = D*UXX", " + 0*SQRT(D - 0.02)"), nullptr,
             "error 53 of the model language"},
            {"no consistent values", algebraic, "1", "no consistent initial values"}};
}

Problem trial_failure_problem(const TrialFailure& c, const std::string& start)
{
    Problem p = overflow_problem(start);
    if (c.npae) {
        p.npde = "2";
        p.npae = c.npae;
        p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}, {"0", "0", "0"}}}};
        p.tail[4] = labelled("CACC", {"1.0E-12"}, 10);
    }
    return p;
}

TEST(TrialPoints, FailuresCausedByTheTrialValuesShortenTheStep)
{
    for (const auto& c : trial_failures()) {
        TempDir dir;
        const RunResult r = run_problem(dir, trial_failure_problem(c, "0.5"), c.model);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.console;
        const std::string warning =
            std::string(" *** WARNING: Model not evaluable at trial point (") + c.why + "), step reduced\n";
        EXPECT_NE(dir.read("heat.his").find(warning), std::string::npos) << c.name;
        std::istringstream res(dir.read("heat.res"));
        int npar = 0;
        double D = 0;
        res >> npar >> D;
        EXPECT_LT(std::fabs(D - 0.1), 2e-5 * 0.1) << c.name << ": " << D;
    }
}

TEST(TrialPoints, TheSameFailuresAtTheStartPointStillEndTheRun)
{
    const auto cases = trial_failures();
    {
        TempDir dir;
        const RunResult r = run_problem(dir, trial_failure_problem(cases[0], "0.01"), cases[0].model);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.console.find("\n *** ERROR: Something wrong when evaluating model function.\n"
                                 "            Error code of LUMEK:   53\n\nVELMOR\n"),
                  std::string::npos)
            << r.console;
    }
    {
        TempDir dir;
        const RunResult r = run_problem(dir, trial_failure_problem(cases[1], "0.01"), cases[1].model);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.console.find("Stop VELMOR (error when computing consistency)"), std::string::npos) << r.console;
        EXPECT_NE(dir.read("heat.his").find(" *** ERROR: Consistent initial values could not be computed!\n"),
                  std::string::npos);
    }
}

TEST(TrialPoints, AFaultOfTheModelStillEndsTheRunAtATrialPoint)
{
    // Below D = 0.02 the model runs into a loop that does not end (error 73):
    // a fault of the model, not of the point.
    const std::string model = with_line(HEAT_MODEL, "      UT = D*UXX\n",
                                        "      IF (D .LT. 0.02) THEN\n   10 CONTINUE\n      GOTO 10\n      ENDIF\n");
    TempDir dir;
    const RunResult r = run_problem(dir, overflow_problem("0.5"), model);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("            Error code of LUMEK:   73\n"), std::string::npos) << r.console;
}

} // namespace
} // namespace tarvona::velmor::test
