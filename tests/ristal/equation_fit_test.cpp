// Whole fits, run by the program itself with model files compiled by the
// model language: the steady-state example in every gradient mode and with
// both Jacobians of its equations, a DAE whose algebraic state starts
// consistently, and an ODE fitted with the integrator with internal
// numerical differentiation and its sensitivities.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarvona::test {
namespace {

// The problem file with the labelled record `label` given new fields from
// column 11.
std::string with_record(const std::string& dat, const std::string& label, const std::string& fields)
{
    std::string out;
    for (const auto& l : lines_of(dat)) {
        std::string head = l.substr(0, std::min<std::size_t>(10, l.size()));
        head.erase(head.find_last_not_of(' ') + 1);
        out += (head == label ? l.substr(0, 10) + fields : l) + "\n";
    }
    return out;
}

// The example's fit recovers P1 = 3 and P2 = 1.5 from exact data, whatever
// the parameter gradients and the Jacobian of the equations.
TEST(EquationFits, SteadyStateExampleInEveryGradientMode)
{
    const std::string dat = source_file("examples/steady/ristal.dat");
    const std::string fun = source_file("examples/steady/steady.fun");
    struct Case {
        const char* grad;
        const char* jacobian; // first ODE parameter: 1 the model's, 0 differences
    };
    for (const Case c : {Case{"-1", "1"}, Case{"-1", "0"}, Case{"1", "1"}, Case{"2", "0"}}) {
        SCOPED_TRACE(std::string("gradient mode ") + c.grad + ", Jacobian flag " + c.jacobian);
        TempDir dir;
        std::string d = with_record(dat, "METHOD", std::string("    1    0    2") + (c.grad[0] == '-' ? "   " : "    ") +
                                                       c.grad + "    0    0");
        d = with_record(d, "ODEP1", std::string("    ") + c.jacobian + "    2    0    0    0");
        dir.write("ristal.dat", d);
        dir.write("steady.fun", fun);
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.console.find("Stop RISTAL\n"), std::string::npos) << r.console;
        const auto x = fitted(dir, "steady", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        EXPECT_NEAR(x[0], 3.0, 1e-5);
        EXPECT_NEAR(x[1], 1.5, 1e-5);
        EXPECT_NEAR(x[0] / x[1], 2.0, 1e-6); // y1 = P1/P2
        EXPECT_EQ(return_code(dir, "steady"), 0);
    }
}

// y1' = -K y1, 0 = y2 - y1^2 with y1(0) = A and the start guess y2(0) = 0:
// the algebraic state is made consistent before the integration.
const char* const dae_model = R"(C     A DAE: first-order decay and its square as an algebraic state.
*     VARIABLE
      A, K, Y1, Y2, T
*     FUNCTION F1
      F1 = -K*Y1
*     FUNCTION F2
      F2 = Y2 - Y1*Y1
*     FUNCTION S1
      S1 = A
*     FUNCTION S2
      S2 = 0
*     FUNCTION M1
      M1 = Y1
*     FUNCTION M2
      M2 = Y2
*     END
)";

Problem dae_problem(const std::string& method)
{
    Problem p;
    p.base = "dae";
    p.ident = "DAE";
    p.node = "2";
    p.ntime = "9";
    p.nmeas = "2";
    p.method = method;
    p.opt1 = "50";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "4";
    p.ode_ints = {"1", "1", "0", "0", "0"};
    p.band = "2";
    p.ode_tol[0] = "1.0E-9";
    p.ode_tol[1] = "1.0E-11";
    p.params = {{"A", "0.1", "1.", "100."}, {"K", "0.01", "1.", "10."}};
    for (int i = 0; i < 9; ++i) {
        const double t = 0.5 * i, y = 2 * std::exp(-0.5 * t);
        char row[100];
        std::snprintf(row, sizeof row, "%.1f %.15g 1 %.15g 1", t, y, y * y);
        p.rows.push_back(row);
    }
    p.cons_maxit = "50";
    p.tolc = "1.0E-14";
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

TEST(EquationFits, DaeStartsConsistently)
{
    // A simulation at A = 1: y2(0) = 1, not the start guess 0.
    TempDir dir;
    dir.write("ristal.dat", dae_problem("0").text());
    dir.write("dae.fun", dae_model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    const auto res = lines_of(dir.read("dae.res"));
    ASSERT_GE(res.size(), 6u) << r.console;
    EXPECT_NEAR(numbers(res[4])[0], 1.0, 1e-9); // y1(0)
    EXPECT_NEAR(numbers(res[5])[0], 1.0, 1e-7); // y2(0) = y1(0)^2
    const auto y1 = numbers(res[4 + 2 * 8]), y2 = numbers(res[5 + 2 * 8]);
    EXPECT_NEAR(y1[0], std::exp(-4.0), 1e-8);
    EXPECT_NEAR(y2[0], std::exp(-8.0), 1e-8);
}

TEST(EquationFits, DaeFits)
{
    TempDir dir;
    dir.write("ristal.dat", dae_problem("1").text());
    dir.write("dae.fun", dae_model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    const auto x = fitted(dir, "dae", 2);
    ASSERT_EQ(x.size(), 2u) << r.console;
    EXPECT_NEAR(x[0], 2.0, 1e-5);
    EXPECT_NEAR(x[1], 0.5, 1e-5);
    EXPECT_EQ(return_code(dir, "dae"), 0);
}

// A DAE whose algebraic equation has no solution stops with the
// consistency error, and a steady state without a solution with its own.
TEST(EquationFits, UnsolvableEquationsStopTheRun)
{
    {
        TempDir dir;
        dir.write("ristal.dat", dae_problem("0").text());
        std::string model = dae_model;
        model.replace(model.find("F2 = Y2 - Y1*Y1"), 15, "F2 = Y2*Y2 + 1.");
        dir.write("dae.fun", model);
        const RunResult r = run_program(dir);
        EXPECT_NE(r.console.find("Stop RISTAL (error when computing consistency)"), std::string::npos) << r.console;
        EXPECT_NE(dir.read("dae.his").find(" *** ERROR: Consistent initial values could not be computed!"),
                  std::string::npos);
    }
    {
        TempDir dir;
        dir.write("ristal.dat", with_record(source_file("examples/steady/ristal.dat"), "METHOD",
                                            "    0    0    2   -1    0    0"));
        std::string model = source_file("examples/steady/steady.fun");
        model.replace(model.find("F1 = P1 - P2*Y1"), 15, "F1 = P1 + Y1*Y1");
        dir.write("steady.fun", model);
        const RunResult r = run_program(dir);
        EXPECT_NE(r.console.find("Stop RISTAL (error when computing steady state)"), std::string::npos)
            << r.console;
        EXPECT_NE(dir.read("steady.his").find(" *** ERROR: Steady state could not be computed!"),
                  std::string::npos);
        EXPECT_FALSE(dir.exists("steady.res"));
    }
}

// y' = -K y with y(0) = A fitted with ODE-solver code 11: the integrator with
// internal differentiation gives the values and, in gradient mode -1, the
// sensitivities.
TEST(EquationFits, OdeFitWithInternalDifferentiation)
{
    for (const std::string grad : {"-1", "1"}) {
        SCOPED_TRACE("gradient mode " + grad);
        Problem p = dae_problem("1");
        p.base = "decay";
        p.node = "1";
        p.nmeas = "1";
        p.grad = grad;
        p.ode_code = "11";
        p.ode_ints = {"0"};
        for (auto& row : p.rows) row = row.substr(0, row.rfind(' ', row.rfind(' ') - 1));
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("decay.fun", "*     VARIABLE\n      A, K, Y, T\n*     FUNCTION DY\n      DY = -K*Y\n"
                               "*     FUNCTION Y0\n      Y0 = A\n*     FUNCTION F\n      F = Y\n*     END\n");
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 0);
        const auto x = fitted(dir, "decay", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        EXPECT_NEAR(x[0], 2.0, 1e-5);
        EXPECT_NEAR(x[1], 0.5, 1e-5);
        EXPECT_EQ(return_code(dir, "decay"), 0);
    }
}

} // namespace
} // namespace tarvona::test
