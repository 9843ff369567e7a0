// The host services the model language calls, as a test program provides
// them: one external function, SIMPSN (number 1), whose value depends only on
// its two integer arguments, so that tests can predict it.
#include "tests/lumek/host_services.hpp"

#include "lumek/lumek.hpp"

namespace tarvona {

namespace test_host {
bool extfun_sets_value = true;
int extfun_calls = 0;
void (*extfun_hook)() = nullptr;
} // namespace test_host

void EXTFUN(int IEXT, const double* /*X*/, int /*N*/, double& VALUE, int* IARG)
{
    ++test_host::extfun_calls;
    if (test_host::extfun_hook != nullptr) test_host::extfun_hook();
    if (IEXT == extfn::SIMPSN && test_host::extfun_sets_value) VALUE = 100.0 * IARG[0] + IARG[1];
}

} // namespace tarvona
