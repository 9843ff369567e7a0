// RISTAL: fits the parameters of explicit, steady-state, ODE and DAE models
// to measured data. No arguments; works in the current directory.
#include "ristal/ristal.hpp"
#include "runtime/process.hpp"

// Before the static records are set up (some take their pages from the
// system then): an allocation that fails at any time ends the run with its
// message.
[[gnu::constructor(102)]] static void catch_allocation_failures_from_the_start()
{
    tarvona::catch_allocation_failures("RISTAL");
}

int main()
{
    tarvona::enable_fp_traps();
    tarvona::catch_termination_signals();
    tarvona::run_ristal();
}
