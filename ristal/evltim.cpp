// Kept alone in its object file: VELMOR links this routine and nothing else
// of RISTAL.
#include "ristal/evltim.hpp"

#include "runtime/process.hpp"

namespace tarvona {

void EVLTIM(double& t) { t = cpu_time_seconds(); }

} // namespace tarvona
