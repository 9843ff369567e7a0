// The estimation driver. Its methods (simulation with statistics, the data
// fits, the designs) are built on this entry; until then every method runs no
// solver and returns 0, and the run goes on at the start values.
#include "ristal/ristal.hpp"

namespace tarvona {

void RISTAL(int, int, int, double*, double*, double*, double*, double*, int& IRET, double*, int, double*, int, int*,
            int, bool*, int)
{
    IRET = 0;
}

} // namespace tarvona
