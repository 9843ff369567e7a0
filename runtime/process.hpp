// What a program run needs of the process: the stop with a text, floating-point
// traps and the CPU time.
#pragma once

#include <string_view>

namespace tarvona {

// Ends the program as a Fortran STOP with a text does: flushes and closes all
// units (scratch files disappear), writes the text on the console when it is
// not empty, and exits with status 0. Callers write any blank line before it.
// This is the normal end of a run.
[[noreturn]] void stop(std::string_view text);

// Exit status of a run that stops on an error.
constexpr int error_stop_status = 1;

// As stop, but for a run that ends on an error (an input error, a failed
// evaluation, a solver or integrator failure that stops the program): the
// same console text, exit status error_stop_status, so that scripts and
// front ends can tell a failed run from a good one.
[[noreturn]] void error_stop(std::string_view text);

// Makes invalid operations, divisions by zero and overflows end the process
// with a diagnostic on the console (exit status 1). Underflow is not trapped:
// it yields the IEEE result (zero or a subnormal). Only programs call this;
// libraries never enable traps themselves.
void enable_fp_traps();
void disable_fp_traps();

// CPU time (user plus system) consumed by the process, in seconds.
double cpu_time_seconds();

} // namespace tarvona
