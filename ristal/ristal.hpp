// RISTAL, the ODE/DAE fitting program: what its parts and its tests call.
#pragma once

#include "ristal/evltim.hpp"
#include "ristal/model_interface.hpp"
#include "ristal/modfun.hpp"
#include "ristal/problem_file.hpp"
#include "ristal/records.hpp"
#include "ristal/save.hpp"

#include <string>
#include <string_view>

namespace tarvona {

// Builds the name of a file of the problem: the 80-column name up to its last
// non-blank column, followed by the 4-column extension; length is the number
// of columns of result that make up the name.
void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length);

// The name of the problem's file with the given extension, as CONCT builds
// it from the base name, without trailing blanks.
std::string problem_file_name(std::string_view extension);

// The whole run of RISTAL in the current directory; ends the process.
[[noreturn]] void run_ristal();

} // namespace tarvona
