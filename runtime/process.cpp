#include "runtime/process.hpp"

#include "runtime/units.hpp"
#include "runtime/zeroed_memory.hpp"

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// The bounds of the small static data (the medium code model puts large
// objects behind them), defined by the link of the fully static programs
// (cmake/Linking.cmake); null elsewhere.
extern "C" {
extern char __tarvona_small_data_start[] __attribute__((weak));
extern char __tarvona_large_data_start[] __attribute__((weak));
}

namespace tarvona {

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Stack a run uses below the start-up code's: fitting, integrating and
// writing the results nest some tens of KB deep.
constexpr std::uintptr_t stack_brought_in = 32 * 1024;
// At most this much of the heap.
constexpr std::uintptr_t heap_brought_in = 256 * 1024;

// A page of static storage costs a page fault when it is first touched; the
// small static data of a program (its records, the run-time libraries'
// state: some 150 KB) is touched nearly all in any run, and so is the top of
// the stack. Brought in with one call each before the static constructors
// run, they cost a fraction of that. Without the bounds, on a system
// without the call, or with the page tricks off (runtime/zeroed_memory.hpp),
// the pages come one by one.
[[gnu::constructor(101)]] void bring_in_small_static_data()
{
    if (!__tarvona_small_data_start || !__tarvona_large_data_start || !page_tricks()) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0) return;
    const auto first = reinterpret_cast<std::uintptr_t>(__tarvona_small_data_start) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(__tarvona_large_data_start);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    // The pages below this frame lie in the stack's mapping already (the
    // system maps 128 KB below the arguments); a part that does not is left.
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) / page * page;
    if (top > stack_brought_in)
        ::madvise(reinterpret_cast<void*>(top - stack_brought_in), stack_brought_in, MADV_POPULATE_WRITE);
    // The heap as the allocator first takes it from the system (about 132 KB
    // at the program break), in which a small run's allocations stay.
    void* allocated = std::malloc(1);
    const auto heap = reinterpret_cast<std::uintptr_t>(allocated) / page * page;
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::free(allocated);
    if (allocated && brk > heap && brk - heap <= heap_brought_in)
        ::madvise(reinterpret_cast<void*>(heap), brk - heap, MADV_POPULATE_WRITE);
}

// The signals that end a run from outside: an interrupt, a kill, a lost
// terminal, a file grown beyond the size limit.
constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// Set once the program has begun to end; a signal that arrives then does
// not start a second end.
volatile std::sig_atomic_t ending = 0;
// An output that failed without stopping the run (an optional summary):
// the run ends with the error status.
bool run_failed = false;

void block_termination_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : termination_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

[[noreturn]] void stop_with(std::string_view text, int status)
{
    block_termination_signals();
    ending = 1;
    unit_ends::end_record_blocks();
    release_held_console(); // what led to the stop comes before it
    // After an output that failed while the run went on, the history may
    // be closed already: the reason still ends it.
    if (status != 0) unit_ends::write_history_end(text.empty() ? "stopped on an error" : text, run_failed);
    // A stop on an error leaves the result files of the run as they were.
    close_all_units(status == 0);
    if (!text.empty()) write_record(console_unit, text);
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

void stop(std::string_view text) { stop_with(text, run_failed ? error_stop_status : 0); }

void error_stop(std::string_view text) { stop_with(text, error_stop_status); }

void mark_run_failed() { run_failed = true; }

namespace {

void write_raw(const char* s) { (void)!::write(STDOUT_FILENO, s, std::strlen(s)); }

// Runs inside a signal handler, when no unit operation runs: the units are
// abandoned with only what such a handler may call.
[[noreturn]] void end_abnormally(const char* reason, int status)
{
    ending = 1;
    unit_ends::abandon_all_units(reason);
    write_raw("\n *** Program terminated: ");
    write_raw(reason);
    write_raw("\n");
    ::_exit(status);
}

// Runs inside a signal handler: only async-signal-safe calls. A trap is
// raised by the computation, never inside a unit operation.
void on_fpe(int, siginfo_t* info, void*)
{
    const char* what = "floating-point exception";
    switch (info ? info->si_code : 0) {
    case FPE_FLTINV: what = "invalid floating-point operation"; break;
    case FPE_FLTDIV: what = "floating-point division by zero"; break;
    case FPE_FLTOVF: what = "floating-point overflow"; break;
    case FPE_INTDIV: what = "integer division by zero"; break;
    default: break;
    }
    end_abnormally(what, error_stop_status);
}

const char* signal_reason(int sig)
{
    switch (sig) {
    case SIGINT: return "interrupted (SIGINT)";
    case SIGTERM: return "terminated (SIGTERM)";
    case SIGHUP: return "hang-up of its terminal (SIGHUP)";
    case SIGXFSZ: return "file size limit exceeded (SIGXFSZ)";
    default: return "signal";
    }
}

void end_on_signal(int sig) { end_abnormally(signal_reason(sig), 128 + sig); }

// The texts of a stop for want of memory, made when the handler is set: the
// stop itself must not need memory.
char out_of_memory_message[96];
char out_of_memory_stop[64];

// The new-handler: an allocation failed, wherever it was. The run ends as
// after an error stop (held and kept records first, the message on the
// console and the history, the history's reason line, units flushed,
// temporary files removed, exit status 1), through what allocates nothing,
// since any allocation may fail now.
[[noreturn]] void stop_out_of_memory()
{
    block_termination_signals();
    if (ending) {
        // The end under way needed memory after all (it allocates nothing
        // itself; what runs at exit might): it may be amid the units, so no
        // second end runs over them. A whole output it had not completed
        // stays as it was (a named temporary file of it carries the mark
        // that makes the next run of its base name remove it).
        write_raw(out_of_memory_message);
        write_raw("\n");
        ::_exit(error_stop_status);
    }
    ending = 1;
    unit_ends::abandon_all_units(out_of_memory_stop, out_of_memory_message);
    write_raw("\n");
    write_raw(out_of_memory_stop);
    write_raw("\n");
    ::_exit(error_stop_status);
}

void on_termination_signal(int sig)
{
    if (ending) return; // the stop under way ends the run
    if (unit_ends::unit_operation_running()) {
        unit_ends::defer_signal(sig, end_on_signal);
        return;
    }
    end_on_signal(sig);
}

} // namespace

void enable_fp_traps()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : termination_signals) sigaddset(&sa.sa_mask, sig);
    sigaction(SIGFPE, &sa, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void disable_fp_traps()
{
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

void catch_termination_signals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : termination_signals) sigaddset(&sa.sa_mask, sig);
    sigaddset(&sa.sa_mask, SIGFPE);
    // A write interrupted by the signal goes on; the handler ends the run
    // when the unit operation that ran is over.
    sa.sa_flags = SA_RESTART;
    for (int sig : termination_signals) sigaction(sig, &sa, nullptr);
}

void catch_allocation_failures(std::string_view program)
{
    const auto keep = [](std::string_view text, char* to, std::size_t size) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(to, text.data(), n);
        to[n] = '\0';
    };
    keep(" *** ERROR:  Not enough memory for " + std::string(program), out_of_memory_message,
         sizeof out_of_memory_message);
    keep("Stop " + std::string(program), out_of_memory_stop, sizeof out_of_memory_stop);
    std::set_new_handler(stop_out_of_memory);
}

double cpu_time_seconds()
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

} // namespace tarvona
