// What both experimental designs share: the criterion's scalings, the
// measured noise of the model values, the difference increments tried out
// on them and the smallest sensible design step, the pseudo-inverse of the
// information matrix with its rank and the model parameter a singular one
// cannot determine, the guard that gives such a trial point up, and the
// warnings of a design's start.
#include "fitting/design_steps.hpp"
#include "fitting/estimation_steps.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvona {
namespace {

TEST(InformationPseudoInverse, TraceRankAndTheParameterTheNullSpaceFavours)
{
    // J'J and the trace of its pseudo-inverse by hand: diag(4, 16) gives
    // 1/4 + 1/16; a zero second column leaves diag(3, 0), whose
    // pseudo-inverse has trace 1/3 and whose null space is parameter 2's;
    // a second column twice the first, c = (1, 2, 3), gives 14 v v' with
    // v = (1, 2), whose pseudo-inverse v v'/(14 |v|^4) has trace 1/70 and
    // whose null space (2, -1) is mostly parameter 1's. Columns of lengths
    // 1 and 1E8, J = (1, 1E8; 1, 2E8), are independent: the inverse of J'J
    // is that of J times its transpose, trace (4E16 + 1E16 + 2)/1E16 = 5,
    // though the matrix as it stands has the condition 2.5E17.
    struct Case {
        const char* name;
        int L;
        std::vector<double> J; // column by column
        double T;
        int rank, undetermined;
    };
    const Case cases[] = {
        {"regular", 2, {2, 0, 0, 4}, 1.0 / 4 + 1.0 / 16, 2, 0},
        {"zero column", 3, {1, 1, 1, 0, 0, 0}, 1.0 / 3, 1, 2},
        {"collinear", 3, {1, 2, 3, 2, 4, 6}, 1.0 / 70, 1, 1},
        {"other units", 2, {1, 1, 1e8, 2e8}, 5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 2;
        std::vector<double> A(n * n), B(n * n), S(n), work(5 * n * n);
        InformationInverse inverse;
        int code = 0;
        ASSERT_TRUE(information_pseudo_inverse(c.J.data(), c.L, n, A.data(), B.data(), S.data(), work.data(), true,
                                               inverse, code));
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(inverse.T, c.T, 1e-14 * c.T);
        EXPECT_EQ(inverse.rank, c.rank);
        EXPECT_EQ(inverse.undetermined, c.undetermined);
    }
}

TEST(DesignCriterionScalings, KeepTheDigitsOfASmallTrace)
{
    // sqrt(T + 1) - 1 and ln(T + 1) against their series where T is small
    // (T/2 - T^2/8, T - T^2/2) and their closed forms where it is not.
    struct Case {
        double T, root, log;
    };
    const Case cases[] = {{1e-18, 5e-19, 1e-18},
                          {1e-12, 5e-13 - 1.25e-25, 1e-12 - 5e-25},
                          {1, std::sqrt(2.0) - 1, std::log(2.0)},
                          {1e12, 999999.0 + 5e-7, std::log(1e12 + 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.T);
        EXPECT_NEAR(scaled_criterion(c.T, 2, 3, 7), c.root, 1e-15 * c.root);
        EXPECT_NEAR(scaled_criterion(c.T, 3, 3, 7), c.log, 1e-15 * c.log);
        EXPECT_EQ(scaled_criterion(c.T, 0, 4, 7), c.T / 4);
        EXPECT_EQ(scaled_criterion(c.T, 1, 4, 7), 7 * c.T);
    }
    // Scaling 1 takes any trace above 0 as its unit; 0, or one whose
    // reciprocal overflows, gives 1.
    EXPECT_DOUBLE_EQ(criterion_scale(1e-18), 1e18);
    EXPECT_EQ(criterion_scale(-4), 0.25);
    EXPECT_EQ(criterion_scale(0), 1);
    EXPECT_EQ(criterion_scale(1e-320), 1);
}

// Values of a design over the variables X = (x1, x2): the smooth values
// s(x) at three points, each with a relative noise of the size `noise` (a
// sine of a phase that jumps between the points the noise is measured at),
// and not evaluable where x1 > `wall`.
DesignValues noisy_values(double noise, double wall = 1e300)
{
    return [=](double* X, double* v) {
        if (X[0] > wall) abandon_evaluation("beyond the wall");
        for (int i = 0; i < 3; ++i) {
            const double smooth = std::exp(-X[0] * (i + 1)) * (1 + X[1] * X[1]);
            v[i] = smooth * (1 + noise * std::sin(1e13 * (X[0] + 3 * X[1]) * (i + 1)));
        }
    };
}

TEST(DesignNoise, TheNoiseOfTheValuesIsMeasuredAlongTheVariables)
{
    // A relative noise a gives values whose spread is a/sqrt(2) of each:
    // the estimate from nine points is within a factor 2 of it, and smooth
    // values give the floor.
    const double floor = 1e-16;
    for (const double a : {1e-12, 1e-9, 1e-6}) {
        SCOPED_TRACE(a);
        double X[2] = {0.7, 0.3}, v0[3];
        const DesignValues values = noisy_values(a);
        values(X, v0);
        const double t = measured_value_noise(values, X, 0, 1, 1e-3, v0, 3, floor);
        EXPECT_TRUE(t > a / std::sqrt(2.0) / 2 && t < a / std::sqrt(2.0) * 2) << t;
        EXPECT_EQ(X[0], 0.7) << "the variables are put back";
        EXPECT_EQ(X[1], 0.3);
    }
    double X[2] = {0.7, 0.3}, v0[3];
    noisy_values(0)(X, v0);
    const double smooth = measured_value_noise(noisy_values(0), X, 0, 1, 1e-3, v0, 3, floor);
    EXPECT_TRUE(smooth >= floor && smooth < 1e-15) << smooth;
    // Variables at their bounds: the table lies on the side with room, and
    // measures the same noise.
    for (const double a : {1e-12, 1e-9}) {
        SCOPED_TRACE(a);
        double Y[2] = {0.7, 0.3}, lo[2] = {0, 0.3}, hi[2] = {0.7, 1}, w0[3];
        std::vector<double> seen;
        const DesignValues noisy = noisy_values(a);
        const DesignValues values = [&](double* x, double* v) {
            seen.push_back(x[0]);
            seen.push_back(x[1]);
            if (x[0] > hi[0] || x[1] < lo[1]) abandon_evaluation("beyond a bound");
            noisy(x, v);
        };
        noisy(Y, w0);
        const double t = measured_value_noise(values, Y, 0, 1, 1e-3, w0, 3, floor, lo, hi);
        EXPECT_TRUE(t > a / std::sqrt(2.0) / 2 && t < a / std::sqrt(2.0) * 2) << t;
        for (std::size_t i = 0; i < seen.size(); i += 2)
            EXPECT_TRUE(seen[i] <= hi[0] && seen[i + 1] >= lo[1]) << seen[i] << " " << seen[i + 1];
        EXPECT_EQ(Y[0], 0.7);
        EXPECT_EQ(Y[1], 0.3);
    }
    // Where a point of the direction cannot be evaluated, nothing is measured.
    EXPECT_LT(measured_value_noise(noisy_values(0, 0.7), X, 0, 1, 1e-3, v0, 3, floor), 0);
    EXPECT_EQ(X[0], 0.7);
    // Nor along variables that are all 0.
    double Z[2] = {0, 0};
    noisy_values(0)(Z, v0);
    EXPECT_LT(measured_value_noise(noisy_values(0), Z, 0, 1, 1e-3, v0, 3, floor), 0);
}

TEST(DesignIncrements, AnIncrementIsTriedOutOnTheValues)
{
    // The values exp(-x/L) at x = 0: the change over an increment h is
    // about h/L of them. The increment found makes a change within the
    // window, whatever the scale L, wherever the first trial (the step
    // times 1) lies.
    const double step = std::cbrt(7.3e-17), noise = 7.3e-17;
    const IncrementWindow window = increment_window(step, noise);
    ASSERT_TRUE(window.usable());
    EXPECT_DOUBLE_EQ(window.lower, 40 * noise / step);
    EXPECT_DOUBLE_EQ(window.upper, std::sqrt(step));
    EXPECT_DOUBLE_EQ(window.target, step);
    auto change = [](const DesignValues& values, double h) {
        double X[1] = {0}, v0[1], v[1];
        values(X, v0);
        X[0] = h;
        values(X, v);
        return relative_change(v, v0, 1);
    };
    for (const double L : {1e-9, 1e-3, 1.0, 1e7, 1e20}) {
        SCOPED_TRACE(L);
        double X[1] = {0}, v0[1], v[1];
        const DesignValues values = [L](double* x, double* out) { out[0] = std::exp(-x[0] / L); };
        values(X, v0);
        DesignIncrements increments;
        increments.step = step;
        increments.window = window;
        increments.start(values, X, 1, v0, 1, v);
        const double h = increments.at(0, 0);
        EXPECT_TRUE(within(window, change(values, h))) << h << " changes by " << change(values, h);
        EXPECT_EQ(X[0], 0);
    }
    // A variable of its own scale keeps the increment of its size, bit for
    // bit: floor a tenth of it, factor 1.
    double X[1] = {2}, v0[1], v[1];
    const DesignValues decay = [](double* x, double* out) { out[0] = std::exp(-x[0] / 2); };
    decay(X, v0);
    DesignIncrements increments;
    increments.step = step;
    increments.window = window;
    increments.start(decay, X, 1, v0, 1, v);
    EXPECT_EQ(increments.floors[0], 0.2);
    EXPECT_EQ(increments.factors[0], 1);
    EXPECT_EQ(increments.at(0, 2), 2 * step);
    // A variable that the values do not use keeps its trial increment.
    const DesignValues constant = [](double*, double* out) { out[0] = 1; };
    EXPECT_EQ(fitted_increment(constant, X, 0, 1e-6, v0, 1, window, v), 1e-6);
    // A trial beyond where the values can be evaluated is made smaller.
    X[0] = 0;
    const DesignValues walled = [](double* x, double* out) {
        if (x[0] > 1e-3) abandon_evaluation("beyond the wall");
        out[0] = std::exp(-x[0] / 1e-6);
    };
    walled(X, v0);
    const double h = fitted_increment(walled, X, 0, 1, v0, 1, window, v);
    EXPECT_TRUE(h <= 1e-3 && within(window, change(walled, h))) << h;
    // Noise that leaves no room between the bounds of the window leaves the
    // increment as it is.
    EXPECT_FALSE(increment_window(1e-5, 1e-6).usable());
    EXPECT_EQ(fitted_increment(walled, X, 0, 1, v0, 1, increment_window(1e-5, 1e-6), v), 1);
}

TEST(DesignIncrements, AnIncrementStaysWithinTheBoundsOfItsVariable)
{
    // Forward where there is room, backward at an upper bound, toward the
    // larger room where both are short, forward for a held parameter (its
    // bounds coincide and say nothing of its model), at every scale.
    struct Case {
        double h, x, lo, hi, placed;
    };
    const double B = 1e20;
    const Case cases[] = {
        {0.1, 1, 0, 10, 0.1},          {0.1, 10, 0, 10, -0.1},        {0.1, 0, 0, 10, 0.1},
        {0.1, 0, -1e-6, 10, 0.1},      {1, 0.5, 0, 1.2, 0.7},         {1, 0.8, 0, 1, -0.8},
        {0.1, 3, 3, 3, 0.1},           {1e17, B, 0, B, -1e17},        {5, 900, 0, 900, -5},
        {1e-12, 1e-8, 0, 1e-8, -1e-12}, {1e12, 1e6, 0, 1e20, 1e12},   {1e-9, 0, -B, 1e-12, -1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " at " << c.x << " in " << c.lo << ".." << c.hi);
        const double h = bounded_increment(c.h, c.x, c.lo, c.hi);
        EXPECT_NEAR(h, c.placed, 1e-15 * std::fabs(c.placed));
        if (c.lo < c.hi) {
            EXPECT_TRUE(c.x + h >= c.lo && c.x + h <= c.hi) << h;
        }
    }
}

// Values of one variable x that start as its power p at 0, on the scale L:
// (1, (x/L)^p); the points they were evaluated at, and none past `wall`.
struct Power {
    double p, L, wall = HUGE_VAL;
    std::vector<double> at;
    DesignValues values()
    {
        return [this](double* x, double* v) {
            at.push_back(x[0]);
            if (std::fabs(x[0]) > wall) abandon_evaluation("beyond the wall");
            v[0] = 1;
            v[1] = std::pow(std::fabs(x[0]) / L, p);
        };
    }
};

TEST(DesignIncrements, TheOrderOfTheChangeGuidesTheTrials)
{
    // A value that starts linearly, quadratically or as the fourth power
    // from 0 on scales from 1E-9 to 1E9: the increment found changes the
    // values within the window, in a few trials, with the order of the
    // change that the last two trials show.
    const double step = std::cbrt(7.3e-17);
    const IncrementWindow window = increment_window(step, 7.3e-17);
    for (const double p : {1.0, 2.0, 4.0})
        for (const double L : {1e-9, 1.0, 1e9}) {
            SCOPED_TRACE(testing::Message() << "order " << p << " scale " << L);
            Power power{p, L, HUGE_VAL, {}};
            double X[1] = {0}, v0[2] = {1, 0}, v[2];
            const double h = fitted_increment(power.values(), X, 0, step, v0, 2, window, v);
            const double change = std::pow(h / L, p);
            EXPECT_TRUE(within(window, change)) << h << " changes by " << change;
            EXPECT_LE(power.at.size(), 4u);
            EXPECT_EQ(X[0], 0);
        }
}

TEST(DesignIncrements, NoTrialAndNoIncrementReachesPastABound)
{
    // A time within 0..900 (no bound, 1E20, too) from 0, 1E-8, 1, 300 and
    // 900, whose value starts quadratically on the scale 100: every trial
    // lies within the bounds, and the increments after the start, at every
    // point the variable may move to, are within them and never larger than
    // the step times the larger of the point and the size found at the
    // start (a size found far above a tiny start is its floor, not a factor
    // that grows with the time).
    const double step = 1e-3;
    const IncrementWindow window = increment_window(step, 1e-15);
    for (const double upper : {900.0, 1e20})
        for (const double start : {0.0, 1e-8, 1.0, 300.0, 900.0}) {
            SCOPED_TRACE(testing::Message() << "from " << start << " within 0.." << upper);
            Power power{2, 100, upper, {}};
            double X[1] = {start}, lo[1] = {0}, hi[1] = {upper}, v0[2], v[2];
            power.values()(X, v0);
            DesignIncrements increments;
            increments.step = step;
            increments.window = window;
            increments.lower = lo;
            increments.upper = hi;
            increments.start(power.values(), X, 1, v0, 2, v);
            for (const double x : power.at) EXPECT_TRUE(x >= 0 && x <= upper) << x;
            const double found = increments.size(0, start);
            for (const double x : {0.0, 1e-8, 1.0, 300.0, 900.0}) {
                if (x > upper) continue;
                const double h = increments.at(0, x);
                EXPECT_TRUE(x + h >= 0 && x + h <= upper) << h << " at " << x;
                EXPECT_LE(std::fabs(h), step * std::max(x, found) * (1 + 1e-15)) << " at " << x;
            }
            // Tried again where the variable moved, the increment stays
            // within the bounds too.
            for (const double x : {0.0, 900.0}) {
                if (x > upper) continue;
                X[0] = x;
                power.values()(X, v0);
                double h = increments.at(0, x);
                X[0] = x + h;
                power.values()(X, v);
                X[0] = x;
                power.at.clear();
                double scratch[2];
                increments.refit(power.values(), X, 0, h, v, v0, 2, 10, scratch);
                for (const double y : power.at) EXPECT_TRUE(y >= 0 && y <= upper) << y;
                EXPECT_TRUE(x + h >= 0 && x + h <= upper) << h << " at " << x;
            }
        }
}

TEST(DesignIncrements, AStepTooSmallForTheAccuracyOfTheValuesIsWarnedAbout)
{
    // Ten times the square root of the accuracy, or its cube root (the
    // default step) where that is smaller.
    EXPECT_DOUBLE_EQ(smallest_design_step(1e-10), 1e-4);
    EXPECT_DOUBLE_EQ(smallest_design_step(1e-4), std::cbrt(1e-4));
    struct Case {
        double step, tolerance, accuracy;
        bool warned;
    };
    const Case cases[] = {
        {1e-5, 1e-5, 1e-10, true},              // integration tolerances 1E-10
        {1e-3, 1e-3, 1e-10, false},
        {1e-4, 1e-4, 1e-10, false},
        {1e-5, 1e-5, 2.2e-16, false},           // an explicit model
        {std::cbrt(1e-2), 0, 1e-2, false},      // the default is never warned about
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const test_support::WorkingDir dir;
        ::testing::internal::CaptureStdout();
        warn_design_step(c.step, c.tolerance, c.accuracy);
        flush_unit(console_unit);
        std::fflush(stdout);
        const std::string console = ::testing::internal::GetCapturedStdout();
        close_unit(40);
        const std::string lines = " *** WARNING: Design step 0.100E-04 too small for the accuracy 0.100E-09 of "
                                  "the model values\n"
                                  "                (its second differences drown in their noise: take at least "
                                  "0.100E-03, or 0)\n";
        EXPECT_EQ(console, c.warned ? lines : "");
        EXPECT_EQ(test_support::read_file(dir.file("fort.40")), c.warned ? lines : "");
    }
}

TEST(InformationPseudoInverse, ASingularTrialPointIsGivenUpUnlessTheDesignStartedSingular)
{
    const test_support::WorkingDir dir;
    const InformationInverse regular{1, 2, 0}, singular{0.5, 1, 2};
    auto guarded = [](const InformationInverse& inverse, bool singular_start) {
        double kept = 0;
        const StateSection state[] = {{&kept, 1}};
        TrialStateCopy copy;
        return trial_point([&] { copy.save(state); },
                           [&] {
                               require_regular_information(inverse, 2, singular_start);
                               return true;
                           },
                           [&] { copy.restore(state); });
    };
    EXPECT_EQ(guarded(regular, false), Trial::evaluated);
    EXPECT_EQ(guarded(singular, true), Trial::evaluated);
    EXPECT_EQ(guarded(singular, false), Trial::not_evaluable);
    close_unit(40);
    EXPECT_EQ(test_support::read_file(dir.file("fort.40")),
              " *** WARNING: Model not evaluable at trial point (information matrix singular), step reduced\n");
}

TEST(InformationPseudoInverse, TheWarningNamesTheParameterAndMakesTheReturnCode)
{
    const test_support::WorkingDir dir;
    ::testing::internal::CaptureStdout();
    const int code = undetermined_parameter_warning(12, "KM    ");
    flush_unit(console_unit);
    std::fflush(stdout);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 2012);
    const std::string line =
        " *** WARNING: The design cannot determine model parameter  12 (KM): its information matrix is singular\n";
    EXPECT_EQ(console, line);
    close_unit(40);
    EXPECT_EQ(test_support::read_file(dir.file("fort.40")), line);
}

} // namespace
} // namespace tarvona
