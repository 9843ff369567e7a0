// Designs of VELMOR whose design variables stand far from 0 beside the
// scale on which the criterion changes: two temperatures in kelvin of an
// Arrhenius rate (model parameters of very different sizes, KREF = 0.5 and
// EA = 5000 K), read beside the heat equation u_t = 0.1 u_xx, which adds no
// parameter. Each is judged against the optima of its criterion found by
// brute force over its closed form: none warns at its optimum or calls a
// design failed that reached it.
#include "support.hpp"
#include "tests/support/design_judge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvona::velmor::test {
namespace {

using test_support::DesignCriterion;
using test_support::DesignSeen;
using test_support::inverse_trace;
using test_support::judge;
using test_support::Verdict;

std::string lit(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9E", v);
    return b;
}

struct Row {
    const char* name;
    double start1 = 0, start2 = 0; // TEMP1, TEMP2, both within 250..400
    double weight = 1;
    const char* measured = "0."; // the measured value of every row
    int scaling = 0;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

struct DesignSetup {
    Problem p;
    std::string model;
    DesignCriterion criterion;
    std::vector<double> start;
};

// F = u + exp(-KREF exp(-EA (1/TEMPi - 1/300))), i = 1, 2, at x = 0.5 and
// t = 1; KREF = 0.5, EA = 5000.
DesignSetup setup_of(const Row& r)
{
    DesignSetup s;
    Problem& p = s.p;
    p.method = "6";
    p.dformula = "1";
    p.dscaling = std::to_string(r.scaling);
    p.opt1 = "100";
    p.tol1 = "1.0E-8";
    p.output = "1";
    p.stencil = "5";
    p.approx = "3";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.odee1 = "1.0E-8";
    p.odee2 = "1.0E-8";
    p.odep1 = "4";
    p.band = "5";
    p.npar = "4";
    p.ndes = "2";
    p.params = {{"KREF", "0.05", "0.5", "5."},
                {"EA", "500.", "5000.", "50000."},
                {"TEMP1", "250.", lit(r.start1), "400."},
                {"TEMP2", "250.", lit(r.start2), "400."}};
    p.ntime = "1";
    p.nmea = "2";
    p.ipfit = {"11", "11"};
    const double w = r.weight;
    p.rows = {"1. " + std::string(r.measured) + " " + lit(w) + " " + r.measured + " " + lit(w)};
    s.model = "*     VARIABLE\n      KREF, EA, TEMP1, TEMP2, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = 0.1*UXX\n"
              "*     FUNCTION U0\n      U0 = SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
              "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F1\n      F1 = U + EXP(-KREF*EXP(-EA*(1/TEMP1 - 1/300.0)))\n"
              "*     FUNCTION F2\n      F2 = U + EXP(-KREF*EXP(-EA*(1/TEMP2 - 1/300.0)))\n*     END\n";
    s.criterion.F = [=](const std::vector<double>& x) {
        // y = exp(-KREF e), e = exp(-EA (1/T - 1/300)): dy/dKREF = -e y,
        // dy/dEA = KREF e y (1/T - 1/300).
        std::vector<std::vector<double>> J;
        for (const double T : x) {
            const double d = 1 / T - 1 / 300.0, e = std::exp(-5000 * d), y = std::exp(-0.5 * e);
            J.push_back({-w * e * y, w * 0.5 * e * y * d});
        }
        return inverse_trace(J) / 2;
    };
    s.criterion.lower = {250, 250};
    s.criterion.upper = {400, 400};
    s.criterion.size = {10, 10};
    s.start = {r.start1, r.start2};
    return s;
}

class DesignFarFromZero : public ::testing::TestWithParam<Row> {};

TEST_P(DesignFarFromZero, EndsAtItsOptimumSilently)
{
    const Row& r = GetParam();
    const DesignSetup s = setup_of(r);
    TempDir dir;
    const RunResult run = run_problem(dir, s.p, s.model);
    ASSERT_EQ(run.status, 0) << run.console;
    const ResultFile result = read_result(dir.read("heat.res"));
    ASSERT_EQ(result.params.size(), 4u) << run.console;
    DesignSeen seen;
    seen.start = s.start;
    seen.end = {result.params[2], result.params[3]};
    seen.console = run.console;
    seen.code = result.code;
    seen.step = std::cbrt(1e-8);
    const Verdict v = judge(s.criterion, seen);
    std::ostringstream ends;
    ends.precision(10);
    for (const double x : seen.end) ends << " " << x;
    const std::string what =
        v.text() + "\nended at" + ends.str() + ", code " + std::to_string(result.code) + "\n" + run.console;
    EXPECT_EQ(v.broken(), "") << what;
    EXPECT_TRUE(v.at_global && !v.warned) << what;
}

// Started at the optimum (329.1814116 K, 287.9940396 K), each ends within
// 3E-8 of its criterion and says "still falls along parameter 3 (TEMP1)"
// and "Experimental design failed, return code 99".
std::vector<Row> rows()
{
    return {
        {"ArrheniusAtItsOptimumScaling1", 329.1814116, 287.9940396, 1, "1.", 1},
        {"ArrheniusAtItsOptimumWeights1E4", 329.1814116, 287.9940396, 1e4, "0.", 0},
        {"ArrheniusAtItsOptimum", 329.1814116, 287.9940396, 1, "0.", 0},
        {"ArrheniusFromTheMiddle", 300, 320, 1, "0.", 0},
        {"ArrheniusFromTheMiddleScaling1", 300, 320, 1e4, "1.", 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignFarFromZero, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

} // namespace
} // namespace tarvona::velmor::test
