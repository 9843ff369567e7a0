// The steps both estimation drivers share: the residual value in the three
// norms, and the guard of a solver's trial point, which keeps the state of
// the last point that could be evaluated.
#include "fitting/estimation_steps.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvona {
namespace {

TEST(ResidualValue, SumOfMagnitudesSumOfSquaresAndLargestMagnitude)
{
    const double F[] = {3, -4, 1};
    EXPECT_EQ(residual_value(F, 3, 1), 8.0);
    EXPECT_EQ(residual_value(F, 3, 2), 26.0);
    EXPECT_EQ(residual_value(F, 3, 3), 4.0);
    EXPECT_EQ(residual_value(F, 0, 2), 0.0);
}

TEST(TrialPoint, AnAbandonedPointLeavesTheStateOfTheLastOneAndAHistoryLine)
{
    const test_support::WorkingDir dir;
    double values[3] = {1, 2, 3}, ssq = 14;
    const StateSection state[] = {{values, 3}, {&ssq, 1}};
    TrialStateCopy copy;
    auto guard = [&](auto evaluate) {
        return trial_point([&] { copy.save(state); }, evaluate, [&] { copy.restore(state); });
    };

    // A value that is not finite gives the point up; the state is put back.
    EXPECT_EQ(guard([&] {
                  values[1] = std::numeric_limits<double>::infinity();
                  ssq = 0;
                  require_finite(values, 3, "residual");
                  return true;
              }),
              Trial::not_evaluable);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(ssq, 14.0);

    // A point that is evaluated keeps what it wrote.
    EXPECT_EQ(guard([&] {
                  values[0] = 5;
                  return true;
              }),
              Trial::evaluated);
    EXPECT_EQ(values[0], 5.0);

    // A failure of the method is no failure of the point: nothing is put back.
    EXPECT_EQ(guard([&] {
                  values[2] = 7;
                  return false;
              }),
              Trial::failed);
    EXPECT_EQ(values[2], 7.0);

    close_unit(40);
    EXPECT_EQ(test_support::read_file(dir.file("fort.40")),
              " *** WARNING: Model not evaluable at trial point (residual not finite), step reduced\n");
}

} // namespace
} // namespace tarvona
