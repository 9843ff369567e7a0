#include "runtime/process.hpp"

#include "runtime/units.hpp"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvona {

namespace {

[[noreturn]] void stop_with(std::string_view text, int status)
{
    release_held_console(); // what led to the stop comes before it
    close_all_units();
    if (!text.empty()) write_record(console_unit, text);
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

void stop(std::string_view text) { stop_with(text, 0); }

void error_stop(std::string_view text) { stop_with(text, error_stop_status); }

namespace {

void write_raw(const char* s) { (void)!::write(STDOUT_FILENO, s, std::strlen(s)); }

// Runs inside a signal handler: only async-signal-safe calls.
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
    std::fflush(stdout); // not strictly safe, but the process ends anyway
    write_raw("\n *** Program terminated: ");
    write_raw(what);
    write_raw("\n");
    ::_exit(1);
}

} // namespace

void enable_fp_traps()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void disable_fp_traps()
{
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

double cpu_time_seconds()
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

} // namespace tarvona
