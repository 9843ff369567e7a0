// What both experimental designs share: the difference increments and the
// smallest sensible design step, the pseudo-inverse of the information
// matrix with its rank and the model parameter a singular one cannot
// determine, the guard that gives such a trial point up, and the warnings
// of a design's start and end.
#include "fitting/design_steps.hpp"
#include "fitting/estimation_steps.hpp"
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
