// What a program run needs of the process: the stop with a text, floating-point
// traps and the CPU time.
#pragma once

#include <string_view>

namespace tarvona {

// Ends the program as a Fortran STOP with a text does: flushes and closes all
// units (scratch files disappear), writes the text on the console when it is
// not empty, and exits with status 0. Callers write any blank line before it.
[[noreturn]] void stop(std::string_view text);

// Makes invalid operations, divisions by zero and overflows end the process
// with a diagnostic on the console (exit status 1). Underflow is not trapped:
// it yields the IEEE result (zero or a subnormal). Only programs call this;
// libraries never enable traps themselves.
void enable_fp_traps();
void disable_fp_traps();

// CPU time (user plus system) consumed by the process, in seconds.
double cpu_time_seconds();

} // namespace tarvona
