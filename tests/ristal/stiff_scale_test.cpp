// A fit by IMPRK5 with its difference Jacobian at any size of the states:
// the Brusselator written for states of size s (X = s u, Y = s v), its rates
// A and B fitted to exact values of u and v, ends where the same problem
// written at order 1 ends, in as many evaluations, and at the rates the data
// come from. The Jacobian's increments were sqrt(UROUND max(1E-5, |y|))
// whatever the units, thousands of times states of 1E-15: at 1E-12 the fit
// ran to its limit of iterations (code 1), at 1E-14 and 1E-15 it stopped with
// "EXIT OF IMPRK5".
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

constexpr int TIMES = 21; // t = 0, 0.5, ..., 10

// u' = A + u^2 v - (B + 1) u, v' = B u - u^2 v from (1.5, 3) with A = 1,
// B = 3 at the measurement times, by the classical Runge-Kutta method with
// 20000 steps per half unit of time.
std::vector<std::array<double, 2>> brusselator_values()
{
    auto f = [](const std::array<double, 2>& y) {
        const double q = y[0] * y[0] * y[1];
        return std::array<double, 2>{1 + q - 4 * y[0], 3 * y[0] - q};
    };
    std::vector<std::array<double, 2>> values;
    std::array<double, 2> y{1.5, 3};
    const int steps = 20000;
    const double h = 0.5 / steps;
    for (int i = 0; i < TIMES; ++i) {
        values.push_back(y);
        for (int s = 0; s < steps; ++s) {
            auto add = [](std::array<double, 2> a, const std::array<double, 2>& b, double c) {
                a[0] += c * b[0];
                a[1] += c * b[1];
                return a;
            };
            const auto k1 = f(y), k2 = f(add(y, k1, h / 2)), k3 = f(add(y, k2, h / 2)), k4 = f(add(y, k3, h));
            for (int j = 0; j < 2; ++j) y[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
        }
    }
    return values;
}

struct BrusselatorFit {
    int code = -1;
    int functions = -1, gradients = -1;
    std::vector<double> p;
    std::string console;
};

// v in E format with `digits` digits after the point.
std::string exponent_form(double v, int digits)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.*E", digits, v);
    return s;
}

// The fit at states of size s with the relative and absolute tolerances
// rtol and atol, weights 1/s, from A = 1.2, B = 2.6.
BrusselatorFit brusselator_fit(double s, double rtol, double atol)
{
    static const auto values = brusselator_values();
    Problem p;
    p.base = "bruss";
    p.ident = "BRUSS";
    p.node = "2";
    p.ntime = std::to_string(TIMES);
    p.nmeas = "2";
    p.nplot = "50";
    p.method = "1";
    p.opt1 = "100";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "4";
    p.ode_ints = {"0", "0", "0", "0", "0"}; // the difference Jacobian
    p.band = "2";
    p.ode_tol[0] = exponent_form(rtol, 1);
    p.ode_tol[1] = exponent_form(atol, 1); // a field of 10 columns
    p.params = {{"A", "0.1", "1.2", "10."}, {"B", "0.1", "2.6", "10."}};
    const double w = 1 / s;
    for (int i = 0; i < TIMES; ++i)
        p.rows.push_back(number(0.5 * i) + " " + number(values[i][0] * s) + " " + number(w) + " " +
                         number(values[i][1] * s) + " " + number(w));
    p.tail = {labelled("NBT", {"0"}, 5)};
    const std::string S = exponent_form(s, 6);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("bruss.fun", "*     VARIABLE\n      A, B, X, Y, T\n"
                           "*     FUNCTION DX\n      DX = A*" + S + " + X*X*Y/(" + S + "*" + S + ") - (B + 1)*X\n"
                           "*     FUNCTION DY\n      DY = B*X - X*X*Y/(" + S + "*" + S + ")\n"
                           "*     FUNCTION X0\n      X0 = 1.5*" + S + "\n"
                           "*     FUNCTION Y0\n      Y0 = 3*" + S + "\n"
                           "*     FUNCTION MX\n      MX = X\n"
                           "*     FUNCTION MY\n      MY = Y\n*     END\n");
    BrusselatorFit f;
    f.console = run_program(dir).console;
    f.p = fitted(dir, "bruss", 2);
    f.code = return_code(dir, "bruss");
    // identifier & code & norm & residual evaluations & gradient calls & time
    const std::string pfm = dir.read("bruss.pfm");
    std::vector<std::size_t> bars;
    for (std::size_t at = pfm.find('&'); at != std::string::npos; at = pfm.find('&', at + 1)) bars.push_back(at);
    if (bars.size() >= 4) {
        f.functions = std::atoi(pfm.c_str() + bars[2] + 1);
        f.gradients = std::atoi(pfm.c_str() + bars[3] + 1);
    }
    return f;
}

struct SizeCase {
    double s;
    double rtol, atol; // the tolerances at size s
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << "size " << c.s << ", tolerances " << c.rtol << " and " << c.atol;
}

class BrusselatorAtAnySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BrusselatorAtAnySize, FitsAsAtOrder1)
{
    const SizeCase& c = GetParam();
    // The same problem at order 1: its absolute tolerance in units of s.
    const BrusselatorFit unit = brusselator_fit(1, c.rtol, c.atol / c.s);
    ASSERT_EQ(unit.code, 0) << unit.console;
    ASSERT_EQ(unit.p.size(), 2u) << unit.console;
    const BrusselatorFit scaled = brusselator_fit(c.s, c.rtol, c.atol);
    EXPECT_EQ(scaled.code, 0) << scaled.console;
    ASSERT_EQ(scaled.p.size(), 2u) << scaled.console;
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(scaled.p[j], unit.p[j], 1e-6 * unit.p[j]) << "parameter " << j + 1;
    EXPECT_LE(std::abs(scaled.gradients - unit.gradients), 2) << scaled.gradients << " against " << unit.gradients;
    EXPECT_LE(std::abs(scaled.functions - unit.functions), 2) << scaled.functions << " against " << unit.functions;
    // Exact data: the rates they come from, as far as the tolerances let
    // the integration reach them.
    EXPECT_NEAR(scaled.p[0], 1.0, 1e-5);
    EXPECT_NEAR(scaled.p[1], 3.0, 3e-5);
}

INSTANTIATE_TEST_SUITE_P(Ristal, BrusselatorAtAnySize,
                         ::testing::Values(SizeCase{1e15, 1e-8, 1e7}, SizeCase{1e15, 1e-11, 1e4},
                                           SizeCase{1e20, 1e-11, 1e9}, SizeCase{1e-6, 1e-8, 1e-14},
                                           SizeCase{1e-6, 1e-11, 1e-16}, SizeCase{1e-12, 1e-8, 1e-16}));

// States of 1E-14 and 1E-15: the reader keeps an absolute tolerance of 1E-16
// or more (a hundredth and a tenth of the states), so the integrations are
// coarse and the fits end near the rates, not at them; but they end. They
// stopped with "EXIT OF IMPRK5" at the first evaluation of the fit.
TEST(BrusselatorFit, TheSmallestStatesFinishTheirFit)
{
    for (double s : {1e-14, 1e-15}) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        const BrusselatorFit f = brusselator_fit(s, 1e-8, 1e-16);
        EXPECT_EQ(f.console.find("EXIT OF IMPRK5"), std::string::npos) << f.console;
        ASSERT_EQ(f.p.size(), 2u) << f.console;
        EXPECT_NEAR(f.p[0], 1.0, 0.05);
        EXPECT_NEAR(f.p[1], 3.0, 0.15);
    }
}

} // namespace
} // namespace tarvona::test
