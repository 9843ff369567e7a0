// Switches of the test program's host services (see host_services.cpp).
#pragma once

namespace tarvona::test_host {

// When false, EXTFUN sets nothing, as RISTAL's empty routine does.
extern bool extfun_sets_value;
// Calls of EXTFUN so far.
extern int extfun_calls;
// Called by EXTFUN first, when set.
extern void (*extfun_hook)();

} // namespace tarvona::test_host
