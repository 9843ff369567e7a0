// The form of the verified runner for 256-bit vectors (AVX2) and the code
// around it: the runner leaves the upper halves of those registers clear
// wherever other code runs (the external function it calls, and the entries
// after it returns), since SSE code runs slowly on Intel's cores while they
// hold anything; and derivative runs say which form they take. That both
// forms give the same doubles is tested with every model of the tree
// (verifier_test.cpp).
#include "model_support.hpp"

#include "lumek/verified.hpp"
#include "tests/lumek/host_services.hpp"
#include "tests/support/seams.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define WIDE_STATE_READABLE 1
#endif

using namespace tarvona;
using namespace tarvona::testing;

namespace {

#ifdef WIDE_STATE_READABLE
// Whether the processor says which parts of its register state are in use
// (XGETBV with ECX = 1).
bool state_in_use_readable()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & 4u) != 0;
}
// Whether the upper halves of the 256-bit registers are in use (part 2 of
// the state: not all zero since the last VZEROUPPER).
bool upper_halves_in_use()
{
    unsigned lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & 4u) != 0;
}
[[gnu::target("avx")]] [[gnu::noinline]] void clear_upper_halves() { _mm256_zeroupper(); }

int external_calls = 0, external_calls_dirty = 0;
#endif

} // namespace

// Gradient runs on dense levels (a list that is not one run of consecutive
// variables) over 16 variables or more take the wide form where the
// processor has it; gradient runs on sparse levels, shorter lists and
// Hessian runs keep the plain one, which is as fast or faster there.
TEST(WideRunner, DerivativeRunsSayWhichFormTheyTake)
{
    const test_support::Kept<bool> wide_kept(verified::use_wide_vectors());
    EXPECT_EQ(verified::wide_vectors_from(), 16);
    for (const bool wide : {false, true}) {
        verified::use_wide_vectors() = wide;
        EXPECT_FALSE(verified::wide_runner_for(0, false, 20));
        EXPECT_FALSE(verified::wide_runner_for(1, true, 20));
        EXPECT_FALSE(verified::wide_runner_for(1, false, 15));
        EXPECT_EQ(verified::wide_runner_for(1, false, 16), wide);
        EXPECT_EQ(verified::wide_runner_for(1, false, 20), wide);
        EXPECT_FALSE(verified::wide_runner_for(2, false, 20));
    }
}

// The one-line model of the ODE example, and sums and products over twelve
// variables (vector loops over the levels in the wide form) each followed
// by a call of the external function, run in every derivative form with the
// wide form allowed on every list: the upper halves are clear at every call
// and after every entry. (The wide form on sparse levels left them in use
// after the one-line model's gradient: its set-up wrote 256-bit words and
// GCC took the handlers its computed jumps reach to start clear, so no
// return cleared them.)
TEST(WideRunner, LeavesTheUpperHalvesOfTheVectorRegistersClear)
{
#ifndef WIDE_STATE_READABLE
    GTEST_SKIP() << "the register state is not readable here";
#else
    if (!verified::use_wide_vectors()) GTEST_SKIP() << "no runner for 256-bit vectors on this processor or compiler";
    if (!state_in_use_readable()) GTEST_SKIP() << "the processor does not say which register state is in use";
    clear_upper_halves();
    if (upper_halves_in_use()) GTEST_SKIP() << "the processor does not report the upper halves exactly";

    TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        int external_calls;
    };
    const Case cases[] = {
        {"the one-line model",
         header("VARIABLE") + stmt("A, K, Y, T") + header("FUNCTION DY") + stmt("DY = -K*Y") + header("END"), 0},
        {"sums and products with external calls",
         header("SET OF INDICES") + stmt("S = 1..12") + header("VARIABLE") + stmt("X(I), I IN S") +
             header("FUNCTION F") + stmt("F = SUM(X(I)**2, I IN S)*SIMPSN(1, 2) + X(3)") + header("FUNCTION G") +
             stmt("G = PROD(1 + X(I)/10, I IN S) - SIMPSN(2, 1)*X(2)") + header("END"),
         2},
    };
    const test_support::Kept<bool> sparse_kept(verified::use_sparse_gradients());
    // The wide form on these short lists too.
    const test_support::Swapped<int> wide_from(verified::wide_vectors_from(), 1);
    const test_support::Swapped<void (*)()> hook(test_host::extfun_hook, [] {
        ++external_calls;
        if (upper_halves_in_use()) ++external_calls_dirty;
    });
    struct Run {
        const char* what;
        int entry;
        bool sparse;
    };
    for (const Case& c : cases) {
        Model m(c.text, 2);
        ASSERT_EQ(m.IERR, 0) << c.what << " line " << m.ILINE;
        std::vector<double> x;
        for (int i = 1; i <= m.NVAR; ++i) x.push_back(0.1 * i - 0.45);
        for (const Run& r : {Run{"SYMGRA on sparse levels", 1, true}, Run{"SYMGRA on dense levels", 1, false},
                             Run{"SYMHES", 2, true}}) {
            verified::use_sparse_gradients() = r.sparse;
            for (int repeat = 0; repeat < 3; ++repeat) {
                external_calls = external_calls_dirty = 0;
                clear_upper_halves();
                const Model::Eval e = m.evaluate(x, r.entry);
                const bool dirty_after = upper_halves_in_use();
                EXPECT_EQ(e.ierr, 0) << c.what << ", " << r.what;
                EXPECT_EQ(external_calls, c.external_calls) << c.what << ", " << r.what;
                EXPECT_EQ(external_calls_dirty, 0)
                    << c.what << ", " << r.what << ": the upper halves in use at the external function";
                EXPECT_FALSE(dirty_after) << c.what << ", " << r.what << ": the upper halves in use after the entry";
            }
        }
    }
#endif
}
