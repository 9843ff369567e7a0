// What VELMOR provides to the libraries it links (the problem texts of the
// significance analysis; the file-name builder CONCT is in fitting/, shared
// with RISTAL), and the file names that its own parts share.
#pragma once

#include <string>
#include <string_view>

#include "runtime/process.hpp"

namespace tarvona::velmor {

// The name of the problem's file with the given extension, as CONCT builds
// it from the base name, without trailing blanks.
std::string problem_file_name(std::string_view extension);

} // namespace tarvona::velmor
