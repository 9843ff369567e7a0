/*
 * Fills t with the process's CPU time in seconds.
 */
#include "fitting/evltim.hpp"

#include "runtime/process.hpp"

namespace tarvona {

void EVLTIM(double& t) { t = cpu_time_seconds(); }

} // namespace tarvona
