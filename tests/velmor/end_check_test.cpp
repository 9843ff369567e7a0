// A VELMOR fit and design that pass their absolute optimality test where
// the objective still falls: the heat equation in SI units (a rod of 1 mm,
// D = 1E-9 m^2/s, concentrations of 1E-6 with weights 1), whose fit stops at
// its start; and a design of one measurement time whose criterion is far
// below 1. Both end with return code 0 and say so, naming the parameter;
// with a difference step below the values' accuracy the fit says that its
// gradients cannot tell.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace tarvona::velmor::test {
namespace {

const double PI = 3.14159265358979323846;

const char* HEAT_SI = R"(*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = 1.0E-6*SIN(3.14159265358979324*X/1.0E-3)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
)";

// u = 1E-6 exp(-D pi^2 t/L^2) sin(pi x/L) at x = L/4 and L/2, L = 1E-3 m,
// D = 1E-9 m^2/s, at t = 100, 200, ..., 1000 s, with deviations of 1E-9.
Problem heat_in_si_units()
{
    Problem p;
    p.method = "1";
    p.opt1 = "50";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.output = "-1";
    p.stencil = "5";
    p.approx = "3";
    p.band = "5";
    p.odee1 = "1.0E-9";
    p.odee2 = "1.0E-9";
    p.areas = {{"ROD", "1.0E-3", "21", {{"1", "1", "0"}}}};
    p.nmea = "2";
    p.ipfit = {"6", "11"};
    p.params = {{"D", "1.0E-10", "5.0E-10", "1.0E-8"}};
    p.ntime = "10";
    p.rows.clear();
    const double dev[] = {0.3, -0.7, 1.1, -0.2, 0.5, -1.0, 0.8, -0.4, 0.1, 0.6};
    for (int k = 1; k <= 10; ++k) {
        const double t = 100.0 * k, decay = 1e-6 * std::exp(-1e-9 * PI * PI * t / 1e-6);
        p.rows.push_back(number(t) + " " + number(decay * std::sin(PI / 4) + 1e-9 * dev[k - 1]) + " 1. " +
                         number(decay + 1e-9 * dev[(k + 3) % 10]) + " 1.");
    }
    return p;
}

TEST(EndCheck, AFitInSiUnitsThatStopsAtItsStartSaysSo)
{
    TempDir dir;
    const RunResult r = run_problem(dir, heat_in_si_units(), HEAT_SI);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string warning = " *** WARNING: The fit ended where its objective still falls along parameter   1 (D)";
    EXPECT_NE(r.console.find(warning + "\n"), std::string::npos) << r.console;
    EXPECT_NE(dir.read("heat.his").find(warning), std::string::npos);
    const auto res = lines_of(dir.read("heat.res"));
    ASSERT_GT(res.size(), 3u);
    EXPECT_EQ(std::stoi(res[res.size() - 2]), 0);
}

TEST(EndCheck, AStepBelowTheValuesAccuracySaysTheGradientsCannotTellAndNamesTheStep)
{
    // The same fit with the difference step 1E-12 (ODEP3 12) of values
    // accurate to 1E-9.
    TempDir dir;
    Problem p = heat_in_si_units();
    p.odep3 = "12";
    const RunResult r = run_problem(dir, p, HEAT_SI);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string warning =
        " *** WARNING: The fit's gradients are too inaccurate to tell whether it ended at its optimum\n"
        "                (difference step 0.100E-11 for model values accurate to 0.100E-08: a larger step, or ODEP3 "
        "0)\n";
    EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
    EXPECT_NE(dir.read("heat.his").find(warning), std::string::npos);
}

// The measurement time of u = exp(-D pi^2 t) sin(pi x) at x = 0.5 as a
// design parameter TS: the model runs in the time t/TS and is measured once
// at t = 1. |du/dD| = pi^2 TS exp(-D pi^2 TS) is largest at TS = 1/(D pi^2),
// 1.013 for D = 0.1; with the weight 1E3 the criterion is some 1E-7.
const char* TIMED = R"(*     VARIABLE
      D, TS, U, UX, UXX, X, T
*     FUNCTION UT
      UT = TS*D*UXX
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F
      F = U
*     END
)";

Problem timed_design(const char* scaling)
{
    Problem p;
    p.method = "6";
    p.dformula = "1";
    p.dscaling = scaling;
    p.opt1 = "50";
    p.tol1 = "1.0E-8";
    p.output = "1";
    p.npar = "2";
    p.ndes = "1";
    p.stencil = "5";
    p.approx = "3";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.ipfit = {"11"};
    p.params = {{"D", "0.1", "0.1", "0.1"}, {"TS", "0.1", "3.", "10."}};
    p.ntime = "1";
    p.rows = {"1. 0.05 1.0E3"};
    return p;
}

double design_time(const TempDir& dir)
{
    std::istringstream in(dir.read("heat.res"));
    double npar = 0, d = 0, ts = 0;
    in >> npar >> d >> ts;
    return ts;
}

TEST(EndCheck, ADesignWhoseCriterionIsFarBelow1SaysSo)
{
    {
        TempDir dir;
        const RunResult r = run_problem(dir, timed_design("0"), TIMED);
        const std::string warning =
            " *** WARNING: The design ended where its criterion still falls along parameter   2 (TS)";
        EXPECT_NE(r.console.find(warning + "\n"), std::string::npos) << r.console;
        EXPECT_NE(dir.read("heat.his").find(warning), std::string::npos);
        EXPECT_EQ(design_time(dir), 3.0);
    }
    {
        // Scaled to 1 at the start, the criterion leads to the best time.
        TempDir dir;
        const RunResult r = run_problem(dir, timed_design("1"), TIMED);
        EXPECT_EQ(r.console.find("still falls"), std::string::npos) << r.console;
        EXPECT_NEAR(design_time(dir), 1 / (0.1 * PI * PI), 0.01);
    }
}

} // namespace
} // namespace tarvona::velmor::test
