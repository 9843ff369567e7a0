// The end of an experimental design: the check of the criterion's fall on
// what the bounds, the equalities and the active constraints leave free,
// measured without units (silent at an optimum in any units and sizes,
// naming the variable off it, a variable at 0 at the size of its
// increment, method 7's weights in their sum 1), and what the end says:
// no direction, worse than its start, optimal to the criterion's accuracy
// although no better point was found, failed.
#include "fitting/design_end.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarvona {
namespace {

constexpr double BIG = 1e30;

// A design's end over N variables: the criterion F = c * (1 + sum of
// ((x_k - x*_k)/s_k)^2) with its exact gradient, the bounds, the sizes and
// the constraints built by the cases below.
struct End {
    std::vector<double> x, xl, xu, optimum, scale, sizes, gradient;
    std::vector<double> g, C; // constraint values and gradients (m x N, column by column)
    int m = 0, me = 0, parameters = -1;
    double c = 1, F = 0;

    End(std::vector<double> at, std::vector<double> best, std::vector<double> s, double factor)
        : x(std::move(at)), optimum(std::move(best)), scale(std::move(s)), c(factor)
    {
        const std::size_t N = x.size();
        xl.assign(N, -BIG);
        xu.assign(N, BIG);
        sizes = scale;
    }

    DesignEnd end()
    {
        const std::size_t N = x.size();
        gradient.resize(N);
        F = c;
        for (std::size_t k = 0; k < N; ++k) {
            const double u = (x[k] - optimum[k]) / scale[k];
            F += c * u * u;
            gradient[k] = 2 * c * u / scale[k];
        }
        DesignEnd e;
        e.N = static_cast<int>(N);
        e.parameters = parameters < 0 ? e.N : parameters;
        e.x = x.data();
        e.xl = xl.data();
        e.xu = xu.data();
        e.gradient = gradient.data();
        e.sizes = sizes.data();
        e.F = F;
        e.constraints = {m, me, g.data(), C.data(), std::max(m, 1)};
        e.ACC = 1e-12;
        e.gradient_accuracy = 1e-5;
        return e;
    }
};

TEST(DesignEndCheck, SilentAtTheOptimumAndNamedOffItInAnySizeAndCriterion)
{
    for (const double s : {1.0, 1e-12, 1e12, 1e20})
        for (const double c : {1.0, 1e-16, 1e16}) {
            SCOPED_TRACE(testing::Message() << "size " << s << " criterion " << c);
            End at({3 * s, -2 * s}, {3 * s, -2 * s}, {s, s}, c);
            EXPECT_EQ(design_still_falls(at.end()), 0);
            End off({3 * s, -2 * s + 0.5 * s}, {3 * s, -2 * s}, {s, s}, c);
            EXPECT_EQ(design_still_falls(off.end()), 2);
            // Off it by what the differences resolve: silent.
            End near({3 * s * (1 + 1e-7), -2 * s}, {3 * s, -2 * s}, {s, s}, c);
            EXPECT_EQ(design_still_falls(near.end()), 0);
            // The same point against its bound: it cannot go downhill.
            End held({3 * s, -1.5 * s}, {3 * s, -2 * s}, {s, s}, c);
            held.xl[1] = held.x[1];
            EXPECT_EQ(design_still_falls(held.end()), 0);
        }
}

TEST(DesignEndCheck, AVariableAtZeroHasTheSizeOfItsIncrement)
{
    // A variable at 0 on its lower bound -1, its optimum at -1 (the slope
    // 2 per unit of its increment's scale 1): measured by its magnitude, 0,
    // it could never be seen to fall.
    End e({0.0}, {-1.0}, {1.0}, 1e-8);
    e.xl = {-1};
    EXPECT_EQ(design_still_falls(e.end()), 1);
    e.sizes = {0};
    EXPECT_EQ(design_still_falls(e.end()), 0) << "a variable without a size stays";
}

TEST(DesignEndCheck, WeightsInTheirSumOfOneAreChecked)
{
    // Three weights summing to 1 (the equality of method 7), each of the
    // size of its value. Equal slopes along all of them do not count: the
    // sum keeps them; different ones do, in any size of the criterion.
    for (const double c : {1.0, 1e-16}) {
        SCOPED_TRACE(c);
        End e({1.0 / 3, 1.0 / 3, 1.0 / 3}, {0, 0, 0}, {1, 1, 1}, c);
        e.sizes = e.x;
        e.m = e.me = 1;
        e.g = {0};
        e.C = {1, 1, 1};
        e.xl.assign(3, 0.001 / 3);
        e.xu.assign(3, 1);
        e.parameters = 0;
        EXPECT_EQ(design_still_falls(e.end()), 0) << "equal slopes";
        // The optimum of the second weight at 1: the criterion falls as the
        // others give their share to it, most along the second.
        e.optimum = {0, 1, 0};
        EXPECT_EQ(design_still_falls(e.end()), 2);
        // At their lower bounds the others cannot give any more.
        e.x = {0.001 / 3, 1 - 0.002 / 3, 0.001 / 3};
        e.sizes = e.x;
        e.optimum = {-1, 2, -1};
        EXPECT_EQ(design_still_falls(e.end()), 0);
    }
}

TEST(DesignEndCheck, AnActiveInequalityHoldsAndNoisyGradientsSayNothing)
{
    // x1 + x2 <= 1 as 1 - x1 - x2 >= 0, active at (0.5, 0.5), the optimum
    // at (2, 2): nothing falls along the constraint. Without it, x1 and x2
    // still fall.
    End e({0.5, 0.5}, {2, 2}, {1, 1}, 1);
    e.m = 1;
    e.g = {0};
    e.C = {-1, -1};
    EXPECT_EQ(design_still_falls(e.end()), 0);
    e.g = {1};
    EXPECT_NE(design_still_falls(e.end()), 0);
    // Along the constraint it falls where the optimum lies to one side.
    e.g = {0};
    e.optimum = {2, -1};
    EXPECT_EQ(design_still_falls(e.end()), 1);
    // Gradients that are noise cannot tell.
    DesignEnd noisy = e.end();
    noisy.gradient_accuracy = 0.5;
    EXPECT_EQ(design_still_falls(noisy), -1);
}

TEST(DesignEndCheck, MixedDifferenceAccuracyIsTruncationPlusRounding)
{
    EXPECT_DOUBLE_EQ(mixed_difference_accuracy(1e-12, 1e-4), 1e-4 + 1e-4);
    EXPECT_EQ(mixed_difference_accuracy(1e-12, 0), 1);
}

// The console and history of end_of_design for the outcome o.
struct Said {
    int code = 0;
    std::string console, history;
};

Said said(const DesignOutcome& o)
{
    const test_support::WorkingDir dir;
    ::testing::internal::CaptureStdout();
    Said s;
    s.code = end_of_design(o);
    flush_unit(console_unit);
    std::fflush(stdout);
    s.console = ::testing::internal::GetCapturedStdout();
    close_unit(40);
    s.history = dir.exists("fort.40") ? test_support::read_file(dir.file("fort.40")) : "";
    return s;
}

TEST(EndOfDesign, WhatTheEndSays)
{
    const std::string names[3] = {"K     ", "TS    ", "TT    "};
    const std::string flat_start =
        " *** WARNING: The design found no direction from its start: its criterion does not change\n"
        "                with the design parameters there (start them elsewhere, or check that the model uses "
        "them)\n";
    const std::string flat_elsewhere =
        " *** WARNING: The design ended where its criterion does not change with the design parameters\n"
        "                (the model does not use them there: start them elsewhere, or check the model)\n";
    const std::string falls =
        " *** WARNING: The design ended where its criterion still falls along parameter   3 (TT)\n"
        "                (the optimality test is absolute: criterion scaling 1, or design parameters of order 1)\n";
    const std::string falls_scaled =
        " *** WARNING: The design ended where its criterion still falls along parameter   3 (TT)\n"
        "                (the optimality test is absolute: start again from this point, or take design parameters "
        "of order 1)\n";
    const std::string worse =
        " *** WARNING: The design ended worse than its start: criterion 0.20000000E+01 against 0.10000000E+01\n"
        "                (the search went astray: start from the better point, or take criterion scaling 1)\n";
    const std::string optimal =
        " *** The design found no better point (return code    99): its end is optimal to the accuracy of its "
        "criterion\n";
    const std::string iteration_limit =
        " *** The design reached its iteration limit (return code     1): its end is optimal to the accuracy of its "
        "criterion\n";
    const std::string no_better_4 =
        " *** The design found no better point (return code     4): its end is optimal to the accuracy of its "
        "criterion\n";
    const std::string stopped_3 =
        " *** The design stopped (return code     3): its end is optimal to the accuracy of its criterion\n";
    const std::string stationary =
        " *** WARNING: The design ended off its optimum along parameter   2 (TS), where its gradient shows no fall\n"
        "                (its criterion falls to 0.50000000E+00 with TS at 0.20000000E+01: start the design from "
        "there)\n";
    const std::string failed = "\n *** WARNING: Experimental design failed, return code    99\n";
    const std::string undetermined =
        " *** WARNING: The design cannot determine model parameter   1 (K): its information matrix is singular\n";
    // The criterion that moves of the design parameters find: the End's
    // own, a constant one, or one that falls as the fourth power of TS
    // where its gradient is 0.
    enum Along { same, flat, quartic };
    struct Case {
        const char* name;
        int code;
        std::vector<double> x, optimum; // the two design parameters, TS and TT
        Along along;
        bool at_start;
        double c, F_start; // the criterion at the optimum, at the start
        int scaling, undetermined;
        std::string console;
        int returned;
        double accuracy = 0; // of the criterion at the start and the end
    };
    const Case cases[] = {
        {"optimum", 0, {1, 2}, {1, 2}, same, false, 1, 5, 0, 0, "", 0},
        {"optimum, no improvement", 99, {1, 2}, {1, 2}, same, false, 1, 5, 0, 0, "\n" + optimal, 99},
        {"optimum, iteration limit", 1, {1, 2}, {1, 2}, same, false, 1, 5, 0, 0, "\n" + iteration_limit, 1},
        {"optimum, line search", 4, {1, 2}, {1, 2}, same, false, 1, 5, 0, 0, "\n" + no_better_4, 4},
        {"optimum, other code", 3, {1, 2}, {1, 2}, same, false, 1, 5, 0, 0, "\n" + stopped_3, 3},
        {"off it, code 0", 0, {1, 3}, {1, 2}, same, false, 1, 5, 0, 0, falls, 0},
        {"off it with scaling 1", 0, {1, 3}, {1, 2}, same, false, 1, 5, 1, 0, falls_scaled, 0},
        {"off it, no improvement", 99, {1, 3}, {1, 2}, same, false, 1, 5, 0, 0, falls + failed, 99},
        {"worse than its start", 0, {1, 2}, {1, 2}, same, false, 2, 1, 0, 0, worse, 0},
        {"worse, no improvement", 99, {1, 2}, {1, 2}, same, false, 2, 1, 0, 0, worse + failed, 99},
        // Above its start by less than the criterion resolves.
        {"within its accuracy of its start", 1, {1, 2}, {1, 2}, same, false, 1 + 1e-7, 1, 0, 0,
         "\n" + iteration_limit, 1, 1e-3},
        {"flat at its start", 0, {1, 2}, {1, 2}, flat, true, 1, 1, 0, 0, flat_start, 0},
        {"flat elsewhere", 0, {1, 2}, {1, 2}, flat, false, 1, 1, 0, 0, flat_elsewhere, 0},
        {"flat, code 4", 4, {1, 2}, {1, 2}, flat, false, 1, 1, 0, 0,
         flat_elsewhere + "\n *** WARNING: Experimental design failed, return code     4\n", 4},
        // A gradient of 0 where moves of TS lower the criterion.
        {"stationary, no optimum", 0, {1, 2}, {1, 2}, quartic, false, 1, 5, 0, 0, stationary, 0},
        {"stationary, no improvement", 99, {1, 2}, {1, 2}, quartic, false, 1, 5, 0, 0, stationary + failed, 99},
        {"singular", 0, {1, 3}, {1, 2}, same, false, 1, 5, 0, 1, undetermined, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End e(c.x, c.optimum, {1, 1}, c.c);
        DesignOutcome o;
        o.code = c.code;
        o.end = e.end();
        o.F_start = c.F_start;
        o.at_start = c.at_start;
        o.scaling = c.scaling;
        o.criterion_noise = 1e-12;
        o.accuracy_start = o.accuracy_end = c.accuracy;
        std::vector<double> x = c.x;
        o.variables = x.data();
        o.criterion = [&](double& F) {
            const double u = x[0] - c.optimum[0], w = x[1] - c.optimum[1];
            F = c.along == flat ? c.c : c.along == quartic ? c.c * (1 + w * w - 0.5 * u * u * u * u)
                                                           : c.c * (1 + u * u + w * w);
            return true;
        };
        o.undetermined = c.undetermined;
        o.undetermined_name = names[0];
        o.first_parameter = 2;
        o.names = names;
        const Said s = said(o);
        EXPECT_EQ(s.code, c.returned);
        EXPECT_EQ(s.console, c.console);
        // The history has every line but the failure's, which is the
        // console's alone, as after a fit.
        std::string history = c.console;
        for (const std::string& only : {std::string("\n *** WARNING: Experimental design failed, return code    99\n"),
                                        std::string("\n *** WARNING: Experimental design failed, return code     4\n")})
            if (const auto at = history.find(only); at != std::string::npos) history.erase(at, only.size());
        if (history.rfind('\n', 0) == 0) history.erase(0, 1);
        EXPECT_EQ(s.history, history);
    }
    // Where the differences cannot tell, the end says so, and a code is a
    // failure: a step below what the accuracy of the values leaves
    // meaningful names both, the default step the tolerances.
    End e({1, 2}, {1, 2}, {1, 1}, 1);
    DesignOutcome o;
    o.code = 99;
    o.end = e.end();
    o.end.gradient_accuracy = 0.5;
    o.F_start = 5;
    o.first_parameter = 2;
    o.names = names;
    o.step = 1e-9;
    o.value_accuracy = 2e-9;
    const std::string inaccurate =
        " *** WARNING: The design's differences are too inaccurate to tell whether it ended at its optimum\n";
    EXPECT_EQ(said(o).console, inaccurate +
                                   "                (design step 0.100E-08 for model values accurate to 0.200E-08: "
                                   "a third optimisation tolerance of 0, or at least 0.447E-03)\n" +
                                   failed);
    o.code = 0;
    o.step = std::cbrt(2e-9);
    EXPECT_EQ(said(o).console, inaccurate + "                (model values accurate to 0.200E-08: tighter "
                                            "tolerances, or measurements that tell the model parameters apart "
                                            "better)\n");
    // So does a criterion that its own differences resolve to less than a
    // tenth; a given step above the default is named.
    o.end = e.end();
    o.accuracy_end = 0.2;
    EXPECT_EQ(said(o).console, inaccurate + "                (model values accurate to 0.200E-08: tighter "
                                            "tolerances, or measurements that tell the model parameters apart "
                                            "better)\n");
    o.step = 5;
    EXPECT_EQ(said(o).console, inaccurate + "                (design step 0.500E+01 for model values accurate to "
                                            "0.200E-08: a third optimisation tolerance of 0, or a smaller one)\n");
}

// A design parameter at 329 (a temperature in kelvin) on a criterion that
// changes over 10 of it, its gradient by forward differences of the
// increment h = s * 329: F'(x) + F'' h / 2 exactly for the quadratic
// criterion, and with h halved F'(x) + F'' h / 4. At the optimum the slope
// is truncation alone, off it a fall.
TEST(EndOfDesign, AFallWithinTheTruncationOfTheGradientIsNoFall)
{
    const std::string names[2] = {"K     ", "TEMP  "};
    const double s = std::cbrt(7.3e-17), x0 = 329, a = 10, h = s * x0;
    struct Case {
        const char* name;
        double x;          // the design parameter at the end
        bool half_known;   // the slope with the increments halved can be evaluated
        int code;          // the solver's
        bool still_falls;  // the console names the fall
    };
    const Case cases[] = {
        {"at the optimum", x0, true, 0, false},
        {"at the optimum, no better point", x0, true, 99, false},
        {"at the optimum, the halved slope unknown", x0, false, 0, true},
        {"off it by a tenth of its scale", x0 + 1, true, 0, true},
        {"off it below", x0 - 1, true, 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End e({c.x}, {x0}, {a}, 1);
        e.sizes = {x0};
        DesignOutcome o;
        o.code = c.code;
        o.end = e.end();
        const double F2 = 2 / (a * a);
        e.gradient[0] += F2 * h / 2;
        o.end.gradient_accuracy = s;
        o.F_start = 2;
        o.first_parameter = 2;
        o.names = names;
        o.criterion_noise = 1e-12;
        int asked = 0;
        o.half_step_slopes = [&](double* g) {
            ++asked;
            g[0] = 2 * (c.x - x0) / (a * a) + F2 * h / 4;
            return c.half_known;
        };
        std::vector<double> x = {c.x};
        o.variables = x.data();
        o.criterion = [&](double& F) {
            const double u = (x[0] - x0) / a;
            F = 1 + u * u;
            return true;
        };
        // Without its second look the truncation is a fall.
        EXPECT_EQ(design_still_falls(o.end), 1);
        const Said said_end = said(o);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(said_end.code, c.code);
        EXPECT_EQ(said_end.console.find("still falls") != std::string::npos, c.still_falls) << said_end.console;
        EXPECT_EQ(said_end.console.find("failed") != std::string::npos, c.still_falls && c.code > 0)
            << said_end.console;
    }
    // The slope beyond its truncation keeps its sign; a halved slope that is
    // no number leaves it as it is.
    End e({x0 + 1}, {x0}, {a}, 1);
    const DesignEnd end = e.end();
    std::vector<double> shown;
    const double half[] = {end.gradient[0] * 0.75};
    EXPECT_NEAR(beyond_truncation(end, half, shown).gradient[0], 0.5 * end.gradient[0], 1e-15);
    const double nan[] = {std::nan("")};
    EXPECT_EQ(beyond_truncation(end, nan, shown).gradient[0], end.gradient[0]);
}

TEST(EndOfDesign, TheCriterionsAccuracyIsMeasuredByHalvingTheIncrements)
{
    EXPECT_NEAR(measured_criterion_accuracy(2, 2 + 1e-4), 1e-4, 1e-15);
    EXPECT_EQ(measured_criterion_accuracy(2, 2), 0);
    EXPECT_EQ(measured_criterion_accuracy(0, 1), 0);
    EXPECT_EQ(measured_criterion_accuracy(2, std::nan("")), 0);
}

TEST(EndOfDesign, MovesOfTheDesignParametersShowWhatAGradientOfNothingHides)
{
    // One design parameter at x = 1 within 0..10, its gradient 0, size 0.5:
    // moved by 1E-3 to 1 of its size up and down, a criterion that changes
    // is no flat one, a constant one is; a point it cannot be evaluated at
    // does not count as unchanged; at its upper bound it is moved down
    // only. A stationary point that is no optimum (the criterion falls as
    // the fourth power of the move, or rises one way and falls the other)
    // is found, with the least criterion along the fall; a local optimum
    // with a deeper one farther off is an optimum (the smallest move that
    // changes the criterion decides).
    std::vector<double> x = {1}, xl = {0}, xu = {10}, gradient = {0}, sizes = {0.5};
    DesignEnd e;
    e.N = e.parameters = 1;
    e.x = x.data();
    e.xl = xl.data();
    e.xu = xu.data();
    e.gradient = gradient.data();
    e.sizes = sizes.data();
    e.F = 1;
    e.ACC = 1e-12;
    e.gradient_accuracy = 1e-5;
    EXPECT_TRUE(gradient_zero(e));
    const double accuracy = 1e-6, noise = 1e-12;
    std::vector<double> seen;
    auto probe = [&](const std::function<double(double)>& F) {
        seen.clear();
        return probe_design_parameters(e, x.data(), accuracy, noise, [&](double& value) {
            seen.push_back(x[0]);
            value = F(x[0]);
            return std::isfinite(value);
        });
    };
    struct Case {
        const char* name;
        std::function<double(double)> F;
        bool unchanged;
        int falls;
        double least, at;
    };
    const Case cases[] = {
        {"an optimum", [](double y) { return (y - 1) * (y - 1) + 1; }, false, 0, 0, 0},
        {"constant", [](double) { return 1.0; }, true, 0, 0, 0},
        {"not evaluable", [](double) { return std::nan(""); }, false, 0, 0, 0},
        {"falls as the fourth power", [](double y) { return 1 - std::pow(y - 1, 4); }, false, 1, 1 - 0.0625, 1.5},
        {"falls one way", [](double y) { return y < 1 ? 1 + (1 - y) * (1 - y) : 1 - 2 * std::pow(y - 1, 3); }, false,
         1, 1 - 0.25, 1.5},
        {"a deeper optimum farther off", [](double y) { return std::fabs(y - 1.4) < 0.05 ? 0.5 : 1 + (y - 1) * (y - 1); },
         false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probes p = probe(c.F);
        EXPECT_EQ(p.probed, 1);
        EXPECT_EQ(p.unchanged, c.unchanged);
        EXPECT_EQ(p.falls, c.falls);
        if (c.falls > 0) {
            EXPECT_DOUBLE_EQ(p.F, c.least);
            EXPECT_DOUBLE_EQ(p.at, c.at);
        }
        EXPECT_EQ(x[0], 1) << "the variable is put back";
        for (const double y : seen) EXPECT_TRUE(y >= 0 && y <= 10) << y;
    }
    // At its upper bound it is moved down only.
    x = {10};
    const Probes down = probe([](double y) { return y <= 10 ? 1.0 : 2.0; });
    EXPECT_TRUE(down.unchanged);
    for (const double y : seen) EXPECT_LE(y, 10);
    // A gradient that shows a fall the differences resolve is not probed;
    // one within their accuracy, or one that the room to a bound leaves
    // nothing to show, is.
    x = {1};
    gradient = {-0.1};
    EXPECT_EQ(probe([](double) { return 1.0; }).probed, 0);
    gradient = {-1e-6};
    EXPECT_EQ(probe([](double) { return 1.0; }).probed, 1);
    x = {9.99999};
    gradient = {-0.1};
    EXPECT_EQ(probe([](double) { return 1.0; }).probed, 1);
    gradient = {1e-300};
    EXPECT_FALSE(gradient_zero(e));
    // Without room at all (its bounds coincide) nothing is moved.
    xl = xu = x;
    EXPECT_EQ(probe([](double) { return 1.0; }).probed, 0);
}

} // namespace
} // namespace tarvona
