// The step of a gradient column that moves the values: a variable at 0
// beside values of every size gets a forward difference that is the
// derivative (the closed form of a quadratic in the variable), a step that
// moved the values at first is kept, a variable that moves nothing costs a
// bounded number of trials, and a grown step whose values cannot be
// evaluated leaves the column of the last one that could be.
#include "fitting/moving_step.hpp"

#include "fitting/estimation_steps.hpp"
#include "runtime/guarded_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace tarvona {
namespace {

constexpr double UNIT = std::numeric_limits<double>::epsilon() / 2;

// The values s*(3 + 0.7 t) + C*t^2 (+ a constraint s + 4C) at 15 times
// 0..7, differenced forward in C from C = x with the step h.
struct Quadratic {
    double s;
    double x = 0;
    int calls = 0;
    std::vector<double> column = std::vector<double>(16, 0.0);

    void values(double c, std::vector<double>& v) const
    {
        v.assign(16, 0.0);
        for (int i = 0; i < 15; ++i) {
            const double t = 0.5 * i;
            v[static_cast<std::size_t>(i)] = s * (3 + 0.7 * t) + c * t * t;
        }
        v[15] = s + 4 * c;
    }
    StepTrial operator()(double h)
    {
        ++calls;
        std::vector<double> v0, v1;
        values(x, v0);
        values(x + h, v1);
        for (std::size_t i = 0; i < v0.size(); ++i) column[i] = (v1[i] - v0[i]) / h;
        return step_trial(v1.data(), v0.data(), 16, UNIT);
    }
};

struct SizeCase {
    const char* name;
    double size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class MovingStep : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MovingStep, AVariableAtZeroGetsTheDerivativeAtEverySizeOfTheValues)
{
    const double s = GetParam().size, step = std::sqrt(UNIT);
    Quadratic q{s};
    column_with_moving_step(variable_step(0, step), step, [&](double h) { return q(h); });
    for (int i = 1; i < 15; ++i) {
        const double t = 0.5 * i, d = q.column[static_cast<std::size_t>(i)];
        EXPECT_TRUE(std::fabs(d - t * t) <= 1e-3 * t * t) << "t = " << t << ": " << d << " against " << t * t;
    }
    EXPECT_TRUE(std::fabs(q.column[15] - 4) <= 4e-3) << q.column[15];
    EXPECT_LE(q.calls, 1 + STEP_GROWTH_TRIALS);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovingStep,
                         ::testing::Values(SizeCase{"Zero", 0}, SizeCase{"Of1E12Below", 1e-12}, SizeCase{"Of1", 1},
                                           SizeCase{"Of1E6", 1e6}, SizeCase{"Of1E12", 1e12},
                                           SizeCase{"Of1E20", 1e20}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return i.param.name; });

TEST(MovingStep, AStepThatMovesTheValuesIsKeptAsItIs)
{
    const double step = std::sqrt(UNIT);
    Quadratic q{1, 2.5};
    std::vector<double> steps;
    column_with_moving_step(variable_step(2.5, step), step, [&](double h) {
        steps.push_back(h);
        return q(h);
    });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], variable_step(2.5, step));
}

TEST(MovingStep, AVariableThatMovesNothingCostsABoundedNumberOfTrials)
{
    int calls = 0;
    const std::vector<double> v(5, 1e6);
    column_with_moving_step(1e-12, 1e-8, [&](double) {
        ++calls;
        return step_trial(v.data(), v.data(), 5, UNIT);
    });
    EXPECT_EQ(calls, 1 + STEP_GROWTH_TRIALS);
}

TEST(MovingStep, AGrownStepThatCannotBeEvaluatedLeavesTheColumnOfTheLastOne)
{
    // Beyond 1E-6 the values cannot be evaluated; below it they do not move.
    std::vector<double> taken;
    const std::vector<double> v(3, 1.0);
    const bool evaluated = guarded_evaluation([&] {
        column_with_moving_step(1e-12, 1e-8, [&](double h) {
            if (h > 1e-6) abandon_evaluation("beyond the model's range");
            taken.push_back(h);
            return step_trial(v.data(), v.data(), 3, UNIT);
        });
    });
    EXPECT_TRUE(evaluated);
    ASSERT_GE(taken.size(), 2u);
    // The last column taken is that of the last step that could be evaluated.
    EXPECT_EQ(taken.back(), taken[taken.size() - 2]);
    EXPECT_LE(taken.back(), 1e-6);
}

TEST(StepTrial, AChangeWithinTheRoundingIsNoMove)
{
    const double v0[] = {1e6, 2e6, 0};
    const double within[] = {1e6 + 1e6 * 4 * UNIT, 2e6, 0};
    const double beyond[] = {1e6 * (1 + 100 * UNIT), 2e6, 0};
    const double from_zero[] = {1e6, 2e6, 1e-300};
    EXPECT_FALSE(step_trial(within, v0, 3, UNIT).moved);
    EXPECT_TRUE(step_trial(beyond, v0, 3, UNIT).moved);
    EXPECT_TRUE(step_trial(from_zero, v0, 3, UNIT).moved);
    EXPECT_FALSE(step_trial(v0, v0, 3, UNIT).moved);
    EXPECT_EQ(step_trial(v0, v0, 3, UNIT).change, 0.0);
}

} // namespace
} // namespace tarvona
