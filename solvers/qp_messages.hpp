// The failure lines of the QP routines for the core's codes 1 to 4 (internal
// to the folder; shared by ZELQ and PRUL and tested on their own, since an
// iteration limit or a stall cannot be provoked on demand).
#pragma once

#include <string>

namespace tarvona {

// who: "ZELQ" or "PRUL"; itmax: the iteration limit; tolerance: the suggested
// tolerance of code 4. Each is written after an empty line.
std::string qp_failure_line(const char* who, int code, int itmax, double tolerance);

} // namespace tarvona
