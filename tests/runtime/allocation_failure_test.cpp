// A run that cannot have the memory it asks for ends as an error stop does:
// the message, the history's reason line, the units flushed, the old result
// file as it was, exit status 1; never an uncaught std::bad_alloc. Each case
// runs in a child process, since it ends the process.
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TARVONA_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVONA_TEST_UNDER_ASAN 1
#endif
#endif

namespace {
// While set, every allocation through operator new fails, as it would with
// the address space used up: the stop must get by without any.
bool fail_allocations = false;
// When not negative, the number of allocations still to succeed before all
// fail; each one made is counted.
long allocations_before_failure = -1;
long allocations_made = 0;
} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The allocation functions of this test program, which can be made to fail.
// A failure calls the new-handler, as the standard's own do.
void* operator new(std::size_t n)
{
    if (allocations_before_failure == 0) fail_allocations = true;
    if (allocations_before_failure > 0) --allocations_before_failure;
    for (;;) {
        if (!fail_allocations)
            if (void* p = std::malloc(n ? n : 1)) {
                ++allocations_made;
                return p;
            }
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace tarvona;
using test_support::count_of;
using test_support::lines_of;
using test_support::TempDir;

namespace {

constexpr int history_unit = 40;
constexpr int result_unit = 80;
const std::string old_result = " the result of an earlier run\n";

// The process's address space now, in bytes.
std::size_t address_space_in_use()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Somewhere to put what is allocated, so that no allocation is left out.
void* volatile kept = nullptr;

struct FailureCase {
    const char* name;
    std::function<void()> fail; // makes the next allocation fail, then allocates
    bool needs_plain_allocator;  // an address-space limit, which AddressSanitizer cannot run under
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AnAllocationThatFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnAllocationThatFails, EndsTheRunWithTheMessageTheReasonAndTheOldResult)
{
    const FailureCase& c = GetParam();
#ifdef TARVONA_TEST_UNDER_ASAN
    if (c.needs_plain_allocator) GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
#endif
    // Whole outputs written without a name, or under a temporary name; the
    // failure comes inside a report block, with console records held.
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless temporary" : "named temporary");
        TempDir dir;
        dir.write("run.res", old_result);
        const auto r = test_support::run_function_in_child(dir, [&] {
            catch_allocation_failures("RISTAL");
            unit_testing::use_nameless_temporaries(nameless);
            if (!open_run_history(history_unit, "run.his", {})) _exit(90);
            write_record(history_unit, " record 1");
            if (!open_output_unit(result_unit, "run.res", OutputForm::whole)) _exit(91);
            for (int i = 0; i < 100; ++i) write_record(result_unit, " new result record " + std::to_string(i));
            std::optional<RecordBlock> block;
            block.emplace();
            write_record(history_unit, " record 2, kept in a block");
            std::optional<ConsoleHold> hold;
            hold.emplace();
            write_record(console_unit, " a console line, held");
            c.fail();
            _exit(92);
        });
        EXPECT_EQ(r.status, error_stop_status) << r.console;
        EXPECT_EQ(r.console, " a console line, held\n *** ERROR:  Not enough memory for RISTAL\n\nStop RISTAL\n");
        EXPECT_EQ(lines_of(dir.read("run.his")),
                  (std::vector<std::string>{" record 1", " record 2, kept in a block",
                                            " *** ERROR:  Not enough memory for RISTAL",
                                            " *** Program terminated: Stop RISTAL"}));
        EXPECT_EQ(dir.read("run.res"), old_result);
        EXPECT_EQ(dir.regular_files(), 2) << "no temporary file is left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, AnAllocationThatFails,
    ::testing::Values(
        // Every allocation from here on fails, those of the stop included.
        FailureCase{"injected",
                    [] {
                        fail_allocations = true;
                        kept = ::operator new(64);
                    },
                    false},
        // The address space is limited to a little more than the process
        // has; a large array does not fit.
        FailureCase{"address_space_limit",
                    [] {
                        const rlim_t limit = address_space_in_use() + (rlim_t{32} << 20);
                        const struct rlimit as = {limit, limit};
                        if (setrlimit(RLIMIT_AS, &as) != 0) _exit(93);
                        kept = ::operator new(std::size_t{1} << 30);
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// A short run: a history, two whole outputs (one completed by the run, one
// by its end), a report block and a held console record, then the normal
// end.
void a_short_run(bool nameless)
{
    unit_testing::use_nameless_temporaries(nameless);
    if (!open_run_history(history_unit, "run.his", {})) _exit(90);
    write_record(history_unit, " record 1");
    if (!open_output_unit(result_unit, "run.res", OutputForm::whole)) _exit(91);
    for (int i = 0; i < 3; ++i) write_record(result_unit, " new result record " + std::to_string(i));
    {
        RecordBlock block;
        write_record(history_unit, " record 2, kept in a block");
        ConsoleHold hold;
        write_record(console_unit, " a console line, held");
    }
    if (!close_unit(result_unit)) _exit(92);
    if (!open_output_unit(result_unit + 1, "run.sta", OutputForm::whole)) _exit(93);
    write_record(result_unit + 1, " status");
    write_record(console_unit, "");
    stop("Stop RISTAL");
}

const std::string new_result = " new result record 0\n new result record 1\n new result record 2\n";

TEST(AllocationFailure, AtEveryAllocationOfARunItsEndIsOneAndLeavesNoTemporaryFile)
{
    // The failure comes at each allocation in turn, from the opening of the
    // first unit to the end of the run, those between the creation of a
    // temporary file and its unit's entry included: every time, one end,
    // the old or the complete new result, and no temporary file left.
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless temporary" : "named temporary");
        long count = 0;
        {
            TempDir dir;
            const auto r = test_support::run_function_in_child(dir, [&] {
                catch_allocation_failures("RISTAL");
                allocations_made = 0;
                std::atexit([] { std::printf("%ld allocations\n", allocations_made); });
                a_short_run(nameless);
            });
            ASSERT_EQ(r.status, 0) << r.console;
            count = std::atol(lines_of(r.console).back().c_str());
            ASSERT_GT(count, 5) << r.console;
        }
        for (long k = 0; k < count; ++k) {
            SCOPED_TRACE("the allocation that fails: " + std::to_string(k + 1) + " of " + std::to_string(count));
            TempDir dir;
            dir.write("run.res", old_result);
            const auto r = test_support::run_function_in_child(dir, [&] {
                catch_allocation_failures("RISTAL");
                allocations_before_failure = k;
                a_short_run(nameless);
            });
            EXPECT_EQ(r.status, error_stop_status) << r.console;
            EXPECT_EQ(count_of(r.console, " *** ERROR:  Not enough memory for RISTAL"), 1) << r.console;
            EXPECT_EQ(count_of(r.console, "Stop RISTAL"), 1) << r.console;
            EXPECT_TRUE(r.console.ends_with("\nStop RISTAL\n")) << r.console;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "run.his" || name == "run.res" || name == "run.sta") << name;
            }
            const std::string result = dir.read("run.res");
            EXPECT_TRUE(result == old_result || result == new_result) << result;
            if (dir.exists("run.sta")) {
                EXPECT_EQ(dir.read("run.sta"), " status\n");
            }
            if (dir.exists("run.his")) {
                const auto his = lines_of(dir.read("run.his"));
                ASSERT_FALSE(his.empty());
                EXPECT_EQ(his.back(), " *** Program terminated: Stop RISTAL");
                EXPECT_EQ(std::count(his.begin(), his.end(), " *** ERROR:  Not enough memory for RISTAL"), 1);
            }
        }
    }
}

TEST(AllocationFailure, DuringAnEndUnderWayStartsNoSecondEnd)
{
    // What runs at exit allocates and fails after the run's own end has
    // completed its files: the run fails with the message, once, and
    // nothing of the end is done again.
    TempDir dir;
    dir.write("run.res", old_result);
    const auto r = test_support::run_function_in_child(dir, [] {
        catch_allocation_failures("RISTAL");
        std::atexit([] {
            fail_allocations = true;
            kept = ::operator new(64);
        });
        a_short_run(true);
    });
    EXPECT_EQ(r.status, error_stop_status) << r.console;
    EXPECT_EQ(r.console, " a console line, held\n\nStop RISTAL\n *** ERROR:  Not enough memory for RISTAL\n");
    EXPECT_EQ(dir.read("run.res"), new_result);
    EXPECT_EQ(dir.read("run.sta"), " status\n");
    EXPECT_EQ(lines_of(dir.read("run.his")), (std::vector<std::string>{" record 1", " record 2, kept in a block"}));
    EXPECT_EQ(dir.regular_files(), 3);
}

} // namespace
