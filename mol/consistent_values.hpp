// Consistent initial values of the algebraic equations of the semi-discrete
// system, at the start of every integration segment.
#pragma once

namespace tarvona::velmor {

// Makes the algebraic equations at the positions CONSISTENCY_ROWS(1..NCONS)
// of the packed state Y (NODE values, changed in place) hold at time T, by
// solving RIHA1(T, Y)(c(i)) = 0 for Y(c(i)) with KRONAP; the other positions
// keep their values. Called by MODFUN once per segment when NCONS > 0; a
// failure writes its message into the history file and stops the run.
void consistent_initial_values(double T, double* Y);

} // namespace tarvona::velmor
