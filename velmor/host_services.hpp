// What VELMOR provides to the libraries it links (the file-name builder and
// the problem texts of the significance analysis), and the file names and
// the error stop that its own parts share.
#pragma once

#include <string>
#include <string_view>

namespace tarvona::velmor {

// The name of the problem's file with the given extension, as CONCT builds
// it from the base name, without trailing blanks.
std::string problem_file_name(std::string_view extension);

// Ends a run that stops on an error: the stop text on the console, all
// units closed, a non-zero exit status.
[[noreturn]] void error_stop(std::string_view text);

} // namespace tarvona::velmor
