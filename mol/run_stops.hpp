// The stops of the method of lines: a fault found while the spatial
// derivatives are formed writes its message into the history file and ends
// the run with a stop text that names the stage.
#pragma once

#include <string_view>

namespace tarvona::velmor {

constexpr std::string_view STOP_FLUX = "Stop VELMOR (error while discretizing flux function)";
constexpr std::string_view STOP_EIGENSYSTEM = "Stop VELMOR (error during eigensystem evaluation)";
constexpr std::string_view STOP_DERIVATIVES = "Stop VELMOR (error while discretizing spatial derivatives)";
constexpr std::string_view STOP_CONSISTENCY = "Stop VELMOR (error when computing consistency)";

// Writes the message record (and an empty record when `empty_after`) on the
// history file and stops with the text.
[[noreturn]] void history_stop(std::string_view record, std::string_view stop_text, bool empty_after = true);

// " *** ERROR: Subroutine <name>, not enough discretization points!" and the
// flux stop: an area too small for a flux scheme, which would otherwise read
// outside its area.
[[noreturn]] void flux_area_too_small(std::string_view routine);

} // namespace tarvona::velmor
