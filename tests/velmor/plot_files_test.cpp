// The plot data files of a small simulation whose values are exact: the
// fitting function P*T at the plot times, the surface u = x of a component
// that does not change in time, residuals and data of the file.
#include "support.hpp"

#include <gtest/gtest.h>

namespace tarvona::velmor::test {
namespace {

const char* MODEL = R"(*     VARIABLE
      P, U, UX, UXX, X, T
*     FUNCTION UT
      UT = 0
*     FUNCTION U0
      U0 = X
*     FUNCTION F
      F = P*T
*     END
)";

Problem plot_problem()
{
    Problem p;
    p.base = "plot";
    p.stencil = "0";
    p.approx = "1";
    p.areas = {{"ONE", "1.", "3", {{"0", "0", "0"}}}};
    p.ipfit = {"2"};
    p.params = {{"P", "0.", "2.", "10."}};
    p.rows = {"1. 1.9 1.", "2. 4.1 0.5", "3. 6. 0."};
    p.opt1 = "1";
    p.nplot = "3";
    p.odep1 = "1";
    return p;
}

TEST(PlotFiles, EveryKindOfASmallRun)
{
    TempDir dir;
    const RunResult r = run_problem(dir, plot_problem(), MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    for (const char* f : {"plot.r1", "plot.f1", "plot.d1", "plot.s1", "plot.g1", "plot.h1"})
        EXPECT_EQ(dir.read(f), golden(f)) << f;
}

TEST(PlotFiles, OneMeasurementTimeGivesOneResidualFileOverTheSets)
{
    Problem p = plot_problem();
    p.ntime = "1";
    p.nmea = "2";
    p.ipfit = {"2", "3"};
    p.rows = {"1. 1.5 1. 2.5 0."};
    p.nplot = "0";
    std::string model = MODEL;
    model.insert(model.find("*     END"), "*     FUNCTION F2\n      F2 = P*T\n");
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(dir.read("plot.r1"), "    0.10000E+01   0.50000E+00\n");
    EXPECT_FALSE(dir.exists("plot.r2"));
    EXPECT_FALSE(dir.exists("plot.f1"));
    EXPECT_FALSE(dir.exists("plot.s1"));
}

} // namespace
} // namespace tarvona::velmor::test
