#pragma once

namespace tarvona {

// CPU time of the process (user plus system) in seconds.
void EVLTIM(double& t);

} // namespace tarvona
