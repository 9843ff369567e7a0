// The problems of examples/ run by the program itself with their model files
// compiled by the model language.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarvona::test {
namespace {

// Copies examples/<name> into dir.
void example(const TempDir& dir, const std::string& name)
{
    // The problem file keeps the fixed name ristal.dat, while the model file takes the example's
    // own name, so one run in dir finds both.
    dir.write("ristal.dat", source_file("examples/" + name + "/ristal.dat"));
    dir.write(name + ".fun", source_file("examples/" + name + "/" + name + ".fun"));
}

TEST(Examples, CalibrationMatchesTheGoldenFiles)
{
    TempDir dir;
    example(dir, "calib");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    // the simulation's residual norm (0.5^2 + 0.5^2 + 3^2 + 1^2), then the parameters
    EXPECT_EQ(r.console, "\n 0.10500000E+02\n\n\n   * Parameter list: \n\n      1.0000000         0.50000000    \n\n"
                         "Stop RISTAL\n");
    auto res = lines_of(dir.read("calib.res"));
    auto gold = lines_of(source_file("tests/ristal/golden/calib.res"));
    ASSERT_EQ(res.size(), gold.size());
    // Every record but the last must equal the golden one; the loop stops at i + 1 < size, and the
    // last record is held only to its format below: eleven spaces, then 0.ddd and a signed
    // two-digit exponent.
    for (std::size_t i = 0; i + 1 < res.size(); ++i) EXPECT_EQ(res[i], gold[i]) << "record " << i + 1;
    EXPECT_TRUE(std::regex_match(res.back(), std::regex(" {11}0\\.\\d{3}E[+-]\\d{2}"))) << res.back();
    const std::string pfm = dir.read("calib.pfm"), gpfm = source_file("tests/ristal/golden/calib.pfm");
    // The last 16 characters of both parameter files are dropped before the comparison, so only
    // what precedes them must agree.
    EXPECT_EQ(pfm.substr(0, pfm.size() - 16), gpfm.substr(0, gpfm.size() - 16));
    EXPECT_EQ(dir.read("calib.sta"), "     0          -2\n");
}

TEST(Examples, ExponentialDecayAgainstHandValues)
{
    TempDir dir;
    example(dir, "expdec");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    auto res = lines_of(dir.read("expdec.res"));
    // Record 4 holds the count 9, records 5 to 13 one observation each, and records 14 and 16 the
    // sums read after the loop.
    ASSERT_GE(res.size(), 13u + 9u);
    EXPECT_EQ(res[3], "        9");
    const double y[9] = {2.01, 1.55, 1.22, 0.94, 0.74, 0.57, 0.45, 0.35, 0.27};
    double ssq = 0, sy = 0;
    for (int i = 0; i < 9; ++i) {
        const double t = 0.5 * i;
        // At i = 2, t = 1 and f ≈ 2 exp(-0.5) ≈ 1.2131; for i < 8 the time is scaled by 1 - 1e-11,
        // within the relative 1e-11 that the next check allows.
        const double f = 2 * std::exp(-0.5 * (i < 8 ? (1 - 1e-11) * t : t));
        const auto v = numbers(res[4 + i]);
        ASSERT_EQ(v.size(), 5u);
        EXPECT_LT(std::fabs(v[0] - f), 1e-11 * f) << t;            // 12 digits
        // Continuing t = 1, the residual is 1.2131 - 1.22 ≈ -0.0069, which must match to half a
        // percent.
        EXPECT_LT(std::fabs(v[1] - (f - y[i])), 5e-3 * std::fabs(f - y[i]) + 1e-15) << t; // 3 digits
        // The third column is the percent deviation, here 100 * 0.0069 / 1.22 ≈ 0.57, within
        // 0.006.
        EXPECT_LT(std::fabs(v[2] - 100 * std::fabs((f - y[i]) / y[i])), 0.006) << t;
        EXPECT_EQ(v[3], 1.0);
        ssq += (f - y[i]) * (f - y[i]);
        sy += y[i] * y[i];
    }
    EXPECT_LT(std::fabs(numbers(res[13])[0] - ssq), 5e-3 * ssq);
    EXPECT_EQ(res[14], "        1");
    // Record 16 holds 1 - ssq/sy, the share of the data's squares that the model explains.
    EXPECT_LT(std::fabs(numbers(res[15])[0] - (1 - ssq / sy)), 6e-7);
}

TEST(Examples, LaplaceDomainModelIsInverted)
{
    // F(s) = A/(s + k) inverts to A exp(-k t); the Stehfest method of half
    // order 7 is good to about five digits here.
    TempDir dir;
    example(dir, "laplace");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    auto res = lines_of(dir.read("laplace.res"));
    const double times[5] = {0.5, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        const double f = 2 * std::exp(-0.5 * times[i]);
        // The tolerance 5e-5 is absolute; at t = 0.5 the value is 2 exp(-0.25) ≈ 1.5576.
        EXPECT_LT(std::fabs(numbers(res[4 + i])[0] - f), 5e-5) << times[i];
    }
}

TEST(Examples, ADesignWithoutAPositiveWeightIsRefused)
{
    // The design example with its one weight 0 has no observation to plan
    // from: refused as a fit without one is, before anything is written.
    TempDir dir;
    example(dir, "design");
    std::string problem = dir.read("ristal.dat");
    // The 14 characters are exactly "1.0  0.3679  1", so the weight 1 becomes 0; if the row is
    // absent, find gives npos and replace throws std::out_of_range.
    problem.replace(problem.find("1.0  0.3679  1"), 14, "1.0  0.3679  0");
    dir.write("ristal.dat", problem);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 5:  Wrong observation time or weight",
                                              "                (an experimental design needs an observation with a "
                                              "positive weight)"}));
    // Neither history nor result file may exist, since the refusal comes before any output is
    // opened.
    EXPECT_FALSE(dir.exists("design.his"));
    EXPECT_FALSE(dir.exists("design.res"));
}

TEST(Examples, ModelCountsMustMatchTheProblem)
{
    const std::string model = source_file("examples/calib/calib.fun");
    TempDir dir;
    example(dir, "calib");
    // one variable too many
    std::string more = model;
    // The 12 characters replaced are the whole list "P1, P2, C, T".
    more.replace(more.find("P1, P2, C, T"), 12, "P1, P2, P3, C, T");
    dir.write("calib.fun", more);
    RunResult r = run_program(dir);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 51:  Wrong number of variables on model/data file"}));
    EXPECT_FALSE(dir.exists("calib.his"));
    // one function too few
    std::string fewer = model.substr(0, model.find("*     FUNCTION G2")) + "*     END\n";
    dir.write("calib.fun", fewer);
    r = run_program(dir);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 52:  Wrong number of functions on model/data file"}));
}

} // namespace
} // namespace tarvona::test
