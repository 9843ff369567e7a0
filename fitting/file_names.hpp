// The names of a run's files, built from the problem's base name, and the
// fixed-width texts they are made of; shared by both fitting programs.
#pragma once

#include <string>
#include <string_view>

namespace tarvona {

// Blank-pads or cuts s to exactly n characters.
std::string fixed_width(std::string_view s, int n);

// The name of a run's file: the base name (an 80-column text) up to its last
// non-blank column, followed by the extension, as CONCT builds it, without
// the trailing blanks of a short extension (a Fortran OPEN drops them).
std::string run_file_name(std::string_view base_name, std::string_view extension);

// Whether `name` is the name of a run's file for the base name: the base
// name as CONCT ends it, a point and an extension of one to three characters
// (".his", ".r12").
bool is_run_file_name(std::string_view base_name, std::string_view name);

} // namespace tarvona
