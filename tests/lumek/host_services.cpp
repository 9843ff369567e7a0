// The host services the model language calls, as a test program provides
// them: one external function, SIMPSN (number 1), whose value depends only on
// its two integer arguments, so that tests can predict it.
#include "lumek/lumek.hpp"

namespace tarvona {

void EXTFUN(int IEXT, const double* /*X*/, int /*N*/, double& VALUE, int* IARG)
{
    if (IEXT == extfn::SIMPSN) VALUE = 100.0 * IARG[0] + IARG[1];
}

} // namespace tarvona
