// Reading and checking velmor.dat, and the input-error exit of VELMOR.
#pragma once

#include "fitting/problem_records.hpp"
#include "velmor/host_services.hpp"

#include <string_view>

namespace tarvona::velmor {

inline constexpr ProgramWords VELMOR_WORDS{"Stop VELMOR", "velmor.inc", "VELMOR.EXE", error_stop};

// The input-error exit: one empty console record, then "Stop VELMOR".
[[noreturn]] void input_error_exit();
// " *** ERROR <code>:  <text>", then the input-error exit.
[[noreturn]] void input_error(int code, std::string_view text);
// As input_error, with a second line (indented under the text).
[[noreturn]] void input_error2(int code, std::string_view text, std::string_view second);

// Opens velmor.dat on unit 5, reads and checks it record by record into the
// global records and closes it. Every failure ends the run through the
// input-error exit. The records must have been reset and EPS computed
// (NUMERIC_CONSTANTS). Returns the report switch (0 or 1).
int read_velmor_dat();

// The line of the first parameter record in the velmor.dat read into the
// records, 0 until one is read (the others follow it, one line each).
int parameter_records_line();

} // namespace tarvona::velmor
