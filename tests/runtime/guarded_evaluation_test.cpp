// Guarded evaluations: floating-point exceptions inside them are a failure
// that the caller handles, and the floating-point environment comes back as
// it was; outside them the traps stay as they are.
#include "runtime/guarded_evaluation.hpp"
#include "runtime/input.hpp"
#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace tarvona {
namespace {

// volatile keeps the compiler from folding these operations, so they run and raise their flags
// when the test executes.
volatile double huge = 1e300, zero = 0.0, minus_one = -1.0;

// The whole floating-point environment, as a value to compare.
struct FpState {
    // traps comes from fegetexcept, the exceptions that trap; flags comes from fetestexcept, those
    // raised so far.
    int traps, flags;
    bool operator==(const FpState&) const = default;
};
FpState fp_state() { return {fegetexcept(), std::fetestexcept(FE_ALL_EXCEPT)}; }

// Each failure must give back its own reason through why. A computation that stays in range must
// succeed and leave why as it was.
TEST(GuardedEvaluation, EachExceptionFailsItWithItsName)
{
    struct Case {
        void (*compute)();
        const char* why;
    };
    const Case cases[] = {
        {[] { volatile double r = huge * huge; (void)r; check_fp_exceptions(); }, "floating-point overflow"},
        {[] { volatile double r = 1.0 / zero; (void)r; check_fp_exceptions(); }, "floating-point division by zero"},
        {[] { volatile double r = std::sqrt(minus_one); (void)r; check_fp_exceptions(); },
         "invalid floating-point operation"},
        // An exception that no check point saw fails the evaluation as well.
        {[] { volatile double r = huge * huge; (void)r; }, "floating-point overflow"},
        {[] { abandon_evaluation("integration failed"); }, "integration failed"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(guarded_evaluation(c.compute, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
    std::string why = "untouched";
    // huge * 2 is 2e300, still in range, so no flag is raised, the evaluation succeeds and why
    // keeps "untouched".
    EXPECT_TRUE(guarded_evaluation([] { volatile double r = huge * 2; (void)r; check_fp_exceptions(); }, &why));
    EXPECT_EQ(why, "untouched");
}

// LDBL_MAX times 2 overflows long double, and 0/0 is invalid. Both are done in x87 arithmetic.
volatile long double long_huge = LDBL_MAX, long_zero = 0.0L;

TEST(GuardedEvaluation, ACheckPointAbandonsTheRestOfTheEvaluation)
{
    // Double arithmetic and the long double arithmetic of the x87 unit
    // (which keeps flags of its own) alike.
    struct Case {
        const char* name;
        void (*raise)();
        const char* why;
    };
    const Case cases[] = {
        {"double overflow", [] { volatile double r = huge * huge; (void)r; }, "floating-point overflow"},
        {"double division", [] { volatile double r = 1.0 / zero; (void)r; }, "floating-point division by zero"},
        {"double invalid", [] { volatile double r = zero / zero; (void)r; }, "invalid floating-point operation"},
        {"long double overflow", [] { volatile long double r = long_huge * 2.0L; (void)r; },
         "floating-point overflow"},
        {"long double invalid", [] { volatile long double r = long_zero / long_zero; (void)r; },
         "invalid floating-point operation"},
    };
    for (const Case& c : cases) {
        // reached counts the steps taken. A final value of 1 shows that check_fp_exceptions left
        // the lambda before the second increment.
        int reached = 0;
        std::string why;
        EXPECT_FALSE(guarded_evaluation(
            [&] {
                ++reached;
                c.raise();
                check_fp_exceptions();
                ++reached;
            },
            &why))
            << c.name;
        EXPECT_EQ(reached, 1) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

// EXPECT_EXIT runs the block in a child process, so the traps it enables stay out of the later
// tests. The child checks that the environment after three evaluations equals the one before. That
// includes the underflow flag that tiny * tiny raised.
TEST(GuardedEvaluation, TheEnvironmentComesBackExactly)
{
    // The traps of the programs, and an underflow flag raised before.
    EXPECT_EXIT(
        {
            enable_fp_traps();
            volatile double tiny = 1e-300;
            volatile double u = tiny * tiny;
            (void)u;
            const FpState before = fp_state();
            const bool failed = !guarded_evaluation([] {
                volatile double r = huge * huge;
                (void)r;
                // With traps on, the overflow fails this evaluation and does not end the process.
                check_fp_exceptions();
            });
            const bool completed = guarded_evaluation([] {});
            // Nested: the inner failure leaves the outer evaluation going.
            bool inner = true;
            const bool outer = guarded_evaluation([&] { inner = guarded_evaluation([] { abandon_evaluation("x"); }); });
            const bool same = fp_state() == before && before.traps == (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) &&
                              (before.flags & FE_UNDERFLOW) && !in_guarded_evaluation();
            std::exit(failed && completed && outer && !inner && same ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// With the traps on and no evaluation under way, the overflow ends the child with status 1 before
// it reaches exit(0).
TEST(GuardedEvaluation, OutsideAnEvaluationTheTrapsStillEndTheProcess)
{
    EXPECT_EXIT(
        {
            enable_fp_traps();
            guarded_evaluation([] {});
            check_fp_exceptions(); // nothing to do out here
            volatile double r = huge * huge;
            (void)r;
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

TEST(GuardedEvaluation, MaskedTrapsRaiseFlagsForTheCallerToTest)
{
    // Inside the block the overflow only raises a flag that masked can report and clear. After the
    // block the three traps are back, and the overflow flag is no longer set.
    EXPECT_EXIT(
        {
            enable_fp_traps();
            bool raised = false;
            bool cleared = false;
            {
                FpTrapsMasked masked;
                volatile double r = huge * huge;
                (void)r;
                raised = masked.raised();
                masked.clear();
                cleared = !masked.raised();
            }
            std::exit(raised && cleared && fegetexcept() == (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) &&
                              !std::fetestexcept(FE_OVERFLOW)
                          ? 0
                          : 3);
        },
        testing::ExitedWithCode(0), "");
}

// Reads numbers beyond the range of double precision with the traps on.
int read_out_of_range()
{
    // With the traps on, any conversion that computed an out-of-range double would trap instead of
    // returning false.
    enable_fp_traps();
    double v = 42;
    std::string why;
    // The || chain stops at the first success, so read is false only when all four reads fail.
    // Only the first read is given why.
    const bool read = read_real_field("1E400", 1, 10, 4, v, &why) || read_real_field("-1.E309", 1, 10, 4, v) ||
                      read_real_field("1.0D+999", 1, 10, 4, v) || parse_list_real("1E400", v);
    double small = 42;
    // 1E-400 is below the range but is accepted, giving 0; the result requires small == 0.
    const bool underflow = read_real_field("1E-400", 1, 10, 4, small);
    // At the edge of the range, with leading zeros that do not count.
    double top = 0, padded = 0, below = 0;
    // Leading zeros do not count toward the range. "0.00001E313" is 1e308 and is read, while
    // "0.001E312" is 1e309 and is refused.
    const bool edge = parse_list_real("1.7976931348623157E308", top) && top == DBL_MAX &&
                      parse_list_real("0.00001E313", padded) && padded == 1e308 &&
                      parse_list_real("9.99E299", below) && below == 9.99e299 &&
                      !parse_list_real("1.8E308", v) && !parse_list_real("0.001E312", v);
    // fegetexcept() != 0 confirms that the traps are still enabled after all the reads.
    return !read && v == 42 && !why.empty() && underflow && small == 0 && edge && fegetexcept() != 0 ? 0 : 3;
}

TEST(GuardedEvaluation, ANumberBeyondDoublePrecisionIsAConversionErrorNotATrap)
{
    EXPECT_EXIT(std::exit(read_out_of_range()), testing::ExitedWithCode(0), "");
}

TEST(Process, ErrorStopWritesTheTextAndExitsWithItsStatus)
{
    // error_stop ends the process, so it runs in a death test. Its status must differ from 0, the
    // status of a normal end.
    EXPECT_EXIT(error_stop("Stop RISTAL (error in ODE-solver)"), testing::ExitedWithCode(error_stop_status), "");
    EXPECT_NE(error_stop_status, 0);
}

} // namespace
} // namespace tarvona
