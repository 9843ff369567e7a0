// What a program run needs of the process: the stop with a text, floating-point
// traps, the signals that end a run from outside, and the CPU time.
//
// Every end of a run keeps what was written: the console and the progress
// files (the history) end with whole records, output files written whole are
// either complete or as they were before the run, and an abnormal end (an
// error stop, a trap, a signal) writes a last record on the history saying
// why.
#pragma once

#include <string_view>

namespace tarvona {

// Ends the program as a Fortran STOP with a text does: flushes and closes all
// units (scratch files disappear), writes the text on the console when it is
// not empty, and exits with status 0 (error_stop_status after
// mark_run_failed). Callers write any blank line before it. This is the
// normal end of a run.
[[noreturn]] void stop(std::string_view text);

// Exit status of a run that stops on an error.
constexpr int error_stop_status = 1;

// As stop, but for a run that ends on an error (an input error, a failed
// evaluation, a solver or integrator failure that stops the program): the
// same console text, exit status error_stop_status, so that scripts and
// front ends can tell a failed run from a good one.
// The history gets the record " *** Program terminated: " and the text, and
// whole output files not yet completed are dropped.
[[noreturn]] void error_stop(std::string_view text);

// Makes the run end with error_stop_status, however it ends: a failure the
// run goes on after (an optional file that could not be written, whose
// message has been written), so that the results still follow.
void mark_run_failed();

// Makes invalid operations, divisions by zero and overflows end the process
// with the diagnostic " *** Program terminated: <what>" on the console and
// the history (exit status 1). Underflow is not trapped: it yields the IEEE
// result (zero or a subnormal). Only programs call this; libraries never
// enable traps themselves.
void enable_fp_traps();
void disable_fp_traps();

// Makes SIGINT, SIGTERM, SIGHUP and SIGXFSZ end the run as a trap does, with
// the signal named in the diagnostic, once the unit operation that runs (a
// record being written) is over, and exit with status 128 + the signal's
// number. Only programs call this.
void catch_termination_signals();

// Makes every failed allocation of memory (a std::bad_alloc nothing would
// catch) end the run as the work arrays' shortage does: the console and
// history line " *** ERROR:  Not enough memory for <program>", the stop text
// "Stop <program>", the history's reason line, units flushed, temporary
// files removed, exit status error_stop_status. Only programs call this.
void catch_allocation_failures(std::string_view program);

// CPU time (user plus system) consumed by the process, in seconds.
double cpu_time_seconds();

} // namespace tarvona
