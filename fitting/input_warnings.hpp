// Warnings about the input of a run that lets the run go on: what a problem
// or model file holds that a careful reader would not have meant, and what
// the program read there. Each goes to the console at once; the history file
// opens only after the problem and the model are read, so they are kept and
// written at its top when it opens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// The line " *** WARNING: <text>" as given, then, when given, the line
// `second` indented as the second line of an input error.
void input_warning(std::string_view line, std::string_view second = {});

// Writes the warnings kept so far on `unit` (the history file) and forgets
// them.
void write_input_warnings(int unit);

// Forgets the warnings kept (a new run in the same process).
void clear_input_warnings();

// The console lines of the warnings kept so far, for tests.
const std::vector<std::string>& kept_input_warnings();

// The parameter records of a problem file give the model's parameters their
// bounds and start values by position. A record named as another of the
// model's parameters (the records of A and K swapped) is warned about, with
// its line: the first record is in line `first_line`. `names` are the
// records' names (blank-padded), `model_names` the model's first variables
// by position ("" where the model has no name of its own for one, such as
// a member of a vector).
void warn_parameter_order(const std::string* names, int npar, int first_line,
                          const std::vector<std::string>& model_names);

// A FUNCTION block of the model that assigns its own function nowhere (its
// value stays 0): `name` is the function, `line` the line of its block in
// the model file.
void warn_unassigned_function(std::string_view name, int line);

} // namespace tarvona
