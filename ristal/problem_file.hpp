// Reading and checking ristal.dat, and the input-error exit that every
// refused input ends with.
#pragma once

#include "fitting/problem_records.hpp"
#include "runtime/process.hpp"

#include <string_view>

namespace tarvona {

// How an input error names RISTAL and stops it.
inline constexpr ProgramWords RISTAL_WORDS{"Stop RISTAL", "RISTAL.INC", "RISTAL.EXE", error_stop};

// The input-error exit: one empty console record, then the stop text
// "Stop RISTAL" (the exit status of an error stop).
[[noreturn]] void input_error_exit();

// " *** ERROR <code>:  <text>", then the input-error exit.
[[noreturn]] void input_error(int code, std::string_view text);

// As input_error, followed by the six lines that say that the count `count`
// (5 characters) reached the dimension `dimension` (6 characters).
[[noreturn]] void input_error_beyond(int code, std::string_view text, std::string_view count,
                                     std::string_view dimension);

// Opens ristal.dat on unit 5, reads and checks it record by record into the
// global records and closes it. Every failure ends the run through the
// input-error exit. The records must have been reset and EPS computed.
void read_ristal_dat();

// The line of the first parameter record in the ristal.dat read into the
// records, 0 until one is read (the others follow it, one line each).
int parameter_records_line();

} // namespace tarvona
