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
    const std::string failed = "\n *** WARNING: Experimental design failed, return code    99\n";
    const std::string undetermined =
        " *** WARNING: The design cannot determine model parameter   1 (K): its information matrix is singular\n";
    struct Case {
        const char* name;
        int code;
        std::vector<double> x, optimum; // the two design parameters, TS and TT
        bool flat, at_start;
        double c, F_start; // the criterion at the optimum, at the start
        int scaling, undetermined;
        std::string console;
        int returned;
    };
    const Case cases[] = {
        {"optimum", 0, {1, 2}, {1, 2}, false, false, 1, 5, 0, 0, "", 0},
        {"optimum, no improvement", 99, {1, 2}, {1, 2}, false, false, 1, 5, 0, 0, "\n" + optimal, 99},
        {"off it, code 0", 0, {1, 3}, {1, 2}, false, false, 1, 5, 0, 0, falls, 0},
        {"off it with scaling 1", 0, {1, 3}, {1, 2}, false, false, 1, 5, 1, 0, falls_scaled, 0},
        {"off it, no improvement", 99, {1, 3}, {1, 2}, false, false, 1, 5, 0, 0, falls + failed, 99},
        {"worse than its start", 0, {1, 2}, {1, 2}, false, false, 2, 1, 0, 0, worse, 0},
        {"worse, no improvement", 99, {1, 2}, {1, 2}, false, false, 2, 1, 0, 0, worse + failed, 99},
        {"flat at its start", 0, {1, 2}, {1, 2}, true, true, 1, 1, 0, 0, flat_start, 0},
        {"flat elsewhere", 0, {1, 2}, {1, 2}, true, false, 1, 1, 0, 0, flat_elsewhere, 0},
        {"flat, code 4", 4, {1, 2}, {1, 2}, true, false, 1, 1, 0, 0,
         flat_elsewhere + "\n *** WARNING: Experimental design failed, return code     4\n", 4},
        {"singular", 0, {1, 3}, {1, 2}, false, false, 1, 5, 0, 1, undetermined, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End e(c.x, c.optimum, {1, 1}, c.c);
        DesignOutcome o;
        o.code = c.code;
        o.end = e.end();
        o.F_start = c.F_start;
        o.at_start = c.at_start;
        o.flat = c.flat;
        o.scaling = c.scaling;
        o.criterion_noise = 1e-12;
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
    // Where the differences cannot tell, a code is a failure.
    End e({1, 2}, {1, 2}, {1, 1}, 1);
    DesignOutcome o;
    o.code = 99;
    o.end = e.end();
    o.end.gradient_accuracy = 0.5;
    o.F_start = 5;
    o.first_parameter = 2;
    o.names = names;
    EXPECT_EQ(said(o).console, failed);
}

TEST(EndOfDesign, ACriterionChangesUnlessItIsFlatAlongEveryDesignParameter)
{
    // A gradient of exactly 0 at a stationary point is no flat criterion:
    // moved by its size, the criterion of (x - 1)^2 + 1 changes; that of a
    // constant does not; neither does a point it cannot be evaluated at
    // count as unchanged.
    std::vector<double> x = {1}, xl = {0}, xu = {10}, gradient = {0}, sizes = {0.5};
    DesignEnd e;
    e.N = e.parameters = 1;
    e.x = x.data();
    e.xl = xl.data();
    e.xu = xu.data();
    e.gradient = gradient.data();
    e.sizes = sizes.data();
    e.F = 1;
    EXPECT_TRUE(gradient_zero(e));
    EXPECT_FALSE(criterion_unchanged(e, x.data(), 1e-12, [&](double& F) {
        F = (x[0] - 1) * (x[0] - 1) + 1;
        return true;
    }));
    EXPECT_EQ(x[0], 1) << "the variable is put back";
    EXPECT_TRUE(criterion_unchanged(e, x.data(), 1e-12, [&](double& F) {
        F = 1;
        return true;
    }));
    EXPECT_FALSE(criterion_unchanged(e, x.data(), 1e-12, [&](double&) { return false; }));
    // At its upper bound it is moved down.
    x = {10};
    EXPECT_TRUE(criterion_unchanged(e, x.data(), 1e-12, [&](double& F) {
        F = x[0] <= 10 ? 1 : 2;
        return true;
    }));
    gradient = {1e-300};
    EXPECT_FALSE(gradient_zero(e));
}

} // namespace
} // namespace tarvona
