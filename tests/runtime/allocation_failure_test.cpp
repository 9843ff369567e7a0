// A run that cannot have the memory it asks for ends as an error stop does:
// the message, the history's reason line, the units flushed, the old result
// file as it was, exit status 1; never an uncaught std::bad_alloc. Each case
// runs in a child process, since it ends the process.
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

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
} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The allocation functions of this test program, which can be made to fail.
// A failure calls the new-handler, as the standard's own do.
void* operator new(std::size_t n)
{
    for (;;) {
        if (!fail_allocations)
            if (void* p = std::malloc(n ? n : 1)) return p;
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
            if (!open_output_unit(history_unit, "run.his", OutputForm::history)) _exit(90);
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

} // namespace
