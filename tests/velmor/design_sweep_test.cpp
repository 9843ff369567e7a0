// Designs of VELMOR swept over their starts (0, 1E-8, order 1, 1E6), bounds
// (1, 1E3, 1E8, 1E20, 1E30, just below a start of 0), units (1E-9, 1, 1E7),
// weights (1, 1E5, 1E9), measured values (equal to the model, 0, 1), ODE
// tolerances (1E-8 relative with 1E-8, 1E-14 and 0 absolute) and methods 6
// and 7, on the heat equation u_t = D u_xx from sin(pi x) observed at
// x = 0.5, where u = exp(-pi^2 D t), with a model that cannot be evaluated
// past the bounds of its design parameter, and with a value that starts
// quadratically in it: each against the optima of its criterion found by
// brute force over its closed form in the test. Every
// run ends at an optimum (a local one counts; the row says where it must be
// the best) and says nothing, or says why it ended where it did. None ends
// off its optimum or worse than its start without a word, and none warns
// at an optimum.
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

const double PI = 3.14159265358979323846;
const double LAMBDA = PI * PI;

std::string lit(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9E", v);
    return b;
}

enum class Family {
    time_scale, // u_t = (c + X1/UX) D u_xx; u = UV exp(-pi^2 (c + X1/UX) D t); model parameter D
    shift,      // u_t = 0.1 u_xx, F = UV u exp(-K (0.5 + TS/UX)); model parameter K
    weights,    // u_t = D u_xx observed at ten times, method 7
    // The shift, its model not evaluable past the bounds of TS (0..upper).
    shift_guarded,
    // u_t = 0.1 u_xx, F1 = u (1 - (1 + K s) exp(-K s)) at s = TS/UX, which
    // starts quadratically in s, and F2 the same at s = 2; model parameter K.
    onset,
};
enum class Measured { model, zero, one };
enum class Expect { rules, optimum, local, warned };

struct Row {
    const char* name;
    Family family;
    double start = 0, lower = 0, upper = 0; // the design parameter
    double ux = 1, uv = 1, weight = 1;
    Measured measured = Measured::zero;
    const char* odee2 = "1.0E-8"; // the absolute tolerance; the relative one is odee1
    const char* odee1 = "1.0E-8";
    int method = 6, scaling = 0;
    const char* tol3 = "0.";
    Expect expect = Expect::rules;
    double c = 0.5; // time_scale: the offset of the time scale
    const char* odep1 = "4"; // the integrator (IMPRK5 needs an absolute tolerance above 0)
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

struct DesignSetup {
    Problem p;
    std::string model;
    DesignCriterion criterion;
    std::vector<double> start;
    double step = 0;
};

std::string model_of(const std::string& variables, const std::string& ut, const std::string& u0, const std::string& f)
{
    return "*     VARIABLE\n      " + variables + ", U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = " + ut +
           "\n*     FUNCTION U0\n      U0 = " + u0 + "*SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
           "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F\n      F = " + f + "\n*     END\n";
}

std::string measured(const Row& r, double f)
{
    switch (r.measured) {
    case Measured::model: return lit(f);
    case Measured::one: return "1.";
    default: return "0.";
    }
}

DesignSetup setup_of(const Row& r)
{
    DesignSetup s;
    Problem& p = s.p;
    p.method = std::to_string(r.method);
    p.dformula = "1";
    p.dscaling = std::to_string(r.scaling);
    p.opt1 = "50";
    p.tol1 = "1.0E-8";
    p.tol3 = r.tol3;
    p.output = "1";
    p.stencil = "5";
    p.approx = "3";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.ipfit = {"11"};
    p.odee1 = r.odee1;
    p.odee2 = r.odee2;
    p.odep1 = r.odep1;
    p.rows.clear();
    const double w = r.weight, uv = r.uv, ux = r.ux, c = r.c;
    switch (r.family) {
    case Family::time_scale: {
        const double D = 0.1;
        p.npar = "2";
        p.ndes = "1";
        p.params = {{"D", "0.001", lit(D), "1."}, {"X1", lit(r.lower), lit(r.start), lit(r.upper)}};
        p.ntime = "1";
        const double u = uv * std::exp(-LAMBDA * (c + r.start / ux) * D);
        p.rows = {"1. " + measured(r, u) + " " + lit(w)};
        s.model = model_of("D, X1", "(" + lit(c) + " + X1/" + lit(ux) + ")*D*UXX", lit(uv), "U");
        s.criterion.F = [=](const std::vector<double>& x) {
            const double a = LAMBDA * (c + x[0] / ux);
            return inverse_trace({{-w * uv * a * std::exp(-a * D)}});
        };
        break;
    }
    case Family::shift:
    case Family::shift_guarded: {
        p.npar = "2";
        p.ndes = "1";
        p.params = {{"K", "0.01", "0.5", "10."}, {"TS", lit(r.lower), lit(r.start), lit(r.upper)}};
        p.ntime = "3";
        for (const double t : {0.5, 1.0, 1.5}) {
            const double f = uv * std::exp(-0.1 * LAMBDA * t) * std::exp(-0.5 * (0.5 + r.start / ux));
            p.rows.push_back(lit(t) + " " + measured(r, f) + " " + lit(w));
        }
        const std::string guard = r.family == Family::shift_guarded
                                      ? " + 0*SQRT(" + lit(r.upper) + " - TS) + 0*SQRT(TS - " + lit(r.lower) + ")"
                                      : "";
        s.model = model_of("K, TS", "0.1*UXX", "1", lit(uv) + "*U*EXP(-K*(0.5 + TS/" + lit(ux) + "))" + guard);
        s.criterion.F = [=](const std::vector<double>& x) {
            const double u = 0.5 + x[0] / ux, e = std::exp(-0.5 * u);
            std::vector<std::vector<double>> J;
            for (const double t : {0.5, 1.0, 1.5}) J.push_back({-w * uv * std::exp(-0.1 * LAMBDA * t) * u * e});
            return inverse_trace(J);
        };
        break;
    }
    case Family::onset: {
        const double K = 0.5, u = std::exp(-0.1 * LAMBDA);
        p.npar = "2";
        p.ndes = "1";
        p.params = {{"K", "0.01", lit(K), "10."}, {"TS", lit(r.lower), lit(r.start), lit(r.upper)}};
        p.ntime = "1";
        p.nmea = "2";
        p.ipfit = {"11", "11"};
        p.rows = {"1. 0. " + lit(w) + " 0. " + lit(w)};
        const std::string s_ = "TS/" + lit(ux);
        s.model = "*     VARIABLE\n      K, TS, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = 0.1*UXX\n"
                  "*     FUNCTION U0\n      U0 = SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
                  "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F1\n      F1 = U*(1 - (1 + K*" + s_ +
                  ")*EXP(-K*" + s_ + "))\n*     FUNCTION F2\n      F2 = U*(1 - (1 + 2*K)*EXP(-2*K))\n*     END\n";
        s.criterion.F = [=](const std::vector<double>& x) {
            const double t = x[0] / ux;
            return inverse_trace({{w * u * K * t * t * std::exp(-K * t)}, {w * u * K * 4 * std::exp(-2 * K)}});
        };
        break;
    }
    case Family::weights: {
        p.npar = "1";
        p.ndes = "1";
        p.params = {{"D", "0.001", "0.1", "1."}};
        p.ntime = "10";
        for (int i = 1; i <= 10; ++i) {
            const double t = 0.3 * i;
            p.rows.push_back(lit(t) + " " + measured(r, uv * std::exp(-LAMBDA * 0.1 * t)) + " " + lit(w));
        }
        s.model = model_of("D", "D*UXX", lit(uv), "U");
        s.criterion.first_weight = 0;
        s.criterion.F = [=](const std::vector<double>& x) {
            std::vector<std::vector<double>> J;
            for (int i = 1; i <= 10; ++i) {
                const double t = 0.3 * i;
                J.push_back({-x[static_cast<std::size_t>(i - 1)] * w * uv * LAMBDA * t * std::exp(-LAMBDA * 0.1 * t)});
            }
            return inverse_trace(J);
        };
        for (int i = 0; i < 10; ++i) {
            s.criterion.lower.push_back(0.0001);
            s.criterion.upper.push_back(1);
            s.criterion.size.push_back(0.1);
            s.start.push_back(0.1);
        }
        break;
    }
    }
    if (r.family != Family::weights) {
        s.criterion.lower = {r.lower};
        s.criterion.upper = {r.upper};
        s.criterion.size = {ux};
        s.start = {r.start};
    }
    s.step = std::string(r.tol3) != "0." ? std::stod(r.tol3) : std::cbrt(std::stod(r.odee1));
    return s;
}

class DesignSweep : public ::testing::TestWithParam<Row> {};

TEST_P(DesignSweep, EndsAtAnOptimumOrSaysWhy)
{
    const Row& r = GetParam();
    const DesignSetup s = setup_of(r);
    TempDir dir;
    const RunResult run = run_problem(dir, s.p, s.model);
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string res = dir.read("heat.res");
    const ResultFile result = read_result(res);
    DesignSeen seen;
    seen.start = s.start;
    if (r.family == Family::weights) {
        // The result file's fifth column: the design weight of each observation.
        std::istringstream in(res);
        int npar = 0, nobs = 0;
        double v;
        in >> npar;
        for (int i = 0; i < npar; ++i) in >> v;
        in >> nobs;
        for (int n = 0; n < nobs; ++n) {
            double m, d, rel, w, dw;
            in >> m >> d >> rel >> w >> dw;
            seen.end.push_back(dw);
        }
    } else {
        ASSERT_EQ(result.params.size(), 2u);
        seen.end = {result.params[1]};
    }
    ASSERT_EQ(seen.end.size(), s.start.size()) << run.console;
    seen.console = run.console;
    seen.code = result.code;
    seen.step = s.step;
    const Verdict v = judge(s.criterion, seen);
    const std::string what = v.text() + "\n" + run.console;
    EXPECT_EQ(v.broken(), "") << what;
    switch (r.expect) {
    case Expect::optimum: EXPECT_TRUE(v.at_global && !v.warned) << what; break;
    case Expect::local: EXPECT_TRUE(!v.off && !v.warned) << what; break;
    case Expect::warned: EXPECT_TRUE(v.warned) << what; break;
    case Expect::rules: break;
    }
}

Row time_scale(const char* name, double start, double lower, double upper, Expect expect = Expect::optimum)
{
    return {name, Family::time_scale, start, lower, upper, 1, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0, "0.",
            expect};
}

Row guarded(const char* name, double start, double upper, double ux = 1)
{
    return {name, Family::shift_guarded, start, 0, upper, ux, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0, "0."};
}

Row onset(const char* name, double start, double upper, Expect expect = Expect::rules, double ux = 1)
{
    return {name, Family::onset, start, 0, upper, ux, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0, "0.", expect};
}

std::vector<Row> rows()
{
    // The time scale's optimum: pi^2 (c + X1) D = 1 at t = 1, X1 = 0.513.
    return {
        // A start of 0 with a loose upper bound: the increment came from the
        // bound (ended at 0, or failed in the integration at 1E20).
        time_scale("ZeroStartBound1", 0, 0, 1),
        time_scale("ZeroStartBound1E3", 0, 0, 1e3),
        time_scale("ZeroStartBound1E8", 0, 0, 1e8),
        time_scale("ZeroStartBound1E20", 0, 0, 1e20),
        time_scale("ZeroStartBound1E30", 0, 0, 1e30),
        time_scale("TinyStart", 1e-8, 0, 1e3),
        {"UnitsOf1E-9", Family::time_scale, 1e-9, 0, 1, 1e-9, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        {"UnitsOf1E7StartingAt1E6", Family::time_scale, 1e6, 0, 1e8, 1e7, 1, 1, Measured::model, "1.0E-8", "1.0E-8",
         6, 1, "0."},
        // A one-time design started at its optimum: no better point is no
        // failure; its step of 1E-5 with ODEE1 1E-10 is the better one.
        {"OneTimeAtItsOptimum", Family::time_scale, 1 / (0.1 * LAMBDA), 0.1, 10, 1, 1, 1, Measured::zero, "1.0E-7",
         "1.0E-7", 6, 0, "0.", Expect::optimum, 0},
        {"OneTimeStep1E-5", Family::time_scale, 0.5, 0.1, 10, 1, 1, 1, Measured::model, "1.0E-10", "1.0E-10", 6, 0,
         "1.0E-5", Expect::optimum, 0},
        {"OneTimeAbsolute1E-14", Family::time_scale, 0.5, 0.1, 10, 1, 1, 1, Measured::one, "1.0E-14", "1.0E-8", 6, 0,
         "0.", Expect::optimum, 0},
        {"OneTimeAbsolute0", Family::time_scale, 0.5, 0.1, 10, 1, 1, 1, Measured::zero, "0.", "1.0E-8", 6, 0, "0.",
         Expect::optimum, 0, "1"},
        // A bound just below a start of 0.
        {"BoundJustBelowZero", Family::shift, 0, -1e-6, 10, 1, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        {"ValuesOf1E-9WithWeights1E9", Family::shift, 1, 0, 1e3, 1, 1e-9, 1e9, Measured::model, "1.0E-14", "1.0E-8", 6,
         0, "0.", Expect::optimum},
        {"Weights1E5", Family::shift, 1, 0, 1e20, 1, 1, 1e5, Measured::one, "1.0E-8", "1.0E-8", 6, 0, "0."},
        {"Weights1E9Scaling1", Family::shift, 1, 0, 1e20, 1, 1, 1e9, Measured::zero, "1.0E-8", "1.0E-8", 6, 1, "0.",
         Expect::optimum},
        // The weights of ten times with weights 1E5 (13 times the optimum).
        {"WeightsOfMethod7Weights1E5", Family::weights, 0, 0, 0, 1, 1, 1e5, Measured::zero, "1.0E-8", "1.0E-8", 7, 0,
         "0."},
        {"WeightsOfMethod7Scaling1", Family::weights, 0, 0, 0, 1, 1, 1e5, Measured::model, "1.0E-8", "1.0E-8", 7, 1,
         "0.", Expect::local},
        // A model that cannot be evaluated past the bounds of TS: no
        // increment, trial or table of the noise reaches past them, from 0,
        // 1E-8, order 1 and 1E6, under bounds of 1, 1E3 and 1E20, at the
        // upper bound too (its forward difference stepped past it).
        guarded("GuardedFrom0Bound1", 0, 1),
        guarded("GuardedFrom0Bound1E20", 0, 1e20),
        guarded("GuardedFrom1Em8Bound1E3", 1e-8, 1e3),
        guarded("GuardedAtTheUpperBound1", 1, 1),
        guarded("GuardedAtTheUpperBound1E3", 1e3, 1e3, 1e3),
        guarded("GuardedFrom1E6Bound1E20", 1e6, 1e20, 1e6),
        // Started at its optimum (TS = 1.5 UX), with the step 1E-3 or the
        // default, in units of 1E-8, 1 and 1E6: nothing of a worse end or of
        // a failure.
        {"AtItsOptimumStep1Em3", Family::shift, 1.5, 0, 1e3, 1, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0,
         "1.0E-3", Expect::optimum},
        {"AtItsOptimumUnits1Em8", Family::shift, 1.5e-8, 0, 1e20, 1e-8, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 1,
         "1.0E-3", Expect::optimum},
        {"AtItsOptimumUnits1E6", Family::shift, 1.5e6, 0, 1e20, 1e6, 1, 1, Measured::zero, "1.0E-8", "1.0E-8", 6, 0,
         "0.", Expect::optimum},
        // A value that starts quadratically in TS: from 0 its gradient is 0
        // where the criterion falls; the design reaches TS = 4 UX or says
        // that it did not.
        onset("OnsetFrom0Bound1", 0, 1),
        onset("OnsetFrom0Bound1E3", 0, 1e3),
        onset("OnsetFrom0Bound1E20", 0, 1e20),
        onset("OnsetFrom1Em8Bound1E3", 1e-8, 1e3),
        onset("OnsetFrom1Bound1E3", 1, 1e3, Expect::optimum),
        // (From 1E6 in units of 1 the values do not change with TS at all,
        // and the design says that it found no direction.)
        onset("OnsetFrom1E6InUnitsOf1E6", 1e6, 1e20, Expect::rules, 1e6),
        onset("OnsetFrom0InUnitsOf1Em8", 0, 1e20, Expect::rules, 1e-8),
    };
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignSweep, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             std::string name = i.param.name;
                             for (char& c : name)
                                 if (c == '-') c = 'm';
                             return name;
                         });

} // namespace
} // namespace tarvona::velmor::test
